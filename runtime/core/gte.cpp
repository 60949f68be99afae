/*
 * Runs the geometry coprocessor's commands and register moves on the register words held in the
 * guest context. gte_command wraps those words in a short-lived command_unit with an empty FLAG,
 * dispatches on the low six bits, and writes the gathered FLAG back at the end. Inside the unit,
 * sums pass through the MAC helpers, then the IR limits, then the screen, depth or colour FIFO,
 * each step adding its own flag bits. The perspective transform also reads the settings in
 * gte_host and can record unrounded vertices there, which precise_vertex_lookup finds again by the
 * same packed screen word.
 */
#include "runtime/core/gte.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "runtime/core/log.h"

// The names in gte.h are references into this object, so it must be changed in place. Slots get
// the empty frame from gte_reset, not from this definition.
gte_host_state gte_host;

namespace {
// Frame of an empty slot: far enough back that no lookup accepts it.
constexpr s32 empty_frame = -0x40000000;

// FLAG bits.
constexpr u32 f_mac_pos(int i) { return 1u << (31 - i); }  // MAC1..3 above 2^43: bits 30..28
constexpr u32 f_mac_neg(int i) { return 1u << (28 - i); }  // MAC1..3 below -2^43: bits 27..25
constexpr u32 f_ir(int i) { return 1u << (25 - i); }       // IR1..3 saturated: bits 24..22
// Channels count from 0 here, while the MAC and IR helpers above count from 1.
constexpr u32 f_colour(int i) { return 1u << (21 - i); }   // R, G, B saturated: bits 21..19
constexpr u32 f_sz_otz = 1u << 18;
constexpr u32 f_mac0_pos = 1u << 16;
constexpr u32 f_mac0_neg = 1u << 15;
constexpr u32 f_ir0 = 1u << 12;
// IR3 (bit 22), the colours (21-19) and IR0 (bit 12) lie outside this mask, so their saturation
// alone leaves bit 31 clear.
constexpr u32 f_error_bits = 0x7f87e000;  // bits 30-23 and 18-13 raise bit 31

// Reciprocal seed table of the console's division unit.
constexpr std::array<u8, 257> make_divide_table() {
    std::array<u8, 257> t{};
    for (int i = 0; i <= 256; ++i) {
        // Entry 0 is (1024 + 1) / 2 - 257 = 255. Entry 256 comes to 256 - 257 = -1, which is why
        // the next line clamps at zero before the cast to u8.
        int v = (0x40000 / (i + 0x100) + 1) / 2 - 0x101;
        t[i] = (u8)(v < 0 ? 0 : v);
    }
    return t;
}
constexpr std::array<u8, 257> divide_table = make_divide_table();

// One command in flight: the registers, the FLAG bits gathered so far, the
// shift of sf and the IR lower limit of lm.
struct command_unit {
    // Both pointers refer to the guest context's own arrays, so every write is visible at once to
    // the next step; only the flags wait for the end of the command.
    u32* d;
    u32* c;
    u32 flag;
    int shift;
    bool lm;

    s16 lo16(int reg) const { return (s16)d[reg]; }
    s16 ir(int i) const { return (s16)d[gte_ir0 + i]; }
    s32 mac(int i) const { return (s32)d[gte_mac0 + i]; }
    u8 rgbc(int i) const { return (u8)(d[gte_rgbc] >> (8 * i)); }
    // Element k (0..8, row-major) of the matrix whose first word is `base`.
    s16 element(int base, int k) const { return (s16)(c[base + (k >> 1)] >> ((k & 1) * 16)); }
    // V0..V2 keep X and Y in the low and high half of word 2v and Z in the word after; v = 3
    // selects IR1..IR3 instead, as MVMVA's v field allows.
    s16 vector(int v, int i) const {
        if (v == 3) return ir(i + 1);
        return i == 2 ? lo16(2 * v + 1) : (s16)(d[2 * v] >> (16 * i));
    }

    // MAC1..3 partial sums are 44-bit: flag the overflow and wrap.
    s64 mac_sum(int i, s64 v) {
        if (v > 0x7ffffffffffLL) flag |= f_mac_pos(i);
        else if (v < -0x80000000000LL) flag |= f_mac_neg(i);
        // Shifting up and back by 20 sign-extends from bit 43: a sum of exactly 2^43 sets the
        // positive flag and continues as -2^43.
        return (s64)((u64)v << 20) >> 20;
    }
    s32 ir_limit(int i, s32 v, bool lower_zero) {
        s32 lo = lower_zero ? 0 : -0x8000;
        if (v < lo) { flag |= f_ir(i); return lo; }
        if (v > 0x7fff) { flag |= f_ir(i); return 0x7fff; }
        return v;
    }
    void set_ir(int i, s32 v, bool lower_zero) { d[gte_ir0 + i] = (u32)ir_limit(i, v, lower_zero); }
    // The wrapped result of mac_sum can be dropped: with a shift of at most 12, the 32 bits stored
    // come from bits 0 to 43, which wrapping leaves alone.
    void set_mac(int i, s64 v) {
        mac_sum(i, v);
        d[gte_mac0 + i] = (u32)(v >> shift);
    }
    // IR is limited from the stored 32-bit MAC, not from v. With shift 0, v = 0x100000000 stores
    // MAC 0 and gives IR 0 without an IR flag.
    void set_mac_ir(int i, s64 v, bool lower_zero) {
        set_mac(i, v);
        set_ir(i, mac(i), lower_zero);
    }
    void set_mac0(s64 v) {
        check_mac0(v);
        d[gte_mac0] = (u32)v;
    }
    // Kept apart from set_mac0 because rtp flags its screen sums here without storing them in
    // MAC0.
    void check_mac0(s64 v) {
        if (v > 0x7fffffffLL) flag |= f_mac0_pos;
        else if (v < -0x80000000LL) flag |= f_mac0_neg;
    }
    void set_ir0(s64 v) {
        if (v < 0) { flag |= f_ir0; v = 0; }
        else if (v > 0x1000) { flag |= f_ir0; v = 0x1000; }
        d[gte_ir0] = (u32)v;
    }
    void set_otz(s64 v) {
        if (v < 0) { flag |= f_sz_otz; v = 0; }
        else if (v > 0xffff) { flag |= f_sz_otz; v = 0xffff; }
        d[gte_otz] = (u32)v;
    }
    // The oldest depth drops out of SZ0. The moves must run from the oldest entry to the newest,
    // or one value would be copied through the whole FIFO.
    void push_sz(s64 v) {
        if (v < 0) { flag |= f_sz_otz; v = 0; }
        else if (v > 0xffff) { flag |= f_sz_otz; v = 0xffff; }
        d[gte_sz0] = d[gte_sz1];
        d[gte_sz1] = d[gte_sz2];
        d[gte_sz2] = d[gte_sz3];
        d[gte_sz3] = (u32)v;
    }
    s32 screen_limit(s64 v, u32 bit) {
        if (v < -0x400) { flag |= bit; return -0x400; }
        if (v > 0x3ff) { flag |= bit; return 0x3ff; }
        return (s32)v;
    }
    u32 colour_limit(int i, s32 v) {
        if (v < 0) { flag |= f_colour(i); return 0; }
        if (v > 255) { flag |= f_colour(i); return 255; }
        return (u32)v;
    }
    // MAC1..3 >> 4 into the RGB FIFO with RGBC's code byte.
    void push_colour() {
        // With 8-bit colours held at sixteen times their value, MAC 0x800 gives channel 0x80, and
        // 0x1000 gives 256, which is flagged and held at 255.
        u32 r = colour_limit(0, mac(1) >> 4), g = colour_limit(1, mac(2) >> 4), b = colour_limit(2, mac(3) >> 4);
        d[gte_rgb0] = d[gte_rgb1];
        d[gte_rgb1] = d[gte_rgb2];
        d[gte_rgb2] = r | g << 8 | b << 16 | (d[gte_rgbc] & 0xff000000);
    }

    // MAC = (translation x 0x1000 + matrix x vector) >> shift; IR limited.
    // translation < 0: none.
    void matrix_vector(int matrix, s16 vx, s16 vy, s16 vz, int translation) {
        // Callers pass IR1..IR3 as the vector, and each round overwrites one of them, so the
        // components have to arrive by value. The sum is checked and wrapped after each product,
        // so an overflow midway is flagged even if a later term would cancel it.
        for (int i = 0; i < 3; ++i) {
            s64 sum = translation < 0 ? 0 : (s64)(s32)c[translation + i] << 12;
            sum = mac_sum(i + 1, sum + (s32)element(matrix, 3 * i) * vx);
            sum = mac_sum(i + 1, sum + (s32)element(matrix, 3 * i + 1) * vy);
            set_mac_ir(i + 1, sum + (s32)element(matrix, 3 * i + 2) * vz, lm);
        }
    }
    // The console's depth cue: MAC = in + IR0 x limit((FC << 12 - in) >> shift), >> shift.
    void towards_far_colour(s64 in1, s64 in2, s64 in3) {
        s64 in[3] = {in1, in2, in3};
        // The first pass leaves the limited distance to the far colour in IR1..IR3, signed
        // whatever lm says; the second scales it by IR0 and adds the input back. With shift 12,
        // input 0x100000, far colour 0x800 and IR0 0x800, the distance is 0x700 and the result
        // (0x380000 + 0x100000) >> 12 = 0x480, halfway between 0x100 and 0x800.
        for (int i = 0; i < 3; ++i) set_mac_ir(i + 1, ((s64)(s32)c[gte_rfc + i] << 12) - in[i], false);
        s32 ir0 = ir(0);
        for (int i = 0; i < 3; ++i) set_mac_ir(i + 1, (s64)ir(i + 1) * ir0 + in[i], lm);
    }

    // Light matrix x V, then BK + colour matrix x IR.
    void light(int v) {
        matrix_vector(gte_l11l12, vector(v, 0), vector(v, 1), vector(v, 2), -1);
        matrix_vector(gte_lr1lr2, ir(1), ir(2), ir(3), gte_rbk);
    }
    void nc(int v) {
        light(v);
        push_colour();
    }
    void ncc(int v) {
        light(v);
        // The shift by 4 makes light 0x1000 neutral: colour 0x80 gives 0x800000, MAC 0x800 after
        // sf, and 0x80 again in push_colour.
        for (int i = 0; i < 3; ++i) set_mac_ir(i + 1, ((s64)rgbc(i) * ir(i + 1)) << 4, lm);
        push_colour();
    }
    void ncd(int v) {
        light(v);
        towards_far_colour(((s64)rgbc(0) * ir(1)) << 4, ((s64)rgbc(1) * ir(2)) << 4, ((s64)rgbc(2) * ir(3)) << 4);
        push_colour();
    }
    // A channel shifted up by 16 becomes sixteen times its value after sf, the scale push_colour
    // expects.
    void dpc(u32 colour) {
        towards_far_colour((s64)(colour & 0xff) << 16, (s64)((colour >> 8) & 0xff) << 16,
                           (s64)((colour >> 16) & 0xff) << 16);
        push_colour();
    }

    // Returns h / sz3 in 1/65536 units, refined from the table seed in two integer steps. For h =
    // 256 and sz3 = 512: z = 6, n = 0x4000, dd = 0x8000, u = 512, then dd = 0x10000 and 0x20000,
    // and q = 0x8000, one half.
    u32 divide(u32 h, u32 sz3) {
        // This also catches sz3 = 0, so the normalising shift below always finds a set bit.
        if (h >= sz3 * 2) {
            flag |= gte_flag_divide;
            return 0x1ffff;
        }
        int z = std::countl_zero((u16)sz3);
        u64 n = (u64)h << z;
        u32 dd = sz3 << z;
        // dd lies in 0x8000..0xffff after normalising, so the index runs from 0 to 256 and needs
        // all 257 entries.
        u32 u = divide_table[(dd - 0x7fc0) >> 7] + 0x101u;
        dd = (0x2000080u - dd * u) >> 8;
        dd = (u * dd + 0x80u) >> 8;
        u64 q = (n * dd + 0x8000u) >> 16;
        return q > 0x1ffff ? 0x1ffff : (u32)q;
    }

    void rtp(int v, bool last);
    void mvmva(u32 command);
};

// Exact halves go to the even neighbour in the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
// The first test is written negated so that NaN also ends at the lower bound.
s64 round_even(double v) {
    // Any float input stays in a range where q x value + offset fits 64 bits.
    if (!(v > -1e12)) v = -1e12;
    if (v > 1e12) v = 1e12;
    return (s64)std::nearbyint(v);
}

// Transforms one vector, pushes its depth and screen position, and does the depth cue only when
// `last` is set. RTPT calls it three times on one unit, so the flags of all three vertices add up.
void command_unit::rtp(int v, bool last) {
    s16 vx = vector(v, 0), vy = vector(v, 1), vz = vector(v, 2);
    s64 sums[3];
    for (int i = 0; i < 3; ++i) {
        s64 sum = (s64)(s32)c[gte_trx + i] << 12;
        sum = mac_sum(i + 1, sum + (s32)element(gte_r11r12, 3 * i) * vx);
        sum = mac_sum(i + 1, sum + (s32)element(gte_r11r12, 3 * i + 1) * vy);
        sums[i] = mac_sum(i + 1, sum + (s32)element(gte_r11r12, 3 * i + 2) * vz);
        d[gte_mac1 + i] = (u32)(sums[i] >> shift);
    }
    set_ir(1, mac(1), lm);
    set_ir(2, mac(2), lm);
    // IR3 is limited from MAC3, but its flag follows the unshifted sum >> 12.
    u32 before = flag;
    d[gte_ir3] = (u32)ir_limit(3, mac(3), lm);
    flag = before;
    s64 z = sums[2] >> 12;
    if (z < -0x8000 || z > 0x7fff) flag |= f_ir(3);
    // The depth is always the sum >> 12, whatever sf says, and must be pushed before the divide,
    // which reads SZ3.
    push_sz(z);

    // This system's additions.
    s32 trz = (s32)c[gte_trz];
    // When TRZ matches the marker, H stays unscaled and the view scale is applied below to the
    // offset from the translation instead.
    bool marker = gte_depth_marker != 0 && gte_depth_marker == trz;
    u32 h = c[gte_h] & 0xffff;
    if (gte_view_scale != 1.0f && !marker) {
        double hp = std::trunc((double)h / gte_view_scale + 0.5);
        // The negated test sends NaN, zero and negative distances to 1. H = 512 with a view scale
        // of 1.5 gives 341.
        h = !(hp >= 1.0) ? 1 : hp > 65535.0 ? 65535 : (u32)hp;
    }
    u32 q = divide(h, d[gte_sz3] & 0xffff);

    double scale = gte_horizontal_scale;
    s32 ir1 = ir(1);
    s64 x = ir1, y = ir(2);
    if (marker) {
        double f = gte_view_scale > 0 ? 1.0 / gte_view_scale : 1.0;
        s32 trx = (s32)c[gte_trx], try_ = (s32)c[gte_try];
        // Scales about the mesh's own origin: with view scale 2, no horizontal scale, TRX 100 and
        // IR1 140, the result is 0.5 x 40 + 100 = 120.
        x = round_even(f * scale * ((double)ir1 - trx)) + trx;
        y = round_even(f * ((double)ir(2) - try_)) + try_;
    } else if (gte_horizontal_scale != 1.0f) {
        x = round_even(ir1 * scale);
        if (ws_view) {
            // From here ir(1) returns the scaled X, while the local ir1 still holds the value
            // before scaling; the flag choice below depends on both.
            d[gte_ir1] = (u32)(s32)x;
            d[gte_mac1] = (u32)(s32)round_even(mac(1) * scale);
        }
    }

    s64 ofx = (s32)c[gte_ofx], ofy = (s32)c[gte_ofy];
    // 16.16 fixed point: q = 0x8000, x = 100 and an offset of 160 pixels give 50 + 160 = 210 after
    // the shift.
    s64 sx = (s64)q * x + ofx, sy = (s64)q * y + ofy;
    check_mac0(sx);
    check_mac0(sy);
    s32 sy2 = screen_limit(sy >> 16, gte_flag_sy2);
    s32 sx2;
    // If ws_view has written X back and it fits 16 bits, the two are equal and the plain branch
    // judges the flag on the scaled X.
    if (x != ir(1) && ws_flags != 0 && !marker) {
        // The scale narrowed X: judge the off-screen flag on the X the game
        // would have had at 4:3 (or on IR1), as its clipping expects.
        s64 qx = ir1;
        // With scale 0.5625, an IR1 of 1000 is drawn at 562 but judged at 750. From a scale of
        // 0.75 up, IR1 itself is judged.
        if (ws_flags != 2 && scale / 0.75 < 1.0) qx = round_even(ir1 * scale / 0.75);
        u32 saved = flag;
        sx2 = screen_limit(sx >> 16, gte_flag_sx2);
        // The coordinate comes from the scaled X, but its flag is discarded; the next call is made
        // for its flag alone.
        flag = saved;
        screen_limit(((s64)q * qx + ofx) >> 16, gte_flag_sx2);
    } else {
        sx2 = screen_limit(sx >> 16, gte_flag_sx2);
    }
    u32 key = (u32)sy2 << 16 | ((u32)sx2 & 0xffff);
    d[gte_sxy0] = d[gte_sxy1];
    d[gte_sxy1] = d[gte_sxy2];
    d[gte_sxy2] = key;

    if (gte_recording) {
        double g = shift ? 1.0 / 4096.0 : 1.0;
        double depth = (double)sums[2] * g;
        // Keeps the division below away from zero and from points behind the viewer.
        if (depth > 0.5) {
            double k = (double)h / depth;
            // Vertices that share a slot replace each other, so the last one recorded wins; the
            // stored key lets the lookup detect a different occupant.
            precise_vertex& e = precise_vertex_table[precise_vertex_index(key)];
            e.key = key;
            // Built from the full sums, before the IR limit, the rounding of the quotient and the
            // screen limit, so it can lie outside the range of the packed word.
            e.x = (float)((double)sums[0] * g * scale * k + (double)ofx / 65536.0);
            e.y = (float)((double)sums[1] * g * k + (double)ofy / 65536.0);
            e.a = (float)((256.0 - (double)ofx / 65536.0) * (1.0 - scale));
            e.b = (float)depth;
            e.frame = frame_counter;
            ++precise_vertex_recorded;
        }
    }
    if (!marker) gte_last_projection_distance = (float)h;

    if (last) {
        // Uses the quotient of this vertex; in RTPT the cue therefore follows V2 alone.
        s64 dq = (s64)q * (s16)c[gte_dqa] + (s32)c[gte_dqb];
        set_mac0(dq);
        set_ir0(dq >> 12);
    }
}

void command_unit::mvmva(u32 command) {
    // For 0x486012 this gives mx 0, v 0 and cv 3: rotation matrix times V0 with no translation.
    int mx = (command >> 17) & 3, v = (command >> 15) & 3, cv = (command >> 13) & 3;
    // Read before the loop, since v = 3 names the IR registers that the loop overwrites.
    s16 vx = vector(v, 0), vy = vector(v, 1), vz = vector(v, 2);
    s16 m[9];
    if (mx == 3) {
        // No fourth matrix exists: the console multiplies by this mix.
        s16 r = (s16)(rgbc(0) << 4);
        s16 r13 = element(gte_r11r12, 2), r22 = element(gte_r11r12, 4);
        s16 irregular[9] = {(s16)-r, r, ir(0), r13, r13, r13, r22, r22, r22};
        std::memcpy(m, irregular, sizeof m);
    } else {
        int base = mx == 0 ? gte_r11r12 : mx == 1 ? gte_l11l12 : gte_lr1lr2;
        for (int k = 0; k < 9; ++k) m[k] = element(base, k);
    }
    int translation = cv == 0 ? gte_trx : cv == 1 ? gte_rbk : cv == 2 ? gte_rfc : -1;
    for (int i = 0; i < 3; ++i) {
        if (cv == 2) {
            // Far-colour quirk: the translation and first column only reach
            // the flags; the result is the other two columns alone.
            s64 first = mac_sum(i + 1, ((s64)(s32)c[translation + i] << 12) + (s32)m[3 * i] * vx);
            // Called for its flag only, and with the signed lower limit even when lm is set.
            ir_limit(i + 1, (s32)(first >> shift), false);
            s64 sum = mac_sum(i + 1, (s64)((s32)m[3 * i + 1] * vy));
            set_mac_ir(i + 1, sum + (s32)m[3 * i + 2] * vz, lm);
            continue;
        }
        s64 sum = translation < 0 ? 0 : (s64)(s32)c[translation + i] << 12;
        sum = mac_sum(i + 1, sum + (s32)m[3 * i] * vx);
        sum = mac_sum(i + 1, sum + (s32)m[3 * i + 1] * vy);
        set_mac_ir(i + 1, sum + (s32)m[3 * i + 2] * vz, lm);
    }
}

// Reduces IR to five bits: 0xf80 gives 31, negative values give 0, and anything above 0xfff stays
// at 31.
u32 colour_from_ir(s16 v) { return v < 0 ? 0 : v > 0xfff ? 31 : (u32)v >> 7; }
}  // namespace

// Writes store most registers as given, so the register's real width is applied here: signed
// halfwords are extended, depths are cut to 16 bits, and both colour registers are built from the
// current IR1..IR3.
u32 gte_read_data(guest_context& ctx, int reg) {
    const u32* d = ctx.gte_data;
    reg &= 31;
    switch (reg) {
    case gte_vz0: case gte_vz1: case gte_vz2: case gte_ir0: case gte_ir1: case gte_ir2: case gte_ir3:
        return (u32)(s32)(s16)d[reg];
    case gte_otz: case gte_sz0: case gte_sz1: case gte_sz2: case gte_sz3:
        return d[reg] & 0xffff;
    case gte_sxyp:
        return d[gte_sxy2];
    case gte_irgb: case gte_orgb:
        return colour_from_ir((s16)d[gte_ir1]) | colour_from_ir((s16)d[gte_ir2]) << 5 |
               colour_from_ir((s16)d[gte_ir3]) << 10;
    default:
        return d[reg];
    }
}

void gte_write_data(guest_context& ctx, int reg, u32 value) {
    u32* d = ctx.gte_data;
    reg &= 31;
    switch (reg) {
    case gte_sxyp:
        d[gte_sxy0] = d[gte_sxy1];
        d[gte_sxy1] = d[gte_sxy2];
        d[gte_sxy2] = value;
        break;
    case gte_irgb:
        d[gte_irgb] = value & 0x7fff;
        // Each 5-bit field lands in bits 7-11 of its IR, so 0x1f becomes 0xf80 and reads back as
        // 31.
        d[gte_ir1] = (value & 0x1f) << 7;
        d[gte_ir2] = (value & 0x3e0) << 2;
        d[gte_ir3] = (value >> 3) & 0xf80;
        break;
    case gte_orgb: case gte_lzcr:
        break;  // read-only
    case gte_lzcs:
        d[gte_lzcs] = value;
        // Inverting negative values turns leading ones into leading zeros: 0xffff0000 gives 16,
        // and both 0 and 0xffffffff give 32.
        d[gte_lzcr] = (u32)std::countl_zero((s32)value < 0 ? ~value : value);
        break;
    default:
        d[reg] = value;
    }
}

u32 gte_read_control(guest_context& ctx, int reg) {
    reg &= 31;
    u32 v = ctx.gte_control[reg];
    switch (reg) {
    case gte_r33: case gte_l33: case gte_lb3: case gte_h: case gte_dqa: case gte_zsf3: case gte_zsf4:
        // H is extended as signed here too, so 0x8000 reads as 0xffff8000, although rtp uses it as
        // unsigned.
        return (u32)(s32)(s16)v;
    default:
        return v;
    }
}

void gte_write_control(guest_context& ctx, int reg, u32 value) {
    reg &= 31;
    // Bits 0-11 read as zero, and bit 31 is derived from the error bits instead of being taken
    // from the value.
    if (reg == gte_flag) value = (value & 0x7ffff000) | ((value & f_error_bits) ? 0x80000000u : 0);
    ctx.gte_control[reg] = value;
}

u32 gte_command(guest_context& ctx, u32 command) {
    command_unit op{ctx.gte_data, ctx.gte_control, 0, (command & (1u << 19)) ? 12 : 0, (command & (1u << 10)) != 0};
    u32* d = op.d;
    switch (command & 0x3f) {
    case 0x01:  // RTPS
        op.rtp(0, true);
        break;
    case 0x06: {  // NCLIP
        s64 x0 = op.lo16(gte_sxy0), y0 = (s16)(d[gte_sxy0] >> 16);
        s64 x1 = op.lo16(gte_sxy1), y1 = (s16)(d[gte_sxy1] >> 16);
        s64 x2 = op.lo16(gte_sxy2), y2 = (s16)(d[gte_sxy2] >> 16);
        // Twice the signed area of the triangle: (0,0), (10,0), (0,10) gives 100, and swapping two
        // corners gives -100.
        op.set_mac0(x0 * y1 + x1 * y2 + x2 * y0 - x0 * y2 - x1 * y0 - x2 * y1);
        break;
    }
    case 0x0c: {  // OP
        s32 r11 = op.element(gte_r11r12, 0), r22 = op.element(gte_r11r12, 4), r33 = op.element(gte_r11r12, 8);
        // Copied first, because each result overwrites an IR that the later rows still need.
        s32 i1 = op.ir(1), i2 = op.ir(2), i3 = op.ir(3);
        op.set_mac_ir(1, (s64)i3 * r22 - (s64)i2 * r33, op.lm);
        op.set_mac_ir(2, (s64)i1 * r33 - (s64)i3 * r11, op.lm);
        op.set_mac_ir(3, (s64)i2 * r11 - (s64)i1 * r22, op.lm);
        break;
    }
    case 0x10:  // DPCS
        op.dpc(d[gte_rgbc]);
        break;
    case 0x11:  // INTPL
        op.towards_far_colour((s64)op.ir(1) << 12, (s64)op.ir(2) << 12, (s64)op.ir(3) << 12);
        op.push_colour();
        break;
    case 0x12:  // MVMVA
        op.mvmva(command);
        break;
    case 0x13:  // NCDS
        op.ncd(0);
        break;
    case 0x14:  // CDP
        op.matrix_vector(gte_lr1lr2, op.ir(1), op.ir(2), op.ir(3), gte_rbk);
        op.towards_far_colour(((s64)op.rgbc(0) * op.ir(1)) << 4, ((s64)op.rgbc(1) * op.ir(2)) << 4,
                              ((s64)op.rgbc(2) * op.ir(3)) << 4);
        op.push_colour();
        break;
    case 0x16:  // NCDT
        for (int v = 0; v < 3; ++v) op.ncd(v);
        break;
    case 0x1b:  // NCCS
        op.ncc(0);
        break;
    case 0x1c:  // CC
        op.matrix_vector(gte_lr1lr2, op.ir(1), op.ir(2), op.ir(3), gte_rbk);
        for (int i = 0; i < 3; ++i) op.set_mac_ir(i + 1, ((s64)op.rgbc(i) * op.ir(i + 1)) << 4, op.lm);
        op.push_colour();
        break;
    case 0x1e:  // NCS
        op.nc(0);
        break;
    case 0x20:  // NCT
        for (int v = 0; v < 3; ++v) op.nc(v);
        break;
    case 0x28:  // SQR
        for (int i = 1; i <= 3; ++i) op.set_mac_ir(i, (s64)op.ir(i) * op.ir(i), op.lm);
        break;
    case 0x29:  // DCPL
        op.towards_far_colour(((s64)op.rgbc(0) * op.ir(1)) << 4, ((s64)op.rgbc(1) * op.ir(2)) << 4,
                              ((s64)op.rgbc(2) * op.ir(3)) << 4);
        op.push_colour();
        break;
    case 0x2a:  // DPCT: RGB0 three times, advancing with each push
        for (int k = 0; k < 3; ++k) op.dpc(d[gte_rgb0]);
        break;
    case 0x2d: {  // AVSZ3
        s64 sum = (s64)(d[gte_sz1] & 0xffff) + (d[gte_sz2] & 0xffff) + (d[gte_sz3] & 0xffff);
        s64 v = (s64)(s16)op.c[gte_zsf3] * sum;
        op.set_mac0(v);
        // The limit is applied to the full product, not to MAC0, so OTZ saturates properly even
        // when MAC0 overflowed. ZSF3 = 1365 and three depths of 1000 give 4095000 >> 12 = 999.
        op.set_otz(v >> 12);
        break;
    }
    case 0x2e: {  // AVSZ4
        s64 sum = (s64)(d[gte_sz0] & 0xffff) + (d[gte_sz1] & 0xffff) + (d[gte_sz2] & 0xffff) + (d[gte_sz3] & 0xffff);
        s64 v = (s64)(s16)op.c[gte_zsf4] * sum;
        op.set_mac0(v);
        op.set_otz(v >> 12);
        break;
    }
    case 0x30:  // RTPT
        op.rtp(0, false);
        op.rtp(1, false);
        op.rtp(2, true);
        break;
    case 0x3d:  // GPF
        for (int i = 1; i <= 3; ++i) op.set_mac_ir(i, (s64)op.ir(0) * op.ir(i), op.lm);
        op.push_colour();
        break;
    case 0x3e:  // GPL
        for (int i = 1; i <= 3; ++i)
            op.set_mac_ir(i, ((s64)op.mac(i) << op.shift) + (s64)op.ir(0) * op.ir(i), op.lm);
        op.push_colour();
        break;
    case 0x3f:  // NCCT
        for (int v = 0; v < 3; ++v) op.ncc(v);
        break;
    default:
        // Changes no data register, but FLAG is still written below, as zero.
        log_printf("GTE: unknown op %07x\n", command);
        break;
    }
    u32 flag = op.flag;
    if (flag & f_error_bits) flag |= 0x80000000u;
    ctx.gte_control[gte_flag] = flag;
    return flag;
}

bool precise_vertex_lookup(u32 key, float& x, float& y, float& a, float& b) {
    const precise_vertex& e = precise_vertex_table[precise_vertex_index(key)];
    // Key 0 is a real screen position and also the key of an empty slot, so the age test is what
    // rejects empty slots. The subtraction is 64-bit so that the far-back frame cannot overflow
    // it.
    if (e.key != key || (s64)frame_counter - e.frame > 4) return false;
    x = e.x;
    y = e.y;
    a = e.a;
    b = e.b;
    return true;
}

void gte_reset() {
    // The start record is built once (it holds the whole vertex table), then copied.
    static const gte_host_state start = [] {
        gte_host_state s;
        for (precise_vertex& e : s.precise_vertex_table) e = precise_vertex{0, 0, 0, 0, 0, empty_frame};
        return s;
    }();
    // Assigning the whole record keeps the object in place, so the references in gte.h stay valid.
    gte_host = start;
}
