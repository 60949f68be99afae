// The main executable's model resource routine. It has no native body: the
// disc's code runs in the interpreter. Given a model instance's skeleton
// record (instance word 0), the word at +12 of a loaded archive entry's data
// and 0, it leaves the skeleton's bone records (+36) and point data (+40)
// holding that entry's model, ready to pose and draw; no result.
#pragma once
#include "runtime/core/guest_function.h"

GUEST_IMPORT(0x8004e078, model_resource_apply, (u32 skeleton, u32 part_data, u32 mode) -> void, disc_code);
