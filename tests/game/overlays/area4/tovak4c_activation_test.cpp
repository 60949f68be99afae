// Level 4c's activation handlers, script starters and the pad toggle.
#include <gtest/gtest.h>

#include "game/library/pad_lib.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/overlays/area4/tovak4c/tovak4c.h"
#include "game/records/collision_body.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "tests/game/overlays/area4/area4_fixture.h"

using namespace area4_test;

namespace {

// Object, entity and collision body lie in separate ranges, so a write to one activation word
// cannot show up in the other.
constexpr u32 object_at = 0x80180000, entity_at = 0x80180400, body_at = 0x80180500;
// on is the activation bit in both the object's and the entity's flag word; mark belongs to a
// different word, flags E.
constexpr u32 on = 0x10, mark = 0x2000000;

struct activation_machine : area4_machine {
    game_object o{ctx, object_at};
    entity_record e{ctx, entity_at};
    activation_machine() : area4_machine("tovak4c", spare_4c) {
        o.set_entity(e.at);
        // The script starters and the pad toggle take no arguments and find their object here; the
        // handlers are given entity and object addresses instead.
        current_object.set(ctx, o.at);
        watch<actor_script_start>();
    }
};

using handler = u32 (*)(guest_context&, u32, u32, u32, u32);
// Wraps the templated call in a plain function, so that handlers of different types fit one
// pointer type and can share a table.
template <class F>
u32 send_to(guest_context& ctx, u32 entity, u32 object, u32 message, u32 argument) {
    return call<F>(ctx, entity, object, message, argument);
}

}  // namespace

TEST(activation_handlers, set_and_clear_the_bit_of_the_object_or_its_entity) {
    struct handler_case {
        const char* name;
        handler h;
        u32 message;
        u32 before, after;  // the activation word
        bool mark;          // flags E 0x2000000 on a live object
    };
    const handler h_on_off = send_to<activation_on_off_handler>, h_off_on = send_to<activation_off_on_handler>,
                  h_switch = send_to<activation_switch_handler>;
    // on_off sets the bit on 0 and clears it on 1, off_on does the reverse, and switch also sets
    // it on 2 together with the mark. Other messages leave the word alone. Only 0x10 changes: 0x13
    // becomes 0x3.
    const handler_case cases[] = {
        {"on_off", h_on_off, 0, 0x1, 0x11, false},  {"on_off", h_on_off, 1, 0x13, 0x3, false},
        {"on_off", h_on_off, 2, 0x13, 0x13, false}, {"on_off", h_on_off, 7, 0x1, 0x1, false},
        {"off_on", h_off_on, 0, 0x13, 0x3, false},  {"off_on", h_off_on, 1, 0x1, 0x11, false},
        {"off_on", h_off_on, 2, 0x1, 0x1, false},   {"switch", h_switch, 0, 0x1, 0x11, false},
        {"switch", h_switch, 1, 0x11, 0x1, false},  {"switch", h_switch, 2, 0x1, 0x11, true},
        {"switch", h_switch, 3, 0x1, 0x1, false},
    };
    for (const handler_case& c : cases)
        for (bool live : {true, false}) {
            activation_machine m;
            // Both words start equal, so a handler that wrote the wrong one, or both, would be
            // noticed by the checks below.
            m.o.set_flags_a(c.before), m.e.set_flags(c.before);
            EXPECT_EQ(c.h(m.ctx, m.e.at, live ? m.o.at : 0, c.message, 5), 0u);
            const std::string at = std::string(c.name) + " " + std::to_string(c.message) + (live ? " live" : " entity");
            EXPECT_EQ(live ? m.o.flags_a() : m.e.flags(), c.after) << at;
            EXPECT_EQ(live ? m.e.flags() : m.o.flags_a(), c.before) << at;  // the other word is left alone
            EXPECT_EQ(m.o.flags_e(), live && c.mark ? mark : 0u) << at;
        }
}

TEST(activation_handlers, script_starters_pick_their_script_by_the_bit) {
    for (bool active : {false, true}) {
        activation_machine m;
        const collision_body body(m.ctx, body_at);
        const collision_prim prim(m.ctx, body_at + collision_body::record_size);
        body.set_prims(prim.at);
        m.o.set_collision_body(body.at);
        // The start value differs from the expected 0x102, which shows that body_script_start
        // rewrites the flags. The result is the same for both states of the bit; only the script
        // differs.
        prim.set_flags(0x0a);
        m.o.set_flags_a(active ? on : 0);
        call<body_script_start>(m.ctx);
        EXPECT_EQ(body.summary(), 0x8000);
        EXPECT_EQ(prim.flags(), 0x102);
        call<script_by_activation>(m.ctx);
        const u32 body_script = at(active ? 0x206d4 : 0x20654), plain_script = at(active ? 0x21050 : 0x20fd0);
        EXPECT_EQ(m.calls, (std::vector<timed_call>{{actor_script_start::address, object_at, body_script, 0, 0},
                                                    {actor_script_start::address, object_at, plain_script, 0, 0}}));
    }
}

TEST(activation_handlers, pad_toggle_clears_then_sets) {
    struct pad_case {
        u32 pressed, before, after;
    };
    // 0x20 clears and 0x80 sets. With both pressed (0xa0) the set comes second and wins, whatever
    // the state before. 0x5f contains neither bit and changes nothing.
    const pad_case cases[] = {{0x20, on, 0}, {0x80, 0, on}, {0xa0, on, on}, {0xa0, 0, on}, {0x5f, on, on}, {0, 0, 0}};
    for (const pad_case& c : cases) {
        activation_machine m;
        pad_records(m.ctx, 4).set_pressed(c.pressed);
        // 0xff holds both bits, so reading this port by mistake would turn the bit on in the first
        // and last rows.
        pad_records(m.ctx, 0).set_pressed(0xff);  // the first port is not read
        m.o.set_flags_a(c.before);
        call<pad_activation_toggle>(m.ctx);
        EXPECT_EQ(m.o.flags_a(), c.after) << std::hex << c.pressed;
    }
}
