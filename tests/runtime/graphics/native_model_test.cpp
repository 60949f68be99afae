// The native model renderer over a hand-built "ST03" model: parts, bones,
// vertex commands, primitive blocks, the standard renderer table, declines
// with their reasons and the roll-back.
#include <gtest/gtest.h>

#include "game/kernel/address_map.h"
#include "runtime/core/context.h"
#include "runtime/graphics/native_batch.h"
#include "runtime/graphics/native_model.h"
#include "tests/runtime/graphics/native_fixture.h"
#include "tests/support/hw_machine.h"

namespace {

using namespace native_fixture;

// Both parts share this layout: their frames are 0x100 apart and their block streams 0x400 apart,
// so a stream may grow to 0x400 bytes before it meets the next.
constexpr u32 skel = 0x80120000, parts = 0x80120100, bones = 0x80120200, data = 0x80120400;
constexpr u32 descriptors = 0x80120500, frames = 0x80120600, type_record = 0x80121000;
constexpr u32 renderer_table = 0x80121100, renderer_slots = 0x80121200, vertex_data = 0x80122000;
constexpr u32 blocks = 0x80123000;

// Renderer addresses indexed by primitive type, written as in the PAL program and translated when
// the table is built. Types 9 and 10 have no renderer; their 0 is stored as it is and not
// translated.
constexpr u32 standard_pal[13] = {0x800b9320, 0x800aa160, 0x800aa57c, 0x800a8d74, 0x800a91c0, 0x800aa350, 0x800aa7a4,
                                  0x800a8f7c, 0x800a9408, 0,          0,          0x800a8738, 0x800a8a0c};

// Appends blocks to a stream, with at as the write position. Nothing marks the end of the stream,
// so the test must give frame_blocks the number of blocks written, vertex loads included.
struct block_writer {
    u32 at;
    // A block of type 0 loads vertices into slots: the high half of count_and_start is the count
    // and the low half the first slot. 3 << 16 | 0 fills slots 0, 1 and 2.
    void vertices(u32 command, u32 count_and_start) {
        w16(at, 0);
        w16(at + 2, 1);
        w16(at + 4, 0);
        w16(at + 6, 0);
        w32(at + 8, command);
        w32(at + 12, count_and_start);
        at += 16;
    }
    // One flat triangle (type 1) on three slots.
    void triangle(u8 a, u8 b, u8 c, u32 colour, s16 type = 1) {
        w16(at, (u16)type);
        w16(at + 2, 1);
        w16(at + 4, 0);
        w16(at + 6, 0);
        // Each corner is one byte, so a triangle can name slots 0 to 255.
        w32(at + 8, (u32)a | (u32)b << 8 | (u32)c << 16);
        w32(at + 12, colour);
        w32(at + 16, 0);
        at += 20;
    }
};

// A model of `count` parts, part z on bone z (bone z at x = 500 z, depth 1000);
// every part has one frame whose blocks start at blocks + 0x400 z.
void model_make(u16 count) {
    // Writes guest memory, so the test's machine must exist first. Two bones and two parts are
    // built whatever the count, and count alone decides how many the model has.
    render_view_make();
    for (u32 k = 0; k < 48; k += 4) w32(skel + k, 0);
    w16(skel + 28, count);
    w16(skel + 30, 2);
    w32(skel + 32, parts);
    w32(skel + 36, bones);
    w32(skel + 40, data);
    for (u32 b = 0; b < 2; ++b) gte_matrix_make(bones + 112 * b + 48, identity_matrix, 500 * (s32)b, 0, 1000);
    w32(data, 0x33305453);  // "ST03"
    w16(data + 4, 0);
    w32(data + 8, descriptors);
    for (u32 z = 0; z < 2; ++z) {
        const u32 p = parts + 16 * z, d = descriptors + 20 * z, f = frames + 0x100 * z;
        for (u32 k = 0; k < 16; k += 4) w32(p + k, 0);
        for (u32 k = 0; k < 20; k += 4) w32(d + k, 0);
        w16(d + 4, 1);
        w8(d + 6, (u8)z);
        w32(d + 16, f);
        for (u32 k = 0; k < 28; k += 4) w32(f + k, 0);
        // Both parts read the same vertices, so what tells their results apart is the bone, 500
        // further along x for part 1.
        w32(f + 12, vertex_data);
        w32(f + 20, blocks + 0x400 * z);
    }
    // The type record: unlit (factors from the scratchpad), the standard renderers.
    for (u32 k = 0; k < 56; k += 4) w32(type_record + k, 0);
    // Bit 2 starts clear in 0x20. A successful native draw sets it and a declined one does not,
    // which the tests read back from this byte.
    w32(type_record + 12, 0x20);
    w32(type_record + 48, renderer_table);
    for (u32 t = 0; t < 13; ++t) {
        // The table holds pointers to 16-byte slots, and the routine's address is at + 4 of a
        // slot. The renderer therefore has to follow two steps to tell whether a type still has
        // its standard routine.
        w32(renderer_table + 4 * t, renderer_slots + 16 * t);
        w32(renderer_slots + 16 * t + 4, standard_pal[t] ? pal_to_us_address(standard_pal[t]) : 0);
    }
    // Unlit factors 1.0: colours as given.
    w32(native_globals::unlit_factors_rg, 0x10001000);
    w32(native_globals::unlit_factor_b, 0x1000);
    // Vertices: (0,0,0), (100,0,0), (0,100,0), (100,100,0).
    const s16 xy[4][2] = {{0, 0}, {100, 0}, {0, 100}, {100, 100}};
    for (int i = 0; i < 4; ++i) {
        w16(vertex_data + 8 * i, (u16)xy[i][0]);
        w16(vertex_data + 8 * i + 2, (u16)xy[i][1]);
        w16(vertex_data + 8 * i + 4, 0);
    }
}

// Call it after model_make, which clears the frame record and with it the count.
void frame_blocks(u32 z, s16 count) { w16(frames + 0x100 * z + 8, (u16)count); }

void args(guest_context& ctx) {
    ctx.a0() = skel;
    ctx.a1() = type_record;
    ctx.a2() = view;
}

// The bone's translation stays in the part's transform, z 1000, while the vertices keep part
// space, so x is 100. The root matrix named at skel + 20 becomes the parent that interpolation
// goes through.
TEST(native_model, a_part_becomes_a_batch_part_on_its_bone_with_the_root_as_parent) {
    hw_machine m;
    ASSERT_TRUE(m.ready);
    model_make(1);
    block_writer w{blocks};
    w.vertices(0, 3u << 16 | 0);
    w.triangle(0, 1, 2, 0x123456);
    frame_blocks(0, 2);
    gte_matrix_make(0x80124000, identity_matrix, 7, 8, 9);
    w32(skel + 20, 0x80124000);
    args(m.ctx);
    ASSERT_TRUE(model_draw_native(m.ctx)) << model_decline_reason();
    native_batch& b = *native_batch_begin(0);
    ASSERT_EQ(b.parts.size(), 1u);
    // Bit 63 separates model keys from those of instances and shadows, and the shift by 8 leaves
    // the low byte free, zero for this first part.
    EXPECT_EQ(b.parts[0].key, 1ull << 63 | (u64)skel << 8);
    EXPECT_FLOAT_EQ(b.parts[0].xform.t[2], 1000);
    EXPECT_TRUE(b.parts[0].has_parent);
    EXPECT_FLOAT_EQ(b.parts[0].parent.t[0], 7);
    ASSERT_EQ(b.triangles.size(), 1u);
    EXPECT_FLOAT_EQ(b.triangles[0].v[1].x, 100);  // part space
    EXPECT_EQ(b.triangles[0].v[0].part, 0);
    EXPECT_EQ(b.triangles[0].v[0].colour, 0x123456u);
    EXPECT_EQ(guest_read8(m.ctx, type_record + 12) & 4, 4u);
}

// Slots outlive the part that loaded them. Part 1 draws with slots 0 and 1 from part 0 and its own
// slot 2, so the corners refer to parts 0, 0 and 1. The triangle on the empty slot 9 is dropped
// without declining the model.
TEST(native_model, a_primitive_over_two_bones_follows_each_vertex_bone_and_empty_slots_are_skipped) {
    hw_machine m;
    ASSERT_TRUE(m.ready);
    model_make(2);
    block_writer w0{blocks};
    w0.vertices(0, 3u << 16 | 0);                 // part 0 loads slots 0..2
    frame_blocks(0, 1);
    block_writer w1{blocks + 0x400};
    w1.vertices(0, 1u << 16 | 2);                 // part 1 takes slot 2 over
    w1.triangle(0, 1, 2, 0x808080);
    w1.triangle(0, 1, 9, 0x808080);               // slot 9 never loaded: skipped
    frame_blocks(1, 3);
    args(m.ctx);
    ASSERT_TRUE(model_draw_native(m.ctx)) << model_decline_reason();
    native_batch& b = *native_batch_begin(0);
    ASSERT_EQ(b.triangles.size(), 1u);
    EXPECT_EQ(b.triangles[0].v[0].part, 0);
    EXPECT_EQ(b.triangles[0].v[2].part, 1);
    EXPECT_FLOAT_EQ(b.parts[1].xform.t[0], 500);
}

TEST(native_model, declines_with_their_reasons_leave_the_batch_as_it_was) {
    struct case_ {
        const char* name;
        void (*change)();
        int reason;
    };
    // A primitive block is refused with 1000 plus its type: 1001 for a type 1 whose routine is not
    // the standard one, 1013 for type 13. The type is patched at blocks + 16 because the vertex
    // load before it takes 16 bytes.
    const case_ cases[] = {
        {"65 parts", [] { w16(skel + 28, 65); }, 5},
        {"not ST03", [] { w32(data, 0x33305454); }, 4},
        {"bones past the RAM", [] { w32(skel + 36, 0x80200010); }, 4},
        {"never native", [] { w16(type_record + 52, 1); }, 3},
        {"other renderer for type 1", [] { w32(renderer_slots + 16 + 4, 0x800a0000); }, 1001},
        {"type 13", [] { w16(blocks + 16, 13); }, 1013},
        {"vertex source not in RAM", [] { w32(frames + 12, 0x00123456); }, 1030},
        {"unsupported part", [] {
             w32(skel + 12, 0x80);
             w16(parts, 1);
             w16(parts + 6, 5);
         }, 978},
    };
    for (const case_& c : cases) {
        hw_machine m;
        ASSERT_TRUE(m.ready);
        model_make(1);
        block_writer w{blocks};
        w.vertices(0, 3u << 16 | 0);
        w.triangle(0, 1, 2, 0x808080);
        frame_blocks(0, 2);
        // Something else already recorded for the view.
        native_batch* b = native_batch_begin(view);
        // One part and one triangle recorded beforehand make the roll-back measurable: clearing
        // the whole batch would leave 0 of each, and leaving the failed model's part behind would
        // leave 2.
        native_part_begin(*b, 5, native_xform{{1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}}, 0, 0);
        b->triangles.push_back(native_triangle{});
        native_part_end(*b);
        // The change comes last, because model_make and the block writer would overwrite it. Some
        // refusals, such as type 13, are found after a vertex block has been read, so the model
        // may be partly recorded by then.
        c.change();
        args(m.ctx);
        EXPECT_FALSE(model_draw_native(m.ctx)) << c.name;
        EXPECT_EQ(model_decline_reason(), c.reason) << c.name;
        EXPECT_EQ(b->parts.size(), 1u) << c.name;
        EXPECT_EQ(b->triangles.size(), 1u) << c.name;
        EXPECT_EQ(guest_read8(m.ctx, type_record + 12) & 4, 0u) << c.name;
    }
}

TEST(native_model, arguments_outside_ram_and_switched_off_models_fall_back) {
    hw_machine m;
    ASSERT_TRUE(m.ready);
    model_make(1);
    args(m.ctx);
    m.ctx.a0() = 0x80300000;  // top byte 0x80 but past the 2 MB
    EXPECT_FALSE(model_draw_native(m.ctx));
    EXPECT_EQ(model_decline_reason(), 2);
    // Puts a valid a0 back, so the second refusal can come only from the cleared option bit: 31 &
    // ~4 = 27.
    args(m.ctx);
    native3d_options.parts = 31 & ~4;
    EXPECT_FALSE(model_draw_native(m.ctx));
    EXPECT_EQ(model_decline_reason(), 1);
}

// Slots past 255 must be dropped, not wrapped. Cut to a byte, 0xfffe would be 254, and four
// vertices from there would fill slots 254, 255, 0 and 1; slot 0 would then be loaded and both
// triangles would appear.
TEST(native_model, vertex_loads_stop_at_the_last_slot) {
    hw_machine m;
    ASSERT_TRUE(m.ready);
    model_make(1);
    block_writer w{blocks};
    w.vertices(0, 4u << 16 | 0xfffe);   // a start slot far past the 256 slots: nothing loaded
    w.vertices(0, 4u << 16 | 254);      // slots 254 and 255 only
    w.triangle(254, 255, 0, 0x808080);  // slot 0 never loaded
    w.triangle(0, 254, 255, 0x808080);
    frame_blocks(0, 4);
    args(m.ctx);
    ASSERT_TRUE(model_draw_native(m.ctx)) << model_decline_reason();
    EXPECT_TRUE(native_batch_begin(0)->triangles.empty());
    // Slot 255 did load: a triangle on 254, 255 and a loaded slot is drawn.
    model_make(1);
    block_writer w2{blocks};
    // Starting at 253 puts the third vertex, (0, 100), into slot 255, so y = 100 at the last
    // corner proves that the top slot holds its own vertex.
    w2.vertices(0, 3u << 16 | 253);
    w2.triangle(253, 254, 255, 0x808080);
    frame_blocks(0, 2);
    w32(view + 124, ot + 0x1000);
    // The arguments are not set again: this draw uses the a0, a1 and a2 that the first one left in
    // place.
    ASSERT_TRUE(model_draw_native(m.ctx));
    native_batch& b = *native_batch_begin(0);
    ASSERT_EQ(b.triangles.size(), 1u);
    EXPECT_FLOAT_EQ(b.triangles[0].v[2].y, 100);
}

TEST(native_model, vertex_colour_lighting_and_depth_cue) {
    model_lighting l{};
    // Light 0 along z, colour matrix: light 0 white at 1.0; background 0.25.
    l.light[2] = 1;
    // The first column of the colour matrix is light 0's share of red, green and blue, so the
    // other two lights add nothing.
    l.colour[0] = l.colour[3] = l.colour[6] = 1;
    l.background[0] = l.background[1] = l.background[2] = 0.25f;
    l.far[0] = 255;
    l.unlit[0] = l.unlit[1] = l.unlit[2] = 0.5f;
    l.projection = 256;
    struct case_ {
        const char* name;
        float n[3];
        bool unlit;
        float z, dqa, dqb;
        u32 want;
    };
    // Lit colour is the base times the light plus the background: 0x40 x (1 + 0.25) = 80 = 0x50.
    // Facing away, the negative light is cut to 0 and 64 x 0.25 = 0x10 remains. Unlit uses its
    // factor 0.5 alone, giving 0x20. With dqa 0 the depth cue does not vary with z, and dqb / 4096
    // = 4096 is a full 1.0, so the far red replaces the colour.
    const case_ cases[] = {
        {"facing the light", {0, 0, 1}, false, 1000, 0, 0, 0x505050},     // 0x40 x 1.25
        {"away from it", {0, 0, -1}, false, 1000, 0, 0, 0x101010},        // background only
        {"unlit", {0, 0, 1}, true, 1000, 0, 0, 0x202020},
        {"full depth cue", {0, 0, 1}, false, 1000, 0, 16777216, 0x0000ff},
        {"behind the eye: no cue", {0, 0, 1}, false, -5, 0, 16777216, 0x505050},
    };
    for (const case_& c : cases) {
        l.dqa = c.dqa;
        l.dqb = c.dqb;
        EXPECT_EQ(model_vertex_colour(l, 0x404040, c.n, c.unlit, c.z), c.want) << c.name;
    }
}

}  // namespace
