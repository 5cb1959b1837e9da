// backend.h: what a backend of the host provides: the configuration-test driver and the resource manager.
//
// The host core (src/host/core/) serves every call of hostapi.h. It decodes
// each request, logs each call, fires faults, keeps the exception chain and
// the sleeps, and hands the driver's and the resource manager's work to the
// backends installed with it. One backend per folder: sim/ (a machine
// described by a file) and native/ (this computer's ports and Plug and Play
// devices); layers/ holds backends that wrap another.
#pragma once

#include <strings.h>

#include <string>

#include "host/driver_protocol.h"
#include "host/hostapi.h"

namespace talvorn::host {

// The configuration-test driver "\DEV\TESTCFG$". Called only from the host
// core, on the thread of the detection, never re-entered.
class DriverBackend {
public:
    virtual ~DriverBackend() = default;

    // A DosOpen of any name. Returns 0 with a nonzero handle for the driver's
    // name, nonzero otherwise. Must not touch any port before it succeeds.
    virtual APIRET Open(const char* name, HFILE* handle, ULONG open_flags, ULONG open_mode) = 0;

    // A DosClose. Returns nonzero when the close fails; the handle then stays
    // open.
    virtual APIRET Close(HFILE handle) = 0;

    // One port request: width 1 or 2. A read stores the value (zero-extended)
    // in *value and returns 0; a failed read returns nonzero and leaves
    // *value alone. Called only for an open handle.
    virtual APIRET ReadPort(USHORT port, USHORT width, ULONG* value) = 0;
    virtual APIRET WritePort(USHORT port, USHORT width, ULONG value) = 0;

    // The nine Micro Channel slot IDs. On failure returns nonzero and leaves
    // ids alone.
    virtual APIRET QueryPosIds(USHORT ids[protocol::POS_SLOTS]) = 0;

    // True when handle designates an open driver.
    virtual bool IsOpen(HFILE handle) const = 0;

    // Why the last open failed, one line for the user; empty when it did not
    // or when the driver has nothing to say beyond its code.
    virtual const std::string& OpenFailure() const {
        static const std::string none;
        return none;
    }
};

// True for the driver's name, in any case: device names are not
// case-sensitive on the host.
inline bool IsDriverName(const char* name) { return name && strcasecmp(name, protocol::TESTCFG_NAME) == 0; }

// The resource manager. Arguments as in hostapi.h; the host core logs them.
class ResourceManagerBackend {
public:
    virtual ~ResourceManagerBackend() = default;
    virtual APIRET ConvertId(const char* text, ULONG* id) = 0;
    // Writes at most one handle per capacity slot into list, sets its count.
    virtual APIRET DeviceIdToHandles(ULONG id, RMHandleListHead* list, RMHANDLE* handles) = 0;
    virtual APIRET AdapterToResourceHandles(RMHANDLE adapter, RMHandleListHead* list, RMHANDLE* handles) = 0;
    // On success points *record at the node's resource record (which stays
    // valid while the backend lives) and sets *node_type.
    virtual APIRET NodeInfo(RMHANDLE handle, ULONG* node_type, const RMResourceRecord** record) = 0;
};

// The handle slots of a resource list, which follow its head.
inline RMHANDLE* HandlesOf(void* list) {
    return reinterpret_cast<RMHANDLE*>(static_cast<char*>(list) + RM_HANDLE_LIST_HEAD_SIZE);
}

// The resource manager's codes for a handle that names nothing and for an
// ID text that does not convert.
constexpr APIRET RM_ERROR_BAD_HANDLE = 0x10;
constexpr APIRET RM_ERROR_BAD_ID_TEXT = 0x11;

// The numeric form of a device ID text: three letters A to Z and four
// hexadecimal digits, compressed as EISA IDs are. False for any other text.
// Served by the host core, for every resource manager alike.
bool ConvertEisaId(const char* text, ULONG* id);

// The other way: an EISA ID number into its text (7 characters and the
// NUL), false when the number is the form of no such text.
bool EisaIdText(ULONG id, char text[8]);

}  // namespace talvorn::host
