// The mouse's direct aim: in the first-person and turret views the host's
// mouse movement becomes angle steps written straight into the scope state
// and, first-person, into the player's facing; and the game's answer whether
// its view takes aim without R2 (a gun turret).
#include <algorithm>
#include <cmath>

#include "game/declarations/main/camera/camera.h"
#include "game/main/hooks/game_side.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/records/character_record.h"
#include "game/records/game_object.h"
#include "game/records/player_private_fields.h"
#include "game/records/scope_state.h"
#include "runtime/core/game_hook_links.h"

namespace {

constexpr s32 first_person_pitch_limit = 780;

// Nearest integer, halves away from zero.
s32 round_away(double v) { return s32(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5)); }

// One sensitivity step of a count with its carried fraction; the fraction
// left over is carried to the next poll.
s32 carried_step(float value, float& carry) {
    float total = value + carry;
    s32 step = (s32)total;
    carry = total - (float)step;
    return step;
}

// `p` as the RAM record it points at (cached view, first 2 MB), or 0 when it
// is no RAM pointer or bytes up to `end` past it would run beyond guest RAM.
u32 ram_record(u32 p, u32 end) {
    if ((p >> 24) != 0x80 || (p & 0x1fffff) + end > guest_ram_size) return 0;
    return 0x80000000u | (p & 0x1fffff);
}

// The player's facing follows the first-person yaw: its rotation about the
// vertical axis, the yaw fields of its aim pose and the headings its
// character steers by.
void face_player(guest_context& ctx, s32 yaw) {
    // The private block follows the object's base; the whole span up to the
    // last field written must lie in RAM, or nothing is written.
    const u32 private_end = game_object::record_size + player_private(ctx, 0).last_body_yaw_low_address() + 2;
    const u32 object = ram_record(player_object(ctx), private_end);
    if (!object) return;
    const double angle = yaw * (2 * M_PI / 4096);
    const s32 c = round_away(std::cos(angle) * 4096), s = round_away(std::sin(angle) * 4096);
    game_object o(ctx, object);
    o.set_rotation(0, (s16)c);
    o.set_rotation(2, (s16)s);
    o.set_rotation(6, (s16)-s);
    o.set_rotation(8, (s16)c);
    player_private p(ctx, object + game_object::record_size);
    for (u32 i = 0; i < 4; ++i) {
        p.aim_sample(i).set_target_yaw((s16)yaw);
        p.aim_sample(i).set_reference_yaw((s16)yaw);
    }
    p.set_last_body_yaw_low((u16)yaw);

    const u32 character_end = character_record(ctx, 0).start_heading_address() + 2;
    const u32 character = ram_record(o.character(), character_end);
    if (!character) return;
    character_record r(ctx, character);
    r.set_desired_heading_low((u16)yaw);
    r.set_turn_heading_low((u16)yaw);
    r.set_heading_copy((u16)yaw);
    r.set_remembered_heading_low((u16)yaw);
    r.set_start_heading((u16)yaw);
}

}  // namespace

bool turret_view_active(guest_context& ctx) { return scope_state(ctx).mode() == scope_mode::station; }

void direct_aim_apply(guest_context& ctx, const direct_aim_input& in) {
    mouse_look_state& look = mouse_look_input;
    const float g = in.mouse_sens * 0.55f;
    const s32 yaw_step = carried_step((float)in.dx * g, look.aim_carry_x);
    const s32 pitch_step = carried_step((float)in.dy * g, look.aim_carry_y);
    if (!yaw_step && !pitch_step) return;
    scope_state_record scope = scope_state(ctx);
    s32 pitch = scope.pitch();
    s32 yaw = (u16)scope.yaw();
    if (scope.mode() == scope_mode::station) {
        // A turret turns by its own sensitivity, without limits.
        const s32 p = carried_step((float)pitch_step * in.turret_sens, look.turret_carry_y);
        const s32 y = carried_step((float)yaw_step * in.turret_sens, look.turret_carry_x);
        scope.set_pitch((s16)(pitch + p));
        scope.set_yaw((s16)(yaw + y));
        return;
    }
    yaw = (yaw + yaw_step) & 0xfff;
    pitch = std::clamp(pitch + pitch_step, -first_person_pitch_limit, first_person_pitch_limit);
    scope.set_pitch((s16)pitch);
    scope.set_yaw((s16)yaw);
    face_player(ctx, yaw);
}
