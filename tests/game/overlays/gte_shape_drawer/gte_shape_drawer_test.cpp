// The sweeping light band: its set-up, steps and messages, and the draw
// routine's facing test, depth entry, packet room, band position and colour,
// packet bytes and link order, over synthetic tovak1, tovak3e and ti images
// with the drawing-mode entry as a MIPS stub at its guest address.
#include <gtest/gtest.h>

#include <cmath>

#include "game/kernel/display.h"
#include "game/kernel/render_start.h"
#include "game/kernel/render_views.h"
#include "game/library/geometry.h"
#include "game/declarations/main/models/draw_mode_entry.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/overlays/gte_shape_drawer/gte_shape_drawer.h"
#include "game/records/actor_record.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/model_instance.h"
#include "game/records/render_view.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "runtime/core/gte.h"
#include "tests/game/main/call_recorder.h"

namespace {

constexpr u32 image_1 = 0x80100000, image_3e = 0x80140000, image_ti = 0x80160000;
constexpr u32 object_at = 0x801b0000, private_at = object_at + 196, actor_at = 0x801b0200, entity_at = 0x801b0400,
              instance_at = 0x801b0500, skeleton_at = 0x801b0600, bones_at = 0x801b0700, points_at = 0x801b1000,
              view_at = 0x801b2000, ot_at = 0x801b3000, packets_at = 0x801b4000;
constexpr u32 ot_count = 256;
// Offsets the band's record layouts state.
constexpr u32 actor_state = 108, actor_command = 152;
constexpr u32 point_a = 0x7b4, point_b = 0x7ac, point_c = 0x7bc, point_d = 0x7a4;
// The camera and the patch: every corner 1024 in front of the camera, and a
// projection distance of 512, so a model unit is half a pixel about (160, 120).
constexpr s32 camera_x = 0x12345, camera_y = -700, camera_z = 3000;
// Screen corners of the square patch facing the camera.
constexpr s16 ax = 96, ay = 56, bx = 224, by = 56, cx = 96, cy = 184, dx = 224, dy = 184;
// The OT entry: OTZ = 1024 (ZSF4 1024 over four depths of 1024), depth shift 4.
constexpr u32 depth_shift = 4, band_entry = 63;

u32 xy_word(s32 x, s32 y) { return (u32)(u16)x | (u32)(u16)y << 16; }

struct band_image {
    const char* name;
    u32 base;
    void (*create)(guest_context&);
    u32 (*message)(guest_context&, u32 entity, u32 object, s32 message);
    u32 (*sweep_step)(guest_context&);
    u32 (*pulse_step)(guest_context&);
    void (*draw)(guest_context&);
};
#define QEL_BAND_IMAGE(ov, at)                                                                                  \
    band_image {                                                                                                \
        #ov, at, [](guest_context& c) { call<gte_shape_drawer_create_##ov>(c); },                               \
            [](guest_context& c, u32 e, u32 o, s32 m) {                                                         \
                return call<gte_shape_drawer_message_##ov>(c, entity_record(c, e), o, m, 0u);                   \
            },                                                                                                  \
            [](guest_context& c) { return call<gte_shape_drawer_sweep_step_##ov>(c); },                         \
            [](guest_context& c) { return call<gte_shape_drawer_pulse_step_##ov>(c); },                         \
            [](guest_context& c) { call<gte_shape_drawer_draw_##ov>(c); }                                       \
    }
const band_image images[] = {QEL_BAND_IMAGE(tovak1, image_1), QEL_BAND_IMAGE(tovak3e, image_3e),
                             QEL_BAND_IMAGE(ti, image_ti)};
#undef QEL_BAND_IMAGE

struct band_machine : game_machine {
    const band_image& image;
    explicit band_machine(const band_image& i = images[0]) : image(i) {
        synthetic_overlay_load("tovak1", &overlay_base_tovak1, image_1, 0x34388);
        synthetic_overlay_load("tovak3e", &overlay_base_tovak3e, image_3e, 0x1a630);
        synthetic_overlay_load("ti", &overlay_base_ti, image_ti, 0x446d4);
        current_object.set(ctx, object_at);
        const game_object o(ctx, object_at);
        o.set_private_block(private_at);
        o.set_actor(actor_at);
        o.set_entity(entity_at);
        o.set_model_instance(instance_at);
        model_instance(ctx, instance_at).set_skeleton(skeleton_at);
        const skeleton_record s(ctx, skeleton_at);
        s.set_bones(bones_at);
        s.set_model_header(points_at);
        guest_write32(ctx, actor_at + actor_state, 1);
        for (u32 a = 0; a < 4096; ++a) {
            const double t = a * 2 * M_PI / 4096;
            const s32 sine = (s32)std::lround(4096 * std::sin(t)), cosine = (s32)std::lround(4096 * std::cos(t));
            sine_cosine_table.set(ctx, a, (u32)(u16)sine | (u32)(u16)cosine << 16);
        }
        // The camera looks down +x (its rotation takes x to z) and the bone
        // turns back, so the patch lies square in front of it.
        const render_view v(ctx, view_at);
        const gte_matrix camera = v.rotation();
        camera.set_identity();
        camera.set_rc(0, 0, 0), camera.set_rc(0, 2, -4096), camera.set_rc(2, 0, 4096), camera.set_rc(2, 2, 0);
        camera.set_t(0, camera_x), camera.set_t(1, camera_y), camera.set_t(2, camera_z);
        const gte_matrix bone = skeleton_bone(s, 0).world();
        bone.set_identity();
        bone.set_rc(0, 0, 0), bone.set_rc(0, 2, 4096), bone.set_rc(2, 0, -4096), bone.set_rc(2, 2, 0);
        bone.set_t(0, camera_x + 1024), bone.set_t(1, camera_y), bone.set_t(2, camera_z);
        patch({-128, -128}, {128, -128}, {-128, 128}, {128, 128});
        scratch_current_view.set(ctx, view_at);
        scratch_depth_shift.set(ctx, depth_shift);
        scratch_ot_count.set(ctx, ot_count);
        scratch_ot_current.set(ctx, ot_at);
        for (u32 k = 0; k < ot_count + 1; ++k) guest_write32(ctx, ot_at + 4 * k, 0x00abc000 + k);
        packet_write_ptr.set(ctx, packets_at);
        packet_limit.set(ctx, packets_at + 0x400);
        for (u32 k = 0; k < 24; ++k) guest_write32(ctx, packets_at + 4 * k, 0xeeeeeeee);
        gte_write_control(ctx, 24, 160u << 16);
        gte_write_control(ctx, 25, 120u << 16);
        gte_write_control(ctx, 26, 512);
        gte_write_control(ctx, 30, 1024);
        // The drawing-mode entry: a tag of one word (low bits to be relinked)
        // and 0xe1000000 | flag_1 << 10 | flag_2 << 9 | page.
        place_words(draw_mode_prim_write::address,
                    {0x3c0801ab, 0x3508cdef, 0xac880000, 0x00054a80, 0x00065240, 0x012a4825, 0x01274825, 0x3c0ae100,
                     0x012a4825, 0xac890004, 0x03e00008, 0x00000000});
    }
    // Model points (x, y, 0) of the four corners: camera x bone is the
    // identity, so x runs along the screen's x and y along its y.
    void patch(std::array<s16, 2> a, std::array<s16, 2> b, std::array<s16, 2> c, std::array<s16, 2> d) {
        const std::pair<u32, std::array<s16, 2>> corners[] = {{point_a, a}, {point_b, b}, {point_c, c}, {point_d, d}};
        for (const auto& [at, p] : corners) {
            const short_vector v(ctx, points_at + at);
            v.set_x(p[0]), v.set_y(p[1]), v.set_z(0);
        }
    }
    gte_shape_drawer_block block() { return gte_shape_drawer_block(ctx, private_at); }
    u32 word(u32 offset) { return guest_read32(ctx, packets_at + offset); }
    u32 ot(u32 entry) { return guest_read32(ctx, ot_at + 4 * entry); }
    bool drawn() { return packet_write_ptr(ctx) != packets_at; }
    // Entries other than `entry` keep their initial link.
    bool other_entries_untouched(s32 entry) {
        for (u32 k = 0; k < ot_count + 1; ++k)
            if ((s32)k != entry && ot(k) != 0x00abc000 + k) return false;
        return true;
    }
};

}  // namespace

TEST(gte_shape_drawer, set_up_and_steps_wrap_their_angles) {
    for (const band_image& image : images) {
        SCOPED_TRACE(image.name);
        band_machine m(image);
        m.block().set_sweep(0x123), m.block().set_pulse(0x456);
        image.create(m.ctx);
        EXPECT_EQ(m.block().sweep(), 0);
        EXPECT_EQ(m.block().pulse(), 0);
        std::vector<u16> sweeps, pulses;
        for (u32 k = 0; k < 17; ++k) {
            m.ctx.v0() = 7;
            EXPECT_EQ(image.sweep_step(m.ctx), 0u);
            sweeps.push_back(m.block().sweep());
        }
        for (u32 k = 0; k < 5; ++k) {
            EXPECT_EQ(image.pulse_step(m.ctx), 0u);
            pulses.push_back(m.block().pulse());
        }
        EXPECT_EQ(sweeps[0], 0x100);
        EXPECT_EQ(sweeps[14], 0xf00);
        EXPECT_EQ(sweeps[15], 0);  // 16 steps a cycle
        EXPECT_EQ(sweeps[16], 0x100);
        EXPECT_EQ(pulses, (std::vector<u16>{0x400, 0x800, 0xc00, 0, 0x400}));
        // A stored angle past 12 bits is masked by the step.
        m.block().set_sweep(0xff80);
        image.sweep_step(m.ctx);
        EXPECT_EQ(m.block().sweep(), 0x080);
    }
}

// With an object a message sets the actor's command word; without one it
// clears bit 0 of both entity flag words (3 sets it). Every message answers 1.
TEST(gte_shape_drawer, messages_set_the_command_or_the_entity_bit) {
    struct row {
        s32 message;
        u32 command;          // with an object; 0x5555 = unchanged
        u32 entity_bits;      // without one: bit 0 of flags and flags B, 2 = unchanged
    } rows[] = {{0, 1, 0}, {1, 2, 0}, {2, 4, 0}, {3, 8, 1}, {4, 0x5555, 2}, {-1, 0x5555, 2}};
    for (const band_image& image : images) {
        for (const row& r : rows) {
            SCOPED_TRACE(testing::Message() << image.name << " message " << r.message);
            for (const u32 start : {0x10u, 0x11u}) {
                band_machine m(image);
                guest_write32(m.ctx, actor_at + actor_command, 0x5555);
                const entity_record e(m.ctx, entity_at);
                e.set_flags(start);
                e.set_flags_b(start | 0x200);
                EXPECT_EQ(image.message(m.ctx, entity_at, object_at, r.message), 1u);
                EXPECT_EQ(guest_read32(m.ctx, actor_at + actor_command), r.command);
                EXPECT_EQ(guest_read32(m.ctx, actor_at + actor_state), 1u);  // messages never change the state
                EXPECT_EQ(e.flags(), start);
                EXPECT_EQ(image.message(m.ctx, entity_at, 0, r.message), 1u);
                const u32 bit = r.entity_bits == 2 ? (start & 1) : r.entity_bits;
                EXPECT_EQ(e.flags(), 0x10 | bit);
                EXPECT_EQ(e.flags_b(), 0x210 | bit);
                EXPECT_EQ(guest_read32(m.ctx, actor_at + actor_command), r.command);
            }
        }
    }
}

// An object without an actor record: the command has nowhere to go and low
// memory is left alone.
TEST(gte_shape_drawer, a_message_to_an_object_without_actor_writes_nothing) {
    band_machine m;
    game_object(m.ctx, object_at).set_actor(0);
    guest_write32(m.ctx, 0x80000000 + actor_command, 0x77777777);
    EXPECT_EQ(m.image.message(m.ctx, entity_at, object_at, 2), 1u);
    EXPECT_EQ(guest_read32(m.ctx, 0x80000000 + actor_command), 0x77777777u);
}

// The packet of a band at rest half-way across the patch at full brightness:
// the drawing mode, the inner quad (black A-C edge to the band) and the
// outer one (band to the black B-D edge), linked mode, outer, inner.
TEST(gte_shape_drawer, the_packet_and_its_link_order) {
    for (const band_image& image : images) {
        SCOPED_TRACE(image.name);
        band_machine m(image);
        m.block().set_sweep(1024);  // cosine 0: the band in the middle
        m.block().set_pulse(0);
        image.draw(m.ctx);
        ASSERT_TRUE(m.drawn());
        EXPECT_EQ(packet_write_ptr(m.ctx), packets_at + 80);
        const u32 green = 0x38000000 | 255 << 8, inner = packets_at + 8, outer = packets_at + 44;
        const u32 mid_top = xy_word(160, 56), mid_bottom = xy_word(160, 184);
        const std::vector<u32> want = {
            0x01000000 | (outer & 0xffffff), 0xe1000620,  // mode: one word, flags 1 and 1, page 0x20
            0x08000000 | (0x00abc000 + band_entry), 0x3a000000, xy_word(ax, ay), green, mid_top, 0, xy_word(cx, cy),
            green, mid_bottom,
            0x08000000 | (inner & 0xffffff), green | 0x02000000, mid_top, 0, xy_word(bx, by), green, mid_bottom, 0,
            xy_word(dx, dy)};
        std::vector<u32> got;
        for (u32 k = 0; k < 20; ++k) got.push_back(m.word(4 * k));
        EXPECT_EQ(got, want);
        EXPECT_EQ(m.word(80), 0xeeeeeeeeu);
        EXPECT_EQ(m.ot(band_entry), packets_at & 0xffffff);
        EXPECT_TRUE(m.other_entries_untouched(band_entry));
    }
}

// Sweep 0 puts the band on the A-C edge (the inner quad has no width), 2048
// on the B-D edge (the outer has none); the pulse gives 255, 128, 1, 128.
TEST(gte_shape_drawer, the_band_sweeps_and_pulses) {
    struct row {
        u16 sweep, pulse;
        s16 top_x, bottom_x;  // the band's ends M1 (on A-B) and M3 (on C-D)
        u32 g;
    } rows[] = {
        {0, 0, ax, cx, 255},        {2048, 0, bx, dx, 255},  {1024, 1024, 160, 160, 128},
        {3072, 2048, 160, 160, 1}, {512, 3072, 114, 114, 128},  // w = 3496: 96 x 3496 + 224 x 600 >> 12
        {0x1800, 0x1000, bx, dx, 255},  // angles past 12 bits read the table modulo 4096
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "sweep " << r.sweep << " pulse " << r.pulse);
        band_machine m;
        m.block().set_sweep(r.sweep);
        m.block().set_pulse(r.pulse);
        m.image.draw(m.ctx);
        ASSERT_TRUE(m.drawn());
        const u32 colour = 0x38000000 | r.g << 8;
        EXPECT_EQ(m.word(8 + 4 + 8), colour);       // inner corner 1
        EXPECT_EQ(m.word(8 + 4 + 24), colour);      // inner corner 3
        EXPECT_EQ(m.word(44 + 4), colour | 0x02000000);
        EXPECT_EQ(m.word(44 + 4 + 16), colour);
        EXPECT_EQ(m.word(8 + 4 + 12), xy_word(r.top_x, ay));     // inner corner 1: M1
        EXPECT_EQ(m.word(8 + 4 + 28), xy_word(r.bottom_x, cy));  // inner corner 3: M3
        EXPECT_EQ(m.word(44 + 8), xy_word(r.top_x, by));         // outer corner 0: M1
        EXPECT_EQ(m.word(44 + 8 + 16), xy_word(r.bottom_x, dy)); // outer corner 2: M3
    }
}

// On a patch whose edges slope, the band's ends follow them in y too.
TEST(gte_shape_drawer, the_band_follows_sloping_edges) {
    struct row {
        u16 sweep;
        u32 m1, m3;
    } rows[] = {
        {1024, xy_word(160, 72), xy_word(160, 168)},  // half-way: (56 + 88) / 2, (184 + 152) / 2
        {512, xy_word(114, 60), xy_word(114, 179)},   // w = 3496
        {2048, xy_word(224, 88), xy_word(224, 152)},  // on B and D
    };
    for (const row& r : rows) {
        band_machine m;
        // Screen A (96, 56), B (224, 88), C (96, 184), D (224, 152).
        m.patch({-128, -128}, {128, -64}, {-128, 128}, {128, 64});
        m.block().set_sweep(r.sweep);
        m.image.draw(m.ctx);
        ASSERT_TRUE(m.drawn()) << r.sweep;
        EXPECT_EQ(m.word(8 + 4 + 12), r.m1) << r.sweep;
        EXPECT_EQ(m.word(8 + 4 + 28), r.m3) << r.sweep;
        EXPECT_EQ(m.word(44 + 8), r.m1) << r.sweep;
        EXPECT_EQ(m.word(44 + 8 + 16), r.m3) << r.sweep;
        EXPECT_EQ(m.word(44 + 8 + 8), xy_word(224, 88)) << r.sweep;   // outer corner 1: B
        EXPECT_EQ(m.word(44 + 8 + 24), xy_word(224, 152)) << r.sweep; // outer corner 3: D
    }
}

// Only states 1 and 2 draw.
TEST(gte_shape_drawer, only_states_1_and_2_draw) {
    for (const s32 state : {0, 1, 2, 3, 4, -1, 0x10001}) {
        band_machine m;
        guest_write32(m.ctx, actor_at + actor_state, (u32)state);
        m.image.draw(m.ctx);
        EXPECT_EQ(m.drawn(), state == 1 || state == 2) << state;
        if (!m.drawn()) { EXPECT_TRUE(m.other_entries_untouched(-1)) << state; }
    }
}

// Front-facing (A, B, C wound positively) draws; back-facing does not; when
// A, B, C lie on a line the second winding (B, C, D negative) decides, and a
// patch seen edge-on (both 0) is not drawn.
TEST(gte_shape_drawer, the_patch_is_drawn_only_when_facing) {
    using p = std::array<s16, 2>;
    struct row {
        const char* what;
        p a, b, c, d;
        bool drawn;
    } rows[] = {
        {"facing", {-128, -128}, {128, -128}, {-128, 128}, {128, 128}, true},
        {"turned away", {128, -128}, {-128, -128}, {128, 128}, {-128, 128}, false},
        {"A B C on a line, B C D facing", {-128, 0}, {0, 0}, {128, 0}, {0, -128}, true},
        {"A B C on a line, B C D away", {-128, 0}, {0, 0}, {128, 0}, {0, 128}, false},
        {"edge-on", {-128, 0}, {0, 0}, {128, 0}, {64, 0}, false},
    };
    for (const row& r : rows) {
        band_machine m;
        m.patch(r.a, r.b, r.c, r.d);
        m.image.draw(m.ctx);
        EXPECT_EQ(m.drawn(), r.drawn) << r.what;
        EXPECT_EQ(m.ot(band_entry) != 0x00abc000 + band_entry, r.drawn) << r.what;
    }
}

// z = (OTZ >> shift) - 1 with the shift's low five bits: entry 1 is the
// nearest drawn, an OTZ shifting to 0 or 1 draws nothing, and the table's
// count bounds the entry (an entry at the count lies past the table).
TEST(gte_shape_drawer, the_depth_picks_an_entry_inside_the_table) {
    struct row {
        u16 shift, count;
        s32 entry;  // -1: not drawn
    } rows[] = {
        {4, 256, 63}, {36, 256, 63},  // 1024 >> 4 = 64
        {9, 256, 1},                  // 1024 >> 9 = 2: the nearest entry
        {10, 256, -1}, {11, 256, -1},  // 1 and 0: nothing
        {4, 64, 63}, {4, 63, -1}, {4, 0, -1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "shift " << r.shift << " count " << r.count);
        band_machine m;
        scratch_depth_shift.set(m.ctx, r.shift);
        scratch_ot_count.set(m.ctx, r.count);
        m.image.draw(m.ctx);
        EXPECT_EQ(m.drawn(), r.entry >= 0);
        EXPECT_TRUE(m.other_entries_untouched(r.entry));
        if (r.entry >= 0) { EXPECT_EQ(m.ot((u32)r.entry), packets_at & 0xffffff); }
    }
}

// The packet goes in only when the pointer plus its 80 bytes stays below the
// limit (unsigned).
TEST(gte_shape_drawer, the_packet_needs_room_below_the_limit) {
    struct row {
        u32 limit;
        bool drawn;
    } rows[] = {{packets_at + 80, false}, {packets_at + 81, true}, {packets_at, false}, {0x00000010, false}};
    for (const row& r : rows) {
        band_machine m;
        packet_limit.set(m.ctx, r.limit);
        m.image.draw(m.ctx);
        EXPECT_EQ(m.drawn(), r.drawn) << std::hex << r.limit;
        EXPECT_EQ(m.word(0), r.drawn ? 0x01000000 | ((packets_at + 44) & 0xffffff) : 0xeeeeeeee);
        EXPECT_EQ(m.ot(band_entry) == 0x00abc000 + band_entry, !r.drawn);
    }
}
