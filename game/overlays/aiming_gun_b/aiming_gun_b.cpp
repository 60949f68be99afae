// The second aiming gun's routines: set-up and release, the aiming update,
// the shot and its model.
#include "game/overlays/aiming_gun_b/aiming_gun_b.h"

#include "game/kernel/archive.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/overlays/aiming_gun/aiming_gun_decl.h"
#include "game/declarations/overlays/area3_classes/mounted_gun_decl.h"
#include "game/records/actor_record.h"
#include "game/records/aiming_gun_b_block.h"
#include "game/records/aiming_gun_block.h"
#include "game/records/anim_record.h"
#include "game/records/effect_burst.h"
#include "game/records/entry_table.h"
#include "game/records/game_object.h"
#include "game/records/gte_matrix.h"
#include "game/records/mesh_descriptor.h"
#include "game/records/mesh_instance.h"
#include "game/records/model_file.h"
#include "game/records/model_instance.h"
#include "game/records/motion_record.h"
#include "game/records/render_view.h"
#include "game/records/short_vector.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "runtime/core/log.h"

using namespace aiming_gun_b;

namespace {

// aiming_gun_b_update sets this bit on the yaw and pitch parts when it writes their matrices
// itself, and clears it when it has no target to follow. The bone's other flag bits are kept both
// ways.
constexpr u32 part_driven = 0x40;       // bone flag: the class sets the part's matrix

// The update's locals: the yaw and pitch angles, the direction to the
// target, the sight test's answer and the two rotations.
struct aim_frame : guest_record {
    // The last matrix starts at 80 and takes 32 bytes, which gives 112. The two matrices lie 32
    // bytes apart and the three vectors 8 apart, so a changed offset must keep that spacing or the
    // records overlap.
    static constexpr u32 record_size = 112;
    GUEST_SUBRECORD(short_vector, yaw_angles, 16);
    GUEST_SUBRECORD(short_vector, pitch_angles, 24);
    GUEST_SUBRECORD(short_vector, direction, 32);
    GUEST_FIELD(u32, seen, 40);
    GUEST_SUBRECORD(gte_matrix, yaw_rotation, 48);
    GUEST_SUBRECORD(gte_matrix, pitch_rotation, 80);
    using guest_record::guest_record;
};
// The shot's placement: the muzzle part's rotation at the muzzle point.
struct placement_frame : guest_record {
    static constexpr u32 record_size = 48;
    GUEST_SUBRECORD(gte_matrix, placement, 16);
    using guest_record::guest_record;
};
// The shot model's two ring centres; the shape block copy of the set-up.
struct ring_frame : guest_record {
    static constexpr u32 record_size = 32;
    GUEST_SUBRECORD(short_vector, far_centre, 16);
    GUEST_SUBRECORD(short_vector, near_centre, 24);
    using guest_record::guest_record;
};
struct shape_frame : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_ARRAY(u32, shape, 16, 2);
    using guest_record::guest_record;
};

// Each routine looks up the current object afresh through this, so the caller must have made the
// gun the current object first.
game_object gun(guest_context& ctx) { return game_object(ctx, current_object(ctx)); }
aiming_gun_b_block block_of(guest_context& ctx, const game_object& o) {
    return aiming_gun_b_block(ctx, o.private_block());
}
skeleton_record skeleton_of(guest_context& ctx, const game_object& o) {
    return skeleton_record(ctx, model_instance(ctx, o.model_instance()).skeleton());
}
// The bones lie one after another, so part 4 is four record sizes past the first. The index is not
// checked against the skeleton's bone count.
bone_record part(guest_context& ctx, const skeleton_record& s, u32 index) {
    return bone_record(ctx, s.bones() + bone_record::record_size * index);
}
// The block holds just the address of this word, which aiming_gun_b_create takes from the actor
// record. Reading it through the block before create has run would follow an unset address.
u32 command_word(guest_context& ctx, const aiming_gun_b_block& b) { return guest_read32(ctx, b.command_word()); }
// Reads the word again before changing it, so the bits outside the mask keep whatever value they
// have at that moment.
void command_bits(guest_context& ctx, const aiming_gun_b_block& b, u32 bits, bool on) {
    const u32 w = command_word(ctx, b);
    guest_write32(ctx, b.command_word(), on ? w | bits : w & ~bits);
}
void part_driven_set(guest_context& ctx, u32 part_record, bool on) {
    const bone_record r(ctx, part_record);
    r.set_flags(on ? r.flags() | part_driven : r.flags() & ~part_driven);
}
// The translation of a mesh instance's own matrix from a point of the model data.
void place_at_model_point(guest_context& ctx, const mesh_instance& m, const skeleton_record& s, u32 point) {
    // Only the translation is replaced; the matrix's rotation stays as it was. The point is a byte
    // offset from the start of the skeleton's model data.
    const gte_matrix local(ctx, m.local_matrix());
    const short_vector p(ctx, s.model_header() + point);
    for (u32 k = 0; k < 3; ++k) local.set_t(k, p.v(k));
}
render_view level_view(guest_context& ctx) { return render_view(ctx, main_view(ctx)); }

// A barrel mesh on the barrel part, placed at its model point; 0 when none was made.
u32 barrel_make(guest_context& ctx, const aiming_gun_b_layout& l, const skeleton_record& s, u32 asset, u32 point) {
    // The barrel part's world matrix is the parent given to the new mesh, and the model point is
    // its offset within that part. The 0 returned on failure goes into the block, where create and
    // release both test for it.
    const u32 made = call<mesh_instance_from_asset>(ctx, l.image.address(asset), part(ctx, s, barrel_part).world().at);
    if (made == 0) {
        log_printf("aiming gun b: no mesh instance for a barrel; left out\n");
        return 0;
    }
    const mesh_instance m(ctx, made);
    place_at_model_point(ctx, m, s, point);
    call<mesh_instance_attach>(ctx, m, level_view(ctx), 0);
    return made;
}

}  // namespace

// Fills the private block that the other routines read, so it has to run before them. The model's
// parts are bound and animated before the barrel meshes are made on one of those parts.
void aiming_gun_b_create(guest_context& ctx, const aiming_gun_b_layout& l) {
    const game_object o = gun(ctx);
    const aiming_gun_b_block b = block_of(ctx, o);
    const skeleton_record s = skeleton_of(ctx, o);
    b.set_command_word(actor_record(ctx, o.actor()).aim_status_address());
    b.set_yaw_part(part(ctx, s, yaw_part).at);
    b.set_pitch_part(part(ctx, s, pitch_part).at);
    // The bound parts keep reading their time word: the executable's zero
    // words hold 0 for as long as the parts stay bound.
    const u32 entry = call<archive_entry_address>(ctx, part_group_entry);
    // Three steps lead to the part groups: the archive entry gives a resource table, the table's
    // records start with a track set, and the groups lie part_group_offset bytes past that set's
    // tracks.
    const u32 groups = track_set_record(ctx, resource_table(ctx, entry).records()).tracks();
    call<model_parts_bind>(ctx, s, groups + part_group_offset, 0u, zero_vector, 0u, 0);
    call<model_animate_parts>(ctx, s.at);
    b.set_shots_left(shots_at_creation);
    // Starting at 1 makes the timer reach 0 in the first update, so a gun that is already tracking
    // decides on firing at once instead of after fire_interval updates.
    b.set_fire_timer(1);
    entry_table(ctx, o.entry_table()).set_aim_matrix(part(ctx, s, barrel_part).world().at);
    b.set_barrel_a(barrel_make(ctx, l, s, l.barrel_asset_a, barrel_point_a));
    b.set_barrel_b(barrel_make(ctx, l, s, l.barrel_asset_b, barrel_point_b));
    // Either barrel may be missing on its own, so each handle is tested before its colour is set.
    for (u32 m : {b.barrel_a(), b.barrel_b()})
        if (m != 0) mesh_instance(ctx, m).set_colour_offset((s16)barrel_colour_offset);
    guest_frame_of<shape_frame> frame(ctx);
    // Copies the 8-byte shape block out of the image as two words, at offsets 0 and 4, and hands
    // the frame's copy to the call. The handle it returns is kept for the release.
    for (u32 k = 0; k < 2; ++k) frame->set_shape(k, guest_read32(ctx, l.image.address(l.shape_block + 4 * k)));
    b.set_shape_handle(call<collision_extra_create>(ctx, frame->shape_address(0), 0u));
}

// Each barrel handle is set to 0 once its mesh chain is released, so the block no longer points at
// a released mesh. A barrel that was never made is skipped.
void aiming_gun_b_release(guest_context& ctx, const aiming_gun_b_layout&) {
    const aiming_gun_b_block b = block_of(ctx, gun(ctx));
    if (b.barrel_a() != 0) {
        call<mesh_instance_release_chain>(ctx, b.barrel_a());
        b.set_barrel_a(0);
    }
    if (b.barrel_b() != 0) {
        call<mesh_instance_release_chain>(ctx, b.barrel_b());
        b.set_barrel_b(0);
    }
    call<collision_extra_release>(ctx, b.shape_handle());
}

// Animates the model first, then turns the yaw and pitch parts over that pose if there is a target
// to follow, decides whether the target is in sight, and last serves a shot request. Results pass
// to the actor through the command word, and the request comes back the same way.
void aiming_gun_b_update(guest_context& ctx, const aiming_gun_b_layout& l) {
    const game_object o = gun(ctx);
    const aiming_gun_b_block b = block_of(ctx, o);
    guest_frame_of<aim_frame> frame(ctx);
    const short_vector yaw_angles = frame->yaw_angles(), pitch_angles = frame->pitch_angles();
    call<bytes_clear>(ctx, yaw_angles.at, 0u, (u32)short_vector::record_size);
    call<bytes_clear>(ctx, pitch_angles.at, 0u, (u32)short_vector::record_size);
    yaw_angles.set_y((s16)yaw_base);
    call<object_animate>(ctx);
    // The timer runs down whether or not there is a target, so the wait may already be over when
    // tracking begins.
    b.set_fire_timer((s16)(b.fire_timer() - 1));
    bool aligned = true;
    const actor_record actor(ctx, o.actor());
    // Both conditions are needed: an actor target, and the track bit in the command word.
    if (actor.target() != 0 && (command_word(ctx, b) & aiming_gun_bits::track) != 0) {
        const game_object target(ctx, actor.target());
        const short_vector direction = frame->direction();
        // The gun aims at the position this returns for history_depth, not at one read from the
        // target directly. The sight test below gets the same depth, so both work from the same
        // setting.
        const u32 past = call<object_past_position>(ctx, target, history_depth);
        call<angles_toward_point_short>(ctx, short_vector(ctx, past), short_vector(ctx, o.aim_point_address(0)),
                                        direction, 1u);
        // Subtracting the gun's own yaw makes the angle relative to its mounting. The subtraction
        // is unsigned so that it wraps instead of overflowing. aligned starts true and goes
        // through both clamps; the firing decision needs it still true afterwards.
        const s32 d = aiming_gun::yaw_offset_clamp((u32)direction.y() - (u32)motion_record(ctx, o.motion()).yaw(),
                                                   aligned);
        yaw_angles.set_y((s16)(yaw_base + d));
        const gte_matrix yaw_rotation = frame->yaw_rotation(), pitch_rotation = frame->pitch_rotation();
        call<rotation_from_angles>(ctx, yaw_angles, yaw_rotation);
        const skeleton_record s = skeleton_of(ctx, o);
        part_driven_set(ctx, b.yaw_part(), true);
        // The yaw part must be built here, while yaw_rotation still holds the yaw alone; the
        // multiplication below changes it.
        call<anim_part_matrix>(ctx, s.at, yaw_part, yaw_rotation.at, bone_record(ctx, b.yaw_part()).world().at);

        // The raise is added before the clamp and the sign is turned after it. A direction x of
        // 100 gives 228, and if the clamp leaves that alone the pitch angle becomes -228.
        const s32 e = aiming_gun::pitch_clamp((s16)(direction.x() + pitch_raise), aligned);
        pitch_angles.set_x((s16)(0 - e));
        call<rotation_from_angles>(ctx, pitch_angles, pitch_rotation);
        // The pitch part is built from yaw_rotation after this call, so it carries the yaw turn as
        // well as its own.
        call<matrix_multiply>(ctx, yaw_rotation, pitch_rotation);
        part_driven_set(ctx, b.pitch_part(), true);
        call<anim_part_matrix>(ctx, s.at, pitch_part, yaw_rotation.at, bone_record(ctx, b.pitch_part()).world().at);

        // in_sight keeps its value between decisions and is withdrawn when a new one is due. The
        // timer restarts only when the gun is aligned: a decision that sets it to 30 is followed
        // by the next 30 updates later, while an unaligned gun tries again on the next update.
        if (b.fire_timer() < 1) {
            command_bits(ctx, b, aiming_gun_bits::in_sight, false);
            if (aligned) {
                b.set_fire_timer(fire_interval);
                // Cleared beforehand so that the answer read below cannot be a leftover from the
                // frame's memory.
                frame->set_seen(0);
                call<object_sight_test>(ctx, target, o.at, short_vector(ctx, o.aim_point_address(0)), history_depth,
                                        frame->seen_address(), 0u);
                if (frame->seen() != 0) command_bits(ctx, b, aiming_gun_bits::in_sight, true);
            }
        }
    } else {
        // With nothing to follow, the parts are no longer marked as driven by this class.
        part_driven_set(ctx, b.yaw_part(), false);
        part_driven_set(ctx, b.pitch_part(), false);
    }
    // Tested outside the tracking branch, so a request is served even without a target. The word
    // is read again here and includes the bits changed above.
    if (command_word(ctx, b) & aiming_gun_bits::fire) gun_shot_effect_fire(ctx, l);
}

void gun_shot_effect_fire(guest_context& ctx, const aiming_gun_b_layout& l) {
    const game_object o = gun(ctx);
    const aiming_gun_b_block b = block_of(ctx, o);
    // Kept as the game counts: the seventh shot wraps to 65535.
    b.set_shots_left((u16)(b.shots_left() - 1));
    // The gun starts with six shots: five leave 1, and the sixth reaches 0 and raises the bit.
    // Nothing in this routine lowers it again.
    if (b.shots_left() == 0) command_bits(ctx, b, aiming_gun_bits::shots_used_up, true);
    const skeleton_record s = skeleton_of(ctx, o);
    const gte_matrix muzzle = part(ctx, s, muzzle_part).world();
    const short_vector point(ctx, s.model_header() + muzzle_point);
    // Carries the muzzle point from the muzzle part's own space through that part's world matrix.
    const gte_point_result at = gte_rotate_translate(ctx, muzzle, point.x(), point.y(), point.z(), false);
    {
        guest_frame_of<placement_frame> frame(ctx);
        const gte_matrix placement = frame->placement();
        // The burst needs the part's rotation but the muzzle point's position, so the two are put
        // together in a separate matrix and the bone's own matrix stays unchanged.
        for (u32 k = 0; k < 9; ++k) placement.set_m(k, muzzle.m(k));
        for (u32 k = 0; k < 3; ++k) placement.set_t(k, at.v[k]);
        call<effect_burst_spawn>(ctx, burst_spec(ctx, l.image.address(l.effect_spec)), placement.at, 0u, 0u, 0u,
                                 (s16)0);
    }
    gun_shot_model_create(ctx, l);
    // Taking the request back makes one request give one shot; left set, the bit would fire again
    // on the next update.
    command_bits(ctx, b, aiming_gun_bits::fire, false);
    call<sound_play>(ctx, shot_sound, 0u, 0u, 0u, 0);
}

void gun_shot_model_create(guest_context& ctx, const aiming_gun_b_layout& l) {
    const game_object o = gun(ctx);
    const skeleton_record s = skeleton_of(ctx, o);
    const u32 made = call<mesh_instance_create>(ctx, mesh_descriptor(ctx, l.image.address(l.shot_mesh)),
                                                part(ctx, s, muzzle_part).world().at);
    // Only the visible model is lost here. When gun_shot_effect_fire is the caller, the shot is
    // already counted and its sound still follows.
    if (made == 0) {
        log_printf("aiming gun b: no mesh instance for the shot model; left out\n");
        return;
    }
    const mesh_instance m(ctx, made);
    place_at_model_point(ctx, m, s, shot_point);
    {
        guest_frame_of<ring_frame> frame(ctx);
        const short_vector far_centre = frame->far_centre(), near_centre = frame->near_centre();
        // Both rings share x 18 and y -18 and differ only in z, -100 against 0, so the band
        // between them forms a straight tube 100 units long.
        far_centre.set_x(ring_x), far_centre.set_y(ring_y), far_centre.set_z(ring_far_z), far_centre.set_spare(0);
        near_centre.set_x(ring_x), near_centre.set_y(ring_y), near_centre.set_z(ring_near_z), near_centre.set_spare(0);
        call<mesh_instance_add_ring>(ctx, m, ring_points, ring_radius, far_centre.at, ring_plane, 0u);
        call<mesh_instance_add_ring>(ctx, m, ring_points, ring_radius, near_centre.at, ring_plane, 0u);
    }
    // The rings must come first, since the band joins their points. With six points in each, 0 and
    // 6 are where the far and the near ring begin in a mesh that had no points before.
    call<mesh_instance_add_quad>(ctx, m, 0u, (u16)0, (u16)ring_points, (u16)ring_points, band_frame, (s16)1, 1u,
                                 (u8)0);
    // The count the shot model keeps at +38 (its primitive room).
    for (u32 k = m.primitive_capacity(); k-- > 0;) {
        charge(ctx, 4);
        mesh_primitive(ctx, m.primitives() + mesh_primitive::record_size * k).set_colour_index(0, shot_colour);
    }
    // Attached last, when the shape and colours are complete.
    call<mesh_instance_attach>(ctx, m, level_view(ctx), 0);
}

// The offset written here must equal the create offset in aiming_gun_b_in_tovak2a, because the
// header declares the function at the layout's offset. The same holds for the four wrappers below.
GUEST_OVERLAY_FUNCTION(tovak2a, 0x3aec, aiming_gun_b_create_tovak2a, () -> void) {
    charge(ctx, 60);
    aiming_gun_b_create(ctx, aiming_gun_b_in_tovak2a);
}
GUEST_OVERLAY_FUNCTION(tovak2a, 0x3d8c, aiming_gun_b_release_tovak2a, () -> void) {
    charge(ctx, 20);
    aiming_gun_b_release(ctx, aiming_gun_b_in_tovak2a);
}
GUEST_OVERLAY_FUNCTION(tovak2a, 0x3dfc, aiming_gun_b_update_tovak2a, () -> void) {
    charge(ctx, 80);
    aiming_gun_b_update(ctx, aiming_gun_b_in_tovak2a);
}
GUEST_OVERLAY_FUNCTION(tovak2a, 0x4214, gun_shot_effect_fire_tovak2a, () -> void) {
    charge(ctx, 60);
    gun_shot_effect_fire(ctx, aiming_gun_b_in_tovak2a);
}
GUEST_OVERLAY_FUNCTION(tovak2a, 0x44d0, gun_shot_model_create_tovak2a, () -> void) {
    charge(ctx, 60);
    gun_shot_model_create(ctx, aiming_gun_b_in_tovak2a);
}
