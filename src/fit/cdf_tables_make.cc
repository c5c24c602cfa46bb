#include <math.h>

#include "channel/channel_models.h"
#include "fit/cdf_tables.h"

std::vector<double> make_normal_cdf_values() {
  std::vector<double> table(kNormalCdfValues);
  const double lo = kNormalCdfLo, step = kNormalCdfStep;
  double sum = 0;
  table[0] = 0;
  for (size_t i = 1; i < table.size(); ++i) {
    double a = lo + double(i - 1) * step;
    sum += step / 6 * (normal_density(a) + 4 * normal_density(a + step / 2) +
                       normal_density(a + step));
    table[i] = sum;
  }
  return table;
}

std::vector<double> make_paretonormal_cdf_values(const cdf_table& normal) {
  // P((N + 3 P) / 4 < t) = the mean over the Pareto part of Phi(4 t - 3 P),
  // over u = F_P(P), and u = 1 - (1 - v)^3, so that the far tail of P,
  // where the mean changes fast in u, is spread over v:
  // P = (1 / (1 - v) - 1.5) / sqrt(3/4), du = 3 (1 - v)^2 dv.  Midpoints
  // in v.
  constexpr int kParts = 256;
  double part[kParts], weight[kParts];
  for (int j = 0; j < kParts; ++j) {
    double v = (j + 0.5) / kParts;
    part[j] = 3 * (1 / (1 - v) - 1.5) / sqrt(0.75);
    weight[j] = 3 * (1 - v) * (1 - v) / kParts;
  }
  std::vector<double> table(kParetonormalCdfValues);
  auto phi = [&](double z) { return cdf_of_table(normal, z, [](double) { return 1.0; }); };
  for (size_t i = 0; i < table.size(); ++i) {
    double t4 = 4 * (kParetonormalCdfLo + double(i) * kParetonormalCdfStep), sum = 0;
    for (int j = 0; j < kParts; ++j) sum += weight[j] * phi(t4 - part[j]);
    table[i] = sum;
  }
  return table;
}
