#include <gtest/gtest.h>

#include <vector>

#include "game/library/firmware_stubs.h"
#include "game/library/vblank.h"
#include "game/library/pad_driver.h"
#include "game/library/pad_lib.h"
#include "game/records/pad_actuator_entry.h"
#include "runtime/firmware/firmware.h"
#include "runtime/core/events.h"
#include "runtime/devices/pad.h"
#include "runtime/devices/pad_input.h"
#include "tests/game/kernel_test_util.h"
#include "tests/game/library/pad_fixture.h"
#include "tests/support/fresh_machine.h"
#include "tests/support/guest_stub.h"

namespace {
void press(u16 buttons) {
    const u8 sticks[4] = {0x11, 0x22, 0x33, 0x44};
    host_pad_set(0, (u16)~buttons, sticks);
}

// Entry i of an actuator table: the byte-2 value and the power it draws.
void actuator_set(guest_context& ctx, u32 table, u32 i, u8 byte2, u8 power) {
    const pad_actuator_entry e = table_entry<pad_actuator_entry>(ctx, table, i);
    e.set_function(0);
    e.set_sub_function(0);
    e.set_full_level(byte2);
    e.set_power(power);
    e.set_sub_flag(0);
}

// Controller data as a port delivers it: buttons active low, then four data bytes.
void controller_set(pad_controller_data d, u8 status, u8 type, u16 pressed, std::vector<u8> data = {0, 0, 0, 0}) {
    d.set_status(status);
    d.set_type(type);
    d.set_buttons((u16)~pressed);
    for (u32 i = 0; i < data.size(); ++i) d.set_data(4 + i, data[i]);
}
}  // namespace

// ------------------------------------------------------ firmware patches

TEST(pad_firmware, patches_land_where_the_emulated_firmware_tables_point) {
    fresh_machine m;
    firmware_init_ram(m.ctx);
    for (u32 i = 0; i < 28; ++i) low_routine_code.set(m.ctx, i, 0x1000 + i);
    for (u32 i = 0; i < 5; ++i) exception_hook_code.set(m.ctx, i, 0x2000 + i);
    for (u32 i = 0; i < 5; ++i) pad_routine_code.set(m.ctx, i, 0x3000 + i);
    m.ctx.ra() = 0x800a0123;
    call<firmware_low_routine_install>(m.ctx);
    for (u32 i = 0; i < 28; ++i) EXPECT_EQ(peek32(low_routine_copy + 4 * i), 0x1000 + i);
    m.ctx.cop0[cop0_sr] |= 0x401;
    for (int twice = 0; twice < 2; ++twice) {
        call<firmware_exception_hook_patch>(m.ctx);
        for (u32 i = 0; i < 5; ++i) EXPECT_EQ(peek32(0x80005128 + 4 * i), 0x2000 + i);
        EXPECT_EQ(peek32(exception_hook_return_word), 0x8000513cu);
        EXPECT_EQ(m.ctx.ra(), 0x800a0123u);
        EXPECT_EQ(m.ctx.cop0[cop0_sr] & 0x401, 0u);  // left disabled for the caller
    }
    call<firmware_pad_routine_patch>(m.ctx);
    for (u32 i = 0; i < 5; ++i) EXPECT_EQ(peek32(0x80003f78 + 4 * i), 0x3000 + i);
    // The no-operation patch writes one word and the saved return address only.
    std::vector<u8> before = peek_bytes(0x80000000, 0x10000);
    call<firmware_pad_routine_nop>(m.ctx);
    std::vector<u8> after = peek_bytes(0x80000000, 0x10000);
    for (u32 i = 0; i < before.size(); ++i) {
        if (i < 0x4f38 || i >= 0x4f3c) {
            ASSERT_EQ(after[i], before[i]) << std::hex << i;
        }
    }
    EXPECT_EQ(peek32(0x80004f38), 0u);
    EXPECT_EQ(firmware_patch_saved_ra(m.ctx), 0x800a0123u);
    card_pad_option.set(m.ctx, 0);
    EXPECT_EQ(call<card_pad_option_get>(m.ctx), 0u);
    card_pad_option.set(m.ctx, 0x12345678);
    EXPECT_EQ(call<card_pad_option_get>(m.ctx), 0x12345678u);
}

TEST(pad_firmware, small_routines_keep_their_bounds) {
    fresh_machine m;
    poke_bytes(0x80120000, std::vector<u8>(16, 0xee));
    EXPECT_EQ(call<mem_zero>(m.ctx, 0x80120004, 4), 0x80120004u);
    EXPECT_EQ(call<mem_zero>(m.ctx, 0x8012000c, 1), 0x8012000cu);  // one byte is a count too
    EXPECT_EQ(call<mem_zero>(m.ctx, 0x80120000, 0), 0u);
    EXPECT_EQ(call<mem_zero>(m.ctx, 0x80120000, (u32)-5), 0u);
    EXPECT_EQ(call<mem_zero>(m.ctx, 0, 4), 0u);
    EXPECT_EQ(peek_bytes(0x80120000, 14),
              (std::vector<u8>{0xee, 0xee, 0xee, 0xee, 0, 0, 0, 0, 0xee, 0xee, 0xee, 0xee, 0, 0xee}));
    // The vertical-blank dispatch: slots outside the table are not written.
    vblank_callbacks.set(m.ctx, 3, 0x800a0000);
    EXPECT_EQ(call<vblank_callback_install>(m.ctx, 3, 0x800a0010), 0x800a0000u);
    EXPECT_EQ(call<vblank_callback_install>(m.ctx, 8, 0x800a0020), 0u);
    EXPECT_EQ(peek32(vblank_callbacks.address_of(8)), 0u);
    poke32(0x80120000, 7);
    call<words_clear>(m.ctx, 0x80120000, (u32)-1);
    EXPECT_EQ(peek32(0x80120000), 7u);
    call<words_clear>(m.ctx, 0x80120000, 1);
    EXPECT_EQ(peek32(0x80120000), 0u);
    // The counter is advanced before the callbacks run; empty slots are skipped.
    vblank_counter.set(m.ctx, 41);
    for (u32 i = 0; i < 8; ++i) vblank_callbacks.set(m.ctx, i, 0);
    s32 seen = 0;
    stub_at(0x800a0010, [&](guest_context& c) { seen = vblank_counter(c); });
    vblank_callbacks.set(m.ctx, 3, 0x800a0010);
    call<vblank_interrupt>(m.ctx);
    EXPECT_EQ(seen, 42);
}

// ------------------------------------------------ driver on the real port

// From pad_init on, the driver configures the emulated analog controller
// over the vertical blanks: configuration mode, model, current mode, the
// combination sizes, then the capability tables, then back to plain reads;
// the game's alignment table is sent once the tables are complete.
TEST(pad_driver, configures_the_analog_controller_and_drives_its_motors) {
    pad_machine m;
    pad_port_record r = m.port(0);
    EXPECT_EQ(m.record(0).kind_flags(), 0u);  // nothing decoded yet
    EXPECT_EQ(m.record(0).button_map_ptr(), pad_default_button_map);
    EXPECT_EQ(pad_buffers(m.ctx, 0).status(), 0xffu);
    m.frame();
    // The first answer is published at the start of the next exchange.
    EXPECT_EQ(pad_buffers(m.ctx, 0).status(), 0xffu);
    EXPECT_EQ(r.raw(0), 0x73u);
    EXPECT_EQ(r.raw(1), 0x5au);
    EXPECT_EQ(r.receive_index(), 8u);
    m.frame();
    EXPECT_EQ(pad_buffers(m.ctx, 0).status(), 0u);
    EXPECT_EQ(pad_buffers(m.ctx, 0).type(), 0x73u);
    EXPECT_EQ(r.config_report(), 1u);
    EXPECT_EQ(r.pending_command(), 0x43u);  // this frame entered configuration mode
    m.frames(40);
    EXPECT_EQ(r.config_state(), 255u);
    EXPECT_EQ(r.config_report(), 6u);
    EXPECT_EQ(r.mode_count(), 2u);
    EXPECT_EQ(r.mode_index(), 1u);
    EXPECT_EQ(r.actuator_count(), 2u);
    EXPECT_EQ(r.combination_count(), 1u);
    EXPECT_EQ(r.combination_bytes(), 12u);
    EXPECT_EQ(r.mode_table(), r.at + 100);
    EXPECT_EQ(call<pad_info_get>(m.ctx, pad_port0, 1, 0), 7u);
    EXPECT_EQ(call<pad_info_get>(m.ctx, pad_port0, 2, 0), 7u);
    EXPECT_EQ(call<pad_info_get>(m.ctx, pad_port0, 3, 0), 1u);
    EXPECT_EQ(call<pad_info_get>(m.ctx, pad_port0, 4, (u32)-1), 2u);
    EXPECT_EQ(call<pad_info_get>(m.ctx, pad_port0, 4, 0), 4u);
    EXPECT_EQ(call<pad_info_get>(m.ctx, pad_port0, 4, 1), 7u);
    EXPECT_EQ(call<pad_info_get>(m.ctx, pad_port0, 4, 2), 0u);
    EXPECT_EQ(call<pad_info_get>(m.ctx, pad_port0, 5, 0), 0u);
    EXPECT_EQ(peek_bytes(r.actuator_table(), 10), (std::vector<u8>{1, 2, 0, 10, 0, 1, 1, 1, 20, 0}));
    u32 comb = r.combination_table();
    EXPECT_EQ(guest_read8(m.ctx, comb), 2u);
    EXPECT_EQ(peek32(comb + 4), comb + 8);  // the data follow the one header
    EXPECT_EQ(peek_bytes(peek32(comb + 4), 2), (std::vector<u8>{0, 1}));
    // The alignment was sent and registered; the device maps its motors so.
    EXPECT_EQ(peek_bytes(r.alignment_address(0), 6), (std::vector<u8>{0, 1, 0xff, 0xff, 0xff, 0xff}));
    EXPECT_EQ(pad_modes[0].motor_map[0], 0u);
    EXPECT_EQ(pad_modes[0].motor_map[1], 1u);
    EXPECT_EQ(m.record(0).setup_flags() & 1, 1u);
    EXPECT_EQ(call<pad_connection_state>(m.ctx, pad_port0), 6u);
    // The motors follow the game's requests within the power budget.
    m.record(0).set_actuator_request(0, 1);
    m.record(0).set_actuator_request(1, 0xc0);
    m.frames(2);
    EXPECT_EQ(m.record(0).kind_flags() & pad_kind::actuators_mapped, pad_kind::actuators_mapped);
    EXPECT_EQ(pad_rumble[0][0], 1u);
    EXPECT_EQ(pad_rumble[0][1], 0xc0u);
    EXPECT_EQ(pad_driver(m.ctx).power_used(), 30);
    // Port 1 has nothing: every exchange fails at the command byte.
    EXPECT_EQ(pad_buffers(m.ctx, 1).status(), 0xffu);
    EXPECT_EQ(m.port(1).failure_count(), 44u);
    for (u32 i = 4; i < 8; ++i) EXPECT_EQ(m.record(i).kind_flags(), pad_kind::none) << i;
    for (u32 i = 1; i < 4; ++i) EXPECT_EQ(m.record(i).kind_flags(), pad_kind::none) << i;
}

// A mode request for another mode switches the controller to digital, and
// the configuration learns it again; buttons come through the maps with
// their edges, sticks keep their last analog values.
TEST(pad_driver, mode_request_and_button_decoding) {
    pad_machine m(own_map);
    const u16 mine[] = {button_start, 0};
    for (u32 i = 0; i < 2; ++i) guest_write16(m.ctx, own_map + 2 * i, mine[i]);
    m.frames(40);
    press(button_up);
    m.frames(2);
    pad_record rec = m.record(0);
    EXPECT_EQ(rec.kind_flags() & 0xff, pad_kind::analog_type7);  // identifier 0x73
    EXPECT_EQ(rec.held(), 1u);
    EXPECT_EQ(rec.left_x(), 0x33u);
    EXPECT_EQ(rec.right_y(), 0x22u);
    // Each answer is decoded in the frame after its exchange.
    press(button_up | button_start);
    m.frames(2);
    // start: bit 16 from the record's own map, bit 2 from the default map.
    EXPECT_EQ(rec.held(), 0x10005u);
    EXPECT_EQ(rec.pressed(), 0x10004u);
    EXPECT_EQ(rec.released(), 0u);
    press(button_start);
    m.frames(2);
    EXPECT_EQ(rec.pressed(), 0u);
    EXPECT_EQ(rec.released(), 1u);
    EXPECT_EQ(rec.changed(), 1u);
    m.frame();
    EXPECT_EQ(rec.changed(), 0u);
    // Busy while a configuration runs; accepted once it is finished.
    pad_port_record r = m.port(0);
    r.set_config_state(3);
    EXPECT_EQ(call<pad_mode_request>(m.ctx, pad_port0, 0, 0), 0u);
    r.set_config_state(255);
    EXPECT_EQ(call<pad_mode_request>(m.ctx, pad_port0, 0, 3), 1u);
    EXPECT_EQ(r.mode_unchanged(), 0u);
    m.frames(60);
    EXPECT_EQ(pad_modes[0].analog, 0u);
    EXPECT_EQ(pad_modes[0].lock, 1u);
    EXPECT_EQ(pad_buffers(m.ctx, 0).type(), 0x41u);
    EXPECT_EQ(r.config_state(), 255u);
    EXPECT_EQ(call<pad_info_get>(m.ctx, pad_port0, 2, 0), 4u);
    EXPECT_EQ(call<pad_info_get>(m.ctx, pad_port0, 3, 0), 0u);
    EXPECT_EQ(rec.kind_flags() & 0xff, pad_kind::digital);
    EXPECT_EQ(rec.left_x(), 0x33u);  // a digital controller leaves the sticks alone
    // The same mode again: 0x44 then the stored alignment, no new configuration.
    EXPECT_EQ(call<pad_mode_request>(m.ctx, pad_port0, 0, 3), 1u);
    EXPECT_EQ(r.mode_unchanged(), 1u);
    std::vector<u32> commands;
    for (int i = 0; i < 8; ++i) {
        m.frame();
        if (r.previous_command()) commands.push_back(r.previous_command());
    }
    EXPECT_EQ(commands, (std::vector<u32>{0x43, 0x44, 0x4d, 0x43, 0x43}));
    EXPECT_EQ(r.config_state(), 255u);
    EXPECT_EQ(r.config_report(), 6u);
}

// A configured controller that stops answering keeps its last data for
// eleven failed frames; the twelfth shows no controller and forgets the
// configuration, which starts again when it answers.
TEST(pad_driver, pulled_out_controller_and_plugged_in_again) {
    pad_machine m;
    m.frames(40);
    pad_port_record r = m.port(0);
    ASSERT_EQ(r.config_report(), 6u);
    bool unplugged = true;
    stub_at<pad_xfer_header_byte>([&](guest_context& c) {
        if (unplugged)
            c.v0() = (u32)pad_code::no_ack_header;
        else
            pad_xfer_header_byte::body(c);
    });
    m.frames(11);
    EXPECT_EQ(pad_buffers(m.ctx, 0).status(), 0u);
    EXPECT_EQ(m.record(0).kind_flags() & 0xff, pad_kind::analog_type7);
    m.frame();
    EXPECT_EQ(pad_buffers(m.ctx, 0).status(), 0xffu);
    EXPECT_EQ(r.config_state(), 0u);
    EXPECT_EQ(r.config_report(), 0u);
    EXPECT_EQ(r.device_type(), 0u);
    m.frame();
    EXPECT_EQ(m.record(0).kind_flags(), pad_kind::none);
    unplugged = false;
    m.frames(40);
    EXPECT_EQ(r.config_report(), 6u);
    EXPECT_EQ(r.mode_id(), 7u);
    EXPECT_EQ(m.record(0).kind_flags() & 0xff, pad_kind::analog_type7);
}

// A controller still in configuration mode when the driver starts (its
// identifier 0xf3 before any device type is known) is sent out of it first;
// then it is configured as usual.
TEST(pad_driver, controller_left_in_configuration_mode_is_sent_out_first) {
    pad_machine m;
    pad_modes[0].config = 1;
    m.frames(2);
    EXPECT_EQ(pad_modes[0].config, 0u);
    EXPECT_EQ(m.port(0).device_type(), 0u);  // nothing but 0xf3 seen so far
    m.frames(40);
    EXPECT_EQ(m.port(0).config_report(), 6u);
    EXPECT_EQ(pad_modes[0].config, 0u);
    EXPECT_EQ(pad_buffers(m.ctx, 0).type(), 0x73u);
}

// A vertical blank that finds a port still selected only deselects it; with
// the driver disabled nothing is exchanged.
TEST(pad_driver, selected_port_or_disabled_driver_skips_the_frame) {
    pad_machine m;
    m.frame();
    u32 failures = m.port(1).failure_count();
    guest_write16(m.ctx, 0x1f80104a, pad_sio::select_port0);
    m.frame();
    EXPECT_EQ(guest_read16(m.ctx, 0x1f80104a), 0u);
    EXPECT_EQ(m.port(1).failure_count(), failures);
    pad_driver(m.ctx).set_enabled(0);
    m.frame();
    EXPECT_EQ(m.port(1).failure_count(), failures);
    pad_driver(m.ctx).set_enabled(1);
    m.frame();
    EXPECT_EQ(m.port(1).failure_count(), failures + 1);
}

TEST(pad_driver, timer_counts_eighths_and_survives_a_wrap) {
    fresh_machine m;
    guest_write16(m.ctx, root_counter2_target, 0);
    pad_timer_start_value.set(m.ctx, 0xfff0);  // started just before the wrap
    u32 now = guest_read16(m.ctx, root_counter2_value);
    s32 elapsed = (s32)((now + 0x10000 - 0xfff0) >> 3);
    pad_timer_length.set(m.ctx, elapsed);
    EXPECT_EQ(call<pad_timer_expired>(m.ctx), 1u);
    pad_timer_length.set(m.ctx, elapsed + 50);
    EXPECT_EQ(call<pad_timer_expired>(m.ctx), 0u);
    call<pad_timer_start>(m.ctx, 10);
    m.ctx.cycles += 40;  // 80 clock ticks = 10 units
    EXPECT_EQ(call<pad_timer_expired>(m.ctx), 1u);
}

// ----------------------------------------- configuration machine, by record

TEST(pad_config, failures_keep_published_data_except_before_configuration) {
    fresh_machine m;
    pad_port_record r = pad_ports(m.ctx, 0);
    r.set_receive_buffer(pad_buffers.address_of(0));
    r.set_raw_buffer(pad_raw_buffers[0]);
    pad_receive_buffer b = pad_buffers(m.ctx, 0);
    // State 0: the first failure shows no controller.
    b.set_status(0);
    r.set_device_type(7);
    call<pad_port_error>(m.ctx, r.at, (u32)pad_code::no_ack_header);
    EXPECT_EQ(b.status(), 0xffu);
    EXPECT_EQ(r.device_type(), 0u);
    // Configured: eleven failures in a row leave the data, the twelfth resets.
    b.set_status(0);
    r.set_device_type(7);
    r.set_config_state(255);
    r.set_config_report(6);
    r.set_mode_id(7);
    for (int i = 0; i < 11; ++i) call<pad_port_error>(m.ctx, r.at, (u32)pad_code::no_ack_header);
    EXPECT_EQ(b.status(), 0u);
    call<pad_port_error>(m.ctx, r.at, (u32)pad_code::no_ack_header);
    EXPECT_EQ(b.status(), 0xffu);
    EXPECT_EQ(r.config_state(), 0u);
    EXPECT_EQ(r.mode_id(), 0u);
    EXPECT_EQ(r.failure_count(), 13u);
    // Configuration never confirmed: given up with report 2.
    r.set_consecutive_failures(11);
    r.set_config_state(1);
    call<pad_port_error>(m.ctx, r.at, 1);
    EXPECT_EQ(r.config_state(), 255u);
    EXPECT_EQ(r.config_report(), 2u);
    // A reset does nothing while the report is 0.
    r.set_config_report(0);
    r.set_request_routine(0x800a0000);
    call<pad_port_config_reset>(m.ctx, r.at);
    EXPECT_EQ(r.request_routine(), 0x800a0000u);
}

TEST(pad_config, combination_sizes_add_up_and_must_repeat) {
    fresh_machine m;
    pad_port_record r = pad_ports(m.ctx, 0);
    r.set_raw_buffer(pad_raw_buffers[0]);
    r.set_config_state(4);
    r.set_combination_count(4);
    r.set_mode_count(3);
    r.set_actuator_count(2);
    r.set_previous_answer(0xffff);
    auto answer = [&](u8 size) {
        poke_bytes(r.raw_buffer(), {0xf3, 0x5a, 0, 0, size, 0, 0, 0});
        return call<pad_query_response_default>(m.ctx, r.at);
    };
    for (u8 size : {1, 2, 5, 0}) EXPECT_EQ(answer(size), 0u);
    EXPECT_EQ(r.previous_answer(), 48u);  // a second pass must agree
    EXPECT_EQ(r.query_index(), 0u);
    EXPECT_EQ(call<pad_info_size>(m.ctx, r.at), 0u + 8 + 12 + 4 + 0);
    for (u8 size : {1, 2, 5}) answer(size);
    // Ask for the size: mode count 3, 2 actuators, 48 bytes -> 8 + 12 + 4 + 48.
    r.set_config_report(1);
    r.set_mode_id(7);
    pad_driver(m.ctx).set_config_busy_slot(pad_port_config_busy::address);
    EXPECT_EQ(answer(0), 0u);
    EXPECT_EQ(r.config_state(), 2u);
    EXPECT_EQ(r.config_report(), 4u);
    EXPECT_EQ(r.request_routine(), pad_info_query_issue::address);
    EXPECT_EQ(r.mode_table(), r.at + 100);
    EXPECT_EQ(r.actuator_table(), r.at + 108);
    EXPECT_EQ(r.combination_table(), r.at + 120);
    // An answer with an error byte is asked again.
    r.set_config_state(3);
    poke_bytes(r.raw_buffer(), {0xf3, 0x5a, 1, 0, 0, 7, 0, 0});
    EXPECT_EQ(call<pad_query_response_default>(m.ctx, r.at), 0u);
    EXPECT_EQ(r.mode_id(), 7u);
    // So is a model answer whose byte 7 is not 0: the counts stay.
    r.set_config_state(2);
    poke_bytes(r.raw_buffer(), {0xf3, 0x5a, 0, 9, 9, 9, 9, 1});
    EXPECT_EQ(call<pad_query_response_default>(m.ctx, r.at), 0u);
    EXPECT_EQ(r.mode_count(), 3u);
    EXPECT_EQ(r.combination_count(), 4u);
}

// The capability buffer is installed only once, only with a buffer and
// only for a port whose configuration finished with a known mode.
TEST(pad_config, capability_buffer_is_refused_while_busy_or_installed) {
    struct case_ {
        const char* what;
        u32 buffer;
        u32 actuator_table;
        u16 mode_id;
        u8 state;
        u32 result;
    };
    const case_ cases[] = {
        {"installs", 1, 0, 7, 255, 1},         {"no buffer", 0, 0, 7, 255, 0},
        {"tables already set", 1, 0x80120000, 7, 255, 0}, {"no mode known", 1, 0, 0, 255, 0},
        {"configuration running", 1, 0, 7, 3, 0},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_machine m;
        pad_driver(m.ctx).set_config_busy_slot(pad_port_config_busy::address);
        pad_port_record r = pad_ports(m.ctx, 0);
        r.set_mode_count(1);
        r.set_actuator_count(1);
        r.set_actuator_table(c.actuator_table);
        r.set_mode_id(c.mode_id);
        r.set_config_state(c.state);
        const u32 buffer = c.buffer ? r.capability_buffer() : 0;
        EXPECT_EQ(call<pad_info_buffer_set>(m.ctx, r.at, buffer), c.result);
        if (c.result) {
            EXPECT_EQ(r.config_state(), 1u);
            EXPECT_EQ(r.config_report(), 4u);
            EXPECT_EQ(r.completion_routine(), pad_info_query_response::address);
            EXPECT_EQ(r.combination_table(), r.at + 100 + 4 + 8);
        } else {
            EXPECT_EQ(r.config_state(), c.state);
            EXPECT_EQ(r.actuator_table(), c.actuator_table);
        }
    }
}

// Combinations are read one after another, each accepted once a whole
// reading repeats; the data of the second start after the first's, rounded
// up to a word, and the last one ends the configuration.
TEST(pad_config, combinations_are_read_in_turn_and_confirmed) {
    fresh_machine m;
    pad_port_record r = pad_ports(m.ctx, 0);
    r.set_raw_buffer(pad_raw_buffers[0]);
    r.set_combination_count(2);
    r.set_combination_table(r.at + 120);
    r.set_config_state(4);
    auto answer = [&](u8 count, u8 a, u8 b) {
        poke_bytes(r.raw_buffer(), {0xf3, 0x5a, 0, 0, count, a, b, 0});
        return call<pad_info_query_response>(m.ctx, r.at);
    };
    const pad_combination_header first(m.ctx, r.combination_table());
    const pad_combination_header second(m.ctx, r.combination_table() + 8);
    EXPECT_EQ(answer(2, 0x11, 0x12), 0u);
    EXPECT_EQ(r.query_index(), 0u);  // new bytes: read again
    EXPECT_EQ(answer(2, 0x11, 0x12), 0u);
    EXPECT_EQ(r.query_index(), 1u);
    EXPECT_EQ(first.data_count(), 2u);
    EXPECT_EQ(first.data(), r.combination_table() + 16);
    EXPECT_EQ(r.config_state(), 4u);
    answer(2, 0x21, 0x22);
    answer(2, 0x21, 0x22);
    EXPECT_EQ(second.data(), r.combination_table() + 20);
    EXPECT_EQ(peek_bytes(first.data(), 6), (std::vector<u8>{0x11, 0x12, 0, 0, 0x21, 0x22}));
    EXPECT_EQ(r.config_state(), 254u);
    EXPECT_EQ(r.config_report(), 6u);
}

// Transmit bytes: parameters padded with 0xff for 0x4d and 0 otherwise;
// in a plain read an output byte goes out only while it is enabled.
TEST(pad_output, transmit_bytes_and_power_budget) {
    fresh_machine m;
    pad_port_record r = pad_ports(m.ctx, 0);
    poke_bytes(0x80120000, {1, 2, 3, 4, 5, 6});
    call<pad_command_set>(m.ctx, r.at, 0x4d, 0x80120000, 6);
    std::vector<u32> sent;
    for (u8 n = 3; n < 11; ++n) {
        r.set_sent_count(n);
        sent.push_back(call<pad_tx_byte_get>(m.ctx, r.at));
    }
    EXPECT_EQ(sent, (std::vector<u32>{1, 2, 3, 4, 5, 6, 0xff, 0xff}));
    call<pad_cmd_query_actuator>(m.ctx, r.at, 1);
    r.set_sent_count(4);
    EXPECT_EQ(call<pad_tx_byte_get>(m.ctx, r.at), 0u);
    call<pad_command_retire>(m.ctx, r.at);
    EXPECT_EQ(r.previous_command(), 0x46u);
    r.set_output_bytes(0x80120010);
    r.set_output_count(2);
    poke_bytes(0x80120010, {0x80, 0x01});
    r.set_enables(0, 0);
    r.set_enables(1, 1);
    r.set_sent_count(3);
    EXPECT_EQ(call<pad_tx_byte_get>(m.ctx, r.at), 0u);
    r.set_sent_count(4);
    EXPECT_EQ(call<pad_tx_byte_get>(m.ctx, r.at), 1u);
    // Two actuators drawing 5 and 6 with 55 already used: only the first fits.
    r.set_mode_id(7);
    r.set_actuator_count(2);
    r.set_actuator_table(0x80120020);
    actuator_set(m.ctx, 0x80120020, 0, 1, 5);
    actuator_set(m.ctx, 0x80120020, 1, 1, 6);
    r.set_alignment(0, 0);
    r.set_alignment(1, 1);
    pad_driver(m.ctx).set_power_used(55);
    call<pad_actuator_enable>(m.ctx, r.at);
    EXPECT_EQ(r.enables(0), 1u);
    EXPECT_EQ(r.enables(1), 0u);
    EXPECT_EQ(pad_driver(m.ctx).power_used(), 60);
    // Without capability data a digital controller gets the small motor's form.
    r.set_mode_id(0);
    r.set_device_type(4);
    pad_driver(m.ctx).set_power_used(0);
    poke_bytes(0x80120010, {0x40, 0x01});
    call<pad_actuator_enable>(m.ctx, r.at);
    EXPECT_EQ(r.enables(0) + r.enables(1), 2u);
    EXPECT_EQ(pad_driver(m.ctx).power_used(), 10);
    // ... but only while the frame's budget has room for it.
    pad_driver(m.ctx).set_power_used(55);
    call<pad_actuator_enable>(m.ctx, r.at);
    EXPECT_EQ(r.enables(0) + r.enables(1), 0u);
    EXPECT_EQ(pad_driver(m.ctx).power_used(), 55);
}

// Without capability data the enables go by device type: type 3 gets enable
// 0 alone (with or without a known mode), another type with no known mode
// gets all six, a known mode without output bytes none.
TEST(pad_output, enables_without_capability_data_by_device_type) {
    struct row { u8 type; u8 mode; std::vector<u32> want; };
    const row rows[] = {{3, 0, {1, 0, 0, 0, 0, 0}}, {3, 7, {1, 0, 0, 0, 0, 0}},
                        {1, 0, {1, 1, 1, 1, 1, 1}}, {1, 7, {0, 0, 0, 0, 0, 0}}};
    for (const row& c : rows) {
        fresh_machine m;
        pad_port_record r = pad_ports(m.ctx, 0);
        r.set_output_bytes(0);
        r.set_output_count(0);
        r.set_device_type(c.type);
        r.set_mode_id(c.mode);
        for (u32 i = 0; i < 6; ++i) r.set_enables(i, 1);  // last frame's, cleared first
        call<pad_actuator_enable>(m.ctx, r.at);
        std::vector<u32> got;
        for (u32 i = 0; i < 6; ++i) got.push_back(r.enables(i));
        EXPECT_EQ(got, c.want) << (int)c.type << " " << (int)c.mode;
        EXPECT_EQ(pad_driver(m.ctx).power_used(), 0);
    }
}

// ---------------------------------------------------------- front end

TEST(pad_front_end, connection_report_while_commands_are_in_flight) {
    fresh_machine m;
    pad_driver(m.ctx).set_port_record_get_slot(pad_port_record_get::address);
    pad_port_record r = pad_ports(m.ctx, 1);
    r.set_owner(r.at);
    r.set_receive_buffer(pad_buffers.address_of(1));
    struct case_ {
        u8 report, pending;
        u32 want;
    };
    const case_ cases[] = {{2, 0, 2}, {6, 0, 6}, {3, 0, 3}, {2, 0x43, 1}, {3, 0x43, 1}, {6, 0x43, 4}, {4, 0x43, 4}, {1, 0x43, 1}};
    for (auto c : cases) {
        r.set_config_report(c.report);
        r.set_pending_command(c.pending);
        EXPECT_EQ(call<pad_connection_state>(m.ctx, pad_port1 + 2), c.want) << (int)c.report << " " << (int)c.pending;
    }
}

TEST(pad_front_end, alignment_gives_short_actuators_nothing) {
    fresh_machine m;
    pad_driver(m.ctx).set_port_record_get_slot(pad_port_record_get::address);
    pad_port_record r = pad_ports(m.ctx, 0);
    r.set_actuator_count(2);
    r.set_actuator_table(0x80120020);
    actuator_set(m.ctx, 0x80120020, 0, 1, 5);  // actuator 0: 1 byte, 1: 2 bytes
    actuator_set(m.ctx, 0x80120020, 1, 2, 6);
    poke_bytes(0x80120000, {0, 0, 1, 9, 0xff, 0xff});
    for (u32 i = 0; i < 6; ++i) r.set_alignment(i, 0x77);
    r.set_align_source(0x80120000);
    EXPECT_EQ(call<pad_actuator_align_done>(m.ctx, r.at), 0u);
    EXPECT_EQ(peek_bytes(r.alignment_address(0), 6), (std::vector<u8>{0, 0, 0xff, 0x77, 0x77, 0x77}));
    EXPECT_EQ(r.config_state(), 254u);
}

// -------------------------------------------------------- decoding

// A multitap (a test double: the emulated port has none) decodes four slots;
// an empty slot shows 0x81; mouse and flag-only types keep what is theirs.
TEST(pad_decode, multitap_mouse_and_flag_types) {
    fresh_machine m;
    seed_program_data(m.ctx);
    for (u32 i = 0; i < 8; ++i) pad_records(m.ctx, i).set_button_map_ptr(pad_default_button_map);
    pad_receive_buffer b = pad_buffers(m.ctx, 1);
    b.set_status(0);
    b.set_type(0x80);
    controller_set(b.slot(0), 0, 0x41, 0x1000);                            // digital, up
    controller_set(b.slot(1), 0xff, 0, 0xffff);                            // empty
    controller_set(b.slot(2), 0, 0x63, 0x4000, {0x10, 0x20, 0x30, 0x40});  // analog, cross
    controller_set(b.slot(3), 0, 0x12, 0x0400, {0x05, 0xfb, 0, 0});        // mouse, left
    pad_records(m.ctx, 7).set_held(0x1234);
    call<pad_port_decode>(m.ctx, b.at, pad_records.address_of(4));
    EXPECT_EQ(pad_records(m.ctx, 4).kind_flags(), pad_kind::digital | pad_kind::multitap_slot);
    EXPECT_EQ(pad_records(m.ctx, 4).held(), 0x10001u);
    EXPECT_EQ(pad_records(m.ctx, 5).kind_flags(), pad_kind::none | pad_kind::multitap_slot);
    EXPECT_EQ(pad_records(m.ctx, 6).kind_flags(), pad_kind::analog | pad_kind::multitap_slot);
    EXPECT_EQ(pad_records(m.ctx, 6).held(), 0x20002u);
    EXPECT_EQ(pad_records(m.ctx, 6).left_x(), 0x30u);
    EXPECT_EQ(pad_records(m.ctx, 6).right_y(), 0x20u);
    pad_record mouse = pad_records(m.ctx, 7);
    EXPECT_EQ(mouse.kind_flags(), pad_kind::mouse | pad_kind::multitap_slot);
    EXPECT_EQ(mouse.mouse_held(), 0x400u);
    EXPECT_EQ(mouse.mouse_pressed(), 0x400u);
    EXPECT_EQ(mouse.mouse_dx(), 5u);
    EXPECT_EQ(mouse.mouse_dy(), 0xfbu);
    EXPECT_EQ(mouse.held(), 0x1234u);  // the button words are not the mouse's
    // A direct controller of a flag-only type keeps its buttons; records 1-3 clear.
    pad_receive_buffer a = pad_buffers(m.ctx, 0);
    controller_set(a.controller(), 0, 0x23, 0xffff);
    pad_records(m.ctx, 0).set_held(0x55);
    pad_records(m.ctx, 1).set_held(0x66);
    call<pad_port_decode>(m.ctx, a.at, pad_records.address_of(0));
    EXPECT_EQ(pad_records(m.ctx, 0).kind_flags(), pad_kind::flag_only);
    EXPECT_EQ(pad_records(m.ctx, 0).held(), 0x55u);
    EXPECT_EQ(pad_records(m.ctx, 1).kind_flags(), pad_kind::none);
    EXPECT_EQ(pad_records(m.ctx, 1).held(), 0u);
    // Type 0 and type 8 in a slot are unsupported.
    for (u8 type : {0x00, 0x80}) {
        a.set_status(0);
        a.set_type(type);
        call<pad_slot_decode>(m.ctx, pad_records.address_of(0), a.at, 0);
        EXPECT_EQ(pad_records(m.ctx, 0).kind_flags(), pad_kind::none) << (int)type;
    }
}

TEST(pad_decode, output_bytes_without_a_known_mode) {
    fresh_machine m;
    pad_driver(m.ctx).set_port_record_get_slot(pad_port_record_get::address);
    pad_port_record r = pad_ports(m.ctx, 0);
    r.set_owner(r.at);
    r.set_receive_buffer(pad_buffers.address_of(0));
    r.set_config_report(2);  // a controller without configuration mode
    pad_record rec = pad_records(m.ctx, 0);
    for (u8 request : {0, 9}) {
        rec.set_setup_flags(0);
        rec.set_actuator_request(1, request);
        call<pad_slot_output_update>(m.ctx, pad_port0, rec.at);
        EXPECT_EQ(rec.actuator_output(0), 0x40u);
        EXPECT_EQ(rec.actuator_output(1), request ? 1u : 0u);
        EXPECT_EQ(rec.setup_flags(), 1u);
        EXPECT_EQ(r.output_bytes(), rec.actuator_output_address(0));
        EXPECT_EQ(r.output_count(), 2u);
    }
}

// A port's output step: a multitap's four slots each with the port identifier
// plus the slot number and the record 48 bytes on; a direct controller once.
TEST(pad_decode, output_step_per_slot_of_a_multitap) {
    fresh_machine m;
    std::vector<std::pair<u32, u32>> steps;
    stub_at<pad_slot_output_update>([&](guest_context& c) { steps.push_back({c.a0(), c.a1()}); });
    pad_record first = pad_records(m.ctx, 4);
    first.set_kind_flags(pad_kind::digital | pad_kind::multitap_slot);
    call<pad_port_output_update>(m.ctx, 0x10u, first.at);
    EXPECT_EQ(steps, (std::vector<std::pair<u32, u32>>{
                         {0x10, first.at}, {0x11, first.at + 48}, {0x12, first.at + 96}, {0x13, first.at + 144}}));
    steps.clear();
    first.set_kind_flags(pad_kind::digital);
    call<pad_port_output_update>(m.ctx, 0x10u, first.at);
    EXPECT_EQ(steps, (std::vector<std::pair<u32, u32>>{{0x10, first.at}}));
}

// A cleared record shows no controller: every input field is 0, while the
// game's actuator requests, the output bytes and the map pointer stay.
TEST(pad_decode, clear_keeps_only_requests_outputs_and_map) {
    fresh_machine m;
    pad_record rec = pad_records(m.ctx, 2);
    poke_bytes(rec.at, std::vector<u8>(pad_record::record_size, 0xff));
    call<pad_record_clear>(m.ctx, rec.at);
    EXPECT_EQ(rec.kind_flags(), pad_kind::none);
    for (u32 i = 0; i < 2; ++i) {
        EXPECT_EQ(rec.actuator_request(i), 0xffu);
        EXPECT_EQ(rec.actuator_output(i), 0xffu);
    }
    EXPECT_EQ(rec.button_map_ptr(), 0xffffffffu);
    const std::pair<const char*, u32> cleared[] = {
        {"setup_flags", rec.setup_flags()},         {"released", rec.released()},
        {"pressed", rec.pressed()},                 {"held", rec.held()},
        {"held_last", rec.held_last()},             {"changed", rec.changed()},
        {"left_x", rec.left_x()},                   {"left_y", rec.left_y()},
        {"right_x", rec.right_x()},                 {"right_y", rec.right_y()},
        {"mouse_released", rec.mouse_released()},   {"mouse_pressed", rec.mouse_pressed()},
        {"mouse_held", rec.mouse_held()},           {"mouse_held_last", rec.mouse_held_last()},
        {"mouse_changed", rec.mouse_changed()},     {"mouse_dx", rec.mouse_dx()},
        {"mouse_dy", rec.mouse_dy()},
    };
    for (auto [name, value] : cleared) EXPECT_EQ(value, 0u) << name;
}
