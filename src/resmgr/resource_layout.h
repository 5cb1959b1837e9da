// resource_layout.h: where each field of a record comes from, as data the searches walk.
#pragma once

#include <cstdint>
#include <span>

#include "records/description.h"
#include "records/device_list.h"
#include "resmgr/resource_query.h"
#include "talvorn.h"

// A field of the device record.
using RecordField = int32_t DeviceRecord::*;
namespace record_fields {
constexpr RecordField PORT = &DeviceRecord::port;
constexpr RecordField IO_BASE = &DeviceRecord::IOBase;
constexpr RecordField MPU_BASE = &DeviceRecord::MPUBase;
constexpr RecordField IRQ = &DeviceRecord::IRQ;
constexpr RecordField MPU_IRQ = &DeviceRecord::MPUIRQ;
constexpr RecordField DMA8 = &DeviceRecord::DMA8;
constexpr RecordField DMA16 = &DeviceRecord::DMA16;
}  // namespace record_fields

// Where one step of a layout takes its value from.
enum class Source {
    Io,    // GetIoResource at the step's position
    Irq,   // GetIrqResource at the step's position
    Dma,   // GetDmaResource at the step's position
    Fixed, // the step's value itself; nothing is read
};

// One step: a value into a field, and into a second one (the I/O base that
// identifies the adapter goes to port as well as IOBase).
struct LayoutStep {
    Source source;
    int position_or_value;
    RecordField field;
    RecordField also_field = nullptr;
};

// A scanned stretch of the resource list: every position from first to last
// that lies below the list's count is read whatever its type, and routed by
// type. The first resource of a type goes to `first`, every later one to
// `later` (the same field when a type has only one); the last one wins.
struct ScanRoute {
    RecordField first;
    RecordField later;
};
struct ResourceScan {
    int first_position;
    int last_position;
    ScanRoute io;
    ScanRoute irq;
    ScanRoute dma;
    // The I/O values taken as an MPU port; none listed: any value. An I/O
    // resource with another value is passed over.
    std::span<const int> mpu_ports = {};
};

// The description: a format whose %s is the searched ID, followed by the
// values of up to six fields. A format that names no field ignores them.
constexpr int MAX_DESCRIPTION_FIELDS = 6;
struct DescriptionFormat {
    talvorn::records::Description text;  // no format: the description stays empty (all zero bytes)
    RecordField fields[MAX_DESCRIPTION_FIELDS];
};

// A description format and the code made for it.
template <talvorn::records::FormatText F>
constexpr talvorn::records::Description RecordText() {
    return talvorn::records::DescribedAs<F, MAX_DESCRIPTION_FIELDS>();
}

// A whole layout: fixed steps in order (a table of its own, which the span
// views whole), an optional scan after them, and the description formatted
// once every read has succeeded.
struct ResourceLayout {
    std::span<const LayoutStep> steps = {};
    const ResourceScan* scan = nullptr;  // nullptr: a fixed layout
    DescriptionFormat description = {};
};

// True when a description's fields are listed from the first on, with no
// gap: FormatDescription takes them up to the first that is not named.
constexpr bool FieldsAreListedInOrder(const DescriptionFormat& description) {
    for (int i = 1; i < MAX_DESCRIPTION_FIELDS; ++i)
        if (description.fields[i] && !description.fields[i - 1]) return false;
    return true;
}

// True when every position the layout reads lies below capacity, so that
// no read indexes past the caller's resource list, and its description's
// fields are listed in order. (That its description can be written is
// checked where the format is compiled: RecordText.)
constexpr bool LayoutFitsList(const ResourceLayout& layout, int capacity) {
    if (!FieldsAreListedInOrder(layout.description)) return false;
    for (const LayoutStep& step : layout.steps)
        if (step.source != Source::Fixed && step.position_or_value >= capacity) return false;
    return !layout.scan || layout.scan->last_position < capacity;
}

// The record texts that several families share, each with its fields.
namespace record_texts {
using namespace record_fields;
constexpr DescriptionFormat SB_TEXT{
    RecordText<"PnPID=%s, IOBase=0x%x, MPUBase=0x%x, IRQ=%d, DMA8=%d, DMA16=%d\n">(),
    {IO_BASE, MPU_BASE, IRQ, DMA8, DMA16}};
constexpr DescriptionFormat ONE_DMA_TEXT{RecordText<"PnPID=%s, IOBase=0x%x, IRQ=%d, DMA=%d\n">(),
                                         {IO_BASE, IRQ, DMA16}};
constexpr DescriptionFormat SCANNED_TEXT{
    RecordText<"PnPID=%s, IOBase=0x%x, MPUBase=0x%x, IRQ=%d, MPUIRQ=%d, DMA8=%d, DMA16=%d\n">(),
    {IO_BASE, MPU_BASE, IRQ, MPU_IRQ, DMA8, DMA16}};
}  // namespace record_texts

// The steps in order, each value stored at once; 1 when all succeeded, 0 at
// the first failed read (whose getter has traced it), later steps not made.
int ReadLayoutSteps(const ResourceLayout& layout, const ResourceListHead* list, DeviceRecord* rec);

// The scan; 1 when every position read, 0 at the first failed read.
int ScanResources(const ResourceScan& scan, const ResourceListHead* list, DeviceRecord* rec);

// Writes the description into the 80-byte field: at most 79 characters and
// the NUL, never touching the fields behind it. Nothing for no format.
void FormatDescription(const DescriptionFormat& description, const char* pnp_id, DeviceRecord* rec);
