// The main executable's routine that ties an interaction point to a mesh
// instance. It has no native body: the disc's code runs in the interpreter.
#pragma once
#include "game/records/interact_point.h"
#include "runtime/core/guest_function.h"

// Attaches `point` to the mesh instance with a point descriptor word (0 for none).
GUEST_IMPORT(0x80056d28, interact_point_attach, (interact_point point, u32 instance, u32 descriptor) -> void, disc_code);

// Registers `point` with the interaction module: `number` (an object id or a
// text number), a kind, a use range, and the flags word the point starts with.
// Afterwards the point's `used` bit shows the frame after the hero used it;
// `interact_point_unregister` removes it.
GUEST_IMPORT(0x80056d8c, interact_point_place, (interact_point point, u32 number, u32 kind, u32 range, u32 flags) -> void, disc_code);

// The interaction record of a character that carries one (the character
// variants): opened at set-up, polled by the class's per-frame handler and
// closed at release. What the record holds is the interaction module's.
GUEST_IMPORT(0x80056e94, variant_point_open, (interact_point point) -> void, disc_code);
// An attachment record (8 bytes in the owner's private block) made from two
// blocks of the owner's image data, following the owner's rotation; stepped
// by variant_point_poll and ended by variant_point_close.
GUEST_IMPORT(0x80056ee4, attachment_create, (u32 attachment, u32 rotation, u32 first, u32 second) -> void, disc_code);
GUEST_IMPORT(0x80056fcc, variant_point_close, (interact_point point) -> void, disc_code);
GUEST_IMPORT(0x80057008, variant_point_poll, (interact_point point) -> void, disc_code);
