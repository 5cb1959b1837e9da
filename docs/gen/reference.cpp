// reference.cpp: the machine-file reference, written from the library's own tables and checked on the simulated host.
#include "reference.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/core/host.h"
#include "host/hostapi.h"
#include "host/machine/machine.h"
#include "host/setup/install.h"
#include "microchannel/microchannel.h"
#include "microchannel/pos_adapters.h"
#include "resmgr/family_tables.h"
#include "soundblaster/sb_classification.h"
#include "soundblaster/soundblaster.h"
#include "talvorn.h"

namespace talvorn::docgen {
namespace {

using namespace record_fields;

// The digits are a minimum width, padded with zeros and not counting the prefix: Hex(5, 2) gives
// 0x05, and Hex(0x220) gives 0x220.
std::string Hex(unsigned value, int digits = 0) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%0*X", digits, value);
    return buf;
}

// A code without a name is still written, with a question mark in place of the name.
std::string TypeText(int type) {
    const char* name = TALVORN_DeviceTypeName(type);
    return std::to_string(type) + " `" + (name ? name : "?") + "`";
}

// The record's fields in their order, with the name a reader knows them by.
struct FieldName {
    RecordField field;
    const char* name;
    int sample;  // the value the examples give it
};
// The order here is the order in which a section names the fields it never sets and the values of
// its example. CheckExample compares each field in this table, so one left out would go unchecked.
constexpr FieldName FIELDS[] = {
    {PORT, "port", 0x220},   {IO_BASE, "IOBase", 0x220}, {MPU_BASE, "MPUBase", 0x330}, {IRQ, "IRQ", 5},
    {MPU_IRQ, "MPUIRQ", 9},  {DMA8, "DMA8", 1},          {DMA16, "DMA16", 5},
};

// Fails rather than leaving a gap in the text: a layout that uses a field missing from FIELDS
// stops the whole reference until the field is added there.
const FieldName& Field(RecordField field) {
    for (const FieldName& f : FIELDS)
        if (f.field == field) return f;
    throw Failure("a layout names a field the reference does not know");
}

// A step may store its one value in two fields. also_field is null when there is just one.
std::string FieldPair(const LayoutStep& step) {
    std::string text = std::string("`") + Field(step.field).name + "`";
    if (step.also_field) text += " and `" + std::string(Field(step.also_field).name) + "`";
    return text;
}

const char* SourceWord(Source source) {
    switch (source) {
        case Source::Io: return "io";
        case Source::Irq: return "irq";
        case Source::Dma: return "dma";
        case Source::Fixed: return "";
    }
    return "";
}

// Whatever is neither a port nor an interrupt line is written as dma, so callers must pass one of
// the three types that ResourceType returns.
std::string ResourceText(uint32_t type, int value) {
    if (type == RS_TYPE_IO) return "\"io " + Hex(static_cast<unsigned>(value)) + "\"";
    if (type == RS_TYPE_IRQ) return "\"irq " + std::to_string(value) + "\"";
    return "\"dma " + std::to_string(value) + "\"";
}

// One search's IDs as the reference lists them.
struct IdRow {
    std::string id;
    int type;
    std::string family;  // as its trace names it
    std::string search;  // the search function
    // A PnP row whose resources are not read has 1 here.
    int list_capacity;
    const ResourceLayout* layout;  // null: the record gets its type alone
    std::string resource_id;       // the ID whose resources are read (the PnP search), else the ID itself
};

// "DEVARU:   Search for Jazz16, PnPID ..." names the family "Jazz16".
std::string FamilyName(const char* search_line) {
    std::string line = search_line;
    const std::string lead = "Search for ";
    size_t at = line.find(lead);
    // When the lead is missing, at is npos and this search finds nothing either. Both are tested
    // before substr, so the sum of at and the lead's length is never formed from npos.
    size_t end = line.find(',', at);
    if (at == std::string::npos || end == std::string::npos) throw Failure("a search line without a family name: " + line);
    return line.substr(at + lead.size(), end - at - lead.size());
}

// Rows come out in the order of the tables, first the PnP search, then the fixed layouts, then the
// scanned ones. RowsInSearchOrder puts them into the order of a real run.
std::vector<IdRow> TableRows() {
    std::vector<IdRow> rows;
    const PnpSearchTable& pnp = PnpSearch();
    for (const PnpIdRow& row : pnp.ids) {
        // Whether the PnP search reads resources depends on the type found. If it does, the layout
        // and the resource ID are those of the whole table, not of the single row; if not, the
        // layout is null and the row is listed among those found by ID alone.
        bool reads = pnp.reads_resources(row.type);
        rows.push_back({row.pnp_id, row.type, FamilyName(pnp.search_line), "SearchPnpAdapters", reads ? pnp.list_capacity : 1,
                        reads ? pnp.layout : nullptr, reads ? pnp.resource_id : row.pnp_id});
    }
    auto add = [&](std::span<const FamilyTable> tables) {
        for (const FamilyTable& table : tables)
            for (const FamilyId& id : table.family->ids)
                rows.push_back({id.pnp_id, id.type, FamilyName(table.family->search_line), table.search,
                                table.family->list_capacity, id.layout, id.pnp_id});
    };
    add(FixedLayoutFamilies());
    add(ScannedLayoutFamilies());
    return rows;
}

// A detection on a machine without Micro Channel: the records and the ID
// texts the resource manager was asked to convert, in order.
struct Run {
    std::vector<DeviceRecord> records;
    std::vector<std::string> asked;
};

// Installs the machine as the simulated host, which stays installed after the return, then runs
// the library's own detection on it. A return code other than 0 ends the generation.
Run Detect(const sim::Machine& machine) {
    sim::InstallMachine(machine);
    DeviceRecord devices[MAX_DEVICES];
    TALVORN_DisplayEnable(0);
    int rc = TALVORN_FindDevices(devices);
    if (rc != 0) throw Failure("a detection on the simulated host returned " + std::to_string(rc));
    Run run;
    // Slots the detection left free are skipped, so records holds just what was found, in slot
    // order.
    for (const DeviceRecord& rec : devices)
        if (rec.type != DT_EMPTY) run.records.push_back(rec);
    // The host's log holds other operations too; the ID conversions alone show which IDs were
    // searched for and in what order.
    for (const host::Event& e : host::Log())
        if (e.op == host::EventOp::RMConvertID) run.asked.push_back(e.text);
    return run;
}

// The rows in the order an actual detection asks for them; the tables and
// the run must agree on every ID, each asked once.
std::vector<IdRow> RowsInSearchOrder() {
    std::vector<IdRow> rows = TableRows();
    // The machine has no adapters on purpose: a search stops at its first ID that gives a record,
    // so only a run that finds nothing goes through all the IDs.
    Run run = Detect(sim::Machine{});
    // An ID that was never asked for gets the length of the list as its position and sorts to the
    // end, where the comparison below then fails.
    auto asked_at = [&](const IdRow& row) {
        return std::find(run.asked.begin(), run.asked.end(), row.id) - run.asked.begin();
    };
    std::stable_sort(rows.begin(), rows.end(), [&](const IdRow& a, const IdRow& b) { return asked_at(a) < asked_at(b); });
    std::vector<std::string> listed;
    for (const IdRow& row : rows) listed.push_back(row.id);
    // Comparing the complete lists catches an ID that is missing on either side, one asked for
    // twice and a difference in order. The message gives both lists so that the odd one can be
    // found.
    if (run.asked != listed) {
        std::string got, want;
        for (const std::string& id : run.asked) got += " " + id;
        for (const std::string& id : listed) want += " " + id;
        throw Failure("the detection asks for the IDs" + got + "\nbut the tables list" + want);
    }
    return rows;
}

// ---------------------------------------------------------------------------
// An example resource list that a layout reads completely, and the record the
// detection makes of it.
struct Example {
    // The index is the position in the adapter's list.
    std::vector<sim::ResourceConfig> resources;
    std::map<std::string, int> expected;  // field name -> value; the rest -1
};

// Grows the list as far as the position and fills what lies between with port 0 entries. Putting a
// value at position 2 of an empty list leaves io 0 at positions 0 and 1. The value is cut to 16
// bits.
void Put(Example* ex, size_t position, uint32_t type, int value) {
    if (ex->resources.size() <= position) ex->resources.resize(position + 1, sim::ResourceConfig{RS_TYPE_IO, 0});
    ex->resources[position] = sim::ResourceConfig{type, static_cast<uint16_t>(value)};
}

// Fixed would come out as a port too, but MakeExample does not ask for it, since a fixed step
// takes nothing from the list.
uint32_t ResourceType(Source source) {
    return source == Source::Irq ? RS_TYPE_IRQ : source == Source::Dma ? RS_TYPE_DMA : RS_TYPE_IO;
}

Example MakeExample(const ResourceLayout& layout) {
    Example ex;
    for (const LayoutStep& step : layout.steps) {
        // position_or_value has two meanings: for a fixed step it is the value itself, for the
        // others the position to read. A fixed step therefore adds an expected field but no
        // resource.
        int value = step.source == Source::Fixed ? step.position_or_value : Field(step.field).sample;
        if (step.source != Source::Fixed) Put(&ex, step.position_or_value, ResourceType(step.source), value);
        ex.expected[Field(step.field).name] = value;
        if (step.also_field) ex.expected[Field(step.also_field).name] = value;
    }
    if (const ResourceScan* scan = layout.scan) {
        // The scanned resources stand one after another from the first scanned position: ports,
        // then interrupt lines, then DMA channels.
        int position = scan->first_position;
        // Gives each type as many resources as it takes to fill its fields. Where first and later
        // are the same field one is enough; where they differ, a second resource follows, because
        // just the second and later ones of a type reach the later field.
        auto route = [&](uint32_t type, const ScanRoute& r, int value_first, int value_later) {
            Put(&ex, position++, type, value_first);
            ex.expected[Field(r.first).name] = value_first;
            if (r.later != r.first) {
                Put(&ex, position++, type, value_later);
                ex.expected[Field(r.later).name] = value_later;
            }
        };
        // The scan passes over ports outside its list, so the example must take one from it;
        // without a list the sample 0x330 will do. Both port values are the same, as both must get
        // past that filter.
        int mpu = !scan->mpu_ports.empty() ? scan->mpu_ports.back() : Field(MPU_BASE).sample;
        route(RS_TYPE_IO, scan->io, mpu, mpu);
        route(RS_TYPE_IRQ, scan->irq, Field(scan->irq.first).sample, Field(scan->irq.later).sample);
        route(RS_TYPE_DMA, scan->dma, Field(scan->dma.first).sample, Field(scan->dma.later).sample);
        // position has already moved one past the last resource placed, hence the subtraction.
        // With a scan of positions 2 to 5, four resources end with position at 6 and just fit.
        if (position - 1 > scan->last_position) throw Failure("the scan's example does not fit its positions");
    }
    return ex;
}

// Runs the example and returns the record of `type` it gave; fails unless
// every field holds what the layout says.
DeviceRecord CheckExample(const IdRow& row, const Example& ex) {
    sim::Machine machine;
    sim::AdapterConfig adapter;
    // The adapter goes by the ID whose resources are read, which for the PnP search can differ
    // from the row's own ID. The record must still come out with the row's type.
    adapter.id = row.resource_id;
    adapter.resources = ex.resources;
    machine.adapters.push_back(adapter);
    Run run = Detect(machine);
    for (const DeviceRecord& rec : run.records) {
        // An adapter that two searches know gives a record for each, so records of other types are
        // passed over and the first of the right type is checked.
        if (rec.type != row.type) continue;
        for (const FieldName& f : FIELDS) {
            auto it = ex.expected.find(f.name);
            // A field the layout does not mention must be -1. This also proves the sentence in
            // WriteLayout that lists the fields never set.
            int want = it == ex.expected.end() ? -1 : it->second;
            if (rec.*f.field != want)
                throw Failure("the example for " + row.id + " gives " + f.name + " " + std::to_string(rec.*f.field) +
                              ", the layout says " + std::to_string(want));
        }
        return rec;
    }
    throw Failure("the example for " + row.id + " gives no record of type " + std::to_string(row.type));
}

// A line break is shown as a backslash and an n, since a real one would break the inline code span
// the text is put in.
std::string Printable(const char* text) {
    std::string out;
    for (const char* p = text; *p; ++p) out += *p == '\n' ? std::string("\\n") : std::string(1, *p);
    return out;
}

// Needs at least one row, and rows that share one layout and one search. Family, list capacity,
// resource ID and the example are taken from the first row and stand for the others.
void WriteLayout(std::string& out, const std::vector<const IdRow*>& rows) {
    const IdRow& first = *rows.front();
    const ResourceLayout& layout = *first.layout;
    std::string ids, types;
    std::set<int> seen;
    for (const IdRow* row : rows) {
        ids += (ids.empty() ? "" : ", ") + ("`" + row->id + "`");
        // IDs of the same type name it once, in the order of first appearance.
        if (seen.insert(row->type).second) types += (types.empty() ? "" : ", ") + TypeText(row->type);
    }
    out += "### " + first.family + ": " + ids + "\n\n";
    out += "Type " + types + ". ";
    if (first.resource_id != first.id)
        out += "The record takes the resources of the adapter listed as `" + first.resource_id + "`, whichever ID was found. ";
    out += "The search's resource list holds " + std::to_string(first.list_capacity) +
           " handles: a resource at a later position is never read.\n\n";
    // Without a scan and with nothing but fixed steps there is nothing to tabulate, so the table
    // head is left out and a sentence further down says that no resource is read.
    bool reads = layout.scan != nullptr;
    for (const LayoutStep& step : layout.steps) reads = reads || step.source != Source::Fixed;
    if (reads) out += "| position | resource | goes to |\n|---|---|---|\n";
    std::string fixed;
    for (const LayoutStep& step : layout.steps) {
        // Fixed values have no position, so they are gathered for a sentence after the table. The
        // MPU base is written in hexadecimal there, the others in decimal.
        if (step.source == Source::Fixed) {
            fixed += (fixed.empty() ? "" : ", ") + FieldPair(step) + " " +
                     (step.field == MPU_BASE ? Hex(static_cast<unsigned>(step.position_or_value))
                                             : std::to_string(step.position_or_value));
            continue;
        }
        out += "| " + std::to_string(step.position_or_value) + " | `" + SourceWord(step.source) + "` | " + FieldPair(step) + " |\n";
    }
    if (const ResourceScan* scan = layout.scan) {
        std::string positions = std::to_string(scan->first_position) + " to " + std::to_string(scan->last_position);
        // Where both routes lead to one field, each further resource overwrites the one before.
        // Where they differ, the first value is kept and the overwriting happens in the later
        // field.
        auto routed = [](const ScanRoute& r) {
            std::string first = std::string("`") + Field(r.first).name + "`";
            if (r.later == r.first) return first + " (the last one wins)";
            return "the first into " + first + ", every later one into `" + Field(r.later).name + "` (the last one wins)";
        };
        std::string io = routed(scan->io);
        if (!scan->mpu_ports.empty()) {
            std::string values;
            for (size_t i = 0; i < scan->mpu_ports.size(); ++i)
                values += (i ? " or " : "") + Hex(static_cast<unsigned>(scan->mpu_ports[i]));
            io += ", only at " + values + "; other values are passed over";
        } else {
            io += ", whatever its value";
        }
        out += "| " + positions + " | `io` | " + io + " |\n";
        out += "| " + positions + " | `irq` | " + routed(scan->irq) + " |\n";
        out += "| " + positions + " | `dma` | " + routed(scan->dma) + " |\n";
        out += "\nPositions " + positions + " are scanned, those below the adapter's count of resources: each is routed by "
               "its type, and a resource of another type is passed over.";
    }
    if (reads) out += "\n";
    if (!fixed.empty()) out += "Set whatever the adapter lists: " + fixed + ".\n";
    std::string unset;
    // MakeExample enters each field that the layout's steps and scan write, so the fields missing
    // from its expected values are those that stay at -1.
    Example ex = MakeExample(layout);
    for (const FieldName& f : FIELDS)
        if (!ex.expected.count(f.name)) unset += (unset.empty() ? "`" : ", `") + std::string(f.name) + "`";
    if (!unset.empty()) out += "Never set (-1): " + unset + ".\n";
    // The ending depends on how the search takes a failed read. A search that reads the resources
    // of another ID still appends the record, while the others drop the adapter and try their next
    // ID.
    if (!reads)
        out += "No resource is read.\n";
    else if (first.resource_id != first.id)
        out += "A read that finds another type there, or no resource, ends the reads: the record is appended all the "
               "same, with what was read before it and no description; so is it, with its type alone, when no adapter "
               "is listed as `" + first.resource_id + "`.\n";
    else
        out += "A read that finds another type there, or no resource, drops the adapter; the search goes on with its "
               "next ID.\n";
    if (layout.description.text.format)
        out += "The description: `" + Printable(layout.description.text.format) + "`.\n";
    else
        out += "The description stays empty.\n";

    // The example is run before any of it is written, so one that does not give what the layout
    // says stops the generation and never reaches the page.
    DeviceRecord rec = CheckExample(first, ex);
    out += "\nAn adapter that this layout reads completely:\n\n```toml\n[[adapter]]\nid = \"" + first.resource_id +
           "\"\nresources = [";
    for (size_t i = 0; i < ex.resources.size(); ++i)
        out += (i ? ", " : "") + ResourceText(ex.resources[i].type, ex.resources[i].value);
    out += "]\n```\n\n";
    // A gap is a position that Put had to fill because no step reads it and it lies below the
    // scan. If the steps read positions 0 and 2, position 1 is such a gap, and the reader is told
    // that its io 0x0 means nothing.
    bool gaps = false;
    for (size_t i = 0; i < ex.resources.size(); ++i) {
        bool read = false;
        for (const LayoutStep& step : layout.steps)
            read = read || (step.source != Source::Fixed && step.position_or_value == static_cast<int>(i));
        if (layout.scan) read = read || static_cast<int>(i) >= layout.scan->first_position;
        gaps = gaps || !read;
    }
    if (gaps) out += "(the positions that are not read may hold anything; here `io 0x0`) ";
    out += "gives ";
    for (const FieldName& f : FIELDS) {
        // The value comes from the record of the run, not from the expected values. An unset field
        // is shown as a dash, port addresses in hexadecimal, lines and channels in decimal.
        int v = rec.*f.field;
        out += std::string(f.name) + " " + (v == -1 ? "-" : (f.field == PORT || f.field == IO_BASE || f.field == MPU_BASE)
                                                              ? Hex(static_cast<unsigned>(v))
                                                              : std::to_string(v)) + ", ";
    }
    out += rec.description[0] ? "description `" + Printable(rec.description) + "`.\n\n" : "an empty description.\n\n";
}

// ---------------------------------------------------------------------------
std::string FmText(int fm) {
    if (fm == FM_OPL2) return Hex(FM_STATUS_OPL2, 2) + " (OPL-2)";
    if (fm == FM_OPL3) return Hex(FM_STATUS_OPL3, 2) + " (OPL-3)";
    return Hex(FM_STATUS_OPL3, 2) + " or " + Hex(FM_STATUS_OPL2, 2);
}

void WriteClassification(std::string& out) {
    out += "## The Sound Blaster DSP: version and FM status to type\n\n"
           "On a Micro Channel machine the port search reads the FM status at 0x388 (`[fm] status`) once, then "
           "resets the DSP at 0x240 and at 0x220 and asks each one that answered for its version twice. The "
           "first byte of an answer (`version`, or each of `version_answers`; a leading 0x00 is skipped) is the major version. The rows "
           "are tried in order; the first that fits decides. A version pair is shown as the two answers in the order read.\n\n"
           "| versions | major | `[fm] status` | copyright | `[dsp.awe32]` | record |\n"
           "|---|---|---|---|---|---|\n";
    out += "| not read | | any other (no `[fm]`: 0xFF) | | | none; no DSP port is touched |\n";
    // Which row decides for each major version and each FM, copyright and
    // AWE-32 answer, as the search walks the table.
    auto decides = [](int major, int fm, bool copyright, bool awe) -> const SbOutcome* {
        // The first row that fits wins, so the order of SB_OUTCOMES matters. Only rows for equal
        // versions take part, the range of majors includes both ends, and null means that no row
        // fits.
        for (const SbOutcome& row : SB_OUTCOMES) {
            if (row.versions != SbVersions::Equal || major < row.major_min || major > row.major_max) continue;
            if (row.fm != SB_ANY_FM && row.fm != fm) continue;
            if (row.copyright != SbCopyright::Any && copyright != (row.copyright == SbCopyright::Matches)) continue;
            if (row.awe32 != SbAwe32::Any && awe != (row.awe32 == SbAwe32::Present)) continue;
            return &row;
        }
        return nullptr;
    };
    for (const SbOutcome& row : SB_OUTCOMES) {
        std::string versions, major;
        if (row.versions == SbVersions::Differ) {
            versions = row.first == SB_ANY_VERSION ? "differ: any other"
                                                   : "differ: " + Hex(static_cast<unsigned>(row.first), 4) + ", " +
                                                         Hex(static_cast<unsigned>(row.second), 4);
        } else {
            versions = "equal";
            // The majors for which this row decides at least once.
            std::vector<int> left;
            for (int m = row.major_min; m <= row.major_max; ++m) {
                bool reached = false;
                for (int fm : {FM_OPL2, FM_OPL3})
                    for (bool copyright : {false, true})
                        for (bool awe : {false, true}) reached = reached || decides(m, fm, copyright, awe) == &row;
                // The comparison above is by address, which works because decides returns a
                // pointer into the same table that the outer loop walks by reference.
                if (reached) left.push_back(m);
            }
            if (left.empty()) continue;  // a row that never decides is not shown
            // left is in ascending order without repeats, so it has no holes when last minus first
            // plus 1 equals its size: 5, 6 and 7 give 3 and are written as a range, while 5 and 7
            // give 3 for two entries and are listed singly. A lone major below ten is written in
            // decimal, 16 as 0x10.
            if (left.size() == 1)
                major = left[0] < 10 ? std::to_string(left[0]) : Hex(static_cast<unsigned>(left[0]), 2);
            else if (left.back() - left.front() + 1 == static_cast<int>(left.size()))
                major = Hex(static_cast<unsigned>(left.front()), 2) + " to " + Hex(static_cast<unsigned>(left.back()), 2);
            else
                for (int m : left) major += (major.empty() ? "" : ", ") + Hex(static_cast<unsigned>(m), 2);
        }
        std::string copyright = row.copyright == SbCopyright::Matches   ? "standard"
                                : row.copyright == SbCopyright::Differs ? "any other"
                                                                        : "";
        std::string awe = row.awe32 == SbAwe32::Present ? "present" : row.awe32 == SbAwe32::Absent ? "absent" : "";
        std::string record = "none";
        // A row can decide and still make no record; its type is then DT_EMPTY and its description
        // is not shown. The suffix may be null.
        if (row.type != DT_EMPTY) {
            record = TypeText(row.type) + ", \"" + row.description + (row.suffix ? row.suffix : "") + "\"";
        }
        out += "| " + versions + " | " + major + " | " + (row.fm == SB_ANY_FM ? FmText(SB_ANY_FM) : FmText(row.fm)) +
               " | " + copyright + " | " + awe + " | " + record + " |\n";
    }
    out += std::string("\nThe standard copyright text is \"") + SB_EXPECTED_COPYRIGHT +
           "\" (the default of `copyright`), compared whole. A record's `port` and `IOBase` are the DSP's base; "
           "its other resource fields are -1 for the first record of a search and 0 for a later one.\n\n";
}

void WriteMicroChannel(std::string& out) {
    out += "## Micro Channel slot IDs\n\n"
           "With `hardware_flags` bit 2 set the detection reads the nine slot IDs (`[driver] pos_ids`) and acts on "
           "these:\n\n| slot ID | what the detection does |\n|---|---|\n";
    // There are two texts for the actions: whatever is not the Sound Blaster search is described
    // as a KTRX record. A further kind of action would need its own text here.
    for (const PosAdapter& a : POS_ADAPTERS)
        out += "| " + Hex(a.id, 4) + " | " +
               (a.action == PosAction::SearchSoundBlaster ? std::string("the Sound Blaster port search (above)")
                                                           : "a record of type " + TypeText(DT_KTRX) + " for its slot") +
               " |\n";
    out += "| 0x0000 | an empty slot; when all nine are empty, the Sound Blaster port search runs once |\n"
           "| any other | an occupied slot; nothing else |\n\n";
}

void WriteKtrx(std::string& out) {
    out += "## The KTRX IRQ byte\n\nOn a machine without Micro Channel the last search reads 0x317 (`[ktrx] signature`) "
           "and then 0x316 (`[ktrx] irq_byte`), whose bits 6 to 4 give the interrupt line:\n\n"
           "| bits 6 to 4 | `irq_byte` | line |\n|---|---|---|\n";
    for (int n = 0; n < 8; ++n) {
        // The library's own decoder fills the table. Shifting by four puts n into bits 6 to 4 and
        // leaves the other bits 0, so n 5 asks about the byte 0x50. A negative line means that the
        // byte gives no record.
        int line = DecodeKtrxIrq(static_cast<unsigned char>(n << 4));
        out += "| " + std::to_string(n) + " | " + Hex(static_cast<unsigned>(n << 4), 2) + " | " +
               (line < 0 ? std::string("none: no record") : std::to_string(line)) + " |\n";
    }
    out += "\n";
}

void WriteFlagsAndTypes(std::string& out) {
    out += "## Hardware flags\n\n| bit | mask | meaning |\n|---|---|---|\n";
    // Counting the zeros below the lowest set bit turns the mask into a bit number, so a mask of
    // 0x4 gives bit 2. The row is right only while the mask has a single bit.
    out += "| " + std::to_string(std::countr_zero(HW_CFG_MCA)) + " | " + Hex(HW_CFG_MCA) +
           " | a Micro Channel machine: the slot scan runs instead of the resource-manager searches |\n";
    out += "\nNo other bit of `hardware_flags` is read.\n\n";
    out += "## Resource types and node types\n\n"
           "| resource | type | in a machine file |\n|---|---|---|\n";
    out += "| I/O port | " + std::to_string(RS_TYPE_IO) + " | `\"io N\"`, `{ io = N }` |\n";
    out += "| interrupt line | " + std::to_string(RS_TYPE_IRQ) + " | `\"irq N\"`, `{ irq = N }` |\n";
    out += "| DMA channel | " + std::to_string(RS_TYPE_DMA) + " | `\"dma N\"`, `{ dma = N }` |\n";
    out += "| any other | other numbers | `{ type = T, value = N }` |\n\n";
    out += "A resource's node query must answer node type " + std::to_string(RMTYPE_RESOURCE_NODE) +
           " (the default of `node_type`); any other drops the adapter like a failed read.\n\n";
}

void WriteTypeCodes(std::string& out, const std::vector<IdRow>& rows) {
    out += "## Type codes\n\n| code | name | made from |\n|---|---|---|\n";
    // Keyed by type code, with each source in the order it is added. A type that no source makes
    // still gets a row, with an empty last cell.
    std::map<int, std::vector<std::string>> made;
    for (const SbOutcome& row : SB_OUTCOMES)
        if (row.type != DT_EMPTY) {
            auto& list = made[row.type];
            // Several DSP rows can make the same type, but the port search is named once. Looking
            // at the last entry is enough because nothing else has been added to the lists yet.
            if (list.empty() || list.back() != "a DSP (port search)") list.push_back("a DSP (port search)");
        }
    for (const PosAdapter& a : POS_ADAPTERS)
        if (a.action == PosAction::ReportKtrx) made[DT_KTRX].push_back("slot ID " + Hex(a.id, 4));
    made[DT_KTRX].push_back("the probe at 0x310 (`[ktrx]`)");
    for (const IdRow& row : rows) made[row.type].push_back("`" + row.id + "`");
// Expanded once for each entry of the library's list of device types, so a new type gets its row
// without a change here. The code and the name are printed just as the list spells them.
#define TALVORN_REFERENCE_TYPE_ROW(name, value)                                              \
    {                                                                                        \
        std::string from;                                                                    \
        for (const std::string& s : made[value]) from += (from.empty() ? "" : ", ") + s;     \
        out += "| " #value " | `" #name "` | " + (value == 0 ? std::string("a free record") : from) + " |\n"; \
    }
    TALVORN_DEVICE_TYPES(TALVORN_REFERENCE_TYPE_ROW)
#undef TALVORN_REFERENCE_TYPE_ROW
    out += "\nNo other code is ever made.\n\n";
}

}  // namespace

std::string MachineReference() {
    // This comes first because it fails when the tables and a real run disagree, before any text
    // is built on the rows.
    std::vector<IdRow> rows = RowsInSearchOrder();
    std::string out;
    out += "# Machine-file reference: what the detection reads\n\n"
           "<!-- Written by talvorn-docgen from the library's tables (make docs); a test fails when this file differs. -->\n\n"
           "Generated from the library's own tables, and every example below checked by running it on the "
           "simulated host, so it says what this build does. `docs/machines.md` describes the format itself.\n\n";
    out += "## Device IDs\n\n"
           "On a machine without Micro Channel (`hardware_flags` bit 2 clear) the detection asks the resource "
           "manager for these " + std::to_string(rows.size()) +
           " IDs, in this order. An `[[adapter]]` whose `id` is one of them is found; the family's layout below "
           "says where its resources must stand. Each search stops at its first ID that gives a record, so an "
           "adapter that two searches know is listed twice, and one search lists at most one.\n\n"
           "| # | `id` | type | family | search |\n|---|---|---|---|---|\n";
    for (size_t i = 0; i < rows.size(); ++i) {
        const IdRow& r = rows[i];
        out += "| " + std::to_string(i + 1) + " | `" + r.id + "` | " + TypeText(r.type) + " | " + r.family + " | `" +
               r.search + "` |\n";
    }
    out += "\nThe ID texts are converted as EISA IDs: three upper-case letters and four hexadecimal digits.\n\n";

    out += "## Where each family reads its resources\n\n"
           "A position is the index in the adapter's `resources` array, 0 first. The reads are made in the order "
           "of each table.\n\n";
    // Layouts are told apart by address, so IDs that share one get a single section, placed where
    // the first of them stands in the search order.
    std::vector<const ResourceLayout*> done;
    for (const IdRow& row : rows) {
        if (!row.layout) continue;
        if (std::find(done.begin(), done.end(), row.layout) != done.end()) continue;
        done.push_back(row.layout);
        // These point into rows, which must not change while they are in use.
        std::vector<const IdRow*> same;
        for (const IdRow& other : rows)
            if (other.layout == row.layout && other.search == row.search) same.push_back(&other);
        WriteLayout(out, same);
    }
    // A row without a layout got no section above, so its ID and type are named here instead.
    std::string alone;
    for (const IdRow& row : rows)
        if (!row.layout) alone += (alone.empty() ? "`" : ", `") + row.id + "` (" + TypeText(row.type) + ")";
    out += "### Found by ID alone\n\n" + alone +
           ": the record has its type and nothing else (port and resource fields -1, an empty description); "
           "resources are not read.\n\n";

    WriteClassification(out);
    WriteMicroChannel(out);
    WriteKtrx(out);
    WriteFlagsAndTypes(out);
    WriteTypeCodes(out, rows);
    // The host the run installed is not the caller's business.
    sim::InstallNoDriver();
    return out;
}

}  // namespace talvorn::docgen
