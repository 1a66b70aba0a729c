// Reads of the listed sessions, the decisions a join needs (is the session on this machine's own
// network, must a NAT negotiation open the way), and the filter that internet updates send.
#include "game/netlayer/online/online.h"
#include "game/engine/entries.h"
#include "game/libc/libc.h"
#include "game/netlib/entries.h"
#include "game/netproto/entries.h"
#include "game/session/online/entries.h"

namespace {
constexpr u32 CLAUSE_BYTES = 256;
constexpr u32 WIDE_UNITS = 256;
constexpr u32 PRESET_KEY = 6, PRESET_OPERATOR = 2, PRESET_OTHER_KEY = 7;

// The listed handle at i, 0 outside the listed range (also for any index the results cannot hold).
u32 listed(u32 i) {
    if (entry::list_search_open.get() == 0 || i >= entry::list_count.get() || i >= LIST_RESULTS_MAX) return 0;
    return rd32(entry::list_results + 4u * i);
}

bool own_network(CpuContext& ctx, u32 server) { return gcall<entry::session_list_same_network>(ctx, server) != 0; }

u32 key_name(u32 index) { return rd32(entry::list_key_names + 4u * index); }
u32 operator_text(u32 index) { return rd32(entry::list_operator_texts + 4u * index); }

// Formats one clause and appends it; v0 of the append.
u32 add_clause(CpuContext& ctx, u32 format, u32 a, u32 b, u32 c) {
    GuestFrame frame(ctx, CLAUSE_BYTES);
    const u32 clause = frame.at(0);
    guest_fill(clause, 0, CLAUSE_BYTES);
    wr8(clause, rd8(entry::list_clause_lead));
    gcall<entry::text_printf>(ctx, clause, format, CLAUSE_BYTES, 1u, a, b, c);
    return gcall<entry::session_list_filter_append>(ctx, clause);
}
}  // namespace

// ---- Entry reads (a0 listed index) ----------------------------------------------------------------

GUEST_FUNCTION_DIRECT(session_list_entry) { ctx.v0() = listed(ctx.a0()); }

GUEST_FUNCTION_DIRECT(session_list_entry_ip) {
    const u32 h = listed(ctx.a0());
    if (h == 0) return void(ctx.v0() = 0);
    ctx.v0() = own_network(ctx, h) ? gcall<entry::server_record_get_private_address>(ctx, h)
                                   : gcall<entry::server_record_get_address>(ctx, h);
}

GUEST_FUNCTION_DIRECT(session_list_entry_port) {
    const u32 h = listed(ctx.a0());
    if (h == 0) return void(ctx.v0() = 0);
    ctx.v0() = own_network(ctx, h) ? gcall<entry::server_record_get_private_port>(ctx, h)
                                   : gcall<entry::server_record_get_port>(ctx, h);
}

GUEST_FUNCTION_DIRECT(session_list_entry_address_text) {
    const u32 h = listed(ctx.a0());
    if (h == 0) return void(ctx.v0() = entry::list_default_address);
    ctx.v0() = own_network(ctx, h) ? gcall<entry::server_record_get_private_address_text>(ctx, h)
                                   : gcall<entry::server_record_get_address_text>(ctx, h);
}

GUEST_FUNCTION_DIRECT(session_list_entry_public_ip) {
    const u32 h = listed(ctx.a0());
    ctx.v0() = h != 0 ? gcall<entry::server_record_get_address>(ctx, h) : 0u;
}

GUEST_FUNCTION_DIRECT(session_list_entry_public_port) {
    const u32 h = listed(ctx.a0());
    ctx.v0() = h != 0 ? gcall<entry::server_record_get_port>(ctx, h) : 0u;
}

// The session's name, or the default text (also for an index that lists nothing).
GUEST_FUNCTION_DIRECT(session_list_entry_text) {
    const u32 h = listed(ctx.a0());
    ctx.v0() = h != 0 ? gcall<entry::server_record_get_value>(ctx, h, u32{entry::list_name_key}, u32{entry::list_name_default})
                      : u32{entry::list_name_default};
}

// a0 index, a1 UTF-16 destination, a2 its room in characters.
GUEST_FUNCTION_DIRECT(session_list_entry_text16) {
    const u32 i = ctx.a0(), dest = ctx.a1(), room = ctx.a2();
    const u32 text = gcall<entry::session_list_entry_text>(ctx, i);
    GuestFrame frame(ctx, 2 * WIDE_UNITS);
    gcall<entry::net_utf8_to_ucs2_sized>(ctx, text, frame.at(0), WIDE_UNITS - 1, WIDE_UNITS);
    gcall<entry::text_printf_alt>(ctx, dest, u32{entry::list_text16_format}, room, 1u, frame.at(0));
}

namespace {
u32 entry_int(CpuContext& ctx, u32 i, u32 key, u32 fallback) {
    const u32 h = listed(i);
    return h != 0 ? gcall<entry::server_record_get_int>(ctx, h, key, fallback) : fallback;
}
}  // namespace

// a0 index, a1 unused, a2 the value for a session without the key.
GUEST_FUNCTION_DIRECT(session_list_entry_value1) { ctx.v0() = entry_int(ctx, ctx.a0(), entry::list_value1_key, ctx.a2()); }
GUEST_FUNCTION_DIRECT(session_list_entry_value2) { ctx.v0() = entry_int(ctx, ctx.a0(), entry::list_value2_key, ctx.a2()); }
GUEST_FUNCTION_DIRECT(session_list_entry_value3) { ctx.v0() = entry_int(ctx, ctx.a0(), entry::list_value3_key, ctx.a2()); }

// a0 index, a1 key name.
GUEST_FUNCTION_DIRECT(session_list_entry_int) { ctx.v0() = entry_int(ctx, ctx.a0(), ctx.a1(), 0u); }

// The module's round trip of the session, -1 while it has none.
GUEST_FUNCTION_DIRECT(session_list_entry_metric) {
    const u32 h = listed(ctx.a0());
    ctx.v0() = h != 0 && gcall<entry::server_record_has_ping>(ctx, h) != 0 ? gcall<entry::server_record_get_ping>(ctx, h)
                                                                           : 0xFFFFFFFFu;
}

// ---- Decisions ------------------------------------------------------------------------------------

GUEST_FUNCTION_DIRECT(session_list_local_public_ip) {
    ctx.v0() = entry::list_direct.get() != 0 ? 0u : gcall<entry::session_list_my_public_ip>(ctx);
}

// a0 server handle.
GUEST_FUNCTION_DIRECT(session_list_same_network) {
    const u32 server = ctx.a0();
    if (entry::list_search_open.get() == 0 || server == 0) return void(ctx.v0() = 0);
    // The server's address, then the local one.
    const u32 theirs = gcall<entry::server_record_get_address>(ctx, server);
    const u32 ours = gcall<entry::session_list_local_public_ip>(ctx);
    ctx.v0() = theirs == ours ? 1u : 0u;
}

GUEST_FUNCTION_DIRECT(session_list_entry_needs_nat) {
    const u32 h = listed(ctx.a0());
    if (h == 0) return void(ctx.v0() = 0);
    if (gcall<entry::server_record_has_private_address>(ctx, h) != 0)
        ctx.v0() = own_network(ctx, h) ? 0u : 1u;
    else
        ctx.v0() = gcall<entry::server_record_flag_b0>(ctx, h) != 0 ? 0u : 1u;
}

// a0 index, a1 cookie; v0 1 when the list service took the cookie for the session.
GUEST_FUNCTION_DIRECT(session_list_entry_send_cookie) {
    const u32 i = ctx.a0(), cookie = ctx.a1();
    if (entry::list_search_open.get() == 0 || entry::list_direct.get() != 0) return void(ctx.v0() = 0);
    const u32 text = gcall<entry::session_list_entry_address_text>(ctx, i);
    const u32 port = gcall<entry::session_list_entry_port>(ctx, i);
    ctx.v0() = gcall<entry::session_list_send_cookie>(ctx, text, port, cookie);
}

// ---- The filter -----------------------------------------------------------------------------------

// a0 clause; v0 1 when it was appended, 0 when it did not fit (the filter stays as it was).
GUEST_FUNCTION_DIRECT(session_list_filter_append) {
    const u32 clause = ctx.a0(), filter = entry::list_filter_text;
    const u32 l = guest_strnlen(clause, CLAUSE_BYTES), f = guest_strnlen(filter, LIST_FILTER_BYTES);
    const u32 join = f > 0 ? libc::strlen(entry::list_clause_join) : 0u;
    if (l + f + join >= LIST_FILTER_BYTES) return void(ctx.v0() = 0);
    if (join != 0) libc::memcpy(filter + f, entry::list_clause_join, join);
    libc::memcpy(filter + f + join, clause, l);
    wr8(filter + f + join + l, 0);
    ctx.v0() = 1;
}

// a0 key index, a1 operator index, a2 value.
GUEST_FUNCTION_DIRECT(session_list_filter_add_value) {
    ctx.v0() = add_clause(ctx, entry::list_value_clause_format, key_name(ctx.a0()), operator_text(ctx.a1()), ctx.a2());
}

// a0 key index, a1 operator index, a2 the other key's index.
GUEST_FUNCTION_DIRECT(session_list_filter_add_compare) {
    ctx.v0() = add_clause(ctx, entry::list_compare_clause_format, key_name(ctx.a0()), operator_text(ctx.a1()), key_name(ctx.a2()));
}

GUEST_FUNCTION_DIRECT(session_list_filter_add_preset) {
    ctx.v0() = gcall<entry::session_list_filter_add_compare>(ctx, PRESET_KEY, PRESET_OPERATOR, PRESET_OTHER_KEY);
}

GUEST_FUNCTION_DIRECT(session_list_filter_reset) {
    entry::list_filter.set(entry::list_filter_text);
    wr8(entry::list_filter_text, 0);
    entry::list_max_metric.set(0);
    gcall<entry::session_list_filter_add_value>(ctx, 0u, 0u, gcall<entry::online_product_number>(ctx));
}
