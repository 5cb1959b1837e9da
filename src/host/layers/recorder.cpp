// recorder.cpp: what a recording learns from the answers, and the machine file it writes of them.
#include "host/layers/recorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "host/driver_protocol.h"
#include "host/machine/machine.h"
#include "host/machine/toml_chars.h"

namespace talvorn::layers {
namespace {

// A port's table is written out once it holds this many runs of reads or of
// codes, so that what is held for a port stays small however long it is read.
constexpr size_t RUNS_PER_TABLE = 64;
// The body is written to the file once this much of it is waiting.
constexpr size_t BODY_BUFFER = 64 * 1024;
// The room the head has first; it doubles when the head outgrows it.
constexpr size_t FIRST_HEAD_ROOM = 4096;
constexpr const char* ROOM_COMMENT = "# room for the lines above to grow";

std::string Hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// A TOML basic string.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (unsigned char ch : text) {
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += static_cast<char>(ch);
        } else if (ch < 0x20 || ch == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", ch);
            out += escape;
        } else {
            out += static_cast<char>(ch);
        }
    }
    return out + "\"";
}

// A key of an inline table: bare when TOML allows it.
std::string KeyText(const std::string& name) { return sim::toml_chars::IsBareKey(name) ? name : Quoted(name); }

// Appends one answer to a list of runs.
void Add(std::vector<sim::Repeated>& runs, uint32_t value) {
    if (!runs.empty() && runs.back().value == value && runs.back().times < UINT32_MAX)
        ++runs.back().times;
    else
        runs.push_back({value, 1});
}

// Answers of one kind at one port: those equal to the plain answer are only
// counted until the first that differs; every answer is kept from it on.
struct KeptAnswers {
    bool begun = false;
    uint32_t plain = 0;                // plain answers before the first that differed
    std::vector<sim::Repeated> runs;  // not yet in the body

    void Note(uint32_t value, bool differs, uint32_t plain_value) {
        if (differs && !begun) {
            begun = true;
            if (plain) runs.push_back({plain_value, plain});
        }
        if (begun)
            Add(runs, value);
        else
            ++plain;
    }
};

std::string RunsText(const std::vector<sim::Repeated>& runs) {
    std::string out = "[";
    for (size_t i = 0; i < runs.size(); ++i) {
        if (i) out += ", ";
        out += runs[i].times == 1 ? Hex(runs[i].value)
                                  : "{ value = " + Hex(runs[i].value) + ", times = " + std::to_string(runs[i].times) + " }";
    }
    return out + "]";
}

}  // namespace

struct Recording::State {
    std::string path;
    RecordingOrigin origin;
    int fd = -1;
    std::string error;

    // The file: the head's room, then the body.
    size_t head_room = FIRST_HEAD_ROOM;
    size_t body_written = 0;  // bytes of the body in the file
    std::string body;         // bytes of the body not yet in the file

    // The top level and the environment.
    uint32_t calls = 0;
    std::optional<uint32_t> hardware_flags;
    std::vector<host::EnvAnswer> env;

    // [driver]: per call, the answers that may differ from call to call.
    std::vector<sim::Repeated> open_codes, close_codes;   // runs over calls 1, 2, ...
    uint32_t open_calls = 0, close_calls = 0, pos_calls = 0;  // the calls they cover
    std::vector<std::pair<std::array<uint16_t, protocol::POS_SLOTS>, uint32_t>> pos_answers;  // runs over calls
    std::optional<uint32_t> pos_error;

    // [[port]]: what each port answered that a port no device claims would not.
    struct Port {
        uint16_t address = 0;
        KeptAnswers reads;  // plain: all ones
        KeptAnswers codes;  // plain: no error
    };
    std::vector<Port> ports;                  // in the order they were first asked
    std::vector<int32_t> port_index = std::vector<int32_t>(0x10000, -1);

    // The resource manager.
    // Texts whose conversion failed otherwise than their form says (a text
    // of the form of a device ID converts, any other fails with 0x11).
    std::map<std::string, uint32_t> convert_failures;
    std::map<ULONG, std::string> id_texts;             // the text each converted number came from
    struct Lookup {
        uint32_t rc = 0;
        uint32_t count = 0;
        std::vector<RMHANDLE> handles;  // the longest list seen
    };
    std::vector<std::pair<ULONG, Lookup>> lookups;  // by number, in the order first asked
    struct Resource {
        std::optional<uint32_t> rc;  // of its node query, once asked
        uint32_t node_type = RMTYPE_RESOURCE_NODE;
        RMResourceRecord record{};
    };
    struct Adapter {
        std::vector<ULONG> ids;  // the numbers it was found by, in the order first found
        std::optional<uint32_t> list_rc;
        uint32_t count = 0;
        std::vector<RMHANDLE> resources;  // the longest list seen
    };
    std::map<RMHANDLE, Adapter> adapters;
    std::map<RMHANDLE, Resource> resources;

    bool Failed() const { return !error.empty(); }
    void Fail(const char* what, int code) {
        if (error.empty()) error = "cannot write the recording " + path + ": " + what + std::strerror(code);
    }

    // -----------------------------------------------------------------------
    // Learning.

    Port& PortAt(uint16_t address) {
        int32_t& index = port_index[address];
        if (index < 0) {
            index = static_cast<int32_t>(ports.size());
            ports.push_back(Port{});
            ports.back().address = address;
        }
        return ports[static_cast<size_t>(index)];
    }

    void Request(uint16_t address, APIRET rc, bool read, USHORT width, ULONG value) {
        Port& p = PortAt(address);
        p.codes.Note(rc, rc != 0, 0);
        if (read && rc == 0) {
            ULONG all_ones = width == 1 ? 0xFF : 0xFFFF;
            p.reads.Note(value, value != all_ones, 0xFFFF);
        }
        if (p.reads.runs.size() >= RUNS_PER_TABLE || p.codes.runs.size() >= RUNS_PER_TABLE) PortTable(p);
    }

    // The answer of this call among runs over calls, the calls before it
    // that gave none answered like the last one that did.
    static void ForCall(std::vector<sim::Repeated>& runs, uint32_t& covered, uint32_t call, uint32_t value) {
        if (call <= covered) return;  // the first answer of a call stands for it
        if (!runs.empty() && call > covered + 1) runs.back().times += call - covered - 1;
        uint32_t missing = runs.empty() ? call - 1 : 0;
        if (missing) runs.push_back({0, missing});
        Add(runs, value);
        covered = call;
    }

    void PosAnswer(uint32_t call, const USHORT* ids) {
        if (call <= pos_calls) return;
        std::array<uint16_t, protocol::POS_SLOTS> answer{};
        std::copy_n(ids, protocol::POS_SLOTS, answer.begin());
        uint32_t times = call - pos_calls;  // the calls without a request answer like this one
        if (!pos_answers.empty() && pos_answers.back().first == answer)
            pos_answers.back().second += times;
        else
            pos_answers.push_back({answer, times});
        pos_calls = call;
    }

    // -----------------------------------------------------------------------
    // Writing.

    void PortTable(Port& p) {
        if (p.reads.runs.empty() && p.codes.runs.empty()) return;
        body += "[[port]]\naddress = " + Hex(p.address) + "\n";
        if (!p.reads.runs.empty()) body += "reads = " + RunsText(p.reads.runs) + "\n";
        if (!p.codes.runs.empty()) body += "errors = " + RunsText(p.codes.runs) + "\n";
        body += "\n";
        p.reads.runs.clear();
        p.codes.runs.clear();
        if (body.size() >= BODY_BUFFER) WriteBody();
    }

    void WriteAt(const std::string& text, size_t offset) {
        size_t done = 0;
        while (done < text.size() && !Failed()) {
            ssize_t n = ::pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) Fail("", errno);
            if (n == 0) Fail("", EIO);
            if (n > 0) done += static_cast<size_t>(n);
        }
    }

    void WriteBody() {
        if (Failed() || body.empty()) return;
        WriteAt(body, head_room + body_written);
        body_written += body.size();
        body.clear();
    }

    // Moves the body further into the file, from its end backwards.
    void MoveBody(size_t new_room) {
        std::vector<char> chunk(BODY_BUFFER);
        size_t left = body_written;
        while (left > 0 && !Failed()) {
            size_t n = std::min(left, chunk.size());
            size_t from = head_room + left - n;
            ssize_t got = ::pread(fd, chunk.data(), n, static_cast<off_t>(from));
            if (got != static_cast<ssize_t>(n)) {
                Fail("", got < 0 ? errno : EIO);
                return;
            }
            WriteAt(std::string(chunk.data(), n), new_room + left - n);
            left -= n;
        }
        head_room = new_room;
    }

    std::string DriverText() const {
        std::string out;
        auto by_call = [&](const char* single, const char* list, const std::vector<sim::Repeated>& runs) {
            if (runs.empty()) return;
            bool same = runs.size() == 1;
            if (same) {
                if (runs[0].value) out += std::string(single) + " = " + Hex(runs[0].value) + "\n";
                return;
            }
            out += std::string(list) + " = [";
            bool first = true;
            for (const sim::Repeated& r : runs)
                for (uint32_t k = 0; k < r.times; ++k) {
                    out += (first ? "" : ", ") + Hex(r.value);
                    first = false;
                }
            out += "]\n";
        };
        by_call("open_error", "open_errors", open_codes);
        by_call("close_error", "close_errors", close_codes);
        auto ids_text = [](const std::array<uint16_t, protocol::POS_SLOTS>& ids) {
            std::string text = "[";
            for (size_t i = 0; i < ids.size(); ++i) text += (i ? ", " : "") + Hex(ids[i]);
            return text + "]";
        };
        if (pos_answers.size() == 1) {
            out += "pos_ids = " + ids_text(pos_answers[0].first) + "\n";
        } else if (pos_answers.size() > 1) {
            out += "pos_ids_by_call = [";
            bool first = true;
            for (const auto& [ids, times] : pos_answers)
                for (uint32_t k = 0; k < times; ++k) {
                    out += (first ? "" : ", ") + ids_text(ids);
                    first = false;
                }
            out += "]\n";
        }
        if (pos_error) out += "pos_error = " + Hex(*pos_error) + "\n";
        return out;
    }

    std::string IdText(ULONG id) const {
        auto it = id_texts.find(id);
        if (it != id_texts.end()) return it->second;
        char text[8];
        return host::EisaIdText(id, text) ? std::string(text) : std::string();
    }

    std::string ResourceText(RMHANDLE handle) const {
        auto it = resources.find(handle);
        Resource r = it == resources.end() ? Resource{} : it->second;
        std::string out = "{ ";
        ULONG type = r.record.resourceType;
        const char* kind = sim::ResourceKindName(type);
        if (!r.rc || *r.rc != 0) kind = "io";  // its type was never answered
        if (kind)
            out += std::string(kind) + " = " + Hex(r.record.value);
        else
            out += "type = " + Hex(type) + ", value = " + Hex(r.record.value);
        out += ", handle = " + Hex(handle);
        if (r.rc && *r.rc == 0) {
            if (r.node_type != RMTYPE_RESOURCE_NODE) out += ", node_type = " + Hex(r.node_type);
            bool data = false;
            for (UCHAR byte : r.record.data) data = data || byte;
            if (data) {
                out += ", data = \"";
                for (UCHAR byte : r.record.data) {
                    char two[4];
                    std::snprintf(two, sizeof two, "%02x", byte);
                    out += two;
                }
                out += "\"";
            }
        }
        if (r.rc && *r.rc != 0) out += ", node_error = " + Hex(*r.rc);
        return out + " }";
    }

    std::string AdaptersText() const {
        // Handles nobody was told get numbers above every known one.
        RMHANDLE next = 0;
        for (const auto& [h, a] : adapters) next = std::max(next, h);
        for (const auto& [h, r] : resources) next = std::max(next, h);
        for (const auto& [id, l] : lookups)
            for (RMHANDLE h : l.handles) next = std::max(next, h);
        ++next;
        struct Out {
            RMHANDLE handle;
            std::vector<std::string> ids;
            const Adapter* known;
            uint32_t lookup_error;
            bool no_handle;
        };
        std::vector<Out> out;
        for (const auto& [h, a] : adapters) {
            Out o{h, {}, &a, 0, false};
            for (ULONG id : a.ids) o.ids.push_back(IdText(id));
            if (o.ids.empty()) o.ids.push_back("");
            out.push_back(o);
        }
        for (const auto& [id, l] : lookups) {
            if (l.rc != 0) {
                out.push_back({next++, {IdText(id)}, nullptr, l.rc, false});
                continue;
            }
            for (uint32_t k = static_cast<uint32_t>(l.handles.size()); k < l.count; ++k)
                out.push_back({next++, {IdText(id)}, nullptr, 0, false});
        }
        // A text whose conversion failed: on an adapter with its number, or
        // on one of its own that no lookup finds.
        std::vector<std::pair<size_t, uint32_t>> convert_errors;
        for (const auto& [text, rc] : convert_failures) {
            ULONG id = 0;
            size_t at = out.size();
            if (host::ConvertEisaId(text.c_str(), &id))
                for (size_t i = 0; i < out.size() && at == out.size(); ++i)
                    if (out[i].known && std::find(out[i].known->ids.begin(), out[i].known->ids.end(), id) !=
                                            out[i].known->ids.end())
                        at = i;
            if (at == out.size()) {
                out.push_back({next++, {text}, nullptr, 0, true});
            } else if (std::find(out[at].ids.begin(), out[at].ids.end(), text) == out[at].ids.end()) {
                out[at].ids.push_back(text);
            }
            convert_errors.push_back({at, rc});
        }
        std::string text;
        for (size_t i = 0; i < out.size(); ++i) {
            const Out& o = out[i];
            text += "[[adapter]]\nhandle = " + Hex(o.handle) + "\n";
            if (o.ids.size() == 1) {
                text += "id = " + Quoted(o.ids[0]) + "\n";
            } else {
                text += "ids = [";
                for (size_t k = 0; k < o.ids.size(); ++k) text += (k ? ", " : "") + Quoted(o.ids[k]);
                text += "]\n";
            }
            for (const auto& [at, rc] : convert_errors)
                if (at == i) {
                    text += "convert_error = " + Hex(rc) + "\n";
                    break;
                }
            if (o.lookup_error) text += "lookup_error = " + Hex(o.lookup_error) + "\n";
            if (o.no_handle) text += "no_handle = true\n";
            if (o.known && o.known->list_rc && *o.known->list_rc) text += "list_error = " + Hex(*o.known->list_rc) + "\n";
            if (o.known && (!o.known->resources.empty() || o.known->count)) {
                text += "resources = [\n";
                for (RMHANDLE r : o.known->resources) text += "  " + ResourceText(r) + ",\n";
                for (uint32_t k = static_cast<uint32_t>(o.known->resources.size()); k < o.known->count; ++k)
                    text += "  " + ResourceText(next++) + ",\n";
                text += "]\n";
            }
            text += "\n";
        }
        return text;
    }

    std::string HeadText() const {
        std::string out = "# A recording of machine " + Quoted(origin.machine) + ", made by " + origin.tool + " at " +
                          origin.when + ".\n# It holds what the host answered; replay it with --machine and the same --calls.\n";
        out += "recording = true\nname = " + Quoted(origin.machine) + "\ncalls = " + std::to_string(calls) + "\n";
        if (hardware_flags) out += "hardware_flags = " + Hex(*hardware_flags) + "\n";
        std::string driver = DriverText();
        if (!driver.empty()) out += "\n[driver]\n" + driver;
        out += "\n[host]\nenv = {";
        for (size_t i = 0; i < env.size(); ++i)
            out += std::string(i ? ", " : " ") + KeyText(env[i].name) + " = " +
                   (env[i].value ? Quoted(*env[i].value) : std::string("false"));
        out += env.empty() ? "}\n\n" : " }\n\n";
        out += AdaptersText();
        return out;
    }

    void WriteHead() {
        if (Failed()) return;
        std::string head = HeadText();
        size_t needed = head.size() + std::strlen(ROOM_COMMENT) + 2;
        if (needed > head_room) {
            size_t room = head_room;
            while (room < needed + FIRST_HEAD_ROOM) room *= 2;
            WriteBody();
            MoveBody(room);
        }
        std::string room_line = ROOM_COMMENT;
        room_line.append(head_room - head.size() - room_line.size() - 1, ' ');
        WriteAt(head + room_line + "\n", 0);
    }

    bool Flush() {
        for (Port& p : ports) PortTable(p);
        WriteBody();
        WriteHead();
        return !Failed();
    }
};

// ---------------------------------------------------------------------------
// The wrappers.

namespace {

class RecordingDriver final : public host::DriverBackend {
public:
    RecordingDriver(Recording::State& s, std::unique_ptr<host::DriverBackend> inner) : s_(s), inner_(std::move(inner)) {}

    APIRET Open(const char* name, HFILE* handle, ULONG open_flags, ULONG open_mode) override {
        APIRET rc = inner_->Open(name, handle, open_flags, open_mode);
        if (host::IsDriverName(name)) Recording::State::ForCall(s_.open_codes, s_.open_calls, Call(), rc);
        return rc;
    }
    APIRET Close(HFILE handle) override {
        bool open = inner_->IsOpen(handle);
        APIRET rc = inner_->Close(handle);
        if (open) Recording::State::ForCall(s_.close_codes, s_.close_calls, Call(), rc);
        return rc;
    }
    APIRET ReadPort(USHORT port, USHORT width, ULONG* value) override {
        APIRET rc = inner_->ReadPort(port, width, value);
        s_.Request(port, rc, true, width, rc == 0 ? *value : 0);
        return rc;
    }
    APIRET WritePort(USHORT port, USHORT width, ULONG value) override {
        APIRET rc = inner_->WritePort(port, width, value);
        s_.Request(port, rc, false, width, 0);
        return rc;
    }
    APIRET QueryPosIds(USHORT ids[protocol::POS_SLOTS]) override {
        APIRET rc = inner_->QueryPosIds(ids);
        if (rc == 0)
            s_.PosAnswer(Call(), ids);
        else if (!s_.pos_error)
            s_.pos_error = rc;
        return rc;
    }
    bool IsOpen(HFILE handle) const override { return inner_->IsOpen(handle); }
    const std::string& OpenFailure() const override { return inner_->OpenFailure(); }

private:
    static uint32_t Call() { return std::max<uint32_t>(host::CallsBegun(), 1); }
    Recording::State& s_;
    std::unique_ptr<host::DriverBackend> inner_;
};

class RecordingResources final : public host::ResourceManagerBackend {
public:
    RecordingResources(Recording::State& s, std::unique_ptr<host::ResourceManagerBackend> inner)
        : s_(s), inner_(std::move(inner)) {}

    APIRET ConvertId(const char* text, ULONG* id) override {
        APIRET rc = inner_->ConvertId(text, id);
        ULONG natural_id = 0;
        bool converts = host::ConvertEisaId(text, &natural_id);
        if (rc == 0) {
            s_.id_texts.emplace(*id, text);
        } else if (rc != (converts ? 0 : host::RM_ERROR_BAD_ID_TEXT)) {
            s_.convert_failures.emplace(text, rc);
        }
        return rc;
    }

    APIRET DeviceIdToHandles(ULONG id, RMHandleListHead* list, RMHANDLE* handles) override {
        APIRET rc = inner_->DeviceIdToHandles(id, list, handles);
        auto it = std::find_if(s_.lookups.begin(), s_.lookups.end(), [id](const auto& l) { return l.first == id; });
        if (it == s_.lookups.end()) {
            s_.lookups.push_back({id, {}});
            it = s_.lookups.end() - 1;
            it->second.rc = rc;
        }
        if (rc == 0) {
            Recording::State::Lookup& l = it->second;
            l.count = std::max<uint32_t>(l.count, list->count);
            size_t given = std::min<size_t>(list->count, list->capacity);
            for (size_t k = l.handles.size(); k < given; ++k) l.handles.push_back(handles[k]);
            for (size_t k = 0; k < given; ++k) {
                Recording::State::Adapter& a = s_.adapters[handles[k]];
                if (std::find(a.ids.begin(), a.ids.end(), id) == a.ids.end()) a.ids.push_back(id);
            }
        }
        return rc;
    }

    APIRET AdapterToResourceHandles(RMHANDLE adapter, RMHandleListHead* list, RMHANDLE* handles) override {
        APIRET rc = inner_->AdapterToResourceHandles(adapter, list, handles);
        auto known = s_.adapters.find(adapter);
        if (known == s_.adapters.end()) {
            if (rc == host::RM_ERROR_BAD_HANDLE) return rc;  // what a handle that names no adapter gets anyway
            known = s_.adapters.emplace(adapter, Recording::State::Adapter{}).first;
        }
        Recording::State::Adapter& a = known->second;
        if (!a.list_rc) a.list_rc = rc;
        if (rc == 0) {
            a.count = std::max<uint32_t>(a.count, list->count);
            size_t given = std::min<size_t>(list->count, list->capacity);
            for (size_t k = a.resources.size(); k < given; ++k) a.resources.push_back(handles[k]);
        }
        return rc;
    }

    APIRET NodeInfo(RMHANDLE handle, ULONG* node_type, const RMResourceRecord** record) override {
        APIRET rc = inner_->NodeInfo(handle, node_type, record);
        bool listed = false;
        for (const auto& [h, a] : s_.adapters)
            listed = listed || std::find(a.resources.begin(), a.resources.end(), handle) != a.resources.end();
        if (!listed && rc == host::RM_ERROR_BAD_HANDLE) return rc;
        Recording::State::Resource& r = s_.resources[handle];
        if (!r.rc) {
            r.rc = rc;
            if (rc == 0) {
                r.node_type = *node_type;
                r.record = **record;
            }
        }
        return rc;
    }

private:
    Recording::State& s_;
    std::unique_ptr<host::ResourceManagerBackend> inner_;
};

}  // namespace

std::unique_ptr<Recording> Recording::Create(const std::string& path, RecordingOrigin origin, std::string* error) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        *error = "cannot write the recording " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0 || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode) || S_ISCHR(info.st_mode)) {
        ::close(fd);
        *error = "cannot write the recording " + path + ": it must be a file, which is rewritten in place as the run goes";
        return nullptr;
    }
    std::unique_ptr<Recording> r(new Recording);
    r->state_ = std::make_unique<State>();
    r->state_->path = path;
    r->state_->origin = std::move(origin);
    r->state_->fd = fd;
    r->state_->WriteHead();  // a recording of nothing, until there is more
    if (r->state_->Failed()) {
        *error = r->state_->error;
        return nullptr;
    }
    return r;
}

Recording::~Recording() {
    if (state_ && state_->fd >= 0) ::close(state_->fd);
}

std::unique_ptr<host::DriverBackend> Recording::AroundDriver(std::unique_ptr<host::DriverBackend> inner) {
    return std::make_unique<RecordingDriver>(*state_, std::move(inner));
}

std::unique_ptr<host::ResourceManagerBackend> Recording::AroundResources(
    std::unique_ptr<host::ResourceManagerBackend> inner) {
    return std::make_unique<RecordingResources>(*state_, std::move(inner));
}

bool Recording::Flush() { return state_->fd >= 0 ? state_->Flush() : !state_->Failed(); }

bool Recording::Finish() {
    bool ok = Flush();
    if (state_->fd >= 0) {
        if (::close(state_->fd) != 0 && ok) {
            state_->Fail("", errno);
            ok = false;
        }
        state_->fd = -1;
    }
    return ok;
}

const std::string& Recording::Error() const { return state_->error; }

void Recording::CallBegun(uint32_t call, const char* name, const char* value) {
    state_->calls = call;
    EnvironmentRead(name, value);
}

void Recording::EnvironmentRead(const char* name, const char* value) {
    for (const host::EnvAnswer& known : state_->env)
        if (known.name == name) return;  // the first answer stands for the run
    host::EnvAnswer answer{name, value ? std::optional<std::string>(value) : std::nullopt};
    state_->env.push_back(std::move(answer));
}

void Recording::HardwareFlagsRead(uint32_t flags) {
    if (!state_->hardware_flags) state_->hardware_flags = flags;
}

void Recording::FaultDue(const host::FaultPlan& plan) {
    State& s = *state_;
    if (s.fd < 0) return;
    for (State::Port& p : s.ports) s.PortTable(p);
    std::string at;
    switch (plan.at) {
        case host::FaultSite::Open: at = "open"; break;
        case host::FaultSite::Close: at = "close"; break;
        case host::FaultSite::Pos: at = "pos"; break;
        case host::FaultSite::Read: at = "read " + Hex(plan.number); break;
        case host::FaultSite::Write: at = "write " + Hex(plan.number); break;
        case host::FaultSite::Request: at = "request " + std::to_string(plan.number); break;
        case host::FaultSite::Sleep: at = "sleep"; break;
        case host::FaultSite::Rm: at = "rm " + plan.id; break;
    }
    s.body += "[[fault]]\ncall = " + std::to_string(plan.call) + "\nat = " + Quoted(at) + "\nsignal = " +
              Quoted(host::FaultSignalName(plan.signal)) + "\n\n";
    s.Flush();  // the fault may end the process
}

}  // namespace talvorn::layers
