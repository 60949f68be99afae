// Level 4c's small routines around the activation bit: three message
// handlers that set or clear it (on the live object's flags A, else on the
// entity record's flags, so a later creation starts from it), two creation
// hooks that start one of two behaviour scripts by it, and a per-frame
// toggle from the second controller port.
#include "game/library/pad_lib.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/overlays/area4/tovak4c/tovak4c.h"
#include "game/records/collision_body.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"

using namespace tovak4c_data;

namespace {

constexpr u32 pad_port_b = 4;                 // the first record of the second port
constexpr u32 pad_clear = 0x20, pad_set = 0x80;
constexpr u32 switch_mark = 0x2000000;        // flags E, message 2 to a live object

enum class act : u8 { none, set, clear };

// The activation bit of the live object, else of its entity record.
void activation_apply(guest_context& ctx, u32 entity, u32 object, act a) {
    if (a == act::none) return;
    const game_object o(ctx, object);
    const entity_record e(ctx, entity);
    const u32 flags = object != 0 ? o.flags_a() : e.flags();
    const u32 v = a == act::set ? flags | flags_a_bits::activated : flags & ~flags_a_bits::activated;
    if (object != 0)
        o.set_flags_a(v);
    else
        e.set_flags(v);
}
static_assert(flags_a_bits::activated == entity_bits::activated);

act message_action(u32 message, act m0, act m1, act m2) {
    switch (message) {
    case 0: return m0;
    case 1: return m1;
    case 2: return m2;
    default: return act::none;
    }
}

bool activated(const game_object& o) { return (o.flags_a() & flags_a_bits::activated) != 0; }

}  // namespace

GUEST_OVERLAY_FUNCTION(tovak4c, 0xba58, activation_on_off_handler, (u32 entity, u32 object, u32 message, u32 argument) -> u32) {
    charge(ctx, 12);
    (void)argument;
    activation_apply(ctx, entity, object, message_action(message, act::set, act::clear, act::none));
    return 0;
}

GUEST_OVERLAY_FUNCTION(tovak4c, 0xd768, activation_off_on_handler, (u32 entity, u32 object, u32 message, u32 argument) -> u32) {
    charge(ctx, 12);
    (void)argument;
    activation_apply(ctx, entity, object, message_action(message, act::clear, act::set, act::none));
    return 0;
}

GUEST_OVERLAY_FUNCTION(tovak4c, 0xd81c, activation_switch_handler, (u32 entity, u32 object, u32 message, u32 argument) -> u32) {
    charge(ctx, 14);
    (void)argument;
    activation_apply(ctx, entity, object, message_action(message, act::set, act::clear, act::set));
    if (message == 2 && object != 0) {
        const game_object o(ctx, object);
        o.set_flags_e(o.flags_e() | switch_mark);
    }
    return 0;
}

GUEST_OVERLAY_FUNCTION(tovak4c, 0xb920, body_script_start, () -> void) {
    charge(ctx, 24);
    const game_object o(ctx, current_object(ctx));
    const collision_body body(ctx, o.collision_body());
    body.set_summary((u16)(body.summary() | summary_stale));
    const collision_prim first(ctx, body.prims());
    first.set_flags((u16)(first.flags() | prim_bits::classified));
    body.set_summary((u16)(body.summary() | summary_stale));
    first.set_flags((u16)(first.flags() & ~prim_bits::category_8));
    call<actor_script_start>(ctx, o.at, tovak4c_image.address(activated(o) ? body_script_on : body_script_off));
}

GUEST_OVERLAY_FUNCTION(tovak4c, 0xd7b8, script_by_activation, () -> void) {
    charge(ctx, 10);
    const game_object o(ctx, current_object(ctx));
    call<actor_script_start>(ctx, o.at,
                             tovak4c_image.address(activated(o) ? activation_script_on : activation_script_off));
}

// Clear first, then set: both buttons in one frame leave the object activated.
GUEST_OVERLAY_FUNCTION(tovak4c, 0xb9e4, pad_activation_toggle, () -> void) {
    charge(ctx, 16);
    const game_object o(ctx, current_object(ctx));
    const pad_record pad = pad_records(ctx, pad_port_b);
    if ((pad.pressed() & pad_clear) != 0) call<activation_on_off_handler>(ctx, o.entity(), o.at, 1u, 0u);
    if ((pad.pressed() & pad_set) != 0) call<activation_on_off_handler>(ctx, o.entity(), o.at, 0u, 0u);
}
