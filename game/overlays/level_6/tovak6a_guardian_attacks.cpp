// Level 6a's satellite guardian: its three attacks. The sweep flies two
// mirrored satellites along a curve path of the level data, the triangle
// turns three satellites about a centre that travels and bounces off the
// walls, the throw hurls the satellites one by one at the player.
#include "game/kernel/render_start.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/library/vblank.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/level_6/tovak6a_guardian.h"
#include "game/records/game_object.h"
#include "game/records/level_group.h"
#include "game/records/long_vector.h"
#include "game/records/map_header.h"
#include "game/records/short_vector.h"
#include "game/records/value_animator.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/gte.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

using namespace tovak6a_data;

namespace {

// Runs each attack as an enter, a run and an exit routine over the guardian's private record,
// which carries phase, timer, centre, velocity and flags from run to run. Enter sets phase 0 and
// its timer and prepares the satellites, so it must come before run. Run is a phase machine: it
// eases positions and scales by the timer, changes phase when the timer runs out and at last
// raises the exit flag; exit hides the satellites. The triangle uses the centre as the middle of
// its formation, the throw as the position of the satellite in flight.
constexpr s16 home_point[3] = {-2889, -1039, 29};  // the triangle's and the throw's
constexpr s16 arena_point[3] = {-1717, 143, 32};
constexpr s32 one = 4096;
// A phase set to N frames takes N + 1 runs, because phase_over reports the end in the run that
// finds 0: a timer of 15 gives 16 runs, with progress going from 0 to exactly 4096.
constexpr u16 grow_frames = 60, move_frames = 15, travel_frames = 300;
// 4096 units make one curve segment, so a step of 32 crosses a segment in 128 runs.
constexpr u32 curve_step = 32;
constexpr u16 sweep_item_length = 1600;
constexpr u8 sweep_parameters[4] = {8, 7, 8, 13}, triangle_parameters[4] = {10, 6, 10, 12};
constexpr u32 sweep_colour = 0xff0000, triangle_colour = 0xff00, throw_colour = 0xff;
constexpr s16 sweep_frame = 0, triangle_frame = 32, throw_frame = 64;
constexpr u16 angle_step = 0x555, item_turn = 1706;  // a third of a turn; 150 degrees
constexpr u32 bounce_include = 0x8000, throw_exclude = 0x4000400, ray_flags = 328;
constexpr s32 throw_speed = 166;
// The bits choose which values follow the progress; where one is clear, triangle_motion keeps the
// stored centre, size or scale. mode_back reverses the progress, from 4096 down to 0.
constexpr u16 mode_centre = 0x1, mode_size = 0x2, mode_scale = 0x4, mode_back = 0x8;

u32 at(u32 offset) { return tovak6a_image.address(offset); }

// These vectors live in guest memory because the collision queries and vector_normalize are handed
// guest records or addresses, not host values. The record size must grow with any field added
// after tangent.
struct attack_frame : guest_record {
    static constexpr u32 record_size = 16 + short_vector::record_size + long_vector::record_size;
    GUEST_SUBRECORD(short_vector, end, 16);
    GUEST_SUBRECORD(long_vector, tangent, 24);
    using guest_record::guest_record;
};

// Host-side copy of three coordinates; a change to it reaches the guest record when place or
// set_centre writes it back.
struct point3 {
    s16 v[3];
};

// start + t (end - start) / 4096 on the coprocessor (INTPL, far colour = end).
point3 interpolated(guest_context& ctx, s32 t, const point3& start, const point3& end) {
    // IR0 is the weight, IR1 to IR3 the start and the far colour registers the end, all loaded
    // before the command runs. With t = 2048, an x going from -2889 to -1717 gives -2303. What
    // these registers held before is lost.
    gte_write_data(ctx, gte_ir0, (u32)t);
    for (u32 k = 0; k < 3; ++k) {
        gte_write_data(ctx, gte_ir1 + k, (u32)(s32)start.v[k]);
        gte_write_control(ctx, gte_rfc + k, (u32)(s32)end.v[k]);
    }
    gte_command(ctx, gte_intpl);
    point3 r;
    for (u32 k = 0; k < 3; ++k) r.v[k] = (s16)gte_read_data(ctx, gte_ir1 + k);
    return r;
}

// Progress through a phase, 0 .. 4096, as the guest divides (a zero length
// takes the processor's quotient).
s32 progress(guest_context& ctx, u32 from, s32 length, s32 timer) {
    // The parameter from is the calling routine's offset in the image, so the break is raised at
    // that routine's address.
    if (length == 0) guest_break(ctx, at(from));
    // Elapsed frames times 4096 over the length: length 60 with timer 45 gives 15 * 4096 / 60 =
    // 1024.
    return guest_sdiv((s32)guest_sll((u32)(length - timer), 12), length).quot;
}

// Counts the phase timer down; true in the frame it passes from 0.
bool phase_over(const guardian_private& p) {
    // The old value is tested but the decremented one is stored, so the timer wraps to 65535 in
    // the run that returns true. A caller that goes on to another phase must set the timer again
    // before the next run.
    const u16 t = p.timer();
    p.set_timer((u16)(t - 1));
    return t == 0;
}

void set_mode(const guardian_private& p, u16 mode) {
    // Clears the old mode bits first, so one mode replaces another while the flags outside the
    // mask stay as they are.
    p.set_flags((u16)((p.flags() & ~guardian_bits::motion_mode) | mode));
}

void end_attack(const guardian_private& p) { p.set_flags(p.flags() | guardian_bits::exit); }

void sounds_stop(guest_context& ctx, const satellite_record& s) {
    for (u32 k = 0; k < satellite_record::sounds; ++k) held_sound_stop(ctx, s.sound(k));
}

void sound_keep(guest_context& ctx, const satellite_record& s, u32 k, u32 definition) {
    // -1 marks a slot that holds no sound. The test lets the flight routines ask in every run
    // without starting a sound again while its slot holds a handle.
    if (s.sound(k) != -1) return;
    held_sound_start(ctx, s.sound(k), at(definition), s.position_address(0));
}

void place(const satellite_record& s, const point3& q) {
    for (u32 k = 0; k < 3; ++k) s.set_position(k, q.v[k]);
}

// The satellite's matrix to the identity scaled by `scale` (the scratch
// matrix's diagonal, its other elements as earlier users left them).
void scale_matrix(guest_context& ctx, const satellite_record& s, s32 scale) {
    s.matrix().set_rotation_identity();
    const gte_matrix scratch = identity_matrix_a(ctx);
    // Elements 0, 4 and 8 are the diagonal of a 3 by 3 matrix stored row by row; 4096 stands for a
    // scale of 1.
    for (u32 k : {0u, 4u, 8u}) scratch.set_m(k, (s16)scale);
    call<matrix_premultiply>(ctx, scratch, s.matrix());
}

void mesh_frame(guest_context& ctx, const satellite_record& s, s16 frame) {
    // A mesh of 0 means there is no instance to colour, so the satellite is passed over.
    if (s.mesh() != 0) mesh_instance(ctx, s.mesh()).set_colour_frame(frame);
}

void animator_colour(guest_context& ctx, const satellite_record& s, u32 colour) {
    if (s.animator() != 0) value_animator(ctx, s.animator()).set_colour_word(colour);
}

void item_parameters(const registered_item& item, const u8 (&bytes)[4]) {
    for (u32 k = 0; k < 4; ++k) item.set_parameter(k, bytes[k]);
}

void show_all(guest_context& ctx, const guardian_private& p, u32 on) {
    for (u32 i = 0; i < guardian_private::satellites; ++i) call<satellite_show>(ctx, p.satellite(i).at, on);
}

point3 centre_of(const guardian_private& p) { return {{p.centre(0), p.centre(1), p.centre(2)}}; }
void set_centre(const guardian_private& p, const point3& q) {
    for (u32 k = 0; k < 3; ++k) p.set_centre(k, q.v[k]);
}

// The sweep's path: the curve item found at creation and the type-2 group of
// the current area. Without an item or segments the sweep has no path.
struct sweep_path {
    guest_context& ctx;
    link_item item;
    link_group group;
    // A zero item address counts as no segments. Callers must test this before corner(), which
    // reads the item without a check of its own.
    u32 segments() const { return item.at != 0 ? item.count() : 0; }
    // Corner c (0 .. 3) of the segment at place n of the list.
    point3 corner(u32 n, u32 c) const {
        // Three look-ups in a row: the item's list gives a link index, the link's vertex list
        // gives a vertex index, and the group's table gives the point. n must be below segments(),
        // while c is masked to 0 .. 3.
        const u16 index = guest_read16(ctx, item.data() + 2 * n);
        const area_link entry = table_entry<area_link>(ctx, group.entries(), index);
        const u16 vertex = guest_read16(ctx, entry.vertices() + 2 * (c & 3));
        const short_vector v = table_entry<short_vector>(ctx, group.vertices(), vertex);
        return {{v.x(), v.y(), v.z()}};
    }
};

sweep_path path_of(guest_context& ctx, const guardian_private& p) {
    const map_data level(ctx, level_data_pointer(ctx));
    const s32 area = map_header(ctx, map_data(ctx, map_data_pointer(ctx)).header()).area();
    // The group is picked by the current map's area, and the indexes read through the path item
    // are resolved in that group's tables.
    const link_group g = table_entry<link_group>(ctx, level_group_table(ctx, level.link_groups()).groups(), (u32)area);
    return {ctx, link_item(ctx, p.path()), g};
}

point3 sweep_home_point(guest_context& ctx) {
    point3 h;
    for (u32 k = 0; k < 3; ++k) h.v[k] = (s16)guest_read16(ctx, at(sweep_home) + 2 * k);
    return h;
}

point3 mirrored(point3 q) {
    // Reflects in the plane z = 0, which is how the second satellite's flight is derived from the
    // first's.
    q.v[2] = (s16)-q.v[2];
    return q;
}

// Satellite and item matrices on the curve: d the tangent, side = d x up.
void sweep_pose(const satellite_record& s, const s32 (&d)[3], const s32 (&side)[3]) {
    const s32 up[3] = {0, one, 0};
    const gte_matrix m = s.matrix(), i0 = s.item_matrix(0), i1 = s.item_matrix(1);
    // Each vector fills a column, so the satellite's column 2 lies along the tangent. The two
    // items get opposite signs of side: with d = (4096, 0, 0), side is (0, 0, 4096), which item 0
    // takes as column 2 and item 1 takes negated. The up column stays vertical even where the
    // curve climbs.
    for (u32 r = 0; r < 3; ++r) {
        m.set_rc(r, 0, -side[r]), m.set_rc(r, 1, up[r]), m.set_rc(r, 2, d[r]);
        i0.set_rc(r, 0, d[r]), i0.set_rc(r, 1, up[r]), i0.set_rc(r, 2, side[r]);
        i1.set_rc(r, 0, -d[r]), i1.set_rc(r, 1, up[r]), i1.set_rc(r, 2, -side[r]);
    }
}

void sweep_place(const satellite_record& s, const point3& q, bool items) {
    place(s, q);
    // Without items the item matrices keep their last place, as on the way home, when both items
    // have already been switched off.
    if (!items) return;
    for (u32 i = 0; i < 2; ++i)
        for (u32 k = 0; k < 3; ++k) s.item_matrix(i).set_t(k, q.v[k]);
}

void sweep_curve_step(guest_context& ctx, const guardian_private& p, const sweep_path& path) {
    // The counter holds the segment above bit 11 and the position within it in the low 12 bits:
    // 4128 is segment 1 at 32 of 4096.
    const u32 s = p.curve(), n = s >> 12;
    const s32 u = (s32)(s & 0xfff);
    point3 c[4];
    for (u32 k = 0; k < 4; ++k) c[k] = path.corner(n, k);
    guest_frame_of<attack_frame> frame(ctx);
    const long_vector tangent = frame->tangent();
    point3 q;
    for (u32 a = 0; a < 3; ++a) {
        q.v[a] = (s16)call<bezier_cubic>(ctx, c[0].v[a], c[1].v[a], c[2].v[a], c[3].v[a], u);
        tangent.set_v(a, call<bezier_tangent>(ctx, c[0].v[a], c[1].v[a], c[2].v[a], c[3].v[a], u));
    }
    // Normalised in place, so that d is a pure direction with 4096 as 1; otherwise the tangent's
    // length, which varies along the curve, would scale the matrices built from it.
    call<vector_normalize>(ctx, tangent, tangent);
    const s32 d[3] = {tangent.x(), tangent.y(), tangent.z()};
    // side = d x up on the coprocessor (OP with the diagonal d, IR = up).
    for (u32 k = 0; k < 3; ++k) gte_write_control(ctx, gte_r11r12 + 2 * k, (u32)d[k]);
    // With up = (0, 4096, 0) the product comes down to side = (-d.z, 0, d.x). The three diagonal
    // elements sit two control registers apart, hence the 2 * k above.
    gte_write_data(ctx, gte_ir1, 0), gte_write_data(ctx, gte_ir1 + 1, (u32)one), gte_write_data(ctx, gte_ir1 + 2, 0);
    gte_command(ctx, gte_op_shifted);
    const s32 side[3] = {(s32)gte_read_data(ctx, gte_mac1), (s32)gte_read_data(ctx, gte_mac2), (s32)gte_read_data(ctx, gte_mac3)};
    for (u32 i = 0; i < 2; ++i) {
        const satellite_record sat = p.satellite(i);
        // Satellite 1 gets the tangent and the side reflected in z. Its side is not computed again
        // from the reflected tangent, which would give the opposite sign; this way its matrices
        // are mirror images of satellite 0's.
        const s32 di[3] = {d[0], d[1], i == 0 ? d[2] : -d[2]};
        const s32 si[3] = {side[0], side[1], i == 0 ? side[2] : -side[2]};
        sweep_place(sat, i == 0 ? q : mirrored(q), true);
        sweep_pose(sat, di, si);
        for (u32 k = 0; k < satellite_record::sounds; ++k) sound_keep(ctx, sat, k, sweep_sounds[k]);
    }
    p.set_curve(s + curve_step);
    // With 2 segments the end is at 8192, reached after 256 runs. Testing right after the step
    // keeps n inside the list, as the next run is already in phase 3. The items go off here, so
    // the flight home is made without them.
    if (p.curve() >= path.segments() << 12) {
        p.set_phase(3), p.set_timer(move_frames);
        for (u32 i = 0; i < 2; ++i)
            for (u16 k = 0; k < 2; ++k) call<satellite_item_switch>(ctx, p.satellite(i).at, k, 0u);
    }
}

// The triangle's motion mode: progress through the phase drives the centre,
// the size and the scale of the frame by the mode bits.
struct triangle_shape {
    s32 size, scale;
};

triangle_shape triangle_motion(guest_context& ctx, const guardian_private& p) {
    const s32 t = progress(ctx, triangle_attack_run::offset, p.phase_length(), p.timer());
    const u16 mode = p.flags() & guardian_bits::motion_mode;
    // With the back bit set, t = 1024 gives h = 3072, so the same start and end can be travelled
    // in either direction.
    const s32 h = (mode & mode_back) != 0 ? one - t : t;
    if ((mode & mode_centre) != 0)
        set_centre(p, interpolated(ctx, h, {{p.start(0), p.start(1), p.start(2)}},
                                      {{p.end(0), p.end(1), p.end(2)}}));
    // The eased size and scale are returned but not stored. A phase that leaves one at full value
    // must write it to the record before the next phase clears its bit, or the old stored value
    // comes back.
    return {(mode & mode_size) != 0 ? h : p.size(), (mode & mode_scale) != 0 ? h : p.scale()};
}

// The three satellites on the corners of the triangle about the centre, each
// item along a side: length 1600 : distance 923 is the square root of 3.
void triangle_place(guest_context& ctx, const guardian_private& p, const triangle_shape& f) {
    // Both results are proportional to size: 4096 gives length 1600 and distance 923, 2048 gives
    // 800 and 461. Size 0 puts all three satellites on the centre.
    const s32 length = (f.size * 2 * 512 + f.size * 576) >> 12;
    const s32 distance = (f.size * 8 * 132 - f.size * 133) >> 12;
    // A full turn is 4096, so the low 8 bits of the tick count times 16 make one turn in 256
    // ticks; the wrap from 4080 to 0 is just one more step of 16.
    u16 a = (u16)((frame_tick_count(ctx) & 0xff) * 16);
    const gte_matrix scratch = identity_matrix_a(ctx);
    const short_vector v = view_work_vector(ctx);
    for (u32 i = 0; i < guardian_private::satellites; ++i, a = (u16)(a + angle_step)) {
        const satellite_record s = p.satellite(i);
        call<rotation_about_y>(ctx, a, s.matrix());
        // The word covers elements 0 and 1, so writing the scale as 32 bits also clears element 1.
        scratch.set_rotation_word(0, (u32)f.scale);
        scratch.set_m(4, (s16)f.scale), scratch.set_m(8, (s16)f.scale);
        call<matrix_premultiply>(ctx, scratch, s.matrix());
        s.item_0().set_length((u16)length);
        v.set_x(0), v.set_y(0), v.set_z((s16)distance);
        // Loaded after the scaling, so the corner's offset (0, 0, distance) is both turned and
        // scaled. While size and scale shrink together, the corners therefore close in faster than
        // either value falls.
        gte_load_rotation_words(ctx, s.matrix().at);
        gte_write_data(ctx, gte_vxy0, v.xy_word());
        gte_write_data(ctx, gte_vz0, v.z_word());
        gte_command(ctx, gte_mvmva_rt_v0);
        for (u32 k = 0; k < 3; ++k) {
            s.set_position(k, (s32)gte_read_data(ctx, gte_ir1 + k) + p.centre(k));
            s.item_matrix(0).set_t(k, s.position(k));
        }
        // The next corner lies a third of a turn further round, and the line to it heads 150
        // degrees away from this corner's own angle: for a = 0 the item is turned to 1706, toward
        // the corner at 1365.
        call<rotation_about_y>(ctx, (u16)(a + item_turn), s.item_matrix(0));
    }
}

// Velocity toward the player on the ground plane, 40 units a frame.
void triangle_aim(guest_context& ctx, const guardian_private& p) {
    const game_object player(ctx, player_object(ctx));
    p.set_velocity(0, (s16)(player.position_x() - p.centre(0)));
    // With no height component the flight stays level whatever the player's height, and the whole
    // speed goes into x and z.
    p.set_velocity(1, 0);
    p.set_velocity(2, (s16)(player.position_z() - p.centre(2)));
    call<vector_normalize_short>(ctx, p.velocity_address(0), p.velocity_address(0));
    // The normalised vector has length 4096, and 4096 * 5 >> 9 = 40.
    for (u32 k : {0u, 2u}) p.set_velocity(k, (s16)((p.velocity(k) * 5) >> 9));
}

void triangle_travel(guest_context& ctx, const guardian_private& p) {
    guest_frame_of<attack_frame> frame(ctx);
    const short_vector e = frame->end();
    for (u32 k = 0; k < 3; ++k) e.set_v(k, (s16)(p.centre(k) + p.velocity(k)));
    const collision_result r = common_collision_result(ctx);
    // Tests the whole step as a line from the centre to its next place, so that a wall in between
    // is met and not jumped over.
    const u32 hit = call<world_query>(ctx, p.centre_address(0), e.at, bounce_include, 0u, 1u, current_object(ctx),
                                      r.at);
    if (hit != 0) {
        for (u32 k = 0; k < 3; ++k) p.set_centre(k, r.point(k));
        // Moves the centre off the wall along the normal, by 4 units for a full 4096, so that the
        // next query does not start on the surface itself.
        p.set_centre(0, (s16)(p.centre(0) + (r.normal(0) >> 10)));
        p.set_centre(2, (s16)(p.centre(2) + (r.normal(2) >> 10)));
        // Flattened and normalised again after the push, so that a sloping wall turns the velocity
        // within the ground plane and does not tilt it.
        r.set_normal(1, 0);
        call<vector_normalize_short>(ctx, r.normal_address(0), r.normal_address(0));
        s32 dot = 0;
        for (u32 k = 0; k < 3; ++k) dot += r.normal(k) * p.velocity(k);
        // Shifting by 11 instead of 12 gives twice the dot product, which the reflection v - 2
        // (n.v) n needs. With v = (40, 0, 0) and n = (-4096, 0, 0), dot is -80 and the new x is 40
        // - 80 = -40.
        dot >>= 11;
        for (u32 k = 0; k < 3; ++k) p.set_velocity(k, (s16)(p.velocity(k) - ((r.normal(k) * dot) >> 12)));
    } else {
        for (u32 k = 0; k < 3; ++k) p.set_centre(k, e.v(k));
    }
    for (u32 i = 0; i < guardian_private::satellites; ++i)
        for (u32 k = 0; k < 2; ++k) sound_keep(ctx, p.satellite(i), k, triangle_sounds[k]);
}

// The flying satellite's velocity: the player's position now, 166 a frame.
void throw_aim(guest_context& ctx, const guardian_private& p) {
    const short_vector q(ctx, call<object_past_position>(ctx, player_object(ctx), 255));
    // The direction is measured from the centre, so the centre must be back at the launch point
    // before this is called.
    for (u32 k = 0; k < 3; ++k) p.set_velocity(k, (s16)(q.v(k) - p.centre(k)));
    call<vector_normalize_short>(ctx, p.velocity_address(0), p.velocity_address(0));
    // The command multiplies each component by IR0 and shifts right by 12: 4096 gives 166, 2048
    // gives 83.
    gte_write_data(ctx, gte_ir0, (u32)throw_speed);
    for (u32 k = 0; k < 3; ++k) gte_write_data(ctx, gte_ir1 + k, (u32)(s32)p.velocity(k));
    gte_command(ctx, gte_gpf_shifted);
    for (u32 k = 0; k < 3; ++k) p.set_velocity(k, (s16)gte_read_data(ctx, gte_ir1 + k));
}

void throw_flight(guest_context& ctx, const guardian_private& p) {
    // In this phase the timer is no countdown but the index of the satellite in flight; those with
    // a higher index wait their turn.
    const u16 k = p.timer();
    if (k >= guardian_private::satellites) {  // every satellite has struck
        end_attack(p);
        return;
    }
    const satellite_record s = p.satellite(k);
    // Growth sets this flag on each satellite and the first flight step clears it, so the launch
    // sound plays once per throw.
    if (s.launch_sound() == 1) {
        call<sound_play>(ctx, at(launch_sound), 0u, 0u, 0u, 0);
        s.set_launch_sound(0);
    }
    guest_frame_of<attack_frame> frame(ctx);
    const short_vector e = frame->end();
    for (u32 a = 0; a < 3; ++a) e.set_v(a, (s16)(p.centre(a) + p.velocity(a)));
    const collision_result r = common_collision_result(ctx);
    const u32 self = current_object(ctx);
    const u32 wall = call<world_query>(ctx, p.centre_address(0), e.at, 0u, throw_exclude, 1u, self, r.at);
    // Cutting the line at the wall keeps the object test below from finding something behind it.
    if (wall != 0)
        for (u32 a = 0; a < 3; ++a) e.set_v(a, r.point(a)), s.set_position(a, r.point(a));
    const u32 thing = call<ray_cast_objects>(ctx, p.centre_address(0), e.at, ray_flags, 0u, 0u, self, r.at);
    if (wall == 0 && thing == 0) {
        for (u32 a = 0; a < 3; ++a) p.set_centre(a, e.v(a)), s.set_position(a, e.v(a));
        return;
    }
    // Both queries are handed the same result record and the object test comes second, so an
    // object struck in front of the wall gives the point of the explosion.
    for (u32 a = 0; a < 3; ++a) s.set_position(a, r.point(a));
    call<explosion_spawn>(ctx, at(throw_explosion), s.position_address(0));
    call<satellite_show>(ctx, s.at, 0u);
    sounds_stop(ctx, s);
    // The index moves on first, then the centre returns home and a new aim is taken, so each throw
    // goes by the player's position at its own launch.
    p.set_timer((u16)(k + 1));
    if (k + 1 < (s32)guardian_private::satellites) {
        set_centre(p, {{home_point[0], home_point[1], home_point[2]}});
        throw_aim(ctx, p);
    } else {
        end_attack(p);
    }
}

}  // namespace

GUEST_OVERLAY_FUNCTION(tovak6a, 0xc450, sweep_attack_enter, (guardian_private p) -> void) {
    charge(ctx, 80);
    call<satellite_show>(ctx, p.satellite(0).at, 1u);
    call<satellite_show>(ctx, p.satellite(1).at, 1u);
    // The sweep flies satellites 0 and 1; the third stays hidden throughout.
    call<satellite_show>(ctx, p.satellite(2).at, 0u);
    p.set_phase(0), p.set_timer(grow_frames);
    for (u32 i = 0; i < 2; ++i) {
        const satellite_record s = p.satellite(i);
        mesh_frame(ctx, s, sweep_frame);
        item_parameters(s.item(0), sweep_parameters);
        item_parameters(s.item(1), sweep_parameters);
        animator_colour(ctx, s, sweep_colour);
    }
}

GUEST_OVERLAY_FUNCTION(tovak6a, 0xc514, sweep_attack_run, (guardian_private p) -> void) {
    charge(ctx, 400);
    const point3 home = sweep_home_point(ctx);
    const sweep_path path = path_of(ctx, p);
    // Phase 0 is left out, so without a path the satellites still grow and the attack then ends
    // with a log line. The later phases read corners and need at least one segment.
    if (p.phase() != 0 && p.phase() <= 3 && path.segments() == 0) {  // no path to fly: the attack is over
        end_attack(p);
        return;
    }
    if (p.phase() == 0) {
        const s32 t = progress(ctx, sweep_attack_run::offset, grow_frames, p.timer());
        for (u32 i = 0; i < 2; ++i) scale_matrix(ctx, p.satellite(i), t), place(p.satellite(i), home);
        if (!phase_over(p)) return;
        if (path.segments() == 0) {
            log_printf("satellite guardian: the sweep has no curve path (item %x); it ends\n", p.path());
            end_attack(p);
            return;
        }
        p.set_phase(1), p.set_timer(move_frames);
        call<sound_play>(ctx, at(launch_sound), 0u, 0u, 0u, 0);
    } else if (p.phase() == 1) {
        const s32 t = progress(ctx, sweep_attack_run::offset, move_frames, p.timer());
        const point3 q = interpolated(ctx, t, home, path.corner(0, 0));
        // The items are carried along while still off, so they are already at the satellite when
        // the end of this phase switches them on.
        sweep_place(p.satellite(0), q, true);
        sweep_place(p.satellite(1), mirrored(q), true);
        if (!phase_over(p)) return;
        p.set_phase(2), p.set_curve(0);
        for (u32 i = 0; i < 2; ++i) {
            const satellite_record s = p.satellite(i);
            call<satellite_item_switch>(ctx, s.at, (u16)0, 1u);
            call<satellite_item_switch>(ctx, s.at, (u16)1, 1u);
            s.item_0().set_length(sweep_item_length), s.item_1().set_length(sweep_item_length);
        }
    } else if (p.phase() == 2) {
        sweep_curve_step(ctx, p, path);
    } else if (p.phase() == 3) {
        const s32 t = progress(ctx, sweep_attack_run::offset, move_frames, p.timer());
        // The last curve step is drawn at 4064 of 4096, just short of the end, so the return takes
        // the segment's last corner as its start.
        const point3 q = interpolated(ctx, t, path.corner(path.segments() - 1, 3), home);
        sweep_place(p.satellite(0), q, false);
        sweep_place(p.satellite(1), mirrored(q), false);
        // one - t runs from 4096 to 0, undoing the growth of phase 0 as the satellites near home.
        for (u32 i = 0; i < 2; ++i) scale_matrix(ctx, p.satellite(i), one - t);
        if (!phase_over(p)) return;
        end_attack(p);
        for (u32 i = 0; i < 2; ++i) sounds_stop(ctx, p.satellite(i));
    }
}

GUEST_OVERLAY_FUNCTION(tovak6a, 0xcfb4, sweep_attack_exit, (guardian_private p) -> void) {
    charge(ctx, 20);
    show_all(ctx, p, 0);
}

GUEST_OVERLAY_FUNCTION(tovak6a, 0xcff8, triangle_attack_enter, (guardian_private p) -> void) {
    charge(ctx, 80);
    show_all(ctx, p, 1);
    p.set_phase_length(grow_frames), p.set_timer(grow_frames);
    set_centre(p, {{home_point[0], home_point[1], home_point[2]}});
    // Size 0 with a mode of scale alone keeps the three satellites together on the centre while
    // they grow.
    p.set_phase(0), p.set_size(0);
    set_mode(p, mode_scale);
    for (u32 i = 0; i < guardian_private::satellites; ++i) {
        const satellite_record s = p.satellite(i);
        mesh_frame(ctx, s, triangle_frame);
        item_parameters(s.item(0), triangle_parameters);
        animator_colour(ctx, s, triangle_colour);
    }
}

GUEST_OVERLAY_FUNCTION(tovak6a, 0xd0d0, triangle_attack_run, (guardian_private p) -> void) {
    charge(ctx, 500);
    // Taken before the phase logic, so the run that changes phase still shows the old phase's
    // final shape, while triangle_place at the end uses the centre as just moved.
    const triangle_shape f = triangle_motion(ctx, p);
    if (p.phase() == 0) {
        if (phase_over(p)) {
            call<sound_play>(ctx, at(launch_sound), 0u, 0u, 0u, 0);
            p.set_phase(1), p.set_phase_length(move_frames), p.set_timer(move_frames);
            p.set_scale(one);
            for (u32 k = 0; k < 3; ++k) p.set_start(k, home_point[k]), p.set_end(k, arena_point[k]);
            set_mode(p, mode_centre | mode_size);
            for (u32 i = 0; i < guardian_private::satellites; ++i) {
                call<satellite_item_switch>(ctx, p.satellite(i).at, (u16)0, 1u);
                call<satellite_item_switch>(ctx, p.satellite(i).at, (u16)1, 0u);
            }
        }
    } else if (p.phase() == 1) {
        if (phase_over(p)) {
            p.set_phase(2), p.set_phase_length(travel_frames), p.set_timer(travel_frames);
            // Mode 0 eases nothing, so the full size and scale must stand in the record for the
            // whole of the travel.
            p.set_size(one), p.set_scale(one);
            set_mode(p, 0);
            triangle_aim(ctx, p);
        }
    } else if (p.phase() == 2) {
        triangle_travel(ctx, p);
        if (phase_over(p)) {
            p.set_phase_length(move_frames), p.set_timer(move_frames);
            p.set_phase(3);
            // The back bit takes the weight from 4096 to 0, so the present centre is stored as the
            // end and home as the start: the motion sets out from where the travel stopped and
            // finishes at home.
            for (u32 k = 0; k < 3; ++k) p.set_start(k, home_point[k]), p.set_end(k, p.centre(k));
            p.set_flags(p.flags() | guardian_bits::motion_mode);
        }
    } else if (p.phase() == 3) {
        if (phase_over(p)) {
            end_attack(p);
            for (u32 i = 0; i < guardian_private::satellites; ++i) sounds_stop(ctx, p.satellite(i));
        }
    }
    triangle_place(ctx, p, f);
}

GUEST_OVERLAY_FUNCTION(tovak6a, 0xd868, triangle_attack_exit, (guardian_private p) -> void) {
    charge(ctx, 20);
    show_all(ctx, p, 0);
}

GUEST_OVERLAY_FUNCTION(tovak6a, 0xd8ac, throw_attack_enter, (guardian_private p) -> void) {
    charge(ctx, 60);
    show_all(ctx, p, 1);
    p.set_phase_length(grow_frames), p.set_timer(grow_frames);
    set_centre(p, {{home_point[0], home_point[1], home_point[2]}});
    p.set_phase(0);
    for (u32 i = 0; i < guardian_private::satellites; ++i) {
        mesh_frame(ctx, p.satellite(i), throw_frame);
        animator_colour(ctx, p.satellite(i), throw_colour);
    }
}

GUEST_OVERLAY_FUNCTION(tovak6a, 0xd954, throw_attack_run, (guardian_private p) -> void) {
    charge(ctx, 300);
    if (p.phase() == 0) {
        const s32 t = progress(ctx, throw_attack_run::offset, p.phase_length(), p.timer());
        for (u32 i = 0; i < guardian_private::satellites; ++i) {
            const satellite_record s = p.satellite(i);
            scale_matrix(ctx, s, t);
            place(s, centre_of(p));
            s.set_launch_sound(1);
        }
        if (!phase_over(p)) return;
        // Goes straight from phase 0 to 2. The 0 put in the timer names the first satellite to
        // fly, and the centre still holds the home point that throw_aim measures from.
        p.set_phase(2), p.set_timer(0);
        throw_aim(ctx, p);
    } else if (p.phase() == 2) {
        throw_flight(ctx, p);
    }
}

GUEST_OVERLAY_FUNCTION(tovak6a, 0xde3c, throw_attack_exit, (guardian_private p) -> void) {
    charge(ctx, 20);
    show_all(ctx, p, 0);
}
