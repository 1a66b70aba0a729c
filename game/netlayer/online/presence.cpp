// The presence client: its buffers, start and close, the per-frame step that carries out the
// front end's request words, the lists of contacts, requests, players and messages that the
// profile client's callbacks keep, and signing in, account creation, sign-out, the own profile
// and name suggestions.
#include "game/netlayer/online/presence.h"
#include "game/netlayer/online/online.h"
#include "game/engine/entries.h"
#include "game/libc/entries.h"
#include "game/libc/libc.h"
#include "game/libcxx/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlib/entries.h"
#include "game/session/online/entries.h"

namespace {
using namespace presence;

// These rooms are in bytes and include the end mark, so a name or password keeps at most 31
// characters. A frame for one sign-in is 32 + 64 + 32 = 128 bytes.
constexpr u32 LOGIN_NAME_BYTES = 32, LOGIN_EMAIL_BYTES = 64, LOGIN_PASSWORD_BYTES = 32;
constexpr u32 LOGIN_EMAIL_CHARS = 51;  // the e-mail text is cut to this, though its room is larger
constexpr u32 CONSOLE_NAME_BYTES = console_text_bytes(CONSOLE_NAME_CHARS);
constexpr u32 CONSOLE_EMAIL_BYTES = console_text_bytes(CONSOLE_EMAIL_CHARS);
constexpr u32 CONSOLE_PASSWORD_BYTES = console_text_bytes(CONSOLE_PASSWORD_CHARS);
constexpr u32 OPTION_VALUE = 256;
constexpr u32 NAME_MIN = 3, NAME_MAX = 20;
// The most profile entries a search answer may hand over; a larger count is cut to this.
constexpr u32 SEARCH_ENTRIES_MAX = 1000;
// The store key of the message history.
constexpr u32 HISTORY_KEY = 0x0C50E7FE;

// The handle given to the service is the address of this word, while the word's own value is the
// signed-in profile id. Writing NO_PROFILE into it is therefore what makes signed_in() false, and
// it must not happen before a service call that still needs the session.
u32 handle() { return entry::presence_handle.addr; }
i32 current_id() { return (i32)entry::net_handle_word.get(); }
bool signed_in() { return current_id() != NO_PROFILE; }

u32 contact_at(u32 i) { return entry::contacts.get() + i * contact::size; }
// Players use the contact record layout, so the contact offsets serve both lists.
u32 player_at(u32 i) { return entry::players.get() + i * contact::size; }
u32 request_at(u32 i) { return entry::requests.get() + i * request::size; }
u32 message_at(u32 i) { return entry::messages.get() + i * message::size; }
u32 history_at(u32 i) { return entry::history.get() + i * message::size; }

// Text copies through the image's formats; the last unit of the room always ends the text.
void narrow_copy(CpuContext& ctx, u32 dst, u32 format, u32 src, u32 bytes) {
    // `bytes` counts the end mark and must be at least 1. With 52, the text keeps at most 51
    // characters and byte 51 is forced to zero, whatever the format call left there.
    gcall<entry::text_printf>(ctx, dst, format, bytes, 1u, src);
    wr8(dst + bytes - 1, 0);
}
void wide_copy(CpuContext& ctx, u32 dst, u32 format, u32 src, u32 units) {
    // The room is counted in 16-bit units here, not bytes, so the forced end mark lies at byte
    // offset 2 * (units - 1).
    gcall<entry::text_printf_alt>(ctx, dst, format, units, 1u, src);
    wr16(dst + 2 * (units - 1), 0);
}
void name_from_narrow(CpuContext& ctx, u32 dst, u32 src) {
    wide_copy(ctx, dst, entry::presence_narrow_to_wide_format, src, NAME_UNITS);
}

// The front end's hook may be unset, and the event is then dropped. Kind 0 carries a request
// index, kind 1 a contact index, and kind 2 a contact index or NOT_A_CONTACT for a message.
void notify(CpuContext& ctx, u32 kind, u32 index) {
    if (const u32 fn = entry::presence_notify.get(); fn != 0) gcall_addr(ctx, fn, kind, index);
}

u32 new_array(CpuContext& ctx, u32 bytes) { return gcall<entry::cxx_operator_new_array>(ctx, bytes); }
// Zeroing the word after the delete makes a second call harmless and lets other code test the word
// for an existing buffer.
void free_array(CpuContext& ctx, GuestVar<u32> word) {
    if (const u32 a = word.get(); a != 0) gcall<entry::cxx_operator_delete_array>(ctx, a);
    word.set(0);
}

// Only the counts go to zero; the arrays stay allocated. The request count is left alone on
// purpose of its callers: requests outlive a sign-out, and the next sign-in decides whether to
// drop them.
void clear_lists() {
    entry::contact_count.set(0);
    entry::player_count.set(0);
    entry::message_count.set(0);
}

// Removes record i of a list by moving its last record into the gap.
void remove_at(CpuContext& ctx, GuestVar<u32> count, u32 base, u32 size, u32 i) {
    // The caller must have checked i < count, since an empty list would make `last` wrap. Removing
    // 1 from a list of 5 copies record 4 into slot 1 and leaves 4 records, so order is not kept
    // and an index held for the last record no longer fits.
    const u32 last = count.get() - 1;
    if (i != last) gcall<entry::libc_memcpy>(ctx, base + i * size, base + last * size, size);
    count.set(last);
}

// The slot a new message takes in a list of `max`: the next free one, else the oldest (the
// first of equal time stamps).
u32 slot_for(GuestVar<u32> count, u32 base, u32 max) {
    // The count grows before the caller has filled the record, so the caller must write it at
    // once. In a full list the count stays at `max` and the returned record is to be overwritten.
    // With times 30, 10, 10 and max 3, slot 1 is returned, because the strict comparison keeps the
    // earlier of equals.
    const u32 n = count.get();
    if (n < max) {
        count.set(n + 1);
        return n;
    }
    u32 best = 0;
    for (u32 i = 1; i < max; ++i)
        if (get(base + i * message::size, message::time) < get(base + best * message::size, message::time)) best = i;
    return best;
}

void set_own_status(CpuContext& ctx) {
    gcall<entry::pc_set_status>(ctx, handle(), 1u, u32{entry::presence_status_text_a}, u32{entry::presence_status_text_b});
}

// Names have none of these characters.
bool name_valid(u32 name) {
    // The length test comes first, so the first character exists when it is read. "ab" fails on
    // length, "1abc" on its leading digit and "a,bc" on the comma; '#', '+', ':' and '@' are
    // barred only in first place, so "ab#c" passes.
    const u32 n = libc::strlen(name);
    if (n < NAME_MIN || n > NAME_MAX) return false;
    const u8 first = rd8(name);
    if (first == '#' || first == '+' || first == ':' || first == '@' || (first >= '0' && first <= '9')) return false;
    for (u32 i = 0; i < n; ++i) {
        const u8 c = rd8(name + i);
        if (c == '\\' || c == '\'' || c == ',' || c == ' ') return false;
    }
    return true;
}
}  // namespace

// ---- Buffers ------------------------------------------------------------------------------------

GUEST_FUNCTION_DIRECT(presence_history_alloc) {
    // The loaded flag starts at zero, which keeps presence_history_add from writing until the
    // stored history has come in.
    entry::history.set(new_array(ctx, HISTORY_MAX * message::size));
    entry::history_count.set(0);
    entry::history_loaded.set(0);
    entry::history_requested.set(0);
}

GUEST_FUNCTION_DIRECT(presence_history_free) {
    free_array(ctx, entry::history);
    entry::history_count.set(0);
    gcall<entry::store_close>(ctx);
}

GUEST_FUNCTION_DIRECT(presence_buffers_alloc) {
    // The suggestion texts are a table of 4-byte pointers, each with its own buffer, unlike the
    // lists below, which are single blocks of records.
    for (u32 i = 0; i < SUGGESTIONS_MAX; ++i) wr32(entry::suggestion_texts + 4 * i, new_array(ctx, NAME_BYTES));
    entry::contacts.set(new_array(ctx, CONTACTS_MAX * contact::size));
    entry::players.set(new_array(ctx, CONTACTS_MAX * contact::size));
    entry::requests.set(new_array(ctx, REQUESTS_MAX * request::size));
    entry::messages.set(new_array(ctx, MESSAGES_MAX * message::size));
    gcall<entry::presence_history_alloc>(ctx);
    entry::console_name.set(new_array(ctx, CONSOLE_NAME_BYTES));
    entry::console_email.set(new_array(ctx, CONSOLE_EMAIL_BYTES));
    entry::console_password.set(new_array(ctx, CONSOLE_PASSWORD_BYTES));
    // New memory has no defined content, so each console text gets an end mark at once and reads
    // as empty.
    wr16(entry::console_name.get(), 0);
    wr16(entry::console_email.get(), 0);
    wr16(entry::console_password.get(), 0);
    entry::suggestion_count.set(0);
    // The counts must be zero before any lookup, because the list walks trust them to tell which
    // records have been filled.
    clear_lists();
    entry::request_count.set(0);
    entry::player_list_ok.set(1);
}

// Pointers and counts are both cleared, so the buffers can be allocated again afterwards. With the
// counts at zero, the index checks in the list operations turn down every index and do not reach
// the freed arrays.
GUEST_FUNCTION_DIRECT(presence_buffers_free) {
    for (u32 i = 0; i < SUGGESTIONS_MAX; ++i) {
        const u32 word = entry::suggestion_texts + 4 * i;
        if (rd32(word) != 0) gcall<entry::cxx_operator_delete_array>(ctx, rd32(word));
        wr32(word, 0);
    }
    entry::suggestion_count.set(0);
    free_array(ctx, entry::contacts);
    free_array(ctx, entry::players);
    free_array(ctx, entry::requests);
    free_array(ctx, entry::messages);
    clear_lists();
    entry::request_count.set(0);
    gcall<entry::presence_history_free>(ctx);
    free_array(ctx, entry::console_name);
    free_array(ctx, entry::console_email);
    free_array(ctx, entry::console_password);
}

// ---- Start, close and the frame step ----------------------------------------------------------

GUEST_FUNCTION_DIRECT(presence_init) {
    // A second start is ignored until presence_close has cleared the flag; creating the client
    // again would discard the state of a running one.
    if (entry::presence_up.get() != 0) return;
    const u32 h = handle();
    gcall<entry::pc_create>(ctx, h, gcall<entry::online_game_id>(ctx), 1u);
    gcall<entry::pc_option_off>(ctx, h, OPTION_VALUE);
    const u32 slots[][2] = {{0, guest_entry_address(entry::presence_on_error)},
                            {1, guest_entry_address(entry::presence_on_request)},
                            {2, guest_entry_address(entry::presence_on_status)},
                            {3, guest_entry_address(entry::presence_on_message)},
                            {5, guest_entry_address(entry::presence_on_ignored)},
                            {6, guest_entry_address(entry::presence_on_ignored_6)},
                            {7, guest_entry_address(entry::presence_on_ignored_7)},
                            {8, guest_entry_address(entry::presence_on_ignored_8)}};
    // Slot 4 gets no callback here. Slots 5 to 8 get functions with empty bodies, so those events
    // are accepted and ignored.
    for (const auto& s : slots) gcall<entry::pc_set_callback>(ctx, h, s[0], s[1], 0u);
    wr8(entry::net_player_label_text, 0);
    wr8(entry::login_password, 0);
    // The console buffers belong to presence_buffers_alloc and may not exist yet, hence the test
    // before each write.
    if (const u32 t = entry::console_name.get(); t != 0) wr16(t, 0);
    if (const u32 t = entry::console_email.get(); t != 0) wr16(t, 0);
    if (const u32 t = entry::console_password.get(); t != 0) wr16(t, 0);
    entry::attempt_finished.set(0);
    entry::presence_busy.set(0);
    entry::logged_in.set(0);
    entry::registered.set(0);
    // Pending requests are not dropped here; presence_login_done compares profile ids and empties
    // them for a different profile.
    clear_lists();
    entry::player_list_ok.set(1);
    gcall<entry::presence_console_register>(ctx);
    entry::presence_up.set(1);
    entry::presence_error.set(0);
}

GUEST_FUNCTION_DIRECT(presence_close) {
    if (entry::presence_up.get() == 0) return;
    gcall<entry::pc_destroy>(ctx, handle());
    // The word is reset after the destroy call, which works on that same word through the handle.
    entry::net_handle_word.set((u32)NO_PROFILE);
    entry::attempt_finished.set(0);
    entry::presence_busy.set(0);
    entry::logged_in.set(0);
    entry::registered.set(0);
    entry::name_accepted.set(0);
    entry::suggestion_count.set(0);
    clear_lists();
    gcall<entry::presence_console_unregister>(ctx);
    entry::presence_up.set(0);
}

GUEST_FUNCTION_DIRECT(presence_keepalive) {
    // The history is asked for once per link: the requested flag stops this per-frame function
    // from issuing the same read again, and presence_link_close clears it for the next sign-in.
    // The answer goes to history_loaded_cb.
    if (entry::history_requested.get() == 0 && entry::store_state.get() == 3) {
        gcall<entry::store_get>(ctx, u32{HISTORY_KEY}, guest_entry_address(entry::history_loaded_cb), 1u, 0u);
        entry::history_requested.set(1);
    }
    // The step runs every time, whether or not a read was just issued. The store is closed only
    // when the step returns non-zero and the state word is 4 after it.
    if (gcall<entry::store_step>(ctx) != 0 && entry::store_state.get() == 4) gcall<entry::store_close>(ctx);
}

GUEST_FUNCTION_DIRECT(presence_link_close) {
    // The loaded flag falls with the count, so messages that arrive later are not added to a
    // history that is no longer backed by the store. The array itself stays allocated for the next
    // link.
    entry::history_loaded.set(0);
    entry::history_requested.set(0);
    entry::history_count.set(0);
    gcall<entry::store_close>(ctx);
}

GUEST_FUNCTION_DIRECT(presence_link_setup) { gcall<entry::store_start>(ctx); }

namespace {
// Takes the value of a request word and leaves it empty.
i32 take(GuestVar<i32> word) {
    // The word is emptied before the caller's operation starts, so one request runs once and a new
    // value written during the operation is not wiped afterwards.
    const i32 v = word.get();
    word.set(NO_REQUEST);
    return v;
}
}  // namespace

GUEST_FUNCTION_DIRECT(presence_update) {
    // The service is stepped before the sign-in test and the request words, so the rest of the
    // frame works on the state it leaves behind.
    gcall<entry::pc_process>(ctx, handle());
    if (signed_in()) gcall<entry::presence_keepalive>(ctx);
    if (entry::contact_request_word.get() != NO_REQUEST)
        gcall<entry::presence_contact_request>(ctx, (u32)take(entry::contact_request_word));
    // Both words hold indexes into the request list, so they are looked at only while it has
    // records; with an empty list they keep their values.
    if (entry::request_count.get() != 0) {
        if (const i32 i = entry::request_accept_word.get(); i != NO_REQUEST) {
            // Accepting wins when both words are set. The refusal must be dropped, because
            // accepting moves the last record into the gap and the same index could then refuse a
            // different asker.
            entry::request_refuse_word.set(NO_REQUEST);
            gcall<entry::presence_request_accept>(ctx, (u32)take(entry::request_accept_word));
        }
        if (const i32 i = entry::request_refuse_word.get(); i != NO_REQUEST) {
            entry::request_accept_word.set(NO_REQUEST);
            gcall<entry::presence_request_refuse>(ctx, (u32)take(entry::request_refuse_word));
        }
    }
    if (entry::contact_remove_word.get() != NO_REQUEST)
        gcall<entry::presence_contact_remove>(ctx, (u32)take(entry::contact_remove_word));
    // The request word goes 1 (asked), 2 (started), 0 (over). It is set to 2 even if the start
    // returned 0, and the next test settles that case.
    if (entry::player_list_request.get() == 1) {
        gcall<entry::presence_player_list_start>(ctx);
        entry::player_list_request.set(2);
    }
    // A query under way holds the word at 2 until presence_player_list_done clears the busy bit.
    // If the query was refused, the bit was never set and the word returns to 0 in the same frame.
    if (entry::player_list_request.get() != 0 && (entry::presence_busy.get() & BUSY_PLAYER_LIST) == 0)
        entry::player_list_request.set(0);
    if (entry::player_act_word.get() != NO_REQUEST) gcall<entry::presence_player_act>(ctx, (u32)take(entry::player_act_word));
    if (entry::fixed_text_word.get() != NO_REQUEST)
        gcall<entry::presence_contact_send>(ctx, (u32)take(entry::fixed_text_word), u32{entry::presence_fixed_text});
}

// ---- Service callbacks (a0 handle, a1 answer record, a2 user value) -----------------------------

GUEST_FUNCTION_ENTRY_UNKNOWN(presence_on_error) {
    const u32 answer = ctx.a1();
    const u32 code = get(answer, ans_error::code);
    // A fatal error ends the sign-in and drops all busy bits, since logging out leaves them set
    // and later operations would be turned away as still running.
    if (get(answer, ans_error::fatal) == 1) {
        if (signed_in()) gcall<entry::presence_logout>(ctx, 0u);
        entry::presence_busy.set(0);
    }
    // Stored after the logout, and for non-fatal errors too, so the service's code is the one the
    // front end reads.
    entry::presence_error.set(code);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(presence_on_request) {
    const u32 answer = ctx.a1();
    const u32 id = get(answer, ans_request::profile_id);
    const u32 n = entry::request_count.get();
    // A repeated request from the same profile is dropped without a notice, which keeps one record
    // per asker.
    for (u32 i = 0; i < n && i < REQUESTS_MAX; ++i)
        if (get(request_at(i), request::profile_id) == id) return;
    // A full list does not take the request. The front end is still notified, with the index of
    // the last record, so that index does not stand for the new asker.
    if (n >= REQUESTS_MAX) return notify(ctx, 0, REQUESTS_MAX - 1);
    const u32 r = request_at(n);
    set(r, request::profile_id, id);
    name_from_narrow(ctx, request::text.at(r), answer + ans_request::text);
    // A request text ends at its first line break.
    for (u32 u = 0; u < NAME_UNITS; ++u) {
        const u16 c = rd16(request::text.at(r) + 2 * u);
        if (c == '\n' || c == '\r') wr16(request::text.at(r) + 2 * u, 0);
    }
    // The record is complete and counted before the notice goes out, so the hook can read it by
    // its index.
    entry::request_count.set(n + 1);
    notify(ctx, 0, n);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(presence_on_status) {
    const u32 answer = ctx.a1();
    GuestFrame frame(ctx, cached_status::size);
    // The answer gives just a list index; the details are fetched into this frame, and a non-zero
    // result means there is nothing to use.
    const u32 st = frame.at(0);
    if (gcall<entry::pc_get_list_entry>(ctx, handle(), get(answer, ans_status::list_index), st) != 0) return;
    const u32 id = get(st, cached_status::profile_id);
    u32 i = gcall<entry::presence_contact_index>(ctx, id);
    // A profile not seen before becomes a new contact here, so the contact list is built from
    // status events. When it is full, the event is dropped.
    if (i == NOT_A_CONTACT) {
        const u32 n = entry::contact_count.get();
        if (n >= CONTACTS_MAX) return;
        const u32 c = contact_at(n);
        // The slot may hold leftovers of a removed contact, so every text starts empty and both
        // statuses start at -1.
        wr16(contact::name.at(c), 0);
        wr8(contact::status_text.at(c), 0);
        set(c, contact::profile_id, id);
        set(c, contact::status, -1);
        set(c, contact::previous_status, -1);
        set(c, contact::address, 0u);
        set(c, contact::port, u16{0});
        // The count must include the new record before the profile is requested:
        // presence_contact_name_done finds it through presence_contact_index, which searches
        // counted records only.
        entry::contact_count.set(n + 1);
        i = n;
        gcall<entry::pc_get_profile>(ctx, handle(), id, 1u, 0u, guest_entry_address(entry::presence_contact_name_done), 0u);
    }
    // The old status moves to previous_status before the new one is written. A new contact whose
    // first status is 2 ends with previous -1 and current 2, which tells a first report from a
    // change.
    const u32 c = contact_at(i);
    set(c, contact::previous_status, get(c, contact::status));
    set(c, contact::status, get(st, cached_status::status));
    gcall<entry::session_location_parse>(ctx, cached_status::location_text.at(st), contact::address.at(c), contact::port.at(c));
    gcall<entry::libc_memcpy>(ctx, contact::status_text.at(c), cached_status::status_text.at(st), TEXT_BYTES);
    // The notice is sent for each stored event, even when the status is unchanged.
    notify(ctx, 1, i);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(presence_on_message) {
    const u32 answer = ctx.a1();
    // In a full list this is the oldest message's record, so every field, the name included, has
    // to be replaced below.
    const u32 m = message_at(slot_for(entry::message_count, entry::messages.get(), MESSAGES_MAX));
    const u32 sender = get(answer, ans_message::sender);
    set(m, message::time, get(answer, ans_message::time));
    set(m, message::sender, sender);
    // At most 1023 characters, so that the stored text always ends.
    narrow_copy(ctx, message::text.at(m), entry::presence_narrow_format, get(answer, ans_message::text), MESSAGE_TEXT_BYTES);
    // A contact's name is at hand and the notice can go out now, with the contact's index. For a
    // stranger it waits for the profile answer.
    const u32 i = gcall<entry::presence_contact_index>(ctx, sender);
    if (i != NOT_A_CONTACT) {
        wide_copy(ctx, message::name.at(m), entry::presence_wide_format, contact::name.at(contact_at(i)), NAME_UNITS);
        notify(ctx, 2, i);
    } else {
        // The empty name marks the message as waiting. A name left over from an overwritten record
        // would make presence_message_name_done skip it.
        wr16(message::name.at(m), 0);
        gcall<entry::pc_get_profile>(ctx, handle(), sender, 1u, 0u, guest_entry_address(entry::presence_message_name_done), 0u);
    }
    // The history takes a copy of the record as it stands now. A stranger's name that arrives
    // later is written to the message list only.
    gcall<entry::presence_history_add>(ctx, m);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(presence_on_ignored) {}
GUEST_FUNCTION_ENTRY_UNKNOWN(presence_on_ignored_6) {}
GUEST_FUNCTION_ENTRY_UNKNOWN(presence_on_ignored_7) {}
GUEST_FUNCTION_ENTRY_UNKNOWN(presence_on_ignored_8) {}

GUEST_FUNCTION_ENTRY_UNKNOWN(presence_contact_name_done) {
    const u32 answer = ctx.a1();
    // The contact is looked up again by profile id, because removals may have moved or dropped its
    // record since the name was requested.
    const u32 i = gcall<entry::presence_contact_index>(ctx, get(answer, ans_profile::profile_id));
    if (i != NOT_A_CONTACT) name_from_narrow(ctx, contact::name.at(contact_at(i)), answer + ans_profile::name);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(presence_message_name_done) {
    const u32 answer = ctx.a1();
    const u32 id = get(answer, ans_profile::profile_id);
    const u32 n = entry::message_count.get();
    for (u32 i = 0; i < n && i < MESSAGES_MAX; ++i) {
        const u32 m = message_at(i);
        // One answer names all waiting messages of that sender, with a notice for each. A second
        // answer for the same sender then finds no empty names and does nothing.
        if (get(m, message::sender) != id || rd16(message::name.at(m)) != 0) continue;
        name_from_narrow(ctx, message::name.at(m), answer + ans_profile::name);
        notify(ctx, 2, NOT_A_CONTACT);
    }
}

GUEST_FUNCTION_ENTRY_UNKNOWN(presence_player_list_done) {
    const u32 answer = ctx.a1();
    // The busy bit is cleared before the result is looked at, so a failed query can be started
    // again too. A failure leaves the previous list and its count in place.
    entry::presence_busy.set(entry::presence_busy.get() & ~BUSY_PLAYER_LIST);
    if (get(answer, ans_list::result) != 0) return entry::player_list_ok.set(0);
    entry::player_list_ok.set(1);
    // The player array has room for CONTACTS_MAX records, so a longer answer loses its tail.
    const u32 n = std::min(get(answer, ans_list::count), CONTACTS_MAX);
    entry::player_count.set(n);
    const u32 entries = get(answer, ans_list::entries);
    for (u32 i = 0; i < n; ++i) {
        const u32 e = entries + i * profile_entry::size, p = player_at(i);
        // A player record gets a name, a profile id and status -1; the other contact fields are
        // not written here.
        name_from_narrow(ctx, contact::name.at(p), e + profile_entry::text_offsets[0]);
        set(p, contact::profile_id, get(e, profile_entry::profile_id));
        set(p, contact::status, -1);
    }
}

// a1 answer, a2 the search's user value.
GUEST_FUNCTION_ENTRY_UNKNOWN(presence_find_done) {
    const u32 answer = ctx.a1(), user = ctx.a2();
    const u32 callback = entry::profile_search_callback.get();
    if (callback == 0) return;
    // The count comes from the service: one beyond any page it sends is taken as no result
    // rather than sizing six arrays and a walk over entries that were never delivered.
    const u32 delivered = get(answer, ans_search::count);
    // A count of 1000 is kept, while 1001 becomes 0 and not 1000.
    const u32 n = delivered <= SEARCH_ENTRIES_MAX ? delivered : 0u;
    // The pointers stay zero when there are no entries. The callback still runs then, with count 0
    // and null arrays, so the searcher learns that the search is over.
    u32 arrays[6] = {};
    if (n != 0) {
        const u32 entries = get(answer, ans_search::entries);
        // Six parallel arrays of 4-byte words: the first holds profile ids, the other five hold
        // pointers to the texts inside the service's entries. The texts are not copied.
        for (u32& a : arrays) a = new_array(ctx, 4 * n);
        for (u32 i = 0; i < n; ++i) {
            const u32 e = entries + i * profile_entry::size;
            wr32(arrays[0] + 4 * i, get(e, profile_entry::profile_id));
            for (u32 t = 0; t < 5; ++t) wr32(arrays[t + 1] + 4 * i, e + profile_entry::text_offsets[t]);
        }
    }
    // The arrays are deleted right after this call, so the callback must copy whatever it wants to
    // keep.
    gcall_addr(ctx, callback, user, n, arrays[0], arrays[1], arrays[2], arrays[3], arrays[4], arrays[5]);
    for (const u32 a : arrays)
        if (a != 0) gcall<entry::cxx_operator_delete_array>(ctx, a);
}

// ---- List operations ----------------------------------------------------------------------------

// a0 profile id; v0 its contact index, or 50.
GUEST_FUNCTION_DIRECT(presence_contact_index) {
    const u32 id = ctx.a0();
    // The count is capped at the array's room. Index 0 is a valid contact, so callers compare with
    // NOT_A_CONTACT and must not test for zero.
    const u32 n = std::min(entry::contact_count.get(), CONTACTS_MAX);
    u32 found = NOT_A_CONTACT;
    for (u32 i = 0; i < n && found == NOT_A_CONTACT; ++i)
        if (get(contact_at(i), contact::profile_id) == id) found = i;
    ctx.v0() = found;
}

GUEST_FUNCTION_DIRECT(presence_contact_request) {
    // The argument is a profile id, unlike the indexes that the other list operations take. For
    // someone already in the contact list nothing is sent.
    const u32 id = ctx.a0();
    if (gcall<entry::presence_contact_index>(ctx, id) == NOT_A_CONTACT)
        gcall<entry::pc_request_add>(ctx, handle(), id, u32{entry::net_player_label_text});
}

GUEST_FUNCTION_DIRECT(presence_request_accept) {
    const u32 i = ctx.a0();
    // This test also covers the empty list, which remove_at could not handle.
    if (i >= entry::request_count.get()) return;
    // The profile id has to be read before remove_at puts another request into this slot. The
    // record goes whatever the service call returns.
    gcall<entry::pc_grant_request>(ctx, handle(), get(request_at(i), request::profile_id));
    remove_at(ctx, entry::request_count, entry::requests.get(), request::size, i);
}

GUEST_FUNCTION_DIRECT(presence_request_refuse) {
    const u32 i = ctx.a0();
    if (i >= entry::request_count.get()) return;
    gcall<entry::pc_drop_request>(ctx, handle(), get(request_at(i), request::profile_id));
    remove_at(ctx, entry::request_count, entry::requests.get(), request::size, i);
}

// a0 request index: the request leaves the list without an answer to the asker (one already a
// contact needs none).
GUEST_FUNCTION_DIRECT(presence_request_remove) {
    const u32 i = ctx.a0();
    if (i >= entry::request_count.get()) return;
    remove_at(ctx, entry::request_count, entry::requests.get(), request::size, i);
}

GUEST_FUNCTION_DIRECT(presence_contact_remove) {
    const u32 i = ctx.a0();
    if (i >= entry::contact_count.get()) return;
    gcall<entry::pc_remove_from_list>(ctx, handle(), get(contact_at(i), contact::profile_id));
    // The last contact now has index i, so an index kept from before may name someone else; a
    // profile id stays good.
    remove_at(ctx, entry::contact_count, entry::contacts.get(), contact::size, i);
}

// a0 contact index, a1 text.
GUEST_FUNCTION_DIRECT(presence_contact_send) {
    const u32 i = ctx.a0();
    // An index past the end sends nothing, and v0 is not set either way.
    if (i < entry::contact_count.get()) gcall<entry::pc_send_message>(ctx, handle(), get(contact_at(i), contact::profile_id), ctx.a1());
}

GUEST_FUNCTION_DIRECT(presence_player_list_start) {
    // v0 is 1 only when this call started a query. The busy bit is set after the service has
    // accepted it, so a refusal needs no clean-up.
    if ((entry::presence_busy.get() & BUSY_PLAYER_LIST) != 0) return void(ctx.v0() = 0);
    if (gcall<entry::pc_query_list>(ctx, handle(), 0u, guest_entry_address(entry::presence_player_list_done), 0u) != 0)
        return void(ctx.v0() = 0);
    entry::presence_busy.set(entry::presence_busy.get() | BUSY_PLAYER_LIST);
    ctx.v0() = 1;
}

GUEST_FUNCTION_DIRECT(presence_player_act) {
    const u32 i = ctx.a0();
    // An index past the end still reaches the service, with NO_PROFILE as the id; v0 then reports
    // what the service made of it.
    const u32 id = i < entry::player_count.get() ? get(player_at(i), contact::profile_id) : (u32)NO_PROFILE;
    ctx.v0() = gcall<entry::pc_send_id_message>(ctx, handle(), id) == 0 ? 1u : 0u;
}

GUEST_FUNCTION_DIRECT(presence_set_search_callback) { entry::profile_search_callback.set(ctx.a0()); }

// a0..t0 the five texts, t1 the user value.
GUEST_FUNCTION_DIRECT(presence_find_profiles) {
    // Without a callback presence_find_done would drop the answer, so the search is not sent at
    // all.
    if (entry::profile_search_callback.get() == 0) return void(ctx.v0() = REFUSED);
    // The user value comes back to presence_find_done in a2 and is handed on as the callback's
    // first argument.
    ctx.v0() = gcall<entry::pc_search>(ctx, handle(), ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), ctx.t0(), 0u, 0u,
                                       guest_entry_address(entry::presence_find_done), ctx.t1());
}

// a0 a message record: kept in the history once that has been loaded.
GUEST_FUNCTION_DIRECT(presence_history_add) {
    if (entry::history_loaded.get() == 0) return;
    const u32 slot = slot_for(entry::history_count, entry::history.get(), HISTORY_MAX);
    gcall<entry::libc_memcpy>(ctx, history_at(slot), ctx.a0(), message::size);
    // Each added message triggers a save of its own.
    gcall<entry::history_save>(ctx);
}

// ---- Sign-in and account ------------------------------------------------------------------------

namespace {
// Kept apart from clear_lists, because requests are dropped when the profile changes and not at
// each sign-out.
void empty_requests() { entry::request_count.set(0); }

// Copies the sign-in's UTF-16 texts into 8-bit rooms.
struct Credentials {
    u32 name, email, password;
};
Credentials copy_in(CpuContext& ctx, GuestFrame& frame, u32 name, u32 email, u32 password) {
    // The name starts at byte 0, the e-mail at 32 and the password at 96. The texts live in the
    // caller's frame, so the returned addresses are good only until that frame ends.
    const Credentials c{frame.at(0), frame.at(LOGIN_NAME_BYTES), frame.at(LOGIN_NAME_BYTES + LOGIN_EMAIL_BYTES)};
    narrow_copy(ctx, c.name, entry::presence_wide_to_narrow_format, name, LOGIN_NAME_BYTES);
    narrow_copy(ctx, c.email, entry::presence_wide_to_narrow_format, email, LOGIN_EMAIL_CHARS + 1);
    narrow_copy(ctx, c.password, entry::presence_wide_to_narrow_format, password, LOGIN_PASSWORD_BYTES);
    return c;
}
void remember(CpuContext& ctx, const Credentials& c) {
    // These copies outlast the frame. The stored name is also the text that goes out with a
    // contact request.
    narrow_copy(ctx, entry::net_player_label_text, entry::presence_narrow_format, c.name, LOGIN_NAME_BYTES);
    narrow_copy(ctx, entry::login_password, entry::presence_narrow_format, c.password, LOGIN_PASSWORD_BYTES);
}
// Used before any state has changed, so a refused input leaves the busy bits, the finished flag
// and the remembered texts as they were.
u32 refuse_input(u32 code) {
    entry::presence_error.set(code);
    return INVALID;
}
bool has(u32 text, u8 c) { return libc::strchr(text, c) != 0; }
}  // namespace

// a0 name, a1 e-mail, a2 password (UTF-16).
GUEST_FUNCTION_DIRECT(presence_login) {
    GuestFrame frame(ctx, LOGIN_NAME_BYTES + LOGIN_EMAIL_BYTES + LOGIN_PASSWORD_BYTES);
    const Credentials c = copy_in(ctx, frame, ctx.a0(), ctx.a1(), ctx.a2());
    // The first missing field decides the error code. The stricter name rules apply to new
    // accounts alone.
    if (rd8(c.name) == 0) return void(ctx.v0() = refuse_input(ERR_NO_NAME));
    if (rd8(c.email) == 0) return void(ctx.v0() = refuse_input(ERR_EMAIL));
    if (rd8(c.password) == 0) return void(ctx.v0() = refuse_input(ERR_NO_PASSWORD));
    // The finished flag and the busy bit are set up before the call, so presence_login_done finds
    // them ready whenever it runs.
    entry::attempt_finished.set(0);
    entry::presence_busy.set(entry::presence_busy.get() | BUSY_LOGIN);
    remember(ctx, c);
    ctx.v0() = gcall<entry::pc_login>(ctx, handle(), c.name, c.email, c.password, 0u, 0u,
                                      guest_entry_address(entry::presence_login_done), 0u);
}

// a0 name, a1 e-mail, a2 password (UTF-16), a3 send (0: only check the input).
GUEST_FUNCTION_DIRECT(presence_register) {
    // Only the low byte of the argument counts: 0x100 means check only.
    const bool send = (ctx.a3() & 0xFFu) != 0;
    GuestFrame frame(ctx, LOGIN_NAME_BYTES + LOGIN_EMAIL_BYTES + LOGIN_PASSWORD_BYTES);
    const Credentials c = copy_in(ctx, frame, ctx.a0(), ctx.a1(), ctx.a2());
    // A name too long for its room is cut to 31 characters, still above NAME_MAX, so it is refused
    // and not silently shortened.
    if (!name_valid(c.name)) return void(ctx.v0() = refuse_input(ERR_BAD_NAME));
    if (rd8(c.email) == 0 || !has(c.email, '@') || !has(c.email, '.')) return void(ctx.v0() = refuse_input(ERR_EMAIL));
    if (rd8(c.password) == 0) return void(ctx.v0() = refuse_input(ERR_NO_PASSWORD));
    entry::presence_busy.set(entry::presence_busy.get() | BUSY_REGISTER);
    entry::attempt_finished.set(0);
    remember(ctx, c);
    // A check that passes returns REFUSED, while bad input returns INVALID with the error word
    // set. By now the name and password have been remembered, even though nothing is sent.
    if (!send) {
        entry::presence_busy.set(entry::presence_busy.get() & ~BUSY_REGISTER);
        return void(ctx.v0() = REFUSED);
    }
    const u32 r = gcall<entry::pc_login_new_user>(ctx, handle(), c.name, c.name, c.email, c.password, 0u, 0u, 0u,
                                                  guest_entry_address(entry::presence_register_done), 0u);
    // A call that was turned down gets its busy bit cleared here, so the front end does not wait
    // for an answer.
    if (r != 0) entry::presence_busy.set(entry::presence_busy.get() & ~BUSY_REGISTER);
    ctx.v0() = r;
}

GUEST_FUNCTION_ENTRY_UNKNOWN(presence_login_done) {
    const u32 answer = ctx.a1();
    entry::presence_busy.set(entry::presence_busy.get() & ~BUSY_LOGIN);
    if (get(answer, ans_login::result) != 0) return entry::logged_in.set(0);
    // From here on signed_in() holds. The rejection path below needs this, because presence_logout
    // returns at once when no id is set.
    entry::net_handle_word.set(get(answer, ans_login::profile_id));
    entry::logged_in.set(1);
    entry::net_conn_byte.set(1);
    // An answer without a unique name counts as accepted.
    const u32 unique = get(answer, ans_login::unique_name);
    const bool rejected = unique != 0 && (libc::strcmp(unique, entry::presence_rejected_name_a) == 0 ||
                                          libc::strcmp(unique, entry::presence_rejected_name_b) == 0);
    entry::name_accepted.set(rejected ? 0 : 1);
    if (rejected) {
        // Logging out with report 0 leaves this code in the error word; with 1 it would be
        // replaced by ERR_SIGNED_OUT. The logout also undoes the signed-in flag set above.
        entry::presence_error.set(ERR_NAME_REJECTED);
        gcall<entry::presence_logout>(ctx, 0u);
        return;
    }
    set_own_status(ctx);
    gcall<entry::presence_link_setup>(ctx);
    // The same profile signing in again keeps its pending requests: previous 7 and current 7 keep
    // them, current 9 drops them. The comparison must come before the previous id is overwritten
    // below.
    if (current_id() != entry::previous_profile_id.get()) empty_requests();
    entry::attempt_finished.set(1);
    entry::previous_profile_id.set(current_id());
}

GUEST_FUNCTION_ENTRY_UNKNOWN(presence_register_done) {
    const u32 answer = ctx.a1();
    entry::presence_busy.set(entry::presence_busy.get() & ~BUSY_REGISTER);
    if (get(answer, ans_login::result) != 0) {
        entry::attempt_finished.set(1);
        entry::registered.set(0);
        return;
    }
    // The id is stored first, since the profile request at the end reads it back through
    // current_id().
    entry::net_handle_word.set(get(answer, ans_login::profile_id));
    set_own_status(ctx);
    entry::net_conn_byte.set(1);
    entry::registered.set(1);
    entry::logged_in.set(1);
    entry::name_accepted.set(1);
    // A fresh account starts with no requests, so no comparison with the previous profile is
    // needed.
    empty_requests();
    gcall<entry::presence_link_setup>(ctx);
    gcall<entry::presence_profile_request>(ctx, (u32)current_id());
}

// a0 report (non-zero: the error word tells the front end); v0 1 when a sign-in ended.
GUEST_FUNCTION_DIRECT(presence_logout) {
    const bool report = (ctx.a0() & 0xFFu) != 0;
    // Without a sign-in nothing is touched, not even the error word, so calling this twice does no
    // harm.
    if (!signed_in()) return void(ctx.v0() = 0);
    // The history link goes down first, while the profile id is still set; the id is reset only
    // after the service has logged out.
    gcall<entry::presence_link_close>(ctx);
    gcall<entry::pc_logout>(ctx, handle());
    entry::net_handle_word.set((u32)NO_PROFILE);
    entry::logged_in.set(0);
    entry::registered.set(0);
    entry::name_accepted.set(0);
    entry::suggestion_count.set(0);
    // The request list survives and so do the busy bits; a caller that needs the bits dropped does
    // so itself, as presence_on_error does.
    clear_lists();
    if (report) entry::presence_error.set(ERR_SIGNED_OUT);
    ctx.v0() = 1;
}

GUEST_FUNCTION_DIRECT(presence_profile_request) {
    // One profile request runs at a time. Any id is accepted, but the answer always lands in
    // own_profile, so asking for another profile overwrites the own one.
    if ((entry::presence_busy.get() & BUSY_PROFILE) != 0) return void(ctx.v0() = BUSY);
    entry::presence_busy.set(entry::presence_busy.get() | BUSY_PROFILE);
    ctx.v0() = gcall<entry::pc_get_profile>(ctx, handle(), ctx.a0(), 1u, 0u, guest_entry_address(entry::presence_profile_done), 0u);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(presence_profile_done) {
    // The busy bit is cleared after the copy, so whoever waits for it finds the whole record.
    gcall<entry::libc_memcpy>(ctx, u32{entry::own_profile}, ctx.a1(), OWN_PROFILE_BYTES);
    entry::presence_busy.set(entry::presence_busy.get() & ~BUSY_PROFILE);
}

// v0 the service's state code while signed in, else the last error.
GUEST_FUNCTION(net_status_get, 0x088D2DD8) {
    if (!signed_in()) return void(ctx.v0() = entry::presence_error.get());
    GuestFrame frame(ctx, 4);
    // The word starts at 0, so the result is defined even if the call writes nothing.
    wr32(frame.at(0), 0);
    gcall<entry::pc_last_error_code>(ctx, handle(), frame.at(0));
    ctx.v0() = rd32(frame.at(0));
}

// a0 name (UTF-16).
GUEST_FUNCTION_DIRECT(presence_suggest_names) {
    const u32 name = ctx.a0();
    // A running lookup is reported before the argument is looked at, so a null name gives BUSY
    // then and REFUSED otherwise.
    if ((entry::presence_busy.get() & BUSY_SUGGEST) != 0) return void(ctx.v0() = BUSY);
    if (name == 0) return void(ctx.v0() = REFUSED);
    GuestFrame frame(ctx, LOGIN_NAME_BYTES);
    narrow_copy(ctx, frame.at(0), entry::presence_wide_to_narrow_format, name, LOGIN_NAME_BYTES);
    entry::presence_busy.set(entry::presence_busy.get() | BUSY_SUGGEST);
    // Old suggestions disappear as soon as a new lookup begins, and a failed one leaves the count
    // at 0.
    entry::suggestion_count.set(0);
    ctx.v0() = gcall<entry::pc_lookup_unique_name>(ctx, handle(), frame.at(0), 0u, guest_entry_address(entry::presence_suggest_done),
                                                   u32{entry::suggestion_count.addr});
}

GUEST_FUNCTION_ENTRY_UNKNOWN(presence_suggest_done) {
    const u32 answer = ctx.a1();
    if (get(answer, ans_suggest::result) == 0) {
        // There are only SUGGESTIONS_MAX text buffers, so further names are left out.
        const u32 n = std::min(get(answer, ans_suggest::count), SUGGESTIONS_MAX);
        const u32 texts = get(answer, ans_suggest::texts);
        for (u32 i = 0; i < n; ++i) name_from_narrow(ctx, rd32(entry::suggestion_texts + 4 * i), rd32(texts + 4 * i));
        // The count is raised after the texts are written, so it never covers a text that has not
        // been filled.
        entry::suggestion_count.set(n);
    }
    entry::presence_busy.set(entry::presence_busy.get() & ~BUSY_SUGGEST);
}

// ---- Small reads ----------------------------------------------------------------------------------

GUEST_FUNCTION_ENTRY_UNKNOWN(presence_player_list_busy) { ctx.v0() = (entry::presence_busy.get() & BUSY_PLAYER_LIST) != 0 ? 1u : 0u; }
// This is 1 from the start, before any query has run, and it keeps the last outcome while a new
// query is under way, so it means little until the busy read gives 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(presence_player_list_result) { ctx.v0() = entry::player_list_ok.get(); }
// After a failed query this is still the total of the last good one.
GUEST_FUNCTION_ENTRY_UNKNOWN(presence_player_total) { ctx.v0() = entry::player_count.get(); }
