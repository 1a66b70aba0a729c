// Tally match records: a match is announced to the service when it is made, carries the token
// derived from the link's server id, sends its report text, and is freed when the game is done
// with it. One match is current at a time; a null match argument means that one. Also the read
// accessors over a detailed match's keyed values, which take a default for a missing key.
#include <algorithm>
#include "game/libc/entries.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/netlib/containers.h"
#include "game/netlib/netlib.h"
#include "game/netlib/tally.h"

namespace {
namespace tl = tally_link_rec;
namespace mr = tally_match_rec;

constexpr u32 L = entry::tally_link;
constexpr u32 TERMINATOR_LENGTH = 7;
constexpr u32 ANNOUNCE_TEMPLATE_LENGTH = 30, DATA_TEMPLATE_LENGTH = 50;
constexpr u32 ANNOUNCE_ROOM = 256, MESSAGE_EXTRA = 256, TOKEN_ROOM = 12, KEY_ROOM = 64;
constexpr u32 NAMES_GROW_BY = 32, GROUP_NAMES_GROW_BY = 2;

i32 link_socket() { return entry::tally_socket.get(); }
u32 match_or_current(u32 m) { return m != 0 ? m : get(L, tl::current_match); }

// Sends a formatted body; a send that fails closes the link.
void send_or_close(CpuContext& ctx, u32 body, u32 length) {
    if ((i32)gcall<entry::tally_send>(ctx, body, length) < 1) gcall<entry::tally_close>(ctx);
}
}  // namespace

// a0 = number, a1 = output (12 bytes): the number in the token format, each character then
// raised by its position plus the module's offset.
// The match opening encodes its token last in its send step, before the no-socket free and the
// detailed match's table and two name lists.
GUEST_ENTRY_RULE(tally_token_encode, call tally_match_new -5)
GUEST_FUNCTION_ENTRY_UNKNOWN(tally_token_encode) {
    const u32 out = ctx.a1();
    gcall<entry::libc_snprintf>(ctx, out, TOKEN_ROOM, u32{entry::tally_token_format}, ctx.a0());
    const u32 offset = entry::tally_token_offset.get();
    for (u32 i = 0; i + 1 < TOKEN_ROOM; ++i) {
        const u8 c = rd8(out + i);
        if (c == 0) break;
        wr8(out + i, (u8)(c + i + offset));
    }
}

// a0 = detailed; v0 = the new current match, or 0 (no memory: the current match stays; no
// socket: the current match becomes 0).
// The report table's start and the level's report both end by opening the next match.
GUEST_ENTRY_RULE(tally_match_new, call online_report_start -1, call online_match_report -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(tally_match_new) {
    const i32 detailed = (i32)ctx.a0();
    u32 m = gcall<entry::net_alloc_through_hook>(ctx, mr::size);
    if (m == 0) return void(ctx.v0() = 0);
    tally_complete_texts();
    guest_fill(m, 0, mr::size);
    const i32 sequence = get(L, tl::sequence);
    set(m, mr::server_id, get(L, tl::server_id));
    set(m, mr::sequence, sequence);
    set(L, tl::sequence, guest_add_i32(sequence, 1));
    set(m, mr::detailed, detailed);
    if (link_socket() != -1) {
        GuestFrame frame(ctx, 32 + ANNOUNCE_ROOM);
        const u32 templ = frame.at(0), body = frame.at(32);
        tally_unscramble_into(ctx, templ, entry::tally_announce_template, ANNOUNCE_TEMPLATE_LENGTH);
        const u32 room = ANNOUNCE_ROOM - TERMINATOR_LENGTH - 1u;
        const u32 n = tally_formatted_length((i32)gcall<entry::libc_snprintf>(ctx, body, room, templ, (u32)get(m, mr::server_id),
                                                                        (u32)get(m, mr::sequence)),
                                       room);
        send_or_close(ctx, body, n);
        gcall<entry::tally_token_encode>(ctx, (u32)get(m, mr::server_id) ^ entry::tally_token_mask.get(), m + mr::token);
    }
    if (link_socket() == -1) {
        gcall<entry::net_free_through_hook>(ctx, m);
        m = 0;
    } else if (detailed != 0) {
        set(m, mr::values, gcall<entry::kv_table_new>(ctx));
        set(m, mr::names, gcall<entry::net_array_new>(ctx, 4u, NAMES_GROW_BY, 0u));
        set(m, mr::group_names, gcall<entry::net_array_new>(ctx, 4u, GROUP_NAMES_GROW_BY, 0u));
    }
    set(L, tl::current_match, m);
    ctx.v0() = m;
}

// a0 = match or 0 (current), a1 = data text, a2 = flag; v0 = 0 sent, 3 not connected (or no
// memory), 5 no such match.
// The level's report sends its text in the third call from its end, before closing the match.
GUEST_ENTRY_RULE(tally_match_send, call online_match_report -3)
GUEST_FUNCTION_ENTRY_UNKNOWN(tally_match_send) {
    const u32 m = match_or_current(ctx.a0()), text = ctx.a1(), flag = ctx.a2();
    if (m == 0) return void(ctx.v0() = 5);
    const u32 body = get(m, mr::detailed) != 0 ? gcall<entry::kv_table_to_text>(ctx, get(m, mr::values))
                                               : gcall<entry::net_strdup>(ctx, text);
    if (body == 0) return void(ctx.v0() = 3);
    const u32 length = gcall<entry::libc_strlen>(ctx, body);
    const u32 message = gcall<entry::net_alloc_through_hook>(ctx, length + MESSAGE_EXTRA);
    if (message == 0) {
        gcall<entry::net_free_through_hook>(ctx, body);
        return void(ctx.v0() = 3);
    }
    for (u32 i = 0; i < length; ++i)
        if (rd8(body + i) == '\\') wr8(body + i, 1);
    if (link_socket() != -1) {
        GuestFrame frame(ctx, 64);
        const u32 templ = frame.at(0);
        tally_unscramble_into(ctx, templ, entry::tally_data_template, DATA_TEMPLATE_LENGTH);
        const u32 room = length + MESSAGE_EXTRA - TERMINATOR_LENGTH - 1u;
        const u32 n = tally_formatted_length((i32)gcall<entry::libc_snprintf>(ctx, message, room, templ, (u32)get(m, mr::sequence),
                                                                        (u32)get(m, mr::server_id), flag, body),
                                       room);
        send_or_close(ctx, message, n);
    }
    // Decided before the releases, answered after them: the free hook leaves v0 as it likes.
    const u32 result = link_socket() == -1 ? 3u : 0u;
    gcall<entry::net_free_through_hook>(ctx, body);
    gcall<entry::net_free_through_hook>(ctx, message);
    ctx.v0() = result;
}

// a0 = match or 0 (current). Freeing the current match clears the current-match word.
// The report table's stop ends by closing the current match; the level's report closes it just
// before opening the next.
GUEST_ENTRY_RULE(tally_match_free, call online_report_stop -1, call online_match_report -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(tally_match_free) {
    u32 m = ctx.a0();
    if (m == 0 || m == get(L, tl::current_match)) {
        m = get(L, tl::current_match);
        set(L, tl::current_match, 0u);
        if (m == 0) return;
    }
    if (get(m, mr::detailed) != 0) {
        if (get(m, mr::values) != 0) gcall<entry::kv_table_free>(ctx, get(m, mr::values));
        if (get(m, mr::names) != 0) gcall<entry::net_array_free>(ctx, get(m, mr::names));
        if (get(m, mr::group_names) != 0) gcall<entry::net_array_free>(ctx, get(m, mr::group_names));
    }
    gcall<entry::net_free_through_hook>(ctx, m);
}

// a0 = match or 0; v0 = its token; with no match at all, the token of the link's server id.
GUEST_FUNCTION_DIRECT(tally_token) {
    const u32 m = match_or_current(ctx.a0());
    if (m != 0) return void(ctx.v0() = m + mr::token);
    const u32 out = L + tl::token_text;
    gcall<entry::tally_token_encode>(ctx, (u32)get(L, tl::server_id) ^ entry::tally_token_mask.get(), out);
    ctx.v0() = out;
}

// ---- Accessors over a detailed match --------------------------------------------------------------
namespace {
// The text at `index` of one of the match's name lists, or 0.
u32 name_at(CpuContext& ctx, u32 list, i32 index) {
    if (list == 0 || index < 0 || index >= get(list, net_array::count)) return 0;
    return rd32(gcall<entry::net_array_get>(ctx, list, (u32)index));
}

u32 list_of(u32 match, bool group) {
    if (match == 0) return 0;
    return group ? get(match, mr::group_names) : get(match, mr::names);
}

// Where a key's value lives: the getter's answer, else the default stored under the key. The
// default goes by address for numbers and as itself for a text; 0 when neither works.
u32 value_address(CpuContext& ctx, u32 m, u32 key, u32 getter, i32 kind, u32 operand) {
    const u32 values = get(m, mr::values);
    u32 at = getter != 0 ? gcall_addr(ctx, getter, values, key, operand) : 0u;
    if (at == 0) at = gcall<entry::kv_set_value>(ctx, values, key, (u32)kind, operand);
    return at;
}

// Forms a key in `buf` from a key argument and the name at `index` of a name list.
void form_key(CpuContext& ctx, u32 buf, u32 m, bool group, u32 key_arg, i32 index) {
    const u32 name = name_at(ctx, list_of(m, group), index);
    gcall<entry::libc_snprintf>(ctx, buf, KEY_ROOM, group ? u32{entry::tally_group_key_format} : u32{entry::tally_name_key_format},
                                key_arg, name != 0 ? name : entry::tally_empty_text);
}

u32 get_int(CpuContext& ctx, u32 m, u32 key, u32 getter, i32 fallback) {
    if (m == 0) return (u32)fallback;
    GuestFrame frame(ctx, 8);
    wr32(frame.at(0), (u32)fallback);
    const u32 at = value_address(ctx, m, key, getter, KV_INT, frame.at(0));
    return at != 0 ? rd32(at) : (u32)fallback;
}

u64 get_double(CpuContext& ctx, u32 m, u32 key, u32 getter, u64 fallback) {
    if (m == 0) return fallback;
    GuestFrame frame(ctx, net_u64_words::size);
    net_u64_put(frame.at(0), fallback);
    const u32 at = value_address(ctx, m, key, getter, KV_DOUBLE, frame.at(0));
    return at != 0 ? net_u64_at(at) : fallback;
}

u32 get_text(CpuContext& ctx, u32 m, u32 key, u32 getter, u32 fallback) {
    if (m == 0) return fallback;
    const u32 at = value_address(ctx, m, key, getter, KV_TEXT, fallback);
    return at != 0 ? at : fallback;
}

void return_64(CpuContext& ctx, u64 v) {
    ctx.v0() = (u32)v;
    ctx.v1() = (u32)(v >> 32);
}
}  // namespace

// a0 = match or 0, a1 = index; v0 = the text at that index of the group names, or 0.
GUEST_FUNCTION_DIRECT(tally_group_name_at) {
    const u32 m = match_or_current(ctx.a0());
    ctx.v0() = name_at(ctx, list_of(m, true), (i32)ctx.a1());
}

// a0 = match or 0, a1 = index; v0 = the text at that index of the names, or 0.
GUEST_FUNCTION_DIRECT(tally_name_at) {
    const u32 m = match_or_current(ctx.a0());
    ctx.v0() = name_at(ctx, list_of(m, false), (i32)ctx.a1());
}

// a0 = match or 0, a1 = key, a2 = getter, a3 = default; v0 = the value.
GUEST_FUNCTION_DIRECT(tally_get_int) {
    ctx.v0() = get_int(ctx, match_or_current(ctx.a0()), ctx.a1(), ctx.a2(), (i32)ctx.a3());
}

// a0 = match or 0, a1 = key, a2 = getter, t0/t1 = default double; v0/v1 = the value.
GUEST_FUNCTION_DIRECT(tally_get_double) {
    return_64(ctx, get_double(ctx, match_or_current(ctx.a0()), ctx.a1(), ctx.a2(), (u64)ctx.t0() | (u64)ctx.t1() << 32));
}

// a0 = match or 0, a1 = key, a2 = getter, a3 = default text; v0 = the text.
GUEST_FUNCTION_DIRECT(tally_get_text) {
    ctx.v0() = get_text(ctx, match_or_current(ctx.a0()), ctx.a1(), ctx.a2(), ctx.a3());
}

// The formed-key forms: a0 = match or 0, a1 = key argument, a2 = getter, then the default and
// the index (a3 and t0; for a double t0/t1 and t2).
namespace {
template <bool Group>
void formed_int(CpuContext& ctx) {
    const u32 m = match_or_current(ctx.a0());
    if (m == 0) return void(ctx.v0() = ctx.a3());
    const u32 key_arg = ctx.a1(), getter = ctx.a2(), fallback = ctx.a3(), index = ctx.t0();
    GuestFrame frame(ctx, KEY_ROOM);
    form_key(ctx, frame.at(0), m, Group, key_arg, (i32)index);
    ctx.v0() = get_int(ctx, m, frame.at(0), getter, (i32)fallback);
}
template <bool Group>
void formed_double(CpuContext& ctx) {
    const u32 m = match_or_current(ctx.a0());
    const u64 fallback = (u64)ctx.t0() | (u64)ctx.t1() << 32;
    if (m == 0) return return_64(ctx, fallback);
    const u32 key_arg = ctx.a1(), getter = ctx.a2(), index = ctx.t2();
    GuestFrame frame(ctx, KEY_ROOM);
    form_key(ctx, frame.at(0), m, Group, key_arg, (i32)index);
    return_64(ctx, get_double(ctx, m, frame.at(0), getter, fallback));
}
template <bool Group>
void formed_text(CpuContext& ctx) {
    const u32 m = match_or_current(ctx.a0());
    if (m == 0) return void(ctx.v0() = ctx.a3());
    const u32 key_arg = ctx.a1(), getter = ctx.a2(), fallback = ctx.a3(), index = ctx.t0();
    GuestFrame frame(ctx, KEY_ROOM);
    form_key(ctx, frame.at(0), m, Group, key_arg, (i32)index);
    ctx.v0() = get_text(ctx, m, frame.at(0), getter, fallback);
}
}  // namespace

GUEST_FUNCTION_DIRECT(tally_group_get_int) { formed_int<true>(ctx); }
GUEST_FUNCTION_DIRECT(tally_group_get_double) { formed_double<true>(ctx); }
GUEST_FUNCTION_DIRECT(tally_group_get_text) { formed_text<true>(ctx); }
GUEST_FUNCTION_DIRECT(tally_name_get_int) { formed_int<false>(ctx); }
GUEST_FUNCTION_DIRECT(tally_name_get_double) { formed_double<false>(ctx); }
GUEST_FUNCTION_DIRECT(tally_name_get_text) { formed_text<false>(ctx); }

// a0 = keyed value table; v0 = its text form, a new text.
GUEST_FUNCTION_DIRECT(tally_values_to_text) { ctx.v0() = gcall<entry::kv_table_to_text>(ctx, ctx.a0()); }
