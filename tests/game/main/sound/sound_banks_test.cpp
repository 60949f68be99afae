/*
 * Checks how the sound engine is set up, how sample banks are stacked and released, and how
 * reverb, the stop of all sounds and the output mode behave. Banks go through three steps that
 * share the bank count and the next free sample: register stamps the set's definitions with a
 * slot, the table load copies sample entries, and the upload sends the data and advances both
 * counters. Release undoes this from the top of the stack. Library calls are recorded by s.rec,
 * where watch() sets the answer a call returns, and block snapshots show writes outside the
 * expected tables.
 */
#include "game/records/resource_set.h"
#include "tests/game/main/sound/sound_fixture.h"

namespace {
constexpr u32 set_at = sound_machine::data + 0x800, set_defs = sound_machine::data + 0x900;
constexpr u32 file = sound_machine::data + 0x2000;  // a loaded sample table or sample data
constexpr u32 entry = 42;

// A resource set with n definitions.
resource_set bank_set(sound_machine& s, u32 at, u32 defs, u32 n) {
    resource_set r(s.ctx, at);
    r.set_sounds(defs);
    r.set_sound_count(n);
    for (u32 i = 0; i < n; ++i) {
        sound_definition d = table_entry<sound_definition>(s.ctx, defs, i);
        // Slot -1 marks a definition that belongs to no registered bank; playing it returns -1.
        d.set_bank_slot(-1);
        d.set_volume(100);
    }
    return r;
}

// The archive's answers for one entry: a sample table of n samples at offsets 0x100 k.
void sample_table_file(sound_machine& s, u32 n) {
    // The file is a count word followed by 8-byte entries. Notes count up from 48, so a copied
    // sample can be recognised by its note: k = 2 has note 50.
    poke32(file, n);
    for (u32 k = 0; k < n; ++k) {
        sound_sample_entry e(s.ctx, file + 4 + 8 * k);
        e.set_base_note((s16)(48 + k));
        e.set_address(0x100 * k);
    }
    s.rec.watch(archive_entry_address::address, file);
    s.rec.watch(archive_entry_size::address, 0x800);
}
}  // namespace

TEST(sound_system_init, sets_up_the_pool_the_library_and_the_options) {
    sound_machine s;
    // Leave a playing sound, set status bits and a listener behind, so the checks below fail if
    // init counts on memory that is already clear.
    s.play(s.new_def(0).at);
    s.options().set_status(0xff);
    call<sound_listener_set>(s.ctx, sound_machine::listener, sound_machine::listener_matrix);
    call<sound_system_init>(s.ctx, audio_options);
    const sound_engine_block e = s.engine();
    for (u32 k = 0; k < 32; ++k) {
        // Entry k of the free stack points at voice k, and the top stands at the end of the stack,
        // so the 32 voices are free.
        EXPECT_EQ(e.free_stack(k), e.voice(k).at);
        EXPECT_EQ(e.voice(k).handle(), 0xffffffffu);
    }
    EXPECT_EQ(sound_free_top(s.ctx), e.free_stack_end());
    // An empty active list is a ring: the sentinel links to itself in both directions.
    EXPECT_EQ(e.sentinel().next(), sound_active_list);
    EXPECT_EQ(e.sentinel().prev(), sound_active_list);
    EXPECT_EQ(e.sentinel().handle(), 0xffffffffu);
    for (u32 i = 0; i < 6; ++i) {
        EXPECT_EQ(e.bank_set(i), 0u);
        EXPECT_EQ(e.bank_ram(i).address(), 0xffffffffu);
        EXPECT_EQ(e.bank_ram(i).sample_count(), -1);
    }
    for (u32 i = 0; i < 16; ++i) EXPECT_EQ(e.sequence(i).parent_handle(), 0xffffffffu);
    EXPECT_EQ(sound_bank_count(s.ctx), 0u);
    EXPECT_EQ(sounds_playing(s.ctx), 0u);
    EXPECT_EQ(sound_handle_serial(s.ctx), 0u);
    EXPECT_EQ(sound_listener_position(s.ctx), 0u);
    EXPECT_EQ(audio_options_pointer(s.ctx), audio_options);
    EXPECT_EQ(s.options().status(), 0u);
    EXPECT_EQ(s.options().effects_volume(), 9216);
    EXPECT_EQ(s.options().effects_setting(), 9216);
    EXPECT_EQ(s.options().effects_volume_applied(), 9215);  // the output-mode switch forces a refresh
    EXPECT_EQ(sound_deferred_mode(s.ctx).mask(), 1u);
    EXPECT_EQ(sound_deferred_mode(s.ctx).value(), 1u);
    EXPECT_EQ(s.rec.to(spu_mem_init::address).at(0).a0, 128u);
    EXPECT_EQ(s.rec.to(spu_mem_init::address).at(0).a1, sound_spu_block_table);
    const auto adsr = s.rec.to(spu_set_voice_adsr::address);
    // The SPU has 24 hardware voices, fewer than the 32 in the pool, so the last one set up is
    // number 23.
    ASSERT_EQ(adsr.size(), 24u);
    EXPECT_EQ(adsr[23].a0, 23u);
    EXPECT_EQ(adsr[23].a1, 0u);
    EXPECT_EQ(adsr[23].a2, 15u);
    EXPECT_EQ(adsr[23].a3, 127u);
    EXPECT_EQ(s.rec.to(spu_set_voice_volume_sweep::address).size(), 24u);
    EXPECT_EQ(s.rec.to(spu_set_deferred_mode::address).at(0).a0, sound_deferred_mode.address);
    EXPECT_EQ(s.rec.to(spu_set_reverb::address).at(0).a0, 0u);
    EXPECT_EQ(s.rec.to(spu_set_cd_audio::address).at(0).a0, 1u);
    EXPECT_EQ(s.rec.to(spu_set_cd_volume::address).at(0).a1, 0x7fffu);
    EXPECT_EQ(s.rec.to(spu_set_cd_reverb::address).at(0).a0, 0u);
}

TEST(sound_bank, register_stamps_the_slot_and_release_unstamps_and_frees) {
    sound_machine s;
    resource_set r = bank_set(s, set_at, set_defs, 10);
    // The machine starts with one bank in slot 0, so this set goes to slot 1. Its sound RAM and
    // sample count are filled in by hand because no upload runs in this test.
    sound_engine(s.ctx).bank_ram(1).set_address(0x3000);
    sound_engine(s.ctx).bank_ram(1).set_sample_count(4);
    sound_pause_latch.set(s.ctx, 1);
    call<sound_bank_register>(s.ctx, r.at);
    EXPECT_EQ(s.engine().bank_set(1), r.at);
    for (u32 i = 0; i < 10; ++i) EXPECT_EQ(table_entry<sound_definition>(s.ctx, set_defs, i).bank_slot(), 1);
    EXPECT_EQ(sound_pause_latch(s.ctx), 0u);
    EXPECT_EQ(sound_bank_count(s.ctx), 1u);  // the upload advances it
    // Stands in for the upload: a second bank is counted, and its 4 samples move the next free one
    // from 8 to 12.
    sound_bank_count.set(s.ctx, 2);
    sound_next_sample.set(s.ctx, 12);
    const s32 h = s.play(set_defs);
    ASSERT_NE(h, -1);
    call<sound_bank_release>(s.ctx, r.at);
    EXPECT_EQ(s.voice_of(h).at, 0u);  // every sound stops
    EXPECT_EQ(sound_bank_count(s.ctx), 1u);
    EXPECT_EQ(s.engine().bank_set(1), 0u);
    for (u32 i = 0; i < 10; ++i) EXPECT_EQ(table_entry<sound_definition>(s.ctx, set_defs, i).bank_slot(), -1);
    EXPECT_EQ(s.rec.to(spu_mem_free::address).at(0).a0, 0x3000u);
    EXPECT_EQ(s.engine().bank_ram(1).address(), 0xffffffffu);
    EXPECT_EQ(s.engine().bank_ram(1).first_sample(), -1);
    // Release gives the bank's samples back by its recorded count: 12 - 4 = 8.
    EXPECT_EQ(sound_next_sample(s.ctx), 8u);
    EXPECT_EQ(s.play(set_defs), -1);
}

TEST(sound_bank, a_sample_table_of_5_at_12_ends_at_17_with_absolute_addresses) {
    sound_machine s;
    sound_next_sample.set(s.ctx, 12);
    sample_table_file(s, 5);
    EXPECT_EQ(call<sound_sample_table_load>(s.ctx, entry, file, 44), 0u);
    const sound_bank_ram b = s.engine().bank_ram(1);
    EXPECT_EQ(b.first_sample(), 12);
    EXPECT_EQ(b.sample_count(), 5);
    // Loading the table records the range without claiming it. The upload moves the mark on, so a
    // second table loaded before that would start at 12 again.
    EXPECT_EQ(sound_next_sample(s.ctx), 12u);
    EXPECT_EQ(s.engine().sample(14).base_note(), 50);
    s.expect_block_unchanged_except({block_part::samples, block_part::bank_ram});
    // A new snapshot, so that the next block check judges the upload alone.
    s.snapshot();
    EXPECT_EQ(call<sound_bank_upload_wait>(s.ctx, entry, file, 0x800), 0u);
    EXPECT_EQ(sound_next_sample(s.ctx), 17u);
    EXPECT_EQ(sound_bank_count(s.ctx), 2u);
    EXPECT_EQ(b.address(), 0x2000u);
    EXPECT_EQ(b.size(), 0x800u);
    // The upload adds the bank's address to the offsets from the file: sample 16 has offset 0x400
    // and ends up at 0x2400. Sample 17 lies past the bank and must stay 0.
    for (u32 k = 0; k < 5; ++k) EXPECT_EQ(s.engine().sample(12 + k).address(), 0x2000 + 0x100 * k);
    EXPECT_EQ(s.engine().sample(17).address(), 0u);
    EXPECT_EQ(s.rec.to(spu_set_transfer_address::address).at(0).a0, 0x2000u);
    EXPECT_EQ(s.rec.to(spu_write_data::address).at(0).a0, file);
    EXPECT_EQ(s.rec.to(spu_write_data::address).at(0).a1, 0x800u);
    EXPECT_EQ(s.rec.to(spu_transfer_sync::address).at(0).a0, 0u);  // polled
    s.expect_block_unchanged_except({block_part::samples, block_part::bank_ram});
}

TEST(sound_bank, a_sample_table_copies_only_what_fits) {
    sound_machine s;
    sound_next_sample.set(s.ctx, 120);
    sample_table_file(s, 20);
    poke32(sound_engine(s.ctx).bank_ram(0).at, 0x11111111);  // the next table in the block
    s.snapshot();
    // There are 128 sample slots and 120 are taken, so 8 of the 20 fit. The last one copied is k =
    // 7, with note 48 + 7 = 55.
    EXPECT_EQ(call<sound_sample_table_append>(s.ctx, entry), 8u);
    EXPECT_EQ(s.engine().sample(127).base_note(), 55);
    s.expect_block_unchanged_except({block_part::samples});
    call<sound_sample_table_load>(s.ctx, entry, file, 0);
    // The bank keeps the number copied, not the 20 from the file; a release that took off 20 would
    // move the next free sample below where this bank began.
    EXPECT_EQ(s.engine().bank_ram(1).sample_count(), 8);
    EXPECT_NE(s.read_file("qel.log").find("8 fit from sample 120"), std::string::npos);
}

TEST(sound_bank, the_stack_refuses_a_seventh_bank_a_release_at_0_and_a_release_out_of_order) {
    sound_machine s;
    resource_set r = bank_set(s, set_at, set_defs, 3);
    // Slots 0 to 5 are taken. Register, load and upload must each refuse, because slot 6 lies past
    // the end of the bank tables and a write there would hit whatever follows them.
    sound_bank_count.set(s.ctx, 6);
    s.snapshot();
    call<sound_bank_register>(s.ctx, r.at);
    sample_table_file(s, 2);
    call<sound_sample_table_load>(s.ctx, entry, file, 0);
    call<sound_bank_upload_wait>(s.ctx, entry, file, 0);
    EXPECT_EQ(sound_bank_count(s.ctx), 6u);
    EXPECT_EQ(table_entry<sound_definition>(s.ctx, set_defs, 0).bank_slot(), -1);
    EXPECT_TRUE(s.rec.to(spu_mem_alloc::address).empty());
    s.expect_block_unchanged_except({});  // neither sequence slot 0 nor the voice owners

    // Puts a different set in the top slot, so r no longer matches the bank due to come off.
    // Samples are handed out in a row, so banks can only be given back in reverse order.
    s.engine().set_bank_set(5, 0x80199990);
    call<sound_bank_release>(s.ctx, r.at);  // not the top bank
    EXPECT_EQ(sound_bank_count(s.ctx), 6u);
    sound_bank_count.set(s.ctx, 0);
    // Writing bank set 5 changed the block, so the snapshot is renewed before checking that a
    // release at count 0 alters nothing.
    s.snapshot();
    call<sound_bank_release>(s.ctx, r.at);
    EXPECT_EQ(sound_bank_count(s.ctx), 0u);
    EXPECT_TRUE(s.rec.to(spu_mem_free::address).empty());
    s.expect_block_unchanged_except({});
}

TEST(sound_bank, no_sound_ram_sends_nothing_and_leaves_the_bank_silent) {
    sound_machine s;
    // 0xffffffff is the allocator's answer when there is no room, the same value that marks a bank
    // without sound RAM.
    s.rec.watch(spu_mem_alloc::address, 0xffffffff);
    resource_set r = bank_set(s, set_at, set_defs, 3);
    call<sound_bank_register>(s.ctx, r.at);
    sample_table_file(s, 2);
    call<sound_sample_table_load>(s.ctx, entry, file, 0);
    call<sound_bank_upload_wait>(s.ctx, entry, file, 0);
    EXPECT_TRUE(s.rec.to(spu_set_transfer_address::address).empty());
    EXPECT_TRUE(s.rec.to(spu_write_data::address).empty());
    EXPECT_EQ(s.engine().sample(8).address(), 0u);  // still an offset
    // A bank without RAM still takes its slot and its samples, 8 + 2 = 10. Release can then take
    // it off the stack in the usual way, leaving out the call that frees memory.
    EXPECT_EQ(sound_bank_count(s.ctx), 2u);
    EXPECT_EQ(sound_next_sample(s.ctx), 10u);
    EXPECT_EQ(s.play(set_defs), -1);
    call<sound_bank_release>(s.ctx, r.at);
    EXPECT_TRUE(s.rec.to(spu_mem_free::address).empty());
    EXPECT_EQ(sound_bank_count(s.ctx), 1u);
    EXPECT_EQ(sound_next_sample(s.ctx), 8u);
}

TEST(sound_reverb, presets_depth_and_off) {
    sound_machine s;
    const u32 preset = sound_machine::data;
    sound_reverb_preset(s.ctx, preset).set_type(4);
    sound_reverb_preset(s.ctx, preset).set_depth(40);
    call<reverb_depth_set>(s.ctx, 50);  // inactive: nothing
    EXPECT_TRUE(s.rec.to(spu_set_reverb_volume::address).empty());
    s.rec.watch(spu_set_reverb::address, 0);  // no work area
    EXPECT_EQ(call<reverb_preset_apply>(s.ctx, preset), 1u);
    EXPECT_EQ(reverb_active(s.ctx), 0u);
    EXPECT_EQ(reverb_type(s.ctx), 0);
    EXPECT_EQ(reverb_depth_level(s.ctx), 0);
    // 0x100 combined with preset type 4. When reverb_off runs below, the same bit goes out with
    // type 0.
    EXPECT_EQ(s.rec.to(spu_set_reverb_attributes::address).at(0).a0, 0x104u);
    EXPECT_EQ(s.rec.to(spu_set_reverb_volume::address).at(0).a0, 0u);  // silent while the mode changes
    EXPECT_EQ(s.rec.to(spu_set_reverb_volume::address).at(0).a1, 0u);
    EXPECT_EQ(s.rec.to(gpu_sync::address).size(), 1u);

    s.rec.watch(spu_set_reverb::address, 1);
    // The same preset now returns 0 instead of 1, because the library grants the work area. Only
    // then are its type and depth kept and the countdown started.
    EXPECT_EQ(call<reverb_preset_apply>(s.ctx, preset), 0u);
    EXPECT_EQ(reverb_type(s.ctx), 4);
    EXPECT_EQ(reverb_countdown(s.ctx), 60u);
    s.rec.calls.clear();
    call<reverb_depth_set>(s.ctx, 40);  // the current depth
    EXPECT_TRUE(s.rec.to(spu_set_reverb_volume::address).empty());
    // Depth 0 does not switch the reverb off: it stays active, so reverb_off below still goes
    // through its full sequence.
    call<reverb_depth_set>(s.ctx, 0);
    ASSERT_EQ(s.rec.to(spu_set_reverb_volume::address).size(), 1u);
    EXPECT_EQ(s.rec.to(spu_set_reverb_volume::address)[0].a0, 0xffffffffu);  // 0 x 256 - 1
    EXPECT_EQ(reverb_depth_level(s.ctx), 0);

    s.rec.calls.clear();
    EXPECT_EQ(call<reverb_off>(s.ctx), 0u);
    // The volume has to go down before the type changes, and the switch comes last.
    const std::vector<u32> order = {spu_set_reverb_volume::address, spu_set_reverb_attributes::address,
                                    spu_set_reverb::address};
    EXPECT_EQ(s.rec.order(), order);
    EXPECT_EQ(s.rec.calls[1].a0, 0x100u);
    EXPECT_EQ(s.rec.calls[2].a0, 0u);
    EXPECT_EQ(reverb_active(s.ctx), 0u);
    EXPECT_EQ(reverb_countdown(s.ctx), 0u);
    s.rec.calls.clear();
    call<reverb_off>(s.ctx);  // already off: only the switch
    EXPECT_EQ(s.rec.order(), std::vector<u32>{spu_set_reverb::address});
}

TEST(sound_stop_all, ends_every_sound_and_sequence) {
    sound_machine s;
    sound_definition lim = s.new_def(0);
    lim.set_flags(sound_flags::limited);
    const u32 seq = sound_machine::sequences;
    // Two steps with a sound and a closing step with sound 0. Two updates start both, and the five
    // direct plays bring the total to seven voices.
    table_entry<sound_sequence_step>(s.ctx, seq, 0).set_sound(lim.at);
    table_entry<sound_sequence_step>(s.ctx, seq, 1).set_sound(lim.at);
    table_entry<sound_sequence_step>(s.ctx, seq, 2).set_sound(0);
    call<sound_sequence_start>(s.ctx, seq);
    call<sound_sequences_update>(s.ctx);
    call<sound_sequences_update>(s.ctx);
    for (int i = 0; i < 5; ++i) s.play(lim.at);
    s.update();
    // Deliberately wrong: counting down once per stopped sound would leave 9 - 7 = 2, so the 0
    // expected below shows that the counter is reset.
    sound_limited_count.set(s.ctx, 9);
    s.options().set_status(audio_status::frozen | audio_status::mono);
    // Drops the calls made by the update, so the single key call found below belongs to the stop.
    s.rec.calls.clear();
    call<sound_stop_all>(s.ctx);
    EXPECT_EQ(sounds_playing(s.ctx), 0u);
    EXPECT_EQ(s.engine().sentinel().next(), sound_active_list);
    EXPECT_EQ(sound_limited_count(s.ctx), 0);
    EXPECT_EQ(sound_sequences_running(s.ctx), 0);
    EXPECT_EQ(s.engine().sequence(0).state(), 0);
    // The frozen bit is cleared, but the mono choice must survive a stop.
    EXPECT_EQ(s.options().status(), audio_status::mono);
    const auto keys = s.rec.to(spu_set_key::address);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].a0, 0u);
    EXPECT_EQ(keys[0].a1, 0x7fu);  // the frame's key-off of the seven voices
}

TEST(sound_output, mono_and_stereo_switch_the_bit_and_force_a_volume_refresh) {
    sound_machine s;
    const u16 applied = s.options().effects_volume_applied();
    call<sound_output_mono>(s.ctx);
    EXPECT_EQ(s.options().status(), audio_status::mono);
    // Taking 1 off the applied volume makes it differ from the effects volume, which triggers the
    // refresh. The cast matters at 0: applied - 1 is the int -1, while a 16-bit field wraps to
    // 65535.
    EXPECT_EQ(s.options().effects_volume_applied(), (u16)(applied - 1));
    call<sound_output_stereo>(s.ctx);
    EXPECT_EQ(s.options().status(), 0u);
    // No update runs between the two switches, so their steps add up to 2.
    EXPECT_EQ(s.options().effects_volume_applied(), (u16)(applied - 2));
}
