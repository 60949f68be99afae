// The armed character's set-up: its model parts bound to the archive's
// part group, the gun's muzzle and matrix, its path and its first state.
#include "game/kernel/archive.h"
#include "game/library/geometry.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/armed_char/armed_char_internal.h"
#include "game/records/anim_record.h"
#include "game/records/model_file.h"
#include "game/records/track_entry.h"
#include "game/records/view_item.h"

using namespace armed_char;

namespace {
// Prepares a new character for its first frame: binds and animates the model parts, derives the
// gun's muzzle point and matrix address, looks up the path and leaves the start state with its
// entry due. The launch and the patrol rely on these record fields.
struct zero_frame : guest_record {
    static constexpr u32 record_size = 16 + 4;
    GUEST_FIELD(u32, zero, 16);
    using guest_record::guest_record;
};
// The sum is taken in 32 bits, so two large 16-bit coordinates cannot overflow; the shift rounds
// down, so 5 and -10 give -3.
s32 point_half(guest_context& ctx, u32 points, u32 a, u32 b) {
    return ((s32)(s16)guest_read16(ctx, points + a) + (s32)(s16)guest_read16(ctx, points + b)) >> 1;
}
}  // namespace

void armed_char_setup(guest_context& ctx, const armed_char_layout&) {
    charge(ctx, 80);
    const character c(ctx);
    const model_instance mi(ctx, c.o.model_instance());
    const skeleton_record k(ctx, mi.skeleton());
    const u32 entry = call<archive_entry_address>(ctx, model_entry);
    const u32 group = table_entry<track_entry>(ctx, track_set_record(ctx, resource_table(ctx, entry).records()).tracks(), 1).at;
    {
        guest_frame_of<zero_frame> frame(ctx);
        frame->set_zero(0);
        call<model_parts_bind>(ctx, k, group, 0u, frame->zero_address(), 0u, 0);
    }
    call<model_animate_parts>(ctx, k.at);
    const view_item colour(ctx, mi.view_item());  // the instance's colour block
    colour.set_flags(colour.flags() | colour_mark);
    const u32 points = k.model_header();
    for (u32 i = 0; i < 3; ++i) c.r.set_muzzle(i, (s16)point_half(ctx, points, muzzle_point_a + 2 * i, muzzle_point_b + 2 * i));
    // The address is kept, not a copy, so each launch reads the gun's matrix as it stands then: 13
    // * 112 + 48 = 1504 bytes into the bones.
    c.r.set_gun_matrix(k.bones() + gun_part * part_size + part_matrix);
    c.r.set_path(call<level_ref_find>(ctx, path_items, 0, c.o.entity()));
    c.r.set_requested(react);
    c.r.set_held_sound(-1);
    // Has to come before set_state(start), or the previous state would be lost.
    c.r.set_return_state(c.r.state());
    c.r.set_counter(0);
    c.r.set_keep_away_point(0);
    c.r.set_state(start);
    c.r.set_flags(c.r.flags() | armed_char_flags::entered);
    c.actor().set_wait_counter(1);
}
