// The queue of spoken message cues that level scripts push. The head cue is
// shown (item given, message element opened, voice clip started), keeps the
// element for 91 counted frames, and leaves the queue once 121 counted frames
// have passed and no voice clip plays any more; then the next cue is shown.
#include "game/kernel/heap.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/sound/sound.h"
#include "game/records/item_definition.h"
#include "runtime/core/events.h"
#include "runtime/core/log.h"

namespace {
constexpr u16 first_phase_frames = 90, shown_frames = 120, already_held = 8191;
constexpr u32 voice_show = 1, voice_follow = 0;

message_cue sentinel(guest_context& ctx) { return message_cue_list(ctx); }
bool queue_empty(guest_context& ctx) { return sentinel(ctx).next() == sentinel(ctx).at; }

bool player_holds(guest_context& ctx, u16 item) { return call<item_query>(ctx, (u32)item) == 1; }

void unlink(guest_context& ctx, const message_cue& c) {
    message_cue(ctx, c.prev()).set_next(c.next());
    message_cue(ctx, c.next()).set_prev(c.prev());
}

u16 voice_clip_of(guest_context& ctx, u16 item) {
    return item_definitions(ctx, item).voice_clip();
}
}  // namespace

GUEST_FUNCTION(0x8001cc78, message_cues_init, () -> void) {
    charge(ctx, 6);
    const message_cue s = sentinel(ctx);
    s.set_next(s.at);
    s.set_prev(s.at);
    s.set_show_state(0);
    s.set_frame_counter(0);
}

// Frees every queued cue; the show state and the counter are left for init.
GUEST_FUNCTION(0x8001cc94, message_cues_clear, () -> void) {
    charge(ctx, 6);
    while (!queue_empty(ctx)) {
        charge(ctx, 10);
        const message_cue head(ctx, sentinel(ctx).next());
        unlink(ctx, head);
        call<heap_free>(ctx, head.at);
    }
}

GUEST_FUNCTION(0x8001cee4, message_cue_push, (u32 cue_flags, u32 item_number) -> u32) {
    charge(ctx, 20);
    const u16 flags = (u16)cue_flags, item = (u16)item_number;
    const bool refused = ((flags & cue_bits::only_alone) != 0 && !queue_empty(ctx)) ||
                         ((flags & cue_bits::give_always) == 0 && player_holds(ctx, item));
    if (refused) return 0;
    const u32 block = call<heap_alloc>(ctx, message_cue::record_size, message_cue_tag);
    if (block == 0) {
        // Nothing to link: the cue is refused rather than written through 0.
        log_printf("message_cue_push: no memory for the cue of item %u\n", item);
        return 0;
    }
    const message_cue s = sentinel(ctx), cue(ctx, block);
    const message_cue tail(ctx, s.prev());
    tail.set_next(cue.at);
    cue.set_next(s.at);
    cue.set_prev(tail.at);
    s.set_prev(cue.at);
    cue.set_flags(flags);
    cue.set_item(item);
    return 1;
}

GUEST_FUNCTION(0x8001cd08, message_cues_update, () -> void) {

    charge(ctx, 16);
    if ((game_progress(ctx).flags() & progress_bits::cutscene_pending) != 0) return;
    const message_cue s = sentinel(ctx);
    // The counter stands still while the pause menu holds the world.
    if (game_flow(ctx).world_mode() == 0) s.set_frame_counter((u16)(s.frame_counter() + 1));
    if (queue_empty(ctx)) return;

    const message_cue head(ctx, s.next());
    const u16 item = head.item();
    u16 state = s.show_state();
    if ((state & cue_show::showing) != 0) {
        if ((state & cue_show::first_phase) != 0) {
            if (s.frame_counter() > first_phase_frames) {
                s.set_show_state(state & ~cue_show::first_phase);
                call<voice_clip_play>(ctx, (u32)voice_clip_of(ctx, item), voice_follow);
            }
        } else if (s.frame_counter() > shown_frames && (music_state(ctx) & music_bits::playing) == 0) {
            // While a voice clip plays the cue stays at the head, however long.
            s.set_show_state(state & ~cue_show::showing);
            unlink(ctx, head);
            call<heap_free>(ctx, head.at);
        }
        return;
    }

    state |= cue_show::showing | cue_show::first_phase;
    s.set_show_state(state);
    const u16 flags = head.flags();
    if ((flags & cue_bits::show_only) == 0) {
        if ((flags & cue_bits::give_always) == 0 && player_holds(ctx, item)) {
            // Nothing to show: the cue goes at the first frame without a voice clip.
            s.set_frame_counter(already_held);
            state &= ~cue_show::first_phase;
            s.set_show_state(state);
        } else {
            call<item_add>(ctx, (u32)item, 1u);
        }
    }
    if ((state & cue_show::first_phase) == 0) return;
    if ((flags & cue_bits::quiet) != 0) {
        s.set_frame_counter(first_phase_frames);
    } else {
        call<hud_element_open>(ctx, message_hud_element);
        s.set_frame_counter(0);
    }
    call<voice_clip_play>(ctx, (u32)voice_clip_of(ctx, item), voice_show);
}
