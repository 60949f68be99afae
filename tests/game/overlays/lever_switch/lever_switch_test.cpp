// The lever switch on synthetic images: its poses, set-up, release and the
// message cases through the image's jump table.
#include <gtest/gtest.h>

#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/interact_point_mesh.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/overlays/lever_switch/lever_switch.h"
#include "game/records/game_object.h"
#include "game/records/mesh_instance.h"
#include "tests/game/overlays/level1_fixture.h"

namespace {

// The private block sits 196 bytes into the object, at 0x801600c4. Its first word points to the
// mesh, and the interaction point begins right behind it at +4.
constexpr u32 object_at = 0x80160000, block_at = object_at + 196, entity_at = 0x80160200, mesh_at = 0x80170000,
              view_at = 0x80173000;
constexpr u32 point_flags_at = block_at + 12;  // private +12: the interaction point's flags (+8)
constexpr u32 mesh_colour_at = mesh_at + 72, mesh_fade_at = mesh_at + 70;

// One image carrying the lever: its release and pose rows.
struct lever_image {
    const char* name;
    u32* base;
    u32 size;
    void (*release)(guest_context&);
    // Null for the last two entries below, which carry a release row but no pose row here. Code
    // that walks the images has to test this pointer before calling it.
    void (*pose)(guest_context&, u32 object);
};
// Pastes the image's token into the base, size and row names and also turns it into the text name.
// The lambdas capture nothing, so they convert to the plain function pointers the struct holds.
// The trailing comma lets the expansions follow one another inside the array's braces.
#define QEL_LEVER_TEST_IMAGE(ov, first)                                                               \
    lever_image{#ov, &overlay_base_##ov, ov##_image.size,                                             \
                [](guest_context& c) { call<lever_switch_release_##ov>(c); },                        \
                [](guest_context& c, u32 o) { call<switch_pose_update_##ov>(c, o); }},
// The first entry is what a default lever_machine loads. The set-up and message tests call the
// tovak1 rows on such a machine, so that entry has to stay the tovak1 image.
const lever_image images[] = {QEL_LEVER_SWITCH_IMAGES(QEL_LEVER_TEST_IMAGE)
                                  lever_image{"tovak2b", &overlay_base_tovak2b, tovak2b_image.size,
                                              [](guest_context& c) { call<lever_switch_release_tovak2b>(c); }, nullptr},
                              lever_image{"tovak4b", &overlay_base_tovak4b, tovak4b_image.size,
                                          [](guest_context& c) { call<lever_switch_release_tovak4b_b>(c); }, nullptr}};
#undef QEL_LEVER_TEST_IMAGE

// Builds a lever that already has its mesh, so the pose, message and release tests can run without
// a set-up first. The calls the lever makes into the main program are answered and recorded by
// `rec`, while the object, entity and mesh fields are read straight from guest memory.
struct lever_machine : level_image_machine {
    explicit lever_machine(const lever_image& i = images[0]) : level_image_machine(i.name, i.base, i.size) {
        current_object.set(ctx, object_at);
        main_view.set(ctx, view_at);
        const game_object o(ctx, object_at);
        o.set_entity(entity_at);
        o.set_private_block(block_at);
        guest_write32(ctx, block_at, mesh_at);
        // The mesh creation answers mesh_at, the same address the block already holds, so the
        // accessors below stay right after a set-up too.
        rec.watch(mesh_instance_from_asset::address, mesh_at);
        rec.watch_all({mesh_instance_attach::address, mesh_instance_release_chain::address,
                       interact_point_attach::address, interact_point_unregister::address, event_broadcast::address});
    }
    game_object object() { return game_object(ctx, object_at); }
    entity_record entity() { return entity_record(ctx, entity_at); }
    u32 point_flags() { return guest_read32(ctx, point_flags_at); }
    s16 colour() { return (s16)guest_read16(ctx, mesh_colour_at); }
    s16 fade() { return (s16)guest_read16(ctx, mesh_fade_at); }
};

// The jump table of a synthetic tovak1 image: message n takes the case whose
// distance from the set-up is `cases[n]`.
void table(lever_machine& m, const std::vector<u32>& cases) {
    // Message 3 with the usual order, for example: the word at image + 0x450 receives image +
    // 0x51bc + 0x4f8, which is image + 0x56b4. This has to be written before a message is sent,
    // because the handler picks its case from these words.
    for (u32 n = 0; n < cases.size(); ++n)
        guest_write32(m.ctx, m.image + 0x444 + 4 * n, m.image + 0x51bc + cases[n]);
}
// Case distances in message order 0..8 (the order of the case entries).
const std::vector<u32> in_order = {0x4b0, 0x4c8, 0x4e0, 0x4f8, 0x530, 0x568, 0x584, 0x5a4, 0x5f4};

// With `live` false the handler gets object 0 and has to work on the entity's own flags instead of
// the object's.
u32 message(lever_machine& m, u32 n, u32 argument = 0, bool live = true) {
    return call<lever_switch_message_tovak1>(m.ctx, m.entity(), live ? object_at : 0u, n, argument);
}

}  // namespace

// Every image's pose row: the pose of the two bits, and nothing for object 0.
TEST(lever_switch, the_pose_follows_the_two_bits_in_every_image) {
    struct pose_case {
        u32 flags;
        s16 colour, fade;
        u32 point;
    };
    // Without 0x20 the lever shows colour 2 and fade 2816 and its point has 0x800 set, whatever
    // 0x10 says. With 0x20 set, the 0x800 bit goes away and 0x10 decides between 5 with 2560 and 9
    // with 3072.
    const pose_case cases[] = {{0x00, 2, 2816, 0x801}, {0x10, 2, 2816, 0x801}, {0x20, 9, 3072, 0x1},
                               {0x30, 5, 2560, 0x1}};
    for (const lever_image& i : images) {
        if (!i.pose) continue;
        for (const pose_case& c : cases) {
            SCOPED_TRACE(testing::Message() << i.name << " flags " << c.flags);
            lever_machine m(i);
            // The extra 0x40000 lies outside the two bits, so a pose that compared the whole word
            // instead of masking it would pick the wrong case.
            m.object().set_flags_a(c.flags | 0x40000);
            // The 0x800 bit starts as the opposite of what is expected, so each case fails unless
            // the pose changes it. Bit 0x1 starts set in both forms and has to survive.
            guest_write32(m.ctx, point_flags_at, (c.point & 0x800) ? 0x1 : 0x801);
            i.pose(m.ctx, object_at);
            EXPECT_EQ(m.colour(), c.colour);
            EXPECT_EQ(m.fade(), c.fade);
            EXPECT_EQ(m.point_flags(), c.point);
        }
        // For object 0 the chain is made complete on purpose: address 188 leads to the block and
        // the block leads to the mesh. A pose that did not stop at 0 would follow it and overwrite
        // the colour marker, so the check below can really fail.
        lever_machine m(i);
        guest_write32(m.ctx, mesh_colour_at, 0x12345678);
        guest_write32(m.ctx, 188, block_at);  // what object 0's private word would name
        i.pose(m.ctx, 0);
        EXPECT_EQ(guest_read32(m.ctx, mesh_colour_at), 0x12345678u) << i.name;
    }
}

TEST(lever_switch, release_drops_the_mesh_and_the_point_in_every_image) {
    for (const lever_image& i : images) {
        // With no mesh the release must skip the release chain, yet it still unregisters the point
        // once and leaves the mesh word 0.
        for (u32 mesh : {mesh_at, 0u}) {
            SCOPED_TRACE(testing::Message() << i.name << " mesh " << mesh);
            lever_machine m(i);
            guest_write32(m.ctx, block_at, mesh);
            i.release(m.ctx);
            EXPECT_EQ(guest_read32(m.ctx, block_at), 0u);
            EXPECT_EQ(m.rec.to(mesh_instance_release_chain::address).size(), mesh ? 1u : 0u);
            const auto un = m.rec.to(interact_point_unregister::address);
            ASSERT_EQ(un.size(), 1u);
            EXPECT_EQ(un[0].a0, block_at + 4);
        }
    }
}

// Entity +52 chooses the starting bits (other values keep them) and reads 3 afterwards.
TEST(lever_switch, setup_builds_the_mesh_and_the_point_and_takes_the_entity_state) {
    struct setup_case {
        u32 state, flags_before, flags_after;
        u8 option;
        s16 colour;
    };
    // States 2, 0 and 1 give 0x30, 0x10 and 0x20; each starts from other flags, so bits must be
    // both added and dropped. States 3 and 7 keep what was there. The option only shows up in the
    // point's bit 0x1, and the colour follows from the resulting flags as in the pose test.
    const setup_case cases[] = {{2, 0x0, 0x30, 0, 5},   {0, 0x30, 0x10, 1, 2}, {1, 0x10, 0x20, 0, 9},
                                {3, 0x30, 0x30, 0, 5},  {7, 0x20, 0x20, 1, 9}};
    for (const setup_case& c : cases) {
        SCOPED_TRACE(c.state);
        lever_machine m;
        m.entity().set_variant(3);
        m.entity().set_state_a(c.state);
        m.entity().set_option(c.option);
        m.object().set_flags_a(c.flags_before);
        // Cleared because the machine starts with the mesh in place; finding mesh_at here
        // afterwards then proves that the set-up stored it.
        guest_write32(m.ctx, block_at, 0);
        // The geometry words are indexed by variant, so variant 3 is read 3 * 4 = 12 bytes in. The
        // set-up stores that word at image + 0x2963c and hands the address of this copy, not the
        // geometry's own address, to the mesh creation.
        guest_write32(m.ctx, m.image + 0x295a0 + 12, 0x80188000);  // variant 3's geometry
        call<lever_switch_setup_tovak1>(m.ctx);
        EXPECT_EQ(guest_read32(m.ctx, m.image + 0x2963c), 0x80188000u);
        const auto made = m.rec.to(mesh_instance_from_asset::address);
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0].a0, m.image + 0x2963c);
        EXPECT_EQ(made[0].a1, object_at + 20);
        EXPECT_EQ(guest_read32(m.ctx, block_at), mesh_at);
        const auto attach = m.rec.to(mesh_instance_attach::address);
        ASSERT_EQ(attach.size(), 1u);
        EXPECT_EQ((std::vector<u32>{attach[0].a0, attach[0].a1, attach[0].a2}),
                  (std::vector<u32>{mesh_at, view_at, 0}));
        const auto point = m.rec.to(interact_point_attach::address);
        ASSERT_EQ(point.size(), 1u);
        EXPECT_EQ((std::vector<u32>{point[0].a0, point[0].a1, point[0].a2}),
                  (std::vector<u32>{block_at + 4, mesh_at, 0}));
        EXPECT_EQ(m.object().flags_a(), c.flags_after);
        EXPECT_EQ(m.point_flags() & 0x1, c.option ? 1u : 0u);
        EXPECT_EQ(m.colour(), c.colour);
        EXPECT_EQ(m.entity().state_a(), 3u);
    }
}

// A missing mesh instance: the set-up attaches nothing and the pose writes
// nothing into low memory (the game's code would write at 0x46 and 0x48).
TEST(lever_switch, setup_without_a_mesh_instance_writes_only_the_point) {
    lever_machine m;
    // Replaces the constructor's answer of mesh_at, so the creation now reports failure.
    m.rec.watch(mesh_instance_from_asset::address, 0);
    m.entity().set_state_a(2);
    // The two words cover the bytes 0x44 to 0x4b. A fade written through a 0 mesh would land at
    // 0x46 and change the upper half of the first marker; a colour at 0x48 would change the
    // second.
    guest_write32(m.ctx, 0x44, 0xaaaaaaaa), guest_write32(m.ctx, 0x48, 0xbbbbbbbb);
    call<lever_switch_setup_tovak1>(m.ctx);
    EXPECT_EQ(guest_read32(m.ctx, 0x44), 0xaaaaaaaau);
    EXPECT_EQ(guest_read32(m.ctx, 0x48), 0xbbbbbbbbu);
    EXPECT_TRUE(m.rec.to(mesh_instance_attach::address).empty());
    // State 2 sets both bits, and the pose for 0x30 has the point's 0x800 clear.
    EXPECT_EQ(m.point_flags() & 0x800, 0u);
}

TEST(lever_switch, messages_follow_the_images_table) {
    struct message_case {
        const char* what;
        u32 message, argument, flags_before, answer, flags_after;
        std::vector<u32> broadcasts;
    };
    // Messages 0 to 2 only answer a question about the bits. Message 3 sets 0x10 and broadcasts 0,
    // message 4 clears it and broadcasts 1, and both stay silent when the bit already has that
    // value. Message 5 flips 0x10 and message 6 drops 0x20. Message 7 sets 0x20 and lets its
    // argument choose 0x10: 3 sets it, 4 clears it, 5 leaves it. The table has nine words, so 9
    // and -1 lie outside it and must answer 0 with the flags kept.
    const message_case cases[] = {
        {"query both set", 0, 0, 0x30, 1, 0x30, {}},         {"query both set, one", 0, 0, 0x20, 0, 0x20, {}},
        {"query enabled off", 1, 0, 0x20, 1, 0x20, {}},      {"query enabled off, on", 1, 0, 0x30, 0, 0x30, {}},
        {"query disabled", 2, 0, 0x10, 1, 0x10, {}},         {"query disabled, enabled", 2, 0, 0x20, 0, 0x20, {}},
        {"activate", 3, 0, 0x20, 1, 0x30, {0}},              {"activate again", 3, 0, 0x30, 1, 0x30, {}},
        {"deactivate", 4, 0, 0x30, 1, 0x20, {1}},            {"deactivate again", 4, 0, 0x20, 1, 0x20, {}},
        {"toggle on", 5, 0, 0x20, 1, 0x30, {}},              {"toggle off", 5, 0, 0x30, 1, 0x20, {}},
        {"disable", 6, 0, 0x30, 1, 0x10, {}},                {"enable keeps 0x10", 7, 5, 0x10, 1, 0x30, {}},
        {"enable on", 7, 3, 0x00, 1, 0x30, {}},              {"enable off", 7, 4, 0x10, 1, 0x20, {}},
        {"message 9", 9, 0, 0x30, 0, 0x30, {}},              {"message -1", 0xffffffff, 0, 0x30, 0, 0x30, {}},
    };
    for (const message_case& c : cases) {
        SCOPED_TRACE(c.what);
        lever_machine m;
        table(m, in_order);
        m.object().set_flags_a(c.flags_before);
        EXPECT_EQ(message(m, c.message, c.argument), c.answer);
        EXPECT_EQ(m.object().flags_a(), c.flags_after);
        std::vector<u32> events;
        for (const recorded_call& b : m.rec.to(event_broadcast::address)) {
            events.push_back(b.a0);
            EXPECT_EQ(b.a1, entity_at);
        }
        EXPECT_EQ(events, c.broadcasts);
        // The mesh starts without a pose, so a colour is expected only where the message changes
        // the state. Queries, repeated activations and messages outside the table are left out.
        if ((c.message >= 5 && c.message <= 7) || !c.broadcasts.empty()) {
            // The missing 0x20 is tested first and outweighs 0x10: flags 0x10 expect 2, 0x30
            // expects 5 and 0x20 expects 9.
            const s16 expected = (c.flags_after & 0x20) == 0 ? 2 : (c.flags_after & 0x10) ? 5 : 9;
            EXPECT_EQ(m.colour(), expected);
        }
    }
}

// The table decides which message takes which case; setting twice broadcasts
// once and the receivers see the new bit; the toggle never broadcasts.
TEST(lever_switch, a_reordered_table_and_the_broadcast_order) {
    lever_machine m;
    std::vector<u32> reordered = in_order;
    std::swap(reordered[3], reordered[5]);  // message 3 toggles, 5 activates
    table(m, reordered);
    m.object().set_flags_a(0x20);
    u32 seen = 0;
    // The callback reads the flags while the broadcast is running. It has to see 0x30; if the
    // handler sent the event before storing the bit, it would see 0x20.
    m.rec.watch(event_broadcast::address, 0, [&seen](guest_context& c) { seen = game_object(c, object_at).flags_a(); });
    EXPECT_EQ(message(m, 5), 1u);
    // The second activation finds 0x10 already set. It still answers 1 but sends nothing, so the
    // count below stays at one.
    EXPECT_EQ(message(m, 5), 1u);
    EXPECT_EQ(m.rec.to(event_broadcast::address).size(), 1u);
    EXPECT_EQ(seen, 0x30u);
    EXPECT_EQ(message(m, 3), 1u);  // toggle: off, silently
    EXPECT_EQ(m.object().flags_a(), 0x20u);
    EXPECT_EQ(m.rec.to(event_broadcast::address).size(), 1u);
    // Message 8 clears entity +60.
    m.entity().set_state_c(77);
    EXPECT_EQ(message(m, 8), 1u);
    EXPECT_EQ(m.entity().state_c(), 0u);
}

// Without a live object the entity's flags change and no mesh is touched.
TEST(lever_switch, messages_without_an_object_change_the_entity) {
    lever_machine m;
    table(m, in_order);
    m.entity().set_flags(0x20);
    // The object's flags start at 0 and the mesh colour holds a marker, so any write that went to
    // them rather than to the entity shows at the end.
    m.object().set_flags_a(0);
    guest_write16(m.ctx, mesh_colour_at, 0x7777);
    // The entity goes from 0x20 to 0x30 and the event is still sent once. The query that follows
    // finds both bits in the entity, and the disable then drops 0x20 and leaves 0x10.
    EXPECT_EQ(message(m, 3, 0, false), 1u);
    EXPECT_EQ(m.entity().flags(), 0x30u);
    EXPECT_EQ(m.rec.to(event_broadcast::address).size(), 1u);
    EXPECT_EQ(message(m, 0, 0, false), 1u);
    EXPECT_EQ(message(m, 6, 0, false), 1u);
    EXPECT_EQ(m.entity().flags(), 0x10u);
    EXPECT_EQ(m.object().flags_a(), 0u);
    EXPECT_EQ(guest_read16(m.ctx, mesh_colour_at), 0x7777u);
}

// A table word naming code inside the handler that no case matches runs the
// image's own handler; a word elsewhere is called with the message's registers.
TEST(lever_switch, unknown_table_words_run_guest_code) {
    lever_machine m;
    table(m, in_order);
    // The image's handler stand-in: li v0, 42; jr ra; nop.
    place_words(m.image + 0x51bc + 0x460, {0x2402002a, 0x03e00008, 0});
    // The distance 0x4b4 falls between the cases at 0x4b0 and 0x4c8, so it is inside the handler
    // but names no known case. The answer 42 shows that the code placed at the handler's start,
    // distance 0x460, was run for the message.
    guest_write32(m.ctx, m.image + 0x444, m.image + 0x51bc + 0x4b4);
    EXPECT_EQ(message(m, 0), 42u);
    // This address is outside the handler, so the word is treated as a function of its own. It
    // must receive entity, object, message and argument in a0 to a3, here ending in 1 and 6, and
    // its result 9 becomes the answer.
    const u32 elsewhere = 0x80150000;
    m.rec.watch(elsewhere, 9);
    guest_write32(m.ctx, m.image + 0x444 + 4, elsewhere);
    EXPECT_EQ(message(m, 1, 6), 9u);
    const auto c = m.rec.to(elsewhere);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ((std::vector<u32>{c[0].a0, c[0].a1, c[0].a2, c[0].a3}), (std::vector<u32>{entity_at, object_at, 1, 6}));
}
