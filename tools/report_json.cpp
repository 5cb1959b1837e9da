// report_json.cpp: the JSON report, the one format that scripts may rely on.
#include <cstring>
#include <nlohmann/json.hpp>

#include "report.h"
#include "text.h"

namespace talvorn::tool {
namespace {

using Json = nlohmann::ordered_json;

// Bytes from the library or the host are not UTF-8: each byte stands for
// the character of its value, so that a byte above 0x7F comes out as
// \u00XX of its value.
std::string BytesAsText(std::string_view bytes) {
    std::string out;
    for (char ch : bytes) {
        auto b = static_cast<unsigned char>(ch);
        if (b < 0x80) {
            out += ch;
        } else {
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

std::string HexDigits(const uint8_t* bytes, size_t size) {
    std::string out;
    for (size_t i = 0; i < size; ++i) out += Format("%02x", bytes[i]);
    return out;
}
std::string HexDigits(const std::vector<uint8_t>& bytes) { return HexDigits(bytes.data(), bytes.size()); }

Json RecordJson(int index, const DeviceRecord& r) {
    Json j;
    j["index"] = index;
    j["type"] = r.type;
    const char* name = TypeName(r.type);
    j["type_name"] = name ? Json(name) : Json(nullptr);
    j["port"] = r.port;
    j["description"] = BytesAsText(DescriptionText(r));
    j["IOBase"] = r.IOBase;
    j["MPUBase"] = r.MPUBase;
    j["IRQ"] = r.IRQ;
    j["MPUIRQ"] = r.MPUIRQ;
    j["DMA8"] = r.DMA8;
    j["DMA16"] = r.DMA16;
    uint8_t bytes[sizeof r];
    std::memcpy(bytes, &r, sizeof r);
    j["bytes"] = HexDigits(bytes, sizeof bytes);
    return j;
}

template <class T>
Json OrNull(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

void AddIoctlFields(Json& j, const host::Event& e) {
    j["handle"] = e.handle.value_or(0);
    j["category"] = e.category;
    j["function"] = e.function;
    j["params"] = HexDigits(e.params);
    j["param_max"] = e.param_max;
    j["data_max"] = e.data_max;
    j["data"] = e.data ? Json(HexDigits(*e.data)) : Json(nullptr);
    j["rc"] = e.rc;
    j["request"] = host::RequestKindName(e.request);
    if (e.request == host::RequestKind::Read || e.request == host::RequestKind::Write) {
        j["port"] = e.port;
        j["width"] = e.width;
        j["value"] = e.value;
    }
}

Json EventJson(const host::Event& e) {
    Json j;
    j["op"] = host::EventOpName(e.op);
    switch (e.op) {
        case host::EventOp::DosOpen:
            j["name"] = BytesAsText(e.text);
            j["size"] = e.size;
            j["attributes"] = e.attributes;
            j["open_flags"] = e.open_flags;
            j["open_mode"] = e.open_mode;
            j["rc"] = e.rc;
            j["handle"] = OrNull(e.handle);
            break;
        case host::EventOp::DosDevIOCtl: AddIoctlFields(j, e); break;
        case host::EventOp::DosClose:
            j["handle"] = e.handle.value_or(0);
            j["rc"] = e.rc;
            break;
        case host::EventOp::DosSleep: j["ms"] = e.ms; break;
        case host::EventOp::DosQueryABIOSSupport: j["result"] = e.result; break;
        case host::EventOp::DosScanEnv:
            j["name"] = BytesAsText(e.text);
            j["rc"] = e.rc;
            j["value"] = e.env_value ? Json(BytesAsText(*e.env_value)) : Json(nullptr);
            break;
        case host::EventOp::DosSetExceptionHandler:
        case host::EventOp::DosUnsetExceptionHandler: break;
        case host::EventOp::RMConvertID:
            j["text"] = BytesAsText(e.text);
            j["rc"] = e.rc;
            j["id"] = e.id;
            break;
        case host::EventOp::RMDevIDToHandleList:
            j["id"] = e.id;
            j["count"] = e.count;
            j["rc"] = e.rc;
            break;
        case host::EventOp::RMHandleToResourceHandleList:
            j["capacity"] = e.capacity;
            j["count"] = e.count;
            j["rc"] = e.rc;
            break;
        case host::EventOp::RMGetNodeInfo:
            j["handle"] = e.handle.value_or(0);
            j["size"] = e.node_size;
            j["rc"] = e.rc;
            j["node_type"] = OrNull(e.node_type);
            break;
        case host::EventOp::Fault: j["signal"] = host::FaultSignalName(e.signal); break;
    }
    return j;
}

Json CallJson(const CallReport& call, bool with_log) {
    Json j;
    j["call"] = call.number;
    j["result"] = call.result;
    j["count"] = DeviceCount(call.records);
    Json records = Json::array();
    for (int i = 0; i < MAX_DEVICES; ++i) records.push_back(RecordJson(i, call.records[i]));
    j["records"] = std::move(records);
    if (with_log) {
        Json log = Json::array();
        for (const host::Event& e : call.log) log.push_back(EventJson(e));
        j["log"] = std::move(log);
    }
    return j;
}

// The document is written in pieces: the head up to the opening of "calls",
// each call indented as one element of it, then the closings. Together they
// are exactly what dumping the whole document at once gives (a test holds
// them to it). ensure_ascii: every character outside ASCII as \uXXXX, so
// that the bytes of a description read back exactly; a machine named after a
// file whose name is not UTF-8 gets U+FFFD for its stray bytes.
std::string Dump(const Json& j) { return j.dump(2, ' ', true, Json::error_handler_t::replace); }

std::string JsonBegin(const Report& report, const char* compile_date_time) {
    Json head;
    head["machine"] = report.machine;
    // true, false, or "mixed" with the services named in native_services.
    switch (report.runs_on.kind) {
        case RunsOn::Kind::Simulated: head["simulated"] = true; break;
        case RunsOn::Kind::Native: head["simulated"] = false; break;
        case RunsOn::Kind::Mixed: head["simulated"] = "mixed"; break;
    }
    head["native_services"] = report.runs_on.native_services;
    head["compile_date_time"] = BytesAsText(compile_date_time);
    std::string text = Dump(head);
    text.erase(text.size() - 2);  // the object's closing "\n}"
    return text + ",\n  \"calls\": [";
}

std::string JsonCall(const Report& report, const CallReport& call, bool first) {
    std::string text = Dump(CallJson(call, report.with_log));
    std::string out = first ? "\n    " : ",\n    ";
    out.reserve(out.size() + text.size() + text.size() / 8);
    for (char ch : text) {
        out += ch;
        if (ch == '\n') out += "    ";
    }
    return out;
}

std::string JsonEnd(const Report&, bool after_calls) { return after_calls ? "\n  ]\n}\n" : "]\n}\n"; }

}  // namespace

const ReportFormat JSON_FORMAT{JsonBegin, JsonCall, JsonEnd};

}  // namespace talvorn::tool
