// The grid-bound character: a scripted character shown only while it is
// active and stands on a map cell marked for it (or on no cell), that turns a
// target test into a flag for its actor script and fires an effect burst at
// its target on the script's request, from a point of its second bone when
// shown and from above its body when hidden. Its scripts also switch a
// particle group on and off. Everything else is the actor script's.
//
// tovak1 carries all seven routines; tovak4c carries them at other places.
// The set-up, the update and the particle start read the image's scripts,
// muzzle offsets, burst record and particle template, known for tovak1 only;
// tovak4c has rows for the release, the fire request, the particle stop and
// the event handler, which read none.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/declarations/overlays/tovak1_run_decl.h"
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"
#include "game/records/object_event.h"

namespace grid_character {
// Actor record +152 bits.
constexpr u32 fire_request = 0x1, on_target = 0x2, aim_enabled = 0x10000;
// The aim test's range of the actor's value (600 and 1200 squared) and the
// fixed window below 1000 squared.
constexpr s32 aim_near = 360000, aim_far = 1440000, aim_wide = 1000000;
constexpr s32 window = 512, cone_divisor = 4356, cone_factor = 1156;
constexpr u32 cell_shown = 0x1;  // grid cell flags
constexpr u8 class_active = 0x2;  // class flag byte +54: mirrors the activation bit
constexpr u32 skeleton_hidden = 0x21, flags_d_hidden = 0x10001;
constexpr u32 muzzle_bone = 1;
constexpr s32 hidden_raise = 100;
}  // namespace grid_character

// `grid_character_block`: the private block (object +188).
struct grid_character_block : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(u32, particles, 0);  // particle_group, 0 none
    GUEST_HELD_SOUND(sound, 4);      // handle, -1 none
    using guest_record::guest_record;
};

// One image's copy: its routines and, where known, its data (0 where not).
struct grid_character_layout {
    image_ref image;
    u32 setup, release, update, fire_request, particles_start, particles_stop, event;
    u32 script_inactive = 0, script_active = 0;  // actor scripts
    u32 muzzles = 0;            // two 8-byte offsets (s16 x, y, z, pad)
    u32 effect = 0;             // burst_spec
    u32 particle_template = 0;
};

constexpr bool grid_character_layout_fits(const grid_character_layout& l) {
    const u32 rows[] = {l.setup, l.release, l.update, l.fire_request, l.particles_start, l.particles_stop, l.event};
    const u32 data[] = {l.script_inactive, l.script_active, l.effect, l.particle_template};
    bool ok = image_rows_ordered(l.image, rows) && (l.muzzles == 0 || image_fits<u32>(l.image, l.muzzles, 4));
    for (u32 d : data) ok = ok && (d == 0 || image_fits<u32>(l.image, d));
    return ok;
}

// The copy in tovak1: the base row, and the only image whose data is known.
inline constexpr grid_character_layout grid_character_in_tovak1{
    .image = tovak1_image,
    .setup = 0x5f70, .release = 0x5fd0, .update = 0x6038, .fire_request = 0x64b0, .particles_start = 0x64d8,
    .particles_stop = 0x6528, .event = 0x6570,
    .script_inactive = 0x29d88, .script_active = 0x29e58, .muzzles = 0x29cd4, .effect = 0x29ce4,
    .particle_template = 0x29d40};

// An image's row: the base row's routines moved; its data is not known.
constexpr grid_character_layout grid_character_moved(const image_ref& image, const image_shift& s) {
    const grid_character_layout& b = grid_character_in_tovak1;
    return {.image = image,
            .setup = s.code_at(b.setup),
            .release = s.code_at(b.release),
            .update = s.code_at(b.update),
            .fire_request = s.code_at(b.fire_request),
            .particles_start = s.code_at(b.particles_start),
            .particles_stop = s.code_at(b.particles_stop),
            .event = s.code_at(b.event)};
}
inline constexpr grid_character_layout grid_character_in_tovak4c =
    grid_character_moved(tovak4c_image, tovak1_run_in_tovak4c);
static_assert(grid_character_layout_fits(grid_character_in_tovak1) &&
              grid_character_layout_fits(grid_character_in_tovak4c));

#define QEL_GRID_CHARACTER_COMMON(ov)                                                                              \
    GUEST_OVERLAY_DECLARE(ov, grid_character_in_##ov.release, grid_character_release_##ov, () -> void);            \
    GUEST_OVERLAY_DECLARE(ov, grid_character_in_##ov.fire_request, grid_character_fire_request_##ov, () -> void);  \
    GUEST_OVERLAY_DECLARE(ov, grid_character_in_##ov.particles_stop, grid_character_particles_stop_##ov,           \
                          () -> void);                                                                             \
    GUEST_OVERLAY_DECLARE(ov, grid_character_in_##ov.event, grid_character_event_##ov, (object_event event) -> void);
QEL_GRID_CHARACTER_COMMON(tovak1)
QEL_GRID_CHARACTER_COMMON(tovak4c)
#undef QEL_GRID_CHARACTER_COMMON
GUEST_OVERLAY_DECLARE(tovak1, 0x5f70, grid_character_setup_tovak1, () -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x6038, grid_character_update_tovak1, () -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x64d8, grid_character_particles_start_tovak1, () -> void);

// An image's rows.
#define QEL_GRID_CHARACTER_ROWS(ov)                                                                      \
    grid_character_release_##ov::offset, grid_character_fire_request_##ov::offset,                       \
        grid_character_particles_stop_##ov::offset, grid_character_event_##ov::offset
#define QEL_GRID_CHARACTER_TOVAK1_ROWS                                                                   \
    grid_character_setup_tovak1::offset, grid_character_update_tovak1::offset,                           \
        grid_character_particles_start_tovak1::offset, QEL_GRID_CHARACTER_ROWS(tovak1)

// The bodies.
void grid_character_setup(guest_context& ctx, const grid_character_layout& l);
void grid_character_release(guest_context& ctx);
void grid_character_update(guest_context& ctx, const grid_character_layout& l);
void grid_character_fire_request(guest_context& ctx);
void grid_character_particles_start(guest_context& ctx, const grid_character_layout& l);
void grid_character_particles_stop(guest_context& ctx);
void grid_character_event(guest_context& ctx, const object_event& e);
