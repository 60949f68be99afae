// The controller driver's globals (0x800eed40): routine slots through which
// the exchange engine, the configuration machine and the front end call one
// another, the frame's progress, and program-image words naming the hardware
// registers, the serviced ports and the exchange steps.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/irq_chain_record.h"

struct pad_driver_globals : guest_record {
    static constexpr u32 record_size = 0x9c;
    GUEST_FIELD(u32, port_finish_slot, 0x00);
    GUEST_FIELD(u32, config_reset_slot, 0x04);
    GUEST_FIELD(u32, tx_byte_slot, 0x08);
    GUEST_FIELD(u32, actuator_enable_slot, 0x0c);
    GUEST_FIELD(u32, port_record_get_slot, 0x14);
    GUEST_FIELD(u32, config_choose_slot, 0x18);
    GUEST_FIELD(u32, config_busy_slot, 0x1c);
    GUEST_FIELD(u32, publish_slot, 0x20);
    GUEST_FIELD(u32, retire_slot, 0x24);
    GUEST_FIELD(u32, vblank_hook, 0x28);        // program data
    GUEST_FIELD(u32, first_port_hook_b, 0x2c);  // program data, called second
    GUEST_FIELD(u32, first_port_hook_a, 0x30);  // program data, called first
    GUEST_FIELD(u32, port_records, 0x34);
    GUEST_FIELD(u32, enabled, 0x38);
    GUEST_FIELD(u32, hooks_enabled, 0x3c);      // program data
    GUEST_FIELD(s32, current_port, 0x40);
    GUEST_FIELD(u32, step_index, 0x44);
    GUEST_FIELD(s32, power_used, 0x48);
    GUEST_FIELD(u32, multitap_request, 0x4c);
    GUEST_FIELD(s32, first_port, 0x50);         // program data
    GUEST_FIELD(s32, last_port, 0x54);          // program data
    GUEST_ARRAY(s32, publication_pending, 0x58, 2);  // 0 = completed, still to publish; -1 none
    GUEST_SUBRECORD(irq_chain_record, chain, 0x60);
    GUEST_FIELD(u32, irq_register_word, 0x74);      // interrupt status; the mask follows it
    GUEST_FIELD(u32, serial_register_word, 0x78);   // controller serial port
    GUEST_FIELD(s32, data_remaining, 0x7c);
    GUEST_FIELD(u32, multitap_mode, 0x84);
    GUEST_ARRAY(u32, step_table, 0x88, 5);          // program data
    using guest_record::guest_record;
};
