#include "synth/synth_run.h"

#include <ctype.h>
#include <errno.h>
#include <getopt.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/exit_status.h"
#include "base/files.h"
#include "base/options.h"
#include "base/output.h"
#include "channel/channel_models.h"
#include "profile/number.h"
#include "profile/profile_writer.h"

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
  /// Its values: an inverse distribution function, scaled by 8192.
  std::vector<int32_t> table_values;
  double spike_rate = 0, spike_ms = 0, spike_decay = 0;
  bool fifo = false;
};

// A distribution table holds at most this many values.
constexpr size_t kTableValues = 16384;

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
        "  -h, --help                   print this text (-? too)\n"
        "  -V, --version                print the version\n");
}

// Comma-separated percents, from `least` to `most` of them, each 0 to 100,
// as fractions.
bool percents(const char* text, double* values, int least, int most, int& given) {
  if (!decimal_list(text, values, least, most, given)) return false;
  for (int i = 0; i < given; ++i) {
    if (values[i] < 0 || values[i] > 100) return false;
    values[i] /= 100;
  }
  return true;
}

enum : int {
  kSeed = 256, kLoss, kGilbert, kMarkov, kBurst, kBase, kJitter, kDistribution, kFifo,
  kTable, kCorrelation, kSpikes
};

// -n, --seed, -o, -t: how many packets, from which seed, where, how often.
parsed parse_run_option(int c, const char* arg, synth_settings& s) {
  double v;
  switch (c) {
    case 'n':
      if (!whole_number(arg, 1000000000000u, s.count))
        return refuse("bad -n: give a whole number of packets: ", arg);
      break;
    case kSeed:
      if (!whole_number(arg, UINT64_MAX, s.seed))
        return refuse("bad --seed: give a whole number: ", arg);
      break;
    case 'o': s.out = arg; break;
    case 't':
      if (!decimal_number(arg, v) || v <= 0 || v > 100000)
        return refuse("bad -t: give the packet interval in ms, above 0: ", arg);
      s.interval_ms = v;
      break;
  }
  return parsed::run;
}

// --loss, --gilbert, --markov, --burst: the loss model.
parsed parse_loss_option(int c, const char* arg, loss_settings& loss) {
  double values[5];
  int given;
  switch (c) {
    case kLoss:
      if (!percents(arg, values, 1, 1, given))
        return refuse("bad --loss: give a percent, 0 to 100: ", arg);
      loss.model = loss_model::independent;
      loss.loss = values[0];
      break;
    case kGilbert:
      if (!percents(arg, values, 2, 4, given))
        return refuse("bad --gilbert: give P,R[,1-H[,1-K]] in percent, 0 to 100: ", arg);
      loss.model = loss_model::gilbert;
      loss.p = values[0];
      loss.r = values[1];
      loss.loss_bad = given > 2 ? values[2] : 1;
      loss.loss_good = given > 3 ? values[3] : 0;
      break;
    case kMarkov:
      if (!percents(arg, values, 2, 5, given))
        return refuse("bad --markov: give P13,P31[,P32,P23,P14] in percent, 0 to 100: ", arg);
      loss.model = loss_model::four_state;
      loss.p13 = values[0];
      loss.p31 = values[1];
      loss.p32 = given > 2 ? values[2] : 0;
      loss.p23 = given > 3 ? values[3] : 1;
      loss.p14 = given > 4 ? values[4] : 0;
      if (loss.p13 + loss.p14 > 1 || loss.p31 + loss.p32 > 1)
        return refuse("bad --markov: P13 + P14 and P31 + P32 must not pass 100: ", arg);
      break;
    case kBurst: {
      if (!decimal_list(arg, values, 2, 2, given) || values[0] < 0 || values[0] >= 100 ||
          values[1] < 1)
        return refuse("bad --burst: give a loss below 100 % and a mean burst of 1 or more: ",
                      arg);
      // The simple Gilbert model: all lost in the bad state, none in the
      // good; bursts last 1 / R, and P / (P + R) of the packets are lost.
      double share = values[0] / 100;
      loss.model = loss_model::gilbert;
      loss.r = 1 / values[1];
      loss.p = share * loss.r / (1 - share);
      loss.loss_bad = 1;
      loss.loss_good = 0;
      if (loss.p > 1) return refuse("bad --burst: that loss needs longer bursts: ", arg);
      print_error("--burst %s is --gilbert %.6g,%.6g\n", arg, 100 * loss.p, 100 * loss.r);
      break;
    }
  }
  return parsed::run;
}

// --base, --jitter, --distribution, --table, --correlation, --spikes,
// --fifo: the delays.
parsed parse_delay_option(int c, const char* arg, synth_settings& s) {
  double v;
  double parts[3];
  int given;
  switch (c) {
    case kBase:
      if (!decimal_number(arg, v) || v < kLowestBaseMs || v > kHighestBaseMs)
        return refuse("bad --base: give the delay in ms, -1999 to 1999: ", arg);
      s.base_ms = v;
      break;
    case kJitter:
      if (!decimal_number(arg, v) || v < 0 || v > kLargestJitterMs)
        return refuse("bad --jitter: give the jitter in ms, 0 to 100000: ", arg);
      s.jitter_ms = v;
      break;
    case kDistribution: {
      static const char* const kNames[] = {"uniform", "normal", "pareto", "paretonormal"};
      int found = -1;
      for (int i = 0; i < 4; ++i)
        if (strcmp(arg, kNames[i]) == 0) found = i;
      if (found < 0)
        return refuse("bad --distribution: give uniform, normal, pareto or paretonormal: ", arg);
      s.distribution = delay_distribution(found);
      break;
    }
    case kTable: s.table = arg; break;
    case kCorrelation:
      if (!decimal_number(arg, v) || v <= -100 || v >= 100)
        return refuse("bad --correlation: give a percent above -100 and below 100: ", arg);
      s.correlation = v / 100;
      break;
    case kSpikes:
      if (!decimal_list(arg, parts, 3, 3, given) || parts[0] < 0 || parts[0] > 1 ||
          parts[1] < 0 || parts[1] > 1999 || parts[2] < 0 || parts[2] >= 1)
        return refuse("bad --spikes: give RATE,HEIGHT,DECAY: a chance 0 to 1 a packet, ms up to "
                      "1999, a factor 0 to below 1: ", arg);
      s.spike_rate = parts[0];
      s.spike_ms = parts[1];
      s.spike_decay = parts[2];
      break;
    case kFifo: s.fifo = true; break;
  }
  return parsed::run;
}

parsed parse(int argc, char** argv, synth_settings& s) {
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
  for (int c; (c = next_sibling_option(argc, argv, "n:o:t:h?V", kOptions)) != -1;) {
    parsed p;
    switch (c) {
      case 'n': case kSeed: case 'o': case 't': p = parse_run_option(c, optarg, s); break;
      case kLoss: case kGilbert: case kMarkov: case kBurst:
        p = parse_loss_option(c, optarg, s.loss);
        ++loss_options;
        break;
      case kBase: case kJitter: case kDistribution: case kTable: case kCorrelation:
      case kSpikes: case kFifo:
        p = parse_delay_option(c, optarg, s);
        break;
      case 'h': print_synth_usage(standard_output()); return parsed::done;
      case 'V': return print_version("jbmpattern-synth");
      default: return parsed::refused;  // getopt has said why
    }
    if (p != parsed::run) return p;
  }
  if (loss_options > 1)
    return refuse("give one loss model: --loss, --gilbert, --markov or --burst");
  if (optind < argc) return refuse("unexpected operand: ", argv[optind]);
  return parsed::run;
}

// One line of a table: its integers, after which a '#' starts a comment;
// false after the message of what is wrong with it.
bool read_table_line(const char* p, const char* end, size_t line, const char* path,
                     std::vector<int32_t>& values) {
  for (;;) {
    while (p < end && is_number_space(static_cast<unsigned char>(*p))) ++p;
    if (p == end || *p == '#') return true;
    const char* word = p;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    int64_t v = 0;
    const char* digits = p;
    while (p < end && *p >= '0' && *p <= '9' && v <= INT32_MAX) v = v * 10 + (*p++ - '0');
    if (p == digits || v > INT32_MAX ||
        (p < end && *p != '#' && !is_number_space(static_cast<unsigned char>(*p)))) {
      while (p < end && *p != '#' && !is_number_space(static_cast<unsigned char>(*p))) ++p;
      print_error("bad --table: not a whole number in line %zu of %s: %.*s\n", line, path,
                  int(p - word > 40 ? 40 : p - word), word);
      return false;
    }
    if (values.size() == kTableValues) {
      print_error("bad --table: more than %zu values in %s (line %zu)\n", kTableValues, path,
                  line);
      return false;
    }
    values.push_back(int32_t(negative ? -v : v));
  }
}

// Reads the table of --table, all of it, a line at a time; false after
// its message.
bool read_table(int fd, const char* path, std::vector<int32_t>& values) {
  static char block[64 * 1024];
  std::string partial;  // a line that runs past the block
  size_t line = 1;
  values.clear();
  for (;;) {
    ssize_t got = read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      print_error("unable to read %s\n", path);
      return false;
    }
    if (got == 0) break;
    const char* p = block;
    const char* end = block + got;
    for (const char* nl; (nl = static_cast<const char*>(memchr(p, '\n', size_t(end - p))));) {
      const char* from = p;
      const char* to = nl;
      if (!partial.empty()) {
        partial.append(p, nl);
        from = partial.data();
        to = from + partial.size();
      }
      if (!read_table_line(from, to, line, path, values)) return false;
      partial.clear();
      ++line;
      p = nl + 1;
    }
    partial.append(p, end);
  }
  if (!read_table_line(partial.data(), partial.data() + partial.size(), line, path, values))
    return false;
  if (values.empty()) {
    print_error("bad --table: no values in %s\n", path);
    return false;
  }
  return true;
}

// The jitter's draw for one packet: from the table or the distribution,
// independent or through the correlated process.
// The draw a delay is made from; `normal()` gives the correlated
// processes their standard normal draws.
template <class Normal>
double delay_draw(const synth_settings& s, gaussian_process& g, random_source& r,
                  Normal&& normal) {
  bool correlated = s.correlation != 0;
  if (s.table) {
    double u = correlated ? normal_cdf(step_gaussian(g, 0, normal())) : uniform01(r);
    size_t size = s.table_values.size();
    size_t i = size_t(u * double(size));
    return double(s.table_values[i < size ? i : size - 1]) / 8192;
  }
  if (!correlated) return draw(r, s.distribution);
  double z = step_gaussian(g, 0, normal());
  switch (s.distribution) {
    case delay_distribution::uniform: return 2 * normal_cdf(z) - 1;
    case delay_distribution::normal: return z;
    case delay_distribution::pareto: return pareto_at(normal_cdf(z));
    case delay_distribution::paretonormal:
      return (z + 3 * pareto_at(normal_cdf(step_gaussian(g, 1, normal())))) / 4;
  }
  return 0;
}

// floor(x + 0.5), the delay rounded to whole ms, without the library's
// call where the value fits an integer (every delay a profile can hold);
// floor is exact, so this is the same number.
inline double rounded_ms(double x) {
  double y = x + 0.5;
  if (y > -4e15 && y < 4e15) {
    double t = double(int64_t(y));
    return t > y ? t - 1 : t;
  }
  return floor(y);
}

int synthesize(int argc, char** argv) {
  synth_settings s;
  parsed p = parse(argc, argv, s);
  if (p != parsed::run) return parse_end_status(p, print_synth_usage);
  struct stat table_st;
  if (s.table) {
    int table = open_profile(s.table, table_st);
    if (table < 0) {
      print_text_error(print_synth_usage);
      return status_invalid;
    }
    now_busy_with("read", s.table);
    bool read = read_table(table, s.table, s.table_values);
    close(table);
    if (!read) {
      print_text_error(print_synth_usage);
      return status_invalid;
    }
  }

  int fd = 1;
  bool named = s.out && strcmp(s.out, "-") != 0;
  size_t inputs = s.table ? 1 : 0;
  if (named && (fd = open_output(s.out, &table_st, inputs)) < 0) return status_failed;
  if (!named && !standard_output_is_no_input(&table_st, inputs)) return status_failed;
  now_busy_with("write", named ? s.out : "standard output");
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
  const bool losses = s.loss.model != loss_model::none;
  // Without jitter a draw changes no delay, and without spikes nothing
  // else draws from the delays' stream, so no draw is needed.
  const bool draws = s.jitter_ms != 0 || s.spike_rate > 0;
  // Where the draws are the only ones from their stream (no spikes), they
  // are made a block at a time, the same values: the distribution's, or
  // the standard normal draws the correlated processes step with.
  const bool correlated = s.correlation != 0;
  const bool blocks = draws && s.spike_rate <= 0 && (correlated || !s.table);
  static draw_block drawn;
  drawn.distribution = correlated ? delay_distribution::normal : s.distribution;
  auto one_normal = [&] { return standard_normal(delay_random); };
  auto block_normal = [&] { return next_draw(drawn, delay_random); };
  for (uint64_t i = 0; i < s.count && !out.failed; ++i) {
    if (losses && next_lost(channel, loss_random)) {
      put_profile_value(out, -1);
      continue;
    }
    double delay = s.base_ms;
    if (blocks && !correlated)
      delay += s.jitter_ms * next_draw(drawn, delay_random);
    else if (blocks)
      delay += s.jitter_ms * delay_draw(s, process, delay_random, block_normal);
    else if (draws)
      delay += s.jitter_ms * delay_draw(s, process, delay_random, one_normal);
    if (s.spike_rate > 0 && uniform01(delay_random) < s.spike_rate) spike = s.spike_ms;
    delay += spike;
    spike *= s.spike_decay;
    double sent = double(i) * s.interval_ms;
    if (s.fifo && sent + delay < last_arrival) delay = last_arrival - sent;
    double ms = rounded_ms(delay);
    if (ms < 0 || ms > 1999) {
      ++clamped;
      ms = ms < 0 ? 0 : 1999;
    }
    last_arrival = sent + ms;
    put_profile_value(out, int32_t(ms));
  }
  int status = status_ok;
  if (!flush_output(out)) {
    print_error("unable to write %s\n", named ? s.out : "standard output");
    status = status_failed;
  }
  if (clamped > 0)
    print_error("%llu delays clamped to 0..1999 ms\n", (unsigned long long)clamped);
  if (named) status = finish_output(fd, s.out, status);
  return status;
}

}  // namespace

int run_jbmpattern_synth(int argc, char** argv) {
  return guarded_run([&] { return synthesize(argc, argv); });
}
