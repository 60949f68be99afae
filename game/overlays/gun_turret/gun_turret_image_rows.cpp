// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows_decl.h).
#include "game/overlays/gun_turret/hud_linked_actor.h"
#include "game/overlays/gun_turret/scope_station.h"
#include "game/declarations/overlays/image_rows_decl.h"

IMAGE_ROWS(tovak1, QEL_GUN_TURRET_ROWS(tovak1), QEL_GUN_TURRET_EVENT_ROW(tovak1),
           QEL_SCOPE_STATION_ROWS(tovak1));
IMAGE_ROWS(tovak2a, QEL_GUN_TURRET_ROWS(tovak2a), QEL_GUN_TURRET_EVENT_ROW(tovak2a),
           QEL_SCOPE_STATION_ROWS(tovak2a));
IMAGE_ROWS(tovak2b, QEL_GUN_TURRET_ROWS(tovak2b), QEL_SCOPE_STATION_ROWS(tovak2b),
           model_point_setup_2b::offset, model_setup_2b::offset);
IMAGE_ROWS(tovak2c, QEL_GUN_TURRET_ROWS(tovak2c), QEL_SCOPE_STATION_ROWS(tovak2c));
IMAGE_ROWS(tovak3a, QEL_GUN_TURRET_ROWS(tovak3a), QEL_SCOPE_STATION_ROWS(tovak3a));
IMAGE_ROWS(tovak5a, QEL_GUN_TURRET_ROWS(tovak5a), QEL_GUN_TURRET_EVENT_ROW(tovak5a),
           QEL_SCOPE_STATION_ROWS(tovak5a));
IMAGE_ROWS(ti, QEL_GUN_TURRET_ROWS(ti), QEL_SCOPE_STATION_ROWS(ti));
