// The status warning line under the reticle: low health with its beep, or one
// of three other warnings, drawn on four frames out of eight.
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/hud/target.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/text/text.h"
#include "game/declarations/main/world/world.h"
#include "game/records/character_record.h"
#include "game/records/game_object.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"

namespace {
// Picks at most one warning by fixed priority, low health before the character's event before the
// two flag bits, and prints it while the blink bit is set, with a beep for low health.
constexpr s32 low_health_percent = 20, event_value_limit = 512;
constexpr u32 blink_bit = 0x4;  // of the frame counter
}  // namespace

GUEST_FUNCTION(0x800437d8, status_warning_draw, () -> void) {
    charge(ctx, 40);
    const weapon_inventory_record inventory = weapon_inventory(ctx);
    // Rounds up, so 1 point of health still counts as 1 percent. The low-health case covers 200
    // points and below, since 201 gives 21.
    s32 percent = (s16)guest_sdiv(inventory.health() + 9, 10).quot;
    if (percent < 0) percent = 0;
    u32 text = 0;
    bool beep = false;
    if (percent <= low_health_percent) {
        text = warning_low_health;
        beep = true;
    } else if (character_record(ctx, game_object(ctx, player_object(ctx)).character()).events() & 1) {
        // With armour above the limit no text is chosen, and the flags are not looked at either.
        if (inventory.armour() <= event_value_limit) text = warning_event;
    } else {
        const u16 flags = warning_flags_record(ctx, hud_elements(ctx, warning_element).data()).flags();
        if (flags & 2)
            text = warning_flag_1;
        else if (flags & 1)
            text = warning_flag_0;
    }
    if (text == 0 || (game_progress(ctx).session_frames() & blink_bit) == 0) return;
    call<font_text_draw_plain>(ctx, warning_font, text_table(ctx, text), 0u, hud_view(ctx), hud_ot_index, 0u);
    // Placed after the blink test, so the sound is requested only on frames that draw the text.
    if (beep) call<sound_play>(ctx, warning_beep, 0u, 0u, 0u, 0);
}
