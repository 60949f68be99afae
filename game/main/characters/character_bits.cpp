// Small services on the character record: one-bit set, clear and test
// routines for the current object's character, the animation slot bytes and
// the hero's turn towards the running scene.
#include "game/library/maths.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/game_flow/cutscene_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/records/character_record.h"
#include "game/records/cutscene_record.h"
#include "game/records/motion_record.h"
#include "game/records/short_vector.h"
#include "runtime/core/events.h"
#include "runtime/core/log.h"

namespace {
constexpr u32 clear_object_flag = 1024;  // the clear routine's code for object flag C 0x1000
constexpr u32 countdown_bit = 12;
constexpr s32 countdown_restart = 10;
constexpr u32 scene_turn_blocked = 0x8 | 0x800, scene_turn_flags = 0x3c;
constexpr u32 scene_turn_threshold = 512;

// player_turn_to_scene's frame: the two facing axes it measures the angle between.
struct scene_turn_frame : guest_record {
    static constexpr u32 record_size = 16 + 16;
    GUEST_SUBRECORD(short_vector, mine, 16);
    GUEST_SUBRECORD(short_vector, theirs, 24);
    using guest_record::guest_record;
};

u32 bit(u32 n) { return 1u << (n & 31); }

// The current object's character record, or 0 (logged) when there is none:
// a write through 0 would land on the firmware's tables in low memory.
u32 current_character(guest_context& ctx, const char* who) {
    const u32 o = current_object(ctx);
    const u32 r = o != 0 ? game_object(ctx, o).character() : 0;
    if (r == 0) log_printf("%s: current object %08x has no character record\n", who, o);
    return r;
}

// The byte of the character's slot that the animation belongs to.
u32 slot_byte(guest_context& ctx, const game_object& object, u32 id) {
    const u32 slot = anim_slot_table(ctx, id & 0xffff);
    return character_record(ctx, object.character()).slot_address(0) + slot;
}
}  // namespace

GUEST_FUNCTION(0x800551d4, character_state_bit_set, (u32 n) -> void) {
    charge(ctx, 8);
    if (const u32 r = current_character(ctx, "character_state_bit_set")) {
        const character_record c(ctx, r);
        c.set_state(c.state() | bit(n));
    }
}

GUEST_FUNCTION(0x800551f8, character_state_bit_clear, (u32 n) -> void) {
    charge(ctx, 14);
    if (n == clear_object_flag) {
        const game_object o(ctx, current_object(ctx));
        if (o.at != 0) o.set_flags_c(o.flags_c() & ~flags_c_bits::brake);
        return;
    }
    if (const u32 r = current_character(ctx, "character_state_bit_clear")) {
        const character_record c(ctx, r);
        if (n == countdown_bit) c.set_countdown(countdown_restart);
        c.set_state(c.state() & ~bit(n));
    }
    call<status_flags2_clear>(ctx);
}

GUEST_FUNCTION(0x8005527c, character_mode_bit_set, (u32 n) -> void) {
    charge(ctx, 8);
    if (const u32 r = current_character(ctx, "character_mode_bit_set")) {
        const character_record c(ctx, r);
        c.set_mode(c.mode() | bit(n));
    }
}

GUEST_FUNCTION(0x800552a0, character_mode_bit_clear, (u32 n) -> void) {
    charge(ctx, 8);
    if (const u32 r = current_character(ctx, "character_mode_bit_clear")) {
        const character_record c(ctx, r);
        c.set_mode(c.mode() & ~bit(n));
    }
}

GUEST_FUNCTION(0x800552c4, character_event_bit_test, (u32 n) -> u32) {
    charge(ctx, 8);
    const u32 r = current_character(ctx, "character_event_bit_test");
    return r != 0 && (character_record(ctx, r).events() & bit(n)) != 0 ? 1 : 0;
}

GUEST_FUNCTION(0x800552e8, character_state_bit_test, (u32 n) -> u32) {
    charge(ctx, 8);
    const u32 r = current_character(ctx, "character_state_bit_test");
    return r != 0 && (character_record(ctx, r).state() & bit(n)) != 0 ? 1 : 0;
}

GUEST_FUNCTION(0x80055ba0, character_slot_get, (game_object object, u32 anim_id) -> s32) {
    charge(ctx, 9);
    return (s8)guest_read8(ctx, slot_byte(ctx, object, anim_id));
}

GUEST_FUNCTION(0x80055bcc, character_slot_set, (game_object object, u32 anim_id, u32 value) -> void) {
    charge(ctx, 9);
    guest_write8(ctx, slot_byte(ctx, object, anim_id), (u8)value);
}

// Turns the hero by the whole angle between its facing axis and the scene's,
// always towards growing yaw, when they are more than an eighth of a turn apart.
GUEST_FUNCTION(0x80055ad4, player_turn_to_scene, () -> void) {
    charge(ctx, 30);
    const game_object hero(ctx, player_object(ctx));
    if (hero.at == 0) {
        log_printf("player_turn_to_scene: no player object\n");
        return;
    }
    if (hero.has_flags_c(scene_turn_blocked)) return;
    cutscene_signal.set(ctx, 1);
    hero.set_flags_c(hero.flags_c() | scene_turn_flags);
    const cutscene_record scene(ctx, cutscene_current(ctx));
    guest_frame_of<scene_turn_frame> f(ctx);
    const short_vector mine = f->mine(), theirs = f->theirs();
    for (u32 i = 0; i < 3; ++i) {
        mine.set_v(i, hero.rotation(3 * i + 2));
        theirs.set_v(i, scene.frame().m(3 * i + 2));
    }
    const u32 a = call<vector_angle_between>(ctx, mine, theirs);
    if (a > scene_turn_threshold && hero.motion() != 0) {
        const motion_record m(ctx, hero.motion());
        m.set_yaw((s16)((m.yaw() + (s32)a) & 0xfff));
    }
}
