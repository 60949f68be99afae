// The vehicle body's bone-1 pose and the update routines of its jet and
// beacon meshes.
#include "tests/game/overlays/vehicle_body/vehicle_body_fixture.h"

using namespace vehicle_body_test;

namespace {

// A stand-in for rotation_about_z: the exact rotation, rounded.
void exact_rotation_about_z(guest_context& c) {
    // The shift pair keeps the low 12 bits as a signed angle, from -2048 to 2047, where 4096 is a
    // full turn: 0xfffffed4 reads as -300 and 1024 is a quarter turn.
    const double a = (s32)(c.a0() << 20) / (double)(1 << 20) * 2 * M_PI / 4096;
    const gte_matrix m(c, c.a1());
    const s16 co = (s16)std::lround(4096 * std::cos(a)), si = (s16)std::lround(4096 * std::sin(a));
    const s16 r[9] = {co, (s16)-si, 0, si, co, 0, 0, 0, 4096};
    for (u32 k = 0; k < 9; ++k) m.set_m(k, r[k]);
}

}  // namespace

TEST(vehicle_body_pose, bone_1_is_the_rest_rotation_turned_about_z) {
    // The rest rotation: a turn about x by 512.
    const s16 rest[9] = {4096, 0, 0, 0, 2896, -2896, 0, 2896, 2896};
    // No turn, a quarter turn and a negative angle that is no simple fraction of a turn.
    for (s16 angle : {0, 1024, -300}) {
        for (const vehicle_image* image : {&tovak1_vehicle, &tovak3a_vehicle}) {
            vehicle_machine h(*image);
            h.set_up();
            // The machine only records rotation_about_z, while the pose needs a real matrix from
            // it.
            stub_at<rotation_about_z>(exact_rotation_about_z);
            const vehicle_body_block b = h.block();
            // Set after set_up, which writes both the rest rotation and the turn angle itself.
            for (u32 k = 0; k < 9; ++k) b.set_rest_rotation(k, rest[k]);
            b.set_turn_angle(angle);
            image->pose(h.ctx);
            // The same turn as the stand-in gives it, by -angle.
            h.ctx.a0() = (u32)-(s32)angle, h.ctx.a1() = 0x80179400;
            exact_rotation_about_z(h.ctx);
            const gte_matrix turn(h.ctx, 0x80179400);
            const gte_matrix local = bone_record(h.ctx, bone_at(1)).local();
            for (u32 r = 0; r < 3; ++r)
                for (u32 c = 0; c < 3; ++c) {
                    s32 sum = 0;
                    // Rest times turn, in that order. Both factors are scaled by 4096, so the sum
                    // is shifted down by 12. For angle 1024, row 1 column 0 is 2896 x -4096 >> 12
                    // = -2896.
                    for (u32 k = 0; k < 3; ++k) sum += rest[3 * r + k] * turn.at_rc(k, c);
                    EXPECT_EQ(local.at_rc(r, c), (s16)(sum >> 12)) << angle << " " << r << c << " " << image->name;
                }
            // An anchor that does not depend on the product above: with no turn the rest rotation
            // must come back exactly.
            if (angle == 0) {
                for (u32 k = 0; k < 9; ++k) EXPECT_EQ(local.m(k), rest[k]);
            }
        }
    }
}

TEST(vehicle_body_pose, a_jet_flickers_its_first_ten_vertex_colours_unless_skipped) {
    vehicle_machine h;
    const mesh_instance jet(h.ctx, mesh(0));
    jet.set_vertices(0x80179800);
    const vehicle_jet_anim anim(h.ctx, jet.extra_area());
    // Eleven vertices are marked though ten may change; the last shows a write past the end.
    for (u32 i = 0; i < 11; ++i) mesh_vertex(h.ctx, 0x80179800 + 8 * i).set_colour_index(0x77);
    anim.set_skip(1);
    // A set skip is used up by one call, which leaves the colours alone and draws no random
    // number.
    call<vehicle_jet_flicker_tovak1>(h.ctx, jet);
    EXPECT_EQ(anim.skip(), 0u);
    EXPECT_EQ(game_random_seed(h.ctx), seed);
    for (u32 i = 0; i < 11; ++i) EXPECT_EQ(mesh_vertex(h.ctx, 0x80179800 + 8 * i).colour_index(), 0x77);

    call<vehicle_jet_flicker_tovak3a>(h.ctx, jet);
    // Ten draws colour the vertices in order by their low four bits, and an eleventh decides by
    // its lowest bit whether the next call is skipped.
    u32 s = seed;
    for (u32 i = 0; i < 10; ++i) EXPECT_EQ(mesh_vertex(h.ctx, 0x80179800 + 8 * i).colour_index(), draw(s) & 15) << i;
    EXPECT_EQ(mesh_vertex(h.ctx, 0x80179800 + 80).colour_index(), 0x77);
    EXPECT_EQ(anim.skip(), draw(s) & 1);
    EXPECT_EQ(game_random_seed(h.ctx), s);
}

TEST(vehicle_body_pose, a_beacon_is_dark_for_its_reload_and_shines_three_calls) {
    vehicle_machine h;
    const mesh_instance beacon(h.ctx, mesh(5));
    const vehicle_beacon_anim anim(h.ctx, beacon.extra_area());
    // Starting with the countdown full gives a whole dark period first.
    anim.set_countdown(30), anim.set_reload(30);
    beacon.set_fade(4096);
    std::string seen;
    // Two full cycles of 30 + 3 calls: lit on calls 30 to 32 and 63 to 65, counted from 0. The
    // second cycle shows that the countdown is reloaded.
    for (u32 call_n = 0; call_n < 66; ++call_n) {
        call<vehicle_beacon_blink_tovak1>(h.ctx, beacon);
        // Fade 0 is fully lit; the dark beacon stands at 4096.
        seen += beacon.fade() == 0 ? 'L' : '.';
    }
    const std::string dark(30, '.');
    EXPECT_EQ(seen, dark + "LLL" + dark + "LLL");
}
