// The Bezier path mover on a synthetic tovak4c image: its creation (speed,
// variant, nearest node), placement on the curve with snap and smoothing,
// the wraps at both ends, a lap, the halts and the messages.
#include "tests/game/overlays/path_mover/path_mover_fixture.h"

using namespace path_test;
using namespace bezier_mover;

namespace {

// The private block starts 196 bytes into the object, so expected arguments such as obj + 40 and
// block + 12 are addresses inside one object. The controller tests lay their movers out with the
// same offset.
constexpr u32 obj = 0x80150000, block = obj + 196, entity = 0x80151000, motion = 0x80152000, body = 0x80153000,
              prim = 0x80153100, foreign = 0x80154000;
// What the sound_play stub returns; a moving update has to store it in the block as the sound now
// playing.
constexpr s32 handle = 40;

// Sets up one object with its records and two paths of two segments, and replaces the curve and
// placement services with simple arithmetic, so expected positions can be worked out by hand.
struct mover_machine : path_machine {
    // One entry for each object_set_position call; an empty list shows that the mover stayed
    // unplaced.
    std::vector<std::array<s32, 3>> placed;
    u32 closed = 0, open = 0;  // two-segment paths

    // Variant 2 is the default because it adds no lift and leaves height and radius alone. The
    // setting keeps its sign through the u16 cast, since creation reads it back as a signed speed.
    mover_machine(u8 variant = 2, s16 setting = 0) {
        const game_object o(ctx, obj);
        o.set_private_block(block);
        o.set_entity(entity);
        o.set_motion(motion);
        o.set_collision_body(body);
        collision_body(ctx, body).set_prims(prim);
        // Creation and update take no object argument; they find the mover through current_object.
        current_object.set(ctx, obj);
        entity_record(ctx, entity).set_variant(variant);
        entity_record(ctx, entity).set_state_a_low((u16)setting);
        // Segment 0 from node A to node B, segment 1 back to A (closed) or on to C (open).
        const u32 a = vertex(0, 0, 0), a1 = vertex(100, 0, 0), a2 = vertex(200, 0, 0), b = vertex(4096, 0, 0);
        const u32 b1 = vertex(4096, 0, 100), b2 = vertex(4096, 0, 200), c = vertex(0, 0, 4096);
        // n1 ends on vertex a, where n0 starts, so wrapping around this path is continuous. n2
        // ends on c instead, which leaves a gap between the end of the path and its start.
        const u32 n0 = node({a, a1, a2, b}), n1 = node({b, b1, b2, a}), n2 = node({b, b1, b2, c});
        closed = path({n0, n1});
        open = path({n0, n2});
        // The curve is the straight line from P0 to P3 in these stand-ins.
        stub_at<bezier_cubic>([](guest_context& c) {
            // The first four arguments arrive in registers and the fifth, the curve fraction, on
            // the stack at sp + 16. With 4096 as one, t = 2048 between 0 and 4096 gives 4096 *
            // 2048 >> 12 = 2048.
            const s32 t = (s32)guest_read32(c, c.sp() + 16);
            c.v0() = (u32)((s32)c.a0() + (((s32)c.a3() - (s32)c.a0()) * t >> 12));
        });
        stub_at<bezier_tangent>([](guest_context& c) { c.v0() = c.a3() - c.a0(); });
        // Writes the position back into the object because the next update averages from it;
        // without this the smoothing would start from a stale place.
        stub_at<object_set_position>([this](guest_context& c) {
            const long_vector v(c, c.a1());
            placed.push_back({v.x(), v.y(), v.z()});
            game_object(c, c.a0()).set_position(0, v.x());
            game_object(c, c.a0()).set_position(1, v.y());
            game_object(c, c.a0()).set_position(2, v.z());
            EXPECT_EQ(c.a2(), 0u);
        });
        rc.watch(sound_play::address, (u32)handle);
        rc.watch_all({sound_stop::address, angles_toward_point::address, object_event_default::address});
    }
    bezier_mover_block p() { return bezier_mover_block(ctx, block); }
    game_object o() { return game_object(ctx, obj); }
    // Puts the block straight into a running state without creation. Sound -1 means none is
    // playing, so a test that needs one already running must set it after this call.
    void on(u32 path, s32 t, s16 speed, u8 flags = 0) {
        p().set_path(path);
        p().set_curve(t);
        p().set_speed(speed);
        p().set_flags(flags);
        p().set_sound(-1);
    }
    void update() { call<bezier_mover_update_tovak4c>(ctx); }
};

// Checks that creation turns the setting into a speed by dividing by 30 toward zero, with 0
// standing for the default 16, and that the variant decides height and radius.
TEST(bezier_mover, create_takes_speed_variant_and_nearest_node) {
    struct case_ {
        u8 variant;
        s16 setting, want_speed;
        s16 want_height;
        u16 want_radius;
    };
    // 45 / 30 gives 1 and -45 / 30 gives -1, while 29 and -29 both give 0: a small nonzero setting
    // yields a standing mover, not the default speed.
    const case_ cases[] = {{0, 0, 16, -1500, 7}, {1, 45, 1, 0, 600}, {2, -45, -1, 123, 7},
                           {0, 29, 0, -1500, 7}, {1, -29, 0, 0, 600}, {2, 60, 2, 123, 7}};
    for (auto c : cases) {
        mover_machine m(c.variant, c.setting);
        // Height 123 and radius 7 are marks: variant 2 must leave both, variant 0 replaces just
        // the height, and variant 1 replaces both.
        guest_write16(m.ctx, at(l.height), 123);
        m.o().set_radius(7);
        collision_prim(m.ctx, prim).set_flags(0x8);
        // The lookup stub answers this exact mask, filter and start; a creation that asked with
        // other arguments would get 0 and end up without a path.
        m.refs[{4u, -1, 0u}] = m.closed;
        m.o().set_position(0, 4000);  // nearest to node 1
        call<bezier_mover_create_tovak4c>(m.ctx);
        EXPECT_EQ(m.p().speed(), c.want_speed) << c.setting;
        EXPECT_EQ((s16)guest_read16(m.ctx, at(l.height)), c.want_height) << (int)c.variant;
        EXPECT_EQ(m.o().radius(), c.want_radius) << (int)c.variant;
        if (c.variant == 1) { EXPECT_EQ(m.o().radius_squared(), 360000); }
        EXPECT_EQ(m.p().path(), m.closed);
        EXPECT_EQ(m.p().node(), 1);
        // The curve position holds the node number above 12 bits of fraction, so 1 << 12 is the
        // very start of segment 1.
        EXPECT_EQ(m.p().curve(), 1 << 12);
        EXPECT_EQ(m.p().flags(), bezier_mover_bits::snap);
        EXPECT_EQ(m.p().sound(), -1);
        EXPECT_EQ(collision_body(m.ctx, body).summary() & 0x8000, 0x8000);
        // The earlier 0x8 is gone: the primitive's flags are replaced, not added to.
        EXPECT_EQ(collision_prim(m.ctx, prim).flags(), 0x100);
        EXPECT_EQ(collision_prim(m.ctx, prim).surface_flags(), 0x8000000u);
    }
    mover_machine none;  // no path: curve 0, never moves
    call<bezier_mover_create_tovak4c>(none.ctx);
    EXPECT_EQ(none.p().path(), 0u);
    EXPECT_EQ(none.p().curve(), 0);
    none.update();
    EXPECT_TRUE(none.placed.empty());
}

// Distances summed in 32 bits: a far point wraps and can win; ties keep the
// lower node.
TEST(bezier_mover, nearest_node_compares_wrapped_sums_and_keeps_the_first_tie) {
    struct case_ {
        s32 x, y, z;
        u32 want;
    };
    // In the last row node 0 is 61440 away, and 61440 squared is 3774873600. Node 1's 0 beats it
    // only if the sums are compared as unsigned; as signed numbers the first sum would be negative
    // and win.
    const case_ cases[] = {
        {2048, 0, 0, 0},        // halfway: a tie, node 0
        {3000, 0, 0, 1},        // nearer node 1
        {0, 0, 0, 0},
        {-61440, 0, 0, 1},  // node 0 is nearer, but node 1's dx 65536 squares to 0 in 32 bits
    };
    for (auto c : cases) {
        mover_machine m;
        const long_vector v(m.ctx, 0x80155000);
        v.set_x(c.x), v.set_y(c.y), v.set_z(c.z);
        EXPECT_EQ(call<bezier_path_nearest_node_tovak4c>(m.ctx, v.at, m.closed), c.want) << c.x;
    }
    mover_machine m;
    const u32 empty_path = m.path({});
    EXPECT_EQ(call<bezier_path_nearest_node_tovak4c>(m.ctx, 0x80155000u, empty_path), no_node);
    // A path without nodes leaves its mover standing, logged once.
    m.refs[{4u, -1, 0u}] = empty_path;
    call<bezier_mover_create_tovak4c>(m.ctx);
    // With no nearest node, the node part of the curve position becomes 0xff and the fraction 0.
    EXPECT_EQ(m.p().curve(), 0xff << 12);
    // Three updates, so that a message logged on every frame would show up as a second match in
    // the log.
    for (int i = 0; i < 3; ++i) m.update();
    EXPECT_TRUE(m.placed.empty());
    EXPECT_TRUE(m.rc.to(sound_play::address).empty());
    const std::string log = m.read_file("qel.log");
    const auto first = log.find("has no node here");
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(log.find("has no node here", first + 1), std::string::npos);
}

TEST(bezier_mover, a_node_beyond_the_group_leaves_the_mover_standing) {
    mover_machine m;
    // The machine has made three node entries, so number 9 lies past the group's count. Curve 1 <<
    // 12 selects that second link, and the update must then neither place nor advance the mover.
    const u32 bad = m.path({0, 9});
    m.on(bad, 1 << 12, 16, bezier_mover_bits::snap);
    m.update();
    EXPECT_TRUE(m.placed.empty());
    EXPECT_EQ(m.p().curve(), 1 << 12);
}

// Snap places the object on the curve point; after that it closes half the
// distance each frame; the variant lifts it after the averaging.
TEST(bezier_mover, placement_snaps_then_smooths_with_the_variant_lift) {
    struct case_ {
        u8 variant;
        s32 lift;
    };
    // The lift is 20 for variant 0, 100 for variant 1 and none for variant 2.
    for (auto c : {case_{0, 20}, case_{1, 100}, case_{2, 0}}) {
        mover_machine m(c.variant);
        m.on(m.closed, 2048, 0, bezier_mover_bits::snap);
        // A snap has to ignore this old x; averaging would give (9000 + 2048) / 2 = 5524 instead
        // of 2048.
        m.o().set_position(0, 9000);
        m.update();
        ASSERT_EQ(m.placed.size(), 1u);
        EXPECT_EQ(m.placed[0], (std::array<s32, 3>{2048, c.lift, 0}));
        // The first update has used up the snap flag, so this one averages: (4048 + 2048) / 2 =
        // 3048. The y left by the first placement is halved toward 0 and lifted again, which for
        // variant 0 makes 10 + 20 = 30.
        m.o().set_position(0, 4048);
        m.update();
        EXPECT_EQ(m.placed[1], (std::array<s32, 3>{3048, c.lift / 2 + c.lift, 0})) << (int)c.variant;
        const motion_record mr(m.ctx, motion);
        EXPECT_EQ(mr.commands() & turned, turned);
        const auto turn = m.rc.to(angles_toward_point::address);
        ASSERT_EQ(turn.size(), 2u);
        EXPECT_EQ(turn[0].a0, zero_vector);
        EXPECT_EQ(turn[0].a2, motion + 24);
        EXPECT_EQ(long_vector(m.ctx, turn[0].a1).x(), 4096);  // the stand-in's tangent: P3 - P0
        EXPECT_EQ(long_vector(m.ctx, turn[0].a1).y(), 0);
    }
}

// Two segments at speed 16: the ends wrap; onto a segment that does not
// continue the last one the mover snaps.
TEST(bezier_mover, wraps_both_ways_and_snaps_on_an_open_path) {
    struct case_ {
        const char* name;
        bool closed;
        s32 t;
        s16 speed;
        s32 want_t;
        bool want_snap;
    };
    // The path is 2 * 4096 = 8192 long. 8176 + 16 reaches 8192 and wraps to 0, and 0 - 16 wraps to
    // 8176.
    const case_ cases[] = {
        {"closed forward", true, 8176, 16, 0, false},  {"open forward", false, 8176, 16, 0, true},
        {"closed back", true, 0, -16, 8176, false},    {"open back", false, 0, -16, 8176, true},
        {"inside", false, 4000, 16, 4016, false},
        // Landing exactly on either end: only below 0 or from the full length on does it wrap.
        {"back onto 0", false, 16, -16, 0, false},     {"forward to just short of the end", false, 8175, 16, 8191, false},
    };
    for (const auto& c : cases) {
        mover_machine m;
        m.on(c.closed ? m.closed : m.open, c.t, c.speed);
        m.update();
        EXPECT_EQ(m.p().curve(), c.want_t) << c.name;
        // The snap flag is still set after the wrapping update, so it is the next placement that
        // jumps across the gap without averaging.
        EXPECT_EQ((m.p().flags() & bezier_mover_bits::snap) != 0, c.want_snap) << c.name;
        EXPECT_EQ(m.rc.to(sound_play::address)[0],
                  (recorded_call{sound_play::address, travel_sound, 0, obj + 40, block + 12}))
            << c.name;
        EXPECT_EQ(m.p().sound(), handle);
    }
}

TEST(bezier_mover, a_lap_of_two_segments_takes_512_frames) {
    mover_machine m;
    m.on(m.closed, 0, 16);
    // 511 steps of 16 reach 8176; the 512th reaches 8192 and wraps to 0.
    for (int i = 0; i < 511; ++i) m.update();
    EXPECT_EQ(m.p().curve(), 511 * 16);
    m.update();
    EXPECT_EQ(m.p().curve(), 0);
    EXPECT_EQ(m.rc.to(sound_play::address).size(), 1u);  // one travel sound kept alive
}

// A halt flag on the object or a contact event stops the advance and the sound, but the mover is
// still placed for that frame.
TEST(bezier_mover, halts_stand_and_stop_the_sound) {
    struct case_ {
        const char* name;
        u32 flags_a;
        u16 event;
        bool want_moves;
    };
    const case_ cases[] = {{"moving", 0, 0, true},           {"halt a", halt_a, 0, false},
                           {"halt b", halt_b, 0, false},      {"contact", 0, contact_event, false},
                           {"other event", 0, 3, true}};
    for (const auto& c : cases) {
        mover_machine m;
        m.on(m.closed, 100, 16);
        // Starts with a sound already playing, so the moving cases must keep handle 9 and the
        // halted ones must stop it and store -1.
        m.p().set_sound(9);
        m.o().set_flags_a(c.flags_a);
        const object_event e(m.ctx, 0x80156000);
        if (c.event != 0) {
            e.set_type(c.event);
            call<bezier_mover_event_tovak4c>(m.ctx, e.at);
        }
        m.update();
        EXPECT_EQ(m.p().curve(), c.want_moves ? 116 : 100) << c.name;
        EXPECT_EQ(m.p().sound(), c.want_moves ? 9 : -1) << c.name;
        EXPECT_EQ(m.rc.to(sound_stop::address).size(), c.want_moves ? 0u : 1u) << c.name;
        EXPECT_EQ(m.placed.size(), 1u) << c.name;  // placed and turned even while halted
        // The update uses up the halt of a contact event, so it lasts one frame. The report bit
        // stays set until the group controller takes it and halts the whole group.
        EXPECT_EQ(m.p().flags() & bezier_mover_bits::halt, 0) << c.name;
        EXPECT_EQ((m.p().flags() & bezier_mover_bits::halt_report) != 0, c.event == contact_event) << c.name;
        EXPECT_EQ(m.rc.to(object_event_default::address).size(), c.event == 3 ? 1u : 0u) << c.name;
    }
}

TEST(bezier_mover, messages_halt_release_and_reverse) {
    struct case_ {
        u32 message;
        u32 flags_before, want_flags;
        s16 want_speed;
    };
    // Messages 0 and 1 set and clear bit 0x10, 2 and 3 do the same for 0x20, 4 negates the speed,
    // and 5 changes nothing. Bits 0x1 and the other halt bit must come through unchanged.
    const case_ cases[] = {{0, 0x1, 0x11, 16},   {1, 0x31, 0x21, 16}, {2, 0x1, 0x21, 16},
                           {3, 0x31, 0x11, 16},  {4, 0x30, 0x30, -16}, {5, 0x30, 0x30, 16}};
    for (auto c : cases)
        for (bool live : {true, false}) {
            mover_machine m;
            m.p().set_speed(16);
            const entity_record e(m.ctx, entity);
            // With a live object the message changes the object's flags, otherwise the entity
            // record's. The side that must not change holds 0x100 as a mark.
            m.o().set_flags_a(live ? c.flags_before : 0x100);
            e.set_flags(live ? 0x100 : c.flags_before);
            EXPECT_EQ(call<bezier_mover_message_tovak4c>(m.ctx, entity, live ? obj : 0u, c.message), 0u);
            EXPECT_EQ(live ? m.o().flags_a() : e.flags(), c.want_flags) << c.message << live;
            EXPECT_EQ(live ? e.flags() : m.o().flags_a(), 0x100u) << c.message << live;
            EXPECT_EQ(m.p().speed(), live ? c.want_speed : 16) << c.message << live;  // no object: no reverse
        }
    mover_machine m;
    auto& code = stub_at(foreign, 5);
    // Message 2 is dispatched through the third word of the table in the image, so replacing that
    // word sends it to other code, which still receives the message number in a2. The built-in
    // case does not run, and flags_a stays 0.
    guest_write32(m.ctx, at(l.message_table + 8), foreign);
    EXPECT_EQ(call<bezier_mover_message_tovak4c>(m.ctx, entity, obj, 2u), 0u);
    ASSERT_EQ(code.calls.size(), 1u);
    EXPECT_EQ(code.calls[0].a[2], 2u);
    EXPECT_EQ(m.o().flags_a(), 0u);
}

}  // namespace
