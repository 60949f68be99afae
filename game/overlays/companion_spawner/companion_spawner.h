// The companion spawner: an owner of variant 1 spawns a companion object of
// class 87 and keeps it, every frame, at the midpoint of two points of its
// own model, raised along y and turned like the owner. Owners of any other
// variant do nothing here. Level 2b links it with two cutscene hooks of its
// own: one binds the cast of the running cutscene and makes its first actor
// the focus, the other applies pickup 16. Level 6a carries the spawner.
#pragma once
#include "game/declarations/overlays/image_layout.h"

namespace companion_spawner {
constexpr u8 acting_variant = 1;
constexpr u16 companion_class = 87;
constexpr s32 raise = 280;
constexpr u32 first_bone = 10, second_bone = 13;
constexpr u32 first_point = 14840, second_point = 15624;  // short vectors in the model data
constexpr u32 cast_slots = 4;
constexpr s32 cast[cast_slots] = {3303, 2883, 3302, 2881};  // slot k's object id
constexpr u32 granted_pickup = 16;
constexpr u32 follow_update_at = 0x70;  // the follow update's distance from the create handler
}  // namespace companion_spawner

// image, create handler.
#define QEL_COMPANION_SPAWNER_IMAGES(X) X(tovak2b, 0x4cb8) X(tovak6a, 0xb76c)

#define QEL_COMPANION_SPAWNER_DECLARE(ov, create)                               \
    GUEST_OVERLAY_DECLARE(ov, create, companion_spawn_create_##ov, () -> void); \
    GUEST_OVERLAY_DECLARE(ov, create + companion_spawner::follow_update_at, companion_follow_update_##ov, () -> void);
QEL_COMPANION_SPAWNER_IMAGES(QEL_COMPANION_SPAWNER_DECLARE)
#undef QEL_COMPANION_SPAWNER_DECLARE

GUEST_OVERLAY_DECLARE(tovak2b, 0x9bc, cutscene_cast_set, () -> void);
GUEST_OVERLAY_DECLARE(tovak2b, 0xa24, pickup_grant_16, () -> void);

#define QEL_COMPANION_SPAWNER_ROWS(ov) companion_spawn_create_##ov::offset, companion_follow_update_##ov::offset
#define QEL_CAST_HOOK_ROWS cutscene_cast_set::offset, pickup_grant_16::offset

// The one body of each handler.
void companion_spawn_create(guest_context& ctx);
void companion_follow_update(guest_context& ctx);
