// adapters.cpp: building resource-manager adapters for test machines.
#include "support/adapters.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <gtest/gtest.h>

#include "support/detection.h"

namespace talvorn::testing {

// Builds simulated adapters and expected records, and turns records, logs and traces into forms
// that tests can compare. CompleteAdapter places resources where an ID's layout reads them, and
// IsaWith puts such adapters on an ISA machine. An ID without a branch here gets an empty resource
// list. Record starts from ClearedRecord so that SameRecord can compare whole records, and
// RecordText shows the bytes when they differ.
sim::AdapterConfig CompleteAdapter(const std::string& id) {
    // Positions that no layout of the ID reads hold I/O ranges.
    std::vector<sim::ResourceConfig> r;
    // Grows the list with filler up to the position, then replaces that entry. On an empty list,
    // at(9, ...) adds ranges 0x1000 to 0x1009 and overwrites the last, so a search that reads a
    // wrong position gets an address that stands out.
    auto at = [&r](size_t position, sim::ResourceConfig res) {
        while (r.size() <= position) r.push_back(Io(static_cast<uint16_t>(0x1000 + r.size())));
        r[position] = res;
    };
    if (id == "CTL0031") {
        at(0, Irq(5)); at(1, Dma(1)); at(2, Dma(5)); at(3, Io(0x220)); at(4, Io(0x330));
    } else if (id == "PNPB00E" || id == "PNPB018") {
        at(9, Io(0x220)); at(24, Dma(5)); at(25, Irq(5));
    } else if (id == "LEGA00E") {
        at(0, Io(0x220)); at(1, Io(0x330)); at(5, Dma(1)); at(6, Dma(5)); at(7, Irq(5));
    } else if (id == "PNPB003") {
        at(0, Io(0x220)); at(1, Io(0x330)); at(2, Dma(1)); at(3, Dma(5)); at(4, Irq(5));
    } else if (id == "PNPB002" || id == "LEGA012" || id == "PNPB001" || id == "PNPB000" || id == "PNPB007") {
        at(0, Io(0x220)); at(1, Dma(1)); at(2, Irq(5));
    } else if (id == "LEGA00F" || id == "LEGA010") {
        // Position 0 stays filler here, and so do 2 to 5.
        at(1, Io(0x220)); at(6, Dma(1)); at(7, Irq(5));
    } else if (id == "PNPB00F") {
        at(0, Io(0x220)); at(1, Irq(5)); at(2, Dma(1));
    } else if (id.rfind("ESS", 0) == 0 || id == "LEGA013") {
        // Searching backwards from index 0 can match only at the start, so this takes every ID
        // that begins with ESS.
        at(0, Io(0x220));
    }
    return AdapterOf(id, r);
}

const std::vector<std::vector<std::string>>& IsaIdGroups() {
    // Built on the first call and kept, so the returned reference stays valid. IsaIdOrder joins
    // the groups as they stand, so moving an ID changes both results.
    static const std::vector<std::vector<std::string>> groups = {
        {"CTL0001", "CTL0021", "CTL0031", "CSC0000", "ESS1868"},                 // PnP adapters
        {"PNPB00E", "PNPB018"},                                                   // PAS
        {"LEGA00E", "PNPB003", "PNPB002", "LEGA012", "PNPB001", "PNPB000"},       // Sound Blaster
        {"PNPB00F"},                                                              // Jazz16
        {"ESS6881", "ESS1681", "ESS1781", "ESS1881"},                             // ESS
        {"LEGA00F", "LEGA010"},                                                   // SoundGalaxy
        {"PNPB007", "LEGA011", "LEGA013"},                                        // Business Audio
    };
    return groups;
}

std::vector<std::string> IsaIdOrder() {
    std::vector<std::string> all;
    for (const auto& group : IsaIdGroups()) all.insert(all.end(), group.begin(), group.end());
    return all;
}

sim::Machine IsaWith(std::initializer_list<sim::AdapterConfig> adapters) {
    sim::Machine m = IsaMachine();
    m.adapters = adapters;
    return m;
}

DeviceRecord Record(int type, int port, int io_base, int mpu_base, int irq, int mpu_irq, int dma8, int dma16,
                    const char* description) {
    // Zeroes the reserved bytes and the rest of the record, which a byte comparison needs.
    DeviceRecord r = ClearedRecord();
    r.type = static_cast<uint8_t>(type);
    r.port = port;
    r.IOBase = io_base;
    r.MPUBase = mpu_base;
    r.IRQ = irq;
    r.MPUIRQ = mpu_irq;
    r.DMA8 = dma8;
    r.DMA16 = dma16;
    // A test's text longer than the field is a mistake in the test.
    EXPECT_LT(std::strlen(description), sizeof r.description) << description;
    // Copies at most one byte less than the field, so the last byte stays zero. EXPECT doesn't
    // stop the test, and a text that is too long arrives here and is cut.
    std::strncpy(r.description, description, sizeof r.description - 1);
    return r;
}

std::string RecordText(const DeviceRecord& r) {
    char text[160];
    std::snprintf(text, sizeof text, "type %d port %d IOBase %d MPUBase %d IRQ %d MPUIRQ %d DMA8 %d DMA16 %d ", r.type,
                  r.port, r.IOBase, r.MPUBase, r.IRQ, r.MPUIRQ, r.DMA8, r.DMA16);
    std::string out = text;
    out += "reserved";
    for (uint8_t b : r.reserved) out += " " + std::to_string(b);
    out += " description \"";
    // Runs over the whole field and not just to the terminator, so stale bytes behind the text
    // show up.
    for (char c : r.description) {
        if (c == '\n') out += "\\n";
        else if (c == 0) out += "\\0";
        else out += c;
    }
    return out + "\"";
}

// Padding counts too, so both records must come from memory that was set as a whole.
bool SameRecord(const DeviceRecord& a, const DeviceRecord& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

long CountOps(const std::vector<host::Event>& log, host::EventOp op) {
    return std::count_if(log.begin(), log.end(), [op](const host::Event& e) { return e.op == op; });
}

std::vector<std::string> ConvertedIds(const std::vector<host::Event>& log) {
    std::vector<std::string> ids;
    for (const host::Event& e : log)
        if (e.op == host::EventOp::RMConvertID) ids.push_back(e.text);
    return ids;
}

// A last line without a line feed is kept: "a\nb" gives "a\n" and "b". An empty trace gives no
// lines.
std::vector<std::string> TraceLines(const std::string& trace) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < trace.size()) {
        size_t end = trace.find('\n', start);
        end = end == std::string::npos ? trace.size() : end + 1;
        lines.push_back(trace.substr(start, end - start));
        start = end;
    }
    return lines;
}

}  // namespace talvorn::testing
