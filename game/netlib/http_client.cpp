// The HTTP client's public operations: start-up and shut-down by counting, starting a request
// (at once or blocking until it has ended), the frame step that drives every live request, and
// cancelling one. Everything a request does in between is the request, response and upload code.
#include "game/netlib/http.h"
#include "game/netlib/netlib.h"
#include "game/libc/entries.h"

namespace {
namespace hc = http_conn;

constexpr i32 THROTTLE_BYTES = 125;
constexpr u32 THROTTLE_PERIOD_MS = 250;
constexpr u32 BODY_FIRST = 2048, BODY_STEP = 2048;
constexpr u32 BLOCKING_SLEEP_MS = 10;
}  // namespace

// The first start-up sets the throttle; later ones only count.
GUEST_FUNCTION_DIRECT(http_startup) {
    const i32 users = entry::http_users.get();
    entry::http_users.set(users + 1);
    if (users != 0) return;
    entry::http_throttle_bytes.set(THROTTLE_BYTES);
    entry::http_throttle_period_ms.set(THROTTLE_PERIOD_MS);
}

// The last shut-down frees every request without calling back. A shut-down that matches no
// start-up does nothing, so the count never goes below 0.
GUEST_FUNCTION_DIRECT(http_shutdown) {
    const i32 users = entry::http_users.get();
    if (users <= 0) return;
    entry::http_users.set(users - 1);
    if (users == 1) gcall<entry::http_conn_free_all>(ctx);
}

// a0 = URL, a1 = extra header lines or 0, a2 = the caller's body storage or 0, a3 = its size,
// t0 = form or 0, t1 = throttle, t2 = blocking, t3 = progress callback, stack + 0 = completion
// callback, stack + 4 = user value. v0 = the request's id (0 from a blocking start, once the
// request has ended and its completion callback has run), or -1 with nothing left behind.
GUEST_FUNCTION_DIRECT(http_request_start) {
    const u32 url = ctx.a0(), extra = ctx.a1(), storage = ctx.a2(), form = ctx.t0();
    const i32 size = (i32)ctx.a3();
    const u32 throttle = ctx.t1(), blocking = ctx.t2(), progress = ctx.t3();
    const u32 completed = rd32(ctx.sp()), user = rd32(ctx.sp() + 4);
    if (url == 0 || rd8(url) == 0 || size < 0 || (storage != 0 && size == 0)) return void(ctx.v0() = 0xFFFFFFFFu);
    if (entry::http_users.get() == 0) gcall<entry::http_startup>(ctx);
    const u32 c = gcall<entry::http_conn_new>(ctx);
    if (c == 0) return void(ctx.v0() = 0xFFFFFFFFu);
    const auto refuse = [&]() {
        gcall<entry::http_conn_free>(ctx, c);
        ctx.v0() = 0xFFFFFFFFu;
    };
    const u32 url_copy = gcall<entry::net_strdup>(ctx, url);
    set(c, hc::url, url_copy);
    if (url_copy == 0) return refuse();
    if (extra != 0 && rd8(extra) != 0) {
        const u32 extra_copy = gcall<entry::net_strdup>(ctx, extra);
        set(c, hc::extra_headers, extra_copy);
        if (extra_copy == 0) return refuse();
    }
    set(c, hc::progress_cb, progress);
    set(c, hc::completed_cb, completed);
    set(c, hc::user_param, user);
    set(c, hc::throttle, throttle);
    set(c, hc::blocking, blocking);
    set(c, hc::user_buffer, storage != 0 ? 1u : 0u);
    const u32 body = c + hc::body_buf;
    const u32 ok = storage != 0 ? gcall<entry::net_buffer_init_fixed>(ctx, c, body, storage, (u32)size)
                                : gcall<entry::net_buffer_init>(ctx, c, body, BODY_FIRST, BODY_STEP);
    if (ok == 0) return refuse();
    set(c, hc::post, form);
    if (form != 0 && gcall<entry::http_upload_prepare>(ctx, c) == 0) {
        // A start that fails does not take the form, whatever it asked for: it stays the caller's.
        set(c, hc::post, 0u);
        return refuse();
    }
    if (blocking == 0) return void(ctx.v0() = (u32)get(c, hc::request_id));
    while (gcall<entry::http_conn_process>(ctx, c) == 0) gcall<entry::net_sleep_ms>(ctx, BLOCKING_SLEEP_MS);
    ctx.v0() = 0;
}

// a0 = URL, a1 = blocking, a2 = completion callback, a3 = user value: a retrieval with nothing
// else.
GUEST_FUNCTION_DIRECT(http_get_simple) {
    ctx.v0() = gcall<entry::http_request_start>(ctx, ctx.a0(), 0u, 0u, 0u, 0u, 0u, ctx.a1(), 0u, ctx.a2(), ctx.a3());
}

// One processing step for every live request, in table order.
GUEST_FUNCTION_DIRECT(http_think) {
    gcall<entry::http_conn_for_each>(ctx, guest_entry_address(entry::http_conn_process));
}

// a0 = request id: a live request is freed at once, without callbacks; other ids are ignored.
GUEST_FUNCTION_DIRECT(http_cancel) {
    const u32 c = gcall<entry::http_conn_from_id>(ctx, ctx.a0());
    if (c != 0) gcall<entry::http_conn_free>(ctx, c);
}
