// The character-controller hooks: a class whose behaviour is the main
// executable's controller code. Its set-up marks two collision primitives
// and the motion record and opens the controller block; its update hands
// four fixed values to the profile routine, keeps sound 40 playing at the
// object and polls the controller; its release stops the sound and closes
// the controller. Carried by tovak3e, 3g and 5a at the same distances.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/records/game_object.h"

namespace controller_hooks {
constexpr u32 update_at = 0x70, release_at = 0xec;  // distances from the set-up
constexpr u32 prim_surface = 0x4000c000;
constexpr u16 motion_still = 0x3;
constexpr u32 profile[5] = {30, 31, 32, 33, 0};
constexpr u32 sound = 40;
}  // namespace controller_hooks

// Marks collision primitives 0 and 1 of the object's body with the
// controller's surface word and holds its motion record; answers the new
// hold bits (0 without a motion record, which is left alone).
u16 controller_body_mark(guest_context& ctx, const game_object& o);

// image, set-up.
#define QEL_CONTROLLER_HOOKS_IMAGES(X) \
    X(tovak3e, 0xb4f4)                 \
    X(tovak3g, 0x994c)                 \
    X(tovak5a, 0xfc28)

#define QEL_CONTROLLER_HOOKS_DECLARE(ov, first)                                                                    \
    static_assert((first) + controller_hooks::release_at < ov##_image.size);                                       \
    GUEST_OVERLAY_DECLARE(ov, first, controller_hooks_setup_##ov, () -> void);                                     \
    GUEST_OVERLAY_DECLARE(ov, first + controller_hooks::update_at, controller_hooks_update_##ov, () -> void);      \
    GUEST_OVERLAY_DECLARE(ov, first + controller_hooks::release_at, controller_hooks_release_##ov, () -> void);
QEL_CONTROLLER_HOOKS_IMAGES(QEL_CONTROLLER_HOOKS_DECLARE)
#undef QEL_CONTROLLER_HOOKS_DECLARE

#define QEL_CONTROLLER_HOOKS_ROWS(ov) \
    controller_hooks_setup_##ov::offset, controller_hooks_update_##ov::offset, controller_hooks_release_##ov::offset

void controller_hooks_setup(guest_context& ctx);
void controller_hooks_update(guest_context& ctx);
void controller_hooks_release(guest_context& ctx);
