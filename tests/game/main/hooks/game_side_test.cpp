// The game's answers to the host: the mouse's direct aim on the scope state
// and the player, the turret view, and the screen state the primitive filter
// reads.
#include <gtest/gtest.h>

#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/main/hooks/game_side.h"
#include "game/declarations/main/native3d/native3d_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/records/character_record.h"
#include "game/records/game_object.h"
#include "game/records/player_private_fields.h"
#include "game/records/scope_state.h"
#include "runtime/core/game_hook_links.h"
#include "runtime/core/memory.h"
#include "runtime/devices/pad_input.h"
#include "runtime/shell/input.h"
#include "tests/runtime/shell/shell_fixture.h"
#include "runtime/machine/machine.h"
#include "tests/support/fresh_machine.h"

namespace {

constexpr u32 player_at = 0x80100000;
constexpr u32 character_at = 0x80120000;

// The player object with its private block after the base, and its character.
struct player_fixture {
    game_object object;
    player_private own;
    character_record character;
    explicit player_fixture(guest_context& ctx, u32 at = player_at, u32 character_record_at = character_at)
        : object(ctx, at), own(ctx, at + game_object::record_size), character(ctx, character_record_at) {
        player_object.set(ctx, at);
        object.set_character(character_record_at);
    }
};

direct_aim_input aim(s32 dx, s32 dy, float turret_sens = 0.35f) { return {dx, dy, 1.0f, turret_sens}; }

}  // namespace

// First-person aim: yaw wraps at 12 bits, pitch stops at +-780, and the
// player faces the new yaw: its rotation about the vertical axis, its aim
// pose samples and its character's headings (low halfwords only).
TEST(direct_aim, first_person_turns_the_scope_and_the_player) {
    struct case_ {
        s16 yaw, pitch;
        s32 dx, dy;
        s16 want_yaw, want_pitch;
        s16 cos, sin;  // x 4096, halves away from zero
    };
    const case_ cases[] = {
        {4090, 0, 100, 2000, 49, 780, 4084, 308},      // 55 steps right over the wrap; pitch stopped
        {1024, 10, 0, -2000, 1024, -780, 0, 4096},     // pitch stopped below
        {0, 0, -10, 10, 4091, 5, 4096, -31},           // trunc(-5.5) = -5: left over the wrap
    };
    for (const case_& c : cases) {
        fresh_machine m;
        player_fixture p(m.ctx);
        scope_state_record scope = scope_state(m.ctx);
        scope.set_yaw(c.yaw);
        scope.set_pitch(c.pitch);
        p.character.set_desired_heading(0x12340000);
        p.own.set_last_body_yaw(-65536);
        direct_aim_apply(m.ctx, aim(c.dx, c.dy));
        EXPECT_EQ(scope.yaw(), c.want_yaw) << c.dx;
        EXPECT_EQ(scope.pitch(), c.want_pitch) << c.dy;
        EXPECT_EQ(p.object.rotation(0), c.cos) << c.dx;
        EXPECT_EQ(p.object.rotation(2), c.sin) << c.dx;
        EXPECT_EQ(p.object.rotation(6), (s16)-c.sin) << c.dx;
        EXPECT_EQ(p.object.rotation(8), c.cos) << c.dx;
        EXPECT_EQ(p.object.rotation(1), 0) << "the other elements stay";
        for (u32 i = 0; i < 4; ++i) {
            EXPECT_EQ(p.own.aim_sample(i).target_yaw(), c.want_yaw) << i;
            EXPECT_EQ(p.own.aim_sample(i).reference_yaw(), c.want_yaw) << i;
            EXPECT_EQ(p.own.aim_sample(i).pitch(), 0u) << i;
        }
        EXPECT_EQ(p.own.last_body_yaw(), (s32)(0xffff0000u | (u16)c.want_yaw)) << "low halfword only";
        EXPECT_EQ(p.character.desired_heading(), 0x12340000 | (u16)c.want_yaw) << "low halfword only";
        EXPECT_EQ(p.character.turn_heading(), c.want_yaw);
        EXPECT_EQ(p.character.heading_copy(), (u16)c.want_yaw);
        EXPECT_EQ(p.character.remembered_heading(), (u32)(u16)c.want_yaw);
        EXPECT_EQ(p.character.start_heading(), (u16)c.want_yaw);
    }
}

// On a turret (a scope station) the turret's sensitivity applies on top and
// nothing limits the pitch; the fractions carry from poll to poll.
TEST(direct_aim, turret_is_not_limited_and_fractions_carry) {
    fresh_machine m;
    player_fixture p(m.ctx);
    scope_state_record scope = scope_state(m.ctx);
    scope.set_mode(scope_mode::station);
    direct_aim_apply(m.ctx, aim(0, 4000));  // trunc(4000 x 0.55) = 2200, x 0.35 = 770
    EXPECT_EQ(scope.pitch(), 770);
    direct_aim_apply(m.ctx, aim(0, 4000));
    EXPECT_EQ(scope.pitch(), 1540);
    EXPECT_EQ(p.object.rotation(0), 0) << "a turret leaves the player alone";
    // 2 counts: 1.1 steps, x 0.5 = 0.5 of a turret step; the next poll completes it.
    direct_aim_apply(m.ctx, aim(2, 0, 0.5f));
    EXPECT_EQ(scope.yaw(), 0);
    direct_aim_apply(m.ctx, aim(2, 0, 0.5f));
    EXPECT_EQ(scope.yaw(), 1);

    scope.set_mode(scope_mode::normal);
    scope.set_yaw(0);
    mouse_look_input = {};
    direct_aim_apply(m.ctx, aim(1, 0));  // 0.55: no step, nothing written
    EXPECT_EQ(scope.yaw(), 0);
    EXPECT_EQ(p.own.aim_sample(0).target_yaw(), 0);
    direct_aim_apply(m.ctx, aim(1, 0));  // 1.1
    EXPECT_EQ(scope.yaw(), 1);
    EXPECT_EQ(p.own.aim_sample(0).target_yaw(), 1);
}

// A player record whose last field would run past guest RAM is left alone
// (the scope still turns); a character pointer outside RAM is not followed.
TEST(direct_aim, records_outside_ram_are_left_alone) {
    {
        fresh_machine m;
        const u32 near_end = 0x80000000 + guest_ram_size - 0x40;  // its rotation fits, its private block does not
        player_object.set(m.ctx, near_end);
        direct_aim_apply(m.ctx, aim(100, 0));
        EXPECT_EQ(scope_state(m.ctx).yaw(), 55);
        EXPECT_EQ(game_object(m.ctx, near_end).rotation(0), 0);
    }
    {
        fresh_machine m;
        player_fixture p(m.ctx, player_at, 0x1f800000);  // the scratchpad: no character record
        p.character.set_start_heading(7);
        direct_aim_apply(m.ctx, aim(100, 0));
        EXPECT_EQ(p.own.aim_sample(3).reference_yaw(), 55);
        EXPECT_EQ(p.character.start_heading(), 7);
    }
}

// The whole way: the shell's pad poll in aim mode (R2 held by the script)
// hands the script's mouse to the bound game, which turns the scope and the
// player; on a turret the same poll needs no R2.
TEST(game_side, scripted_aim_reaches_the_game_through_the_pad_poll) {
    fresh_shell m;
    settings.headless = 1;
    player_fixture p(m.ctx);
    scope_state_record scope = scope_state(m.ctx);
    scope.set_yaw(4090);
    input_script.push_back({5, 5, 1 << 9, 100, 2000});
    input_script.push_back({6, 6, 0, 0, 4000});
    frame_counter = 5;
    poll_pad();
    EXPECT_EQ(scope.yaw(), 49);
    EXPECT_EQ(scope.pitch(), 780);
    EXPECT_EQ(p.object.rotation(0), 4084);
    EXPECT_EQ(p.character.start_heading(), 49u);
    EXPECT_EQ(mouse_look_input.dx, 0) << "aim mode: not the camera's";

    scope.set_mode(scope_mode::station);
    scope.set_pitch(0);
    frame_counter = 6;
    poll_pad();
    EXPECT_EQ(scope.pitch(), 770);
    EXPECT_EQ(pad_buttons_get(0), 0xffff) << "no button pressed for the turret's aim";
}

TEST(game_side, turret_view_is_a_scope_station) {
    fresh_machine m;
    const struct {
        u16 mode;
        bool turret;
    } cases[] = {{scope_mode::normal, false}, {scope_mode::hero, false}, {scope_mode::station, true}, {3, false}};
    for (auto c : cases) {
        scope_state(m.ctx).set_mode(c.mode);
        EXPECT_EQ(turret_view_active(m.ctx), c.turret) << c.mode;
    }
}

// The world frozen by the freeze (world mode 1, not another fixed mode), the
// HUD's bit 7 (flat depth) and bit 10 (menu-type state), the hero's scope.
TEST(game_side, screen_state_from_the_game_records) {
    struct case_ {
        s32 world_mode;
        u32 hud;
        u16 scope;
        game_screen_state want;
    };
    const case_ cases[] = {
        {0, 0, scope_mode::normal, {}},
        {1, 0, scope_mode::normal, {.frozen = true}},
        {2, 0, scope_mode::normal, {}},
        {0, 0x80, scope_mode::normal, {.flat_hud = true}},
        {0, hud_scope_view, scope_mode::normal, {.menu_hud = true}},
        {0, hud_station_view | hud_cutscene, scope_mode::station, {}},
        {0, 0, scope_mode::hero, {.scope_view = true}},
        {1, 0x480, scope_mode::hero, {true, true, true, true}},
    };
    for (const case_& c : cases) {
        fresh_machine m;
        game_flow(m.ctx).set_world_mode(c.world_mode);
        hud_flags.set(m.ctx, c.hud);
        scope_state(m.ctx).set_mode(c.scope);
        const game_screen_state s = screen_state_read(m.ctx);
        EXPECT_EQ(s.frozen, c.want.frozen) << c.world_mode << " " << c.hud << " " << c.scope;
        EXPECT_EQ(s.flat_hud, c.want.flat_hud) << c.hud;
        EXPECT_EQ(s.menu_hud, c.want.menu_hud) << c.hud;
        EXPECT_EQ(s.scope_view, c.want.scope_view) << c.scope;
    }
}

// The game's record names its answers, and the machine's wiring connects
// them again at every reset, over whatever a test put there.
TEST(game_side, the_wiring_connects_the_answers) {
    fresh_machine m;
    EXPECT_EQ(game_links.turret_view, &turret_view_active);
    EXPECT_EQ(game_links.direct_aim, &direct_aim_apply);
    EXPECT_EQ(game_links.screen_state, &screen_state_read);
    EXPECT_EQ(game_links.native_recorders_reset, &native3d_recorders_reset);
    game_links.screen_state = nullptr;
    machine_reset();
    EXPECT_EQ(game_links.screen_state, &screen_state_read);
}
