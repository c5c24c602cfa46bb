#include "capture/capture_run.h"

#include <errno.h>
#include <fcntl.h>
#include <getopt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "base/exit_status.h"
#include "base/files.h"
#include "base/options.h"
#include "base/output.h"
#include "rtp/capture_file.h"
#include "rtp/rtp_stream.h"
#include "rtp/stream_choice.h"
#include "profile/profile_writer.h"

namespace {

struct capture_settings {
  const char* capture = nullptr;
  const char* out = nullptr;
  bool list = false;
  bool ssrc_given = false;
  uint32_t ssrc = 0;
  int port = -1;
  int64_t stream_row = -1;  ///< --stream K: row K - 1 of the list
  uint32_t clock_rate = 0;
  int32_t base_ms = 0;
  bool skew = false;
  const char* sender = nullptr;  ///< -x, the capture before the network
};

void print_capture_usage(output& out) {
  print(out,
        "usage: jbmpattern-capture [--list] [-S SSRC] [-P PORT] [--stream K] [-r HZ] [--base MS]\n"
        "                          [--skew] [--sender SENDER_CAPTURE] [-o FILE] CAPTURE\n"
        "Write the delay and error profile of an RTP stream in a pcap, pcapng or rtpdump\n"
        "capture (- for standard input): one line per sequence number, the delay in ms\n"
        "or -1 for a packet that never arrived.\n"
        "      --list               list the streams as CSV, write no profile\n"
        "  -S, --ssrc SSRC          the stream of this SSRC (decimal or 0x-hex)\n"
        "  -P, --port PORT          the stream on this UDP port (either end)\n"
        "                           (of those that match, the one with the most packets)\n"
        "      --stream K           the stream of row K of the list\n"
        "  -r, --clock-rate HZ      the RTP clock rate (known for static payload types)\n"
        "      --base MS            added to every delay (0)\n"
        "      --skew               estimate the sender's clock skew and remove it\n"
        "      --sender CAPTURE     the stream captured before the network: delays are\n"
        "                           the differences of the two capture times\n"
        "  -o, --output FILE        the profile (standard output)\n"
        "  -h, --help               print this text (-? too)\n"
        "  -V, --version            print the version\n");
}

parsed parse(int argc, char** argv, capture_settings& s) {
  enum : int { kBase = 256, kSkew, kStream };
  static const option kOptions[] = {
      {"list", no_argument, nullptr, 'l'},          {"ssrc", required_argument, nullptr, 'S'},
      {"port", required_argument, nullptr, 'P'},    {"clock-rate", required_argument, nullptr, 'r'},
      {"base", required_argument, nullptr, kBase},  {"skew", no_argument, nullptr, kSkew},
      {"output", required_argument, nullptr, 'o'},  {"sender", required_argument, nullptr, 'x'},
      {"stream", required_argument, nullptr, kStream}, {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},       {nullptr, 0, nullptr, 0}};
  start_options();
  for (int c; (c = next_sibling_option(argc, argv, "S:P:r:o:h?V", kOptions)) != -1;) {
    uint64_t v;
    switch (c) {
      case 'l': s.list = true; break;
      case 'S':
        if (!ssrc_number(optarg, s.ssrc))
          return refuse("bad -S: give the SSRC in decimal or as 0x-hex: ", optarg);
        s.ssrc_given = true;
        break;
      case 'P':
        if (!whole_number(optarg, 65535, v))
          return refuse("bad -P: give a UDP port, 0 to 65535: ", optarg);
        s.port = int(v);
        break;
      case 'r':
        if (!whole_number(optarg, 100000000, v) || v == 0)
          return refuse("bad -r: give the clock rate in Hz: ", optarg);
        s.clock_rate = uint32_t(v);
        break;
      case kBase:
        if (!whole_number(optarg, 1999, v))
          return refuse("bad --base: give the delay in ms, 0 to 1999: ", optarg);
        s.base_ms = int32_t(v);
        break;
      case kStream:
        if (!whole_number(optarg, INT32_MAX, v) || v == 0)
          return refuse("bad --stream: give a row of the list, from 1: ", optarg);
        s.stream_row = int64_t(v) - 1;
        break;
      case kSkew: s.skew = true; break;
      case 'o': s.out = optarg; break;
      case 'x': s.sender = optarg; break;
      case 'h': print_capture_usage(standard_output()); return parsed::done;
      case 'V': return print_version("jbmpattern-capture");
      default: return parsed::refused;  // getopt has said why
    }
  }
  if (s.stream_row >= 0 && (s.ssrc_given || s.port >= 0))
    return refuse("--stream names one row: leave out -S and -P");
  if (s.sender && s.skew) return refuse("--skew has no meaning with --sender");
  if (optind == argc) return refuse("no capture given");
  if (optind + 1 < argc) return refuse("unexpected operand: ", argv[optind + 1]);
  s.capture = argv[optind];
  return parsed::run;
}

// A row of the list, built by hand: a busy host's capture has a hundred
// thousand of them, and formatting each field through printf cost most of
// the listing.
struct row_text {
  char text[256];
  size_t used = 0;

  void add(char c) { text[used++] = c; }
  void add(const char* s) {
    while (*s) text[used++] = *s++;
  }
  // Two digits at a time, from the end.
  void add_decimal(uint64_t n) {
    static constexpr auto kPairs = [] {
      std::array<char, 200> pairs{};
      for (int i = 0; i < 100; ++i) pairs[size_t(2 * i)] = char('0' + i / 10), pairs[size_t(2 * i + 1)] = char('0' + i % 10);
      return pairs;
    }();
    // Counted first, so that the digits go straight to their place with
    // moves of a known size.
    if (n < 10) {  // most of a row's numbers
      text[used++] = char('0' + n);
      return;
    }
    size_t digits = 2;
    for (uint64_t rest = n; rest >= 100; rest /= 10) ++digits;
    used += digits;
    char* at = text + used;
    for (; n >= 100; n /= 100) {
      at -= 2;
      memcpy(at, &kPairs[size_t(2 * (n % 100))], 2);
    }
    if (n >= 10) {
      at -= 2;
      memcpy(at, &kPairs[size_t(2 * n)], 2);
    } else {
      *--at = char('0' + n);
    }
  }
  void add_hex8(uint32_t n) {
    static const char kHex[] = "0123456789abcdef";
    for (int shift = 28; shift >= 0; shift -= 4) text[used++] = kHex[n >> shift & 15];
  }
  void add_endpoint(const endpoint& e) {
    if (e.family != 4) {  // IPv6 as the library writes it
      char other[64];
      format_endpoint(e, other, sizeof other);
      add(other);
      return;
    }
    for (int i = 0; i < 4; ++i) {
      if (i) add('.');
      add_decimal(e.address[i]);
    }
    add(':');
    add_decimal(e.port);
  }
  // Seconds to the ms, rounded as printf's %.3f rounds them; a tie in ns
  // is left to printf, which rounds the double the ns make.
  void add_seconds(int64_t ns) {
    if (ns < 0 || ns % 1000000 == 500000) {
      char other[64];
      snprintf(other, sizeof other, "%.3f", double(ns) * 1e-9);
      add(other);
      return;
    }
    uint64_t ms = uint64_t(ns + 500000) / 1000000;
    add_decimal(ms / 1000);
    add('.');
    add(char('0' + ms / 100 % 10));
    add(char('0' + ms / 10 % 10));
    add(char('0' + ms % 10));
  }
};

// The list of the streams, to `fd` (`path` for messages); returns the
// status.
int list_streams(stream_table& table, int fd, const char* path) {
  static char storage[64 * 1024];
  output named;
  init_output(named, fd, storage, sizeof storage);
  output& out = fd == 1 ? standard_output() : named;
  put(out, "stream,ssrc,source,destination,payload_type,packets,first_seq,last_seq,lost,"
           "duplicates,duration_s,part\n");
  for (size_t i = 0; i < table.streams.size(); ++i) {
    rtp_stream& s = table.streams[i];
    stream_counts c = sort_and_count(s);
    row_text row;
    row.add_decimal(i + 1);
    row.add(",0x");
    row.add_hex8(s.ssrc);
    row.add(',');
    row.add_endpoint(s.source);
    row.add(',');
    row.add_endpoint(s.destination);
    for (uint64_t n : {uint64_t(s.payload_type), uint64_t(s.packets), uint64_t(c.first & 0xffff),
                       uint64_t(c.last & 0xffff), c.lost, c.duplicates}) {
      row.add(',');
      row.add_decimal(n);
    }
    row.add(',');
    row.add_seconds(last_arrival_of(s) - s.first_arrival_ns);
    row.add(',');
    row.add_decimal(s.part);
    row.add('\n');
    put(out, row.text, row.used);
  }
  if (fd == 1 || flush_output(out)) return status_ok;
  print_error("unable to write %s\n", path);
  return status_failed;
}

// The delay at `share` of the way through the delays in order, from their
// counts (the profile holds millions; sorting a copy would double it).
int32_t delay_at(const uint64_t (&counts)[kTooLateMs], uint64_t delays, double share) {
  uint64_t rank = uint64_t(share * double(delays - 1) + 0.5), seen = 0;
  for (int32_t v = 0; v < kTooLateMs; ++v)
    if ((seen += counts[v]) > rank) return v;
  return kTooLateMs - 1;
}

// The stream the run asks for, said on standard error when others matched
// too; null after the message when there is none.
rtp_stream* chosen_stream(stream_table& table, const char* name, const frame_counts& frames) {
  stream_match m = choose_stream(table, table.keep);
  std::string said = choice_message(table, m, table.keep, name, frames, "--list");
  if (!said.empty()) print_error("%s", said.c_str());
  return m.chosen < 0 ? nullptr : &table.streams[size_t(m.chosen)];
}

// Of the sender capture's parts of the stream's SSRC, the one this stream
// is of: the most of its packets matched in time (a sender that restarted,
// or two calls that replay one file, carry one SSRC in several parts), then
// the most ends shared (a sender behind address translation keeps some),
// then the most packets, then the first.  Said on standard error where its
// ends differ or others match too.  Sorted; null after the message when
// there is none.
rtp_stream* sender_stream(stream_table& sender_table, const rtp_stream& stream, const char* path) {
  struct rank {
    uint64_t matched;
    int shared;
    uint64_t packets;
    bool operator>(const rank& o) const {
      if (matched != o.matched) return matched > o.matched;
      if (shared != o.shared) return shared > o.shared;
      return packets > o.packets;
    }
  };
  stream_match m;  // the parts that match any packet
  rank best{0, -1, 0};
  size_t chosen = SIZE_MAX;
  for (size_t i = 0; i < sender_table.streams.size(); ++i) {
    rtp_stream& t = sender_table.streams[i];
    if (t.ssrc != stream.ssrc) continue;
    sort_and_count(t);
    rank r{matched_packets(stream, t), shared_ends(stream, t), t.packets};
    if (r.matched > 0) {
      if (m.matched <= stream_match::kNamed) m.first_rows[m.matched] = i;
      ++m.matched;
    }
    if (chosen == SIZE_MAX || r > best) best = r, chosen = i;
  }
  if (chosen == SIZE_MAX) {
    print_error("stream 0x%08x is not in %s\n", stream.ssrc, path);
    return nullptr;
  }
  rtp_stream& sender = sender_table.streams[chosen];
  std::string differ;
  shared_ends(stream, sender, &differ);
  m.chosen = int64_t(chosen);
  bool others = m.matched > 1;
  if (!differ.empty() || others) {
    char from[64], to[64];
    format_endpoint(sender.source, from, sizeof from);
    format_endpoint(sender.destination, to, sizeof to);
    std::string also;
    if (!differ.empty()) {
      size_t comma = differ.rfind(", ");
      if (comma != std::string::npos) differ.replace(comma, 2, " and ");
      also += "; its " + differ + (comma != std::string::npos ? " differ" : " differs");
    }
    if (others)
      also += (m.matched > 2 ? "; its streams " : "; its stream ") + other_rows(m) +
              (m.matched > 2 ? " match too, less well" : " matches too, less well");
    print_error("the sender's stream: stream %zu of %s (%s -> %s, part %u), %llu packets "
                "matched%s\n",
                chosen + 1, path, from, to, unsigned(sender.part),
                (unsigned long long)best.matched, also.c_str());
  }
  return &sender;
}

// What the summary tells of the profile's delays.
struct delay_spread {
  uint64_t counts[kTooLateMs] = {};
  uint64_t delays = 0;
  int32_t lowest = kTooLateMs, highest = -1;
};

// Writes the profile to `fd` (`path` for messages); returns the status.
int write_profile(int fd, const char* path, const stream_profile& profile, delay_spread& spread) {
  static char storage[256 * 1024];
  output out;
  init_output(out, fd, storage, sizeof storage);
  for (int32_t v : profile.values) {
    put_profile_value(out, v);
    if (v < 0) continue;
    ++spread.counts[v];
    ++spread.delays;
    spread.lowest = std::min(spread.lowest, v);
    spread.highest = std::max(spread.highest, v);
  }
  if (flush_output(out)) return status_ok;
  print_error("unable to write %s\n", path);
  return status_failed;
}

// The summary's line, for standard error once the profile is written.
std::string summary_of(const stream_table& table, const rtp_stream& stream,
                       const stream_counts& counts, const stream_profile& profile,
                       const delay_spread& d, const capture_settings& s) {
  char from[64], to[64], skew[96] = "", spread[96] = "no delays", more[96] = "";
  format_endpoint(stream.source, from, sizeof from);
  format_endpoint(stream.destination, to, sizeof to);
  if (s.skew) snprintf(skew, sizeof skew, ", skew %+.1f ppm", profile.skew_ppm);
  if (s.sender)
    snprintf(skew, sizeof skew, ", %llu not seen sent, %llu before sent",
             (unsigned long long)profile.unmatched, (unsigned long long)profile.before_sent);
  if (d.delays)
    snprintf(spread, sizeof spread, "delay min %d, median %d, 99th %d, max %d ms", d.lowest,
             delay_at(d.counts, d.delays, 0.5), delay_at(d.counts, d.delays, 0.99), d.highest);
  size_t restarts = parts_of(table, stream) - 1;
  if (restarts > 0) snprintf(more, sizeof more, "; restarted %zu times", restarts);
  if (stream.headers_only > 0)
    snprintf(more + strlen(more), sizeof more - strlen(more), "; %u headers only",
             unsigned(stream.headers_only));
  // jbmpattern's window is 7500 values unless -L says otherwise, and a
  // shorter profile wraps round: the summary says what takes it whole.
  char line[1024];
  snprintf(line, sizeof line,
           "stream 0x%08x %s -> %s: %zu values, %llu packets, %llu lost, %llu duplicates, "
           "%llu reordered, %llu too late%s; %s%s; jbmpattern -L %zu takes it whole\n",
           stream.ssrc, from, to, profile.values.size(), (unsigned long long)stream.packets,
           (unsigned long long)counts.lost, (unsigned long long)counts.duplicates,
           (unsigned long long)counts.reordered, (unsigned long long)profile.too_late, skew,
           spread, more, profile.values.size());
  return line;
}

// The run once its files are open: the list, or the profile, written to
// `fd` (`out_name` for messages), with the summary to say once it is
// whole; returns the status.
int write_capture_output(const capture_settings& s, open_capture* captures, int fd,
                         const char* out_name, std::string& summary) {
  stream_table table;
  table.clock_rate = s.clock_rate;
  if (!s.list) table.keep = {s.ssrc_given, s.ssrc, s.port, s.stream_row};
  table.keep.numbers_only = s.list;
  frame_counts frames;
  if (!read_capture_file(captures[0], table, frames)) return status_failed;
  const char* name = captures[0].name;
  if (s.list) {
    now_busy_with("write", out_name);
    return list_streams(table, fd, out_name);  // -x plays no part in a list
  }

  rtp_stream* stream = chosen_stream(table, name, frames);
  if (!stream) return status_stopped;
  profile_settings ps;
  ps.clock_rate = s.clock_rate ? s.clock_rate : static_clock_rate(stream->payload_type);
  ps.base_ms = s.base_ms;
  ps.estimate_skew = s.skew;
  stream_table sender_table;
  if (s.sender) {
    // Its times from the same origin: the two captures share one clock.
    sender_table.keep = {true, stream->ssrc, -1, -1};
    sender_table.clock_rate = s.clock_rate;
    sender_table.origin = table.origin;
    frame_counts sender_frames;
    if (!read_capture_file(captures[1], sender_table, sender_frames)) return status_failed;
    sort_and_count(*stream);
    if (!(ps.sender = sender_stream(sender_table, *stream, s.sender))) return status_stopped;
  }
  if (ps.clock_rate == 0 && !ps.sender) {
    print_error("payload type %u of stream 0x%08x in %s has no fixed clock rate: give -r HZ\n",
                unsigned(stream->payload_type), stream->ssrc, name);
    return status_invalid;
  }
  stream_counts counts = sort_and_count(*stream);
  now_busy_with("read", name);
  stream_profile profile = make_profile(*stream, ps);
  now_busy_with("write", out_name);
  delay_spread spread;
  int status = write_profile(fd, out_name, profile, spread);
  if (status == status_ok) summary = summary_of(table, *stream, counts, profile, spread, s);
  return status;
}

int capture_profile(int argc, char** argv) {
  capture_settings s;
  parsed p = parse(argc, argv, s);
  if (p != parsed::run) return parse_end_status(p, print_capture_usage);

  // Every file is opened before anything is read, so that the output is
  // emptied at once and stays empty on every way a run can end unfinished.
  open_capture captures[2];
  if (!open_capture_file(s.capture, captures[0])) return status_failed;
  if (s.sender && !s.list && !open_capture_file(s.sender, captures[1])) return status_failed;
  struct stat inputs[2] = {captures[0].st, captures[1].st};
  size_t input_count = s.sender && !s.list ? 2 : 1;
  int fd = 1;
  bool named = s.out && strcmp(s.out, "-") != 0;
  if (named ? (fd = open_output(s.out, inputs, input_count)) < 0
            : !standard_output_is_no_input(inputs, input_count))
    return status_failed;
  const char* out_name = named ? s.out : "standard output";
  std::string summary;
  int status = write_capture_output(s, captures, fd, out_name, summary);
  if (named) status = finish_output(fd, s.out, status);
  // The summary describes a profile that was written.
  if (status == status_ok && !summary.empty()) print_error("%s", summary.c_str());
  return status;
}

}  // namespace

int run_jbmpattern_capture(int argc, char** argv) {
  return guarded_run([&] { return capture_profile(argc, argv); });
}
