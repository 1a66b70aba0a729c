// The front end's session browser: 16 rows of found sessions, filled by the LAN session list in ad
// hoc mode or copied from the online session list on every poll, and the join of a listed
// internet session (with a NAT cookie when the way to it must be opened first).
#include "game/netlayer/peers/session_browser.h"
#include "game/engine/entries.h"
#include "game/libcxx/entries.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/online/entries.h"
#include "game/netlayer/peers/entries.h"
#include "game/netlayer/platform/adhoc.h"
#include "game/netlib/netlib.h"
#include "game/netlayer/transport/entries.h"
#include "game/session/online/entries.h"

namespace {
namespace row = browser_row;

constexpr u32 ROWS = browser_row::count;
constexpr u32 NAME_UNITS = 32;
constexpr u32 START_ROUND_TRIP = 999;
constexpr u32 INTERNET_REFRESH_MS = 30000;
constexpr u32 LIST_UPDATES = 10;  // concurrent updates of the online list
constexpr u32 INDEX_BYTES = 4;

u32 row_at(u32 i) { return entry::browser_rows + row::size * i; }
bool adhoc() { return entry::browser_adhoc_mode.get() != 0; }

u32 buffer_alloc(CpuContext& ctx, u32 size) {
    if (const u32 hook = entry::net_alloc_hook_b.get()) return gcall_addr(ctx, hook, size);
    return gcall<entry::cxx_operator_new_array>(ctx, size);
}
void buffer_free(CpuContext& ctx, u32 block) {
    if (const u32 hook = entry::net_free_hook_b.get())
        gcall_addr(ctx, hook, block);
    else
        gcall<entry::cxx_operator_delete_array>(ctx, block);
}

// Copies `length` bytes into the buffer of the field pair, keeping the buffer when its length is
// unchanged. A buffer that cannot be had leaves the pair empty.
template <typename BufferField, typename LengthField>
void store_copy(CpuContext& ctx, u32 r, BufferField buffer, LengthField length, u32 data, u32 n) {
    if (get(r, buffer) != 0 && get(r, length) != n) {
        buffer_free(ctx, get(r, buffer));
        set(r, buffer, 0u);
    }
    if (get(r, buffer) == 0) set(r, buffer, buffer_alloc(ctx, n));
    const u32 block = get(r, buffer);
    if (block == 0) return void(set(r, length, 0u));
    gcall<entry::vfpu_block_copy>(ctx, block, data, n);
    set(r, length, n);
}

void release_all(CpuContext& ctx) {
    for (u32 i = ROWS; i-- > 0;) gcall<entry::session_entry_release>(ctx, row_at(i));
}

void internet_poll(CpuContext& ctx) {
    gcall<entry::session_list_think>(ctx);
    const u32 now = entry::unit_count.get();
    if (entry::browser_next_refresh.get() < now) {
        entry::browser_next_refresh.set(now + INTERNET_REFRESH_MS);
        gcall<entry::session_list_refresh>(ctx);
    }
    const u32 n = gcall<entry::session_desc_size>(ctx);
    const u32 desc = gcall<entry::cxx_operator_new_array>(ctx, n);
    // The image may allow more rows than there are.
    u32 listed = entry::browser_row_max.get();
    if (entry::list_count.get() < listed) listed = entry::list_count.get();
    if (listed > ROWS) listed = ROWS;
    entry::browser_listed_count.set(listed);
    GuestFrame frame(ctx, 8 + INDEX_BYTES + 2 * NAME_UNITS);
    const u32 address = frame.at(0), index = frame.at(8), name = frame.at(8 + INDEX_BYTES);
    for (u32 i = 0; i < listed; ++i) {
        const u32 r = row_at(i);
        set(address, netaddr::word0, gcall<entry::session_list_entry_ip>(ctx, i));
        set(address, netaddr::word1, 0u);
        wr32(index, i);
        gcall<entry::session_list_entry_text16>(ctx, i, name, NAME_UNITS);
        gcall<entry::session_description_build>(ctx, gcall<entry::session_list_entry>(ctx, i), desc);
        const u32 port = gcall<entry::session_list_entry_port>(ctx, i);
        const u32 players = gcall<entry::session_list_entry_value2>(ctx, i, 0u, 0u);
        const u32 max_players = gcall<entry::session_list_entry_value3>(ctx, i, 0u, 0u);
        const u32 round_trip = gcall<entry::session_list_entry_metric>(ctx, i);
        gcall<entry::session_entry_fill>(ctx, r, address, port, players, max_players, name, round_trip, 0u, index, INDEX_BYTES,
                                         desc, n);
        set(r, row::public_lo, gcall<entry::session_list_entry_public_ip>(ctx, i));
        set(r, row::public_hi, 0u);
        set(r, row::public_port, (u16)gcall<entry::session_list_entry_public_port>(ctx, i));
    }
    gcall<entry::cxx_operator_delete_array>(ctx, desc);
}
}  // namespace

// ---- Rows -----------------------------------------------------------------------------------------

// a0 row, a1 address (8 bytes), a2 port, a3 players, t0 maximum players, t1 name, t2 round trip,
// t3 session number; on the stack the extra data and its length, the description and its length.
GUEST_FUNCTION_DIRECT(session_entry_fill) {
    const u32 r = ctx.a0(), address = ctx.a1(), port = ctx.a2() & 0xFFFFu, players = ctx.a3(), max_players = ctx.t0();
    const u32 name = ctx.t1(), round_trip = ctx.t2(), session = ctx.t3();
    const u32 extra = rd32(ctx.sp()), extra_length = rd32(ctx.sp() + 4), desc = rd32(ctx.sp() + 8),
              desc_length = rd32(ctx.sp() + 12);
    set(r, row::players, players);
    set(r, row::max_players, max_players);
    set(r, row::round_trip, round_trip);
    set(r, row::session, session);
    const u32 lo = get(address, netaddr::word0), hi = get(address, netaddr::word1);
    set(r, row::address_lo, lo);
    set(r, row::address_hi, hi);
    set(r, row::public_lo, lo);
    set(r, row::public_hi, hi);
    set(r, row::port, (u16)port);
    set(r, row::public_port, (u16)port);
    set(r, row::in_use, u8{1});
    gcall<entry::text_printf_alt>(ctx, r + row::name, u32{entry::browser_name_format}, NAME_UNITS, 1u, name);
    store_copy(ctx, r, row::extra, row::extra_length, extra, extra_length);
    gcall<entry::session_entry_set_info>(ctx, r, desc, desc_length);
}

// a0 row, a1 description, a2 its length.
GUEST_FUNCTION_DIRECT(session_entry_set_info) { store_copy(ctx, ctx.a0(), row::desc, row::desc_length, ctx.a1(), ctx.a2()); }

// a0 row: its two buffers go back.
GUEST_FUNCTION_DIRECT(session_entry_release) {
    const u32 r = ctx.a0();
    if (const u32 b = get(r, row::extra)) buffer_free(ctx, b);
    if (const u32 b = get(r, row::desc)) buffer_free(ctx, b);
    set(r, row::extra, 0u);
    set(r, row::extra_length, 0u);
    set(r, row::desc, 0u);
    set(r, row::desc_length, 0u);
}

// a0 row index, then the fields as session_entry_fill takes them after its row (a LAN session).
// An index beyond the rows is ignored.
GUEST_FUNCTION_DIRECT(session_browser_set_entry) {
    const u32 i = ctx.a0();
    if (i >= ROWS) return;
    const u32 stack[4] = {rd32(ctx.sp()), rd32(ctx.sp() + 4), rd32(ctx.sp() + 8), rd32(ctx.sp() + 12)};
    gcall<entry::session_entry_fill>(ctx, row_at(i), ctx.a1(), ctx.a2(), ctx.a3(), ctx.t0(), ctx.t1(), ctx.t2(), ctx.t3(),
                                     stack[0], stack[1], stack[2], stack[3]);
}

GUEST_FUNCTION_DIRECT(session_browser_clear_entry) {
    if (const u32 i = ctx.a0(); i < ROWS) set(row_at(i), row::in_use, u8{0});
}

// a0 index: the row's address (the front end reads only listed rows).
GUEST_FUNCTION_DIRECT(session_browser_entry) { ctx.v0() = row_at(ctx.a0()); }

// ---- The search -----------------------------------------------------------------------------------

// a0 ad hoc byte.
GUEST_FUNCTION_DIRECT(session_browser_start) {
    const u32 mode = ctx.a0() & 0xFFu;
    entry::browser_searching.set(1);
    entry::browser_listed_count.set(0);
    entry::browser_adhoc_mode.set((u8)mode);
    if (mode != 0)
        gcall<entry::netplat_browse_start>(ctx);
    else
        gcall<entry::session_list_start>(ctx, 0u, LIST_UPDATES, ROWS);
}

GUEST_FUNCTION_DIRECT(session_browser_poll) {
    if (adhoc()) return void(gcall<entry::netplat_browse_poll>(ctx));
    internet_poll(ctx);
}

GUEST_FUNCTION_DIRECT(session_browser_stop) {
    if (adhoc())
        gcall<entry::netplat_browse_stop>(ctx);
    else
        gcall<entry::online_close_list>(ctx);
    release_all(ctx);
    entry::browser_listed_count.set(0);
    entry::browser_searching.set(0);
}

GUEST_FUNCTION_DIRECT(session_browser_refresh_now) { entry::browser_next_refresh.set(0); }

// a0 row. The row's extra data names its entry in the online list; a row without one (an ad hoc
// row) or with an index past the listed rows joins without a NAT negotiation.
GUEST_FUNCTION_DIRECT(session_browser_join) {
    const u32 r = ctx.a0();
    gcall<entry::netplat_join_notify>(ctx);
    const u32 data = get(r, row::extra);
    const bool has_index = data != 0 && get(r, row::extra_length) >= INDEX_BYTES;
    const u32 i = has_index ? rd32(data) : 0u;
    if (has_index && i < entry::browser_listed_count.get() && gcall<entry::session_list_entry_needs_nat>(ctx, i) != 0) {
        game_rng_step(entry::rng_second);  // the game's step stays; the cookie itself is secure
        const u32 cookie = net_secure_word();
        entry::net_nat_cookie.set(cookie);
        entry::net_join_via_nat.set(1);
        gcall<entry::session_list_entry_send_cookie>(ctx, i, cookie);
        return;
    }
    entry::net_join_via_nat.set(0);
    entry::net_nat_cookie.set(0);
}

// The rows start empty, with the unknown round trip; at exit their buffers go back.
GUEST_STATIC_INIT(session_browser_file_init) {
    if (!construct) return release_all(ctx);
    for (u32 i = 0; i < ROWS; ++i) {
        const u32 r = row_at(i);
        set(r, row::players, 0u);
        set(r, row::max_players, 0u);
        set(r, row::session, 0u);
        set(r, row::name_first, u16{0});
        set(r, row::in_use, u8{0});
        set(r, row::extra, 0u);
        set(r, row::extra_length, 0u);
        set(r, row::desc, 0u);
        set(r, row::desc_length, 0u);
        set(r, row::round_trip, START_ROUND_TRIP);
    }
}
