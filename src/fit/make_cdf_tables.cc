// Writes the delay fit's distribution tables (fit/cdf_tables.h) as C++,
// every value as an exact hexadecimal number: run when the suite is built.

#include <stdio.h>

#include <vector>

#include "fit/cdf_tables.h"

namespace {

void write_values(const char* name, const std::vector<double>& values) {
  printf("const double %s[%zu] = {\n", name, values.size());
  // Four values go on a line and the last one always ends its line: with 6 values, breaks follow
  // indexes 3 and 5.
  for (size_t i = 0; i < values.size(); ++i)
    printf("%a,%s", values[i], i % 4 == 3 || i + 1 == values.size() ? "\n" : " ");
  printf("};\n\n");
}

}  // namespace

int main() {
  std::vector<double> normal = make_normal_cdf_values();
  // The paretonormal values are computed from the normal table, so that one has to be made first.
  cdf_table made{normal.data(), normal.size(), kNormalCdfLo, kNormalCdfStep};
  std::vector<double> paretonormal = make_paretonormal_cdf_values(made);
  printf("// Made by make_cdf_tables when the suite was built; not to be edited.\n\n");
  printf("#include \"fit/cdf_tables.h\"\n\nnamespace {\n\n");
  write_values("kNormal", normal);
  write_values("kParetonormal", paretonormal);
  printf("}  // namespace\n\n");
  // The printed text names kNormal and takes its length from kNormalCdfValues, so both must match
  // the array written above.
  printf("const cdf_table& normal_cdf_table() {\n"
         "  static const cdf_table t{kNormal, kNormalCdfValues, kNormalCdfLo, kNormalCdfStep};\n"
         "  return t;\n}\n\n");
  printf("const cdf_table& paretonormal_cdf_table() {\n"
         "  static const cdf_table t{kParetonormal, kParetonormalCdfValues, kParetonormalCdfLo,\n"
         "                           kParetonormalCdfStep};\n  return t;\n}\n");
  // Output is buffered, so a failed write may show only at the flush; either error gives exit
  // status 1.
  return ferror(stdout) || fflush(stdout) != 0 ? 1 : 0;
}
