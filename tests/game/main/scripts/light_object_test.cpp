#include <gtest/gtest.h>

#include "game/kernel/draw_lists.h"
#include "game/kernel/render_views.h"
#include "game/kernel/texture_sets.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/scripts/periphery.h"
#include "game/records/draw_list.h"
#include "game/records/light_object_record.h"
#include "game/records/world_material.h"
#include "tests/game/main/objects/object_fixture.h"

namespace {
// A call's first n arguments; the other argument registers hold whatever the
// caller left in them.
inline recorded_call first_args(recorded_call c, u32 n) {
    // Registers from n up to a3 become 0 and the expected calls write 0 there too. With n = 2, a2
    // and a3 are cleared while a0 and a1 are compared as they were.
    if (n < 4) c.a3 = 0;
    if (n < 3) c.a2 = 0;
    if (n < 2) c.a1 = 0;
    return c;
}
inline std::vector<recorded_call> first_args(std::vector<recorded_call> calls, u32 n) {
    for (auto& c : calls) c = first_args(c, n);
    return calls;
}
constexpr u32 light_at = 0x80160000, glow_at = 0x80161000, glow_item = 0x80162000, view = 0x80163000;
constexpr u32 slot_table = 0x80164000, material = 0x80165000;

struct light_world : object_fixture {
    call_recorder rec;
    game_object o;
    light_object p;
    light_object_params l;
    std::vector<s16> light_colour;

    // The private block is placed directly behind the object record, while the parameters lie
    // within the entity record at a fixed offset.
    light_world() : o(add_object(40, 7)), p(m.ctx, o.at + game_object::record_size),
                    l(m.ctx, o.entity() + light_object_params::entity_offset) {
        o.set_private_block(p.at);
        current_object.set(m.ctx, o.at);
        main_view.set(m.ctx, view);
        texture_slot_table.set(m.ctx, slot_table);
        // The glow uses texture slot 64; its material's width is what the model's scale is divided
        // by.
        guest_write32(m.ctx, slot_table + 4 * 64, material);
        world_material(m.ctx, material).set_width(32);
        l.set_colour(0, 255);
        l.set_colour(1, 1);
        l.set_colour(2, 0x80);
        // A nonzero fourth colour byte shows whether create cleared it, which it does only on the
        // glow path.
        l.set_colour_pad(0x77);
        l.set_radius(3000);
        l.set_size(5);
        // The colour is copied out while the call is running, because the vector it points to is
        // in scratchpad memory that later code may reuse.
        rec.watch(light_point_create::address, light_at, [this](guest_context& c) {
            const short_vector v(c, c.a1());
            light_colour = {v.x(), v.y(), v.z()};
        });
        rec.watch(model_node_create::address, glow_at);
        rec.watch(view_item_create::address, glow_item);
        // Both free routines clear the word they are given, as the real ones do.
        for (u32 a : {draw_node_free::address, view_item_destroy::address})
            rec.watch(a, 0, [](guest_context& c) { guest_write32(c, c.a0(), 0); });
    }
    void create() { call<light_object_create>(m.ctx); }
    void release() { call<light_object_release>(m.ctx); }
};
}  // namespace

// With the flags left at zero, create makes the light and nothing else, so one call is recorded,
// and release adds just one more.
TEST(light_object, a_light_alone_is_made_and_freed) {
    light_world w;
    w.create();
    EXPECT_EQ(w.rec.to(light_point_create::address)[0],
              (recorded_call{light_point_create::address, w.o.at + 20, 0x1f800054, 3000, 1}));
    EXPECT_EQ(w.light_colour, (std::vector<s16>{8160, 32, 4096}));  // bytes widened by 32
    EXPECT_EQ(w.p.light(), light_at);
    EXPECT_EQ(w.p.params(), w.l.at);
    EXPECT_EQ(w.p.model(), 0u);
    EXPECT_EQ(w.l.colour_pad(), 0x77);
    EXPECT_EQ(w.rec.calls.size(), 1u);
    w.release();
    // The free routine is given the address of the field in the private block, not the light
    // itself, which is how it can clear the field.
    EXPECT_EQ(first_args(w.rec.calls.back(), 2), (recorded_call{draw_node_free::address, w.p.at, 1, 0, 0}));
    EXPECT_EQ(w.rec.calls.size(), 2u);
    EXPECT_EQ(w.p.light(), 0u);
}

// Flag bit 0 adds a model and a view item on top of the light. Release must take the item out of
// the view before it frees the model the item was made from, so the whole call list is compared in
// order.
TEST(light_object, the_glow_model_is_sized_by_its_material_and_leaves_the_view_before_it_is_freed) {
    light_world w;
    w.l.set_flags(0x1);
    w.create();
    EXPECT_EQ(w.l.colour_pad(), 0);
    EXPECT_EQ(first_args(w.rec.to(model_node_create::address)[0], 3), (recorded_call{model_node_create::address, 64, w.o.at + 20, 2, 0}));
    EXPECT_EQ(first_args(w.rec.to(view_item_create::address)[0], 3), (recorded_call{view_item_create::address, glow_at, view, 16, 0}));
    EXPECT_EQ(w.p.model(), glow_at);
    EXPECT_EQ(w.p.view_item(), glow_item);
    const model_node node(w.m.ctx, glow_at);
    // The size is scaled by 8192 before the division: 5 * 8192 = 40960, and 40960 / 32 = 1280.
    EXPECT_EQ(node.scale(), (5 << 13) / 32);
    // Bytes 255, 1 and 0x80 from the lowest up give 0x8001ff; the 0x77 on top is gone.
    EXPECT_EQ(node.colour(), 0x008001ffu);  // the raw colour word with its fourth byte cleared
    w.rec.calls.clear();
    w.release();
    const std::vector<recorded_call> expected{
        {draw_node_free::address, w.p.at, 1, 0, 0},
        {view_item_destroy::address, w.p.at + 12, view, 0, 0},
        {draw_node_free::address, w.p.at + 8, 1, 0, 0},
    };
    EXPECT_EQ(first_args(w.rec.calls, 2), expected);  // each takes two
    EXPECT_EQ(w.p.model(), 0u);
    EXPECT_EQ(w.p.view_item(), 0u);
}

// A light that was not made (its word 0) is not freed; the glow model still is.
TEST(light_object, a_release_frees_no_light_where_there_is_none) {
    light_world w;
    w.l.set_flags(0x1);
    w.create();
    // Emptied after create, so the model and view item exist but the light's word reads as not
    // made.
    w.p.set_light(0);
    w.rec.calls.clear();
    w.release();
    const std::vector<recorded_call> expected{
        {view_item_destroy::address, w.p.at + 12, view, 0, 0},
        {draw_node_free::address, w.p.at + 8, 1, 0, 0},
    };
    EXPECT_EQ(first_args(w.rec.calls, 2), expected);
}

// The MIPS divide does not trap on zero but leaves -1 as the quotient of a positive dividend. A
// plain host division would be undefined here, so the zero case has to be handled separately.
TEST(light_object, a_material_of_width_zero_divides_without_a_trap) {
    light_world w;
    w.l.set_flags(0x1);
    world_material(w.m.ctx, material).set_width(0);
    w.create();
    EXPECT_EQ(model_node(w.m.ctx, glow_at).scale(), -1);  // the console's quotient for a positive dividend
}
