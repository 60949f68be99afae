// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows_decl.h).
#include "game/overlays/hud_armed_unit/hud_armed_unit.h"
#include "game/declarations/overlays/image_rows_decl.h"

IMAGE_ROWS(tovak1, QEL_HUD_ARMED_UNIT_ROWS(tovak1), QEL_HUD_ARMED_UNIT_TOVAK1_ROWS);
IMAGE_ROWS(tovak2a, QEL_HUD_ARMED_UNIT_ROWS(tovak2a));
IMAGE_ROWS(tovak2b, QEL_HUD_ARMED_UNIT_ROWS(tovak2b));
IMAGE_ROWS(ti, QEL_HUD_ARMED_UNIT_ROWS(ti));

// Outside tovak1 the routines that read the turrets' module data keep the
// images' code: that data's offsets in those images are not known.
#define QEL_HUD_ARMED_UNIT_KEPT(ov)                                                                            \
    IMAGE_INTERPRETED(ov, hud_armed_unit_in_##ov.turret_setup, hud_armed_unit_turret_setup_##ov, image_data,    \
                      "the offsets of the turrets' data in this image are not known");                         \
    IMAGE_INTERPRETED(ov, hud_armed_unit_in_##ov.beam_mesh_build, hud_armed_unit_beam_mesh_build_##ov,          \
                      image_data, "the offsets of the beam mesh's data in this image are not known");          \
    IMAGE_INTERPRETED(ov, hud_armed_unit_in_##ov.turret_update, hud_armed_unit_turret_update_##ov, image_data,  \
                      "the offsets of the turrets' data in this image are not known");                         \
    IMAGE_INTERPRETED(ov, hud_armed_unit_in_##ov.carrier_setup, hud_armed_unit_carrier_setup_##ov, image_data,  \
                      "the offsets of the turrets' data in this image are not known");
QEL_HUD_ARMED_UNIT_KEPT(tovak2a)
QEL_HUD_ARMED_UNIT_KEPT(tovak2b)
QEL_HUD_ARMED_UNIT_KEPT(ti)
#undef QEL_HUD_ARMED_UNIT_KEPT
