/* The held object placed at the host's second tracked pose (a hand), when the
 * host offers one, in place of the hero's hand. */
#include "eyeline.h"

enum { object_rotation = 20, object_position = 40, object_parent = 80, object_first_child = 84, object_model = 136 };
/* The record a model instance's first word names: its transform. */
enum { transform_rotation = 116, transform_position = 136 };
enum { hand_pose = 1, eye_pose_version = 5 };

/* Writes the pose to the object and, when the model has one, to its transform as well, so the two
   do not disagree. Without a valid transform the object alone is moved. */
void object_place_at_pose(uint32_t object, const float position[3], const float rotation[9]) {
    uint32_t model = ram_read32(object + object_model), transform = 0;
    if (guest_pointer_valid(model)) {
        uint32_t word = ram_read32(model);
        if (word != 0 && guest_pointer_valid(word)) transform = word;
    }
    for (uint32_t i = 0; i < 3; ++i) {
        for (uint32_t j = 0; j < 3; ++j) {
            /* Matrix cells are signed with 4096 as 1.0, so -0.5 is stored as 0xf800. */
            uint16_t cell = (uint16_t)truncate_int(rotation[3 * i + j] * 4096.0f);
            /* A row is three halfwords: row 1, column 2 lands at 20 + 6 + 4 = 30. */
            ram_write16(object + object_rotation + 6 * i + 2 * j, cell);
            if (transform) ram_write16(transform + transform_rotation + 6 * i + 2 * j, cell);
        }
        uint32_t p = (uint32_t)truncate_int(position[i]);
        ram_write32(object + object_position + 4 * i, p);
        if (transform) ram_write32(transform + transform_position + 4 * i, p);
    }
}

void held_weapon_update_hook(qel_guest_context* ctx, qel_guest_body body) {
    const eyeline_state* e = &eyeline;
    const qel_mod_api* api = e->api;
    /* Both words are read before the body, which may change them. */
    uint32_t player = ram_read32(guest_address(EU_PLAYER_OBJECT)), held = ram_read32(guest_address(EU_CURRENT_OBJECT));
    body(ctx);
    if (!e->active || !e->frame_done || !guest_pointer_valid(player) || !guest_pointer_valid(held)) return;
    /* The link must hold both ways, first child and parent, before the object counts as the one
       the hero holds. */
    if (ram_read32(player + object_first_child) != held || ram_read32(held + object_parent) != player) return;
    if (!api || api->version < eye_pose_version || !api->get_eye_pose || !api->pose_to_view) return;
    qel_tracked_pose pose;
    float position[3], rotation[9];
    /* Any result but 1 leaves the object where the game's own update put it. */
    if (api->get_eye_pose(hand_pose, &pose) != 1) return;
    if (api->pose_to_view(&pose, position, rotation) != 1) return;
    object_place_at_pose(held, position, rotation);
}
