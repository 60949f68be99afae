// Object services for the scripts of in-engine cutscenes and the start-up code
// of the level overlays: spawn an object straight into an actor slot of the
// running cutscene, register an object in such a slot, turn an object toward
// a point about the vertical axis, and start a sub-script on an object named
// by id or by slot. The slots are the running cutscene record's actor channels.
//
// The game trusts its callers here; these bodies check what they rely on (a
// running cutscene, a slot of the twelve, a live object) and do nothing but
// log when it is missing, so nothing is written through a missing record.
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/view_modes_decl.h"
#include "game/declarations/main/game_flow/cutscene_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/records/class_descriptor.h"
#include "game/records/entity_record.h"
#include "game/records/motion_record.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"
#include "runtime/core/events.h"

namespace {

// The running cutscene record when it can take `slot`, else 0.
u32 slot_owner(guest_context& ctx, u32 slot, const char* who) {
    const u32 scene = cutscene_current(ctx);
    if (scene == 0) {
        log_printf("%s: no cutscene runs, slot %u left alone\n", who, slot);
        return 0;
    }
    if (slot >= cutscene_actor_slots) {
        log_printf("%s: actor slot %u refused, a cutscene has %u\n", who, slot, cutscene_actor_slots);
        return 0;
    }
    return scene;
}

// The actor slot record of slot n is the scene's channel n + 3.
constexpr u32 first_actor_channel = 3;

}  // namespace

GUEST_FUNCTION(0x8008605c, object_spawn_to_slot,
               (u32 slot, u16 type, u8 variant, s16 x, s16 y, s16 z, u16 yaw) -> void) {
    charge(ctx, 20);
    if (slot_owner(ctx, slot, "object_spawn_to_slot") == 0) return;
    call<spawn_template_set>(ctx, type, variant, x, y, z, yaw);
    const u32 object = call<object_spawn_from_template>(ctx, 0u);
    if (object == 0) {
        log_printf("object_spawn_to_slot: type %u variant %u not spawned, slot %u left alone\n", type, variant, slot);
        return;
    }
    call<cutscene_slot_register>(ctx, object, slot, 0u);
}

GUEST_FUNCTION(0x80085e8c, cutscene_slot_register, (u32 object, u32 slot, u32 position) -> void) {
    charge(ctx, 30);
    const u32 scene = slot_owner(ctx, slot, "cutscene_slot_register");
    if (scene == 0) return;
    if (object == 0) {
        log_printf("cutscene_slot_register: no object for slot %u\n", slot);
        return;
    }
    const cutscene_record r(ctx, scene);
    const game_object o(ctx, object);
    const cutscene_channel s = r.channel(first_actor_channel + slot);
    // The yaw in 16.16: the motion record's full angle, else the entity's
    // angle byte (the 12-bit angle / 16).
    if (o.motion() != 0)
        s.set_value(3, (s32)((u32)(u16)motion_record(ctx, o.motion()).yaw() << 16));
    else
        s.set_value(3, (s32)((u32)entity_record(ctx, o.entity()).angle(1) << 20));
    // An object already registered in some slot keeps the mask bit of that one.
    if ((o.flags_b() & flags_b_bits::never_culled) == 0) {
        o.set_flags_b(o.flags_b() | flags_b_bits::never_culled);
        r.set_marked_actors(r.marked_actors() | guest_sll(1, slot));
    }
    for (u32 i = 0; i < 3; ++i) s.set_value(i, (s32)((u32)o.position(i) << 16));  // before the move
    r.set_actors(slot, object);
    if (position != 0) call<object_set_position>(ctx, o, position, 1u);
}

GUEST_FUNCTION(0x80085a08, object_face_point, (face_point_request request) -> void) {
    charge(ctx, 30);
    const u32 object = call<object_lookup>(ctx, (u32)request.object_id(), 4u, 0u);
    if (object == 0) {
        log_printf("object_face_point: no object %d\n", request.object_id());
        return;
    }
    const game_object o(ctx, object);
    const s32 dx = request.point(0) - o.position_x(), dz = request.point(2) - o.position_z();
    const s32 yaw = call<fixed_atan2>(ctx, dx, dz);
    call<rotation_about_y>(ctx, (u32)yaw, o.placement());
    if (class_descriptor(ctx, o.class_desc()).motion_type() == 0) return;
    if (o.motion() == 0) {
        log_printf("object_face_point: object %08x has a motion type but no motion record\n", object);
        return;
    }
    const motion_record m(ctx, o.motion());
    for (u32 i = 0; i < 3; ++i) {
        const s16 a = i == 1 ? (s16)yaw : (s16)0;
        m.set_angle(i, a);
        m.set_previous_angle(i, a);
    }
}

GUEST_FUNCTION(0x80085b88, object_script_call, (script_call_request request) -> void) {
    charge(ctx, 20);
    u32 object = 0;
    if (request.by_id() != 0) {
        object = call<object_lookup>(ctx, request.target(), 0u, 0u);
    } else if (const u32 scene = slot_owner(ctx, request.target(), "object_script_call")) {
        object = cutscene_record(ctx, scene).actors(request.target());
    } else {
        return;
    }
    if (object == 0) {
        log_printf("object_script_call: no object for %s %u, script %08x not started\n",
                   request.by_id() ? "id" : "slot", request.target(), request.script());
        return;
    }
    call<actor_script_call>(ctx, object, request.script());
}
