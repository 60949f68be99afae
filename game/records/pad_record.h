// One decoded controller (48 bytes): the kind of controller, mapped buttons
// with their edges, raw stick bytes, mouse buttons and movement, and the
// actuator bytes the game asks for and the driver sends.
#pragma once
#include "game/records/guest_record.h"

namespace pad_kind {
constexpr u16 none = 0x0001;
constexpr u16 digital = 0x0004;
constexpr u16 mouse = 0x0008;
constexpr u16 flag_only = 0x0010;
constexpr u16 analog = 0x0020;
constexpr u16 analog_type7 = 0x0040;
constexpr u16 multitap_slot = 0x0080;
constexpr u16 actuators_mapped = 0x0100;
}  // namespace pad_kind

struct pad_record : guest_record {
    static constexpr u32 record_size = 48;
    GUEST_FIELD(u16, kind_flags, 0);
    GUEST_FIELD(u16, setup_flags, 2);          // bit 0: actuator bytes registered for this connection
    GUEST_ARRAY(u8, actuator_request, 4, 2);   // written by the game
    GUEST_ARRAY(u8, actuator_output, 6, 2);    // sent by the driver
    GUEST_FIELD(u32, released, 8);
    GUEST_FIELD(u32, pressed, 12);
    GUEST_FIELD(u32, held, 16);
    GUEST_FIELD(u32, held_last, 20);
    GUEST_FIELD(u32, changed, 24);
    GUEST_FIELD(u32, button_map_ptr, 28);
    GUEST_FIELD(u8, left_x, 32);
    GUEST_FIELD(u8, left_y, 33);
    GUEST_FIELD(u8, right_x, 34);
    GUEST_FIELD(u8, right_y, 35);
    GUEST_FIELD(u16, mouse_released, 36);
    GUEST_FIELD(u16, mouse_pressed, 38);
    GUEST_FIELD(u16, mouse_held, 40);
    GUEST_FIELD(u16, mouse_held_last, 42);
    GUEST_FIELD(u16, mouse_changed, 44);
    GUEST_FIELD(u8, mouse_dx, 46);
    GUEST_FIELD(u8, mouse_dy, 47);
    using guest_record::guest_record;
};
