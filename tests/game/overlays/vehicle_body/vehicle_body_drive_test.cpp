// The vehicle body's per-frame drive: tilt toward the direction of travel,
// jet lengths and the engine sound.
#include <algorithm>

#include "tests/support/general_turn.h"
#include "tests/game/overlays/vehicle_body/vehicle_body_fixture.h"

using namespace vehicle_body_test;

namespace {

// The hull's rotation (row by row).
using rotation = std::array<s16, 9>;
constexpr rotation level{4096, 0, 0, 0, 4096, 0, 0, 0, 4096};

void set_rotation(vehicle_machine& h, const rotation& r) {
    for (u32 k = 0; k < 9; ++k) h.object().set_rotation(k, r[k]);
}

// Moves the vehicle by (dx, dz) since the last drive and drives once.
void move_and_drive(vehicle_machine& h, s32 dx, s32 dz) {
    const game_object o = h.object();
    o.set_position_x(o.position_x() + dx);
    o.set_position_z(o.position_z() + dz);
    h.image.drive(h.ctx);
}

s16 jet_length(vehicle_machine& h, u32 jet) { return gte_matrix(h.ctx, mesh(jet) + 0x60).m(8); }

// A lift jet's tilt term from one axis of the hull (a column of its
// rotation): the axis's height over its length (the root and the quotient
// truncated), through the arc-cosine table, 12/64 of its distance from a
// quarter turn.
s32 tilt_of(const rotation& r, u32 column) {
    const s32 x = r[column], y = r[3 + column], z = r[6 + column];
    const s32 length = (s32)std::sqrt((double)(x * x + y * y + z * z));
    const s32 c = std::clamp(y * 4096 / length, -4096, 4096);
    const s32 a = (s32)std::lround(std::acos(c / 4096.0) * 2048 / M_PI);
    return ((1024 - a) * 12) >> 6;
}

}  // namespace

TEST(vehicle_body_drive, tilts_toward_the_travel_and_sets_the_rear_jet_from_the_speed) {
    struct drive_case {
        const char* what;
        s16 dx, dz;
        s16 pitch, roll;   // applied before the drive
        u32 command;
        s16 want_pitch, want_roll;
        s16 want_rear;
    };
    const drive_case cases[] = {
        {"at rest: levels out", 0, 0, 100, -100, 0, 66, -66, 48},
        {"at rest: 20 away is reached", 0, 0, 20, -20, 0, 0, 0, 48},
        {"backward: no speed, nose up", 0, -50, 0, 0, 0, 34, 0, 48},
        {"slow forward", 0, 5, 0, 0, 0, -34, 0, 80},
        {"fast forward: rear jet at most 512", 0, 50, 0, 0, 0, -34, 0, 512},
        {"sideways: rolls", 50, 0, 0, 0, 0, 0, 34, 48},
        {"held pitch: only the roll moves", 0, 0, 100, -100, 0x40000, 100, -66, 48},
    };
    for (const drive_case& c : cases) {
        vehicle_machine h;
        h.set_up();
        h.block().set_pitch_applied(c.pitch);
        h.block().set_roll_applied(c.roll);
        h.motion().set_angle(0, 555);
        h.motion().set_commands(0x100);
        h.set_command(c.command);
        move_and_drive(h, c.dx, c.dz);
        const vehicle_body_block b = h.block();
        EXPECT_EQ(b.pitch_applied(), c.want_pitch) << c.what;
        EXPECT_EQ(b.roll_applied(), c.want_roll) << c.what;
        EXPECT_EQ(h.motion().angle(0), c.command ? 555 : c.want_pitch) << c.what;
        EXPECT_EQ(h.motion().angle(2), c.want_roll) << c.what;
        EXPECT_EQ(h.motion().commands(), 0x104u) << c.what;
        EXPECT_EQ(jet_length(h, 4), c.want_rear) << c.what;
        EXPECT_EQ(b.velocity(0), c.dx);
        EXPECT_EQ(b.velocity(1), 0);
        EXPECT_EQ(b.velocity(2), c.dz);
        EXPECT_EQ(b.previous_position(2), (s16)h.object().position_z());
    }
}

TEST(vehicle_body_drive, a_hull_turned_off_the_axes_drives_straight_without_banking) {
    // Heading with sine 0.6 and cosine 0.8, pitched 20 degrees: the travel
    // (6, 8) lies along the facing and square to the side axis.
    vehicle_machine h;
    h.set_up();
    set_rotation(h, turned_degrees(std::atan2(3.0, 4.0) * 180 / M_PI, 20));
    move_and_drive(h, 6, 8);
    const vehicle_body_block b = h.block();
    EXPECT_EQ(b.roll_target(), 0);
    EXPECT_EQ(b.roll_applied(), 0);
    // Facing and travel agree: a quarter of 4096 enters the arc-cosine
    // table, 859 (1.318 radians), and the target is 859 - 1024.
    EXPECT_EQ(b.pitch_target(), 859 - 1024);
    EXPECT_EQ(b.pitch_applied(), -34);
    // 16 x the 10 units along the facing, truncated: the facing (2309, 3079)
    // comes to (2457, 3277) at length 4096, and 6 x 2457 + 8 x 3277 = 40958.
    EXPECT_EQ(jet_length(h, 4), 40958 >> 8);
}

TEST(vehicle_body_drive, the_tilt_moves_at_most_34_a_frame) {
    vehicle_machine h;
    h.set_up();
    h.block().set_pitch_applied(100);
    std::vector<s16> seen;
    for (u32 f = 0; f < 4; ++f) {
        h.image.drive(h.ctx);
        seen.push_back(h.block().pitch_applied());
    }
    EXPECT_EQ(seen, (std::vector<s16>{66, 32, 0, 0}));
    EXPECT_EQ(h.block().pitch_target(), 0);
}

TEST(vehicle_body_drive, tilt_targets_read_the_table_at_the_cosine_plus_4096) {
    // Level hull: F = (0, 0, 4096), Sd = (4096, 0, 0); Vn = (+-3110, 0, 2666),
    // so the pitch cosine is 666 and the roll cosine +-777.5 shifted down to
    // 777 or -778, each where the next entry of the table differs
    // (acos in 12-bit units: 917.53 at 666, 917.37 at 667; 899.58 at 777,
    // 899.42 at 778).
    struct heading_case {
        s16 dx, dz;
        s16 want_pitch, want_roll;
    };
    const heading_case cases[] = {{14, 12, 918 - 1024, 1024 - 900}, {-14, 12, 918 - 1024, 1024 - 1149}};
    for (const heading_case& c : cases) {
        vehicle_machine h;
        h.set_up();
        move_and_drive(h, c.dx, c.dz);
        EXPECT_EQ(h.block().pitch_target(), c.want_pitch) << c.dx;
        EXPECT_EQ(h.block().roll_target(), c.want_roll) << c.dx;
    }
}

TEST(vehicle_body_drive, lift_jets_follow_the_hull_tilt_within_10_and_320) {
    struct tilt_case {
        const char* what;
        rotation r;
        s16 want[4];  // none listed: taken from the hull's axes below
        u32 root;     // what fixed_sqrt answers; 0: the exact root
    };
    // The game's root keeps 8 significant bits of its argument, so for an
    // axis all but vertical it can come out below the axis's y: the cosine
    // then passes +-1 and must read the end entries of the table.
    const tilt_case cases[] = {
        {"level", level, {192, 192, 192, 192}, 0},
        {"nose up 30 units", {4096, 0, 0, 0, 3966, 1024, 0, -1024, 3966}, {162, 162, 222, 222}, 0},
        {"rolled 30 units", {3966, -1024, 0, 1024, 3966, 0, 0, 0, 4096}, {162, 222, 162, 222}, 0},
        {"nose straight up: clamped", {4096, 0, 0, 0, 0, 4096, 0, -4096, 0}, {10, 10, 320, 320}, 0},
        {"turned 30, pitched 20, rolled 25", turned_degrees(30, 20, 25), {}, 0},
        {"cosine above 1 from a low root", {4096, 0, 0, 0, 60, 4095, 0, -4095, 60}, {10, 10, 320, 320}, 4088},
        {"cosine below -1 from a low root", {4096, 0, 0, 0, 60, -4095, 0, 4095, 60}, {320, 320, 10, 10}, 4088},
    };
    for (const tilt_case& c : cases) {
        vehicle_machine h;
        h.set_up();
        set_rotation(h, c.r);
        if (c.root != 0) stub_at<fixed_sqrt>(c.root);
        // The halfwords just outside the table: an index past either end reads them.
        guest_store<s16>(h.ctx, arccos_table.address_of(0) - 2, 1024);
        guest_store<s16>(h.ctx, arccos_table.address_of(8193), 1024);
        h.image.drive(h.ctx);
        // The turned hull's lengths from its forward (third) and side (first) axes.
        const s32 k1 = tilt_of(c.r, 2), k2 = tilt_of(c.r, 0);
        const s32 turned[4] = {192 - k1 - k2, 192 - k1 + k2, 192 + k1 - k2, 192 + k1 + k2};
        for (u32 i = 0; i < 4; ++i) {
            const gte_matrix m(h.ctx, mesh(i) + 0x60);
            const s32 want = c.want[i] != 0 ? c.want[i] : std::clamp(turned[i], 10, 320);
            EXPECT_EQ(m.m(8), want) << c.what << " jet " << i;
            EXPECT_EQ(m.m(0), 64);   // width 64 / 4096 of the base rotation
            EXPECT_EQ(m.m(4), 64);
        }
        const gte_matrix rear(h.ctx, mesh(4) + 0x60);
        EXPECT_EQ(rear.m(0), 144);
        EXPECT_EQ(rear.m(4), 144);
    }
}

TEST(vehicle_body_drive, jets_scale_the_base_rotation_column_by_column) {
    vehicle_machine h;
    h.set_up();
    for (u32 e = 0; e < 9; ++e) h.block().set_jet_base(0, e, (s16)(1000 + 500 * e - (e == 5 ? 9000 : 0)));
    h.image.drive(h.ctx);
    const gte_matrix m(h.ctx, mesh(0) + 0x60);
    for (u32 e = 0; e < 9; ++e) {
        const s32 scale = e % 3 == 2 ? 192 : 64;
        EXPECT_EQ(m.m(e), (s16)((h.block().jet_base(0, e) * scale) >> 12)) << e;
    }
}

TEST(vehicle_body_drive, a_hidden_rear_jet_keeps_the_tilt_but_the_engine_and_position_go_on) {
    vehicle_machine h;
    h.set_up();
    mesh_instance(h.ctx, mesh(4)).set_flags(mesh_instance_bits::hidden);
    h.block().set_pitch_applied(100);
    h.motion().set_commands(0);
    for (u32 i = 0; i < 5; ++i) gte_matrix(h.ctx, mesh(i) + 0x60).set_m(8, 1234);
    move_and_drive(h, 30, 40);
    EXPECT_EQ(h.block().pitch_applied(), 100);
    EXPECT_EQ(h.block().velocity(0), 0);
    EXPECT_EQ(h.motion().commands(), 0u);
    for (u32 i = 0; i < 5; ++i) EXPECT_EQ(jet_length(h, i), 1234);
    EXPECT_EQ(h.played.size(), 1u);
    EXPECT_EQ(h.block().previous_position(0), (s16)h.object().position_x());
    EXPECT_EQ(h.block().previous_position(2), (s16)h.object().position_z());
}

TEST(vehicle_body_drive, the_first_drive_starts_the_engine_and_later_ones_set_its_pitch) {
    vehicle_machine h;
    h.set_up();
    const long_vector listener(h.ctx, listener_at);
    listener.set_x(0), listener.set_y(500), listener.set_z(0);
    h.object().set_position_x(1000), h.object().set_position_y(0), h.object().set_position_z(0);
    h.image.drive(h.ctx);
    ASSERT_EQ(h.played.size(), 1u);
    EXPECT_EQ(h.played[0][0], 212u);
    EXPECT_EQ(h.played[0][1], 0u);
    EXPECT_EQ(h.played[0][2], private_at + 276);
    EXPECT_EQ(h.played[0][3], private_at + 272);
    EXPECT_EQ((s32)h.played[0][4], 7808 - 104);  // 1118 away: 7808 - 3 x 559 / 16
    EXPECT_EQ(h.block().engine_voice(), 7);
    // The sound sits at the vehicle's x and z, at the listener's height.
    EXPECT_EQ(h.block().engine_position(0), 1000);
    EXPECT_EQ(h.block().engine_position(1), 500);
    EXPECT_EQ(h.block().engine_position(2), 0);

    h.object().set_position_x(40000);  // far: the pitch bottoms out at 7040
    h.image.drive(h.ctx);
    EXPECT_EQ(h.played.size(), 1u);
    const auto pitched = h.rec.to(sound_pitch_set::address);
    ASSERT_EQ(pitched.size(), 1u);
    EXPECT_EQ(pitched[0].a0, 7u);
    EXPECT_EQ(pitched[0].a1, 1u);
    EXPECT_EQ((s32)pitched[0].a2, 7040);

    // The sound service ended the voice: the next drive starts it again.
    h.block().set_engine_voice(-1);
    h.voice = 9;
    h.image.drive(h.ctx);
    EXPECT_EQ(h.played.size(), 2u);
    EXPECT_EQ(h.block().engine_voice(), 9);
    h.image.release(h.ctx);
    ASSERT_EQ(h.rec.to(sound_stop::address).size(), 1u);
    EXPECT_EQ(h.rec.to(sound_stop::address)[0].a0, 9u);
    EXPECT_EQ(h.block().engine_voice(), -1);
}
