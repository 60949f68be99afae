// The effect launcher: the switch actions with their table, the explosion,
// the launch and its conditions, message 1, and the create and command over
// synthetic case labels (the disc's are not known).
#include <gtest/gtest.h>

#include "game/kernel/archive.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/world/model_resource.h"
#include "game/overlays/effect_launcher/effect_launcher.h"
#include "game/records/collision_body.h"
#include "game/records/game_object.h"
#include "game/records/model_instance.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "game/records/view_item.h"
#include "tests/game/main/call_recorder.h"
#include "tests/support/guest_stub.h"

namespace {

// The four images and the record area must not overlap. The first image ends at 0x80130000, where
// the second begins, and the last ends at 0x80186000, below the records at 0x801a0000. A larger
// size here may need new base addresses, or loading one image would overwrite another.
constexpr u32 image_1 = 0x80100000, image_1_size = 0x30000;  // not the real sizes
constexpr u32 image_3a = 0x80130000, image_3a_size = 0x12000;
constexpr u32 image_3e = 0x80150000, image_3e_size = 0x11000;
constexpr u32 image_2b = 0x80162000, image_2b_size = 0x24000;
// Each record has its own stretch of guest memory. The room after points_at is needed because the
// launch test writes a point 0x18f4 bytes in, at 0x801a28f4, which is still below body_at.
constexpr u32 object_at = 0x801a0000, entity_at = 0x801a0200, actor_at = 0x801a0300, instance_at = 0x801a0400,
              skeleton_at = 0x801a0500, parts_at = 0x801a0600, bones_at = 0x801a0700, points_at = 0x801a1000,
              view_item_at = 0x801a0480, body_at = 0x801a4000, entry_data_at = 0x801a6000;

// Synthetic case labels inside the tovak1 image, and tables that list them
// out of order.
constexpr effect_launcher_layout synthetic{tovak1_image, 0x1ae70, 0x2f10c, 0x2f18c, 0x2f02c, 0x2f008, 0x2f01c, 0xd0c, 0xd24,
                                           {0x1af00, 0x1af10, 0x1af20, 0x1af30, 0x1af40},
                                           {0x1b010, 0x1b020, 0x1b030, 0x1b040, 0x1b050}};
static_assert(effect_launcher_layout_fits(synthetic));
// No entry names the case of its own number, so code that took the operation for the case without
// reading the table would fail.
constexpr u32 table_order[5] = {2, 0, 4, 1, 3};  // table entry k names case table_order[k]

// A guest machine with one launcher object, wired to its entity, actor, skeleton, view item and
// collision body. It loads the tovak1 and tovak3a images; a test that runs code from another image
// loads that image itself.
struct launcher_machine : game_machine {
    call_recorder rec;
    launcher_machine() {
        synthetic_overlay_load("tovak1", &overlay_base_tovak1, image_1, image_1_size);
        synthetic_overlay_load("tovak3a", &overlay_base_tovak3a, image_3a, image_3a_size);
        // The switch, explode and spawn actions are called without arguments, so this global is
        // what leads them to the object and from there to the other records.
        current_object.set(ctx, object_at);
        const game_object o = object();
        o.set_entity(entity_at);
        o.set_actor(actor_at);
        o.set_model_instance(instance_at);
        o.set_collision_body(body_at);
        model_instance(ctx, instance_at).set_skeleton(skeleton_at);
        model_instance(ctx, instance_at).set_view_item(view_item_at);
        const skeleton_record s(ctx, skeleton_at);
        s.set_part_count(3);
        s.set_parts(parts_at);
        s.set_bones(bones_at);
        s.set_model_header(points_at);
        for (u32 k = 0; k < 5; ++k) {
            // Table words are absolute guest addresses while the layout holds offsets into the
            // image, hence the base added to both. Entry 0 of the model table thus holds
            // 0x80100000 + 0x1af20, the label of case 2.
            guest_write32(ctx, image_1 + synthetic.model_switch + 4 * k, image_1 + synthetic.model_cases[table_order[k]]);
            guest_write32(ctx, image_1 + synthetic.command_switch + 4 * k,
                          image_1 + synthetic.command_cases[table_order[k]]);
        }
        // Variant rows: off, on.
        const u16 table[][2] = {{2, 5}, {0xffff, 1}, {7, 0xffff}};
        // A row is 4 bytes, the off halfword before the on halfword, and 0xffff means that the
        // frame stays. The tovak3a copy has the other values XORed with 8, giving {10, 13},
        // {0xffff, 9} and {15, 0xffff}, so a result tells which image's table was read.
        for (u32 v = 0; v < 3; ++v)
            for (u32 k = 0; k < 2; ++k) {
                guest_write16(ctx, image_1 + 0x2f02c + 4 * v + 2 * k, table[v][k]);
                guest_write16(ctx, image_3a + 0x11840 + 4 * v + 2 * k, (u16)(table[v][k] ^ (table[v][k] == 0xffff ? 0 : 8)));
            }
        rec.watch_all({actor_script_start::address, screen_fade_start::address, explosion_spawn::address,
                       spawn_template_set::address, object_spawn_from_template::address, model_resource_apply::address});
        // The create test expects the word at +12 of this entry as the second argument of the
        // model binding.
        rec.watch(archive_entry_address::address, entry_data_at);
        guest_write32(ctx, entry_data_at + 12, 0x801b0000);
    }
    game_object object() { return game_object(ctx, object_at); }
    entity_record entity() { return entity_record(ctx, entity_at); }
    effect_launcher_actor actor() { return effect_launcher_actor(ctx, actor_at); }
    collision_prim prim(u32 i) { return collision_prim(ctx, body_at + 76 + collision_prim::record_size * i); }
    // Fills four primitives whatever the count says, so a test can see that those past the count
    // stay untouched. Without the array its pointer is null while the count stays as given, which
    // keeps the two conditions apart.
    void body(u32 count, bool with_prims = true) {
        const collision_body b(ctx, body_at);
        b.set_prims(with_prims ? body_at + 76 : 0);
        b.set_prim_count((u8)count);
        b.set_summary(0x40);
        // The mesh numbers are 1, 3, 5 and 7: a shown frame of 5 matches primitive 2 alone, and
        // frame 2 matches none. 0x33 is a marker that differs from both kinds the switches write.
        for (u32 i = 0; i < 4; ++i) prim(i).set_mesh((u8)(i * 2 + 1)), prim(i).set_flags(0x33);
    }
};

}  // namespace

// The flag bits must change in every row, even where the table says 0xffff or the body is absent.
// Only the frame and the primitives depend on those.
TEST(effect_launcher, switches_set_the_bits_the_shown_frame_and_the_primitive_kinds) {
    struct row {
        const char* what;
        bool on;
        u8 variant;
        u32 prims;
        bool with_prims;
        bool body;
        u16 frame;  // 0xffff: not written
    } rows[] = {
        {"off, variant 0", false, 0, 4, true, true, 2},
        {"on, variant 0", true, 0, 4, true, true, 5},
        {"on, variant 1", true, 1, 4, true, true, 1},
        {"off, no change", false, 1, 4, true, true, 0xffff},
        {"on, no change", true, 2, 4, true, true, 0xffff},
        {"no primitives", false, 2, 0, true, true, 7},
        {"no primitive array", true, 0, 4, false, true, 5},
        {"no body", true, 0, 4, true, false, 5},
    };
    for (const row& r : rows) {
        launcher_machine h;
        h.entity().set_variant(r.variant);
        // Bit 0x10 starts opposite to the state asked for, beside another bit that must survive:
        // switching on takes the object's flags from 0x1 to 0x11 and the entity's from 0x4 to
        // 0x14.
        h.object().set_flags_a(r.on ? 0x1 : 0x11);
        h.entity().set_flags(r.on ? 0x4 : 0x14);
        h.body(r.prims, r.with_prims);
        if (!r.body) h.object().set_collision_body(0);
        // Markers in the halfwords at +2 of the first two 4-byte part records. A change writes the
        // frame into the first and 0 into the second, while a table value of 0xffff must leave
        // both markers.
        guest_write16(h.ctx, parts_at + 2, 0x99), guest_write16(h.ctx, parts_at + 6, 0x77);
        const u32 v0 = r.on ? call<effect_launcher_switch_on_tovak1>(h.ctx) : call<effect_launcher_switch_off_tovak1>(h.ctx);
        EXPECT_EQ(v0, 0u) << r.what;
        EXPECT_EQ(h.object().flags_a(), r.on ? 0x11u : 0x1u) << r.what;
        EXPECT_EQ(h.entity().flags(), r.on ? 0x14u : 0x4u) << r.what;
        const bool changed = r.frame != 0xffff;
        EXPECT_EQ(guest_read16(h.ctx, parts_at + 2), changed ? r.frame : 0x99) << r.what;
        EXPECT_EQ(guest_read16(h.ctx, parts_at + 6), changed ? 0 : 0x77) << r.what;
        // The count plays no part here. With an array but zero primitives no kind is written, and
        // the summary still gains 0x8000, going from 0x40 to 0x8040.
        const bool prims_written = changed && r.body && r.with_prims;
        for (u32 i = 0; i < 4; ++i) {
            // A primitive whose mesh is the shown frame gets 8 and the others within the count get
            // 12. Variant 0 switched on shows frame 5, so the four flags become 12, 12, 8, 12.
            const u16 want = prims_written && i < r.prims ? (h.prim(i).mesh() == r.frame ? 8 : 12) : 0x33;
            EXPECT_EQ(h.prim(i).flags(), want) << r.what << i;
        }
        EXPECT_EQ(collision_body(h.ctx, body_at).summary(), prims_written ? 0x8040 : 0x40) << r.what;
    }
    {
        // A skeleton without parts keeps its part record.
        launcher_machine h;
        skeleton_record(h.ctx, skeleton_at).set_part_count(0);
        guest_write16(h.ctx, parts_at + 2, 0x99);
        call<effect_launcher_switch_off_tovak1>(h.ctx);
        EXPECT_EQ(guest_read16(h.ctx, parts_at + 2), 0x99);
    }
    // tovak3a reads its own table: variant 0 off is 2 ^ 8.
    launcher_machine a;
    call<effect_launcher_switch_off_tovak3a>(a.ctx);
    EXPECT_EQ(guest_read16(a.ctx, parts_at + 2), 10);
}

// Comparing the whole call list also fixes the order, fade before explosion, and rules out any
// further watched call. The data offsets count from the image that holds the action.
TEST(effect_launcher, explode_fades_blows_up_at_the_object_and_tells_the_script) {
    for (u32 base : {image_1, image_3a}) {
        launcher_machine h;
        const u32 v0 = base == image_1 ? call<effect_launcher_explode_tovak1>(h.ctx) : call<effect_launcher_explode_tovak3a>(h.ctx);
        EXPECT_EQ(v0, 0u);
        const u32 fade = base == image_1 ? 0x2f008 : 0x1181c, blast = base == image_1 ? 0x2f01c : 0x11830;
        EXPECT_EQ(h.rec.calls, (std::vector<recorded_call>{{screen_fade_start::address, base + fade, 0, 0, 0},
                                                           {explosion_spawn::address, base + blast, 0, 0, 0}}));
        EXPECT_EQ(h.actor().command(), 4);
    }
}

// Each refused row breaks a single condition. The request must be exactly 1, as both 0 and 2 are
// refused, and a refused request keeps its value.
TEST(effect_launcher, the_launch_needs_variant_0_an_idle_script_and_a_request) {
    struct row {
        u8 variant;
        s32 state, request;
        bool launches;
    } rows[] = {{0, 0, 1, true}, {1, 0, 1, false}, {0, 2, 1, false}, {0, 0, 0, false}, {0, 0, 2, false}};
    for (const row& r : rows) {
        launcher_machine h;
        synthetic_overlay_load("tovak3e", &overlay_base_tovak3e, image_3e, image_3e_size);
        h.entity().set_variant(r.variant);
        h.actor().set_state(r.state);
        h.actor().set_launch_request(r.request);
        // Bone 0 turned a quarter about y and moved; the point 0x18f4 into the point data.
        const gte_matrix bone = skeleton_bone(skeleton_record(h.ctx, skeleton_at), 0).world();
        for (u32 k = 0; k < 9; ++k) bone.set_m(k, 0);
        bone.set_m(2, 4096), bone.set_m(4, 4096), bone.set_m(6, -4096);
        bone.set_t(0, 100), bone.set_t(1, 200), bone.set_t(2, 300);
        // The offset counts from the skeleton's model header, which the fixture set to points_at.
        const short_vector p(h.ctx, points_at + 0x18f4);
        p.set_x(10), p.set_y(-20), p.set_z(30);
        // Takes over from the recorder for this function, because two of the arguments checked
        // below lie on the stack and a recorded call keeps just four registers.
        auto& spawn = stub_at<spawn_template_set>(0);
        for (int image = 0; image < 2; ++image) {
            // A launch consumes the request, so it has to be set again for the second image. The
            // call lists are emptied so that each image is counted alone.
            h.actor().set_launch_request(r.request);
            spawn.calls.clear();
            h.rec.calls.clear();
            if (image == 0) call<effect_launcher_spawn_tovak1>(h.ctx);
            else call<effect_launcher_spawn_tovak3e>(h.ctx);
            ASSERT_EQ(spawn.calls.size(), r.launches ? 1u : 0u) << r.variant << r.state << r.request;
            EXPECT_EQ(h.actor().launch_request(), r.launches ? 0 : r.request);
            if (!r.launches) continue;
            EXPECT_EQ(spawn.calls[0].a[0], 40u);
            EXPECT_EQ(spawn.calls[0].a[1], 0u);
            // The coordinates are compared as signed 16-bit values, so the cast drops whatever the
            // upper half of the register holds.
            EXPECT_EQ((s16)spawn.calls[0].a[2], 130);   // 100 + z
            EXPECT_EQ((s16)spawn.calls[0].a[3], 180);   // 200 + y
            EXPECT_EQ((s16)spawn.calls[0].stack[0], 290);  // 300 - x
            EXPECT_EQ(spawn.calls[0].stack[1], 0x600u);
            ASSERT_EQ(h.rec.to(object_spawn_from_template::address).size(), 1u);
            // The template set up by the call above is spawned once, with the launcher itself as
            // the first argument.
            EXPECT_EQ(h.rec.to(object_spawn_from_template::address)[0].a0, object_at);
        }
    }
}

// Message 1 answers 1 and leaves its mark on the object if there is one, or as bit 0x1 in both
// entity flag words if the object is null. Other numbers, tried here as 0, 2 and -1, answer 0 and
// change nothing.
TEST(effect_launcher, message_1_marks_the_object_or_the_entity) {
    struct row {
        s32 message;
        bool live;
        u32 v0, flags_e, entity_40, entity_44;
    } rows[] = {{1, true, 1, 0x4000000, 0x10, 0x20}, {1, false, 1, 0, 0x11, 0x21}, {0, true, 0, 0, 0x10, 0x20},
                {2, false, 0, 0, 0x10, 0x20}, {-1, false, 0, 0, 0x10, 0x20}};
    for (const row& r : rows) {
        launcher_machine h;
        synthetic_overlay_load("tovak2b", &overlay_base_tovak2b, image_2b, image_2b_size);
        for (int image = 0; image < 2; ++image) {
            // Reset for each image, or the second run would pass on marks left by the first. The
            // starting bits 0x10 and 0x20 must survive.
            h.entity().set_flags(0x10), h.entity().set_flags_b(0x20), h.object().set_flags_e(0);
            const u32 object = r.live ? object_at : 0;
            const u32 v0 = image == 0 ? call<effect_launcher_message_tovak1>(h.ctx, h.entity(), object, r.message, 0u)
                                      : call<effect_launcher_message_tovak2b>(h.ctx, h.entity(), object, r.message, 0u);
            EXPECT_EQ(v0, r.v0) << r.message << r.live;
            EXPECT_EQ(h.object().flags_e(), r.flags_e) << r.message << r.live;
            EXPECT_EQ(h.entity().flags(), r.entity_40) << r.message << r.live;
            EXPECT_EQ(h.entity().flags_b(), r.entity_44) << r.message << r.live;
        }
    }
}

TEST(effect_launcher, the_command_runs_the_case_its_table_names) {
    // Case k of the code: set 1, set 2, set 4, test off, test on.
    struct row {
        u32 code_case;
        bool live;
        // The two test cases read this state while the object lives and the entity's bit when it
        // does not. Their rows set the two at odds, such as state 0 with the bit on, so reading
        // the wrong one gives the wrong answer.
        s32 state;        // actor +108
        bool entity_on;   // entity +40 bit 0x10 before
        u32 v0;
        // The set cases hand the actor 1, 2 or 4 while the object lives. Without an object the
        // first clears the entity's bit and the other two set it, and the actor keeps its -1.
        s32 command;      // actor +152 after (-1 unchanged)
        bool entity_after;
    } rows[] = {
        {0, true, 0, true, 0, 1, true},     {0, false, 0, true, 0, -1, false},
        {1, true, 0, false, 0, 2, false},   {1, false, 0, false, 0, -1, true},
        {2, true, 0, false, 0, 4, false},   {2, false, 0, false, 0, -1, true},
        {3, true, 0, true, 1, -1, true},    {3, true, 2, false, 0, -1, false},
        {3, false, 2, false, 1, -1, false}, {3, false, 0, true, 0, -1, true},
        {4, true, 2, false, 1, -1, false},  {4, true, 0, true, 0, -1, true},
        {4, false, 0, true, 1, -1, true},   {4, false, 2, false, 0, -1, false},
    };
    for (const row& r : rows) {
        launcher_machine h;
        // Searches the table backwards for the operation that leads to the wanted case: case 0 is
        // reached by operation 1 and case 3 by operation 4.
        u32 operation = 0;
        while (table_order[operation] != r.code_case) ++operation;
        h.actor().set_state(r.state);
        h.actor().set_command(-1);
        h.entity().set_flags(r.entity_on ? 0x11 : 0x1);
        const u32 v0 = effect_launcher_command(h.ctx, synthetic, h.entity(), r.live ? object_at : 0, operation, 0);
        EXPECT_EQ(v0, r.v0) << r.code_case << r.live;
        EXPECT_EQ(h.actor().command(), r.command) << r.code_case << r.live;
        EXPECT_EQ((h.entity().flags() & 0x10) != 0, r.entity_after) << r.code_case << r.live;
        EXPECT_EQ(h.entity().flags() & 0x1, 1u);
    }
    // Operations of 5 and more change nothing.
    for (u32 op : {5u, 6u, 0x80000000u}) {
        launcher_machine h;
        h.actor().set_command(-1);
        h.entity().set_flags(0x11);
        EXPECT_EQ(effect_launcher_command(h.ctx, synthetic, h.entity(), object_at, op, 0), 0u) << op;
        EXPECT_EQ(h.actor().command(), -1);
        EXPECT_EQ(h.entity().flags(), 0x11u);
    }
}

// Entry 3 is pointed at an address that is none of the layout's five command labels. The command
// must then call the guest code there with its own four arguments unchanged and return that code's
// result.
TEST(effect_launcher, a_command_label_this_copy_does_not_know_runs_there) {
    launcher_machine h;
    const u32 label = image_1 + 0x1b100;
    guest_write32(h.ctx, image_1 + synthetic.command_switch + 4 * 3, label);
    auto& there = stub_at(label, 0x5a);
    EXPECT_EQ(effect_launcher_command(h.ctx, synthetic, h.entity(), object_at, 3, 0x77), 0x5au);
    ASSERT_EQ(there.calls.size(), 1u);
    EXPECT_EQ(there.calls[0].a[0], entity_at);
    EXPECT_EQ(there.calls[0].a[1], object_at);
    EXPECT_EQ(there.calls[0].a[2], 3u);
    EXPECT_EQ(there.calls[0].a[3], 0x77u);
}

TEST(effect_launcher, the_create_starts_a_script_by_its_bit_and_binds_a_model_by_variant) {
    struct row {
        bool on;
        u8 variant;
        // Variants 0 and 6 lie just outside the table's range of 1 to 5. They bind nothing, yet
        // still start a script and set the view item's bit.
        u32 entry;  // archive entry bound, 0 none
    } rows[] = {{false, 0, 0}, {true, 0, 0}, {false, 6, 0}};
    // Listed in the order of the code's cases, not of the variants. Variant 1 reads table entry 0,
    // which names case 2, and so binds 0x295; variant 2 reads entry 1, case 0, and binds 0xb5.
    const u32 entries[5] = {0xb5, 0x292, 0x295, 0x1dd, 0x1e0};
    std::vector<row> all(std::begin(rows), std::end(rows));
    // Variant v uses table entry v - 1, which names case table_order[v - 1].
    for (u8 v = 1; v <= 5; ++v) all.push_back({v % 2 == 0, v, entries[table_order[v - 1]]});
    for (const row& r : all) {
        launcher_machine h;
        h.object().set_flags_a(r.on ? 0x10 : 0);
        h.entity().set_variant(r.variant);
        view_item(h.ctx, view_item_at).set_flags(0x3);
        // The create reaches the command at its address in the image, so a stub there catches the
        // call. The operation passed is 2 when bit 0x10 of the object is set and 0 otherwise.
        auto& command = stub_at(image_1 + synthetic.at(effect_launcher::command_at));
        effect_launcher_create(h.ctx, synthetic);
        ASSERT_EQ(command.calls.size(), 1u);
        EXPECT_EQ(command.calls[0].a[0], entity_at);
        EXPECT_EQ(command.calls[0].a[1], object_at);
        EXPECT_EQ(command.calls[0].a[2], r.on ? 2u : 0u);
        const auto scripts = h.rec.to(actor_script_start::address);
        ASSERT_EQ(scripts.size(), 1u);
        EXPECT_EQ(scripts[0].a0, object_at);
        EXPECT_EQ(scripts[0].a1, image_1 + (r.on ? 0x2f18cu : 0x2f10cu));
        const auto archive = h.rec.to(archive_entry_address::address);
        const auto applied = h.rec.to(model_resource_apply::address);
        ASSERT_EQ(archive.size(), r.entry ? 1u : 0u) << (int)r.variant;
        ASSERT_EQ(applied.size(), r.entry ? 1u : 0u) << (int)r.variant;
        if (r.entry) {
            EXPECT_EQ(archive[0].a0, r.entry);
            EXPECT_EQ(applied[0], (recorded_call{model_resource_apply::address, skeleton_at, 0x801b0000, 0, 0}));
        }
        // 0x80 is added to the 0x3 already there, whether or not a model was bound.
        EXPECT_EQ(view_item(h.ctx, view_item_at).flags(), 0x83u);
    }
}

// Where the command would call an unknown label, the create skips the binding: no archive entry is
// looked up, and the view item still gets its 0x80.
TEST(effect_launcher, a_create_label_this_copy_does_not_know_binds_nothing) {
    launcher_machine h;
    h.entity().set_variant(2);
    // Variant 2 reads table entry 1, hence the word at +4.
    guest_write32(h.ctx, image_1 + synthetic.model_switch + 4, image_1 + 0x1b200);
    stub_at(image_1 + synthetic.at(effect_launcher::command_at));
    effect_launcher_create(h.ctx, synthetic);
    EXPECT_TRUE(h.rec.to(archive_entry_address::address).empty());
    EXPECT_EQ(view_item(h.ctx, view_item_at).flags(), 0x80u);
}
