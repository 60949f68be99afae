// The attitude-jet actor's routines: set-up and release, the attitude step
// with its engine sounds, the pitch steps, the floor point, the message
// handler, and the create, per-frame and release routines of its beacons and
// jets. One body each over an image's layout; thin rows per image.
#include "game/overlays/aligned_gte_actor/aligned_gte_actor.h"

#include "game/kernel/draw_lists.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/main/effects/effects.h"
#include "game/main/game_flow/game_flow.h"
#include "game/main/objects/objects.h"
#include "game/main/sound/sound.h"
#include "game/main/world/world.h"
#include "game/records/collision_body.h"
#include "game/records/collision_result.h"
#include "game/records/draw_list.h"
#include "game/records/game_object.h"
#include "game/records/handle_slot.h"
#include "game/records/long_vector.h"
#include "game/records/mesh_instance.h"
#include "game/records/model_instance.h"
#include "game/records/particle_group.h"
#include "game/records/point_light.h"
#include "game/records/render_view.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "game/records/value_animator.h"
#include "runtime/core/gte.h"
#include "runtime/core/log.h"

using namespace aligned_gte_actor;

namespace {

enum : int { gte_tr0 = 5, gte_vxy0 = 0, gte_vz0 = 1, gte_mac1 = 25 };

game_object actor(guest_context& ctx) { return game_object(ctx, current_object(ctx)); }
aligned_gte_actor_block block_of(guest_context& ctx, const game_object& o) {
    return aligned_gte_actor_block(ctx, o.private_block());
}
skeleton_record skeleton_of(guest_context& ctx, const game_object& o) {
    return skeleton_record(ctx, model_instance(ctx, o.model_instance()).skeleton());
}
// Bone 0's world matrix: the frame of the model's vertex block.
gte_matrix hull_matrix(guest_context& ctx, const game_object& o) {
    return bone_record(ctx, skeleton_of(ctx, o).bones()).world();
}
render_view level_view(guest_context& ctx) { return render_view(ctx, main_view(ctx)); }

// The game's shared random step.
u32 random_next(guest_context& ctx) {
    const u32 seed = game_random_seed(ctx) * 0x41c64e6du + 12345u;
    game_random_seed.set(ctx, seed);
    return (seed >> 16) & 0x7fff;
}

s32 clamp(s32 v, s32 low, s32 high) { return v < low ? low : (v > high ? high : v); }
s32 dot(const long_vector& a, const long_vector& b) {
    return (s32)((u32)a.x() * (u32)b.x() + (u32)a.y() * (u32)b.y() + (u32)a.z() * (u32)b.z());
}
// The 12-bit angle of a dot product of two 4096-long vectors.
s32 angle_of(guest_context& ctx, s32 dot_product) {
    return arccos_table(ctx, (u32)(clamp(dot_product >> 12, -4096, 4096) + 4096));
}

void set_diagonal(const gte_matrix& m, s16 v) {
    for (u32 k = 0; k < 3; ++k) m.set_rc(k, k, v);
}
void set_bits(const mesh_instance& m, u32 bits, bool on) { m.set_flags(on ? m.flags() | bits : m.flags() & ~bits); }

// The blink copies the lamp's position to the flash and the beacon's own position.
void copy_beacon_position(guest_context& ctx, const aligned_gte_actor_beacon& beacon) {
    if (beacon.lamp() == 0) return;
    const gte_matrix lamp(ctx, mesh_instance(ctx, beacon.lamp()).placement());
    if (beacon.flash() != 0) {
        const gte_matrix flash(ctx, mesh_instance(ctx, beacon.flash()).placement());
        for (u32 k = 0; k < 3; ++k) flash.set_t(k, lamp.t(k));
    }
    const long_vector own(ctx, beacon.position_target());
    for (u32 k = 0; k < 3; ++k) own.set_v(k, lamp.t(k));
}

void set_light_off(guest_context& ctx, const aligned_gte_actor_beacon& beacon, bool off) {
    if (beacon.light() == 0) return;
    const draw_node light(ctx, beacon.light());
    light.set_flags(off ? light.flags() | light_off : light.flags() & ~light_off);
}

void set_animator_running(guest_context& ctx, const aligned_gte_actor_beacon& beacon, bool on) {
    if (beacon.animator() == 0) return;
    const value_animator a(ctx, beacon.animator());
    a.set_flags((u16)(on ? a.flags() | animator_running : a.flags() & ~animator_running));
}

struct setup_frame : guest_record {
    static constexpr u32 record_size = 56;
    GUEST_SUBRECORD(short_vector, anchor, 16);
    static constexpr u32 face_offset = 24;  // four 8-byte vertex entries
    using guest_record::guest_record;
};

struct update_frame : guest_record {
    static constexpr u32 record_size = 80;
    GUEST_SUBRECORD(long_vector, side, 16);     // X: the first column of the rotation
    GUEST_SUBRECORD(long_vector, forward, 28);  // Z: the third column
    GUEST_SUBRECORD(long_vector, normal, 40);   // N
    GUEST_SUBRECORD(long_vector, across, 52);   // M
    GUEST_SUBRECORD(long_vector, check, 64);    // C
    using guest_record::guest_record;
};

struct floor_frame : guest_record {
    static constexpr u32 record_size = 32;
    GUEST_SUBRECORD(long_vector, point, 16);
    using guest_record::guest_record;
};

struct jet_frame : guest_record {
    static constexpr u32 record_size = 144;
    GUEST_SUBRECORD(long_vector, first, 16);
    GUEST_SUBRECORD(long_vector, second, 28);
    GUEST_SUBRECORD(long_vector, third, 40);
    GUEST_SUBRECORD(long_vector, fourth, 52);
    GUEST_SUBRECORD(gte_matrix, face, 64);        // R: the face's frame
    GUEST_SUBRECORD(gte_matrix, transposed, 96);  // its transpose
    GUEST_SUBRECORD(short_vector, corner, 128);
    GUEST_SUBRECORD(short_vector, local, 136);
    using guest_record::guest_record;
};

struct trace_frame : guest_record {
    static constexpr u32 record_size = 40;
    GUEST_SUBRECORD(short_vector, start, 16);
    GUEST_SUBRECORD(short_vector, end, 24);
    GUEST_SUBRECORD(short_vector, axis, 32);
    using guest_record::guest_record;
};

}  // namespace

void aligned_gte_actor_setup(guest_context& ctx, const aligned_gte_actor_layout& l) {
    charge(ctx, 200);
    guest_frame_of<setup_frame> frame(ctx);
    const game_object o = actor(ctx);
    const aligned_gte_actor_block b = block_of(ctx, o);
    const collision_body body(ctx, o.collision_body());
    for (u32 k = 0; k < body_prims; ++k) {
        collision_prim(ctx, body.prims() + collision_prim::record_size * k).set_flags(body_prim_flags);
        body.set_summary((u16)(body.summary() | summary_stale));
    }
    const u32 vertices = skeleton_of(ctx, o).model_header();
    const short_vector anchor = frame->anchor();
    const short_vector v0(ctx, vertices + beacon_0_vertices[0]), v1(ctx, vertices + beacon_0_vertices[1]);
    for (u32 k = 0; k < 3; ++k) anchor.set_v(k, (s16)((s16)(v0.v(k) + v1.v(k)) >> 1));
    aligned_gte_actor_beacon_create(ctx, l, b.beacon(0), anchor.at);
    aligned_gte_actor_beacon_create(ctx, l, b.beacon(1), vertices + beacon_1_vertex);
    const u32 face = frame.base() + setup_frame::face_offset;
    for (u32 j = 0; j < aligned_gte_actor_block::jet_count; ++j) {
        for (u32 i = 0; i < 4; ++i) {
            guest_write32(ctx, face + 8 * i, guest_read32(ctx, vertices + jet_vertices[j][i]));
            guest_write32(ctx, face + 8 * i + 4, guest_read32(ctx, vertices + jet_vertices[j][i] + 4));
        }
        aligned_gte_actor_jet_create(ctx, l, b.jet(j), face);
    }
    b.set_first_voice(-1);
    b.set_pitch(pitch_top);
    b.set_second_voice(-1);
}

void aligned_gte_actor_release(guest_context& ctx, const aligned_gte_actor_layout& l) {
    charge(ctx, 40);
    const aligned_gte_actor_block b = block_of(ctx, actor(ctx));
    for (u32 i = 0; i < aligned_gte_actor_block::beacon_count; ++i) aligned_gte_actor_beacon_release(ctx, l, b.beacon(i));
    for (u32 j = 0; j < aligned_gte_actor_block::jet_count; ++j) aligned_gte_actor_jet_release(ctx, l, b.jet(j));
    if (b.first_voice() != -1) {
        call<sound_stop>(ctx, b.first_voice(), 1u);
        b.set_first_voice(-1);
    }
    if (b.second_voice() != -1) {
        call<sound_stop>(ctx, b.second_voice(), 1u);
        b.set_second_voice(-1);
    }
}

void aligned_gte_actor_update(guest_context& ctx, const aligned_gte_actor_layout& l) {
    charge(ctx, 200);
    guest_frame_of<update_frame> frame(ctx);
    const game_object o = actor(ctx);
    const aligned_gte_actor_block b = block_of(ctx, o);
    const u32 position = o.position_address(0);
    if (b.first_voice() == -1)
        b.set_first_voice(call<sound_play>(ctx, first_sound, 0u, position, b.first_voice_address(), b.pitch()));
    if (b.second_voice() == -1)
        b.set_second_voice(call<sound_play>(ctx, second_sound, 0u, position, b.second_voice_address(), b.pitch()));

    const long_vector x = frame->side(), z = frame->forward(), n = frame->normal(), m = frame->across(),
                      c = frame->check();
    for (u32 r = 0; r < 3; ++r) {
        x.set_v(r, o.rotation(3 * r));
        z.set_v(r, o.rotation(3 * r + 2));
    }
    const long_vector reference(ctx, l.image.address(l.reference_vector));
    call<vector_cross_product_raw>(ctx, reference, z, n);
    call<vector_normalize_scaled>(ctx, n, n);
    call<vector_cross_product>(ctx, n, reference, m);
    const s32 a1 = angle_of(ctx, dot(m, z));
    const s32 a2 = angle_of(ctx, dot(n, x));
    call<vector_cross_product>(ctx, n, x, c);
    b.jet(0).set_length(first_jet_base - a1);
    b.jet(1).set_length(a1 + other_jet_base);
    b.jet(2).set_length(a1 + other_jet_base);
    if (a2 != 0) b.jet(c.z() > 0 ? 2 : 1).set_length(a1 + other_jet_base + a2);
}

void aligned_gte_actor_parts_update(guest_context& ctx, const aligned_gte_actor_layout& l) {
    charge(ctx, 20);
    const aligned_gte_actor_block b = block_of(ctx, actor(ctx));
    for (u32 i = 0; i < aligned_gte_actor_block::beacon_count; ++i) aligned_gte_actor_beacon_update(ctx, l, b.beacon(i));
    for (u32 j = 0; j < aligned_gte_actor_block::jet_count; ++j) aligned_gte_actor_jet_update(ctx, l, b.jet(j));
}

u32 message_mark_object(guest_context& ctx, const entity_record&, u32 object, s32 message, u32) {
    charge(ctx, 10);
    if (message != 0) return 0;
    if (object != 0) {
        const game_object o(ctx, object);
        o.set_flags_e(o.flags_e() | flags_e_bits::message_0);
    }
    return 1;
}

namespace {

// One step of the engine pitch; the second sound never goes below 7680.
void pitch_step(guest_context& ctx, s32 step) {
    charge(ctx, 30);
    const aligned_gte_actor_block b = block_of(ctx, actor(ctx));
    if (b.first_voice() != -1) {
        b.set_pitch(clamp(b.pitch() + step, pitch_bottom, pitch_top));
        call<sound_pitch_set>(ctx, (u32)b.first_voice(), 1u, b.pitch());
    }
    if (b.second_voice() != -1)
        call<sound_pitch_set>(ctx, (u32)b.second_voice(), 1u,
                              b.pitch() > second_pitch_floor ? b.pitch() : second_pitch_floor);
}

}  // namespace

void aligned_gte_actor_pitch_down(guest_context& ctx, const aligned_gte_actor_layout&) { pitch_step(ctx, -pitch_down_step); }
void aligned_gte_actor_pitch_up(guest_context& ctx, const aligned_gte_actor_layout&) { pitch_step(ctx, pitch_up_step); }

void aligned_gte_actor_floor_point_set(guest_context& ctx, const aligned_gte_actor_layout& l, const short_vector& p) {
    charge(ctx, 30);
    guest_frame_of<floor_frame> frame(ctx);
    const long_vector point = frame->point();
    for (u32 k = 0; k < 3; ++k) point.set_v(k, p.v(k));
    const u32 found = call<floor_under_point_find>(ctx, 0u, point.at);
    if (found == 0) {
        // No floor under the point: the old floor point stays.
        log_printf("attitude-jet actor: no floor under (%d, %d, %d); floor point kept\n", p.x(), p.y(), p.z());
        return;
    }
    const collision_result floor(ctx, found);
    const short_vector out(ctx, l.image.address(l.floor_point));
    out.set_x(floor.point(0));
    out.set_z(floor.point(2));
    out.set_y((s16)(floor.point(1) - floor_point_raise));
}

void aligned_gte_actor_beacon_create(guest_context& ctx, const aligned_gte_actor_layout& l,
                                     const aligned_gte_actor_beacon& beacon, u32 anchor) {
    charge(ctx, 80);
    beacon.set_anchor_xy(guest_read32(ctx, anchor));
    beacon.set_anchor(2, guest_load<s16>(ctx, anchor + 4));
    const u32 asset = l.image.address(l.beacon_asset);
    const u32 lamp = call<mesh_instance_from_asset>(ctx, asset, 0u);
    beacon.set_lamp(lamp);
    if (lamp != 0) {
        const mesh_instance m(ctx, lamp);
        m.set_depth_bias(beacon_depth_bias);
        call<mesh_instance_attach>(ctx, m, level_view(ctx), 0);
        set_diagonal(gte_matrix(ctx, m.local_matrix()), lamp_scale);
    } else {
        log_printf("attitude-jet actor: no lamp mesh for beacon %08x\n", beacon.at);
    }
    const u32 flash = call<mesh_instance_from_asset>(ctx, asset, 0u);
    beacon.set_flash(flash);
    if (flash != 0) {
        const mesh_instance m(ctx, flash);
        m.set_depth_bias(beacon_depth_bias);
        set_bits(m, mesh_instance_bits::hidden, true);
        call<mesh_instance_attach>(ctx, m, level_view(ctx), 0);
        m.set_fade(flash_fade);
        set_diagonal(gte_matrix(ctx, m.local_matrix()), flash_scale);
    } else {
        log_printf("attitude-jet actor: no flash mesh for beacon %08x\n", beacon.at);
    }
    beacon.set_light(call<light_point_create>(ctx, beacon.at, light_colour(ctx, l.image.address(l.light_vector)),
                                              light_radius, light_priority));
    if (beacon.light() != 0)
        set_light_off(ctx, beacon, true);
    else
        log_printf("attitude-jet actor: no light for beacon %08x\n", beacon.at);
    beacon.placement().set_rotation_identity();
    beacon.set_position_target(beacon.position_address(0));
    beacon.set_animator(call<value_animator_create>(
        ctx, value_animator_template(ctx, l.image.address(l.animator_template)), beacon.position_address(0)));
    if (beacon.animator() != 0)
        set_animator_running(ctx, beacon, false);
    else
        log_printf("attitude-jet actor: no value animator for beacon %08x\n", beacon.at);
    beacon.set_period((s32)(random_next(ctx) % period_spread + period_base));
    beacon.set_counter((s32)(random_next(ctx) % (u32)beacon.period()));
}

void aligned_gte_actor_beacon_update(guest_context& ctx, const aligned_gte_actor_layout&,
                                     const aligned_gte_actor_beacon& beacon) {
    charge(ctx, 60);
    const gte_matrix hull = hull_matrix(ctx, actor(ctx));
    for (u32 i = 0; i < 5; ++i) gte_write_control(ctx, (int)i, hull.rotation_word(i));
    for (u32 i = 0; i < 3; ++i) gte_write_control(ctx, gte_tr0 + (int)i, (u32)hull.t(i));
    gte_write_data(ctx, gte_vxy0, beacon.anchor_xy());
    gte_write_data(ctx, gte_vz0, (u32)(s32)beacon.anchor(2));
    gte_command(ctx, gte_mvmva_rt_v0_tr);
    if (beacon.lamp() != 0) {
        const gte_matrix lamp(ctx, mesh_instance(ctx, beacon.lamp()).placement());
        for (u32 k = 0; k < 3; ++k) lamp.set_t(k, (s32)gte_read_data(ctx, gte_mac1 + (int)k));
    }
    s32 counter = beacon.counter() + 1;
    if (counter == beacon.period()) {
        counter = 0;
        copy_beacon_position(ctx, beacon);
        set_light_off(ctx, beacon, false);
    }
    beacon.set_counter(counter);
    if (counter == 1) {
        if (beacon.flash() != 0) set_bits(mesh_instance(ctx, beacon.flash()), mesh_instance_bits::hidden, false);
        set_animator_running(ctx, beacon, true);
        copy_beacon_position(ctx, beacon);
    }
    if (counter == 2) {
        set_light_off(ctx, beacon, true);
        copy_beacon_position(ctx, beacon);
    }
    if (counter == 3) {
        set_animator_running(ctx, beacon, false);
        if (beacon.flash() != 0) set_bits(mesh_instance(ctx, beacon.flash()), mesh_instance_bits::hidden, true);
    }
}

void aligned_gte_actor_beacon_release(guest_context& ctx, const aligned_gte_actor_layout&,
                                      const aligned_gte_actor_beacon& beacon) {
    charge(ctx, 30);
    if (beacon.flash() != 0) {
        call<mesh_instance_release_chain>(ctx, beacon.flash());
        beacon.set_flash(0);
    }
    if (beacon.lamp() != 0) {
        call<mesh_instance_release_chain>(ctx, beacon.lamp());
        beacon.set_lamp(0);
    }
    if (beacon.animator() != 0) {
        call<value_animator_destroy>(ctx, value_animator(ctx, beacon.animator()));
        beacon.set_animator(0);
    }
    if (beacon.light() != 0) {
        call<draw_node_free>(ctx, handle_slot(ctx, beacon.light_address()), 0u);
        beacon.set_light(0);
    }
}

void aligned_gte_actor_jet_create(guest_context& ctx, const aligned_gte_actor_layout& l,
                                  const aligned_gte_actor_jet& jet, u32 vertices) {
    charge(ctx, 200);
    guest_frame_of<jet_frame> frame(ctx);
    const game_object o = actor(ctx);
    s16 v[4][3];
    for (u32 i = 0; i < 4; ++i)
        for (u32 k = 0; k < 3; ++k) v[i][k] = guest_load<s16>(ctx, vertices + 8 * i + 2 * k);
    const u32 hull = hull_matrix(ctx, o).at;
    const u32 slab = call<mesh_instance_from_asset>(ctx, l.image.address(l.slab_asset), hull);
    jet.set_slab(slab);
    if (slab != 0) {
        const mesh_instance m(ctx, slab);
        m.set_depth_bias(slab_depth_bias);
        call<mesh_instance_attach>(ctx, m, level_view(ctx), 0);
        m.set_fade(slab_fade);
    } else {
        log_printf("attitude-jet actor: no slab mesh for jet %08x\n", jet.at);
    }

    // The face's frame: x along V0 -> V3, z the face normal, y = x cross z.
    const long_vector across = frame->first(), side = frame->second(), normal = frame->third(), up = frame->fourth();
    for (u32 k = 0; k < 3; ++k) {
        across.set_v(k, v[3][k] - v[0][k]);
        side.set_v(k, v[1][k] - v[0][k]);
    }
    call<vector_normalize>(ctx, across, across);
    call<vector_normalize>(ctx, side, side);
    call<vector_cross_product>(ctx, across, side, normal);
    call<vector_normalize>(ctx, normal, normal);
    call<vector_cross_product>(ctx, across, normal, up);
    const gte_matrix r = frame->face(), rt = frame->transposed();
    for (u32 k = 0; k < 3; ++k) {
        r.set_rc(k, 0, across.v(k));
        r.set_rc(k, 1, up.v(k));
        r.set_rc(k, 2, normal.v(k));
    }
    s16 t[3];
    for (u32 k = 0; k < 3; ++k) {
        t[k] = (s16)((s16)(v[0][k] + v[2][k]) >> 1);
        r.set_t(k, t[k]);
    }
    call<matrix_transpose_copy>(ctx, r, rt);
    s16 local[4][3];
    const short_vector corner = frame->corner(), out = frame->local();
    for (u32 i = 0; i < 4; ++i) {
        for (u32 k = 0; k < 3; ++k) corner.set_v(k, (s16)(v[i][k] - t[k]));
        call<matrix_apply_short>(ctx, rt, corner, out);
        for (u32 k = 0; k < 3; ++k) local[i][k] = out.v(k);
        local[i][2] = (s16)(local[i][2] + face_offset);
    }
    if (slab != 0) {
        const mesh_instance m(ctx, slab);
        const gte_matrix own(ctx, m.local_matrix());
        for (u32 e = 0; e < 9; ++e) own.set_m(e, r.m(e));
        for (u32 k = 0; k < 3; ++k) own.set_t(k, r.t(k));
        for (u32 i = 0; i < 4; ++i) {
            const mesh_vertex face(ctx, m.vertices() + mesh_vertex::record_size * i);
            const mesh_vertex end(ctx, m.vertices() + mesh_vertex::record_size * (i + 4));
            for (u32 k = 0; k < 3; ++k) face.set_v(k, local[i][k]), end.set_v(k, local[i][k]);
            face.set_colour_index(1);
            end.set_colour_index(0);
        }
    }
    jet.set_length(initial_length);

    const u32 inner = call<mesh_instance_from_asset>(ctx, l.image.address(l.inner_asset), hull);
    jet.set_inner(inner);
    if (inner != 0) {
        const mesh_instance m(ctx, inner);
        m.set_depth_bias(inner_depth_bias);
        call<mesh_instance_attach>(ctx, m, level_view(ctx), 0);
        const gte_matrix own(ctx, m.local_matrix());
        for (u32 e = 0; e < 9; ++e) own.set_m(e, r.m(e));
        for (u32 k = 0; k < 3; ++k) own.set_t(k, r.t(k));
        for (u32 i = 0; i < 4; ++i) {
            const mesh_vertex p(ctx, m.vertices() + mesh_vertex::record_size * i);
            p.set_v(0, local[i][0]), p.set_v(1, local[i][1]), p.set_v(2, (s16)(local[i][2] - inner_offset));
            p.set_colour_index(1);
        }
    } else {
        log_printf("attitude-jet actor: no inner mesh for jet %08x\n", jet.at);
    }
    const u32 group = call<particle_group_create>(ctx, particle_template(ctx, l.image.address(l.particle_template)), 0u, 0u);
    jet.set_particles(group);
    if (group != 0) {
        const particle_group g(ctx, group);
        g.set_flags(g.flags() | group_unplaced);
    } else {
        log_printf("attitude-jet actor: no particle group for jet %08x\n", jet.at);
    }
}

void aligned_gte_actor_jet_update(guest_context& ctx, const aligned_gte_actor_layout&, const aligned_gte_actor_jet& jet) {
    charge(ctx, 120);
    const u32 slab = jet.slab();
    // Each end corner flickers 0 to 59 units beyond the length (the draws
    // are made even without a slab, so the shared sequence stays the same).
    for (u32 i = 0; i < 4; ++i) {
        const u32 r = random_next(ctx);
        if (slab == 0) continue;
        const u32 buffer = mesh_instance(ctx, slab).vertices();
        const mesh_vertex face(ctx, buffer + mesh_vertex::record_size * i);
        const mesh_vertex end(ctx, buffer + mesh_vertex::record_size * (i + 4));
        end.set_v(2, (s16)(face.v(2) + (s16)jet.length() + (s16)(r % flicker_spread)));
    }
    if (slab == 0) return;
    guest_frame_of<trace_frame> frame(ctx);
    const mesh_instance m(ctx, slab);
    const gte_matrix r(ctx, m.local_matrix()), p(ctx, m.placement());
    const short_vector start = frame->start(), end = frame->end(), axis = frame->axis();
    axis.set_x(0), axis.set_y(0), axis.set_z(trace_length);
    call<matrix_apply_short>(ctx, r, axis, end);
    for (u32 k = 0; k < 3; ++k) {
        start.set_v(k, (s16)r.t(k));
        end.set_v(k, (s16)(end.v(k) + (s16)r.t(k)));
    }
    for (const short_vector& point : {start, end}) {
        call<matrix_apply_short>(ctx, p, point, point);
        for (u32 k = 0; k < 3; ++k) point.set_v(k, (s16)(point.v(k) + (s16)p.t(k)));
    }
    const collision_result hit = common_collision_result(ctx);
    const bool met = call<world_query>(ctx, start, end, 0u, 0u, 0u, current_object(ctx), hit) != 0;
    if (jet.particles() == 0) return;
    const particle_group g(ctx, jet.particles());
    if (met) {
        const gte_matrix place(ctx, g.placement());
        for (u32 k = 0; k < 3; ++k) place.set_t(k, hit.point(k));
        g.set_flags(g.flags() & ~group_unplaced);
    } else {
        g.set_flags(g.flags() | group_unplaced);
    }
}

void aligned_gte_actor_jet_release(guest_context& ctx, const aligned_gte_actor_layout&, const aligned_gte_actor_jet& jet) {
    charge(ctx, 30);
    if (jet.slab() != 0) {
        call<mesh_instance_release_chain>(ctx, jet.slab());
        jet.set_slab(0);
    }
    if (jet.inner() != 0) {
        call<mesh_instance_release_chain>(ctx, jet.inner());
        jet.set_inner(0);
    }
    if (jet.particles() != 0) {
        call<particle_group_destroy>(ctx, particle_group(ctx, jet.particles()));
        jet.set_particles(0);
    }
}

// ---- The rows of each image ------------------------------------------------------

#define QEL_ALIGNED_GTE_ACTOR_ROW_BODIES(ov, first, ...)                                                          \
    GUEST_OVERLAY_FUNCTION(ov, first, aligned_gte_actor_setup_##ov, () -> void) {                                  \
        aligned_gte_actor_setup(ctx, aligned_gte_actor_in_##ov);                                                   \
    }                                                                                                              \
    GUEST_OVERLAY_FUNCTION(ov, first + release_at, aligned_gte_actor_release_##ov, () -> void) {                   \
        aligned_gte_actor_release(ctx, aligned_gte_actor_in_##ov);                                                 \
    }                                                                                                              \
    GUEST_OVERLAY_FUNCTION(ov, first + update_at, aligned_gte_actor_update_##ov, () -> void) {                     \
        aligned_gte_actor_update(ctx, aligned_gte_actor_in_##ov);                                                  \
    }                                                                                                              \
    GUEST_OVERLAY_FUNCTION(ov, first + parts_update_at, aligned_gte_actor_parts_update_##ov, () -> void) {         \
        aligned_gte_actor_parts_update(ctx, aligned_gte_actor_in_##ov);                                            \
    }                                                                                                              \
    GUEST_OVERLAY_FUNCTION(ov, first + message_at, message_mark_object_##ov,                                       \
                           (entity_record entity, u32 object, s32 message, u32 argument) -> u32) {                 \
        return message_mark_object(ctx, entity, object, message, argument);                                        \
    }                                                                                                              \
    GUEST_OVERLAY_FUNCTION(ov, first + pitch_down_at, aligned_gte_actor_pitch_down_##ov, () -> void) {             \
        aligned_gte_actor_pitch_down(ctx, aligned_gte_actor_in_##ov);                                              \
    }                                                                                                              \
    GUEST_OVERLAY_FUNCTION(ov, first + pitch_up_at, aligned_gte_actor_pitch_up_##ov, () -> void) {                 \
        aligned_gte_actor_pitch_up(ctx, aligned_gte_actor_in_##ov);                                                \
    }                                                                                                              \
    GUEST_OVERLAY_FUNCTION(ov, first + floor_point_at, aligned_gte_actor_floor_point_set_##ov,                     \
                           (short_vector point) -> void) {                                                         \
        aligned_gte_actor_floor_point_set(ctx, aligned_gte_actor_in_##ov, point);                                  \
    }                                                                                                              \
    GUEST_OVERLAY_FUNCTION(ov, first + beacon_create_at, aligned_gte_actor_beacon_create_##ov,                     \
                           (aligned_gte_actor_beacon beacon, u32 anchor) -> void) {                                \
        aligned_gte_actor_beacon_create(ctx, aligned_gte_actor_in_##ov, beacon, anchor);                           \
    }                                                                                                              \
    GUEST_OVERLAY_FUNCTION(ov, first + beacon_update_at, aligned_gte_actor_beacon_update_##ov,                     \
                           (aligned_gte_actor_beacon beacon) -> void) {                                            \
        aligned_gte_actor_beacon_update(ctx, aligned_gte_actor_in_##ov, beacon);                                   \
    }                                                                                                              \
    GUEST_OVERLAY_FUNCTION(ov, first + beacon_release_at, aligned_gte_actor_beacon_release_##ov,                   \
                           (aligned_gte_actor_beacon beacon) -> void) {                                            \
        aligned_gte_actor_beacon_release(ctx, aligned_gte_actor_in_##ov, beacon);                                  \
    }                                                                                                              \
    GUEST_OVERLAY_FUNCTION(ov, first + jet_create_at, aligned_gte_actor_jet_create_##ov,                           \
                           (aligned_gte_actor_jet jet, u32 vertices) -> void) {                                    \
        aligned_gte_actor_jet_create(ctx, aligned_gte_actor_in_##ov, jet, vertices);                               \
    }                                                                                                              \
    GUEST_OVERLAY_FUNCTION(ov, first + jet_update_at, aligned_gte_actor_jet_update_##ov,                           \
                           (aligned_gte_actor_jet jet) -> void) {                                                  \
        aligned_gte_actor_jet_update(ctx, aligned_gte_actor_in_##ov, jet);                                         \
    }                                                                                                              \
    GUEST_OVERLAY_FUNCTION(ov, first + jet_release_at, aligned_gte_actor_jet_release_##ov,                         \
                           (aligned_gte_actor_jet jet) -> void) {                                                  \
        aligned_gte_actor_jet_release(ctx, aligned_gte_actor_in_##ov, jet);                                        \
    }
QEL_ALIGNED_GTE_ACTOR_IMAGES(QEL_ALIGNED_GTE_ACTOR_ROW_BODIES)
#undef QEL_ALIGNED_GTE_ACTOR_ROW_BODIES

#define QEL_MESSAGE_MARK_OBJECT_BODY(ov, off, name)                                                   \
    GUEST_OVERLAY_FUNCTION(ov, off, name, (entity_record entity, u32 object, s32 message, u32 argument) -> u32) { \
        return message_mark_object(ctx, entity, object, message, argument);                           \
    }
QEL_MESSAGE_MARK_OBJECT_COPIES(QEL_MESSAGE_MARK_OBJECT_BODY)
#undef QEL_MESSAGE_MARK_OBJECT_BODY
