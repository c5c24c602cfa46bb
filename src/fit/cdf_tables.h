/// The distribution functions of jbmpattern-synth's normal and
/// paretonormal draws, as the delay fit asks them thousands of times: fine
/// tables whose straight lines follow them (the normal's within 1e-6 of
/// Phi, paretonormal's within about 2e-5), made when the suite is built
/// (make_cdf_tables writes them as exact hexadecimal numbers), so that a
/// run does not spend its first milliseconds making them again.
///
/// What a caller may rely on: the built tables are, bit for bit, what
/// make_normal_cdf_values() and make_paretonormal_cdf_values() give (the
/// tests check it), and cdf_of_table() reads them as the fit did when it
/// made them itself.
#ifndef JBMPATTERN_FIT_CDF_TABLES_H_
#define JBMPATTERN_FIT_CDF_TABLES_H_

#include <stddef.h>

#include <vector>

struct cdf_table {
  const double* values = nullptr;
  size_t size = 0;
  double lo = 0, step = 1;  ///< values[i] is the function at lo + i step
};

/// Phi from -9 to 9; 1 beyond.
constexpr size_t kNormalCdfValues = 8192;
constexpr double kNormalCdfLo = -9, kNormalCdfStep = 18.0 / 8191;
/// P((N + 3 P) / 4 < t) from -3.5 to 20, N standard normal and P the
/// standardized Pareto of shape 3; beyond, the Pareto part's tail.
constexpr size_t kParetonormalCdfValues = 2048;
constexpr double kParetonormalCdfLo = -3.5, kParetonormalCdfStep = 23.5 / 2047;

/// The tables built with the suite.
const cdf_table& normal_cdf_table();
const cdf_table& paretonormal_cdf_table();

/// The table's straight line at `x`: 0 before its start; past its end,
/// `past` (the caller's tail, given x).
template <class Past>
double cdf_of_table(const cdf_table& t, double x, Past past) {
  double at = (x - t.lo) / t.step;
  if (at <= 0) return 0;
  if (at >= double(t.size - 1)) return past(x);
  size_t i = size_t(at);
  return t.values[i] + (t.values[i + 1] - t.values[i]) * (at - double(i));
}

/// How the tables are made: Phi by Simpson's rule over the density, a
/// step at a time from -9, where it is 1e-19; paretonormal as the mean of
/// Phi(4 t - 3 P) over the Pareto part, read from `normal` (the normal
/// table, as built or as made).
std::vector<double> make_normal_cdf_values();
std::vector<double> make_paretonormal_cdf_values(const cdf_table& normal);

#endif  // JBMPATTERN_FIT_CDF_TABLES_H_
