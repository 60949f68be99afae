// Level 4b's conveyor: a scrolling belt texture, a push along its zone's
// third axis for every movable object inside the zone, and a running sound at
// the zone's centre and towards its end while the listener is near. Bit 0x10
// of its entity record stops it.
//
// A conveyor whose entity links no zone pushes nothing and plays nothing
// (logged once at creation); a live list that never comes back to its head
// ends the walk.
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/area4/tovak4b/tovak4b.h"
#include "game/declarations/overlays/texture_scroll/texture_scroll_decl.h"
#include "game/records/class_descriptor.h"
#include "game/records/conveyor_block.h"
#include "game/records/gte_matrix.h"
#include "game/records/zone.h"
#include "runtime/core/log.h"

namespace {

using namespace tovak4b_data;

constexpr u32 stopped_bit = 0x10;
constexpr u32 zone_type_mask = 16, zone_flag = 256;
constexpr s32 scroll_speed = 6772;
constexpr u32 belt_material = 2026;
constexpr u16 motion_component = 0x20;
constexpr s32 push_step = 13;
constexpr u32 near_distance = 4096;
constexpr u32 near_axis = 10000;
constexpr u32 object_walk_limit = 4096;  // a longer live list is broken
constexpr u32 message_run = 0, message_stop = 1, message_query = 2;

// Scratch space for one update: the transposed matrix, the offset towards the zone's end, and the
// position passed for each pushed object.
struct push_frame : guest_record {
    static constexpr u32 record_size = 16 + gte_matrix::record_size + 2 * long_vector::record_size;
    GUEST_SUBRECORD(gte_matrix, turned, 16);  // the zone's matrix transposed
    GUEST_SUBRECORD(long_vector, along, 16 + gte_matrix::record_size);
    GUEST_SUBRECORD(long_vector, moved, 16 + gte_matrix::record_size + long_vector::record_size);
    using guest_record::guest_record;
};

conveyor_block block_of(guest_context& ctx) {
    return conveyor_block(ctx, game_object(ctx, current_object(ctx)).private_block());
}

bool stopped(guest_context& ctx, const game_object& o) {
    return (entity_record(ctx, o.entity()).flags() & stopped_bit) != 0;
}

// Negating as unsigned also covers the lowest s32, whose magnitude 0x80000000 does not fit in an
// s32.
u32 magnitude(s32 v) { return v < 0 ? 0u - (u32)v : (u32)v; }

// Walks the live object list and shifts each eligible object in x and z, leaving its height alone.
// The third column of t is the zone's third axis, because t is the transpose.
void push_objects(guest_context& ctx, const zone& z, const gte_matrix& t, const long_vector& moved) {
    // Matrix elements count 4096 as one, so an axis lying fully along x gives 4096 * 13 >> 12 = 13
    // units per update.
    const s32 dx = (s32)((u32)t.m(2) * (u32)push_step) >> 12, dz = (s32)((u32)t.m(8) * (u32)push_step) >> 12;
    const u32 sentinel = object_list.address;
    u32 walked = 0;
    // The list is circular and ends on its head's address; a 0 link ends the walk as well.
    for (u32 at = object_list(ctx).next(); at != sentinel && at != 0; at = game_object(ctx, at).next()) {
        charge(ctx, 8);
        if (++walked > object_walk_limit) {
            log_printf("conveyor: the live list does not come back to its head\n");
            break;
        }
        const game_object x(ctx, at);
        // An object is skipped here only if it has neither the motion component in its class nor a
        // mount. Either one is enough to go on to the zone test, and a motion word of 0 still
        // excludes it.
        if ((class_descriptor(ctx, x.class_desc()).component_mask() & motion_component) == 0 && x.mount() == 0)
            continue;
        if (call<zone_contains_point>(ctx, x.position_address(0), z) == 0 || x.motion() == 0) continue;
        moved.set_x((s32)((u32)x.position_x() + (u32)dx));
        moved.set_y(x.position_y());
        moved.set_z((s32)((u32)x.position_z() + (u32)dz));
        call<object_set_position>(ctx, x, moved, 0u);
    }
}

// Near: within 4096 by the square root of the (wrapping) squared sum, and no
// axis more than 10000 away.
bool listener_near(guest_context& ctx, const zone& z) {
    const u32 listener = sound_listener_position(ctx);
    if (listener == 0) return false;
    const long_vector l(ctx, listener);
    u32 sum = 0;
    bool close = true;
    for (u32 i = 0; i < 3; ++i) {
        const s32 d = (s32)((u32)z.centre(i) - (u32)l.v(i));
        sum += (u32)d * (u32)d;
        // This limit catches sums that wrap: a difference of 65536 squares to 0 in 32 bits and
        // would pass as distance 0. With every axis within 10000 the sum is at most 300,000,000
        // and cannot wrap.
        close = close && magnitude(d) <= near_axis;
    }
    return call<fixed_sqrt>(ctx, (s32)sum) <= near_distance && close;
}

}  // namespace

GUEST_OVERLAY_FUNCTION(tovak4b, 0x8978, conveyor_create, () -> void) {
    charge(ctx, 24);
    const game_object o(ctx, current_object(ctx));
    const conveyor_block b = block_of(ctx);
    b.set_zone(call<level_ref_find>(ctx, zone_type_mask, (s32)zone_flag, 0u));
    if (b.zone() == 0) log_printf("conveyor %08x: its entity links no zone\n", o.at);
    const u8 option = entity_record(ctx, o.entity()).option();
    // The entity's option picks a 4-byte table word, so option 2 reads at offset 8.
    const u32 sub_index = guest_read32(ctx, tovak4b_image.address(conveyor_sub_index + 4u * option));
    call<texture_scroll_init_tovak4b>(ctx, b.scroll(), scroll_speed, belt_material, sub_index);
    // The handles start at -1 because conveyor_update takes any other centre sound as a running
    // belt. The third slot is never started here but is stopped along with the other two.
    b.set_centre_sound(-1);
    b.set_end_sound(-1);
    b.set_third_sound(-1);
}

GUEST_OVERLAY_FUNCTION(tovak4b, 0x89fc, conveyor_release, () -> void) {
    charge(ctx, 12);
    const conveyor_block b = block_of(ctx);
    for (u32 slot = 0; slot < 3; ++slot) held_sound_stop(ctx, b.sound(slot));
}

// Each update scrolls the belt, pushes objects, then handles sound. The push comes before the
// listener test, so objects move even when nobody is near enough to hear the belt.
GUEST_OVERLAY_FUNCTION(tovak4b, 0x8a84, conveyor_update, () -> void) {
    charge(ctx, 30);
    const game_object o(ctx, current_object(ctx));
    const conveyor_block b = block_of(ctx);
    const bool off = stopped(ctx, o);
    call<texture_scroll_update_tovak4b>(ctx, b.scroll(), off ? 0u : 1u);
    if (off) {
        // The handle has to be tested before the loop below stops it; this plays the stop sound
        // only if the belt was being heard.
        if (b.centre_sound() != -1) call<sound_play>(ctx, tovak4b_image.address(conveyor_stop_sound), 0u, 0u, 0u, 0);
        for (u32 slot = 0; slot < 3; ++slot) held_sound_stop(ctx, b.sound(slot));
        return;
    }
    if (b.zone() == 0) return;
    const zone z(ctx, b.zone());
    guest_frame_of<push_frame> frame(ctx);
    const gte_matrix t = frame->turned();
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 3; ++c) t.set_m(3 * r + c, z.rotation(3 * c + r));
    for (u32 i = 0; i < 3; ++i) t.set_t(i, 0);
    push_objects(ctx, z, t, frame->moved());
    if (!listener_near(ctx, z)) return;
    const u32 sound = tovak4b_image.address(conveyor_sound);
    held_sound_start(ctx, b.centre_sound(), sound, z.centre_address(0));
    const u32 h = z.extent(2);
    const long_vector v = frame->along();
    // The offset is three quarters of the extent, built from shifts: 4096 gives 1024 + 2048 =
    // 3072, so z is -3072.
    v.set_x(0), v.set_y(0), v.set_z(-(s32)((h >> 2) + (h >> 1)));
    call<matrix_apply_long>(ctx, t, v, b.end_point());
    // The matrix has no translation, so the turned offset is relative to the zone and its centre
    // is added here. The result stays in the block, whose address is passed to the sound.
    for (u32 i = 0; i < 3; ++i) b.end_point().set_v(i, (s32)((u32)b.end_point().v(i) + (u32)z.centre(i)));
    held_sound_start(ctx, b.end_sound(), sound, b.end_point().at);
}

// The state lives in the entity record, so object is not needed and the belt reacts at its next
// update. Message 0 clears the bit here, whereas the cable lift's message 0 sets its own. A query
// returns 1 while running and 0 once stopped, and unknown messages also return 0.
GUEST_OVERLAY_FUNCTION(tovak4b, 0x8ef0, conveyor_message, (entity_record entity, u32 object, u32 message) -> u32) {
    charge(ctx, 10);
    (void)object;
    switch (message) {
        case message_stop: entity.set_flags(entity.flags() | stopped_bit); return 0;
        case message_run: entity.set_flags(entity.flags() & ~stopped_bit); return 0;
        case message_query: return (entity.flags() & stopped_bit) == 0 ? 1 : 0;
        default: return 0;
    }
}
