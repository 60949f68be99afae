// The rifle's ejected cases: a particle type whose elements form a ring. A
// case is thrown out to the rifle's right, up and back when the group's emit
// bit is set, falls under gravity and is drawn for 20 frames as a small
// flat quad that darkens what lies behind it, less as it ages.
#include "game/kernel/display.h"
#include "game/kernel/render_start.h"
#include "game/kernel/render_views.h"
#include "game/library/geometry.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/weapons/weapons.h"
#include "game/records/case_particle.h"
#include "game/records/gpu_packet.h"
#include "game/records/particle_group.h"
#include "game/records/render_view.h"
#include "runtime/core/events.h"
#include "runtime/core/gte.h"
#include "runtime/core/guest_arith.h"

namespace {

// Runs a ring of short-lived quads in three stages: init shapes the elements, update emits and
// moves them, and draw projects them and links their packets into the ordering table. Init has to
// come first, since it sets the count the other two loop over and stores the turned corners. A
// frame count of zero marks an idle element, which both loops pass by. Update leaves the
// view-space position in each live element and draw uses it as the projection's translation, so
// draw depends on an update before it.
constexpr u16 case_life = 20;
constexpr u32 packet_bytes = case_packet::record_size;
constexpr u32 mode_opaque = 0xe1000200, mode_subtract = 0xe1000240;  // dithering; the second: back - polygon
constexpr u8 flat_quad = 0x28, flat_quad_blended = 0x2a;
constexpr u32 lowest_entry = 2;

s32 random_value(guest_context& ctx) {
    // One linear congruential step on a shared seed, returning 15 bits, 0 to 32767. Adding,
    // dropping or reordering calls changes what later users of the seed receive.
    const u32 seed = game_random_seed(ctx) * 0x41c64e6du + 12345u;
    game_random_seed.set(ctx, seed);
    return (s32)((seed >> 16) & 0x7fff);
}

// A row of m times v, >> 12, as the coprocessor's 32-bit MAC.
s32 row(const gte_matrix& m, u32 r, const s32 v[3]) {
    // Matrix elements are fixed point with 4096 as one. The products are summed in 64 bits, so
    // nothing overflows before the shift; the cast then cuts the result to 32 bits.
    return (s32)(((s64)m.m(3 * r) * v[0] + (s64)m.m(3 * r + 1) * v[1] + (s64)m.m(3 * r + 2) * v[2]) >> 12);
}

void load_vector(guest_context& ctx, int slot, const case_particle& e, u32 corner) {
    gte_write_data(ctx, gte_vxy0 + 2 * slot, e.corner(corner).xy_word());
    gte_write_data(ctx, gte_vz0 + 2 * slot, (u32)(u16)e.corner(corner).z());
}

struct angles_frame : guest_record {
    static constexpr u32 record_size = 16 + short_vector::record_size + gte_matrix::record_size;
    GUEST_SUBRECORD(short_vector, angles, 16);
    GUEST_SUBRECORD(gte_matrix, turn, 24);
    using guest_record::guest_record;
};

}  // namespace

GUEST_FUNCTION(0x80074438, case_particles_init, (u32 group) -> void) {
    charge(ctx, 30);
    const particle_group g(ctx, group);
    const case_particle_params d(ctx, g.params());
    const case_particle_state k(ctx, g.state());
    k.set_count(g.capacity());
    guest_frame_of<angles_frame> frame(ctx);
    const gte_matrix r = frame->turn(), scale = identity_matrix_a(ctx);
    for (u32 i = 0; i < k.count(); ++i) {
        charge(ctx, 60);
        const case_particle e = table_entry<case_particle>(ctx, g.elements(), i);
        const s32 a = random_value(ctx), b = random_value(ctx), c = random_value(ctx);
        frame->angles().set_x((s16)((a & 0x1ff) - 256));
        frame->angles().set_y((s16)((b & 0x1ff) - 256));
        frame->angles().set_z((s16)(c & 0xfff));
        call<matrix_apply_angles>(ctx, frame->angles(), r);
        for (u32 j = 0; j < 3; ++j) scale.set_m(4 * j, d.scale());
        call<matrix_premultiply>(ctx, scale, r);
        call<gte_load_rotation>(ctx, r);
        for (u32 corner = 0; corner < 4; ++corner) {
            const short_vector from(ctx, corner < 3 ? case_corner_points + short_vector::record_size * corner
                                                    : case_last_corner);
            gte_write_data(ctx, gte_vxy0, from.xy_word());
            gte_write_data(ctx, gte_vz0, (u32)(u16)from.z());
            gte_command(ctx, gte_mvmva_rt_v0);
            // The corners are stored already turned and scaled, so a slot shows the same
            // orientation every time it is reused and drawing needs no matrix per case.
            for (u32 j = 0; j < 3; ++j) e.corner(corner).set_v(j, (s16)gte_read_data(ctx, gte_ir1 + (int)j));
        }
        e.set_frames_left(0);
    }
    k.set_cursor(0);
    g.set_flags(g.flags() | d.group_flags());
}

GUEST_FUNCTION(0x8007467c, case_particles_update, (u32 group) -> void) {
    charge(ctx, 40);
    const particle_group g(ctx, group);
    const case_particle_params d(ctx, g.params());
    const case_particle_state k(ctx, g.state());
    const gte_matrix f(ctx, g.placement());
    // A cursor past the elements (a group of none) emits nothing.
    if ((g.flags() & case_particle_bits::emit) && k.cursor() >= 0 && k.cursor() < (s32)g.capacity()) {
        // The slot at the cursor is taken over even if its case is still alive. As the cursor
        // moves on one slot per emission, that is the oldest case.
        const case_particle e = table_entry<case_particle>(ctx, g.elements(), (u32)k.cursor());
        e.set_frames_left(case_life);
        const gte_matrix emitter(ctx, g.at + particle_group::local_matrix_offset);
        const s32 local[3] = {(s16)emitter.t(0), (s16)emitter.t(1), (s16)emitter.t(2)};
        for (u32 i = 0; i < 3; ++i) e.set_position(i, (s32)((u32)(row(f, i, local) + f.t(i)) << 16));
        const s32 v = random_value(ctx);
        // Three two-bit fields of one random value vary the throw. For v = 27 they are 3, 2 and 1,
        // giving 15, -6 and -9 before the rotation; the translation is left out because this is a
        // direction.
        const s32 velocity[3] = {12 + (v & 3), -4 - ((v >> 2) & 3), -8 - ((v >> 4) & 3)};
        for (u32 i = 0; i < 3; ++i) e.set_velocity(i, (s32)((u32)row(f, i, velocity) << 16));
        k.set_cursor((s16)(k.cursor() + 1));
        if (k.cursor() >= (s32)k.count()) k.set_cursor(0);
    }
    const render_view view(ctx, scratch_current_view(ctx));
    const gte_matrix camera = view.rotation();
    for (u32 i = 0; i < k.count(); ++i) {
        charge(ctx, 30);
        const case_particle e = table_entry<case_particle>(ctx, g.elements(), i);
        if (e.frames_left() == 0) continue;
        // A case emitted above is already part of this loop, so its count goes from 20 to 19
        // within the same update.
        e.set_frames_left((u16)(e.frames_left() - 1));
        for (u32 j = 0; j < 3; ++j) e.set_position(j, e.position(j) + e.velocity(j));
        // Velocity is 16.16 fixed point and 4096 is a sixteenth of 65536, so a gravity of 16 adds
        // one unit per frame at each update. It is added after the move and first shows in the
        // next step.
        e.set_velocity(1, e.velocity(1) + d.gravity() * 4096);
        const s32 offset[3] = {(s16)((e.position(0) >> 16) - camera.t(0)), (s16)((e.position(1) >> 16) - camera.t(1)),
                               (s16)((e.position(2) >> 16) - camera.t(2))};
        for (u32 j = 0; j < 3; ++j) e.set_in_view(j, row(camera, j, offset));
    }
}

GUEST_FUNCTION(0x80074984, case_particles_draw, (u32 group, u32 view_address) -> void) {
    charge(ctx, 40);
    const particle_group g(ctx, group);
    const case_particle_state k(ctx, g.state());
    const render_view view(ctx, view_address);
    call<matrix_multiply_to>(ctx, view.rotation(), gte_matrix(ctx, g.placement()), composed_view_matrix(ctx));
    const u32 shift = scratch_depth_shift(ctx) & 31;
    const u32 last_entry = (u32)scratch_ot_count(ctx) - 1;
    for (u32 i = 0; i < k.count(); ++i) {
        charge(ctx, 60);
        const case_particle e = table_entry<case_particle>(ctx, g.elements(), i);
        if (e.frames_left() == 0) continue;
        const u32 at = packet_write_ptr(ctx);
        // Without packet room the case is passed over for this call. The write pointer advances
        // only at the end of the loop body, so a case rejected by the depth tests leaves its space
        // to the next one.
        if (at + packet_bytes >= packet_limit(ctx)) continue;
        for (int v = 0; v < 3; ++v) load_vector(ctx, v, e, (u32)v);
        for (u32 j = 0; j < 3; ++j) gte_write_control(ctx, gte_trx + (int)j, (u32)e.in_view(j));
        gte_command(ctx, gte_rtpt);

        const case_packet p(ctx, at);
        p.set_draw_mode(mode_opaque);
        p.set_length(1);
        p.set_polygon_length(5);
        // The grey level is the amount taken from the background. With 10 frames left it is 10 *
        // 128 / 20 = 64, which makes the colour 0x404040.
        const u32 grey = (u32)guest_sdiv((s32)e.frames_left() * 128, case_life).quot;
        p.set_colour(grey * 0x10101);
        p.set_code(flat_quad);
        call<prim_merge_adjacent>(ctx, prim_tag(ctx, at), prim_tag(ctx, at + 8));
        u32 depth = 0;
        for (int j = 0; j < 3; ++j) {
            p.set_xy((u32)j, gte_read_data(ctx, gte_sxy0 + j));
            depth += gte_read_data(ctx, gte_sz1 + j) & 0xffff;
        }
        // RTPS pushes the coprocessor's screen and depth queues, so the first three results have
        // to be read before it. The fourth corner arrives in the last places, SXY2 and SZ3.
        load_vector(ctx, 0, e, 3);
        gte_command(ctx, gte_rtps);
        p.set_xy(3, gte_read_data(ctx, gte_sxy2));
        depth += gte_read_data(ctx, gte_sz3) & 0xffff;
        p.set_draw_mode(mode_subtract);
        p.set_code(flat_quad_blended);

        const u32 z = depth >> 2;
        if (z > view.depth_range()) continue;
        u32 index = z >> shift;
        // Depths beyond the table share its last entry, while a case that falls in entry 0 or 1,
        // very near the viewer, is not drawn.
        if (index > last_entry) index = last_entry;
        if (index < lowest_entry) continue;
        const u32 entry = scratch_ot_current(ctx) + 4 * index;
        const u32 head = guest_read32(ctx, entry);
        // Inserts at the head of the entry's list: the tag keeps its length byte and takes the old
        // head's 24-bit address, then the entry points at this packet. Writing the entry first
        // would lose the rest of the list.
        p.set_tag((p.tag() & 0xff000000u) | (head & 0xffffff));
        guest_write32(ctx, entry, (head & 0xff000000u) | (at & 0xffffff));
        packet_write_ptr.set(ctx, at + packet_bytes);
    }
}
