// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows.h).
#include "game/overlays/track_ride/track_ride.h"
#include "game/overlays/track_ride/track_ride_control.h"
#include "game/declarations/overlays/image_rows.h"

IMAGE_ROWS(tovak1, QEL_TRACK_RIDE_CONTROL_TOVAK1_ROWS);
IMAGE_ROWS(tovak3c, QEL_TRACK_RIDE_ROWS(tovak3c));
IMAGE_ROWS(tovak3d, QEL_TRACK_RIDE_ROWS(tovak3d));
IMAGE_ROWS(tovak3e, QEL_TRACK_RIDE_ROWS(tovak3e));
IMAGE_ROWS(tovak3f, QEL_TRACK_RIDE_ROWS(tovak3f));
IMAGE_ROWS(tovak4b, QEL_TRACK_RIDE_ROWS(tovak4b), QEL_TRACK_RIDE_CONTROL_CALLBACK_ROWS(tovak4b));
IMAGE_ROWS(tovak4c, QEL_TRACK_RIDE_ROWS(tovak4c));
IMAGE_ROWS(tovak4e, QEL_TRACK_RIDE_ROWS(tovak4e));
IMAGE_ROWS(tovak6a, QEL_TRACK_RIDE_ROWS(tovak6a));
IMAGE_ROWS(ti, QEL_TRACK_RIDE_ROWS(ti));
