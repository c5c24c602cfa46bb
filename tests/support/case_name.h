/// The name a case of a table gives its test, for the tables that
/// INSTANTIATE_TEST_SUITE_P runs: the case's own `name`.
#ifndef JBMPATTERN_TESTS_SUPPORT_CASE_NAME_H_
#define JBMPATTERN_TESTS_SUPPORT_CASE_NAME_H_

#include <gtest/gtest.h>

#include <string>

struct case_name {
  template <class Case>
  std::string operator()(const testing::TestParamInfo<Case>& info) const {
    return info.param.name;
  }
};

#endif  // JBMPATTERN_TESTS_SUPPORT_CASE_NAME_H_
