/// The stream a run asks for, by the same rules in every program: of the
/// parts of a capture that match the choice (an SSRC, a UDP port at either
/// end, both, or one row of the list; or all), the one with the most
/// packets, the first of those with as many.  And what a run says of its
/// choice: nothing, or the others that matched, or that none did.
#ifndef JBMPATTERN_RTP_STREAM_CHOICE_H_
#define JBMPATTERN_RTP_STREAM_CHOICE_H_

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "rtp/capture_file.h"
#include "rtp/rtp_stream.h"

/// An SSRC: decimal, or hexadecimal after "0x" as RTP tools print it, of
/// up to 8 digits.
bool ssrc_number(const char* text, uint32_t& ssrc);

/// The rows that match, and the one taken (-1: none); the others are
/// named by the first few of them.
struct stream_match {
  static constexpr size_t kNamed = 20;
  int64_t chosen = -1;
  size_t matched = 0;
  size_t first_rows[kNamed + 1] = {};
};

stream_match choose_stream(const stream_table& table, const stream_choice& choice);

/// "2, 5 and 9": the rows matched besides the one chosen, as the list
/// numbers them (from 1), the first twenty of them.
std::string other_rows(const stream_match& m);

/// The line a run says of its choice in `name` (empty when there is
/// nothing to say), which names `list` as the way to see the streams.
std::string choice_message(const stream_table& table, const stream_match& m,
                           const stream_choice& choice, const char* name,
                           const frame_counts& frames, const char* list);

#endif  // JBMPATTERN_RTP_STREAM_CHOICE_H_
