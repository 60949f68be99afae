/*
 * Checks how a zone's conditions decide whether its camera applies, and how the zone's camera
 * entity is turned into a camera mode. A zone, its conditions and its camera entity form a chain
 * in which each item resolves to the next. The zones fixture keeps those links in a map that a
 * stub reads, so a test can build a whole, broken or looping chain. The apply tests also stub the
 * search for the entity, so they need no conditions.
 */
#include <gtest/gtest.h>

#include <map>

#include "game/records/camera_condition.h"
#include "game/records/zone.h"
#include "game/records/zone_camera_entity.h"
#include "tests/game/main/camera/camera_fixture.h"

namespace {
// A zone's chain of level items, resolved by a stand-in from a table.
struct zones : camera_fixture {
    // Maps an item's address to that of the next one. An item without an entry resolves to 0,
    // which ends the chain.
    std::map<u32, u32> next;
    zones() {
        stub_at<level_ref_resolve>([this](guest_context& g) {
            auto it = next.find(g.a0());
            g.v0() = it == next.end() ? 0 : it->second;
        });
    }
    // The default flags make an ordinary zone whose conditions are tested. Tests pass 0x420 for
    // one that always passes.
    u32 zone_item(u16 index, u16 flags = 0x20) {
        zone z(ctx, alloc(zone::record_size));
        z.set_id(index);
        z.set_flags(flags);
        return z.at;
    }
    // The join says how this condition combines with the one after it, 1 for and, 2 for or, so the
    // join of the last one is not used.
    u32 condition(u16 type, s16 zone_index, u16 group, u16 join) {
        camera_condition k(ctx, alloc(68));
        k.set_type(type), k.set_zone_index(zone_index), k.set_group(group), k.set_join(join);
        return k.at;
    }
    zone_camera_entity entity() {
        zone_camera_entity e(ctx, alloc(68));
        e.set_kind(zone_camera_kind);
        return e;
    }
    // Links each item to the one after it. Links from earlier calls stay in the map, so a test
    // that builds several chains clears it in between.
    void chain(std::initializer_list<u32> items) {
        u32 prev = 0;
        for (u32 i : items) {
            if (prev != 0) next[prev] = i;
            prev = i;
        }
    }
    u32 test(const camera_state& c, u32 z) { return call<camera_zone_conditions_test>(ctx, c.at, z); }
};
}  // namespace

TEST(camera_zone_conditions_test, left_to_right_without_precedence) {
    using namespace camera_condition_type;
    struct case_ {
        const char* what;
        u8 g1, g2, g3;
        u32 want;
    };
    // Conditions "group 1 set" (or) "group 2 set" (and) "group 3 set": ((1 and c1) or c2) and c3.
    const case_ cases[] = {{"c1 alone is not enough", 1, 0, 0, 0}, {"c1 and c3", 1, 0, 1, 1},
                           {"c2 and c3", 0, 1, 1, 1},             {"c3 alone", 0, 0, 1, 0}};
    for (auto k : cases) {
        zones w;
        const u32 z = w.zone_item(4);
        const u32 c1 = w.condition(group_set, 0, 1, 2), c2 = w.condition(group_set, 0, 2, 1),
                  c3 = w.condition(group_set, 0, 3, 0);
        w.chain({z, c1, c2, c3, w.entity().at});
        level_state_table.set(w.ctx, 1, k.g1), level_state_table.set(w.ctx, 2, k.g2), level_state_table.set(w.ctx, 3, k.g3);
        EXPECT_EQ(w.test(w.camera(), z), k.want) << k.what;
    }
}

TEST(camera_zone_conditions_test, condition_types_and_ignored_joins) {
    using namespace camera_condition_type;
    zones w;
    const u32 applied = w.zone_item(7), z = w.zone_item(9);
    camera_state c = w.camera();
    struct case_ {
        u16 type;
        s16 index;
        u32 applied_zone;
        u32 want;
    };
    // The index is compared with the id of the applied zone. With no zone applied, other_zone
    // passes and same_zone fails. The unknown type 9 fails.
    const case_ cases[] = {{other_zone, 7, 0, 1},  {other_zone, 7, applied, 0}, {other_zone, 8, applied, 1},
                           {same_zone, 7, applied, 1}, {same_zone, 7, 0, 0},      {same_zone, 8, applied, 0},
                           {group_clear, 0, 0, 1},  {9, 0, 0, 0}};
    for (auto k : cases) {
        w.next.clear();
        // No test step sets group 5, so group_clear passes on it.
        w.chain({z, w.condition(k.type, k.index, 5, 0), w.entity().at});
        c.set_applied_zone(k.applied_zone);
        EXPECT_EQ(w.test(c, z), k.want) << k.type << " " << k.index;
    }
    // A join other than and/or: the next condition has no effect.
    w.next.clear();
    // The first condition passes and the second would fail, so an answer of 1 shows that the join
    // of 7 left the first result standing.
    w.chain({z, w.condition(group_clear, 0, 5, 7), w.condition(group_set, 0, 5, 0), w.entity().at});
    EXPECT_EQ(w.test(c, z), 1u);
    // Always-passing zones need no chain.
    EXPECT_EQ(w.test(c, w.zone_item(1, 0x420)), 1u);
}

TEST(camera_zone_conditions_test, a_broken_chain_answers_0) {
    zones w;
    camera_state c = w.camera();
    // Both conditions pass on their own, so the zeros below come from the broken chain and not
    // from a failed condition.
    const u32 z = w.zone_item(1), a = w.condition(camera_condition_type::group_clear, 0, 0, 1),
              b = w.condition(camera_condition_type::group_clear, 0, 0, 1);
    w.chain({z, a, b});
    EXPECT_EQ(w.test(c, z), 0u) << "the chain ends before a camera entity";
    // Now a leads to b and b back to a, so the walk must notice the loop to return at all.
    w.next[b] = a;
    EXPECT_EQ(w.test(c, z), 0u) << "the chain comes back on itself";
    w.next.clear();
    w.next[z] = z;
    EXPECT_EQ(w.test(c, z), 0u);
}

TEST(camera_apply_zone_camera, builds_the_mode_from_the_entity) {
    zones w;
    w.heap();
    camera_state c = w.listed();
    c.set_target(w.target(0, 0, 0).at);
    zone_camera_entity e = w.entity();
    e.set_mode_flags(mode_bits::fixed_eye | mode_bits::fixed_look_at | mode_bits::path_eye);
    e.set_angle(0, 100), e.set_angle(1, 200);
    put3(e, &zone_camera_entity::set_eye, 10, -20, 30);
    e.set_distance(900), e.set_look_ahead(50), e.set_turn_rate(4096), e.set_move_frames(0), e.set_mode_number(2);
    // The four limits get different values, 60 to 63, so the check on dead_zone(1) shows that it
    // is filled from limit 3.
    for (u32 i = 0; i < 4; ++i) e.set_limits(i, (u8)(60 + i));
    zone_camera_entity looked = w.entity();
    put3(looked, &zone_camera_entity::set_eye, 1, 2, 3);
    // With this link type the next item is another camera entity, whose eye position becomes the
    // fixed look-at point.
    e.set_link_type(1);
    w.next[e.at] = looked.at;
    auto& find = stub_at<level_ref_find>(e.at);
    const u32 z = w.zone_item(3);
    EXPECT_EQ(call<camera_apply_zone_camera>(w.ctx, c.at, z), 1u);
    EXPECT_EQ(find.calls[0].a[0], 2u);
    EXPECT_EQ(find.calls[0].a[1], 1u);
    EXPECT_EQ(find.calls[0].a[2], z);
    // The entity's own flags do not include the active bit; applying the zone adds it.
    EXPECT_EQ(c.mode_flags(), mode_bits::active | mode_bits::fixed_eye | mode_bits::fixed_look_at | mode_bits::path_eye);
    EXPECT_EQ(c.mode_angle(0), 100);
    EXPECT_EQ(c.mode_distance(), 900);
    EXPECT_EQ(c.mode_number(), 2);
    EXPECT_EQ(c.dead_zone(1), 63);
    EXPECT_EQ(get3(c, &camera_state::fixed_eye), (p3{10, -20, 30}));
    EXPECT_EQ(get3(c, &camera_state::fixed_look_at), (p3{1, 2, 3}));
    EXPECT_TRUE(c.has_flags(camera_flags::path_flag)) << "a path eye without a zone path";
}

TEST(camera_apply_zone_camera, kept_modes_and_missing_entities) {
    zones w;
    camera_state c = w.listed(mode_bits::active | mode_bits::fixed_eye | mode_bits::follow_path);
    zone_camera_entity e = w.entity();
    // The entity asks for a fixed eye too, but lacks follow_path, so applying it would show in the
    // mode flags checked below.
    e.set_mode_flags(mode_bits::fixed_eye);
    stub_at<level_ref_find>(e.at);
    EXPECT_EQ(call<camera_apply_zone_camera>(w.ctx, c.at, w.zone_item(3)), 0u) << "the fixed eye holding its path stays";
    EXPECT_EQ(c.mode_flags(), mode_bits::active | mode_bits::fixed_eye | mode_bits::follow_path);
    EXPECT_EQ(call<camera_apply_zone_camera>(w.ctx, c.at, w.zone_item(3, 0x420)), 1u) << "always zones change nothing";
    EXPECT_EQ(c.mode_flags(), mode_bits::active | mode_bits::fixed_eye | mode_bits::follow_path);
    // Replaces the earlier answer, so the search now finds nothing. The result is 0, as for a kept
    // mode, and the mode flags stay as they were.
    stub_at<level_ref_find>(0u);
    EXPECT_EQ(call<camera_apply_zone_camera>(w.ctx, c.at, w.zone_item(3)), 0u) << "no camera entity";
    EXPECT_EQ(c.mode_flags(), mode_bits::active | mode_bits::fixed_eye | mode_bits::follow_path);
}

TEST(camera_apply_zone_camera, a_zone_path_is_followed) {
    zones w;
    camera_state c = w.listed();
    zone_camera_entity e = w.entity();
    e.set_mode_flags(mode_bits::zone_path | mode_bits::path_eye);
    e.set_distance(500);
    // The path's contents are left unset, as only its address is compared.
    const u32 path = w.alloc(28);
    w.next[e.at] = path;
    stub_at<level_ref_find>(e.at);
    EXPECT_EQ(call<camera_apply_zone_camera>(w.ctx, c.at, w.zone_item(3)), 1u);
    EXPECT_EQ(c.path(), path);
    EXPECT_TRUE(c.has_mode(mode_bits::follow_path));
    // In contrast to a path eye without a zone path, the path was found here, so the flag stays
    // clear.
    EXPECT_FALSE(c.has_flags(camera_flags::path_flag));
}
