// The stream player: music tracks and voice clips stream from the disc
// straight into the sound chip's CD input. Game code posts numbered commands
// to a 32-entry ring; music_update hands them one at a time to the drive, and
// the disc library's command-complete callback finishes each one (or asks for
// it again) before the next is taken. Around the ring: one state word, fades,
// the end-of-clip marker, a small stack of interrupted streams and a drive
// reset after too many errors.
//
// The three callbacks run from the disc library's interrupt handling, which
// may happen at any charge() or call: no body keeps the count, the command
// status or the state word in a local across one; each change is one
// read-modify-write of the guest word.
#include "game/kernel/archive.h"
#include "game/library/cd_lib.h"
#include "game/library/sound_lib.h"
#include "game/library/vblank.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/main/sound/sound_internal.h"
#include "game/declarations/main/world/world.h"
#include "game/records/stream_options.h"
#include "runtime/core/log.h"

namespace {
// Drive commands of the console's CD-ROM controller.
enum : u32 { drive_getstat = 1, drive_pause = 9, drive_setfilter = 13, drive_setmode = 14, drive_getlocl = 16,
             drive_seekl = 21, drive_reads = 27 };
// Drive status bits the completions test.
constexpr u32 drive_busy_or_error = 0x45;  // error, seek error, seeking
// Used for pause and stop, which are done only once the drive has left the reading state. A status
// of 0x22 gives 0x20 under this mask and is retried, while the narrower mask gives 0, so play and
// resume accept that same status.
constexpr u32 drive_busy_reading = 0x65;   // the same and reading
constexpr u32 drive_reading = 0x20;
constexpr u8 mode_streaming = 0xe8, mode_plain = 0x80;
// Interrupt statuses of the completion callback.
constexpr u32 irq_complete = 2, irq_disc_error = 5;
constexpr u32 irq_data_ready = 1;
constexpr u32 sector_head_words = 8;
// A stream file the disc search cannot find: the failure handler stops the
// game at its sixth failure; past this many tries the search gives up.
constexpr u32 locate_try_limit = 16;
constexpr s32 default_voice_level = 80, default_music_level = 90;

// Reads the guest word afresh on each use, because a callback may have changed it since the last
// look.
u32 state(guest_context& ctx) { return stream_state(ctx); }
void state_set(guest_context& ctx, u32 bits) { stream_state.set(ctx, stream_state(ctx) | bits); }
void state_clear(guest_context& ctx, u32 bits) { stream_state.set(ctx, stream_state(ctx) & ~bits); }

stream_options levels(guest_context& ctx) { return stream_options(ctx, stream_options_pointer(ctx)); }

// A file argument carries flag bits beside its table index; the music flag alone decides which of
// the two type bits the stream gets.
u32 type_bit(u32 file) { return (file & stream_file_music) ? stream_bits::music_track : stream_bits::voice_clip; }
// Strips the flag bits to get the table index and returns the guest address of the file record,
// which the drive commands take as their position parameter.
u32 file_position(guest_context& ctx, u32 file) { return stream_files(ctx, file & stream_file_index_mask).file().at; }

// Leaves the read index on the finished entry; music_update moves it on just before it runs the
// next one.
void command_finished(guest_context& ctx) {
    music_command_status.set(ctx, music_status::finished);
    music_command_count.set(ctx, music_command_count(ctx) - 1);
}

// A drive command the library refused to start: run it again next frame and
// count it with the disc errors, so a drive that never takes one is reset.
void command_not_issued(guest_context& ctx, u32 drive_command) {
    // The count and read index stay as they are, so the status "again" makes music_update run the
    // same ring entry once more.
    log_printf("music: drive command %u not issued, tried again next frame\n", drive_command);
    music_command_status.set(ctx, music_status::again);
    stream_error_count.set(ctx, stream_error_count(ctx) + 1);
}

// Starts a command without waiting for it; stream_command_complete ends it later. Parameters and
// result are guest addresses, and 0 means no parameters.
void issue(guest_context& ctx, u32 drive_command, u32 parameters, u32 result) {
    if (call<cd_command_issue>(ctx, drive_command, parameters, result) == 0) command_not_issued(ctx, drive_command);
}

// The depth word comes from guest RAM; never past the records laid out.
u32 stack_depth(guest_context& ctx) {
    const u32 d = saved_stream_depth(ctx);
    return d > saved_stream_limit ? saved_stream_limit : d;
}

// target = P >> 12 and rise = (counter x step) >> 12 with P = level x track
// volume and step = (P without its low 12 bits) / 60.
struct fade_values {
    u32 target, rise;
};
// Each call moves the shared fade counter on by one, so call it once per frame and test fade_done
// afterwards. With level 90 and track volume 4096, P is 368640, the target 90 and the step 6144:
// the rise is 1 at count 1, 45 at count 30 and 90 at count 60.
fade_values fade_step(guest_context& ctx, s32 level) {
    const u32 counter = (u32)music_fade_counter(ctx) + 1;
    music_fade_counter.set(ctx, (u16)counter);
    const u32 p = (u32)level * (u32)music_volume(ctx);
    const u32 step = guest_udiv(p & ~0xfffu, music_fade_frames).quot;
    return {p >> 12, (counter * step) >> 12};
}
// Holds only if the counter was set to 0 when the fade began, as pop and refilter do for the
// fade-in.
bool fade_done(guest_context& ctx) { return music_fade_counter(ctx) >= music_fade_frames; }

// The completion column: true asks for the command again.
bool retry_on(guest_context& ctx, u32 mask) { return (stream_drive_status(ctx) & mask) != 0; }

// Runs inside the completion callback for the entry at the read index. Except for the reading
// query, the drive status is tested before any state is changed, so a retried command leaves the
// state word as it was.
bool complete_command(guest_context& ctx, u32 number) {
    using namespace stream_state_bits;
    switch (number) {
    case music_cmd::preseek:
        if (retry_on(ctx, drive_busy_or_error)) return true;
        // After a seek the head is in place but nothing is streaming, so the stream no longer
        // counts as active; a later play sets these bits again.
        state_clear(ctx, seeking | active | stream_bits::voice_clip | stream_bits::music_track);
        return false;
    case music_cmd::play:
    case music_cmd::resume:
        // A running stream is not paused (resume relies on it to pause again).
        if (retry_on(ctx, drive_busy_or_error)) return true;
        state_clear(ctx, paused);
        return false;
    case music_cmd::pause:
        if (retry_on(ctx, drive_busy_reading)) return true;
        state_set(ctx, paused);
        return false;
    case music_cmd::stop:
        if (retry_on(ctx, drive_busy_reading)) return true;
        // With the active bit gone, a later pause, resume or stop finishes at once without
        // touching the drive.
        state_clear(ctx, paused | active | stream_bits::voice_clip | stream_bits::music_track);
        return false;
    case music_cmd::pop:
        // Resumed music comes back from silence over the fade-in.
        if (retry_on(ctx, drive_busy_or_error)) return true;
        state_clear(ctx, paused);
        call<music_volume_set>(ctx, 0);
        // Starting from 0 gives the fade-in its full length; a counter left over from an earlier
        // fade would end it early or at once.
        music_fade_counter.set(ctx, 0);
        state_set(ctx, fade_in);
        return false;
    case music_cmd::channel:
    case music_cmd::location:
    case music_cmd::refilter:
    case music_cmd::status:
        return retry_on(ctx, drive_busy_or_error);
    case music_cmd::voice_level:
        if (retry_on(ctx, drive_busy_or_error)) return true;
        call<music_volume_set>(ctx, (u32)levels(ctx).voice_level());
        // Ends a running fade-in, which would otherwise overwrite this level on the next frame.
        state_clear(ctx, fade_in);
        return false;
    case music_cmd::music_level:
        if (retry_on(ctx, drive_busy_or_error)) return true;
        // Scales the level by the track's volume, where 4096 leaves it unchanged: level 90 with
        // volume 2048 gives 45.
        call<music_volume_set>(ctx, (u32)guest_sdiv(levels(ctx).music_level() * (s32)music_volume(ctx), 4096).quot);
        return false;
    case music_cmd::silence:
        if (retry_on(ctx, drive_busy_or_error)) return true;
        call<music_volume_set>(ctx, 0);
        state_clear(ctx, fade_in);
        return false;
    case music_cmd::hold:
        if (retry_on(ctx, drive_busy_or_error)) return true;
        // While this bit is set, the end of a clip stops the stream but does not ask for the
        // interrupted one back; release clears it.
        state_set(ctx, hold);
        return false;
    case music_cmd::release:
        if (retry_on(ctx, drive_busy_or_error)) return true;
        state_clear(ctx, hold);
        return false;
    case music_cmd::reading_query:
        // Both answers are valid here, so nothing is retried. The mask tested is the drive's own
        // status bit; the bit of the same name in the state word keeps the answer for
        // music_update.
        if (retry_on(ctx, drive_reading))
            state_set(ctx, stream_bits::drive_reading);
        else
            state_clear(ctx, stream_bits::drive_reading);
        state_clear(ctx, stream_bits::query_pending);
        // Set last, so that whoever sees the answer marked ready also finds the reading bit up to
        // date.
        state_set(ctx, stream_bits::answer_ready);
        return false;
    default:
        return false;
    }
}

// The player's callbacks are never kept as "previous": a second set-up
// without a shutdown would otherwise lose the library's own.
u32 keep_previous(u32 previous, u32 own, u32 kept) { return previous == own ? kept : previous; }
}  // namespace

// Has to run before the other entry points: it sets the options pointer that music_volume_set
// reads through, and fills the file records whose positions play and preseek hand to the drive.
GUEST_FUNCTION(0x80057220, stream_files_locate, (u32 levels_address) -> void) {
    charge(ctx, 20);
    stream_options_pointer.set(ctx, levels_address);
    // The table ends at its full size or at the first entry without a path, whichever comes first.
    for (u32 i = 0; i < stream_files.count && stream_files(ctx, i).path() != 0; ++i) {
        const stream_file_entry e = stream_files(ctx, i);
        // Each file starts with a clean failure count, so failures on one file do not add to those
        // of the next.
        call<archive_failures_reset>(ctx);
        u32 tries = 0;
        while (call<cd_file_search>(ctx, e.file(), e.path()) == 0) {
            call<archive_read_failed>(ctx);
            if (++tries == locate_try_limit) {
                log_printf("music: stream file %u not found after %u tries\n", i, tries);
                break;
            }
        }
    }
    const stream_options o(ctx, levels_address);
    o.set_voice_level(default_voice_level);
    o.set_music_level(default_music_level);
    o.set_music_setting(default_music_level);
    // Bit 0 makes music_volume_set keep left and right apart instead of mixing them.
    o.set_output_flags(o.output_flags() | 1);
}

GUEST_FUNCTION(0x80057c50, music_init, (u32 clear) -> void) {
    charge(ctx, 20);
    // A value other than 1 keeps the saved streams, so music interrupted before this set-up can
    // still be popped after it.
    if (clear == 1) saved_stream_depth.set(ctx, 0);
    call<stream_disc_setup>(ctx);
    stream_state.set(ctx, 0);
    music_command_count.set(ctx, 0);
    // music_update steps the index before it runs an entry, so -1 makes the first one 0, where the
    // write index starts.
    music_read_index.set(ctx, -1);
    music_write_index.set(ctx, 0);
    music_command_status.set(ctx, music_status::finished);
    music_wait_handle.set(ctx, sound_detail::no_handle);
    call<music_volume_set>(ctx, 0);
    // Set last: until then music_command_post ignores what it is given.
    music_player_enabled.set(ctx, 1);
}

// Puts the drive in streaming mode and takes over the library's three callbacks, keeping the old
// ones for music_shutdown to put back.
GUEST_FUNCTION(0x80057cb8, stream_disc_setup, () -> void) {
    charge(ctx, 30);
    call<cd_command_wait>(ctx, drive_pause, 0, stream_result.address);
    stream_drive_mode.set(ctx, mode_streaming);
    call<cd_command_wait>(ctx, drive_setmode, stream_drive_mode.address, stream_result.address);
    stream_filter_file.set(ctx, 1);
    stream_filter_channel.set(ctx, 1);
    // The filter command takes a file byte and a channel byte, so the address passed must be the
    // start of that pair.
    call<cd_command_wait>(ctx, drive_setfilter, stream_filter_file.address, stream_result.address);
    call<cd_sync>(ctx, 0, 0);
    const u32 ready = call<cd_ready_callback_set>(ctx, stream_data_ready::address);
    stream_previous_ready_callback.set(
        ctx, keep_previous(ready, stream_data_ready::address, stream_previous_ready_callback(ctx)));
    const u32 dma = call<cd_dma_callback_set>(ctx, stream_sector_check::address);
    stream_previous_dma_callback.set(
        ctx, keep_previous(dma, stream_sector_check::address, stream_previous_dma_callback(ctx)));
    const u32 complete = call<cd_complete_callback_set>(ctx, stream_command_complete::address);
    stream_previous_complete_callback.set(
        ctx, keep_previous(complete, stream_command_complete::address, stream_previous_complete_callback(ctx)));
    call<cd_busy_streaming>(ctx);
}

namespace {
struct mix_frame : guest_record {
    static constexpr u32 record_size = 16 + 8;
    GUEST_SUBRECORD(cd_mix_levels, levels, 16);
    using guest_record::guest_record;
};
// The drive writes its answer to a guest address, so the result bytes need a place in guest memory
// rather than a local.
struct status_frame : guest_record {
    static constexpr u32 record_size = 16 + 8;
    GUEST_ARRAY(u8, result, 16, 8);
    using guest_record::guest_record;
};
}  // namespace

// Mode 1 stops the stream for good; other modes save its position and state on the stack for a
// later pop. The ring is drained while the player is still enabled and its callbacks installed,
// since posting needs the first and completing drive commands needs the second.
GUEST_FUNCTION(0x80057d5c, music_shutdown, (u32 mode) -> void) {
    charge(ctx, 30);
    if (music_player_enabled(ctx) == 0) return;
    if (music_wait_handle(ctx) != sound_detail::no_handle) call<sound_stop>(ctx, (s32)music_wait_handle(ctx), 1);
    guest_frame_of<status_frame> frame(ctx);
    call<cd_command_wait>(ctx, drive_getstat, 0, frame->result_address(0));
    // With the lid open no command is posted, as none could complete; the loop waits until the
    // drive reports ready again.
    if (frame->result(0) & cd_status_lid_open) {
        call<cd_check_ready>(ctx, 1);
        while (call<cd_check_ready>(ctx, 0) != 2) charge(ctx, 10);
    } else if (mode == 1) {
        call<music_command_post>(ctx, music_cmd::stop, 0);
        call<music_queue_drain>(ctx);
        music_pause_latch.set(ctx, 0);
    } else {
        // Location must come before push, which does nothing unless a position was fetched. With
        // no active stream both finish without saving anything.
        call<music_command_post>(ctx, music_cmd::location, 0);
        call<music_command_post>(ctx, music_cmd::push, 0);
        call<music_queue_drain>(ctx);
    }
    call<cd_complete_callback_set>(ctx, stream_previous_complete_callback(ctx));
    call<cd_dma_callback_set>(ctx, stream_previous_dma_callback(ctx));
    call<cd_ready_callback_set>(ctx, stream_previous_ready_callback(ctx));
    stream_drive_mode.set(ctx, mode_plain);
    call<cd_command_wait>(ctx, drive_setmode, stream_drive_mode.address, stream_result.address);
    call<cd_sync>(ctx, 0, 0);
    call<cd_busy_clear>(ctx);
    music_player_enabled.set(ctx, 0);
}

GUEST_FUNCTION(0x800572c0, music_command_post, (u32 command, u32 argument) -> void) {
    charge(ctx, 16);
    if (music_player_enabled(ctx) == 0) return;
    // The ring holds 32: a post beyond that would overwrite a queued command.
    if (music_command_count(ctx) >= (s32)music_ring_size) {
        log_printf("music: command ring full, command %u dropped\n", command);
        return;
    }
    // The count covers the running entry too, since it drops only when a command finishes.
    music_command_count.set(ctx, music_command_count(ctx) + 1);
    const u32 index = music_write_index(ctx) % music_ring_size;
    music_ring(ctx, index).set_number(command);
    music_ring(ctx, index).set_argument(argument);
    // Wraps within the ring: after slot 31 the next one written is slot 0.
    music_write_index.set(ctx, index + 1 == music_ring_size ? 0 : index + 1);
}

// Blocks the caller and runs the player once per frame until the ring is empty. It lasts as long
// as the wait gate holds, because music_update returns early then.
GUEST_FUNCTION(0x800582cc, music_queue_drain, () -> void) {
    charge(ctx, 10);
    while (music_command_count(ctx) != 0) {
        call<wait_vblank>(ctx, 0);
        call<music_update>(ctx);
    }
}

GUEST_FUNCTION(0x80057330, stream_play, (u32 file, u32 channel, u32 mode) -> void) {
    charge(ctx, 30);
    stream_filter_channel.set(ctx, (u8)(channel & stream_channel_mask));
    // Music that is to come back is saved first. The type bit is tested when the call is made, not
    // when the queued commands run.
    if ((channel & stream_channel_keep) && (state(ctx) & stream_bits::music_track)) {
        call<music_command_post>(ctx, music_cmd::location, 0);
        call<music_command_post>(ctx, music_cmd::push, 0);
    }
    if (mode == 1)
        call<music_command_post>(ctx, music_cmd::preseek, file);
    else
        call<music_command_post>(ctx, music_cmd::play, (channel & stream_channel_loop) ? file : file | stream_file_no_loop);
    // Posted after push, which saves the current channel: run earlier, it would store the new
    // stream's channel with the old stream.
    call<music_command_post>(ctx, music_cmd::channel, channel & stream_channel_mask);
}

GUEST_FUNCTION(0x800584b8, music_volume_set, (u32 level) -> void) {
    charge(ctx, 20);
    // Levels count in halves of the mix range: 90 becomes 180, while 128 and above are held at 255
    // to fit the byte.
    s32 v = 2 * (s32)level;
    if (v >= 256) v = 255;
    guest_frame_of<mix_frame> frame(ctx);
    const cd_mix_levels mix = frame->levels();
    if (levels(ctx).output_flags() & 1) {
        mix.set_left_to_left((u8)v);
        mix.set_left_to_right(0);
        mix.set_right_to_right((u8)v);
        mix.set_right_to_left(0);
    } else {
        // Each side gets half of both channels, so equal left and right add up to about the same
        // level as unmixed: 180 becomes 90 plus 90.
        const u8 half = (u8)(v >> 1);
        mix.set_left_to_left(half);
        mix.set_left_to_right(half);
        mix.set_right_to_right(half);
        mix.set_right_to_left(half);
    }
    call<cd_set_mix_volume>(ctx, mix);
}

// Cases that start a drive command return and leave the entry waiting for its completion; cases
// with nothing for the drive to do break out and finish at once.
GUEST_FUNCTION(0x800577ac, music_command_execute, (music_command entry) -> void) {
    using namespace stream_state_bits;
    charge(ctx, 40);
    // Set before the drive is touched, because the completion can arrive inside the call; set
    // afterwards, it would overwrite the result.
    music_command_status.set(ctx, music_status::waiting);
    const u32 number = entry.number(), argument = entry.argument();
    switch (number) {
    case music_cmd::query:
        // Holds back everything after this command until the wait handle is free; music_update
        // tests the gate.
        state_set(ctx, wait_gate);
        issue(ctx, drive_getstat, 0, stream_result.address);
        return;
    case music_cmd::preseek:
        state_clear(ctx, paused | stream_bits::voice_clip | stream_bits::music_track);
        state_set(ctx, type_bit(argument));
        stream_current_file.set(ctx, argument);
        state_set(ctx, seeking | active);
        issue(ctx, drive_seekl, file_position(ctx, argument), stream_result.address);
        return;
    case music_cmd::play:
        // The loop choice travels in the file argument, so it takes effect when the command runs
        // and not while an earlier stream is still playing.
        if (argument & stream_file_no_loop)
            state_clear(ctx, looping);
        else
            state_set(ctx, looping);
        state_clear(ctx, stream_bits::voice_clip | stream_bits::music_track);
        state_set(ctx, type_bit(argument));
        stream_current_file.set(ctx, argument);
        state_set(ctx, active);
        state_clear(ctx, paused);
        issue(ctx, drive_reads, file_position(ctx, argument), stream_result.address);
        return;
    case music_cmd::pause:
        if (state(ctx) & active) {
            // The waiting form: the completion runs inside the wait. A wait
            // that never saw it leaves the command to run again.
            const u32 done = call<cd_command_wait>(ctx, drive_pause, 0, stream_result.address);
            // If the completion did run, the status is already finished or again, and any error
            // has been counted; it must not be counted twice.
            if (done != 1 && music_command_status(ctx) == music_status::waiting) command_not_issued(ctx, drive_pause);
            return;
        }
        break;
    case music_cmd::resume:
        if (state(ctx) & active) {
            // No position is given, so reading goes on from where the drive stands.
            issue(ctx, drive_reads, 0, stream_result.address);
            return;
        }
        break;
    case music_cmd::channel:
        stream_filter_channel.set(ctx, (u8)argument);
        // stream_sector_check compares end markers with this word, and push saves it.
        stream_current_channel.set(ctx, argument);
        issue(ctx, drive_setfilter, stream_filter_file.address, stream_result.address);
        return;
    case music_cmd::stop:
        if (state(ctx) & active) {
            // Cleared before the drive pauses, so an end marker read in between cannot post
            // another play.
            state_clear(ctx, looping);
            issue(ctx, drive_pause, 0, stream_result.address);
            return;
        }
        break;
    case music_cmd::location:
        if (state(ctx) & active) {
            const u32 depth = stack_depth(ctx);
            if (depth < saved_stream_limit) {
                state_set(ctx, location_fetched);
                // The drive writes the position straight into the first free record. The depth is
                // not raised until push, so the record does not count as saved yet.
                issue(ctx, drive_getlocl, 0, saved_streams(ctx, depth).location_address(0));
                return;
            }
            log_printf("music: saved-stream stack full, stream %08x not kept\n", stream_current_file(ctx));
        }
        break;
    case music_cmd::push:
        if (state(ctx) & location_fetched) {
            // Cleared before the state is copied, so the saved word does not carry the bit into a
            // later pop.
            state_clear(ctx, location_fetched);
            const u32 depth = stack_depth(ctx);
            if (depth < saved_stream_limit) {
                const saved_stream s = saved_streams(ctx, depth);
                s.set_state(state(ctx) & ~active);
                s.set_file(stream_current_file(ctx));
                s.set_channel(stream_current_channel(ctx));
                // Raised once the record is complete; pop takes the record just below the depth.
                saved_stream_depth.set(ctx, depth + 1);
            }
        }
        break;
    case music_cmd::pop: {
        const u32 depth = stack_depth(ctx);
        if (depth > 0) {
            saved_stream_depth.set(ctx, depth - 1);
            const saved_stream s = saved_streams(ctx, depth - 1);
            // Replaces the whole state word, so the type and loop bits of the interrupted stream
            // return with it. The restoring bit stays until refilter and keeps a marker in between
            // from posting a stop.
            stream_state.set(ctx, (s.state() & ~paused) | restoring | active);
            stream_current_file.set(ctx, s.file());
            stream_current_channel.set(ctx, s.channel());
            issue(ctx, drive_reads, s.location_address(0), stream_result.address);
            return;
        }
        // With nothing saved, clearing the bit lets the refilter queued behind this command finish
        // without a drive command.
        state_clear(ctx, restoring);
        break;
    }
    case music_cmd::refilter:
        if (state(ctx) & restoring) {
            // Takes the channel that pop has just put back, so refilter only works after it.
            stream_filter_channel.set(ctx, (u8)stream_current_channel(ctx));
            music_fade_counter.set(ctx, 0);
            state_set(ctx, fade_in);
            state_clear(ctx, restoring);
            issue(ctx, drive_setfilter, stream_filter_file.address, stream_result.address);
            return;
        }
        break;
    case music_cmd::voice_level:
    case music_cmd::music_level:
    case music_cmd::silence:
    case music_cmd::status:
    case music_cmd::hold:
    case music_cmd::release:
    case music_cmd::reading_query:
        // These commands need nothing from the drive but an answer. Their effect happens in
        // complete_command, which keeps it in ring order behind the commands before them.
        issue(ctx, drive_getstat, 0, stream_result.address);
        return;
    default:
        break;
    }
    command_finished(ctx);
}

GUEST_FUNCTION(0x800573e4, music_update, () -> void) {
    using namespace stream_state_bits;
    charge(ctx, 60);
    if (stream_error_count(ctx) > stream_error_limit) {
        log_printf("music: %d disc errors, drive reset\n", stream_error_count(ctx));
        call<cd_init>(ctx);
        stream_error_count.set(ctx, 0);
        call<cd_busy_clear>(ctx);
        call<spu_set_main_volume>(ctx, 0x3fff, 0x3fff);
        call<spu_set_cd_audio>(ctx, 1);
        call<spu_set_cd_volume>(ctx, 0x7fff, 0x7fff);
        call<spu_set_cd_reverb>(ctx, 0);
        // This also empties the ring and the saved-stream stack, so queued commands and
        // interrupted streams are lost with the reset.
        call<music_init>(ctx, 1);
        return;
    }
    // While a sound is still being waited for, neither fades nor commands go on.
    if (state(ctx) & wait_gate) {
        if (music_wait_handle(ctx) != sound_detail::no_handle) return;
        state_clear(ctx, wait_gate);
    }
    if (state(ctx) & restore_requested) {
        state_clear(ctx, restore_requested);
        // stream_sector_check has posted the stop already, so the ring runs stop, pop, refilter in
        // that order.
        call<music_command_post>(ctx, music_cmd::pop, 0);
        call<music_command_post>(ctx, music_cmd::refilter, 0);
    }
    if (state(ctx) & fade_in) {
        // Voice clips are not faded: they go straight to their level, or to 0 in the fade-out
        // below.
        if (state(ctx) & stream_bits::voice_clip) {
            call<music_volume_set>(ctx, (u32)levels(ctx).voice_level());
            state_clear(ctx, fade_in);
        } else {
            const fade_values f = fade_step(ctx, levels(ctx).music_setting());
            call<music_volume_set>(ctx, f.rise);
            if (fade_done(ctx)) state_clear(ctx, fade_in);
        }
    }
    if (state(ctx) & fade_out) {
        if (state(ctx) & stream_bits::voice_clip) {
            call<music_volume_set>(ctx, 0);
            state_clear(ctx, fade_out);
        } else {
            const fade_values f = fade_step(ctx, levels(ctx).music_level());
            // The fall mirrors the rise: with target 90 it gives 45 at count 30 and 0 at count 60.
            call<music_volume_set>(ctx, f.target - f.rise);
            if (fade_done(ctx)) {
                state_clear(ctx, fade_out);
                if (state(ctx) & stop_after_fade) {
                    call<stream_stop>(ctx, 0);
                    state_clear(ctx, stop_after_fade);
                }
                if (state(ctx) & restore_after_fade) {
                    call<stream_stop>(ctx, 1);
                    state_clear(ctx, restore_after_fade);
                }
            }
        }
    }
    // At most one command is started per frame, and none while the last one is still waiting for
    // its completion.
    if (music_command_count(ctx) != 0) {
        const u32 status = music_command_status(ctx);
        if (status == music_status::again) {
            call<music_command_execute>(ctx, music_ring(ctx, (u32)music_read_index(ctx) % music_ring_size));
        } else if (status == music_status::finished) {
            const u32 next = (u32)(music_read_index(ctx) + 1) % music_ring_size;
            // Stored before the command runs, because the completion looks its entry up by this
            // index and may come during the call.
            music_read_index.set(ctx, (s32)next);
            call<music_command_execute>(ctx, music_ring(ctx, next));
        }
        return;
    }
    // Reached only with an empty ring. It works over several frames: one posts the query, and once
    // its answer says the drive is reading, a later one posts the pause and clears the bit, so the
    // next idle frame asks again.
    if (game_flow(ctx).world_mode() == 1 && inventory_page_word(ctx) != inventory_voice_page) {
        if (!(state(ctx) & stream_bits::drive_reading)) call<music_command_post>(ctx, music_cmd::reading_query, 0);
        if (state(ctx) & stream_bits::drive_reading) {
            call<music_command_post>(ctx, music_cmd::pause, 0);
            state_clear(ctx, stream_bits::drive_reading);
        }
    }
}

GUEST_FUNCTION(0x80057e8c, stream_data_ready, (u32 status, u32 result) -> void) {
    charge(ctx, 10);
    (void)result;
    // Copies just the first 8 words of the sector; other statuses bring no data to fetch.
    if (status == irq_data_ready) call<cd_get_sector>(ctx, stream_sector_head, sector_head_words);
}

GUEST_FUNCTION(0x80057ec0, stream_sector_check, () -> void) {
    using namespace stream_state_bits;
    charge(ctx, 20);
    if (stream_sector_marker(ctx) != stream_end_marker) return;
    // Bits 10 to 14 of the word hold the channel: 0x0800 shifted right by 10 gives 2. A marker for
    // a different channel does not end this stream.
    if (((stream_sector_marker_channel(ctx) >> 10) & 0x1f) != stream_current_channel(ctx)) return;
    if (state(ctx) & looping) {
        // The stored argument still has its flags, so play sets the same type and loop state
        // again.
        call<music_command_post>(ctx, music_cmd::play, stream_current_file(ctx));
    } else if (!(state(ctx) & restoring)) {
        call<music_command_post>(ctx, music_cmd::stop, 0);
        // Setting restoring here also makes further markers of the same clip do nothing, so the
        // stop is posted once. music_update turns the request into pop and refilter.
        if (!(state(ctx) & hold)) state_set(ctx, restore_requested | restoring);
    }
}

GUEST_FUNCTION(0x80057f7c, stream_command_complete, (u32 status, u32 result) -> void) {
    charge(ctx, 30);
    // Stored even when no ring command is waiting, so the word holds the first result byte of the
    // latest completion.
    stream_drive_status.set(ctx, guest_read8(ctx, result));
    if (music_command_status(ctx) != music_status::waiting) return;
    if (status == irq_disc_error) {
        music_command_status.set(ctx, music_status::again);
        stream_error_count.set(ctx, stream_error_count(ctx) + 1);
        return;
    }
    if (status != irq_complete) return;
    // The index still names the running entry, as only music_update moves it on.
    const u32 number = music_ring(ctx, (u32)music_read_index(ctx) % music_ring_size).number();
    if (complete_command(ctx, number)) {
        // A drive that keeps answering "busy" counts towards the reset.
        music_command_status.set(ctx, music_status::again);
        stream_error_count.set(ctx, stream_error_count(ctx) + 1);
        return;
    }
    // Any drive command that completes clears the count, so only failures in an unbroken run lead
    // to the reset.
    stream_error_count.set(ctx, 0);
    command_finished(ctx);
}
