/* The game's scope view fitted to the eye view: it opens aimed where the eye
 * looked, its two hum sounds can be dropped, and the hero can walk while
 * aiming. */
#include "eyeline.h"

enum { reg_v0 = 2, reg_a0 = 4, reg_a1 = 5, reg_a2 = 6 };
enum { scope_mode_scope = 1, scope_pitch_limit = 780 };

void scope_view_set_hook(qel_guest_context* ctx, qel_guest_body body) {
    const eyeline_state* e = &eyeline;
    uint32_t mode = context_register(ctx, reg_a0);
    body(ctx);
    if (!setting_on(&eyeline_config.enabled) || mode != scope_mode_scope || !e->active || e->yaw12 < 0) return;
    int pitch = e->pitch12 < -scope_pitch_limit ? -scope_pitch_limit
                : e->pitch12 > scope_pitch_limit ? scope_pitch_limit
                                                 : e->pitch12;
    ram_write16(guest_address(EU_SCOPE_YAW), (uint16_t)e->yaw12);
    ram_write16(guest_address(EU_SCOPE_PITCH), (uint16_t)pitch);
}

void sound_play_hook(qel_guest_context* ctx, qel_guest_body body) {
    uint32_t sound = context_register(ctx, reg_a0);
    if (setting_on(&eyeline_config.enabled) && setting_on(&eyeline_config.clean_scope) &&
        (sound == guest_address(EU_SCOPE_SOUND_A) || sound == guest_address(EU_SCOPE_SOUND_B))) {
        context_register_set(ctx, reg_v0, 0); /* no sound instance */
        return;
    }
    body(ctx);
}

void character_motion_ground_hook(qel_guest_context* ctx, qel_guest_body body) {
    const eyeline_state* e = &eyeline;
    const qel_mod_api* api = e->api;
    float walk = setting_scope_walk();
    if (api && api->write32 && setting_on(&eyeline_config.enabled) && e->in_scope && e->walk_valid && walk > 0.0f &&
        context_register(ctx, reg_a0) == ram_read32(guest_address(EU_PLAYER_OBJECT)) &&
        context_register(ctx, reg_a2) == 0) {
        /* The game gives the hero no speed in the scope: walk along the
         * scope's aim at the chosen speed, 4096 = 1.0 in the direction. */
        uint32_t direction = context_register(ctx, reg_a1);
        api->write32(direction, (uint32_t)truncate_int(e->walk_x * 4096.0f));
        api->write32(direction + 4, 0);
        api->write32(direction + 8, (uint32_t)truncate_int(e->walk_z * 4096.0f));
        context_register_set(ctx, reg_a2, (uint32_t)truncate_int(walk));
    }
    body(ctx);
}
