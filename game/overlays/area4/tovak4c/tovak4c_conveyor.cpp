// Level 4c's item conveyor: creation from the entity's run of zones, the
// release that takes the items on the belt with it, and the message handler,
// which dispatches through the image's jump table.
#include "game/overlays/area4/tovak4c/tovak4c_conveyor.h"

#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/declarations/overlays/texture_scroll/texture_scroll_decl.h"
#include "game/records/class_descriptor.h"
#include "game/records/entity_record.h"
#include "game/records/gte_matrix.h"
#include "game/records/object_event.h"
#include "game/records/particle_group.h"
#include "game/records/texture_scroll_pair.h"
#include "game/records/zone.h"
#include "runtime/core/log.h"

using namespace item_conveyor;

namespace {

constexpr u32 collect_zones_run = 0x30;  // zone records, the walk ends at the first other record
constexpr u32 collect_capacity = 10;     // entries of the shared collect array
// spawn_group_create sets this bit on the new group, and the update's spawn clears it each time an
// item is made.
constexpr u32 group_off = 0x200000;
constexpr u16 delete_event = 3;
constexpr s32 scroll_speed = 10158;
// The update counts the spawn countdown down by one per running frame, so each delay message puts
// the next spawn off by three such frames.
constexpr s32 delay_frames = 3;

// The point's three halfwords start at offset 16 and take 6 bytes; the 8 reserved for them round
// the frame up to 24.
struct point_frame : guest_record {
    static constexpr u32 record_size = 16 + 8;
    GUEST_ARRAY(s16, point, 16, 3);
    using guest_record::guest_record;
};

// The flags word a message works on: the block's while the object lives,
// else the entity's, which the next creation copies.
u32 flags_word(const entity_record& entity, u32 object) {
    // With no object the word is the one release saves into and create copies from, so a start or
    // stop received meanwhile still holds when the conveyor is next created.
    return object != 0 ? item_conveyor_block(*entity.ctx, game_object(*entity.ctx, object).private_block()).flags_address()
                       : entity.state_a_low_address();
}

// The spawn effect stands on the spawn zone's axis, three quarters of its
// depth out, turned as the zone and spread over its sizes.
void spawn_group_create(guest_context& ctx, const game_object& o, const item_conveyor_block& b) {
    if (b.zone(spawn_zone) == 0) {
        // Zero marks a conveyor without an effect; both release and the update's spawn test for it
        // before they touch the group.
        b.set_spawn_group(0);
        log_printf("item conveyor %08x: no spawn zone, no spawn effect\n", o.at);
        return;
    }
    const zone z(ctx, b.zone(spawn_zone));
    // An extent of 400 gives 3 * 400 >> 2 = 300.
    const s32 r = (3 * (s32)z.extent(2)) >> 2;
    guest_frame_of<point_frame> frame(ctx);
    // Rotation entries carry 12 fractional bits: an entry of 4096 with r = 300 adds 300 to the
    // centre, one of -2048 adds -150. The product is made unsigned so that it may wrap, then
    // shifted as signed to keep its direction.
    for (u32 i = 0; i < 3; ++i)
        frame->set_point(i, (s16)((u32)z.centre(i) + (u32)((s32)((u32)z.rotation(6 + i) * (u32)r) >> 12)));
    const u32 group = call<particle_group_create>(
        ctx, particle_template(ctx, tovak4c_image.address(tovak4c_data::conveyor_spawn_template)), 0u,
        frame->point_address(0));
    // Stored before the test, so a failed creation leaves 0 in the block and the later users skip
    // the effect.
    b.set_spawn_group(group);
    if (group == 0) {
        log_printf("item conveyor %08x: no spawn effect could be made\n", o.at);
        return;
    }
    const particle_group g(ctx, group);
    const gte_matrix m(ctx, g.local_matrix());
    // The matrix takes the zone's rotation transposed: element 1 comes from rotation 3, element 5
    // from rotation 7.
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 3; ++j) m.set_m(3 * i + j, z.rotation(3 * j + i));
    const item_conveyor_spawn_params p(ctx, g.params());
    // The drift follows the same third row as the offset above, at an eighth of its size: 4096
    // becomes 512.
    for (u32 i = 0; i < 3; ++i) p.set_drift(i, (s16)(z.rotation(6 + i) >> 3));
    // The first two sizes are scaled by 16 and the depth only by 8, each cut to 16 bits: extents
    // of 100 give 1600, 1600 and 800.
    p.set_spread(0, (u16)(z.extent(0) << 4));
    p.set_spread(1, (u16)(z.extent(1) << 4));
    p.set_spread(2, (u16)(z.extent(2) * 8));
    g.set_flags(g.flags() | group_off);
}

}  // namespace

namespace item_conveyor {

bool movable(const game_object& x) {
    // The mask belongs to the class, so all objects of one class get the same answer.
    return (class_descriptor(*x.ctx, x.class_desc()).component_mask() & motion_component) != 0;
}

bool is_item(const item_conveyor_block& b, const game_object& x) {
    // The variant compared here is the one the update's layout stores in the block, so a conveyor
    // handles a single variant of item.
    const entity_record e(*x.ctx, x.entity());
    return e.type() == item_type && e.variant() == b.item_variant() && movable(x);
}

bool inside(const item_conveyor_block& b, u32 zone_index, const game_object& x) {
    // The test for 0 comes first so that no zone record is read at address 0.
    const u32 z = b.zone(zone_index);
    return z != 0 && call<zone_contains_point>(*x.ctx, x.position_address(0), zone(*x.ctx, z)) != 0;
}

void post_delete(const game_object& source, const game_object& x) {
    // Both scans go on to read the object's next link after this call, and the update may still
    // move the object, so the post must leave it readable.
    const object_event e = event_scratch(*x.ctx);
    e.set_type(delete_event);
    e.set_source(source.at);
    call<object_event_post>(*x.ctx, e, x);
}

}  // namespace item_conveyor

GUEST_OVERLAY_FUNCTION(tovak4c, 0x1012c, item_conveyor_create, () -> void) {
    charge(ctx, 60);
    const game_object o(ctx, current_object(ctx));
    const entity_record e(ctx, o.entity());
    const item_conveyor_block b = block_of(o);
    // The entity keeps this word between lives of the object; release writes it back there.
    b.set_flags(e.state_a_low());
    // Entries past the collected run hold no zone.
    const u32 found = call<level_ref_collect>(ctx, collect_zones_run, 0u, 0u, 0u);
    auto entry = [&](u32 i) { return i < found && i < collect_capacity ? level_ref_default_array(ctx, i) : 0u; };
    for (u32 i = 0; i < 3; ++i) b.set_zone(i, entry(i));
    // A stop zone exists only for variant 0 and stands fourth in the run, which moves the carry
    // zone to fifth; for other variants the carry zone is fourth.
    u32 carry_index = 3;
    if (e.variant() == 0) {
        b.set_zone(stop_zone, entry(3));
        carry_index = 4;
        spawn_group_create(ctx, o, b);
    } else {
        b.set_spawn_group(0);
    }
    // Without the bit the field is not written here, so readers must test the bit first, as the
    // update does.
    if ((b.flags() & item_conveyor_bits::carries) != 0) b.set_zone(carry_zone, entry(carry_index));
    // No listed object has address 0, so the first item to reach the stop zone counts as new.
    b.set_held(0);
    if ((b.flags() & item_conveyor_bits::scrolls) != 0) {
        // The low byte of state_b picks a 4-byte entry: 2 reads 8 bytes past the table's start.
        const u32 pair = tovak4c_data::conveyor_scroll_pairs + 4 * (u8)e.state_b();
        // This stays the last step, because the early return then leaves out nothing but the
        // scroll.
        if (!image_fits<u32>(tovak4c_image, pair)) {
            log_printf("item conveyor %08x: scroll entry %u lies past the image, no scroll\n", o.at, (u8)e.state_b());
            return;
        }
        const texture_scroll_pair at(ctx, tovak4c_image.address(pair));
        call<texture_scroll_init_tovak4c>(ctx, b.scroll(), scroll_speed, (u32)at.source(), (u32)at.destination());
    }
}

GUEST_OVERLAY_FUNCTION(tovak4c, 0x10af4, item_conveyor_release, () -> void) {
    charge(ctx, 30);
    const game_object o(ctx, current_object(ctx));
    const item_conveyor_block b = block_of(o);
    // The holding bit is dropped because the held item's address is not saved with it; the next
    // creation sets held to 0 and would otherwise have a message pending for no object.
    entity_record(ctx, o.entity()).set_state_a_low((u16)(b.flags() & ~item_conveyor_bits::holding));
    const u32 sentinel = object_list(ctx).at;
    // The list closes on its own head, which serves as the end mark and is never treated as an
    // object.
    for (u32 at = object_list(ctx).next(); at != sentinel && at != 0; at = game_object(ctx, at).next()) {
        charge(ctx, 12);
        const game_object x(ctx, at);
        if (is_item(b, x) && inside(b, belt_zone, x)) post_delete(o, x);
    }
    if (b.spawn_group() != 0) call<particle_group_destroy>(ctx, particle_group(ctx, b.spawn_group()));
}

// The table's words that lead to the handler's own cases run natively; any
// other word runs as the image's code with the handler's arguments.
GUEST_OVERLAY_FUNCTION(tovak4c, 0x10c18, item_conveyor_message,
                       (entity_record entity, u32 object, u32 message, u32 argument) -> u32) {
    charge(ctx, 12);
    // The bound is tested before the table is read; a message past it is answered with 0.
    if (message >= tovak4c_data::conveyor_case_count) return 0;
    // Table words are 4 bytes each, so message 3 reads at offset 12. They hold full addresses,
    // which is why the cases below are compared after conversion from image offsets.
    const u32 word = guest_read32(ctx, tovak4c_image.address(tovak4c_data::conveyor_cases + 4 * message));
    const u32 w = flags_word(entity, object);
    const u16 flags = guest_read16(ctx, w);
    auto is = [word](u32 offset) { return word == tovak4c_image.address(offset); };
    if (is(tovak4c_data::conveyor_start)) {
        guest_write16(ctx, w, (u16)(flags | item_conveyor_bits::running));
        return 0;
    }
    if (is(tovak4c_data::conveyor_stop)) {
        guest_write16(ctx, w, (u16)(flags & ~item_conveyor_bits::running));
        return 0;
    }
    // The answer is the bit itself, not 1, so callers should test for nonzero.
    if (is(tovak4c_data::conveyor_is_running)) return flags & item_conveyor_bits::running;
    if (is(item_conveyor_message_paused::offset))
        return call<item_conveyor_message_paused>(ctx, entity, object, message, argument);
    if (is(item_conveyor_message_blocked::offset))
        return call<item_conveyor_message_blocked>(ctx, entity, object, message, argument);
    if (is(item_conveyor_message_delay::offset))
        return call<item_conveyor_message_delay>(ctx, entity, object, message, argument);
    return call_address(ctx, word, entity, object, message, argument);
}

GUEST_OVERLAY_FUNCTION(tovak4c, 0x10c88, item_conveyor_message_paused,
                       (entity_record, u32 object, u32, u32) -> u32) {
    charge(ctx, 4);
    // The pause lives only in the block, so a conveyor without an object is never paused.
    return object != 0 && block_of(game_object(ctx, object)).pause() > 0 ? 1 : 0;
}

GUEST_OVERLAY_FUNCTION(tovak4c, 0x10cac, item_conveyor_message_blocked,
                       (entity_record entity, u32 object, u32, u32) -> u32) {
    charge(ctx, 4);
    // The update clears this bit every frame and sets it again when its scan meets a stuck item on
    // the belt. The result is the bit's own value.
    return guest_read16(ctx, flags_word(entity, object)) & item_conveyor_bits::blocked;
}

GUEST_OVERLAY_FUNCTION(tovak4c, 0x10cb8, item_conveyor_message_delay,
                       (entity_record, u32 object, u32, u32) -> u32) {
    charge(ctx, 4);
    // The entity has no place for the countdown, so without an object the delay is dropped.
    if (object == 0) return 0;
    const item_conveyor_block b = block_of(game_object(ctx, object));
    b.set_spawn_countdown((s32)((u32)b.spawn_countdown() + (u32)delay_frames));
    return 0;
}
