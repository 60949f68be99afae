// The meter panel of level 2b on a fake mesh, with stand-in sounds and scenes.
#include <gtest/gtest.h>

#include "game/overlays/meter_panel/meter_panel.h"
#include "game/records/meter_panel_block.h"
#include "tests/game/overlays/level_2b/panel_fixture.h"

using namespace panel_test;

namespace {

// Mesh faces 2 to 7 form the meter. Position i in this list is also the light number, so light 4
// is face 6.
constexpr u32 meter_faces[6] = {2, 3, 4, 5, 6, 7};
constexpr u32 slot = 1;  // power byte 123

// A panel with power, an empty hum and a mesh of eight faces, ready for update without calling
// create. The id alone makes it the master (2324) or a plain panel (2325).
struct meter_machine : panel_machine {
    meter_panel_block block{ctx, block_at};
    meter_panel_entity panel{ctx, entity_at};
    explicit meter_machine(bool master = false, u8 power = 0) : panel_machine("tovak2b", 0x233d4) {
        mesh_make(ctx, mesh_at, 8, 4);
        // The panel reads its face numbers from this table in the image, so the test puts known
        // ones there.
        for (u32 i = 0; i < 6; ++i) guest_write32(ctx, image + 0x1ebb4 + 4 * i, meter_faces[i]);
        panel.set_id(master ? 2324 : 2325);
        panel.set_power_slot(slot);
        level_state_table.set(ctx, 122 + slot, power);
        block.set_mesh(mesh_at);
        // -1 stands for no hum playing. An update with power then starts one and stores its
        // handle.
        block.set_hum(-1);
    }
    // The colour of each meter face in table order; -1 marks a face whose four corners differ.
    std::vector<s32> faces() const {
        std::vector<s32> out;
        for (u32 f : meter_faces) out.push_back(face_colour(ctx, mesh_at, f));
        return out;
    }
    // The sound numbers in the order played, without the other arguments.
    std::vector<u32> sounds() const {
        std::vector<u32> out;
        for (const call5& c : to({play})) out.push_back(c.a0);
        return out;
    }
};

u32 scene_at(u32 offset) { return image + offset; }

}  // namespace

TEST(meter_panel_message, answers_and_effects_by_message) {
    struct message_case {
        const char* name;
        u32 message, argument;
        bool live;
        u32 flags, slot;
        u32 answer, flags_after;
        u8 power_after;
        s32 face_0;  // -1 untouched (0)
    };
    // Message 0 stores the low byte of the argument, so 0x103 gives power 3. Message 1 sets 0x10
    // and, on a live object without 0x20, lights face 0. Message 2 clears 0x10: 0x31 becomes 0x21.
    // Message 3 answers with bit 0x20. Other numbers, read as negative or not, change nothing and
    // answer 0.
    const message_case cases[] = {
        {"0 sets the power byte", 0, 0x103, true, 0, slot, 0, 0, 3, 0},
        {"0 with a slot past the six bytes writes nothing", 0, 2, true, 0, 6, 0, 0, 9, 0},
        {"1 live lights face 0", 1, 0, true, 0x1, slot, 0, 0x11, 9, 124},
        {"1 live and completed keeps face 0", 1, 0, true, 0x20, slot, 0, 0x30, 9, 0},
        {"1 entity only", 1, 0, false, 0x1, slot, 0, 0x11, 9, 0},
        {"2", 2, 0, true, 0x31, slot, 0, 0x21, 9, 0},
        {"3 completed", 3, 0, false, 0x31, slot, 0x20, 0x31, 9, 0},
        {"3 not completed", 3, 0, true, 0x11, slot, 0, 0x11, 9, 0},
        {"4", 4, 0, true, 0x11, slot, 0, 0x11, 9, 0},
        {"negative", 0xffffffffu, 0, true, 0x11, slot, 0, 0x11, 9, 0},
    };
    for (const message_case& c : cases) {
        meter_machine m;
        m.panel.set_power_slot(c.slot);
        // All six power bytes start at 9, so a write to a wrong slot shows up.
        for (u32 k = 122; k < 128; ++k) level_state_table.set(m.ctx, k, 9);
        (c.live ? m.o.set_flags_a(c.flags) : m.entity.set_flags(c.flags));
        // A null object sends the message to the flags kept in the entity; otherwise the object's
        // own flags are used. Each case fills and checks just the one it addresses.
        const u32 answer = call<meter_panel_message>(m.ctx, m.entity, c.live ? object_at : 0u, c.message, c.argument);
        EXPECT_EQ(answer, c.answer) << c.name;
        EXPECT_EQ(c.live ? m.o.flags_a() : m.entity.flags(), c.flags_after) << c.name;
        for (u32 k = 0; k < 6; ++k)
            EXPECT_EQ(level_state_table(m.ctx, 122 + k), k == slot ? c.power_after : 9) << c.name << " byte " << 122 + k;
        EXPECT_EQ(face_colour(m.ctx, mesh_at, 0), c.face_0) << c.name;
    }
}

TEST(meter_panel_state, a_slot_outside_0_to_5_reads_as_off) {
    meter_machine m;
    // Each byte holds its own index, so the answer tells which byte was read: slot 5 gives 127.
    for (u32 k = 122; k < 128; ++k) level_state_table.set(m.ctx, k, (u8)k);
    for (u32 s : {0u, 5u}) {
        m.panel.set_power_slot(s);
        EXPECT_EQ(call<meter_panel_state>(m.ctx), 122 + s);
    }
    // 6 is the first slot past the end. 0x80000000 is negative as a signed number, so an upper
    // limit tested with signed numbers alone would let it through.
    for (u32 s : {6u, 0x80000000u}) {
        m.panel.set_power_slot(s);
        EXPECT_EQ(call<meter_panel_state>(m.ctx), 0u) << s;
    }
}

TEST(meter_panel_update, hum_band_and_pitch_by_state) {
    struct state_case {
        u8 state;
        s32 lo, hi, pitch;  // pitch 0: none set
    };
    // The power picks the band the colours swing in and the pitch of the hum. State 4 lies past
    // the known ones: the hum still starts, but no pitch is set and the faces stay at 0.
    const state_case cases[] = {{0, 0, 0, 0}, {1, 0, 40, 6144}, {2, 40, 80, 6912}, {3, 80, 120, 7936}, {4, 0, 0, 0}};
    for (const state_case& c : cases) {
        for (s32 sine : {-4096, -1, 0, 1234, 4095}) {
            meter_machine m(true, c.state);  // the master never glitches
            m.block.set_phase(100), m.block.set_phase_step(30);
            // The phase advances before the table is read, so 100 + 30 means entry 130. The sine
            // is the signed low half of the word; the filled upper half must not leak into the
            // result.
            sine_cosine_table.set(m.ctx, 130, (u32)(u16)(s16)sine | 0x5a5a0000u);
            call<meter_panel_update>(m.ctx);
            // The sine is moved from -4096..4095 to 0..8191 and scaled to the band. State 2 with
            // sine 1234 gives 40 + 40 * 5330 / 8192 = 66. Rounding down keeps the top just out of
            // reach: sine 4095 gives 79, not 80.
            const s32 v = c.lo + (s32)((s64)(c.hi - c.lo) * (sine + 4096) / 8192);
            EXPECT_EQ(m.faces(), std::vector<s32>(6, v)) << (int)c.state << " " << sine;
            EXPECT_EQ(m.block.phase(), 130);
            if (c.state == 0) {
                EXPECT_TRUE(m.to({play}).empty());
                EXPECT_EQ(m.block.hum(), -1);
            } else {
                // The hum is played at the object's position field, and the pitch call must then
                // use the handle that this play returned.
                EXPECT_EQ(m.to({play}), (std::vector<call5>{{play, 194, 0, object_at + 40, 0}}));
                EXPECT_EQ(m.block.hum(), first_handle);
            }
            const std::vector<call5> pitches = m.to({pitch});
            if (c.pitch == 0) EXPECT_TRUE(pitches.empty()) << (int)c.state;
            else EXPECT_EQ(pitches, (std::vector<call5>{{pitch, (u32)first_handle, 1, (u32)c.pitch, 0}}));
        }
    }
    // Power gone: the hum stops.
    meter_machine m(true, 0);
    m.block.set_hum(0x44);
    call<meter_panel_update>(m.ctx);
    EXPECT_EQ(m.to({stop}), (std::vector<call5>{{stop, 0x44, 1, 0, 0}}));
    EXPECT_EQ(m.block.hum(), -1);
}

TEST(meter_panel_update, glitch_two_chances_in_64_not_on_the_master) {
    // The same random step the game takes, so the test can foresee each draw from the seed.
    auto next = [](u32 s) { return s * 0x41c64e6du + 12345u; };
    u32 hit = 0, miss = 0;
    // Finds the smallest seed whose first draw glitches and the smallest whose first draw does
    // not. Zero means not found yet, which works because the search starts at 1.
    for (u32 s = 1; hit == 0 || miss == 0; ++s) ((next(s) >> 16) & 0x3f) < 2 ? (hit = hit ? hit : s) : (miss = miss ? miss : s);
    for (bool master : {false, true})
        for (u32 seed : {hit, miss}) {
            meter_machine m(master, 2);
            m.block.set_phase(0), m.block.set_phase_step(25);
            game_random_seed.set(m.ctx, seed);
            call<meter_panel_update>(m.ctx);
            const bool glitch = !master && seed == hit;
            // A glitch sets a pause of 6 and holds the phase at 0; a normal frame moves it by the
            // step of 25.
            EXPECT_EQ(m.block.pause(), glitch ? 6 : 0) << master << " " << seed;
            EXPECT_EQ(m.block.phase(), glitch ? 0 : 25);
            // The second draw picks one of the three sounds 195 to 197.
            const u32 n = ((next(next(seed)) >> 16) & 0x7fff) % 3;
            const std::vector<u32> expected = glitch ? std::vector<u32>({194, 195 + n}) : std::vector<u32>({194});
            EXPECT_EQ(m.sounds(), expected);
            // The seed shows how many draws were made: none on the master, one on a miss, two on a
            // hit. An extra draw would shift every later random result.
            EXPECT_EQ(game_random_seed(m.ctx), master ? seed : glitch ? next(next(seed)) : next(seed));
            if (glitch) { EXPECT_EQ(m.faces(), std::vector<s32>(6, 0)); }  // band 0 .. 0 in a pause
        }
}

TEST(meter_panel_update, countdown_light_moves_every_3_frames_and_ends_by_owner) {
    {
    meter_machine run(true, 3);  // the master: no glitch
    // The light moves when the count left divides by 3. From 150 the frames leave 149, 148, 147,
    // so the third frame steps the light from 0 round to 5 and the sixth, at 144, to 4.
    run.block.set_countdown(150), run.block.set_light(0);
    std::vector<s16> lights;
    for (int f = 0; f < 6; ++f) {
        call<meter_panel_update>(run.ctx);
        lights.push_back(run.block.light());
    }
    EXPECT_EQ(lights, (std::vector<s16>{0, 0, 5, 5, 5, 4}));
    std::vector<s32> lit(6, 0);
    // Light 4 shows 121 and the other faces go dark; the band of state 3 is not painted during a
    // countdown.
    lit[4] = 121;
    EXPECT_EQ(run.faces(), lit);
    }

    struct end_case {
        const char* name;
        bool master_owned;
        u32 flags;
        u8 byte_125;
        std::vector<call5> calls;
        u8 byte_120;
    };
    // The stored owner decides, not the id, which is the master's in all four cases. Byte 120
    // becomes 1 when the master's countdown ends with byte 125 clear. Only if 0x10 is set as well
    // is item 154 taken, before its scene starts.
    const end_case cases[] = {
        {"not the master's", false, 0x10, 0, {{scene, scene_at(0x1ece4), 0, 0, 0}}, 0},
        {"master armed", true, 0x10, 0, {{take, 154, 0, 0, 0}, {scene, scene_at(0x1ee94), 0, 0, 0}}, 1},
        {"master armed, byte 125 set", true, 0x10, 1, {{scene, scene_at(0x1ed50), 0, 0, 0}}, 0},
        {"master not armed", true, 0, 0, {{scene, scene_at(0x1ed50), 0, 0, 0}}, 1},
    };
    for (const end_case& c : cases) {
        meter_machine m(true, 3);
        // One frame is left, so this update brings the count to 0 and runs the ending.
        m.block.set_countdown(1), m.block.set_light(2);
        m.block.set_countdown_owner(c.master_owned ? 1 : 0);
        m.o.set_flags_a(c.flags);
        level_state_table.set(m.ctx, 125, c.byte_125);
        call<meter_panel_update>(m.ctx);
        EXPECT_EQ(m.to({scene, take}), c.calls) << c.name;
        EXPECT_EQ(level_state_table(m.ctx, 120), c.byte_120) << c.name;
        EXPECT_EQ(m.block.light(), 1) << "the last step comes at 0";
        EXPECT_EQ(m.block.countdown(), 0);
    }
}

TEST(meter_panel_update, a_pause_in_a_countdown_paints_six_faces_122_with_six_sounds) {
    meter_machine m(false, 3);
    m.block.set_countdown(10), m.block.set_pause(3);
    call<meter_panel_update>(m.ctx);
    EXPECT_EQ(m.faces(), std::vector<s32>(6, 122));
    // The hum comes first, then sound 202 once for each of the six faces.
    EXPECT_EQ(m.sounds(), (std::vector<u32>{194, 202, 202, 202, 202, 202, 202}));
}

TEST(meter_panel_update, use_by_state_and_master) {
    struct use_case {
        const char* name;
        bool master;
        u8 state;
        u32 flags;
        s16 countdown;
        u8 byte_120, byte_125;
        std::vector<u32> sounds;  // after the hum
        std::vector<call5> calls;
        s16 countdown_after;
        u32 flags_after;
        s32 face_0;
    };
    // Powers 1 and 2 only answer a press with a scene. Power 3 starts a countdown of 150, which
    // already loses one in the same frame, hence 149; a press while one runs does not restart it.
    // An armed master gains 0x20 and face colour 125. If byte 120 is already set, it goes straight
    // to the item and the scene instead.
    const use_case cases[] = {
        {"state 1", false, 1, 0, 0, 0, 0, {199}, {{scene, scene_at(0x1ec78), 0, 0, 0}}, 0, 0, 0},
        {"state 2 master", true, 2, 0x10, 0, 0, 0, {199}, {{scene, scene_at(0x1ec78), 0, 0, 0}}, 0, 0x10, 0},
        {"state 3 idle", false, 3, 0, 0, 0, 0, {198, 199}, {}, 149, 0, 0},
        {"state 3 running", false, 3, 0, 40, 0, 0, {199}, {}, 39, 0, 0},
        {"master not armed", true, 3, 0, 0, 0, 0, {198, 199}, {}, 149, 0, 0},
        {"master armed", true, 3, 0x10, 0, 0, 0, {198, 199}, {}, 149, 0x30, 125},
        {"master armed after its step", true, 3, 0x10, 0, 1, 0, {199},
         {{take, 154, 0, 0, 0}, {scene, scene_at(0x1ee94), 0, 0, 0}}, 0, 0x30, 125},
        {"master completed, byte 125 is 1", true, 3, 0x30, 0, 1, 1, {198, 199}, {}, 149, 0x30, 0},
    };
    for (const use_case& c : cases) {
        meter_machine m(c.master, c.state);
        // A held hum keeps sound 194 out of the list, which leaves just the sounds of the press.
        m.block.set_hum(0x50);  // the hum already plays
        m.block.set_countdown(c.countdown);
        m.o.set_flags_a(c.flags);
        level_state_table.set(m.ctx, 120, c.byte_120);
        level_state_table.set(m.ctx, 125, c.byte_125);
        game_random_seed.set(m.ctx, 1);  // seed 1: no glitch in the first frame
        m.block.point().set_flags(interact_bits::used);
        call<meter_panel_update>(m.ctx);
        EXPECT_EQ(m.sounds(), c.sounds) << c.name;
        EXPECT_EQ(m.to({scene, take}), c.calls) << c.name;
        EXPECT_EQ(m.block.countdown(), c.countdown_after) << c.name;
        EXPECT_EQ(m.o.flags_a(), c.flags_after) << c.name;
        EXPECT_EQ(face_colour(m.ctx, mesh_at, 0), c.face_0) << c.name;
        // 149 marks the cases where this press started the countdown; only then has the owner just
        // been written.
        if (c.countdown_after == 149) { EXPECT_EQ(m.block.countdown_owner(), c.master ? 1 : 0) << c.name; }
    }
}

TEST(meter_panel_create, mesh_point_mode_colour_and_random_phase) {
    for (u32 flags : {0u, 0x10u, 0x30u}) {
        meter_machine m;
        m.o.set_flags_a(flags);
        colour_keys(m.ctx, image + 0x1ebcc).set_table(0x80170000);
        game_random_seed.set(m.ctx, 7);
        call<meter_panel_create>(m.ctx);
        // The first draw gives the phase, the second the step, which lies between 20 and 51.
        // Swapping the draws would change both.
        const u32 s1 = 7u * 0x41c64e6du + 12345u, s2 = s1 * 0x41c64e6du + 12345u;
        EXPECT_EQ(m.block.phase(), (s1 >> 16) & 0xfff);
        EXPECT_EQ(m.block.phase_step(), ((s2 >> 16) & 0x1f) + 20);
        EXPECT_EQ(m.block.hum(), -1);
        EXPECT_EQ(mesh_instance(m.ctx, mesh_at).colour_table(), 0x80170000u);
        EXPECT_EQ(m.to({interact_point_attach::address}),
                  (std::vector<call5>{{interact_point_attach::address, block_at + 4, mesh_at, 0, 0}}));
        // Face 0 shows the stored progress: 123 at first, 124 once 0x10 is set, 125 when 0x20 is
        // set too.
        EXPECT_EQ(face_colour(m.ctx, mesh_at, 0), flags == 0 ? 123 : flags == 0x10 ? 124 : 125);
    }
}

TEST(meter_panel_update, a_meter_face_past_the_mesh_gets_no_write) {
    meter_machine m(true, 0);
    guest_write32(m.ctx, image + 0x1ebb4 + 4 * 5, 8);  // one past the 8 faces
    // The vertices follow directly after the eight faces, so a ninth face would land on vertex
    // data.
    const u32 past = face(m.ctx, mesh_at, 8).at;
    // The pattern must not be zero: with no power the panel paints 0, and such a write would not
    // show on empty memory.
    for (u32 w = 0; w < 8; ++w) guest_write32(m.ctx, past + 4 * w, 0x66666666);
    call<meter_panel_update>(m.ctx);
    for (u32 w = 0; w < 8; ++w) EXPECT_EQ(guest_read32(m.ctx, past + 4 * w), 0x66666666u);
}
