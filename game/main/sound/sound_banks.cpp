// Sound system set-up, the six-slot stack of sound banks, the level reverb,
// stopping every sound and the output mode.
#include "game/kernel/archive.h"
#include "game/library/gpu_lib.h"
#include "game/library/sound_lib.h"
#include "game/main/sound/sound_internal.h"
#include "game/records/resource_set.h"
#include "runtime/core/guest_wait.h"
#include "runtime/core/log.h"

using namespace sound_detail;

namespace {
// Loaded into reverb_countdown by a successful reverb_preset_apply and reset to 0 by reverb_off.
constexpr u32 reverb_start_frames = 60;
// Both the failure result of spu_mem_alloc and the mark of a bank slot that owns no sound RAM, so
// a release can tell that there is nothing to free.
constexpr u32 spu_no_address = 0xffffffffu;
// A resource set's definition count comes from the disc; beyond this many the
// stamping stops.
constexpr u32 definition_limit = 4096;

// Writes the slot into each definition of the set. sound_play refuses a definition whose slot lies
// outside the bank slots, so stamping -1 makes the whole set unplayable without touching its other
// data.
void stamp_definitions(guest_context& ctx, u32 set, s8 slot) {
    const resource_set rs(ctx, set);
    u32 count = rs.sound_count();
    if (count > definition_limit) {
        log_printf("sound: resource set %08x claims %u sound definitions, %u stamped\n", set, count, definition_limit);
        count = definition_limit;
    }
    for (u32 i = 0; i < count; ++i) table_entry<sound_definition>(ctx, rs.sounds(), i).set_bank_slot(slot);
}

// Puts a slot into its empty state. A sample count of -1 works like 0 for the code here, which
// tests c > 0 or loops while i < c.
void bank_ram_clear(const sound_bank_ram& b) {
    b.set_address(spu_no_address);
    b.set_size(spu_no_address);
    b.set_first_sample(-1);
    b.set_sample_count(-1);
}

// Turns a depth into a signed 16-bit volume: 64 gives 16383 and 128 gives 32767, the largest depth
// whose result stays positive.
u32 reverb_volume(u32 depth) { return (u32)(s32)(s16)(depth * 256 - 1); }
}  // namespace

// Brings up the SPU library and its allocator first, then sets every table, list and counter of
// the engine to its empty state, and last sets the output, reverb and CD input. Existing instances
// and banks are forgotten, not stopped or freed.
GUEST_FUNCTION(0x8005f4e8, sound_system_init, (u32 options) -> void) {
    charge(ctx, 60);
    const sound_engine_block e = engine(ctx);
    call<spu_init>(ctx);
    call<spu_mem_init>(ctx, (s32)sound_engine_block::spu_block_entries, sound_spu_block_table);
    sound_bank_count.set(ctx, 0);
    sound_next_sample.set(ctx, 0);
    for (u32 i = 0; i < sound_engine_block::bank_slots; ++i) {
        e.set_bank_set(i, 0);
        bank_ram_clear(e.bank_ram(i));
    }
    for (u32 i = 0; i < sound_engine_block::hw_voices; ++i) e.set_hw_voice_owner(i, 0);
    // Must be set before sound_output_stereo is called below, which finds the options through this
    // pointer.
    audio_options_pointer.set(ctx, options);
    const audio_options_record o(ctx, options);
    o.set_effects_volume(audio_options_record::default_effects_volume);
    o.set_effects_volume_applied(audio_options_record::default_effects_volume);
    o.set_effects_setting(audio_options_record::default_effects_volume);
    o.set_status(0);
    call<spu_set_main_volume>(ctx, 0x3fff, 0x3fff);
    // Fills the free stack with the addresses of all records. free_pop takes from the top, so the
    // last record of the pool is handed out first.
    for (u32 k = 0; k < sound_engine_block::voice_count; ++k) {
        e.set_free_stack(k, e.voice(k).at);
        // Every record starts free, so no handle ever matches one that never played.
        e.voice(k).set_handle(no_handle);
    }
    // The top pointer addresses the word after the last pushed one, so a full stack has it at the
    // end and an empty one at the start.
    sound_free_top.set(ctx, e.free_stack_end());
    // The sentinel linked to itself is the empty active list. With it in the ring, linking and
    // unlinking never meet a null neighbour. Its handle is no_handle, which sound_stop ignores.
    const sound_voice head = e.sentinel();
    head.set_next(head.at);
    head.set_prev(head.at);
    head.set_handle(no_handle);
    head.set_handle_slot(0);
    sound_listener_position.set(ctx, 0);
    sound_listener_matrix.set(ctx, 0);
    sound_handle_serial.set(ctx, 0);
    sounds_playing.set(ctx, 0);
    sound_limited_count.set(ctx, 0);
    for (u32 v = 0; v < sound_engine_block::hw_voices; ++v) {
        charge(ctx, 20);
        call<spu_set_voice_adsr>(ctx, v, 0, 15, 127, 9, 15, 1, 0, 0);
        call<spu_set_voice_volume_sweep>(ctx, v, 0, 0, 0, 0);
    }
    sound_key_on_mask.set(ctx, 0);
    sound_key_off_mask.set(ctx, 0);
    sound_reverb_on_mask.set(ctx, 0);
    sound_reverb_off_mask.set(ctx, 0);
    // The mode record is filled in guest memory first because the call below receives only its
    // address.
    sound_deferred_mode(ctx).set_mask(1);
    sound_deferred_mode(ctx).set_value(1);
    call<spu_set_deferred_mode>(ctx, sound_deferred_mode.address);
    // Also lowers the applied effects volume by one, so after set-up it differs from the effects
    // volume stored above.
    call<sound_output_stereo>(ctx);
    call<sound_sequences_reset>(ctx);
    call<spu_set_reverb>(ctx, 0);
    call<spu_set_cd_audio>(ctx, 1);
    call<spu_set_cd_volume>(ctx, 0x7fff, 0x7fff);
    call<spu_set_cd_reverb>(ctx, 0);
    reverb_type.set(ctx, 0);
    reverb_depth_level.set(ctx, 0);
}

// First step of loading a bank. It uses the slot at sound_bank_count but leaves the count alone;
// sound_bank_upload raises it once the sample data is dealt with. A second registration before
// that upload would take the same slot.
GUEST_FUNCTION(0x8005f184, sound_bank_register, (u32 set) -> void) {
    charge(ctx, 20);
    const u32 slot = sound_bank_count(ctx);
    if (slot >= sound_engine_block::bank_slots) {
        log_printf("sound: bank stack full, resource set %08x not registered\n", set);
        return;
    }
    engine(ctx).set_bank_set(slot, set);
    stamp_definitions(ctx, set, (s8)slot);
    sound_pause_latch.set(ctx, 0);
}

// Banks leave in the reverse order of their arrival, because sample numbers are handed out as one
// growing range and can only be given back from its end. A set that is not on top is logged and
// left in place.
GUEST_FUNCTION(0x8005f1d8, sound_bank_release, (u32 set) -> void) {
    charge(ctx, 20);
    const sound_engine_block e = engine(ctx);
    const u32 count = sound_bank_count(ctx);
    if (count == 0 || count > sound_engine_block::bank_slots || e.bank_set(count - 1) != set) {
        log_printf("sound: resource set %08x is not the top bank (count %u), not released\n", set, count);
        return;
    }
    const u32 slot = count - 1;
    sound_bank_count.set(ctx, slot);
    // Instances are stopped while the bank's sound RAM is still allocated, so the block is not
    // handed back under a playing sample.
    call<sound_stop_all>(ctx);
    e.set_bank_set(slot, 0);
    stamp_definitions(ctx, set, -1);
    const sound_bank_ram b = e.bank_ram(slot);
    // A bank whose allocation failed, or whose data was never uploaded, has no block to free.
    if (b.address() != spu_no_address) call<spu_mem_free>(ctx, b.address());
    // Read before the clear, which overwrites it with -1. A bank of 10 samples that began at 30
    // moves sound_next_sample from 40 back to 30.
    const s32 c = b.sample_count();
    bank_ram_clear(b);
    if (c > 0) sound_next_sample.set(ctx, sound_next_sample(ctx) - (u32)c);
}

// Runs between registration and upload: it notes where the bank's samples start and how many were
// copied, but leaves sound_next_sample unchanged. The upload needs that start to relocate the same
// entries and advances the number afterwards.
GUEST_FUNCTION(0x8005f2d4, sound_sample_table_load, (u32 entry, u32 data, u32 size) -> u32) {
    charge(ctx, 12);
    (void)data;
    (void)size;
    const u32 slot = sound_bank_count(ctx);
    if (slot >= sound_engine_block::bank_slots) {
        log_printf("sound: sample table of entry %u without a bank slot, ignored\n", entry);
        return 0;
    }
    const u32 n = call<sound_sample_table_append>(ctx, entry);
    const sound_bank_ram b = engine(ctx).bank_ram(slot);
    b.set_sample_count((s16)n);
    b.set_first_sample((s16)sound_next_sample(ctx));
    return 0;
}

// The entry begins with a count word, followed by the sample records. They are appended from
// sound_next_sample on, and the return value is the number really copied, which may be less than
// the count on disc.
GUEST_FUNCTION(0x800612f4, sound_sample_table_append, (u32 entry) -> u32) {
    charge(ctx, 20);
    const u32 data = call<archive_entry_address>(ctx, entry);
    const u32 n = guest_read32(ctx, data);
    const u32 first = sound_next_sample(ctx);
    // The comparison keeps the subtraction from wrapping when the table is already full. In a
    // 128-entry table with first at 120, room is 8, so a bank of 10 samples loses its last two.
    const u32 room = first < sound_engine_block::sample_count ? sound_engine_block::sample_count - first : 0;
    const u32 copied = n < room ? n : room;
    if (copied != n)
        log_printf("sound: sample table of entry %u holds %u samples, %u fit from sample %u\n", entry, n, copied, first);
    const sound_engine_block e = engine(ctx);
    for (u32 i = 0; i < copied; ++i) {
        charge(ctx, 6);
        const sound_sample_entry from(ctx, data + 4 + sound_sample_entry::record_size * i);
        const sound_sample_entry to = e.sample(first + i);
        guest_write32(ctx, to.at, guest_read32(ctx, from.at));
        // Still an offset within the bank's data; sound_bank_upload adds the sound RAM address
        // later.
        to.set_address(from.address());
    }
    return copied;
}

GUEST_FUNCTION(0x8005f31c, sound_bank_upload_wait, (u32 entry, u32 data, u32 size) -> u32) {
    charge(ctx, 8);
    call<sound_bank_upload>(ctx, entry, data, size, 1);
    return 0;
}

// Last step of loading: allocates sound RAM, sends the data, relocates the samples and then closes
// the slot by raising the bank count. The size comes from the archive entry, not from the
// argument.
GUEST_FUNCTION(0x8005f35c, sound_bank_upload, (u32 entry, u32 data, u32 size, u32 wait) -> void) {
    charge(ctx, 30);
    (void)data;
    (void)size;
    const u32 slot = sound_bank_count(ctx);
    if (slot >= sound_engine_block::bank_slots) {
        log_printf("sound: sample data of entry %u without a bank slot, ignored\n", entry);
        return;
    }
    const sound_engine_block e = engine(ctx);
    const sound_bank_ram b = e.bank_ram(slot);
    const u32 bytes = call<archive_entry_size>(ctx, entry);
    b.set_size(bytes);
    const u32 address = call<spu_mem_alloc>(ctx, (s32)bytes);
    b.set_address(address);
    const s32 c = b.sample_count();
    if (address == spu_no_address) {
        // No room in sound RAM: nothing is sent, and the bank's sounds stay
        // unplayable (their definitions keep no bank slot).
        log_printf("sound: no sound RAM for %u bytes of entry %u; the bank stays silent\n", bytes, entry);
        if (e.bank_set(slot) != 0) stamp_definitions(ctx, e.bank_set(slot), -1);
    } else {
        call<spu_set_transfer_address>(ctx, address);
        call<spu_write_data>(ctx, call<archive_entry_address>(ctx, entry), bytes);
        const u32 first = sound_next_sample(ctx);
        // Turns bank offsets into sound RAM addresses: offset 0x800 in a block at 0x1010 becomes
        // 0x1810. Without a sample table c is -1 and the loop does nothing.
        for (s32 i = 0; i < c && first + (u32)i < sound_engine_block::sample_count; ++i) {
            const sound_sample_entry s = e.sample(first + (u32)i);
            s.set_address(s.address() + address);
        }
        // With wait at 0 the function returns while the transfer may still be running.
        if (wait == 1)
            while (call<sound_transfer_poll>(ctx) == 0) idle_until_event(ctx);
    }
    // Done even when the allocation failed, as is the count below, so that sound_bank_release can
    // undo both in the same way.
    if (c > 0) sound_next_sample.set(ctx, sound_next_sample(ctx) + (u32)c);
    sound_bank_count.set(ctx, slot + 1);
}

GUEST_FUNCTION(0x8005f4c8, sound_transfer_poll, () -> u32) {
    charge(ctx, 6);
    return call<spu_transfer_sync>(ctx, 0);
}

// Mutes the reverb before its type changes. The depth is only recorded here; the volume is still
// zero on return, with the countdown started.
GUEST_FUNCTION(0x8005efe8, reverb_preset_apply, (sound_reverb_preset preset) -> u32) {
    charge(ctx, 20);
    call<gpu_sync>(ctx, 0);
    call<spu_set_reverb_volume>(ctx, 0, 0);
    call<spu_set_reverb_attributes>(ctx, preset.type() | 0x100u);
    reverb_type.set(ctx, preset.type());
    reverb_depth_level.set(ctx, preset.depth());
    if (call<spu_set_reverb>(ctx, 1) == 1) {
        reverb_active.set(ctx, 1);
        reverb_countdown.set(ctx, reverb_start_frames);
        return 0;
    }
    reverb_type.set(ctx, 0);
    reverb_depth_level.set(ctx, 0);
    return 1;
}

// Does nothing while no reverb is active or when the depth is already the recorded one, so
// repeated calls cost no SPU access.
GUEST_FUNCTION(0x8005f0d0, reverb_depth_set, (u32 depth) -> void) {
    charge(ctx, 10);
    if (reverb_active(ctx) == 0 || reverb_depth_level(ctx) == depth) return;
    reverb_depth_level.set(ctx, (u8)depth);
    const u32 v = reverb_volume(depth);
    call<spu_set_reverb_volume>(ctx, v, v);
}

GUEST_FUNCTION(0x8005f11c, reverb_off, () -> u32) {
    charge(ctx, 12);
    if (reverb_active(ctx) != 0) {
        call<spu_set_reverb_volume>(ctx, 0, 0);
        call<spu_set_reverb_attributes>(ctx, 0x100);
    }
    reverb_countdown.set(ctx, 0);
    reverb_active.set(ctx, 0);
    reverb_type.set(ctx, 0);
    reverb_depth_level.set(ctx, 0);
    call<spu_set_reverb>(ctx, 0);
    return 0;
}

GUEST_FUNCTION(0x80060ffc, sound_stop_all, () -> void) {
    charge(ctx, 20);
    const audio_options_record o = options(ctx);
    o.set_status(o.status() & ~audio_status::frozen);
    for (u32 s = 0; s < sound_engine_block::sequence_slots; ++s)
        if (engine(ctx).sequence(s).state() != 0) call<sound_sequence_stop>(ctx, s);
    // The next link is read before the stop, which may unlink the record. Stopping a child can
    // also end its parent further along, hence the handle test on each record.
    u32 r = engine(ctx).sentinel().next();
    for (u32 n = 0; r != sound_active_list && n < list_walk_limit; ++n) {
        const sound_voice v(ctx, r);
        r = v.next();
        if (v.handle() != no_handle) call<sound_stop>(ctx, (s32)v.handle(), 0);
    }
    sound_limited_count.set(ctx, 0);
    // The stops only collect key-off bits in a mask, so an update is run here instead of leaving
    // it to the next frame.
    call<sound_update>(ctx);
}

// Besides the flag, the applied volume is moved by one so that it no longer equals the effects
// volume if the two matched. At 0 it wraps to 65535, which differs as well.
GUEST_FUNCTION(0x80061360, sound_output_mono, () -> void) {
    charge(ctx, 6);
    const audio_options_record o = options(ctx);
    o.set_status(o.status() | audio_status::mono);
    o.set_effects_volume_applied((u16)(o.effects_volume_applied() - 1));
}

GUEST_FUNCTION(0x80061384, sound_output_stereo, () -> void) {
    charge(ctx, 6);
    const audio_options_record o = options(ctx);
    o.set_status(o.status() & ~audio_status::mono);
    o.set_effects_volume_applied((u16)(o.effects_volume_applied() - 1));
}
