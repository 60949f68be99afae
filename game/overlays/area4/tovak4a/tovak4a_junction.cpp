// Level 4a's junction signal and junction lamp: each shows one junction
// switch of the state byte (the bit in its entity's word +52) by its mesh (the
// signal) or its colour word (the lamp), rebuilt at creation and on message 0.
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/overlays/area4/area4.h"
#include "game/overlays/area4/tovak4a/tovak4a.h"
#include "game/records/entity_record.h"
#include "game/records/mesh_instance.h"
#include "game/records/single_mesh_block.h"

namespace {

constexpr s16 depth_bias = -1;

// The entity's switch bit, and whether that switch is thrown.
bool switch_thrown(guest_context& ctx, const entity_record& e) {
    return (e.state_a() & tovak4a_state::byte(ctx)) != 0;
}
bool machinery_enabled(guest_context& ctx) { return (tovak4a_state::byte(ctx) & tovak4a_state::enabled) != 0; }

// The signal's asset; 0 keeps the present mesh (a thrown switch whose
// direction word is neither 0 nor 1).
u32 signal_asset(guest_context& ctx, const entity_record& e) {
    using namespace tovak4a_data;
    if (!machinery_enabled(ctx)) return signal_disabled;
    if (!switch_thrown(ctx, e)) return signal_straight;
    switch (e.state_b()) {
        case 0: return signal_thrown_0;
        case 1: return signal_thrown_1;
        default: return 0;
    }
}

// The lamp's colour word offset; 0 leaves the colour as it is.
u32 lamp_colour(guest_context& ctx, const entity_record& e) {
    using namespace tovak4a_data;
    if (!machinery_enabled(ctx)) return lamp_disabled;
    const bool thrown = switch_thrown(ctx, e);
    switch (e.state_b()) {
        case 0: return lamp_colour_a;
        case 1: return thrown ? lamp_colour_a : lamp_colour_b;
        case 2: return thrown ? lamp_colour_b : lamp_colour_a;
        default: return 0;
    }
}

// Message 0 rebuilds the look of a live object and answers 1.
template <class Rebuild>
u32 look_message(guest_context& ctx, u32 object, u32 message) {
    charge(ctx, 8);
    if (message != 0 || object == 0) return 0;
    call<Rebuild>(ctx, game_object(ctx, object));
    return 1;
}

}  // namespace

GUEST_OVERLAY_FUNCTION(tovak4a, 0x33a4, junction_signal_create, () -> void) {
    charge(ctx, 6);
    const game_object o(ctx, current_object(ctx));
    single_mesh_block(ctx, o.private_block()).set_mesh(0);
    call<junction_signal_model>(ctx, o);
}

// The old mesh is released before the new one is made.
GUEST_OVERLAY_FUNCTION(tovak4a, 0x33d0, junction_signal_model, (game_object signal) -> void) {
    charge(ctx, 30);
    const u32 asset = signal_asset(ctx, entity_record(ctx, signal.entity()));
    if (asset == 0) return;
    const single_mesh_block p(ctx, signal.private_block());
    if (p.mesh() != 0) call<mesh_instance_release_chain>(ctx, p.mesh());
    p.set_mesh(area4_object_mesh(ctx, tovak4a_image, signal, asset, "junction signal"));
}

GUEST_OVERLAY_FUNCTION(tovak4a, 0x355c, junction_signal_message, (u32 entity, u32 object, u32 message) -> u32) {
    (void)entity;
    return look_message<junction_signal_model>(ctx, object, message);
}

GUEST_OVERLAY_FUNCTION(tovak4a, 0x3598, junction_lamp_create, () -> void) {
    charge(ctx, 20);
    const game_object o(ctx, current_object(ctx));
    const u32 mesh = area4_object_mesh(ctx, tovak4a_image, o, tovak4a_data::lamp_mesh, "junction lamp");
    single_mesh_block(ctx, o.private_block()).set_mesh(mesh);
    if (mesh != 0) mesh_instance(ctx, mesh).set_depth_bias(depth_bias);
    call<junction_lamp_colour>(ctx, o);
}

// The colour word is the image's, stored as it stands; a lamp without a mesh
// gets none.
GUEST_OVERLAY_FUNCTION(tovak4a, 0x3604, junction_lamp_colour, (game_object lamp) -> void) {
    charge(ctx, 24);
    const u32 colour = lamp_colour(ctx, entity_record(ctx, lamp.entity()));
    const u32 mesh = single_mesh_block(ctx, lamp.private_block()).mesh();
    if (colour == 0 || mesh == 0) return;
    mesh_instance(ctx, mesh).set_colour_table(guest_read32(ctx, tovak4a_image.address(colour)));
}

GUEST_OVERLAY_FUNCTION(tovak4a, 0x36fc, junction_lamp_message, (u32 entity, u32 object, u32 message) -> u32) {
    (void)entity;
    return look_message<junction_lamp_colour>(ctx, object, message);
}
