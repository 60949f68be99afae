// The gun machine's timed events: request bits into counters, the emitters'
// explosion and flare, and the healing phase.
#include "tests/game/overlays/gun_machine/gun_machine_fixture.h"

#include "game/records/colour_keys.h"

using namespace gun_machine_test;
namespace bits = gun_machine_bits;

namespace {

struct timed_rig : gun_machine_rig {
    s32 explosion[3] = {};
    timed_rig() {
        created();
        rec.watch(explosion_spawn::address, 0, [this](guest_context& c) {
            for (u32 k = 0; k < 3; ++k) explosion[k] = (s32)guest_read32(c, c.a1() + 4 * k);
        });
        block().set_flags(0);
        block().set_state(0);
        colour_keys(ctx, image(0x14bd4)).set_table(0x8017abc0);
    }
    void run() { call<gun_machine_timed_events_tovak4e>(ctx); }
};

}  // namespace

// Each request once: its bit cleared, its mode bit set and its counter
// loaded from the generator (one step per draw).
TEST(gun_machine_timed_events, requests_load_the_counters) {
    struct row {
        u32 request;
        s32 state;
        u32 want_flags;
        u32 steps;
    };
    const row rows[] = {
        {bits::cannon_request, 0, bits::cannon_running, 1},
        {bits::shell_request, 0, bits::shell_running, 1},
        {bits::shell_request, 3, bits::shell_running, 0},  // C1 = 0 without a draw
        {bits::beam_request, 0, bits::beam_running, 1},
        {bits::beam_request, 2, bits::beam_running, 1},
        {bits::cannon_request | bits::shell_request, 0, bits::cannon_running | bits::shell_running, 2},
    };
    for (const row r : rows) {
        timed_rig h;
        const gun_machine_block b = h.block();
        b.set_state(r.state);
        b.set_cannon_counter(0xaaaa), b.set_shell_counter(0xaaaa), b.set_beam_counter(0xaaaa),
            b.set_beam_clip_counter(0xaaaa);
        b.set_flags(r.request);
        const u32 seed = game_random_seed(h.ctx);
        h.run();
        EXPECT_EQ(b.flags(), r.want_flags) << std::hex << r.request;
        EXPECT_EQ(game_random_seed(h.ctx), seed_after(seed, r.steps));
        u32 step = 1;
        const auto next = [&] { return draw_of(seed_after(seed, step++)); };
        if (r.request & bits::cannon_request)
            EXPECT_EQ(b.cannon_counter(), next() % 50 + 50);
        else
            EXPECT_EQ(b.cannon_counter(), 0xaaaa);
        if (r.request & bits::shell_request) {
            EXPECT_EQ(b.shell_counter(), r.state == 3 ? 0u : next() % 5 + 5);
        }
        if (r.request & bits::beam_request) {
            EXPECT_EQ(b.beam_counter(), next() % 150 + 150);
            EXPECT_EQ(b.beam_clip_counter(), 10);
        } else {
            EXPECT_EQ(b.beam_clip_counter(), 0xaaaa);
        }
        EXPECT_TRUE(h.to(explosion_spawn::address).empty());
    }
}

// In states 1 and 4 a beam request explodes at emitter A or B, through bone
// 3's matrix (32-bit results), and flares that emitter's group and light.
TEST(gun_machine_timed_events, beam_request_in_states_1_and_4_explodes_at_an_emitter) {
    for (s32 state : {1, 4}) {
        timed_rig h;
        const gun_machine_block b = h.block();
        const u32 e = state == 1 ? 0 : 1;
        const gte_matrix bone = h.bone(3).world();
        const s16 m[9] = {3000, -2000, 100, 2000, 3000, -50, -100, 60, 4096};
        const s32 t[3] = {100000, -500, 30000};
        for (u32 i = 0; i < 9; ++i) bone.set_m(i, m[i]);
        for (u32 i = 0; i < 3; ++i) bone.set_t(i, t[i]);
        const s16 p[3] = {123, -456, 789};
        for (u32 k = 0; k < 3; ++k) b.point(e).set_v(k, p[k]), b.point(1 - e).set_v(k, 7);
        b.set_state(state);
        b.set_flags(bits::beam_request);
        b.set_beam_counter(77);
        const u32 seed = game_random_seed(h.ctx);
        h.run();
        // The reference: translation + (rotation x point) >> 12, in integers.
        for (u32 r = 0; r < 3; ++r) {
            const s64 sum = (s64)m[3 * r] * p[0] + (s64)m[3 * r + 1] * p[1] + (s64)m[3 * r + 2] * p[2];
            EXPECT_EQ(h.explosion[r], (s32)(t[r] + (sum >> 12))) << r;
        }
        const auto spawned = h.to(explosion_spawn::address);
        ASSERT_EQ(spawned.size(), 1u);
        EXPECT_EQ(spawned[0].a0, image(0x14c4c));
        EXPECT_EQ(b.beam_counter(), 0);
        EXPECT_EQ(b.beam_clip_counter(), 10);
        EXPECT_EQ(b.flags(), bits::beam_running);
        EXPECT_EQ(game_random_seed(h.ctx), seed);
        const u32 group = 2 + e;  // the emitter groups were made third and fourth
        EXPECT_EQ(guest_read8(h.ctx, group_params(group) + 42), 3u);
        EXPECT_EQ(guest_read8(h.ctx, group_params(3 - e) + 42), 0u);
        EXPECT_EQ(guest_read32(h.ctx, group_state(group) + 4), 0x8017abc0u);
        const auto ramps = h.to(colour_ramp_build::address);
        ASSERT_EQ(ramps.size(), 1u);
        EXPECT_EQ(ramps[0].a0, image(0x14bd4));
        const point_light lit(h.ctx, b.light(e)), other(h.ctx, b.light(1 - e));
        EXPECT_EQ(lit.colour(0), 0x110);
        EXPECT_EQ(lit.colour(1), 0);
        EXPECT_EQ(lit.colour(2), 0x440);
        EXPECT_EQ(other.colour(2), 0);
    }
}

// An emitter without its group or light still explodes; nothing is written
// through the missing records.
TEST(gun_machine_timed_events, an_emitter_without_group_or_light_only_explodes) {
    timed_rig h;
    const gun_machine_block b = h.block();
    b.set_emitter_group(0, 0);
    b.set_light(0, 0);
    b.set_state(1);
    b.set_flags(bits::beam_request);
    h.run();
    EXPECT_EQ(h.to(explosion_spawn::address).size(), 1u);
    for (u32 a = 0; a < 0x100; a += 4) EXPECT_EQ(guest_read32(h.ctx, a), 0u) << a;
}

// The healing request starts the phase: counter, extension, fade and the held sound.
TEST(gun_machine_timed_events, healing_request_starts_the_phase) {
    for (s32 held : {-1, 55}) {
        timed_rig h;
        const gun_machine_block b = h.block();
        b.set_flags(bits::healing_request);
        b.set_healing_sound(held);
        const u32 seed = game_random_seed(h.ctx);
        h.run();
        EXPECT_EQ(b.flags(), bits::healing_running);
        EXPECT_EQ(b.healing_counter(), draw_of(seed_after(seed, 1)) % 150 + 150);
        const auto enabled = h.to(object_extensions_enable::address);
        ASSERT_EQ(enabled.size(), 1u);
        EXPECT_EQ(enabled[0].a0, extension_at);
        EXPECT_EQ(enabled[0].a1, 4u);
        const auto fades = h.to(screen_fade_start::address);
        ASSERT_EQ(fades.size(), 1u);
        EXPECT_EQ(fades[0].a0, image(0x14f24));
        const auto sounds = h.to(sound_play::address);
        if (held != -1) {
            EXPECT_TRUE(sounds.empty());
            EXPECT_EQ(b.healing_sound(), held);
            continue;
        }
        ASSERT_EQ(sounds.size(), 2u);
        EXPECT_EQ(sounds[0].a0, image(0x12110));
        EXPECT_EQ(sounds[0].a3, 0u);
        EXPECT_EQ(sounds[1].a0, image(0x120f4));
        EXPECT_EQ(sounds[1].a2, 0u);
        EXPECT_EQ(sounds[1].a3, b.healing_sound_address());
        EXPECT_EQ(b.healing_sound(), 101);
    }
}

// While healing the weakest live part (the lower index on a tie) gains 7;
// the phase ends when the counter has run out, when all parts are full or
// on a hit; the healing bit itself stays.
TEST(gun_machine_timed_events, healing_heals_the_weakest_part_until_it_ends) {
    struct row {
        s16 health[6];
        bool part_2_live;
        u16 counter;
        u32 extra_flags;
        s32 healed;  // part that gains 7, -1 none
        bool ends;
    };
    const row rows[] = {
        {{400, 350, 300, 300, 400, 400}, true, 5, 0, 2, false},
        {{400, 350, 300, 300, 400, 400}, false, 5, 0, 3, false},  // a part not found is no candidate
        {{400, 400, 400, 400, 400, 400}, true, 5, 0, -1, true},   // all full
        {{400, 350, 300, 300, 400, 400}, true, 50, bits::hit, 2, true},
        {{400, 350, 300, 300, 400, 400}, true, 0, 0, 2, true},    // run out
        {{400, 350, 300, 300, 400, 400}, true, 1, 0, 2, false},
        {{400, 350, 300, 300, 400, 400}, true, 0x8000, 0, 2, true},  // negative counts as run out
    };
    for (const row& r : rows) {
        timed_rig h;
        const gun_machine_block b = h.block();
        for (u32 k = 0; k < 6; ++k) game_object(h.ctx, part_object(k)).set_health(r.health[k]);
        h.part_live[2] = r.part_2_live;
        b.set_flags(bits::healing | bits::healing_running | r.extra_flags);
        b.set_healing_counter(r.counter);
        b.set_healing_sound(77);
        b.set_sound(66);
        h.run();
        for (u32 k = 0; k < 6; ++k)
            EXPECT_EQ(game_object(h.ctx, part_object(k)).health(), r.health[k] + ((s32)k == r.healed ? 7 : 0)) << k;
        EXPECT_TRUE(b.has(bits::healing));
        EXPECT_FALSE(b.has(bits::hit));
        EXPECT_EQ(b.has(bits::healing_running), !r.ends);
        EXPECT_EQ(b.healing_counter(), (u16)((r.healed < 0 ? 0 : r.counter) - 1));
        const auto sounds = h.to(sound_play::address);
        const auto stops = h.to(sound_stop::address);
        if (!r.ends) {
            EXPECT_TRUE(sounds.empty());
            EXPECT_TRUE(stops.empty());
            EXPECT_TRUE(h.to(object_extensions_disable::address).empty());
            continue;
        }
        const auto disabled = h.to(object_extensions_disable::address);
        ASSERT_EQ(disabled.size(), 1u);
        EXPECT_EQ(disabled[0].a0, extension_at);
        EXPECT_EQ(disabled[0].a1, 4u);
        ASSERT_EQ(h.to(screen_fade_start::address).size(), 1u);
        EXPECT_EQ(h.to(screen_fade_start::address)[0].a0, image(0x14f24));
        ASSERT_EQ(sounds.size(), 1u);
        EXPECT_EQ(sounds[0].a0, image(0x1212c));
        ASSERT_EQ(stops.size(), 2u);
        EXPECT_EQ(stops[0].a0, 77u);
        EXPECT_EQ(stops[0].a1, 1u);
        EXPECT_EQ(stops[1].a0, 66u);
        EXPECT_EQ(b.sound(), -1);
        EXPECT_EQ(b.healing_sound(), 77);  // the sound's owner link clears it
    }
}

// With no held sounds the end of the phase stops nothing.
TEST(gun_machine_timed_events, healing_end_without_sounds_stops_nothing) {
    timed_rig h;
    const gun_machine_block b = h.block();
    b.set_flags(bits::healing | bits::healing_running);
    b.set_healing_counter(0);
    b.set_healing_sound(-1);
    b.set_sound(-1);
    h.run();
    EXPECT_TRUE(h.to(sound_play::address).empty());
    EXPECT_TRUE(h.to(sound_stop::address).empty());
    EXPECT_EQ(h.to(object_extensions_disable::address).size(), 1u);
}

// A lost part stops the counters from state 6 on; the frame's marks are cleared.
TEST(gun_machine_timed_events, a_lost_part_stops_the_counters_from_state_6) {
    for (s32 state : {5, 6, 7, 18}) {
        timed_rig h;
        const gun_machine_block b = h.block();
        b.set_state(state);
        b.set_flags(bits::part_destroyed | bits::hit);
        b.set_cannon_counter(9), b.set_shell_counter(9), b.set_beam_counter(9), b.set_healing_counter(9);
        b.set_beam_clip_counter(9);
        h.run();
        const u16 want = state >= 6 ? 0 : 9;
        EXPECT_EQ(b.cannon_counter(), want) << state;
        EXPECT_EQ(b.shell_counter(), want);
        EXPECT_EQ(b.beam_counter(), want);
        EXPECT_EQ(b.healing_counter(), want);
        EXPECT_EQ(b.beam_clip_counter(), 9);
        EXPECT_EQ(b.flags(), 0u);
    }
}
