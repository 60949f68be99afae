// The aiming gun's event and message handlers and its script routines.
#include "tests/game/overlays/aiming_gun/aiming_gun_fixture.h"

using namespace aiming_gun_test;

namespace {

// tovak1 with the hit-class table's three case offsets known (a test image's).
constexpr u32 case_54 = 0x100, case_52_53 = 0x140, case_silent = 0x180;
// The braces hold the three offsets a table word can point at, so the sound test can write
// image_at + case_54 into the table and know which branch the handler will take. 0x7dc is the
// offset of that table; 0x2d02c and 0x2d0a8 are the two extra mesh assets the create tests look
// for.
constexpr aiming_gun_layout with_cases{tovak1_image, 0xbb38, 0x2d02c, 0x2d0a8, 0x3141c, 0x7dc,
                                       {case_54, case_52_53, case_silent}};

// Builds the event in guest memory at event_at, so a second call overwrites the first event. x and
// y share one word with x in the low half. Both go through u16 first, since a negative x would
// otherwise sign-extend over y: x -1 and y 2 pack to 0x0002ffff.
object_event hit_event(gun_machine& h, u8 damage_class, s16 x, s16 y, s16 z, u32 flags = 0) {
    const object_event e(h.ctx, event_at);
    e.set_type(event_type::hit);
    e.set_value_high(damage_class);
    e.set_first_xy((u16)x | (u32)(u16)y << 16);
    e.set_first_z((u16)z);
    e.set_hit_flags(flags);
    return e;
}

}  // namespace

TEST(aiming_gun_handlers, hit_sounds_follow_variant_and_class_table) {
    struct sound_case {
        u8 variant, damage_class;
        u32 table_case;
        s32 sound;  // -1 none; 52 means 52 or 53 by the seed
    };
    // Only classes 3 to 18 reach the table: 3 and 18 sound, while 2 and 19 stay silent although
    // their rows name a sounding case.
    const sound_case cases[] = {
        {0, 3, case_54, 54},   {0, 18, case_54, 54}, {0, 2, case_54, -1}, {0, 19, case_54, -1},
        {0, 5, case_silent, -1}, {0, 5, case_52_53, 52}, {1, 2, case_54, 172},
    };
    for (const sound_case& c : cases) {
        gun_machine h(c.variant);
        h.created();
        // All 16 words, one for each class from 3 to 18, get the same case, so the result does not
        // depend on which word is picked.
        for (u32 i = 0; i < 16; ++i) guest_write32(h.ctx, image_at + 0x7dc + 4 * i, image_at + c.table_case);
        game_random_seed.set(h.ctx, 3);
        // The fifth argument (on the stack) is the pitch when not 0: a hit
        // sound plays at its own.
        std::vector<u32> fifths;
        h.rec.watch(sound_play::address, 0, [&fifths](guest_context& ctx) {
            fifths.push_back(guest_read32(ctx, ctx.sp() + 16));
        });
        const object_event e = hit_event(h, c.damage_class, 0, 0, 0);
        aiming_gun_event(h.ctx, with_cases, e);
        EXPECT_EQ(fifths, std::vector<u32>(c.sound < 0 ? 0 : 1, 0u)) << (int)c.damage_class;
        // One step of the generator, worked out apart from the handler. Seed 3 gives 0xc5531b80,
        // so r is 0x4553 or 17747: odd, which makes the sound 53, and 2 modulo 3, which makes
        // variant 1's sound 174.
        const u32 seed = 3u * 0x41c64e6du + 12345u, r = (seed >> 16) & 0x7fff;
        const auto sounds = h.rec.to(sound_play::address);
        ASSERT_EQ(sounds.size(), c.sound < 0 ? 0u : 1u) << (int)c.damage_class;
        if (c.sound == 52) {
            EXPECT_EQ(sounds[0].a0, 52 + (r & 1));
        } else if (c.sound == 172) {
            EXPECT_EQ(sounds[0].a0, 172 + r % 3);
        } else if (c.sound > 0) {
            EXPECT_EQ(sounds[0].a0, (u32)c.sound);
        }
        if (c.sound >= 0) { EXPECT_EQ(sounds[0].a2, gun_at + 40); }
        // The seed moves only where the sound is drawn at random; a fixed or silent case has to
        // leave it at 3.
        EXPECT_EQ(game_random_seed(h.ctx), c.sound == 52 || c.sound == 172 ? seed : 3u);
        EXPECT_EQ(h.rec.to(object_event_default::address).size(), 1u);
    }
}

TEST(aiming_gun_handlers, weak_point_flag_within_70_of_the_raised_bone_13) {
    struct weak_case {
        u8 variant;
        s16 dx;
        u32 flags_in, flags_out;
    };
    // The limit is exclusive on both sides: 69 and -69 set 0x10, 70 does not. A hit that arrives
    // with bit 8, or one on variant 1, gains no flag even at distance 0.
    const weak_case cases[] = {
        {0, 69, 0, 0x10}, {0, 70, 0, 0}, {0, -69, 0, 0x10}, {0, 0, 8, 8}, {1, 0, 0, 0},
    };
    for (const weak_case& c : cases) {
        gun_machine h(c.variant);
        h.created();
        // An exact root stands in for the table one.
        h.rec.watch(fixed_sqrt::address, 0, [](guest_context& g) {
            u32 r = 0;
            while ((r + 1) * (r + 1) <= g.a0()) ++r;
            g.v0() = r;
        });
        const gte_matrix head = bone(h.ctx, 13).world();
        // The bone's y is 540 and the hit's is 500. The handler measures from a point 40 off the
        // bone in y, so only dx remains and the root's argument checked below is exactly dx
        // squared.
        head.set_t(0, 1000), head.set_t(1, 540), head.set_t(2, 2000);
        const object_event e = hit_event(h, 3, (s16)(1000 + c.dx), 500, 2000, c.flags_in);
        aiming_gun_event(h.ctx, with_cases, e);
        EXPECT_EQ(e.hit_flags(), c.flags_out) << c.dx << " " << c.flags_in;
        if (c.flags_in & 8) { EXPECT_TRUE(h.rec.to(sound_play::address).empty()); }
        EXPECT_EQ(h.rec.to(object_event_default::address).size(), 1u);
        const auto roots = h.rec.to(fixed_sqrt::address);
        ASSERT_EQ(roots.size(), c.variant == 0 && !(c.flags_in & 8) ? 1u : 0u);
        if (!roots.empty()) { EXPECT_EQ(roots[0].a0, (u32)(c.dx * c.dx)); }
    }
}

TEST(aiming_gun_handlers, an_event_other_than_a_hit_goes_straight_to_the_default) {
    gun_machine h(0);
    h.created();
    const object_event e = hit_event(h, 3, 100, 500, 2000);
    e.set_type(event_type::kill);
    aiming_gun_event(h.ctx, with_cases, e);
    EXPECT_EQ(h.rec.order(), std::vector<u32>{object_event_default::address});
    EXPECT_EQ(e.hit_flags(), 0u);
}

TEST(aiming_gun_handlers, script_routines_toggle_test_reload_range_and_variant) {
    gun_machine h(1);
    h.created();
    h.set_command(0x5);
    // The toggle answers with the bit's new state: 0x5 becomes 0x20005 and gives 1, and the second
    // toggle restores 0x5 and gives 0.
    EXPECT_EQ(call<aiming_gun_flag_toggle_tovak1>(h.ctx, 17u), 1u);
    EXPECT_EQ(h.command(), 0x20005u);
    EXPECT_EQ(call<aiming_gun_flag_test_tovak1>(h.ctx, 17u + 32), 1u);  // bit number taken mod 32
    EXPECT_EQ(call<aiming_gun_flag_toggle_tovak1>(h.ctx, 17u), 0u);
    EXPECT_EQ(h.command(), 0x5u);
    EXPECT_EQ(call<aiming_gun_flag_test_tovak1>(h.ctx, 17u), 0u);
    EXPECT_EQ(call<aiming_gun_flag_test_tovak1>(h.ctx, 2u), 1u);
    h.block().set_shots_left(-3);
    call<aiming_gun_reload_tovak1>(h.ctx);
    EXPECT_EQ(h.block().shots_left(), 48);
    EXPECT_EQ(call<aiming_gun_is_variant_1_tovak1>(h.ctx), 1u);
    entity_record(h.ctx, entity_at).set_variant(0);
    EXPECT_EQ(call<aiming_gun_is_variant_1_tovak1>(h.ctx), 0u);

    struct range_case {
        u32 target;
        s16 dx, dy;
        u32 far;
    };
    // 720 and 960 give 518400 + 921600 = 1440000, exactly 1200 squared, which still counts as
    // near; 721 gives 1441441 and is far.
    const range_case ranges[] = {{0, 0, 0, 1}, {target_at, 1200, 0, 0}, {target_at, 1201, 0, 1},
                                 {target_at, 720, -960, 0}, {target_at, 721, -960, 1}};
    for (const range_case& c : ranges) {
        actor_record(h.ctx, actor_at).set_target(c.target);
        const game_object gun = h.object(), target(h.ctx, target_at);
        // Gun minus target comes to (dx, dy, 0). In the row without a target the two centres
        // coincide, so the answer 1 there cannot come from the distance.
        gun.set_centre(0, 100), gun.set_centre(1, 0), gun.set_centre(2, -50);
        target.set_centre(0, (s16)(100 - c.dx)), target.set_centre(1, (s16)(-c.dy)), target.set_centre(2, -50);
        EXPECT_EQ(call<aiming_gun_target_far_tovak1>(h.ctx), c.far) << c.dx;
    }
}

TEST(aiming_gun_handlers, message_table_with_and_without_an_object) {
    struct message_case {
        s32 message;
        u32 argument;
        bool with_object;
        u32 answer, flags_c, flags_e, entity_flags, manager_flags;
    };
    // Message 0 clears the entity's bit 0 and sets the manager's. Message 1 ors its argument and
    // 0x4000000 into flags_e. Message 2 sets or clears bit 0 of flags_c by its argument, and is
    // the one known message that answers 0 without an object. Message 3 sets 0x40000 in flags_e.
    // Other numbers answer 0 and change nothing.
    const message_case cases[] = {
        {0, 0, true, 1, 0x3, 0x0, 0x2, 0x5},        {0, 0, false, 1, 0x3, 0x0, 0x2, 0x5},
        {1, 0x30, true, 1, 0x3, 0x4000030, 0x3, 0x4}, {1, 0x30, false, 1, 0x3, 0x0, 0x3, 0x4},
        {2, 0, true, 1, 0x2, 0x0, 0x3, 0x4},        {2, 5, true, 1, 0x3, 0x0, 0x3, 0x4},
        {2, 0, false, 0, 0x3, 0x0, 0x3, 0x4},       {3, 0, true, 1, 0x3, 0x40000, 0x3, 0x4},
        {3, 0, false, 1, 0x3, 0x0, 0x3, 0x4},       {4, 0, true, 0, 0x3, 0x0, 0x3, 0x4},
        {-1, 0, true, 0, 0x3, 0x0, 0x3, 0x4},
    };
    for (const message_case& c : cases) {
        gun_machine h(0);
        const entity_record entity(h.ctx, entity_at);
        entity.set_flags(0x3);
        object_manager_flags.set(h.ctx, 0x4);
        h.object().set_flags_c(0x3);
        h.object().set_flags_e(0);
        // Message 2 with an argument sets bit 0, so that row has to start with the bit clear for
        // the write to show.
        if (c.message == 2 && c.argument != 0) h.object().set_flags_c(0x2);
        EXPECT_EQ(call<aiming_gun_message_tovak1>(h.ctx, entity, c.with_object ? gun_at : 0u, c.message, c.argument),
                  c.answer)
            << c.message;
        EXPECT_EQ(h.object().flags_c(), c.flags_c) << c.message;
        EXPECT_EQ(h.object().flags_e(), c.flags_e) << c.message;
        EXPECT_EQ(entity.flags(), c.entity_flags) << c.message;
        EXPECT_EQ(object_manager_flags(h.ctx), c.manager_flags) << c.message;
    }
}
