// The keyboard for the start-up error box. The box is a window of its own,
// without a parent; on an X display without a window manager nothing gives it
// the keyboard (keys go to whatever lies under the pointer), so Return would
// not close it. While the box is shown, a helper gives it the keyboard once it
// appears, as a window manager would. Without X (or libX11) it does nothing.
#pragma once

// Starts looking for a shown top-level window titled `title` (for about five
// seconds) on its own connection to the display.
void error_box_focus_start(const char* title);
// Ends the search (the box was closed) and waits for the helper.
void error_box_focus_stop();
