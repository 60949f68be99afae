// The world render driver: owns the world renderer's state for a level
// session, blends the live render settings toward the level's or a settings
// zone's, applies them to the world view, builds the visible cell list and
// draws the world mesh.
#include "game/kernel/display.h"
#include "game/kernel/heap.h"
#include "game/kernel/render_views.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/weapons/weapons.h"
#include "game/declarations/main/world/world.h"
#include "game/records/area_entry.h"
#include "game/records/collision_grid.h"
#include "game/records/level_entry.h"
#include "game/records/render_view.h"
#include "game/records/zone.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/events.h"
#include "runtime/core/gte.h"
#include "runtime/core/guest_arith.h"

namespace {
// Differs from 0, which means "in no zone", so the first frame set-up sees a zone change and loads
// settings even when the reference point lies in no zone at all.
constexpr u32 no_zone_yet = 0xffffffff;
constexpr s32 far_reference = 0x7fffffff;
constexpr s32 teleport_distance_sq = 40000;  // a move of more than 200 units in a frame
constexpr u32 render_zone_kind = 0x40;       // zone flag of render settings zones
constexpr u16 depth_cue_mode_on = 6;
constexpr u32 view_translation_scratch = 0x1f800014;  // three s32

world_render_params_record params(guest_context& ctx) { return world_render_params(ctx); }

level_entry current_level(guest_context& ctx) { return level_table(ctx, (u32)game_progress(ctx).level()); }

world_render_settings level_settings(guest_context& ctx) {
    return world_render_settings(ctx, current_level(ctx).world_settings_address());
}

// The zone holds an index into the override table, not a pointer. z must be a real zone: callers
// rule out both 0 and no_zone_yet before they come here.
world_render_settings override_record(guest_context& ctx, u32 z) {
    return table_entry<world_render_settings>(ctx, world_render_override_table, zone(ctx, z).render_settings());
}

// The target of one blended value, times 65536.
s32 target_value(const world_render_settings& s, u32 i) {
    using namespace render_value;
    // The targets are 16.16 fixed point like the current values and increments, so a slow blend
    // can move by less than one unit per frame. An index not listed gives 0.
    switch (i) {
    case projection: return s.projection() * 65536;
    case far_distance: return s.far_distance() * 65536;
    case red: case green: case blue: return s.far_colour(i - red) * 65536;
    case fog_near: return s.fog_near() * 65536;
    case fog_far: return s.fog_far() * 65536;
    case depth_cue_start: return s.depth_cue_start() * 65536;
    case depth_cue_end: return s.depth_cue_end() * 65536;
    }
    return 0;
}

// The values step_and_apply advances and finally sets to their targets. A value that take_up gives
// an increment must be listed here too, or it would never move.
constexpr u32 blended[] = {render_value::projection, render_value::far_distance, render_value::red,
                           render_value::green,      render_value::blue,         render_value::fog_near,
                           render_value::fog_far,    render_value::depth_cue_start, render_value::depth_cue_end};

// Pending fields get their per-frame increments over the live blend steps.
// step_and_apply's frame: the far colour for the view.
struct colour_frame : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_SUBRECORD(short_vector, colour, 16);
    using guest_record::guest_record;
};

// world_render_frame_setup's frame: the reference point above the slots of
// the outgoing arguments.
struct setup_frame : guest_record {
    static constexpr u32 record_size = 48;
    GUEST_SUBRECORD(long_vector, reference, 32);
    using guest_record::guest_record;
};

// Turns each pending change into one increment per frame: the distance from the current value to
// the target, divided by the steps left. Going from 1000 to 1600 in 30 steps gives 600 * 65536 /
// 30 = 1310720, which is 20 units a frame.
void take_up(guest_context& ctx, const world_render_params_record& p) {
    using namespace render_setting_bits;
    const world_render_settings live = p.live();
    const s32 steps = live.blend_steps();
    auto step = [&](u32 i) {
        // A blended field may only be pending while steps remain; the count is the divisor below.
        if (steps == 0) guest_break(ctx, world_render_frame_setup::address);
        p.set_increment(i, guest_sdiv(target_value(live, i) - p.current(i), steps).quot);
    };
    // Consuming the bit makes each change count once. If it stayed set, the first frame after the
    // blend had run down to 0 steps would end in the break above.
    auto handled = [&](u16 bit) {
        if ((live.flags() & bit) == 0) return false;
        live.set_flags((u16)(live.flags() & ~bit));
        return true;
    };
    // These are switches, not quantities, so they take effect in this frame however many blend
    // steps are left.
    if (handled(world_flags)) {
        const u16 f = live.world_flags();
        p.set_world_flags(f);
        world_depth_cue_mode.set(ctx, (f & world_flag_bits::depth_cue) ? depth_cue_mode_on : 0);
        call<sky_shown_set>(ctx, (f & world_flag_bits::sky_shown) ? 1u : 0u);
    }
    if (handled(projection)) step(render_value::projection);
    if (handled(far_distance)) step(render_value::far_distance);
    if (handled(fog)) step(render_value::fog_near), step(render_value::fog_far);
    if (handled(depth_cue)) step(render_value::depth_cue_start), step(render_value::depth_cue_end);
    if (handled(far_colour)) step(render_value::red), step(render_value::green), step(render_value::blue);
}

// One blend step; the last one lands every value exactly on its target. The
// view then takes the values.
void step_and_apply(guest_context& ctx, const world_render_params_record& p, const render_view& view) {
    const world_render_settings live = p.live();
    // With no steps left the view is not touched at all: the values applied by the last step stay
    // in force until a new count is set.
    if (live.blend_steps() == 0) return;
    // Counted down before the values move, so a count of 1 reaches 0 here and goes straight to the
    // targets, ignoring the increments.
    live.set_blend_steps((u16)(live.blend_steps() - 1));
    for (u32 i : blended) {
        charge(ctx, 4);
        if (live.blend_steps() != 0) {
            p.set_current(i, p.current(i) + p.increment(i));
        } else {
            // Setting the target directly removes what the division dropped. A distance of 100
            // over 3 steps has the increment 2184533, and three of those make 6553599, one short
            // of 6553600.
            p.set_increment(i, 0);
            p.set_current(i, target_value(live, i));
        }
    }
    charge(ctx, 40);
    view.set_projection((u16)(p.current(render_value::projection) >> 16));
    call<world_view_setup>(ctx);
    call<view_cone_compute>(ctx);
    // Shifting by 16 drops the fraction, and the depth shift turns the distance into table
    // entries. A far distance of 8192 with a depth shift of 2 gives 2048 entries, the deepest
    // being 2047.
    p.set_deepest_ot_entry(guest_sra(p.current(render_value::far_distance), 16 + view.depth_shift()) - 1);
    guest_frame_of<colour_frame> f(ctx);
    const short_vector colour = f->colour();
    // Shifting by 12 instead of 16 keeps four fraction bits for the view's far colour: 128 becomes
    // 2048. The clear colour below drops them again, 2048 >> 4 = 128.
    for (u32 i = 0; i < 3; ++i) colour.set_v(i, (s16)(p.current(render_value::red + i) >> 12));
    call<view_set_far_colour>(ctx, view.at, colour.at);
    call<display_set_clear_colour>(ctx, (u32)((colour.x() >> 4) & 255), (u32)((colour.y() >> 4) & 255),
                                   (u32)((colour.z() >> 4) & 255));
    call<view_set_fog_range>(ctx, view.at, (u32)(p.current(render_value::fog_near) >> 16),
                             (u32)(p.current(render_value::fog_far) >> 16));
    call<depth_cue_tables_update>(ctx);
}
}  // namespace

// The override's fields over the level's own settings; every field pending.
GUEST_FUNCTION(0x80065f68, world_render_settings_load, (world_render_settings o) -> void) {
    using namespace render_setting_bits;
    const world_render_settings live = params(ctx).live();
    charge(ctx, 40);
    // The copy has to come first, since it would overwrite any override field already merged in.
    live.copy_from(level_settings(ctx));
    // Fields the override leaves out are pending as well: after a direct move from another zone
    // they still have to blend back to the level's values.
    live.set_flags(all);
    live.set_blend_steps(o.blend_steps());
    const u16 f = o.flags();
    if (f & world_flags) live.set_world_flags(o.world_flags());
    if (f & projection) live.set_projection(o.projection());
    if (f & far_distance) live.set_far_distance(o.far_distance());
    if (f & fog) live.set_fog_near(o.fog_near()), live.set_fog_far(o.fog_far());
    if (f & depth_cue) live.set_depth_cue_start(o.depth_cue_start()), live.set_depth_cue_end(o.depth_cue_end());
    if (f & far_colour)
        for (u32 i = 0; i < 3; ++i) live.set_far_colour(i, o.far_colour(i));
}

GUEST_FUNCTION(0x800655e8, world_render_init, (u32 view) -> void) {
    charge(ctx, 40);
    const area_entry area = table_entry<area_entry>(ctx, current_level(ctx).areas(), (u32)game_progress(ctx).area());
    const world_render_params_record p = params(ctx);
    const u32 area_count = area.render_cell_count();
    const u32 grid_count = collision_grid(ctx, map_data(ctx, map_data_pointer(ctx)).collision_grid()).cell_count();
    // One block serves two arrays of words, the area's cells first and the collision grid's behind
    // them. With 100 area cells and 50 grid cells it is 600 bytes, and the grid's words start at
    // offset 400.
    const u32 table = call<heap_alloc_zeroed>(ctx, 4 * (area_count + grid_count), world_render_heap_tag);
    p.set_cell_table(table);
    p.set_cell_table_copy(table);
    p.set_settings_zone(no_zone_yet);
    for (u32 i = 0; i < 3; ++i) p.set_reference(i, far_reference);
    p.live().set_flags(render_setting_bits::all);
    p.live().set_blend_steps(1);
    // A zero word ends the marked list, so the first update finds no marks to clear.
    p.set_marked_cell(0, 0);
    p.set_grid_cell_words(table + 4 * area_count);
    p.set_area_word(area.render_word());
    call<depth_cue_tables_alloc>(ctx, view);
    call<world_height_range_init>(ctx);
}

GUEST_FUNCTION(0x800656ec, world_render_shutdown, () -> void) {
    charge(ctx, 20);
    const world_render_params_record p = params(ctx);
    call<depth_cue_tables_free>(ctx);
    // The table pointer has to be read before the record is cleared below. The copy of the pointer
    // and the grid's words lie in this same block, so one free releases them all.
    call<heap_free>(ctx, p.cell_table());
    charge(ctx, world_render_params_record::record_size / 4);
    // The whole record is cleared word by word, whatever its fields.
    for (u32 i = 0; i < world_render_params_record::record_size; i += 4) guest_write32(ctx, p.at + i, 0);
}

// Set-up, marks of last frame's cells cleared, this frame's visible cells.
// Everything that reads the view position happens inside this call.
GUEST_FUNCTION(0x8006572c, world_render_update, (u32 view) -> void) {
    charge(ctx, 20);
    const world_render_params_record p = params(ctx);
    call<world_render_frame_setup>(ctx, view);
    // The list carries no count and must end in a zero word. Only bit 0 of each cell's flags is
    // cleared; the other bits are kept.
    for (u32 i = 0;; ++i) {
        charge(ctx, 6);
        const u32 cell = p.marked_cell(i);
        if (cell == 0) break;
        const grid_cell g(ctx, cell);
        g.set_flags((u8)(g.flags() & ~1u));
    }
    p.set_visible_count((s32)call<world_visible_cells_build>(ctx, view, visible_cells_max, p.visible_cells_address()));
    call<gte_stub_empty>(ctx, world_render_stub_argument);
}

// Finds the settings zone for this frame, reloads the live settings if it changed, then starts and
// advances the blend. The zone and reference point stored here are what the next frame compares
// against.
GUEST_FUNCTION(0x80065890, world_render_frame_setup, (render_view view) -> void) {
    charge(ctx, 40);
    const world_render_params_record p = params(ctx);
    guest_frame_of<setup_frame> f(ctx);
    const long_vector ref = f->reference();

    // The reference point: the main camera's look-at source, else the view's position.
    const u32 cam = call<camera_find>(ctx, view_camera_state.address);
    if (cam != 0) {
        for (u32 i = 0; i < 3; ++i) ref.set_v(i, camera_state(ctx, cam).look_source(i));
    } else {
        const gte_matrix m(ctx, view.camera_matrix());
        for (u32 i = 0; i < 3; ++i) ref.set_v(i, m.t(i));
    }

    // The smallest render settings zone around it.
    const u32 n = call<zones_find_at_point>(ctx, ref.at, render_zone_kind, render_zone_list.address, 8u, 0u);
    u32 chosen = 0;
    // The first zone in the list with the right code wins, so the choice rests on the list's
    // order; chosen stays 0 if none matches.
    for (u32 i = 0; i < n && chosen == 0; ++i) {
        charge(ctx, 6);
        const u32 z = render_zone_list(ctx, i);
        if (zone(ctx, z).code() == render_settings_zone) chosen = z;
    }
    const u32 previous = p.settings_zone();
    // Settings are loaded on a change of zone only. Loading them every frame would restart the
    // step count each time, and the blend would not finish.
    if (chosen != previous) {
        if (chosen != 0) {
            call<world_render_settings_load>(ctx, override_record(ctx, chosen).at);
        } else {
            p.live().copy_from(level_settings(ctx));
            // Leaving a zone blends back to the level's settings over that zone's own step count.
            // previous cannot be 0 here, because chosen is 0 and the two differ.
            if (previous != no_zone_yet) p.live().set_blend_steps(override_record(ctx, previous).blend_steps());
        }
    }

    // A jump of the reference point takes every pending change at once.
    u32 q = 0;
    // Compares squared distances, so no root is needed: a move of 150 on two axes gives 45000 and
    // counts as a jump, 120 on two axes gives 28800 and does not. Unsigned arithmetic lets large
    // differences wrap.
    for (u32 i = 0; i < 3; ++i) {
        const u32 d = (u32)ref.v(i) - (u32)p.reference(i);
        q += d * d;
    }
    // Comes after the zone change so that it replaces the step count just loaded. It also cuts
    // short a blend already running, which then lands on its targets this frame.
    if ((s32)q > teleport_distance_sq) p.live().set_blend_steps(1);
    p.set_settings_zone(chosen);
    for (u32 i = 0; i < 3; ++i) p.set_reference(i, ref.v(i));

    // Must run before the step: it divides by the count that step_and_apply lowers, and a one-step
    // change would otherwise find 0 there.
    take_up(ctx, p);
    step_and_apply(ctx, p, view);
}

// The view transform into the coprocessor, then the world mesh.
GUEST_FUNCTION(0x800657b4, world_render_draw, (render_view view) -> void) {
    charge(ctx, 30);
    call<view_gte_setup>(ctx, view.at);
    const gte_matrix rotation = view.rotation();
    const long_vector t(ctx, view_translation_scratch);
    // The coprocessor adds its translation after rotating, so the matrix's translation is negated
    // and rotated first: R * v + R * (-t) equals R * (v - t).
    for (u32 i = 0; i < 3; ++i) t.set_v(i, -rotation.t(i));
    call<matrix_apply_long>(ctx, rotation.at, t.at, t.at);
    gte_set_rotation(ctx, rotation);
    for (u32 i = 0; i < 3; ++i) gte_write_control(ctx, gte_trx + (int)i, (u32)t.v(i));
    // The count comes from world_render_update, which therefore has to run earlier in the frame;
    // with no visible cells the mesh is skipped.
    if (params(ctx).visible_count() != 0)
        call<world_mesh_draw>(ctx, map_data(ctx, map_data_pointer(ctx)).world_mesh());
}
