// The companion spawner's handlers and level 2b's two cast hooks.
#include "game/overlays/companion_spawner/companion_spawner.h"

#include "game/library/geometry.h"
#include "game/declarations/main/game_flow/cutscene_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/records/companion_owner_block.h"
#include "game/records/cutscene_record.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/model_instance.h"
#include "game/records/short_vector.h"
#include "game/records/skeleton.h"
#include "runtime/core/log.h"

using namespace companion_spawner;

namespace {

// Spawns a companion for an owner and keeps it between two points of the owner's model. The create
// handler stores the companion's address in the owner's private block and the follow handler reads
// it back, so create must run first; both return early unless the owner's entity has the acting
// variant. Two separate tovak2b hooks bind a cutscene's cast and apply a pickup, and share no
// state with the spawner.
game_object owner(guest_context& ctx) { return game_object(ctx, current_object(ctx)); }
bool acts(guest_context& ctx, const game_object& o) {
    return entity_record(ctx, o.entity()).variant() == acting_variant;
}

// A model point carried into the world by a bone's matrix (IR1..IR3).
gte_point_result point_of(guest_context& ctx, const skeleton_record& s, u32 bone, u32 point) {
    // The point is a byte offset from the model header, not an index.
    const short_vector p(ctx, s.model_header() + point);
    return gte_rotate_translate(ctx, skeleton_bone(s, bone).world(), p.x(), p.y(), p.z(), true);
}

}  // namespace

void companion_spawn_create(guest_context& ctx) {
    const game_object o = owner(ctx);
    if (!acts(ctx, o)) return;
    // The template must be filled before the spawn call, which is handed only the owner.
    call<spawn_template_set>(ctx, companion_class, (u8)0, (s16)o.position_x(), (s16)o.position_y(),
                             (s16)o.position_z(), (u16)0);
    const u32 companion = call<object_spawn_from_template>(ctx, o.at);
    // A failed spawn is stored as 0 too, so the follow update finds no older address in the block.
    companion_owner_block(ctx, o.private_block()).set_companion(companion);
    // The update leaves an owner without a companion alone.
    if (companion == 0) log_printf("companion spawner: no companion object for the owner; it carries none\n");
}

void companion_follow_update(guest_context& ctx) {
    const game_object o = owner(ctx);
    if (!acts(ctx, o)) return;
    const u32 companion = companion_owner_block(ctx, o.private_block()).companion();
    if (companion == 0 || o.model_instance() == 0) return;
    const skeleton_record s(ctx, model_instance(ctx, o.model_instance()).skeleton());
    if (s.at == 0) return;
    const gte_point_result a = point_of(ctx, s, first_bone, first_point);
    const gte_point_result b = point_of(ctx, s, second_bone, second_point);
    const game_object c(ctx, companion);
    // The rotation's first four words and the halfword of element 2,2.
    for (u32 w = 0; w < 4; ++w) c.placement().set_rotation_word(w, o.placement().rotation_word(w));
    // Four words hold eight of the nine 16-bit elements; the ninth is copied alone so the halfword
    // beside it stays untouched.
    c.placement().set_m(8, o.placement().m(8));
    // The sum is taken in 32 bits, so 30000 and 30010 give 30005 without wrapping; the shift
    // rounds down, so -3 and 0 give -2.
    c.set_position_x(((s32)(s16)a.v[0] + (s16)b.v[0]) >> 1);
    // The raise is added after halving and so counts in full: heights 100 and 300 give 200 + 280 =
    // 480.
    c.set_position_y((((s32)(s16)a.v[1] + (s16)b.v[1]) >> 1) + raise);
    c.set_position_z(((s32)(s16)a.v[2] + (s16)b.v[2]) >> 1);
}

// The charge sits in the row, so it is taken even when the variant makes the body return at once.
// For tovak2b the follow row lands at 0x4cb8 + 0x70 = 0x4d28.
#define QEL_COMPANION_SPAWNER_BODY(ov, create)                                                        \
    GUEST_OVERLAY_FUNCTION(ov, create, companion_spawn_create_##ov, () -> void) {                     \
        charge(ctx, 24);                                                                              \
        companion_spawn_create(ctx);                                                                  \
    }                                                                                                 \
    GUEST_OVERLAY_FUNCTION(ov, create + follow_update_at, companion_follow_update_##ov, () -> void) { \
        charge(ctx, 60);                                                                              \
        companion_follow_update(ctx);                                                                 \
    }
QEL_COMPANION_SPAWNER_IMAGES(QEL_COMPANION_SPAWNER_BODY)
#undef QEL_COMPANION_SPAWNER_BODY

GUEST_OVERLAY_FUNCTION(tovak2b, 0x9bc, cutscene_cast_set, () -> void) {
    charge(ctx, 30);
    for (u32 k = 0; k < cast_slots; ++k) call<actor_slot_bind>(ctx, k, cast[k], 0u);
    // The focus lives in the running cutscene's record.
    const u32 record = cutscene_current(ctx);
    // The four slots are already bound here; only the focus is skipped.
    if (record == 0) {
        log_printf("tovak2b cast: no cutscene record; no focus set\n");
        return;
    }
    const cutscene_record r(ctx, record);
    r.set_focus(r.actors(0));
}

// The pickup number comes from granted_pickup, not from an argument or the current object.
GUEST_OVERLAY_FUNCTION(tovak2b, 0xa24, pickup_grant_16, () -> void) {
    charge(ctx, 4);
    call<pickup_apply>(ctx, granted_pickup);
}
