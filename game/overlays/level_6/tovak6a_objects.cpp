// Level 6a's switch lamp mesh, cycling span and staged effect object.
#include "game/overlays/level_6/tovak6a_objects.h"

#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/script_services.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/tasks/tasks_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/declarations/overlays/blast_object/blast_object_decl.h"
#include "game/declarations/overlays/scripted_character/scripted_character_decl.h"
#include "game/records/game_object.h"
#include "game/records/long_vector.h"
#include "game/records/mesh_asset.h"
#include "game/records/mesh_instance.h"
#include "game/records/registered_item.h"
#include "game/records/short_vector.h"
#include "game/records/span_actor_block.h"
#include "game/records/staged_effect_block.h"
#include "game/records/switch_lamp_block.h"
#include "game/records/zone.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

using namespace tovak6a_data;

namespace {

constexpr u32 switched_off = 0x10;  // flags A of the object, flags of its entity record

u32 at(u32 offset) { return tovak6a_image.address(offset); }

game_object current(guest_context& ctx) { return game_object(ctx, current_object(ctx)); }

// ---- the switch lamp mesh -----------------------------------------------------

constexpr s32 lamp_objects[3] = {4167, 4166, 4165};  // entries 0, 1 and 3; entry 2 copies entry 1
// Colour indices for a lamp face: 5 when its object answers zero, 6 for a nonzero answer.
constexpr s16 lamp_off = 5, lamp_on = 6;
constexpr u32 hum_sound = 298;
// The hum climbs by 96 per lit lamp, from 7424 with none lit to 7424 + 3 * 96 = 7712 with all
// three.
constexpr s32 hum_pitch = 7424, pitch_per_lamp = 96;

// ---- the cycling span ---------------------------------------------------------

constexpr u32 zone_mask = 16, zone_filter = 64;
constexpr u32 steady_sound = 299, collapse_sound = 300;
// Both lengths count updates of a span that is switched on, as the timers stand still while it is
// off.
constexpr s16 collapse_frames = 30, regrow_frames = 60;
// Phase step per update on a circle of 4096 units, so one flicker takes about 13.7 updates.
constexpr u32 flicker_step = 300;
constexpr u32 hero_caught = 0x10000;  // the hero's flags C
// Variant values of the entity record. They choose the builder in area6_actor_create, and another
// value runs neither.
constexpr u8 span_four = 0, span_one = 1;

// Scratch vectors kept in guest memory, because the maths and item calls take guest addresses. The
// offsets assume 12 bytes per long vector and 8 per short one, so the last ends at 60 + 8 = 68,
// which is record_size.
struct span_frame : guest_record {
    static constexpr u32 record_size = 16 + 3 * long_vector::record_size + 2 * short_vector::record_size;
    GUEST_SUBRECORD(long_vector, d, 16);
    GUEST_SUBRECORD(long_vector, f, 28);
    GUEST_SUBRECORD(long_vector, g, 40);
    GUEST_SUBRECORD(short_vector, offset_a, 52);
    GUEST_SUBRECORD(short_vector, offset_b, 60);
    using guest_record::guest_record;
};

span_actor_block span_of(guest_context& ctx) { return span_actor_block(ctx, current(ctx).private_block()); }

// Members in use: four records are all the block holds.
u32 span_members(const span_actor_block& p) {
    return p.count() < span_actor_block::members ? p.count() : span_actor_block::members;
}

// Builds a span of one item that runs straight from the object to its target, at whatever slope
// that gives. End A's matrix gets the unit direction as column 2, and two cross products supply
// the perpendicular columns 0 and 1.
void span_one_member(guest_context& ctx, const game_object& o, const span_target& t, const span_actor_block& p) {
    p.set_count(1);
    guest_frame_of<span_frame> frame(ctx);
    const long_vector d = frame->d(), f = frame->f(), g = frame->g();
    u32 square = 0;
    for (u32 k = 0; k < 3; ++k) {
        // The differences and squares are taken in unsigned arithmetic, so large distances wrap
        // instead of being undefined in C++.
        const u32 dk = (u32)(s32)t.v(k) - (u32)o.position(k);
        d.set_v(k, (s32)dk);
        square += dk * dk;
    }
    // The length goes into the image's item template, which spans share, so it has to be written
    // before registered_item_create is handed that template.
    registered_item_descriptor(ctx, at(span_item)).set_length((s16)call<fixed_sqrt>(ctx, (s32)square));
    call<vector_normalize>(ctx, d.at, f.at);
    const gte_matrix a = p.end_a();
    for (u32 r = 0; r < 3; ++r) a.set_rc(r, 2, f.v(r));
    // The direction is held in f by now, so d is free to become the y axis, with 4096 standing for
    // 1.0.
    d.set_v(0, 0), d.set_v(1, 4096), d.set_v(2, 0);
    call<vector_cross_product>(ctx, d.at, f.at, g.at);
    call<vector_normalize>(ctx, g.at, d.at);
    for (u32 r = 0; r < 3; ++r) a.set_rc(r, 0, d.v(r));
    // Both inputs are unit vectors at right angles, so this product needs no normalising of its
    // own.
    call<vector_cross_product>(ctx, d.at, f.at, g.at);
    for (u32 r = 0; r < 3; ++r) a.set_rc(r, 1, g.v(r));
    for (u32 k = 0; k < 3; ++k) a.set_t(k, o.position(k));
    // End B stays empty: its sounds play at the world's origin.
    for (u32 k = 0; k < 9; ++k) p.end_b().set_m(k, 0);
    for (u32 k = 0; k < 3; ++k) p.end_b().set_t(k, 0);
    call<registered_item_create>(ctx, at(span_item), p.member(0).at, a.at, 0u);
    // There is no mesh in this variant. The zero makes area6_actor_release pass over the slot.
    p.set_mesh(0, 0);
    o.set_flags_a(o.flags_a() & ~0x100000u);
}

// Builds four level members stacked between two upright ends. End A stands at the object and end B
// at the target's x and z but the object's y. The height difference is covered by per-member
// offsets, not by tilting the members.
void span_four_members(guest_context& ctx, const game_object& o, const span_target& t, const span_actor_block& p) {
    p.set_count(span_actor_block::members);
    guest_frame_of<span_frame> frame(ctx);
    const s32 dx = t.v(0) - o.position_x(), dz = t.v(2) - o.position_z();
    const s16 dy = (s16)(t.v(1) - o.position_y());
    // Members start from alternate ends, so an end's offset moves by two thirds of the height at a
    // time. With dy = 300, h is 100: end A serves heights 0 and 200, end B 100 and 300. The
    // division truncates, so dy = 100 gives 0, 66 and 33, 99.
    const s32 h = dy / 3, s = 2 * h;
    // Only the horizontal distance counts, because the members lie level.
    const u32 square = (u32)dx * (u32)dx + (u32)dz * (u32)dz;
    registered_item_descriptor(ctx, at(span_item)).set_length((s16)call<fixed_sqrt>(ctx, (s32)square));
    const long_vector d = frame->d(), f = frame->f();
    d.set_v(0, dx), d.set_v(1, 0), d.set_v(2, dz);
    call<vector_normalize>(ctx, d.at, f.at);
    const s32 fx = f.v(0), fz = f.v(2);
    // A turn about the y axis that points column 2 along the direction. End B has the x and z
    // terms negated, which is a half turn, so it faces back towards end A.
    const s32 rows_a[9] = {fz, 0, fx, 0, 4096, 0, -fx, 0, fz};
    const s32 rows_b[9] = {-fz, 0, -fx, 0, 4096, 0, fx, 0, -fz};
    for (u32 k = 0; k < 9; ++k) p.end_a().set_m(k, (s16)rows_a[k]), p.end_b().set_m(k, (s16)rows_b[k]);
    for (u32 k = 0; k < 3; ++k) p.end_a().set_t(k, o.position(k));
    p.end_b().set_t(0, t.v(0)), p.end_b().set_t(1, o.position_y()), p.end_b().set_t(2, t.v(2));
    // These are handles on the guest frame, not copies: a write through them changes the memory
    // that registered_item_create is pointed at.
    const short_vector offsets[2] = {frame->offset_a(), frame->offset_b()};
    for (u32 k = 0; k < 3; ++k) offsets[0].set_v(k, 0), offsets[1].set_v(k, 0);
    offsets[1].set_v(1, (s16)h);
    for (u32 i = 0; i < span_actor_block::members; ++i) {
        const gte_matrix end = p.end(i & 1);
        const short_vector& off = offsets[i & 1];
        call<registered_item_create>(ctx, at(span_item), p.member(i).at, end.at, off.at);
        const u32 m = call<mesh_instance_from_asset>(ctx, at(span_mesh_asset), end.at);
        p.set_mesh(i, m);
        if (m != 0) {
            const u32 local = mesh_instance(ctx, m).local_matrix();
            // The mesh gets the same height offset as its item, so the two coincide.
            for (u32 k = 0; k < 3; ++k) gte_matrix(ctx, local).set_t(k, off.v(k));
            call<mesh_instance_attach>(ctx, m, main_view(ctx), 0);
        } else {
            // The span carries on without this mesh. Its slot holds 0, which update and release
            // both test for.
            log_printf("cycling span: no mesh for member %u\n", i);
        }
        // Moves this end on to the height of its next member. It must come after the item and the
        // mesh have used the current height.
        off.set_v(1, (s16)(off.v(1) + s));
    }
}

// The members' scale from the timers: full when idle, shrinking over the
// collapse, growing back over the regrow.
s32 span_scale(const span_actor_block& p, s32 full) {
    // Regrow is tested first because a collapse can be armed while regrow still runs, and it must
    // not show until then. With full = 4096, a collapse of 15 gives 2048 and a regrow of 60 gives
    // 0, so the scale does not jump where one phase hands over to the other.
    if (p.regrow() > 0) return full - full * p.regrow() / regrow_frames;
    if (p.collapse() > 0) return p.collapse() * full / collapse_frames;
    return full;
}

// ---- the staged effect ----------------------------------------------------------

constexpr u32 staged_zone = 256;
constexpr u16 zone_marked = 0x200;
constexpr u32 hum_frames = 299;
// Taken off the mesh's y scale per frame. A start of 4096, for example, needs 316 steps.
constexpr s16 shrink_step = 13;
constexpr s32 shrink_pitch = 6400;
constexpr u32 anim_done = 0x80000;  // flags E: the animation has run to its end

staged_effect_block staged_of(guest_context& ctx) { return staged_effect_block(ctx, current(ctx).private_block()); }

// Sets or clears one flag bit of zone 256 and leaves its other flags as they were. A level without
// the zone gets a log line and no change.
void zone_mark(guest_context& ctx, bool on) {
    const u32 z = call<zone_find_by_id>(ctx, staged_zone, 1u, 0u);
    if (z == 0) {
        log_printf("staged effect: no zone %u\n", staged_zone);
        return;
    }
    const zone r(ctx, z);
    r.set_flags(on ? (u16)(r.flags() | zone_marked) : (u16)(r.flags() & ~zone_marked));
}

// The index picks both the block's handle slot and the image's sound data, so slot 0 goes with the
// first phase of the task and slot 1 with the second.
void staged_sound_start(guest_context& ctx, const game_object& o, const staged_effect_block& p, u32 i) {
    held_sound_start(ctx, p.sound(i), at(staged_sounds[i]), o.position_x_address());
}

}  // namespace

GUEST_OVERLAY_FUNCTION(tovak6a, 0xe44c, mesh_object_create, () -> void) {
    charge(ctx, 40);
    const game_object o = current(ctx);
    const switch_lamp_block p(ctx, o.private_block());
    p.set_mesh(call<mesh_instance_from_asset>(ctx, at(lamp_mesh_asset), o.placement().at));
    if (p.mesh() != 0) {
        const mesh_instance m(ctx, p.mesh());
        m.set_flags(m.flags() & ~mesh_instance_bits::vertex_colours);
        call<mesh_instance_attach>(ctx, p.mesh(), main_view(ctx), 0);
    } else {
        log_printf("switch lamps: no mesh instance\n");
    }
    // -1 marks the slot as holding no sound, so the first update starts the hum.
    p.set_hum(-1);
}

GUEST_OVERLAY_FUNCTION(tovak6a, 0xe4b4, mesh_object_release, () -> void) {
    charge(ctx, 20);
    const switch_lamp_block p(ctx, current(ctx).private_block());
    if (p.mesh() != 0) call<mesh_instance_release_chain>(ctx, p.mesh()), p.set_mesh(0);
    held_sound_stop(ctx, p.hum());
}

// Asks the three objects for their state on every update and keeps no copy, so the lamps follow
// the objects at once. Without a mesh the objects are not asked and the hum keeps its base pitch.
GUEST_OVERLAY_FUNCTION(tovak6a, 0xe520, switch_lamps_update, () -> void) {
    charge(ctx, 60);
    const game_object o = current(ctx);
    const switch_lamp_block p(ctx, o.private_block());
    s32 pitch = hum_pitch;
    if (p.mesh() != 0) {
        const u32 faces = mesh_instance(ctx, p.mesh()).primitives();
        s16 lamp[4];
        for (u32 k = 0; k < 3; ++k) {
            const u32 answer = call<object_send_message>(ctx, lamp_objects[k], 0u, 0u);
            // The third object drives face 3, leaving index 2 free for the copy of face 1.
            lamp[k == 2 ? 3 : k] = answer != 0 ? lamp_on : lamp_off;
        }
        lamp[2] = lamp[1];
        for (u32 k = 0; k < 4; ++k) table_entry<mesh_primitive>(ctx, faces, k).set_colour_index(0, lamp[k]);
        // Entry 2 is left out because it repeats entry 1 and would count one object twice. Two lit
        // objects give 7424 + 2 * 96 = 7616.
        for (u32 k : {0u, 1u, 3u})
            if (lamp[k] == lamp_on) pitch += pitch_per_lamp;
    }
    // The pitch needs a live handle, so the update that starts the hum does not set it; the next
    // one does.
    if (p.hum().playing())
        call<sound_pitch_set>(ctx, (u32)p.hum().handle(), 1u, pitch);
    else
        held_sound_start(ctx, p.hum(), hum_sound, o.position_x_address());
}

// Builds the members for the entity's variant, then puts the timers and sounds in their idle
// state. The target position is read from inside the entity record.
GUEST_OVERLAY_FUNCTION(tovak6a, 0xe6b8, area6_actor_create, () -> void) {
    charge(ctx, 400);
    const game_object o = current(ctx);
    const entity_record e(ctx, o.entity());
    const span_actor_block p(ctx, o.private_block());
    const span_target t(ctx, e.at + span_target::entity_offset);
    if (e.variant() == span_one) span_one_member(ctx, o, t, p);
    else if (e.variant() == span_four) span_four_members(ctx, o, t, p);
    // A result of zero is kept and has a meaning: the update then lets the span cycle without
    // waiting for the hero.
    p.set_zone(call<level_ref_find>(ctx, zone_mask, (s32)zone_filter, 0u));
    game_random_next(ctx);
    p.set_collapse(0), p.set_regrow(0);
    for (u32 k = 0; k < 2; ++k) p.set_steady_sound(k, -1), p.set_collapse_sound(k, -1);
    // The random start phase lies in 0 to 4095, so spans need not flicker in step. A seed of
    // 0x12345678 gives 0x234.
    p.set_flicker((s16)((game_random_seed(ctx) >> 16) & 0xfff));
}

// Runs the cycle idle, collapse, regrow, then applies it to the members. The hero entering the
// zone or message 2 arms a collapse, and a span without a zone rearms itself, repeating every 30 +
// 60 = 90 updates.
GUEST_OVERLAY_FUNCTION(tovak6a, 0xebfc, area6_actor_update, () -> void) {
    charge(ctx, 300);
    const game_object o = current(ctx);
    const span_actor_block p(ctx, o.private_block());
    // The pair of sounds at the two ends.
    using pair = held_sound (span_actor_block::*)(u32) const;
    // The member pointer selects the steady or the collapse slots, so one lambda handles either
    // pair at both ends.
    const auto stop = [&](pair sounds) {
        for (u32 k = 0; k < 2; ++k) held_sound_stop(ctx, (p.*sounds)(k));
    };
    const auto start = [&](u32 sound, pair sounds) {
        for (u32 k = 0; k < 2; ++k) held_sound_start(ctx, (p.*sounds)(k), sound, p.end(k).t_address(0));
    };
    // These values stand when the span is switched off: zero cross-section and a mesh scale of
    // 4096. The timers are left alone, so the cycle resumes where it stopped.
    s32 s5 = 0, s6 = 4096;
    bool collapse = false;
    if ((o.flags_a() & switched_off) != 0) {
        stop(&span_actor_block::steady_sound);
    } else {
        p.set_flicker((s16)((p.flicker() + flicker_step) & 0xfff));
        if (p.regrow() != 0) start(steady_sound, &span_actor_block::steady_sound);
        if (p.zone() != 0) {
            const game_object hero(ctx, player_object(ctx));
            // Collapse must be zero here, or a hero who stays inside would restart the countdown
            // and call the level script on every update.
            if (call<zone_contains_point>(ctx, hero.position_x_address(), p.zone()) != 0 && p.collapse() == 0) {
                call<level_script_entry>(ctx, 0u);
                hero.set_flags_c(hero.flags_c() | hero_caught);
                p.set_collapse(collapse_frames);
            }
        } else if (p.collapse() == 0) {
            p.set_collapse(collapse_frames);
        }
        // Regrow runs before collapse, so a collapse armed during regrow keeps its 30 frames until
        // regrow has reached zero.
        if (p.regrow() != 0) {
            p.set_regrow((s16)(p.regrow() - 1));
        } else if (p.collapse() != 0) {
            p.set_collapse((s16)(p.collapse() - 1));
            collapse = true;
            // The last collapse frame starts regrow in the same update, so span_scale already
            // returns 0 here and not the full scale.
            if (p.collapse() == 0) p.set_regrow(regrow_frames);
        }
        const s32 full = mesh_asset(ctx, at(span_mesh_asset)).scale();
        s5 = span_scale(p, full);
        // With a sine between -4096 and 4096, g swings between 2048 and 4096.
        const s32 g = (table_sine(ctx, (u32)p.flicker()) >> 2) + 3072;
        // The break stands in front of the division below, which has full as its divisor.
        if (full == 0) guest_break(ctx, at(area6_actor_update::offset));
        // The mesh scale rises as the members shrink. With full = 4096, s5 = 2048 and g = 3072 it
        // is 4096 - 1536 = 2560, and at s5 = 0 it reaches 4096.
        s6 = 4096 - guest_sdiv(s5 * g, full).quot;
    }
    const bool meshes = entity_record(ctx, o.entity()).variant() != span_one;
    for (u32 i = 0; i < span_members(p); ++i) {
        const registered_item member = p.member(i);
        if (collapse) {
            // The flag is changed before registered_item_update so that the call sees this frame's
            // state.
            member.set_flags(member.flags() | registered_item::shown);
            start(collapse_sound, &span_actor_block::collapse_sound);
            stop(&span_actor_block::steady_sound);
        } else {
            member.set_flags(member.flags() & ~registered_item::shown);
            stop(&span_actor_block::collapse_sound);
        }
        call<registered_item_update>(ctx, member.at, 0u);
        if (!meshes || p.mesh(i) == 0) continue;
        const mesh_instance m(ctx, p.mesh(i));
        const gte_matrix r(ctx, m.local_matrix());
        // Elements 0 and 4 are the x and y scales. Element 8 is untouched, so a member gets
        // thinner but keeps its length.
        r.set_m(0, (s16)s5), r.set_m(4, (s16)s5);
        m.set_scale((s16)s6);
    }
}

// Uses the same clamped count as the update, so the two walk the same slots, and stops the sounds
// whatever phase the cycle is in.
GUEST_OVERLAY_FUNCTION(tovak6a, 0xf07c, area6_actor_release, () -> void) {
    charge(ctx, 100);
    const span_actor_block p = span_of(ctx);
    for (u32 i = 0; i < span_members(p); ++i) {
        call<registered_item_release>(ctx, p.member(i).at);
        if (p.mesh(i) != 0) call<mesh_instance_release_chain>(ctx, p.mesh(i));
    }
    for (const held_sound& s : {p.steady_sound(0), p.collapse_sound(0), p.steady_sound(1), p.collapse_sound(1)})
        held_sound_stop(ctx, s);
}

// Message 0 switches the span on, 1 switches it off and 2 arms a collapse. The answer is 0 in each
// case.
GUEST_OVERLAY_FUNCTION(tovak6a, 0xf184, area6_actor_message,
                       (entity_record entity, u32 object, u32 message) -> u32) {
    charge(ctx, 20);
    // Without an object the switch bit is changed in the entity record instead; one call writes
    // just one of the two places.
    const u32 word = object != 0 ? object + 96 : entity.flags_address();
    if (message == 0) guest_write32(ctx, word, guest_read32(ctx, word) & ~switched_off);
    if (message == 1) guest_write32(ctx, word, guest_read32(ctx, word) | switched_off);
    if (message == 2 && object != 0) {
        const span_actor_block p(ctx, game_object(ctx, object).private_block());
        // A collapse that is already counting is not restarted. Unlike the hero's entry, this path
        // calls no level script.
        if (p.collapse() == 0) p.set_collapse(collapse_frames);
    }
    return 0;
}

GUEST_OVERLAY_FUNCTION(tovak6a, 0xf220, staged_effect_init, () -> void) {
    charge(ctx, 5);
    const staged_effect_block p = staged_of(ctx);
    p.set_sound(0, -1), p.set_sound(1, -1);
}

// May run while the task is still partway through, so it frees whatever mesh and sounds are held
// at that point.
GUEST_OVERLAY_FUNCTION(tovak6a, 0xf240, staged_effect_release, () -> void) {
    charge(ctx, 30);
    const staged_effect_block p = staged_of(ctx);
    if (p.mesh() != 0) call<mesh_instance_release_chain>(ctx, p.mesh()), p.set_mesh(0);
    held_sound_stop(ctx, p.sound(0));
    held_sound_stop(ctx, p.sound(1));
}

// Plays the whole effect once, yielding between frames: hum, shrink the mesh, swap to the second
// sound, wait for the animation. An object already switched off skips to the closing character
// request.
GUEST_OVERLAY_FUNCTION(tovak6a, 0xf2c8, staged_effect_task, () -> void) {
    charge(ctx, 100);
    const game_object o = current(ctx);
    const staged_effect_block p(ctx, o.private_block());
    zone_mark(ctx, true);
    if ((o.flags_a() & switched_off) == 0) {
        call<state_counter_step>(ctx, 1u);
        staged_sound_start(ctx, o, p, 0);
        p.set_mesh(call<mesh_instance_from_asset>(ctx, at(staged_mesh_asset), o.placement().at));
        if (p.mesh() != 0) call<mesh_instance_attach>(ctx, p.mesh(), main_view(ctx), 0);
        else log_printf("staged effect: no effect mesh\n");
        scripted_character_request(ctx, o, 0);
        for (u32 i = 0; i < hum_frames; ++i) call<task_yield>(ctx);
        // Without a mesh or local matrix there is nothing to shrink, and the task goes straight
        // on.
        const u32 local = p.mesh() != 0 ? mesh_instance(ctx, p.mesh()).local_matrix() : 0;
        if (local != 0) {
            const gte_matrix r(ctx, local);
            // Only the y scale shrinks, and the pitch falls with it: 4096 gives 8448, and near
            // zero it is about 6400. The last step can go below zero, for example from 5 to -8,
            // which ends the loop.
            while (r.m(4) >= 1) {
                call<task_yield>(ctx);
                r.set_m(4, (s16)(r.m(4) - shrink_step));
                call<sound_pitch_set>(ctx, (u32)p.sound(0).handle(), 1u, r.m(4) / 2 + shrink_pitch);
            }
        }
        call<mesh_instance_release_chain>(ctx, p.mesh());
        // Cleared so that staged_effect_release does not free the mesh a second time.
        p.set_mesh(0);
        scripted_character_request(ctx, o, 1);
        held_sound_stop(ctx, p.sound(0));
        staged_sound_start(ctx, o, p, 1);
        while ((o.flags_e() & anim_done) == 0) call<task_yield>(ctx);
        // Marks the effect as played, so another run of the task on this object takes the short
        // path.
        o.set_flags_a(o.flags_a() | switched_off);
        held_sound_stop(ctx, p.sound(1));
        call<state_counter_step>(ctx, 0u);
    }
    // Both paths come through here, so the mark set at the start is taken off again even when
    // nothing was played.
    zone_mark(ctx, false);
    scripted_character_request(ctx, o, 2);
}
