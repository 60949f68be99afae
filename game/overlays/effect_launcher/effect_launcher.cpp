// The effect launcher's routines: the create with its model by variant, the
// command routine of its actor script, the switch-off, switch-on, explode
// and launch actions, and the message handler.
#include "game/overlays/effect_launcher/effect_launcher.h"

#include "game/kernel/archive.h"
#include "game/library/geometry.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/world/model_resource.h"
#include "game/records/collision_body.h"
#include "game/records/game_object.h"
#include "game/records/model_file.h"
#include "game/records/model_instance.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "game/records/view_item.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/log.h"

using namespace effect_launcher;

namespace {

// Runs an object that switches between an on and an off form and, for variant 0, launches another
// object on request. Create sends a first command through the image's command routine, starts the
// matching script and binds a model by variant. Commands go to the actor of a live object, or to
// the entity's activated bit when there is no object; the switch action then brings flags, model
// frame and collision into line. Jump tables and scripts are read from the image through its
// layout, while the launch and message bodies need no layout.
game_object launcher(guest_context& ctx) { return game_object(ctx, current_object(ctx)); }
// Follows the object to its model instance and on to the skeleton without testing for 0, so the
// caller must hold an object that has a model instance.
skeleton_record skeleton_of(guest_context& ctx, const game_object& o) {
    return skeleton_record(ctx, model_instance(ctx, o.model_instance()).skeleton());
}
effect_launcher_actor actor_of(guest_context& ctx, const game_object& o) { return effect_launcher_actor(ctx, o.actor()); }

// The case of a switch whose table holds `word`: the index of the known
// label it names, or case_count.
u32 case_of(const effect_launcher_layout& l, const u32 (&cases)[case_count], u32 word) {
    // Labels are kept as image offsets and turned into addresses before the comparison. A label of
    // 0 is skipped, so it cannot match a word equal to the address of offset 0. If two labels are
    // equal, the lower index wins.
    for (u32 k = 0; k < case_count; ++k)
        if (cases[k] != 0 && l.image.address(cases[k]) == word) return k;
    return case_count;
}

void model_bind(guest_context& ctx, const effect_launcher_layout& l, const game_object& o, u32 variant) {
    // Variants count from 1 and the table from 0, so variant 3 reads the word at byte 8. Variant
    // 0, the one that launches, binds nothing here.
    if (variant < 1 || variant > case_count) return;
    const u32 word = guest_read32(ctx, l.image.address(l.model_switch) + 4 * (variant - 1));
    const u32 k = case_of(l, l.model_cases, word);
    if (k == case_count) {
        // The label continues the create's own frame, which this body does
        // not build: entering it would run the create's tail on nothing.
        log_printf("effect launcher: variant %u names case %08x of the create; no model is bound\n", variant, word);
        return;
    }
    // The index found in model_cases is used unchanged in model_entries, so the two arrays must
    // keep the same order.
    const u32 data = call<archive_entry_address>(ctx, model_entries[k]);
    call<model_resource_apply>(ctx, skeleton_of(ctx, o).at, resource_table(ctx, data).records(), 0u);
}

}  // namespace

void effect_launcher_create(guest_context& ctx, const effect_launcher_layout& l) {
    charge(ctx, 30);
    const game_object o = launcher(ctx);
    // The flag is read once, before the command call, so the command and the script chosen below
    // agree even if the call changes the flag.
    const bool on = (o.flags_a() & flags_a_bits::activated) != 0;
    // The command goes through the image's address rather than straight to
    // effect_launcher_command. Operation 2 or 0 is sent, and the image's switch table decides
    // which case that is.
    call_address(ctx, l.image.address(l.at(command_at)), o.entity(), o.at, on ? 2u : 0u, 0u);
    call<actor_script_start>(ctx, o.at, l.image.address(on ? l.on_script : l.off_script));
    model_bind(ctx, l, o, entity_record(ctx, o.entity()).variant());
    const view_item second(ctx, model_instance(ctx, o.model_instance()).view_item());
    second.set_flags(second.flags() | whole_on_screen);
}

u32 effect_launcher_command(guest_context& ctx, const effect_launcher_layout& l, const entity_record& entity,
                            u32 object, u32 operation, u32 argument) {
    charge(ctx, 12);
    // Operations past the table answer 0 before the table is read; the type is unsigned, so this
    // one test is enough.
    if (operation >= case_count) return 0;
    const u32 word = guest_read32(ctx, l.image.address(l.command_switch) + 4 * operation);
    const u32 k = case_of(l, l.command_cases, word);
    const bool live = object != 0;
    // Without an object this record sits on address 0, so each use of it below has to stay behind
    // the live test.
    const effect_launcher_actor actor(ctx, live ? game_object(ctx, object).actor() : 0);
    // A live object only receives the command, and its entity's bit is left to
    // effect_launcher_switch. Without an object the bit is all that changes, so command_act and
    // command_on then have the same effect.
    const auto set = [&](s32 command, bool activated) {
        if (live)
            actor.set_command(command);
        else
            entity.set_flags(activated ? entity.flags() | entity_bits::activated : entity.flags() & ~entity_bits::activated);
        return 0u;
    };
    const bool entity_on = (entity.flags() & entity_bits::activated) != 0;
    switch (k) {
        case 0: return set(command_off, false);
        case 1: return set(command_act, true);
        case 2: return set(command_on, true);
        // This and the next case are queries and change nothing. Without an object exactly one of
        // them answers 1; a live actor in neither state_off nor state_on answers 0 to both.
        case 3: return live ? actor.state() == state_off : !entity_on;
        case 4: return live ? actor.state() == state_on : entity_on;
        default:
            // A label this copy does not know: the routine has no frame, so
            // its case runs as the image's code with the arguments in place.
            log_printf("effect launcher: operation %u names case %08x of the command\n", operation, word);
            // In the MIPS calling convention a0 to a3 hold the first four arguments and v0 the
            // result, so the label finds its operands as if the routine had been entered normally.
            ctx.a0() = entity.at;
            ctx.a1() = object;
            ctx.a2() = operation;
            ctx.a3() = argument;
            ctx.pc = word;
            call_guest_at_pc(ctx);
            return ctx.v0();
    }
}

u32 effect_launcher_switch(guest_context& ctx, const effect_launcher_layout& l, bool on) {
    charge(ctx, 30);
    const game_object o = launcher(ctx);
    const entity_record e(ctx, o.entity());
    // Object and entity are both marked before the no_change return below, so a variant with no
    // model change still records whether it is on.
    o.set_flags_a(on ? o.flags_a() | flags_a_bits::activated : o.flags_a() & ~flags_a_bits::activated);
    e.set_flags(on ? e.flags() | entity_bits::activated : e.flags() & ~entity_bits::activated);
    // Each variant has a four-byte pair, the off value and then the on value: switching on variant
    // 3 reads at 4 * 3 + 2 = 14 bytes into the table.
    const u16 value = guest_read16(ctx, l.image.address(l.variant_table) + 4 * e.variant() + (on ? 2 : 0));
    if (value == no_change) return 0;
    const skeleton_record s = skeleton_of(ctx, o);
    // The one table value serves twice, as the frame of part 0 and as the mesh number the
    // collision prims are matched against, so the two change together.
    if (s.part_count() != 0) {
        s.part(0).set_morph_factor(0);
        s.part(0).set_frame(value);
    }
    if (o.collision_body() != 0) {
        const collision_body body(ctx, o.collision_body());
        if (body.prims() != 0) {
            for (u32 i = 0; i < body.prim_count(); ++i) {
                charge(ctx, 8);
                const collision_prim prim(ctx, body.prims() + collision_prim::record_size * i);
                // The flags are replaced whole, not merged. With value 2, prims of meshes 1, 2 and
                // 3 become kind_other, kind_shown and kind_other.
                prim.set_flags(prim.mesh() == value ? kind_shown : kind_other);
            }
            // The prim flags have just changed, so the body's summary of them is marked stale; its
            // other bits are kept.
            body.set_summary((u16)(body.summary() | summary_stale));
        }
    }
    return 0;
}

// Leaves command_on for the actor instead of calling effect_launcher_switch, so the activated
// flags, the frame and the collision prims do not change here.
u32 effect_launcher_explode(guest_context& ctx, const effect_launcher_layout& l) {
    charge(ctx, 12);
    call<screen_fade_start>(ctx, l.image.address(l.fade));
    call<explosion_spawn>(ctx, explosion_descriptor(ctx, l.image.address(l.explosion)), 0u);
    actor_of(ctx, launcher(ctx)).set_command(command_on);
    return 0;
}

void effect_launcher_spawn(guest_context& ctx) {
    charge(ctx, 30);
    const game_object o = launcher(ctx);
    const effect_launcher_actor actor = actor_of(ctx, o);
    // A request made while the actor is in another state is not dropped: this returns before
    // clearing it, so it stays pending until the state is 0.
    if (entity_record(ctx, o.entity()).variant() != 0 || actor.state() != 0 || actor.launch_request() != 1) return;
    // The launch point: bone 0's matrix applied to a point of the model.
    const skeleton_record s = skeleton_of(ctx, o);
    const short_vector point(ctx, s.model_header() + launch_point);
    const gte_point_result p =
        gte_rotate_translate(ctx, skeleton_bone(s, 0).world(), point.x(), point.y(), point.z(), true);
    // The template must be filled before the spawn call. The position is cut to 16 bits, as in the
    // companion spawner.
    call<spawn_template_set>(ctx, launched_type, (u8)0, (s16)p.v[0], (s16)p.v[1], (s16)p.v[2], launched_yaw);
    call<object_spawn_from_template>(ctx, o.at);
    // Cleared whatever the spawn returned, so one request makes one attempt and not one on each
    // call.
    actor.set_launch_request(0);
}

u32 effect_launcher_message(guest_context& ctx, const entity_record& entity, u32 object, s32 message) {
    charge(ctx, 8);
    if (message != 1) return 0;
    // Without an object the mark goes into both of the entity's flag words; with one, only the
    // object's flags_e changes and the entity is left alone. Both paths answer 1, and other
    // messages answer 0.
    if (object == 0) {
        entity.set_flags(entity.flags() | entity_marked);
        entity.set_flags_b(entity.flags_b() | entity_marked);
    } else {
        const game_object o(ctx, object);
        o.set_flags_e(o.flags_e() | object_marked);
    }
    return 1;
}

// ---- The rows of each image ------------------------------------------------------

#define QEL_EFFECT_LAUNCHER_SPAWN_ROW_BODY(ov, first)                                                    \
    GUEST_OVERLAY_FUNCTION(ov, first + spawn_at, effect_launcher_spawn_##ov, () -> void) {               \
        effect_launcher_spawn(ctx);                                                                      \
    }
// The row declares all four guest arguments, though the shared body takes only the first three.
#define QEL_EFFECT_LAUNCHER_MESSAGE_ROW_BODY(ov, off)                                                    \
    GUEST_OVERLAY_FUNCTION(ov, off, effect_launcher_message_##ov,                                        \
                           (entity_record entity, u32 object, s32 message, u32 argument) -> u32) {       \
        (void)argument;                                                                                  \
        return effect_launcher_message(ctx, entity, object, message);                                    \
    }
// The switch and explode actions read tables and descriptors through the layout, so they are
// placed only for images that have one.
#define QEL_EFFECT_LAUNCHER_DATA_ROW_BODIES(ov, ...)                                                                  \
    GUEST_OVERLAY_FUNCTION(ov, effect_launcher_in_##ov.at(switch_off_at), effect_launcher_switch_off_##ov,            \
                           () -> u32) {                                                                               \
        return effect_launcher_switch(ctx, effect_launcher_in_##ov, false);                                           \
    }                                                                                                                 \
    GUEST_OVERLAY_FUNCTION(ov, effect_launcher_in_##ov.at(explode_at), effect_launcher_explode_##ov, () -> u32) {     \
        return effect_launcher_explode(ctx, effect_launcher_in_##ov);                                                 \
    }                                                                                                                 \
    GUEST_OVERLAY_FUNCTION(ov, effect_launcher_in_##ov.at(switch_on_at), effect_launcher_switch_on_##ov, () -> u32) { \
        return effect_launcher_switch(ctx, effect_launcher_in_##ov, true);                                            \
    }                                                                                                                 \
    QEL_EFFECT_LAUNCHER_SPAWN_ROW_BODY(ov, effect_launcher_in_##ov.create)                                            \
    QEL_EFFECT_LAUNCHER_MESSAGE_ROW_BODY(ov, effect_launcher_in_##ov.at(message_at))
// Needs no layout: first is a plain offset, from which the spawn and message rows are reached by
// fixed distances.
#define QEL_EFFECT_LAUNCHER_OTHER_ROW_BODIES(ov, first) \
    QEL_EFFECT_LAUNCHER_SPAWN_ROW_BODY(ov, first)       \
    QEL_EFFECT_LAUNCHER_MESSAGE_ROW_BODY(ov, first + message_at)
// The lists sort images by the routines they carry: a data image gets five rows here, an image of
// the second list two, and the last two lists place only the spawn row or only the message row.
QEL_EFFECT_LAUNCHER_DATA_IMAGES(QEL_EFFECT_LAUNCHER_DATA_ROW_BODIES)
QEL_EFFECT_LAUNCHER_OTHER_IMAGES(QEL_EFFECT_LAUNCHER_OTHER_ROW_BODIES)
QEL_EFFECT_LAUNCHER_WITHOUT_MESSAGE(QEL_EFFECT_LAUNCHER_SPAWN_ROW_BODY)
QEL_EFFECT_LAUNCHER_MESSAGE_COPIES(QEL_EFFECT_LAUNCHER_MESSAGE_ROW_BODY)
#undef QEL_EFFECT_LAUNCHER_DATA_ROW_BODIES
#undef QEL_EFFECT_LAUNCHER_OTHER_ROW_BODIES
#undef QEL_EFFECT_LAUNCHER_SPAWN_ROW_BODY
#undef QEL_EFFECT_LAUNCHER_MESSAGE_ROW_BODY
