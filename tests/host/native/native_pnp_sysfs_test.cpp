// native_pnp_sysfs_test.cpp: the sysfs resource manager on fixture /sys/bus/pnp trees written by the tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "host/native/pnp_sysfs.h"
#include "host/setup/install.h"
#include "interface/library_state.h"
#include "support/adapters.h"
#include "support/detection.h"

namespace talvorn::testing {
namespace {

namespace fs = std::filesystem;
using native::SysfsResourceManager;

// Type and value are what these tests compare of a resource. The defaulted equality lets whole
// vectors be compared, so a missing, extra or reordered resource fails a case just as a wrong
// value does.
struct Res {
    ULONG type;
    USHORT value;
    bool operator==(const Res&) const = default;
};

std::vector<Res> Simplified(const std::vector<RMResourceRecord>& records) {
    std::vector<Res> out;
    for (const RMResourceRecord& r : records) out.push_back({r.resourceType, r.value});
    return out;
}

// Records come out in the order of the text. The state line, blank lines and entries marked
// disabled give no record, while "state = disabled" alone drops nothing: the 0x388 range below it
// is still listed.
TEST(PnpResourcesFile, LinesBecomeResourcesInOrder) {
    struct Case {
        const char* what;
        const char* text;
        std::vector<Res> expected;
    };
    constexpr ULONG IO = RS_TYPE_IO, IRQ = RS_TYPE_IRQ, DMA = RS_TYPE_DMA, MEM = native::RS_TYPE_MEM,
                    OTHER = native::RS_TYPE_OTHER;
    // A line that cannot be parsed gives an OTHER record with value 0 instead of vanishing. "io
    // 0x220" lacks the end of its range, "five" is no number and -1 is negative, so the good irq 5
    // comes out fourth. Port values are cut to 16 bits: 0x12345 & 0xFFFF is 0x2345.
    const Case cases[] = {
        {"a serial port as Linux lists it", "state = active\nirq 26\nio 0x3f8-0x3ff\n", {{IRQ, 26}, {IO, 0x3f8}}},
        {"every kind", "state = active\nio 0x220-0x22f\nio 0x330-0x331\ndma 1\ndma 5\nirq 5\nmem 0xd0000-0xd3fff\n"
                       "bus 0x0-0xff\n",
         {{IO, 0x220}, {IO, 0x330}, {DMA, 1}, {DMA, 5}, {IRQ, 5}, {MEM, 0}, {OTHER, 0}}},
        {"disabled entries are skipped", "state = disabled\nio disabled\nio 0x388-0x38b\nirq disabled\ndma disabled\n"
                                         "irq 7\n",
         {{IO, 0x388}, {IRQ, 7}}},
        {"a zero start prints without 0x", "io 0-0xf\ndma 0\n", {{IO, 0}, {DMA, 0}}},
        {"flags after the range", "io 0xcf8-0xcff window\n", {{IO, 0xcf8}}},
        {"values keep their low 16 bits", "io 0x12345-0x12346\n", {{IO, 0x2345}}},
        {"a line that does not parse keeps its place", "io 0x220\nirq five\ndma -1\nirq 5\n",
         {{OTHER, 0}, {OTHER, 0}, {OTHER, 0}, {IRQ, 5}}},
        {"blank lines and no final line feed", "\n\nirq 9", {{IRQ, 9}}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Simplified(native::ParsePnpResources(c.text)), c.expected);
    }
}

// The expected numbers come from the host's own converter, so this checks that the parser agrees
// with it and keeps the file's order, not the encoding itself. The last ID counts even without a
// final line feed.
TEST(PnpIdFile, EveryIdConvertsAndTextsThatAreNoIdAreLeftOut) {
    ULONG sb16 = 0, compat = 0;
    ASSERT_TRUE(host::ConvertEisaId("CTL0031", &sb16));
    ASSERT_TRUE(host::ConvertEisaId("PNPB003", &compat));
    EXPECT_EQ(native::ParsePnpIds("CTL0031\nPNPB003\n"), (std::vector<ULONG>{sb16, compat}));
    EXPECT_EQ(native::ParsePnpIds("not-an-id\nPNPB003"), std::vector<ULONG>{compat});
}

// A /sys/bus/pnp/devices tree in a fresh temporary folder.
struct SysfsTree : ::testing::Test {
    fs::path root;
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "talvorn-pnp-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's in the string's own buffer, so root can be
        // set only after the call has succeeded.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
    }
    void TearDown() override {
        fs::remove_all(root);
        // Some of these tests install a machine, and library state outlives the fixture object, so
        // it is reset here before the next test runs.
        ResetLibraryState();
    }
    // Each stream is a temporary that closes at the end of its statement, so both files are
    // complete on disk when this returns and a manager may read them at once.
    void Device(const std::string& name, const std::string& ids, const std::string& resources) {
        fs::create_directories(root / name);
        std::ofstream(root / name / "id") << ids;
        std::ofstream(root / name / "resources") << resources;
    }
    // A folder where the file should be: a read of it fails even as root.
    void MakeUnreadable(const std::string& name, const char* file) {
        // The regular file has to go first, because a directory cannot be created under a name
        // that a file still holds.
        fs::remove(root / name / file);
        fs::create_directories(root / name / file);
    }

    static ULONG Id(const char* text) {
        ULONG id = 0;
        // EXPECT rather than ASSERT, since gtest's ASSERT macros return without a value and cannot
        // be used in a function that returns one.
        EXPECT_TRUE(host::ConvertEisaId(text, &id)) << text;
        return id;
    }
    // The count is the number of devices that matched, which may be more than the single handle
    // kept in first. When nothing matches, first keeps its initial 0.
    struct Lookup {
        APIRET rc;
        USHORT count;
        RMHANDLE first;
    };
    static Lookup Find(SysfsResourceManager& rm, const char* text) {
        struct {
            // Capacity first, then the count that the call fills in: room for one handle, none
            // stored yet.
            RMHandleListHead head{1, 0};
            RMHANDLE handles[1] = {0};
        } list;
        APIRET rc = rm.DeviceIdToHandles(Id(text), &list.head, list.handles);
        return {rc, list.head.count, list.handles[0]};
    }
    static std::vector<Res> Resources(SysfsResourceManager& rm, RMHANDLE adapter, USHORT capacity = 27) {
        std::vector<RMHANDLE> handles(capacity, 0);
        RMHandleListHead head{capacity, 0};
        EXPECT_EQ(rm.AdapterToResourceHandles(adapter, &head, handles.data()), NO_ERROR);
        std::vector<Res> out;
        // Both bounds are needed, because the call reports the full count even when the list is
        // shorter. With capacity 2 and five resources, head.count is 5 but only handles[0] and
        // handles[1] were filled.
        for (USHORT i = 0; i < head.count && i < capacity; ++i) {
            ULONG node_type = 0;
            const RMResourceRecord* record = nullptr;
            EXPECT_EQ(rm.NodeInfo(handles[i], &node_type, &record), NO_ERROR);
            EXPECT_EQ(node_type, RMTYPE_RESOURCE_NODE);
            out.push_back({record->resourceType, record->value});
        }
        return out;
    }
};

// The two lines of the id file lead to one and the same adapter handle. An ID that no device
// carries is an answer with count 0, not an error.
TEST_F(SysfsTree, EveryIdOfADeviceFindsIt) {
    Device("01:01.00", "CTL0031\nPNPB003\n", "state = active\nio 0x220-0x22f\nirq 5\n");
    SysfsResourceManager rm(root.string());
    Lookup by_vendor = Find(rm, "CTL0031"), by_compat = Find(rm, "PNPB003");
    EXPECT_EQ(by_vendor.rc, NO_ERROR);
    EXPECT_EQ(by_vendor.count, 1);
    EXPECT_NE(by_vendor.first, 0u);
    EXPECT_EQ(by_compat.first, by_vendor.first);
    EXPECT_EQ(Resources(rm, by_vendor.first), (std::vector<Res>{{RS_TYPE_IO, 0x220}, {RS_TYPE_IRQ, 5}}));
    Lookup unknown = Find(rm, "ESS1868");
    EXPECT_EQ(unknown.rc, NO_ERROR);
    EXPECT_EQ(unknown.count, 0);
}

TEST_F(SysfsTree, HandlesAreDistinctAndNonzeroAndNameOrderDecides) {
    // 00:0b is written before 00:0a, so the order of creation cannot produce the expected first
    // match.
    Device("00:0b", "PNPB003\n", "state = active\nio 0x240-0x24f\n");
    Device("00:0a", "PNPB003\nPNP0501\n", "state = active\nio 0x220-0x22f\ndma 1\nirq 5\n");
    Device("00:0c", "PNP0501\n", "state = active\nirq 4\nio 0x3f8-0x3ff\n");
    SysfsResourceManager rm(root.string());
    Lookup first = Find(rm, "PNPB003");
    EXPECT_EQ(first.count, 2);  // both are known; the list had room for one
    EXPECT_EQ(Resources(rm, first.first).front(), (Res{RS_TYPE_IO, 0x220}));  // 00:0a comes before 00:0b

    // Adapter and resource handles go into one set, so a number shared between two adapters, two
    // resources or one of each would make the set too small.
    std::set<RMHANDLE> seen;
    for (const char* id : {"PNPB003", "PNP0501"}) {
        struct {
            RMHandleListHead head{4, 0};
            RMHANDLE handles[4] = {0, 0, 0, 0};
        } list;
        ASSERT_EQ(rm.DeviceIdToHandles(Id(id), &list.head, list.handles), NO_ERROR);
        for (USHORT i = 0; i < list.head.count; ++i) {
            RMHANDLE adapter = list.handles[i];
            seen.insert(adapter);
            std::vector<RMHANDLE> handles(8, 0);
            RMHandleListHead head{8, 0};
            ASSERT_EQ(rm.AdapterToResourceHandles(adapter, &head, handles.data()), NO_ERROR);
            for (USHORT j = 0; j < head.count; ++j) seen.insert(handles[j]);
        }
    }
    // 00:0a answers to both IDs, so its handles are inserted twice but count once. The resources
    // are three for 00:0a, one for 00:0b and two for 00:0c.
    EXPECT_EQ(seen.size(), 3u + 6u);  // three adapters and six resources
    EXPECT_EQ(seen.count(0), 0u);
}

TEST_F(SysfsTree, AShortListGetsTheFirstHandlesAndTheFullCount) {
    Device("00:01", "PNPB003\n", "state = active\nio 0x220-0x22f\nio 0x330-0x331\ndma 1\ndma 5\nirq 5\n");
    SysfsResourceManager rm(root.string());
    EXPECT_EQ(Resources(rm, Find(rm, "PNPB003").first, 2), (std::vector<Res>{{RS_TYPE_IO, 0x220}, {RS_TYPE_IO, 0x330}}));
    RMHANDLE handles[1] = {0};
    RMHandleListHead head{1, 0};
    EXPECT_EQ(rm.AdapterToResourceHandles(Find(rm, "PNPB003").first, &head, handles), NO_ERROR);
    // The full count, not the one handle stored, tells a caller how large a list to bring for a
    // second call.
    EXPECT_EQ(head.count, 5);
}

TEST_F(SysfsTree, NodeQueriesForWhatIsNoResourceFail) {
    Device("00:01", "PNPB003\n", "state = active\nirq 5\n");
    SysfsResourceManager rm(root.string());
    ULONG node_type = 0;
    const RMResourceRecord* record = nullptr;
    EXPECT_EQ(rm.NodeInfo(0, &node_type, &record), host::RM_ERROR_BAD_HANDLE);
    // An adapter handle is valid for AdapterToResourceHandles but names no resource node, so
    // NodeInfo refuses it just like 0 or a number never handed out.
    EXPECT_EQ(rm.NodeInfo(Find(rm, "PNPB003").first, &node_type, &record), host::RM_ERROR_BAD_HANDLE);
    EXPECT_EQ(rm.NodeInfo(0xDEAD, &node_type, &record), host::RM_ERROR_BAD_HANDLE);
    RMHandleListHead head{1, 0};
    RMHANDLE handles[1];
    EXPECT_EQ(rm.AdapterToResourceHandles(0xDEAD, &head, handles), host::RM_ERROR_BAD_HANDLE);
}

TEST_F(SysfsTree, UnreadableFiles) {
    Device("00:01", "PNPB003\n", "state = active\nio 0x220-0x22f\n");
    Device("00:02", "PNPB003\n", "state = active\nio 0x240-0x24f\n");
    Device("00:03", "CTL0031\n", "state = active\nio 0x260-0x26f\n");
    MakeUnreadable("00:01", "id");         // nothing can find it: the next device with the ID is found
    MakeUnreadable("00:03", "resources");  // found, but what it was given cannot be told
    fs::create_directories(root / "00:04");  // a device folder without files
    SysfsResourceManager rm(root.string());

    Lookup sb = Find(rm, "PNPB003");
    EXPECT_EQ(sb.count, 1);
    EXPECT_EQ(Resources(rm, sb.first), (std::vector<Res>{{RS_TYPE_IO, 0x240}}));

    Lookup blind = Find(rm, "CTL0031");
    ASSERT_EQ(blind.count, 1);
    RMHandleListHead head{4, 0};
    RMHANDLE handles[4] = {0, 0, 0, 0};
    // The failed read does not hide the device from the ID lookup. It surfaces here, with a code
    // of its own, so it cannot be mistaken for a device that has no resources.
    EXPECT_EQ(rm.AdapterToResourceHandles(blind.first, &head, handles), native::RM_ERROR_RESOURCES_UNREADABLE);
    EXPECT_NE(native::RM_ERROR_RESOURCES_UNREADABLE, 4u);  // a code the lookup traces
}

TEST_F(SysfsTree, AnAbsentRootIsAMachineWithNoAdapters) {
    SysfsResourceManager rm((root / "no-such-folder").string());
    Lookup none = Find(rm, "PNPB003");
    EXPECT_EQ(none.rc, NO_ERROR);
    EXPECT_EQ(none.count, 0);
}

// Reading in the constructor would have found 00:01 with irq 5, and reading again at each call
// would have lost 00:02 after its removal. Getting irq 7 shows that the first lookup loads the
// resources along with the IDs.
TEST_F(SysfsTree, TheTreeIsReadOnceAtTheFirstQuery) {
    Device("00:01", "PNPB003\n", "state = active\nirq 5\n");
    SysfsResourceManager rm(root.string());
    fs::remove_all(root / "00:01");  // before the first query: not seen
    Device("00:02", "PNPB003\n", "state = active\nirq 7\n");
    RMHANDLE adapter = Find(rm, "PNPB003").first;
    fs::remove_all(root / "00:02");  // after it: the answers stay
    EXPECT_EQ(Resources(rm, adapter), (std::vector<Res>{{RS_TYPE_IRQ, 7}}));
}

TEST_F(SysfsTree, IdTextsConvertAsTheSimulatedOnesDo) {
    SysfsResourceManager rm(root.string());
    ULONG id = 0;
    EXPECT_EQ(rm.ConvertId("PNPB003", &id), NO_ERROR);
    EXPECT_EQ(id, Id("PNPB003"));
    // This text is one character short of the seven that an ID such as PNPB003 has.
    EXPECT_EQ(rm.ConvertId("PNPB03", &id), host::RM_ERROR_BAD_ID_TEXT);
}

// Through the host's own resource-manager calls, with [host] resources =
// "native" in the machine.
TEST_F(SysfsTree, NativeResourcesAnswerTheHostCalls) {
    Device("00:01", "PNPB003\n", "state = active\nio 0x220-0x22f\nio 0x330-0x331\ndma 1\ndma 5\nirq 5\n");
    sim::Machine m = IsaMachine();
    m.host.resources = sim::Service::Native;
    sim::InstallOptions options;
    // Points the manager at the fixture; it must be set before InstallMachine receives the
    // options.
    options.native_pnp_root = root.string();
    sim::InstallMachine(m, options);

    ULONG id = 0;
    ASSERT_EQ(RMConvertID(&id, "PNPB003", 2), NO_ERROR);
    struct {
        RMHandleListHead head{1, 0};
        RMHANDLE handles[1] = {0};
    } adapters;
    ASSERT_EQ(RMDevIDToHandleList(1, id, 0, 0, 0, 0, 1, 0xFFFF8006, &adapters), NO_ERROR);
    ASSERT_EQ(adapters.head.count, 1);
    // The host call takes one pointer to the whole list, so the handles must directly follow the
    // head. Capacity 5 fits every resource of the device.
    struct {
        RMHandleListHead head{5, 0};
        RMHANDLE handles[5] = {};
    } resources;
    ASSERT_EQ(RMHandleToResourceHandleList(adapters.handles[0], &resources), NO_ERROR);
    ASSERT_EQ(resources.head.count, 5);
    alignas(8) unsigned char reply[RM_NODE_INFO_SIZE] = {};
    // Handles follow the order of the resources file, so index 4 is its fifth entry, irq 5.
    ASSERT_EQ(RMGetNodeInfo(resources.handles[4], reply, RM_NODE_INFO_SIZE), NO_ERROR);
    const RMResourceRecord* record = nullptr;
    // The reply holds a pointer to the record, not the record itself. memcpy takes it out of the
    // byte buffer without reading the bytes through a pointer of another type.
    std::memcpy(&record, reply + RM_NODE_RESOURCE_OFFSET, sizeof record);
    EXPECT_EQ(record->resourceType, RS_TYPE_IRQ);
    EXPECT_EQ(record->value, 5);
}

// A whole detection without Micro Channel, with the resource manager served
// from the tree.
Detection DetectFromTree(const fs::path& root) {
    sim::Machine m = IsaMachine();
    m.host.resources = sim::Service::Native;
    sim::InstallOptions options;
    options.native_pnp_root = root.string();
    // The reset comes before the install so that nothing kept from an earlier detection reaches
    // this one.
    ResetLibraryState();
    sim::InstallMachine(m, options);
    return DetectAgain();
}

TEST_F(SysfsTree, ADetectionFindsWhatTheSimulatedTableWouldList) {
    Device("00:01", "PNP0501\n", "state = active\nirq 4\nio 0x3f8-0x3ff\n");
    Device("01:01.00", "CTL0070\nPNPB003\n",
           "state = active\nio 0x220-0x22f\nio 0x330-0x331\ndma 1\ndma 5\nirq 5\nio disabled\n");
    Detection native = DetectFromTree(root);
    // The simulated table lists only the PNPB003 adapter. The serial port, the extra CTL0070 ID
    // and the disabled io line in the tree must therefore leave no mark on the records or the
    // trace.
    Detection simulated = Detect(IsaWith({Adapter("PNPB003", {Io(0x220), Io(0x330), Dma(1), Dma(5), Irq(5)})}));
    EXPECT_EQ(native.result, 0);
    ASSERT_EQ(native.Count(), 1);
    EXPECT_EQ(native.records[0].type, DT_SB16);
    // Every slot is compared, including those past Count(), so a difference in an unused record
    // would show too.
    for (int i = 0; i < MAX_DEVICES; ++i)
        EXPECT_TRUE(SameRecord(native.records[i], simulated.records[i])) << i << ": " << RecordText(native.records[i]);
    EXPECT_EQ(native.trace, simulated.trace);
}

// The device is found by its ID and then dropped when its resources cannot be listed. The
// detection itself still succeeds with result 0, so the trace line is what tells this apart from
// an absent card.
TEST_F(SysfsTree, ADetectionTracesADeviceWhoseResourcesCannotBeRead) {
    Device("01:01.00", "PNPB003\n", "state = active\nio 0x220-0x22f\n");
    MakeUnreadable("01:01.00", "resources");
    Detection d = DetectFromTree(root);
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(d.Count(), 0);
    EXPECT_NE(d.trace.find("RMHandleToResourceHandleList returns 0x12\n"), std::string::npos) << d.trace;
}

TEST_F(SysfsTree, ADetectionOnAnAbsentTreeLooksUpEveryIdAndFindsNothing) {
    Detection d = DetectFromTree(root / "absent");
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(d.Count(), 0);
    // An empty machine does not cut the search short: each ID is still converted, in the usual
    // order.
    EXPECT_EQ(ConvertedIds(d.log), IsaIdOrder());
}

}  // namespace
}  // namespace talvorn::testing
