// The online side's start, its availability thread and its shutdown: the library's memory hooks
// over a pool of our own, a background check that asks the service whether it may be used and
// resolves its host names, and the per-frame step that turns the check into the status word the
// front end and the game flow read.
#include "game/netlayer/online/online.h"
#include "game/engine/entries.h"
#include "game/libc/libc.h"
#include "game/libcxx/entries.h"
#include "game/math/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/platform/entries.h"
#include "game/netlayer/transport/entries.h"
#include "game/netlib/entries.h"
#include "game/netproto/entries.h"
#include "game/platform/entries.h"
#include "game/session/online/entries.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
namespace oc = online_check;
constexpr u32 POOL_RECORD_BYTES = 972;
// The arena the image keeps for the library's pool: it runs from its start up to the online state
// words (0x08C7476C to 0x08CA476C). The size goes to the pool set-up as 3 << 16 (one upper-half
// load); taken as a plain 3, the pool could hand out nothing and no online call would work.
constexpr u32 POOL_ARENA_BYTES = 0x30000;
constexpr u8 CHECK_STEPS = 9;
constexpr u32 HOST_NAME_BYTES = 256;
constexpr u32 SETTING_TEXT_BYTES = 6;  // five characters and the terminator
constexpr u32 PRODUCT_TEXT_BYTES = 16;

u32 check() { return entry::online_check; }
bool stopping() { return get(check(), oc::stop) != 0; }

// One pause of the check thread; true when the shutdown asked it to end meanwhile.
bool pause_then_stopped(CpuContext& ctx) {
    gcall<entry::thread_sleep_seconds>(ctx, 1u, entry::online_poll_delay.get());
    return stopping();
}

// The thread's end: `running` goes last, since the shutdown waits on it.
void thread_done(u32 result_code) {
    set(check(), oc::result, result_code);
    set(check(), oc::running, u8{0});
}

enum class Resolve { ok, failed, stopped };

// Resolves one host name and counts the step.
Resolve resolve_step(CpuContext& ctx, u32 name) {
    if (gcall<entry::net_resolve_cached>(ctx, name) == 0) {
        set(check(), oc::failed, u8{1});
        return Resolve::failed;
    }
    set(check(), oc::steps_done, (u8)(get(check(), oc::steps_done) + 1));
    return pause_then_stopped(ctx) ? Resolve::stopped : Resolve::ok;
}

u32 variant_text(CpuContext& ctx) {
    return gcall<entry::online_service_variant>(ctx) != 0 ? u32{entry::online_host_variant_on}
                                                           : u32{entry::online_host_variant_off};
}

void presence_start(CpuContext& ctx) { gcall<entry::presence_init>(ctx); }

// The successful check's end: the presence client starts, and the first time in the run the
// library's start report goes out with the product number.
void check_passed(CpuContext& ctx) {
    presence_start(ctx);
    if (entry::online_start_once.get() != 0) {
        entry::online_start_once.set(0);
        GuestFrame frame(ctx, PRODUCT_TEXT_BYTES);
        const u32 number = gcall<entry::online_product_number_fetch>(ctx);
        gcall<entry::text_printf>(ctx, frame.at(0), u32{entry::online_product_format}, PRODUCT_TEXT_BYTES, 1u, number);
        gcall<entry::http_startup>(ctx);
        gcall<entry::http_event_report>(ctx, 0u, gcall<entry::online_report_id>(ctx), frame.at(0), 0u, 0u);
        entry::report_started.set(1);
    }
    entry::net_page_word.set(online_status::online);
}

void update_check(CpuContext& ctx) {
    const i8 done = (i8)get(check(), oc::steps_done), total = (i8)get(check(), oc::steps_total);
    entry::check_percent.set(total != 0 ? (i8)guest_div_i32((i32)done * 100, total) : (i8)0);
    switch (get(check(), oc::result)) {
    case 2: entry::net_page_word.set(online_status::refused); break;
    case 3: entry::net_page_word.set(online_status::refused_other); break;
    case 1:
        if (get(check(), oc::failed) != 0) {
            entry::net_page_word.set(online_status::failed);
            // So that the next start runs the whole check again.
            set(check(), oc::result, 0u);
        } else {
            check_passed(ctx);
        }
        break;
    default: break;  // the thread is still working
    }
}
}  // namespace

// ---- The library's pool and memory hooks ----------------------------------------------------------

// Makes the library's pool when there is none (online_pool_create), with the presence buffers.
GUEST_FUNCTION(net_pool_start, 0x088D11B0) {
    if (entry::online_pool.get() != 0) return;
    const u32 pool = gcall<entry::cxx_operator_new>(ctx, POOL_RECORD_BYTES);
    gcall<entry::locked_pool_init>(ctx, pool, u32{entry::net_pool_arena}, POOL_ARENA_BYTES);
    entry::online_pool.set(pool);
    gcall<entry::presence_buffers_alloc>(ctx);
}

// Destroys the library's pool (online_pool_destroy) and frees the presence buffers.
GUEST_FUNCTION(net_pool_stop, 0x088D1414) {
    if (const u32 pool = entry::online_pool.get(); pool != 0) {
        gcall<entry::locked_pool_destroy>(ctx, pool);
        gcall<entry::cxx_operator_delete>(ctx, pool);
    }
    entry::online_pool.set(0);
    gcall<entry::presence_buffers_free>(ctx);
}

// a0 size: a block of the library's pool, which is made on first use.
GUEST_ENTRY_RULE(online_mem_alloc, calls net_pool_start locked_pool_alloc)
GUEST_FUNCTION_ENTRY_UNKNOWN(online_mem_alloc) {
    const u32 size = ctx.a0();
    if (entry::online_pool.get() == 0) gcall<entry::net_pool_start>(ctx);
    ctx.v0() = gcall<entry::locked_pool_alloc>(ctx, entry::online_pool.get(), size);
}

// a0 block.
GUEST_FUNCTION_ENTRY_UNKNOWN(online_mem_free) {
    if (const u32 pool = entry::online_pool.get(); pool != 0) gcall<entry::locked_pool_free>(ctx, pool, ctx.a0());
}

namespace {
// What a block of the pool can hold: its chunk's size word sits just before it.
namespace pool_chunk {
constexpr Field<u32, 4> size_word;  // of the chunk that starts 8 bytes before the block
constexpr u32 header = 8;
constexpr u32 flag_bits = 15;
}  // namespace pool_chunk
u32 block_room(u32 block) {
    const u32 chunk = block - pool_chunk::header;
    const u32 size = get(chunk, pool_chunk::size_word) & ~pool_chunk::flag_bits;
    return size > pool_chunk::header ? size - pool_chunk::header : 0u;
}
}  // namespace

// a0 block (0: a plain allocation), a1 new size; v0 the new block, or 0 when none could be had.
// The library's callers go on using the old block when a reallocation fails, so it is kept then.
GUEST_FUNCTION_ENTRY_UNKNOWN(online_mem_realloc) {
    const u32 old = ctx.a0(), size = ctx.a1();
    const u32 block = gcall<entry::net_alloc_through_hook>(ctx, size);
    if (old != 0 && block != 0) {
        const u32 room = block_room(old);
        gcall<entry::vfpu_block_copy>(ctx, block, old, room < size ? room : size);
        gcall<entry::online_mem_free>(ctx, old);
    }
    ctx.v0() = block;
}

GUEST_FUNCTION_ENTRY_UNKNOWN(online_mem_hook_zero) { ctx.v0() = 0; }

// ---- Start, step and shutdown ---------------------------------------------------------------------

GUEST_FUNCTION_DIRECT(online_product_number_fetch) { ctx.v0() = gcall<entry::online_product_number>(ctx); }

GUEST_FUNCTION_DIRECT(online_start) {
    gcall<entry::net_set_mem_hooks>(ctx, guest_entry_address(entry::online_mem_alloc), guest_entry_address(entry::online_mem_free),
                                    guest_entry_address(entry::online_mem_realloc),
                                    guest_entry_address(entry::online_mem_hook_zero));
    const u32 c = check();
    if (get(c, oc::result) == 1) {
        entry::net_page_word.set(online_status::online);
        presence_start(ctx);
        return;
    }
    set(c, oc::running, u8{1});
    set(c, oc::stop, u8{0});
    set(c, oc::failed, u8{0});
    set(c, oc::steps_done, u8{0});
    if (gcall<entry::thread_spawn>(ctx, u32{entry::online_thread_name}, guest_entry_address(entry::online_check_thread), 0u) != 0) {
        entry::net_page_word.set(online_status::checking);
        entry::check_percent.set(0);
    } else {
        // Without a thread the check is skipped.
        entry::net_page_word.set(online_status::online);
        set(c, oc::running, u8{0});
        presence_start(ctx);
    }
}

// The availability thread: the service's answer, then the service's host names, one step each.
GUEST_FUNCTION_ENTRY_UNKNOWN(online_check_thread) {
    const u32 c = check();
    const bool start_failed = gcall<entry::net_avail_check_start>(ctx, gcall<entry::online_game_name>(ctx)) != 0;
    u32 code = 0;
    do {
        code = gcall<entry::net_avail_check_think>(ctx);
        pause_then_stopped(ctx);
    } while (code == 0 && !stopping());
    if (stopping()) {
        gcall<entry::net_avail_check_cancel>(ctx);
        set(c, oc::running, u8{0});
        return;
    }
    if (start_failed) {
        set(c, oc::failed, u8{1});
        return thread_done(code);
    }

    set(c, oc::steps_total, CHECK_STEPS);
    set(c, oc::steps_done, u8{1});
    GuestFrame frame(ctx, HOST_NAME_BYTES + SETTING_TEXT_BYTES);
    const u32 name = frame.at(0), setting = frame.at(HOST_NAME_BYTES);
    const u32 variant = variant_text(ctx);
    const u32 first[] = {entry::online_host_part_a, variant, entry::online_host_part_c};
    for (const u32 part : first) {
        gcall<entry::text_printf>(ctx, name, u32{entry::online_host_format_a}, HOST_NAME_BYTES, 1u, part);
        const Resolve r = resolve_step(ctx, name);
        if (r == Resolve::stopped) return void(set(c, oc::running, u8{0}));
        if (r == Resolve::failed) break;
    }

    gcall<entry::text_printf>(ctx, setting, u32{entry::online_number_format}, SETTING_TEXT_BYTES, 1u,
                              gcall<entry::online_service_setting>(ctx));
    const u32 second[] = {variant, setting, entry::online_host_part_d, entry::online_host_part_e, entry::online_host_part_f};
    const u32 game = gcall<entry::online_game_name>(ctx);
    for (const u32 part : second) {
        if (get(c, oc::failed) != 0) break;
        gcall<entry::text_printf>(ctx, name, u32{entry::online_host_format_b}, HOST_NAME_BYTES, 1u, game, part);
        const Resolve r = resolve_step(ctx, name);
        if (r == Resolve::stopped) return void(set(c, oc::running, u8{0}));
        if (r == Resolve::failed) break;
    }
    thread_done(code);
}

GUEST_FUNCTION_DIRECT(online_update) {
    switch (entry::net_page_word.get()) {
    case online_status::checking: update_check(ctx); break;
    case online_status::online:
        gcall<entry::presence_update>(ctx);
        gcall<entry::http_think>(ctx);
        break;
    default: break;
    }
}

// ---- Closing the online modules -----------------------------------------------------------------

GUEST_FUNCTION_DIRECT(online_clear_browse) {
    entry::list_search_open.set(0);
    entry::list_count.set(0);
}

GUEST_FUNCTION_DIRECT(online_close_list) {
    if (entry::list_active.get() == 0) return;
    entry::list_refresh_time.set(0);
    entry::list_refresh_pending.set(0);
    gcall<entry::browser_free>(ctx, entry::list_handle.get());
    entry::list_handle.set(0);
    gcall<entry::session_list_set_fields>(ctx, 0u, 0u);
    entry::list_active.set(0);
    gcall<entry::online_clear_browse>(ctx);
}

GUEST_FUNCTION_DIRECT(online_close_report) {
    if (entry::report_active.get() != 0) {
        gcall<entry::report_shutdown>(ctx, 0u);
        entry::report_active.set(0);
    }
    entry::report_public_ip.set(0);
    entry::report_public_port.set(0);
}

GUEST_FUNCTION_DIRECT(online_release_download_ref) {
    if (entry::download_ready.get() == 0) return;
    gcall<entry::http_shutdown>(ctx);
    entry::download_ready.set(0);
    entry::download_busy.set(0);
}

GUEST_FUNCTION_DIRECT(online_shutdown) {
    if (entry::net_page_word.get() == online_status::checking) {
        set(check(), oc::stop, u8{1});
        // The thread notices the request after its current poll, resolution or pause.
        while (get(check(), oc::running) != 0)
            gcall<entry::thread_sleep_seconds>(ctx, 1u, entry::online_shutdown_delay.get());
    }
    if (entry::report_started.get() != 0) {
        entry::report_started.set(0);
        gcall<entry::http_shutdown>(ctx);
    }
    if (entry::presence_up.get() != 0) gcall<entry::presence_close>(ctx);
    if (entry::list_active.get() != 0) gcall<entry::online_close_list>(ctx);
    if (entry::list_search_open.get() != 0) gcall<entry::online_clear_browse>(ctx);
    if (entry::report_active.get() != 0) gcall<entry::online_close_report>(ctx);
    gcall<entry::online_release_download_ref>(ctx);
    gcall<entry::net_close_connections>(ctx, 0u);
    gcall<entry::net_protocol_free>(ctx);
    entry::net_page_word.set(online_status::off);
}
