// The browser's list client: one TCP connection to the list service, the list request, the
// enciphered answer parsed into server records, the messages the service pushes afterwards and
// the relay of short messages to listed servers; and the LAN search, which broadcasts probes
// instead and lists every address that replies.
//
// Everything read from the service is bounded: each item is parsed only once all of its bytes
// lie in the receive buffer, texts are searched within the buffered bytes, one answer lists at
// most `max_listed` servers and one LAN search adds at most `max_lan_added`; a LAN step reads a
// bounded number of datagrams.
#include "game/netproto/srvlist.h"
#include "game/netproto/servers.h"
#include "game/netlib/containers.h"
#include "game/netlib/netlib.h"
#include "game/netproto/entries.h"
#include "game/netlib/entries.h"
#include "game/libc/entries.h"
#include "game/libc/libc.h"

namespace {
namespace lc = server_list_client;
namespace cfg = srvlist_config;
namespace res = srvlist_result;
namespace ki = list_key_info;
namespace sr = server_record;

u32 now(CpuContext& ctx) { return gcall<entry::net_now_ms>(ctx); }
u16 net_order(u16 v) { return (u16)(v >> 8 | v << 8); }

void notify(CpuContext& ctx, u32 client, u32 event, u32 server) {
    const u32 cb = get(client, lc::callback);
    if (cb != 0) gcall_addr(ctx, cb, client, event, server, get(client, lc::user));
}
// A callback may close the client: its buffer is gone then and parsing must stop.
bool closed(u32 client) { return get(client, lc::recv_buffer) == 0; }

u32 server_count(u32 client) {
    const u32 list = get(client, lc::servers);
    return list == 0 ? 0u : (u32)get(list, net_array::count);
}
u32 key_count(u32 client) {
    const u32 keys = get(client, lc::keys);
    return keys == 0 ? 0u : (u32)get(keys, net_array::count);
}
u32 key_at(u32 client, u32 i) { return get(get(client, lc::keys), net_array::data) + i * ki::size; }

u32 be16(u32 at) { return net_be16_at(at); }
u32 be32(u32 at) { return net_be32_at(at); }

// Bytes the text at `at` takes with its terminator, or -1 when no terminator comes within n bytes.
i32 text_span(u32 at, i32 n) {
    for (i32 i = 0; i < n; ++i)
        if (rd8(at + (u32)i) == 0) return i + 1;
    return -1;
}

void make_sockaddr(u32 rec, u32 addr, u16 port_net) {
    guest_fill(rec, 0, net_sockaddr::size);
    set(rec, net_sockaddr::length, (u8)net_sockaddr::size);
    set(rec, net_sockaddr::family, (u8)2);
    set(rec, net_sockaddr::port, port_net);
    set(rec, net_sockaddr::addr, addr);
}

i32 send_bytes(CpuContext& ctx, u32 client, u32 data, u32 length) {
    const i32 sock = get(client, lc::socket);
    if (sock < 0) return -1;
    return (i32)gsyscall<sys::sceNetInetSend>(ctx, (u32)sock, data, length, 0u);
}


u32 fixed_size(u8 f) {
    return 5u + ((f & 0x02) ? 4u : 0u) + ((f & 0x08) ? 4u : 0u) + ((f & 0x10) ? 2u : 0u) + ((f & 0x20) ? 2u : 0u);
}

// Bytes the key values of one entry take from `data` (n bytes buffered), or -1 while they are
// incomplete. In the list form a text value is a popular-value index (0xFF: the text follows) and
// a key of a type above 2 counts as incomplete; in the inline form the text itself stands there
// and such a key has no bytes.
i32 values_span(u32 client, u32 data, i32 n, bool index_form) {
    i32 at = 0;
    const u32 keys = key_count(client);
    for (u32 k = 0; k < keys; ++k) {
        const i32 type = get(key_at(client, k), ki::type);
        if (type == 1 || type == 2) {
            at += type;
        } else if (type == 0) {
            bool text = true;
            if (index_form) {
                if (at >= n) return -1;
                text = rd8(data + (u32)at) == 0xFF;
                ++at;
            }
            if (text) {
                const i32 t = text_span(data + (u32)at, n - at);
                if (t < 0) return -1;
                at += t;
            }
        } else if (index_form) {
            return -1;
        }
        if (at > n) return -1;
    }
    return at;
}

// Bytes a run of key/value text pairs ended by an empty key takes, or -1 while it is incomplete.
i32 rules_span(u32 data, i32 n) {
    i32 at = 0;
    for (;;) {
        if (at >= n) return -1;
        if (rd8(data + (u32)at) == 0) return at + 1;
        for (int text = 0; text < 2; ++text) {
            const i32 t = text_span(data + (u32)at, n - at);
            if (t < 0) return -1;
            at += t;
        }
    }
}

// Bytes one whole entry takes, or 0 while it is incomplete.
i32 entry_span(u32 client, u32 data, i32 n, bool index_form) {
    if (n < 1) return 0;
    const u8 f = rd8(data);
    i32 at = (i32)fixed_size(f);
    if (n < at) return 0;
    if (f & 0x40) {
        const i32 v = values_span(client, data + (u32)at, n - at, index_form);
        if (v < 0) return 0;
        at += v;
    }
    if (f & 0x80) {
        const i32 r = rules_span(data + (u32)at, n - at);
        if (r < 0) return 0;
        at += r;
    }
    return at;
}

// The address and port (both network order) an entry names; the default port stands in for
// a missing one.
void entry_address(u32 client, u32 data, u32* addr, u16* port) {
    *addr = rd32(data + srvlist_entry::addr);
    *port = (get(data, srvlist_entry::flags) & srvlist_entry::HAS_PORT) ? rd16(data + srvlist_entry::port)
                                                                         : get(client, lc::default_port);
}

// Whether one more server may join the list (a new record is freed when not).
bool room_for_one(u32 client) { return server_count(client) < res::max_listed; }
}  // namespace

// ---- Entries ---------------------------------------------------------------------------------------
// a0 = flag byte; v0 = bytes of the entry's fixed part.
GUEST_FUNCTION_DIRECT(srvlist_entry_size) { ctx.v0() = fixed_size((u8)ctx.a0()); }

// a0 = text, a1 = bytes there; v0 = its size with the terminator, or -1 when none comes within them.
GUEST_FUNCTION_DIRECT(bounded_text_length) { ctx.v0() = (u32)text_span(ctx.a0(), (i32)ctx.a1()); }

// a0 = client, a1 = values, a2 = bytes there; v0 = 1 when one entry's list-form values are all in.
GUEST_FUNCTION_DIRECT(srvlist_check_values) {
    ctx.v0() = values_span(ctx.a0(), ctx.a1(), (i32)ctx.a2(), true) >= 0 ? 1u : 0u;
}

// a0 = pairs, a1 = bytes there; v0 = 1 when the run and its empty key are all in.
GUEST_FUNCTION_DIRECT(srvlist_check_rules) { ctx.v0() = rules_span(ctx.a0(), (i32)ctx.a1()) >= 0 ? 1u : 0u; }

// a0 = client, a1 = entry, a2 = bytes there, a3 = address out, t0 = port out (needs 5 bytes).
GUEST_FUNCTION_DIRECT(srvlist_read_address) {
    if ((i32)ctx.a2() < 5) return;
    u32 addr;
    u16 port;
    entry_address(ctx.a0(), ctx.a1(), &addr, &port);
    wr32(ctx.a3(), addr);
    wr16(ctx.t0(), port);
}

// a0 = client, a1 = server, a2 = entry, a3 = bytes there, t0 = 1 list form, 0 inline form;
// v0 = bytes read (0 when the entry is not all there: nothing is stored then).
GUEST_FUNCTION_DIRECT(srvlist_read_entry) {
    const u32 client = ctx.a0(), s = ctx.a1(), data = ctx.a2();
    const i32 n = (i32)ctx.a3();
    const bool index_form = ctx.t0() != 0;
    const i32 span = entry_span(client, data, n, index_form);
    if (span == 0) return void(ctx.v0() = 0);
    const u8 f = rd8(data);
    set(s, sr::flags_b, f);
    u32 at = 5 + ((f & 0x10) ? 2u : 0u);
    const u16 default_port = get(client, lc::default_port);
    u32 private_addr = 0;
    u16 private_port = default_port;
    if (f & 0x02) private_addr = rd32(data + at), at += 4;
    if (f & 0x20) private_port = rd16(data + at), at += 2;
    gcall<entry::server_record_set_private_address>(ctx, s, private_addr, (u32)private_port);
    if (f & 0x08) {
        gcall<entry::server_record_set_echo_address>(ctx, s, rd32(data + at));
        at += 4;
    }
    u8 flags_a = get(s, sr::flags_a);
    if (f & 0x40) {
        const u32 keys = key_count(client);
        for (u32 k = 0; k < keys; ++k) {
            const u32 name = get(key_at(client, k), ki::name);
            const i32 type = get(key_at(client, k), ki::type);
            if (type == 1) {
                gcall<entry::server_record_set_int>(ctx, s, name, (u32)rd8(data + at));
                at += 1;
            } else if (type == 2) {
                gcall<entry::server_record_set_int>(ctx, s, name, be16(data + at));
                at += 2;
            } else if (type == 0) {
                u32 value = data + at;
                if (index_form) {
                    const u8 index = rd8(data + at++);
                    if (index == 0xFF) value = data + at;
                    else value = (i32)index < get(client, lc::popular_count) ? rd32(client + lc::popular + 4u * index)
                                                                              : (u32)entry::srvlist_empty_text;
                    if (index != 0xFF) {
                        gcall<entry::server_record_set_value>(ctx, s, name, value);
                        continue;
                    }
                }
                gcall<entry::server_record_set_value>(ctx, s, name, value);
                at += (u32)text_span(value, n - (i32)(value - data));
            }
        }
        flags_a |= server_flags_a::basic;
    }
    if (f & 0x80) {
        while (rd8(data + at) != 0) {
            const u32 key = data + at;
            at += (u32)text_span(key, n - (i32)(key - data));
            const u32 value = data + at;
            at += (u32)text_span(value, n - (i32)(value - data));
            gcall<entry::server_record_set_value>(ctx, s, key, value);
        }
        ++at;
        flags_a |= server_flags_a::full;
    }
    if ((f & 0xC0) == 0) flags_a &= (u8)~(server_flags_a::basic | server_flags_a::full);
    set(s, sr::flags_a, flags_a);
    ctx.v0() = at;
}

// a0 = client, a1 = entry, a2 = bytes there; v0 = bytes used, 0 incomplete, -1 the end marker,
// -2 no memory. Past `max_listed` servers an entry is read over without a record.
GUEST_FUNCTION_DIRECT(srvlist_parse_entry) {
    const u32 client = ctx.a0(), data = ctx.a1();
    const i32 n = (i32)ctx.a2();
    if (n < 1) return void(ctx.v0() = 0);
    // The fixed part, then the values and the rules as the flag byte announces them, must all be
    // buffered before anything is read.
    const u8 f = rd8(data);
    i32 at = (i32)gcall<entry::srvlist_entry_size>(ctx, (u32)f);
    if (n < at) return void(ctx.v0() = 0);
    if (f & 0x40) {
        if (gcall<entry::srvlist_check_values>(ctx, client, data + (u32)at, (u32)(n - at)) == 0) return void(ctx.v0() = 0);
        at += values_span(client, data + (u32)at, n - at, true);
    }
    if ((f & 0x80) && gcall<entry::srvlist_check_rules>(ctx, data + (u32)at, (u32)(n - at)) == 0)
        return void(ctx.v0() = 0);
    if (rd32(data + srvlist_entry::addr) == cfg::end_marker) return void(ctx.v0() = (u32)-1);
    if (!room_for_one(client)) return void(ctx.v0() = (u32)entry_span(client, data, n, true));
    GuestFrame frame(ctx, 8);
    gcall<entry::srvlist_read_address>(ctx, client, data, (u32)n, frame.at(0), frame.at(4));
    const u32 addr = rd32(frame.at(0));
    const u16 port = rd16(frame.at(4));
    const u32 s = gcall<entry::server_record_new>(ctx, addr, (u32)port);
    if (s == 0) return void(ctx.v0() = (u32)-2);
    const u32 used = gcall<entry::srvlist_read_entry>(ctx, client, s, data, (u32)n, 1u);
    gcall<entry::srvlist_add_server>(ctx, client, s);
    ctx.v0() = used;
}

// ---- The answer ------------------------------------------------------------------------------------
// a0 = client, a1 = server challenge, a2 = its length: the client challenge becomes the stream key
// and the cipher starts with it. The secret key is never empty (the browser refuses one).
GUEST_FUNCTION_DIRECT(srvlist_derive_key) {
    const u32 client = ctx.a0(), s = ctx.a1(), g = ctx.a2();
    const u32 key = client + lc::secret_key, c = client + lc::challenge;
    const u32 n = libc::strlen(key);
    if (n == 0) return;
    for (u32 i = 0; i < g; ++i) {
        const u32 at = (rd8(key + i % n) * i) % 8;
        wr8(c + at, (u8)(rd8(c + at) ^ rd8(s + i) ^ rd8(c + i % 8)));
    }
    gcall<entry::sapphire_init>(ctx, client + lc::cipher, c, 8u);
}

namespace {
void release_popular_values(CpuContext& ctx, u32 client) { gcall<entry::srvlist_release_popular>(ctx, client); }
}  // namespace

// a0 = client; v0 = 0, or 5 when memory ran out (the item is tried again at the next step).
GUEST_FUNCTION_DIRECT(srvlist_parse_list) {
    const u32 client = ctx.a0(), buf = get(client, lc::recv_buffer);
    const i32 len = get(client, lc::recv_length);
    i32 at = 0;
    u32 result = 0;
    bool go = buf != 0;
    while (go) {
        const i32 left = len - at;
        const u32 p = buf + (u32)at;
        switch (get(client, lc::stage)) {
        case 0: {
            if (left < 1) { go = false; break; }
            const i32 h = (rd8(p) ^ 0xEC) + 2;
            if (left < h) { go = false; break; }
            const i32 g = rd8(p + (u32)h - 1) ^ 0xEA;
            if (left < h + g) { go = false; break; }
            gcall<entry::srvlist_derive_key>(ctx, client, p + (u32)h, (u32)g);
            set(client, lc::header_word, (u16)be16(p + 1));
            at += h + g;
            gcall<entry::sapphire_decrypt>(ctx, client + lc::cipher, buf + (u32)at, (u32)(len - at));
            set(client, lc::stage, 1);
            break;
        }
        case 1: {
            if (left < 6) { go = false; break; }
            set(client, lc::public_address, get(p, srvlist_first::public_addr));
            notify(ctx, client, lc::public_ip, 0u);
            if (closed(client)) return void(ctx.v0() = 0);
            const u16 port = get(p, srvlist_first::default_port);
            set(client, lc::default_port, port);
            const bool error_text = get(p, srvlist_first::port_byte_1) == 0xFF && get(p, srvlist_first::port_byte_2) == 0xFF;
            if (error_text) {
                if (text_span(p + srvlist_first::error_text, left - 6) < 0) { go = false; break; }
                set(client, lc::service_text, p + srvlist_first::error_text);
                notify(ctx, client, lc::service_message, 0u);
                if (closed(client)) return void(ctx.v0() = 0);
            }
            at += 6;
            if ((get(client, lc::options) & 0x02) || error_text) {
                set(client, lc::stage, 5);
                set(client, lc::state, 2);
                go = false;
            } else {
                set(client, lc::stage, 2);
                set(client, lc::expected_count, -1);
            }
            break;
        }
        case 2: {
            if (get(client, lc::expected_count) == -1) {
                if (left < 1) { go = false; break; }
                gcall<entry::srvlist_release_keys>(ctx, client);
                const u32 keys = gcall<entry::net_array_new>(ctx, ki::size, (u32)rd8(p), 0u);
                if (keys == 0) { result = res::no_memory; go = false; break; }
                set(client, lc::keys, keys);
                set(client, lc::expected_count, (i32)rd8(p));
                ++at;
                break;
            }
            if ((i32)key_count(client) < get(client, lc::expected_count)) {
                const i32 t = left < 2 ? -1 : text_span(p + 1, left - 1);
                if (t < 0) { go = false; break; }
                GuestFrame frame(ctx, ki::size);
                set(frame.at(0), ki::name, gcall<entry::strpool_intern>(ctx, 0u, p + 1));
                set(frame.at(0), ki::type, (i32)rd8(p));
                gcall<entry::net_array_append>(ctx, get(client, lc::keys), frame.at(0));
                at += 1 + t;
                break;
            }
            set(client, lc::stage, 3);
            set(client, lc::expected_count, -1);
            break;
        }
        case 3: {
            if (get(client, lc::expected_count) == -1) {
                if (left < 1) { go = false; break; }
                release_popular_values(ctx, client);
                set(client, lc::expected_count, (i32)rd8(p));
                ++at;
                break;
            }
            const i32 pc = get(client, lc::popular_count);
            if (pc < get(client, lc::expected_count)) {
                const i32 t = text_span(p, left);
                if (t < 0) { go = false; break; }
                wr32(client + lc::popular + 4u * (u32)pc, gcall<entry::strpool_intern>(ctx, 0u, p));
                set(client, lc::popular_count, pc + 1);
                at += t;
                break;
            }
            set(client, lc::stage, 4);
            break;
        }
        case 4: {
            if (left <= 4) { go = false; break; }
            const i32 r = (i32)gcall<entry::srvlist_parse_entry>(ctx, client, p, (u32)left);
            if (r == -2) { result = res::no_memory; go = false; break; }
            if (r == 0) { go = false; break; }
            if (r == -1) {
                at += 5;
                set(client, lc::stage, 5);
                set(client, lc::state, 2);
                notify(ctx, client, lc::complete, 0u);
                if (closed(client)) return void(ctx.v0() = 0);
                go = false;
                break;
            }
            at += r;
            if (closed(client)) return void(ctx.v0() = 0);
            break;
        }
        default: go = false; break;
        }
    }
    if (!closed(client)) {
        const u32 b = get(client, lc::recv_buffer);
        const i32 keep = get(client, lc::recv_length) - at;
        if (at > 0 && keep > 0) libc::memmove(b, b + (u32)at, (u32)keep);
        set(client, lc::recv_length, keep < 0 ? 0 : keep);
    }
    ctx.v0() = result;
}

// ---- Messages --------------------------------------------------------------------------------------
namespace {
// A fresh key list of `count` keys read from `p` (n bytes): 0, 4 when an entry runs past the
// bytes, 5 without memory.
u32 read_key_list(CpuContext& ctx, u32 client, u32 count, u32 p, i32 n) {
    gcall<entry::srvlist_release_keys>(ctx, client);
    const u32 keys = gcall<entry::net_array_new>(ctx, ki::size, count, 0u);
    if (keys == 0) return res::no_memory;
    set(client, lc::keys, keys);
    i32 at = 0;
    GuestFrame frame(ctx, ki::size);
    for (u32 k = 0; k < count; ++k) {
        const i32 t = n - at < 2 ? -1 : text_span(p + (u32)at + 1, n - at - 1);
        if (t < 0) return res::malformed;
        set(frame.at(0), ki::name, gcall<entry::strpool_intern>(ctx, 0u, p + (u32)at + 1));
        set(frame.at(0), ki::type, (i32)rd8(p + (u32)at));
        gcall<entry::net_array_append>(ctx, keys, frame.at(0));
        at += 1 + t;
    }
    return 0;
}
}  // namespace

// The handlers: a0 = client, a1 = payload, a2 = its length; v0 = 0, 4 malformed or 5 no memory.
GUEST_FUNCTION_DIRECT(srvlist_msg_keys) {
    const u32 client = ctx.a0(), p = ctx.a1();
    const i32 n = (i32)ctx.a2();
    if (n < 1) return void(ctx.v0() = res::malformed);
    ctx.v0() = read_key_list(ctx, client, rd8(p), p + 1, n - 1);
}

GUEST_FUNCTION_DIRECT(srvlist_msg_push) {
    const u32 client = ctx.a0(), p = ctx.a1();
    const i32 n = (i32)ctx.a2();
    if (n < 5 || entry_span(client, p, n, false) == 0) return void(ctx.v0() = res::malformed);
    u32 addr;
    u16 port;
    entry_address(client, p, &addr, &port);
    const i32 index = (i32)gcall<entry::srvlist_find_server>(ctx, client, addr, (u32)port);
    u32 s = index >= 0 ? gcall<entry::srvlist_get_server>(ctx, client, (u32)index) : 0u;
    if (s == 0) {
        if (!room_for_one(client)) return void(ctx.v0() = 0);
        s = gcall<entry::server_record_new>(ctx, addr, (u32)port);
        if (s == 0) return void(ctx.v0() = res::no_memory);
    }
    gcall<entry::srvlist_read_entry>(ctx, client, s, p, (u32)n, 0u);
    if (index < 0) {
        const u32 before = server_count(client);
        gcall<entry::srvlist_add_server>(ctx, client, s);
        // A record the list could not take is freed already: nobody hears of it.
        if (server_count(client) == before || closed(client)) return void(ctx.v0() = 0);
    }
    notify(ctx, client, lc::updated, s);
    ctx.v0() = 0;
}

GUEST_FUNCTION_DIRECT(srvlist_msg_delete) {
    const u32 client = ctx.a0(), p = ctx.a1();
    if ((i32)ctx.a2() < 6) return void(ctx.v0() = res::malformed);
    const i32 index = (i32)gcall<entry::srvlist_find_server>(ctx, client, get(p, srvlist_server_msg::addr),
                                                             (u32)get(p, srvlist_server_msg::port));
    if (index >= 0) gcall<entry::srvlist_remove_server>(ctx, client, (u32)index);
    ctx.v0() = 0;
}

GUEST_FUNCTION_DIRECT(srvlist_msg_server_message) {
    const u32 client = ctx.a0(), p = ctx.a1();
    const i32 n = (i32)ctx.a2();
    if (n < 11) return void(ctx.v0() = res::malformed);
    const i32 index = (i32)gcall<entry::srvlist_find_server>(ctx, client, get(p, srvlist_server_msg::addr),
                                                             (u32)get(p, srvlist_server_msg::port));
    if (index < 0) return void(ctx.v0() = 0);
    const u32 s = gcall<entry::srvlist_get_server>(ctx, client, (u32)index);
    const u32 value = be32(p + srvlist_server_msg::value);
    u32 texts = get(p, srvlist_server_msg::text_count);
    if (texts > 16) texts = 16;
    GuestFrame frame(ctx, 16 * 4);
    i32 at = (i32)srvlist_server_msg::texts;
    for (u32 i = 0; i < texts; ++i) {
        const i32 t = text_span(p + (u32)at, n - at);
        if (t < 0) return void(ctx.v0() = res::malformed);
        wr32(frame.at(4 * i), p + (u32)at);
        at += t;
    }
    const u32 cb = get(client, lc::server_message_cb);
    if (cb != 0) gcall_addr(ctx, cb, client, s, value, texts, frame.at(0), get(client, lc::user));
    ctx.v0() = 0;
}

GUEST_FUNCTION_DIRECT(srvlist_msg_search_result) {
    const u32 client = ctx.a0(), p = ctx.a1();
    const i32 n = (i32)ctx.a2();
    if (n < 2) return void(ctx.v0() = res::malformed);
    const u32 cb = get(client, lc::search_result_cb), user = get(client, lc::user);
    const u32 entries = get(p, srvlist_search::entries);
    i32 at = (i32)srvlist_search::first_entry;
    for (u32 e = 0; e < entries; ++e) {
        const u32 text = p + (u32)at;
        const i32 t = text_span(text, n - at);
        if (t < 0 || n - at - t < 11) return void(ctx.v0() = res::malformed);
        at += t;
        const u32 addr = rd32(p + (u32)at), port = rd16(p + (u32)at + 4), value = be32(p + (u32)at + 6);
        at += 10;
        const u32 second = p + (u32)at;
        const i32 t2 = text_span(second, n - at);
        if (t2 < 0) return void(ctx.v0() = res::malformed);
        at += t2;
        if (cb != 0) gcall_addr(ctx, cb, client, text, addr, port, value, second, user);
    }
    if (get(p, srvlist_search::last) != 0 && cb != 0) gcall_addr(ctx, cb, client, 0u, 0u, 0u, 0u, 0u, user);
    ctx.v0() = 0;
}

// a0 = client; v0 = 0 or a result code: frames the buffered messages and handles each whole one.
GUEST_FUNCTION_DIRECT(srvlist_handle_messages) {
    const u32 client = ctx.a0(), buf = get(client, lc::recv_buffer);
    const i32 len = get(client, lc::recv_length);
    if (buf == 0) return void(ctx.v0() = 0);
    i32 at = 0;
    while (len - at >= 3) {
        const u32 m = buf + (u32)at;
        const i32 size = (i32)be16(m + srvlist_msg::length);
        if (size > (i32)res::buffer_size || size < 3) {
            gcall<entry::srvlist_report_failure>(ctx, client);
            return void(ctx.v0() = res::malformed);
        }
        if (len - at < size) break;
        const u8 type = get(m, srvlist_msg::type);
        const u8 kind = type <= 6 ? (u8)cfg::kind_of_type[type] : (u8)cfg::no_kind;
        u32 r = 0;
        switch (kind) {
        case cfg::key_list: r = gcall<entry::srvlist_msg_keys>(ctx, client, m + 3, (u32)size - 3); break;
        case cfg::server_push: r = gcall<entry::srvlist_msg_push>(ctx, client, m + 3, (u32)size - 3); break;
        case cfg::server_removal: r = gcall<entry::srvlist_msg_delete>(ctx, client, m + 3, (u32)size - 3); break;
        case cfg::server_message: r = gcall<entry::srvlist_msg_server_message>(ctx, client, m + 3, (u32)size - 3); break;
        case cfg::search_result: r = gcall<entry::srvlist_msg_search_result>(ctx, client, m + 3, (u32)size - 3); break;
        case cfg::echo:
            if (send_bytes(ctx, client, m, (u32)size) <= 0) return void(ctx.v0() = res::connection);
            break;
        default: break;
        }
        if (r != 0) {
            gcall<entry::srvlist_report_failure>(ctx, client);
            return void(ctx.v0() = r);
        }
        if (closed(client)) return void(ctx.v0() = 0);
        at += size;
    }
    if (at > 0 && len - at > 0) libc::memmove(buf, buf + (u32)at, (u32)(len - at));
    set(client, lc::recv_length, len - at);
    ctx.v0() = 0;
}

// ---- The client ------------------------------------------------------------------------------------
namespace {
void copy_text(CpuContext& ctx, u32 to, u32 from, u32 most) {
    if (from == 0) return void(wr8(to, 0));
    gcall<entry::libc_strncpy>(ctx, to, from, most);
    wr8(to + most, 0);
}
}  // namespace

// a0 = client, a1 = listed game, a2 = asking game, a3 = secret key, t0 = game value, t1 = LAN flag,
// t2 = callback, t3 = user.
GUEST_FUNCTION_DIRECT(srvlist_init) {
    const u32 c = ctx.a0();
    if (ctx.t1() == 0 && entry::net_avail_status.get() != 1) return;
    const u32 list_game = ctx.a1(), query_game = ctx.a2(), secret = ctx.a3(), value = ctx.t0(), cb = ctx.t2(), user = ctx.t3();
    guest_fill(c, 0, lc::size);
    copy_text(ctx, c + lc::list_game, list_game, 35);
    copy_text(ctx, c + lc::query_game, query_game, 35);
    copy_text(ctx, c + lc::secret_key, secret, 31);
    set(c, lc::servers, gcall<entry::net_array_new>(ctx, 4u, (u32)lc::servers_grow_by, 0u));
    set(c, lc::expected_count, -1);
    set(c, lc::socket, -1);
    set(c, lc::state, 1);
    set(c, lc::callback, cb);
    set(c, lc::user, user);
    set(c, lc::service_text, (u32)entry::srvlist_empty_text);
    set(c, lc::game_value, value);
    set(c, lc::header_word, (u16)128);
    gcall<entry::strpool_table>(ctx);
    gcall<entry::libc_srand>(ctx, gcall<entry::net_now_ms>(ctx));
    gcall<entry::net_startup>(ctx);
}

GUEST_FUNCTION_DIRECT(srvlist_release_keys) {
    const u32 c = ctx.a0(), keys = get(c, lc::keys);
    if (keys == 0) return;
    const u32 n = key_count(c);
    for (u32 i = 0; i < n; ++i) gcall<entry::strpool_release>(ctx, 0u, get(key_at(c, i), ki::name));
    gcall<entry::net_array_free>(ctx, keys);
    set(c, lc::keys, 0u);
}

GUEST_FUNCTION_DIRECT(srvlist_release_popular) {
    const u32 c = ctx.a0();
    i32 n = get(c, lc::popular_count);
    if (n > 255) n = 255;
    for (i32 i = 0; i < n; ++i) gcall<entry::strpool_release>(ctx, 0u, rd32(c + lc::popular + 4u * (u32)i));
    set(c, lc::popular_count, 0);
}

// a0 = client: the connection (or the LAN socket) and the answer's state go; the servers stay.
GUEST_FUNCTION_DIRECT(srvlist_close) {
    const u32 c = ctx.a0();
    if (get(c, lc::recv_buffer) != 0) gcall<entry::net_free_through_hook>(ctx, get(c, lc::recv_buffer));
    set(c, lc::recv_buffer, 0u);
    set(c, lc::recv_length, 0);
    if (get(c, lc::socket) != -1) gsyscall<sys::sceNetInetClose>(ctx, (u32)get(c, lc::socket));
    set(c, lc::state, 1);
    set(c, lc::socket, -1);
    gcall<entry::srvlist_release_keys>(ctx, c);
    set(c, lc::expected_count, -1);
    gcall<entry::srvlist_release_popular>(ctx, c);
}

// a0 = client: the service's error text (when the buffer holds one), then the failure, then close.
GUEST_FUNCTION_DIRECT(srvlist_report_failure) {
    const u32 c = ctx.a0(), buf = get(c, lc::recv_buffer), marker = entry::srvlist_failure_marker;
    const i32 len = get(c, lc::recv_length);
    const u32 m = libc::strlen(marker);
    if (buf != 0 && len > 0 && (i32)m < len && libc::memcmp(buf, marker, m) == 0) {
        // The text runs to the buffer's end when the service sent no NUL.
        if (len < (i32)res::buffer_size) wr8(buf + (u32)len, 0);
        else wr8(buf + (u32)len - 1, 0);
        set(c, lc::service_text, buf + m);
        notify(ctx, c, lc::service_message, 0u);
    }
    notify(ctx, c, lc::failed, 0u);
    gcall<entry::srvlist_close>(ctx, c);
}

GUEST_FUNCTION_DIRECT(srvlist_set_message) { set(ctx.a0(), lc::service_text, ctx.a1()); }

// a0 = client; v0 = which of the 20 service hosts serves its game (the same in any letter case).
GUEST_FUNCTION_DIRECT(srvlist_host_index) {
    const u32 name = ctx.a0() + lc::list_game;
    u32 h = 0;
    for (u32 i = 0; i < 36; ++i) {
        const i32 ch = (i8)rd8(name + i);
        if (ch == 0) break;
        h = h * 0x9CCF9319u + (u32)(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
    }
    ctx.v0() = h % 20u;
}

// a0 = client; v0 = 0, 1 no socket, 2 no address, 3 no connection. The connect blocks the calling
// thread until the service answers (the runtime gives up after 30 s). An open connection is used
// as it is.
GUEST_FUNCTION_DIRECT(srvlist_connect) {
    const u32 c = ctx.a0();
    GuestFrame frame(ctx, 128 + net_sockaddr::size);
    const u32 name = frame.at(0), to = frame.at(128);
    const u32 index = gcall<entry::srvlist_host_index>(ctx, c);
    gcall<entry::libc_snprintf>(ctx, name, 128u, entry::srvlist_host_format, c + lc::list_game, index);
    u32 addr = gsyscall<sys::sceNetInetInetAddr>(ctx, name);
    if (addr == 0xFFFFFFFFu) {
        const u32 host = gcall<entry::net_resolve_cached>(ctx, name);
        if (host == 0) return void(ctx.v0() = res::no_host);
        addr = rd32(rd32(get(host, host_entry::addr_list)));
    }
    if (get(c, lc::socket) != -1) return void(ctx.v0() = 0);
    make_sockaddr(to, addr, net_order(res::service_port));
    const i32 sock = (i32)gsyscall<sys::sceNetInetSocket>(ctx, 2u, 1u, 6u);
    if (sock < 0) return void(ctx.v0() = res::no_socket);
    set(c, lc::socket, sock);
    if ((i32)gcall<entry::net_connect>(ctx, (u32)sock, to, net_sockaddr::size) < 0) {
        gsyscall<sys::sceNetInetClose>(ctx, (u32)sock);
        set(c, lc::socket, -1);
        return void(ctx.v0() = res::connection);
    }
    ctx.v0() = 0;
}

// a0 = client: eight printable characters; each after the first carries in its lowest bit a check
// the service computes again (the sum of the characters before it, the first once more, and its
// position). The service's answer is checked against it, so it comes from the host's secure
// generator, not the C library's clock-seeded one.
GUEST_FUNCTION_DIRECT(srvlist_make_challenge) {
    const u32 c = ctx.a0() + lc::challenge;
    u32 sum = 0;
    for (u32 i = 0; i < 8; ++i) {
        u32 ch = 33u + net_secure_below(93u);
        if (i > 0 && (ch & 1u) != ((sum + rd8(c) + i) & 1u)) ++ch;
        wr8(c + i, (u8)ch);
        sum += ch;
    }
}

// The request writers: a0 = word holding the write position, a1 = value, a2 = word holding the
// running length (srvlist_put_bytes: a2 = count, a3 = the length word).
GUEST_FUNCTION_DIRECT(srvlist_put_text) {
    const u32 pos = ctx.a0(), len = ctx.a2();
    const u32 text = ctx.a1() != 0 ? ctx.a1() : (u32)entry::srvlist_empty_text;
    const u32 n = libc::strlen(text) + 1;
    libc::memcpy(rd32(pos), text, n);
    wr32(pos, rd32(pos) + n);
    wr32(len, rd32(len) + n);
}
GUEST_FUNCTION_DIRECT(srvlist_put_byte) {
    const u32 pos = ctx.a0(), len = ctx.a2();
    wr8(rd32(pos), (u8)ctx.a1());
    wr32(pos, rd32(pos) + 1);
    wr32(len, rd32(len) + 1);
}
GUEST_FUNCTION_DIRECT(srvlist_put_u32) {
    const u32 pos = ctx.a0(), v = ctx.a1(), len = ctx.a2();
    for (u32 i = 0; i < 4; ++i) wr8(rd32(pos) + i, (u8)(v >> (8 * i)));
    wr32(pos, rd32(pos) + 4);
    wr32(len, rd32(len) + 4);
}
GUEST_FUNCTION_DIRECT(srvlist_put_bytes) {
    const u32 pos = ctx.a0(), data = ctx.a1(), n = ctx.a2(), len = ctx.a3();
    libc::memcpy(rd32(pos), data, n);
    wr32(pos, rd32(pos) + n);
    wr32(len, rd32(len) + n);
}

namespace {
constexpr u32 REQUEST_ROOM = 640;  // the longest request is 615 bytes
u32 swap32(u32 v) { return v >> 24 | (v >> 8 & 0xFF00u) | (v << 8 & 0xFF0000u) | v << 24; }
}  // namespace

// a0 = client, a1 = fields, a2 = filter (texts or 0), a3 = options, t0 = extra; v0 = a result code.
GUEST_FUNCTION_DIRECT(srvlist_send_request) {
    const u32 c = ctx.a0(), options = ctx.a3(), extra = ctx.t0();
    const u32 fields = ctx.a1() != 0 ? ctx.a1() : (u32)entry::srvlist_empty_text;
    const u32 filter = ctx.a2() != 0 ? ctx.a2() : (u32)entry::srvlist_empty_text;
    if (libc::strlen(fields) > res::longest_text || libc::strlen(filter) > res::longest_text)
        return void(ctx.v0() = res::too_long);
    const u32 r = gcall<entry::srvlist_connect>(ctx, c);
    if (r != 0) return void(ctx.v0() = r);
    set(c, lc::options, options);
    gcall<entry::srvlist_make_challenge>(ctx, c);
    GuestFrame frame(ctx, REQUEST_ROOM + 8);
    const u32 out = frame.at(0), pos = frame.at(REQUEST_ROOM), len = frame.at(REQUEST_ROOM + 4);
    wr32(pos, out + 2);
    wr32(len, 2);
    gcall<entry::srvlist_put_byte>(ctx, pos, 0u, len);
    gcall<entry::srvlist_put_byte>(ctx, pos, 1u, len);
    gcall<entry::srvlist_put_byte>(ctx, pos, 3u, len);
    gcall<entry::srvlist_put_u32>(ctx, pos, get(c, lc::game_value), len);
    gcall<entry::srvlist_put_text>(ctx, pos, c + lc::list_game, len);
    gcall<entry::srvlist_put_text>(ctx, pos, c + lc::query_game, len);
    gcall<entry::srvlist_put_bytes>(ctx, pos, c + lc::challenge, 8u, len);
    gcall<entry::srvlist_put_text>(ctx, pos, filter, len);
    gcall<entry::srvlist_put_text>(ctx, pos, fields, len);
    gcall<entry::srvlist_put_u32>(ctx, pos, swap32(options), len);
    if (options & 0x08) gcall<entry::srvlist_put_u32>(ctx, pos, get(c, lc::source_value), len);
    if (options & 0x80) gcall<entry::srvlist_put_u32>(ctx, pos, extra, len);
    const u32 total = rd32(len);
    net_be16_put(out + srvlist_msg::length, (u16)total);
    if (send_bytes(ctx, c, out, total) <= 0) {
        gcall<entry::srvlist_close>(ctx, c);
        return void(ctx.v0() = res::connection);
    }
    set(c, lc::state, 3);
    set(c, lc::stage, 0);
    if (get(c, lc::recv_buffer) == 0) {
        const u32 buf = gcall<entry::net_alloc_through_hook>(ctx, res::buffer_size);
        if (buf == 0) return void(ctx.v0() = res::no_memory);
        set(c, lc::recv_buffer, buf);
        set(c, lc::recv_length, 0);
    }
    ctx.v0() = 0;
}

// a0 = client, a1 = data, a2 = length; v0 = 0 or a result code. A failed send reconnects once,
// unless answer bytes are waiting.
GUEST_FUNCTION_DIRECT(srvlist_send_message) {
    const u32 c = ctx.a0(), data = ctx.a1(), length = ctx.a2();
    for (int attempt = 0;; ++attempt) {
        if (send_bytes(ctx, c, data, length) > 0) return void(ctx.v0() = 0);
        if (attempt > 0 || get(c, lc::recv_length) != 0) return void(ctx.v0() = res::connection);
        gcall<entry::srvlist_close>(ctx, c);
        const u32 r = gcall<entry::srvlist_send_request>(ctx, c, 0u, 0u, 0x02u, 0u);
        if (r != 0) {
            gcall<entry::srvlist_report_failure>(ctx, c);
            return void(ctx.v0() = r);
        }
    }
}

// a0 = client, a1 = address, a2 = port (network order), a3 = payload, t0 = length; v0 = 0 or a
// result code: the payload goes to that server through the service.
GUEST_FUNCTION_DIRECT(srvlist_send_to_server) {
    const u32 c = ctx.a0(), addr = ctx.a1(), payload = ctx.a3(), length = ctx.t0();
    const u16 port = (u16)ctx.a2();
    if (get(c, lc::state) == 1) {
        gcall<entry::srvlist_send_request>(ctx, c, 0u, 0u, 0x02u, 0u);
        if (get(c, lc::state) == 1) return void(ctx.v0() = res::connection);
    }
    GuestFrame frame(ctx, 12);
    const u32 h = frame.at(0), total = length + srvlist_msg::to_header;
    net_be16_put(h + srvlist_msg::length, (u16)total);
    set(h, srvlist_msg::type, 2);
    wr32(h + srvlist_msg::to_addr, addr);
    wr16(h + srvlist_msg::to_port, port);
    const u32 r = gcall<entry::srvlist_send_message>(ctx, c, h, srvlist_msg::to_header);
    if (r != 0) return void(ctx.v0() = r);
    ctx.v0() = send_bytes(ctx, c, payload, length) < 0 ? (u32)res::connection : 0u;
}

// a0 = client, a1 = address, a2 = port (network order), a3 = cookie: the negotiation cookie
// behind the NAT magic, relayed to that server.
GUEST_FUNCTION_DIRECT(srvlist_send_nat_cookie) {
    const u32 c = ctx.a0(), addr = ctx.a1(), port = ctx.a2(), cookie = ctx.a3();
    static constexpr u8 magic[6] = {0xFD, 0xFC, 0x1E, 0x66, 0x6A, 0xB2};
    GuestFrame frame(ctx, 12);
    const u32 p = frame.at(0);
    for (u32 i = 0; i < 6; ++i) wr8(p + i, magic[i]);
    for (u32 i = 0; i < 4; ++i) wr8(p + 6 + i, (u8)(cookie >> (24 - 8 * i)));
    ctx.v0() = gcall<entry::srvlist_send_to_server>(ctx, c, addr, port, p, 10u);
}

// a0 = client; v0 = 0 or a result code: what arrived on the connection, parsed.
GUEST_FUNCTION_DIRECT(srvlist_receive) {
    const u32 c = ctx.a0();
    const i32 sock = get(c, lc::socket);
    if (sock < 0 || gcall<entry::net_socket_readable>(ctx, (u32)sock) == 0) return void(ctx.v0() = 0);
    const u32 buf = get(c, lc::recv_buffer);
    if (buf == 0) return void(ctx.v0() = res::no_memory);  // the request could not have one
    const i32 len = get(c, lc::recv_length);
    const i32 n = (i32)gsyscall<sys::sceNetInetRecv>(ctx, (u32)sock, buf + (u32)len, res::buffer_size - (u32)len, 0u);
    if (n <= 0) {
        gcall<entry::srvlist_report_failure>(ctx, c);
        return void(ctx.v0() = res::connection);
    }
    set(c, lc::recv_length, len + n);
    if (get(c, lc::state) == 2 || get(c, lc::stage) != 0)
        gcall<entry::sapphire_decrypt>(ctx, c + lc::cipher, buf + (u32)len, (u32)n);
    if (get(c, lc::state) == 3) {
        const u32 r = gcall<entry::srvlist_parse_list>(ctx, c);
        if (r != 0) return void(ctx.v0() = r);
    }
    if (get(c, lc::state) == 2 && get(c, lc::recv_length) > 0) return void(ctx.v0() = gcall<entry::srvlist_handle_messages>(ctx, c));
    ctx.v0() = 0;
}

GUEST_FUNCTION_DIRECT(srvlist_think) {
    const u32 c = ctx.a0();
    gcall<entry::srvlist_free_deferred>(ctx, c);
    const i32 state = get(c, lc::state);
    if (state == 0) return void(ctx.v0() = gcall<entry::lanscan_receive>(ctx, c));
    if (state == 2 || state == 3) return void(ctx.v0() = gcall<entry::srvlist_receive>(ctx, c));
    ctx.v0() = 0;
}

// a0 = client: closed, its servers freed, the array and an empty text pool gone.
GUEST_FUNCTION_DIRECT(srvlist_cleanup) {
    const u32 c = ctx.a0();
    gcall<entry::srvlist_close>(ctx, c);
    gcall<entry::srvlist_clear>(ctx, c);
    gcall<entry::strpool_cleanup>(ctx);
    if (get(c, lc::servers) != 0) gcall<entry::net_array_free>(ctx, get(c, lc::servers));
    set(c, lc::servers, 0u);
}

// ---- LAN search ------------------------------------------------------------------------------------
// a0 = client, a1 = first port, a2 = last port, a3 = protocol; v0 = 0, or 1 for a socket that failed
// to open or to take its options. At most 501 ports get the probe. While the search runs, the answer's count field
// holds the list's size at its start, so the servers it adds can be capped.
GUEST_FUNCTION_DIRECT(lanscan_start) {
    const u32 c = ctx.a0(), protocol = ctx.a3();
    const i32 first = (i32)(u16)ctx.a1();
    i32 last = (i32)(u16)ctx.a2();
    if (get(c, lc::state) != 1) gcall<entry::srvlist_close>(ctx, c);
    const i32 sock = (i32)gsyscall<sys::sceNetInetSocket>(ctx, 2u, 2u, 17u);
    set(c, lc::socket, sock);
    if (sock < 0) return void(ctx.v0() = 1);
    GuestFrame frame(ctx, 4 + net_sockaddr::size + sizeof cfg::probe_text);
    const u32 one = frame.at(0), to = frame.at(4), probe = frame.at(4 + net_sockaddr::size);
    wr32(one, 1);
    if ((i32)gsyscall<sys::sceNetInetSetsockopt>(ctx, (u32)sock, NET_SOL_SOCKET, 0x20u, one, 4u) < 0) return void(ctx.v0() = 1);
    if (const u32 bind_text = get(c, lc::lan_bind_text); bind_text != 0) {
        make_sockaddr(to, gsyscall<sys::sceNetInetInetAddr>(ctx, bind_text), 0);
        if ((i32)gsyscall<sys::sceNetInetBind>(ctx, (u32)sock, to, net_sockaddr::size) < 0) return void(ctx.v0() = 1);
    }
    if (last - first >= (i32)res::lan_max_ports) last = first + (i32)res::lan_max_ports - 1;
    const u32 probe_len = protocol == 1 ? (u32)sizeof cfg::probe_binary : (u32)sizeof cfg::probe_text;
    guest_write_bytes(probe, protocol == 1 ? cfg::probe_binary : cfg::probe_text, probe_len);
    const u32 broadcast = gcall<entry::net_broadcast_addr>(ctx);
    for (i32 port = first; port <= last; ++port) {
        make_sockaddr(to, broadcast, net_order((u16)port));
        gsyscall<sys::sceNetInetSendto>(ctx, (u32)sock, probe, probe_len, 0u, to, net_sockaddr::size);
    }
    set(c, lc::state, 0);
    set(c, lc::lan_start_ms, now(ctx));
    set(c, lc::expected_count, (i32)server_count(c));
    ctx.v0() = 0;
}

// a0 = client; v0 = 0; 5 when memory for a record ran out. Every new sender becomes a server;
// after 2000 ms without a waiting reply the search ends (event 3).
GUEST_FUNCTION_DIRECT(lanscan_receive) {
    const u32 c = ctx.a0();
    GuestFrame frame(ctx, 1500 + net_sockaddr::size + 4);
    const u32 buf = frame.at(0), from = frame.at(1500), from_len = frame.at(1500 + net_sockaddr::size);
    for (u32 read = 0; read < res::lan_reads_per_step; ++read) {
        const i32 sock = get(c, lc::socket);
        if (sock < 0 || gcall<entry::net_socket_readable>(ctx, (u32)sock) == 0) {
            const u32 t = now(ctx);
            if (t - get(c, lc::lan_start_ms) > res::lan_window_ms) {
                if (sock >= 0) gsyscall<sys::sceNetInetClose>(ctx, (u32)sock);
                set(c, lc::socket, -1);
                set(c, lc::state, 1);
                set(c, lc::expected_count, -1);
                notify(ctx, c, lc::complete, 0u);
            }
            return void(ctx.v0() = 0);
        }
        wr32(from_len, net_sockaddr::size);
        if ((i32)gsyscall<sys::sceNetInetRecvfrom>(ctx, (u32)sock, buf, 1499u, 0u, from, from_len) < 0) continue;
        const u32 addr = get(from, net_sockaddr::addr);
        const u16 port = get(from, net_sockaddr::port);
        if ((i32)gcall<entry::srvlist_find_server>(ctx, c, addr, (u32)port) >= 0) continue;
        const i32 at_start = get(c, lc::expected_count);
        if ((i32)server_count(c) - at_start >= (i32)res::max_lan_added || !room_for_one(c)) continue;
        const u32 s = gcall<entry::server_record_new>(ctx, addr, (u32)port);
        if (s == 0) return void(ctx.v0() = res::no_memory);
        set(s, sr::flags_b, (u8)0x11);
        gcall<entry::srvlist_add_server>(ctx, c, s);
        if (get(c, lc::state) != 0) break;
    }
    ctx.v0() = 0;
}
