// The spawn door: opens and closes on messages with per-variant animations
// and sounds, can be locked to a key item used on its interaction point,
// tells a linked entity when it opens and closes, and lets group members out
// for the spawn controllers that claim it.
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/group_classes.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/tasks/tasks_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/records/actor_record.h"
#include "game/records/collision_body.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/model_header.h"
#include "game/records/model_instance.h"
#include "game/records/skeleton_record.h"
#include "game/records/spawn_private.h"
#include "game/records/view_item.h"

namespace {
namespace anim {
// Two cycles: closed, opening, open, closing for a release, and hold_start, held, hold_end for a
// hold request. After hold_end the task treats the door as open, so closing follows unless the
// disabled flag is set.
constexpr u32 closed = 39, open = 40, closing = 41, opening = 42, hold_end = 43, hold_start = 44, held = 45;
}
namespace radius_case {
constexpr u32 large = 0x80098278, huge = 0x8009828c, wide = 0x800982a0, unchanged = 0x800982b8;
}
constexpr u32 anim_done = 0x80000;       // flags E: the requested animation has ended
constexpr u32 point_used_up = interact_bits::prompt_a;
constexpr u32 key_point_flags = 18;
constexpr s32 key_point_range = 800;
constexpr s16 key_point_raise = 200;
constexpr s16 full_light = 3968;
constexpr u16 self_lit_model = 0x40;
constexpr u32 floor_prim_surface = 0x4000c000;
constexpr u16 prim_flags_set = 0x140, prim_flags_clear = 0x8, body_summary_bit = 0x8000;
constexpr u32 lit_item_bit = 0x20, lit_skeleton_bits = 0x600;
constexpr u32 variant_sound_a = 17, variant_sound_b = 51;
constexpr u32 sound_a_id = 156, sound_b_id = 162;
constexpr u32 open_message = 4;
constexpr u32 notify_argument = 0xc000;

struct door_ctx {
    game_object o;
    entity_record e;
    spawn_door_entity d;
    spawn_door_private p;
};
door_ctx current(guest_context& ctx) {
    const game_object o(ctx, current_object(ctx));
    return {o, entity_record(ctx, o.entity()), spawn_door_entity(ctx, o.entity()), spawn_door_private(ctx, o.private_block())};
}

void set_full_light(const view_item& item) {
    for (u32 i = 0; i < 3; ++i) item.set_intensity(i, full_light);
}

// Meant to follow a request. The ended bit is the only way out: a change of the activation flags
// does not cut the wait short.
void wait_animation(guest_context& ctx, const game_object& o) {
    while (!(o.flags_e() & anim_done)) call<task_yield>(ctx);
}
void request(guest_context& ctx, u32 id) { call<actor_request_anim>(ctx, id, 1u); }
void play(guest_context& ctx, u32 sound) { call<actor_play_sound>(ctx, sound, 1u, 0u); }
}  // namespace

GUEST_FUNCTION(0x80097f70, spawn_door_setup, () -> void) {
    const door_ctx c = current(ctx);
    c.p.set_member(0);
    c.p.set_created(0);
    c.p.set_controller(0);
    const u16 key = c.d.key_item();

    if (const u32 actor = c.o.actor()) {
        const actor_record a(ctx, actor);
        // Only an empty task entry or the ordinary door task is replaced, so an actor with some
        // other entry keeps it. A key takes precedence over the alternative bit.
        if (a.task_entry() == 0 || a.task_entry() == spawn_door_task::address) {
            if (key != 0) a.set_task_entry(spawn_door_task::address);
            else if (c.d.door_flags() & spawn_door_bits_more::alternative) a.set_task_entry(spawn_door_task_alt::address);
        }
    }

    const s32 r = c.d.proximity();
    // A positive proximity is squared: 300 gives 90000. Otherwise a key door gets 400 squared, a
    // keyless door with a negative value gets -1, and one with zero gets 1000 squared.
    c.p.set_radius(r > 0 ? r * r : key != 0 ? 160000 : r < 0 ? -1 : 1000000);
    for (u32 i = 0; i < 3; ++i) c.p.set_door_point(i, (s16)(c.e.home(i) + c.d.point_offset(i)));

    if (const u32 mi = c.o.model_instance()) {
        const model_instance m(ctx, mi);
        const skeleton_record sk(ctx, m.skeleton());
        const view_item item(ctx, m.view_item());
        // Self-lit models take fixed intensities. Others are marked lit and linked to the lighting
        // of the floor below, falling back to the fixed intensities where no floor is found.
        if ((s16)model_header(ctx, sk.model_header()).flags() & self_lit_model) {
            set_full_light(item);
        } else {
            item.set_flags(item.flags() | lit_item_bit);
            sk.set_flags(sk.flags() | lit_skeleton_bits);
            const u32 floor = call<floor_under_point_find>(ctx, c.o.at, c.o.position_address(0));
            if (floor != 0) call<object_link_lighting>(ctx, c.o, floor);
            else set_full_light(item);
        }
    }

    if (const u32 body_at = c.o.collision_body()) {
        const collision_body body(ctx, body_at);
        for (u32 i = body.prim_count(); i-- > 0;) {
            const collision_prim prim = table_entry<collision_prim>(ctx, body.prims(), i);
            prim.set_surface_flags(floor_prim_surface);
            prim.set_flags((u16)((prim.flags() | prim_flags_set) & ~prim_flags_clear));
        }
        body.set_summary((u16)(body.summary() | body_summary_bit));
    }

    const u32 v = c.e.variant();
    if (v >= 3 && v <= 68) {
        // The table starts at variant 3, so variant 3 reads entry 0 and variant 68 entry 65;
        // variants outside that range keep the object's radius.
        const u32 where = spawn_door_radius_cases(ctx, v - 3);
        switch (where) {
        // Radius and squared radius are stored separately and must agree: 1600 squared is 2560000.
        case radius_case::large: c.o.set_radius_squared(2560000); c.o.set_radius(1600); break;
        case radius_case::huge: c.o.set_radius_squared(16000000); c.o.set_radius(4000); break;
        case radius_case::wide: c.o.set_radius_squared(4000000); c.o.set_radius(2000); break;
        case radius_case::unchanged: break;
        default: call_address(ctx, where); break;
        }
    }

    if (key != 0) {
        // The point lies inside the private block and is registered with spawn_door_use_item as
        // its handler; spawn_door_cleanup takes it out again.
        const interact_point point = c.p.point();
        call<interact_point_register>(ctx, point, key_point_flags, c.o.placement().at, spawn_door_use_item::address,
                                      key_point_range);
        point.set_position(0, c.p.door_point(0));
        point.set_position(1, (s16)(c.p.door_point(1) - key_point_raise));
        point.set_position(2, c.p.door_point(2));
        const u32 k = item_definitions(ctx, key).pickup();
        const s16 own = pickup_table(ctx, k).name_text();
        point.set_prompt(own > 0 ? own : (s16)pickup_name_texts(ctx, k));
        // A door that starts on stays open, so its key point starts out used up.
        if (c.o.flags_a() & activation_bits::on) point.set_flags(point.flags() | point_used_up);
    }
}

GUEST_FUNCTION(0x800983b0, spawn_door_cleanup, () -> void) {
    call<interact_point_unregister>(ctx, current(ctx).p.point());
}

GUEST_FUNCTION(0x80098e0c, spawn_door_sound_a, (u32 variant) -> void) {
    // Only the low byte counts, so 0x111 matches 17 just as 0x11 does.
    if ((variant & 0xff) != variant_sound_a) return;
    call<sound_play>(ctx, sound_a_id, 0u, game_object(ctx, current_object(ctx)).position_address(0), 0u, 0);
}

GUEST_FUNCTION(0x80098e4c, spawn_door_sound_b, (u32 variant) -> void) {
    if ((variant & 0xff) != variant_sound_b) return;
    call<sound_play>(ctx, sound_b_id, 0u, game_object(ctx, current_object(ctx)).position_address(0), 0u, 0);
}

GUEST_FUNCTION(0x80098f2c, spawn_door_notify_link, (u32 on) -> void) {
    const u32 linked = call<level_ref_find>(ctx, 2u, (s32)spawn_types::door_link, 0u);
    if (linked == 0) return;
    call<object_send_message>(ctx, entity_record(ctx, linked).id(), on != 0 ? 1u : 0u, notify_argument);
}

GUEST_FUNCTION(0x80098e8c, spawn_door_use_item, (u32 point, u32 item) -> u32) {
    const door_ctx c = current(ctx);
    // Zero refuses the item: with the disabled flag set the door is already opening or open.
    if (c.o.flags_a() & activation_bits::disabled) return 0;
    if (item != c.d.key_item()) return 0;
    // For the door task, disabled is the order to open, and on makes the task return once it has
    // opened, so a door opened by its key does not close again.
    c.o.set_flags_a(c.o.flags_a() | activation_bits::disabled | activation_bits::on);
    call<sound_play>(ctx, spawn_door_key_sound, 0u, 0u, 0u, 0);
    if (const u32 linked = call<level_ref_find>(ctx, 2u, (s32)spawn_types::door, 0u))
        call<object_send_message>(ctx, entity_record(ctx, linked).id(), open_message, 0u);
    const interact_point p(ctx, point);
    p.set_flags(p.flags() | point_used_up);
    return 1;
}

GUEST_FUNCTION(0x80098538, spawn_door_task, () -> void) {
    const door_ctx c = current(ctx);
    const game_object& o = c.o;
    const u32 v = c.e.variant();
    auto notify = [&](u32 on) {
        if (c.d.door_flags() & spawn_door_bits_more::notify_link) call<spawn_door_notify_link>(ctx, on);
    };
    bool open;
    // A door that starts on shows open, reports it and ends its task; claims are served only in
    // the loop below.
    if (o.flags_a() & activation_bits::on) {
        request(ctx, anim::open);
        notify(1);
        return;
    }
    if (c.d.door_flags() & spawn_door_bits::held) {
        request(ctx, anim::held);
        open = true;
    } else if (o.flags_a() & activation_bits::disabled) {
        request(ctx, anim::open);
        open = true;
        notify(1);
    } else {
        request(ctx, anim::closed);
        notify(0);
        open = false;
        // A closed door can take a member, so the controllers are messaged here and again each
        // time the door has closed.
        call<objects_activate_class9>(ctx);
    }

    for (;;) {
        if (c.d.door_flags() & spawn_door_bits::open_request) {
            // The request is exchanged for held in one write, so the start animation plays once
            // and the block below then keeps the door held until other code clears the bit.
            c.d.set_door_flags((u16)((c.d.door_flags() | spawn_door_bits::held) & ~spawn_door_bits::open_request));
            play(ctx, spawn_door_sounds_a(ctx, v));
            request(ctx, anim::hold_start);
            wait_animation(ctx, o);
        }
        if (c.d.door_flags() & spawn_door_bits::held) {
            request(ctx, anim::held);
            while (c.d.door_flags() & spawn_door_bits::held) call<task_yield>(ctx);
            // From here on the door reports to its link, even if its flags did not ask for that at
            // first.
            c.d.set_door_flags((u16)(c.d.door_flags() | spawn_door_bits_more::notify_link));
            play(ctx, spawn_door_sounds_b(ctx, v));
            request(ctx, anim::hold_end);
            open = true;
            wait_animation(ctx, o);
        }
        // Clearing disabled is what closes an open door. The release below sets the bit itself, so
        // the door stays open after letting a member out until other code clears it.
        if (open && !(o.flags_a() & activation_bits::disabled)) {
            play(ctx, spawn_door_sounds_a(ctx, v));
            request(ctx, anim::closing);
            notify(0);
            wait_animation(ctx, o);
            request(ctx, anim::closed);
            open = false;
            // Closing completes a release: with created back to zero the door accepts claims
            // again, and the done bit ends the wait in spawn_controller_task.
            if (c.p.created() != 0) {
                c.p.set_created(0);
                const game_object controller(ctx, c.p.controller());
                controller.set_flags_e(controller.flags_e() | source_done_bit);
                c.p.set_controller(0);
            }
            call<objects_activate_class9>(ctx);
        }
        // A claimed member is taken up only from the closed state; a claim made earlier waits in
        // its slot until the door has shut.
        if (!open) {
            if (const u32 member = c.p.member()) {
                const entity_record m(ctx, member);
                call<entity_cell_unlink>(ctx, m, 0u);
                m.set_position(1, (s16)o.position_y());
                // The home height is changed too, because the controller puts a member back at its
                // home before handing it over.
                m.set_home(1, (s16)o.position_y());
                m.set_flags(m.flags() & ~entity_bits::spawned);
                c.p.set_created(call<object_create>(ctx, m, 0u));
                // Setting disabled sends the flow into the opening branch right below. The member
                // slot can be emptied then, as a nonzero created value goes on blocking claims.
                o.set_flags_a(o.flags_a() | activation_bits::disabled);
                c.p.set_member(0);
            }
            if (o.flags_a() & activation_bits::disabled) {
                play(ctx, spawn_door_sounds_b(ctx, v));
                call<spawn_door_sound_a>(ctx, v);
                request(ctx, anim::opening);
                wait_animation(ctx, o);
                call<spawn_door_sound_b>(ctx, v);
                request(ctx, anim::open);
                open = true;
                notify(1);
                if (const u32 created = c.p.created()) {
                    const game_object m(ctx, created);
                    // The same bit that later frees the controller tells the new object here that
                    // the door stands open.
                    m.set_flags_e(m.flags_e() | source_done_bit);
                }
                if (o.flags_a() & activation_bits::on) return;
            }
        }
        call<task_yield>(ctx);
    }
}
