#include "convert/convert_run.h"

#include <errno.h>
#include <getopt.h>
#include <math.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <new>

#include "base/exit_status.h"
#include "base/files.h"
#include "base/options.h"
#include "base/output.h"
#include "convert/pattern_forms.h"

namespace {

constexpr size_t kReadBytes = 64 * 1024;

struct convert_settings {
  bool input_given = false;
  pattern_form input = pattern_form::text;
  bool output_given = false;
  pattern_form output = pattern_form::text;
  bool big_endian = false;
  bool stats = false;
  bool frames_given = false;  ///< --frames: a bit pattern's count, the rest padding
  uint64_t frames = 0;
  const char* in = nullptr;   ///< null or "-": standard input
  const char* out = nullptr;  ///< null or "-": standard output
};

void print_convert_usage(output& out) {
  print(out,
        "usage: jbmpattern-convert [-I FORM [--frames N]] -O FORM [--big-endian] [IN [OUT]]\n"
        "       jbmpattern-convert [-I FORM] --stats [IN]\n"
        "Convert an error pattern from one form into another, or count its erasures.\n"
        "FORM: text (\"0\"/\"1\" lines), byte (G.192 bytes 0x21/0x20), word (G.192 words\n"
        "0x6B21/0x6B20), bit (a bit a frame, first frame lowest, 1 erased).  IN and OUT\n"
        "default to standard input and output; without -I the form is told from IN.\n"
        "  -I, --from FORM     the form of IN (needed for bit)\n"
        "  -O, --to FORM       the form to write\n"
        "      --big-endian    write words with their high byte first\n"
        "      --frames N      the frames of a bit pattern; the rest of its last byte is\n"
        "                      padding\n"
        "      --stats         print frames, erasures and erasure bursts instead\n"
        "  -h, --help          print this text (-? too)\n"
        "  -V, --version       print the version\n");
}

bool is_standard(const char* path) { return path == nullptr || (path[0] == '-' && path[1] == 0); }

parsed parse(int argc, char** argv, convert_settings& s) {
  static const option kOptions[] = {
      {"from", required_argument, nullptr, 'I'}, {"to", required_argument, nullptr, 'O'},
      {"big-endian", no_argument, nullptr, 'B'}, {"stats", no_argument, nullptr, 's'},
      {"frames", required_argument, nullptr, 'F'},
      {"help", no_argument, nullptr, 'h'},       {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0}};
  start_options();
  for (int c; (c = next_sibling_option(argc, argv, "I:O:h?V", kOptions)) != -1;) {
    switch (c) {
      case 'I':
      case 'O': {
        pattern_form& form = c == 'I' ? s.input : s.output;
        if (!form_of_name(optarg, form)) {
          print_error("unknown pattern form %s (text, byte, word or bit)\n", optarg);
          return parsed::refused;
        }
        (c == 'I' ? s.input_given : s.output_given) = true;
        break;
      }
      case 'B': s.big_endian = true; break;
      case 's': s.stats = true; break;
      case 'F':
        if (!whole_number(optarg, UINT64_MAX, s.frames))
          return refuse("bad --frames: give the bit pattern's whole number of frames: ", optarg);
        s.frames_given = true;
        break;
      case 'h': print_convert_usage(standard_output()); return parsed::done;
      case 'V': return print_version("jbmpattern-convert");
      default: return parsed::refused;  // getopt has said why
    }
  }
  int operands = argc - optind;
  if (operands > (s.stats ? 1 : 2)) {
    print_error("too many files: %s\n", argv[optind + (s.stats ? 1 : 2)]);
    return parsed::refused;
  }
  if (!s.stats && !s.output_given) {
    print_error("no output form: give -O text, byte, word or bit\n");
    return parsed::refused;
  }
  if (s.frames_given && !(s.input_given && s.input == pattern_form::bit))
    return refuse("--frames goes with -I bit: the other forms count their own frames");
  if (operands >= 1) s.in = argv[optind];
  if (operands >= 2) s.out = argv[optind + 1];
  // Raw bytes on a terminal would set its state; as compressors do, a
  // binary form goes to a file or a pipe.
  if (!s.stats && s.output != pattern_form::text && (operands < 2 || is_standard(s.out)) &&
      isatty(1))
    return refuse("refusing to write a binary pattern to a terminal: name OUT or redirect "
                  "standard output");
  return parsed::run;
}

// How many bursts of each length: short ones in a table, the few long
// ones in a list (bursts that long are few: each takes kShort frames).
struct burst_lengths {
  static constexpr uint64_t kShort = 64 * 1024;
  uint64_t* short_counts = nullptr;  ///< [kShort], made on the first burst
  struct entry {
    uint64_t length, count;
  };
  entry* long_ones = nullptr;
  size_t long_count = 0, long_room = 0;

  burst_lengths() = default;
  burst_lengths(const burst_lengths&) = delete;
  burst_lengths& operator=(const burst_lengths&) = delete;
  ~burst_lengths() {
    free(short_counts);
    free(long_ones);
  }

  void count_burst(uint64_t length) {
    if (length < kShort) {
      if (!short_counts) short_counts = static_cast<uint64_t*>(calloc(kShort, sizeof(uint64_t)));
      if (!short_counts) throw std::bad_alloc();
      ++short_counts[length];
      return;
    }
    for (size_t i = 0; i < long_count; ++i) {
      if (long_ones[i].length == length) {
        ++long_ones[i].count;
        return;
      }
    }
    if (long_count == long_room) {
      size_t room = long_room ? 2 * long_room : 16;
      entry* grown = static_cast<entry*>(realloc(long_ones, room * sizeof(entry)));
      if (!grown) throw std::bad_alloc();
      long_ones = grown;
      long_room = room;
    }
    long_ones[long_count++] = {length, 1};
  }
};

int by_length(const void* a, const void* b) {
  uint64_t x = static_cast<const burst_lengths::entry*>(a)->length;
  uint64_t y = static_cast<const burst_lengths::entry*>(b)->length;
  return (x > y) - (x < y);
}

// Erasures and their bursts.
struct erasure_count {
  uint64_t frames = 0;
  uint64_t erased = 0;
  uint64_t burst = 0;
  burst_lengths bursts;

  // `count` frames packed in `bits`, the first in the lowest bit.
  void count_frames(uint8_t bits, unsigned count) {
    for (unsigned f = 0; f < count; ++f) {
      if (bits >> f & 1) {
        ++burst;
      } else if (burst > 0) {
        bursts.count_burst(burst);
        burst = 0;
      }
    }
    frames += count;
    erased += ones_in(bits & ((1u << count) - 1));
  }
  // Bursts of 64 frames at a time: the runs of ones of a word, the one at
  // its top going on into the next.
  void count_word(uint64_t word) {
    frames += 64;
    erased += ones_in(word);
    for (unsigned at = 0; at < 64;) {
      uint64_t rest = word >> at;
      if (rest & 1) {
        unsigned run = ~rest == 0 ? 64 - at : unsigned(__builtin_ctzll(~rest));
        burst += run;
        at += run;
        if (at < 64) {
          bursts.count_burst(burst);
          burst = 0;
        }
        continue;
      }
      if (burst > 0) {
        bursts.count_burst(burst);
        burst = 0;
      }
      if (rest == 0) break;
      at += unsigned(__builtin_ctzll(rest));
    }
  }
  void count_packed(const uint8_t* packed, size_t bytes) {
    size_t i = 0;
    for (; i + 8 <= bytes; i += 8) {
      uint64_t word = 0;
      for (int k = 0; k < 8; ++k) word |= uint64_t(packed[i + size_t(k)]) << (8 * k);
      if (word == 0 && burst == 0) {  // 64 good frames
        frames += 64;
        continue;
      }
      count_word(word);
    }
    for (; i < bytes; ++i) {
      if (packed[i] == 0 && burst == 0) {  // eight good frames
        frames += 8;
        continue;
      }
      count_frames(packed[i], 8);
    }
  }
  // The bits of a word, without the library's call: the machine may lack
  // the instruction, and a run should not ask for it.
  static unsigned ones_in(uint64_t w) {
    w = w - (w >> 1 & 0x5555555555555555u);
    w = (w & 0x3333333333333333u) + (w >> 2 & 0x3333333333333333u);
    w = (w + (w >> 4)) & 0x0f0f0f0f0f0f0f0fu;
    return unsigned(w * 0x0101010101010101u >> 56);
  }
  void finish() {
    if (burst > 0) bursts.count_burst(burst);
    burst = 0;
  }
};

// `bit_padding`: the input was a bit pattern of no given length, whose
// last byte may end in padding.
void print_stats(erasure_count& c, bool bit_padding) {
  output& out = standard_output();
  print(out, "frames: %llu\n", (unsigned long long)c.frames);
  print(out, "erased frames: %llu\n", (unsigned long long)c.erased);
  double rate = double(c.erased) * 100.0 / double(c.frames);
  if (isnan(rate))
    print(out, "erasure rate: nan%%\n");
  else
    print(out, "erasure rate: %.3f%%\n", rate);
  if (bit_padding && c.frames > 0)
    print(out, "padding: up to 7 of these frames may fill the last byte (give --frames)\n");
  print(out, "burst_length,bursts\n");
  burst_lengths& b = c.bursts;
  for (uint64_t length = 1; b.short_counts && length < burst_lengths::kShort; ++length)
    if (b.short_counts[length] != 0)
      print(out, "%llu,%llu\n", (unsigned long long)length,
            (unsigned long long)b.short_counts[length]);
  if (b.long_count > 0) qsort(b.long_ones, b.long_count, sizeof *b.long_ones, by_length);
  for (size_t i = 0; i < b.long_count; ++i)
    print(out, "%llu,%llu\n", (unsigned long long)b.long_ones[i].length,
          (unsigned long long)b.long_ones[i].count);
}

// Reads up to `n` bytes; -1 after a read error.
ssize_t read_some(int fd, uint8_t* p, size_t n) {
  for (;;) {
    ssize_t got = read(fd, p, n);
    if (got >= 0 || errno != EINTR) return got;
  }
}

struct conversion {
  const convert_settings& s;
  int in;
  const char* in_name;
  output* out;  ///< null with --stats
  erasure_count count;
};

// A bit pattern longer than --frames says and its last byte's padding.
int more_than_frames(const conversion& c) {
  print_error("%s holds more than --frames %llu and the padding of their last byte\n", c.in_name,
              (unsigned long long)c.s.frames);
  return status_stopped;
}

// The whole input, decoded and encoded or counted; returns the status.
int convert(conversion& c) {
  static uint8_t input[kReadBytes];
  static uint8_t packed[kReadBytes];
  // Encoded a piece at a time, so that what is encoded is still in the
  // cache when it is written.
  constexpr size_t kPiece = 8 * 1024;
  static uint8_t encoded[encoded_size(kPiece)];
  pattern_decoder d;
  d.form = c.s.input;
  pattern_encoder e;
  e.form = c.s.output;
  e.big_endian = c.s.big_endian;
  bool known = c.s.input_given && c.s.input != pattern_form::word;
  size_t held = 0;  // bytes read but not decoded yet
  uint64_t frames_left = c.s.frames_given ? c.s.frames : UINT64_MAX;
  bool ended = false;  // the frames of --frames are all there
  packed_frames cut;
  for (;;) {
    ssize_t got = read_some(c.in, input + held, sizeof input - held);
    if (got < 0) {
      print_error("unable to read %s\n", c.in_name);
      return status_failed;
    }
    held += size_t(got);
    if (!known && (held >= 2 || (got == 0 && held > 0))) {
      // The form, or a word's byte order, from the first bytes.
      pattern_form seen;
      if (!detect_form(input, held, seen, d.big_endian) ||
          (c.s.input_given && seen != c.s.input)) {
        print_error("not a %s pattern: byte 0 of %s\n",
                    c.s.input_given ? name_of_form(c.s.input) : "text, byte or word", c.in_name);
        return status_stopped;
      }
      d.form = seen;
      known = true;
    }
    if (known && held > 0) {
      bool bad = false;
      uint64_t bad_offset = 0;
      size_t n = decode_pattern(d, input, held, packed, bad, bad_offset);
      if (c.s.frames_given && uint64_t(n) * 8 >= frames_left) {
        // The frames asked for end here; the rest is the last byte's padding,
        // good frames only.  Anything past it means N was not the count, and
        // dropping it would drop frames.
        size_t whole = size_t(frames_left / 8);
        unsigned part = unsigned(frames_left % 8);
        if (n > whole + (part != 0) || (part != 0 && packed[whole] >> part != 0))
          return more_than_frames(c);
        // With no frames of a last byte asked for, that byte is not there.
        cut = {uint8_t(part != 0 ? packed[whole] & ((1u << part) - 1) : 0), part};
        n = whole;
        ended = true;
      }
      frames_left -= uint64_t(n) * 8;
      if (c.out) {
        for (size_t at = 0; at < n; at += kPiece) {
          size_t piece = n - at < kPiece ? n - at : kPiece;
          put(*c.out, reinterpret_cast<const char*>(encoded),
              encode_pattern(e, packed + at, piece, encoded));
        }
      } else
        c.count.count_packed(packed, n);
      if (bad) {
        print_error("not a %s pattern: byte %llu of %s\n", name_of_form(d.form),
                    (unsigned long long)bad_offset, c.in_name);
        return status_stopped;
      }
      held = 0;
    }
    if (got == 0) break;
    if (ended) {
      got = read_some(c.in, input, sizeof input);
      if (got < 0) {
        print_error("unable to read %s\n", c.in_name);
        return status_failed;
      }
      if (got > 0) return more_than_frames(c);
      break;
    }
  }
  packed_frames last;
  uint64_t bad_offset;
  if (ended || (c.s.frames_given && frames_left == 0)) {
    last = cut;
  } else if (c.s.frames_given) {
    print_error("%s holds %llu frames, fewer than --frames %llu\n", c.in_name,
                (unsigned long long)(c.s.frames - frames_left), (unsigned long long)c.s.frames);
    return status_stopped;
  } else if (!finish_decoding(d, last, bad_offset)) {
    print_error("not a %s pattern: byte %llu of %s\n", name_of_form(d.form),
                (unsigned long long)bad_offset, c.in_name);
    return status_stopped;
  }
  if (c.out) {
    put(*c.out, reinterpret_cast<const char*>(encoded), finish_encoding(e, last, encoded));
  } else {
    c.count.count_frames(last.bits, last.count);
    c.count.finish();
  }
  return status_ok;
}

int convert_pattern(int argc, char** argv) {
  convert_settings s;
  parsed p = parse(argc, argv, s);
  if (p != parsed::run) return parse_end_status(p, print_convert_usage);

  const char* in_name = is_standard(s.in) ? "standard input" : s.in;
  struct stat in_st;
  int in = 0;
  if (!is_standard(s.in)) {
    in = open_profile(s.in, in_st);
    if (in < 0) return status_failed;
  } else if (fstat(0, &in_st) != 0) {
    print_error("unable to read standard input\n");
    return status_failed;
  }
  int out_fd = 1;
  bool named_out = !s.stats && !is_standard(s.out);
  // Written to while it is read, the input would never end.
  if (named_out ? (out_fd = open_output(s.out, in_st)) < 0
                : !standard_output_is_no_input(&in_st, 1)) {
    if (in != 0) close(in);
    return status_failed;
  }
  now_busy_with("read", in_name);

  // Large pieces of output go straight out; small ones collect here.
  static char out_storage[32 * 1024];
  output out;
  init_output(out, out_fd, out_storage, sizeof out_storage);
  conversion c{s, in, in_name, s.stats ? nullptr : &out, {}};
  int status = convert(c);
  if (in != 0) close(in);
  if (s.stats) {
    if (status == status_ok)
      print_stats(c.count, s.input_given && s.input == pattern_form::bit && !s.frames_given);
    return status;
  }
  // On standard output, nothing more is written after a failure.
  bool written = status == status_ok ? flush_output(out) : true;
  if (!written) {
    print_error("unable to write %s\n", named_out ? s.out : "standard output");
    status = status_failed;
  }
  if (named_out) status = finish_output(out_fd, s.out, status);
  return status;
}

}  // namespace

int run_jbmpattern_convert(int argc, char** argv) {
  return guarded_run([&] { return convert_pattern(argc, argv); });
}
