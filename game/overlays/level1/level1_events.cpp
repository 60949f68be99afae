// Level 1's small class handlers: the colour-block mark, the activation
// message (two rows of one body), the impact shake, and the heading change
// picker of the level's wandering objects.
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/game_flow/vibration_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/declarations/overlays/level1/level1.h"
#include "game/declarations/overlays/level1/level1_copies.h"
#include "game/records/collision_result.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/ground_record.h"
#include "game/records/heading_pick_block.h"
#include "game/records/long_vector.h"
#include "game/records/map_data.h"
#include "game/records/map_vertex.h"
#include "game/records/model_instance.h"
#include "game/records/view_item.h"
#include "game/records/world_mesh_record.h"

namespace {

constexpr u32 activated = 0x10;           // the activation bit of flags A / entity flags
constexpr u32 activation_seen = 0x4000000;  // flags E
constexpr u32 colour_block_marked = 0x80;
// The two messages answer differently: a query gives the raw bit, 0x10 or 0, while an activation
// gives 1 or 0. Callers should test a query for non-zero, not for 1.
constexpr u32 message_query = 0, message_activate = 1;

// The activation word is the live object's flags A, else the entity's flags.
u32 activation_reply(guest_context& ctx, const entity_record& entity, u32 object, u32 message) {
    // With object 0 this view is built but not read: the lines below test object first and use the
    // entity's flags instead.
    const game_object o(ctx, object);
    const u32 word = object != 0 ? o.flags_a() : entity.flags();
    if (message == message_query) return word & activated;
    // An unknown message and an activation that finds the bit already set both end here with 0 and
    // no write, so a result of 1 means this very call did the activating.
    if (message != message_activate || (word & activated) != 0) return 0;
    if (object != 0) {
        // While the object is live only its own flags are written; the entity's word is left
        // alone. The activation_seen bit has no counterpart on the entity branch.
        o.set_flags_a(word | activated);
        o.set_flags_e(o.flags_e() | activation_seen);
    } else {
        entity.set_flags(word | activated);
    }
    return 1;
}

// One step of a linear congruential generator, wrapping modulo 2^32. The seed is shared with other
// game code, such as actor_zone_choice_update, so an added or dropped draw changes the results of
// later ones. Callers shift right by 16 because the low bits of such a generator repeat quickly.
// From seed 0 the step gives 12345, whose upper half is 0.
u32 step_random(guest_context& ctx) {
    const u32 seed = game_random_seed(ctx) * 0x41c64e6du + 12345u;
    game_random_seed.set(ctx, seed);
    return seed;
}

// Follows the current object to its model instance and on to the view item, checking none of the
// links, so the object must have both by the time this runs. The bit is or-ed in, which keeps the
// other flags and makes a second call harmless.
void colour_block_mark(guest_context& ctx) {
    charge(ctx, 8);
    const game_object o(ctx, current_object(ctx));
    const view_item colour(ctx, model_instance(ctx, o.model_instance()).view_item());
    colour.set_flags(colour.flags() | colour_block_marked);
}

// Shake mode 1, amplitude 32 for 30 frames; vibration 7 at full strength.
void shake(guest_context& ctx) {
    charge(ctx, 10);
    call<camera_shake_start>(ctx, 1, 32, 30);
    call<rumble_start>(ctx, 7, 0);
}

// Scratch memory for the two vectors handed to vector_normalize. They start at byte 16, one after
// the other, and record_size has to grow with any field added.
struct heading_frame : guest_record {
    static constexpr u32 record_size = 16 + 2 * long_vector::record_size;
    GUEST_SUBRECORD(long_vector, to_vertex, 16);
    GUEST_SUBRECORD(long_vector, axis, 16 + long_vector::record_size);
    using guest_record::guest_record;
};

}  // namespace

GUEST_OVERLAY_FUNCTION(tovak1, 0x4adc, colour_block_mark_init, () -> void) { colour_block_mark(ctx); }
GUEST_OVERLAY_FUNCTION(ti, 0x7938, colour_block_mark_init_ti, () -> void) { colour_block_mark(ctx); }

GUEST_OVERLAY_FUNCTION(tovak1, 0x4b0c, activation_message_handler,
                       (entity_record entity, u32 object, u32 message, u32 argument) -> u32) {
    charge(ctx, 12);
    (void)argument;
    return activation_reply(ctx, entity, object, message);
}

GUEST_OVERLAY_FUNCTION(tovak1, 0x10f44, activation_message_handler_2,
                       (entity_record entity, u32 object, u32 message, u32 argument) -> u32) {
    charge(ctx, 12);
    (void)argument;
    return activation_reply(ctx, entity, object, message);
}

GUEST_OVERLAY_FUNCTION(ti, 0x7968, activation_message_handler_ti,
                       (entity_record entity, u32 object, u32 message, u32 argument) -> u32) {
    charge(ctx, 12);
    (void)argument;
    return activation_reply(ctx, entity, object, message);
}

GUEST_OVERLAY_FUNCTION(tovak1, 0x4b74, impact_shake, () -> void) { shake(ctx); }
GUEST_OVERLAY_FUNCTION(ti, 0x79d0, impact_shake_ti, () -> void) { shake(ctx); }

// Returns the heading change for the current object, with 0 for none. The airborne_turn_given bit
// in the object's private block carries the state from one call to the next.
GUEST_OVERLAY_FUNCTION(tovak1, 0x1b8dc, heading_change_pick, () -> s32) {
    charge(ctx, 20);
    const game_object o(ctx, current_object(ctx));
    const heading_pick_block block(ctx, o.private_block());
    const u16 flags = block.flags();
    // A non-zero floor reference means grounded. The first draw decides whether to turn, and a
    // second is made only if it does, giving 0 to 4095; a grounded call therefore uses one or two
    // random numbers.
    if (ground_record(ctx, o.ground()).floor_ref() != 0) {
        // On ground: a random turn one time in four.
        if (((step_random(ctx) >> 16) & 3) == 3) return (s32)((step_random(ctx) >> 16) & 0xfff);
        // Reached when a grounded call draws no turn. Clearing the bit lets the next airborne call
        // give a turn again.
        block.set_flags(flags & ~heading_pick_bits::airborne_turn_given);
        return 0;
    }
    // Airborne: one turn until the object is back on ground.
    const u32 floor = call<floor_under_point_find>(ctx, 0, o.position_x_address());
    if (flags & heading_pick_bits::airborne_turn_given) return 0;
    // Set before the two exits below, so the fixed turn and the computed one both use up the
    // single airborne turn.
    block.set_flags(flags | heading_pick_bits::airborne_turn_given);
    // With no floor underneath there is no vertex to measure against, so the answer is fixed at
    // half of the 4096 steps that the random turn ranges over.
    if (floor == 0) return 2048;
    charge(ctx, 40);
    const world_mesh mesh(ctx, map_data(ctx, map_data_pointer(ctx)).world_mesh());
    // The floor result holds vertex indices, not addresses; the first one is scaled by the record
    // size to reach its entry in the world mesh.
    const map_vertex v(ctx, mesh.vertices() + map_vertex::record_size * collision_result(ctx, floor).vertex(0));
    guest_frame_of<heading_frame> frame(ctx);
    const long_vector d = frame->to_vertex(), a = frame->axis();
    d.set_x(v.x() - o.position_x());
    // Height is zeroed here and in the axis before normalizing, so both vectors lie in the
    // horizontal plane and the dot product needs no y term.
    d.set_y(0);
    d.set_z(v.z() - o.position_z());
    a.set_x(o.rotation(2));
    a.set_y(0);
    a.set_z(o.rotation(8));
    call<vector_normalize>(ctx, d, d);
    call<vector_normalize>(ctx, a, a);
    // Multiplying as unsigned keeps any 32-bit wrap well defined, where signed overflow would not
    // be.
    const u32 dot = (u32)d.x() * (u32)a.x() + (u32)d.z() * (u32)a.z();
    return table_cosine(ctx, dot);
}
