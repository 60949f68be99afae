// Level 2b's code display, code button and code lock, and the particle
// starter.
#include "game/overlays/level_2b/code_lock.h"

#include "game/library/maths.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/cutscene_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/interact_point_mesh.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/text/text.h"
#include "game/declarations/overlays/twin_joint_pose/twin_joint_pose_decl.h"
#include "game/records/code_display_block.h"
#include "game/records/code_lock_block.h"
#include "game/records/game_object.h"
#include "game/records/mesh_primitive.h"
#include "game/records/model_instance.h"
#include "game/records/particle_group.h"
#include "game/records/skeleton.h"
#include "runtime/core/log.h"

using namespace code_lock;

namespace {

u32 at(u32 offset) { return tovak2b_image.address(offset); }
game_object current(guest_context& ctx) { return game_object(ctx, current_object(ctx)); }

// Digit k sits in byte k, lowest first, so the digits 4, 1, 6 make 0x060104, and
// digit_of(0x060104, 2) gives 6.
u8 digit_of(u32 code, u32 k) { return (u8)(code >> (8 * k)); }
// Each digit is cut to a byte before shifting, so a negative s16 cannot spill sign bits into its
// neighbours; the top byte stays 0.
u32 packed(s16 d0, s16 d1, s16 d2) { return (u8)d0 | (u32)(u8)d1 << 8 | (u32)(u8)d2 << 16; }

// The glyphs of the three digits on faces 0, 1, 2 of the display's mesh.
void glyphs_set(guest_context& ctx, const code_display_block& b) {
    // code_display_create can leave the display without a mesh, and the update still comes here
    // after a wheel step; the digits then change with no glyphs drawn.
    if (b.mesh() == 0) return;
    const mesh_instance m(ctx, b.mesh());
    for (u32 k = 0; k < digit_faces; ++k) {
        charge(ctx, 6);
        if (k >= m.primitive_count()) {
            log_printf("tovak2b code display: digit face %u lies past the mesh; no glyph\n", k);
            continue;
        }
        // 48 is the character code of '0', so digit 7 asks for glyph 55.
        call<face_set_glyph>(ctx, m.primitives() + mesh_primitive::record_size * k, (u32)(u8)(48 + (u8)b.digit(k)));
    }
}

// A digit back into 0..9 after a wheel step.
s16 wrapped(s16 d) { return d > 9 ? (s16)(d - 10) : d < 0 ? (s16)(d + 10) : d; }

// Scratch space in guest memory for the direction handed to the angle routine and the angles it
// writes back.
struct dial_frame : guest_record {
    static constexpr u32 record_size = 32;
    GUEST_SUBRECORD(short_vector, toward, 16);
    GUEST_SUBRECORD(short_vector, angles, 24);
    using guest_record::guest_record;
};

}  // namespace

// The step shrinks near the target and never exceeds the distance left, so the dial cannot
// overshoot. From 0 to 30 the calls give 16, 24, 28, 30. `arrived` is only ever set to true, so
// the caller must clear it first.
s16 code_lock::dial_step(s16 current, s16 target, bool& arrived) {
    // The difference is narrowed to 16 bits, so a distance too large for an s16 wraps and changes
    // the direction of the turn.
    const s16 diff = (s16)(target - current);
    const s32 size = diff < 0 ? -diff : diff;
    const s16 sign = diff < 0 ? -1 : 1;
    if (size > 16) return (s16)(current + 16 * sign);
    if (size > 8) return (s16)(current + 8 * sign);
    if (size < 5) {
        arrived = true;
        return target;
    }
    return (s16)(current + 4 * sign);
}

// Faces 0..2 show digits (frame 119, corners 24); 3..5 get corners 3; face 1's
// corners turn round. An asset with fewer faces is patched as far as it goes.
GUEST_OVERLAY_FUNCTION(tovak2b, 0xe1f8, code_display_mesh_patch, (mesh_asset asset) -> void) {
    charge(ctx, 40);
    const mesh_geometry g(ctx, asset.geometry());
    const u32 faces = g.face_count() < patched_faces ? g.face_count() : patched_faces;
    if (faces < patched_faces)
        log_printf("tovak2b code display: its mesh has %u faces of the %u patched\n", faces, patched_faces);
    for (u32 k = 0; k < faces; ++k) {
        charge(ctx, 8);
        const mesh_source_face f = table_entry<mesh_source_face>(ctx, g.faces(), k);
        if (k < digit_faces) f.set_frame((s32)digit_frame);
        for (u32 c = 0; c < 4; ++c) f.set_colour_index(c, (u16)(k < digit_faces ? digit_corner : frame_corner));
    }
    // The corner turn below touches face 1, which exists only from two faces up.
    if (faces < 2) return;
    const mesh_source_face f = table_entry<mesh_source_face>(ctx, g.faces(), 1);
    // All four indices are read before any is written, since each write replaces a corner that
    // another still needs. Corners A, B, C, D become C, A, D, B. The asset itself is changed, so a
    // second run on it would turn them again.
    const u16 v0 = f.vertex_index(0), v1 = f.vertex_index(1), v2 = f.vertex_index(2), v3 = f.vertex_index(3);
    f.set_vertex_index(0, v2), f.set_vertex_index(2, v3), f.set_vertex_index(3, v1), f.set_vertex_index(1, v0);
}

GUEST_OVERLAY_FUNCTION(tovak2b, 0xe47c, code_display_create, () -> void) {
    charge(ctx, 40);
    const game_object o = current(ctx);
    const code_display_block b(ctx, o.private_block());
    // The shown code lives in the entity record, where code_display_update writes it after each
    // wheel step; the digits in the block are a working copy unpacked from it.
    const u32 code = entity_record(ctx, o.entity()).state_a();
    for (u32 k = 0; k < 3; ++k) b.set_digit(k, digit_of(code, k));
    const u32 mesh = call<mesh_instance_from_asset>(ctx, at(display_asset), o.placement().at);
    b.set_mesh(mesh);
    if (mesh == 0) {
        log_printf("tovak2b code display: no mesh instance; no wheels\n");
        return;
    }
    call<mesh_instance_attach>(ctx, mesh_instance(ctx, mesh), render_view(ctx, main_view(ctx)), 0);
    glyphs_set(ctx, b);
    // Points are attached from the last to the first, each with its own face word from the image's
    // table.
    for (u32 k = code_display_block::wheels; k-- > 0;)
        call<interact_point_attach>(ctx, b.point(k), mesh, guest_read32(ctx, at(wheel_point_words + 4 * k)));
}

GUEST_OVERLAY_FUNCTION(tovak2b, 0xe5f8, code_display_update, () -> void) {
    charge(ctx, 20);
    const game_object o = current(ctx);
    const code_display_block b(ctx, o.private_block());
    // Button 1 turns wheels 0 and 1, button 2 wheel 1, button 3 wheels 1 and 2.
    static constexpr u8 turned[3] = {0x3, 0x2, 0x6};
    u32 wheels = 0;
    // The search ends at the first used point, so if several are used in one frame the lowest one
    // wins and the others have no effect.
    for (u32 k = 0; k < code_display_block::wheels && wheels == 0; ++k)
        if ((b.point(k).flags() & interact_bits::used) != 0) wheels = turned[k];
    if (wheels == 0) return;
    // Bit d of the mask stands for digit d. A digit may reach 10 here and stays so until the wrap
    // below.
    for (u32 d = 0; d < 3; ++d)
        if ((wheels >> d) & 1) b.set_digit(d, (s16)(b.digit(d) + 1));
    call<message_cue_push>(ctx, 0u, wheel_cue);
    call<sound_play>(ctx, wheel_sound, 0u, 0u, 0u, 0);
    // One correction by ten is enough because a step adds just 1: 9 becomes 10, then 0. Digits
    // that were not turned pass through unchanged.
    for (u32 d = 0; d < 3; ++d) b.set_digit(d, wrapped(b.digit(d)));
    glyphs_set(ctx, b);
    // Stored after the wrap, so code_display_message hands out only the finished code.
    entity_record(ctx, o.entity()).set_state_a(packed(b.digit(0), b.digit(1), b.digit(2)));
}

// The answer comes from the entity record alone, so it needs no live object.
GUEST_OVERLAY_FUNCTION(tovak2b, 0xe7b8, code_display_message,
                       (entity_record entity, u32 object, u32 message, u32 argument) -> u32) {
    charge(ctx, 6);
    (void)object, (void)argument;
    return message == 0 ? entity.state_a() : 0;
}

GUEST_OVERLAY_FUNCTION(tovak2b, 0xe87c, code_button_update, () -> void) {
    charge(ctx, 12);
    const game_object o = current(ctx);
    const interact_point point = code_button_block(ctx, o.private_block()).point();
    if ((point.flags() & interact_bits::used) == 0) return;
    // Message 0 reads the code from the display but stores it in the lock, so the order of the two
    // calls matters.
    const u32 code = call<object_send_message>(ctx, display_id, 0u, 0u);
    call<object_send_message>(ctx, lock_id, 0u, code);
}

GUEST_OVERLAY_FUNCTION(tovak2b, 0xe914, code_lock_create, () -> void) {
    charge(ctx, 30);
    const game_object o = current(ctx);
    const code_lock_block b(ctx, o.private_block());
    const u32 skeleton = o.model_instance() != 0 ? model_instance(ctx, o.model_instance()).skeleton() : 0;
    if (skeleton == 0) {
        log_printf("tovak2b code lock: the object has no skeleton; the dial stays still\n");
    } else {
        const skeleton_record s(ctx, skeleton);
        const bone_record first = skeleton_bone(s, 0), second = skeleton_bone(s, 1);
        b.set_first_bone(first.at), b.set_second_bone(second.at);
        first.set_flags(first.flags() | 8), second.set_flags(second.flags() | 8);
    }
    // Makes the first update evaluate the stored code silently and put the dial straight at its
    // direction.
    b.set_flags(code_lock_flags::check | code_lock_flags::first_check);
    b.set_second_angle(second_start);
    const bool active = (o.flags_a() & flags_a_bits::activated) != 0;
    // Replaces whatever code the record held. An activated lock gets the combination, so its first
    // check opens it again; otherwise 5 unpacks to the digits 5, 0, 0, which do not match.
    entity_record(ctx, o.entity()).set_state_a(active ? combination : unset_code);
    // -1 marks that no turning sound is held; the update tests for it before starting one.
    b.set_turn_sound(-1);
}

// A pending check picks the targets and the outcome, then the dial turns a step per update until
// both angles arrive, and last the bones are posed. A check falls through to the turn, so the
// first step comes in the same update.
GUEST_OVERLAY_FUNCTION(tovak2b, 0xea18, code_lock_update, () -> void) {
    charge(ctx, 60);
    using namespace code_lock_flags;
    const game_object o = current(ctx);
    const code_lock_block b(ctx, o.private_block());
    if ((b.flags() & check) != 0) {
        const u32 code = entity_record(ctx, o.entity()).state_a();
        const s16 d0 = digit_of(code, 0), d1 = digit_of(code, 1), d2 = digit_of(code, 2);
        const bool first = (b.flags() & first_check) != 0;
        // Read before a match sets the bit below, so the first correct entry still plays its
        // cutscene, while checks after it are quiet.
        const bool active = (o.flags_a() & flags_a_bits::activated) != 0;
        // f replaces the whole flag word, which drops the check request, the arrival marks and an
        // earlier `opened`, so a code entered in mid-turn starts a fresh turn.
        u32 f = active || first ? turning | quiet : turning;
        if (d2 == 6 && d1 == 1 && d0 == 4) {
            f |= opened;
            o.set_flags_a(o.flags_a() | flags_a_bits::activated);
            b.set_flags(f);
            if ((f & quiet) == 0) call<cutscene_start>(ctx, at(right_scene), 0u);
        } else {
            b.set_flags(f);
            if ((f & quiet) == 0) call<cutscene_start>(ctx, at(wrong_scene), 0u);
        }
        guest_frame_of<dial_frame> frame(ctx);
        const short_vector toward = frame->toward(), angles = frame->angles();
        // The digits become a direction with x and z centred on 4: the combination 4, 1, 6 gives
        // (0, -1, 2), and 5, 0, 0 gives (1, 0, -4).
        toward.set_x((s16)(d0 - 4)), toward.set_y((s16)-d1), toward.set_z((s16)(d2 - 4));
        call<angles_toward_point_short>(ctx, toward, model_reference_point(ctx), angles, 1u);
        b.set_first_target(angles.x());
        const s16 a = angles.y();
        // Low yaws are raised to stay near the range the dial starts in: 100 becomes 4196, while
        // 1024 and above are kept.
        b.set_second_target(a < low_yaw ? (s16)(a + yaw_raise) : a);
        // With the angles already on their targets, both dial_step calls below report arrival at
        // once, so the first check shows no turning.
        if (first) b.set_first_angle(b.first_target()), b.set_second_angle(b.second_target());
    }
    if ((b.flags() & turning) != 0) {
        // Each angle stops on its own; the one that arrives first waits for the other.
        if ((b.flags() & first_arrived) == 0) {
            bool arrived = false;
            b.set_first_angle(dial_step(b.first_angle(), b.first_target(), arrived));
            if (arrived) b.set_flags(b.flags() | first_arrived);
        }
        if ((b.flags() & second_arrived) == 0) {
            bool arrived = false;
            b.set_second_angle(dial_step(b.second_angle(), b.second_target(), arrived));
            if (arrived) b.set_flags(b.flags() | second_arrived);
        }
        if ((b.flags() & (first_arrived | second_arrived)) == (first_arrived | second_arrived)) {
            // Clearing `turning` makes the settling run once per check; `opened` stays readable
            // for message 1.
            b.set_flags((b.flags() & ~turning) | settled);
            held_sound_stop(ctx, b.turn_sound());
            call<sound_play>(ctx, stop_sound, 0u, 0u, 0u, 0);
            if ((b.flags() & (opened | quiet)) == 0) call<message_cue_push>(ctx, 0u, wrong_cue);
        } else if (b.turn_sound() == -1) {
            held_sound_start(ctx, b.turn_sound(), turn_sound);
            call<sound_play>(ctx, start_sound, 0u, 0u, 0u, 0);
        }
    }
    // A lock without its bones still checks codes and plays its scenes; only the pose is skipped.
    if (b.first_bone() == 0 || b.second_bone() == 0) return;
    call<twin_joint_pose_update>(ctx);
}

GUEST_OVERLAY_FUNCTION(tovak2b, 0xeea4, code_lock_message,
                       (entity_record entity, u32 object, u32 message, u32 argument) -> u32) {
    charge(ctx, 10);
    if (message == 0) {
        // The code is stored even when there is no live object, but only a live lock is asked to
        // check it and answers 1.
        entity.set_state_a(argument);
        if (object == 0) return 0;
        const code_lock_block b(ctx, game_object(ctx, object).private_block());
        // The comparison is left to the next code_lock_update; this only raises the request.
        b.set_flags(b.flags() | code_lock_flags::check);
        return 1;
    }
    if (message == 1 && object != 0)
        return code_lock_block(ctx, game_object(ctx, object).private_block()).flags() & code_lock_flags::opened;
    return 0;
}

namespace {
// The vector's spare field carries the particle life. It is written into the shared template
// before the group is created from it, and stays there until the next start overwrites it.
void particles_start(guest_context& ctx, const particles_layout& l, short_vector at) {
    const particle_template t(ctx, l.image.address(l.particle_template));
    t.set_life(at.spare());
    call<particle_group_create>(ctx, t, 0u, at.at);
}
}  // namespace

GUEST_OVERLAY_FUNCTION(tovak2b, 0x149a0, panel_particles_start, (short_vector at) -> void) {
    charge(ctx, 10);
    particles_start(ctx, particles_in_tovak2b, at);
}
// Same start as in level 2b, but with the template in level 2d's own image.
GUEST_OVERLAY_FUNCTION(tovak2d, 0x328c, panel_particles_start_tovak2d, (short_vector at) -> void) {
    charge(ctx, 10);
    particles_start(ctx, particles_in_tovak2d, at);
}
