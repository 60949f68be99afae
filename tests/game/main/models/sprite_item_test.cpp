// The sprite item's view-draw function: sizes, plane choice, facing,
// ordering-table index range, lit colour and what is left in the GTE.
#include <gtest/gtest.h>

#include "game/kernel/texture_sets.h"
#include "game/library/geometry.h"
#include "game/records/world_material.h"
#include "tests/game/main/models/model_fixture.h"

using namespace model_fixture;

namespace {
// Runs sprite_item_draw on records laid out by hand in guest memory and compares the packet, the
// table entry and the GTE registers it leaves. Each case builds a new sprite_bench, whose
// constructor sets up an unlit sprite in front of the camera, then changes a few fields and calls
// draw(). The helpers read the outcome back from the packet buffer, the table and the render
// context. A bench is drawn once, because inserted() and the packet offsets assume the first
// packet in the buffer.
constexpr u32 view_at = 0x80150000, camera_at = 0x80151000, node_at = 0x80152000, place_at = 0x80153000;
constexpr u32 item_at = 0x80154000, slots_at = 0x80155000, material_at = 0x80155100, ot_at = 0x80156000;
constexpr u32 packets_at = 0x80160000;
constexpr u32 ot_count = 16, old_link = 0x00abcdef;

// The default sprite is 32 by 16 at scale 4096, with identity rotations and z 1000, so its corners
// can be worked out by hand around the screen centre (160, 120).
struct sprite_bench : game_machine {
    render_view view{ctx, view_at};
    prim_render_context p = render_context(ctx);
    sprite_node node{ctx, node_at};
    view_item item{ctx, item_at};
    gte_matrix place{ctx, place_at};
    sprite_bench() {
        gte_view(ctx, 160, 120, 1000);  // at depth 1000 one unit is one pixel
        p.set_view(view_at);
        p.set_view_depth_shift(7);      // depth 1000 sorts to entry 7
        p.set_view_ot_count(ot_count);
        p.set_packet_cursor(packets_at);
        p.set_packet_end(packets_at + 0x1000);
        view.set_ot_entry(ot_at);
        // Every entry starts with the same link, so entry() can find the one that changed and the
        // packet's tag can be checked for the link it took over.
        for (u32 i = 0; i < ot_count; ++i) guest_write32(ctx, ot_at + 4 * i, old_link);
        view.set_camera_matrix(camera_at);
        set_rotation(view.rotation().at, identity);
        set_rotation(view.scale_words_address(), identity);
        // The components differ (-10, -11, -12), as do the light colour words below, so a value
        // loaded into the wrong GTE register shows in the lit test.
        for (u32 k = 0; k < 3; ++k) view.set_back_colour(k, (s16)(-10 - (s32)k));
        for (u32 w = 0; w < 4; ++w) view.set_light_colour_words(w, 0x01000100u * (w + 1));
        view.set_light_colour_words(4, 0x500);  // the last register holds one halfword
        texture_slot_table.set(ctx, slots_at);
        // Slot entries are four bytes each, so this fills slot 1, the one the node selects below.
        guest_write32(ctx, slots_at + 4, material_at);
        const world_material t(ctx, material_at);
        t.set_width(32);
        t.set_height(16);
        t.set_corner0_clut(0x7a001010);
        t.set_corner1_page(0x00151f10);
        t.set_corner2_uv(0x1f10);
        t.set_corner3_uv(0x1f1f);
        node.node().set_user(place_at);
        set_rotation(place_at, identity);
        place.set_t(2, 1000);
        node.set_texture_slot(1);
        node.set_scale(4096);
        node.set_colour(0x808080);
        item.set_owner(node_at);
        // Tests that need lighting clear this flag and stub item_lighting_setup before they draw.
        item.set_flags(sprite_item_flags::unlit);
    }
    void set_rotation(u32 at, const s16 m[9]) {
        for (u32 i = 0; i < 9; ++i) gte_matrix(ctx, at).set_m(i, m[i]);
    }
    void draw() { call<sprite_item_draw>(ctx, item, view); }
    // A packet is ten words: the tag, the colour, and a position and a texture word for each of
    // four corners.
    bool inserted() const { return p.packet_cursor() == packets_at + 40; }
    // The entry the packet went to, or -1.
    s32 entry() const {
        for (u32 i = 0; i < ot_count; ++i)
            if (guest_read32(guest_cpu, ot_at + 4 * i) != old_link) return (s32)i;
        return -1;
    }
    // Positions are eight bytes apart because a texture word follows each one.
    std::array<u32, 4> corners() const {
        return {peek32(packets_at + 8), peek32(packets_at + 16), peek32(packets_at + 24), peek32(packets_at + 32)};
    }
    // After a draw the render context's background fields hold the facing normal, or the node's
    // vector for a lit point sprite.
    std::array<s32, 3> work_vector() const { return {p.background(0), p.background(1), p.background(2)}; }
};

// The u16 casts keep the sign of a negative x out of the y half. xy(144, 112) gives 0x00700090.
u32 xy(s32 x, s32 y) { return (u32)(u16)x | (u32)(u16)y << 16; }
// Half of 32 by 16 on each side of (160, 120), in the order top left, top right, bottom left,
// bottom right.
const std::array<u32, 4> centred_32x16 = {xy(144, 112), xy(176, 112), xy(144, 128), xy(176, 128)};
}  // namespace

TEST(sprite_item_draw, size_shape_and_index) {
    struct row {
        const char* what;
        u32 node_flags;
        s32 scale, bias;
        s32 entry;  // -1: not inserted
        std::array<u32, 4> corners;
    };
    // Without fixed_index the entry is (1000 >> 7) + bias: bias 2 gives 9, and bias 9 gives 16,
    // one past the table. With fixed_index the bias is itself the entry, and 3 and 16 are refused.
    // Scale 2048 turns the half sizes 16 and 8 into 8 and 4, hence x 152 to 168 and y 116 to 124.
    const row rows[] = {
        {"point sprite: width 32 at scale 4096 is hw 16", sprite_node::point_sprite, 4096, 0, 7, centred_32x16},
        {"half scale", sprite_node::point_sprite, 2048, 0, 7, {xy(152, 116), xy(168, 116), xy(152, 124), xy(168, 124)}},
        {"point sprite wins over both planes", sprite_node::point_sprite | sprite_node::plane_xz | sprite_node::plane_yz,
         4096, 0, 7, centred_32x16},
        {"x-y quad", 0, 4096, 0, 7, centred_32x16},
        {"depth entry plus bias", 0, 4096, 2, 9, centred_32x16},
        {"fixed index 5", sprite_node::fixed_index, 4096, 5, 5, centred_32x16},
        {"fixed index 15, the last entry", sprite_node::fixed_index, 4096, 15, 15, centred_32x16},
        {"fixed index 3 is below the range", sprite_node::fixed_index, 4096, 3, -1, {}},
        {"fixed index = entry count", sprite_node::fixed_index | sprite_node::point_sprite, 4096, 16, -1, {}},
        {"sorted past the table", 0, 4096, 9, -1, {}},
    };
    for (const row& r : rows) {
        sprite_bench b;
        b.node.node().set_flags(r.node_flags);
        b.node.set_scale(r.scale);
        b.node.set_sort_bias(r.bias);
        b.draw();
        EXPECT_EQ(b.entry(), r.entry) << r.what;
        EXPECT_EQ(b.inserted(), r.entry >= 0) << r.what;
        EXPECT_EQ((b.item.flags() & sprite_item_flags::inserted) != 0, r.entry >= 0) << r.what;
        // A refused sprite leaves no packet, so there are no words to compare.
        if (r.entry < 0) continue;
        EXPECT_EQ(b.corners(), r.corners) << r.what;
        // The packet goes to the head of the entry's chain: its tag holds the length, nine words
        // after the tag, and the entry's old link, while the entry now holds the packet's low 24
        // address bits, 0x160000.
        EXPECT_EQ(peek32(packets_at), 0x09000000u | old_link) << r.what;
        EXPECT_EQ(peek32(ot_at + 4 * (u32)r.entry), packets_at & 0xffffff) << r.what;
        EXPECT_EQ(peek32(packets_at + 4), 0x2c808080u) << r.what;  // unlit: the node's colour
        EXPECT_EQ(peek32(packets_at + 12), 0x7a001010u) << r.what;
        EXPECT_EQ(peek32(packets_at + 20), 0x00151f10u) << r.what;
        // Only the low half of the last two texture words carries coordinates, so the upper half
        // is not compared.
        EXPECT_EQ(guest_read16(b.ctx, packets_at + 28), 0x1f10u) << r.what;
        EXPECT_EQ(guest_read16(b.ctx, packets_at + 36), 0x1f1fu) << r.what;
    }
}

TEST(sprite_item_draw, facing_planes_and_two_sides) {
    const s16 turned_about_y[9] = {-4096, 0, 0, 0, 4096, 0, 0, 0, -4096};  // seen from behind
    const s16 view_quarter[9] = {0, 0, -4096, 0, 4096, 0, 4096, 0, 0};     // x onto depth
    // The flag turned rotates the sprite's own matrix, while quarter_view rotates the camera and
    // leaves the sprite's matrix at identity.
    struct row {
        const char* what;
        u32 node_flags, item_flags;
        bool turned, quarter_view;
        bool drawn;
        std::array<s32, 3> normal;  // the work vector after drawing
    };
    const u32 unlit = sprite_item_flags::unlit, both = sprite_item_flags::two_sided;
    // An edge-on quad is dropped when one-sided but still inserted when two-sided. With both plane
    // flags set, a normal along x shows that y-z was chosen.
    const row rows[] = {
        {"x-y quad from behind, one-sided", 0, unlit, true, false, false, {0, 0, 4096}},
        {"x-y quad from behind, two-sided: normal negated", 0, unlit | both, true, false, true, {0, 0, -4096}},
        {"y-z wins over x-z (edge-on, two-sided)", sprite_node::plane_yz | sprite_node::plane_xz, unlit | both, false,
         false, true, {4096, 0, 0}},
        {"x-z plane (edge-on, two-sided)", sprite_node::plane_xz, unlit | both, false, false, true, {0, -4096, 0}},
        {"turned camera, one-sided x-y quad edge-on", 0, unlit, false, true, false, {0, 0, 4096}},
        {"turned camera, facing the screen", sprite_node::face_screen, unlit, false, true, true, {0, 0, 4096}},
    };
    for (const row& r : rows) {
        sprite_bench b;
        b.node.node().set_flags(r.node_flags);
        b.item.set_flags(r.item_flags);
        if (r.turned) b.set_rotation(place_at, turned_about_y);
        if (r.quarter_view) {
            // The third row takes depth from x, so the place (1000, 0, 0) set below lands at (0,
            // 0, 1000) in the view.
            b.set_rotation(b.view.rotation().at, view_quarter);
            b.place.set_t(0, 1000);  // the view turns it to depth 1000
            b.place.set_t(2, 0);
        }
        b.draw();
        EXPECT_EQ(b.inserted(), r.drawn) << r.what;
        // This holds for undrawn rows too: a quad rejected by its facing still leaves its normal
        // behind.
        EXPECT_EQ(b.work_vector(), r.normal) << r.what;
        // Only the face_screen row gets here. Its corners match those under an unturned camera, so
        // the quad follows the screen axes.
        if (r.quarter_view && r.drawn) {
            EXPECT_EQ(b.corners(), centred_32x16) << r.what;
        }
    }
}

TEST(sprite_item_draw, lit_colour_lighting_calls_and_restored_gte) {
    for (u32 extra : {0u, (u32)sprite_item_flags::no_depth_cue}) {
        sprite_bench b;
        auto& lighting = stub_at<item_lighting_setup>(1);  // the background colour changed
        b.item.set_flags(sprite_item_flags::semi_transparent | extra);
        for (u32 i = 0; i < 9; ++i) b.p.set_light_matrix(i, (s16)(i == 2 ? 4096 : 0));  // a light along z
        // 77 equals none of the back colour components, so the check after the draw proves that
        // the register was rewritten.
        gte_write_control(b.ctx, gte_rbk, 77);
        b.draw();
        ASSERT_EQ(lighting.calls.size(), 1u);
        EXPECT_EQ(lighting.calls[0].a[0], place_at);
        EXPECT_EQ(lighting.calls[0].a[1], item_at + 28);
        ASSERT_TRUE(b.inserted());
        // The command byte shares a word with the colour; 0x2e is the textured quad 0x2c plus the
        // semi-transparency bit.
        EXPECT_EQ(peek32(packets_at + 4) >> 24, 0x2eu) << "the lit colour keeps the semi-transparent command";
        // Nine halfwords fill four and a half words, so each matrix takes five control registers.
        for (u32 w = 0; w < 5; ++w) {
            EXPECT_EQ(gte_read_control(b.ctx, gte_l11l12 + (int)w), b.p.light_matrix_words(w));
            EXPECT_EQ(gte_read_control(b.ctx, gte_lr1lr2 + (int)w), b.view.light_colour_words(w));
        }
        for (u32 k = 0; k < 3; ++k) EXPECT_EQ((s32)gte_read_control(b.ctx, gte_rbk + (int)k), b.view.back_colour(k));
    }
    // A lit point sprite lights with the camera-relative vector of the node.
    sprite_bench b;
    stub_at<item_lighting_setup>(0);
    b.item.set_flags(0);
    b.node.node().set_flags(sprite_node::point_sprite);
    gte_write_control(b.ctx, gte_rbk, 77);
    b.draw();
    // With an identity view the node's place (0, 0, 1000) comes through unchanged.
    EXPECT_EQ(b.work_vector(), (std::array<s32, 3>{0, 0, 1000}));
    EXPECT_EQ(gte_read_control(b.ctx, gte_rbk), 77u) << "background untouched without result bit 1";
}

TEST(sprite_item_draw, no_room_or_no_texture_leaves_everything) {
    for (int variant = 0; variant < 2; ++variant) {
        sprite_bench b;
        auto& lighting = stub_at<item_lighting_setup>(1);
        // The sprite is lit, so a draw that got past the early checks would show up as a lighting
        // call.
        b.item.set_flags(0);
        // The room check is strict: a packet that would end exactly at the limit is refused.
        if (variant == 0) b.p.set_packet_end(packets_at + 40);  // exactly 40 bytes left: no room
        else b.node.set_texture_slot(-1);
        // Marker values in the light colour and rotation registers show that both refusals leave
        // these registers alone.
        gte_write_control(b.ctx, gte_lr1lr2, 0xdeadbeef);
        gte_write_control(b.ctx, gte_r11r12, 0x12345678);
        b.draw();
        EXPECT_EQ(b.p.packet_cursor(), packets_at);
        EXPECT_EQ(b.entry(), -1);
        EXPECT_TRUE(lighting.calls.empty());
        EXPECT_EQ(gte_read_control(b.ctx, gte_lr1lr2), 0xdeadbeefu);
        EXPECT_EQ(gte_read_control(b.ctx, gte_r11r12), 0x12345678u);
    }
}
