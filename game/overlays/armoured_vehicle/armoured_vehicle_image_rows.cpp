// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows_decl.h).
#include "game/overlays/armoured_vehicle/armoured_vehicle.h"
#include "game/declarations/overlays/image_rows_decl.h"

IMAGE_ROWS(tovak3a, QEL_ARMOURED_VEHICLE_ROWS);

// The copies other images carry keep the images' code (one line for each
// copy: their offsets are not known).
IMAGE_INTERPRETED(tovak3b, image_offset_unknown, armoured_vehicle_tovak3b, image_data,
                  "the class's and its shell's copy: the offsets of their routines and data in this image are not known");
IMAGE_INTERPRETED(tovak3d, image_offset_unknown, armoured_vehicle_tovak3d, image_data,
                  "the class's and its shell's copy: the offsets of their routines and data in this image are not known");
IMAGE_INTERPRETED(tovak3f, image_offset_unknown, armoured_vehicle_tovak3f, image_data,
                  "the class's and its shell's copy: the offsets of their routines and data in this image are not known");
IMAGE_INTERPRETED(tovak3g, image_offset_unknown, armoured_vehicle_tovak3g, image_data,
                  "the class's and its shell's copy: the offsets of their routines and data in this image are not known");
IMAGE_INTERPRETED(tovak5a, image_offset_unknown, armoured_vehicle_tovak5a, image_data,
                  "the class's and its shell's copy: the offsets of their routines and data in this image are not known");
IMAGE_INTERPRETED(ti, image_offset_unknown, armoured_vehicle_ti, image_data,
                  "the class's and its shell's copy: the offsets of their routines and data in this image are not known");
