// device_list_test.cpp: the cleared list, the append rules and the port question.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "records/description.h"
#include "records/device_list.h"
#include "interface/library_state.h"
#include "support/detection.h"

namespace talvorn::testing {
namespace {

using records::AddDevice;
using records::ClearDeviceRecord;
using records::DescribedAs;
using records::Description;
using records::DescriptionFormatIsKnown;
using records::FormatDescriptionText;
using records::FormatText;
using records::IsPortFree;
using records::StartDeviceList;

bool SameBytes(const DeviceRecord& a, const DeviceRecord& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A list as TALVORN_FindDevices sets it up, with one record beyond the
// caller's sixteen that nothing may touch.
struct ListFixture : ::testing::Test {
    DeviceRecord devices[MAX_DEVICES + 1];
    void SetUp() override {
        ResetLibraryState();
        std::memset(devices, 0x5A, sizeof devices);
        StartDeviceList(devices);
    }
};

TEST(DeviceList, RunThatFindsNothingLeavesSixteenClearedRecords) {
    Detection d = Detect(IsaMachine());
    ASSERT_EQ(d.result, 0);
    const DeviceRecord cleared = ClearedRecord();
    for (const DeviceRecord& r : d.records) EXPECT_TRUE(SameBytes(r, cleared));
    EXPECT_EQ(d.Count(), 0);
}

TEST(DeviceList, ClearedRecordHasZeroTypeReservedAndDescriptionAndMinusOneIntegers) {
    DeviceRecord r;
    std::memset(&r, 0x77, sizeof r);
    ClearDeviceRecord(&r);
    EXPECT_TRUE(SameBytes(r, ClearedRecord()));
    EXPECT_EQ(r.reserved[0] | r.reserved[1] | r.reserved[2], 0);
}

TEST_F(ListFixture, SecondAppendFromOneWorkingRecordCarriesZeroNotMinusOne) {
    DeviceRecord work;
    ClearDeviceRecord(&work);
    work.type = DT_KTRX;
    AddDevice(&work);
    work.type = DT_KTRX;  // filled again without a clear, as a search does
    work.port = -1;
    AddDevice(&work);

    ASSERT_EQ(records::ProcessState.device_count, 2);
    EXPECT_EQ(devices[0].IOBase, -1);
    EXPECT_EQ(devices[0].DMA16, -1);
    EXPECT_EQ(devices[1].port, -1);
    for (int32_t v : {devices[1].IOBase, devices[1].MPUBase, devices[1].IRQ, devices[1].MPUIRQ, devices[1].DMA8,
                      devices[1].DMA16})
        EXPECT_EQ(v, 0);
    EXPECT_EQ(devices[2].type, DT_EMPTY);
}

TEST_F(ListFixture, SeventeenthRecordIsDroppedAndTheWorkingRecordStillZeroed) {
    const DeviceRecord guard = devices[MAX_DEVICES];
    DeviceRecord work;
    for (int i = 0; i < MAX_DEVICES; ++i) {
        ClearDeviceRecord(&work);
        work.type = DT_SB16;
        work.port = 0x100 + i;
        AddDevice(&work);
    }
    ASSERT_EQ(records::ProcessState.device_count, MAX_DEVICES);
    EXPECT_EQ(records::ProcessState.list_cursor, devices + MAX_DEVICES);

    DeviceRecord before[MAX_DEVICES];
    std::memcpy(before, devices, sizeof before);
    ClearDeviceRecord(&work);
    work.type = DT_PAS;
    work.port = 0x999;
    AddDevice(&work);

    EXPECT_EQ(records::ProcessState.device_count, MAX_DEVICES);
    EXPECT_EQ(std::memcmp(before, devices, sizeof before), 0);
    EXPECT_TRUE(SameBytes(devices[MAX_DEVICES], guard)) << "nothing is written behind the caller's array";
    DeviceRecord zero;
    std::memset(&zero, 0, sizeof zero);
    EXPECT_TRUE(SameBytes(work, zero));
    // A full list has no terminating record: the caller reads all sixteen.
    for (int i = 0; i < MAX_DEVICES; ++i) EXPECT_EQ(devices[i].port, 0x100 + i);
}

TEST_F(ListFixture, IsPortFreeAsksOnlyAppendedRecords) {
    EXPECT_EQ(IsPortFree(0x220), 1);
    EXPECT_EQ(IsPortFree(-1), 1) << "no appended record: every port is free, -1 included";

    DeviceRecord work;
    ClearDeviceRecord(&work);
    work.type = DT_KTRX;  // a record without a port
    AddDevice(&work);
    EXPECT_EQ(IsPortFree(-1), 0);
    EXPECT_EQ(IsPortFree(0x220), 1);

    ClearDeviceRecord(&work);
    work.type = DT_SB16;
    work.port = 0x220;
    EXPECT_EQ(IsPortFree(0x220), 1) << "a working record being filled does not count";
    AddDevice(&work);
    EXPECT_EQ(IsPortFree(0x220), 0);
    EXPECT_EQ(IsPortFree(0x240), 1);
    EXPECT_EQ(IsPortFree(0x10220), 1) << "ports compare as whole 32-bit values";
}

// Descriptions: what a format's own writer (DescribedAs) writes is byte for
// byte what snprintf writes with the same arguments, cut where snprintf
// cuts, with the bytes behind the NUL untouched; so is what
// FormatDescriptionText writes, which the writers fall back on for a cut
// text and which is the only way for a format no writer can be made for.
struct DescriptionCase {
    const char* what;
    Description description;  // no writer: FormatDescriptionText alone
    std::string text;
    int values[6];
    size_t size;
};

// A run of RUN characters, then a %d.
template <size_t RUN>
constexpr FormatText<RUN + 3> RunThenNumber() {
    char text[RUN + 3] = {};
    for (size_t i = 0; i < RUN; ++i) text[i] = 'f';
    text[RUN] = '%';
    text[RUN + 1] = 'd';
    return FormatText<RUN + 3>(text);
}
// The longest format a plan points into (its last piece begins at 255),
// and one longer.
constexpr auto LONGEST_PLANNED_FORMAT = RunThenNumber<253>();
constexpr auto LONG_FORMAT_TEXT = RunThenNumber<256>();

const std::string LONG_ID(100, 'L');

// A format for FormatDescriptionText alone.
Description Unplanned(const char* format) { return {format, nullptr}; }

const DescriptionCase DESCRIPTION_CASES[] = {
    {"a Sound Blaster", DescribedAs<"PnPID=%s, IOBase=0x%x, MPUBase=0x%x, IRQ=%d, DMA8=%d, DMA16=%d\n">(), "CTL0031",
     {0x220, 0x330, 5, 1, 5, 0}, 80},
    {"fields at -1", DescribedAs<"IOBase=0x%x, IRQ=%d">(), "", {-1, -1}, 80},
    {"the ends of int", DescribedAs<"%d %d %x %x">(), "", {INT_MIN, INT_MAX, INT_MIN, INT_MAX}, 80},
    {"zero", DescribedAs<"%d 0x%x">(), "", {0, 0}, 80},
    {"no conversion", DescribedAs<"No settable resources\n">(), "PNPB007", {}, 80},
    {"a percent sign", DescribedAs<"100%% %s">(), "ESS1881", {}, 80},
    {"cut after 79 characters", DescribedAs<"PnPID=%s, IOBase=0x%x">(), LONG_ID, {0x220}, 80},
    {"cut inside a number", DescribedAs<"%s%d">(), std::string(77, 'x'), {12345}, 80},
    {"exactly 79 characters", DescribedAs<"%s">(), std::string(79, 'y'), {}, 80},
    {"a small field", DescribedAs<"T-Sonus/KTRX, IRQ:%d">(), "", {10}, 5},
    {"room for the NUL only", DescribedAs<"%d">(), "", {7}, 1},
    {"no room at all", DescribedAs<"%d">(), "", {7}, 0},
    // Formats of more pieces than a plan holds, or longer than it can point
    // into: no writer can be made for them (DescribedAs does not compile).
    {"more pieces than a plan holds", Unplanned("%%%%%%%%%%%%%%%%%% IRQ=%d"), "", {9}, 80},
    {"a run longer than a plan points into", Unplanned(LONG_FORMAT_TEXT.text), "", {12}, 80},
    {"a text longer than the whole is written with", DescribedAs<"PnPID=%s, IRQ=%d">(), std::string(300, 't'), {5}, 80},
    {"as many pieces as a plan holds", DescribedAs<"%s %%%%%%%% IRQ=%d, DMA=%d">(), "CTL0031", {5, 1}, 80},
    {"the longest format a plan points into", DescribedAs<LONGEST_PLANNED_FORMAT>(), "", {12}, 80},
    {"full at the end of a run", DescribedAs<"0123456789%d">(), "", {7}, 11},
    {"full inside a text", DescribedAs<"PnPID=%s, IRQ=%d">(), LONG_ID, {5}, 40},
    {"no text for a %s", DescribedAs<"PnPID=%s, IRQ=%d">(), "", {5}, 80},
};

// What snprintf writes of a case's format (which names the text first when
// it names it at all), and what the two ways write; each into 96 bytes of
// 0x5A (by_writer stays so for a format no writer is made for).
struct Written {
    char expected[96], by_writer[96], by_text[96];
};

Written WriteAllWays(const Description& d, const char* text, const int* v, int count, size_t size) {
    Written w;
    std::memset(&w, 0x5A, sizeof w);
    if (std::strstr(d.format, "%s"))
        std::snprintf(w.expected, size, d.format, text, v[0], v[1], v[2], v[3], v[4], v[5]);
    else
        std::snprintf(w.expected, size, d.format, v[0], v[1], v[2], v[3], v[4], v[5]);
    if (d.write) d.write(w.by_writer, size, text, v, count);
    FormatDescriptionText(w.by_text, size, d.format, text, v, count);
    return w;
}

class DescriptionTest : public ::testing::TestWithParam<DescriptionCase> {};

TEST_P(DescriptionTest, IsWhatSnprintfWrites) {
    const DescriptionCase& c = GetParam();
    Written w = WriteAllWays(c.description, c.text.c_str(), c.values, 6, c.size);
    if (c.description.write) {
        EXPECT_EQ(std::memcmp(w.expected, w.by_writer, sizeof w.expected), 0)
            << "snprintf: " << w.expected << "\nwriter:   " << w.by_writer;
    }
    EXPECT_EQ(std::memcmp(w.expected, w.by_text, sizeof w.expected), 0)
        << "snprintf: " << w.expected << "\ntext:     " << w.by_text;
}

INSTANTIATE_TEST_SUITE_P(DeviceList, DescriptionTest, ::testing::ValuesIn(DESCRIPTION_CASES),
                         [](const auto& info) {
                             std::string name = info.param.what;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

// The same over many values and every cut: the ends of int, every number of
// up to three digits, the numbers around each change of width in both
// bases, and a spread of others.
TEST(DeviceList, DescriptionsOfManyValuesAndEveryCutAreWhatSnprintfWrites) {
    std::vector<int> values = {INT_MIN, INT_MIN + 1, INT_MAX - 1, INT_MAX};
    for (int v = -300; v <= 300; ++v) values.push_back(v);  // every short number, which are written from tables
    for (int64_t p = 1; p <= INT_MAX; p *= 10) values.insert(values.end(), {int(p - 1), int(p), int(-p), int(1 - p)});
    for (int64_t p = 1; p <= INT_MAX; p *= 16) values.insert(values.end(), {int(p - 1), int(p), int(-p), int(1 - p)});
    uint32_t seed = 12345;
    for (int i = 0; i < 200; ++i) {
        seed = seed * 1103515245u + 12345u;
        values.push_back(static_cast<int>(seed));
    }
    // Literal runs of every length: none, 1, 2 to 3, 4 to 7, 8 to 16 and more.
    const Description formats[] = {
        DescribedAs<"%d">(),
        DescribedAs<"%x">(),
        DescribedAs<"IRQ=%d, DMA=%d">(),
        DescribedAs<"PnPID=%s, IOBase=0x%x, IRQ=%d\n">(),
        DescribedAs<"%s%d%%%x">(),
        DescribedAs<"a run of more than sixteen characters %d, then %x at the end">(),
        DescribedAs<"ab%dabc%x12345678">(),
        DescribedAs<"1234567890123456%d12345678901234567%x">(),
    };
    const std::string text = "CTL0031";
    for (const Description& format : formats) {
        for (size_t i = 0; i < values.size(); ++i) {
            const int v[6] = {values[i], values[(i * 7 + 3) % values.size()]};
            for (size_t size = 0; size <= 80; ++size) {
                Written w = WriteAllWays(format, text.c_str(), v, 2, size);
                ASSERT_EQ(std::memcmp(w.expected, w.by_writer, sizeof w.expected), 0)
                    << format.format << " with " << v[0] << ", " << v[1] << " in " << size << " bytes, by its writer";
                ASSERT_EQ(std::memcmp(w.expected, w.by_text, sizeof w.expected), 0)
                    << format.format << " with " << v[0] << ", " << v[1] << " in " << size << " bytes, as text";
            }
        }
    }
}

// Texts of every length up to past the room, at every cut.
TEST(DeviceList, DescriptionsOfEveryTextLengthAreWhatSnprintfWrites) {
    const int v[6] = {5};
    for (size_t length = 0; length <= 90; ++length) {
        const std::string text(length, 'T');
        for (size_t size = 0; size <= 80; ++size) {
            Written w = WriteAllWays(DescribedAs<"PnPID=%s, IRQ=%d">(), text.c_str(), v, 1, size);
            ASSERT_EQ(std::memcmp(w.expected, w.by_writer, sizeof w.expected), 0) << length << " in " << size;
            ASSERT_EQ(std::memcmp(w.expected, w.by_text, sizeof w.expected), 0) << length << " in " << size;
        }
    }
}

// A value the caller does not pass reads as 0, and no value past count is
// read (the KTRX descriptions pass their one value alone).
TEST(DeviceList, ADescriptionReadsNoValuePastItsCount) {
    const int one[1] = {9};
    char out[80];
    DescribedAs<"IRQ=%d, DMA=%d">().write(out, sizeof out, nullptr, one, 1);
    EXPECT_STREQ(out, "IRQ=9, DMA=0");
    FormatDescriptionText(out, sizeof out, "IRQ=%d, DMA=%d", nullptr, one, 1);
    EXPECT_STREQ(out, "IRQ=9, DMA=0");
}

static_assert(DescriptionFormatIsKnown("PnPID=%s, IOBase=0x%x, IRQ=%d%%", 2));
static_assert(records::PlanDescription("PnPID=%s, IOBase=0x%x, IRQ=%d%%").planned);
static_assert(!records::PlanDescription("%%%%%%%%%%%%%%%%%% IRQ=%d").planned);
static_assert(!records::PlanDescription(LONG_FORMAT_TEXT.text).planned, "a piece past what a plan points into");
static_assert(records::PlanDescription("%s %%%%%%%% IRQ=%d, DMA=%d").planned, "eight pieces");
static_assert(!records::PlanDescription("%s %%%%%%%%%% IRQ=%d, DMA=%d").planned, "nine pieces");
static_assert(!DescriptionFormatIsKnown("IRQ=%d, DMA=%d", 1), "more values than fields");
static_assert(!DescriptionFormatIsKnown("IOBase=%04X", 6), "a conversion it does not write");
static_assert(!DescriptionFormatIsKnown("ends in %", 6), "a lone percent sign at the end");

}  // namespace
}  // namespace talvorn::testing
