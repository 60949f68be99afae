/*
 * Checks how an object gets its model and gives it back, and how its bones are moved and used as
 * anchors. Setup looks up archive entries, creates the instance or hands over to the part set, and
 * sets flags, colours and collision faces on the results. Kernel calls are recorded and answered
 * with prepared records, so a test fills those records first, runs setup, then reads the call log
 * and the records.
 */
#include <gtest/gtest.h>

#include "game/kernel/archive.h"
#include "game/kernel/draw_lists.h"
#include "game/kernel/model_instances.h"
#include "game/kernel/render_views.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/records/class_descriptor.h"
#include "game/records/collision_body.h"
#include "game/records/entity_record.h"
#include "game/records/long_vector.h"
#include "game/records/model_file.h"
#include "game/records/model_instance.h"
#include "game/records/render_view.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "game/records/view_item.h"
#include "tests/game/main/call_recorder.h"

namespace {

// An object with a model component whose kernel services are stand-ins: the
// archive answers entry n with 0x80300000 + n, the instance is a prepared
// skeleton record and the view item a prepared item.
struct model_fixture {
    game_machine m;
    call_recorder log;
    static constexpr u32 obj_at = 0x80180000, class_at = 0x80180400, entity_at = 0x80180600,
                         skeleton_at = 0x80181000, header_at = 0x80181100, item_at = 0x80181200,
                         bones_at = 0x80182000, table_at = 0x80183000, view_at = 0x80184000,
                         body_at = 0x80185000, colour_at = 0x80185100;
    game_object o{m.ctx, obj_at};
    class_descriptor c{m.ctx, class_at};
    skeleton_record sk{m.ctx, skeleton_at};
    view_item item{m.ctx, item_at};
    model_fixture() {
        o.set_class_desc(class_at);
        o.set_entity(entity_at);
        o.set_model_instance(obj_at + 196);
        sk.set_model_header(header_at);
        sk.set_bones(bones_at);
        main_view.set(m.ctx, view_at);
        // The answer is built from the entry number, so the address passed on to the instance
        // shows which entry was asked for.
        log.watch(archive_entry_address::address, 0, [](guest_context& x) { x.v0() = 0x80300000 + x.a0(); });
        log.watch(model_instance_create::address, skeleton_at);
        log.watch(view_item_create::address, item_at);
        log.watch(part_set_init::address, 0, [](guest_context& x) {
            model_instance(x, game_object(x, x.a0()).model_instance()).set_skeleton(skeleton_at);
            model_instance(x, game_object(x, x.a0()).model_instance()).set_view_item(item_at);
        });
        log.watch(collision_body_from_model::address);
        log.watch(object_colour_update::address);
    }
    void setup() { call<object_model_setup>(m.ctx, o.at); }
};

TEST(object_model_setup, entries_by_number_or_by_variant) {
    struct case_ { u32 model; u32 second; u32 want_a1; u32 want_a2; };
    // A small value is the archive entry itself; a guest address is a table of entry numbers, one
    // word for each variant. Variant 2 picks 10 + 2 = 12 from the first table and 20 + 2 = 22 from
    // the second. A second resource of 0 is not looked up and reaches the create call as 0.
    const case_ cases[] = {{895, 7, 0x80300000 + 895, 0x80300007}, {895, 0, 0x80300000 + 895, 0},
                           {model_fixture::table_at, model_fixture::table_at + 0x100, 0x80300000 + 12, 0x80300000 + 22}};
    for (case_ c : cases) {
        model_fixture f;
        entity_record(f.m.ctx, model_fixture::entity_at).set_variant(2);
        for (u32 v = 0; v < 3; ++v) {
            guest_write32(f.m.ctx, model_fixture::table_at + 4 * v, 10 + v);
            guest_write32(f.m.ctx, model_fixture::table_at + 0x100 + 4 * v, 20 + v);
        }
        f.c.set_model(c.model);
        f.c.set_anim_resource(c.second);
        f.setup();
        const auto made = f.log.to(model_instance_create::address);
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0].a0, c.want_a1);
        EXPECT_EQ(made[0].a1, c.want_a2);
        EXPECT_EQ(made[0].a2, f.o.at + 20);  // drawn with the object's matrix
        EXPECT_EQ(f.log.to(archive_entry_address::address).size(), c.second ? 2u : 1u);
        const model_instance inst(f.m.ctx, f.o.model_instance());
        EXPECT_EQ(inst.skeleton(), model_fixture::skeleton_at);
        EXPECT_EQ(inst.view_item(), model_fixture::item_at);
        EXPECT_EQ(f.item.draw_routine(), object_model_depth_cue::address);
    }
}

TEST(object_model_setup, part_sets_lighting_bounds_and_collision_faces) {
    {
        model_fixture f;  // a part set: never the plain instance
        f.o.set_part_set(0x80186000);
        f.o.set_flags_a(0x2000);
        f.setup();
        EXPECT_TRUE(f.log.to(model_instance_create::address).empty());
        EXPECT_EQ(f.log.to(part_set_init::address).size(), 1u);
    }
    struct case_ { u16 header_flags; s32 bound; u32 want_item_flags; u32 want_sk_flags; };
    // Header flag 0x40 puts 0x20 on the item and 0x600 on the skeleton. Independently of it, a
    // bound of 640000 puts 0x80 on the item, while 639999 stays just below the limit.
    const case_ cases[] = {{0x40, 640000, 0x20 | 0x80, 0x600}, {0, 639999, 0, 0}, {0, 640000, 0x80, 0}};
    for (case_ c : cases) {
        model_fixture f;
        model_header(f.m.ctx, model_fixture::header_at).set_flags(c.header_flags);
        f.sk.set_bound(0x80187000);
        guest_write32(f.m.ctx, 0x80187000 + 12, (u32)c.bound);  // the bound record's radius word
        // Starts with the low eight bits set, so the 0 expected below proves a write: without a
        // colour record, setup clears the light flags.
        f.item.set_light_flags(0xff);
        f.setup();
        EXPECT_EQ(f.item.flags(), c.want_item_flags) << c.bound;
        EXPECT_EQ(f.sk.flags(), c.want_sk_flags);
        EXPECT_EQ(f.item.light_flags(), 0u);
    }
    model_fixture f;  // collision faces chosen by variant
    f.o.set_collision_body(model_fixture::body_at);
    collision_body(f.m.ctx, model_fixture::body_at).set_prim_count(3);
    entity_record(f.m.ctx, model_fixture::entity_at).set_variant(1);
    // The class points to a table with one face list address for each variant, so variant 1 reads
    // the word at offset 4, which is passed on as the second argument.
    f.c.set_extra_prim_lists(model_fixture::table_at);
    guest_write32(f.m.ctx, model_fixture::table_at + 4, 0x80188000);
    f.setup();
    const auto built = f.log.to(collision_body_from_model::address);
    ASSERT_EQ(built.size(), 1u);
    EXPECT_EQ(built[0].a0, model_fixture::skeleton_at);
    EXPECT_EQ(built[0].a1, 0x80188000u);
    EXPECT_EQ(built[0].a2, model_fixture::body_at);
}

TEST(object_model_setup, starting_colours_with_and_without_a_colour_record) {
    for (bool fade : {false, true}) {
        model_fixture f;  // a colour record: the global tint, and a fade-in when the flag asks
        // Channels 0 and 1 of the tint are the low and high halves of this word, 0x10 and 0x20.
        // The 0x30 from global_colour_b ends up in channel 2 of the second colour.
        global_colour.set(f.m.ctx, 0x00200010);
        global_colour_b.set(f.m.ctx, 0x30);
        f.o.set_colour(model_fixture::colour_at);
        f.o.set_flags_d(fade ? 0x4000 : 0);
        f.setup();
        EXPECT_EQ(f.item.light_flags(), 0xeu);
        EXPECT_EQ(f.item.intensity(1), 0x20);
        EXPECT_EQ(f.item.second_colour(2), 0x30);
        const auto fades = f.log.to(object_colour_update::address);
        ASSERT_EQ(fades.size(), fade ? 1u : 0u);
        if (fade) {
            EXPECT_EQ(fades[0], (recorded_call{object_colour_update::address, f.o.at, 5, 0, 15}));
        }
    }
    model_fixture f;  // none: the global colour and the world view's background
    // The fade flag is set here too: without a colour record to hold a fade, the update must not
    // be called in spite of it.
    f.o.set_flags_d(0x4000);
    global_colour.set(f.m.ctx, 0x00200010);
    const render_view view(f.m.ctx, model_fixture::view_at);
    view.set_back_colour(0, 7);
    view.set_back_colour(2, 9);
    f.setup();
    EXPECT_EQ(f.item.intensity(0), 0x10);
    EXPECT_EQ(f.item.second_colour(0), 7);
    EXPECT_EQ(f.item.second_colour(2), 9);
    EXPECT_EQ(f.item.light_flags(), 0u);
    EXPECT_TRUE(f.log.to(object_colour_update::address).empty());
}

TEST(object_model_setup, release_frees_the_skeleton_and_forgets_the_item) {
    model_fixture f;
    const model_instance inst(f.m.ctx, f.o.model_instance());
    inst.set_skeleton(model_fixture::skeleton_at);
    inst.set_view_item(model_fixture::item_at);
    auto& freed = stub_at<draw_node_free>([](guest_context& x) { guest_write32(x, x.a0(), 0); });
    call<object_model_release>(f.m.ctx, f.o.at);
    ASSERT_EQ(freed.calls.size(), 1u);
    EXPECT_EQ(freed.calls[0].a[0], inst.at);
    EXPECT_EQ(freed.calls[0].a[1], 0u);
    EXPECT_EQ(inst.skeleton(), 0u);
    EXPECT_EQ(inst.view_item(), 0u);
}

TEST(model_bones, translate_every_bone_and_attach_to_one) {
    model_fixture f;
    const model_instance inst(f.m.ctx, f.o.model_instance());
    inst.set_skeleton(model_fixture::skeleton_at);
    f.sk.set_bone_count(2);
    // Three bones are laid out but the count is 2, so the third shows whether the loop runs too
    // far. Each translation is 100 x bone + axis, which keeps them all distinct.
    for (u32 k = 0; k < 3; ++k) {
        const gte_matrix b = table_entry<bone_record>(f.m.ctx, model_fixture::bones_at, k).world();
        for (u32 i = 0; i < 9; ++i) b.set_m(i, (s16)(i % 4 == 0 ? 4096 : 0));
        for (u32 i = 0; i < 3; ++i) b.set_t(i, (s32)(100 * k + i));
    }
    const long_vector d(f.m.ctx, 0x80190000);
    d.set_x(5);
    d.set_y(-7);
    // Too large for 16 bits, so the sum comes out right only if the offset is added at full width.
    d.set_z(0x10000);
    call<model_translate_bones>(f.m.ctx, f.o.at, d.at);
    const auto bone_t = [&](u32 k, u32 i) { return table_entry<bone_record>(f.m.ctx, model_fixture::bones_at, k).world().t(i); };
    EXPECT_EQ(bone_t(0, 0), 5);
    EXPECT_EQ(bone_t(1, 1), 101 - 7);
    EXPECT_EQ(bone_t(1, 2), 102 + 0x10000);
    EXPECT_EQ(bone_t(2, 0), 200);  // beyond the bone count
    // A count of 0 must move nothing; a loop that tested its count only after the first pass would
    // take bone 0 from 5 to 10.
    f.sk.set_bone_count(0);
    call<model_translate_bones>(f.m.ctx, f.o.at, d.at);
    EXPECT_EQ(bone_t(0, 0), 5);

    const gte_matrix out(f.m.ctx, 0x80191000);
    // An offset address of 0 means no offset: the output is the bone's world matrix, rotation and
    // translation, unchanged.
    call<object_attach_to_bone>(f.m.ctx, out.at, 0, f.o.at, 1);
    const gte_matrix b1 = table_entry<bone_record>(f.m.ctx, model_fixture::bones_at, 1).world();
    for (u32 i = 0; i < 9; ++i) EXPECT_EQ(out.m(i), b1.m(i));
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(out.t(i), b1.t(i));
    // With an offset: turned a quarter about y by the bone, then moved by it.
    b1.set_rc(0, 0, 0);
    b1.set_rc(0, 2, 4096);
    b1.set_rc(2, 0, -4096);
    b1.set_rc(2, 2, 0);
    const gte_matrix off(f.m.ctx, 0x80192000);
    for (u32 i = 0; i < 3; ++i) off.set_rc(i, i, 4096);
    off.set_t(0, 10);
    off.set_t(2, 0x70003);  // only the low half counts
    call<object_attach_to_bone>(f.m.ctx, out.at, off.at, f.o.at, 1);
    // The offset (10, 0, 3) goes through the bone's rotation first: row 0 gives x = 3 and row 2
    // gives z = -10. Only then is the bone's own translation added, 105 in x and 102 + 0x10000 in
    // z.
    EXPECT_EQ(out.t(0), 105 + 3);
    EXPECT_EQ(out.t(2), 102 + 0x10000 - 10);
    EXPECT_EQ(out.at_rc(0, 2), 4096);
    EXPECT_EQ(out.at_rc(2, 0), -4096);
}

}  // namespace
