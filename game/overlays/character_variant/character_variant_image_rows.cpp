// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows_decl.h).
#include "game/overlays/character_variant/character_variant.h"
#include "game/declarations/overlays/image_rows_decl.h"

// tovak1 has a row macro of its own; the other images pass their names to one shared macro.
IMAGE_ROWS(tovak1, QEL_CHARACTER_VARIANT_TOVAK1_ROWS);
IMAGE_ROWS(tovak2b, QEL_CHARACTER_VARIANT_ROWS(tovak2b));
IMAGE_ROWS(tovak2d, QEL_CHARACTER_VARIANT_ROWS(tovak2d));
IMAGE_ROWS(tovak3b, QEL_CHARACTER_VARIANT_ROWS(tovak3b));
IMAGE_ROWS(tovak3c, QEL_CHARACTER_VARIANT_ROWS(tovak3c));
IMAGE_ROWS(tovak3d, QEL_CHARACTER_VARIANT_ROWS(tovak3d));
IMAGE_ROWS(tovak3e, QEL_CHARACTER_VARIANT_ROWS(tovak3e));
// The extra offset places this image's set-up as a row too, because its jump table is known. That
// is why tovak3f takes only the per-frame macro below; keeping its set-up as image code as well
// would claim the routine twice.
IMAGE_ROWS(tovak3f, QEL_CHARACTER_VARIANT_ROWS(tovak3f), character_variant_setup_tovak3f::offset);
IMAGE_ROWS(tovak4c, QEL_CHARACTER_VARIANT_ROWS(tovak4c));
IMAGE_ROWS(tovak4d, QEL_CHARACTER_VARIANT_ROWS(tovak4d));
IMAGE_ROWS(tovak5a, QEL_CHARACTER_VARIANT_ROWS(tovak5a));
IMAGE_ROWS(tovak6b, QEL_CHARACTER_VARIANT_ROWS(tovak6b));
IMAGE_ROWS(tovak6c, QEL_CHARACTER_VARIANT_ROWS(tovak6c));
IMAGE_ROWS(ti, QEL_CHARACTER_VARIANT_ROWS(ti));

// The routines the images keep as their own code: the set-up reads the
// image's jump table (known for tovak1 and tovak3f), the per-frame handler
// the image's profile tables (known for tovak1).
#define QEL_CHARACTER_VARIANT_SETUP_KEPT(ov)                                                              \
    IMAGE_INTERPRETED(ov, character_variant_release_##ov::offset - character_variant::release_at,        \
                      character_variant_setup_##ov, image_data,                                          \
                      "the offset of its jump table in this image is not known");
// An image's release offset less release_at gives the module's base in that image, and adding
// refresh_at then reaches the handler. The set-up macro stops at the base, so the set-up sits at
// the module's start. Both rely on the routines keeping the same spacing in every image listed.
#define QEL_CHARACTER_VARIANT_REFRESH_KEPT(ov)                                                            \
    IMAGE_INTERPRETED(ov, character_variant_release_##ov::offset - character_variant::release_at +       \
                              character_variant::refresh_at,                                             \
                      character_variant_refresh_##ov, image_data,                                        \
                      "the offsets of its profile tables in this image are not known");
// Both parts already end in a semicolon, so the uses below carry none.
#define QEL_CHARACTER_VARIANT_KEPT(ov) QEL_CHARACTER_VARIANT_SETUP_KEPT(ov) QEL_CHARACTER_VARIANT_REFRESH_KEPT(ov)
// Apart from tovak1, every image with rows above needs a line here, or its unplaced routines would
// be declared nowhere in this module.
QEL_CHARACTER_VARIANT_KEPT(tovak2b)
QEL_CHARACTER_VARIANT_KEPT(tovak2d)
QEL_CHARACTER_VARIANT_KEPT(tovak3b)
QEL_CHARACTER_VARIANT_KEPT(tovak3c)
QEL_CHARACTER_VARIANT_KEPT(tovak3d)
QEL_CHARACTER_VARIANT_KEPT(tovak3e)
QEL_CHARACTER_VARIANT_REFRESH_KEPT(tovak3f)
QEL_CHARACTER_VARIANT_KEPT(tovak4c)
QEL_CHARACTER_VARIANT_KEPT(tovak4d)
QEL_CHARACTER_VARIANT_KEPT(tovak5a)
QEL_CHARACTER_VARIANT_KEPT(tovak6b)
QEL_CHARACTER_VARIANT_KEPT(tovak6c)
QEL_CHARACTER_VARIANT_KEPT(ti)
#undef QEL_CHARACTER_VARIANT_KEPT
#undef QEL_CHARACTER_VARIANT_SETUP_KEPT
#undef QEL_CHARACTER_VARIANT_REFRESH_KEPT
