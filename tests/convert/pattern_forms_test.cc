/*
 * Checks the pattern encoder, decoder and form detection in memory, without running a program. A
 * vector with one frame per element, 1 for an erased one, is packed eight to a byte and encoded;
 * the bytes are then decoded in pieces and unpacked for comparison. Whole bytes go through
 * encode_pattern and decode_pattern, and the finish functions, called once at the end, deal with
 * what is left over. Round trips compare the two directions with each other, while fixed byte
 * strings pin each form, the detection and the offsets of bad input.
 */
#include "convert/pattern_forms.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "support/case_name.h"

namespace {

using frames_t = std::vector<uint8_t>;

// Takes one frame per element, each 0 or 1: a larger value would spill into its neighbours' bits
// when shifted.
std::string encode(pattern_form form, const frames_t& frames, bool big_endian = false) {
  pattern_encoder e;
  e.form = form;
  e.big_endian = big_endian;
  std::vector<uint8_t> packed(frames.size() / 8);
  // The first frame goes into the lowest bit, so 0 1 1 0 0 0 0 0 packs to 0x06. The loop stops at
  // the last whole byte.
  for (size_t i = 0; i < packed.size() * 8; ++i) packed[i / 8] |= uint8_t(frames[i] << (i % 8));
  packed_frames last;
  // The up to seven frames after the last whole byte. Nine frames give one packed byte and a count
  // of 1 here.
  for (size_t i = packed.size() * 8; i < frames.size(); ++i)
    last.bits = uint8_t(last.bits | frames[i] << last.count++);
  // The 16 spare bytes hold the leftover frames: seven of them at two bytes each, as text lines or
  // words, take 14.
  std::string out(encoded_size(packed.size()) + 16, '\0');
  uint8_t* o = reinterpret_cast<uint8_t*>(out.data());
  size_t n = encode_pattern(e, packed.data(), packed.size(), o);
  n += finish_encoding(e, last, o + n);
  out.resize(n);
  return out;
}

// When bad is set, bad_offset counts from the start of the whole input, not of the piece.
struct decoded {
  frames_t frames;
  bool bad = false;
  uint64_t bad_offset = 0;
};

// Decodes in pieces of `piece` bytes, as reads would give them.
decoded decode(pattern_form form, bool big_endian, const std::string& bytes, size_t piece) {
  // One decoder serves all pieces, since a word, a line or a group of eight frames may begin in
  // one piece and end in a later one.
  pattern_decoder d;
  d.form = form;
  d.big_endian = big_endian;
  decoded out;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data());
  auto unpack = [&](uint8_t bits, unsigned count) {
    for (unsigned f = 0; f < count; ++f) out.frames.push_back(bits >> f & 1);
  };
  for (size_t at = 0; at < bytes.size() && !out.bad; at += piece) {
    size_t n = std::min(piece, bytes.size() - at);
    // One output byte per input byte is enough: the bit form is the densest, with eight frames in
    // each byte.
    std::vector<uint8_t> packed(n);
    size_t got = decode_pattern(d, p + at, n, packed.data(), out.bad, out.bad_offset);
    for (size_t i = 0; i < got; ++i) unpack(packed[i], 8);
  }
  // An input can still prove bad at its end: the three bytes 21 6b 21 leave half a word, which no
  // further piece completes. After an earlier error this step is skipped, so the first offset
  // stands.
  if (!out.bad) {
    packed_frames last;
    if (!finish_decoding(d, last, out.bad_offset))
      out.bad = true;
    else
      unpack(last.bits, last.count);
  }
  return out;
}

const pattern_form kForms[] = {pattern_form::text, pattern_form::byte, pattern_form::word,
                               pattern_form::bit};

class RoundTrip
    : public testing::TestWithParam<std::tuple<pattern_form, pattern_form, size_t>> {};

// Every pair of forms, frames of every count around a byte of bits, in
// pieces that cut words and lines anywhere.
TEST_P(RoundTrip, GivesTheFramesBack) {
  auto [from, to, piece] = GetParam();
  std::mt19937 rnd(7);
  for (size_t count : {size_t(0), size_t(1), size_t(7), size_t(8), size_t(9), size_t(1000)}) {
    frames_t frames(count);
    for (uint8_t& f : frames) f = rnd() % 3 == 0;
    for (bool big_endian : {false, true}) {
      decoded once = decode(from, big_endian, encode(from, frames, big_endian), piece);
      ASSERT_FALSE(once.bad);
      decoded twice = decode(to, big_endian, encode(to, once.frames, big_endian), piece);
      ASSERT_FALSE(twice.bad);
      // With the bit form on either side, 9 frames come back as 16, the added seven being 0; 1000
      // is a multiple of eight and stays as it is.
      frames_t expected = frames;
      // The bit form pads the last byte with good frames.
      if (from == pattern_form::bit || to == pattern_form::bit) expected.resize((count + 7) / 8 * 8);
      EXPECT_EQ(twice.frames, expected) << count;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, RoundTrip,
    testing::Combine(testing::ValuesIn(kForms), testing::ValuesIn(kForms),
                     testing::Values(size_t(1), size_t(3), size_t(65536))),
    [](const testing::TestParamInfo<RoundTrip::ParamType>& info) {
      return std::string(name_of_form(std::get<0>(info.param))) + "_to_" +
             name_of_form(std::get<1>(info.param)) + "_pieces" +
             std::to_string(std::get<2>(info.param));
    });

// A round trip would still pass if encoder and decoder shared the same mistake, so the bytes are
// spelled out here. Nine frames make both encoding calls produce output.
TEST(PatternForms, EachFormsBytes) {
  frames_t frames{0, 1, 1, 0, 0, 0, 0, 0, 1};
  EXPECT_EQ(encode(pattern_form::text, frames), "0\n1\n1\n0\n0\n0\n0\n0\n1\n");
  EXPECT_EQ(encode(pattern_form::byte, frames), "!  !!!!! ");
  EXPECT_EQ(encode(pattern_form::word, {0, 1}), std::string("\x21\x6b\x20\x6b"));
  EXPECT_EQ(encode(pattern_form::word, {0, 1}, true), std::string("\x6b\x21\x6b\x20"));
  EXPECT_EQ(encode(pattern_form::bit, frames), std::string("\x06\x01", 2));
}

struct detect_case {
  const char* name;
  std::string bytes;
  bool known;
  pattern_form form;
  bool big_endian;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Failures then show the case's name.
void PrintTo(const detect_case& c, std::ostream* os) { *os << c.name; }

class DetectForm : public testing::TestWithParam<detect_case> {};

TEST_P(DetectForm, FromTheFirstBytes) {
  const detect_case& c = GetParam();
  pattern_form form;
  bool big_endian;
  ASSERT_EQ(detect_form(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), form,
                        big_endian),
            c.known);
  // For unrecognised bytes the form and byte order are not compared; both variables start
  // uninitialised and may not have been set.
  if (!c.known) return;
  EXPECT_EQ(form, c.form);
  EXPECT_EQ(big_endian, c.big_endian);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DetectForm,
    testing::Values(detect_case{"Text", "1\n0\n", true, pattern_form::text, false},
                    detect_case{"Byte", "!  !", true, pattern_form::byte, false},
                    detect_case{"OneByte", " ", true, pattern_form::byte, false},
                    detect_case{"LittleEndianWord", "\x20\x6b\x21\x6b", true, pattern_form::word,
                                false},
                    detect_case{"BigEndianWord", "\x6b\x21", true, pattern_form::word, true},
                    detect_case{"Nothing", "", false, pattern_form::text, false},
                    detect_case{"Letters", "abc", false, pattern_form::text, false},
                    detect_case{"HalfABigEndianWord", "\x6b", false, pattern_form::text, false}),
    case_name());

// For words the offset is that of the word's first byte, whichever half is wrong: 21 6b 21 6c is
// reported at 2, although the differing byte is at 3.
struct bad_case {
  const char* name;
  pattern_form form;
  bool big_endian;
  std::string bytes;
  uint64_t offset;
};

void PrintTo(const bad_case& c, std::ostream* os) { *os << c.name; }

// Each bad input is decoded in pieces of 1, 2 and 4096 bytes and must give the same offset. The
// largest size passes the whole input in one call, which the cases for full blocks need; the small
// ones check that the offset carries over between calls.
class BadPattern : public testing::TestWithParam<std::tuple<bad_case, size_t>> {};

TEST_P(BadPattern, IsFoundAtItsOffset) {
  const bad_case& c = std::get<0>(GetParam());
  decoded got = decode(c.form, c.big_endian, c.bytes, std::get<1>(GetParam()));
  EXPECT_TRUE(got.bad);
  EXPECT_EQ(got.bad_offset, c.offset);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadPattern,
    testing::Combine(
        testing::Values(
            bad_case{"TextDigitTwo", pattern_form::text, false, "0\n1\n0\n0\n2\n", 8},
            bad_case{"TextCrlf", pattern_form::text, false, "0\n1\r\n", 3},
            bad_case{"TextTwoDigits", pattern_form::text, false, "0\n1\n00\n", 5},
            bad_case{"TextBlankLine", pattern_form::text, false, "0\n\n", 2},
            bad_case{"TextAfterFourGoodLines", pattern_form::text, false, "0\n1\n0\n1\nx\n", 8},
            bad_case{"ByteOther", pattern_form::byte, false, "!! !\x22", 4},
            bad_case{"WordWrongHigh", pattern_form::word, false, "\x21\x6b\x21\x6c", 2},
            bad_case{"WordWrongLow", pattern_form::word, true, "\x6b\x21\x6b\x22", 2},
            bad_case{"WordHalf", pattern_form::word, false, "\x21\x6b\x21", 2},
            // Inside the blocks that are taken eight bytes at a time.
            bad_case{"ByteInAFullBlock", pattern_form::byte, false, "!!!!!!!!!!!!! !! !!!x!!!!!!", 20},
            bad_case{"WordInAFullBlock", pattern_form::word, false,
                     std::string(12, '\0').replace(0, 12, "\x21\x6b\x20\x6b\x21\x6b\x21\x6b\x20\x6b\x21\x6a"), 10},
            bad_case{"BigEndianWordInAFullBlock", pattern_form::word, true,
                     "\x6b\x21\x6b\x20\x6b\x21\x6b\x21\x6b\x20\x6b\x22\x6b\x21", 10}),
        testing::Values(size_t(1), size_t(2), size_t(4096))),
    [](const testing::TestParamInfo<BadPattern::ParamType>& info) {
      // The piece size keeps the names distinct, as GoogleTest requires: TextCrlf_pieces1,
      // TextCrlf_pieces2 and so on.
      return std::string(std::get<0>(info.param).name) + "_pieces" +
             std::to_string(std::get<1>(info.param));
    });

}  // namespace
