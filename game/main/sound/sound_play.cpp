// Starting sound instances, echoes, and the control calls by handle.
#include "game/library/sound_lib.h"
#include "game/declarations/main/game_flow/vibration_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/main/sound/sound_internal.h"
#include "runtime/core/log.h"

using namespace sound_detail;

namespace {
// The definition a request names: a sound id (bit 31 clear) through the id
// table, or the definition's address. 0 when there is none.
u32 resolve_definition(guest_context& ctx, u32 sound) {
    if (sound == 0) return 0;
    // Guest addresses such as select_sound, 0x800d2dc0, have bit 31 set and pass through
    // unchanged; smaller values are ids and are checked against the table size before the read.
    if ((sound & 0x80000000u) != 0) return sound;
    if (sound >= sound_id_table.count) {
        log_printf("sound: id %u lies beyond the sound-id table, not played\n", sound);
        return 0;
    }
    const s32 entry = (s32)sound_id_table(ctx, sound);
    // Three table values mean that no definition is registered: -2, -1 and 0.
    return entry == -2 || entry == -1 || entry == 0 ? 0 : (u32)entry;
}

// Compares definition addresses along the active list. Echoes count too, because sound_echo_start
// points them back at their source's definition.
bool definition_playing(guest_context& ctx, u32 definition) {
    const sound_voice head = engine(ctx).sentinel();
    u32 r = head.next();
    for (u32 n = 0; r != head.at && n < list_walk_limit; ++n) {
        const sound_voice v(ctx, r);
        if (v.definition() == definition) return true;
        r = v.next();
    }
    return false;
}

// The instance to steal: the lowest priority below 0xfffe, the newest of a
// tie; without one, the newest instance.
u32 steal_candidate(guest_context& ctx) {
    const sound_voice head = engine(ctx).sentinel();
    // The strict comparison keeps the first record met on a tie, which is the newest because
    // sound_play links at the head. Priorities of 0xfffe and above are never picked by the loop.
    u32 best = 0, lowest = 0xfffe;
    u32 r = head.next();
    for (u32 n = 0; r != head.at && n < list_walk_limit; ++n) {
        const sound_voice v(ctx, r);
        if (v.priority() < lowest) {
            lowest = v.priority();
            best = r;
        }
        r = v.next();
    }
    // On an empty list this is the sentinel itself, which the caller must not stop.
    return best != 0 ? best : head.next();
}

// Pops a free record; 0 when the stack is empty (or its top pointer is not
// inside the stack).
u32 free_pop(guest_context& ctx) {
    const sound_engine_block e = engine(ctx);
    const u32 top = sound_free_top(ctx);
    // A top equal to the stack's start means empty. The remaining tests reject a pointer beyond
    // the end or off a word boundary before it is used for a read.
    if (top <= sound_free_stack || top > e.free_stack_end() || ((top - sound_free_stack) & 3) != 0) return 0;
    sound_free_top.set(ctx, top - 4);
    return guest_read32(ctx, top - 4);  // raw: the word stack's top word, below its top pointer
}

// Gives the instance its own copy of the envelope, so its position can advance apart from other
// instances of the same definition. Address 0 means no envelope: only kind and position are
// written, and the old halfwords remain.
void envelope_copy(guest_context& ctx, u32 from, const sound_envelope_state& to) {
    if (from == 0) {
        to.set_kind(0);
    } else {
        const sound_envelope e(ctx, from);
        to.set_kind(e.kind());
        for (u32 i = 0; i < sound_envelope::halfword_count; ++i) to.set_halfword(i, e.halfword(i));
    }
    to.set_position(0);
}
}  // namespace

// Refusals that depend on the definition come before a record is taken, so they leave nothing to
// undo. After that it takes or steals a record, fills it in, links it at the head of the active
// list, and starts echoes and rumble. The returned handle is not written to handle_slot; storing
// it is up to the caller.
GUEST_FUNCTION(0x8005f700, sound_play, (u32 sound, u32 flags, u32 position, u32 handle_slot, s32 fifth) -> s32) {
    charge(ctx, 60);
    const u32 def_at = resolve_definition(ctx, sound);
    if (def_at == 0) return -1;
    const sound_definition def(ctx, def_at);
    const s32 bank = def.bank_slot();
    if (bank < 0 || bank >= (s32)sound_engine_block::bank_slots) return -1;  // not loaded
    // Flags of the definition and of the request are merged, but the tests for child, parent,
    // fixed levels and volume from argument look at the request's flags alone.
    const u32 all_flags = def.flags() | flags;
    if ((all_flags & sound_flags::limited) != 0 && sound_limited_count(ctx) >= (s32)sound_limited_max) return -1;
    if ((all_flags & sound_flags::one_instance) != 0 && definition_playing(ctx, def_at)) return -1;

    s32 note = def.note(), fine = def.fine();
    // Here the fifth argument is a pitch of note * 128 + fine: 7690 gives note 60 and fine 10.
    // Zero keeps the definition's own pitch.
    if (fifth != 0 && (flags & (sound_flags::fixed_levels | sound_flags::volume_from_argument)) == 0) {
        note = (s32)((u32)fifth >> 7);
        fine = fifth & 0x7f;
    }

    u32 r = free_pop(ctx);
    if (r == 0) {
        // sound_stop pushes the stopped record onto the free stack, where the second pop finds it.
        const u32 victim = steal_candidate(ctx);
        if (victim != sound_active_list) call<sound_stop>(ctx, (s32)sound_voice(ctx, victim).handle(), 0);
        r = free_pop(ctx);
        if (r == 0) return -1;  // a parent whose children still live
    }
    const u32 index = pool_index(r);
    if (index >= sound_engine_block::voice_count) {
        log_printf("sound: free stack held %08x, not a sound instance\n", r);
        return -1;
    }
    const sound_voice v = engine(ctx).voice(index);
    const u32 serial = sound_handle_serial(ctx);
    // The pool index sits in the top byte and a 24-bit serial below it: index 5 with serial 0x1234
    // gives 0x05001234. The serial makes an old handle fail the checked lookup once its record is
    // reused, until the serial wraps round. A valid index keeps the handle from ever being -1.
    const u32 handle = (index << 24) | (serial & 0xffffff);
    sound_handle_serial.set(ctx, (serial + 1) & 0xffffff);
    // Balanced by sound_stop, which lowers the count when the instance's flags carry the same bit.
    if ((all_flags & sound_flags::limited) != 0) sound_limited_count.set(ctx, sound_limited_count(ctx) + 1);

    v.set_handle(handle);
    // No hardware voice is attached yet, and none is assigned in this function.
    v.set_owner_word(0);
    v.set_definition(def_at);
    // A definition numbers its samples within its bank: sample 4 of a bank that starts at 30 is
    // table entry 34.
    v.set_sample((u16)(engine(ctx).bank_ram((u32)bank).first_sample() + def.sample()));
    u32 slot = handle_slot;
    // For a child the fourth argument is the address of the word holding the parent's handle, not
    // a variable for the child's own handle. The slot is therefore set to 0, or stopping the child
    // would overwrite the parent's handle with -1.
    if ((flags & sound_flags::child) != 0) {
        v.set_parent_word(handle_slot);
        slot = 0;
        v.set_counts(0);
    } else if ((flags & sound_flags::parent) == 0) {
        v.set_parent_word(0);
        v.set_counts(0);
    }
    v.set_handle_slot(slot);

    u32 instance_flags = all_flags;
    if (position == 0) {
        v.set_position(0);
    } else if (slot != 0) {
        v.set_position(position);  // followed live while the caller's handle variable holds the handle
        instance_flags |= sound_flags::positioned;
    } else {
        // Without a handle variable the caller's position is not followed, so its three words are
        // copied into the record and the position pointer is aimed at that copy.
        for (u32 i = 0; i < 3; ++i) v.set_own_position(i, (s32)guest_read32(ctx, position + 4 * i));
        v.set_position(v.own_position_address(0));
        instance_flags |= sound_flags::positioned;
    }
    v.set_flags(instance_flags);
    // Priority 10 becomes 41. Sounds with echoes get the top value just like those flagged for it.
    v.set_priority((instance_flags & sound_flags::top_priority) != 0 || def.echo_count() != 0
                       ? sound_voice::top
                       : (u16)(def.priority() * 4 + 1));

    const s32 full = def.volume();
    if ((flags & sound_flags::volume_from_argument) != 0) {
        v.set_volume((s16)fifth);
    } else if (def.volume_range() != 0) {
        // Lowers the volume by a random percentage from 1 up to the range. With volume 100, range
        // 20 and a draw of 47, k is 8 and the result is 92.
        const u32 k = (guest_udiv(random_draw(ctx), def.volume_range()).rem + 1) & 0x7f;
        v.set_volume((s16)(full - guest_sdiv(full * (s32)k, 100).quot));
    } else {
        v.set_volume((s16)full);
    }
    const u32 range = def.pitch_range();
    if (range != 0) {
        // Spreads the pitch around the note in steps of 1/128. With range 256 and fine 0 the mask
        // is 255; a pick of 200 gives note - 1 + 1 and fine 72, so results run from one note below
        // to just under one above. The old fine value only shapes the mask and is then replaced.
        const u32 mask = (range + (u32)fine - 1) & 0x7fff;
        const u32 pick = random_draw(ctx) & mask;
        note = note - (s32)(range >> 8) + (s32)(pick >> 7);
        fine = (s32)(pick & 0x7f);
    }
    v.set_note((s16)note);
    v.set_fine((s16)fine);
    // The levels use the definition's full volume, not the randomly lowered one, unless the
    // request fixes them through the fifth argument.
    const s16 level = (flags & sound_flags::fixed_levels) != 0 ? (s16)fifth : (s16)full;
    v.set_level_left(level);
    v.set_level_right(level);
    envelope_copy(ctx, def.volume_envelope(), v.volume_envelope());
    envelope_copy(ctx, def.pitch_envelope(), v.pitch_envelope());

    // Inserting right after the sentinel keeps the list ordered from newest to oldest, which
    // steal_candidate relies on. On an empty list first is the sentinel, and the same four writes
    // still hold.
    const sound_voice head = engine(ctx).sentinel();
    const u32 first = head.next();
    v.set_next(first);
    v.set_prev(head.at);
    sound_voice(ctx, first).set_prev(v.at);
    head.set_next(v.at);
    sounds_playing.set(ctx, sounds_playing(ctx) + 1);

    if (def.echo_count() > 0) {
        v.set_echo_delay(def.echo_delay());
        v.set_flags(v.flags() | sound_flags::echo_pending);
        v.set_echoes_left(def.echo_count());
        // Without a delay all echoes start now; otherwise the pending flag stays set on this
        // instance.
        if (def.echo_delay() == 0) call<sound_echo_start>(ctx, v.at);
    }

    const u32 rumble = def.rumble();
    if ((options(ctx).status() & audio_status::no_vibration) == 0 && rumble != 0) {
        const u32 player_position = player_object(ctx) + 40;
        // Compares addresses, not coordinates: the sound counts as the player's only if it was
        // given the player's own position field, or no position at all.
        const bool elsewhere = (rumble & sound_definition::rumble_at_player_only) != 0 && position != 0 &&
                               position != player_position;
        if (!elsewhere) call<rumble_start>(ctx, rumble, position);
    }
    return (s32)handle;
}

// With check 1 the stored handle must match exactly. With any other value only the index byte
// counts, so the result may be a free or reused record. The handle -1 has index 255 and yields 0.
GUEST_FUNCTION(0x800612a0, sound_handle_lookup, (u32 handle, u32 check) -> u32) {
    charge(ctx, 10);
    const u32 index = handle >> 24;
    if (index >= sound_engine_block::voice_count) return 0;
    const sound_voice v = engine(ctx).voice(index);
    if (check == 1 && v.handle() != handle) return 0;
    return v.at;
}

GUEST_FUNCTION(0x80060c40, sound_echo_start, (sound_voice source) -> void) {
    charge(ctx, 30);
    source.set_flags(source.flags() & ~sound_flags::echo_pending);
    const sound_definition def(ctx, source.definition());
    const sound_definition copy = engine(ctx).echo_definition();
    // Echoes are played from a scratch copy, so that note and volume can be changed without
    // altering the real definition.
    for (u32 i = 0; i < sound_definition::record_size; i += 4) guest_write32(ctx, copy.at + i, guest_read32(ctx, def.at + i));
    // Without this, sound_play would see an echo count with zero delay and call back into this
    // function for each echo.
    if (def.echo_delay() == 0) copy.set_echo_count(0);

    // With a delay only one echo starts per call, and the new instance carries the remaining count
    // onward. With no delay the loop runs through the whole chain.
    const s32 starts = source.echo_delay() == 0 ? source.echoes_left() : 1;
    sound_voice carrier = source;
    for (s32 k = 0; k < starts; ++k) {
        charge(ctx, 40);
        const s32 e = carrier.echoes_left();
        // Numbers the echoes from 1: with a count of 3, echoes left of 3, 2 and 1 give n of 1, 2
        // and 3. A volume of 100 with step -30 then gives 70, 40 and 10; a result of zero or less
        // ends the chain.
        const s32 n = def.echo_count() + 1 - e;
        copy.set_note((u8)(def.note() + def.echo_pitch_step() * n));
        s32 w = def.volume() + def.echo_volume_step() * n;
        if (w <= 0) break;
        if (w > 127) w = 127;
        copy.set_volume((u8)w);
        const s32 h = call<sound_play>(ctx, copy.at, 0, source.position(), 0, 0);
        const u32 echo = call<sound_handle_lookup>(ctx, (u32)h, 0);
        if (h == -1 || echo == 0) break;
        const sound_voice ev(ctx, echo);
        // The scratch definition is overwritten by the next echo, so the instance must refer to
        // the lasting one.
        ev.set_definition(source.definition());
        if (e - 1 > 0)
            ev.set_echoes_left((s16)(e - 1));
        else
            ev.set_flags(ev.flags() & ~sound_flags::echo_pending);
        carrier = ev;
    }
}

// Releases the hardware voice, settles the parent and child counts, then clears the caller's
// handle variable, unlinks the record and returns it to the free stack. A parent with live
// children loses only its hardware voice here.
GUEST_FUNCTION(0x80060e88, sound_stop, (s32 handle, u32 check) -> void) {
    charge(ctx, 30);
    if (handle == -1) return;
    const u32 at = call<sound_handle_lookup>(ctx, (u32)handle, check);
    if (at == 0) return;
    const sound_voice v(ctx, at);
    if (v.handle() == no_handle) return;  // already free: never pushed twice
    if (v.owner_word() != 0) call<sound_hw_voice_release>(ctx, v.owner_word());
    if ((v.flags() & sound_flags::child) != 0 && v.parent_word() != 0) {
        const u32 parent_handle = guest_read32(ctx, v.parent_word());
        // The checked lookup skips the count when the parent has already ended and its record was
        // reused.
        const u32 p_at = call<sound_handle_lookup>(ctx, parent_handle, 1);
        if (p_at != 0) {
            const sound_voice p(ctx, p_at);
            p.set_children((u16)(p.children() - 1));
            v.set_parent_word(0);
            if (p.counts() == 0) {
                // With the parent flag gone, the nested call goes through to the unlinking instead
                // of taking the parent branch.
                p.set_flags(p.flags() & ~sound_flags::parent);
                call<sound_stop>(ctx, (s32)parent_handle, 1);
            }
        }
    }
    if ((v.flags() & sound_flags::parent) != 0) {
        if (v.counts() == 0) {
            v.set_flags(v.flags() & ~sound_flags::parent);
            call<sound_stop>(ctx, (s32)v.handle(), 1);
        }
        // Also reached after the nested stop, which has already unlinked and pushed this record;
        // going on would do both twice.
        return;  // stays until its last child ends
    }
    // Tells the caller that the sound has ended, since its variable no longer holds a valid
    // handle.
    if (v.handle_slot() != 0) guest_write32(ctx, v.handle_slot(), no_handle);
    sound_voice(ctx, v.prev()).set_next(v.next());
    sound_voice(ctx, v.next()).set_prev(v.prev());
    v.set_handle(no_handle);
    const u32 top = sound_free_top(ctx);
    if (top >= sound_free_stack && top < engine(ctx).free_stack_end()) {
        guest_write32(ctx, top, v.at);
        sound_free_top.set(ctx, top + 4);
    } else {
        log_printf("sound: free stack full at %08x, instance %08x not returned\n", top, v.at);
    }
    sounds_playing.set(ctx, sounds_playing(ctx) - 1);
    if ((v.flags() & sound_flags::limited) != 0) sound_limited_count.set(ctx, sound_limited_count(ctx) - 1);
}

// Takes the address of a word in the owner table, not a voice number: the table's start plus 12 is
// voice 3, bit 8 in the masks.
GUEST_FUNCTION(0x80060e20, sound_hw_voice_release, (u32 owner_word) -> void) {
    charge(ctx, 16);
    const u32 voice = hw_voice_of(owner_word);
    if (owner_word < hw_voice_owners || voice >= sound_engine_block::hw_voices || (owner_word & 3) != 0) {
        log_printf("sound: %08x is no hardware voice owner word\n", owner_word);
        return;
    }
    const u32 owner = guest_read32(ctx, owner_word);
    guest_write32(ctx, owner_word, 0);
    const u32 bit = 1u << voice;
    sound_key_off_mask.set(ctx, sound_key_off_mask(ctx) | bit);
    // Drops a key-on still waiting for this voice, so that it is not asked to start and stop at
    // once.
    sound_key_on_mask.set(ctx, sound_key_on_mask(ctx) & ~bit);
    if (owner == 0) return;
    const sound_voice v(ctx, owner);
    v.set_owner_word(0);
    // The child, parent and limited bits must survive because sound_stop reads them after this
    // call.
    v.set_flags((v.flags() & (sound_flags::keyed_on | sound_flags::child | sound_flags::parent | sound_flags::limited)) |
                sound_flags::stop_requested);
}

// The table holds one octave in 16 steps per semitone, and whole octaves are applied by shifting.
// A fine value above 128 moves on to the next note.
GUEST_FUNCTION(0x80060b04, sound_pitch_from_note, (s16 note, s16 fine, s16 base_note, s16 extra) -> s32) {
    charge(ctx, 30);
    s32 n = note, step;
    const s32 f = fine + extra;
    if (f > 128) {
        n += 1;
        step = 0;
    } else {
        step = f >> 3;
    }
    const s32 d = n - base_note;
    // The remainder is brought into 0..11 for notes below the base as well: d of -10 gives
    // semitone 2, and the shift below is (10 + 11) / 12 = 1 to the right, two semitones up from an
    // octave down. For d of 14 it is semitone 2 shifted left once.
    s32 s = d % 12;
    if (s < 0) s += 12;
    // A negative fine step at semitone 0 would read before the table; the
    // index is held to the table's 193 entries.
    s32 i = s * 16 + step;
    if (i < 0) i = 0;
    if (i > 192) i = 192;
    const s32 v = pitch_step_table(ctx, (u32)i);
    if (d > 0) return (s32)guest_sll((u32)v, (u32)(d / 12));
    return guest_sra(v, (u32)((-d + 11) / 12));
}

// Writes straight to the hardware voice and stores nothing in the record, so it has no effect on
// an instance without one. Pitch 8000 splits into note 62 and fine 64.
GUEST_FUNCTION(0x800610b4, sound_pitch_set, (u32 handle, u32 check, s32 pitch) -> void) {
    charge(ctx, 20);
    const u32 at = call<sound_handle_lookup>(ctx, handle, check);
    if (at == 0) return;
    const sound_voice v(ctx, at);
    if (v.owner_word() == 0) return;
    const s16 n = (s16)(pitch >> 7);
    s16 f = (s16)(pitch & 0x7f);
    if (pitch < 0) f = (s16)-f;
    const s32 p = call<sound_pitch_from_note>(ctx, n, f, sample_base_note(ctx, v.sample()), 0);
    call<spu_set_voice_pitch>(ctx, hw_voice_of(v.owner_word()), (u32)p & 0xffff);
}

// Unlike the pitch call, this only changes the record and marks it, so it also works while no
// hardware voice is attached.
GUEST_FUNCTION(0x800611a8, sound_volume_set, (u32 handle, u32 check, s16 volume) -> void) {
    charge(ctx, 12);
    const u32 at = call<sound_handle_lookup>(ctx, handle, check);
    if (at == 0) return;
    const sound_voice v(ctx, at);
    v.set_volume(volume);
    v.set_flags(v.flags() | sound_flags::volume_changed);
}

// Moves only the position within the instance's own envelope copy. The handle is always checked in
// full, and any other value of which changes nothing.
GUEST_FUNCTION(0x8006151c, sound_envelope_set, (s32 handle, u16 position, u32 which) -> void) {
    charge(ctx, 12);
    if (handle == -1) return;
    const u32 at = call<sound_handle_lookup>(ctx, (u32)handle, 1);
    if (at == 0) return;
    const sound_voice v(ctx, at);
    if (which == 0) v.volume_envelope().set_position(position);
    if (which == 1) v.pitch_envelope().set_position(position);
}

// Keeps the two words as given and reads nothing through them here. sound_system_init sets both to
// 0.
GUEST_FUNCTION(0x800612e4, sound_listener_set, (u32 position, u32 orientation) -> void) {
    charge(ctx, 4);
    sound_listener_position.set(ctx, position);
    sound_listener_matrix.set(ctx, orientation);
}
