// eisa_id.cpp: device ID texts in their compressed EISA form, for every resource manager.
#include <cstring>

#include "host/backend.h"

namespace talvorn::host {

bool ConvertEisaId(const char* text, ULONG* id) {
    if (!text || std::strlen(text) != 7) return false;
    for (int i = 0; i < 3; ++i)
        if (text[i] < 'A' || text[i] > 'Z') return false;
    ULONG product = 0;
    for (int i = 3; i < 7; ++i) {
        char ch = text[i];
        int digit = (ch >= '0' && ch <= '9')   ? ch - '0'
                    : (ch >= 'A' && ch <= 'F') ? ch - 'A' + 10
                    : (ch >= 'a' && ch <= 'f') ? ch - 'a' + 10
                                               : -1;
        if (digit < 0) return false;
        product = product * 16 + static_cast<ULONG>(digit);
    }
    // The compressed EISA form, in memory order: five bits per letter
    // ('A' is 1) over the first two bytes, then the product number high byte
    // first.
    ULONG c0 = text[0] & 0x1F, c1 = text[1] & 0x1F, c2 = text[2] & 0x1F;
    ULONG b0 = (c0 << 2) | (c1 >> 3);
    ULONG b1 = ((c1 & 7) << 5) | c2;
    ULONG b2 = product >> 8, b3 = product & 0xFF;
    *id = b0 | (b1 << 8) | (b2 << 16) | (b3 << 24);
    return true;
}

bool EisaIdText(ULONG id, char text[8]) {
    ULONG b0 = id & 0xFF, b1 = (id >> 8) & 0xFF, b2 = (id >> 16) & 0xFF, b3 = (id >> 24) & 0xFF;
    if (b0 & 0x80) return false;
    const ULONG letters[3] = {(b0 >> 2) & 0x1F, ((b0 & 3) << 3) | (b1 >> 5), b1 & 0x1F};
    for (int i = 0; i < 3; ++i) {
        if (letters[i] < 1 || letters[i] > 26) return false;
        text[i] = static_cast<char>('A' + letters[i] - 1);
    }
    const ULONG product = (b2 << 8) | b3;
    for (int i = 0; i < 4; ++i) text[3 + i] = "0123456789ABCDEF"[(product >> (12 - 4 * i)) & 0xF];
    text[7] = '\0';
    return true;
}

}  // namespace talvorn::host
