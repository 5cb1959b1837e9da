// pos_adapters.h: the Micro Channel adapter IDs that the slot scan acts on.
#pragma once

#include <cstdint>

enum class PosAction : uint8_t { SearchSoundBlaster, ReportKtrx };

// The adapter IDs the scan acts on. Any other nonzero ID only marks its
// slot as occupied.
struct PosAdapter {
    uint16_t id;
    PosAction action;
    const char* trace = nullptr;  // printf format with the slot index; null: none
};

inline constexpr PosAdapter POS_ADAPTERS[] = {
    {.id = 0x5103, .action = PosAction::SearchSoundBlaster, .trace = "TALVmc:   SB Pro MCV, Slot:%d\n"},
    {.id = 0x5084, .action = PosAction::SearchSoundBlaster, .trace = "TALVmc:   SB non-Pro MCV, Slot:%d\n"},
    {.id = 0x6E6C, .action = PosAction::ReportKtrx},  // KTRX: the record is its only report
};
