// The report's lines, byte for byte.

#include "jbmpattern/report.h"

#include <gtest/gtest.h>

#include <string>

#include "base/output.h"

namespace {

// The flush must come before the capture ends, or text still held in the output buffer would be
// missing from the returned string.
std::string report(uint32_t processed, uint32_t network, uint32_t late, uint32_t frames) {
  testing::internal::CaptureStdout();
  print_loss_report(processed, network, late, frames);
  flush_output(standard_output());
  return testing::internal::GetCapturedStdout();
}

TEST(PrintLossReport, FourLines) {
  EXPECT_EQ(report(100, 0, 2, 1),
            "#processed delay and error values: 100\n"
            "network loss rate:   0.000%\n"
            "late loss rate:      2.000%\n"
            "distorted frames:    2\n");
  // Both kinds of loss count as distorted, once per frame: (1 + 1) * 2 = 4.
  EXPECT_EQ(report(3, 1, 1, 2),
            "#processed delay and error values: 3\n"
            "network loss rate:   33.333%\n"
            "late loss rate:      33.333%\n"
            "distorted frames:    4\n");
}

// 0 / 0 can give a NaN with its sign bit set, which printf may show as "-nan"; the report must
// not.
TEST(PrintLossReport, NoValuesGiveUnsignedNan) {
  EXPECT_EQ(report(0, 0, 0, 2),
            "#processed delay and error values: 0\n"
            "network loss rate:   nan%\n"
            "late loss rate:      nan%\n"
            "distorted frames:    0\n");
}

// 1200000000 * 2 = 2400000000 is above 2147483647, so a signed 32-bit count would turn negative.
TEST(PrintLossReport, DistortedFramesPastTwoToThe31) {
  EXPECT_EQ(report(2147483647, 0, 1200000000, 2),
            "#processed delay and error values: 2147483647\n"
            "network loss rate:   0.000%\n"
            "late loss rate:      55.879%\n"
            "distorted frames:    2400000000\n");
}


}  // namespace
