// Level 6c's script head, event scripts and character entrances. An
// entrance plays once per object: it turns the character, walks it along two
// single-point tracks (the long one then turns it to the player) and marks
// flags A 0x10, so a later start only places it. While it walks, flags E
// 0x40000 ends it at once; every end hands the task over to the character
// task with the task's own argument.
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/tasks/tasks_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/declarations/overlays/area5_character/area5_character.h"
#include "game/declarations/overlays/level_3a/level_3a_objects.h"
#include "game/declarations/overlays/level_4d_5a/level_4d_5a_internal.h"
#include "game/overlays/level_6/tovak6c_head.h"
#include "game/declarations/overlays/path_vehicle/path_vehicle_decl.h"
#include "game/records/actor_record.h"
#include "game/records/game_object.h"
#include "game/records/motion_record.h"
#include "game/records/part_set.h"
#include "game/records/track_record.h"
#include "game/records/zone.h"

using namespace tovak6c_data;
using level_4d_5a::advance;
using level_4d_5a::wait_for;

namespace {

constexpr u32 gift_item = 209;
constexpr u32 watch_condition = 3, toggle_condition = 100;
constexpr s32 woken[2] = {2, 3}, mirrored = 11;
constexpr u32 mirror_message = 1, mirror_switch = 0;
constexpr u32 toggled_zone = 108, zone_current_area = 1;
constexpr u32 modifier_bits = play_modifier::no_health_loss | play_modifier::quad_damage;

// Object bits the entrances use.
constexpr u32 entered = 0x10;  // flags A
constexpr u32 walking = 0x10;  // flags C
constexpr u32 e_mark = 0x10000, e_ended_early = 0x40000, e_primary = 0x80000, e_secondary = 0x100000, e_arrived = 0x200000,
              e_turned = 0x400000, e_ready = 0x4000000;
constexpr u32 actor_entering = 0x40000;  // actor flags +36
constexpr u32 cmd_aim = 0x200;           // motion commands
constexpr s16 anim_none = 255, anim_rise = 56, anim_walk = 48, anim_turn = 57, anim_stand = 52;

// What the two entrances differ in.
struct entrance_variant {
    s32 place[3];     // where a character that has entered before is put
    s16 first[3];     // the two track points
    s16 second[3];
    bool turn;        // turn to the player at the end
};
constexpr entrance_variant long_entrance = {{-987, 1489, 522}, {-2290, 142, -2178}, {-987, 1489, 522}, true};
constexpr entrance_variant short_entrance = {{2118, 1487, 2680}, {3179, 146, 3264}, {2118, 1487, 2680}, false};

struct track_frame : guest_record {
    static constexpr u32 record_size = 16 + track_point::record_size;
    GUEST_SUBRECORD(track_point, point, 16);
    using guest_record::guest_record;
};

// The running entrance; the object is current_object, read again at every use.
struct entrance {
    guest_context& ctx;
    u32 argument;

    game_object obj() const { return game_object(ctx, current_object(ctx)); }
    actor_record actor() const { return actor_record(ctx, obj().actor()); }
    anim_part part(u32 i) const {
        return anim_part(ctx, part_set(ctx, obj().part_set()).first_part() + anim_part::record_size * i);
    }
    bool flag_e(u32 bit) const { return (obj().flags_e() & bit) != 0; }
    void clear_e(u32 bits) const {
        const game_object o = obj();
        o.set_flags_e(o.flags_e() & ~bits);
    }
    void set_c(u32 bit, bool on) const {
        const game_object o = obj();
        o.set_flags_c(on ? o.flags_c() | bit : o.flags_c() & ~bit);
    }
    void yield() const { call<task_yield>(ctx); }
    void hand_over() const { call<task_exit>(ctx, task_character_run_tovak6c::address(), argument); }

    // An animation request on channel 0 (primary) or 1 (secondary); `mask`:
    // the flags E bits it clears.
    void request(u32 channel, s16 anim, u32 mask) const {
        const actor_record a = actor();
        if (channel == 0)
            a.set_primary_request(anim);
        else
            a.set_secondary_request(anim);
        clear_e(mask);
        part(channel).set_play_state(0);
        const game_object o = obj();
        o.set_anim_request_flags((u8)(o.anim_request_flags() | (1u << channel)));
        obj().set_anim_request(channel, (u16)anim);
    }
    void primary(s16 anim, u32 mask) const { request(0, anim, mask); }
    void secondary(s16 anim) const { request(1, anim, e_secondary); }
    // Until flags E has `bit`; false when the early end handed the task over.
    bool wait(u32 bit) const {
        if (flag_e(bit)) return true;
        for (;;) {
            if (flag_e(e_ended_early)) {
                hand_over();
                return false;
            }
            yield();
            if (flag_e(bit)) return true;
        }
    }
    void track(const s16 (&p)[3]) const {
        guest_frame_of<track_frame> frame(ctx);
        const track_point t = frame->point();
        for (u32 k = 0; k < 3; ++k) t.set_pos(k, p[k]);
        call<object_track_start>(ctx, 0u, t, 1u);
    }

    void run(const entrance_variant& v) const {
        if (obj().flags_a() & entered) {
            {
                guest_frame_of<level_3a::place_frame> frame(ctx);
                for (u32 k = 0; k < 3; ++k) frame->place().set_v(k, v.place[k]);
                call<object_set_position>(ctx, obj(), frame->place(), 1u);
            }
            yield();
            hand_over();
            return;
        }
        primary(anim_none, e_primary);
        part(1).set_previous_id(0xffff);
        secondary(anim_none);
        part(2).set_previous_id(0xffff);
        primary(anim_rise, e_primary);
        set_c(walking, true);
        while (!flag_e(e_ready)) yield();  // no early end here
        const actor_record a = actor();
        a.set_track_flags(a.track_flags() | actor_entering);
        primary(anim_walk, e_primary | e_mark);
        track(v.first);
        if (!wait(e_arrived)) return;
        track(v.second);
        if (!wait(e_arrived)) return;
        set_c(walking, false);
        if (v.turn) {
            const motion_record m(ctx, obj().motion());
            const game_object player(ctx, player_object(ctx));
            for (u32 k = 0; k < 3; ++k) m.set_aim(k, player.position(k));
            secondary(anim_turn);
            clear_e(e_turned);
            do {
                const motion_record mm(ctx, obj().motion());
                mm.set_commands(mm.commands() | cmd_aim);
                if (flag_e(e_ended_early)) {
                    hand_over();
                    return;
                }
                yield();
            } while (!flag_e(e_turned));
            primary(anim_none, e_primary | e_mark);
            secondary(anim_none);
        }
        primary(anim_stand, e_primary | e_mark);
        if (!wait(e_primary)) return;
        const game_object o = obj();
        o.set_flags_a(o.flags_a() | entered);
        hand_over();
    }
};

}  // namespace

GUEST_OVERLAY_FUNCTION(tovak6c, 0x1f4, level6c_gift_item_209, () -> void) {
    call<item_state_routine>(ctx, gift_item);
    call<item_acquire>(ctx, gift_item);
}

// Step 0 wakes objects 2 and 3 first; step 1 mirrors at once; later steps end.
GUEST_OVERLAY_FUNCTION(tovak6c, 0x21c, level6c_script_switch_watch, (level_event_slot slot) -> void) {
    const u16 step = slot.state();
    if (step >= 2) return;
    if (step == 0) {
        level_4d_5a::wait_condition(ctx, watch_condition);
        for (s32 id : woken) call<object_send_message>(ctx, id, 0u, 0u);
        advance(slot);
    }
    for (;;) {
        const s32 r = (s32)call<object_send_message>(ctx, mirrored, mirror_message, 0u);
        call<path_vehicle::script_record_switch>(ctx, tovak6c_image.address(switch_record), mirror_switch, r == -1 ? 1u : 0u);
        call<task_yield>(ctx);
    }
}

GUEST_OVERLAY_FUNCTION(tovak6c, 0x3f8, level6c_script_zone_toggle, (level_event_slot slot) -> void) {
    (void)slot;
    level_4d_5a::wait_condition(ctx, toggle_condition);
    const u32 z = call<zone_find_by_id>(ctx, toggled_zone, zone_current_area, 0u);
    if (z == 0) return;
    const zone target(ctx, z);
    const bool clear = (play_modifier_flags(ctx) & modifier_bits) == play_modifier::quad_damage;
    target.set_flags(clear ? (u16)(target.flags() & ~zone_bits::unlisted) : (u16)(target.flags() | zone_bits::unlisted));
}

GUEST_OVERLAY_FUNCTION(tovak6c, 0x474, level6c_character_entrance_long, (u32 argument) -> void) {
    entrance{ctx, argument}.run(long_entrance);
}

GUEST_OVERLAY_FUNCTION(tovak6c, 0xa44, level6c_character_entrance_short, (u32 argument) -> void) {
    entrance{ctx, argument}.run(short_entrance);
}
