// Ambient sound emitters: the area's placement list becomes an array of
// emitters at level start; each armed emitter counts its timer down every
// frame and, when it runs out, plays one of its two sounds everywhere or at
// its own position while the listener is within twice its radius, then
// reloads the timer with a random delay from its range.
#include "game/kernel/heap.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/main/sound/sound_internal.h"
#include "runtime/core/log.h"

namespace {
namespace bits = ambient_bits;
constexpr u32 no_handle = sound_detail::no_handle;
constexpr u32 frames_per_delay_unit = 30;
// A list longer than this has lost its end marker: counting stops there.
constexpr u32 placement_limit = 0x4000;
// Sounds are paused while the game state is a level load or a session and
// the progress flags hold one of these.
constexpr u32 progress_hold_flags = 0x02 | progress_bits::inventory_open;

// The game's general generator (not the sound engine's): the new seed.
u32 seed_next(guest_context& ctx) {
    const u32 seed = random_seed_c(ctx) * 0x41c64e6du + 12345u;
    random_seed_c.set(ctx, seed);
    return seed;
}

u16 delay_frames(u8 units) { return units == 0 ? 1 : (u16)(units * frames_per_delay_unit); }

// The sound the emitter's current index names: codes 1..4 stand for the
// sound held in the executable's table; 0 none.
u32 current_sound(guest_context& ctx, const ambient_emitter& e) {
    const u32 word = e.placement().sound(e.sound_index() & 1);
    if (word >= 1 && word <= 4) return ambient_sound_codes(ctx, word);
    return word;
}

// Squared distance to the listener against (2r)^2, both in 32 bits and
// compared unsigned, as the game does.
struct reach_test {
    bool listener = false;
    u32 dist2 = 0, reach = 0;
    bool inside() const { return listener && dist2 < reach; }
    bool beyond() const { return !listener || dist2 > reach; }
};

reach_test measure(guest_context& ctx, const ambient_emitter& e, u32 listener) {
    reach_test t;
    // Before the listener is first set, positional emitters are out of range.
    if (listener == 0) return t;
    t.listener = true;
    for (u32 k = 0; k < 3; ++k) {
        const u32 d = guest_read32(ctx, listener + 4 * k) - (u32)e.position(k);
        t.dist2 += d * d;
    }
    const u32 r = (u32)e.placement().radius();
    t.reach = 4u * r * r;
    return t;
}

void reload_timer(guest_context& ctx, const ambient_emitter& e) {
    const ambient_placement p = e.placement();
    u16 timer = delay_frames(p.min_delay());
    const s32 range = ((s32)p.max_delay() - (s32)p.min_delay()) * (s32)frames_per_delay_unit;
    if (range != 0) {
        const s32 value = (s32)((seed_next(ctx) >> 16) & 0x7fff);
        timer = (u16)(timer + guest_sdiv(value, range).rem);  // a negative range acts as its size
    }
    e.set_timer(timer);
}

void fire(guest_context& ctx, const ambient_emitter& e, u32 listener) {
    u32 flags = e.flags();
    u32 handle_slot = 0;
    bool play_here = false;
    const bool tracked_once = (flags & bits::positional_once) != 0;
    if ((flags & bits::not_positional) != 0) {
        if ((flags & bits::everywhere) == 0) {
            flags &= ~bits::armed;
            e.set_flags(flags);
            handle_slot = e.handle_address();
        }
        if (!(e.handle() != no_handle && tracked_once)) {
            if (const u32 sound = current_sound(ctx, e))
                e.set_handle((u32)call<sound_play>(ctx, sound, 0, 0, handle_slot, 0));
        }
    } else if (measure(ctx, e, listener).inside()) {
        play_here = true;
        if (tracked_once) {
            flags &= ~bits::armed;
            e.set_flags(flags);
            handle_slot = e.handle_address();
        }
    }
    if ((flags & bits::stop_on_fire) != 0) call<sound_stop>(ctx, (s32)e.handle(), 1);
    if (play_here && !(e.handle() != no_handle && tracked_once)) {
        if (const u32 sound = current_sound(ctx, e))
            e.set_handle((u32)call<sound_play>(ctx, sound, 0, e.position_address(0), handle_slot, 0));
    }
    if ((flags & bits::random_sound) != 0)
        e.set_sound_index((u16)((seed_next(ctx) >> 16) & 1));
    else if ((flags & bits::alternate) != 0)
        e.set_sound_index((u16)((e.sound_index() + 1) & 1));
    reload_timer(ctx, e);
}

// A positional one-shot re-arms once the listener has left twice its radius
// and its sound no longer holds a hardware voice.
void maybe_rearm(guest_context& ctx, const ambient_emitter& e, u32 listener) {
    const u32 flags = e.flags();
    if ((flags & bits::positional_once) == 0 || (flags & bits::everywhere_once) != 0) return;
    if (!measure(ctx, e, listener).beyond()) return;
    const u32 voice = call<sound_handle_lookup>(ctx, e.handle(), 1);
    if (voice != 0 && sound_voice(ctx, voice).owner_word() != 0) return;
    e.set_flags(flags | bits::armed);
}
}  // namespace

GUEST_FUNCTION(0x80010000, ambient_sounds_init, (u32 placements) -> void) {
    charge(ctx, 20);
    ambient_emitters.set(ctx, 0);
    ambient_emitter_count.set(ctx, 0);
    ambient_extra_count.set(ctx, 0);
    if (placements == 0) return;
    u32 count = 0;
    while (table_entry<ambient_placement>(ctx, placements, count).marker() != ambient_placement::end_marker) {
        charge(ctx, 6);
        if (++count == placement_limit) {
            log_printf("ambient: placement list at %08x has no end; %u entries taken\n", placements, count);
            break;
        }
    }
    const u32 array = call<heap_alloc>(ctx, (count + ambient_spare_records) * ambient_emitter::record_size,
                                       ambient_heap_tag);
    // The game fills the array without looking: with no memory there are no emitters.
    if (array == 0) return;
    ambient_emitters.set(ctx, array);
    ambient_emitter_count.set(ctx, count);
    for (u32 i = 0; i < count; ++i) {
        charge(ctx, 24);
        const ambient_placement p = table_entry<ambient_placement>(ctx, placements, i);
        const ambient_emitter e = table_entry<ambient_emitter>(ctx, array, i);
        e.set_settings(p.at + ambient_placement::settings_offset);
        e.set_flags(p.flags());
        e.set_timer(delay_frames(p.min_delay()));
        e.set_sound_index(0);
        e.set_handle(no_handle);
        e.set_position(0, p.x());
        e.set_position(1, p.y());
        e.set_position(2, p.z());
    }
}

GUEST_FUNCTION(0x80010128, ambient_sounds_shutdown, () -> void) {
    charge(ctx, 12);
    const u32 array = ambient_emitters(ctx);
    if (array == 0) return;
    while (ambient_emitter_count(ctx) != 0) {
        charge(ctx, 14);
        const u32 last = ambient_emitter_count(ctx) - 1;
        const ambient_emitter e = table_entry<ambient_emitter>(ctx, array, last);
        e.set_flags(0);
        e.set_timer(0);
        e.set_sound_index(0);
        if (e.handle() != no_handle) {
            call<sound_stop>(ctx, (s32)e.handle(), 1);
            e.set_handle(no_handle);
        }
        ambient_emitter_count.set(ctx, last);
    }
    call<heap_free>(ctx, array);
    ambient_emitters.set(ctx, 0);
    ambient_extra_count.set(ctx, 0);
    ambient_emitter_count.set(ctx, 0);
}

GUEST_FUNCTION(0x800101c4, ambient_sounds_update, () -> void) {
    charge(ctx, 16);
    const game_flow_record flow = game_flow(ctx);
    if (flow.world_mode() == 1) return;
    const s32 state = flow.previous_state();
    if ((state == game_state::level_load || state == game_state::session) &&
        (game_progress(ctx).flags() & progress_hold_flags) != 0)
        return;
    const u32 array = ambient_emitters(ctx);
    if (array == 0) return;
    const u32 listener = sound_listener_position(ctx);
    const u32 total = ambient_emitter_count(ctx) + ambient_extra_count(ctx);
    for (u32 i = 0; i < total; ++i) {
        charge(ctx, 20);
        const ambient_emitter e = table_entry<ambient_emitter>(ctx, array, i);
        if ((e.flags() & bits::armed) == 0) {
            maybe_rearm(ctx, e, listener);
            continue;
        }
        const u16 timer = (u16)(e.timer() - 1);
        e.set_timer(timer);
        if (timer == 0) fire(ctx, e, listener);
    }
}
