#include "capture/capture_file.h"

#include <pcap/pcap.h>
#include <string.h>

namespace {

constexpr char kRtpdumpMagic[] = "#!rtpplay1.0 ";
constexpr size_t kMagicSize = sizeof kRtpdumpMagic - 1;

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

capture_result read_pcap(FILE* replay, const char* name, stream_table& table,
                         frame_counts& counts) {
  char why[PCAP_ERRBUF_SIZE] = {};
  pcap_t* pcap = pcap_fopen_offline_with_tstamp_precision(replay, PCAP_TSTAMP_PRECISION_NANO, why);
  if (!pcap) {
    fclose(replay);
    return failure(name, why[0] ? why : "not a capture");
  }
  int link = pcap_datalink(pcap);
  pcap_pkthdr* header;
  const u_char* data;
  int got;
  while ((got = pcap_next_ex(pcap, &header, &data)) == 1) {
    ++counts.frames;
    rtp_packet packet;
    frame_kind kind = parse_frame(link, data, header->caplen, packet);
    count(kind, counts);
    if (kind == frame_kind::rtp)
      add_packet(table, packet, int64_t(header->ts.tv_sec) * 1000000000 + header->ts.tv_usec);
  }
  capture_result r;
  r.ok = true;
  if (got == PCAP_ERROR) {
    snprintf(why, sizeof why, "%s", pcap_geterr(pcap));
    r = failure(name, why);
  }
  pcap_close(pcap);  // closes `replay` too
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
  int64_t start_ns = int64_t(be32(start)) * 1000000000 + int64_t(be32(start + 4)) * 1000;
  static uint8_t packet_bytes[65536];
  for (;;) {
    uint8_t head[8];
    size_t got = fread(head, 1, 8, file);
    if (got == 0 && !ferror(file)) break;
    if (got != 8) return failure(name, ferror(file) ? "read error" : "rtpdump packet is cut short");
    size_t length = be16(head), rtp_length = be16(head + 2);
    if (length < 8) return failure(name, "rtpdump packet length below its header");
    if (fread(packet_bytes, 1, length - 8, file) != length - 8)
      return failure(name, ferror(file) ? "read error" : "rtpdump packet is cut short");
    ++counts.frames;
    size_t n = length - 8;
    if (rtp_length != 0 && rtp_length < n) n = rtp_length;
    rtp_packet packet;
    frame_kind kind = parse_rtp(packet_bytes, n, packet);
    count(kind, counts);
    if (kind != frame_kind::rtp) continue;
    // The dump names only where it was received; the sender is unknown.
    packet.source = {};
    packet.source.family = 4;
    packet.destination = {};
    packet.destination.family = 4;
    memcpy(packet.destination.address, start + 8, 4);
    packet.destination.port = be16(start + 12);
    add_packet(table, packet, start_ns + int64_t(be32(head + 4)) * 1000000);
  }
  capture_result r;
  r.ok = true;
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
