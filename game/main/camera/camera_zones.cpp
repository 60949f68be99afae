// Zone cameras: the camera zones of the level, their condition chains and
// the camera modes they give.
#include <vector>

#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/records/camera_condition.h"
#include "game/records/level_ref.h"
#include "game/records/path_record.h"
#include "game/records/zone.h"
#include "game/records/zone_camera_entity.h"
#include "runtime/core/events.h"

namespace zone_camera_bits {
constexpr u16 always = 0x400;  // conditions pass, and the camera keeps its mode
}

namespace {
bool condition_holds(guest_context& ctx, const camera_state& c, const camera_condition& k) {
    const u32 applied = c.applied_zone();
    const s32 applied_index = applied != 0 ? (s32)(zone(ctx, applied).id() & level_ref_bits::index_mask) : -1;
    switch (k.type()) {
    case camera_condition_type::other_zone:
        return applied == 0 || applied_index != k.zone_index();
    case camera_condition_type::same_zone:
        return applied != 0 && applied_index == k.zone_index();
    case camera_condition_type::group_set:
        return level_state_table(ctx, k.group()) == 1;
    case camera_condition_type::group_clear:
        return level_state_table(ctx, k.group()) == 0;
    default:
        return false;
    }
}

// camera_apply_zone_camera's frame: the mode built from the zone's entity.
struct zone_mode_frame : guest_record {
    static constexpr u32 record_size = 24 + mode_block::record_size;
    GUEST_SUBRECORD(mode_block, block, 24);
    using guest_record::guest_record;
};
}  // namespace

// The conditions between the zone and its camera entity, read left to right
// without precedence. A chain that ends before the camera entity or comes
// back on itself holds no camera: 0.
GUEST_FUNCTION(0x800159f8, camera_zone_conditions_test, (camera_state c, u32 zone_at) -> u32) {
    charge(ctx, 16);
    if (zone(ctx, zone_at).flags() & zone_camera_bits::always) {
        return 1;
    }
    bool result = true;
    u32 join = camera_condition_join::and_next, item = zone_at;
    std::vector<u32> seen{zone_at};
    for (;;) {
        charge(ctx, 20);
        item = call<level_ref_resolve>(ctx, item);
        bool repeat = false;
        for (u32 s : seen) repeat = repeat || s == item;
        if (item == 0 || repeat) {
            return 0;
        }
        seen.push_back(item);
        const camera_condition k(ctx, item);
        if (k.kind() == zone_camera_kind) {
            return result ? 1 : 0;
        }
        const bool holds = condition_holds(ctx, c, k);
        if (join == camera_condition_join::and_next)
            result = result && holds;
        else if (join == camera_condition_join::or_next)
            result = result || holds;
        join = k.join();
    }
}

// Applies the zone's camera entity as the camera's mode, with the entity's
// position as the fixed eye. A zone without a camera entity applies nothing.
GUEST_FUNCTION(0x80016a2c, camera_apply_zone_camera, (camera_state c, u32 zone_at) -> u32) {
    charge(ctx, 40);
    if (zone(ctx, zone_at).flags() & zone_camera_bits::always) {
        return 1;
    }
    const u32 found = call<level_ref_find>(ctx, 1u << level_ref_type::entity, (u32)zone_camera_kind, zone_at);
    if (found == 0) {
        return 0;
    }
    const zone_camera_entity e(ctx, found);
    guest_frame_of<zone_mode_frame> frame(ctx);
    const mode_block block = frame->block();
    u32 flags = e.mode_flags() | mode_bits::active;
    block.set_angle(0, e.angle(0));
    block.set_angle(1, e.angle(1));
    block.set_distance(e.distance());
    block.set_look_ahead(e.look_ahead());
    block.set_drag(0, e.drag(0));
    block.set_drag(1, e.drag(1));
    block.set_turn_rate(e.turn_rate());
    block.set_move_frames(e.move_frames());
    block.set_number(e.mode_number());
    for (u32 i = 0; i < 2; ++i) block.set_step_limit(i, e.limits(i)), block.set_dead_zone(i, e.limits(2 + i));
    // A fixed-eye mode that holds its path keeps its eye against another fixed eye.
    if ((c.mode_flags() & (mode_bits::fixed_eye | mode_bits::follow_path | mode_bits::path_eye)) ==
            (mode_bits::fixed_eye | mode_bits::follow_path) &&
        (flags & mode_bits::fixed_eye)) {
        return 0;
    }
    u32 look = 0;
    if (flags & mode_bits::fixed_look_at) {
        const u32 linked = call<level_ref_resolve>(ctx, e.at);
        if (linked != 0 && e.link_type() == level_ref_type::entity)
            look = zone_camera_entity(ctx, linked).eye_address();
        else if (linked != 0 && e.link_type() == level_ref_type::path)
            look = path_record(ctx, linked).centre_address();
    }
    if (flags & mode_bits::zone_path) {
        flags |= mode_bits::follow_path;
        c.set_path(call<level_ref_resolve>(ctx, e.at));
    }
    block.set_flags(flags);
    call<camera_apply_mode>(ctx, c.at, block.at, 0u, look, e.eye_address());
    if ((flags & (mode_bits::zone_path | mode_bits::path_eye)) == mode_bits::path_eye)
        c.set_flag_bits(camera_flags::path_flag);
    return 1;
}
