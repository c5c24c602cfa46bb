#include "rtp/capture_file.h"

#include <fcntl.h>
#include <pcap/pcap.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include "base/files.h"
#include "base/output.h"

namespace {

constexpr char kRtpdumpMagic[] = "#!rtpplay1.0 ";
constexpr size_t kMagicSize = sizeof kRtpdumpMagic - 1;

// `sec` and `nsec` as ns from the origin; false when that cannot be held
// in 64 bits.
bool time_from_origin(time_origin& origin, int64_t sec, int64_t nsec, int64_t& ns) {
  if (!origin.set) {
    origin.set = true;
    origin.s = sec;
  }
  constexpr int64_t kMostSeconds = INT64_MAX / 1000000000 - 1;
  if ((sec >= origin.s && sec - origin.s > kMostSeconds) ||
      (sec < origin.s && origin.s - sec > kMostSeconds))
    return false;
  ns = (sec - origin.s) * 1000000000 + nsec;
  return true;
}

// What reading a capture needs besides the file: where its frames go.
struct frame_reading {
  const char* name;
  time_origin& origin;
  capture_format& format;
  frame_counts& counts;
  frame_visitor visit;
  void* context;
};

capture_result failure(const char* name, const char* why) {
  capture_result r;
  snprintf(r.message, sizeof r.message, "unable to read %s: %s", name, why);
  return r;
}

void count(frame_kind kind, frame_counts& counts) {
  switch (kind) {
    case frame_kind::rtp: break;
    case frame_kind::rtcp: ++counts.rtcp; break;
    case frame_kind::not_rtp: ++counts.not_rtp; break;
    case frame_kind::fragment: ++counts.fragments; break;
    case frame_kind::truncated: ++counts.truncated; break;
    case frame_kind::not_udp:
    case frame_kind::unknown_link: ++counts.other; break;
  }
}

// libpcap must read from the first byte, and the first bytes were read
// to tell the format; a FILE that gives them back first, then the rest,
// lets a pipe be read too.
struct replayed {
  FILE* rest;
  char head[kMagicSize];
  size_t size, at;
};

ssize_t replay_read(void* cookie, char* buffer, size_t n) {
  replayed* r = static_cast<replayed*>(cookie);
  if (r->at < r->size) {
    size_t k = r->size - r->at < n ? r->size - r->at : n;
    memcpy(buffer, r->head + r->at, k);
    r->at += k;
    return ssize_t(k);
  }
  size_t got = fread(buffer, 1, n, r->rest);
  return got == 0 && ferror(r->rest) ? -1 : ssize_t(got);
}

// Reads `file` through libpcap, which closes it.
capture_result read_pcap(FILE* file, const frame_reading& reading) {
  const char* name = reading.name;
  frame_counts& counts = reading.counts;
  char why[PCAP_ERRBUF_SIZE] = {};
  pcap_t* pcap = pcap_fopen_offline_with_tstamp_precision(file, PCAP_TSTAMP_PRECISION_NANO, why);
  if (!pcap) {
    fclose(file);
    return failure(name, why[0] ? why : "not a capture");
  }
  int link = pcap_datalink(pcap);
  reading.format.link = link;
  reading.format.snapshot = uint32_t(pcap_snapshot(pcap));
  pcap_pkthdr* header;
  const u_char* data;
  int got;
  capture_result r;
  r.ok = true;
  while ((got = pcap_next_ex(pcap, &header, &data)) == 1) {
    captured_frame f;
    f.number = ++counts.frames;
    f.data = data;
    f.captured = header->caplen;
    f.length = header->len;
    f.kind = parse_frame(link, data, header->caplen, f.packet);
    count(f.kind, counts);
    // Times of the frames that are not RTP matter to a copy too.
    if (!time_from_origin(reading.origin, header->ts.tv_sec, header->ts.tv_usec, f.time_ns)) {
      if (f.kind != frame_kind::rtp) continue;
      snprintf(why, sizeof why, "the time of frame %llu lies too far from the first packet's",
               (unsigned long long)counts.frames);
      r = failure(name, why);
      break;
    }
    if (!reading.visit(reading.context, f)) {
      r.ok = false;
      break;
    }
  }
  if (got == PCAP_ERROR) {
    const char* error = pcap_geterr(pcap);
    // libpcap's words for a last record that ends early ("truncated dump
    // file", "truncated pcapng dump file"): what came before it stands.
    if (strstr(error, "truncated")) {
      r.cut_short = true;
    } else {
      snprintf(why, sizeof why, "%s", error);
      r = failure(name, why);
    }
  }
  pcap_close(pcap);  // closes `file` too
  return r;
}

uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t be32(const uint8_t* p) { return uint32_t(be16(p)) << 16 | be16(p + 2); }

// rtpdump: the first line ("#!rtpplay1.0 ADDRESS/PORT"), a 16-byte header
// (start seconds and microseconds, source address and port), then each
// packet after 8 bytes of its own: the length of both, the RTP length (0
// for RTCP) and the arrival in ms after the start.
capture_result read_rtpdump(FILE* file, const frame_reading& reading) {
  const char* name = reading.name;
  frame_counts& counts = reading.counts;
  std::string& head = reading.format.rtpdump_head;
  head = kRtpdumpMagic;
  int c;
  size_t line = kMagicSize;
  while ((c = getc(file)) != EOF && c != '\n') {
    if (++line > 1024) return failure(name, "rtpdump first line is too long");
    head += char(c);
  }
  uint8_t start[16];
  if (c != '\n' || fread(start, 1, 16, file) != 16)
    return failure(name, "rtpdump header is cut short");
  head += '\n';
  head.append(reinterpret_cast<const char*>(start), 16);
  int64_t start_s = be32(start), start_us = be32(start + 4);
  time_from_origin(reading.origin, start_s, start_us * 1000, reading.format.rtpdump_start_ns);
  static uint8_t packet_bytes[65536];
  capture_result r;
  r.ok = true;
  for (;;) {
    uint8_t head_bytes[8];
    size_t got = fread(head_bytes, 1, 8, file);
    if (got == 0 && !ferror(file)) break;
    if (ferror(file)) return failure(name, "read error");
    if (got != 8) {
      r.cut_short = true;
      break;
    }
    size_t length = be16(head_bytes), rtp_length = be16(head_bytes + 2);
    if (length < 8) return failure(name, "rtpdump packet length below its header");
    if (fread(packet_bytes, 1, length - 8, file) != length - 8) {
      if (ferror(file)) return failure(name, "read error");
      r.cut_short = true;
      break;
    }
    captured_frame f;
    f.number = ++counts.frames;
    f.data = packet_bytes;
    f.captured = uint32_t(length - 8);
    f.length = uint32_t(rtp_length);
    size_t n = length - 8;
    // The RTP length is the packet's as it was sent; a dump of headers
    // holds less of it.
    size_t whole = rtp_length != 0 ? rtp_length : n;
    if (whole < n) n = whole;
    f.kind = parse_rtp(packet_bytes, n, whole, f.packet);
    count(f.kind, counts);
    if (f.kind == frame_kind::rtp) {
      // The dump names only where it was received; the sender is unknown.
      rtp_packet& packet = f.packet;
      packet.source = {};
      packet.source.family = 4;
      packet.destination = {};
      packet.destination.family = 4;
      memcpy(packet.destination.address, start + 8, 4);
      packet.destination.port = be16(start + 12);
    }
    int64_t ms = be32(head_bytes + 4);
    // Within 2^32 ms of a 32-bit start: always representable.
    time_from_origin(reading.origin, start_s + ms / 1000, start_us * 1000 + ms % 1000 * 1000000,
                     f.time_ns);
    if (!reading.visit(reading.context, f)) {
      r.ok = false;
      break;
    }
  }
  return r;
}

}  // namespace

capture_result read_capture_frames(FILE* file, const char* name, time_origin& origin,
                                   capture_format& format, frame_counts& counts,
                                   frame_visitor visit, void* context) {
  frame_reading reading{name, origin, format, counts, visit, context};
  replayed* r = new replayed{file, {}, 0, 0};
  r->size = fread(r->head, 1, kMagicSize, file);
  if (r->size == kMagicSize && memcmp(r->head, kRtpdumpMagic, kMagicSize) == 0) {
    delete r;
    format.form = capture_format::kind::rtpdump;
    capture_result result = read_rtpdump(file, reading);
    fclose(file);
    return result;
  }
  if (ferror(file)) {
    delete r;
    fclose(file);
    return failure(name, "read error");
  }
  // The form, by the first four bytes: pcapng's block type, or pcap's
  // magic number for times in ns (0xa1b23c4d) in either byte order.
  static const uint8_t kPcapng[4] = {0x0a, 0x0d, 0x0d, 0x0a};
  static const uint8_t kNanoBig[4] = {0xa1, 0xb2, 0x3c, 0x4d}, kNanoLittle[4] = {0x4d, 0x3c, 0xb2, 0xa1};
  bool pcapng = r->size >= 4 && memcmp(r->head, kPcapng, 4) == 0;
  format.form = pcapng ? capture_format::kind::pcapng : capture_format::kind::pcap;
  format.nanoseconds = r->size >= 4 && (memcmp(r->head, kNanoBig, 4) == 0 ||
                                        memcmp(r->head, kNanoLittle, 4) == 0);
  // A file that can go back is given to libpcap as it is, from its start:
  // every frame then passes through one buffer, not two.
  if (fseeko(file, -off_t(r->size), SEEK_CUR) == 0) {
    delete r;
    return read_pcap(file, reading);
  }
  clearerr(file);
  cookie_io_functions_t io = {};
  io.read = replay_read;
  io.close = [](void* cookie) {
    replayed* r = static_cast<replayed*>(cookie);
    int status = fclose(r->rest);
    delete r;
    return status;
  };
  FILE* replay = fopencookie(r, "r", io);
  if (!replay) {
    delete r;
    fclose(file);
    return failure(name, "out of memory");
  }
  return read_pcap(replay, reading);
}

namespace {

bool add_to_table(void* context, const captured_frame& f) {
  if (f.kind == frame_kind::rtp) add_packet(*static_cast<stream_table*>(context), f.packet, f.time_ns);
  return true;
}

}  // namespace

capture_result read_capture(FILE* file, const char* name, stream_table& table,
                            frame_counts& counts) {
  capture_format format;
  return read_capture_frames(file, name, table.origin, format, counts, add_to_table, &table);
}

open_capture::~open_capture() {
  if (file) fclose(file);
}

bool open_capture_file(const char* path, open_capture& c) {
  bool from_stdin = strcmp(path, "-") == 0;
  c.name = from_stdin ? "standard input" : path;
  int fd = from_stdin ? dup(0) : open(path, O_RDONLY | O_CLOEXEC);
  c.file = fd < 0 ? nullptr : fdopen(fd, "rb");
  if (!c.file || fstat(fd, &c.st) != 0 || S_ISDIR(c.st.st_mode)) {
    if (c.file) {
      fclose(c.file);
      c.file = nullptr;
    } else if (fd >= 0) {
      close(fd);
    }
    print_error("unable to open %s\n", c.name);
    return false;
  }
  return true;
}

bool read_capture_file(open_capture& c, stream_table& table, frame_counts& frames) {
  now_busy_with("read", c.name);
  FILE* file = c.file;
  c.file = nullptr;  // read_capture() closes it
  capture_result read = read_capture(file, c.name, table, frames);
  if (!read.ok) print_error("%s\n", read.message);
  if (read.ok && read.cut_short)
    print_error("%s: cut short after %llu packets\n", c.name, (unsigned long long)frames.frames);
  return read.ok;
}
