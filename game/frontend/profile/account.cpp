// The online screens' account and buddy commands: the account moves between the profile and the
// network layer, a pending buddy request's text is shown, the selected buddy is kept, and two
// questions about the buddy list are answered. A buddy's location text from the network is read
// by a bounded parser.
#include "game/frontend/profile/profile.h"
#include "game/frontend/profile/entries.h"
#include "game/frontend/setup/entries.h"
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/flow/save/entries.h"
#include "game/frontend/entries.h"
#include "game/netlayer/online/entries.h"
#include "game/ui/objects/entries.h"
#include "game/frontend/setup/entries.h"

namespace {
constexpr u32 NICK_UNITS = 31, MAIL_UNITS = 51, PASSWORD_UNITS = 31;
// The account texts in the profile and in the transfer buffer handed to the profile (bytes).
constexpr u32 SAVED_NICK = 3118, SAVED_MAIL = 3180, SAVED_PASSWORD = 3282;
constexpr u32 BUFFER_MAIL = 62, BUFFER_PASSWORD = 164, BUFFER_BYTES = 228;
constexpr i32 STATUS_PLAYING = 2;

void usage(CpuContext& ctx, u32 text) { gcall<entry::console_printf>(ctx, text); }
u32 profile() { return entry::save_record; }
bool buddies_empty() { return entry::contact_count.get() == 0; }
}  // namespace

// a0 usage flag; v0 0 while the network layer's account part is not there.
GUEST_FUNCTION(fe_account_load, 0x08AFA1A4) {
    if (fe_cmd::set(ctx.a0())) {
        usage(ctx, entry::fe_usage_account_load);
        return void(ctx.v0() = 1);
    }
    if (entry::presence_up.get() == 0) return void(ctx.v0() = 0);
    const u32 r = profile();
    gcall<entry::console_texts_set>(ctx, r + SAVED_NICK, r + SAVED_MAIL, r + SAVED_PASSWORD);
    if (rd16(r + SAVED_MAIL) != 0 && rd16(r + SAVED_NICK) != 0) entry::fe_remember_password.set(rd16(r + SAVED_PASSWORD) != 0 ? 1 : 0);
    ctx.v0() = 1;
}

// The network layer's account into the profile; the password only while it is to be remembered.
GUEST_FUNCTION(fe_account_store, 0x08AFA24C) {
    if (fe_cmd::set(ctx.a0())) {
        usage(ctx, entry::fe_usage_account_store);
        return void(ctx.v0() = 1);
    }
    if (entry::presence_up.get() != 0) {
        GuestFrame frame(ctx, BUFFER_BYTES + 4);
        const u32 buffer = frame.at(0), empty = frame.at(BUFFER_BYTES);
        wr16(empty, 0);
        const u32 format = entry::fe_plain_format;
        gcall<entry::text_printf_alt>(ctx, buffer, format, NICK_UNITS, 1u, entry::console_name.get());
        gcall<entry::text_printf_alt>(ctx, buffer + BUFFER_MAIL, format, MAIL_UNITS, 1u, entry::console_email.get());
        const u32 password = entry::fe_remember_password.get() != 0 ? entry::console_password.get() : empty;
        gcall<entry::text_printf_alt>(ctx, buffer + BUFFER_PASSWORD, format, PASSWORD_UNITS, 1u, password);
        gcall<entry::save_texts_set>(ctx, profile(), buffer);
    }
    ctx.v0() = 1;
}

// a0 argument (not used), a1 no-argument flag, a2 usage flag. The first pending request's text
// comes from another player: it is printed as the argument of a "%s" of our own, never as the
// format, so a '%' in it prints as itself.
GUEST_FUNCTION(fe_request_print, 0x08AF9724) {
    if (fe_cmd::usage_or_missing(ctx)) {
        usage(ctx, entry::fe_usage_request_print);
        return void(ctx.v0() = 1);
    }
    const u32 text = gcall<entry::request_text_get>(ctx, 0u);
    GuestFrame frame(ctx, 8);
    const u32 format = frame.at(0);
    wr16(format, u16{'%'});
    wr16(format + 2, u16{'s'});
    wr16(format + 4, 0);
    gcall<entry::console_output>(ctx, format, text);
    ctx.v0() = 1;
}

GUEST_FUNCTION(fe_buddy_select_set, 0x08AF9F3C) {
    if (fe_cmd::usage_or_missing(ctx)) usage(ctx, entry::fe_usage_buddy_select_set);
    else entry::fe_selected_buddy.set((i32)ctx.a0());
    ctx.v0() = 1;
}

// The first answer with no buddy, the second otherwise.
GUEST_FUNCTION(fe_buddy_any_query, 0x08AF9AF0) {
    if (!fe_cmd::set(ctx.a0()))
        gcall<entry::console_write_raw>(ctx, buddies_empty() ? u32{entry::fe_buddy_answer_a} : u32{entry::fe_buddy_answer_b});
    ctx.v0() = 1;
}

// The first answer while the selected buddy is in a game, the second otherwise.
GUEST_FUNCTION(fe_buddy_playing_query, 0x08AF9B3C) {
    if (!fe_cmd::set(ctx.a0())) {
        const i32 s = buddies_empty() ? -1 : (i32)gcall<entry::contact_status_get>(ctx, (u32)entry::fe_selected_buddy.get(), 0u, 0u, 0u, 0u);
        gcall<entry::console_write_raw>(ctx, s == STATUS_PLAYING ? u32{entry::fe_buddy_answer_a} : u32{entry::fe_buddy_answer_b});
    }
    ctx.v0() = 1;
}

// a0 record (two words), a1 location text (8-bit, from the network), a2 buffer for the rest or 0,
// a3 at most this many characters are read. Two decimal numbers separated by ',' go into the
// record's words; the separator after each is skipped. The text is never read past its
// terminator or past `count` characters.
GUEST_FUNCTION_DIRECT(buddy_location_parse) {
    const u32 record = ctx.a0(), text = ctx.a1(), rest = ctx.a2(), count = ctx.a3();
    u32 at = 0;
    for (u32 w = 0; w < 2; ++w) {
        u32 value = 0;
        while (at < count && rd8(text + at) != 0 && rd8(text + at) != ',') {
            const u32 c = rd8(text + at);
            if (c >= '0' && c <= '9') value = value * 10u + (c - '0');
            ++at;
        }
        wr32(record + 4 * w, value);
        if (at < count && rd8(text + at) != 0) ++at;  // the separator
    }
    if (rest != 0) gcall<entry::text_printf_alt>(ctx, rest, u32{entry::fe_rest_format}, count, 1u, text + at);
}

namespace {
constexpr u32 ACCOUNT_SCREEN = 0xEA9F6641u, BUDDY_SCREEN = 0x58E37408u;

// The game search's setting flipped and the search asked again; refused while the list updates.
u32 query_toggle(CpuContext& ctx, bool key_setting) {
    if (entry::list_updating.get() != 0) return 0;
    if (key_setting) entry::net_query_fixed_flag.set(entry::net_query_fixed_flag.get() == 1 ? 0 : 1);
    else entry::net_query_format_select.set(entry::net_query_format_select.get() ^ 1);
    gcall<entry::net_query_text_build>(ctx);
    gcall<entry::session_list_refresh>(ctx);
    return 1;
}
}  // namespace

// a0 suggestion index, a1 no-argument flag, a2 usage flag (both handed to the network layer): the
// picked name becomes the account's nickname and goes into the profile; with an argument the
// account screen is shown anew.
GUEST_FUNCTION(fe_nickname_select, 0x08AF9574) {
    const u32 n = ctx.a0(), no_argument = ctx.a1(), help = ctx.a2();
    gcall<entry::cmd_suggestion_pick>(ctx, n, no_argument, help);
    gcall<entry::fe_account_store>(ctx, 0u);
    if (!fe_cmd::set(no_argument)) {
        gcall<entry::ui_entry_pages_close>(ctx);
        gcall<entry::ui_object_open_by_key>(ctx, ACCOUNT_SCREEN, 1u, 0u);
    }
    ctx.v0() = 1;
}

GUEST_FUNCTION(fe_buddy_screen_open, 0x08AF99DC) {
    if (!fe_cmd::set(ctx.a0())) gcall<entry::ui_page_push>(ctx, BUDDY_SCREEN);
    ctx.v0() = 1;
}

GUEST_FUNCTION(fe_net_flag_toggle, 0x08AFA328) { ctx.v0() = fe_cmd::set(ctx.a0()) ? 1u : query_toggle(ctx, true); }
GUEST_FUNCTION(fe_net_format_toggle, 0x08AFA37C) { ctx.v0() = fe_cmd::set(ctx.a0()) ? 1u : query_toggle(ctx, false); }
