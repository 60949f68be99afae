/*
 * Checks how a rider is carried by a moving collision primitive and how a pushed object's model
 * trails its real position. A primitive's stored transform says where it was and its live matrix
 * where it is; the mount update takes the carry from the two, then attaches the rider again or
 * lets it go, depending on the mount, ground and life state set up beforehand. The lag test runs
 * several frames on one body, which keeps the lag state between them.
 */
#include <gtest/gtest.h>

#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/records/collision_body.h"
#include "game/records/ground_record.h"
#include "game/records/motion_record.h"
#include "game/records/mount_record.h"
#include "game/records/short_vector.h"
#include "tests/game/main/objects/object_fixture.h"

namespace {
constexpr u32 mount = 0x80172000, ground = 0x80172100, rider_motion = 0x80172200, carrier_motion = 0x80172400,
              body = 0x80173000, live = 0x80174000, lag_body = 0x80175000;

// A rider (motion type 2) standing on primitive 0 of a carrier whose
// transform moved from `before` to `after` this frame (no turn).
struct ride : object_fixture {
    // Reduced to copying three words into the position, which the checks read back.
    guest_stub& place = stub_at<object_set_position>([](guest_context& c) {
        game_object o(c, c.a0());
        for (u32 i = 0; i < 3; ++i) o.set_position(i, (s32)guest_read32(c, c.a1() + 4 * i));
    });
    game_object rider, carrier;
    mount_record mt{this->m.ctx, mount};
    collision_prim prim{this->m.ctx, body + collision_body::record_size};

    ride() : rider(add_object(3, 1)), carrier(add_object(4, 2)) {
        class_descriptor(m.ctx, rider.class_desc()).set_motion_type(2);
        rider.set_mount(mount);
        rider.set_ground(ground);
        rider.set_motion(rider_motion);
        carrier.set_collision_body(body);
        collision_body(m.ctx, body).set_prims(prim.at);
        prim.set_transform(live);
        // 4096 is 1.0 in the GTE's fixed-point format, and entries 0, 4 and 8 are the diagonal, so
        // old and live rotation are both the identity.
        for (u32 i = 0; i < 3; ++i) {
            gte_matrix(m.ctx, live).set_rc(i, i, 4096);
            prim.set_rotation(4 * i, 4096);
        }
    }
    void moved(s32 bx, s32 by, s32 bz, s32 dx, s32 dy, s32 dz) {
        const s32 b[3] = {bx, by, bz}, d[3] = {dx, dy, dz};
        for (u32 i = 0; i < 3; ++i) {
            prim.set_translation(i, b[i]);
            gte_matrix(m.ctx, live).set_t(i, b[i] + d[i]);
        }
    }
    void stand_on_carrier() {
        ground_record(m.ctx, ground).set_floor_ref(floor_ref_object);
        ground_record(m.ctx, ground).set_floor_object(carrier.at);
    }
    void attached(s16 x, s16 y, s16 z) {
        mt.set_carrier(carrier.at);
        mt.set_prim(prim.at);
        mt.set_offset(0, x);
        mt.set_offset(1, y);
        mt.set_offset(2, z);
    }
};
}  // namespace

TEST(mounting, rider_moves_and_turns_with_its_carrier) {
    ride r;
    r.moved(1000, 0, 0, 12, 0, 0);
    r.attached(5, -10, 0);
    // 1000 + 5, the primitive's old place plus the offset. The step of 12 gives 1017, still 5 from
    // the new 1012.
    r.rider.set_position(0, 1005);
    r.rider.set_position(1, -10);
    r.stand_on_carrier();
    r.carrier.set_motion(carrier_motion);
    motion_record cm(r.m.ctx, carrier_motion), rm(r.m.ctx, rider_motion);
    // A turn of 4090 - 3990 = 100 passes to the rider: 4050 + 100 = 4150 wraps at 4096 to 54.
    cm.set_yaw(4090);
    cm.set_previous_angle(1, 3990);
    rm.set_yaw(4050);
    call<object_mount_update>(r.m.ctx, r.rider.at);
    EXPECT_EQ(r.rider.position_x(), 1017);
    EXPECT_EQ(r.rider.position_y(), -10);
    EXPECT_EQ(r.mt.last_move(0), 12);
    EXPECT_EQ(r.mt.last_move(1), 0);
    EXPECT_EQ(rm.yaw(), (4050 + 100) & 0xfff);
    EXPECT_TRUE(rm.commands() & motion_cmd::rebuild);
    // Attached afresh in the primitive's frame.
    EXPECT_EQ(r.mt.carrier(), r.carrier.at);
    EXPECT_EQ(r.mt.offset(0), 5);
    EXPECT_EQ(r.mt.offset(1), -10);
    EXPECT_TRUE(r.rider.has_flags_c(flags_c_bits::mounted));
}

TEST(mounting, letting_go_release_and_dying_carriers) {
    struct case_ { const char* what; u32 motion_type; s8 carrier_life; u32 release; bool stands; s32 want_vy, want_x; bool want_mounted; };
    // Stepping off takes its velocity from this frame's carry, -20, but a dying carrier gives the
    // remembered move, -7. A release request gives no velocity, shifts the rider by the remembered
    // 3 and leaves the mounted flag set.
    const case_ cases[] = {
        {"steps off: the last carry becomes velocity", 2, 0, 0, false, -20 * 4096, 0, false},
        {"a type without velocity gets none", 1, 0, 0, false, 0, 0, false},
        {"dying carrier: let go at once", 2, life_state::dying, 0, true, -7 * 4096, 0, false},
        {"release request", 2, 0, 1, true, 0, 3, true},
    };
    for (auto c : cases) {
        ride r;
        class_descriptor(r.m.ctx, r.rider.class_desc()).set_motion_type((u8)c.motion_type);
        // No x part here, so a final x of 3 can come only from the remembered move.
        r.moved(1000, 0, 0, 0, -20, 8);
        r.attached(0, 0, 0);
        r.mt.set_last_move(0, 3);
        r.mt.set_last_move(1, -7);
        r.mt.set_release(c.release);
        r.carrier.set_life_state(c.carrier_life);
        if (c.stands) r.stand_on_carrier();
        call<object_mount_update>(r.m.ctx, r.rider.at);
        motion_record rm(r.m.ctx, rider_motion);
        // Momentum has 12 fractional bits, hence the factor 4096 in the expected values.
        EXPECT_EQ(rm.momentum(1), c.want_vy) << c.what;
        if (c.want_vy == -20 * 4096) {
            EXPECT_EQ(rm.momentum(2), 8 * 4096) << c.what;
        }
        EXPECT_EQ(r.rider.position_x(), c.want_x) << c.what;
        EXPECT_EQ(r.mt.carrier(), 0u) << c.what;
        EXPECT_EQ(r.mt.release(), 0u) << c.what;
        EXPECT_EQ(r.rider.has_flags_c(flags_c_bits::mounted), c.want_mounted) << c.what;
    }
}

TEST(mounting, display_lag_trails_a_large_push) {
    object_fixture f;
    std::vector<s32> moved;
    stub_at<model_translate_bones>([&](guest_context& c) { moved.push_back((s32)guest_read32(c, c.a1())); });
    // Sign times 4096 per axis is a unit vector only if one axis is non-zero, so pushes in this
    // test must stay on one axis.
    stub_at<vector_normalize_short>([](guest_context& c) {
        for (u32 i = 0; i < 3; ++i) {
            const s16 v = (s16)guest_read16(c, c.a0() + 2 * i);
            guest_write16(c, c.a1() + 2 * i, (u32)(s16)(v > 0 ? 4096 : v < 0 ? -4096 : 0));
        }
    });
    game_object o = f.add_object(3, 1);
    o.set_collision_body(lag_body);
    o.set_motion(rider_motion);
    collision_body b(f.m.ctx, lag_body);
    const u32 start = 0x80176000;
    // Frame 1: pushed 100 along x, its own movement over 40 as well.
    o.set_position(0, 100);
    b.set_correction(0, 100);
    call<object_display_lag_step>(f.m.ctx, o.at, start);
    EXPECT_EQ(b.lag(0), 20);
    EXPECT_EQ(b.lag_state(), 1u);
    // Frame 2: no push; the lag is used once more and dropped.
    b.set_correction(0, 0);
    // Start and position are both 100 now, so the movement is 0 and only the lag of 20 acts.
    short_vector(f.m.ctx, start).set_x(100);
    motion_record(f.m.ctx, rider_motion).set_whole_position(0, 100);
    call<object_display_lag_step>(f.m.ctx, o.at, start);
    EXPECT_EQ(b.lag_state(), 0u);
    // Frame 3: moved 30 on its own: the bones follow exactly.
    o.set_position(0, 130);
    call<object_display_lag_step>(f.m.ctx, o.at, start);
    // In order: 100 - 20, 0 - 20, and 130 - 100 with the lag gone.
    EXPECT_EQ(moved, (std::vector<s32>{80, -20, 30}));

    // The push is measured from the start point, not from the origin: pushed
    // 100 along x from a start at x 500.
    game_object p = f.add_object(3, 2);
    // A second body, so that no lag carries over from the first object.
    p.set_collision_body(lag_body + 0x100);
    p.set_motion(rider_motion);
    collision_body pb(f.m.ctx, lag_body + 0x100);
    short_vector(f.m.ctx, start).set_x(500);
    // 600 - 500 is again a push of 100, so frame 1's results must repeat.
    p.set_position(0, 600);
    pb.set_correction(0, 100);
    call<object_display_lag_step>(f.m.ctx, p.at, start);
    EXPECT_EQ(pb.lag(0), 20);
    EXPECT_EQ(moved.back(), 80);
}
