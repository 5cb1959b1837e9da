// soundblaster_test.cpp: the Sound Blaster port search: every classification outcome, the FM gate, both ports.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "support/detection.h"
#include "support/driver_session.h"

namespace talvorn::testing {
namespace {

using host::RequestKind;

// Runs the library's device detection on simulated Micro Channel machines and checks three things
// of each call: the records, the trace from the first "TALVSB:" on, and the port requests in the
// host log. SbMachine combines an FM status byte with a list of DSPs, and Detect installs the
// result and makes the call. A table of cases drives one parameterized test for a single DSP at
// 0x220. The separate tests cover the FM gate, two DSPs, a failed reset, repeated searches and
// tracing switched off.
constexpr const char* COPYRIGHT = "COPYRIGHT (C) CREATIVE TECHNOLOGY LTD, 1992.";
// Status bytes that the simulated FM chip gives at port 0x388. The expected trace says OPL-3 for
// 0x00 and OPL-2 for 0x06.
constexpr uint8_t OPL3 = 0x00, OPL2 = 0x06;

// The trace from the Sound Blaster search's first line on.
std::string SbTrace(const std::string& trace) {
    // Cuts off whatever the call printed before the search, so the tests can compare the rest
    // exactly. A trace without the tag gives an empty string.
    size_t at = trace.find("TALVSB:");
    return at == std::string::npos ? "" : trace.substr(at);
}

// Pads to four upper-case digits as the trace does: 5 becomes "0005" and 0x40C becomes "040C".
std::string Hex4(uint16_t v) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", v);
    return text;
}

// A Micro Channel machine with nine empty slots, so the search runs once.
sim::Machine SbMachine(uint8_t fm, std::vector<sim::DspConfig> dsps) {
    sim::Machine m = McaMachine();
    m.fm = sim::FmConfig{fm};
    // The order of this list doesn't set the order of the search: tests that list 0x220 first
    // still expect 0x240 to be handled first.
    m.dsps = std::move(dsps);
    return m;
}

// The last parameter is the value expected in the five fields that this search leaves unset: -1 in
// the first record of a run, 0 in a second one.
void ExpectRecord(const DeviceRecord& r, uint8_t type, int port, const std::string& description, int32_t unset) {
    EXPECT_EQ(r.type, type);
    EXPECT_EQ(r.port, port);
    EXPECT_EQ(r.IOBase, port);
    EXPECT_EQ(std::string(r.description), description);
    // Starts at the terminator, so no stale byte may follow the text: "Sound Blaster Pro" has 17
    // characters and is checked from index 17 on. A failed ASSERT leaves only this helper, and the
    // unset fields then go unchecked.
    for (size_t i = description.size(); i < sizeof r.description; ++i)
        ASSERT_EQ(r.description[i], 0) << "description byte " << i;
    for (int32_t field : {r.MPUBase, r.IRQ, r.MPUIRQ, r.DMA8, r.DMA16}) EXPECT_EQ(field, unset);
}

// One simulated DSP with what detection must make of it. Every member has a default, so a table
// entry names only what differs, and designated initializers must keep the order of declaration.
struct ClassCase {
    const char* name = "";
    uint8_t fm = 0;
    // One inner list per version command, with the last one repeating, so a single entry serves
    // both commands. An empty list stands for a DSP that doesn't answer.
    std::vector<std::vector<uint8_t>> answers = {};
    // The version words expected in the trace, major version in the high byte: {0x04, 0x0C} gives
    // 0x040C, {0x00, 0x04, 0x05} gives 0x0405, and no answer gives 0xFFFF.
    uint16_t first = 0, second = 0;
    std::string copyright = COPYRIGHT;
    bool awe32 = false;
    uint8_t type = DT_EMPTY;  // DT_EMPTY: no record
    std::string description = "";
    std::string trace = "";  // after the two version lines
};

// GoogleTest finds this through the argument's namespace and prints the case name in failure
// messages instead of a dump of the object's bytes.
void PrintTo(const ClassCase& c, std::ostream* os) { *os << c.name; }

// Must stay above CLASS_CASES: both are initialized at startup in the order they are written, and
// the table builds strings from this one.
const std::string MISCOMPARE_TAIL = "TALVSB:   Unrecognized, please report!\n\n";

class Classification : public ::testing::TestWithParam<ClassCase> {};

TEST_P(Classification, GivesItsRecordAndTrace) {
    const ClassCase& c = GetParam();
    sim::DspConfig dsp = Dsp(0x220);
    dsp.version_answers = c.answers;
    dsp.copyright = c.copyright;
    if (c.awe32) dsp.awe32 = sim::Awe32Config{};
    Detection d = Detect(SbMachine(c.fm, {dsp}));

    // The whole text is compared, so a case that leaves its trace empty also proves that nothing
    // is printed after the two version lines.
    std::string want = std::string("TALVSB:   Search for Sound Blasters...OPL-") + (c.fm == OPL3 ? "3" : "2") +
                       "\nTALVSB:   Candidate found at 0x220\n" +
                       "TALVSB:   DSP version (first time)  is 0x" + Hex4(c.first) + "\n" +
                       "TALVSB:   DSP version (second time) is 0x" + Hex4(c.second) + "\n" + c.trace;
    EXPECT_EQ(SbTrace(d.trace), want);
    if (c.type == DT_EMPTY) {
        EXPECT_EQ(d.Count(), 0);
    } else {
        ASSERT_EQ(d.Count(), 1);
        ExpectRecord(d.records[0], c.type, 0x220, c.description, -1);
    }
    // Only a version-4 DSP is asked for its copyright, and only a matching
    // one is probed for the AWE-32 chip.
    auto ops = PortOps(d.log);
    bool v4 = c.first == c.second && (c.first >> 8) == 4;
    // Compares two truth values: a version-4 DSP must get exactly three writes at this port, and
    // the others any number but three.
    EXPECT_EQ(CountOps(ops, RequestKind::Write, 0x22C) == 3, v4) << "two version commands and the copyright";
    bool probed = v4 && c.copyright == COPYRIGHT;
    // The probe is expected for a plain Sound Blaster 16 as well, since only its result tells the
    // two cards apart.
    EXPECT_EQ(CountOps(ops, RequestKind::Write, 0xE22), probed ? 4 : 0);
    // CountSleeps also fails on a sleep of any other length, so this covers every sleep of the
    // call.
    EXPECT_EQ(CountSleeps(d.log, 31), probed ? 7 : 0);
}

const ClassCase CLASS_CASES[] = {
    {.name = "Pas16Pair", .fm = OPL3, .answers = {{0x02, 0x00}, {0x01, 0x30}}, .first = 0x0200, .second = 0x0130,
     .type = DT_SB_MISMATCH, .description = "SB side of PAS-16 adapter"},
    {.name = "Pas16PairReversed", .fm = OPL3, .answers = {{0x01, 0x30}, {0x02, 0x00}}, .first = 0x0130,
     .second = 0x0200, .type = DT_SB_MISMATCH, .description = "Will not work with CLI ORYN PDD"},
    {.name = "StoppedAnswering", .fm = OPL3, .answers = {{0x04, 0x05}, {}}, .first = 0x0405, .second = 0xFFFF,
     .type = DT_SB_MISMATCH, .description = "Will not work with CLI ORYN PDD"},
    {.name = "MismatchWithOpl2", .fm = OPL2, .answers = {{0x03, 0x02}, {0x03, 0x01}}, .first = 0x0302,
     .second = 0x0301, .type = DT_SB_MISMATCH, .description = "Will not work with CLI ORYN PDD"},
    {.name = "MajorZero", .fm = OPL3, .answers = {{0x00, 0x00, 0x05}}, .first = 0x0005, .second = 0x0005},
    {.name = "NoAnswer", .fm = OPL3, .answers = {{}}, .first = 0xFFFF, .second = 0xFFFF},
    {.name = "Version1", .fm = OPL3, .answers = {{0x01, 0x05}}, .first = 0x0105, .second = 0x0105,
     .type = DT_SB1, .description = "Need DSP upgrade from Creative Labs",
     .trace = "TALVSB:   Found version 1.x backlevel hardware\n"},
    {.name = "Version2Opl2", .fm = OPL2, .answers = {{0x02, 0x01}}, .first = 0x0201, .second = 0x0201,
     .type = DT_SB2, .description = "Creative Labs Sound Blaster OPL-2",
     .trace = "TALVSB:   Found Sound Blaster OPL-2\n"},
    {.name = "Version2Opl3", .fm = OPL3, .answers = {{0x02, 0x01}}, .first = 0x0201, .second = 0x0201,
     .trace = "TALVSB:   Unrecognized, please report NORM_OPL3!"},
    {.name = "Version3Opl2", .fm = OPL2, .answers = {{0x03, 0x02}}, .first = 0x0302, .second = 0x0302,
     .type = DT_SBPRO_OPL2, .description = "Sound Blaster Pro", .trace = "TALVSB:   Found Sound Blaster Pro\n"},
    {.name = "Version3Opl3", .fm = OPL3, .answers = {{0x03, 0x02}}, .first = 0x0302, .second = 0x0302,
     .type = DT_SBPRO_OPL3, .description = "Sound Blaster Pro", .trace = "TALVSB:   Found Sound Blaster Pro\n"},
    {.name = "Version4Awe32", .fm = OPL3, .answers = {{0x04, 0x0C}}, .first = 0x040C, .second = 0x040C,
     .awe32 = true, .type = DT_SBAWE32, .description = "Creative Labs Sound Blaster AWE-32",
     .trace = "TALVSB:   Found!"},
    {.name = "Version4Sb16", .fm = OPL3, .answers = {{0x00, 0x04, 0x05}}, .first = 0x0405, .second = 0x0405,
     .type = DT_SB16, .description = "Creative Labs Sound Blaster 16", .trace = "TALVSB:   Found!"},
    {.name = "Version4Sb16WithOpl2", .fm = OPL2, .answers = {{0x04, 0x05}}, .first = 0x0405, .second = 0x0405,
     .type = DT_SB16, .description = "Creative Labs Sound Blaster 16", .trace = "TALVSB:   Found!"},
    {.name = "CopyrightOneShort", .fm = OPL3, .answers = {{0x04, 0x05}}, .first = 0x0405, .second = 0x0405,
     .copyright = "COPYRIGHT (C) CREATIVE TECHNOLOGY LTD, 1992", .awe32 = true,
     .trace = "TALVSB:   Copyright miscompare: \"COPYRIGHT (C) CREATIVE TECHNOLOGY LTD, 1992\"\n" + MISCOMPARE_TAIL},
    {.name = "CopyrightOneLong", .fm = OPL3, .answers = {{0x04, 0x05}}, .first = 0x0405, .second = 0x0405,
     .copyright = "COPYRIGHT (C) CREATIVE TECHNOLOGY LTD, 1992..", .awe32 = true,
     .trace = "TALVSB:   Copyright miscompare: \"COPYRIGHT (C) CREATIVE TECHNOLOGY LTD, 1992..\"\n" + MISCOMPARE_TAIL},
    {.name = "CopyrightWithPercent", .fm = OPL3, .answers = {{0x04, 0x05}}, .first = 0x0405, .second = 0x0405,
     .copyright = "100% %s %n", .trace = "TALVSB:   Copyright miscompare: \"100% %s %n\"\n" + MISCOMPARE_TAIL},
    {.name = "Version5", .fm = OPL3, .answers = {{0x05, 0x00}}, .first = 0x0500, .second = 0x0500,
     .trace = "TALVSB:   Unrecognized Sound Blaster, please report!\n"},
    {.name = "VersionFE", .fm = OPL2, .answers = {{0xFE, 0x99}}, .first = 0xFE99, .second = 0xFE99,
     .trace = "TALVSB:   Unrecognized Sound Blaster, please report!\n"},
};

// The case name becomes the end of the test's name, so names must be unique and hold only
// characters that GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(SoundBlaster, Classification, ::testing::ValuesIn(CLASS_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SoundBlaster, FmStatusOtherThanOpl2OrOpl3TouchesOnlyPort0x388) {
    // Some values lie one bit from an accepted status, such as 0x04 and 0x07 beside 0x06, so a
    // test of single bits would fail here.
    for (uint8_t status : {0xC0, 0xFF, 0x01, 0x04, 0x07}) {
        SCOPED_TRACE(int(status));
        // Both DSPs would give a record behind an accepted FM chip, so an empty result comes from
        // the gate alone.
        Detection d = Detect(SbMachine(status, {Dsp(0x220), Dsp(0x240, {0x03, 0x02})}));
        EXPECT_EQ(SbTrace(d.trace), "TALVSB:   Search for Sound Blasters...None, no FM chips\n");
        EXPECT_EQ(d.Count(), 0);
        auto ops = PortOps(d.log);
        ASSERT_EQ(ops.size(), 1u);
        EXPECT_EQ(ops[0], (PortOp{RequestKind::Read, 0x388, 1, status}));
    }
}

TEST(SoundBlaster, BothPortsAnswering0x240ComesFirstAnd0x220CarriesZeros) {
    Detection d = Detect(SbMachine(OPL3, {Dsp(0x220), Dsp(0x240, {0x03, 0x02})}));
    ASSERT_EQ(d.Count(), 2);
    ExpectRecord(d.records[0], DT_SBPRO_OPL3, 0x240, "Sound Blaster Pro", -1);
    // This record's unset fields hold 0 where the first one's hold -1, so a change that clears
    // every record alike fails here.
    ExpectRecord(d.records[1], DT_SB16, 0x220, "Creative Labs Sound Blaster 16", 0);
    EXPECT_EQ(SbTrace(d.trace),
              "TALVSB:   Search for Sound Blasters...OPL-3\n"
              "TALVSB:   Candidate found at 0x240\n"
              "TALVSB:   DSP version (first time)  is 0x0302\n"
              "TALVSB:   DSP version (second time) is 0x0302\n"
              "TALVSB:   Found Sound Blaster Pro\n"
              "TALVSB:   Candidate found at 0x220\n"
              "TALVSB:   DSP version (first time)  is 0x0405\n"
              "TALVSB:   DSP version (second time) is 0x0405\n"
              "TALVSB:   Found!");
}

TEST(SoundBlaster, AFailedResetIsPassedOverSilently) {
    sim::DspConfig bad = Dsp(0x240);
    // With this reply the reset at 0x240 doesn't count as a DSP, and the search must go on to
    // 0x220.
    bad.reset_reply = 0x00;
    Detection d = Detect(SbMachine(OPL3, {bad, Dsp(0x220, {0x03, 0x02})}));
    ASSERT_EQ(d.Count(), 1);
    EXPECT_EQ(d.records[0].port, 0x220);
    EXPECT_EQ(SbTrace(d.trace).find("0x240"), std::string::npos);
    EXPECT_EQ(CountOps(PortOps(d.log), RequestKind::Write, 0x24C), 0);  // no version command after the failed reset
}

TEST(SoundBlaster, ASecondSearchSkipsTheOccupiedPortAndProbesTheOtherAgain) {
    sim::Machine m = SbMachine(OPL3, {Dsp(0x220, {0x03, 0x02})});
    // Two nonzero IDs make the search run twice in one call, and the second run sees the record
    // left by the first.
    m.driver.pos_ids = {0x5103, 0, 0, 0x5084, 0, 0, 0, 0, 0};
    Detection d = Detect(m);
    ASSERT_EQ(d.Count(), 1);
    ExpectRecord(d.records[0], DT_SBPRO_OPL3, 0x220, "Sound Blaster Pro", -1);
    // Nothing about 0x240 stands between these lines, as its second failed reset is silent too.
    const std::string second = "TALVmc:   SB non-Pro MCV, Slot:3\n"
                               "TALVSB:   Search for Sound Blasters...OPL-3\n"
                               "TALVSB:   0x220 occupied, skipped\n";
    EXPECT_NE(d.trace.find(second), std::string::npos) << d.trace;
    auto ops = PortOps(d.log);
    EXPECT_EQ(CountOps(ops, RequestKind::Read, 0x388), 2);        // the FM chip read again
    // One reset takes two writes to base + 6, so two searches give four at 0x246 and one gives two
    // at 0x226.
    EXPECT_EQ(CountOps(ops, RequestKind::Write, 0x246), 4);       // 0x240 reset by both searches
    EXPECT_EQ(CountOps(ops, RequestKind::Write, 0x226), 2);       // 0x220 reset by the first only
}

// A port counts as occupied only through a record. This DSP answers but gets none, so the second
// search starts over with it.
TEST(SoundBlaster, APortWithoutARecordIsProbedAgainInFull) {
    sim::Machine m = SbMachine(OPL3, {Dsp(0x220, {0x02, 0x01})});  // 2.x with OPL-3: no record
    m.driver.pos_ids = {0x5084, 0x5103, 0, 0, 0, 0, 0, 0, 0};
    Detection d = Detect(m);
    EXPECT_EQ(d.Count(), 0);
    EXPECT_EQ(CountOps(PortOps(d.log), RequestKind::Write, 0x22C), 4);  // two version commands per search
}

TEST(SoundBlaster, TheNthVersionCommandSinceTheHostStartedGetsTheNthAnswer) {
    sim::DspConfig pas = Dsp(0x220);
    // The first call uses up both answers and sees 0x0200 and 0x0130. DetectAgain keeps the
    // machine installed, so its two commands both get 0x0130, which agree as version 1.
    pas.version_answers = {{0x02, 0x00}, {0x01, 0x30}};
    Detection first = Detect(SbMachine(OPL3, {pas}));
    ASSERT_EQ(first.Count(), 1);
    EXPECT_EQ(first.records[0].type, DT_SB_MISMATCH);
    Detection again = DetectAgain();  // the last answer repeats: 0x0130 twice
    ASSERT_EQ(again.Count(), 1);
    ExpectRecord(again.records[0], DT_SB1, 0x220, "Need DSP upgrade from Creative Labs", -1);
}

TEST(SoundBlaster, TracingOffGivesNoOutputAndTheSameRecords) {
    sim::Machine m = SbMachine(OPL3, {Dsp(0x220), Dsp(0x240, {0x03, 0x02})});
    m.dsps[0].awe32 = sim::Awe32Config{};
    Detection on = Detect(m, true);
    // Detect installs the machine afresh, so both runs start from the same model state and can be
    // compared byte for byte.
    Detection off = Detect(m, false);
    EXPECT_EQ(off.trace, "");
    EXPECT_EQ(std::memcmp(on.records, off.records, sizeof on.records), 0);
    // Switching the trace off must not change what is asked of the hardware, nor the order.
    EXPECT_EQ(PortOps(on.log), PortOps(off.log));
    EXPECT_EQ(on.Count(), 2);
}

}  // namespace
}  // namespace talvorn::testing
