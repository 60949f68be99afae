/*
 * Shows a caption set line by line. caption_start only arms the set; caption_update does the work
 * on each call: when the current line's frame count has run out it builds the text mesh of the
 * next line, then it moves the reveal window along and draws. The set, line index, mesh and
 * counters live in guest globals, where a caption_current of 0 means nothing is running and a
 * caption_mesh of 0 means there is nothing to draw.
 */
#include "game/declarations/main/game_flow/captions_decl.h"

#include "game/declarations/main/game_flow/cutscene_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/text/text.h"
#include "game/records/text_mesh.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"

namespace {
s32 mesh_chars(guest_context& ctx) { return text_mesh(ctx, caption_mesh(ctx)).char_count(); }

// Frames until the next three characters (or the rest) appear.
void reveal_delay_set(guest_context& ctx) {
    s32 count = mesh_chars(ctx), left = count - caption_revealed(ctx);
    s32 per = caption_frames_per_char(ctx);
    // With 8 characters, 6 of them revealed and 4 frames for each, 2 are left and the delay is 8
    // frames instead of 12.
    caption_reveal_delay.set(ctx, left < (s32)caption_reveal_step ? per * left : per * (s32)caption_reveal_step);
    text_reveal_end.set(ctx, (u16)(count - 1));
}

caption_line current_line(guest_context& ctx) {
    caption_record c(ctx, caption_current(ctx));
    return table_entry<caption_line>(ctx, c.lines(), (u32)caption_line_index(ctx));
}

void next_line(guest_context& ctx) {
    charge(ctx, 40);
    caption_line_index.set(ctx, caption_line_index(ctx) + 1);
    caption_line line = current_line(ctx);
    caption_speaker speaker = caption_speaker_table(ctx, line.speaker());
    caption_speaker_entry.set(ctx, speaker.at);
    caption_name_font(ctx).set_colour(speaker.name_colour());
    caption_text_font(ctx).set_colour(speaker.text_colour());
    // The mesh belongs to this code, so the previous line's must be freed before its address is
    // overwritten.
    if (caption_mesh(ctx) != 0) call<font_text_mesh_free>(ctx, caption_mesh(ctx));
    caption_mesh.set(ctx, call<font_text_mesh_create_id>(ctx, caption_text_font.address, line.text_id(), 0));
    caption_revealed.set(ctx, 0);
    text_reveal_first.set(ctx, 0);
    s16 index = (s16)(game_flow(ctx).language() * caption_durations_per_language + line.duration_index());
    // The duration table is a plain array of bytes.
    s32 frames = guest_read8(ctx, caption_duration_table + (u32)(s32)index) * caption_duration_unit;
    caption_frames_left.set(ctx, frames);
    s32 count = mesh_chars(ctx);
    // An empty text would divide by zero; its whole duration is used as the time per character.
    caption_frames_per_char.set(ctx, count == 0 ? frames : guest_sdiv(frames, count).quot);
    reveal_delay_set(ctx);
}
}  // namespace

GUEST_FUNCTION(0x8004393c, caption_init, () -> void) {
    charge(ctx, 4);
    caption_enabled.set(ctx, 1);
    caption_current.set(ctx, 0);
}

GUEST_FUNCTION(0x80043950, caption_end, () -> void) {
    charge(ctx, 6);
    if (caption_enabled(ctx) == 0) return;
    call<caption_clear>(ctx);
    caption_enabled.set(ctx, 0);
}

GUEST_FUNCTION(0x800439e8, caption_clear, () -> void) {
    charge(ctx, 6);
    caption_current.set(ctx, 0);
    if (caption_mesh(ctx) != 0) call<font_text_mesh_free>(ctx, caption_mesh(ctx));
    caption_mesh.set(ctx, 0);
}

// Starts a caption set (with its voice clip); the first line comes on the
// next update.
GUEST_FUNCTION(0x8004397c, caption_start, (caption_record c) -> void) {
    charge(ctx, 16);
    // Drops the previous set's mesh as well, so its text cannot be drawn under the new set.
    call<caption_clear>(ctx);
    if (c.voice_clip() != 0) call<voice_clip_play>(ctx, c.voice_clip(), 0);
    caption_current.set(ctx, c.at);
    caption_line_index.set(ctx, -1);
    // A negative count makes caption_update call next_line, which raises the index from -1 to 0. A
    // set of no lines gets a last line of -1, so nothing is fetched.
    caption_frames_left.set(ctx, -1);
    caption_last_line.set(ctx, (s32)c.line_count() - 1);
    if (cutscene_current(ctx) != 0) {
        // cutscene_update calls caption_update only while this bit is set.
        cutscene_record r(ctx, cutscene_current(ctx));
        r.set_bits(cutscene_bits::captions);
    }
}

// Shows the current line and reveals it three characters at a time; a set
// with a voice clip stands still while the stream is not playing.
GUEST_FUNCTION(0x80043a24, caption_update, () -> void) {
    charge(ctx, 10);
    if (caption_current(ctx) == 0) return;
    caption_record c(ctx, caption_current(ctx));
    if (c.voice_clip() != 0 && !(music_state(ctx) & music_bits::playing)) return;
    // After the last line the count goes on falling, and that line's mesh is kept until
    // caption_clear.
    if (caption_frames_left(ctx) < 0 && caption_line_index(ctx) < caption_last_line(ctx)) next_line(ctx);
    if (caption_mesh(ctx) == 0) return;

    caption_frames_left.set(ctx, caption_frames_left(ctx) - 1);
    caption_reveal_delay.set(ctx, caption_reveal_delay(ctx) - 1);
    if (caption_reveal_delay(ctx) < 0) {
        // caption_revealed is the first character of the group now appearing: with 8 characters it
        // goes 0, 3, 6 and stays there.
        if (caption_revealed(ctx) + (s32)caption_reveal_step < mesh_chars(ctx))
            caption_revealed.set(ctx, caption_revealed(ctx) + (s32)caption_reveal_step);
        reveal_delay_set(ctx);
    }
    caption_speaker speaker(ctx, caption_speaker_entry(ctx));
    caption_line line = current_line(ctx);
    u32 layer = hud_view(ctx);
    call<font_text_draw_plain_id>(ctx, caption_name_font.address, speaker.name_id(), 0, layer, 2, 0);
    text_reveal_first.set(ctx, (u16)caption_revealed(ctx));
    // The end may lie past the text: the last window of 8 characters is 6 to 9.
    text_reveal_end.set(ctx, (u16)(caption_revealed(ctx) + (s32)caption_reveal_step));
    call<font_text_draw_id>(ctx, caption_text_font.address, line.text_id(), 0, layer, 2, caption_mesh(ctx), 0);
}
