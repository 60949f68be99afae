/*
 * Tests that a PS-X EXE image sets the registers and guest RAM from its header and code, and that
 * a refused image leaves both as they were. The first two tests build images in memory and vary
 * them row by row; the last loads a program from a file and compares RAM with its raw code. Guest
 * RAM is global, so each row starts from its own fresh_machine.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/exe_loader.h"
#include "runtime/core/memory.h"
#include "tests/support/file_bytes.h"
#include "tests/support/fresh_machine.h"
#include "tests/support/guest_program.h"

namespace {
void put32(std::vector<u8>& image, size_t at, u32 v) { std::memcpy(image.data() + at, &v, 4); }

// A header with pc 0x80012340, gp 0x800efc10, the given load range and stack,
// followed by `code` bytes counting up from 1.
std::vector<u8> executable(u32 load, u32 length, u32 stack, size_t code) {
    std::vector<u8> image(2048 + code, 0);
    std::memcpy(image.data(), "PS-X EXE", 8);
    put32(image, 0x10, 0x80012340);
    put32(image, 0x14, 0x800efc10);
    put32(image, 0x18, load);
    put32(image, 0x1c, length);
    put32(image, 0x30, stack);
    // The cast wraps, so byte 254 is 255 and byte 255 is 0; the check on guest RAM uses the same
    // expression.
    for (size_t i = 0; i < code; ++i) image[2048 + i] = (u8)(i + 1);
    return image;
}
}  // namespace

TEST(exe_loader, header_sets_registers_and_copies_the_code) {
    struct row {
        u32 load, length, stack;
        size_t code;
        u32 expected_sp;
    } rows[] = {
        {0x80010000, 0x800, 0x801fff00, 0x800, 0x801fff00},
        {0x00010000, 0x800, 0, 0x800, 0x801ffff0},      // physical load address, default stack
        {0xa0010000, 0x10, 0x801ff000, 0x800, 0x801ff000}, // only the header's size is copied
        {0x80010000, 0, 0, 0, 0x801ffff0},               // header alone: registers only
        {0x801ff800, 0x800, 0, 0x800, 0x801ffff0},       // ends exactly at the end of RAM
    };
    for (const row& r : rows) {
        fresh_machine m;
        SCOPED_TRACE(testing::Message() << std::hex << "load " << r.load << " length " << r.length);
        std::vector<u8> image = executable(r.load, r.length, r.stack, r.code);
        ASSERT_TRUE(exe_load(m.ctx, image.data(), image.size()));
        EXPECT_EQ(m.ctx.pc, 0x80012340u);
        EXPECT_EQ(m.ctx.r[reg_gp], 0x800efc10u);
        EXPECT_EQ(m.ctx.r[reg_sp], r.expected_sp);
        EXPECT_EQ(m.ctx.r[reg_fp], r.expected_sp);
        // Drops the segment bits and keeps the offset into 2 MB: 0x80010000, 0x00010000 and
        // 0xa0010000 all give 0x10000.
        u32 at = r.load & 0x1fffff;
        for (u32 i = 0; i < r.length; ++i) ASSERT_EQ(guest_ram[at + i], (u8)(i + 1)) << i;
        // The last row ends at 0x200000 and has no byte after it. In the row of length 0x10, a
        // copy of the whole file would leave 0x11 here instead of 0.
        if (at + r.length < guest_ram_size) {
            EXPECT_EQ(guest_ram[at + r.length], 0);
        }
    }
}

TEST(exe_loader, refuses_images_it_cannot_load_and_changes_nothing) {
    // In the wrapping row, load address plus size is 0x8000fff0 in 32 bits, which looks like an
    // end inside RAM. The row past the end of RAM carries 0x1000 code bytes, so its size of 0x801
    // fits the file and breaks the RAM limit alone.
    struct row {
        const char* what;
        std::vector<u8> image;
        bool logged;
    } rows[] = {
        {"short image", std::vector<u8>(2047, 0), false},
        {"wrong magic", [] { auto e = executable(0x80010000, 0x800, 0, 0x800); e[3] = 'Y'; return e; }(), false},
        {"past the end of RAM", executable(0x801ff800, 0x801, 0, 0x1000), true},
        {"load address outside RAM", executable(0x1f800000, 0x10, 0, 0x800), true},
        {"size wrapping around", executable(0x80010000, 0xfffffff0, 0, 0x800), true},
        {"size beyond the file", executable(0x80010000, 0x1000, 0, 0x800), true},
    };
    for (const row& r : rows) {
        fresh_machine m;
        SCOPED_TRACE(r.what);
        // Marks the two places in RAM the rows name, 0x10000 and 0x1ff800. Generated code begins
        // with 1, so a copy made before the refusal would show.
        std::memset(guest_ram + 0x10000, 0xee, 16);
        std::memset(guest_ram + 0x1ff800, 0xee, 16);
        m.ctx.pc = 0x1234;
        m.ctx.r[reg_sp] = 0x5678;
        EXPECT_FALSE(exe_load(m.ctx, r.image.data(), r.image.size()));
        EXPECT_EQ(m.ctx.pc, 0x1234u);
        EXPECT_EQ(m.ctx.r[reg_sp], 0x5678u);
        EXPECT_EQ(m.ctx.r[reg_gp], 0u);
        EXPECT_EQ(guest_ram[0x10000], 0xee);
        EXPECT_EQ(guest_ram[0x1ff800], 0xee);
        std::string log = m.read_file("qel.log");
        EXPECT_EQ(log.find("exe: refused") != std::string::npos, r.logged) << log;
    }
}

TEST(exe_loader, loads_a_guest_program_made_by_the_build) {
    fresh_machine m;
    EXPECT_FALSE(exe_load_file(m.ctx, "no such file.exe"));
    ASSERT_TRUE(exe_load_file(m.ctx, guest_program_path("alu").c_str()));
    EXPECT_EQ(m.ctx.pc, 0x80010008u);
    EXPECT_EQ(m.ctx.r[reg_sp], 0x801ffff0u);
    EXPECT_EQ(m.ctx.r[reg_fp], 0x801ffff0u);
    std::vector<u8> code = file_bytes(guest_program_path("alu", ".bin"));
    // memcmp over zero bytes returns 0, so an empty file would pass the comparison below.
    ASSERT_GT(code.size(), 64u);
    EXPECT_EQ(std::memcmp(guest_ram + 0x10000, code.data(), code.size()), 0);
}
