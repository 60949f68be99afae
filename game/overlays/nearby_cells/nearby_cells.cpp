// The ground wave: gathering the vertices and their heights, the per-frame
// step (amplitude, the band of displaced vertices, hits and pushes on the
// objects in the ring, growth), and the free that restores the ground.
#include "game/declarations/overlays/nearby_cells/nearby_cells_decl.h"

#include "game/kernel/heap.h"
#include <initializer_list>

#include "game/library/clib.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/records/damage_message.h"
#include "game/records/game_object.h"
#include "game/records/map_vertex.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

using namespace nearby_cells;

namespace {

// An unsigned division whose divisor comes from the parameter block; a zero
// divisor gives the processor's result after the game's trap.
u32 params_quotient(u32 a, u32 b, const char* what) {
    if (b == 0) log_printf("ground wave: %s is 0; the division takes the processor's result\n", what);
    return guest_udiv(a, b).quot;
}

// Blocks are freed in the order listed and a 0 is skipped, so a caller can pass arrays that may
// already be gone.
void release_all(guest_context& ctx, std::initializer_list<u32> blocks) {
    for (u32 b : blocks)
        if (b != 0) call<heap_free>(ctx, b);
}

// The direction to normalise, in a frame of its own.
struct push_frame : guest_record {
    static constexpr u32 record_size = 16 + long_vector::record_size;
    GUEST_SUBRECORD(long_vector, direction, 16);
    using guest_record::guest_record;
};

// Walks the object list once, comparing squared distances from the centre with squared limits, so
// no root is needed. The push and the hit are tested separately, so one object can get both in the
// same step.
void objects_pass(guest_context& ctx, const nearby_cells_record& r, const nearby_cells_params& p, s32 inner_sq,
                  s32 outer_sq) {
    const u32 sentinel = object_list(ctx).at, player = player_object(ctx);
    const s32 centre[3] = {r.centre(0), r.centre(1), r.centre(2)};
    const s32 travelled = r.radius() - p.start_radius();
    // The link to the next object is read after the push and hit calls, so those must leave the
    // object's list link readable.
    for (u32 at = object_list(ctx).next(); at != sentinel; at = game_object(ctx, at).next()) {
        charge(ctx, 24);
        if ((p.flags() & nearby_cells_bits::player_only) && at != player) continue;
        const game_object o(ctx, at);
        const s32 d[3] = {o.position(0) - centre[0], o.position(1) - centre[1], o.position(2) - centre[2]};
        const s32 dist = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        // The push reaches further in than the hit ring. With a start radius of 100, a radius of
        // 500 and a half width of 50, objects between 400 and 550 are pushed, but those between
        // 450 and 550 are hit. The strict comparison also leaves out an object exactly at the
        // centre, which would have no direction to normalise.
        if ((p.flags() & nearby_cells_bits::push) && dist < outer_sq && (u32)(travelled * travelled) < (u32)dist) {
            guest_frame_of<push_frame> frame(ctx);
            const long_vector v = frame->direction();
            for (u32 i = 0; i < 3; ++i) v.set_v(i, d[i]);
            call<vector_normalize_scaled>(ctx, v, v);
            // One parameter word serves twice: masked bits give the push strength here and its low
            // 16 bits give the damage below. The direction is normalised with its height included
            // but pushed with y at 0, so an object well above or below the centre is pushed less.
            const s32 s = (s32)((p.hit_word() & push_strength_mask) << push_strength_shift);
            call<object_push>(ctx, o, v.x() * s, 0, v.z() * s, push_lock, 0);
        }
        if (inner_sq < dist && dist < outer_sq) {
            const damage_message m = hit_damage_message(ctx);
            m.set_flags(0);
            // Two 16-bit coordinates share the word, x in the low half and y in the high half: x 5
            // and y 2 give 0x00020005.
            m.set_impact_xy((u32)(u16)o.position(0) | (u32)(u16)o.position(1) << 16);
            m.set_impact_z((u16)o.position(2));
            m.set_info(hit_info);
            m.set_damage((u16)p.hit_word());
            m.set_damage_class(0);
            call<object_post_hit>(ctx, current_object(ctx), o, m);
        }
    }
}

}  // namespace

// Builds the wave's record and returns its address, or 0 after freeing whatever had been allocated
// up to the failure. The record keeps the address of the parameter block, which the step reads
// each time, so that block must outlive the wave.
u32 nearby_cells_collect(guest_context& ctx, const image_ref& image, const nearby_cells_tags& tags,
                         const long_vector& centre, const nearby_cells_params& p) {
    charge(ctx, 80);
    const s32 capacity = p.capacity();
    // The full array's size must be a word the heap can be asked for.
    if (capacity < 0 || (u32)capacity > largest_capacity) {
        log_printf("ground wave: a capacity of %d vertices is refused\n", capacity);
        return 0;
    }
    const u32 record = call<heap_alloc>(ctx, nearby_cells_record::record_size, image.address(tags.record));
    if (record == 0) {
        log_printf("ground wave: no memory for the record\n");
        return 0;
    }
    const nearby_cells_record r(ctx, record);
    for (u32 i = 0; i < 3; ++i) r.set_centre(i, (s16)centre.v(i));
    const u32 full = call<heap_alloc>(ctx, (u32)capacity * nearby_cells_entry::record_size, image.address(tags.full));
    if (full == 0) {
        log_printf("ground wave: no memory for %d vertex entries\n", capacity);
        release_all(ctx, {record});
        return 0;
    }
    u32 n = call<world_geometry_collect_coarse>(ctx, centre, (s32)p.end_radius(), (u32)capacity, full, gather_options,
                                                gather_height_limit);
    // The collector writes at most the capacity; a larger count is not trusted.
    if (n > (u32)capacity) {
        log_printf("ground wave: %u vertices reported for a capacity of %d\n", n, capacity);
        n = (u32)capacity;
    }
    // The count is stored after the clamp because the loops in the step and the free trust it as
    // the bound of both arrays.
    r.set_count((s32)n);
    const u32 saved = call<heap_alloc>(ctx, n * 4, image.address(tags.saved));
    if (saved == 0) {
        log_printf("ground wave: no memory for %u saved heights\n", n);
        release_all(ctx, {full, record});
        return 0;
    }
    r.set_saved_y(saved);
    // The resting heights are copied before any step moves a vertex. Each step computes from these
    // copies, so displacements do not add up from frame to frame.
    for (u32 i = 0; i < n; ++i) {
        charge(ctx, 8);
        const nearby_cells_entry e = table_entry<nearby_cells_entry>(ctx, full, i);
        guest_write32(ctx, saved + 4 * i, (u32)(s32)map_vertex(ctx, e.vertex()).y());
    }
    // A completely filled array is kept as it is. Otherwise the entries move to a block of their
    // exact size, and the large one is freed only after the copy.
    if (n == (u32)capacity) {
        r.set_entries(full);
    } else {
        const u32 trimmed = call<heap_alloc>(ctx, n * nearby_cells_entry::record_size, image.address(tags.trimmed));
        if (trimmed == 0) {
            log_printf("ground wave: no memory for %u vertex entries\n", n);
            release_all(ctx, {saved, full, record});
            return 0;
        }
        r.set_entries(trimmed);
        call<mem_copy>(ctx, trimmed, full, n * nearby_cells_entry::record_size);
        call<heap_free>(ctx, full);
    }
    r.set_radius(p.start_radius());
    r.set_amplitude(0);
    // With a start of 100, an end of 1000, a growth of 10 and a peak of 3000, the travel is 900,
    // the first quotient 30, the amplitude step 100 and the turn radius 400. A travel shorter than
    // three growth steps makes the first quotient 0, so the second division then has a zero
    // divisor too.
    const u32 travel = p.end_radius() - (u32)p.start_radius();
    const u32 q = params_quotient(travel, 3 * (u32)p.growth(), "the growth");
    r.set_amplitude_step((s32)params_quotient(p.peak(), q, "the travel in thirds of growth steps"));
    r.set_turn_radius(p.start_radius() + (s32)(travel / 3));
    r.set_params(p.at);
    return record;
}

void nearby_cells_step(guest_context& ctx, const nearby_cells_record& r) {
    charge(ctx, 60);
    const nearby_cells_params p(ctx, r.params());
    // Once the radius has passed the end, the heights are restored and the arrays freed instead of
    // taking another step. The radius stays past the end, so a further call lands in the free
    // again, which then finds no arrays.
    if (p.end_radius() < (u32)r.radius()) {
        nearby_cells_free(ctx, r);
        return;
    }
    // The rise covers the first third of the travel and the fall the other two, so the fall uses
    // half the step to bring the amplitude back near 0.
    if (r.radius() > r.turn_radius())
        r.set_amplitude(r.amplitude() - (r.amplitude_step() >> 1));
    else
        r.set_amplitude(r.amplitude() + r.amplitude_step());
    const s32 half = (s32)(p.band_width() >> 1);
    const s32 inner = r.radius() - half, outer = r.radius() + half;
    const s32 inner_sq = inner * inner, outer_sq = outer * outer;
    const s32 lift = r.amplitude() >> amplitude_shift;
    for (s32 i = 0; i < r.count(); ++i) {
        charge(ctx, 10);
        const nearby_cells_entry e = r.entry((u32)i);
        const s32 saved = (s32)guest_read32(ctx, r.saved_y() + 4 * (u32)i);
        // The entry's distance is compared with squared limits, so it must itself be a square. A
        // vertex outside the band is written back to its saved height, which levels the ground
        // again behind the wave.
        const bool in_band = (u32)inner_sq < e.distance() && e.distance() < (u32)outer_sq;
        map_vertex(ctx, e.vertex()).set_y((s16)(in_band ? saved - lift : saved));
    }
    objects_pass(ctx, r, p, inner_sq, outer_sq);
    // The radius grows last, so the vertices and the objects of one step are tested against the
    // same ring.
    r.set_radius(r.radius() + p.growth());
}

void nearby_cells_free(guest_context& ctx, const nearby_cells_record& r) {
    charge(ctx, 30);
    // A record already freed holds no arrays: nothing to restore or release.
    if (r.entries() == 0 || r.saved_y() == 0) {
        release_all(ctx, {r.entries(), r.saved_y()});
        r.set_entries(0);
        r.set_saved_y(0);
        return;
    }
    // The heights must go back before the saved array is released. The two pointers are then
    // zeroed, which is what makes a second call harmless; the record block itself is not freed
    // here.
    for (s32 i = 0; i < r.count(); ++i) {
        charge(ctx, 8);
        map_vertex(ctx, r.entry((u32)i).vertex()).set_y((s16)guest_read32(ctx, r.saved_y() + 4 * (u32)i));
    }
    call<heap_free>(ctx, r.entries());
    call<heap_free>(ctx, r.saved_y());
    r.set_entries(0);
    r.set_saved_y(0);
}

// ---- The rows of each image ------------------------------------------------------

#define QEL_NEARBY_CELLS_ROW_BODIES(ov, first)                                                                   \
    GUEST_OVERLAY_FUNCTION(ov, first + step_at, nearby_cells_step_##ov, (nearby_cells_record record) -> void) { \
        nearby_cells_step(ctx, record);                                                                          \
    }                                                                                                            \
    GUEST_OVERLAY_FUNCTION(ov, first + free_at, nearby_cells_free_##ov, (nearby_cells_record record) -> void) { \
        nearby_cells_free(ctx, record);                                                                          \
    }
// Each listed image gets its own step and free rows around the shared routines, while the collect
// row below is defined for one image with its own heap tags.
QEL_NEARBY_CELLS_IMAGES(QEL_NEARBY_CELLS_ROW_BODIES)
#undef QEL_NEARBY_CELLS_ROW_BODIES

GUEST_OVERLAY_FUNCTION(tovak4e, nearby_cells_in_tovak4e.collect, nearby_cells_collect_tovak4e,
                       (long_vector centre, nearby_cells_params params) -> u32) {
    return nearby_cells_collect(ctx, tovak4e_image, nearby_cells_tags_tovak4e, centre, params);
}
