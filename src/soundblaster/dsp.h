// dsp.h: the Sound Blaster DSP command protocol at a base port.
#pragma once

#include <cstdint>

// Ports, as offsets from the base port.
constexpr int DSP_RESET_PORT = 0x6;         // write: reset value, then 0x00; read: the reset delay
constexpr int DSP_READ_DATA_PORT = 0xA;
constexpr int DSP_WRITE_PORT = 0xC;         // write: command or data; read: write-buffer status
constexpr int DSP_READ_STATUS_PORT = 0xE;   // read-buffer status

constexpr uint8_t DSP_STATUS_BIT = 0x80;    // write status: busy; read status: a byte waits
constexpr uint8_t DSP_RESET_REPLY = 0xAA;
constexpr uint8_t DSP_CMD_VERSION = 0xE1;   // answer: major byte, minor byte
constexpr uint8_t DSP_CMD_COPYRIGHT = 0xE3; // answer: a NUL-terminated text

// Waits are counts of status reads, never times.
constexpr int DSP_STATUS_POLLS = 30;
constexpr int DSP_RESET_DELAY_READS = 5;

// 0 when the DSP answered the reset with 0xAA, else 1. Mode 1 resets with
// 0x03, any other mode with 0x01. At most 38 requests.
int DspReset(int base, uint8_t mode);

// 0 when the byte was written, 1 when the DSP stayed busy through all 30
// status reads and nothing was written. At most 31 requests.
int DspWrite(int base, uint8_t value);

// The next data byte, or 0xFF when none became visible within 30 status
// reads (then the data port is not read). At most 31 requests.
uint8_t DspRead(int base);

// Major version in the high byte, minor in the low; one leading 0x00 of the
// answer is passed over. At most 124 requests.
uint16_t DspGetVersion(int base);

// The copyright text into buffer, NUL-terminated within its length bytes
// (length at least 1); at most length - 1 bytes are read.
void DspGetCopyright(int base, char* buffer, int length);
