// The linked group controller: at set-up it links up to six live objects of
// entity type 70 by entity id; every frame it polls them with numbered
// messages and, while at least two answer, drives each into one of two states
// by whether it is the player's target. A lone answerer is told to stop and
// dropped. The outcome of the last link handled is left in two status words
// of the image's data. Carried by tovak3g and ti.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/records/game_object.h"

namespace linked_group {
constexpr u16 linked_type = 70;
// Messages to the linked objects.
constexpr u32 poll = 0, state_query = 1, stop = 4, halt = 2, mode_query = 5, target_mode = 16,
              idle_mode = 15, follow = 6;
constexpr u32 player_reference = 0x7fffffff;  // the object reference that stands for the player
constexpr u32 set_up_word_0 = 1, set_up_word_4 = 19;
}  // namespace linked_group

struct linked_group_layout {
    image_ref image;
    u32 setup, update, dispatch, is_player_target;  // function offsets
    u32 status;                                     // data: the two status words
};

constexpr bool linked_group_layout_fits(const linked_group_layout& l) {
    return l.is_player_target < l.image.size && image_fits<u32>(l.image, l.status, 2);
}

// The copy in tovak3g: the base row the other images' rows derive from.
inline constexpr linked_group_layout linked_group_base{
    .image = tovak3g_image, .setup = 0x990, .update = 0xa3c, .dispatch = 0xf70, .is_player_target = 0x1334,
    .status = 0xf5b0};

// An image's row: the base row moved.
constexpr linked_group_layout linked_group_moved(const image_ref& image, const image_shift& s) {
    const linked_group_layout& b = linked_group_base;
    return {.image = image,
            .setup = s.code_at(b.setup),
            .update = s.code_at(b.update),
            .dispatch = s.code_at(b.dispatch),
            .is_player_target = s.code_at(b.is_player_target),
            .status = s.data_at(b.status)};
}

// Per image: its shifts from tovak3g.
#define QEL_LINKED_GROUP_IMAGES(X) \
    X(tovak3g)                     \
    X(ti, .code = 0x2b90, .data = 0x2f754)

#define QEL_LINKED_GROUP_DECLARE(ov, ...)                                                                      \
    inline constexpr linked_group_layout linked_group_in_##ov = linked_group_moved(ov##_image, {__VA_ARGS__}); \
    static_assert(linked_group_layout_fits(linked_group_in_##ov));                                             \
    GUEST_OVERLAY_DECLARE(ov, linked_group_in_##ov.setup, linked_group_setup_##ov, () -> void);                \
    GUEST_OVERLAY_DECLARE(ov, linked_group_in_##ov.update, linked_group_update_##ov, () -> void);              \
    GUEST_OVERLAY_DECLARE(ov, linked_group_in_##ov.dispatch, linked_group_dispatch_##ov, () -> void);          \
    GUEST_OVERLAY_DECLARE(ov, linked_group_in_##ov.is_player_target, object_is_player_target_##ov,             \
                          (game_object object) -> u32);
QEL_LINKED_GROUP_IMAGES(QEL_LINKED_GROUP_DECLARE)
#undef QEL_LINKED_GROUP_DECLARE

#define QEL_LINKED_GROUP_ROWS(ov)                                                                   \
    linked_group_setup_##ov::offset, linked_group_update_##ov::offset, linked_group_dispatch_##ov::offset, \
        object_is_player_target_##ov::offset

// The one body of each routine, over an image's layout.
void linked_group_setup(guest_context& ctx);
void linked_group_update(guest_context& ctx, const linked_group_layout& image);
void linked_group_dispatch(guest_context& ctx, const linked_group_layout& image);
u32 object_is_player_target(guest_context& ctx, const game_object& object);
