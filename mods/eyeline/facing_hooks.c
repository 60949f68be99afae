/* Facing and movement: the hero turns toward where the player looks, or walks
 * relative to the view, by one heading written into the player and movement
 * records around the game's own steps. */
#include <stddef.h>

#include "eyeline.h"

enum { reg_a0 = 4 };

/* Object fields. */
enum {
    object_rotation = 20, object_motion = 156, object_character = 176,
    /* The aim pose's angles of the hero (object +278 .. +304, +340). */
    object_aim_angles_last = 340,
};
static const uint32_t aim_pose_angles[] = {278, 280, 286, 288, 294, 296, 302, 304, object_aim_angles_last};

/* character_record fields. */
enum {
    character_state = 16, character_desired_heading = 80, character_desired_speed = 84, character_turn_heading = 92,
    character_heading_copy = 104, character_heading = 116, character_last_heading = 168,
};

/* motion_record fields. */
enum { motion_yaw = 26, motion_aim_heading = 72 };

/* Every state bit of the top half but crouching: an action or a hold. */
#define HERO_BUSY_STATES 0xbfff0000u

/* With cs_move on, a known movement heading wins over the facing. The result is negative when
   neither is known, so callers must test it before use. */
int eyeline_heading(void) {
    const eyeline_state* e = &eyeline;
    if (setting_on(&eyeline_config.cs_move) && e->move_heading >= 0) return e->move_heading;
    return e->face_heading;
}

/* An object without a valid character record counts as free. Crouching is bit 30, the one bit
   missing from the top half of the mask, so a crouching hero is free too. */
int hero_free(uint32_t player) {
    uint32_t character = ram_read32(player + object_character);
    return !guest_pointer_valid(character) || (ram_read32(character + character_state) & HERO_BUSY_STATES) == 0;
}

/* Replaces only the low 12 bits: word 0x12345678 with heading 0xabc gives 0x12345abc. */
static uint32_t merged_heading(uint32_t word, int heading) { return (word & ~0xfffu) | ((uint32_t)heading & 0xfffu); }

/* Writes one heading to every place listed here, so that the pose angles, the character record and
   the rotation matrix agree. The heading must not be negative; callers check that first. */
void face_heading_apply(uint32_t object, int heading) {
    uint16_t h = (uint16_t)heading;
    for (size_t i = 0; i < sizeof aim_pose_angles / sizeof aim_pose_angles[0]; ++i)
        ram_write16(object + aim_pose_angles[i], h);
    uint32_t character = ram_read32(object + object_character);
    if (guest_pointer_valid(character)) {
        ram_write16(character + character_desired_heading, h);
        ram_write16(character + character_turn_heading, h);
        ram_write16(character + character_heading_copy, h);
        ram_write16(character + character_heading, h);
        ram_write16(character + character_last_heading, h);
    }
    /* A heading of 1024 is 90 degrees: s is 1 and c is about 0, so m02 becomes 4096 and m20
       becomes -4096. */
    float degrees = (float)heading * 0.087890625f;
    float s = sin_degrees(degrees), c = sin_degrees(degrees + 90.0f);
    /* m00, m02, m20 and m22; the other five cells stay as they are. */
    ram_write16(object + object_rotation + 0, (uint16_t)truncate_int(c * 4096.0f));
    ram_write16(object + object_rotation + 4, (uint16_t)truncate_int(s * 4096.0f));
    ram_write16(object + object_rotation + 12, (uint16_t)truncate_int(-s * 4096.0f));
    ram_write16(object + object_rotation + 16, (uint16_t)truncate_int(c * 4096.0f));
}

static uint32_t player_word(void) { return ram_read32(guest_address(EU_PLAYER_OBJECT)); }

/* The motion record's yaw and the low 12 bits of its aim heading. */
static void motion_heading_set(uint32_t player, int heading) {
    uint32_t motion = ram_read32(player + object_motion);
    if (!guest_pointer_valid(motion)) return;
    ram_write16(motion + motion_yaw, (uint16_t)heading);
    ram_write32(motion + motion_aim_heading, merged_heading(ram_read32(motion + motion_aim_heading), heading));
}

/* The register is read before the body runs, because the game's code may reuse a0. */
void player_move_input_hook(qel_guest_context* ctx, qel_guest_body body) {
    uint32_t player = player_word(), character = context_register(ctx, reg_a0);
    /* The game's own step goes first, so that the heading written below is not overwritten by it. */
    body(ctx);
    int h = eyeline_heading();
    if (!eyeline.active || !guest_pointer_valid(player) || !guest_pointer_valid(character)) return;
    /* Other characters may pass through the same routine; only the hero's record is changed. */
    if (character != ram_read32(player + object_character)) return;
    if (ram_read32(character + character_state) & HERO_BUSY_STATES) return;
    /* A desired speed of 0 means no movement is asked for, so the headings stay as they are. */
    if (ram_read32(character + character_desired_speed) == 0 || h < 0) return;
    /* Where the hero already faced the desired way, both headings move together and stay equal, so
       no turn is started. Otherwise only the desired one changes. */
    if ((ram_read32(character + character_desired_heading) & 0xfff) == (ram_read32(character + character_heading) & 0xfff))
        ram_write32(character + character_heading, (uint32_t)h);
    ram_write32(character + character_desired_heading, (uint32_t)h);
}

void player_move_step_hook(qel_guest_context* ctx, qel_guest_body body) {
    uint32_t player = player_word();
    int h = eyeline_heading();
    if (eyeline.active && guest_pointer_valid(player) && context_register(ctx, reg_a0) == player && hero_free(player) &&
        h >= 0) {
        /* Written before the body, so that the step itself runs with the new heading. */
        face_heading_apply(player, h);
        uint32_t control = guest_address(EU_PLAYER_CONTROL_WORD);
        ram_write32(control, merged_heading(ram_read32(control), h));
    }
    body(ctx);
}

/* Sets only the motion record; the object's angles and matrix are left to player_move_step_hook
   and player_aim_pose_update_hook. */
void character_motion_move_hook(qel_guest_context* ctx, qel_guest_body body) {
    uint32_t player = player_word();
    int h = eyeline_heading();
    if (eyeline.active && guest_pointer_valid(player) && context_register(ctx, reg_a0) == player && hero_free(player) &&
        h >= 0)
        motion_heading_set(player, h);
    body(ctx);
}

/* Here the hero is recognised by the current object word and not by a0. */
void player_aim_pose_update_hook(qel_guest_context* ctx, qel_guest_body body) {
    uint32_t player = player_word();
    int h = eyeline_heading();
    if (eyeline.active && guest_pointer_valid(player) && ram_read32(guest_address(EU_CURRENT_OBJECT)) == player &&
        hero_free(player) && h >= 0) {
        motion_heading_set(player, h);
        face_heading_apply(player, h);
    }
    body(ctx);
}
