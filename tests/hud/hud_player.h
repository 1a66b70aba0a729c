// The display as a real run has it for code that asks a player's HUD record: the record table
// and its record built by the real start (over the notification data of notify_image.h, on the
// real game heap), and the player instance table the controllers' file start-up makes, into
// which a test files its player objects. A player whose local slot is 0 then finds record 0.
#pragma once
#include "game/flow/catalogue/entries.h"
#include "game/hud/entries.h"
#include "game/hud/hud_record.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "game/players/local_controller.h"
#include "tests/hud/notify_image.h"

namespace hud_test {
// Runs the real start; the notification data (notify_image_put) must already be in place.
// Answers the notification panel of record 0, the one a slot-0 player finds.
inline u32 hud_start_panel(CpuContext& ctx) {
    gcall<entry::hud_start>(ctx);
    const u32 rec = gcall<entry::hud_record_by_index>(ctx, 0u);
    return rec != 0 ? rec + hudrec::panel : 0u;
}

// The same with the notification data put in place first (HUD texts from `texts` on).
inline u32 hud_start_panel(CpuContext& ctx, u32 texts) {
    if (!notify_test::notify_image_put(ctx, texts)) return 0;
    return hud_start_panel(ctx);
}

// Files a player object (its class table's word at -12 giving its object root, as the local
// controller's does) in the player instance table, made first by its start-up when not yet made.
inline void hud_player_file(CpuContext& ctx, u32 player) {
    if (get(u32{entry::global_id_table}, idtab::buckets) == 0) gcall<entry::controller_file_statics_ctor>(ctx);
    id_table_insert(ctx, entry::global_id_table, player, Flavour::shared);
}

// A player object of its own for a test whose code only asks the display by id: the local
// controller's words the lookup reads (its class table's root offset, its id, its local slot),
// the rest zero, filed as above. `vtable` is the test's class table for it.
inline void hud_player_put(CpuContext& ctx, u32 player, u32 vtable, u32 id, u32 slot = 0) {
    guest_fill(player, 0, lpc::size);
    wr32(vtable - 12, lpc::ROOT);
    set(player, lpc::vtable, vtable);
    set(player, lpc::id, id);
    set(player, lpc::slot, slot);
    hud_player_file(ctx, player);
}
}  // namespace hud_test
