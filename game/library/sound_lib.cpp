/*
 * Drives the SPU, the console's sound chip: start-up, voices, reverb, a sound-RAM allocator and
 * transfers into sound RAM, plus a small step-script runner. spu_start comes first, because it
 * resets the chip, opens the transfer-end event and zeroes the state the rest reads. Voice keys
 * and flags go straight to the chip, or in deferred mode to shadow registers that
 * spu_flush_voice_flags copies out later. A DMA transfer is set up by address, direction and start
 * commands in that order, and ends in spu_dma_done, which runs a callback or delivers the event
 * that spu_transfer_sync tests. Reverb takes its work area from the top of sound RAM, so it checks
 * the allocator's table before using it.
 */
#include "game/library/sound_lib.h"

#include "game/library/firmware_stubs.h"
#include "game/library/format.h"
#include "game/library/interrupts.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/guest_wait.h"

namespace {
spu_voice_registers chip(guest_context& ctx) { return spu_voice_registers(ctx, spu_registers_word(ctx)); }
// Bit 0 of spu_attributes, switched by spu_set_deferred_mode, selects whether voice writes go to
// the shadow registers.
bool deferred(guest_context& ctx) { return (spu_attributes(ctx) & 1) != 0; }
// Sound-RAM addresses reach the chip in units of 1 << shift bytes; spu_chip_reset sets 3, so one
// unit is 8 bytes.
u32 shift(guest_context& ctx) { return spu_unit_shift(ctx); }

// The short busy loop between register accesses the chip must see apart.
void voice_delay(guest_context& ctx) { charge(ctx, 2 * 8); }

// A register poll of the library: one read, then at most 3840 re-reads.
template <class F>
bool register_wait(guest_context& ctx, F&& ready) {
    // Using up the whole limit does not by itself mean failure: the condition is tested once more,
    // so the result is false only if the register is still not ready after the last pass.
    s64 passes = spin_wait(ctx, 8, spu_register_wait_limit, [&](guest_context& c) { return ready(c); });
    return passes < spu_register_wait_limit || ready(ctx);
}

// Block counts of DMA channel 4 for a write of `bytes`: 64-byte blocks when
// they fit exactly; otherwise blocks of at most 16 words that end on the
// 8-byte boundary after the data, so the write stays inside the sound-RAM
// block the allocator gave (its sizes are multiples of 8) and does not spill
// over the start of the next one.
u32 write_block_control(u32 bytes) {
    // The upper half is the block count and the lower half the words per block. 128 bytes give 2
    // blocks of 16 words, 0x20010.
    if ((bytes & 0x3f) == 0) return (bytes >> 6) << 16 | 16;
    // 100 bytes round up to 104, which is 26 words. Counting down from 16, the first divisor of 26
    // is 13, so the result is 2 blocks of 13 words, 0x2000d. The word count is even, so the search
    // stops at 2 at the latest.
    u32 words = ((bytes + 7) >> 3) * 2;
    u32 per_block = 16;
    while (words % per_block != 0) --per_block;
    return (words / per_block) << 16 | per_block;
}

spu_block_entry block(guest_context& ctx, s32 i) { return table_entry<spu_block_entry>(ctx, spu_block_table(ctx), (u32)i); }
void block_set(spu_block_entry e, u32 word, u32 size) {
    e.set_address_word(word);
    e.set_size(size);
}
void block_copy(spu_block_entry to, spu_block_entry from) { block_set(to, from.address_word(), from.size()); }
}  // namespace

// ---- Start-up and registers ----

GUEST_FUNCTION(0x800aee1c, spu_init, () -> void) {
    charge(ctx, 4);
    call<spu_start>(ctx, 0);
}

// The order matters: interrupts are set up before spu_event_init hooks the DMA handler, and the
// chip is reset before any register is given its starting value. The allocator is left without a
// table, so spu_mem_init must run before blocks can be handed out.
GUEST_FUNCTION(0x800b7530, spu_start, (u32 mode) -> void) {
    charge(ctx, 40);
    call<interrupt_system_init>(ctx);
    call<spu_chip_reset>(ctx, mode);
    if (mode == 0)
        for (u32 v = 0; v < spu_voice_words.count; ++v) spu_voice_words.set(ctx, v, 0xc000);
    call<spu_event_init>(ctx);
    spu_reverb_on.set(ctx, 0);
    spu_reverb_reserved.set(ctx, 0);
    spu_reverb_state r = spu_reverb(ctx);
    r.set_mode(0);
    r.set_depth_left(0);
    r.set_depth_right(0);
    r.set_delay(0);
    r.set_feedback(0);
    spu_reverb_start.set(ctx, spu_reverb_work_starts(ctx, 0));
    // The start is already in 8-byte units, hence no conversion. Mode 0 is the reverb mode chosen
    // at start-up.
    call<spu_reg_write>(ctx, spu_index_reverb_start, spu_reverb_start(ctx), 0);
    spu_block_count.set(ctx, 0);
    spu_block_end.set(ctx, 0);
    spu_block_table.set(ctx, 0);
    spu_transfer_sync_shortcut.set(ctx, 0);
    spu_transfer_mode.set(ctx, 0);
    spu_keyed_on.set(ctx, 0);
    spu_dirty.set(ctx, 0);
    spu_pending_keyed_on.set(ctx, 0);
    // Clears the deferred bit too, so voice writes go directly to the chip until
    // spu_set_deferred_mode turns it on.
    spu_attributes.set(ctx, 0);
}

// Silences the chip and brings the library's transfer state back to idle. With mode 0 it also
// loads a start block into sound RAM and parks all 24 voices on it; other modes leave voice
// registers, noise, pitch modulation and the CD and external volumes alone. A timeout is printed
// and the reset carries on.
GUEST_FUNCTION(0x800b3050, spu_chip_reset, (u32 mode) -> void) {
    charge(ctx, 60);
    const spu_voice_registers regs = chip(ctx);
    const u32 dma_control = spu_dma_control_word(ctx);
    // ORed in so that the settings of the other DMA channels in the shared control register
    // survive.
    guest_write32(ctx, dma_control, guest_read32(ctx, dma_control) | 0xb0000);
    spu_transfer_mode.set(ctx, 0);
    spu_reset_word_a.set(ctx, 0);
    spu_transfer_units.set(ctx, 0);
    regs.set_main_volume_left(0);
    regs.set_main_volume_right(0);
    regs.set_control(0);
    call<spu_delay>(ctx);
    regs.set_main_volume_left(0);
    regs.set_main_volume_right(0);
    if (!register_wait(ctx, [&](guest_context&) { return (regs.status() & 0x7ff) == 0; }))
        call<print_formatted>(ctx, fmt_spu_timeout, spu_name_reset);
    // The shift, size and mask describe the same 8-byte unit and must change together: size is 1
    // << shift and mask is size - 1. A nonzero spu_round_up makes spu_address_to_reg round
    // addresses up.
    spu_round_up.set(ctx, 2);
    spu_unit_shift.set(ctx, 3);
    spu_unit_size.set(ctx, 8);
    spu_unit_mask.set(ctx, 7);
    regs.set_transfer_control(4);
    regs.set_reverb_volume_left(0);
    regs.set_reverb_volume_right(0);
    regs.set_key_off_low(0xffff);
    regs.set_key_off_high(0xffff);
    regs.set_reverb_voices_low(0);
    regs.set_reverb_voices_high(0);
    for (u32 i = 0; i < spu_flag_shadows.count; ++i) spu_flag_shadows.set(ctx, i, 0);
    if (mode == 0) {
        // Unit 0x200 is byte address 0x1000. spu_fifo_write takes its destination from this
        // variable, so it must be set before the call below, and the voices' start address of
        // 0x200 points at the same block.
        spu_transfer_units.set(ctx, 0x200);
        regs.set_pitch_mod_low(0);
        regs.set_pitch_mod_high(0);
        regs.set_noise_low(0);
        regs.set_noise_high(0);
        regs.set_cd_volume_left(0);
        regs.set_cd_volume_right(0);
        regs.set_external_volume_left(0);
        regs.set_external_volume_right(0);
        call<spu_fifo_write>(ctx, spu_start_block, 16);
        for (u32 v = 0; v < 24; ++v) {
            charge(ctx, 12);
            spu_voice_register_set voice = regs.voice(v);
            voice.set_volume_left(0);
            voice.set_volume_right(0);
            voice.set_pitch(0x3fff);
            voice.set_start_address(0x200);
            voice.set_envelope1(0);
            voice.set_envelope2(0);
        }
        // Keying all 24 voices on and then off, with volumes at zero, runs each one through the
        // start block without being heard. The delays give the chip time to see the two writes
        // apart.
        regs.set_key_on_low(0xffff);
        regs.set_key_on_high(0xff);
        for (int i = 0; i < 4; ++i) call<spu_delay>(ctx);
        regs.set_key_off_low(0xffff);
        regs.set_key_off_high(0xff);
        for (int i = 0; i < 4; ++i) call<spu_delay>(ctx);
    }
    // With no transfer under way, spu_transfer_sync must return at once instead of testing an
    // event that nobody will deliver.
    spu_transfer_idle.set(ctx, 1);
    regs.set_control(0xc000);
    spu_transfer_callback.set(ctx, 0);
    spu_reset_word_b.set(ctx, 0);
}

// Runs its body once; later calls return at the flag, so a second spu_start neither opens another
// event nor installs the handler again.
GUEST_FUNCTION(0x800b7618, spu_event_init, () -> void) {
    charge(ctx, 6);
    if (spu_event_ready(ctx) != 0) return;
    spu_event_ready.set(ctx, 1);
    // Interrupts stay off until both the handler and the event exist, so spu_dma_done cannot run
    // while the event handle is still unset.
    call<interrupts_disable>(ctx);
    call<spu_dma_handler_set>(ctx, spu_dma_done::address);
    spu_transfer_event.set(ctx, call<OpenEvent>(ctx, spu_event_class, spu_event_spec, 0x2000, 0));
    call<fw_event_enable>(ctx, spu_transfer_event(ctx));
    call<interrupts_enable>(ctx);
}

GUEST_FUNCTION(0x800b9308, spu_dma_handler_set, (u32 handler) -> u32) {
    charge(ctx, 4);
    return call<dma_callback_set>(ctx, 4, handler);
}

GUEST_FUNCTION(0x800b39e0, spu_delay, () -> void) {
    charge(ctx, 60 * 8);
}

// The index counts 16-bit registers from the chip's base. A nonzero convert turns a byte address
// into 8-byte units first; pass 0 for a plain value or one already in units.
GUEST_FUNCTION(0x800b3850, spu_reg_write, (u32 index, u32 value, u32 convert) -> void) {
    charge(ctx, 10);
    chip(ctx).set_reg(index, (u16)(convert ? guest_srl(value, shift(ctx)) : value));
}

// Rounds a byte address up to a whole unit and converts it. With 8-byte units, 0x1001 becomes
// 0x1008, or unit 0x201. Index -2 returns the rounded address and -1 the unit number, both without
// touching the chip; any other index writes the units to that register and returns the rounded
// address.
GUEST_FUNCTION(0x800b3894, spu_address_to_reg, (s32 index, u32 address) -> u32) {
    charge(ctx, 16);
    const u32 unit = spu_unit_size(ctx);
    if (spu_round_up(ctx) != 0 && guest_udiv(address, unit).rem != 0) address = (address + unit) & ~spu_unit_mask(ctx);
    const u32 units = guest_srl(address, shift(ctx));
    if (index == -2) return address;
    if (index == -1) return units & 0xffff;
    chip(ctx).set_reg((u32)index, (u16)units);
    return address;
}

GUEST_FUNCTION(0x800abd58, spu_set_cd_audio, (u32 on) -> void) {
    charge(ctx, 8);
    const spu_voice_registers regs = chip(ctx);
    // Read, changed and written back, because the control register also holds the reverb, transfer
    // and enable bits.
    regs.set_control((u16)(on ? regs.control() | 1 : regs.control() & ~1u));
}

GUEST_FUNCTION(0x800a748c, spu_set_cd_reverb, (u32 on) -> void) {
    charge(ctx, 8);
    const spu_voice_registers regs = chip(ctx);
    regs.set_control((u16)(on ? regs.control() | 4 : regs.control() & ~4u));
}

GUEST_FUNCTION(0x800ac178, spu_set_main_volume, (u32 left, u32 right) -> void) {
    charge(ctx, 6);
    // Bit 15 is kept clear because it would switch the register from a fixed volume to a sweep.
    chip(ctx).set_main_volume_left((u16)(left & 0x7fff));
    chip(ctx).set_main_volume_right((u16)(right & 0x7fff));
}

GUEST_FUNCTION(0x800ac198, spu_set_cd_volume, (u32 left, u32 right) -> void) {
    charge(ctx, 6);
    chip(ctx).set_cd_volume_left((u16)left);
    chip(ctx).set_cd_volume_right((u16)right);
}

// ---- Voices ----

GUEST_FUNCTION(0x800aee3c, spu_set_voice_volume, (u32 v, u32 left, u32 right) -> void) {
    charge(ctx, 10);
    spu_voice_register_set voice = chip(ctx).voice(v);
    voice.set_volume_left((u16)(left & 0x7fff));
    voice.set_volume_right((u16)(right & 0x7fff));
    voice_delay(ctx);
}

GUEST_FUNCTION(0x800ae580, spu_set_voice_volume_sweep,
               (u32 v, u32 left, u32 right, u32 left_mode, u16 right_mode) -> void) {
    charge(ctx, 20);
    // Modes 1 to 7 map to 0x8000 to 0xe000 in steps of 0x1000, and any other mode gives a fixed
    // volume. Mode 3 with a value of 0x7f writes 0xa07f. The value is ORed in, so bits 12 to 14 of
    // it would mix with the mode bits.
    auto mode_bits = [](u32 m) -> u32 { return m >= 1 && m <= 7 ? 0x8000 + (m - 1) * 0x1000 : 0; };
    spu_voice_register_set voice = chip(ctx).voice(v);
    voice.set_volume_left((u16)(mode_bits(left_mode & 0xffff) | (left & 0x7fff)));
    voice.set_volume_right((u16)(mode_bits(right_mode) | (right & 0x7fff)));
    voice_delay(ctx);
}

GUEST_FUNCTION(0x800ae510, spu_set_voice_pitch, (u32 v, u32 pitch) -> void) {
    charge(ctx, 8);
    chip(ctx).voice(v).set_pitch((u16)pitch);
    voice_delay(ctx);
}

// Packs the envelope into the voice's two registers, cutting each rate and level to its field
// width so that a large value cannot spill into its neighbour. Modes outside the tested ones fall
// back to a default: attack and release bits stay clear, and sustain takes 0x4000.
GUEST_FUNCTION(0x800ae080, spu_set_voice_adsr,
               (u32 v, u32 attack_rate, u32 decay_rate, u32 sustain_rate, u32 release_rate, u32 sustain_level,
                u32 attack_mode, u32 sustain_mode, u32 release_mode) -> void) {
    charge(ctx, 40);
    // Attack mode 5, attack rate 0x10, decay rate 5 and sustain level 15 give 0x8000 + 0x1000 +
    // 0x50 + 0xf = 0x905f.
    const u32 word1 = (attack_mode == 5 ? 0x8000u : 0u) | (attack_rate & 0x7f) << 8 | (decay_rate & 0xf) << 4 |
                      (sustain_level & 0xf);
    const u32 sustain_bits = sustain_mode == 1 ? 0u : sustain_mode == 5 ? 0x8000u : sustain_mode == 7 ? 0xc000u : 0x4000u;
    // Sustain mode 3 falls to the default 0x4000; with sustain rate 0x10, release mode 7 and
    // release rate 5 the word is 0x4000 + 0x400 + 0x20 + 5 = 0x4425.
    const u32 word2 = sustain_bits | (sustain_rate & 0x7f) << 6 | (release_mode == 7 ? 0x20u : 0u) | (release_rate & 0x1f);
    spu_voice_register_set voice = chip(ctx).voice(v);
    voice.set_envelope1((u16)word1);
    voice.set_envelope2((u16)word2);
    voice_delay(ctx);
}

GUEST_FUNCTION(0x800aef6c, spu_set_voice_start_address, (u32 v, u32 address) -> void) {
    charge(ctx, 8);
    // A voice owns eight 16-bit registers and its start address is the fourth, so voice 2 uses
    // index 19. The address is in bytes and gets rounded up to a unit on the way.
    call<spu_address_to_reg>(ctx, v * 8 + 3, address);
    voice_delay(ctx);
}

// Bit v of voices stands for voice v, and bits above 23 are dropped. The chip takes the set as 16
// low and 8 high bits, so voice 17 (0x20000) becomes low 0 and high 2. Values of on other than 0
// and 1 do nothing.
GUEST_FUNCTION(0x800ae760, spu_set_key, (u32 on, u32 voices) -> void) {
    const u32 set = voices & 0xffffff;
    const u32 low = set & 0xffff, high = set >> 16;
    charge(ctx, 24);
    const spu_voice_registers regs = chip(ctx);
    const spu_voice_registers shadows = spu_shadows(ctx);
    if (on == 1) {
        if (!deferred(ctx)) {
            regs.set_key_on_low((u16)low);
            regs.set_key_on_high((u16)high);
            // The library's own record of which voices are keyed; spu_get_voice_states combines it
            // with the envelope level.
            spu_keyed_on.set(ctx, spu_keyed_on(ctx) | set);
            return;
        }
        shadows.set_key_on_low((u16)low);
        shadows.set_key_on_high((u16)high);
        spu_dirty.set(ctx, spu_dirty(ctx) | 1);
        // Kept apart from spu_keyed_on so that voice states keep describing what the chip has been
        // told until the flush takes the pending set over.
        spu_pending_keyed_on.set(ctx, spu_pending_keyed_on(ctx) | set);
        // The later request wins: a voice being keyed on is taken out of the waiting key-off, so
        // one flush does not send both for it. The key-off branch does the reverse.
        if (shadows.key_off_low() & low) shadows.set_key_off_low((u16)(shadows.key_off_low() & ~low));
        if (shadows.key_off_high() & high) shadows.set_key_off_high((u16)(shadows.key_off_high() & ~high));
    } else if (on == 0) {
        if (!deferred(ctx)) {
            regs.set_key_off_low((u16)low);
            regs.set_key_off_high((u16)high);
            spu_keyed_on.set(ctx, spu_keyed_on(ctx) & ~set);
            return;
        }
        shadows.set_key_off_low((u16)low);
        shadows.set_key_off_high((u16)high);
        spu_dirty.set(ctx, spu_dirty(ctx) | 1);
        spu_pending_keyed_on.set(ctx, spu_pending_keyed_on(ctx) & ~set);
        if (shadows.key_on_low() & low) shadows.set_key_on_low((u16)(shadows.key_on_low() & ~low));
        if (shadows.key_on_high() & high) shadows.set_key_on_high((u16)(shadows.key_on_high() & ~high));
    }
}

GUEST_FUNCTION(0x800ae6f0, spu_set_deferred_mode, (spu_attribute_request request) -> void) {
    charge(ctx, 10);
    const u32 mask = request.mask();
    // A mask of 0 selects every attribute; otherwise bit 0 must be present, or the request does
    // not concern the deferred mode.
    if (mask != 0 && !(mask & 1)) return;
    spu_attributes.set(ctx, request.value() ? spu_attributes(ctx) | 1 : spu_attributes(ctx) & ~1u);
}

// Changes one flag per voice across a low and high register pair and returns the 24 resulting
// flags. Op 1 adds the voices in set, 0 removes them and 8 replaces the whole set; any other op
// just reads. In deferred mode both the reading and the writing use the shadows, so successive
// changes build on each other before a flush.
GUEST_FUNCTION(0x800b7990, spu_voice_flags_update, (u32 op, u32 set, u32 low, u32 high) -> u32) {
    charge(ctx, 24);
    const bool shadowed = deferred(ctx);
    const spu_voice_registers block = shadowed ? spu_shadows(ctx) : chip(ctx);
    const u32 current = block.reg(low) | (block.reg(high) & 0xffu) << 16;
    u32 result;
    switch (op) {
    case 1:
        block.set_reg(low, (u16)(block.reg(low) | (set & 0xffff)));
        block.set_reg(high, (u16)(block.reg(high) | ((set >> 16) & 0xff)));
        result = (current | set) & 0xffffff;
        break;
    case 0:
        block.set_reg(low, (u16)(block.reg(low) & ~(set & 0xffff)));
        block.set_reg(high, (u16)(block.reg(high) & ~((set >> 16) & 0xff)));
        result = current & ~set;
        break;
    case 8:
        block.set_reg(low, (u16)(set & 0xffff));
        block.set_reg(high, (u16)((set >> 16) & 0xff));
        result = set & 0xffffff;
        break;
    default:
        return current;
    }
    // Turns the register pair into its dirty bit for spu_flush_voice_flags: the reverb pair starts
    // at index 204, so (204 - 198) >> 1 = 3 marks bit 8. An unknown op has returned earlier and
    // marks nothing.
    if (shadowed) spu_dirty.set(ctx, spu_dirty(ctx) | guest_sll(1, (u32)((s32)(low - 198) >> 1)));
    return result;
}

// Copies waiting shadow registers to the chip and returns the bits of the groups it wrote. A which
// of 0 means every dirty group; otherwise groups not named stay dirty for a later call. Bits are 1
// for keys, 2 for pitch modulation, 4 for noise and 8 for reverb.
GUEST_FUNCTION(0x800ae280, spu_flush_voice_flags, (u32 which) -> u32) {
    charge(ctx, 20);
    const spu_voice_registers regs = chip(ctx);
    const spu_voice_registers shadows = spu_shadows(ctx);
    u32 r = 0;
    auto due = [&](u32 bit) {
        if ((which != 0 && !(which & bit)) || !(spu_dirty(ctx) & bit)) return false;
        spu_dirty.set(ctx, spu_dirty(ctx) & ~bit);
        r |= bit;
        return true;
    };
    if (due(2)) {
        regs.set_pitch_mod_low(shadows.pitch_mod_low());
        regs.set_pitch_mod_high(shadows.pitch_mod_high());
    }
    if (due(4)) {
        regs.set_noise_low(shadows.noise_low());
        regs.set_noise_high(shadows.noise_high());
    }
    if (due(8)) {
        regs.set_reverb_voices_low(shadows.reverb_voices_low());
        regs.set_reverb_voices_high(shadows.reverb_voices_high());
    }
    // Keys go last, so a voice started by this flush already has its new modulation, noise and
    // reverb flags.
    if (due(1)) {
        regs.set_key_on_low(shadows.key_on_low());
        regs.set_key_on_high(shadows.key_on_high());
        regs.set_key_off_low(shadows.key_off_low());
        regs.set_key_off_high(shadows.key_off_high());
        // Key words are one-time requests and are emptied, or the next flush would key the same
        // voices again. The other groups hold lasting state and keep their shadows.
        shadows.set_key_on_low(0);
        shadows.set_key_on_high(0);
        shadows.set_key_off_low(0);
        shadows.set_key_off_high(0);
        // If deferred mode was switched off before this flush, spu_keyed_on is left alone, since
        // direct key writes have been updating it in the meantime.
        if (deferred(ctx)) spu_keyed_on.set(ctx, spu_pending_keyed_on(ctx));
    }
    return r;
}

// The states are 0 for off, 1 for keyed and sounding, 2 for released but still fading, and 3 for
// keyed with the envelope at zero, as when a sample has run out.
GUEST_FUNCTION(0x800aebf0, spu_get_voice_states, (u32 out) -> void) {
    charge(ctx, 8);
    const spu_voice_registers regs = chip(ctx);
    const u32 keyed_on = spu_keyed_on(ctx);
    for (u32 v = 0; v < 24; ++v) {
        charge(ctx, 10);
        const bool keyed = (keyed_on >> v) & 1;
        const bool sounding = regs.voice(v).envelope_level() != 0;
        // One state byte a voice, in the caller's 24-byte array.
        guest_write8(ctx, out + v, keyed ? (sounding ? 1 : 3) : (sounding ? 2 : 0));
    }
}

GUEST_FUNCTION(0x800aecfc, spu_set_voice_reverb, (u32 operation, u32 voices) -> u32) {
    charge(ctx, 6);
    // Bits 0 to 23 of voices name the voices; the operation codes and the returned set are those
    // of spu_voice_flags_update.
    return call<spu_voice_flags_update>(ctx, operation, voices, spu_index_reverb_voices, spu_index_reverb_voices + 1);
}

// ---- Sound-RAM allocator ----

GUEST_FUNCTION(0x800ae1c0, spu_mem_init, (s32 count, u32 table) -> s32) {
    charge(ctx, 14);
    if (count <= 0) return 0;
    spu_block_entry first(ctx, table);
    block_set(first, spu_block_entry::end_flag | spu_first_transfer_address,
              guest_sll(0x10000, shift(ctx)) - spu_first_transfer_address);
    spu_block_table.set(ctx, table);
    spu_block_end.set(ctx, 0);
    spu_block_count.set(ctx, count);
    return count;
}

// Returns the byte address of a block, or -1. It takes the first free block that is large enough,
// or else cuts the request off the front of the end entry, which stands for the unused rest of
// sound RAM.
GUEST_FUNCTION(0x800ae920, spu_mem_alloc, (s32 size) -> u32) {
    charge(ctx, 30);
    // Nothing to hand out for an empty or negative request.
    if (size <= 0) return (u32)-1;
    // Bytes from the reverb work area to the top of sound RAM, held back from the end entry while
    // the area is reserved. A start of 0xf000 units reserves 0x1000 units, or 0x8000 bytes.
    const u32 reserve = spu_reverb_reserved(ctx) ? guest_sll(0x10000 - spu_reverb_start(ctx), shift(ctx)) : 0;
    // Whole 8-byte units, rounded up (1 to 7 bytes take one unit).
    size = guest_sra(size + 7, 3) << 3;
    const s32 count = spu_block_count(ctx);
    s32 c = -1;
    // A table whose first entry is the end entry has no blocks yet, so there is nothing to tidy or
    // search.
    if (block(ctx, 0).is_end()) {
        c = 0;
    } else {
        call<spu_mem_tidy>(ctx);
        // The end entry stops the search, as nothing behind it is live. When all count blocks are
        // in use it sits at index count, outside this loop, and without a fitting free block the
        // request fails.
        for (s32 i = 0; i < count; ++i) {
            charge(ctx, 10);
            spu_block_entry e = block(ctx, i);
            if (e.is_end() || (e.is_free() && e.size() >= (u32)size)) {
                c = i;
                break;
            }
        }
        if (c < 0) return (u32)-1;
    }
    spu_block_entry chosen = block(ctx, c);
    const u32 address = chosen.address();
    if (chosen.is_end()) {
        if (!(c < count && chosen.size() - reserve >= (u32)size)) return (u32)-1;
        // A request of 104 bytes from an end entry of 1000 leaves 896 in the new end entry, 104
        // bytes higher. The new entry is written first because its size comes from the old one,
        // which is overwritten afterwards.
        block_set(block(ctx, c + 1), spu_block_entry::end_flag | (address + (u32)size), chosen.size() - (u32)size);
        spu_block_end.set(ctx, c + 1);
        block_set(chosen, address, (u32)size);
    } else {
        const s32 end = spu_block_end(ctx);
        // Splitting needs one more entry, so it happens only while the end entry can still move
        // up. The rest lands out of address order, and the closing spu_mem_tidy sorts it into
        // place.
        if ((u32)size < chosen.size() && end < count) {
            // The end entry moves up first, then the rest of the block takes its place.
            block_copy(block(ctx, end + 1), block(ctx, end));
            block_set(block(ctx, end), (chosen.address_word() + (u32)size) | spu_block_entry::free_flag,
                      chosen.size() - (u32)size);
            spu_block_end.set(ctx, end + 1);
        }
        // Storing the address without flags is what marks the block as used.
        block_set(chosen, address, (u32)size);
    }
    call<spu_mem_tidy>(ctx);
    return address;
}

// Finds the block by its start address and flags it free; spu_mem_tidy then merges it with its
// neighbours. Stored words of free blocks carry the flag, so freeing an address twice, or one
// never handed out, matches nothing.
GUEST_FUNCTION(0x800aec7c, spu_mem_free, (u32 address) -> void) {
    charge(ctx, 10);
    const s32 count = spu_block_count(ctx);
    for (s32 i = 0; count > 0 && i <= count; ++i) {
        charge(ctx, 8);
        spu_block_entry e = block(ctx, i);
        if (e.is_end()) break;
        if (e.address_word() == address) {
            e.set_address_word(address | spu_block_entry::free_flag);
            break;
        }
    }
    call<spu_mem_tidy>(ctx);
}

// Restores the table's form after each change: free neighbours merged, used and free blocks in
// address order, and the end entry directly behind the last used block. The passes depend on one
// another, since each works on what the previous one marked or moved.
GUEST_FUNCTION(0x800b7690, spu_mem_tidy, () -> void) {
    charge(ctx, 20);
    const s32 count = spu_block_count(ctx);
    // Every walk stays within the table's count + 1 entries.
    auto last = [&] {
        s32 e = spu_block_end(ctx);
        return e < count ? e : count;
    };
    // Merge free neighbours.
    for (s32 e = last(), i = 0; e >= 0 && i <= e;) {
        charge(ctx, 10);
        spu_block_entry a = block(ctx, i);
        if (!a.is_free()) {
            ++i;
            continue;
        }
        // The partner is the next entry that is not empty, and it must begin exactly where this
        // block ends. Free blocks 0x2000 + 0x100 and 0x2100 + 0x80 become one of 0x180 at 0x2000.
        // The index stays put after a merge so that a third neighbour can join too.
        s32 j = i + 1;
        while (j <= e && block(ctx, j).address_word() == spu_block_entry::empty) ++j;
        spu_block_entry b = block(ctx, j);
        if (j <= e && b.is_free() && a.address() + a.size() == b.address()) {
            b.set_address_word(spu_block_entry::empty);
            a.set_size(a.size() + b.size());
        } else {
            ++i;
        }
    }
    // Drop empty blocks; the end entry stays even when sound RAM is full.
    for (s32 e = last(), i = 0; e >= 0 && i <= e; ++i) {
        charge(ctx, 6);
        spu_block_entry a = block(ctx, i);
        if (a.size() == 0 && !a.is_end()) a.set_address_word(spu_block_entry::empty);
    }
    // Sort by address up to the end entry.
    for (s32 e = last(), i = 0; e >= 0 && i <= e; ++i) {
        spu_block_entry a = block(ctx, i);
        if (a.is_end()) break;
        for (s32 j = i + 1; j <= e; ++j) {
            charge(ctx, 8);
            spu_block_entry b = block(ctx, j);
            if (b.is_end()) break;
            // A plain exchange sort: the entry at i always holds the lowest address found so far,
            // and the swap carries the flags along with the address.
            if (b.address() < a.address()) {
                const u32 word = a.address_word(), size = a.size();
                block_copy(a, b);
                block_set(b, word, size);
            }
        }
    }
    // Move the end entry down over the first empty one.
    for (s32 e = last(), i = 0; e >= 0 && i <= e; ++i) {
        charge(ctx, 6);
        spu_block_entry a = block(ctx, i);
        if (a.is_end()) break;
        if (a.address_word() == spu_block_entry::empty) {
            // Everything from the first empty entry on drops out of the table here, so this pass
            // must follow the sort.
            block_copy(a, block(ctx, e));
            spu_block_end.set(ctx, i);
            break;
        }
    }
    // Give trailing free blocks back to the end entry.
    if (last() >= 0) {
        // A free block directly below the end entry becomes the end entry itself and takes over
        // its size: 0x100 free before an end of 0x400 gives 0x500. The loop goes on downward and
        // stops at the first used block. The old end size is read before the index moves.
        for (s32 i = spu_block_end(ctx) - 1; i >= 0 && block(ctx, i).is_free(); --i) {
            charge(ctx, 8);
            spu_block_entry a = block(ctx, i);
            a.set_address_word(spu_block_entry::end_flag | a.address());
            a.set_size(a.size() + block(ctx, spu_block_end(ctx)).size());
            spu_block_end.set(ctx, i);
        }
    }
}

// Tells whether a used block reaches beyond start_units, the start of a reverb work area that runs
// to the top of sound RAM. For a start of 0xe000 units, byte 0x70000, a block at 0x6ff00 of 0x200
// bytes counts, while one ending exactly at 0x70000 does not. Without a table nothing is in use.
GUEST_FUNCTION(0x800b7c50, spu_mem_area_used, (u32 start_units) -> u32) {
    const u32 start = guest_sll(start_units, shift(ctx));
    charge(ctx, 8);
    if (spu_block_table(ctx) == 0) return 0;
    const s32 count = spu_block_count(ctx);
    for (s32 i = 0; i <= count; ++i) {
        charge(ctx, 8);
        spu_block_entry e = block(ctx, i);
        if (e.is_free()) continue;
        if (e.is_end()) return 0;
        if (e.address() >= start || start < e.address() + e.size()) return 1;
    }
    return 0;
}

// ---- Reverb ----

namespace {
// spu_set_reverb_attributes's frame: the preset copy with its mask cleared.
struct reverb_frame : guest_record {
    static constexpr u32 record_size = 16 + spu_reverb_preset::record_size;
    GUEST_SUBRECORD(spu_reverb_preset, preset, 16);
    using guest_record::guest_record;
};
}  // namespace

// Selects a reverb mode; adding 0x100 also clears its work area. It returns -1 for an unknown mode
// or when a used block lies in the area, and both tests come before any state changes. Depth ends
// at zero, so the caller has to set the reverb volume again to hear anything.
GUEST_FUNCTION(0x800aefec, spu_set_reverb_attributes, (u32 attributes) -> s32) {
    const u32 clear = attributes & 0x100, mode = attributes & ~0x100u;
    charge(ctx, 30);
    if (mode >= spu_reverb_mode_count) return -1;
    const u32 start = spu_reverb_work_starts(ctx, mode);
    if (call<spu_mem_area_used>(ctx, start) == 1) return -1;
    spu_reverb_state state = spu_reverb(ctx);
    state.set_mode(mode);
    spu_reverb_start.set(ctx, start);
    guest_frame_of<reverb_frame> frame(ctx);
    const spu_reverb_preset copy = frame->preset();
    const u32 preset = spu_reverb_presets.address_of(mode);
    // The preset is copied as the guest copies it, byte by byte.
    for (u32 i = 0; i < spu_reverb_preset::record_size; ++i) {
        charge(ctx, 4);
        guest_write8(ctx, copy.at + i, (u8)guest_read8(ctx, preset + i));
    }
    // A mask of 0 makes spu_reverb_registers_write load all 32 registers.
    copy.set_mask(0);
    state.set_feedback(mode == 7 ? 127 : 0);
    state.set_delay(mode == 7 || mode == 8 ? 127 : 0);
    const spu_voice_registers regs = chip(ctx);
    // Reverb is switched off while its registers and work area change, so the chip does not run on
    // a half-loaded preset, and is switched back on only if it was on before.
    const bool was_on = (regs.control() & spu_control_reverb) != 0;
    if (was_on) regs.set_control((u16)(regs.control() & ~spu_control_reverb));
    regs.set_reverb_volume_left(0);
    regs.set_reverb_volume_right(0);
    state.set_depth_left(0);
    state.set_depth_right(0);
    call<spu_reverb_registers_write>(ctx, copy);
    if (clear) call<spu_reverb_area_clear>(ctx, mode);
    call<spu_reg_write>(ctx, spu_index_reverb_start, start, 0);
    if (was_on) regs.set_control((u16)(regs.control() | spu_control_reverb));
    return 0;
}

GUEST_FUNCTION(0x800b7cf0, spu_reverb_registers_write, (spu_reverb_preset preset) -> void) {
    charge(ctx, 8);
    const spu_voice_registers regs = chip(ctx);
    const u32 mask = preset.mask();
    for (u32 i = 0; i < 32; ++i) {
        charge(ctx, 6);
        // Bit i of a nonzero mask selects register i, so a mask of 5 writes registers 0 and 2.
        if (mask == 0 || (mask >> i) & 1) regs.set_reverb_config(i, preset.value(i));
    }
}

// Turns reverb on or off and returns the resulting state. Switching on succeeds if the work area
// is reserved or no used block lies in it; otherwise reverb is turned off and the result is 0.
// Switching off also zeroes the depth. Other values just report the state.
GUEST_FUNCTION(0x800aed2c, spu_set_reverb, (u32 on) -> u32) {
    charge(ctx, 16);
    const spu_voice_registers regs = chip(ctx);
    auto off = [&] {
        spu_reverb_on.set(ctx, 0);
        regs.set_control((u16)(regs.control() & 0xff7f));
    };
    if (on == 0) {
        off();
        regs.set_reverb_volume_left(0);
        regs.set_reverb_volume_right(0);
        spu_reverb(ctx).set_depth_left(0);
        spu_reverb(ctx).set_depth_right(0);
    } else if (on == 1) {
        if (spu_reverb_reserved(ctx) == 1 || call<spu_mem_area_used>(ctx, spu_reverb_start(ctx)) == 0) {
            spu_reverb_on.set(ctx, 1);
            regs.set_control((u16)(regs.control() | spu_control_reverb));
        } else {
            off();
        }
    }
    return spu_reverb_on(ctx);
}

GUEST_FUNCTION(0x800ae4e0, spu_set_reverb_volume, (u32 left, u32 right) -> void) {
    charge(ctx, 8);
    chip(ctx).set_reverb_volume_left((u16)left);
    chip(ctx).set_reverb_volume_right((u16)right);
    // The depth is recorded beside the register write so that the library's reverb state agrees
    // with the chip.
    spu_reverb(ctx).set_depth_left((s16)left);
    spu_reverb(ctx).set_depth_right((s16)right);
}

// Fills a mode's work area by DMA in pieces of up to 1024 bytes, waiting for each to end. It
// returns -1 for an unknown mode or when a used block lies in the area. The transfer address is
// left at the last piece, so a later write needs its own spu_set_transfer_address.
GUEST_FUNCTION(0x800b81c0, spu_reverb_area_clear, (u32 mode) -> s32) {
    charge(ctx, 20);
    if (mode >= spu_reverb_mode_count) return -1;
    const u32 start = spu_reverb_work_starts(ctx, mode);
    if (call<spu_mem_area_used>(ctx, start) == 1) return -1;
    // Mode 0 clears just the last 16 units, 128 bytes from 0x7ff80; other modes clear from their
    // start to the top of sound RAM.
    u32 address = mode == 0 ? 0xfff0u << 3 : guest_sll(start, 3);
    s32 remaining = mode == 0 ? 16 << 3 : (s32)guest_sll(0x10000 - start, 3);
    const u32 saved_mode = spu_transfer_mode(ctx);
    if (saved_mode == 1) spu_transfer_mode.set(ctx, 0);
    const u32 saved_callback = spu_transfer_callback(ctx);
    // The callback has to be off: spu_dma_done delivers the event only when there is none, and
    // WaitEvent below would otherwise wait for an event that never comes.
    if (saved_callback) spu_transfer_callback.set(ctx, 0);
    for (bool last = false; !last;) {
        charge(ctx, 20);
        // 2500 remaining bytes go out as 1024, 1024 and 452; an exact 1024 counts as the last
        // piece, so no empty transfer follows.
        last = remaining <= 1024;
        const s32 chunk = last ? remaining : 1024;
        call<spu_transfer_control>(ctx, 2, address);
        call<spu_transfer_control>(ctx, 1);
        call<spu_transfer_control>(ctx, 3, spu_reverb_clear_source, chunk);
        remaining -= 1024;
        address += 1024;
        call<WaitEvent>(ctx, spu_transfer_event(ctx));
    }
    if (saved_mode == 1) spu_transfer_mode.set(ctx, 1);
    if (saved_callback) spu_transfer_callback.set(ctx, saved_callback);
    return 0;
}

// ---- Transfers ----

GUEST_FUNCTION(0x800ae220, spu_set_transfer_address, (u32 address) -> u32) {
    charge(ctx, 10);
    // The subtraction is unsigned, so an address below the first allowed one wraps to a large
    // number and this single test refuses both ends. Refusal returns 0 and keeps the previous
    // transfer address.
    if (address - spu_first_transfer_address > 0x7efe8) return 0;
    const u32 units = call<spu_address_to_reg>(ctx, -1, address);
    spu_transfer_units.set(ctx, (u16)units);
    return guest_sll(units, shift(ctx));
}

// Starts a write at the address set by spu_set_transfer_address and returns the size accepted,
// which is cut to spu_max_transfer. With a callback installed the idle flag is left alone, because
// spu_dma_done then delivers no event for spu_transfer_sync to find.
GUEST_FUNCTION(0x800ae480, spu_write_data, (u32 source, u32 size) -> u32) {
    charge(ctx, 10);
    if (size > spu_max_transfer) size = spu_max_transfer;
    call<spu_transfer_write>(ctx, source, size);
    // Only a DMA write ends later, with the event; a data-port write is over
    // when spu_transfer_write returns and no event will follow it.
    if (spu_transfer_callback(ctx) == 0 && spu_transfer_mode(ctx) == 0) spu_transfer_idle.set(ctx, 0);
    return size;
}

GUEST_FUNCTION(0x800b37cc, spu_transfer_write, (u32 source, u32 size) -> u32) {
    charge(ctx, 10);
    if (spu_transfer_mode(ctx) != 0) {
        call<spu_fifo_write>(ctx, source, size);
    } else {
        // Command 2 takes bytes, so the stored units are converted back. Address, direction and
        // start must come in this order, as each later command waits for a register the earlier
        // one wrote.
        call<spu_transfer_control>(ctx, 2, guest_sll(spu_transfer_units(ctx), shift(ctx)));
        call<spu_transfer_control>(ctx, 1);
        call<spu_transfer_control>(ctx, 3, source, size);
    }
    return size;
}

// Command 2 sets the sound-RAM address in bytes, 0 and 1 select reading or writing, and 3 starts
// the DMA with a main-memory address and a byte count. The result is -2 when a register does not
// show the expected value in time, and 0 otherwise, also for unknown commands.
GUEST_FUNCTION(0x800b354c, spu_transfer_control, (u32 command, guest_varargs rest) -> s32) {
    const u32 a1 = rest.value(0), a2 = rest.value(1);
    charge(ctx, 16);
    const spu_voice_registers regs = chip(ctx);
    switch (command) {
    case 0:
    case 1: {
        spu_dma_direction.set(ctx, command == 0 ? 1 : 0);
        const u32 units = spu_transfer_units(ctx);
        // Waits until the chip shows the address that command 2 wrote before the transfer mode is
        // switched on.
        if (!register_wait(ctx, [&](guest_context&) { return regs.transfer_address() == units; })) return -2;
        // Bits 4 and 5 are the transfer mode, 0x30 for reading and 0x20 for writing. Writing
        // clears both bits first, since a leftover 0x10 would turn it into reading.
        regs.set_control((u16)(command == 0 ? regs.control() | 0x30 : (regs.control() & 0xffcf) | 0x20));
        break;
    }
    case 2: {
        const u32 units = guest_srl(a1, shift(ctx));
        spu_transfer_units.set(ctx, (u16)units);
        regs.set_transfer_address((u16)units);
        break;
    }
    case 3: {
        const bool reading = spu_dma_direction(ctx) == 1;
        const u32 expected = reading ? 0x30 : 0x20;
        if (!register_wait(ctx, [&](guest_context&) { return (regs.control() & 0x30) == expected; })) return -2;
        if (reading)
            call<spu_bus_timing_read>(ctx);
        else
            call<spu_bus_timing_write>(ctx);
        spu_dma_address.set(ctx, a1);
        // Rounded up to whole 64-byte blocks. A read of 100 bytes becomes 2 blocks and stores 128
        // bytes, so the receiving buffer must have room for the rounded size; a write uses the
        // block counts of write_block_control instead.
        spu_dma_blocks.set(ctx, (a2 >> 6) + ((a2 & 0x3f) ? 1 : 0));
        guest_write32(ctx, spu_dma_base_word(ctx), a1);
        guest_write32(ctx, spu_dma_block_word(ctx),
                      reading ? (spu_dma_blocks(ctx) << 16) + 16 : write_block_control(a2));
        // This write starts the channel, so address and block counts must already be in place. Bit
        // 0 set means from main memory to the chip.
        guest_write32(ctx, spu_dma_channel_word(ctx), reading ? 0x01000200 : 0x01000201);
        break;
    }
    default:
        break;
    }
    return 0;
}

GUEST_FUNCTION(0x800b3990, spu_bus_timing_write, () -> void) {
    charge(ctx, 8);
    const u32 reg = spu_bus_timing_word(ctx);
    // Replaces bits 24 to 27 of the bus timing register and keeps the rest. The read version
    // differs only in leaving bit 25 set; spu_transfer_control picks one before each DMA starts.
    guest_write32(ctx, reg, (guest_read32(ctx, reg) & ~0x0f000000u) | 0x20000000);
}

GUEST_FUNCTION(0x800b39b8, spu_bus_timing_read, () -> void) {
    charge(ctx, 8);
    const u32 reg = spu_bus_timing_word(ctx);
    guest_write32(ctx, reg, (guest_read32(ctx, reg) & ~0x0f000000u) | 0x22000000);
}

// Copies data through the chip's data port without DMA, to the address in spu_transfer_units, and
// returns when it is done. Each round fills the port with up to 64 bytes, starts the chip's own
// write and waits for it to finish. Timeouts are printed and the copy goes on.
GUEST_FUNCTION(0x800b32d0, spu_fifo_write, (u32 source, u32 size) -> void) {
    charge(ctx, 20);
    const spu_voice_registers regs = chip(ctx);
    // The status before the transfer; the last wait expects the chip to come back to it.
    const u32 kept = regs.status() & 0x7ff;
    regs.set_transfer_address(spu_transfer_units(ctx));
    call<spu_delay>(ctx);
    while (size != 0) {
        const u32 chunk = size <= 64 ? size : 64;
        // An odd size is rounded up to whole halfwords, so 5 bytes take 3 reads and touch one byte
        // past the data.
        for (u32 i = 0; i < (chunk + 1) / 2; ++i, source += 2) {
            charge(ctx, 6);
            regs.set_data_port((u16)guest_read16(ctx, source));  // the caller's data, halfword by halfword
        }
        regs.set_control((u16)((regs.control() & 0xffcf) | 0x10));
        call<spu_delay>(ctx);
        if (!register_wait(ctx, [&](guest_context&) { return (regs.status() & 0x400) == 0; }))
            call<print_formatted>(ctx, fmt_spu_timeout, spu_name_fifo_busy);
        size -= chunk;
        call<spu_delay>(ctx);
        call<spu_delay>(ctx);
    }
    regs.set_control((u16)(regs.control() & 0xffcf));
    if (!register_wait(ctx, [&](guest_context&) { return (regs.status() & 0x7ff) == kept; }))
        call<print_formatted>(ctx, fmt_spu_timeout, spu_name_fifo_status);
}

// Handler of DMA channel 4, installed by spu_event_init. It switches the chip's transfer mode off,
// then either runs the callback or delivers the event, never both; so whoever waits for the event
// must have no callback set.
GUEST_FUNCTION(0x800b3490, spu_dma_done, () -> void) {
    charge(ctx, 16);
    const spu_voice_registers regs = chip(ctx);
    if (spu_dma_direction(ctx) == 0) call<spu_delay>(ctx);
    regs.set_control((u16)(regs.control() & 0xffcf));
    if (regs.control() & 0x30) register_wait(ctx, [&](guest_context&) { return (regs.control() & 0x30) == 0; });
    if (u32 callback = spu_transfer_callback(ctx))
        call_address(ctx, callback);
    else
        call<fw_event_deliver>(ctx, spu_event_class, spu_event_spec);
}

// Returns 1 once the last transfer is over. Mode 1 waits for that, while other modes test once and
// return the result.
GUEST_FUNCTION(0x800aeebc, spu_transfer_sync, (u32 mode) -> u32) {
    charge(ctx, 10);
    if (spu_transfer_sync_shortcut(ctx) == 1 || spu_transfer_idle(ctx) == 1) return 1;
    u32 r = call<fw_event_test>(ctx, spu_transfer_event(ctx));
    if (mode == 1) {
        while (r == 0) {
            idle_until_event(ctx);
            r = call<fw_event_test>(ctx, spu_transfer_event(ctx));
        }
        // A successful test uses the event up, so the end is remembered here; otherwise the next
        // call would wait for a second event.
        spu_transfer_idle.set(ctx, 1);
        return 1;
    }
    if (r == 1) spu_transfer_idle.set(ctx, 1);
    return r;
}

// ---- Step scripts ----

GUEST_FUNCTION(0x800b3a48, step_script_run, (step_script script) -> u32) {
    charge(ctx, 12);
    if (script.steps() == 0) return 1;
    // The countdown is a 16-bit value, so starting from 0 it wraps to 65535 and the script waits
    // that many further calls.
    script.set_countdown((u16)(script.countdown() - 1));
    if (script.countdown() != 0) return 1;
    u32 r;
    do {
        // A handler that returns 1 has the next step run in the same call. The loop does not
        // advance current() itself; that is up to the handler, and if it stays put the same step
        // runs again.
        charge(ctx, 12);
        // The command list is a plain table of step codes.
        const u32 code = guest_read32(ctx, script.steps() + 4 * (u32)(s32)script.current());
        r = call_address(ctx, step_handlers(ctx, code), script.at);
        script.set_countdown(script.reload());
    } while (r == 1);
    return r == 2 ? 0 : 1;
}
