// resource_layout.cpp: walking a layout's steps and scan, and formatting its description.
#include "resmgr/resource_layout.h"

namespace {

int ReadStepValue(const LayoutStep& step, const ResourceListHead* list, int* value) {
    switch (step.source) {
        case Source::Io: return GetIoResource(list, step.position_or_value, value);
        case Source::Irq: return GetIrqResource(list, step.position_or_value, value);
        case Source::Dma: return GetDmaResource(list, step.position_or_value, value);
        case Source::Fixed: *value = step.position_or_value; return 1;
    }
    return 0;
}

int IsMpuPort(const ResourceScan& scan, int value) {
    if (scan.mpu_ports.empty()) return 1;
    for (int port : scan.mpu_ports)
        if (port == value) return 1;
    return 0;
}

// Stores a scanned value by its route; taken says whether one of this type
// came before.
void Route(const ScanRoute& route, int* taken, int value, DeviceRecord* rec) {
    rec->*(*taken ? route.later : route.first) = value;
    *taken = 1;
}

}  // namespace

int ReadLayoutSteps(const ResourceLayout& layout, const ResourceListHead* list, DeviceRecord* rec) {
    for (const LayoutStep& step : layout.steps) {
        int value;
        if (!ReadStepValue(step, list, &value)) return 0;
        rec->*step.field = value;
        if (step.also_field) rec->*step.also_field = value;
    }
    return 1;
}

int ScanResources(const ResourceScan& scan, const ResourceListHead* list, DeviceRecord* rec) {
    int io_taken = 0, irq_taken = 0, dma_taken = 0;
    for (int position = scan.first_position; position <= scan.last_position && position < list->count; ++position) {
        ResourceRecord resource;
        if (!GetResource(list, position, &resource)) return 0;
        int value = resource.value;  // USHORT: 0xFFFF stays 65535
        switch (resource.resourceType) {
            case RS_TYPE_IO:
                if (IsMpuPort(scan, value)) Route(scan.io, &io_taken, value, rec);
                break;
            case RS_TYPE_IRQ: Route(scan.irq, &irq_taken, value, rec); break;
            case RS_TYPE_DMA: Route(scan.dma, &dma_taken, value, rec); break;
            default: break;  // memory ranges and other kinds are passed over
        }
    }
    return 1;
}

void FormatDescription(const DescriptionFormat& description, const char* pnp_id, DeviceRecord* rec) {
    if (!description.text.write) return;
    // The fields in order, up to the first that is not named
    // (FieldsAreListedInOrder); the values a format names past them are
    // read as 0, and a longer text is cut after its 79th character.
    int v[MAX_DESCRIPTION_FIELDS];
    int count = 0;
    for (; count < MAX_DESCRIPTION_FIELDS && description.fields[count]; ++count)
        v[count] = rec->*description.fields[count];
    description.text.write(rec->description, sizeof rec->description, pnp_id, v, count);
}
