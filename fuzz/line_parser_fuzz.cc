// The profile's line parser in blocks against the line-by-line one it
// replaced, on arbitrary bytes: each block the vector decoder takes is the
// one the plain decoder takes, from every line start and with the data cut
// anywhere; and the line reader hands a sink the same values, stops at the
// same place and leaves the file at the same offset with blocks as without,
// through read buffers of any size.
//
// Input: 2 bytes of settings, then the profile.
//   [0] read buffer size   [1] where a sink stops, and where the data is cut

#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fuzz_util.h"
#include "profile/line_block.h"
#include "profile/window_reader.h"

namespace {

// Every value, and its ordinal, until the `stop_at`-th.
struct recording_sink {
  std::vector<int64_t>* seen;
  uint32_t stop_at;
  bool operator()(int32_t v, uint32_t ordinal) {
    seen->push_back(int64_t(v) << 32 | ordinal);
    return seen->size() != stop_at;
  }
};

struct reading {
  std::vector<int64_t> seen;
  lines_end end;
  uint32_t left;
  int64_t offset;
};

reading read_all(const std::string& content, size_t capacity, uint32_t stop_at, uint32_t count,
                 bool blocks) {
  use_line_blocks(blocks);
  int fd = memory_file(content);
  owned_read_buffer storage(capacity);
  window_reader r;
  init_reader(r, fd, storage.buffer());
  reading got;
  got.left = count;
  recording_sink sink{&got.seen, stop_at};
  got.end = read_lines(r, got.left, sink);
  got.offset = reader_offset(r);
  close(fd);
  use_line_blocks(true);
  return got;
}

void check_blocks(const std::string& content, size_t cut) {
  // The bytes as a reader holds them: newlines before, and past the data
  // bytes that are not data.
  std::vector<unsigned char> held(kLineBlockBefore + content.size() + kLineBlockBytes, '7');
  memset(held.data(), '\n', kLineBlockBefore);
  memcpy(held.data() + kLineBlockBefore, content.data(), content.size());
  const unsigned char* data = held.data() + kLineBlockBefore;
  // A run of blocks from each line start, each going on from the one
  // before while it can.
  for (size_t start = 0; start <= content.size(); ++start) {
    if (start > 0 && content[start - 1] != '\n') continue;
    for (size_t available : {content.size() - start, (content.size() - start) * cut / 255}) {
      uint64_t before = kLineStart;
      for (size_t at = 0;; at += kLineBlockBytes) {
        line_block want, got;
        decode_line_block_plainly(data + start + at, available - at, before, want);
        decode_line_block(data + start + at, available - at, before, got);
        FUZZ_CHECK(got.ends == want.ends && got.lost == want.lost && got.count == want.count &&
                   got.largest == want.largest && got.newlines == want.newlines &&
                   got.goes_on == want.goes_on);
        for (uint64_t m = want.ends; m; m &= m - 1) {
          uint32_t j = uint32_t(__builtin_ctzll(m));
          FUZZ_CHECK(got.at[j] == want.at[j]);
        }
        if (!want.goes_on) break;
        before = want.newlines;
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size < 2) return 0;
  size_t capacity = 1 + bytes[0] % 96;
  if (bytes[0] >= 224) capacity = kReadBufferBytes;
  uint32_t stop_at = bytes[1] % 64;  // 0: never
  std::string content(reinterpret_cast<const char*>(bytes + 2), size - 2);
  if (line_blocks_available()) check_blocks(content, bytes[1]);
  for (uint32_t count : {UINT32_MAX, uint32_t(bytes[1] % 17)}) {
    reading plain = read_all(content, capacity, stop_at, count, false);
    reading fast = read_all(content, capacity, stop_at, count, true);
    FUZZ_CHECK(fast.seen == plain.seen);
    FUZZ_CHECK(fast.end == plain.end);
    FUZZ_CHECK(fast.left == plain.left);
    FUZZ_CHECK(fast.offset == plain.offset);
  }
  return 0;
}
