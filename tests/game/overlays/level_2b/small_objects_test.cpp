// The small object handlers of levels 2b and 2d on fake bodies, meshes and
// stand-in services.
#include <gtest/gtest.h>

#include "game/declarations/overlays/level_2b/small_objects_decl.h"
#include "game/records/collision_body.h"
#include "game/records/mesh_asset.h"
#include "game/records/object_event.h"
#include "tests/game/overlays/level_2b/panel_fixture.h"

using namespace panel_test;

namespace {

constexpr u32 body_at = 0x80154000;
constexpr u32 post = object_event_post::address;

// Boots the tovak2b image, records calls to object_event_post and gives the object a collision
// body. The body has to be on the object before event_post_with_sound_create runs, since that
// handler is called with the context alone and reaches the body through the object.
struct small_machine : panel_machine {
    small_machine() : panel_machine("tovak2b", 0x233d4) {
        watch<object_event_post>();
        o.set_collision_body(body_at);
    }
};

}  // namespace

// Message 0 marks a live object, and message 1 kills it, taking health from 5 to -1 and posting an
// event. With no object, message 0 changes nothing and message 1 falls back to a flag on the
// entity. Both answer 1, while message 2 answers 0.
TEST(event_post_with_sound, message_table) {
    struct message_case {
        const char* name;
        u32 message;
        bool live;
        u32 answer, flags_e, flags_b, entity_flags_b;
        s16 health;
        bool posted;
    };
    const message_case cases[] = {
        {"0 live marks", 0, true, 1, 0x4000000, 0, 0, 5, false},
        {"0 without object", 0, false, 1, 0, 0, 0, 5, false},
        {"1 live kills with a delete event", 1, true, 1, 0, 1, 0, -1, true},
        {"1 without object marks the entity", 1, false, 1, 0, 0, 1, 5, false},
        {"2", 2, true, 0, 0, 0, 0, 5, false},
    };
    for (const message_case& k : cases) {
        small_machine m;
        m.o.set_health(5);
        // A case without an object passes 0, yet the object's record is still compared below, so a
        // handler that touched it anyway would fail.
        const u32 answer = call<event_post_with_sound_message>(m.ctx, m.entity, k.live ? object_at : 0u, k.message, 0u);
        EXPECT_EQ(answer, k.answer) << k.name;
        EXPECT_EQ(m.o.flags_e(), k.flags_e) << k.name;
        EXPECT_EQ(m.o.flags_b(), k.flags_b) << k.name;
        EXPECT_EQ(m.o.flags_a(), 0u) << k.name;
        EXPECT_EQ(m.entity.flags_b(), k.entity_flags_b) << k.name;
        EXPECT_EQ(m.o.health(), k.health) << k.name;
        if (!k.posted) {
            EXPECT_TRUE(m.to({post}).empty()) << k.name;
            continue;
        }
        // The post passes the address of an event record, so the record is read as well: a
        // halfword 3 at its start and the object's address at +4.
        EXPECT_EQ(m.to({post}), (std::vector<call5>{{post, 0x800f12b0, object_at, 0, 0}})) << k.name;
        EXPECT_EQ(guest_read16(m.ctx, 0x800f12b0), 3) << k.name;
        EXPECT_EQ(guest_read32(m.ctx, 0x800f12b0 + 4), object_at) << k.name;
    }
}

TEST(event_post_with_sound, create_on_bodies_of_0_and_3_primitives) {
    for (u8 count : {0, 3}) {
        small_machine m;
        // The body's word at +68 points to its primitives, here laid directly behind the header at
        // +76 with a stride of 124 bytes. The byte at +72 is their count.
        guest_write32(m.ctx, body_at + 68, body_at + 76);
        guest_write8(m.ctx, body_at + 72, count);
        guest_write16(m.ctx, body_at + 74, 0x12);
        // Four primitives are filled although the count is 3 at most, so a loop that runs one too
        // far changes an entry that must stay 0x0009. Bit 3 of 0x0009 is absent from the expected
        // 0x0141, so merely setting bits would not pass.
        for (u32 k = 0; k < 4; ++k) guest_write16(m.ctx, body_at + 76 + 124 * k + 58, 0x0009);
        // Starts at 0 so that 0xffffffff, the mark for no sound playing, can only come from
        // create.
        guest_write32(m.ctx, block_at, 0);
        call<event_post_with_sound_create>(m.ctx);
        EXPECT_EQ(guest_read32(m.ctx, block_at), 0xffffffffu);
        EXPECT_EQ(guest_read16(m.ctx, body_at + 74), 0x8012);
        for (u32 k = 0; k < 4; ++k) {
            const bool set = k < count;
            EXPECT_EQ(guest_read16(m.ctx, body_at + 76 + 124 * k + 58), set ? 0x141 : 0x9) << (int)count << " " << k;
            EXPECT_EQ(guest_read32(m.ctx, body_at + 76 + 124 * k + 108), set ? 0x4000c000u : 0u) << k;
        }
    }
}

TEST(event_post_with_sound, sound_starts_once_with_movement_and_stops_at_cleanup) {
    small_machine m;
    guest_write32(m.ctx, block_at, 0xffffffff);
    call<event_post_with_sound_update>(m.ctx);
    EXPECT_TRUE(m.to({play}).empty());
    m.o.set_flags_e(0x10000);
    call<event_post_with_sound_update>(m.ctx);
    // The flag drops and comes back while the handle is still in the block. The sound is neither
    // stopped nor started again, because the stored handle tells update that it is already
    // playing.
    m.o.set_flags_e(0);
    call<event_post_with_sound_update>(m.ctx);
    m.o.set_flags_e(0x10000);
    call<event_post_with_sound_update>(m.ctx);
    EXPECT_EQ(m.to({play}), (std::vector<call5>{{play, 219, 0, object_at + 40, 0}}));
    EXPECT_EQ((s32)guest_read32(m.ctx, block_at), first_handle);
    call<event_post_with_sound_cleanup>(m.ctx);
    // The first cleanup put 0xffffffff back, so the second finds no handle and stops nothing.
    call<event_post_with_sound_cleanup>(m.ctx);
    EXPECT_EQ(m.to({stop}), (std::vector<call5>{{stop, (u32)first_handle, 1, 0, 0}}));
    EXPECT_EQ(guest_read32(m.ctx, block_at), 0xffffffffu);
}

TEST(asset_quad_patch, writes_face_0_corners_and_frame) {
    small_machine m;
    constexpr u32 asset_at = 0x80170000, geometry_at = 0x80170100, faces_at = 0x80170200;
    mesh_asset(m.ctx, asset_at).set_geometry(geometry_at);
    guest_write16(m.ctx, geometry_at + 2, 2);
    guest_write32(m.ctx, geometry_at + 8, faces_at);
    // A marker in the second face, 32 bytes on. It must survive, since the patch is for face 0
    // alone.
    guest_write32(m.ctx, faces_at + 32 + 12, 9);
    call<asset_quad_patch>(m.ctx, mesh_asset(m.ctx, asset_at));
    const u16 corners[4] = {1, 2, 0, 3};
    for (u32 c = 0; c < 4; ++c) EXPECT_EQ(guest_read16(m.ctx, faces_at + 4 + 2 * c), corners[c]) << c;
    EXPECT_EQ(guest_read32(m.ctx, faces_at + 12), 1282u);
    EXPECT_EQ(guest_read32(m.ctx, faces_at + 32 + 12), 9u);
}

// The mesh goes first, then the three points at block offsets 100, 52 and 4, which lie 48 bytes
// apart. A zero mesh word skips just the mesh release; the points are unregistered either way and
// the word ends at 0.
TEST(model_release_b, releases_the_mesh_when_there_is_one_then_points_3_2_1) {
    for (u32 mesh : {0u, mesh_at}) {
        small_machine m;
        guest_write32(m.ctx, block_at, mesh);
        call<model_release_b>(m.ctx);
        std::vector<call5> expected;
        if (mesh != 0) expected.push_back({mesh_instance_release_chain::address, mesh, 0, 0, 0});
        for (u32 p : {100u, 52u, 4u}) expected.push_back({interact_point_unregister::address, block_at + p, 0, 0, 0});
        EXPECT_EQ(m.to({mesh_instance_release_chain::address, interact_point_unregister::address}), expected);
        EXPECT_EQ(guest_read32(m.ctx, block_at), 0u);
    }
}

TEST(object_mesh_create, makes_the_mesh_on_the_object_in_tovak2d) {
    // Uses the base fixture directly because this handler is run from the tovak2d image, with a
    // different size and word sum.
    panel_machine m("tovak2d", 0x6a00);
    call<object_mesh_create>(m.ctx);
    EXPECT_EQ(guest_read32(m.ctx, block_at), mesh_at);
    // Creation has to be the very first call, as the attach checked below needs the mesh it
    // returns.
    EXPECT_EQ(m.calls[0], (call5{mesh_instance_from_asset::address, image + 0x597c, object_at + 20, 0, 0}));
    EXPECT_EQ(m.to({mesh_instance_attach::address}).size(), 1u);
    EXPECT_EQ(m.to({mesh_instance_attach::address})[0].a0, mesh_at);
}
