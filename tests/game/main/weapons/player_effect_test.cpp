/*
 * Checks the player's aura, the pulse that releases its charge, and how that pulse strikes
 * objects, by running the game routines on records laid out in emulated memory. Each test builds a
 * fresh fixture, sets the few fields its case turns on, calls one routine and then reads back both
 * the records and the log of intercepted calls. The effect charge is the armour counter of the
 * weapon inventory, and bit 0 of the character's events tells whether the effect is held. The
 * pulse tests extend the aura fixture with a pulse already up and a circular list of objects for
 * it to reach.
 */
#include <gtest/gtest.h>

#include "game/library/geometry.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/main/weapons/player_effect.h"
#include "game/declarations/main/weapons/weapons.h"
#include "game/records/actor_record.h"
#include "game/records/character_record.h"
#include "game/records/class_descriptor.h"
#include "game/records/entity_record.h"
#include "game/records/mesh_anim_block.h"
#include "game/records/player_effect_record.h"
#include "game/records/player_private_fields.h"
#include "tests/game/main/call_recorder.h"

namespace {

// Guest addresses chosen so that the records don't overlap. Objects take 0x400 bytes each from
// objects_at, so 32 of them fit before view_at; a test that adds more would write over the view.
constexpr u32 player_at = 0x80140000, private_at = 0x80140400, character_at = 0x80141000, aura_at = 0x80142000,
              aura_matrix_at = 0x80142100, aura_params_at = 0x80142200, pulse_at = 0x80143000,
              pulse_params_at = 0x80143100, pulse_anim_at = 0x80143200, pulse_vertices_at = 0x80143400,
              objects_at = 0x80150000, view_at = 0x80158000, handler_at = 0x80030000;
constexpr u32 aura_hum = 0x800d2c54, release_sound = 0x800d2c8c;

// The player at (100, 200, 300) with its aura mesh (matrix and parameters)
// made, no pulse and no hum; the effect charge full.
struct effect_fixture {
    // The machine must stay the first member: ctx refers into it and the record views below are
    // built from ctx, in order of declaration.
    game_machine m;
    guest_context& ctx = m.ctx;
    game_object player{ctx, player_at};
    player_private pp{ctx, private_at};
    character_record character{ctx, character_at};
    mesh_instance aura{ctx, aura_at};
    aura_parameters a{ctx, aura_params_at};
    call_recorder log;

    effect_fixture() {
        player_object.set(ctx, player_at);
        player.set_private_block(private_at);
        player.set_character(character_at);
        player.set_position(0, 100), player.set_position(1, 200), player.set_position(2, 300);
        pp.set_effect_mesh(aura_at);
        // -1 stands for no hum playing. 0 would not do, since the refresh has to tell a missing
        // hum from a handle.
        pp.set_effect_sound(-1);
        aura.set_flags(mesh_instance_bits::hidden);
        aura.set_instance_matrix(aura_matrix_at);
        aura.set_extra_area(aura_params_at);
        gte_matrix(ctx, aura_matrix_at).set_identity();
        weapon_inventory(ctx).set_armour(1000);
        game_progress(ctx).set_level(1);
        main_view.set(ctx, view_at);
        // The list is circular, so a head that points to itself is an empty list.
        object_list(ctx).set_next(object_list.address);
        log.watch_all({hud_element_open::address, hud_element_close::address, sound_envelope_set::address,
                       sound_pitch_set::address, mesh_instance_attach::address, actor_script_call::address});
        // The intercepted sound_play answers 7, which is the handle the tests later expect in
        // effect_sound and in the envelope call.
        log.watch(sound_play::address, 7);
    }
};

TEST(player_effect_hud_refresh, shows_the_aura_at_the_stance_height_and_starts_the_hum_once) {
    struct row {
        u32 state;
        s16 height;
    };
    // The height depends on bit 0x40000000 first: 0x20 alone still gives 300. With that bit set
    // the height is 220, or 250 when 0x10 is set too.
    for (const row& r : {row{0, 300}, row{0x40000000 | 0x10, 250}, row{0x40000000, 220}, row{0x20, 300}}) {
        effect_fixture f;
        f.character.set_state(r.state);
        call<player_effect_hud_refresh>(f.ctx);
        // The second call must neither start another hum nor scale the matrix again: m(4) has to
        // equal the height itself, as it would after one call. Only the HUD opening is repeated,
        // hence the count of 2 below.
        call<player_effect_hud_refresh>(f.ctx);
        EXPECT_EQ(f.aura.flags() & mesh_instance_bits::hidden, 0u);
        EXPECT_EQ(f.a.height(), r.height);
        EXPECT_EQ(gte_matrix(f.ctx, aura_matrix_at).m(4), r.height);
        EXPECT_EQ(f.pp.effect_sound(), 7);
        EXPECT_EQ(f.log.to(sound_play::address),
                  (std::vector<recorded_call>{{sound_play::address, aura_hum, 0, 0, private_at + 1392}}));
        const auto envelope = f.log.to(sound_envelope_set::address);
        ASSERT_EQ(envelope.size(), 1u);
        EXPECT_EQ(envelope[0].a0, 7u);
        EXPECT_EQ(envelope[0].a1, 0u);
        EXPECT_EQ(envelope[0].a2, 0u);
        EXPECT_EQ(f.log.to(hud_element_open::address).size(), 2u);
    }
}

TEST(player_effect_hud_refresh, without_charge_closes_the_hud_and_leaves_the_aura_to_fade) {
    effect_fixture f;
    weapon_inventory(f.ctx).set_armour(0);
    f.aura.set_flags(0);
    // Two bits are set so that the test can see bit 0 cleared and its neighbour 0x10 kept.
    f.character.set_events(0x11);
    call<player_effect_hud_refresh>(f.ctx);
    EXPECT_EQ(f.character.events(), 0x10u);
    EXPECT_EQ(f.aura.flags(), 0u);
    // One call in the whole log also rules out a hum or a HUD opening on this path.
    ASSERT_EQ(f.log.calls.size(), 1u);
    EXPECT_EQ(f.log.calls[0].address, hud_element_close::address);
    EXPECT_EQ(f.log.calls[0].a0, 1u);
}

TEST(player_effect_object_spawn, releases_the_charge_as_a_pulse_only_when_allowed) {
    struct row {
        const char* name;
        s32 charge;
        s32 level;
        bool pulse_exists;
        s32 strength;  // 0: no pulse
    };
    const row rows[] = {
        {"full", 1000, 1, false, 600}, {"one unit", 1, 1, false, 60}, {"level 2", 1000, 2, false, 0},
        {"no charge", 0, 1, false, 0}, {"pulse up", 1000, 1, true, 0},
    };
    for (const row& r : rows) {
        effect_fixture f;
        weapon_inventory(f.ctx).set_armour(r.charge);
        game_progress(f.ctx).set_level(r.level);
        // Only a nonzero slot is needed here; it marks a pulse as already up, and a second one
        // must not be released.
        if (r.pulse_exists) f.pp.set_effect_object(0x80148000);
        pulse_serial.set(f.ctx, 4);
        game_random_seed.set(f.ctx, 1);
        const mesh_instance p(f.ctx, pulse_at);
        // Creation is intercepted and merely returns pulse_at, so the parameters and vertices that
        // the spawn fills in have to be in place beforehand.
        p.set_extra_area(pulse_params_at);
        p.set_vertex_count(3);
        p.set_vertices(pulse_vertices_at);
        f.log.watch(mesh_instance_from_asset::address, pulse_at);
        call<player_effect_object_spawn>(f.ctx);
        if (r.strength == 0) {
            // A refused release must leave no trace: the charge is not spent, no mesh is requested
            // and the serial stays at 4.
            EXPECT_EQ(weapon_inventory(f.ctx).armour(), r.charge) << r.name;
            EXPECT_TRUE(f.log.to(mesh_instance_from_asset::address).empty()) << r.name;
            EXPECT_EQ(pulse_serial(f.ctx), 4) << r.name;
            continue;
        }
        const pulse_parameters params(f.ctx, pulse_params_at);
        EXPECT_EQ(params.strength(), r.strength) << r.name;
        EXPECT_EQ(params.centre(0), 100);
        EXPECT_EQ(params.centre(2), 300);
        EXPECT_EQ(f.pp.effect_object(), pulse_at);
        EXPECT_EQ(weapon_inventory(f.ctx).armour(), 0);
        EXPECT_EQ(pulse_serial(f.ctx), 5);
        EXPECT_EQ(f.log.to(mesh_instance_from_asset::address)[0].a1, player_at + 20);
        const auto attach = f.log.to(mesh_instance_attach::address);
        ASSERT_EQ(attach.size(), 1u);
        EXPECT_EQ(attach[0].a0, pulse_at);
        EXPECT_EQ(attach[0].a1, view_at);
        EXPECT_EQ(attach[0].a2, 0u);
        EXPECT_EQ(f.log.to(sound_play::address)[0].a0, release_sound);
        // Three steps of the random generator from seed 1 give odd phases.
        u32 x = 1;
        // The first step from seed 1 gives 0x41c67ea6; its upper half 0x41c6 masked with 0x7e is
        // 0x46, and the set low bit makes the phase 0x47. Vertices are 8 bytes apart and take
        // their steps in ascending order.
        for (u32 i = 0; i < 3; ++i) {
            x = x * 0x41c64e6du + 12345u;
            EXPECT_EQ(mesh_vertex(f.ctx, pulse_vertices_at + 8 * i).colour_index(), ((x >> 16) & 0x7e) | 1);
        }
        // The spawn takes one step for each vertex and leaves the seed advanced, unlike
        // player_effect_vertex_phases, which puts it back.
        EXPECT_EQ(game_random_seed(f.ctx), x);
    }
}

TEST(player_effect_object_spawn, without_a_pulse_mesh_the_charge_is_kept) {
    effect_fixture f;
    // A result of 0 stands for a mesh that could not be made. The charge must therefore be spent
    // only once the mesh exists, or the player would lose it for nothing.
    f.log.watch(mesh_instance_from_asset::address, 0);
    call<player_effect_object_spawn>(f.ctx);
    EXPECT_EQ(f.pp.effect_object(), 0u);
    EXPECT_EQ(weapon_inventory(f.ctx).armour(), 1000);
    EXPECT_TRUE(f.log.to(mesh_instance_attach::address).empty());
}

TEST(player_effect_aura_animate, height_moves_by_20_a_frame_and_settles_for_each_stance) {
    // The steps stop at the first value inside the stance's band, so a start
    // off the 20-unit grid settles a little past the band's edge.
    struct row {
        u32 state;
        s16 start, settled;
    };
    // From 250 in state 0 the steps are 270, 290, 310, passing 300 because 290 is still too low.
    // From 250 in state 0x40000000 they are 230, 210, since 230 is still above the band.
    const row rows[] = {
        {0, 220, 300},          {0, 250, 310},          {0x40000000 | 0x20, 300, 240}, {0x40000000 | 0x20, 220, 240},
        {0x40000000, 300, 220}, {0x40000000, 250, 210},
    };
    for (const row& r : rows) {
        effect_fixture f;
        f.character.set_state(r.state);
        f.a.set_height(r.start);
        f.a.set_width(50);
        // The longest way, 80 units, takes four frames; the remaining ones show that a settled
        // height stays put.
        for (int n = 0; n < 12; ++n) {
            const s16 before = f.a.height();
            call<player_effect_aura_animate>(f.ctx, f.aura);
            EXPECT_LE(std::abs(f.a.height() - before), 20);
        }
        EXPECT_EQ(f.a.height(), r.settled) << r.state << " " << r.start;
    }
}

TEST(player_effect_aura_animate, fades_in_while_held_and_out_then_hides_and_closes_the_hud) {
    effect_fixture f;
    f.aura.set_flags(0);
    // Fade runs backwards: 4096 is fully faded and smaller values are more visible, so holding the
    // effect lowers it.
    f.aura.set_fade(4096);
    f.a.set_width(50);
    f.a.set_height(300);
    f.pp.set_effect_sound(9);
    f.character.set_events(1);
    weapon_inventory(f.ctx).set_armour(512);
    game_progress(f.ctx).set_game_frames(0);
    call<player_effect_aura_animate>(f.ctx, f.aura);
    EXPECT_EQ(f.aura.fade(), 4096 - 273);
    EXPECT_EQ(f.a.width(), 75);
    EXPECT_EQ(f.aura.colour_offset(), 8);
    const auto pitch = f.log.to(sound_pitch_set::address);
    ASSERT_EQ(pitch.size(), 1u);
    EXPECT_EQ(pitch[0].a0, 9u);
    EXPECT_EQ(pitch[0].a1, 1u);
    EXPECT_EQ(pitch[0].a2, (u32)(8704 - 524));
    // Scaled and raised by half its height and 40.
    const gte_matrix mx(f.ctx, aura_matrix_at);
    EXPECT_EQ(mx.m(4), 300);
    // Half of 300 plus 40 is 190, negative because up is towards smaller y. The player's own y of
    // 200 does not enter into it.
    EXPECT_EQ(mx.t(1), -190);

    f.character.set_events(0);
    // Emptied so that the HUD closing counted below can come only from the fade-out.
    f.log.calls.clear();
    int frames = 0;
    // The limit of 20 frames turns an aura that never hides into a failed count instead of an
    // endless loop.
    while (!(f.aura.flags() & mesh_instance_bits::hidden) && frames < 20) {
        call<player_effect_aura_animate>(f.ctx, f.aura);
        ++frames;
    }
    EXPECT_EQ(frames, 2);  // 3823 -> 4369, then hidden
    EXPECT_EQ(f.log.to(hud_element_close::address).size(), 1u);

}

TEST(player_effect_aura_animate, with_a_pulse_up_the_faded_aura_leaves_the_hud_open) {
    effect_fixture g;
    g.aura.set_flags(0);
    // Already at the faded end and not held, so a single call hides the aura.
    g.aura.set_fade(4096);
    g.pp.set_effect_object(pulse_at);
    call<player_effect_aura_animate>(g.ctx, g.aura);
    EXPECT_TRUE(g.aura.flags() & mesh_instance_bits::hidden);
    EXPECT_TRUE(g.log.to(hud_element_close::address).empty());
}

// The pulse at the player's position, radius 1000, strength 300, with objects
// in the object list.
struct pulse_fixture : effect_fixture {
    mesh_instance p{ctx, pulse_at};
    u32 objects = 0;
    u32 last = object_list.address;
    pulse_fixture() {
        p.set_extra_area(pulse_params_at);
        p.set_anim_block(pulse_anim_at);
        // Nonzero keeps the pulse from counting as finished; the test of the finished pulse sets
        // it to 0.
        p.set_countdown(10);
        mesh_anim_block(ctx, pulse_anim_at).set_scale(1000);
        const pulse_parameters params(ctx, pulse_params_at);
        params.set_centre(0, 100), params.set_centre(1, 200), params.set_centre(2, 300);
        params.set_strength(300);
        pp.set_effect_object(pulse_at);
        pulse_serial.set(ctx, 3);
        stub_at<mesh_instance_animate>(0);
        log.watch(actor_script_call::address, 0, [](guest_context& c) {
            actor_record(c, game_object(c, c.a0()).actor()).set_script(c.a1());
        });
    }
    // An object of entity type `type` at distance `dx` along x.
    game_object add(u16 type, u8 variant, s32 dx, u32 class_flags = 0) {
        // Each object's block holds the object itself, then its class at 0x100, its entity at
        // 0x200 and its actor at 0x300.
        const u32 at = objects_at + 0x400 * objects++;
        const game_object o(ctx, at);
        o.set_object_flags(0x8);
        // Sharing y and z with the pulse's centre makes the distance exactly the size of dx.
        o.set_position(0, 100 + dx), o.set_position(1, 200), o.set_position(2, 300);
        o.set_class_desc(at + 0x100);
        o.set_entity(at + 0x200);
        o.set_actor(at + 0x300);
        class_descriptor(ctx, at + 0x100).set_entity_flags(class_flags);
        class_descriptor(ctx, at + 0x100).set_message_handler(handler_at);
        entity_record(ctx, at + 0x200).set_type(type);
        entity_record(ctx, at + 0x200).set_variant(variant);
        // The new last object points back to the list head, which closes the circle that a walk of
        // the list relies on to end.
        o.set_next(object_list.address);
        if (last == object_list.address)
            object_list(ctx).set_next(at);
        else
            game_object(ctx, last).set_next(at);
        last = at;
        return o;
    }
};

TEST(player_effect_pulse_animate, reaches_each_actor_once_per_pulse) {
    pulse_fixture f;
    // Of these seven, three should react: near16, shared and the type 10 object of variant 0. The
    // others fail by distance, variant, type or the 0x4000 flag.
    const game_object near16 = f.add(16, 0, 500), far16 = f.add(16, 0, 1000), shared = f.add(66, 0, -10),
                      type10 = f.add(10, 0, 0), type10_v1 = f.add(10, 1, 0), other = f.add(5, 0, 0),
                      hidden = f.add(16, 0, 0);
    hidden.set_flags_a(0x4000);
    for (int frame = 0; frame < 3; ++frame) call<player_effect_pulse_animate>(f.ctx, f.p);
    const actor_record a16(f.ctx, near16.actor());
    EXPECT_EQ(a16.script(), 0x800dfbe0u);
    EXPECT_EQ(a16.reg(17), 300);
    // Register 0 keeps the serial of the pulse that struck, which lets later frames of the same
    // pulse pass the actor by.
    EXPECT_EQ(a16.reg(0), 3);
    EXPECT_EQ(actor_record(f.ctx, far16.actor()).script(), 0u);  // on the edge: not reached
    EXPECT_EQ(actor_record(f.ctx, shared.actor()).script(), 0x800dfb58u);
    EXPECT_EQ(actor_record(f.ctx, type10.actor()).script(), 0x800dfb94u);
    EXPECT_EQ(actor_record(f.ctx, type10_v1.actor()).script(), 0u);
    EXPECT_EQ(actor_record(f.ctx, other.actor()).script(), 0u);
    EXPECT_EQ(actor_record(f.ctx, hidden.actor()).script(), 0u);
    EXPECT_EQ(f.log.to(actor_script_call::address).size(), 3u);
    EXPECT_EQ(f.log.to(sound_play::address).size(), 1u);  // type 10's

    // The next pulse adds its strength to actors already running the script.
    pulse_serial.set(f.ctx, 4);
    call<player_effect_pulse_animate>(f.ctx, f.p);
    EXPECT_EQ(a16.reg(17), 600);
    EXPECT_EQ(a16.reg(0), 4);
    EXPECT_EQ(f.log.to(actor_script_call::address).size(), 3u);
    EXPECT_EQ(f.log.to(sound_play::address).size(), 2u);
}

TEST(player_effect_pulse_animate, message_classes_are_asked_and_hit_once_per_pulse) {
    pulse_fixture f;
    const game_object o = f.add(12, 0, 0, 0x40000);
    f.add(13, 0, 0, 0x80000);  // a message class of another type: no reaction
    std::vector<recorded_call> messages;
    s32 seen = -1;
    // This handler plays an object that remembers its last pulse: message 200 delivers a hit with
    // the serial in the upper half of a3 and the strength in the lower, and message 201 asks for
    // the serial remembered. It starts at -1, so the first question does not match pulse 3 and the
    // hit follows; the second answer is 3 and no hit is sent.
    stub_at(handler_at, [&](guest_context& c) {
        messages.push_back({handler_at, c.a0(), c.a1(), c.a2(), c.a3()});
        if (c.a2() == 200) seen = (s32)(c.a3() >> 16);
        c.v0() = c.a2() == 201 ? (u32)seen : 0u;
    });
    call<player_effect_pulse_animate>(f.ctx, f.p);
    call<player_effect_pulse_animate>(f.ctx, f.p);
    EXPECT_EQ(messages, (std::vector<recorded_call>{{handler_at, o.entity(), o.at, 201, 0},
                                                   {handler_at, o.entity(), o.at, 200, (3u << 16) | 300},
                                                   {handler_at, o.entity(), o.at, 201, 0}}));
    ASSERT_EQ(f.log.to(sound_play::address).size(), 1u);  // with the hit only
    EXPECT_EQ(f.log.to(sound_play::address)[0].a0, 44u);
}

TEST(player_effect_pulse_animate, the_finished_pulse_frees_its_slot_and_closes_the_hud_unless_held) {
    for (bool held : {false, true}) {
        pulse_fixture f;
        f.p.set_countdown(0);
        f.character.set_events(held ? 1 : 0);
        call<player_effect_pulse_animate>(f.ctx, f.p);
        // The slot is cleared whether or not the effect is held, because
        // player_effect_object_spawn refuses a new pulse while it is occupied.
        EXPECT_EQ(f.pp.effect_object(), 0u);
        EXPECT_EQ(f.log.to(hud_element_close::address).size(), held ? 0u : 1u);
    }
}

TEST(player_effect_vertex_phases, phases_by_height_and_the_seed_left_as_it_was) {
    effect_fixture f;
    const u32 asset_at = 0x80160000, geometry_at = 0x80160100, vertices_at = 0x80160200;
    mesh_asset(f.ctx, asset_at).set_geometry(geometry_at);
    const mesh_geometry g(f.ctx, geometry_at);
    g.set_vertex_count(3);
    g.set_vertices(vertices_at);
    // The range is one more than the difference of 199, so the topmost value gives 199 * 8 / 200 =
    // 7 and not 8, which would spill into the random part.
    const s16 ys[3] = {-100, 0, 99};  // range 200
    for (u32 i = 0; i < 3; ++i) mesh_vertex(f.ctx, vertices_at + 8 * i).set_v(1, ys[i]);
    game_random_seed.set(f.ctx, 12345);
    call<player_effect_vertex_phases>(f.ctx, mesh_asset(f.ctx, asset_at));
    EXPECT_EQ(game_random_seed(f.ctx), 12345u);
    u32 x = 12345;
    // The vertices are visited from last to first, so the first random step belongs to vertex 2:
    // it yields 7, and 7 * 8 plus the height part 7 makes 63. The height fills the low three bits
    // and the random part the four above.
    for (u32 i = 3; i-- > 0;) {
        x = x * 0x41c64e6du + 12345u;
        const u32 expect = ((x >> 18) & 0xf) * 8 + (u32)((ys[i] + 100) * 8 / 200);
        EXPECT_EQ(mesh_vertex(f.ctx, vertices_at + 8 * i).colour_index(), expect) << i;
    }
}

}  // namespace
