// The online screens' buddy commands: a buddy's row (its name in the colour of its status) and its
// details (the status text and, for a buddy in a game, that game's map, era, mode and zone), the
// search for a buddy's game and joining it, picking a buddy with the choice to remove it, sending a
// buddy request by the typed name, and answering the first pending request.
#include <algorithm>
#include <iterator>
#include "game/frontend/profile/profile.h"
#include "game/frontend/profile/entries.h"
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/frontend/entries.h"
#include "game/frontend/setup/entries.h"
#include "game/netlayer/online/entries.h"
#include "game/netlayer/transport/entries.h"
#include "game/objects/registry/entries.h"
#include "game/platform/entries.h"
#include "game/session/host/entries.h"
#include "game/session/online/entries.h"
#include "game/ui/objects/entries.h"
#include "game/ui/widgets/entries.h"

namespace {
// The text renderer's markup around a row's name: a colour code followed by the colour, then the
// codes that open and close the name.
constexpr u32 MARK_COLOUR = 0xEAE4, MARK_OPEN = 0xEAE2, MARK_CLOSE = 0xEAE3, MARK_END = 0xEAE1;
constexpr u32 COLOUR_OTHER = 0xF333;
// The colours of the status table's five case bodies, in the order the bodies lie in the routine.
constexpr u32 CASE_COLOURS[5] = {0xFCCC, 0xF2D2, 0xFFFF, 0xFFDD, 0xF333};
constexpr u32 STATUS_CASES = 6;

constexpr i32 STATUS_AWAY = 0, STATUS_ONLINE = 1, STATUS_PLAYING = 2, STATUS_PLAYING_B = 4;
constexpr u32 TEXT_GROUP = 0x0033155Fu;
constexpr u32 DETAIL_UNITS = 100;      // the status text and what the location may still take
constexpr u32 OPTIONS_VERSION = 108;   // what a record filled here claims to be
constexpr u32 OPTIONS_VERSION_AT = 8;  // the record's version word

constexpr u32 FILTER_BYTES = 50, FILTER_FLAG = 1;
constexpr u32 NAME_BYTES = 50, NAME_FLAG = 1;
constexpr u32 NOT_A_BUDDY = 50;  // what the network layer's buddy look-up answers for a stranger
constexpr u32 CLICK_SOUND = 1;
// Rounds of the join search: far beyond any search time the image gives at any frame step.
constexpr u32 SEARCH_ROUNDS_MAX = 1u << 20;

// Screens and dialogs by key.
constexpr u32 SEARCH_DIALOG = 0x83306A44u, JOIN_FAILED_SCREEN = 0x7021A494u, JOIN_FAILED_MESSAGE = 0x91643685u;
constexpr u32 OWN_NAME_REFUSED = 0x20C524A9u, REQUEST_WAITING = 0xA2881EC3u;
constexpr u32 REMOVE_DIALOG = 0x0D054112u, ANSWER_DIALOG = 0xB2991AF7u, REQUESTS_SCREEN = 0x7975C55Eu;
constexpr i32 ANSWER_LATER = 1, ANSWER_ACCEPT = 2;

void usage(CpuContext& ctx, u32 text) { gcall<entry::console_printf>(ctx, text); }
bool missing(CpuContext& ctx) { return fe_cmd::set(ctx.a1()); }
u32 buddy_count(CpuContext& ctx) { return gcall<entry::contact_count_get>(ctx); }
i32 status_of(CpuContext& ctx, u32 n, u32 word_out, u32 port_out, u32 location_out) {
    return (i32)gcall<entry::contact_status_get>(ctx, n, word_out, port_out, 0u, location_out);
}

// The row colour of status s. The image's table sends each of the six statuses to one of five
// case bodies inside fe_buddy_print; their colours are known in the order the bodies lie, so a
// table word is ranked among the table's distinct words. A word outside the routine, or a table
// that does not name exactly five bodies, matches no case.
u32 status_colour(CpuContext& ctx, i32 s) {
    if (s < 0 || (u32)s >= STATUS_CASES) return COLOUR_OTHER;
    const u32 start = guest_entry_address(entry::fe_buddy_print), end = guest_entry_address(entry::fe_buddy_print_selected);
    u32 labels[STATUS_CASES];
    for (u32 i = 0; i < STATUS_CASES; ++i) {
        labels[i] = rd32(entry::fe_buddy_colour_table + 4 * i);
        if (labels[i] <= start || labels[i] >= end) region_label_fatal(ctx, start, labels[i]);
    }
    const u32 label = labels[s];
    std::sort(labels, labels + STATUS_CASES);
    const u32 distinct = (u32)(std::unique(labels, labels + STATUS_CASES) - labels);
    if (distinct != std::size(CASE_COLOURS)) region_label_fatal(ctx, start, label);
    return CASE_COLOURS[std::lower_bound(labels, labels + distinct, label) - labels];
}

// Buddy n's row; false past the end of the list.
bool row_print(CpuContext& ctx, u32 n) {
    if (n >= buddy_count(ctx)) return false;
    const u32 colour = status_colour(ctx, status_of(ctx, n, 0u, 0u, 0u));
    gcall<entry::console_output>(ctx, u32{entry::fe_buddy_row_format}, MARK_COLOUR, colour, MARK_OPEN,
                                 gcall<entry::contact_name_get>(ctx, n), MARK_CLOSE, MARK_END);
    return true;
}

u32 units_of(u32 text, u32 max) {
    u32 n = 0;
    while (n < max && rd16(text + 2 * n) != 0) ++n;
    return n;
}

// How the search for a buddy's game ended.
enum class Search { one_game, other, cancelled };

Search search_buddy_game(CpuContext& ctx) {
    float left = entry::fe_buddy_search_time.get();
    if (!(left > 0.0f)) return Search::other;
    LoopBound bound("buddy game search", SEARCH_ROUNDS_MAX);
    for (;;) {
        bound.step();
        left -= entry::frame_time.get();
        const bool queried = entry::list_updating.get() == 0;
        if (queried) gcall<entry::session_list_refresh>(ctx);
        gcall<entry::thread_sleep_seconds>(ctx, 0u, entry::fe_buddy_search_pause.get());
        if (gcall<entry::ui_modal_run>(ctx, SEARCH_DIALOG) == 0) return Search::cancelled;
        const i32 found = queried ? (i32)entry::browser_listed_count.get() : -1;
        if (found == 1) return Search::one_game;
        if (!(left > 0.0f)) return Search::other;
    }
}
}  // namespace

// a0 buddy, a1 no-argument flag, a2 usage flag; v0 0 past the end of the list.
GUEST_FUNCTION(fe_buddy_print, 0x08AF95D8) {
    if (fe_cmd::usage_or_missing(ctx)) {
        usage(ctx, entry::fe_usage_buddy_row);
        return void(ctx.v0() = 1);
    }
    ctx.v0() = row_print(ctx, ctx.a0()) ? 1u : 0u;
}

GUEST_FUNCTION(fe_buddy_print_selected, 0x08AF96D0) {
    if (fe_cmd::usage_or_missing(ctx)) usage(ctx, entry::fe_usage_buddy_row);
    else row_print(ctx, (u32)entry::fe_selected_buddy.get());
    ctx.v0() = 1;
}

// a0 buddy, a1 no-argument flag, a2 usage flag; v0 0 past the end of the list (an empty line
// printed). A buddy in a game whose map this machine knows gets the long form.
GUEST_FUNCTION(fe_buddy_details, 0x08AF9778) {
    if (fe_cmd::usage_or_missing(ctx)) {
        usage(ctx, entry::fe_usage_buddy_row);
        return void(ctx.v0() = 1);
    }
    const u32 n = ctx.a0();
    if (n >= buddy_count(ctx)) {
        gcall<entry::console_output>(ctx, u32{entry::fe_blank_text});
        return void(ctx.v0() = 0);
    }
    const u32 options = entry::fe_buddy_game_options;
    if (entry::fe_buddy_options_versioned.get() == 0) {
        wr32(options + OPTIONS_VERSION_AT, OPTIONS_VERSION);
        entry::fe_buddy_options_versioned.set(1);
    }
    GuestFrame frame(ctx, 4 + 2 * DETAIL_UNITS);
    const u32 location_out = frame.at(0), status_text = frame.at(4);
    wr32(location_out, 0);
    wr16(status_text, 0);
    const i32 s = status_of(ctx, n, 0u, 0u, location_out);
    u32 item = 0x5C817296u, colour = 0xFCCC;
    switch (s) {
    case STATUS_AWAY: colour = 0xFAAA; break;
    case STATUS_ONLINE: item = 0x8FD26F40u, colour = 0xFFFF; break;
    case STATUS_PLAYING: item = 0x9B6434E1u, colour = 0xF2D2; break;
    case STATUS_PLAYING_B: item = 0xFA4C45EDu, colour = 0xF2D2; break;
    default: break;
    }
    // A text group without the item leaves the status text empty rather than copying from 0.
    if (const u32 text = gcall<entry::named_table_lookup>(ctx, TEXT_GROUP, item))
        gcall<entry::text_printf_alt>(ctx, status_text, u32{entry::fe_plain_format}, DETAIL_UNITS, 1u, text);
    const u32 location = rd32(location_out);
    if ((s == STATUS_PLAYING || s == STATUS_PLAYING_B) && location != 0 && rd8(location) != 0) {
        const u32 left = DETAIL_UNITS - units_of(status_text, DETAIL_UNITS);
        gcall<entry::buddy_location_parse>(ctx, options, location, 0u, left);
        if (const u32 map = gcall<entry::cfg_record_find>(ctx, gcall<entry::session_info_key>(ctx, options), 0u)) {
            const u32 map_name = gcall<entry::cfg_record_title_text>(ctx, map);
            const u32 era_name = gcall<entry::team_table_entry>(ctx, gcall<entry::session_info_mode_word>(ctx, options));
            const u32 mode_text = gcall<entry::game_type_text_a>(ctx, gcall<entry::session_info_game_type>(ctx, options));
            const u32 zone_name = gcall<entry::mode_bit_text>(ctx, gcall<entry::session_info_mode_flags>(ctx, options), 1u, 0u);
            gcall<entry::console_output>(ctx, u32{entry::fe_buddy_game_format}, MARK_COLOUR, colour, MARK_OPEN, status_text,
                                         map_name, era_name, mode_text, zone_name, MARK_CLOSE, MARK_END);
            return void(ctx.v0() = 1);
        }
    }
    gcall<entry::console_output>(ctx, u32{entry::fe_buddy_row_format}, MARK_COLOUR, colour, MARK_OPEN, status_text, MARK_CLOSE,
                                 MARK_END);
    ctx.v0() = 1;
}

namespace {
void join_buddy_game(CpuContext& ctx, u32 n) {
    if (n >= buddy_count(ctx)) return;
    entry::fe_selected_buddy.set((i32)n);
    Search result = Search::other;
    {
        GuestFrame frame(ctx, 8 + 2 * FILTER_BYTES);
        const u32 word_out = frame.at(0), port_out = frame.at(4), word_text = frame.at(8), port_text = frame.at(8 + FILTER_BYTES);
        wr32(word_out, 0);
        wr16(port_out, 0);
        const i32 s = status_of(ctx, n, word_out, port_out, 0u);
        if (s != STATUS_PLAYING && s != STATUS_PLAYING_B) return;
        gcall<entry::session_list_filter_reset>(ctx);
        gcall<entry::text_printf>(ctx, word_text, u32{entry::fe_buddy_word_format}, FILTER_BYTES, FILTER_FLAG, rd32(word_out));
        gcall<entry::text_printf>(ctx, port_text, u32{entry::fe_buddy_port_format}, FILTER_BYTES, FILTER_FLAG, u32{rd16(port_out)});
        gcall<entry::session_list_filter_append>(ctx, word_text);
        gcall<entry::session_list_filter_append>(ctx, port_text);
        result = search_buddy_game(ctx);
    }
    if (result == Search::cancelled) return;
    if (result == Search::one_game) {
        gcall<entry::fe_browser_join>(ctx, 0u, 0u, 0u);
    } else {
        gcall<entry::ui_screen_show>(ctx, JOIN_FAILED_SCREEN);
        gcall<entry::ui_page_push>(ctx, JOIN_FAILED_MESSAGE);
    }
}

void answer_first_request(CpuContext& ctx) {
    if (gcall<entry::screen_current_word144>(ctx) != REQUESTS_SCREEN) return;
    gcall<entry::contact_notice_clear>(ctx);
    if (entry::request_count.get() == 0) return;
    const u32 id = gcall<entry::request_profile_id_get>(ctx, 0u);
    if (gcall<entry::presence_contact_index>(ctx, id) != NOT_A_BUDDY) {
        gcall<entry::presence_request_remove>(ctx, 0u);  // no answer goes to the asker
        return;
    }
    const i32 r = (i32)gcall<entry::ui_modal_run>(ctx, ANSWER_DIALOG);
    if (r == ANSWER_ACCEPT) gcall<entry::presence_request_accept>(ctx, 0u);
    else if (r != ANSWER_LATER) gcall<entry::presence_request_refuse>(ctx, 0u);
}
}  // namespace

// a0 buddy, a1 no-argument flag. The game search is narrowed to the buddy's game and run while
// the waiting dialog shows; exactly one game found is joined, the search time running out shows
// the failure, and cancelling the dialog ends the command with nothing more.
GUEST_FUNCTION(fe_buddy_join_game, 0x08AF9BB8) {
    if (missing(ctx)) usage(ctx, entry::fe_usage_buddy_join);
    else join_buddy_game(ctx, ctx.a0());
    ctx.v0() = 1;
}

// a0 buddy, a1 no-argument flag: the buddy becomes the selected one, and the dialog that follows
// may remove it from the list.
GUEST_FUNCTION(fe_buddy_select, 0x08AF9DBC) {
    if (missing(ctx)) {
        usage(ctx, entry::fe_usage_buddy_select);
        return void(ctx.v0() = 1);
    }
    const u32 n = ctx.a0();
    if (n < buddy_count(ctx)) {
        entry::fe_selected_buddy.set((i32)n);
        gcall<entry::ui_sound_play>(ctx, CLICK_SOUND);
        if (gcall<entry::ui_modal_run>(ctx, REMOVE_DIALOG) != 0) gcall<entry::presence_contact_remove>(ctx, n);
    }
    ctx.v0() = 1;
}

// a0 usage flag. The typed buddy name goes out as a request unless it matches the player's own
// name; the waiting screen stays until the request's answer comes back.
GUEST_FUNCTION(fe_buddy_add, 0x08AF9A18) {
    if (fe_cmd::set(ctx.a0())) {
        usage(ctx, entry::fe_usage_buddy_add);
        return void(ctx.v0() = 1);
    }
    {
        GuestFrame frame(ctx, NAME_BYTES);
        const u32 name = frame.at(0);
        guest_fill(name, 0, NAME_BYTES);
        wr8(name, entry::fe_buddy_name_first_byte.get());
        gcall<entry::text_printf>(ctx, name, u32{entry::fe_buddy_name_format}, NAME_BYTES, NAME_FLAG, u32{entry::fe_buddy_field});
        wr8(name + NAME_BYTES - 1, 0);
        if (gcall<entry::str_wildcard_match>(ctx, name, u32{entry::net_player_label_text}, 1u) != 0) {
            gcall<entry::ui_page_push>(ctx, OWN_NAME_REFUSED);
        } else {
            gcall<entry::presence_set_search_callback>(ctx, guest_entry_address(entry::buddy_request_result_show));
            gcall<entry::ui_page_push>(ctx, REQUEST_WAITING);
            gcall<entry::presence_find_profiles>(ctx, 0u, name, 0u, 0u, 0u, 0u);
        }
    }
    ctx.v0() = 1;
}

// a0 usage flag. On the requests screen the first pending request is answered: one from a buddy
// already on the list just goes; otherwise the dialog's answer keeps it, accepts it or denies it.
GUEST_FUNCTION(fe_request_answer, 0x08AF9E3C) {
    if (fe_cmd::set(ctx.a0())) usage(ctx, entry::fe_usage_buddy_select_set);
    else answer_first_request(ctx);
    ctx.v0() = 1;
}
