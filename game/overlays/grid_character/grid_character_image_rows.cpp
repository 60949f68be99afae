// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows_decl.h).
#include "game/declarations/overlays/grid_character/grid_character_decl.h"
#include "game/declarations/overlays/image_rows_decl.h"

IMAGE_ROWS(tovak1, QEL_GRID_CHARACTER_TOVAK1_ROWS);
IMAGE_ROWS(tovak4c, QEL_GRID_CHARACTER_ROWS(tovak4c));

// tovak4c's set-up, update and particle start keep the image's code: they
// read the image's actor scripts, muzzle offsets, burst and particle
// template, whose offsets there are not known.
IMAGE_INTERPRETED(tovak4c, grid_character_in_tovak4c.setup, grid_character_setup_tovak4c, image_data,
                  "the offsets of its actor scripts in this image are not known");
IMAGE_INTERPRETED(tovak4c, grid_character_in_tovak4c.update, grid_character_update_tovak4c, image_data,
                  "the offsets of its muzzles and burst in this image are not known");
IMAGE_INTERPRETED(tovak4c, grid_character_in_tovak4c.particles_start, grid_character_particles_start_tovak4c,
                  image_data, "the offset of its particle template in this image is not known");
