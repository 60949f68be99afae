// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows_decl.h).
#include "game/overlays/area4_projectile/area4_projectile.h"
#include "game/declarations/overlays/image_rows_decl.h"

IMAGE_ROWS(tovak4d, QEL_AREA4_PROJECTILE_ROWS(tovak4d));
IMAGE_ROWS(ti, QEL_AREA4_PROJECTILE_ROWS(ti));

// tovak6b's copy (the set-up, the update and the message handler) keeps the
// image's code: the offsets of its programmes and particle templates there
// are not known.
IMAGE_INTERPRETED(tovak6b, 0xe3ec, area4_projectile_init_tovak6b, image_data,
                  "the offsets of its programmes and particle templates in this image are not known");
IMAGE_INTERPRETED(tovak6b, 0xe3ec + area4_projectile::update_at, area4_projectile_update_tovak6b, image_data,
                  "the offsets of its programmes and particle templates in this image are not known");
IMAGE_INTERPRETED(tovak6b, 0xe3ec + area4_projectile::message_at, area4_projectile_message_tovak6b, image_data,
                  "the offsets of its programmes in this image are not known");
