// The armed turret's set-up per weapon kind, the shared beam geometry, the
// release, and where its rows lie in the four images.
#include "tests/game/overlays/hud_armed_unit/hud_armed_unit_fixture.h"

using namespace armed_unit_test;

// Checks what set-up resets, what it links to the carrier and the gun bone, and which meshes each
// weapon kind gets.
TEST(hud_armed_unit_turret, setup_by_variant) {
    struct variant_case {
        u8 variant;
        u32 model_entry;
        u32 meshes;                // effect meshes from the asset
        bool beam;
        std::vector<s16> phases;   // of the effect meshes, in order
    };
    // Kinds 0 and 2 share model entry 124 and differ in their meshes; kind 1 has its own model and
    // no mesh. The phases of kind 2 are 8 apart, so its four meshes do not show the same colour
    // step.
    const variant_case cases[] = {
        {0, 124, 1, true, {16}},
        {1, 127, 0, false, {}},
        {2, 124, 4, false, {0, 8, 16, 24}},
        {7, 124, 1, true, {16}},  // never spawned: built as the beam turret
    };
    for (const variant_case& c : cases) {
        armed_machine h;
        h.set_variant(c.variant);
        // The chance and the bits start as junk because set-up has to clear them itself; zeros
        // here would hide a missing reset.
        actor(h.ctx, turret_at).set_firing_chance(99);
        actor(h.ctx, turret_at).set_bits(0xffffffff);
        bone(h.ctx, turret_at, 1).set_flags(0x1);
        const gte_matrix rest = bone(h.ctx, turret_at, 1).local();
        // Nine different values, 100 to 108, make a swapped or skipped element show when the rest
        // rotation is compared.
        for (u32 i = 0; i < 9; ++i) rest.set_m(i, (s16)(100 + i));
        h.setup();
        const hud_armed_unit_turret_block p = turret_block(h.ctx);
        EXPECT_EQ(actor(h.ctx, turret_at).firing_chance(), 0) << (int)c.variant;
        EXPECT_EQ(actor(h.ctx, turret_at).bits(), 0u);
        EXPECT_EQ(p.carrier(), carrier_at);
        EXPECT_EQ(p.gun_bone(), bone(h.ctx, turret_at, 1).at);
        // Set-up adds bit 0x8 to the gun bone's flags and keeps the 0x1 set above.
        EXPECT_EQ(bone(h.ctx, turret_at, 1).flags(), 0x9u);
        for (u32 i = 0; i < 9; ++i) EXPECT_EQ(p.rest_rotation(i), (s16)(100 + i));
        EXPECT_EQ(p.yaw(), 0);
        EXPECT_EQ(p.pitch(), 0);
        EXPECT_EQ(skeleton_record(h.ctx, turret_at + skeleton_off).flags(), 0x20u);
        // The model comes after the meshes, from the entry's word +12.
        const auto archive = h.rec.to(archive_entry_address::address);
        ASSERT_EQ(archive.size(), 1u);
        EXPECT_EQ(archive[0].a0, c.model_entry);
        const auto model = h.rec.to(model_resource_apply::address);
        ASSERT_EQ(model.size(), 1u);
        EXPECT_EQ(model[0].a0, turret_at + skeleton_off);
        EXPECT_EQ(model[0].a1, part_data);
        EXPECT_EQ(model[0].a2, 0u);
        // The model call must be the last one recorded, after the mesh calls, whichever kind is
        // built.
        EXPECT_EQ(h.rec.order().back(), model_resource_apply::address);
        // Effect meshes: the module's asset on the shared identity, nearer by
        // 6, in the world view, hidden, their phases.
        const auto made = h.rec.to(mesh_instance_from_asset::address);
        ASSERT_EQ(made.size(), c.meshes);
        // Meshes are numbered in the order they are made. The beam takes number 0 when there is
        // one, so the first effect mesh is then number 1.
        const u32 first = c.beam ? 1 : 0;  // the beam mesh is made first
        for (u32 k = 0; k < c.meshes; ++k) {
            EXPECT_EQ(made[k].a0, image(0x30468));
            EXPECT_EQ(made[k].a1, 0x801030d0u);
            const mesh_instance m(h.ctx, mesh(first + k));
            EXPECT_EQ(m.depth_bias(), -6);
            EXPECT_EQ(m.flags() & 1, 1u);
            EXPECT_EQ(m.colour_offset(), c.phases[k]);
        }
        const auto attached = h.rec.to(mesh_instance_attach::address);
        // The beam mesh is attached to the world view as well, which makes two attachments for a
        // beam turret against one mesh from the asset.
        ASSERT_EQ(attached.size(), c.meshes + (c.beam ? 1 : 0));
        for (const auto& a : attached) EXPECT_EQ(a.a1, view_at);
        EXPECT_EQ(h.rec.to(mesh_instance_create::address).size(), c.beam ? 1u : 0u);
        if (c.beam) {
            EXPECT_EQ(p.beam(), mesh(0));
            EXPECT_EQ(p.flare(), mesh(1));
        } else if (c.meshes == 4) {
            // The blast is made before the three flashes, so it gets phase 0 and they get 8, 16
            // and 24.
            EXPECT_EQ(p.blast(), mesh(0));
            for (u32 k = 0; k < 3; ++k) EXPECT_EQ(p.flash(k), mesh(1 + k));
            EXPECT_EQ(p.beam(), 0u);
        } else {
            // The handles a kind does not use must be 0, because update and release take 0 to mean
            // that there is no mesh.
            for (u32 w : {p.beam(), p.blast(), p.flare(), p.flash(0), p.flash(1), p.flash(2)}) EXPECT_EQ(w, 0u);
        }
    }
}

// The two buffers belong to the image, not to a turret, and a word in the image records that they
// have been filled.
TEST(hud_armed_unit_turret, beam_buffers_are_built_once_byte_for_byte) {
    armed_machine h;
    const u32 vertices = image(0x3393c), primitives = image(0x33c5c);
    // The primitives begin 800 bytes after the vertices, just behind 100 vertices of 8 bytes, so a
    // single fill covers both arrays. The pattern 0xab later tells bytes the build skips from
    // bytes it writes as 0.
    for (u32 i = 0; i < 100 * 8 + 57 * 32; ++i) guest_write8(h.ctx, vertices + i, 0xab);
    // A zero here means the geometry is not built yet. Without it the set-up would leave the
    // pattern in the buffers.
    guest_write32(h.ctx, image(0x30234), 0);
    default_texture_word_a.set(h.ctx, 0x11223344);
    default_texture_word_b.set(h.ctx, 0x55667788);
    h.setup();
    const auto created = h.rec.to(mesh_instance_create::address);
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].a0, image(0x3025c));
    EXPECT_EQ(created[0].a1, bone(h.ctx, turret_at, 1).world().at);
    const mesh_instance beam(h.ctx, turret_block(h.ctx).beam());
    EXPECT_EQ(beam.vertices(), vertices);
    EXPECT_EQ(beam.primitives(), primitives);
    EXPECT_EQ(beam.vertex_count(), 100u);
    EXPECT_EQ(beam.primitive_count(), 57u);
    EXPECT_EQ(guest_read32(h.ctx, image(0x30234)), 1u);
    EXPECT_EQ(beam.flags() & 1, 1u);
    // Each of the 20 rings has five points at x 0, 256 apart along z: three for the wide strip, 28
    // across, and two for the narrow core, 2 across.
    const s16 ring[5] = {-14, 0, 14, -1, 1};
    for (u32 r = 0; r < 20; ++r)
        for (u32 k = 0; k < 5; ++k) {
            const u32 v = vertices + 8 * (5 * r + k);
            EXPECT_EQ((s16)guest_read16(h.ctx, v), 0);
            EXPECT_EQ((s16)guest_read16(h.ctx, v + 2), ring[k]) << r << " " << k;
            EXPECT_EQ((s16)guest_read16(h.ctx, v + 4), (s16)(256 * r));
            EXPECT_EQ(guest_read16(h.ctx, v + 6), 0u);
        }
    // Between two neighbouring rings lie three quads: lower half, upper half and core. Segment s
    // adds 5 x s to the corners, so the last one, s = 18, ends at 90 + 9 = 99, the last vertex.
    const u16 corners[3][4] = {{0, 1, 5, 6}, {1, 2, 6, 7}, {3, 4, 8, 9}};
    // The wide strip has colour 0 at its edges and 1 along its middle, which is why the second row
    // is the first one mirrored. The core has colour 2 throughout.
    const u16 colours[3][4] = {{0, 1, 0, 1}, {1, 0, 1, 0}, {2, 2, 2, 2}};
    for (u32 s = 0; s < 19; ++s)
        for (u32 k = 0; k < 3; ++k) {
            const u32 at = primitives + 32 * (3 * s + k);
            EXPECT_EQ(guest_read8(h.ctx, at), 12u);
            EXPECT_EQ(guest_read8(h.ctx, at + 1), 1u);
            EXPECT_EQ(guest_read16(h.ctx, at + 2), 0u);
            // The build does not write bytes 4 to 6, so the fill pattern must still be there.
            for (u32 b = 4; b < 7; ++b) EXPECT_EQ(guest_read8(h.ctx, at + b), 0xabu) << "byte " << b;
            EXPECT_EQ(guest_read8(h.ctx, at + 7), 32u);
            for (u32 i = 0; i < 4; ++i) {
                EXPECT_EQ(guest_read16(h.ctx, at + 8 + 2 * i), 5 * s + corners[k][i]) << s << " " << k;
                EXPECT_EQ(guest_read16(h.ctx, at + 16 + 2 * i), colours[k][i]);
            }
            EXPECT_EQ(guest_read32(h.ctx, at + 24), 0x11223344u);
            EXPECT_EQ(guest_read32(h.ctx, at + 28), 0x55667788u);
        }
    // A second beam turret only points its mesh at the buffers.
    guest_write16(h.ctx, vertices + 2, 77);
    // Moves the mesh counter on, so the second turret's beam is mesh 5 and cannot be mistaken for
    // the first one.
    h.meshes_made = 5;
    h.setup();
    const mesh_instance second(h.ctx, turret_block(h.ctx).beam());
    EXPECT_EQ(second.at, mesh(5));
    EXPECT_EQ(second.vertices(), vertices);
    EXPECT_EQ(second.primitives(), primitives);
    EXPECT_EQ(second.vertex_count(), 0u);  // as the mesh service left it
    EXPECT_EQ(guest_read16(h.ctx, vertices + 2), 77u);
}

// Missing meshes, groups and lights are skipped; nothing is written through 0.
TEST(hud_armed_unit_turret, missing_meshes_are_skipped) {
    // Kinds 0 and 2 between them ask for the beam, flare, blast and flashes.
    for (u8 variant : {0, 2}) {
        armed_machine h;
        h.mesh_result = 0;
        guest_write32(h.ctx, image(0x30234), 0);
        // A store through a handle of 0 would land at address 0, so a marker there shows whether
        // one happened.
        guest_write32(h.ctx, 0, 0x5a5a5a5a);
        h.turret(variant, 40000);
        const hud_armed_unit_turret_block p = turret_block(h.ctx);
        for (u32 w : {p.beam(), p.blast(), p.flare(), p.flash(0), p.flash(1), p.flash(2)}) EXPECT_EQ(w, 0u);
        // Setting the word without a mesh would make a later beam turret use buffers that were
        // never filled.
        EXPECT_EQ(guest_read32(h.ctx, image(0x30234)), 0u) << "the geometry waits for a beam mesh";
        h.group_result = 0;
        h.world_hit = true, h.world_ahead = 100, h.normal_y = -4096;
        // The long run with a world hit close ahead leads the update through its firing and impact
        // steps while the services give back nothing.
        for (u32 f = 0; f < 130; ++f) h.update();
        EXPECT_TRUE(h.rec.to(mesh_instance_attach::address).empty());
        EXPECT_TRUE(h.rec.to(light_point_create::address).empty());
        EXPECT_TRUE(h.rec.to(particle_group_stop::address).empty());
        EXPECT_TRUE(h.rec.to(particle_group_destroy::address).empty());
        EXPECT_EQ(guest_read32(h.ctx, 0), 0x5a5a5a5au) << (int)variant;
        // Forgets the calls made so far, so that the check below sees the release alone.
        h.rec.calls.clear();
        call<hud_armed_unit_turret_release_tovak1>(h.ctx);
        EXPECT_TRUE(h.rec.calls.empty());
    }
}

TEST(hud_armed_unit_turret, release_order_and_the_carrier_slot) {
    armed_machine h;
    h.turret(0);
    const hud_armed_unit_turret_block p = turret_block(h.ctx);
    // The slot is a word in the carrier's block that holds this turret's address. The turret keeps
    // the address of that word so that it can clear it when it goes.
    const u32 slot = carrier_at + block_off + 116;
    guest_write32(h.ctx, slot, turret_at);
    p.set_carrier_slot(slot);
    // Set-up gave this turret just beam and flare, meshes 0 and 1. The other handles are filled in
    // by hand so that one release passes through each branch.
    p.set_projectile(group(1)), p.set_blast(mesh(7));
    for (u32 k = 0; k < 3; ++k) p.set_flash(k, mesh(8 + k));
    p.set_impact_glow(group(2));
    p.set_light((u32)light_handle);
    call<hud_armed_unit_turret_release_tovak1>(h.ctx);
    // The light is freed through the address of its field, not by its handle, unlike the meshes
    // and groups, which are passed directly.
    const std::vector<recorded_call> expected = {
        {mesh_instance_release_chain::address, mesh(0), 0, 0, 0},
        {particle_group_destroy::address, group(1), 0, 0, 0},
        {mesh_instance_release_chain::address, mesh(8), 0, 0, 0},
        {mesh_instance_release_chain::address, mesh(9), 0, 0, 0},
        {mesh_instance_release_chain::address, mesh(10), 0, 0, 0},
        {mesh_instance_release_chain::address, mesh(1), 0, 0, 0},
        {mesh_instance_release_chain::address, mesh(7), 0, 0, 0},
        {particle_group_stop::address, group(2), 0, 0, 0},
        {draw_node_free::address, p.light_address(), 0, 0, 0},
    };
    // Has to stop the test on a mismatch, since the loop below indexes the recorded calls by the
    // expected count.
    ASSERT_EQ(h.rec.calls.size(), expected.size());
    for (u32 i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(h.rec.calls[i].address, expected[i].address) << i;
        EXPECT_EQ(h.rec.calls[i].a0, expected[i].a0) << i;
    }
    for (u32 w : {p.beam(), p.projectile(), p.flash(0), p.flash(1), p.flash(2), p.flare(), p.blast(), p.light()})
        EXPECT_EQ(w, 0u);
    EXPECT_EQ(p.impact_glow(), group(2)) << "stopped, not cleared";
    EXPECT_EQ(guest_read32(h.ctx, slot), 0u);
}

TEST(hud_armed_unit_turret, burst_turret_release_only_clears_its_slot) {
    armed_machine h;
    h.turret(1);
    const u32 slot = carrier_at + block_off + 124;
    guest_write32(h.ctx, slot, turret_at);
    // The neighbouring word stands for another turret's slot; a release that cleared too much or
    // at the wrong offset would destroy it.
    guest_write32(h.ctx, slot - 4, 0x1234);
    turret_block(h.ctx).set_carrier_slot(slot);
    call<hud_armed_unit_turret_release_tovak1>(h.ctx);
    EXPECT_TRUE(h.rec.calls.empty());
    EXPECT_EQ(guest_read32(h.ctx, slot), 0u);
    EXPECT_EQ(guest_read32(h.ctx, slot - 4), 0x1234u);
}

// A turret of type 30 placed on its own: no carrier, slot, mount frame or limits.
TEST(hud_armed_unit_turret, without_a_carrier_nothing_is_aimed_posed_or_cleared) {
    armed_machine h;
    // The parent is removed before set-up, because set-up is where the turret takes its carrier
    // from.
    game_object(h.ctx, turret_at).set_parent(0);
    h.turret(0);
    turret_block(h.ctx).set_carrier_bones(0);
    guest_write32(h.ctx, 0, 0x5a5a5a5a);
    // Address 104 is where the mark on a carrier would land if the carrier were 0.
    guest_write32(h.ctx, 104, 0x5a5a5a5a);
    // Yaw 33 and position 777 are arbitrary values that aiming or posing would overwrite.
    turret_block(h.ctx).set_yaw(33);
    game_object(h.ctx, turret_at).set_position(0, 777);
    h.update();
    h.pose();
    EXPECT_EQ(turret_block(h.ctx).yaw(), 33);
    EXPECT_EQ(game_object(h.ctx, turret_at).position(0), 777);
    EXPECT_TRUE(h.rec.to(object_past_position::address).empty());
    EXPECT_TRUE(h.rec.to(hierarchy_update_matrices::address).empty());
    // A mount frame without a parent object is no carrier either.
    turret_block(h.ctx).set_carrier_bones(carrier_at + bones_off);
    h.pose();
    EXPECT_EQ(game_object(h.ctx, turret_at).position(0), 777);
    turret_block(h.ctx).set_carrier_bones(0);
    // Its beam still fires when given a chance, marking no carrier.
    actor(h.ctx, turret_at).set_firing_chance(40000);
    for (u32 f = 0; f < 20; ++f) h.update();
    EXPECT_EQ(guest_read32(h.ctx, 104), 0x5a5a5a5au);
    // The turret has no slot address either, so clearing the slot unchecked would overwrite the
    // marker at address 0.
    call<hud_armed_unit_turret_release_tovak1>(h.ctx);
    EXPECT_EQ(guest_read32(h.ctx, 0), 0x5a5a5a5au);
}

// Offsets count from the start of each image and do not carry over: the turret pose is at 0x11c70
// in tovak2b but at 0x2da7c in ti.
TEST(hud_armed_unit_turret, rows_lie_where_each_image_has_the_routines) {
    EXPECT_EQ(hud_armed_unit_turret_setup_tovak1::offset, 0x1db98u);
    EXPECT_EQ(hud_armed_unit_beam_mesh_build_tovak1::offset, 0x1df20u);
    EXPECT_EQ(hud_armed_unit_turret_update_tovak1::offset, 0x1e3b8u);
    EXPECT_EQ(hud_armed_unit_turret_release_tovak2a::offset, 0xee98u);
    EXPECT_EQ(hud_armed_unit_turret_pose_tovak2b::offset, 0x11c70u);
    EXPECT_EQ(hud_armed_unit_turret_pose_ti::offset, 0x2da7cu);
    EXPECT_EQ(hud_armed_unit_carrier_release_ti::offset, 0x2e174u);
    EXPECT_EQ(hud_armed_unit_top_part_pose_tovak2a::offset, 0x11760u);
    EXPECT_EQ(hud_armed_unit_carrier_message_tovak2b::offset, 0x12818u);
    EXPECT_EQ(hud_armed_unit_carrier_setup_tovak1::offset, 0x1ffb4u);
    EXPECT_EQ(hud_armed_unit_path_point_push_here_tovak1::offset, 0x20de8u);
}
