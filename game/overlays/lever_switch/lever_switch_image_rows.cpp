// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows_decl.h).
#include "game/overlays/lever_switch/lever_switch.h"
#include "game/declarations/overlays/image_rows_decl.h"

IMAGE_ROWS(tovak1, QEL_LEVER_SWITCH_TOVAK1_ROWS);
IMAGE_ROWS(tovak2b, lever_switch_release_tovak2b::offset);
IMAGE_ROWS(tovak3a, QEL_LEVER_SWITCH_ROWS(tovak3a));
IMAGE_ROWS(tovak3b, QEL_LEVER_SWITCH_ROWS(tovak3b));
IMAGE_ROWS(tovak3c, QEL_LEVER_SWITCH_ROWS(tovak3c));
IMAGE_ROWS(tovak3d, QEL_LEVER_SWITCH_ROWS(tovak3d));
IMAGE_ROWS(tovak3e, QEL_LEVER_SWITCH_ROWS(tovak3e));
IMAGE_ROWS(tovak3f, QEL_LEVER_SWITCH_ROWS(tovak3f));
IMAGE_ROWS(tovak4a, QEL_LEVER_SWITCH_ROWS(tovak4a));
IMAGE_ROWS(tovak4b, QEL_LEVER_SWITCH_ROWS(tovak4b), lever_switch_release_tovak4b_b::offset);
IMAGE_ROWS(tovak4c, QEL_LEVER_SWITCH_ROWS(tovak4c));
IMAGE_ROWS(tovak5a, QEL_LEVER_SWITCH_ROWS(tovak5a));
IMAGE_ROWS(tovak6a, QEL_LEVER_SWITCH_ROWS(tovak6a));
IMAGE_ROWS(tovak6b, QEL_LEVER_SWITCH_ROWS(tovak6b));
IMAGE_ROWS(ti, QEL_LEVER_SWITCH_ROWS(ti));

// Outside tovak1 the set-up and the message handler keep the images' code:
// they read the image's geometry table, mesh asset and jump table, whose
// offsets in those images are not known.
#define QEL_LEVER_SWITCH_KEPT(ov)                                                                         \
    IMAGE_INTERPRETED(ov, lever_switch_release_##ov::offset - lever_switch::release_at,                   \
                      lever_switch_setup_##ov, image_data,                                               \
                      "the offsets of its geometry table and mesh asset in this image are not known");   \
    IMAGE_INTERPRETED(ov, lever_switch_release_##ov::offset - lever_switch::release_at + lever_switch::message_at, \
                      lever_switch_message_##ov, image_data,                                             \
                      "the offset of its jump table in this image is not known");
QEL_LEVER_SWITCH_KEPT(tovak3a)
QEL_LEVER_SWITCH_KEPT(tovak3b)
QEL_LEVER_SWITCH_KEPT(tovak3c)
QEL_LEVER_SWITCH_KEPT(tovak3d)
QEL_LEVER_SWITCH_KEPT(tovak3e)
QEL_LEVER_SWITCH_KEPT(tovak3f)
QEL_LEVER_SWITCH_KEPT(tovak4a)
QEL_LEVER_SWITCH_KEPT(tovak4b)
QEL_LEVER_SWITCH_KEPT(tovak4c)
QEL_LEVER_SWITCH_KEPT(tovak5a)
QEL_LEVER_SWITCH_KEPT(tovak6a)
QEL_LEVER_SWITCH_KEPT(tovak6b)
QEL_LEVER_SWITCH_KEPT(ti)
#undef QEL_LEVER_SWITCH_KEPT
