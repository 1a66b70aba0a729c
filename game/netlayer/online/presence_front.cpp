// What the front end and the console reach the presence client through: indexed reads of its
// lists, the account texts and the own status, the notification function, the console items and
// their commands, and the reading of a contact's session address from a location text.
#include "game/netlayer/online/presence.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/netlayer/online/online.h"
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/libc/entries.h"
#include "game/libc/libc.h"
#include "game/netlib/entries.h"
#include "game/session/online/entries.h"

namespace {
using namespace presence;

// The console variables' own limits on the same three buffers: none lets a line put in more
// than its buffer holds.
constexpr u32 VAR_NAME_MAX = 21, VAR_EMAIL_MAX = 51, VAR_PASSWORD_MAX = 31;
// The variables may be tighter than the buffers but not wider: 21 against 31 for the name, while
// e-mail and password meet their limits exactly. Raising a limit past its buffer stops the build
// here.
static_assert(VAR_NAME_MAX <= CONSOLE_NAME_CHARS && VAR_EMAIL_MAX <= CONSOLE_EMAIL_CHARS &&
              VAR_PASSWORD_MAX <= CONSOLE_PASSWORD_CHARS);
constexpr u32 MARKER_BYTES = 32, ADDRESS_TEXT_BYTES = 32;
// Only under these two statuses does contact_status_get hand out a contact's address and port.
constexpr i32 STATUS_IN_GAME_A = 2, STATUS_IN_GAME_B = 4;

// There is no range check here, so a caller compares the index with contact_count first.
u32 contact_at(u32 i) { return entry::contacts.get() + i * contact::size; }
u32 suggestion(u32 i) { return rd32(entry::suggestion_texts + 4 * i); }

// At most `limit` characters and the terminator: the whole room of a buffer sized for `limit`
// (console_text_bytes), and nothing past it.
void wide_format(CpuContext& ctx, u32 dst, u32 src, u32 limit) {
    // The room passed is limit + 1 units, terminator included. The source goes in as an argument
    // behind a fixed format, so a per cent sign inside a name is not read as a directive.
    gcall<entry::text_printf_alt>(ctx, dst, u32{entry::console_text_format}, limit + 1, 1u, src);
    // Closes the last unit whatever the formatter did with a long text. For a limit of 31 that is
    // byte 62, the last unit of a 64-byte buffer.
    wr16(dst + 2 * limit, 0);
}

// The indexed mark must agree with the handler: an indexed one reads its index from a0 and its
// flags from a1 and a2, while a plain one reads its flag from a0.
struct Command {
    u32 name, fn;
    bool indexed;
};
}  // namespace

// ---- Console ----------------------------------------------------------------------------------

GUEST_FUNCTION_DIRECT(presence_console_register) {
    // The name variable stands for the whole group of three text variables and five commands. When
    // it is found the group is skipped, so a repeated call adds nothing twice.
    if (gcall<entry::console_find>(ctx, u32{entry::presence_cvar_name}) == 0) {
        gcall<entry::console_add_string>(ctx, u32{entry::presence_cvar_name}, entry::console_name.get(), VAR_NAME_MAX + 1, 0u, 0u);
        gcall<entry::console_add_string>(ctx, u32{entry::presence_cvar_email}, entry::console_email.get(), VAR_EMAIL_MAX + 1, 0u,
                                         0u);
        gcall<entry::console_add_string>(ctx, u32{entry::presence_cvar_password}, entry::console_password.get(),
                                         VAR_PASSWORD_MAX + 1, 0u, 0u);
        const Command commands[] = {{entry::presence_cmd_login_name, guest_entry_address(entry::cmd_login), false},
                                    {entry::presence_cmd_register_name, guest_entry_address(entry::cmd_register), false},
                                    {entry::presence_cmd_suggest_name, guest_entry_address(entry::cmd_suggest), false},
                                    {entry::presence_cmd_print_name, guest_entry_address(entry::cmd_suggestion_print), true},
                                    {entry::presence_cmd_pick_name, guest_entry_address(entry::cmd_suggestion_pick), true}};
        for (const Command& c : commands) {
            if (c.indexed) gcall<entry::console_add_command_kind3>(ctx, c.name, c.fn, 0u, 0u);
            else gcall<entry::console_add_command_kind0>(ctx, c.name, c.fn, 0u, 0u);
        }
    }
    // These four are looked up one by one, not through the name variable, because
    // presence_console_unregister leaves them in place and a later registration meets them again.
    struct Var {
        u32 name, word, help;
        bool boolean;
    };
    const Var vars[] = {{entry::presence_cvar_busy, entry::presence_busy.addr, entry::presence_help_busy, false},
                        {entry::presence_cvar_logged_in, entry::logged_in.addr, entry::presence_help_logged_in, true},
                        {entry::presence_cvar_error, entry::presence_error.addr, entry::presence_help_error, false},
                        {entry::presence_cvar_requests, entry::request_count.addr, entry::presence_help_requests, false}};
    for (const Var& v : vars) {
        if (gcall<entry::console_find>(ctx, v.name) != 0) continue;
        // An integer variable gets the full signed 32-bit range, so its limits exclude no value
        // that the word can hold.
        if (v.boolean) gcall<entry::console_add_bool>(ctx, v.name, v.word, 0u, 0u);
        else gcall<entry::console_add_int>(ctx, v.name, v.word, 0x80000000u, 0x7FFFFFFFu, 0u, 0u);
        gcall<entry::console_set_flag>(ctx, v.name);
        gcall<entry::console_set_help>(ctx, v.name, v.help);
    }
}

// Repeating the registration is harmless, since both halves of presence_console_register look a
// name up before adding it.
GUEST_FUNCTION_DIRECT(presence_console_register_again) { gcall<entry::presence_console_register>(ctx); }

// Takes the three text variables and the five commands away again.
GUEST_FUNCTION_DIRECT(presence_console_unregister) {
    // Uses the same test as the registration, so a call without a registered group removes
    // nothing.
    if (gcall<entry::console_find>(ctx, u32{entry::presence_cvar_name}) == 0) return;
    for (const u32 name : {u32{entry::presence_cvar_name}, u32{entry::presence_cvar_email}, u32{entry::presence_cvar_password}})
        gcall<entry::console_remove_variables>(ctx, name, 0u);
    for (const u32 name : {u32{entry::presence_cmd_login_name}, u32{entry::presence_cmd_register_name},
                           u32{entry::presence_cmd_suggest_name}, u32{entry::presence_cmd_print_name},
                           u32{entry::presence_cmd_pick_name}})
        gcall<entry::console_remove_command>(ctx, name);
}

namespace {
// The three account commands: a0 the flag (set: only asked whether it exists).
template <typename Op>
void account_command(CpuContext& ctx, Op op) {
    // Only the low byte counts. The query is answered before the client's state is looked at, so
    // the command is reported as existing even while the client is down.
    if ((ctx.a0() & 0xFFu) != 0) return void(ctx.v0() = 1);
    if (entry::presence_up.get() == 0) return void(ctx.v0() = 0);
    // Cleared before the operation runs, so that an error code from an earlier attempt is not
    // taken for this one's. Clearing it afterwards would wipe a code the operation itself had set.
    entry::presence_error.set(0);
    // Turns the result round for the console: OK (0) becomes 1, and a refusal such as BUSY (5)
    // becomes 0.
    ctx.v0() = op() == 0 ? 1u : 0u;
}
bool suggestion_flags_set(CpuContext& ctx) { return (ctx.a1() & 0xFFu) != 0 || (ctx.a2() & 0xFFu) != 0; }
}  // namespace

GUEST_FUNCTION_ENTRY_UNKNOWN(cmd_login) {
    // The buffers are read inside the lambda, so they are fetched only once account_command has
    // let the call through.
    account_command(ctx, [&] {
        return gcall<entry::presence_login>(ctx, entry::console_name.get(), entry::console_email.get(), entry::console_password.get());
    });
}
GUEST_FUNCTION_ENTRY_UNKNOWN(cmd_register) {
    account_command(ctx, [&] {
        return gcall<entry::presence_register>(ctx, entry::console_name.get(), entry::console_email.get(),
                                               entry::console_password.get(), 1u);
    });
}
GUEST_FUNCTION_ENTRY_UNKNOWN(cmd_suggest) {
    account_command(ctx, [&] { return gcall<entry::presence_suggest_names>(ctx, entry::console_name.get()); });
}

// a0 index, a1 and a2 flags.
GUEST_FUNCTION_ENTRY_UNKNOWN(cmd_suggestion_print) {
    // With either flag set the answer is 1 before the index is examined, so a0 need not hold a
    // valid one.
    if (suggestion_flags_set(ctx)) return void(ctx.v0() = 1);
    const u32 i = ctx.a0();
    // The comparison is unsigned: a negative index becomes a huge one and is refused, and an empty
    // list refuses every index.
    if (i >= entry::suggestion_count.get()) return void(ctx.v0() = 0);
    gcall<entry::console_output>(ctx, suggestion(i));
    ctx.v0() = 1;
}

GUEST_ENTRY_RULE(cmd_suggestion_pick, call fe_nickname_select 1, call fe_nickname_select -4)
GUEST_FUNCTION_ENTRY_UNKNOWN(cmd_suggestion_pick) {
    if (suggestion_flags_set(ctx)) return void(ctx.v0() = 1);
    const u32 i = ctx.a0();
    if (i >= entry::suggestion_count.get()) return void(ctx.v0() = 0);
    // The choice lands in the buffer that cmd_login and cmd_register read, so the next of these
    // commands uses it. The limit is the buffer's 31 characters, not the 21 of the console
    // variable.
    wide_format(ctx, entry::console_name.get(), suggestion(i), CONSOLE_NAME_CHARS);
    ctx.v0() = 1;
}

// ---- Indexed reads --------------------------------------------------------------------------------

GUEST_FUNCTION_DIRECT(contact_count_get) { ctx.v0() = entry::contact_count.get(); }

GUEST_FUNCTION_DIRECT(contact_name_get) {
    const u32 i = ctx.a0();
    // The name is the record's first field, so the record's address is also the name's. The caller
    // gets a pointer into the live list, not a copy; index 2 gives the list's start plus 680.
    ctx.v0() = i < entry::contact_count.get() ? contact_at(i) : u32{entry::presence_empty_name};
}

GUEST_FUNCTION_DIRECT(contact_profile_id_get) {
    const u32 i = ctx.a0();
    ctx.v0() = i < entry::contact_count.get() ? get(contact_at(i), contact::profile_id) : (u32)NO_PROFILE;
}

// a0 index, a1 address out, a2 port out (u16), a3 previous status out, t0 status text out.
GUEST_FUNCTION_DIRECT(contact_status_get) {
    const u32 i = ctx.a0(), address_out = ctx.a1(), port_out = ctx.a2(), previous_out = ctx.a3(), text_out = ctx.t0();
    // Past the end none of the outputs is written. A listed contact may also have status -1, and
    // then address, port and previous status are still filled in.
    if (i >= entry::contact_count.get()) return void(ctx.v0() = (u32)-1);
    const u32 c = contact_at(i);
    const i32 status = get(c, contact::status);
    const bool in_game = status == STATUS_IN_GAME_A || status == STATUS_IN_GAME_B;
    // Each output is optional, with 0 meaning not wanted. Outside the two in-game statuses a zero
    // is written, so an address stored in the record is not passed on.
    if (address_out != 0) wr32(address_out, in_game ? get(c, contact::address) : 0u);
    if (port_out != 0) wr16(port_out, in_game ? get(c, contact::port) : u16{0});
    if (previous_out != 0) wr32(previous_out, (u32)get(c, contact::previous_status));
    // The output receives the text's address inside the record. It stays untouched for status -1,
    // so a caller that reads it regardless must set it beforehand.
    if (text_out != 0 && status != -1) wr32(text_out, contact::status_text.at(c));
    ctx.v0() = (u32)status;
}

GUEST_FUNCTION_DIRECT(request_text_get) {
    const u32 i = ctx.a0();
    ctx.v0() = i < entry::request_count.get() ? request::text.at(entry::requests.get() + i * request::size)
                                              : u32{entry::presence_empty_request_text};
}

GUEST_FUNCTION_DIRECT(request_profile_id_get) {
    const u32 i = ctx.a0();
    // An index past the end gives 0 here, whereas the contact and player reads give NO_PROFILE;
    // callers can't share one test.
    ctx.v0() = i < entry::request_count.get() ? get(entry::requests.get() + i * request::size, request::profile_id) : 0u;
}

GUEST_FUNCTION_DIRECT(player_profile_id_get) {
    const u32 i = ctx.a0();
    // Player entries have the contact layout, hence the step of contact::size (340 bytes) through
    // a different array.
    ctx.v0() = i < entry::player_count.get() ? get(entry::players.get() + i * contact::size, contact::profile_id) : (u32)NO_PROFILE;
}

// ---- Setters ----------------------------------------------------------------------------------------

// a0 name, a1 e-mail, a2 password (UTF-16).
GUEST_FUNCTION_DIRECT(console_texts_set) {
    // All three arguments are taken out first, because the calls below pass their own arguments
    // through the same registers.
    const u32 name = ctx.a0(), email = ctx.a1(), password = ctx.a2();
    wide_format(ctx, entry::console_name.get(), name, CONSOLE_NAME_CHARS);
    wide_format(ctx, entry::console_email.get(), email, CONSOLE_EMAIL_CHARS);
    wide_format(ctx, entry::console_password.get(), password, CONSOLE_PASSWORD_CHARS);
}

// a0 status, a1 status text, a2 location argument (0: no location).
GUEST_FUNCTION_DIRECT(presence_status_set) {
    const u32 status = ctx.a0(), text = ctx.a1(), argument = ctx.a2();
    GuestFrame frame(ctx, TEXT_BYTES);
    const u32 location = frame.at(0);
    // Without an argument the location stays this empty text, and the client is still given a
    // valid address.
    wr8(location, 0);
    if (argument != 0) {
        gcall<entry::text_printf>(ctx, location, u32{entry::location_format}, TEXT_BYTES, 1u, gcall<entry::online_game_name>(ctx),
                                  argument);
        // Byte 255 is the last of the frame's 256, so a long location is cut there and ends inside
        // the frame.
        wr8(location + TEXT_BYTES - 1, 0);
    }
    // The client is given the address of the handle word, not its content, and its result goes
    // back to the caller unchanged.
    ctx.v0() = gcall<entry::pc_set_status>(ctx, entry::presence_handle.addr, status, text, location);
}

GUEST_FUNCTION_DIRECT(presence_notify_set) { entry::presence_notify.set(ctx.a0()); }

// ---- Session location ---------------------------------------------------------------------------

namespace {
// The first place of `needle` within the first `room` bytes of `text`, or 0.
u32 find_within(u32 text, u32 room, u32 needle) {
    const u32 n = libc::strlen(needle);
    // The search ends at the room's edge or at the text's terminator, whichever comes first, so
    // the text need not be terminated.
    for (u32 i = 0; i < room && rd8(text + i) != 0; ++i) {
        // The comparison also stops at the edge, so a match lies wholly inside the room: with 256
        // bytes and a 5-byte needle the last possible start is 251.
        u32 k = 0;
        while (k < n && i + k < room && rd8(text + i + k) == rd8(needle + k)) ++k;
        if (k == n) return text + i;
    }
    return 0;
}
}  // namespace

// a0 location text (at most 256 bytes are read), a1 address out, a2 port out (u16).
GUEST_FUNCTION_DIRECT(session_location_parse) {
    const u32 text = ctx.a0(), address_out = ctx.a1(), port_out = ctx.a2();
    GuestFrame frame(ctx, MARKER_BYTES + ADDRESS_TEXT_BYTES + 4);
    const u32 marker = frame.at(0), address_text = frame.at(MARKER_BYTES), colon_text = frame.at(MARKER_BYTES + ADDRESS_TEXT_BYTES);
    gcall<entry::text_printf>(ctx, marker, u32{entry::location_marker_format}, MARKER_BYTES, 1u, gcall<entry::online_game_name>(ctx));
    wr8(marker + MARKER_BYTES - 1, 0);
    // Both outputs are zeroed before the search, so a text without the marker or the colon leaves
    // 0 and 0. Unlike in contact_status_get, neither output may be 0.
    wr32(address_out, 0);
    wr16(port_out, 0);
    const u32 at = find_within(text, TEXT_BYTES, marker);
    if (at == 0) return;
    const u32 start = at + libc::strlen(marker);
    wr8(colon_text, ':');
    wr8(colon_text + 1, 0);
    const u32 end = text + TEXT_BYTES;
    // A marker that ends exactly at the room's edge leaves nothing to search and counts as having
    // no colon.
    const u32 colon = start < end ? find_within(start, end - start, colon_text) : 0u;
    if (colon == 0) return;
    // At most 31 characters are copied, which keeps the last of the 32 bytes for the terminator.
    const u32 length = std::min(colon - start, ADDRESS_TEXT_BYTES - 1);
    gcall<entry::libc_memcpy>(ctx, address_text, start, length);
    wr8(address_text + length, 0);
    wr32(address_out, gsyscall<sys::sceNetInetInetAddr>(ctx, address_text));
    // The port: the number after the colon, read within the text's room.
    GuestFrame port_frame(ctx, 16);
    const u32 port_text = port_frame.at(0);
    u32 k = 0;
    // Copies up to 15 characters, stopping at the text's end or the room's edge. The terminated
    // copy is needed because libc_atoi takes no length and could read on past the room.
    for (; k < 15 && colon + 1 + k < end && rd8(colon + 1 + k) != 0; ++k) wr8(port_text + k, rd8(colon + 1 + k));
    wr8(port_text + k, 0);
    // The number is cut to its low 16 bits, so 70000 would come out as 4464; a colon with nothing
    // after it gives 0.
    wr16(port_out, (u16)gcall<entry::libc_atoi>(ctx, port_text));
}
