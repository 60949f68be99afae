// What the three area-4 images (tovak4a, 4b, 4c) share: the trap rows after
// their code, and the small release handlers that several of their classes
// name. Each image's own rows are the macros of area4/<image>/<image>.h.
#pragma once
#include "game/overlays/image_layout.h"

// A data word after an image's code that its function table lists as a
// function. The game never calls one; reaching it reports the word as an
// invalid instruction at its address (a fatal report).
void image_data_word_trap(guest_context& ctx, const image_ref& image, u32 offset);

// The release of a class whose private word 0 holds a mesh chain: released
// and cleared when it is not 0.
void held_mesh_chain_release(guest_context& ctx);
