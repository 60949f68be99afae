// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows_decl.h).
#include "game/overlays/ranged_attacker/ranged_attacker.h"
#include "game/declarations/overlays/image_rows_decl.h"

IMAGE_ROWS(tovak1, QEL_RANGED_ATTACKER_ROWS(tovak1));
IMAGE_ROWS(tovak2a, QEL_RANGED_ATTACKER_ROWS(tovak2a), QEL_PAIRED_MESH_ROW(tovak2a));
IMAGE_ROWS(tovak2b, QEL_RANGED_ATTACKER_ROWS(tovak2b));
IMAGE_ROWS(tovak2c, QEL_PAIRED_MESH_ROW(tovak2c));
IMAGE_ROWS(tovak3a, QEL_PAIRED_MESH_ROW(tovak3a));
IMAGE_ROWS(tovak3b, QEL_PAIRED_MESH_ROW(tovak3b));
IMAGE_ROWS(tovak3c, QEL_RANGED_ATTACKER_ROWS(tovak3c), QEL_PAIRED_MESH_ROW(tovak3c));
IMAGE_ROWS(tovak3d, QEL_RANGED_ATTACKER_ROWS(tovak3d));
IMAGE_ROWS(tovak3f, QEL_RANGED_ATTACKER_ROWS(tovak3f), QEL_PAIRED_MESH_ROW(tovak3f));
IMAGE_ROWS(tovak4c, QEL_RANGED_ATTACKER_ROWS(tovak4c));
IMAGE_ROWS(ti, QEL_RANGED_ATTACKER_ROWS(ti), QEL_PAIRED_MESH_ROW(ti));
