// The developer label of an object: its type and variant, its id and its
// group bytes in three lines at its projected position.
#include "game/kernel/debug_text.h"
#include "game/kernel/render_start.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/library/geometry.h"
#include "game/records/entity_record.h"
#include "game/records/render_view.h"
#include "game/records/short_vector.h"
#include "game/records/text_cursor.h"
#include "runtime/core/events.h"
#include "runtime/core/gte.h"

namespace {

GUEST_GLOBAL(text_cursor, label_cursor, 0x800cbbac);         // the debug text state the labels use
// This is the same scratchpad address as sweep_work_vector of the shape tests, so drawing a label
// overwrites that vector and nothing may be kept here between calls.
GUEST_GLOBAL_VIEW(short_vector, label_offset, 0x1f800054, scratchpad_area);        // scratchpad: view-relative position
constexpr u32 label_type_format = 0x800efcb4;   // type, variant
constexpr u32 label_id_format = 0x800efcbc;     // id
constexpr u32 label_group_format = 0x800efcc4;  // two bytes
constexpr u32 label_colour_base = 0x770000;
constexpr u32 label_line_height = 7;


}  // namespace

// Needs the current object and the scratchpad's current view set beforehand; it leaves the view's
// rotation and a zero translation in the GTE.
GUEST_FUNCTION(0x800296b8, object_debug_label_draw, () -> void) {
    const game_object o(ctx, current_object(ctx));
    charge(ctx, 60);
    const text_cursor cur = label_cursor(ctx);
    const entity_record e(ctx, o.entity());
    cur.set_view(main_view(ctx));
    // Type fills bits 8 to 15 and variant the bits below: type 0x12 with variant 0x34 gives
    // 0x771234.
    cur.set_colour(label_colour_base | (e.type() & 0xff) << 8 | e.variant());
    const render_view view(ctx, scratch_current_view(ctx));
    const short_vector d = label_offset(ctx);
    const gte_matrix cam = view.rotation();
    // Subtracting before narrowing means only the distance to the view, not the world position,
    // has to fit the GTE's 16-bit input.
    for (u32 i = 0; i < 3; ++i) d.set_v(i, (s16)(o.position(i) - cam.t(i)));
    gte_set_rotation(ctx, cam);
    // The offset is already relative to the view, so a translation left in the GTE would shift the
    // point again.
    for (int i = 0; i < 3; ++i) gte_write_control(ctx, gte_trx + i, 0);
    gte_write_data(ctx, gte_vxy0, d.xy_word());
    gte_write_data(ctx, gte_vz0, (u32)(u16)d.z());
    gte_command(ctx, gte_rtps);
    const u32 sxy = gte_read_data(ctx, gte_sxy2);
    // The packed result holds x in the low half and y in the high half, both signed, so points off
    // the left or top stay negative.
    const s16 x = (s16)(sxy & 0xffff), y = (s16)(sxy >> 16);
    cur.set_x(x);
    // The lines stack upwards from the point: y = 100 puts them at 79, 86 and 93.
    cur.set_y((s16)(y - 3 * label_line_height));
    call<text_printf>(ctx, cur.at, label_type_format, (u32)e.type(), (u32)e.variant());
    cur.set_x(x);
    cur.set_y((s16)(y - 2 * label_line_height));
    call<text_printf>(ctx, cur.at, label_id_format, (u32)e.id());
    cur.set_x(x);
    cur.set_y((s16)(y - label_line_height));
    call<text_printf>(ctx, cur.at, label_group_format, (u32)e.group(), (u32)e.script());
}
