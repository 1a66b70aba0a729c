// The game's side of the library's server browser: one list object, the fields it fetches, updates
// spaced by five seconds, and a short result list of the sessions that run this game's version.
#include "game/netlayer/online/online.h"
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/flow/save/entries.h"
#include "game/libc/libc.h"
#include "game/math/entries.h"
#include "game/netlib/entries.h"
#include "game/netproto/entries.h"
#include "game/session/online/entries.h"
#include <algorithm>
#include <string>
#include <vector>
#include "game/toolkit/case_table.h"
#include "game/toolkit/image_rules.h"
#include "runtime/core/loader.h"
#include "runtime/core/log.h"

namespace {
constexpr u32 REFRESH_SPACING_MS = 5000;
constexpr u32 LAN_FIRST_PORT = 3658, LAN_LAST_PORT = 3708;
constexpr u32 FALLBACK_FIELD_COUNT = 10;
constexpr u32 NO_SORT = 10;
constexpr u32 ERROR_SIGNED_OUT = 3;
constexpr u32 NO_VERSION = 0xFFFFFFFFu;
// The list module's callback reasons the image's table covers; the callback ignores the others.
constexpr u32 reasons = 7;

// The image's callback picks its behaviour for a reason through a jump table of 7 case labels
// inside it (entry::session_list_cases), so which reason gets which behaviour is the image's. Each
// label's case is told by what it does on every way: it asks whether the server's basic fields
// are in (and lists it on some way), lists the server, removes it, or ends the update (clears the
// updating byte), or it does nothing. A reason whose case the image's code does not settle, with
// the callback's entry not known on this image among the causes, stops the callback.
enum class Behaviour : u8 { add_if_basic, add, remove, complete, nothing };

bool calls_on_every_way(const ImageCaseCalls& c, u32 at) {
    return at != 0 && std::binary_search(c.every_way.begin(), c.every_way.end(), at);
}
bool calls_on_some_way(const ImageCaseCalls& c, u32 at) {
    return at != 0 && std::any_of(c.calls.begin(), c.calls.end(), [at](const ImageCaseCall& k) { return k.target == at; });
}

u8 behaviour_case(const ImageCaseCalls& c, std::string* why) {
    // A store the trace cannot place is none of the behaviours' (and would be lost beside them).
    if (!c.unplaced_stores.empty())
        return *why = image_case_unplaced_store_why(c), IMAGE_CASE_UNSETTLED;
    if (c.calls.empty() && c.stores.empty() && c.object_stores.empty()) return (u8)Behaviour::nothing;
    const u32 basic = image_entry_of(entry::server_record_has_basic_data), add = image_entry_of(entry::session_list_add_server),
              remove = image_entry_of(entry::session_list_remove_server);
    const bool asks = calls_on_some_way(c, basic), adds = calls_on_some_way(c, add), removes = calls_on_some_way(c, remove);
    bool ends = false;
    for (const ImageCaseStore& st : c.stores)
        if (st.at == entry::list_updating.addr && st.size == 1 && st.value_known && st.value == 0) ends = true;
    std::vector<Behaviour> found;
    if (calls_on_every_way(c, basic) && adds && !calls_on_every_way(c, add) && !removes && !ends) found.push_back(Behaviour::add_if_basic);
    if (calls_on_every_way(c, add) && !asks && !removes && !ends) found.push_back(Behaviour::add);
    if (calls_on_every_way(c, remove) && !asks && !adds && !ends) found.push_back(Behaviour::remove);
    if (ends && !asks && !adds && !removes) found.push_back(Behaviour::complete);
    if (found.size() == 1) return (u8)found[0];
    *why = found.empty() ? "a case of no shape of the list's behaviours (it calls " +
                               (c.calls.empty() ? std::string("nothing") : image_hex(c.calls[0].target) + " first") + ")"
                         : "a case of two of the list's behaviours at once";
    return IMAGE_CASE_UNSETTLED;
}
ImageCaseReading g_cases;

Behaviour behaviour_of(u32 reason) {
    const u32 table = entry::session_list_cases;
    g_cases.update(image_entry_of(entry::session_list_cb), table, reasons, behaviour_case, false);
    if (g_cases.settled(reason)) return (Behaviour)g_cases.cases[reason];
    log_printf("session_list_cb: the behaviour of reason %u is not read from the image's code: %s", reason,
               g_cases.reasons[reason].c_str());
    guest_case_fatal(table, reason, "session_list_cb");
}

u32 result_at(u32 i) { return rd32(entry::list_results + 4u * i); }
void set_result(u32 i, u32 server) { wr32(entry::list_results + 4u * i, server); }
u32 handle() { return entry::list_handle.get(); }

// Where `server` stands among the listed results, or the count when it is not listed.
u32 find_listed(u32 server) {
    const u32 n = entry::list_count.get();
    for (u32 i = 0; i < n && i < LIST_RESULTS_MAX; ++i)
        if (result_at(i) == server) return i;
    return n;
}
}  // namespace

// ---- Start, fields, refresh, step -----------------------------------------------------------------

// a0 lan, a1 the module's limit argument, a2 capacity.
GUEST_FUNCTION_DIRECT(session_list_start) {
    const u32 lan = ctx.a0() & 0xFFu, limit = ctx.a1(), capacity = ctx.a2();
    if (entry::list_active.get() != 0) return;
    // The module makes no list object while the library's availability word is not 1.
    if (lan != 0) entry::net_avail_status.set(1);
    gcall<entry::session_report_register_keys>(ctx);
    const u32 game = gcall<entry::online_game_name>(ctx);
    const u32 secret = gcall<entry::online_secret_key>(ctx);
    const u32 product = gcall<entry::online_product_number>(ctx);
    const u32 h = gcall<entry::browser_new>(ctx, game, game, secret, product, limit, 1u, 0u,
                                            guest_entry_address(entry::session_list_cb), 0u);
    entry::list_handle.set(h);
    if (h != 0) {
        entry::list_lan.set((u8)lan);
        entry::list_active.set(1);
        entry::list_updating.set(0);
        gcall<entry::session_list_open_search>(ctx, capacity, 0u);
    }
    entry::list_refresh_time.set(0);
    entry::list_refresh_pending.set(0);

    // The default fields, then each extra report key, the last one first. An array left by a
    // start whose list object was refused goes back first.
    if (entry::list_fields_owned.get() != 0) gcall<entry::flow_pool_free>(ctx, entry::list_fields.get());
    const u32 defaults = libc::strlen(entry::list_default_fields);
    const u32 extra = gcall<entry::report_extra_key_count>(ctx);
    const u32 fields = gcall<entry::flow_pool_alloc>(ctx, defaults + extra);
    if (fields == 0) {
        // Without the flow pool there is no array to own: updates ask for the fallback fields.
        entry::list_fields.set(0);
        entry::list_field_count.set(0);
        entry::list_fields_owned.set(0);
        return;
    }
    gcall<entry::vfpu_block_copy>(ctx, fields, u32{entry::list_default_fields}, defaults);
    for (u32 k = 0; k < extra; ++k) wr8(fields + defaults + k, (u8)gcall<entry::report_extra_key_id>(ctx, extra - 1 - k));
    entry::list_fields.set(fields);
    entry::list_field_count.set(defaults + extra);
    entry::list_fields_owned.set(1);
}

// a0 field bytes, a1 count (0: no array).
GUEST_FUNCTION_DIRECT(session_list_set_fields) {
    const u32 fields = ctx.a0(), count = ctx.a1();
    if (entry::list_active.get() == 0) return;
    if (entry::list_fields_owned.get() != 0) {
        gcall<entry::flow_pool_free>(ctx, entry::list_fields.get());
        entry::list_fields_owned.set(0);
    }
    entry::list_fields.set(count != 0 ? fields : 0u);
    entry::list_field_count.set(count);
}

// a0 capacity, a1 direct flag. The results hold at most 16 sessions whatever is asked.
GUEST_FUNCTION_DIRECT(session_list_open_search) {
    const u32 capacity = ctx.a0(), direct = ctx.a1() & 0xFFu;
    if (entry::list_search_open.get() != 0) return;
    entry::list_capacity.set(capacity < LIST_RESULTS_MAX ? capacity : LIST_RESULTS_MAX);
    entry::list_direct.set((u8)direct);
    entry::list_search_open.set(1);
    entry::list_count.set(0);
    entry::list_max_metric.set(0);
    entry::list_added.set(0);
    entry::list_filter.set(entry::list_filter_text);
    wr8(entry::list_filter_text, 0);
    gcall<entry::session_list_filter_add_value>(ctx, 0u, 0u, gcall<entry::online_product_number>(ctx));
}

GUEST_FUNCTION_DIRECT(session_list_clear_results) {
    entry::list_count.set(0);
    entry::list_added.set(0);
}

GUEST_FUNCTION_DIRECT(session_list_refresh) {
    if (entry::list_active.get() == 0) return;
    if (entry::list_updating.get() != 0 && entry::list_refresh_pending.get() == 0) return;
    const u32 now = entry::unit_count.get();
    if (now < entry::list_refresh_time.get() + REFRESH_SPACING_MS) {
        // Too soon after the last start: the step starts it once the spacing has passed.
        if (entry::list_refresh_pending.get() == 0) {
            entry::list_updating.set(1);
            entry::list_refresh_pending.set(1);
        }
        return;
    }
    entry::list_refresh_pending.set(0);
    entry::list_refresh_time.set(now);
    gcall<entry::browser_clear>(ctx, handle());
    entry::list_count.set(0);
    entry::list_added.set(0);
    entry::list_updating.set(1);
    u32 r = 0;
    if (entry::list_lan.get() != 0) {
        r = gcall<entry::browser_lan_update>(ctx, handle(), 1u, LAN_FIRST_PORT, LAN_LAST_PORT);
    } else {
        const u32 count = entry::list_field_count.get();
        const u32 fields = count != 0 ? entry::list_fields.get() : u32{entry::list_fallback_fields};
        r = gcall<entry::browser_update>(ctx, handle(), 1u, 1u, fields, count != 0 ? count : FALLBACK_FIELD_COUNT,
                                         entry::list_filter.get(), 0u);
    }
    if (r == 0) return;
    entry::list_updating.set(0);
    if (r == ERROR_SIGNED_OUT) gcall<entry::presence_logout>(ctx, 1u);
}

GUEST_FUNCTION_DIRECT(session_list_think) {
    if (handle() == 0) return;
    if (entry::list_refresh_pending.get() != 0) gcall<entry::session_list_refresh>(ctx);
    gcall<entry::browser_think>(ctx, handle());
}

// ---- Results --------------------------------------------------------------------------------------

// a0 server: listed when it runs this game's version, is near enough and is not listed yet.
GUEST_FUNCTION_DIRECT(session_list_add_server) {
    const u32 server = ctx.a0();
    if (entry::list_search_open.get() == 0) return;
    if (gcall<entry::server_record_has_basic_data>(ctx, server) == 0) return;
    const u32 max_metric = entry::list_max_metric.get();
    if (max_metric != 0 && (i32)gcall<entry::server_record_get_ping>(ctx, server) > (i32)max_metric) return;
    const u32 version = gcall<entry::server_record_get_int>(ctx, server, u32{entry::list_version_key}, NO_VERSION);
    if (version == NO_VERSION || version != gcall<entry::online_product_number>(ctx)) return;
    const u32 n = entry::list_count.get();
    if (find_listed(server) != n) return;
    const u32 capacity = entry::list_capacity.get();
    if (n >= capacity || n >= LIST_RESULTS_MAX) return;
    set_result(n, server);
    wr8(entry::list_entry_marks + n, 0);
    entry::list_count.set(n + 1);
    entry::list_added.set(entry::list_added.get() + 1);
}

// a0 server: the last listed one takes its place.
GUEST_FUNCTION_DIRECT(session_list_remove_server) {
    const u32 server = ctx.a0();
    if (entry::list_search_open.get() == 0) return;
    const u32 n = entry::list_count.get(), at = find_listed(server);
    if (at == n) return;
    set_result(at, result_at(n - 1));
    entry::list_count.set(n - 1);
}

GUEST_FUNCTION_DIRECT(session_list_sort_is_text) {
    const u32 index = ctx.a0();
    ctx.v0() = index >= 1 && index <= 3 ? 1u : 0u;
}

// a0 sort key index, a1 order flag. While an update runs the sort waits for its end.
GUEST_FUNCTION_DIRECT(session_list_sort) {
    const u32 index = ctx.a0(), order = ctx.a1() & 0xFFu;
    if (entry::list_active.get() == 0) return;
    entry::list_pending_sort.set(index);
    entry::list_sort_order.set((u8)order);
    if (entry::list_updating.get() != 0) return;
    const u32 mode = gcall<entry::session_list_sort_is_text>(ctx, index) != 0 ? 3u : 0u;
    gcall<entry::browser_sort>(ctx, handle(), order != 0 ? 1u : 0u, rd32(entry::list_key_names + 4u * index), mode);
    gcall<entry::session_list_clear_results>(ctx);
    const u32 n = gcall<entry::browser_count>(ctx, handle());
    for (u32 i = 0; i < n; ++i) gcall<entry::session_list_add_server>(ctx, gcall<entry::browser_get_server>(ctx, handle(), i));
}

// a0 list, a1 reason, a2 server, a3 user data.
GUEST_FUNCTION_ENTRY_UNKNOWN(session_list_cb) {
    const u32 reason = ctx.a1(), server = ctx.a2();
    if (entry::list_active.get() == 0 || reason >= reasons) return;
    switch (behaviour_of(reason)) {
    case Behaviour::add_if_basic:
        if (gcall<entry::server_record_has_basic_data>(ctx, server) != 0) gcall<entry::session_list_add_server>(ctx, server);
        break;
    case Behaviour::add: gcall<entry::session_list_add_server>(ctx, server); break;
    case Behaviour::remove: gcall<entry::session_list_remove_server>(ctx, server); break;
    case Behaviour::complete:
        entry::list_updating.set(0);
        if (const u32 index = entry::list_pending_sort.get(); index != NO_SORT)
            gcall<entry::session_list_sort>(ctx, index, (u32)entry::list_sort_order.get());
        break;
    case Behaviour::nothing: break;  // a service message, a server keyed again
    }
}

// ---- The module's other services ------------------------------------------------------------------

GUEST_FUNCTION_DIRECT(session_list_my_public_ip) {
    ctx.v0() = handle() != 0 ? gcall<entry::browser_public_ip>(ctx, handle()) : 0u;
}

// a0 dotted address, a1 port, a2 cookie; v0 1 when the service took the cookie.
GUEST_FUNCTION_DIRECT(session_list_send_cookie) {
    const u32 text = ctx.a0(), port = ctx.a1(), cookie = ctx.a2();
    ctx.v0() = handle() != 0 && gcall<entry::browser_send_nat_request>(ctx, handle(), text, port, cookie) == 0 ? 1u : 0u;
}

// Makes the updating byte a console variable that console lines may not change.
GUEST_FUNCTION_DIRECT(session_list_register_cvar) {
    gcall<entry::console_add_bool>(ctx, u32{entry::list_updating_cvar_name}, entry::list_updating.addr, 1u, 0u);
    ctx.v0() = gcall<entry::console_set_flag>(ctx, u32{entry::list_updating_cvar_name}) != 0 ? 1u : 0u;
}
