/*
 * Exchanges bytes with the two controller ports over the serial port and reads each controller's
 * capabilities. pad_driver_install fills the slots through which the parts call each other.
 * pad_vblank_handler opens the first port and repeats pad_step_run until pad_port_finish has moved
 * the current port past the last. Received bytes collect in the record's raw buffer and are
 * published later, at that port's next begin or in a gap of the other port's data. Publishing also
 * advances the configuration state, which decides the next exchange's command. The waits with a
 * time-out share one timer.
 */
#include "game/library/pad_driver.h"

#include "game/library/pad_lib.h"
#include "game/records/pad_actuator_entry.h"
#include "game/records/pad_serial_registers.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_wait.h"

namespace {
constexpr int poll_cost = 8;  // guest instructions of one pass of a register poll

pad_driver_globals driver(guest_context& ctx) { return pad_driver(ctx); }
pad_serial_registers sio(guest_context& ctx) { return pad_serial_registers(ctx, driver(ctx).serial_register_word()); }
u32 sio_status(guest_context& ctx) { return sio(ctx).status(); }
void sio_control_or(guest_context& ctx, u16 bits) {
    const pad_serial_registers regs = sio(ctx);
    regs.set_control((u16)(regs.control() | bits));
}
interrupt_registers irq(guest_context& ctx) { return interrupt_registers(ctx, driver(ctx).irq_register_word()); }
u32 irq_status(guest_context& ctx) { return irq(ctx).status(); }
// The interrupt status register clears the bits written as 0 and keeps those written as 1, so it
// is written without reading it first. A stale bit left here would satisfy the next poll for 0x80
// at once.
void irq_pad_clear(guest_context& ctx) { irq(ctx).set_status(pad_sio::irq_pad_clear); }

pad_port_record port_record(guest_context& ctx, s32 port) {
    return table_entry<pad_port_record>(ctx, driver(ctx).port_records(), (u32)port);
}
pad_receive_buffer receive_buffer(const pad_port_record& r) { return pad_receive_buffer(*r.ctx, r.receive_buffer()); }

// A poll that ends on its condition or when the running time-out expires
// (checked on every pass, as the driver's loops do). True when the
// condition was met.
template <class F>
bool poll_until(guest_context& ctx, F&& condition) {
    // The condition is tested before the timer, so one that holds on the pass where time runs out
    // still counts as met. The caller must have started the timer.
    for (;;) {
        if (condition(ctx)) return true;
        if (call<pad_timer_expired>(ctx)) return false;
        charge(ctx, poll_cost);
    }
}

// A poll without a time-out: the serial port answers every byte it sends.
void wait_status_bit(guest_context& ctx, u32 bit) {
    spin_wait(ctx, poll_cost, INT64_MAX, [bit](guest_context& c) { return (sio_status(c) & bit) != 0; });
}

// With a condition that is never true, the poll becomes a plain delay until the running timer
// expires.
void wait_timer(guest_context& ctx) { poll_until(ctx, [](guest_context&) { return false; }); }

// The rate of the next byte: fast once a multitap has identified itself.
u16 exchange_rate(const pad_port_record& r) {
    return ((r.raw(0) >> 4) == pad_receive_buffer::multitap_type && r.receive_index() > 8) ? pad_sio::baud_fast
                                                                                          : pad_sio::baud_normal;
}

// Keeps a received byte at the receive index; 255 discards it.
void keep_byte(const pad_port_record& r, u8 c) {
    // An index of 255 wraps to 0 after the discard. The reply to the address byte is thus dropped,
    // and the next byte, the identifier, lands in raw byte 0.
    r.set_sent_count((u8)(r.sent_count() + 1));
    if (r.receive_index() != 255) r.set_raw(r.receive_index(), c);
    r.set_receive_index((u8)(r.receive_index() + 1));
}

void publish_and_retire(guest_context& ctx, const pad_port_record& r) {
    // Publishing must come first: it reads the pending command to tell whether the exchange
    // carried a configuration answer, and retiring clears that command.
    call_address(ctx, driver(ctx).publish_slot(), r.at);
    call_address(ctx, driver(ctx).retire_slot(), r.at);
}

// Three bytes clocked through a port whose acknowledge line is stuck.
void stuck_ack_recovery(guest_context& ctx) {
    // Lets the select gap pass, then sends the three bytes, reading each reply only to empty the
    // receive register. A time-out ends the attempt early; pad_port_begin reports failure either
    // way.
    wait_timer(ctx);
    const u8 bytes[3] = {0x01, 0x42, 0x01};
    for (int i = 0; i < 3; ++i) {
        sio(ctx).set_data(bytes[i]);
        call<pad_timer_start>(ctx, 2000);
        if (!call<pad_wait_ack_release>(ctx)) return;
        call<pad_wait_rx>(ctx);
        sio(ctx).data();
        if (i < 2) {
            call<pad_timer_start>(ctx, 430);
            if (!poll_until(ctx, [](guest_context& c) { return (irq_status(c) & 0x80) != 0; })) return;
        }
    }
}

// One data byte sent and the previous one collected; 0 or a negative code.
s32 exchange_data_byte(guest_context& ctx, const pad_port_record& r) {
    pad_driver_globals d = driver(ctx);
    u32 b = call_address(ctx, d.tx_byte_slot(), r.at);
    s32 c = call<pad_xfer_data_byte>(ctx, r, b & 0xff);
    if (c < 0) return c;
    // At the fast rate pad_xfer_data_byte has already cleared and acknowledged the interrupt, so
    // the handshake is done here for the normal rate only.
    if (sio(ctx).baud() != pad_sio::baud_fast) {
        irq_pad_clear(ctx);
        call<pad_timer_start>(ctx, 60);
        if (!poll_until(ctx, [](guest_context& g) { return (sio_status(g) & pad_sio::status_ack_input) == 0; }))
            return pad_code::ack_stuck;
        sio_control_or(ctx, pad_sio::control_ack);
    }
    d.set_data_remaining(d.data_remaining() - 1);
    return 0;
}
}  // namespace

// ---------------------------------------------------------------- exchange

GUEST_FUNCTION(0x800b8568, pad_driver_install, () -> void) {
    // Zeroing the records puts both ports in configuration state 0 with no device type. This has
    // to run before the interrupt handler, which finds the records and the slot routines through
    // these globals.
    charge(ctx, 40);
    call<mem_zero>(ctx, pad_ports.address, pad_port_record::record_size * 2);
    for (u32 p = 0; p < 2; ++p) {
        pad_port_record r = pad_ports(ctx, p);
        r.set_raw_buffer(pad_raw_buffers[p]);
        r.set_send_buffer(pad_send_buffers[p]);
    }
    pad_driver_globals d = driver(ctx);
    d.set_port_finish_slot(pad_port_finish::address);
    d.set_config_reset_slot(pad_port_config_reset::address);
    d.set_tx_byte_slot(pad_tx_byte_get::address);
    d.set_actuator_enable_slot(pad_actuator_enable::address);
    d.set_port_record_get_slot(pad_port_record_get::address);
    d.set_config_choose_slot(pad_config_command_choose::address);
    d.set_config_busy_slot(pad_port_config_busy::address);
    d.set_publish_slot(pad_port_publish::address);
    d.set_retire_slot(pad_command_retire::address);
    d.set_port_records(pad_ports.address);
}

GUEST_FUNCTION(0x800b1120, pad_vblank_test, () -> u32) {
    charge(ctx, 10);
    const interrupt_registers regs = irq(ctx);
    // The interrupt counts only when its bit is both enabled in the mask and pending in the
    // status. A hook of 0 means there is none to call.
    u32 mask = regs.mask(), status = regs.status();
    if ((mask & status & 1) == 0) return 0;
    if (u32 hook = driver(ctx).vblank_hook()) call_address(ctx, hook);
    return 1;
}

GUEST_FUNCTION(0x800b1188, pad_vblank_handler, (u32) -> u32) {
    charge(ctx, 20);
    pad_driver_globals d = driver(ctx);
    if (sio(ctx).control() & pad_sio::control_select) {
        // The last frame's exchange never ended: give the port up for this frame.
        sio(ctx).set_control(0);
        return 0;
    }
    if (d.enabled() == 0 || d.last_port() < d.first_port()) return 0;
    // A port outside the range first to last gets no exchange this frame, so its counter rises by
    // one and stops at 150.
    if (d.first_port() != 0 && pad_frames_unserviced(ctx, 0) < 150)
        pad_frames_unserviced.set(ctx, 0, pad_frames_unserviced(ctx, 0) + 1);
    if (d.last_port() == 0 && pad_frames_unserviced(ctx, 1) < 150)
        pad_frames_unserviced.set(ctx, 1, pad_frames_unserviced(ctx, 1) + 1);
    d.set_step_index(0);
    d.set_current_port(d.first_port());
    // A failed begin goes through the finish routine as well, which records the error and tries
    // the next port.
    if (call<pad_port_begin>(ctx, port_record(ctx, d.first_port())) == 0)
        call_address(ctx, d.port_finish_slot(), pad_code::begin_failed);
    // The actuator power budget belongs to the whole frame: it is cleared once here, and both
    // ports draw on the same sum.
    d.set_power_used(0);
    // The steps themselves do not end this loop. It ends when the finish routine, called on
    // success or error, raises the current port beyond the last.
    while (d.current_port() <= d.last_port()) {
        charge(ctx, 6);
        call<pad_step_run>(ctx, port_record(ctx, d.current_port()));
    }
    // A multitap may have left the fast rate set.
    sio(ctx).set_baud(pad_sio::baud_normal);
    return 0;
}

GUEST_FUNCTION(0x800b1318, pad_port_begin, (pad_port_record r) -> u32) {
    pad_driver_globals d = driver(ctx);
    s32 port = d.current_port();
    charge(ctx, 30);
    // The reset comes before the mode and rate are programmed, so that each port starts from the
    // same serial state whatever the last exchange left.
    sio(ctx).set_control(pad_sio::control_reset);
    sio(ctx).set_control(0);
    sio(ctx).set_mode(0x000d);
    sio(ctx).set_baud(pad_sio::baud_normal);
    // The gap between selecting the port and the address byte.
    call<pad_timer_start>(ctx, r.device_type() == pad_receive_buffer::multitap_type ? 80 : 145);
    sio(ctx).set_control(port == 0 ? pad_sio::select_port0 : pad_sio::select_port1);
    // 0 marks an exchange that finished well but is not yet published. Setting -1 first makes sure
    // it is handed on once, here or in the other port's data step.
    if (d.publication_pending((u32)port & 1) == 0) {
        d.set_publication_pending((u32)port & 1, -1);
        publish_and_retire(ctx, r);
    }
    // An interrupt request that survives one acknowledge means the line is stuck. The recovery
    // bytes are sent and this port's exchange is given up for the frame.
    if (sio_status(ctx) & pad_sio::status_irq) {
        sio_control_or(ctx, pad_sio::control_ack);
        if (sio_status(ctx) & pad_sio::status_irq) {
            stuck_ack_recovery(ctx);
            return 0;
        }
    }
    irq_pad_clear(ctx);
    return 1;
}

GUEST_FUNCTION(0x800b164c, pad_step_run, (pad_port_record r) -> void) {
    pad_driver_globals d = driver(ctx);
    charge(ctx, 14);
    // The index is raised before the step runs, so the transfer routines see the step number plus
    // one: their tests for 2 and 3 refer to table entries 1 and 2.
    u32 k = d.step_index();
    d.set_step_index(k + 1);
    s32 result = (s32)call_address(ctx, d.step_table(k), r.at);
    if (result < 0) {
        call_address(ctx, d.port_finish_slot(), (u32)result);
        return;
    }
    // 0 means the step itself finished the port and perhaps opened the next one, so a handshake
    // here would disturb the wrong exchange.
    u32 j = d.step_index();
    if (j == 0) return;
    // A multitap acknowledges its identifier at once: no handshake to wait for.
    if (!(j == 3 && r.raw(0) == 0x80)) {
        call<pad_timer_start>(ctx, 60);
        if (call<pad_wait_ack_release>(ctx) == 0) {
            call_address(ctx, d.port_finish_slot(), (u32)pad_code::ack_stuck);
            return;
        }
    }
    // Table entry 4 is the last one used: running it makes j 5, and setting the index back to 4
    // repeats it until the port is finished.
    if (j > 4) d.set_step_index(j - 1);
}

GUEST_FUNCTION(0x800b26ac, pad_step_address, (pad_port_record r) -> s32) {
    charge(ctx, 8);
    // The chooser looks at raw byte 0 to see how the last exchange identified itself, so it must
    // run before that byte is cleared. Clearing it keeps a silent port from appearing to answer
    // with its old identifier.
    call_address(ctx, driver(ctx).config_choose_slot(), r.at);
    r.set_raw(0, 0);
    // A negative value marks the first byte of an exchange and is sent inverted: -2 goes out as
    // 0x01.
    return call<pad_xfer_data_byte>(ctx, r, -2);
}

GUEST_FUNCTION(0x800b26f4, pad_step_command, (pad_port_record r) -> s32) {
    pad_driver_globals d = driver(ctx);
    charge(ctx, 12);
    // Tied to the first port, the hooks run for one port's exchange in a frame and not for both.
    if (d.current_port() == d.first_port() && d.hooks_enabled() != 0) {
        if (u32 hook = d.first_port_hook_a()) call_address(ctx, hook);
        if (u32 hook = d.first_port_hook_b()) call_address(ctx, hook);
    }
    u32 command = r.pending_command() ? r.pending_command() : 0x42;
    return call<pad_xfer_header_byte>(ctx, r, command);
}

GUEST_FUNCTION(0x800b27cc, pad_step_identify, (pad_port_record r) -> s32) {
    pad_driver_globals d = driver(ctx);
    charge(ctx, 12);
    u32 third = r.pending_command() ? 0 : d.multitap_request();
    s32 id = call<pad_xfer_header_byte>(ctx, r, third);
    // The low four bits count halfwords, with 0 meaning 16. An identifier of 0x73 gives 6 data
    // bytes and 0x80 gives 32.
    if (id >= 0) d.set_data_remaining((id & 0x0f) ? 2 * (id & 0x0f) : 32);
    return id;
}

GUEST_FUNCTION(0x800b2878, pad_step_marker, (pad_port_record r) -> s32) {
    pad_driver_globals d = driver(ctx);
    charge(ctx, 14);
    // The enables are chosen before the byte below is fetched, because pad_tx_byte_get consults
    // them. They are left alone around a configuration command and while the last published status
    // is not 0.
    if (r.pending_command() == 0 && r.previous_command() == 0 && receive_buffer(r).status() == 0)
        call_address(ctx, d.actuator_enable_slot(), r.at);
    u32 b = call_address(ctx, d.tx_byte_slot(), r.at);
    s32 marker = call<pad_xfer_header_byte>(ctx, r, b & 0xff);
    // A marker of 0 is let through here; pad_port_publish deals with it by resetting the
    // configuration.
    if (marker >= 0 && marker != 0x5a && marker != 0) marker = pad_code::bad_marker;
    return marker;
}

GUEST_FUNCTION(0x800b2994, pad_step_data, (pad_port_record r) -> s32) {
    pad_driver_globals d = driver(ctx);
    charge(ctx, 16);
    // The gaps of this exchange carry the other port's bookkeeping.
    u32 other = ((u32)d.current_port() & 1) ^ 1;
    // The other port's finished data is published while this port's byte is on the wire, and only
    // if at least one more exchange follows to take up the time.
    if (d.data_remaining() > 1 && d.publication_pending(other) == 0) {
        d.set_publication_pending(other, -1);
        publish_and_retire(ctx, port_record(ctx, (s32)other));
        s32 c = exchange_data_byte(ctx, r);
        if (c < 0) return c;
    }
    // With 6 bytes to come, five exchanges fill raw bytes 2 to 6, and the code after the loop puts
    // the last in raw byte 7.
    while (d.data_remaining() > 1) {
        charge(ctx, 6);
        s32 c = exchange_data_byte(ctx, r);
        if (c < 0) return c;
    }
    // The last byte: collected without sending or waiting for an acknowledge.
    call<pad_wait_rx>(ctx);
    u8 c = sio(ctx).data();
    r.set_raw(r.receive_index(), c);
    r.set_receive_index((u8)(r.receive_index() + 1));
    // The finish routine may already have opened the next port, so nothing here may touch the
    // serial port afterwards.
    call_address(ctx, d.port_finish_slot(), 0);
    return 0;
}

// Collects the reply to the byte sent before and then sends this one, so the return value never
// answers the byte passed in. When the acknowledge does not come in time, the collected byte is
// not kept and a negative code is returned.
GUEST_FUNCTION(0x800b1960, pad_xfer_header_byte, (pad_port_record r, u32 byte) -> s32) {
    u8 b = (u8)byte;
    pad_driver_globals d = driver(ctx);
    charge(ctx, 20);
    u16 rate = exchange_rate(r);
    wait_status_bit(ctx, pad_sio::status_rx_ready);
    call<pad_timer_start>(ctx, 400);
    u8 c = sio(ctx).data();
    // A multitap identifier switches to the fast rate at once.
    sio(ctx).set_baud((r.receive_index() == 0 && (c >> 4) == pad_receive_buffer::multitap_type) ? pad_sio::baud_fast
                                                                                                  : rate);
    if (!poll_until(ctx, [](guest_context& g) { return (irq_status(g) & 0x80) != 0; })) return pad_code::no_ack_header;
    if (r.device_type() != pad_receive_buffer::multitap_type && d.step_index() == 2) {
        call<pad_timer_start>(ctx, 60);
        wait_timer(ctx);
    }
    sio(ctx).set_data(b);
    // pad_step_run skips its handshake for this identifier, so the interrupt is cleared and
    // acknowledged here instead.
    if (d.step_index() == 3 && c == 0x80) {
        irq_pad_clear(ctx);
        sio_control_or(ctx, pad_sio::control_ack);
    }
    keep_byte(r, c);
    return c;
}

GUEST_FUNCTION(0x800b173c, pad_xfer_data_byte, (pad_port_record r, s32 b) -> s32) {
    charge(ctx, 20);
    if (b < 0) {
        u8 stale = sio(ctx).data();
        // The index 255 makes keep_byte drop the next reply. The sent count starts at 1 for the
        // byte sent below; pad_tx_byte_get relies on it to find its place in the data.
        r.set_receive_index(255);
        r.set_sent_count(1);
        wait_status_bit(ctx, pad_sio::status_tx_ready);
        wait_timer(ctx);  // the select gap started by the port's begin
        sio(ctx).set_data((u8)~b);
        return stale;
    }
    u16 rate = exchange_rate(r);
    call<pad_timer_start>(ctx, 430);
    wait_status_bit(ctx, pad_sio::status_rx_ready);
    u8 c = sio(ctx).data();
    sio(ctx).set_baud(rate);
    if (!poll_until(ctx, [](guest_context& g) { return (irq_status(g) & 0x80) != 0; })) return pad_code::no_ack_data;
    sio(ctx).set_data((u8)b);
    // At the fast rate the acknowledge follows the send directly, and exchange_data_byte leaves
    // out its own handshake.
    if (rate == pad_sio::baud_fast) {
        irq_pad_clear(ctx);
        sio_control_or(ctx, pad_sio::control_ack);
    }
    keep_byte(r, c);
    return c;
}

// Needs a running timer. The interrupt bit is cleared first, so the next poll for it sees a new
// acknowledge; 0 means the line was still active when the time ran out.
GUEST_FUNCTION(0x800b1bdc, pad_wait_ack_release, () -> u32) {
    charge(ctx, 8);
    irq_pad_clear(ctx);
    if (!poll_until(ctx, [](guest_context& g) { return (sio_status(g) & pad_sio::status_ack_input) == 0; })) return 0;
    sio_control_or(ctx, pad_sio::control_ack);
    return 1;
}

GUEST_FUNCTION(0x800b1c6c, pad_wait_rx, () -> void) {
    charge(ctx, 4);
    wait_status_bit(ctx, pad_sio::status_rx_ready);
}

// There is a single timer: starting it replaces whatever time-out was running, so a wait must end
// before the next start.
GUEST_FUNCTION(0x800b25ec, pad_timer_start, (s32 length) -> void) {
    charge(ctx, 6);
    pad_timer_start_value.set(ctx, guest_read16(ctx, root_counter2_value));
    pad_timer_length.set(ctx, length);
}

GUEST_FUNCTION(0x800b260c, pad_timer_expired, () -> u32) {
    charge(ctx, 14);
    s32 v = (s32)guest_read16(ctx, root_counter2_value);
    s32 start = (s32)pad_timer_start_value(ctx);
    if (v < start) {  // the counter wrapped
        // The counter restarts at its target, or at 65536 when the target is 0. A start of 65000
        // and a reading of 200 give 736. Only one wrap can be told, so lengths must stay below one
        // period.
        u32 target = guest_read16(ctx, root_counter2_target);
        v += target ? (s32)target : 0x10000;
    }
    s32 elapsed = v - start;
    // Without this mode bit the counter runs at the full system clock rather than an eighth of it.
    // Dividing by 8 keeps lengths in the same unit for both settings.
    if ((guest_read16(ctx, root_counter2_mode) & 0x200) == 0) elapsed >>= 3;
    return elapsed >= pad_timer_length(ctx) ? 1 : 0;
}

GUEST_FUNCTION(0x800b86c0, pad_port_finish, (u32 code) -> void) {
    pad_driver_globals d = driver(ctx);
    charge(ctx, 16);
    // Each pass closes one port. If the next port fails to begin, the loop closes that one too
    // with an error; the port number rises each time, so it ends after the last port.
    for (;;) {
        s32 port = d.current_port();
        pad_port_record r = port_record(ctx, port);
        if (code == 0) {
            d.set_publication_pending((u32)port & 1, 0);
        } else {
            // A failed exchange is not published, so its command is retired here directly.
            call<pad_port_error>(ctx, r, code);
            call_address(ctx, d.retire_slot(), r.at);
        }
        d.set_step_index(0);
        pad_serial_registers(ctx, pad_serial_control_word(ctx)).set_control(0);
        d.set_current_port(port + 1);
        if (port + 1 > d.last_port()) return;
        if (call<pad_port_begin>(ctx, port_record(ctx, port + 1)) == 1) return;
        code = pad_code::begin_failed;
        charge(ctx, 8);
    }
}

GUEST_FUNCTION(0x800b8afc, pad_port_record_get, (u32 port) -> pad_port_record) {
    charge(ctx, 4);
    // Only the high four bits of the port number choose the record: 0x00 to 0x0f give the first,
    // 0x10 to 0xff the second.
    return pad_ports(ctx, (port & 0xf0) ? 1 : 0);
}

// ------------------------------------------------- publication, configuration

GUEST_FUNCTION(0x800b8c2c, pad_port_publish, (pad_port_record r) -> void) {
    pad_receive_buffer out = receive_buffer(r);
    charge(ctx, 30);
    u8 id = r.raw(0);
    if ((id & 0xf0) == 0) {  // nothing identified itself
        out.set_status(0xff);
        out.set_type(0);
        r.set_device_type(0);
        r.set_received_count(0);
        call<pad_port_config_reset>(ctx, r);
        return;
    }
    // The old type is kept for two uses: to restore it after an answer in configuration mode, and
    // to notice that a different controller has been plugged in.
    u8 old_type = r.device_type();
    r.set_device_type(id >> 4);
    if ((id >> 4) == 15) {
        // Answered in configuration mode: the last published data stands.
        r.set_device_type(old_type);
    } else {
        out.set_status(0);
        out.set_type(id);
        r.set_received_count(r.receive_index());
        for (u32 i = 2; i < r.receive_index(); ++i) out.set_bytes(i, r.raw(i));
    }
    bool changed = r.device_type() != old_type;
    // A zero marker resets the configuration, except in state 1 with no request routine, where the
    // enter command of the default queries is still outstanding.
    if (r.raw(1) == 0x00 && !(r.config_state() == 1 && r.request_routine() == 0))
        call<pad_port_config_reset>(ctx, r);
    else if (changed)
        call<pad_port_config_reset>(ctx, r);
    r.set_consecutive_failures(0);
    u8 state = r.config_state();
    if (state == 255) return;
    // Without a pending command the exchange was an ordinary poll, so its bytes are not a
    // configuration answer and the state stays.
    if (state != 0 && r.pending_command() == 0) return;
    if (state >= 2 && state <= 253 && id != 0xf3) {  // the controller left configuration mode
        call<pad_port_config_reset>(ctx, r);
        return;
    }
    switch (state) {
    case 0:
        r.set_config_report(1);
        r.set_config_state(1);
        break;
    case 1:
        r.set_query_index(0);
        r.set_config_state(2);
        break;
    case 254:
        r.set_config_state(255);
        break;
    default: {
        u32 advance = r.completion_routine() ? call_address(ctx, r.completion_routine(), r.at)
                                             : call<pad_query_response_default>(ctx, r);
        // The state is read again after the routine, since that routine may have set it itself and
        // returned 0.
        r.set_config_state((u8)(r.config_state() + advance));
        break;
    }
    }
}

// The command just finished is remembered for one more exchange, so that pad_step_marker also
// holds back the actuator choice in the poll that follows it.
GUEST_FUNCTION(0x800b87b4, pad_command_retire, (pad_port_record r) -> void) {
    charge(ctx, 4);
    r.set_previous_command(r.pending_command());
    r.set_pending_command(0);
}

GUEST_FUNCTION(0x800b8b1c, pad_config_command_choose, (pad_port_record r) -> u32) {
    charge(ctx, 16);
    // Raw byte 0 still holds the identifier of the last exchange. A controller that answers in
    // configuration mode although the state is settled or no type is known is told to leave that
    // mode.
    if (r.raw(0) == 0xf3) {  // still in configuration mode
        if (r.device_type() == 0 || r.config_state() == 255) {
            call<pad_cmd_config_mode>(ctx, r, 0);
            return 0;
        }
        if (r.config_report() == 2) call<pad_port_config_reset>(ctx, r);
    }
    switch (r.config_state()) {
    case 0:
    case 255:
        break;
    case 1:
        call<pad_cmd_config_mode>(ctx, r, 1);
        break;
    case 254:
        call<pad_cmd_config_mode>(ctx, r, 0);
        break;
    default:
        if (r.request_routine())
            call_address(ctx, r.request_routine(), r.at);
        else
            call<pad_query_issue_default>(ctx, r);
        break;
    }
    return 0;
}

GUEST_FUNCTION(0x800b8e98, pad_port_error, (pad_port_record r, u32) -> void) {
    charge(ctx, 20);
    r.set_failure_count(r.failure_count() + 1);
    u8 state = r.config_state();
    if (state != 0) {
        // Once configuration has begun, eleven failures in a row are only counted and the
        // published data stands; the twelfth acts. In state 0 the first failure already marks the
        // port as empty.
        if (r.consecutive_failures() < 11) {
            r.set_consecutive_failures((u8)(r.consecutive_failures() + 1));
            return;
        }
        if (state == 1) {  // configuration given up
            // The controller did not take the enter command, so it is treated as one without
            // configuration: state 255 sends no more queries, and the mode identifier is still 0.
            r.set_config_report(2);
            r.set_config_state(255);
            return;
        }
        if (r.config_report() != 0) call<pad_port_config_reset>(ctx, r);
    }
    if (r.raw(0) != 0xf3) {
        pad_receive_buffer out = receive_buffer(r);
        out.set_status(0xff);
        out.set_type(0);
        r.set_device_type(0);
        r.set_received_count(0);
    }
}

GUEST_FUNCTION(0x800b8658, pad_port_config_reset, (pad_port_record r) -> void) {
    charge(ctx, 24);
    // A report of 0 means the record is already reset, so calling this on every silent frame costs
    // little.
    if (r.config_report() == 0) return;
    r.set_config_report(0);
    r.set_config_state(0);
    r.set_mode_id(0);
    r.set_request_routine(0);
    r.set_completion_routine(0);
    r.set_mode_count(0);
    r.set_mode_index(0);
    r.set_actuator_count(0);
    r.set_combination_count(0);
    r.set_mode_table(0);
    r.set_actuator_table(0);
    r.set_combination_table(0);
    // 0xff assigns the output byte to no actuator. Clearing the actuator table above is what lets
    // pad_info_buffer_set accept a buffer again.
    for (u32 i = 0; i < 6; ++i) r.set_alignment(i, 0xff);
}

GUEST_FUNCTION(0x800b8f78, pad_port_config_busy, (pad_port_record r) -> u32) {
    charge(ctx, 6);
    // Ready means that the mode identifier is known and the state has settled at 255; a controller
    // given up on keeps an identifier of 0 and stays busy.
    return (r.mode_id() != 0 && r.config_state() == 255) ? 0 : 1;
}

// Only the address of the parameters is kept. pad_tx_byte_get reads them while the bytes go out,
// so they must stay in place until the exchange ends.
GUEST_FUNCTION(0x800b1c94, pad_command_set, (pad_port_record r, u32 command, u32 parameters, u32 count) -> void) {
    charge(ctx, 4);
    r.set_pending_command((u8)command);
    r.set_parameters(parameters);
    r.set_parameter_count((u8)count);
}

namespace {
void command_none(guest_context& ctx, const pad_port_record& r, u8 command) {
    charge(ctx, 4);
    r.set_pending_command(command);
    r.set_parameters(0);
    r.set_parameter_count(0);
}

void command_one(guest_context& ctx, const pad_port_record& r, u32 parameter, u8 command) {
    charge(ctx, 5);
    // The byte is stored in the record itself, because the parameters are read by address during a
    // later step, after this call has returned.
    r.set_single_parameter((u8)parameter);
    r.set_pending_command(command);
    r.set_parameters(r.single_parameter_address());
    r.set_parameter_count(1);
}
}  // namespace

GUEST_FUNCTION(0x800b2544, pad_cmd_config_mode, (pad_port_record r, u32 enter) -> void) {
    command_one(ctx, r, enter, 0x43);
}
GUEST_FUNCTION(0x800b2564, pad_cmd_query_model, (pad_port_record r) -> void) { command_none(ctx, r, 0x45); }
GUEST_FUNCTION(0x800b2578, pad_cmd_query_mode, (pad_port_record r, u32 mode) -> void) {
    command_one(ctx, r, mode, 0x4c);
}
GUEST_FUNCTION(0x800b2598, pad_cmd_query_actuator, (pad_port_record r, u32 actuator) -> void) {
    command_one(ctx, r, actuator, 0x46);
}
GUEST_FUNCTION(0x800b25b8, pad_cmd_query_combination, (pad_port_record r, u32 combination) -> void) {
    command_one(ctx, r, combination, 0x47);
}
GUEST_FUNCTION(0x800b25d8, pad_cmd_query_continue, (pad_port_record r) -> void) { command_none(ctx, r, 0x4b); }

GUEST_FUNCTION(0x800b1ca4, pad_query_issue_default, (pad_port_record r) -> void) {
    charge(ctx, 10);
    switch (r.config_state()) {
    case 2:
        call<pad_cmd_query_model>(ctx, r);
        break;
    case 3:
        call<pad_cmd_query_mode>(ctx, r, r.mode_index());
        break;
    case 4:
        call<pad_cmd_query_combination>(ctx, r, r.query_index());
        break;
    default:
        break;
    }
}

namespace {
// Every answer counts only when it repeats. Returns the states to advance.
u32 default_response(guest_context& ctx, const pad_port_record& r) {
    switch (r.config_state()) {
    case 2: {  // model: mode count, current mode, actuator and combination counts
        if (r.raw(7) != 0) return 0;
        bool same = r.raw(3) == r.mode_count() && r.raw(4) == r.mode_index() && r.raw(5) == r.actuator_count() &&
                    r.raw(6) == r.combination_count();
        // The previous answer serves as a flag here: 0 when the reply equals the stored counts,
        // 0xffff when not. After a reset the counts are 0, so a first non-zero reply differs and
        // the second confirms it.
        r.set_previous_answer(same ? 0 : 0xffff);
        r.set_mode_count(r.raw(3));
        r.set_mode_index(r.raw(4));
        r.set_actuator_count(r.raw(5));
        r.set_combination_count(r.raw(6));
        r.set_mode_id(0);
        r.set_combination_bytes(0);
        return r.previous_answer() == 0 ? 1 : 0;
    }
    case 3: {  // the current mode's identifier
        if (r.raw(2) != 0 || r.raw(3) != 0) return 0;
        u16 id = (u16)(r.raw(4) * 256 + r.raw(5));
        r.set_mode_id(id);
        // The identifier must come twice in a row. The 0xffff left behind keeps the first pass
        // over the combination sizes from matching by chance.
        if (id == r.previous_answer()) {
            r.set_previous_answer(0xffff);
            r.set_query_index(0);
            return 1;
        }
        r.set_previous_answer(id);
        return 0;
    }
    case 4: {  // combination sizes, one per exchange, whole passes until two agree
        if (r.raw(2) != 0 || r.raw(3) != 0) return 0;
        // Each combination takes 8 bytes of header plus its data rounded up to four: 1 to 4 data
        // bytes add 12, and 5 add 16.
        r.set_combination_bytes((u16)(r.combination_bytes() + 8 + ((r.raw(4) + 3) & ~3)));
        r.set_query_index((u8)(r.query_index() + 1));
        if (r.query_index() < r.combination_count()) return 0;
        if (call<pad_info_size>(ctx, r) > pad_port_record::capability_size) {
            // The tables would not fit the record. The reset must come before the two writes
            // below, as it would clear them; state 254 then makes the next exchange leave
            // configuration mode.
            call<pad_port_config_reset>(ctx, r);
            r.set_config_state(254);
            r.set_config_report(2);
            return 0;
        }
        if (r.combination_bytes() == r.previous_answer()) {
            r.set_previous_answer(0);
            // pad_info_buffer_set refuses while the port is busy, and 255 is the state that counts
            // as ready, so it is set just for this call.
            r.set_config_state(255);
            call<pad_info_buffer_set>(ctx, r, r.capability_buffer());
            // pad_info_buffer_set asks for state 1, which would send the enter command. The
            // controller is already in configuration mode, so the queries start at state 2.
            r.set_config_state(2);
            return 0;
        }
        r.set_previous_answer(r.combination_bytes());
        r.set_query_index(0);
        r.set_combination_bytes(0);
        return 0;
    }
    default:
        return 1;
    }
}
}  // namespace

GUEST_FUNCTION(0x800b1d28, pad_query_response_default, (pad_port_record r) -> u32) {
    charge(ctx, 30);
    return default_response(ctx, r);
}

// ------------------------------------------------ capability tables, output

namespace {
// Two bytes a mode, rounded up to a word: 3 modes take 8 bytes.
u32 mode_table_size(const pad_port_record& r) { return ((r.mode_count() + 1u) >> 1) * 4; }
// Five bytes an actuator, rounded up to a word: 2 actuators take 12 bytes.
u32 actuator_table_size(const pad_port_record& r) { return (r.actuator_count() * 5u + 3) & 0xffc; }
}  // namespace

GUEST_FUNCTION(0x800b1f98, pad_info_size, (pad_port_record r) -> u32) {
    charge(ctx, 12);
    // The extra 4 bytes leave room for rounding the start of the buffer up to a word boundary.
    return mode_table_size(r) + actuator_table_size(r) + 4 + r.combination_bytes();
}

GUEST_FUNCTION(0x800b1fd0, pad_info_buffer_set, (pad_port_record r, u32 buffer) -> u32) {
    charge(ctx, 24);
    if (buffer == 0 || r.actuator_table() != 0 || call_address(ctx, driver(ctx).config_busy_slot(), r.at) == 1)
        return 0;
    r.set_config_report(4);
    r.set_config_state(1);
    r.set_request_routine(pad_info_query_issue::address);
    r.set_completion_routine(pad_info_query_response::address);
    r.set_query_index(0);
    u32 a = (buffer + 3) & ~3u;
    // The three tables follow one another. With 3 modes and 2 actuators they start at a, a + 8 and
    // a + 20. The sizes depend on the counts of the model query, which must be known by now.
    r.set_mode_table(a);
    r.set_actuator_table(a + mode_table_size(r));
    r.set_combination_table(r.actuator_table() + actuator_table_size(r));
    return 1;
}

GUEST_FUNCTION(0x800b20a4, pad_info_query_issue, (pad_port_record r) -> void) {
    charge(ctx, 10);
    switch (r.config_state()) {
    case 2:
        call<pad_cmd_query_mode>(ctx, r, r.query_index());
        break;
    case 3:
        call<pad_cmd_query_actuator>(ctx, r, r.query_index());
        break;
    case 4:
        // Bytes still outstanding mean that the current combination is asked for further;
        // otherwise the one at the query index is started.
        if (r.combination_remaining())
            call<pad_cmd_query_continue>(ctx, r);
        else
            call<pad_cmd_query_combination>(ctx, r, r.query_index());
        break;
    default:
        break;
    }
}

GUEST_FUNCTION(0x800b214c, pad_info_query_response, (pad_port_record r) -> u32) {
    charge(ctx, 30);
    switch (r.config_state()) {
    case 2: {  // mode identifiers
        if (r.raw(2) != 0 || r.raw(3) != 0) return 0;
        u16 id = (u16)(r.raw(4) * 256 + r.raw(5));
        // The mode table is a plain list of halfword identifiers.
        guest_write16(ctx, r.mode_table() + 2 * r.query_index(), id);
        // The identifier is stored at once but counts only when the next answer repeats it. The
        // query index stays until then, so the same mode is asked for again.
        if (id != r.previous_answer()) {
            r.set_previous_answer(id);
            return 0;
        }
        r.set_previous_answer(0);
        r.set_query_index((u8)(r.query_index() + 1));
        if (r.query_index() >= r.mode_count()) {
            r.set_query_index(0);
            return 1;
        }
        return 0;
    }
    case 3: {  // actuator descriptions
        if (r.raw(2) != 0 || r.raw(3) != 0) return 0;
        const pad_actuator_entry e = table_entry<pad_actuator_entry>(ctx, r.actuator_table(), r.query_index());
        // Reply byte 5 carries two fields: 0x81 splits into sub-function 1 and sub-flag 1.
        const u8 fields[5] = {r.raw(4), (u8)(r.raw(5) & 0x7f), r.raw(6), r.raw(7), (u8)(r.raw(5) >> 7)};
        const bool same = e.function() == fields[0] && e.sub_function() == fields[1] && e.full_level() == fields[2] &&
                          e.power() == fields[3] && e.sub_flag() == fields[4];
        // The entry itself holds the last answer to compare with. Moving on requires a match, so
        // the previous answer is 0 when state 4 begins, as its change test needs.
        r.set_previous_answer(same ? 0 : 0xffff);
        e.set_function(fields[0]);
        e.set_sub_function(fields[1]);
        e.set_full_level(fields[2]);
        e.set_power(fields[3]);
        e.set_sub_flag(fields[4]);
        if (!same) return 0;
        r.set_query_index((u8)(r.query_index() + 1));
        if (r.query_index() >= r.actuator_count()) {
            r.set_query_index(0);
            r.set_combination_remaining(0);
            return 1;
        }
        return 0;
    }
    case 4: {  // combinations: 0x47 gives three data bytes, each 0x4b five more
        if (r.raw(2) != 0) {
            r.set_combination_remaining(0);
            return 0;
        }
        u32 from, count;
        // The first reply gives the length and three data bytes. With a length of 6, one
        // continuing query brings the other three, and its two spare bytes are ignored.
        if (r.combination_remaining() == 0) {
            const pad_combination_header header =
                table_entry<pad_combination_header>(ctx, r.combination_table(), r.query_index());
            r.set_combination_remaining(r.raw(4));
            header.set_data_count(r.raw(4));
            // The data starts behind the headers of all combinations. Later combinations start
            // where the one before ends, rounded up to a word.
            u32 data = r.combination_table() + pad_combination_header::record_size * r.combination_count();
            if (r.query_index() > 0) {
                const pad_combination_header before(ctx, header.at - pad_combination_header::record_size);
                data = (before.data() + before.data_count() + 3) & ~3u;
            }
            header.set_data(data);
            // The write position is kept in a global because a combination may take several
            // exchanges.
            pad_combination_write.set(ctx, data);
            from = 5;
            count = 3;
        } else {
            from = 3;
            count = 5;
        }
        for (u32 i = 0; i < count && r.combination_remaining() > 0; ++i) {
            u32 w = pad_combination_write(ctx);
            if (w >= r.at + pad_port_record::capability_offset + pad_port_record::capability_size) {
                // No room left in the record: read the combinations again.
                r.set_query_index(0);
                r.set_combination_remaining(0);
                return 0;
            }
            // Each byte is compared with what the table already holds before it is overwritten. A
            // combination is accepted only after a whole pass in which nothing changed.
            u8 answer = r.raw(from + i);
            // The combination's data bytes, written one after another.
            if (guest_read8(ctx, w) != answer) r.set_previous_answer(0xffff);
            guest_write8(ctx, w, answer);
            pad_combination_write.set(ctx, w + 1);
            r.set_combination_remaining((u8)(r.combination_remaining() - 1));
        }
        if (r.combination_remaining() > 0) return 0;
        if (r.previous_answer() != 0) {  // a byte changed: read this combination again
            r.set_previous_answer(0);
            r.set_combination_remaining(0);
            return 0;
        }
        r.set_query_index((u8)(r.query_index() + 1));
        if (r.query_index() >= r.combination_count()) {
            // The tables are complete. State 254 makes the next exchange leave configuration mode,
            // after which publishing settles the state at 255.
            r.set_config_report(6);
            r.set_config_state(254);
        } else {
            r.set_combination_remaining(0);
        }
        return 0;
    }
    default:
        return 0;
    }
}

GUEST_FUNCTION(0x800b87c4, pad_tx_byte_get, (pad_port_record r) -> u32) {
    charge(ctx, 16);
    // The address, command and third bytes come first, so a sent count of 3, reached in the marker
    // step, asks for data byte 0.
    s32 i = (s32)r.sent_count() - 3;  // index of the data-phase byte
    u8 command = r.pending_command();
    // Parameter and output bytes are plain byte lists of the caller.
    if (command != 0) {
        if (i >= 0 && i < (s32)r.parameter_count()) return guest_read8(ctx, r.parameters() + (u32)i);
        // Past the end of the parameters the exchange still has bytes to send, which are padded
        // with 0, or with 0xff for command 0x4d.
        return command == 0x4d ? 0xff : 0;
    }
    // A byte whose enable is 0 goes out as 0, whatever the game wrote. There are six enables, so
    // bytes from index 6 on are not held back.
    if (i >= 0 && i < 6 && r.enables((u32)i) == 0) return 0;
    if (i >= 0 && i < (s32)r.output_count()) return guest_read8(ctx, r.output_bytes() + (u32)i);
    return 0;
}

GUEST_FUNCTION(0x800b8880, pad_actuator_enable, (pad_port_record r) -> void) {
    pad_driver_globals d = driver(ctx);
    charge(ctx, 24);
    call<mem_zero>(ctx, r.enables_address(), 6);
    u32 out = r.output_bytes();
    if (r.mode_id() != 0 && out != 0) {
        u32 n = r.output_count() < 6 ? r.output_count() : 6;
        for (u32 a = 0; a < r.actuator_count(); ++a) {
            charge(ctx, 12);
            const pad_actuator_entry e = table_entry<pad_actuator_entry>(ctx, r.actuator_table(), a);
            // An actuator with a full level counts as requested by any non-zero output byte; one
            // without looks at bit 0 alone, so 0x02 does not request it.
            u8 mask = e.full_level() ? 0xff : 0x01;
            s32 power = e.power();
            bool requested = false;
            // The output bytes: a plain byte list of the game's.
            for (u32 i = 0; i < n; ++i)
                if (r.alignment(i) == a && (guest_read8(ctx, out + i) & mask)) requested = true;
            // Actuators are served in table order. One that does not fit the remaining budget is
            // left off, but a later one that needs less may still be enabled.
            if (!requested || d.power_used() + power > pad_power_budget) continue;
            d.set_power_used(d.power_used() + power);
            for (u32 i = 0; i < n; ++i)
                if (r.alignment(i) == a) r.set_enables(i, 1);
        }
        return;
    }
    u8 type = r.device_type();
    if ((type == 4 || type == 5 || type == 7) && r.mode_id() == 0 && r.output_count() >= 2) {
        // A controller without configuration: the small motor's two-byte form
        // in output bytes 0 and 1.
        const auto output = [&](u32 i) { return guest_read8(ctx, out + i); };  // the game's byte list
        // Both bytes must agree, as in 0x40 and 0x01. The fixed cost of 10 counts against the same
        // frame budget as described actuators.
        if ((output(0) & 0xc0) == 0x40 && (output(1) & 1) &&
            d.power_used() + 10 <= pad_power_budget) {
            r.set_enables(0, 1);
            r.set_enables(1, 1);
            d.set_power_used(d.power_used() + 10);
        }
        return;
    }
    if (type == 3) {
        // Type 3 has only its first output byte passed on. Other types without a mode identifier
        // get all six, with no budget check.
        r.set_enables(0, 1);
    } else if (r.mode_id() == 0) {
        for (u32 i = 0; i < 6; ++i) r.set_enables(i, 1);
    }
}
