// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows.h).
#include "game/declarations/overlays/vehicle_body/vehicle_body.h"
#include "game/declarations/overlays/image_rows.h"

IMAGE_ROWS(tovak1, vehicle_body_setup_tovak1::offset, QEL_VEHICLE_BODY_ROWS(tovak1));
IMAGE_ROWS(tovak3a, vehicle_body_setup_alt::offset, QEL_VEHICLE_BODY_ROWS(tovak3a));
IMAGE_ROWS(tovak3b, QEL_VEHICLE_BODY_ROWS(tovak3b));
IMAGE_ROWS(tovak3d, QEL_VEHICLE_BODY_ROWS(tovak3d));
IMAGE_ROWS(tovak3f, QEL_VEHICLE_BODY_ROWS(tovak3f));
IMAGE_ROWS(tovak3g, QEL_VEHICLE_BODY_ROWS(tovak3g));
IMAGE_ROWS(tovak5a, QEL_VEHICLE_BODY_ROWS(tovak5a));
IMAGE_ROWS(ti, QEL_VEHICLE_BODY_ROWS(ti));
