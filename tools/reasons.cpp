// reasons.cpp: what a nonzero result means and what a DSP said, from the host event log of the call.
#include "reasons.h"

#include <map>

#include "log_lines.h"
#include "soundblaster/dsp.h"
#include "text.h"

namespace talvorn::tool {
namespace {

// Explains one call from its event log, for the reader of the report. ExplainCall branches on the
// call's result: a nonzero one goes to ResultReason, which searches the log for the event behind
// it, and zero goes to DspNotes, which replays the port traffic of each base through ReadDsp and
// notes a DSP that answered its reset but got no record. A Reason pairs a key, free of the call
// number, with the full text. ReasonPrinter remembers the keys, so a cause that comes back in
// later calls is printed once.
constexpr int RESULT_ACCESS_VIOLATION = 1;
constexpr uint32_t ERROR_OPEN_FAILED = 110;
constexpr uint16_t FM_STATUS_PORT = 0x388;
constexpr uint16_t SB_BASES[] = {0x240, 0x220};

bool IsPortRequest(const host::Event& e, host::RequestKind kind, uint16_t port) {
    return e.op == host::EventOp::DosDevIOCtl && e.request == kind && e.port == port;
}

// What the DSP at one base said during a call, as the library read it: the
// bytes each of its reads got, in the order of the commands that asked.
struct DspAnswers {
    bool reset = false;                          // a reset was completed
    int reset_reply = -1;                        // the first byte read after it
    std::vector<std::vector<uint8_t>> versions;  // the bytes read after each version command
};

// Follows the library's reads: a read gives the data port's byte once the
// read-status port has shown one, or 0xFF after DSP_STATUS_POLLS reads that
// showed none (the data port is then not read).
DspAnswers ReadDsp(const std::vector<host::Event>& log, uint16_t base) {
    DspAnswers a;
    // The last command written decides where a byte goes. It stays set after a byte is taken, so
    // all reads that follow one version command land in the same list.
    enum class Asked { Nothing, Reset, Version, Other } asked = Asked::Nothing;
    int polls = 0;
    auto take = [&](uint8_t byte) {
        polls = 0;
        // Only the first byte after a reset is kept; the -1 test drops later ones.
        if (asked == Asked::Reset && a.reset_reply < 0) a.reset_reply = byte;
        if (asked == Asked::Version && !a.versions.empty()) a.versions.back().push_back(byte);
    };
    for (const host::Event& e : log) {
        // A request that failed moved no byte, so it neither counts as a poll nor changes what was
        // asked.
        if (e.op != host::EventOp::DosDevIOCtl || e.rc != 0) continue;
        if (e.request == host::RequestKind::Write) {
            // The write of zero counts as the reset, not a nonzero write before it. Clearing the
            // reply makes reset_reply belong to the last reset, while versions gathered earlier
            // stay.
            if (e.port == base + DSP_RESET_PORT && (e.value & 0xFF) == 0x00) {
                asked = Asked::Reset;
                a.reset = true;
                a.reset_reply = -1;
                polls = 0;
            } else if (e.port == base + DSP_WRITE_PORT) {
                asked = (e.value & 0xFF) == DSP_CMD_VERSION ? Asked::Version : Asked::Other;
                if (asked == Asked::Version) a.versions.emplace_back();
                polls = 0;
            }
        } else if (e.request == host::RequestKind::Read) {
            if (e.port == base + DSP_READ_STATUS_PORT) {
                // Only empty polls in a row count: a status with the bit set, a byte taken or a
                // new command starts again from 0. The equality test is enough because take clears
                // the counter.
                if (e.value & DSP_STATUS_BIT)
                    polls = 0;
                else if (++polls == DSP_STATUS_POLLS)
                    take(0xFF);
            } else if (e.port == base + DSP_READ_DATA_PORT) {
                take(static_cast<uint8_t>(e.value));
            }
        }
    }
    return a;
}

// The version word as the library makes it of the bytes: one leading 0x00
// passed over, 0xFF for a byte that never came.
unsigned VersionWord(const std::vector<uint8_t>& bytes) {
    // Bytes 00 03 01 and 03 01 both give 0x0301; 02 alone gives 0x02ff; no bytes at all give
    // 0xffff.
    size_t i = 0;
    auto next = [&]() -> unsigned { return i < bytes.size() ? bytes[i++] : 0xFFu; };
    unsigned major = next();
    if (major == 0x00) major = next();
    return major * 0x100 + next();
}

// Matches on the port alone, and looks no further than the DeviceCount entries in use.
bool HasRecordAt(const CallReport& call, uint16_t base) {
    int count = DeviceCount(call.records);
    for (int i = 0; i < count; ++i)
        if (call.records[i].port == base) return true;
    return false;
}

std::vector<Reason> DspNotes(const CallReport& call) {
    std::vector<Reason> notes;
    // -1 means not read, which no masked byte can equal. The first successful read is kept and
    // quoted for both bases.
    int fm = -1;
    for (const host::Event& e : call.log)
        if (fm < 0 && IsPortRequest(e, host::RequestKind::Read, FM_STATUS_PORT) && e.rc == 0) fm = e.value & 0xFF;
    for (uint16_t base : SB_BASES) {
        DspAnswers a = ReadDsp(call.log, base);
        // A reply of -1 (nothing read) or 0xFF (polls ran out) is dropped here too, so a base with
        // no DSP stays silent.
        if (!a.reset || a.reset_reply != DSP_RESET_REPLY || HasRecordAt(call, base)) continue;
        std::string versions;
        if (a.versions.empty()) {
            versions = "no version asked";
        } else {
            // Compared as words, not bytes, so answers that differ only in a leading 0x00 count as
            // the same. Differing ones are listed in order, as in "versions 0x0301 then 0xffff".
            unsigned first = VersionWord(a.versions[0]);
            bool same = true;
            for (const auto& v : a.versions) same = same && VersionWord(v) == first;
            versions = Format("version 0x%04x", first);
            if (!same) {
                versions = "versions";
                for (size_t k = 0; k < a.versions.size(); ++k)
                    versions += Format("%s0x%04x", k ? " then " : " ", VersionWord(a.versions[k]));
            }
        }
        std::string fm_text = fm < 0 ? "FM status not read" : Format("FM status 0x%02x", fm);
        std::string text = Format("note: the DSP at 0x%x answered the reset (0xaa), ", base) + versions + ", " +
                           fm_text + ", but no record came of it: no device type takes that answer";
        // Key and text start out equal; ExplainCall puts the call number in the text only.
        notes.push_back({text, text});
    }
    return notes;
}

std::string OpenText(const host::Event& open) { return "the open of \"" + Escaped(open.text) + "\""; }

Reason ResultReason(const CallReport& call, const sim::Machine& machine, const std::string& open_failure) {
    const auto result = static_cast<uint32_t>(call.result);
    const host::Event* failed_open = nullptr;
    const host::Event* before_fault = nullptr;
    bool fault = false;
    const host::Event* returned = nullptr;
    // The last failed open wins, but the first host call whose rc equals the result. The pointers
    // stay good because they point into call.log, which isn't changed here.
    for (size_t i = 0; i < call.log.size(); ++i) {
        const host::Event& e = call.log[i];
        if (e.op == host::EventOp::DosOpen && e.rc != 0) failed_open = &e;
        if (e.op == host::EventOp::Fault) {
            fault = true;
            if (i > 0) before_fault = &call.log[i - 1];
        }
        if (!returned && e.rc == result &&
            (e.op == host::EventOp::DosOpen || e.op == host::EventOp::DosDevIOCtl || e.op == host::EventOp::DosClose))
            returned = &e;
    }
    std::string words;
    std::string key;  // the words without what differs from call to call (handles)
    // A result of 1 can also be an open's own error: with a failed open and no fault event in the
    // log, the branches below explain it instead.
    if (call.result == RESULT_ACCESS_VIOLATION && (fault || !failed_open)) {
        words = "an access violation was caught during the call";
        key = words;
        if (before_fault) {
            words += ", in the host call \"" + LogLine(*before_fault) + "\"";
            key += std::string(", in ") + host::EventOpName(before_fault->op);
        }
        words += "; the list was left empty";
    } else if (failed_open && failed_open->rc == result) {
        // The key stays empty in this branch and becomes the whole text below, so a different file
        // name or error prints as a new reason.
        words = result == ERROR_OPEN_FAILED ? "no driver could be opened: " + OpenText(*failed_open) + " returned 110"
                                            : OpenText(*failed_open) + Format(" returned %u", result);
        if (!open_failure.empty())
            words += " (" + Escaped(open_failure) + ")";
        else if (machine.driver.open_error == result)
            words += Format(" (the machine's [driver] open_error is %u)", result);
    } else if (returned) {
        words = "returned by the host call \"" + LogLine(*returned) + "\"";
        // LogLine carries details that vary between calls; with them in the key, each repeat would
        // look new.
        key = std::string("returned by ") + host::EventOpName(returned->op);
    } else {
        words = "no host call of this call returned it";
    }
    if (key.empty()) key = words;
    return {Format("result %d: ", call.result) + key, Format("call %u: result %d: ", call.number, call.result) + words};
}

}  // namespace

std::vector<Reason> ExplainCall(const CallReport& call, const sim::Machine& machine, const std::string& open_failure) {
    std::vector<Reason> reasons;
    if (call.result != 0) {
        reasons.push_back(ResultReason(call, machine, open_failure));
    } else {
        for (Reason& note : DspNotes(call)) {
            note.text = Format("call %u: ", call.number) + note.text;
            reasons.push_back(std::move(note));
        }
    }
    return reasons;
}

std::vector<std::string> ReasonPrinter::New(const std::vector<Reason>& reasons) {
    std::vector<std::string> lines;
    // insert reports true only for a key not seen before, so repeats inside one call are dropped
    // as well, and the first text is the one shown.
    for (const Reason& r : reasons)
        if (said_.insert(r.key).second) lines.push_back(r.text);
    return lines;
}

}  // namespace talvorn::tool
