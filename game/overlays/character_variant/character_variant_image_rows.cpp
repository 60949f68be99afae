// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows.h).
#include "game/overlays/character_variant/character_variant.h"
#include "game/declarations/overlays/image_rows.h"

IMAGE_ROWS(tovak1, QEL_CHARACTER_VARIANT_TOVAK1_ROWS);
IMAGE_ROWS(tovak2b, QEL_CHARACTER_VARIANT_ROWS(tovak2b));
IMAGE_ROWS(tovak2d, QEL_CHARACTER_VARIANT_ROWS(tovak2d));
IMAGE_ROWS(tovak3b, QEL_CHARACTER_VARIANT_ROWS(tovak3b));
IMAGE_ROWS(tovak3c, QEL_CHARACTER_VARIANT_ROWS(tovak3c));
IMAGE_ROWS(tovak3d, QEL_CHARACTER_VARIANT_ROWS(tovak3d));
IMAGE_ROWS(tovak3e, QEL_CHARACTER_VARIANT_ROWS(tovak3e));
IMAGE_ROWS(tovak3f, QEL_CHARACTER_VARIANT_ROWS(tovak3f), character_variant_setup_tovak3f::offset);
IMAGE_ROWS(tovak4c, QEL_CHARACTER_VARIANT_ROWS(tovak4c));
IMAGE_ROWS(tovak4d, QEL_CHARACTER_VARIANT_ROWS(tovak4d));
IMAGE_ROWS(tovak5a, QEL_CHARACTER_VARIANT_ROWS(tovak5a));
IMAGE_ROWS(tovak6b, QEL_CHARACTER_VARIANT_ROWS(tovak6b));
IMAGE_ROWS(tovak6c, QEL_CHARACTER_VARIANT_ROWS(tovak6c));
IMAGE_ROWS(ti, QEL_CHARACTER_VARIANT_ROWS(ti));
