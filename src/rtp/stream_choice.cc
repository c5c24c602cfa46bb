/*
 * Reads an SSRC, picks one row of a stream table and words the notice about that pick.
 * choose_stream() scans the table once, and its stream_match carries the result to
 * choice_message(), which calls other_rows() when several rows matched a given choice. The match
 * holds row indexes, so both calls need the same table. Indexes count from 0, the printed numbers
 * from 1.
 */
#include "rtp/stream_choice.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "base/options.h"

bool ssrc_number(const char* text, uint32_t& ssrc) {
  uint64_t v;
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    const char* p = text + 2;
    // strtoul alone would also take a sign, leading blanks or a second "0x", so the digits are
    // checked first; at most eight of them fit 32 bits.
    if (!*p || strlen(p) > 8 || strspn(p, "0123456789abcdefABCDEF") != strlen(p)) return false;
    ssrc = uint32_t(strtoul(p, nullptr, 16));
    return true;
  }
  if (!whole_number(text, 0xffffffffu, v)) return false;
  ssrc = uint32_t(v);
  return true;
}

stream_match choose_stream(const stream_table& table, const stream_choice& choice) {
  stream_match m;
  for (size_t i = 0; i < table.streams.size(); ++i) {
    if (!is_chosen(choice, table.streams[i], i)) continue;
    // One row more than kNamed is stored, so that 20 others remain when the chosen row is among
    // them; later matches are only counted.
    if (m.matched <= stream_match::kNamed) m.first_rows[m.matched] = i;
    ++m.matched;
    if (m.chosen < 0 || table.streams[i].packets > table.streams[size_t(m.chosen)].packets)
      m.chosen = int64_t(i);
  }
  return m;
}

std::string other_rows(const stream_match& m) {
  std::vector<size_t> rows;
  for (size_t k = 0; k < m.matched && k <= stream_match::kNamed; ++k)
    if (int64_t(m.first_rows[k]) != m.chosen && rows.size() < stream_match::kNamed)
      rows.push_back(m.first_rows[k]);
  // Needs at least one match: from 0 the unsigned subtraction would wrap.
  size_t others = m.matched - 1;
  std::string text;
  for (size_t k = 0; k < rows.size(); ++k) {
    // The last name gets "and" only if no remainder follows: 29 others give 20 names joined by
    // commas, then " and 9 more".
    if (k > 0) text += k + 1 == others ? " and " : ", ";
    text += std::to_string(rows[k] + 1);
  }
  if (others > rows.size()) text += " and " + std::to_string(others - rows.size()) + " more";
  return text;
}

std::string choice_message(const stream_table& table, const stream_match& m,
                           const stream_choice& choice, const char* name,
                           const frame_counts& frames, const char* list) {
  char line[1400];
  if (m.chosen < 0) {
    if (table.streams.empty())
      snprintf(line, sizeof line,
               "no RTP stream in %s (%llu frames, %llu RTCP, %llu other UDP, %llu fragments)\n",
               name, (unsigned long long)frames.frames, (unsigned long long)frames.rtcp,
               (unsigned long long)frames.not_rtp, (unsigned long long)frames.fragments);
    else
      snprintf(line, sizeof line, "no RTP stream in %s is the one asked for; %s lists them\n",
               name, list);
    return line;
  }
  const rtp_stream& stream = table.streams[size_t(m.chosen)];
  bool asked = choice.ssrc_given || choice.port >= 0 || choice.row >= 0;
  // A lone stream taken unasked falls through to the empty text.
  if (!asked && table.streams.size() > 1)
    snprintf(line, sizeof line,
             "%s holds %zu RTP streams; taking stream %lld (0x%08x), the one with the most "
             "packets (%s lists them)\n",
             name, table.streams.size(), (long long)m.chosen + 1, stream.ssrc, list);
  else if (m.matched > 1)
    snprintf(line, sizeof line,
             "streams %s of %s match too; taking stream %lld (0x%08x), the one with the most "
             "packets (%s lists them)\n",
             other_rows(m).c_str(), name, (long long)m.chosen + 1, stream.ssrc, list);
  else
    return "";
  return line;
}
