/*
 * Checks two operations on a skeleton in guest memory: building the world matrices of its bones
 * and binding bones to a group. Expected matrices come from child, which repeats the calculation
 * in host arithmetic, while read and write carry values between host structs and guest records. A
 * child's expectation is built on its parent's result, so the checks go down from the root. The
 * binding test picks bones by a group's range or by an index list and reads flags, group and
 * binding back.
 */
#include <gtest/gtest.h>

#include <array>

#include "game/records/model_file.h"
#include "game/records/skeleton.h"
#include "runtime/core/gte.h"
#include "tests/game/kernel_test_util.h"
#include "tests/game/library/maths_test_util.h"
#include "tests/support/fresh_machine.h"

namespace {
constexpr u32 skeleton_at = 0x80150000, root_at = 0x80151000, bones_at = 0x80152000, source_at = 0x80153000,
              table_at = 0x80154000, group_at = 0x80155000;

// The rotation is stored row by row in fixed point, where 4096 stands for 1.
struct matrix {
    std::array<s32, 9> m;
    std::array<s32, 3> t;
};
matrix read(const gte_matrix& g) {
    matrix r;
    for (u32 i = 0; i < 9; ++i) r.m[i] = g.m(i);
    for (u32 i = 0; i < 3; ++i) r.t[i] = g.t(i);
    return r;
}
void write(const gte_matrix& g, const matrix& r) {
    // Rotation elements are cut to 16 bits in the guest record; translations keep all 32.
    for (u32 i = 0; i < 9; ++i) g.set_m(i, (s16)r.m[i]);
    for (u32 i = 0; i < 3; ++i) g.set_t(i, r.t[i]);
}
// The world matrix of a child: rotation clamped per element, translation
// parent + (parent rotation x offset) >> 12.
matrix child(const matrix& p, const matrix& local, s32 ox, s32 oy, s32 oz) {
    matrix w = {};
    for (u32 r = 0; r < 3; ++r) {
        // The sums need 64 bits: three products of up to 2^30 each can pass the 32-bit range.
        for (u32 c = 0; c < 3; ++c)
            w.m[3 * r + c] = ref_ir((s64)p.m[3 * r] * local.m[c] + (s64)p.m[3 * r + 1] * local.m[3 + c] +
                                   (s64)p.m[3 * r + 2] * local.m[6 + c]);
        // With an identity parent at (100, 0, 0) and offset (0, 50, 0), 4096 * 50 >> 12 is 50,
        // which gives (100, 50, 0).
        w.t[r] = p.t[r] + ref_shift((s64)p.m[3 * r] * ox + (s64)p.m[3 * r + 1] * oy + (s64)p.m[3 * r + 2] * oz);
    }
    return w;
}
bool same(const matrix& a, const matrix& b) { return a.m == b.m && a.t == b.t; }
}  // namespace

TEST(bones, world_matrices_parent_before_child) {
    fresh_machine m;
    auto& c = m.ctx;
    test_lcg g;
    const skeleton_record s(c, skeleton_at);
    s.set_flags(skeleton_record::has_offset_table);
    s.set_draw_matrix(root_at);
    s.set_bone_count(5);
    s.set_bones(bones_at);
    s.set_source(source_at);
    skeleton_file(c, source_at).set_bones(table_at);
    const matrix root = {{4096, 0, 0, 0, 4096, 0, 0, 0, 4096}, {100, 0, 0}};
    write(gte_matrix(c, root_at), root);
    const auto bone = [&](u32 i) { return table_entry<bone_record>(c, bones_at, i); };
    const auto entry = [&](u32 i, s16 x, s16 y, s16 z, u8 parent) {
        const bone_offset_entry e = table_entry<bone_offset_entry>(c, table_at, i);
        e.set_x(x);
        e.set_y(y);
        e.set_z(z);
        e.set_parent(parent);
    };
    matrix local[5];
    for (auto& l : local) {
        // The full 16-bit range makes many products too large for an element, so the clamp is
        // exercised as well.
        for (auto& v : l.m) v = g.in(-32768, 32767);
        for (auto& v : l.t) v = g.in(-100000, 100000);
    }
    local[0].m = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
    // 0x12345 doesn't fit in 16 bits, so it shows that a bone with its own offset uses only
    // 0x2345.
    local[2].t = {0x12345, -7, 3};
    // Bit 0x02 makes bone 2 use its local translation as offset. The bits of bone 3 keep its
    // rotation but renew the translation, and 0xc1 leaves the whole matrix of bone 4 alone.
    const u32 flags[5] = {0, 0x01, 0x03, 0x41 | 0x10 | 0x20, 0xc1};
    const matrix untouched = {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {10, 11, 12}};
    for (u32 i = 0; i < 5; ++i) {
        bone(i).set_flags(flags[i]);
        write(bone(i).local(), local[i]);
        write(bone(i).world(), untouched);
    }
    // Bone 0 names itself as parent, yet its matrix is built on the draw matrix. The (1, 1, 1) of
    // bone 2 must have no effect, since that bone brings its own offset.
    entry(0, 0, 50, 0, 0);
    entry(1, 10, 20, 30, 0);
    entry(2, 1, 1, 1, 1);
    entry(3, -40, 5, 9, 1);
    entry(4, 0, 0, 0, 0);

    // Frozen: nothing moves.
    s.set_flags(skeleton_record::has_offset_table | skeleton_record::frozen);
    call<hierarchy_update_matrices>(c, skeleton_at);
    EXPECT_TRUE(same(read(bone(0).world()), untouched));
    s.set_flags(skeleton_record::has_offset_table);

    call<hierarchy_update_matrices>(c, skeleton_at);
    const matrix w0 = read(bone(0).world());
    EXPECT_TRUE(same(w0, matrix{{4096, 0, 0, 0, 4096, 0, 0, 0, 4096}, {100, 50, 0}}));
    const matrix w1 = child(w0, local[1], 10, 20, 30);
    EXPECT_TRUE(same(read(bone(1).world()), w1));
    // Own offset: the low 16 bits of the local translation.
    EXPECT_TRUE(same(read(bone(2).world()), child(w1, local[2], 0x2345, -7, 3)));
    // Rotation kept, translation from the table after all, with the parent's rotation.
    matrix w3 = child(w1, local[3], -40, 5, 9);
    w3.m = untouched.m;
    EXPECT_TRUE(same(read(bone(3).world()), w3));
    EXPECT_TRUE(same(read(bone(4).world()), untouched));
    // The coprocessor holds the last parent used (bone 1's world).
    const gte_matrix b1 = bone(1).world();
    // Control registers 0 to 3 hold the first eight rotation elements, two to a word, and 5 to 7
    // the translation. Bone 4 comes later but is left alone, so its parent, bone 0, is not loaded
    // over bone 1.
    for (u32 w = 0; w < 4; ++w) EXPECT_EQ(gte_read_control(c, (int)w), b1.rotation_word(w));
    for (u32 k = 0; k < 3; ++k) EXPECT_EQ((s32)gte_read_control(c, 5 + (int)k), w1.t[k]);

    // Without an offset table every bone hangs from the root with no offset.
    s.set_flags(0);
    call<hierarchy_update_matrices>(c, skeleton_at);
    EXPECT_TRUE(same(read(bone(1).world()), child(root, local[1], 0, 0, 0)));
}

TEST(bones, parts_bind_by_group_range_or_list) {
    fresh_machine m;
    auto& c = m.ctx;
    // The last check compares against this value: the routine must give back all the stack it
    // takes.
    c.sp() = 0x801ff000;
    const skeleton_record s(c, skeleton_at);
    s.set_bones(bones_at);
    const auto bone = [&](u32 i) { return table_entry<bone_record>(c, bones_at, i); };
    for (u32 i = 0; i < 6; ++i) {
        bone(i).set_flags(0x1);
        bone(i).set_group(0x80009000);
    }
    const bone_group grp(c, group_at);
    // The range covers bones 1 and 2; bones 0 and 3 on either side must stay as they are.
    grp.set_first_bone(1);
    grp.set_bone_count(2);
    // The filter of 0 lets bones of another group through, and the list of 0 selects the group's
    // own range. A last argument of 1 adds 0x100 beside 0x400, so 0x1 becomes 0x501.
    call<model_parts_bind>(c, skeleton_at, group_at, 0, 77, 0, 1);
    EXPECT_EQ(bone(0).flags(), 0x1u);
    EXPECT_EQ(bone(1).flags(), 0x501u);
    EXPECT_EQ(bone(2).flags(), 0x501u);
    EXPECT_EQ(bone(2).group(), group_at);
    EXPECT_EQ(bone(2).binding(), 77u);
    EXPECT_EQ(bone(3).flags(), 0x1u);
    call<model_parts_bind>(c, skeleton_at, group_at, 0, 5, 0, 0);
    EXPECT_EQ(bone(1).flags(), 0x401u);  // 0x400 stays once set
    // A negative last argument sets 0x200 in place of 0x100: 0x401 becomes 0x601.
    call<model_parts_bind>(c, skeleton_at, group_at, 0, 5, 0, (u32)-3);
    EXPECT_EQ(bone(1).flags(), 0x601u);

    // A list of indices up to -1, with a filter on the current group.
    const u32 list = 0x80156000;
    guest_write16(c, list, 4);
    guest_write16(c, list + 2, 1);
    guest_write16(c, list + 4, 5);
    guest_write16(c, list + 6, 0xffff);
    bone(5).set_group(0x80009000);
    // Of the listed bones 4, 1 and 5 only bone 1 still belongs to group_at. Its 0x200 gives way to
    // 0x100 again.
    call<model_parts_bind>(c, skeleton_at, 0x8000a000, group_at, 9, list, 1);
    EXPECT_EQ(bone(1).group(), 0x8000a000u);  // its group was the filter
    EXPECT_EQ(bone(1).flags(), 0x501u);
    EXPECT_EQ(bone(4).group(), 0x80009000u);  // another group: left alone
    EXPECT_EQ(bone(5).flags(), 0x1u);
    // With the terminator in first place the list is empty, and an empty list must not fall back
    // to the group's range.
    guest_write16(c, list, 0xffff);
    call<model_parts_bind>(c, skeleton_at, 0x8000b000, 0, 9, list, 1);
    EXPECT_EQ(bone(4).group(), 0x80009000u);
    EXPECT_EQ(c.sp(), 0x801ff000u);
}
