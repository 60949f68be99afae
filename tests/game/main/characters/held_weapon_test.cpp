#include <gtest/gtest.h>

#include "game/kernel/archive.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/characters/player_pose.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/records/anim_list_entry.h"
#include "game/records/anim_record.h"
#include "game/records/colour_record.h"
#include "game/records/model_instance.h"
#include "game/records/part_set.h"
#include "game/records/player_private_fields.h"
#include "game/records/skeleton.h"
#include "game/records/track_entry.h"
#include "game/records/view_item.h"
#include "tests/game/main/motion_fixture.h"

namespace {

// The player with a private block and part set, weapon definitions 2 and 6,
// and a held object the spawn answers.
struct weapon_fixture : motion_fixture {
    // Fixed guest addresses. The tests compare logged arguments with them, so a wrong pointer
    // shows up as a different number.
    static constexpr u32 private_at = 0x80182000, parts_at = 0x80182800, held_at = 0x80184000,
                         held_instance = 0x80184400, held_skeleton = 0x80184500, list_2 = 0x80186000,
                         list_6 = 0x80186100, old_child = 0x80187000;
    player_private p{m.ctx, private_at};
    weapon_fixture() {
        o.set_private_block(private_at);
        o.set_part_set(parts_at);
        // Both globals name the same object here; the model sync test later moves current_object
        // to the held object.
        hero_object.set(m.ctx, o.at);
        current_object.set(m.ctx, o.at);
        // Weapon 2 gets held type 40 and weapon 6 gets none, so going from 2 to 6 covers a
        // deletion without a new spawn.
        weapon_table(m.ctx, 2).set_held_type(40);
        weapon_table(m.ctx, 2).set_animations(list_2);
        weapon_table(m.ctx, 6).set_animations(list_6);
        // The all-ones word ends a list at its first entry, so both lists start empty. The marking
        // test writes real entries over it.
        guest_write32(m.ctx, list_2, 0xffffffff);
        guest_write32(m.ctx, list_6, 0xffffffff);
        game_object(m.ctx, held_at).set_model_instance(held_instance);
        model_instance(m.ctx, held_instance).set_skeleton(held_skeleton);
        log.watch_all({weapon_reset::address, object_delete::address, spawn_template_set::address,
                       object_set_aux_flags::address});
        // These two need answers because the attach goes on to use them: the found child is
        // deleted, and the spawned object's skeleton can have its flags changed.
        log.watch(object_find_child::address, old_child);
        log.watch(object_spawn_from_template::address, held_at);
    }
    // Sets the wanted weapon and the one built earlier, then runs the attach. Afterwards the built
    // weapon must equal `now`, or the next sync would start from a stale value.
    void attach(u32 now, u32 before) {
        p.set_synced_weapon(now);
        p.set_built_weapon(before);
        call<player_weapon_attach>(m.ctx);
    }
};

TEST(held_weapon, a_new_weapon_spawns_its_object_and_switches_the_animation_list) {
    weapon_fixture f;
    f.attach(2, 8);  // the first sync after creation: nothing to delete
    // The reset receives an address 264 bytes into the private block, not the start of the block.
    EXPECT_EQ(f.log.to(weapon_reset::address)[0].a0, weapon_fixture::private_at + 264);
    EXPECT_TRUE(f.log.to(object_find_child::address).empty());
    const auto tmpl = f.log.to(spawn_template_set::address);
    // This has to stop the test on failure, since indexing an empty log below would read past its
    // end.
    ASSERT_EQ(tmpl.size(), 1u);
    EXPECT_EQ(tmpl[0].a0, 40u);
    EXPECT_EQ(tmpl[0].a1, 0u);
    EXPECT_EQ(f.log.to(object_spawn_from_template::address)[0].a0, f.o.at);
    // The animation list has two holders, the player class and the part set, and both must follow
    // the weapon.
    EXPECT_EQ(player_class(f.m.ctx).animations(), weapon_fixture::list_2);
    EXPECT_EQ(part_set(f.m.ctx, weapon_fixture::parts_at).animations(), weapon_fixture::list_2);
    EXPECT_EQ(f.log.to(object_set_aux_flags::address)[0].a0, f.o.at);
    EXPECT_EQ(f.p.built_weapon(), 2u);
    // The hiding bit stays clear because this test does not put the player in state 0x8000000.
    EXPECT_EQ(skeleton_record(f.m.ctx, weapon_fixture::held_skeleton).flags(), 0u);
}

TEST(held_weapon, no_weapon_deletes_the_held_object_and_spawns_nothing) {
    {
        weapon_fixture f;
        f.o.set_child_link(weapon_fixture::old_child);
        f.attach(6, 2);
        const auto find = f.log.to(object_find_child::address);
        ASSERT_EQ(find.size(), 1u);
        EXPECT_EQ(find[0].a0, f.o.at);
        // The search uses type 40, which belongs to weapon 2, the one being put away, and not to
        // the new weapon 6.
        EXPECT_EQ(find[0].a1, 40u);
        EXPECT_EQ(find[0].a2, 0u);
        EXPECT_EQ(f.log.to(object_delete::address)[0].a0, weapon_fixture::old_child);
        EXPECT_TRUE(f.log.to(spawn_template_set::address).empty());
        EXPECT_EQ(player_class(f.m.ctx).animations(), weapon_fixture::list_6);
        EXPECT_EQ(f.p.built_weapon(), 6u);
    }
    weapon_fixture g;  // no child of that type: nothing is deleted
    g.o.set_child_link(weapon_fixture::old_child);
    // Replaces the fixture's answer with 0, so the search fails although a child link is set. The
    // deletion has to depend on the search result.
    g.log.watch(object_find_child::address, 0);
    g.attach(6, 2);
    EXPECT_TRUE(g.log.to(object_delete::address).empty());
}

TEST(held_weapon, a_weapon_taken_in_the_scope_view_is_hidden) {
    weapon_fixture f;
    f.ch.set_state(0x8000000);
    // Bit 0x20 is set beforehand, so the result 0x21 proves that hiding adds bit 0 and keeps the
    // other flags.
    skeleton_record(f.m.ctx, weapon_fixture::held_skeleton).set_flags(0x20);
    f.attach(2, 6);
    EXPECT_EQ(skeleton_record(f.m.ctx, weapon_fixture::held_skeleton).flags(), 0x21u);
}

TEST(held_weapon, the_list_marks_base_and_overlay_animations_by_their_track) {
    weapon_fixture f;
    constexpr u32 data = 0x80188000, sets = 0x80188100, tracks = 0x80188200, recs = 0x80189000;
    // One resource answers for all four records. Its track set 1 holds a track that starts at bone
    // 0 and another that starts at bone 5.
    f.log.watch(archive_entry_address::address, data);
    anim_resource(f.m.ctx, data).set_track_sets(sets);
    table_entry<track_set_record>(f.m.ctx, sets, 1).set_tracks(tracks);
    table_entry<track_entry>(f.m.ctx, tracks, 0).set_first_bone(0);
    table_entry<track_entry>(f.m.ctx, tracks, 1).set_first_bone(5);
    struct row { u8 kind; u16 flags; u32 bones; u16 want; };
    // The kind picks the track: kind 0 reads track 0, which starts at bone 0 and gives 0x8, and
    // kind 1 reads track 1, which starts at bone 5 and gives 0x10. A record that already has 0x20
    // gains neither mark, and one with a bone list gets both, 0x18.
    const row rows[] = {{0, 0, 0, 0x8}, {1, 0, 0, 0x10}, {0, 0x20, 0, 0x20}, {0, 0, 0x80180000, 0x18}};
    for (u32 i = 0; i < 4; ++i) {
        const anim_record a(f.m.ctx, recs + 32 * i);
        a.set_kind(rows[i].kind);
        a.set_flags(rows[i].flags);
        a.set_bone_list(rows[i].bones);
        a.set_resource(33);
        a.set_track_set(1);
        const anim_list_entry entry = table_entry<anim_list_entry>(f.m.ctx, weapon_fixture::list_2, i);
        entry.set_id(i);
        entry.set_anim(a.at);
    }
    table_entry<anim_list_entry>(f.m.ctx, weapon_fixture::list_2, 4).set_id(9);  // an entry without a record
    table_entry<anim_list_entry>(f.m.ctx, weapon_fixture::list_2, 4).set_anim(0);
    table_entry<anim_list_entry>(f.m.ctx, weapon_fixture::list_2, 5).set_id(anim_list_end);
    f.attach(2, 6);
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(anim_record(f.m.ctx, recs + 32 * i).flags(), rows[i].want) << i;
    // Four lookups for five entries: the null record is skipped, while the record with 0x20 still
    // has its resource looked up.
    EXPECT_EQ(f.log.to(archive_entry_address::address).size(), 4u);
    EXPECT_EQ(f.log.to(archive_entry_address::address)[0].a0, 33u);
}

TEST(held_weapon, attach_and_sync_puts_the_root_bone_at_the_attached_object) {
    weapon_fixture f;
    const game_object x(f.m.ctx, weapon_fixture::held_at);
    // The routine works on the current object, so the held object takes that place and the player
    // is passed in as the parent.
    current_object.set(f.m.ctx, x.at);
    constexpr u32 bones = 0x8018a000;
    skeleton_record(f.m.ctx, weapon_fixture::held_skeleton).set_bones(bones);
    f.log.watch(object_attach_to_bone::address, 0, [](guest_context& c) {
        const game_object o(c, current_object(c));
        o.set_rotation(0, 4096);
        o.set_rotation(8, -4096);
        o.set_position(1, -321);
    });
    call<object_attach_and_sync_model>(f.m.ctx, f.o.at, 7u, 0x8018b000u);
    const auto a = f.log.to(object_attach_to_bone::address);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].a0, x.rotation_address(0));
    EXPECT_EQ(a[0].a1, 0x8018b000u);
    EXPECT_EQ(a[0].a2, f.o.at);
    EXPECT_EQ(a[0].a3, 7u);
    const gte_matrix root = bone_record(f.m.ctx, bones).world();
    EXPECT_EQ(root.m(0), 4096);
    EXPECT_EQ(root.m(8), -4096);
    EXPECT_EQ(root.t(1), -321);
}

TEST(held_weapon, light_values_are_copied_unless_a_scripted_colour_runs) {
    // Colour state 0 lets the copy happen. State 3 must leave the target's values at zero.
    for (u8 mode : {0, 3}) {
        weapon_fixture f;
        const game_object a(f.m.ctx, weapon_fixture::held_at), b(f.m.ctx, 0x8018c000);
        b.set_model_instance(0x8018c400);
        b.set_colour(0x8018c800);
        colour_record(f.m.ctx, b.colour()).set_state(mode);
        model_instance(f.m.ctx, weapon_fixture::held_instance).set_view_item(0x8018d000);
        model_instance(f.m.ctx, 0x8018c400).set_view_item(0x8018d100);
        // The copy runs from the second argument's view item to the first's, and the colour state
        // that can stop it sits on the second object, the source.
        const view_item from(f.m.ctx, 0x8018d100), to(f.m.ctx, 0x8018d000);
        from.set_intensity_xy(0x11112222);
        from.set_intensity(2, 0x3333);
        from.set_second_colour_xy(0x44445555);
        from.set_second_colour(2, 0x6666);
        call<object_copy_link_offsets>(f.m.ctx, a.at, b.at);
        EXPECT_EQ(to.intensity_xy(), mode == 0 ? 0x11112222u : 0u);
        EXPECT_EQ(to.intensity(2), mode == 0 ? 0x3333 : 0);
        EXPECT_EQ(to.second_colour_xy(), mode == 0 ? 0x44445555u : 0u);
        EXPECT_EQ((u16)to.second_colour(2), mode == 0 ? 0x6666 : 0);
    }
}

}  // namespace
