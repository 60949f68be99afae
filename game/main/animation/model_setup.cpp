// An object's model at creation (the class's model from the archive, its
// world view item, starting colours, collision body) and at deletion, and
// the two services on its bones: moving them all, and carrying another
// object on one of them.
#include "game/kernel/archive.h"
#include "game/kernel/draw_lists.h"
#include "game/kernel/model_instances.h"
#include "game/kernel/render_views.h"
#include "game/library/geometry.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/records/class_descriptor.h"
#include "game/records/collision_body.h"
#include "game/records/entity_record.h"
#include "game/records/long_vector.h"
#include "game/records/model_file.h"
#include "game/records/model_instance.h"
#include "game/records/render_view.h"
#include "game/records/short_vector.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "game/records/view_item.h"
#include "runtime/core/events.h"
#include "runtime/core/log.h"

namespace {
// object_attach_to_bone's frame: the offset's translation as the short vector the
// matrix routine takes.
struct attach_frame : guest_record {
    static constexpr u32 record_size = 16 + short_vector::record_size;
    GUEST_SUBRECORD(short_vector, local, 16);
    using guest_record::guest_record;
};

constexpr u32 first_variant_table = 896;  // model entries from here on are per-variant tables
constexpr u16 model_full_bright = 0x40;   // model header flags
constexpr u32 own_draw = 0x2000;          // flags A: the class lights its model itself
constexpr u32 fade_in_on_create = 0x4000; // flags D
constexpr u32 colour_mode_fade_in = 5, fade_in_frames = 15;
constexpr s32 far_bound_limit = 639999;   // a bound beyond it marks the item
constexpr u32 view_item_far = 0x80;

}  // namespace

// The class's model (per variant when its entry is a table), its instance and
// view item, lighting and colours, and the collision body from its faces.
GUEST_FUNCTION(0x8002866c, object_model_setup, (game_object o) -> void) {
    charge(ctx, 60);
    const class_descriptor c(ctx, o.class_desc());
    u32 e1 = c.model(), e2 = c.anim_resource();
    const u32 variant = entity_record(ctx, o.entity()).variant();
    if (e1 >= first_variant_table) {  // plain tables of entry numbers, one per variant
        e1 = guest_read32(ctx, e1 + 4 * variant);
        if (e2 != 0) e2 = guest_read32(ctx, e2 + 4 * variant);
    }
    const u32 a1 = call<archive_entry_address>(ctx, e1);
    const u32 a2 = e2 != 0 ? call<archive_entry_address>(ctx, e2) : 0;
    if (o.part_set() != 0)
        call<part_set_init>(ctx, o.at, a1, a2);
    else
        call<object_model_create>(ctx, o.at, a1, a2);
    const model_instance inst(ctx, o.model_instance());
    const skeleton_record sk(ctx, inst.skeleton());
    const u32 item_at = inst.view_item();
    // Without a view item the game's writes would land in low memory, where
    // the firmware keeps its tables: those writes are left out.
    const bool has_item = item_at != 0;
    if (!has_item) log_printf("object_model_setup: object %08x has no view item\n", o.at);
    const view_item item(ctx, item_at);
    if (has_item) item.set_light_flags(0);
    if (model_header(ctx, sk.model_header()).flags() & model_full_bright) {
        sk.set_flags(sk.flags() | skeleton_full_bright);
        if (has_item) item.set_flags(item.flags() | view_item_full_bright);
    }
    if (o.colour() != 0) {
        if (has_item) call<colour_apply_global_tint>(ctx, item.at, item.intensity_address(), item.second_colour_address());
        if (o.has_flags_d(fade_in_on_create)) call<object_colour_update>(ctx, o.at, colour_mode_fade_in, 0, fade_in_frames);
    } else if (has_item) {
        item.set_intensity_xy(global_colour(ctx));
        item.set_intensity(2, (s16)global_colour_b(ctx));
        const render_view world(ctx, main_view(ctx));
        for (u32 i = 0; i < 3; ++i) item.set_second_colour(i, world.back_colour(i));
    }
    if (o.collision_body() != 0 && collision_body(ctx, o.collision_body()).prim_count() != 0) {
        // A plain table of sphere lists, one per variant.
        const u32 selector = c.extra_prim_lists() != 0 ? guest_read32(ctx, c.extra_prim_lists() + 4 * variant) : 0;
        call<collision_body_from_model>(ctx, sk.at, selector, o.collision_body());
    }
    // Only the bound record's squared radius is read here.
    if (sk.bound() != 0 && (s32)model_bound(ctx, sk.bound()).radius_squared() > far_bound_limit && has_item)
        item.set_flags(item.flags() | view_item_far);
}

// The model instance of an object without a part set, drawn with the
// object's matrix, and its item in the world view.
GUEST_FUNCTION(0x80028954, object_model_create, (game_object o, u32 model, u32 second) -> void) {
    charge(ctx, 16);
    const model_instance inst(ctx, o.model_instance());
    inst.set_skeleton(call<model_instance_create>(ctx, model, second, o.placement().at));
    inst.set_view_item(call<view_item_create>(ctx, inst.skeleton(), main_view(ctx), 0));
    if (inst.view_item() != 0 && !o.has_flags_a(own_draw))
        view_item(ctx, inst.view_item()).set_draw_routine(object_model_depth_cue::address);
}

// Frees the skeleton record and forgets the view item.
GUEST_FUNCTION(0x80028920, object_model_release, (game_object o) -> void) {
    charge(ctx, 10);
    const model_instance inst(ctx, o.model_instance());
    call<draw_node_free>(ctx, inst.at, 0);
    inst.set_view_item(0);
}

// Moves every bone of the object's model by the same offset.
GUEST_FUNCTION(0x8002950c, model_translate_bones, (game_object o, long_vector d) -> void) {
    charge(ctx, 8);
    const skeleton_record sk(ctx, model_instance(ctx, o.model_instance()).skeleton());
    const u32 n = sk.bone_count();
    for (u32 k = 0; k < n; ++k) {
        charge(ctx, 10);
        const gte_matrix b = table_entry<bone_record>(ctx, sk.bones(), k).world();
        for (u32 i = 0; i < 3; ++i) b.set_t(i, b.t(i) + d.v(i));
    }
}

// The world matrix of bone k of an object, optionally with a local offset
// matrix applied, for carrying one object on another.
GUEST_FUNCTION(0x80029588, object_attach_to_bone, (gte_matrix out, u32 offset, game_object o, u32 k) -> void) {
    charge(ctx, 30);
    const skeleton_record sk(ctx, model_instance(ctx, o.model_instance()).skeleton());
    const gte_matrix b = table_entry<bone_record>(ctx, sk.bones(), k).world();
    if (offset != 0) {
        const gte_matrix off(ctx, offset);
        guest_frame_of<attach_frame> f(ctx);
        const short_vector local = f->local();
        for (u32 i = 0; i < 3; ++i) local.set_v(i, (s16)off.t(i));
        call<matrix_apply_short_to_long>(ctx, b.at, local.at, out.t_address(0));
        for (u32 i = 0; i < 3; ++i) out.set_t(i, out.t(i) + b.t(i));
        call<matrix_multiply_to>(ctx, b.at, off.at, out.at);
        return;
    }
    for (u32 i = 0; i < 4; ++i) out.set_rotation_word(i, b.rotation_word(i));
    out.set_m(8, b.m(8));
    for (u32 i = 0; i < 3; ++i) out.set_t(i, b.t(i));
}
