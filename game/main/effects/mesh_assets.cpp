// Mesh instances from loaded mesh assets: the asset's settings become the
// shared descriptor, its source faces become mesh primitives (converted once
// into the asset's own array, or into every instance when it has none), and
// its vertex and primitive arrays are shared or copied.
#include "game/kernel/heap.h"
#include "game/library/clib.h"
#include "game/declarations/main/effects/effects.h"
#include "game/records/gte_matrix.h"
#include "game/records/mesh_anim_block.h"
#include "game/records/mesh_asset.h"
#include "game/records/mesh_primitive.h"
#include "runtime/core/events.h"
#include "runtime/core/log.h"

namespace {

namespace bits = mesh_instance_bits;

// What a conversion case makes of a face: the type with a frame of its own
// (or always, when `untextured` is 0), the type without, and whether +2 takes
// the face's frame.
struct conversion_case {
    // Compared with the entry read for a source kind; it serves as a key here and is not called.
    u32 address;
    u8 textured, untextured;
    bool frame_field;
};
constexpr conversion_case conversion_cases[] = {
    {0x8008a360, 35, 3, true},  {0x8008a380, 36, 4, true},  {0x8008a3a0, 43, 11, true}, {0x8008a3c0, 44, 12, true},
    {0x8008a3e0, 18, 0, false}, {0x8008a3ec, 19, 0, false}, {0x8008a3f8, 20, 0, false}, {0x8008a404, 26, 0, false},
    {0x8008a410, 27, 0, false}, {0x8008a41c, 28, 0, false}, {0x8008a428, 67, 0, true},  {0x8008a434, 68, 0, true},
    {0x8008a440, 75, 0, true},  {0x8008a44c, 76, 0, true},
};

// Source kinds count from 1, so kind k reads entry k - 1. Kinds outside the table return null
// silently, and an entry that matches no case is logged first.
const conversion_case* conversion_of(guest_context& ctx, u8 kind) {
    if (kind < 1 || kind > mesh_conversion_cases.count) return nullptr;
    const u32 entry = mesh_conversion_cases(ctx, (u32)kind - 1);
    for (const conversion_case& c : conversion_cases)
        if (c.address == entry) return &c;
    log_printf("mesh asset: source kind %u names %08x, primitive left as it was\n", kind, entry);
    return nullptr;
}

u16 or_default(u16 colour, u16 fallback) { return colour != 0 ? colour : fallback; }

}  // namespace

// Works in place on the asset: default colours go into its vertices, default frames into its
// faces, and the result into the array asset.primitives() names. That array must be set and hold
// one record per face; mesh_instance_from_asset lends an instance's own when the asset has none.
GUEST_FUNCTION(0x8008a184, mesh_asset_convert, (mesh_asset asset) -> void) {
    charge(ctx, 30);
    const mesh_geometry g(ctx, asset.geometry());
    const u16 fallback = asset.default_colour();
    for (u32 i = 0; i < g.vertex_count(); ++i) {
        charge(ctx, 6);
        const mesh_vertex v = table_entry<mesh_vertex>(ctx, g.vertices(), i);
        if (v.colour_index() == 0) v.set_colour_index(fallback);
    }
    const s16 blending = asset.blending();
    // A negative blending value means opaque; 0 to 3 select a blending mode and also mark the
    // primitive semi-transparent.
    u8 base = blending >= 0 ? mesh_primitive_flag::semi_transparent : 0;
    if (asset.flags() & mesh_asset_bits::depth_nearest) base |= mesh_primitive_flag::depth_nearest;
    if (asset.flags() & mesh_asset_bits::depth_farthest) base |= mesh_primitive_flag::depth_farthest;
    // The mode goes into bits 5 and 6 of the page byte, so blending 2 becomes 0x40.
    const u8 draw_mode = blending >= 0 ? (u8)((blending & 3) << 5) : 0;
    for (u32 i = 0; i < g.face_count(); ++i) {
        charge(ctx, 30);
        const mesh_source_face f = table_entry<mesh_source_face>(ctx, g.faces(), i);
        const mesh_primitive p = table_entry<mesh_primitive>(ctx, asset.primitives(), i);
        p.set_page_byte(draw_mode);
        p.set_texture_word_a(f.uv_a());
        p.set_texture_word_b(f.uv_b());
        for (u32 k = 0; k < 4; ++k) {
            p.set_vertex_index(k, f.vertex_index(k));
            p.set_colour_key(k, or_default(f.colour_index(k), fallback));
        }
        // Must come before own_frame is worked out, since a face that takes the asset's default
        // counts as having a frame. If the default is negative too, the face stays without one.
        if (f.frame() < 0) f.set_frame(asset.default_frame());
        u8 flags = base;
        if (f.face_flags() & mesh_source_face_bits::block_header) flags |= mesh_primitive_flag::block_header;
        if (f.face_flags() & mesh_source_face_bits::skip) flags |= mesh_primitive_flag::skip;
        p.set_prim_flags(flags);
        const conversion_case* c = conversion_of(ctx, f.kind());
        // All fields but the type and the colour lookup are already written at this point, so an
        // unmatched face keeps whatever type its primitive held.
        if (!c) continue;
        const bool own_frame = f.frame() >= 0;
        // A face of case 0x8008a360 with frame 7 becomes type 35 with 7 in its colour lookup;
        // without a frame it becomes type 3 and the lookup is left as it was.
        const bool textured = c->untextured == 0 || own_frame;
        p.set_kind(textured ? c->textured : c->untextured);
        if (c->frame_field && textured) p.set_colour_lookup((u16)f.frame());
    }
}

// Creates the instance first, because the conversion may need the instance's own primitive area,
// and fills in vertices last. Returns the instance's address, or 0 when none could be created.
GUEST_FUNCTION(0x80089ee4, mesh_instance_from_asset, (u32 asset_at, u32 local_matrix) -> u32) {
    const mesh_asset asset(ctx, asset_at);
    charge(ctx, 40);
    const mesh_geometry g(ctx, asset.geometry());
    // One descriptor serves all assets, so every setting below is written again on each call. Its
    // flags are read again after the creation to decide between sharing and copying.
    const mesh_descriptor d = shared_mesh_descriptor(ctx);
    d.set_vertex_capacity(g.vertex_count());
    d.set_primitive_capacity(g.face_count());
    d.set_extra_bytes(asset.extra_bytes());
    d.set_colour_keys(asset.colour_keys());
    d.set_pre_draw(asset.pre_draw());
    d.set_duration(asset.duration());
    d.set_flags(asset.flags());
    d.set_update(asset.update());
    d.set_anim_descriptor(asset.anim_descriptor());
    const u32 block = call<mesh_instance_create>(ctx, d, local_matrix);
    if (block == 0) {
        log_printf("mesh asset %08x: no instance\n", asset.at);
        return 0;
    }
    const mesh_instance m(ctx, block);
    const gte_matrix own(ctx, m.instance_matrix());
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 3; ++c) own.set_rc(r, c, r == c ? asset.scale() : 0);
    // The scale is stored in the animation block as well, because mesh_instance_animate rebuilds
    // the matrix from the block and would otherwise lose it.
    if (const u32 b = m.anim_block()) mesh_anim_block(ctx, b).set_scale(asset.scale());
    const u32 faces = g.face_count();
    // Returns true only on the asset's first use. The prepare hook runs before the asset is marked
    // and before any conversion, so it sees the source data as loaded.
    const auto prepare_once = [&] {
        if (asset.flags() & mesh_asset_bits::converted) return false;
        if (const u32 prepare = asset.prepare()) call_address(ctx, prepare, asset.at);
        asset.set_flags(asset.flags() | mesh_asset_bits::converted);
        return true;
    };
    if (asset.primitives() != 0) {
        // Only the first instance converts; later ones find the array finished. The
        // converted_asset bit therefore marks just the instance that did the work.
        if (prepare_once()) {
            m.set_flags(m.flags() | bits::converted_asset);
            call<mesh_asset_convert>(ctx, asset);
        }
        // Sharing points the instance at the asset's array, so a change to those primitives shows
        // in every instance that shares them. Otherwise the instance gets a copy of its own.
        if (d.flags() & bits::shared_primitives) {
            m.set_primitives(asset.primitives());
        } else {
            call<mem_copy>(ctx, m.primitives(), asset.primitives(), faces * mesh_primitive::record_size);
            m.set_primitive_count((u16)faces);
        }
    } else if (m.primitives() == 0) {
        // Shared primitives and no array of the asset's: there is no area to
        // convert into, and the game's conversion would write from address 0.
        log_printf("mesh asset %08x: no primitive array to convert into\n", asset.at);
    } else {
        // Lent the instance's own area for this one conversion.
        asset.set_primitives(m.primitives());
        // The result is ignored on purpose of the layout: the hook runs once per asset, but each
        // instance needs its own conversion because nothing is kept in the asset.
        prepare_once();
        call<mesh_asset_convert>(ctx, asset);
        m.set_primitive_count(m.primitive_capacity());
        // The loan has to end here: left set, the next instance would take this one's area for the
        // asset's own array.
        asset.set_primitives(0);
        m.set_flags(m.flags() | bits::converted_asset);
    }
    // Comes after the conversion, which fills empty colour indices in the geometry's vertices; a
    // copy made earlier would miss them.
    if (d.flags() & bits::shared_vertices) {
        m.set_vertices(g.vertices());
    } else {
        call<mem_copy>(ctx, m.vertices(), g.vertices(), (u32)g.vertex_count() * mesh_vertex::record_size);
        m.set_vertex_count(g.vertex_count());
    }
    return block;
}
