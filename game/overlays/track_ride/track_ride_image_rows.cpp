// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows_decl.h).
#include "game/overlays/track_ride/track_ride.h"
#include "game/overlays/track_ride/track_ride_control.h"
#include "game/declarations/overlays/image_rows_decl.h"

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

// tovak4b's set-up, message handler and explosion keep the image's code: they
// read the image's actor scripts, class descriptor and explosion, whose
// offsets there are not known.
IMAGE_INTERPRETED(tovak4b, track_ride_control_in_tovak4b.setup, track_ride_control_setup_tovak4b, image_data,
                  "the offsets of its actor scripts and class descriptor in this image are not known");
IMAGE_INTERPRETED(tovak4b, track_ride_control_in_tovak4b.message, track_ride_control_message_tovak4b, image_data,
                  "the offsets of its actor scripts in this image are not known");
IMAGE_INTERPRETED(tovak4b, track_ride_control_in_tovak4b.explode, track_ride_control_explode_tovak4b, image_data,
                  "the offset of its explosion in this image is not known");
