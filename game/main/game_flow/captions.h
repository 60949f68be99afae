// Cutscene captions: a speaker's name over a line of text revealed three
// characters at a time, line after line, following the voice stream.
#pragma once
#include "game/records/guest_global.h"
#include "runtime/core/guest_function.h"

GUEST_IMPORT(0x8004393c, caption_init, 0);
GUEST_IMPORT(0x80043950, caption_end, 0);
GUEST_IMPORT(0x8004397c, caption_start, 1);  // a0 caption record
GUEST_IMPORT(0x800439e8, caption_clear, 0);
GUEST_IMPORT(0x80043a24, caption_update, 0);
