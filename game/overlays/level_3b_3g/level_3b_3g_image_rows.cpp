// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows_decl.h).
#include "game/overlays/level_3b_3g/beam_barrier.h"
#include "game/overlays/level_3b_3g/panel_actor.h"
#include "game/overlays/level_3b_3g/relay_beam.h"
#include "game/declarations/overlays/level_3b_3g/ring_maker_c_decl.h"
#include "game/overlays/level_3b_3g/shatter_object.h"
#include "game/overlays/level_3b_3g/tovak3b.h"
#include "game/overlays/level_3b_3g/tovak3c.h"
#include "game/overlays/level_3b_3g/tovak3d.h"
#include "game/overlays/level_3b_3g/tovak3d_vehicle.h"
#include "game/overlays/level_3b_3g/tovak3e.h"
#include "game/overlays/level_3b_3g/tovak3g.h"
#include "game/overlays/level_3b_3g/zone_current.h"
#include "game/declarations/overlays/image_rows_decl.h"

// Lists, for each level image, the offsets of the functions this module places there, one
// IMAGE_ROWS entry per image. An offset has meaning just within its own image, so a function
// carried by several images has a separate symbol and row for each, as ring_maker_c does for
// tovak3e and tovak4b. A class that lists its rows in a macro in its own header needs that macro
// named here under its image.
IMAGE_ROWS(tovak3b, QEL_TOVAK3B_LEVEL_ROWS);
IMAGE_ROWS(tovak3c, QEL_TOVAK3C_LEVEL_ROWS);
IMAGE_ROWS(tovak3d, QEL_TWO_BUTTON_ROW(tovak3d), QEL_TOVAK3D_LEVEL_ROWS, QEL_TOVAK3D_VEHICLE_ROWS);
IMAGE_ROWS(tovak3e, QEL_PANEL_ACTOR_ROWS, QEL_RELAY_BEAM_ROWS, QEL_BEAM_BARRIER_3E_ROWS,
           QEL_SHATTER_OBJECT_ROWS, QEL_ZONE_CURRENT_ROWS, ring_maker_c_tovak3e::offset,
           QEL_TOVAK3E_LEVEL_ROWS);
IMAGE_ROWS(tovak3f, QEL_TWO_BUTTON_ROW(tovak3f));
IMAGE_ROWS(tovak3g, QEL_TWO_BUTTON_ROW(tovak3g), tovak3g_scene_a_setup::offset,
           tovak3g_scene_a_finish::offset, tovak3g_scene_b_setup::offset, tovak3g_event_script::offset);
// This image takes two rows of the same family, each with its own symbol and offset.
IMAGE_ROWS(tovak4b, ring_maker_c_tovak4b::offset, ring_maker_c_tovak4b_b::offset);
IMAGE_ROWS(tovak6a, QEL_TOVAK6A_CAST_ROW, QEL_TOVAK6A_FOCUS_ROW);
