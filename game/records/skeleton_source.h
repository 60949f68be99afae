// `skeleton_source`: the skeleton file a model node points at (+44). It is
// the record game/records/model_file.h calls skeleton_file: +6 the bone
// count, +8 one 8-byte bone_offset_entry per bone, whose x, y, z are the
// bone's joint offset.
#pragma once
#include "game/records/model_file.h"
#include "game/records/skeleton.h"

using skeleton_source = skeleton_file;
