// The character variant on synthetic images: the set-up's cases through the
// image's jump table, the per-frame handler, release and messages.
#include <gtest/gtest.h>

#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/interact_point_mesh.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/character_variant/character_variant.h"
#include "game/records/character_record.h"
#include "game/records/collision_body.h"
#include "game/records/game_object.h"
#include "game/records/motion_record.h"
#include "game/records/shadow_record.h"
#include "tests/game/overlays/level1_fixture.h"

namespace {

// Guest addresses for the records the machine links together. The private block starts 196 bytes
// into the object, so object and block share one stretch of memory. The mode is the block's word
// at +0, and the address handed to the open and close calls is the block's +4.
constexpr u32 object_at = 0x80160000, block_at = object_at + 196, entity_at = 0x80160200, body_at = 0x80160300,
              motion_at = 0x80160500, shadow_at = 0x80160700, player_at = 0x80161000, character_at = 0x80161200;
// Two primitives of 124 bytes each, laid out back to back after the body's first 76 bytes. They
// end at body_at + 324, which is below motion_at, so writing a primitive cannot spill into the
// motion record.
constexpr u32 prim0 = body_at + 76, prim1 = prim0 + 124;
// Both are offsets from the image's load address. A table word holds an absolute address, so tests
// add m.image when they read or write through them.
constexpr u32 setup_at = 0x4ba8, jump_table = 0x3f0;

// One row per image. The release and message handlers are separate functions in each image, so the
// row holds plain function pointers that a loop can call without knowing the image's name.
struct variant_image {
    const char* name;
    u32* base;
    u32 size;
    void (*release)(guest_context&);
    u32 (*message)(guest_context&, u32 entity, u32 object, s32 message, u32 argument);
};
// Pastes the image name into the names of that image's own functions. The lambdas capture nothing,
// which is what lets them convert to the function pointers in variant_image.
#define QEL_VARIANT_TEST_IMAGE(ov, first)                                                                      \
    variant_image{#ov, &overlay_base_##ov, ov##_image.size,                                                    \
                  [](guest_context& c) { call<character_variant_release_##ov>(c); },                           \
                  [](guest_context& c, u32 e, u32 o, s32 m, u32 a) {                                           \
                      return call<character_variant_message_##ov>(c, entity_record(c, e), o, m, a);            \
                  }},
// The order of the list matters: the default machine takes the first row and runs the _tovak1
// functions on it, and the tovak3f test takes row 7 and checks its name.
const variant_image images[] = {QEL_CHARACTER_VARIANT_IMAGES(QEL_VARIANT_TEST_IMAGE)};
#undef QEL_VARIANT_TEST_IMAGE

// One object with its entity, block, body, motion and shadow, and a player with a character
// record. Tests build a new machine for each case, because the set-up and the handlers change
// these records in place.
struct variant_machine : level_image_machine {
    explicit variant_machine(const variant_image& i = images[0]) : level_image_machine(i.name, i.base, i.size) {
        current_object.set(ctx, object_at);
        player_object.set(ctx, player_at);
        game_object(ctx, player_at).set_character(character_at);
        const game_object o(ctx, object_at);
        o.set_entity(entity_at);
        o.set_private_block(block_at);
        o.set_collision_body(body_at);
        o.set_motion(motion_at);
        o.set_shadow(shadow_at);
        const collision_body b(ctx, body_at);
        b.set_prims(prim0);
        b.set_prim_count(2);
        rec.watch_all({variant_point_open::address, variant_point_close::address, variant_point_poll::address,
                       variant_profile_apply::address, camera_object_assign::address});
        // The camera lookup answers this address. The refresh test then expects it as the first
        // argument of the camera assignment, which ties the two calls together.
        rec.watch(camera_find::address, 0x80190000);
        // Level 1 keeps the level 9 area 0 rule out of the tests that do not ask for it.
        game_progress(ctx).set_level(1);
        // Variants 0..4 take the five cases in the order of their entries; the rest the first.
        const u32 cases[] = {0x70, 0xa4, 0xc4, 0x12c, 0x184};
        // Fills 19 words, for variants 0 to 18. Variant 3, for example, has its word at image +
        // 0x3fc, holding image + 0x4ba8 + 0x12c = image + 0x4cd4. Variant 19 is the first one past
        // the table.
        for (u32 v = 0; v < 19; ++v) guest_write32(ctx, image + jump_table + 4 * v, image + setup_at + cases[v < 5 ? v : 0]);
    }
    game_object object() { return game_object(ctx, object_at); }
    entity_record entity() { return entity_record(ctx, entity_at); }
    collision_prim prim(u32 i) { return collision_prim(ctx, i ? prim1 : prim0); }
    u32 mode() { return guest_read32(ctx, block_at); }
};

}  // namespace

TEST(character_variant_setup, each_case_of_the_table_prepares_the_character) {
    // The first two numbers are input, the rest is what the set-up must leave. Compare the two
    // rows of variant 0: without flags A 0x10 the hold bits go from 4 to 7, primitive 0's flags
    // from 1 to 0x100 and the summary to 0x8000. With 0x10 already there, those three stay as they
    // were.
    struct setup_case {
        const char* what;
        u32 variant, flags_a_before;
        u32 mode, flags_d, flags_a, flags_c;
        u16 prim0_flags, summary, motion;
        u32 prim_mark;  // bit 0x80000000 of both primitives
        u8 object_flags;
        bool opened;
    };
    // flags D starts 0x2080; prim 0 flags 0x1, motion low bits 0x4.
    const setup_case cases[] = {
        {"0: marked, inactive", 0, 0, 1, 0x80000000, 0, 1, 256, 0x8000, 7, 0x80000000, 0, true},
        {"0: marked, active", 0, 0x10, 1, 0x80000000, 0x10, 1, 1, 0, 4, 0x80000000, 0, true},
        {"1: mode left as created", 1, 0, 0, 0x80000000, 0, 1, 1, 0, 4, 0, 0, false},
        {"2: activated, marks kept", 2, 0, 1, 0x80000000, 0x10, 1, 256, 0x8000, 4, 0, 0, true},
        {"3: still, shadow", 3, 0x10, 1, 0x80000080, 0x10, 1, 256, 0x8000, 4, 0, 0, true},
        {"4: alternative body", 4, 0, 6, 0x2000, 0, 0, 0x41, 0x8000, 4, 0, 0x0a, false},
        {"19: no case", 19, 0, 0, 0x2000, 0, 1, 1, 0, 4, 0, 0, false},
        {"200: no case", 200, 0, 0, 0x2000, 0, 1, 1, 0, 4, 0, 0, false},
    };
    for (const setup_case& c : cases) {
        SCOPED_TRACE(c.what);
        variant_machine m;
        m.entity().set_variant((u8)c.variant);
        m.object().set_flags_a(c.flags_a_before);
        // Both 0x2000 and 0x80 start set, so a row shows which of them is cleared: variant 0 loses
        // both, variant 3 keeps 0x80 and variant 4 keeps 0x2000.
        m.object().set_flags_d(0x2080);
        m.prim(0).set_flags(1);
        // Primitive 1 starts with bits of its own. The set-up may add the mark to them but must
        // not replace them, and it must not give this primitive the 0x4000c000 that primitive 0
        // gets.
        m.prim(1).set_surface_flags(0x5);
        // The bits above the low ones are filled in both words, so a write that replaces the word
        // instead of changing its low bits shows up below.
        motion_record(m.ctx, motion_at).set_commands(0xff0004);
        motion_record(m.ctx, motion_at).set_hold_bits(0xff04);
        call<character_variant_setup_tovak1>(m.ctx);
        EXPECT_EQ(m.mode(), c.mode);
        EXPECT_EQ(m.object().flags_d(), c.flags_d);
        EXPECT_EQ(m.object().flags_a(), c.flags_a);
        EXPECT_EQ(m.object().flags_c(), c.flags_c);
        EXPECT_EQ(m.prim(0).flags(), c.prim0_flags);
        EXPECT_EQ(collision_body(m.ctx, body_at).summary(), c.summary);
        EXPECT_EQ(motion_record(m.ctx, motion_at).commands(), 0xff0004u);  // the hold bits are +156's
        EXPECT_EQ(motion_record(m.ctx, motion_at).hold_bits(), 0xff00u | c.motion);
        EXPECT_EQ(m.prim(0).surface_flags(), 0x4000c000u | c.prim_mark);
        EXPECT_EQ(m.prim(1).surface_flags(), 0x5u | c.prim_mark);
        EXPECT_EQ(m.object().object_flags(), c.object_flags);
        const auto opened = m.rec.to(variant_point_open::address);
        EXPECT_EQ(opened.size(), c.opened ? 1u : 0u);
        // The size check above does not stop the test, so this index relies on the call having
        // been recorded.
        if (c.opened) { EXPECT_EQ(opened[0].a0, block_at + 4); }
        const shadow_record s(m.ctx, shadow_at);
        // Variant 3 alone is given a shadow size in these rows. For the others the zeros show that
        // the shadow record was left untouched.
        EXPECT_EQ(s.half_width(), c.variant == 3 ? 200 : 0);
        EXPECT_EQ(s.half_length(), c.variant == 3 ? 400 : 0);
    }
}

TEST(character_variant_setup, level_9_area_0_marks_flags_a) {
    // Area 1 is the counter-example: the same level with another area must leave the bit clear.
    for (s32 area : {0, 1}) {
        variant_machine m;
        // Variant 19 is past the table, so no case runs and the bit can come only from the part
        // that every variant passes through.
        m.entity().set_variant(19);
        game_progress(m.ctx).set_level(9);
        game_progress(m.ctx).set_area(area);
        call<character_variant_setup_tovak1>(m.ctx);
        EXPECT_EQ(m.object().flags_a() & 0x200000, area == 0 ? 0x200000u : 0u);
    }
}

// Without a motion record the set-up holds nothing: the game's code would
// write the hold bits at address 0.
TEST(character_variant_setup, a_character_without_a_motion_record_writes_nothing_at_0) {
    variant_machine m;
    // The constructor has linked a motion record, so it has to be taken away again here.
    m.object().set_motion(0);
    guest_write32(m.ctx, 0, 0x12345678);
    // With a record address of 0 the hold bits would land at guest address 156, their offset in
    // the record. Marking this word as well as word 0 catches a write through the missing record.
    guest_write32(m.ctx, 156, 0x12345678);
    call<character_variant_setup_tovak1>(m.ctx);
    EXPECT_EQ(guest_read32(m.ctx, 0), 0x12345678u);
    EXPECT_EQ(guest_read32(m.ctx, 156), 0x12345678u);
    // Variant 0 still reaches mode 1, so the missing record skips the hold bits and not the whole
    // set-up.
    EXPECT_EQ(m.mode(), 1u);
}

// A table word inside the set-up that no case matches runs the image's own
// set-up; a word elsewhere is called and the set-up goes on.
TEST(character_variant_setup, unknown_table_words_run_guest_code) {
    variant_machine m;
    // A bare return with a nop in its delay slot. The guest's set-up then comes straight back and
    // changes nothing, so anything found in the object afterwards would be native work.
    place_words(m.image + setup_at, {0x03e00008, 0});  // the image's set-up: jr ra
    // Offset 0x100 falls between the cases at 0xc4 and 0x12c, so it lies inside the set-up yet
    // matches none of them.
    guest_write32(m.ctx, m.image + jump_table, m.image + setup_at + 0x100);
    call<character_variant_setup_tovak1>(m.ctx);
    EXPECT_EQ(m.object().flags_c(), 0u);  // nothing native after it
    guest_write32(m.ctx, m.image + jump_table, m.image + setup_at);  // its first instruction too
    call<character_variant_setup_tovak1>(m.ctx);
    EXPECT_EQ(m.object().flags_c(), 0u);
    // An address outside the image. It is watched, so the call is recorded and returns, and flags
    // C becoming 1 then shows that the native set-up carried on after it.
    const u32 elsewhere = 0x80150000;
    m.rec.watch(elsewhere);
    guest_write32(m.ctx, m.image + jump_table, elsewhere);
    call<character_variant_setup_tovak1>(m.ctx);
    EXPECT_EQ(m.rec.to(elsewhere).size(), 1u);
    EXPECT_EQ(m.object().flags_c(), 1u);
}

TEST(character_variant_refresh, profiles_poll_and_camera) {
    // Two opposite situations: mode 1 with the player's held id equal to the entity's, which polls
    // the point and assigns the camera, and mode 6 with a different id, which does neither. The
    // profile is applied in both.
    for (u32 mode : {1u, 6u}) {
        SCOPED_TRACE(mode);
        variant_machine m;
        m.entity().set_variant(2);
        m.entity().set_id(0x801);
        guest_write32(m.ctx, block_at, mode);
        const u32 tables[] = {0x28e8c, 0x28ed8, 0x28f24, 0x28f70, 0x28fbc};
        // Each table is read at +8, which is variant 2 times four bytes. The values 0xa0 to 0xa4
        // name the table they came from, so the argument check below also proves the order: tables
        // 3, 4, 0, 1 and then 2.
        for (u32 t = 0; t < 5; ++t) guest_write32(m.ctx, m.image + tables[t] + 8, 0xa0 + t);
        // The profile call has a fifth argument, passed on the stack. The calls this stub keeps
        // include stack words, which the check below reads.
        guest_stub& apply = stub_at<variant_profile_apply>(0u);
        character_record(m.ctx, character_at).set_held_id(mode == 1 ? 0x801 : 0x802);
        call<character_variant_refresh_tovak1>(m.ctx);
        ASSERT_EQ(apply.calls.size(), 1u);
        const stub_call& c = apply.calls[0];
        EXPECT_EQ((std::vector<u32>{c.a[0], c.a[1], c.a[2], c.a[3], c.stack[0]}),
                  (std::vector<u32>{0xa3, 0xa4, 0xa0, 0xa1, 0xa2}));
        EXPECT_EQ(m.rec.to(variant_point_poll::address).size(), mode == 1 ? 1u : 0u);
        const auto assign = m.rec.to(camera_object_assign::address);
        ASSERT_EQ(assign.size(), mode == 1 ? 1u : 0u);
        if (mode == 1) {
            EXPECT_EQ(m.rec.to(camera_find::address)[0].a0, 0x800f0924u);
            EXPECT_EQ(assign[0].a0, 0x80190000u);
            EXPECT_EQ(assign[0].a1, object_at);
        }
    }
}

TEST(character_variant, release_and_messages_in_every_image) {
    // The last seven fields are the answer and the state afterwards. Message 3 shows the
    // dependencies: with object and motion it clears 0x10 in flags A and in the entity and turns
    // hold bits 4 into 7, but if either is missing only the entity's bit goes. Message 1 without
    // an object writes to the entity instead, making its flags 0x11 and flags B 1.
    struct message_case {
        const char* what;
        s32 message;
        u32 argument;
        bool live, motion;
        u32 answer;
        u32 flags_a, flags_c, flags_e, entity_flags, entity_flags_b;
        u16 motion_low;
    };
    // Before: flags A 0x10, C 0x2, E 0, entity +40 0x10, +44 0, motion 0x4.
    const message_case cases[] = {
        {"0 on", 0, 5, true, true, 1, 0x10, 0x3, 0, 0x10, 0, 4},
        {"0 off", 0, 0, true, true, 1, 0x10, 0x2, 0, 0x10, 0, 4},
        {"0 without object", 0, 5, false, true, 0, 0x10, 0x2, 0, 0x10, 0, 4},
        {"1", 1, 0, true, true, 1, 0x10, 0x2, 0x4000000, 0x10, 0, 4},
        {"1 without object", 1, 0, false, true, 1, 0x10, 0x2, 0, 0x11, 1, 4},
        {"2", 2, 0, true, true, 0, 0x10, 0x2, 0, 0x10, 0, 4},
        {"3", 3, 0, true, true, 0, 0, 0x2, 0, 0, 0, 7},
        {"3 without motion", 3, 0, true, false, 0, 0x10, 0x2, 0, 0, 0, 4},
        {"3 without object", 3, 0, false, true, 0, 0x10, 0x2, 0, 0, 0, 4},
        {"4", 4, 0, true, true, 0, 0x10, 0x2, 0, 0x10, 0, 4},
        {"-1", -1, 0, true, true, 0, 0x10, 0x2, 0, 0x10, 0, 4},
    };
    for (const variant_image& i : images) {
        {
            // Release needs nothing from an earlier set-up here. It has to close the same address,
            // block + 4, that the set-up opens.
            variant_machine m(i);
            i.release(m.ctx);
            const auto closed = m.rec.to(variant_point_close::address);
            ASSERT_EQ(closed.size(), 1u) << i.name;
            EXPECT_EQ(closed[0].a0, block_at + 4) << i.name;
        }
        for (const message_case& c : cases) {
            SCOPED_TRACE(testing::Message() << i.name << " " << c.what);
            variant_machine m(i);
            m.object().set_flags_a(0x10), m.object().set_flags_c(0x2);
            m.entity().set_flags(0x10);
            motion_record(m.ctx, motion_at).set_hold_bits(4);
            // This must come after the machine is built, because the constructor links the record.
            // The record itself stays in memory, so the hold bits can still be compared at the
            // end.
            if (!c.motion) m.object().set_motion(0);
            guest_write32(m.ctx, 156, motion_at);  // what object 0's motion word would name
            EXPECT_EQ(i.message(m.ctx, entity_at, c.live ? object_at : 0, c.message, c.argument), c.answer);
            EXPECT_EQ(m.object().flags_a(), c.flags_a);
            EXPECT_EQ(m.object().flags_c(), c.flags_c);
            EXPECT_EQ(m.object().flags_e(), c.flags_e);
            EXPECT_EQ(m.entity().flags(), c.entity_flags);
            EXPECT_EQ(m.entity().flags_b(), c.entity_flags_b);
            EXPECT_EQ(motion_record(m.ctx, motion_at).hold_bits(), c.motion_low);
        }
    }
}

// Message 2 to a character without a motion record: the entity alone, answer 0.
TEST(character_variant, activation_without_a_motion_record_sets_the_entity_only) {
    variant_machine m;
    m.object().set_motion(0);
    // Starting from 0 makes the activation bit 0x10 visible as a change.
    m.entity().set_flags(0);
    EXPECT_EQ(call<character_variant_message_tovak1>(m.ctx, m.entity(), object_at, 2, 0u), 0u);
    EXPECT_EQ(m.entity().flags(), 0x10u);
    EXPECT_EQ(m.object().flags_a(), 0u);
}

// tovak3f's set-up: the variants its table sends to the case at +0x65c
// (flags D marked, the mode word left alone) and the common tail.
TEST(character_variant_setup, tovak3f_case_0x65c_and_the_common_tail) {
    // Mode and flags A are given as input, because this case leaves the mode word alone and the
    // tail branches on what it finds. Primitive 0 starts at 1: mode 2 adds 0x40 and gives 0x41,
    // while mode 3 on an inactive object also turns the 1 into 0x100 and gives 0x140. Modes 1 and
    // 3 open the point, modes 0 and 2 do not.
    struct tail_case {
        const char* what;
        u32 variant, mode, flags_a_before;
        s32 level, area;
        u16 motion, prim0_flags, summary;
        u32 prim_mark, flags_a, flags_c, flags_d;
        u8 object_flags;
        bool opened;
    };
    // flags D starts 0x2080; prim 0 flags 0x1, motion hold bits 0x4; mode as given.
    const tail_case cases[] = {
        {"mode 0", 5, 0, 0, 1, 0, 4, 1, 0, 0, 0, 1, 0x80000000, 0, false},
        {"mode 1, inactive", 5, 1, 0, 1, 0, 7, 256, 0x8000, 0x80000000, 0, 1, 0x80000000, 0, true},
        {"mode 1, flags A 0x10", 5, 1, 0x10, 1, 0, 4, 1, 0, 0x80000000, 0x10, 1, 0x80000000, 0, true},
        {"mode 1, variant 2", 2, 1, 0, 1, 0, 7, 256, 0x8000, 0, 0, 1, 0x80000000, 0, true},
        {"mode 3, variant 3", 3, 3, 0, 1, 0, 7, 0x140, 0x8000, 0, 0, 0, 0x80000080, 0x0a, true},
        {"mode 2", 5, 2, 0, 1, 0, 4, 0x41, 0x8000, 0, 0, 0, 0x80000000, 0x0a, false},
        {"level 9 area 0", 5, 0, 0, 9, 0, 4, 1, 0, 0, 0x200000, 1, 0x80000000, 0, false},
        {"level 9 area 1", 5, 0, 0, 9, 1, 4, 1, 0, 0, 0, 1, 0x80000000, 0, false},
    };
    for (const tail_case& c : cases) {
        SCOPED_TRACE(c.what);
        variant_machine m(images[7]);  // tovak3f
        ASSERT_STREQ(images[7].name, "tovak3f");
        // All 19 words name the same case, so any difference between variants in these rows comes
        // from code after the jump.
        for (u32 v = 0; v < 19; ++v) guest_write32(m.ctx, m.image + 0x18 + 4 * v, m.image + 0x65c);
        m.entity().set_variant((u8)c.variant);
        guest_write32(m.ctx, block_at, c.mode);
        m.object().set_flags_a(c.flags_a_before);
        m.object().set_flags_d(0x2080);
        m.prim(0).set_flags(1);
        motion_record(m.ctx, motion_at).set_hold_bits(4);
        game_progress(m.ctx).set_level(c.level);
        game_progress(m.ctx).set_area(c.area);
        call<character_variant_setup_tovak3f>(m.ctx);
        EXPECT_EQ(m.mode(), c.mode);
        EXPECT_EQ(motion_record(m.ctx, motion_at).hold_bits(), c.motion);
        EXPECT_EQ(m.prim(0).flags(), c.prim0_flags);
        EXPECT_EQ(collision_body(m.ctx, body_at).summary(), c.summary);
        EXPECT_EQ(m.prim(0).surface_flags(), 0x4000c000u | c.prim_mark);
        EXPECT_EQ(m.prim(1).surface_flags(), c.prim_mark);
        // The expected value is joined with the starting flags, so a row lists what the tail adds,
        // such as 0x200000 on level 9 area 0.
        EXPECT_EQ(m.object().flags_a(), c.flags_a_before | c.flags_a);
        EXPECT_EQ(m.object().flags_c(), c.flags_c);
        EXPECT_EQ(m.object().flags_d(), c.flags_d);
        EXPECT_EQ(m.object().object_flags(), c.object_flags);
        EXPECT_EQ(m.rec.to(variant_point_open::address).size(), c.opened ? 1u : 0u);
        EXPECT_EQ(shadow_record(m.ctx, shadow_at).half_width(), c.variant == 3 ? 200 : 0);
    }
}
