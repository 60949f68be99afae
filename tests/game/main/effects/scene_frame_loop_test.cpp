// A frame loop of the whole-picture effects: a scope switch of the view modes,
// a letterboxed cutscene with two actors, a level with an ambient particle
// field, and the closing noise fade to its end.
#include <gtest/gtest.h>

#include "game/kernel/debug_text.h"
#include "game/kernel/display.h"
#include "game/kernel/render_views.h"
#include "game/kernel/texture_sets.h"
#include "game/library/gpu_lib.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/view_modes_decl.h"
#include "game/declarations/main/game_flow/cutscene_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/records/audio_options.h"
#include "game/records/world_material.h"
#include "tests/game/main/call_recorder.h"
#include "tests/game/main/effects/effect_fixture.h"

namespace {

constexpr u32 scope_enter = 0x80070900, scope_frame = 0x80070910, scope_exit = 0x80070920;
constexpr u32 scene_at = 0x80174000, actors_at = 0x80175000, settings_at = 0x80176000;
constexpr u32 materials_at = 0x80176100, material_at = 0x80176300, script_at = 0x80176400;

// Fixture for running several effects together over many frames. The constructor sets up the
// tables they look things up in and records calls that leave the effects, and frame() then runs
// one frame in a fixed order. The recorder's callback keeps a pointer to this object, so it must
// not be copied or moved.
struct scene_loop : mesh_bench {
    call_recorder log;
    u32 next_actor = actors_at;

    scene_loop() {
        // Only mode 2 has functions of its own and the mask flag. Every other mode has 0 in all
        // three places, so any recorded scope call must come from mode 2.
        for (u32 m = 0; m < view_mode_count; ++m) {
            const view_mode_entry e = view_mode_table(ctx, m);
            e.set_flags(m == 2 ? view_mode_bits::set_mask : 0);
            e.set_enter(m == 2 ? scope_enter : 0);
            e.set_frame(m == 2 ? scope_frame : 0);
            e.set_exit(m == 2 ? scope_exit : 0);
        }
        log.watch_all({scope_enter, scope_frame, scope_exit, spawn_template_set::address, object_set_position::address,
                       actor_script_call::address, display_off::address, music_volume_set::address,
                       text_printf::address});
        // Takes the role of the spawner: it clears a block of 0x400 bytes, returns its address in
        // v0 and moves on to the next block. The first actor is therefore at actors_at and the
        // second at actors_at + 0x400.
        log.watch(object_spawn_from_template::address, 0, [this](guest_context& c) {
            for (u32 k = 0; k < 0x400; k += 4) poke32(next_actor + k, 0);
            c.v0() = next_actor;
            next_actor += 0x400;
        });
        call<view_mode_reset>(ctx);
        fade_create_table.set(ctx, 0, 0);
        fade_create_table.set(ctx, 1, noise_fade_create::address);
        fade_step_table.set(ctx, 0, fade_colour_step::address);
        fade_step_table.set(ctx, 1, noise_fade_step::address);
        texture_slot_table.set(ctx, materials_at);
        // The table holds one 4-byte pointer per material, so the noise fade finds its record, and
        // with it the width and height set below, through this one entry.
        poke32(materials_at + 4 * noise_fade_material, material_at);
        world_material(ctx, material_at).set_width(128);
        world_material(ctx, material_at).set_height(60);
        const audio_options_record a(ctx, audio_options);
        a.set_effects_setting(0x3fff);
        a.set_music_setting(100);
    }
    // One frame as the session loop orders these steps; the picture's
    // ordering table and packet buffer start empty.
    void frame() {
        // Every entry is reset to the end mark and the packet pointer goes back to the start, so
        // packets() afterwards shows this frame's output alone.
        for (u32 i = 0; i < view().ot_count(); ++i) poke32(ot_at + 4 * i, prim_tag_end);
        packet_write_ptr.set(ctx, packets_at);
        scratch_ot_current.set(ctx, ot_at);
        scratch_ot_count.set(ctx, view().ot_count());
        // The update comes before the mode's frame function because a requested change takes
        // effect in it. A scope that is being left thus gets its exit call and no further frame
        // call.
        call<view_mode_update>(ctx);
        call<view_mode_frame>(ctx);
        if (cutscene_current(ctx) != 0) call<letterbox_update>(ctx);
        fade_freed = call<screen_fade_update>(ctx) == 1;
    }
    bool fade_freed = false;
    // Returns the first word of the first packet in the last table entry, which the GPU reaches
    // first, or 0 if that entry is empty. Command 0xe6 sets the mask mode, with bit 0 making drawn
    // pixels set the mask bit.
    u32 mask_word() const {
        const auto p = packets(view().ot_count() - 1);
        return p.empty() ? 0 : p[0].words[0];
    }
};

TEST(scene_frame_loop, scope_cutscene_ambient_field_and_closing_fade) {
    scene_loop s;
    guest_context& ctx = s.ctx;

    // Level start: the ambient field.
    const ambient_particles_desc d(ctx, settings_at);
    d.set_count(31);
    game_random_seed.set(ctx, 11);
    call<ambient_particles_create>(ctx, d);
    ASSERT_NE(ambient_field(ctx), 0u);
    EXPECT_EQ(ambient_particle_field(ctx, ambient_field(ctx)).count(), 30u);

    // The scope: set at once, then requested back to the normal view.
    s.frame();
    EXPECT_EQ(s.mask_word(), 0xe6000000u);
    call<view_mode_set>(ctx, 2);
    // view_mode_set has already entered the scope, so its frame function can run without an
    // update. This makes the first of the two scope_frame calls expected below; s.frame() makes
    // the second.
    call<view_mode_frame>(ctx);
    s.frame();
    EXPECT_EQ(s.mask_word(), 0xe6000001u);
    call<view_mode_request>(ctx, 0);
    s.frame();
    EXPECT_EQ(s.mask_word(), 0xe6000000u);
    EXPECT_EQ(s.log.order(), (std::vector<u32>{scope_enter, scope_frame, scope_frame, scope_exit}));
    // Starts the record afresh, so the counts further down leave out the scope's calls.
    s.log.calls.clear();

    // A cutscene: two actors, the letterbox closing over 13 frames.
    for (u32 k = 0; k < cutscene_record::record_size; k += 4) poke32(scene_at + k, 0);
    cutscene_current.set(ctx, scene_at);
    letterbox(ctx).set_active(1);
    letterbox(ctx).set_height(240);
    letterbox(ctx).set_target(136);
    call<object_spawn_to_slot>(ctx, 0u, (u16)5, (u8)0, (s16)100, (s16)0, (s16)100, (u16)0);
    call<object_spawn_to_slot>(ctx, 1u, (u16)6, (u8)0, (s16)-100, (s16)0, (s16)100, (u16)0);
    const cutscene_record scene(ctx, scene_at);
    EXPECT_EQ(scene.actors(0), actors_at);
    EXPECT_EQ(scene.actors(1), actors_at + 0x400);
    // One bit per filled slot: slots 0 and 1 give 0x1 | 0x2.
    EXPECT_EQ(scene.marked_actors(), 0x3u);
    u32 bar_frames = 0;
    for (u32 f = 0; f < 13; ++f) {
        s.frame();
        if (!s.packets(letterbox_ot_entry).empty()) ++bar_frames;
    }
    // One of the 13 frames draws no bar. The picture closes from 240 to 136 lines, 104 / 13 = 8 a
    // frame, and stays centred, so its top ends at (240 - 136) / 2 = 52.
    EXPECT_EQ(bar_frames, 12u);
    EXPECT_EQ(s.view().rect().y(), 52);
    EXPECT_EQ(s.view().rect().h(), 136);
    const script_call_request q(ctx, settings_at + 0x40);
    // With by_id at 0 the target is a slot of the cutscene, so target 1 must reach the second
    // actor spawned.
    q.set_by_id(0);
    q.set_target(1);
    q.set_script(script_at);
    call<object_script_call>(ctx, q);
    ASSERT_EQ(s.log.to(actor_script_call::address).size(), 1u);
    EXPECT_EQ(s.log.to(actor_script_call::address)[0].a0, actors_at + 0x400);
    // With no current cutscene, frame() stops calling the letterbox update for the rest of the
    // test.
    cutscene_current.set(ctx, 0);

    // The closing fade: 120 ramp frames (the first in the start call), two
    // tail frames, sound and music down to 0 and the display off at the end.
    call<screen_fade_start_kind>(ctx, 1u, 1u, 0x28u);
    ASSERT_NE(screen_fade_record(ctx), 0u);
    EXPECT_TRUE(hud_flags(ctx) & hud_cutscene);
    u32 updates = 0, noisy_frames = 0;
    // The limit of 200 ends the loop if the fade is never freed, so the test then fails on its
    // counts and does not hang.
    while (!s.fade_freed && updates < 200) {
        s.frame();
        ++updates;
        if (s.packets(0).size() > 4) ++noisy_frames;
    }
    // The start call already did the first of the 120 ramp frames, which leaves 119 noisy updates.
    // The two tail frames bring the total to 121, and the last of them frees the record.
    EXPECT_EQ(updates, 121u);
    EXPECT_EQ(noisy_frames, 119u);
    EXPECT_EQ(screen_fade_record(ctx), 0u);
    EXPECT_EQ(s.log.to(display_off::address).size(), 1u);
    EXPECT_EQ(s.log.to(text_printf::address).size(), 120u);
    const audio_options_record a(ctx, audio_options);
    EXPECT_EQ(a.effects_volume(), 0);
    EXPECT_EQ(a.music_level(), 0);
}

}  // namespace
