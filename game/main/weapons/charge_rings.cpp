// The rings at the charge gun's muzzle while it charges: fifteen fans of four
// triangles in one mesh, each ring starting at a random angle and shrinking
// away; and the two hum sounds, the first rising in pitch with the charge.
#include "game/library/geometry.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/main/weapons/charge_gun.h"
#include "game/records/mesh_instance.h"
#include "runtime/core/events.h"
#include "runtime/core/gte.h"
#include "runtime/core/log.h"

namespace {


// Animates a fixed pool of rings in which the size doubles as the in-use mark, 0 meaning a free
// slot. The triangles are laid out once at build; a reset empties the pool and shows the mesh
// fully faded, and the update then starts, transforms and shrinks rings, fades the mesh and tends
// the hum. The update finds a ring's triangles and vertices from its slot number alone, so it
// depends on the order in which the build wrote them. Charge state is only read here;
// charge_shot_update advances it.
constexpr u32 vertices_per_ring = 5, primitives_per_ring = 4;
constexpr u8 triangle_kind = 11, primitive_base_flags = 1, primitive_hidden = 0x40, semi_transparent = 0x20;
constexpr u16 ring_size = 192, full_ring_size = 96, ring_shrink = 16;
constexpr s16 ring_depth_bias = -5;
constexpr s16 fade_none = 0, fade_full = 4096, fade_in_step = 512, fade_out_step = 1024;
constexpr s32 hum_base_pitch = 6656, hum_pitch_per_tick = 22;

// The four triangles of ring b / 5, about its centre vertex b + 2.
constexpr u16 corners[primitives_per_ring][3] = {{0, 1, 2}, {1, 4, 2}, {0, 3, 2}, {3, 4, 2}};

struct ring_frame : guest_record {
    static constexpr u32 record_size = 16 + gte_matrix::record_size;
    GUEST_SUBRECORD(gte_matrix, turn, 16);
    using guest_record::guest_record;
};

mesh_primitive primitive(guest_context& ctx, const mesh_instance& m, u32 index) {
    return mesh_primitive(ctx, m.primitives() + mesh_primitive::record_size * index);
}

}  // namespace

GUEST_FUNCTION(0x80079a60, charge_rings_build, (charge_gun_state gun) -> void) {
    charge(ctx, 200);
    const u32 made = call<mesh_instance_create>(ctx, mesh_descriptor(ctx, charge_ring_mesh), 0u);
    gun.set_ring_mesh(made);
    if (made == 0) {
        log_printf("charge_rings_build: no ring mesh, the charge shows no rings\n");
        return;
    }
    const mesh_instance m(ctx, made);
    // No vertex positions are set during the build, so the mesh stays hidden until
    // charge_rings_reset shows it.
    m.set_flags(m.flags() | mesh_instance_bits::hidden);
    for (u32 g = 0; g < charge_gun_state::ring_count; ++g) {
        // Ring 3 owns vertices 15 to 19 with its centre at 17, so the corner row {1, 4, 2} becomes
        // 16, 19, 17.
        const u16 b = (u16)(vertices_per_ring * g);
        for (const auto& c : corners) {
            // The running count is also the write index. Starting from an empty mesh, ring k gets
            // triangles 4k to 4k + 3, which is where the update looks for them.
            const mesh_primitive p = primitive(ctx, m, m.primitive_count());
            p.set_kind(triangle_kind);
            p.set_prim_flags(primitive_base_flags);
            p.set_colour_lookup(0);
            p.set_page_byte(semi_transparent);
            for (u32 i = 0; i < 3; ++i) p.set_vertex_index(i, (u16)(b + c[i]));
            p.set_vertex_index(3, 0);
            p.set_colour_index(0, 0), p.set_colour_index(1, 0), p.set_colour_index(2, 1), p.set_colour_index(3, 0);
            p.set_texture_word_a(default_texture_word_a(ctx));
            p.set_texture_word_b(default_texture_word_b(ctx));
            m.set_primitive_count((u16)(m.primitive_count() + 1));
        }
    }
    m.set_vertex_count((u16)(vertices_per_ring * charge_gun_state::ring_count));
    m.set_depth_bias(ring_depth_bias);
    call<mesh_instance_attach>(ctx, m, render_view(ctx, main_view(ctx)), 0);
}

GUEST_FUNCTION(0x80079cd0, charge_rings_reset, (charge_gun_state gun) -> void) {
    charge(ctx, 30);
    // The sizes are cleared even when there is no mesh, so no ring from an earlier charge
    // survives.
    for (u32 k = 0; k < charge_gun_state::ring_count; ++k) gun.ring(k).set_size(0);
    if (gun.ring_mesh() == 0) return;
    const mesh_instance m(ctx, gun.ring_mesh());
    m.set_flags(m.flags() & ~mesh_instance_bits::hidden);
    // From 4096 the update takes off 512 a call while charging, so the rings fade in over 8 calls.
    m.set_fade(fade_full);
}

GUEST_FUNCTION(0x80079d14, charge_rings_update, (charge_gun_state gun) -> void) {
    charge(ctx, 300);
    // Without a mesh the hum code at the end is not reached either.
    if (gun.ring_mesh() == 0) return;
    const mesh_instance m(ctx, gun.ring_mesh());
    const charge_shot shot = gun.shot();
    const bool full = (shot.flags() & charge_shot_bits::full) != 0;
    const s16 ticks = shot.ticks();

    // Ticks stand still once the charge is full, so the full flag has to bypass the parity test.
    // Full rings start at half size and are gone after 6 calls instead of 12, so the 15 slots hold
    // one new ring per call.
    if (full || (ticks & 1) == 0) {
        for (u32 k = 0; k < charge_gun_state::ring_count; ++k) {
            const charge_ring r = gun.ring(k);
            // Only the first free slot is filled. If none is free, no ring starts and the random
            // seed is not advanced.
            if (r.size() != 0) continue;
            const u32 seed = game_random_seed(ctx) * 0x41c64e6du + 12345u;
            game_random_seed.set(ctx, seed);
            r.set_angle((s16)((seed >> 16) & 0xfff));
            r.set_size(full ? full_ring_size : ring_size);
            break;
        }
    }

    m.set_primitive_capacity(0);  // +38: the primitives to draw, counted below
    for (u32 k = 0; k < charge_gun_state::ring_count; ++k) {
        const charge_ring r = gun.ring(k);
        const u16 size = r.size();
        if (size == 0) {
            for (u32 j = 0; j < primitives_per_ring; ++j) {
                const mesh_primitive p = primitive(ctx, m, primitives_per_ring * k + j);
                p.set_prim_flags((u8)(p.prim_flags() | primitive_hidden));
            }
            continue;
        }
        guest_frame_of<ring_frame> frame(ctx);
        const gte_matrix turn = frame->turn();
        call<rotation_about_z>(ctx, (u32)(s32)r.angle(), turn);
        // With 4096 as one in the matrix's fixed point, a size of 192 gives 2048, or half scale,
        // and 96 gives 1024.
        const s16 scale = (s16)(size * 2048 / ring_size);
        const gte_matrix scaling(ctx, charge_ring_scale_matrix);
        scaling.set_m(0, scale), scaling.set_m(4, scale), scaling.set_m(8, scale);
        call<matrix_premultiply>(ctx, scaling, turn);
        gte_set_rotation(ctx, turn);
        // Every call starts again from the constant template vertices, so rounding does not build
        // up as a ring turns and shrinks.
        for (u32 j = 0; j < vertices_per_ring; ++j) {
            const short_vector v(ctx, charge_ring_vertices + short_vector::record_size * j);
            gte_write_data(ctx, gte_vxy0, v.xy_word());
            gte_write_data(ctx, gte_vz0, (u32)(u16)v.z());
            gte_command(ctx, gte_mvmva_rt_v0);
            const mesh_vertex out(ctx, m.vertices() + mesh_vertex::record_size * (vertices_per_ring * k + j));
            for (u32 i = 0; i < 3; ++i) out.set_v(i, (s16)gte_read_data(ctx, gte_ir1 + (int)i));
        }
        for (u32 j = 0; j < primitives_per_ring; ++j) {
            const mesh_primitive p = primitive(ctx, m, primitives_per_ring * k + j);
            p.set_prim_flags((u8)(p.prim_flags() & ~primitive_hidden));
            // The centre colour moves along the table as the ring shrinks: size 192 gives index 0,
            // 96 gives 8 and the last drawn size, 16, gives 15.
            p.set_colour_index(2, (s16)(16 - size / 6 / 2));
        }
        m.set_primitive_capacity((u16)(m.primitive_capacity() + primitives_per_ring));
        // The test comes before the subtraction because size is unsigned and would wrap below
        // zero. A ring of 16 is drawn once more and then frees its slot.
        r.set_size(size < ring_shrink ? 0 : (u16)(size - ring_shrink));
    }

    // Outside charging the fade grows by 1024 a call, so fully visible rings are hidden on the
    // fourth call.
    if (shot.phase() != charge_phase::charging) {
        m.set_fade((s16)(m.fade() + fade_out_step));
        if (m.fade() > fade_full - 1) m.set_flags(m.flags() | mesh_instance_bits::hidden);
    } else {
        const s32 f = m.fade() - fade_in_step;
        m.set_fade((s16)(f < fade_none ? fade_none : f));
    }

    // The release stops both hums and sets this delay to 5; while it is nonzero they are neither
    // started again nor retuned.
    if (gun.hum_delay() != 0) return;
    // The pitch follows the charge: tick 0 gives 6656 and tick 43 gives 43 * 22 + 6656 = 7602. A
    // hum that is not playing is started instead, and its pitch is set from a later call.
    if (gun.hum_a().playing())
        call<sound_pitch_set>(ctx, (u32)gun.hum_a().handle(), 1u, ticks * hum_pitch_per_tick + hum_base_pitch);
    else
        held_sound_start(ctx, gun.hum_a(), charge_hum_a_sound);
    held_sound_start(ctx, gun.hum_b(), charge_hum_b_sound);
}
