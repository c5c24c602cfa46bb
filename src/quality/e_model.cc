/*
 * Turns a delay, a loss percentage and a burst ratio into the rating R and its MOS. The terms that
 * depend on none of these are worked out once and shared; e_model() takes them from terms() and
 * subtracts the delay and loss impairments. parse_codec() supplies the codec figures that callers
 * pass in.
 */
#include "quality/e_model.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "base/options.h"

const named_codec kCodecs[] = {{"g711", 0, 4.3, 20},
                               {"g711plc", 0, 25.1, 23.75},
                               {"g729a", 11, 19.0, 25},
                               {"g7231", 15, 16.1, 37.5}};
// The header declares the array without its size, so code elsewhere needs this count to loop over
// it.
const size_t kCodecCount = sizeof kCodecs / sizeof kCodecs[0];

bool parse_codec(const char* text, codec& c) {
  for (const named_codec& n : kCodecs) {
    if (strcmp(text, n.name) != 0) continue;
    c.ie = n.ie;
    c.bpl = n.bpl;
    c.ms = n.ms;
    snprintf(c.name, sizeof c.name, "%s", n.name);
    return true;
  }
  double v[3];
  int given;
  // The length check keeps the copy into c.name whole. `c` is written only after every check, so a
  // refused text leaves it as it was.
  if (strlen(text) >= sizeof c.name || !decimal_list(text, v, 2, 3, given)) return false;
  // Bpl above 0 keeps the divisor in effective_equipment_impairment() above 0 when there is no
  // loss.
  if (v[0] < 0 || v[0] > 95 || !(v[1] > 0) || v[1] > 1000) return false;
  double ms = given == 3 ? v[2] : 20;
  if (ms < 0 || ms > 1000) return false;
  c.ie = v[0];
  c.bpl = v[1];
  c.ms = ms;
  snprintf(c.name, sizeof c.name, "%s", text);
  return true;
}

namespace {

// The recommendation's defaults.
constexpr double kSlr = 8, kRlr = 2, kStmr = 15, kLstr = 18, kDs = 3, kTelr = 65, kWepl = 110;
constexpr double kQdu = 1, kNc = -70, kNfor = -64, kPs = 35, kPr = 35, kA = 0;

double power10(double x) { return pow(10, x); }

// What does not depend on the delay or the loss.
struct fixed_terms {
  double no, ro, iolr, iq;
};

fixed_terms fixed() {
  fixed_terms f;
  double olr = kSlr + kRlr;
  double nfo = kNfor + kRlr;
  double pre = kPr + 10 * log10(1 + power10((10 - kLstr) / 10));
  double nor = kRlr - 121 + pre + 0.008 * (pre - 35) * (pre - 35);
  double nos = kPs - kSlr - kDs - 100 + 0.004 * (kPs - olr - kDs - 14) * (kPs - olr - kDs - 14);
  // Levels in dB add as powers: each is made linear, summed and turned back. The sum is about
  // -61.2, which makes `ro` about 94.8.
  f.no = 10 * log10(power10(kNc / 10) + power10(nos / 10) + power10(nor / 10) +
                    power10(nfo / 10));
  f.ro = 15 - 1.5 * (kSlr + f.no);
  double xolr = olr + 0.2 * (64 + f.no - kRlr);
  f.iolr = 20 * (pow(1 + pow(xolr / 8, 8), 1.0 / 8) - xolr / 8);
  double q = 37 - 15 * log10(kQdu);
  double g = 1.07 + 0.258 * q + 0.0602 * q * q;
  double y = (f.ro - 100) / 15 + 46 / 8.4 - g / 9;
  double z = 46.0 / 30 - g / 40;
  f.iq = 15 * log10(1 + power10(y) + power10(z));
  return f;
}

const fixed_terms& terms() {
  // Computed on the first call; the language makes this initialisation happen once even with
  // several threads.
  static const fixed_terms f = fixed();
  return f;
}

// The sidetone impairment: the sidetone masking rating with the talker's
// echo of a path of T ms in it.
double sidetone_impairment(double t) {
  double stmro = -10 * log10(power10(-kStmr / 10) + exp(-t / 4) * power10(-kTelr / 10));
  return 12 * pow(1 + pow((stmro - 13) / 6, 8), 1.0 / 8) -
         28 * pow(1 + pow((stmro + 1) / 19.4, 35), 1.0 / 35) -
         13 * pow(1 + pow((stmro - 3) / 33, 13), 1.0 / 13) + 29;
}

}  // namespace

double delay_impairment(double ta_ms) {
  const fixed_terms& f = terms();
  double t = ta_ms, tr = 2 * ta_ms;
  // Talker echo.
  double roe = -1.5 * (f.no - kRlr);
  double terv = kTelr - 40 * log10((1 + t / 10) / (1 + t / 150)) + 6 * exp(-0.3 * t * t);
  double re = 80 + 2.5 * (terv - 14);
  // The last factor brings talker echo to 0 at no delay.
  double idte = ((roe - re) / 2 + sqrt((roe - re) * (roe - re) / 4 + 100) - 1) * (1 - exp(-t));
  // Listener echo.
  double rle = 10.5 * (kWepl + 7) * pow(tr + 1, -0.25);
  // The root is larger than the size of the first half, so `idle` stays above 0: with no delay
  // `rle` is 1228.5 and `idle` about 0.15.
  double idle = (f.ro - rle) / 2 + sqrt((f.ro - rle) * (f.ro - rle) / 4 + 169);
  // The delay itself, from 100 ms on.
  double idd = 0;
  if (ta_ms > 100) {
    // `x` counts doublings of 100 ms. At 100 ms the bracket would be 1 - 3 + 2 = 0, so there is no
    // jump; at 200 ms `x` is 1 and `idd` about 3.
    double x = log10(ta_ms / 100) / log10(2);
    idd = 25 * (pow(1 + pow(x, 6), 1.0 / 6) - 3 * pow(1 + pow(x / 3, 6), 1.0 / 6) + 2);
  }
  return idte + idle + idd;
}

double burst_ratio(uint64_t from_good, uint64_t good_to_bad, uint64_t from_bad,
                   uint64_t bad_to_good) {
  double p = from_good ? double(good_to_bad) / double(from_good) : 0;
  double q = from_bad ? double(bad_to_good) / double(from_bad) : 0;
  return p + q > 0 ? 1 / (p + q) : 1;
}

double effective_equipment_impairment(double ie, double bpl, double ppl_percent,
                                      double burst_r) {
  // A higher burst ratio shrinks the divisor: with Ie 0, Bpl 4.3 and 5 percent loss, a ratio of 1
  // gives about 51 and a ratio of 2 about 70.
  return ie + (95 - ie) * ppl_percent / (ppl_percent / burst_r + bpl);
}

double mos_of(double r) {
  if (r < 0) return 1;
  if (r > 100) return 4.5;
  // Meets both limits without a step: 1 at R 0 and 4.5 at R 100.
  return 1 + 0.035 * r + r * (r - 60) * (100 - r) * 7e-6;
}

rating e_model(double ta_ms, double ppl_percent, double burst_r, double ie, double bpl) {
  const fixed_terms& f = terms();
  rating r;
  r.ro = f.ro;
  r.is = f.iolr + sidetone_impairment(ta_ms) + f.iq;
  r.id = delay_impairment(ta_ms);
  r.ie_eff = effective_equipment_impairment(ie, bpl, ppl_percent, burst_r);
  r.r = r.ro - r.is - r.id - r.ie_eff + kA;
  r.mos = mos_of(r.r);
  return r;
}
