// What the files of the font text library share.
#pragma once
#include <algorithm>

#include "game/kernel/heap.h"
#include "game/kernel/texture_sets.h"
#include "game/declarations/main/text/text.h"
#include "game/records/texture_set.h"
#include "runtime/core/events.h"
#include "runtime/core/memory.h"

namespace text_detail {

// A size scaled by the state's scale byte (16 = 1:1).
inline s32 scaled(const text_layout& state, s32 size) { return (size * (s32)state.scale()) >> 4; }

inline font_descriptor font_of(const text_layout& state) { return font_descriptor(*state.ctx, state.font()); }
inline font_glyph_set glyph_set_of(const text_layout& state) {
    return font_glyph_set(*state.ctx, font_of(state).glyph_set());
}
// The scaled line height of the font.
inline s32 glyph_line_height(const text_layout& state) { return scaled(state, glyph_set_of(state).height()); }

// The texture slot record in slot `index` of the texture slot table.
inline u32 texture_entry(guest_context& ctx, u32 index) {
    return guest_read32(ctx, texture_slot_table(ctx) + 4 * index);
}

// The glyphs room is made for: the measured count, else the font's capacity.
inline u32 glyph_room(const text_layout& state) {
    if (state.block() != 0) return text_glyph_block(*state.ctx, state.block()).glyph_count();
    return font_of(state).glyph_capacity();
}

inline bool measuring(const text_layout& state) { return (state.flags() & font_flag::measuring) != 0; }
inline void set_flags(const text_layout& state, u32 set, u32 clear) {
    state.set_flags((state.flags() & ~clear) | set);
}

// The measuring pass's block, made on first need; 0 when the heap is full
// (the text is then drawn unmeasured). Lines the pass has already ended
// before the block existed are recorded as empty lines.
inline u32 measured_block(const text_layout& state) {
    guest_context& ctx = *state.ctx;
    if (state.block() != 0) return state.block();
    const u32 at = call<heap_alloc>(ctx, text_glyph_block::record_size, text_block_heap_tag);
    if (at == 0) return 0;
    const text_glyph_block b(ctx, at);
    state.set_block(at);
    b.set_word_count(0);
    b.set_word_break(1);
    b.set_count_sum(0);
    b.set_glyph_count(0);
    const s32 ended = std::min<s32>(state.line(), (s32)text_glyph_block::line_capacity);
    for (s32 l = 0; l < ended; ++l) {
        const text_line_entry e = b.line((u32)l);
        e.set_width(0);
        e.set_height((u8)glyph_line_height(state));
        e.set_alignment((u8)(state.alignment() >> 4));
    }
    b.set_line_count((u8)std::max<s32>(ended, 0));
    return at;
}

}  // namespace text_detail
