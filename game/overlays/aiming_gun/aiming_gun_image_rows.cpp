// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows_decl.h).
#include "game/declarations/overlays/aiming_gun/aiming_gun_decl.h"
#include "game/declarations/overlays/image_rows_decl.h"

IMAGE_ROWS(tovak1, aiming_gun_create_tovak1::offset, aiming_gun_release_tovak1::offset,
           aiming_gun_update_tovak1::offset, aiming_gun_frame_start_tovak1::offset,
           gun_fire_shot_tovak1::offset, aiming_gun_flag_toggle_tovak1::offset,
           aiming_gun_flag_test_tovak1::offset, aiming_gun_reload_tovak1::offset,
           aiming_gun_target_far_tovak1::offset, aiming_gun_message_tovak1::offset,
           aiming_gun_is_variant_1_tovak1::offset);
IMAGE_ROWS(tovak2a, QEL_AIMING_GUN_ROWS(tovak2a));
IMAGE_ROWS(tovak2b, QEL_AIMING_GUN_ROWS(tovak2b));
IMAGE_ROWS(tovak2c, QEL_AIMING_GUN_ROWS(tovak2c));
IMAGE_ROWS(tovak3a, QEL_AIMING_GUN_ROWS(tovak3a));
IMAGE_ROWS(tovak3b, QEL_AIMING_GUN_ROWS(tovak3b));
IMAGE_ROWS(tovak3c, QEL_AIMING_GUN_ROWS(tovak3c));
IMAGE_ROWS(tovak3d, QEL_AIMING_GUN_ROWS(tovak3d));
IMAGE_ROWS(tovak3e, QEL_AIMING_GUN_ROWS(tovak3e));
IMAGE_ROWS(tovak3f, QEL_AIMING_GUN_ROWS(tovak3f));
IMAGE_ROWS(tovak4b, QEL_AIMING_GUN_ROWS(tovak4b));
IMAGE_ROWS(tovak4c, QEL_AIMING_GUN_ROWS(tovak4c));
IMAGE_ROWS(tovak5a, QEL_AIMING_GUN_ROWS(tovak5a));
IMAGE_ROWS(ti, QEL_AIMING_GUN_ROWS(ti), QEL_AIMING_GUN_B_RANGE_ROW(ti));

// The routines the images keep as their own code. Every image's event
// handler: the code offsets of the three reactions its hit-class table names
// are not known (aiming_gun_event, the body, is tested over a layout that
// gives them).
#define QEL_AIMING_GUN_EVENT_KEPT(ov, first)                                                              \
    IMAGE_INTERPRETED(ov, first + aiming_gun::event_at, aiming_gun_event_##ov, image_data,               \
                      "the code offsets of the reactions its hit-class table names are not known");
QEL_AIMING_GUN_IMAGES(QEL_AIMING_GUN_EVENT_KEPT)
#undef QEL_AIMING_GUN_EVENT_KEPT
// The create handler and the aiming update outside tovak1.
#define QEL_AIMING_GUN_SETUP_KEPT(ov, first)                                                              \
    IMAGE_INTERPRETED(ov, first, aiming_gun_create_##ov, image_data,                                     \
                      "its mesh assets and aiming scratch in this image are not known");                  \
    IMAGE_INTERPRETED(ov, first + aiming_gun::update_at, aiming_gun_update_##ov, image_data,             \
                      "its aiming scratch in this image is not known");
QEL_AIMING_GUN_OTHER_IMAGES(QEL_AIMING_GUN_SETUP_KEPT)
#undef QEL_AIMING_GUN_SETUP_KEPT
