// command_report_test.cpp: the command's report formats and log lines on records and events made up here.
#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>

#include "log_lines.h"
#include "report.h"
#include "support/detection.h"

namespace talvorn::tool {
namespace {

DeviceRecord Sb16() {
    DeviceRecord r = testing::ClearedRecord();
    r.type = DT_SB16;
    r.port = 0x220;
    std::snprintf(r.description, sizeof r.description, "PnPID=PNPB003, IOBase=0x220\n");
    r.IOBase = 0x220;
    r.MPUBase = 0x330;
    r.IRQ = 5;
    r.DMA8 = 1;
    r.DMA16 = 5;
    return r;
}

CallReport Call(uint32_t number, int result, std::vector<DeviceRecord> used) {
    CallReport call;
    call.number = number;
    call.result = result;
    for (DeviceRecord& r : call.records) r = testing::ClearedRecord();
    for (size_t i = 0; i < used.size(); ++i) call.records[i] = used[i];
    return call;
}

TEST(Report, CountStopsAtTheFirstEmptyRecord) {
    CallReport call = Call(1, 0, {Sb16(), Sb16()});
    EXPECT_EQ(DeviceCount(call.records), 2);
    call.records[3] = Sb16();  // after the first empty one: not part of the list
    EXPECT_EQ(DeviceCount(call.records), 2);
    for (DeviceRecord& r : call.records) r = Sb16();
    EXPECT_EQ(DeviceCount(call.records), MAX_DEVICES);
}

TEST(Report, TypeNamesComeFromThePublicList) {
#define TALVORN_CHECK_NAME(name, value) EXPECT_STREQ(TypeName(value), #name);
    TALVORN_DEVICE_TYPES(TALVORN_CHECK_NAME)
#undef TALVORN_CHECK_NAME
    for (unsigned unnamed : {2u, 14u, 16u, 19u, 30u, 255u}) EXPECT_EQ(TypeName(unnamed), nullptr) << unnamed;
}

TEST(Report, DescriptionNeverReadsPastItsField) {
    DeviceRecord r = Sb16();
    std::memset(r.description, 'x', sizeof r.description);  // no NUL at all
    EXPECT_EQ(DescriptionText(r), std::string(80, 'x'));
}

TEST(Report, TableAlignsColumnsAndShowsMissingValues) {
    DeviceRecord odd = testing::ClearedRecord();
    odd.type = 99;  // a code without a name
    odd.port = 0x1234;
    std::snprintf(odd.description, sizeof odd.description, "tab\there");
    Report report{"bench", false, {}, {}};
    report.calls.push_back(Call(1, 0, {Sb16(), odd}));
    report.calls.push_back(Call(2, 110, {}));
    EXPECT_EQ(FormatTable(report),
              "call 1 on bench: result 0, 2 devices\n"
              "  #  type         port    IOBase  MPUBase  IRQ  MPUIRQ  DMA8  DMA16  description\n"
              "  0   10 DT_SB16  0x220   0x220   0x330    5    -       1     5      PnPID=PNPB003, IOBase=0x220\\n\n"
              "  1   99          0x1234  -       -        -    -       -     -      tab\\x09here\n"
              "\n"
              "call 2 on bench: result 110, 0 devices\n");
}

TEST(Report, TableHeadingSaysOneDevice) {
    Report report{"pc", false, {Call(1, 0, {Sb16()})}, {}};
    EXPECT_EQ(FormatTable(report).substr(0, 31), "call 1 on pc: result 0, 1 devic");
    EXPECT_EQ(FormatTable(report).find("1 devices"), std::string::npos);
}

TEST(Report, HexDumpsSevenLinesARecord) {
    Report report{"pc", false, {Call(1, 0, {Sb16()})}, {}};
    std::string hex = FormatHex(report);
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = hex.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(hex.substr(at, end - at));
    ASSERT_EQ(lines.size(), 1u + 16 * 7);
    EXPECT_EQ(lines[0], "call 1 on pc: result 0, 1 device");
    EXPECT_EQ(lines[1], "0000  0a 00 00 00 20 02 00 00  50 6e 50 49 44 3d 50 4e  |.... ...PnPID=PN|");
    EXPECT_EQ(lines[6], "0050  00 00 00 00 00 00 00 00  20 02 00 00 30 03 00 00  |........ ...0...|");
    EXPECT_EQ(lines[7], "0060  05 00 00 00 ff ff ff ff  01 00 00 00 05 00 00 00  |................|");
    EXPECT_EQ(lines[8].substr(0, 4), "0070");  // the second record starts a line of its own
    EXPECT_EQ(lines.back().substr(0, 4), "06f0");
}

TEST(Report, JsonEscapesHighBytesAsTheirValue) {
    DeviceRecord r = Sb16();
    std::snprintf(r.description, sizeof r.description, "Caf\xE9 \x7F\x01\n");
    r.reserved[1] = 0xAB;
    Report report{"pc", false, {Call(1, 0, {r})}, {}};
    std::string text = FormatJson(report, "Dec 31 202604:12:09");
    EXPECT_NE(text.find("\"description\": \"Caf\\u00e9 \\u007f\\u0001\\n\""), std::string::npos) << text;
    nlohmann::json doc = nlohmann::json::parse(text);
    const nlohmann::json& rec = doc["calls"][0]["records"][0];
    EXPECT_EQ(rec["bytes"].get<std::string>().substr(0, 16), "0a00ab0020020000");
    EXPECT_EQ(rec["type_name"], "DT_SB16");
    EXPECT_EQ(rec["MPUIRQ"], -1);
    EXPECT_EQ(doc["calls"][0]["count"], 1);
    EXPECT_EQ(doc["compile_date_time"], "Dec 31 202604:12:09");
}

// The call's part of the document is written by hand: every byte value,
// in a description and in a logged text, must come out as nlohmann writes
// the character of that value, and read back as it.
TEST(Report, JsonWritesEveryByteAsNlohmannDoes) {
    for (int b = 1; b < 256; ++b) {
        SCOPED_TRACE(b);
        std::string utf8 = b < 0x80 ? std::string(1, static_cast<char>(b))
                                    : std::string{static_cast<char>(0xC0 | (b >> 6)), static_cast<char>(0x80 | (b & 0x3F))};
        DeviceRecord r = Sb16();
        std::snprintf(r.description, sizeof r.description, "%c%c", b, b);
        CallReport call = Call(1, 0, {r});
        host::Event env;
        env.op = host::EventOp::DosScanEnv;
        env.text = std::string(1, static_cast<char>(b));
        call.log = {env};
        std::string text = FormatJson({"pc", true, {call}, {}}, "");
        nlohmann::ordered_json doc = nlohmann::ordered_json::parse(text);
        EXPECT_EQ(text, doc.dump(2, ' ', true) + "\n");
        EXPECT_EQ(doc["calls"][0]["records"][0]["description"], utf8 + utf8);
        EXPECT_EQ(doc["calls"][0]["log"][0]["name"], utf8);
    }
}

// The JSON report is written in pieces (head, each call, end) so that a long
// run holds one call at a time; together they must be exactly the document
// that dumping it whole gives, with and without a log, for one call or
// several.
TEST(Report, JsonInPiecesIsTheWholeDocument) {
    host::Event sleep;
    sleep.op = host::EventOp::DosSleep;
    sleep.ms = 31;
    CallReport logged = Call(2, 5, {});
    logged.log = {sleep, sleep};
    const Report reports[] = {
        {"pc", false, {Call(1, 0, {Sb16()})}, {}},
        {"pc", true, {Call(1, 0, {Sb16(), Sb16()}), logged, Call(3, 1, {})}, {}},
        {"pc", true, {}, {}},
    };
    for (const Report& report : reports) {
        SCOPED_TRACE(report.calls.size());
        std::string text = FormatJson(report, "Dec 31 202604:12:09");
        nlohmann::ordered_json doc = nlohmann::ordered_json::parse(text);
        EXPECT_EQ(text, doc.dump(2, ' ', true) + "\n");
        EXPECT_EQ(doc["calls"].size(), report.calls.size());
    }
}

TEST(Report, JsonTypeNameIsNullForAnUnnamedCode) {
    DeviceRecord r = Sb16();
    r.type = 14;
    nlohmann::json doc = nlohmann::json::parse(FormatJson({"pc", false, {Call(1, 0, {r})}, {}}, ""));
    EXPECT_TRUE(doc["calls"][0]["records"][0]["type_name"].is_null());
    EXPECT_EQ(doc["calls"][0]["records"][1]["type_name"], "DT_EMPTY");
}

// ---------------------------------------------------------------------------
// Log lines and the JSON log, one event of each kind.

host::Event PortRequest(host::RequestKind kind, uint16_t port, uint16_t width, uint32_t value, uint32_t rc = 0) {
    host::Event e;
    e.op = host::EventOp::DosDevIOCtl;
    e.handle = 16;
    e.category = 0x80;
    e.function = kind == host::RequestKind::Read ? 0x41 : 0x42;
    e.request = kind;
    e.port = port;
    e.width = width;
    e.value = value;
    e.rc = rc;
    return e;
}

host::Event Of(host::EventOp op) {
    host::Event e;
    e.op = op;
    return e;
}

TEST(LogLines, PortRequestsDecodeAsTheProtocolReads) {
    using host::RequestKind;
    const std::pair<host::Event, const char*> cases[] = {
        {PortRequest(RequestKind::Read, 0x22E, 1, 0x80), "read  0x22e -> 0x80"},
        {PortRequest(RequestKind::Write, 0x226, 1, 0x01), "write 0x226 <- 0x01"},
        {PortRequest(RequestKind::Read, 0xA20, 2, 0x58), "read  0xa20 -> 0x0058"},
        {PortRequest(RequestKind::Write, 0xE22, 2, 0x3D), "write 0xe22 <- 0x003d"},
        {PortRequest(RequestKind::Read, 0x317, 1, 0xFFFFFFFF, 21), "read  0x317 failed with rc 21"},
        {PortRequest(RequestKind::Write, 0x226, 1, 0x00, 21), "write 0x226 <- 0x00 failed with rc 21"},
    };
    for (const auto& [event, line] : cases) EXPECT_EQ(LogLine(event), line);
}

TEST(LogLines, EveryOtherHostCall) {
    host::Event open = Of(host::EventOp::DosOpen);
    open.text = "\\DEV\\TESTCFG$";
    open.open_flags = 1;
    open.open_mode = 0x2012;
    open.handle = 16;
    host::Event failed_open = open;
    failed_open.handle.reset();
    failed_open.rc = 110;
    host::Event pos = Of(host::EventOp::DosDevIOCtl);
    pos.request = host::RequestKind::Pos;
    pos.data = std::vector<uint8_t>(18, 0);
    (*pos.data)[0] = 0xDC;
    (*pos.data)[1] = 0x6D;
    host::Event failed_pos = pos;
    failed_pos.data.reset();
    failed_pos.rc = 3;
    host::Event other = Of(host::EventOp::DosDevIOCtl);
    other.handle = 16;
    other.category = 0x80;
    other.function = 0x99;
    other.rc = 22;
    host::Event close = Of(host::EventOp::DosClose);
    close.handle = 16;
    host::Event sleep = Of(host::EventOp::DosSleep);
    sleep.ms = 31;
    host::Event flags = Of(host::EventOp::DosQueryABIOSSupport);
    flags.result = 4;
    host::Event env = Of(host::EventOp::DosScanEnv);
    env.text = "MULTIMEDIAEXCEPTIONHANDLER";
    env.rc = 203;
    host::Event env_set = env;
    env_set.rc = 0;
    env_set.env_value = "OFF\x1b";
    host::Event convert = Of(host::EventOp::RMConvertID);
    convert.text = "PNPB003";
    convert.id = 0x0330D041;
    host::Event bad_convert = Of(host::EventOp::RMConvertID);
    bad_convert.text = "XYZ";
    bad_convert.rc = 0x11;
    host::Event lookup = Of(host::EventOp::RMDevIDToHandleList);
    lookup.id = 0x0330D041;
    lookup.count = 1;
    host::Event list = Of(host::EventOp::RMHandleToResourceHandleList);
    list.capacity = 8;
    list.count = 5;
    host::Event node = Of(host::EventOp::RMGetNodeInfo);
    node.handle = 0x102;
    node.node_size = 528;
    node.node_type = 6;
    host::Event bad_node = node;
    bad_node.node_type.reset();
    bad_node.rc = 0x10;
    host::Event fault = Of(host::EventOp::Fault);
    fault.signal = host::FaultSignal::Bus;

    const std::pair<host::Event, const char*> cases[] = {
        {open, "DosOpen \"\\DEV\\TESTCFG$\" size 0 attributes 0x0 flags 0x1 mode 0x2012 -> rc 0, handle 16"},
        {failed_open, "DosOpen \"\\DEV\\TESTCFG$\" size 0 attributes 0x0 flags 0x1 mode 0x2012 -> rc 110"},
        {pos, "pos   -> 0x6ddc 0x0000 0x0000 0x0000 0x0000 0x0000 0x0000 0x0000 0x0000"},
        {failed_pos, "pos   failed with rc 3"},
        {other, "DosDevIOCtl handle 16 category 0x80 function 0x99 -> rc 22"},
        {close, "DosClose handle 16 -> rc 0"},
        {sleep, "DosSleep 31 ms"},
        {flags, "DosQueryABIOSSupport -> 0x4"},
        {env, "DosScanEnv MULTIMEDIAEXCEPTIONHANDLER -> unset"},
        {env_set, "DosScanEnv MULTIMEDIAEXCEPTIONHANDLER -> \"OFF\\x1B\""},
        {Of(host::EventOp::DosSetExceptionHandler), "DosSetExceptionHandler"},
        {Of(host::EventOp::DosUnsetExceptionHandler), "DosUnsetExceptionHandler"},
        {convert, "RMConvertID \"PNPB003\" -> rc 0x0, id 0x0330d041"},
        {bad_convert, "RMConvertID \"XYZ\" -> rc 0x11"},
        {lookup, "RMDevIDToHandleList id 0x0330d041 -> rc 0x0, count 1"},
        {list, "RMHandleToResourceHandleList capacity 8 -> rc 0x0, count 5"},
        {node, "RMGetNodeInfo handle 258 size 528 -> rc 0x0, node type 6"},
        {bad_node, "RMGetNodeInfo handle 258 size 528 -> rc 0x10"},
        {fault, "fault bus"},
    };
    for (const auto& [event, line] : cases) EXPECT_EQ(LogLine(event), line);

    // The JSON log of the same events: nulls where a value is missing.
    CallReport call = Call(1, 0, {});
    for (const auto& [event, line] : cases) call.log.push_back(event);
    call.log.push_back(PortRequest(host::RequestKind::Read, 0x22E, 1, 0xAA));
    nlohmann::json log = nlohmann::json::parse(FormatJson({"pc", true, {call}, {}}, ""))["calls"][0]["log"];
    ASSERT_EQ(log.size(), call.log.size());
    EXPECT_EQ(log[0]["handle"], 16);
    EXPECT_TRUE(log[1]["handle"].is_null());
    EXPECT_EQ(log[2]["request"], "pos");
    EXPECT_EQ(log[2]["data"].get<std::string>().substr(0, 4), "dc6d");
    EXPECT_FALSE(log[2].contains("port"));
    EXPECT_TRUE(log[3]["data"].is_null());
    EXPECT_EQ(log[4]["request"], "other");
    EXPECT_TRUE(log[8]["value"].is_null());
    EXPECT_EQ(log[9]["value"], "OFF\x1b");
    EXPECT_EQ(log[12]["id"], 0x0330D041);
    EXPECT_EQ(log[16]["node_type"], 6);
    EXPECT_TRUE(log[17]["node_type"].is_null());
    EXPECT_EQ(log[18]["signal"], "bus");
    const nlohmann::json& read = log.back();
    EXPECT_EQ(read["request"], "read");
    EXPECT_EQ(read["port"], 0x22E);
    EXPECT_EQ(read["width"], 1);
    EXPECT_EQ(read["value"], 0xAA);
    EXPECT_EQ(read["params"], "");
}

}  // namespace
}  // namespace talvorn::tool
