/*
 * Builds at compile time the text of each line, stored at value + 1.
 */
#include "profile/profile_writer.h"

namespace {

constexpr profile_lines make_profile_lines() {
  profile_lines t = {};
  t.text[0][0] = '-';
  t.text[0][1] = '1';
  t.text[0][2] = '\n';
  t.size[0] = 3;
  for (int v = 0; v < kDelayBins; ++v) {
    char digits[4] = {};
    int k = 0;
    // Testing k == 0 gives 0 its digit; 120 yields 0, 2, 1, reversed below.
    for (int x = v; k == 0 || x > 0; x /= 10) digits[k++] = char('0' + x % 10);
    int n = 0;
    while (k > 0) t.text[v + 1][n++] = digits[--k];
    t.text[v + 1][n++] = '\n';
    t.size[v + 1] = uint8_t(n);
  }
  return t;
}

}  // namespace

constinit const profile_lines kProfileLines = make_profile_lines();
