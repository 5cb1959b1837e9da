// pnp_sysfs.h: the resource manager over this computer's Plug and Play devices, as Linux lists them in sysfs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/backend.h"

namespace talvorn::native {

constexpr const char* PNP_SYSFS_ROOT = "/sys/bus/pnp/devices";

// Resource types beside RS_TYPE_IO, RS_TYPE_IRQ and RS_TYPE_DMA: a memory
// range, and every kind the detection has no name for (a bus number range,
// or a kind a later kernel adds).
constexpr ULONG RS_TYPE_MEM = 3;
constexpr ULONG RS_TYPE_OTHER = 0xFF;

// Reading a device's resource handles fails with this code when its
// `resources` file cannot be read: the device is known by its IDs, but what
// it was given is not, and an adapter without resources would be a wrong
// answer rather than a missing one.
constexpr APIRET RM_ERROR_RESOURCES_UNREADABLE = 0x12;

// The resources of a `resources` file, in its order: "state = ..." is not a
// resource and "KIND disabled" is skipped; "io A-B" is an I/O resource of
// value A, "irq N" and "dma N" an interrupt and a DMA channel, "mem A-B"
// a memory resource, any other kind RS_TYPE_OTHER. A line of a known kind
// whose numbers do not parse stays in the list as RS_TYPE_OTHER, so that the
// resources after it keep their positions. Values keep their low 16 bits.
std::vector<RMResourceRecord> ParsePnpResources(std::string_view text);

// The numeric IDs of an `id` file, one ID text a line, in order; lines that
// are no device ID are left out.
std::vector<ULONG> ParsePnpIds(std::string_view text);

// Answers from the device folders under root (default PNP_SYSFS_ROOT),
// taken in name order, each with an `id` and a `resources` file. The tree is
// read once, at the first query, and the answers stay fixed while the
// backend lives. An absent root is a machine with no adapters; a device
// whose `id` file cannot be read is left out (nothing can find it).
class SysfsResourceManager final : public host::ResourceManagerBackend {
public:
    explicit SysfsResourceManager(std::string root = PNP_SYSFS_ROOT);

    APIRET ConvertId(const char* text, ULONG* id) override;
    APIRET DeviceIdToHandles(ULONG id, RMHandleListHead* list, RMHANDLE* handles) override;
    APIRET AdapterToResourceHandles(RMHANDLE adapter, RMHandleListHead* list, RMHANDLE* handles) override;
    APIRET NodeInfo(RMHANDLE handle, ULONG* node_type, const RMResourceRecord** record) override;

private:
    struct Resource {
        RMHANDLE handle;
        RMResourceRecord record;
    };
    struct Device {
        std::string name;  // the folder, e.g. "00:05"
        RMHANDLE handle;
        std::vector<ULONG> ids;
        bool resources_readable;
        std::vector<Resource> resources;
    };
    void ScanOnce();
    const Device* DeviceFor(RMHANDLE handle) const;

    std::string root_;
    bool scanned_ = false;
    std::vector<Device> devices_;
};

}  // namespace talvorn::native
