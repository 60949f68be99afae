// The model-pass extension kind and the part walk it draws with: every part
// of the object's model is handed, with its view transform loaded in the
// coprocessor, to the kind's part routine (game code without a native body).
#include "game/kernel/render_start.h"
#include "game/library/geometry.h"
#include "game/main/effects/object_extensions.h"
#include "game/declarations/main/models/models.h"
#include "game/records/game_object.h"
#include "game/records/model_header.h"
#include "game/records/model_instance.h"
#include "game/records/model_part.h"
#include "game/records/skeleton.h"
#include "runtime/core/events.h"
#include "runtime/core/gte.h"

namespace {
constexpr u32 model_pass_colour = 0xa0a0a0;
constexpr s16 model_pass_setting_a = 16;
}  // namespace

u32 object_model(guest_context& ctx, u32 object) {
    if (object == 0) return 0;
    const u32 component = game_object(ctx, object).model_instance();
    return component == 0 ? 0 : model_instance(ctx, component).skeleton();
}

gte_matrix model_part_node(guest_context& ctx, const skeleton_record& model, u32 part) {
    const model_part record = table_entry<model_part>(ctx, model_header(ctx, model.model_header()).parts(), part);
    return table_entry<bone_record>(ctx, model.bones(), record.bone()).world();
}

model_mesh model_part_prepare(guest_context& ctx, const skeleton_record& model, u32 part, const render_view& view) {
    const model_part_state state = model.part(part);
    const model_part record = table_entry<model_part>(ctx, model_header(ctx, model.model_header()).parts(), part);
    const model_mesh set = table_entry<model_mesh>(ctx, record.meshes(), state.frame());
    const vertex_source_state sources = vertex_sources(ctx);
    sources.set_work(state.vertex_source());
    sources.set_second(set.normals());
    sources.set_first(set.vertices());
    sources.set_work_offset((u16)(record.entries_a() + record.entries_b()));
    sources.set_morph_factor(state.morph_factor());
    // Part to view on the scratchpad (the differences to the camera pass
    // through 16 bits), then loaded as the coprocessor's transform.
    call<view_matrix_compose>(ctx, view.rotation(), model_part_node(ctx, model, part));
    const gte_matrix m = composed_view_matrix(ctx);
    gte_set_rotation(ctx, m);
    gte_set_translation(ctx, m);
    return set;
}

GUEST_FUNCTION(0x8007fe1c, model_pass_enable, (u32 block, model_pass_data data) -> void) {
    (void)block;
    charge(ctx, 12);
    data.set_setting_a(model_pass_setting_a);
    data.set_setting_b(0);
    data.set_colour(model_pass_colour);
    call<colour_ramp_build>(ctx, model_pass_colour_keys(ctx));
}

GUEST_FUNCTION(0x8007fe60, model_pass_draw, (extension_block block, model_pass_data data) -> void) {
    charge(ctx, 8);
    call<model_parts_for_each>(ctx, block, render_view(ctx, scratch_current_view(ctx)), data.at, model_pass_part_routine);
}

GUEST_FUNCTION(0x8007f9e8, model_parts_for_each, (extension_block block, render_view view, u32 user, u32 routine) -> void) {
    charge(ctx, 20);
    const u32 model = object_model(ctx, block.owner());
    if (model == 0) return;  // an object without a model has no parts to hand over
    const skeleton_record m(ctx, model);
    const u32 n = m.part_count();
    for (u32 i = 0; i < n; ++i) {
        charge(ctx, 60);
        const model_mesh set = model_part_prepare(ctx, m, i, view);
        call_address(ctx, routine, set.at, model_part_node(ctx, m, i).at, view.at, user);
    }
}
