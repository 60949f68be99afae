// Where start-up hands over to the mods host. The mods host (disc patches,
// the mod API record, plug-in loading) is not built yet: this lists the mod
// libraries that a later build will load, in the order it will load them.
#pragma once

void load_mods();
