/// What the program says of a window's result, for the tests of the passes.
#ifndef JBMPATTERN_TESTS_SUPPORT_WINDOW_MESSAGES_H_
#define JBMPATTERN_TESTS_SUPPORT_WINDOW_MESSAGES_H_

#include <gtest/gtest.h>

#include <string>

#include "profile/window_report.h"

// What report_window_result() prints for `r`, naming "the profile" and
// "the pattern".
inline std::string message_of(const window_result& r) {
  testing::internal::CaptureStderr();
  report_window_result(r, "the profile", "the pattern");
  return testing::internal::GetCapturedStderr();
}

inline int status_of(const window_result& r) {
  testing::internal::CaptureStderr();
  int status = report_window_result(r, "the profile", "the pattern");
  testing::internal::GetCapturedStderr();
  return status;
}

#endif  // JBMPATTERN_TESTS_SUPPORT_WINDOW_MESSAGES_H_
