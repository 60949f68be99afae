/*
 * Carries game objects from creation through the frame passes to their delayed release.
 * objects_init has to run first: it sets up the live and dying lists as empty rings, fills the
 * event pool and places the area's entities. object_create builds an object and all its components
 * in one heap block and sorts it into the live list. The passes walk that list through the shared
 * `current_object`, which many handlers read instead of taking an argument; code that needs
 * another current object for a while pushes and pops it. Released objects wait on the dying list
 * until objects_reap_dead frees them.
 */
#include "game/declarations/main/objects/objects_decl.h"
#include "game/main/objects/objects_internal.h"

#include "game/kernel/heap.h"
#include "game/library/gpu_lib.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/records/actor_record.h"
#include "game/records/behaviour_node.h"
#include "game/records/collision_body.h"
#include "game/records/colour_record.h"
#include "game/records/entry_table.h"
#include "game/records/extension_block.h"
#include "game/records/ground_record.h"
#include "game/records/gte_matrix.h"
#include "game/records/short_vector.h"
#include "game/records/model_instance.h"
#include "game/records/motion_params.h"
#include "game/records/motion_record.h"
#include "game/records/render_view.h"
#include "game/records/skeleton_record.h"
#include "game/records/track_record.h"
#include "game/records/view_item.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/events.h"
#include "runtime/core/log.h"

namespace {
// objects_draw's frame: the low halves of the object's position before its draw-time steps.
struct draw_frame : guest_record {
    static constexpr u32 record_size = 16 + short_vector::record_size;
    GUEST_SUBRECORD(short_vector, start, 16);
    using guest_record::guest_record;
};

// object_create's frame: the collision primitive count the model code fills
// in, and the three angles the placement is built from.
struct create_frame : guest_record {
    static constexpr u32 record_size = 16 + 8 + short_vector::record_size;
    GUEST_FIELD(u32, prim_count, 16);
    GUEST_SUBRECORD(short_vector, angles, 24);
    using guest_record::guest_record;
};

// Read anew at each use, because a handler or event may have changed the current object in
// between.
game_object current(guest_context& ctx) { return game_object(ctx, current_object(ctx)); }
// Goes through the object's own pointer, which may lead to a private copy of the descriptor made
// by object_create.
class_descriptor class_of(guest_context& ctx, const game_object& o) { return class_descriptor(ctx, o.class_desc()); }

level_entry current_level(guest_context& ctx) { return level_table(ctx, (u32)game_progress(ctx).level()); }

}  // namespace

area_entry current_area(guest_context& ctx) {
    return table_entry<area_entry>(ctx, current_level(ctx).areas(), (u32)game_progress(ctx).area());
}

// Valid numbers run from 0 to count - 1. For others the caller gets no entry and must skip its
// group bookkeeping.
std::optional<entity_group> entity_group_entry(guest_context& ctx, u32 number) {
    if (number < entity_groups.count) return entity_groups(ctx, number);
    log_printf("objects: entity group %u lies past the group table; its counter and death position are not kept\n",
               number);
    return std::nullopt;
}

namespace {
void run_handler(guest_context& ctx, u32 handler) {
    // An address of 0 means that the class, level, area or node has no such handler.
    if (handler != 0) call_address(ctx, handler);
}

// The walk of every pass: `current_object` runs from the first object to the
// sentinel; the next object is noted in `pass_next_object` before the
// object's steps run, so a step that releases objects moves it on. `steps`
// gets whether the object is disabled or suspended; it re-reads
// `current_object` before each step.
template <class Steps>
void walk_objects(guest_context& ctx, Steps steps) {
    u32 first = object_list(ctx).next();
    pass_next_object.set(ctx, first);
    current_object.set(ctx, first);
    // The list is a ring, so with no objects the first `next` is already the sentinel and no step
    // runs.
    while (current_object(ctx) != object_list.address) {
        charge(ctx, 10);
        game_object o = current(ctx);
        pass_next_object.set(ctx, o.next());
        // The skip state is read once, before the steps: an object suspended by one of its own
        // steps still finishes this pass.
        steps(o.skipped_by_passes());
        current_object.set(ctx, pass_next_object(ctx));
    }
}

// Is the model drawn: value 4 in the low byte of its view item's flags.
bool model_drawn(guest_context& ctx, const game_object& o) {
    view_item item(ctx, model_instance(ctx, o.model_instance()).view_item());
    return (item.flags() & 0xff & view_item_drawn) != 0;
}

// A whole record copied word by word, whatever its type.
void copy_words(guest_context& ctx, u32 to, u32 from, u32 bytes) {
    // Works in whole words, so `bytes` should be a multiple of four; 10 would copy 12.
    for (u32 i = 0; i < bytes; i += 4) guest_write32(ctx, to + i, guest_read32(ctx, from + i));
    charge(ctx, (int)(bytes / 2));
}

void unlink(guest_context& ctx, const game_object& o) {
    // The sentinel is a neighbour like any other, so neither end of the list needs a special case.
    // The object's own links are left as they were.
    game_object(ctx, o.next()).set_prev(o.prev());
    game_object(ctx, o.prev()).set_next(o.next());
}

void insert_after(guest_context& ctx, const game_object& o, u32 after) {
    game_object before(ctx, after);
    o.set_prev(after);
    // The old successor is taken from `before` here and on the next line, so `before` may only be
    // relinked last.
    o.set_next(before.next());
    game_object(ctx, before.next()).set_prev(o.at);
    before.set_next(o.at);
}

// Into the live list after every object of lower or equal update order, so
// equal orders run in creation order. The search moves inward from both ends;
// the sentinel's order 0 stops the backward search at the latest.
void insert_sorted(guest_context& ctx, const game_object& o) {
    u32 order = o.update_order();
    // With orders 10, 20, 20, 30 a new 20 passes the 30, then stops behind the second 20. A new 5
    // finds the front 10 greater and goes directly behind the sentinel. In an empty list both ends
    // are the sentinel, and the first test succeeds.
    game_object back(ctx, object_list(ctx).prev()), front(ctx, object_list(ctx).next());
    for (;;) {
        charge(ctx, 8);
        if (back.update_order() <= order) return insert_after(ctx, o, back.at);
        if (front.update_order() > order) return insert_after(ctx, o, front.prev());
        back = game_object(ctx, back.prev());
        front = game_object(ctx, front.next());
    }
}

// The object's motion parameter record for the sizing (chosen by the class)
// or the set-up (chosen by the entity).
u32 motion_params_for(const class_descriptor& cls, u32 variant, bool per_variant, u32 type) {
    // With per-variant records, variant 2 lies two strides behind the class's base address;
    // otherwise all variants share the base record.
    return cls.motion_params() + (per_variant ? variant * motion_params_stride(type) : 0);
}
}  // namespace

// ---------------------------------------------------------------------------
// Current object stack

// Four entries, directly below the object list's sentinel: a push beyond them
// or a pop of an empty stack would overwrite the list or read past the stack,
// so both stop the program instead.
GUEST_FUNCTION(0x80033948, current_object_push, (u32 object) -> void) {
    charge(ctx, 8);
    u32 depth = current_object_depth(ctx);
    if (depth >= current_object_stack_size)
        fatal_error("objects: current object stack full (depth %u) pushing %08x", depth, object);
    // The old current object is saved, not the new one, so the pop at the same level brings it
    // back. Each push needs its pop on every path.
    current_object_stack.set(ctx, depth, current_object(ctx));
    current_object_depth.set(ctx, depth + 1);
    current_object.set(ctx, object);
}

GUEST_FUNCTION(0x80033978, current_object_pop, () -> void) {
    charge(ctx, 6);
    u32 depth = current_object_depth(ctx);
    if (depth == 0 || depth > current_object_stack_size)
        fatal_error("objects: current object stack popped at depth %u", depth);
    current_object_depth.set(ctx, depth - 1);
    current_object.set(ctx, current_object_stack(ctx, depth - 1));
}

// ---------------------------------------------------------------------------
// Session start and end

GUEST_FUNCTION(0x8002ec28, objects_init, () -> void) {
    charge(ctx, 40);
    area_entry area = current_area(ctx);
    u32 buffer_size = area.buffer_size();
    // A size of 0 leaves the address at 0, which objects_shutdown takes as nothing to free.
    area_object_buffer.set(ctx, buffer_size != 0 ? call<heap_alloc_zeroed>(ctx, buffer_size, area_buffer_tag) : 0);

    game_object live = object_list(ctx), dying = dying_list(ctx);
    // An empty ring is a sentinel linked to itself. The live sentinel also needs order 0, on which
    // insert_sorted relies to end its search.
    live.set_prev(live.at);
    live.set_next(live.at);
    live.set_update_order(0);
    dying.set_prev(dying.at);
    dying.set_next(dying.at);
    broadcast_list.set(ctx, 0, broadcast_list.address);
    broadcast_list.set(ctx, 1, broadcast_list.address);

    u32 pool = call<heap_alloc>(ctx, event_pool_size, event_pool_tag);
    event_pool.set(ctx, pool);
    // The free stack grows upward from the base: top equal to base means no free record. After the
    // loop the top lies event_record_count words higher, with the last record uppermost.
    event_free_base.set(ctx, pool + event_pool_stack);
    event_free_top.set(ctx, pool + event_pool_stack);
    for (u32 i = 0; i < event_record_count; ++i) {
        u32 top = event_free_top(ctx);
        guest_write32(ctx, top, pool + event_record_size * i);  // the free stack: plain words
        event_free_top.set(ctx, top + 4);
    }
    charge(ctx, 4 * (int)event_record_count);

    // Ids below zero belong to entities spawned from the template; object_create gives each of
    // them its own entity copy.
    next_dynamic_id.set(ctx, -1);
    object_count.set(ctx, 0);
    current_object_depth.set(ctx, 0);
    player_object_copy.set(ctx, 0);
    current_object.set(ctx, 0);
    player_object.set(ctx, 0);
    // Assigned, not or-ed in, so the shutting_down bit of an earlier objects_shutdown goes away
    // here.
    object_manager_flags.set(ctx, manager_bits::spawn_refresh);
    // Placement and the area's hook come last, so that objects they create meet linked lists and a
    // zeroed count, current object and stack.
    call<entities_place>(ctx);
    run_handler(ctx, current_area(ctx).init_hook());
}

GUEST_FUNCTION(0x8002ed78, objects_shutdown, () -> void) {
    charge(ctx, 20);
    // Set before the objects go, because object_detach reads it: with this bit, entities with ids
    // from 0x10000 up lose their group links too.
    object_manager_flags.set(ctx, object_manager_flags(ctx) | manager_bits::shutting_down);
    call<objects_delete_all>(ctx);
    call<heap_free>(ctx, event_pool(ctx));
    // The hook runs before the area buffer is freed, so it can still use what lies in it.
    run_handler(ctx, current_area(ctx).shutdown_hook());
    if (area_object_buffer(ctx) != 0) call<heap_free>(ctx, area_object_buffer(ctx));
}

// ---------------------------------------------------------------------------
// Per-frame passes

GUEST_FUNCTION(0x8002ee30, objects_update, () -> void) {
    charge(ctx, 30);
    run_handler(ctx, current_level(ctx).frame_hook());
    run_handler(ctx, current_area(ctx).frame_hook());
    // The dying list ages once per update and only here in this pass, before any object runs.
    if (dying_list(ctx).next() != dying_list.address) call<objects_reap_dead>(ctx);

    // Without a camera `spawn_focus` keeps its last value. A non-zero scope mode then overrides
    // the camera's point with the view matrix translation, so the order of the two blocks matters.
    u32 camera = call<camera_find>(ctx, view_camera_state.address);
    if (camera != 0) {
        camera_state cam(ctx, camera);
        for (u32 i = 0; i < 3; ++i) spawn_focus.set(ctx, i, cam.look_source(i));
    }
    if (scope_state(ctx).mode() != 0) {
        gte_matrix view_matrix(ctx, render_view(ctx, main_view(ctx)).camera_matrix());
        for (u32 i = 0; i < 3; ++i) spawn_focus.set(ctx, i, view_matrix.t(i));
    }
    call<spawn_update>(ctx);
    call<interact_points_update>(ctx);

    walk_objects(ctx, [&](bool skipped) {
        if (skipped) return;
        // These steps come before the object's handler: events can end its turn, and
        // motion_save_previous has to note the old state before the handler changes it.
        if (current(ctx).is_character()) call<character_update>(ctx, current_object(ctx));
        if (current(ctx).pending_events() != 0 && call<objects_process_events>(ctx, current_object(ctx)) != 0)
            return;  // a delete event ended the object's steps
        game_object o = current(ctx);
        if (o.collision_body() != 0 && collision_body(ctx, o.collision_body()).prims() != 0)
            call<collision_body_update>(ctx, o.collision_body());
        if (current(ctx).motion() != 0) call<motion_save_previous>(ctx, current_object(ctx));

        o = current(ctx);
        // An actor takes the place of the behaviour nodes: their timers and update handlers stand
        // still while the object has one.
        if (o.actor() != 0) {
            call<actor_update>(ctx);
        } else {
            u32 node = o.behaviour_top();
            current_behaviour_node.set(ctx, node);
            if (node != 0) {
                behaviour_node n(ctx, node);
                s32 timer = n.timer();
                bool run = true;
                // -1 means no limit. A timer of 3 gives two runs: it goes to 2 and runs, to 1 and
                // runs, and on the third update the node is popped.
                if (timer != -1) {
                    n.set_timer(timer - 1);
                    if (timer == 1) {
                        call<object_behaviour_pop>(ctx, current_object(ctx));
                        // The node below runs in the same update, so no frame is lost, but its own
                        // timer is not counted down until the next one. With no node left, nothing
                        // runs.
                        node = current(ctx).behaviour_top();
                        current_behaviour_node.set(ctx, node);
                        run = node != 0;
                    }
                }
                if (run) run_handler(ctx, behaviour_node(ctx, node).update_handler());
            } else {
                run_handler(ctx, class_of(ctx, o).update_handler());
            }
        }
        if (game_progress(ctx).debug_flags() & 1) call<object_debug_label_draw>(ctx);
    });
}

GUEST_FUNCTION(0x8002f184, objects_move, () -> void) {
    charge(ctx, 10);
    walk_objects(ctx, [&](bool skipped) {
        if (!skipped) {
            if (current(ctx).motion() != 0) {
                call<motion_round_position>(ctx, current_object(ctx));
                // Tested again because the call before may have changed the object.
                if (current(ctx).motion() != 0) call<motion_step>(ctx, current_object(ctx));
            }
            game_object o = current(ctx);
            u32 handler = class_of(ctx, o).move_handler();
            // The move handler needs a part set. With move_while_drawn it also waits until the
            // model is drawn; without that flag visibility does not matter.
            if (o.part_set() != 0 && handler != 0 &&
                (!o.has_flags_a(flags_a_bits::move_while_drawn) || model_drawn(ctx, o)))
                call_address(ctx, handler);
        }
        // Outside the skip test, so the idle bit follows the model's visibility for suspended
        // objects as well.
        game_object o = current(ctx);
        if (o.model_instance() != 0) {
            skeleton_record skeleton(ctx, model_instance(ctx, o.model_instance()).skeleton());
            bool idle = o.has_flags_a(flags_a_bits::skeleton_idle_when_hidden) && !model_drawn(ctx, o);
            // Both cases write the flags, so a skeleton that comes back into view loses the idle
            // bit again.
            skeleton.set_flags(idle ? skeleton.flags() | skeleton_idle : skeleton.flags() & ~skeleton_idle);
        }
    });
}

GUEST_FUNCTION(0x8002f324, objects_draw, () -> void) {
    charge(ctx, 10);
    guest_frame_of<draw_frame> frame(ctx);
    const short_vector start = frame->start();
    walk_objects(ctx, [&](bool skipped) {
        if (!skipped) {
            game_object o = current(ctx);
            if (o.collision_body() != 0) {
                // Noted before the mount, late handler and motion steps, so that the lag step can
                // measure what they moved. It is set only with a collision body, which the lag
                // step needs too, so the value never comes from another object.
                for (u32 i = 0; i < 3; ++i) start.set_v(i, (s16)o.position(i));
                collision_body body(ctx, o.collision_body());
                // Cleared for each pass, so the lag step below sees only the corrections made
                // since.
                body.set_correction_xy(0);
                body.set_correction(2, 0);
            }
            if (o.mount() != 0 && !o.has_flags_c(flags_c_bits::no_mount_update))
                call<object_mount_update>(ctx, current_object(ctx));
            // Done here for the handlers and the motion step, and once more below because those
            // may move the object.
            call<object_centre_update>(ctx, current_object(ctx));
            run_handler(ctx, class_of(ctx, current(ctx)).late_handler());
            if (current(ctx).motion() != 0) call<motion_post_step>(ctx, current_object(ctx));
            o = current(ctx);
            if (o.model_instance() != 0 && o.collision_body() != 0)
                call<object_display_lag_step>(ctx, current_object(ctx), start);
            if (current(ctx).colour() != 0) call<object_colour_step>(ctx, current_object(ctx));
            if (current(ctx).has_flags_d(flags_d_bits::shadow)) call<shadow_fade_step>(ctx);
            u32 node = current(ctx).behaviour_top();
            current_behaviour_node.set(ctx, node);
            if (node != 0) run_handler(ctx, behaviour_node(ctx, node).draw_handler());
            call<object_centre_update>(ctx, current_object(ctx));
            call<object_aim_point_update>(ctx, current_object(ctx));
            o = current(ctx);
            if (o.extension() != 0 && extension_block(ctx, o.extension()).active() != 0)
                call<object_extensions_update>(ctx);
        }
        // Not bound to the skip test: a suspended character gets this call as well.
        if (current(ctx).is_character()) call<character_store_safe_position>(ctx, current_object(ctx), 0);
    });
}

GUEST_FUNCTION(0x8002f63c, objects_draw_models, () -> void) {
    charge(ctx, 10);
    walk_objects(ctx, [&](bool skipped) {
        if (!skipped && !current(ctx).has_flags_d(flags_d_bits::not_drawn)) {
            if (current(ctx).has_flags_d(flags_d_bits::shadow)) call<object_shadow_draw>(ctx);
            game_object o = current(ctx);
            if (o.extension() != 0 && extension_block(ctx, o.extension()).active() != 0)
                call<object_extensions_draw>(ctx);
            run_handler(ctx, class_of(ctx, current(ctx)).model_draw());
        }
        // Cleared for every object walked, drawn or not, so is_new lasts from creation to the end
        // of the object's first turn in this pass.
        game_object o = current(ctx);
        o.set_flags_a(o.flags_a() & ~flags_a_bits::is_new);
    });
}

// Released objects age on the dying list; each is freed when its life state
// reaches -5, so its memory stays readable for two reaper runs.
GUEST_FUNCTION(0x8002f588, objects_reap_dead, () -> void) {
    charge(ctx, 8);
    current_object.set(ctx, dying_list(ctx).prev());
    while (current_object(ctx) != dying_list.address) {
        charge(ctx, 12);
        game_object o = current(ctx);
        // Read before the block can be freed; the walk goes backward, from the list's end to its
        // sentinel.
        u32 next = o.prev();
        s8 state = (s8)(o.life_state() - 1);
        o.set_life_state(state);
        if (state == life_state::freed) {
            unlink(ctx, o);
            // Written while the block still belongs to the object, so that a late look at the
            // memory does not find the live mark.
            o.set_magic(object_magic_freed);
            call<heap_free>(ctx, o.at);
        }
        current_object.set(ctx, next);
    }
}

// ---------------------------------------------------------------------------
// Creation

GUEST_FUNCTION(0x8003020c, object_create, (entity_record entity, u32 parent) -> u32) {
    // Walks the component table twice with the same mask, first for sizes and offsets, then for
    // pointers, and sets the values up afterwards. Returns 0 when the entity is already spawned,
    // its type has no class or memory runs out; in all three cases nothing has been linked or
    // counted yet.
    charge(ctx, 60);
    guest_frame_of<create_frame> frame(ctx);

    // The substitute is written to the entity record itself and stays there even if creation stops
    // below.
    if (entity.type() == 2) entity.set_variant((u8)call<pickup_class_substitute>(ctx, entity.variant()));
    if (entity.flags() & entity_bits::spawned) return 0;
    const u32 class_address = class_table(ctx, entity.type());
    if (class_address == 0) {
        log_printf("objects: entity %d has type %u, which has no class\n", entity.id(), entity.type());
        return 0;
    }
    class_descriptor cls(ctx, class_address);
    const u32 variant = entity.variant();
    const u32 type = cls.motion_type();

    u32 mask = cls.component_mask();
    // Components the class does not list itself: a behaviour node to hold its update or draw
    // handler, and a private entity record for template spawns.
    if (cls.update_handler() != 0 || cls.behaviour_draw() != 0) mask |= component::behaviour_node;
    if (entity.id() < 0) mask |= component::entity_copy;

    // Sizing: the components follow the private block in table order.
    u32 size = game_object::record_size + cls.private_size();
    u32 prim_count = 0;
    bool spin_blocks = false;
    for (u32 i = 0;; ++i) {
        charge(ctx, 8);
        component_row row = component_table(ctx, i);
        const u32 bit = row.bit();
        if (bit == 0) break;
        if ((mask & bit) == 0) {
            row.set_offset(0);
            continue;
        }
        // Offsets are kept in the shared table, not per object, so no other creation may run
        // between this loop and the placement loop that reads them.
        row.set_offset(size);
        size += row.size();
        switch (bit) {
        case component::entry_table: size += entry_table_entry_size * cls.entry_count(); break;
        case component::collision_body: {
            u32 model = cls.model();
            // Above the archive entries the model word is a table of model words by variant.
            if (model >= archive_entry_limit) model = guest_read32(ctx, model + 4 * variant);
            frame->set_prim_count(0);
            call<model_count_flagged_faces>(ctx, model, frame->prim_count_address());
            prim_count = frame->prim_count();
            // Primitives from the extra list of this variant come on top of those counted in the
            // model; the total sizes the array behind the body.
            if (cls.extra_prim_lists() != 0)  // a table of list addresses by variant
                prim_count += call<terminated_list_count>(ctx, guest_read32(ctx, cls.extra_prim_lists() + 4 * variant));
            size += collision_prim_size * prim_count;
            break;
        }
        // The parts come on top of the component's own size: three parts add 360 bytes.
        case component::part_set: size += 120 * cls.part_count(); break;
        case component::motion:
            size += motion_record_size(type);
            if (type == motion_type::projectile) {
                // Sizing asks the class flag, while the set-up below asks the entity's. The two
                // may disagree, so `spin_blocks` records whether room was really made.
                bool per_variant = (cls.entity_flags() & class_entity_bits::variant_motion_params) != 0;
                motion_params p(ctx, motion_params_for(cls, variant, per_variant, type));
                spin_blocks = (p.flags() & 1) != 0;
                if (spin_blocks) size += motion_spin_blocks_size;
            }
            break;
        case component::actor:
            // The scripted flag is tested first and wins if both are set.
            size += (cls.entity_flags() & class_entity_bits::scripted_actor) ? actor_record_scripted_size
                    : (cls.entity_flags() & class_entity_bits::short_actor)  ? actor_record_short_size
                                                                            : actor_record_full_size;
            break;
        case component::track: size += track_entry_size * cls.track_count(); break;
        case component::extension: size += call<object_extensions_size>(ctx, cls.extension_mask()); break;
        default: break;
        }
    }

    // Zeroed memory is part of the design: an absent component keeps the pointer 0 that all passes
    // test for, and fields not set below start at 0.
    const u32 object = call<heap_alloc_zeroed>(ctx, size, cls.owner_tag());
    if (object == 0) {
        log_printf("objects: no memory for an object of %u bytes (entity %d)\n", size, entity.id());
        return 0;
    }
    game_object o(ctx, object);
    // Class and entity point at the shared records for now; the class_copy and entity_copy rows
    // below replace them with addresses inside the block.
    o.set_class_desc(class_address);
    o.set_entity(entity.at);
    o.set_update_order(cls.update_order());
    // The private block directly follows the object record, where the sizing began to count.
    o.set_private_block(cls.private_size() != 0 ? object + game_object::record_size : 0);

    // Placement of the components.
    for (u32 i = 0;; ++i) {
        charge(ctx, 8);
        component_row row = component_table(ctx, i);
        const u32 bit = row.bit();
        if (bit == 0) break;
        if ((mask & bit) == 0) continue;
        const u32 p = object + row.offset();
        switch (bit) {
        case component::model_instance: o.set_model_instance(p); break;
        case component::part_set: o.set_part_set(p); break;
        case component::shadow: o.set_shadow(p); break;
        case component::ground: o.set_ground(p); break;
        case component::colour: o.set_colour(p); break;
        case component::mount: o.set_mount(p); break;
        case component::collision_body: {
            o.set_collision_body(p);
            collision_body body(ctx, p);
            // Without primitives the pointer stays 0, and objects_update then leaves the collision
            // body out.
            if (prim_count != 0) body.set_prims(p + collision_body::record_size);
            body.set_prim_count((u8)prim_count);
            break;
        }
        case component::motion:
            o.set_motion(p);
            if (type == motion_type::projectile && spin_blocks) {
                motion_record m(ctx, p);
                // Angles and rates take eight bytes each, 172 to 179 and 180 to 187, with the draw
                // matrix behind them. All three count on the extra size added for `spin_blocks`.
                m.set_spin_angles(p + 172);
                m.set_spin_rates(p + 180);
                m.set_draw_matrix(p + 188);
            }
            break;
        case component::entry_table:
            o.set_entry_table(p);
            entry_table(ctx, p).set_entries(p + entry_table::record_size);
            break;
        case component::track: {
            o.set_track(p);
            track_record t(ctx, p);
            t.set_entries(p + track_record::record_size);
            t.set_current(-1);
            t.set_flags(t.flags() | track_record_active);
            break;
        }
        case component::class_copy:
            // From here the object has its own descriptor, which can be changed without touching
            // others of the class. Messages sent by id still use the handler of the class table,
            // while broadcasts use this one.
            o.set_class_desc(p);
            copy_words(ctx, p, class_address, class_descriptor::record_size);
            break;
        case component::behaviour_node: o.set_behaviour_top(p); break;
        case component::entity_copy:
            o.set_entity(p);
            // Copied from the template and not from the `entity` argument: a negative id therefore
            // requires that the caller has filled in spawn_template.
            copy_words(ctx, p, spawn_template.address, entity_record::record_size);
            break;
        case component::character:
            o.set_character(p);
            // Runs in the middle of placement, when components of later rows have no pointers and
            // the object is not in the live list.
            call<character_reset>(ctx, object);
            break;
        case component::actor: {
            o.set_actor(p);
            actor_record a(ctx, p);
            // These fields cannot keep the zeros of the allocation: both requests start at -1, and
            // the distance at the value for no target.
            a.set_primary_request(-1);
            a.set_secondary_request(-1);
            a.set_target_distance((s32)actor_no_target);
            a.set_target(0);
            break;
        }
        case component::extension:
            o.set_extension(p);
            call<object_extensions_setup>(ctx, object, cls.extension_mask());
            break;
        default: break;
        }
    }

    object_count.set(ctx, object_count(ctx) + 1);
    // Needs the update order set above. When a pass is running, an object sorted in behind
    // `pass_next_object` still gets its turn in it; one placed directly after the current object
    // does not.
    insert_sorted(ctx, o);
    if (parent != 0) call<object_attach>(ctx, object, parent);

    // From here on through the object's own pointers (its copies, when it has them).
    entity_record e(ctx, o.entity());
    class_descriptor c(ctx, o.class_desc());
    // The spawned bit is what makes a second creation from this record return 0. For a template
    // spawn it lands in the copy, so the template stays usable for the next one.
    e.set_flags(e.flags() | entity_bits::created | entity_bits::spawned);
    e.set_flags_b(e.flags_b() & ~flags_b_bits::entity_deleted);

    o.set_scale(4096);
    o.set_sound_handle(-1);
    o.set_object_flags(c.object_flags());
    o.set_damage_total(0);
    o.set_damage_recent(0);
    o.set_pending_events(0);
    o.set_magic(object_magic_live);
    o.set_health((s16)c.health());
    // Taken after the entity's bits were set, so the object's flags hold created and spawned as
    // well. Flags a and b come from the entity, c and d from the class.
    o.set_flags_a(e.flags() | flags_a_bits::is_new);
    o.set_flags_b(e.flags_b());
    o.set_flags_c(c.flags_c());
    o.set_flags_d(c.flags_d());

    // Group 0 is counted too, though the block below leaves it out. The counter is 16 bits wide
    // and goes from 65535 to 0.
    if (auto group = entity_group_entry(ctx, e.group())) group->set_change_counter((u16)(group->change_counter() + 1));
    if (e.group() != 0 && o.has_flags_a(flags_a_bits::group_hidden)) {
        o.set_flags_c(o.flags_c() | flags_c_bits::group_defaults);
        o.set_flags_d(o.flags_d() | flags_d_bits::grouped);
        o.set_flags_b(o.flags_b() | flags_b_bits::never_culled);
    }

    // The entity stores angles in coarser steps: 64 becomes 1024, a quarter of the 4096 steps in a
    // turn.
    s16 angle[3] = {(s16)(e.angle(0) << 4), (s16)(e.angle(1) << 4), (s16)(e.angle(2) << 4)};
    // A valid heading replaces the y angle only and is already in full steps, so it is not
    // shifted.
    if (o.has_flags_b(flags_b_bits::heading_valid)) angle[1] = (s16)e.heading();
    for (u32 i = 0; i < 3; ++i) frame->angles().set_v(i, angle[i]);
    call<rotation_from_angles_xyz>(ctx, frame->angles().at, o.placement().at);
    for (u32 i = 0; i < 3; ++i) o.set_position(i, e.position(i));
    o.set_radius((u16)call<fixed_sqrt>(ctx, (u32)c.radius_squared()));
    o.set_radius_squared(c.radius_squared());

    // Floor snap; where no floor is found the object stays where it was placed.
    if (!o.has_flags_a(flags_a_bits::no_floor_snap)) {
        u32 floor = call<floor_under_point_find>(ctx, object, 0);
        if (floor != 0) {
            s16 y = ground_record(ctx, floor).point_y();
            // The height goes into the entity as well as the object. The motion set-up below
            // starts from the entity's position, so the snap has to come before it.
            o.set_position_y(y);
            e.set_position(1, y);
            e.set_home(1, y);
            e.set_flags(e.flags() | entity_bits::floor_snapped);
        }
    }
    if (o.has_flags_a(flags_a_bits::player)) {
        // Set before the model set-up, actor and create hook, so code called from them can already
        // find the player.
        player_object.set(ctx, object);
        player_object_copy.set(ctx, object);
    }
    if (o.shadow() != 0) call<shadow_init>(ctx, object);
    if (o.model_instance() != 0) call<object_model_setup>(ctx, object);

    if (o.motion() != 0) {
        motion_record m(ctx, o.motion());
        for (u32 i = 0; i < 3; ++i) {
            // Fixed positions have 12 fraction bits: 300 is stored as 1228800, next to the plain
            // 300 in the whole position.
            m.set_fixed_position(i, (s32)e.position(i) * 4096);
            m.set_whole_position(i, e.position(i));
            m.set_angle(i, angle[i]);
            // Equal to the current angle, so the first difference between the two, as
            // object_mount_update takes it, is no turn.
            m.set_previous_angle(i, angle[i]);
        }
        // Relies on spinner to character being consecutive values; types outside that range get no
        // parameter record.
        if (type >= motion_type::spinner && type <= motion_type::character) {
            motion_params p(ctx, motion_params_for(c, e.variant(), (e.flags() & entity_bits::variant_motion_params) != 0, type));
            m.set_params(p.at);
            switch (type) {
            case motion_type::spinner:
                m.set_spin_velocity_xy(p.spin_velocity_xy());
                m.set_spin_velocity_z((s16)p.spin_velocity_z());
                m.set_spin_extra((s16)p.spin_extra());
                break;
            case motion_type::walker:
                m.set_speed_scale(4096);
                m.set_gravity(0xd000);
                m.set_turn_rate((s16)p.turn_rate());
                m.set_walker_extra((s16)p.walker_extra());
                break;
            case motion_type::flyer:
                m.set_speed_scale(4096);
                m.set_gravity(0xd000);
                m.set_turn_rate((s16)p.flyer_turn_rate());
                break;
            case motion_type::projectile:
                // Only into blocks the sizing made room for.
                if ((p.flags() & 1) != 0 && m.spin_rates() != 0) {
                    short_vector rates(ctx, m.spin_rates());
                    rates.set_xy_word(p.spin_rates_xy());
                    rates.set_z((s16)p.spin_rate_z());
                    u32 matrix = m.draw_matrix();
                    // The draw matrix starts as a copy of the placement, and the skeleton is then
                    // pointed at it, so the spin can turn the model without turning the object.
                    for (u32 i = 0; i < gte_matrix::m_count; ++i) gte_matrix(ctx, matrix).set_m(i, o.placement().m(i));
                    if (o.model_instance() != 0)
                        skeleton_record(ctx, model_instance(ctx, o.model_instance()).skeleton()).set_draw_matrix(matrix);
                }
                break;
            case motion_type::character:
                m.set_speed_scale(4096);
                m.set_gravity(0xd000);
                m.set_turn_rate((s16)p.turn_rate());
                break;
            default: break;
            }
        }
    }

    if (o.colour() != 0) {
        colour_record colour(ctx, o.colour());
        render_view view(ctx, main_view(ctx));
        colour.set_state(0);
        colour.set_global_colour(global_colour(ctx));
        colour.set_global_colour_b((s16)global_colour_b(ctx));
        // Two 16-bit parts in one word: 0x10 and 0x20 give 0x00200010. The u16 casts keep a
        // negative first part from spilling into the second.
        colour.set_background((u16)view.back_colour(0) | (u32)(u16)view.back_colour(1) << 16);
        colour.set_background_b(view.back_colour(2));
        if (o.motion() != 0 && !o.has_flags_d(flags_d_bits::colour_unlinked)) colour.set_ground(o.ground());
    }
    if (o.entry_table() != 0) {
        entry_table t(ctx, o.entry_table());
        // The count has to match the one the sizing used for the room behind the table.
        t.set_count(c.entry_count());
        t.set_data(c.entry_table_data());
    }
    if (o.behaviour_top() != 0) {
        behaviour_node n(ctx, o.behaviour_top());
        // 0xffffffff marks the bottom of the node stack, and the timer of -1 keeps this node from
        // expiring in objects_update.
        n.set_next(0xffffffff);
        n.set_update_handler(c.update_handler());
        n.set_draw_handler(c.behaviour_draw());
        n.set_timer(-1);
        n.set_data(0);
    }
    if (o.actor() != 0) {
        actor_record a(ctx, o.actor());
        // actor_path_attach takes no argument and so depends on the current object. Creation can
        // happen inside another object's turn, whose current object the pop restores.
        call<current_object_push>(ctx, object);
        // A script number in the entity counts only if the level has a pointer table; otherwise
        // the class's own script is used.
        const bool level_script = e.script() != 0 && current_level(ctx).pointer_table() != 0;
        if (c.entity_flags() & class_entity_bits::scripted_actor) {
            if (level_script) a.set_task_entry(call<level_table_get>(ctx, e.script()));
            // Covers both no level script and a table entry of 0. Only scripted actors have this
            // second fallback.
            if (a.task_entry() == 0) a.set_task_entry(c.actor_script());
        } else if ((c.entity_flags() & class_entity_bits::short_actor) == 0) {
            // Only full-size actors start a script here; short ones get neither a task entry nor a
            // script.
            u32 script = level_script ? call<level_table_get>(ctx, e.script()) : c.actor_script();
            call<actor_script_start>(ctx, object, script);
        }
        a.set_held_sound(-1);
        call<actor_path_attach>(ctx);
        call<current_object_pop>(ctx);
    }
    // Called when components, motion, colour and actor are ready, but before the flag tests below,
    // so flags the hook sets on the object still count there.
    if (c.create_hook() != 0) {
        call<current_object_push>(ctx, object);
        call_address(ctx, c.create_hook());
        call<current_object_pop>(ctx);
    }
    if (o.has_flags_d(flags_d_bits::full_bright)) {
        // A class that asks for this without a model only gets the flag.
        if (o.model_instance() != 0) {
            model_instance mi(ctx, o.model_instance());
            view_item item(ctx, mi.view_item());
            skeleton_record skeleton(ctx, mi.skeleton());
            item.set_flags(item.flags() | view_item_full_bright);
            skeleton.set_flags(skeleton.flags() | skeleton_full_bright);
            for (u32 i = 0; i < 3; ++i) item.set_intensity(i, view_item_full_intensity);
        }
        // Set with or without a model, so other code can tell that the object's colour does not
        // follow its surroundings.
        o.set_flags_d(o.flags_d() | flags_d_bits::colour_unlinked);
    }
    if (o.has_flags_a(flags_a_bits::player)) {
        // Last of all, when the player's position is final: the listener takes its place from the
        // player but its orientation from the camera.
        u32 camera = call<camera_find>(ctx, view_camera_state.address);
        call<sound_listener_set>(ctx, o.position_address(0), camera_state(ctx, camera).orientation_address());
    }
    return object;
}
