// Level 3e's panel actor: at creation it marks its collision primitives and
// motion record, copies four faces of its model with their unit normals into
// its private block and opens the main executable's controller block after
// them; every frame it polls the controller, then hands four fixed values to
// the profile routine; its release closes the controller.
#pragma once
#include "game/declarations/overlays/image_layout.h"

namespace panel_actor {
// Model vertices of the four panels: corners A, B, C and D.
constexpr u32 corners[4][4] = {{225, 224, 223, 226}, {233, 232, 231, 234}, {221, 220, 219, 222}, {229, 228, 227, 227}};
constexpr u32 vertex_stride = 8;
constexpr u32 profile[5] = {34, 35, 36, 37, 0};
}  // namespace panel_actor

GUEST_OVERLAY_DECLARE(tovak3e, 0x89c0, panel_actor_create, () -> void);
GUEST_OVERLAY_DECLARE(tovak3e, 0x9300, panel_actor_update, () -> void);
GUEST_OVERLAY_DECLARE(tovak3e, 0x9344, panel_actor_release, () -> void);

#define QEL_PANEL_ACTOR_ROWS panel_actor_create::offset, panel_actor_update::offset, panel_actor_release::offset
