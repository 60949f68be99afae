#include "game/main/hooks/game_hooks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "game/library/vblank.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/records/camera_state.h"
#include "game/records/game_object.h"
#include "game/records/weapon_shot_block.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/function_table.h"
#include "runtime/core/game_hook_links.h"
#include "runtime/core/gte.h"
#include "runtime/core/memory.h"
#include "runtime/core/native_draw.h"
#include "tests/support/fresh_machine.h"

namespace {

// Shared by the tests that pass counting_body, so a test that checks it has to zero it first.
int body_runs;
void counting_body(guest_context&) { ++body_runs; }

// A corner takes 8 bytes, with 16-bit axes at offsets 0, 2 and 4: corner 3, axis 2 is 24 + 4 bytes
// past the base.
u32 frustum_at(int corner, int axis) { return 0x800f9378 + 8 * corner + 2 * axis; }

// Bit 0 of the corner number negates x and bit 1 negates y, so corner 3 is (-x, -y, z). Depth is
// the same at the four corners.
void set_frustum(guest_context& ctx, s16 x, s16 y, s16 z) {
    for (int c = 0; c < 4; ++c) {
        guest_write16(ctx, frustum_at(c, 0), (u16)(c & 1 ? -x : x));
        guest_write16(ctx, frustum_at(c, 1), (u16)(c & 2 ? -y : y));
        guest_write16(ctx, frustum_at(c, 2), (u16)z);
    }
}
s16 frustum(guest_context& ctx, int corner, int axis) { return (s16)guest_read16(ctx, frustum_at(corner, axis)); }

}  // namespace

namespace {
int hook_runs;
// Ignores the body it is given, so a count of 1 shows that the call reached the hook.
void counting_hook(guest_context&, guest_body) { ++hook_runs; }
}  // namespace

// Every replacement of the game's table binds; a row a feature needs whose
// function has no native body is named on standard error and in the log,
// while the executable keeps its bodies (else all of it is interpreted).
TEST(game_hooks, a_replacement_a_feature_needs_is_named_when_it_cannot_be_bound) {
    {
        // The block ends this machine before the next one is made, and the full table must install
        // without a word on standard error.
        fresh_machine m;
        testing::internal::CaptureStderr();
        install_game_hooks();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
    fresh_machine m;
    // The last field names the feature that would be lost; where it is null a failed binding is
    // silent, so only the first of the two unbindable rows is reported. Row addresses are
    // translated to the running build: the third is written as 0x800a1128 but is called below at
    // 0x800a18d0.
    const game_hook_row rows[] = {
        {0x80008000, "needed", counting_hook, "save states (the safe point)"},  // below the executable
        {0x80008000, "optional", counting_hook, nullptr},
        {0x800a1128, "wait_vblank_count", counting_hook, "states"},  // US 0x800a18d0
    };
    const std::string said = "game hook needed: 80008000 has no native body, so it is not replaced: save states (the "
                             "safe point) will not work\n";
    testing::internal::CaptureStderr();
    game_hook_rows_install(rows);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), said);
    EXPECT_NE(m.read_file("qel.log").find(said), std::string::npos);
    hook_runs = 0;
    call_guest_native(m.ctx, 0x800a18d0);
    EXPECT_EQ(hook_runs, 1) << "the row with a body is bound";

    // With the executable's own bodies switched off, the same failing row must not be reported.
    // The switch is global, so it goes back to 1 before the check.
    main_natives = 0;
    testing::internal::CaptureStderr();
    game_hook_rows_install(rows);
    main_natives = 1;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The trace row binds the trace_fn setting's address (this build's, not
// translated); at 0 it binds nothing.
TEST(game_hooks, the_trace_row_follows_the_trace_fn_setting) {
    for (u32 traced : {0u, 0x800a1e8cu}) {
        fresh_machine m;
        // Has to be set before the install, which takes the row's address from it.
        hook_options.trace_fn = traced;
        install_game_hooks();
        call_guest_native(m.ctx, 0x800a1e8c);  // fixed_sqrt
        hook_options.trace_fn = 0;
        EXPECT_EQ(m.read_file("qel.log").find("trace 800a1e8c frame") != std::string::npos, traced != 0) << traced;
    }
}

TEST(game_hooks, vertical_blank_wait_returns_once_the_counter_is_reached) {
    fresh_machine m;
    // Static so that the captureless lambda below can reach it; zeroed by hand because it outlives
    // a single run.
    static int safe_points;
    safe_points = 0;
    body_runs = 0;
    hook_links.safe_point = [] { ++safe_points; };
    // The counter equals the first target and is past the second. The register holds -100 as
    // 0xffffff9c, so the last returns at once only if the comparison is signed.
    for (s32 target : {5, 4, -100}) {
        vblank_counter.set(m.ctx, 5);
        m.ctx.a0() = (u32)target;
        s64 cycles = m.ctx.cycles;
        wait_vblank_hook(m.ctx, counting_body);
        EXPECT_EQ(m.ctx.cycles, cycles) << target << ": no event ran";
    }
    EXPECT_EQ(safe_points, 3) << "fibre 0 reaches the safe point every time";
    // The hook does the whole wait itself and never falls back to the guest's body.
    EXPECT_EQ(body_runs, 0);
}

// The frustum is widened by the wide-screen factor and the margin
// horizontally, by the view scale both ways, saturated to 16 bits.
TEST(game_hooks, world_frustum_widening) {
    struct case_ {
        float widescreen, margin, scale;
        s32 ws_frustum;
        s16 x, y;
        s16 want_x, want_y;
    };
    // Width is multiplied by margin and scale and divided by the wide-screen factor: 1500 / 0.75 =
    // 2000. The last case gives 30000 * 1.3 / 0.75 = 52000, which is clamped to 32767, while its
    // height stays as it was.
    const case_ cases[] = {
        {1.0f, 1.3f, 1.0f, 1, 1000, 800, 1300, 800},    // wide screen off: only the margin
        {1.0f, 1.0f, 1.0f, 1, 1000, 800, 1000, 800},    // neutral: untouched
        {0.75f, 1.0f, 1.0f, 1, 1500, 800, 2000, 800},   // 16:9
        {0.75f, 1.0f, 1.0f, 0, 1500, 800, 1500, 800},   // ws_frustum off
        {1.0f, 1.0f, 2.0f, 1, 1000, 800, 2000, 1600},   // view scale both ways
        {0.75f, 1.3f, 1.0f, 1, 30000, 30000, 32767, 30000},  // saturated
    };
    for (const case_& c : cases) {
        fresh_machine m;
        hook_options.widescreen_factor = c.widescreen;
        hook_options.frustum_margin = c.margin;
        hook_options.view_scale = c.scale;
        hook_options.ws_frustum = c.ws_frustum;
        set_frustum(m.ctx, c.x, c.y, 900);
        body_runs = 0;
        world_view_setup_hook(m.ctx, counting_body);
        EXPECT_EQ(body_runs, 1);
        EXPECT_EQ(frustum(m.ctx, 0, 0), c.want_x) << c.x;
        // The negative side saturates one lower, at -32768, so it is not simply the positive limit
        // negated.
        EXPECT_EQ(frustum(m.ctx, 1, 0), c.want_x == 32767 ? -32768 : -c.want_x) << c.x;
        EXPECT_EQ(frustum(m.ctx, 0, 1), c.want_y) << c.x;
        // Depth is left alone; widening changes only x and y.
        EXPECT_EQ(frustum(m.ctx, 3, 2), 900);
    }
}

// The trace line prints the words at a1 only from RAM or the scratchpad.
TEST(game_hooks, call_trace_reads_only_memory_without_side_effects) {
    fresh_machine m;
    // The hook prints this address in its line; no row is installed here, as the hook is called
    // directly.
    hook_options.trace_fn = 0x80012340;
    for (u32 i = 0; i < 4; ++i) guest_write32(m.ctx, 0x1f800100 + 4 * i, 10 + i);
    // One entry on the shadow call stack, which appears in both lines, so tracing does not consume
    // it.
    shadow_push(0x80011110);
    body_runs = 0;
    m.ctx.a1() = 0x1f800100;
    call_trace_hook(m.ctx, counting_body);
    m.ctx.a1() = 0x1f801810;  // the GPU's read port: a read would take a word from it
    call_trace_hook(m.ctx, counting_body);
    // Tracing wraps the function: the body runs whether or not a1 can be read.
    EXPECT_EQ(body_runs, 2);
    const std::string log = m.read_file("qel.log");
    EXPECT_NE(log.find("trace 80012340 frame 0 a0=00000000 a1=1f800100 a2=00000000 a3=00000000 ra=00000000 stack: "
                       "[a1: 10 11 12 13] 80011110\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("a1=1f801810 a2=00000000 a3=00000000 ra=00000000 stack: 80011110\n"), std::string::npos) << log;
}

namespace {

constexpr u32 camera_at = 0x80120000;

// Builds a camera at rest with no targets and leaves its address in a0, where the update hook
// looks for it. The target_moving flag is there so that a test can see whether the flags were
// rewritten, and the distance equals the mode's distance so that the camera does not count as
// near.
camera_state make_camera(guest_context& ctx, u16 pitch, u16 yaw) {
    camera_state cam(ctx, camera_at);
    cam.set_pitch(pitch);
    cam.set_yaw(yaw);
    cam.set_pitch_target(camera_no_target);
    cam.set_yaw_target(camera_no_target);
    cam.set_flags(camera_flags::target_moving);
    cam.set_distance(100);
    cam.set_mode_distance(100);
    ctx.a0() = camera_at;
    return cam;
}

// Runs one camera update with the given mouse deltas. The record's address is loaded into a0 again
// for each call, so a test need not rely on the register surviving the last one.
void look(guest_context& ctx, s32 dx, s32 dy) {
    mouse_look_input.dx = dx;
    mouse_look_input.dy = dy;
    ctx.a0() = camera_at;
    camera_update_hook(ctx, counting_body);
}

}  // namespace

// Sensitivity 1.0 turns a delta of 1 into 0.55 of a step: the fraction carries.
TEST(mouse_look, steps_carry_their_fraction_and_idle_writes_nothing) {
    fresh_machine m;
    camera_state cam = make_camera(m.ctx, 0, 100);
    look(m.ctx, 0, 0);
    EXPECT_EQ(cam.flags(), camera_flags::target_moving) << "no movement: the record is not written";
    EXPECT_EQ(cam.yaw_target(), camera_no_target);
    // 0.55 of a step moves nothing yet; the second delta brings the sum to 1.10, so the yaw goes
    // from 100 to 101.
    look(m.ctx, 1, 0);
    EXPECT_EQ(cam.yaw_target(), camera_no_target);
    look(m.ctx, 1, 0);
    EXPECT_EQ(cam.yaw_target(), 101);
    EXPECT_EQ(cam.flags(), camera_flags::yaw_input);
    EXPECT_EQ(mouse_look_input.dx, 0) << "the deltas are taken";
}

TEST(mouse_look, pitch_stops_at_its_limits) {
    fresh_machine m;
    // Cancels the built-in 0.55, so one unit of mouse movement is one angle step.
    hook_options.mouse_sens = 1 / 0.55f;
    camera_state cam = make_camera(m.ctx, 0, 0);
    look(m.ctx, 0, 2000);
    // Angles wrap at 4096, and moving by a positive dy lowers the pitch: -2000 is held at -992,
    // stored as 4096 - 992 = 3104. The opposite movement stops at +992.
    EXPECT_EQ(cam.pitch_target(), 3104);
    EXPECT_EQ(cam.flags() & camera_flags::pitch_input, camera_flags::pitch_input);
    look(m.ctx, 0, -2000);
    EXPECT_EQ(cam.pitch_target(), 992);
    hook_options.mouse_direct_cam = 0;
    // Cleared so that a write by the disabled mouse path would show.
    cam.set_pitch_target(camera_no_target);
    look(m.ctx, 0, -2000);
    EXPECT_EQ(cam.pitch_target(), camera_no_target) << "the mouse reaches the camera only through the stick";
}

// Without auto-centring the camera is always given the direction the player chose.
TEST(mouse_look, without_auto_centring_the_direction_is_held) {
    fresh_machine m;
    hook_options.cam_autocenter = 0;
    hook_options.mouse_sens = 1 / 0.55f;
    camera_state cam = make_camera(m.ctx, 0, 100);
    look(m.ctx, 5, 0);
    EXPECT_EQ(cam.yaw_target(), 105);
    // Only the yaw was moved, but the pitch target is written too, with its present value, so that
    // both directions are held.
    EXPECT_EQ(cam.pitch_target(), 0);
    EXPECT_EQ(cam.flags(), camera_flags::pitch_input | camera_flags::yaw_input);
    cam.set_yaw(0);  // the game swings the camera back
    look(m.ctx, 0, 0);
    // The target is still 105 and not based on the yaw of 0 just set: the held direction is
    // remembered between updates.
    EXPECT_EQ(cam.yaw_target(), 105);
    // Near and idle with no targets: the hold is dropped and nothing written.
    cam.set_distance(10);
    cam.set_pitch_target(camera_no_target);
    cam.set_yaw_target(camera_no_target);
    cam.set_flags(0);
    look(m.ctx, 0, 0);
    EXPECT_EQ(cam.flags(), 0u);
    EXPECT_EQ(cam.yaw_target(), camera_no_target);
}

namespace {

constexpr u32 shooter = 0x80130000, shooter_private = 0x80131000, target = 0x80132000;
// Filled in by shot_body with what the shooter's record held while the body ran; the hook may put
// the record back before the test can look.
s32 seen_position[3];
s16 seen_rotation_22;

void shot_body(guest_context& ctx) {
    game_object o(ctx, current_object(ctx));
    for (u32 i = 0; i < 3; ++i) seen_position[i] = o.position(i);
    seen_rotation_22 = o.rotation(8);
    weapon_shot_block(ctx, shooter_private).set_shot_end(2, 5000);
}

// Clears the current object as if the shooter had gone during the shot, so the hook has nothing to
// restore.
void replacing_body(guest_context& ctx) {
    shot_body(ctx);
    current_object.set(ctx, 0);
}

// Sets up a shooter and a view that are easy to tell apart. Every fourth element is the diagonal
// of a 3 by 3 matrix, with 4096 as 1.0: the view gets the identity and the shooter half of it, at
// position 7 on each axis. The muzzle sits 10 units along x, so it must be subtracted when the
// shooter is moved to bring the muzzle onto the view's position.
void place_shooter(guest_context& ctx) {
    current_object.set(ctx, shooter);
    game_object o(ctx, shooter);
    o.set_private_block(shooter_private);
    for (u32 i = 0; i < 3; ++i) o.set_position(i, 7);
    for (u32 i = 0; i < 9; ++i) o.set_rotation(i, i % 4 == 0 ? 4096 / 2 : 0);
    weapon_shot_block(ctx, shooter_private).set_muzzle(0, 10);
    const view_camera_record v = view_camera_state(ctx);
    for (u32 i = 0; i < 9; ++i) v.set_rotation(i, i % 4 == 0 ? 4096 : 0);
    v.set_position(0, 1000);
    v.set_position(1, 2000);
    v.set_position(2, 3000);
    aim_view.aim_to_view = 1;
}

}  // namespace

// An aimed shot leaves from the view along its forward direction; the shooter
// is put back afterwards.
TEST(aim_to_view, shots_leave_from_the_view_and_the_shooter_is_restored) {
    struct case_ {
        const char* what;
        guest_hook hook;
        void (*set_up)(guest_context&);
        s32 want[3];
    };
    // With the view at x 1000 and the muzzle offset of 10, the shooter is moved to 990. The aimed
    // hook starts 300 further ahead, along z. Wherever the feature stands aside the body sees the
    // shooter's own 7, 7, 7. A set aim origin replaces the view's position, giving 10 - 10 = 0 on
    // x.
    const case_ cases[] = {
        {"shot", weapon_fire_hook, [](guest_context&) {}, {990, 2000, 3000}},
        {"aimed shot", weapon_fire_aimed_hook, [](guest_context&) {}, {990, 2000, 3300}},
        {"HUD suppressed", weapon_fire_hook, [](guest_context& c) { hud_flags.set(c, 1u << 10); }, {7, 7, 7}},
        {"scope view", weapon_fire_hook, [](guest_context& c) { scope_state(c).set_mode(1); }, {7, 7, 7}},
        {"aim_fix off", weapon_fire_hook, [](guest_context&) { hook_options.aim_fix = 0; }, {7, 7, 7}},
        {"aim to view off", weapon_fire_hook, [](guest_context&) { aim_view.aim_to_view = 0; }, {7, 7, 7}},
        {"aim origin", weapon_fire_hook,
         [](guest_context&) {
             aim_view.origin_on = 1;
             aim_view.origin[0] = 10;
             aim_view.origin[1] = 20;
             aim_view.origin[2] = 30;
         },
         {0, 20, 30}},
    };
    for (const case_& c : cases) {
        fresh_machine m;
        place_shooter(m.ctx);
        // Runs after place_shooter, which switches aim_to_view on and would undo the case that
        // switches it off.
        c.set_up(m.ctx);
        c.hook(m.ctx, shot_body);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(seen_position[i], c.want[i]) << c.what << " axis " << i;
        game_object o(m.ctx, shooter);
        // The restore is checked in the cases where nothing was moved as well, since the record
        // must end up the same either way.
        for (u32 i = 0; i < 3; ++i) EXPECT_EQ(o.position(i), 7) << c.what;
        EXPECT_EQ(o.rotation(0), 2048) << c.what;
        // The view's own x must still be 1000: the shooter is moved to the view, and the view is
        // not touched.
        EXPECT_EQ(guest_read32(m.ctx, view_camera_state.address + 32), 1000u) << c.what;
    }
}

TEST(aim_to_view, a_replaced_shooter_is_not_written_back) {
    fresh_machine m;
    place_shooter(m.ctx);
    weapon_fire_hook(m.ctx, replacing_body);
    // During the shot the shooter carried the view's rotation, 4096, in place of its own 2048.
    EXPECT_EQ(seen_rotation_22, 4096);
    // The moved position stays, because current_object no longer names this shooter when the body
    // returns.
    EXPECT_EQ(game_object(m.ctx, shooter).position(0), 990);
}

// The auto-aim target is kept only inside a cone of about 3 degrees ahead.
TEST(aim_to_view, auto_aim_keeps_targets_in_the_view_cone) {
    struct case_ {
        s16 x, y, z;
        bool kept;
    };
    // 50 across at 1000 ahead is about 2.9 degrees, just inside; 200 across is about 11. A target
    // exactly at the origin has no direction and is dropped.
    const case_ cases[] = {{0, 0, 1000, true}, {50, 0, 1000, true}, {200, 0, 1000, false}, {0, 0, -1000, false},
                           {0, 0, 0, false}};
    for (const case_& c : cases) {
        fresh_machine m;
        place_shooter(m.ctx);
        view_camera_state(m.ctx).set_position(0, 0);
        // The cone starts at the aim origin, not at the view: the view still stands at z 3000,
        // from where a target at z 1000 would be behind.
        aim_view.origin_on = 1;
        game_object t(m.ctx, target);
        t.set_aim_point(0, c.x);
        t.set_aim_point(1, c.y);
        t.set_aim_point(2, c.z);
        static u32 picked;
        picked = target;
        // Plays the game's own pick, returned in v0; the hook then either leaves it or sets it to
        // 0 for no target.
        aim_target_pick_hook(m.ctx, [](guest_context& ctx) { ctx.v0() = picked; });
        EXPECT_EQ(m.ctx.v0(), c.kept ? target : 0u) << c.x << "," << c.z;
    }
    fresh_machine m;
    aim_view.aim_to_view = 1;  // without the aim origin the game's pick stands
    game_object(m.ctx, target).set_aim_point(2, -1000);
    aim_target_pick_hook(m.ctx, [](guest_context& ctx) { ctx.v0() = target; });
    EXPECT_EQ(m.ctx.v0(), target);
}

// Delegation: the native side draws or the game's body does; models drawn by
// the game in a view other than the level's are recorded at full precision.
TEST(game_hooks, delegation_and_recording_switches) {
    fresh_machine m;
    body_runs = 0;
    // Native drawing is off here, so the game's body runs: the first of the two runs counted
    // below.
    sky_draw_hook(m.ctx, counting_body);
    // With native drawing on, a hidden sky is drawn by neither path.
    native_draw_ops.active = [] { return true; };
    native_draw_ops.parts = [] { return (s32)31; };
    sky_draw_hook(m.ctx, counting_body);
    // A null callback turns native drawing off again, and the decals go to the game's body.
    native_draw_ops.active = nullptr;
    decals_draw_hook(m.ctx, counting_body);
    EXPECT_EQ(body_runs, 2);

    static u8 recording_seen;
    // The view a model is drawn in arrives in a2. As it differs from main_view, recording is on
    // while the body runs and off again afterwards.
    main_view.set(m.ctx, 0x80140000);
    m.ctx.a2() = 0x80150000;
    model_draw_hook(m.ctx, [](guest_context&) { recording_seen = gte_recording; });
    EXPECT_EQ(recording_seen, 1);
    EXPECT_EQ(gte_recording, 0);
    // Now a2 names the main view itself, so the same hook leaves recording off.
    m.ctx.a2() = 0x80140000;
    model_draw_hook(m.ctx, [](guest_context&) { recording_seen = gte_recording; });
    EXPECT_EQ(recording_seen, 0);

    // A mesh with flag 2 and not 1 is drawn with the view's projection distance as marker.
    static s32 marker_seen;
    // The scratchpad word points to the view record, which holds the projection distance as a
    // halfword at offset 196. The mesh keeps its flags at offset 12: the value 4 sets bit 2 alone.
    guest_write32(m.ctx, 0x1f800060, 0x80160000);
    guest_write16(m.ctx, 0x80160000 + 196, 400);
    guest_write32(m.ctx, 0x80170000 + 12, 4);
    m.ctx.a0() = 0x80170000;
    mesh_instances_draw_hook(m.ctx, [](guest_context&) { marker_seen = gte_depth_marker; });
    EXPECT_EQ(marker_seen, 400);
    // The marker applies only during the body; left set, it would carry over to whatever is drawn
    // next.
    EXPECT_EQ(gte_depth_marker, 0);
    // 6 sets bits 1 and 2 together, and bit 1 rules the marker out.
    guest_write32(m.ctx, 0x80170000 + 12, 6);
    mesh_instances_draw_hook(m.ctx, [](guest_context&) { marker_seen = gte_depth_marker; });
    EXPECT_EQ(marker_seen, 0);
}
