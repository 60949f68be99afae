// The controller protocol driver: inside every vertical blank it exchanges one
// command with the controller of each serviced port byte by byte over the
// serial port, every wait bounded by a time-out on root counter 2; it
// publishes completed answers, runs the configuration state machine that
// learns a controller's modes and actuators, and drives the actuators within
// the frame's power budget.
#pragma once
#include "game/records/guest_global.h"
#include "game/records/pad_driver_globals.h"
#include "game/records/pad_port_record.h"
#include "game/records/pad_receive_buffer.h"
#include "runtime/core/guest_function.h"

// Exchange engine.
GUEST_DECLARE(0x800b8568, pad_driver_install, () -> void);
GUEST_DECLARE(0x800b1120, pad_vblank_test, () -> u32);  // -> 1 when the vertical blank is pending
GUEST_DECLARE(0x800b1188, pad_vblank_handler, (u32) -> u32);  // the verifier's answer, unused -> 0
GUEST_DECLARE(0x800b1318, pad_port_begin, (pad_port_record port) -> u32);  // -> 1 may start
GUEST_DECLARE(0x800b164c, pad_step_run, (pad_port_record port) -> void);
// The steps of an exchange: a value >= 0, or a negative result code.
GUEST_DECLARE(0x800b26ac, pad_step_address, (pad_port_record port) -> s32);
GUEST_DECLARE(0x800b26f4, pad_step_command, (pad_port_record port) -> s32);
GUEST_DECLARE(0x800b27cc, pad_step_identify, (pad_port_record port) -> s32);
GUEST_DECLARE(0x800b2878, pad_step_marker, (pad_port_record port) -> s32);
GUEST_DECLARE(0x800b2994, pad_step_data, (pad_port_record port) -> s32);
GUEST_DECLARE(0x800b1960, pad_xfer_header_byte, (pad_port_record port, u32 byte) -> s32);  // -> received or -2
// byte negative: the start byte -> received or -20
GUEST_DECLARE(0x800b173c, pad_xfer_data_byte, (pad_port_record port, s32 byte) -> s32);
GUEST_DECLARE(0x800b1bdc, pad_wait_ack_release, () -> u32);  // -> 1 released, 0 time-out
GUEST_DECLARE(0x800b1c6c, pad_wait_rx, () -> void);
GUEST_DECLARE(0x800b25ec, pad_timer_start, (s32 length) -> void);  // in units of 8 clock ticks
GUEST_DECLARE(0x800b260c, pad_timer_expired, () -> u32);  // -> 1 expired
GUEST_DECLARE(0x800b86c0, pad_port_finish, (u32 code) -> void);
GUEST_DECLARE(0x800b8afc, pad_port_record_get, (u32 port) -> pad_port_record);  // by port identifier

// Publication and configuration.
GUEST_DECLARE(0x800b8c2c, pad_port_publish, (pad_port_record port) -> void);
GUEST_DECLARE(0x800b87b4, pad_command_retire, (pad_port_record port) -> void);
GUEST_DECLARE(0x800b8b1c, pad_config_command_choose, (pad_port_record port) -> u32);  // -> 0
GUEST_DECLARE(0x800b8e98, pad_port_error, (pad_port_record port, u32 code) -> void);
GUEST_DECLARE(0x800b8658, pad_port_config_reset, (pad_port_record port) -> void);
// -> 0 finished with a known mode, else 1
GUEST_DECLARE(0x800b8f78, pad_port_config_busy, (pad_port_record port) -> u32);
GUEST_DECLARE(0x800b1c94, pad_command_set, (pad_port_record port, u32 command, u32 parameters, u32 count) -> void);
GUEST_DECLARE(0x800b1ca4, pad_query_issue_default, (pad_port_record port) -> void);
GUEST_DECLARE(0x800b1d28, pad_query_response_default, (pad_port_record port) -> u32);  // -> states to advance
GUEST_DECLARE(0x800b2544, pad_cmd_config_mode, (pad_port_record port, u32 enter) -> void);  // 1 enter, 0 leave
GUEST_DECLARE(0x800b2564, pad_cmd_query_model, (pad_port_record port) -> void);
GUEST_DECLARE(0x800b2578, pad_cmd_query_mode, (pad_port_record port, u32 mode) -> void);
GUEST_DECLARE(0x800b2598, pad_cmd_query_actuator, (pad_port_record port, u32 actuator) -> void);
GUEST_DECLARE(0x800b25b8, pad_cmd_query_combination, (pad_port_record port, u32 combination) -> void);
GUEST_DECLARE(0x800b25d8, pad_cmd_query_continue, (pad_port_record port) -> void);

// Capability tables and actuator output.
GUEST_DECLARE(0x800b1f98, pad_info_size, (pad_port_record port) -> u32);  // -> bytes needed
GUEST_DECLARE(0x800b1fd0, pad_info_buffer_set, (pad_port_record port, u32 buffer) -> u32);  // -> 1 installed
GUEST_DECLARE(0x800b20a4, pad_info_query_issue, (pad_port_record port) -> void);
GUEST_DECLARE(0x800b214c, pad_info_query_response, (pad_port_record port) -> u32);  // -> states to advance
GUEST_DECLARE(0x800b87c4, pad_tx_byte_get, (pad_port_record port) -> u32);  // -> byte to send
GUEST_DECLARE(0x800b8880, pad_actuator_enable, (pad_port_record port) -> void);

GUEST_GLOBAL(pad_driver_globals, pad_driver, 0x800eed40);
GUEST_GLOBAL_ARRAY(pad_port_record, pad_ports, 0x80105b7c, 2);
GUEST_GLOBAL(u32, pad_serial_control_word, 0x800ef640);  // program data: serial port base
GUEST_GLOBAL(u32, pad_timer_start_value, 0x80105758);
GUEST_GLOBAL(s32, pad_timer_length, 0x8010575c);
GUEST_GLOBAL_ARRAY(s32, pad_frames_unserviced, 0x80105764, 2);
GUEST_GLOBAL(u32, pad_combination_write, 0x80105754);

constexpr u32 pad_raw_buffers[2] = {0x80105d5c, 0x80105d7f};
constexpr u32 pad_send_buffers[2] = {0x80105da4, 0x80105dc7};

// Serial port registers (offsets from the base a program word names).
namespace pad_sio {
constexpr u32 data = 0, status = 4, mode = 8, control = 10, baud = 14;
constexpr u16 status_tx_ready = 0x1, status_rx_ready = 0x2, status_ack_input = 0x80, status_irq = 0x200;
constexpr u16 control_select = 0x2, control_ack = 0x10, control_reset = 0x40;
constexpr u16 select_port0 = 0x1003, select_port1 = 0x3003;
constexpr u16 baud_normal = 0x88, baud_fast = 0x22;
constexpr u32 irq_pad_clear = 0xffffff7f;
}  // namespace pad_sio

// Root counter 2, reached by absolute address.
constexpr u32 root_counter2_value = 0x1f801120;
constexpr u32 root_counter2_mode = 0x1f801124;
constexpr u32 root_counter2_target = 0x1f801128;

// Result codes that end an exchange.
namespace pad_code {
constexpr s32 done = 0, no_ack_header = -2, ack_stuck = -3, bad_marker = -4, no_ack_data = -20;
constexpr u32 begin_failed = 0xffff;
}  // namespace pad_code

constexpr s32 pad_power_budget = 60;
