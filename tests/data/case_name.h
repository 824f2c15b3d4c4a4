// Names parameterised test cases after their own `name` field.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace kelvor::testdata {

template <class Case>
std::string CaseName(const testing::TestParamInfo<Case>& param) {
  return param.param.name;
}

}  // namespace kelvor::testdata
