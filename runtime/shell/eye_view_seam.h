// The mod API members of the eye-view services (presentation callback, eye
// pictures, poses, controller override, look input, view override, laser):
// the mod API's C records handed to the services of eye_view.h.
#pragma once
#include "runtime/shell/mod_api.h"

void eye_view_api_fill(qel_mod_api& api);
// True while a mod presents (a present callback is installed).
bool eye_view_presenting();
// The widest eye view, for the world view's frustum, while a mod presents
// (false otherwise): the game hooks' eye_view_tangents link.
bool eye_view_tangents(float* horizontal, float* vertical);
