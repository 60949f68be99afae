// The gun machine's set-up, clean-up and hit relay, and where its rows lie.
#include "tests/game/overlays/gun_machine/gun_machine_fixture.h"

#include <algorithm>
#include <array>

#include "runtime/core/function_table.h"

using namespace gun_machine_test;

namespace {

// Emitter vertices: A, B, C of the first face and the second face's B.
void emitter_vertices(gun_machine_rig& h) {
    // A and C are shared by both faces. The first face has the edges (100, 0, 0) and (0, 100, 0);
    // the second has (0, 0, -101) and (0, 100, 0). As 101 is not a multiple of 4, the rounding of
    // the second emitter point becomes visible.
    const s16 a[3] = {-3, -3, -4}, b1[3] = {97, -3, -4}, c[3] = {-3, 97, -4}, b2[3] = {-3, -3, -105};
    for (u32 k = 0; k < 3; ++k) {
        h.vertex(2490).set_v(k, a[k]);
        h.vertex(2487).set_v(k, b1[k]);
        h.vertex(2489).set_v(k, c[k]);
        h.vertex(2488).set_v(k, b2[k]);
    }
}

// A field written through a group, light or mesh word of 0 would land at a small guest address, so
// the first 0x100 bytes must still read as zero.
bool low_memory_untouched(guest_context& ctx) {
    for (u32 a = 0; a < 0x100; a += 4)
        if (guest_read32(ctx, a) != 0) return false;
    return true;
}

}  // namespace

TEST(gun_machine_rows, every_row_is_native_on_the_image_and_the_behaviour_runs_its_code) {
    gun_machine_rig h;
    // The rows are looked up at the address where the rig loaded the image, so this also covers
    // adding the load address to the offset.
    for (u32 offset : {QEL_GUN_MACHINE_ROWS}) EXPECT_NE(host_function_for(image(offset)), nullptr) << std::hex << offset;
    // An offset that is not among the rows must find no host function.
    EXPECT_EQ(host_function_for(image(0x1620)), nullptr);
    EXPECT_EQ(gun_machine_update_tovak4e::offset, 0x1328u);
    EXPECT_EQ(player_segment_test_tovak4e::offset, 0x835cu);
}

TEST(gun_machine_setup, fills_the_block_with_hidden_groups_lights_off_and_the_gauges) {
    gun_machine_rig h;
    emitter_vertices(h);
    std::vector<std::array<s16, 3>> colours;
    // The recorder keeps the registers and not what they point to, so the colour is read from a1
    // during the call. This handler takes the place of the rig's own and therefore has to take the
    // pool slot and set the node's first flag itself.
    h.rec.watch(light_point_create::address, 0, [&](guest_context& c) {
        colours.push_back({(s16)guest_read16(c, c.a1()), (s16)guest_read16(c, c.a1() + 2),
                           (s16)guest_read16(c, c.a1() + 4)});
        const point_light l(c, light_at(h.lights_made++));
        l.node().set_flags(0x1);
        c.v0() = l.at;
    });
    const gun_machine_block b = h.block();
    // Filling the shells with 9 first makes a missing clear visible, since the words might
    // otherwise be 0 already.
    for (u32 r = 0; r < 2; ++r) {  // what the set-up must clear
        b.shell(r).set_active(9), b.shell(r).set_phase(9);
        for (u32 k = 0; k < 3; ++k) b.shell(r).set_velocity(k, 9), b.shell(r).end_point().set_v(k, 9);
        b.shell(r).end_point().set_spare(9);  // +34 is not the set-up's
    }
    call<gun_machine_setup_tovak4e>(h.ctx);

    EXPECT_EQ(b.flags(), 0x186000u);
    const auto messages = h.to(object_send_message::address);
    ASSERT_EQ(messages.size(), 6u);
    // Track word i comes from argument 5 + i, so i = 2 asks with 7 and must hold 0x801501c0. The
    // parts start in states 0 to 5, in the order of the id table.
    for (u32 i = 0; i < 6; ++i) {
        EXPECT_EQ(messages[i].a0, 32u);
        EXPECT_EQ(messages[i].a1, 1u);
        EXPECT_EQ(messages[i].a2, 5 + i);
        EXPECT_EQ(b.track(i), track_answer(5 + i));
        EXPECT_EQ(b.part(i).id(), part_ids[i]);
        EXPECT_EQ(b.part(i).state(), i);
        // The object word is a mark and not an address: 1 stands for a part that is there, and the
        // hit relay passes over parts where it is 0.
        EXPECT_EQ(b.part(i).object(), 1u);
        EXPECT_EQ(b.part(i).destroyed(), 0u);
    }
    EXPECT_EQ(b.state(), 18);
    // The ranges are kept as squares: 1000, 1600, 2400 and 3600 multiplied by themselves.
    EXPECT_EQ(b.near_range(), 1000000u);
    EXPECT_EQ(b.near_range_held(), 2560000u);
    EXPECT_EQ(b.far_range_moving(), 5760000u);
    EXPECT_EQ(b.far_range(), 12960000u);
    EXPECT_EQ(b.obstacle_frames(), -1);
    // A sound word of -1 means that no sound is held; the clean-up skips such words.
    EXPECT_EQ(b.beam_sound(), -1);
    EXPECT_EQ(b.sound(), -1);
    EXPECT_EQ(b.healing_sound(), -1);
    EXPECT_EQ(b.cooldown(), 1);

    // Groups: flashes, emitters on bone 3 at their points, beam ends; all hidden.
    const auto groups = h.to(particle_group_create::address);
    ASSERT_EQ(groups.size(), 6u);
    // Written out in numbers instead of through bone(3).world(), which pins the bone record's size
    // of 112 and its world matrix at +48.
    const u32 bone3 = bones_at + 3 * 112 + 48;
    const recorded_call want_groups[6] = {{particle_group_create::address, image(0x14d70), 0, 0, 0},
                                          {particle_group_create::address, image(0x14d70), 0, 0, 0},
                                          {particle_group_create::address, image(0x14db8), bone3, block_at + 228, 0},
                                          {particle_group_create::address, image(0x14db8), bone3, block_at + 236, 0},
                                          {particle_group_create::address, image(0x14e00), 0, 0, 0},
                                          {particle_group_create::address, image(0x14e00), 0, 0, 0}};
    for (u32 i = 0; i < 6; ++i) {
        EXPECT_EQ(groups[i].a0, want_groups[i].a0) << i;
        EXPECT_EQ(groups[i].a1, want_groups[i].a1) << i;
        EXPECT_EQ(groups[i].a2, want_groups[i].a2) << i;
        // The rig makes groups with flags 0x5, so 0x200005 shows that the hiding bit was added and
        // the other bits were kept.
        EXPECT_EQ(particle_group(h.ctx, group_at(i)).flags(), 0x200005u) << i;
    }
    EXPECT_EQ(b.flash_group(0), group_at(0));
    EXPECT_EQ(b.flash_group(1), group_at(1));
    EXPECT_EQ(b.emitter_group(0), group_at(2));
    EXPECT_EQ(b.emitter_group(1), group_at(3));
    EXPECT_EQ(b.beam_end_group(0), group_at(4));
    EXPECT_EQ(b.beam_end_group(1), group_at(5));

    // Emitters: the first normal is e1 x e2, the second e2 x e1; the second
    // one's emission vector stays in the template (n x 325 >> 11, unsigned).
    const s32 normal_a[3] = {0, 0, 4096}, normal_b[3] = {-4096, 0, 0};
    // The first face gives (100, 0, 0) x (0, 100, 0) = (0, 0, 10000), scaled to (0, 0, 4096). The
    // second gives (0, 100, 0) x (0, 0, -101) = (-10100, 0, 0), scaled to (-4096, 0, 0); with the
    // edges in the other order its sign would flip.
    for (u32 k = 0; k < 3; ++k) {
        EXPECT_EQ(b.normal_a().v(k), normal_a[k]) << k;
        EXPECT_EQ(b.normal_b().v(k), normal_b[k]) << k;
    }
    // -4096 x 325 is -1331200, and shifted right by 11 that is -650, or 0xfd76 as a halfword. The
    // low 16 bits come out the same for a signed and an unsigned shift.
    EXPECT_EQ(guest_read16(h.ctx, image(0x14d80) + 16), 0xfd76u);
    EXPECT_EQ(guest_read16(h.ctx, image(0x14d80) + 18), 0u);
    EXPECT_EQ(guest_read16(h.ctx, image(0x14d80) + 20), 0u);
    // The point lies at A plus a quarter of the edge to B and half of the edge to C: -3 + 25 = 22
    // and -3 + 50 = 47. On the second face z is -4 - 25.25 = -29.25, and the expected -30 shows
    // rounding down and not towards zero.
    const s16 point_a[3] = {22, 47, -4}, point_b[3] = {-3, 47, -30};
    for (u32 k = 0; k < 3; ++k) {
        EXPECT_EQ(b.point_a().v(k), point_a[k]) << k;
        EXPECT_EQ(b.point_b().v(k), point_b[k]) << k;
    }

    // Lights: two on the emitter matrices (identity), two on the shells' first trails; all off.
    const auto lights = h.to(light_point_create::address);
    ASSERT_EQ(lights.size(), 4u);
    // The first two anchors are matrices in the block, 32 bytes apart. The other two are
    // placements of meshes 1 and 6, because a shell takes five meshes and its first trail is the
    // second of them.
    const u32 anchors[4] = {block_at + 132, block_at + 164, mesh_at(1) + 0xa0, mesh_at(6) + 0xa0};
    const u32 radii[4] = {1200, 1200, 900, 900};
    const std::array<s16, 3> want_colour[4] = {{0x1100, 0x660, 0x220}, {0x1100, 0x660, 0x220}, {0, 0x1ea0, 0xb80},
                                               {0, 0x1ea0, 0xb80}};
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(lights[i].a0, anchors[i]) << i;
        EXPECT_EQ(lights[i].a2, radii[i]) << i;
        EXPECT_EQ(lights[i].a3, 2u) << i;
        EXPECT_EQ(colours[i], want_colour[i]) << i;
        // The rig makes lights with flag 0x1; the set-up adds 0x2, which turns them off, and keeps
        // the first bit.
        EXPECT_EQ(point_light(h.ctx, light_at(i)).node().flags(), 0x3u) << i;
    }
    EXPECT_EQ(b.light(0), light_at(0));
    EXPECT_EQ(b.light(1), light_at(1));
    for (u32 i = 0; i < 9; ++i) EXPECT_EQ(b.light_matrix_a().m(i), i % 4 == 0 ? 4096 : 0) << i;
    for (u32 i = 0; i < 9; ++i) EXPECT_EQ(b.light_matrix_b().m(i), i % 4 == 0 ? 4096 : 0) << i;

    // Shells: cleared, five meshes each (shell, two trails, two blasts), hidden in the level view.
    const auto meshes = h.to(mesh_instance_from_asset::address);
    ASSERT_EQ(meshes.size(), 10u);
    const u32 assets[5] = {0x14e5c, 0x14eb0, 0x14eb0, 0x14ee0, 0x14ee0};
    for (u32 i = 0; i < 10; ++i) {
        EXPECT_EQ(meshes[i].a0, image(assets[i % 5])) << i;
        EXPECT_EQ(meshes[i].a1, 0u) << i;
        const mesh_instance m(h.ctx, mesh_at(i));
        EXPECT_EQ(m.depth_bias(), -5) << i;
        // 0x100 comes from the rig and the lowest bit from the set-up, which hides the mesh
        // without losing its other flags.
        EXPECT_EQ(m.flags(), 0x101u) << i;
    }
    const auto attached = h.to(mesh_instance_attach::address);
    ASSERT_EQ(attached.size(), 10u);
    for (u32 i = 0; i < 10; ++i) {
        EXPECT_EQ(attached[i].a0, mesh_at(i));
        EXPECT_EQ(attached[i].a1, view_at);
        EXPECT_EQ(attached[i].a2, 0u);
    }
    for (u32 r = 0; r < 2; ++r) {
        const gun_shell_record s = b.shell(r);
        EXPECT_EQ(s.active(), 0u);
        EXPECT_EQ(s.phase(), 0u);
        for (u32 k = 0; k < 3; ++k) {
            EXPECT_EQ(s.velocity(k), 0);
            EXPECT_EQ(s.end_point().v(k), 0);
        }
        EXPECT_EQ(s.end_point().spare(), 9u);
        // Meshes are handed out in creation order, so shell 1 holds meshes 5 to 7 for its flight
        // and 8 and 9 for its blasts.
        for (u32 k = 0; k < 3; ++k) EXPECT_EQ(s.flight_mesh(k), mesh_at(5 * r + k));
        for (u32 k = 0; k < 2; ++k) EXPECT_EQ(s.blast_mesh(k), mesh_at(5 * r + 3 + k));
        // Lights 0 and 1 went to the emitters, so the shells' lights start at 2.
        EXPECT_EQ(s.light(), light_at(2 + r));
    }

    // The gauges of parts 0 and 3 in HUD elements 3 and 4, full scale from the image's record.
    EXPECT_EQ(h.gauge(3).values(), block_at + 464);
    EXPECT_EQ(h.gauge(4).values(), block_at + 470);
    EXPECT_EQ(h.gauge(3).weight(), -300);
    EXPECT_EQ(h.gauge(4).weight(), -300);
    const auto opened = h.to(hud_element_open::address);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].a0, 3u);
    EXPECT_EQ(opened[1].a0, 4u);
}

// Services that make nothing leave their words 0 and nothing is written
// through them; a trail without a transform gets no light.
TEST(gun_machine_setup, groups_lights_and_meshes_that_are_not_made_stay_zero) {
    // lights_asked counts requests and not successes. Lights that fail are still asked for four
    // times, while a missing mesh or placement stops the two shell lights from being asked for at
    // all, which leaves 2.
    struct row {
        bool groups, lights, meshes, unplaced;
        u32 lights_asked;
    };
    for (const row r : {row{true, false, false, false, 4}, row{false, true, false, false, 4},
                        row{false, false, true, false, 2}, row{false, false, false, true, 2}}) {
        gun_machine_rig h;
        emitter_vertices(h);
        h.groups_fail = r.groups, h.lights_fail = r.lights, h.meshes_fail = r.meshes, h.meshes_unplaced = r.unplaced;
        call<gun_machine_setup_tovak4e>(h.ctx);
        const gun_machine_block b = h.block();
        EXPECT_TRUE(low_memory_untouched(h.ctx));
        EXPECT_EQ(h.to(light_point_create::address).size(), r.lights_asked);
        for (u32 i = 0; i < 2; ++i) {
            // Comparing the two truth values checks both directions: the word is 0 when the
            // service failed and is not 0 when it worked.
            EXPECT_EQ(b.flash_group(i) == 0, r.groups);
            EXPECT_EQ(b.emitter_group(i) == 0, r.groups);
            EXPECT_EQ(b.beam_end_group(i) == 0, r.groups);
            EXPECT_EQ(b.light(i) == 0, r.lights);
            // A shell's light needs three things: the light itself, the trail mesh and that mesh's
            // placement. The loss of any one leaves the word 0.
            EXPECT_EQ(b.shell(i).light() == 0, r.lights || r.meshes || r.unplaced);
            EXPECT_EQ(b.shell(i).flight_mesh(0) == 0, r.meshes);
        }
        // Meshes without a placement are still attached to the view; it is their light that is
        // left out.
        EXPECT_EQ(h.to(mesh_instance_attach::address).size(), r.meshes ? 0u : 10u);
    }
}

// Groups, meshes and lights that are 0 and sounds that are -1 are passed over.
TEST(gun_machine_cleanup, releases_what_is_held_and_skips_0_and_minus_1) {
    gun_machine_rig h;
    h.created();
    const gun_machine_block b = h.block();
    // The set-up made six groups, ten meshes and four lights. Taking out one group, one mesh and
    // two lights leaves 5, 9 and 2 to be released, the counts checked below.
    b.set_flash_group(1, 0);
    b.shell(0).set_flight_mesh(1, 0);
    b.shell(1).set_light(0);
    b.set_light(0, 0);
    b.set_beam_sound(5), b.set_sound(-1), b.set_healing_sound(7);
    call<gun_machine_cleanup_tovak4e>(h.ctx);

    const auto destroyed = h.to(particle_group_destroy::address);
    ASSERT_EQ(destroyed.size(), 5u);
    // The order is flashes, emitters, beam ends. group_at(1) is absent because its word was set to
    // 0 above.
    const u32 want_groups[5] = {group_at(0), group_at(2), group_at(3), group_at(4), group_at(5)};
    for (u32 i = 0; i < 5; ++i) EXPECT_EQ(destroyed[i].a0, want_groups[i]);
    for (u32 i = 0; i < 2; ++i) {
        EXPECT_EQ(b.flash_group(i), 0u);
        EXPECT_EQ(b.emitter_group(i), 0u);
        EXPECT_EQ(b.beam_end_group(i), 0u);
        EXPECT_EQ(b.light(i), 0u);
        EXPECT_EQ(b.shell(i).light(), 0u);
        for (u32 k = 0; k < 3; ++k) EXPECT_EQ(b.shell(i).flight_mesh(k), 0u);
        for (u32 k = 0; k < 2; ++k) EXPECT_EQ(b.shell(i).blast_mesh(k), 0u);
    }
    EXPECT_EQ(h.to(mesh_instance_release_chain::address).size(), 9u);
    const auto freed = h.to(draw_node_free::address);
    ASSERT_EQ(freed.size(), 2u);
    // The free routine gets the address of the block's word, and clearing through it is what
    // leaves the light words 0. The shell's light goes before the machine's own.
    EXPECT_EQ(freed[0].a0, b.shell(0).light_address());
    EXPECT_EQ(freed[1].a0, b.light_address(1));
    EXPECT_EQ(freed[0].a1, 0u);
    const auto closed = h.to(hud_element_close::address);
    ASSERT_EQ(closed.size(), 2u);
    EXPECT_EQ(closed[0].a0, 3u);
    EXPECT_EQ(closed[1].a0, 4u);
    const auto stopped = h.to(sound_stop::address);
    // Handles 5 and 7 are stopped and the -1 between them is passed over. Both words then go back
    // to -1, so they no longer name a stopped sound.
    ASSERT_EQ(stopped.size(), 2u);
    EXPECT_EQ(stopped[0].a0, 5u);
    EXPECT_EQ(stopped[1].a0, 7u);
    EXPECT_EQ(stopped[0].a1, 1u);
    EXPECT_EQ(b.beam_sound(), -1);
    EXPECT_EQ(b.healing_sound(), -1);
    // The groups go first, then the shells, the lights, the gauges and the sounds.
    const auto order = h.order();
    // Compares where the two routines are first called: the first group must go before the first
    // mesh chain.
    EXPECT_LT(std::find(order.begin(), order.end(), particle_group_destroy::address) - order.begin(),
              std::find(order.begin(), order.end(), mesh_instance_release_chain::address) - order.begin());
    EXPECT_EQ(order.back(), sound_stop::address);
}

// A hit goes to a random live part at half its amount, from the player;
// damage class 3 arrives as class 2.
TEST(gun_machine_hit_relay, relays_half_the_amount_to_a_random_live_part) {
    struct row {
        u32 value, want_damage;
    };
    // The low halfword holds the class in its top four bits and the amount in the lower twelve,
    // and the halving must not carry class bits into the amount. For 0x30ff the amount 0x0ff
    // halves to 0x07f and class 3 becomes 2, giving 0x207f; for 0x5123 the amount 0x123 halves to
    // 0x091 under class 5.
    const row rows[] = {
        {0x30ff, 0x207f},      // class 3 becomes 2
        {0x3801, 0x2400},      // bit 11 of the amount halves into bit 10
        {0x5123, 0x5091},      // other classes stay
        {0x2ffe, 0x27ff},
        {0x71234, 0x111a},     // the high half takes no part
    };
    for (const row r : rows) {
        gun_machine_rig h;
        h.created();
        const gun_machine_block b = h.block();
        // With parts 1 and 4 gone, four are left to choose from, so the test can tell a choice
        // among live parts from a choice among all six.
        b.part(1).set_object(0);
        b.part(4).set_object(0);
        // A cooldown still above 0 keeps the hit sound out, so the seed moves by the part choice
        // alone.
        b.set_cooldown(3);
        b.set_flags(0);
        const object_event e(h.ctx, 0x8016f000);
        e.set_type(1);
        e.set_info(0x44);
        e.set_value(r.value | 0x00070000u);
        e.set_hit_flags(0x8009);
        // Read after the set-up and before the relay, because the relay itself moves the seed.
        const u32 seed = game_random_seed(h.ctx);
        call<gun_machine_hit_relay_tovak4e>(h.ctx, e);

        EXPECT_EQ(b.flags(), 0x10u);
        const u32 live[4] = {0, 2, 3, 5};
        // The draw modulo the number of live parts counts through them in ascending order: a
        // remainder of 1 picks part 2, not part 1.
        const u32 chosen = live[draw_of(seed_after(seed, 1)) % 4];
        const auto posts = h.to(object_post_hit::address);
        ASSERT_EQ(posts.size(), 1u);
        EXPECT_EQ(posts[0].a0, player_at);
        EXPECT_EQ(posts[0].a1, part_object(chosen));
        EXPECT_EQ(posts[0].a2, hit_damage_message.address);
        // A single lookup shows that the part is chosen from the block's marks first and that only
        // the chosen one is resolved to an object.
        const auto lookups = h.to(object_lookup::address);
        ASSERT_EQ(lookups.size(), 1u);
        EXPECT_EQ((s32)lookups[0].a0, part_ids[chosen]);
        const damage_message m = hit_damage_message(h.ctx);
        EXPECT_EQ(m.damage(), r.want_damage) << std::hex << r.value;
        EXPECT_EQ(m.flags(), 0x8009u);
        EXPECT_EQ(m.info(), 0x44u);
        EXPECT_EQ(m.damage_class(), 7u);  // the low byte of the event's high half
        // With the cooldown running, only the part choice takes a seed step.
        EXPECT_EQ(game_random_seed(h.ctx), seed_after(seed, 1));
        EXPECT_TRUE(h.to(sound_play::address).empty());
    }
}

// With the cooldown run out the hit sound takes one step and the new cooldown two.
TEST(gun_machine_hit_relay, a_sound_and_a_new_cooldown_once_the_cooldown_runs_out) {
    // Both 0 and a negative value count as run out.
    for (s32 cooldown : {0, -5}) {
        gun_machine_rig h;
        h.created();
        const gun_machine_block b = h.block();
        b.set_cooldown(cooldown);
        const object_event e(h.ctx, 0x8016f000);
        e.set_type(1);
        e.set_value(0x1010);
        const u32 seed = game_random_seed(h.ctx);
        call<gun_machine_hit_relay_tovak4e>(h.ctx, e);
        // The four steps come in a fixed order: the part, the sound, then two for the cooldown.
        // Swapping any of them would change which draw decides what.
        EXPECT_EQ(game_random_seed(h.ctx), seed_after(seed, 4));
        const auto sounds = h.to(sound_play::address);
        ASSERT_EQ(sounds.size(), 1u);
        // The lowest bit of the second draw picks one of two sound records that lie 28 bytes
        // apart.
        EXPECT_EQ(sounds[0].a0, image(0x11f18) + 28 * (draw_of(seed_after(seed, 2)) & 1));
        EXPECT_EQ(sounds[0].a1, 0u);
        EXPECT_EQ(sounds[0].a2, machine_at + 40);
        EXPECT_EQ(sounds[0].a3, 0u);
        // Two draws of 0 to 3 are added, so the new cooldown is 0 to 6, with middle values
        // likelier than the ends. Draws ending in the bits 11 and 01 give 3 + 1 = 4.
        EXPECT_EQ(b.cooldown(), (s32)((draw_of(seed_after(seed, 3)) & 3) + (draw_of(seed_after(seed, 4)) & 3)));
    }
}

// No live part, a lookup that finds none, and an event that is not a hit.
TEST(gun_machine_hit_relay, relays_nothing_without_a_live_part_and_passes_other_events_on) {
    {
        gun_machine_rig h;
        h.created();
        for (u32 k = 0; k < 6; ++k) h.block().part(k).set_object(0);
        // A sound would be due at this cooldown, so its absence comes from having no live part.
        h.block().set_cooldown(0);
        const object_event e(h.ctx, 0x8016f000);
        e.set_type(1);
        const u32 seed = game_random_seed(h.ctx);
        call<gun_machine_hit_relay_tovak4e>(h.ctx, e);
        // The hit is still noted: 0x10 joins the flags left by the set-up. With no part to choose
        // from, no random step is taken, which also avoids a remainder by 0.
        EXPECT_EQ(h.block().flags(), 0x186010u);
        EXPECT_EQ(game_random_seed(h.ctx), seed);
        EXPECT_TRUE(h.rec.calls.empty());
    }
    {
        // The part chosen is gone: no hit and no sound; its object word stays.
        gun_machine_rig h;
        h.created();
        // The block still marks all six as present, but the lookup now reports not found while
        // returning a non-zero address, so the relay has to heed the found word.
        for (bool& live : h.part_live) live = false;
        h.block().set_cooldown(0);
        const object_event e(h.ctx, 0x8016f000);
        e.set_type(1);
        call<gun_machine_hit_relay_tovak4e>(h.ctx, e);
        // One failed lookup ends the relay; it does not go on to try another part.
        EXPECT_EQ(h.to(object_lookup::address).size(), 1u);
        EXPECT_TRUE(h.to(object_post_hit::address).empty());
        EXPECT_TRUE(h.to(sound_play::address).empty());
        for (u32 k = 0; k < 6; ++k) EXPECT_EQ(h.block().part(k).object(), 1u);
    }
    {
        gun_machine_rig h;
        h.created();
        const object_event e(h.ctx, 0x8016f000);
        // An event of another type goes whole to the default handler, and bit 0x10 stays clear
        // because no hit was noted.
        e.set_type(2);
        call<gun_machine_hit_relay_tovak4e>(h.ctx, e);
        const auto passed = h.to(object_event_default::address);
        ASSERT_EQ(passed.size(), 1u);
        EXPECT_EQ(passed[0].a0, 0x8016f000u);
        EXPECT_EQ(h.block().flags(), 0x186000u);
        EXPECT_TRUE(h.to(object_post_hit::address).empty());
    }
}
