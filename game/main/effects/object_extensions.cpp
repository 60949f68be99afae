// Object extensions: up to three optional effects (kinds) on a game object on
// top of its class behaviour. The kind table (game data) names each kind's
// global functions, which the module runs from the lifecycle lists, and its
// per-object functions, which the object passes run for every object with the
// kind enabled. A class asks for kinds with its extension mask; object
// creation reserves the block with a zeroed data area for each.
#include "game/kernel/heap.h"
#include "game/kernel/render_views.h"
#include "game/library/clib.h"
#include "game/main/effects/object_extensions.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/records/game_object.h"
#include "game/records/model_instance.h"
#include "game/records/view_item.h"
#include "runtime/core/events.h"
#include "runtime/core/log.h"

namespace {

constexpr u32 module_header = object_extensions_state::record_size;
constexpr u32 global_areas_from_table = 12;  // the global data follows the three pointers
// The longest chain of linked objects the disable walk follows.
constexpr u32 disable_chain_limit = 64;
constexpr u32 ot_first_slot_bytes = 8;

object_extension_kind kind_row(guest_context& ctx, u32 k) { return object_extension_kinds(ctx, k); }

// Adds `delta` to the user count of kind k; nothing while the module is absent.
void count_users(guest_context& ctx, u32 k, u32 delta) {
    const u32 module = object_extensions_module(ctx);
    if (module == 0) return;
    const u32 count = object_extensions_state(ctx, module).user_counts() + 4 * k;
    guest_write32(ctx, count, guest_read32(ctx, count) + delta);
}

// The kind's data on the block (through its index byte), or 0 when the block
// has none: the game reads the table at index -1 for an absent kind.
u32 kind_data(guest_context& ctx, const extension_block& b, u32 k) {
    if (k >= extension_kind_count) return 0;
    const s8 index = b.kind_index(k);
    if (index < 0) return 0;
    return guest_read32(ctx, b.data_table() + 4 * (u32)index);
}

// The model flag: the hidden bit of the object's model view item. Objects
// without a model (or a model without an item) have none to keep.
void model_flag_set(guest_context& ctx, const extension_block& b, bool on) {
    const game_object o(ctx, b.owner());
    if (b.owner() == 0 || o.model_instance() == 0) return;
    const u32 item = model_instance(ctx, o.model_instance()).view_item();
    if (item == 0) return;
    const view_item v(ctx, item);
    v.set_flags(on ? v.flags() | view_item_hidden : v.flags() & ~view_item_hidden);
}

// Disables the kinds of `mask` on one block (not its linked objects).
void disable_one(guest_context& ctx, const extension_block& b, u32 mask) {
    const u32 want = mask & b.kinds_present();
    for (u32 k = 0; k < extension_kind_count; ++k) {
        charge(ctx, 16);
        const u32 bit = 1u << k;
        if (!(want & bit) || !(b.active() & bit)) continue;
        b.set_active(b.active() & ~bit);
        const object_extension_kind row = kind_row(ctx, k);
        if (row.disable() != 0) call_address(ctx, row.disable(), b.at, kind_data(ctx, b, k));
        count_users(ctx, k, (u32)-1);
    }
    if (!(b.active() & extension_model_flag_kinds(ctx))) model_flag_set(ctx, b, false);
}

// Runs the per-object function `slot` of every kind enabled on the current object.
template <class Slot>
void run_enabled(guest_context& ctx, Slot slot) {
    const u32 object = current_object(ctx);
    const extension_block b(ctx, game_object(ctx, object).extension());
    for (u32 k = 0; k < extension_kind_count; ++k) {
        charge(ctx, 12);
        if (!(b.active() & (1u << k))) continue;
        const u32 function = slot(kind_row(ctx, k));
        if (function != 0) call_address(ctx, function, b.at, kind_data(ctx, b, k));
    }
}

}  // namespace

GUEST_FUNCTION(0x8007f24c, object_extensions_module_init, () -> void) {
    charge(ctx, 30);
    u32 total = 0;
    for (u32 k = 0; k < extension_kind_count; ++k) total += kind_row(ctx, k).global_size();
    const u32 state = call<heap_alloc>(ctx, total + module_header, object_extensions_heap_tag);
    object_extensions_module.set(ctx, state);
    // Without its block the module stays absent and its steps do nothing.
    if (state == 0) {
        log_printf("object extensions: no heap block for %u bytes\n", total + module_header);
        return;
    }
    const object_extensions_state st(ctx, state);
    st.set_active_kinds(object_extensions_state::all_kinds);
    st.set_spare(0);
    st.set_user_counts(st.user_count_address(0));
    st.set_global_table(st.global_data_address(0));
    u32 offset = global_areas_from_table;
    for (u32 k = 0; k < extension_kind_count; ++k) {
        charge(ctx, 20);
        const object_extension_kind row = kind_row(ctx, k);
        guest_write32(ctx, st.user_counts() + 4 * k, 0);
        const u32 data = st.global_table() + offset;
        guest_write32(ctx, st.global_table() + 4 * k, data);
        if (row.global_init() != 0) call_address(ctx, row.global_init(), data);
        offset += row.global_size();
    }
}

GUEST_FUNCTION(0x8007f34c, object_extensions_module_update, () -> void) {
    charge(ctx, 10);
    const u32 state = object_extensions_module(ctx);
    if (state == 0) return;
    const object_extensions_state st(ctx, state);
    for (u32 k = 0; k < extension_kind_count; ++k) {
        charge(ctx, 14);
        if (guest_read32(ctx, st.user_counts() + 4 * k) == 0 || !(st.active_kinds() & (1u << k))) continue;
        const u32 frame = kind_row(ctx, k).global_frame();
        if (frame != 0) call_address(ctx, frame, guest_read32(ctx, st.global_table() + 4 * k));
    }
}

GUEST_FUNCTION(0x8007f3f8, object_extensions_module_shutdown, () -> void) {
    charge(ctx, 10);
    const u32 state = object_extensions_module(ctx);
    if (state == 0) return;
    const object_extensions_state st(ctx, state);
    for (u32 k = 0; k < extension_kind_count; ++k) {
        charge(ctx, 12);
        const u32 shutdown = kind_row(ctx, k).global_shutdown();
        if (shutdown != 0) call_address(ctx, shutdown, guest_read32(ctx, st.global_table() + 4 * k));
    }
    call<heap_free>(ctx, state);
    object_extensions_module.set(ctx, 0);
}

GUEST_FUNCTION(0x8007f478, object_extensions_size, (u32 mask) -> u32) {
    charge(ctx, 10);
    u32 sum = 0;
    for (u32 k = 0; k < extension_kind_count; ++k) {
        charge(ctx, 6);
        if (mask & (1u << k)) sum += 4 + kind_row(ctx, k).object_size();
    }
    return sum;
}

GUEST_FUNCTION(0x8007f4c4, object_extensions_setup, (u32 object, u32 mask) -> void) {
    charge(ctx, 20);
    const extension_block b(ctx, game_object(ctx, object).extension());
    b.set_kinds_present(0);
    b.set_active(0);
    b.set_owner(object);
    b.set_data_table(b.at + extension_block::record_size);
    u32 n = 0;
    for (u32 k = 0; k < extension_kind_count; ++k) {
        charge(ctx, 8);
        if (mask & (1u << k)) {
            b.set_kinds_present(b.kinds_present() | 1u << k);
            b.set_kind_index(k, (s8)n++);
        } else {
            b.set_kind_index(k, -1);
        }
    }
    // Each area advances by its size rounded down to a word, as the game does
    // (the table's sizes are whole words).
    u32 data = b.at + extension_block::record_size + 4 * n, i = 0;
    for (u32 k = 0; k < extension_kind_count; ++k) {
        if (!(mask & (1u << k))) continue;
        charge(ctx, 12);
        const u32 size = kind_row(ctx, k).object_size();
        guest_write32(ctx, b.data_table() + 4 * i, data);
        call<mem_fill>(ctx, data, 0, size);
        ++i;
        data += size & ~3u;
    }
}

GUEST_FUNCTION(0x8007f780, object_extensions_enable, (u32 extension, u32 kinds) -> void) {
    charge(ctx, 20);
    const extension_block b(ctx, extension);
    const u32 want = kinds & b.kinds_present();
    for (u32 k = 0; k < extension_kind_count; ++k) {
        charge(ctx, 16);
        const u32 bit = 1u << k;
        if (!(want & bit) || (b.active() & bit)) continue;
        b.set_active(b.active() | bit);
        const object_extension_kind row = kind_row(ctx, k);
        if (row.enable() != 0) call_address(ctx, row.enable(), b.at, kind_data(ctx, b, k));
        count_users(ctx, k, 1);
    }
    if (b.active() & extension_model_flag_kinds(ctx)) model_flag_set(ctx, b, true);
}

GUEST_FUNCTION(0x8007f8a0, object_extensions_disable, (u32 extension, u32 kinds) -> void) {
    charge(ctx, 20);
    // The linked objects along +84 are disabled first, the deepest first. The
    // game recurses without a test; the chain is followed while its objects
    // have an extension block, and no further than the limit.
    u32 chain[disable_chain_limit];
    u32 depth = 0;
    chain[depth++] = extension;
    for (u32 owner = extension_block(ctx, extension).owner(); owner != 0;) {
        charge(ctx, 8);
        const u32 next = game_object(ctx, owner).child_link();
        if (next == 0) break;
        const u32 block = game_object(ctx, next).extension();
        if (block == 0) break;
        if (depth == disable_chain_limit) {
            log_printf("object extensions: disable chain from %08x longer than %u objects\n", extension,
                       disable_chain_limit);
            break;
        }
        chain[depth++] = block;
        owner = extension_block(ctx, block).owner();
    }
    while (depth != 0) disable_one(ctx, extension_block(ctx, chain[--depth]), kinds);
}

GUEST_FUNCTION(0x8007f6d4, object_extensions_update, () -> void) {
    charge(ctx, 12);
    run_enabled(ctx, [](const object_extension_kind& row) { return row.update(); });
}

GUEST_FUNCTION(0x8007f5f4, object_extensions_draw, () -> void) {
    charge(ctx, 20);
    // The ordering-table window of the view being drawn, for the model's
    // primitive renderers.
    const prim_render_context p = render_context(ctx);
    const render_view view(ctx, p.view());
    const u32 ot = p.view_ot();
    p.set_ot_base(ot);
    p.set_ot_low(ot + ot_first_slot_bytes);
    p.set_ot_high(ot + 4 * view.ot_count());
    p.set_depth_shift(view.depth_shift());
    run_enabled(ctx, [](const object_extension_kind& row) { return row.draw(); });
}

GUEST_FUNCTION(0x8007fcb0, object_extension_data, (u32 block, u32 kind) -> u32) {
    charge(ctx, 6);
    return kind_data(ctx, extension_block(ctx, block), kind);
}
