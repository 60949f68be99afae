// Drawing a model item of a render view: the item's lighting (point and spot
// lights attenuated for its position, own and tinted colours), its view
// matrix, model-level screen test, ordering-table window and colour gain.
#include "game/kernel/render_start.h"
#include "game/library/geometry.h"
#include "game/library/gpu_lib.h"
#include "game/library/maths.h"
#include "game/main/models/model_draw_shared.h"
#include "game/declarations/main/models/models.h"
#include "game/records/light_record.h"
#include "game/records/long_vector.h"
#include "game/records/model_header.h"
#include "game/records/skeleton.h"
#include "runtime/core/events.h"
#include "runtime/core/gte.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/memory.h"


namespace {
// The direction lives in guest memory because vector_normalize takes addresses for its input and
// output.
struct lighting_frame : guest_record {
    static constexpr u32 record_size = 16 + long_vector::record_size + 4;
    GUEST_SUBRECORD(long_vector, direction, 16);
    using guest_record::guest_record;
};

// One slot is one row of the 3x3 light matrix, and 4096 is 1.0 with 12 fraction bits.
constexpr u32 light_slots = 3;
constexpr s32 one = 4096;
}  // namespace

// Builds the item's light matrix, background and light colours in the render context and loads the
// changed colours into the coprocessor. Bit 0 of the result reports a changed background and bit 1
// changed light colours; model_item_draw uses bit 0 to undo the change.
GUEST_FUNCTION(0x800a63dc, item_lighting_setup, (gte_matrix place, item_lighting lighting) -> u32) {
    charge(ctx, 30);
    const prim_render_context p = render_context(ctx);
    const render_view view(ctx, p.view());
    // Working on a copy keeps the view's matrix intact for the next item. A light skipped below
    // leaves its slot with the row copied here.
    for (u32 i = 0; i < 9; ++i) p.set_light_matrix(i, view.light_matrix(i));
    const u32 f = lighting.flags();
    u32 result = 0;
    if (view.light_count() != 0 && (f & item_lighting::point_lights)) {
        guest_frame_of<lighting_frame> frame(ctx);
        const long_vector d = frame->direction();
        const view_layer lights = view.layer(0);
        for (u32 it = lights.first_item(); it != lights.item_sentinel(); it = view_item(ctx, it).next()) {
            charge(ctx, 20);
            const view_item item(ctx, it);
            const light_record light(ctx, item.owner());
            const u32 kind = (u32)light.kind();
            if ((kind != 1 && kind != 2) || (item.flags() & view_item_hidden)) continue;
            const gte_matrix at(ctx, light.anchor());
            s32 dv[3];
            // The vector runs from the light to the item, which is also the sense the cone test
            // needs.
            for (u32 k = 0; k < 3; ++k) dv[k] = place.t(k) - at.t(k);
            const s32 d2 = dv[0] * dv[0] + dv[1] * dv[1] + dv[2] * dv[2];
            if (!(d2 < light.far_squared())) continue;
            s32 a = one;
            const s32 e = d2 - light.near_squared();
            // Full strength up to the near distance, then a fall that is linear in the squared
            // distance. With a falloff of 2048, being 4096 past near_squared gives 4096 - 2048 =
            // 2048, half strength.
            if (e > 0) a = one - ((e * light.distance_falloff()) >> 12);
            for (u32 k = 0; k < 3; ++k) d.set_v(k, dv[k]);
            charge(ctx, 40);
            call<vector_normalize>(ctx, d.at, d.at);
            if (kind == 2) {
                s32 c = (d.x() * light.direction(0) + d.y() * light.direction(1) + d.z() * light.direction(2)) >> 12;
                // Rounding in the normalized vector can push the cosine slightly above 1.0;
                // without the clamp, one - c would turn negative and brighten the light.
                if (c >= 0x1001) c = one;
                if (c < light.cone_cosine()) continue;
                // Strength drops from the axis towards the edge. With c 3584 and a cone falloff of
                // 8192, the loss is 8192 * 512 >> 12 = 1024, so the factor is 3072 and an earlier
                // strength of 2048 becomes 1536.
                const s32 cone = one - ((light.cone_falloff() * (one - c)) >> 12);
                a = (cone * a) >> 12;
            }
            const u32 slot = item.light_index();
            if (slot >= light_slots) continue;  // only the view's three slots have rows
            for (u32 k = 0; k < 3; ++k) gte_write_data(ctx, gte_ir1 + (int)k, (u32)(s32)(s16)d.v(k));
            gte_write_data(ctx, gte_ir0, (u32)a);
            // Multiplies the three direction components by the strength in IR0 and shifts by 12,
            // so the attenuation is carried by the length of the matrix row: 4096 at strength 2048
            // becomes 2048.
            gte_command(ctx, gte_gpf_shifted);
            for (u32 k = 0; k < 3; ++k) p.set_light_matrix(3 * slot + k, (s16)gte_read_data(ctx, gte_ir1 + (int)k));
        }
    }
    if (f & item_lighting::own_background) {
        p.set_background_rg(lighting.background_rg());
        p.set_background(2, lighting.background(2));
        result |= 1;
    } else {
        for (u32 i = 0; i < 3; ++i) p.set_background(i, view.back_colour(i));
    }
    if (f & (item_lighting::tint_lights | item_lighting::tint_background)) {
        const gte_matrix scale = identity_matrix_a(ctx);
        // Elements 0, 4 and 8 are the diagonal, so with zeros elsewhere the matrix scales each
        // channel by its own gain. Loading it replaces the rotation the caller had set, so later
        // transforms must load theirs again.
        for (u32 i = 0; i < 3; ++i) scale.set_m(4 * i, lighting.gain(i));
        gte_set_rotation(ctx, scale);
        if (f & item_lighting::tint_lights) {
            const s32 slot_gain = lighting.slot_gain();
            for (u32 channel = 0; channel < 3; ++channel) {
                for (u32 k = 0; k < light_slots; ++k) {
                    const s32 c = channel == 0 ? view.light_red(k) : channel == 1 ? view.light_green(k) : view.light_blue(k);
                    // Slot 0 is scaled per channel, the other two by one shared gain. A shared
                    // gain of 0 means "leave as is": a colour of 2000 stays 2000 in slot 1,
                    // whereas a zero gain in slot 0 makes it 0.
                    const s32 g = k == 0 ? lighting.gain(channel) : slot_gain;
                    p.set_local_light(3 * channel + k, (s16)(k != 0 && g == 0 ? c : (c * g) >> 12));
                }
            }
            for (u32 w = 0; w < 5; ++w) gte_write_control(ctx, gte_lr1lr2 + (int)w, p.local_light_words(w));
            result |= 2;
        }
        if (f & item_lighting::tint_background) {
            // Reads the background chosen above, so the tint applies to an item's own background
            // as well as to the view's.
            gte_write_data(ctx, gte_vxy0, p.background_rg());
            gte_write_data(ctx, gte_vz0, p.background_b());
            gte_command(ctx, gte_mvmva_rt_v0);
            for (u32 i = 0; i < 3; ++i) p.set_background(i, (s16)gte_read_data(ctx, gte_ir1 + (int)i));
            result |= 1;
        }
    }
    // Loaded once, after both possible changes, so the registers get the tinted value and not the
    // one before it.
    if (result & 1)
        for (u32 i = 0; i < 3; ++i) gte_write_control(ctx, gte_rbk + (int)i, (u32)(s32)p.background(i));
    return result;
}

GUEST_FUNCTION(0x800a39c8, model_item_draw, (model_item item, render_view view) -> void) {
    charge(ctx, 40);
    const skeleton_record node(ctx, item.head().owner());
    const prim_render_context p = render_context(ctx);
    const u32 order = item.sub_table_order();
    u32 mode = (item.head().flags() & model_item::flag_whole_on_screen) ? 2 : 1;
    s32 z = 0, t = 0;
    // The view matrix is needed here only for the bounds test or the reference point's depth; an
    // item with neither skips the work.
    if (order != 0 || node.bound() != 0) {
        call<view_matrix_compose>(ctx, view.rotation().at, node.draw_matrix());
        const gte_matrix to_view = p.to_view();
        gte_set_rotation(ctx, to_view);
        gte_set_translation(ctx, to_view);
        if (mode == 1 && node.bound() != 0) {
            const u32 answer = bounds_screen_test(ctx, node.bound(), true);
            // Leaving here is possible without cleanup: no packet space is taken and no lighting
            // register has been changed yet.
            if (answer == 0) return;
            mode = answer;
        }
        if (order != 0) {
            const short_vector reference = model_reference_point(ctx);
            gte_write_data(ctx, gte_vxy0, reference.xy_word());
            gte_write_data(ctx, gte_vz0, reference.z_word());
            gte_command(ctx, gte_rtps);
            // This is MAC3, the depth of the reference point in view space. Shifted down it
            // becomes an index into the view's table: 1600 with a shift of 4 gives entry 100.
            z = (s32)gte_read_data(ctx, gte_mac1 + 2);
            t = guest_sra(z, p.view_depth_shift());
        }
    }
    current_draw_item.set(ctx, item.at);
    u32 light = 0;
    if (!(item.head().flags() & block_flags::unlit) &&
        !(model_header(ctx, node.model_header()).flags() & model_header::flag_unlit))
        light = call<item_lighting_setup>(ctx, table_entry<bone_record>(ctx, node.bones(), 0).world().at, item.lighting().at);

    const u32 cursor = p.packet_cursor();
    const u32 bytes = guest_sll(4, order);
    // The unsigned comparison also rejects a negative index, from a point behind the view. An item
    // that fails any of these tests is still drawn, straight into the view's table.
    if (order != 0 && cursor + bytes < p.packet_end() && (u32)t < p.view_ot_count()) {
        // A private sub-table from the packet buffer, sorted into the view's
        // table as one unit at the reference point's depth.
        const u32 count = guest_sll(1, order), s = item.sub_table_shift(), v = p.view_depth_shift();
        // Puts the reference depth in the middle of the sub-table. With z 1600, shift 4 and 32
        // entries, x is -100 + 16 = -84, so index 100 lands on entry 16. The base set from x may
        // lie outside the sub-table; only base plus index is an entry.
        const s32 x = guest_sra(-z, s) + (s32)(count >> 1);
        // Finds the view entry matching the sub-table's first one. If it is below 3, the lower
        // limit moves to the depth of view entry 2, keeping nearer primitives out as the direct
        // path does. With v 6 and s 4 that is index 128 >> 4 = 8.
        const s32 i0 = guest_sra((s32)guest_sll((u32)-x, s), v);
        p.set_ot_low(i0 < 3 ? cursor + 4 * (u32)x + 4 * (u32)guest_sra((s32)guest_sll(2, v), s) : cursor);
        p.set_ot_base(cursor + 4 * (u32)x);
        p.set_ot_high(cursor + bytes);
        p.set_depth_shift(s);
        call<ot_clear_reverse>(ctx, cursor, (s32)count);
        // Moved past the sub-table before model_draw runs, so packets taken from the cursor do not
        // overwrite it.
        p.set_packet_cursor(cursor + bytes);
        const u32 entry = p.view_ot() + 4 * (u32)t;
        const u32 link = guest_read32(ctx, entry);
        // The reversed table is walked from its last entry down to its first. The first therefore
        // takes over the view entry's old link, and the view entry is pointed at the last. This
        // must follow the clear, which writes the first entry too.
        guest_write32(ctx, cursor, (guest_read32(ctx, cursor) & 0xff000000) | (link & 0xffffff));
        guest_write32(ctx, entry, (link & 0xff000000) | ((cursor + bytes - 4) & 0xffffff));
    } else {
        const u32 ot = p.view_ot();
        p.set_ot_base(ot);
        p.set_ot_low(ot + 8);  // entries 0 and 1 of a view's table take no model primitives
        p.set_ot_high(ot + 4 * (u32)view.ot_count());
        p.set_depth_shift(view.depth_shift());
    }
    const item_lighting lighting = item.lighting();
    if (lighting.flags() & (item_lighting::tint_lights | item_lighting::tint_background)) {
        p.set_gain_rg(lighting.gain_rg());
        p.set_gain(2, lighting.gain(2));
    } else {
        // A gain of 4096 leaves colours unchanged, so an untinted item does not inherit the gains
        // of the item before it.
        for (u32 i = 0; i < 3; ++i) p.set_gain(i, (s16)one);
    }
    p.set_gain(3, 0);

    call<model_draw>(ctx, node.at, item.at, view.at, mode);

    // Later items without a background change rely on the registers already holding the view's
    // colour, so it is put back whenever this item replaced it.
    if (light & 1)
        for (u32 i = 0; i < 3; ++i) gte_write_control(ctx, gte_rbk + (int)i, (u32)(s32)view.back_colour(i));
    // Restored without testing bit 1 of the result, so the view's light colours are back in place
    // after any item that reaches this point.
    for (u32 w = 0; w < 5; ++w) gte_write_control(ctx, gte_lr1lr2 + (int)w, view.light_colour_words(w));
}
