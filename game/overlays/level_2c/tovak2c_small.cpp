// The small modules level 2c links first. Each is reached through the level
// data (a cutscene step, a level callback, a class descriptor).
#include "game/declarations/main/game_flow/cutscene_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/overlays/aligned_gte_actor/aligned_gte_actor_decl.h"
#include "game/declarations/overlays/level_2c/level_2c.h"
#include "game/records/actor_record.h"
#include "game/records/chain_sound_block.h"
#include "game/records/game_flow_record.h"
#include "game/records/game_object.h"
#include "game/records/part_set.h"

using namespace tovak2c_data;

namespace {

// Shared by the two visit functions: item_gift_first_visit gives it and item_take_first_visit
// takes it away.
constexpr u32 gift_item = 157;
constexpr s16 later_visit_music = 13;
// variant_anim_request: the animation of variants 0 and 1 (0 for others).
constexpr u16 variant_anims[2] = {42, 43};
constexpr u32 request_clears = 0x90000;
// template_respawn: what it creates in its place.
constexpr u16 respawn_type = 2;
constexpr u8 respawn_variant = 3;
constexpr u32 template_keep = 0x200;

game_object current(guest_context& ctx) { return game_object(ctx, current_object(ctx)); }
chain_sound_block block(guest_context& ctx) { return chain_sound_block(ctx, current(ctx).private_block()); }

// The layout decides what is written. Where stores_argument is false the caller's value is ignored
// and the word becomes 0.
void level_flag_word_store(guest_context& ctx, const level_flag_word_layout& l, u32 value) {
    guest_write32(ctx, l.image.address(l.word), l.stores_argument ? value : 0);
}

}  // namespace

GUEST_OVERLAY_FUNCTION(tovak2c, 0xfc8, level_flag_word_set, (u32 value) -> void) {
    charge(ctx, 3);
    level_flag_word_store(ctx, level_flag_word_in_tovak2c, value);
}

GUEST_OVERLAY_FUNCTION(tovak4a, 0x868, level_flag_word_set_tovak4a, (u32 value) -> void) {
    charge(ctx, 3);
    level_flag_word_store(ctx, level_flag_word_in_tovak4a, value);
}

// The saved byte tells the first visit from later ones. It is set to 1 last, after the scene and
// the item; from then on a call only requests the music, which the first visit does not do.
GUEST_OVERLAY_FUNCTION(tovak2c, 0x17dc, item_gift_first_visit, () -> void) {
    charge(ctx, 12);
    if (level_state_table(ctx, gift_byte) == 1) {
        game_flow(ctx).set_music_request(later_visit_music);
        return;
    }
    call<cutscene_start>(ctx, tovak2c_image.address(gift_scene), 0u);
    call<item_acquire>(ctx, gift_item);
    level_state_table.set(ctx, gift_byte, 1);
}

// Has its own saved byte and does not look at the gift's, so the scene and the removal run once
// whether or not the gift was recorded. Later calls do nothing.
GUEST_OVERLAY_FUNCTION(tovak2c, 0x1840, item_take_first_visit, () -> void) {
    charge(ctx, 12);
    if (level_state_table(ctx, take_byte) == 1) return;
    call<cutscene_start>(ctx, tovak2c_image.address(take_scene), 0u);
    call<item_remove>(ctx, gift_item);
    level_state_table.set(ctx, take_byte, 1);
}

// This entry and the one below share one body; each exists so that its own image offset can be
// called.
GUEST_OVERLAY_FUNCTION(tovak2c, 0x7d64, message_mark_object_tovak2c,
                       (entity_record entity, u32 object, s32 message) -> u32) {
    return message_mark_object(ctx, entity, object, message);
}

GUEST_OVERLAY_FUNCTION(tovak2c, 0x10464, message_mark_object_tovak2c_b,
                       (entity_record entity, u32 object, s32 message) -> u32) {
    return message_mark_object(ctx, entity, object, message);
}

GUEST_OVERLAY_FUNCTION(tovak2c, 0x7d90, variant_anim_request, () -> void) {
    charge(ctx, 20);
    const game_object o = current(ctx);
    const u8 variant = entity_record(ctx, o.entity()).variant();
    // The test keeps the index inside the two-entry table: variant 1 gives 43, variant 2 and above
    // give 0.
    const u16 anim = variant < 2 ? variant_anims[variant] : 0;
    o.set_anim_request(0, anim);
    // Clears two bits of flags_e and leaves the others as they stand.
    o.set_flags_e(o.flags_e() & ~request_clears);
    anim_part(ctx, part_set(ctx, o.part_set()).first_part()).set_play_state(0);
    // Bit 0 is added last, once the animation number, the cleared flags and the first part's play
    // state are in place. The other request flags are kept.
    o.set_anim_request_flags((u8)(o.anim_request_flags() | 1));
}

GUEST_OVERLAY_FUNCTION(tovak2c, 0x7e64, model_chain_release, () -> void) {
    charge(ctx, 4);
    // The chain word is left as it stands.
    call<mesh_instance_release_chain>(ctx, block(ctx).chain());
}

// Level 4a's copies: they read nothing of their image.
GUEST_OVERLAY_FUNCTION(tovak4a, 0x3528, model_chain_release_tovak4a, () -> void) { model_chain_release::run(ctx); }
GUEST_OVERLAY_FUNCTION(tovak4a, 0x36c8, model_chain_release_tovak4a_b, () -> void) { model_chain_release::run(ctx); }

// Unlike model_chain_release, this also zeroes the word after the release, so the block no longer
// refers to the released chain. The release must come first, as it needs the old value.
GUEST_OVERLAY_FUNCTION(tovak2c, 0x10af0, model_chain_release_clear, () -> void) {
    charge(ctx, 5);
    const chain_sound_block b = block(ctx);
    call<mesh_instance_release_chain>(ctx, b.chain());
    b.set_chain(0);
}

// Marks the current object killed with health -1, then builds a replacement of type 2, variant 3
// at the same position through the shared spawn template.
GUEST_OVERLAY_FUNCTION(tovak2c, 0x103f4, template_respawn, () -> void) {
    charge(ctx, 20);
    const game_object o = current(ctx);
    o.set_flags_b(o.flags_b() | flags_b_bits::killed);
    o.set_health(-1);
    // The template takes 16-bit coordinates, so only the low 16 bits of each position are passed
    // on.
    call<spawn_template_set>(ctx, respawn_type, respawn_variant, (s16)o.position_x(), (s16)o.position_y(),
                             (s16)o.position_z(), (u16)0);
    const entity_record t = spawn_template(ctx);
    // The flag is added between filling the template and spawning from it: the flags read here are
    // those left by the fill, and the spawn then finds the bit set.
    t.set_flags(t.flags() | template_keep);
    call<object_spawn_from_template>(ctx, 0u);
}

// The sound gets the address of the object's x position, not a copy of the value, and the address
// of the block's sound word, where the returned handle is also stored.
GUEST_OVERLAY_FUNCTION(tovak2c, 0x10968, object_sound_start, () -> void) {
    charge(ctx, 10);
    const game_object o = current(ctx);
    const chain_sound_block b = block(ctx);
    // Started even when one plays: the earlier sound keeps this word as its owner.
    b.set_sound(call<sound_play>(ctx, tovak2c_image.address(object_sound), 0u, o.position_x_address(), b.sound().at, 0));
}
