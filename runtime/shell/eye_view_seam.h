// The mod API members of the eye-view services (presentation callback, eye
// pictures, poses, controller override, look input, view override, laser).
// Until the eye-view renderer exists these keep what mods hand them and
// answer "nothing drawn"; the poses, look input and view override already
// reach the camera and the aimed shots.
#pragma once
#include "runtime/shell/mod_api.h"

void eye_view_api_fill(qel_mod_api& api);
// True while a mod presents (a present callback is installed).
bool eye_view_presenting();
void eye_view_reset();
