// The closing noise fade (fade kind 1): its record and what it marks, the
// darkness, level and closing band by frame, the message, the noise tiles with
// their shuffled palettes, the packet order in slot 0, the packet buffer's room
// and a tile of no size.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "game/kernel/debug_text.h"
#include "game/kernel/texture_sets.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/view_modes_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/world/world.h"
#include "game/records/player_private_fields.h"
#include "game/records/world_material.h"
#include "tests/game/main/effects/effect_fixture.h"

namespace {

constexpr u32 fade_at = 0x80174000, materials_at = 0x80174100, material_at = 0x80174300, font_at = 0x80174400;
constexpr u32 message_at = 0x80174500, hero_at = 0x80175000, hero_private_at = 0x80175100;
constexpr u8 tile_w = 64, tile_h = 32;
// The packed value splits into x 0x34 * 16 = 832 and y 0x1234 >> 6 = 72, the place where the
// palette uploads are expected.
constexpr u16 clut_id = 0x1234 & 0x7fff;  // x (0x34 & 0x3f) * 16, y 0x1234 >> 6
constexpr u16 page = 0xffff;
constexpr u32 texture_word = 0x12345678;
constexpr std::array<u8, 3> message_rgb = {200, 100, 50};

// Sets up what a step reads: the tile's material, the text box with its font, the message and its
// colour. The expected values below are worked out from these constants.
struct noise_bench : mesh_bench {
    guest_stub* printf = nullptr;

    noise_bench() {
        texture_slot_table.set(ctx, materials_at);
        poke32(materials_at + 4 * noise_fade_material, material_at);
        const world_material m(ctx, material_at);
        m.set_width(tile_w);
        m.set_height(tile_h);
        m.set_corner0_clut(texture_word);
        m.set_clut(clut_id);
        m.set_page(page);
        const text_cursor box = noise_fade_text_box(ctx);
        box.set_font(font_at);
        debug_font(ctx, font_at).set_line_height(10);
        for (u32 c = 0; c < 3; ++c) noise_fade_message_colour.set(ctx, c, message_rgb[c]);
        text_table.set(ctx, noise_fade_message_text, message_at);
        // With the printing stubbed, the message call is recorded and adds no packets, so the
        // chain counts cover the fade's own packets alone.
        printf = &stub_at<text_printf>();
    }
    screen_fade fade(u32 frames_left) const {
        const screen_fade f(ctx, fade_at);
        f.set_ramp_length(noise_fade_frames);
        f.set_frames_left(frames_left);
        return f;
    }
    void step(u32 frames_left) const {
        // Emptying slot 0 and rewinding the packet pointer lets a test count the chain from
        // nothing and work out byte totals from packets_at.
        poke32(ot_at, prim_tag_end);
        packet_write_ptr.set(ctx, packets_at);
        EXPECT_EQ(call<noise_fade_step>(ctx, fade(frames_left)), 0u);
    }
    // Every packet of slot 0 in drawing order (mesh_bench::packets stops at 64).
    std::vector<packet> chain() const {
        std::vector<packet> out;
        // Links hold 24 address bits, so 0x80000000 is put back before reading. The cap of 1000
        // ends the walk if a broken chain loops.
        for (u32 link = peek32(ot_at) & 0xffffff; link != prim_tag_end && out.size() < 1000;) {
            const u32 at = 0x80000000 | link, tag = peek32(at);
            packet p{at, tag >> 24, {}};
            // Twelve words are copied whatever the packet's length, enough for the palette upload,
            // the longest one here. Words beyond words_after_tag belong to other memory and must
            // not be compared.
            for (u32 k = 1; k <= 12; ++k) p.words.push_back(peek32(at + 4 * k));
            out.push_back(p);
            link = tag & 0xffffff;
        }
        return out;
    }
    // The message colour for a level.
    static u32 colour_of(s32 level) {
        u32 w = 0x02000000;
        // Each channel is scaled by level / 256 and cut: level 127 turns 200, 100, 50 into 99, 49,
        // 24, giving 0x02183163. Even level 255 gives 199 for 200.
        for (u32 c = 0; c < 3; ++c) w |= (u32)((message_rgb[c] * level) >> 8) << (8 * c);
        return w;
    }
};

TEST(noise_fade, create_makes_a_120_frame_record_and_marks_the_hud_and_player) {
    {
        noise_bench b;
        hud_flags.set(b.ctx, 0x3);
        hero_object.set(b.ctx, hero_at);
        game_object(b.ctx, hero_at).set_private_block(hero_private_at);
        const aim_targets aim = player_private(b.ctx, hero_private_at).weapon_state();
        aim.set_flags(0x5);
        const u32 made = call<noise_fade_create>(b.ctx, 1u);
        ASSERT_NE(made, 0u);
        EXPECT_EQ(screen_fade(b.ctx, made).frames_left(), 120u);
        // Both flag words start with other bits set, so the test fails if creating the fade
        // overwrites them: 0x3 gains 0x100, and the aim flags go from 0x5 to 0x45.
        EXPECT_EQ(hud_flags(b.ctx), 0x103u);
        EXPECT_EQ(aim.flags(), 0x45);
    }
    // No player, or one without a private block: the HUD bit alone.
    noise_bench c;
    call<noise_fade_create>(c.ctx, 1u);
    EXPECT_EQ(hud_flags(c.ctx), hud_cutscene);
    hero_object.set(c.ctx, hero_at);
    // Zeroing the object makes its private block pointer read as null.
    for (u32 k = 0; k < 0x200; k += 4) poke32(hero_at + k, 0);
    EXPECT_NE(call<noise_fade_create>(c.ctx, 1u), 0u);
    // A write through the null private block would land in low guest memory, so this word has to
    // stay zero.
    EXPECT_EQ(peek32(264), 0u);
}

TEST(noise_fade, no_heap_block_makes_no_fade) {
    noise_bench b;
    auto& alloc = stub_at<heap_alloc>(0);
    hud_flags.set(b.ctx, 0);
    EXPECT_EQ(call<noise_fade_create>(b.ctx, 1u), 0u);
    EXPECT_EQ(alloc.calls[0].a[0], 36u);
    EXPECT_EQ(alloc.calls[0].a[1], noise_fade_heap_tag);
    EXPECT_EQ(hud_flags(b.ctx), 0u);
    // The begin path skips a kind whose create routine made nothing.
    fade_create_table.set(b.ctx, 1, noise_fade_create::address);
    fade_step_table.set(b.ctx, 1, noise_fade_step::address);
    // The heap stub still returns 0 here, so the create routine fails inside the start call and no
    // record may be left behind.
    call<screen_fade_start_kind>(b.ctx, 1u, 1u, 0x28u);
    EXPECT_EQ(screen_fade_record(b.ctx), 0u);
}

TEST(noise_fade, levels_band_and_message_by_frame) {
    struct row {
        u32 r;
        s32 level, darkness, close;
    };
    // The rows fit 255 / 60 = 4.25 a frame. At 61 left, 61 * 4.25 cuts to 259 and 510 - 259 = 251;
    // at 30 left, 30 * 4.25 cuts to 127. Darkness holds at 255 through the second half, while the
    // band closes by 2 * (60 - 30) = 60 lines.
    const row rows[] = {{120, 0, 0, 0}, {61, 251, 251, 0}, {60, 255, 255, 0}, {30, 127, 255, 60}, {1, 4, 255, 118}};
    for (const row& r : rows) {
        noise_bench b;
        b.step(r.r);
        // The message: the text box into the world view, centred by its line height.
        ASSERT_EQ(b.printf->calls.size(), 1u);
        const stub_call& t = b.printf->calls[0];
        EXPECT_EQ(t.a[0], noise_fade_text_box.address);
        EXPECT_EQ(t.a[1], noise_fade_format);
        EXPECT_EQ(t.a[2], noise_bench::colour_of(r.level)) << r.r;
        EXPECT_EQ(t.a[3], message_at);
        const text_cursor box = noise_fade_text_box(b.ctx);
        EXPECT_EQ(box.view(), mesh_bench::view_at);
        EXPECT_EQ(box.x(), 0);
        // The band starts at 112 and is 16 lines high, so a line height of 10 leaves (16 - 10) / 2
        // = 3 lines above the text.
        EXPECT_EQ(box.y(), 115);

        const auto p = b.chain();
        ASSERT_FALSE(p.empty());
        // The darkening, met first: the whole screen.
        EXPECT_EQ(p[0].words_after_tag, 4u);
        EXPECT_EQ(p[0].words[0], 0xE1000240u);
        // The multiplication copies one level into all three colour bytes: 251 becomes 0xFBFBFB.
        EXPECT_EQ(p[0].words[1], 0x62000000u | (u32)r.darkness * 0x010101u) << r.r;
        EXPECT_EQ(p[0].words[2], 0u);
        EXPECT_EQ(p[0].words[3], screen_xy(512, 240));
        // The band inside the frame, and the frame's lines in the message colour.
        const auto& band = p[p.size() - 3];
        EXPECT_EQ(band.words_after_tag, 4u);
        EXPECT_EQ(band.words[1], 0x62000000u | (u32)r.level * 0x010101u) << r.r;
        EXPECT_EQ(band.words[2], screen_xy(128, 112));
        EXPECT_EQ(band.words[3], screen_xy(256, 16));
        // Each new packet goes to the head of the slot, so the chain runs backwards from the
        // building order: the frame's first line packet is last, its second comes before it, then
        // the band.
        const auto& second = p[p.size() - 2];
        const auto& first = p[p.size() - 1];
        const u32 line = (noise_bench::colour_of(r.level) & 0xffffff) | 0x4A000000u;
        EXPECT_EQ(first.words_after_tag, 6u);
        EXPECT_EQ(std::vector<u32>(first.words.begin(), first.words.begin() + 6),
                  (std::vector<u32>{0xE1000220u, line, screen_xy(128, 112), screen_xy(383, 112), screen_xy(383, 127),
                                    0x55555555u}));
        EXPECT_EQ(std::vector<u32>(second.words.begin(), second.words.begin() + 6),
                  (std::vector<u32>{0xE1000220u, line, screen_xy(383, 127), screen_xy(128, 127), screen_xy(128, 112),
                                    0x55555555u}));
        // The tiles: rows from close to 240 - close, the last one cut there.
        s32 top = 1000, bottom = -1;
        u32 tiles = 0;
        // Uploads and tiles alternate after the darkening, and the last three packets are the band
        // and frame, hence the step of 2 and the bound.
        for (u32 k = 1; k + 3 < p.size(); k += 2) {
            const auto& tile = p[k + 1];
            ASSERT_EQ(tile.words_after_tag, 5u);
            EXPECT_EQ(tile.words[1], 0x66000000u | (u32)r.level * 0x010101u);
            const s32 y = (s16)(tile.words[2] >> 16), h = (s16)(tile.words[4] >> 16);
            top = std::min(top, y);
            bottom = std::max(bottom, y + h);
            ++tiles;
        }
        EXPECT_EQ(top, r.close) << r.r;
        EXPECT_EQ(bottom, 240 - r.close) << r.r;
        // Eight 64-wide tiles span the 512 columns, and rows round up: close 60 leaves 120 lines,
        // so (120 + 31) / 32 = 4 rows, the last 24 high, and 32 tiles.
        EXPECT_EQ(tiles, 8u * (u32)((240 - 2 * r.close + tile_h - 1) / tile_h)) << r.r;
    }
}

TEST(noise_fade, each_tile_follows_its_palette_upload_in_slot_0) {
    noise_bench b;
    game_random_seed.set(b.ctx, 99);
    b.step(1);  // one row of 8 tiles 4 lines high, rows 118 to 121
    const auto p = b.chain();
    ASSERT_EQ(p.size(), 1u + 2 * 8 + 3);
    u32 seed = 99;
    std::array<u8, 16> palette;
    // The palette starts in order once and is not reset between tiles, so each tile's shuffle
    // carries on from the one before.
    for (u32 k = 0; k < 16; ++k) palette[k] = (u8)k;
    for (u32 t = 0; t < 8; ++t) {
        for (u32 k = 0; k < 16; ++k) {
            seed = seed * 0x41c64e6du + 12345u;
            const u32 i = (u32)(s16)(seed >> 16) & 15;
            seed = seed * 0x41c64e6du + 12345u;
            const u32 j = (u32)(s16)(seed >> 16) & 15;
            // Two draws pick each swap, so 16 swaps use 32 numbers, even when i equals j and
            // nothing moves.
            std::swap(palette[i], palette[j]);
        }
        // Linked head first: the last tile's upload comes first.
        const auto& upload = p[1 + 2 * (7 - t)];
        // Tile 0 is found at p[16] with its upload at p[15], tile 7 at p[2] with its upload at
        // p[1].
        const auto& tile = p[2 + 2 * (7 - t)];
        ASSERT_EQ(upload.words_after_tag, 12u);
        EXPECT_EQ(upload.words[0], 0xA0000000u);
        EXPECT_EQ(upload.words[1], screen_xy((clut_id & 0x3f) * 16, clut_id >> 6));
        EXPECT_EQ(upload.words[2], screen_xy(16, 1));
        for (u32 k = 0; k < 16; ++k) {
            // The same value fills the three 5-bit channels, making a grey: 15 gives 0xBDEF, and 0
            // gives 0x8000 because the top bit stays set.
            const u32 v = palette[k], entry = 0x8000 | v << 10 | v << 5 | v;
            // Two entries share a word, the even one in the low half.
            EXPECT_EQ((upload.words[3 + k / 2] >> (16 * (k & 1))) & 0xffff, entry) << t << " " << k;
        }
        EXPECT_EQ(upload.words[11], 0x01000000u);
        EXPECT_EQ(tile.words[0], 0xE1000220u | (page & 0x19Fu));
        EXPECT_EQ(tile.words[2], screen_xy(64 * (s32)t, 118));
        EXPECT_EQ(tile.words[3], texture_word);
        // Closing by 118 lines at both ends leaves 240 - 236 = 4 lines, so the 32-line tile is
        // cut.
        EXPECT_EQ(tile.words[4], screen_xy(64, 4));
        EXPECT_EQ(upload.at, tile.at + 24);
    }
    EXPECT_EQ(game_random_seed(b.ctx), seed);
    // Band and frame take 20 + 28 + 28 = 76 bytes and the darkening 20. A tile advances the
    // pointer by 92, which is 16 more than its two packets of 24 and 52 bytes.
    EXPECT_EQ(packet_write_ptr(b.ctx), mesh_bench::packets_at + 76 + 8 * 92 + 20);
}

// The shuffle draws its 32 numbers whether or not the tile has room.
TEST(noise_fade, every_tile_draws_32_numbers_with_or_without_room) {
    struct row {
        u32 room;
        u32 drawn_tiles;
        bool frame, darkening;
    };
    // A packet group needs more room than its own size: 76 bytes refuse the 76-byte band and
    // frame, while 77 accept them and leave 1 byte. Refusing one group does not stop a smaller
    // later one, as the row of 76 shows.
    const row rows[] = {
        {0x10000, 64, true, true},
        {77 + 92 * 3, 3, true, false},  // three tiles, then no room for a fourth or the darkening
        {77, 0, true, false},
        {76, 0, false, true},  // room for the darkening alone
        {0, 0, false, false},
    };
    for (const row& r : rows) {
        noise_bench b;
        game_random_seed.set(b.ctx, 1);
        packet_limit.set(b.ctx, mesh_bench::packets_at + r.room);
        b.step(120);  // close 0: 8 rows of 8 tiles
        u32 seed = 1;
        for (u32 k = 0; k < 32 * 64; ++k) random_after(seed);
        EXPECT_EQ(game_random_seed(b.ctx), seed) << r.room;
        const auto p = b.chain();
        // A drawn tile counts twice, for its upload and itself; band and frame add three packets.
        EXPECT_EQ(p.size(), 2 * r.drawn_tiles + (r.frame ? 3 : 0) + (r.darkening ? 1 : 0)) << r.room;
    }
}

TEST(noise_fade, a_tile_of_no_size_skips_the_noise_that_frame) {
    // Width and height are zeroed one at a time, since either alone has to stop the noise.
    for (const std::array<u8, 2> size : {std::array<u8, 2>{0, 32}, std::array<u8, 2>{64, 0}}) {
        noise_bench b;
        const world_material m(b.ctx, material_at);
        m.set_width(size[0]);
        m.set_height(size[1]);
        game_random_seed.set(b.ctx, 3);
        b.step(60);
        // The seed must not move here, unlike the case of a full packet buffer, where the shuffles
        // still draw their numbers.
        EXPECT_EQ(game_random_seed(b.ctx), 3u);
        EXPECT_EQ(b.chain().size(), 4u);  // darkening, band and frame
    }
}

}  // namespace
