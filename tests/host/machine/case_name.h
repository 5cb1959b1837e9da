// case_name.h: the test name of a row of a table of cases: its `what`, in words joined by '_', and its index.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace talvorn::sim {

template <class Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    std::string name;
    for (const char* p = info.param.what; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name + "_" + std::to_string(info.index);
}

}  // namespace talvorn::sim
