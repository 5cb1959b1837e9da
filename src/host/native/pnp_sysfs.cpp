// pnp_sysfs.cpp: the resource manager over the Plug and Play devices in sysfs.
#include "host/native/pnp_sysfs.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>


namespace talvorn::native {
namespace {

// The whole content of a file, or nothing when it cannot be opened or read
// (a folder where a file should be, a file the kernel refuses to show).
std::optional<std::string> ReadWholeFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return text;
}

std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        if (!line.empty()) lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// A number as the kernel prints it: decimal, or 0x-hexadecimal (a zero
// start prints as "0"). The whole text must be the number.
std::optional<unsigned long long> ParseNumber(std::string_view text) {
    if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
    std::string copy(text);
    char* end = nullptr;
    errno = 0;
    unsigned long long value = std::strtoull(copy.c_str(), &end, 0);
    if (errno != 0 || end != copy.c_str() + copy.size()) return std::nullopt;
    return value;
}

// The kinds of resource line, as the kernel names them.
struct KindRow {
    std::string_view name;
    ULONG type;
    bool range;  // "A-B" (the value is A) rather than one number
};
constexpr KindRow KIND_ROWS[] = {
    {"io", RS_TYPE_IO, true},
    {"mem", RS_TYPE_MEM, true},
    {"irq", RS_TYPE_IRQ, false},
    {"dma", RS_TYPE_DMA, false},
};

RMResourceRecord ParseResourceLine(std::string_view kind, std::string_view rest) {
    RMResourceRecord record{};
    record.resourceType = RS_TYPE_OTHER;
    const KindRow* row = nullptr;
    for (const KindRow& r : KIND_ROWS)
        if (r.name == kind) row = &r;
    if (!row) return record;
    // Only the first word is the value; the kernel may add flags after it
    // ("io 0xcf8-0xcff window").
    std::string_view value = rest.substr(0, rest.find_first_of(" \t"));
    if (row->range) {
        size_t dash = value.find('-');
        if (dash == std::string_view::npos || !ParseNumber(value.substr(dash + 1))) return record;
        value = value.substr(0, dash);
    }
    std::optional<unsigned long long> number = ParseNumber(value);
    if (!number) return record;
    record.resourceType = row->type;
    record.value = static_cast<USHORT>(*number & 0xFFFFu);
    return record;
}

}  // namespace

std::vector<RMResourceRecord> ParsePnpResources(std::string_view text) {
    std::vector<RMResourceRecord> records;
    for (std::string_view line : Lines(text)) {
        size_t space = line.find_first_of(" \t");
        std::string_view kind = line.substr(0, space);
        std::string_view rest = space == std::string_view::npos ? std::string_view{} : line.substr(space);
        rest.remove_prefix(std::min(rest.find_first_not_of(" \t"), rest.size()));
        if (kind == "state") continue;          // "state = active": the device's state, not a resource
        if (rest.substr(0, rest.find_first_of(" \t")) == "disabled") continue;  // a resource the device does not use
        records.push_back(ParseResourceLine(kind, rest));
    }
    return records;
}

std::vector<ULONG> ParsePnpIds(std::string_view text) {
    std::vector<ULONG> ids;
    for (std::string_view line : Lines(text)) {
        ULONG id = 0;
        if (host::ConvertEisaId(std::string(line).c_str(), &id)) ids.push_back(id);
    }
    return ids;
}

SysfsResourceManager::SysfsResourceManager(std::string root) : root_(std::move(root)) {}

void SysfsResourceManager::ScanOnce() {
    if (scanned_) return;
    scanned_ = true;
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(root_, error))
        names.push_back(entry.path().filename().string());
    // readdir order is the file system's; name order is the same on every run.
    std::sort(names.begin(), names.end());

    RMHANDLE next_handle = 1;  // adapters and resources share one numbering, so every handle is distinct
    for (const std::string& name : names) {
        std::string folder = root_ + "/" + name;
        std::optional<std::string> id_text = ReadWholeFile(folder + "/id");
        if (!id_text) continue;
        Device device{name, next_handle++, ParsePnpIds(*id_text), false, {}};
        if (std::optional<std::string> resources = ReadWholeFile(folder + "/resources")) {
            device.resources_readable = true;
            for (const RMResourceRecord& record : ParsePnpResources(*resources))
                device.resources.push_back({next_handle++, record});
        }
        devices_.push_back(std::move(device));
    }
}

const SysfsResourceManager::Device* SysfsResourceManager::DeviceFor(RMHANDLE handle) const {
    for (const Device& d : devices_)
        if (d.handle == handle) return &d;
    return nullptr;
}

APIRET SysfsResourceManager::ConvertId(const char* text, ULONG* id) {
    return host::ConvertEisaId(text, id) ? NO_ERROR : host::RM_ERROR_BAD_ID_TEXT;
}

APIRET SysfsResourceManager::DeviceIdToHandles(ULONG id, RMHandleListHead* list, RMHANDLE* handles) {
    ScanOnce();
    USHORT found = 0;
    for (const Device& d : devices_) {
        if (std::find(d.ids.begin(), d.ids.end(), id) == d.ids.end()) continue;
        if (found < list->capacity) handles[found] = d.handle;
        ++found;
    }
    list->count = found;
    return NO_ERROR;
}

APIRET SysfsResourceManager::AdapterToResourceHandles(RMHANDLE adapter, RMHandleListHead* list, RMHANDLE* handles) {
    ScanOnce();
    const Device* d = DeviceFor(adapter);
    if (!d) return host::RM_ERROR_BAD_HANDLE;
    if (!d->resources_readable) return RM_ERROR_RESOURCES_UNREADABLE;
    for (size_t i = 0; i < d->resources.size() && i < list->capacity; ++i) handles[i] = d->resources[i].handle;
    list->count = static_cast<USHORT>(std::min<size_t>(d->resources.size(), 0xFFFF));
    return NO_ERROR;
}

APIRET SysfsResourceManager::NodeInfo(RMHANDLE handle, ULONG* node_type, const RMResourceRecord** record) {
    ScanOnce();
    for (const Device& d : devices_)
        for (const Resource& r : d.resources)
            if (r.handle == handle) {
                *node_type = RMTYPE_RESOURCE_NODE;
                *record = &r.record;
                return NO_ERROR;
            }
    return host::RM_ERROR_BAD_HANDLE;
}

}  // namespace talvorn::native
