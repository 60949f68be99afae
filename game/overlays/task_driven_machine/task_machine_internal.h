// What the task-driven machine's routines share: the machine's records
// reached from the current object, held sounds, mesh visibility (a mesh
// instance word of 0, a mesh the service could not make, is left alone) and
// the animation request.
#pragma once
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/overlays/task_driven_machine/task_driven_machine.h"
#include "game/records/actor_record.h"
#include "game/records/game_object.h"
#include "game/records/gte_matrix.h"
#include "game/records/mesh_instance.h"

namespace task_machine {

struct machine {
    game_object o;
    task_machine_block b;
    actor_record a;
    machine(guest_context& ctx, u32 object)
        : o(ctx, object), b(ctx, o.private_block()), a(ctx, o.actor()) {}
    u32 machine_flags() const { return b.flags(); }
    bool has(u32 bits) const { return (b.flags() & bits) != 0; }
    void set(u32 bits) const { b.set_flags(b.flags() | bits); }
    void clear(u32 bits) const { b.set_flags(b.flags() & ~bits); }
    bool flag_e(u32 bits) const { return (o.flags_e() & bits) != 0; }
};

inline machine current_machine(guest_context& ctx) { return machine(ctx, current_object(ctx)); }

inline void one_shot(guest_context& ctx, const game_object& o, u32 sound) {
    call<sound_play>(ctx, sound, 0u, o.position_address(0), 0u, 0);
}

inline void mesh_hidden(guest_context& ctx, u32 instance, bool hidden) {
    if (instance == 0) return;
    const mesh_instance m(ctx, instance);
    m.set_flags(hidden ? m.flags() | mesh_instance_bits::hidden : m.flags() & ~mesh_instance_bits::hidden);
}
inline bool mesh_shown(guest_context& ctx, u32 instance) {
    return instance != 0 && (mesh_instance(ctx, instance).flags() & mesh_instance_bits::hidden) == 0;
}
// The instance's own matrix (+20), for its scale.
inline gte_matrix mesh_matrix(guest_context& ctx, u32 instance) {
    return gte_matrix(ctx, mesh_instance(ctx, instance).local_matrix());
}

}  // namespace task_machine
