// The memory card title's two-byte character codes, as the tests write and
// read them: digits and letters in their rows, ' ' and '-', and everything
// else the code of '?'.
#pragma once
#include "runtime/core/types.h"

inline u32 title_code(u32 c) {
    if (c >= '0' && c <= '9') return 0x824f + c - '0';
    if (c >= 'A' && c <= 'Z') return 0x8260 + c - 'A';
    if (c >= 'a' && c <= 'z') return 0x8281 + c - 'a';
    if (c == ' ') return 0x8140;
    if (c == '-') return 0x817c;
    return 0x8148;
}

inline u32 title_char(u32 code) {
    if (code >= 0x824f && code <= 0x8258) return '0' + code - 0x824f;
    if (code >= 0x8260 && code <= 0x8279) return 'A' + code - 0x8260;
    if (code >= 0x8281 && code <= 0x829a) return 'a' + code - 0x8281;
    if (code == 0x8140) return ' ';
    if (code == 0x817c) return '-';
    return '?';
}
