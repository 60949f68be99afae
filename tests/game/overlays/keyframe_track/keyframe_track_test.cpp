#include <gtest/gtest.h>

#include "game/declarations/overlays/keyframe_track/keyframe_track_decl.h"
#include "game/records/keyframe_track_record.h"
#include "tests/game/overlays/level1_fixture.h"

namespace {

constexpr u32 track = 0x80166000, keys_a = 0x80166100, keys_b = 0x80166200, pair = 0x80166400;
constexpr u32 frames = 8;

u32 a_word(u32 k) { return 0xa000 + k; }
u16 a_half(u32 k) { return (u16)(0xa0 + k); }
u32 b_word(u32 k, u32 i) { return 0xb000 + 16 * k + i; }

}  // namespace

// The routine as each image carries it.
struct track_image {
    const char* name;
    void (*seek)(guest_context&, const keyframe_track_record&, u32, u32, u32);
};
const track_image images[] = {
    {"tovak1", [](guest_context& c, const keyframe_track_record& t, u32 f, u32 s, u32 k) {
         call<track_frame_seek_tovak1>(c, t, f, s, k);
     }},
    {"tovak4e", [](guest_context& c, const keyframe_track_record& t, u32 f, u32 s, u32 k) {
         call<track_frame_seek_tovak4e>(c, t, f, s, k);
     }},
};

struct track_machine : tovak1_machine {
    track_machine() { synthetic_overlay_load("tovak4e", &overlay_base_tovak4e, 0x80140000, tovak4e_image.size + 4); }
};

// A request for no frame clears 0x20; for the current frame 0x40; any other
// frame is recorded, sets 0x10 and advances the current frame, and one below
// it first moves the key entries from the current frame down to it up by one
// (only their first 6 and 12 bytes, and the pair's first halfword into its
// second). The masks come last, all three values taken as 16 bits. A frame
// past the next one has no entries to move to and is refused whole.
TEST(keyframe_track, frame_requests_move_keys_and_mark_flags) {
    struct row {
        s16 current;
        u32 frame, set, clear;
        u16 flags, flags_after;
        s16 current_after;
        u16 requested_after;
        u32 moved_from, moved_to;  // entries moved_from..moved_to go up by one; from > to: none
    };
    const row rows[] = {
        {0, 0, 0, 0, 0x60, 0x40, 0, 0x7777, 1, 0},        // no frame
        {3, 3, 0, 0, 0x60, 0x20, 3, 0x7777, 1, 0},        // the current frame
        {3, 4, 0, 0, 0x0, 0x10, 4, 4, 1, 0},              // the next: nothing moves
        {3, 1, 0, 0, 0x0, 0x10, 4, 1, 1, 3},              // two below: 3, 2 and 1 move up
        {3, 0x10003, 0x10500, 0x12000, 0x2041, 0x501, 3, 0x7777, 1, 0},  // 16-bit values
        {0, 1, 0x100, 0, 0x0, 0x110, 1, 1, 1, 0},         // from frame 0 to the next
        {3, 6, 0, 0, 0x0, 0x0, 3, 0x7777, 1, 0},          // past the next: refused
        {3, 5, 0x500, 0x2000, 0x2040, 0x2040, 3, 0x7777, 1, 0},  // current + 2: the masks too
        {3, 0xffff, 0, 0, 0x0, 0x0, 3, 0x7777, 1, 0},     // far past (not -1)
        {-1, 1, 0, 0, 0x0, 0x0, -1, 0x7777, 1, 0},        // past a current frame of -1
    };
    for (const track_image& image : images) {
        for (const row& r : rows) {
            SCOPED_TRACE(testing::Message() << image.name << " current " << r.current << " frame " << r.frame);
            track_machine m;
            const keyframe_track_record t(m.ctx, track);
            t.set_keys_a(keys_a);
            t.set_keys_b(keys_b);
            t.set_current_frame(r.current);
            t.set_flags(r.flags);
            t.set_requested_frame(0x7777);
            t.set_pair(pair);
            const keyframe_pair p(m.ctx, pair);
            p.set_half(0, 0x1111);
            p.set_half(1, 0x2222);
            for (u32 k = 0; k < frames; ++k) {
                const keyframe_key_a a(m.ctx, keys_a + keyframe_key_a::record_size * k);
                a.set_word(a_word(k));
                a.set_half(a_half(k));
                guest_write16(m.ctx, a.at + 6, 0xee00);
                const keyframe_key_b b(m.ctx, keys_b + keyframe_key_b::record_size * k);
                for (u32 i = 0; i < 3; ++i) b.set_word(i, b_word(k, i));
                guest_write32(m.ctx, b.at + 12, 0xbeef);
            }
            image.seek(m.ctx, t, r.frame, r.set, r.clear);
            EXPECT_EQ(t.flags(), r.flags_after);
            EXPECT_EQ(t.current_frame(), r.current_after);
            EXPECT_EQ(t.requested_frame(), r.requested_after);
            const bool moves = r.moved_from <= r.moved_to;
            EXPECT_EQ(p.half(1), moves ? 0x1111 : 0x2222);
            for (u32 k = 0; k < frames; ++k) {
                SCOPED_TRACE(k);
                const u32 from = moves && k > r.moved_from && k <= r.moved_to + 1 ? k - 1 : k;
                const keyframe_key_a a(m.ctx, keys_a + keyframe_key_a::record_size * k);
                EXPECT_EQ(a.word(), a_word(from));
                EXPECT_EQ(a.half(), a_half(from));
                EXPECT_EQ(guest_read16(m.ctx, a.at + 6), 0xee00);
                const keyframe_key_b b(m.ctx, keys_b + keyframe_key_b::record_size * k);
                for (u32 i = 0; i < 3; ++i) EXPECT_EQ(b.word(i), b_word(from, i));
                EXPECT_EQ(guest_read32(m.ctx, b.at + 12), 0xbeefu);
            }
        }
    }
}

// A failed message reply hands a record of 0: nothing is written through it.
TEST(keyframe_track, a_record_of_0_is_refused) {
    for (const track_image& image : images) {
        track_machine m;
        for (u32 k = 0; k < 8; ++k) guest_write32(m.ctx, 0x80000000 + 4 * k, 0x5a5a0000 + k);
        image.seek(m.ctx, keyframe_track_record(m.ctx, 0), 2, 0x500, 0x2000);
        for (u32 k = 0; k < 8; ++k) EXPECT_EQ(guest_read32(m.ctx, 0x80000000 + 4 * k), 0x5a5a0000 + k) << image.name;
    }
}
