// Level 6d's hovering machine: hits, the part a shot entered, part damage.
#include "game/kernel/draw_lists.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/library/maths.h"
#include "game/overlays/level_6/tovak6d_machine_steps.h"
#include "game/records/collision_body.h"
#include "game/records/damage_message.h"
#include "game/records/draw_list.h"
#include "game/records/game_object.h"
#include "game/records/model_data.h"
#include "game/records/model_instance.h"
#include "game/records/model_skeleton.h"
#include "game/records/motion_record.h"
#include "game/records/short_vector.h"
#include "game/records/skeleton_record.h"
#include "runtime/core/log.h"

using namespace tovak6d_data;

namespace {

// Turns a hit on the machine into damage to its separate parts. The event handler lets the default
// handling change the object's health, takes the difference as the damage, asks the finder which
// shape the shot entered and hands both to the part-damage step. The damage is also added to a
// ring slot and a running sum, and an eighth of it is spread over all parts. A part that runs out
// has its model pieces blown off and its bit set in the machine record's lost-parts mask.
constexpr u16 hit_event = 1;
constexpr u32 shape_off = 0x4;
constexpr u16 blown_off = 1;
// The console's 2 MB of main RAM without its first 64 KB, as addressed through the segment at
// 0x80000000.
constexpr u32 code_low = 0x80010000, code_high = 0x80200000;

u32 at(u32 offset) { return tovak6d_image.address(offset); }

hover_part_entry part_entry(guest_context& ctx, u32 i) {
    return hover_part_entry(ctx, at(part_table + hover_part_entry::record_size * i));
}

// A word that may be called: inside the guest's code and data and aligned.
bool code_address(u32 a) { return a >= code_low && a < code_high && (a & 3) == 0; }

struct find_frame : guest_record {
    // Two vectors of eight bytes, at 32 and 40, follow 32 bytes that this code leaves alone.
    static constexpr u32 record_size = 32 + 2 * short_vector::record_size;
    GUEST_SUBRECORD(short_vector, point, 32);
    GUEST_SUBRECORD(short_vector, origin, 40);
    using guest_record::guest_record;
};

// The shape's point test through the shape-type table: 0 when the type is
// outside the table or its entry names no routine.
u32 point_test(guest_context& ctx, const collision_prim& shape, u32 i) {
    // The type is checked before it indexes the table, and both the entry and the routine it names
    // must be aligned addresses in range before the caller jumps there.
    const u32 type = model_face(ctx, shape.face()).face_class();
    const u32 entry = type < draw_class_table.count ? draw_class_table(ctx, type) : 0;
    const u32 test = code_address(entry) ? draw_class(ctx, entry).segment_test() : 0;
    if (!code_address(test)) {
        log_printf("hover machine: shape %u of type %u has no point test\n", i, type);
        return 0;
    }
    return test;
}

}  // namespace

GUEST_OVERLAY_FUNCTION(tovak6d, 0x6794, hover_machine_event_handler, (object_event e) -> void) {
    charge(ctx, 60);
    if (e.type() != hit_event) {
        call<object_event_default>(ctx, e);
        return;
    }
    const hover_machine_record r = hover_machine(ctx);
    // Such a hit is dropped before the default handling, so health, ring, sum and parts all stay
    // as they were.
    if ((r.flags_a() & (hover_a::guards_alive | hover_a::shielded)) != 0) return;
    const game_object o(ctx, current_object(ctx));
    // Health is read before and after the default handling, so the parts get what the machine
    // really lost, not the amount named in the event.
    const s32 before = o.health();
    call<object_event_default>(ctx, e);
    const s32 damage = before - o.health();
    // A shot that entered no shape gives -1, which the part step ignores.
    call<hover_machine_part_damage>(ctx, call<hover_machine_hit_part_find>(ctx, e), damage);
    const u32 slot = r.ring_slot();
    if (slot < r.damage_ring_count) {
        r.set_damage_ring(slot, r.damage_ring(slot) + (u32)damage);
    } else {
        log_printf("hover machine: damage ring slot %u is outside the ring\n", slot);
    }
    r.set_damage_sum(r.damage_sum() + damage);
    // The part that was hit is included: with 80 damage it is charged 80 and then 10 more, the
    // others 10. Damage of 0 to 7 shifts down to 0 and wears nothing.
    for (s32 k = (s32)shape_count - 1; k >= 0; --k) call<hover_machine_part_damage>(ctx, k, damage >> 3);
}

GUEST_OVERLAY_FUNCTION(tovak6d, 0x853c, hover_machine_hit_part_find, (object_event e) -> s32) {
    charge(ctx, 80);
    u32 shooter = e.source();
    // A source that has a parent, such as a projectile, is replaced by that parent, one step up
    // and no further.
    if (shooter != 0 && game_object(ctx, shooter).parent() != 0) shooter = game_object(ctx, shooter).parent();
    const damage_message m = hit_damage_message(ctx);
    guest_frame_of<find_frame> frame(ctx);
    const short_vector p = frame->point(), origin = frame->origin();
    for (u32 k = 0; k < 3; ++k) {
        s16 v = 0;
        // The origin carried in the message comes first, then the shooter's motion position, then
        // its aim point; with none of these it stays at 0.
        if ((m.flags() & 0x8) != 0) {
            v = m.origin(k);
        } else if (shooter != 0) {
            const game_object s(ctx, shooter);
            v = s.motion() != 0 ? motion_record(ctx, s.motion()).whole_position(k) : s.aim_point(k);
        }
        origin.set_v(k, v);
    }
    for (u32 k = 0; k < 3; ++k) p.set_v(k, (s16)(m.impact(k) - origin.v(k)));
    call<vector_normalize_short>(ctx, p, p);
    // Moves the test point slightly past the impact, along the shot, so that it lies inside the
    // struck shape rather than on its surface. A direction component of 4096 adds 8 units.
    for (u32 k = 0; k < 3; ++k) p.set_v(k, (s16)(m.impact(k) + (p.v(k) >> 9)));
    for (u32 i = 0; i < shape_count; ++i) {
        const collision_prim s(ctx, at(shapes + collision_prim_size * i));
        if ((s.flags() & shape_off) != 0) continue;
        const u32 test = point_test(ctx, s, i);
        // Shapes are tried in table order and the first match wins, even if a later shape would
        // match too.
        if (test != 0 && call_address(ctx, test, s.face(), s.transform(), p.at, origin.at, p.at, 0u, 1u) != 0)
            return (s32)i;
    }
    return -1;
}

GUEST_OVERLAY_FUNCTION(tovak6d, 0x8b84, hover_machine_part_damage, (s32 part, s32 damage) -> void) {
    charge(ctx, 40);
    if (part < 0) return;
    if ((u32)part >= shape_count) {
        log_printf("hover machine: part %d is outside the part table\n", part);
        return;
    }
    const hover_machine_record r = hover_machine(ctx);
    const hover_part_entry e = part_entry(ctx, (u32)part);
    // While an arc field is counted, a part whose byte is 0 takes no damage, neither from a direct
    // hit nor from the spread eighth.
    if (r.arc_fields() != 0 && e.hurt_while_shielded() == 0) return;
    const s16 current = e.hit_points();
    // A lost part sits at -1 and stops here, so it is not blown off a second time.
    if (current <= 0) return;
    // With 30 points left, 29 damage leaves 1, while 30 or more stores -1 and goes on to the loss.
    if (damage < current) {
        e.set_hit_points((s16)(current - damage));
        return;
    }
    e.set_hit_points(-1);
    const game_object o(ctx, current_object(ctx));
    const skeleton_record sk(ctx, model_instance(ctx, o.model_instance()).skeleton());
    for (u32 n = 0; n < 2; ++n) {
        const s8 k = e.model_part(n);
        // A negative entry names no model piece, so a part can have fewer than two.
        if (k < 0) continue;
        if ((u32)k >= sk.part_count()) {
            log_printf("hover machine: model part %d is outside the skeleton\n", k);
            continue;
        }
        const model_part_state st(ctx, sk.parts() + model_part_state::record_size * (u32)k);
        // A piece already blown off, for instance through another part that names it, does not
        // explode again.
        if (st.key_a() == blown_off) continue;
        st.set_key_a(blown_off);
        st.set_key_b(blown_off);
        // The translation of a GTE matrix starts at byte 20, after nine 16-bit terms and two bytes
        // of padding, so the explosion appears where the piece is.
        call<explosion_spawn>(ctx, at(part_explosion), at(shape_matrices + gte_matrix::record_size * (u32)k + 20));
    }
    // Part 3 sets bit 3, which is 8. The bit is set even when no model piece was blown off.
    r.set_lost_parts((u16)(r.lost_parts() | (1u << (u32)part)));
}
