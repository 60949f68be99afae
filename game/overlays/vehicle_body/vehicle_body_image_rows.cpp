// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows_decl.h).
#include "game/declarations/overlays/vehicle_body/vehicle_body_decl.h"
#include "game/declarations/overlays/image_rows_decl.h"

IMAGE_ROWS(tovak1, vehicle_body_setup_tovak1::offset, QEL_VEHICLE_BODY_ROWS(tovak1));
IMAGE_ROWS(tovak3a, vehicle_body_setup_alt::offset, QEL_VEHICLE_BODY_ROWS(tovak3a));
IMAGE_ROWS(tovak3b, QEL_VEHICLE_BODY_ROWS(tovak3b));
IMAGE_ROWS(tovak3d, QEL_VEHICLE_BODY_ROWS(tovak3d));
IMAGE_ROWS(tovak3f, QEL_VEHICLE_BODY_ROWS(tovak3f));
IMAGE_ROWS(tovak3g, QEL_VEHICLE_BODY_ROWS(tovak3g));
IMAGE_ROWS(tovak5a, QEL_VEHICLE_BODY_ROWS(tovak5a));
IMAGE_ROWS(ti, QEL_VEHICLE_BODY_ROWS(ti));

// The set-up of the images whose tables and mesh assets are not known keeps
// the image's code (tovak3d's is an import of level_3b_3g).
#define QEL_VEHICLE_BODY_SETUP_KEPT(ov, offset)                                                         \
    IMAGE_INTERPRETED(ov, offset, vehicle_body_setup_##ov, image_data,                                 \
                      "the offsets of its jet and beacon tables and mesh assets in this image are not known");
QEL_VEHICLE_BODY_SETUP_KEPT(tovak3b, 0x5a38)
QEL_VEHICLE_BODY_SETUP_KEPT(tovak3f, 0x618c)
QEL_VEHICLE_BODY_SETUP_KEPT(tovak3g, 0x6dd4)
QEL_VEHICLE_BODY_SETUP_KEPT(tovak5a, 0xe010)
QEL_VEHICLE_BODY_SETUP_KEPT(ti, 0x1669c)
#undef QEL_VEHICLE_BODY_SETUP_KEPT
