/*
 * Checks two routines that work on objects in guest memory. One turns a reference into an object
 * and entity pair, using the current object, the player or a look-up by id; the other moves the
 * current object and its collision body out of other objects and out of the world. Neighbouring
 * calls are stubbed, and a test sets their answers before it runs the routine. In the overlap
 * tests the push travels in a guest vector that the stubs fill in or change, and the outcome is
 * read from the logged position, the body and the object's flags.
 */
#include <gtest/gtest.h>

#include <array>

#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/world/world.h"
#include "game/records/actor_record.h"
#include "game/records/collision_body.h"
#include "game/records/entity_record.h"
#include "game/records/long_vector.h"
#include "game/records/short_vector.h"
#include "tests/game/main/call_recorder.h"

namespace {

constexpr u32 cur_at = 0x80180000, player_at = 0x80181000, found_at = 0x80182000, record_at = 0x80183000,
              body_at = 0x80184000, object_out = 0x80185000,
              entity_out = 0x80185004;  // two separate words the resolver writes
constexpr u32 cur_entity = 0x80180800, player_entity = 0x80181800, found_entity = 0x80182800;
// Differs from every expected result, so an output that was left alone can be told from one
// written as 0.
constexpr u32 untouched = 0xdeadbeef;

struct resolve_fixture {
    game_machine m;
    // Points at the stub installed by the constructor, whose `calls` list keeps the arguments of
    // each look-up.
    guest_stub* lookup = nullptr;
    u32 lookup_result = 0, lookup_kind = 0;
    resolve_fixture() {
        game_object(m.ctx, cur_at).set_entity(cur_entity);
        game_object(m.ctx, player_at).set_entity(player_entity);
        game_object(m.ctx, found_at).set_entity(found_entity);
        current_object.set(m.ctx, cur_at);
        player_object.set(m.ctx, player_at);
        lookup = &stub_at<object_lookup>([this](guest_context& c) {
            // The look-up answers in two places: the result in v0 and, if the caller passed an
            // address in a2, the kind in that word.
            if (c.a2() != 0) guest_write32(c, c.a2(), lookup_kind);
            c.v0() = lookup_result;
        });
    }
    // (object, entity) written for `ref`.
    std::pair<u32, u32> resolve(u32 ref) {
        // Both words are refilled before each call, so a result left by an earlier call cannot
        // pass for a new one.
        guest_write32(m.ctx, object_out, untouched);
        guest_write32(m.ctx, entity_out, untouched);
        call<object_ref_resolve>(m.ctx, object_out, entity_out, ref);
        return {guest_read32(m.ctx, object_out), guest_read32(m.ctx, entity_out)};
    }
};

using pair_ = std::pair<u32, u32>;

TEST(object_ref_resolve, special_references_and_level_ids) {
    struct case_ { u32 ref; u32 result; u32 kind; pair_ want; bool looks_up; };
    // Kind 1 means the result is an object, so its entity is read from it; kind 0 means a record,
    // which comes back in the entity place with object 0. The actor_no_target row has found_at
    // ready, so a stray look-up would show in the pair. Reference 0 is looked up like any other
    // id.
    for (case_ c : {case_{actor_ref_current, 0, 0, {cur_at, cur_entity}, false},
                    case_{actor_ref_player, 0, 0, {player_at, player_entity}, false},
                    case_{actor_no_target, found_at, 1, {0, 0}, false},
                    case_{12, found_at, 1, {found_at, found_entity}, true},
                    case_{12, record_at, 0, {0, record_at}, true},
                    case_{12, 0, 0, {0, 0}, true},
                    case_{0, found_at, 1, {found_at, found_entity}, true}}) {
        resolve_fixture f;
        f.lookup_result = c.result;
        f.lookup_kind = c.kind;
        EXPECT_EQ(f.resolve(c.ref), c.want) << std::hex << c.ref;
        ASSERT_EQ(f.lookup->calls.size(), c.looks_up ? 1u : 0u) << std::hex << c.ref;
        if (c.looks_up) {
            EXPECT_EQ(f.lookup->calls[0].a[0], c.ref);
            EXPECT_EQ(f.lookup->calls[0].a[1], 0u);  // live objects, then records, no creation
            EXPECT_NE(f.lookup->calls[0].a[2], 0u);  // the kind tells an object from a record
        }
    }
}

TEST(object_ref_resolve, outputs_of_zero_are_not_written_and_no_player_gives_no_entity) {
    resolve_fixture f;
    f.lookup_result = found_at;
    f.lookup_kind = 1;
    guest_write32(f.m.ctx, 0x10, 0x80123456);  // what an entity read through object 0 would find
    // Both output addresses are 0 here, yet the reference is still looked up.
    call<object_ref_resolve>(f.m.ctx, 0u, 0u, 33u);
    ASSERT_EQ(f.lookup->calls.size(), 1u);  // only the look-up
    EXPECT_EQ(guest_read32(f.m.ctx, 0x10), 0x80123456u);
    player_object.set(f.m.ctx, 0);
    // The entity must come out as 0, not as the 0x80123456 planted at address 0x10, so it may not
    // be read through a null player.
    EXPECT_EQ(f.resolve(actor_ref_player), (pair_{0, 0}));
    // The call above wrote 0 here, so the marker has to be put back before testing that the word
    // is skipped.
    guest_write32(f.m.ctx, entity_out, untouched);
    // Each output is optional on its own: the object is written although the entity address is 0.
    call<object_ref_resolve>(f.m.ctx, object_out, 0u, actor_ref_current);
    EXPECT_EQ(guest_read32(f.m.ctx, object_out), cur_at);
    EXPECT_EQ(guest_read32(f.m.ctx, entity_out), untouched);
}

// The current object at (100, 200, 300) with a two-primitive collision body
// whose whole-unit position is (10, 20, 30); the object test and the world
// probe answer the pushes a test sets (0 = no push).
struct overlap_fixture {
    game_machine m;
    call_recorder log;
    // The record views take m.ctx when they are built, so `m` has to stay declared above them.
    game_object o{m.ctx, cur_at};
    collision_body body{m.ctx, body_at};
    s16 object_push[3] = {0, 0, 0}, world_push[3] = {0, 0, 0};
    bool object_hit = false, world_hit = false;
    s16 pair_shift_x = 0;                      // contact_pairs_process moves x by it
    std::vector<std::array<s32, 4>> placed;   // x, y, z, reset of each object_set_position
    std::vector<std::array<s16, 3>> pairs_seen;
    overlap_fixture() {
        current_object.set(m.ctx, cur_at);
        o.set_collision_body(body_at);
        for (u32 k = 0; k < 3; ++k) {
            o.set_position(k, (s32)(100 * (k + 1)));
            body.set_correction(k, (s16)(10 * (k + 1)));
        }
        // The primitives are laid out directly behind the body record, and the count limits how
        // many of them belong to the body.
        body.set_prims(body_at + collision_body::record_size);
        body.set_prim_count(2);
        // Writes the three components into the caller's vector in guest memory, which is how a
        // push gets back to the routine.
        auto push = [](guest_context& c, u32 at, const s16* v) {
            const short_vector d(c, at);
            for (u32 k = 0; k < 3; ++k) d.set_v(k, v[k]);
        };
        // Without a hit the vector is left unwritten and the recorder's 0 is returned, so the
        // caller may use the push only after a result of 1.
        log.watch(object_collide_with_objects::address, 0, [this, push](guest_context& c) {
            if (!object_hit) return;
            push(c, c.a1(), object_push);
            c.v0() = 1;
        });
        // The world probe fills in the vector in both cases; the hit changes just the return
        // value.
        log.watch(object_world_probe::address, 0, [this, push](guest_context& c) {
            push(c, c.a1(), world_push);
            if (world_hit) c.v0() = 1;
        });
        // The push is logged as it arrives and then changed in place, so the caller goes on with
        // the shifted x.
        log.watch(contact_pairs_process::address, 0, [this](guest_context& c) {
            const short_vector d(c, c.a1());
            pairs_seen.push_back({d.x(), d.y(), d.z()});
            d.set_x((s16)(d.x() + pair_shift_x));
        });
        // Records the requested place instead of moving the object, so o's own position does not
        // show the move.
        log.watch(object_set_position::address, 0, [this](guest_context& c) {
            const long_vector p(c, c.a1());
            placed.push_back({p.x(), p.y(), p.z(), (s32)c.a2()});
        });
    }
    // The index is not checked against the count, which lets a test write a primitive past the
    // end.
    collision_prim prim(u32 i) const { return collision_prim(m.ctx, body.prims() + collision_prim_size * i); }
    std::array<s16, 3> body_position() const { return {body.correction(0), body.correction(1), body.correction(2)}; }
    void run() { call<object_resolve_overlap>(m.ctx); }
};

TEST(object_resolve_overlap, an_object_push_moves_the_object_and_its_body_and_reports_contacts) {
    struct case_ { u32 flags_d; u16 prim1; bool moves; u32 want_e; };
    // Flag 0x4 is expected where one primitive has both 0x1 and 0x8; the 0x8 on primitive 0 does
    // not combine with a 0x1 on primitive 1. The last row shows that a push-immune object stays
    // put but still reports the contact.
    for (case_ c : {case_{0, 0x9, true, 0x4}, case_{0, 0x1, true, 0}, case_{0, 0x8, true, 0},
                    case_{flags_d_bits::push_immune, 0x19, false, 0x4}}) {
        overlap_fixture f;
        f.object_hit = true;
        // The third component is -32728, close to the 16-bit limit, so it has to be sign-extended
        // before it is added to the 32-bit position.
        const s16 push[3] = {3, -2, -32768 + 40};
        std::copy(push, push + 3, f.object_push);
        f.o.set_flags_d(c.flags_d);
        f.prim(0).set_flags(0x8);
        f.prim(1).set_flags(c.prim1);
        // Both bits are set here, so the 0x1 and 0x8 rows would report 0x4 if the scan ran past
        // the two counted primitives.
        f.prim(2).set_flags(0x9);  // beyond the count
        f.run();
        EXPECT_EQ(f.o.flags_e(), c.want_e) << c.prim1;
        if (c.moves) {
            ASSERT_EQ(f.placed.size(), 1u);
            // The push is added to the position: 100 + 3, 200 - 2 and 300 - 32728. The final 0 is
            // the reset argument.
            EXPECT_EQ(f.placed[0], (std::array<s32, 4>{103, 198, 300 - 32768 + 40, 0}));
            // The body moves by the same push in its own units, 10 + 3 and 20 - 2, so object and
            // body stay together.
            EXPECT_EQ(f.body_position(), (std::array<s16, 3>{13, 18, (s16)(30 - 32768 + 40)}));
        } else {
            EXPECT_TRUE(f.placed.empty());
            EXPECT_EQ(f.body_position(), (std::array<s16, 3>{10, 20, 30}));
        }
        // The world is still probed after an object push.
        EXPECT_EQ(f.log.to(object_world_probe::address).size(), 1u);
    }
}

TEST(object_resolve_overlap, world_push_and_wall_pairs) {
    for (bool pairs : {false, true}) {
        overlap_fixture f;
        f.world_hit = true;
        f.world_push[0] = -4;
        f.world_push[1] = 7;
        f.world_push[2] = 2;
        f.pair_shift_x = 10;
        // This flag sends the world push through contact_pairs_process before it is applied.
        if (pairs) f.o.set_flags_a(0x200000);
        f.run();
        ASSERT_EQ(f.placed.size(), 1u) << pairs;
        if (pairs) {
            ASSERT_EQ(f.pairs_seen.size(), 1u);
            // The pair step still receives the vertical 7, although the final position leaves it
            // out.
            EXPECT_EQ(f.pairs_seen[0], (std::array<s16, 3>{-4, 7, 2}));
            // x takes the push as the pair step left it: 100 + (-4 + 10) = 106.
            EXPECT_EQ(f.placed[0], (std::array<s32, 4>{106, 200, 302, 0}));  // vertical part dropped
            EXPECT_EQ(f.body_position(), (std::array<s16, 3>{16, 20, 32}));
        } else {
            EXPECT_TRUE(f.pairs_seen.empty());
            EXPECT_EQ(f.placed[0], (std::array<s32, 4>{96, 207, 302, 0}));
            EXPECT_EQ(f.body_position(), (std::array<s16, 3>{6, 27, 32}));
        }
        // A world hit sets 0x2 whether or not the pair step ran.
        EXPECT_EQ(f.o.flags_e(), 0x2u) << pairs;
        const auto probe = f.log.to(object_world_probe::address);
        ASSERT_EQ(probe.size(), 1u);
        EXPECT_EQ(probe[0].a0, cur_at);
        EXPECT_NE(probe[0].a2, 0u);  // a word for the walls' flags
    }
}

TEST(object_resolve_overlap, opt_outs_and_the_up_front_contact_flag) {
    struct case_ { u32 flags_a; u32 flags_c; bool objects; bool world; u32 want_e; };
    // In flags_c, 0x80000 or 0x20000 sets 0x2 in flags_e without any hit. Next to 0x20000, the
    // bits 0x4, 0x2 and 0x10 each cancel that; 0x10 also skips the world probe, and 0x20 skips the
    // object test but keeps the flag. A new object skips the object test.
    for (case_ c : {case_{0, 0, true, true, 0}, case_{0, 0x80000, true, true, 0x2}, case_{0, 0x20000, true, true, 0x2},
                    case_{0, 0x20004, true, true, 0}, case_{0, 0x20002, true, true, 0},
                    case_{0, 0x20010, true, false, 0}, case_{0, 0x20020, false, true, 0x2},
                    case_{flags_a_bits::is_new, 0, false, true, 0}}) {
        overlap_fixture f;  // neither resolution finds anything
        f.o.set_flags_a(c.flags_a);
        f.o.set_flags_c(c.flags_c);
        f.run();
        EXPECT_EQ(f.log.to(object_collide_with_objects::address).size(), c.objects ? 1u : 0u) << std::hex << c.flags_c;
        EXPECT_EQ(f.log.to(object_world_probe::address).size(), c.world ? 1u : 0u) << std::hex << c.flags_c;
        EXPECT_EQ(f.o.flags_e(), c.want_e) << std::hex << c.flags_c;
        EXPECT_TRUE(f.placed.empty());
    }
    // Created this frame: still pushed out of the world.
    overlap_fixture f;
    f.o.set_flags_a(flags_a_bits::is_new);
    f.object_hit = f.world_hit = true;
    // If the object test ran for a new object, this push would show as x = 150.
    f.object_push[0] = 50;
    f.world_push[2] = -1;
    f.run();
    ASSERT_EQ(f.placed.size(), 1u);
    // The world push of -1 in z is applied and x stays at 100.
    EXPECT_EQ(f.placed[0], (std::array<s32, 4>{100, 200, 299, 0}));
}

}  // namespace
