// The store brought up to date: every live player's group into the player stream, then the
// waiting timed events and the current game mode's stream (made when the mode has none yet).
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/math/entries.h"
#include "game/session/store/store.h"
#include "runtime/core/log.h"

namespace {
constexpr u32 GROWN_MODE_BYTES = 40960;
// Far more modes than the game has: an index past it is not made.
constexpr u32 MODE_INDEX_LIMIT = 64;

// The mode stream array grown to index + 1 entries, each new entry a fresh stream.
void mode_streams_grow(CpuContext& ctx, u32 store, u32 index) {
    const u32 count = get(store, sstore::mode_count), old = get(store, sstore::mode_streams);
    const u32 grown = gcall<entry::cxx_operator_new_array>(ctx, 4 * (index + 1));
    for (u32 i = 0; i <= index; ++i)
        wr32(grown + 4 * i, old != 0 && i < count ? rd32(old + 4 * i) : store_stream_new(ctx, GROWN_MODE_BYTES));
    if (old != 0) gcall<entry::cxx_operator_delete_array>(ctx, old);
    set(store, sstore::mode_streams, grown);
    set(store, sstore::mode_count, index + 1);
}
}  // namespace

// a0 store, a1 the side request being answered (or 0), a2 low byte: clear the game-mode bits.
GUEST_FUNCTION_ENTRY_UNKNOWN(store_refresh_player_streams) {
    const u32 store = ctx.a0(), request = ctx.a1(), strip = ctx.a2() & 0xFFu;
    id_table_clear(ctx, store + sstore::scratch);
    store_table_walk(ctx, entry::player_table_e, Flavour::game, [&](u32 p) {
        if (root_removing(p, Flavour::game)) return;
        gcall<entry::store_write_player_stream>(ctx, store, get(p, oroot::id), request, strip);
    });
}

// a0 store.
GUEST_FUNCTION_ENTRY_UNKNOWN(store_refresh_mode_stream) {
    const u32 store = ctx.a0();
    const u32 mode = gcall<entry::mode_flags_get>(ctx);
    if (const u32 events = get(store, sstore::events)) {
        gcall_virtual(ctx, events, mw_slot::reset, 1u);
        gcall<entry::store_write_event_stream>(ctx, store, events, 0u);
    }
    const u32 index = store_mode_index(mode);
    if (index >= get(store, sstore::mode_count)) {
        if (index < MODE_INDEX_LIMIT) mode_streams_grow(ctx, store, index);
        else log_printf("session store: no mode stream is made for index %u", index);
    }
    if (const u32 mw = store_mode_stream(store, index)) {
        gcall_virtual(ctx, mw, mw_slot::reset, 1u);
        gcall<entry::store_write_mode_stream>(ctx, store, index);
    }
    id_table_clear(ctx, store + sstore::scratch);
}

// a0 store, a1 index: v0 the mode stream, or 0 past the store's streams.
GUEST_FUNCTION_ENTRY_UNKNOWN(store_mode_stream_at) { ctx.v0() = store_mode_stream(ctx.a0(), ctx.a1()); }

// a0 store, a1 low byte: write the stream magic again. Every stream emptied, both trees and the
// blob pool given back, the scratch set cleared.
GUEST_FUNCTION(session_msgs_reset, 0x08B3AD78) {
    const u32 store = ctx.a0(), magic = ctx.a1() & 0xFFu;
    const u32 players = get(store, sstore::player_streams);
    for (const u32 mw : {get(store, sstore::log), get(store, sstore::events), players != 0 ? rd32(players) : 0u})
        if (mw != 0) gcall_virtual(ctx, mw, mw_slot::reset, magic);
    for (u32 i = 0, n = get(store, sstore::mode_count); i < n; ++i)
        if (const u32 mw = store_mode_stream(store, i)) gcall_virtual(ctx, mw, mw_slot::reset, magic);
    key_tree_clear(ctx, store + sstore::removed);
    key_tree_clear(ctx, store + sstore::blobs);
    if (const u32 pool = get(store, sstore::pool)) gcall<entry::locked_pool_reset>(ctx, pool);
    id_table_clear(ctx, store + sstore::scratch);
}
