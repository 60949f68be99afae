// The main executable's drive state query. It has no native body: the disc's
// code runs in the interpreter. Its callers only compare the answer with 8
// (or test its bit 3); what they hand it differs (nothing, a sound id, an
// object group), so the values a caller names are passed as it gives them and
// the other argument registers keep what they held.
#pragma once
#include "runtime/core/guest_function.h"

GUEST_IMPORT(0x8004c5fc, drive_state_query, (guest_varargs arguments) -> u32, disc_code);
