/// Reads a capture frame by frame: pcap or pcapng through libpcap, or
/// rtpdump (told by its first line, "#!rtpplay1.0 ").  Standard input may
/// be either, from a pipe too.  Each frame is handed over as captured and
/// as taken apart (rtp/rtp_packet.h), with its time; the capture's form is
/// described for a copy of it.  Reports what went wrong and prints nothing.
#ifndef JBMPATTERN_RTP_CAPTURE_FILE_H_
#define JBMPATTERN_RTP_CAPTURE_FILE_H_

#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>

#include <string>

#include "rtp/rtp_packet.h"
#include "rtp/rtp_stream.h"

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

/// The form of a capture, and what a copy of it in that form needs.
struct capture_format {
  enum class kind : uint8_t { pcap, pcapng, rtpdump };
  kind form = kind::pcap;
  int link = 0;               ///< pcap and pcapng: the link-layer type
  uint32_t snapshot = 0;      ///< and the snapshot length
  bool nanoseconds = false;   ///< pcap: its times in ns (else in us)
  /// rtpdump: its first line and 16-byte header, as read; its start (the
  /// header's seconds and microseconds) as ns from the origin.
  std::string rtpdump_head;
  int64_t rtpdump_start_ns = 0;
};

/// One frame as captured and as taken apart.
struct captured_frame {
  uint64_t number = 0;    ///< from 1
  int64_t time_ns = 0;    ///< from the origin
  const uint8_t* data = nullptr;  ///< the frame; rtpdump: its record's packet bytes
  uint32_t captured = 0;  ///< bytes of `data`
  /// On the wire; rtpdump: the record's RTP length field (0 for RTCP).
  uint32_t length = 0;
  frame_kind kind = frame_kind::not_udp;
  rtp_packet packet;      ///< where `kind` is frame_kind::rtp
};

/// Hands every frame of a capture to `visit(context, frame)`, which returns
/// false to stop the reading (having said why itself).
using frame_visitor = bool (*)(void* context, const captured_frame& frame);

/// Reads `file` (already open; `name` for messages) to its end, or until
/// `visit` stops it, and closes it.  Times are kept from `origin`, which
/// the first frame sets unless it is set; a time more than 292 years from
/// it is refused.
capture_result read_capture_frames(FILE* file, const char* name, time_origin& origin,
                                   capture_format& format, frame_counts& counts,
                                   frame_visitor visit, void* context);

/// Reads a capture into the streams of `table` (add_packet() for each RTP
/// packet, from the table's origin).
capture_result read_capture(FILE* file, const char* name, stream_table& table,
                            frame_counts& counts);

/// A capture opened to be read, as the programs open one ("-": standard
/// input), with the messages they give.
struct open_capture {
  const char* name = nullptr;  ///< for messages: the path, or "standard input"
  FILE* file = nullptr;
  struct stat st = {};
  open_capture() = default;
  open_capture(const open_capture&) = delete;
  open_capture& operator=(const open_capture&) = delete;
  ~open_capture();
};

/// Opens a capture; false after "unable to open NAME".
bool open_capture_file(const char* path, open_capture& c);

/// Reads an open capture into `table` (which closes it); false after its
/// message.  A capture cut short is read to its last whole frame, with a
/// warning.
bool read_capture_file(open_capture& c, stream_table& table, frame_counts& frames);

#endif  // JBMPATTERN_RTP_CAPTURE_FILE_H_
