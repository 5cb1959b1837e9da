// resmgr_sim_test.cpp: the simulated resource manager's answers, through the host seam.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "host/core/host.h"
#include "host/hostapi.h"
#include "host/setup/install.h"
#include "support/adapters.h"
#include "support/detection.h"

namespace talvorn::testing {
namespace {

// Checks the simulated resource manager by calling the RM functions against machines assembled
// from adapter and resource settings. A test installs its machine before the first call, since
// that machine decides the answers. The normal path turns an id text into a number, the number
// into adapter handles, an adapter handle into resource handles, and a resource handle into a
// record with its node type. Small helpers wrap these steps, and lists filled with a pattern
// beforehand show which slots a call really wrote.
constexpr ULONG DEVICE_ID_TEXT = 2;

// A handle list of a given capacity with a guard word behind it, to see what
// the resource manager writes and what it leaves alone.
template <int N>
struct HandleList {
    // The count starts at 0, so a later check for 0 also holds when a failing call never touched
    // the head.
    RMHandleListHead head{N, 0};
    RMHANDLE handles[N];
    // Has the slots' type and so follows the last one directly: with N = 2, a stray write to a
    // third slot would change this word.
    RMHANDLE guard = 0xDEADBEEF;
    HandleList() {
        // The pattern tells a slot nobody wrote from one that was set to 0.
        for (RMHANDLE& h : handles) h = 0xA5A5A5A5;
    }
};

// Chains the two calls from id text to adapter handles and returns the first error. If the
// conversion fails, the second call is not made and the list keeps its old content.
APIRET Lookup(const char* text, RMHandleListHead* list) {
    ULONG id = 0;
    APIRET rc = RMConvertID(&id, text, DEVICE_ID_TEXT);
    if (rc != NO_ERROR) return rc;
    return RMDevIDToHandleList(1, id, 0, 0, 0, 0, 1, 0xFFFF8006, list);
}

// For ids that exactly one adapter of the machine has. The checks are EXPECT because ASSERT cannot
// be used in a function that returns a value; after a failed lookup the caller gets the fill
// pattern as handle.
RMHANDLE AdapterHandle(const char* text) {
    HandleList<1> list;
    EXPECT_EQ(Lookup(text, &list.head), NO_ERROR) << text;
    EXPECT_EQ(list.head.count, 1) << text;
    return list.handles[0];
}

// Holds a copy of the record, not the address from the reply. The copy stays all zero if the query
// fails or gives no record.
struct NodeReply {
    APIRET rc;
    ULONG node_type;
    RMResourceRecord record;
};

NodeReply QueryNode(RMHANDLE handle) {
    unsigned char reply[RM_NODE_INFO_SIZE];
    // With a cleared buffer, a call that fails without writing reads back as node type 0 and a
    // null record address.
    std::memset(reply, 0, sizeof reply);
    NodeReply out{};
    out.rc = RMGetNodeInfo(handle, reply, RM_NODE_INFO_SIZE);
    // The fields are copied out of the byte buffer because it promises no alignment for a direct
    // read through a typed pointer.
    std::memcpy(&out.node_type, reply + RM_NODE_TYPE_OFFSET, 4);
    const RMResourceRecord* record = nullptr;
    std::memcpy(&record, reply + RM_NODE_RESOURCE_OFFSET, sizeof record);
    if (out.rc == NO_ERROR && record) std::memcpy(&out.record, record, sizeof out.record);
    return out;
}

class SimResourceManagerTest : public ::testing::Test {
protected:
    void Use(const sim::Machine& m) { sim::InstallMachine(m); }
};

TEST_F(SimResourceManagerTest, ConvertsSevenCharacterDeviceIdsAndRejectsEveryOtherText) {
    Use(IsaWith({}));
    struct Case {
        const char* text;
        APIRET rc;
    };
    // An accepted text is three capital letters and four hex digits, where "LEGA00e" shows that a
    // small digit letter passes. The rejected ones have a wrong length, small letters, a digit
    // among the letters, or G as a hex digit.
    const Case cases[] = {
        {"PNPB003", NO_ERROR}, {"CTL0031", NO_ERROR}, {"ESS1881", NO_ERROR}, {"LEGA00e", NO_ERROR},
        {"PNPB00", host::RM_ERROR_BAD_ID_TEXT},   {"PNPB0031", host::RM_ERROR_BAD_ID_TEXT},
        {"pnpB003", host::RM_ERROR_BAD_ID_TEXT},  {"PN1B003", host::RM_ERROR_BAD_ID_TEXT},
        {"PNPB00G", host::RM_ERROR_BAD_ID_TEXT},  {"", host::RM_ERROR_BAD_ID_TEXT},
    };
    for (const Case& c : cases) {
        ULONG id = 0x12345678;
        EXPECT_EQ(RMConvertID(&id, c.text, DEVICE_ID_TEXT), c.rc) << c.text;
        // Stays at the start value unless the conversion should succeed, so one comparison covers
        // both outcomes.
        ULONG expected = 0x12345678;
        if (c.rc == NO_ERROR) {
            ASSERT_TRUE(host::ConvertEisaId(c.text, &expected));
        }
        EXPECT_EQ(id, expected) << c.text << ": a failed conversion leaves the result alone";
    }
}

TEST_F(SimResourceManagerTest, ConvertErrorAppliesToItsAdapterIdTextOnly) {
    // The adapter without an error is listed first, so the test would notice a search that stops
    // at the first matching text.
    sim::AdapterConfig bad = Adapter("PNPB003");
    bad.convert_error = 0x21;
    sim::AdapterConfig odd = Adapter("not-an-id");
    odd.convert_error = 0x22;
    Use(IsaWith({Adapter("PNPB003"), bad, odd}));
    ULONG id = 0;
    // Of two adapters with one text, the one with the error decides the conversion.
    EXPECT_EQ(RMConvertID(&id, "PNPB003", DEVICE_ID_TEXT), 0x21u);
    // This text is no valid id, yet the configured 0x22 comes back instead of the code for a bad
    // text.
    EXPECT_EQ(RMConvertID(&id, "not-an-id", DEVICE_ID_TEXT), 0x22u);
    // No adapter here has this id. Conversion looks at the text's form, so it succeeds anyway.
    EXPECT_EQ(RMConvertID(&id, "PNPB002", DEVICE_ID_TEXT), NO_ERROR);
}

TEST_F(SimResourceManagerTest, LookupOfUnknownIdSucceedsWithNoHandle) {
    Use(IsaWith({Adapter("PNPB003", {Io(0x220)})}));
    HandleList<1> list;
    // An absent id is told by the count of 0, not by the return code, so a caller has to look at
    // both.
    EXPECT_EQ(Lookup("PNPB002", &list.head), NO_ERROR);
    EXPECT_EQ(list.head.count, 0);
    EXPECT_EQ(list.handles[0], 0xA5A5A5A5u);
}

TEST_F(SimResourceManagerTest, LookupErrorAndNoHandleOfTheAdapter) {
    sim::AdapterConfig failing = Adapter("PNPB003");
    failing.lookup_error = 0x31;
    sim::AdapterConfig handleless = Adapter("PNPB002");
    handleless.no_handle = true;
    Use(IsaWith({failing, handleless}));

    HandleList<1> list;
    EXPECT_EQ(Lookup("PNPB003", &list.head), 0x31u);
    EXPECT_EQ(list.head.count, 0);
    EXPECT_EQ(list.handles[0], 0xA5A5A5A5u);

    // Reuses the list, which the failed lookup before has left unwritten.
    EXPECT_EQ(Lookup("PNPB002", &list.head), NO_ERROR);
    EXPECT_EQ(list.head.count, 0);
    EXPECT_EQ(list.handles[0], 0xA5A5A5A5u);
}

TEST_F(SimResourceManagerTest, SeveralAdaptersWithOneIdFindTheFirstInFileOrder) {
    // The two adapters with the same id differ in first port (0x220 and 0x260) and in number of
    // resources (2 and 3), which shows whose list is read.
    Use(IsaWith({Adapter("PNPB001", {Io(0x240)}), Adapter("PNPB003", {Io(0x220), Io(0x330)}),
                 Adapter("PNPB003", {Io(0x260), Io(0x300), Irq(5)})}));
    HandleList<1> one;
    // One slot for two matches: the count may exceed the capacity, so it must not be used alone as
    // a loop bound.
    ASSERT_EQ(Lookup("PNPB003", &one.head), NO_ERROR);
    EXPECT_EQ(one.head.count, 2) << "both adapters are counted";

    HandleList<4> resources;
    ASSERT_EQ(RMHandleToResourceHandleList(one.handles[0], &resources.head), NO_ERROR);
    EXPECT_EQ(resources.head.count, 2) << "the first adapter's list";
    EXPECT_EQ(QueryNode(resources.handles[0]).record.value, 0x220);

    HandleList<3> both;
    ASSERT_EQ(Lookup("PNPB003", &both.head), NO_ERROR);
    EXPECT_EQ(both.handles[0], one.handles[0]);
    EXPECT_NE(both.handles[1], one.handles[0]);
    EXPECT_EQ(both.handles[2], 0xA5A5A5A5u);
}

TEST_F(SimResourceManagerTest, EveryAdapterAndResourceHasADistinctNonzeroHandle) {
    // Port 0x220, IRQ 5 and DMA 1 occur in two adapters, so handles derived from the values alone
    // would collide.
    Use(IsaWith({Adapter("PNPB003", {Io(0x220), Io(0x330), Dma(1), Dma(5), Irq(5)}), Adapter("PNPB00F"),
                 Adapter("ESS1881", {Io(0x220), Irq(5), Dma(1)})}));
    std::set<RMHANDLE> seen;
    size_t total = 0;
    for (const char* id : {"PNPB003", "PNPB00F", "ESS1881"}) {
        RMHANDLE adapter = AdapterHandle(id);
        seen.insert(adapter);
        ++total;
        // Eight slots hold the longest list here, five resources, so the loop over the count stays
        // inside the array.
        HandleList<8> list;
        ASSERT_EQ(RMHandleToResourceHandleList(adapter, &list.head), NO_ERROR);
        for (int i = 0; i < list.head.count; ++i, ++total) seen.insert(list.handles[i]);
    }
    // Three adapters plus 5, 0 and 3 resources make 11. The set drops duplicates, so an equal size
    // means no handle came twice.
    EXPECT_EQ(total, 11u);
    EXPECT_EQ(seen.size(), total);
    EXPECT_EQ(seen.count(0), 0u);
}

TEST_F(SimResourceManagerTest, ResourceHandlesFillAsManyAsTheCapacityAndCountAll) {
    Use(IsaWith({Adapter("PNPB003", {Io(0x220), Io(0x330), Dma(1), Dma(5), Irq(5)})}));
    RMHANDLE adapter = AdapterHandle("PNPB003");

    HandleList<2> shorter;
    ASSERT_EQ(RMHandleToResourceHandleList(adapter, &shorter.head), NO_ERROR);
    EXPECT_EQ(shorter.head.capacity, 2);
    EXPECT_EQ(shorter.head.count, 5);
    EXPECT_EQ(QueryNode(shorter.handles[0]).record.value, 0x220);
    EXPECT_EQ(QueryNode(shorter.handles[1]).record.value, 0x330);
    EXPECT_EQ(shorter.guard, 0xDEADBEEFu) << "nothing written behind the list";

    HandleList<7> longer;
    ASSERT_EQ(RMHandleToResourceHandleList(adapter, &longer.head), NO_ERROR);
    EXPECT_EQ(longer.head.count, 5);
    EXPECT_EQ(QueryNode(longer.handles[4]).record.value, 5);
    EXPECT_EQ(longer.handles[5], 0xA5A5A5A5u) << "slots past the count are not written";
    EXPECT_EQ(longer.handles[6], 0xA5A5A5A5u);

    // One slot exists although the capacity is then set to 0, so that an unwanted write would
    // show.
    HandleList<1> none;
    none.head.capacity = 0;
    ASSERT_EQ(RMHandleToResourceHandleList(adapter, &none.head), NO_ERROR);
    EXPECT_EQ(none.head.count, 5);
    EXPECT_EQ(none.handles[0], 0xA5A5A5A5u);
}

TEST_F(SimResourceManagerTest, ResourceListOfAnythingButAnAdapterFails) {
    sim::AdapterConfig failing = Adapter("PNPB002", {Io(0x220)});
    failing.list_error = 0x41;
    Use(IsaWith({Adapter("PNPB003", {Io(0x220)}), failing}));
    HandleList<2> first;
    // Read to get a real resource handle, used below as a handle of the wrong kind.
    ASSERT_EQ(RMHandleToResourceHandleList(AdapterHandle("PNPB003"), &first.head), NO_ERROR);

    HandleList<2> list;
    EXPECT_EQ(RMHandleToResourceHandleList(AdapterHandle("PNPB002"), &list.head), 0x41u);
    EXPECT_EQ(list.head.count, 0) << "a failed read leaves the list unwritten";
    EXPECT_EQ(list.handles[0], 0xA5A5A5A5u);
    for (RMHANDLE bad : {RMHANDLE{0}, first.handles[0], RMHANDLE{1}, RMHANDLE{0xFFFFFFFF}})
        EXPECT_EQ(RMHandleToResourceHandleList(bad, &list.head), host::RM_ERROR_BAD_HANDLE) << bad;
}

TEST_F(SimResourceManagerTest, NodeQueryAnswersTheResourceRecordAndItsNodeType) {
    sim::ResourceConfig odd_node = Irq(9);
    odd_node.node_type = 3;
    sim::ResourceConfig failing = Dma(5);
    failing.node_error = 0x51;
    // 0xFFFF and 0xD000 have the top one of 16 bits set; a value read back as signed 16-bit would
    // be negative and fail the comparisons.
    Use(IsaWith({Adapter("ESS1881", {Io(0xFFFF), Other(8, 0xD000), odd_node, failing})}));
    RMHANDLE adapter = AdapterHandle("ESS1881");
    HandleList<4> list;
    ASSERT_EQ(RMHandleToResourceHandleList(adapter, &list.head), NO_ERROR);

    NodeReply io = QueryNode(list.handles[0]);
    EXPECT_EQ(io.rc, NO_ERROR);
    EXPECT_EQ(io.node_type, RMTYPE_RESOURCE_NODE);
    EXPECT_EQ(io.record.resourceType, RS_TYPE_IO);
    EXPECT_EQ(io.record.value, 0xFFFF);

    NodeReply memory = QueryNode(list.handles[1]);
    EXPECT_EQ(memory.rc, NO_ERROR);
    EXPECT_EQ(memory.record.resourceType, 8u);
    EXPECT_EQ(memory.record.value, 0xD000);

    NodeReply irq = QueryNode(list.handles[2]);
    EXPECT_EQ(irq.rc, NO_ERROR);
    EXPECT_EQ(irq.node_type, 3u);
    EXPECT_EQ(irq.record.resourceType, RS_TYPE_IRQ);

    EXPECT_EQ(QueryNode(list.handles[3]).rc, 0x51u);
    // The adapter's own handle is valid for listing resources but not here, and the number after
    // the last resource's handle belongs to no node.
    for (RMHANDLE none : {RMHANDLE{0}, adapter, list.handles[3] + 1, RMHANDLE{0xFFFFFFFF}})
        EXPECT_EQ(QueryNode(none).rc, host::RM_ERROR_BAD_HANDLE) << none;
}

TEST_F(SimResourceManagerTest, CallsGoIntoTheEventLog) {
    Use(IsaWith({Adapter("PNPB003", {Io(0x220), Irq(5), Dma(1)})}));
    // Empties the log, so that index 0 below is the first call made by this test.
    host::TakeLog();
    RMHANDLE adapter = AdapterHandle("PNPB003");
    HandleList<2> list;
    ASSERT_EQ(RMHandleToResourceHandleList(adapter, &list.head), NO_ERROR);
    QueryNode(list.handles[1]);
    QueryNode(0);

    std::vector<host::Event> log = host::TakeLog();
    ASSERT_EQ(OpNames(log), (std::vector<std::string>{"RMConvertID", "RMDevIDToHandleList",
                                                      "RMHandleToResourceHandleList", "RMGetNodeInfo",
                                                      "RMGetNodeInfo"}));
    ULONG id = 0;
    ASSERT_TRUE(host::ConvertEisaId("PNPB003", &id));
    EXPECT_EQ(log[0].text, "PNPB003");
    EXPECT_EQ(log[0].id, id);
    EXPECT_EQ(log[1].id, id);
    EXPECT_EQ(log[1].count, 1u);
    EXPECT_EQ(log[2].capacity, 2u);
    // The event notes all three resources, although the list had room for two.
    EXPECT_EQ(log[2].count, 3u);
    EXPECT_EQ(log[3].handle, list.handles[1]);
    EXPECT_EQ(log[3].node_type, RMTYPE_RESOURCE_NODE);
    EXPECT_EQ(log[3].node_size, RM_NODE_INFO_SIZE);
    EXPECT_EQ(log[4].rc, host::RM_ERROR_BAD_HANDLE);
    // A failed query has no node type, and the event leaves the field unset instead of storing 0.
    EXPECT_FALSE(log[4].node_type.has_value());
}

}  // namespace
}  // namespace talvorn::testing
