// The rotating machine's visibility and motor sound, its hum, operations,
// messages and event handler (with case offsets a test layout knows), and
// the ring mesh builder, through the rows of tovak1 and tovak2d.
#include "tests/game/overlays/rotating_gte_object/rotator_fixture.h"

using namespace rotator_test;

// Each case starts in the opposite state, so a handler that changed nothing would fail. The checks
// cover the object, its skeleton and its mesh instance, which have to change together.
TEST(rotator_cell_and_motor, hides_the_machine_while_its_cell_is_not_drawn) {
    struct cell_case {
        const char* what;
        u32 cell;
        u8 cell_flags;
        bool hidden;
    };
    // Bit 0 of the cell's flags decides: 0x3 is drawn and 0x2 is not. A lookup that finds no cell
    // leaves the machine visible.
    const cell_case cases[] = {{"no cell", 0, 0, false}, {"a drawn cell", cell_at, 0x3, false},
                               {"a cell not drawn", cell_at, 0x2, true}};
    for (const cell_case& c : cases) {
        SCOPED_TRACE(c.what);
        rotator_machine h;
        h.set_up();
        const game_object o = h.object();
        // -70000 does not fit in 16 bits, so the lookup must receive the full signed coordinate.
        o.set_position_x(-70000), o.set_position_z(5000);
        h.cell = c.cell;
        grid_cell(h.ctx, cell_at).set_flags(c.cell_flags);
        // Start from the other state.
        h.skeleton().set_flags(c.hidden ? 0x100 : 0x121);
        // Hiding adds 0x10001 here, 0x21 to the skeleton's flags and 0x1 to the instance's. The
        // remaining bits, 0x2, 0x100 and 0x10, are there to show that unrelated flags survive in
        // both directions.
        o.set_flags_d(c.hidden ? 0x2 : 0x10003);
        h.instance().set_flags(c.hidden ? 0x10 : 0x11);
        h.image.cell_and_motor(h.ctx);
        const recorded_call lookup = h.rec.to(map_cell_lookup::address)[0];
        EXPECT_EQ((s32)lookup.a0, -70000);
        EXPECT_EQ(lookup.a1, 5000u);
        EXPECT_EQ(o.map_cell(), c.cell);
        EXPECT_EQ(h.skeleton().flags(), c.hidden ? 0x121u : 0x100u);
        EXPECT_EQ(o.flags_d(), c.hidden ? 0x10003u : 0x2u);
        EXPECT_EQ(h.instance().flags(), c.hidden ? 0x11u : 0x10u);
    }
}

// The first call finds motor_voice at -1 and starts the sound without asking for the drive state.
// Later calls find the kept handle, so they query the state and adjust the pitch of the running
// voice instead.
TEST(rotator_cell_and_motor, starts_the_motor_then_steers_its_pitch_by_the_drive_state) {
    rotator_machine h;
    h.set_up();
    h.image.cell_and_motor(h.ctx);
    ASSERT_EQ(h.played.size(), 1u);
    EXPECT_EQ(h.played[0], (std::array<u32, 5>{80, 0, object_at + 40, private_at + 12, 0}));
    EXPECT_EQ(h.block().motor_voice(), voice);
    EXPECT_TRUE(h.rec.to(drive_state_query::address).empty());

    struct pitch_case {
        u32 before, state, after;
    };
    // State 8 raises the pitch by 32 up to 8192, so 8180 stops there instead of reaching 8212. The
    // other states tried lower it by 64 down to 7168: 8192 becomes 8128, while 7200 would give
    // 7136 and is held at 7168.
    const pitch_case cases[] = {{7168, 8, 7200}, {8180, 8, 8192}, {8192, 8, 8192}, {7200, 0, 7168},
                                {7168, 3, 7168}, {8192, 9, 8128}};
    for (const pitch_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.before << " " << c.state);
        // Without this the size checks below would also count the calls of earlier cases.
        h.rec.calls.clear();
        h.block().set_motor_pitch(c.before);
        h.drive_state = c.state;
        h.image.cell_and_motor(h.ctx);
        EXPECT_EQ(h.block().motor_pitch(), c.after);
        ASSERT_EQ(h.rec.to(drive_state_query::address).size(), 1u);
        EXPECT_EQ(h.rec.to(drive_state_query::address)[0].a0, 80u);
        // The pitch is sent even when it did not change, as in the cases that already stand at a
        // limit.
        ASSERT_EQ(h.rec.to(sound_pitch_set::address).size(), 1u);
        const recorded_call set = h.rec.to(sound_pitch_set::address)[0];
        EXPECT_EQ(set.a0, (u32)voice);
        EXPECT_EQ(set.a1, 1u);
        EXPECT_EQ(set.a2, c.after);
    }
    // Still the one start from before the loop: the kept handle prevents a second motor voice.
    EXPECT_EQ(h.played.size(), 1u);
}

// Set-up leaves hum_voice at -1, so the first call plays and stores the handle; the second sees a
// handle and does nothing.
TEST(rotator_hum_start, plays_sound_81_once) {
    rotator_machine h;
    h.set_up();
    h.image.hum_start(h.ctx);
    h.image.hum_start(h.ctx);
    ASSERT_EQ(h.played.size(), 1u);
    EXPECT_EQ(h.played[0], (std::array<u32, 5>{81, 0, object_at + 40, private_at + 20, 0}));
    EXPECT_EQ(h.block().hum_voice(), voice);
}

TEST(rotator_operations, keep_a_value_and_a_colour_mode) {
    for (const machine_image* image : {&rotator_test::tovak1_machine, &rotator_test::tovak2d_machine}) {
        SCOPED_TRACE(image->name);
        rotator_machine h(*image);
        h.set_up();
        // A value with all four bytes in use shows that nothing is narrowed between storing and
        // reading back.
        image->value_set(h.ctx, 0xdeadbeef);
        EXPECT_EQ(h.block().kept_value(), 0xdeadbeefu);
        EXPECT_EQ(image->value_get(h.ctx), 0xdeadbeefu);
        // The mode is kept in 16 bits, so the upper half of the argument is dropped and 0x10002 is
        // stored as 2.
        image->colour_mode_set(h.ctx, 0x10002);
        EXPECT_EQ(h.block().colour_mode(), 2);
    }
}

namespace {
// An entry is four 16-bit values, 8 bytes in all. The fourth marks the end: the lists below close
// with a negative one, while 0, 1, 3 and 7 belong to ordinary entries.
void place_point(guest_context& ctx, u32 i, s16 x, s16 y, s16 z, s16 w) {
    const short_vector p(ctx, list_at + 8 * i);
    p.set_x(x), p.set_y(y), p.set_z(z), p.set_spare((u16)w);
}
}  // namespace

TEST(rotator_nearest_point, answers_the_first_of_the_nearest_entries) {
    struct point { s16 x, y, z, w; };
    struct nearest_case {
        const char* what;
        std::vector<point> list;
        s32 nearest;  // entry index, -1 for 0
    };
    // Seen from (-100, 20, 30), the fifth list has squared distances 100, 100 and 1, so entry 2
    // wins; in the sixth they are 10000, 10000 and 2. The fourth list places an exact match behind
    // the end marker, where it must not be found.
    const nearest_case cases[] = {
        {"an empty list", {{0, 0, 0, -1}}, -1},
        {"the nearer of two", {{500, 0, 0, 0}, {-90, 20, 30, 3}, {0, 0, 0, -2}}, 1},
        {"a tie goes to the first", {{-110, 20, 30, 0}, {-90, 20, 30, 0}, {0, 0, 0, -1}}, 0},
        {"past the end does not count", {{1000, 0, 0, 0}, {0, 0, 0, -1}, {-100, 20, 30, 0}}, 0},
        {"only a strictly nearer entry wins", {{-90, 20, 30, 0}, {-110, 20, 30, 7}, {-100, 20, 29, 1}, {0, 0, 0, -1}}, 2},
        {"y and z count", {{-100, 120, 30, 0}, {-100, 20, -70, 0}, {-100, 21, 31, 0}, {0, 0, 0, -1}}, 2},
    };
    for (const nearest_case& c : cases) {
        SCOPED_TRACE(c.what);
        rotator_machine h;
        const game_object o = h.object();
        // Just the low 16 bits of the position take part: 0x10000 - 100 reads as -100 and 30 -
        // 0x20000 as 30. Using the whole x of 65436 would make the entry at 500 the nearer one in
        // the second case.
        o.set_position_x(-100 + 0x10000), o.set_position_y(20), o.set_position_z(30 - 0x20000);
        for (u32 i = 0; i < c.list.size(); ++i)
            place_point(h.ctx, i, c.list[i].x, c.list[i].y, c.list[i].z, c.list[i].w);
        // The answer is the guest address of the entry, not its index, and 0 when the list holds
        // no entry.
        EXPECT_EQ(h.image.nearest_point(h.ctx, list_at), c.nearest < 0 ? 0u : list_at + 8 * (u32)c.nearest);
    }
}

// Entry 4095 is the last one examined and is nearer than the 500s before it. Entry 4096 would win
// at distance 1, so finding 4095 fixes the limit exactly.
TEST(rotator_nearest_point, a_list_without_an_end_is_cut_after_4096_entries) {
    rotator_machine h;
    h.object().set_position_x(0), h.object().set_position_y(0), h.object().set_position_z(0);
    for (u32 i = 0; i < 4200; ++i) place_point(h.ctx, i, 500, 0, 0, 0);
    place_point(h.ctx, 4095, 100, 0, 0, 0);
    place_point(h.ctx, 4096, 1, 0, 0, 0);  // beyond the cut
    EXPECT_EQ(h.image.nearest_point(h.ctx, list_at), list_at + 8 * 4095);
}

// Messages 0 and 1 each take one bit of the command word and need a live object. Message 2
// unspawns in either case, message 3 only once the object is gone, and the other numbers tried
// answer 0 and change nothing.
TEST(rotator_message, consumes_the_script_signals_and_unspawns_the_entity) {
    struct message_case {
        s32 message;
        bool live;
        u32 answer;
        u32 command, entity_a, entity_b, manager;  // afterwards
    };
    // Every word has extra bits set, so clearing too much shows. Message 0 removes 0x10000 from
    // 0x30001, and message 1 removes 0x20000. Unspawning takes bit 0 from 0x11, and message 3 also
    // takes 0x41 from 0xc3, leaving 0x82.
    const u32 command = 0x30001, entity_a = 0x11, entity_b = 0xc3, manager = 0x4;
    const message_case cases[] = {
        {0, true, 1, 0x20001, entity_a, entity_b, manager},
        {1, true, 1, 0x10001, entity_a, entity_b, manager},
        {0, false, 0, command, entity_a, entity_b, manager},
        {2, true, 1, command, 0x10, entity_b, manager | 1},
        {2, false, 1, command, 0x10, entity_b, manager | 1},
        {3, true, 1, command, entity_a, entity_b, manager},
        {3, false, 1, command, 0x10, 0x82, manager | 1},
        {4, true, 0, command, entity_a, entity_b, manager},
        {-1, true, 0, command, entity_a, entity_b, manager},
    };
    for (const message_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.message << " " << c.live);
        rotator_machine h;
        h.actor().set_command(command);
        h.entity().set_flags(entity_a), h.entity().set_flags_b(entity_b);
        object_manager_flags.set(h.ctx, manager);
        // An object address of 0 tells the handler that the entity has no live object.
        EXPECT_EQ(h.image.message(h.ctx, entity_at, c.live ? object_at : 0, c.message), c.answer);
        EXPECT_EQ(h.actor().command(), c.command);
        EXPECT_EQ(h.entity().flags(), c.entity_a);
        EXPECT_EQ(h.entity().flags_b(), c.entity_b);
        EXPECT_EQ(object_manager_flags(h.ctx), c.manager);
    }
    // A signal answers once per setting.
    rotator_machine h;
    // The first message clears the bit it reports, so the second finds it gone and answers 0 until
    // something sets it again.
    h.actor().set_command(0x10000);
    EXPECT_EQ(h.image.message(h.ctx, entity_at, object_at, 0), 1u);
    EXPECT_EQ(h.image.message(h.ctx, entity_at, object_at, 0), 0u);
}

namespace {

// A table whose three known cases lie at code offsets of the handler, and
// one entry naming code elsewhere in the image.
constexpr u32 case_a = 0x1ad80, case_b = 0x1ada0, case_c = 0x1adc0, elsewhere = 0x20000;
// A copy of the tovak1 layout in which the three known cases have offsets, so that rotator_event
// can match table words against them and run its own code for those.
const rotator_layout with_cases = [] {
    rotator_layout l = rotator_in_tovak1;
    l.hit_cases[0] = case_a, l.hit_cases[1] = case_b, l.hit_cases[2] = case_c;
    return l;
}();

// Writes the 16-word jump table into the loaded image. Hit classes 3 to 18 select words 0 to 15:
// class 4 reads word 1, case_b, class 6 reads word 3, elsewhere, and class 18 the last word,
// case_b again.
struct hit_machine : rotator_machine {
    hit_machine() {
        const u32 table[16] = {case_a, case_b, case_c, elsewhere, case_a, case_a, case_a, case_a,
                               case_a, case_a, case_a, case_a, case_a, case_a, case_a, case_b};
        // The table holds absolute guest addresses, so both its place and its contents go through
        // image_address.
        for (u32 k = 0; k < 16; ++k) guest_write32(ctx, image_address(0xc74 + 4 * k), image_address(table[k]));
        rec.watch(image_address(elsewhere));
    }
    object_event hit(u32 kind, u32 flags = 0, u16 type = 1) {
        const object_event e(ctx, event_at);
        e.set_type(type);
        // The high byte is filled to show that it plays no part in choosing the class.
        e.set_value_high((s16)(0x3a00 | kind));  // the class is the low byte
        e.set_hit_flags(flags);
        return e;
    }
    std::vector<u32> sounds() {
        std::vector<u32> out;
        for (const auto& p : played) out.push_back(p[0]);
        return out;
    }
};

// Finds the smallest seed whose next random step has bit 16 set, using the same wrapping 32-bit
// arithmetic as the game. Seeds 1 and 2 fail; 3 steps to 0xc5531b80 and is returned.
u32 seed_with_bit_16() {
    for (u32 s = 1;; ++s)
        if ((s * 0x41c64e6du + 12345u) & 0x10000) return s;
}

}  // namespace

TEST(rotator_event, hit_classes_pick_their_case_from_the_table) {
    struct kind_case {
        u32 kind, flags;
        u16 type;
        u32 seed;
        std::vector<u32> sounds;
        bool elsewhere_called;
    };
    // Class 4 picks its sound by bit 16 of the next random step: seed 0 steps to 12345, where the
    // bit is clear, and gives 84; the other seed gives 85. Classes 2 and 19 lie just outside the
    // table, and hit flag 8 or event type 4 keeps class 3 silent.
    const kind_case cases[] = {
        {3, 0, 1, 0, {86}, false},  {4, 0, 1, 0, {84}, false}, {4, 0, 1, seed_with_bit_16(), {85}, false},
        {5, 0, 1, 0, {}, false},    {6, 0, 1, 0, {}, true},    {18, 0, 1, 0, {84}, false},
        {2, 0, 1, 0, {}, false},    {19, 0, 1, 0, {}, false},  {3, 8, 1, 0, {}, false},
        {3, 0, 4, 0, {}, false},
    };
    for (const kind_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " flags " << c.flags << " type " << c.type);
        hit_machine h;
        h.set_up();
        // Set-up leaves last_hit_sound at 0, so frame 100 is late enough for sound 86 to play.
        game_progress(h.ctx).set_session_frames(100);
        // This must follow set_up, which draws a random number itself and would move the seed on.
        game_random_seed.set(h.ctx, c.seed);
        const object_event e = h.hit(c.kind, c.flags, c.type);
        rotator_event(h.ctx, with_cases, e);
        EXPECT_EQ(h.sounds(), c.sounds);
        // The sound number is compared with itself, so this checks the remaining arguments. The
        // fourth is 0: unlike the motor and the hum, a hit sound keeps no handle.
        for (const auto& p : h.played) EXPECT_EQ(p, (std::array<u32, 5>{p[0], 0, object_at + 40, 0, 0}));
        const auto other = h.rec.to(h.image_address(elsewhere));
        EXPECT_EQ(other.size(), c.elsewhere_called ? 1u : 0u);
        if (c.elsewhere_called) { EXPECT_EQ(other[0].a0, event_at); }
        // Code elsewhere ends the handler itself; every other path hands the event on.
        const auto defaults = h.rec.to(object_event_default::address);
        ASSERT_EQ(defaults.size(), c.elsewhere_called ? 0u : 1u);
        if (!c.elsewhere_called) { EXPECT_EQ(defaults[0].a0, event_at); }
        // The seed moves exactly one step when 84 or 85 was chosen, and stays put on the other
        // paths.
        EXPECT_EQ(game_random_seed(h.ctx),
                  c.sounds == std::vector<u32>{84} || c.sounds == std::vector<u32>{85} ? c.seed * 0x41c64e6du + 12345u
                                                                                      : c.seed);
    }
}

// Sound 86 plays at 100, 106 and 112. Frames 101, 105 and 111 come less than six frames after the
// last one played and stay silent.
TEST(rotator_event, sound_86_plays_at_most_once_every_six_frames) {
    hit_machine h;
    h.set_up();
    for (const u32 frame : {100u, 101u, 105u, 106u, 111u, 112u}) {
        game_progress(h.ctx).set_session_frames(frame);
        rotator_event(h.ctx, with_cases, h.hit(3));
    }
    EXPECT_EQ(h.sounds(), (std::vector<u32>{86, 86, 86}));
    // Silent hits do not move this mark. If the one at 105 did, 106 would be too early and steady
    // hits could mute the sound for good.
    EXPECT_EQ(h.block().last_hit_sound(), 112u);
}

TEST(rotator_event, the_images_know_no_case_so_the_handler_keeps_running_from_the_image) {
    // Without native cases every table word runs as the image's code.
    for (const rotator_layout* l : {&rotator_in_tovak1, &rotator_in_tovak2b, &rotator_in_tovak2d,
                                    &rotator_in_tovak4d, &rotator_in_ti})
        for (const u32 c : l->hit_cases) EXPECT_EQ(c, 0u);
    // The table is filled as before, but the plain layout has 0 for its cases, so word 3 is run at
    // its image address.
    hit_machine h;
    h.set_up();
    rotator_event(h.ctx, rotator_in_tovak1, h.hit(6));
    EXPECT_EQ(h.rec.to(h.image_address(elsewhere)).size(), 1u);
    EXPECT_TRUE(h.played.empty());
}
