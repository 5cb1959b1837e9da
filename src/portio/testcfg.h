// testcfg.h: the configuration-test driver: its handle and open count, port requests, slot IDs.
#pragma once

#include <cstdint>

#include "host/hostapi.h"

constexpr ULONG TESTCFG_CATEGORY = 0x80;
constexpr ULONG TESTCFG_READ_PORT = 0x41;
constexpr ULONG TESTCFG_WRITE_PORT = 0x42;
constexpr ULONG TESTCFG_GET_POS_IDS = 0x61;

extern HFILE TestCfgHandle;   // 0 before the first open and after the last close
extern int TestCfgOpenCount;  // opens outstanding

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
APIRET QueryPosIds(uint16_t ids[9]);
