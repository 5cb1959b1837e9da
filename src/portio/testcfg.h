// testcfg.h: the configuration-test driver: its handle and open count, port requests, slot IDs.
#pragma once

#include <cstdint>

#include "host/driver_protocol.h"
#include "host/hostapi.h"

extern HFILE TestCfgHandle;   // 0 before the first open and after the last close
extern int TestCfgOpenCount;  // opens outstanding

// The Micro Channel slots whose adapter IDs QueryPosIds reads.
constexpr int POS_SLOT_COUNT = talvorn::protocol::POS_SLOTS;

// 0 when the driver is open after the call. Only the first outstanding open
// reaches the host.
APIRET OpenTestCfg();

// 0 unless the real close (the last outstanding one) was tried and failed.
APIRET CloseTestCfg();

// One driver request each. A read stores what it got, all ones (0xFF,
// 0xFFFF) when the driver wrote nothing, whatever the return code.
APIRET InByte(uint8_t* dest, int port);
APIRET OutByte(int port, uint8_t byte);
APIRET InWord(uint16_t* dest, int port);
APIRET OutWord(int port, uint16_t word);

// The adapter IDs of the nine Micro Channel slots, slot 0 first.
APIRET QueryPosIds(uint16_t ids[POS_SLOT_COUNT]);
