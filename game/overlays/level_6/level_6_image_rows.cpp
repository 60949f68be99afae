// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows_decl.h).
#include "game/overlays/level_6/level_6.h"
#include "game/overlays/level_6/level_6_copies.h"
#include "game/overlays/level_6/tovak6a_blast.h"
#include "game/overlays/level_6/tovak6a_guardian.h"
#include "game/overlays/level_6/tovak6a_objects.h"
#include "game/overlays/level_6/tovak6b_console.h"
#include "game/overlays/level_6/tovak6b_head.h"
#include "game/overlays/level_6/tovak6c_head.h"
#include "game/overlays/level_6/tovak6d_fight.h"
#include "game/overlays/level_6/tovak6d_machine.h"
#include "game/overlays/level_6/tovak6d_machine_steps.h"
#include "game/overlays/level_6/tovak6d_parts.h"
#include "game/declarations/overlays/image_rows_decl.h"

// Gathers the function offsets of the level-6 modules into one list per image. Each module's
// header supplies a macro that expands to its offsets, so a new function belongs in its module's
// macro, while a new module also needs its macro named here.
IMAGE_ROWS(tovak6a, QEL_TOVAK6A_LEVEL_ROWS, QEL_TASK_EXIT_STUB_ROW(tovak6a), QEL_LEVEL6_COPY_ROWS_TOVAK6A,
           QEL_TOVAK6A_GUARDIAN_ROWS, QEL_TOVAK6A_BLAST_ROWS, QEL_TOVAK6A_OBJECT_ROWS);
IMAGE_ROWS(tovak6b, QEL_TASK_EXIT_STUB_ROW(tovak6b), QEL_LEVEL6_COPY_ROWS_TOVAK6B, QEL_TOVAK6B_CONSOLE_ROWS,
           QEL_TOVAK6B_LEVEL_ROWS);
IMAGE_ROWS(tovak6c, QEL_TASK_EXIT_STUB_ROW(tovak6c), QEL_TOVAK6C_LEVEL_ROWS);
// No exit stub row appears here: QEL_TASK_EXIT_STUB_IMAGES declares the stub for 6a, 6b and 6c
// only, so naming one for 6d would not compile.
IMAGE_ROWS(tovak6d, QEL_TOVAK6D_LEVEL_ROWS, QEL_TOVAK6D_MACHINE_ROWS, QEL_TOVAK6D_STEPS_ROWS,
           QEL_TOVAK6D_MOTION_ROWS, QEL_TOVAK6D_PARTS_ROWS, QEL_TOVAK6D_FIGHT_ROWS);
