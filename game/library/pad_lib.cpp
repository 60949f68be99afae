/*
 * Decodes the controllers' raw answers into per-slot records of buttons, sticks and mouse
 * movement, and passes mode, alignment and motor requests to the port records of the protocol
 * driver. pad_init has to run first: it clears buffers and records, sets up both ports and starts
 * the driver. After that, pad_update decodes each port's buffer into four records and then
 * refreshes the actuator bytes. Mode and alignment requests do not talk to the controller
 * themselves; they leave a state, a step routine and a completion routine in the port record. The
 * rest dispatches vertical blank callbacks, patches firmware routines and defines firmware call
 * stubs.
 */
#include "game/library/pad_lib.h"

#include "game/library/firmware_stub.h"
#include "game/library/firmware_stubs.h"
#include "game/library/vblank.h"
#include "game/library/card_lib.h"
#include "game/library/clib.h"
#include "game/library/pad_driver.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/events.h"
#include "game/records/firmware_tables.h"
#include "game/records/pad_actuator_entry.h"
#include "game/records/pad_serial_registers.h"

namespace {
// Goes through the routine slot in the driver globals instead of indexing pad_ports, so the
// installed routine decides which record an identifier means. Multitap slots arrive here as port +
// 0 to port + 3.
pad_port_record record_of(guest_context& ctx, u32 port) {
    return pad_port_record(ctx, call_address(ctx, pad_driver(ctx).port_record_get_slot(), port));
}

// Sets bits of `held` for each mask of a button map that the buttons show.
u32 map_buttons(guest_context& ctx, u32 list, u32 bit, u32 down, u32 held) {
    // A zero mask ends the list. The bit number follows the position in the list, so starting at
    // 16 a match on the third mask sets bit 18. Sixteen masks fit from there; a seventeenth would
    // wrap to bit 0 through the & 31.
    for (;; list += 2, ++bit) {
        charge(ctx, 8);
        u32 mask = guest_read16(ctx, list);  // a button map is a plain list of halfword masks
        if (mask == 0) return held;
        if (down & mask) held |= 1u << (bit & 31);
    }
}

// A firmware table query made directly through the vector.
u32 firmware_table(guest_context& ctx, u32 number) {
    // The firmware's calling convention: the vector address goes in t2 and the function number in
    // t1, where the dispatcher at 0xb0 reads it.
    ctx.r[reg_t2] = 0xb0;
    ctx.r[reg_t1] = number;
    return call_address(ctx, 0xb0);
}

// Code words copied into place: plain words, no record.
void copy_words(guest_context& ctx, u32 to, u32 from, u32 count) {
    for (u32 i = 0; i < count; ++i) guest_write32(ctx, to + 4 * i, guest_read32(ctx, from + 4 * i));
}
}  // namespace

// ------------------------------------------------------------ records

GUEST_FUNCTION(0x800a1170, pad_init, (u32 map) -> u32) {
    charge(ctx, 20);
    call<mem_fill>(ctx, pad_buffers.address, 0, pad_receive_buffer::record_size * 2);
    call<mem_fill>(ctx, pad_records.address, 0, pad_record::record_size * 8);
    // Must follow the fill above, which would wipe the pointers. A zero map selects the default
    // one, so map_buttons has a list to walk for each record.
    for (u32 i = 0; i < 8; ++i) pad_records(ctx, i).set_button_map_ptr(map ? map : pad_default_button_map);
    // Also replaces the zero status left by the fill with 0xff; pad_port_decode would take zero
    // for a good answer.
    call<pad_driver_ports_setup>(ctx, pad_buffers.address_of(0), pad_buffers.address_of(1));
    return call<pad_driver_start>(ctx);
}

// Records 0 to 3 belong to the first port and 4 to 7 to the second. Decoding comes first because
// the output update reads the multitap flag that decoding has just written.
GUEST_FUNCTION(0x800a122c, pad_update, () -> void) {
    charge(ctx, 10);
    call<pad_port_decode>(ctx, pad_buffers.address_of(0), pad_records.address_of(0));
    call<pad_port_decode>(ctx, pad_buffers.address_of(1), pad_records.address_of(4));
    call<pad_port_output_update>(ctx, pad_port0, pad_records.address_of(0));
    call<pad_port_output_update>(ctx, pad_port1, pad_records.address_of(4));
}

GUEST_FUNCTION(0x800a129c, pad_port_decode, (pad_receive_buffer buffer, pad_record first) -> void) {
    auto slot = [&](u32 s) { return table_entry<pad_record>(ctx, first.at, s); };
    charge(ctx, 12);
    // A nonzero status means there is no usable answer, so all four records are cleared, not just
    // the first; this also drops the multitap flag.
    if (buffer.status() != 0) {
        for (u32 s = 0; s < 4; ++s) call<pad_record_clear>(ctx, slot(s));
        return;
    }
    if ((buffer.type() >> 4) == pad_receive_buffer::multitap_type) {
        for (u32 s = 0; s < 4; ++s) call<pad_slot_decode>(ctx, slot(s), buffer.slot(s), pad_kind::multitap_slot);
        return;
    }
    call<pad_slot_decode>(ctx, first, buffer.controller(), 0);
    // A single controller fills only the first record. Clearing the others keeps buttons from a
    // multitap that was there before from staying held.
    for (u32 s = 1; s < 4; ++s) call<pad_record_clear>(ctx, slot(s));
}

GUEST_FUNCTION(0x800a1370, pad_slot_decode, (pad_record rec, pad_controller_data data, u32 kind) -> void) {
    u16 f = (u16)kind;
    charge(ctx, 14);
    if (data.status() != 0) {
        call<pad_record_clear>(ctx, rec);
        // The clear has overwritten the flags, so the multitap bit is put back. Without it an
        // empty first slot would make pad_port_output_update treat the whole port as a single
        // controller.
        rec.set_kind_flags(rec.kind_flags() | f);
        return;
    }
    u32 t = data.type_nibble();
    // One unsigned test rejects both ends: type 0 wraps to 0xffffffff, and types 8 to 15 give 7 or
    // more. Types 1 to 7 become table indices 0 to 6.
    if (t - 1 >= 7) {
        call<pad_record_clear>(ctx, rec);
        rec.set_kind_flags(f | pad_kind::none);
        return;
    }
    // The table holds guest code addresses. Known addresses are matched and handled by the
    // branches below instead of being called.
    u32 decoder = pad_decoders(ctx, t - 1);
    // The controller reports a pressed button as a 0 bit, so the halfword is inverted: 0xfffe
    // becomes 0x0001, one button down.
    u32 down = ~(u32)data.buttons() & 0xffff;
    if (decoder == pad_decoder_buttons) {
        u32 old = rec.held();
        rec.set_held_last(old);
        rec.set_held(0);
        // The record's own map fills the bits from 16 up, then the default map adds those from 0
        // up, so a caller can test either the remapped or the fixed layout in one word.
        u32 held = map_buttons(ctx, rec.button_map_ptr(), 16, down, 0);
        held = map_buttons(ctx, pad_default_button_map, 0, down, held);
        rec.set_held(held);
        // Edges come from the XOR with the previous state. With old 0011 and held 0110, changed is
        // 0101, released is 0001 and pressed is 0100.
        u32 changed = held ^ old;
        rec.set_released(old & changed);
        rec.set_changed(changed);
        rec.set_pressed(held & changed);
        // Type 4 returns before the stick bytes are read, leaving the stick fields as they were.
        if (t == 4) {
            rec.set_kind_flags(f | pad_kind::digital);
            return;
        }
        rec.set_kind_flags(f | (t == 7 ? pad_kind::analog_type7 : pad_kind::analog));
        // The answer carries the right stick in bytes 4 and 5, ahead of the left stick in 6 and 7.
        rec.set_left_x(data.data(6));
        rec.set_left_y(data.data(7));
        rec.set_right_x(data.data(4));
        rec.set_right_y(data.data(5));
    } else if (decoder == pad_decoder_mouse) {
        u16 old = rec.mouse_held();
        rec.set_kind_flags(f | pad_kind::mouse);
        rec.set_mouse_held_last(old);
        // Keeps just the two mouse button bits; the edges are then formed as for the button
        // decoder.
        u16 now = (u16)(down & 0x0c00);
        u16 changed = now ^ old;
        rec.set_mouse_changed(changed);
        rec.set_mouse_held(now);
        rec.set_mouse_released(old & changed);
        rec.set_mouse_pressed(now & changed);
        rec.set_mouse_dx(data.data(4));
        rec.set_mouse_dy(data.data(5));
    } else if (decoder == pad_decoder_flag) {
        rec.set_kind_flags(f | pad_kind::flag_only);
    } else if (decoder == pad_decoder_none) {
        call<pad_record_clear>(ctx, rec);
        rec.set_kind_flags(f | pad_kind::none);
    } else {
        // Any other table entry is a jump into the executable's code.
        ctx.pc = decoder;
        call_guest_at_pc(ctx);
    }
}

GUEST_FUNCTION(0x800a1580, pad_port_output_update, (u32 port, pad_record first) -> void) {
    charge(ctx, 10);
    // The first record speaks for the whole port, since decoding gives the multitap bit to all
    // four slots or to none.
    if (first.kind_flags() & pad_kind::multitap_slot) {
        for (u32 s = 0; s < 4; ++s) call<pad_slot_output_update>(ctx, port + s, table_entry<pad_record>(ctx, first.at, s));
        return;
    }
    call<pad_slot_output_update>(ctx, port, first);
}

// Bit 0 of the setup flags records that the output bytes are registered and, for report 6, that
// the alignment request was accepted. The bytes themselves are rewritten on every call that gets
// past report 0, because the port record holds only their address.
GUEST_FUNCTION(0x800a15f4, pad_slot_output_update, (u32 port, pad_record rec) -> void) {
    charge(ctx, 20);
    u32 report = call<pad_connection_state>(ctx, port);
    if (report == 0) return;
    // Report 1 forgets the finished setup, so registration is repeated until a settled report sets
    // the bit again.
    if (report == 1) rec.set_setup_flags(rec.setup_flags() & ~1u);
    // Kind 2 asks for the mode identifier; zero means no mode is known yet.
    if (call<pad_info_get>(ctx, port, 2, 0) != 0) {
        rec.set_actuator_output(0, rec.actuator_request(0));
        rec.set_actuator_output(1, rec.actuator_request(1));
        rec.set_kind_flags(rec.kind_flags() | pad_kind::actuators_mapped);
    } else {
        // Without a known mode: the two-byte form of the small motor.
        rec.set_actuator_output(0, 0x40);
        // This form has only on and off, so a request for either motor turns it on, whatever its
        // strength.
        rec.set_actuator_output(1, (rec.actuator_request(0) || rec.actuator_request(1)) ? 1 : 0);
    }
    if (rec.setup_flags() & 1) return;
    call<pad_actuator_data_set>(ctx, port, rec.actuator_output_address(0), 2);
    if (report == 2) {
        rec.set_setup_flags(rec.setup_flags() | 1);
    } else if (report == 6) {
        // The request is refused while the port is still being configured. The bit then stays
        // clear and the next update tries again.
        if (call<pad_actuator_align_request>(ctx, port, pad_alignment_table) != 0)
            rec.set_setup_flags(rec.setup_flags() | 1);
    }
}

// The button map pointer and the actuator requests are not touched, so they survive a
// disconnection. Zeroed setup flags make the actuator setup run again when a controller returns.
GUEST_FUNCTION(0x800a1708, pad_record_clear, (pad_record rec) -> void) {
    charge(ctx, 24);
    rec.set_kind_flags(pad_kind::none);
    rec.set_setup_flags(0);
    rec.set_released(0);
    rec.set_pressed(0);
    rec.set_held(0);
    rec.set_held_last(0);
    rec.set_changed(0);
    rec.set_left_x(0);
    rec.set_left_y(0);
    rec.set_right_x(0);
    rec.set_right_y(0);
    rec.set_mouse_released(0);
    rec.set_mouse_pressed(0);
    rec.set_mouse_held(0);
    rec.set_mouse_held_last(0);
    rec.set_mouse_changed(0);
    rec.set_mouse_dx(0);
    rec.set_mouse_dy(0);
}

// ------------------------------------------------ modes, actuators, start-up

GUEST_FUNCTION(0x800a5f0c, pad_connection_state, (u32 port) -> u32) {
    pad_port_record r = record_of(ctx, port);
    charge(ctx, 20);
    // While a command is in flight, another record's exchange is busy or the last receive failed,
    // a settled report is lowered: 2 and 3 become 1, and 6 becomes 4. Other reports pass
    // unchanged.
    bool active = r.pending_command() != 0 || r.previous_command() != 0 ||
                  (r.owner() != r.at && r.foreign_busy() != 0) ||
                  pad_receive_buffer(ctx, r.receive_buffer()).status() != 0;
    u32 report = r.config_report();
    if (active) {
        if (report == 2 || report == 3) report = 1;
        else if (report == 6) report = 4;
    }
    return report;
}

GUEST_FUNCTION(0x800a722c, pad_info_get, (u32 port, u32 kind, s32 index) -> u32) {
    pad_port_record r = record_of(ctx, port);
    charge(ctx, 14);
    switch (kind) {
    case 1:
        return r.device_type();
    case 2:
        return r.mode_id();
    case 3:
        return r.mode_index();
    case 4:
        // A negative index asks for the number of modes; an index past the end gives 0.
        if (index < 0) return r.mode_count();
        // The mode table is a plain list of halfword identifiers.
        if (index < (s32)r.mode_count()) return guest_read16(ctx, r.mode_table() + 2 * (u32)index);
        return 0;
    case 100:
        return r.failure_count();
    default:
        return 0;
    }
}

GUEST_FUNCTION(0x800a732c, pad_mode_request, (u32 port, u32 mode, u32 lock) -> u32) {
    pad_port_record r = record_of(ctx, port);
    charge(ctx, 20);
    // Nothing in the record changes when the port is busy; the caller gets 0 and may ask again
    // later.
    if (call_address(ctx, pad_driver(ctx).config_busy_slot(), r.at) != 0) return 0;
    r.set_config_state(1);
    r.set_request_routine(pad_mode_request_step::address);
    r.set_requested_mode((u8)mode);
    r.set_requested_lock((u8)lock);
    r.set_completion_routine(pad_mode_request_done::address);
    // Noted now because pad_mode_request_done needs it to choose between re-sending the alignment
    // and a full reset.
    r.set_mode_unchanged(r.mode_index() == mode ? 1 : 0);
    return 1;
}

GUEST_FUNCTION(0x800a73c8, pad_mode_request_step, (pad_port_record r) -> void) {
    charge(ctx, 10);
    // State 2 sends two bytes starting at the requested mode, state 3 the six stored alignment
    // bytes. In other states no command is set.
    if (r.config_state() == 2)
        call<pad_command_set>(ctx, r, 0x44, r.requested_mode_address(), 2);
    else if (r.config_state() == 3)
        call<pad_command_set>(ctx, r, 0x4d, r.alignment_address(0), 6);
}

GUEST_FUNCTION(0x800a7420, pad_mode_request_done, (pad_port_record r) -> u32) {
    charge(ctx, 10);
    // With the mode unchanged, completion in state 2 returns 1 to move on to state 3, where the
    // step re-sends the alignment; completion there sets 254 and ends the request.
    if (r.mode_unchanged() == 1) {
        if (r.config_state() == 2) return 1;  // on to re-sending the alignment
        r.set_config_state(254);
        return 0;
    }
    // A new mode: learn the controller's capabilities again.
    call_address(ctx, pad_driver(ctx).config_reset_slot(), r.at);
    return 0;
}

GUEST_FUNCTION(0x800b0c48, pad_actuator_align_request, (u32 port, u32 table) -> u32) {
    pad_port_record r = record_of(ctx, port);
    charge(ctx, 16);
    if (call_address(ctx, pad_driver(ctx).config_busy_slot(), r.at) != 0) return 0;
    r.set_config_state(1);
    r.set_request_routine(pad_actuator_align_step::address);
    // Only the address is kept. The six bytes must stay valid and unchanged until
    // pad_actuator_align_done has read them.
    r.set_align_source(table);
    r.set_completion_routine(pad_actuator_align_done::address);
    return 1;
}

GUEST_FUNCTION(0x800b0cc4, pad_actuator_align_step, (pad_port_record r) -> void) {
    charge(ctx, 6);
    call<pad_command_set>(ctx, r, 0x4d, r.align_source(), 6);
}

// Rebuilds the record's stored alignment from the table that was sent, so a later mode request can
// send it again. Positions naming no existing actuator keep their earlier value.
GUEST_FUNCTION(0x800b0cec, pad_actuator_align_done, (pad_port_record r) -> u32) {
    u32 table = r.align_source();
    charge(ctx, 12);
    for (u32 a = 0; a < r.actuator_count(); ++a) {
        charge(ctx, 30);
        u32 wanted = 0;
        // The caller's alignment table: six plain bytes.
        for (u32 k = 0; k < 6; ++k)
            if (guest_read8(ctx, table + k) == a) ++wanted;
        // An entry of 0 counts as one position. If actuator 1 needs two but the table names it
        // once, wanted is 1, below 2, and that position becomes 0xff.
        u32 n = table_entry<pad_actuator_entry>(ctx, r.actuator_table(), a).positions();
        if (n == 0) n = 1;
        // An actuator given fewer output positions than its entry asks for gets none.
        for (u32 k = 0; k < 6; ++k) {
            if (guest_read8(ctx, table + k) != a) continue;
            if (wanted < n) {
                r.set_alignment(k, 0xff);
                // Lowering the count keeps it below n, so the actuator's remaining positions are
                // refused too.
                --wanted;
            } else {
                r.set_alignment(k, (u8)a);
            }
        }
    }
    r.set_config_state(254);
    return 0;
}

GUEST_FUNCTION(0x800b0db8, pad_actuator_data_set, (u32 port, u32 bytes, u32 count) -> void) {
    pad_port_record r = record_of(ctx, port);
    charge(ctx, 8);
    // Stores the address, not the bytes: the caller keeps the buffer alive and may change its
    // contents in place.
    r.set_output_bytes(bytes);
    r.set_output_count((u8)count);
}

GUEST_FUNCTION(0x800b0acc, pad_driver_ports_setup, (pad_receive_buffer port0, pad_receive_buffer port1) -> void) {
    const pad_receive_buffer buffers[2] = {port0, port1};
    pad_driver_globals d = pad_driver(ctx);
    charge(ctx, 20);
    // Stays 0 until both port records are complete. The install call must precede the loop, which
    // takes the record address from the driver globals.
    d.set_enabled(0);
    d.set_multitap_request(0);
    call<pad_driver_install>(ctx);
    for (u32 p = 0; p < 2; ++p) {
        charge(ctx, 20);
        pad_port_record r = table_entry<pad_port_record>(ctx, d.port_records(), p);
        r.set_receive_buffer(buffers[p].at);
        r.set_spare_word(0);
        r.set_owner(r.at);
        const pad_receive_buffer b = buffers[p];
        b.set_status(0xff);
        b.set_type(0);
        // 0xff marks a position with no actuator assigned.
        for (u32 i = 0; i < 6; ++i) r.set_alignment(i, 0xff);
    }
    d.set_enabled(1);
}

GUEST_FUNCTION(0x800b0b7c, pad_driver_start, () -> u32) {
    pad_driver_globals d = pad_driver(ctx);
    charge(ctx, 30);
    d.set_enabled(0);
    call<interrupts_disable>(ctx);
    // Removing the chain entry before adding it lets the driver be started again without linking
    // the same entry twice.
    call<fw_irq_chain_remove>(ctx, 2, d.chain());
    call<fw_irq_chain_add>(ctx, 2, d.chain());
    const interrupt_registers irq(ctx, pad_irq_register_word(ctx));
    // Writing 0 to a status bit clears it and writing 1 leaves it alone, so only bit 0 is
    // acknowledged and other pending interrupts remain.
    irq.set_status(0xfffffffe);  // acknowledge the vertical blank
    irq.set_mask(irq.mask() | 1);
    call<fw_counter_autoack_set>(ctx, 3, 0);
    call<interrupts_enable>(ctx);
    call_address(ctx, d.config_reset_slot(), d.port_records());
    call_address(ctx, d.config_reset_slot(), table_entry<pad_port_record>(ctx, d.port_records(), 1));
    pad_frames_unserviced.set(ctx, 1, 0);
    pad_frames_unserviced.set(ctx, 0, 0);
    d.set_enabled(1);
    return 1;
}

GUEST_FUNCTION(0x800b0e50, vblank_interrupt, () -> void) {
    charge(ctx, 10);
    // Counted before the callbacks run, so they see the new value. Each slot is read just before
    // its turn, so a callback may install or remove a later one within the same interrupt.
    vblank_counter.set(ctx, vblank_counter(ctx) + 1);
    for (u32 i = 0; i < vblank_callbacks.count; ++i) {
        charge(ctx, 5);
        if (u32 f = vblank_callbacks(ctx, i)) call_address(ctx, f);
    }
}

// Returns the previous routine so the caller can restore it; installing 0 empties the slot. A
// result of 0 means either an empty slot or an invalid slot number.
GUEST_FUNCTION(0x800b0ebc, vblank_callback_install, (u32 slot, u32 routine) -> u32) {
    charge(ctx, 7);
    if (slot >= vblank_callbacks.count) return 0;  // no such slot: nothing is written
    u32 old = vblank_callbacks(ctx, slot);
    if (routine != old) vblank_callbacks.set(ctx, slot, routine);
    return old;
}

GUEST_FUNCTION(0x800b0ee8, words_clear, (u32 at, s32 count) -> void) {
    charge(ctx, 4);
    // A zero or negative count writes nothing.
    for (s32 i = 0; i < count; ++i) {
        charge(ctx, 3);
        guest_write32(ctx, at + 4 * (u32)i, 0);
    }
}

// --------------------------------------------------- firmware patches, stubs

GUEST_FUNCTION(0x800b8fc8, card_pad_option_get, () -> u32) {
    charge(ctx, 3);
    return card_pad_option(ctx);
}

GUEST_FUNCTION(0x800b91c8, firmware_low_routine_install, () -> void) {
    charge(ctx, 4 + 4 * low_routine_code.count);
    copy_words(ctx, low_routine_copy, low_routine_code.address, low_routine_code.count);
}

GUEST_FUNCTION(0x800b90c4, firmware_exception_hook_patch, () -> void) {
    charge(ctx, 30);
    // The calls below overwrite the return address register, so it is parked in a global and
    // restored at the end.
    firmware_patch_saved_ra.set(ctx, ctx.ra());
    call<interrupts_disable>(ctx);
    const firmware_function_table c0(ctx, firmware_table(ctx, 0x56));
    const firmware_exception_handler handler(ctx, c0.function(firmware_function_table::c0_exception_handler));
    const firmware_hook_site site(ctx, handler.site());
    copy_words(ctx, site.hook_address(0), exception_hook_code.address, exception_hook_code.count);
    // Gives the copied hook the address just past the patched site, where it has to continue.
    guest_write32(ctx, exception_hook_return_word, site.end());
    // The instruction cache may still hold the old words, so it is flushed after the code has been
    // changed.
    call<fw_cache_flush>(ctx);
    ctx.ra() = firmware_patch_saved_ra(ctx);
}

GUEST_FUNCTION(0x800b9158, firmware_pad_routine_patch, () -> void) {
    charge(ctx, 24);
    firmware_patch_saved_ra.set(ctx, ctx.ra());
    call<interrupts_disable>(ctx);
    // The routine's address is read from the firmware's own B0 table, so the patch follows
    // whatever entry is installed there.
    const firmware_function_table b0(ctx, firmware_table(ctx, 0x57));
    const firmware_pad_routine routine(ctx, b0.function(firmware_function_table::b0_pad_routine));
    copy_words(ctx, routine.patched_address(0), pad_routine_code.address, pad_routine_code.count);
    call<fw_cache_flush>(ctx);
    ctx.ra() = firmware_patch_saved_ra(ctx);
}

GUEST_FUNCTION(0x800b8fe8, firmware_pad_routine_nop, () -> void) {
    charge(ctx, 12);
    firmware_patch_saved_ra.set(ctx, ctx.ra());
    const firmware_function_table b0(ctx, firmware_table(ctx, 0x57));
    // A zero word is a MIPS no-operation, so this disables one instruction and leaves those around
    // it in place.
    firmware_pad_routine(ctx, b0.function(firmware_function_table::b0_pad_routine)).set_nop_slot(0);
    call<fw_cache_flush>(ctx);
    ctx.ra() = firmware_patch_saved_ra(ctx);
}

GUEST_FUNCTION(0x800b902c, low_pad_routine, () -> void) {
    charge(ctx, 6);
    // Takes its arguments in registers: v1 holds the serial port base and v0 extra control bits.
    // The constant 0x12 adds the select and acknowledge bits.
    const pad_serial_registers sio(ctx, ctx.r[reg_v1]);
    sio.set_control((u16)(sio.control() | ctx.r[reg_v0] | 0x12));
    charge(ctx, 39 * 2);  // the settling delay
}

GUEST_FUNCTION(0x800b9258, mem_zero, (u32 at, s32 n) -> u32) {
    charge(ctx, 4);
    // A null address or a count of zero or less writes nothing and returns 0; otherwise the
    // address comes back.
    if (at == 0 || n <= 0) return 0;
    for (s32 i = 0; i < n; ++i) guest_write8(ctx, at + (u32)i, 0);
    charge(ctx, 3 * n);
    return at;
}

// The card and file stubs (firmware_stub.h).

FIRMWARE_STUB(0x800b8fd8, fw_card_init, (u32) -> void, 0xb0, 0x4a)
FIRMWARE_STUB(0x800b9208, fw_card_start, () -> void, 0xb0, 0x4b)
FIRMWARE_STUB_RESULT(0x800b9248, fw_first_file, (u32, u32) -> u32, 0xb0, 0x42)
FIRMWARE_STUB_RESULT(0x800b6a80, fw_next_file, (u32) -> u32, 0xb0, 0x43)
FIRMWARE_STUB_RESULT(0x800b7520, fw_file_erase, (u32) -> u32, 0xb0, 0x45)
FIRMWARE_STUB(0x800b9238, fw_card_sector_write, (u32, u32, u32) -> void, 0xb0, 0x4e)
FIRMWARE_STUB(0x800b9288, fw_card_sector_read, (u32, u32, u32) -> void, 0xb0, 0x4f)
FIRMWARE_STUB(0x800b9228, fw_card_accept_new, (u32) -> void, 0xb0, 0x50)
FIRMWARE_STUB(0x800b9218, fw_event_close, (u32) -> void, 0xb0, 0x09)
FIRMWARE_STUB(0x800b8fa8, fw_irq_chain_remove, (u32, irq_chain_record) -> void, 0xc0, 0x03)
FIRMWARE_STUB(0x800b8fb8, fw_irq_chain_add, (u32, irq_chain_record) -> void, 0xc0, 0x02)
FIRMWARE_STUB_RESULT(0x800b67d0, fw_file_write, (u32, u32, u32) -> s32, 0xb0, 0x35)
// Stubs declared by the card library.
FIRMWARE_STUB(0x800b6730, fw_card_info, (u32) -> void, 0xa0, 0xab)
FIRMWARE_STUB(0x800b6780, fw_card_load, (u32) -> void, 0xa0, 0xac)
FIRMWARE_STUB_RESULT(0x800b6790, fw_file_open, (u32, u32) -> s32, 0xb0, 0x32)
FIRMWARE_STUB_RESULT(0x800b67b0, fw_file_seek, (s32, s32, u32) -> s32, 0xb0, 0x33)
FIRMWARE_STUB_RESULT(0x800b67c0, fw_file_read, (s32, u32, s32) -> s32, 0xb0, 0x34)
FIRMWARE_STUB(0x800b67a0, fw_file_close, (s32) -> void, 0xb0, 0x36)
