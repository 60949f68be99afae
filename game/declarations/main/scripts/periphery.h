// Level-object periphery of the main executable: vertex motion controllers,
// the notched and rounded view-mode overlays, the polygon flag switch, the
// zone extension switch, the light object, the timed effect object, the
// random drift and the strip mesh tables.
#pragma once
#include "game/records/guest_global.h"
#include "game/records/motion_controller.h"
#include "game/records/short_vector.h"
#include "runtime/core/guest_function.h"

// Vertex motion controllers (vertex_controllers.cpp). controller_list_init,
// _clear and _update are declared in game/main/world/world.h beside the level
// handler lists that run them. The step and exit routines take no argument:
// their node is controller_current.
GUEST_DECLARE(0x80090a58, controller_remove, (motion_controller node) -> void);
GUEST_DECLARE(0x80090ad4, controller_ease_step, () -> void);
GUEST_DECLARE(0x80090c04, controller_matrix_step, () -> void);
GUEST_DECLARE(0x80090d3c, controller_matrix_restore, () -> void);
GUEST_GP_GLOBAL(u32, controller_current, 3160, 0x800f0868);

// View-mode overlays (game/main/effects/view_overlays.cpp), reached through
// the view-mode table: letterbox bars, glow rows, the rounded mode's tint and
// the soft edge masks.
GUEST_DECLARE(0x8008fab0, view_mode_notched_enter, () -> void);
GUEST_DECLARE(0x8008fad4, view_mode_notched_frame, () -> void);
GUEST_DECLARE(0x800901e4, view_mode_rounded_enter, () -> void);
GUEST_DECLARE(0x80090214, view_mode_rounded_frame, () -> void);
GUEST_DECLARE(0x80090928, view_stub_empty, () -> void);
// Colour ramps (colour_keys heads) of the two modes.
constexpr u32 notched_ramp = 0x800dba9c;
constexpr u32 rounded_ramp_calm = 0x800dba44;
constexpr u32 rounded_ramp_event = 0x800dba70;
// Edge profiles, built in place on a mode's first frame.
GUEST_GLOBAL_ARRAY(u8, notched_edge_depth, 0x800df298, 192);  // E
GUEST_GLOBAL_ARRAY(u8, notch_depth, 0x800df358, 12);          // N
GUEST_GLOBAL_ARRAY(u8, rounded_corner, 0x800df364, 176);      // R

// Polygon flag switch (polygon_switch.cpp). Messages 0 set, 1 clear,
// 2 toggle the mask; 1 when taken.
GUEST_DECLARE(0x8009a0c0, polygon_switch_create, () -> void);
GUEST_DECLARE(0x8009a128, polygon_switch_message, (u32 entity, u32 object, u32 message, u32 mask) -> u32);
GUEST_DECLARE(0x8009a210, polygon_switch_update, () -> void);
GUEST_GLOBAL_ARRAY(u32, polygon_switch_polygons, 0x80100e90, 32);
constexpr u32 polygon_switch_zones_max = 10;  // the default reference array's size

// Zone extension switch (zone_switch.cpp).
GUEST_DECLARE(0x80099114, zone_extension_switch_setup, () -> void);
GUEST_DECLARE(0x8009914c, zone_extension_switch_update, () -> void);
constexpr u32 character_state_carried_exempt = 0x8000000;  // the player's state: carried objects keep their kind

// Light object (light_object.cpp).
GUEST_DECLARE(0x8009aaa0, light_object_create, () -> void);
GUEST_DECLARE(0x8009abb4, light_object_release, () -> void);
constexpr u32 light_glow_model = 64;  // archive entry of the glow sprite, also its material's slot
constexpr u32 light_colour_scratch = 0x1f800054;  // scratchpad: the light colour handed to light_point_create

// Timed effect object (timed_effect.cpp).
GUEST_DECLARE(0x8009ac0c, timed_effect_create, () -> void);
GUEST_DECLARE(0x8009b0e4, timed_effect_update, () -> void);
GUEST_DECLARE(0x8009b424, timed_effect_release, () -> void);
constexpr u32 timed_effect_animator_template = 0x800e3894;
constexpr u32 timed_effect_explosion = 0x800e3b18;

// Random drift (random_drift.cpp; declared in scripts.h).
GUEST_GP_GLOBAL(short_vector, random_drift, 3180, 0x800f087c);
GUEST_GLOBAL_ARRAY(s16, random_drift_ranges, 0x800f0470, 3);
GUEST_GLOBAL_ARRAY(s16, random_drift_steps, 0x800f0478, 3);

// Strip mesh tables (game/main/effects/strip_tables.cpp).
GUEST_DECLARE(0x80095518, strip_mesh_fill_3, () -> void);
GUEST_DECLARE(0x80096240, strip_mesh_fill_4, () -> void);
constexpr u32 strip3_vertices = 0x800fea3c, strip3_faces = 0x800fec3c;
constexpr u32 strip4_vertices = 0x800ffb3c, strip4_faces = 0x800ffdfc;
