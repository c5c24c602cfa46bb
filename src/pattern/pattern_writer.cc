#include "pattern/pattern_writer.h"

#include "base/output.h"
#include "pattern/loss_bits.h"

namespace {

pattern_entry make_entry(const char* symbol, const char* ok_symbol,
                         uint32_t frames_per_packet) {
  pattern_entry e = {};
  for (uint32_t i = 0; i < frames_per_packet; ++i)
    for (const char* s = symbol; *s; ++s) e.bytes[e.size++] = *s;
  for (uint32_t i = e.size; i < sizeof e.bytes; ++i)
    e.bytes[i] = ok_symbol[(i - e.size) % strlen(ok_symbol)];
  return e;
}

// 4 KiB of ok entries of each form; 4096 is a whole number of entries of
// any size.
constexpr size_t kOkRunBytes = 4096;
struct ok_runs {
  char text[kOkRunBytes];
  char bytes[kOkRunBytes];
};
constexpr ok_runs make_ok_runs() {
  ok_runs runs = {};
  for (size_t i = 0; i < kOkRunBytes; ++i) {
    runs.text[i] = i % 2 ? '\n' : '0';
    runs.bytes[i] = '!';
  }
  return runs;
}
constexpr ok_runs kOkRuns = make_ok_runs();

// Eight packets' entries for each byte of loss bits, in every form: text
// or bytes, one frame a packet or two.
template <size_t Size>
struct entry_group_table {
  char bytes[256 * 8 * Size];
};
template <size_t Size>
constexpr entry_group_table<Size> make_entry_groups(const char* ok, const char* loss) {
  entry_group_table<Size> t = {};
  const size_t symbol = ok[1] ? 2 : 1;  // a frame's bytes
  for (size_t bits = 0; bits < 256; ++bits)
    for (size_t i = 0; i < 8; ++i)
      for (size_t b = 0; b < Size; ++b)
        t.bytes[(bits * 8 + i) * Size + b] = (bits >> i & 1 ? loss : ok)[b % symbol];
  return t;
}
constexpr auto kTextGroups = make_entry_groups<2>("0\n", "1\n");
constexpr auto kTextGroupsTwice = make_entry_groups<4>("0\n", "1\n");
constexpr auto kByteGroups = make_entry_groups<1>("!", " ");
constexpr auto kByteGroupsTwice = make_entry_groups<2>("!", " ");

// Makes the buffer hold ok entries up to `end`.
void extend_ok_entries(pattern_writer& w, size_t end) {
  size_t at = w.ok_until > w.used ? w.ok_until : w.used;
  while (at < end) {
    size_t n = end - at < kOkRunBytes ? end - at : kOkRunBytes;
    memcpy(w.buffer + at, w.ok_run, n);
    at += n;
  }
  w.ok_until = end;
}

void write_out(pattern_writer& w, const char* p, size_t n) {
  if (w.write_failed) return;
  if (w.at < 0) {
    w.write_failed = !write_all(w.fd, p, n);
    return;
  }
  if (w.head != nullptr && uint64_t(w.at) < w.head_size) {
    size_t kept = w.head_size - size_t(w.at) < n ? w.head_size - size_t(w.at) : n;
    memcpy(w.head + w.at, p, kept);
    p += kept;
    n -= kept;
    w.at += int64_t(kept);
  }
  w.write_failed = n != 0 && !write_all_at(w.fd, p, n, w.at);
  w.at += int64_t(n);
}

}  // namespace

void write_ok_entries(pattern_writer& w, uint32_t count) {
  size_t size = w.ok_entry.size;
  while (count > 0 && !w.write_failed) {
    if (w.capacity - w.used < sizeof w.ok_entry.bytes) flush_pattern(w);
    uint32_t room = uint32_t((w.capacity - w.used) / size);
    uint32_t n = count < room ? count : room;
    size_t end = w.used + n * size;
    if (end > w.ok_until) extend_ok_entries(w, end);
    w.used = end;
    count -= n;
  }
}

// 64 values at a time as loss bits, the rest one by one.
void classify_values(pattern_writer& w, const uint16_t* values, uint32_t count,
                     uint32_t jbm_delay) {
  for (; count >= 64 && !w.write_failed; values += 64, count -= 64)
    write_loss_bits(w, loss_bits(values, 64, jbm_delay), 64);
  classify_values_one_by_one(w, values, count, jbm_delay);
}

// A buffer's worth at a time, with the output position in a register.
void classify_values_one_by_one(pattern_writer& w, const uint16_t* values, uint32_t count,
                                uint32_t jbm_delay) {
  uint32_t ok, loss;
  memcpy(&ok, w.ok_entry.bytes, sizeof ok);
  memcpy(&loss, w.loss_entry.bytes, sizeof loss);
  size_t size = w.ok_entry.size;
  while (count > 0 && !w.write_failed) {
    if (w.capacity - w.used < sizeof ok) flush_pattern(w);
    // Each entry is stored as four bytes: the last needs three spare.
    uint32_t room = uint32_t((w.capacity - w.used - sizeof ok) / size + 1);
    uint32_t n = count < room ? count : room;
    char* out = w.buffer + w.used;
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t entry = is_loss(int16_t(values[i]), jbm_delay) ? loss : ok;
      memcpy(out, &entry, sizeof entry);
      out += size;
    }
    w.used = size_t(out - w.buffer);
    values += n;
    count -= n;
  }
}

void init_pattern_writer(pattern_writer& w, int fd, uint32_t frames_per_packet,
                         bool byte_oriented, char* storage, size_t storage_size) {
  w.fd = fd;
  const char* ok = byte_oriented ? "!" : "0\n";
  w.ok_entry = make_entry(ok, ok, frames_per_packet);
  w.loss_entry = make_entry(byte_oriented ? " " : "1\n", ok, frames_per_packet);
  w.buffer = storage;
  w.capacity = storage_size;
  w.used = 0;
  w.ok_until = 0;
  w.ok_run = byte_oriented ? kOkRuns.bytes : kOkRuns.text;
  w.entry_groups = byte_oriented ? (frames_per_packet == 2 ? kByteGroupsTwice.bytes : kByteGroups.bytes)
                                 : (frames_per_packet == 2 ? kTextGroupsTwice.bytes : kTextGroups.bytes);
  w.write_failed = false;
}

bool flush_pattern(pattern_writer& w) {
  write_out(w, w.buffer, w.used);
  w.used = 0;
  w.ok_until = 0;
  return !w.write_failed;
}

void repeat_cycle(pattern_writer& w, size_t cycle_bytes, uint32_t cycles, size_t head_bytes) {
  // Copies of the cycle side by side let each write carry many cycles.
  uint32_t copies = cycle_bytes == 0 ? 1 : uint32_t(w.capacity / cycle_bytes);
  if (copies > cycles) copies = cycles;
  for (uint32_t i = 1; i < copies; ++i)
    memcpy(w.buffer + i * cycle_bytes, w.buffer, cycle_bytes);
  w.ok_until = 0;
  uint32_t left = cycles;
  if (copies > 0)
    for (; left >= copies; left -= copies) write_out(w, w.buffer, copies * cycle_bytes);
  write_out(w, w.buffer, left * cycle_bytes);
  // The head's pattern is the start of the cycle's, already in place.
  w.used = head_bytes;
}

namespace {

// The groups of one entry size, copied in moves of a known size.
template <size_t Size>
void write_groups(pattern_writer& w, uint64_t losses, uint32_t count) {
  constexpr size_t group = 8 * Size;
  char* out = w.buffer + w.used;
  char* const limit = w.buffer + w.capacity - group;
  while (count > 0) {
    // A whole group's bytes go in; those past `count` are written over by
    // what comes next.
    if (out > limit) {
      w.used = size_t(out - w.buffer);
      flush_pattern(w);
      out = w.buffer;
    }
    uint32_t n = count < 8 ? count : 8;
    memcpy(out, w.entry_groups + (losses & 255) * group, group);
    out += n * Size;
    losses >>= 8;
    count -= n;
  }
  w.used = size_t(out - w.buffer);
}

}  // namespace

void write_loss_bits(pattern_writer& w, uint64_t losses, uint32_t count) {
  const size_t size = w.ok_entry.size;
  if (w.capacity < 8 * size) {  // a buffer too small for a group: one by one
    for (uint32_t i = 0; i < count; ++i)
      write_frame_entries(w, losses >> i & 1 ? w.loss_entry : w.ok_entry);
    return;
  }
  switch (size) {
    case 1: write_groups<1>(w, losses, count); break;
    case 2: write_groups<2>(w, losses, count); break;
    default: write_groups<4>(w, losses, count); break;
  }
}
