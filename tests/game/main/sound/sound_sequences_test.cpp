/*
 * Exercises the table that maps sound ids to definitions, and the sequences that play a row of
 * sounds with delays between them. A started sequence takes one of 16 slots and counts its delay
 * down once per sequence update; its first sound is played as a parent and the later ones as
 * children tied to it through a handle word in the slot. The slot's state is 1 while steps remain,
 * 2 while it waits for the parent to end, and 0 when free. The parent's pending and children
 * counts decide how long it lives, and so when the slot can be used again.
 */
#include "game/declarations/main/game_flow/captions_decl.h"
#include "tests/game/main/sound/sound_fixture.h"

namespace {
constexpr u32 list = sound_machine::data + 0x400;

// A descriptor of steps {sound, delay} ended by sound 0, at `at`.
u32 descriptor(sound_machine& s, u32 at, std::initializer_list<std::pair<u32, u16>> steps) {
    u32 k = 0;
    for (const auto& st : steps) {
        sound_sequence_step step = table_entry<sound_sequence_step>(s.ctx, at, k++);
        step.set_sound(st.first);
        step.set_delay(st.second);
        step.set_level(0);
    }
    // Only the sound word of the end step is written, as 0 there is what ends the descriptor.
    table_entry<sound_sequence_step>(s.ctx, at, k).set_sound(0);
    return at;
}

void run(sound_machine& s, int frames) {
    // Only the sequences are advanced, so sounds started here get no hardware voice and do not end
    // by themselves. Tests that need that call the fixture's update(), which runs the sequences as
    // well.
    for (int i = 0; i < frames; ++i) call<sound_sequences_update>(s.ctx);
}

sound_voice parent_of(sound_machine& s, u32 slot) {
    // The slot holds the parent's handle only while the parent lives; after that the lookup gives
    // a voice at address 0.
    return s.voice_of((s32)s.engine().sequence(slot).parent_handle());
}
}  // namespace

TEST(sound_list, enters_and_removes_ids_inside_the_table_only) {
    sound_machine s;
    // The ids past the end and below 0 must be skipped without ending the list, since id 7 after
    // them still has to be entered. Only -1 ends it.
    const std::pair<s32, u32> pairs[] = {{3, 0x80190000}, {(s32)sound_id_table.count, 0x80190100}, {-5, 0x80190200},
                                         {7, 0x80190300}, {-1, 0}};
    for (u32 i = 0; i < 5; ++i) {
        poke32(list + 8 * i, (u32)pairs[i].first);
        poke32(list + 8 * i + 4, pairs[i].second);
    }
    const u32 beyond = sound_id_table.address_of(sound_id_table.count);
    EXPECT_EQ(beyond, caption_speaker_table.address);  // the table ends where the next one starts
    poke32(beyond, 0x12345678);
    poke32(sound_id_table.address - 20, 0x9abcdef0);  // where id -5 would land
    call<sound_list_register>(s.ctx, list);
    EXPECT_EQ(sound_id_table(s.ctx, 3), 0x80190000u);
    EXPECT_EQ(sound_id_table(s.ctx, 7), 0x80190300u);
    EXPECT_EQ(peek32(beyond), 0x12345678u);
    EXPECT_EQ(peek32(sound_id_table.address - 20), 0x9abcdef0u);
    call<sound_list_unregister>(s.ctx, list);
    // Unregistering writes -1 into the entry, a value play refuses, as the play of id 3 below
    // shows.
    EXPECT_EQ(sound_id_table(s.ctx, 3), 0xffffffffu);
    EXPECT_EQ(sound_id_table(s.ctx, 7), 0xffffffffu);
    EXPECT_EQ(peek32(beyond), 0x12345678u);
    EXPECT_EQ(s.play(3), -1);
    // A list whose first id is -1 changes nothing.
    sound_id_table.set(s.ctx, 3, 0x80190000);
    poke32(list, 0xffffffff);
    poke32(list + 4, 0x80190400);
    call<sound_list_register>(s.ctx, list);
    call<sound_list_unregister>(s.ctx, list);
    EXPECT_EQ(sound_id_table(s.ctx, 3), 0x80190000u);
    s.expect_block_unchanged_except({});
}

TEST(sound_sequence, steps_play_d_plus_1_updates_apart_under_one_parent) {
    sound_machine s;
    const u32 a = s.new_def(0).at, b = s.new_def(1).at, c = s.new_def(2).at;
    // A delay of d means the step plays on update d + 1 after the one before it: with delays 2, 1
    // and 0 the sounds start on updates 3, 5 and 6.
    const u32 seq = descriptor(s, sound_machine::sequences, {{a, 2}, {b, 1}, {c, 0}});
    EXPECT_EQ(call<sound_sequence_start>(s.ctx, seq), 0);
    const sound_sequence_slot slot = s.engine().sequence(0);
    EXPECT_EQ(slot.state(), 1);
    EXPECT_EQ(slot.delay(), 2);
    EXPECT_EQ(sound_sequences_running(s.ctx), 1);
    run(s, 2);
    EXPECT_EQ(sounds_playing(s.ctx), 0u);
    run(s, 1);  // the third update plays step 0
    ASSERT_EQ(sounds_playing(s.ctx), 1u);
    const sound_voice p = parent_of(s, 0);
    EXPECT_EQ(p.definition(), a);
    EXPECT_NE(p.flags() & sound_flags::parent, 0u);
    EXPECT_EQ(p.handle_slot(), slot.parent_handle_address());
    // Pending counts the steps still to come. Each child that starts moves one over to children,
    // so the pair goes from 2 and 0 to 1 and 1, then to 0 and 2.
    EXPECT_EQ(p.pending(), 2);
    EXPECT_EQ(p.children(), 0);
    run(s, 1);
    EXPECT_EQ(sounds_playing(s.ctx), 1u);
    run(s, 1);  // delay 1: the second update after
    EXPECT_EQ(sounds_playing(s.ctx), 2u);
    EXPECT_EQ(p.children(), 1);
    EXPECT_EQ(p.pending(), 1);
    run(s, 1);  // delay 0: the next update
    EXPECT_EQ(sounds_playing(s.ctx), 3u);
    EXPECT_EQ(p.children(), 2);
    EXPECT_EQ(p.pending(), 0);
    EXPECT_EQ(slot.state(), 2);
    const sound_voice child(s.ctx, s.engine().sentinel().next());
    EXPECT_EQ(child.parent_word(), slot.parent_handle_address());
    EXPECT_EQ(child.definition(), c);

    // The sounds end: the children go, the last one frees the parent, then the slot.
    call<sound_stop>(s.ctx, (s32)p.handle(), 1);
    u32 r = s.engine().sentinel().next();
    for (int i = 0; i < 2; ++i) {
        const sound_voice v(s.ctx, r);
        // The link is read before the stop, because stopping a child takes its record off the
        // list.
        r = v.next();
        call<sound_stop>(s.ctx, (s32)v.handle(), 1);
    }
    EXPECT_EQ(sounds_playing(s.ctx), 0u);
    EXPECT_EQ(slot.parent_handle(), 0xffffffffu);
    // The last child's stop cleared the parent handle, but the slot itself is released only by the
    // next sequence update.
    run(s, 1);
    EXPECT_EQ(slot.state(), 0);
    EXPECT_EQ(slot.descriptor(), 0u);
    EXPECT_EQ(slot.delay(), 0xffff);
    EXPECT_EQ(sound_sequences_running(s.ctx), 0);
}

TEST(sound_sequence, holds_while_frozen_and_a_one_step_sequence_waits_at_once) {
    sound_machine s;
    const u32 seq = descriptor(s, sound_machine::sequences, {{s.new_def(0).at, 1}});
    // These states let a sequence start but stop its countdown, so the delay is still 1 after five
    // updates. Silenced audio, further down, refuses the start itself.
    for (u32 hold : {audio_status::frozen, audio_status::held, audio_status::all_paused}) {
        s.options().set_status(hold);
        const s32 slot = call<sound_sequence_start>(s.ctx, seq);
        ASSERT_GE(slot, 0);
        run(s, 5);
        EXPECT_EQ(s.engine().sequence((u32)slot).delay(), 1) << hold;
        call<sound_sequence_stop>(s.ctx, (u32)slot);
    }
    s.options().set_status(0);
    ASSERT_EQ(call<sound_sequence_start>(s.ctx, seq), 0);
    // Delay 1 plays the only step on the second update. No steps follow, so the slot goes straight
    // to state 2 with nothing pending.
    run(s, 2);
    EXPECT_EQ(sounds_playing(s.ctx), 1u);
    EXPECT_EQ(s.engine().sequence(0).state(), 2);
    EXPECT_EQ(parent_of(s, 0).pending(), 0);
    // Silenced audio refuses starts.
    s.options().set_status(audio_status::silenced);
    EXPECT_EQ(call<sound_sequence_start>(s.ctx, seq), -1);
}

TEST(sound_sequence, random_first_delays_use_the_guest_remainder) {
    struct delay_case {
        u16 halfword, delay;
    };
    // Bit 15 makes the delay random, as the draw modulo the low 14 bits. 0xc005 therefore has
    // range 5 like 0x8005; with bit 14 counted in, the range would be 16389.
    const delay_case cases[] = {
        {0x8005, 4},
        {0x8005, 0},
        {0xc005, 3},  // bit 14 is not part of the range
    };
    auto draw = [](u32 seed) { return ((seed * 0x41c64e6du + 12345u) >> 16) & 0x7fff; };
    for (const delay_case& c : cases) {
        sound_machine s;
        // The search for a seed ends quickly, as each remainder of 5 turns up among the draws.
        u32 seed = 1;
        while (draw(seed) % 5 != c.delay) ++seed;
        sound_random_seed.set(s.ctx, seed);
        const u32 seq = descriptor(s, sound_machine::sequences, {{s.new_def(0).at, c.halfword}});
        ASSERT_EQ(call<sound_sequence_start>(s.ctx, seq), 0);
        EXPECT_EQ(s.engine().sequence(0).delay(), c.delay);
    }
    // Range 0: the remainder of a division by zero is the draw itself.
    sound_machine s;
    sound_random_seed.set(s.ctx, 99);
    const u32 seq = descriptor(s, sound_machine::sequences, {{s.new_def(0).at, 0x8000}});
    ASSERT_EQ(call<sound_sequence_start>(s.ctx, seq), 0);
    EXPECT_EQ(s.engine().sequence(0).delay(), (u16)draw(99));
}

TEST(sound_sequence, a_refused_child_is_not_counted_so_the_parent_and_slot_are_freed) {
    sound_machine s;
    sound_definition missing = s.new_def(1);
    missing.set_bank_slot(-1);
    const u32 seq = descriptor(s, sound_machine::sequences, {{s.new_def(0).at, 0}, {missing.at, 0}});
    ASSERT_EQ(call<sound_sequence_start>(s.ctx, seq), 0);
    // The first update plays the parent and the second tries the child. The refused step still
    // leaves pending but is not added to children; left in either count, it would keep the parent
    // and its slot alive.
    run(s, 2);
    const sound_voice p = parent_of(s, 0);
    EXPECT_EQ(p.children(), 0);
    EXPECT_EQ(p.pending(), 0);
    EXPECT_EQ(s.engine().sequence(0).state(), 2);
    s.update();  // the parent has a voice; it falls silent
    // The chip now reports hardware voice 0 as silent, and the two updates that follow are enough
    // to end the parent and release the slot.
    s.voice_states[0] = 0;
    s.update();
    s.update();
    EXPECT_EQ(s.engine().sequence(0).state(), 0);
    EXPECT_EQ(sounds_playing(s.ctx), 0u);
    EXPECT_EQ(sound_sequences_running(s.ctx), 0);
}

TEST(sound_sequence, a_start_with_every_slot_busy_is_refused) {
    for (u16 bit14 : {0, 0x4000}) {
        sound_machine s;
        // The delay of 100 is never counted down, as no update runs here, so every started slot
        // stays busy.
        const u32 seq = descriptor(s, sound_machine::sequences, {{s.new_def(0).at, (u16)(100 | bit14)}});
        for (s32 i = 0; i < 16; ++i) EXPECT_EQ(call<sound_sequence_start>(s.ctx, seq), i);
        s.snapshot();
        EXPECT_EQ(call<sound_sequence_start>(s.ctx, seq), -1);
        EXPECT_EQ(sound_sequences_running(s.ctx), 16);
        s.expect_block_unchanged_except({});
        // Slots run from 0 to 15, so stopping 16 must change neither the running count nor the
        // block.
        call<sound_sequence_stop>(s.ctx, 16);  // no such slot
        EXPECT_EQ(sound_sequences_running(s.ctx), 16);
        s.expect_block_unchanged_except({});
        // A slot that ends is found again, even as the last one of the circle.
        call<sound_sequence_stop>(s.ctx, 14);
        EXPECT_EQ(call<sound_sequence_start>(s.ctx, seq), 14);
    }
}

TEST(sound_sequence, stop_ends_the_children_or_the_parent_and_frees_the_slot) {
    struct stop_case {
        const char* what;
        int frames;       // updates before the stop
        u16 claimed;      // children the parent claims beyond the real ones (0: honest)
    };
    const stop_case cases[] = {
        {"parent alone", 1, 0},
        {"parent and a child", 2, 0},
        {"children claimed but none found", 1, 2},
    };
    for (const stop_case& c : cases) {
        SCOPED_TRACE(c.what);
        sound_machine s;
        // The third step's delay of 50 keeps at least one sound pending in every case, so the stop
        // has to free the parent although that count is still up.
        const u32 seq = descriptor(s, sound_machine::sequences, {{s.new_def(0).at, 0}, {s.new_def(1).at, 0}, {s.new_def(2).at, 50}});
        ASSERT_EQ(call<sound_sequence_start>(s.ctx, seq), 0);
        run(s, c.frames);
        const sound_voice p = parent_of(s, 0);
        // Claiming two children that are not in the list checks that the stop does not depend on
        // finding a last child to free the parent.
        p.set_children((u16)(p.children() + c.claimed));
        call<sound_sequence_stop>(s.ctx, 0);
        EXPECT_EQ(sounds_playing(s.ctx), 0u);
        EXPECT_EQ(s.engine().sequence(0).parent_handle(), 0xffffffffu);
        EXPECT_EQ(s.engine().sequence(0).state(), 0);
        EXPECT_EQ(s.engine().sequence(0).descriptor(), 0u);
        EXPECT_EQ(sound_sequences_running(s.ctx), 0);
        EXPECT_EQ(s.engine().sentinel().next(), sound_active_list);
    }
}
