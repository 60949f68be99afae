// The game's screen state as the host's primitive filter asks for it: the
// world frozen, the HUD's depth and menu-type bits, the hero's scope view.
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/main/hooks/game_side.h"
#include "game/declarations/main/hud/hud.h"
#include "runtime/core/game_hook_links.h"

namespace {

constexpr s32 world_frozen = 1;           // game_flow world_mode
constexpr u32 hud_flat_depth = 0x80;      // every primitive at depth 0
constexpr u32 hud_menu_state = hud_scope_view;  // bit 10: read as a menu-type HUD state

}  // namespace

game_screen_state screen_state_read(guest_context& ctx) {
    const u32 hud = hud_flags(ctx);
    game_screen_state s;
    s.frozen = game_flow(ctx).world_mode() == world_frozen;
    s.flat_hud = (hud & hud_flat_depth) != 0;
    s.menu_hud = (hud & hud_menu_state) != 0;
    s.scope_view = scope_state(ctx).mode() == scope_mode::hero;
    return s;
}
