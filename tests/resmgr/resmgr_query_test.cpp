// resmgr_query_test.cpp: looking adapters up and reading resources by position, with every failure's trace line.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "host/setup/install.h"
#include "interface/library_state.h"
#include "resmgr/resource_query.h"
#include "support/adapters.h"
#include "support/detection.h"

namespace talvorn::testing {
namespace {

// Runs f with tracing on and returns what it printed.
std::string Traced(const std::function<void()>& f) {
    // Tracing is switched on only for the duration of f and off again at the end, so other calls
    // in the same test stay silent.
    TALVORN_DisplayEnable(1);
    ::testing::internal::CaptureStdout();
    f();
    // Pushes out text that stdio may still hold in its buffer before the capture is read.
    std::fflush(stdout);
    std::string out = ::testing::internal::GetCapturedStdout();
    TALVORN_DisplayEnable(0);
    return out;
}

class ResourceQueryTest : public ::testing::Test {
protected:
    // Clears the library's state before installing the machine, so a test can call it for each
    // case in a loop without carrying anything over.
    void Use(const sim::Machine& m) {
        ResetLibraryState();
        sim::InstallMachine(m);
    }
};

// One lookup by ID, with the exact text it must print. An empty trace is a requirement too: it
// says that the outcome, even a failure, is silent.
struct LookupCase {
    const char* name;
    sim::AdapterConfig adapter;
    const char* searched;
    int result;
    const char* trace;
};

// Takes the adapter by value and returns the changed copy, so the cases can share one base
// adapter. The member pointer selects which error field to set.
sim::AdapterConfig With(sim::AdapterConfig a, uint32_t sim::AdapterConfig::*field, uint32_t value) {
    a.*field = value;
    return a;
}

sim::AdapterConfig Handleless(sim::AdapterConfig a) {
    a.no_handle = true;
    return a;
}

TEST_F(ResourceQueryTest, FindAdapterResourcesTracesEachFailureAsItsTableSays) {
    const sim::AdapterConfig sb16 = Adapter("PNPB003", {Io(0x220), Irq(5)});
    // Absence is not an error: an unknown ID and an ID without a handle both give 0 without a
    // trace line. Of the list errors, 4 is silent as well, while 5 and 0x1c are printed in
    // hexadecimal.
    const LookupCase cases[] = {
        {"found", sb16, "PNPB003", 1, ""},
        {"unknown ID", sb16, "PNPB002", 0, ""},
        {"text that does not convert", sb16, "PNP-003", 0, "RMConvertID returns 0x11\n"},
        {"convert_error", With(sb16, &sim::AdapterConfig::convert_error, 0x2A), "PNPB003", 0,
         "RMConvertID returns 0x2a\n"},
        {"lookup_error", With(sb16, &sim::AdapterConfig::lookup_error, 0x3B), "PNPB003", 0,
         "RMDevIDToHandleList returns 0x3b\n"},
        {"no handle", Handleless(sb16), "PNPB003", 0, ""},
        {"list_error 4 goes untraced", With(sb16, &sim::AdapterConfig::list_error, 4), "PNPB003", 0, ""},
        {"list_error 5", With(sb16, &sim::AdapterConfig::list_error, 5), "PNPB003", 0,
         "RMHandleToResourceHandleList returns 0x5\n"},
        {"list_error 0x1c", With(sb16, &sim::AdapterConfig::list_error, 0x1C), "PNPB003", 0,
         "RMHandleToResourceHandleList returns 0x1c\n"},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.name);
        Use(IsaWith({c.adapter}));
        ResourceList<9> list;
        // Starts at a value that the lookup does not return in these cases, so a result that was
        // never assigned cannot pass.
        int result = -1;
        std::string trace = Traced([&] { result = FindAdapterResources(c.searched, PrepareResourceList(&list)); });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(trace, c.trace);
        // The list's contents are checked only after a successful lookup. The adapter has two
        // resources, so slots 0 and 1 are filled and slot 2 is still zero, which later reads
        // depend on to fail cleanly at the count.
        if (c.result) {
            EXPECT_EQ(list.head.count, 2);
            EXPECT_NE(list.handles[0], 0u);
            EXPECT_EQ(list.handles[2], 0u) << "past the count the zero fill stays";
        }
    }
}

TEST_F(ResourceQueryTest, LookupAsksTheResourceManagerInOrderAndAfreshEachTime) {
    Use(IsaWith({Adapter("PNPB003", {Io(0x220)})}));
    ResourceList<3> list;
    // Empties the log, so that what is taken later holds only the two lookups.
    host::TakeLog();
    ASSERT_EQ(FindAdapterResources("PNPB003", PrepareResourceList(&list)), 1);
    // The same lookup again must repeat all three calls, which shows that no handle or ID is
    // remembered between lookups.
    ASSERT_EQ(FindAdapterResources("PNPB003", PrepareResourceList(&list)), 1);
    std::vector<host::Event> log = host::TakeLog();
    const std::vector<std::string> one = {"RMConvertID", "RMDevIDToHandleList", "RMHandleToResourceHandleList"};
    std::vector<std::string> twice = one;
    twice.insert(twice.end(), one.begin(), one.end());
    EXPECT_EQ(OpNames(log), twice);
    // The capacity passed on is the list's own size, taken from its template argument.
    EXPECT_EQ(log[2].capacity, 3u);
    ULONG id = 0;
    ASSERT_TRUE(host::ConvertEisaId("PNPB003", &id));
    EXPECT_EQ(log[1].id, id) << "the lookup uses the converted ID";
}

// The count is the adapter's total, not the number of handles stored, so it can exceed the
// capacity. Here 5 are reported but only positions 0 and 1 have handles, and a caller must not
// index by the count alone.
TEST_F(ResourceQueryTest, AListShorterThanTheAdaptersStillServesItsFirstHandles) {
    Use(IsaWith({Adapter("PNPB003", {Io(0x220), Io(0x330), Dma(1), Dma(5), Irq(5)})}));
    ResourceList<2> list;
    ASSERT_EQ(FindAdapterResources("PNPB003", PrepareResourceList(&list)), 1);
    EXPECT_EQ(list.head.capacity, 2);
    EXPECT_EQ(list.head.count, 5);
    int port = -1;
    EXPECT_EQ(GetIoResource(&list.head, 1, &port), 1);
    EXPECT_EQ(port, 0x330);
}

// The three typed getters share one signature, so one table can drive them all through a function
// pointer.
struct GetterCase {
    const char* name;
    int (*getter)(const ResourceListHead*, int, int*);
    int index;
    int result;
    int value;  // out after the call; 0x7777 is what it held before
    const char* trace;
};

TEST_F(ResourceQueryTest, TypedGettersReadByPositionAndTraceEveryFailure) {
    sim::ResourceConfig odd_node = Irq(9);
    odd_node.node_type = 3;
    sim::ResourceConfig failing = Dma(5);
    failing.node_error = 0x51;
    // Positions 0 to 7 in order: three plain resources, a port at the top of the 16-bit range, a
    // node of the wrong type, a failing node, a resource of another kind, and an IRQ with its top
    // bit set.
    Use(IsaWith({Adapter("ESS1881", {Io(0x220), Irq(5), Dma(1), Io(0xFFFF), odd_node, failing, Other(8, 0xD000),
                                     Irq(0x8000)})}));
    // Nine slots for eight resources, so that index 8 is still inside the array and reads the zero
    // handle.
    ResourceList<9> list;
    ASSERT_EQ(FindAdapterResources("ESS1881", PrepareResourceList(&list)), 1);
    ASSERT_EQ(list.head.count, 8);

    constexpr int UNTOUCHED = 0x7777;
    // The two large values guard against sign extension: read as signed 16-bit numbers, 0xFFFF
    // would become -1 and 0x8000 would become -32768. In every failing case the output must keep
    // its earlier value.
    const GetterCase cases[] = {
        {"I/O", GetIoResource, 0, 1, 0x220, ""},
        {"IRQ", GetIrqResource, 1, 1, 5, ""},
        {"DMA", GetDmaResource, 2, 1, 1, ""},
        {"0xFFFF stays positive", GetIoResource, 3, 1, 65535, ""},
        {"0x8000 stays positive", GetIrqResource, 7, 1, 0x8000, ""},
        {"I/O asked, IRQ found", GetIoResource, 1, 0, UNTOUCHED, "RMGetNodeInfo returned wrong resource type 2\n"},
        {"DMA asked, I/O found", GetDmaResource, 0, 0, UNTOUCHED, "RMGetNodeInfo returned wrong resource type 1\n"},
        {"IRQ asked, DMA found", GetIrqResource, 2, 0, UNTOUCHED, "RMGetNodeInfo returned wrong resource type 4\n"},
        {"another kind", GetIoResource, 6, 0, UNTOUCHED, "RMGetNodeInfo returned wrong resource type 8\n"},
        {"not a resource node", GetIrqResource, 4, 0, UNTOUCHED, "RMGetNodeInfo returns wrong node type 3\n"},
        {"node_error", GetDmaResource, 5, 0, UNTOUCHED, "RMGetNodeInfo returns 0x51\n"},
        {"at the count: handle 0", GetIoResource, 8, 0, UNTOUCHED, "RMGetNodeInfo returns 0x10\n"},
    };
    for (const GetterCase& c : cases) {
        SCOPED_TRACE(c.name);
        int out = UNTOUCHED;
        int result = -1;
        // Drops earlier events, so the log taken below belongs to this one getter call.
        host::TakeLog();
        std::string trace = Traced([&] { result = c.getter(&list.head, c.index, &out); });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(out, c.value);
        EXPECT_EQ(trace, c.trace);
        std::vector<host::Event> log = host::TakeLog();
        // Each getter makes exactly one query, even at the count: handle 0 is passed on and the
        // resource manager's refusal gives the 0x10, with no bounds check beforehand.
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].op, host::EventOp::RMGetNodeInfo);
        EXPECT_EQ(log[0].handle, list.handles[c.index]);
        EXPECT_EQ(log[0].node_size, 528u);
    }
}

TEST_F(ResourceQueryTest, GetResourceCopiesTheWholeRecordAndLeavesOutAloneOnFailure) {
    // A kind that none of the typed getters accepts. GetResource must still return it, since it
    // leaves judging the resource type to its callers.
    Use(IsaWith({Adapter("PNPB003", {Other(8, 0xD000)})}));
    ResourceList<2> list;
    ASSERT_EQ(FindAdapterResources("PNPB003", PrepareResourceList(&list)), 1);
    ResourceRecord record;
    // A nonzero fill makes the zero check on the data bytes meaningful: bytes that were not copied
    // would still be 0x5A.
    std::memset(&record, 0x5A, sizeof record);
    ASSERT_EQ(GetResource(&list.head, 0, &record), 1);
    EXPECT_EQ(record.resourceType, 8u);
    EXPECT_EQ(record.value, 0xD000);
    for (unsigned char b : record.data) EXPECT_EQ(b, 0) << "the further data is copied too";

    std::memset(&record, 0x5A, sizeof record);
    ResourceRecord before = record;
    // Position 1 equals the count and holds handle 0, so the query fails. The byte comparison then
    // shows that no part of the record was written.
    EXPECT_EQ(GetResource(&list.head, 1, &record), 0);
    EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0);
}

// Covers a failed lookup, a successful one, a wrong resource type and a zero handle, so that
// results are shown not to depend on whether tracing is on.
TEST_F(ResourceQueryTest, TracingOffPrintsNothingAndGivesTheSameAnswers) {
    sim::AdapterConfig failing = Adapter("PNPB002");
    failing.lookup_error = 0x3B;
    Use(IsaWith({Adapter("PNPB003", {Io(0x220)}), failing}));
    ResourceList<2> list;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(FindAdapterResources("PNPB002", PrepareResourceList(&list)), 0);
    EXPECT_EQ(FindAdapterResources("PNPB003", PrepareResourceList(&list)), 1);
    int out = 0;
    EXPECT_EQ(GetIrqResource(&list.head, 0, &out), 0);
    EXPECT_EQ(GetIoResource(&list.head, 1, &out), 0);
    // The same failures print a line each when tracing is on, so an empty capture shows that the
    // switch silences them all.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

}  // namespace
}  // namespace talvorn::testing
