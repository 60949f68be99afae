/*
 * Drives an object's colour modes, the light it takes from a floor or another object, and its
 * scale-dependent light level, on records laid out in guest memory. A mode change runs the exit
 * step of the current mode, then the entry step of the requested one, each found through a jump
 * table. The steps share the colour record, the view item with the colours in use, and the shadow.
 * The fixture has to fill both tables and link these records before the first update.
 */
#include <gtest/gtest.h>

#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/records/colour_record.h"
#include "game/records/ground_record.h"
#include "game/records/map_data.h"
#include "game/records/map_vertex.h"
#include "game/records/model_instance.h"
#include "game/records/shadow_record.h"
#include "game/records/skeleton_record.h"
#include "game/records/view_item.h"
#include "game/records/world_mesh_record.h"
#include "tests/game/main/call_recorder.h"

namespace {

// An object with a model, a colour record and a shadow, and the mode switch's
// two jump tables as the executable holds them.
struct colour_fixture {
    game_machine m;
    static constexpr u32 obj_at = 0x80180000, inst_at = 0x80180400, skeleton_at = 0x80180500,
                         item_at = 0x80180600, colour_at = 0x80180700, shadow_at = 0x80180800,
                         given_at = 0x80180900;
    game_object o{m.ctx, obj_at};
    colour_record r{m.ctx, colour_at};
    view_item item{m.ctx, item_at};
    shadow_record s{m.ctx, shadow_at};
    colour_fixture() {
        // Both tables are indexed by mode, 0 to 7, and modes with the same step share an address:
        // exits 2, 3 and 4 are one, and so are entries 3 and 6.
        const u32 leave[8] = {0x8002904c, 0x80029014, 0x80029090, 0x80029090,
                              0x80029090, 0x8002904c, 0x8002904c, 0x8002904c};
        const u32 enter[8] = {0x800290b8, 0x80029108, 0x80029184, 0x800294c4,
                              0x80029288, 0x80029300, 0x800294c4, 0x80029394};
        for (u32 i = 0; i < 8; ++i) {
            colour_leave_table.set(m.ctx, i, leave[i]);
            colour_enter_table.set(m.ctx, i, enter[i]);
        }
        o.set_model_instance(inst_at);
        o.set_colour(colour_at);
        o.set_shadow(shadow_at);
        model_instance(m.ctx, inst_at).set_skeleton(skeleton_at);
        model_instance(m.ctx, inst_at).set_view_item(item_at);
        s.set_intensity(shadow_full_intensity);
        s.set_target(shadow_full_intensity);
        r.set_state(4);  // a mode whose exit does nothing
    }
    void colours(s16 a, s16 b) {
        for (u32 i = 0; i < 3; ++i) {
            item.set_intensity(i, a);
            item.set_second_colour(i, b);
        }
    }
    void update(u32 mode, u32 colour, u32 frames) {
        call<object_colour_update>(m.ctx, o.at, mode, colour, frames);
    }
    u32 given(s16 r_, s16 g, s16 b) {
        const short_vector v(m.ctx, given_at);
        v.set_x(r_);
        v.set_y(g);
        v.set_z(b);
        return v.at;
    }
};

TEST(object_colour_update, fade_in_from_black_with_the_shadow) {
    colour_fixture f;
    // 0x10f cut to its low byte is 15 frames. The shadow climbs from 0 to 6144, so its step is
    // 6144 / 15 = 409 with the fraction dropped.
    f.update(5, 0, 0x10f);  // the low byte counts
    EXPECT_EQ(f.r.state(), 5);
    EXPECT_EQ(f.r.fade_frames(), 15);
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(f.r.fade_delta(i), 2184);
        EXPECT_EQ(f.r.fade_value(i), 0);
    }
    EXPECT_EQ(f.item.flags(), view_item_colour_fade);
    EXPECT_EQ(f.s.step(), 409);
    EXPECT_EQ(f.s.intensity(), 0);
    EXPECT_EQ(f.s.target(), 6144);
    // The shadow step takes no argument and finds its object through current_object. Fifteen steps
    // of 409 reach only 6135, so the last frame has to land on the target itself.
    current_object.set(f.m.ctx, f.o.at);
    for (int i = 0; i < 15; ++i) call<shadow_fade_step>(f.m.ctx);
    EXPECT_EQ(f.s.intensity(), 6144);
    EXPECT_EQ(f.s.frames(), 0);
}

TEST(object_colour_update, a_given_colour_saves_the_colours_once) {
    colour_fixture f;
    f.colours(100, 200);
    // Entry into mode 1 saves the item's 100 and 200 and the old mode 4 before it writes the given
    // 1, 2, 3; the other order would save the given colour.
    f.update(1, f.given(1, 2, 3), 20);
    EXPECT_EQ(f.r.state(), 1);
    EXPECT_EQ(f.r.return_mode(), 4);
    EXPECT_EQ(f.r.delay(), 20);
    EXPECT_EQ(f.item.intensity(2), 3);
    EXPECT_EQ(f.item.second_colour(0), 1);
    EXPECT_EQ(f.r.base_a(0), 100);
    EXPECT_EQ(f.r.base_b(0), 200);
    // Leaving mode 1 restores the saved colours and mode; the table then
    // reads mode 4 again, whose entry sets the preset colours.
    preset_colour_a(f.m.ctx).set_x(11);
    preset_colour_b(f.m.ctx).set_z(22);
    f.update(4, 0, 0);
    EXPECT_EQ(f.r.state(), 4);
    EXPECT_EQ(f.item.intensity(0), 11);
    EXPECT_EQ(f.r.base_b(2), 22);
    f.o.set_flags_d(0x8000);  // keeps its colours: the entry changes nothing
    f.colours(5, 6);
    f.update(4, 0, 0);
    EXPECT_EQ(f.item.intensity(0), 5);
    EXPECT_EQ(f.r.base_a(0), 11);
}

TEST(object_colour_update, mode_1_entered_again_keeps_the_saved_colours) {
    colour_fixture f;
    // The exit step of mode 1 sends it back to its previous mode: here 1.
    f.r.set_state(1);
    f.r.set_return_mode(1);
    // The saved 77, the current 100 and the given 1 all differ, so the final value tells its
    // source. The exit puts 77 back and leaves the state at 1, and the entry then does not apply
    // the given colour.
    f.r.set_base_a(0, 77);
    f.colours(100, 200);
    f.update(1, f.given(1, 2, 3), 9);
    EXPECT_EQ(f.r.state(), 1);
    EXPECT_EQ(f.r.base_a(0), 77);
    EXPECT_EQ(f.item.intensity(0), 77);  // restored by the exit, not given
}

TEST(object_colour_update, fades_to_a_colour_and_back_with_the_shadow) {
    colour_fixture f;
    f.colours(1000, 0);
    // The fade starts from the item's 1000 and moves (4080 - 1000) / 10 = 308 a frame. The shadow
    // runs over the same ten frames by 58881 / 10 = 5888, which fits the signed 16-bit step.
    f.update(2, f.given(4080, 4080, 4080), 10);
    EXPECT_EQ(f.r.state(), 2);
    EXPECT_EQ(f.r.fade_value(0), 1000);
    EXPECT_EQ(f.r.fade_delta(0), 308);
    EXPECT_EQ(skeleton_record(f.m.ctx, colour_fixture::skeleton_at).flags(), 0x400u);
    EXPECT_EQ(f.s.target(), 65025);
    EXPECT_EQ(f.s.frames(), 10);
    EXPECT_EQ(f.s.step(), (s16)((65025 - 6144) / 10));
    // Held (mode 3): the fade back starts from the held value, not colour A.
    f.r.set_state(3);
    f.r.set_fade_value(0, 4000);
    f.r.set_base_b(0, 0);
    // From the held 4000 down to 0 in 8 frames is -500 a frame; a start from 1000 would give -125.
    f.update(7, 0, 8);
    EXPECT_EQ(f.r.state(), 7);
    EXPECT_EQ(f.r.fade_value(0), 4000);
    EXPECT_EQ(f.r.fade_delta(0), -500);
    EXPECT_EQ(f.s.target(), 0);
}

TEST(object_colour_update, the_lit_mode_and_leaving_a_tinted_mode) {
    colour_fixture f;
    f.r.set_base_b(1, 321);
    f.update(0, 0, 0);
    EXPECT_EQ(f.r.state(), 0);
    EXPECT_EQ(f.item.second_colour(1), 321);
    f.update(0, f.given(7, 8, 9), 0);
    EXPECT_EQ(f.r.base_b(1), 8);
    EXPECT_EQ(f.item.second_colour(2), 9);
    // Leaving mode 0 untints and snaps the shadow to its target.
    global_colour.set(f.m.ctx, 0x00050004);
    // 0xf becomes 0x1 because the exit clears bits 1 to 3 and keeps bit 0. Channel 1 of the tint
    // is the high half of 0x00050004, hence the 5.
    f.item.set_light_flags(0xf);
    f.s.set_frames(3);
    f.s.set_intensity(10);
    f.update(8, 0, 0);  // no mode 8: only the exit runs
    EXPECT_EQ(f.item.light_flags(), 0x1u);
    EXPECT_EQ(f.item.intensity(1), 5);
    EXPECT_EQ(f.s.frames(), 0);
    EXPECT_EQ(f.s.intensity(), 6144);
}

TEST(object_colour_update, a_zero_frame_fade_gives_the_processor_quotient) {
    colour_fixture f;
    f.colours(0, 0);
    // The MIPS divide does not trap on zero by itself: its quotient is -1 for a dividend of zero
    // or more and 1 for a negative one. From black, the dividends here are 100 and -100.
    f.update(2, f.given(100, -100, 0), 0);
    EXPECT_EQ(f.r.fade_delta(0), -1);
    EXPECT_EQ(f.r.fade_delta(1), 1);
}

TEST(object_colour_update, an_object_without_a_colour_record_is_left_alone) {
    colour_fixture f;
    f.o.set_colour(0);
    // Field writes through a null record pointer would land at the lowest guest addresses, so the
    // first 64 bytes carry a pattern that has to survive both updates.
    for (u32 a = 0; a < 64; a += 4) guest_write32(f.m.ctx, a, 0x5a5a5a5a);
    f.update(5, 0, 15);
    f.update(1, f.given(1, 2, 3), 4);
    for (u32 a = 0; a < 64; a += 4) EXPECT_EQ(guest_read32(f.m.ctx, a), 0x5a5a5a5au) << a;
    EXPECT_EQ(f.s.intensity(), 6144);
}

TEST(object_link_lighting, floor_vertices_or_the_object_below) {
    colour_fixture f;
    constexpr u32 map_at = 0x80190000, mesh_at = 0x80190100, verts_at = 0x80191000, g_at = 0x80192000;
    map_data_pointer.set(f.m.ctx, map_at);
    map_data(f.m.ctx, map_at).set_world_mesh(mesh_at);
    world_mesh(f.m.ctx, mesh_at).set_vertices(verts_at);
    // Five bits a channel, the first in the low bits. Channel 2 averages (0 + 16 + 16) x 16 / 3 =
    // 170, rounded down before the last x 16, which gives 2720 and not 2730.
    const u16 colours[3] = {31 | 10 << 5, 31 | 10 << 5 | 16 << 10, 0 | 10 << 5 | 16 << 10};
    for (u16 k = 0; k < 3; ++k) {
        table_entry<map_vertex>(f.m.ctx, verts_at, 5 + k).set_colour(colours[k]);
        ground_record(f.m.ctx, g_at).set_vertex(k, (u16)(5 + k));
    }
    const ground_record g(f.m.ctx, g_at);
    g.set_floor_ref(1);
    call<object_link_lighting>(f.m.ctx, f.o.at, g.at);
    EXPECT_EQ(f.item.intensity(0), 4080);  // (31 + 31 + 0) x 16 / 3 = 330, at most 255
    EXPECT_EQ(f.item.intensity(1), 160 * 16);
    EXPECT_EQ(f.item.intensity(2), 170 * 16);
    EXPECT_EQ(f.r.base_a(1), 160 * 16);
    // No light: no floor, a flagged floor.
    f.colours(1, 1);
    g.set_floor_flags(0x20000000);
    call<object_link_lighting>(f.m.ctx, f.o.at, g.at);
    call<object_link_lighting>(f.m.ctx, f.o.at, 0);
    EXPECT_EQ(f.item.intensity(0), 1);
    // An object contact: its colour A, while it lives.
    constexpr u32 other_at = 0x80193000, other_inst = 0x80193400, other_item = 0x80193500;
    const game_object other(f.m.ctx, other_at);
    other.set_model_instance(other_inst);
    model_instance(f.m.ctx, other_inst).set_view_item(other_item);
    view_item(f.m.ctx, other_item).set_intensity(0, 999);
    g.set_floor_flags(0);
    g.set_floor_ref(floor_ref_object);
    g.set_floor_object(other_at);
    // The contact's life state decides: a dying one gives nothing and leaves the 1 in place, a
    // held one gives its 999 to both the item and base A.
    other.set_life_state(life_state::dying);
    call<object_link_lighting>(f.m.ctx, f.o.at, g.at);
    EXPECT_EQ(f.item.intensity(0), 1);
    other.set_life_state(life_state::held);
    call<object_link_lighting>(f.m.ctx, f.o.at, g.at);
    EXPECT_EQ(f.item.intensity(0), 999);
    EXPECT_EQ(f.r.base_a(0), 999);
}

TEST(object_light_level, the_scale_sets_the_balance) {
    struct case_ { s16 scale; s16 base; s16 want_a; s16 want_b; };
    // Both bases start equal, so a difference between the results comes from the scale. At 4096 a
    // base of 2048 passes unchanged; at 8192 the second colour ends above the first, and at 0 the
    // first ends above the second.
    const case_ cases[] = {{8192, 4096, 2432, 4080}, {4096, 2048, 2048, 2048}, {4096, -16, 4080, 4080},
                           {0, 2048, 4080, 648}};
    for (case_ c : cases) {
        colour_fixture f;
        f.o.set_scale(c.scale);
        for (u32 i = 0; i < 3; ++i) {
            f.r.set_base_a(i, c.base);
            f.r.set_base_b(i, c.base);
        }
        call<object_light_level>(f.m.ctx, f.o.at, f.r.at, f.item.at);
        EXPECT_EQ(f.item.intensity(0), c.want_a) << c.scale;
        EXPECT_EQ(f.item.second_colour(2), c.want_b) << c.scale;
    }
}

}  // namespace
