// Test support for the online board: what the image holds for it (its texts, times and tables of
// bodies, and the network library's memory hooks), put in place through the image-put helpers,
// and replies delivered through the request channel's completion routine as the HTTP client
// delivers them.
#pragma once
#include <string>

#include "game/engine/entries.h"
#include "game/frontend/online_board/entries.h"
#include "game/netlayer/online/entries.h"
#include "game/netlib/entries.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/stub_table.h"

namespace board_test {
constexpr float TIMEOUT = 5.0f, PAUSE = 2.0f;

inline void board_image_put() {
    // The HTTP client stamps a new request with the clock (a fixed tick here), and the channel's
    // progress at a complete reply is a constant the image holds.
    install_more_stubs("BoardTest", {"sceRtcGetCurrentTick"});
    hle_register_name("sceRtcGetCurrentTick", [](CpuContext& c) {
        wr32(c.a0(), 1000000u);
        wr32(c.a0() + 4, 0u);
        c.v0() = 0;
    });
    hle_resolve_stubs();
    entry::download_progress_done.set(1.0f);
    // The number parser's base and fraction step, as the image holds them.
    image_table_put(entry::parse_float_base.addr, {f2u(10.0f), f2u(0.1f)});
    image_table_put(entry::net_mem_hooks, {guest_entry_address(entry::net_default_alloc), guest_entry_address(entry::net_default_free),
                                           guest_entry_address(entry::net_default_realloc),
                                           guest_entry_address(entry::net_default_alloc_aligned)});
    image_text_put(entry::online_board_host_online, std::string("online.host"));
    image_text_put(entry::online_board_host_offline, std::string("offline.host"));
    image_text_put(entry::online_board_query_format, std::string("%s/board?id=%d"));
    image_text_put(entry::online_board_own_query_format, std::string("&me=%d"));
    image_text_put(entry::online_board_page_query_format, std::string("&from=%d&n=%d"));
    image_text_put(entry::online_board_field_format, std::string("%s"));
    image_text_put(entry::online_board_reply_tag, std::string("BOARDv01"));
    image_table_put(entry::online_board_reply_timeout.addr, {f2u(TIMEOUT)});
    image_table_put(entry::online_board_retry_pause.addr, {f2u(PAUSE)});
}

// The client's completion of the open request: `text` and `extra` bytes more (the text stops one
// byte short of the block's end), with `after` just past the block.
inline void board_reply(CpuContext& ctx, const std::string& text, i32 extra = 1, char after = 0, u32 status = 0) {
    const u32 length = (u32)((i32)text.size() + extra);
    const u32 data = gcall<entry::net_default_alloc>(ctx, length + 1);
    guest_fill(data, 0, length + 1);
    guest_write_bytes(data, text.data(), (u32)text.size());
    wr8(data + length, (u8)after);
    gcall<entry::download_done_cb>(ctx, 0u, status, data, length);
}
}  // namespace board_test
