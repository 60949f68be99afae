#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/core/gte.h"
#include "tests/support/fresh_machine.h"
#include "tests/support/guest_program.h"

namespace {
constexpr u32 rtps_sf = 0x0080001;  // RTPS with sf, as the game issues it
constexpr u32 flag_divide = 1u << 17, flag_sx2 = 1u << 14, flag_error = 1u << 31;

u32 xy(int x, int y) { return (u32)(u16)y << 16 | (u16)x; }

// Identity rotation, no translation, screen centre 0, projection distance h.
void projection_setup(guest_context& ctx, u32 h) {
    for (int reg = 0; reg < 32; ++reg) gte_write_control(ctx, reg, 0);
    gte_write_control(ctx, 0, 0x1000);  // R11
    gte_write_control(ctx, 2, 0x1000);  // R22
    gte_write_control(ctx, 4, 0x1000);  // R33
    gte_write_control(ctx, 26, h);
}
void vertex0(guest_context& ctx, int x, int y, int z) {
    gte_write_data(ctx, 0, xy(x, y));
    gte_write_data(ctx, 1, (u32)z);
}
s16 sx2(guest_context& ctx) { return (s16)gte_read_data(ctx, 14); }
s16 sy2(guest_context& ctx) { return (s16)(gte_read_data(ctx, 14) >> 16); }
}  // namespace

TEST(gte, data_register_rules) {
    fresh_machine m;
    guest_context& ctx = m.ctx;
    struct { int reg; u32 written; u32 read; } rows[] = {
        {1, 0x12348000, 0xffff8000},  // VZ0 sign-extended
        {9, 0x00017fff, 0x00007fff},  // IR1 sign-extended
        {7, 0xffff8001, 0x00008001},  // OTZ zero-extended
        {19, 0xabcdfffe, 0x0000fffe}, // SZ3 zero-extended
        {6, 0x81020304, 0x81020304},  // RGBC as stored
        {25, 0x80000001, 0x80000001}, // MAC1 as stored
    };
    for (auto& r : rows) {
        gte_write_data(ctx, r.reg, r.written);
        EXPECT_EQ(gte_read_data(ctx, r.reg), r.read) << "data " << r.reg;
    }

    // SXYP pushes the screen-XY FIFO and reads as SXY2.
    gte_write_data(ctx, 12, 1);
    gte_write_data(ctx, 13, 2);
    gte_write_data(ctx, 14, 3);
    gte_write_data(ctx, 15, 4);
    EXPECT_EQ(gte_read_data(ctx, 12), 2u);
    EXPECT_EQ(gte_read_data(ctx, 13), 3u);
    EXPECT_EQ(gte_read_data(ctx, 14), 4u);
    EXPECT_EQ(gte_read_data(ctx, 15), 4u);

    // IRGB sets the three IR colours; IRGB and ORGB read them back 5:5:5.
    gte_write_data(ctx, 28, 0xffff7fff);
    for (int reg = 9; reg <= 11; ++reg) EXPECT_EQ(gte_read_data(ctx, reg), 0xf80u);
    EXPECT_EQ(gte_read_data(ctx, 28), 0x7fffu);
    EXPECT_EQ(gte_read_data(ctx, 29), 0x7fffu);
    gte_write_data(ctx, 9, (u32)-5);      // below 0 reads 0
    gte_write_data(ctx, 10, 0x1000);      // above 4095 reads 31
    gte_write_data(ctx, 11, 0x0100);      // 0x100 / 0x80 = 2
    EXPECT_EQ(gte_read_data(ctx, 29), 0u | 31u << 5 | 2u << 10);
    gte_write_data(ctx, 29, 0);           // ORGB is read-only
    EXPECT_EQ(gte_read_data(ctx, 29), 0u | 31u << 5 | 2u << 10);

    // LZCS counts the leading bits equal to the sign bit into LZCR; LZCR is read-only.
    struct { u32 lzcs; u32 lzcr; } counts[] = {
        {0, 32}, {0xffffffff, 32}, {1, 31}, {0x80000000, 1}, {0x40000000, 1}, {0xc0000000, 2}, {0xfffffffe, 31},
    };
    for (auto& c : counts) {
        gte_write_data(ctx, 30, c.lzcs);
        EXPECT_EQ(gte_read_data(ctx, 31), c.lzcr) << std::hex << c.lzcs;
    }
    gte_write_data(ctx, 31, 7);
    EXPECT_EQ(gte_read_data(ctx, 31), 31u);
}

TEST(gte, control_register_rules) {
    fresh_machine m;
    guest_context& ctx = m.ctx;
    for (int reg : {4, 12, 20, 26, 27, 29, 30}) {
        gte_write_control(ctx, reg, 0x00018000);
        EXPECT_EQ(gte_read_control(ctx, reg), 0xffff8000u) << "control " << reg;
    }
    for (int reg : {0, 5, 24, 28}) {
        gte_write_control(ctx, reg, 0x00018000);
        EXPECT_EQ(gte_read_control(ctx, reg), 0x00018000u) << "control " << reg;
    }
    struct { u32 written; u32 stored; } flags[] = {
        {0x00001000, 0x00001000}, {0x00002000, 0x80002000}, {0x00040000, 0x80040000},
        {0x00400000, 0x00400000}, {0x00800000, 0x80800000}, {0x00070fff, 0x80070000}, {0xffffffff, 0xfffff000}, {0x80000000, 0},
    };
    for (auto& f : flags) {
        gte_write_control(ctx, 31, f.written);
        EXPECT_EQ(gte_read_control(ctx, 31), f.stored) << std::hex << f.written;
    }
}

TEST(gte, unknown_command_is_logged_and_changes_nothing) {
    fresh_machine m;
    guest_context& ctx = m.ctx;
    gte_write_control(ctx, 31, 0x00040000);
    gte_write_data(ctx, 25, 0x1234);
    EXPECT_EQ(gte_command(ctx, 0x000003b), 0u);
    EXPECT_EQ(gte_read_control(ctx, 31), 0u);
    EXPECT_EQ(gte_read_data(ctx, 25), 0x1234u);
    gte_command(ctx, 0x0000000);
    EXPECT_NE(m.read_file("qel.log").find("GTE: unknown op 000003b\nGTE: unknown op 0000000\n"), std::string::npos);
}

TEST(gte, projection_past_twice_the_depth_saturates_the_divider) {
    fresh_machine m;
    guest_context& ctx = m.ctx;
    projection_setup(ctx, 300);
    vertex0(ctx, 10, -20, 100);  // H = 300 >= 2 x 100
    u32 flag = gte_command(ctx, rtps_sf);
    EXPECT_EQ(flag & (flag_divide | flag_error), flag_divide | flag_error);
    EXPECT_EQ(sx2(ctx), (0x1ffff * 10) >> 16);
    EXPECT_EQ(sy2(ctx), (0x1ffff * -20) >> 16);
    EXPECT_EQ(gte_read_data(ctx, 19), 100u);
    EXPECT_EQ(gte_read_data(ctx, 9), 10u);
    EXPECT_EQ(gte_last_projection_distance, 300.0f);
}

// With H = SZ3 the projection is (almost) one to one, which keeps the expected
// screen values readable; each case is compared with the console transform of
// the X the addition hands to the projection.
TEST(gte, horizontal_scale_and_offscreen_flag) {
    struct row {
        float scale;
        int flags, view, x;
        int expected_x;        // what the console would project as IR1
        bool flag_14;
        bool registers_scaled;
    } rows[] = {
        {0.75f, 1, 0, 1200, 900, true, false},   // bit 14 follows the unscaled IR1
        {0.75f, 0, 0, 1200, 900, false, false},  // bit 14 follows the scaled X
        {0.75f, 2, 0, 1200, 900, true, false},   // bit 14 follows IR1
        {0.6f, 1, 0, 1200, 720, false, false},   // judged on round(1200 x 0.8) = 960
        {0.6f, 2, 0, 1200, 720, true, false},
        {0.75f, 1, 1, 1200, 900, false, true},   // IR1 and MAC1 take the scaled X
        {0.75f, 1, 0, 2, 2, false, false},       // round(1.5) to even
        {0.75f, 1, 0, 10, 8, false, false},      // round(7.5) to even
    };
    for (const row& r : rows) {
        fresh_machine m;
        guest_context& ctx = m.ctx;
        projection_setup(ctx, 1000);
        vertex0(ctx, r.expected_x, 40, 1000);
        gte_command(ctx, rtps_sf);
        s16 console_sx = sx2(ctx), console_sy = sy2(ctx);

        projection_setup(ctx, 1000);
        vertex0(ctx, r.x, 40, 1000);
        gte_horizontal_scale = r.scale;
        ws_flags = r.flags;
        ws_view = r.view;
        u32 flag = gte_command(ctx, rtps_sf);
        SCOPED_TRACE(testing::Message() << "scale " << r.scale << " ws_flags " << r.flags << " ws_view " << r.view
                                        << " x " << r.x);
        EXPECT_EQ(sx2(ctx), console_sx);
        EXPECT_EQ((flag & flag_sx2) != 0, r.flag_14);
        EXPECT_EQ((s16)gte_read_data(ctx, 9), r.registers_scaled ? r.expected_x : r.x);
        EXPECT_EQ((s32)gte_read_data(ctx, 25), r.registers_scaled ? r.expected_x : r.x);
        EXPECT_EQ(sy2(ctx), console_sy);
    }
}

TEST(gte, view_scale_divides_the_projection_distance) {
    struct row { float view_scale; u32 h; u32 expected_h; } rows[] = {
        {2.0f, 400, 200}, {0.5f, 300, 600}, {3.0f, 1000, 333}, {1.0f / 1024, 400, 0xffff}, {1e9f, 400, 1},
    };
    for (const row& r : rows) {
        fresh_machine m;
        guest_context& ctx = m.ctx;
        projection_setup(ctx, r.expected_h);
        vertex0(ctx, 100, -60, 500);
        u32 console_flag = gte_command(ctx, rtps_sf);
        u32 console_sxy = gte_read_data(ctx, 14), console_ir0 = gte_read_data(ctx, 8);

        projection_setup(ctx, r.h);
        vertex0(ctx, 100, -60, 500);
        gte_view_scale = r.view_scale;
        EXPECT_EQ(gte_command(ctx, rtps_sf), console_flag) << r.view_scale;
        EXPECT_EQ(gte_read_data(ctx, 14), console_sxy) << r.view_scale;
        EXPECT_EQ(gte_read_data(ctx, 8), console_ir0) << r.view_scale;
        EXPECT_EQ(gte_read_control(ctx, 26), r.h);  // the register itself is untouched
        EXPECT_EQ(gte_last_projection_distance, (float)r.expected_h);
    }
}

TEST(gte, depth_marker_scales_about_the_translation) {
    fresh_machine m;
    guest_context& ctx = m.ctx;
    // Console reference: the vertex already scaled about (TRX, TRY) by
    // 1 / view scale, with the horizontal scale on X and H unchanged.
    projection_setup(ctx, 400);
    gte_write_control(ctx, 5, 100);  // TRX
    gte_write_control(ctx, 6, 10);   // TRY
    gte_write_control(ctx, 7, 300);  // TRZ
    // With the marker IR1 = 115 becomes 100 + round(0.5 x 0.8 x 15) = 106 and
    // IR2 = 25 becomes 10 + round(0.5 x 15) = 18 (7.5 rounds to even).
    vertex0(ctx, 6, 8, 200);
    gte_command(ctx, rtps_sf);
    u32 console_sxy = gte_read_data(ctx, 14);

    gte_last_projection_distance = 77.0f;
    gte_view_scale = 2.0f;
    gte_horizontal_scale = 0.8f;
    gte_depth_marker = 300;
    vertex0(ctx, 15, 15, 200);
    gte_command(ctx, rtps_sf);
    EXPECT_EQ(gte_read_data(ctx, 14), console_sxy);
    EXPECT_EQ(gte_read_data(ctx, 9), 115u);               // registers keep the unscaled vertex
    EXPECT_EQ(gte_last_projection_distance, 77.0f);      // not touched with the marker

    // Another TRZ is not the marked mesh: the view scale divides H again.
    gte_depth_marker = 301;
    gte_command(ctx, rtps_sf);
    EXPECT_EQ(gte_last_projection_distance, 200.0f);
}

// As the machine starts no mesh is marked, also not one at TRZ 1: the view
// scale divides H.
TEST(gte, a_fresh_coprocessor_marks_no_mesh) {
    fresh_machine m;
    guest_context& ctx = m.ctx;
    projection_setup(ctx, 400);
    gte_write_control(ctx, 7, 1);  // TRZ
    gte_view_scale = 2.0f;
    gte_last_projection_distance = 77.0f;
    vertex0(ctx, 15, 15, 200);
    gte_command(ctx, rtps_sf);
    EXPECT_EQ(gte_last_projection_distance, 200.0f);
}

TEST(gte, recording_into_the_precise_vertex_table) {
    fresh_machine m;
    guest_context& ctx = m.ctx;
    frame_counter = 10;
    projection_setup(ctx, 200);
    gte_write_control(ctx, 24, 160u << 16);  // OFX
    gte_write_control(ctx, 25, 120u << 16);  // OFY
    vertex0(ctx, 30, -45, 400);

    gte_command(ctx, rtps_sf);  // recording off
    EXPECT_EQ(precise_vertex_recorded, 0u);
    float x, y, a, b;
    EXPECT_FALSE(precise_vertex_lookup(gte_read_data(ctx, 14), x, y, a, b));

    gte_recording = 1;
    gte_horizontal_scale = 0.75f;
    gte_command(ctx, rtps_sf);
    u32 key = gte_read_data(ctx, 14);
    EXPECT_EQ(precise_vertex_recorded, 1u);
    ASSERT_TRUE(precise_vertex_lookup(key, x, y, a, b));
    EXPECT_FLOAT_EQ(x, 30 * 0.75f * 0.5f + 160);
    EXPECT_FLOAT_EQ(y, -45 * 0.5f + 120);
    EXPECT_FLOAT_EQ(a, (256 - 160) * 0.25f);
    EXPECT_FLOAT_EQ(b, 400);
    EXPECT_EQ(precise_vertex_table[precise_vertex_index(key)].key, key);

    // Valid for four frames after recording.
    frame_counter = 14;
    EXPECT_TRUE(precise_vertex_lookup(key, x, y, a, b));
    frame_counter = 15;
    EXPECT_FALSE(precise_vertex_lookup(key, x, y, a, b));

    // Another key that falls into the same slot is not taken for this one.
    u32 other = key + 1;
    while (precise_vertex_index(other) != precise_vertex_index(key)) ++other;
    frame_counter = 10;
    EXPECT_FALSE(precise_vertex_lookup(other, x, y, a, b));

    // Depth 0.5 or less is not recorded: R33 = 0x800 x z 1 gives exactly 0.5.
    gte_write_control(ctx, 4, 0x800);
    vertex0(ctx, 30, -45, 1);
    gte_command(ctx, rtps_sf);
    EXPECT_EQ(precise_vertex_recorded, 1u);
    gte_write_control(ctx, 4, 0x801);
    gte_command(ctx, rtps_sf);
    EXPECT_EQ(precise_vertex_recorded, 2u);

    // RTPT records each of its three vertices.
    gte_write_control(ctx, 4, 0x1000);
    for (int v = 0; v < 3; ++v) {
        gte_write_data(ctx, 2 * v, xy(10 * v, 5 * v));
        gte_write_data(ctx, 2 * v + 1, 300 + 50 * v);
    }
    gte_command(ctx, 0x0080030);
    EXPECT_EQ(precise_vertex_recorded, 5u);
    for (int reg = 12; reg <= 14; ++reg) EXPECT_TRUE(precise_vertex_lookup(gte_read_data(ctx, reg), x, y, a, b));
}

TEST(gte, guest_program_through_cop2_matches_the_console) {
    fresh_machine m;
    std::vector<u32> got = guest_program_run(m.ctx, "gte");
    ASSERT_EQ(got.size(), 128u);
    // The program runs the inputs of two recorded cases with these commands.
    const char* commands[] = {"0094030", "0094016"};
    // Joined with append, not `+`: g++ 12 takes the move of a `+` result for a write out of bounds (false).
    std::ifstream file(std::string(QEL_TEST_DATA_DIR).append("/gte/hardware_vectors.txt"));
    std::string line;
    int found = 0;
    while (std::getline(file, line)) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        for (int k = 0; k < 2; ++k) {
            if (first != commands[k]) continue;
            ++found;
            u32 w;
            for (int i = 0; i < 64; ++i) words >> std::hex >> w;
            for (int i = 0; i < 64; ++i) {
                words >> std::hex >> w;
                EXPECT_EQ(got[64 * k + i], w) << first << " word " << i;
            }
        }
    }
    EXPECT_EQ(found, 2);
}

// The names game code uses for the coprocessor's registers and commands are
// the console's own numbering: a name moved by one would send every write of
// it to the register beside, with code and tests agreeing.
TEST(gte, register_names_and_command_words_are_the_console_numbering) {
    const struct {
        int name, number;
    } data[] = {{gte_vxy0, 0},  {gte_vz0, 1},   {gte_vxy1, 2},  {gte_vz1, 3},   {gte_vxy2, 4},  {gte_vz2, 5},
                {gte_rgbc, 6},  {gte_otz, 7},   {gte_ir0, 8},   {gte_ir1, 9},   {gte_ir2, 10},  {gte_ir3, 11},
                {gte_sxy0, 12}, {gte_sxy1, 13}, {gte_sxy2, 14}, {gte_sxyp, 15}, {gte_sz0, 16},  {gte_sz1, 17},
                {gte_sz2, 18},  {gte_sz3, 19},  {gte_rgb0, 20}, {gte_rgb1, 21}, {gte_rgb2, 22}, {gte_res1, 23},
                {gte_mac0, 24}, {gte_mac1, 25}, {gte_mac2, 26}, {gte_mac3, 27}, {gte_irgb, 28}, {gte_orgb, 29},
                {gte_lzcs, 30}, {gte_lzcr, 31}},
      control[] = {{gte_r11r12, 0}, {gte_r13r21, 1}, {gte_r22r23, 2}, {gte_r31r32, 3}, {gte_r33, 4},
                   {gte_trx, 5},    {gte_try, 6},    {gte_trz, 7},    {gte_l11l12, 8}, {gte_l13l21, 9},
                   {gte_l22l23, 10}, {gte_l31l32, 11}, {gte_l33, 12},  {gte_rbk, 13},   {gte_gbk, 14},
                   {gte_bbk, 15},   {gte_lr1lr2, 16}, {gte_lr3lg1, 17}, {gte_lg2lg3, 18}, {gte_lb1lb2, 19},
                   {gte_lb3, 20},   {gte_rfc, 21},   {gte_gfc, 22},   {gte_bfc, 23},   {gte_ofx, 24},
                   {gte_ofy, 25},   {gte_h, 26},     {gte_dqa, 27},   {gte_dqb, 28},   {gte_zsf3, 29},
                   {gte_zsf4, 30},  {gte_flag, 31}};
    for (const auto& r : data) EXPECT_EQ(r.name, r.number);
    for (const auto& r : control) EXPECT_EQ(r.name, r.number);

    // Command word fields: number (bits 0-5), lm (10), cv (13-14: 0 TR, 3
    // none), v (15-16: 0 V0, 3 IR), mx (17-18: 0 RT), sf (19).
    const struct {
        const char* name;
        u32 word, number, sf, lm, mx, v, cv;
    } commands[] = {
        {"rtps", gte_rtps, 0x01, 1, 0, 0, 0, 0},          {"rtpt", gte_rtpt, 0x30, 1, 0, 0, 0, 0},
        {"nclip", gte_nclip, 0x06, 0, 0, 0, 0, 0},        {"avsz3", gte_avsz3, 0x2d, 1, 0, 0, 0, 0},
        {"avsz4", gte_avsz4, 0x2e, 1, 0, 0, 0, 0},        {"dpcs", gte_dpcs, 0x10, 1, 0, 0, 0, 0},
        {"dpct", gte_dpct, 0x2a, 1, 0, 0, 0, 0},          {"dpcl", gte_dpcl, 0x29, 1, 0, 0, 0, 0},
        {"intpl", gte_intpl, 0x11, 1, 0, 0, 0, 0},        {"ncds", gte_ncds, 0x13, 1, 1, 0, 0, 0},
        {"ncdt", gte_ncdt, 0x16, 1, 1, 0, 0, 0},          {"nccs", gte_nccs, 0x1b, 1, 1, 0, 0, 0},
        {"mvmva rt v0", gte_mvmva_rt_v0, 0x12, 1, 0, 0, 0, 3},
        {"mvmva rt ir", gte_mvmva_rt_ir, 0x12, 1, 0, 0, 3, 3},
        {"mvmva rt ir raw", gte_mvmva_rt_ir_raw, 0x12, 0, 0, 0, 3, 3},
        {"mvmva rt v0 raw", gte_mvmva_rt_v0_raw, 0x12, 0, 0, 0, 0, 3},
        {"mvmva rt v0 tr", gte_mvmva_rt_v0_tr, 0x12, 1, 0, 0, 0, 0},
        {"mvmva rt ir tr", gte_mvmva_rt_ir_tr, 0x12, 1, 0, 0, 3, 0},
        {"gpf shifted", gte_gpf_shifted, 0x3d, 1, 0, 0, 0, 0},
        {"gpf", gte_gpf, 0x3d, 0, 0, 0, 0, 0},
        {"sqr", gte_sqr, 0x28, 0, 1, 0, 0, 0},
        {"op shifted", gte_op_shifted, 0x0c, 1, 0, 0, 0, 0},
        {"op", gte_op, 0x0c, 0, 0, 0, 0, 0},
    };
    for (const auto& c : commands) {
        EXPECT_EQ(c.word & 0x3f, c.number) << c.name;
        EXPECT_EQ(c.word >> 19 & 1, c.sf) << c.name;
        EXPECT_EQ(c.word >> 10 & 1, c.lm) << c.name;
        if (c.number == 0x12) {
            EXPECT_EQ(c.word >> 17 & 3, c.mx) << c.name;
            EXPECT_EQ(c.word >> 15 & 3, c.v) << c.name;
            EXPECT_EQ(c.word >> 13 & 3, c.cv) << c.name;
        }
    }
    // The flag bits: error summary 31, IR1..IR3 saturated 24..22, divide 17,
    // SX2 14, SY2 13.
    EXPECT_EQ(gte_flag_error, 0x80000000u);
    EXPECT_EQ(gte_flag_ir_saturated, (1u << 24) | (1u << 23) | (1u << 22));
    EXPECT_EQ(gte_flag_divide, 1u << 17);
    EXPECT_EQ(gte_flag_sx2, 1u << 14);
    EXPECT_EQ(gte_flag_sy2, 1u << 13);
}

// Every saturation at its limit and one past it, on both sides, as the console's FLAG shows
// them: a value at a limit is kept and flags nothing, one past it is held and flagged.
TEST(gte, saturation_flags_start_one_past_each_limit) {
    fresh_machine m;
    guest_context& ctx = m.ctx;
    constexpr u32 gpf = 0x0190003d, gpf_lm = 0x0190043d;   // MAC = IR0 x IR, no shift
    constexpr u32 avsz3 = 0x0158002d, avsz4 = 0x0168002e;  // OTZ = ZSF x sum of SZ >> 12
    constexpr u32 mvmva_tr_v0 = 0x00400012;                // MAC = TR x 0x1000 + RT x V0, no shift
    constexpr u32 ir1_bit = 1u << 24, red_bit = 1u << 21, otz_bit = 1u << 18, mac0_pos = 1u << 16,
                  mac0_neg = 1u << 15, sx2_bit = 1u << 14, sy2_bit = 1u << 13, ir0_bit = 1u << 12,
                  mac1_pos = 1u << 30, mac1_neg = 1u << 27;

    // IR1 (and the red colour MAC1 >> 4) from GPF.
    struct gpf_case {
        u32 command;
        s32 ir0, ir1;
        s32 want_ir1;
        u32 want_red;
        u32 flags;  // of ir1_bit and red_bit
    };
    const gpf_case gpf_cases[] = {
        {gpf, 1, 0x7fff, 0x7fff, 255, red_bit},
        {gpf, 2, 0x4000, 0x7fff, 255, ir1_bit | red_bit},
        {gpf, 1, -0x8000, -0x8000, 0, red_bit},
        {gpf, 3, -10923, -0x8000, 0, ir1_bit | red_bit},  // -32769
        {gpf_lm, 1, 0, 0, 0, 0},
        {gpf_lm, 1, -1, 0, 0, ir1_bit | red_bit},
        {gpf, 1, 4095, 4095, 255, 0},
        {gpf, 1, 4096, 4096, 255, red_bit},
    };
    for (auto c : gpf_cases) {
        gte_write_data(ctx, gte_ir0, (u32)c.ir0);
        gte_write_data(ctx, gte_ir1, (u32)c.ir1);
        u32 flag = gte_command(ctx, c.command);
        EXPECT_EQ((s32)gte_read_data(ctx, gte_ir1), c.want_ir1) << c.ir0 << " x " << c.ir1;
        EXPECT_EQ(gte_read_data(ctx, gte_rgb2) & 0xff, c.want_red) << c.ir0 << " x " << c.ir1;
        EXPECT_EQ(flag & (ir1_bit | red_bit), c.flags) << c.ir0 << " x " << c.ir1;
    }

    // OTZ and MAC0 from the average depth.
    struct average_case {
        u32 command;
        s16 zsf;
        u16 sz[4];
        u32 want_otz;  // any_otz: OTZ not looked at
        u32 flags;     // of mac0_pos, mac0_neg, and otz_bit unless any_otz
    };
    constexpr u32 any_otz = 0xffffffff;
    const average_case average_cases[] = {
        {avsz3, 0x1000, {0, 0xffff, 0, 0}, 0xffff, 0},
        {avsz3, 0x1000, {0, 0xffff, 1, 0}, 0xffff, otz_bit},
        {avsz3, 0x1000, {0, 0, 0, 0}, 0, 0},
        {avsz3, -1, {0, 0x1000, 0, 0}, 0, otz_bit},
        {avsz4, 0x4000, {0xffff, 0xffff, 1, 0}, 0xffff, otz_bit},             // 2^31 - 2^14
        {avsz4, 0x4000, {0xffff, 0xffff, 2, 0}, 0xffff, otz_bit | mac0_pos},  // 2^31
        {avsz4, -0x4000, {0xffff, 0xffff, 2, 0}, 0, otz_bit},                 // -2^31
        {avsz4, -0x4000, {0xffff, 0xffff, 3, 0}, any_otz, mac0_neg},          // below it
    };
    for (auto c : average_cases) {
        gte_write_control(ctx, c.command == avsz3 ? gte_zsf3 : gte_zsf4, (u32)(u16)c.zsf);
        for (int i = 0; i < 4; ++i) gte_write_data(ctx, gte_sz0 + i, c.sz[i]);
        u32 flag = gte_command(ctx, c.command);
        const u32 looked_at = c.want_otz == any_otz ? mac0_pos | mac0_neg : otz_bit | mac0_pos | mac0_neg;
        if (c.want_otz != any_otz) {
            EXPECT_EQ(gte_read_data(ctx, gte_otz), c.want_otz) << c.zsf << " " << c.sz[1] << " " << c.sz[2];
        }
        EXPECT_EQ(flag & looked_at, c.flags) << c.zsf << " " << c.sz[1] << " " << c.sz[2];
    }

    // MAC1's 44 bits: TRX x 0x1000 plus R11 x VX reaches 2^43 - 1 and 2^43, -2^43 and one below.
    struct mac_case {
        s32 trx;
        s16 r11, vx;
        u32 flags;  // of mac1_pos, mac1_neg
    };
    const mac_case mac_cases[] = {
        {0x7fffffff, 0xfff, 1, 0}, {0x7fffffff, 0x1000, 1, mac1_pos},
        {(s32)0x80000000, 0, 0, 0}, {(s32)0x80000000, 1, -1, mac1_neg},
    };
    for (auto c : mac_cases) {
        for (int reg = 0; reg < 8; ++reg) gte_write_control(ctx, reg, 0);
        gte_write_control(ctx, gte_r11r12, (u16)c.r11);
        gte_write_control(ctx, gte_trx, (u32)c.trx);
        gte_write_data(ctx, gte_vxy0, (u16)c.vx);
        gte_write_data(ctx, gte_vz0, 0);
        u32 flag = gte_command(ctx, mvmva_tr_v0);
        EXPECT_EQ(flag & (mac1_pos | mac1_neg), c.flags) << c.trx << " " << c.r11 << " x " << c.vx;
    }

    // SX2, SY2 and IR0 from a projection with H = 0: the screen position is the offset and
    // IR0 is DQB >> 12.
    struct screen_case {
        s32 ofx, ofy, dqb;
        s16 want_sx, want_sy;
        u32 want_ir0;
        u32 flags;  // of sx2_bit, sy2_bit, ir0_bit
    };
    const screen_case screen_cases[] = {
        {0x3ff << 16, -0x400 * 65536, 0x1000 << 12, 0x3ff, -0x400, 0x1000, 0},
        {0x400 << 16, -0x401 * 65536, 0x1001 << 12, 0x3ff, -0x400, 0x1000, sx2_bit | sy2_bit | ir0_bit},
        {-0x400 * 65536, 0x3ff << 16, 0, -0x400, 0x3ff, 0, 0},
        {-0x401 * 65536, 0x400 << 16, -0x1000, -0x400, 0x3ff, 0, sx2_bit | sy2_bit | ir0_bit},
    };
    for (auto c : screen_cases) {
        projection_setup(ctx, 0);
        gte_write_control(ctx, gte_ofx, (u32)c.ofx);
        gte_write_control(ctx, gte_ofy, (u32)c.ofy);
        gte_write_control(ctx, gte_dqb, (u32)c.dqb);
        vertex0(ctx, 10, 10, 1000);
        u32 flag = gte_command(ctx, rtps_sf);
        EXPECT_EQ(sx2(ctx), c.want_sx) << c.ofx;
        EXPECT_EQ(sy2(ctx), c.want_sy) << c.ofy;
        EXPECT_EQ(gte_read_data(ctx, gte_ir0), c.want_ir0) << c.dqb;
        EXPECT_EQ(flag & (sx2_bit | sy2_bit | ir0_bit), c.flags) << c.ofx << " " << c.ofy << " " << c.dqb;
    }

    // The depth z = (TRZ x 0x1000 + R33 x VZ) >> 12 of a projection: SZ3 holds it within
    // 0..0xffff (bit 18), and IR3's flag (bit 22) follows it within -0x8000..0x7fff, also
    // without sf.
    constexpr u32 rtps_plain = 0x0000001, sz3_bit = 1u << 18, ir3_bit = 1u << 22;
    struct depth_case {
        u32 command;
        s32 trz;
        s16 vz;
        u32 want_sz3;
        u32 flags;  // of sz3_bit and ir3_bit
    };
    const depth_case depth_cases[] = {
        {rtps_plain, 0, 0x7fff, 0x7fff, 0},       {rtps_plain, 1, 0x7fff, 0x8000, ir3_bit},
        {rtps_plain, 0, -0x8000, 0, sz3_bit},     {rtps_plain, -1, -0x8000, 0, sz3_bit | ir3_bit},
        {rtps_sf, 0x8000, 0x7fff, 0xffff, ir3_bit}, {rtps_sf, 0x8001, 0x7fff, 0xffff, sz3_bit | ir3_bit},
        {rtps_sf, 0, 0, 0, 0},                    {rtps_sf, 0, -1, 0, sz3_bit},
    };
    for (auto c : depth_cases) {
        projection_setup(ctx, 0);
        gte_write_control(ctx, gte_trz, (u32)c.trz);
        vertex0(ctx, 0, 0, c.vz);
        u32 flag = gte_command(ctx, c.command);
        EXPECT_EQ(gte_read_data(ctx, gte_sz3), c.want_sz3) << c.trz << " " << c.vz;
        EXPECT_EQ(flag & (sz3_bit | ir3_bit), c.flags) << c.trz << " " << c.vz;
    }

    // The divider overflows from H = 2 x SZ3 on.
    for (u32 h : {199u, 200u}) {
        projection_setup(ctx, h);
        vertex0(ctx, 0, 0, 100);
        u32 flag = gte_command(ctx, rtps_sf);
        EXPECT_EQ((flag & (1u << 17)) != 0, h == 200) << h;
    }
}
