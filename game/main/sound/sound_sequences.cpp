// Sound lists (sound ids of a loaded resource set) and the 16 sound
// sequence slots.
#include "game/main/sound/sound_internal.h"
#include "game/records/sound_list_entry.h"
#include "runtime/core/log.h"

using namespace sound_detail;

namespace {
// A list without its end marker stops after this many pairs.
constexpr u32 list_pair_limit = 4096;
// Step counts are 16-bit; a descriptor without its end stops there.
constexpr u32 step_limit = 0xffff;

// Registering writes each pair's definition into the table and unregistering writes no_handle for
// the same ids. When an id occurs twice, the later write wins, and unregistering clears an id
// whichever list had set it.
void list_enter(guest_context& ctx, u32 list, bool remove) {
    for (u32 i = 0; i < list_pair_limit; ++i) {
        charge(ctx, 8);
        const sound_list_entry entry = table_entry<sound_list_entry>(ctx, list, i);
        const s32 id = entry.sound_id();
        // The end marker has to be tested before the range check, which would otherwise take -1
        // for a bad id, log it and walk on.
        if (id == -1) return;
        // A bad id costs only its own pair; the rest of the list is still entered.
        if (id < 0 || (u32)id >= sound_id_table.count) {
            log_printf("sound: list %08x names id %d beyond the sound-id table, ignored\n", list, id);
            continue;
        }
        sound_id_table.set(ctx, (u32)id, remove ? no_handle : entry.definition());
    }
    log_printf("sound: list %08x has no end marker within %u pairs\n", list, list_pair_limit);
}

// A zero descriptor is what sound_sequence_start takes for a free slot, and state 0 makes
// sound_sequences_update pass it by. The parent handle is left as it is: the reset writes it
// separately and the first step of a new sequence overwrites it.
void slot_free(const sound_sequence_slot& s) {
    s.set_descriptor(0);
    s.set_delay(0xffff);
    s.set_step(0);
    s.set_state(0);
}

sound_sequence_step step_of(guest_context& ctx, u32 descriptor, u32 k) {
    return table_entry<sound_sequence_step>(ctx, descriptor, k);
}
}  // namespace

GUEST_FUNCTION(0x8005ea70, sound_list_register, (u32 list) -> void) {
    charge(ctx, 6);
    list_enter(ctx, list, false);
}

GUEST_FUNCTION(0x8005eab4, sound_list_unregister, (u32 list) -> void) {
    charge(ctx, 6);
    list_enter(ctx, list, true);
}

// Only the bookkeeping is cleared; no sound is stopped here.
GUEST_FUNCTION(0x8005eaf4, sound_sequences_reset, () -> void) {
    charge(ctx, 10);
    for (u32 i = 0; i < sound_engine_block::sequence_slots; ++i) {
        const sound_sequence_slot s = engine(ctx).sequence(i);
        slot_free(s);
        s.set_parent_handle(no_handle);
    }
    sound_sequence_next.set(ctx, 0);
    sound_sequences_running.set(ctx, 0);
}

// Arms a slot and returns its index, or -1 when refused. Nothing is played yet:
// sound_sequences_update plays the first step once the delay has run out.
GUEST_FUNCTION(0x8005eb40, sound_sequence_start, (u32 descriptor) -> s32) {
    charge(ctx, 20);
    if ((options(ctx).status() & audio_status::silenced) != 0) return -1;
    const sound_engine_block e = engine(ctx);
    u32 i = sound_sequence_next(ctx);
    if (i >= sound_engine_block::sequence_slots) i = 0;
    u32 wraps = 0, busy = 0;
    // Looks for a slot with a zero descriptor, going round from the stored index. With all 16
    // slots busy and a start at slot 5, an unflagged search gives up after 16 slots, while a
    // flagged one goes on to its third wrap, after 11 + 16 + 16 = 43.
    while (e.sequence(i).descriptor() != 0) {
        charge(ctx, 6);
        ++busy;
        if (++i == sound_engine_block::sequence_slots) {
            i = 0;
            ++wraps;
        }
        // The index is stored while searching, not after the slot is taken, so the next search
        // begins at the slot this one found and steps past it if it is still busy.
        sound_sequence_next.set(ctx, i);
        const bool flagged =
            (step_of(ctx, e.sequence(0).descriptor(), 0).delay() & sound_sequence_step::refuse_when_full) != 0;
        if (wraps >= 3 && flagged) return -1;
        // Without the flag the search would go round for ever: one circle
        // of busy slots refuses the start.
        if (!flagged && busy >= sound_engine_block::sequence_slots) return -1;
    }
    const sound_sequence_slot s = e.sequence(i);
    s.set_descriptor(descriptor);
    const u16 h = step_of(ctx, descriptor, 0).delay();
    u16 delay = h;
    // With the random bit set, the rest of the field is a divisor, not a delay: a range of 30 and
    // a non-negative draw give 0 to 29.
    if ((h & sound_sequence_step::random_delay) != 0)
        delay = (u16)guest_sdiv((s32)random_draw(ctx), h & sound_sequence_step::random_range).rem;
    s.set_delay(delay);
    s.set_step(0);
    s.set_state(1);
    // sound_sequences_update does nothing while this count is zero or less, so it has to rise with
    // each armed slot and fall with each freed one.
    sound_sequences_running.set(ctx, sound_sequences_running(ctx) + 1);
    return (s32)i;
}

GUEST_FUNCTION(0x8005ec84, sound_sequence_stop, (u32 slot) -> void) {
    charge(ctx, 20);
    if (slot >= sound_engine_block::sequence_slots) {
        log_printf("sound: no sequence slot %u\n", slot);
        return;
    }
    const sound_sequence_slot s = engine(ctx).sequence(slot);
    const u32 parent_handle = s.parent_handle();
    if (parent_handle != no_handle) {
        // A parent that can no longer be looked up leaves nothing to stop, and only the slot is
        // freed.
        const u32 p_at = call<sound_handle_lookup>(ctx, parent_handle, 1);
        if (p_at != 0) {
            const sound_voice p(ctx, p_at);
            // No more steps will come, so the parent must not go on expecting children.
            p.set_pending(0);
            bool found = false;
            if (p.children() != 0) {
                u32 r = engine(ctx).sentinel().next();
                for (u32 n = 0; r != sound_active_list && n < list_walk_limit; ++n) {
                    const sound_voice c(ctx, r);
                    // The link is read before the stop below, so the walk does not depend on a
                    // record that has just been stopped.
                    r = c.next();
                    if (c.handle() == no_handle || c.parent_word() == 0) continue;
                    // The child's parent word is an address, so the handle is read through it and
                    // compared with the slot's own.
                    if (guest_read32(ctx, c.parent_word()) != s.parent_handle()) continue;
                    found = true;
                    call<sound_stop>(ctx, (s32)c.handle(), 1);
                }
            }
            // A parent without children, or whose children were never found,
            // is stopped by its own handle.
            if (!found && call<sound_handle_lookup>(ctx, parent_handle, 1) == p_at) {
                // The parent mark and the counts go first, so that the stop meets an ordinary
                // sound and not a parent with children outstanding.
                p.set_flags(p.flags() & ~sound_flags::parent);
                p.set_counts(0);
                call<sound_stop>(ctx, (s32)parent_handle, 1);
            }
        }
    }
    slot_free(s);
    sound_sequences_running.set(ctx, sound_sequences_running(ctx) - 1);
}

GUEST_FUNCTION(0x8005edb0, sound_sequences_update, () -> void) {
    charge(ctx, 10);
    // Under any of these pauses the delays stand still and go on afterwards from where they were.
    if ((options(ctx).status() & (audio_status::frozen | audio_status::held | audio_status::all_paused)) != 0) return;
    if (sound_sequences_running(ctx) <= 0) return;
    for (u32 i = 0; i < sound_engine_block::sequence_slots; ++i) {
        charge(ctx, 12);
        const sound_sequence_slot s = engine(ctx).sequence(i);
        if (s.state() == 1) {
            s.set_delay((u16)(s.delay() - 1));
            // The step is due when the 16-bit count wraps below zero: a delay of 0 plays on this
            // update, a delay of 2 on the third.
            if (s.delay() != 0xffff) continue;
            const u32 k = (u32)(u16)s.step();
            const sound_sequence_step step = step_of(ctx, s.descriptor(), k);
            // The first step becomes the parent sound; all later steps are played as its children
            // through the same parent handle word.
            if (k == 0) {
                const s32 h = call<sound_play>(ctx, step.sound(), sound_flags::parent, 0, s.parent_handle_address(),
                                               step.level());
                s.set_parent_handle((u32)h);
                const u32 p_at = h == -1 ? 0 : call<sound_handle_lookup>(ctx, (u32)h, 0);
                if (p_at != 0) {
                    u32 following = 0;
                    // Counts the steps after the first up to the one with sound 0. Three sounds
                    // and an end give 2, the number of children still pending.
                    while (following < step_limit && step_of(ctx, s.descriptor(), following + 1).sound() != 0)
                        ++following;
                    const sound_voice p(ctx, p_at);
                    p.set_children(0);
                    p.set_pending((u16)following);
                }
            } else {
                const s32 child = call<sound_play>(ctx, step.sound(), sound_flags::child, 0,
                                                   s.parent_handle_address(), step.level());
                const u32 p_at = call<sound_handle_lookup>(ctx, s.parent_handle(), 1);
                if (p_at != 0) {
                    // Only a child that started counts; a refused one would
                    // keep the parent (and the slot) for ever.
                    const sound_voice p(ctx, p_at);
                    if (child != -1) p.set_children((u16)(p.children() + 1));
                    // The step is used up whether or not its sound started, so pending falls in
                    // both cases.
                    p.set_pending((u16)(p.pending() - 1));
                }
            }
            // The step is stored signed but read back through u16, so counts above 32767 still
            // index correctly.
            s.set_step((s16)(k + 1));
            const sound_sequence_step next = step_of(ctx, s.descriptor(), k + 1);
            if (next.sound() != 0)
                s.set_delay(next.delay());
            else
                s.set_state(2);
        } else if (s.state() == 2) {
            // After its last step the slot stays taken until its parent handle word reads
            // no_handle. The address of that word was passed to sound_play with each step.
            if (s.parent_handle() == no_handle) {
                slot_free(s);
                sound_sequences_running.set(ctx, sound_sequences_running(ctx) - 1);
            }
        }
    }
}
