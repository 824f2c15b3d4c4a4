// Parameterised test cases named and printed after their own `name` field.
#pragma once

#include <gtest/gtest.h>

#include <concepts>
#include <ostream>
#include <string>

namespace kelvor::testdata {

template <class Case>
std::string CaseName(const testing::TestParamInfo<Case>& param) {
  return param.param.name;
}

// A failing case prints as its name, not as raw bytes. GoogleTest finds a PrintTo through
// the case's own namespace, so a test file brings this one in with
// `using testdata::PrintTo;` where its cases are declared; being constrained, it is
// preferred to GoogleTest's own catch-all template.
template <class Case>
requires requires(const Case& c) {
  { c.name } -> std::convertible_to<std::string>;
}
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

}  // namespace kelvor::testdata
