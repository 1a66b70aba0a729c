// Hosting: the reporting module that announces a hosted session to the master server, and the
// answers it gives to server queries (single replies and split replies of up to 8 packets).
//
// The network layer knows these routines under its own names: report_module_init is report_init,
// report_module_packet report_handle_datagram, report_module_think report_think,
// report_register_key key_name_set, report_keybuf_add report_keylist_add, report_buf_add_int and
// _text the two buffer appends, report_set_nat_cb / _message_cb / _address_cb the three setters,
// netlib_state_changed report_state_changed and net_report_close report_shutdown.
//
// Datagrams come from anyone: every length is checked before it drives a copy or a loop, a
// challenge's trailer is read from a bounded copy, and a sender gets only a few query answers a
// second, so a forged source address cannot turn the host into a traffic amplifier.
#include <utility>
#include "game/netproto/report.h"
#include "game/netlib/netlib.h"
#include "game/netproto/entries.h"
#include "game/netlib/entries.h"
#include "game/libc/entries.h"
#include "game/libc/libc.h"

namespace {
using namespace report_context;
namespace rb = report_buffer;
namespace kl = report_keylist;
namespace ss = report_split_state;

constexpr u16 MASTER_PORT = 27900;
constexpr u32 HEADER_IN = 7, HEADER_OUT = 5;
// A datagram from the master or a browsing client starts FE FD, then its type and the instance
// key (four bytes); one of ours starts with the type and the key.
namespace in_header {
constexpr Field<u8, 0> magic_1;
constexpr Field<u8, 1> magic_2;
constexpr Field<u8, 2> type;
constexpr u32 key = 3;
}  // namespace in_header
namespace out_header {
constexpr Field<u8, 0> type;
constexpr u32 key = 1;
}  // namespace out_header
constexpr u32 CHALLENGE_LIMIT = 66;
constexpr u32 KEY_LIFETIME = 4000, KEYS_PER_SENDER = 6;
constexpr u32 SPLIT_PACKETS = 8;
constexpr u8 kCookieMagic[6] = {0xFD, 0xFC, 0x1E, 0x66, 0x6A, 0xB2};

u32 now(CpuContext& ctx) { return gcall<entry::net_now_ms>(ctx); }
u32 context_or_default(u32 c) { return c != 0 ? c : entry::report_default_context.get(); }

i32 length_of(u32 buf) { return get(buf, rb::length); }
void set_length(u32 buf, i32 n) { set(buf, rb::length, n); }
bool full(u32 buf) { return length_of(buf) >= (i32)rb::room; }
void add_byte(u32 buf, u8 b) {
    if (full(buf)) return;
    wr8(buf + (u32)length_of(buf), b);
    set_length(buf, length_of(buf) + 1);
}
u32 add_text(CpuContext& ctx, u32 buf, u32 text) { return gcall<entry::report_buffer_add_string>(ctx, buf, text); }
void add_empty_if_none(u32 buf, i32 before) {
    if (length_of(buf) == before) add_byte(buf, 0);
}

// The key's name, or the text that stands for a key without one.
u32 key_name(u32 id) {
    const u32 name = rd32(entry::report_key_names + 4u * (id & 0xFFu));
    return name != 0 ? name : u32{entry::report_nameless_key_text};
}

void send_to(CpuContext& ctx, u32 c, u32 buf, u32 to) {
    gsyscall<sys::sceNetInetSendto>(ctx, (u32)get(c, socket), buf, (u32)length_of(buf), 0u, to, net_sockaddr::size);
}

// Calls the key callback of a section: (id, buffer, user) for the server, (id, item, buffer, user)
// for players and teams; an empty value stands in when it appended nothing.
void key_value(CpuContext& ctx, u32 c, u32 buf, u32 section, u32 id, u32 item) {
    const i32 before = length_of(buf);
    if (section == 0)
        gcall_addr(ctx, get(c, server_cb), id, buf, get(c, user));
    else
        gcall_addr(ctx, section == 1 ? get(c, player_cb) : get(c, team_cb), id, item, buf, get(c, user));
    add_empty_if_none(buf, before);
}

void fill_keylist(CpuContext& ctx, u32 c, u32 section, u32 list) {
    set(list, kl::count, 0);
    gcall_addr(ctx, get(c, keylist_cb), section, list, get(c, user));
}
// The list's count, kept within the 254 ids a list holds even if a callback wrote it itself.
u32 keylist_size(u32 list) {
    const i32 n = get(list, kl::count);
    return n < 0 ? 0u : n > kl::capacity ? (u32)kl::capacity : (u32)n;
}
u32 items_of(CpuContext& ctx, u32 c, u32 section) {
    const i32 n = (i32)gcall_addr(ctx, get(c, count_cb), section, get(c, user));
    return n < 0 ? 0u : (u32)n;
}

// A socket address: family 2, the port (host order) and the address (network order).
void make_sockaddr(u32 rec, u32 addr, u16 port) {
    guest_fill(rec, 0, net_sockaddr::size);
    set(rec, net_sockaddr::length, (u8)net_sockaddr::size);
    set(rec, net_sockaddr::family, (u8)2);
    net_be16_put(net_sockaddr::port.at(rec), port);
    set(rec, net_sockaddr::addr, addr);
}
u32 sender_addr(u32 rec) { return get(rec, net_sockaddr::addr); }
u16 sender_port(u32 rec) { return get(rec, net_sockaddr::port); }

// Reports the session's state: socket and master state drive the heartbeat timers.
void write_header(u32 c, u32 buf, u8 type) {
    set(buf, out_header::type, type);
    for (u32 i = 0; i < 4; ++i) wr8(buf + out_header::key + i, rd8(c + instance_key + i));
    set_length(buf, (i32)HEADER_OUT);
}

bool key_matches(u32 c, u32 payload_header) {
    for (u32 i = 0; i < 4; ++i)
        if (rd8(payload_header + in_header::key + i) != rd8(c + instance_key + i)) return false;
    return true;
}

// Whether one more query answer may go to this address now; counts it when it may.
bool answer_allowed(CpuContext& ctx, u32 addr) {
    const u32 t = now(ctx), table = entry::report_query_rate;
    u32 slot = 0, oldest = 0, oldest_age = 0;
    bool found = false;
    for (u32 i = 0; i < report_rate::slots; ++i) {
        const u32 s = table + i * report_rate::slot_size;
        if (get(s, report_rate::addr) == addr && get(s, report_rate::answers) != 0) {
            slot = s, found = true;
            break;
        }
        const u32 age = get(s, report_rate::answers) == 0 ? 0xFFFFFFFFu : t - get(s, report_rate::window_start);
        if (age >= oldest_age) oldest = s, oldest_age = age;
    }
    if (!found || t - get(slot, report_rate::window_start) >= report_rate::window_ms) {
        if (!found) slot = oldest;
        set(slot, report_rate::addr, addr);
        set(slot, report_rate::window_start, t);
        set(slot, report_rate::answers, 0u);
    }
    if (get(slot, report_rate::answers) >= report_rate::answers_per_window) return false;
    set(slot, report_rate::answers, get(slot, report_rate::answers) + 1);
    return true;
}
}  // namespace

// ---- Key names, key lists, value buffers ---------------------------------------------------------
// a0 = key id, a1 = name text (kept, not copied): only ids 50 to 254 are the game's to name.
GUEST_FUNCTION_DIRECT(key_name_set) {
    const u32 id = ctx.a0();
    if (id >= 50 && id <= 254) wr32(entry::report_key_names + 4u * id, ctx.a1());
}

// a0 = list, a1 = key id; v0 = 1 when added.
GUEST_FUNCTION_DIRECT(report_keylist_add) {
    const u32 list = ctx.a0(), id = ctx.a1();
    const i32 n = get(list, kl::count);
    if (id < 1 || id > 254 || n < 0 || n >= kl::capacity) return void(ctx.v0() = 0);
    wr8(list + kl::ids + (u32)n, (u8)id);
    set(list, kl::count, n + 1);
    ctx.v0() = 1;
}

// a0 = buffer, a1 = text: the text and its NUL, cut (and still ended by a NUL) where the buffer
// ends. v0 = 1 when a byte was written.
GUEST_FUNCTION_DIRECT(report_buffer_add_string) {
    const u32 buf = ctx.a0(), text = ctx.a1();
    const i32 used = length_of(buf);
    if (used < 0 || used >= (i32)rb::room) return void(ctx.v0() = 0);
    const u32 room = rb::room - (u32)used;
    const u32 n = guest_strnlen(text, room);
    const u32 take = n < room ? n + 1 : room;
    libc::memcpy(buf + (u32)used, text, take);
    wr8(buf + (u32)used + take - 1, 0);
    set_length(buf, used + (i32)take);
    ctx.v0() = 1;
}

// a0 = buffer, a1 = number: its decimal text.
GUEST_FUNCTION_DIRECT(report_buffer_add_int) {
    const u32 buf = ctx.a0(), value = ctx.a1();
    GuestFrame frame(ctx, 16);
    gcall<entry::libc_snprintf>(ctx, frame.at(0), 16u, entry::net_int_format, value);
    ctx.v0() = add_text(ctx, buf, frame.at(0));
}

// ---- Single replies ------------------------------------------------------------------------------
// a0 = context, a1 = reply, a2 = section, a3 = count (0 none, 255 all, else ids in the list),
// t0 = list of ids.
GUEST_FUNCTION_DIRECT(report_write_section) {
    const u32 c = ctx.a0(), buf = ctx.a1(), section = ctx.a2(), count = ctx.a3() & 0xFFu, given = ctx.t0();
    if (count == 0) return;
    u32 items = 1;
    if (section != 0) {
        if (length_of(buf) >= (i32)rb::room - 1) return;
        items = items_of(ctx, c, section);
        add_byte(buf, (u8)(items >> 8));
        add_byte(buf, (u8)items);
    }
    GuestFrame frame(ctx, kl::size);
    u32 list = given, keys = count;
    if (count == 255) {
        list = frame.at(0);
        fill_keylist(ctx, c, section, list);
        keys = keylist_size(list);
        for (u32 k = 0; k < keys; ++k) {
            const u32 id = rd8(list + k);
            add_text(ctx, buf, key_name(id));
            if (section == 0) key_value(ctx, c, buf, 0, id, 0);
        }
        add_byte(buf, 0);
        if (section == 0) return;
    }
    for (u32 item = 0; item < items; ++item)
        for (u32 k = 0; k < keys; ++k) key_value(ctx, c, buf, section, rd8(list + k), item);
}

// a0 = context, a1 = reply, a2/a3 = server count and list, t0/t1 players, t2/t3 teams.
GUEST_FUNCTION_DIRECT(report_write_sections) {
    const u32 c = ctx.a0(), buf = ctx.a1();
    const u32 counts[3] = {ctx.a2(), ctx.t0(), ctx.t2()}, lists[3] = {ctx.a3(), ctx.t1(), ctx.t3()};
    for (u32 s = 0; s < 3; ++s) gcall<entry::report_write_section>(ctx, c, buf, s, counts[s], lists[s]);
}

// ---- Split replies -------------------------------------------------------------------------------
// a0 = context, a1 = reply (holding its header), a2 = split state; v0 = 1 when a packet is ready.
// A packet that ends inside a key carries that key again in the next one, from where it stopped.
GUEST_FUNCTION_DIRECT(report_write_split_packet) {
    const u32 c = ctx.a0(), buf = ctx.a1(), st = ctx.a2();
    const u32 list = st + ss::keys;
    if (get(st, ss::section) >= 3 || length_of(buf) >= 1369) return void(ctx.v0() = 0);
    add_text(ctx, buf, u32{entry::report_split_key_text});
    const u32 number_at = buf + (u32)length_of(buf);
    add_byte(buf, (u8)get(st, ss::packet));
    set(st, ss::packet, get(st, ss::packet) + 1);
    while (get(st, ss::section) < 3) {
        const u32 section = (u32)get(st, ss::section);
        if (get(list, kl::count) == 0) fill_keylist(ctx, c, section, list);
        if (section != 0 && get(st, ss::count) == 0) set(st, ss::count, (i32)items_of(ctx, c, section));
        if (length_of(buf) >= 1301) return void(ctx.v0() = 1);
        add_byte(buf, (u8)section);
        const u32 keys = keylist_size(list);
        for (u32 k = (u32)get(st, ss::key_index); k < keys; ++k) {
            const u32 id = rd8(list + k);
            if (add_text(ctx, buf, key_name(id)) == 0) return void(ctx.v0() = 1);
            if (section != 0) {
                if (full(buf)) return void(ctx.v0() = 1);
                add_byte(buf, (u8)get(st, ss::item_index));
                const u32 items = (u32)get(st, ss::count);
                for (u32 item = (u32)get(st, ss::item_index); item < items; ++item) {
                    key_value(ctx, c, buf, section, id, item);
                    if (full(buf)) return void(ctx.v0() = 1);
                    set(st, ss::item_index, (i32)item + 1);
                }
                add_byte(buf, 0);
            } else {
                key_value(ctx, c, buf, 0, id, 0);
                if (full(buf)) return void(ctx.v0() = 1);
            }
            set(st, ss::item_index, 0);
            set(st, ss::key_index, (i32)k + 1);
        }
        add_byte(buf, 0);
        set(st, ss::section, (i32)section + 1);
        set(st, ss::key_index, 0);
        set(st, ss::count, 0);
        set(st, ss::item_index, 0);
        set(list, kl::count, 0);
    }
    wr8(number_at, (u8)(rd8(number_at) | 0x80));
    ctx.v0() = 1;
}

// ---- Queries -------------------------------------------------------------------------------------
// a0 = context, a1 = reply (holding its header), a2 = payload, a3 = payload length, t0 = sender.
// A malformed query gets nothing; so does a sender past its share of answers this second.
GUEST_FUNCTION_DIRECT(report_answer_query) {
    const u32 c = ctx.a0(), buf = ctx.a1(), payload = ctx.a2(), sender = ctx.t0();
    const i32 length = (i32)ctx.a3();
    if (length < 3) return;
    u32 counts[3], lists[3];
    i32 at = 0;
    for (u32 s = 0; s < 3; ++s) {
        counts[s] = rd8(payload + (u32)at);
        ++at;
        lists[s] = payload + (u32)at;
        if (counts[s] >= 1 && counts[s] <= 254) at += (i32)counts[s];
        const i32 need = s == 0 ? 2 : s == 1 ? 1 : 0;  // the counts still to come
        if (length - at < need) return;
    }
    if (!answer_allowed(ctx, sender_addr(sender))) return;
    if (at >= length || (rd8(payload + (u32)at) & 1) == 0) {
        gcall<entry::report_write_sections>(ctx, c, buf, counts[0], lists[0], counts[1], lists[1], counts[2], lists[2]);
        send_to(ctx, c, buf, sender);
        return;
    }
    GuestFrame frame(ctx, ss::size);
    const u32 st = frame.at(0);
    guest_fill(st, 0, ss::size);
    for (u32 sent = 0; sent < SPLIT_PACKETS; ++sent) {
        if (gcall<entry::report_write_split_packet>(ctx, c, buf, st) == 0) break;
        send_to(ctx, c, buf, sender);
        set_length(buf, (i32)HEADER_OUT);
    }
}

// ---- Addresses -----------------------------------------------------------------------------------
// a0 = host text or 0, a1 = port, a2 = socket address out, a3 = host entry out or 0; v0 = 1 or 0.
GUEST_FUNCTION_DIRECT(net_make_address) {
    const u32 host = ctx.a0(), out = ctx.a2(), entry_out = ctx.a3();
    const u16 port = (u16)ctx.a1();
    u32 addr = 0, found = 0;
    if (host != 0) {
        addr = gsyscall<sys::sceNetInetInetAddr>(ctx, host);
        if (addr == 0xFFFFFFFFu && libc::strcmp(host, u32{entry::report_broadcast_text}) != 0) {
            found = gcall<entry::net_resolve_cached>(ctx, host);
            if (found == 0) {
                if (entry_out != 0) wr32(entry_out, 0);
                return void(ctx.v0() = 0);
            }
            addr = rd32(rd32(get(found, host_entry::addr_list)));
        }
    }
    make_sockaddr(out, addr, port);
    if (entry_out != 0) wr32(entry_out, found);
    ctx.v0() = 1;
}

// Fills the module's list of own addresses from the local host entry (at most five).
GUEST_FUNCTION_DIRECT(report_fill_local_addresses) {
    const u32 rec = entry::report_local_addrs;
    set(rec, report_local_list::count, 0);
    const u32 host = gcall<entry::net_local_host_entry>(ctx);
    if (host == 0) return;
    const u32 list = get(host, host_entry::addr_list);
    u32 n = 0;
    while (list != 0 && n < report_local_list::capacity && rd32(list + 4u * n) != 0) {
        wr32(rec + report_local_list::addrs + 4u * n, rd32(rd32(list + 4u * n)));
        ++n;
    }
    set(rec, report_local_list::count, (i32)n);
}

// ---- Start-up ------------------------------------------------------------------------------------
// a0 = handle out or 0, a1 = socket, a2 = local port, a3 = game name, t0 = secret key, t1 = public
// flag, t2 = negotiation flag, t3 = server-value callback; then six stack words: the player-value,
// team-value, id-list, item-count and error callbacks, and the user value. v0 = 0 ready, 3 the master could not be resolved.
GUEST_FUNCTION_DIRECT(report_init) {
    const u32 handle = ctx.a0();
    u32 c = 0;
    if (handle != 0) {
        c = gcall<entry::net_alloc_through_hook>(ctx, size);
        wr32(handle, c);
        // A failed allocation leaves nothing to set up.
        if (c == 0) return void(ctx.v0() = 1);
    } else {
        c = entry::report_default_context.get();
    }
    const u32 sock = ctx.a1(), port = ctx.a2(), name = ctx.a3(), secret = ctx.t0(), pub = ctx.t1(), nat = ctx.t2(),
              server = ctx.t3();
    // The calls above leave the stack pointer as they found it.
    const u32 player = rd32(ctx.sp()), team = rd32(ctx.sp() + 4), keylist = rd32(ctx.sp() + 8),
              counter = rd32(ctx.sp() + 12), error = rd32(ctx.sp() + 16), user_value = rd32(ctx.sp() + 20);
    guest_fill(c, 0, size);
    gcall<entry::libc_srand>(ctx, gcall<entry::net_now_ms>(ctx));
    // The instance key tells the master's datagrams for this instance from forged ones: the host's
    // secure generator makes it (each byte 0 to 254, as the C library's values modulo 255 were).
    for (u32 i = 0; i < 4; ++i) wr8(c + instance_key + i, (u8)net_secure_below(255u));
    // The caller should keep both texts within 63 characters; longer ones are cut, not spilt.
    gcall<entry::libc_strncpy>(ctx, c + game_name, name, text_room - 1);
    gcall<entry::libc_strncpy>(ctx, c + secret_key, secret, text_room - 1);
    wr8(c + game_name + text_room - 1, 0);
    wr8(c + secret_key + text_room - 1, 0);
    set(c, socket, (i32)sock);
    set(c, local_port, (i32)port);
    set(c, is_public, (i32)pub);
    set(c, negotiation, (i32)nat);
    set(c, server_cb, server);
    set(c, player_cb, player);
    set(c, team_cb, team);
    set(c, keylist_cb, keylist);
    set(c, count_cb, counter);
    set(c, error_cb, error);
    set(c, user, user_value);
    set(c, master_state, 1);
    for (u32 i = 0; i < ring_size; ++i) wr32(c + ring + 4u * i, 0xFFFFFFFFu);
    gcall<entry::report_fill_local_addresses>(ctx);
    if (pub == 0) return void(ctx.v0() = 0);
    GuestFrame frame(ctx, 128);
    gcall<entry::libc_snprintf>(ctx, frame.at(0), 128u, entry::report_master_host_format, c + game_name);
    const u32 ok = gcall<entry::net_make_address>(ctx, frame.at(0), (u32)MASTER_PORT, c + master_addr, 0u);
    ctx.v0() = ok == 0 ? 3u : 0u;
}

// a0 = context (0: the default), a1 = callback.
GUEST_FUNCTION_DIRECT(report_set_cookie_callback) { set(context_or_default(ctx.a0()), cookie_cb, ctx.a1()); }
GUEST_FUNCTION_DIRECT(report_set_client_message_callback) { set(context_or_default(ctx.a0()), message_cb, ctx.a1()); }
GUEST_FUNCTION_DIRECT(report_set_public_address_callback) { set(context_or_default(ctx.a0()), address_cb, ctx.a1()); }

// ---- Heartbeats ----------------------------------------------------------------------------------
// a0 = context, a1 = state code (0 normal, 1 changed, 2 exiting, 3 initial retry).
GUEST_FUNCTION_DIRECT(report_send_heartbeat) {
    const u32 c = ctx.a0(), code = ctx.a1();
    GuestFrame frame(ctx, 2 * rb::size + 32);
    const u32 buf = frame.at(0), copy = frame.at(rb::size), text = frame.at(2 * rb::size);
    write_header(c, buf, 3);
    const u32 locals = entry::report_local_addrs;
    const i32 n = get(locals, report_local_list::count);
    for (u32 i = 0; i < (u32)n && i < report_local_list::capacity; ++i) {
        gcall<entry::libc_snprintf>(ctx, text, 32u, entry::report_local_addr_key_format, i);
        add_text(ctx, buf, text);
        add_text(ctx, buf, gcall<entry::inet_addr_to_text>(ctx, rd32(locals + report_local_list::addrs + 4u * i)));
    }
    add_text(ctx, buf, entry::report_local_port_key);
    gcall<entry::report_buffer_add_int>(ctx, buf, (u32)get(c, local_port));
    add_text(ctx, buf, entry::report_negotiation_key);
    add_text(ctx, buf, get(c, negotiation) != 0 ? entry::report_yes_text : entry::report_no_text);
    if (code != 0) {
        add_text(ctx, buf, entry::report_state_key);
        gcall<entry::report_buffer_add_int>(ctx, buf, code);
    }
    add_text(ctx, buf, entry::report_game_name_key);
    add_text(ctx, buf, c + game_name);
    if (get(c, address_cb) != 0) {
        add_text(ctx, buf, entry::report_public_addr_key);
        gcall<entry::report_buffer_add_int>(ctx, buf, get(c, public_addr));
        add_text(ctx, buf, entry::report_public_port_key);
        gcall<entry::report_buffer_add_int>(ctx, buf, (u32)get(c, public_port));
    }
    u32 out = buf;
    if (code == 2) {
        add_byte(buf, 0);
    } else {
        libc::memcpy(copy, buf, rb::size);
        gcall<entry::report_write_sections>(ctx, c, copy, 255u, 0u, 255u, 0u, 255u, 0u);
        if (full(copy)) {
            libc::memcpy(copy, buf, rb::size);
            gcall<entry::report_write_sections>(ctx, c, copy, 255u, 0u, 0u, 0u, 0u, 0u);
        }
        out = copy;
    }
    send_to(ctx, c, out, c + master_addr);
    const u32 t = now(ctx);
    set(c, last_send, t);
    set(c, last_heartbeat, t);
    if (code != 0) set(c, pending, 0);
}

// a0 = context: the 5-byte keep-alive to the master.
GUEST_FUNCTION_DIRECT(report_send_keepalive) {
    const u32 c = ctx.a0();
    GuestFrame frame(ctx, rb::size);
    write_header(c, frame.at(0), 8);
    send_to(ctx, c, frame.at(0), c + master_addr);
    set(c, last_send, now(ctx));
}

// a0 = context: the initial retries, the no-answer report, state changes held back, the
// 60-second heartbeat and the keep-alive after 20 s of silence.
GUEST_FUNCTION_DIRECT(report_heartbeat_timers) {
    const u32 c = ctx.a0();
    if (get(c, socket) == -1) return;
    const u32 t = now(ctx), last = get(c, last_heartbeat), age = t - last;
    if (get(c, master_state) > 0 && age >= 10001) {
        if (get(c, master_state) < 4) {
            gcall<entry::report_send_heartbeat>(ctx, c, 3u);
            set(c, master_state, get(c, master_state) + 1);
        } else {
            set(c, master_state, 0);
            gcall_addr(ctx, get(c, error_cb), 5u, u32{entry::report_no_answer_text}, get(c, user));
            return;
        }
    } else if (get(c, pending) != 0) {
        if (age >= 10001)
            gcall<entry::report_send_heartbeat>(ctx, c, 1u);
        else if (last == 0 || t < last)
            gcall<entry::report_send_heartbeat>(ctx, c, 0u);
    } else if (age >= 60001 || last == 0 || t < last) {
        gcall<entry::report_send_heartbeat>(ctx, c, 0u);
    }
    const u32 now_ms = now(ctx);
    if (now_ms - get(c, last_send) >= 20001) gcall<entry::report_send_keepalive>(ctx, c);
}

// a0 = context (0: the default).
GUEST_FUNCTION_DIRECT(report_state_changed) {
    const u32 c = context_or_default(ctx.a0());
    if (get(c, is_public) == 0) return;
    const u32 t = now(ctx);
    if (t - get(c, last_heartbeat) >= 10000) {
        gcall<entry::report_send_heartbeat>(ctx, c, 1u);
        set(c, pending, 0);
    } else {
        set(c, pending, 1);
    }
}

// ---- Query keys ----------------------------------------------------------------------------------
// a0 = context, a1 = reply, a2 = sender; v0 = 1 when a key (or 0 without protection) was added.
GUEST_FUNCTION_DIRECT(report_issue_query_key) {
    const u32 c = ctx.a0(), buf = ctx.a1(), sender = ctx.a2();
    if ((get(c, master_flags) & 0x80) == 0) return void(ctx.v0() = gcall<entry::report_buffer_add_int>(ctx, buf, 0u));
    u32 held = 0, free_entry = 0;
    for (u32 i = 0; i < query_key_count; ++i) {
        const u32 e = c + query_keys + i * query_key_entry::size;
        if (get(e, query_key_entry::address) == 0) {
            if (free_entry == 0) free_entry = e;
        } else if (get(e, query_key_entry::address) == sender_addr(sender) &&
                   get(e, query_key_entry::port) == sender_port(sender)) {
            ++held;
        }
    }
    if (held >= KEYS_PER_SENDER || free_entry == 0) return void(ctx.v0() = 0);
    libc::memcpy(free_entry + query_key_entry::sender, sender, net_sockaddr::size);
    set(free_entry, query_key_entry::issued, now(ctx));
    // A sender proves with the key that it receives at its address, so the key must not be
    // guessable: four bytes of the host's secure generator.
    u8 drawn[4];
    net_secure_random(drawn, sizeof drawn);
    const u32 key = (u32)drawn[0] | (u32)drawn[1] << 8 | (u32)drawn[2] << 16 | (u32)drawn[3] << 24;
    set(free_entry, query_key_entry::key, key);
    ctx.v0() = gcall<entry::report_buffer_add_int>(ctx, buf, key);
}

// a0 = context, a1 = sender, a2 = key; v0 = 1 when the sender held that key (it is used up).
GUEST_FUNCTION_DIRECT(report_take_query_key) {
    const u32 c = ctx.a0(), sender = ctx.a1(), key = ctx.a2();
    for (u32 i = 0; i < query_key_count; ++i) {
        const u32 e = c + query_keys + i * query_key_entry::size;
        if (get(e, query_key_entry::address) == 0 || get(e, query_key_entry::address) != sender_addr(sender) ||
            get(e, query_key_entry::port) != sender_port(sender) || get(e, query_key_entry::key) != key)
            continue;
        set(e, query_key_entry::port, (u16)0);
        set(e, query_key_entry::address, 0u);
        return void(ctx.v0() = 1);
    }
    ctx.v0() = 0;
}

// a0 = context: keys older than 4 s are dropped.
GUEST_FUNCTION_DIRECT(report_expire_query_keys) {
    const u32 c = ctx.a0(), t = now(ctx);
    for (u32 i = 0; i < query_key_count; ++i) {
        const u32 e = c + query_keys + i * query_key_entry::size;
        if (get(e, query_key_entry::address) != 0 && t - get(e, query_key_entry::issued) >= KEY_LIFETIME + 1) {
            set(e, query_key_entry::port, (u16)0);
            set(e, query_key_entry::address, 0u);
        }
    }
}

// ---- Client messages ------------------------------------------------------------------------------
// a0 = context, a1 = message key; v0 = 1 when one of the last ten messages had it.
GUEST_FUNCTION_DIRECT(report_message_seen) {
    const u32 c = ctx.a0(), key = ctx.a1();
    for (u32 i = 0; i < ring_size; ++i)
        if (rd32(c + ring + 4u * i) == key) return void(ctx.v0() = 1);
    i32 at = get(c, ring_index);
    at = at < 0 || at >= (i32)ring_size ? 0 : (at + 1) % (i32)ring_size;
    set(c, ring_index, at);
    wr32(c + ring + 4u * (u32)at, key);
    ctx.v0() = 0;
}

// a0 = context, a1 = data, a2 = length: a negotiation cookie, or a message for the game.
GUEST_FUNCTION_DIRECT(report_handle_client_message) {
    const u32 c = ctx.a0(), data = ctx.a1(), length = ctx.a2();
    bool cookie = length >= 10;
    for (u32 i = 0; cookie && i < sizeof kCookieMagic; ++i) cookie = rd8(data + i) == kCookieMagic[i];
    if (cookie) {
        const u32 value = net_be32_at(data + sizeof kCookieMagic);
        if (get(c, cookie_cb) != 0) gcall_addr(ctx, get(c, cookie_cb), value, get(c, user));
    } else if (get(c, message_cb) != 0) {
        gcall_addr(ctx, get(c, message_cb), data, length, get(c, user));
    }
}

// ---- The master's challenge ----------------------------------------------------------------------
// a0 = context, a1 = text (at most 12 hex digits, ended by a NUL): the address and port the
// master sees; the game hears of a change.
GUEST_FUNCTION_DIRECT(report_parse_public_address) {
    const u32 c = ctx.a0(), text = ctx.a1();
    GuestFrame frame(ctx, 8);
    wr32(frame.at(0), 0);
    wr32(frame.at(4), 0);
    gcall<entry::libc_sscanf>(ctx, text, entry::report_public_addr_format, frame.at(0), frame.at(4));
    const u32 host_order = rd32(frame.at(0));
    const u16 port = (u16)rd32(frame.at(4));
    if (host_order == 0 || port == 0) return;
    const u32 addr = host_order >> 24 | (host_order >> 8 & 0xFF00u) | (host_order << 8 & 0xFF0000u) | host_order << 24;
    if (addr == get(c, public_addr) && port == get(c, public_port)) return;
    set(c, public_addr, addr);
    set(c, public_port, port);
    if (get(c, address_cb) != 0) gcall_addr(ctx, get(c, address_cb), addr, (u32)port, get(c, user));
}

// a0 = key, a1 = key length (at least 1), a2 = data, a3 = length: RC4 whose index step also
// adds the data byte it is about to change.
GUEST_FUNCTION_DIRECT(report_challenge_scramble) {
    const u32 key = ctx.a0(), key_length = ctx.a1(), data = ctx.a2(), length = ctx.a3();
    if (key_length == 0) return;
    u8 s[256];
    for (u32 i = 0; i < 256; ++i) s[i] = (u8)i;
    u8 j = 0;
    for (u32 i = 0; i < 256; ++i) {
        j = (u8)(j + s[i] + rd8(key + i % key_length));
        std::swap(s[i], s[j]);
    }
    u8 a = 0, b = 0;
    for (u32 k = 0; k < length; ++k) {
        const u8 d = rd8(data + k);
        a = (u8)(a + 1 + d);
        b = (u8)(b + s[a]);
        std::swap(s[a], s[b]);
        wr8(data + k, (u8)(d ^ s[(u8)(s[a] + s[b])]));
    }
}

// a0 = data, a1 = length, a2 = output: standard Base64 without '=', then a NUL.
GUEST_FUNCTION_DIRECT(report_base64_encode) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const u32 data = ctx.a0(), length = ctx.a1();
    u32 out = ctx.a2();
    for (u32 i = 0; i < length; i += 3) {
        const u32 b0 = rd8(data + i), b1 = i + 1 < length ? rd8(data + i + 1) : 0u, b2 = i + 2 < length ? rd8(data + i + 2) : 0u;
        const u32 v = b0 << 16 | b1 << 8 | b2;
        for (u32 k = 0; k < 4; ++k) wr8(out++, (u8)kDigits[(v >> (18 - 6 * k)) & 63u]);
    }
    wr8(out, 0);
}

// a0 = context, a1 = reply, a2 = challenge, a3 = its length with the NUL: the scrambled and
// encoded challenge after the reply's header.
GUEST_FUNCTION_DIRECT(report_challenge_response) {
    const u32 c = ctx.a0(), buf = ctx.a1(), challenge = ctx.a2(), length = ctx.a3();
    if (length == 0 || length >= CHALLENGE_LIMIT || rd8(challenge + length - 1) != 0) return;
    GuestFrame frame(ctx, CHALLENGE_LIMIT);
    const u32 work = frame.at(0), n = length - 1;
    libc::memcpy(work, challenge, n);
    const u32 key_length = guest_strnlen(c + secret_key, text_room - 1);
    gcall<entry::report_challenge_scramble>(ctx, c + secret_key, key_length, work, n);
    // 88 characters at most for 65 bytes: well inside the reply.
    const u32 used = (u32)length_of(buf);
    gcall<entry::report_base64_encode>(ctx, work, n, buf + used);
    set_length(buf, (i32)(used + (n + 2) / 3 * 4 + 1));
}

// ---- Receiving -----------------------------------------------------------------------------------
// a0 = context (0: the default), a1 = data (a NUL follows it), a2 = length, a3 = sender.
GUEST_FUNCTION_DIRECT(report_handle_datagram) {
    const u32 c = context_or_default(ctx.a0()), data = ctx.a1(), sender = ctx.a3();
    const i32 length = (i32)ctx.a2();
    if (length <= 0 || rd8(data) == ';') return;
    bool magic = length >= 6;
    for (u32 i = 0; magic && i < sizeof kCookieMagic; ++i) magic = rd8(data + i) == kCookieMagic[i];
    if (magic) return void(gcall<entry::punch_handle_packet>(ctx, data, (u32)length, sender));
    if (length < (i32)HEADER_IN || get(data, in_header::magic_1) != 0xFE || get(data, in_header::magic_2) != 0xFD) return;
    if (get(c, master_state) > 0) set(c, master_state, 0);
    const u8 type = get(data, in_header::type);
    if (type > 9) return;
    GuestFrame frame(ctx, rb::size + 16);
    const u32 buf = frame.at(0), trailer = frame.at(rb::size);
    set(buf, out_header::type, type);
    for (u32 i = 0; i < 4; ++i) wr8(buf + out_header::key + i, rd8(data + in_header::key + i));
    set_length(buf, (i32)HEADER_OUT);
    u32 payload = data + HEADER_IN;
    u32 plen = (u32)length - HEADER_IN;
    if (type == 0) {
        if (get(c, master_flags) & 0x80) {
            if (plen < 4) return;
            const u32 key = net_be32_at(payload);
            if (gcall<entry::report_take_query_key>(ctx, c, sender, key) == 0) return;
            payload += 4, plen -= 4;
        }
        gcall<entry::report_answer_query>(ctx, c, buf, payload, plen, sender);
        return;
    }
    if (type == 9) {
        if (gcall<entry::report_issue_query_key>(ctx, c, buf, sender) != 0) send_to(ctx, c, buf, sender);
        return;
    }
    namespace m = report_master;
    if (type == m::challenge_type) {
        if (!key_matches(c, data)) return;
        if (plen >= 15) {
            // The trailer is read from a copy of its own bytes, so a conversion never runs past
            // the datagram.
            guest_fill(trailer, 0, 16);
            libc::memcpy(trailer, payload + plen - 15, 15);
            wr8(trailer + 15, 0);
            GuestFrame flags_frame(ctx, 4);
            wr32(flags_frame.at(0), get(c, master_flags));
            gcall<entry::libc_sscanf>(ctx, trailer, entry::report_flags_format, flags_frame.at(0));
            set(c, master_flags, (u8)rd32(flags_frame.at(0)));
            if (get(c, address_cb) != 0) gcall<entry::report_parse_public_address>(ctx, c, trailer + 2);
        }
        gcall<entry::report_challenge_response>(ctx, c, buf, payload, plen);
        send_to(ctx, c, buf, sender);
    } else if (type == m::error_type) {
        if (get(c, master_state) == -1 || !key_matches(c, data) || plen < 2) return;
        set(c, master_state, -1);
        gcall_addr(ctx, get(c, error_cb), (u32)(i32)(i8)rd8(payload), payload + 1, get(c, user));
    } else if (type == m::message_type) {
        if (!key_matches(c, data) || plen < 4) return;
        wr8(buf, 7);
        for (u32 i = 0; i < 4; ++i) add_byte(buf, rd8(payload + i));
        if (gcall<entry::report_message_seen>(ctx, c, rd32(payload)) == 0)
            gcall<entry::report_handle_client_message>(ctx, c, payload + 4, plen - 4);
        send_to(ctx, c, buf, sender);
    } else if (type == m::echo_type) {
        wr8(buf, 5);
        const u32 n = plen < 32 ? plen : 32;
        for (u32 i = 0; i < n; ++i) add_byte(buf, rd8(payload + i));
        send_to(ctx, c, buf, sender);
    } else if (type == m::ack_type) {
        send_to(ctx, c, buf, sender);
    }
}

// ---- Service and shutdown ------------------------------------------------------------------------
// a0 = context (0: the default).
GUEST_FUNCTION_DIRECT(report_think) {
    const u32 c = context_or_default(ctx.a0());
    if (get(c, is_public) != 0) gcall<entry::report_heartbeat_timers>(ctx, c);
    gcall<entry::report_expire_query_keys>(ctx, c);
    gcall<entry::punch_think>(ctx);
}

// a0 = context (0: the default): the exiting heartbeat, then the context ends. The socket stays
// the game's.
GUEST_FUNCTION_DIRECT(report_shutdown) {
    const u32 given = ctx.a0(), c = context_or_default(given);
    if (get(c, is_public) != 0) gcall<entry::report_send_heartbeat>(ctx, c, 2u);
    set(c, socket, -1);
    set(c, last_heartbeat, 0u);
    if (c != entry::report_default_context.get()) gcall<entry::net_free_through_hook>(ctx, c);
    gcall<entry::punch_shutdown>(ctx);
}
