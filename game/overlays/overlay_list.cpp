/*
 * Defines one u32 variable for each overlay in QEL_OVERLAYS and a table pairing each overlay's
 * name, size, sum and count with that variable's address, then passes the table to
 * GUEST_OVERLAY_LIST.
 */
#include "game/declarations/overlays/overlay_list_decl.h"

#include "game/declarations/overlays/image_rows_decl.h"  // the row lists are checked as this file builds

#include "runtime/core/guest_function.h"

#define QEL_DEFINE_OVERLAY_BASE(name, size, sum, count) u32 overlay_base_##name;
QEL_OVERLAYS(QEL_DEFINE_OVERLAY_BASE)
#undef QEL_DEFINE_OVERLAY_BASE

namespace {
#define QEL_OVERLAY_ENTRY(name, size, sum, count) {#name, size, sum, &overlay_base_##name},
const overlay_registration game_overlays[] = {QEL_OVERLAYS(QEL_OVERLAY_ENTRY)};
#undef QEL_OVERLAY_ENTRY
static_assert(sizeof game_overlays / sizeof game_overlays[0] == game_overlay_count);
}  // namespace

GUEST_OVERLAY_LIST(game_overlays);
