/*
 * Sets fields of one object through the record's setters, then reads guest memory at raw byte
 * offsets, so a shift in the layout fails here. The last checks tie fixed addresses to each other.
 */
#include <gtest/gtest.h>

#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/records/actor_record.h"
#include "game/records/behaviour_node.h"
#include "game/records/collision_body.h"
#include "game/records/colour_record.h"
#include "game/records/entry_table.h"
#include "game/records/extension_block.h"
#include "game/records/model_instance.h"
#include "game/records/motion_params.h"
#include "game/records/motion_record.h"
#include "game/records/render_view.h"
#include "game/records/skeleton_record.h"
#include "game/records/track_record.h"
#include "game/records/view_item.h"
#include "tests/support/fresh_machine.h"

// The object record's fields sit where class code, the shadow renderer and the
// plug-in read them.
TEST(object_records, fields_at_their_offsets) {
    fresh_machine m;
    const u32 at = 0x80120000;
    game_object o(m.ctx, at);
    o.set_position_y(-5);
    o.set_life_state(-2);
    o.set_update_order(9);
    o.set_extension(0x80123456);
    // Position y is a full signed word: -5 is stored as 0xfffffffb.
    EXPECT_EQ(guest_read32(m.ctx, at + 44), 0xfffffffbu);
    // The life state is a single byte, so -2 reads back as 0xfe.
    EXPECT_EQ(guest_read8(m.ctx, at + 55), 0xfeu);
    EXPECT_EQ(guest_read8(m.ctx, at + 120), 9u);
    EXPECT_EQ(guest_read32(m.ctx, at + 184), 0x80123456u);
    // The placement's translation 1 must alias position y, set above to -5.
    EXPECT_EQ(o.placement().t(1), -5);
    // One record's size separates the two lists, so a change to record_size breaks this.
    EXPECT_EQ(object_list.address + game_object::record_size, dying_list.address);
    EXPECT_EQ(current_object_stack.address_of(current_object_stack_size), object_list.address);
    EXPECT_EQ(game_options(m.ctx).audio_flags_address(), audio_options);
}
