// sb_classification.h: what the Sound Blaster search makes of a DSP, one row per outcome.
#pragma once

#include <cstdint>

#include "soundblaster/soundblaster.h"
#include "talvorn.h"

enum class SbVersions : uint8_t { Differ, Equal };  // the two version words read
enum class SbCopyright : uint8_t { Any, Matches, Differs };
enum class SbAwe32 : uint8_t { Any, Present, Absent };

// When a row's trace is printed.
enum class SbTraceAt : uint8_t {
    Never,
    Classified,        // once the row is chosen (rows without a record)
    AfterAppend,       // right after the record went to the list
    BeforeAwe32Probe,  // when the row needs the probe and it has not run yet
};

constexpr int32_t SB_ANY_VERSION = -1;  // a Differ row that takes any pair
constexpr int SB_ANY_FM = 0;            // FM_NONE never reaches the table

struct SbOutcome {
    SbVersions versions;
    int32_t first = SB_ANY_VERSION;  // Differ rows: the pair read, in order
    int32_t second = SB_ANY_VERSION;
    uint8_t major_min = 0;           // Equal rows: the major versions taken
    uint8_t major_max = 0xFF;
    int fm = SB_ANY_FM;
    SbCopyright copyright = SbCopyright::Any;
    SbAwe32 awe32 = SbAwe32::Any;
    uint8_t type = DT_EMPTY;              // DT_EMPTY: no record
    const char* description = nullptr;    // copied with its NUL
    const char* suffix = nullptr;         // then copied over that NUL
    const char* trace = nullptr;          // printf format; its argument is the copyright text read
    SbTraceAt trace_at = SbTraceAt::Never;
};

constexpr const char* SB_EXPECTED_COPYRIGHT = "COPYRIGHT (C) CREATIVE TECHNOLOGY LTD, 1992.";
constexpr int SB_COPYRIGHT_BUFFER = 260;

constexpr const char* SB_CREATIVE_PREFIX = "Creative Labs Sound Blaster ";
constexpr const char* SB_FOUND_TRACE = "TALVSB:   Found!";

// Walked in order; the first row that fits is the outcome. The copyright is
// read and the AWE-32 probed only for a row that asks, and only once.
constexpr SbOutcome SB_OUTCOMES[] = {
    // A DSP whose two answers differ is not a Creative DSP at all; the
    // Pro AudioSpectrum 16's Sound Blaster side gives this pair.
    {.versions = SbVersions::Differ, .first = 0x0200, .second = 0x0130,
     .type = DT_SB_MISMATCH, .description = "SB side of PAS-16 adapter"},
    {.versions = SbVersions::Differ,
     .type = DT_SB_MISMATCH, .description = "Will not work with CLI ORYN PDD"},
    {.versions = SbVersions::Equal, .major_min = 1, .major_max = 1,
     .type = DT_SB1, .description = "Need DSP upgrade from Creative Labs",
     .trace = "TALVSB:   Found version 1.x backlevel hardware\n", .trace_at = SbTraceAt::AfterAppend},
    {.versions = SbVersions::Equal, .major_min = 2, .major_max = 2, .fm = FM_OPL2,
     .type = DT_SB2, .description = "Creative Labs Sound Blaster OPL-2",
     .trace = "TALVSB:   Found Sound Blaster OPL-2\n", .trace_at = SbTraceAt::AfterAppend},
    // No Creative 2.x DSP came with an OPL-3.
    {.versions = SbVersions::Equal, .major_min = 2, .major_max = 2, .fm = FM_OPL3,
     .trace = "TALVSB:   Unrecognized, please report NORM_OPL3!", .trace_at = SbTraceAt::Classified},
    {.versions = SbVersions::Equal, .major_min = 3, .major_max = 3, .fm = FM_OPL2,
     .type = DT_SBPRO_OPL2, .description = "Sound Blaster Pro",
     .trace = "TALVSB:   Found Sound Blaster Pro\n", .trace_at = SbTraceAt::AfterAppend},
    {.versions = SbVersions::Equal, .major_min = 3, .major_max = 3, .fm = FM_OPL3,
     .type = DT_SBPRO_OPL3, .description = "Sound Blaster Pro",
     .trace = "TALVSB:   Found Sound Blaster Pro\n", .trace_at = SbTraceAt::AfterAppend},
    {.versions = SbVersions::Equal, .major_min = 4, .major_max = 4,
     .copyright = SbCopyright::Matches, .awe32 = SbAwe32::Present,
     .type = DT_SBAWE32, .description = SB_CREATIVE_PREFIX, .suffix = "AWE-32",
     .trace = SB_FOUND_TRACE, .trace_at = SbTraceAt::BeforeAwe32Probe},
    {.versions = SbVersions::Equal, .major_min = 4, .major_max = 4,
     .copyright = SbCopyright::Matches, .awe32 = SbAwe32::Absent,
     .type = DT_SB16, .description = SB_CREATIVE_PREFIX, .suffix = "16",
     .trace = SB_FOUND_TRACE, .trace_at = SbTraceAt::BeforeAwe32Probe},
    {.versions = SbVersions::Equal, .major_min = 4, .major_max = 4, .copyright = SbCopyright::Differs,
     .trace = "TALVSB:   Copyright miscompare: \"%s\"\nTALVSB:   Unrecognized, please report!\n\n",
     .trace_at = SbTraceAt::Classified},
    {.versions = SbVersions::Equal, .major_min = 5, .major_max = 0xFE,
     .trace = "TALVSB:   Unrecognized Sound Blaster, please report!\n", .trace_at = SbTraceAt::Classified},
    // What is left, majors 0x00 and 0xFF: nothing answered the version
    // command (an empty bus reads 0xFF), so there is nothing to report.
    {.versions = SbVersions::Equal},
};
