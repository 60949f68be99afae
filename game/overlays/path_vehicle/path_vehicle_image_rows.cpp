// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows_decl.h).
#include "game/declarations/overlays/path_vehicle/path_vehicle_decl.h"
#include "game/declarations/overlays/image_rows_decl.h"

IMAGE_ROWS(tovak3c, QEL_PATH_VEHICLE_ROWS(tovak3c));
IMAGE_ROWS(tovak3d, QEL_PATH_VEHICLE_ROWS(tovak3d));
IMAGE_ROWS(tovak3f, QEL_PATH_VEHICLE_ROWS(tovak3f));
IMAGE_ROWS(tovak3g, QEL_PATH_VEHICLE_ROWS(tovak3g));
IMAGE_ROWS(tovak4c, point_model_setup_tovak4c::offset);
