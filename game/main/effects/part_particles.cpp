// The part-particle extension kind: a particle group placed on one part of the
// object's model, made when the kind is enabled and stopped when it is
// disabled; it holds its bursts until game code lets it emit.
#include "game/main/effects/object_extensions.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/records/game_object.h"
#include "runtime/core/events.h"
#include "runtime/core/log.h"

namespace {
// The flag with which the emitter particle types hold back new bursts.
constexpr u32 hold_bursts = 0x200000;
}  // namespace

GUEST_FUNCTION(0x8007fcd0, part_particles_enable, (extension_block block, extension_anchor data) -> void) {
    charge(ctx, 20);
    const u32 model = object_model(ctx, block.owner());
    if (model == 0) {
        log_printf("part particles: object %08x has no model\n", block.owner());
        return;
    }
    const gte_matrix node = model_part_node(ctx, skeleton_record(ctx, model), data.part());
    // The group keeps the node matrix as its placement and follows the part.
    const u32 group = call<particle_group_create>(ctx, part_particle_template(ctx), node.at, data.offset_address(0));
    data.set_group(group);
    if (group == 0) return;  // nothing to hold: the disable and emit paths see no group
    const particle_group g(ctx, group);
    g.set_flags(g.flags() | hold_bursts);
}

GUEST_FUNCTION(0x8007fd58, part_particles_disable, (extension_block block, extension_anchor data) -> void) {
    (void)block;
    charge(ctx, 10);
    if (data.group() == 0) return;
    call<particle_group_stop>(ctx, particle_group(ctx, data.group()));
    data.set_group(0);
}

GUEST_FUNCTION(0x8007fd94, part_particles_emit, (u32 on) -> void) {
    charge(ctx, 16);
    const u32 block = game_object(ctx, current_object(ctx)).extension();
    if (block == 0) return;
    if (!(extension_block(ctx, block).active() & (1u << part_particles_kind))) return;
    const u32 data = call<object_extension_data>(ctx, block, part_particles_kind);
    if (data == 0) return;
    const u32 group = extension_anchor(ctx, data).group();
    if (group == 0) return;
    const particle_group g(ctx, group);
    g.set_flags(on != 0 ? g.flags() & ~hold_bursts : g.flags() | hold_bursts);
}
