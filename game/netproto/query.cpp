// Browsing: the query engine that asks listed servers for their values over UDP (at most a set
// number in flight), matches the answers to the servers, gives up on a server after 2500 ms, and
// the parsers that turn binary, text and echo answers into the servers' key/value tables.
//
// Answers come from anyone. A binary answer counts only when it echoes the 4 bytes of the query
// it answers (the send time), every text is found within the datagram before it is read, and one
// receive pass reads a bounded number of datagrams.
#include "game/netproto/query.h"
#include "game/netproto/report.h"
#include "game/netproto/servers.h"
#include "game/netlib/netlib.h"
#include "game/netproto/entries.h"
#include "game/netlib/entries.h"
#include "game/libc/entries.h"
#include "game/libc/libc.h"

namespace {
namespace qe = query_engine;
namespace sq = server_queue;
namespace sr = server_record;
namespace fa = server_flags_a;
namespace fb = server_flags_b;

constexpr u32 MAX_NAME = 100;  // a player or team key name with its NUL

u32 now(CpuContext& ctx) { return gcall<entry::net_now_ms>(ctx); }
u32 text_of(query_config::Text t) { return entry::query_config + query_config::text(t); }
u32 split_key() { return entry::report_split_key_text; }

u8 flags(u32 server) { return get(server, sr::flags_a); }
void set_flags(u32 server, u8 v) { set(server, sr::flags_a, v); }

void notify(CpuContext& ctx, u32 engine, u32 status, u32 server) {
    const u32 cb = get(engine, qe::callback);
    if (cb != 0) gcall_addr(ctx, cb, engine, status, server, get(engine, qe::user));
}

// The end of the NUL-terminated text at `at` when its NUL lies before `end`, else 0.
u32 text_end(u32 at, u32 end) {
    for (u32 p = at; p < end; ++p)
        if (rd8(p) == 0) return p;
    return 0;
}

// The send time as it went out in the query: four bytes, least significant first.
bool echoes_send_time(u32 at, u32 server) {
    const u32 t = (u32)get(server, sr::time);
    for (u32 i = 0; i < 4; ++i)
        if (rd8(at + i) != (u8)(t >> (8 * i))) return false;
    return true;
}

void store(CpuContext& ctx, u32 server, u32 key, u32 value) {
    gcall<entry::server_record_set_value>(ctx, server, key, value);
}
// A player or team value: stored under the key the game's format makes of name and index.
void store_indexed(CpuContext& ctx, u32 server, u32 name, u32 index, u32 value) {
    GuestFrame frame(ctx, 128);
    gcall<entry::libc_snprintf>(ctx, frame.at(0), 128u, text_of(query_config::indexed_key_format), name, index);
    store(ctx, server, frame.at(0), value);
}
bool reserved(CpuContext& ctx, u32 key) { return gcall<entry::key_name_is_reserved>(ctx, key) != 0; }

// Whether `text` (NUL-terminated) stands anywhere in the `length` bytes at `data`.
bool contains(u32 data, u32 length, u32 text) {
    const u32 n = libc::strlen(text);
    if (n == 0 || n > length) return n == 0;
    for (u32 i = 0; i + n <= length; ++i) {
        u32 k = 0;
        while (k < n && rd8(data + i + k) == rd8(text + k)) ++k;
        if (k == n) return true;
    }
    return false;
}

void make_sockaddr(u32 rec, u32 addr, u16 port_net) {
    guest_fill(rec, 0, net_sockaddr::size);
    set(rec, net_sockaddr::length, (u8)net_sockaddr::size);
    set(rec, net_sockaddr::family, (u8)2);
    set(rec, net_sockaddr::port, port_net);
    set(rec, net_sockaddr::addr, addr);
}
u32 sockaddr_addr(u32 rec) { return get(rec, net_sockaddr::addr); }
}  // namespace

// ---- Queues ----------------------------------------------------------------------------------------
// a0 = queue, a1 = server.
GUEST_FUNCTION_DIRECT(server_queue_append) {
    const u32 q = ctx.a0(), s = ctx.a1();
    set(s, sr::link, 0u);
    if (get(q, sq::tail) != 0) set(get(q, sq::tail), sr::link, s);
    else set(q, sq::head, s);
    set(q, sq::tail, s);
    set(q, sq::count, get(q, sq::count) + 1);
}
GUEST_FUNCTION_DIRECT(server_queue_push_front) {
    const u32 q = ctx.a0(), s = ctx.a1();
    set(s, sr::link, get(q, sq::head));
    set(q, sq::head, s);
    if (get(q, sq::tail) == 0) set(q, sq::tail, s);
    set(q, sq::count, get(q, sq::count) + 1);
}
// a0 = queue; v0 = its first server, unlinked, or 0.
GUEST_FUNCTION_DIRECT(server_queue_pop) {
    const u32 q = ctx.a0(), s = get(q, sq::head);
    if (s == 0) return void(ctx.v0() = 0);
    set(q, sq::head, get(s, sr::link));
    if (get(q, sq::head) == 0) set(q, sq::tail, 0u);
    set(q, sq::count, get(q, sq::count) - 1);
    ctx.v0() = s;
}
// a0 = queue, a1 = server; v0 = 1 when it was there and is out.
GUEST_FUNCTION_DIRECT(server_queue_remove) {
    const u32 q = ctx.a0(), s = ctx.a1();
    u32 prev = 0;
    for (u32 at = get(q, sq::head); at != 0; prev = at, at = get(at, sr::link)) {
        if (at != s) continue;
        const u32 next = get(s, sr::link);
        if (prev != 0) set(prev, sr::link, next);
        else set(q, sq::head, next);
        if (get(q, sq::tail) == s) set(q, sq::tail, prev);
        set(q, sq::count, get(q, sq::count) - 1);
        return void(ctx.v0() = 1);
    }
    ctx.v0() = 0;
}
GUEST_FUNCTION_DIRECT(server_queue_clear) {
    const u32 q = ctx.a0();
    set(q, sq::head, 0u);
    set(q, sq::tail, 0u);
    set(q, sq::count, 0);
}

// ---- Checksum --------------------------------------------------------------------------------------
// a0 = data, a1 = length; v0 = the Internet checksum (16-bit words as they lie in memory).
GUEST_FUNCTION_DIRECT(net_internet_checksum) {
    const u32 data = ctx.a0(), length = ctx.a1();
    u32 sum = 0;
    u32 i = 0;
    for (; i + 1 < length; i += 2) sum += rd16(data + i);
    if (i < length) sum += rd8(data + i);
    sum = (sum >> 16) + (sum & 0xFFFF);
    sum += sum >> 16;
    ctx.v0() = (~sum) & 0xFFFFu;
}

// ---- Parsers ---------------------------------------------------------------------------------------
// a0 = key text; v0 = 1 when it is the name of key id 31 or 32.
GUEST_FUNCTION_DIRECT(key_name_is_reserved) {
    const u32 key = ctx.a0();
    ctx.v0() = 0;
    if (key == 0) return;
    for (u32 id = 31; id <= 32; ++id) {
        const u32 name = rd32(entry::report_key_names + 4u * id);
        if (name != 0 && libc::strcmp(key, name) == 0) return void(ctx.v0() = 1);
    }
}

// a0 = text or 0 (go on after the last token), a1 = delimiter; v0 = the next token or 0 when it
// is empty. The delimiter after a token becomes its NUL.
GUEST_FUNCTION_DIRECT(text_tokenize) {
    const u8 delim = (u8)ctx.a1();
    u32 at = ctx.a0() != 0 ? ctx.a0() : entry::query_token_pos.get();
    if (at == 0) return void(ctx.v0() = 0);
    if (rd8(at) == 0 || rd8(at) == delim) {
        entry::query_token_pos.set(rd8(at) == delim ? at + 1 : at);
        return void(ctx.v0() = 0);
    }
    const u32 token = at;
    while (rd8(at) != 0 && rd8(at) != delim) ++at;
    if (rd8(at) == delim) wr8(at++, 0);
    entry::query_token_pos.set(at);
    ctx.v0() = token;
}

namespace {
// The answer to this server's query is in: flags, ping, out of the queue, and the owner hears.
void complete(CpuContext& ctx, u32 engine, u32 server) {
    set_flags(server, (u8)(flags(server) & ~(fa::basic_pending | fa::full_pending)));
    const u32 t = now(ctx);
    set(server, sr::time, (i32)(t - (u32)get(server, sr::time)));
    gcall<entry::server_queue_remove>(ctx, engine + qe::pending, server);
    notify(ctx, engine, qe::done, server);
}
}  // namespace

// a0 = server, a1 = payload, a2 = length: a whole reply to a query of every key.
GUEST_FUNCTION_DIRECT(query_parse_full_reply) {
    const u32 server = ctx.a0(), data = ctx.a1(), end = data + ctx.a2();
    u32 at = data;
    if (at < end && rd8(at) != 0) {
        for (;;) {
            const u32 key_end = text_end(at, end);
            if (key_end == 0) return;
            if (key_end == at) break;
            const u32 value = key_end + 1, value_end = text_end(value, end);
            if (value_end == 0) return;
            if (!reserved(ctx, at)) store(ctx, server, at, value);
            at = value_end + 1;
        }
    }
    ++at;  // the empty key that ends the server's pairs
    u32 names[MAX_NAME];
    for (u32 section = 1; section <= 2; ++section) {
        if (at + 2 > end) return;
        const u32 items = net_be16_at(at);
        at += 2;
        u32 count = 0;
        for (;;) {
            const u32 name_end = text_end(at, end);
            if (name_end == 0 || name_end + 1 - at > MAX_NAME) return;
            if (name_end == at) break;
            if (count == MAX_NAME) return;  // more names than a datagram of sane ones holds
            names[count++] = at;
            at = name_end + 1;
        }
        ++at;
        for (u32 item = 0; item < items && count != 0; ++item)
            for (u32 k = 0; k < count; ++k) {
                const u32 value_end = text_end(at, end);
                if (value_end == 0) return;
                store_indexed(ctx, server, names[k], item, at);
                at = value_end + 1;
            }
    }
}

// a0 = server, a1 = payload, a2 = length: one packet of a split reply.
GUEST_FUNCTION_DIRECT(query_parse_split_packet) {
    const u32 server = ctx.a0(), data = ctx.a1(), end = data + ctx.a2();
    const u32 head_end = text_end(data, end);
    if (head_end == 0 || libc::strncasecmp(data, split_key(), 8) != 0) return;
    u32 at = head_end + 1;
    if (at >= end) return;
    const u8 number = rd8(at++);
    const u32 n = number & 0x7Fu;
    if (n > 7) return;
    u8 mask = (u8)(get(server, sr::split_mask) | 1u << n);
    if (number & 0x80) mask = (u8)(mask | (0xFFu << n));
    set(server, sr::split_mask, mask);
    while (at < end) {
        const u32 section = rd8(at++);
        if (section > 2) return;
        for (;;) {
            const u32 name_end = text_end(at, end);
            if (name_end == 0) return;
            const u32 name = at;
            at = name_end + 1;
            if (name_end == name) break;
            if (section == 0) {
                const u32 value_end = text_end(at, end);
                if (value_end == 0) return;
                if (!reserved(ctx, name)) store(ctx, server, name, at);
                at = value_end + 1;
                continue;
            }
            if (at >= end) return;
            u32 index = rd8(at++);
            for (;;) {
                const u32 value_end = text_end(at, end);
                if (value_end == 0) return;
                const u32 value = at;
                at = value_end + 1;
                if (value_end == value) break;
                store_indexed(ctx, server, name, index++, value);
            }
        }
    }
}

// a0 = engine, a1 = server, a2 = datagram, a3 = length: an answer to a binary query.
GUEST_FUNCTION_DIRECT(query_parse_binary_reply) {
    const u32 engine = ctx.a0(), server = ctx.a1(), data = ctx.a2(), length = ctx.a3();
    if (length < 5) return;
    const u8 type = rd8(data);
    if ((type != 0 && type != 9) || !echoes_send_time(data + 1, server)) return;
    const u32 payload = data + 5, size = length - 5, end = payload + size;
    const u8 f = flags(server);
    if (f & fa::key_first) {
        set_flags(server, (u8)(f & ~fa::key_first));
        if (size == 0) return complete(ctx, engine, server);
        if (text_end(payload, end + 1) == 0) return;  // the reader's NUL ends the number
        set(server, sr::query_key, (i32)libc::strtoul(payload, 0u, 10));
        gcall<entry::server_queue_remove>(ctx, engine + qe::pending, server);
        gcall<entry::query_engine_send>(ctx, engine, server);
        return notify(ctx, engine, qe::keyed_again, server);
    }
    if (f & fa::basic_pending) {
        u32 at = payload;
        const u32 keys = (u32)get(engine, qe::key_count);
        for (u32 k = 0; k < keys && k < qe::key_capacity; ++k) {
            const u32 value_end = text_end(at, end);
            if (value_end == 0) break;
            const u32 name = rd32(entry::report_key_names + 4u * rd8(engine + qe::key_ids + k));
            if (name != 0 && !reserved(ctx, name)) store(ctx, server, name, at);
            at = value_end + 1;
        }
        set_flags(server, (u8)(flags(server) | fa::basic | fa::pinged));
        return complete(ctx, engine, server);
    }
    if (size < 8 || libc::strncmp(payload, split_key(), 8) != 0) {
        gcall<entry::query_parse_full_reply>(ctx, server, payload, size);
    } else {
        gcall<entry::query_parse_split_packet>(ctx, server, payload, size);
        if (get(server, sr::split_mask) != 0xFF) return;
    }
    set_flags(server, (u8)(flags(server) | fa::basic | fa::full | fa::pinged));
    complete(ctx, engine, server);
}

// a0 = server, a1 = text (written into: backslashes become NULs): its "\key\value" pairs.
GUEST_FUNCTION_DIRECT(query_parse_text_pairs) {
    const u32 server = ctx.a0(), text = ctx.a1();
    if (rd8(text) == 0) return;
    u32 key = gcall<entry::text_tokenize>(ctx, text + 1, (u32)'\\');
    while (key != 0) {
        u32 value = gcall<entry::text_tokenize>(ctx, 0u, (u32)'\\');
        if (value == 0) value = text_of(query_config::empty_value);
        if (libc::strcmp(key, text_of(query_config::ignored_key_1)) != 0 &&
            libc::strcmp(key, text_of(query_config::ignored_key_2)) != 0 && !reserved(ctx, key))
            store(ctx, server, key, value);
        key = gcall<entry::text_tokenize>(ctx, 0u, (u32)'\\');
    }
}

// a0 = engine, a1 = server, a2 = datagram (NUL after it), a3 = length: a text answer.
GUEST_FUNCTION_DIRECT(query_parse_text_reply) {
    const u32 engine = ctx.a0(), server = ctx.a1(), data = ctx.a2(), length = ctx.a3();
    const bool whole = contains(data, length, text_of(query_config::final_marker));
    gcall<entry::query_parse_text_pairs>(ctx, server, data);
    if (!whole) return;
    set_flags(server, (u8)(flags(server) | ((flags(server) & fa::basic_pending) ? 0x41 : 0x42)));
    complete(ctx, engine, server);
}

// a0 = engine, a1 = server, a2 = IPv4 packet, a3 = length; v0 = 1 when it is this server's echo
// reply (the server is then done).
GUEST_FUNCTION_DIRECT(query_check_echo_reply) {
    const u32 engine = ctx.a0(), server = ctx.a1(), data = ctx.a2(), length = ctx.a3();
    ctx.v0() = 0;
    if (length < 1) return;
    const u32 header = (rd8(data) & 0x0Fu) * 4u, icmp = data + header;
    if (length < header + icmp_echo::size) return;
    if (get(icmp, icmp_echo::type) != 0 || !echoes_send_time(icmp + icmp_echo::send_time, server)) return;
    if (get(icmp, icmp_echo::port) != get(server, sr::public_port) || get(icmp, icmp_echo::addr) != get(server, sr::public_addr))
        return;
    const u32 t = now(ctx);
    set(server, sr::time, (i32)(t - (u32)get(server, sr::time)));
    set_flags(server, (u8)((flags(server) & ~fa::echo_pending) | fa::pinged));
    gcall<entry::server_queue_remove>(ctx, engine + qe::pending, server);
    notify(ctx, engine, qe::done, server);
    ctx.v0() = 1;
}

// ---- The engine ------------------------------------------------------------------------------------
// a0 = engine, a1 = max pending, a2 = protocol, a3 = LAN flag, t0 = callback, t1 = user.
GUEST_FUNCTION_DIRECT(query_engine_init) {
    const u32 e = ctx.a0();
    if (ctx.a3() == 0 && entry::net_avail_status.get() != 1) return;
    gcall<entry::net_startup>(ctx);
    set(e, qe::max_pending, (i32)ctx.a1());
    set(e, qe::protocol, (i32)ctx.a2());
    set(e, qe::callback, ctx.t0());
    set(e, qe::user, ctx.t1());
    set(e, qe::key_count, 0);
    set(e, qe::own_addr, 0u);
    set(e, qe::udp_socket, (i32)gsyscall<sys::sceNetInetSocket>(ctx, 2u, 2u, 17u));
    set(e, qe::icmp_socket, (i32)gsyscall<sys::sceNetInetSocket>(ctx, 2u, 3u, 1u));
    gcall<entry::query_engine_clear_queues>(ctx, e);
}

GUEST_FUNCTION_DIRECT(query_engine_shutdown) {
    const u32 e = ctx.a0();
    if (get(e, qe::udp_socket) >= 0) gsyscall<sys::sceNetInetClose>(ctx, (u32)get(e, qe::udp_socket));
    if (get(e, qe::icmp_socket) >= 0) gsyscall<sys::sceNetInetClose>(ctx, (u32)get(e, qe::icmp_socket));
    set(e, qe::udp_socket, -1);
    set(e, qe::icmp_socket, -1);
    gcall<entry::query_engine_clear_queues>(ctx, e);
}

GUEST_FUNCTION_DIRECT(query_engine_clear_queues) {
    const u32 e = ctx.a0();
    gcall<entry::server_queue_clear>(ctx, e + qe::pending);
    gcall<entry::server_queue_clear>(ctx, e + qe::waiting);
}

GUEST_FUNCTION_DIRECT(query_engine_set_own_address) { set(ctx.a0(), qe::own_addr, ctx.a1()); }

// a0 = engine, a1 = key id: one more key of a basic query (at most 20).
GUEST_FUNCTION_DIRECT(query_engine_add_key) {
    const u32 e = ctx.a0();
    const i32 n = get(e, qe::key_count);
    if (n < 0 || n >= (i32)qe::key_capacity) return;
    wr8(e + qe::key_ids + (u32)n, (u8)ctx.a1());
    set(e, qe::key_count, n + 1);
}

// a0 = engine, a1 = server, a2 = front flag, a3 = kind (0 basic, 1 full, 2 echo), t0 = need-key flag.
GUEST_FUNCTION_DIRECT(query_engine_add_server) {
    const u32 e = ctx.a0(), s = ctx.a1(), front = ctx.a2(), kind = ctx.a3(), need_key = ctx.t0();
    set_flags(s, (u8)(flags(s) & (fa::basic | fa::full | fa::pinged)));
    set(s, sr::split_mask, (u8)0);
    set(s, sr::query_key, 0);
    static constexpr u8 kind_bits[3] = {fa::basic_pending, fa::full_pending, fa::echo_pending};
    if (kind > 2) return;
    u8 f = (u8)(flags(s) | kind_bits[kind]);
    if (kind < 2 && need_key != 0) f |= fa::key_first;
    set_flags(s, f);
    if (get(e + qe::pending, sq::count) < get(e, qe::max_pending))
        gcall<entry::query_engine_send>(ctx, e, s);
    else if (front != 0)
        gcall<entry::server_queue_push_front>(ctx, e + qe::waiting, s);
    else
        gcall<entry::server_queue_append>(ctx, e + qe::waiting, s);
}

GUEST_FUNCTION_DIRECT(query_engine_remove_server) {
    const u32 e = ctx.a0(), s = ctx.a1();
    if (gcall<entry::server_queue_remove>(ctx, e + qe::pending, s) == 0)
        gcall<entry::server_queue_remove>(ctx, e + qe::waiting, s);
}

// a0 = engine, a1 = server: its query goes out now and it joins the pending queue.
GUEST_FUNCTION_DIRECT(query_engine_send) {
    const u32 e = ctx.a0(), s = ctx.a1();
    const u32 t = now(ctx);
    set(s, sr::time, (i32)t);
    GuestFrame frame(ctx, 96 + net_sockaddr::size);
    const u32 out = frame.at(0), to = frame.at(96);
    u32 n = 0;
    const auto put = [&](u8 b) { wr8(out + n++, b); };
    const auto put_time = [&] {
        for (u32 i = 0; i < 4; ++i) put((u8)(t >> (8 * i)));
    };
    const u8 f = flags(s), fb_ = get(s, sr::flags_b);
    if (f & fa::echo_pending) {
        put(8), put(0), put(0), put(0);
        put_time();
        wr32(out + n, get(s, sr::public_addr));  // the public address and port as stored
        wr16(out + n + 4, get(s, sr::public_port));
        n += 6;
        set(out, icmp_echo::checksum, (u16)gcall<entry::net_internet_checksum>(ctx, out, icmp_echo::size));
        make_sockaddr(to, (fb_ & fb::has_echo) ? get(s, sr::echo_addr) : get(s, sr::public_addr), 0);
        gsyscall<sys::sceNetInetSendto>(ctx, (u32)get(e, qe::icmp_socket), out, n, 0u, to, net_sockaddr::size);
    } else {
        if (get(e, qe::protocol) == 1) {
            put(0xFE), put(0xFD);
            if (f & fa::key_first) {
                put(9);
                put_time();
            } else {
                put(0);
                put_time();
                const u32 key = (u32)get(s, sr::query_key);
                if (key != 0)
                    for (u32 i = 0; i < 4; ++i) put((u8)(key >> (24 - 8 * i)));
                if (f & fa::basic_pending) {
                    const u32 keys = (u32)get(e, qe::key_count);
                    put((u8)keys);
                    for (u32 k = 0; k < keys && k < qe::key_capacity; ++k) put(rd8(e + qe::key_ids + k));
                    put(0), put(0);
                } else {
                    put(0xFF), put(0xFF), put(0xFF), put(0x01);
                }
            }
        } else {
            const bool basic = (f & fa::basic_pending) != 0;
            n = basic ? 13u : 8u;
            libc::memcpy(out, text_of(basic ? query_config::basic_request : query_config::status_request), n);
        }
        const bool inside = get(s, sr::public_addr) == get(e, qe::own_addr) && (fb_ & fb::has_private);
        make_sockaddr(to, inside ? get(s, sr::private_addr) : get(s, sr::public_addr),
                      inside ? get(s, sr::private_port) : get(s, sr::public_port));
        gsyscall<sys::sceNetInetSendto>(ctx, (u32)get(e, qe::udp_socket), out, n, 0u, to, net_sockaddr::size);
    }
    gcall<entry::server_queue_append>(ctx, e + qe::pending, s);
}

GUEST_FUNCTION_DIRECT(query_engine_send_waiting) {
    const u32 e = ctx.a0();
    while (get(e + qe::pending, sq::count) < get(e, qe::max_pending) && get(e + qe::waiting, sq::count) > 0) {
        const u32 s = gcall<entry::server_queue_pop>(ctx, e + qe::waiting);
        if (s == 0) break;
        gcall<entry::query_engine_send>(ctx, e, s);
    }
}

// a0 = engine, a1 = echo flag: reads what waits on that socket (a bounded number of datagrams)
// and hands each to the pending server it answers.
GUEST_FUNCTION_DIRECT(query_engine_receive) {
    const u32 e = ctx.a0(), echo = ctx.a1();
    const i32 sock = echo != 0 ? get(e, qe::icmp_socket) : get(e, qe::udp_socket);
    if (sock < 0) return;
    const u32 buf = entry::query_recv_buffer;
    GuestFrame frame(ctx, net_sockaddr::size + 4);
    const u32 from = frame.at(0), from_len = frame.at(net_sockaddr::size);
    for (u32 read = 0; read < qe::reads_per_pass && gcall<entry::net_socket_readable>(ctx, (u32)sock) != 0; ++read) {
        wr32(from_len, net_sockaddr::size);
        const i32 n = (i32)gsyscall<sys::sceNetInetRecvfrom>(ctx, (u32)sock, buf, qe::receive_room, 0u, from, from_len);
        if (n < 0) break;
        wr8(buf + (u32)n, 0);
        const u32 addr = sockaddr_addr(from);
        const u16 port = get(from, net_sockaddr::port);
        for (u32 s = get(e + qe::pending, sq::head); s != 0;) {
            const u32 next = get(s, sr::link);
            if (echo != 0) {
                const bool match = ((get(s, sr::flags_b) & fb::has_echo) && addr == get(s, sr::echo_addr)) ||
                                   addr == get(s, sr::public_addr);
                if (match && gcall<entry::query_check_echo_reply>(ctx, e, s, buf, (u32)n) != 0) break;
            } else {
                const bool direct = addr == get(s, sr::public_addr) && port == get(s, sr::public_port);
                const bool inside = get(s, sr::public_addr) == get(e, qe::own_addr) &&
                                    (get(s, sr::flags_b) & fb::has_private) && addr == get(s, sr::private_addr) &&
                                    port == get(s, sr::private_port);
                if (direct || inside) {
                    if (get(e, qe::protocol) == 1) gcall<entry::query_parse_binary_reply>(ctx, e, s, buf, (u32)n);
                    else gcall<entry::query_parse_text_reply>(ctx, e, s, buf, (u32)n);
                    break;
                }
            }
            s = next;
        }
    }
}

// Servers whose 2500 ms have run out: timed out, ping 2500, out of the queue, the owner told.
// The server leaves the queue before its owner hears of it: the owner's callback runs game code
// that may take the server out itself or queue it again, and a pop after the callback would then
// take some other server off the head.
GUEST_FUNCTION_DIRECT(query_engine_expire) {
    const u32 e = ctx.a0();
    for (u32 s = get(e + qe::pending, sq::head); s != 0; s = get(e + qe::pending, sq::head)) {
        const u32 t = now(ctx);
        if (t - (u32)get(s, sr::time) <= qe::timeout_ms) break;
        set_flags(s, (u8)((flags(s) | fa::timed_out) & ~(fa::basic_pending | fa::full_pending | fa::echo_pending)));
        set(s, sr::time, (i32)qe::timeout_ms);
        gcall<entry::server_queue_pop>(ctx, e + qe::pending);
        notify(ctx, e, qe::timed_out, s);
    }
}

GUEST_FUNCTION_DIRECT(query_engine_think) {
    const u32 e = ctx.a0();
    if (get(e + qe::pending, sq::count) == 0) return;
    gcall<entry::query_engine_receive>(ctx, e, 0u);
    gcall<entry::query_engine_receive>(ctx, e, 1u);
    gcall<entry::query_engine_expire>(ctx, e);
    if (get(e + qe::waiting, sq::count) != 0) gcall<entry::query_engine_send_waiting>(ctx, e);
    if (get(e + qe::pending, sq::count) == 0) notify(ctx, e, qe::all_done, 0u);
}
