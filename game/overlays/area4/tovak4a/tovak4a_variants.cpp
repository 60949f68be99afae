// The tovak4a forms of routines that other images link with other
// behaviour: the release handlers of the rail car and the twin lock, the
// event forwarder, and the trap rows after the code.
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/overlays/area4/area4.h"
#include "game/overlays/area4/tovak4a/tovak4a.h"
#include "game/declarations/overlays/grid_character/grid_character_decl.h"
#include "game/records/game_object.h"
#include "game/records/rail_car_record.h"
#include "game/records/twin_lock_record.h"

namespace {
// The two release handlers undo what creation set up for the current object, freeing the mesh
// chain and unregistering both interaction points. They find their record through the object's
// private block, so they must run while that object is current and its block still holds the
// handles. The event forwarder and the trap rows keep no state and only pass on their argument or
// offset.
u32 private_block(guest_context& ctx) { return game_object(ctx, current_object(ctx)).private_block(); }
}  // namespace

// The sound is stopped here as well because the car can be released while moving, when no later
// update would end it.
GUEST_OVERLAY_FUNCTION(tovak4a, 0x1df8, rail_car_release, () -> void) {
    charge(ctx, 20);
    const rail_car_record p(ctx, private_block(ctx));
    call<mesh_instance_release_chain>(ctx, p.mesh());
    call<interact_point_unregister>(ctx, p.forward_point());
    call<interact_point_unregister>(ctx, p.back_point());
    held_sound_stop(ctx, p.sound());
}

// Leaves flags A alone, so the lock's progress survives the release.
GUEST_OVERLAY_FUNCTION(tovak4a, 0x206c, twin_lock_release, () -> void) {
    charge(ctx, 14);
    const twin_lock_record p(ctx, private_block(ctx));
    call<mesh_instance_release_chain>(ctx, p.mesh());
    call<interact_point_unregister>(ctx, p.point_a());
    call<interact_point_unregister>(ctx, p.point_b());
}

GUEST_OVERLAY_FUNCTION(tovak4a, 0x7154, object_event_forward_tovak4a, (object_event event) -> void) {
    grid_character_event(ctx, event);
}

// The offset stands both in the row and in the call, here and in the two rows below; change them
// together.
GUEST_OVERLAY_FUNCTION(tovak4a, 0xf0b4, data_word_trap_tovak4a, () -> void) {
    image_data_word_trap(ctx, tovak4a_image, 0xf0b4);
}
GUEST_OVERLAY_FUNCTION(tovak4a, 0xf154, data_word_trap_tovak4a_b, () -> void) {
    image_data_word_trap(ctx, tovak4a_image, 0xf154);
}
GUEST_OVERLAY_FUNCTION(tovak4a, 0xf15c, data_word_trap_tovak4a_c, () -> void) {
    image_data_word_trap(ctx, tovak4a_image, 0xf15c);
}
