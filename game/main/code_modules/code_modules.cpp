#include "game/declarations/main/code_modules/code_modules_decl.h"

#include "game/kernel/disc_file.h"
#include "game/library/firmware_stubs.h"
#include "game/kernel/heap.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/records/code_module_file.h"
#include "game/records/disc_file_record.h"

#include "runtime/core/events.h"
#include "runtime/core/function_table.h"
#include "runtime/core/log.h"

// The runtime first recognises the image (its relocation list follows it
// directly) and binds its native functions, then the list is applied. Each
// entry names a word of the image (offset & ~3) and how to rebase it (& 3); a
// type-1 entry is followed by the offset its instruction pair addresses. A
// list that runs to the end of RAM without its end word stops there.
// The list and the image are plain words, addressed by computed offsets.
GUEST_FUNCTION(0x800615f4, module_relocate, (u32 base, u32 relocations) -> void) {
    u32 list = relocations;
    charge(ctx, 6);
    overlay_register(base, list);
    const u32 list_limit = 0x80000000u + guest_ram_size;
    for (u32 entry; (list | 0x80000000u) < list_limit && (entry = guest_read32(ctx, list)) != relocation_end;) {
        charge(ctx, 12);
        list += 4;
        const u32 target = base + (entry & ~3u);
        const u32 w = guest_read32(ctx, target);
        switch (entry & 3) {
        case 0: guest_write32(ctx, target, w + base); break;
        case 1: {
            const u32 extra = guest_read32(ctx, list);
            list += 4;
            guest_write32(ctx, target, (w & 0xffff0000u) | (((base + extra + 0x8000u) >> 16) & 0xffff));
            break;
        }
        case 2: guest_write32(ctx, target, (w & 0xffff0000u) | ((w + base) & 0xffff)); break;
        default:
            guest_write32(ctx, target, (w & 0xfc000000u) | (((((w & 0x03ffffffu) << 2) + base) >> 2) & 0x03ffffffu));
            break;
        }
    }
}

// ---------------------------------------------------------------------------
// Level code: every image of the file is relocated and enters its level and
// area hooks, its classes and its help lists into the game's tables; the
// unload takes them out again.

namespace {
// level_code_load's frame: the file record the disc search fills in.
struct load_frame : guest_record {
    static constexpr u32 record_size = 16 + disc_file::record_size;
    GUEST_SUBRECORD(disc_file, file, 16);
    using guest_record::guest_record;
};

// Image i and its relocation list; the relocation area follows the images.
struct module_layout {
    code_module_file file;
    u32 count, images, relocations;
    module_layout(guest_context& ctx, u32 buffer) : file(ctx, buffer) {
        count = file.image_count();
        images = file.image_area();
        u32 total = 0;
        for (u32 i = 0; i < count; ++i) total += file.image(i).image_size();
        relocations = images + total;
    }
    u32 image(u32 i) const { return images + file.image(i).image_offset(); }
    u32 relocation_list(u32 i) const { return relocations + file.image(i).relocation_offset(); }
};

// The first help-hint record with the key, or help_hint_count.
u32 help_hint_first(guest_context& ctx, u32 key) {
    for (u32 r = 0; r < help_hint_count; ++r) {
        charge(ctx, 4);
        if (help_hint_table(ctx, r).key() == key) return r;
    }
    return help_hint_count;
}

// Enters (load) or clears (unload) the help lists' records.
// A key that names no record enters nothing; handlers past the last record
// are left out. Both are logged. The word a handler keeps in its record
// (+12) is cleared either way: it may name level data of an earlier load.
void help_lists_set(guest_context& ctx, const help_list& list, bool load) {
    u32 first = help_hint_first(ctx, list.key());
    if (load && first == help_hint_count)
        log_printf("level code: help list key %u matches no help hint; list refused\n", (u32)list.key());
    else if (load && first + list.count() > help_hint_count)
        log_printf("level code: help list key %u: %u handlers cut at hint %u\n", (u32)list.key(), (u32)list.count(),
                   help_hint_count - 1);
    for (u32 i = 0; i < list.count() && first + i < help_hint_count; ++i) {
        charge(ctx, 6);
        help_hint_table(ctx, first + i).set_handler(load ? list.list(i) : 0);
        help_hint_table(ctx, first + i).set_handler_word(0);
    }
}
}  // namespace

GUEST_FUNCTION(0x80058bc4, level_code_load, (u32 name) -> u32) {
    charge(ctx, 30);
    guest_frame_of<load_frame> frame(ctx);
    const disc_file file = frame->file();
    call<disc_file_find>(ctx, name, file.at);
    const u32 buffer = call<heap_alloc>(ctx, (file.size() + 2047) & ~2047u, name);
    call<disc_file_load>(ctx, file.at, buffer);
    call<fw_cache_flush>(ctx);

    module_layout layout(ctx, buffer);
    for (u32 i = 0; i < layout.count; ++i) {
        charge(ctx, 20);
        const u32 image = layout.image(i);
        call<module_relocate>(ctx, image, layout.relocation_list(i));
        level_code_header header(ctx, image);
        if (header.level_definition() != 0) {
            level_definition d(ctx, header.level_definition());
            level_entry e = level_table(ctx, d.level_index());
            e.set_load_hook(d.load_hook());
            e.set_frame_hook(d.frame_hook());
            e.set_unload_hook(d.unload_hook());
            e.set_resource_sets(d.resource_sets());
            e.set_pointer_table(d.pointer_table());
            e.set_word_64(d.word_64());
            e.set_area_load_hook(d.area_load_hook());
            e.set_area_unload_hook(d.area_unload_hook());
            if (e.areas() != 0) {
                for (u32 k = 0; k < d.area_count(); ++k) {
                    charge(ctx, 14);
                    area_definition from = table_entry<area_definition>(ctx, d.areas(), k);
                    area_entry to = table_entry<area_entry>(ctx, e.areas(), k);
                    to.set_init_hook(from.init_hook());
                    to.set_frame_hook(from.frame_hook());
                    to.set_shutdown_hook(from.shutdown_hook());
                    to.set_word_64(from.level_effects());
                    to.set_word_60(from.word_60());
                    to.set_sky_descriptor(from.sky_descriptor());
                    to.set_event_slots(from.event_slots());
                    to.set_ambient_sounds(from.ambient_sounds());
                    to.set_reverb_preset(from.reverb_preset());
                }
            }
        }
        if (header.class_list() != 0) {
            class_list classes(ctx, header.class_list());
            for (u32 k = 0; k < classes.count(); ++k) {
                charge(ctx, 6);
                class_table.set(ctx, classes.class_id(k), classes.descriptor(k));
            }
        }
        if (header.help_list() != 0) help_lists_set(ctx, help_list(ctx, header.help_list()), true);
    }
    call<heap_shrink>(ctx, buffer, layout.relocations - buffer);
    return buffer;
}

// The load's entries read 0 again, except the areas' event slots, ambient
// sounds and reverb presets, which keep the addresses into the freed images.
GUEST_FUNCTION(0x80058f14, level_code_unload, (u32 buffer) -> void) {
    charge(ctx, 20);
    module_layout layout(ctx, buffer);
    for (u32 i = 0; i < layout.count; ++i) {
        charge(ctx, 20);
        level_code_header header(ctx, layout.image(i));
        if (header.level_definition() != 0) {
            level_definition d(ctx, header.level_definition());
            level_entry e = level_table(ctx, d.level_index());
            e.set_load_hook(0);
            e.set_frame_hook(0);
            e.set_unload_hook(0);
            e.set_resource_sets(0);
            e.set_pointer_table(0);
            e.set_word_64(0);
            e.set_area_load_hook(0);
            e.set_area_unload_hook(0);
            if (e.areas() != 0) {
                for (u32 k = 0; k < d.area_count(); ++k) {
                    charge(ctx, 10);
                    area_entry to = table_entry<area_entry>(ctx, e.areas(), k);
                    to.set_init_hook(0);
                    to.set_frame_hook(0);
                    to.set_shutdown_hook(0);
                    to.set_word_64(0);
                    to.set_word_60(0);
                    to.set_sky_descriptor(0);
                }
            }
        }
        if (header.class_list() != 0) {
            class_list classes(ctx, header.class_list());
            for (u32 k = 0; k < classes.count(); ++k) {
                charge(ctx, 6);
                class_table.set(ctx, classes.class_id(k), 0);
            }
        }
        if (header.help_list() != 0) help_lists_set(ctx, help_list(ctx, header.help_list()), false);
    }
    call<heap_free>(ctx, buffer);
}
