// The surface crawler's routines: creation, frame update, release, hits and
// the script's switches; clinging and the surface walk; the cloak, the band
// mesh and the head aim; the destination points. One body each over an
// image's layout; thin rows per image.
#include "game/overlays/area6_actor_group/area6_actor_group.h"

#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/script_services.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/records/actor_record.h"
#include "game/records/collision_body.h"
#include "game/records/collision_result.h"
#include "game/records/entity_record.h"
#include "game/records/extension_block.h"
#include "game/records/game_object.h"
#include "game/records/gte_matrix.h"
#include "game/records/mesh_descriptor.h"
#include "game/records/model_data.h"
#include "game/records/model_instance.h"
#include "game/records/motion_record.h"
#include "game/records/render_view.h"
#include "game/records/short_vector.h"
#include "game/records/skeleton_record.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/gte.h"
#include "runtime/core/log.h"

namespace {

namespace cr = crawler;


// The routines get the crawler from current_object at each call instead of taking it as an
// argument, so they act on whatever object is current when they run. crawler_band_update is the
// exception and works from addresses stored in its mesh.
game_object crawler_object(guest_context& ctx) { return game_object(ctx, current_object(ctx)); }
crawler_private private_of(guest_context& ctx, const game_object& o) { return crawler_private(ctx, o.private_block()); }
actor_record actor_of(guest_context& ctx, const game_object& o) { return actor_record(ctx, o.actor()); }
skeleton_record skeleton_of(guest_context& ctx, const game_object& o) {
    return skeleton_record(ctx, model_instance(ctx, o.model_instance()).skeleton());
}
// Parts lie back to back in the bone table, part_size bytes each. The matrix that part_matrix
// returns is a view onto the record, so a set_rc on it changes the skeleton itself.
u32 part_record(const skeleton_record& s, u32 part) { return s.bones() + cr::part_size * part; }
gte_matrix part_matrix(guest_context& ctx, const skeleton_record& s, u32 part) {
    return gte_matrix(ctx, part_record(s, part) + cr::part_matrix);
}
// Reads the word, changes the given bits and writes it back, so the neighbouring flags survive.
void set_bits(guest_context& ctx, u32 address, u32 bits, bool on) {
    const u32 w = guest_read32(ctx, address);
    guest_write32(ctx, address, on ? w | bits : w & ~bits);
}

// The products are unsigned so that overflow wraps as on the guest instead of being undefined.
// Differences already cut to s16 reach at most 3 x 32768 x 32768 = 3221225472, which still fits a
// u32; full s32 differences can wrap.
u32 squared_sum(s32 x, s32 y, s32 z) { return (u32)x * (u32)x + (u32)y * (u32)y + (u32)z * (u32)z; }  // wraps
u32 root(guest_context& ctx, u32 sum) { return call<fixed_sqrt>(ctx, (s32)sum); }

// The guest's signed division; a zero divisor gives the divider's answer and is logged.
s32 divide(s32 a, s32 b) {
    // The log line does not stop the work: the quotient below is still taken from guest_sdiv. A
    // zero divisor arises when the target shares the crawler's position, shares its x and z, or
    // stands at x = z = 0, depending on the calling point routine.
    if (b == 0) log_printf("surface crawler: division by zero (dividend %d)\n", a);
    return guest_sdiv(a, b).quot;
}

// v x k / 4096 through the coprocessor (GPF, sf = 1), as s16.
void gte_scaled(guest_context& ctx, s16 x, s16 y, s16 z, s32 k, s16 out[3]) {
    // IR0 carries the factor and IR1 to IR3 the vector, so k has to fit a signed 16-bit register.
    // With 4096 as one, an axis component of -2048 and k = 300 gives -150, which turns a matrix
    // column into an offset of length k.
    gte_write_data(ctx, gte_ir0, (u32)k);
    gte_write_data(ctx, gte_ir1, (u32)(s32)x);
    gte_write_data(ctx, gte_ir1 + 1, (u32)(s32)y);
    gte_write_data(ctx, gte_ir1 + 2, (u32)(s32)z);
    gte_command(ctx, gte_gpf_shifted);
    for (int i = 0; i < 3; ++i) out[i] = (s16)gte_read_data(ctx, gte_ir1 + i);
}
// The argument order is column first, then row, the reverse of at_rc. A column of a part's matrix
// is that part's own axis expressed in world directions.
s16 column(const gte_matrix& m, u32 c, u32 row) { return m.at_rc(row, c); }

// One word in the image's data, shared by the crawlers of that image. It holds the entity id of
// the holder, or 0 while free.
u32 token_address(const crawler_layout& l) { return l.address(cr::token); }
s32 entity_id(guest_context& ctx, const game_object& o) { return entity_record(ctx, o.entity()).id(); }

// The target of a point routine, or 0 when none or guarded.
u32 guarded_target(guest_context& ctx, const game_object& o) {
    // A target without a motion record counts as unguarded. The callers return 0 at once when this
    // gives 0, and leave the stored destination as it was.
    const u32 target = actor_of(ctx, o).target();
    if (target == 0) return 0;
    const u32 motion = game_object(ctx, target).motion();
    if (motion != 0 && (motion_record(ctx, motion).commands() & cr::target_guard) != 0) return 0;
    return target;
}

// The vector starts at offset 16. Nothing here uses the bytes before it, which match the argument
// save area of the MIPS calling convention; the other frames below leave the same gap.
struct point_frame : guest_record {
    static constexpr u32 record_size = 16 + long_vector::record_size;
    GUEST_SUBRECORD(long_vector, point, 16);
    using guest_record::guest_record;
};
// On success the crawler's stored destination is overwritten with the floor contact, so a call is
// more than a test.
u32 check_point(guest_context& ctx, const game_object& o, s32 x, s32 y, s32 z) {
    return crawler_point_check(ctx, x, y, z, private_of(ctx, o));
}

// The horizontal quarter turn of the direction from the crawler to the target.
struct side_step {
    // px and pz are the unscaled sideways direction and h is its length. Callers multiply by the
    // wanted reach first and divide by h afterwards, which keeps the precision in integers.
    s32 px, pz, h;
};
side_step side_of(guest_context& ctx, const game_object& o, const game_object& t) {
    // Swapping the two differences and negating one turns the direction by a quarter. With the
    // target 300 away in x and 400 in z this gives px = 400, pz = -300 and h = 500. Height plays
    // no part, and h is 0 when both stand at the same x and z.
    const s32 px = t.position_z() - o.position_z(), pz = o.position_x() - t.position_x();
    return {px, pz, (s32)root(ctx, (u32)px * (u32)px + (u32)pz * (u32)pz)};
}

// Holds the two ends of the probed segment in guest memory, because world_query takes them as
// guest records.
struct probe_frame : guest_record {
    static constexpr u32 record_size = 16 + 2 * short_vector::record_size;
    GUEST_SUBRECORD(short_vector, start, 16);
    GUEST_SUBRECORD(short_vector, end, 24);
    using guest_record::guest_record;
};
// Point and normal stay zero when found is false, so test found before using them.
struct hit {
    bool found;
    s16 point[3], normal[3];
};
// Tests the segment from start to start + reach against the world and passes the current object
// along with the query. The reach is an offset, not an end point.
hit probe(guest_context& ctx, const s16 start[3], const s16 reach[3]) {
    guest_frame_of<probe_frame> frame(ctx);
    for (u32 i = 0; i < 3; ++i) {
        frame->start().set_v(i, start[i]);
        frame->end().set_v(i, (s16)(start[i] + reach[i]));
    }
    // The query writes into the common collision record. Point and normal are copied out by value,
    // so crawler_move can hold two hits at once although both queries used the same record.
    const collision_result r = common_collision_result(ctx);
    hit h{};
    h.found = call<world_query>(ctx, frame->start(), frame->end(), cr::cling_include, cr::cling_exclude, 0u,
                                current_object(ctx), r) != 0;
    if (h.found)
        for (u32 i = 0; i < 3; ++i) h.point[i] = r.point(i), h.normal[i] = r.normal(i);
    return h;
}

// Working vectors for the body axes in crawler_move: c1, d and c2 end up as columns 0, 1 and 2 of
// the body matrix, while n is the direction into the surface.
struct axes_frame : guest_record {
    static constexpr u32 record_size = 16 + 4 * long_vector::record_size;
    GUEST_SUBRECORD(long_vector, d, 16);
    GUEST_SUBRECORD(long_vector, n, 28);
    GUEST_SUBRECORD(long_vector, c1, 40);
    GUEST_SUBRECORD(long_vector, c2, 52);
    using guest_record::guest_record;
};

// Holds the flattened destination, the angles computed from it and the small turn built from those
// angles, for one step of crawler_surface_walk.
struct walk_frame : guest_record {
    static constexpr u32 record_size = 16 + 2 * short_vector::record_size + gte_matrix::record_size;
    GUEST_SUBRECORD(short_vector, to, 16);
    GUEST_SUBRECORD(short_vector, out, 24);
    GUEST_SUBRECORD(gte_matrix, turn, 32);
    using guest_record::guest_record;
};

// Holds the angles toward the target and the pitch matrix that crawler_head_aim builds from the
// eased angle.
struct aim_frame : guest_record {
    static constexpr u32 record_size = 16 + short_vector::record_size + gte_matrix::record_size;
    GUEST_SUBRECORD(short_vector, out, 16);
    GUEST_SUBRECORD(gte_matrix, turn, 24);
    using guest_record::guest_record;
};

}  // namespace

// ---- Class handlers and switches ------------------------------------------------------

void crawler_create(guest_context& ctx, const crawler_layout& l) {
    const game_object o = crawler_object(ctx);
    const crawler_private p = private_of(ctx, o);
    const skeleton_record s = skeleton_of(ctx, o);
    // A full guard value. crawler_update takes the band down when this value has fallen to 0 or
    // below.
    o.set_guard(cr::band_full);
    const u32 mesh = call<mesh_instance_create>(ctx, mesh_descriptor(ctx, l.address(cr::band_descriptor)), 0u);
    if (mesh != 0) {
        const mesh_instance m(ctx, mesh);
        // Each pass appends one zeroed vertex of four halfwords at the current end of the list.
        // Real positions come later from crawler_band_update, which writes indices 0 to 5, so the
        // list must be at least that long.
        for (u32 i = 0; i < cr::band_vertices; ++i) {
            const u16 n = m.vertex_count();
            m.set_vertex_count((u16)(n + 1));
            for (u32 k = 0; k < 4; ++k) guest_write16(ctx, m.vertices() + 8u * n + 2 * k, 0);
        }
        m.set_primitives(l.address(cr::band_primitives));
        const crawler_band_data d(ctx, m.extra_area());
        // The band data keeps the addresses of the flags and the guard, not copies. The mesh
        // update therefore sees the crawler's current state without looking up the object.
        d.set_flags_c(o.flags_c_address());
        d.set_band_counter(o.guard_address());
        d.set_skeleton(s.at);
        call<mesh_instance_attach>(ctx, m, render_view(ctx, main_view(ctx)), 0);
        // The band starts out hidden, and crawler_band_update sets the same bit again once the
        // band has faded out.
        m.set_flags(m.flags() | cr::hidden);
        // -1 marks an empty sound slot. Zero would pass the test in crawler_band_update as a real
        // handle.
        d.set_sound(-1);
    } else {
        log_printf("surface crawler: no band mesh\n");
    }
    // Stored even when it is 0, because crawler_release uses this field to decide whether there is
    // a mesh to free.
    p.set_band_mesh(mesh);
    // Each item is given the address of a part's matrix and of a point in the model header, one
    // item for each of the two parts the band hangs between.
    for (u32 i = 0; i < 2; ++i)
        call<registered_item_create>(ctx, l.address(cr::item_descriptor), p.item(i),
                                     part_matrix(ctx, s, i == 0 ? cr::band_part_a : cr::band_part_b).at,
                                     s.model_header() + cr::item_points[i]);
    const actor_record a = actor_of(ctx, o);
    // The status word lives in the actor record and the private block stores its address. The
    // distance bits, the walk request and the head aim request all pass through this one word.
    p.set_status_word(a.control_word_address());
    // Hands over the address of the destination, so whatever the point routines store there later
    // can be read through the actor record without another copy.
    a.set_script_answer_b(p.destination_address(0));
    // A crawler placed with the clinging flag already set still needs the rest of the clinging
    // state, such as cleared momentum. The cling call has to be made here because the flag alone
    // does not bring it.
    if (o.flags_a() & cr::clinging) {
        crawler_cling_set(ctx, 1);
        call<actor_script_start>(ctx, o.at, l.address(cr::behaviour_script));
    }
    p.set_mode(p.mode() | crawler_mode::cloak_system);
    // The argument means clear, so 0 raises the flag on the body's primitives.
    crawler_body_flag_set(ctx, 0);
    // The first crawler_update starts or stops sounds through these slots, so they must read as
    // empty before it runs.
    p.set_hum_a(-1), p.set_hum_b(-1), p.set_cloak_loop(-1);
    const collision_body body(ctx, o.collision_body());
    // An object without primitives, or whose first primitive has no face record, leaves the
    // routine below. Anything every crawler needs at creation has to stand above that return.
    const u32 first = body.prims() != 0 ? collision_prim(ctx, body.prims()).face() : 0;
    if (first == 0) return;  // no shape record to size
    // Size components 0 and 2 are overwritten and component 1 keeps its value from the model. The
    // write goes to the face record itself.
    model_face(ctx, first).set_size(0, (u16)cr::primitive_extent);
    model_face(ctx, first).set_size(2, (u16)cr::primitive_extent);
}

void crawler_update(guest_context& ctx, const crawler_layout& l) {
    (void)l;
    const game_object o = crawler_object(ctx);
    const crawler_private p = private_of(ctx, o);
    // Dropping this flag is what starts the band's fade-out: crawler_band_update reads the same
    // flag word through its stored address.
    if ((o.flags_c() & cr::band_shown) && o.guard() <= 0) o.set_flags_c(o.flags_c() & ~cr::band_shown);

    // Health picks one of three states while the cloak system is on: steady above cloak_full,
    // flickering above cloak_weak, off at cloak_weak or below. With the system switched off the
    // flag stays 0, so the call further down removes the cloak.
    u32 flag = 0;
    if (p.mode() & crawler_mode::cloak_system) {
        const s16 h = o.health();
        if (h > cr::cloak_full) {
            flag = 1;
        } else if (h > cr::cloak_weak) {
            // The old count is tested, not the lowered one. A reload of 3 keeps the state for
            // three updates (3, 2, 1) and toggles on the fourth, when the count reads 0. The wrap
            // to 65535 in that update is overwritten by the reload.
            const u16 before = p.flicker();
            p.set_flicker((u16)(before - 1));
            if (before == 0) {
                flag = crawler_cloak_is_on(ctx) == 0 ? 1 : 0;
                // The reload lies between flicker_base and flicker_base + flicker_spread - 1, so
                // the flicker has no fixed rhythm.
                p.set_flicker((u16)(cr::flicker_base + game_random_next(ctx) % cr::flicker_spread));
            } else {
                // Between toggles the current state is read back and applied again; without this
                // the flag would stay 0 and the cloak would drop after one frame.
                flag = crawler_cloak_is_on(ctx);
            }
        }
    }
    crawler_cloak_set(ctx, flag);

    const bool emitters = (p.mode() & crawler_mode::emitters) != 0;
    // The switch bit in each item is set from the mode before the items are updated, so a change
    // made by crawler_mode_switch counts in this same frame.
    for (u32 i = 0; i < 2; ++i) set_bits(ctx, p.item(i) + 4, 0x2, emitters);
    for (u32 i = 0; i < 2; ++i) call<registered_item_update>(ctx, p.item(i), 0u);
    for (const held_sound& hum : {p.hum_a(), p.hum_b()}) {
        if (!emitters)
            held_sound_stop(ctx, hum);
        else
            held_sound_start(ctx, hum, cr::hum_sound, o.position_address(0));
    }

    const u32 status = p.status_word();
    // The old distance bits go first, so at most one is set afterwards. With no target, or with
    // no_bands set, none is set.
    u32 word = guest_read32(ctx, status) & ~crawler_status::bands;
    guest_write32(ctx, status, word);
    const u32 target = actor_of(ctx, o).target();
    if (!(word & crawler_status::no_bands) && target != 0) {
        // The distance runs from the crawler's aim point to an earlier position of the target, the
        // same one that crawler_head_aim uses, so both lag behind the target alike.
        const short_vector past(ctx, call<object_past_position>(ctx, game_object(ctx, target), cr::past_lag));
        // Differences are cut to 16 bits like the stored coordinates: a gap of 40000 would read as
        // -25536.
        const s32 dx = (s16)(past.x() - o.aim_point(0)), dy = (s16)(past.y() - o.aim_point(1)),
                  dz = (s16)(past.z() - o.aim_point(2));
        const u32 d = root(ctx, squared_sum(dx, dy, dz));
        // Read again rather than reusing the earlier copy, so a change made to the word during the
        // calls in between is kept.
        word = guest_read32(ctx, status);
        // The bounds are exclusive and tested from the nearest outward. A distance equal to
        // near_band counts as middle, and one of far_band or more sets no bit.
        if (d < cr::near_band) word |= crawler_status::near;
        else if (d < cr::middle_band) word |= crawler_status::middle;
        else if (d < cr::far_band) word |= crawler_status::far;
        guest_write32(ctx, status, word);
    }
    if (o.flags_a() & cr::clinging) crawler_surface_walk(ctx);
}

void crawler_release(guest_context& ctx, const crawler_layout& l) {
    const game_object o = crawler_object(ctx);
    const crawler_private p = private_of(ctx, o);
    // The mesh may be missing because its creation failed. Zeroing the field after the release
    // keeps a second call from freeing it again.
    if (p.band_mesh() != 0) {
        const mesh_instance m(ctx, p.band_mesh());
        // This sound slot lies in the mesh's own extra area, so it has to be stopped before the
        // mesh is released.
        held_sound_stop(ctx, crawler_band_data(ctx, m.extra_area()).sound());
        call<mesh_instance_release_chain>(ctx, m.at);
        p.set_band_mesh(0);
    }
    for (u32 i = 0; i < 2; ++i) call<registered_item_release>(ctx, p.item(i));
    for (const held_sound& slot : {p.hum_a(), p.hum_b(), p.cloak_loop()}) held_sound_stop(ctx, slot);
    // Without this a crawler that goes away while holding the token would leave it taken, and
    // later claims would fail. The call does nothing when another entity holds it.
    crawler_token_release(ctx, l);
}

void crawler_event(guest_context& ctx, const object_event& event) {
    const game_object o = crawler_object(ctx);
    // Other event types and hits marked as ignored skip the sound and the part test, and go
    // straight to the default handler at the end.
    if (event.type() == 1 && !(event.hit_flags() & cr::hit_ignored)) {
        u32 sound = cr::band_hit_sound;
        // With the band up there is one fixed sound. Otherwise the low random bit picks between
        // hit_sound and the number after it.
        if (!(o.flags_c() & cr::band_shown)) sound = cr::hit_sound + (game_random_next(ctx) & 1);
        call<sound_play>(ctx, sound, 0u, o.position_address(0), 0u, 0);
        const gte_matrix part = part_matrix(ctx, skeleton_of(ctx, o), cr::hit_part);
        s32 d[3];
        for (u32 i = 0; i < 3; ++i)
            d[i] = (s16)((s16)guest_read16(ctx, event.first_xy_address() + 2 * i) - (s16)part.t(i));
        // The flag is added before the default handler gets the event, so that handler already
        // sees it. A hit at exactly hit_radius does not count as near.
        if (root(ctx, squared_sum(d[0], d[1], d[2])) < cr::hit_radius)
            event.set_hit_flags(event.hit_flags() | cr::hit_near_part);
    }
    call<object_event_default>(ctx, event);
}

void crawler_mode_switch(guest_context& ctx, u32 bit, u32 on) {
    // Shared by the rows for clinging and for the emitters. It changes the mode word alone;
    // crawler_update and crawler_move act on the bit when they next run.
    const crawler_private p = private_of(ctx, crawler_object(ctx));
    p.set_mode(on ? p.mode() | bit : p.mode() & ~bit);
}

void crawler_motion_flag_set(guest_context& ctx) {
    // Adds one command bit to the motion record and leaves commands already waiting there in
    // place.
    const motion_record m(ctx, crawler_object(ctx).motion());
    m.set_commands(m.commands() | cr::motion_flag);
}

u32 crawler_token_claim(guest_context& ctx, const crawler_layout& l) {
    // Returns 1 when the word was free and now holds this crawler's entity id, and 0 when it was
    // taken.
    if (guest_read32(ctx, token_address(l)) != 0) return 0;  // the holder too
    guest_write32(ctx, token_address(l), (u32)entity_id(ctx, crawler_object(ctx)));
    return 1;
}

void crawler_token_release(guest_context& ctx, const crawler_layout& l) {
    // The id is compared first, so a crawler that does not hold the token cannot free another's
    // claim.
    if (guest_read32(ctx, token_address(l)) == (u32)entity_id(ctx, crawler_object(ctx)))
        guest_write32(ctx, token_address(l), 0);
}

void crawler_body_flag_set(guest_context& ctx, u32 clear) {
    // The argument is inverted against the usual switch: 0 sets bit 0x4 and nonzero clears it. The
    // other primitive flags are kept.
    const collision_body body(ctx, crawler_object(ctx).collision_body());
    const u32 n = body.prim_count();
    for (u32 i = 0; i < n; ++i) {
        const collision_prim prim = table_entry<collision_prim>(ctx, body.prims(), i);
        // Primitives of group 0 keep their flags whichever way the switch goes.
        if (prim.group() == 0) continue;
        const u16 f = prim.flags();
        prim.set_flags(clear ? (u16)(f & ~0x4) : (u16)(f | 0x4));
    }
}

// ---- Clinging and the surface walk ---------------------------------------------------

void crawler_cling_set(guest_context& ctx, u32 on) {
    const game_object o = crawler_object(ctx);
    if (on) {
        o.set_flags_a(o.flags_a() | cr::clinging);
        o.set_flags_c(o.flags_c() | cr::cling_c_bits);
        const motion_record m(ctx, o.motion());
        // Momentum, ballistic values and speed are all zeroed, so that motion left from walking or
        // falling does not go on pulling the crawler once it holds the surface.
        for (u32 k = 0; k < 3; ++k) m.set_momentum(k, 0);
        for (u32 k = 0; k < 3; ++k) m.set_ballistic(k, 0);
        m.set_speed(0);
        o.set_flags_e(o.flags_e() & ~cr::cling_e_cleared);
    } else {
        // crawler_move sets this bit when it writes the body matrix itself, so it has to go when
        // clinging ends. The flags E bits cleared on the way in are not restored here.
        set_bits(ctx, part_record(skeleton_of(ctx, o), cr::body_part), cr::part_coded, false);
        o.set_flags_a(o.flags_a() & ~cr::clinging);
        o.set_flags_c(o.flags_c() & ~cr::cling_c_bits);
    }
}

u32 crawler_surface_ahead(guest_context& ctx) {
    const game_object o = crawler_object(ctx);
    const gte_matrix body = part_matrix(ctx, skeleton_of(ctx, o), cr::body_part);
    // The first probe starts probe_offset to the negative side of the body along world Y.
    // crawler_move instead probes along the body's own axis, since by then the body may be tilted.
    s16 start[3] = {(s16)body.t(0), (s16)(body.t(1) - cr::probe_offset), (s16)body.t(2)}, reach[3];
    // Elements 2, 5 and 8 are the third column of the object's rotation, its forward direction.
    gte_scaled(ctx, o.rotation(2), o.rotation(5), o.rotation(8), cr::probe_length, reach);
    if (!probe(ctx, start, reach).found) return 0;
    // Twice the offset moves the start to the other side of the body: with a body y of 1000 and an
    // offset of 100, the probes start at 900 and 1100. Both must hit, so an edge or a low step
    // does not count as a surface.
    start[1] = (s16)(start[1] + 2 * cr::probe_offset);
    return probe(ctx, start, reach).found ? 1 : 0;
}

void crawler_move(guest_context& ctx, const crawler_layout& l) {
    (void)l;
    // Overlap is resolved before anything else, so the contact flag and the positions are read
    // after that correction.
    call<object_resolve_overlap>(ctx);
    const game_object o = crawler_object(ctx);
    const crawler_private p = private_of(ctx, o);
    // Clinging starts when it is allowed, the object has contact, it does not cling yet and a
    // surface lies ahead. The two probes come last and are skipped unless the cheap tests pass.
    if ((p.mode() & crawler_mode::cling_allowed) && (o.flags_e() & cr::contact) && !(o.flags_a() & cr::clinging) &&
        crawler_surface_ahead(ctx) == 1)
        crawler_cling_set(ctx, 1);
    if (!(o.flags_a() & cr::clinging)) return;
    o.set_flags_c(o.flags_c() & ~cr::c_cleared_while_clinging);

    const skeleton_record s = skeleton_of(ctx, o);
    const gte_matrix body = part_matrix(ctx, s, cr::body_part);
    s16 u[3], f[3];
    // Both start points and the probe direction follow the body's own axes, so the same test works
    // on walls, slopes and ceilings alike.
    gte_scaled(ctx, column(body, 1, 0), column(body, 1, 1), column(body, 1, 2), cr::probe_offset, u);
    gte_scaled(ctx, column(body, 2, 0), column(body, 2, 1), column(body, 2, 2), cr::probe_length, f);
    s16 s1[3], s2[3];
    for (u32 i = 0; i < 3; ++i) s1[i] = (s16)((s16)body.t(i) - u[i]), s2[i] = (s16)((s16)body.t(i) + u[i]);
    const hit h1 = probe(ctx, s1, f);
    const hit h2 = probe(ctx, s2, f);
    // Losing either hit ends the clinging at once and leaves body matrix and position as they were
    // in this frame.
    if (!h1.found || !h2.found) {
        crawler_cling_set(ctx, 0);
        return;
    }
    set_bits(ctx, part_record(s, cr::body_part), cr::part_coded, true);
    guest_frame_of<axes_frame> frame(ctx);
    const long_vector d = frame->d(), n = frame->n(), c1 = frame->c1(), c2 = frame->c2();
    // d runs along the surface from the first hit to the second. n is the second hit's normal
    // reversed, so it points into the surface.
    for (u32 i = 0; i < 3; ++i) d.set_v(i, (s32)h2.point[i] - h1.point[i]), n.set_v(i, -(s32)h2.normal[i]);
    call<vector_normalize>(ctx, d, d);
    // The two cross products give axes at right angles to d even when n is not exactly square to
    // it. For d = +Y and n = +Z, c1 becomes +X and c2 +Z, an untilted body. The second product
    // needs d already normalized.
    call<vector_cross_product>(ctx, d, n, c1);
    call<vector_cross_product>(ctx, c1, d, c2);
    call<vector_normalize>(ctx, c1, c1);
    call<vector_normalize>(ctx, c2, c2);
    for (u32 r = 0; r < 3; ++r) {
        body.set_rc(r, 0, c1.v(r));
        body.set_rc(r, 1, d.v(r));
        body.set_rc(r, 2, c2.v(r));
    }
    s16 pz[3];
    // Column 2 now points into the surface, so subtracting this offset below holds the body
    // stand_off away from it. It must be taken after the new columns are written.
    gte_scaled(ctx, column(body, 2, 0), column(body, 2, 1), column(body, 2, 2), cr::stand_off, pz);
    guest_frame_of<point_frame> place(ctx);
    const long_vector next = place->point();
    bool moves = false;
    for (u32 i = 0; i < 3; ++i) {
        const s32 mid = ((s32)h1.point[i] + h2.point[i]) >> 1;
        // The midpoint minus the stand-off is where the body part belongs, and the last term adds
        // the gap between object origin and body part. With a midpoint of 1000, an offset of 200,
        // an object at 820 and a body at 790, the result is 1000 - 200 + 30 = 830.
        const s32 v = mid - pz[i] + (o.position(i) - body.t(i));
        next.set_v(i, v);
        const s32 diff = v - o.position(i);
        // One axis beyond the dead zone is enough to move all three. Smaller differences are
        // dropped, so rounding in the probes does not make a resting crawler tremble.
        if (diff > cr::dead_zone || diff < -cr::dead_zone) moves = true;
    }
    if (moves) call<object_set_position>(ctx, o, next, 0u);
}

void crawler_surface_walk(guest_context& ctx) {
    const game_object o = crawler_object(ctx);
    const crawler_private p = private_of(ctx, o);
    const gte_matrix body = part_matrix(ctx, skeleton_of(ctx, o), cr::body_part);
    s16 anim = cr::anim_idle;
    const u32 status = p.status_word();
    // Without a walk request the step is skipped and the idle animation is requested, but the
    // facing test at the end still runs.
    if (guest_read32(ctx, status) & crawler_status::walk) {
        s16 d[3];
        for (u32 i = 0; i < 3; ++i) d[i] = (s16)(p.surface_destination(i) - (s16)body.t(i));
        // The transposed rotation is the inverse of the body's rotation, so the world offset comes
        // out in body axes: 0 and 1 lie in the surface and 2 points into it.
        call<gte_load_rotation_transposed>(ctx, body);
        const gte_point_result local = gte_rotate_loaded(ctx, d[0], d[1], d[2]);
        // The component into the surface is left out, so a destination stored a little in front of
        // or behind the surface can still be reached.
        if ((u32)local.v[0] * (u32)local.v[0] + (u32)local.v[1] * (u32)local.v[1] < (u32)cr::arrival_squared) {
            // Arrival clears the request and sets the answer in one write. The rest of this step
            // still runs, so the crawler stops with the next update unless walk is set again.
            guest_write32(ctx, status, (guest_read32(ctx, status) | crawler_status::arrived) & ~crawler_status::walk);
        }
        guest_frame_of<walk_frame> frame(ctx);
        // Lays the surface plane flat for the angle routine, with the body's forward axis as z. A
        // destination 500 straight ahead becomes (0, 0, 500).
        frame->to().set_x((s16)-local.v[0]), frame->to().set_y(0), frame->to().set_z((s16)local.v[1]);
        call<angles_toward_point_short>(ctx, model_reference_point(ctx), frame->to(), frame->out(), 0u);
        s32 yaw = frame->out().y();
        // A full turn is 4096, so this brings the angle into the signed half-turn range: 3000
        // becomes -1096.
        if (yaw > 2048) yaw -= 4096;
        s32 speed = cr::walk_speed;
        anim = cr::anim_forward;
        // A destination behind the crawler is reached by walking backward rather than turning
        // round. If the cone ends below 1800, a yaw of 1800 becomes -248 with negative speed, so
        // the body turns by the small angle and backs up.
        if (yaw > cr::backward_cone) yaw -= 2048, anim = cr::anim_backward, speed = -cr::walk_speed;
        else if (yaw < -cr::backward_cone) yaw += 2048, anim = cr::anim_backward, speed = -cr::walk_speed;
        // Limits the turn made in one update; the rest is worked out afresh from the new pose in
        // the next one.
        if (yaw > cr::turn_limit) yaw = cr::turn_limit;
        if (yaw < -cr::turn_limit) yaw = -cr::turn_limit;
        call<rotation_about_z>(ctx, (u32)yaw, frame->turn());
        // The turn is applied about the body's own z axis, which points into the surface, so the
        // body stays flat against it. The step below reads column 1 after this and therefore
        // follows the new heading.
        call<matrix_multiply>(ctx, body, frame->turn());
        s16 v[3];
        gte_scaled(ctx, column(body, 1, 0), column(body, 1, 1), column(body, 1, 2), speed, v);
        guest_frame_of<point_frame> place(ctx);
        for (u32 i = 0; i < 3; ++i) place->point().set_v(i, o.position(i) + v[i]);
        call<object_set_position>(ctx, o, place->point(), 0u);
    }
    o.set_anim_request(0, (u16)anim);
    // Compares the body's walking axis with the object's forward direction. A negative value means
    // they point apart by more than a quarter turn, and the motion yaw is then flipped by half a
    // turn of 2048.
    const s32 dot = (s32)column(body, 1, 0) * o.rotation(2) + (s32)column(body, 1, 1) * o.rotation(5) +
                    (s32)column(body, 1, 2) * o.rotation(8);
    if (dot < 0) {
        const motion_record m(ctx, o.motion());
        m.set_yaw((s16)(m.yaw() + 2048));
        m.set_commands(m.commands() | 0x4);
    }
}

// ---- Cloak, band and head ------------------------------------------------------------

void crawler_cloak_enable(guest_context& ctx, u32 on) {
    // Changes the mode bit but not the cloak itself. crawler_update applies the result by calling
    // crawler_cloak_set with a flag chosen from mode and health.
    const game_object o = crawler_object(ctx);
    const crawler_private p = private_of(ctx, o);
    if (!on) {
        p.set_mode(p.mode() & ~crawler_mode::cloak_system);
        return;
    }
    p.set_mode(p.mode() | crawler_mode::cloak_system);
    // Uses the same bound as crawler_update, so the sound is not played when health is too low for
    // the cloak to appear.
    if (o.health() > cr::cloak_weak) call<sound_play>(ctx, cr::cloak_on_sound, 0u, o.position_address(0), 0u, 0);
}

void crawler_cloak_set(guest_context& ctx, u32 on) {
    const game_object o = crawler_object(ctx);
    const crawler_private p = private_of(ctx, o);
    const skeleton_record s = skeleton_of(ctx, o);
    if (on) {
        // Extension kind, skeleton visibility and loop sound are switched together. Changing one
        // elsewhere would leave them out of step, since crawler_cloak_is_on looks at the extension
        // alone.
        call<object_extensions_enable>(ctx, o.extension(), cr::cloak_kind);
        s.set_flags(s.flags() | cr::hidden);
        held_sound_start(ctx, p.cloak_loop(), cr::cloak_loop_sound, o.position_address(0));
    } else {
        call<object_extensions_disable>(ctx, o.extension(), cr::cloak_kind);
        s.set_flags(s.flags() & ~cr::hidden);
        held_sound_stop(ctx, p.cloak_loop());
    }
}

u32 crawler_cloak_is_on(guest_context& ctx) {
    // There is no separate cloak variable: bit 2 of the extension's kind bits is the state, and
    // the flicker in crawler_update toggles from it.
    return (extension_block(ctx, crawler_object(ctx).extension()).kind_bits() >> 2) & 1;
}

void crawler_band_update(guest_context& ctx, const mesh_instance& m) {
    // Needs no current object: flags and skeleton are reached through the addresses that
    // crawler_create stored in the mesh's extra area.
    const crawler_band_data d(ctx, m.extra_area());
    // The colour frame runs from 0 to band_frames - 1 and starts over.
    s16 frame = (s16)(m.colour_frame() + 1);
    if (frame >= cr::band_frames) frame = 0;
    m.set_colour_frame(frame);
    if (guest_read32(ctx, d.flags_c()) & cr::band_shown) {
        // The fade counts against visibility: it falls toward 0 while the band is shown and climbs
        // to band_top when it is not. The hidden bit is set in the update after the top is
        // reached.
        if (m.fade() > 0) m.set_fade((s16)(m.fade() - cr::band_step));
        if (d.sound() != -1) call<sound_envelope_set>(ctx, d.sound().handle(), (u16)0, 0u);
    } else if (m.fade() < cr::band_top) {
        m.set_fade((s16)(m.fade() + cr::band_step));
    } else {
        m.set_flags(m.flags() | cr::hidden);
    }
    const skeleton_record s(ctx, d.skeleton());
    for (u32 side = 0; side < 2; ++side) {
        const gte_matrix pm = part_matrix(ctx, s, side == 0 ? cr::band_part_b : cr::band_part_a);
        // Rotation and translation stay loaded for the three points of this side, so they are set
        // once per part.
        gte_set_rotation(ctx, pm);
        gte_set_translation(ctx, pm);
        const u32* points = side == 0 ? cr::band_points_b : cr::band_points_a;
        for (u32 k = 0; k < 3; ++k) {
            const u32 point = s.model_header() + points[k];
            // The halfwords are sign-extended before loading, so negative model coordinates stay
            // negative.
            for (u32 i = 0; i < 3; ++i) gte_write_data(ctx, gte_ir1 + (int)i, (u32)(s32)(s16)guest_read16(ctx, point + 2 * i));
            gte_command(ctx, gte_mvmva_rt_ir_tr);
            // The two sides interleave: part b fills vertices 0, 2 and 4, part a fills 1, 3 and 5.
            // Each pair such as 0 and 1 spans the gap between the parts, so the order has to match
            // the band's primitives.
            const u32 vertex = m.vertices() + 8 * (2 * k + side);
            for (u32 i = 0; i < 3; ++i) guest_write16(ctx, vertex + 2 * i, (u16)gte_read_data(ctx, gte_ir1 + (int)i));
        }
    }
}

void crawler_head_aim(guest_context& ctx) {
    // Comes before the aiming, so the head matrix written at the end is not overwritten by this
    // call.
    call<object_anim_apply_request>(ctx);
    const game_object o = crawler_object(ctx);
    const crawler_private p = private_of(ctx, o);
    const skeleton_record s = skeleton_of(ctx, o);
    const u32 head = part_record(s, cr::head_part);
    const u32 target = actor_of(ctx, o).target();
    if (target == 0 || !(guest_read32(ctx, p.status_word()) & crawler_status::head_aim)) {
        // Without a target or a request the head's coded bit is dropped. Zeroing the pitch makes
        // the next aim start from level instead of from an old angle.
        set_bits(ctx, head, cr::part_coded, false);
        p.set_head_pitch(0);
        return;
    }
    guest_frame_of<aim_frame> frame(ctx);
    const u32 past = call<object_past_position>(ctx, game_object(ctx, target), cr::past_lag);
    call<angles_toward_point_short>(ctx, short_vector(ctx, past), short_vector(ctx, o.aim_point_address(0)),
                                    frame->out(), 1u);
    const s16 r = frame->out().x();
    // Negates the angle and brings it into the signed range: 300 gives 3796 and then -300, while
    // 3796 gives 300 directly. An angle of 0 gives 4096 and ends as 0.
    s32 goal = (s16)(4096 - r);
    if (goal >= 2049) goal = (s16)-r;
    if (goal > cr::head_limit) goal = cr::head_limit;
    if (goal < -cr::head_limit) goal = -cr::head_limit;
    s32 c = p.head_pitch();
    // The pitch moves toward the goal by at most head_step per call and lands on it exactly when
    // closer. With a step of 64 and a goal of 200 it goes 64, 128, 192, 200.
    if (c < goal) c = goal - c > cr::head_step ? c + cr::head_step : goal;
    else c = goal - c < -cr::head_step ? c - cr::head_step : goal;
    p.set_head_pitch((s16)c);
    call<rotation_about_x>(ctx, (u32)c, frame->turn());
    set_bits(ctx, head, cr::part_coded, true);
    // Writes the head part's matrix from the eased pitch, with the coded bit already set above.
    call<anim_part_matrix>(ctx, s.at, cr::head_part, frame->turn().at, head + cr::part_matrix);
}

// ---- Destination points ----------------------------------------------------------------

u32 crawler_point_check(guest_context& ctx, s32 x, s32 y, s32 z, const crawler_private& block) {
    guest_frame_of<point_frame> frame(ctx);
    frame->point().set_x(x), frame->point().set_y(y), frame->point().set_z(z);
    // Looks for the floor under the requested point; 0 means there is none and the point is
    // refused.
    const u32 c = call<floor_under_point_find>(ctx, 0u, frame->point().at);
    if (c == 0) return 0;
    const short_vector contact(ctx, c);
    // The test is signed, so it limits the height difference in one direction: a floor with a
    // larger y than the crawler gives a negative difference.
    if ((s16)((s16)crawler_object(ctx).position_y() - contact.y()) >= cr::height_limit) return 0;
    // What gets stored is the floor contact, not the requested point. A refused point leaves the
    // previous destination in place.
    for (u32 i = 0; i < 3; ++i) block.set_destination(i, contact.v(i));
    return 1;
}

void crawler_point_ahead(guest_context& ctx) {
    const game_object o = crawler_object(ctx);
    s16 v[3];
    gte_scaled(ctx, o.rotation(2), o.rotation(5), o.rotation(8), cr::ahead_reach, v);
    const crawler_private p = private_of(ctx, o);
    // Stored without a floor or height test, unlike the points that go through
    // crawler_point_check.
    for (u32 i = 0; i < 3; ++i) p.set_destination(i, (s16)((s16)o.position(i) + v[i]));
}

u32 crawler_point_beyond_target(guest_context& ctx, const crawler_layout& l, u32 squared_distance) {
    (void)l;
    const game_object o = crawler_object(ctx);
    const u32 target = guarded_target(ctx, o);
    if (target == 0) return 0;
    const game_object t(ctx, target);
    s32 d[3];
    for (u32 i = 0; i < 3; ++i) d[i] = t.position(i) - o.position(i);
    const s32 dist = (s32)root(ctx, squared_sum(d[0], d[1], d[2]));
    // The distance arrives squared and is rooted here, so a caller passes 250000 for 500 units
    // past the target.
    const s32 s = (s32)root(ctx, squared_distance);
    s32 pt[3];
    // Extends the line from crawler to target beyond the target. For an offset of (600, 0, 800),
    // dist is 1000, and with s = 500 the point lies (300, 0, 400) past the target. Multiplying
    // before dividing keeps the fraction.
    for (u32 i = 0; i < 3; ++i) pt[i] = t.position(i) + divide(d[i] * s, dist);
    return check_point(ctx, o, pt[0], pt[1], pt[2]);
}

u32 crawler_point_beside_target(guest_context& ctx, const crawler_layout& l) {
    (void)l;
    const game_object o = crawler_object(ctx);
    const u32 target = guarded_target(ctx, o);
    if (target == 0) return 0;
    const game_object t(ctx, target);
    const side_step p = side_of(ctx, o, t);
    // Steps sideways from the target at its own height. With px = 400, pz = -300, h = 500 and a
    // reach of 1000, the point lies 800 along x and -600 along z from the target.
    return check_point(ctx, o, t.position_x() + divide(p.px * cr::beside_reach, p.h), t.position_y(),
                       t.position_z() + divide(p.pz * cr::beside_reach, p.h));
}

u32 crawler_point_side_leap(guest_context& ctx, const crawler_layout& l) {
    (void)l;
    const game_object o = crawler_object(ctx);
    const u32 target = guarded_target(ctx, o);
    if (target == 0) return 0;
    const game_object t(ctx, target);
    const side_step p = side_of(ctx, o, t);
    const s32 x = t.position_x() + divide(p.px * cr::leap_reach, p.h), y = t.position_y(),
              z = t.position_z() + divide(p.pz * cr::leap_reach, p.h);
    // The point beside the target must pass first, as the middle of the leap. This call already
    // stores it as the destination.
    if (check_point(ctx, o, x, y, z) == 0) return 0;
    // Mirrors the crawler through the middle point, so it lands as far behind that point as it
    // started before it: from 100 over 400 to 700. If this second check fails the routine returns
    // 0, but the destination still holds the middle point.
    return check_point(ctx, o, 2 * x - o.position_x(), 2 * y - o.position_y(), 2 * z - o.position_z());
}

u32 crawler_point_toward_axis(guest_context& ctx, const crawler_layout& l) {
    (void)l;
    const game_object o = crawler_object(ctx);
    const u32 target = guarded_target(ctx, o);
    if (target == 0) return 0;
    const game_object t(ctx, target);
    // Horizontal distance of the target from the world's Y axis, where x and z are 0; height does
    // not count.
    const s32 r = (s32)root(ctx, (u32)t.position_x() * (u32)t.position_x() + (u32)t.position_z() * (u32)t.position_z());
    s32 vx = divide(t.position_x() * cr::axis_reach, r), vz = divide(t.position_z() * cr::axis_reach, r);
    // The side choice against the reference (T.x - T.x, -T.y, T.z - T.z): its x and z are 0, so V stays.
    const s32 wx = t.position_x() - t.position_x(), wz = t.position_z() - t.position_z();
    if (wx * vx + wz * vz < 0) {
        const s32 nx = -vz, nz = vx;
        vx = nx, vz = nz;
        if (wx * -vz + wz * vx < 0) {
            const s32 mx = vz, mz = -vx;
            vx = mx, vz = mz;
        }
    }
    // Subtracting the vector moves from the target toward the axis. For a target at x = 3000, z =
    // 4000 and a reach of 1000, the vector is (600, 800) and the point is x = 2400, z = 3200.
    return check_point(ctx, o, t.position_x() - vx, t.position_y(), t.position_z() - vz);
}

// ---- The rows of each image ----------------------------------------------------------

#define QEL_CRAWLER_ROW_BODIES(ov, cs, ds)                                                                         \
    GUEST_OVERLAY_FUNCTION(ov, crawler::create_at + (cs), crawler_create_##ov, () -> void) {                          \
        crawler_create(ctx, crawler_in_##ov);                                                                      \
    }                                                                                                              \
    GUEST_OVERLAY_FUNCTION(ov, crawler::update_at + (cs), crawler_update_##ov, () -> void) {                          \
        crawler_update(ctx, crawler_in_##ov);                                                                      \
    }                                                                                                              \
    GUEST_OVERLAY_FUNCTION(ov, crawler::release_at + (cs), crawler_release_##ov, () -> void) {                        \
        crawler_release(ctx, crawler_in_##ov);                                                                     \
    }                                                                                                              \
    GUEST_OVERLAY_FUNCTION(ov, crawler::move_at + (cs), crawler_move_##ov, () -> void) {                              \
        crawler_move(ctx, crawler_in_##ov);                                                                        \
    }                                                                                                              \
    GUEST_OVERLAY_FUNCTION(ov, crawler::point_ahead_at + (cs), crawler_point_ahead_##ov, () -> void) {                \
        crawler_point_ahead(ctx);                                                                                  \
    }                                                                                                              \
    GUEST_OVERLAY_FUNCTION(ov, crawler::motion_flag_set_at + (cs), crawler_motion_flag_set_##ov, () -> void) {        \
        crawler_motion_flag_set(ctx);                                                                              \
    }                                                                                                              \
    GUEST_OVERLAY_FUNCTION(ov, crawler::cling_set_at + (cs), crawler_cling_set_##ov, (u32 on) -> void) {              \
        crawler_cling_set(ctx, on);                                                                                \
    }                                                                                                              \
    GUEST_OVERLAY_FUNCTION(ov, crawler::cling_enable_at + (cs), crawler_cling_enable_##ov, (u32 on) -> void) {        \
        crawler_mode_switch(ctx, crawler_mode::cling_allowed, on);                                                 \
    }                                                                                                              \
    GUEST_OVERLAY_FUNCTION(ov, crawler::surface_ahead_at + (cs), crawler_surface_ahead_##ov, () -> u32) {             \
        return crawler_surface_ahead(ctx);                                                                         \
    }                                                                                                              \
    GUEST_OVERLAY_FUNCTION(ov, crawler::band_update_at + (cs), crawler_band_update_##ov, (mesh_instance band) -> void) { \
        crawler_band_update(ctx, band);                                                                            \
    }                                                                                                              \
    GUEST_OVERLAY_FUNCTION(ov, crawler::point_beyond_at + (cs), crawler_point_beyond_target_##ov,                     \
                           (u32 squared_distance) -> u32) {                                                        \
        return crawler_point_beyond_target(ctx, crawler_in_##ov, squared_distance);                                \
    }                                                                                                              \
    GUEST_OVERLAY_FUNCTION(ov, crawler::point_beside_at + (cs), crawler_point_beside_target_##ov, () -> u32) {        \
        return crawler_point_beside_target(ctx, crawler_in_##ov);                                                  \
    }                                                                                                              \
    GUEST_OVERLAY_FUNCTION(ov, crawler::point_side_leap_at + (cs), crawler_point_side_leap_##ov, () -> u32) {         \
        return crawler_point_side_leap(ctx, crawler_in_##ov);                                                      \
    }                                                                                                              \
    GUEST_OVERLAY_FUNCTION(ov, crawler::point_toward_axis_at + (cs), crawler_point_toward_axis_##ov, () -> u32) {     \
        return crawler_point_toward_axis(ctx, crawler_in_##ov);                                                    \
    }                                                                                                              \
    GUEST_OVERLAY_FUNCTION(ov, crawler::point_check_at + (cs), crawler_point_check_##ov,                              \
                           (long_vector point, crawler_private block) -> u32) {                                    \
        return crawler_point_check(ctx, point.x(), point.y(), point.z(), block);                                   \
    }                                                                                                              \
    GUEST_OVERLAY_FUNCTION(ov, crawler::cloak_enable_at + (cs), crawler_cloak_enable_##ov, (u32 on) -> void) {        \
        crawler_cloak_enable(ctx, on);                                                                             \
    }                                                                                                              \
    GUEST_OVERLAY_FUNCTION(ov, crawler::cloak_set_at + (cs), crawler_cloak_set_##ov, (u32 on) -> void) {              \
        crawler_cloak_set(ctx, on);                                                                                \
    }                                                                                                              \
    GUEST_OVERLAY_FUNCTION(ov, crawler::cloak_is_on_at + (cs), crawler_cloak_is_on_##ov, () -> u32) {                 \
        return crawler_cloak_is_on(ctx);                                                                           \
    }                                                                                                              \
    GUEST_OVERLAY_FUNCTION(ov, crawler::emitters_switch_at + (cs), crawler_emitters_switch_##ov, (u32 on) -> void) {  \
        crawler_mode_switch(ctx, crawler_mode::emitters, on);                                                      \
    }                                                                                                              \
    GUEST_OVERLAY_FUNCTION(ov, crawler::token_claim_at + (cs), crawler_token_claim_##ov, () -> u32) {                 \
        return crawler_token_claim(ctx, crawler_in_##ov);                                                          \
    }                                                                                                              \
    GUEST_OVERLAY_FUNCTION(ov, crawler::token_release_at + (cs), crawler_token_release_##ov, () -> void) {            \
        crawler_token_release(ctx, crawler_in_##ov);                                                               \
    }                                                                                                              \
    GUEST_OVERLAY_FUNCTION(ov, crawler::surface_walk_at + (cs), crawler_surface_walk_##ov, () -> void) {              \
        crawler_surface_walk(ctx);                                                                                 \
    }                                                                                                              \
    GUEST_OVERLAY_FUNCTION(ov, crawler::body_flag_set_at + (cs), crawler_body_flag_set_##ov, (u32 clear) -> void) {   \
        crawler_body_flag_set(ctx, clear);                                                                         \
    }                                                                                                              \
    GUEST_OVERLAY_FUNCTION(ov, crawler::head_aim_at + (cs), crawler_head_aim_##ov, () -> void) {                      \
        crawler_head_aim(ctx);                                                                                     \
    }                                                                                                              \
    GUEST_OVERLAY_FUNCTION(ov, crawler::event_at + (cs), crawler_event_##ov, (object_event event) -> void) {          \
        crawler_event(ctx, event);                                                                                 \
    }
// Expands the whole set of rows once per image. Each row registers at its base address plus that
// image's code offset and, where a routine needs image addresses, passes that image's layout. A
// new crawler routine therefore needs one row in the macro, not one per image.
QEL_CRAWLER_IMAGES(QEL_CRAWLER_ROW_BODIES)
#undef QEL_CRAWLER_ROW_BODIES
