// The item holder's routines and their rows. The three jump tables of the
// image are read within their lengths: a message table word that is one of
// the handler's case entries runs that case natively, and a marker or
// variant word inside its own routine picks the case of its rank there; any
// other word runs as the image's code. An item id outside the inventory's
// table is refused when offered and never handed back (both logged).
#include "game/overlays/item_holder/item_holder.h"

#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/records/game_object.h"
#include "game/records/model_instance.h"
#include "game/records/model_skeleton.h"
#include "game/records/skeleton_record.h"
#include "runtime/core/log.h"

using namespace item_holder;

namespace {

// Runs a fixture that takes one inventory item, keeps its id in the entity record and shows it on
// the object's model. Creation builds the mesh, the marker and the interact point. Using the point
// then either stores the offered item or hands back the stored one. Messages ask about the stored
// id and read or change the locked bit, which blocks use in both directions. Each change of the id
// must be followed by a call to show, because the model is set from the id only at that moment.
// Release undoes the mesh, marker and point.
game_object current(guest_context& ctx) { return game_object(ctx, current_object(ctx)); }
item_holder_block block_of(guest_context& ctx, const game_object& o) { return item_holder_block(ctx, o.private_block()); }
held_item_entity entity_of(guest_context& ctx, const game_object& o) { return held_item_entity(ctx, o.entity()); }

// The rank of a jump-table word among the table's distinct words that lie
// inside the routine [from, to): the cases there are in table order. -1 for
// a word outside the routine.
s32 case_rank(guest_context& ctx, const image_ref& image, u32 table, u32 count, u32 word, u32 from, u32 to) {
    // Both ends are exclusive, so a word equal to the routine's own entry address counts as
    // outside and is left for the caller to run as a call.
    const auto inside = [&](u32 w) { return w > image.address(from) && w < image.address(to); };
    if (!inside(word)) return -1;
    s32 rank = 0;
    for (u32 k = 0; k < count; ++k) {
        const u32 w = guest_read32(ctx, image.address(table + 4 * k));
        bool seen = false;
        // A word counts only at its first place in the table, so items that share a case do not
        // push later cases up. With words A, B, A, C in rising address order A < B < C, the ranks
        // are 0, 1, 0 and 2.
        for (u32 j = 0; j < k; ++j) seen = seen || guest_read32(ctx, image.address(table + 4 * j)) == w;
        if (!seen && inside(w) && w < word) ++rank;
    }
    return rank;
}

// The case a held or required item picks through `table` in the routine
// [from, to): its rank, or -1 when the item is not shown or the word ran as
// the image's code.
s32 item_case(guest_context& ctx, const item_holder_layout& l, u32 table, s16 item, u32 from, u32 to) {
    // The subtraction is done in 16 bits and read back as signed. Item 65 gives 0 and 70 gives 5;
    // an empty slot, -1, gives -66 and 71 gives 6, so both fail the range test before the table is
    // read.
    const s16 k = (s16)((u16)item - (u16)first_shown_item);
    if (k < 0 || k >= (s16)item_kinds) return -1;
    const u32 word = guest_read32(ctx, l.image.address(table + 4 * (u32)k));
    const s32 rank = case_rank(ctx, l.image, table, item_kinds, word, from, to);
    // The word's code runs here for its own effect, and the caller still gets -1. Callers
    // therefore go on as if there were no item: create passes no colours and the show routine
    // writes key 0.
    if (rank < 0) call_address(ctx, word);
    return rank;
}

// Yields an address rather than a value so that the message cases can read the word, change one
// bit and write it back. An object of 0 selects the word in the entity record.
u32 flags_word(const entity_record& entity, u32 object) {
    return object != 0 ? game_object(*entity.ctx, object).flags_a_address() : entity.flags_address();
}

// Goes through the image address, where item_holder_show_item has its row, and passes no
// arguments. That routine finds the object through current_object and reads the held id from the
// entity, so the id has to be stored before this call.
void show(guest_context& ctx, const item_holder_layout& l) { call_address(ctx, l.image.address(l.show)); }

}  // namespace

void item_holder_create(guest_context& ctx, const item_holder_layout& l) {
    charge(ctx, 60);
    const game_object o = current(ctx);
    const item_holder_block p = block_of(ctx, o);
    const held_item_entity e = entity_of(ctx, o);
    const holder_shared_record shared(ctx, guest_read32(ctx, shared_record_pointer));
    // The record is common to the holders, so only a holder that finds a state other than 2 fills
    // it in. Those created afterwards see 2 and leave its contents alone.
    if (shared.state() != 2) {
        shared.set_state(2);
        shared.set_handle(-1);
        for (u32 i = 0; i < 4; ++i) {
            shared.set_zeroed(i, 0);
            shared.set_threes(i, 3);
        }
    }
    // The marker follows the required item, not the held one, so it stays the same as items come
    // and go. Two items that share a table word also share a rank and so a colour record. An item
    // without a rank gives a colour address of 0.
    const s32 colour = item_case(ctx, l, l.marker_table, e.required(), l.create, l.release);
    const u32 keys = colour >= 0 && colour < (s32)item_kinds ? l.image.address(l.colours[colour]) : 0;
    p.set_mesh(call<mesh_instance_from_asset>(ctx, l.image.address(l.asset), o.placement().at));
    call<mesh_instance_attach>(ctx, p.mesh(), main_view(ctx), 0);
    p.set_marker(call<mesh_instance_spawn_shard>(ctx, p.mesh(), marker_primitive, keys, 0u));
    // The held id is kept in the entity, so a holder created with an item already stored shows it
    // from the start; the prompt and flag below are picked from the same id.
    show(ctx, l);
    const interact_point point = p.point();
    call<interact_point_register>(ctx, point, point_flags, o.placement().at, l.image.address(l.use), point_range);
    call<mesh_face_effect_spawn>(ctx, point.at, p.mesh(), 0u);
    if (e.held() == empty) {
        point.set_prompt(empty_prompt);
        // Only the one bit is added, so the flags given at registration stay. A full holder leaves
        // it clear, since using it needs no item to be chosen.
        point.set_flags(point.flags() | interact_bits::opens_inventory);
    } else {
        point.set_prompt(holding_prompt);
    }
}

void item_holder_release(guest_context& ctx) {
    charge(ctx, 16);
    const item_holder_block p = block_of(ctx, current(ctx));
    // Clearing each handle after its release means a second pass through here does not release the
    // same chain twice.
    if (p.mesh() != 0) {
        call<mesh_instance_release_chain>(ctx, p.mesh());
        p.set_mesh(0);
    }
    if (p.marker() != 0) {
        call<mesh_instance_release_chain>(ctx, p.marker());
        p.set_marker(0);
    }
    call<interact_point_unregister>(ctx, p.point());
}

// Returns 1 when an item went in or came out and 0 when nothing changed. The offered item matters
// only while the holder is empty; a full holder ignores it and gives back what it has.
u32 item_holder_use(guest_context& ctx, const item_holder_layout& l, const interact_point& point, s32 item) {
    charge(ctx, 40);
    const game_object o = current(ctx);
    if (o.has_flags_a(locked)) return 0;
    const item_holder_block p = block_of(ctx, o);
    const held_item_entity e = entity_of(ctx, o);
    if (e.held() == empty) {
        // The unsigned cast lets one comparison catch both ends: -1 becomes 0xffffffff and is
        // refused. The test must stay ahead of the item_definitions lookup, which uses the id as
        // an index.
        if ((u32)item >= item_count) {
            log_printf("item holder %08x: offered item %d is outside the inventory; refused\n", o.at, item);
            return 0;
        }
        if ((item_definitions(ctx, (u32)item).flags() & item_bits::holder_placeable) == 0) return 0;
        e.set_held((s16)item);
        show(ctx, l);
        // The comparison reads the id that was just stored. Any placeable item is accepted, but
        // only the required one raises the event; the others differ in nothing but the sound.
        if (e.held() == e.required()) {
            call<event_broadcast>(ctx, 0u, e.at);
            call<sound_play>(ctx, required_in_sound, 0u, 0u, 0u, 0);
        } else {
            call<sound_play>(ctx, other_in_sound, 0u, 0u, 0u, 0);
        }
        point.set_flags(point.flags() & ~interact_bits::opens_inventory);
        p.point().set_prompt(holding_prompt);
    } else {
        // Has to run before the id is overwritten with empty below, as afterwards there is nothing
        // left to compare with the required item.
        if (e.required() == e.held()) call<event_broadcast>(ctx, 1u, e.at);
        // The id is sign-extended before the unsigned test, so a negative id other than empty,
        // such as -2, becomes 0xfffffffe and takes the logging branch.
        if ((u32)(s32)e.held() < item_count)
            call<item_add>(ctx, (u32)(s32)e.held(), 1);
        else
            log_printf("item holder %08x: held item %d is outside the inventory; not given back\n", o.at, e.held());
        e.set_held(empty);
        show(ctx, l);
        call<sound_play>(ctx, taken_sound, 0u, 0u, 0u, 0);
        point.set_flags(point.flags() | interact_bits::opens_inventory);
        p.point().set_prompt(empty_prompt);
    }
    return 1;
}

u32 item_holder_case(guest_context& ctx, u32 index, const entity_record& entity, u32 object) {
    charge(ctx, 4);
    const held_item_entity e(ctx, entity.at);
    const u32 f = flags_word(entity, object);
    // The index is the entry's place in the image, not the message number. Case 1 returns an empty
    // slot as 0xffffffff. Cases 2 and 4 are opposite questions with different scales: unlocked
    // answers 1 or 0, while case 4 answers 0x10 or 0. The writing cases touch only that bit and
    // return 0.
    switch (index) {
    case 0: return e.held() == e.required() ? 1 : 0;
    case 1: return (u32)(s32)e.held();
    case 2: return (guest_read32(ctx, f) & locked) == 0 ? 1 : 0;
    case 4: return guest_read32(ctx, f) & locked;
    case 6: guest_write32(ctx, f, guest_read32(ctx, f) & ~locked); return 0;
    default: guest_write32(ctx, f, guest_read32(ctx, f) | locked); return 0;  // 3 and 5
    }
}

u32 item_holder_message(guest_context& ctx, const item_holder_layout& l, const entity_record& entity, u32 object,
                        u32 message) {
    charge(ctx, 8);
    // Keeps the read below inside the table's eight words; message 8 and above answer 0.
    if (message >= message_count) return 0;
    const u32 word = guest_read32(ctx, l.image.address(l.message_table + 4 * message));
    // Matching is by address, so several messages may lead to one case and the table decides
    // which. A word that matches no entry is called with the same three arguments, and its result
    // is passed on.
    for (u32 k = 0; k < case_count; ++k)
        if (word == l.image.address(l.cases[k])) return item_holder_case(ctx, k, entity, object);
    return call_address(ctx, word, entity.at, object, message);
}

void item_holder_show_item(guest_context& ctx, const item_holder_layout& l) {
    charge(ctx, 20);
    const game_object o = current(ctx);
    const s32 variant = item_case(ctx, l, l.variant_table, entity_of(ctx, o).held(), l.show, l.show_end);
    const model_part_state display(
        ctx, skeleton_record(ctx, model_instance(ctx, o.model_instance()).skeleton()).parts());
    // Key 0 is kept for nothing shown, so ranks are moved up by one: rank 2 gives key 3, and the
    // -1 of an empty holder gives key 0.
    display.set_key_a(variant >= 0 && variant < (s32)item_kinds ? (u16)(variant + 1) : 0);
    display.set_blend(0);
}

// Ties the image address of case n to the same body that item_holder_message runs for index n, so
// a direct call and a dispatched message give the same answer.
#define QEL_ITEM_HOLDER_CASE_ROW(ov, n, name)                                                      \
    GUEST_OVERLAY_FUNCTION(ov, item_holder_in_##ov.cases[n], item_holder_case_##name##_##ov,      \
                           (entity_record entity, u32 object, u32 message) -> u32) {              \
        (void)message;                                                                             \
        return item_holder_case(ctx, n, entity, object);                                           \
    }
// Pastes the image's name into the layout constant and the function names. Cases 4 and 6 get no
// row here and run natively through the message handler's index.
#define QEL_ITEM_HOLDER_ROW_BODIES(ov)                                                                      \
    GUEST_OVERLAY_FUNCTION(ov, item_holder_in_##ov.create, item_holder_create_##ov, () -> void) {          \
        item_holder_create(ctx, item_holder_in_##ov);                                                       \
    }                                                                                                       \
    GUEST_OVERLAY_FUNCTION(ov, item_holder_in_##ov.release, item_holder_release_##ov, () -> void) {        \
        item_holder_release(ctx);                                                                           \
    }                                                                                                       \
    GUEST_OVERLAY_FUNCTION(ov, item_holder_in_##ov.use, item_holder_use_##ov,                              \
                           (interact_point point, s32 item) -> u32) {                                      \
        return item_holder_use(ctx, item_holder_in_##ov, point, item);                                      \
    }                                                                                                       \
    GUEST_OVERLAY_FUNCTION(ov, item_holder_in_##ov.message, item_holder_message_##ov,                      \
                           (entity_record entity, u32 object, u32 message) -> u32) {                       \
        return item_holder_message(ctx, item_holder_in_##ov, entity, object, message);                      \
    }                                                                                                       \
    QEL_ITEM_HOLDER_CASE_ROW(ov, 0, matches)                                                                \
    QEL_ITEM_HOLDER_CASE_ROW(ov, 1, held)                                                                   \
    QEL_ITEM_HOLDER_CASE_ROW(ov, 2, unlocked)                                                               \
    QEL_ITEM_HOLDER_CASE_ROW(ov, 3, lock)                                                                   \
    QEL_ITEM_HOLDER_CASE_ROW(ov, 5, lock_b)                                                                 \
    GUEST_OVERLAY_FUNCTION(ov, item_holder_in_##ov.show, item_holder_show_item_##ov, () -> void) {         \
        item_holder_show_item(ctx, item_holder_in_##ov);                                                    \
    }
// Expands to ten rows, which must agree with the declarations and the offset list in the header. A
// further image would need its own layout constant there first.
QEL_ITEM_HOLDER_ROW_BODIES(tovak4b)
#undef QEL_ITEM_HOLDER_ROW_BODIES
#undef QEL_ITEM_HOLDER_CASE_ROW
