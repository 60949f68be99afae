// The character's set-up (block, collision parts, target, aim matrix, locks,
// jet) and clean-up (jet sound, ground wave, jet mesh, its locks).
#include "game/kernel/heap.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/sound/sound.h"
#include "game/overlays/area5_character/area5_internal.h"
#include "game/records/entry_table.h"
#include "game/records/nearby_cells_record.h"

using namespace area5;

namespace {
// Puts the character into a known starting state and later gives back what it holds. Set-up clears
// the block before it creates the jet, and clean-up undoes the jet, the wave and the two
// image-wide locks.
constexpr u16 actor_options = 0x11;  // actor +42 at set-up
}

void area5_task_character_init(guest_context& ctx, const area5_char_layout& l) {
    charge(ctx, 40);
    const character c = current_character(ctx);
    c.b.set_state(0);
    c.b.set_wave(0);
    c.b.set_charge(0);
    area5_char_parts_set(ctx, 0, 0, 0);
    c.a.set_target_ref(actor_no_target);
    // The options are merged into the field, so bits already set there survive.
    c.a.set_wait_counter((s16)(c.a.wait_counter() | actor_options));
    entry_table(ctx, c.o.entry_table()).set_aim_matrix(bone_of(ctx, c.o, jet_bone).world().at);
    area5_object_class_absent_reset(ctx, l);
    area5_jet_create(ctx, l);
}

void area5_task_character_cleanup(guest_context& ctx, const area5_char_layout& l) {
    charge(ctx, 40);
    const character c = current_character(ctx);
    const u32 jet = c.b.jet();
    const u32 jet_block = jet != 0 ? mesh_instance(ctx, jet).extra_area() : 0;
    if (jet_block != 0) {
        const area5_jet_block j(ctx, jet_block);
        // The sound handle lives in the mesh's own block, so the sound must be stopped before the
        // mesh is released below.
        held_sound_stop(ctx, j.sound());
    }
    if (const u32 wave = c.b.wave()) {
        // The record's entries are freed before the record that points to them.
        if (nearby_cells_record(ctx, wave).entries() != 0)
            call_address(ctx, l.image.address(l.wave.at(nearby_cells::free_at)), wave);
        call<heap_free>(ctx, wave);
    }
    if (jet != 0) call<mesh_instance_release_chain>(ctx, jet);
    const u32 id = (u32)c.id();
    // The locks are shared by the characters of the image, so each is cleared only if it holds
    // this character's id.
    if (wave_lock(l)(ctx) == id) wave_lock(l).set(ctx, 0);
    if (action_lock(l)(ctx) == id) action_lock(l).set(ctx, 0);
}
