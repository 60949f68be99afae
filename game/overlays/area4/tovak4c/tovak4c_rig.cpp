// Level 4c's effect rig: a model object that other code drives through
// messages: a flash mesh whose listed vertices count down random lives, eight
// world points from the model's vertices, and an emitter that runs while it
// is fed; a loop sound follows the main program's drive state.
#include "game/kernel/archive.h"
#include "game/kernel/heap.h"
#include "game/library/geometry.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/drive_state.h"
#include "game/declarations/main/world/model_resource.h"
#include "game/overlays/area4/tovak4c/tovak4c.h"
#include "game/records/collision_body.h"
#include "game/records/effect_rig_block.h"
#include "game/records/gte_matrix.h"
#include "game/records/mesh_instance.h"
#include "game/records/model_file.h"
#include "game/records/model_instance.h"
#include "game/records/model_kind_record.h"
#include "game/records/particle_group.h"
#include "game/records/render_view.h"
#include "game/records/short_vector.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "runtime/core/gte.h"
#include "runtime/core/log.h"

using namespace tovak4c_data;

namespace {


constexpr u32 hidden = 1;             // mesh flags
constexpr u32 suspended = 0x200000;   // particle group flags
constexpr u32 drive_loop = 0x8;       // bit of the drive state that keeps the loop sounding
constexpr u32 prim_marks = 0x1008000; // collision primitive surface flags
constexpr u16 prim_flag = 0x100, body_changed = 0x8000;
constexpr s16 flash_depth = -2;
constexpr u32 flash_lives = 50;
// The order must match rig_case_at, because effect_rig_message uses the index of the matching
// entry as the case value.
enum : u32 { flash_mesh, flash_start, points_case, feed_case, free_case };

struct local_matrix_frame : guest_record {
    static constexpr u32 record_size = 16 + 32;
    GUEST_SUBRECORD(gte_matrix, m, 16);
    using guest_record::guest_record;
};

effect_rig_block block_of(const game_object& o) { return effect_rig_block(*o.ctx, o.private_block()); }

// Gives the address of the i-th listed vertex: the table holds vertex indices, and a vertex record
// takes 8 bytes. The mesh must exist.
u32 flash_vertex(guest_context& ctx, const mesh_instance& m, u32 i) {
    return m.vertices() + 8 * guest_read32(ctx, tovak4c_image.address(rig_flash_vertices + 4 * i));
}

// (x, y, z) turned by the loaded rotation, >> 12, as s16.
void rotate(guest_context& ctx, s16 x, s16 y, s16 z, s16 (&out)[3]) {
    // The coprocessor takes x in the low half and y in the high half of one word. x is cut to 16
    // bits first, or the sign bits of a negative x would overwrite y: -1 must go in as 0x0000ffff.
    gte_write_data(ctx, gte_vxy0, (u16)x | (u32)(u16)y << 16);
    gte_write_data(ctx, gte_vz0, (u32)(s32)z);
    gte_command(ctx, gte_mvmva_rt_v0);
    for (u32 i = 0; i < 3; ++i) out[i] = (s16)gte_read_data(ctx, gte_ir1 + (int)i);
}

// Both the release and the free message come here, and each word is cleared after its part is
// freed. That prevents a second free and lets the later messages make the parts again.
void free_effects(guest_context& ctx, const effect_rig_block& b) {
    if (b.flash() != 0) {
        call<mesh_instance_release_chain>(ctx, b.flash());
        b.set_flash(0);
    }
    if (b.points() != 0) {
        call<heap_free>(ctx, b.points());
        b.set_points(0);
    }
    if (b.emitter() != 0) {
        call<particle_group_destroy>(ctx, particle_group(ctx, b.emitter()));
        b.set_emitter(0);
    }
}

// The fed point's offset from the rig in the rig's own axes, x 16, for the
// emitter. Without an emitter the feed finds nothing to write.
void feed(guest_context& ctx, const game_object& o, const effect_rig_block& b, u32 point) {
    if (b.emitter() == 0) return;
    guest_frame_of<local_matrix_frame> frame(ctx);
    // The transpose of a pure rotation is its inverse, so this matrix turns a world offset into
    // the rig's axes.
    call<matrix_transpose>(ctx, o.placement(), frame->m());
    s16 d[3], r[3];
    // The offset is cut to 16 bits after the multiplication by 16: 100 units become 1600, but the
    // result wraps outside -2048..2047 units. Only the low 16 bits count, so reading the point's
    // halfword as unsigned does no harm.
    for (u32 i = 0; i < 3; ++i) d[i] = (s16)(((u32)guest_read16(ctx, point + 2 * i) - (u32)o.position(i)) << 4);
    gte_set_rotation(ctx, frame->m());
    rotate(ctx, d[0], d[1], d[2], r);
    const particle_group g(ctx, b.emitter());
    const effect_rig_emitter_params p(ctx, g.params());
    for (u32 i = 0; i < 3; ++i) p.set_offset(i, r[i]);
    g.set_flags(g.flags() & ~suspended);
    // The flag lasts until the next effect_rig_update, which clears it and leaves the emitter
    // running. An update that finds it clear suspends the emitter, so feeding has to go on frame
    // by frame.
    b.set_flags(b.flags() | effect_rig_bits::fed);
}

}  // namespace

GUEST_OVERLAY_FUNCTION(tovak4c, 0x10cd8, effect_rig_create, () -> void) {
    charge(ctx, 40);
    const game_object o(ctx, current_object(ctx));
    const u32 resource = call<archive_entry_address>(ctx, rig_resource);
    const skeleton_record s(ctx, model_instance(ctx, o.model_instance()).skeleton());
    call<model_resource_apply>(ctx, s.at, resource_table(ctx, resource).records(), 0u);
    const effect_rig_block b = block_of(o);
    b.set_flash(0);
    b.set_flags(0);
    b.set_loop_sound(-1);
    const u8 variant = entity_record(ctx, o.entity()).variant();
    const model_kind_record kind(ctx, s.parts());
    // Variant 1 sets the mark and variants 0 and 2 clear it; for other variants it keeps the value
    // it has.
    if (variant == 1) kind.set_variant_mark(1);
    if (variant == 0 || variant == 2) kind.set_variant_mark(0);
    // The collision marks come last, so returning here leaves the rig's own fields already set up.
    if (o.collision_body() == 0 || collision_body(ctx, o.collision_body()).prims() == 0) {
        log_printf("effect rig %08x: no collision primitives to mark\n", o.at);
        return;
    }
    const collision_body body(ctx, o.collision_body());
    const collision_prim first(ctx, body.prims()), second = table_entry<collision_prim>(ctx, body.prims(), 1);
    first.set_surface_flags(first.surface_flags() | prim_marks);
    second.set_surface_flags(second.surface_flags() | prim_marks);
    body.set_summary((u16)(body.summary() | body_changed));
    first.set_flags((u16)(first.flags() | prim_flag));
    second.set_flags((u16)(second.flags() | prim_flag));
}

GUEST_OVERLAY_FUNCTION(tovak4c, 0x10e68, effect_rig_update, () -> void) {
    charge(ctx, 40);
    const game_object o(ctx, current_object(ctx));
    const effect_rig_block b = block_of(o);
    if (b.flash() != 0) {
        const mesh_instance m(ctx, b.flash());
        if ((b.flags() & effect_rig_bits::skip_countdown) != 0) {
            // effect_rig_flash_start sets this flag so that the new lives get one update at full
            // value before they start to count down.
            b.set_flags(b.flags() & ~effect_rig_bits::skip_countdown);
        } else if ((m.flags() & hidden) == 0) {
            u32 counted = 0;
            for (u32 i = 0; i < rig_flash_vertex_count; ++i) {
                charge(ctx, 6);
                const mesh_vertex w(ctx, flash_vertex(ctx, m, i));
                const s16 life = (s16)w.colour_index();
                if (life == 0) continue;
                w.set_colour_index((u16)(life - 1));
                ++counted;
            }
            // A life that goes from 1 to 0 still counts, so the mesh hides one update later. The
            // longest life, 49, takes one skipped update, 49 steps and one more, so the mesh is
            // hidden by the 51st update after the start.
            if (counted == 0) m.set_flags(m.flags() | hidden);
        }
    }
    if (b.emitter() != 0) {
        const particle_group g(ctx, b.emitter());
        if ((b.flags() & effect_rig_bits::fed) != 0)
            b.set_flags(b.flags() & ~effect_rig_bits::fed);
        else
            g.set_flags(g.flags() | suspended);
    }
    const bool loop = (call<drive_state_query>(ctx, b.emitter()) & drive_loop) != 0;
    // The handle is compared with -1 so that the loop starts and the stop sound plays only when
    // the drive bit changes, not in each frame.
    if (loop && b.loop_sound() == -1) {
        held_sound_start(ctx, b.loop_sound(), rig_loop_sound, o.position_address(0));
    } else if (!loop && b.loop_sound() != -1) {
        call<sound_play>(ctx, rig_stop_sound, 0u, o.position_address(0), 0u, 0);
        held_sound_stop(ctx, b.loop_sound());
    }
}

GUEST_OVERLAY_FUNCTION(tovak4c, 0x11004, effect_rig_release, () -> void) {
    charge(ctx, 20);
    const effect_rig_block b = block_of(game_object(ctx, current_object(ctx)));
    free_effects(ctx, b);
    held_sound_stop(ctx, b.loop_sound());
}

// The table's words that lead to the handler's own cases run natively; any
// other word runs as the image's code with the handler's arguments.
GUEST_OVERLAY_FUNCTION(tovak4c, 0x110a8, effect_rig_message,
                       (entity_record entity, u32 object, u32 message, u32 argument) -> u32) {
    charge(ctx, 16);
    if (object == 0 || message >= rig_case_count) return 0;
    const u32 word = guest_read32(ctx, tovak4c_image.address(rig_cases + 4 * message));
    // The count serves as "no match": it is no valid case, so a word missing from rig_case_at
    // falls through to the default and is called by address.
    u32 which = rig_case_count;
    for (u32 i = 0; i < rig_case_count; ++i)
        if (word == tovak4c_image.address(rig_case_at[i])) which = i;
    const game_object o(ctx, object);
    const effect_rig_block b = block_of(o);
    switch (which) {
        case flash_mesh:
            // A repeated message keeps the existing mesh. After a failed creation the word is
            // still 0, so the next message tries again.
            if (b.flash() == 0) {
                const u32 mesh = call<mesh_instance_from_asset>(ctx, tovak4c_image.address(rig_flash_mesh), o.placement().at);
                b.set_flash(mesh);
                if (mesh == 0) {
                    log_printf("effect rig %08x: no flash mesh could be made\n", o.at);
                    return 0;
                }
                call<mesh_instance_attach>(ctx, mesh_instance(ctx, mesh), render_view(ctx, main_view(ctx)), 0);
                mesh_instance(ctx, mesh).set_depth_bias(flash_depth);
            }
            return 0;
        case flash_start: call<effect_rig_flash_start>(ctx, o); return 0;
        // The argument is a row number here, but a guest address of three halfwords for the feed.
        // The answer is the rig's own buffer, or 0 if there was no memory for it; it is gone after
        // the free message or the release, so a caller must not keep it.
        case points_case: call<effect_rig_points>(ctx, o, argument); return b.points();
        case feed_case: feed(ctx, o, b, argument); return 0;
        case free_case: free_effects(ctx, b); return 0;
        default: return call_address(ctx, word, entity, object, message, argument);
    }
}

// One draw a listed vertex, in list order. Without a flash mesh there is
// nothing to start.
GUEST_OVERLAY_FUNCTION(tovak4c, 0x112c4, effect_rig_flash_start, (game_object o) -> void) {
    charge(ctx, 30);
    const effect_rig_block b = block_of(o);
    if (b.flash() == 0) return;
    const mesh_instance m(ctx, b.flash());
    for (u32 i = 0; i < rig_flash_vertex_count; ++i) {
        charge(ctx, 6);
        // Lives run from 0 to 49. A vertex that draws 0 is already at its end when the mesh
        // appears.
        mesh_vertex(ctx, flash_vertex(ctx, m, i)).set_colour_index((u16)(game_random_next(ctx) % flash_lives));
    }
    m.set_flags(m.flags() & ~hidden);
    b.set_flags(b.flags() | effect_rig_bits::skip_countdown);
}

// A row past the table's six computes no points.
GUEST_OVERLAY_FUNCTION(tovak4c, 0x11390, effect_rig_points, (game_object o, u32 row) -> void) {
    charge(ctx, 40);
    const effect_rig_block b = block_of(o);
    // The buffer is allocated once and then reused, so a later call overwrites the points in
    // place.
    if (b.points() == 0) b.set_points(call<heap_alloc>(ctx, effect_rig_block::point_count * effect_rig_block::point_size,
                                                       tovak4c_image.address(rig_tag)));
    // The emitter is made here and not by the feed, which does nothing until this message has
    // come. It is made before the checks below, so it exists even when the points have no memory
    // or the row is out of range, and it stays suspended until fed.
    if (b.emitter() == 0) {
        const u32 g = call<particle_group_create>(ctx, particle_template(ctx, tovak4c_image.address(rig_emitter)),
                                                  o.placement().at, 0u);
        b.set_emitter(g);
        if (g != 0) particle_group(ctx, g).set_flags(particle_group(ctx, g).flags() | suspended);
    }
    if (b.points() == 0) {
        log_printf("effect rig %08x: no memory for its points\n", o.at);
        return;
    }
    if (row >= rig_row_count) {
        log_printf("effect rig %08x: point row %u is not in the table\n", o.at, row);
        return;
    }
    const skeleton_record s(ctx, model_instance(ctx, o.model_instance()).skeleton());
    // The rotation loaded here serves each rotate call below, so nothing in the loop may load
    // another one.
    gte_load_rotation_words(ctx, bone_record(ctx, s.bones()).world().at);  // bone 0
    for (u32 i = 0; i < effect_rig_block::point_count; ++i) {
        charge(ctx, 10);
        // A row is 32 bytes of eight words, so row 2, point 3 is read at 64 + 12 = 76 bytes into
        // the table. The word is the vertex's offset from the model header.
        const short_vector v(ctx, s.model_header() + guest_read32(ctx, tovak4c_image.address(rig_point_rows + 32 * row + 4 * i)));
        s16 r[3];
        rotate(ctx, v.x(), v.y(), v.z(), r);
        const u32 p = b.points() + effect_rig_block::point_size * i;
        // Bone 0 supplies only the rotation; the translation is the object's position. The sum is
        // stored as its low 16 bits.
        for (u32 k = 0; k < 3; ++k) guest_write16(ctx, p + 2 * k, (u16)((u32)(s32)r[k] + (u32)o.position(k)));
    }
}
