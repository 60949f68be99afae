// The entity group spawner's five operations.
#include "game/overlays/group_spawner/group_spawner.h"

#include "game/library/geometry.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/group_classes.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/declarations/main/sound/sound.h"
#include "game/records/collision_body.h"
#include "game/records/entity_group.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/group_spawner_block.h"
#include "game/records/motion_record.h"
#include "game/records/short_vector.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

using namespace group_spawner;

namespace {

// The current object with its private block, fetched together at the start of an operation.
struct spawner {
    game_object o;
    group_spawner_block p;
};
spawner current(guest_context& ctx) {
    const game_object o(ctx, current_object(ctx));
    return {o, group_spawner_block(ctx, o.private_block())};
}

u16 lid_angle(guest_context& ctx, s32 counter) {
    // The counter runs through half a cosine wave, so the lid starts and ends slowly. Counter 0
    // gives angle 0; 15 gives theta 1024, cosine 0 and angle 170; 30 gives theta 2048, cosine
    // -4096 and the full 341.
    const s32 theta = guest_sdiv(counter * lid_half_turn, lid_frames).quot & 0xfff;
    return (u16)((lid_open_angle * (4096 - table_cosine(ctx, (u32)theta))) >> 13);
}

void lid_sound_play(guest_context& ctx, const game_object& o) {
    call<sound_play>(ctx, lid_sound, 0u, o.position_address(0), 0u, 0);
}

// One step of the lid toward `end` (+1 or -1 a frame); the sound starts the
// movement from the other end.
u32 lid_step(guest_context& ctx, s16 start, s16 end) {
    const auto [o, p] = current(ctx);
    // The start is tested before the counter moves, so the sound plays once per full movement. A
    // lid turned back halfway is at neither end and makes no sound.
    if (p.lid_counter() == start) lid_sound_play(ctx, o);
    // 1 tells the caller the lid has arrived. From the other end, 30 calls return 0 and the 31st
    // returns 1; further calls change nothing.
    if (p.lid_counter() == end) return 1;
    const s16 next = (s16)(p.lid_counter() + (end > start ? 1 : -1));
    p.set_lid_counter(next);
    p.set_lid_angle(lid_angle(ctx, next));
    return 0;
}

// Guest stack space for two results: the kind object_lookup reports and the counts
// entity_group_status fills in.
struct ready_frame : guest_record {
    static constexpr u32 record_size = 16 + 8 + group_status::record_size;
    GUEST_FIELD(u32, kind, 16);
    GUEST_SUBRECORD(group_status, status, 24);
    using guest_record::guest_record;
};

}  // namespace

GUEST_OVERLAY_FUNCTION(tovak3a, 0x6390, spawner_lid_open_step, () -> u32) {
    charge(ctx, 30);
    // Opening and closing share one counter with the ends swapped, so either can take over from
    // wherever the other left the lid.
    return lid_step(ctx, 0, lid_frames);
}

GUEST_OVERLAY_FUNCTION(tovak3a, 0x6470, spawner_lid_close_step, () -> u32) {
    charge(ctx, 30);
    return lid_step(ctx, lid_frames, 0);
}

// A primitive the body does not have is left alone (logged): the game would
// write past the body's primitives.
GUEST_OVERLAY_FUNCTION(tovak3a, 0x6548, spawner_primitive_toggle, (u32 which) -> void) {
    charge(ctx, 14);
    const game_object o(ctx, current_object(ctx));
    const collision_body body(ctx, o.collision_body());
    // The index is checked against the count before any address is formed from it.
    if (body.at == 0 || body.prims() == 0 || which >= body.prim_count()) {
        log_printf("tovak3a spawner: the collision body has no primitive %u\n", which);
        return;
    }
    const collision_prim prim(ctx, body.prims() + collision_prim::record_size * which);
    // Exclusive or makes a second call undo the first. Primitive 0 flips bit 0x8; every other
    // index flips 0x8 and 0x100 together.
    prim.set_flags((u16)(prim.flags() ^ (which == 0 ? first_prim_toggle : second_prim_toggle)));
    // The body's summary is marked as well, since the change was made in the primitive only.
    body.set_summary((u16)(body.summary() | body_changed));
}

GUEST_OVERLAY_FUNCTION(tovak3a, 0x65a8, spawner_release, () -> u32) {
    charge(ctx, 60);
    const auto [o, p] = current(ctx);
    // Nothing held means nothing to release, and 0 tells the caller so.
    if (p.held_entity() == 0) return 0;
    const entity_record e(ctx, p.held_entity());
    // The entity leaves its cell before its position changes and is linked again after, so that it
    // is filed under the new place.
    call<entity_cell_unlink>(ctx, e, 0u);
    const short_vector offset(ctx, tovak3a_image.address(release_offset));
    // The offset is given in the spawner's own frame; turning it by the placement and adding the
    // position puts the entity in front whichever way the spawner faces.
    const gte_point_result r = gte_rotate_translate(ctx, o.placement(), offset.x(), offset.y(), offset.z(), true);
    for (u32 i = 0; i < 3; ++i) {
        e.set_position(i, (s16)r.v[i]);
        // Home moves along with the position, so the entity belongs to the release point from now
        // on.
        e.set_home(i, (s16)r.v[i]);
    }
    const u16 yaw = (u16)motion_record(ctx, o.motion()).yaw();
    // The entity's angle is a byte, 256 to the turn, against 4096 for the yaw: 1024 becomes 64.
    // The heading keeps the full value.
    e.set_angle(1, (u8)(yaw >> 4));
    e.set_heading(yaw);
    call<entity_cell_link>(ctx, e);
    // The spawned bit is cleared before the spawn call below, so the entity does not enter it
    // marked as already spawned.
    e.set_flags((e.flags() & ~entity_bits::spawned) | entity_placed);
    call<entity_spawn>(ctx, e, 0u);
    // With the field empty, a second release returns 0 and the readiness check answers 0 too.
    p.set_held_entity(0);
    if (p.marked_object() != 0) {
        const game_object marked(ctx, p.marked_object());
        marked.set_flags_e(marked.flags_e() | object_marked);
    }
    p.set_marked_object(0);
    call<objects_activate_class9>(ctx);
    return 1;
}

namespace {
log_note no_entity_note;  // logged once a run
}  // namespace

// An id that finds no entity answers 0 (logged once): the game would read
// the group byte at +48 of address 0.
GUEST_OVERLAY_FUNCTION(tovak3a, 0x6768, spawner_group_ready, (u32 id, u32 required) -> u32) {
    charge(ctx, 40);
    const auto [o, p] = current(ctx);
    if (p.held_entity() == 0) return 0;
    // One is enough without a count, because the sum at the end starts from one.
    if (required <= 1) return 1;
    guest_frame_of<ready_frame> frame(ctx);
    const u32 found = call<object_lookup>(ctx, id, lookup_dying_too, frame->kind_address());
    // The lookup can find an object or an entity. A kind other than 0 means an object, whose
    // entity is taken; the kind is read only when something was found.
    const u32 entity = found != 0 && frame->kind() != 0 ? game_object(ctx, found).entity() : found;
    if (entity == 0) {
        if (no_entity_note.first()) log_printf("tovak3a spawner: id %u finds no entity; not ready\n", id);
        return 0;
    }
    const entity_record e(ctx, entity);
    const group_status status = frame->status();
    // The group counted is that of the entity the id names, which need not be the held one.
    call<entity_group_status>(ctx, 0u, (u32)e.group(), status.at);
    u32 members = status.buckets(1);
    if ((e.state_a() & counts_apart) != 0) members += status.buckets(0);
    // One is added to the members found, so a required 3 is met by 2.
    return members + 1 >= required ? 1u : 0u;
}
