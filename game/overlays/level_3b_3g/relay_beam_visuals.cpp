// The relay beam's look: each segment's meshes, particles and impact sound
// made once and placed, shown or hidden every frame from what its trace
// wrote, and the two mesh update functions (texture scroll, pulse).
#include "game/kernel/render_start.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/declarations/overlays/area3_classes/mounted_gun_decl.h"
#include "game/overlays/level_3b_3g/relay_beam.h"
#include "game/records/beam_texture_record.h"
#include "game/records/collision_result.h"
#include "game/records/game_object.h"
#include "game/records/gte_matrix.h"
#include "game/records/impact_particle_state.h"
#include "game/records/particle_group.h"
#include "game/records/pulse_scale.h"
#include "game/records/render_view.h"
#include "game/records/scroll_window.h"
#include "game/records/value_animator.h"

using namespace relay_beam;

namespace {

// The reference vector's copy and the cross product handed to the vector
// routines, and the end point handed to the particle groups.
struct visuals_frame : guest_record {
    // The leading 16 bytes belong to no field. The four-word reference takes 16 to 31, the cross
    // product 32 to 43 with four bytes of padding, then come the two 8-byte points at 48 and 56,
    // 64 bytes in all.
    static constexpr u32 record_size = 16 + 16 + 12 + 4 + 8 + 8;
    GUEST_SUBRECORD(long_vector, reference, 16);  // four words copied
    GUEST_SUBRECORD(long_vector, cross, 32);
    GUEST_SUBRECORD(short_vector, end_point, 48);
    GUEST_SUBRECORD(short_vector, end_copy, 56);
    using guest_record::guest_record;
};

// Every mesh, particle group and animator of a segment may be missing (a
// failed creation leaves its word 0): each step below leaves a missing one
// alone.
void set_hidden(guest_context& ctx, u32 mesh, bool hidden) {
    if (mesh == 0) return;
    const mesh_instance m(ctx, mesh);
    m.set_flags(hidden ? m.flags() | mesh_instance_bits::hidden : m.flags() & ~mesh_instance_bits::hidden);
}

// Changes the impact_held bit alone, so the group's other flags survive being held and let go
// every frame.
void set_held(guest_context& ctx, u32 group, bool held) {
    if (group == 0) return;
    const particle_group g(ctx, group);
    g.set_flags(held ? g.flags() | impact_held : g.flags() & ~impact_held);
}

// Bit 0 of the animator's settings is its run bit; the rest of the flags are kept.
void set_running(guest_context& ctx, u32 animator, bool running) {
    if (animator == 0) return;
    const value_animator_template s = value_animator(ctx, animator).settings();
    s.set_flags((u16)(running ? s.flags() | 0x1 : s.flags() & ~0x1));
}

// There is no check for 0 here, so callers must have ruled out a missing mesh first.
gte_matrix placement_of(guest_context& ctx, u32 mesh) { return gte_matrix(ctx, mesh_instance(ctx, mesh).placement()); }

// Writes the translation only. orient writes the rotation only, so the two can be called in either
// order on the same mesh.
void place(guest_context& ctx, u32 mesh, const long_vector& at) {
    if (mesh == 0) return;
    const gte_matrix m = placement_of(ctx, mesh);
    for (u32 i = 0; i < 3; ++i) m.set_t(i, at.v(i));
}

// Columns of the mesh's placement: the normalised reference vector R, R x w,
// and w.
void orient(guest_context& ctx, const visuals_frame& f, u32 mesh, const long_vector& w) {
    // The reference is normalised in place, in the caller's frame, and this happens even when the
    // mesh is missing. So reference_copy must have filled the frame first. w goes into the third
    // column as it stands, so it should already have the length 4096 that stands for 1.0, like the
    // (0, 0, 4096) direction from the set-up.
    call<vector_normalize>(ctx, f.reference(), f.reference());
    call<vector_cross_product>(ctx, f.reference(), w, f.cross());
    if (mesh == 0) return;
    const gte_matrix m = placement_of(ctx, mesh);
    for (u32 r = 0; r < 3; ++r) {
        m.set_rc(r, 0, f.reference().v(r));
        m.set_rc(r, 1, f.cross().v(r));
        m.set_rc(r, 2, w.v(r));
    }
}

// orient overwrites its reference, so it works on this copy and the vector in the image data stays
// as it was.
void reference_copy(guest_context& ctx, const visuals_frame& f) {
    for (u32 i = 0; i < 4; ++i)
        guest_write32(ctx, f.reference().at + 4 * i, guest_read32(ctx, tovak3e_image.address(reference_vector_at) + 4 * i));
}

// The beam mesh from start to end: its z axis scaled to the difference.
void stretch(guest_context& ctx, u32 beam, const relay_beam_segment& g) {
    // With 4096 as 1.0, a point at z 4096 in the mesh lands on the end point. For the set-up's
    // segment the start is 1000 ahead and the end 3000, so the column becomes (0, 0, 2000). Each
    // difference is narrowed to 16 bits and has to fit in that range. The x and y columns, which
    // set the beam's width, are left alone.
    if (beam == 0) return;
    const gte_matrix m = placement_of(ctx, beam);
    for (u32 i = 0; i < 3; ++i) {
        m.set_t(i, g.start().v(i));
        m.set_rc(i, 2, (s16)(g.end().v(i) - g.start().v(i)));
    }
}

// The rotation words +0..+12 and the halfword +16 of one matrix into another.
void rotation_copy(const gte_matrix& from, const gte_matrix& to) {
    // Four words carry the first eight elements and the halfword the ninth. The translation isn't
    // copied, so the caller has to place the target itself.
    for (u32 i = 0; i < 4; ++i) to.set_rotation_word(i, from.rotation_word(i));
    to.set_m(8, from.m(8));
}

// Returns 0 when no instance could be made; the caller stores that 0, and the helpers above then
// skip the mesh.
u32 effect_mesh(guest_context& ctx, u32 asset) {
    const u32 m = call<mesh_instance_from_asset>(ctx, tovak3e_image.address(asset), 0u);
    if (m != 0) call<mesh_instance_attach>(ctx, mesh_instance(ctx, m), render_view(ctx, main_view(ctx)), 0);
    return m;
}

// The animator is given the address of the mesh's translation, so the mesh has to exist first. It
// stays stopped until relay_beam_segment_show finds the segment shown.
u32 stopped_animator(guest_context& ctx, u32 mesh) {
    if (mesh == 0) return 0;
    const u32 v = call<value_animator_create>(ctx, value_animator_template(ctx, tovak3e_image.address(animator_template_at)),
                                              placement_of(ctx, mesh).t_address(0));
    set_running(ctx, v, false);
    return v;
}

}  // namespace

// Gives the segment a default position ahead of the object and makes all its parts hidden, held or
// stopped. Start, end and direction are written first because stretch, place and orient read them
// back from the segment. Flags of 0 agree with that state: relay_beam_segment_show hides
// everything until the shown bit is set.
GUEST_OVERLAY_FUNCTION(tovak3e, 0x9454, relay_beam_segment_setup, (relay_beam_segment g) -> void) {
    charge(ctx, 200);
    const game_object o(ctx, current_object(ctx));
    g.set_flags(0);
    g.start().set_x(o.position_x()), g.start().set_y(o.position_y() - setup_drop),
        g.start().set_z(o.position_z() + setup_start_ahead);
    g.end().set_x(o.position_x()), g.end().set_y(o.position_y() - setup_drop), g.end().set_z(o.position_z() + setup_end_ahead);
    g.direction().set_x(0), g.direction().set_y(0), g.direction().set_z(4096);
    guest_frame_of<visuals_frame> frame(ctx);
    // One copy serves all three orient calls below; the later ones just normalise it again.
    reference_copy(ctx, *frame.operator->());

    const u32 beam = call<mesh_instance_from_asset>(ctx, tovak3e_image.address(beam_asset_at), 0u);
    g.set_beam(beam);
    if (beam != 0) {
        const mesh_instance a(ctx, beam);
        a.set_fade(0);
        call<mesh_instance_attach>(ctx, a, render_view(ctx, main_view(ctx)), 0);
        a.set_draw_mode(2);
        // The texture window: its bottom row starts half the image's height
        // below the image's last row.
        const beam_texture_record t(ctx, beam_texture_pointer(ctx));
        // The mesh's extra area holds what relay_beam_scroll needs to wrap. For an image with rows
        // 0 to 63 the limit is 63, the step 63 >> 1 = 31 and the bottom row c = 63 - 31 = 32.
        const scroll_window x(ctx, a.extra_area());
        x.set_limit(t.last_row());
        x.set_step((u8)(((u32)t.last_row() - (u32)t.first_row()) >> 1));
        const u8 c = (u8)(t.last_row() - x.step());
        for (u32 i = 0; i < beam_primitives; ++i) {
            // Odd uv indices are rows and even ones columns.
            const mesh_primitive p = table_entry<mesh_primitive>(ctx, a.primitives(), i);
            p.set_uv(3, c), p.set_uv(5, t.first_row()), p.set_uv(7, c), p.set_uv(2, t.left()), p.set_uv(4, t.right());
        }
        stretch(ctx, beam, g);
        set_hidden(ctx, beam, true);
    }

    const u32 start = effect_mesh(ctx, start_asset_at);
    g.set_start_effect(start);
    place(ctx, start, g.start());
    orient(ctx, *frame.operator->(), start, g.direction());
    if (start != 0) mesh_instance(ctx, start).set_depth_bias(effect_depth_bias);
    set_hidden(ctx, start, true);
    g.set_start_animator(stopped_animator(ctx, start));

    // Both meshes sit at the segment's end and get the same set-up; only the end effect is given
    // an animator afterwards.
    for (const u32 asset : {redirector_asset_at, end_asset_at}) {
        const u32 m = effect_mesh(ctx, asset);
        if (asset == redirector_asset_at) g.set_redirector_effect(m);
        else g.set_end_effect(m);
        place(ctx, m, g.end());
        orient(ctx, *frame.operator->(), m, g.direction());
        if (m != 0) mesh_instance(ctx, m).set_depth_bias(effect_depth_bias);
        set_hidden(ctx, m, true);
    }
    g.set_end_animator(stopped_animator(ctx, g.end_effect()));

    // Only three halfwords are written below, so the clear makes the fourth 0 instead of whatever
    // was on the stack.
    call<bytes_clear>(ctx, frame->end_point().at, 0u, 8u);
    for (u32 i = 0; i < 3; ++i) frame->end_point().set_v(i, (s16)g.end().v(i));
    for (u32 i = 0; i < 2; ++i)
        guest_write32(ctx, frame->end_copy().at + 4 * i, guest_read32(ctx, frame->end_point().at + 4 * i));
    for (const u32 t : {impact_a_template_at, impact_b_template_at}) {
        const u32 group = call<particle_group_create>(ctx, particle_template(ctx, tovak3e_image.address(t)), 0u,
                                                      frame->end_copy().at);
        if (t == impact_a_template_at) g.set_impact_a(group);
        else g.set_impact_b(group);
        set_held(ctx, group, true);
    }
    // Has to be set before the first relay_beam_segment_show, which passes this field to
    // held_sound_start or held_sound_stop on every call, even if no impact has happened yet.
    g.set_impact_sound(-1);
}

// Brings every part in line with the segment's flags, so it can be called each frame whatever was
// shown before. Without the shown bit all is hidden and stopped. Otherwise beam, start and end
// effects appear, and the end is treated as redirected, as an impact or as neither; redirected
// wins if both bits are set. Every path but the impact one runs on to the sound stop at the
// bottom.
GUEST_OVERLAY_FUNCTION(tovak3e, 0xa1a4, relay_beam_segment_show, (relay_beam_segment g) -> void) {
    charge(ctx, 120);
    const u32 flags = g.flags();
    const u32 pa = g.impact_a(), pb = g.impact_b();
    if (!(flags & relay_beam_segment::shown)) {
        for (u32 m : {g.beam(), g.start_effect(), g.end_effect(), g.redirector_effect()}) set_hidden(ctx, m, true);
        set_held(ctx, pa, true), set_held(ctx, pb, true);
        set_running(ctx, g.start_animator(), false), set_running(ctx, g.end_animator(), false);
    } else {
        guest_frame_of<visuals_frame> frame(ctx);
        reference_copy(ctx, *frame.operator->());
        set_hidden(ctx, g.beam(), false);
        stretch(ctx, g.beam(), g);
        set_hidden(ctx, g.start_effect(), false);
        place(ctx, g.start_effect(), g.start());
        orient(ctx, *frame.operator->(), g.start_effect(), g.direction());
        const u32 end = g.end_effect();
        set_hidden(ctx, end, false);
        // Unlike the start effect, which looks along the beam, this one is turned to the normal of
        // what the beam met.
        orient(ctx, *frame.operator->(), end, g.normal());
        place(ctx, end, g.end());
        set_running(ctx, g.start_animator(), true), set_running(ctx, g.end_animator(), true);
        if (flags & relay_beam_segment::redirected) {
            const u32 c = g.redirector_effect();
            set_hidden(ctx, c, false);
            // Relies on orient having just turned the end effect. If that mesh is missing, the
            // redirector effect keeps its old rotation but is still moved to the end point.
            if (c != 0 && end != 0) rotation_copy(placement_of(ctx, end), placement_of(ctx, c));
            place(ctx, c, g.end());
            set_held(ctx, pa, true), set_held(ctx, pb, true);
        } else if (flags & relay_beam_segment::impact) {
            set_hidden(ctx, g.redirector_effect(), true);
            set_held(ctx, pa, false), set_held(ctx, pb, false);
            if (pa != 0) {
                // Group A only moves with the end point; its rotation isn't touched.
                const gte_matrix m(ctx, particle_group(ctx, pa).local_matrix());
                for (u32 i = 0; i < 3; ++i) m.set_t(i, g.end().v(i));
            }
            // The floor under the end point, or the player's height.
            const u32 floor = call<floor_under_point_find>(ctx, 0u, g.end().at);
            const s32 h = floor != 0 ? collision_result(ctx, floor).point(1)
                                     : game_object(ctx, player_object(ctx)).position_y();
            u32 sound_at = g.end().at;  // without group B the sound stays at the end point
            if (pb != 0) {
                const particle_group b(ctx, pb);
                // The height is stored in sixteenths: -300 becomes -4800. The shift is done
                // unsigned so that negative heights are well defined.
                impact_particle_state(ctx, b.state()).set_floor_height((s32)((u32)h << 4));
                const gte_matrix m(ctx, b.local_matrix());
                if (end != 0) rotation_copy(placement_of(ctx, end), m);
                // All three axes reversed, through the shared scale matrix.
                const gte_matrix scale = identity_matrix_a(ctx);
                scale.set_m(0, reverse_scale), scale.set_m(4, reverse_scale), scale.set_m(8, reverse_scale);
                call<matrix_premultiply>(ctx, scale, m);
                // Written after the multiply, so the group sits exactly on the end point whatever
                // the multiply left in the translation.
                for (u32 i = 0; i < 3; ++i) m.set_t(i, g.end().v(i));
                sound_at = m.t_address(0);
            }
            held_sound_start(ctx, g.impact_sound(), impact_sound, sound_at);
            // Leaves early so that the stop below doesn't end the sound just started or kept
            // going.
            return;
        } else {
            set_held(ctx, pa, true), set_held(ctx, pb, true);
        }
    }
    held_sound_stop(ctx, g.impact_sound());
}

GUEST_OVERLAY_FUNCTION(tovak3e, 0xb378, relay_beam_scroll, (mesh_instance m) -> void) {
    charge(ctx, 120);
    if (m.primitives() == 0 || m.extra_area() == 0) return;  // a mesh without buffers has nothing to scroll
    // Primitive 0 stands for all: its rows are read, moved and written to every primitive, which
    // keeps them in step.
    const mesh_primitive first = table_entry<mesh_primitive>(ctx, m.primitives(), 0);
    u8 top = (u8)(first.uv(1) + scroll_rows_step), bottom = (u8)(first.uv(7) + scroll_rows_step);
    const scroll_window x(ctx, m.extra_area());
    // Both rows go back by the same step, so the window keeps its height. With limit 63 and step
    // 31, rows 24 and 56 move to 32 and 64; 64 is past the limit, so they become 1 and 33.
    if (x.limit() < bottom) top = (u8)(top - x.step()), bottom = (u8)(bottom - x.step());
    for (u32 i = 0; i < scroll_primitives; ++i) {
        const mesh_primitive p = table_entry<mesh_primitive>(ctx, m.primitives(), i);
        p.set_uv(1, top), p.set_uv(3, bottom), p.set_uv(5, top), p.set_uv(7, bottom);
    }
    const s16 frame = (s16)(m.colour_offset() + 1);
    // The offset runs from 0 to 30 and then starts again at 0.
    m.set_colour_offset(frame >= colour_frames ? 0 : frame);
}

GUEST_OVERLAY_FUNCTION(tovak3e, 0xb448, relay_beam_pulse, (mesh_instance m) -> void) {
    charge(ctx, 30);
    if (m.extra_area() == 0) return;  // a mesh without its scale block is left alone
    m.set_fade((s16)(m.fade() + pulse_fade_step));
    const pulse_scale x(ctx, m.extra_area());
    // Starting from 0, the scale reaches 8192 on the 32nd call (32 * 256), when scale and fade
    // both restart at 0. The largest values left in place are 31 * 256 = 7936, almost twice full
    // size, and a fade of 31 * 128 = 3968.
    const u16 s = (u16)(x.scale() + pulse_scale_step);
    x.set_scale(s);
    if ((s16)s >= pulse_scale_end) m.set_fade(0), x.set_scale(0);
    const gte_matrix l(ctx, m.local_matrix());
    // Clears the off-diagonal elements, so the matrix is a plain even scale once the diagonal is
    // written.
    l.set_rotation_identity();
    l.set_m(0, (s16)x.scale()), l.set_m(4, (s16)x.scale()), l.set_m(8, (s16)x.scale());
}
