// Object services of cutscene scripts: slot registration (yaw, mask bit,
// position before the move), spawning into a slot, turning toward a point,
// script calls by id or slot, and what they do without a cutscene, with a
// slot past the twelve or without an object.
#include <gtest/gtest.h>

#include <map>

#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/view_modes_decl.h"
#include "game/declarations/main/game_flow/cutscene_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/records/class_descriptor.h"
#include "game/records/entity_record.h"
#include "game/records/long_vector.h"
#include "game/records/motion_record.h"
#include "tests/game/main/call_recorder.h"
#include "tests/game/main/effects/effect_fixture.h"

namespace {

// Guest addresses spaced so the records do not overlap: object k takes 0x1000 bytes from
// objects_at, so object 7 ends at 0x80168000, and the facing or script request lies 0x100 below
// the target point.
constexpr u32 scene_at = 0x80150000, objects_at = 0x80160000, request_at = 0x80158000, point_at = 0x80158100;
constexpr u32 script_at = 0x80159000;

struct actor_fixture {
    game_machine m;
    guest_context& ctx = m.ctx;
    call_recorder log;
    std::map<u32, u32> ids;  // object id -> object
    u32 spawned = 0;         // what object_spawn_from_template answers

    actor_fixture() {
        // The facing test compares rotation matrices, so the sine table has to be filled before
        // any call that turns an object.
        fill_sine_table(ctx);
        cutscene_current.set(ctx, scene_at);
        // Zeroed word by word so that an actor slot or mask bit that reads nonzero later was set
        // by the test or the service.
        for (u32 k = 0; k < cutscene_record::record_size; k += 4) poke32(scene_at + k, 0);
        log.watch_all({spawn_template_set::address, object_set_position::address, actor_script_call::address});
        // `spawned` is read when the call happens, not here, so a test may set it after
        // construction; 0 plays a failed spawn.
        log.watch(object_spawn_from_template::address, 0, [this](guest_context& c) { c.v0() = spawned; });
        // An id that is not in the map answers 0; find() is used so that asking does not add the
        // id.
        log.watch(object_lookup::address, 0, [this](guest_context& c) {
            const auto it = ids.find(c.a0());
            c.v0() = it == ids.end() ? 0 : it->second;
        });
    }
    cutscene_record scene() const { return cutscene_record(ctx, scene_at); }
    // Object k at (x, y, z) with a motion record holding `yaw`, or without one
    // and an entity angle byte `angle_byte`; its class has motion type `type`.
    game_object object(u32 k, s32 x, s32 y, s32 z, bool with_motion, s16 yaw = 0, u8 angle_byte = 0, u8 type = 2) {
        // One block holds everything the object points to: entity at +0x300, motion at +0x400,
        // class at +0x800. Clearing it first leaves the motion pointer 0 unless it is set below.
        const u32 at = objects_at + 0x1000 * k;
        for (u32 i = 0; i < 0x1000; i += 4) poke32(at + i, 0);
        const game_object o(ctx, at);
        o.set_position_x(x);
        o.set_position_y(y);
        o.set_position_z(z);
        o.set_class_desc(at + 0x800);
        class_descriptor(ctx, at + 0x800).set_motion_type(type);
        o.set_entity(at + 0x300);
        entity_record(ctx, at + 0x300).set_angle(1, angle_byte);
        if (with_motion) {
            o.set_motion(at + 0x400);
            motion_record(ctx, at + 0x400).set_yaw(yaw);
        }
        // Ids are 100 plus the object number, so object 3 is found as 103, and 999 stays unknown.
        ids[100 + k] = at;
        return o;
    }
    // The actor slots' channels follow three others, so slot 4 is channel 7.
    cutscene_channel slot(u32 n) const { return scene().channel(3 + n); }
};

// The old position and the destination differ on every axis, so the stored channel values show
// which one was taken. The x of 0x12345 needs more than 16 bits, and its top digit is lost in the
// 16.16 value.
TEST(cutscene_services, registering_takes_position_yaw_and_the_first_slots_mask_bit) {
    actor_fixture f;
    const game_object a = f.object(0, 0x12345, -7, 3, true, -1024);
    const long_vector to(f.ctx, point_at);
    to.set_x(900);
    to.set_y(901);
    to.set_z(902);
    call<cutscene_slot_register>(f.ctx, a.at, 4u, point_at);
    EXPECT_EQ((u32)f.slot(4).value(0), 0x23450000u);  // the low 16 bits of the position, before the move
    EXPECT_EQ(f.slot(4).value(1), -7 * 65536);
    EXPECT_EQ(f.slot(4).value(2), 3 * 65536);
    // -1024 is 0xfc00 as 16 bits, which becomes the upper half of the 16.16 word.
    EXPECT_EQ((u32)f.slot(4).value(3), 0xfc000000u);  // the motion yaw at full precision
    EXPECT_EQ(f.scene().actors(4), a.at);
    EXPECT_EQ(f.scene().marked_actors(), 0x10u);
    EXPECT_TRUE(a.flags_b() & flags_b_bits::never_culled);
    ASSERT_EQ(f.log.to(object_set_position::address).size(), 1u);
    const recorded_call move = f.log.to(object_set_position::address)[0];
    EXPECT_EQ(move.a0, a.at);
    EXPECT_EQ(move.a1, point_at);
    EXPECT_EQ(move.a2, 1u);

    // The same object in a second slot: both slots name it, one mask bit.
    call<cutscene_slot_register>(f.ctx, a.at, 7u, 0u);
    EXPECT_EQ(f.scene().actors(7), a.at);
    // Slot 7 would add 0x80 and give 0x90; the mask stays at slot 4's bit because the object is
    // already marked there.
    EXPECT_EQ(f.scene().marked_actors(), 0x10u);
    EXPECT_EQ(f.log.to(object_set_position::address).size(), 1u);  // no position: no move
}

TEST(cutscene_services, an_object_without_motion_takes_its_entity_angle_byte) {
    // 255 gives 255 x 16 = 4080, one step short of the full turn of 4096, and is stored as
    // 0x0ff00000.
    const u8 bytes[] = {0, 1, 64, 255};
    for (const u8 byte : bytes) {
        actor_fixture f;
        const game_object o = f.object(1, 0, 0, 0, false, 0, byte);
        call<cutscene_slot_register>(f.ctx, o.at, 11u, 0u);
        EXPECT_EQ((u32)f.slot(11).value(3), (u32)byte << 20) << (u32)byte;  // angle 16 x byte, in 16.16
        EXPECT_EQ(f.scene().marked_actors(), 0x800u);
    }
}

TEST(cutscene_services, spawning_into_a_slot_places_the_template_and_registers) {
    actor_fixture f;
    const game_object o = f.object(2, 10, 20, 30, true, 512);
    f.spawned = o.at;
    call<object_spawn_to_slot>(f.ctx, 2u, (u16)0x1234, (u8)7, (s16)-5, (s16)6, (s16)-7, (u16)3000);
    ASSERT_EQ(f.log.to(spawn_template_set::address).size(), 1u);
    const recorded_call t = f.log.to(spawn_template_set::address)[0];
    EXPECT_EQ(t.a0, 0x1234u);
    EXPECT_EQ(t.a1, 7u);
    EXPECT_EQ((s32)t.a2, -5);
    EXPECT_EQ(t.a3, 6u);
    EXPECT_EQ(f.log.to(object_spawn_from_template::address)[0].a0, 0u);  // no parent
    EXPECT_EQ(f.scene().actors(2), o.at);
    EXPECT_EQ((u32)f.slot(2).value(3), 512u << 16);
    // The position went into the template, so registration gets none and makes no move.
    EXPECT_TRUE(f.log.to(object_set_position::address).empty());
}

TEST(cutscene_services, facing_a_point_turns_about_y_only) {
    struct row {
        s32 dx, dy, dz;
        s16 yaw;
    };
    // Yaw 0 faces +z and 1024 is a quarter turn toward +x, so -x gives -1024 and -z gives 2048.
    // The nonzero dy values show that height has no effect on the angle.
    const row rows[] = {{0, 500, 300, 0}, {300, -80, 0, 1024}, {0, 0, -300, 2048}, {-300, 0, 0, -1024}};
    for (const row& r : rows) {
        actor_fixture f;
        const game_object o = f.object(3, 1000, 50, -2000, true, 77);
        const motion_record mr(f.ctx, o.motion());
        // Nonzero angles about x and z, so the zeros expected below prove that facing clears them.
        mr.set_angle(0, 5);
        mr.set_angle(2, 6);
        const face_point_request q(f.ctx, request_at);
        q.set_point(0, 1000 + r.dx);
        q.set_point(1, 50 + r.dy);
        q.set_point(2, -2000 + r.dz);
        q.set_object_id(103);
        call<object_face_point>(f.ctx, q);
        EXPECT_EQ(f.log.to(object_lookup::address)[0].a1, 4u);
        for (u32 i = 0; i < 3; ++i) {
            EXPECT_EQ(mr.angle(i), i == 1 ? r.yaw : 0) << r.yaw;
            EXPECT_EQ(mr.previous_angle(i), i == 1 ? r.yaw : 0) << r.yaw;
        }
        // The expected matrix goes below the guest stack pointer, where a later guest call may
        // overwrite it, so it is built after the call under test and compared at once.
        const gte_matrix turned(f.ctx, f.ctx.sp() - 0x100);
        call<rotation_about_y>(f.ctx, (u32)(s32)r.yaw, turned);
        for (u32 i = 0; i < 9; ++i) EXPECT_EQ(o.rotation(i), turned.m(i)) << r.yaw << " " << i;
        EXPECT_EQ(o.position_x(), 1000);  // the placement's translation is left alone
    }
    // Motion type 0: the rotation turns, the motion record is left alone.
    actor_fixture f;
    const game_object o = f.object(4, 0, 0, 0, true, 77, 0, 0);
    const face_point_request q(f.ctx, request_at);
    // Only x is written; the quarter turn expected below relies on the point's z reading 0 in a
    // new machine.
    q.set_point(0, 300);
    q.set_object_id(104);
    call<object_face_point>(f.ctx, q);
    EXPECT_EQ(motion_record(f.ctx, o.motion()).yaw(), 77);
    EXPECT_EQ(o.rotation(0), 0);  // cos 1024
    // Matrix elements count 4096 as 1.0, so this is the sine of a quarter turn.
    EXPECT_EQ(o.rotation(2), 4096);
}

TEST(cutscene_services, script_calls_by_id_and_by_slot) {
    actor_fixture f;
    const game_object a = f.object(5, 0, 0, 0, true), b = f.object(6, 0, 0, 0, true);
    // The slot is filled directly, without registering, so the second call depends on the slot
    // table alone.
    f.scene().set_actors(9, b.at);
    const script_call_request q(f.ctx, request_at);
    q.set_by_id(1);
    q.set_target(105);
    q.set_script(script_at);
    call<object_script_call>(f.ctx, q);
    // The same request is reused with its script kept; only the flag changes how the target is
    // read, as id 105 before and as slot 9 now.
    q.set_by_id(0);
    q.set_target(9);
    call<object_script_call>(f.ctx, q);
    const auto calls = f.log.to(actor_script_call::address);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].a0, a.at);
    EXPECT_EQ(calls[0].a1, script_at);
    EXPECT_EQ(calls[1].a0, b.at);
    EXPECT_EQ(f.log.to(object_lookup::address)[0].a1, 0u);
}

// What the game leaves to its callers: each case does nothing but log.
TEST(cutscene_services, missing_cutscene_slot_or_object_does_nothing) {
    enum class call_kind { spawn, register_slot, face, script_id, script_slot };
    // `slot_or_id` is a slot for spawn, register_slot and script_slot and an object id for face
    // and script_id.
    struct row {
        const char* name;
        call_kind kind;
        bool scene;
        u32 slot_or_id;
        bool spawn_ok;
    };
    // Slots run from 0 to 11, so 12 is the first one past the end.
    const row rows[] = {
        {"spawn without a cutscene", call_kind::spawn, false, 0, true},
        {"spawn into slot 12", call_kind::spawn, true, 12, true},
        {"failed spawn", call_kind::spawn, true, 0, false},
        {"register without a cutscene", call_kind::register_slot, false, 0, true},
        {"register into slot 12", call_kind::register_slot, true, 12, true},
        {"face an unknown id", call_kind::face, true, 999, true},
        {"script for an unknown id", call_kind::script_id, true, 999, true},
        {"script for an empty slot", call_kind::script_slot, true, 1, true},
        {"script for slot 12", call_kind::script_slot, true, 12, true},
        {"script by slot without a cutscene", call_kind::script_slot, false, 0, true},
    };
    for (const row& r : rows) {
        actor_fixture f;
        const game_object o = f.object(7, 1, 2, 3, true, 9);
        f.spawned = r.spawn_ok ? o.at : 0;
        // Only the current-cutscene pointer is cleared; scene() still views the record at
        // scene_at, so the checks below can see a stray write there.
        if (!r.scene) cutscene_current.set(f.ctx, 0);
        // Slot 12 would be the scene's +916 mask word; keep a marker there.
        poke32(scene_at + 868 + 4 * 12, 0x5a5a5a5a);
        switch (r.kind) {
        case call_kind::spawn:
            call<object_spawn_to_slot>(f.ctx, r.slot_or_id, (u16)1, (u8)0, (s16)0, (s16)0, (s16)0, (u16)0);
            break;
        // Both the object and the point are valid here, so a registration that went ahead would
        // show in the slots, the flags and the move log.
        case call_kind::register_slot: call<cutscene_slot_register>(f.ctx, o.at, r.slot_or_id, point_at); break;
        case call_kind::face: {
            const face_point_request q(f.ctx, request_at);
            q.set_object_id((s32)r.slot_or_id);
            call<object_face_point>(f.ctx, q);
            break;
        }
        case call_kind::script_id:
        case call_kind::script_slot: {
            const script_call_request q(f.ctx, request_at);
            q.set_by_id(r.kind == call_kind::script_id);
            q.set_target(r.slot_or_id);
            q.set_script(script_at);
            call<object_script_call>(f.ctx, q);
            break;
        }
        }
        // The actor slots start at +868 with 4 bytes each, so an unchecked slot 12 would land on
        // 868 + 48 = 916.
        EXPECT_EQ(peek32(scene_at + 868 + 4 * 12), 0x5a5a5a5au) << r.name;
        for (u32 n = 0; n < cutscene_actor_slots; ++n) EXPECT_EQ(f.scene().actors(n), 0u) << r.name;
        EXPECT_EQ(o.flags_b(), 0u) << r.name;
        // The object's block started zeroed, so a 0 here means that no rotation was written:
        // turning from (1, 3) toward a point at the origin would give a nonzero cosine.
        EXPECT_EQ(o.rotation(0), 0) << r.name;
        EXPECT_TRUE(f.log.to(object_set_position::address).empty()) << r.name;
        EXPECT_TRUE(f.log.to(actor_script_call::address).empty()) << r.name;
    }
}

}  // namespace
