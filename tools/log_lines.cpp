// log_lines.cpp: the event log as lines a person can follow, port requests decoded.
//
// Each line is written straight onto the end of the report's text: a log
// has a line for each of a call's host calls, and a long run has many calls.
#include "log_lines.h"

#include <string_view>

#include "text.h"

namespace talvorn::tool {
namespace {

void Quoted(std::string& out, std::string_view text) {
    out += '"';
    out += Escaped(text);
    out += '"';
}

// " 0x..." in lower-case hexadecimal, at least `digits` digits.
void Hex(std::string& out, const char* before, uint32_t value, unsigned digits = 1) {
    out += before;
    out += "0x";
    AppendHex(out, value, digits);
}

void Number(std::string& out, const char* before, uint64_t value) {
    out += before;
    AppendDecimal(out, value);
}

// A port value as wide as the request: 0x80 for a byte, 0x000c for a word.
void PortValue(std::string& out, uint32_t value, uint16_t width) {
    if (width == 2)
        Hex(out, "", value & 0xFFFFu, 4);
    else
        Hex(out, "", value & 0xFFu, 2);
}

void PortRequestLine(std::string& out, const host::Event& e) {
    bool read = e.request == host::RequestKind::Read;
    // "read  " is padded to the width of "write " so that ports line up.
    Hex(out, read ? "read  " : "write ", e.port);
    if (read) {
        if (e.rc != 0) return Number(out, " failed with rc ", e.rc);
        out += " -> ";
        return PortValue(out, e.value, e.width);
    }
    out += " <- ";
    PortValue(out, e.value, e.width);
    if (e.rc != 0) Number(out, " failed with rc ", e.rc);
}

void SlotIdLine(std::string& out, const host::Event& e) {
    if (e.rc != 0) return Number(out, "pos   failed with rc ", e.rc);
    out += "pos   ->";
    if (e.data) {
        for (size_t i = 0; i + 1 < e.data->size() && i < 18; i += 2) {
            unsigned id = (*e.data)[i] | ((*e.data)[i + 1] << 8);
            Hex(out, " ", id, 4);
        }
    }
}

void IoctlLine(std::string& out, const host::Event& e) {
    switch (e.request) {
        case host::RequestKind::Read:
        case host::RequestKind::Write: return PortRequestLine(out, e);
        case host::RequestKind::Pos: return SlotIdLine(out, e);
        case host::RequestKind::Other: break;
    }
    Number(out, "DosDevIOCtl handle ", e.handle.value_or(0));
    Hex(out, " category ", e.category);
    Hex(out, " function ", e.function);
    Number(out, " -> rc ", e.rc);
}

}  // namespace

void AppendLogLine(std::string& out, const host::Event& e) {
    if (e.op == host::EventOp::DosDevIOCtl) return IoctlLine(out, e);  // the line says what the request was
    out += host::EventOpName(e.op);
    switch (e.op) {
        case host::EventOp::DosOpen:
            out += ' ';
            Quoted(out, e.text);
            Number(out, " size ", e.size);
            Hex(out, " attributes ", e.attributes);
            Hex(out, " flags ", e.open_flags);
            Hex(out, " mode ", e.open_mode);
            Number(out, " -> rc ", e.rc);
            if (e.handle) Number(out, ", handle ", *e.handle);
            return;
        case host::EventOp::DosDevIOCtl: return;  // written above
        case host::EventOp::DosClose:
            Number(out, " handle ", e.handle.value_or(0));
            return Number(out, " -> rc ", e.rc);
        case host::EventOp::DosSleep:
            Number(out, " ", e.ms);
            out += " ms";
            return;
        case host::EventOp::DosQueryABIOSSupport: return Hex(out, " -> ", e.result);
        case host::EventOp::DosScanEnv:
            out += ' ';
            out += Escaped(e.text);
            out += " -> ";
            if (e.env_value)
                Quoted(out, *e.env_value);
            else
                out += "unset";
            return;
        case host::EventOp::DosSetExceptionHandler:
        case host::EventOp::DosUnsetExceptionHandler: return;
        case host::EventOp::RMConvertID:
            out += ' ';
            Quoted(out, e.text);
            Hex(out, " -> rc ", e.rc);
            if (e.rc == 0) Hex(out, ", id ", e.id, 8);
            return;
        case host::EventOp::RMDevIDToHandleList:
            Hex(out, " id ", e.id, 8);
            Hex(out, " -> rc ", e.rc);
            return Number(out, ", count ", e.count);
        case host::EventOp::RMHandleToResourceHandleList:
            Number(out, " capacity ", e.capacity);
            Hex(out, " -> rc ", e.rc);
            return Number(out, ", count ", e.count);
        case host::EventOp::RMGetNodeInfo:
            Number(out, " handle ", e.handle.value_or(0));
            Number(out, " size ", e.node_size);
            Hex(out, " -> rc ", e.rc);
            if (e.node_type) Number(out, ", node type ", *e.node_type);
            return;
        case host::EventOp::Fault:
            out += ' ';
            out += host::FaultSignalName(e.signal);
            return;
    }
}

std::string LogLine(const host::Event& e) {
    std::string line;
    AppendLogLine(line, e);
    return line;
}

}  // namespace talvorn::tool
