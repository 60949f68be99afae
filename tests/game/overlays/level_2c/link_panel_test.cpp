// Level 2c's link panel, rotor and linked fixture, and the cone mesh tables,
// on a tovak2c image of the listed size and word sum, with small fixtures
// built from the records' setters and recording stand-ins.
#include <gtest/gtest.h>

#include <algorithm>

#include "game/kernel/archive.h"
#include "game/declarations/main/models/face_builders.h"
#include "game/declarations/main/world/model_resource.h"
#include "game/declarations/main/world/world.h"
#include "game/declarations/overlays/image_rows_decl.h"
#include "game/overlays/level_2c/link_panel.h"
#include "game/records/actor_record.h"
#include "game/records/collision_body.h"
#include "game/records/game_progress.h"
#include "game/records/model_instance.h"
#include "game/records/rotor_block.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "tests/game/overlays/level_2b/panel_fixture.h"

using namespace panel_test;

namespace {

// Guest addresses for the records the fixture links together, spaced so that they do not overlap.
// The points block is read at offset 660 and the second collision primitive starts 200 bytes past
// body_at, so keep these gaps when moving an address.
constexpr u32 actor_at = 0x80150800, model_at = 0x80152000, skeleton_at = 0x80152100, bones_at = 0x80152400,
              points_at = 0x80152800, body_at = 0x80153000, archive_at = 0x80158000;
// Short names for the call targets. The tests use them both to filter the recorded calls and to
// spell out the expected call5 rows, which hold the address followed by four arguments.
constexpr u32 rate = sound_envelope_rate_set::address, turn_y = rotation_about_y::address,
              bind = model_resource_apply::address, find = level_ref_find::address,
              attach = mesh_instance_attach::address, point_attach = interact_point_attach::address;

// Extends the shared panel fixture with the chain the rotor code walks: object to actor, and
// object to model instance to skeleton to bones and header. Calls that leave the overlay are
// answered by stubs here, so a test steers them through the two fields below instead of building
// archives or entity lists.
struct link_machine : panel_machine {
    actor_record actor{ctx, actor_at};
    // Returned by the archive_entry_address stub. A test sets it to 0 to play an entry that cannot
    // be found.
    u32 archive_answer = archive_at;
    u32 refs[2] = {0, 0};  // what level_ref_find answers for types 99 and 64
    link_machine() : panel_machine("tovak2c", 0x1c6cc) {
        o.set_actor(actor_at);
        o.set_model_instance(model_at);
        model_instance(ctx, model_at).set_skeleton(skeleton_at);
        skeleton_record(ctx, skeleton_at).set_bones(bones_at);
        skeleton_record(ctx, skeleton_at).set_model_header(points_at);
        // Area 3 is the source of the (3 << 11) in the expected registers: 3 << 11 is 0x1800, and
        // a state word of 0x45 joined to it gives 0x1845.
        game_progress(ctx).set_area(3);
        stub_at<archive_entry_address>([this](guest_context& c) {
            record(archive_entry_address::address, c, 1);
            c.v0() = archive_answer;
        });
        stub_at<level_ref_find>([this](guest_context& c) {
            record(find, c, 3);
            // Types other than 99 and 64 get 0, so asking for a wrong type shows up as a missing
            // reference.
            c.v0() = c.a1() == 99 ? refs[0] : c.a1() == 64 ? refs[1] : 0;
        });
        watch<sound_envelope_rate_set, rotation_about_y, model_resource_apply>();
    }
    bone_record part(u32 k) { return bone_record(ctx, bones_at + bone_record::record_size * k); }
    // The rotor block shares block_at with the panel's and the fixture's mesh word, so one machine
    // should stand for one kind of object at a time.
    rotor_block rotor() { return rotor_block(ctx, block_at); }
};

}  // namespace

TEST(link_panel_rows, listed_in_tovak2c) {
    for (u32 row : {0x10490u, 0x10510u, 0x10550u, 0x10570u, 0x1059cu, 0x106c4u, 0x10740u, 0x109b0u, 0x11780u})
        EXPECT_NE(std::find(tovak2c_rows.begin(), tovak2c_rows.end(), row), tovak2c_rows.end()) << std::hex << row;
}

// Follows one panel through create, use and cleanup on the same machine, because the later steps
// depend on the mesh handle and point that create left in the block: the handle at word 0 and the
// interact point from byte 4.
TEST(link_panel, create_links_by_area_registers_the_point_and_answers_use) {
    link_machine m;
    m.entity.set_state_a(0x45);
    call<link_panel_create>(m.ctx);
    EXPECT_EQ(m.actor.reg(0), (3 << 11) | 0x45);
    EXPECT_EQ(guest_read32(m.ctx, block_at), mesh_at);
    EXPECT_EQ(m.to({mesh_instance_from_asset::address, attach, point_attach}),
              (std::vector<call5>{{mesh_instance_from_asset::address, image + 0x1987c, object_at + 20, 0, 0},
                                  {attach, mesh_at, main_view(m.ctx), 0, 0},
                                  {point_attach, block_at + 4, mesh_at, 0, 0}}));
    // The word at block + 12 lies 8 bytes into the interact point. The answer is the masked bit
    // itself, so 0xff gives 4 rather than 1, and 0xfb, with every low bit but that one, gives 0.
    for (u32 flags : {0u, 4u, 0xfbu, 0xffu}) {
        guest_write32(m.ctx, block_at + 12, flags);
        EXPECT_EQ(call<link_panel_used>(m.ctx), flags & 4) << flags;
    }
    // Forgets the calls made by create, so that cleanup is compared on its own. It must hand back
    // both things create acquired, the mesh chain and the registered point.
    m.calls.clear();
    call<link_panel_cleanup>(m.ctx);
    EXPECT_EQ(m.to({mesh_instance_release_chain::address, interact_point_unregister::address}),
              (std::vector<call5>{{mesh_instance_release_chain::address, mesh_at, 0, 0, 0},
                                  {interact_point_unregister::address, block_at + 4, 0, 0, 0}}));
}

// With no mesh to hand out, create stores handle 0 and stops before both attach calls, since the
// view and the point would otherwise be given a null mesh.
TEST(link_panel, a_failed_mesh_registers_no_point) {
    link_machine m;
    m.meshes = {};
    call<link_panel_create>(m.ctx);
    EXPECT_EQ(guest_read32(m.ctx, block_at), 0u);
    EXPECT_TRUE(m.to({attach, point_attach}).empty());
}

TEST(link_panel, message_tables_of_panel_and_rotor) {
    // One message sent to a fresh machine. live tells whether the handler gets an object or 0,
    // flags_a and flags_e are read from the object afterwards, and entity_flags from the entity.
    struct message_case {
        bool rotor;
        s32 message;
        bool live;
        u32 answer, flags_a, flags_e, entity_flags;
    };
    // Message 0 needs an object: without one it answers 0 and sets nothing. The rotor's message 1
    // is answered either way but leaves its mark in different places, bit 0x10 in the object's
    // flags_a when there is an object and in the entity's flags when there is none. Messages a
    // handler does not know answer 0 and change no flags.
    const message_case cases[] = {
        {false, 0, true, 1, 0, 0x2000000, 0},   {false, 0, false, 0, 0, 0, 0}, {false, 1, true, 0, 0, 0, 0},
        {true, 0, true, 1, 0, 0x2000000, 0},    {true, 0, false, 0, 0, 0, 0},
        {true, 1, true, 1, 0x10, 0x4000000, 0}, {true, 1, false, 1, 0, 0, 0x10},
        {true, 2, true, 0, 0, 0, 0},            {true, 2, false, 0, 0, 0, 0},
    };
    for (const message_case& k : cases) {
        link_machine m;
        const u32 object = k.live ? object_at : 0u;
        const u32 answer = k.rotor ? call<rotor_message>(m.ctx, m.entity, object, k.message, 0u)
                                   : call<link_panel_message>(m.ctx, m.entity, object, k.message, 0u);
        const std::string name = (k.rotor ? "rotor " : "panel ") + std::to_string(k.message) + (k.live ? " live" : "");
        EXPECT_EQ(answer, k.answer) << name;
        EXPECT_EQ(m.o.flags_a(), k.flags_a) << name;
        EXPECT_EQ(m.o.flags_e(), k.flags_e) << name;
        EXPECT_EQ(m.entity.flags(), k.entity_flags) << name;
    }
}

TEST(rotor, create_binds_entry_328_marks_part_1_and_starts_still) {
    // The second pass has no archive entry. Binding is then skipped, while the registers, the part
    // flag and the rotor block must still be set up, which is why those checks stand outside the
    // branch.
    for (u32 archive : {archive_at, 0u}) {
        link_machine m;
        // The word at byte 12 of the entry is what gets bound to the skeleton, passed on
        // unchanged.
        guest_write32(m.ctx, archive_at + 12, 0x8016abc0);
        m.archive_answer = archive;
        m.entity.set_state_b(7);
        // 0x7ff fills the eleven bits below the area number, the largest value that leaves the
        // area intact: 0x1800 | 0x7ff is 0x1fff.
        m.entity.set_state_c(0x7ff);
        m.o.set_position_y(-300);
        m.part(1).set_flags(0x3);
        // Values left over from an earlier use. Create has to overwrite them, and sound -1
        // afterwards means that no sound is held.
        m.rotor().set_speed(99), m.rotor().set_spin(99), m.rotor().set_sound(5);
        call<rotor_create>(m.ctx);
        EXPECT_EQ(m.actor.reg(2), (3 << 11) | 7);
        EXPECT_EQ(m.actor.reg(3), (3 << 11) | 0x7ff);
        EXPECT_EQ(m.to({archive_entry_address::address})[0].a0, 328u);
        if (archive != 0)
            EXPECT_EQ(m.to({bind}), (std::vector<call5>{{bind, skeleton_at, 0x8016abc0, 0, 0}}));
        else
            EXPECT_TRUE(m.to({bind}).empty());
        // Bit 8 is added to the flags already there, 0x3 becoming 0xb. Part 0 stays at 0, so only
        // the turning part is marked.
        EXPECT_EQ(m.part(1).flags(), 0xbu);
        EXPECT_EQ(m.part(0).flags(), 0u);
        EXPECT_EQ(m.rotor().spin(), 0);
        EXPECT_EQ(m.rotor().speed(), 0);
        EXPECT_EQ(m.rotor().sound(), -1);
        // The starting height is kept because rotor_update computes the bob from it rather than
        // from the current position.
        EXPECT_EQ(m.rotor().home_y(), -300);
    }
}

TEST(rotor, speed_modes) {
    // mode goes into actor register 1 and word_52 into the entity's state_a, which sets how hard
    // mode 2 brakes. start is the speed before the first frame.
    struct mode_case {
        const char* name;
        s32 mode;
        u32 word_52;
        s32 start;
        std::vector<s32> speeds;  // after each frame
    };
    // Modes 1 and 3 change the speed by 0xc000 a frame; mode 1 has no limit and wraps, while mode
    // 3 approaches 0x40000 from either side and stops there. The braking figures fit 786432 / (30
    // * word + 16): word 4 gives 786432 / 136 = 5782 and word 0 gives 49152. Word 143165576 makes
    // the divisor wrap to 0, where MIPS division yields -1, so subtracting the brake raises 100 to
    // 101.
    const mode_case cases[] = {
        {"0 stops", 0, 4, 12345, {0, 0}},
        {"1 grows", 1, 4, 0, {0xc000, 0x18000}},
        {"1 wraps", 1, 4, 0x7fff8000, {(s32)0x80004000u, (s32)0x80010000u}},
        {"2 brakes by 5782", 2, 4, 20000, {14218, 8436, 2654, 0, 0}},
        {"2 with word 0 divides by 16", 2, 0, 100000, {50848, 1696, 0}},
        {"2 whose divisor wraps to 0", 2, 143165576, 100, {101, 102}},
        {"3 reaches 0x40000 in six", 3, 4, 0, {0xc000, 0x18000, 0x24000, 0x30000, 0x3c000, 0x40000, 0x40000}},
        {"3 from above", 3, 4, 0x50000, {0x44000, 0x40000}},
        {"other keeps", 4, 4, 777, {777}},
        {"negative keeps", -1, 4, 777, {777}},
    };
    for (const mode_case& k : cases) {
        link_machine m;
        m.entity.set_state_a(k.word_52);
        m.actor.set_reg(1, k.mode);
        // Without a sound the update makes no rate call, which keeps these cases to speed and
        // spin.
        m.rotor().set_sound(-1);
        m.rotor().set_speed(k.start);
        m.rotor().set_spin(0x5000);
        // Expected spin is summed as unsigned, so it wraps like the guest's 32-bit word when the
        // speed case overflows.
        u32 spin = 0x5000;
        for (std::size_t f = 0; f < k.speeds.size(); ++f) {
            call<rotor_update>(m.ctx);
            EXPECT_EQ(m.rotor().speed(), k.speeds[f]) << k.name << " frame " << f;
            spin += (u32)k.speeds[f];
            EXPECT_EQ((u32)m.rotor().spin(), spin) << k.name << " frame " << f;
        }
        const std::vector<call5> turns = m.to({turn_y});
        ASSERT_EQ(turns.size(), k.speeds.size()) << k.name;
        // The angle is the spin from before this frame's speed is added: 0x5000 >> 12 is 5 in all
        // cases, although mode 1 leaves the spin at 0x11000. The matrix turned lies 16 bytes into
        // part 1.
        EXPECT_EQ(turns[0], (call5{turn_y, 5, bones_at + 112 + 16, 0, 0})) << k.name;
        EXPECT_EQ(m.part(1).flags(), 8u) << k.name;
    }
}

TEST(rotor, bob_follows_the_phase_word) {
    // Heights fit home + 380 * (1 - cosine), with 32 phase steps to a full turn. Phase 8 has
    // cosine 0 and gives 1380, phase 16 has cosine -1 and gives 1760. Phase 48 lands on 16 again,
    // and 0xffffffe0, which is -32, lands on 0.
    const struct {
        u32 phase;
        s32 y;
    } cases[] = {{0, 1000}, {16, 1760}, {8, 1380}, {32 + 16, 1760}, {0xffffffe0, 1000}};
    for (const auto& k : cases) {
        link_machine m;
        // A table word holds the cosine in its high half and the sine in its low half, with 4096
        // as one. Only the three entries these phases reach are filled.
        sine_cosine_table.set(m.ctx, 0, 4096u << 16);
        sine_cosine_table.set(m.ctx, 1024, 4096u);               // cosine 0
        sine_cosine_table.set(m.ctx, 2048, (u32)(-4096) << 16);  // cosine -1
        m.rotor().set_home_y(1000);
        m.rotor().set_sound(-1);
        m.actor.set_script_answer_b(k.phase);
        call<rotor_update>(m.ctx);
        EXPECT_EQ(m.o.position_y(), k.y) << k.phase;
    }
}

TEST(rotor, sound_rate_only_with_a_sound_and_a_divisor) {
    // The rate is 4096 / (30 * word), so word 4 gives 34 and word 200 gives 0, which is still
    // sent. The product is taken in 32 bits: 0x80000000 * 30 wraps to 0, and like word 0 it must
    // skip the call instead of dividing.
    const struct {
        s32 sound;
        u32 word_52;
        bool called;
        u32 value;
    } cases[] = {{-1, 4, false, 0}, {9, 4, true, 4096 / 120}, {9, 1, true, 4096 / 30}, {9, 200, true, 0},
                 {9, 0, false, 0}, {9, 0x80000000u, false, 0}};
    for (const auto& k : cases) {
        link_machine m;
        m.entity.set_state_a(k.word_52);
        m.rotor().set_sound(k.sound);
        call<rotor_update>(m.ctx);
        if (k.called)
            EXPECT_EQ(m.to({rate}), (std::vector<call5>{{rate, (u32)k.sound, k.value, 1, 0}})) << k.word_52;
        else
            EXPECT_TRUE(m.to({rate}).empty()) << k.word_52;
    }
}

TEST(linked_fixture, create_with_and_without_references) {
    // The run without references shows that the script answers are cleared rather than left alone,
    // since they start at 5 and 6. With references they take the ids of the entities found for
    // types 99 and 64.
    for (bool refs : {false, true}) {
        link_machine m;
        if (refs) {
            m.refs[0] = 0x80159000, m.refs[1] = 0x80159100;
            entity_record(m.ctx, m.refs[0]).set_id(0x1805);
            entity_record(m.ctx, m.refs[1]).set_id(0x1806);
        }
        m.o.set_collision_body(body_at);
        const collision_body body(m.ctx, body_at);
        body.set_prims(body_at + 76);
        body.set_prim_count(2);
        body.set_summary(0x11);
        // Both primitives start equal, so the different results below show that create adds 0x48
        // to the first one alone.
        collision_prim(m.ctx, body_at + 76).set_flags(0x101);
        collision_prim(m.ctx, body_at + 76 + 124).set_flags(0x101);
        m.actor.set_script_answer_a(5), m.actor.set_script_answer_b(6);
        const s16 point[3] = {-12, 340, 7};
        // Three signed halfwords at byte 660 of the model header become the translation of the new
        // mesh. The negative first value checks that they are sign-extended.
        for (u32 c = 0; c < 3; ++c) guest_write16(m.ctx, points_at + 660 + 2 * c, (u16)point[c]);
        mesh_instance(m.ctx, mesh_at).set_instance_matrix(0x8015a000);
        call<linked_fixture_create>(m.ctx);
        EXPECT_EQ(body.summary(), 0x8011);
        EXPECT_EQ(collision_prim(m.ctx, body_at + 76).flags(), 0x149);
        EXPECT_EQ(collision_prim(m.ctx, body_at + 76 + 124).flags(), 0x101);
        EXPECT_EQ(m.actor.script_answer_a(), refs ? 0x1805u : 0u);
        EXPECT_EQ(m.actor.script_answer_b(), refs ? 0x1806u : 0u);
        EXPECT_EQ(m.to({find}), (std::vector<call5>{{find, 2, 99, 0, 0}, {find, 2, 64, 0, 0}}));
        EXPECT_EQ(guest_read32(m.ctx, block_at), mesh_at);
        const gte_matrix local(m.ctx, 0x8015a000);
        for (u32 c = 0; c < 3; ++c) EXPECT_EQ(local.t(c), point[c]) << c;
        EXPECT_EQ(m.to({mesh_instance_from_asset::address, attach}),
                  (std::vector<call5>{{mesh_instance_from_asset::address, image + 0x19bac, object_at + 20, 0, 0},
                                      {attach, mesh_at, main_view(m.ctx), 0, 0}}));
    }
}

// The object keeps a collision body of 0 here. Low guest memory can be written without any error,
// so a store through a null record is noticed only by reading that memory back.
TEST(linked_fixture, no_body_and_no_mesh_write_nothing_through_0) {
    link_machine m;
    m.meshes = {};
    call<linked_fixture_create>(m.ctx);
    EXPECT_EQ(guest_read32(m.ctx, block_at), 0u);
    EXPECT_TRUE(m.to({attach}).empty());
    EXPECT_EQ(guest_read16(m.ctx, 74), 0u);
}

TEST(cone_mesh_tables, both_tables_byte_for_byte_twice) {
    link_machine m;
    // The builders leave a mark of their arguments, so the tables show who wrote what.
    stub_at<ring_points_make>([&](guest_context& c) {
        m.record(ring_points_make::address, c);
        const s16 count = (s16)c.a1();
        for (s16 k = 0; k < count; ++k) {
            guest_write16(c, c.a0() + 8 * k, (u16)(c.a2() + k));
            guest_write16(c, c.a0() + 8 * k + 2, (u16)guest_read16(c, c.a3() + 4));
            guest_write16(c, c.a0() + 8 * k + 4, (u16)guest_read32(c, c.sp() + 20));
        }
    });
    // Marks the first word of the seven 32-byte faces this call stands for. The three faces after
    // them must come from the code under test itself.
    stub_at<ring_fan_build>([&](guest_context& c) {
        m.record(ring_fan_build::address, c);
        for (u32 k = 0; k < 7; ++k) guest_write32(c, c.a0() + 32 * k, 0xf0 + k);
    });
    // The two words are copied into the faces during the build, so they have to be set before it
    // runs.
    default_texture_word_a.set(m.ctx, 0x11223344);
    default_texture_word_b.set(m.ctx, 0x55667788);
    const u32 vertices = image + 0x1c500, faces = image + 0x1c570;
    // The filler makes untouched bytes visible. It is laid down once, before both passes, so the
    // second build runs over the first one's result and must leave the same bytes.
    for (u32 k = 0; k < 14 * 8; k += 4) guest_write32(m.ctx, vertices + k, 0xdddddddd);
    for (u32 k = 0; k < 10 * 32; k += 4) guest_write32(m.ctx, faces + k, 0xdddddddd);
    std::vector<u8> first;
    for (int pass = 0; pass < 2; ++pass) {
        call<cone_mesh_tables_build>(m.ctx);
        std::vector<u8> bytes;
        for (u32 k = 0; k < 14 * 8; ++k) bytes.push_back(guest_read8(m.ctx, vertices + k));
        for (u32 k = 0; k < 10 * 32; ++k) bytes.push_back(guest_read8(m.ctx, faces + k));
        if (pass == 0) first = bytes;
        else EXPECT_EQ(bytes, first);
    }
    // Vertex 0, then each ring: radius + k, centre z, start angle.
    const s16 expected_vertices[14][4] = {
        {0, 0, 0, 1},           {2048, 4096, 0, -8739},  {2049, 4096, 0, -8739}, {2050, 4096, 0, -8739},
        {2051, 4096, 0, -8739}, {2052, 4096, 0, -8739},  {2053, 4096, 0, -8739}, {2054, 4096, 0, -8739},
        {1536, 2048, 0, -8739}, {1537, 2048, 0, -8739},  {1538, 2048, 0, -8739}, {1536, 2048, 455, -8739},
        {1537, 2048, 455, -8739}, {1538, 2048, 455, -8739}};
    for (u32 v = 0; v < 14; ++v)
        for (u32 c = 0; c < 4; ++c)
            EXPECT_EQ((s16)guest_read16(m.ctx, vertices + 8 * v + 2 * c), expected_vertices[v][c]) << v << " " << c;
    for (u32 k = 0; k < 7; ++k) EXPECT_EQ(guest_read32(m.ctx, faces + 32 * k), 0xf0 + k) << k;
    // Each of the last faces joins vertex 0 to the same point of the two three-point rings, which
    // start at vertices 8 and 11. The first row is the triangle 0, 10, 13: word 1 is 10 << 16 with
    // vertex 0 in its low half, and word 2 is 13.
    const u16 triples[3][2] = {{10, 13}, {9, 12}, {8, 11}};
    for (u32 r = 0; r < 3; ++r) {
        const u32 f = faces + 32 * (7 + r);
        const u32 words[6] = {3, (u32)triples[r][0] << 16, triples[r][1], 0xffffffffu, 0x11223344, 0x55667788};
        for (u32 w = 0; w < 6; ++w) EXPECT_EQ(guest_read32(m.ctx, f + 4 * w), words[w]) << r << " " << w;
        EXPECT_EQ(guest_read32(m.ctx, f + 24), 0xddddddddu);
        EXPECT_EQ(guest_read32(m.ctx, f + 28), 0xddddddddu);
    }
    const std::vector<call5> rings = m.to({ring_points_make::address});
    // Three rings in each of the two passes. Vertex 0 plus rings of 7, 3 and 3 points fill the 14
    // vertices, so with 8 bytes to a vertex the rings start at bytes 8, 64 and 88.
    ASSERT_EQ(rings.size(), 6u);
    EXPECT_EQ(rings[0], (call5{ring_points_make::address, vertices + 8, 7, 2048, 2}));
    EXPECT_EQ(rings[1], (call5{ring_points_make::address, vertices + 64, 3, 1536, 2}));
    EXPECT_EQ(rings[2], (call5{ring_points_make::address, vertices + 88, 3, 1536, 2}));
    EXPECT_EQ(m.to({ring_fan_build::address})[0], (call5{ring_fan_build::address, faces, 1, 0, 7}));
}
