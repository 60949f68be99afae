// Level 6d's attached part: it rides at a point given in the frame of a
// matrix its parent moves, carries a one-sphere collision body, and hands
// the hits it takes on to its parent (optionally doubled, at most 255).
#include <algorithm>

#include "game/library/clib.h"
#include "game/library/geometry.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/overlays/level_6/tovak6d_parts.h"
#include "game/records/attached_part_block.h"
#include "game/records/gte_matrix.h"
#include "game/records/long_vector.h"
#include "game/records/short_vector.h"

namespace {

// Keeps a hittable object fixed to a moving matrix. Creation hands over to the collision set-up,
// which reads the spawn template; the follow step and the event handler later take the matrix,
// offset and flags from the object's entity. A hit acts on the part first and may then be copied,
// changed and posted to the parent, while messages switch a flag bit, ask about health or clear
// it.
constexpr u16 body_flags = 64;
constexpr u32 shape_kind = 1;
constexpr s16 sphere_shape = 2, follow_shape_type = 1;
constexpr u32 amount_mask = 0xfff, doubled_cap = 255;
constexpr u32 switched_bit = 0x1;  // flags C
enum : u32 { message_switch = 0, message_alive = 1, message_zero = 2 };

game_object part_object(guest_context& ctx) { return game_object(ctx, current_object(ctx)); }
attached_part_entity entity_of(guest_context& ctx, const game_object& o) {
    return attached_part_entity(ctx, o.entity());
}

// A shape record with no size or offset, `extent` the squared radius.
void shape_set(const collision_shape& s, s16 type, u32 extent, u32 tail) {
    s.set_kind(shape_kind);
    s.set_shape(type);
    s.set_extent(extent);
    s.set_offset(0, 0), s.set_offset(1, 0), s.set_offset(2, 0);
    s.set_tail(tail);
}

}  // namespace

GUEST_OVERLAY_FUNCTION(tovak6d, 0xcb68, attached_part_create, () -> void) {
    charge(ctx, 8);
    call<attached_part_collision_init>(ctx, part_object(ctx));
}

GUEST_OVERLAY_FUNCTION(tovak6d, 0xcdc4, attached_part_collision_init, (game_object object) -> void) {
    charge(ctx, 60);
    // Radius and matrix come from the spawn template rather than the object's entity, so this has
    // to run while the template still holds this part's data.
    const attached_part_entity spawn(ctx, spawn_template.address);
    const s32 r = spawn.radius();
    // The squared radius, 2500 for a radius of 50, goes into both shapes and the object itself.
    const u32 q = (u32)r * (u32)r;
    const attached_part_block b(ctx, object.private_block());
    const collision_shape s = b.shape();
    shape_set(s, sphere_shape, q, 0);
    // shape_set leaves the size fields alone, so the part's own shape has them cleared here.
    for (u32 i = 0; i < 3; ++i) s.set_size(i, 0);
    b.prim().set_own_shape(s.at, object.placement().at, body_flags);
    const collision_body body = b.body();
    body.set_prims(b.prim().at);
    body.set_prim_count(1);
    body.set_summary(body_flags);
    object.set_collision_body(body.at);
    // This second shape is not in the body's primitive list, which has one entry; it carries the
    // matrix in its tail.
    shape_set(b.follow_shape(), follow_shape_type, q, spawn.matrix());
    object.set_radius_squared((s32)q);
}

GUEST_OVERLAY_FUNCTION(tovak6d, 0xcb98, attached_part_follow, () -> void) {
    charge(ctx, 30);
    const game_object o = part_object(ctx);
    const attached_part_entity e = entity_of(ctx, o);
    const gte_matrix m(ctx, e.matrix());
    // Writes the turned offset over the old position, so the translation has to be added
    // afterwards. A zero offset puts the part exactly on the matrix's translation.
    call<matrix_apply_short_to_long>(ctx, m, short_vector(ctx, e.offset()), long_vector(ctx, o.position_address()));
    for (u32 i = 0; i < 3; ++i) o.set_position(i, o.position(i) + m.t(i));
}

GUEST_OVERLAY_FUNCTION(tovak6d, 0xcc28, attached_part_event, (object_event e) -> void) {
    charge(ctx, 20);
    const game_object o = part_object(ctx);
    if (e.type() != event_type::hit) {
        call<object_event_default>(ctx, e);
        return;
    }
    if (e.source() == o.parent()) return;  // the parent's own hit
    // The part handles the hit itself before its flags decide whether the parent gets one too.
    call<object_event_default>(ctx, e);
    const u32 flags = entity_of(ctx, o).flags();
    if (!(flags & attached_part_bits::pass_hits)) return;
    const object_event passed(ctx, event_scratch.address);
    // Doubling is done on a copy, so the event record the caller holds stays unchanged.
    call<mem_copy>(ctx, passed.at, e.at, object_event::record_size);
    if (flags & attached_part_bits::double_hits) {
        // The low 12 bits are the amount and the bits above are kept. 0x6064 carries 100 and
        // becomes 0x60c8, which is 200; 0x6096 carries 150, and 300 is cut to 255, giving 0x60ff.
        const u32 v = passed.value();
        passed.set_value((v & ~amount_mask) | std::min(2 * (v & amount_mask), doubled_cap));
    }
    call<object_event_post>(ctx, passed, game_object(ctx, o.parent()));
}

// A message for an entity without a live object changes nothing and answers 0.
GUEST_OVERLAY_FUNCTION(tovak6d, 0xcd38, attached_part_message,
                       (entity_record entity, u32 object, u32 message, u32 argument) -> u32) {
    (void)entity;
    charge(ctx, 12);
    if (object == 0) return 0;
    const game_object o(ctx, object);
    switch (message) {
    case message_switch:
        // An argument of 1 clears the bit; any other value sets it.
        o.set_flags_c(argument == 1 ? o.flags_c() & ~switched_bit : o.flags_c() | switched_bit);
        return 0;
    case message_alive: return o.health() > 0 ? 1 : 0;
    case message_zero:
        // Health goes to 0 directly, without a hit event, so nothing is passed to the parent.
        // Nonzero arguments are ignored.
        if (argument == 0) o.set_health(0);
        return 0;
    default: return 0;
    }
}
