// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows_decl.h).
#include "game/declarations/overlays/scripted_character/scripted_character_decl.h"
#include "game/declarations/overlays/image_rows_decl.h"

// The main rows and the effect rows go together: an image here has both or neither. The event B
// row is independent of them. It stands alone in tovak2a, tovak3a, tovak3b and tovak3f, joins the
// other two in tovak2c, tovak3c and ti, and is absent from tovak1, tovak3d and tovak3e.
IMAGE_ROWS(tovak1, QEL_SCRIPTED_CHARACTER_ROWS(tovak1), QEL_SCRIPTED_CHARACTER_EFFECT_ROWS(tovak1));
IMAGE_ROWS(tovak2a, QEL_SCRIPTED_CHARACTER_EVENT_B_ROW(tovak2a));
IMAGE_ROWS(tovak2c, QEL_SCRIPTED_CHARACTER_ROWS(tovak2c), QEL_SCRIPTED_CHARACTER_EFFECT_ROWS(tovak2c),
           QEL_SCRIPTED_CHARACTER_EVENT_B_ROW(tovak2c));
IMAGE_ROWS(tovak3a, QEL_SCRIPTED_CHARACTER_EVENT_B_ROW(tovak3a));
IMAGE_ROWS(tovak3b, QEL_SCRIPTED_CHARACTER_EVENT_B_ROW(tovak3b));
IMAGE_ROWS(tovak3c, QEL_SCRIPTED_CHARACTER_ROWS(tovak3c), QEL_SCRIPTED_CHARACTER_EFFECT_ROWS(tovak3c),
           QEL_SCRIPTED_CHARACTER_EVENT_B_ROW(tovak3c));
IMAGE_ROWS(tovak3d, QEL_SCRIPTED_CHARACTER_ROWS(tovak3d), QEL_SCRIPTED_CHARACTER_EFFECT_ROWS(tovak3d));
IMAGE_ROWS(tovak3e, QEL_SCRIPTED_CHARACTER_ROWS(tovak3e), QEL_SCRIPTED_CHARACTER_EFFECT_ROWS(tovak3e));
IMAGE_ROWS(tovak3f, QEL_SCRIPTED_CHARACTER_EVENT_B_ROW(tovak3f));
IMAGE_ROWS(ti, QEL_SCRIPTED_CHARACTER_ROWS(ti), QEL_SCRIPTED_CHARACTER_EFFECT_ROWS(ti),
           QEL_SCRIPTED_CHARACTER_EVENT_B_ROW(ti));
