/*
 * Checks object_create by building a class descriptor and an entity record in guest memory,
 * calling the function, and reading the finished object back field by field. The fixture fills the
 * component table and puts a recorder on the functions that object_create calls, so a test can
 * check the requested heap size, the arguments passed and the order of events. Masks, variants,
 * flags and replaced watches must be in place before the create call, because sizing, placement
 * and set-up all happen inside it. The cases run from sizing and list order to the refusals that
 * return 0.
 */
#include <gtest/gtest.h>

#include "game/kernel/heap.h"
#include "game/library/gpu_lib.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/records/actor_record.h"
#include "game/records/behaviour_node.h"
#include "game/records/collision_body.h"
#include "game/records/colour_record.h"
#include "game/records/entry_table.h"
#include "game/records/ground_record.h"
#include "game/records/model_instance.h"
#include "game/records/motion_params.h"
#include "game/records/motion_record.h"
#include "game/records/short_vector.h"
#include "game/records/render_view.h"
#include "game/records/skeleton_record.h"
#include "game/records/track_record.h"
#include "game/records/view_item.h"
#include "tests/game/main/objects/object_fixture.h"

namespace {
// The component table in a test order (the disc's own order is data): bit and fixed size.
const u32 rows[][2] = {{component::model_instance, 8}, {component::part_set, 16}, {component::shadow, 12},
                       {component::collision_body, 76}, {component::ground, 48}, {component::motion, 0},
                       {component::colour, 36}, {component::mount, 24}, {component::entry_table, 20},
                       {component::track, 32}, {component::class_copy, 152}, {component::behaviour_node, 28},
                       {component::entity_copy, 68}, {component::character, 420}, {component::actor, 0},
                       {component::extension, 4}};

// Adds fixed answers for the called functions to the object fixture. Each test has its own machine
// and log, so call counts start from zero; a test that needs another answer watches the same
// address again before it creates.
struct create_fixture : object_fixture {
    call_recorder log;
    // Height that the floor search reports, kept as the unsigned image of a signed number. Zero
    // means no floor is found, so a floor at height 0 cannot be expressed.
    u32 floor_y = 0;
    // Face count handed out by the model_count_flagged_faces watch. It is read at call time, so a
    // test may change it after construction.
    u32 faces = 3;
    create_fixture() {
        // The loop stores only bit and size. The offset column is left for object_create to fill,
        // which the layout test reads back.
        for (u32 i = 0; i < std::size(rows); ++i) {
            component_row r = component_table(m.ctx, i);
            r.set_bit(rows[i][0]);
            r.set_size(rows[i][1]);
        }
        // The row after the sixteen filled ones gets bit 0 as the end mark. A row added to the
        // table above moves the mark along, since both use the size of the array.
        component_table(m.ctx, (u32)std::size(rows)).set_bit(0);
        // The real allocator body still runs, so objects get usable zeroed memory while the
        // recorder keeps the size asked for.
        log.watch(heap_alloc_zeroed::address, 0, [](guest_context& ctx) { heap_alloc_zeroed::body(ctx); });
        // The count goes back through the pointer in the second argument, not through the return
        // value, so the watch writes to guest memory.
        log.watch(model_count_flagged_faces::address, 0, [this](guest_context& ctx) { guest_write32(ctx, ctx.a1(), faces); });
        // With the default 3 faces, a class with extra primitive lists gets 3 + 2 = 5 collision
        // primitives.
        log.watch(terminated_list_count::address, 2);
        log.watch(object_extensions_size::address, 40);
        // A fixed answer whatever the argument. It is the true root only for a squared radius of
        // 900, the value the bare-class test uses.
        log.watch(fixed_sqrt::address, 30);
        // Leaving early keeps the result 0, which stands for no floor. Otherwise the height is cut
        // to 16 signed bits and the record's address replaces the result.
        log.watch(floor_under_point_find::address, 0, [this](guest_context& ctx) {
            if (floor_y == 0) return;
            ground_record(ctx, floor_record).set_point_y((s16)floor_y);
            ctx.v0() = floor_record;
        });
        // Adding 10 makes the substitution visible: variant 3 has to come back as 13.
        log.watch(pickup_class_substitute::address, 0, [](guest_context& ctx) { ctx.v0() = ctx.a0() + 10; });
        // The index is folded into the returned address, so an expected 0x80170003 proves that
        // entry 3 was asked for.
        log.watch(level_table_get::address, 0, [](guest_context& ctx) { ctx.v0() = 0x80170000 + ctx.a0(); });
        log.watch(camera_find::address, camera);
        // These calls are recorded and do nothing else. Whatever they would have written into the
        // object stays as the zeroed allocation left it, unless a test watches the address again
        // with a function of its own.
        log.watch_all({object_attach::address, rotation_from_angles_xyz::address, shadow_init::address,
                       object_model_setup::address, character_reset::address, object_extensions_setup::address,
                       actor_script_start::address, actor_path_attach::address, sound_listener_set::address});
    }
    static constexpr u32 floor_record = 0x801a0000, camera = 0x801a1000;
    // Gives the guest address of the new object, or 0 when nothing was made. Parent 0 means the
    // object is attached to nothing.
    u32 create(u32 entity_address, u32 parent = 0) { return call<object_create>(m.ctx, entity_address, parent); }
    // Size of the latest allocation, taken from its first argument. At least one allocation must
    // have been logged, since back() on an empty list is undefined.
    u32 requested_size() const { return log.to(heap_alloc_zeroed::address).back().a0; }
};
}  // namespace

// Sizing and placement: each present component at the running size, in table
// order, after the private block; absent ones get offset 0.
TEST(object_create, components_follow_the_private_block_in_table_order) {
    create_fixture f;
    class_descriptor c = f.make_class(1, 0);
    // Components start after the 196-byte object and these 40 private bytes, at offset 236.
    c.set_private_size(40);
    // Eight components are asked for by mask. The ninth in the expected layout, the behaviour
    // node, comes from the update handler set below.
    c.set_component_mask(component::model_instance | component::collision_body | component::motion |
                         component::entry_table | component::track | component::actor | component::extension |
                         component::part_set);
    c.set_motion_type(motion_type::walker);
    c.set_entry_count(2);
    c.set_track_count(3);
    c.set_part_count(4);
    // Indexed by variant like the model table: variant 1 reads the word at +4, which is pointed at
    // 0x80175100 below.
    c.set_extra_prim_lists(0x80175000);
    c.set_model(900);  // a per-variant table of models
    // Variant 1 reads the word at 900 + 4 = 904, so the face count must be asked for model 17 and
    // not for 900.
    guest_write32(f.m.ctx, 900 + 4 * 1, 17);
    // A short actor takes 44 bytes in the layout below and starts no script.
    c.set_entity_flags(class_entity_bits::short_actor);
    c.set_update_handler(0x80176000);
    entity_record e = f.make_entity(1, 5);
    e.set_variant(1);
    guest_write32(f.m.ctx, 0x80175000 + 4, 0x80175100);

    u32 o = f.create(e.at);
    ASSERT_NE(o, 0u);
    game_object obj(f.m.ctx, o);
    const u32 prims = f.faces + 2;
    // One present component: its bit, the bytes it needs beyond the fixed size in its table row,
    // and the address the object holds for it.
    struct expect {
        u32 bit, extra;
        u32 slot;
    };
    // The extras follow the counts set above, such as 120 * 4 = 480 bytes for four parts and 124 *
    // 5 = 620 for five primitives. Motion and actor have a fixed size of 0, so their whole size is
    // extra.
    const expect layout[] = {{component::model_instance, 0, obj.model_instance()},
                             {component::part_set, 120 * 4, obj.part_set()},
                             {component::collision_body, 124 * prims, obj.collision_body()},
                             {component::motion, 160, obj.motion()},
                             {component::entry_table, 20 * 2, obj.entry_table()},
                             {component::track, 8 * 3, obj.track()},
                             {component::behaviour_node, 0, obj.behaviour_top()},
                             {component::actor, 44, obj.actor()},
                             {component::extension, 40, obj.extension()}};
    // Running offset that retraces the sizing. The model instance lands at 236, the part set at
    // 244 and the collision body at 244 + 16 + 480 = 740; after the extension the total is 1828.
    u32 size = 196 + 40;
    for (u32 i = 0; i < std::size(rows); ++i) {
        // Stays 0 when no expected component matches the row, which is how absent components are
        // checked.
        u32 want_offset = 0;
        for (const expect& x : layout)
            if (x.bit == rows[i][0]) {
                want_offset = size;
                // The object holds absolute guest addresses while the table row holds the offset
                // from the object's start, so the two checks differ by o.
                EXPECT_EQ(x.slot, o + size) << std::hex << x.bit;
                size += rows[i][1] + x.extra;
            }
        EXPECT_EQ(component_table(f.m.ctx, i).offset(), want_offset) << std::hex << rows[i][0];
    }
    EXPECT_EQ(f.requested_size(), size);
    EXPECT_EQ(obj.private_block(), o + 196);
    EXPECT_EQ(f.log.to(model_count_flagged_faces::address)[0].a0, 17u);
    EXPECT_EQ(f.log.to(terminated_list_count::address)[0].a0, 0x80175100u);
    collision_body body(f.m.ctx, obj.collision_body());
    // Variable arrays sit directly behind their fixed part: +76 for primitives, +20 for entries
    // and +32 for track entries.
    EXPECT_EQ(body.prims(), obj.collision_body() + 76);
    EXPECT_EQ(body.prim_count(), prims);
    entry_table table(f.m.ctx, obj.entry_table());
    EXPECT_EQ(table.entries(), obj.entry_table() + 20);
    EXPECT_EQ(table.count(), 2u);
    track_record track(f.m.ctx, obj.track());
    EXPECT_EQ(track.entries(), obj.track() + 32);
    EXPECT_EQ(track.current(), -1);
    EXPECT_EQ(track.flags(), track_record_active);
    actor_record actor(f.m.ctx, obj.actor());
    EXPECT_EQ(actor.primary_request(), -1);
    EXPECT_EQ(actor.target_distance(), 0x7ffffffd);
    EXPECT_EQ(actor.held_sound(), -1);
    EXPECT_EQ(f.log.to(actor_script_start::address).size(), 0u);  // a short actor has no script
    EXPECT_EQ(f.log.to(actor_path_attach::address).size(), 1u);
    behaviour_node node(f.m.ctx, obj.behaviour_top());
    // 0xffffffff marks the bottom of the behaviour stack, as there is no node below this one.
    EXPECT_EQ(node.next(), 0xffffffffu);
    EXPECT_EQ(node.update_handler(), 0x80176000u);
    EXPECT_EQ(node.timer(), -1);
    EXPECT_EQ(f.log.to(object_extensions_setup::address)[0].a0, o);
    motion_record motion(f.m.ctx, obj.motion());
    EXPECT_EQ(motion.speed_scale(), 4096);
    EXPECT_EQ(motion.gravity(), 0xd000);
    // Back at zero, so each push made during the create was matched by a pop.
    EXPECT_EQ(current_object_depth(f.m.ctx), 0u);
}

TEST(object_create, a_bare_class_gives_a_bare_196_byte_object) {
    create_fixture f;
    // No mask, private size or handler is set, so nothing is added to the 196 bytes. The update
    // order 7 has to reach the object.
    class_descriptor c = f.make_class(1, 7);
    c.set_health(250);
    c.set_flags_c(0x40);
    c.set_flags_d(0x100);
    c.set_radius_squared(900);
    c.set_object_flags(0);
    entity_record e = f.make_entity(1, 0x805);
    e.set_flags(0x10);
    // 0x800 is the deleted bit and must vanish from both entity and object, while the unrelated
    // 0x20 has to survive in both.
    e.set_flags_b(0x800 | 0x20);
    e.set_position(0, -100);
    e.set_position(1, 50);
    e.set_position(2, 7);
    // Entity angles are bytes that get multiplied by 16: 1 gives 0x10, 0x80 gives 0x800 and 0xff
    // gives 0xff0. The last one shows that the byte is not sign-extended.
    e.set_angle(0, 1);
    e.set_angle(1, 0x80);
    e.set_angle(2, 0xff);
    u32 o = f.create(e.at);
    game_object obj(f.m.ctx, o);
    EXPECT_EQ(f.requested_size(), 196u);
    EXPECT_EQ(obj.private_block(), 0u);
    // Thirteen words, from +136 to +184, must stay zero, since later code tests such slots to see
    // whether a component is there.
    for (u32 slot = 136; slot <= 184; slot += 4) EXPECT_EQ(guest_read32(f.m.ctx, o + slot), 0u) << slot;
    EXPECT_EQ(obj.magic(), object_magic_live);
    EXPECT_EQ(obj.class_desc(), c.at);
    EXPECT_EQ(obj.entity(), e.at);
    EXPECT_EQ(obj.scale(), 4096);
    EXPECT_EQ(obj.sound_handle(), -1);
    EXPECT_EQ(obj.health(), 250);
    EXPECT_EQ(obj.update_order(), 7u);
    // Bits 0x8001 are set on the entity as well, as checked below; 0x400 is set on the object
    // alone.
    EXPECT_EQ(obj.flags_a(), 0x10u | 0x8001 | 0x400);
    EXPECT_EQ(obj.flags_b(), 0x20u);  // the entity's, after the deleted bit was taken off
    EXPECT_EQ(obj.flags_c(), 0x40u);
    EXPECT_EQ(obj.flags_d(), 0x100u);
    EXPECT_EQ(obj.radius(), 30u);
    EXPECT_EQ(obj.radius_squared(), 900);
    EXPECT_EQ(obj.position_x(), -100);
    EXPECT_EQ(obj.position_y(), 50);  // no floor found: left where it was placed
    EXPECT_EQ(e.flags(), 0x10u | 0x8001);
    EXPECT_EQ(e.flags_b(), 0x20u);
    // The entity was given no group, so the counter of group 0 goes up.
    EXPECT_EQ(entity_groups(f.m.ctx, 0).change_counter(), 1u);
    auto rotation = f.log.to(rotation_from_angles_xyz::address)[0];
    EXPECT_EQ(rotation.a1, o + 20);
    // The angles were passed by address and are read here after the create has returned, so this
    // relies on nothing having reused that memory since.
    const short_vector angles(f.m.ctx, rotation.a0);
    EXPECT_EQ(angles.x(), 0x10);
    EXPECT_EQ(angles.y(), 0x800);
    EXPECT_EQ(angles.z(), 0xff0);
    EXPECT_EQ(object_count(f.m.ctx), 1u);
    // The list is circular through its sentinel. With one object, both links of the sentinel name
    // the object and both links of the object name the sentinel.
    EXPECT_EQ(object_list(f.m.ctx).next(), o);
    EXPECT_EQ(object_list(f.m.ctx).prev(), o);
    EXPECT_EQ(obj.prev(), object_list.address);
    EXPECT_EQ(obj.next(), object_list.address);

    // The same entity again: already spawned, nothing made.
    EXPECT_EQ(f.create(e.at), 0u);
    // Still one allocation, so the refusal comes before any memory is taken.
    EXPECT_EQ(f.log.to(heap_alloc_zeroed::address).size(), 1u);
}

TEST(object_create, entity_details_heading_floor_group_player_and_parent) {
    create_fixture f;
    class_descriptor c = f.make_class(1, 0);
    c.set_component_mask(component::motion | component::colour | component::ground);
    c.set_motion_type(motion_type::character);
    const u32 params = 0x80177000;
    c.set_motion_params(params);
    // Character parameter records are 28 bytes apart, so variant 1 starts at +28. The entity's
    // variant_motion_params flag makes the set-up use it instead of the first record.
    motion_params(f.m.ctx, params + 28).set_turn_rate(77);  // variant 1's record
    entity_record e = f.make_entity(1, 9);
    e.set_variant(1);
    e.set_flags(flags_a_bits::player | flags_a_bits::group_hidden | entity_bits::variant_motion_params);
    // With this bit set, heading 0x123 is used for the second angle. The byte angle 0x40 set below
    // would have given 0x400, so the two sources cannot be confused.
    e.set_flags_b(flags_b_bits::heading_valid);
    e.set_heading(0x123);
    e.set_angle(1, 0x40);
    e.set_group(4);
    e.set_position(1, -20);
    // Home starts equal to the position because both must follow the floor snap from -20 to -300.
    e.set_home(1, -20);
    f.floor_y = (u32)(s32)-300;
    global_colour.set(f.m.ctx, 0x11223344);
    main_view.set(f.m.ctx, 0x80178000);
    // The first two background parts are packed into one word with the second in the upper half,
    // giving 0x55667788. The third is kept apart with its sign.
    render_view(f.m.ctx, 0x80178000).set_back_colour(0, 0x7788);
    render_view(f.m.ctx, 0x80178000).set_back_colour(1, 0x5566);
    render_view(f.m.ctx, 0x80178000).set_back_colour(2, -2);
    u32 parent = f.make_raw_object(3);

    u32 o = f.create(e.at, parent);
    game_object obj(f.m.ctx, o);
    EXPECT_EQ(f.log.to(object_attach::address)[0].a0, o);
    EXPECT_EQ(f.log.to(object_attach::address)[0].a1, parent);
    // Offset 2 is the second 16-bit angle of the vector, the one that takes the heading.
    EXPECT_EQ(guest_read16(f.m.ctx, f.log.to(rotation_from_angles_xyz::address)[0].a0 + 2), 0x123u);
    EXPECT_EQ(obj.position_y(), -300);
    EXPECT_EQ(e.position(1), -300);
    EXPECT_EQ(e.home(1), -300);
    EXPECT_TRUE(e.flags() & entity_bits::floor_snapped);
    EXPECT_EQ(obj.flags_c(), flags_c_bits::group_defaults);
    EXPECT_EQ(obj.flags_d(), flags_d_bits::grouped);
    EXPECT_TRUE(obj.has_flags_b(flags_b_bits::never_culled));
    EXPECT_EQ(entity_groups(f.m.ctx, 4).change_counter(), 1u);
    EXPECT_EQ(player_object(f.m.ctx), o);
    EXPECT_EQ(player_object_copy(f.m.ctx), o);
    // The listener gets addresses inside the object (+40) and the camera (+448), not copies of the
    // values, so both must stay allocated while they are in use.
    EXPECT_EQ(f.log.to(sound_listener_set::address)[0].a0, o + 40);
    EXPECT_EQ(f.log.to(sound_listener_set::address)[0].a1, create_fixture::camera + 448);
    motion_record m(f.m.ctx, obj.motion());
    EXPECT_EQ(m.params(), params + 28);
    EXPECT_EQ(m.turn_rate(), 77);
    // Fixed positions carry 12 fraction bits: -300 * 4096 = -1228800. Using -20 here would mean
    // that motion was set up before the snap.
    EXPECT_EQ(m.fixed_position(1), -300 * 4096);  // the entity's position after the snap
    EXPECT_EQ(m.whole_position(1), -300);
    EXPECT_EQ(m.angle(1), 0x123);
    EXPECT_EQ(m.previous_angle(1), 0x123);
    colour_record colour(f.m.ctx, obj.colour());
    EXPECT_EQ(colour.global_colour(), 0x11223344u);
    EXPECT_EQ(colour.background(), 0x55667788u);
    EXPECT_EQ(colour.background_b(), -2);
    // The colour record points at the ground record of the same object, which exists because the
    // mask asks for both.
    EXPECT_EQ(colour.ground(), obj.ground());
}

TEST(object_create, template_spawns_carry_their_own_entity_copy) {
    create_fixture f;
    f.make_class(1, 0);
    // Passing the address of the template is what asks for the copy; the class mask stays 0. The
    // copy adds 68 bytes, giving 264 in all.
    entity_record templ = spawn_template(f.m.ctx);
    templ.set_type(1);
    templ.set_id(-4);
    templ.set_position(0, 321);
    u32 o = f.create(templ.at);
    game_object obj(f.m.ctx, o);
    EXPECT_EQ(f.requested_size(), 196u + 68);
    EXPECT_EQ(obj.entity(), o + 196);
    entity_record copy(f.m.ctx, obj.entity());
    EXPECT_EQ(copy.id(), -4);
    EXPECT_EQ(copy.flags() & entity_bits::spawned, entity_bits::spawned);
    // The template must stay unmarked, or the next spawn from it would be refused as already
    // spawned.
    EXPECT_EQ(templ.flags() & entity_bits::spawned, 0u);
    EXPECT_EQ(obj.position_x(), 321);

    // A pickup entity has its variant rewritten even when nothing is made.
    entity_record pickup = f.make_entity(2, 12);
    pickup.set_variant(3);
    // Already marked as spawned, so the create has to return 0 and the variant is the one thing
    // left to change.
    pickup.set_flags(entity_bits::spawned);
    EXPECT_EQ(f.create(pickup.at), 0u);
    EXPECT_EQ(pickup.variant(), 13u);
}

TEST(object_create, equal_orders_run_in_creation_order) {
    create_fixture f;
    const u32 orders[] = {5, 3, 5, 1, 9, 5, 0, 9, 3};
    std::vector<std::pair<u32, u32>> made;  // order, object
    for (u32 i = 0; i < std::size(orders); ++i) {
        // The order belongs to the class, so each object gets a class and type of its own.
        f.make_class(10 + i, (u8)orders[i]);
        made.push_back({orders[i], f.create(f.make_entity(10 + i, 100 + i).at)});
    }
    // A stable sort keeps equal orders in creation order, the rule under test. By creation index
    // the result is 6, 3, 1, 8, 0, 2, 5, 4, 7.
    std::stable_sort(made.begin(), made.end(), [](auto& a, auto& b) { return a.first < b.first; });
    std::vector<u32> want, forward, backward;
    for (auto& p : made) want.push_back(p.second);
    for (u32 o = object_list(f.m.ctx).next(); o != object_list.address; o = game_object(f.m.ctx, o).next())
        forward.push_back(o);
    // The backward walk inserts at the front, so it can be compared with the same list. It catches
    // an insertion that repairs only one of the two link directions.
    for (u32 o = object_list(f.m.ctx).prev(); o != object_list.address; o = game_object(f.m.ctx, o).prev())
        backward.insert(backward.begin(), o);
    EXPECT_EQ(forward, want);
    EXPECT_EQ(backward, want);
    EXPECT_EQ(object_count(f.m.ctx), (u32)std::size(orders));
}

// Spinning projectiles carry three blocks after the motion record; the sizing
// and the set-up choose the parameter record differently, and the set-up only
// writes blocks the sizing made.
TEST(object_create, projectile_spin_blocks_only_where_they_were_sized) {
    // The class flag decides which parameter record the sizing reads, the entity flag which one
    // the set-up reads. The last two fields say whether the blocks exist and whether they are
    // filled in.
    struct case_ {
        bool class_per_variant, entity_per_variant;
        bool blocks;
        bool written;
    };
    // In the third case the sizing reads spinning variant 0 while the set-up reads variant 1, so
    // the blocks stay unfilled. In the fourth the set-up finds a spin but has no blocks to write
    // to.
    const case_ cases[] = {{false, false, true, true}, {true, true, false, false}, {false, true, true, false},
                           {true, false, false, false}};
    for (const auto& k : cases) {
        create_fixture f;
        class_descriptor c = f.make_class(1, 0);
        c.set_component_mask(component::motion | component::model_instance);
        c.set_motion_type(motion_type::projectile);
        const u32 params = 0x80177000;
        c.set_motion_params(params);
        c.set_entity_flags(k.class_per_variant ? class_entity_bits::variant_motion_params : 0);
        motion_params(f.m.ctx, params).set_flags(1);       // variant 0: spinning
        motion_params(f.m.ctx, params).set_spin_rates_xy(0x00050004);
        motion_params(f.m.ctx, params).set_spin_rate_z(6);
        // Projectile records are 16 bytes apart, unlike the 28 of a character.
        motion_params(f.m.ctx, params + 16).set_flags(0);  // variant 1: not
        entity_record e = f.make_entity(1, 2);
        e.set_variant(1);
        e.set_flags(k.entity_per_variant ? entity_bits::variant_motion_params : 0);
        // The model's skeleton and view item, as object_model_setup would leave them.
        f.log.watch(object_model_setup::address, 0, [](guest_context& ctx) {
            model_instance mi(ctx, game_object(ctx, ctx.a0()).model_instance());
            mi.set_skeleton(0x80179000);
        });

        u32 o = f.create(e.at);
        game_object obj(f.m.ctx, o);
        motion_record m(f.m.ctx, obj.motion());
        // Without blocks the size is 196 + 8 + 172 = 376. The three blocks take 8, 8 and 32 bytes,
        // which makes 424.
        EXPECT_EQ(f.requested_size(), 196u + 8 + 172 + (k.blocks ? 48 : 0)) << k.class_per_variant;
        EXPECT_EQ(m.spin_angles(), k.blocks ? obj.motion() + 172 : 0u);
        EXPECT_EQ(m.spin_rates(), k.blocks ? obj.motion() + 180 : 0u);
        EXPECT_EQ(m.draw_matrix(), k.blocks ? obj.motion() + 188 : 0u);
        // The block pointers follow the sizing, but the skeleton is linked to the draw matrix only
        // when the set-up really writes the spin.
        EXPECT_EQ(skeleton_record(f.m.ctx, 0x80179000).draw_matrix(), k.written ? obj.motion() + 188 : 0u);
        if (k.written) {
            const short_vector rates(f.m.ctx, m.spin_rates());
            EXPECT_EQ(rates.xy_word(), 0x00050004u);
            EXPECT_EQ(rates.z(), 6);
        }
    }
}

TEST(object_create, actors_start_their_scripts_and_hooks_run_as_the_current_object) {
    struct case_ {
        u32 class_flags;
        u8 script;
        u32 pointer_table;
        u32 want_task;       // scripted actors: actor +96
        u32 want_started;    // others: the script started, 0 none
    };
    // A level script needs both a non-zero script number and a level table; otherwise the class's
    // own script is taken. Scripted actors store it as their task entry, other actors start it at
    // once, and short actors do neither.
    const case_ cases[] = {
        {class_entity_bits::scripted_actor, 3, 0x80171000, 0x80170003, 0},
        {class_entity_bits::scripted_actor, 3, 0, 0x8017c000, 0},        // no level table: the class's
        {class_entity_bits::scripted_actor, 0, 0x80171000, 0x8017c000, 0},
        {0, 4, 0x80171000, 0, 0x80170004},
        {0, 4, 0, 0, 0x8017c000},
        {class_entity_bits::short_actor, 4, 0x80171000, 0, 0},
    };
    for (const auto& k : cases) {
        create_fixture f;
        class_descriptor c = f.make_class(1, 0);
        c.set_component_mask(component::actor);
        c.set_entity_flags(k.class_flags);
        c.set_actor_script(0x8017c000);
        c.set_create_hook(0x8017d000);
        u32 hook_saw = 0, path_saw = 0;
        // The hooks note who is current while they run, as that cannot be seen once the create has
        // returned.
        f.log.watch(0x8017d000, 0, [&](guest_context& ctx) { hook_saw = current_object(ctx); });
        f.log.watch(actor_path_attach::address, 0, [&](guest_context& ctx) { path_saw = current_object(ctx); });
        level_table(f.m.ctx, 0).set_pointer_table(k.pointer_table);
        entity_record e = f.make_entity(1, 2);
        e.set_script(k.script);
        // An arbitrary earlier current object. It has to come back afterwards, so a create made
        // from inside another object's handler leaves that handler's object current.
        current_object.set(f.m.ctx, 0x12345678);
        u32 o = f.create(e.at);
        actor_record a(f.m.ctx, game_object(f.m.ctx, o).actor());
        EXPECT_EQ(a.task_entry(), k.want_task) << k.class_flags << " " << (int)k.script;
        auto started = f.log.to(actor_script_start::address);
        // Must stop the test on failure, because started[0] is read next.
        ASSERT_EQ(started.size(), k.want_started == 0 ? 0u : 1u);
        if (k.want_started != 0) {
            EXPECT_EQ(started[0].a1, k.want_started);
        }
        EXPECT_EQ(path_saw, o);
        EXPECT_EQ(hook_saw, o);
        EXPECT_EQ(current_object(f.m.ctx), 0x12345678u);  // given back after the hooks
        EXPECT_EQ(current_object_depth(f.m.ctx), 0u);
    }
}

TEST(object_create, full_bright_classes_light_their_model) {
    create_fixture f;
    class_descriptor c = f.make_class(1, 0);
    c.set_component_mask(component::model_instance);
    c.set_flags_d(flags_d_bits::full_bright);
    // Replaces the plain recording from the fixture. Lighting writes through these two pointers,
    // so it can only work after the model set-up has stored them.
    f.log.watch(object_model_setup::address, 0, [](guest_context& ctx) {
        model_instance mi(ctx, game_object(ctx, ctx.a0()).model_instance());
        mi.set_skeleton(0x80179000);
        mi.set_view_item(0x8017a000);
    });
    u32 o = f.create(f.make_entity(1, 2).at);
    view_item item(f.m.ctx, 0x8017a000);
    EXPECT_EQ(item.flags(), view_item_full_bright);
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(item.intensity(i), 3968);
    EXPECT_EQ(skeleton_record(f.m.ctx, 0x80179000).flags(), skeleton_full_bright);
    // Colour_unlinked is added by the create; the class asks only for full_bright.
    EXPECT_EQ(game_object(f.m.ctx, o).flags_d(), flags_d_bits::full_bright | flags_d_bits::colour_unlinked);

    // Without a model only the flag is set: nothing is written through a null model.
    class_descriptor bare = f.make_class(2, 0);
    bare.set_flags_d(flags_d_bits::full_bright);
    // Low guest memory can be read and written here, so a write through a null pointer would not
    // crash. The marked word gives such a write a place to show.
    guest_write32(f.m.ctx, 0x10, 0xabcdef01);
    u32 p = f.create(f.make_entity(2, 3).at);
    EXPECT_EQ(game_object(f.m.ctx, p).flags_d(), flags_d_bits::full_bright | flags_d_bits::colour_unlinked);
    EXPECT_EQ(guest_read32(f.m.ctx, 0x10), 0xabcdef01u);
}

TEST(object_create, refuses_types_without_a_class_and_heap_exhaustion) {
    create_fixture f;
    entity_record e = f.make_entity(40, 2);  // no class entered for type 40
    EXPECT_EQ(f.create(e.at), 0u);
    // A refused entity must not be marked, or a later attempt would take it for already spawned.
    EXPECT_EQ(e.flags() & entity_bits::spawned, 0u);

    class_descriptor c = f.make_class(1, 0);
    c.set_private_size(0xf000);
    // The failure comes from this answer of 0, not from the large private size. It replaces the
    // watch that runs the real allocator.
    f.log.watch(heap_alloc_zeroed::address, 0);  // the heap is full
    entity_record big = f.make_entity(1, 3);
    EXPECT_EQ(f.create(big.at), 0u);
    EXPECT_EQ(big.flags() & entity_bits::spawned, 0u);
    EXPECT_EQ(object_count(f.m.ctx), 0u);
}

TEST(object_create, the_base_behaviour_node_comes_with_either_handler_or_the_mask) {
    struct case_ {
        u32 update, draw;
        u16 mask;
        bool node;
    };
    // Either handler alone is enough, and so is the mask bit with both handlers 0. The third case
    // has none of the three and must get no node.
    const case_ cases[] = {{0, 0x8017e000, 0, true}, {0x8017d000, 0, 0, true}, {0, 0, 0, false},
                           {0, 0, component::behaviour_node, true}};
    for (const auto& k : cases) {
        create_fixture f;
        class_descriptor c = f.make_class(1, 0);
        c.set_update_handler(k.update);
        c.set_behaviour_draw(k.draw);
        c.set_component_mask(k.mask);
        game_object o(f.m.ctx, f.create(f.make_entity(1, 2).at));
        // Stops on a mismatch, since the checks below would otherwise read a node at address 0.
        ASSERT_EQ(o.behaviour_top() != 0, k.node) << k.update << " " << k.draw;
        if (k.node) {
            behaviour_node n(f.m.ctx, o.behaviour_top());
            EXPECT_EQ(n.update_handler(), k.update);
            EXPECT_EQ(n.draw_handler(), k.draw);
            EXPECT_EQ(n.timer(), -1);
        }
    }
}
