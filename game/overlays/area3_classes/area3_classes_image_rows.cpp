// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows_decl.h).
#include "game/declarations/overlays/area3_classes/controller_hooks_decl.h"
#include "game/overlays/area3_classes/effect_trigger.h"
#include "game/overlays/area3_classes/grid_effect.h"
#include "game/overlays/area3_classes/linked_group.h"
#include "game/overlays/area3_classes/message_machine.h"
#include "game/declarations/overlays/area3_classes/mounted_gun_decl.h"
#include "game/declarations/overlays/area3_classes/mounted_gun_meshes_decl.h"
#include "game/overlays/area3_classes/point_tables.h"
#include "game/declarations/overlays/area3_classes/sentry_gun_decl.h"
#include "game/declarations/overlays/image_rows_decl.h"

// The mounted gun's rows in an image.
#define QEL_GUN_ROWS(ov)                                                                                   \
    mesh_drift_update_##ov::offset, mesh_fade_update_##ov::offset, trail_strip_build_##ov::offset,           \
        mounted_gun_setup_##ov::offset, mounted_gun_effect_refresh_##ov::offset, mounted_gun_release_##ov::offset, \
        mounted_gun_update_##ov::offset, mounted_gun_weapons_update_##ov::offset,                           \
        mounted_gun_senses_update_##ov::offset, mounted_gun_motion_mark_##ov::offset, mounted_gun_halt_##ov::offset, \
        mounted_gun_resume_##ov::offset, mounted_gun_projectile_launch_##ov::offset,                         \
        mounted_gun_beam_fire_##ov::offset, mounted_gun_release_parts_##ov::offset,                          \
        mounted_gun_point_beyond_target_##ov::offset, mounted_gun_point_around_target_##ov::offset,          \
        mounted_gun_is_weakened_##ov::offset,                                                              \
        mounted_gun_event_##ov::offset, mounted_gun_message_##ov::offset

// Each statement hands one image a flat list of function offsets, put together from the row macros
// of the classes and from single entries written out by hand. The macros paste the image name onto
// each function name, so a class can be listed only for an image in which its functions are
// declared; any other pairing does not compile. The macros in a statement thus show which classes
// the image carries. Each image has one statement here, and those that list the mounted gun list
// the point tables too.
IMAGE_ROWS(tovak3b, QEL_SENTRY_GUN_ROWS(tovak3b));
IMAGE_ROWS(tovak3c, QEL_MESSAGE_MACHINE_ROWS(tovak3c));
// The effect trigger's three offsets follow from its set-up at 0xada4 in this image: the message
// handler is at 0xada4 + 0xec = 0xae90 and the zone opening at 0xada4 + 0x16c = 0xaf10.
IMAGE_ROWS(tovak3d, QEL_MESSAGE_MACHINE_ROWS(tovak3d), QEL_EFFECT_TRIGGER_ROWS(tovak3d));
// Here the grid effect's set-up is at 0x25ec, so its rows come out as 0x25ec, 0x2608, 0x2658,
// 0x2750 and 0x2824.
IMAGE_ROWS(tovak3e, QEL_SENTRY_GUN_ROWS(tovak3e), QEL_CONTROLLER_HOOKS_ROWS(tovak3e),
           QEL_GRID_EFFECT_ROWS(tovak3e));
IMAGE_ROWS(tovak3f, QEL_MESSAGE_MACHINE_ROWS(tovak3f), QEL_EFFECT_TRIGGER_ROWS(tovak3f));
// This image spells out the same twenty mounted gun functions that QEL_GUN_ROWS names, with the
// mesh and trail functions at the end instead of the front. A function added to or dropped from
// that macro has to be changed here by hand as well.
IMAGE_ROWS(tovak3g, QEL_CONTROLLER_HOOKS_ROWS(tovak3g), mounted_gun_setup_tovak3g::offset,
           mounted_gun_effect_refresh_tovak3g::offset, mounted_gun_release_tovak3g::offset,
           mounted_gun_update_tovak3g::offset, mounted_gun_weapons_update_tovak3g::offset,
           mounted_gun_senses_update_tovak3g::offset, mounted_gun_motion_mark_tovak3g::offset,
           mounted_gun_halt_tovak3g::offset, mounted_gun_resume_tovak3g::offset,
           mounted_gun_projectile_launch_tovak3g::offset, mounted_gun_beam_fire_tovak3g::offset,
           mounted_gun_release_parts_tovak3g::offset, mounted_gun_point_beyond_target_tovak3g::offset,
           mounted_gun_point_around_target_tovak3g::offset, mounted_gun_is_weakened_tovak3g::offset,
           mounted_gun_event_tovak3g::offset, mounted_gun_message_tovak3g::offset,
           QEL_POINT_TABLES_ROWS(tovak3g), linked_group_setup_tovak3g::offset,
           linked_group_update_tovak3g::offset, linked_group_dispatch_tovak3g::offset,
           object_is_player_target_tovak3g::offset, mesh_drift_update_tovak3g::offset,
           mesh_fade_update_tovak3g::offset, trail_strip_build_tovak3g::offset);
IMAGE_ROWS(tovak4b, QEL_GUN_ROWS(tovak4b), QEL_POINT_TABLES_ROWS(tovak4b));
IMAGE_ROWS(tovak4c, QEL_SENTRY_GUN_ROWS(tovak4c), QEL_GRID_EFFECT_ROWS(tovak4c), QEL_GUN_ROWS(tovak4c),
           QEL_POINT_TABLES_ROWS(tovak4c));
IMAGE_ROWS(tovak4d, QEL_SENTRY_GUN_ROWS(tovak4d), QEL_GUN_ROWS(tovak4d), QEL_POINT_TABLES_ROWS(tovak4d));
IMAGE_ROWS(tovak5a, QEL_CONTROLLER_HOOKS_ROWS(tovak5a), QEL_GUN_ROWS(tovak5a),
           QEL_POINT_TABLES_ROWS(tovak5a));
// The shared effect refresh has no row macro, so the images that carry it name its single offset
// directly.
IMAGE_ROWS(tovak6a, QEL_SENTRY_GUN_ROWS(tovak6a), shared_effect_refresh_tovak6a::offset,
           QEL_GUN_ROWS(tovak6a), QEL_POINT_TABLES_ROWS(tovak6a));
IMAGE_ROWS(tovak6b, shared_effect_refresh_tovak6b::offset, QEL_GUN_ROWS(tovak6b),
           QEL_POINT_TABLES_ROWS(tovak6b));
IMAGE_ROWS(tovak6c, QEL_SENTRY_GUN_ROWS(tovak6c), QEL_GUN_ROWS(tovak6c), QEL_POINT_TABLES_ROWS(tovak6c));
IMAGE_ROWS(tovak6d, QEL_GUN_ROWS(tovak6d), QEL_POINT_TABLES_ROWS(tovak6d));
// The linked group comes through its macro here, while tovak3g names its functions one by one; a
// change to the group's functions touches both places.
IMAGE_ROWS(ti, QEL_SENTRY_GUN_ROWS(ti), QEL_GRID_EFFECT_ROWS(ti), shared_effect_refresh_ti::offset,
           QEL_GUN_ROWS(ti), QEL_POINT_TABLES_ROWS(ti), QEL_LINKED_GROUP_ROWS(ti));

#undef QEL_GUN_ROWS
