// header_helpers_test.cpp: talvorn.h's version macros and its two helpers, used from C++.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "c/header_helper_cases.h"
#include "talvorn.h"

namespace {

TEST(Header, VersionMacrosAreTheBuildsVersion) {
    EXPECT_EQ(std::string(TALVORN_VERSION_STRING), std::to_string(TALVORN_VERSION_MAJOR) + "." +
                                                       std::to_string(TALVORN_VERSION_MINOR) + "." +
                                                       std::to_string(TALVORN_VERSION_PATCH));
    EXPECT_STREQ(TALVORN_VERSION_STRING, TALVORN_VERSION);
}

TEST(Header, DeviceTypeNameNamesEveryCodeAndNoOther) {
    for (const TypeNameCase& c : TYPE_NAME_CASES) {
        const char* name = TALVORN_DeviceTypeName(c.type);
        if (c.name)
            EXPECT_STREQ(name, c.name) << "type " << c.type;
        else
            EXPECT_EQ(name, nullptr) << "type " << c.type;
    }
    // The header's list and the table above have the same codes.
    int listed = 0;
#define COUNT_CODE(name, value) ++listed;
    TALVORN_DEVICE_TYPES(COUNT_CODE)
#undef COUNT_CODE
    int named = 0;
    for (const TypeNameCase& c : TYPE_NAME_CASES) named += c.name != nullptr;
    EXPECT_EQ(listed, named);
}

TEST(Header, ResultTextSaysWhatEachResultMeans) {
    std::set<std::string> texts;
    for (const ResultTextCase& c : RESULT_TEXT_CASES) {
        const char* text = TALVORN_ResultText(c.result);
        ASSERT_NE(text, nullptr) << "result " << c.result;
        EXPECT_NE(std::strstr(text, c.contains), nullptr) << "result " << c.result << ": " << text;
        texts.insert(text);
    }
    // 0, 1, 5, 110, -1 and the host's other codes: six texts, none the same.
    EXPECT_EQ(texts.size(), 6u);
}

}  // namespace
