// The controller port library's front end: the decoded controller records
// read every frame, controller modes and actuators, the driver start-up, the
// vertical-blank dispatch with its eight callbacks, the firmware patches of
// the card set-up and the library's firmware call stubs.
#pragma once
#include "game/records/guest_global.h"
#include "game/records/pad_record.h"
#include "game/records/pad_receive_buffer.h"
#include "runtime/core/guest_function.h"

// Controller records and per-frame decoding.
GUEST_DECLARE(0x800a1170, pad_init, 1);                 // a0 button map for every record, 0 = default -> 1
GUEST_DECLARE(0x800a122c, pad_update, 0);
GUEST_DECLARE(0x800a129c, pad_port_decode, 2);          // a0 receive buffer, a1 first record of the port
GUEST_DECLARE(0x800a1370, pad_slot_decode, 3);          // a0 record, a1 controller data, a2 kind flags to add
GUEST_DECLARE(0x800a1580, pad_port_output_update, 2);   // a0 port identifier, a1 first record
GUEST_DECLARE(0x800a15f4, pad_slot_output_update, 2);   // a0 port identifier (+ slot), a1 record
GUEST_DECLARE(0x800a1708, pad_record_clear, 1);         // a0 record

// Modes, actuators, driver start-up.
GUEST_DECLARE(0x800a5f0c, pad_connection_state, 1);     // a0 port identifier -> configuration report
GUEST_DECLARE(0x800a722c, pad_info_get, 3);             // a0 port identifier, a1 kind, a2 index
GUEST_DECLARE(0x800a732c, pad_mode_request, 3);         // a0 port identifier, a1 mode, a2 lock -> 1 accepted
GUEST_DECLARE(0x800a73c8, pad_mode_request_step, 1);    // a0 port record
GUEST_DECLARE(0x800a7420, pad_mode_request_done, 1);    // a0 port record -> states to advance
GUEST_DECLARE(0x800b0c48, pad_actuator_align_request, 2);  // a0 port identifier, a1 six-byte table -> 1 accepted
GUEST_DECLARE(0x800b0cc4, pad_actuator_align_step, 1);
GUEST_DECLARE(0x800b0cec, pad_actuator_align_done, 1);  // -> 0
GUEST_DECLARE(0x800b0db8, pad_actuator_data_set, 3);    // a0 port identifier, a1 output bytes, a2 count
GUEST_DECLARE(0x800b0acc, pad_driver_ports_setup, 2);   // a0, a1 receive buffers of ports 0 and 1
GUEST_DECLARE(0x800b0b7c, pad_driver_start, 0);         // -> 1
GUEST_DECLARE(0x800b0ee8, words_clear, 2);              // a0 address, a1 count
GUEST_DECLARE(0x800b0e50, vblank_interrupt, 0);         // handler of interrupt line 0
GUEST_DECLARE(0x800b0ebc, vblank_callback_install, 2);  // a0 slot, a1 routine -> previous

// Firmware patches of the card set-up, and the library's firmware stubs.
GUEST_DECLARE(0x800b8fc8, card_pad_option_get, 0);
GUEST_DECLARE(0x800b91c8, firmware_low_routine_install, 0);
GUEST_DECLARE(0x800b90c4, firmware_exception_hook_patch, 0);
GUEST_DECLARE(0x800b9158, firmware_pad_routine_patch, 0);
GUEST_DECLARE(0x800b8fe8, firmware_pad_routine_nop, 0);
GUEST_DECLARE(0x800b902c, low_pad_routine, 0);          // v1 serial port base, v0 bits to set
GUEST_DECLARE(0x800b9258, mem_zero, 2);                 // a0 address, a1 count -> a0, or 0
GUEST_DECLARE(0x800b8fd8, fw_card_init, 1);             // B(4Ah) a0 pad-support flag
GUEST_DECLARE(0x800b9208, fw_card_start, 0);            // B(4Bh)
GUEST_DECLARE(0x800b9248, fw_first_file, 2);            // B(42h) a0 pattern, a1 entry -> entry or 0
GUEST_DECLARE(0x800b6a80, fw_next_file, 1);             // B(43h) a0 entry -> entry or 0
GUEST_DECLARE(0x800b7520, fw_file_erase, 1);            // B(45h) a0 path -> 1 deleted
GUEST_DECLARE(0x800b9238, fw_card_sector_write, 3);     // B(4Eh) a0 port, a1 sector, a2 buffer
GUEST_DECLARE(0x800b9288, fw_card_sector_read, 3);      // B(4Fh) a0 port, a1 sector, a2 buffer
GUEST_DECLARE(0x800b9228, fw_card_accept_new, 1);       // B(50h) a0 port
GUEST_DECLARE(0x800b9218, fw_event_close, 1);           // B(09h) a0 event
GUEST_DECLARE(0x800b8fa8, fw_irq_chain_remove, 2);      // C(03h) a0 priority, a1 chain record
GUEST_DECLARE(0x800b8fb8, fw_irq_chain_add, 2);         // C(02h) a0 priority, a1 chain record
GUEST_DECLARE(0x800b67d0, fw_file_write, 3);            // B(35h) a0 file, a1 buffer, a2 length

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
