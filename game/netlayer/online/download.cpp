// Single-file downloads for the front end over the library's HTTP client: one at a time, with its
// progress as a fraction, its result code, and the received bytes held until they are released.
#include "game/netlayer/online/online.h"
#include "game/netlib/entries.h"

namespace {
// The results a download records besides the client's own completion codes, which it keeps as
// they come (a body the server's close cut short reads 15 there, as a cancel does here; the
// front end only asks whether the download failed).
constexpr u32 RESULT_REFUSED = 1, RESULT_CANCELLED = 15;
constexpr i32 SIZE_UNKNOWN = -1;
}  // namespace

GUEST_FUNCTION_DIRECT(download_init) {
    if (entry::download_ready.get() != 0) return;
    gcall<entry::http_startup>(ctx);
    entry::download_ready.set(1);
}

GUEST_FUNCTION_DIRECT(download_poll) {}

// a0 URL; v0 1 when the download started.
GUEST_FUNCTION_DIRECT(download_start) {
    if (entry::download_busy.get() != 0) return void(ctx.v0() = 0);
    const u32 id = gcall<entry::http_request_start>(ctx, ctx.a0(), 0u, 0u, 0u, 0u, 0u, 0u,
                                                    guest_entry_address(entry::download_progress_cb),
                                                    guest_entry_address(entry::download_done_cb), 0u);
    if (id == 0xFFFFFFFFu) {
        entry::download_result.set(RESULT_REFUSED);
        return void(ctx.v0() = 0);
    }
    entry::download_busy.set(1);
    entry::download_request.set(id);
    ctx.v0() = 1;
}

GUEST_FUNCTION_DIRECT(download_idle) { ctx.v0() = entry::download_busy.get() == 0 ? 1u : 0u; }

GUEST_FUNCTION_DIRECT(download_failed) {
    ctx.v0() = entry::download_busy.get() == 0 && entry::download_result.get() != 0 ? 1u : 0u;
}

GUEST_FUNCTION_DIRECT(download_cancel) {
    if (entry::download_busy.get() == 0) return;
    gcall<entry::http_cancel>(ctx, entry::download_request.get());
    entry::download_result.set(RESULT_CANCELLED);
    entry::download_busy.set(0);
}

GUEST_FUNCTION_DIRECT(download_data_get) { ctx.v0() = entry::download_data.get(); }
GUEST_FUNCTION_DIRECT(download_size_get) { ctx.v0() = entry::download_size.get(); }

GUEST_FUNCTION_DIRECT(download_release) {
    gcall<entry::net_free_through_hook>(ctx, entry::download_data.get());
    entry::download_data.set(0);
    entry::download_size.set(0);
}

// t0 bytes received, t1 total size (-1 unknown).
GUEST_FUNCTION_ENTRY_UNKNOWN(download_progress_cb) {
    const u32 received = ctx.t0();
    const i32 total = (i32)ctx.t1();
    if (total == SIZE_UNKNOWN) entry::download_progress.set(entry::download_progress_unknown.get());
    else if (total == 0) entry::download_progress.set(entry::download_progress_empty.get());
    else entry::download_progress.set(u32_to_f32(received) / i32_to_f32(total));
}

// a1 completion code, a2 buffer, a3 its length; v0 0. The buffer is the game's from here on.
// Bytes of an earlier download that were never released are freed as the new ones take their
// place (nothing else holds them any more).
GUEST_FUNCTION(download_done_cb, 0x088D4AC0) {
    const u32 code = ctx.a1();
    if (const u32 held = entry::download_data.get(); held != 0 && held != ctx.a2()) gcall<entry::net_free_through_hook>(ctx, held);
    entry::download_busy.set(0);
    entry::download_result.set(code);
    if (code == 0) entry::download_progress.set(entry::download_progress_done.get());
    entry::download_data.set(ctx.a2());
    entry::download_size.set(ctx.a3());
    ctx.v0() = 0;
}
