// Records of the zone effect object (`multi_buffer_machine`): its private
// block, the class parameters in its entity record, the zone list of the
// set-up, the three variant buffers and the records they hold.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"

// The class's parameters in the entity record, from entity +52.
struct multi_buffer_machine_params : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_FIELD(s16, lifetime, 0);     // seconds, variants 0 and 2; -1 unlimited
    GUEST_FIELD(u16, count, 2);        // variants 0, 2: particles per polygon; 1: emitters
    GUEST_FIELD(u32, colour, 4);       // variant 1: emitter colour, red bits 0-7, green 8-15, blue 16-23
    GUEST_FIELD(u32, class_flags, 12); // multi_buffer_machine_bits::
    using guest_record::guest_record;
    static constexpr u32 offset_in_entity = 52;
};

namespace multi_buffer_machine_bits {
constexpr u32 holds_group = 4;  // variant 1 holds object-group bit 0 while active
constexpr u32 sounds = 8;       // variant 1 plays its sounds
}  // namespace multi_buffer_machine_bits

// The private block (object +188).
struct multi_buffer_machine_block : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_FIELD(u32, class_flags, 0);  // the entity's class flags while the object lives
    GUEST_FIELD(u32, lit, 4);          // variant 0 buffer
    GUEST_FIELD(u32, arc, 8);          // variant 1 buffer
    GUEST_FIELD(u32, zone, 12);        // variant 2 buffer
    using guest_record::guest_record;
};

// One link of the set-up's zone list; the list ends in a spare link whose zone is 0.
struct multi_buffer_machine_zone_link : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(u32, next, 0);
    GUEST_FIELD(u32, zone, 4);
    using guest_record::guest_record;
};

// Variant 0: the lit particle zone.
struct multi_buffer_machine_lit_buffer : guest_record {
    static constexpr u32 record_size = 64;
    GUEST_FIELD(u32, polygon_lists, 0);    // n pointers (first quarter of the 16n block)
    GUEST_FIELD(u32, particle_arrays, 4);  // n pointers (second quarter)
    GUEST_FIELD(u32, polygon_counts, 8);   // n u16
    GUEST_FIELD(u16, zone_count, 12);
    GUEST_FIELD(u8, zone_count_low, 12);
    GUEST_FIELD(s16, zone_count_signed, 12);
    GUEST_FIELD(s16, lifetime, 14);        // frames, -1 unlimited
    GUEST_FIELD(u32, animators, 16);       // n value_animator pointers (third quarter)
    GUEST_FIELD(u32, light, 20);           // point_light handle
    GUEST_FIELD(u32, zones, 24);           // n zone pointers (fourth quarter)
    GUEST_ARRAY(s16, light_rotation, 28, 9);
    GUEST_ARRAY(s32, light_position, 48, 3);
    GUEST_FIELD(u32, sound_pairs, 60);     // n pairs of handles, -1 none
    using guest_record::guest_record;
    u32 light_matrix() const { return at + 28; }
    u32 light_slot() const { return at + 20; }
};

// The lit zone's two looping sounds of one zone (the buffer's sound_pairs).
struct multi_buffer_machine_sound_pair : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_HELD_SOUNDS(sound, 0, 2);
    using guest_record::guest_record;
};

// Variant 2: the particle zone.
struct multi_buffer_machine_zone_buffer : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_FIELD(u32, polygon_lists, 0);    // n pointers (start of the 10n block)
    GUEST_FIELD(u32, particle_arrays, 4);  // n pointers (block + 4n)
    GUEST_FIELD(u32, polygon_counts, 8);   // n u16 (block + 8n)
    GUEST_FIELD(u16, zone_count, 12);
    GUEST_FIELD(u8, zone_count_low, 12);
    GUEST_FIELD(s16, zone_count_signed, 12);
    GUEST_FIELD(s16, lifetime, 14);
    GUEST_FIELD(u32, sounds, 16);          // n handles, -1 none
    GUEST_FIELD(u32, centres, 20);         // n 16-byte entries: s32 x, y, z and a spare word
    using guest_record::guest_record;
};

// One particle of variants 0 and 2.
struct multi_buffer_machine_particle : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_ARRAY(s16, position, 0, 3);
    GUEST_FIELD(u32, position_xy, 0);
    GUEST_FIELD(u32, position_z, 4);   // z and the spare half-word, as the coprocessor takes it
    GUEST_ARRAY(s16, previous, 8, 3);
    GUEST_FIELD(u32, previous_xy, 8);
    GUEST_FIELD(u32, previous_z, 12);
    GUEST_FIELD(u8, brightness, 16);
    GUEST_FIELD(u8, kind, 17);         // 1 looping, 0 sequence
    GUEST_FIELD(u16, rise, 18);
    GUEST_FIELD(u8, growth, 20);
    GUEST_FIELD(u8, size, 21);
    GUEST_FIELD(u8, frame, 22);
    GUEST_FIELD(u8, life, 23);         // 0 free
    using guest_record::guest_record;
};

// Variant 1: the arc surface.
struct multi_buffer_machine_arc_buffer : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_FIELD(s16, polygon_count, 0);
    GUEST_FIELD(u16, emitter_count, 2);
    GUEST_FIELD(u32, polygons, 4);
    GUEST_FIELD(u32, emitters, 8);
    GUEST_ARRAY(u8, glow, 12, 3);      // red, green, blue, 5 bits each
    GUEST_FIELD(u32, mesh, 16);
    GUEST_HELD_SOUND(hum, 20);         // sound handle, -1 none
    using guest_record::guest_record;
};

struct multi_buffer_machine_emitter : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_FIELD(u32, group, 0);
    GUEST_FIELD(s16, active, 4);
    GUEST_FIELD(s16, wait, 6);
    GUEST_FIELD(u32, painted, 8);  // address of a map vertex's colour half-word, 0 none
    GUEST_FIELD(u16, saved, 12);   // its colour before, 0 none saved
    using guest_record::guest_record;
};

// The state of one ribbon triangle in the mesh's extra area.
struct multi_buffer_machine_ribbon : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_ARRAY(s16, target, 0, 3);
    GUEST_FIELD(u8, steps, 6);
    GUEST_FIELD(u8, fade, 7);
    using guest_record::guest_record;
};

// The arc parameter record of the image's data, read by the particle service.
struct multi_buffer_machine_arc_params : guest_record {
    static constexpr u32 record_size = 0x2c;
    GUEST_ARRAY(u8, setting, 0, 4);
    GUEST_FIELD(u16, floor_height, 28);
    GUEST_FIELD(u32, word_32, 32);
    using guest_record::guest_record;
};

// The parameter record of an arc emitter's particle group (group +48).
struct multi_buffer_machine_emitter_params : guest_record {
    static constexpr u32 record_size = 20;
    GUEST_FIELD(u8, state, 2);         // 6 while the emitter is placed, 0 while it waits
    GUEST_FIELD(u32, colour, 4);
    GUEST_FIELD(u32, word_8, 8);
    GUEST_ARRAY(s16, direction, 12, 3);
    using guest_record::guest_record;
};

// The data record of an arc emitter's particle group (group +44).
struct multi_buffer_machine_emitter_data : guest_record {
    static constexpr u32 record_size = 40;
    GUEST_FIELD(s32, height, 36);      // raised to the corner's y x 16
    using guest_record::guest_record;
};
