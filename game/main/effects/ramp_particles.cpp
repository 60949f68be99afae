// The colour-ramp sprite emitter without spin: a particle type whose groups
// burst particles at random intervals; each flies under a constant
// acceleration, walks a colour ramp and dies after a random life, in the
// world or in the emitter's own space. Drawn as camera-facing textured quads
// whose texture frame follows the particle's age.
#include "game/kernel/display.h"
#include "game/library/clib.h"
#include "game/library/geometry.h"
#include "game/declarations/main/animation/animation.h"
#include "game/main/effects/particle_maths.h"
#include "game/main/effects/object_extensions.h"
#include "game/declarations/main/game_flow/game_flow.h"
#include "game/records/colour_keys.h"
#include "game/records/gpu_packet.h"
#include "game/records/mesh_primitive.h"
#include "game/records/ramp_particle.h"
#include "game/records/texture_frame.h"
#include "runtime/core/events.h"
#include "runtime/core/gte.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

namespace {

namespace bits = ramp_particle_bits;

enum : int {
    gte_vxy0 = 0, gte_vz0 = 1, gte_rgbc = 6, gte_ir0 = 8,
    gte_sxy0 = 12, gte_sz1 = 17, gte_rgb2 = 22,
};
enum : int { gte_tr0 = 5, gte_rfc = 21 };
constexpr u32 gte_rtps = 0x0180001, gte_rtpt = 0x0280030, gte_dpcs = 0x0780010;

constexpr u32 lowest_slot = 25;
constexpr u32 near_slot = 200;
constexpr s32 near_budget = 3;
constexpr u32 packet_bytes = gpu_flat_textured_quad_packet::record_size;
constexpr u32 age_end = 4096;

using namespace particle_maths;

u16 ramp_position(s16 frame, const colour_keys& ramp) {
    return (u16)((frame < 0 ? frame + ramp.last_frame() : frame) << 7);
}

// The texture frame record a particle of `age` shows: the animation entry of
// its fifteenth of life, entry 0 from age 4096 on. 0 when the entry names no
// loaded frame (the game would read a record at address 0).
u32 frame_for_age(guest_context& ctx, u32 age) {
    const u32 i = (age * 15) >> 12;
    const s16 number = (s16)ramp_animation_table(ctx, i < ramp_animation_steps ? i : 0);
    if (number < 0 || (u32)number >= texture_frame_count) return 0;
    return texture_frame_table(ctx, (u32)number);
}

}  // namespace

GUEST_FUNCTION(0x8008dab8, ramp_particles_init, (particle_group g) -> void) {
    charge(ctx, 30);
    const ramp_state s(ctx, g.state());
    const ramp_params p(ctx, g.params());
    s.set_live(0);
    s.set_countdown(0);
    const colour_keys ramp(ctx, p.colour_keys());
    call<colour_ramp_build>(ctx, ramp);
    s.set_colour_table(ramp.table());
    s.set_first_colour((s16)ramp_position(p.first_frame(), ramp));
    s.set_last_colour((s16)ramp_position(p.last_frame(), ramp));
    g.set_flags(g.flags() | p.flags());
    s.set_animation(0);
}

GUEST_FUNCTION(0x8008db74, ramp_particles_update, (particle_group g) -> void) {
    charge(ctx, 40);
    const u32 f = g.flags();
    const ramp_state s(ctx, g.state());
    const ramp_params p(ctx, g.params());

    const s32 step = s.animation();
    p.set_texture_frame(ramp_animation_table(ctx, (u32)step));
    s.set_animation((s16)(step + 1 == (s32)ramp_animation_steps ? 1 : step + 1));

    u32 n = s.live();
    for (u32 i = 0; i < n;) {
        charge(ctx, 30);
        const ramp_particle e = table_entry<ramp_particle>(ctx, g.elements(), i);
        e.set_age((u16)(e.age() + e.age_step()));
        if (e.age() >= age_end) {
            // The last live particle takes the slot and is handled next.
            if (i != n - 1)
                call<mem_copy>(ctx, e.at, g.elements() + ramp_particle::record_size * (n - 1), ramp_particle::record_size);
            --n;
            continue;
        }
        for (u32 k = 0; k < 3; ++k) {
            e.set_position(k, e.position(k) + e.velocity(k));
            e.set_velocity(k, e.velocity(k) + p.acceleration(k));
        }
        e.set_colour((u16)(e.colour() + e.colour_step()));
        ++i;
    }
    if (f & particle_group_bits::ending) {
        if (n == 0) {
            call<particle_group_destroy>(ctx, g);
            return;
        }
        s.set_live((u16)n);
        return;
    }
    const s32 burst = burst_due(ctx, s, p, (s32)g.capacity() - (s32)n, (f & bits::no_bursts) != 0);
    if (burst == 0) {
        s.set_live((u16)n);
        return;
    }
    const bool world = !(f & bits::local_space);
    s16 c[9] = {};
    s32 origin[3] = {};
    if (world) emitter_frame(ctx, g, c, origin);
    for (s32 b = 0; b < burst; ++b, ++n) {
        charge(ctx, 70);
        const ramp_particle e = table_entry<ramp_particle>(ctx, g.elements(), n);
        s32 o[3], v[3];
        for (u32 k = 0; k < 3; ++k) o[k] = spread(ctx, p.spread(k));
        for (u32 k = 0; k < 3; ++k) v[k] = p.velocity(k) + spread(ctx, p.velocity_spread(k));
        const s32 life = range(ctx, p.life_min(), p.life_max());
        if (world) {
            const s32 o16[3] = {(s16)o[0], (s16)o[1], (s16)o[2]};
            for (u32 k = 0; k < 3; ++k) o[k] = origin[k] + mac_row(c, k, o16);
            if (!(f & bits::unturned_velocity)) {
                const s32 v16[3] = {(s16)v[0], (s16)v[1], (s16)v[2]};
                for (u32 k = 0; k < 3; ++k) v[k] = mac_row(c, k, v16);
            }
        }
        for (u32 k = 0; k < 3; ++k) {
            e.set_position(k, o[k]);
            e.set_velocity(k, v[k]);
        }
        e.set_age(0);
        // A life of 0 gives the guest's quotient: an age step of 0xffff.
        e.set_age_step((u16)guest_udiv(age_end, (u32)life).quot);
        e.set_colour((u16)s.first_colour());
        e.set_colour_step((s16)guest_sdiv(s.last_colour() - s.first_colour(), life).quot);
    }
    s.set_live((u16)n);
}

GUEST_FUNCTION(0x8008e5c0, ramp_particles_draw, (particle_group g, render_view view) -> void) {
    charge(ctx, 80);
    const ramp_params p(ctx, g.params());
    const ramp_state s(ctx, g.state());
    const u32 f = g.flags();
    const u32 colours = s.colour_table(), ot = view.ot_entry(), entries = view.ot_count();
    const u32 shift = view.depth_shift() & 31;
    const u32 n = s.live();
    s32 budget = near_budget;

    // Into view space, built in the scratch matrix.
    view_load(ctx, g, view, (f & bits::local_space) != 0);

    // The size factor. With no size of its own the game reads the size byte of
    // a record at address 0; the first particle's texture frame stands in.
    const u32 projection = view.projection();
    u32 size = projection * p.size();
    if (p.size() == 0 && n != 0) {
        const u32 first = frame_for_age(ctx, table_entry<ramp_particle>(ctx, g.elements(), 0).age());
        size = first == 0 ? 0 : (u32)((s32)(projection * texture_frame(ctx, first).width()) >> 1);
    }

    u8 command = 0x2c;
    u32 second_word = 0;
    u32 frame_at = 0;
    // The texture frame and command byte of a particle of `age`; false when
    // its frame is not loaded (the particles that would show it are left out).
    const auto choose_frame = [&](u32 age) {
        frame_at = frame_for_age(ctx, age);
        if (frame_at == 0) {
            log_printf("ramp particles %08x: no texture frame for age %u\n", g.at, age);
            return false;
        }
        second_word = texture_frame(ctx, frame_at).corner1();
        command = 0x2c;
        if (p.blending() >= 0) {
            command = 0x2e;
            second_word = (second_word & 0xff9fffff) | (u32)(u8)p.blending() << 21;
        }
        return true;
    };
    const auto texture_words = [&](u32 at) {
        const texture_frame frame(ctx, frame_at);
        const gpu_flat_textured_quad_packet q(ctx, at);
        q.set_uv0(frame.corner0());
        q.set_uv1(second_word);
        q.set_uv2(frame.corner2());
        q.set_uv3(frame.corner3());
    };

    u32 write = packet_write_ptr(ctx);
    // One projected particle into the packet at `write`; true when drawn.
    const auto quad = [&](const ramp_particle& e, u32 sxy, u32 sz, bool near_exempt) {
        charge(ctx, 40);
        const u32 slot = sz >> shift;
        if (slot < lowest_slot || slot >= entries) return false;
        if (slot < near_slot && --budget < 0 && !near_exempt) return false;
        u32 h = guest_udiv(size, sz).quot;
        gte_write_data(ctx, gte_rgbc, guest_read32(ctx, colours + 4 * (u32)((s32)(s16)e.colour() >> 7)));
        gte_write_data(ctx, gte_ir0, (f & bits::fade_with_age) ? slot + e.age() : 0);
        gte_command(ctx, gte_dpcs);
        const gpu_flat_textured_quad_packet q(ctx, write);
        q.set_command((gte_read_data(ctx, gte_rgb2) & 0xffffff) | (u32)command << 24);
        const u32 entry = ot + 4 * slot;
        q.set_tag(guest_read32(ctx, entry) | 0x09000000);
        guest_write32(ctx, entry, write & 0xffffff);
        if (f & bits::shrink_with_age) h = ((age_end - e.age()) * h) >> 12;
        const s32 sx = (s16)(sxy & 0xffff), sy = (s16)(sxy >> 16), hh = (s32)h;
        q.set_xy0(screen_xy(sx - 2 * hh, sy - hh));
        q.set_xy1(screen_xy(sx + 2 * hh, sy - hh));
        q.set_xy2(screen_xy(sx - 2 * hh, sy + hh));
        q.set_xy3(screen_xy(sx + 2 * hh, sy + hh));
        write += packet_bytes;
        return true;
    };
    const auto load = [&](int slot, const ramp_particle& e) {
        const u32 x = (u32)(e.position(0) >> 4) & 0xffff, y = (u32)(e.position(1) >> 4) & 0xffff;
        gte_write_data(ctx, gte_vxy0 + 2 * slot, x | y << 16);
        gte_write_data(ctx, gte_vz0 + 2 * slot, (u32)(e.position(2) >> 4) & 0xffff);
    };

    u32 i = 0;
    bool full = false;
    for (; i + 3 <= n; i += 3) {
        const ramp_particle e[3] = {table_entry<ramp_particle>(ctx, g.elements(), i),
                                    table_entry<ramp_particle>(ctx, g.elements(), i + 1),
                                    table_entry<ramp_particle>(ctx, g.elements(), i + 2)};
        if (!choose_frame(e[0].age())) continue;
        for (int k = 0; k < 3; ++k) load(k, e[k]);
        gte_command(ctx, gte_rtpt);
        if (write + 3 * packet_bytes >= packet_limit(ctx)) {
            full = true;
            break;
        }
        for (u32 k = 0; k < 3; ++k) texture_words(write + packet_bytes * k);
        u32 sxy[3], sz[3];
        for (int k = 0; k < 3; ++k) {
            sxy[k] = gte_read_data(ctx, gte_sxy0 + k);
            sz[k] = gte_read_data(ctx, gte_sz1 + k) & 0xffff;
        }
        for (int k = 0; k < 3; ++k) quad(e[k], sxy[k], sz[k], (f & bits::no_near_limit) != 0);
        packet_write_ptr.set(ctx, write);
    }
    for (; i < n && !full; ++i) {
        const ramp_particle e = table_entry<ramp_particle>(ctx, g.elements(), i);
        if (!choose_frame(e.age())) continue;
        load(0, e);
        gte_command(ctx, gte_rtps);
        if (write + packet_bytes >= packet_limit(ctx)) break;
        texture_words(write);
        const u32 sxy = gte_read_data(ctx, gte_sxy0 + 2), sz = gte_read_data(ctx, gte_sz1 + 2) & 0xffff;
        if (quad(e, sxy, sz, false)) packet_write_ptr.set(ctx, write);
    }
    for (u32 k = 0; k < 3; ++k) gte_write_control(ctx, gte_rfc + (int)k, (u32)(s32)view.far_colour(k));
}
