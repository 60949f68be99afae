// `area5_char_block`: the private block of the area-5 armed character (32
// bytes): its state bits, the running ground wave, the jet's mesh instance,
// three countdowns, the claimed or carried charge and the carry offset.
#pragma once
#include "game/records/guest_record.h"

namespace area5_char_bits {
constexpr u32 wave_running = 0x1;     // a ground wave runs; the upkeep steps it
constexpr u32 carrying = 0x2;         // a charge is held at the grip
constexpr u32 interrupt = 0x4;        // raised by the upkeep, cleared by the task each cycle
constexpr u32 engaged_last = 0x8;     // the last cycle ended a rush, reposition or approach
constexpr u32 flinch_raises = 0x10;   // a flinch also raises `interrupt`
constexpr u32 obstacle_raises = 0x20; // flags E 0x2 raises `interrupt`
constexpr u32 moving = flinch_raises | obstacle_raises;
constexpr u32 weakened = 0x40;        // life below half the class's full life
constexpr u32 guarding = 0x80;
constexpr u32 flinching = 0x100;
}  // namespace area5_char_bits

struct area5_char_block : guest_record {
    static constexpr u32 record_size = 32;
    GUEST_FIELD(u32, state, 0);           // area5_char_bits::
    GUEST_FIELD(u32, wave, 4);            // nearby_cells_record of the running wave, 0 none
    GUEST_FIELD(u32, jet, 8);             // mesh_instance of the jet, 0 none
    GUEST_FIELD(u16, alert, 12);          // frames the player stays the target
    GUEST_FIELD(u16, guard, 14);          // frames of guard left
    GUEST_FIELD(u16, flinch, 16);         // frames of flinch left
    GUEST_FIELD(u32, charge, 20);         // game_object of the claimed or carried charge, 0 none
    GUEST_ARRAY(s16, carry_offset, 24, 3);  // the charge's position minus the grip at pick-up
    using guest_record::guest_record;
    bool has(u32 bits) const { return (state() & bits) != 0; }
    void set(u32 bits) const { set_state(state() | bits); }
    void clear(u32 bits) const { set_state(state() & ~bits); }
};
