// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows_decl.h).
#include "game/declarations/overlays/rotating_gte_object/rotating_gte_object_decl.h"
#include "game/declarations/overlays/image_rows_decl.h"

IMAGE_ROWS(tovak1, QEL_ROTATOR_ROWS(tovak1), ring_mesh_build_tovak1::offset);
IMAGE_ROWS(tovak2b, QEL_ROTATOR_ROWS(tovak2b), ring_mesh_build_tovak2b::offset,
           ring_mesh_build_tovak2b_b::offset);
IMAGE_ROWS(tovak2d, QEL_ROTATOR_ROWS(tovak2d), ring_mesh_build_tovak2d::offset,
           ring_mesh_build_tovak2d_b::offset);
IMAGE_ROWS(tovak3a, ring_mesh_build_tovak3a::offset);
IMAGE_ROWS(tovak4a, ring_mesh_build_tovak4a::offset);
IMAGE_ROWS(tovak4c, ring_mesh_build_tovak4c::offset);
IMAGE_ROWS(tovak4d, QEL_ROTATOR_ROWS(tovak4d), ring_mesh_build_tovak4d::offset);
IMAGE_ROWS(ti, QEL_ROTATOR_ROWS(ti), ring_mesh_build_ti::offset, ring_mesh_build_ti_b::offset);

// Every image's event handler keeps the image's code: the code offsets of the
// cases its hit-kind table names are not known.
#define QEL_ROTATOR_EVENT_KEPT(ov, first, ...)                                                      \
    IMAGE_INTERPRETED(ov, rotator_in_##ov.at(rotator::event_at), rotator_event_##ov, image_data,    \
                      "the code offsets of the cases its hit-kind table names are not known");
QEL_ROTATOR_IMAGES(QEL_ROTATOR_EVENT_KEPT)
#undef QEL_ROTATOR_EVENT_KEPT
