// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows.h).
#include "game/declarations/overlays/grid_character/grid_character.h"
#include "game/declarations/overlays/image_rows.h"

IMAGE_ROWS(tovak1, QEL_GRID_CHARACTER_TOVAK1_ROWS);
IMAGE_ROWS(tovak4c, QEL_GRID_CHARACTER_ROWS(tovak4c));
