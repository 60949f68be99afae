#include <gtest/gtest.h>

#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/overlays/level1/level1_copies.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/level1_event_blocks.h"
#include "game/records/mesh_instance.h"
#include "game/records/model_instance.h"
#include "game/records/view_item.h"
#include "tests/game/overlays/level1_fixture.h"

namespace {

constexpr u32 object = 0x80160000, entity = 0x80160400, priv = 0x80160800;
constexpr u32 interact_point_add_mesh_address = 0x80056d28;

// Set-up, update and teardown are called without an object argument and find it through
// current_object. The constructor therefore publishes the object and links its entity and private
// block before a test calls anything.
struct object_machine : level_image_machine {
    object_machine(const char* name, u32* base, u32 size) : level_image_machine(name, base, size) {
        ctx.sp() = game_machine::stack_top;
        current_object.set(ctx, object);
        const game_object o(ctx, object);
        o.set_entity(entity);
        o.set_private_block(priv);
    }
};

}  // namespace

// The emitter over each image's layout: the group from the image's own
// template on the object's matrix, the block's shape, primitive and body,
// the sound started only while its owner word reads -1, and the teardown.
TEST(level1_event_objects, the_emitter_builds_its_body_and_restarts_its_sound) {
    // The address functions are kept unevaluated here and called in the loop, after the row's
    // machine has registered its image with the overlay base.
    struct row {
        const char* name;
        u32* base;
        const emitter_layout& layout;
        u32 (*init)(), (*update)(), (*destroy)();
    };
    const row rows[] = {
        {"tovak1", &overlay_base_tovak1, emitter_in_tovak1, emitter_init_tovak1::address, emitter_update_tovak1::address,
         emitter_destroy_tovak1::address},
        {"ti", &overlay_base_ti, emitter_in_ti, emitter_init_ti::address, emitter_update_ti::address,
         emitter_destroy_ti::address},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        object_machine m(r.name, r.base, r.layout.image.size);
        // The answers 0x80170000 and 33 come back later as the stored group and sound handle and
        // as arguments of the teardown, which ties each release to what was created.
        m.rec.watch(particle_group_create::address, 0x80170000);
        m.rec.watch(sound_play::address, 33);
        m.rec.watch_all({particle_group_destroy::address, sound_stop::address});
        const game_object o(m.ctx, object);
        const emitter_private p(m.ctx, priv);
        call_address(m.ctx, r.init());
        EXPECT_EQ(m.rec.calls[0], (recorded_call{particle_group_create::address,
                                                 r.layout.image.address(r.layout.particle_template), object + 20, 0, 0}));
        EXPECT_EQ(p.group(), 0x80170000u);
        EXPECT_EQ(p.shape_kind(), 2u);
        EXPECT_EQ(p.shape_half(0), 2);
        EXPECT_EQ(p.shape_extent(), 1600);
        // The radius is stored squared: 130 * 130 = 16900.
        EXPECT_EQ(p.shape_radius_squared(), 16900u);
        EXPECT_EQ(p.shape_height(), 800);
        // The face, the primitive and the body lie inside the private block at +4, +32 and +156,
        // so these pointers hold only while that block does, and the teardown has to take the body
        // off the object.
        EXPECT_EQ(p.prim().face(), priv + 4);
        EXPECT_EQ(p.prim().transform(), object + 20);
        EXPECT_EQ(p.prim().flags(), 16);
        EXPECT_EQ(p.body().prims(), priv + 32);
        EXPECT_EQ(p.body().prim_count(), 1);
        EXPECT_EQ(p.body().summary(), 16);
        EXPECT_EQ(o.collision_body(), priv + 156);
        EXPECT_EQ(p.sound(), -1);
        m.rec.calls.clear();
        call_address(m.ctx, r.update());
        EXPECT_EQ(m.rec.calls, (std::vector<recorded_call>{{sound_play::address, 187, 0, object + 40, p.sound_address()}}));
        EXPECT_EQ(p.sound(), 33);
        call_address(m.ctx, r.update());  // a live handle: no second sound
        EXPECT_EQ(m.rec.calls.size(), 1u);
        p.set_sound(-1);                  // the sound ended
        call_address(m.ctx, r.update());
        EXPECT_EQ(m.rec.calls.size(), 2u);
        m.rec.calls.clear();
        call_address(m.ctx, r.destroy());
        // The handle to stop is 33 because the third update started the sound again after the word
        // was set to -1.
        EXPECT_EQ(with_args(m.rec.calls, {{particle_group_destroy::address, 1}, {sound_stop::address, 2}}),
                  (std::vector<recorded_call>{{particle_group_destroy::address, 0x80170000, 0, 0, 0},
                                                           {sound_stop::address, 33, 1, 0, 0}}));
        EXPECT_EQ(o.collision_body(), 0u);
        EXPECT_EQ(p.sound(), -1);
        m.rec.calls.clear();
        // The test clears the group word by hand; the sound word already reads -1 from the first
        // teardown, so the second has nothing to release.
        p.set_group(0);
        call_address(m.ctx, r.destroy());  // nothing held: nothing released
        EXPECT_TRUE(m.rec.calls.empty());
    }
}

namespace {

// Keeps each broadcast as an event and source pair besides the recorder's own log. The callback
// holds this, so a machine must stay where it was built.
struct switch_machine : object_machine {
    std::vector<std::pair<u32, u32>> broadcasts;  // event, source
    switch_machine() : object_machine("tovak1", &overlay_base_tovak1, tovak1_image.size) {
        rec.watch(event_broadcast::address, 0, [this](guest_context& c) { broadcasts.push_back({c.a0(), c.a1()}); });
        rec.watch_all({sound_play::address, mesh_instance_attach::address, interact_point_add_mesh_address,
                       mesh_instance_release_chain::address, interact_point_unregister::address});
        rec.watch(mesh_instance_from_asset::address, 0x80170000);
    }
};

}  // namespace

// A use of the point flips the bit and tells the linked objects (1 on, 0
// off) with a click; no use does nothing. Set-up broadcasts the stored state.
TEST(level1_event_objects, the_switch_flips_and_broadcasts_on_each_use) {
    for (bool on : {false, true}) {
        SCOPED_TRACE(on);
        switch_machine m;
        const game_object o(m.ctx, object);
        const toggle_switch_private p(m.ctx, priv);
        // Bit 0x10 is the switch state. Bit 0x1 is a bystander that has to survive the flip: 0x11
        // becomes 0x1 and 0x1 becomes 0x11.
        o.set_flags_a(on ? 0x11 : 0x1);
        main_view.set(m.ctx, 0x80171000);
        mesh_instance(m.ctx, 0x80170000).set_depth_bias(9);
        call<toggle_switch_init>(m.ctx);
        EXPECT_EQ(p.mesh(), 0x80170000u);
        EXPECT_EQ(m.rec.to(mesh_instance_from_asset::address)[0].a0, tovak1_image.address(tovak1_switch_mesh));
        EXPECT_EQ(m.rec.to(mesh_instance_attach::address)[0], (recorded_call{mesh_instance_attach::address, 0x80170000, 0x80171000, 0, 0}));
        EXPECT_EQ(mesh_instance(m.ctx, 0x80170000).depth_bias(), 0);
        EXPECT_EQ(m.rec.to(interact_point_add_mesh_address)[0], (recorded_call{interact_point_add_mesh_address, priv, 0x80170000, 0, 0}));
        EXPECT_EQ(m.broadcasts, (std::vector<std::pair<u32, u32>>{{on ? 1u : 0u, entity}}));
        m.broadcasts.clear();
        call<toggle_switch_update>(m.ctx);  // not used
        EXPECT_TRUE(m.broadcasts.empty());
        p.point().set_flags(interact_bits::used);
        call<toggle_switch_update>(m.ctx);
        EXPECT_EQ(m.broadcasts, (std::vector<std::pair<u32, u32>>{{on ? 0u : 1u, entity}}));
        EXPECT_EQ(o.flags_a(), on ? 0x1u : 0x11u);
        // The log has not been cleared since construction, so one entry also means that neither
        // the set-up nor the unused update clicked.
        EXPECT_EQ(m.rec.to(sound_play::address).size(), 1u);
        EXPECT_EQ(m.rec.to(sound_play::address)[0].a0, 0x800d34c0u);
        call<toggle_switch_destroy>(m.ctx);
        EXPECT_EQ(m.rec.to(mesh_instance_release_chain::address)[0].a0, 0x80170000u);
        EXPECT_EQ(m.rec.to(interact_point_unregister::address)[0].a0, priv);
    }
}

// The replies of the activation handler, the switch, the breakable object
// and the script-driven object past its six cases, live and without an
// object, with the effect of each message on the activation bit.
TEST(level1_event_objects, the_reply_table) {
    // With live set, flags and flags_after are the object's flags_a word and the handler gets the
    // object; without it they are the entity's own flags and the handler gets 0. The used column
    // is the flag word of the switch's interaction point.
    struct row {
        u32 (*handler)();
        bool live;
        u32 flags, used, message;
        u32 reply, flags_after;
        bool broadcast;
    };
    // Message 0 asks and leaves the flags alone: the activation handler answers the bit (16), the
    // breakable object answers 1 while the bit is clear, and the switch answers 4 from its point,
    // but only with a live object.
    const row rows[] = {
        {activation_message_handler_2::address, true, 0x10, 0, 0, 16, 0x10, false},
        {activation_message_handler_2::address, false, 0x0, 0, 0, 0, 0x0, false},
        {activation_message_handler_2::address, true, 0x0, 0, 1, 1, 0x10, false},
        {activation_message_handler_2::address, true, 0x10, 0, 1, 0, 0x10, false},
        {activation_message_handler_2::address, false, 0x0, 0, 3, 0, 0x0, false},
        {toggle_switch_message::address, true, 0x10, 4, 0, 4, 0x10, false},
        {toggle_switch_message::address, true, 0x10, 0, 0, 0, 0x10, false},
        {toggle_switch_message::address, false, 0x10, 4, 0, 0, 0x10, false},
        {toggle_switch_message::address, true, 0x11, 0, 1, 0, 0x1, true},
        {toggle_switch_message::address, false, 0x10, 0, 1, 0, 0x0, true},
        {toggle_switch_message::address, true, 0x10, 4, 2, 0, 0x10, false},
        {breakable_message::address, true, 0x0, 0, 0, 1, 0x0, false},
        {breakable_message::address, true, 0x10, 0, 0, 0, 0x10, false},
        {breakable_message::address, false, 0x0, 0, 0, 1, 0x0, false},
        {breakable_message::address, false, 0x10, 0, 0, 0, 0x10, false},
        {breakable_message::address, true, 0x0, 0, 1, 0, 0x0, false},
        {scripted_toggle_message::address, true, 0x10, 0, 6, 0, 0x10, false},
        {scripted_toggle_message::address, false, 0x0, 0, 0xffffffff, 0, 0x0, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.message << " live " << r.live << " flags " << r.flags);
        switch_machine m;
        const game_object o(m.ctx, object);
        const entity_record e(m.ctx, entity);
        (r.live ? o.set_flags_a(r.flags) : e.set_flags(r.flags));
        toggle_switch_private(m.ctx, priv).point().set_flags(r.used);
        EXPECT_EQ(call_address(m.ctx, r.handler(), entity, r.live ? object : 0, r.message, 0), r.reply);
        EXPECT_EQ(r.live ? o.flags_a() : e.flags(), r.flags_after);
        using casts = std::vector<std::pair<u32, u32>>;
        // Both broadcasting rows clear the bit, yet the event is 1, not the 0 that the switch's
        // update sends when it turns off.
        const casts expected = r.broadcast ? casts{{1, entity}} : casts{};
        EXPECT_EQ(m.broadcasts, expected);
    }
}

// The marker: body flag 0x8000, 0x108 on every primitive, the mask by kind
// (4: 0x0808c000, else 0x0008c000), bit 0x80 of the colour block.
TEST(level1_event_objects, the_collision_marker_marks_every_primitive_by_kind) {
    object_machine m("tovak1", &overlay_base_tovak1, tovak1_image.size);
    constexpr u32 body = 0x80161000, prims = 0x80161100, model = 0x80161400, colour = 0x80161500;
    const game_object o(m.ctx, object);
    o.set_collision_body(body);
    o.set_model_instance(model);
    model_instance(m.ctx, model).set_view_item(colour);
    const collision_body b(m.ctx, body);
    b.set_prims(prims);
    b.set_prim_count(3);
    // An earlier bit that must stay: 0x1 with 0x8000 added gives 0x8001.
    b.set_summary(0x1);
    const u8 kinds[] = {4, 0, 5};
    // Writes one primitive more than the count of 3. The extra one has kind 4, so a loop that ran
    // too far would change it visibly.
    for (u32 i = 0; i < 4; ++i) {
        const collision_prim p(m.ctx, prims + collision_prim::record_size * i);
        p.set_group(i < 3 ? kinds[i] : 4);
        p.set_flags(0x3);
        // The mask replaces this word instead of joining it: no bit of 0x1234 is left in
        // 0x0808c000 or 0x0008c000. The flags word above is added to: 0x3 | 0x108 = 0x10b.
        p.set_surface_flags(0x1234);
    }
    call<collision_marker_init>(m.ctx);
    EXPECT_EQ(b.summary(), 0x8001);
    const u32 masks[] = {0x0808c000, 0x0008c000, 0x0008c000, 0x1234};
    for (u32 i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const collision_prim p(m.ctx, prims + collision_prim::record_size * i);
        EXPECT_EQ(p.flags(), i < 3 ? 0x10b : 0x3);  // the fourth lies past the count
        EXPECT_EQ(p.surface_flags(), masks[i]);
    }
    EXPECT_EQ(view_item(m.ctx, colour).flags(), 0x80u);
}
