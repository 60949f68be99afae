// The world renderer values the level 4e and 5a set-ups store after a scene:
// projection 380 and far distance 0x2000 taken up over one step, with the
// music request between the stores where the routine makes one.
#pragma once
#include <optional>

#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/records/game_flow_record.h"
#include "game/records/world_render_params.h"

namespace level_4d_5a {

inline void set_view_values(guest_context& ctx, std::optional<s16> music = std::nullopt) {
    const world_render_settings s = world_render_params(ctx).live();
    const u16 flags = s.flags();
    s.set_projection(380);
    s.set_blend_steps(1);
    s.set_far_distance(0x2000);
    if (music) game_flow(ctx).set_music_request(*music);
    s.set_flags((u16)(flags | render_setting_bits::projection | render_setting_bits::far_distance));
}

}  // namespace level_4d_5a
