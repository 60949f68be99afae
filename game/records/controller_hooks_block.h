// `controller_hooks_block`: the private block of the character-controller
// hook classes: a sound's owner word, then the main executable's controller
// block.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"

struct controller_hooks_block : guest_record {
    static constexpr u32 controller_offset = 4;
    static constexpr u32 record_size = controller_offset;  // the controller's own size follows
    GUEST_HELD_SOUND(sound, 0);  // handle, -1 none; the sound system's owner word
    u32 controller() const { return at + controller_offset; }
    using guest_record::guest_record;
};
