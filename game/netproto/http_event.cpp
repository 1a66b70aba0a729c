// The event report: one HTTP retrieval that tells the online service about a game event. Its
// URL is made of a base text (filled once), four values of the caller, one provided value and
// the game name; the reply is never looked at. The two formats are ours
// (game/netproto/entries.list), written by the start-up, and so is the provided value.
#include "game/netlib/netlib.h"
#include "game/netproto/entries.h"
#include "game/libc/entries.h"

namespace {
constexpr u32 BASE_ROOM = 2048, URL_ROOM = 2048;
// The value our provider gives the URL's sixth field: 0, since the service of ours that takes the
// reports reads nothing from it (CONTRIBUTING.md lists the choice).
constexpr u32 PROVIDED_VALUE = 0;
}  // namespace

// a0 = value 1, a1 = value 2, a2 = text, a3 = value 4, t0 = blocking. v0 = 1 when the request
// was started, 0 when the service is not available, the text is missing, the URL cannot be
// formatted or the request does not start. A URL longer than its room is cut and still sent.
GUEST_FUNCTION_DIRECT(http_event_report) {
    const u32 value1 = ctx.a0(), value2 = ctx.a1(), text = ctx.a2(), value4 = ctx.a3(), blocking = ctx.t0();
    if (entry::net_avail_status.get() != 1 || text == 0) return void(ctx.v0() = 0);
    const u32 base = entry::http_event_base;
    if (rd8(base) == 0)
        gcall<entry::libc_snprintf>(ctx, base, BASE_ROOM, entry::http_event_base_format);
    const u32 provided = PROVIDED_VALUE;
    GuestFrame frame(ctx, URL_ROOM);
    const u32 url = frame.at(0);
    const i32 n = (i32)gcall<entry::libc_snprintf>(ctx, url, URL_ROOM, entry::http_event_url_format,
                                                   base, value1, value2, text, value4, provided, entry::net_game_name);
    if (n < 0) return void(ctx.v0() = 0);
    ctx.v0() = gcall<entry::http_get_simple>(ctx, url, blocking, 0u, 0u) != 0xFFFFFFFFu ? 1u : 0u;
}
