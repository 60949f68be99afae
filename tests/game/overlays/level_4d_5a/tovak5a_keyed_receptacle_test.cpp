// Level 5a's keyed receptacle on a synthetic image: a model whose skeleton's
// first part state shows the pose, the item and pickup tables, and stand-ins
// for the point, archive, model and sound services.
#include <gtest/gtest.h>

#include "game/kernel/archive.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/declarations/main/weapons/blade_decl.h"
#include "game/declarations/main/world/model_resource.h"
#include "game/records/item_definition.h"
#include "game/records/keyed_receptacle_block.h"
#include "game/records/model_instance.h"
#include "game/records/model_skeleton.h"
#include "game/records/pickup_entry.h"
#include "game/records/skeleton_record.h"
#include "tests/game/overlays/level_4d_5a/objects_fixture.h"

using namespace objects_test;

namespace {

// The records are carved out of the fixture's spare area at fixed gaps: model at +0, skeleton at
// +0x40, part states at +0x100, archive data at +0x200. A record that outgrows its gap would
// overwrite the next one, so widen the offsets together.
constexpr u32 model_at = spare_at, skeleton_at = spare_at + 0x40, parts_at = spare_at + 0x100;
constexpr u32 archive_data_at = spare_at + 0x200;
constexpr u32 key_check_at = image_5a + 0x18de8;

// Builds one receptacle in guest memory and keeps references to the stubs, so a test can run a
// handler and then read which services it called. Register arguments are read from a[], later ones
// from stack[]. The base machine is constructed before these members, so the stubs are in place by
// the time the constructor body runs.
struct keyed : objects_machine {
    guest_stub& registered = stub_at<interact_point_register>(0);
    guest_stub& played = stub_at<sound_play>(0);
    guest_stub& bound = stub_at<model_resource_apply>(0);
    guest_stub& entry = stub_at<archive_entry_address>(archive_data_at);

    // Setup is not run here. Tests call it themselves, which lets them alter the block or the
    // model first.
    explicit keyed(s32 variant, s32 parameter = 250, bool used = false) {
        const game_object o = object();
        o.set_model_instance(model_at);
        model_instance(ctx, model_at).set_skeleton(skeleton_at);
        skeleton_record(ctx, skeleton_at).set_parts(parts_at);
        // 0x77 and 0x55 match no expected pose or blend, so a later 0 proves that setup wrote the
        // field, and a surviving 0x77 that it did not.
        part().set_key_a(0x77);
        part().set_blend(0x55);
        o.set_flags_a(used ? flags_a_bits::activated : 0);
        const keyed_receptacle_entity e(ctx, entity_at);
        e.set_variant(variant);
        e.set_parameter(parameter);
        // A preset that setup must replace for variants 0 to 2 and leave alone for others.
        block().set_item(1234);
        // Setup is expected to read this word, 12 bytes into the archive entry, and pass it on as
        // the second argument of model_resource_apply.
        guest_write32(ctx, archive_data_at + 12, 0xabcd0000);
        // Items 78, 79, 80 name pickups 10, 11, 12; pickup 10 has its own
        // name text, 11 and 12 take the second table's.
        for (u32 i = 0; i < 3; ++i) {
            item_definitions(ctx, 78 + i).set_pickup((u16)(10 + i));
            pickup_name_texts.set(ctx, 10 + i, (u16)(900 + i));
        }
        // One positive text, one zero and one negative: 501 is used as it stands, while 0 and -3
        // must both fall back, to 901 and 902.
        pickup_table(ctx, 10).set_name_text(501);
        pickup_table(ctx, 11).set_name_text(0);
        pickup_table(ctx, 12).set_name_text(-3);
        game_frame_counter.set(ctx, 0);
    }
    keyed_receptacle_block block() { return keyed_receptacle_block(ctx, private_at); }
    model_part_state part() { return model_part_state(ctx, parts_at); }
    void setup() { call<keyed_receptacle_setup>(ctx); }
    // Calls the check directly with the block's own point, in place of the point service that
    // would call it through the registered address. The answer is 1 when the item is accepted.
    u32 offer(s32 item) { return call<keyed_receptacle_key_check>(ctx, block().point(), item); }
};

TEST(tovak5a_keyed_receptacle, setup_by_variant) {
    struct variant_case {
        s32 variant;
        s32 item;
        u16 pose;
        s16 prompt;
    };
    // Variants 0 to 2 take item 78 + variant and pose 3 - variant. Variant 1, for example, gives
    // item 79, pickup 11, whose own text is 0, so the prompt is 901. Variants 3 and -1 lie outside
    // the range on either side: item and prompt keep their earlier values and the pose becomes 0.
    const variant_case cases[] = {{0, 78, 3, 501}, {1, 79, 2, 901}, {2, 80, 1, 902}, {3, 1234, 0, -1}, {-1, 1234, 0, -1}};
    for (const variant_case& c : cases) {
        SCOPED_TRACE(c.variant);
        keyed k(c.variant);
        k.block().point().set_prompt(-1);  // as the point's registration leaves it
        k.setup();
        EXPECT_EQ(k.block().item(), c.item);
        EXPECT_EQ(k.part().key_a(), c.pose);
        EXPECT_EQ(k.part().blend(), 0);
        EXPECT_EQ(k.block().point().prompt(), c.prompt);
        ASSERT_EQ(k.entry.calls.size(), 1u);
        // The same archive entry is asked for whatever the variant, even one out of range.
        EXPECT_EQ(k.entry.calls[0].a[0], 745u);
        ASSERT_EQ(k.bound.calls.size(), 1u);
        EXPECT_EQ(k.bound.calls[0].a[0], skeleton_at);
        EXPECT_EQ(k.bound.calls[0].a[1], 0xabcd0000u);
        EXPECT_EQ(k.bound.calls[0].a[2], 0u);
        ASSERT_EQ(k.registered.calls.size(), 1u);
        const stub_call& r = k.registered.calls[0];
        // The point lies 4 bytes into the private block, and cleanup must unregister this same
        // address.
        EXPECT_EQ(r.a[0], private_at + 4);
        EXPECT_EQ(r.a[1], 0x12u);
        EXPECT_EQ(r.a[2], object_at + 20);
        EXPECT_EQ(r.a[3], key_check_at);
        // The fifth argument travels on the stack; it is the entity's parameter, here the default
        // 250.
        EXPECT_EQ(r.stack[0], 250u);
        EXPECT_EQ(k.block().point().flags() & interact_bits::prompt_a, 0u);
    }
}

TEST(tovak5a_keyed_receptacle, a_parameter_not_positive_gives_600) {
    // 1 and 601 pass through unchanged, which shows that 600 is a substitute for values of 0 or
    // less and neither a lower nor an upper limit.
    for (const auto& [given, passed] : {std::pair<s32, u32>{0, 600}, {-5, 600}, {1, 1}, {601, 601}}) {
        keyed k(0, given);
        k.setup();
        ASSERT_EQ(k.registered.calls.size(), 1u);
        EXPECT_EQ(k.registered.calls[0].stack[0], passed) << given;
    }
}

TEST(tovak5a_keyed_receptacle, created_used_starts_with_pose_0_and_the_point_marked) {
    // Variant 1 would normally start with pose 2, so pose 0 here can come only from the activated
    // flag.
    keyed k(1, 250, true);
    k.setup();
    EXPECT_EQ(k.part().key_a(), 0);
    EXPECT_NE(k.block().point().flags() & interact_bits::prompt_a, 0u);
    // 79 is the correct item for variant 1, so the refusal is due to the receptacle being used
    // already.
    EXPECT_EQ(k.offer(79), 0u);
    EXPECT_TRUE(k.played.calls.empty());
}

TEST(tovak5a_keyed_receptacle, the_right_item_once) {
    keyed k(2);
    k.setup();
    // A wrong item must leave flags, sound and pose as they were; pose 1 below is the one setup
    // chose for variant 2.
    EXPECT_EQ(k.offer(79), 0u);
    EXPECT_EQ(k.object().flags_a(), 0u);
    EXPECT_TRUE(k.played.calls.empty());
    EXPECT_EQ(k.part().key_a(), 1);
    EXPECT_EQ(k.offer(80), 1u);
    EXPECT_EQ(k.object().flags_a(), flags_a_bits::activated);
    EXPECT_EQ(k.part().key_a(), 0);
    EXPECT_NE(k.block().point().flags() & interact_bits::prompt_a, 0u);
    ASSERT_EQ(k.played.calls.size(), 1u);
    // The sound call has four register arguments and one on the stack, gathered into one array so
    // that all five are compared together.
    const stub_call& s = k.played.calls[0];
    EXPECT_EQ((std::array<u32, 5>{s.a[0], s.a[1], s.a[2], s.a[3], s.stack[0]}),
              (std::array<u32, 5>{0x800d2e84, 0, 0, 0, 0}));
    // The correct item offered again is refused, and the sound count stays at one.
    EXPECT_EQ(k.offer(80), 0u);
    EXPECT_EQ(k.played.calls.size(), 1u);
}

TEST(tovak5a_keyed_receptacle, hums_every_64_frames_once_used) {
    for (bool used : {false, true}) {
        // Setup is skipped, so the hum has to depend on the activated flag itself and not on
        // anything setup leaves behind.
        keyed k(0, 250, used);
        u32 hums = 0;
        // The hum is due when the low six bits of the counter equal 1: frames 1, 65, 129 and
        // 0x10001 here, four in all. 0, 63 and 64 catch a test that is off by one.
        for (u32 f : {0u, 1u, 2u, 63u, 64u, 65u, 129u, 0x10001u}) {
            game_frame_counter.set(k.ctx, f);
            call<keyed_receptacle_hum_update>(k.ctx);
            const bool due = used && (f & 0x3f) == 1;
            hums += due;
            // Comparing the running total after each frame catches a hum that comes on the wrong
            // frame even if the final count would match.
            ASSERT_EQ(k.played.calls.size(), hums) << f;
            if (due) {
                EXPECT_EQ(k.played.calls.back().a[0], 333u);
                EXPECT_EQ(k.played.calls.back().a[2], object_at + 40);
                EXPECT_EQ(k.played.calls.back().a[3], 0u);
            }
        }
        EXPECT_EQ(hums, used ? 4u : 0u);
    }
}

TEST(tovak5a_keyed_receptacle, cleanup_and_a_missing_model) {
    keyed k(0);
    auto& gone = stub_at<interact_point_unregister>(0);
    // Cleanup runs before any setup, so it must pass on the point's address without relying on
    // earlier registration.
    call<keyed_receptacle_cleanup>(k.ctx);
    ASSERT_EQ(gone.calls.size(), 1u);
    EXPECT_EQ(gone.calls[0].a[0], private_at + 4);
    // No model: nothing is posed or bound; the point is still registered.
    k.object().set_model_instance(0);
    k.setup();
    EXPECT_TRUE(k.bound.calls.empty());
    EXPECT_EQ(k.part().key_a(), 0x77);
    EXPECT_EQ(k.registered.calls.size(), 1u);
}

}  // namespace
