/*
 * Covers the save point: the ring mesh builder, then creation, update and release of the object.
 * Creation makes an outer and an inner cylinder, a light and an interaction point. Updates raise
 * or lower an opening level and turn a use of the point into a menu request, which the following
 * update carries out. The fixture supplies meshes, light and sound handle from fixed values, so
 * tests can follow them through the object's private block.
 */
#include "game/kernel/draw_lists.h"
#include "game/library/geometry.h"
#include "game/library/vblank.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/save/card_menu_decl.h"
#include "game/declarations/main/save/save_decl.h"
#include "game/records/group_objects.h"
#include "game/records/point_light.h"
#include "tests/game/main/scripts/group_world.h"

namespace {
// Interaction point flags: the tests set both, and the update is expected to clear used and keep
// current.
constexpr u32 current = 0x200, used = 0x4;

// Builds one save point in a group world and records mesh centres and rotations next to the
// ordinary call log.
struct save_world : group_world {
    // Address 0 is a placeholder; the constructor rebinds both handles once the object and its
    // private block exist.
    game_object o{ctx, 0};
    save_point_private p{ctx, 0};
    mesh_instance meshes[2] = {{ctx, 0x80180000}, {ctx, 0x80184000}};
    point_light light{ctx, 0x80188000};
    u32 made = 0;
    std::vector<std::array<s16, 3>> centres;
    std::vector<std::pair<u32, u32>> spins;  // angle, matrix

    save_world() {
        const entity_record e = add(80, 0);
        e.set_state_a(0x5a5);  // the location id
        o = object_for(e);
        p = save_point_private(ctx, o.private_block());
        for (u32 i = 0; i < 2; ++i) {
            const mesh_instance m = meshes[i];
            // Each mesh has its tables at 0x1000, 0x2000 and 0x3000 above its own address; the
            // meshes are 0x4000 apart, so the tables do not run into the next mesh.
            m.set_primitives(m.at + 0x1000);
            m.set_colour_table(m.at + 0x2000);
            m.set_instance_matrix(m.at + 0x3000);
            // Entry k holds the bytes k+1, 2(k+1) and 3(k+1), so a colour read back identifies its
            // entry. The largest, 54 in entry 17, still fits a byte.
            for (u32 k = 0; k < 18; ++k) guest_write32(ctx, m.colour_table() + 4 * k, 0x030201u * (k + 1));
        }
        // Creation order decides the roles: the first mesh becomes the outer cylinder and the
        // second the inner one.
        rec.watch(mesh_instance_create::address, 0, [this](guest_context& c) { c.v0() = meshes[made++ % 2].at; });
        rec.watch(mesh_instance_add_ring::address, 0, [this](guest_context& c) {
            // The centre arrives as a guest address, so its values are copied during the call.
            const short_vector v(c, c.a3());
            centres.push_back({v.x(), v.y(), v.z()});
        });
        rec.watch(light_point_create::address, light.at);
        rec.watch(sound_play::address, 5);
        rec.watch(rotation_about_y::address, 0, [this](guest_context& c) { spins.push_back({c.a0(), c.a1()}); });
        rec.watch_all({mesh_instance_attach::address, interact_point_register::address, interact_point_unregister::address,
                       menu_open::address, matrix_premultiply::address, sound_stop::address,
                       mesh_instance_release_chain::address, draw_node_free::address});
    }
    void run(u32 handler) {
        // The handlers take no argument and find their object through current_object, which
        // therefore has to be set before each call.
        current_object.set(ctx, o.at);
        call_address(ctx, handler);
    }
    u16 colour_of(u32 mesh, u32 face) { return table_entry<mesh_primitive>(ctx, meshes[mesh].primitives(), face).colour_key(0); }
    bool hidden(u32 mesh) { return (meshes[mesh].flags() & mesh_instance_bits::hidden) != 0; }
};
}  // namespace

// Two bands starting at vertices 3 and 19 use 3, 4, 19, 20 and then 5, 6, 21, 22, so the segment
// between them stays empty. A colour of -1 leaves flags and page byte alone; other colours add
// flag 0x1 and set the page byte.
TEST(save_point, ring_bands_are_every_other_segment) {
    struct {
        s16 colour;
        u32 flags;
        u8 want_flags, want_option;
    } cases[] = {{-1, 0x4, 0x4, 0}, {6, 0x4, 0x5, 0x40}, {1, 0, 1, 0x20}};
    for (const auto& c : cases) {
        group_world w;
        const mesh_instance m(w.ctx, 0x80180000);
        m.set_primitives(0x80181000);
        // One primitive already exists, so the new ones must be appended at indices 1 and 2.
        m.set_primitive_count(1);
        call<mesh_ring_bands_add>(w.ctx, m, (u16)3, (u16)19, 2u, c.colour, c.flags);
        EXPECT_EQ(m.primitive_count(), 3);
        for (u32 q = 0; q < 2; ++q) {
            const mesh_primitive f = table_entry<mesh_primitive>(w.ctx, m.primitives(), 1 + q);
            EXPECT_EQ(f.kind(), 4);
            EXPECT_EQ(f.prim_flags(), c.want_flags);
            EXPECT_EQ(f.page_byte(), c.want_option);
            EXPECT_EQ(f.vertex_index(0), 3 + 2 * q);
            EXPECT_EQ(f.vertex_index(1), 4 + 2 * q);
            EXPECT_EQ(f.vertex_index(2), 19 + 2 * q);
            EXPECT_EQ(f.vertex_index(3), 20 + 2 * q);
        }
        // A band count of 0 must add nothing.
        call<mesh_ring_bands_add>(w.ctx, m, (u16)0, (u16)0, 0u, c.colour, c.flags);
        EXPECT_EQ(m.primitive_count(), 3);
    }
}

TEST(save_point, create_builds_two_cylinders_a_light_and_the_point) {
    save_world w;
    w.run(save_point_create::address);
    EXPECT_EQ(w.p.outer_mesh(), w.meshes[0].at);
    EXPECT_EQ(w.p.inner_mesh(), w.meshes[1].at);
    EXPECT_FALSE(w.hidden(0));
    EXPECT_TRUE(w.hidden(1));
    for (u32 m = 0; m < 2; ++m) {
        EXPECT_EQ(w.meshes[m].placement(), w.o.placement().at);
        EXPECT_EQ(w.meshes[m].primitive_count(), 8);
        for (u32 f = 0; f < 8; ++f) EXPECT_EQ(w.colour_of(m, f), 1);
        const gte_matrix t(w.ctx, w.meshes[m].instance_matrix());
        // Both cylinders sit at -200 on the second axis, the same height the interaction point
        // gets.
        EXPECT_EQ(t.t(1), -200);
    }
    // Each cylinder adds two rings, at 66 and -66, outer cylinder first.
    EXPECT_EQ(w.centres, (std::vector<std::array<s16, 3>>{{0, 66, 0}, {0, -66, 0}, {0, 66, 0}, {0, -66, 0}}));
    // the light takes the second colour of the outer cylinder, 5 bits up
    const auto light = w.to(light_point_create::address);
    ASSERT_EQ(light.size(), 1u);
    const short_vector colour(w.ctx, light[0].a1);
    // Entry 1 of the colour table holds 2, 4 and 6, which gives 64, 128 and 192 after the shift.
    EXPECT_EQ(colour.x(), 2 << 5);
    EXPECT_EQ(colour.y(), 4 << 5);
    EXPECT_EQ(colour.z(), 6 << 5);
    EXPECT_EQ(light[0].a2, 2048u);
    EXPECT_EQ(w.p.light(), w.light.at);
    const auto reg = w.to(interact_point_register::address);
    ASSERT_EQ(reg.size(), 1u);
    EXPECT_EQ(reg[0].a0, w.p.point().at);
    EXPECT_EQ(reg[0].a1, 0x1430u);
    EXPECT_EQ(reg[0].a3, 0u);
    EXPECT_EQ(w.p.point().prompt(), 841);
    EXPECT_EQ(w.p.point().position(1), -200);
    // -1 marks that no sound is playing yet; the first update starts it.
    EXPECT_EQ(w.p.sound(), -1);
}

// The level rises by 2 per update while the point is current and stops at 16, so opening takes
// eight updates. A use made earlier stays pending, the ninth update turns it into a request, and
// the tenth opens the menu. Losing current lowers the level again.
TEST(save_point, opens_by_two_while_current_and_opens_the_menu_one_update_after_use) {
    save_world w;
    w.run(save_point_create::address);
    const interact_point point = w.p.point();
    // With a tick count of 10 the outer angle is expected at 160 and the inner at 144, 16 less.
    frame_tick_count.set(w.ctx, 10);
    w.run(save_point_update::address);  // not current: stays closed, the sound starts
    EXPECT_EQ(w.p.level(), 0);
    EXPECT_EQ(w.p.sound(), 5);
    EXPECT_EQ(w.to(sound_play::address)[0].a3, w.p.sound_address());
    EXPECT_TRUE(w.hidden(1));
    EXPECT_EQ(w.colour_of(0, 0), 1);

    point.set_flags(current | used);  // used early: taken once open
    std::vector<s32> levels;
    for (int i = 0; i < 9; ++i) {
        // Cleared so that the two rotations checked below belong to this update alone.
        w.spins.clear();
        w.run(save_point_update::address);
        levels.push_back(w.p.level());
        const s32 l = w.p.level();
        // While opening, both cylinders are visible and their colour index follows the level: at
        // level 2 the inner uses 19 and the outer 20.
        if (l < 16) {
            EXPECT_FALSE(w.hidden(1)) << l;
            EXPECT_EQ(w.colour_of(1, 3), l + 17);
            EXPECT_EQ(w.colour_of(0, 3), l + 18);
            ASSERT_EQ(w.spins.size(), 2u);
            EXPECT_EQ(w.spins[0], std::make_pair(144u, w.meshes[1].instance_matrix()));  // one step behind
            EXPECT_EQ(w.spins[1], std::make_pair(160u, w.meshes[0].instance_matrix()));
        }
    }
    EXPECT_EQ(levels, (std::vector<s32>{2, 4, 6, 8, 10, 12, 14, 16, 16}));
    EXPECT_TRUE(w.hidden(1));  // open: the inner one is hidden again
    EXPECT_EQ(w.colour_of(0, 3), 17);
    EXPECT_EQ(w.p.menu_request(), 1u);  // taken in the ninth update
    // The request is stored but not yet acted on.
    EXPECT_TRUE(w.to(menu_open::address).empty());
    w.run(save_point_update::address);
    ASSERT_EQ(w.to(menu_open::address).size(), 1u);
    EXPECT_EQ(w.to(menu_open::address)[0].a0, 0u);
    // The location id from the entity's state has to be passed on before the menu can use it.
    EXPECT_EQ(save_title_id(w.ctx), 0x5a5u);
    EXPECT_EQ(point.flags(), current);
    // Another update must not open the menu a second time, since the request was used up.
    w.run(save_point_update::address);
    EXPECT_EQ(w.to(menu_open::address).size(), 1u);
    // the light follows the outer cylinder's colour table
    EXPECT_EQ(w.light.colour(0), 18 << 5);  // entry 17

    point.set_flags(0);
    w.run(save_point_update::address);
    // One step down from 16, which also brings the inner cylinder back into view.
    EXPECT_EQ(w.p.level(), 14);
    EXPECT_FALSE(w.hidden(1));
}

TEST(save_point, release_stops_and_frees_everything) {
    save_world w;
    w.run(save_point_create::address);
    // The update starts the sound, giving release a valid handle, 5, to stop.
    w.run(save_point_update::address);
    w.run(save_point_release::address);
    ASSERT_EQ(w.to(sound_stop::address).size(), 1u);
    EXPECT_EQ(w.to(sound_stop::address)[0].a0, 5u);
    EXPECT_EQ(w.p.sound(), -1);
    EXPECT_EQ(w.to(mesh_instance_release_chain::address).size(), 2u);
    // The stored mesh addresses are zeroed so the private block keeps no reference to released
    // meshes.
    EXPECT_EQ(w.p.outer_mesh(), 0u);
    EXPECT_EQ(w.p.inner_mesh(), 0u);
    const auto freed = w.to(draw_node_free::address);
    ASSERT_EQ(freed.size(), 1u);
    // The free call receives the address of the field that holds the light, not the light's own
    // address.
    EXPECT_EQ(freed[0].a0, w.p.light_address());
    EXPECT_EQ(freed[0].a1, 1u);
    EXPECT_EQ(w.to(interact_point_unregister::address).size(), 1u);
}
