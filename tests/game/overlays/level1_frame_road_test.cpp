// Level 1 frame by frame on a synthetic tovak1 image: a help hint comes up
// through the help-hint update, turns its page and leaves for good; the
// control panel is worked and plays its outcome once; a scripted
// character's effect rises, damages a stand-in target and falls.
#include <cmath>

#include "game/library/geometry.h"
#include "game/declarations/main/game_flow/cutscene_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/models/models.h"
#include "game/records/character_record.h"
#include "game/records/collision_result.h"
#include "game/records/control_panel_block.h"
#include "tests/game/overlays/scripted_character/scripted_character_fixture.h"

using namespace scripted_character_test;

// Each call of the update is one frame, and the state between frames stays in the guest's help
// state and the hint entry, so the steps below depend on their order.
TEST(level1_frame_road, a_hint_comes_up_turns_its_page_and_leaves_for_good) {
    tovak1_machine h;
    h.ctx.sp() = game_machine::stack_top;
    constexpr u32 player = 0x80160000, character = 0x80160400;
    player_object.set(h.ctx, player);
    game_object(h.ctx, player).set_character(character);
    game_progress(h.ctx).set_level(1);
    game_progress(h.ctx).set_area(2);
    const help_hint entry = help_hint_table(h.ctx, 3);
    entry.set_key(1);
    // The area of -1 does not tie the entry to one area: the hint comes up although the progress
    // says area 2.
    entry.set_area(-1);
    entry.set_flags(0);
    entry.set_index(3);
    entry.set_handler(hint_zone_crouch::address());
    // The page entry as the game's code would leave it: sh a1, 6(a0); jr ra; nop.
    place_words(help_hint_page_entry, {0xa4850006, 0x03e00008, 0x00000000});
    bool in_zone = false;
    stub_at<zone_find_at_point>([&](guest_context& c) { c.v0() = in_zone && c.a1() == 32 ? 0x80170000 : 0; });
    const help_state_record s = help_state(h.ctx);

    call<help_hints_update>(h.ctx);
    EXPECT_EQ(s.current_hint(), 0);  // out of the zone: not offered
    in_zone = true;
    call<help_hints_update>(h.ctx);
    EXPECT_EQ(s.current_hint(), 3);
    character_record(h.ctx, character).set_state(0x40000000);  // crouching
    call<help_hints_update>(h.ctx);
    EXPECT_EQ(s.hint_page(), 1);
    // The limit of 200 turns a hint that never leaves into a failed check instead of an endless
    // loop.
    int frames = 0;
    while (s.current_hint() != 0 && frames < 200) {
        call<help_hints_update>(h.ctx);
        ++frames;
    }
    EXPECT_EQ(s.current_hint(), 0);
    EXPECT_EQ(s.shown_frames(), 91);  // left after more than 90 frames on screen
    EXPECT_EQ(entry.flags() & help_hint::read, help_hint::read);
    call<help_hints_update>(h.ctx);
    EXPECT_EQ(s.current_hint(), 0);  // marked read: never again
}

TEST(level1_frame_road, the_panel_is_worked_and_plays_its_outcome_once) {
    tovak1_machine h;
    h.ctx.sp() = game_machine::stack_top;
    constexpr u32 object = 0x80160000, entity = 0x80160400, block = 0x80160800, mesh = 0x80170000;
    current_object.set(h.ctx, object);
    game_object(h.ctx, object).set_entity(entity);
    game_object(h.ctx, object).set_private_block(block);
    const mesh_instance m(h.ctx, mesh);
    m.set_vertices(0x80171000);
    m.set_primitives(0x80172000);
    // The panel's data in the image: 12 bytes from 0x2eaa4, then three halfwords from 0x2eaa4 + 12
    // = 0x2eab0. It is written before panel_init so that the set-up and the updates both see it.
    for (u32 i = 0; i < 12; ++i) guest_write8(h.ctx, tovak1_image.address(0x2eaa4 + i), (u8)i);
    for (u32 i = 0; i < 3; ++i) guest_write16(h.ctx, tovak1_image.address(0x2eab0 + 2 * i), 1000);
    guest_write32(h.ctx, tovak1_image.address(0x225b8), 0xffffffff);
    h.rec.watch(mesh_instance_from_asset::address, mesh);
    h.rec.watch(object_send_message::address, 1);
    h.rec.watch_all({mesh_instance_attach::address, 0x80056d28, sound_play::address, sound_pitch_set::address,
                     sound_stop::address, cutscene_start::address});
    call<panel_init>(h.ctx);
    const control_panel_block b(h.ctx, block);
    // One press: the used flag stands for a single update and is then cleared, so that the
    // following frames run without it.
    const auto use = [&](const interact_point& p) {
        p.set_flags(interact_bits::used);
        call<panel_update>(h.ctx);
        p.set_flags(0);
    };
    use(b.cycle_point());
    use(b.confirm_point());
    // Long enough for the outcome to play; the counts below then show that the further frames
    // neither start the cutscene again nor send a third message.
    for (int f = 0; f < 200; ++f) call<panel_update>(h.ctx);
    EXPECT_EQ(h.rec.to(cutscene_start::address).size(), 1u);
    const auto told = h.rec.to(object_send_message::address);
    // Stops here on a wrong count, so the indexing below stays in range.
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].a0, 1669u);
    EXPECT_EQ(told[1].a0, 1658u);
    EXPECT_EQ(call<panel_message>(h.ctx, entity, object, 0u), 1u);
}

// The update, the hit pass and the placing together make one frame and share the effect's phase
// and reach through the character's block.
TEST(level1_frame_road, the_effect_rises_damages_a_stand_in_target_and_falls) {
    constexpr u32 target = 0x80177000;
    character_machine h;
    const scripted_character_block b = h.block();
    b.set_mesh_a(mesh_a), b.set_mesh_b(mesh_b), b.set_mesh_c(mesh_c);
    b.set_particles_a(group_a), b.set_particles_b(group_b);
    b.set_effect_sound(-1);
    b.set_flags(0x100);
    // Index 1024 is a quarter turn and is included: 4096 * sin(1024 * pi / 2048) = 4096. The cast
    // to u16 leaves the upper half of each entry 0.
    for (u32 a = 0; a <= 1024; ++a)  // the sine table's first quarter
        sine_cosine_table.set(h.ctx, a, (u16)(s16)std::lround(4096 * std::sin(a * M_PI / 2048)));
    for (u32 g : {group_a, group_b}) particle_group(h.ctx, g).set_placement(0x80175000 + (g & 0xfff));
    mesh_instance(h.ctx, mesh_c).set_placement(0x80175800);
    h.rec.watch_all({map_cell_lookup::address, sound_volume_set::address, object_resolve_overlap::address,
                     world_query::address, vector_normalize_short::address});
    // The ray always finds the target, so whether a hit is posted depends on the effect alone.
    h.rec.watch(ray_cast_objects::address, 0, [&](guest_context& c) {
        common_collision_result(c).set_object(target);
        c.v0() = 1;
    });
    std::vector<s16> reach_at_hit;
    h.rec.watch(object_post_hit::address, 0, [&](guest_context& c) {
        EXPECT_EQ(c.a1(), target);
        reach_at_hit.push_back(b.effect_reach());
    });
    const auto frame = [&] {
        call<scripted_character_update_tovak1>(h.ctx);
        call<scripted_character_hit_pass_tovak1>(h.ctx);
        call<scripted_character_effect_place_tovak1>(h.ctx);
    };
    call<scripted_character_effect_on_tovak1>(h.ctx);
    // Starts below 0 so that a first reach of 0 would still count as rising.
    s16 last = -1;
    for (int f = 0; f < 10; ++f) {
        frame();
        EXPECT_GT(b.effect_reach(), last);  // rising
        last = b.effect_reach();
    }
    EXPECT_EQ(b.effect_phase(), 11);
    frame();  // held
    EXPECT_EQ(b.effect_reach(), last);
    EXPECT_EQ(reach_at_hit.size(), 11u);  // every frame of the effect
    call<scripted_character_effect_off_tovak1>(h.ctx);
    // The fall takes as many frames as the phase had reached: 11 down to 0. The limit of 20 ends
    // the loop if it never gets there.
    int falling = 0;
    while (b.effect_phase() != 0 && falling < 20) {
        frame();
        ++falling;
    }
    EXPECT_EQ(falling, 11);
    EXPECT_EQ(b.effect_reach(), 0);
    frame();
    EXPECT_EQ(mesh_instance(h.ctx, mesh_a).flags() & 1, 1u);  // off: hidden
    // Counted after the mesh is hidden, so the next frame alone is compared.
    const size_t hits = reach_at_hit.size();
    frame();
    EXPECT_EQ(reach_at_hit.size(), hits);  // no ray while off
    EXPECT_EQ(h.rec.to(sound_play::address).size(), 1u);  // the looped sound, started once
}
