#include "synth/synth_run.h"

#include <ctype.h>
#include <errno.h>
#include <getopt.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "command_line.h"
#include "files.h"
#include "jbmpattern.h"
#include "output.h"
#include "synth/channel_models.h"

namespace {

struct synth_settings {
  uint64_t count = 7500;
  uint64_t seed = 1;
  const char* out = nullptr;
  double interval_ms = 20;
  loss_settings loss;
  double base_ms = 20;
  double jitter_ms = 0;
  delay_distribution distribution = delay_distribution::normal;
  double correlation = 0;           ///< -1 < rho < 1
  const char* table = nullptr;      ///< --table FILE
  double spike_rate = 0, spike_ms = 0, spike_decay = 0;
  bool fifo = false;
};

// A distribution table: an inverse distribution function of at most
// 16384 values, scaled by 8192.
constexpr size_t kTableValues = 16384;
int32_t table_values[kTableValues];
size_t table_size = 0;

void print_synth_usage(output& out) {
  print(out,
        "usage: jbmpattern-synth [-n COUNT] [--seed N] [-o FILE] [-t MS] [LOSS] [DELAY] [--fifo]\n"
        "Write a delay and error profile from a channel model: the same arguments and seed\n"
        "give the same file on every machine.\n"
        "  -n, --count COUNT            packets (7500)\n"
        "      --seed N                 the random seed (1)\n"
        "  -o, --output FILE            the profile (standard output)\n"
        "  -t, --interval MS            the packet interval (20)\n"
        "LOSS, one of (percent):\n"
        "      --loss P                 independent loss\n"
        "      --gilbert P,R[,1-H[,1-K]]  good->bad P, bad->good R, loss in the bad\n"
        "                               state 1-H (100) and in the good one 1-K (0)\n"
        "      --markov P13,P31[,P32,P23,P14]  the four-state model (P32 0, P23 100, P14 0)\n"
        "      --burst PERCENT,MEAN     loss rate and mean burst length, as --gilbert\n"
        "DELAY:\n"
        "      --base MS                the delay without jitter (20)\n"
        "      --jitter MS              the jitter's scale (0)\n"
        "      --distribution NAME      uniform, normal (the default), pareto, paretonormal\n"
        "      --table FILE.dist        instead, a distribution table: whitespace-separated\n"
        "                               integers, # comments, at most 16384, an inverse\n"
        "                               distribution scaled by 8192\n"
        "      --correlation PERCENT    successive delays correlated, the distribution kept\n"
        "      --spikes RATE,HEIGHT,DECAY  a spike of HEIGHT ms starts with chance RATE a\n"
        "                               packet and shrinks by DECAY a packet\n"
        "      --fifo                   no packet arrives before the one sent before it\n"
        "  -h, --help                   print this text\n"
        "  -V, --version                print the version\n");
}

// A number that is the whole of `text`.
bool whole_number(const char* text, double& value) {
  char* end;
  errno = 0;
  value = strtod(text, &end);
  return *text != 0 && *end == 0 && errno == 0 && isfinite(value);
}

// Comma-separated percents, from `least` to `most` of them, each 0 to 100,
// as fractions.
bool percents(const char* text, double* values, int least, int most, int& given) {
  given = 0;
  const char* p = text;
  for (;;) {
    const char* comma = strchr(p, ',');
    size_t length = comma ? size_t(comma - p) : strlen(p);
    char word[64];
    if (given == most || length == 0 || length >= sizeof word) return false;
    memcpy(word, p, length);
    word[length] = 0;
    double v;
    if (!whole_number(word, v) || v < 0 || v > 100) return false;
    values[given++] = v / 100;
    if (!comma) break;
    p = comma + 1;
  }
  return given >= least;
}

enum class parsed { run, done, refused };

parsed refuse(const char* why, const char* what) {
  print_error("%s%s\n", why, what);
  return parsed::refused;
}

parsed parse(int argc, char** argv, synth_settings& s) {
  enum : int {
    kSeed = 256, kLoss, kGilbert, kMarkov, kBurst, kBase, kJitter, kDistribution, kFifo,
    kTable, kCorrelation, kSpikes
  };
  static const option kOptions[] = {
      {"count", required_argument, nullptr, 'n'},   {"seed", required_argument, nullptr, kSeed},
      {"output", required_argument, nullptr, 'o'},  {"interval", required_argument, nullptr, 't'},
      {"loss", required_argument, nullptr, kLoss},  {"gilbert", required_argument, nullptr, kGilbert},
      {"markov", required_argument, nullptr, kMarkov}, {"burst", required_argument, nullptr, kBurst},
      {"base", required_argument, nullptr, kBase},  {"jitter", required_argument, nullptr, kJitter},
      {"distribution", required_argument, nullptr, kDistribution},
      {"table", required_argument, nullptr, kTable},
      {"correlation", required_argument, nullptr, kCorrelation},
      {"spikes", required_argument, nullptr, kSpikes},
      {"fifo", no_argument, nullptr, kFifo},        {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},       {nullptr, 0, nullptr, 0}};
  start_options();
  int loss_options = 0;
  for (int c; (c = getopt_long(argc, argv, "n:o:t:hV", kOptions, nullptr)) != -1;) {
    double v;
    double values[5];
    int given;
    switch (c) {
      case 'n':
        if (!whole_number(optarg, v) || v < 0 || v > 1e12 || v != floor(v))
          return refuse("bad -n: give a whole number of packets: ", optarg);
        s.count = uint64_t(v);
        break;
      case kSeed:
        if (!whole_number(optarg, v) || v < 0 || v > 18446744073709549568.0 || v != floor(v))
          return refuse("bad --seed: give a whole number: ", optarg);
        s.seed = strtoull(optarg, nullptr, 10);
        break;
      case 'o': s.out = optarg; break;
      case 't':
        if (!whole_number(optarg, v) || v <= 0 || v > 100000)
          return refuse("bad -t: give the packet interval in ms, above 0: ", optarg);
        s.interval_ms = v;
        break;
      case kLoss:
        if (!percents(optarg, values, 1, 1, given))
          return refuse("bad --loss: give a percent, 0 to 100: ", optarg);
        s.loss.model = loss_model::independent;
        s.loss.loss = values[0];
        ++loss_options;
        break;
      case kGilbert:
        if (!percents(optarg, values, 2, 4, given))
          return refuse("bad --gilbert: give P,R[,1-H[,1-K]] in percent, 0 to 100: ", optarg);
        s.loss.model = loss_model::gilbert;
        s.loss.p = values[0];
        s.loss.r = values[1];
        s.loss.loss_bad = given > 2 ? values[2] : 1;
        s.loss.loss_good = given > 3 ? values[3] : 0;
        ++loss_options;
        break;
      case kMarkov:
        if (!percents(optarg, values, 2, 5, given))
          return refuse("bad --markov: give P13,P31[,P32,P23,P14] in percent, 0 to 100: ", optarg);
        s.loss.model = loss_model::four_state;
        s.loss.p13 = values[0];
        s.loss.p31 = values[1];
        s.loss.p32 = given > 2 ? values[2] : 0;
        s.loss.p23 = given > 3 ? values[3] : 1;
        s.loss.p14 = given > 4 ? values[4] : 0;
        if (s.loss.p13 + s.loss.p14 > 1 || s.loss.p31 + s.loss.p32 > 1)
          return refuse("bad --markov: P13 + P14 and P31 + P32 must not pass 100: ", optarg);
        ++loss_options;
        break;
      case kBurst: {
        char word[64];
        const char* comma = strchr(optarg, ',');
        double mean;
        if (!comma || size_t(comma - optarg) >= sizeof word)
          return refuse("bad --burst: give PERCENT,MEAN: ", optarg);
        memcpy(word, optarg, size_t(comma - optarg));
        word[comma - optarg] = 0;
        if (!whole_number(word, v) || v < 0 || v >= 100 || !whole_number(comma + 1, mean) ||
            mean < 1)
          return refuse("bad --burst: give a loss below 100 % and a mean burst of 1 or more: ",
                        optarg);
        // The simple Gilbert model: all lost in the bad state, none in the
        // good; bursts last 1 / R, and P / (P + R) of the packets are lost.
        double loss = v / 100;
        s.loss.model = loss_model::gilbert;
        s.loss.r = 1 / mean;
        s.loss.p = loss * s.loss.r / (1 - loss);
        s.loss.loss_bad = 1;
        s.loss.loss_good = 0;
        if (s.loss.p > 1) return refuse("bad --burst: that loss needs longer bursts: ", optarg);
        print_error("--burst %s is --gilbert %.6g,%.6g\n", optarg, 100 * s.loss.p, 100 * s.loss.r);
        ++loss_options;
        break;
      }
      case kBase:
        if (!whole_number(optarg, v) || v < 0 || v > 1999)
          return refuse("bad --base: give the delay in ms, 0 to 1999: ", optarg);
        s.base_ms = v;
        break;
      case kJitter:
        if (!whole_number(optarg, v) || v < 0 || v > 100000)
          return refuse("bad --jitter: give the jitter in ms, 0 or more: ", optarg);
        s.jitter_ms = v;
        break;
      case kDistribution: {
        static const char* const kNames[] = {"uniform", "normal", "pareto", "paretonormal"};
        int found = -1;
        for (int i = 0; i < 4; ++i)
          if (strcmp(optarg, kNames[i]) == 0) found = i;
        if (found < 0)
          return refuse("bad --distribution: give uniform, normal, pareto or paretonormal: ",
                        optarg);
        s.distribution = delay_distribution(found);
        break;
      }
      case kTable: s.table = optarg; break;
      case kCorrelation:
        if (!whole_number(optarg, v) || v <= -100 || v >= 100)
          return refuse("bad --correlation: give a percent above -100 and below 100: ", optarg);
        s.correlation = v / 100;
        break;
      case kSpikes: {
        double parts[3];
        int n = 0;
        const char* p = optarg;
        for (; n < 3; ++n) {
          const char* comma = strchr(p, ',');
          char word[64];
          size_t length = comma ? size_t(comma - p) : strlen(p);
          if (length == 0 || length >= sizeof word) break;
          memcpy(word, p, length);
          word[length] = 0;
          if (!whole_number(word, parts[n])) break;
          if (!comma) {
            ++n;
            break;
          }
          p = comma + 1;
        }
        if (n != 3 || strchr(p, ',') || parts[0] < 0 || parts[0] > 1 || parts[1] < 0 ||
            parts[1] > 1999 || parts[2] < 0 || parts[2] >= 1)
          return refuse("bad --spikes: give RATE,HEIGHT,DECAY: a chance 0 to 1 a packet, ms up to "
                        "1999, a factor 0 to below 1: ", optarg);
        s.spike_rate = parts[0];
        s.spike_ms = parts[1];
        s.spike_decay = parts[2];
        break;
      }
      case kFifo: s.fifo = true; break;
      case 'h': print_synth_usage(standard_output()); return parsed::done;
      case 'V':
        print(standard_output(), "jbmpattern-synth %s\n", JBMPATTERN_VERSION);
        return parsed::done;
      default: return parsed::refused;  // getopt has said why
    }
  }
  if (loss_options > 1)
    return refuse("give one loss model: --loss, --gilbert, --markov or --burst", "");
  if (optind < argc) return refuse("unexpected operand: ", argv[optind]);
  return parsed::run;
}

// Reads the table of --table; false after its message.
bool read_table(const char* path) {
  static char text[1 << 20];
  struct stat st;
  int fd = open_profile(path, st);
  if (fd < 0) return false;
  size_t n = 0;
  for (ssize_t got; n < sizeof text - 1 && (got = read(fd, text + n, sizeof text - 1 - n)) != 0;) {
    if (got < 0) {
      if (errno == EINTR) continue;
      close(fd);
      print_error("unable to read %s\n", path);
      return false;
    }
    n += size_t(got);
  }
  close(fd);
  text[n] = 0;
  table_size = 0;
  for (char* p = text; *p;) {
    if (*p == '#') {
      while (*p && *p != '\n') ++p;
      continue;
    }
    if (isspace(static_cast<unsigned char>(*p))) {
      ++p;
      continue;
    }
    char* end;
    errno = 0;
    long v = strtol(p, &end, 10);
    if (end == p || errno != 0 || v < -2147483647 || v > 2147483647 ||
        (*end && !isspace(static_cast<unsigned char>(*end)) && *end != '#')) {
      print_error("bad --table: not a whole number at byte %zu of %s\n", size_t(p - text), path);
      return false;
    }
    if (table_size == kTableValues) {
      print_error("bad --table: more than %zu values in %s\n", kTableValues, path);
      return false;
    }
    table_values[table_size++] = int32_t(v);
    p = end;
  }
  if (table_size == 0) {
    print_error("bad --table: no values in %s\n", path);
    return false;
  }
  return true;
}

// Each value's line, made once: -1 and 0..1999.
struct value_lines {
  char text[2001][6];
  uint8_t size[2001];
};

constexpr value_lines make_value_lines() {
  value_lines t = {};
  t.text[0][0] = '-';
  t.text[0][1] = '1';
  t.text[0][2] = '\n';
  t.size[0] = 3;
  for (int v = 0; v < 2000; ++v) {
    char digits[4] = {};
    int k = 0;
    for (int x = v; k == 0 || x > 0; x /= 10) digits[k++] = char('0' + x % 10);
    int n = 0;
    while (k > 0) t.text[v + 1][n++] = digits[--k];
    t.text[v + 1][n++] = '\n';
    t.size[v + 1] = uint8_t(n);
  }
  return t;
}

constexpr value_lines kValueLines = make_value_lines();

// Writes `v` (-1 or 0..1999) and a newline.
inline void put_value(output& out, int v) {
  put(out, kValueLines.text[v + 1], kValueLines.size[v + 1]);
}

// The jitter's draw for one packet: from the table or the distribution,
// independent or through the correlated process.
double delay_draw(const synth_settings& s, gaussian_process& g, random_source& r) {
  bool correlated = s.correlation != 0;
  if (s.table) {
    double u = correlated ? normal_cdf(next_gaussian(g, 0, r)) : uniform01(r);
    size_t i = size_t(u * double(table_size));
    return double(table_values[i < table_size ? i : table_size - 1]) / 8192;
  }
  if (!correlated) return draw(r, s.distribution);
  double z = next_gaussian(g, 0, r);
  switch (s.distribution) {
    case delay_distribution::uniform: return 2 * normal_cdf(z) - 1;
    case delay_distribution::normal: return z;
    case delay_distribution::pareto: return pareto_at(normal_cdf(z));
    case delay_distribution::paretonormal:
      return (z + 3 * pareto_at(normal_cdf(next_gaussian(g, 1, r)))) / 4;
  }
  return 0;
}

}  // namespace

int run_jbmpattern_synth(int argc, char** argv) {
  start_standard_streams();
  synth_settings s;
  switch (parse(argc, argv, s)) {
    case parsed::done: return check_stdout(status_ok);
    case parsed::refused:
      print_text_error(print_synth_usage);
      return check_stdout(status_invalid);
    case parsed::run: break;
  }
  if (s.table && !read_table(s.table)) {
    print_text_error(print_synth_usage);
    return check_stdout(status_invalid);
  }

  int fd = 1;
  bool named = s.out && strcmp(s.out, "-") != 0;
  if (named && (fd = open_output(s.out, nullptr, 0)) < 0) return check_stdout(status_failed);
  static char storage[256 * 1024];
  output out;
  init_output(out, fd, storage, sizeof storage);

  // Loss and delay draw from streams of their own, so that the losses of
  // a seed stay the same whatever the delays are, and the other way round.
  random_source loss_random = seeded(s.seed);
  random_source delay_random = seeded(s.seed ^ 0x6a09e667f3bcc909u);
  loss_channel channel{s.loss, 1};
  gaussian_process process;
  process.rho = s.correlation;
  double spike = 0;
  uint64_t clamped = 0;
  double last_arrival = -1e300;  // of the last packet that arrived, in ms
  for (uint64_t i = 0; i < s.count && !out.failed; ++i) {
    if (next_lost(channel, loss_random)) {
      put_value(out, -1);
      continue;
    }
    double delay = s.base_ms + s.jitter_ms * delay_draw(s, process, delay_random);
    if (s.spike_rate > 0 && uniform01(delay_random) < s.spike_rate) spike = s.spike_ms;
    delay += spike;
    spike *= s.spike_decay;
    double sent = double(i) * s.interval_ms;
    if (s.fifo && sent + delay < last_arrival) delay = last_arrival - sent;
    double ms = floor(delay + 0.5);
    if (ms < 0 || ms > 1999) {
      ++clamped;
      ms = ms < 0 ? 0 : 1999;
    }
    last_arrival = sent + ms;
    put_value(out, int(ms));
  }
  int status = status_ok;
  if (!flush_output(out)) {
    print_error("unable to write %s\n", named ? s.out : "standard output");
    status = status_failed;
  }
  if (clamped > 0)
    print_error("%llu delays clamped to 0..1999 ms\n", (unsigned long long)clamped);
  if (named) status = finish_output(fd, s.out, status);
  return check_stdout(status);
}
