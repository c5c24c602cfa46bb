/*
 * Writes the file header once and then a record for each frame, in one of two layouts.
 * start_capture() must come first: it copies the format and the origin into the writer and settles
 * the time unit, which write_captured() reads for its records. pcap fields go out in this
 * machine's byte order, rtpdump fields with the high byte first.
 */
#include "impair/capture_writer.h"

#include <string.h>

namespace {

void put32(output& o, uint32_t v) { put(o, reinterpret_cast<const char*>(&v), 4); }
void put16(output& o, uint16_t v) { put(o, reinterpret_cast<const char*>(&v), 2); }

void put_be16(output& o, uint32_t v) {
  char b[2] = {char(v >> 8), char(v)};
  put(o, b, 2);
}
void put_be32(output& o, uint32_t v) {
  char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  put(o, b, 4);
}

// Floor division, for times before the origin too.
int64_t floor_div(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

}  // namespace

void start_capture(capture_writer& w, int fd, char* storage, size_t storage_size,
                   const capture_format& format, const time_origin& origin) {
  init_output(w.out, fd, storage, storage_size);
  w.format = format;
  w.origin = origin;
  if (format.form == capture_format::kind::rtpdump) {
    put(w.out, format.rtpdump_head.data(), format.rtpdump_head.size());
    return;
  }
  // pcapng keeps times to the ns (whatever unit the file had): pcap's
  // nanosecond form holds them.
  w.nanoseconds = format.nanoseconds || format.form == capture_format::kind::pcapng;
  // The file header, in this machine's byte order, as libpcap writes it.
  put32(w.out, w.nanoseconds ? 0xa1b23c4du : 0xa1b2c3d4u);
  put16(w.out, 2);
  put16(w.out, 4);
  put32(w.out, 0);  // thiszone
  put32(w.out, 0);  // sigfigs
  put32(w.out, format.snapshot);
  put32(w.out, uint32_t(format.link));
}

void write_captured(capture_writer& w, int64_t time_ns, const uint8_t* data, uint32_t captured,
                    uint32_t length) {
  if (w.format.form == capture_format::kind::rtpdump) {
    int64_t ms = floor_div(time_ns - w.format.rtpdump_start_ns, 1000000);
    // The record's own length counts its 8-byte header too: 172 bytes captured give 180.
    put_be16(w.out, captured + 8);
    put_be16(w.out, length);
    put_be32(w.out, uint32_t(ms));
    put(w.out, reinterpret_cast<const char*>(data), captured);
    return;
  }
  // Rounded down, so that the fraction is never negative: -1 ns gives second -1 and fraction
  // 999999999, where plain division would give 0 and -1.
  int64_t seconds = floor_div(time_ns, 1000000000);
  int64_t fraction = time_ns - seconds * 1000000000;
  put32(w.out, uint32_t(w.origin.s + seconds));
  put32(w.out, uint32_t(w.nanoseconds ? fraction : fraction / 1000));
  put32(w.out, captured);
  put32(w.out, length);
  put(w.out, reinterpret_cast<const char*>(data), captured);
}
