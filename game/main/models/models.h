// Collision sweeps, animation math and model renderers.
#pragma once
#include "game/records/guest_global.h"
#include "runtime/core/guest_function.h"

GUEST_IMPORT(0x800aa2ec, table_register_by_id, 2);  // a0 table, a1 record: table[record +0] = record
