// The armed carrier's commands: the path queue, the turret selectors, the
// top part's steps, and the cargo's drop, release and presence.
#include "tests/game/overlays/hud_armed_unit/hud_armed_unit_fixture.h"

using namespace armed_unit_test;

namespace {

// Addresses of up to three turret objects, one stride apart, so that each link in the selector
// test leads to a different object.
inline u32 spawned(u32 k) { return turret_at + turret_stride * k; }
constexpr u32 points_at = 0x8016f000, cargo_entity_at = 0x8016f100, cargo_object_at = 0x8016f200;

// Reads slot k of the path queue as four unsigned halves, x, y, z and extra. The casts let a
// negative coordinate be compared by its 16-bit pattern.
std::array<u16, 4> queued(const hud_armed_unit_carrier_block& p, u32 k) {
    const hud_armed_unit_path_point q = p.path_point(k);
    return {(u16)q.v(0), (u16)q.v(1), q.z(), q.extra()};
}

}  // namespace

// The queue has four slots with the oldest point in slot 0. A push into a full queue moves the
// rest down one and writes slot 3, so after pushes n = 0 to 4 slot k holds push k + 1. Slot 0, for
// example, ends as {2, 4, 101, 0xf001}.
TEST(hud_armed_unit_commands, five_pushes_keep_the_last_four) {
    carrier_scene h;
    for (u32 n = 0; n < 5; ++n) {
        const u32 at = points_at + 8 * n;
        // One word fills both halves because guest memory is little-endian: for n = 4 it is
        // 0x000a0005, x = 5 in the low half and y = 10 in the high half.
        guest_write32(h.ctx, at, 0x00020001u * (n + 1));  // x = n + 1, y = 2 (n + 1)
        guest_write16(h.ctx, at + 4, (u16)(100 + n));
        guest_write16(h.ctx, at + 6, (u16)(0xf000 + n));
        call<hud_armed_unit_path_point_push_tovak1>(h.ctx, at);
    }
    for (u32 k = 0; k < 4; ++k) {
        const u16 n = (u16)(k + 1);  // the oldest left first
        EXPECT_EQ(queued(h.block(), k), (std::array<u16, 4>{(u16)(n + 1), (u16)(2 * (n + 1)), (u16)(100 + n),
                                                             (u16)(0xf000 + n)}))
            << k;
    }
}

// Both variants of push_here must queue the carrier's own position, with the argument as the
// extra. Position words are 32 bits wide and the slots 16, so the high half is dropped without
// saturation: 0x12345 becomes 0x2345 and the argument 0x10007 becomes 7.
TEST(hud_armed_unit_commands, push_here_keeps_the_low_16_bits) {
    for (const auto& push : {std::function<void(guest_context&, u32)>(
                                 [](guest_context& c, u32 e) { call<hud_armed_unit_path_point_push_here_tovak1>(c, e); }),
                             std::function<void(guest_context&, u32)>(
                                 [](guest_context& c, u32 e) { call<hud_armed_unit_path_point_push_here_ti>(c, e); })}) {
        carrier_scene h;
        synthetic_overlay_load("ti", &overlay_base_ti, 0x80190000, 0x44800);
        // The extras 10 to 13 tag the slots, so the shift shows up by value: after one push they
        // read 11, 12, 13, 7.
        for (u32 k = 0; k < 4; ++k) h.block().path_point(k).set_extra((u16)(10 + k));
        h.carrier().set_position(0, 0x12345), h.carrier().set_position(1, -70000), h.carrier().set_position(2, 65535);
        push(h.ctx, 0x10007);
        EXPECT_EQ(queued(h.block(), 3), (std::array<u16, 4>{0x2345, (u16)(-70000 & 0xffff), 0xffff, 7}));
        EXPECT_EQ(queued(h.block(), 2)[3], 13u) << "the older points moved up one";
        EXPECT_EQ(queued(h.block(), 0)[3], 11u);
    }
}

// The reset writes 0 over a running progress. The speed limit is stored with its sign, so -30 must
// come back as -30 and not as a large unsigned value.
TEST(hud_armed_unit_commands, small_settings_of_the_path) {
    carrier_scene h;
    h.block().set_path_progress(2000);
    call<hud_armed_unit_path_progress_reset_tovak1>(h.ctx);
    EXPECT_EQ(h.block().path_progress(), 0);
    call<hud_armed_unit_path_speed_limit_set_tovak1>(h.ctx, -30);
    EXPECT_EQ(h.block().path_top_speed(), -30);
}

// Selector 0 names the link at +116, 1 the one at +124, 2 the one at +120.
TEST(hud_armed_unit_commands, turret_selectors) {
    struct selector_case {
        u32 selector;
        u32 gone;     // the link (by offset) left 0, 0 none
        s32 changed;  // the turret (by link offset) whose chance is set, -1 none
        u32 present;
    };
    // Selectors above 2, 0xffffffff included, answer 0 and change nothing. The last four rows
    // clear one link each: only the selector that names the cleared link loses its turret, so
    // selector 1 still works with +120 at 0.
    const selector_case cases[] = {
        {0, 0, 116, 1},   {1, 0, 124, 1},   {2, 0, 120, 1},     {3, 0, -1, 0},   {0xffffffff, 0, -1, 0},
        {2, 120, -1, 0},  {1, 120, 124, 1}, {0, 116, -1, 0},    {1, 124, -1, 0},
    };
    for (const selector_case& c : cases) {
        carrier_scene h;
        const hud_armed_unit_carrier_block p = h.block();
        // These are in offset order, not selector order: k = 1 is the link of selector 2 and k = 2
        // the link of selector 1.
        const u32 links[3] = {116, 120, 124};
        for (u32 k = 0; k < 3; ++k) {
            h.object_at(spawned(k), 0);
            actor(h.ctx, spawned(k)).set_firing_chance(5);
            // A cleared link is 0 while its object still exists at spawned(k). Its chance must
            // then stay 5, which shows that the setter reaches the turret through the link alone.
            guest_write32(h.ctx, p.at + links[k], links[k] == c.gone ? 0 : spawned(k));
        }
        call<hud_armed_unit_turret_fire_chance_set_tovak1>(h.ctx, c.selector, 4000);
        // Checks all three turrets, so a setter that also touched a neighbour would fail here.
        for (u32 k = 0; k < 3; ++k)
            EXPECT_EQ(actor(h.ctx, spawned(k)).firing_chance(), (s32)links[k] == c.changed ? 4000 : 5)
                << c.selector << " " << k;
        EXPECT_EQ(call<hud_armed_unit_turret_present_tovak1>(h.ctx, c.selector), c.present) << c.selector;
    }
    // A turret without an actor record keeps its words.
    carrier_scene h;
    h.object_at(spawned(0), 0);
    game_object(h.ctx, spawned(0)).set_actor(0);
    // With the actor pointer at 0, a field write through it would land at a low guest address. The
    // marker at 88 shows that the setter checks the pointer first.
    guest_write32(h.ctx, 88, 0x5a5a);
    h.block().set_turret(0, spawned(0));
    call<hud_armed_unit_turret_fire_chance_set_tovak1>(h.ctx, 0u, 4000);
    EXPECT_EQ(guest_read32(h.ctx, 88), 0x5a5au);
}

// Turning counts the step up to 36 and returning counts it down to 0. Each call answers 0 while it
// still moves and 1 once the end is already reached. The yaws in the table fit an eased curve, 448
// * (1 - cos(180 degrees * step / 36)): step 1 gives 1, step 18 gives 448, step 35 gives 894 and
// step 36 gives 896.
TEST(hud_armed_unit_commands, top_part_steps) {
    struct step_case {
        bool turn;
        s16 step;
        u32 answer;
        s16 step_after, yaw_after;
    };
    const step_case cases[] = {
        {true, 35, 0, 36, 896}, {true, 36, 1, 36, -1}, {true, 17, 0, 18, 448}, {true, 0, 0, 1, 1},
        {false, 1, 0, 0, 0},    {false, 0, 1, 0, -1},  {false, 19, 0, 18, 448}, {false, 36, 0, 35, 894},
    };
    for (const step_case& c : cases) {
        // The routine exists in both the tovak1 and the tovak2b image, and every row must hold for
        // both.
        for (const bool second_image : {false, true}) {
            carrier_scene h;
            synthetic_overlay_load("tovak2b", &overlay_base_tovak2b, 0x80190000, 0x23400);
            h.block().set_top_step(c.step);
            // A yaw of -1 is not on the curve. The two end-stop rows expect it back, which proves
            // that a call answering 1 leaves the yaw alone.
            h.block().set_top_yaw(-1);
            u32 answer;
            if (c.turn)
                answer = second_image ? call<hud_armed_unit_top_turn_step_tovak2b>(h.ctx)
                                      : call<hud_armed_unit_top_turn_step_tovak1>(h.ctx);
            else
                answer = second_image ? call<hud_armed_unit_top_return_step_tovak2b>(h.ctx)
                                      : call<hud_armed_unit_top_return_step_tovak1>(h.ctx);
            EXPECT_EQ(answer, c.answer) << c.turn << " " << c.step;
            EXPECT_EQ(h.block().top_step(), c.step_after) << c.turn << " " << c.step;
            EXPECT_EQ(h.block().top_yaw(), c.yaw_after) << c.turn << " " << c.step;
        }
    }
}

// The drop rotates two offsets by the carrier's placement and adds its position: (10, -20, 30)
// gives the cargo's place and (1, 2, 3) the launch point. After a quarter turn (1024 of 4096) the
// first becomes (30, -20, -10), so x = 1030 and z = 2990. A sum of 32770 stops at 32767 instead of
// wrapping.
TEST(hud_armed_unit_commands, cargo_drop_places_the_cargo_in_the_carriers_frame) {
    struct drop_case {
        s32 x;
        u32 rotation;  // about y
        s16 want_x, want_z, launch_x, launch_z;
    };
    const drop_case cases[] = {
        {1000, 0, 1010, 3030, 1001, 3003},
        {1000, 1024, 1030, 2990, 1003, 2999},  // turned a quarter: x' = z, z' = -x
        {32760, 0, 32767, 3030, 32761, 3003},  // saturated to 16 bits
    };
    for (const drop_case& c : cases) {
        carrier_scene h;
        const game_object o = h.carrier();
        call<rotation_about_y>(h.ctx, c.rotation, o.placement());
        o.set_position(0, c.x), o.set_position(1, 2000), o.set_position(2, 3000);
        // The two offsets, written byte by byte where the module keeps them.
        const u8 offsets[16] = {10, 0, 0xec, 0xff, 30, 0, 0x55, 0x55, 1, 0, 2, 0, 3, 0, 0x66, 0x66};
        // The bytes are little-endian halves, so 0xec, 0xff is -20. The fourth half of each offset
        // (0x5555, 0x6666) is filler that must not turn up in any result.
        for (u32 i = 0; i < 16; ++i) guest_write8(h.ctx, image(0xe88) + i, offsets[i]);
        const entity_record cargo(h.ctx, cargo_entity_at);
        // Only bit 0 may be cleared by the drop; 0x4010 must survive.
        cargo.set_flags(0x4011);
        h.block().set_cargo_entity(cargo_entity_at);
        EXPECT_EQ(call<hud_armed_unit_cargo_drop_tovak1>(h.ctx), 0u);
        EXPECT_EQ(std::vector<s16>({cargo.position(0), cargo.position(1), cargo.position(2)}),
                  std::vector<s16>({c.want_x, 1980, c.want_z}))
            << c.x << " " << c.rotation;
        EXPECT_EQ(std::vector<s16>({(s16)guest_read16(h.ctx, image(0x3437c)), (s16)guest_read16(h.ctx, image(0x3437e)),
                                    (s16)guest_read16(h.ctx, image(0x34380))}),
                  std::vector<s16>({c.launch_x, 2002, c.launch_z}));
        EXPECT_EQ(cargo.flags(), 0x4010u) << "no longer spawned";
        // Order matters here: the entity leaves its cell list before an object is made from it.
        EXPECT_EQ(h.rec.order(), std::vector<u32>({entity_cell_unlink::address, object_create::address}));
        EXPECT_EQ(h.rec.calls[0].a0, cargo_entity_at);
        EXPECT_EQ(h.rec.calls[0].a1, 0u);
        EXPECT_EQ(h.rec.calls[1].a0, cargo_entity_at);
        EXPECT_EQ(h.rec.calls[1].a1, 0u) << "no parent";
        EXPECT_EQ(h.block().cargo_entity(), cargo_entity_at) << "still carried until released";
        EXPECT_EQ(call<hud_armed_unit_cargo_present_tovak1>(h.ctx), 1u);
    }
}

// Without a cargo entity the drop must return before it calls or writes anything.
TEST(hud_armed_unit_commands, cargo_drop_without_cargo_does_nothing) {
    carrier_scene h;
    h.block().set_cargo_entity(0);
    // What a drop through a record at 0 would write: the words at 0 and the launch point.
    for (u32 i = 0; i < 68; i += 4) guest_write32(h.ctx, i, 0x1234);
    // Covers the x and y halves of the launch point, which a drop that computed first and checked
    // later would overwrite.
    guest_write32(h.ctx, image(0x3437c), 0xabcdabcd);
    EXPECT_EQ(call<hud_armed_unit_cargo_drop_tovak1>(h.ctx), 0u);
    EXPECT_TRUE(h.rec.calls.empty());
    for (u32 i = 0; i < 68; i += 4) EXPECT_EQ(guest_read32(h.ctx, i), 0x1234u) << i;
    EXPECT_EQ(guest_read32(h.ctx, image(0x3437c)), 0xabcdabcdu);
    EXPECT_EQ(call<hud_armed_unit_cargo_present_tovak1>(h.ctx), 0u);
}

// Release clears both cargo links and adds 0x4000000 to the flags of the linked object, keeping
// the 0x40 already there. The class 9 activation is called once whether or not an object is
// linked.
TEST(hud_armed_unit_commands, cargo_release_marks_the_cargo_and_wakes_class_9) {
    for (const bool with_object : {true, false}) {
        carrier_scene h;
        const game_object cargo(h.ctx, cargo_object_at);
        cargo.set_flags_e(0x40);
        h.block().set_cargo_entity(cargo_entity_at);
        // In the second pass the object still exists but is not linked, so its flags must stay
        // 0x40.
        h.block().set_cargo_object(with_object ? cargo_object_at : 0);
        call<hud_armed_unit_cargo_release_tovak1>(h.ctx);
        EXPECT_EQ(h.block().cargo_entity(), 0u);
        EXPECT_EQ(h.block().cargo_object(), 0u);
        EXPECT_EQ(cargo.flags_e(), with_object ? 0x4000040u : 0x40u);
        EXPECT_EQ(h.rec.order(), std::vector<u32>({objects_activate_class9::address})) << "with +132 = 0 too";
    }
}
