// The aiming gun's create and release handlers, run through tovak1's rows.
#include "tests/game/overlays/aiming_gun/aiming_gun_fixture.h"

using namespace aiming_gun_test;

TEST(aiming_gun_setup, create_sets_parts_slots_and_counters_by_variant) {
    struct create_case {
        u8 variant;
        u32 yaw_bone, pitch_bone, head_bone, entry, group;
        u8 flags_after;
        u32 extra_meshes;
    };
    // Variant 1 uses bone 8 for both pitch and head, and makes no extra meshes; its object flags
    // end without the 0x2 that variant 0 has.
    const create_case cases[] = {
        {0, 4, 5, 13, 99, 0x90, 0x7, 2},
        {1, 0, 8, 8, 108, 0x1b0, 0x5, 0},
    };
    for (const create_case& c : cases) {
        gun_machine h(c.variant);
        call<aiming_gun_create_tovak1>(h.ctx);
        const aiming_gun_block b = h.block();
        // The block keeps the address of the actor's command word, not its value, so bits written
        // there later are seen through it.
        EXPECT_EQ(b.command_word(), actor_at + actor_command_word);
        EXPECT_EQ(b.yaw_bone(), bone(h.ctx, c.yaw_bone).at);
        EXPECT_EQ(b.pitch_bone(), bone(h.ctx, c.pitch_bone).at);
        EXPECT_EQ(guest_read32(h.ctx, component_at + component_head_word), bone(h.ctx, c.head_bone).world().at);
        EXPECT_EQ(h.object().object_flags(), c.flags_after) << (int)c.variant;
        EXPECT_EQ(b.shots_left(), 48);
        EXPECT_EQ(b.sight_countdown(), 30);
        EXPECT_EQ(b.burst_timer(), 0);
        EXPECT_EQ(b.sound_counter(), 0);
        EXPECT_EQ(b.flash_a(), flash_a);
        EXPECT_EQ(b.flash_b(), flash_b);
        EXPECT_EQ(b.tracer(), tracer);
        EXPECT_EQ(guest_read16(h.ctx, shape_at + shape_a), 100u);
        EXPECT_EQ(guest_read16(h.ctx, shape_at + shape_b), 100u);
        ASSERT_EQ(h.rec.to(archive_entry_address::address).size(), 1u);
        EXPECT_EQ(h.rec.to(archive_entry_address::address)[0].a0, c.entry);
        const auto bind = h.rec.to(model_parts_bind::address);
        ASSERT_EQ(bind.size(), 1u);
        EXPECT_EQ(bind[0].a0, skeleton_at);
        EXPECT_EQ(bind[0].a1, group_base + c.group);
        EXPECT_EQ(bind[0].a2, 0u);
        // The fourth argument is an address, so the test reads the word behind it.
        EXPECT_EQ(guest_read32(h.ctx, bind[0].a3), 0u);  // the time word holds 0
        EXPECT_EQ(h.rec.to(tracer_create::address)[0].a1, 8u);
        // The count is 2 or 0, and it also decides below whether the block's two mesh words hold
        // instances or stay 0.
        EXPECT_EQ(h.rec.to(mesh_instance_from_asset::address).size(), c.extra_meshes);
        EXPECT_EQ(b.extra_mesh_a(), c.extra_meshes ? extra_a : 0u);
        EXPECT_EQ(b.extra_mesh_b(), c.extra_meshes ? extra_b : 0u);
    }
}

TEST(aiming_gun_setup, variant_0_places_its_extra_meshes_in_the_head_frame) {
    gun_machine h(0);
    call<aiming_gun_create_tovak1>(h.ctx);
    const auto made = h.rec.to(mesh_instance_from_asset::address);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0].a0, image_at + 0x2d02c);
    EXPECT_EQ(made[1].a0, image_at + 0x2d0a8);
    // The mesh is made on the world matrix of bone 13, variant 0's head bone, so the translations
    // checked next are offsets within the head's frame.
    EXPECT_EQ(made[0].a1, bone(h.ctx, 13).world().at);
    const gte_matrix a(h.ctx, extra_a_matrix), b(h.ctx, extra_b_matrix);
    EXPECT_EQ(a.t(0), 10);
    EXPECT_EQ(a.t(1), -20);
    EXPECT_EQ(a.t(2), 30);
    EXPECT_EQ(b.t(0), 11);
    EXPECT_EQ(b.t(2), 60);
    EXPECT_EQ(mesh_instance(h.ctx, extra_a).colour_offset(), 4);
    EXPECT_EQ(mesh_instance(h.ctx, extra_b).colour_offset(), 4);
    const auto attach = h.rec.to(mesh_instance_attach::address);
    ASSERT_EQ(attach.size(), 2u);
    EXPECT_EQ(attach[0].a1, view_at);
}

TEST(aiming_gun_setup, a_variant_without_head_parts_still_gets_its_effects_and_counters) {
    gun_machine h(2);
    call<aiming_gun_create_tovak1>(h.ctx);
    // Variant 2 gets no yaw bone and no parts are bound, yet the tracer and the 48 shots are
    // there. The update therefore has to cope with a yaw bone of 0 when the track bit is set.
    EXPECT_EQ(h.block().yaw_bone(), 0u);
    EXPECT_EQ(h.block().tracer(), tracer);
    EXPECT_EQ(h.block().shots_left(), 48);
    EXPECT_TRUE(h.rec.to(model_parts_bind::address).empty());
    // Tracking such a gun leaves the head alone but the fire request still fires.
    h.set_command(aiming_gun_bits::track | aiming_gun_bits::fire);
    call<aiming_gun_update_tovak1>(h.ctx);
    EXPECT_TRUE(h.rec.to(anim_part_matrix::address).empty());
    EXPECT_EQ(h.rec.to(tracer_place::address).size(), 1u);
}

TEST(aiming_gun_setup, release_frees_extra_meshes_and_effect_slots) {
    for (u8 variant : {0, 1}) {
        gun_machine h(variant);
        h.created();
        call<aiming_gun_release_tovak1>(h.ctx);
        const aiming_gun_block b = h.block();
        // All five handles go back to 0, so nothing later can draw or free through one already
        // released. For variant 1 the two mesh words were 0 before.
        for (u32 w : {b.extra_mesh_a(), b.extra_mesh_b(), b.flash_a(), b.flash_b(), b.tracer()}) EXPECT_EQ(w, 0u);
        const auto chain = h.rec.to(mesh_instance_release_chain::address);
        // Variant 1 holds no extra meshes, and its release must not pass 0 on to the chain
        // release.
        ASSERT_EQ(chain.size(), variant == 0 ? 2u : 0u);
        if (variant == 0) {
            EXPECT_EQ(chain[0].a0, extra_a);
            EXPECT_EQ(chain[1].a0, extra_b);
        }
    }
}

TEST(aiming_gun_setup, extra_meshes_that_could_not_be_made_stay_0_and_are_not_written) {
    gun_machine h(0);
    // Every mesh request now answers 0, which is how a failed creation looks to the create
    // handler.
    stub_at(mesh_instance_from_asset::address, 0u);
    guest_write32(h.ctx, 0x80000000 + 20, 0x5a5a5a5a);  // where a 0 instance's matrix word would be read
    call<aiming_gun_create_tovak1>(h.ctx);
    const aiming_gun_block b = h.block();
    EXPECT_EQ(b.extra_mesh_a(), 0u);
    EXPECT_EQ(b.extra_mesh_b(), 0u);
    // An instance of 0 has to be skipped before the attach as well as before the writes to its
    // matrix and colour.
    EXPECT_TRUE(h.rec.to(mesh_instance_attach::address).empty());
    EXPECT_EQ(guest_read32(h.ctx, 0x80000000 + 20), 0x5a5a5a5au);
    // A mesh that was made gets colour offset 4, so a 0 here shows that the colour write was
    // skipped too.
    EXPECT_EQ(mesh_instance(h.ctx, 0x80000000).colour_offset(), 0);
}
