/// A capture written in the form of the one read: pcap with the input's
/// link-layer type, snapshot length and time unit (pcapng is written as
/// pcap with its times in ns, which keep whatever unit it had), or rtpdump
/// with the input's first line and header.
///
/// What a caller may rely on: every frame is written as it was captured,
/// byte for byte, with the time it is given; every write goes through
/// base/output.h, so a caller checks the output once, at its end.
#ifndef JBMPATTERN_IMPAIR_CAPTURE_WRITER_H_
#define JBMPATTERN_IMPAIR_CAPTURE_WRITER_H_

#include <stddef.h>
#include <stdint.h>

#include "base/output.h"
#include "rtp/capture_file.h"

struct capture_writer {
  output out;
  capture_format format;
  time_origin origin;  ///< the second the frames' times count from
  bool nanoseconds = false;
};

/// Starts `w` on `fd` and writes the file's header.
void start_capture(capture_writer& w, int fd, char* storage, size_t storage_size,
                   const capture_format& format, const time_origin& origin);

/// Writes one frame at `time_ns` from the origin; for rtpdump, `length` is
/// the record's RTP length field, and the time is rounded to its ms.
void write_captured(capture_writer& w, int64_t time_ns, const uint8_t* data, uint32_t captured,
                    uint32_t length);

#endif  // JBMPATTERN_IMPAIR_CAPTURE_WRITER_H_
