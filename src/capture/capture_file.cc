#include "capture/capture_file.h"

#include <pcap/pcap.h>
#include <stdint.h>
#include <string.h>

namespace {

constexpr char kRtpdumpMagic[] = "#!rtpplay1.0 ";
constexpr size_t kMagicSize = sizeof kRtpdumpMagic - 1;

// `sec` and `nsec` as ns from the table's origin; false when that cannot
// be held in 64 bits.
bool time_from_origin(stream_table& table, int64_t sec, int64_t nsec, int64_t& ns) {
  if (!table.origin_set) {
    table.origin_set = true;
    table.origin_s = sec;
  }
  constexpr int64_t kMostSeconds = INT64_MAX / 1000000000 - 1;
  if ((sec >= table.origin_s && sec - table.origin_s > kMostSeconds) ||
      (sec < table.origin_s && table.origin_s - sec > kMostSeconds))
    return false;
  ns = (sec - table.origin_s) * 1000000000 + nsec;
  return true;
}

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
capture_result read_pcap(FILE* file, const char* name, stream_table& table,
                         frame_counts& counts) {
  char why[PCAP_ERRBUF_SIZE] = {};
  pcap_t* pcap = pcap_fopen_offline_with_tstamp_precision(file, PCAP_TSTAMP_PRECISION_NANO, why);
  if (!pcap) {
    fclose(file);
    return failure(name, why[0] ? why : "not a capture");
  }
  int link = pcap_datalink(pcap);
  pcap_pkthdr* header;
  const u_char* data;
  int got;
  capture_result r;
  r.ok = true;
  while ((got = pcap_next_ex(pcap, &header, &data)) == 1) {
    ++counts.frames;
    rtp_packet packet;
    frame_kind kind = parse_frame(link, data, header->caplen, packet);
    count(kind, counts);
    if (kind != frame_kind::rtp) continue;
    int64_t arrival;
    if (!time_from_origin(table, header->ts.tv_sec, header->ts.tv_usec, arrival)) {
      snprintf(why, sizeof why, "the time of frame %llu lies too far from the first packet's",
               (unsigned long long)counts.frames);
      r = failure(name, why);
      break;
    }
    add_packet(table, packet, arrival);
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
capture_result read_rtpdump(FILE* file, const char* name, stream_table& table,
                            frame_counts& counts) {
  int c;
  size_t line = kMagicSize;
  while ((c = getc(file)) != EOF && c != '\n')
    if (++line > 1024) return failure(name, "rtpdump first line is too long");
  uint8_t start[16];
  if (c != '\n' || fread(start, 1, 16, file) != 16)
    return failure(name, "rtpdump header is cut short");
  int64_t start_s = be32(start), start_us = be32(start + 4);
  static uint8_t packet_bytes[65536];
  capture_result r;
  r.ok = true;
  for (;;) {
    uint8_t head[8];
    size_t got = fread(head, 1, 8, file);
    if (got == 0 && !ferror(file)) break;
    if (ferror(file)) return failure(name, "read error");
    if (got != 8) {
      r.cut_short = true;
      break;
    }
    size_t length = be16(head), rtp_length = be16(head + 2);
    if (length < 8) return failure(name, "rtpdump packet length below its header");
    if (fread(packet_bytes, 1, length - 8, file) != length - 8) {
      if (ferror(file)) return failure(name, "read error");
      r.cut_short = true;
      break;
    }
    ++counts.frames;
    size_t n = length - 8;
    // The RTP length is the packet's as it was sent; a dump of headers
    // holds less of it.
    size_t whole = rtp_length != 0 ? rtp_length : n;
    if (whole < n) n = whole;
    rtp_packet packet;
    frame_kind kind = parse_rtp(packet_bytes, n, whole, packet);
    count(kind, counts);
    if (kind != frame_kind::rtp) continue;
    // The dump names only where it was received; the sender is unknown.
    packet.source = {};
    packet.source.family = 4;
    packet.destination = {};
    packet.destination.family = 4;
    memcpy(packet.destination.address, start + 8, 4);
    packet.destination.port = be16(start + 12);
    int64_t ms = be32(head + 4);
    int64_t arrival = 0;
    // Within 2^32 ms of a 32-bit start: always representable.
    time_from_origin(table, start_s + ms / 1000, start_us * 1000 + ms % 1000 * 1000000, arrival);
    add_packet(table, packet, arrival);
  }
  return r;
}

}  // namespace

capture_result read_capture(FILE* file, const char* name, stream_table& table,
                            frame_counts& counts) {
  replayed* r = new replayed{file, {}, 0, 0};
  r->size = fread(r->head, 1, kMagicSize, file);
  if (r->size == kMagicSize && memcmp(r->head, kRtpdumpMagic, kMagicSize) == 0) {
    delete r;
    capture_result result = read_rtpdump(file, name, table, counts);
    fclose(file);
    return result;
  }
  if (ferror(file)) {
    delete r;
    fclose(file);
    return failure(name, "read error");
  }
  // A file that can go back is given to libpcap as it is, from its start:
  // every frame then passes through one buffer, not two.
  if (fseeko(file, -off_t(r->size), SEEK_CUR) == 0) {
    delete r;
    return read_pcap(file, name, table, counts);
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
  return read_pcap(replay, name, table, counts);
}
