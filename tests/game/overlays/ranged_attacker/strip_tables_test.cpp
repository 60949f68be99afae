// The strip model tables of tovak3f, 4c and ti (the tracer geometry builder
// at the offsets their level data names).
#include <gtest/gtest.h>

#include "game/declarations/main/effects/effects.h"
#include "game/overlays/ranged_attacker/ranged_attacker.h"
#include "game/records/mesh_asset.h"
#include "game/records/mesh_instance.h"
#include "tests/game/main/call_recorder.h"

namespace {

// Runs the strip geometry routine of three overlay images and checks the tables it writes inside
// the loaded image. Each carrier row gives the routine's offset and those of its two tables, and
// build_once loads that image and runs the routine with known texture words. One test then reads
// entries of the last segment; the other runs the routine a second time with new words and
// compares both tables word by word.
constexpr u32 image_at = 0x80100000;
struct strip_carrier {
    const char* name;
    u32* base;
    u32 size;
    u32 routine, vertices, primitives;
};
const strip_carrier carriers[] = {
    {"tovak3f", &overlay_base_tovak3f, tovak3f_image.size, 0x2b48, 0x1004c, 0x1016c},
    {"tovak4c", &overlay_base_tovak4c, tovak4c_image.size, 0x9330, 0x2340c, 0x2352c},
    {"ti", &overlay_base_ti, ti_image.size, 0xe204, 0x3f0cc, 0x3f1ec},
};

// The carrier's image with the routine run once over two known words.
void build_once(game_machine& m, const strip_carrier& c) {
    synthetic_overlay_load(c.name, c.base, image_at, c.size + 4);
    // Both words must be in place before the call, because the routine copies them into the
    // primitive records as it runs.
    default_texture_word_a.set(m.ctx, 0x11112222);
    default_texture_word_b.set(m.ctx, 0x33334444);
    call_address(m.ctx, image_at + c.routine);
}

}  // namespace

TEST(strip_tables, last_segment_joins_the_last_cross_sections) {
    for (const strip_carrier& c : carriers) {
        game_machine m;
        build_once(m, c);
        // The tables hold 288 / 8 = 36 vertices and 1056 / 32 = 33 primitives. With three vertices
        // to a cross section that is 12 sections and 11 segments of three primitives, so the last
        // segment owns primitives 30 to 32 and joins vertices 30-32 to 33-35.
        const mesh_source_face upper(m.ctx, image_at + c.primitives + 32 * 30);
        const mesh_source_face middle(m.ctx, image_at + c.primitives + 32 * 32);
        EXPECT_EQ(upper.head(), 4u) << c.name;
        EXPECT_EQ((std::array<u16, 4>{upper.vertex_index(0), upper.vertex_index(1), upper.vertex_index(2),
                                      upper.vertex_index(3)}),
                  (std::array<u16, 4>{30, 31, 33, 34}))
            << c.name;
        EXPECT_EQ(middle.head(), 5u) << c.name;
        EXPECT_EQ(middle.vertex_index(0), 31u) << c.name;
        EXPECT_EQ(middle.vertex_index(1), 34u) << c.name;
        const mesh_vertex last(m.ctx, image_at + c.vertices + 8 * 34);
        EXPECT_EQ(last.v(1), 0);
        EXPECT_EQ(last.v(2), 5632);
        EXPECT_EQ(last.colour_index(), 1u);
    }
}

TEST(strip_tables, new_words_rewrite_only_the_texture_words) {
    for (const strip_carrier& c : carriers) {
        game_machine m;
        build_once(m, c);
        std::vector<u32> before;
        // Taken after the first run, so the second run is compared with the routine's own output.
        for (u32 a = 0; a < 288 + 1056; a += 4) before.push_back(guest_read32(m.ctx, image_at + c.vertices + a));
        default_texture_word_a.set(m.ctx, 0xaaaa0000);
        default_texture_word_b.set(m.ctx, 0x0000bbbb);
        call_address(m.ctx, image_at + c.routine);
        for (u32 a = 0, i = 0; a < 288 + 1056; a += 4, ++i) {
            const u32 now = guest_read32(m.ctx, image_at + c.vertices + a);
            if (a < 288) {
                EXPECT_EQ(now, before[i]) << c.name << " vertex word " << a;
                continue;
            }
            // Primitive records start after the 288 vertex bytes: a = 340 gives 52 % 32 = 20, the
            // second texture word of record 1.
            const u32 in_record = (a - 288) % 32;
            const u32 want = in_record == 16 ? 0xaaaa0000u : in_record == 20 ? 0x0000bbbbu : before[i];
            EXPECT_EQ(now, want) << c.name << " primitive word " << a - 288;
        }
    }
}
