// The controller driver's record of one port (240 bytes): the exchange in
// progress, the configuration state machine, the capability tables and the
// actuator output.
#pragma once
#include "game/records/guest_record.h"

struct pad_port_record : guest_record {
    static constexpr u32 record_size = 240;
    GUEST_FIELD(u32, mode_table, 0);            // u16 mode identifiers
    GUEST_FIELD(u32, actuator_table, 4);        // 5-byte actuator entries
    GUEST_FIELD(u32, combination_table, 8);     // 8-byte headers, then data
    GUEST_FIELD(u32, spare_word, 12);           // cleared at start-up
    GUEST_FIELD(u32, owner, 16);                // the record itself
    GUEST_FIELD(u32, request_routine, 20);      // 0 = default query stages
    GUEST_FIELD(u32, completion_routine, 24);   // 0 = default query stages
    GUEST_FIELD(u32, align_source, 32);         // six bytes of an alignment request
    GUEST_FIELD(u8, single_parameter, 36);
    GUEST_FIELD(u32, output_bytes, 40);         // actuator levels of the game
    GUEST_FIELD(u32, parameters, 44);           // parameter bytes of the pending command
    GUEST_FIELD(u32, receive_buffer, 48);       // the port's pad_receive_buffer
    GUEST_FIELD(u8, output_count, 52);
    GUEST_FIELD(u8, received_count, 53);
    GUEST_FIELD(u8, parameter_count, 54);
    GUEST_FIELD(u8, pending_command, 55);       // 0 = plain read
    GUEST_FIELD(u8, previous_command, 56);
    GUEST_FIELD(u8, foreign_busy, 57);          // read only when the owner is another record
    GUEST_FIELD(u32, raw_buffer, 60);           // identifier, marker, data
    GUEST_FIELD(u32, send_buffer, 64);
    GUEST_FIELD(u8, receive_index, 68);         // 255 = discard the next byte
    GUEST_FIELD(u8, sent_count, 69);
    GUEST_FIELD(u8, config_state, 70);          // 0 idle, 1 enter, 2..253 stages, 254 leave, 255 done
    GUEST_FIELD(u8, query_index, 71);
    GUEST_FIELD(u8, combination_remaining, 72);
    GUEST_FIELD(u8, config_report, 73);         // 1 started, 2 given up, 4 reading tables, 6 complete
    GUEST_FIELD(u8, consecutive_failures, 74);
    GUEST_FIELD(u32, failure_count, 76);
    GUEST_FIELD(u8, requested_mode, 81);
    GUEST_FIELD(u8, requested_lock, 82);
    GUEST_FIELD(u8, mode_unchanged, 83);
    GUEST_ARRAY(u8, enables, 87, 6);            // output byte i is sent this frame
    GUEST_ARRAY(u8, alignment, 93, 6);          // actuator driven by output byte i, 0xff none
    GUEST_FIELD(u8, mode_count, 227);
    GUEST_FIELD(u8, mode_index, 228);
    GUEST_FIELD(u16, mode_id, 230);             // 0 until the configuration has read it
    GUEST_FIELD(u8, device_type, 232);          // high nibble of the identifier
    GUEST_FIELD(u8, actuator_count, 233);
    GUEST_FIELD(u8, combination_count, 234);
    GUEST_FIELD(u16, combination_bytes, 236);
    GUEST_FIELD(u16, previous_answer, 238);     // 0xffff = none
    using guest_record::guest_record;

    static constexpr u32 capability_offset = 99;  // 128 bytes up to +226
    static constexpr u32 capability_size = 128;
    u32 capability_buffer() const { return at + capability_offset; }
    u8 raw(u32 n) const { return guest_read8(*ctx, raw_buffer() + n); }
    void set_raw(u32 n, u8 v) const { guest_write8(*ctx, raw_buffer() + n, v); }
};
