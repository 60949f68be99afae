// The registered object's routines: the create that binds and poses its
// model (and registers variant 1 objects), the per-frame trigger, service
// step and visibility, the messages, the hit sounds and the release.
#include "game/overlays/registered_object/registered_object.h"

#include "game/kernel/archive.h"
#include "game/library/geometry.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/script_services.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/records/anim_record.h"
#include "game/records/collision_grid.h"
#include "game/records/game_object.h"
#include "game/records/model_file.h"
#include "game/records/model_instance.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"

using namespace registered_object;

namespace {

// The parts' value word on the stack.
struct bind_frame : guest_record {
    static constexpr u32 record_size = 24;
    // The word sits 16 bytes into a 24-byte guest stack frame, so model_parts_bind can be given a
    // guest address for it.
    GUEST_FIELD(u32, value, 16);
    using guest_record::guest_record;
};

game_object current(guest_context& ctx) { return game_object(ctx, current_object(ctx)); }
// The variant is read from the entity record at each call and not cached. Create, release, update
// and message 3 all branch on it, so it must not change during the object's life, or create and
// release would no longer pair up.
bool registered(guest_context& ctx, const game_object& o) {
    return entity_record(ctx, o.entity()).variant() == registered_variant;
}
skeleton_record skeleton_of(guest_context& ctx, const game_object& o) {
    return skeleton_record(ctx, model_instance(ctx, o.model_instance()).skeleton());
}
// A view over the object's private block, not a copy: setters write guest memory. Callers check
// registered() first, because create sets the block up only for variant 1.
registered_object_block block_of(guest_context& ctx, const game_object& o) {
    return registered_object_block(ctx, o.private_block());
}

}  // namespace

// Works on the current object. The order matters: the parts are bound to their track group,
// variant 1 registers its block, and the pose is computed last from the bound parts.
void registered_object_create(guest_context& ctx, const registered_object_layout& l) {
    charge(ctx, 30);
    const game_object o = current(ctx);
    const skeleton_record s = skeleton_of(ctx, o);
    const bool reg = registered(ctx, o);
    guest_frame_of<bind_frame> frame(ctx);
    frame->set_value(0);
    const u32 data = call<archive_entry_address>(ctx, reg ? registered_entry : plain_entry);
    const u32 tracks = track_set_record(ctx, resource_table(ctx, data).records()).tracks();
    // The group is a byte offset past the first record's tracks. Variant 1 uses entry 0x6c and
    // tracks + 0x1b0; every other variant uses entry 0x6f and tracks + 0xf0, so entry and offset
    // must be changed together.
    const u32 group = tracks + (reg ? registered_group : plain_group);
    call<model_parts_bind>(ctx, s, group, 0u, frame->value_address(), 0u, 0);
    if (reg) {
        // This is the address of bone 12's world matrix, taken before model_animate_parts has
        // posed the model below.
        const u32 matrix = skeleton_bone(s, anchor_bone).world().at;
        call<registered_item_create>(ctx, l.image.address(l.descriptor), o.private_block(), matrix,
                                     s.model_header() + anchor_point);
        // Starts clear, so the first update plays the trigger sound only if message 3 has arrived
        // since.
        block_of(ctx, o).set_trigger(0);
    }
    // Runs for both variants. The update never poses the model again, so this pose stays as far as
    // this class is concerned.
    call<model_animate_parts>(ctx, s.at);
}

void registered_object_release(guest_context& ctx) {
    charge(ctx, 6);
    const game_object o = current(ctx);
    // Mirrors the condition in create: other variants never registered a block, so there is
    // nothing to release.
    if (registered(ctx, o)) call<registered_item_release>(ctx, o.private_block());
}

// Acts on the object passed in, not the current one. The result tells whether the message number
// is known, not whether anything changed: message 5 gives 0 even with a null object, while message
// 2 with a null object gives 1.
u32 registered_object_message(guest_context& ctx, u32 object, s32 message) {
    charge(ctx, 10);
    if (message < 0 || message > 3) return 0;
    if (object == 0) return 1;
    const game_object o(ctx, object);
    switch (message) {
        case 0: o.set_flags_e(o.flags_e() | flags_e_marked); break;
        // Clears all three bits of 0x31 together, and message 2 sets all three: flags 0x71 become
        // 0x40 here and 0x71 again there.
        case 1: o.set_flags_c(o.flags_c() & ~flags_c_switched); break;
        case 2: o.set_flags_c(o.flags_c() | flags_c_switched); break;
        default:
            // Only message 3 gets here, thanks to the range check above. It just latches a request
            // for the next update, so several messages before that update count as one.
            if (registered(ctx, o)) block_of(ctx, o).set_trigger(1);
            break;
    }
    return 1;
}

void registered_object_update(guest_context& ctx) {
    charge(ctx, 30);
    const game_object o = current(ctx);
    if (registered(ctx, o)) {
        const registered_object_block b = block_of(ctx, o);
        if (b.trigger() != 0) {
            // The request is consumed once. The triggered flag goes in before
            // registered_item_update below, so the service finds it set in this same update.
            b.set_trigger(0);
            b.set_flags(b.flags() | registered_object_block::triggered);
            call<sound_play>(ctx, trigger_sound, 0u, o.position_x_address(), 0u, 0);
        }
        // Called on every update of a variant 1 object, triggered or not.
        call<registered_item_update>(ctx, b.at, 0u);
    }
    // A result of 0 means no cell. It is stored all the same, and the test below checks it first
    // so that no grid cell is read at address 0.
    const u32 cell = call<map_cell_lookup>(ctx, o.position_x(), o.position_z());
    o.set_map_cell(cell);
    const skeleton_record s = skeleton_of(ctx, o);
    // Off the visible list: hidden; outside the grid the model stays shown.
    if (cell != 0 && (grid_cell(ctx, cell).flags() & grid_cell::visible) == 0) {
        s.set_flags(s.flags() | skeleton_hidden);
        o.set_flags_d(o.flags_d() | flags_d_hidden);
    } else {
        // Clears the same masks the hidden branch sets, so any of these bits set elsewhere are
        // lost at the next update that shows the model.
        s.set_flags(s.flags() & ~skeleton_hidden);
        o.set_flags_d(o.flags_d() & ~flags_d_hidden);
    }
}

void registered_object_event(guest_context& ctx, const object_event& event) {
    charge(ctx, 12);
    if (event.type() == event_type::hit && (event.hit_flags() & silent_hit) == 0) {
        // The unsigned remainder picks sounds 0xac to 0xae: r = 7 gives 7 % 3 = 1, hence 0xad.
        // Silent hits and other events draw no random number.
        const u32 r = game_random_next(ctx);
        call<sound_play>(ctx, hit_sound + r % hit_sound_count, 0u, current(ctx).position_x_address(), 0u, 0);
    }
    // Every event goes on to the default handler, silent hits included; the flag suppresses only
    // the sound.
    call<object_event_default>(ctx, event);
}

// ---- The rows of each image ------------------------------------------------------

#define QEL_REGISTERED_OBJECT_ROW_BODIES(ov, first, descriptor)                                                \
    GUEST_OVERLAY_FUNCTION(ov, first + release_at, registered_object_release_##ov, () -> void) {               \
        registered_object_release(ctx);                                                                        \
    }                                                                                                          \
    GUEST_OVERLAY_FUNCTION(ov, first + message_at, registered_object_message_##ov,                             \
                           (entity_record entity, u32 object, s32 message, u32 argument) -> u32) {             \
        (void)entity, (void)argument;                                                                          \
        return registered_object_message(ctx, object, message);                                                \
    }                                                                                                          \
    GUEST_OVERLAY_FUNCTION(ov, first + update_at, registered_object_update_##ov, () -> void) {                 \
        registered_object_update(ctx);                                                                         \
    }                                                                                                          \
    GUEST_OVERLAY_FUNCTION(ov, first + event_at, registered_object_event_##ov, (object_event event) -> void) { \
        registered_object_event(ctx, event);                                                                   \
    }
// Gives each listed image four thin bodies at its create offset plus the fixed distances; in
// tovak1 the event routine lands at 0x1b4e4 + 0x340 = 0x1b824.
QEL_REGISTERED_OBJECT_IMAGES(QEL_REGISTERED_OBJECT_ROW_BODIES)
#undef QEL_REGISTERED_OBJECT_ROW_BODIES

GUEST_OVERLAY_FUNCTION(tovak1, registered_object_in_tovak1.create, registered_object_create_tovak1, () -> void) {
    // Create needs the layout for its descriptor, and tovak1 is the only image in the list with a
    // nonzero one.
    registered_object_create(ctx, registered_object_in_tovak1);
}
