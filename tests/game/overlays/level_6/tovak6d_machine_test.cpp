// Level 6d's hovering machine: creation, collision shapes, release, the
// record services and the matrix turn, against stand-in services.
#include <gtest/gtest.h>

#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/records/collision_body.h"
#include "game/records/gte_matrix.h"
#include "game/records/hud_gauge.h"
#include "game/records/long_vector.h"
#include "runtime/core/function_table.h"
#include "tests/game/overlays/level_6/tovak6d_machine_fixture.h"

using namespace machine_6d_test;

namespace {

constexpr u32 view = 0x800f9000;
// Bones are 112 bytes apart with the matrix 48 bytes in, so bone 7's matrix lies at bones_at + 784
// + 48 = bones_at + 0x340.
constexpr u32 bone_matrix(u32 n) { return bones_at + 112 * n + 48; }

// Writes three halfwords and leaves the one at +6 as it was.
void short_point(guest_context& ctx, u32 address, s16 x, s16 y, s16 z) {
    guest_write16(ctx, address, (u16)x);
    guest_write16(ctx, address + 2, (u16)y);
    guest_write16(ctx, address + 4, (u16)z);
}

// Prepares inputs whose results differ from one another, so that a value taken from the wrong
// point, axis or width shows up in the creation test.
struct created : machine_6d {
    created() {
        main_view.set(ctx, view);
        game_random_seed.set(ctx, 0x1234);
        const game_object o(ctx, machine_at);
        // x and z exceed 16 bits on purpose: the spin targets keep the low half with its sign, so
        // 0x12345 becomes 0x2345 and 0x1fffe becomes -2.
        o.set_position_x(0x12345), o.set_position_y(-200), o.set_position_z(0x1fffe);
        set_arena(0, 100, 200, 300);
        // Points 2 and 5 give the reference distance: 300 and 400 apart on x and z make 500. The
        // height of 9 must not enter into it.
        set_arena(2, 0, 0, 0);
        set_arena(5, 300, 9, 400);
        set_arena(4, 1000, 50, 1000);
        guest_write32(ctx, at(0x11530 + 16 * 4 + 12), 0x5555);  // the spare word
        set_arena(6, 51000, 0, 51000);  // the squares pass 2^32
        // Creation takes the HUD row's weight from this halfword; 0xfffd has to arrive as -3.
        guest_write16(ctx, at(0x12188), 0xfffd);
        // These two pairs are averaged axis by axis. The odd and negative sums show the rounding,
        // and 30000 + 30000 leaves the signed 16-bit range.
        short_point(ctx, model_data + 0x8904, 100, -7, 30000);
        short_point(ctx, model_data + 0x8914, 101, -8, 30000);
        short_point(ctx, model_data + 0x8334, 10, 20, 30);
        short_point(ctx, model_data + 0x8344, 12, 21, -31);
    }
};

}  // namespace

TEST(tovak6d_machine, rows_bind_in_the_listed_image) {
    machine_6d m;
    // Each offset in the row list must resolve to a host function once the image is listed; a null
    // here means that a routine was not bound.
    for (u32 offset : {QEL_TOVAK6D_MACHINE_ROWS}) EXPECT_NE(host_function_for(image + offset), nullptr) << offset;
}

TEST(tovak6d_machine, creation_calls_its_services_in_order_and_brings_four_projectiles) {
    created m;
    std::vector<u32> offsets;  // registered_item_create's a3
    // The recorded calls show a3 as 0 for this service, so this replacement keeps a3 separately
    // while still recording the call.
    stub_at<registered_item_create>([&](guest_context& c) {
        m.record(registered_item_create::address, c);
        offsets.push_back(c.a3());
    });
    call<hover_machine_create>(m.ctx);
    const hover_machine_record r = m.machine();

    // The machine's own calls, before the first spawn.
    std::vector<timed_call> own;
    // Stops at the first spawn template, because the calls from there on belong to the projectiles
    // and would blur the machine's own sequence.
    for (const timed_call& c : m.calls) {
        if (c.address == spawn_template_set::address) break;
        own.push_back(c);
    }
    const u32 cond = entity_cond_prepare::address, open = hud_element_open::address,
              asset = mesh_instance_from_asset::address, attach = mesh_instance_attach::address,
              item = registered_item_create::address, group = particle_group_create::address;
    // The order fixes the numbering used below: group 0 belongs to bone 7, groups 1 to 3 to the
    // salvo slots from the last (+464) down to the first (+336), group 4 to bone 4, and group 5 is
    // the free one. The third item's matrix at 0x16534 lies directly after the twelve 32-byte
    // shape matrices that start at 0x163b4.
    const std::vector<timed_call> expected = {
        {cond, 29, 0, 0, 0},
        {open, 7, 0, 0, 0},
        {asset, at(0x1223c), at(0x163b4), 0, 0},
        {attach, m.mesh(0), view, 0, 0},
        {asset, at(0x122b8), 0, 0, 0},
        {attach, m.mesh(1), view, 0, 0},
        {asset, at(0x122f4), 0, 0, 0},
        {attach, m.mesh(2), view, 0, 0},
        {item, at(0x123a0), record_at + 284, bone_matrix(7), 0},
        {group, at(0x124c0), bone_matrix(7), offsets.at(0), 0},
        {group, at(0x12558), record_at + 464, 0, 0},
        {group, at(0x12558), record_at + 400, 0, 0},
        {group, at(0x12558), record_at + 336, 0, 0},
        {item, at(0x12440), record_at + 592, bone_matrix(4), 0},
        {group, at(0x124c0), bone_matrix(4), offsets.at(0), 0},
        {item, at(0x123b4), record_at + 536, at(0x16534), 0},
        {group, at(0x1233c), 0, 0, 0},
    };
    EXPECT_EQ(own, expected);
    // The items on bones 7 and 4 share one averaged model point as their offset, while the third
    // item passes none.
    EXPECT_EQ(offsets.at(1), offsets.at(0));
    EXPECT_EQ(offsets.at(2), 0u);

    // Four spawns of type 174, each registering one projectile.
    EXPECT_EQ(m.to({object_spawn_from_template::address}).size(), 4u);
    EXPECT_EQ(r.registered_projectiles(), 4);
    // Projectiles fill the record's slots in spawn order, the object and its private block under
    // the same index.
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(r.projectile(i), projectile_at(i)) << i;
        EXPECT_EQ(r.projectile_block(i), block_at(i)) << i;
    }

    // Motion record, record starting values and the HUD row.
    const motion_record motion(m.ctx, machine_motion);
    EXPECT_EQ(motion.spin_target(0), 0x2345);
    EXPECT_EQ(motion.spin_target(1), -200);
    EXPECT_EQ(motion.spin_target(2), -2);
    EXPECT_EQ(r.vertical_decay(), 7281);
    EXPECT_EQ(r.horizontal_decay(), 7281);
    EXPECT_EQ(r.motion_state(), 6);
    EXPECT_EQ(r.motion_flags(), 1);
    EXPECT_EQ(r.preferred_range(), 2000);
    EXPECT_EQ(r.object(), machine_at);
    EXPECT_EQ(r.created(), 1u);
    for (u32 i = 0; i < 3; ++i) {
        // Target and facing both start at arena point 0, which is (100, 200, 300).
        EXPECT_EQ(r.target(i), (s32)(100 + 100 * i)) << i;
        EXPECT_EQ(r.facing(i), (s32)(100 + 100 * i)) << i;
    }
    const hud_gauge row(m.ctx, 0x800ccbac);
    EXPECT_EQ(row.values(), machine_at + 114);
    EXPECT_EQ(row.weight(), -3);
    // The first shape gains flag 4 on top of the 72 that the shape setup gives, making 76; the
    // second keeps plain 72.
    EXPECT_EQ(collision_prim(m.ctx, at(0x16554)).flags(), 76);
    EXPECT_EQ(collision_prim(m.ctx, at(0x16554 + 124)).flags(), 72);

    // Meshes: 1 and 3 hidden; 2 placed at the centre through +20, 3 through +32.
    EXPECT_EQ(r.mesh(0), m.mesh(0));
    EXPECT_EQ(mesh_instance(m.ctx, m.mesh(0)).flags() & 1, 1u);
    EXPECT_EQ(mesh_instance(m.ctx, m.mesh(1)).flags() & 1, 0u);
    EXPECT_EQ(mesh_instance(m.ctx, m.mesh(2)).flags() & 1, 1u);
    EXPECT_EQ(gte_matrix(m.ctx, m.mesh(1) + 0x60).t(0), 1000);
    EXPECT_EQ(gte_matrix(m.ctx, m.mesh(1) + 0x60).t(1), 50);
    EXPECT_EQ(gte_matrix(m.ctx, m.mesh(2) + 0x80).t(2), 1000);
    // Arena point 4 carries 0x5555 in its spare word. The 32-byte matrix at +0x60 ends with its
    // translation, so copying four words instead of three would put that marker here.
    EXPECT_EQ(guest_read32(m.ctx, m.mesh(1) + 0x80), 0u);  // nothing past the translation

    // Model points: the sums are cut to 16 bits before halving.
    EXPECT_EQ(short_vector(m.ctx, offsets.at(0)).x(), 100);
    EXPECT_EQ(short_vector(m.ctx, offsets.at(0)).y(), -8);
    EXPECT_EQ(short_vector(m.ctx, offsets.at(0)).z(), -2768);
    // The second pair gives 22 / 2 = 11, 41 halved to 20, and 30 - 31 = -1, which stays -1 because
    // halving rounds down.
    EXPECT_EQ(r.model_point_b(0), 11);
    EXPECT_EQ(r.model_point_b(1), 20);
    EXPECT_EQ(r.model_point_b(2), -1);

    // Groups: bone 4, bone 7 and the salvo slots carry 0x200000, the free one is hidden.
    EXPECT_EQ(r.group(1), m.group(0));
    EXPECT_EQ(r.group(0), m.group(4));
    EXPECT_EQ(r.group(2), m.group(5));
    for (u32 n : {0u, 1u, 2u, 3u, 4u}) EXPECT_EQ(particle_group(m.ctx, m.group(n)).flags(), 0x200010u) << n;
    EXPECT_EQ(particle_group(m.ctx, m.group(5)).flags(), 0x11u);
    // Salvo slots get their groups in reverse, so slot 2 holds the earliest of the three.
    EXPECT_EQ(r.salvo(2).group(), m.group(1));
    EXPECT_EQ(r.salvo(0).group(), m.group(3));
    EXPECT_EQ(r.salvo_index(), -1);
    EXPECT_EQ(r.attack_timer(), -1);

    // Distances (the second sum wraps as a word) and the slots the release empties.
    EXPECT_EQ(r.reference_distance(), (s32)m.root(500 * 500));
    // Points 4 and 6 are 50000 apart on x and z. The squares add up to 5000000000, which wraps to
    // 705032704, so the radius comes out near 26552 instead of 70710.
    EXPECT_EQ(r.arena_radius(), (s32)m.root((u32)(50000ull * 50000 * 2)));
    // Rules out a match in which both sides are zero.
    EXPECT_NE(r.arena_radius(), 0);
    // -1 marks a sound slot as empty; the release stops a sound only for a slot that holds
    // something else.
    for (s32 h : {r.attack_sound_a(), r.repair_sound(), r.item_2_sound(), r.alarm_sound(), r.attack_sound_b(),
                  r.lift_sound()})
        EXPECT_EQ(h, -1);
    EXPECT_EQ(r.repair_countdown(), 0);
}

TEST(tovak6d_machine, creation_draws_92_phases_last_entry_first) {
    created m;
    // Creating a projectile draws random numbers too, which would upset the sequence and the final
    // seed checked here.
    m.spawn_creates = false;  // no projectile draws in between
    call<hover_machine_create>(m.ctx);
    reference_lcg lcg{0x1234};
    // Entry 91 takes the first draw and entry 0 the last. Each phase is the low six bits of a
    // draw, 0 to 63, stored at +6 of an 8-byte entry.
    for (u32 n = 92; n-- > 0;)
        EXPECT_EQ(guest_read16(m.ctx, at(0xd3bc + 8 * n + 6)), lcg.next() & 0x3f) << n;
    // Equal seeds show that creation drew exactly 92 times and no more.
    EXPECT_EQ(game_random_seed(m.ctx), lcg.seed);
}

TEST(tovak6d_machine, spawn_loop_gives_up_after_eight_calls_without_projectiles) {
    created m;
    m.spawn_creates = false;
    call<hover_machine_create>(m.ctx);
    // The loop repeats until four projectiles have registered, with eight calls as its bound, so
    // failing spawns cannot hang creation.
    EXPECT_EQ(m.to({object_spawn_from_template::address}).size(), 8u);
    // The spawn type sits in the low half of a0, so the upper half is masked off before comparing.
    EXPECT_EQ(m.to({spawn_template_set::address}).front().a0 & 0xffff, 174u);
    EXPECT_EQ(m.machine().registered_projectiles(), 0);
    EXPECT_EQ(m.machine().reference_distance(), (s32)m.root(500 * 500));  // creation went on to the end
}

TEST(tovak6d_machine, shapes_start_with_their_records_matrices_and_full_part_hit_points) {
    machine_6d m;
    for (u32 i = 0; i < 12; ++i) {
        const u32 s = at(0x16554 + 124 * i);
        // Filling the shape with ones first makes untouched fields visible: what setup writes
        // changes, the rest still reads 0xffffffff.
        for (u32 b = 0; b < 124; b += 4) guest_write32(m.ctx, s + b, 0xffffffff);
        // Each part's full hit points sit at +0 of its 8-byte entry and the current ones at +6.
        // Setup copies the first to the second, so part 3 goes from 0xffff to 103.
        guest_write16(m.ctx, at(0x114d0 + 8 * i), (u16)(100 + i));
        guest_write16(m.ctx, at(0x114d0 + 8 * i + 6), 0xffff);
    }
    call<hover_machine_shapes_init>(m.ctx);
    for (u32 i = 0; i < 12; ++i) {
        const u32 s = at(0x16554 + 124 * i);
        // Shape i points at its own 28-byte record and 32-byte matrix, so shape 2 uses 0x11320 +
        // 56 and 0x163b4 + 64.
        EXPECT_EQ(guest_read32(m.ctx, s), at(0x11320 + 28 * i)) << i;
        EXPECT_EQ(guest_read32(m.ctx, s + 4), at(0x163b4 + 32 * i)) << i;
        EXPECT_EQ(guest_read8(m.ctx, s + 56), 0u) << i;
        EXPECT_EQ(guest_read8(m.ctx, s + 57), 0u) << i;
        EXPECT_EQ(guest_read16(m.ctx, s + 58), 72u) << i;
        for (u32 w : {108u, 112u, 116u, 120u}) EXPECT_EQ(guest_read32(m.ctx, s + w), 0u) << i << " " << w;
        EXPECT_EQ(guest_read32(m.ctx, s + 8), 0xffffffffu) << i;  // disc data kept
        EXPECT_EQ(guest_read16(m.ctx, at(0x114d0 + 8 * i + 6)), 100 + i) << i;
    }
    const collision_body body(m.ctx, body_at);
    EXPECT_EQ(body.prims(), at(0x16554));
    EXPECT_EQ(body.prim_count(), 12);
    EXPECT_EQ(body.summary(), 72);
}

TEST(tovak6d_machine, release_empties_set_slots_and_skips_empty_ones) {
    // Runs the release once with all slots in use and once with all empty. Both must end in the
    // same empty state, but the empty run may not pass a null pointer or -1 to a service.
    for (bool full : {true, false}) {
        machine_6d m;
        const hover_machine_record r = m.machine();
        // Multiplying by z turns a pointer into null for the empty run without a second setup.
        const u32 z = full ? 1 : 0;
        for (u32 i = 0; i < 3; ++i) {
            r.set_mesh(i, z * (0x80181000 + i));
            r.set_group(i, z * (0x80191000 + i));
            r.salvo(i).set_mesh(z * (0x80182000 + i));
            r.salvo(i).set_group(z * (0x80192000 + i));
        }
        r.set_shock_cells(z * 0x80193000);
        const nearby_cells_record cells_record(m.ctx, 0x80193000);
        cells_record.set_entries(0x80194000);
        cells_record.set_saved_y(0x80195000);
        const s32 handles[6] = {11, 12, 13, 14, 15, 16};  // +576, +260, +616, +328, +580, +724
        // Sound slots need their own rule because their empty value is -1, not 0.
        const auto sound = [&](u32 i) { return full ? handles[i] : -1; };
        r.set_attack_sound_a(sound(0)), r.set_repair_sound(sound(1)), r.set_item_2_sound(sound(2));
        r.set_alarm_sound(sound(3)), r.set_attack_sound_b(sound(4)), r.set_lift_sound(sound(5));
        call<hover_machine_release>(m.ctx);

        const u32 close = hud_element_close::address, chain = mesh_instance_release_chain::address,
                  item = registered_item_release::address, destroy = particle_group_destroy::address,
                  cells = heap_free::address, stop = sound_stop::address;
        // Closing the HUD element and releasing the three items happen in both runs, as they
        // depend on no slot.
        std::vector<timed_call> expected = {{close, 7, 0, 0, 0}};
        if (full)
            for (u32 i = 0; i < 3; ++i) expected.push_back({chain, 0x80181000 + i, 0, 0, 0});
        expected.push_back({item, record_at + 284, 0, 0, 0});
        // Salvo slots are released from the last to the first, each with its mesh before its
        // group.
        if (full)
            for (u32 i = 3; i-- > 0;) {
                expected.push_back({chain, 0x80182000 + i, 0, 0, 0});
                expected.push_back({destroy, 0x80192000 + i, 0, 0, 0});
            }
        expected.push_back({item, record_at + 536, 0, 0, 0});
        expected.push_back({item, record_at + 592, 0, 0, 0});
        if (full) {
            for (u32 i = 0; i < 3; ++i) expected.push_back({destroy, 0x80191000 + i, 0, 0, 0});
            expected.push_back({cells, 0x80194000, 0, 0, 0});  // the cells record is freed
            expected.push_back({cells, 0x80195000, 0, 0, 0});
            for (s32 h : handles) expected.push_back({stop, (u32)h, 1, 0, 0});
        }
        // Filtering to these six services keeps their relative order, so this checks the sequence
        // across services and not just the counts.
        EXPECT_EQ(m.to({close, chain, item, destroy, cells, stop}), expected) << full;
        for (u32 i = 0; i < 3; ++i) {
            EXPECT_EQ(r.mesh(i), 0u);
            EXPECT_EQ(r.group(i), 0u);
            EXPECT_EQ(r.salvo(i).mesh(), 0u);
            EXPECT_EQ(r.salvo(i).group(), 0u);
        }
        EXPECT_EQ(r.shock_cells(), 0u);
        for (s32 h : {r.attack_sound_a(), r.repair_sound(), r.item_2_sound(), r.alarm_sound(), r.attack_sound_b(),
                      r.lift_sound()})
            EXPECT_EQ(h, -1) << full;
    }
}

TEST(tovak6d_machine, flag_services_test_and_change_the_record) {
    machine_6d m;
    const hover_machine_record r = m.machine();
    r.set_flags_a(0x80000001);
    r.set_flags_b(0x00010004);
    // The entry test takes an index into this table of masks. Against flags 0x10004, mask 0 (0x10)
    // shares no bit and gives 0, while mask 1 gives 1 rather than the masked value.
    guest_write32(m.ctx, at(0x115b0), 0x10);
    guest_write32(m.ctx, at(0x115b4), 0x10004);
    EXPECT_EQ(call<hover_machine_flags_b_test_entry>(m.ctx, 0u), 0u);
    EXPECT_EQ(call<hover_machine_flags_b_test_entry>(m.ctx, 1u), 1u);
    struct bit_row {
        u32 bit, a, b;
    };
    // The bit number counts modulo 32, as a MIPS shift does: 32 tests bit 0, 34 bit 2, 48 bit 16
    // and 63 bit 31.
    for (const bit_row& t : {bit_row{0, 1, 0}, {2, 0, 1}, {31, 1, 0}, {32, 1, 0}, {34, 0, 1}, {48, 0, 1}, {63, 1, 0}}) {
        EXPECT_EQ(call<hover_machine_flags_a_test_bit>(m.ctx, t.bit), t.a) << t.bit;
        EXPECT_EQ(call<hover_machine_flags_b_test_bit>(m.ctx, t.bit), t.b) << t.bit;
    }
    // The second argument is cleared first and the third set afterwards: 0x80000001 loses its top
    // bit and gains 6, leaving 7.
    call<hover_machine_flags_a_change>(m.ctx, 0x80000000u, 0x6u);
    EXPECT_EQ(r.flags_a(), 0x7u);
    call<hover_machine_flags_b_change>(m.ctx, 0x4u, 0x4u);  // set wins over clear
    EXPECT_EQ(r.flags_b(), 0x10004u);
    call<hover_machine_flags_b_change>(m.ctx, 0xffffffffu, 0x20u);
    EXPECT_EQ(r.flags_b(), 0x20u);
    r.set_motion_flags(0x810);
    EXPECT_EQ(call<hover_machine_motion_flags_test>(m.ctx, 0x1u), 0u);
    // One shared bit is enough: 0x801 and 0x810 have only 0x800 in common, and the answer is 1,
    // not the bit itself.
    EXPECT_EQ(call<hover_machine_motion_flags_test>(m.ctx, 0x801u), 1u);
}

TEST(tovak6d_machine, motion_state_set_enters_only_a_new_non_negative_state) {
    struct row {
        const char* name;
        u32 state;  // a0 as the caller leaves it
        u32 clear, set;
        u16 state_after, flags_after;
    };
    // Before: state 3, flags 0x4c2 (0x40 aim, 0x80 drive, 0x400 approach, 0x2).
    const row rows[] = {
        {"new state", 5, 0x80, 0x10, 5, 0x413},
        {"same state", 3, 0, 0x100, 3, 0x582},
        {"negative", 0xffff, 0x2, 0, 3, 0x480},
        {"negative in the low half only", 0x1ffff, 0, 0, 3, 0x482},
        {"low half counts", 0x10007, 0, 0, 7, 0x483},
    };
    for (const row& t : rows) {
        machine_6d m;
        const hover_machine_record r = m.machine();
        r.set_motion_state(3);
        r.set_motion_flags(0x4c2);
        // Registers are set by hand so that the upper half of a0 reaches the routine. Only the low
        // half may decide: 0x1ffff counts as -1 and 0x10007 as 7.
        m.ctx.a0() = t.state, m.ctx.a1() = t.clear, m.ctx.a2() = t.set;
        call_address(m.ctx, hover_machine_motion_state_set::address());
        EXPECT_EQ(r.motion_state(), t.state_after) << t.name;
        EXPECT_EQ(r.motion_flags(), t.flags_after) << t.name;
    }
}

TEST(tovak6d_machine, target_from_arena_pulls_the_machine_onto_the_circle) {
    struct row {
        const char* name;
        s32 index;
        u32 distance;        // +224 + 4i of the chosen point
        s32 tx, ty, tz;      // expected target
    };
    // Arena point 1 = (1000, 500, 2000), point 3 = (-1000, 100, 0); R = 1200 - 200 = 1000.
    // Machine at (4000, 0, 6000).
    const row rows[] = {
        {"direct index", 1, 5000, 1000 + ((819 * 3000) >> 12), -100, 2000 + ((819 * 4000) >> 12)},
        {"nearest machine (-1)", -1, 5000, 1000 + ((819 * 3000) >> 12), -100, 2000 + ((819 * 4000) >> 12)},
        {"nearest player (-2)", -2, 10000, -1000 + ((409 * 5000) >> 12), -500, (409 * 6000) >> 12},
        {"inside the circle", 3, 999, 4000, -500, 6000},
        {"on the circle", 3, 1000, -1000 + 5000, -500, 6000},
    };
    for (const row& t : rows) {
        machine_6d m;
        const hover_machine_record r = m.machine();
        m.set_arena(1, 1000, 500, 2000);
        m.set_arena(3, -1000, 100, 0);
        const game_object o(m.ctx, machine_at);
        o.set_position_x(4000), o.set_position_z(6000);
        r.set_reference_distance(1200);
        r.set_point_nearest_machine(1);
        r.set_point_nearest_player(3);
        const u32 chosen = t.index == -1 ? 1 : t.index == -2 ? 3 : (u32)t.index;
        // The routine must use this stored distance and not measure again: in the nearest-player
        // row 10000 is stored, though the machine is about 7810 from point 3.
        r.set_machine_to_point(chosen, t.distance);
        r.set_motion_state(2);
        r.set_motion_flags(0x80);
        call<hover_machine_target_from_arena>(m.ctx, t.index);
        EXPECT_EQ(r.target(0), t.tx) << t.name;
        EXPECT_EQ(r.target(1), t.ty) << t.name;
        EXPECT_EQ(r.target(2), t.tz) << t.name;
        EXPECT_EQ(r.motion_state(), 4) << t.name;
        // The caller's 0x80 survives, and entering state 4 adds flag 1.
        EXPECT_EQ(r.motion_flags(), 0x81) << t.name;
    }
}

TEST(tovak6d_machine, target_from_arena_refuses_a_point_outside_the_waypoints) {
    // Waypoints are points 0 to 3. The direct indexes miss that range, and -2 is also refused,
    // because it leads to the stored point 9.
    for (s32 index : {4, -3, 100}) {
        machine_6d m;
        const hover_machine_record r = m.machine();
        r.set_point_nearest_player(9);
        r.set_motion_state(2);
        r.set_target(0, 77);
        call<hover_machine_target_from_arena>(m.ctx, index);
        call<hover_machine_target_from_arena>(m.ctx, -2);
        EXPECT_EQ(r.motion_state(), 2) << index;
        EXPECT_EQ(r.target(0), 77) << index;
    }
}

TEST(tovak6d_machine, target_from_arena_with_zero_radius_and_distance_divides_as_the_guest) {
    machine_6d m;
    const hover_machine_record r = m.machine();
    m.set_arena(0, 100, 0, 100);
    const game_object o(m.ctx, machine_at);
    o.set_position_x(100 + 16), o.set_position_z(100);
    // A distance equal to R still takes the dividing path. The all-ones quotient times 16 is -16,
    // which shifts down to -1, so x ends at 99 while z, with no offset, stays 100.
    r.set_reference_distance(200);  // R = 0, d = 0: the quotient is 0xffffffff
    r.set_machine_to_point(0, 0);
    call<hover_machine_target_from_arena>(m.ctx, 0);
    EXPECT_EQ(r.target(0), 100 + ((s32)(0xffffffffu * 16u) >> 12));
    EXPECT_EQ(r.target(2), 100);
}

TEST(tovak6d_machine, matrix_turn_points_z_at_the_point) {
    struct row {
        const char* name;
        s32 dx, dy, dz;
        s32 m[9];   // row by row: columns u, s, f (4096 = 1, within the normalisation's rounding)
        u16 spare;  // +18: the high half of f.z
    };
    const row rows[] = {
        // f = (0, 1, 0): the first helper; s = (-1, 0, 0), u = (0, 0, -1).
        {"straight below", 0, 700, 0, {0, -4096, 0, 0, 0, 4096, -4096, 0, 0}, 0},
        // f = (1, 0, 0): the second helper; s = (0, -1, 0), u = (0, 0, 1).
        {"horizontal", 900, 0, 0, {0, 0, 4096, 0, -4096, 0, 4096, 0, 0}, 0},
        // f = (0, 0, -1): s = (0, -1, 0), u = (1, 0, 0); the word at +16 holds all of f.z.
        {"behind", 0, 0, -50, {4096, 0, 0, 0, -4096, 0, 0, 0, -4096}, 0xffff},
    };
    for (const row& t : rows) {
        machine_6d m;
        const gte_matrix mat(m.ctx, 0x801b0000);
        // Five words cover the nine elements and the spare halfword. The filler shows any element
        // the routine leaves unwritten.
        for (u32 i = 0; i < 5; ++i) mat.set_rotation_word(i, 0x5555);
        mat.set_t(0, 10), mat.set_t(1, 20), mat.set_t(2, 30);
        const long_vector p(m.ctx, 0x801b0100);
        // The direction is measured from the matrix's translation, so the point is placed relative
        // to (10, 20, 30), and that translation must survive the turn.
        p.set_x(10 + t.dx), p.set_y(20 + t.dy), p.set_z(30 + t.dz);
        call<matrix_turn_toward_point>(m.ctx, mat, p);
        for (u32 i = 0; i < 9; ++i) EXPECT_NEAR(mat.m(i), t.m[i], 48) << t.name << " " << i;
        EXPECT_EQ(mat.spare(), t.spare) << t.name;
        EXPECT_EQ(mat.t(0), 10) << t.name;
        EXPECT_EQ(mat.t(1), 20) << t.name;
        EXPECT_EQ(mat.t(2), 30) << t.name;
    }
}

TEST(tovak6d_machine, matrix_turn_takes_the_second_helper_from_f_y_2048_down) {
    // Points about 60 degrees below the horizon: f.y on both sides of 2048.
    bool at_2048 = false, above = false;
    // f.y is 4096 * 2048 over the length of (2048, dz). It equals 2048 where that length is 4096,
    // near dz = 3547, so the sweep crosses the limit; nearer points give a larger f.y.
    for (s32 dz = 3500; dz <= 3650; dz += 3) {
        machine_6d m;
        const gte_matrix mat(m.ctx, 0x801b0000);
        const long_vector p(m.ctx, 0x801b0100);
        p.set_x(0), p.set_y(2048), p.set_z(dz);
        call<matrix_turn_toward_point>(m.ctx, mat, p);
        const s16 fy = mat.m(5), sx = mat.m(1);
        // The first helper gives s = (-1, 0, 0); the second an s with x > 0.
        if (fy > 2048) {
            EXPECT_LT(sx, -4000) << dz;
        } else {
            EXPECT_GT(sx, 0) << dz;
        }
        at_2048 |= fy == 2048;
        above |= fy > 2048;
    }
    // Without these two checks the sweep could miss the limit or stay on one side of it and still
    // pass.
    EXPECT_TRUE(at_2048);
    EXPECT_TRUE(above);
}
