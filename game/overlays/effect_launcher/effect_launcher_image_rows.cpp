// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows_decl.h).
#include "game/overlays/effect_launcher/effect_launcher.h"
#include "game/declarations/overlays/image_rows_decl.h"

IMAGE_ROWS(tovak1, QEL_EFFECT_LAUNCHER_DATA_ROWS(tovak1));
IMAGE_ROWS(tovak2b, QEL_EFFECT_LAUNCHER_MESSAGE_ROW(tovak2b));
IMAGE_ROWS(tovak2c, QEL_EFFECT_LAUNCHER_MESSAGE_ROW(tovak2c));
IMAGE_ROWS(tovak3a, QEL_EFFECT_LAUNCHER_DATA_ROWS(tovak3a));
IMAGE_ROWS(tovak3b, QEL_EFFECT_LAUNCHER_ROWS(tovak3b));
IMAGE_ROWS(tovak3d, QEL_EFFECT_LAUNCHER_ROWS(tovak3d));
IMAGE_ROWS(tovak3e, QEL_EFFECT_LAUNCHER_SPAWN_ROW(tovak3e));
IMAGE_ROWS(tovak3f, QEL_EFFECT_LAUNCHER_ROWS(tovak3f));
IMAGE_ROWS(tovak4d, QEL_EFFECT_LAUNCHER_ROWS(tovak4d));
IMAGE_ROWS(ti, QEL_EFFECT_LAUNCHER_ROWS(ti));

// The routines the images keep as their own code. Every image's create and
// command: the case labels of their switches are not known. Outside tovak1
// and tovak3a, the switches and the explosion: the image's variant table,
// fade and explosion offsets are not known.
#define QEL_EFFECT_LAUNCHER_SWITCHES_KEPT(ov, first)                                                       \
    IMAGE_INTERPRETED(ov, first + effect_launcher::switch_off_at, effect_launcher_switch_off_##ov,        \
                      image_data, "the offset of its variant table in this image is not known");          \
    IMAGE_INTERPRETED(ov, first + effect_launcher::explode_at, effect_launcher_explode_##ov, image_data,  \
                      "the offsets of its fade and explosion in this image are not known");               \
    IMAGE_INTERPRETED(ov, first + effect_launcher::switch_on_at, effect_launcher_switch_on_##ov,          \
                      image_data, "the offset of its variant table in this image is not known");
#define QEL_EFFECT_LAUNCHER_CREATE_KEPT(ov, first)                                                         \
    IMAGE_INTERPRETED(ov, first, effect_launcher_create_##ov, image_data,                                 \
                      "the case labels of its model switch are not known");                               \
    IMAGE_INTERPRETED(ov, first + effect_launcher::command_at, effect_launcher_command_##ov, image_data,  \
                      "the case labels of its command switch are not known");
#define QEL_EFFECT_LAUNCHER_DATA_CREATE_KEPT(ov, ...) QEL_EFFECT_LAUNCHER_CREATE_KEPT(ov, effect_launcher_in_##ov.create)
QEL_EFFECT_LAUNCHER_DATA_IMAGES(QEL_EFFECT_LAUNCHER_DATA_CREATE_KEPT)
QEL_EFFECT_LAUNCHER_OTHER_IMAGES(QEL_EFFECT_LAUNCHER_CREATE_KEPT)
QEL_EFFECT_LAUNCHER_WITHOUT_MESSAGE(QEL_EFFECT_LAUNCHER_CREATE_KEPT)
QEL_EFFECT_LAUNCHER_OTHER_IMAGES(QEL_EFFECT_LAUNCHER_SWITCHES_KEPT)
QEL_EFFECT_LAUNCHER_WITHOUT_MESSAGE(QEL_EFFECT_LAUNCHER_SWITCHES_KEPT)
#undef QEL_EFFECT_LAUNCHER_DATA_CREATE_KEPT
#undef QEL_EFFECT_LAUNCHER_CREATE_KEPT
#undef QEL_EFFECT_LAUNCHER_SWITCHES_KEPT
