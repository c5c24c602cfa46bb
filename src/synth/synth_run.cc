#include "synth/synth_run.h"

#include <ctype.h>
#include <errno.h>
#include <getopt.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <new>
#include <string>
#include <vector>

#include "base/exit_status.h"
#include "base/files.h"
#include "base/options.h"
#include "base/output.h"
#include "base/tasks.h"
#include "channel/channel_models.h"
#include "profile/number.h"
#include "profile/profile_writer.h"
#include "quality/e_model.h"
#include "synth/exact_loss.h"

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
  /// --burst as given, turned into --gilbert once the options are read
  /// (or kept for --exact).
  bool burst = false;
  double burst_share = 0, burst_mean = 1;
  /// --loss's or --burst's argument as written.
  const char* loss_text = nullptr;
  bool exact = false;               ///< --exact
  uint64_t guard_head = 0, guard_tail = 0;  ///< --guard
  bool guarded = false;
  uint64_t items = 0;               ///< --items K: K files from -o's pattern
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
        "EXACT CONDITIONS:\n"
        "      --exact                  with --loss or --burst: exactly that share lost,\n"
        "                               in exactly round(lost / MEAN) bursts\n"
        "      --guard HEAD[,TAIL]      no loss in the first HEAD and last TAIL packets\n"
        "      --items K                K items, -o naming each with one %%d (1 to K), and\n"
        "                               a manifest of them on standard output\n"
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
  kTable, kCorrelation, kSpikes, kExact, kGuard, kItems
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
parsed parse_loss_option(int c, const char* arg, synth_settings& s) {
  loss_settings& loss = s.loss;
  double values[5];
  int given;
  switch (c) {
    case kLoss:
      if (!percents(arg, values, 1, 1, given))
        return refuse("bad --loss: give a percent, 0 to 100: ", arg);
      loss.model = loss_model::independent;
      loss.loss = values[0];
      s.loss_text = arg;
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
    case kBurst:
      // 100 % is for --exact alone, which is known at the end.
      if (!decimal_list(arg, values, 2, 2, given) || values[0] < 0 || values[0] > 100 ||
          values[1] < 1)
        return refuse("bad --burst: give a loss below 100 % and a mean burst of 1 or more: ",
                      arg);
      loss.model = loss_model::gilbert;
      s.burst = true;
      s.burst_share = values[0] / 100;
      s.burst_mean = values[1];
      s.loss_text = arg;
      break;
  }
  return parsed::run;
}

// --burst as the simple Gilbert model: all lost in the bad state, none in
// the good; bursts last 1 / R, and P / (P + R) of the packets are lost.
parsed burst_as_gilbert(synth_settings& s) {
  loss_settings& loss = s.loss;
  if (s.burst_share >= 1)
    return refuse("bad --burst: give a loss below 100 % and a mean burst of 1 or more: ",
                  s.loss_text);
  loss.r = 1 / s.burst_mean;
  loss.p = s.burst_share * loss.r / (1 - s.burst_share);
  loss.loss_bad = 1;
  loss.loss_good = 0;
  if (loss.p > 1) return refuse("bad --burst: that loss needs longer bursts: ", s.loss_text);
  print_error("--burst %s is --gilbert %.6g,%.6g\n", s.loss_text, 100 * loss.p, 100 * loss.r);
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

// The condition --exact names, of the options as given.
exact_condition exact_of(const synth_settings& s) {
  exact_condition c;
  c.packets = s.count;
  c.head = s.guard_head;
  c.tail = s.guard_tail;
  c.in_bursts = s.burst;
  std::string text = s.loss_text;
  size_t comma = text.find(',');
  decimal_value_of(text.substr(0, comma).c_str(), c.percent);
  if (s.burst) decimal_value_of(text.substr(comma + 1).c_str(), c.mean);
  return c;
}

// Whether `pattern` holds one %d (and no other conversion), the item's
// number.
bool one_item_number(const char* pattern) {
  if (!pattern) return false;
  int numbers = 0;
  for (const char* p = pattern; *p; ++p) {
    if (*p != '%') continue;
    if (p[1] == '%') {
      ++p;
    } else if (p[1] == 'd') {
      ++numbers;
      ++p;
    } else {
      return false;
    }
  }
  return numbers == 1;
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
      {"fifo", no_argument, nullptr, kFifo},        {"exact", no_argument, nullptr, kExact},
      {"guard", required_argument, nullptr, kGuard}, {"items", required_argument, nullptr, kItems},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},       {nullptr, 0, nullptr, 0}};
  start_options();
  int loss_options = 0;
  for (int c; (c = next_sibling_option(argc, argv, "n:o:t:h?V", kOptions)) != -1;) {
    parsed p;
    switch (c) {
      case 'n': case kSeed: case 'o': case 't': p = parse_run_option(c, optarg, s); break;
      case kLoss: case kGilbert: case kMarkov: case kBurst:
        p = parse_loss_option(c, optarg, s);
        ++loss_options;
        break;
      case kExact: s.exact = true; p = parsed::run; break;
      case kGuard: {
        p = parsed::run;
        std::string text = optarg;
        size_t comma = text.find(',');
        std::string head = text.substr(0, comma);
        std::string tail = comma == std::string::npos ? head : text.substr(comma + 1);
        if (!whole_number(head.c_str(), UINT64_MAX, s.guard_head) ||
            !whole_number(tail.c_str(), UINT64_MAX, s.guard_tail))
          return refuse("bad --guard: give HEAD[,TAIL], whole numbers of packets: ", optarg);
        s.guarded = true;
        break;
      }
      case kItems:
        p = parsed::run;
        if (!whole_number(optarg, 100000000, s.items) || s.items == 0)
          return refuse("bad --items: give how many items, from 1: ", optarg);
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
  if (s.exact && s.loss.model == loss_model::none)
    return refuse("--exact names a loss: give --loss or --burst with it");
  if (s.exact && s.loss_text == nullptr)
    return refuse("--exact goes with --loss or --burst: --gilbert and --markov draw their "
                  "losses, they name no count");
  if (s.guarded && !s.exact) return refuse("--guard goes with --exact");
  if (s.items && !one_item_number(s.out))
    return refuse("--items writes a file an item: give -o a name with one %d, for 1 to K");
  if (s.burst && !s.exact) return burst_as_gilbert(s);
  if (s.exact) {
    exact_counts k = count_exact(exact_of(s));
    if (!k.guards_fit) {
      std::string why = "bad --guard: " + std::to_string(s.guard_head) + " and " +
                        std::to_string(s.guard_tail) + " packets guarded pass the run's ";
      return refuse(why.c_str(), std::to_string(s.count).c_str());
    }
    if (!k.fits()) {
      std::string why = "--exact: " + std::to_string(k.lost) + " lost in " +
                        std::to_string(k.bursts) + " bursts need " + std::to_string(k.needed) +
                        " packets, a received one between two bursts; the room is ";
      return refuse(why.c_str(), std::to_string(k.room).c_str());
    }
  }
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

// The delays of a run, one a packet in order, as without a loss model:
// base plus jitter times a draw, spikes, --fifo, rounded and clamped.
struct delay_source {
  const synth_settings* s = nullptr;
  random_source random = {};
  gaussian_process process;
  double spike = 0;
  double last_arrival = -1e300;  // of the last packet that arrived, in ms
  uint64_t clamped = 0;
  bool draws = false, correlated = false, blocks = false;
  draw_block* drawn = nullptr;

  void start(const synth_settings& settings, uint64_t seed, draw_block& block) {
    s = &settings;
    random = seeded(seed ^ 0x6a09e667f3bcc909u);
    process = gaussian_process();
    process.rho = settings.correlation;
    spike = 0;
    last_arrival = -1e300;
    clamped = 0;
    // Without jitter a draw changes no delay, and without spikes nothing
    // else draws from the delays' stream, so no draw is needed.
    draws = settings.jitter_ms != 0 || settings.spike_rate > 0;
    // Where the draws are the only ones from their stream (no spikes),
    // they are made a block at a time, the same values: the
    // distribution's, or the standard normal draws the correlated
    // processes step with.
    correlated = settings.correlation != 0;
    blocks = draws && settings.spike_rate <= 0 && (correlated || !settings.table);
    block = draw_block();
    block.distribution = correlated ? delay_distribution::normal : settings.distribution;
    drawn = &block;
  }

  // The delay of packet `i`, sent at i times the interval.
  int32_t delay_of(uint64_t i) {
    double delay = s->base_ms;
    auto one_normal = [&] { return standard_normal(random); };
    auto block_normal = [&] { return next_draw(*drawn, random); };
    if (blocks && !correlated)
      delay += s->jitter_ms * next_draw(*drawn, random);
    else if (blocks)
      delay += s->jitter_ms * delay_draw(*s, process, random, block_normal);
    else if (draws)
      delay += s->jitter_ms * delay_draw(*s, process, random, one_normal);
    if (s->spike_rate > 0 && uniform01(random) < s->spike_rate) spike = s->spike_ms;
    delay += spike;
    spike *= s->spike_decay;
    double sent = double(i) * s->interval_ms;
    if (s->fifo && sent + delay < last_arrival) delay = last_arrival - sent;
    double ms = rounded_ms(delay);
    if (ms < 0 || ms > 1999) {
      ++clamped;
      ms = ms < 0 ? 0 : 1999;
    }
    last_arrival = sent + ms;
    return int32_t(ms);
  }
};

// What a manifest says of an item's losses, counted as they are written.
struct loss_tally {
  uint64_t lost = 0, bursts = 0, longest = 0, run = 0;
  uint64_t first = 0, last = 0;  ///< packets from 1; 0: none lost
  uint64_t from_good = 0, good_to_bad = 0, from_bad = 0, bad_to_good = 0;
  uint64_t packets = 0;
  bool previous_lost = false;

  void add(bool now_lost) {
    if (packets > 0) {
      if (previous_lost) {
        ++from_bad;
        bad_to_good += !now_lost;
      } else {
        ++from_good;
        good_to_bad += now_lost;
      }
    }
    ++packets;
    if (now_lost) {
      ++lost;
      if (!previous_lost) ++bursts, run = 0;
      if (++run > longest) longest = run;
      if (first == 0) first = packets;
      last = packets;
    }
    previous_lost = now_lost;
  }
};

// What making a profile draws with: one a thread.
struct profile_maker {
  draw_block drawn;
  delay_source delays;
};

// Writes one profile (of the run, or of one item) from `seed` to `out`,
// counting its losses; the delays' clamps are added to `clamped`.
void write_profile_of(output& out, const synth_settings& s, uint64_t seed, loss_tally& tally,
                      uint64_t& clamped, profile_maker& maker) {
  delay_source& delays = maker.delays;
  delays.start(s, seed, maker.drawn);
  // Loss and delay draw from streams of their own, so that the losses of
  // a seed stay the same whatever the delays are, and the other way round.
  random_source loss_random = seeded(seed);
  if (s.exact) {
    // Every packet's delay is drawn, the lost ones' too, so that the kept
    // ones have the delays of the run without a loss model.
    exact_condition c = exact_of(s);
    exact_losses losses(c, count_exact(c), loss_random);
    for (uint64_t i = 0; i < s.count && !out.failed; ++i) {
      bool lost = losses.next();
      int32_t delay = delays.delay_of(i);
      tally.add(lost);
      put_profile_value(out, lost ? -1 : delay);
    }
  } else {
    loss_channel channel{s.loss, 1};
    const bool losses = s.loss.model != loss_model::none;
    for (uint64_t i = 0; i < s.count && !out.failed; ++i) {
      bool lost = losses && next_lost(channel, loss_random);
      tally.add(lost);
      put_profile_value(out, lost ? -1 : delays.delay_of(i));
    }
  }
  clamped += delays.clamped;
}

// Item k's seed: from the run's and k alone, so that an item is the same
// however many are made.
uint64_t item_seed(uint64_t seed, uint64_t k) { return seed + k * 0x9e3779b97f4a7c15u; }

// The manifest's row of an item.
void print_manifest_row(output& out, const char* file, uint64_t seed, const loss_tally& t) {
  put_csv_field(out, file);
  print(out, ",%llu,%llu,%llu,%llu,%.3f,%llu,%.3f,", (unsigned long long)seed,
        (unsigned long long)t.packets, (unsigned long long)t.lost, (unsigned long long)t.bursts,
        t.bursts ? double(t.lost) / double(t.bursts) : 0.0, (unsigned long long)t.longest,
        burst_ratio(t.from_good, t.good_to_bad, t.from_bad, t.bad_to_good));
  if (t.lost) print(out, "%llu,%llu", (unsigned long long)t.first, (unsigned long long)t.last);
  else put(out, ",");
  put(out, '\n');
}

// Items small enough are made a batch at a time on the cores, into memory,
// while this thread alone opens, writes and ends their files in order, as
// it does a large item's, which it makes and writes itself.
constexpr uint64_t kItemBatchBytes = 2 << 20;
constexpr uint64_t kLargestBatchedItem = 64 << 10;
constexpr uint32_t kMostItemThreads = 32;

// The most bytes an item's profile takes: a line of at most "1999\n" a
// packet, and room for the last line's eight-byte store.
uint64_t item_bytes(const synth_settings& s) { return 5 * s.count + 8; }

// An item made apart from its file.
struct made_item {
  std::string text;
  loss_tally tally;
  uint64_t clamped = 0;
};

// Items `first`.. of a batch, taken by whichever thread is free.
struct item_batch {
  const synth_settings* s = nullptr;
  uint64_t first = 0;
  uint32_t count = 0;
  made_item* made = nullptr;
  std::atomic<uint32_t> next{0};
  std::atomic<bool> out_of_memory{false};
};

struct item_worker {
  item_batch* batch = nullptr;
  profile_maker maker;
  char storage[16 * 1024];
};

void* make_items(void* context) {
  item_worker& w = *static_cast<item_worker*>(context);
  item_batch& b = *w.batch;
  try {
    for (uint32_t i; (i = b.next.fetch_add(1)) < b.count;) {
      made_item& item = b.made[i];
      item.text.clear();
      item.tally = loss_tally();
      item.clamped = 0;
      output out;
      init_text_output(out, item.text, w.storage, sizeof w.storage);
      write_profile_of(out, *b.s, item_seed(b.s->seed, b.first + i), item.tally, item.clamped,
                       w.maker);
      flush_output(out);
    }
  } catch (const std::bad_alloc&) {
    b.out_of_memory = true;
    b.next = b.count;
  }
  return nullptr;
}

// The threads making a batch, while this thread writes the one before;
// joined at the latest when it goes out of scope, whatever ends the run.
struct batch_makers {
  pthread_t ids[kMostItemThreads];
  bool started[kMostItemThreads] = {};
  uint32_t threads = 0;
  item_worker* workers = nullptr;
  item_batch* batch = nullptr;

  void start(item_batch& b, item_worker* w, uint32_t thread_count) {
    b.next = 0;
    batch = &b;
    workers = w;
    threads = thread_count;
    for (uint32_t t = 0; t < threads; ++t) w[t].batch = &b;
    sigset_t mask = block_run_signals();
    for (uint32_t t = 0; t < threads; ++t)
      started[t] = pthread_create(&ids[t], nullptr, make_items, &w[t]) == 0;
    restore_signals(mask);
  }
  void join() {
    for (uint32_t t = 0; t < threads; ++t)
      if (started[t]) pthread_join(ids[t], nullptr), started[t] = false;
    threads = 0;
  }
  // The batch made: what no thread took is made here.
  void end() {
    join();
    make_items(&workers[0]);
    if (batch->out_of_memory) throw std::bad_alloc();
  }
  ~batch_makers() { join(); }
};

// --items: K files, item k of `pattern` with k, and the manifest on
// standard output.  A run that fails empties the items it has written.
int write_items(const synth_settings& s, const struct stat* inputs, size_t input_count,
                uint64_t& clamped) {
  static char storage[64 * 1024];
  output& manifest = standard_output();
  if (!standard_output_is_no_input(inputs, input_count)) return status_failed;
  put(manifest, "file,seed,packets,lost,bursts,mean_burst,longest_burst,burst_r,first_lost,"
                "last_lost\n");
  const bool batched = item_bytes(s) <= kLargestBatchedItem;
  uint32_t per_batch = batched ? uint32_t(kItemBatchBytes / item_bytes(s)) : 1;
  if (per_batch > s.items) per_batch = uint32_t(s.items);
  uint32_t threads = batched ? cores_of_this_process() : 1;
  if (threads > kMostItemThreads) threads = kMostItemThreads;
  std::vector<made_item> made(batched ? 2 * size_t(per_batch) : 0);
  for (made_item& item : made) item.text.reserve(item_bytes(s));
  std::vector<item_worker> workers(threads);
  item_batch batches[2];
  item_batch *now = &batches[0], *coming = &batches[1];
  for (int i = 0; i < 2; ++i) {
    batches[i].s = &s;
    batches[i].made = made.data() + i * size_t(per_batch);
  }
  now->first = 1;
  batch_makers makers;
  // The batch from item `first`, started on the threads.
  auto start_batch = [&](item_batch& b, uint64_t first) {
    b.first = first;
    b.count = uint32_t(s.items - first + 1 < per_batch ? s.items - first + 1 : per_batch);
    makers.start(b, workers.data(), threads > b.count ? b.count : threads);
  };

  std::vector<std::string> names(s.items);
  for (uint64_t k = 1; k <= s.items; ++k) {
    if (batched && k == now->first + now->count) {
      if (k == 1) start_batch(*now, 1);
      else std::swap(now, coming);
      makers.end();
      if (k + now->count <= s.items) start_batch(*coming, k + now->count);
    }
    std::string& name = names[k - 1];
    int length = snprintf(nullptr, 0, s.out, int(k));
    name.resize(size_t(length) + 1);
    snprintf(&name[0], name.size(), s.out, int(k));
    name.resize(size_t(length));
    now_busy_with("write", name.c_str());
    uint64_t seed = item_seed(s.seed, k);
    loss_tally tally;
    int status = status_ok;
    int fd;
    if (batched) {
      const made_item& item = now->made[size_t(k - now->first)];
      fd = write_output_whole(name.c_str(), inputs, input_count, item.text.data(),
                              item.text.size(), &status);
      tally = item.tally;
      if (fd >= 0) clamped += item.clamped;
    } else if ((fd = open_output(name.c_str(), inputs, input_count)) >= 0) {
      output out;
      init_output(out, fd, storage, sizeof storage);
      write_profile_of(out, s, seed, tally, clamped, workers[0].maker);
      if (!flush_output(out)) {
        print_error("unable to write %s\n", name.c_str());
        status = status_failed;
      }
    }
    if (fd < 0) {
      empty_finished_outputs();
      return status_failed;
    }
    if ((status = finish_one_of_many(fd, name.c_str(), status)) != status_ok) {
      empty_finished_outputs();
      return status;
    }
    print_manifest_row(manifest, name.c_str(), seed, tally);
  }
  return status_ok;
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
  size_t inputs = s.table ? 1 : 0;
  uint64_t clamped = 0;
  int status = status_ok;
  if (s.items) {
    status = write_items(s, &table_st, inputs, clamped);
  } else {
    int fd = 1;
    bool named = s.out && strcmp(s.out, "-") != 0;
    if (named && (fd = open_output(s.out, &table_st, inputs)) < 0) return status_failed;
    if (!named && !standard_output_is_no_input(&table_st, inputs)) return status_failed;
    now_busy_with("write", named ? s.out : "standard output");
    static char storage[256 * 1024];
    output out;
    init_output(out, fd, storage, sizeof storage);
    loss_tally tally;
    static profile_maker maker;
    write_profile_of(out, s, s.seed, tally, clamped, maker);
    if (!flush_output(out)) {
      print_error("unable to write %s\n", named ? s.out : "standard output");
      status = status_failed;
    }
    if (named) status = finish_output(fd, s.out, status);
  }
  if (clamped > 0)
    print_error("%llu delays clamped to 0..1999 ms\n", (unsigned long long)clamped);
  return status;
}

}  // namespace

int run_jbmpattern_synth(int argc, char** argv) {
  return guarded_run([&] { return synthesize(argc, argv); });
}
