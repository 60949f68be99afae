// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows.h).
#include "game/declarations/overlays/aiming_gun/aiming_gun.h"
#include "game/declarations/overlays/image_rows.h"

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
