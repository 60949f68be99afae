// Level 3b's combination dials: a humming panel whose four dials the player
// turns through four interaction points; all four at the solution set the
// activation bit, which the level reads through the class's message handler.
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/interact_point_mesh.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/overlays/level_3b_3g/tovak3b.h"
#include "game/declarations/overlays/small_handlers/small_handlers_decl.h"
#include "game/records/game_object.h"
#include "game/records/mesh_instance.h"
#include "runtime/core/log.h"

using namespace tovak3b_data;

namespace {

// Taken from the shared small handlers so that the dials set the same bit those handlers use for
// activation.
constexpr u32 activated = small_handlers::activation_bit;
constexpr u32 dial_values = 4;  // a dial shows 1..4

u32 at(u32 offset) { return tovak3b_image.address(offset); }
u8 table_byte(guest_context& ctx, u32 table, u32 k) { return guest_read8(ctx, at(table) + k); }

// The three records a handler works on: the object holds the activation flag, the entity the dial
// values, and the private block the mesh, the hum and the interaction points.
struct dials {
    game_object object;
    entity_record entity;
    combination_dials_block block;
};
dials current_dials(guest_context& ctx) {
    const game_object o(ctx, current_object(ctx));
    return {o, entity_record(ctx, o.entity()), combination_dials_block(ctx, o.private_block())};
}

// Writes each dial's display value into its primitive. A dial value outside
// 1..4 or a primitive index beyond the mesh's primitives writes nothing.
void show(guest_context& ctx) {
    const dials d = current_dials(ctx);
    const u32 mesh = d.block.mesh();
    if (mesh == 0) {
        log_printf("tovak3b dials: no mesh instance to show the dials on\n");
        return;
    }
    const mesh_instance m(ctx, mesh);
    // The test comes before the decrement, so the unsigned index runs 3, 2, 1, 0 and stops without
    // wrapping.
    for (u32 k = combination_dials_block::dials; k-- > 0;) {
        charge(ctx, 10);
        const u32 v = d.entity.state_byte(k);
        const u32 p = table_byte(ctx, dials_primitive, k);
        // The value is checked before it indexes the display table, and the primitive index before
        // it forms a write address. One bad dial is skipped and the others are still shown.
        if (v < 1 || v > dial_values || p >= m.primitive_capacity()) {
            log_printf("tovak3b dials: dial %u shows %u on primitive %u of %u; not written\n", k, v, p,
                       (u32)m.primitive_capacity());
            continue;
        }
        // Entries are 4 bytes apart and indexed by the value itself, so dial value 3 reads at +12.
        const s16 shown = (s16)guest_read16(ctx, at(dials_display) + 4 * v);
        const mesh_primitive prim(ctx, m.primitives() + mesh_primitive::record_size * p);
        // All four colour indices get the same number, so the primitive changes as a whole.
        for (u32 c = 0; c < 4; ++c) prim.set_colour_index(c, shown);
    }
}

}  // namespace

GUEST_OVERLAY_FUNCTION(tovak3b, 0x7108, combination_dials_create, () -> void) {
    charge(ctx, 30);
    const dials d = current_dials(ctx);
    const u32 instance = call<mesh_instance_from_asset>(ctx, at(dials_mesh), d.object.placement().at);
    d.block.set_mesh(instance);
    // -1 stands for no sound held; the update handler passes this word on when it starts the hum.
    d.block.set_hum(-1);
    call<mesh_instance_attach>(ctx, mesh_instance(ctx, instance), render_view(ctx, main_view(ctx)), 0);
    // A panel created with the activation bit already set gets the solution values, so its dials
    // agree with its state. Otherwise it gets the start values.
    const bool solved = (d.object.flags_a() & activated) != 0;
    for (u32 k = combination_dials_block::dials; k-- > 0;) {
        charge(ctx, 10);
        d.entity.set_state_byte(k, table_byte(ctx, solved ? dials_solution : dials_start, k));
        call<interact_point_attach>(ctx, d.block.point(k), instance, guest_read32(ctx, at(dials_point_words) + 4 * k));
    }
    // Has to come last, since it reads the mesh and the state bytes written above.
    show(ctx);
}

GUEST_OVERLAY_FUNCTION(tovak3b, 0x7228, combination_dials_release, () -> void) {
    charge(ctx, 20);
    const dials d = current_dials(ctx);
    call<mesh_instance_release_chain>(ctx, d.block.mesh());
    held_sound_stop(ctx, d.block.hum());
    for (u32 k = combination_dials_block::dials; k-- > 0;) call<interact_point_unregister>(ctx, d.block.point(k));
}

GUEST_OVERLAY_FUNCTION(tovak3b, 0x72a0, combination_dials_update, () -> void) {
    charge(ctx, 20);
    const dials d = current_dials(ctx);
    // Once solved, the dials no longer turn and are not redrawn; only the hum below goes on.
    if ((d.object.flags_a() & activated) == 0) {
        bool solved = true;
        for (u32 k = combination_dials_block::dials; k-- > 0;) {
            charge(ctx, 12);
            if (d.block.point(k).flags() & interact_bits::used) {
                u32 v = d.entity.state_byte(k) + 1u;
                // Values run 1 to 4 and then start over: 4 + 1 = 5 becomes 1.
                if (v >= 5) v = 1;
                d.entity.set_state_byte(k, (u8)v);
                // The last argument follows the new value, from 121 * 64 = 7744 for 1 to 124 * 64
                // = 7936 for 4, so each position clicks differently.
                call<sound_play>(ctx, at(dials_click), 0u, 0u, 0u, (s32)(v + 120) * 64);
            }
            // Compared after the turn, so the turn that completes the solution counts in the same
            // call. A single wrong dial clears the result.
            if (d.entity.state_byte(k) != table_byte(ctx, dials_solution, k)) solved = false;
        }
        if (solved) d.object.set_flags_a(d.object.flags_a() | activated);
        // Drawn even in the call that solves the panel; later calls skip this block, so the final
        // values would otherwise not appear.
        show(ctx);
    }
    held_sound_start(ctx, d.block.hum(), at(dials_hum), d.object.position_address(0));
}

// Redraws from the entity's state bytes without changing them.
GUEST_OVERLAY_FUNCTION(tovak3b, 0x741c, combination_dials_show, () -> void) {
    charge(ctx, 8);
    show(ctx);
}

GUEST_OVERLAY_FUNCTION(tovak3b, 0x7490, activation_query_tovak3b,
                       (entity_record entity, u32 object, u32 message, u32 argument) -> u32) {
    return activation_query_in(ctx, entity, object, message, argument);
}
