/// Reads a capture into its RTP streams: pcap or pcapng through libpcap,
/// or rtpdump (told by its first line, "#!rtpplay1.0 ").  Standard input
/// may be either, from a pipe too.  Reports what went wrong and prints
/// nothing.
#ifndef JBMPATTERN_CAPTURE_CAPTURE_FILE_H_
#define JBMPATTERN_CAPTURE_CAPTURE_FILE_H_

#include <stdint.h>
#include <stdio.h>

#include "capture/rtp_stream.h"

/// What a capture held besides its RTP packets.
struct frame_counts {
  uint64_t frames = 0;
  uint64_t rtcp = 0;
  uint64_t not_rtp = 0;     ///< UDP that is not RTP
  uint64_t fragments = 0;   ///< IP fragments, not reassembled
  uint64_t truncated = 0;
  uint64_t other = 0;       ///< other protocols
};

struct capture_result {
  bool ok = false;
  char message[512] = {};  ///< "unable to read FILE: why", when not ok
  /// The last record was cut short (an interrupted capture): every whole
  /// one before it was read, `frames` of them.
  bool cut_short = false;
};

/// Reads `file` (already open; `name` for messages) to its end, and closes
/// it.  Capture
/// times are kept from the table's origin (set by the first packet, unless
/// set already), so that they never overflow; a time more than 292 years
/// from it is refused.
capture_result read_capture(FILE* file, const char* name, stream_table& table,
                            frame_counts& counts);

#endif  // JBMPATTERN_CAPTURE_CAPTURE_FILE_H_
