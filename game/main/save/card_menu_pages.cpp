// The memory-card menu's pages: what each one draws and what the player's
// actions do on it.
#include "game/kernel/display.h"
#include "game/library/geometry.h"
#include "game/library/vblank.h"
#include "game/declarations/main/code_modules/code_modules_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/text/text.h"
#include "game/declarations/main/world/world.h"
#include "game/declarations/main/save/card_menu_decl.h"
#include "game/declarations/main/save/save_decl.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/declarations/main/sound/sound.h"
#include "game/records/menu_text_record.h"
#include "game/records/text_cursor.h"
#include "runtime/core/events.h"

namespace {
// draw_centered's frame: the copy cursor into the text buffer and the text
// drawing state.
struct centred_frame : guest_record {
    // The fields start at byte 16: the cursor word, then the text state from byte 20 up to the end
    // at 40.
    static constexpr u32 record_size = 16 + 24;
    GUEST_FIELD(u32, cursor, 16);
    GUEST_SUBRECORD(menu_text_state, block, 20);
    using guest_record::guest_record;
};

namespace colour {
// The words are laid out as highlight builds them: 0x02 on top, then blue, green, red. dim is (32,
// 128, 32), the lowest point of the highlight's pulse, and dimmer halves its green to 64.
constexpr u32 white = 0xffffff, dim = 0x2208020, dimmer = 0x2204020;
}
namespace action {
constexpr u16 up = 0x4, down = 0x8, back = 0x10, accept = 0x20;
}
namespace text {
constexpr u32 slot_names[2] = {345, 346};
constexpr u32 legend_back = 347, legend_choose = 362, legend_move = 835;
constexpr u32 looking = 371, no_card = 372, overwrite = 374, saving = 376, no_saves = 380, card_full = 381,
              choose_slot = 382, format_question = 383, formatting = 384, format_failed = 385, unformatted = 386,
              loading = 387, save_failed = 388, load_failed = 389, yes = 390, no = 391, load_question = 392,
              save_question = 393, list_heading = 373;
}
// List entry i is drawn at row 53 + 10 * i, so entry 2 lands on row 73.
constexpr u32 list_rows = 53, list_row_step = 10;

// Centred on the 512-pixel width with a shadow: the string is expanded into
// the packet buffer by the measuring and copied from there into the menu's
// 64-byte text buffer.
void draw_centered(guest_context& ctx, u32 colour_word, u32 string, u32 row) {
    charge(ctx, 20);
    const s32 width = (s32)call<text_format_measure>(ctx, string, debug_font(ctx, menu_font).glyphs(), 0);
    guest_frame_of<centred_frame> frame(ctx);
    frame->set_cursor(menu_text_buffer);
    // The expanded text lies at the packet write pointer, so it has to be copied out before
    // anything else is written there. The capacity keeps a long string inside the menu's buffer.
    call<text_copy_run>(ctx, frame->cursor_address(), packet_write_ptr(ctx), menu_text_capacity);
    const menu_text_state block = frame->block();
    block.set_font(menu_font);
    block.set_colour(colour_word);
    // A string 100 pixels wide starts at 256 - 50 = 206.
    block.set_x((s16)(256 - width / 2));
    block.set_y((s16)row);
    block.set_transparency_word(1);
    block.set_view(main_view(ctx));
    call<text_draw_shadowed>(ctx, block.at, menu_text_buffer);
}

menu_record open_menu(guest_context& ctx) { return menu_record(ctx, menu_active(ctx)); }
u32 chosen_slot(guest_context& ctx) { return menu_port(ctx) & 1; }

// Pulses between (32, 128, 32) and (96, 255, 64) once every 64 vertical blanks.
u32 highlight(guest_context& ctx) {
    // The low six bits of the tick count times 64 give 0 to 4032, one 4096-step turn in 64 ticks.
    const u32 index = 64 * ((u32)frame_tick_count(ctx) & 63);
    const s32 s = (s16)(sine_cosine_table(ctx, index) & 0xffff);
    // Moves the signed sine from -4096..4096 to 0..4096, so the weights below only add to each
    // base colour.
    const s32 c = (s + 4096) >> 1;
    // At the middle of the pulse c is 2048, which gives red 64, green 191 and blue 48. Green is
    // scaled by 127 and not 128 because its peak would otherwise be 256 and carry into the blue
    // byte.
    const u32 red = (u32)((64 * c + 0x20000) >> 12), green = (u32)((127 * c + 0x80000) >> 12),
              blue = (u32)((32 * c + 0x20000) >> 12);
    return 0x02000000u | blue << 16 | green << 8 | red;
}

void centred(guest_context& ctx, u32 colour_word, u32 id, u32 row) {
    call<text_draw_centered>(ctx, colour_word, id, row);
}

void legends(guest_context& ctx, u32 count) {
    // The order matters, since count takes texts from the front: 1 shows back, 2 adds choose and 3
    // adds move. Each text is paired with the layout of the same index.
    const u32 texts[3] = {text::legend_back, text::legend_choose, text::legend_move};
    for (u32 k = 0; k < count && k < 3; ++k)
        call<font_text_draw_id>(ctx, legend_layouts[k], texts[k], 0, main_view(ctx), 0, 0, 0);
}

void block_text(guest_context& ctx, u32 id) {
    call<font_text_draw_id>(ctx, menu_block_place, id, 0, main_view(ctx), 0, 0, 0);
}

// Draws the answer held in answer_yes with the highlight and the other one dim. It takes two rows,
// row and row + 10, so callers must leave both free.
void yes_no(guest_context& ctx, const menu_record& m, u32 row) {
    const bool yes = m.has(menu_bits::answer_yes);
    const u32 on = highlight(ctx);
    centred(ctx, yes ? on : colour::dim, text::yes, row);
    centred(ctx, yes ? colour::dim : on, text::no, row + 10);
}

// The cursor entry's title, or its label's text when it has no save number.
void entry_draw(guest_context& ctx, const save_list_entry& e, u32 colour_word, u32 row) {
    // A label is a text id and goes through the text table, while a title is already the address
    // of a string. That is why the two cases use different drawing calls.
    if (e.number() == -1)
        centred(ctx, colour_word, e.label(), row);
    else
        call<string_draw_centered>(ctx, colour_word, e.title_address(0), row);
}

// Reads the list of the slot chosen now, so the confirm pages show and test the same entry the
// list page left under its cursor.
save_list_entry cursor_entry(guest_context& ctx) {
    save_list l = save_lists(ctx, chosen_slot(ctx));
    return l.entry((u32)l.cursor());
}

void slot_page_draw(guest_context& ctx, const menu_record& m) {
    // Bit 0 stands for a card in slot 0 and bit 1 for one in slot 1, so 3 means both.
    const u32 presence = m.presence() & 3;
    if (presence == 0) {
        centred(ctx, colour::white, text::no_card, 128);
        legends(ctx, 1);
        return;
    }
    centred(ctx, colour::white, text::choose_slot, 118);
    u32 first, second;
    if (presence == 3) {
        // With two cards both names can be chosen: the current one pulses and the other is dim.
        const bool zero = chosen_slot(ctx) == 0;
        first = zero ? highlight(ctx) : colour::dim;
        second = zero ? colour::dim : highlight(ctx);
    } else {
        // With a single card its slot pulses whatever menu_port holds, and the empty slot gets the
        // darker colour.
        first = presence == 1 ? highlight(ctx) : colour::dimmer;
        second = presence == 2 ? highlight(ctx) : colour::dimmer;
    }
    centred(ctx, first, text::slot_names[0], 128);
    centred(ctx, second, text::slot_names[1], 138);
    // The move legend appears only with two cards, because up and down do nothing with one.
    legends(ctx, presence == 3 ? 3 : 2);
}

void list_page_draw(guest_context& ctx, const menu_record& m) {
    const u32 slot = chosen_slot(ctx);
    save_list l = save_lists(ctx, slot);
    // The no_saves flag counts only when loading. A card without saves is still a valid place to
    // save to, so save mode shows its entries as usual.
    const bool nothing = m.has(menu_bits::load_mode) && (m.slot_flags(slot) & slot_bits::no_saves);
    centred(ctx, colour::white, nothing ? text::no_saves : text::list_heading, 40);
    legends(ctx, 1);
    // Counts the rows drawn brighter than dimmer. One such row earns the choose legend and a
    // second one the move legend; when nothing can be loaded the count stays 0 and only back is
    // shown.
    u32 lit = 0;
    const u32 on = highlight(ctx);
    for (u32 i = 0; i < save_list::entry_count; ++i) {
        charge(ctx, 12);
        save_list_entry e = l.entry(i);
        u32 c = colour::dimmer;
        if (!nothing) {
            if ((s32)i == l.cursor())
                c = on;
            else if (e.selectable())
                c = colour::dim;
        }
        if (c != colour::dimmer) ++lit;
        entry_draw(ctx, e, c, list_rows + list_row_step * i);
    }
    if (lit >= 1) call<font_text_draw_id>(ctx, legend_layouts[1], text::legend_choose, 0, main_view(ctx), 0, 0, 0);
    if (lit > 1) call<font_text_draw_id>(ctx, legend_layouts[2], text::legend_move, 0, main_view(ctx), 0, 0, 0);
}

// The page given here is the index of the matched draw handler, not necessarily the menu's page
// number. Pages 0, 6, 7 and 11 show a message without any button legends.
void page_body_draw(guest_context& ctx, const menu_record& m, u32 page) {
    switch (page) {
    case 0: centred(ctx, colour::white, text::looking, 128); break;
    case 1: slot_page_draw(ctx, m); break;
    case 2: list_page_draw(ctx, m); break;
    case 3:
        centred(ctx, colour::white, text::load_question, 118);
        // The entry in question takes row 128, which pushes the answers to 138 and 148. Page 4
        // names no entry and puts its answers one row higher.
        entry_draw(ctx, cursor_entry(ctx), highlight(ctx), 128);
        yes_no(ctx, m, 138);
        legends(ctx, 3);
        break;
    case 4:
        centred(ctx, colour::white, text::save_question, 118);
        yes_no(ctx, m, 128);
        legends(ctx, 3);
        break;
    case 5:
        centred(ctx, colour::white, text::overwrite, 118);
        entry_draw(ctx, cursor_entry(ctx), highlight(ctx), 128);
        yes_no(ctx, m, 138);
        legends(ctx, 3);
        break;
    case 6: centred(ctx, colour::white, text::loading, 128); break;
    case 7: block_text(ctx, text::saving); break;
    case 8:
        centred(ctx, colour::white, text::no_saves, 128);
        legends(ctx, 1);
        break;
    case 9:
        block_text(ctx, text::card_full);
        legends(ctx, 1);
        break;
    case 10:
        block_text(ctx, text::format_question);
        yes_no(ctx, m, 128);
        legends(ctx, 3);
        break;
    case 11: centred(ctx, colour::white, text::formatting, 128); break;
    case 12:
    case 13:
    case 14:
    case 15: {
        // Indexed by page - 12, so the order must follow the case numbers: page 14, for example,
        // picks format_failed.
        const u32 ids[4] = {text::load_failed, text::save_failed, text::format_failed, text::unformatted};
        centred(ctx, colour::white, ids[page - 12], 128);
        legends(ctx, 1);
        break;
    }
    default: break;
    }
}

// ---------------------------------------------------------------- input

struct directions {
    bool up = false, down = false;
};

// Held directions repeat through the counter; a press moves at once.
directions directions_read(guest_context& ctx) {
    directions d;
    // Up and down are tested separately, so both can be set in one frame. A fresh press counts as
    // a move whatever the counter holds.
    const u16 held = input_held_bits(ctx), pressed = input_pressed_bits(ctx);
    if (held & action::up) {
        menu_repeat_counter.set(ctx, (u16)(menu_repeat_counter(ctx) - 1));
        d.up = menu_repeat_counter(ctx) == 0 || (pressed & action::up);
    }
    if (held & action::down) {
        menu_repeat_counter.set(ctx, (u16)(menu_repeat_counter(ctx) - 1));
        d.down = menu_repeat_counter(ctx) == 0 || (pressed & action::down);
    }
    return d;
}

void play(guest_context& ctx, u32 sound) {
    call<sound_play>(ctx, sound, 0, 0, 0, 0);
}

// A page that moves on up or down: the cursor sound and a longer wait
// before the held direction repeats; a frame without a move rests the counter.
bool moved(guest_context& ctx, bool move) {
    if (move) {
        play(ctx, cursor_sound);
        menu_repeat_counter.set(ctx, (u16)(menu_repeat_counter(ctx) + 2));
    } else {
        menu_repeat_counter.set(ctx, 6);
    }
    // Handing the argument back lets a caller play the sound and test for the move in one
    // condition.
    return move;
}

bool pressed(guest_context& ctx, u16 bits) { return (input_pressed_bits(ctx) & bits) != 0; }

// Leaves the page number alone and only changes the menu's state, unlike the load and save
// questions, which step back by setting page 2.
void restart(guest_context& ctx, const menu_record& m) {
    play(ctx, select_sound);
    m.set_state(menu_state::restart);
}

void toggle(guest_context& ctx, const menu_record& m, const directions& d) {
    // With two answers, up and down mean the same thing: either one flips the bit.
    if (moved(ctx, d.up || d.down)) m.set_flags(m.flags() ^ menu_bits::answer_yes);
}

void slot_page_input(guest_context& ctx, const menu_record& m, const directions& d) {
    // Back is tested before the card presence, so the menu can be left with no card inserted, and
    // it wins over accept in the same frame.
    if (pressed(ctx, action::back)) {
        play(ctx, select_sound);
        // Or-ing keeps result bits that are already set; the other result writes in these pages do
        // the same.
        menu_result_flags.set(ctx, menu_result_flags(ctx) | menu_result::left);
        m.set_state(menu_state::close);
        return;
    }
    u32 slot;
    switch (m.presence()) {
    // With no card the cursor is set to -1 for no slot, and accept is not looked at.
    case 0: menu_port_cursor.set(ctx, -1); return;
    case 1: slot = 0; break;
    case 2: slot = 1; break;
    case 3:
        // Flips only bit 0, the bit chosen_slot reads. The slot is fetched after the flip, so
        // accept in the same frame takes the new choice.
        if (moved(ctx, d.up || d.down)) menu_port.set(ctx, (u16)(menu_port(ctx) ^ 1));
        slot = chosen_slot(ctx);
        break;
    default: return;
    }
    menu_port_cursor.set(ctx, (s16)slot);
    if (pressed(ctx, action::accept)) {
        call<menu_port_choose>(ctx, slot);
        play(ctx, select_sound);
    }
}

// The cursor passes over entries that cannot be chosen; it stops after one
// round when none can.
s32 cursor_step(const save_list& l, s32 cursor, s32 step) {
    // A step past either end wraps, so going up from entry 0 reaches the last one. The starting
    // entry is the last one tried, so when no entry is selectable the cursor comes back to where
    // it began.
    for (u32 tries = 0; tries < save_list::entry_count; ++tries) {
        cursor += step;
        if (cursor < 0) cursor = (s32)save_list::entry_count - 1;
        if (cursor >= (s32)save_list::entry_count) cursor = 0;
        if (l.entry((u32)cursor).selectable()) break;
    }
    return cursor;
}

void list_input(guest_context& ctx, const menu_record& m, bool load, const directions& d) {
    const u32 slot = chosen_slot(ctx);
    save_list l = save_lists(ctx, slot);
    // With nothing to load, movement and accept are skipped and only back works, matching what
    // list_page_draw shows.
    if (!(load && (m.slot_flags(slot) & slot_bits::no_saves))) {
        if (moved(ctx, d.up || d.down)) {
            if (d.up) l.set_cursor(cursor_step(l, l.cursor(), -1));
            if (d.down) l.set_cursor(cursor_step(l, l.cursor(), 1));
        }
        // The entry is tested again because the cursor can rest on one that is not selectable when
        // the whole list has none.
        if (pressed(ctx, action::accept) && l.entry((u32)l.cursor()).selectable()) {
            play(ctx, select_sound);
            m.set_page(load ? 3 : 4);
            // The question opens on no, so pressing accept twice in a row does not confirm it. The
            // return keeps back from being handled in the same frame.
            m.clear_bits(menu_bits::answer_yes);
            return;
        }
    }
    if (pressed(ctx, action::back)) restart(ctx, m);
}

void load_confirm_input(guest_context& ctx, const menu_record& m, const directions& d) {
    // Runs before accept is read, so a move and an accept in one frame act on the new answer.
    toggle(ctx, m, d);
    if (pressed(ctx, action::accept)) {
        play(ctx, select_sound);
        if (m.has(menu_bits::answer_yes)) {
            // Only flags and the page change here. Unlike saving and formatting, a confirmed load
            // does not set the menu's state.
            m.set_bits(menu_bits::load_wanted);
            m.set_page(6);
            menu_result_flags.set(ctx, menu_result_flags(ctx) | menu_result::load);
        } else {
            m.set_page(2);
        }
    } else if (pressed(ctx, action::back)) {
        play(ctx, select_sound);
        m.set_page(2);
    }
}

void save_confirm_input(guest_context& ctx, const menu_record& m, const directions& d) {
    toggle(ctx, m, d);
    if (pressed(ctx, action::accept)) {
        play(ctx, select_sound);
        if (!m.has(menu_bits::answer_yes)) {
            m.set_page(2);
        } else if (cursor_entry(ctx).label() == save_label::empty) {
            // An empty entry has nothing to lose, so the file is created without a second
            // question.
            menu_result_flags.set(ctx, menu_result_flags(ctx) | menu_result::save);
            m.set_state(menu_state::create);
            m.set_page(7);
        } else {
            // A taken entry needs the overwrite question as well. The answer is cleared so that
            // the yes just given does not carry over to it.
            m.set_page(5);
            m.clear_bits(menu_bits::answer_yes);
        }
    } else if (pressed(ctx, action::back)) {
        play(ctx, select_sound);
        m.set_page(2);
    }
}

void overwrite_confirm_input(guest_context& ctx, const menu_record& m, const directions& d) {
    toggle(ctx, m, d);
    const bool accept = pressed(ctx, action::accept);
    if (!accept && !pressed(ctx, action::back)) return;
    play(ctx, select_sound);
    // Only accept with yes writes. Answering no and pressing back both return to the save
    // question, again with no selected.
    if (accept && m.has(menu_bits::answer_yes)) {
        menu_result_flags.set(ctx, menu_result_flags(ctx) | menu_result::save);
        m.set_state(menu_state::write);
        m.set_page(7);
    } else {
        m.set_page(4);
        m.clear_bits(menu_bits::answer_yes);
    }
}

void format_confirm_input(guest_context& ctx, const menu_record& m, const directions& d) {
    toggle(ctx, m, d);
    const bool accept = pressed(ctx, action::accept);
    if (accept && m.has(menu_bits::answer_yes)) {
        play(ctx, select_sound);
        menu_result_flags.set(ctx, menu_result_flags(ctx) | menu_result::format);
        m.set_state(menu_state::format);
        m.set_page(11);
    } else if (accept || pressed(ctx, action::back)) {
        restart(ctx, m);
    }
}
}  // namespace

// Takes a text id and looks up its string; string_draw_centered takes the string's address
// directly. Both share draw_centered.
GUEST_FUNCTION(0x8005b738, text_draw_centered, (u32 colour_word, u32 id, u32 row) -> void) {
    charge(ctx, 10);
    draw_centered(ctx, colour_word, text_table(ctx, id), row);
}

GUEST_FUNCTION(0x8005b7fc, string_draw_centered, (u32 colour_word, u32 string, u32 row) -> void) {
    charge(ctx, 10);
    draw_centered(ctx, colour_word, string, row);
}

GUEST_FUNCTION(0x8005b8ac, menu_page_draw, () -> void) {
    charge(ctx, 12);
    menu_record m = open_menu(ctx);
    const u32 page = m.page();
    // Both handler tables are indexed by page, so a number outside them has to stop here.
    if (page >= menu_page_count) return;
    // Pages 0 and 1 come before a slot is picked, so they carry no slot name at the top.
    if (page >= 2 && page <= 15) centred(ctx, colour::white, text::slot_names[chosen_slot(ctx)], 20);
    // The table decides what is drawn, not the page number: the handler's address is searched
    // among the known ones and its index selects the body. If the table gave page 9 the handler of
    // page 2, the list would be drawn.
    const u32 handler = menu_page_draw_table(ctx, page);
    u32 k = 0;
    while (k < menu_page_count && menu_page_handler::draw[k] != handler) ++k;
    // No known handler matched, so the address itself is called.
    if (k == menu_page_count)
        call_address(ctx, handler);
    else
        page_body_draw(ctx, m, k);
}

// Input goes by this argument, while list_page_draw goes by the menu record's load_mode bit. The
// two must agree, or the list would react differently from what it shows.
GUEST_FUNCTION(0x8005c3fc, menu_page_input, (u32 load_mode) -> void) {
    const bool load = load_mode != 0;
    charge(ctx, 16);
    menu_record m = open_menu(ctx);
    // Read once per call, because each reading counts the repeat counter down while a direction is
    // held.
    const directions d = directions_read(ctx);
    const u32 page = m.page();
    if (page >= menu_page_count) return;
    using namespace menu_page_handler;
    const u32 handler = menu_page_input_table(ctx, page);
    switch (handler) {
    case input_none: break;
    case input_slots: slot_page_input(ctx, m, d); break;
    case input_list: list_input(ctx, m, load, d); break;
    case input_load_confirm:
        // Pages that belong to one mode ignore input in the other.
        if (load) load_confirm_input(ctx, m, d);
        break;
    case input_save_confirm:
        if (!load) save_confirm_input(ctx, m, d);
        break;
    case input_overwrite_confirm:
        if (!load) overwrite_confirm_input(ctx, m, d);
        break;
    case input_load_back:
        if (load && pressed(ctx, action::back)) restart(ctx, m);
        break;
    case input_save_back:
        if (!load && pressed(ctx, action::back)) restart(ctx, m);
        break;
    case input_format_confirm:
        if (!load) format_confirm_input(ctx, m, d);
        break;
    case input_back:
        if (pressed(ctx, action::back)) restart(ctx, m);
        break;
    // An unknown handler is called by address and receives the mode as exactly 1 or 0.
    default: call_address(ctx, handler, load ? 1u : 0u); break;
    }
}
