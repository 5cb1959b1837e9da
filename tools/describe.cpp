// describe.cpp: what a machine describes and what a run on it touches, read off the machine itself.
#include "describe.h"

#include <algorithm>
#include <memory>

#include "host/hostapi.h"
#include "host/sim/port_device.h"
#include "soundblaster/dsp.h"
#include "text.h"

namespace talvorn::tool {
namespace {

// Turns a loaded machine into text and answers what a run on it would touch, without running the
// detection. Almost everything here branches on IsMicroChannel: a Micro Channel machine is
// described by its slot IDs and Sound Blaster probes, any other by the resource manager's adapters
// and the KTRX ports. The public functions share no state and only read the machine they are
// given. DescribeMachine joins the rest into one text, taking its heading from DescribeRunsOn and,
// when the ports are this computer's own, its port list from PortsTheDetectionTouches through
// PortList. The helpers in the unnamed namespace each write one section, mostly as indented lines
// ending in a newline, so sections can be appended directly.
constexpr uint32_t MICRO_CHANNEL_FLAG = 0x4;

// The slot IDs for which the slot scan probes the Sound Blaster ports: the
// Sound Blaster Pro MCV and the Sound Blaster MCV. Nine empty slots probe
// them too.
constexpr uint16_t SB_MCV_IDS[] = {0x5103, 0x5084};

// What the Sound Blaster search probes: the FM status, then the DSP at 0x240
// and at 0x220 (reset, read data, write and write status, read status), and
// the AWE-32's index and data ports, placed by bits 4 to 7 of the base; the
// AWE-32 ports take word requests.
constexpr uint16_t FM_STATUS_PORT = 0x388;
constexpr uint16_t SB_BASES[] = {0x240, 0x220};
constexpr uint16_t AWE32_BASE_BITS = 0xF0;
constexpr uint16_t AWE32_PORTS[] = {0xE02, 0xE00, 0xA00};
// What the ISA run probes itself: the KTRX adapter's IRQ byte and signature.
constexpr PortRange KTRX_PORTS = {0x316, 0x317};

// One matching ID is enough, whatever the other slots hold, so the loop returns early on it.
// Without a match, a single nonzero ID rules the probe out: 0x6e6c in one slot and zeros elsewhere
// gives false, while 0x5084 added beside it gives true.
bool ProbesSoundBlasterPorts(const sim::Machine& machine) {
    bool all_empty = true;
    for (uint16_t id : machine.driver.pos_ids) {
        if (id != 0) all_empty = false;
        for (uint16_t sb : SB_MCV_IDS)
            if (id == sb) return true;
    }
    return all_empty;
}

// Takes the ranges by value because it sorts its own copy; the caller's order does not matter.
// After the sort, a range can only join the last one put out, so one pass is enough.
std::vector<PortRange> Merged(std::vector<PortRange> ranges) {
    std::sort(ranges.begin(), ranges.end(), [](const PortRange& a, const PortRange& b) { return a.first < b.first; });
    std::vector<PortRange> out;
    for (const PortRange& r : ranges) {
        // The + 1 joins ranges that merely touch: 0x316-0x316 followed by 0x317-0x317 becomes
        // 0x316-0x317. The sum is taken in 32 bits, so a range ending at 0xFFFF gives 0x10000 and
        // does not wrap to 0. The larger end is kept because the later range may lie wholly inside
        // the earlier one.
        if (!out.empty() && r.first <= static_cast<uint32_t>(out.back().last) + 1)
            out.back().last = std::max(out.back().last, r.last);
        else
            out.push_back(r);
    }
    return out;
}

std::string Hex(unsigned value) { return Format("0x%x", value); }

// The port map: each model's ports, asked of the models the host would
// build, and each scripted port. Models are named in the order the host
// makes them: [fm], each [[dsp]] and its [dsp.awe32], [ktrx].
std::string PortMap(const sim::Machine& machine) {
    // Names and models are matched by index alone. A new kind of model must be named here at the
    // place where MakeDeviceModels puts it, or the labels after it shift onto the wrong ports.
    std::vector<std::string> names;
    if (machine.fm) names.push_back(Format("[fm] status 0x%02x", machine.fm->status));
    for (const sim::DspConfig& dsp : machine.dsps) {
        names.push_back(Format("[[dsp]] base 0x%x", dsp.base));
        if (dsp.awe32) names.push_back(Format("[dsp.awe32] of the DSP at 0x%x", dsp.base));
    }
    if (machine.ktrx)
        names.push_back(Format("[ktrx] signature 0x%02x, irq_byte 0x%02x", machine.ktrx->signature,
                               machine.ktrx->irq_byte));
    std::vector<std::pair<std::string, std::vector<PortRange>>> rows;
    std::vector<std::unique_ptr<sim::PortDevice>> models = sim::MakeDeviceModels(machine);
    for (size_t i = 0; i < models.size(); ++i) {
        std::vector<PortRange> claimed;
        // The counter is 32 bits wide because a uint16_t could never exceed 0xFFFF and the loop
        // would not end. Every port is asked of every model, and Merged then folds the single
        // ports into ranges.
        for (uint32_t port = 0; port <= 0xFFFF; ++port)
            if (models[i]->Claims(static_cast<uint16_t>(port)))
                claimed.push_back({static_cast<uint16_t>(port), static_cast<uint16_t>(port)});
        // The fallback label covers more models than names; it cannot notice two lists of equal
        // length in a different order.
        rows.emplace_back(i < names.size() ? names[i] : "a device model", Merged(claimed));
    }
    for (const sim::ScriptedPort& p : machine.ports) {
        std::string what = "[[port]] reads";
        // Shows at most the first eight values; with ten, the line ends in "... (10 reads)".
        // read_times may be shorter than reads, and a value without an entry there is printed
        // without a count, as is one with a count of 1.
        for (size_t k = 0; k < p.reads.size() && k < 8; ++k) {
            what += Format(" 0x%x", p.reads[k]);
            if (k < p.read_times.size() && p.read_times[k] != 1) what += Format(" (%u times)", p.read_times[k]);
        }
        if (p.reads.size() > 8) what += Format(" ... (%zu reads)", p.reads.size());
        // A list of codes takes precedence: the single code is mentioned only when that list is
        // empty.
        if (p.error && p.errors.empty()) what += Format(", every request fails with %u", p.error);
        if (!p.errors.empty()) {
            size_t failing = 0;
            // Counts runs with a nonzero code, not requests, so a failing run adds one however
            // often it repeats.
            for (const sim::Repeated& e : p.errors) failing += e.value ? 1 : 0;
            what += Format(", its requests' codes in turn (%zu runs, %zu of them failing)", p.errors.size(), failing);
        }
        what += " (before any model)";
        rows.emplace_back(what, std::vector<PortRange>{{p.address, p.address}});
    }
    if (rows.empty()) return "  none: every port reads as all ones\n";
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        // A model that claims no port has no front() to read; it is given 0xFFFF so that it sorts
        // towards the end.
        uint16_t x = a.second.empty() ? 0xFFFF : a.second.front().first;
        uint16_t y = b.second.empty() ? 0xFFFF : b.second.front().first;
        return x < y;
    });
    std::string out;
    for (const auto& [what, ranges] : rows) out += Format("  %-22s", PortList(ranges).c_str()) + " " + Escaped(what) + "\n";
    return out;
}

// Names the value by its type, then adds only what departs from the plain case, so an ordinary
// interrupt resource reads just "irq 5". A type outside the three known ones is still shown, with
// its number and raw value.
std::string ResourceText(const sim::ResourceConfig& r) {
    std::string text;
    switch (r.type) {
        case RS_TYPE_IO: text = Format("io 0x%x", r.value); break;
        case RS_TYPE_IRQ: text = Format("irq %u", r.value); break;
        case RS_TYPE_DMA: text = Format("dma %u", r.value); break;
        default: text = Format("type %u value %u", r.type, r.value); break;
    }
    if (r.node_type != RMTYPE_RESOURCE_NODE) text += Format(" (node type %u)", r.node_type);
    if (r.node_error) text += Format(" (node query fails with 0x%x)", r.node_error);
    if (r.handle) text += Format(" (handle 0x%x)", r.handle);
    if (std::any_of(r.data.begin(), r.data.end(), [](uint8_t b) { return b != 0; })) text += " (with record data)";
    return text;
}

std::string Adapters(const sim::Machine& machine) {
    // Returning here keeps the section from being blank, which would look like a missing table.
    if (machine.adapters.empty()) return "  none: every lookup finds nothing\n";
    std::string out;
    for (const sim::AdapterConfig& a : machine.adapters) {
        ULONG id = 0;
        std::string line = "  \"" + Escaped(a.id) + "\"";
        if (host::ConvertEisaId(a.id.c_str(), &id))  // as the resource manager converts it
            line += Format(" ID 0x%08lx", static_cast<unsigned long>(id));
        else
            line += " (not an ID: three letters and four hex digits)";
        // Starts at index 1, so ids[0] is left out; the line already opens with a.id. An empty ids
        // list adds nothing.
        for (size_t k = 1; k < a.ids.size(); ++k) line += ", also \"" + Escaped(a.ids[k]) + "\"";
        if (a.handle) line += Format(", handle 0x%x", a.handle);
        line += ":";
        if (a.resources.empty()) line += " no resources";
        for (size_t i = 0; i < a.resources.size(); ++i) line += (i ? ", " : " ") + ResourceText(a.resources[i]);
        // The errors are independent of each other and of the resources, so one adapter's line can
        // show its resources and several failures at once.
        if (a.convert_error) line += Format("; conversion fails with 0x%x", a.convert_error);
        if (a.lookup_error) line += Format("; lookup fails with 0x%x", a.lookup_error);
        if (a.no_handle) line += "; lookup gives no handle";
        if (a.list_error) line += Format("; resource list fails with 0x%x", a.list_error);
        out += line + "\n";
    }
    return out;
}

// The switch has no default, which lets a compiler warn when a new FaultSite lacks a name. The "?"
// after it is reached only by a value outside the listed ones.
const char* SiteName(host::FaultSite site) {
    switch (site) {
        case host::FaultSite::Open: return "open";
        case host::FaultSite::Close: return "close";
        case host::FaultSite::Pos: return "pos";
        case host::FaultSite::Read: return "read";
        case host::FaultSite::Write: return "write";
        case host::FaultSite::Request: return "request";
        case host::FaultSite::Sleep: return "sleep";
        case host::FaultSite::Rm: return "rm";
    }
    return "?";
}

std::string Faults(const sim::Machine& machine) {
    std::string out;
    for (const host::FaultPlan& f : machine.faults) {
        std::string at = SiteName(f.at);
        // What follows the site depends on it: a port in hexadecimal for reads and writes, a
        // decimal number for requests, a quoted id for the resource manager. The other sites are
        // told by their name alone.
        if (f.at == host::FaultSite::Read || f.at == host::FaultSite::Write) at += " " + Hex(f.number);
        if (f.at == host::FaultSite::Request) at += Format(" %u", f.number);
        if (f.at == host::FaultSite::Rm) at += " \"" + Escaped(f.id) + "\"";
        out += Format("  call %u, at %s: ", f.call, at.c_str()) + host::FaultSignalName(f.signal) + "\n";
    }
    return out;
}

// "0, 5, 0": the codes of a list by call.
std::string Codes(const std::vector<uint32_t>& codes) {
    std::string out;
    // The separator goes before every code but the first, so an empty list gives an empty string
    // and no comma is left at the end.
    for (size_t i = 0; i < codes.size(); ++i) out += Format(i ? ", %u" : "%u", codes[i]);
    return out;
}

std::string Driver(const sim::Machine& machine) {
    const sim::DriverConfig& d = machine.driver;
    std::string out = d.open_error ? Format("  the open fails with %u\n", d.open_error) : "  opens\n";
    // This assigns rather than appends: a list of codes by call replaces the sentence about the
    // single open code. It therefore has to come before the lines on closes and requests, which
    // are appended.
    if (!d.open_errors.empty())
        out = "  the opens of call 1, 2, ... return " + Codes(d.open_errors) + " (0 opens; the last repeats)\n";
    if (d.close_error && d.close_errors.empty()) out += Format("  every close fails with %u\n", d.close_error);
    if (!d.close_errors.empty())
        out += "  the closes of call 1, 2, ... return " + Codes(d.close_errors) + " (0 closes; the last repeats)\n";
    if (d.request_error) out += Format("  every port request fails with %u\n", d.request_error);
    return out;
}

}  // namespace

// Tests the one bit and ignores the others: flags of 0x5 count as Micro Channel, 0x3 do not.
bool IsMicroChannel(const sim::Machine& machine) { return (machine.hardware_flags & MICRO_CHANNEL_FLAG) != 0; }

// Compares the number of services handed to this computer with the number the detection asks on
// this kind of machine. None gives Simulated, all of them Native, and anything between gives
// Mixed.
RunsOn DescribeRunsOn(const sim::Machine& machine) {
    RunsOn r;
    bool ports = machine.host.ports == sim::Service::Native;
    // The resource manager counts only where the detection asks it.
    bool resources = machine.host.resources == sim::Service::Native && !IsMicroChannel(machine);
    if (ports) r.native_services.push_back("ports");
    if (resources) r.native_services.push_back("resources");
    std::string name = Escaped(machine.name);
    // On Micro Channel the ports are the only service that counts, so native ports alone make the
    // run Native there. On other machines both services must be native; with just one of them the
    // run is Mixed.
    size_t asked = IsMicroChannel(machine) ? 1 : 2;
    if (r.native_services.empty()) {
        r.kind = RunsOn::Kind::Simulated;
        r.heading = "simulated machine " + name;
    } else if (r.native_services.size() == asked) {
        r.kind = RunsOn::Kind::Native;
        // Native without resources happens only on Micro Channel, where the heading then names the
        // ports alone.
        r.heading = ports && resources ? "this computer's ports and Plug and Play devices (" + name + ")"
                                       : "this computer's ports (" + name + ")";
    } else {
        r.kind = RunsOn::Kind::Mixed;
        r.heading = ports ? "this computer's ports, a simulated resource manager (" + name + ")"
                          : "this computer's Plug and Play devices, simulated ports (" + name + ")";
    }
    return r;
}

// The result may be empty: on Micro Channel, slot IDs that lead to no Sound Blaster probe leave
// nothing to list. PortList then says "no port", and the refusal in main.cpp tests for the empty
// list itself.
std::vector<PortRange> PortsTheDetectionTouches(const sim::Machine& machine) {
    std::vector<PortRange> ranges;
    if (!IsMicroChannel(machine)) {
        ranges.push_back(KTRX_PORTS);
    } else if (ProbesSoundBlasterPorts(machine)) {
        ranges.push_back({FM_STATUS_PORT, FM_STATUS_PORT});
        for (uint16_t base : SB_BASES) {
            // One range runs from the reset port through the read status port, so the ports
            // between them are listed as touched too.
            ranges.push_back({static_cast<uint16_t>(base + DSP_RESET_PORT), static_cast<uint16_t>(base + DSP_READ_STATUS_PORT)});
            for (uint16_t port : AWE32_PORTS) {
                // For base 0x240 the mask leaves 0x40, which gives 0xE42, 0xE40 and 0xA40; base
                // 0x220 gives 0xE22, 0xE20 and 0xA20. Each is widened by one for the word request,
                // so Merged joins 0xE40-0xE41 and 0xE42-0xE43 into 0xE40-0xE43.
                auto first = static_cast<uint16_t>((base & AWE32_BASE_BITS) + port);
                ranges.push_back({first, static_cast<uint16_t>(first + 1)});  // word requests
            }
        }
    }
    // The ranges were gathered in probe order, with 0x388 first and 0x240 before 0x220; this puts
    // them in the ascending order the header promises.
    return Merged(ranges);
}

std::string PortList(const std::vector<PortRange>& ranges) {
    if (ranges.empty()) return "no port";
    std::string out;
    for (const PortRange& r : ranges) {
        if (!out.empty()) out += ", ";
        // A range of one port is written once, as "0x388" and not "0x388-0x388".
        out += r.first == r.last ? Hex(r.first) : Hex(r.first) + "-" + Hex(r.last);
    }
    return out;
}

// Builds the whole text from the machine alone and returns it; printing is left to the caller.
// Text taken from the machine file goes through Escaped before it is added.
std::string DescribeMachine(const sim::Machine& m) {
    const bool mca = IsMicroChannel(m);
    const bool native_ports = m.host.ports == sim::Service::Native;
    const bool native_resources = m.host.resources == sim::Service::Native;
    std::string out = "machine " + Escaped(m.name) + "\n";
    if (!m.summary.empty()) out += "summary: " + Escaped(m.summary) + "\n";
    if (m.recording) out += "a recording (--record): the answers a run was given\n";
    if (m.calls)
        out += Format("calls: %u recorded; a later call is answered as by an empty machine\n", m.calls);
    if (m.host.env) {
        out += "environment: instead of this process's:";
        for (const host::EnvAnswer& e : *m.host.env)
            out += " " + Escaped(e.name) + (e.value ? " = \"" + Escaped(*e.value) + "\"" : std::string(" unset")) + ",";
        out += " every other name unset\n";
    }
    out += Format("bus: %s (hardware_flags 0x%x, bit 2 %s)\n", mca ? "Micro Channel" : "ISA", m.hardware_flags,
                  mca ? "set" : "clear");
    out += "runs on: " + DescribeRunsOn(m).heading + "\n";
    // Native ports mean real waits even when the machine does not ask for them through real_sleep.
    out += std::string("sleeps: ") +
           (native_ports || m.real_sleep ? "real waits\n" : "recorded in the log, returning at once\n");
    if (mca)
        out += "the detection reads the slot IDs, then probes the Sound Blaster ports when all nine slots are empty "
               "or one holds a Sound Blaster MCV (0x5103, 0x5084); a KTRX slot (0x6e6c) is reported as it is\n";
    else
        out += "the detection asks the resource manager for each family's device IDs, then reads the KTRX ports\n";
    out += "driver:\n" + Driver(m);
    if (mca && !m.driver.pos_ids_by_call.empty()) {
        for (size_t call = 0; call < m.driver.pos_ids_by_call.size(); ++call) {
            // Calls are numbered from 1 and the last entry is marked " on", as it also stands for
            // the calls after it: two entries print as "slots of call 1:" and "slots of call 2
            // on:".
            out += Format("slots of call %zu%s:", call + 1, call + 1 == m.driver.pos_ids_by_call.size() ? " on" : "");
            for (int slot = 0; slot < sim::SLOT_COUNT; ++slot)
                out += Format(" %d:0x%04x", slot, m.driver.pos_ids_by_call[call][slot]);
            out += "\n";
        }
        if (m.driver.pos_error) out += Format("  the slot-ID request fails with %u\n", m.driver.pos_error);
    } else if (mca) {
        out += "slots:";
        for (int slot = 0; slot < sim::SLOT_COUNT; ++slot) out += Format(" %d:0x%04x", slot, m.driver.pos_ids[slot]);
        out += "\n";
        if (m.driver.pos_error) out += Format("  the slot-ID request fails with %u\n", m.driver.pos_error);
    }
    // With native ports the models' map would say nothing about what answers, so the ports the
    // detection would touch are listed instead, along with the option a run needs.
    if (native_ports) {
        out += "ports: this computer's own; the detection would touch " + PortList(PortsTheDetectionTouches(m)) +
               " (needs --allow-port-io)\n";
    } else {
        out += "port map:\n" + PortMap(m);
    }
    if (!mca) {
        if (native_resources)
            out += "adapters: this computer's Plug and Play devices (/sys/bus/pnp/devices)\n";
        else
            out += "adapters:\n" + Adapters(m);
    }
    if (!m.faults.empty()) out += "faults:\n" + Faults(m);
    // What the file gives that this kind of machine never reads.
    std::vector<std::string> unused;
    // Each of these tests asks both whether the file gives the table and whether this kind of
    // machine passes it over, so a file with nothing superfluous adds no line.
    if (mca && !m.adapters.empty()) unused.push_back("[[adapter]] (no resource manager is asked on Micro Channel)");
    if (mca && m.ktrx) unused.push_back("[ktrx] (its ports are read only without Micro Channel)");
    if (mca && !ProbesSoundBlasterPorts(m) && (m.fm || !m.dsps.empty()))
        unused.push_back("[fm] and [[dsp]] (no slot is empty of all nine or holds a Sound Blaster MCV)");
    if (!mca && (m.fm || !m.dsps.empty())) unused.push_back("[fm] and [[dsp]] (probed only on Micro Channel)");
    // Looks for a nonzero ID, since slots that are all zero cannot be told from slots the file
    // never gave.
    if (!mca && std::any_of(m.driver.pos_ids.begin(), m.driver.pos_ids.end(), [](uint16_t id) { return id != 0; }))
        unused.push_back("[driver] pos_ids (read only on Micro Channel)");
    for (const std::string& u : unused) out += "not read on this machine: " + u + "\n";
    return out;
}

}  // namespace talvorn::tool
