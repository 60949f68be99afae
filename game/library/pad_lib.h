// The controller port library's front end: the decoded controller records
// read every frame, controller modes and actuators, the driver start-up, the
// vertical-blank dispatch with its eight callbacks, the firmware patches of
// the card set-up and the library's firmware call stubs.
#pragma once
#include "game/records/guest_global.h"
#include "game/records/irq_chain_record.h"
#include "game/records/pad_port_record.h"
#include "game/records/pad_record.h"
#include "game/records/pad_receive_buffer.h"
#include "runtime/core/guest_function.h"

// Controller records and per-frame decoding.
GUEST_DECLARE(0x800a1170, pad_init, (u32 button_map) -> u32);  // button map for every record, 0 = default -> 1
GUEST_DECLARE(0x800a122c, pad_update, () -> void);
GUEST_DECLARE(0x800a129c, pad_port_decode, (pad_receive_buffer buffer, pad_record first) -> void);
// data: the buffer or a multitap slot block; kind: flags to add (0 or 0x80)
GUEST_DECLARE(0x800a1370, pad_slot_decode, (pad_record record, pad_controller_data data, u32 kind) -> void);
GUEST_DECLARE(0x800a1580, pad_port_output_update, (u32 port, pad_record first) -> void);
GUEST_DECLARE(0x800a15f4, pad_slot_output_update, (u32 port, pad_record record) -> void);  // port + slot
GUEST_DECLARE(0x800a1708, pad_record_clear, (pad_record record) -> void);

// Modes, actuators, driver start-up. Ports by identifier: 0x00, 0x10 (+ slot).
GUEST_DECLARE(0x800a5f0c, pad_connection_state, (u32 port) -> u32);  // -> configuration report
GUEST_DECLARE(0x800a722c, pad_info_get, (u32 port, u32 kind, s32 index) -> u32);
GUEST_DECLARE(0x800a732c, pad_mode_request, (u32 port, u32 mode, u32 lock) -> u32);  // -> 1 accepted
GUEST_DECLARE(0x800a73c8, pad_mode_request_step, (pad_port_record port) -> void);
GUEST_DECLARE(0x800a7420, pad_mode_request_done, (pad_port_record port) -> u32);  // -> states to advance
// table: six alignment bytes -> 1 accepted
GUEST_DECLARE(0x800b0c48, pad_actuator_align_request, (u32 port, u32 table) -> u32);
GUEST_DECLARE(0x800b0cc4, pad_actuator_align_step, (pad_port_record port) -> void);
GUEST_DECLARE(0x800b0cec, pad_actuator_align_done, (pad_port_record port) -> u32);  // -> 0
GUEST_DECLARE(0x800b0db8, pad_actuator_data_set, (u32 port, u32 bytes, u32 count) -> void);
GUEST_DECLARE(0x800b0acc, pad_driver_ports_setup, (pad_receive_buffer port0, pad_receive_buffer port1) -> void);
GUEST_DECLARE(0x800b0b7c, pad_driver_start, () -> u32);  // -> 1
GUEST_DECLARE(0x800b0ee8, words_clear, (u32 address, s32 count) -> void);
GUEST_DECLARE(0x800b0e50, vblank_interrupt, () -> void);  // handler of interrupt line 0
GUEST_DECLARE(0x800b0ebc, vblank_callback_install, (u32 slot, u32 routine) -> u32);  // -> previous

// Firmware patches of the card set-up, and the library's firmware stubs.
GUEST_DECLARE(0x800b8fc8, card_pad_option_get, () -> u32);
GUEST_DECLARE(0x800b91c8, firmware_low_routine_install, () -> void);
GUEST_DECLARE(0x800b90c4, firmware_exception_hook_patch, () -> void);
GUEST_DECLARE(0x800b9158, firmware_pad_routine_patch, () -> void);
GUEST_DECLARE(0x800b8fe8, firmware_pad_routine_nop, () -> void);
GUEST_DECLARE(0x800b902c, low_pad_routine, () -> void);  // v1 serial port base, v0 bits to set
GUEST_DECLARE(0x800b9258, mem_zero, (u32 address, s32 count) -> u32);  // -> address, or 0
GUEST_DECLARE(0x800b8fd8, fw_card_init, (u32 pad_support) -> void);      // B(4Ah)
GUEST_DECLARE(0x800b9208, fw_card_start, () -> void);                    // B(4Bh)
GUEST_DECLARE(0x800b9248, fw_first_file, (u32 pattern, u32 entry) -> u32);  // B(42h) -> entry or 0
GUEST_DECLARE(0x800b6a80, fw_next_file, (u32 entry) -> u32);             // B(43h) -> entry or 0
GUEST_DECLARE(0x800b7520, fw_file_erase, (u32 path) -> u32);             // B(45h) -> 1 deleted
GUEST_DECLARE(0x800b9238, fw_card_sector_write, (u32 port, u32 sector, u32 buffer) -> void);  // B(4Eh)
GUEST_DECLARE(0x800b9288, fw_card_sector_read, (u32 port, u32 sector, u32 buffer) -> void);   // B(4Fh)
GUEST_DECLARE(0x800b9228, fw_card_accept_new, (u32 port) -> void);       // B(50h)
GUEST_DECLARE(0x800b9218, fw_event_close, (u32 event) -> void);          // B(09h)
GUEST_DECLARE(0x800b8fa8, fw_irq_chain_remove, (u32 priority, irq_chain_record chain) -> void);  // C(03h)
GUEST_DECLARE(0x800b8fb8, fw_irq_chain_add, (u32 priority, irq_chain_record chain) -> void);     // C(02h)
GUEST_DECLARE(0x800b67d0, fw_file_write, (u32 handle, u32 buffer, u32 length) -> s32);          // B(35h)

GUEST_GLOBAL_ARRAY(pad_receive_buffer, pad_buffers, 0x8010306c, 2);
GUEST_GLOBAL_ARRAY(pad_record, pad_records, 0x80102eec, 8);  // 0-3 port 0 (or its multitap), 4-7 port 1
GUEST_GLOBAL_ARRAY(u32, pad_decoders, 0x800bf314, 7);       // program data: decoder of types 1 to 7
constexpr u32 pad_default_button_map = 0x800e8394;          // program data: u16 masks ending in 0
constexpr u32 pad_alignment_table = 0x800f04f0;             // program data: six actuator alignment bytes
// Decoders the table names (labels inside pad_slot_decode).
constexpr u32 pad_decoder_buttons = 0x800a13c8;
constexpr u32 pad_decoder_mouse = 0x800a14e8;
constexpr u32 pad_decoder_flag = 0x800a153c;
constexpr u32 pad_decoder_none = 0x800a1544;

constexpr u32 pad_port0 = 0x00, pad_port1 = 0x10;

GUEST_GLOBAL(u32, pad_irq_register_word, 0x800eeb68);  // program data: interrupt status; the mask follows it

// Card set-up data.
GUEST_GLOBAL(u32, card_pad_option, 0x800ef7d0);         // program data
GUEST_GLOBAL(u32, firmware_patch_saved_ra, 0x80105dfc);
GUEST_GLOBAL_ARRAY(u32, low_routine_code, 0x800b902c, 28);
GUEST_GLOBAL_ARRAY(u32, exception_hook_code, 0x800b909c, 5);
GUEST_GLOBAL_ARRAY(u32, pad_routine_code, 0x800b90b0, 5);
constexpr u32 low_routine_copy = 0x0000df80;
constexpr u32 exception_hook_return_word = 0x0000dffc;
