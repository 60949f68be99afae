/*
 * Drives the memory card menu as a state machine whose whole state sits in one heap record, found
 * through menu_active. On each menu_update the page is drawn and input handled, then the card
 * manager is asked about its current operation: a finished one goes to menu_card_done, which folds
 * the result into the slot's flags, and an answer of -1 lets run_state take one step. States that
 * start a card operation set the following state at once, and that state runs after the operation
 * has been reported. The scan state checks both slots, loads their directories and is the place
 * other states come back to through menu_return_to_scan. The record must exist before any state
 * runs; menu_init creates or resets it, and menu_close frees it.
 */
#include "game/declarations/main/save/card_menu_decl.h"

#include "game/kernel/display.h"
#include "game/kernel/heap.h"
#include "game/library/card_manager.h"
#include "game/library/clib.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/save/save_decl.h"
#include "game/records/gpu_packet.h"
#include "game/records/render_view.h"
#include "runtime/core/events.h"
#include "runtime/core/log.h"

namespace {
constexpr u32 image_bytes = save_image::record_size;
// Slot 0 gives 0 and slot 1 gives 16. menu_card_done undoes this with a shift by 4 to learn which
// slot a result belongs to, so the two must change together.
constexpr u16 port_code_of(u32 slot) { return (u16)(16 * slot); }

// Reads the record's address afresh on each call. With no menu open the address is 0, which
// menu_close tests through m.at.
menu_record open_menu(guest_context& ctx) { return menu_record(ctx, menu_active(ctx)); }
// The mask keeps the result at 0 or 1, so it can index the per-slot fields.
u32 chosen_slot(guest_context& ctx) { return menu_port(ctx) & 1; }
bool in_load_mode(const menu_record& m) { return m.has(menu_bits::load_mode); }

// A card operation's frame: the file name at +24.
struct card_call_frame : guest_record {
    static constexpr u32 record_size = 48;
    GUEST_ARRAY(u8, name, 24, 24);
    using guest_record::guest_record;
};

// The file name of save number n (also sets the port code to the chosen slot's).
u32 build_name(guest_context& ctx, const guest_frame_of<card_call_frame>& frame, s16 number) {
    // Because this call changes the port code, callers read m.port_code() after it, as
    // read_file_start does when it passes the code on.
    call<save_file_name_build>(ctx, frame->name_address(), number);
    return frame->name_address();
}

// title_take's frame: the card title with two ending zero bytes.
struct title_frame : guest_record {
    // The 16 bytes in front of the text and the 8 behind it are part of the frame size; the text
    // uses two of those 8 for its ending zeros.
    static constexpr u32 record_size = 16 + menu_limits::title_source_bytes + 8;
    GUEST_ARRAY(u8, text, 16, menu_limits::title_source_bytes + 2);
    using guest_record::guest_record;
};

// menu_update's frame: the operation the card manager finished and its result.
struct sync_frame : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_FIELD(u32, operation, 16);
    GUEST_FIELD(u32, result, 20);
    using guest_record::guest_record;
};

void read_file_start(guest_context& ctx, const menu_record& m, s16 number, u32 buffer) {
    // The name lives in this frame, so the frame has to stay in scope until the read has been
    // started.
    guest_frame_of<card_call_frame> frame(ctx);
    u32 name = build_name(ctx, frame, number);
    call<card_file_read_start>(ctx, (u32)m.port_code(), name, buffer, 0, image_bytes);
}

// One of the saves found on the slot's card gave no usable image.
void mark_damaged(guest_context& ctx, const menu_record& m, u32 slot, s32 i) {
    save_list_entry e = save_lists(ctx, slot).entry((u32)i);
    // When saving, the entry keeps its selectable flag, so the player may still pick it to be
    // overwritten.
    if (in_load_mode(m)) e.set_selectable(0);
    e.set_label(save_label::damaged);
    // This clears the number shown in the list. The record's own file_number stays, so the file's
    // name can still be built.
    e.set_number(-1);
    m.set_save_count(slot, (u16)(m.save_count(slot) - 1));
    // The count is stored unsigned but tested as signed: taking 1 from 0 stores 65535, which reads
    // as -1 and still counts as no saves.
    if ((s16)m.save_count(slot) < 1) m.set_slot_flags(slot, m.slot_flags(slot) | slot_bits::no_saves);
}

// The card library's result codes choose the outcome of a directory load and
// of a create; the executable's result tables name the outcome by a case
// address, so codes whose table entries agree share the outcome of the code
// that means it.
template <size_t N>
u32 outcome_by_table(guest_context& ctx, const guest_array<u32>& table, u32 code, const u32 (&anchors)[N],
                     u32 fallback) {
    // The table is read without a bounds check, so callers limit the code first: menu_card_done
    // drops results above 4, and create returns for anything outside 0 to 7. Anchors are tried in
    // order and the first with an equal entry wins.
    const u32 entry = table(ctx, code);
    for (u32 anchor : anchors)
        if (table(ctx, anchor) == entry) return anchor;
    return fallback;
}

// ---------------------------------------------------------------- scan

u32 after_check(guest_context& ctx, const menu_record& m, u32 slot) {
    // A slot that needs nothing more moves on to step 3 (after slot 0) or step 6 (after slot 1). A
    // directory load goes through step 2 or 5 instead, which waits for the result.
    const u32 f = m.slot_flags(slot);
    const u32 next_slot = slot == 0 ? 3 : 6;
    if (f & slot_bits::no_card) {
        m.set_presence(m.presence() & ~(1u << slot));
        // card_ports_rescan is what sets reevaluate, on both slots together, and it sends the scan
        // to step 13 instead of on to the next slot.
        return (f & slot_bits::reevaluate) ? 13 : next_slot;
    }
    // A directory that is already known isn't loaded again, so repeated scans of an unchanged card
    // cost just the check.
    if (f & slot_bits::dir_read) return next_slot;
    m.set_port_code(port_code_of(slot));
    call<card_load_dir_start>(ctx, (u32)port_code_of(slot));
    return slot == 0 ? 2 : 5;
}

u32 after_dir(const menu_record& m, u32 slot) {
    // The presence bit is set once the directory result has been accepted. After a first
    // unformatted result dir_read is still clear, so the bit waits for a later pass.
    if (m.slot_flags(slot) & slot_bits::dir_read) m.set_presence(m.presence() | (1u << slot));
    return slot == 0 ? 3 : 6;
}

void scan_evaluate(guest_context& ctx, const menu_record& m) {
    constexpr u32 known = slot_bits::no_card | slot_bits::dir_read;
    // Both slots must have settled, as empty or as read. Otherwise the state stays at scan and the
    // next pass tries again; a first unformatted result relies on this to get its second directory
    // load.
    if (!(m.slot_flags(0) & known) || !(m.slot_flags(1) & known)) return;
    const u32 slot = chosen_slot(ctx);
    // The first completed scan after menu_init leads to the slot page. Later ones come through
    // menu_return_to_scan, which sets rescanning, and so leave the current page alone unless a
    // case below applies.
    if (!m.has(menu_bits::rescanning)) {
        m.set_state(menu_state::slot_page);
    } else if (m.has(menu_bits::load_wanted)) {
        // Freeing first also sets the read buffer addresses to 0, which makes menu_load_start
        // allocate a new one.
        call<menu_buffers_free>(ctx);
        call<menu_load_start>(ctx);
    } else if (m.has(menu_bits::slot_chosen) && (m.slot_flags(slot) & slot_bits::no_card)) {
        if (m.slot_flags(slot) & slot_bits::reevaluate)
            m.set_state(menu_state::slot_page);
        else
            m.clear_bits(menu_bits::slot_chosen);
    } else if (m.has(menu_bits::slot_page_shown) && m.presence() != 0) {
        m.clear_bits(menu_bits::slot_page_shown);
    }
}

void scan(guest_context& ctx, const menu_record& m) {
    using namespace menu_scan_handler;
    const s32 step = m.scan_step();
    // The unsigned comparison sends a negative step to wait_frame as well, so no step outside the
    // table is looked up.
    const u32 handler = (u32)step < scan_steps ? menu_scan_table(ctx, (u32)step) : wait_frame;
    charge(ctx, 8);
    s32 next;
    switch (handler) {
    case check_0:
    case check_1: {
        const u32 slot = handler == check_0 ? 0 : 1;
        m.set_port_code(port_code_of(slot));
        call<card_check_start>(ctx, (u32)port_code_of(slot));
        next = slot == 0 ? 1 : 4;
        break;
    }
    case after_check_0: next = (s32)after_check(ctx, m, 0); break;
    case after_check_1: next = (s32)after_check(ctx, m, 1); break;
    case after_dir_0: next = (s32)after_dir(m, 0); break;
    case after_dir_1: next = (s32)after_dir(m, 1); break;
    case evaluate:
        scan_evaluate(ctx, m);
        // The next pass begins again with slot 0, even if the evaluation has just moved the menu
        // to another state.
        next = 0;
        break;
    case wait_frame: next = step + 1; break;
    default:
        // A handler that isn't one of the known ones runs by its address, and the step stays as
        // that handler leaves it.
        call_address(ctx, handler);
        return;
    }
    m.set_scan_step(next);
}

// ---------------------------------------------------------------- states

void title_read(guest_context& ctx, const menu_record& m) {
    // Title reading handles one save at a time: this state starts the read, image_check takes the
    // title, picks the next save and comes back here until the list is done.
    if (!m.has(menu_bits::reading_titles)) return;
    const u32 slot = chosen_slot(ctx);
    m.set_port_code(port_code_of(slot));
    call<save_image_buffer_alloc>(ctx);
    m.set_page(0);
    const s32 i = m.entry(slot);
    // The entry was chosen by save_list_build (the first save) or by image_check (the following
    // ones), so it names a directory entry with a file number.
    read_file_start(ctx, m, m.file_number(slot, (u32)i), m.image_buffer());
    m.set_state(menu_state::image_check);
}

// The title is two-byte text from the card: at most the 64 bytes of the
// image's title field are converted, so it always fits the list's field.
void title_take(guest_context& ctx, const menu_record& m, u32 slot, s32 i) {
    guest_frame_of<title_frame> frame(ctx);
    const save_image image(ctx, m.image_buffer());
    // The title is copied out first because a full title field has no end mark of its own. The two
    // zeros after it stop the conversion at a two-byte character boundary.
    for (u32 k = 0; k < menu_limits::title_source_bytes; ++k) frame->set_text(k, image.title(k));
    frame->set_text(menu_limits::title_source_bytes, 0);
    frame->set_text(menu_limits::title_source_bytes + 1, 0);
    charge(ctx, 2 * menu_limits::title_source_bytes);
    call<text_from_double_byte>(ctx, frame->text_address(), save_lists(ctx, slot).entry((u32)i).title_address(0), 1);
}

// Serves two paths, told apart by the read_back bit: checking a file just written, and collecting
// titles for the list. A bad image costs one retry in both.
void image_check(guest_context& ctx, const menu_record& m) {
    const u32 slot = chosen_slot(ctx);
    const s32 i = m.entry(slot);
    const u32 ok = call<save_image_check>(ctx, m.image_buffer());
    if (ok && m.has(menu_bits::read_back)) {
        // The save bit marks a save whose outcome is still open. If it were left set, the next
        // menu_init would show page 13.
        menu_result_flags.set(ctx, menu_result_flags(ctx) & ~menu_result::save);
        m.set_state(menu_state::close);
        return;
    }
    if (ok) {
        title_take(ctx, m, slot, i);
    } else {
        const s16 left = (s16)(m.retries() - 1);
        m.set_retries((u16)left);
        if (m.has(menu_bits::read_back)) {
            // Retries start at 3, so two failed checks leave 2 and then 1 and write again; the
            // third leaves 0 and gives up. That makes three writes at most.
            if (left < 1) {
                m.set_page(13);
                call<menu_return_to_scan>(ctx);
            } else {
                // image_ready is still set, so write sends the same copy again without building a
                // new image.
                m.set_state(menu_state::write);
            }
            return;
        }
        // The same count applies to titles: three reads of one file, then the entry is marked
        // damaged and the pass carries on with the next save.
        if (left >= 1) {
            m.set_state(menu_state::title_read);
            return;
        }
        mark_damaged(ctx, m, slot, i);
    }
    if (!m.has(menu_bits::reading_titles)) return;
    // Entries numbered -1 hold no save of this game and are skipped. With saves in entries 2 and
    // 5, entry 2 is followed by 5, and after 5 the search runs past 14 and ends the pass.
    s32 next = i + 1;
    while (next < (s32)menu_record::dir_entries && m.file_number(slot, (u32)next) == -1) ++next;
    if (next > 14) {
        m.set_page(2);
        m.clear_bits(menu_bits::reading_titles);
        call<menu_return_to_scan>(ctx);
        return;
    }
    m.set_entry(slot, (s16)next);
    // Each save gets its own three attempts, whatever the one before it used up.
    m.set_retries(3);
    m.set_page(0);
    m.set_state(menu_state::title_read);
    m.set_bits(menu_bits::reading_titles);
}

void load_check(guest_context& ctx, const menu_record& m) {
    const u32 slot = chosen_slot(ctx);
    const u32 f = m.slot_flags(slot);
    // The slot's flags are tested again here because the card may have gone since menu_load_start
    // tested them.
    if ((f & (slot_bits::no_card | slot_bits::unformatted)) || !(f & slot_bits::has_saves)) {
        m.set_bits(menu_bits::load_refused);
    } else if (call<save_image_check>(ctx, m.read_buffer(slot))) {
        m.set_slot_flags(slot, m.slot_flags(slot) | slot_bits::loaded_from);
        call<save_record_transfer>(ctx, 1);
        menu_result_flags.set(ctx, menu_result_flags(ctx) & ~menu_result::load);
        // menu_close looks at this bit to send the game flow on to the loaded game, so it must be
        // set before the close state runs.
        m.set_bits(menu_bits::loaded);
        m.clear_bits(menu_bits::load_wanted);
        m.set_state(menu_state::close);
        return;
    } else {
        const s16 left = (s16)(m.retries() - 1);
        m.set_retries((u16)left);
        const s32 i = m.entry(slot);
        // The limit is -1 here, not 0 as in image_check: starting from 3, the values 2, 1 and 0
        // each start another read, so the file is read up to four times.
        if (left != -1) {
            m.set_port_code(port_code_of(slot));
            read_file_start(ctx, m, m.file_number(slot, (u32)i), m.read_buffer(slot));
            // The state is left at load_check, which tests the buffer again once this read has
            // finished.
            return;
        }
        mark_damaged(ctx, m, slot, i);
        m.set_bits(menu_bits::load_refused);
        m.set_page(12);
        call<menu_return_to_scan>(ctx);
    }
    m.set_state(menu_state::scan);
    m.clear_bits(menu_bits::load_wanted);
}

s32 cursor_entry(guest_context& ctx, u32 slot) { return save_lists(ctx, slot).cursor(); }

void write(guest_context& ctx, const menu_record& m) {
    const u32 slot = chosen_slot(ctx);
    const u32 f = m.slot_flags(slot);
    const s32 cursor = cursor_entry(ctx, slot);
    // An unformatted card can't be written. Loading shows page 15; saving shows page 10 with the
    // answer reset, so that a yes left from earlier can't count as consent.
    if (f & slot_bits::unformatted) {
        if (in_load_mode(m)) {
            m.set_page(15);
        } else {
            m.set_page(10);
            m.clear_bits(menu_bits::answer_yes);
        }
        call<menu_return_to_scan>(ctx);
        return;
    }
    if (f & slot_bits::has_saves) {
        m.set_port_code(port_code_of(slot));
        // The image is built once per save. The retry count is set inside this test too: if each
        // retry set it back to 3, a card that keeps failing would be written without end.
        if (!m.has(menu_bits::image_ready)) {
            m.set_bits(menu_bits::image_ready);
            m.set_retries(3);
            call<save_data_build>(ctx);
            call<save_record_transfer>(ctx, 0);
            call<save_header_build>(ctx);
            // The write uses its own copy because read_back loads the file into image_buffer,
            // which destroys the image built there.
            call<mem_copy>(ctx, m.write_copy(), m.image_buffer(), image_bytes);
        }
        guest_frame_of<card_call_frame> frame(ctx);
        u32 name = build_name(ctx, frame, m.file_number(slot, (u32)cursor));
        call<card_file_write_start>(ctx, (u32)m.port_code(), name, m.write_copy(), 0, image_bytes);
        m.set_state(menu_state::read_back);
        return;
    }
    if (save_lists(ctx, slot).entry((u32)cursor).label() == save_label::damaged) {
        guest_frame_of<card_call_frame> frame(ctx);
        u32 name = build_name(ctx, frame, m.file_number(slot, (u32)cursor));
        call<card_file_delete>(ctx, (u32)m.port_code(), name);
        m.set_slot_flags(slot, (f & ~(slot_bits::has_saves | slot_bits::loaded_from)) | slot_bits::free_block);
    }
    // A card without a save goes from here to create, which sets has_saves and returns to write;
    // the second pass then takes the branch above and writes the data.
    m.set_state(menu_state::create);
}

void read_back(guest_context& ctx, const menu_record& m) {
    const u32 slot = chosen_slot(ctx);
    // Must be set before image_check runs, or the image would be treated as a title read.
    m.set_bits(menu_bits::read_back);
    m.set_port_code(port_code_of(slot));
    read_file_start(ctx, m, m.file_number(slot, (u32)cursor_entry(ctx, slot)), m.image_buffer());
    m.set_state(menu_state::image_check);
}

void create(guest_context& ctx, const menu_record& m) {
    const u32 slot = chosen_slot(ctx);
    // The number comes from save_list_build, one above the highest found on the card, or from the
    // previous run of this state.
    const s16 n = m.next_number(slot);
    // Save names hold four digits: a card whose numbers have run out gets no
    // new save (the save fails as a failed write does).
    if (n < 0 || n > menu_limits::highest_file_number) {
        log_printf("memcard: no file number left on the card in slot %u\n", slot);
        m.set_page(13);
        call<menu_return_to_scan>(ctx);
        return;
    }
    guest_frame_of<card_call_frame> frame(ctx);
    u32 name = build_name(ctx, frame, n);
    // Stored under the cursor's entry so that write and read_back build the same name as the file
    // created here.
    m.set_file_number(slot, (u32)cursor_entry(ctx, slot), n);
    // The number is used up whatever the result, so each new run tries a new name. If 7 turns out
    // to exist, the next run tries 8.
    m.set_next_number(slot, (s16)(n + 1));
    const s32 r = (s32)call<card_file_create>(ctx, (u32)m.port_code(), name, 1);
    if (r < 0 || r > 7) return;  // busy: the create runs again
    constexpr u32 created = 0, no_card = card_result::no_card, rescan = card_result::new_card,
                  again = card_result::exists;
    // Applies when the code's table entry equals none of the four anchors: a changed card is
    // scanned again, other codes repeat the create.
    const u32 fallback = r == card_result::changed ? rescan : again;
    switch (outcome_by_table(ctx, menu_create_result_table, (u32)r, {created, no_card, rescan, again}, fallback)) {
    case created:
        // has_saves is what makes write take its writing branch; without it write would come
        // straight back here.
        m.set_slot_flags(slot, (m.slot_flags(slot) & ~slot_bits::free_block) | slot_bits::has_saves);
        m.set_state(menu_state::write);
        break;
    case no_card:
        m.set_slot_flags(slot, slot_bits::no_card);
        m.set_state(menu_state::restart);
        break;
    case rescan: call<menu_return_to_scan>(ctx); break;
    default: break;  // the create runs again at the next idle frame
    }
}

void format(guest_context& ctx, const menu_record& m) {
    const u32 slot = chosen_slot(ctx);
    m.set_port_code(port_code_of(slot));
    if (call<card_format>(ctx, (u32)m.port_code()) != 0) {
        m.set_page(14);
        call<menu_return_to_scan>(ctx);
    } else {
        // dir_read stays set, so the scan won't load the directory again; that is why the list is
        // rebuilt here. Dropping unformatted_once makes a later failure count as a first one.
        m.set_slot_flags(slot, m.slot_flags(slot) & ~(slot_bits::unformatted_once | slot_bits::unformatted));
        call<save_list_build>(ctx, slot);
        m.set_page(2);
        call<menu_return_to_scan>(ctx);
    }
    // Cleared after success and failure alike, since either way the outcome has been dealt with
    // and menu_init shouldn't report it again.
    menu_result_flags.set(ctx, menu_result_flags(ctx) & ~menu_result::format);
}

void run_state(guest_context& ctx, const menu_record& m) {
    const u32 s = m.state();
    if (s >= menu_state::count) return;
    // The table holds handler addresses, and the address is turned back into an index of the known
    // handlers. The table therefore decides what runs, even if an entry points to another state's
    // handler; an unknown address is called directly.
    const u32 handler = menu_state_table(ctx, s);
    u32 k = 0;
    while (k < menu_state::count && menu_state_handler::addresses[k] != handler) ++k;
    charge(ctx, 6);
    switch (k) {
    case menu_state::idle: break;
    case menu_state::scan: scan(ctx, m); break;
    // menu_active is still set, so menu_init resets the record in place instead of allocating one,
    // and the load or save mode carries over.
    case menu_state::restart: call<menu_init>(ctx, in_load_mode(m) ? 1 : 0); break;
    case menu_state::slot_page:
        m.set_page(1);
        // Dropping image_ready and read_back makes the next save build a new image and start its
        // checks from the beginning.
        m.set_flags((m.flags() & ~(menu_bits::slot_chosen | menu_bits::image_ready | menu_bits::read_back)) |
                    menu_bits::slot_page_shown);
        call<menu_return_to_scan>(ctx);
        break;
    case menu_state::title_read: title_read(ctx, m); break;
    case menu_state::image_check: image_check(ctx, m); break;
    case menu_state::load_check: load_check(ctx, m); break;
    case menu_state::write: write(ctx, m); break;
    case menu_state::read_back: read_back(ctx, m); break;
    case menu_state::create: create(ctx, m); break;
    case menu_state::format: format(ctx, m); break;
    case menu_state::close: call<menu_close>(ctx); break;
    default: call_address(ctx, handler); break;
    }
}

// A semi-transparent rectangle over the whole screen, subtracted from the
// picture behind the menu.
void darken_screen(guest_context& ctx) {
    constexpr u32 bytes = 20;
    const u32 packet = packet_write_ptr(ctx);
    // Without more than 20 bytes left in the packet area, the frame goes without the darkening.
    // The signed comparison also covers a write pointer already past the limit.
    if ((s32)(packet_limit(ctx) - packet) <= (s32)bytes) return;
    packet_write_ptr.set(ctx, packet + bytes);
    const gpu_mode_rectangle_packet p(ctx, packet);
    p.set_mode(0xe1000240);
    p.set_colour(0x62202020);
    p.set_xy(0);
    p.set_size(240u << 16 | 512u);
    const prim_tag entry(ctx, render_view(ctx, main_view(ctx)).ot_entry());
    const u32 link = entry.word();
    // The top byte counts the words after the tag: mode, colour, position and size make 4, which
    // with the tag fills the 20 bytes. The low 24 bits take over the entry's old link.
    p.set_tag(4u << 24 | (link & 0x00ffffff));
    // The entry now points to this packet, and the packet to what the entry held before, so
    // nothing already queued is lost. The entry's own top byte is kept.
    entry.set_word((link & 0xff000000) | (packet & 0x00ffffff));
    charge(ctx, 20);
}
}  // namespace

GUEST_FUNCTION(0x800599dc, menu_open, (u32 load) -> void) {
    charge(ctx, 8);
    // A new opening must not report an old result, so the flags are cleared before menu_init reads
    // them. The restart state calls menu_init directly and keeps them.
    menu_result_flags.set(ctx, 0);
    // A negative delay means that input and card work start with the first update.
    menu_input_delay.set(ctx, -1);
    call<menu_init>(ctx, load);
}

GUEST_FUNCTION(0x80059a08, menu_init, (u32 load) -> void) {
    charge(ctx, 40);
    // The record is allocated on opening; a restart keeps it, along with its buffers and the next
    // file numbers.
    if (menu_active(ctx) == 0) {
        call<card_manager_init>(ctx);
        game_progress(ctx).set_flags(game_progress(ctx).flags() | progress_bits::menu_open);
        menu_active.set(ctx, call<heap_alloc_zeroed>(ctx, menu_record::record_size, menu_record_tag));
    }
    menu_record m = open_menu(ctx);
    // Slots start out as empty. The first good check then finds no_card set and clears the flags,
    // which makes the scan load the directory.
    m.set_slot_flags(0, slot_bits::no_card);
    m.set_slot_flags(1, slot_bits::no_card);
    for (u32 i = 0; i < menu_record::file_numbers_count; ++i) m.set_file_numbers(i, -1);
    m.set_scan_step(0);
    m.set_state(menu_state::scan);
    m.set_flags(load ? menu_bits::load_mode : 0);
    const u32 pending = menu_result_flags(ctx);
    // An operation still marked here didn't complete before the restart, so its failure page is
    // shown, with load before save before format. The bits are cleared so the page comes up once.
    if (pending & (menu_result::load | menu_result::save | menu_result::format)) {
        m.set_page(pending & menu_result::load ? 12 : pending & menu_result::save ? 13 : 14);
        menu_input_delay.set(ctx, 150);
        menu_result_flags.set(ctx, pending & ~(menu_result::load | menu_result::save | menu_result::format));
    } else {
        m.set_page(0);
    }
    for (u32 slot = 0; slot < 2; ++slot) {
        save_list list = save_lists(ctx, slot);
        list.set_cursor(-1);
        for (u32 i = 0; i < save_list::entry_count; ++i) {
            save_list_entry e = list.entry(i);
            e.set_label(save_label::empty);
            e.set_number(-1);
            // An empty entry is a valid target for a save but offers nothing to load.
            e.set_selectable(load ? 0 : 1);
        }
        charge(ctx, 60);
    }
}

GUEST_FUNCTION(0x80059bd0, menu_update, () -> void) {
    charge(ctx, 20);
    game_progress_record progress = game_progress(ctx);
    // The world is halted on the first update and not again; menu_close undoes it.
    if (!(progress.flags() & progress_bits::paused)) {
        progress.set_flags(progress.flags() | progress_bits::paused);
        game_flow(ctx).set_world_mode(1);
    }
    // The mode is read before the page input runs, because that input may close the menu and free
    // the record.
    const bool load = in_load_mode(open_menu(ctx));
    if (!load) darken_screen(ctx);
    call<menu_page_draw>(ctx);
    // While the delay runs, neither input nor card work happens. A delay of 150 holds for 151
    // updates, since 0 still counts.
    if (menu_input_delay(ctx) >= 0) {
        menu_input_delay.set(ctx, menu_input_delay(ctx) - 1);
        return;
    }
    call<menu_page_input>(ctx, load ? 1 : 0);
    guest_frame_of<sync_frame> frame(ctx);
    // A finished operation and a state step exclude each other within one update, so a state sees
    // flags that already include the last result. Other return values leave the menu waiting.
    const s32 r = (s32)call<card_op_sync>(ctx, 1, frame->operation_address(), frame->result_address());
    if (menu_active(ctx) == 0) return;  // the page closed the menu
    if (r == 1)
        call<menu_card_done>(ctx, frame->operation(), frame->result());
    else if (r == -1)
        run_state(ctx, open_menu(ctx));
}

GUEST_FUNCTION(0x8005aad8, menu_close, () -> void) {
    charge(ctx, 20);
    menu_record m = open_menu(ctx);
    // The outcome has to be read from the record before it is freed below. The address test lets
    // this function run with no menu open.
    if (m.at != 0 && m.has(menu_bits::loaded)) {
        game_flow(ctx).set_state(game_state::load_saved);
        game_flow(ctx).set_exit_code(exit_code::load_saved);
    } else if (m.at != 0 && in_load_mode(m)) {
        menu_result_flags.set(ctx, menu_result_flags(ctx) | menu_result::closed_without_load);
    }
    if (menu_active(ctx) != 0) {
        call<card_manager_shutdown>(ctx);
        // The buffers' addresses are kept in the record, so they must be freed before it.
        call<menu_buffers_free>(ctx);
        call<heap_free>(ctx, menu_active(ctx));
        menu_active.set(ctx, 0);
        game_progress(ctx).set_flags(game_progress(ctx).flags() & ~progress_bits::menu_open);
    }
    // Done outside the test above, so the world resumes even if no menu record exists.
    game_progress_record progress = game_progress(ctx);
    if (progress.flags() & progress_bits::paused) {
        progress.set_flags(progress.flags() & ~progress_bits::paused);
        game_flow(ctx).set_world_mode(0);
    }
}

GUEST_FUNCTION(0x8005aba4, menu_load_start, () -> void) {
    charge(ctx, 30);
    menu_record m = open_menu(ctx);
    const u32 slot = chosen_slot(ctx);
    const u32 f = m.slot_flags(slot);
    if ((f & (slot_bits::no_card | slot_bits::unformatted)) || !(f & slot_bits::has_saves)) {
        // Dropping load_wanted stops the scan from trying the same load on each pass.
        m.clear_bits(menu_bits::load_wanted);
        m.set_bits(menu_bits::load_refused);
        return;
    }
    const s32 cursor = cursor_entry(ctx, slot);
    // load_check repeats the read by this entry, so later cursor movement doesn't change which
    // file is being loaded.
    m.set_entry(slot, (s16)cursor);
    m.clear_bits(menu_bits::load_refused);
    if (m.read_buffer(slot) == 0) m.set_read_buffer(slot, call<heap_alloc>(ctx, image_bytes, menu_read_tag));
    m.set_retries(3);
    m.set_slot_flags(slot, m.slot_flags(slot) & ~slot_bits::loaded_from);
    m.set_port_code(port_code_of(slot));
    read_file_start(ctx, m, m.file_number(slot, (u32)cursor), m.read_buffer(slot));
    m.set_state(menu_state::load_check);
}

GUEST_FUNCTION(0x8005ad8c, save_image_buffer_alloc, () -> void) {
    charge(ctx, 12);
    menu_record m = open_menu(ctx);
    if (m.image_buffer() != 0) return;
    // One block holds both the image and the write copy, so menu_buffers_free frees image_buffer
    // and merely clears write_copy. An existing block is kept.
    const u32 block = call<heap_alloc_zeroed>(ctx, menu_image_bytes, menu_image_tag);
    m.set_image_buffer(block);
    m.set_write_copy(block + menu_write_copy_offset);
}

GUEST_FUNCTION(0x8005add8, menu_buffers_free, () -> void) {
    charge(ctx, 20);
    menu_record m = open_menu(ctx);
    if (m.image_buffer() != 0) {
        call<heap_free>(ctx, m.image_buffer());
        m.set_image_buffer(0);
        m.set_write_copy(0);
    }
    for (u32 slot = 0; slot < 2; ++slot) {
        if (m.read_buffer(slot) != 0) call<heap_free>(ctx, m.read_buffer(slot));
        m.set_read_buffer(slot, 0);
    }
}

GUEST_FUNCTION(0x8005ae54, card_blocks_used, (s32 n, card_dir_entry first) -> u32) {
    charge(ctx, 6);
    u32 blocks = 0;
    for (s32 i = 0; i < n; ++i) {
        const u32 size = table_entry<card_dir_entry>(ctx, first.at, (u32)i).size();
        // Sizes are rounded up to blocks of 8192 bytes: 8192 gives 1, 8193 gives 2 and an empty
        // entry gives 0.
        blocks += (size >> 13) + ((size & 8191) != 0 ? 1 : 0);
        charge(ctx, 10);
    }
    return blocks;
}

GUEST_FUNCTION(0x8005aea4, menu_card_done, (u32 op, u32 result) -> void) {
    charge(ctx, 20);
    menu_record m = open_menu(ctx);
    // The slot is taken from the port code, not from the player's choice, because the scan works
    // on both slots. The port code must therefore still be that of the operation that finished.
    const u32 slot = (m.port_code() >> 4) & 1;
    const u32 f = m.slot_flags(slot);
    // Stays 0 for results handled completely below; any other value restarts the menu at the end.
    u32 error = 0;
    switch (op) {
    case 2: {  // directory load
        if (result > 4) break;
        constexpr u32 read = 0, no_card = card_result::no_card, unformatted = card_result::error, rescan = 4;
        const u32 fallback = result == card_result::new_card ? read : rescan;
        switch (outcome_by_table(ctx, menu_dir_result_table, result, {read, no_card, unformatted, rescan}, fallback)) {
        case read:
            // Replaces all earlier flags, including unformatted_once. It has to come before
            // save_list_build, which adds its findings to the flags.
            m.set_slot_flags(slot, slot_bits::dir_read);
            call<save_list_build>(ctx, slot);
            break;
        case unformatted:
            // A card counts as unformatted after a second such result. The first leaves dir_read
            // clear, so the scan loads the directory once more before the player is told.
            if (f & slot_bits::unformatted_once) {
                m.set_blocks_used(slot, 0);
                m.set_slot_flags(slot, slot_bits::dir_read | slot_bits::unformatted);
                m.set_dir_count(slot, 0);
            } else {
                m.set_slot_flags(slot, f | slot_bits::unformatted_once);
            }
            break;
        case no_card: m.set_slot_flags(slot, slot_bits::no_card); break;
        default: call<card_ports_rescan>(ctx); break;
        }
        break;
    }
    case 1:  // check
        if (result == card_result::no_card) {
            // If the card under the port cursor has just gone, the menu starts over instead of
            // going on with a page about that card.
            if (!(f & slot_bits::no_card) && menu_port_cursor(ctx) == (s16)slot) {
                m.set_state(menu_state::restart);
                break;
            }
            m.set_slot_flags(slot, slot_bits::no_card);
            // With both cards present and the chosen one gone, the other slot is also marked
            // empty, so its next good check loads its directory again.
            if (m.has(menu_bits::slot_chosen) && m.presence() == 3 && menu_port(ctx) == slot)
                m.set_slot_flags(slot ^ 1, slot_bits::no_card);
        } else if (result == card_result::ok) {
            // Zero flags mean a card whose directory is unknown, which after_check answers with a
            // load. A slot that already had a card keeps what is known about it.
            if (f & slot_bits::no_card) m.set_slot_flags(slot, 0);
        } else if (result == card_result::new_card) {
            if (f & slot_bits::no_card)
                m.set_slot_flags(slot, 0);
            else
                call<card_ports_rescan>(ctx);
        } else {
            error = result;
        }
        break;
    case 3:
    case 4: error = result; break;
    default: break;
    }
    if (error == 0) return;
    m.set_state(menu_state::restart);
    if (error == card_result::error) m.set_slot_flags(slot, slot_bits::no_card);
    if (error == card_result::no_card || error == card_result::new_card) call<card_ports_rescan>(ctx);
}

GUEST_FUNCTION(0x8005b120, card_ports_rescan, () -> void) {
    charge(ctx, 6);
    menu_record m = open_menu(ctx);
    // Overwriting the flags forgets directories, saves and formatting results in both slots, so
    // both are read again from the start.
    m.set_slot_flags(0, slot_bits::no_card | slot_bits::reevaluate);
    m.set_slot_flags(1, slot_bits::no_card | slot_bits::reevaluate);
}

GUEST_FUNCTION(0x8005b53c, menu_port_choose, (u32 port) -> void) {
    const u32 slot = port & 1;
    charge(ctx, 30);
    menu_record m = open_menu(ctx);
    menu_port.set(ctx, (u16)slot);
    // The old scan bits are dropped with the new choice; the paths that end in menu_return_to_scan
    // set rescanning again.
    m.set_flags((m.flags() | menu_bits::slot_chosen) & ~(menu_bits::rescanning | menu_bits::slot_page_shown));
    const u32 f = m.slot_flags(slot);
    const bool load = in_load_mode(m);
    if (f & slot_bits::has_saves) {
        // title_read starts with the entry that save_list_build chose, the first save in the
        // directory.
        m.set_retries(3);
        m.set_page(0);
        m.set_state(menu_state::title_read);
        m.set_bits(menu_bits::reading_titles);
        return;
    }
    if (f & (slot_bits::free_block | slot_bits::unformatted)) {
        if (!load) call<save_image_build>(ctx);
        // Page 2 is for a card with room; an unformatted card replaces it just below with 15 or
        // 10.
        m.set_page(2);
        if (f & slot_bits::unformatted) {
            if (load) {
                m.set_page(15);
            } else {
                m.set_page(10);
                m.clear_bits(menu_bits::answer_yes);
            }
        }
    } else {
        // Reached when the slot has no save of this game, no free block and no unformatted mark,
        // as with a card full of other data or with no card.
        m.set_page(load ? 8 : 9);
    }
    call<menu_return_to_scan>(ctx);
}

GUEST_FUNCTION(0x8005b64c, menu_return_to_scan, () -> void) {
    charge(ctx, 8);
    menu_record m = open_menu(ctx);
    m.set_bits(menu_bits::rescanning);
    // A call made during a scan lets that scan go on; coming from another state, the scan starts
    // again with slot 0.
    if (m.state() != menu_state::scan) m.set_scan_step(0);
    m.set_state(menu_state::scan);
}

// A directory name is a save of this game when it begins with the game's
// 12-character prefix and ends in four digits.
GUEST_FUNCTION(0x8005cec0, save_list_build, (u32 port) -> void) {
    const u32 slot = port & 1;
    charge(ctx, 40);
    menu_record m = open_menu(ctx);
    save_list list = save_lists(ctx, slot);
    // -1 stands for no save found yet; the loop below replaces it with the first one, and 0 is
    // used if there is none.
    m.set_entry(slot, -1);
    m.set_save_count(slot, 0);
    for (u32 i = 0; i < menu_record::dir_entries; ++i) {
        const card_dir_entry e = m.dir_entry(slot, i);
        // The loop that looks for saves goes through all entries without using the directory
        // count, so names left from an earlier card would be taken for files on this one.
        for (u32 k = 0; k < card_dir_entry::name_words_count; ++k) e.set_name_words(k, 0);
        e.set_attributes(0);
        e.set_size(0);
        e.set_firmware_words(0, 0);
        e.set_firmware_words(2, 0);  // the word between is left as it was
        charge(ctx, 12);
    }
    // The listing uses the record's port code, which must already be that of this slot.
    call<card_file_list>(ctx, (u32)m.port_code(), save_name_pattern, m.dir_entries_address(slot),
                         m.dir_count_address(slot), 0, menu_record::dir_entries);
    for (u32 i = 0; i < menu_record::dir_entries; ++i) {
        charge(ctx, 16);
        const card_dir_entry d = m.dir_entry(slot, i);
        if (d.name(0) != 'B' || call<str_compare_n>(ctx, d.name_address(0), save_name_prefix, 12) != 0) continue;
        s32 n = 0;
        bool digits = true;
        for (u32 k = 12; k < 16; ++k) {
            const u32 c = d.name(k);
            digits = digits && c >= '0' && c <= '9';
            // The four characters are read as a decimal number, so "0042" gives 42. With a
            // non-digit among them the value is meaningless, and the entry is skipped below.
            n = 10 * n + ((s32)c - '0');
        }
        if (!digits) continue;  // another program's file under a look-alike name
        if (m.save_count(slot) == 0) list.set_cursor((s32)i);
        m.set_save_count(slot, (u16)(m.save_count(slot) + 1));
        // The next number is raised and not lowered: files 3 and 7 give 8, and a higher value from
        // an earlier list is kept.
        if (n >= m.next_number(slot)) m.set_next_number(slot, (s16)(n + 1));
        m.set_slot_flags(slot, m.slot_flags(slot) | slot_bits::has_saves);
        m.set_file_number(slot, i, (s16)n);
        save_list_entry e = list.entry(i);
        e.set_label(save_label::saved_game);
        e.set_number(n);
        e.set_selectable(1);
        if (m.entry(slot) < 0) m.set_entry(slot, (s16)i);
    }
    if (m.entry(slot) < 0) m.set_entry(slot, 0);
    if (m.save_count(slot) == 0) m.set_slot_flags(slot, m.slot_flags(slot) | slot_bits::no_saves);
    const u32 used = call<card_blocks_used>(ctx, m.dir_count(slot), m.dir_entries_address(slot));
    m.set_blocks_used(slot, (u16)used);
    // Each save is counted as one block, the size create asks for. With 6 blocks used and 2 saves,
    // 4 empty entries are marked as other data.
    s32 other = (s32)used - (s32)m.save_count(slot);
    for (u32 i = 0; i < save_list::entry_count && other > 0; ++i) {
        save_list_entry e = list.entry(i);
        if (e.label() != save_label::empty) continue;
        e.set_label(save_label::other_data);
        e.set_selectable(0);
        --other;
    }
    // Must follow the marking above, so that the cursor lands on an entry that is still empty and
    // can take the first save.
    if (m.save_count(slot) == 0) {
        for (u32 i = 0; i < save_list::entry_count; ++i)
            if (list.entry(i).label() == save_label::empty) {
                list.set_cursor((s32)i);
                break;
            }
    }
    // The menu counts 15 blocks to a card: 14 used still leaves room for a save, 15 doesn't.
    if (used < 15) m.set_slot_flags(slot, m.slot_flags(slot) | slot_bits::free_block);
}
