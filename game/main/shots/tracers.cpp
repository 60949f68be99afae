// Tracers and muzzle flashes: mesh instances a gun creates once into slots
// (words of its own record holding an instance or 0), places and shows at
// each shot, hides at the end of the shot and releases when it goes. A slot
// whose creation failed stays 0, and every use passes a 0 by.
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/target.h"
#include "game/declarations/main/shots/shots.h"
#include "game/records/long_vector.h"
#include "game/records/mesh_primitive.h"
#include "game/records/texture_frame.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

namespace {

// Instances are created hidden and attached to the main view once, then reused for each shot:
// placing or showing clears the hidden flag, hiding sets it again, and release frees the instance
// and empties its slot. The create and release routines take slot addresses, while the place, show
// and hide routines take the instance held in a slot. Random lengths, offsets and sizes all draw
// on the one game seed, so the number and order of draws affects whatever else uses that seed.
constexpr u32 tracer_descriptor = 0x800d8ddc;
constexpr u32 flash_asset_first = 0x800d8e48, flash_asset_second = 0x800d8ee8;
constexpr u32 hidden = 0x1;   // mesh instance flags
constexpr u8 facing_draw_mode = 2;
constexpr s16 tracer_depth = 1536;  // +70 of the tracer
constexpr s16 flash_depth = -5;     // +68 of the second flash instance
// The random numerator runs from 64 to 64 + 1023 = 1087, one short of 1088, so the visible part is
// always shorter than a segment of nonzero length.
constexpr s32 tracer_length_steps = 1088, tracer_shortest = 64;

// The size switch of muzzle_flash_show: its table (game data) names one of
// these case addresses for each of the five random choices.
constexpr u32 flash_switch_table = 0x800be558, flash_cases = 5;
// A case is found by its address, not by its place in this list, so the order of the entries here
// is free.
struct flash_case {
    u32 address;
    u32 frame_word;  // the word holding the texture-frame record's address
    bool rotated;    // texture corners turned by half a turn; sizes from B/2, else from B/2 + B/4
};
constexpr flash_case flash_case_list[flash_cases] = {
    {0x8006b744, 0x800d46ec, true}, {0x8006b810, 0x800d46f0, true}, {0x8006b8d8, 0x800d46f4, true},
    {0x8006b9a0, 0x800d46e4, false}, {0x8006ba24, 0x800d46e8, false},
};

// The multiplication wraps at 32 bits by design, and the full seed is stored while only bits 16 to
// 30 are returned, giving 0 to 32767. Seed 1 becomes 0x41c67ea6 and returns 0x41c6, which is
// 16838.
u32 random_next(guest_context& ctx) {
    const u32 seed = game_random_seed(ctx) * 0x41c64e6du + 12345u;
    game_random_seed.set(ctx, seed);
    return (seed >> 16) & 0x7fff;
}

void set_hidden(guest_context& ctx, u32 instance, bool on) {
    if (instance == 0) return;
    const mesh_instance m(ctx, instance);
    m.set_flags(on ? (m.flags() | hidden) : (m.flags() & ~hidden));
}

// Zeroing the slot after the release makes a second release do nothing and keeps later users from
// reaching the freed instance.
void slot_release(guest_context& ctx, u32 slot) {
    const u32 instance = guest_read32(ctx, slot);
    if (instance == 0) return;
    call<mesh_instance_release_chain>(ctx, instance);
    guest_write32(ctx, slot, 0);
}

struct tracer_frame : guest_record {
    static constexpr u32 record_size = 16 + 3 * long_vector::record_size;
    GUEST_SUBRECORD(long_vector, delta, 16);
    GUEST_SUBRECORD(long_vector, direction, 28);
    GUEST_SUBRECORD(long_vector, end, 40);
    using guest_record::guest_record;
};

// Texture frame F into the first primitive of the flash.
void flash_texture(guest_context& ctx, const mesh_primitive& q, u32 frame_address, bool rotated) {
    const texture_frame f(ctx, frame_address);
    q.set_colour_lookup(f.clut());
    // The page comes from the frame, but the blending bits stay those of the primitive, so
    // changing the picture does not change how the flash blends.
    q.set_page_byte((u8)((u8)f.page() | (q.page_byte() & mesh_primitive_bits::blending_mask)));
    const u16 a = f.corner0_uv(), b = f.corner1_uv(), c = f.corner2(), d = f.corner3();
    // When rotated, the corners take the pairs in the order c, d, a, b; otherwise a, b, c, d.
    const u16 order[4] = {rotated ? c : a, rotated ? d : b, rotated ? a : c, rotated ? b : d};
    for (u32 k = 0; k < 4; ++k) q.set_texture_pair(k, order[k]);
}

// A uniform scale in the instance's own matrix.
void flash_scale(guest_context& ctx, u32 instance, s16 size) {
    const gte_matrix own(ctx, mesh_instance(ctx, instance).local_matrix());
    // Each word covers two 16-bit matrix elements, and words 0, 2 and 4 hold the diagonal elements
    // 0, 4 and 8 in their low halves. For a size of 0 or more the high halves are 0, which leaves
    // a pure scale.
    const u32 word = (u32)(s32)size;
    own.set_rotation_word(0, word), own.set_rotation_word(1, 0), own.set_rotation_word(2, word);
    own.set_rotation_word(3, 0), own.set_rotation_word(4, word);
}

}  // namespace

GUEST_FUNCTION(0x8006b32c, tracer_create, (u32 slot, s16 y_scale) -> void) {
    charge(ctx, 30);
    const u32 instance = call<mesh_instance_create>(ctx, mesh_descriptor(ctx, tracer_descriptor), 0u);
    // The slot is overwritten whatever it held, and before the check for failure, so that a failed
    // creation leaves 0 in it. An instance still in the slot must be released first or its address
    // is lost.
    guest_write32(ctx, slot, instance);
    if (instance == 0) {
        log_printf("tracer_create: no tracer instance, slot %08x stays empty\n", slot);
        return;
    }
    const mesh_instance m(ctx, instance);
    call<mesh_instance_use_polar_shape>(ctx, m);
    m.set_fade(tracer_depth);
    // Element 4 scales the ribbon across its width. tracer_place later rewrites only element 8 of
    // this matrix, so the width set here lasts for the life of the tracer.
    gte_matrix(ctx, m.local_matrix()).set_m(4, y_scale);
    call<mesh_instance_attach>(ctx, m, render_view(ctx, main_view(ctx)), 0);
    m.set_flags(m.flags() | hidden);
    m.set_draw_mode(facing_draw_mode);
}

// Shows a random piece of the segment at a random distance from its start, so repeated shots along
// one line look different.
GUEST_FUNCTION(0x8006b3fc, tracer_place, (u32 instance, short_vector start, short_vector end) -> void) {
    charge(ctx, 60);
    if (instance == 0) return;
    const mesh_instance m(ctx, instance);
    guest_frame_of<tracer_frame> frame(ctx);
    const long_vector d = frame->delta(), n = frame->direction(), e = frame->end();
    for (u32 k = 0; k < 3; ++k) d.set_v(k, (s32)end.v(k) - start.v(k));
    const s32 length = (s32)call<fixed_sqrt>(ctx, d.x() * d.x() + d.y() * d.y() + d.z() * d.z());
    const s32 r = (s32)random_next(ctx);
    // For a length of 2176 the visible part runs from 2176 * 64 / 1088 = 128 up to 2176 * 1087 /
    // 1088 = 2174.
    const s32 visible = guest_sdiv(length * ((r & 1023) + tracer_shortest), tracer_length_steps).quot;
    s32 offset = 0;
    // The remainder stays below length - visible, so the piece ends before the segment does:
    // length 2176 with 128 visible gives offsets 0 to 2047. A length of 0 makes visible 0 too, and
    // the test then avoids a division by zero.
    if (visible != length) offset = guest_sdiv((s32)random_next(ctx), length - visible).rem;
    call<vector_normalize_scaled>(ctx, d, n);
    const gte_matrix placement(ctx, m.placement());
    // The direction counts 4096 as one, hence the shift by 12 after the product.
    for (u32 k = 0; k < 3; ++k) placement.set_t(k, start.v(k) + ((n.v(k) * offset) >> 12));
    for (u32 k = 0; k < 3; ++k) e.set_v(k, end.v(k));
    call<matrix_look_at>(ctx, placement, e, long_vector(ctx, target_up_vector));
    m.set_flags(m.flags() & ~hidden);
    // The shared ribbon runs from z 0 to 16 * 256 = 4096, and 4096 is a scale of one, so storing
    // the visible length as the z scale makes the ribbon exactly that long.
    gte_matrix(ctx, m.local_matrix()).set_m(8, (s16)visible);
}

GUEST_FUNCTION(0x8006b638, mesh_instance_hide, (u32 instance) -> void) {
    charge(ctx, 4);
    set_hidden(ctx, instance, true);
}

GUEST_FUNCTION(0x8006b3c0, mesh_slot_release, (u32 slot) -> void) {
    charge(ctx, 10);
    slot_release(ctx, slot);
}

// The two instances are independent: if one cannot be created the other is still set up. Only the
// first gets the facing draw mode, and only the second gets a depth bias.
GUEST_FUNCTION(0x8006bd08, muzzle_flash_create, (u32 first_slot, u32 second_slot) -> void) {
    charge(ctx, 40);
    const render_view view(ctx, main_view(ctx));
    const u32 first = call<mesh_instance_from_asset>(ctx, flash_asset_first, 0u);
    guest_write32(ctx, first_slot, first);
    if (first != 0) {
        const mesh_instance m(ctx, first);
        m.set_draw_mode(facing_draw_mode);
        m.set_flags(m.flags() | hidden);
        call<mesh_instance_attach>(ctx, m, view, 0);
    } else {
        log_printf("muzzle_flash_create: no first flash instance, slot %08x stays empty\n", first_slot);
    }
    const u32 second = call<mesh_instance_from_asset>(ctx, flash_asset_second, 0u);
    guest_write32(ctx, second_slot, second);
    if (second != 0) {
        const mesh_instance m(ctx, second);
        m.set_depth_bias(flash_depth);
        m.set_flags(m.flags() | hidden);
        call<mesh_instance_attach>(ctx, m, view, 0);
    } else {
        log_printf("muzzle_flash_create: no second flash instance, slot %08x stays empty\n", second_slot);
    }
}

GUEST_FUNCTION(0x8006b64c, muzzle_flash_show,
               (u32 first, u32 second, gte_matrix muzzle, long_vector point, s16 base) -> void) {
    charge(ctx, 60);
    const u32 instances[2] = {first, second};
    for (u32 instance : instances) {
        if (instance == 0) continue;
        const gte_matrix placement(ctx, mesh_instance(ctx, instance).placement());
        for (u32 k = 0; k < 3; ++k) placement.set_t(k, point.v(k));
        set_hidden(ctx, instance, false);
    }

    // This draw picks the case, and a second draw below picks the size; an unknown case skips the
    // second draw.
    const u32 choice = random_next(ctx) % flash_cases;
    const u32 code = guest_read32(ctx, flash_switch_table + 4 * choice);
    const flash_case* chosen = nullptr;
    for (const flash_case& c : flash_case_list)
        if (c.address == code) chosen = &c;
    // With no known case the flash is still shown, placed and turned, but keeps the scale and
    // texture it had before.
    if (chosen == nullptr) {
        log_printf("muzzle_flash_show: size choice %u names %08x, not a known case; size and frame kept\n", choice,
                   code);
    } else {
        // A base size below 2 makes B/2 zero: the guest division's remainder stands.
        const s32 half = base >> 1, quarter = base >> 2;
        // A base of 100 gives half 50 and quarter 25: rotated cases take sizes 50 to 99, the
        // others 75 to 124.
        const s32 from = chosen->rotated ? half : half + quarter;
        const s16 size = (s16)(from + guest_sdiv((s32)random_next(ctx), half).rem);
        // Only the first instance changes its texture, while both get the same size below.
        if (first != 0) {
            const mesh_primitive q(ctx, mesh_instance(ctx, first).primitives());
            flash_texture(ctx, q, guest_read32(ctx, chosen->frame_word), chosen->rotated);
        }
        for (u32 instance : instances)
            if (instance != 0) flash_scale(ctx, instance, size);
    }

    for (u32 instance : instances) {
        if (instance == 0) continue;
        const gte_matrix placement(ctx, mesh_instance(ctx, instance).placement());
        // Words 0 to 3 carry elements 0 to 7. The ninth is written alone as a halfword, and the
        // translation set above stays.
        for (u32 w = 0; w < 4; ++w) placement.set_rotation_word(w, muzzle.rotation_word(w));
        placement.set_m(8, muzzle.m(8));
    }
}

// Takes the instances themselves, not their slots, and leaves them allocated for the next shot.
GUEST_FUNCTION(0x8006bce4, mesh_instance_pair_hide, (u32 first, u32 second) -> void) {
    charge(ctx, 6);
    set_hidden(ctx, first, true);
    set_hidden(ctx, second, true);
}

GUEST_FUNCTION(0x8006bdb4, mesh_slot_pair_release, (u32 first_slot, u32 second_slot) -> void) {
    charge(ctx, 14);
    slot_release(ctx, first_slot);
    slot_release(ctx, second_slot);
}
