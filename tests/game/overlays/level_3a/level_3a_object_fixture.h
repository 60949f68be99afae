// A level 3a class object laid out from the records' offsets: object, private
// block, entity, model instance with skeleton, bones and colour block,
// collision body with its primitives, motion record and the player with its
// character record; and the sine table entries the tests turn by.
#pragma once
#include "game/library/geometry.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/records/character_record.h"
#include "game/records/class_descriptor.h"
#include "game/records/collision_body.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/model_instance.h"
#include "game/records/motion_record.h"
#include "game/records/skeleton.h"
#include "game/records/view_item.h"
#include "tests/game/overlays/level_3a/level_3a_fixture.h"

namespace level_3a_test {

constexpr u32 object_at = 0x80170000, entity_at = 0x80171000, model_at = 0x80171100, skeleton_at = 0x80171200,
              colour_at = 0x80171300, bones_at = 0x80172000, body_at = 0x80173000, motion_at = 0x80174000,
              player_at = 0x80175000, character_at = 0x80175400, player_class_at = 0x80175800,
              vertices_at = 0x80176000;

struct object_machine : tovak3a_machine {
    game_object o{ctx, object_at};
    entity_record e{ctx, entity_at};
    collision_body body{ctx, body_at};
    motion_record motion{ctx, motion_at};
    view_item colour{ctx, colour_at};
    skeleton_record skeleton{ctx, skeleton_at};
    game_object player{ctx, player_at};
    character_record character{ctx, character_at};

    explicit object_machine(u32 prims = 3) {
        current_object.set(ctx, object_at);
        o.set_private_block(object_at + game_object::record_size);
        o.set_entity(entity_at);
        o.set_model_instance(model_at);
        model_instance(ctx, model_at).set_skeleton(skeleton_at);
        model_instance(ctx, model_at).set_view_item(colour_at);
        skeleton.set_bones(bones_at);
        skeleton.set_model_header(vertices_at);
        o.set_collision_body(body_at);
        body.set_prims(body_at + collision_body::record_size);
        body.set_prim_count((u8)prims);
        o.set_motion(motion_at);
        for (u32 i = 0; i < 9; ++i) o.set_rotation(i, i % 4 == 0 ? 4096 : 0);
        player_object.set(ctx, player_at);
        player.set_character(character_at);
        player.set_class_desc(player_class_at);
        // sine and cosine of 0, a quarter and a half turn
        sine_cosine_table.set(ctx, 0, 4096u << 16);
        sine_cosine_table.set(ctx, 1024, 4096u);
        sine_cosine_table.set(ctx, 2048, 0xf0000000u);
    }
    collision_prim prim(u32 i) { return collision_prim(ctx, body.prims() + collision_prim::record_size * i); }
    bone_record bone(u32 i) { return bone_record(ctx, bones_at + bone_record::record_size * i); }
    void rotation(std::array<s16, 9> m) {
        for (u32 i = 0; i < 9; ++i) o.set_rotation(i, m[i]);
    }
};

// A quarter turn about y: local z points along world x.
constexpr std::array<s16, 9> quarter_turn_y = {0, 0, 4096, 0, 4096, 0, -4096, 0, 0};

}  // namespace level_3a_test
