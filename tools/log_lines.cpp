// log_lines.cpp: the event log as lines a person can follow, port requests decoded.
#include "log_lines.h"

#include <string_view>

#include "text.h"

namespace talvorn::tool {
namespace {

std::string Quoted(std::string_view text) { return "\"" + Escaped(text) + "\""; }

// A port value as wide as the request: 0x80 for a byte, 0x000c for a word.
std::string PortValue(uint32_t value, uint16_t width) {
    return width == 2 ? Format("0x%04x", value & 0xFFFFu) : Format("0x%02x", value & 0xFFu);
}

std::string PortRequestLine(const host::Event& e) {
    bool read = e.request == host::RequestKind::Read;
    // "read  " is padded to the width of "write " so that ports line up.
    std::string line = Format(read ? "read  0x%x" : "write 0x%x", e.port);
    if (read) {
        if (e.rc != 0) return line + Format(" failed with rc %u", e.rc);
        return line + " -> " + PortValue(e.value, e.width);
    }
    line += " <- " + PortValue(e.value, e.width);
    if (e.rc != 0) line += Format(" failed with rc %u", e.rc);
    return line;
}

std::string SlotIdLine(const host::Event& e) {
    if (e.rc != 0) return Format("pos   failed with rc %u", e.rc);
    std::string line = "pos   ->";
    if (e.data) {
        for (size_t i = 0; i + 1 < e.data->size() && i < 18; i += 2) {
            unsigned id = (*e.data)[i] | ((*e.data)[i + 1] << 8);
            line += Format(" 0x%04x", id);
        }
    }
    return line;
}

std::string IoctlLine(const host::Event& e) {
    switch (e.request) {
        case host::RequestKind::Read:
        case host::RequestKind::Write: return PortRequestLine(e);
        case host::RequestKind::Pos: return SlotIdLine(e);
        case host::RequestKind::Other: break;
    }
    return Format("DosDevIOCtl handle %u category 0x%x function 0x%x -> rc %u", e.handle.value_or(0), e.category,
                  e.function, e.rc);
}

}  // namespace

std::string LogLine(const host::Event& e) {
    const char* op = host::EventOpName(e.op);
    switch (e.op) {
        case host::EventOp::DosOpen: {
            std::string line = std::string(op) + " " + Quoted(e.text) +
                               Format(" size %u attributes 0x%x flags 0x%x mode 0x%x -> rc %u", e.size, e.attributes,
                                      e.open_flags, e.open_mode, e.rc);
            if (e.handle) line += Format(", handle %u", *e.handle);
            return line;
        }
        case host::EventOp::DosDevIOCtl: return IoctlLine(e);
        case host::EventOp::DosClose: return Format("%s handle %u -> rc %u", op, e.handle.value_or(0), e.rc);
        case host::EventOp::DosSleep: return Format("%s %u ms", op, e.ms);
        case host::EventOp::DosQueryABIOSSupport: return Format("%s -> 0x%x", op, e.result);
        case host::EventOp::DosScanEnv:
            return std::string(op) + " " + Escaped(e.text) + " -> " +
                   (e.env_value ? Quoted(*e.env_value) : std::string("unset"));
        case host::EventOp::DosSetExceptionHandler:
        case host::EventOp::DosUnsetExceptionHandler: return op;
        case host::EventOp::RMConvertID: {
            std::string line = std::string(op) + " " + Quoted(e.text) + Format(" -> rc 0x%x", e.rc);
            if (e.rc == 0) line += Format(", id 0x%08x", e.id);
            return line;
        }
        case host::EventOp::RMDevIDToHandleList:
            return Format("%s id 0x%08x -> rc 0x%x, count %u", op, e.id, e.rc, e.count);
        case host::EventOp::RMHandleToResourceHandleList:
            return Format("%s capacity %u -> rc 0x%x, count %u", op, e.capacity, e.rc, e.count);
        case host::EventOp::RMGetNodeInfo: {
            std::string line = Format("%s handle %u size %u -> rc 0x%x", op, e.handle.value_or(0), e.node_size, e.rc);
            if (e.node_type) line += Format(", node type %u", *e.node_type);
            return line;
        }
        case host::EventOp::Fault: return std::string(op) + " " + host::FaultSignalName(e.signal);
    }
    return op;
}

}  // namespace talvorn::tool
