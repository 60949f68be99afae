// The sound library against the emulated sound chip and DMA channel 4:
// start-up, voices, deferred key changes, the sound-RAM allocator, reverb and
// transfers; and the step-script runner.
#include <gtest/gtest.h>

#include <vector>

#include "game/library/firmware_stubs.h"
#include "runtime/firmware/firmware.h"
#include "runtime/core/events.h"
#include "runtime/devices/spu.h"
#include "tests/game/library/disc_sound_fixture.h"

namespace {
// Guest address given to spu_mem_init as the block table. Each entry takes 8 bytes: an address
// word, whose bit 31 marks a free block and bit 30 the end entry, then the size in bytes.
constexpr u32 table = 0x800f763c;  // 128 entries and the extra one
constexpr u32 source = 0x80120000;

// Takes a byte offset from 0x1f801c00, while spu.regs is indexed in 16-bit units, so it halves it:
// reg(0x188) reads index 0xc4, the register at 0x1f801d88.
u16 reg(u32 offset) { return spu.regs[offset / 2]; }
// Each voice has 16 bytes of registers, so voice 3 at offset 2 is byte 0x32, index 0x19.
u16 voice_reg(u32 v, u32 offset) { return spu.regs[(v * 16 + offset) / 2]; }

// Flattens the first n table entries into address word, size, address word, size, so that one
// comparison covers flags, order and sizes together.
std::vector<u32> entries(guest_context& ctx, int n) {
    std::vector<u32> out;
    for (int i = 0; i < n; ++i) {
        spu_block_entry e = table_entry<spu_block_entry>(ctx, table, (u32)i);
        out.push_back(e.address_word());
        out.push_back(e.size());
    }
    return out;
}

// Puts a counting stub over fw_event_test that still runs the real body, so waiting works as
// before. The counter is static because the lambda captures nothing; each call resets it and
// returns a reference that keeps counting.
int& count_event_tests() {
    static int n;
    n = 0;
    stub_at<fw_event_test>([](guest_context& c) {
        ++n;
        fw_event_test::body(c);
    });
    return n;
}

// A machine on which spu_init has already run, so every test using it begins with the registers,
// sound RAM and transfer event that start-up leaves behind.
struct started_chip : disc_sound_machine {
    started_chip() { call<spu_init>(ctx); }
};
}  // namespace

TEST(sound_lib, start_up_keys_every_voice_off_and_writes_the_start_block) {
    started_chip t;
    for (u32 v = 0; v < 24; ++v) {
        EXPECT_EQ(voice_reg(v, 4), 0x3fffu);
        // Start addresses are held in 8-byte units: 0x200 is byte 0x1000, where the 16-byte start
        // block checked below lies.
        EXPECT_EQ(voice_reg(v, 6), 0x200u);
        EXPECT_EQ(voice_reg(v, 0) | voice_reg(v, 2) | voice_reg(v, 8) | voice_reg(v, 10), 0u);
    }
    // On this chip bit 15 enables the sound unit and bit 14 unmutes it.
    EXPECT_EQ(spu_register_read(0x1f801daa), 0xc000u);
    // The key-off mask covers 24 voices in two registers: 16 bits here and the remaining 8 in the
    // next one.
    EXPECT_EQ(reg(0x18c), 0xffffu);
    EXPECT_EQ(reg(0x18e), 0xffu);
    for (u32 i = 0; i < 16; ++i) EXPECT_EQ(spu.ram[0x1000 + i], 0xa0 + i);
    EXPECT_EQ(spu_transfer_idle(t.ctx), 1u);
    EXPECT_EQ(spu_transfer_units(t.ctx), 0x200u);
    EXPECT_EQ(spu_voice_words(t.ctx, 23), 0xc000u);
    // Kept so that the second start below can be shown to reuse the same event.
    const u32 handle = spu_transfer_event(t.ctx);
    EXPECT_EQ(irq_env(t.ctx).handlers(3) != 0, true);
    EXPECT_EQ(dma_callbacks(t.ctx, 4), spu_dma_done::address);

    // A second start opens no second event; mode 1 keeps voices and sound RAM.
    spu.ram[0x1000] = 0x55;
    // Voice 0's pitch gets a value other than the 0x3fff of start-up, as the byte at 0x1000 did
    // above, so a rewrite by the second start would show.
    spu_register_write(0x1f801c04, 0x1234);
    call<spu_start>(t.ctx, 1);
    EXPECT_EQ(spu_transfer_event(t.ctx), handle);
    EXPECT_EQ(spu.ram[0x1000], 0x55);
    EXPECT_EQ(voice_reg(0, 4), 0x1234u);
    EXPECT_EQ(spu_transfer_units(t.ctx), 0u);
}

TEST(sound_lib, registers_addresses_and_volumes) {
    started_chip t;
    // The address is first rounded up to 8 bytes, 0x1009 to 0x1010. Index -1 returns it in
    // register units, 0x1010 / 8 = 0x202, and index -2 returns the rounded byte address; neither
    // names a register.
    EXPECT_EQ(call<spu_address_to_reg>(t.ctx, (u32)-1, 0x1009), 0x202u);
    EXPECT_EQ(call<spu_address_to_reg>(t.ctx, (u32)-2, 0x1009), 0x1010u);
    // A real index stores the address in that register, in 8-byte units, and returns the byte
    // address: 0x7fff8 / 8 = 0xffff.
    EXPECT_EQ(call<spu_address_to_reg>(t.ctx, spu_index_reverb_start, 0x7fff8), 0x7fff8u);
    EXPECT_EQ(reg(0x1a2), 0xffffu);
    // Main volume loses its top bit, which on the chip would select a sweep, so 0xffff becomes
    // 0x7fff. The CD volume below keeps all 16 bits.
    call<spu_set_main_volume>(t.ctx, 0xffff, 0x1234);
    EXPECT_EQ(reg(0x180), 0x7fffu);
    EXPECT_EQ(reg(0x182), 0x1234u);
    call<spu_set_cd_volume>(t.ctx, 0xffff, 0x8000);
    EXPECT_EQ(reg(0x1b0), 0xffffu);
    EXPECT_EQ(reg(0x1b2), 0x8000u);
    call<spu_set_cd_audio>(t.ctx, 1);
    call<spu_set_cd_reverb>(t.ctx, 1);
    // CD audio is control bit 0 and CD reverb is bit 2, added to the 0xc000 from start-up. Turning
    // one off must leave the other set, hence 0xc004 below.
    EXPECT_EQ(spu_register_read(0x1f801daa), 0xc005u);
    call<spu_set_cd_audio>(t.ctx, 0);
    EXPECT_EQ(spu_register_read(0x1f801daa), 0xc004u);
}

TEST(sound_lib, voice_setters_encode_the_registers) {
    started_chip t;
    call<spu_set_voice_volume>(t.ctx, 3, 0x8123, 0xffff);
    EXPECT_EQ(voice_reg(3, 0), 0x0123u);
    EXPECT_EQ(voice_reg(3, 2), 0x7fffu);
    // Modes 1 to 7 put 0x8000 + (mode - 1) * 0x1000 above the volume, so mode 4 gives 0xb07f.
    // Modes 0 and 8 fall outside that range and give a plain volume; 0x10007 acts as 7 because
    // only the low 16 bits count.
    struct sweep {
        u32 mode;
        u16 left;
    } sweeps[] = {{0, 0x007f}, {8, 0x007f}, {1, 0x807f}, {4, 0xb07f}, {7, 0xe07f}, {0x10007, 0xe07f}};
    for (auto s : sweeps) {
        call<spu_set_voice_volume_sweep>(t.ctx, 5, 0x7f, 0x8001, s.mode, 2);
        EXPECT_EQ(voice_reg(5, 0), s.left) << s.mode;
        // The right side is encoded with its own mode: volume 0x8001 with mode 2 gives 0x9001,
        // whatever the left mode is.
        EXPECT_EQ(voice_reg(5, 2), 0x9001u);
    }
    // The pitch register is 16 bits wide, so the 0x10000 part is lost.
    call<spu_set_voice_pitch>(t.ctx, 23, 0x11000);
    EXPECT_EQ(voice_reg(23, 4), 0x1000u);
    // 0x2001 is rounded up to 0x2008 and then divided by 8, giving 0x401.
    call<spu_set_voice_start_address>(t.ctx, 7, 0x2001);
    EXPECT_EQ(voice_reg(7, 6), 0x401u);

    // Word 1 is ar << 8, dr << 4 and sl, plus 0x8000 when am is 5. Word 2 is sr << 6 and rr, plus
    // 0x20 when rm is 7, and sm sets the top bits: 1 gives 0, 5 gives 0x8000, 7 gives 0xc000,
    // while 0 and 3 give 0x4000. In the second row, sr 5 gives 0x140, rr 0x1f and rm 0x20,
    // together 0x017f.
    struct adsr {
        u32 ar, dr, sr, rr, sl, am, sm, rm;
        u16 word1, word2;
    } envelopes[] = {
        {0, 15, 127, 9, 15, 1, 0, 0, 0x00ff, 0x5fc9},  // the sound set-up's default
        {0x7f, 3, 5, 0x1f, 2, 5, 1, 7, 0xff32, 0x017f},
        {1, 0, 0, 0, 0, 3, 3, 5, 0x0100, 0x4000},
        {0, 0, 0, 0, 0, 0, 5, 0, 0x0000, 0x8000},
        {0, 0, 0, 0, 0, 0, 7, 0, 0x0000, 0xc000},
    };
    for (auto e : envelopes) {
        call<spu_set_voice_adsr>(t.ctx, 2, e.ar, e.dr, e.sr, e.rr, e.sl, e.am, e.sm, e.rm);
        EXPECT_EQ(voice_reg(2, 8), e.word1);
        EXPECT_EQ(voice_reg(2, 10), e.word2);
    }
}

TEST(sound_lib, keys_go_out_at_once_or_at_the_flush) {
    started_chip t;
    // Only 24 voices exist, so bit 24 of 0x1800003 is dropped. The remaining 0x800003 is split
    // into 0x0003 for the low register and 0x0080 for the high one.
    call<spu_set_key>(t.ctx, 1, 0x1800003);
    EXPECT_EQ(reg(0x188), 0x0003u);
    EXPECT_EQ(reg(0x18a), 0x0080u);
    EXPECT_EQ(spu_keyed_on(t.ctx), 0x800003u);
    // Keying off also takes the voice out of the keyed-on set, which spu_get_voice_states relies
    // on later.
    call<spu_set_key>(t.ctx, 0, 0x000001);
    EXPECT_EQ(reg(0x18c), 0x0001u);
    EXPECT_EQ(spu_keyed_on(t.ctx), 0x800002u);
    // The first argument is 1 for on and 0 for off; any other value, here 2, must leave the set
    // alone.
    call<spu_set_key>(t.ctx, 2, 0xffffff);
    EXPECT_EQ(spu_keyed_on(t.ctx), 0x800002u);

    // Deferred: key on 3, key off 1, flush -> on 2, off 1.
    const spu_attribute_request request(t.ctx, 0x80118000);
    // The mask says which attributes the request carries; bit 0 is the deferred mode. A mask of 0
    // also applies the value, as the end of this test shows.
    request.set_mask(1);
    request.set_value(1);
    call<spu_set_deferred_mode>(t.ctx, request);
    EXPECT_EQ(spu_attributes(t.ctx), 1u);
    // Clears what the immediate calls left in the set and in both key registers, so that whatever
    // appears below can only come from the flush.
    spu_keyed_on.set(t.ctx, 0);
    spu_register_write(0x1f801d88, 0);
    spu_register_write(0x1f801d8c, 0);
    call<spu_set_key>(t.ctx, 1, 0x000003);
    call<spu_set_key>(t.ctx, 0, 0x000001);
    EXPECT_EQ(reg(0x188), 0u);  // nothing reached the chip yet
    // A flush argument of 2 writes nothing and leaves the pending change in place, so the next
    // call still finds it. The return value is the set of dirty bits: 1 for keys, 8 for reverb
    // voices.
    EXPECT_EQ(call<spu_flush_voice_flags>(t.ctx, 2), 0u);
    EXPECT_EQ(call<spu_flush_voice_flags>(t.ctx, 0), 1u);
    EXPECT_EQ(reg(0x188), 0x0002u);
    EXPECT_EQ(reg(0x18c), 0x0001u);
    EXPECT_EQ(spu_keyed_on(t.ctx), 0x000002u);
    // The key shadows are emptied by the flush; otherwise the next flush would key the same voices
    // again.
    EXPECT_EQ(spu_flag_shadows(t.ctx, 0) | spu_flag_shadows(t.ctx, 2), 0u);

    // Two key-ons in one frame: the chip gets the second, the set holds both.
    spu_pending_keyed_on.set(t.ctx, 0);
    call<spu_set_key>(t.ctx, 1, 0x000001);
    call<spu_set_key>(t.ctx, 1, 0x000002);
    EXPECT_EQ(spu_pending_keyed_on(t.ctx), 3u);
    call<spu_flush_voice_flags>(t.ctx, 1);
    EXPECT_EQ(reg(0x188), 0x0002u);
    EXPECT_EQ(spu_keyed_on(t.ctx), 3u);

    // Voice sets: reverb voices collect in the shadows until the flush.
    EXPECT_EQ(call<spu_set_voice_reverb>(t.ctx, 8, 0x010001), 0x010001u);
    // 8 replaces the whole set, 1 adds voices and 0 removes them, each returning the new set:
    // 0x010001, then 0x010005, then 0x010004.
    EXPECT_EQ(call<spu_set_voice_reverb>(t.ctx, 1, 0x000004), 0x010005u);
    EXPECT_EQ(call<spu_set_voice_reverb>(t.ctx, 0, 0x000001), 0x010004u);
    // Action 2 only reads, so 0xff is ignored. The last two arguments are 16-bit register indexes:
    // 0xcc and 0xcd are byte offsets 0x198 and 0x19a.
    EXPECT_EQ(call<spu_voice_flags_update>(t.ctx, 2, 0xff, 0xcc, 0xcd), 0x010004u);
    EXPECT_EQ(reg(0x198), 0u);
    EXPECT_EQ(spu_dirty(t.ctx), 8u);
    EXPECT_EQ(call<spu_flush_voice_flags>(t.ctx, 0), 8u);
    EXPECT_EQ(reg(0x198), 0x0004u);
    EXPECT_EQ(reg(0x19a), 0x0001u);
    EXPECT_EQ(spu_flag_shadows(t.ctx, 8), 0x0004u);  // voice-set shadows stay

    // Immediate again: the voice set goes straight to the chip.
    request.set_value(0);
    request.set_mask(2);
    call<spu_set_deferred_mode>(t.ctx, request);  // other attributes: no change
    EXPECT_EQ(spu_attributes(t.ctx), 1u);
    request.set_mask(0);
    call<spu_set_deferred_mode>(t.ctx, request);
    EXPECT_EQ(spu_attributes(t.ctx), 0u);
    // Index 0xca is byte offset 0x194. With deferred mode off no flush is needed for the value to
    // arrive.
    call<spu_voice_flags_update>(t.ctx, 8, 0x000300, 0xca, 0xcb);
    EXPECT_EQ(reg(0x194), 0x0300u);
}

TEST(sound_lib, voice_states_combine_key_and_envelope) {
    started_chip t;
    spu_keyed_on.set(t.ctx, 0b0011);
    // Writes the voice's current envelope level at offset 12 directly, since no sample is played
    // here to produce one.
    auto level = [](u32 v, u16 value) { spu.regs[(v * 16 + 12) / 2] = value; };
    level(0, 0x100);  // keyed, sounding
    level(1, 0);      // keyed, faded out
    level(2, 0x100);  // released, still sounding
    const u32 out = 0x80118000;
    call<spu_get_voice_states>(t.ctx, out);
    // One byte per voice: 1 keyed and sounding, 3 keyed but at level 0, 2 released but still
    // sounding, 0 released and silent, as voice 3 is here.
    EXPECT_EQ(peek_bytes(out, 4), (std::vector<u8>{1, 3, 2, 0}));
}

TEST(sound_lib, allocator_first_fit_split_merge_and_end_entry) {
    started_chip t;
    EXPECT_EQ(call<spu_mem_init>(t.ctx, 0, table), 0u);
    EXPECT_EQ(spu_block_table(t.ctx), 0u) << "a count of 0 changes nothing";
    EXPECT_EQ(peek32(table), 0u);
    EXPECT_EQ(call<spu_mem_init>(t.ctx, 1, table), 1u) << "one entry is a table";
    EXPECT_EQ(spu_block_table(t.ctx), table);
    EXPECT_EQ(call<spu_mem_init>(t.ctx, 128, table), 128u);
    // Blocks start at 0x1010, just past the 16-byte start block at 0x1000. The end entry holds all
    // the space behind the last block: 0x80000 - 0x2010 = 0x7dff0.
    EXPECT_EQ(call<spu_mem_alloc>(t.ctx, 0x1000), 0x1010u);
    EXPECT_EQ(entries(t.ctx, 2), (std::vector<u32>{0x1010, 0x1000, 0x40002010, 0x7dff0}));
    const u32 a = 0x1010;
    // Sizes are rounded up to 8 bytes: 0x1001 takes 0x1008, which puts the next block at 0x3018.
    const u32 b = call<spu_mem_alloc>(t.ctx, 0x1001);
    EXPECT_EQ(b, 0x2010u);
    const u32 c = call<spu_mem_alloc>(t.ctx, 0x1008);
    EXPECT_EQ(c, 0x3018u);
    EXPECT_EQ(entries(t.ctx, 4), (std::vector<u32>{0x1010, 0x1000, 0x2010, 0x1008, 0x3018, 0x1008, 0x40004020, 0x7bfe0}));

    // Free B, allocate a smaller block: it takes B's place, the rest stays free behind it.
    call<spu_mem_free>(t.ctx, b);
    // First fit prefers the freed 0x1008 bytes to the end entry. Taking 0x800 leaves 0x808 at
    // 0x2810, marked free by bit 31, and the later entries move up one place.
    EXPECT_EQ(call<spu_mem_alloc>(t.ctx, 0x800), b);
    EXPECT_EQ(entries(t.ctx, 5),
              (std::vector<u32>{0x1010, 0x1000, 0x2010, 0x800, 0x80002810, 0x808, 0x3018, 0x1008, 0x40004020, 0x7bfe0}));
    // Free B and A: one free block; then C: everything folds into the end entry.
    call<spu_mem_free>(t.ctx, b);
    call<spu_mem_free>(t.ctx, a);
    // A, B and the free remainder behind B are neighbours, so they become one block: 0x1000 +
    // 0x800 + 0x808 = 0x2008.
    EXPECT_EQ(entries(t.ctx, 3), (std::vector<u32>{0x80001010, 0x2008, 0x3018, 0x1008, 0x40004020, 0x7bfe0}));
    call<spu_mem_free>(t.ctx, 0x12345678);  // not a block: nothing changes
    call<spu_mem_free>(t.ctx, c);
    EXPECT_EQ(entries(t.ctx, 1), (std::vector<u32>{0x40001010, 0x7eff0}));
    EXPECT_EQ(spu_block_end(t.ctx), 0);

    // Everything is free again, 0x7eff0 bytes, and this asks for one 8-byte unit more.
    EXPECT_EQ(call<spu_mem_alloc>(t.ctx, 0x7eff8), (u32)-1);
}

TEST(sound_lib, allocator_mended_edges) {
    started_chip t;
    call<spu_mem_init>(t.ctx, 128, table);
    // Tiny requests take one unit; empty ones get nothing.
    EXPECT_EQ(call<spu_mem_alloc>(t.ctx, 1), 0x1010u);
    EXPECT_EQ(call<spu_mem_alloc>(t.ctx, 7), 0x1018u);
    EXPECT_EQ(call<spu_mem_alloc>(t.ctx, 0), (u32)-1);
    // A size with the top bit set must be refused before it can be treated as a length.
    EXPECT_EQ(call<spu_mem_alloc>(t.ctx, (u32)-8), (u32)-1);
    EXPECT_EQ(entries(t.ctx, 3), (std::vector<u32>{0x1010, 8, 0x1018, 8, 0x40001020, 0x7efe0}));

    // A split keeps the end entry: the rest of the free block goes before it.
    const u32 x = call<spu_mem_alloc>(t.ctx, 0x100);
    const u32 y = call<spu_mem_alloc>(t.ctx, 0x100);
    call<spu_mem_free>(t.ctx, x);
    EXPECT_EQ(call<spu_mem_alloc>(t.ctx, 0x40), x);
    EXPECT_EQ(entries(t.ctx, 6), (std::vector<u32>{0x1010, 8, 0x1018, 8, x, 0x40, 0x80000000 | (x + 0x40), 0xc0, y,
                                                   0x100, 0x40000000 | (y + 0x100), 0x7efe0 - 0x200}));

    // Filling sound RAM to the last byte keeps an end entry of size 0.
    const u32 rest = 0x7efe0 - 0x200;
    EXPECT_EQ(call<spu_mem_alloc>(t.ctx, rest), y + 0x100);
    EXPECT_EQ(spu_block_end(t.ctx), 6);
    EXPECT_EQ(entries(t.ctx, 7).back(), 0u);
    // The end entry now sits at 0x80000, the first byte past sound RAM, still carrying its flag in
    // bit 30. Freeing the last block below has this entry to fold into.
    EXPECT_EQ(table_entry<spu_block_entry>(t.ctx, table, 6).address_word(), 0x40080000u);
    EXPECT_EQ(call<spu_mem_alloc>(t.ctx, 0x100), (u32)-1);  // larger than the free 0xc0 bytes
    // 0xfff0 * 8 = 0x7ff80 lies inside the block that now runs to 0x80000; the empty end entry
    // must not hide that.
    EXPECT_EQ(call<spu_mem_area_used>(t.ctx, 0xfff0), 1u);
    call<spu_mem_free>(t.ctx, y + 0x100);
    EXPECT_EQ(spu_block_end(t.ctx), 5);
    EXPECT_EQ(entries(t.ctx, 6).back(), rest);

    // A full table: the end entry may sit at index count, and a split then drops the rest.
    call<spu_mem_init>(t.ctx, 2, table);
    // A marker in entry 3. With a count of 2 the table owns entries 0 to 2, so a split that
    // inserted one too many would overwrite it.
    table_entry<spu_block_entry>(t.ctx, table, 3).set_address_word(0x11111111);  // after the count + 1 entries
    EXPECT_EQ(call<spu_mem_alloc>(t.ctx, 0x100), 0x1010u);
    EXPECT_EQ(call<spu_mem_alloc>(t.ctx, 0x100), 0x1110u);
    EXPECT_EQ(spu_block_end(t.ctx), 2);
    // Plenty of sound RAM is free, but the end entry already sits at index 2 and there is no entry
    // left to move it to.
    EXPECT_EQ(call<spu_mem_alloc>(t.ctx, 0x100), (u32)-1);
    call<spu_mem_free>(t.ctx, 0x1010);
    // Reusing the 0x100-byte block for 0x80 would need a fourth entry for the remainder. Those
    // 0x80 bytes at 0x1090 therefore belong to no entry, and the table goes straight on to 0x1110.
    EXPECT_EQ(call<spu_mem_alloc>(t.ctx, 0x80), 0x1010u);
    EXPECT_EQ(entries(t.ctx, 3), (std::vector<u32>{0x1010, 0x80, 0x1110, 0x100, 0x40001210, 0x7edf0}));
    EXPECT_EQ(peek32(table + 3 * 8), 0x11111111u);
}

TEST(sound_lib, area_used_tells_whether_a_block_reaches_a_start) {
    started_chip t;
    EXPECT_EQ(call<spu_mem_area_used>(t.ctx, 0), 0u);  // no table yet
    call<spu_mem_init>(t.ctx, 128, table);
    call<spu_mem_alloc>(t.ctx, 0x1000);
    // The argument is in 8-byte units, and the block covers 0x1010 up to 0x2010. 0x401 is 0x2008,
    // still inside; 0x402 is 0x2010, just past the end, so the area is unused. 0x200 lies before
    // the block but counts as used, because the block ends after it.
    EXPECT_EQ(call<spu_mem_area_used>(t.ctx, 0x401), 1u);
    EXPECT_EQ(call<spu_mem_area_used>(t.ctx, 0x402), 0u);
    EXPECT_EQ(call<spu_mem_area_used>(t.ctx, 0x200), 1u);
}

TEST(sound_lib, dma_writes_reach_sound_ram_and_end_with_the_event) {
    started_chip t;
    call<spu_mem_init>(t.ctx, 128, table);
    // 100 bytes take 104 after rounding, less than two 64-byte DMA blocks. A plain 128-byte
    // transfer would run 24 bytes into the second block, which is what this test watches for.
    const u32 first = call<spu_mem_alloc>(t.ctx, 100);
    const u32 second = call<spu_mem_alloc>(t.ctx, 64);
    EXPECT_EQ(second, first + 104);
    for (u32 i = 0; i < 64; ++i) spu.ram[second + i] = 0x77;  // the next bank is already there
    for (u32 i = 0; i < 128; ++i) guest_write8(t.ctx, source + i, (u8)(i + 1));

    EXPECT_EQ(call<spu_set_transfer_address>(t.ctx, first), first);
    EXPECT_EQ(call<spu_write_data>(t.ctx, source, 100), 100u);
    EXPECT_EQ(spu_transfer_idle(t.ctx), 0u);
    // The block count is rounded up: 100 bytes need two blocks of 64.
    EXPECT_EQ(spu_dma_blocks(t.ctx), 2u);
    auto& test = count_event_tests();
    // Argument 0 polls once and reports 0 while the transfer runs; argument 1 waits for its end.
    // The order matters, since the wait is what makes the chip idle for the poll after it.
    EXPECT_EQ(call<spu_transfer_sync>(t.ctx, 0), 0u);
    EXPECT_EQ(call<spu_transfer_sync>(t.ctx, 1), 1u);
    // test is a reference to the live counter, so its value is copied before the next call.
    const size_t tests = test;
    EXPECT_EQ(call<spu_transfer_sync>(t.ctx, 0), 1u);
    EXPECT_EQ((size_t)test, tests);  // idle: the event is not looked at
    for (u32 i = 0; i < 100; ++i) ASSERT_EQ(spu.ram[first + i], i + 1) << i;
    for (u32 i = 0; i < 64; ++i) ASSERT_EQ(spu.ram[second + i], 0x77) << i;
    // Control bits 4 and 5 select the transfer mode; both must be back at 0 once the transfer has
    // ended.
    EXPECT_EQ(spu_register_read(0x1f801daa) & 0x30, 0u);

    // Whole 64-byte blocks go as they are.
    EXPECT_EQ(call<spu_set_transfer_address>(t.ctx, second), second);
    call<spu_write_data>(t.ctx, source, 64);
    EXPECT_EQ(call<spu_transfer_sync>(t.ctx, 1), 1u);
    for (u32 i = 0; i < 64; ++i) ASSERT_EQ(spu.ram[second + i], i + 1) << i;
    EXPECT_EQ(spu_dma_blocks(t.ctx), 1u);

    // A transfer callback takes the place of the event.
    auto& done = stub_at(0x80190600);
    spu_transfer_callback.set(t.ctx, 0x80190600);
    call<spu_write_data>(t.ctx, source, 64);
    // With a callback set, the library reports itself idle straight away, although the DMA has yet
    // to finish.
    EXPECT_EQ(spu_transfer_idle(t.ctx), 1u);
    // Advances time in steps until the DMA completion reaches the callback. The limit of 100 steps
    // turns a lost completion into a failed check instead of an endless loop.
    for (int i = 0; i < 100 && done.calls.empty(); ++i) {
        t.ctx.cycles += 1000;
        run_events(t.ctx);
    }
    EXPECT_EQ(done.calls.size(), 1u);
}

TEST(sound_lib, transfer_addresses_sizes_and_data_port) {
    started_chip t;
    // Accepted addresses run from 0x1010 to 0x7fff8 and are rounded up to 8. The range check comes
    // first: 0x100f gives 0 although rounding would make it 0x1010. A refused address returns 0.
    struct case_ {
        u32 in, out;
    } cases[] = {{0x100f, 0}, {0x1010, 0x1010}, {0x1011, 0x1018}, {0x7fff8, 0x7fff8}, {0x7fff9, 0}, {0, 0}};
    for (auto c : cases) EXPECT_EQ(call<spu_set_transfer_address>(t.ctx, c.in), c.out) << std::hex << c.in;
    call<spu_set_transfer_address>(t.ctx, 0x1010);
    // The size is capped at 0x7eff0, exactly the distance from 0x1010 to the end of sound RAM.
    EXPECT_EQ(call<spu_write_data>(t.ctx, source, 0x80000), 0x7eff0u);
    EXPECT_EQ(call<spu_transfer_sync>(t.ctx, 1), 1u);
    EXPECT_EQ(call<spu_transfer_control>(t.ctx, 5), 0u);

    // Data-port writes finish before the call returns.
    for (u32 i = 0; i < 100; ++i) guest_write8(t.ctx, source + i, (u8)(0xff - i));
    spu_transfer_mode.set(t.ctx, 1);
    call<spu_set_transfer_address>(t.ctx, 0x2000);
    call<spu_write_data>(t.ctx, source, 100);
    for (u32 i = 0; i < 100; ++i) ASSERT_EQ(spu.ram[0x2000 + i], 0xff - i) << i;
    EXPECT_EQ(spu_register_read(0x1f801daa) & 0x30, 0u);
    EXPECT_EQ(call<spu_transfer_sync>(t.ctx, 0), 1u);  // nothing outstanding: no event will come
}

TEST(sound_lib, reverb_modes_presets_and_work_area_clear) {
    started_chip t;
    // Each mode gets its own recognisable data: register i of mode m holds m * 0x100 + i, so a
    // copy from the wrong preset shows up at once.
    for (u32 m = 0; m < 10; ++m) {
        spu_reverb_work_starts.set(t.ctx, m, 0xfb00 + 0x40 * m);
        spu_reverb_preset p = spu_reverb_presets(t.ctx, m);
        p.set_mask(m == 3 ? 1 : 0);  // the copy always writes every register
        for (u32 i = 0; i < 32; ++i) p.set_value(i, (u16)(m * 0x100 + i));
    }
    // Work areas run from their start to 0x80000. Mode 4 gets 0x2800 bytes, exactly ten chunks of
    // 1024, to show that no empty chunk follows; mode 5 gets 0x2a00, which leaves a last chunk of
    // 512.
    spu_reverb_work_starts.set(t.ctx, 4, 0x10000 - 0x2800 / 8);
    spu_reverb_work_starts.set(t.ctx, 5, 0x10000 - 0x2a00 / 8);
    // Fills the top of sound RAM with a non-zero byte so that cleared bytes, and the untouched one
    // before the work area, can be told apart.
    for (u32 a = 0x70000; a < 0x80000; ++a) spu.ram[a] = 0x99;
    for (u32 i = 0; i < 1024; ++i) guest_write8(t.ctx, spu_reverb_clear_source + i, 0);
    static std::vector<u32> chunks, modes;  // each chunk's size and the transfer mode it ran in
    chunks.clear();
    // Records the size argument of each operation 3 and then runs the real function, so the clear
    // still takes place.
    stub_at<spu_transfer_control>([](guest_context& c) {
        if (c.a0() == 3) chunks.push_back(c.a2()), modes.push_back(spu_transfer_mode(c));
        spu_transfer_control::body(c);
    });

    EXPECT_EQ(call<spu_set_reverb_attributes>(t.ctx, 10), (u32)-1);
    EXPECT_EQ(call<spu_set_reverb>(t.ctx, 1), 1u);
    call<spu_set_reverb_volume>(t.ctx, 0x1000, 0x2000);
    // The low part selects mode 7 and 0x100 asks for the work area to be cleared as well.
    EXPECT_EQ(call<spu_set_reverb_attributes>(t.ctx, 0x107), 0u);
    EXPECT_EQ(spu_reverb(t.ctx).mode(), 7u);
    // Mode 7 sets delay and feedback to 127, mode 8 only the delay, and mode 3 neither. Selecting
    // a mode also resets the depth to 0, here from the 0x1000 set just before.
    EXPECT_EQ(spu_reverb(t.ctx).delay(), 127);
    EXPECT_EQ(spu_reverb(t.ctx).feedback(), 127);
    EXPECT_EQ(spu_reverb(t.ctx).depth_left(), 0);
    EXPECT_EQ(reg(0x184), 0u);
    EXPECT_EQ(reg(0x1a2), 0xfb00u + 0x40 * 7);
    EXPECT_EQ(spu_register_read(0x1f801daa) & 0x80, 0x80u);  // still on
    for (u32 i = 0; i < 32; ++i) EXPECT_EQ(reg(0x1c0 + 2 * i), 0x700u + i);
    // Mode 7 starts at (0xfb00 + 0x1c0) * 8 = 0x7e600, which leaves 0x1a00 bytes: six chunks of
    // 1024 and one of 512.
    EXPECT_EQ(chunks, (std::vector<u32>{1024, 1024, 1024, 1024, 1024, 1024, 512}));  // 0x1a00 bytes
    EXPECT_EQ(spu.ram[0x7ffff], 0u);
    EXPECT_EQ(spu.ram[(0xfb00u + 0x40 * 7) * 8 - 1], 0x99);

    EXPECT_EQ(call<spu_set_reverb_attributes>(t.ctx, 8), 0u);
    EXPECT_EQ(spu_reverb(t.ctx).delay(), 127);
    EXPECT_EQ(spu_reverb(t.ctx).feedback(), 0);
    EXPECT_EQ(call<spu_set_reverb_attributes>(t.ctx, 3), 0u);
    EXPECT_EQ(spu_reverb(t.ctx).delay(), 0);
    // Mode 3's preset has a mask of 1, yet all 32 registers must carry its values.
    for (u32 i = 0; i < 32; ++i) EXPECT_EQ(reg(0x1c0 + 2 * i), 0x300u + i);

    // Data-port mode (1) is off for the clear and back after it; DMA mode (0) stays.
    struct clear_case {
        u32 mode;
        std::vector<u32> chunks;
        u32 transfer_mode;
    } clears[] = {{4, std::vector<u32>(10, 1024), 1},
                  {5, {1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 512}, 0},
                  {0, {128}, 1}};
    for (auto& c : clears) {
        chunks.clear();
        modes.clear();
        spu_transfer_mode.set(t.ctx, c.transfer_mode);
        for (u32 a = 0x70000; a < 0x80000; ++a) spu.ram[a] = 0x99;
        EXPECT_EQ(call<spu_reverb_area_clear>(t.ctx, c.mode), 0u);
        EXPECT_EQ(chunks, c.chunks) << c.mode;
        // Every chunk must have run in DMA mode, whichever mode was set before the call.
        EXPECT_EQ(modes, std::vector<u32>(c.chunks.size(), 0)) << c.mode;
        EXPECT_EQ(spu_transfer_mode(t.ctx), c.transfer_mode) << c.mode;
        // Mode 0 does not use its entry in the start table: it clears the fixed last 128 bytes,
        // from 0x7ff80.
        const u32 start = c.mode == 0 ? 0x7ff80 : spu_reverb_work_starts(t.ctx, c.mode) * 8;
        EXPECT_EQ(spu.ram[start - 1], 0x99) << c.mode;
        for (u32 a = start; a < 0x80000; ++a) ASSERT_EQ(spu.ram[a], 0) << c.mode << " " << a;
    }

    // A sound bank reaching into the work area blocks the mode and keeps reverb off.
    call<spu_mem_init>(t.ctx, 128, table);
    call<spu_mem_alloc>(t.ctx, 0x7d000);  // up to 0x7e010, past mode 4's 0x7d800
    EXPECT_EQ(call<spu_set_reverb_attributes>(t.ctx, 0x104), (u32)-1);
    // The refused change must leave the previous mode, 3, in force.
    EXPECT_EQ(spu_reverb(t.ctx).mode(), 3u);
    EXPECT_EQ(call<spu_reverb_area_clear>(t.ctx, 4), (u32)-1);
    EXPECT_EQ(call<spu_reverb_area_clear>(t.ctx, 10), (u32)-1) << "modes are 0 to 9";
    // Places the reverb start inside the allocated bank, so that switching reverb on has to be
    // refused as well.
    spu_reverb_start.set(t.ctx, spu_reverb_work_starts(t.ctx, 4));
    EXPECT_EQ(call<spu_set_reverb>(t.ctx, 1), 0u);
    EXPECT_EQ(spu_register_read(0x1f801daa) & 0x80, 0u);
    // 2 is neither on nor off and returns the current state, which is still off.
    EXPECT_EQ(call<spu_set_reverb>(t.ctx, 2), 0u);
    EXPECT_EQ(call<spu_set_reverb>(t.ctx, 0), 0u);
}

TEST(sound_lib, step_scripts_run_handlers_on_their_countdown) {
    fresh_machine m;
    const u32 script = 0x80118000, steps = 0x80118100;
    static std::vector<u32> results;
    static size_t next;
    // Each handler call returns the next scripted result, and 0 once the list is used up. results
    // and next are static because the lambda cannot capture.
    auto& handler = stub_at(0x80190700, [](guest_context& c) { c.v0() = next < results.size() ? results[next++] : 0; });
    step_handlers.set(m.ctx, 3, 0x80190700);
    const s16 current = 2;
    poke32(steps + 4 * current, 3);  // the step codes are plain words: code 3 at the current step
    step_script s(m.ctx, script);
    s.set_steps(steps);
    s.set_current(current);
    s.set_reload(5);

    // A countdown of 3 runs the handlers on the third call; 1, 1, 1, 0 runs four.
    results = {1, 1, 1, 0};
    next = 0;
    s.set_countdown(3);
    EXPECT_EQ(call<step_script_run>(m.ctx, script), 1u);
    EXPECT_EQ(call<step_script_run>(m.ctx, script), 1u);
    EXPECT_TRUE(handler.calls.empty());
    EXPECT_EQ(call<step_script_run>(m.ctx, script), 1u);
    // A result of 1 runs the handler again within the same call and 0 ends it, so four results
    // mean four calls. The countdown is then reloaded with 5.
    EXPECT_EQ(handler.calls.size(), 4u);
    EXPECT_EQ(handler.calls[0].a[0], script);
    EXPECT_EQ(s.countdown(), 5u);
    EXPECT_EQ(s.current(), 2);

    // A result of 2 also ends the loop but makes step_script_run return 0, and the countdown is
    // still reloaded.
    results = {2};
    next = 0;
    s.set_countdown(1);
    EXPECT_EQ(call<step_script_run>(m.ctx, script), 0u);
    EXPECT_EQ(s.countdown(), 5u);

    s.set_countdown(0);  // wraps: 65536 calls
    EXPECT_EQ(call<step_script_run>(m.ctx, script), 1u);
    // The countdown is lowered before it is tested, so 0 becomes 0xffff in its 16 bits and no
    // handler runs on this call.
    EXPECT_EQ(s.countdown(), 0xffffu);

    // Without a step list the call returns 1 before it touches the countdown, which therefore
    // stays at 1 although it was due.
    s.set_steps(0);
    s.set_countdown(1);
    handler.calls.clear();
    EXPECT_EQ(call<step_script_run>(m.ctx, script), 1u);
    EXPECT_EQ(s.countdown(), 1u);
    EXPECT_TRUE(handler.calls.empty());
}
