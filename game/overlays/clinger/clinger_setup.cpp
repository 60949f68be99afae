// The clinger's creation hook: its model parts bound to the archive's part
// group, the path it walks (the linked one, else the nearest of its area),
// its first state and its own one-primitive collision body.
#include "game/kernel/archive.h"
#include "game/library/geometry.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/clinger/clinger_internal.h"
#include "game/records/anim_record.h"
#include "game/records/level_group.h"
#include "game/records/map_data.h"
#include "game/records/map_header.h"
#include "game/records/model_file.h"
#include "game/records/path_record.h"

using namespace clinger;

namespace {

struct zero_frame : guest_record {
    static constexpr u32 record_size = 16 + 4;
    GUEST_FIELD(u32, zero, 16);
    using guest_record::guest_record;
};

constexpr u8 shape_class = 1;
constexpr u16 shape_flags = 2, prim_flags = 64;
constexpr u16 shape_size_z = 9;
constexpr u32 shape_radius_sq = 2500;

// The squared distance between a path item's centre and the object's
// position, each square and the sum in the guest's 32 bits.
u32 item_distance(const path_record& item, const game_object& o) {
    u32 sum = 0;
    for (u32 i = 0; i < 3; ++i) {
        const u32 d = (u32)(s32)item.centre(i) - (u32)o.position(i);
        sum += d * d;
    }
    return sum;
}

// The type-3 item of the current area nearest to the object (the first of
// equals), 0 when the area has none or the level tables lack the group.
u32 nearest_path(guest_context& ctx, const game_object& o) {
    const u32 map = map_data_pointer(ctx), level = level_data_pointer(ctx);
    if (map == 0 || level == 0) return 0;
    const map_data m(ctx, map), lv(ctx, level);
    if (m.header() == 0 || lv.header() == 0 || lv.paths() == 0) return 0;
    const u32 area = (u32)map_header(ctx, m.header()).area();
    const u32 groups = (u32)-map_header(ctx, lv.header()).area();
    if (area >= groups) return 0;
    const level_group g = table_entry<level_group>(ctx, level_group_table(ctx, lv.paths()).groups(), area);
    u32 best = 0xffffffffu, found = 0;
    for (u32 i = 0; i < g.count(); ++i) {
        charge(ctx, 12);
        const path_record item(ctx, g.items() + path_record::record_size * i);
        const u32 d = item_distance(item, o);
        if (d < best) {
            best = d;
            found = item.at;
        }
    }
    return found;
}

}  // namespace

void clinger_setup(guest_context& ctx) {
    charge(ctx, 80);
    const game_object o(ctx, current_object(ctx));
    const clinger_record r(ctx, o.private_block());
    const skeleton_record k(ctx, model_instance(ctx, o.model_instance()).skeleton());
    const u32 entry = call<archive_entry_address>(ctx, model_entry);
    const u32 group = track_set_record(ctx, resource_table(ctx, entry).records()).tracks() + part_group;
    {
        guest_frame_of<zero_frame> frame(ctx);
        frame->set_zero(0);
        call<model_parts_bind>(ctx, k, group, 0u, frame->zero_address(), 0u, 0);
    }
    call<model_animate_parts>(ctx, k.at);
    u32 path = call<level_ref_find>(ctx, path_items, 0, o.entity());
    if (path == 0) path = nearest_path(ctx, o);
    r.set_path(path);

    r.set_node_index(-1);
    r.set_timer(0);
    r.set_delay(0);
    r.set_state(drop);
    r.set_flags(clinger_flags::entry);
    anim_part(ctx, part_set(ctx, o.part_set()).first_part()).set_play_state(0);
    o.set_anim_request(0, 0);
    o.set_anim_request_flags(o.anim_request_flags() | 1);

    const model_face shape = r.shape();
    shape.set_face_class(shape_class);
    shape.set_flags(shape_flags);
    shape.set_size(0, 0);
    shape.set_size(1, 0);
    shape.set_size(2, shape_size_z);
    shape.set_radius_squared(shape_radius_sq);
    for (u32 i = 0; i < 3; ++i) shape.set_centre(i, 0);
    shape.set_extra_rotation(0);
    r.prim().set_own_shape(shape.at, o.placement().at, prim_flags);
    const collision_body body = r.body();
    body.set_lag_state(0);
    body.set_prims(r.prim().at);
    body.set_prim_count(1);
    body.set_summary(prim_flags);
    o.set_collision_body(body.at);
    r.set_held_sound(-1);
}
