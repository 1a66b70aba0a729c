// An internet game's match report as the game flow opens it for a level, with one player
// present: the game flow's pool on a locked pool, the network library's memory hooks, both of
// the network layer's gates open, the table made and reset at the level
// start, and the player joined. Returns the player's block.
#pragma once
#include "game/flow/entry/entries.h"
#include "game/math/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlib/entries.h"
#include "game/netlib/tally.h"
#include "game/toolkit/toolkit.h"
#include "tests/players/records/record_startup.h"
#include "tests/support/image_table.h"

namespace match_report {
constexpr u32 POOL = 0x09C00000u, ARENA = 0x09C10000u, ARENA_SIZE = 0x40000u;
inline u32 open(CpuContext& ctx, u32 player) {
    record_startup::pool_lock_stubs();
    gcall<entry::locked_pool_init>(ctx, POOL, ARENA, ARENA_SIZE);
    entry::flow_pool.set(POOL);
    // The network library's memory hooks as the image holds them (its default routines).
    image_table_put(entry::net_mem_hooks, {guest_entry_address(entry::net_default_alloc), guest_entry_address(entry::net_default_free),
                                           guest_entry_address(entry::net_default_realloc),
                                           guest_entry_address(entry::net_default_alloc_aligned)});
    image_word_put(entry::net_internet_mode, 1);
    image_word_put(entry::net_game_setup, 1);
    gcall<entry::online_report_start>(ctx, 2u);
    gcall<entry::online_match_reset>(ctx);
    gcall<entry::match_stats_player_join>(ctx, player, 40u);
    return gcall<entry::match_stats_block>(ctx, player);
}
}  // namespace match_report
