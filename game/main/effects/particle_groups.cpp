// Particle groups: one heap block per group with its particles, a node of
// draw list 4 and an item in the world render view. What the particles do is
// the particle type's (its init, per-frame and draw functions); here are the
// group's creation, its per-frame and draw handlers, stopping and destroying.
#include "game/kernel/draw_lists.h"
#include "game/kernel/heap.h"
#include "game/kernel/render_views.h"
#include "game/library/clib.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/records/game_flow_record.h"
#include "game/records/handle_slot.h"
#include "runtime/core/events.h"
#include "runtime/core/log.h"

namespace {

namespace bits = particle_group_bits;

constexpr s32 near_depth = 110;  // world units in front of the camera


s32 saturate16(s64 v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : (s32)v; }

// The coprocessor's matrix-vector product with a translation: (T << 12 +
// M v) >> 12 per row, saturated to 16 bits.
void transform(const gte_matrix& m, const s32 v[3], const s32 t[3], s32 out[3]) {
    for (u32 r = 0; r < 3; ++r) {
        // The translation is raised to the products' 12 fraction bits and summed in 64 bits, so no
        // sum overflows before the shift: t 100 plus a row of 4096, 0, 0 times a v of 5, 0, 0
        // gives 105.
        s64 sum = (s64)t[r] << 12;
        for (u32 c = 0; c < 3; ++c) sum += (s64)m.at_rc(r, c) * v[c];
        out[r] = saturate16(sum >> 12);
    }
}

// The group's origin less than 110 in front of the world view's camera, or behind it.
bool too_near(guest_context& ctx, const particle_group& g) {
    const gte_matrix local(ctx, g.local_matrix()), place(ctx, g.placement());
    const s32 lt[3] = {(s16)local.t(0), (s16)local.t(1), (s16)local.t(2)};
    const s32 pt[3] = {place.t(0), place.t(1), place.t(2)};
    s32 world[3];
    transform(place, lt, pt, world);
    const render_view v(ctx, main_view(ctx));
    const gte_matrix camera = v.rotation();
    s32 d[3];
    // The camera's translation is its position, so it is subtracted before the rotation and the
    // second transform gets a zero translation.
    for (u32 k = 0; k < 3; ++k) d[k] = (s16)(world[k] - (s16)camera.t(k));
    const s32 zero[3] = {0, 0, 0};
    s32 view[3];
    transform(camera, d, zero, view);
    return view[2] < near_depth;
}

}  // namespace

// Lays the block out in one run: the record, the group's own matrix if it needs one, the
// particles, the type's state, then any copied parameters. The cursor must step through the same
// parts as the size sum. Returns the block's address, or 0 when the heap has no room.
GUEST_FUNCTION(0x8008a7b8, particle_group_create, (particle_template t, u32 placement, u32 translation) -> u32) {
    charge(ctx, 60);
    const particle_type type(ctx, t.type());
    const u32 flags = t.flags();
    const bool own_placement = placement == 0 || (flags & bits::copy_placement);
    const u32 elements = (u32)t.capacity() * type.element_size();
    u32 size = particle_group::record_size + elements + type.state_size();
    if (own_placement) size += gte_matrix::record_size;
    if (flags & bits::copy_params) size += type.params_size();
    const u32 block = call<heap_alloc>(ctx, size, particle_group_heap_tag);
    if (block == 0) {
        log_printf("particle group: no room for %u bytes\n", size);
        return 0;
    }
    const particle_group g(ctx, block);
    u32 cursor = block + particle_group::record_size;
    u32 place = placement;
    // Without the copy flag the group works from the caller's matrix itself, so it follows later
    // changes there and that matrix must outlive it.
    if (own_placement) {
        const gte_matrix own(ctx, cursor);
        if (placement == 0) {
            own.set_identity();
        } else {
            const gte_matrix from(ctx, placement);
            for (u32 i = 0; i < 9; ++i) own.set_m(i, from.m(i));
            for (u32 i = 0; i < 3; ++i) own.set_t(i, from.t(i));
        }
        place = cursor;
        cursor += gte_matrix::record_size;
    }
    const gte_matrix local(ctx, block + particle_group::local_matrix_offset);
    local.set_rotation_identity();
    for (u32 i = 0; i < 3; ++i) local.set_t(i, translation != 0 ? short_vector(ctx, translation).v(i) : 0);
    g.set_local_matrix(local.at);
    g.set_elements(cursor);
    cursor += elements;
    g.set_state(cursor);
    cursor += type.state_size();
    if (flags & bits::copy_params) {
        call<mem_copy>(ctx, cursor, t.params(), type.params_size());
        g.set_params(cursor);
    } else {
        // Not copied: the group points at the template's parameters, which must stay in place as
        // long as the group uses them.
        g.set_params(t.params());
    }
    g.set_capacity(t.capacity());
    g.set_life((s16)t.life());
    g.set_delay(t.delay());
    g.set_init(type.init());
    g.set_per_frame(type.per_frame());
    g.set_draw(type.draw());
    call<draw_list_add>(ctx, particle_list_id, block, place, flags);
    g.set_view_item(call<view_item_create>(ctx, block, render_view(ctx, main_view(ctx)), 0u));
    // Init comes last so that it finds the group complete; the placement and flags are handed over
    // only through draw_list_add above.
    if (const u32 init = g.init()) call_address(ctx, init, block);
    return block;
}

// Counts the delay, then the life, then lets the type update its particles. A hidden group, or one
// held by the world mode, returns before either clock moves, so it resumes where it stood.
GUEST_FUNCTION(0x8008a4e4, particle_group_tick, (particle_group g) -> void) {
    charge(ctx, 30);
    u32 f = g.flags();
    if (f & bits::hidden) return;
    if (game_flow(ctx).world_mode() != 0 && !(f & bits::runs_in_hold)) return;
    // A delay of 2 lets two ticks pass and starts the group on the third, which already counts its
    // life and can run the update.
    if (g.delay() != 0) {
        g.set_delay((u8)(g.delay() - 1));
    } else {
        f |= bits::started;
        g.set_flags(f);
    }
    if (!(f & bits::started)) return;
    // From here the flags are read afresh for each write: f lacks the bits set below, and storing
    // it would drop them.
    if ((f & bits::depth_cull) && too_near(ctx, g)) g.set_flags(g.flags() | bits::skip_draw);
    // A life of -1 is not counted. Otherwise the group ends on the tick that takes it below 0: a
    // life of 2 goes 1, 0, -1 and ends on the third. Ending is only a mark; the type's per-frame
    // function has to destroy the group.
    if (g.life() != -1) {
        g.set_life((s16)(g.life() - 1));
        if (g.life() == -1) g.set_flags(g.flags() | bits::ending);
    }
    // Holds back a single update; the delay and life have already been counted.
    if (f & bits::skip_update) {
        g.set_flags(g.flags() & ~bits::skip_update);
        return;
    }
    // This must stay the last step: the update may destroy the group, as puff_particles_update
    // does, and g cannot be used after that.
    if (const u32 per_frame = g.per_frame()) call_address(ctx, per_frame, g.at);
}

GUEST_FUNCTION(0x8008a710, particle_group_draw, (particle_view_item item, render_view view) -> void) {
    charge(ctx, 16);
    const particle_group g(ctx, item.owner());
    const u32 f = g.flags();
    if ((f & bits::hidden) || (item.argument() & particle_view_item_bits::not_drawn) || g.draw() == 0 ||
        !(f & bits::started))
        return;
    // One draw call uses the mark up; the tick sets it again while depth culling finds the group
    // too near.
    if (f & bits::skip_draw) {
        g.set_flags(f & ~bits::skip_draw);
        return;
    }
    call_address(ctx, g.draw(), g.at, view.at);
}

GUEST_FUNCTION(0x8008a790, particle_view_item_create, () -> u32) {
    charge(ctx, 8);
    const u32 item = call<heap_alloc>(ctx, particle_view_item::record_size, particle_view_item_heap_tag);
    if (item == 0) log_printf("particle view item: no room\n");
    return item;
}

// A started group is only marked, so its particles can finish; puffs, for example, go on until
// their progress reaches 4096. One not yet started is destroyed at once, so callers should give up
// the address, as part_particles_disable does.
GUEST_FUNCTION(0x8008aab8, particle_group_stop, (particle_group g) -> void) {
    charge(ctx, 10);
    if (g.flags() & bits::started) {
        g.set_life(0);
        g.set_flags(g.flags() | bits::ending);
    } else {
        call<particle_group_destroy>(ctx, g);
    }
}

GUEST_FUNCTION(0x8008aa68, particle_group_destroy, (particle_group g) -> void) {
    charge(ctx, 16);
    // The view item goes first, while the group that refers to it still exists.
    if (g.view_item() != 0) {
        call<view_item_destroy>(ctx, g.view_item_slot(), render_view(ctx, main_view(ctx)));
        g.set_view_item(0);
    }
    guest_frame_of<handle_slot_frame> frame(ctx);
    const handle_slot handle = frame->slot();
    handle.set_target(g.at);
    call<draw_node_free>(ctx, handle, 1u);
}

GUEST_FUNCTION(0x8008aafc, particle_groups_shutdown, () -> void) {
    charge(ctx, 10);
    const draw_list list = particle_draw_list(ctx);
    // The head is read again each time, since a destroyed group cannot be asked for its successor.
    for (u32 first = list.first_node(); first != list.node_sentinel(); first = list.first_node()) {
        call<particle_group_destroy>(ctx, particle_group(ctx, first));
        // Without this test a group that fails to leave the list would keep the loop running
        // forever.
        if (list.first_node() == first) {
            log_printf("particle shutdown: group %08x stays in the list\n", first);
            break;
        }
    }
}
