/*
 * Runs the spawn door's task, its claim, its key-item handler and its setup. The task moves
 * between closed, open and held states: flags_a holds the wish to be open, the record's door flags
 * hold the requests, and a moving state lasts until the animation's end is reported in flags_e. A
 * claimed door creates the member from its closed state, opens, and reports first to the new
 * object and later to the controller. The fixture gathers animations, sounds and messages from the
 * recorded calls, so tests compare whole sequences, and the last test joins a door task with a
 * controller task.
 */
#include "game/declarations/main/hud/hud.h"
#include "game/records/actor_record.h"
#include "tests/game/main/scripts/group_world.h"

namespace {
constexpr u8 variant = 17;  // its sound a: 156 at the door
constexpr u32 sound_a = 0x1111, sound_b = 0x2222;
// The door sets this bit in flags_e twice over a claim: on the created object once it is open, and
// on the controller once it has closed again.
constexpr u32 done_bit = 0x4000000;
// Bits of the door flags. Notify makes the door tell its linked entity about opening and closing,
// held keeps it in the hold, and open_request is turned into held by the task.
constexpr u32 notify = 0x10, held = 0x8, open_request = 0x4;

// The views de and dw share one record, door is the object made for it, and dp is that object's
// private block. They start at address 0 and the constructor fills them.
struct door_world : group_world {
    entity_record de{ctx, 0};
    spawn_door_entity dw{ctx, 0};
    game_object door{ctx, 0};
    spawn_door_private dp{ctx, 0};
    entity_record link{ctx, 0};

    // The arguments choose the state in which the task starts, because it reads both flag words
    // when it is started.
    door_world(u32 flags_a = 0, u16 door_flags = 0) {
        de = add(spawn_types::door, 0);
        de.set_variant(variant);
        dw = spawn_door_entity(ctx, de.at);
        dw.set_door_flags(door_flags);
        door = object_for(de);
        door.set_flags_a(flags_a);
        // An unusual height, so that a member's later y of -1234 can only have come from the door.
        door.set_position_y(-1234);
        dp = spawn_door_private(ctx, door.private_block());
        link = add(spawn_types::door_link, 0);
        link.set_id(777);
        linked = {link.at};
        // Both sound tables are indexed by variant, so the entries must be set for the variant
        // given to the record above.
        spawn_door_sounds_a.set(ctx, variant, sound_a);
        spawn_door_sounds_b.set(ctx, variant, sound_b);
    }
    // Lists the requested animations in order. In these tests 39 is closed, 42 opening, 40 open,
    // 41 closing, 44 going into the hold, 45 held and 43 leaving it.
    std::vector<u32> anims() const {
        std::vector<u32> out;
        for (const auto& c : rec.to(actor_request_anim::address)) out.push_back(c.a0);
        return out;
    }
    std::vector<u32> sounds() const {
        std::vector<u32> out;
        for (const auto& c : rec.to(actor_play_sound::address)) out.push_back(c.a0);
        return out;
    }
    // Messages to the linked entity (777): 1 opened, 0 closed.
    std::vector<u32> notes() const {
        // Target and third argument are checked here for each message, so the tests only compare
        // the ones and zeros.
        std::vector<u32> out;
        for (const auto& c : rec.to(object_send_message::address)) {
            EXPECT_EQ(c.a0, 777u);
            EXPECT_EQ(c.a2, 0xc000u);
            out.push_back(c.a1);
        }
        return out;
    }
    // Adds the bit to whatever flags_e holds already. The task notices it in the next step, so one
    // must follow.
    void anim_ends() { door.set_flags_e(door.flags_e() | anim_done); }
    task_record run() { return start(door, spawn_door_task::address); }
};
}  // namespace

// On opens the door for good and ends the task; held wins over the closed state; disabled starts
// open but keeps running; no bit at all starts closed. The fifth row repeats the closed start
// without notify, which sends no message.
TEST(spawn_door, the_four_start_states) {
    struct {
        u32 flags_a;
        u16 door_flags;
        u32 anim;
        std::vector<u32> notes;
        bool ended, activates;
    } cases[] = {
        {activation_bits::on, notify, 40, {1}, true, false},
        {0, held | notify, 45, {}, false, false},
        {activation_bits::disabled, notify, 40, {1}, false, false},
        {0, notify, 39, {0}, false, true},
        {0, 0, 39, {}, false, true},
    };
    for (const auto& c : cases) {
        door_world w(c.flags_a, c.door_flags);
        // Has to be watched before run, as the call is made while the task starts.
        w.rec.watch(objects_activate_class9::address);
        const task_record t = w.run();
        ASSERT_FALSE(w.anims().empty());
        EXPECT_EQ(w.anims()[0], c.anim) << c.flags_a << " " << c.door_flags;
        EXPECT_EQ(w.notes(), c.notes) << c.flags_a << " " << c.door_flags;
        EXPECT_EQ(group_world::ended(t), c.ended);
        // A start in the closed state is the one that gives the controllers a new pass.
        EXPECT_EQ(w.to(objects_activate_class9::address).size(), c.activates ? 1u : 0u);
    }
}

// The disabled bit of flags_a acts as the wish to be open: setting it opens the door and clearing
// it closes the door.
TEST(spawn_door, opens_and_closes_on_its_wish_waiting_for_each_animation) {
    door_world w(0, notify);
    const task_record t = w.run();
    w.door.set_flags_a(activation_bits::disabled);  // message: open
    w.step(t, w.door);
    EXPECT_EQ(w.anims(), (std::vector<u32>{39, 42}));
    EXPECT_EQ(w.sounds(), (std::vector<u32>{sound_b}));
    ASSERT_EQ(w.to(sound_play::address).size(), 1u);  // the variant's own sound
    EXPECT_EQ(w.to(sound_play::address)[0].a0, 156u);
    EXPECT_EQ(w.to(sound_play::address)[0].a2, w.door.position_address(0));
    // Two frames without the end of the animation must request nothing new.
    w.step(t, w.door, 2);
    EXPECT_EQ(w.anims().size(), 2u);
    w.anim_ends();
    w.step(t, w.door);
    EXPECT_EQ(w.anims(), (std::vector<u32>{39, 42, 40}));
    // The message 1 is sent when the door stands open, not when it begins to open.
    EXPECT_EQ(w.notes(), (std::vector<u32>{0, 1}));
    w.step(t, w.door, 2);
    EXPECT_EQ(w.anims().size(), 3u);

    w.door.set_flags_a(0);  // message: close
    w.step(t, w.door);
    EXPECT_EQ(w.anims(), (std::vector<u32>{39, 42, 40, 41}));
    EXPECT_EQ(w.sounds(), (std::vector<u32>{sound_b, sound_a}));
    // The message 0 goes out as closing begins, unlike the 1, which waits for the animation to
    // end.
    EXPECT_EQ(w.notes(), (std::vector<u32>{0, 1, 0}));
    w.anim_ends();
    w.step(t, w.door);
    EXPECT_EQ(w.anims(), (std::vector<u32>{39, 42, 40, 41, 39}));
    EXPECT_FALSE(group_world::ended(t));
}

// A request made while the door is open leads into the hold. The task then waits for the door
// flags to be cleared from outside and goes back to open.
TEST(spawn_door, an_open_request_goes_into_a_hold_until_released) {
    door_world w(activation_bits::disabled, 0);
    const task_record t = w.run();
    w.dw.set_door_flags(open_request);
    w.step(t, w.door);
    // The request bit is consumed: 0x4 is replaced by 0x8, so it is not acted on twice.
    EXPECT_EQ(w.dw.door_flags(), held);
    EXPECT_EQ(w.anims(), (std::vector<u32>{40, 44}));
    EXPECT_EQ(w.sounds(), (std::vector<u32>{sound_a}));
    w.anim_ends();
    w.step(t, w.door, 3);
    EXPECT_EQ(w.anims(), (std::vector<u32>{40, 44, 45}));
    w.dw.set_door_flags(0);  // message 6
    w.step(t, w.door);
    // Leaving the hold sets notify, although this door was started without it.
    EXPECT_EQ(w.dw.door_flags(), notify);
    EXPECT_EQ(w.anims(), (std::vector<u32>{40, 44, 45, 43}));
    EXPECT_EQ(w.sounds(), (std::vector<u32>{sound_a, sound_b}));
    w.anim_ends();
    w.step(t, w.door, 2);
    EXPECT_EQ(w.anims().size(), 4u);  // open and wished open: stays
}

// Follows a claim from the closed door to the free slot: create the member, open, report to it,
// close, report to the controller.
TEST(spawn_door, a_claimed_door_lets_the_member_out_at_its_height) {
    door_world w;
    const task_record t = w.run();
    const game_object controller = w.spare(), made = w.spare();
    // The address that the recorded object_create hands back; the door must remember it as its
    // created object.
    w.created_object = made.at;
    const entity_record m = w.add(1, 3, entity_bits::spawned);
    // Home and position differ from each other and from the door's height, so the checks below
    // show that both are overwritten.
    m.set_home(1, 50);
    m.set_position(1, 60);
    ASSERT_EQ(call<spawn_door_claim>(w.ctx, controller.at, w.door.at, m.at), 1u);
    w.step(t, w.door);
    ASSERT_EQ(w.to(object_create::address).size(), 1u);
    EXPECT_EQ(w.to(object_create::address)[0].a0, m.at);
    EXPECT_EQ(w.to(entity_cell_unlink::address)[0].a0, m.at);
    EXPECT_EQ(m.position(1), -1234);
    EXPECT_EQ(m.home(1), -1234);
    EXPECT_EQ(w.dp.member(), 0u);
    EXPECT_EQ(w.dp.created(), made.at);
    // The door set its own wish to open when it created the member; the test did not touch
    // flags_a.
    EXPECT_EQ(w.door.flags_a(), activation_bits::disabled);
    EXPECT_EQ(w.anims(), (std::vector<u32>{39, 42}));
    w.anim_ends();
    w.step(t, w.door);
    EXPECT_EQ(made.flags_e(), done_bit);
    // The controller must not hear of it yet, since it would take the slot for free while the door
    // is still open.
    EXPECT_EQ(controller.flags_e(), 0u);
    // Nothing in the door takes back its wish to be open, so the test clears it to let the door
    // close.
    w.door.set_flags_a(0);
    w.step(t, w.door);
    w.anim_ends();
    w.step(t, w.door);
    EXPECT_EQ(controller.flags_e(), done_bit);
    EXPECT_EQ(w.dp.controller(), 0u);
    EXPECT_EQ(w.dp.created(), 0u);
    // free for the next claim
    EXPECT_EQ(call<spawn_door_claim>(w.ctx, controller.at, w.door.at, m.at), 1u);
}

// Creation happens from the closed state alone, so a member claimed during a hold waits through
// the release and the closing.
TEST(spawn_door, a_held_claimed_door_creates_the_member_after_closing) {
    door_world w(0, held);
    const task_record t = w.run();
    const game_object controller = w.spare();
    w.created_object = w.spare().at;
    const entity_record m = w.add(1, 3, entity_bits::spawned);
    call<spawn_door_claim>(w.ctx, controller.at, w.door.at, m.at);
    w.step(t, w.door, 2);
    EXPECT_TRUE(w.to(object_create::address).empty());
    w.dw.set_door_flags(0);
    w.step(t, w.door);  // hold ends: open
    w.anim_ends();
    w.step(t, w.door);  // not wished open: closes
    EXPECT_TRUE(w.to(object_create::address).empty());
    w.anim_ends();
    w.step(t, w.door);
    EXPECT_EQ(w.to(object_create::address).size(), 1u);
    // The door asks for 45 twice while held, then 43 as the hold ends, 41 because it has no wish
    // to stay open, 39 once closed, and 42 to let the member out.
    EXPECT_EQ(w.anims(), (std::vector<u32>{45, 45, 43, 41, 39, 42}));
}

// The handler returns 1 when it takes the item and 0 when it leaves it. The right key sets the
// door's flags, marks the interact point, plays a sound and passes a message on to the other
// linked door.
TEST(spawn_door, the_key_item_opens_it_once) {
    door_world w;
    w.dw.set_key_item(12);
    const entity_record other = w.add(spawn_types::door, 0);
    other.set_id(888);
    w.linked = {w.link.at, other.at};
    // The handler is given the point and the item but not the door, so the door must be the
    // current object.
    current_object.set(w.ctx, w.door.at);
    const interact_point p = w.dp.point();
    EXPECT_EQ(call<spawn_door_use_item>(w.ctx, p.at, 11u), 0u);
    EXPECT_EQ(w.door.flags_a(), 0u);
    EXPECT_EQ(p.flags(), 0u);
    EXPECT_EQ(call<spawn_door_use_item>(w.ctx, p.at, 12u), 1u);
    EXPECT_EQ(w.door.flags_a(), 0x30u);
    EXPECT_EQ(p.flags(), 0x40u);
    ASSERT_EQ(w.to(sound_play::address).size(), 1u);
    EXPECT_EQ(w.to(sound_play::address)[0].a0, spawn_door_key_sound);
    ASSERT_EQ(w.to(object_send_message::address).size(), 1u);
    // One message in all, to door 888; the door_link record with id 777 gets none.
    EXPECT_EQ(w.to(object_send_message::address)[0].a0, 888u);
    EXPECT_EQ(w.to(object_send_message::address)[0].a1, 4u);
    // an open door takes nothing, not even its key
    p.set_flags(0);
    // The door's flags_a still hold 0x30 from the first use, and that makes it count as open.
    EXPECT_EQ(call<spawn_door_use_item>(w.ctx, p.at, 12u), 0u);
    EXPECT_EQ(p.flags(), 0u);
}

// Covers what the setup derives from the record: the opening radius, the actor's task entry, the
// door point and, for a door with a key, the interact point.
TEST(spawn_door, setup_radius_behaviour_and_key_point) {
    // A positive proximity is squared, 30 giving 900, and -1 is kept as it is. With 0 a default
    // applies: 160000, or 400 squared, in the row with a key, and 1000000, or 1000 squared, in the
    // rows without.
    struct {
        s32 proximity;
        u16 key;
        u16 door_flags;
        u32 entry_before, entry_after;
        s32 radius;
    } cases[] = {
        {30, 0, 0, 0, 0, 900},
        {0, 5, 0, 0, spawn_door_task::address, 160000},
        {-1, 0, 1, spawn_door_task::address, spawn_door_task_alt::address, -1},
        {0, 0, 1, 0x80001234, 0x80001234, 1000000},  // another behaviour is kept
        {0, 0, 0, 0x80001234, 0x80001234, 1000000},
    };
    for (const auto& c : cases) {
        door_world w;
        w.rec.watch_all({interact_point_register::address, floor_under_point_find::address});
        w.dw.set_proximity(c.proximity);
        w.dw.set_key_item(c.key);
        w.dw.set_door_flags(c.door_flags);
        const actor_record actor(w.ctx, 0x80170000);
        actor.set_task_entry(c.entry_before);
        w.door.set_actor(actor.at);
        w.de.set_home(1, 100);
        w.dw.set_point_offset(1, 20);
        // Item 5 leads to pickup entry 9, whose own name text is 0; the prompt expected below,
        // 456, stands in pickup_name_texts at that same index.
        item_definitions(w.ctx, 5).set_pickup(9);
        pickup_table(w.ctx, 9).set_name_text(0);
        pickup_name_texts.set(w.ctx, 9, 456);
        // The table starts at variant 3, so variant 17 uses entry 14.
        spawn_door_radius_cases.set(w.ctx, variant - 3, 0x8009828c);
        current_object.set(w.ctx, w.door.at);
        call<spawn_door_setup>(w.ctx);
        EXPECT_EQ(w.door.radius(), 4000);
        EXPECT_EQ(w.door.radius_squared(), 16000000);
        EXPECT_EQ(actor.task_entry(), c.entry_after) << c.proximity;
        EXPECT_EQ(w.dp.radius(), c.radius) << c.proximity;
        // Home height 100 plus the point offset 20.
        EXPECT_EQ(w.dp.door_point(1), 120);
        const auto reg = w.to(interact_point_register::address);
        // Without a key item no interact point may be registered, and the remaining checks are
        // skipped.
        ASSERT_EQ(reg.size(), c.key ? 1u : 0u);
        if (!c.key) continue;
        EXPECT_EQ(reg[0].a0, w.dp.point().at);
        EXPECT_EQ(reg[0].a1, 18u);
        EXPECT_EQ(reg[0].a3, spawn_door_use_item::address);
        EXPECT_EQ(w.dp.point().position(1), -80);
        EXPECT_EQ(w.dp.point().prompt(), 456);
    }
}

// A controller with one door and two held-back members: the door lets them
// out one after the other.
TEST(spawn_door, a_controller_brings_its_group_in_through_a_door) {
    door_world w;
    const entity_record ce = w.add(spawn_types::controller, 3, 0x80);
    spawn_controller_entity(w.ctx, ce.at).set_most_active(5);
    const game_object co = w.object_for(ce);
    const spawn_controller_private cp(w.ctx, co.private_block());
    current_object.set(w.ctx, co.at);
    call<spawn_controller_setup>(w.ctx);
    const entity_record a = w.add(1, 3, entity_bits::spawned), b = w.add(1, 3, entity_bits::spawned);
    const game_object made_a = w.spare();
    w.created_object = made_a.at;

    // The door's task starts with its own link. The linked list is then replaced, so that the
    // controller finds the door when its task starts in turn.
    const task_record dt = w.run();
    w.linked = {w.de.at};
    const task_record ct = w.start(co, spawn_controller_task::address);
    EXPECT_EQ(w.dp.member(), a.at);
    EXPECT_EQ(cp.source(), w.de.at);
    // The door runs before the controller, so a report made by the door reaches the controller
    // within the same frame.
    auto frame = [&] {
        w.step(dt, w.door);
        w.step(ct, co);
    };
    frame();  // the door creates a and opens
    EXPECT_EQ(w.to(object_create::address).size(), 1u);
    w.anim_ends();
    frame();
    EXPECT_EQ(made_a.flags_e(), done_bit);
    w.door.set_flags_a(0);  // someone closes it
    frame();
    w.anim_ends();
    frame();  // closed: the controller is told
    EXPECT_EQ(cp.source(), 0u);
    // Needed before the door creates b, or the new member would be given the object of a.
    const game_object made_b = w.spare();
    w.created_object = made_b.at;
    // The door finds nothing claimed in this frame; the controller, running after it, claims it
    // for b. That is why b is created one frame later.
    frame();
    EXPECT_EQ(w.dp.member(), b.at);
    frame();
    ASSERT_EQ(w.to(object_create::address).size(), 2u);
    EXPECT_EQ(w.to(object_create::address)[1].a0, b.at);
    EXPECT_FALSE(group_world::ended(ct));
}
