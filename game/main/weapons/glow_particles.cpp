// Converging glow particles: a particle type whose particles are born at
// random points on a sphere around the group's origin and fly into it,
// speeding up, growing and brightening; one that arrives is born again unless
// its owner has ended the effect. Drawn as added-light sprites, each twice.
// Every routine handles at most the group's own element count (byte +84).
#include "game/kernel/display.h"
#include "game/kernel/render_views.h"
#include "game/library/clib.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/weapons/arc_gun_decl.h"
#include "game/records/arc_gun_block.h"
#include "game/records/gpu_packet.h"
#include "game/records/texture_frame.h"
#include "runtime/core/events.h"
#include "runtime/core/gte.h"
#include "runtime/core/guest_arith.h"

namespace {


// Moves particles along straight lines towards their group's origin and draws them as upright
// sprites. The distance left gives each one a progress value, near 0 at the largest radius and
// rising towards 4096 at the centre, from which the drawing takes both size and brightness.
// Elements are reused in place: the same initialiser serves the first fill and each rebirth. The
// fill also hides the group, and the updates do nothing until that flag is cleared.
constexpr u32 burst_count = 18;
constexpr u32 narrow_count = 18, narrow_count_firing = 4, narrow_arrival = 16;
constexpr u32 wide_count = 20, wide_count_firing = 5, wide_arrival = 100;
constexpr u32 effect_ending = arc_gun_bits::charge_full;  // in the owner's (the arc gun block's) flags
constexpr u32 sprite_bytes = 40;      // one textured four-corner packet
constexpr u32 lowest_entry = 2;
constexpr u8 sprite_code = 0x2e;      // textured, semi-transparent, colour-modulated
// The top byte of a packet's tag is its length in words without the tag itself: 40 bytes are 10
// words, so 9.
constexpr u32 tag_length = 0x9000000;

u32 step_seed(guest_context& ctx) {
    const u32 seed = game_random_seed(ctx) * 0x41c64e6du + 12345u;
    game_random_seed.set(ctx, seed);
    return seed;
}

// The first n elements, n taken down to the group's element count.
u32 handled(const particle_group& g, u32 n) { return n < g.capacity() ? n : g.capacity(); }

// While the primary status bit is set only the smaller count is handled. Elements beyond it keep
// their state and stand still until the bit clears.
u32 count_for(guest_context& ctx, const particle_group& g, u32 normal, u32 firing) {
    return handled(g, (status_flag_word(ctx) & status_bits::primary) ? firing : normal);
}

void update(guest_context& ctx, const particle_group& g, u32 n, s32 arrival, bool owner_ends) {
    if (g.flags() & particle_group_bits::hidden) return;
    const glow_particle_params q(ctx, g.params());
    const u32 owner = guest_read32(ctx, g.state());
    for (u32 i = 0; i < n; ++i) {
        charge(ctx, 40);
        const glow_particle e = table_entry<glow_particle>(ctx, g.elements(), i);
        if (e.flags() & glow_particle_bits::dead) continue;
        s32 sum = 0;
        for (u32 j = 0; j < 3; ++j) {
            e.set_velocity(j, e.velocity(j) + e.acceleration(j));
            e.set_position(j, e.position(j) + e.velocity(j));
            // Positions carry 16 fraction bits. Only the whole part is squared, since the square
            // of even one full unit would not fit 32 bits.
            const s32 w = e.position(j) >> 16;
            sum += w * w;
        }
        const s32 d = (s32)call<fixed_sqrt>(ctx, sum);
        if (d >= arrival) {
            // With radius_max 400 and a distance of 100 this gives 300 * 4096 / 400 = 3072.
            e.set_progress((u16)guest_sdiv((q.radius_max() - d) * 4096, q.radius_max()).quot);
        } else if (owner_ends && (arc_gun_block(ctx, owner).flags() & effect_ending)) {
            // A dead particle is passed over by the updates and the drawing until
            // particle_init_random clears its flags, so an ending effect empties one particle at a
            // time.
            e.set_flags((u16)(e.flags() | glow_particle_bits::dead));
        } else {
            call<particle_init_random>(ctx, e, q);
        }
    }
}

// One row times a vector, summed in 64 bits and shifted once, so large terms cannot overflow and
// the rounding happens a single time.
s32 mac(const s16 m[9], u32 r, const s32 v[3]) {
    return (s32)(((s64)m[3 * r] * v[0] + (s64)m[3 * r + 1] * v[1] + (s64)m[3 * r + 2] * v[2]) >> 12);
}
s16 saturate16(s32 v) { return (s16)(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

}  // namespace

GUEST_FUNCTION(0x80077d14, particle_init_random, (glow_particle e, glow_particle_params q) -> void) {
    charge(ctx, 80);
    // The + 1 makes both radius limits reachable; the speed below is drawn the same way.
    const s32 r = q.radius_min() + guest_sdiv((s32)((step_seed(ctx) >> 16) & 0x7fff),
                                              q.radius_max() - q.radius_min() + 1).rem;
    const u32 a = (step_seed(ctx) >> 16) & 0xfff;
    // Elevation runs from -1024 to 1023, a quarter turn down to just under a quarter turn up,
    // while the angle before it covers the full circle.
    const u32 el = (((step_seed(ctx) >> 16) & 0x7ff) - 1024) & 0xfff;
    const s32 sa = table_sine(ctx, a), ca = table_cosine(ctx, a), se = table_sine(ctx, el), ce = table_cosine(ctx, el);
    // The direction has 12 fraction bits, and the shift by 4 raises them to 16: a component of
    // 4096 at radius 100 becomes 100 * 65536.
    e.set_position(0, ((sa * ce >> 12) * r) << 4);
    e.set_position(1, (se * r) << 4);
    e.set_position(2, ((ca * ce >> 12) * r) << 4);
    const s32 s = q.speed_min() + guest_sdiv((s32)((step_seed(ctx) >> 16) & 0x7fff),
                                             q.speed_max() - q.speed_min() + 1).rem;
    // The same direction with the sign reversed, so the path leads through the origin. A speed of
    // 4096 is one whole unit per update.
    e.set_velocity(0, ((ce * sa >> 12) * -s) >> 8);
    e.set_velocity(1, (se * -s) >> 8);
    e.set_velocity(2, ((ca * ce >> 12) * -s) >> 8);
    // A fixed fraction of the starting velocity, in 256ths, so the particle gains speed without
    // leaving its line. It must follow the velocity writes.
    for (u32 j = 0; j < 3; ++j) e.set_acceleration(j, (q.acceleration() * e.velocity(j)) >> 8);
    e.set_flags(0);
    e.set_progress(0);
}

GUEST_FUNCTION(0x80077f58, particle_burst_init, (particle_group g) -> void) {
    charge(ctx, 20);
    const glow_particle_params q(ctx, g.params());
    const u32 n = handled(g, burst_count);
    for (u32 i = 0; i < n; ++i) call<particle_init_random>(ctx, table_entry<glow_particle>(ctx, g.elements(), i), q);
    g.set_flags(g.flags() | particle_group_bits::hidden);
}

GUEST_FUNCTION(0x80077fcc, glow_particles_update, (particle_group g) -> void) {
    charge(ctx, 20);
    update(ctx, g, count_for(ctx, g, narrow_count, narrow_count_firing), narrow_arrival, true);
}

// Particles turn back farther out, at distance 100, and are always reborn. With the last argument
// false the owner's flags are not read.
GUEST_FUNCTION(0x800786e0, glow_particles_update_wide, (particle_group g) -> void) {
    charge(ctx, 20);
    update(ctx, g, count_for(ctx, g, wide_count, wide_count_firing), wide_arrival, false);
}

GUEST_FUNCTION(0x80078158, glow_particles_draw, (particle_group g, render_view v) -> void) {
    charge(ctx, 80);
    const glow_particle_params q(ctx, g.params());
    const gte_matrix f(ctx, g.placement());
    // Element 0 of the placement serves as the scale, and 4096 leaves the size as it is.
    const s32 half_w = (s32)(((s64)q.half_width() * f.m(0)) >> 12), half_h = (s32)(((s64)q.half_height() * f.m(0)) >> 12);

    // View rotation x frame rotation, and the frame's place seen from the view.
    const gte_matrix camera = v.rotation(), scratch = composed_view_matrix(ctx);
    s16 vr[9], fr[9];
    for (u32 i = 0; i < 9; ++i) vr[i] = camera.m(i), fr[i] = f.m(i);
    for (u32 c = 0; c < 3; ++c) {
        // Matrices are stored by rows, so a column is every third element. Turning each column by
        // the view gives the product.
        const s32 col[3] = {fr[c], fr[3 + c], fr[6 + c]};
        for (u32 r = 0; r < 3; ++r) scratch.set_m(3 * r + c, saturate16(mac(vr, r, col)));
    }
    // The camera's place is subtracted before the rotation, so the origin ends up in view space.
    const s32 dt[3] = {f.t(0) - camera.t(0), f.t(1) - camera.t(1), f.t(2) - camera.t(2)};
    for (u32 r = 0; r < 3; ++r) scratch.set_t(r, mac(vr, r, dt));
    gte_set_rotation(ctx, scratch);
    gte_set_translation(ctx, scratch);

    const texture_frame t(ctx, guest_read32(ctx, texture_frame_table.address + 4u * q.texture_frame()));
    const u32 n = count_for(ctx, g, narrow_count, narrow_count_firing);
    // Room for two packets per particle is checked once, before anything is written. If it is
    // short the whole group is left out for this frame.
    if (packet_write_ptr(ctx) + n * 2 * sprite_bytes >= packet_limit(ctx)) return;
    const u32 shift = scratch_depth_shift(ctx) & 31, last_entry = (u32)scratch_ot_count(ctx) - 1;
    for (u32 i = 0; i < n; ++i) {
        charge(ctx, 60);
        const glow_particle e = table_entry<glow_particle>(ctx, g.elements(), i);
        if (e.flags() & glow_particle_bits::dead) continue;
        const u32 at = packet_write_ptr(ctx);
        const gpu_flat_textured_quad_packet p(ctx, at);
        gte_write_data(ctx, gte_vxy0, (u32)(u16)e.whole(0) | (u32)(u16)e.whole(1) << 16);
        gte_write_data(ctx, gte_vz0, (u32)(u16)e.whole(2));
        gte_command(ctx, gte_rtps);
        const u32 sxy = gte_read_data(ctx, gte_sxy2), z = gte_read_data(ctx, gte_sz3) & 0xffff;
        // The packet is filled before the depth tests. A particle rejected below is neither linked
        // nor counted in the write pointer, so the next one overwrites it.
        p.set_uv0(t.corner0());
        p.set_uv1(t.corner1());
        p.set_uv2(t.corner2());
        p.set_uv3(t.corner3());
        if (z > v.depth_range()) continue;
        u32 index = z >> shift;
        if (index > last_entry) index = last_entry;
        // Passing this test also means z is at least 2, so the divisions below never divide by 0.
        if (index < lowest_entry) continue;
        const u32 z16 = z * 16, progress = e.progress();
        // Size grows with progress and shrinks with depth: half_w 32, progress 4096 and z 512 give
        // 131072 / 8192 = 16.
        const s32 w = (s32)guest_udiv(progress * (u32)half_w, z16).quot;
        const s32 h = (s32)guest_udiv(progress * (u32)half_h, z16).quot;
        const s32 sx = (s16)(sxy & 0xffff), sy = (s16)(sxy >> 16);
        p.set_xy0(screen_xy(sx - w, sy - h));
        p.set_xy1(screen_xy(sx + w, sy - h));
        p.set_xy2(screen_xy(sx - w, sy + h));
        p.set_xy3(screen_xy(sx + w, sy + h));
        const u32 colour = q.colour();
        u32 command = (u32)sprite_code << 24;
        // Each colour byte is scaled by progress / 4096 on its own, so 0x80 at progress 2048
        // becomes 0x40 and nothing spills into its neighbour.
        for (u32 c = 0; c < 3; ++c) command |= ((((colour >> (8 * c)) & 0xff) * progress >> 12) & 0xff) << (8 * c);
        p.set_command(command);
        // Both blend bits are cleared before one is set, whatever mode the texture frame carried.
        p.set_page((u16)((t.page() & 0xff9f) | 0x20));  // added to the background
        const u32 entry = scratch_ot_current(ctx) + 4 * index;
        // The tag takes the old head of the depth entry before the entry is pointed at this
        // packet; the other way round the packet would link to itself.
        p.set_tag(guest_read32(ctx, entry) | tag_length);
        guest_write32(ctx, entry, at & 0xffffff);
        // The bytes are copied after the first packet is linked, so the copy needs a tag of its
        // own, leading to that packet. Adding the same sprite twice doubles its light.
        call<mem_copy>(ctx, at + sprite_bytes, at, sprite_bytes);
        const gpu_flat_textured_quad_packet copy(ctx, at + sprite_bytes);
        copy.set_tag(guest_read32(ctx, entry) | tag_length);
        guest_write32(ctx, entry, (at + sprite_bytes) & 0xffffff);
        packet_write_ptr.set(ctx, at + 2 * sprite_bytes);
    }
}
