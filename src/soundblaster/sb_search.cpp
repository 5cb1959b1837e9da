// sb_search.cpp: probing the two Sound Blaster base ports and classifying what answers.
#include <cstring>

#include "records/device_list.h"
#include "records/trace.h"
#include "soundblaster/dsp.h"
#include "soundblaster/sb_classification.h"
#include "soundblaster/soundblaster.h"

using talvorn::records::AddDevice;
using talvorn::records::ClearDeviceRecord;
using talvorn::records::IsPortFree;

namespace {

// 0x240 first, then 0x220.
constexpr int SB_FIRST_BASE = 0x240;
constexpr int SB_LAST_BASE = 0x220;
constexpr int SB_BASE_STEP = 0x20;

constexpr uint8_t SB_RESET_MODE = 0;  // resets with 0x01

enum class Known : uint8_t { NotYet, Yes, No };

// What is known of the DSP at one base; the copyright and the AWE-32 are
// learnt only when a row asks for them.
struct SbFacts {
    int base;
    int fm;
    uint16_t first;
    uint16_t second;
    Known copyright_matches;
    Known awe32_present;
    char copyright[SB_COPYRIGHT_BUFFER];
};

bool CopyrightMatches(SbFacts* facts) {
    if (facts->copyright_matches == Known::NotYet) {
        DspGetCopyright(facts->base, facts->copyright, SB_COPYRIGHT_BUFFER);
        facts->copyright_matches = std::strcmp(facts->copyright, SB_EXPECTED_COPYRIGHT) == 0 ? Known::Yes : Known::No;
    }
    return facts->copyright_matches == Known::Yes;
}

bool Awe32Present(const SbOutcome& row, SbFacts* facts) {
    if (facts->awe32_present == Known::NotYet) {
        if (row.trace_at == SbTraceAt::BeforeAwe32Probe) TRACE("%s", row.trace);
        facts->awe32_present = ProbeAwe32(facts->base) ? Known::Yes : Known::No;
    }
    return facts->awe32_present == Known::Yes;
}

bool Fits(const SbOutcome& row, SbFacts* facts) {
    bool equal = facts->first == facts->second;
    if (row.versions == SbVersions::Differ) {
        if (equal) return false;
        if (row.first != SB_ANY_VERSION && (row.first != facts->first || row.second != facts->second)) return false;
    } else {
        int major = facts->first >> 8;
        if (!equal || major < row.major_min || major > row.major_max) return false;
    }
    if (row.fm != SB_ANY_FM && row.fm != facts->fm) return false;
    if (row.copyright != SbCopyright::Any && CopyrightMatches(facts) != (row.copyright == SbCopyright::Matches))
        return false;
    if (row.awe32 != SbAwe32::Any && Awe32Present(row, facts) != (row.awe32 == SbAwe32::Present)) return false;
    return true;
}

// Each text is copied whole with its NUL into the zero-filled field.
void Describe(DeviceRecord* rec, const SbOutcome& row) {
    std::memcpy(rec->description, row.description, std::strlen(row.description) + 1);
    if (row.suffix) {
        char* end = rec->description + std::strlen(rec->description);
        std::memcpy(end, row.suffix, std::strlen(row.suffix) + 1);
    }
}

void Report(const SbOutcome& row, const SbFacts& facts, DeviceRecord* rec) {
    if (row.type != DT_EMPTY) {
        rec->type = row.type;
        rec->port = facts.base;
        rec->IOBase = facts.base;
        Describe(rec, row);
        AddDevice(rec);
    }
    if (row.trace_at == SbTraceAt::AfterAppend || row.trace_at == SbTraceAt::Classified)
        TRACE(row.trace, facts.copyright);
}

void ClassifyDsp(SbFacts* facts, DeviceRecord* rec) {
    for (const SbOutcome& row : SB_OUTCOMES) {
        if (Fits(row, facts)) {
            Report(row, *facts, rec);
            return;
        }
    }
}

}  // namespace

int SearchSoundBlaster() {
    TRACE("TALVSB:   Search for Sound Blasters...");
    int fm = DetectFmChip();
    if (fm == FM_NONE) {
        TRACE("None, no FM chips\n");
        return 0;
    }
    TRACE("OPL-%d\n", fm);
    // One working record for the whole call (nothing reads it before): after
    // the first find AddDevice leaves it zero-filled, and later finds fill it
    // from there.
    DeviceRecord rec;
    ClearDeviceRecord(&rec);

    for (int base = SB_FIRST_BASE; base >= SB_LAST_BASE; base -= SB_BASE_STEP) {
        if (!IsPortFree(base)) {
            TRACE("TALVSB:   0x%X occupied, skipped\n", base);
            continue;
        }
        if (DspReset(base, SB_RESET_MODE) != 0) continue;
        TRACE("TALVSB:   Candidate found at 0x%X\n", base);

        SbFacts facts;
        facts.base = base;
        facts.fm = fm;
        facts.copyright_matches = Known::NotYet;
        facts.awe32_present = Known::NotYet;
        facts.copyright[0] = '\0';
        facts.first = DspGetVersion(base);
        facts.second = DspGetVersion(base);
        // %04X: four upper-case digits with leading zeros, the whole word.
        TRACE("TALVSB:   DSP version (first time)  is 0x%04X\n", facts.first);
        TRACE("TALVSB:   DSP version (second time) is 0x%04X\n", facts.second);
        ClassifyDsp(&facts, &rec);
    }
    return 0;
}
