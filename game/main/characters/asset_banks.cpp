// The player's asset banks: the model data and texture set of the player's
// look, switched between levels that name different banks.
#include "game/kernel/archive.h"
#include "game/kernel/texture_sets.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/characters/player_pose.h"
#include "runtime/core/events.h"
#include "runtime/core/log.h"

namespace {
// A bank number from the level table or a saved game; one outside the table
// is taken as no bank.
u32 known_bank(u32 bank, const char* what) {
    if (bank < asset_banks.count) return bank;
    log_printf("player_asset_bank_select: unknown %s bank %u, taken as bank %u\n", what, bank, asset_bank_none);
    return asset_bank_none;
}
}  // namespace

GUEST_FUNCTION(0x8001e964, player_asset_bank_select, (u32 bank) -> void) {
    charge(ctx, 20);
    const weapon_inventory_record inv = weapon_inventory(ctx);
    const u32 b = known_bank((u16)bank, "requested"), c = known_bank(inv.asset_bank(), "loaded");
    if (b == c) {
        inv.set_asset_bank((u16)b);
        return;
    }
    if (c != asset_bank_none) {
        const asset_bank old = asset_banks(ctx, c);
        call<archive_entry_release>(ctx, old.model_entry());
        call<texture_set_release>(ctx, old.texture_entry());
    }
    if (b != asset_bank_none) {
        const asset_bank bank = asset_banks(ctx, b);
        const u32 textures = bank.texture_entry();
        call<archive_load>(ctx, textures);
        call<archive_entry_process>(ctx, textures);
        call<archive_entry_release>(ctx, textures);
        call<texture_set_trim>(ctx, textures);
        call<archive_load>(ctx, bank.model_entry());
        call<archive_entry_process>(ctx, bank.model_entry());
        player_class(ctx).set_model(bank.model_word());
    }
    inv.set_asset_bank((u16)b);
}
