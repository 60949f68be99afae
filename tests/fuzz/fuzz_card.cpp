// Memory-card images: loaded, listed, every file read, one deleted, one
// created (stores go to the scratch folder's saves/).
#include <string>

#include "runtime/core/context.h"
#include "runtime/core/memory.h"
#include "runtime/devices/memcard.h"
#include "tests/fuzz/fuzz_support.h"

namespace {
constexpr u32 text = 0x80100000, record = 0x80100100, buffer = 0x80110000;

// The terminating zero is copied too, so a shorter name ends properly over a longer earlier one.
void put_text(const char* s) {
    for (u32 i = 0;; ++i) {
        guest_write8(guest_cpu, text + i, (u8)s[i]);
        if (!s[i]) break;
    }
}

// Arguments go in a0 to a2 and the result is read from v0, signed so that callers can test for a
// negative one.
s32 call(u32 function, u32 a0, u32 a1 = 0, u32 a2 = 0) {
    guest_cpu.r[reg_a0] = a0;
    guest_cpu.r[reg_a1] = a1;
    guest_cpu.r[reg_a2] = a2;
    card_file_call(guest_cpu, function);
    return (s32)guest_cpu.r[reg_v0];
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_setup();
    static bool folder = false;
    if (!folder) {
        folder = true;
        fuzz_write_file("keep", data, 0);
        std::system("mkdir -p saves");
    }
    fuzz_write_file("saves/card1.mcd", data, size);
    card_reset();
    put_text("bu00:*");
    std::string names[16];
    int count = 0;
    // A zero result ends the listing, and the limit of 16 keeps count inside names.
    for (u32 r = (u32)call(0x42, text, record); r && count < 16; r = (u32)call(0x43, record)) {
        // A name that fills all 20 bytes has no zero to stop at.
        for (u32 i = 0; i < 20; ++i) {
            u8 c = (u8)guest_read8(guest_cpu, record + i);
            if (!c) break;
            names[count].push_back((char)c);
        }
        ++count;
    }
    for (int i = 0; i < count; ++i) {
        put_text(("bu00:" + names[i]).c_str());
        s32 d = call(0x32, text, 1);
        if (d < 0) continue;
        call(0x34, (u32)d, buffer, 0x20000);
        call(0x33, (u32)d, 100, 1);
        call(0x35, (u32)d, buffer, 300);
        call(0x36, (u32)d);
    }
    // text still holds the last listed name, so this call gets that one; with nothing listed it
    // would get the pattern bu00:* instead.
    if (count) call(0x45, text);
    put_text("bu00:FUZZ");
    s32 d = call(0x32, text, 0x200 | 3 << 16);
    if (d >= 0) call(0x36, (u32)d);
    card_sector_access(guest_cpu, 0, 5, buffer, false);
    return 0;
}
