// Mesh instances from loaded assets: the descriptor, the conversion of source
// faces into primitives, and the sharing or copying of the arrays.
#include <gtest/gtest.h>

#include <vector>

#include "game/records/mesh_anim_block.h"
#include "game/records/mesh_asset.h"
#include "tests/game/main/effects/effect_fixture.h"

namespace {

// Lays out a small mesh asset in guest memory at fixed addresses, then checks what conversion and
// instance creation make of it. The bench writes the records through handles built from a context
// and an address, so a setter called later overrides a default written by asset(). Tests either
// run mesh_asset_convert on its own or go through mesh_instance_from_asset, which converts where
// needed and builds the instance. Conversion writes back into the asset (face frames, vertex
// colours, the converted flag), so the order of calls on one bench matters and table rows start on
// a new one.
constexpr u32 asset_at = 0x80174000, geometry_at = 0x80174040, vertices_at = 0x80174100, faces_at = 0x80174200;
constexpr u32 array_at = 0x80174400, anim_at = 0x80174600, prepare_at = 0x80070200;
// The conversion table: kind k names the k-th case.
constexpr u32 cases[] = {0x8008a360, 0x8008a380, 0x8008a3a0, 0x8008a3c0, 0x8008a3e0, 0x8008a3ec, 0x8008a3f8,
                         0x8008a404, 0x8008a410, 0x8008a41c, 0x8008a428, 0x8008a434, 0x8008a440, 0x8008a44c};

struct asset_bench : mesh_bench {
    asset_bench() {
        // Kinds 1 to 14 are served by this table, so entry 0 belongs to kind 1 and entry 13 to
        // kind 14. Kinds 0 and 15 fall outside it, which the two "keeps the type" rows below
        // depend on.
        for (u32 k = 0; k < 14; ++k) mesh_conversion_cases.set(ctx, k, cases[k]);
    }
    // Two vertices and `faces` quads of `kind`, frame -1, colour 0 on vertex 0 of each.
    mesh_asset asset(u32 faces, u32 flags = 0, u32 array = array_at, u8 kind = 4) const {
        const mesh_asset a(ctx, asset_at);
        a.set_geometry(geometry_at);
        a.set_primitives(array);
        a.set_prepare(0);
        a.set_scale(4096);
        // Colour 0 in a face corner or a vertex is replaced by this 9 during conversion, so a 9 in
        // a result means the default was applied.
        a.set_default_colour(9);
        a.set_blending(-1);
        // With -1 here and in the face, a quad stays untextured: kind 4 then gives type 12.
        a.set_default_frame(-1);
        a.set_extra_bytes(0);
        a.set_colour_keys(keys_at);
        a.set_pre_draw(0);
        a.set_duration(-1);
        a.set_flags(flags);
        a.set_update(0);
        a.set_anim_descriptor(0);
        const mesh_geometry g(ctx, geometry_at);
        g.set_vertex_count(2);
        g.set_face_count((u16)faces);
        g.set_vertices(vertices_at);
        g.set_faces(faces_at);
        // Vertex 0 becomes (1, 2, 3) with colour 0 and vertex 1 becomes (11, 2, 3) with colour 5,
        // so one takes the default colour and the other must keep its own.
        for (u32 v = 0; v < 2; ++v) {
            const mesh_vertex x(ctx, vertices_at + 8 * v);
            x.set_v(0, (s16)(10 * v + 1));
            x.set_v(1, 2);
            x.set_v(2, 3);
            x.set_colour_index((u16)(v * 5));
        }
        for (u32 i = 0; i < faces; ++i) face(i, kind, -1);
        return a;
    }
    mesh_source_face face(u32 i, u8 kind, s32 frame, u8 flags = 0) const {
        const mesh_source_face f(ctx, faces_at + mesh_source_face::record_size * i);
        f.set_kind(kind);
        f.set_face_flags(flags);
        for (u32 k = 0; k < 4; ++k) {
            // Corner k names vertex k + 1, so a conversion that wrote the corner number instead of
            // the source index would show. The expected results carry 3 and 4 over although the
            // geometry has two vertices.
            f.set_vertex_index(k, (u16)(k + 1));
            f.set_colour_index(k, (u16)(k == 0 ? 0 : 20 + k));
        }
        f.set_frame(frame);
        f.set_uv_a(0x44332211);
        f.set_uv_b(0x88776655);
        return f;
    }
    mesh_instance from_asset() const { return mesh_instance(ctx, call<mesh_instance_from_asset>(ctx, asset_at, 0u)); }
};

TEST(mesh_assets, faces_convert_by_their_kind_and_the_asset_defaults) {
    struct row {
        const char* what;
        u8 kind;
        s32 face_frame;
        s16 default_frame;
        s16 blending;
        u32 asset_flags;
        u8 face_flags;
        u8 type;
        u16 field2;  // 0xeeee: left as it was
        s32 face_after;
        u8 prim_flags, draw_mode;
    };
    // A frame, the face's own or the default, adds 32 to the quad's type: 12 + 32 = 44. Kind 14
    // gives 12 + 64 = 76, and the line kind stays 18 with field2 unwritten although its face has
    // frame 6. Blending puts its two low bits at bit 5 of the draw mode: 2 gives 0x40, and 7 gives
    // (7 & 3) << 5 = 0x60. Face flags 3 arrive as 3 << 5 = 0x60 in the primitive flags.
    const row rows[] = {
        {"quad, default frame 7", 4, -1, 7, -1, 0, 0, 44, 7, 7, 0x00, 0x00},
        {"quad, no frame anywhere", 4, -1, -1, -1, 0, 0, 12, 0xeeee, -1, 0x00, 0x00},
        {"quad, own frame wins", 4, 3, 7, -1, 0, 0, 44, 3, 3, 0x00, 0x00},
        {"first case untextured", 1, -1, -1, -1, 0, 0, 3, 0xeeee, -1, 0x00, 0x00},
        {"line kind keeps +2", 5, 6, -1, -1, 0, 0, 18, 0xeeee, 6, 0x00, 0x00},
        {"frame-buffer kind takes the shift", 14, 12, -1, -1, 0, 0, 76, 12, 12, 0x00, 0x00},
        {"blending 2", 4, 3, -1, 2, 0, 0, 44, 3, 3, 0x01, 0x40},
        {"blending 7 keeps mode 3", 4, 3, -1, 7, 0, 0, 44, 3, 3, 0x01, 0x60},
        {"depth from nearest and farthest", 4, 3, -1, -1, 0xc000, 0, 44, 3, 3, 0x06, 0x00},
        {"face flags: block head, skipped", 4, 3, -1, -1, 0, 3, 44, 3, 3, 0x60, 0x00},
        {"kind 0 keeps the type", 0, 3, -1, -1, 0, 0, 0xee, 0xeeee, 3, 0x00, 0x00},
        {"kind 15 keeps the type", 15, 3, -1, -1, 0, 0, 0xee, 0xeeee, 3, 0x00, 0x00},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        asset_bench b;
        const mesh_asset a = b.asset(1, r.asset_flags);
        a.set_default_frame(r.default_frame);
        a.set_blending(r.blending);
        // Face 0 was already written by asset() as kind 4 with frame -1; this overwrites it and
        // must come before the conversion reads it.
        const mesh_source_face f = b.face(0, r.kind, r.face_frame, r.face_flags);
        const mesh_primitive p(b.ctx, array_at);
        // Marker values: a field the conversion leaves alone still shows them, as in the rows for
        // kinds 0 and 15.
        p.set_kind(0xee);
        p.set_colour_lookup(0xeeee);
        call<mesh_asset_convert>(b.ctx, a);
        EXPECT_EQ(p.kind(), r.type);
        EXPECT_EQ(p.colour_lookup(), r.field2);
        // A default frame is stored back into the source face: -1 with default 7 ends as 7. A
        // second conversion of that face would then see 7 as its own frame.
        EXPECT_EQ(f.frame(), r.face_after);
        EXPECT_EQ(p.prim_flags(), r.prim_flags);
        EXPECT_EQ(p.page_byte(), r.draw_mode);
        // Indices, coordinates and colours, a 0 colour taking the default.
        for (u32 k = 0; k < 4; ++k) EXPECT_EQ(p.vertex_index(k), k + 1);
        EXPECT_EQ(p.texture_word_a(), 0x44332211u);
        EXPECT_EQ(p.texture_word_b(), 0x88776655u);
        EXPECT_EQ(p.colour_key(0), 9);
        EXPECT_EQ(p.colour_key(3), 23);
        // Vertex colours follow the same rule in the source table itself: 0 becomes 9, while 5
        // stays.
        EXPECT_EQ(mesh_vertex(b.ctx, vertices_at).colour_index(), 9);
        EXPECT_EQ(mesh_vertex(b.ctx, vertices_at + 8).colour_index(), 5);
    }
}

TEST(mesh_assets, descriptor_scale_and_vertices_come_from_the_asset) {
    asset_bench b;
    const mesh_asset a = b.asset(2);
    a.set_scale(8192);
    a.set_duration(30);
    a.set_anim_descriptor(anim_at);
    const mesh_anim_descriptor d(b.ctx, anim_at);
    d.set_flags(0);
    d.set_frame_sequence(0);
    const mesh_instance m = b.from_asset();
    // Read after the call, because creation fills this descriptor from the asset: 2 vertices, a
    // primitive for each of the 2 faces, duration 30.
    const mesh_descriptor shared = shared_mesh_descriptor(b.ctx);
    EXPECT_EQ(shared.vertex_capacity(), 2);
    EXPECT_EQ(shared.primitive_capacity(), 2);
    EXPECT_EQ(shared.duration(), 30);
    EXPECT_EQ(shared.anim_descriptor(), anim_at);
    // The scale goes on the diagonal of the instance's own matrix, where 4096 is 1.0, so 8192
    // doubles the mesh.
    const gte_matrix own(b.ctx, m.instance_matrix());
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 3; ++c) EXPECT_EQ(own.at_rc(r, c), r == c ? 8192 : 0);
    EXPECT_EQ(mesh_anim_block(b.ctx, m.anim_block()).scale(), 8192);
    EXPECT_EQ(m.duration(), 30);
    // Own vertices, copied after the conversion gave vertex 0 its colour.
    EXPECT_NE(m.vertices(), vertices_at);
    EXPECT_EQ(m.vertex_count(), 2);
    EXPECT_EQ(mesh_vertex(b.ctx, m.vertices()).colour_index(), 9);
    EXPECT_EQ(mesh_vertex(b.ctx, m.vertices() + 8).v(0), 11);
}

TEST(mesh_assets, arrays_are_shared_copied_or_converted_every_time) {
    struct row {
        const char* what;
        u32 flags;
        u32 array;
        u32 prepares;
        bool shared;
    };
    const row rows[] = {
        {"own array, shared", mesh_instance_bits::shared_primitives | mesh_instance_bits::shared_vertices, array_at, 1,
         true},
        {"own array, copied", 0, array_at, 1, false},
        {"no array", 0, 0, 1, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        asset_bench b;
        const mesh_asset a = b.asset(2, r.flags, r.array);
        a.set_prepare(prepare_at);
        u32 prepared = 0;
        // The stub checks the moment of the call: prepare gets the asset's address in a0 and runs
        // while the converted bit is still clear.
        stub_at(prepare_at, [&](guest_context& c) {
            EXPECT_EQ(c.a0(), asset_at);
            EXPECT_FALSE(mesh_asset(c, asset_at).flags() & mesh_asset_bits::converted);
            ++prepared;
        });
        const mesh_instance first = b.from_asset();
        // The second instance's faces would convert differently: it shows whether the conversion ran again.
        a.set_default_frame(5);
        const mesh_instance second = b.from_asset();
        // With no array the faces are converted again for the second instance, yet prepare is not
        // called again: that row expects 1, not 2.
        EXPECT_EQ(prepared, r.prepares);
        EXPECT_TRUE(a.flags() & mesh_asset_bits::converted);
        EXPECT_EQ(a.primitives(), r.array);
        EXPECT_TRUE(first.flags() & mesh_instance_bits::converted_asset);
        // The first instance carries this bit in each row because it set off the conversion. The
        // second has it just where the asset has no array to reuse.
        EXPECT_EQ((bool)(second.flags() & mesh_instance_bits::converted_asset), r.array == 0);
        for (const mesh_instance& m : {first, second}) {
            if (r.shared) {
                EXPECT_EQ(m.primitives(), array_at);
                EXPECT_EQ(m.vertices(), vertices_at);
            } else {
                EXPECT_NE(m.primitives(), array_at);
                EXPECT_EQ(m.primitive_count(), 2);
            }
        }
        // Only the conversion into each instance's own area sees the later default.
        EXPECT_EQ(mesh_primitive(b.ctx, second.primitives()).kind(), r.array == 0 ? 44 : 12);
        // The first conversion ran with default -1 and left the face frames at -1, so a rerun
        // under default 5 gives the textured type 44. A shared or copied array still shows 12.
        EXPECT_EQ(mesh_primitive(b.ctx, first.primitives()).kind(), 12);
        if (!r.shared && r.array != 0) {
            // Attaching completes the copy, never the asset's own array.
            call<mesh_instance_attach>(b.ctx, first, b.view(), 0);
            EXPECT_TRUE(mesh_primitive(b.ctx, first.primitives()).prim_flags() & mesh_primitive_flag::completed);
            // The asset's array is the source for later copies, so attaching one instance must not
            // leave its mark there.
            EXPECT_FALSE(mesh_primitive(b.ctx, array_at).prim_flags() & mesh_primitive_flag::completed);
        }
    }
}

TEST(mesh_assets, shared_primitives_without_an_array_convert_nothing) {
    asset_bench b;
    const mesh_asset a = b.asset(1, mesh_instance_bits::shared_primitives, 0);
    // Address 0 and 0x80000000 are the same PlayStation memory, so a write through the null array
    // would land in these 64 bytes.
    const std::vector<u8> low = peek_bytes(0x80000000, 64);
    const mesh_instance m = b.from_asset();
    ASSERT_NE(m.at, 0u);
    EXPECT_EQ(m.primitives(), 0u);
    EXPECT_EQ(a.primitives(), 0u);
    EXPECT_EQ(peek_bytes(0x80000000, 64), low);
    EXPECT_EQ(mesh_source_face(b.ctx, faces_at).frame(), -1);
}

TEST(mesh_assets, no_room_for_the_instance_gives_0_and_leaves_the_asset) {
    asset_bench b;
    const mesh_asset a = b.asset(1);
    stub_at<heap_alloc>(0);
    EXPECT_EQ(call<mesh_instance_from_asset>(b.ctx, asset_at, 0u), 0u);
    // The converted bit must stay clear after a failed allocation; otherwise a later creation
    // would take the unconverted array as ready.
    EXPECT_FALSE(a.flags() & mesh_asset_bits::converted);
    EXPECT_EQ(mesh_source_face(b.ctx, faces_at).frame(), -1);
}

}  // namespace
