// Level 4a's twin lock: a mesh with two interaction points served in order,
// item 59 at point A, then item 58 at point B. The progress is the object's
// flags A bits 0x10 (first item in) and 0x20 (done), which outlive the object
// in its entity record, so a lock made again shows its points as they were.
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/overlays/area4/area4.h"
#include "game/overlays/area4/tovak4a/tovak4a.h"
#include "game/records/item_definition.h"
#include "game/records/mesh_instance.h"
#include "game/records/pickup_entry.h"
#include "game/records/twin_lock_record.h"

namespace {

constexpr u32 first_in = 0x10, done = 0x20;
constexpr s32 first_item = 59, second_item = 58;
constexpr u32 point_flags = interact_bits::opens_inventory;
constexpr s32 point_range = 400;
constexpr s16 depth_bias = -1;

u32 at(u32 offset) { return tovak4a_image.address(offset); }
game_object current(guest_context& ctx) { return game_object(ctx, current_object(ctx)); }
twin_lock_record lock_of(guest_context& ctx, const game_object& o) { return twin_lock_record(ctx, o.private_block()); }

// The prompt of an item's point (through the item's pickup index): the
// pickup's own text, else its name.
s16 item_prompt(guest_context& ctx, s32 item) {
    const u32 k = item_definitions(ctx, (u32)item).pickup();
    const s16 own = pickup_table(ctx, k).name_text();
    return own > 0 ? own : (s16)pickup_name_texts(ctx, k);
}

void flag_set(const interact_point& p, u32 bits) { p.set_flags(p.flags() | bits); }

}  // namespace

GUEST_OVERLAY_FUNCTION(tovak4a, 0x1e6c, twin_lock_create, () -> void) {
    charge(ctx, 60);
    const game_object o = current(ctx);
    const twin_lock_record p = lock_of(ctx, o);
    const u32 mesh = area4_object_mesh(ctx, tovak4a_image, o, tovak4a_data::lock_mesh, "twin lock");
    p.set_mesh(mesh);
    if (mesh != 0) mesh_instance(ctx, mesh).set_depth_bias(depth_bias);
    const interact_point a = p.point_a(), b = p.point_b();
    call<interact_point_register>(ctx, a, point_flags, o.placement().at, at(twin_lock_first_use::offset), point_range);
    call<mesh_face_effect_spawn>(ctx, a.at, mesh_instance(ctx, mesh), 0u);
    a.set_prompt(item_prompt(ctx, first_item));
    call<interact_point_register>(ctx, b, point_flags, o.placement().at, at(twin_lock_second_use::offset), point_range);
    const u32(&c)[4] = tovak4a_data::lock_corners;
    call<face_effect_spawn>(ctx, b, at(c[0]), at(c[1]), at(c[2]), at(c[3]));
    b.set_prompt(item_prompt(ctx, second_item));
    if (o.has_flags_a(done)) {
        flag_set(a, interact_bits::disabled);
        flag_set(b, interact_bits::prompt_a);
    } else if (o.has_flags_a(first_in)) {
        flag_set(a, interact_bits::disabled);
    } else {
        flag_set(b, interact_bits::disabled);
    }
}

GUEST_OVERLAY_FUNCTION(tovak4a, 0x20b4, twin_lock_message, (u32 entity, u32 object, u32 message) -> u32) {
    charge(ctx, 8);
    (void)entity;
    if (message != 0) return 0;
    return object != 0 && game_object(ctx, object).has_flags_a(done) ? 1 : 0;
}

// Point A takes item 59 while the lock is untouched; point B opens.
GUEST_OVERLAY_FUNCTION(tovak4a, 0x20d8, twin_lock_first_use, (interact_point point, s32 item) -> u32) {
    charge(ctx, 16);
    const game_object o = current(ctx);
    if (o.has_flags_a(first_in | done) || item != first_item) return 0;
    o.set_flags_a(o.flags_a() | first_in);
    flag_set(point, interact_bits::disabled);
    const interact_point b = lock_of(ctx, o).point_b();
    b.set_flags(b.flags() & ~interact_bits::disabled);
    return 1;
}

// Point B takes item 58 once; the lock is done and raises game event 0.
GUEST_OVERLAY_FUNCTION(tovak4a, 0x2138, twin_lock_second_use, (interact_point point, s32 item) -> u32) {
    charge(ctx, 16);
    const game_object o = current(ctx);
    if (o.has_flags_a(done) || item != second_item) return 0;
    o.set_flags_a(o.flags_a() | done);
    call<event_broadcast>(ctx, 0u, 0u);
    flag_set(point, interact_bits::prompt_a);
    return 1;
}
