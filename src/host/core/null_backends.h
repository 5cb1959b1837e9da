// null_backends.h: the backends of a host that has none: no driver to open, a resource manager that knows no adapter.
#pragma once

#include "host/backend.h"

namespace talvorn::host {

// A host without the configuration-test driver: every open fails with
// ERROR_OPEN_FAILED, and no handle is ever open.
class NoDriver final : public DriverBackend {
public:
    APIRET Open(const char*, HFILE*, ULONG, ULONG) override { return ERROR_OPEN_FAILED; }
    APIRET Close(HFILE) override { return ERROR_INVALID_HANDLE; }
    APIRET ReadPort(USHORT, USHORT, ULONG*) override { return ERROR_INVALID_HANDLE; }
    APIRET WritePort(USHORT, USHORT, ULONG) override { return ERROR_INVALID_HANDLE; }
    APIRET QueryPosIds(USHORT*) override { return ERROR_INVALID_HANDLE; }
    bool IsOpen(HFILE) const override { return false; }
};

// A resource manager that knows no adapter: what a host without a table has.
// Its ID texts still convert.
class NoAdapters final : public ResourceManagerBackend {
public:
    APIRET ConvertId(const char* text, ULONG* id) override {
        return ConvertEisaId(text, id) ? NO_ERROR : RM_ERROR_BAD_ID_TEXT;
    }
    APIRET DeviceIdToHandles(ULONG, RMHandleListHead* list, RMHANDLE*) override {
        list->count = 0;
        return NO_ERROR;
    }
    APIRET AdapterToResourceHandles(RMHANDLE, RMHandleListHead*, RMHANDLE*) override { return RM_ERROR_BAD_HANDLE; }
    APIRET NodeInfo(RMHANDLE, ULONG*, const RMResourceRecord**) override { return RM_ERROR_BAD_HANDLE; }
};

}  // namespace talvorn::host
