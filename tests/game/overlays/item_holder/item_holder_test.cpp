// The item holder on a synthetic tovak4b image against recording stand-ins:
// creation from the entity words, putting items in and taking them back,
// the lock in the object's or the entity's flags, the eight-word message
// table and its foreign word, the shown variants and the shared record.
#include <gtest/gtest.h>

#include <tuple>

#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/overlays/item_holder/item_holder.h"
#include "game/records/game_object.h"
#include "game/records/model_instance.h"
#include "game/records/model_skeleton.h"
#include "game/records/skeleton_record.h"
#include "tests/game/main/call_recorder.h"

using namespace item_holder;

namespace {

// The tests call the holder's create, use, message and release routines on one object in guest
// memory and compare the entity, the interaction point, the shown variant and the recorded calls.
// What the holder holds is kept in the entity's held field: create reads it, use changes it, and
// prompt, inventory flag and variant have to follow it. Messages go through a table in the image
// that leads to code addresses, so the fixture has to write that table before a message is sent.
// The lock bit ties the routines together, as messages set or clear it and use obeys it.
constexpr u32 image = 0x80100000;
constexpr u32 obj = 0x80150000, block = obj + 196, entity = 0x80151000, model = 0x80152000, skeleton = 0x80152100,
              display = 0x80152200, shared = 0x80153000, mesh = 0x80154000, marker = 0x80154100, view = 0x80155000,
              foreign = 0x80156000;
// Offsets of tovak4b's routines and tables. They are relative to the image, so at() has to turn
// them into guest addresses before use.
const item_holder_layout& l = item_holder_in_tovak4b;
u32 at(u32 offset) { return image + offset; }

// A machine with the image loaded, one holder object wired to its entity, model and private block,
// and the outside calls replaced by recorded ones. Create is not called here, so a test can change
// the records first or run another routine on its own.
struct holder_machine : game_machine {
    call_recorder rc;
    explicit holder_machine(s16 held = empty, s16 required = 66) {
        synthetic_overlay_load("tovak4b", &overlay_base_tovak4b, image, tovak4b_image.size - 4);
        // The tables as the image's compiler lays them out: cases in order
        // inside their routines, messages 0..6 to the seven entries and 7 to
        // the unlock.
        for (u32 k = 0; k < item_kinds; ++k) {
            guest_write32(ctx, at(l.marker_table + 4 * k), at(l.create + 0x100 + 12 * k));
            guest_write32(ctx, at(l.variant_table + 4 * k), at(l.show + 0x20 + 8 * k));
        }
        // The last message has no entry of its own: m = 7 falls back to the last case, the one
        // that message 6 uses.
        for (u32 m = 0; m < message_count; ++m)
            guest_write32(ctx, at(l.message_table + 4 * m), at(l.cases[m < case_count ? m : case_count - 1]));
        const game_object o(ctx, obj);
        o.set_private_block(block);
        o.set_entity(entity);
        o.set_model_instance(model);
        model_instance(ctx, model).set_skeleton(skeleton);
        skeleton_record(ctx, skeleton).set_parts(display);
        // A leftover blend value, so that the 0 expected after create proves it was written.
        model_part_state(ctx, display).set_blend(77);
        const held_item_entity e(ctx, entity);
        e.set_held(held);
        e.set_required(required);
        current_object.set(ctx, obj);
        main_view.set(ctx, view);
        guest_write32(ctx, shared_record_pointer, shared);
        // Items from 60 to 199 may be placed and those below 60 may not. Item 12 is thus a known
        // item that a holder refuses.
        for (u32 i = 0; i < 200; ++i) item_definitions(ctx, i).set_flags(i >= 60 ? item_bits::holder_placeable : 0);
        rc.watch(mesh_instance_from_asset::address, mesh);
        rc.watch(mesh_instance_spawn_shard::address, marker);
        rc.watch_all({mesh_instance_attach::address, interact_point_register::address, mesh_face_effect_spawn::address,
                      event_broadcast::address, item_add::address, sound_play::address,
                      mesh_instance_release_chain::address, interact_point_unregister::address});
    }
    held_item_entity e() { return held_item_entity(ctx, entity); }
    item_holder_block p() { return item_holder_block(ctx, block); }
    u16 variant() { return model_part_state(ctx, display).key_a(); }
    // Offers an item to the holder, or asks for the held one back when the item is -1.
    u32 use(s32 item) { return call<item_holder_use_tovak4b>(ctx, block, item); }
    // An object of 0 means that the holder's object is not alive, and the message then works on
    // the entity alone.
    u32 message(u32 m, u32 object) { return call<item_holder_message_tovak4b>(ctx, entity, object, m); }
};

TEST(item_holder, create_builds_mesh_marker_and_point_from_the_entity) {
    struct case_ {
        s16 held, required;
        u32 want_keys;
        u16 want_variant;
        s16 want_prompt;
        bool want_empty;
    };
    // The marker's colour comes from the required item and the variant from the held one, both
    // counted from 65: required 70 takes colour 5, held 67 shows variant 3. Items 64 and 12 fall
    // outside and give 0, yet a holder with item 12 still counts as holding for its prompt.
    const case_ cases[] = {
        {empty, 65, at(l.colours[0]), 0, empty_prompt, true},
        {empty, 70, at(l.colours[5]), 0, empty_prompt, true},
        {67, 66, at(l.colours[1]), 3, holding_prompt, false},  // placed holding: item shown
        {12, 64, 0, 0, holding_prompt, false},                  // outside 65..70: no colour, no variant
        {70, -1, 0, 6, holding_prompt, false},
    };
    for (auto c : cases) {
        holder_machine m(c.held, c.required);
        call<item_holder_create_tovak4b>(m.ctx);
        EXPECT_EQ(m.p().mesh(), mesh);
        EXPECT_EQ(m.p().marker(), marker);
        const auto asset = m.rc.to(mesh_instance_from_asset::address);
        ASSERT_EQ(asset.size(), 1u);
        EXPECT_EQ(asset[0].a0, at(l.asset));
        EXPECT_EQ(asset[0].a1, obj + 20);
        const auto attach = m.rc.to(mesh_instance_attach::address)[0];
        EXPECT_EQ(std::make_tuple(attach.a0, attach.a1, attach.a2), std::make_tuple(mesh, view, 0u));
        EXPECT_EQ(m.rc.to(mesh_instance_spawn_shard::address)[0],
                  (recorded_call{mesh_instance_spawn_shard::address, mesh, 1, c.want_keys, 0}))
            << c.required;
        const auto reg = m.rc.to(interact_point_register::address);
        ASSERT_EQ(reg.size(), 1u);
        // The point is registered with the guest address of the use routine, which is how an
        // interaction later comes back to this holder with its block.
        EXPECT_EQ(reg[0], (recorded_call{interact_point_register::address, block, 0x400, obj + 20, at(l.use)}));
        const auto face = m.rc.to(mesh_face_effect_spawn::address)[0];
        EXPECT_EQ(std::make_tuple(face.a0, face.a1, face.a2), std::make_tuple(block, mesh, 0u));
        EXPECT_EQ(m.p().point().prompt(), c.want_prompt) << c.held;
        // The inventory opens only for an empty holder, where the player has to choose an item; a
        // full one just gives its item back.
        EXPECT_EQ((m.p().point().flags() & interact_bits::opens_inventory) != 0, c.want_empty) << c.held;
        EXPECT_EQ(m.variant(), c.want_variant) << c.held;
        EXPECT_EQ(model_part_state(m.ctx, display).blend(), 0);
    }
}

TEST(item_holder, shared_record_is_set_up_once) {
    holder_machine m;
    const holder_shared_record r(m.ctx, shared);
    call<item_holder_create_tovak4b>(m.ctx);
    EXPECT_EQ(r.state(), 2u);
    EXPECT_EQ(r.handle(), -1);
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(r.zeroed(i), 0);
        EXPECT_EQ(r.threes(i), 3);
    }
    // Values that the set-up would not produce. If the second create ran it again, they would go
    // back to -1 and 3.
    r.set_handle(5);
    r.set_threes(0, 9);
    call<item_holder_create_tovak4b>(m.ctx);  // a second holder leaves it alone
    EXPECT_EQ(r.handle(), 5);
    EXPECT_EQ(r.threes(0), 9);
}

TEST(item_holder, items_go_in_and_come_back) {
    struct case_ {
        const char* name;
        s16 held, required;
        s32 offered;
        u32 want_result;
        s16 want_held;
        std::vector<u32> want_events;
        u32 want_sound;
        std::vector<u32> want_added;
    };
    // Event 0 is sent when the required item goes in and event 1 when it is taken out; other items
    // move without an event. Id 300 lies beyond the item table: the holder is emptied with result
    // 1 and the usual sound, but nothing is added to the inventory.
    const case_ cases[] = {
        {"required in", empty, 66, 66, 1, 66, {0}, required_in_sound, {}},
        {"other in", empty, 66, 68, 1, 68, {}, other_in_sound, {}},
        {"not placeable", empty, 66, 12, 0, empty, {}, 0, {}},
        {"outside the inventory", empty, 66, 211, 0, empty, {}, 0, {}},
        {"negative offer", empty, 66, -5, 0, empty, {}, 0, {}},
        {"required back", 66, 66, -1, 1, empty, {1}, taken_sound, {66}},
        {"other back", 68, 66, -1, 1, empty, {}, taken_sound, {68}},
        {"held id beyond the table", 300, 66, -1, 1, empty, {}, taken_sound, {}},
    };
    for (const auto& c : cases) {
        holder_machine m(c.held, c.required);
        call<item_holder_create_tovak4b>(m.ctx);
        // Create has already made calls of its own, and they would be mixed up with those of the
        // use.
        m.rc.calls.clear();
        EXPECT_EQ(m.use(c.offered), c.want_result) << c.name;
        EXPECT_EQ(m.e().held(), c.want_held) << c.name;
        std::vector<u32> events, added;
        for (const auto& e : m.rc.to(event_broadcast::address)) {
            events.push_back(e.a0);
            EXPECT_EQ(e.a1, entity) << c.name;
        }
        for (const auto& a : m.rc.to(item_add::address)) {
            added.push_back(a.a0);
            EXPECT_EQ(a.a1, 1u) << c.name;
        }
        EXPECT_EQ(events, c.want_events) << c.name;
        EXPECT_EQ(added, c.want_added) << c.name;
        const auto sounds = m.rc.to(sound_play::address);
        EXPECT_EQ(sounds.size(), c.want_sound != 0 ? 1u : 0u) << c.name;
        if (!sounds.empty()) { EXPECT_EQ(sounds[0], (recorded_call{sound_play::address, c.want_sound, 0, 0, 0})) << c.name; }
        const bool now_empty = m.e().held() == empty;
        // Checked after refused offers too, so prompt, flag and variant must agree with the held
        // field whether or not it changed.
        EXPECT_EQ(m.p().point().prompt(), now_empty ? empty_prompt : holding_prompt) << c.name;
        EXPECT_EQ((m.p().point().flags() & interact_bits::opens_inventory) != 0, now_empty) << c.name;
        const s32 k = m.e().held() - 65;
        EXPECT_EQ(m.variant(), k >= 0 && k < 6 ? k + 1 : 0) << c.name;
    }
}

TEST(item_holder, a_locked_holder_refuses_its_point) {
    // Covers both directions: putting the required item into an empty holder and taking it out of
    // a full one. Either must return 0 before any call is made.
    for (s16 held : {empty, (s16)66}) {
        holder_machine m(held);
        game_object(m.ctx, obj).set_flags_a(locked);
        EXPECT_EQ(m.use(held == empty ? 66 : -1), 0u);
        EXPECT_EQ(m.e().held(), held);
        EXPECT_TRUE(m.rc.calls.empty());
    }
}

// Messages 0..6 lead to the seven entries in order, 7 to the unlock; the
// flags word is the object's while it lives, else the entity's.
TEST(item_holder, messages_answer_and_lock_in_object_or_entity_flags) {
    struct case_ {
        u32 message;
        s16 held, required;
        u32 flags_before, want_result, want_flags;
    };
    // Message 0 compares held with required, so two empty fields match as well. Message 1 returns
    // the held id, with empty sign-extended to 0xffffffff. Messages 3 and 5 set the lock bit 0x10,
    // 4 returns it, and 6 and 7 clear it, leaving other bits alone: 0x13 becomes 0x3. Numbers past
    // the table, 0xffffffff included, return 0 and change nothing.
    const case_ cases[] = {
        {0, 66, 66, 0, 1, 0},        {0, 67, 66, 0, 0, 0},       {0, empty, empty, 0, 1, 0},
        {1, 68, 66, 0, 68, 0},       {1, empty, 66, 0, (u32)-1, 0},
        {2, 66, 66, 0, 1, 0},        {2, 66, 66, locked, 0, locked},
        {3, 66, 66, 0x1, 0, 0x11},   {4, 66, 66, 0x11, 0x10, 0x11}, {4, 66, 66, 0x1, 0, 0x1},
        {5, 66, 66, 0, 0, locked},   {6, 66, 66, 0x13, 0, 0x3},     {7, 66, 66, 0x10, 0, 0},
        {8, 66, 66, 0x10, 0, 0x10},  {0xffffffff, 66, 66, 0, 0, 0},
    };
    for (auto c : cases)
        for (bool live : {true, false}) {
            holder_machine m(c.held, c.required);
            const game_object o(m.ctx, obj);
            const held_item_entity e = m.e();
            // Bit 0x100 is put in the word that should not be used, so a read or write of the
            // wrong one shows up.
            const u32 other = 0x100;  // the word not in use keeps its bits
            o.set_flags_a(live ? c.flags_before : other);
            e.set_flags(live ? other : c.flags_before);
            EXPECT_EQ(m.message(c.message, live ? obj : 0), c.want_result) << c.message << " " << live;
            EXPECT_EQ(live ? o.flags_a() : e.flags(), c.want_flags) << c.message << " " << live;
            EXPECT_EQ(live ? e.flags() : o.flags_a(), other) << c.message << " " << live;
        }
}

TEST(item_holder, a_foreign_table_word_runs_as_the_images_code) {
    holder_machine m;
    auto& code = stub_at(foreign, 42);
    // Message 3 would normally lock. With its word pointing to unknown code, that code has to run
    // with the same three arguments and its result has to be returned.
    guest_write32(m.ctx, at(l.message_table + 4 * 3), foreign);
    EXPECT_EQ(m.message(3, obj), 42u);
    ASSERT_EQ(code.calls.size(), 1u);
    EXPECT_EQ(code.calls[0].a[0], entity);
    EXPECT_EQ(code.calls[0].a[1], obj);
    EXPECT_EQ(code.calls[0].a[2], 3u);
    EXPECT_EQ(game_object(m.ctx, obj).flags_a(), 0u);  // the lock case did not run
}

TEST(item_holder, release_frees_what_it_holds_and_unregisters) {
    // The second pass leaves both links at 0: nothing may be freed then, but the interaction point
    // is still unregistered.
    for (bool held_meshes : {true, false}) {
        holder_machine m;
        if (held_meshes) {
            m.p().set_mesh(mesh);
            m.p().set_marker(marker);
        }
        call<item_holder_release_tovak4b>(m.ctx);
        std::vector<u32> freed;
        for (const auto& r : m.rc.to(mesh_instance_release_chain::address)) freed.push_back(r.a0);
        // The mesh is freed before the marker, and both links are zeroed afterwards so the block
        // keeps no address of a freed instance.
        EXPECT_EQ(freed, held_meshes ? std::vector<u32>({mesh, marker}) : std::vector<u32>());
        EXPECT_EQ(m.p().mesh(), 0u);
        EXPECT_EQ(m.p().marker(), 0u);
        EXPECT_EQ(m.rc.to(interact_point_unregister::address).size(), 1u);
    }
}

}  // namespace
