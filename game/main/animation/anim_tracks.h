// Helpers the animation files share: finding an animation's track and
// binding bones, for native callers inside the animation module.
#pragma once
#include "game/records/anim_record.h"
#include "game/records/game_object.h"
#include "game/records/part_set.h"
#include "runtime/core/guest_function.h"

// The track of `record` through the animation resource's archive entry.
u32 anim_track_from_archive(guest_context& ctx, const anim_record& record);
// The track of `record` in the form the object's class uses: the archive
// entry when the class has an animation resource or the word is positive,
// else the word is the track set's own address.
u32 anim_track_for_object(guest_context& ctx, const game_object& object, const anim_record& record);
// model_parts_bind with its six arguments.
void anim_bind_bones(guest_context& ctx, u32 skeleton, u32 track, u32 filter, u32 position_address, u32 bone_list,
                     s32 mode);
// The skeleton of the object's model instance.
u32 object_skeleton(guest_context& ctx, const game_object& object);
anim_part part_of(guest_context& ctx, const part_set& set, u32 index);
