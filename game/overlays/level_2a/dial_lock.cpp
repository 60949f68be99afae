// The four-dial lock's create, update and colour refresh.
#include "game/overlays/level_2a/dial_lock.h"

#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/interact_point_mesh.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/overlays/mesh_faces.h"
#include "game/records/dial_lock_entity.h"
#include "game/records/game_object.h"
#include "game/records/model_points_block.h"

using namespace dial_lock;

namespace {

// Marks the lock as solved: update sets it and then stops working, and create reads it to choose
// the dial values.
constexpr u32 activated = 0x10;  // flags A
constexpr const char* who = "tovak2a dial lock";

u32 at(u32 offset) { return tovak2a_image.address(offset); }
u32 table_word(guest_context& ctx, u32 table, u32 k) { return guest_read32(ctx, at(table + 4 * k)); }
u8 table_byte(guest_context& ctx, u32 table, u32 k) { return guest_read8(ctx, at(table + k)); }

// Views of the current object, built anew in each routine. The member order matters: block and
// entity are made from o, and C++ initialises members in the order they are declared.
struct lock {
    game_object o;
    model_points_block block;
    dial_lock_entity entity;
    explicit lock(guest_context& ctx)
        : o(ctx, current_object(ctx)), block(ctx, o.private_block()), entity(ctx, o.entity()) {}
};

}  // namespace

GUEST_OVERLAY_FUNCTION(tovak2a, 0x13190, dial_lock_create, () -> void) {
    charge(ctx, 40);
    const lock l(ctx);
    const u32 mesh = call<mesh_instance_from_asset>(ctx, at(panel_asset), l.o.placement().at);
    // The handle is stored even when it is zero. The dials still get their values in that case,
    // but no interaction points.
    l.block.set_mesh(mesh);
    if (mesh != 0) {
        call<mesh_instance_attach>(ctx, mesh_instance(ctx, mesh), render_view(ctx, main_view(ctx)), 0);
        mesh_instance(ctx, mesh).set_fade(fade);
    } else {
        log_printf("%s: no mesh instance; the dials have no points\n", who);
    }
    // A lock that was already solved comes back showing the solution instead of the start values.
    const bool solved = l.o.has_flags_a(activated);
    // Counts 3, 2, 1, 0. The test comes before the decrement takes effect in the body, so the
    // unsigned k is never used after wrapping.
    for (u32 k = dials; k-- > 0;) {
        charge(ctx, 8);
        l.entity.set_dial(k, table_byte(ctx, solved ? solution : start_values, k));
        if (mesh != 0) call<interact_point_attach>(ctx, l.block.point(k), mesh, table_word(ctx, point_faces, k));
    }
    call<dial_lock_refresh>(ctx);
}

GUEST_OVERLAY_FUNCTION(tovak2a, 0x13308, dial_lock_update, () -> void) {
    charge(ctx, 16);
    const lock l(ctx);
    if (l.o.has_flags_a(activated)) return;
    bool solved = true;
    // The loop runs through all the dials even after a mismatch, because a later one may have been
    // used in the same frame.
    for (u32 k = dials; k-- > 0;) {
        charge(ctx, 12);
        if ((l.block.point(k).flags() & interact_bits::used) != 0) {
            // A dial goes 1, 2, 3, 4 and back to 1; a stored value above 4 also goes to 1.
            const u8 value = l.entity.dial(k) >= last_value ? first_value : (u8)(l.entity.dial(k) + 1);
            l.entity.set_dial(k, value);
            // The pitch rises with the value: 1 gives (1 + 120) x 64 = 7744 and 4 gives 7936.
            call<sound_play>(ctx, at(click), 0u, 0u, 0u, ((s32)value + pitch_base_value) * pitch_step);
        }
        // The comparison follows the turn, so the use that completes the solution sets the bit in
        // the same update.
        if (l.entity.dial(k) != table_byte(ctx, solution, k)) solved = false;
    }
    if (solved) l.o.set_flags_a(l.o.flags_a() | activated);
    call<dial_lock_refresh>(ctx);
}

// A dial value outside 1..4 (the entity bytes are saved data) names no colour
// and leaves its face as it is.
GUEST_OVERLAY_FUNCTION(tovak2a, 0x13454, dial_lock_refresh, () -> void) {
    charge(ctx, 8);
    const lock l(ctx);
    for (u32 k = dials; k-- > 0;) {
        charge(ctx, 10);
        const u8 value = l.entity.dial(k);
        if (value < first_value || value > last_value) {
            log_printf("%s: dial %u shows %u, outside 1..4; not coloured\n", who, k, value);
            continue;
        }
        // The value indexes the colour table directly, which is why it has to pass the range check
        // first.
        mesh_face_colour_set(ctx, l.block.mesh(), table_word(ctx, coloured_faces, k), table_byte(ctx, colours, value), who);
    }
}
