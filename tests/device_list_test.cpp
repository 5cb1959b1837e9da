// device_list_test.cpp: the cleared list, the append rules and the port question.
#include <gtest/gtest.h>

#include <cstring>

#include "interface/device_list.h"
#include "interface/library_state.h"
#include "support/detection.h"

namespace talvorn::testing {
namespace {

// Tests the list both through a whole detection on a simulated machine and by calling
// InitDeviceList, ClearDeviceRecord, AddDevice and IsPortFree directly. The direct tests fill a
// working record, hand it to AddDevice and then look at the array and at the library's globals,
// which ListFixture points at its own array before each test. Whole records are compared byte for
// byte, so padding and unused fields count too.
bool SameBytes(const DeviceRecord& a, const DeviceRecord& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A list as TALVORN_FindDevices sets it up, with one record beyond the
// caller's sixteen that nothing may touch.
struct ListFixture : ::testing::Test {
    DeviceRecord devices[MAX_DEVICES + 1];
    void SetUp() override {
        ResetLibraryState();
        // The pattern is neither 0 nor -1, so a byte that the clearing missed stays visible.
        std::memset(devices, 0x5A, sizeof devices);
        InitDeviceList(devices);
        ListBase = ListCursor = devices;
        DeviceCount = 0;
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

// AddDevice zeroes the working record after storing it. Fields not filled again therefore arrive
// as 0 the second time, while the first record still has the -1 of the clear; port is -1 in both
// only because the test sets it again.
TEST_F(ListFixture, SecondAppendFromOneWorkingRecordCarriesZeroNotMinusOne) {
    DeviceRecord work;
    ClearDeviceRecord(&work);
    work.type = DT_KTRX;
    AddDevice(&work);
    work.type = DT_KTRX;  // filled again without a clear, as a search does
    work.port = -1;
    AddDevice(&work);

    ASSERT_EQ(DeviceCount, 2);
    EXPECT_EQ(devices[0].IOBase, -1);
    EXPECT_EQ(devices[0].DMA16, -1);
    EXPECT_EQ(devices[1].port, -1);
    for (int32_t v : {devices[1].IOBase, devices[1].MPUBase, devices[1].IRQ, devices[1].MPUIRQ, devices[1].DMA8,
                      devices[1].DMA16})
        EXPECT_EQ(v, 0);
    EXPECT_EQ(devices[2].type, DT_EMPTY);
}

TEST_F(ListFixture, SeventeenthRecordIsDroppedAndTheWorkingRecordStillZeroed) {
    // Copied before the first append, so that a write past the sixteenth record shows as a
    // difference.
    const DeviceRecord guard = devices[MAX_DEVICES];
    DeviceRecord work;
    for (int i = 0; i < MAX_DEVICES; ++i) {
        ClearDeviceRecord(&work);
        work.type = DT_SB16;
        // Ports 0x100 to 0x10F differ per record, so the last loop notices a lost, repeated or
        // reordered one.
        work.port = 0x100 + i;
        AddDevice(&work);
    }
    ASSERT_EQ(DeviceCount, MAX_DEVICES);
    // The cursor now points at the extra record, where an append without a bound check would
    // write.
    EXPECT_EQ(ListCursor, devices + MAX_DEVICES);

    DeviceRecord before[MAX_DEVICES];
    std::memcpy(before, devices, sizeof before);
    ClearDeviceRecord(&work);
    work.type = DT_PAS;
    work.port = 0x999;
    AddDevice(&work);

    EXPECT_EQ(DeviceCount, MAX_DEVICES);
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
    // -1 is compared like any other port: the record just appended holds it, so it now counts as
    // taken.
    EXPECT_EQ(IsPortFree(-1), 0);
    EXPECT_EQ(IsPortFree(0x220), 1);

    ClearDeviceRecord(&work);
    work.type = DT_SB16;
    work.port = 0x220;
    EXPECT_EQ(IsPortFree(0x220), 1) << "a working record being filled does not count";
    AddDevice(&work);
    EXPECT_EQ(IsPortFree(0x220), 0);
    EXPECT_EQ(IsPortFree(0x240), 1);
    // The low 16 bits of 0x10220 are 0x220, so a comparison cut to 16 bits would call it taken.
    EXPECT_EQ(IsPortFree(0x10220), 1) << "ports compare as whole 32-bit values";
}

}  // namespace
}  // namespace talvorn::testing
