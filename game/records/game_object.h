// `game_object`: one live thing of a level, a zeroed heap block: the 196-byte
// base below, then the class's private block (+196), then its components at the
// offsets creation gives them. The list sentinels `object_list` and
// `dying_list` are full-size records too.
#pragma once
#include "game/records/gte_matrix.h"
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"

// Magic word (+8): "ENTI" while the object exists, "ENTD" once freed.
constexpr u32 object_magic_live = 0x49544e45;
constexpr u32 object_magic_freed = 0x44544e45;

// Life state (signed byte +55).
namespace life_state {
constexpr s32 held = -1;      // held by character_hold, still alive
constexpr s32 dying = -2;     // marked, delete event pending
constexpr s32 released = -3;  // on the dying list; freed when it reaches -5
constexpr s32 freed = -5;
}  // namespace life_state

// Object flags byte (+54, class byte +5).
namespace object_flags {
constexpr u32 character = 0x1;  // has the character controller
constexpr u32 harmful = 0x40;   // harmful to stand on
constexpr u32 frozen_carrier = 0x10;  // carries no riders while the world is frozen
}

// Flags A (+96).
namespace flags_a_bits {
constexpr u32 spawned = 0x1;
constexpr u32 player = 0x4;
constexpr u32 no_floor_snap = 0x8;
constexpr u32 activated = 0x10;
constexpr u32 no_group_death_position = 0x80;
constexpr u32 is_new = 0x400;            // cleared by the first model draw pass
constexpr u32 group_hidden = 0x4000;
constexpr u32 created = 0x8000;
constexpr u32 move_while_drawn = 0x10000;
constexpr u32 skeleton_idle_when_hidden = 0x20000;
constexpr u32 entity_written_back = 0xffffc030;  // bits that return to entity flags +40
}  // namespace flags_a_bits

// Flags B (+100).
namespace flags_b_bits {
constexpr u32 killed = 0x1;
constexpr u32 never_culled = 0x2;
constexpr u32 home_on_release = 0x4;
constexpr u32 respawnable = 0x8;
constexpr u32 killed_b = 0x40;
constexpr u32 heading_valid = 0x80;
constexpr u32 survive_cull = 0x100;
constexpr u32 loot_dropped = 0x200;
constexpr u32 group_death_recorded = 0x400;
constexpr u32 entity_deleted = 0x800;   // entity flags +44 only
constexpr u32 health_floor = 0x10000;
}  // namespace flags_b_bits

// Flags C (+104).
namespace flags_c_bits {
constexpr u32 no_damage = 0x1;
constexpr u32 no_mount_update = 0x6;
constexpr u32 group_defaults = 0x21;
constexpr u32 mounted = 0x100000;
constexpr u32 beyond_near = 0x200000;
constexpr u32 beyond_far = 0x400000;
constexpr u32 disabled = 0x800000;
constexpr u32 suspended = 0x1000000;
constexpr u32 skipped = disabled | suspended;  // the passes skip the object's steps
constexpr u32 centre_raised = 0x4000000;
// Motion.
constexpr u32 no_post_step = 0x2, no_replacement = 0x4, no_gravity = 0x8, bounces = 0x80,
              ignores_commands = 0x200, airborne = 0x800, brake = 0x1000, hard_landing = 0x2000,
              edge_held = 0x80000, motion_no_edge = 0x40000;
constexpr u32 pull_checks_contact = 0x20000;  // a pull drops a held object the body does not touch
constexpr u32 guarding = 0x40000000;
constexpr u32 aim_raised_half = 0x80000000;  // walkers aim half the height up
constexpr u32 death_alternative = 0x800;  // a character dies with the other death action
}  // namespace flags_c_bits

// Flags D (+108).
namespace flags_d_bits {
constexpr u32 not_drawn = 0x1;
constexpr u32 colour_unlinked = 0x8;
constexpr u32 shadow = 0xc0;  // either bit: the object has a drop shadow
constexpr u32 grouped = 0x2000;
constexpr u32 anim_signals = 0x1e0000;
constexpr u32 surface_group = 0x2000000;  // also: standing on damaging ground
// Motion and control (some share anim_signals' bits).
constexpr u32 lethal_immune = 0x800, no_fall_death = 0x1000, push_immune = 0x2000,
              moving_b = 0x10000, aim_moving = 0x20000, moving = 0x40000, death_fade = 0x100000,
              warp_cleared = 0x200000, no_fall_death_b = 0x400000, hazard_contact = 0x800000,
              lethal_contact = 0x1000000, damaging_ground = 0x2000000;
constexpr u32 second_hit_sound = 0x8000000;
constexpr u32 aim_point_fixed = 0x10000000;
constexpr u32 cleared_when_dying = 0x20000000;
constexpr u32 full_bright = 0x80000000;
// Recomputed by the zone step of characters.
constexpr u32 in_event_zone = 0x200000, in_warp_zone = 0x400000, in_action_zone = 0x40000000;
}  // namespace flags_d_bits

// Flags E (+128).
namespace flags_e_bits {
constexpr u32 hurt = 0x1;
constexpr u32 damaged = 0x40;
constexpr u32 track_active = 0x10000;
constexpr u32 dying = 0x40000;
constexpr u32 message_0 = 0x4000000;
}  // namespace flags_e_bits

// Component bits of the class's component mask (class u16 +8).
namespace component {
constexpr u32 model_instance = 0x1;
constexpr u32 part_set = 0x2;
constexpr u32 shadow = 0x4;
constexpr u32 collision_body = 0x8;
constexpr u32 ground = 0x10;
constexpr u32 motion = 0x20;
constexpr u32 colour = 0x40;
constexpr u32 mount = 0x80;
constexpr u32 entry_table = 0x100;
constexpr u32 track = 0x200;
constexpr u32 class_copy = 0x400;
constexpr u32 behaviour_node = 0x800;
constexpr u32 entity_copy = 0x1000;
constexpr u32 character = 0x2000;
constexpr u32 actor = 0x4000;
constexpr u32 extension = 0x8000;
}  // namespace component

struct game_object : guest_record {
    static constexpr u32 record_size = 196;
    GUEST_FIELD(u32, prev, 0);             // previous record of the list it is in
    GUEST_FIELD(u32, next, 4);             // next record of that list
    GUEST_FIELD(u32, magic, 8);            // object_magic_live / object_magic_freed
    GUEST_FIELD(u32, class_desc, 12);      // class_descriptor, or the object's own copy
    GUEST_FIELD(u32, entity, 16);          // entity_record, a heap copy or the object's own copy
    GUEST_SUBRECORD(gte_matrix, placement, 20);  // rotation +20..+37, position +40..+48
    GUEST_ARRAY(s16, rotation, 20, 9);     // 3 x 3, row by row, 4096 = 1.0
    GUEST_ARRAY(s32, position, 40, 3);     // x, y, z in world units
    GUEST_FIELD(s32, position_x, 40);
    GUEST_FIELD(s32, position_y, 44);
    GUEST_FIELD(s32, position_z, 48);
    GUEST_FIELD(s16, scale, 52);           // 4096 = 1.0
    GUEST_FIELD(u8, object_flags, 54);     // object_flags::, class byte +5
    GUEST_FIELD(s8, life_state, 55);       // life_state::
    GUEST_FIELD(s32, radius_squared, 56);
    GUEST_ARRAY(s16, centre, 60, 3);       // centre point, written in the draw pass
    GUEST_FIELD(u32, centre_xy, 60);       // its x | y << 16 as one word
    GUEST_FIELD(u16, radius, 66);
    GUEST_ARRAY(s16, aim_point, 68, 3);
    GUEST_FIELD(u32, pending_events, 76);  // object_event list, linked through +36
    GUEST_FIELD(u32, parent, 80);          // 0 for a root object
    GUEST_FIELD(u32, child_link, 84);      // root: first child; child: next sibling
    GUEST_HELD_SOUND(sound_handle, 88);    // -1 none
    GUEST_FIELD(u32, map_cell, 92);        // grid_cell under the object as its class last found it, 0 none
    GUEST_FIELD(u32, flags_a, 96);
    GUEST_FIELD(u32, flags_b, 100);
    GUEST_FIELD(u32, flags_c, 104);
    GUEST_FIELD(u32, flags_d, 108);
    GUEST_FIELD(s16, guard, 112);
    GUEST_FIELD(s16, health, 114);
    GUEST_FIELD(u16, damage_total, 116);
    GUEST_FIELD(u16, damage_recent, 118);  // since the last hit reaction
    GUEST_FIELD(u8, update_order, 120);    // the live list is sorted by it, ascending
    GUEST_FIELD(u8, anim_request_flags, 121);
    GUEST_FIELD(u8, death_reason, 122);
    GUEST_ARRAY(u16, anim_request, 124, 2);  // slot 0 part 0, slot 1 part 1; 0xff none
    GUEST_FIELD(u32, flags_e, 128);
    GUEST_FIELD(u32, behaviour_top, 132);  // behaviour_node, 0 = empty
    GUEST_FIELD(u32, model_instance, 136);
    GUEST_FIELD(u32, part_set, 140);
    GUEST_FIELD(u32, shadow, 144);
    GUEST_FIELD(u32, collision_body, 148);
    GUEST_FIELD(u32, ground, 152);
    GUEST_FIELD(u32, motion, 156);
    GUEST_FIELD(u32, colour, 160);
    GUEST_FIELD(u32, mount, 164);
    GUEST_FIELD(u32, entry_table, 168);
    GUEST_FIELD(u32, track, 172);
    GUEST_FIELD(u32, character, 176);
    GUEST_FIELD(u32, actor, 180);
    GUEST_FIELD(u32, extension, 184);
    GUEST_FIELD(u32, private_block, 188);  // object + 196 when the class has one, else 0
    using guest_record::guest_record;

    bool has_flags_a(u32 bits) const { return (flags_a() & bits) != 0; }
    bool has_flags_b(u32 bits) const { return (flags_b() & bits) != 0; }
    bool has_flags_c(u32 bits) const { return (flags_c() & bits) != 0; }
    bool has_flags_d(u32 bits) const { return (flags_d() & bits) != 0; }
    bool skipped_by_passes() const { return has_flags_c(flags_c_bits::skipped); }
    bool is_character() const { return (object_flags() & object_flags::character) != 0; }
};
