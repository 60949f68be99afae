// Level 4b's carriage routines: the creation hook, showing and hiding, the
// model swap with its collision shape, the activation mark and the route
// sign's paint.
//
// A model or view item that cannot be made leaves its word 0 and nothing is
// written through it; a missing route sign or collision body is skipped.
#include "game/kernel/archive.h"
#include "game/kernel/draw_lists.h"
#include "game/kernel/model_instances.h"
#include "game/kernel/render_views.h"
#include "game/kernel/texture_sets.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/overlays/area4/tovak4b/tovak4b.h"
#include "game/records/collision_body.h"
#include "game/records/entity_record.h"
#include "game/records/mesh_instance.h"
#include "game/records/model_header.h"
#include "game/records/model_instance.h"
#include "game/records/render_view.h"
#include "game/records/single_mesh_block.h"
#include "game/records/skeleton_record.h"
#include "game/records/view_item.h"
#include "game/records/world_material.h"
#include "runtime/core/log.h"

namespace {

namespace bits {
constexpr u32 c_init = 0x30, d_init = 0x2000;
// These masks are applied as a whole by carriage_show: hiding sets every bit in them and showing
// clears every bit, including any that was set for another reason.
constexpr u32 c_hidden = 0x9, d_hidden = 0x39, skeleton_hidden = 0x21, sign_hidden = 0x40001;
constexpr u32 c_placed_clear = 0x22;
constexpr u32 c_no_faces = 0x20;
constexpr u16 body_sign_carrier = 0x8000, prim_sign_carrier = 0x800;
constexpr u32 prim_marked = 0x80000000;
constexpr u32 activation = 0x10;
constexpr u16 header_second_part = 0x4;
}  // namespace bits

constexpr u8 route_variant = 0, placed_variant = 2;
constexpr u32 model_active = 571, model_idle = 572;

// Scratch space that gives model_count_flagged_faces an address to write its count to.
struct count_frame : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_FIELD(u32, count, 16);
    using guest_record::guest_record;
};

single_mesh_block sign_block(guest_context& ctx, const game_object& o) { return single_mesh_block(ctx, o.private_block()); }

}  // namespace

// Sets up the flags, marks the collision primitives, and gives only the route variant a sign. The
// sign word is written on both paths, because carriage_show and carriage_reskin take a nonzero
// word as a mesh they may write to.
GUEST_OVERLAY_FUNCTION(tovak4b, 0x7c28, carriage_init, () -> void) {
    charge(ctx, 30);
    const game_object o(ctx, current_object(ctx));
    o.set_flags_c(o.flags_c() | bits::c_init);
    o.set_flags_d(o.flags_d() | bits::d_init);
    call<carriage_collision_mark>(ctx, o);
    const u8 variant = entity_record(ctx, o.entity()).variant();
    const single_mesh_block p = sign_block(ctx, o);
    if (variant == route_variant) {
        if (o.collision_body() != 0) {
            const collision_body body(ctx, o.collision_body());
            // The body's summary and its first primitive both get a sign carrier bit; the other
            // primitives are left alone.
            body.set_summary((u16)(body.summary() | bits::body_sign_carrier));
            const collision_prim first(ctx, body.prims());
            if (body.prims() != 0) first.set_flags((u16)(first.flags() | bits::prim_sign_carrier));
        }
        const u32 sign = call<mesh_instance_from_asset>(ctx, tovak4b_image.address(tovak4b_data::sign_asset),
                                                         o.placement().at);
        p.set_mesh(sign);
        if (sign != 0)
            call<mesh_instance_attach>(ctx, sign, main_view(ctx), 0);
        else
            log_printf("carriage %08x: no route sign could be made\n", o.at);
    } else {
        p.set_mesh(0);
    }
    // This comes after the sign word is settled, since carriage_show reads it.
    if (variant == placed_variant) {
        call<carriage_show>(ctx, o, 1u);
        // Of the 0x30 set at the top, clearing 0x22 leaves 0x10. The 0x20 removed here is the same
        // bit carriage_model_load uses for a model without flagged faces.
        o.set_flags_c(o.flags_c() & ~bits::c_placed_clear);
        call<carriage_collision_mark>(ctx, o);
    }
}

GUEST_OVERLAY_FUNCTION(tovak4b, 0x7d84, carriage_show, (game_object o, u32 show) -> void) {
    charge(ctx, 20);
    // Only the exact value 1 shows the carriage; 0 and any other number, such as 2, hide it.
    const bool on = show == 1;
    auto apply = [on](u32 word, u32 mask) { return on ? word & ~mask : word | mask; };
    o.set_flags_c(apply(o.flags_c(), bits::c_hidden));
    o.set_flags_d(apply(o.flags_d(), bits::d_hidden));
    // The object, its skeleton and its sign carry separate hidden bits, so all of them are
    // switched together. A skeleton or sign whose word is 0 is passed over.
    const u32 skeleton = model_instance(ctx, o.model_instance()).skeleton();
    if (skeleton != 0) {
        const skeleton_record s(ctx, skeleton);
        s.set_flags(apply(s.flags(), bits::skeleton_hidden));
    }
    if (const u32 sign = sign_block(ctx, o).mesh(); sign != 0) {
        const mesh_instance m(ctx, sign);
        m.set_flags(apply(m.flags(), bits::sign_hidden));
    }
}

// Builds the model and view item for an archive entry, then fits the collision body to it. The old
// skeleton and view item words are overwritten without being freed, so a caller replacing a model
// has to release them first, as carriage_model_replace does.
GUEST_OVERLAY_FUNCTION(tovak4b, 0x7e48, carriage_model_load, (game_object o, u32 entry, u32 second_entry) -> void) {
    charge(ctx, 40);
    const u32 header = call<archive_entry_address>(ctx, entry);
    // The second entry is looked up only when the header carries flag 0x4; otherwise second_entry
    // is ignored and 0 is passed on.
    const u32 second =
        (model_header(ctx, header).flags() & bits::header_second_part) != 0 ? call<archive_entry_address>(ctx, second_entry) : 0;
    const model_instance model(ctx, o.model_instance());
    const u32 skeleton = call<model_instance_create>(ctx, header, second, o.placement().at);
    // A view item needs a skeleton, so a failed skeleton leaves both words 0. If only the view
    // item fails, the skeleton is still stored and still shapes the collision body.
    const u32 item = skeleton != 0 ? call<view_item_create>(ctx, skeleton, main_view(ctx), 0u) : 0;
    if (skeleton == 0 || item == 0) log_printf("carriage %08x: model %u could not be made\n", o.at, entry);
    model.set_skeleton(skeleton);
    model.set_view_item(item);
    guest_frame_of<count_frame> frame(ctx);
    frame->set_count(0);
    call<model_count_flagged_faces>(ctx, entry, frame->count_address());
    const collision_body body(ctx, o.collision_body());
    const u32 count = frame->count();
    if (count != 0 && skeleton != 0) {
        if (body.at != 0) {
            // The primitive count is written before the body is handed over to be filled from the
            // skeleton.
            body.set_prim_count((u8)count);
            call<collision_body_from_model>(ctx, skeleton, 0u, body);
        }
        o.set_flags_c(o.flags_c() & ~bits::c_no_faces);
    } else {
        // With no flagged faces, or no skeleton to take them from, the body keeps a single
        // primitive and the object is flagged 0x20. A later model that has such faces clears that
        // flag again.
        if (body.at != 0) body.set_prim_count(1);
        o.set_flags_c(o.flags_c() | bits::c_no_faces);
    }
}

// Tears down the old model, loads the new one, then restores what the swap loses: the view item's
// colours and the marks on the collision primitives.
GUEST_OVERLAY_FUNCTION(tovak4b, 0x7f58, carriage_model_replace, (game_object o, u32 entry, u32 second_entry) -> void) {
    charge(ctx, 30);
    const model_instance model(ctx, o.model_instance());
    // The view item refers to the skeleton, so it is destroyed before the skeleton is freed.
    if (model.view_item() != 0) call<view_item_destroy>(ctx, model.view_item_address(), main_view(ctx));
    if (model.skeleton() != 0) call<draw_node_free>(ctx, model.skeleton_address(), 1u);
    call<carriage_model_load>(ctx, o, entry, second_entry);
    if (model.view_item() != 0) {
        const view_item item(ctx, model.view_item());
        const render_view view(ctx, main_view(ctx));
        // A new view item has not been given the level's lighting yet. The first two intensity
        // components are set together from one value and the third separately; the second colour
        // comes from the main view's back colour.
        item.set_intensity_xy(global_colour(ctx));
        item.set_intensity(2, (s16)global_colour_b(ctx));
        for (u32 k = 0; k < 3; ++k) item.set_second_colour(k, view.back_colour(k));
    }
    // The load may have changed the primitive count and rebuilt the body, so the marks are applied
    // afresh to the primitives now counted.
    call<carriage_collision_mark>(ctx, o);
}

GUEST_OVERLAY_FUNCTION(tovak4b, 0x801c, carriage_activate, (game_object o) -> void) {
    charge(ctx, 8);
    // The activation bit changes before the swap and stays changed even if the new model cannot be
    // made.
    o.set_flags_a(o.flags_a() | bits::activation);
    call<carriage_model_replace>(ctx, o, model_active, 0u);
}

GUEST_OVERLAY_FUNCTION(tovak4b, 0x804c, carriage_deactivate, (game_object o) -> void) {
    charge(ctx, 8);
    o.set_flags_a(o.flags_a() & ~bits::activation);
    call<carriage_model_replace>(ctx, o, model_idle, 0u);
}

// Sets the mark on as many primitives as the body counts. It only ORs a bit in, so running it
// again, as carriage_init does for the placed variant, does no harm.
GUEST_OVERLAY_FUNCTION(tovak4b, 0x8080, carriage_collision_mark, (game_object o) -> void) {
    charge(ctx, 10);
    if (o.collision_body() == 0) return;
    const collision_body body(ctx, o.collision_body());
    const u32 count = body.prim_count();
    for (u32 i = 0; i < count; ++i) {
        charge(ctx, 6);
        const collision_prim p = table_entry<collision_prim>(ctx, body.prims(), i);
        p.set_surface_flags(p.surface_flags() | bits::prim_marked);
    }
}

// Returns false only for an index outside the texture table. An empty slot returns true and leaves
// the primitive as it was, so the caller does not log it.
bool tovak4b_primitive_paint(guest_context& ctx, const mesh_primitive& p, s32 entry) {
    if (entry < 0 || (u32)entry >= texture_slot_count(ctx)) return false;
    const u32 material = guest_read32(ctx, texture_slot_table(ctx) + 4 * (u32)entry);
    if (material == 0) return true;
    const world_material m(ctx, material);
    p.set_colour_lookup(m.clut());
    // The page comes from the material, but the blending bits stay the primitive's own, so a new
    // skin does not alter how the sign blends.
    p.set_page_byte((u8)((m.page() & 0xff & ~mesh_primitive_bits::blending_mask) |
                         (p.page_byte() & mesh_primitive_bits::blending_mask)));
    // The source slots are 2, 4, 6 and 7, not an even stride, so a loop stepping by two would read
    // the wrong slot for the last pair.
    p.set_texture_pair(0, m.slot(2));
    p.set_texture_pair(1, m.slot(4));
    p.set_texture_pair(2, m.slot(6));
    p.set_texture_pair(3, m.slot(7));
    return true;
}

// The route's skin is an entry of the texture table; a route outside the
// four or an entry outside the table paints nothing.
GUEST_OVERLAY_FUNCTION(tovak4b, 0x80cc, carriage_reskin, (game_object o, s32 route) -> void) {
    charge(ctx, 30);
    const u32 sign = sign_block(ctx, o).mesh();
    if (sign == 0 || route < 0 || route >= (s32)tovak4b_data::route_count) {
        log_printf("carriage %08x: no route sign to paint for route %d\n", o.at, route);
        return;
    }
    // The range check above has to come first because route indexes the table directly: route 3
    // reads the word at offset 12.
    const s32 entry = (s32)guest_read32(ctx, tovak4b_image.address(tovak4b_data::skin_table + 4 * (u32)route));
    if (!tovak4b_primitive_paint(ctx, mesh_primitive(ctx, mesh_instance(ctx, sign).primitives()), entry))
        log_printf("carriage %08x: skin %d is not in the texture table\n", o.at, entry);
}
