/*
 * Tests a script object that switches extension kind 1 on for objects inside a zone and off for
 * those outside it. The fixture puts the script's own object, the player and test objects into a
 * guest world and answers the zone lookup, the point test and the enable and disable calls itself.
 * Setup runs once in the constructor and stores the zone in the object's private block. The tests
 * then place objects, run updates and check the recorded enable and disable calls or the active
 * bits they leave.
 */
#include <gtest/gtest.h>

#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/scripts/periphery.h"
#include "game/declarations/main/world/world.h"
#include "game/records/character_record.h"
#include "game/records/extension_block.h"
#include "tests/game/main/objects/object_fixture.h"

namespace {
// A call's first n arguments; the other argument registers hold whatever the
// caller left in them.
inline recorded_call first_args(recorded_call c, u32 n) {
    if (n < 4) c.a3 = 0;
    if (n < 3) c.a2 = 0;
    if (n < 2) c.a1 = 0;
    return c;
}
constexpr u32 the_zone = 0x80148000;
constexpr u32 extension_blocks = 0x80149000;
constexpr s32 inside_x = 1000;  // the stand-in zone holds points with x = 1000

struct zone_switch_world : object_fixture {
    call_recorder rec;
    game_object self;
    game_object player;
    character_record character{m.ctx, 0x80147000};
    u32 ext_count = 0;

    // Order matters here: setup is called last, since it needs the current object, its private
    // block and the answer to level_ref_find in place.
    zone_switch_world() : self(add_object(10, 1)), player(add_object(11, 2)) {
        self.set_private_block(self.at + game_object::record_size);
        current_object.set(m.ctx, self.at);
        player.set_character(character.at);
        player_object.set(m.ctx, player.at);
        rec.watch(level_ref_find::address, the_zone);
        rec.watch(zone_contains_point::address, 0, [](guest_context& c) {
            // Looks at the point's x alone and insists on the zone found by setup, so an update
            // that passed a different zone would see everything as outside.
            c.v0() = guest_read32(c, c.a0()) == (u32)inside_x && c.a1() == the_zone;
        });
        // The stand-ins switch the kind as the real ones do.
        rec.watch(object_extensions_enable::address, 0, [](guest_context& c) {
            extension_block(c, c.a0()).set_active(extension_block(c, c.a0()).active() | c.a1());
        });
        rec.watch(object_extensions_disable::address, 0, [](guest_context& c) {
            extension_block(c, c.a0()).set_active(extension_block(c, c.a0()).active() & ~c.a1());
        });
        call<zone_extension_switch_setup>(m.ctx);
    }
    // An object of a class that takes extension kind 1 (or not).
    game_object thing(u32 type, bool takes_kind, bool on, s32 x) {
        game_object o = add_object(type, (s32)(100 + type));
        // Bit 0 of the mask is kind 1; 0x3 includes it and 0x2 does not. The active word below
        // uses the same bit, with 0x4 set either way, so that off does not mean an empty word.
        class_descriptor(m.ctx, o.class_desc()).set_extension_mask(takes_kind ? 0x3 : 0x2);
        const extension_block e(m.ctx, extension_blocks + 64 * ext_count++);
        e.set_active(on ? 0x5 : 0x4);
        o.set_extension(e.at);
        o.set_position_x(x);
        return o;
    }
    std::vector<recorded_call> changes() {
        std::vector<recorded_call> out;
        for (auto& c : rec.calls)
            if (c.address == object_extensions_enable::address || c.address == object_extensions_disable::address)
                out.push_back(first_args(c, 2));
        return out;
    }
    void update() { call<zone_extension_switch_update>(m.ctx); }
};
}  // namespace

TEST(zone_switch, setup_keeps_the_first_linked_switch_zone) {
    zone_switch_world w;
    EXPECT_EQ(first_args(w.rec.to(level_ref_find::address)[0], 3), (recorded_call{level_ref_find::address, 16, 0x1000, 0, 0}));
    EXPECT_EQ(guest_read32(w.m.ctx, w.self.private_block()), the_zone);
}

TEST(zone_switch, kind_1_follows_the_zone_and_changes_only_on_a_change) {
    zone_switch_world w;
    const game_object enters = w.thing(20, true, false, inside_x);
    const game_object leaves = w.thing(21, true, true, 0);
    w.thing(22, true, true, inside_x);  // stays on
    w.thing(23, true, false, 0);        // stays off
    const game_object other_class = w.thing(24, false, false, inside_x);
    w.update();
    const u32 on = object_extensions_enable::address, off = object_extensions_disable::address;
    EXPECT_EQ(w.changes(), (std::vector<recorded_call>{{on, enters.extension(), 1, 0, 0},
                                                       {off, leaves.extension(), 1, 0, 0}}));
    // Objects of a class without the kind are not even tested.
    for (auto& c : w.rec.to(zone_contains_point::address)) EXPECT_NE(c.a0, other_class.at + 40);
    // Four of the five things are tested; other_class is the one left out.
    EXPECT_EQ(w.rec.to(zone_contains_point::address).size(), 4u);
    // Nothing moved: no further calls.
    w.update();
    EXPECT_EQ(w.changes().size(), 2u);
    // The first update switched this object on, so moving it out must give one disable call.
    enters.set_position_x(0);
    w.update();
    EXPECT_EQ(w.changes().back(), (recorded_call{off, enters.extension(), 1, 0, 0}));
}

TEST(zone_switch, objects_the_player_carries_lose_the_kind_while_the_player_is_in_the_exempt_state) {
    struct {
        const char* name;
        bool carried_by_player;
        u32 player_state;
        bool on_after;
    } cases[] = {
        {"carried, exempt state", true, character_state_carried_exempt, false},
        {"carried, other state", true, 0x4000000, true},
        {"carried by another object", false, character_state_carried_exempt, true},
    };
    for (auto c : cases) {
        zone_switch_world w;
        const game_object carrier = w.add_object(30, 300);
        const game_object o = w.thing(20, true, true, inside_x);
        o.set_parent(c.carried_by_player ? w.player.at : carrier.at);
        // The object starts switched on and inside the zone, so only the exemption can take the
        // kind away; it needs both the player as parent and the exempt state.
        w.character.set_state(c.player_state);
        w.update();
        EXPECT_EQ((extension_block(w.m.ctx, o.extension()).active() & 1) != 0, c.on_after) << c.name;
    }
}
