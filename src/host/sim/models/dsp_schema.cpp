// dsp_schema.cpp: [[dsp]], a Sound Blaster DSP's table of a machine file (host/machine/schema.h).
#include "host/machine/schema.h"

namespace talvorn::sim::schema {
namespace {

// No answers at all is a DSP that never answers: one empty answer, repeating.
void NoAnswersIsOneEmpty(void* field) {
    // The field arrives untyped, so this cast must match the type of DspConfig::version_answers;
    // the compiler cannot check it.
    auto& answers = *static_cast<std::vector<std::vector<uint8_t>>*>(field);
    // With one empty answer the DSP model picks index 0 for every version command and queues zero
    // bytes, so a read-status poll keeps finding nothing to read.
    if (answers.empty()) answers.emplace_back();
}

// The DSP model masks bit 7 out of both values and sets it itself: write_status_low_bits of 0x05
// reads 0x85 while busy and 0x05 when ready.
constexpr uint64_t STATUS_LOW_BITS_MAX = 0x7F;  // bit 7 is the status itself

// version and version_answers fill the same field, which is why they exclude each other: version
// gives a single answer that repeats, version_answers a list of them. Both wait counts are used up
// by status reads, not by time. With read_wait_reads at 2, two reads of base+0xE show no byte and
// the third shows it; the wait then starts again for the next byte in the queue.
constexpr Key DSP_KEYS[] = {
    Value<&DspConfig::base>("base", "", "the base port, e.g. 0x220 or 0x240; two DSPs may not share one")
        .Required()
        .Unique(" is already the base of the DSP on line ", true),
    Value<&DspConfig::reset_reply>("reset_reply", "0xAA", "the byte queued when a reset completes"),
    Value<&DspConfig::version_answers>("version", "`[0x04, 0x05]` (4.05)",
                                       "the bytes queued for every version command (0xE1); a leading 0x00 may be "
                                       "given, `[0x00, 0x04, 0x05]`, which the detection skips")
        .Alias(Field::Answer)
        .Excludes("version_answers"),
    Value<&DspConfig::version_answers>("version_answers", "",
                                       "instead of `version`: the answers to the first, second, ... version "
                                       "command, the last repeating; `[]` as an answer queues nothing")
        .After(&NoAnswersIsOneEmpty),
    Value<&DspConfig::copyright>("copyright", "`\"COPYRIGHT (C) CREATIVE TECHNOLOGY LTD, 1992.\"`",
                                 "the bytes queued for the copyright command (0xE3)"),
    Value<&DspConfig::copyright_nul>("copyright_nul", "true",
                                     "true: a NUL byte follows the copyright text; false: none does"),
    Value<&DspConfig::write_busy_reads>("write_busy_reads", "0",
                                        "before each byte is accepted, this many reads of base+0xC show busy; "
                                        "after them it shows ready until a byte is written"),
    Value<&DspConfig::read_wait_reads>("read_wait_reads", "0",
                                       "each byte, once it is at the head of the output queue, stays hidden for "
                                       "this many reads of base+0xE"),
    Value<&DspConfig::write_status_low_bits>("write_status_low_bits", "0x00",
                                             "what bits 0 to 6 of the write-buffer status (base+0xC) read, busy "
                                             "or not")
        .Range(0, STATUS_LOW_BITS_MAX),
    Value<&DspConfig::read_status_low_bits>("read_status_low_bits", "0x00",
                                            "what bits 0 to 6 of the read-buffer status (base+0xE) read, a byte "
                                            "waiting or not")
        .Range(0, STATUS_LOW_BITS_MAX),
    Nested<&DspConfig::awe32>("awe32", AWE32_TABLE),
};

}  // namespace

// A const at namespace scope is private to its file unless declared extern, so this line gives the
// table external linkage.
extern const Table DSP_TABLE;
constinit const Table DSP_TABLE{DSP_KEYS, Refusal::NativePorts};

}  // namespace talvorn::sim::schema
