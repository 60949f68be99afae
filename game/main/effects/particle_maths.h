// What the sprite particle types share: the game's random generator, the
// coprocessor's row products, loading a group's view-space transform, the
// camera-facing sprite packets and their walk three at a time, and what the
// two colour-ramp emitters (with spin and without) share: the start of a
// group, the aging pass, the ending and the burst.
#pragma once
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/kernel/display.h"
#include "game/library/clib.h"
#include "game/records/colour_keys.h"
#include "game/records/gpu_packet.h"
#include "game/records/gte_matrix.h"
#include "game/records/particle_group.h"
#include "game/records/ramp_particle.h"
#include "game/records/render_view.h"
#include "game/records/spin_particle.h"
#include "game/records/texture_frame.h"
#include "runtime/core/events.h"
#include "runtime/core/gte.h"
#include "runtime/core/guest_arith.h"

namespace particle_maths {

// The game generator: one step, then the new seed.
u32 step_seed(guest_context& ctx);
inline s32 draw(guest_context& ctx) { return (s32)((step_seed(ctx) >> 16) & 0x7fff); }
inline s32 range(guest_context& ctx, s32 a, s32 b) { return a + guest_sdiv(draw(ctx), b - a + 1).rem; }
inline s32 spread(guest_context& ctx, s32 j) { return guest_sdiv(draw(ctx), 2 * j + 1).rem - j; }

// The emitter's burst clock: counts down once a frame; on the frame it passes
// 0 it restarts from the template's range and answers the burst that fits the
// group's room (0 when none fits or bursts are off).
template <class State, class Params>
s32 burst_due(guest_context& ctx, const State& s, const Params& p, s32 room, bool bursts_off) {
    s.set_countdown((s16)(s.countdown() - 1));
    if (s.countdown() != -1) return 0;
    s.set_countdown((s16)range(ctx, p.countdown_min(), p.countdown_max()));
    const s32 burst = (s32)p.burst() < room ? (s32)p.burst() : room;
    return burst <= 0 || bursts_off ? 0 : burst;
}

inline s32 saturate16(s64 v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : (s32)v; }

// The coprocessor's products: a row of M times v, >> 12, as its 32-bit MAC.
inline s32 mac_row(const s16 m[9], u32 r, const s32 v[3]) {
    return (s32)(((s64)m[3 * r] * v[0] + (s64)m[3 * r + 1] * v[1] + (s64)m[3 * r + 2] * v[2]) >> 12);
}
inline void rotation_of(const gte_matrix& g, s16 m[9]) {
    for (u32 i = 0; i < 9; ++i) m[i] = g.m(i);
}
// A x B column by column, each result saturated to 16 bits.
inline void multiply(const s16 a[9], const s16 b[9], s16 out[9]) {
    for (u32 c = 0; c < 3; ++c) {
        const s32 col[3] = {b[c], b[3 + c], b[6 + c]};
        for (u32 r = 0; r < 3; ++r) out[3 * r + c] = (s16)saturate16(mac_row(a, r, col));
    }
}

// The emitter's frame in the world: rotation = placement x local matrix,
// origin = the local translation placed, in 1/16 units.
void emitter_frame(guest_context& ctx, particle_group g, s16 rotation[9], s32 origin[3]);

// Builds the group's view-space matrix in the scratch matrix (the view's
// rotation, or with `local_space` the view times the group's placement and
// local matrix) and loads it, its translation and the effect far colour into
// the coprocessor.
void view_load(guest_context& ctx, particle_group g, render_view view, bool local_space);

// The colour position of ramp frame `frame` (frame x 128); a negative frame
// counts back from the ramp's last.
inline s16 ramp_position(s16 frame, const colour_keys& ramp) {
    return (s16)((frame < 0 ? frame + ramp.last_frame() : frame) * 128);
}

// ---- Camera-facing sprites: textured four-point polygons, 40 bytes each,
// linked into the view's ordering table.

// Near sprites (slots below 200) are rationed to three a group and frame
// where a type says so.
constexpr u32 sprite_near_slot = 200;
constexpr s32 sprite_near_budget = 3;

struct sprite_packets {
    static constexpr u32 packet_bytes = gpu_flat_textured_quad_packet::record_size;
    static constexpr u32 lowest_slot = 25;  // nearer slots are not drawn
    guest_context& ctx;
    u32 ot, entries, shift;    // the view's ordering table, its entry count and depth shift
    u32 write;                 // the next packet
    u32 uv0 = 0, uv1 = 0;      // the texture words of the frame in use
    u16 uv2 = 0, uv3 = 0;
    u8 command = 0x2c;         // opaque; 0x2e semi-transparent
    sprite_packets(guest_context& c, const render_view& view)
        : ctx(c), ot(view.ot_entry()), entries(view.ot_count()), shift(view.depth_shift() & 31),
          write(packet_write_ptr(c)) {}
    // The frame's texture words, and the command byte for `blending`
    // (negative opaque, else the GPU's semi-transparency mode, which replaces
    // bits 21-22 of the page word).
    void set_frame(const texture_frame& frame, s8 blending) {
        uv0 = frame.corner0(), uv1 = frame.corner1(), uv2 = frame.corner2(), uv3 = frame.corner3();
        command = 0x2c;
        if (blending >= 0) {
            command = 0x2e;
            uv1 = (uv1 & 0xff9fffff) | (u32)(u8)blending << 21;
        }
    }
    // Room for `count` packets before the buffer's limit.
    bool room(u32 count) const { return write + count * packet_bytes < packet_limit(ctx); }
    void texture_words(u32 at) const {
        const gpu_flat_textured_quad_packet q(ctx, at);
        q.set_uv0(uv0), q.set_uv1(uv1), q.set_uv2(uv2), q.set_uv3(uv3);
    }
    // The ordering-table slot of screen depth `sz` moved by `bias`, and
    // whether a sprite there is drawn (25 <= slot < entries, unsigned).
    u32 slot_of(u32 sz, u32 bias) const { return (sz >> shift) + bias; }
    bool drawn_at(u32 slot) const { return slot >= lowest_slot && slot < entries; }
    // The packet at `write`, linked at the head of `slot`.
    gpu_flat_textured_quad_packet link(u32 slot) const {
        const gpu_flat_textured_quad_packet q(ctx, write);
        const u32 entry = ot + 4 * slot;
        q.set_tag(guest_read32(ctx, entry) | 0x09000000);
        guest_write32(ctx, entry, write & 0xffffff);
        return q;
    }
    // Corners of an upright quad around (sx, sy), `half_w` and `half_h`
    // from its centre.
    static void upright(const gpu_flat_textured_quad_packet& q, s32 sx, s32 sy, s32 half_w, s32 half_h) {
        q.set_xy0(screen_xy(sx - half_w, sy - half_h));
        q.set_xy1(screen_xy(sx + half_w, sy - half_h));
        q.set_xy2(screen_xy(sx - half_w, sy + half_h));
        q.set_xy3(screen_xy(sx + half_w, sy + half_h));
    }
    void next() { write += packet_bytes; }
};

// Draws `n` particles: three at a time (one RTPT) while three remain, then
// one at a time (RTPS). `prepare(i)` readies the frame of the particles from
// i on and answers false to leave them out; `load(slot, i)` puts particle i
// into the coprocessor's vector `slot`; `draw(i, sxy, sz, of_three)` draws
// one projected particle into the packet at `write` and answers whether it
// did. After each transform the buffer must have room for the packets (else
// drawing stops for the frame); their texture words are written, and the
// write pointer is stored after each group of three and each drawn single.
template <class Prepare, class Load, class Draw>
void sprite_walk(sprite_packets& out, u32 n, Prepare prepare, Load load, Draw draw) {
    guest_context& ctx = out.ctx;
    u32 i = 0;
    for (; i + 3 <= n; i += 3) {
        if (!prepare(i)) continue;
        for (u32 k = 0; k < 3; ++k) load((int)k, i + k);
        gte_command(ctx, gte_rtpt);
        if (!out.room(3)) return;
        for (u32 k = 0; k < 3; ++k) out.texture_words(out.write + sprite_packets::packet_bytes * k);
        u32 sxy[3], sz[3];
        for (u32 k = 0; k < 3; ++k) {
            sxy[k] = gte_read_data(ctx, gte_sxy0 + (int)k);
            sz[k] = gte_read_data(ctx, gte_sz1 + (int)k) & 0xffff;
        }
        for (u32 k = 0; k < 3; ++k) draw(i + k, sxy[k], sz[k], true);
        packet_write_ptr.set(ctx, out.write);
    }
    for (; i < n; ++i) {
        if (!prepare(i)) continue;
        load(0, i);
        gte_command(ctx, gte_rtps);
        if (!out.room(1)) return;
        out.texture_words(out.write);
        if (draw(i, gte_read_data(ctx, gte_sxy2), gte_read_data(ctx, gte_sz3) & 0xffff, false))
            packet_write_ptr.set(ctx, out.write);
    }
}

// A colour-ramp particle's position (1/16 world unit) into vector `slot`.
template <class Element>
void load_position(guest_context& ctx, int slot, const Element& e) {
    const u32 x = (u32)(e.position(0) >> 4) & 0xffff, y = (u32)(e.position(1) >> 4) & 0xffff;
    gte_write_data(ctx, gte_vxy0 + 2 * slot, x | y << 16);
    gte_write_data(ctx, gte_vz0 + 2 * slot, (u32)(e.position(2) >> 4) & 0xffff);
}

// The depth-cued colour of a colour-ramp particle: the colour table's word at
// its colour position, moved toward the far colour by `cue` (DPCS); the RGB2
// word with the command byte.
template <class Element>
u32 cued_colour(guest_context& ctx, u32 colour_table, const Element& e, u32 cue, u8 command) {
    gte_write_data(ctx, gte_rgbc, guest_read32(ctx, colour_table + 4 * (u32)((s32)(s16)e.colour() >> 7)));
    gte_write_data(ctx, gte_ir0, cue);
    gte_command(ctx, gte_dpcs);
    return (gte_read_data(ctx, gte_rgb2) & 0xffffff) | (u32)command << 24;
}

// ---- The two colour-ramp emitters (with spin and without): they share the
// state area's first 12 bytes, the parameter offsets +0 to +4, +8 to +36 and
// +44 to +52, the aging pass and the burst scheme.

static_assert(ramp_particle_bits::local_space == spin_particle_bits::local_space &&
              ramp_particle_bits::unturned_velocity == spin_particle_bits::unturned_velocity &&
              ramp_particle_bits::no_bursts == spin_particle_bits::no_bursts);
namespace ramp_emitter_bits = ramp_particle_bits;

constexpr u32 ramp_age_end = 4096;  // a particle dies when its age reaches it

// The start of a group: none live, the countdown at 0 (the first tick
// bursts), the ramp built and its colour range, the template's flags.
template <class State, class Params>
void ramp_emitter_start(guest_context& ctx, const particle_group& g, const State& s, const Params& p) {
    s.set_live(0);
    s.set_countdown(0);
    const colour_keys ramp(ctx, p.colour_keys());
    call<colour_ramp_build>(ctx, ramp);
    s.set_colour_table(ramp.table());
    s.set_first_colour(ramp_position(p.first_frame(), ramp));
    s.set_last_colour(ramp_position(p.last_frame(), ramp));
    g.set_flags(g.flags() | p.flags());
}

// One pass over the `n` live particles, each aged once. One whose age
// reaches 4096 is replaced by the last live particle, which this pass then
// handles in its place; a survivor moves by its velocity, which (with `drag`
// slowed to 4032/4096 first) gains the acceleration, walks its colour step
// and gets `more(e)`. Answers the live count left.
template <class Element, class Params, class More>
u32 ramp_age_pass(guest_context& ctx, const particle_group& g, const Params& p, u32 n, bool drag, More more) {
    for (u32 i = 0; i < n;) {
        charge(ctx, 30);
        const Element e = table_entry<Element>(ctx, g.elements(), i);
        e.set_age((u16)(e.age() + e.age_step()));
        if (e.age() >= ramp_age_end) {
            if (i != n - 1)
                call<mem_copy>(ctx, e.at, g.elements() + Element::record_size * (n - 1), Element::record_size);
            --n;
            continue;
        }
        for (u32 k = 0; k < 3; ++k) {
            e.set_position(k, e.position(k) + e.velocity(k));
            s32 v = e.velocity(k);
            if (drag) v = (v * 4032) >> 12;
            e.set_velocity(k, v + p.acceleration(k));
        }
        e.set_colour((u16)(e.colour() + e.colour_step()));
        more(e);
        ++i;
    }
    return n;
}

// An ending group bursts no more: it is destroyed once no particle is left,
// else it keeps its live count.
template <class State>
void ramp_emitter_end(guest_context& ctx, const particle_group& g, const State& s, u32 n) {
    if (n == 0)
        call<particle_group_destroy>(ctx, g);
    else
        s.set_live((u16)n);
}

// The burst clock and the burst: when it is due, the new particles follow
// the `n` live ones. For each, `motion(o, v)` draws its offset and velocity;
// in world space (without the local-space flag) they are placed with the
// emitter's frame, computed once per burst, and the velocity is turned
// unless the unturned flag is set. Then its life (drawn), age and colour
// walk, and `more(e)`. The live count is stored.
template <class Element, class State, class Params, class Motion, class More>
void ramp_emitter_burst(guest_context& ctx, const particle_group& g, const State& s, const Params& p, u32 f, u32 n,
                        u32 spawn_charge, Motion motion, More more) {
    const s32 burst = burst_due(ctx, s, p, (s32)g.capacity() - (s32)n, (f & ramp_emitter_bits::no_bursts) != 0);
    const bool world = !(f & ramp_emitter_bits::local_space);
    s16 c[9] = {};
    s32 origin[3] = {};
    if (burst != 0 && world) emitter_frame(ctx, g, c, origin);
    for (s32 b = 0; b < burst; ++b, ++n) {
        charge(ctx, spawn_charge);
        const Element e = table_entry<Element>(ctx, g.elements(), n);
        s32 o[3], v[3];
        motion(o, v);
        if (world) {
            const s32 o16[3] = {(s16)o[0], (s16)o[1], (s16)o[2]};
            for (u32 k = 0; k < 3; ++k) o[k] = origin[k] + mac_row(c, k, o16);
            if (!(f & ramp_emitter_bits::unturned_velocity)) {
                const s32 v16[3] = {(s16)v[0], (s16)v[1], (s16)v[2]};
                for (u32 k = 0; k < 3; ++k) v[k] = mac_row(c, k, v16);
            }
        }
        for (u32 k = 0; k < 3; ++k) {
            e.set_position(k, o[k]);
            e.set_velocity(k, v[k]);
        }
        const s32 life = range(ctx, p.life_min(), p.life_max());
        e.set_age(0);
        // A life of 0 gives the guest's quotient: an age step of 0xffff.
        e.set_age_step((u16)guest_udiv(ramp_age_end, (u32)life).quot);
        e.set_colour((u16)s.first_colour());
        e.set_colour_step((s16)guest_sdiv(s.last_colour() - s.first_colour(), life).quot);
        more(e);
    }
    s.set_live((u16)n);
}

}  // namespace particle_maths
