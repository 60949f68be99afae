// The laser sight on bone 6 of the player's model: one or two short beams
// from emitter points on the bone toward where the player aims, a flare at
// each emitter, and a dot where the full beam meets the world or an object,
// lying on the surface it hits.
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/characters/player_pose.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/records/character_record.h"
#include "game/records/long_vector.h"
#include "game/records/map_data.h"
#include "game/records/map_vertex.h"
#include "game/records/mesh_instance.h"
#include "game/records/model_instance.h"
#include "game/records/player_private_fields.h"
#include "game/records/render_view.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "game/records/world_mesh_record.h"
#include "runtime/core/events.h"
#include "runtime/core/log.h"

namespace {
// Builds the laser's beam and flare meshes on bone 6, then aims the beams and places the dot on
// each update. The create functions store mesh addresses in the player's private block, and
// laser_sight_update reads the beams and the dot back from it. An update picks a start and a
// direction, turns the beams to it, tests objects and then the world, and lays the dot on the last
// hit. Directions are fixed point with 4096 as one and point backwards, from target to emitter, so
// the ray and beam tips are computed with a minus sign.
constexpr u8 beam_kind = 26, beam_flags = 1, beam_page = 0x20;
constexpr u16 beam_colour_key = 11;
// First position of vertex 1, about 80 units from the emitter (the root of 225 + 121 + 6084 is
// 80.2), in step with beam_length. laser_sight_update overwrites it whenever it shows the beam.
constexpr s16 beam_tip[3] = {15, -11, 78};
constexpr s32 beam_length = 80, ray_length = 4000;
constexpr u32 object_ray_flags = 0x148, world_exclude = 0x4000400;
// Directions in bone 6's own space, used when no aim point applies. Both are already close to 4096
// long (the first is about 4103), so they are not normalized.
constexpr s16 rest_direction_two[3] = {-802, 501, -3993}, rest_direction_one[3] = {-804, 505, -3991};
constexpr s16 flare_colour_offset = 4, flare_depth_bias = -5;

// Clamps instead of wrapping: 40000 becomes 32767, not -25536.
s16 sat16(s64 v) { return (s16)(v > 32767 ? 32767 : (v < -32768 ? -32768 : v)); }

// The laser's frame on the player's model: bone 6's matrix and the model
// data that holds the emitter points.
struct laser_frame {
    // Guest addresses that frame_of looks up again on every call, so neither is kept across a
    // change of model.
    u32 bone6, model_data;
};

// laser_sight_update's frame: the ray, the bone's turned matrix and the dot's axes.
struct sight_frame : guest_record {
    // The offsets below must agree with this sum: 8 bytes per short vector, 32 for the matrix and
    // 12 per long vector, so the last vector at 112 ends at 124.
    static constexpr u32 record_size =
        32 + 3 * short_vector::record_size + gte_matrix::record_size + 3 * long_vector::record_size;
    GUEST_SUBRECORD(short_vector, start, 32);
    GUEST_SUBRECORD(short_vector, end, 40);
    GUEST_SUBRECORD(short_vector, direction, 48);
    GUEST_SUBRECORD(gte_matrix, local, 56);
    GUEST_SUBRECORD(long_vector, up, 88);
    GUEST_SUBRECORD(long_vector, normal, 100);
    GUEST_SUBRECORD(long_vector, cross, 112);
    using guest_record::guest_record;
};

// Fills f only on success. Without a private block or a model there is nothing to work on, so it
// logs under the caller's name, and the caller must return without using f.
bool frame_of(
guest_context& ctx, const game_object& o, laser_frame& f, const char* who) {
    if (o.private_block() == 0 || o.model_instance() == 0) {
        log_printf("%s: object %08x has no model or private block\n", who, o.at);
        return false;
    }
    const skeleton_record s(ctx, model_instance(ctx, o.model_instance()).skeleton());
    f.bone6 = table_entry<bone_record>(ctx, s.bones(), laser_bone).world().at;
    f.model_data = s.model_header();
    return true;
}

s16 emitter(guest_context& ctx, const laser_frame& f, u32 offset, u32 axis) {
    // The emitter points are three s16 at fixed places of the player's model file.
    return short_vector(ctx, f.model_data + offset).v(axis);
}

// Writes the translation alone; the rotation stays as the mesh was created.
void set_local_translation(guest_context& ctx, const mesh_instance& m, const laser_frame& f, u32 offset) {
    const gte_matrix local(ctx, m.local_matrix());
    for (u32 i = 0; i < 3; ++i) local.set_t(i, emitter(ctx, f, offset, i));
}

// A beam: one line primitive from vertex 0 at the emitter to vertex 1.
u32 beam_create(guest_context& ctx, const laser_frame& f, u32 offset) {
    const mesh_instance m(ctx, call<mesh_instance_create>(ctx, laser_beam_mesh, f.bone6));
    set_local_translation(ctx, m, f, offset);
    // The new primitive takes the slot just past the ones in use; the count is raised only after
    // its fields are set.
    const mesh_primitive p = table_entry<mesh_primitive>(ctx, m.primitives(), m.primitive_count());
    p.set_kind(beam_kind);
    p.set_prim_flags(beam_flags);
    p.set_colour_lookup(0);
    p.set_page_byte(beam_page);
    for (u32 i = 0; i < 4; ++i) {
        // Four corners share two vertices: the indices come out as 0, 1, 0, 0, and only corner 0
        // gets a colour key.
        p.set_vertex_index(i, i == 1 ? 1 : 0);
        p.set_colour_key(i, i == 0 ? beam_colour_key : 0);
    }
    p.set_texture_word_a(default_texture_word_a(ctx));
    p.set_texture_word_b(default_texture_word_b(ctx));
    m.set_vertex_count(2);
    m.set_primitive_count((u16)(m.primitive_count() + 1));
    call<mesh_instance_attach>(ctx, m.at, main_view(ctx), 0u);
    const mesh_vertex v0 = table_entry<mesh_vertex>(ctx, m.vertices(), 0), v1 = table_entry<mesh_vertex>(ctx, m.vertices(), 1);
    for (u32 i = 0; i < 3; ++i) {
        // Vertex 0 stays at the mesh origin, which set_local_translation put on the emitter, so
        // aiming has to move only vertex 1.
        v0.set_v(i, 0);
        v1.set_v(i, beam_tip[i]);
    }
    return m.at;
}

u32 flare_create(guest_context& ctx, const laser_frame& f, u32 asset, u32 offset) {
    const mesh_instance m(ctx, call<mesh_instance_from_asset>(ctx, asset, f.bone6));
    set_local_translation(ctx, m, f, offset);
    call<mesh_instance_attach>(ctx, m.at, main_view(ctx), 0u);
    m.set_colour_offset(flare_colour_offset);
    m.set_depth_bias(flare_depth_bias);
    return m.at;
}

void set_hidden(guest_context& ctx, u32 mesh, bool hidden) {
    const mesh_instance m(ctx, mesh);
    // Touches the hidden bit alone, so the other flags survive hiding and showing.
    m.set_flags(hidden ? (m.flags() | mesh_instance_bits::hidden) : (m.flags() & ~mesh_instance_bits::hidden));
}
}  // namespace

// The laser_beam slot is filled in both cases; laser_beam_a is written only for two emitters, when
// one_emitter is 0.
GUEST_FUNCTION(0x8001f138, laser_beams_create, (u32 one_emitter) -> void) {
    const bool single = one_emitter != 0;
    charge(ctx, 60);
    const game_object o(ctx, current_object(ctx));
    laser_frame f;
    if (!frame_of(ctx, o, f, "laser_beams_create")) return;
    const player_private p(ctx, o.private_block());
    if (single) {
        p.set_laser_beam(beam_create(ctx, f, laser_emitter_single));
        return;
    }
    p.set_laser_beam_a(beam_create(ctx, f, laser_emitter_a));
    p.set_laser_beam(beam_create(ctx, f, laser_emitter_b));
}

GUEST_FUNCTION(0x8001f498, laser_flares_create, (u32 one_emitter) -> void) {
    const bool single = one_emitter != 0;
    charge(ctx, 40);
    const game_object o(ctx, current_object(ctx));
    laser_frame f;
    if (!frame_of(ctx, o, f, "laser_flares_create")) return;
    const player_private p(ctx, o.private_block());
    if (single) {
        p.set_laser_flare(flare_create(ctx, f, laser_flare_asset, laser_emitter_single));
        return;
    }
    // Emitter b shares its slot and asset with the single emitter; emitter a has its own of both.
    p.set_laser_flare_a(flare_create(ctx, f, laser_flare_asset_a, laser_emitter_a));
    p.set_laser_flare(flare_create(ctx, f, laser_flare_asset, laser_emitter_b));
}

GUEST_FUNCTION(0x8001f6cc, laser_sight_update, () -> void) {
    charge(ctx, 150);
    const game_object o(ctx, current_object(ctx));
    laser_frame lf;
    if (!frame_of(ctx, o, lf, "laser_sight_update")) return;
    const player_private p(ctx, o.private_block());
    // The emitter count comes from the weapon inventory here, so it has to agree with the
    // one_emitter value the meshes were created with.
    const bool two = weapon_inventory(ctx).asset_bank() != 0;
    const gte_matrix b6(ctx, lf.bone6);
    guest_frame_of<sight_frame> f(ctx);
    const short_vector start = f->start(), end = f->end(), dir = f->direction();
    // Receives the transpose of bone 6's rotation. For a pure rotation that is the inverse, so it
    // turns a world direction into the bone's space.
    const gte_matrix local = f->local();
    const long_vector up = f->up(), n = f->normal(), c = f->cross();

    if (scope_state(ctx).mode() == 1) {
        // Through the scope the beam runs from the camera along its view.
        const gte_matrix cam(ctx, render_view(ctx, main_view(ctx)).camera_matrix());
        for (u32 i = 0; i < 3; ++i) {
            start.set_v(i, (s16)cam.t(i));
            // The negated third column keeps the backwards convention: a column of (0, 0, 4096)
            // gives -4096 here and a ray end 4000 units further along z.
            dir.set_v(i, (s16)-cam.at_rc(i, 2));
        }
        set_hidden(ctx, p.laser_beam(), true);
        if (two) set_hidden(ctx, p.laser_beam_a(), true);
    } else {
        // With two emitters the ray starts midway between them: coordinates 5 and 8 give 13 >> 1 =
        // 6.
        s16 e[3];
        for (u32 i = 0; i < 3; ++i)
            e[i] = two ? (s16)((s16)(emitter(ctx, lf, laser_emitter_a, i) + emitter(ctx, lf, laser_emitter_b, i)) >> 1)
                       : emitter(ctx, lf, laser_emitter_single, i);
        for (u32 r = 0; r < 3; ++r) {
            // Bone to world: rotate, drop the 12 fraction bits, then add the bone's position. The
            // 64-bit sum keeps the three products from overflowing before the shift.
            const s64 sum = (s64)b6.at_rc(r, 0) * e[0] + (s64)b6.at_rc(r, 1) * e[1] + (s64)b6.at_rc(r, 2) * e[2];
            start.set_v(r, sat16((sum >> 12) + b6.t(r)));
        }
        const aim_targets w = p.weapon_state();
        const character_record cr(ctx, o.character());
        if ((w.flags() & aim_bits::holds_aim) != 0 && (cr.action_countdown() != 0 || p.weapon_ready() != 0)) {
            // Start minus target, so the vector points back at the emitter; its length is lost in
            // the normalizing.
            for (u32 i = 0; i < 3; ++i) dir.set_v(i, (s16)(start.v(i) - w.aim_point(i)));
            call<vector_normalize_short_scaled>(ctx, dir.at, dir.at);
        } else {
            for (u32 i = 0; i < 3; ++i) dir.set_v(i, two ? rest_direction_two[i] : rest_direction_one[i]);
            call<matrix_apply_short>(ctx, b6.at, dir.at, dir.at);
        }
        // The beams show 80 units of the line in the bone's own space.
        for (u32 r = 0; r < 3; ++r)
            for (u32 k = 0; k < 3; ++k) local.set_rc(r, k, b6.at_rc(k, r));
        for (const u32 beam : {two ? p.laser_beam_a() : 0u, p.laser_beam()}) {
            // Skips the place of the second beam when there is one emitter, and a beam that was
            // not created.
            if (beam == 0) continue;
            const mesh_instance m(ctx, beam);
            const short_vector v1(ctx, table_entry<mesh_vertex>(ctx, m.vertices(), 1).at);
            // The turned direction is written straight into the mesh's vertex 1, then scaled
            // there: a component of -4096 becomes 80, and -2048 becomes 40.
            call<matrix_apply_short>(ctx, local.at, dir.at, v1.at);
            for (u32 i = 0; i < 3; ++i) v1.set_v(i, (s16)((-(v1.v(i) * beam_length)) >> 12));
            // Undoes the hiding done while looking through the scope.
            set_hidden(ctx, beam, false);
        }
    }

    for (u32 i = 0; i < 3; ++i) end.set_v(i, (s16)(start.v(i) + ((-ray_length * dir.v(i)) >> 12)));
    bool hit = false;
    const collision_result res = common_collision_result(ctx);
    // The object test's include mask is left unset by the game (whatever an
    // earlier computation left in the register); 0 here: no filter on it.
    if (call<ray_cast_objects>(ctx, start.at, end.at, object_ray_flags, 0u, 0u, current_object(ctx), res.at) != 0) {
        hit = true;
        // Copied out at once because the world query below reuses the same result record. Moving
        // the end here also shortens that query.
        for (u32 i = 0; i < 3; ++i) {
            end.set_v(i, res.point(i));
            n.set_v(i, res.normal(i));
        }
        // An object hit uses a fixed axis; its length of 200 does not matter, as it is normalized
        // below.
        up.set_x(0);
        up.set_y(200);
        up.set_z(0);
    }
    // Up to the object hit, if any: the nearer surface wins.
    if (call<world_query>(ctx, start.at, end.at, 0u, world_exclude, 0u, 0u, res.at) != 0) {
        hit = true;
        for (u32 i = 0; i < 3; ++i) {
            end.set_v(i, res.point(i));
            n.set_v(i, res.normal(i));
        }
        // The edge between two vertices of the hit triangle lies in its plane, which gives the dot
        // an axis along the surface.
        const u32 vertices = world_mesh(ctx, map_data(ctx, map_data_pointer(ctx)).world_mesh()).vertices();
        const map_vertex a(ctx, vertices + map_vertex::record_size * res.vertex(0));
        const map_vertex b(ctx, vertices + map_vertex::record_size * res.vertex(1));
        up.set_x(a.x() - b.x());
        up.set_y(a.y() - b.y());
        up.set_z(a.z() - b.z());
    }
    if (p.laser_dot() == 0) return;
    const mesh_instance dot(ctx, p.laser_dot());
    if (!hit) {
        // With nothing in reach the dot keeps its old placement and is only hidden.
        set_hidden(ctx, dot.at, true);
        return;
    }
    const gte_matrix m(ctx, dot.placement());
    for (u32 i = 0; i < 3; ++i) m.set_t(i, end.v(i));
    // Must come before the cross product, so that the second axis is built from the normalized
    // first one.
    call<vector_normalize>(ctx, up.at, up.at);
    call<vector_cross_product>(ctx, up.at, n.at, c.at);
    for (u32 r = 0; r < 3; ++r) {
        // The axes go in as columns: along the surface, across it, and the surface normal third.
        m.set_rc(r, 0, up.v(r));
        m.set_rc(r, 1, c.v(r));
        m.set_rc(r, 2, n.v(r));
    }
    set_hidden(ctx, dot.at, false);
}
