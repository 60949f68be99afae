// What the item conveyor's routines share: its block and zones, the item
// test and the delete post.
#pragma once
#include "game/overlays/area4/tovak4c/tovak4c.h"
#include "game/records/game_object.h"
#include "game/records/item_conveyor_block.h"

namespace item_conveyor {

constexpr u16 item_type = 168;
constexpr u16 motion_component = 0x20;  // class component mask
enum : u32 { belt_zone, spawn_zone, end_zone, stop_zone, carry_zone };

inline item_conveyor_block block_of(const game_object& o) { return item_conveyor_block(*o.ctx, o.private_block()); }

bool movable(const game_object& x);
bool is_item(const item_conveyor_block& b, const game_object& x);
// A missing zone holds nothing.
bool inside(const item_conveyor_block& b, u32 zone_index, const game_object& x);
void post_delete(const game_object& source, const game_object& x);

}  // namespace item_conveyor
