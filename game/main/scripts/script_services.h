// The main executable's script services that run from the disc's code in the
// interpreter. Level scripts and event objects of several images call them.
#pragma once
#include "runtime/core/guest_function.h"

// Brings the object with this id into play; scripts later wait for it with the
// entity tests. Callers read no result.
GUEST_IMPORT(0x8001c38c, entity_cond_start, (s32 id) -> void);
