/*
 * Exercises starting a sound: when a request is refused, how the new voice record is filled from
 * the definition and the arguments, what the random ranges draw, which instance gives way when all
 * 32 records are in use, and how echoes and vibration follow from a start. Records come off a free
 * stack from 31 downwards and are linked into the active list with the newest first, and many
 * expectations rest on that order. Tables of cases build a fresh sound_machine per case, so that
 * seeds, serials and counters start from the same state.
 */
#include <functional>

#include "tests/game/main/sound/sound_fixture.h"

namespace {
// Repeats the engine's generator step, with u32 arithmetic wrapping at 32 bits. It has to stay
// equal to the engine's own, since the random range test compares the seed after a play with this
// result.
u32 next_seed(u32 s) { return s * 0x41c64e6du + 12345u; }
// A seed whose next draw (bits 16..30) satisfies `want`.
u32 seed_giving(const std::function<bool(u32)>& want) {
    // The search has no upper bound, so a condition that no 15-bit draw can meet would loop for
    // ever.
    for (u32 s = 1;; ++s)
        if (want((next_seed(s) >> 16) & 0x7fff)) return s;
}
}  // namespace

TEST(sound_play, refusals_start_nothing_and_touch_no_counter) {
    struct refusal {
        const char* what;
        std::function<u32(sound_machine&)> request;  // -> the sound argument
        u32 flags;
    };
    const refusal cases[] = {
        {"argument 0",
         [](sound_machine& s) {
             // Entry 0 is given a playable definition, so the refusal must come from the argument
             // being 0 and not from an empty entry.
             sound_id_table.set(s.ctx, 0, s.new_def(2).at);
             return 0u;
         },
         0},
        {"id entry -2", [](sound_machine& s) { sound_id_table.set(s.ctx, 5, 0xfffffffe); return 5u; }, 0},
        {"id entry -1", [](sound_machine& s) { sound_id_table.set(s.ctx, 5, 0xffffffff); return 5u; }, 0},
        {"id entry 0", [](sound_machine& s) { sound_id_table.set(s.ctx, 5, 0); return 5u; }, 0},
        {"id past the table",
         [](sound_machine& s) {
             // A playable definition is placed just past the table. Without a bounds check the
             // play would read it and succeed.
             poke32(sound_id_table.address_of(sound_id_table.count), s.new_def(2).at);  // the next table's word
             return (u32)sound_id_table.count;
         },
         0},
        {"bank not loaded",
         [](sound_machine& s) {
             sound_definition d = s.new_def(1);
             d.set_bank_slot(-1);
             return d.at;
         },
         0},
        {"bank slot past the stack",
         [](sound_machine& s) {
             sound_definition d = s.new_def(1);
             // The block holds six bank set words, so slots run from 0 to 5 and 6 is the first one
             // outside.
             d.set_bank_slot(6);
             return d.at;
         },
         0},
        {"limited class full (definition)",
         [](sound_machine& s) {
             s.new_def(1).set_flags(sound_flags::limited);
             sound_limited_count.set(s.ctx, 11);
             return s.def_address(1);
         },
         0},
        {"limited class full (request)",
         [](sound_machine& s) {
             s.new_def(1);
             sound_limited_count.set(s.ctx, 11);
             return s.def_address(1);
         },
         sound_flags::limited},
        {"one instance already playing, limited class not full",
         [](sound_machine& s) {
             // The definition carries both flags, and the first play brings the limited count to
             // 1, far below the 11 used above as full. Only the one-instance rule is left to
             // refuse the second play.
             s.new_def(1).set_flags(sound_flags::one_instance | sound_flags::limited);
             EXPECT_NE(s.play(s.def_address(1)), -1);
             return s.def_address(1);
         },
         0},
        {"one instance by request",
         [](sound_machine& s) {
             s.new_def(1);
             EXPECT_NE(s.play(s.def_address(1)), -1);
             return s.def_address(1);
         },
         sound_flags::one_instance},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.what);
        sound_machine s;
        const u32 sound = c.request(s);
        // This comes after the request because new_def clears the whole record. With a volume
        // range set, a refusal that came too late would show as a changed random seed.
        table_entry<sound_definition>(s.ctx, sound_machine::defs, 1).set_volume_range(50);  // would draw
        // The request may itself have played a sound, so the snapshot and the counters are taken
        // after it and before the play under test.
        s.snapshot();
        const u32 seed = sound_random_seed(s.ctx), serial = sound_handle_serial(s.ctx);
        const u32 playing = sounds_playing(s.ctx);
        const s32 limited = sound_limited_count(s.ctx);
        EXPECT_EQ(s.play(sound, c.flags), -1);
        EXPECT_EQ(sound_random_seed(s.ctx), seed);
        EXPECT_EQ(sound_handle_serial(s.ctx), serial);
        EXPECT_EQ(sounds_playing(s.ctx), playing);
        EXPECT_EQ(sound_limited_count(s.ctx), limited);
        s.expect_block_unchanged_except({});
    }
}

TEST(sound_play, fills_the_newest_instance_from_the_definition_and_the_request) {
    sound_machine s;
    sound_definition d = s.new_def(3);
    d.set_priority(2);
    d.set_flags(sound_flags::plays_on_frozen | sound_flags::limited);
    // A small argument such as 40 is looked up in this table, while the later play passes the
    // definition's address directly. Both must lead to the same definition.
    sound_id_table.set(s.ctx, 40, d.at);
    for (u32 i = 0; i < 3; ++i) poke32(sound_machine::position + 4 * i, 100 * (i + 1));

    sound_envelope pe(s.ctx, sound_machine::envelopes), ve(s.ctx, sound_machine::envelopes + 32);
    pe.set_kind(3);
    ve.set_kind(5);
    // The two envelopes get different values, 100 to 108 and 200 to 208, so that swapping them or
    // missing a halfword in the copy would show.
    for (u32 i = 0; i < 9; ++i) {
        pe.set_halfword(i, (u16)(100 + i));
        ve.set_halfword(i, (u16)(200 + i));
    }
    d.set_pitch_envelope(pe.at);
    d.set_volume_envelope(ve.at);
    // Record 31 will be the first one taken. Leaving old positions in it makes the later check for
    // 0 prove that a start resets them.
    s.engine().voice(31).pitch_envelope().set_position(999);  // left from an earlier sound
    s.engine().voice(31).volume_envelope().set_position(999);
    s.snapshot();

    const s32 a = s.play(40, sound_flags::volume_from_argument, sound_machine::position, 0, 77);
    EXPECT_EQ((u32)a, 31u << 24);  // record 31 is taken first, serial 0
    sound_voice va = s.voice_of(a);
    EXPECT_EQ(va.at, s.engine().voice(31).at);
    EXPECT_EQ(va.definition(), d.at);
    EXPECT_EQ(va.sample(), 3);
    EXPECT_EQ(va.priority(), 9);
    EXPECT_EQ(va.volume(), 77);
    EXPECT_EQ(va.level_left(), 100);
    EXPECT_EQ(va.note(), 60);  // the fifth argument was the volume, not the pitch
    EXPECT_EQ(va.position(), va.own_position_address(0));  // copied: no handle slot
    EXPECT_EQ(va.own_position(2), 300);
    // The instance's flags join the definition's two with the one from the request, and a non-zero
    // position argument adds positioned.
    EXPECT_EQ(va.flags(), sound_flags::plays_on_frozen | sound_flags::limited | sound_flags::volume_from_argument |
                              sound_flags::positioned);
    EXPECT_EQ(va.owner_word(), 0u);
    EXPECT_EQ(sound_limited_count(s.ctx), 1);
    EXPECT_EQ(va.pitch_envelope().kind(), 3);
    EXPECT_EQ(va.volume_envelope().kind(), 5);
    for (u32 i = 0; i < 9; ++i) {
        EXPECT_EQ(va.pitch_envelope().halfword(i), 100 + i);
        EXPECT_EQ(va.volume_envelope().halfword(i), 200 + i);
    }
    EXPECT_EQ(va.pitch_envelope().position(), 0);
    EXPECT_EQ(va.volume_envelope().position(), 0);

    // With a handle slot given, the record keeps the caller's position address instead of copying
    // the three words. The handle is record 30 with serial 1, as the first play took record 31 and
    // serial 0.
    const s32 b = s.play(d.at, 0, sound_machine::position, sound_machine::handles);
    EXPECT_EQ((u32)b, 30u << 24 | 1);
    sound_voice vb = s.voice_of(b);
    EXPECT_EQ(vb.position(), sound_machine::position);  // followed live
    EXPECT_EQ(vb.handle_slot(), sound_machine::handles);
    EXPECT_EQ(s.engine().sentinel().next(), vb.at);  // the newest first
    EXPECT_EQ(vb.next(), va.at);
    EXPECT_EQ(va.next(), sound_active_list);
    EXPECT_EQ(s.engine().sentinel().prev(), va.at);
    EXPECT_EQ(sounds_playing(s.ctx), 2u);
    EXPECT_EQ(sound_handle_serial(s.ctx), 2u);
    // The words of the free stack and the hardware owners must not have changed: play writes only
    // the list head and the voice records, and hardware voices are handed out by the update.
    s.expect_block_unchanged_except({block_part::sentinel, block_part::voices});
}

TEST(sound_play, pitch_and_levels_from_the_fifth_argument) {
    struct pitch_case {
        u32 flags;
        s32 fifth;
        s16 note, fine, level;
    };
    // 0x1e40 is 7744, or 60 * 128 + 64, which gives note 60 and fine 64. An argument of 0 keeps
    // the definition's pitch, and with fixed_levels the same number becomes both levels instead.
    const pitch_case cases[] = {
        {0, 0x1e40, 60, 64, 100},                        // note 60, fine 64
        {0, 0, 62, 5, 100},                              // the definition's pitch
        {sound_flags::fixed_levels, 0x1e40, 62, 5, 0x1e40},  // levels, not pitch
    };
    for (const pitch_case& c : cases) {
        sound_machine s;
        sound_definition d = s.new_def(0);
        d.set_note(62);
        d.set_fine(5);
        sound_voice v = s.voice_of(s.play(d.at, c.flags, 0, 0, c.fifth));
        EXPECT_EQ(v.note(), c.note);
        EXPECT_EQ(v.fine(), c.fine);
        EXPECT_EQ(v.level_left(), c.level);
        EXPECT_EQ(v.level_right(), c.level);
    }
}

TEST(sound_play, random_volume_and_pitch_ranges_reach_both_ends) {
    struct draw_case {
        const char* what;
        u16 volume_range, pitch_range;
        std::function<bool(u32)> draw;
        s16 volume, note, fine;
    };
    // The volume loses 1 + draw % 50, so 100 ends between 99 and 50. The pitch gains (draw & 255)
    // - 128 in units of 128 per note: from 60 * 128, a masked draw of 0 gives note 59 fine 0, 255
    // gives note 60 fine 127, and 0x85 (133) gives note 60 fine 5.
    const draw_case cases[] = {
        {"volume k = 1", 50, 0, [](u32 r) { return r % 50 == 0; }, 99, 60, 0},
        {"volume k = 50", 50, 0, [](u32 r) { return r % 50 == 49; }, 50, 60, 0},
        {"pitch mask 255, low", 0, 0x100, [](u32 r) { return (r & 255) == 0; }, 100, 59, 0},
        {"pitch mask 255, high", 0, 0x100, [](u32 r) { return (r & 255) == 255; }, 100, 60, 127},
        {"pitch mask 255, middle", 0, 0x100, [](u32 r) { return (r & 255) == 0x85; }, 100, 60, 5},
    };
    for (const draw_case& c : cases) {
        SCOPED_TRACE(c.what);
        sound_machine s;
        sound_definition d = s.new_def(0);
        d.set_volume_range(c.volume_range);
        d.set_pitch_range(c.pitch_range);
        const u32 seed = seed_giving(c.draw);
        sound_random_seed.set(s.ctx, seed);
        sound_voice v = s.voice_of(s.play(d.at));
        EXPECT_EQ(v.volume(), c.volume);
        EXPECT_EQ(v.note(), c.note);
        EXPECT_EQ(v.fine(), c.fine);
        EXPECT_EQ(sound_random_seed(s.ctx), next_seed(seed));  // one draw
    }
}

TEST(sound_play, a_full_pool_steals_the_newest_of_the_weakest) {
    // Every instance at top priority: the newest is stopped and its record reused.
    {
        sound_machine s;
        sound_definition top = s.new_def(0);
        top.set_flags(sound_flags::top_priority);
        for (u32 i = 0; i < 32; ++i) ASSERT_NE(s.play(top.at, 0, 0, sound_machine::handles + 4 * i), -1);
        // Marking each slot word with its own number shows exactly which instance was stopped:
        // word 31 belongs to the newest, which must be cleared, and word 30 must keep its 30.
        for (u32 i = 0; i < 32; ++i) poke32(sound_machine::handles + 4 * i, i);
        const s32 h = s.play(top.at);
        EXPECT_EQ((u32)h, 32u);  // record 0 again, serial 32
        EXPECT_EQ(peek32(sound_machine::handles + 4 * 31), 0xffffffffu);
        EXPECT_EQ(peek32(sound_machine::handles + 4 * 30), 30u);
        EXPECT_EQ(sounds_playing(s.ctx), 32u);
    }
    // All at top priority and the newest not the last record taken from the stack: it is still
    // the newest that goes.
    {
        sound_machine s;
        sound_definition top = s.new_def(0);
        top.set_flags(sound_flags::top_priority);
        s32 h[32];
        for (u32 i = 0; i < 32; ++i) {
            h[i] = s.play(top.at, 0, 0, sound_machine::handles + 4 * i);
            poke32(sound_machine::handles + 4 * i, (u32)h[i]);
        }
        // The tenth sound sits in record 31 - 9 = 22. Freeing it puts that record on top of the
        // stack, so the next play takes it and is the newest, while record 0 still belongs to the
        // older h[31].
        call<sound_stop>(s.ctx, h[9], 1);
        const s32 again = s.play(top.at, 0, 0, sound_machine::handles + 4 * 32);
        poke32(sound_machine::handles + 4 * 32, (u32)again);
        ASSERT_EQ((u32)again >> 24, (u32)h[9] >> 24) << "the freed record";
        EXPECT_NE(s.play(top.at), -1);
        EXPECT_EQ(peek32(sound_machine::handles + 4 * 32), 0xffffffffu) << "the newest was stolen";
        EXPECT_EQ(peek32(sound_machine::handles + 4 * 31), (u32)h[31]) << "the last record taken plays on";
    }
    // Two at the lowest priority: the newer one goes.
    {
        sound_machine s;
        sound_definition weak = s.new_def(0), top = s.new_def(1);
        top.set_flags(sound_flags::top_priority);
        const s32 older = s.play(weak.at, 0, 0, sound_machine::handles);
        const s32 newer = s.play(weak.at, 0, 0, sound_machine::handles + 4);
        poke32(sound_machine::handles, (u32)older);
        poke32(sound_machine::handles + 4, (u32)newer);
        // Two weak and 30 top sounds fill the 32 records, so the next play has to steal.
        for (u32 i = 0; i < 30; ++i) s.play(top.at);
        EXPECT_NE(s.play(top.at), -1);
        EXPECT_EQ(peek32(sound_machine::handles + 4), 0xffffffffu);
        EXPECT_EQ(peek32(sound_machine::handles), (u32)older);
        // The record now belongs to the stealing sound, whose serial is different, so the old
        // handle finds nothing.
        EXPECT_EQ(s.voice_of(newer).at, 0u);
    }
    // The newest is a parent whose child lives: it is told to stop, nothing starts.
    {
        sound_machine s;
        sound_definition top = s.new_def(0);
        top.set_flags(sound_flags::top_priority);
        for (u32 i = 0; i < 31; ++i) s.play(top.at);
        const s32 p = s.play(top.at, sound_flags::parent, 0, sound_machine::handles);
        poke32(sound_machine::handles, (u32)p);
        // No child is really playing; the count alone is enough to keep the parent's record from
        // being freed.
        s.voice_of(p).set_children(1);
        s.update();  // the newest instances hold hardware voices
        // The parent is the newest of 32 equals and so is the one chosen, but it keeps its record.
        // No record comes free, and the play has to fail.
        EXPECT_EQ(s.play(top.at), -1);
        EXPECT_NE(s.voice_of(p).flags() & sound_flags::stop_requested, 0u);
        EXPECT_EQ(peek32(sound_machine::handles), (u32)p);
    }
}

TEST(sound_play, echoes_at_delay_0_start_in_the_same_call) {
    struct echo_case {
        u8 volume;
        s8 volume_step;
        std::vector<s16> notes, volumes;  // of the echoes, the newest first
    };
    // Each echo adds 2 to the note and the volume step to the volume of the one before: 100 with
    // step -10 gives 90, 80 and 70, and 30 gives 20 and 10 before reaching 0. The lists run
    // backwards because the active list does.
    const echo_case cases[] = {
        {100, -10, {66, 64, 62}, {70, 80, 90}},
        {30, -10, {64, 62}, {10, 20}},  // the third would be silent: the chain ends
        {118, 10, {66, 64, 62}, {127, 127, 127}},  // 128, 138 and 148 are held at 127
    };
    for (const echo_case& c : cases) {
        sound_machine s;
        sound_definition d = s.new_def(0);
        d.set_echo_count(3);
        d.set_echo_pitch_step(2);
        d.set_echo_volume_step(c.volume_step);
        d.set_volume(c.volume);
        d.set_flags(sound_flags::never_positioned);
        const s32 h = s.play(d.at);
        const sound_voice source = s.voice_of(h);
        EXPECT_EQ(source.priority(), sound_voice::top);
        EXPECT_EQ(source.flags() & sound_flags::echo_pending, 0u);
        EXPECT_EQ(sounds_playing(s.ctx), 1 + c.notes.size());
        // Walks the active list from its newest end. After the last echo the next record must be
        // the source, which shows that nothing else was started.
        u32 r = s.engine().sentinel().next();
        for (size_t k = 0; k < c.notes.size(); ++k) {
            const sound_voice e(s.ctx, r);
            EXPECT_EQ(e.note(), c.notes[k]);
            EXPECT_EQ(e.volume(), c.volumes[k]);
            EXPECT_EQ(e.definition(), d.at);
            EXPECT_EQ(e.flags(), sound_flags::never_positioned);  // the copied definition's flags
            r = e.next();
        }
        EXPECT_EQ(r, source.at);
    }
}

TEST(sound_play, vibration_follows_the_options_and_the_player_position) {
    struct rumble_case {
        const char* what;
        u8 effect;
        u32 status, position;
        bool rumbles;
    };
    // The player's position counts as the address 40 bytes into the player object, and the check
    // compares addresses, not coordinates.
    const u32 at_player = sound_machine::player + 40;
    // Bit 0x80 of the effect limits it to sounds at the player, and a position of 0 passes that
    // test too.
    const rumble_case cases[] = {
        {"anywhere", 5, 0, sound_machine::position, true},
        {"vibration off", 5, audio_status::no_vibration, 0, false},
        {"player only, elsewhere", 0x85, 0, sound_machine::position, false},
        {"player only, at the player", 0x85, 0, at_player, true},
        {"player only, no position", 0x85, 0, 0, true},
    };
    for (const rumble_case& c : cases) {
        SCOPED_TRACE(c.what);
        sound_machine s;
        s.options().set_status(c.status);
        sound_definition d = s.new_def(0);
        d.set_rumble(c.effect);
        // The sound has to start in every case; only the vibration is held back.
        EXPECT_NE(s.play(d.at, 0, c.position), -1);
        const auto calls = s.rec.to(rumble_start::address);
        ASSERT_EQ(calls.size(), c.rumbles ? 1u : 0u);
        if (c.rumbles) {
            // The effect is handed on whole, with bit 0x80 still in it.
            EXPECT_EQ(calls[0].a0, c.effect);
            EXPECT_EQ(calls[0].a1, c.position);
        }
    }
}

TEST(sound_play, handle_lookup_checks_the_serial_only_in_mode_1) {
    sound_machine s;
    const s32 h = s.play(s.new_def(0).at);
    call<sound_stop>(s.ctx, h, 1);
    const s32 again = s.play(s.def_address(0));  // the same record, a new serial
    const u32 record = s.engine().voice((u32)again >> 24).at;
    EXPECT_EQ((u32)h >> 24, (u32)again >> 24);
    EXPECT_EQ(call<sound_handle_lookup>(s.ctx, (u32)h, 1), 0u);
    EXPECT_EQ(call<sound_handle_lookup>(s.ctx, (u32)h, 0), record);
    EXPECT_EQ(call<sound_handle_lookup>(s.ctx, (u32)again, 1), record);
    // Mode 0 skips the serial but still checks the index: 32 is the first past the pool, and
    // 0xffffffff gives 255.
    EXPECT_EQ(call<sound_handle_lookup>(s.ctx, 32u << 24, 0), 0u);
    EXPECT_EQ(call<sound_handle_lookup>(s.ctx, 0xffffffffu, 0), 0u);
}
