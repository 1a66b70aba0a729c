// The online board's object: created and destroyed by console commands, stepped once per
// front-end frame. It asks the online service for the own record first, then for pages of five
// records, each through the network layer's one text-request channel, waits for the reply with a
// time-out, parses the tab-separated text and pauses before starting over when anything fails.
#include "game/frontend/online_board/online_board.h"
#include "game/frontend/class_picker/entries.h"
#include "game/frontend/online_board/entries.h"
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/libc/entries.h"
#include "game/libcxx/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/online/entries.h"
#include "game/frontend/class_picker/entries.h"

namespace {
// The states of the board.
constexpr i32 START_OVER = 0, HAVE_PAGE = 1, ASK_OWN = 2, ASK_PAGE = 3, WAIT_OWN = 4, WAIT_PAGE = 5, PAUSE = 6;
constexpr u32 PAGE_STEP = 5;
constexpr u32 REQUEST_BYTES = 1024;
constexpr u32 TITLE_GROUP = 0x0033155Fu, TITLES = 15;
constexpr u32 TAG_BYTES = 8;
constexpr u32 FIELD_LIMIT = 256;  // a field this long or longer is refused
constexpr u8 TAB = 9, NEWLINE = 10, MINUS = 45;
constexpr u32 REPLY_FIELDS = 7;

void state_to(u32 b, i32 s) {
    set(b, board::state, s);
    set(b, board::timer, 0.0f);
}

void clear_record(u32 r) {
    set(r, board_entry::long_text, u8{0});
    set(r, board_entry::short_text, u8{0});
    set(r, board_entry::hours, u16{0});
    set(r, board_entry::minutes, u8{0});
    set(r, board_entry::seconds, u8{0});
    set(r, board_entry::value, 0);
    set(r, board_entry::score, 0.0f);
}

bool request_open(CpuContext& ctx) { return gcall<entry::download_idle>(ctx) == 0; }

i32 board_id(i32 mode) {
    switch (mode) {
    case 0: return 12;
    case 1: return 3;
    case 2: return 11;
    case 3: return 14;
    default: return 0;
    }
}

// True when the cursor stands on a line feed inside the reply; the cursor then moves past it.
bool take_newline(u32 b) {
    const u32 at = get(b, board::cursor);
    if (at >= get(b, board::reply_end) || rd8(at) != NEWLINE) return false;
    set(b, board::cursor, at + 1);
    return true;
}

// Cuts the next field out of the reply: it ends at a tab or a zero byte, which becomes its
// terminator. The scan never leaves the reply.
bool next_field(u32 b) {
    const u32 at = get(b, board::cursor), end = get(b, board::reply_end);
    if (at >= end) return false;
    set(b, board::field, at);
    u32 p = at;
    while (p < end && rd8(p) != TAB && rd8(p) != 0) {
        if (p - at + 1 >= FIELD_LIMIT) return false;
        ++p;
    }
    if (p >= end) return false;  // no terminator inside the reply
    wr8(p, 0);
    set(b, board::cursor, p + 1);
    return true;
}

bool header_ok(CpuContext& ctx, u32 b) {
    if (!next_field(b)) return false;
    if (gcall<entry::libc_strncmp>(ctx, get(b, board::field), u32{entry::online_board_reply_tag}, TAG_BYTES) != 0) return false;
    return take_newline(b);
}

void request_stop(CpuContext& ctx, u32 b) {
    gcall<entry::download_cancel>(ctx);
    gcall<entry::download_release>(ctx);
    set(b, board::cursor, 0u);
    set(b, board::reply_start, 0u);
    set(b, board::reply_end, 0u);
    set(b, board::field, 0u);
}

// One record line: seven fields and the line feed after them.
bool parse_record(CpuContext& ctx, u32 b, u32 r) {
    u32 fields[REPLY_FIELDS] = {};
    for (u32& f : fields) {
        if (!next_field(b)) return false;
        f = get(b, board::field);
    }
    const u32 format = entry::online_board_field_format;
    gcall<entry::text_printf>(ctx, board_entry::short_text.at(r), format, board_entry::SHORT_TEXT_BYTES, 1u, fields[1]);
    gcall<entry::text_printf>(ctx, board_entry::long_text.at(r), format, board_entry::LONG_TEXT_BYTES, 1u, fields[2]);
    if (rd8(fields[4]) == MINUS && rd8(fields[4] + 1) == 0) set(r, board_entry::score, 0.0f);
    else if (gcall<entry::str_parse_float>(ctx, fields[4], board_entry::score.at(r)) == 0) return false;
    const i32 s = (i32)gcall<entry::libc_atoi>(ctx, fields[5]);
    const i32 m = guest_div_i32(s, 60);
    const i32 h = guest_div_i32(m, 60);
    set(r, board_entry::seconds, (u8)(s - 60 * m));
    set(r, board_entry::hours, (u16)h);
    set(r, board_entry::minutes, (u8)(m - 60 * h));
    set(r, board_entry::value, (i32)gcall<entry::libc_atoi>(ctx, fields[6]));
    return take_newline(b);
}

// True when the reply's header and records parsed; the records are in place then.
bool parse_reply_records(CpuContext& ctx, u32 b, bool own) {
    const i32 length = (i32)gcall<entry::download_size_get>(ctx);
    const u32 data = gcall<entry::download_data_get>(ctx);
    set(b, board::reply_start, data);
    set(b, board::cursor, data);
    set(b, board::reply_end, data + (u32)length);
    set(b, board::field, 0u);
    if (length <= 0) return false;
    wr8(data + (u32)length - 1, 0);
    if (!header_ok(ctx, b)) return false;
    if (!own) set(b, board::count, 0);
    for (;;) {
        if (get(b, board::cursor) >= get(b, board::reply_end) - 1) break;
        const i32 n = get(b, board::count);
        const u32 r = own ? board::own_record(b) : board::page_record(b, (u32)n);
        if (!parse_record(ctx, b, r)) return false;
        if (own) {
            set(b, board::own_valid, u8{1});
            break;
        }
        set(b, board::count, n + 1);
        if ((u32)(n + 1) >= board::PAGE_RECORDS) break;
    }
    return true;
}

// 1 when the reply parsed; its bytes are given back and the reply words cleared then. A refused
// reply keeps its bytes until the next request stops the channel.
bool parse_reply(CpuContext& ctx, u32 b, bool own) {
    if (!parse_reply_records(ctx, b, own)) return false;
    request_stop(ctx, b);
    return true;
}

void send_query(CpuContext& ctx, u32 b, bool own) {
    request_stop(ctx, b);
    const u32 host = gcall<entry::online_host_choice>(ctx) != 0 ? u32{entry::online_board_host_online} : u32{entry::online_board_host_offline};
    GuestFrame frame(ctx, REQUEST_BYTES);
    const u32 text = frame.at(0);
    u32 n = gcall<entry::text_printf>(ctx, text, u32{entry::online_board_query_format}, REQUEST_BYTES, 1u, host,
                                      (u32)board_id(get(b, board::mode)));
    if (n >= REQUEST_BYTES) n = REQUEST_BYTES - 1;
    if (own)
        gcall<entry::text_printf>(ctx, text + n, u32{entry::online_board_own_query_format}, REQUEST_BYTES - n, 1u,
                                  entry::net_handle_word.get());
    else
        gcall<entry::text_printf>(ctx, text + n, u32{entry::online_board_page_query_format}, REQUEST_BYTES - n, 1u,
                                  (u32)get(b, board::page_start), PAGE_STEP);
    if (gcall<entry::download_start>(ctx, text) == 0) return state_to(b, PAUSE);
    state_to(b, own ? WAIT_OWN : WAIT_PAGE);
}

void poll(CpuContext& ctx, u32 b) {
    const bool own = get(b, board::state) == WAIT_OWN;
    gcall<entry::download_poll>(ctx);
    if (gcall<entry::download_failed>(ctx) != 0) return state_to(b, PAUSE);
    if (request_open(ctx)) {
        set(b, board::timer, get(b, board::timer) + entry::frame_time.get());
        // A late reply only makes the board pause; the request itself is stopped by the next
        // one the board sends.
        if (get(b, board::timer) > entry::online_board_reply_timeout.get()) state_to(b, PAUSE);
        return;
    }
    if (!parse_reply(ctx, b, own)) return state_to(b, PAUSE);
    if (own) return state_to(b, ASK_PAGE);
    if (get(b, board::count) != 0) return state_to(b, HAVE_PAGE);
    if (get(b, board::page_start) != 0) {
        set(b, board::page_start, 0);
        state_to(b, ASK_PAGE);
    }
    // An empty first page stays as it is: the next poll finds no reply and pauses.
}
}  // namespace

// v0 1: whether the board asks the online host. The game's build always does, so the offline
// host text is never taken.
GUEST_FUNCTION_DIRECT(online_host_choice) { ctx.v0() = 1; }

GUEST_FUNCTION(online_board_init, 0x08AEF650) {
    const u32 b = ctx.a0();
    set(b, board::mode, 0);
    set(b, board::page_start, 0);
    clear_record(board::own_record(b));
    for (u32 i = 0; i < board::PAGE_RECORDS; ++i) clear_record(board::page_record(b, i));
    set(b, board::cursor, 0u);
    set(b, board::state, 0);
    set(b, board::timer, 0.0f);
    set(b, board::own_valid, u8{0});
    set(b, board::count, 0);
    set(b, board::reply_start, 0u);
    set(b, board::reply_end, 0u);
    set(b, board::field, 0u);
}

// A board made while one exists replaces it: the earlier one is destroyed first, so it is not
// left behind unreachable with its reply still held.
GUEST_FUNCTION(online_board_create, 0x08AEF5C0) {
    if (entry::online_board_pointer.get() != 0) gcall<entry::online_board_destroy>(ctx);
    gcall<entry::download_init>(ctx);
    const u32 b = gcall<entry::cxx_operator_new>(ctx, board::size);
    gcall<entry::online_board_init>(ctx, b);
    entry::online_board_pointer.set(b);
}

GUEST_REGION(online_board_destroy, 0x08AEF5FC, 0x08AEF61C) {
    switch (const auto at = GUEST_LABEL(online_board_destroy)) {
    case online_board_destroy_label::at_08AEF61C:  // what the registers hold here is not known
        label_fatal(ctx, at);
    case online_board_destroy_label::at_08AEF5FC:
        break;
    }
    if (const u32 b = entry::online_board_pointer.get(); b != 0) {
        gcall<entry::online_board_stop>(ctx, b);
        gcall<entry::cxx_operator_delete>(ctx, b);
    }
    entry::online_board_pointer.set(0);
    gcall<entry::online_release_download_ref>(ctx);
}

GUEST_FUNCTION(online_board_stop, 0x08AEF6D0) { gcall<entry::online_board_request_stop>(ctx, ctx.a0()); }

GUEST_FUNCTION(online_board_request_stop, 0x08AEFEBC) { request_stop(ctx, ctx.a0()); }

GUEST_REGION(online_board_frame_step, 0x08AEF578, 0x08AEF594) {
    switch (const auto at = GUEST_LABEL(online_board_frame_step)) {
    case online_board_frame_step_label::at_08AEF594:  // what the registers hold here is not known
        label_fatal(ctx, at);
    case online_board_frame_step_label::at_08AEF578:
        break;
    }
    const u32 b = entry::online_board_pointer.get();
    if (b == 0) return;
    gcall<entry::online_board_step>(ctx, b);
    entry::online_board_state_mirror.set(get(b, board::state));
}

// a0 board. The bodies of states 1 to 5 are reached from here only (entered from outside, the
// register that holds the board is not known).
GUEST_REGION(online_board_step, 0x08AEF6EC, 0x08AEF708, 0x08AEF730, 0x08AEF738, 0x08AEF740, 0x08AEF744, 0x08AEF754, 0x08AEF760, 0x08AEF7B4, 0x08AEF814, 0x08AEF844) {
    using L = online_board_step_label;
    const L at = GUEST_LABEL(online_board_step);
    if (at != L::at_08AEF6EC) label_fatal(ctx, at);
    const u32 b = ctx.a0();
    if (get(b, board::state) == START_OVER) state_to(b, ASK_OWN);
    if (get(b, board::state) > WAIT_PAGE) {
        set(b, board::timer, get(b, board::timer) + entry::frame_time.get());
        if (get(b, board::timer) > entry::online_board_retry_pause.get()) state_to(b, START_OVER);
        return;
    }
    // The states' bodies: the image jumps through a table of its own here, whose assignment is the
    // one every transition above and below relies on, so the step takes it as written.
    switch (get(b, board::state)) {
    case HAVE_PAGE: return;
    case ASK_OWN: return send_query(ctx, b, true);
    case ASK_PAGE: return send_query(ctx, b, false);
    case WAIT_OWN:
    case WAIT_PAGE: return poll(ctx, b);
    default: return;
    }
}

// a0 board, a1 state.
GUEST_FUNCTION(online_board_state_set, 0x08AEFB30) { state_to(ctx.a0(), (i32)ctx.a1()); }

// a0 board, a1 own flag (byte).
GUEST_REGION(online_board_query_send, 0x08AEF854, 0x08AEF8E4) {
    switch (const auto at = GUEST_LABEL(online_board_query_send)) {
    case online_board_query_send_label::at_08AEF8E4:  // what the registers hold here is not known
        label_fatal(ctx, at);
    case online_board_query_send_label::at_08AEF854:
        break;
    }
    send_query(ctx, ctx.a0(), (ctx.a1() & 0xFFu) != 0);
}

// a0 board, a1 own flag (byte); v0 1 when the reply parsed.
GUEST_REGION(online_board_reply_parse, 0x08AEFB3C, 0x08AEFC8C, 0x08AEFD3C) {
    switch (const auto at = GUEST_LABEL(online_board_reply_parse)) {
    case online_board_reply_parse_label::at_08AEFC8C:
    case online_board_reply_parse_label::at_08AEFD3C:  // what the registers hold here is not known
        label_fatal(ctx, at);
    case online_board_reply_parse_label::at_08AEFB3C:
        break;
    }
    ctx.v0() = parse_reply(ctx, ctx.a0(), (ctx.a1() & 0xFFu) != 0) ? 1u : 0u;
}

GUEST_REGION(online_board_reply_header_check, 0x08AEFD84, 0x08AEFDB0) {
    switch (const auto at = GUEST_LABEL(online_board_reply_header_check)) {
    case online_board_reply_header_check_label::at_08AEFDB0:  // what the registers hold here is not known
        label_fatal(ctx, at);
    case online_board_reply_header_check_label::at_08AEFD84:
        break;
    }
    ctx.v0() = header_ok(ctx, ctx.a0()) ? 1u : 0u;
}

GUEST_FUNCTION(online_board_reply_next_field, 0x08AEFE24) { ctx.v0() = next_field(ctx.a0()) ? 1u : 0u; }

GUEST_REGION(online_board_reply_newline_take, 0x08AEFDDC, 0x08AEFDF8) {
    switch (const auto at = GUEST_LABEL(online_board_reply_newline_take)) {
    case online_board_reply_newline_take_label::at_08AEFDF8:  // what the registers hold here is not known
        label_fatal(ctx, at);
    case online_board_reply_newline_take_label::at_08AEFDDC:
        break;
    }
    ctx.v0() = take_newline(ctx.a0()) ? 1u : 0u;
}

GUEST_FUNCTION(online_board_reply_at_end, 0x08AEFE0C) {
    const u32 b = ctx.a0();
    ctx.v0() = get(b, board::cursor) >= get(b, board::reply_end) - 1 ? 1u : 0u;
}

GUEST_REGION(online_board_id_of_mode, 0x08AEFA28, 0x08AEFA5C) {
    switch (const auto at = GUEST_LABEL(online_board_id_of_mode)) {
    case online_board_id_of_mode_label::at_08AEFA5C:  // what the registers hold here is not known
        label_fatal(ctx, at);
    case online_board_id_of_mode_label::at_08AEFA28:
        break;
    }
    ctx.v0() = (u32)board_id(get(ctx.a0(), board::mode));
}

GUEST_REGION(online_board_mode_is_0_or_3, 0x08AEFA00, 0x08AEFA18) {
    switch (const auto at = GUEST_LABEL(online_board_mode_is_0_or_3)) {
    case online_board_mode_is_0_or_3_label::at_08AEFA18:  // what the registers hold here is not known
        label_fatal(ctx, at);
    case online_board_mode_is_0_or_3_label::at_08AEFA00:
        break;
    }
    const i32 m = get(ctx.a0(), board::mode);
    ctx.v0() = m == 0 || m == 3 ? 1u : 0u;
}

// a0 board, a1 index; v0 the page record or 0 at or past the count.
GUEST_FUNCTION(online_board_entry_get, 0x08AEF954) {
    const u32 b = ctx.a0(), i = ctx.a1();
    ctx.v0() = i < (u32)get(b, board::count) ? board::page_record(b, i) : 0u;
}

GUEST_FUNCTION(online_board_own_entry_get, 0x08AEF980) {
    const u32 b = ctx.a0();
    ctx.v0() = get(b, board::own_valid) != 0 ? board::own_record(b) : 0u;
}

// a0 board, a1 mode. The same mode again keeps the request and the records.
GUEST_REGION(online_board_mode_set, 0x08AEF990, 0x08AEF9C4) {
    switch (const auto at = GUEST_LABEL(online_board_mode_set)) {
    case online_board_mode_set_label::at_08AEF9C4:  // what the registers hold here is not known
        label_fatal(ctx, at);
    case online_board_mode_set_label::at_08AEF990:
        break;
    }
    const u32 b = ctx.a0();
    const i32 m = (i32)ctx.a1();
    if (m == get(b, board::mode)) return;
    if (request_open(ctx)) gcall<entry::download_cancel>(ctx);
    set(b, board::mode, m);
    set(b, board::page_start, 0);
    set(b, board::count, 0);
    set(b, board::own_valid, u8{0});
    state_to(b, START_OVER);
}

GUEST_REGION(online_board_page_next, 0x08AEFA74, 0x08AEFA98) {
    switch (const auto at = GUEST_LABEL(online_board_page_next)) {
    case online_board_page_next_label::at_08AEFA98:  // what the registers hold here is not known
        label_fatal(ctx, at);
    case online_board_page_next_label::at_08AEFA74:
        break;
    }
    const u32 b = ctx.a0();
    u32 moved = 0;
    if (!request_open(ctx)) {
        set(b, board::page_start, get(b, board::page_start) + (i32)PAGE_STEP);
        state_to(b, ASK_PAGE);
        moved = 1;
    }
    ctx.v0() = moved;
}

GUEST_REGION(online_board_page_prev, 0x08AEFAC4, 0x08AEFB04, 0x08AEFB18) {
    switch (const auto at = GUEST_LABEL(online_board_page_prev)) {
    case online_board_page_prev_label::at_08AEFB04:
    case online_board_page_prev_label::at_08AEFB18:  // what the registers hold here is not known
        label_fatal(ctx, at);
    case online_board_page_prev_label::at_08AEFAC4:
        break;
    }
    const u32 b = ctx.a0();
    u32 moved = 0;
    if (!request_open(ctx) && get(b, board::page_start) != 0) {
        const i32 p = get(b, board::page_start);
        set(b, board::page_start, p < 6 ? 0 : p - (i32)PAGE_STEP);
        state_to(b, ASK_PAGE);
        moved = 1;
    }
    ctx.v0() = moved;
}

// a0 board id; v0 its title text, or the fallback text.
GUEST_REGION(online_board_title_text, 0x08AF052C, 0x08AF055C) {
    switch (const auto at = GUEST_LABEL(online_board_title_text)) {
    case online_board_title_text_label::at_08AF055C:  // what the registers hold here is not known
        label_fatal(ctx, at);
    case online_board_title_text_label::at_08AF052C:
        break;
    }
    const u32 id = ctx.a0();
    u32 text = 0;
    if (id < TITLES) text = gcall<entry::named_table_lookup>(ctx, TITLE_GROUP, rd32(u32{entry::online_board_title_items} + 4 * id));
    ctx.v0() = text != 0 ? text : u32{entry::online_board_title_fallback};
}

// The file's three colours.
GUEST_STATIC_INIT(online_board_statics) {
    if (construct) store_scaled_colours(entry::online_board_colours, entry::fe_float_at_23670);
}
