// Level 3e's shatter object: set-up, tumble table, break and piece update.
#include "game/overlays/level_3b_3g/shatter_object.h"

#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/records/game_object.h"
#include "game/records/gte_matrix.h"
#include "game/records/mesh_instance.h"
#include "game/records/model_instance.h"
#include "game/records/shatter_piece_block.h"
#include "game/records/shatter_piece_entry.h"
#include "game/records/skeleton_record.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

using namespace shatter_object;

namespace {

constexpr u32 piece_vertex_count = 3;

// Follows object, model instance and skeleton without checking for 0, so the object must have a
// model.
skeleton_record skeleton_of(guest_context& ctx, const game_object& o) {
    return skeleton_record(ctx, model_instance(ctx, o.model_instance()).skeleton());
}

gte_matrix tumble_entry(guest_context& ctx, u32 i) {
    return gte_matrix(ctx, tovak3e_image.address(tumble_table) + tumble_entry_size * i);
}

// The cosine and sine of tumble entry i: one 512 step along the diamond
// |c| + |s| = 4096 per entry, from (3584, 512) round to (4096, 0).
void tumble_pair(u32 i, s32& c, s32& s) {
    // Each case covers eight entries, a quarter of the way round. i = 7 gives (0, 4096), i = 15
    // gives (-4096, 0) and i = 16 gives (-3584, -512). The points lie on a diamond, not a circle,
    // so between the corners the pair is shorter than 4096: i = 3 gives (2048, 2048), about 0.71
    // of full length, and a tumbling piece shrinks a little there.
    const s32 k = (s32)i + 1;
    switch (i / 8) {
        case 0: c = 4096 - 512 * k, s = 512 * k; break;
        case 1: c = 4096 - 512 * k, s = 8192 - 512 * k; break;
        case 2: c = 512 * k - 12288, s = 8192 - 512 * k; break;
        default: c = 512 * k - 12288, s = 512 * k - 16384; break;
    }
}

mesh_vertex piece_vertex(guest_context& ctx, s16 index) {
    return mesh_vertex(ctx, tovak3e_image.address(piece_vertices) + (u32)((s32)index * (s32)mesh_vertex::record_size));
}

// One piece of a triangle entry on the mesh instance m.
void piece_make(guest_context& ctx, const game_object& o, const shatter_piece_entry& e, const mesh_instance& m) {
    s16 centroid[3];
    for (u32 i = 0; i < 3; ++i) {
        s16 sum = 0;
        // The sum is kept in 16 bits, so three coordinates together must stay within that range.
        // For x values 100, 200 and 300 the centroid is 200 and the stored vertices are -100, 0
        // and 100.
        for (u32 k = 0; k < piece_vertex_count; ++k) sum = (s16)(sum + piece_vertex(ctx, e.vertex_index(k)).v(i));
        centroid[i] = (s16)guest_sdiv(sum, 3).quot;
    }
    const gte_matrix placement(ctx, m.placement());
    for (u32 i = 0; i < 3; ++i) placement.set_t(i, centroid[i] + o.position(i));
    for (u32 k = 0; k < piece_vertex_count; ++k) {
        const mesh_vertex from = piece_vertex(ctx, e.vertex_index(k));
        // Appends at the current count. The primitive below uses vertex indices 0 to 2, which are
        // these vertices only if the count was 0 on entry.
        const mesh_vertex to(ctx, m.vertices() + mesh_vertex::record_size * m.vertex_count());
        for (u32 i = 0; i < 3; ++i) to.set_v(i, (s16)(from.v(i) - centroid[i]));
        to.set_colour_index(from.colour_index());
        m.set_vertex_count((u16)(m.vertex_count() + 1));
    }
    s32 facing = call<fixed_atan2>(ctx, centroid[0], centroid[2]);
    if (centroid[0] < 0) facing = (s16)(4096 - facing);
    call<rotation_about_y>(ctx, (u32)facing, placement);
    const shatter_piece_block b(ctx, m.extra_area());
    // The centroid's offset from the object's origin doubles as the direction of flight, so outer
    // pieces leave faster. A centroid of (80, -90, 0) gives the velocity (10, -10, 0).
    b.set_velocity(0, (s16)guest_sdiv(centroid[0], 8).quot);
    b.set_velocity(1, (s16)guest_sdiv(centroid[1], 9).quot);
    b.set_velocity(2, (s16)guest_sdiv(centroid[2], 8).quot);
    // The update steps the index before using it, so the first matrix a piece gets is entry 1.
    b.set_tumble(0);
    const mesh_primitive p(ctx, m.primitives());
    p.set_colour_lookup(e.colour_lookup());
    // With a lookup of 0 the kind and texture words stay as the instance was created.
    if (e.colour_lookup() != 0) {
        p.set_texture_word_a(e.texture_word_a());
        p.set_kind(textured_kind);
        p.set_texture_word_b(e.texture_word_b());
    }
    p.set_prim_flags(piece_prim_flags);
    p.set_page_byte(piece_page);
    for (u32 k = 0; k < piece_vertex_count; ++k) {
        p.set_vertex_index(k, (u16)k);
        p.set_colour_key(k, e.colour_key(k));
    }
    m.set_primitive_count(1);
    call<mesh_instance_attach>(ctx, m, render_view(ctx, main_view(ctx)), 0);
}

// A piece mesh the descriptor (disc data) gives no room for three vertices,
// one primitive, its extra block and its own placement would be written
// outside its buffers (or into the object's own matrix): such a piece is
// released instead.
bool piece_fits(const game_object& o, const mesh_instance& m) {
    return m.vertex_count() + piece_vertex_count <= m.vertex_capacity() && m.primitive_capacity() >= 1 &&
           m.extra_area() != 0 && m.placement() != 0 && m.placement() != o.placement().at;
}

}  // namespace

// Builds the tumble table that every piece update reads, so it has to run before the object
// breaks.
GUEST_OVERLAY_FUNCTION(tovak3e, 0xb640, shatter_create_tovak3e, () -> void) {
    charge(ctx, 10);
    const skeleton_record s = skeleton_of(ctx, game_object(ctx, current_object(ctx)));
    s.set_flags(s.flags() | skeleton_marked);
    call<tumble_table_build_tovak3e>(ctx);
}

GUEST_OVERLAY_FUNCTION(tovak3e, 0xbb08, tumble_table_build_tovak3e, () -> void) {
    for (u32 i = 0; i < tumble_entries; ++i) {
        charge(ctx, 14);
        const gte_matrix m = tumble_entry(ctx, i);
        s32 c = 0, s = 0;
        tumble_pair(i, c, s);
        const s16 start[8] = {-4096, 0, 0, 0, 4096, 0, 0, 0};
        // Fills the first eight elements; the ninth is set last. The result negates x and uses (c,
        // s; s, -c) for y and z. Each of these alone would mirror the piece, but together they
        // make a rotation, so its faces keep their winding.
        for (u32 k = 0; k < 8; ++k) m.set_m(k, start[k]);
        m.set_m(4, (s16)c);
        m.set_m(5, (s16)s);
        m.set_m(7, (s16)s);
        m.set_m(8, (s16)-c);
    }
}

// Hides the whole model and puts one loose mesh in its place for each triangle entry. A piece that
// can't be made is skipped and the rest still go on; the sound plays once at the end, however many
// pieces were made.
GUEST_OVERLAY_FUNCTION(tovak3e, 0xb684, shatter_burst_tovak3e, () -> void) {
    charge(ctx, 20);
    const game_object o(ctx, current_object(ctx));
    const skeleton_record s = skeleton_of(ctx, o);
    s.set_flags(s.flags() | skeleton_hidden);
    // The count is read again after every entry, as the game does.
    for (u32 j = 0; j < shatter_piece_count(ctx); ++j) {
        charge(ctx, 120);
        const shatter_piece_entry e(ctx, tovak3e_image.address(piece_entries) + shatter_piece_entry::record_size * j);
        if (e.kind() != triangle) continue;
        const u32 made =
            call<mesh_instance_create>(ctx, mesh_descriptor(ctx, tovak3e_image.address(piece_descriptor)), o.placement().at);
        if (made == 0) continue;  // no instance to give: this piece is left out
        const mesh_instance m(ctx, made);
        if (!piece_fits(o, m)) {
            log_printf("shatter object: piece mesh %08x has no room for a piece\n", made);
            call<mesh_instance_release_chain>(ctx, made);
            continue;
        }
        piece_make(ctx, o, e, m);
    }
    call<sound_play>(ctx, tovak3e_image.address(break_sound), 0u, 0u, 0u, 0);
}

GUEST_OVERLAY_FUNCTION(tovak3e, 0xbc1c, shatter_piece_update_tovak3e, (u32 piece) -> void) {
    charge(ctx, 24);
    const mesh_instance m(ctx, piece);
    const shatter_piece_block b(ctx, m.extra_area());
    u16 t = (u16)(b.tumble() + 1);
    if (t >= tumble_entries) t = 0;
    b.set_tumble(t);
    // The piece points into the shared table and has no matrix of its own, so writing through this
    // pointer would change every piece on the same entry.
    m.set_local_matrix(tumble_entry(ctx, t).at);
    // The fall is added before the move, so it already counts in this frame's step.
    b.set_velocity(1, (s16)(b.velocity(1) + fall_step));
    const gte_matrix placement(ctx, m.placement());
    for (u32 i = 0; i < 3; ++i) placement.set_t(i, placement.t(i) + b.velocity(i));
    m.set_fade((s16)(m.fade() + fade_step));
}
