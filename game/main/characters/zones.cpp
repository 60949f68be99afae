// Two steps of the per-frame character update: the trigger zones the
// character stands in (event, warp and action zones) and the reach check of
// a grabbed object, which also moves it while the player pushes or pulls.
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/cutscene_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/weapons/weapons.h"
#include "game/declarations/main/world/world.h"
#include "game/records/character_record.h"
#include "game/records/class_descriptor.h"
#include "game/records/collision_body.h"
#include "game/records/entity_record.h"
#include "game/records/motion_record.h"
#include "game/records/probe_params.h"
#include "game/records/short_vector.h"
#include "game/records/zone.h"
#include "runtime/core/events.h"
#include "runtime/core/log.h"

namespace {
// These are the three zone kinds the search asks for. A zone can carry several of these flags at
// once, so the code below tests each bit separately and never compares the whole flag word.
constexpr u32 zone_search_mask = zone_bits::event | zone_bits::warp | zone_bits::action;
// The exit code acts once, when the zone is entered. The refuse code does nothing on entry and is
// read in the last loop of character_zones_update, every frame.
constexpr u16 code_level_exit = 0x8000, code_refuse = 0x8004;
constexpr s32 exit_code_level_change = 5;
constexpr u32 zone_group_cutscene = 4, zone_group_warp = 1;
constexpr s16 held_reach_extra = 125;
constexpr s32 pull_distance = 105;
constexpr u32 held_body_mask = 0x100, held_include = 0x8000, held_exclude = 0x3000;
constexpr u32 motion_place = 0x1;

// The first zone of the list with the given flag, 0 none.
u32 first_zone_with(guest_context& ctx, const character_record& r, u32 count, u16 flag) {
    for (u32 i = 0; i < count; ++i) {
        const u32 z = r.zones(i);
        if ((zone(ctx, z).flags() & flag) != 0) return z;
    }
    return 0;
}

// A code that matches none of the branches, such as code_refuse, is ignored here.
void enter_event_zone(guest_context& ctx, const zone& z) {
    const u16 code = z.code();
    if (code < level_state_table.count) {
        level_state_table.set(ctx, code, 1);
    } else if (code == code_level_exit) {
        game_progress(ctx).set_requested_level(z.destination_level());
        game_flow(ctx).set_exit_code(exit_code_level_change);
    } else if (code == level_state_table.count) {
        // The table ends at flag 127; a code of 128 would write the byte after it.
        log_printf("character_zones_update: zone %08x names flag 128, past the flag table\n", z.at);
    }
}

// The caller has already recorded the zone as entered, so one that becomes armed while the
// character stands in it does nothing until the character enters it anew.
void enter_warp_zone(guest_context& ctx, const game_object& o, const character_record& r, const zone& z) {
    if (z.code() == 0 || (z.warp_flags() & warp_bits::armed) == 0) return;
    if (o.entity() == 0 || entity_record(ctx, o.entity()).type() != 0) return;  // the hero only
    if ((z.warp_flags() & warp_bits::zone_cutscene) != 0) {
        r.set_cutscene_zone(call<zone_find_by_id>(ctx, z.code(), zone_group_cutscene, 0));
        call<cutscene_start>(ctx, zone_cutscene, 0);
        call<screen_fade_start>(ctx, zone_cutscene_fade);
    } else {
        call<character_warp_to_zone>(ctx, o.at, call<zone_find_by_id>(ctx, z.code(), zone_group_warp, 0));
    }
}

// character_held_object_update's frame: the probe segment and its reach.
struct held_probe_frame : guest_record {
    static constexpr u32 record_size = 16 + 3 * short_vector::record_size;
    GUEST_SUBRECORD(short_vector, start, 16);
    GUEST_SUBRECORD(short_vector, end, 24);
    GUEST_SUBRECORD(short_vector, reach, 32);
    using guest_record::guest_record;
};

// The three fields are cleared together so that no id or grab state outlives the object. The
// keep-alive value is left to the caller, which clears it once the held object reads 0.
void forget_held(
const character_record& r) {
    r.set_held_object(0);
    r.set_held_id(0);
    r.set_grab_ahead(0);
}
}  // namespace

// Event and warp zones act on entry only, and only the first of each kind in the list counts. The
// action and refuse states are worked out from all listed zones each frame.
GUEST_FUNCTION(0x80055738, character_zones_update, (game_object o) -> void) {
    charge(ctx, 60);
    if (o.character() == 0) {
        log_printf("character_zones_update: object %08x has no character record\n", o.at);
        return;
    }
    const character_record r(ctx, o.character());
    u32 count = call<zones_find_at_point>(ctx, o.position_address(0), zone_search_mask, r.zones_address(0),
                                          r.zones_count, 0u);
    // The later loops index the record's zone array by this count, so it must not exceed the
    // array's size whatever the search returns.
    if (count > r.zones_count) count = r.zones_count;
    r.set_zone_count(count);
    // This copy has to come before the event zone changes below. In the frame the character leaves
    // zone A, the previous zone is A and the current one 0; a frame later both are 0.
    r.set_previous_event_zone(r.event_zone());

    const u32 event = first_zone_with(ctx, r, count, zone_bits::event);
    if (event == 0) {
        r.set_event_zone(0);
        o.set_flags_d(o.flags_d() & ~flags_d_bits::in_event_zone);
    } else if (!(o.has_flags_d(flags_d_bits::in_event_zone) && r.event_zone() == event)) {
        r.set_event_zone(event);
        o.set_flags_d(o.flags_d() | flags_d_bits::in_event_zone);
        enter_event_zone(ctx, zone(ctx, event));
    }

    const u32 warp = first_zone_with(ctx, r, count, zone_bits::warp);
    if (warp == 0) {
        r.set_warp_zone(0);
        o.set_flags_d(o.flags_d() & ~flags_d_bits::in_warp_zone);
    } else if (!(o.has_flags_d(flags_d_bits::in_warp_zone) && r.warp_zone() == warp)) {
        r.set_warp_zone(warp);
        o.set_flags_d(o.flags_d() | flags_d_bits::in_warp_zone);
        enter_warp_zone(ctx, o, r, zone(ctx, warp));
    }

    // The bit is rebuilt from nothing each frame, and a single action zone anywhere in the list is
    // enough to set it.
    o.set_flags_d(o.flags_d() & ~flags_d_bits::in_action_zone);
    for (u32 i = 0; i < count; ++i) {
        charge(ctx, 8);
        const zone z(ctx, r.zones(i));
        if ((z.flags() & zone_bits::action) != 0) o.set_flags_d(o.flags_d() | flags_d_bits::in_action_zone);
        // Every event zone is checked here, not just the first. The refused bit is only added;
        // this function never clears it.
        if ((z.flags() & zone_bits::event) != 0 && z.code() == code_refuse)
            r.set_refused(r.refused() | character_refused::zone_refused);
    }
}

// The hold lasts only while a ray cast ahead of the character meets the held object. If it
// survives, push or pull yields a target position that is handed to the object's motion record.
GUEST_FUNCTION(0x8005530c, character_held_object_update, (game_object o) -> void) {
    charge(ctx, 40);
    if (o.character() == 0) {
        log_printf("character_held_object_update: object %08x has no character record\n", o.at);
        return;
    }
    const character_record r(ctx, o.character());
    u32 held = r.held_object();
    if (held == 0) {
        r.set_hold_keep_alive(0);
        return;
    }
    const probe_params probe(ctx, class_descriptor(ctx, o.class_desc()).probe());
    const s16 h = probe.height();
    guest_frame_of<held_probe_frame> f(ctx);
    const short_vector start = f->start(), end = f->end(), v = f->reach();
    start.set_x((s16)o.position(0));
    start.set_y((s16)(o.position(1) + h));
    start.set_z((s16)o.position(2));
    // The offset is built in the character's own axes, with z ahead, then rotated in place. A
    // probe reach of 200 gives a z of 325.
    v.set_x(0);
    v.set_y(h);
    v.set_z((s16)(probe.reach() + held_reach_extra));
    call<matrix_apply_short>(ctx, o.rotation_address(0), v.at, v.at);
    for (u32 i = 0; i < 3; ++i) end.set_v(i, (s16)(start.v(i) + v.v(i)));
    const collision_result hit = common_collision_result(ctx);
    const u32 found = call<ray_cast_objects>(ctx, start.at, end.at, held_body_mask, held_include, held_exclude,
                                             current_object(ctx), hit.at);
    // Another object in the way ends the hold just as a miss does. The local held keeps the old
    // address for the contact check below, which is why it is read again from the record
    // afterwards.
    if (found == 0 || hit.object() != held) forget_held(r);

    const u32 events = r.events();
    if ((events & character_event::pull) != 0 && o.has_flags_c(flags_c_bits::pull_checks_contact)) {
        // A character without a collision body counts as touching 0, which never equals the held
        // object, so the hold ends.
        const u32 touched = o.collision_body() != 0 ? collision_body(ctx, o.collision_body()).touched_object() : 0;
        if (touched != held) forget_held(r);
    }
    held = r.held_object();
    if (held == 0) {
        r.set_hold_keep_alive(0);
        return;
    }
    if ((events & (character_event::push | character_event::pull)) == 0) return;

    const game_object h_obj(ctx, held);
    // The direction of movement comes from the normal stored in the grab result, while the pull
    // distance comes from this frame's hit.
    const collision_result grab = r.grab_result();
    s32 target[3];
    if ((events & character_event::push) != 0) {
        const s32 s = o.motion() != 0 ? motion_record(ctx, o.motion()).speed() : 0;
        for (u32 i = 0; i < 3; ++i) {
            // The two shifts add up to three quarters of the speed, against the normal. Speed 16
            // and a normal component of 4096 give 65536, hence 4 + 8 = 12 units.
            const s32 sn = s * grab.normal(i);
            target[i] = h_obj.position(i) - ((sn >> 14) + (sn >> 13));
        }
    }
    // When both events are set, the pull target replaces the push target.
    if ((events & character_event::pull) != 0) {
        const s32 dx = start.x() - hit.point(0), dy = start.y() - hit.point(1), dz = start.z() - hit.point(2);
        const s32 d = (s32)call<fixed_sqrt>(ctx, (u32)(dx * dx + dy * dy + dz * dz));
        // The object is shifted along the normal by the distance's excess over 105. With a
        // component of 4096, a distance of 125 moves it by 20 and one of 90 by -15.
        for (u32 i = 0; i < 3; ++i) target[i] = h_obj.position(i) + ((grab.normal(i) * (d - pull_distance)) >> 12);
    }
    if (h_obj.motion() == 0) {
        log_printf("character_held_object_update: held object %08x has no motion record\n", held);
        return;
    }
    const motion_record m(ctx, h_obj.motion());
    const u8 type = class_descriptor(ctx, h_obj.class_desc()).motion_type();
    for (u32 i = 0; i < 3; ++i) {
        // The motion type decides which fields receive the target. Other types get none, though
        // the command bit below is still set.
        if (type == 1) m.set_spin_target(i, (s16)target[i]);
        if (type == 2) m.set_target(i, (s16)target[i]);
    }
    m.set_commands(m.commands() | motion_place);
}
