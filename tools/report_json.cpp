// report_json.cpp: the JSON report, the one format that scripts may rely on.
#include <algorithm>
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

// A call's part of the document is written by hand, exactly as nlohmann's
// dump (indent 2, ensure_ascii) writes it: a call has 16 records and, with
// --log, an object for each host call, thousands of values a call. The
// writer writes into the room of one text; nothing is allocated per value.
class JsonWriter {
  public:
    // Writes into out from `used` on (what lies beyond is room to write
    // into); depth: the nesting of the value about to be written (2 for an
    // element of "calls"). Finish() trims out to what was written.
    JsonWriter(std::string& out, size_t used, unsigned depth)
        : out_(out), at_(out.data() + used), end_(out.data() + out.size()), depth_(depth) {}

    void BeginObject() { Open('{'); }
    void EndObject() { Close('}'); }
    void BeginArray() { Open('['); }
    void EndArray() { Close(']'); }

    // The key of the next member of the object being written: a name of
    // the format's own, never in need of escapes.
    template <size_t N>
    void Key(const char (&key)[N]) {
        Separate();
        char* at = Room(N + 3);
        *at++ = '"';
        std::memcpy(at, key, N - 1);
        std::memcpy(at + N - 1, "\": ", 3);
        at_ += N + 3;
        key_written_ = true;
    }

    void Unsigned(uint64_t value) {
        Value();
        Digits(value);
    }
    void Signed(int64_t value) {
        Value();
        if (value < 0) *Room(1) = '-', ++at_;
        Digits(value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value));
    }
    void Null() {
        Value();
        std::memcpy(Room(4), "null", 4);
        at_ += 4;
    }
    // Bytes from the library or the host are not UTF-8: each byte stands for
    // the character of its value, so that a byte above 0x7E comes out as
    // \u00XX of its value (as nlohmann's ensure_ascii writes U+007F and
    // above) and the controls as nlohmann escapes them.
    void Text(std::string_view bytes) {
        Value();
        char* start = Room(6 * bytes.size() + 2);
        char* at = start;
        *at++ = '"';
        for (char ch : bytes) {
            auto b = static_cast<unsigned char>(ch);
            if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\') {
                *at++ = ch;
                continue;
            }
            *at++ = '\\';
            switch (b) {
                case '"': *at++ = '"'; continue;
                case '\\': *at++ = '\\'; continue;
                case '\b': *at++ = 'b'; continue;
                case '\f': *at++ = 'f'; continue;
                case '\n': *at++ = 'n'; continue;
                case '\r': *at++ = 'r'; continue;
                case '\t': *at++ = 't'; continue;
                default: break;
            }
            at[0] = 'u', at[1] = '0', at[2] = '0', at[3] = HEX[b >> 4], at[4] = HEX[b & 0xF];
            at += 5;
        }
        *at++ = '"';
        at_ += static_cast<size_t>(at - start);
    }
    void Text(const char* text) { Text(std::string_view(text)); }
    // Bytes as a string of two lower-case hexadecimal digits each.
    void HexBytes(const uint8_t* bytes, size_t size) {
        Value();
        char* at = Room(2 * size + 2);
        *at++ = '"';
        for (size_t i = 0; i < size; ++i) {
            *at++ = HEX[bytes[i] >> 4];
            *at++ = HEX[bytes[i] & 0xF];
        }
        *at = '"';
        at_ += 2 * size + 2;
    }

    void Finish() { out_.resize(static_cast<size_t>(at_ - out_.data())); }

  private:
    static constexpr char HEX[] = "0123456789abcdef";
    static constexpr size_t MAX_DEPTH = 4;  // a call's document is three deep

    // At least n bytes free at the end of what was written.
    char* Room(size_t n) {
        if (static_cast<size_t>(end_ - at_) < n) Grow(n);
        return at_;
    }
    // The text grows by doubling, so that a call's text is resized only a
    // few times.
    [[gnu::noinline]] void Grow(size_t n) {
        size_t used = static_cast<size_t>(at_ - out_.data());
        out_.resize(std::max(2 * out_.size(), used + n + 1024));
        at_ = out_.data() + used;
        end_ = out_.data() + out_.size();
    }
    void Digits(uint64_t value) {
        size_t length = 1;
        for (uint64_t rest = value / 10; rest != 0; rest /= 10) ++length;
        char* at = Room(length) + length;
        do {
            *--at = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        at_ += length;
    }
    // A line feed and the indentation of the current depth, copied whole
    // from a line of spaces (what lies beyond is written over next).
    void Indent() {
        static constexpr char LINE[32] = "\n                              ";
        static_assert(sizeof LINE >= 1 + 2 * (MAX_DEPTH + 2));  // a call starts two deep
        std::memcpy(Room(sizeof LINE), LINE, sizeof LINE);
        at_ += 1 + 2 * depth_;
    }
    // Before a value: in an array, the separator and indentation; after a
    // key, nothing.
    void Value() {
        if (key_written_) {
            key_written_ = false;
            return;
        }
        Separate();
    }
    void Separate() {
        if (open_ == 0) return;  // the outermost value
        if (!first_[open_ - 1]) *Room(1) = ',', ++at_;
        first_[open_ - 1] = false;
        Indent();
    }
    void Open(char bracket) {
        Value();
        *Room(1) = bracket, ++at_;
        first_[open_++] = true;
        ++depth_;
    }
    void Close(char bracket) {
        --depth_;
        bool empty = first_[--open_];
        if (!empty) Indent();
        *Room(1) = bracket, ++at_;
    }

    std::string& out_;
    char* at_;   // where the next byte goes: out_ beyond it is room not yet written
    char* end_;  // the end of out_
    unsigned depth_;
    // Per open object or array, outermost first: whether it has no member
    // yet.
    bool first_[MAX_DEPTH] = {};
    unsigned open_ = 0;
    bool key_written_ = false;
};

void WriteRecord(JsonWriter& w, int index, const DeviceRecord& r) {
    w.BeginObject();
    w.Key("index"), w.Signed(index);
    w.Key("type"), w.Unsigned(r.type);
    const char* name = TypeName(r.type);
    w.Key("type_name");
    name ? w.Text(name) : w.Null();
    w.Key("port"), w.Signed(r.port);
    w.Key("description"), w.Text(DescriptionText(r));
    w.Key("IOBase"), w.Signed(r.IOBase);
    w.Key("MPUBase"), w.Signed(r.MPUBase);
    w.Key("IRQ"), w.Signed(r.IRQ);
    w.Key("MPUIRQ"), w.Signed(r.MPUIRQ);
    w.Key("DMA8"), w.Signed(r.DMA8);
    w.Key("DMA16"), w.Signed(r.DMA16);
    uint8_t bytes[sizeof r];
    std::memcpy(bytes, &r, sizeof r);
    w.Key("bytes"), w.HexBytes(bytes, sizeof bytes);
    w.EndObject();
}

template <class T>
void UnsignedOrNull(JsonWriter& w, const std::optional<T>& value) {
    value ? w.Unsigned(*value) : w.Null();
}

void WriteIoctlFields(JsonWriter& w, const host::Event& e) {
    w.Key("handle"), w.Unsigned(e.handle.value_or(0));
    w.Key("category"), w.Unsigned(e.category);
    w.Key("function"), w.Unsigned(e.function);
    w.Key("params"), w.HexBytes(e.params.data(), e.params.size());
    w.Key("param_max"), w.Unsigned(e.param_max);
    w.Key("data_max"), w.Unsigned(e.data_max);
    w.Key("data");
    e.data ? w.HexBytes(e.data->data(), e.data->size()) : w.Null();
    w.Key("rc"), w.Unsigned(e.rc);
    w.Key("request"), w.Text(host::RequestKindName(e.request));
    if (e.request == host::RequestKind::Read || e.request == host::RequestKind::Write) {
        w.Key("port"), w.Unsigned(e.port);
        w.Key("width"), w.Unsigned(e.width);
        w.Key("value"), w.Unsigned(e.value);
    }
}

void WriteEvent(JsonWriter& w, const host::Event& e) {
    w.BeginObject();
    w.Key("op"), w.Text(host::EventOpName(e.op));
    switch (e.op) {
        case host::EventOp::DosOpen:
            w.Key("name"), w.Text(e.text);
            w.Key("size"), w.Unsigned(e.size);
            w.Key("attributes"), w.Unsigned(e.attributes);
            w.Key("open_flags"), w.Unsigned(e.open_flags);
            w.Key("open_mode"), w.Unsigned(e.open_mode);
            w.Key("rc"), w.Unsigned(e.rc);
            w.Key("handle"), UnsignedOrNull(w, e.handle);
            break;
        case host::EventOp::DosDevIOCtl: WriteIoctlFields(w, e); break;
        case host::EventOp::DosClose:
            w.Key("handle"), w.Unsigned(e.handle.value_or(0));
            w.Key("rc"), w.Unsigned(e.rc);
            break;
        case host::EventOp::DosSleep: w.Key("ms"), w.Unsigned(e.ms); break;
        case host::EventOp::DosQueryABIOSSupport: w.Key("result"), w.Unsigned(e.result); break;
        case host::EventOp::DosScanEnv:
            w.Key("name"), w.Text(e.text);
            w.Key("rc"), w.Unsigned(e.rc);
            w.Key("value");
            e.env_value ? w.Text(*e.env_value) : w.Null();
            break;
        case host::EventOp::DosSetExceptionHandler:
        case host::EventOp::DosUnsetExceptionHandler: break;
        case host::EventOp::RMConvertID:
            w.Key("text"), w.Text(e.text);
            w.Key("rc"), w.Unsigned(e.rc);
            w.Key("id"), w.Unsigned(e.id);
            break;
        case host::EventOp::RMDevIDToHandleList:
            w.Key("id"), w.Unsigned(e.id);
            w.Key("count"), w.Unsigned(e.count);
            w.Key("rc"), w.Unsigned(e.rc);
            break;
        case host::EventOp::RMHandleToResourceHandleList:
            w.Key("capacity"), w.Unsigned(e.capacity);
            w.Key("count"), w.Unsigned(e.count);
            w.Key("rc"), w.Unsigned(e.rc);
            break;
        case host::EventOp::RMGetNodeInfo:
            w.Key("handle"), w.Unsigned(e.handle.value_or(0));
            w.Key("size"), w.Unsigned(e.node_size);
            w.Key("rc"), w.Unsigned(e.rc);
            w.Key("node_type"), UnsignedOrNull(w, e.node_type);
            break;
        case host::EventOp::Fault: w.Key("signal"), w.Text(host::FaultSignalName(e.signal)); break;
    }
    w.EndObject();
}

// A call as an element of "calls", two levels in.
void WriteCall(std::string& out, size_t used, const CallReport& call, bool with_log) {
    JsonWriter w(out, used, 2);
    w.BeginObject();
    w.Key("call"), w.Unsigned(call.number);
    w.Key("result"), w.Signed(call.result);
    w.Key("count"), w.Signed(DeviceCount(call.records));
    w.Key("records");
    w.BeginArray();
    for (int i = 0; i < MAX_DEVICES; ++i) WriteRecord(w, i, call.records[i]);
    w.EndArray();
    if (with_log) {
        w.Key("log");
        w.BeginArray();
        for (const host::Event& e : call.log) WriteEvent(w, e);
        w.EndArray();
    }
    w.EndObject();
    w.Finish();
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
    std::string out = first ? "\n    " : ",\n    ";
    // Room for about what the records and the logged host calls take, so
    // that the text seldom grows.
    size_t used = out.size();
    out.resize(MAX_DEVICES * 640 + (report.with_log ? call.log.size() * 400 : 0));
    WriteCall(out, used, call, report.with_log);
    return out;
}

std::string JsonEnd(const Report&, bool after_calls) { return after_calls ? "\n  ]\n}\n" : "]\n}\n"; }

}  // namespace

const ReportFormat JSON_FORMAT{JsonBegin, JsonCall, JsonEnd};

}  // namespace talvorn::tool
