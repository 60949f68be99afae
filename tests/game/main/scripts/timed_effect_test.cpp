/*
 * Checks an effect object that lives for a set number of updates, with a light, particle groups
 * and a sound chosen by its variant. Create fills the private block, update counts the timer down
 * while it sets the sound level, fades the light and finally posts the deletion, and release frees
 * what is still there. The fixture puts recorders in place of the engine calls and lets them
 * return fixed handles, so a test can tell which resource each later call refers to. Handles in
 * the private block are cleared once given up, which keeps update and release from stopping the
 * same thing twice.
 */
#include <gtest/gtest.h>

#include "game/kernel/draw_lists.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/scripts/periphery.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/records/point_light.h"
#include "game/records/timed_effect_record.h"
#include "game/records/value_animator.h"
#include "tests/game/main/objects/object_fixture.h"

namespace {
// A call's first n arguments; the other argument registers hold whatever the
// caller left in them.
inline recorded_call first_args(recorded_call c, u32 n) {
    // Clearing the rest lets a recorded call be compared with an expected one written with fewer
    // values: n = 2 keeps a0 and a1 and zeroes a2 and a3.
    if (n < 4) c.a3 = 0;
    if (n < 3) c.a2 = 0;
    if (n < 2) c.a1 = 0;
    return c;
}
// Works on a copy of the list, so the recorder keeps its calls unchanged.
inline std::vector<recorded_call> first_args(std::vector<recorded_call> calls, u32 n) {
    for (auto& c : calls) c = first_args(c, n);
    return calls;
}
// Guest addresses that the watched calls hand back as their results; handler is the address
// entered as a class's message handler.
constexpr u32 animator = 0x80166000, light = 0x80167000, floor_record = 0x80168000, handler = 0x80169000;
constexpr s32 sound_handle = 55;

// The order of the fields matters: p is initialised from o, so o has to be declared before it.
struct effect_world : object_fixture {
    call_recorder rec;
    game_object o;
    timed_effect p;
    std::vector<u8> template_colour;

    explicit effect_world(u8 variant) : o(add_object(50, 0x900)), p(m.ctx, o.at + game_object::record_size) {
        // The private block lies directly behind the object's record, at the address p was built
        // with.
        o.set_private_block(p.at);
        entity_record(m.ctx, o.entity()).set_variant(variant);
        o.set_position_x(1000);
        o.set_position_y(-200);
        o.set_position_z(300);
        current_object.set(m.ctx, o.at);
        // The value at offset 2 is the one that create is expected to copy into a particle
        // template.
        guest_write16(m.ctx, floor_record + 2, 0x1234);
        // The template is read during the call itself, so template_colour holds what it contained
        // at that moment.
        rec.watch(value_animator_create::address, animator, [this](guest_context& c) {
            const value_animator_template t(c, c.a0());
            template_colour = {t.colour(0), t.colour(1), t.colour(2)};
            // The block starts with the template's colour.
            for (u32 i = 0; i < 3; ++i) value_animator(c, animator).set_colour(i, t.colour(i));
        });
        rec.watch(light_point_create::address, light);
        // Returns the template's address plus 0x100000, so a group handle shows which template it
        // came from: 0x800e3acc becomes 0x801e3acc.
        rec.watch(particle_group_create::address, 0, [](guest_context& c) { c.v0() = c.a0() + 0x100000; });
        rec.watch(floor_under_point_find::address, floor_record);
        rec.watch(sound_play::address, (u32)sound_handle);
        // Writes 0 to the word whose address it is given. Release relies on this to clear the
        // light's handle in the private block.
        rec.watch(draw_node_free::address, 0, [](guest_context& c) { guest_write32(c, c.a0(), 0); });
        rec.watch_all({object_send_message::address, sound_envelope_set::address, sound_stop::address,
                       explosion_spawn::address, object_post_delete::address, particle_group_stop::address,
                       value_animator_destroy::address, handler});
    }
    void create() { call<timed_effect_create>(m.ctx); }
    void update(u32 times = 1) {
        for (u32 i = 0; i < times; ++i) call<timed_effect_update>(m.ctx);
    }
    void release() { call<timed_effect_release>(m.ctx); }
    size_t count(u32 address) { return rec.to(address).size(); }
};
}  // namespace

// One row per variant, with the values create must choose and the order in which it makes the
// particle groups.
TEST(timed_effect, create_sets_up_each_variant) {
    struct {
        u8 variant;
        u16 timer;
        std::vector<u8> colour;
        std::vector<u32> templates;  // particle templates in creation order
        u32 floor_at;
        u32 sound;
    } cases[] = {
        {0, 90, {0, 255, 0}, {0x800e390c, 0x800e3948}, 0x800e3938, 231},
        {1, 180, {255, 128, 0}, {0x800e3acc, 0x800e3b08}, 0, 233},
        {2, 180, {255, 255, 255}, {0x800e3984, 0x800e39cc, 0x800e3a58}, 0x800e3974, 232},
    };
    for (auto& c : cases) {
        effect_world w(c.variant);
        w.create();
        SCOPED_TRACE((int)c.variant);
        EXPECT_EQ(w.p.timer(), c.timer);
        EXPECT_EQ(w.template_colour, c.colour);
        EXPECT_EQ(value_animator_template(w.m.ctx, timed_effect_animator_template).radius(), 512);
        EXPECT_EQ(w.rec.to(value_animator_create::address)[0].a1, w.o.at + 40);
        EXPECT_EQ(w.p.animator(), animator);
        const recorded_call lp = w.rec.to(light_point_create::address)[0];
        EXPECT_EQ(lp, (recorded_call{light_point_create::address, w.o.at + 20, 0x1f800054, 512, 1}));
        // The light's colour is passed as three halfwords in the scratchpad, scaled by 32: 255
        // becomes 8160 and 128 becomes 4096.
        for (u32 i = 0; i < 3; ++i) EXPECT_EQ(guest_read16(w.m.ctx, 0x1f800054 + 2 * i), (u16)(c.colour[i] << 5));
        EXPECT_EQ(w.p.light(), light);
        std::vector<u32> templates;
        for (auto& g : w.rec.to(particle_group_create::address)) {
            templates.push_back(g.a0);
            EXPECT_EQ(g.a1, w.o.at + 20);
        }
        EXPECT_EQ(templates, c.templates);
        if (c.floor_at) { EXPECT_EQ(guest_read16(w.m.ctx, c.floor_at), 0x1234); }
        // The fourth argument points into the effect's private block, so the sound must not
        // outlive that block.
        EXPECT_EQ(first_args(w.rec.to(sound_play::address)[0], 4), (recorded_call{sound_play::address, c.sound, 0, w.o.at + 40, w.p.at + 24}));
        EXPECT_EQ(w.p.sound(), sound_handle);
    }
    // Variant 1 again, to tie each group handle to the template it was made from.
    effect_world w(1);
    w.create();
    EXPECT_EQ(w.p.group_a(), 0x800e3acc + 0x100000);
    EXPECT_EQ(w.p.group_b(), 0x800e3b08 + 0x100000);
}

// Puts the object's centre exactly 512 units from the effect. A squared radius of 0 is then just
// out of reach and 1 is enough, which fixes the comparison as strict. A class whose handler is 0
// is passed over.
TEST(timed_effect, variant_0_warns_class_78_objects_within_512_units_beyond_their_radius) {
    struct {
        s32 radius_squared;
        u32 handler_at;
        bool warned;
    } cases[] = {{1, handler, true}, {0, handler, false}, {100, handler, true}, {1, 0, false}};
    for (auto c : cases) {
        effect_world w(0);
        const game_object x = w.add_object(78, 0x901);
        entity_record(w.m.ctx, x.entity()).set_type(78);
        class_descriptor(w.m.ctx, x.class_desc()).set_message_handler(c.handler_at);
        x.set_centre(0, 1000 + 512);  // d = 512 x 512 = 262144
        x.set_centre(1, -200);
        x.set_centre(2, 300);
        x.set_radius_squared(c.radius_squared);
        // A class 77 object with the same handler; it must add no call.
        const game_object other = w.add_object(77, 0x902);
        class_descriptor(w.m.ctx, other.class_desc()).set_message_handler(handler);
        w.create();
        // The handler gets the entity, the object, 1 and 90, the same number as variant 0's
        // starting timer.
        const std::vector<recorded_call> expected =
            c.warned ? std::vector<recorded_call>{{handler, x.entity(), x.at, 1, 90}} : std::vector<recorded_call>{};
        EXPECT_EQ(w.rec.to(handler), expected) << c.radius_squared;
    }
}

// The third value of the message tells the two moments apart: 0 when the effect appears and 1 when
// it is released. The type 119 object must hear of neither.
TEST(timed_effect, variant_2_tells_types_117_and_118_at_create_and_at_release) {
    // The timer starts at 180, so 0 updates release the effect at once and 200 release it after it
    // has run out; the messages must be the same.
    for (u32 updates : {0u, 200u}) {
        effect_world w(2);
        const game_object a = w.add_object(117, 0x1001), b = w.add_object(118, 0x1002);
        w.add_object(119, 0x1003);
        w.create();
        const std::vector<recorded_call> at_create{{object_send_message::address, 0x1001, 0, w.o.at + 40},
                                                   {object_send_message::address, 0x1002, 0, w.o.at + 40}};
        EXPECT_EQ(first_args(w.rec.to(object_send_message::address), 3), at_create);
        w.update(updates);
        // Drops what create and update recorded, so that the next check sees release alone.
        w.rec.calls.clear();
        w.release();
        const std::vector<recorded_call> at_release{{object_send_message::address, 0x1001, 1, w.o.at + 40},
                                                    {object_send_message::address, 0x1002, 1, w.o.at + 40}};
        EXPECT_EQ(first_args(w.rec.to(object_send_message::address), 3), at_release) << updates;
        (void)a, (void)b;
    }
}

// The level is 4096 minus the timer times 45 for variant 0, or times 22 for variants 1 and 2. The
// first update lowers the timer before using it, so 90 gives 4096 - 45 x 89 = 91.
TEST(timed_effect, sound_level_rises_as_the_timer_falls) {
    // The last value of a call selects what is set: 0 for variant 0, 1 for variant 1, and both in
    // turn for variant 2. Variant 1 also drops the lowest bit, which changes nothing at 158.
    struct {
        u8 variant;
        std::vector<recorded_call> first;  // the first update's envelope calls
    } cases[] = {
        {0, {{sound_envelope_set::address, (u32)sound_handle, 4096 - 45 * 89, 0}}},
        {1, {{sound_envelope_set::address, (u32)sound_handle, (4096 - 22 * 179) & 0xfffe, 1}}},
        {2, {{sound_envelope_set::address, (u32)sound_handle, 4096 - 22 * 179, 0},
             {sound_envelope_set::address, (u32)sound_handle, 4096 - 22 * 179, 1}}},
    };
    for (auto& c : cases) {
        effect_world w(c.variant);
        w.create();
        w.update();
        EXPECT_EQ(first_args(w.rec.to(sound_envelope_set::address), 3), c.first) << (int)c.variant;
    }
    {
        effect_world w(0);
        w.create();
        w.update(10);  // t = 80: 4096 - 3600
        EXPECT_EQ(w.rec.to(sound_envelope_set::address).back().a1, 496u);
    }
    effect_world late(0);
    late.create();
    late.p.set_timer(200);  // 4096 - 45 x 199 wraps: the low 16 bits
    late.update();
    // 4096 - 8955 is -4859, which reads as 60677 in 16 bits.
    EXPECT_EQ(late.rec.to(sound_envelope_set::address).back().a1, (u32)(u16)(4096 - 45 * 199));
}

// Variant 0 fades once the timer is below 30. The particles are stopped a single time, while the
// colour is scaled again in each update of the fade.
TEST(timed_effect, last_frames_stop_the_particles_and_fade_the_light) {
    effect_world w(0);
    w.create();
    w.update(59);  // t = 31
    EXPECT_EQ(w.count(particle_group_stop::address), 0u);
    w.update();  // t = 30: not yet
    EXPECT_EQ(w.count(particle_group_stop::address), 0u);
    w.update();  // t = 29: green 255 x 29 / 30
    EXPECT_EQ(first_args(w.rec.to(particle_group_stop::address), 1),
              (std::vector<recorded_call>{{particle_group_stop::address, 0x800e390c + 0x100000},
                                          {particle_group_stop::address, 0x800e3948 + 0x100000}}));
    // The handles are cleared after the stop, which is why the count is still 2 one update later.
    EXPECT_EQ(w.p.group_a(), 0u);
    EXPECT_EQ(w.p.group_b(), 0u);
    const value_animator a(w.m.ctx, animator);
    EXPECT_EQ(a.colour(1), 246);
    EXPECT_EQ(point_light(w.m.ctx, light).colour(1), 246 << 5);
    w.update();  // t = 28: the colour is scaled again
    // The scale applies to the colour already dimmed, not to the original: 246 x 28 / 30 gives
    // 229, so the light falls faster than in a straight line.
    EXPECT_EQ(a.colour(1), 246 * 28 / 30);
    EXPECT_EQ(a.colour(0), 0);
    EXPECT_EQ(w.count(particle_group_stop::address), 2u);
    EXPECT_EQ(w.count(object_post_delete::address), 0u);
    // The 62 updates so far and these 28 make 90, the whole timer, and reaching 0 posts the
    // deletion.
    w.update(28);
    EXPECT_EQ(w.p.timer(), 0);
    EXPECT_EQ(first_args(w.rec.to(object_post_delete::address), 2), (std::vector<recorded_call>{{object_post_delete::address, w.o.at, 1}}));
    EXPECT_EQ(w.count(explosion_spawn::address), 0u);  // only variant 1 explodes
}

// The timer starts at 180, so 150 updates leave 30, where nothing happens yet. The groups are
// stopped in the reverse of their creation order, unlike those of variant 0.
TEST(timed_effect, variant_2_waits_for_30_then_stops_all_three_groups_and_fades) {
    effect_world w(2);
    w.create();
    w.update(150);  // t = 30
    EXPECT_EQ(w.count(particle_group_stop::address), 0u);
    w.update();  // t = 29
    EXPECT_EQ(first_args(w.rec.to(particle_group_stop::address), 1),
              (std::vector<recorded_call>{{particle_group_stop::address, 0x800e3a58 + 0x100000},
                                          {particle_group_stop::address, 0x800e39cc + 0x100000},
                                          {particle_group_stop::address, 0x800e3984 + 0x100000}}));
    EXPECT_EQ(w.p.group_c(), 0u);
    EXPECT_EQ(value_animator(w.m.ctx, animator).colour(0), 255 * 29 / 30);
    EXPECT_EQ(w.count(explosion_spawn::address), 0u);
}

// Variant 1 has its turning point halfway: at 90 the sound stops and the explosion is spawned, and
// from 89 on the light fades over the remaining frames.
TEST(timed_effect, variant_1_explodes_at_90_and_fades_to_its_end) {
    effect_world w(1);
    w.create();
    w.update(89);  // t = 91
    EXPECT_EQ(w.count(explosion_spawn::address), 0u);
    w.update();  // t = 90
    EXPECT_EQ(first_args(w.rec.to(sound_stop::address), 2), (std::vector<recorded_call>{{sound_stop::address, (u32)sound_handle, 1}}));
    EXPECT_EQ(w.p.sound(), -1);
    EXPECT_EQ(first_args(w.rec.to(explosion_spawn::address), 2),
              (std::vector<recorded_call>{{explosion_spawn::address, timed_effect_explosion, 0}}));
    // The effect makes itself the forced target for the explosion; release has to undo this later.
    EXPECT_EQ(forced_target_object(w.m.ctx), w.o.at);
    EXPECT_EQ(w.count(particle_group_stop::address), 0u);
    w.update();  // t = 89: the fade starts
    EXPECT_EQ(w.count(particle_group_stop::address), 2u);
    // The fade divides by 90 here and not by 30, so the first step gives 255 x 89 / 90 = 252.
    EXPECT_EQ(value_animator(w.m.ctx, animator).colour(0), 255 * 89 / 90);
    // One call for each of the first 90 updates, the one that stops the sound included; the 91st
    // adds none.
    EXPECT_EQ(w.count(sound_envelope_set::address), 90u);  // none once the sound is stopped
    w.update(89);
    EXPECT_EQ(w.count(object_post_delete::address), 1u);
    // The clean-up forgets the forced target it set.
    w.release();
    EXPECT_EQ(forced_target_object(w.m.ctx), 0u);
    // The handle has been -1 since the explosion, so release does not stop the sound a second
    // time.
    EXPECT_EQ(w.count(sound_stop::address), 1u);
}

// Releases each variant after 5 updates, well before any fade or explosion, so that every resource
// is still held and has to be given up here.
TEST(timed_effect, release_frees_everything_and_stops_the_sound) {
    for (u8 variant : {0, 1, 2}) {
        effect_world w(variant);
        w.create();
        w.update(5);
        if (variant == 1) forced_target_object.set(w.m.ctx, 0x80001234);  // someone else's: kept
        w.rec.calls.clear();
        w.release();
        SCOPED_TRACE((int)variant);
        EXPECT_EQ(first_args(w.rec.to(value_animator_destroy::address), 1),
                  (std::vector<recorded_call>{{value_animator_destroy::address, animator}}));
        // The call is given the address of the light's field in the private block, not the light
        // itself, so that the field can be cleared.
        EXPECT_EQ(first_args(w.rec.to(draw_node_free::address), 2),
                  (std::vector<recorded_call>{{draw_node_free::address, w.p.at + 16, 1}}));
        EXPECT_EQ(w.count(particle_group_stop::address), variant == 2 ? 3u : 2u);
        EXPECT_EQ(w.p.animator(), 0u);
        EXPECT_EQ(w.p.light(), 0u);
        // The handles are combined with OR, so one left over would make the result nonzero.
        EXPECT_EQ(w.p.group_a() | w.p.group_b() | w.p.group_c(), 0u);
        // The sound would otherwise write -1 into the freed private block when it ends.
        EXPECT_EQ(first_args(w.rec.to(sound_stop::address), 2), (std::vector<recorded_call>{{sound_stop::address, (u32)sound_handle, 1}}));
        EXPECT_EQ(w.p.sound(), -1);
        if (variant == 1) { EXPECT_EQ(forced_target_object(w.m.ctx), 0x80001234u); }
    }
}

// An unknown variant sets up nothing, but the timer still runs. It starts at 0 and wraps: the
// first update gives 65535, the next 65534 bring it to 1, and one more posts the deletion.
TEST(timed_effect, variants_past_2_only_wait_65535_updates) {
    effect_world w(3);
    w.create();
    // A handle of -1 stands for no sound, so neither update nor release makes a sound call.
    EXPECT_EQ(w.p.sound(), -1);
    EXPECT_EQ(w.p.timer(), 0);
    EXPECT_TRUE(w.rec.calls.empty());
    w.update();
    EXPECT_EQ(w.p.timer(), 65535);
    w.update(65534);
    EXPECT_EQ(w.count(object_post_delete::address), 0u);
    w.update();
    EXPECT_EQ(w.count(object_post_delete::address), 1u);
    EXPECT_EQ(w.rec.calls.size(), 1u);
    w.release();
    // Release finds nothing to free, so the deletion remains the one recorded call.
    EXPECT_EQ(w.rec.calls.size(), 1u);
}
