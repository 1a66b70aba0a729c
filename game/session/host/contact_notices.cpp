// The one pending contact notice: the network layer reports contact requests and contact status
// changes to a hook installed here, which keeps a request from somebody not yet a contact, or a
// contact that came online or went away, for the front end to show. Two console commands show
// and dismiss it. The same file builds the session status text the game flow hands to the
// network layer.
#include "game/console/entries.h"
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/session/entries.h"
#include "game/frontend/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/online/entries.h"
#include "game/session/host/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr i32 NONE = -1;
constexpr i32 KIND_REQUEST = 0, KIND_STATUS = 1;
constexpr u32 EVENT_REQUEST = 0, EVENT_STATUS = 1;
constexpr u32 NOT_A_CONTACT = 50;  // what the contact lookup answers for an unknown handle
constexpr i32 STATUS_AWAY = 0, STATUS_ONLINE = 1;
constexpr u32 TEXT_GROUP = 0x8F1639D0u;
constexpr u32 TEXT_REQUEST = 0x92CD4F1Bu, TEXT_AWAY = 0x64A729B8u, TEXT_ONLINE = 0xAC313C35u;
constexpr i32 FLOW_PLAY = 3;
constexpr u32 SESSION_COMMAND = 1;  // removed with the session's other console entries
constexpr u32 STATUS_TEXT = 100;    // bytes of the status text, its zero included
constexpr u32 SESSION_INFO = 108;   // the current session's description record

void notice_set(i32 kind, i32 index) {
    entry::contact_notice_kind.set(kind);
    entry::contact_notice_index.set(index);
}
i32 own_handle() { return (i32)entry::net_handle_word.get(); }

// The contact's status; `word` receives the record's word +328 when it is given.
i32 contact_status(CpuContext& ctx, u32 index, u32 word) {
    return (i32)gcall<entry::contact_status_get>(ctx, index, 0u, 0u, word, 0u);
}
}  // namespace

// Game init: the network layer's contact hook, and no notice.
GUEST_FUNCTION(online_glue_start, 0x08B44EE4) {
    gcall<entry::presence_notify_set>(ctx, guest_entry_address(entry::contact_event_callback));
    notice_set(NONE, NONE);
}

// The front end is done with the notice.
GUEST_FUNCTION_DIRECT(contact_notice_clear) { notice_set(NONE, NONE); }

// The two session-scoped console commands that dismiss and show the notice.
GUEST_FUNCTION_DIRECT(contact_notice_commands_register) {
    gcall<entry::console_add_command_kind0>(ctx, entry::contact_dismiss_command_name,
                                            guest_entry_address(entry::cmd_contact_notice_dismiss), SESSION_COMMAND, 0u);
    gcall<entry::console_add_command_kind3>(ctx, entry::contact_show_command_name,
                                            guest_entry_address(entry::cmd_contact_notice_show), SESSION_COMMAND, 0u);
}

// v0 = 1 when a notice waits for a signed-in player on a screen that may show it.
GUEST_FUNCTION_DIRECT(contact_notice_pending) {
    const bool screen = entry::flow_state.get() == FLOW_PLAY || entry::default_table_forced.get() != 0;
    ctx.v0() = screen && own_handle() != NONE && entry::contact_notice_kind.get() != NONE ? 1u : 0u;
}

// a0 event, a1 index in the network layer's request or contact table.
GUEST_FUNCTION(contact_event_callback, 0x08B44FA4) {
    const u32 event = ctx.a0(), index = ctx.a1();
    if (event == EVENT_REQUEST) {
        const u32 handle = gcall<entry::request_profile_id_get>(ctx, index);
        if (gcall<entry::presence_contact_index>(ctx, handle) == NOT_A_CONTACT) notice_set(KIND_REQUEST, (i32)index);
        else gcall<entry::presence_request_refuse>(ctx, index);  // already a contact: declined
        return;
    }
    if (event != EVENT_STATUS) return;
    const i32 contact = (i32)gcall<entry::contact_profile_id_get>(ctx, index);
    if (contact == own_handle()) return;
    GuestFrame frame(ctx, 4);
    const u32 word = frame.at(0);
    wr32(word, (u32)NONE);
    const i32 status = contact_status(ctx, index, word);
    const i32 w = (i32)rd32(word);
    if (w == NONE) return;
    if (status == STATUS_AWAY || (status == STATUS_ONLINE && w == 0)) notice_set(KIND_STATUS, (i32)index);
}

// a0 help byte: with 0 the notice goes. v0 = 1.
GUEST_FUNCTION(cmd_contact_notice_dismiss, 0x08B45180) {
    if ((ctx.a0() & 0xFFu) == 0) notice_set(NONE, NONE);
    ctx.v0() = 1;
}

namespace {
// The request's text and the contact's name are arguments of the registered text, never its format.
void notice_show(CpuContext& ctx) {
    const u32 index = (u32)entry::contact_notice_index.get();
    u32 argument = 0, item = 0;
    switch (entry::contact_notice_kind.get()) {
    case KIND_REQUEST:
        argument = gcall<entry::request_text_get>(ctx, index);
        item = TEXT_REQUEST;
        break;
    case KIND_STATUS: {
        argument = gcall<entry::contact_name_get>(ctx, index);
        const i32 status = contact_status(ctx, index, 0u);
        if (status == STATUS_AWAY) item = TEXT_AWAY;
        else if (status == STATUS_ONLINE) item = TEXT_ONLINE;
        else return;
        break;
    }
    default: return;
    }
    const u32 text = gcall<entry::named_table_lookup>(ctx, TEXT_GROUP, item);
    if (text != 0) gcall<entry::console_output>(ctx, text, argument);
}
}  // namespace

// a0, a1 the console's two argument bytes: with both 0 the notice is printed (it stays pending).
GUEST_FUNCTION(cmd_contact_notice_show, 0x08B451B0) {
    if ((ctx.a0() & 0xFFu) == 0 && (ctx.a1() & 0xFFu) == 0) notice_show(ctx);
    ctx.v0() = 1;
}

// a0, a1 handed on with the text: the session's two description words and the network name, as
// one status text for the network library.
namespace session_info_words {  // the session's two description words, at the start of its info
constexpr Field<u32, 0> first;
constexpr Field<u32, 4> second;
}  // namespace session_info_words
GUEST_FUNCTION(session_notice_post, 0x08B450A4) {

    const u32 a = ctx.a0(), b = ctx.a1();
    GuestFrame frame(ctx, SESSION_INFO + STATUS_TEXT);
    const u32 info = frame.at(0), text = frame.at(SESSION_INFO);
    gcall<entry::session_info_build_current>(ctx, info);
    wr8(text, 0);
    u32 used = 0;
    const auto piece = [&](u32 format, u32 value) {
        if (used + 1 >= STATUS_TEXT) return;
        const u32 n = gcall<entry::text_printf>(ctx, text + used, format, STATUS_TEXT - used, 1u, value);
        used = n < STATUS_TEXT - 1 - used ? used + n : STATUS_TEXT - 1;
    };
    piece(entry::status_word_format, get(info, session_info_words::first));
    piece(entry::status_word_format, get(info, session_info_words::second));
    piece(entry::status_text_format, u32{entry::net_name_text});
    gcall<entry::presence_status_set>(ctx, a, text, b);
}

// The file's colour copies.
GUEST_STATIC_INIT(contact_notice_statics) {
    if (construct) store_scaled_colours(entry::contact_notice_colours, entry::contact_notice_colour_scale);
}
