// detection_run.cpp: the detection run, the bus check and the order of the searches.
#include "interface/detection_run.h"

#include <cstdio>

#include "host/hostapi.h"
#include "microchannel/microchannel.h"
#include "portio/testcfg.h"
#include "records/trace.h"
#include "resmgr/resmgr_searches.h"

using talvorn::records::TraceIsOn;

namespace {

// The searches of a machine without Micro Channel, walked in this order: the
// resource manager's Plug and Play IDs, its ID families, then the KTRX at
// its fixed port. Each runs whatever the ones before it found.
using IsaSearch = void (*)();
constexpr IsaSearch ISA_SEARCHES[] = {
    SearchPnpAdapters,
    SearchPasIds,
    SearchSbIds,
    SearchJazz16,
    SearchEssIds,
    SearchSoundGalaxyIds,
    SearchBusinessAudioIds,
    [] { SearchKtrx(); },  // always 0
};

// 1 on a Micro Channel machine (hardware flags bit 2), else 0.
int IsMicroChannel() {
    ULONG flags = DosQueryABIOSSupport(0);
    TRACE("\nTALV: Hardware flags = 0x%x\n", static_cast<unsigned>(flags));
    return (flags & HW_CFG_MCA) ? 1 : 0;
}

void DetectIsa() {
    for (IsaSearch search : ISA_SEARCHES) search();
}

}  // namespace

int RunDetection() {
    // Unbuffered, so that each trace line is out before the next host call;
    // it stays so for the rest of the process.
    if (TraceIsOn()) std::setvbuf(stdout, nullptr, _IONBF, 0);
    APIRET rc = OpenTestCfg();
    if (rc != NO_ERROR) {
        TRACE("\nTALV: Cannot open testcfg$!\n");
        return static_cast<int>(rc);
    }
    if (IsMicroChannel())
        SearchMicroChannel();
    else
        DetectIsa();
    CloseTestCfg();
    return 0;
}
