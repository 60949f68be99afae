// Spark showers: a particle type that throws bursts of sparks from one point
// at random intervals. Each spark flies under gravity down to a floor level,
// where it ends or bounces, and may fade out; it is drawn as a short
// semi-transparent shaded line back along its last two steps.
#include "game/kernel/display.h"
#include "game/library/clib.h"
#include "game/declarations/main/effects/effects.h"
#include "game/library/geometry.h"
#include "game/main/effects/particle_maths.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/records/long_vector.h"
#include "runtime/core/events.h"
#include "runtime/core/gte.h"
#include "runtime/core/guest_arith.h"

namespace {

namespace bits = spark_bits;


// Sparks sorting nearer than this ordering-table slot are not drawn.
constexpr u32 lowest_slot = 25;
constexpr u32 draw_mode = 0xe1000220;  // additive semi-transparency, dithering
constexpr u8 line_command = 0x52;
// One whole entry of the fade factor table per update, as the draw routine indexes that table with
// fade >> 8.
constexpr u16 fade_growth = 256;
constexpr u32 packet_bytes = gpu_mode_shaded_line_packet::record_size;

using namespace particle_maths;

struct sound_frame : guest_record {
    static constexpr u32 record_size = 16 + long_vector::record_size;
    GUEST_SUBRECORD(long_vector, position, 16);
    using guest_record::guest_record;
};

// One step of a live spark: move, fall, meet the floor, fade.
void move(const spark_particle& e, const spark_params& p, s32 floor, u32 f) {
    // Positions carry 4 fraction bits while previous holds whole units. It must be saved before
    // the move, because the drawn line is built from both.
    for (u32 k = 0; k < 3; ++k) e.set_previous(k, (s16)(e.position(k) >> 4));
    for (u32 k = 0; k < 3; ++k) e.set_position(k, e.position(k) + e.velocity(k));
    e.set_velocity(1, e.velocity(1) + p.gravity());
    // Axis 1 grows downwards, so a larger value lies below the floor.
    if (floor < e.position(1)) {
        // A spark starts with 1 life, or 2 when it bounces, so it ends at its first or second
        // floor contact. At 0 it stays in the table until the next update removes it.
        e.set_lives((u16)(e.lives() - 1));
        if (f & bits::bounce) {
            // Any non-zero fade starts the growth below, so this spark already reaches 257 in the
            // same step. A fade over the whole life takes precedence.
            if ((f & bits::fade_from_bounce) && e.lives() != 0 && !(f & bits::fade_over_life)) e.set_fade(1);
            e.set_position(1, floor);
            e.set_velocity(0, e.velocity(0) >> 1);
            // The rebound keeps a quarter of the fall speed: 80 downwards becomes 20 upwards,
            // while the sideways speeds are halved.
            e.set_velocity(1, -(e.velocity(1) >> 2));
            e.set_velocity(2, e.velocity(2) >> 1);
        }
    }
    if (f & bits::fade_over_life) {
        const u32 fade = (u32)e.fade() + e.fade_step();
        if (fade > spark_fade_end) {
            e.set_fade(spark_fade_end);
            // Passing the end of the fade ends the spark even if it never met the floor.
            e.set_lives(0);
        } else {
            e.set_fade((u16)fade);
        }
    } else if (e.fade() >= 1 && e.fade() < spark_fade_end) {
        // This fade stops growing at its end value and does not end the spark; the floor contact
        // does that.
        e.set_fade((u16)(e.fade() + fade_growth));
    }
}

}  // namespace

GUEST_FUNCTION(0x8008d048, spark_particles_init, (particle_group g) -> void) {
    charge(ctx, 12);
    const spark_state s(ctx, g.state());
    const spark_params p(ctx, g.params());
    s.set_live(0);
    // The first update takes this to -1, so the first burst comes without a wait.
    s.set_countdown(0);
    // Scaled to the 4 fraction bits of the spark positions it is compared with.
    s.set_floor((s32)p.floor() * 16);
    // Merges the type's behaviour flags into the group, where the update reads them.
    g.set_flags(g.flags() | p.flags());
}

// Removes dead sparks and moves the rest, then counts down to the next burst. New sparks are added
// after the move pass, so they first move in the following update.
GUEST_FUNCTION(0x8008d080, spark_particles_update, (particle_group g) -> void) {
    charge(ctx, 40);
    const u32 f = g.flags();
    const spark_state s(ctx, g.state());
    const spark_params p(ctx, g.params());
    const s32 floor = s.floor();
    u32 n = s.live();
    for (u32 i = 0; i < n;) {
        charge(ctx, 30);
        const spark_particle e = table_entry<spark_particle>(ctx, g.elements(), i);
        if (e.lives() == 0) {
            // The last spark fills the hole and the index stays put, so the moved spark is still
            // examined in this pass. Table order is not kept.
            if (i != n - 1) call<mem_copy>(ctx, e.at, g.elements() + spark_particle::record_size * (n - 1), spark_particle::record_size);
            --n;
            continue;
        }
        move(e, p, floor, f);
        ++i;
    }
    // An ending group throws no more sparks and is destroyed once its last one has gone.
    if (f & particle_group_bits::ending) {
        if (n == 0)
            call<particle_group_destroy>(ctx, g);
        else
            s.set_live((u16)n);
        return;
    }
    s.set_countdown((s16)(s.countdown() - 1));
    // The burst fires on reaching -1, so a countdown of 3 fires on the fourth update.
    if (s.countdown() != -1) {
        s.set_live((u16)n);
        return;
    }
    // Drawn before the capacity and flag checks, so the interval restarts even when no spark can
    // be thrown.
    s.set_countdown((s16)range(ctx, p.countdown_min(), p.countdown_max()));
    s32 burst = p.burst();
    const s32 room = (s32)g.capacity() - (s32)n;
    // Keeps the live count within the element table; a full table gives 0 and skips the burst and
    // its sound.
    if (burst > room) burst = room;
    if (burst == 0 || (f & bits::no_bursts)) {
        s.set_live((u16)n);
        return;
    }
    // The emitter's frame: placement x local rotation, the local origin placed.
    const gte_matrix place(ctx, g.placement()), local(ctx, g.local_matrix());
    s16 pr[9], c[9];
    for (u32 i = 0; i < 9; ++i) pr[i] = place.m(i);
    for (u32 col = 0; col < 3; ++col) {
        const s32 v[3] = {local.at_rc(0, col), local.at_rc(1, col), local.at_rc(2, col)};
        // Product of the two rotations, one column at a time, so each spark velocity needs a
        // single matrix product afterwards.
        for (u32 r = 0; r < 3; ++r) c[3 * r + col] = (s16)saturate16(mac_row(pr, r, v));
    }
    const s32 lt[3] = {(s16)local.t(0), (s16)local.t(1), (s16)local.t(2)};
    s32 origin[3];
    for (u32 r = 0; r < 3; ++r) origin[r] = saturate16((s64)place.t(r) + mac_row(pr, r, lt));
    const bool fading = (f & bits::fade_over_life) != 0;
    for (s32 b = 0; b < burst; ++b, ++n) {
        charge(ctx, 60);
        const spark_particle e = table_entry<spark_particle>(ctx, g.elements(), n);
        s32 v[3];
        for (u32 k = 0; k < 3; ++k) {
            const s32 spread = p.spread(k);
            // Centres the random part on zero: a spread of 10 draws from 0 to 20 and subtracts 10.
            v[k] = (s16)(p.velocity(k) + range(ctx, 0, 2 * spread) - spread);
        }
        for (u32 k = 0; k < 3; ++k) e.set_velocity(k, mac_row(c, k, v));
        for (u32 k = 0; k < 3; ++k) e.set_previous(k, (s16)origin[k]);
        e.set_lives((f & bits::bounce) ? 2 : 1);
        e.set_fade(0);
        // With an even division the fade reaches its end after fade_frames updates, and the spark
        // dies on the one after, since the test in move is for passing the end.
        e.set_fade_step(fading ? (u16)guest_sdiv((s32)spark_fade_end, (s32)p.fade_frames()).quot : fade_growth);
        // The spark starts one step out, so its line has length at once: origin 100 and velocity
        // 48 give 1648, which is 103 in whole units, with 100 as previous.
        for (u32 k = 0; k < 3; ++k) e.set_position(k, origin[k] * 16 + e.velocity(k));
    }
    s.set_live((u16)n);
    // Later updates then stop at the no_bursts check, while the sparks in flight carry on.
    if (f & bits::single_burst) g.set_flags(g.flags() | bits::no_bursts);
    if (const u32 sound = p.sound()) {
        const u32 id = sound + (u32)guest_sdiv(draw(ctx), (s32)p.sound_variants()).rem;
        guest_frame_of<sound_frame> frame(ctx);
        // The sound is placed at the table's first spark, which may come from an earlier burst.
        const spark_particle first(ctx, g.elements());
        for (u32 k = 0; k < 3; ++k) frame->position().set_v(k, first.position(k) >> 4);
        call<sound_play>(ctx, id, 0u, frame->position().at, 0u, 0);
    }
}

GUEST_FUNCTION(0x8008d7e8, spark_particles_draw, (particle_group g, render_view view) -> void) {
    charge(ctx, 40);
    const spark_state s(ctx, g.state());
    const spark_params p(ctx, g.params());
    const gte_matrix camera = view.rotation();
    s16 vr[9];
    for (u32 i = 0; i < 9; ++i) vr[i] = camera.m(i);
    const s32 minus[3] = {(s16)-(s16)camera.t(0), (s16)-(s16)camera.t(1), (s16)-(s16)camera.t(2)};
    gte_set_rotation(ctx, camera);
    // The translation is the rotation applied to the negated camera position, so the GTE computes
    // rotation x (point - camera).
    for (u32 r = 0; r < 3; ++r) gte_write_control(ctx, gte_trx + (int)r, (u32)mac_row(vr, r, minus));
    for (u32 i = 0; i < 3; ++i) gte_write_control(ctx, gte_rfc + (int)i, (u32)(s32)effect_far_colour(ctx, i));

    // The extra bit of shift averages the two depths summed below: 1000 and 1200 with a depth
    // shift of 4 give 2200 >> 5 = 68, the same as 1100 >> 4.
    const u32 ot = view.ot_entry(), entries = view.ot_count(), shift = (view.depth_shift() + 1) & 31;
    u32 write = packet_write_ptr(ctx);
    for (u32 i = 0; i < s.live(); ++i) {
        charge(ctx, 40);
        const spark_particle e = table_entry<spark_particle>(ctx, g.elements(), i);
        s16 head[3], tail[3];
        for (u32 k = 0; k < 3; ++k) {
            head[k] = (s16)(e.position(k) >> 4);
            // Extends the last step backwards by its own length: head 103 and previous 100 put the
            // tail at 97.
            tail[k] = (s16)(2 * e.previous(k) - head[k]);
        }
        gte_write_data(ctx, gte_vxy0, (u32)(u16)head[0] | (u32)(u16)head[1] << 16);
        gte_write_data(ctx, gte_vz0, (u32)(u16)head[2]);
        gte_write_data(ctx, gte_vxy0 + 2, (u32)(u16)tail[0] | (u32)(u16)tail[1] << 16);
        gte_write_data(ctx, gte_vz0 + 2, (u32)(u16)tail[2]);
        // Projects three vertices at once; the first two are the head and tail, and the third
        // result is not used.
        gte_command(ctx, gte_rtpt);
        // Later sparks would not fit either, so the loop stops, but the far colour is still
        // restored below.
        if (!(write + packet_bytes < packet_limit(ctx))) break;
        const gpu_mode_shaded_line_packet q(ctx, write);
        if (e.fade() == 0) {
            q.set_head_colour(p.head_colour());
            q.set_tail_colour(p.tail_colour());
        } else {
            gte_write_data(ctx, gte_rgb0, p.head_colour());
            gte_write_data(ctx, gte_rgb0 + 1, p.tail_colour());
            gte_write_data(ctx, gte_rgb0 + 2, p.tail_colour());
            gte_write_data(ctx, gte_rgbc, p.tail_colour());
            // The high byte of the fade picks the blend towards the far colour: a fade of 768 uses
            // entry 3.
            gte_write_data(ctx, gte_ir0, spark_fade_factors(ctx, (u32)e.fade() >> 8));
            gte_command(ctx, gte_dpct);
            q.set_head_colour(gte_read_data(ctx, gte_rgb0));
            q.set_tail_colour(gte_read_data(ctx, gte_rgb0 + 2));
        }
        q.set_mode(draw_mode);
        // Written after the head colour, because the GPU takes the command from the top byte of
        // that colour word.
        q.set_command(line_command);
        const u32 slot = ((gte_read_data(ctx, gte_sz1) & 0xffff) + (gte_read_data(ctx, gte_sz1 + 1) & 0xffff)) >> shift;
        // The write pointer has not moved yet, so the next spark reuses this partly filled packet.
        if (slot < lowest_slot || slot >= entries) continue;
        q.set_head_xy(gte_read_data(ctx, gte_sxy0));
        q.set_tail_xy(gte_read_data(ctx, gte_sxy0 + 1));
        const u32 at = ot + 4 * slot;
        q.set_tag(guest_read32(ctx, at) | 0x05000000);
        guest_write32(ctx, at, write & 0xffffff);
        write += packet_bytes;
        packet_write_ptr.set(ctx, write);
    }
    // Puts back the view's own far colour, which the effect colour replaced for the fading sparks.
    for (u32 k = 0; k < 3; ++k) gte_write_control(ctx, gte_rfc + (int)k, (u32)(s32)view.far_colour(k));
}
