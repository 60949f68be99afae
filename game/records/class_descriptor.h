// `class_descriptor`: 152 bytes describing one class of game objects, entered
// in the class table by the code-module loader. Handlers are guest code
// addresses (0 = none); the per-frame ones work on `current_object`.
#pragma once
#include "game/records/guest_record.h"

// Default entity flags +40 bits (class +12) that creation reads.
namespace class_entity_bits {
constexpr u32 variant_motion_params = 0x1000;  // per-variant type-4 motion parameters (sizing)
constexpr u32 short_actor = 0x40000;           // actor record without a script
constexpr u32 scripted_actor = 0x80000;        // actor record with a level script and an embedded task
}  // namespace class_entity_bits

struct class_descriptor : guest_record {
    static constexpr u32 record_size = 152;
    GUEST_FIELD(u32, owner_tag, 0);          // heap owner tag of the object's block
    GUEST_FIELD(u8, object_flags, 5);        // copied to object +54
    GUEST_FIELD(u8, update_order, 6);        // copied to object +120
    GUEST_FIELD(u8, display_flags, 7);       // bit 0: no health gauge on the weapon reticle
    GUEST_FIELD(u16, component_mask, 8);
    GUEST_FIELD(u16, private_size, 10);
    GUEST_FIELD(u32, entity_flags, 12);      // merged into entity +40; class_entity_bits::
    GUEST_FIELD(u32, entity_flags_b, 16);    // merged into entity +44 (0x8000 no delete event, save kind)
    GUEST_FIELD(u32, flags_c, 20);           // initial flags C
    GUEST_FIELD(u32, flags_d, 24);           // initial flags D
    GUEST_FIELD(u32, extension_mask, 28);
    GUEST_FIELD(u16, health, 32);
    GUEST_FIELD(u16, stagger_threshold, 34);  // also the event-counter limit of actors
    GUEST_FIELD(u16, damage_limit, 36);
    GUEST_FIELD(u16, contact_damage, 38);    // the amount of the object's contact hits
    GUEST_FIELD(u8, damage_column, 40);
    GUEST_FIELD(u8, base_threat, 41);        // the target info box's threat rating, 0..255
    GUEST_FIELD(u32, hit_sound, 48);
    GUEST_FIELD(u32, death_sounds, 52);
    GUEST_FIELD(s32, radius_squared, 56);
    GUEST_FIELD(u32, probe, 60);             // probe_params of the grab and reach probes
    GUEST_FIELD(u32, extra_prim_lists, 64);  // per-variant table of primitive lists, 0 none
    GUEST_FIELD(s16, height, 68);
    GUEST_FIELD(u8, probe_points_per_variant, 70);  // entries of the probe-point table per variant
    GUEST_FIELD(u8, motion_type, 71);        // 1..5
    GUEST_FIELD(u32, motion_params, 72);     // motion_params, or an array of them by variant
    GUEST_FIELD(u32, animations, 76);        // {id, animation record} pairs ended by id -1
    GUEST_FIELD(u32, anim_collector, 80);
    GUEST_FIELD(u16, part_count, 84);
    GUEST_FIELD(u32, model, 88);             // archive entry below 896, else a per-variant table
    GUEST_FIELD(u32, anim_resource, 92);
    GUEST_ARRAY(s16, shadow_size, 96, 2);
    GUEST_FIELD(u32, actor_script, 100);     // default actor script
    GUEST_FIELD(u32, entry_table_data, 104); // stored into the entry table +0
    GUEST_FIELD(u16, entry_count, 108);
    GUEST_FIELD(u16, track_count, 110);
    GUEST_FIELD(u32, create_hook, 112);
    GUEST_FIELD(u32, update_handler, 116);
    GUEST_FIELD(u32, move_handler, 120);
    GUEST_FIELD(u32, late_handler, 124);     // draw-time pass
    GUEST_FIELD(u32, behaviour_draw, 128);   // the base behaviour node's draw handler
    GUEST_FIELD(u32, model_draw, 132);       // model draw pass
    GUEST_FIELD(u32, event_handler, 136);
    GUEST_FIELD(u32, delete_hook, 140);
    GUEST_FIELD(u32, message_handler, 144);  // (entity, sender or 0, number, argument) -> result
    GUEST_FIELD(u32, class_word_148, 148);
    using guest_record::guest_record;
};

// Models are archive entries below this index; a larger class +88 is a table by variant.
constexpr u32 archive_entry_limit = 896;
