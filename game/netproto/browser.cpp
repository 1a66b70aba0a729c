// The server browser: a list client (online list or LAN search) and a query engine under one
// game callback. Every server the list reports is queued for a query; the two engines' events
// become one numbered stream for the game.
#include "game/netproto/srvlist.h"
#include "game/netproto/query.h"
#include "game/netproto/servers.h"
#include "game/netlib/netlib.h"
#include "game/netproto/entries.h"
#include "game/netlib/entries.h"
#include "game/libc/entries.h"
#include "game/libc/libc.h"

namespace {
namespace sb = server_browser;
namespace lc = server_list_client;
namespace qe = query_engine;
namespace fa = server_flags_a;

u32 list_of(u32 b) { return b + sb::list; }
u32 engine_of(u32 b) { return b + sb::engine; }
i32 pending(u32 b) { return get(engine_of(b) + qe::pending, server_queue::count); }

void tell_game(CpuContext& ctx, u32 b, u32 event, u32 server) {
    const u32 cb = get(b, sb::callback);
    if (cb != 0) gcall_addr(ctx, cb, b, event, server, get(b, sb::user));
}

// Game event 4 once the list is in, unless queries are still out (the engine says so later).
void complete_unless_pending(CpuContext& ctx, u32 b) {
    if (gcall<entry::srvlist_count>(ctx, list_of(b)) == 0 || pending(b) == 0) tell_game(ctx, b, sb::complete, 0u);
}

// Polls until the phase `busy_state` of the list client is over and no query is out.
u32 wait_for(CpuContext& ctx, u32 b, i32 busy_state) {
    u32 r = 0;
    while (get(list_of(b), lc::state) == busy_state || pending(b) > 0) {
        gcall<entry::net_sleep_ms>(ctx, 10u);
        r = gcall<entry::browser_think>(ctx, b);
        if (get(list_of(b), lc::state) != busy_state && (r != 0 || pending(b) == 0)) break;
    }
    return r;
}
}  // namespace

// a0 = listed game, a1 = asking game, a2 = secret key, a3 = game value, t0 = max pending queries,
// t1 = protocol, t2 = LAN flag, t3 = callback, stack 0 = user; v0 = the browser or 0. An empty
// secret key is refused: the stream key is derived from it.
GUEST_FUNCTION_DIRECT(browser_new) {
    const u32 list_game = ctx.a0(), query_game = ctx.a1(), secret = ctx.a2(), value = ctx.a3();
    const u32 max_pending = ctx.t0(), protocol = ctx.t1(), lan = ctx.t2(), cb = ctx.t3(), user = rd32(ctx.sp());
    if (secret == 0 || rd8(secret) == 0) return void(ctx.v0() = 0);
    if (lan == 0 && entry::net_avail_status.get() != 1) return void(ctx.v0() = 0);
    const u32 b = gcall<entry::net_alloc_through_hook>(ctx, sb::size);
    if (b == 0) return void(ctx.v0() = 0);
    guest_fill(b, 0, sb::size);
    set(b, sb::callback, cb);
    set(b, sb::user, user);
    gcall<entry::srvlist_init>(ctx, list_of(b), list_game, query_game, secret, value, lan,
                               guest_entry_address(entry::browser_list_event), b);
    gcall<entry::query_engine_init>(ctx, engine_of(b), max_pending, protocol, lan, guest_entry_address(entry::browser_engine_event), b);
    ctx.v0() = b;
}

GUEST_FUNCTION_DIRECT(browser_free) {
    const u32 b = ctx.a0();
    if (b == 0) return;
    gcall<entry::srvlist_cleanup>(ctx, list_of(b));
    gcall<entry::query_engine_shutdown>(ctx, engine_of(b));
    gcall<entry::punch_shutdown>(ctx);
    gcall<entry::net_free_through_hook>(ctx, b);
}

// a0 = browser, a1 = async, a2 = disconnect after the list, a3 = key ids (bytes), t0 = their count,
// t1 = filter, t2 = extra (sent with option 0x80); v0 = a list result code.
GUEST_FUNCTION_DIRECT(browser_update) {
    ctx.v0() = gcall<entry::browser_update_ex>(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), ctx.t0(), ctx.t1(), 0x80u, ctx.t2());
}

// As browser_update, with t2 = options and t3 = extra.
GUEST_FUNCTION_DIRECT(browser_update_ex) {
    const u32 b = ctx.a0(), async = ctx.a1(), ids = ctx.a3(), count = ctx.t0(), filter = ctx.t1(), options = ctx.t2(),
              extra = ctx.t3();
    set(b, sb::disconnect_after_list, (i32)ctx.a2());
    const u32 e = engine_of(b);
    set(e, qe::key_count, 0);
    GuestFrame frame(ctx, 256);
    const u32 fields = frame.at(0);
    wr8(fields, 0);
    for (u32 i = 0; i < count; ++i) {
        const u8 id = rd8(ids + i);
        const u32 name = rd32(entry::report_key_names + 4u * id);
        if (name == 0) continue;
        const u32 have = libc::strlen(fields);
        if (have + libc::strlen(name) + 1 > 255) break;
        gcall<entry::libc_snprintf>(ctx, fields + have, 256u - have, u32{entry::srvlist_key_format}, name);
        if ((u32)get(e, qe::key_count) < sb::max_query_keys) gcall<entry::query_engine_add_key>(ctx, e, (u32)id);
    }
    const u32 r = gcall<entry::srvlist_send_request>(ctx, list_of(b), fields, filter, options, extra);
    if (r != 0 || async != 0) return void(ctx.v0() = r);
    ctx.v0() = wait_for(ctx, b, 3);
}

// a0 = browser, a1 = async, a2 = first port, a3 = last port; v0 = 0, or when blocking the last
// step's result. A socket that cannot be set up ends the search at once.
GUEST_FUNCTION_DIRECT(browser_lan_update) {
    const u32 b = ctx.a0(), async = ctx.a1(), first = ctx.a2(), last = ctx.a3();
    gcall<entry::browser_halt>(ctx, b);
    gcall<entry::lanscan_start>(ctx, list_of(b), first, last, (u32)get(engine_of(b), qe::protocol));
    if (async != 0) return void(ctx.v0() = 0);
    ctx.v0() = wait_for(ctx, b, 0);
}

GUEST_FUNCTION_DIRECT(browser_think) {
    const u32 b = ctx.a0();
    gcall<entry::punch_think>(ctx);
    gcall<entry::query_engine_think>(ctx, engine_of(b));
    ctx.v0() = gcall<entry::srvlist_think>(ctx, list_of(b));
}

GUEST_FUNCTION_DIRECT(browser_halt) {
    const u32 b = ctx.a0();
    gcall<entry::srvlist_close>(ctx, list_of(b));
    gcall<entry::query_engine_clear_queues>(ctx, engine_of(b));
}

GUEST_FUNCTION_DIRECT(browser_clear) {
    const u32 b = ctx.a0();
    gcall<entry::browser_halt>(ctx, b);
    gcall<entry::srvlist_clear>(ctx, list_of(b));
}

GUEST_FUNCTION_DIRECT(browser_count) { ctx.v0() = gcall<entry::srvlist_count>(ctx, list_of(ctx.a0())); }
GUEST_FUNCTION_DIRECT(browser_get_server) { ctx.v0() = gcall<entry::srvlist_get_server>(ctx, list_of(ctx.a0()), ctx.a1()); }

// a0 = browser, a1 = ascending, a2 = key name, a3 = compare mode.
GUEST_FUNCTION_DIRECT(browser_sort) {
    const u32 b = ctx.a0(), up = ctx.a1(), name = ctx.a2(), mode = ctx.a3();
    GuestFrame frame(ctx, 256);
    gcall<entry::libc_strncpy>(ctx, frame.at(0), name, 255u);
    wr8(frame.at(255), 0);
    gcall<entry::srvlist_sort>(ctx, list_of(b), up, frame.at(0), mode);
}

GUEST_FUNCTION_DIRECT(browser_public_ip) { ctx.v0() = get(list_of(ctx.a0()), lc::public_address); }

// a0 = browser, a1 = dotted address, a2 = port (host order), a3 = cookie; v0 = a result code.
GUEST_FUNCTION_DIRECT(browser_send_nat_request) {
    const u32 b = ctx.a0(), text = ctx.a1(), port = ctx.a2() & 0xFFFFu, cookie = ctx.a3();
    const u32 addr = gsyscall<sys::sceNetInetInetAddr>(ctx, text);
    ctx.v0() = gcall<entry::srvlist_send_nat_cookie>(ctx, list_of(b), addr, (port >> 8 | port << 8) & 0xFFFFu, cookie);
}

// The list client's callback: a0 = client, a1 = list event, a2 = server, a3 = the browser.
GUEST_FUNCTION_ENTRY_UNKNOWN(browser_list_event) {
    const u32 event = ctx.a1(), s = ctx.a2(), b = ctx.a3();
    const u32 list = list_of(b), e = engine_of(b);
    constexpr u8 queued = fa::basic_pending | fa::full_pending | fa::echo_pending;
    switch (event) {
    case lc::added: {
        tell_game(ctx, b, sb::added, s);
        const u8 f = get(s, server_record::flags_a);
        if ((f & queued) || ((f & (fa::basic | fa::full)) && (f & fa::pinged))) break;
        u32 kind = 2;
        if (get(s, server_record::flags_b) & 0x01)
            kind = get(list, lc::state) == 0 ? 1u : get(e, qe::key_count) > 0 ? 0u : 1u;
        gcall<entry::query_engine_add_server>(ctx, e, s, 0u, kind, (u32)(get(list, lc::header_word) & 0x80));
        break;
    }
    case lc::updated:
        tell_game(ctx, b, (get(s, server_record::flags_a) & (fa::basic | fa::full | fa::pinged)) ? sb::answered : sb::no_answer, s);
        break;
    case lc::removing:
        if (get(s, server_record::flags_a) & queued) gcall<entry::query_engine_remove_server>(ctx, e, s);
        tell_game(ctx, b, sb::removing, s);
        break;
    case lc::complete:
        if (get(b, sb::disconnect_after_list) != 0) gcall<entry::srvlist_close>(ctx, list);
        complete_unless_pending(ctx, b);
        break;
    case lc::failed:
        // A failed or closed connection ends the update as a complete list does (the connection
        // is closed already), so the game always hears event 4.
        complete_unless_pending(ctx, b);
        break;
    case lc::service_message: tell_game(ctx, b, sb::service_message, 0u); break;
    case lc::public_ip: gcall<entry::query_engine_set_own_address>(ctx, e, get(list, lc::public_address)); break;
    default: break;
    }
}

// The engine's callback: a0 = engine, a1 = status, a2 = server, a3 = the browser.
GUEST_FUNCTION_ENTRY_UNKNOWN(browser_engine_event) {
    static constexpr u32 events[4] = {sb::answered, sb::no_answer, sb::complete, sb::keyed_again};
    const u32 status = ctx.a1();
    if (status < 4) tell_game(ctx, ctx.a3(), events[status], ctx.a2());
}
