/*
 * Logs the path of each .so file found in the configured mods folder and loads none of them.
 */
#include "runtime/shell/mods_seam.h"

#include "runtime/core/log.h"
#include "runtime/shell/folders.h"
#include "runtime/shell/settings.h"

void load_mods() {
    for (const std::string& name : folder_files_sorted(settings.mods, ".so"))
        log_printf("mod: %s/%s not loaded (this build has no mods host)\n", settings.mods.c_str(), name.c_str());
}
