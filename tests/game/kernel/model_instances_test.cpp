#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "game/kernel/draw_lists.h"
#include "game/kernel/heap.h"
#include "game/kernel/model_instances.h"
#include "game/kernel/render_views.h"
#include "game/library/gpu_lib.h"
#include "runtime/core/log.h"
#include "tests/game/kernel/render_fixture.h"
#include "tests/game/kernel_test_util.h"
#include "tests/support/fresh_machine.h"
#include "tests/support/guest_stub.h"

namespace {
constexpr u32 model_at = 0x80190000;  // model headers and records outside the heap
// No code sits at this address; the bench puts a recording stub there, so a call through a
// renderer record can be observed.
constexpr u32 fixup_fn = 0x80072000;

// A file image built by offset, little-endian.
struct file_image {
    std::vector<u8> bytes;
    // Zero filling matters: a field the builder never writes reads as offset 0 or count 0, which
    // the tests use for absent data.
    explicit file_image(u32 size) : bytes(size, 0) {}
    // The checked at() throws on an offset outside the image, so a wrong layout number stops the
    // test instead of writing past the vector.
    void w8(u32 at, u8 v) { bytes.at(at) = v; }
    void w16(u32 at, u16 v) { w8(at, (u8)v), w8(at + 1, (u8)(v >> 8)); }
    void w32(u32 at, u32 v) { w16(at, (u16)v), w16(at + 2, (u16)(v >> 16)); }
    // Copies the image into a heap block of exactly its size; returns the block.
    u32 load(guest_context& ctx) const {
        u32 p = call<heap_alloc>(ctx, (u32)bytes.size(), 0);
        poke_bytes(p, bytes);
        return p;
    }
};

// A model of two parts: part 0 has one mesh with two sub-meshes and two
// primitive blocks (types 3 and 5), part 1 has none; the model has a bound.
file_image model_file() {
    // The pieces follow each other without gaps: header to 16, two 20-byte part records to 56, one
    // 28-byte mesh to 84, two 28-byte sub-meshes to 140, blocks of 24 and 16 bytes to 180, then
    // the bound up to 208. A changed size or offset here also shifts the expected addresses and
    // the limits used by the spoilt cases below.
    file_image f(208);
    f.w16(6, 2);     // parts
    f.w32(8, 16);    // part records
    f.w32(12, 180);  // bound
    f.w16(16 + 4, 1);
    f.w32(16 + 16, 56);  // part 0's mesh
    f.w16(56 + 4, 3);
    f.w16(56 + 8, 2);     // primitive blocks
    f.w16(56 + 10, 2);    // sub-meshes
    // The vertices at 200 and the sub-mesh data at 204 only need to be offsets inside the file;
    // they share the last bytes with the bound. The mesh's normals stay 0 to cover an absent
    // address.
    f.w32(56 + 12, 200);
    f.w32(56 + 20, 140);
    f.w32(56 + 24, 84);
    f.w32(84 + 0, 1);     // sub-mesh 0: kind 1, radius from 144
    f.w32(84 + 12, 144);
    f.w32(84 + 24, 204);
    f.w32(112 + 0, 3);    // sub-mesh 1: kind 3 keeps its radius
    f.w16(112 + 6, 0x55);
    // 400 has the root 20, so a fix-up that wrongly treated kind 3 like kind 1 would replace the
    // 0x55 and be noticed.
    f.w32(112 + 12, 400);
    f.w16(140 + 0, 3);    // block: type 3, 2 records, 24 bytes
    f.w16(140 + 2, 2);
    f.w16(140 + 6, 24);
    f.w16(164 + 0, 5);    // block: type 5, 1 record, 16 bytes
    f.w16(164 + 2, 1);
    f.w16(164 + 6, 16);
    f.w32(180 + 0, 2);    // the model's bound: kind 2, radius from 10000
    f.w32(180 + 12, 10000);
    return f;
}

// Adds to the render bench what the model code calls or looks up: a square root and a filled
// primitive renderer table.
struct model_bench : render_bench {
    guest_stub* fixups = nullptr;
    model_bench() {
        // Lists 0, 1 and 2 are registered with equal priority; model instances go into list 2.
        register_lists({0, 0, 0});
        // The cast drops the fraction, and the squares used in the tests are exact: 144 gives 12
        // and 10000 gives 100.
        stub_at<fixed_sqrt>([](guest_context& c) { c.v0() = (u32)std::sqrt((double)c.a0()); });
        // Renderer records of types 3 (with a load fix-up) and 5 (without).
        for (u32 t = 0; t < prim_renderer_table.count; ++t) {
            u32 rec = 0x80191000 + 16 * t;
            prim_renderer_record(ctx, rec).set_id(t);
            // Only type 3 gets a routine, so one image with blocks of types 3 and 5 covers both
            // the call and its omission.
            prim_renderer_record(ctx, rec).set_load_fixup(t == 3 ? fixup_fn : 0);
            prim_renderer_table.set(ctx, t, rec);
        }
        fixups = &stub_at(fixup_fn);
    }
    // Closes the log before reading it, so that buffered text has reached the file. The search
    // covers the whole file, hence an earlier message with the same text would also match. One
    // test calls this twice and relies on logging still working after the first close.
    bool logged(const char* what) const {
        std::fflush(nullptr);
        log_close();
        return m.read_file("qel.log").find(what) != std::string::npos;
    }
};
}  // namespace

// The size is 52 bytes of header, 2 * 16 for the parts and 2 * 112 for the bones, 308 in all.
// Without a skeleton file the instance gets one bone per part.
TEST(model_instances, two_bare_parts_fill_308_bytes) {
    model_bench b;
    model_header h(b.ctx, model_at);
    h.set_part_count(2);
    h.set_parts(model_at + 16);  // two part records with no meshes and counts 0
    skeleton_record s(b.ctx, call<model_instance_create>(b.ctx, h.at, 0, 0x80195000));
    ASSERT_NE(s.at, 0u);
    // An allocated block has a negative size, which includes the 4-byte guard word after the
    // requested bytes.
    EXPECT_EQ(heap_block(b.ctx, s.at - heap_block::record_size).size(), -(s32)(308 + 4));
    EXPECT_EQ(s.part_count(), 2u);
    EXPECT_EQ(s.bone_count(), 2u);
    EXPECT_EQ(s.parts(), s.at + 52);
    EXPECT_EQ(s.bones(), s.at + 52 + 32);
    EXPECT_EQ(s.source(), 0u);
    EXPECT_EQ(s.model_header(), h.at);
    EXPECT_EQ(s.node().list_id(), 2u);
    EXPECT_EQ(s.node().user(), 0x80195000u);
    EXPECT_EQ(s.node().flags(), 0u);
    for (u32 p = 0; p < 2; ++p) {
        EXPECT_EQ(s.part(p).buffer_entries(), 0u);
        EXPECT_EQ(s.part(p).buffer(), s.at + 308);  // both share the address after the bones
        EXPECT_EQ(s.part(p).current(), 0xffffu);
    }
    EXPECT_EQ(table_entry<bone_record>(b.ctx, s.bones(), 1).flags(), 2u);
}

// Covers the variable layout: header, part records, bones from the skeleton file, then one buffer
// per part at 8 bytes an entry.
TEST(model_instances, skeleton_file_bones_and_part_buffers) {
    model_bench b;
    model_header h(b.ctx, model_at);
    h.set_flags(model_header::flag_own_skeleton | 0x08 | 0x10 | 0x20);
    h.set_part_count(3);
    h.set_parts(model_at + 16);
    h.set_bound(0x80196000);
    // Part records are 20 bytes apart, so part 2 is at 16 + 40 = 56. Part 1 is left unset to give
    // a part without entries between two that have some.
    model_part p0(b.ctx, model_at + 16), p2(b.ctx, model_at + 56);
    p0.set_mesh_count(2);
    p0.set_meshes(model_at + 100);
    p0.set_entries_a(1);
    p0.set_entries_b(2);
    // The two meshes differ so that the rule shows: the larger count, 9, enters the part's total,
    // not the sum 13.
    model_mesh(b.ctx, model_at + 100).set_entry_count(4);
    model_mesh(b.ctx, model_at + 128).set_entry_count(9);
    p2.set_entries_b(5);
    skeleton_file file(b.ctx, 0x80197000);
    file.set_bone_count(5);
    file.set_bones(0x80197010);
    // The last byte of each 8-byte file record becomes the bone's flags; distinct values 10 to 14
    // reveal a wrong stride or order.
    for (u32 i = 0; i < 5; ++i) guest_write8(b.ctx, file.bones() + 8 * i + 7, (u8)(10 + i));
    skeleton_record s(b.ctx, call<model_instance_create>(b.ctx, h.at, file.at, 0));
    ASSERT_NE(s.at, 0u);
    // Entries: part 0 = 9 + 1 + 2, part 1 = 0, part 2 = 5.
    u32 size = 52 + 16 * 3 + 112 * 5 + 8 * (12 + 0 + 5);
    // Here size is 52 + 48 + 560 + 136 = 796. Adding 7 and masking accounts for the guard word and
    // rounding up to a multiple of 4, which gives 800.
    EXPECT_EQ(heap_block(b.ctx, s.at - heap_block::record_size).size(), -(s32)((size + 7) & ~3u));
    EXPECT_EQ(s.bone_count(), 5u);
    EXPECT_EQ(s.source(), file.at);
    EXPECT_EQ(s.bound(), 0x80196000u);
    EXPECT_EQ(s.node().flags(), 0x2u | 0x4 | 0x10 | 0x8);
    u32 buffers = s.bones() + 112 * 5;
    EXPECT_EQ(s.part(0).buffer_entries(), 12u);
    EXPECT_EQ(s.part(0).buffer(), buffers);
    // Part 0's 12 entries take 96 bytes. Part 1 takes none, so part 2 starts at the same address.
    EXPECT_EQ(s.part(1).buffer(), buffers + 96);
    EXPECT_EQ(s.part(2).buffer(), buffers + 96);
    EXPECT_EQ(s.part(2).buffer_entries(), 5u);
    for (u32 i = 0; i < 5; ++i) {
        bone_record bone = table_entry<bone_record>(b.ctx, s.bones(), i);
        EXPECT_EQ(bone.flags(), 10u + i);
        for (u32 k = 0; k < 9; ++k) {
            // 4096 is 1.0 in the matrices' fixed-point format, and k % 4 == 0 picks elements 0, 4
            // and 8, the diagonal of a 3 x 3 identity.
            EXPECT_EQ(bone.local().m(k), k % 4 == 0 ? 4096 : 0);
            EXPECT_EQ(bone.world().m(k), k % 4 == 0 ? 4096 : 0);
        }
        EXPECT_EQ(bone.rotation_a(0), 4096);
        EXPECT_EQ(bone.rotation_b(0), 4096);
        EXPECT_EQ(bone.rotation_b(6), 0);
    }
}

TEST(model_instances, model_items_and_their_layer) {
    model_bench b;
    b.list(2).handlers().set_item_create(model_item_create::address);
    render_view v(b.ctx, call<view_create>(b.ctx, 0, 4, 0));
    model_header h(b.ctx, model_at);
    u32 s = call<model_instance_create>(b.ctx, h.at, 0, 0);
    // The item gets a block with old contents: the constructor clears its fields.
    u32 old = call<heap_alloc>(b.ctx, model_item::record_size, 0);
    poke_bytes(old, std::vector<u8>(model_item::record_size, 0xee));
    call<heap_free>(b.ctx, old);
    model_item item(b.ctx, call<view_item_create>(b.ctx, s, v.at, 0));
    // The checks for zero fields mean something only if the allocator handed back the block filled
    // with 0xee, so the test stops here otherwise.
    ASSERT_EQ(item.at, old);
    EXPECT_EQ(heap_block(b.ctx, item.at - heap_block::record_size).tag(), model_item_heap_tag);
    EXPECT_EQ(item.renderers(), prim_renderer_table.address);
    EXPECT_EQ(item.sub_table_order(), 0u);
    EXPECT_EQ(item.sub_table_shift(), 0u);
    EXPECT_EQ(peek_bytes(item.at + 28, 20), std::vector<u8>(20, 0));
    EXPECT_EQ(item.head().owner(), s);
    // The layer function runs each item's own draw function.
    model_item second(b.ctx, call<view_item_create>(b.ctx, s, v.at, view_item_drawn));
    const u32 draw_fn = 0x80072010;
    auto& draw = stub_at(draw_fn);
    // Only the first item gets this routine, so the stub must see exactly one call. The second was
    // created with view_item_drawn, and its flags must be 0 after the layer pass.
    item.head().set_draw_routine(draw_fn);
    call<model_layer_draw>(b.ctx, v.layer(2).at, v.at);
    ASSERT_EQ(draw.calls.size(), 1u);
    EXPECT_EQ(draw.calls[0].a[0], item.at);
    EXPECT_EQ(draw.calls[0].a[1], v.at);
    EXPECT_EQ(second.head().flags(), 0u);
}

TEST(model_instances, model_file_fixup_relocates_every_nested_address) {
    model_bench b;
    u32 f = model_file().load(b.ctx);
    // The third argument is 1 here but 208 in the next test; the 208-byte image has to be
    // processed with either value.
    EXPECT_EQ(call<model_file_fixup>(b.ctx, 7, f, 1), 0u);
    model_header h(b.ctx, f);
    EXPECT_EQ(h.flags(), model_header::flag_fixed_up);
    EXPECT_EQ(h.parts(), f + 16);
    EXPECT_EQ(h.bound(), f + 180);
    EXPECT_EQ(model_bound(b.ctx, f + 180).radius(), 100u);
    model_part p0(b.ctx, f + 16), p1(b.ctx, f + 36);
    EXPECT_EQ(p0.meshes(), f + 56);
    EXPECT_EQ(p1.meshes(), 0u);  // 0 stays 0
    model_mesh mesh(b.ctx, f + 56);
    EXPECT_EQ(mesh.vertices(), f + 200);
    EXPECT_EQ(mesh.normals(), 0u);
    EXPECT_EQ(mesh.prim_blocks(), f + 140);
    EXPECT_EQ(mesh.bounds(), f + 84);
    model_submesh s0(b.ctx, f + 84), s1(b.ctx, f + 112);
    EXPECT_EQ(s0.bound().radius(), 12u);
    EXPECT_EQ(s0.data(), f + 204);
    EXPECT_EQ(s1.bound().radius(), 0x55u);  // kind 3: no radius
    EXPECT_EQ(s1.data(), 0u);
    // Only type 3 has a load fix-up: count, first record, type.
    ASSERT_EQ(b.fixups->calls.size(), 1u);
    EXPECT_EQ(b.fixups->calls[0].a[0], 2u);
    // The first record lies behind the block's 8-byte header: 140 + 8 = 148.
    EXPECT_EQ(b.fixups->calls[0].a[1], f + 148);
    EXPECT_EQ(b.fixups->calls[0].a[2], 3u);
    // A bound of another kind, and none at all, are left alone.
    call<model_bound_fixup>(b.ctx, 0);
    model_bound kind3(b.ctx, 0x80196000);
    kind3.set_kind(3);
    kind3.set_radius(9);
    kind3.set_radius_squared(10000);
    // The squared radius would give 100, so the 9 survives only if the kind is checked before the
    // radius is written.
    call<model_bound_fixup>(b.ctx, kind3.at);
    EXPECT_EQ(kind3.radius(), 9u);
}

// Every case spoils one field of the good image. The whole file has to be checked before the first
// write, or a fault found late would leave earlier fields already relocated.
TEST(model_instances, a_file_that_does_not_fit_its_block_is_left_as_loaded) {
    struct case_ {
        const char* what;
        std::function<void(file_image&)> spoil;
    };
    // The values overshoot the 208 bytes: part records at 200 would end at 240, 8 meshes at 280, 5
    // sub-meshes at 224, and a 60-byte block at 164 also at 224. A third block would start in the
    // bound at 180, where its length reads as 0.
    const case_ cases[] = {
        {"part records past the end", [](file_image& f) { f.w32(8, 200); }},
        {"parts without an address", [](file_image& f) { f.w32(8, 0); }},
        {"bound past the end", [](file_image& f) { f.w32(12, 196); }},
        {"too many meshes", [](file_image& f) { f.w16(16 + 4, 8); }},
        {"sub-mesh address past the end", [](file_image& f) { f.w32(84 + 24, 0x10000); }},
        {"too many sub-meshes", [](file_image& f) { f.w16(56 + 10, 5); }},
        {"block longer than the file", [](file_image& f) { f.w16(164 + 6, 60); }},
        {"block shorter than its header", [](file_image& f) { f.w16(140 + 6, 4); }},
        {"too many blocks", [](file_image& f) { f.w16(56 + 8, 3); }},
        {"unknown primitive type", [](file_image& f) { f.w16(164, 13); }},
        {"already fixed up", [](file_image& f) { f.w32(8, 0x80190010); }},
    };
    for (const case_& c : cases) {
        model_bench b;
        file_image image = model_file();
        c.spoil(image);
        u32 f = image.load(b.ctx);
        EXPECT_EQ(call<model_file_fixup>(b.ctx, 7, f, 208), 0u) << c.what;
        EXPECT_EQ(peek_bytes(f, 208), image.bytes) << c.what;
        EXPECT_TRUE(b.fixups->calls.empty()) << c.what;
        EXPECT_TRUE(b.logged("model: file at")) << c.what;
    }
    // Data outside every allocated heap block is not processed either.
    model_bench b;
    file_image image = model_file();
    // model_at lies above the heap, which ends at 0x80160000, so no block exists to measure the
    // file against.
    poke_bytes(model_at, image.bytes);
    call<model_file_fixup>(b.ctx, 7, model_at, 208);
    EXPECT_EQ(peek_bytes(model_at, 208), image.bytes);
    // The good file in a block with room to spare is processed.
    u32 roomy = call<heap_alloc>(b.ctx, 600, 0);
    poke_bytes(roomy, image.bytes);
    call<model_file_fixup>(b.ctx, 7, roomy, 208);
    EXPECT_EQ(model_header(b.ctx, roomy).parts(), roomy + 16);
}

TEST(model_instances, skeleton_and_resource_table_fixups) {
    model_bench b;
    file_image skel(28);
    skel.w16(6, 2);
    // Two 8-byte bone entries from offset 12 end at 28, exactly the file size, so this is the
    // largest count that fits.
    skel.w32(8, 12);
    u32 s = skel.load(b.ctx);
    EXPECT_EQ(call<skeleton_file_fixup>(b.ctx, 1, s, 28), 0u);
    EXPECT_EQ(skeleton_file(b.ctx, s).bones(), s + 12);
    EXPECT_EQ(skeleton_file(b.ctx, s).flags(), 1u);
    skel.w16(6, 3);  // a third bone entry would end past the file
    u32 bad = skel.load(b.ctx);
    call<skeleton_file_fixup>(b.ctx, 1, bad, 28);
    EXPECT_EQ(peek_bytes(bad, 28), skel.bytes);
    EXPECT_TRUE(b.logged("skeleton: file at"));

    // Two records; record 0 has four sub-records of different sizes.
    file_image table(16 + 48 + 96);
    // The 160 bytes are a 16-byte header, two 24-byte records at 16 and 40, and four 24-byte
    // sub-records from 64 on.
    table.w16(8, 2);
    table.w32(12, 16);
    table.w32(16 + 8, 64);
    table.w32(16 + 12, 0);
    table.w16(16 + 16, 4);
    // A nonzero start value, so that the later check for 0 proves the fix-up clears the field.
    table.w16(16 + 18, 0xffff);
    table.w32(16 + 20, 64);
    // The highest size bit less 6, at least 0: bit 7 gives 1, bit 6 still 0.
    const u16 sizes[4] = {128, 64, 1, 0x8000};
    // For 0x8000 the highest bit is 15, giving 9; for 1 it is bit 0, and the result is held at 0
    // instead of going negative.
    const u16 levels[4] = {1, 0, 0, 9};
    for (u32 i = 0; i < 4; ++i) {
        table.w16(64 + 24 * i + 0, 0x77);
        table.w16(64 + 24 * i + 12, sizes[i]);
        table.w32(64 + 24 * i + 16, 8);
    }
    u32 t = table.load(b.ctx);
    EXPECT_EQ(call<resource_table_fixup>(b.ctx, 2, t, 160), 0u);
    resource_table rt(b.ctx, t);
    EXPECT_EQ(rt.flags(), 1u);
    EXPECT_EQ(rt.records(), t + 16);
    resource_record r0(b.ctx, t + 16), r1(b.ctx, t + 40);
    EXPECT_EQ(r0.data_a(), t + 64);
    EXPECT_EQ(r0.data_b(), 0u);
    EXPECT_EQ(r0.cleared(), 0u);
    EXPECT_EQ(r0.subs(), t + 64);
    EXPECT_EQ(r1.subs(), 0u);
    for (u32 i = 0; i < 4; ++i) {
        resource_sub sub(b.ctx, t + 64 + 24 * i);
        EXPECT_EQ(sub.level(), levels[i]) << sizes[i];
        // Each sub-record gets the address of the record that lists it, a link the file itself
        // does not contain.
        EXPECT_EQ(sub.owner(), r0.at);
        EXPECT_EQ(sub.data_a(), t + 8);
        EXPECT_EQ(sub.data_b(), 0u);
    }
    // Five sub-records would end at 64 + 5 * 24 = 184, past 160. The image still holds offsets,
    // since load copies it and the fix-up changed only the guest copy.
    table.w16(16 + 16, 5);  // one sub-record more than the file holds
    u32 spoilt = table.load(b.ctx);
    call<resource_table_fixup>(b.ctx, 2, spoilt, 160);
    EXPECT_EQ(peek_bytes(spoilt, 160), table.bytes);
    EXPECT_TRUE(b.logged("resource table: file at"));
}
