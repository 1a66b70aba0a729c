// The secure channel's SSL 3.0 client: the per-connection state (create, destroy), the key
// derivation and record MAC, the ClientHello, and the record layer that seals outgoing request
// bytes and opens, checks and dispatches received records.
#include "game/netlib/crypto.h"
#include "game/netlib/http.h"
#include "game/netlib/containers.h"
#include "game/netlib/netlib.h"

namespace {
namespace ss = net_ssl_state;
namespace sc = secure_channel;
namespace nb = net_buffer;

u32 be16_at(u32 p) { return net_be16_at(p); }

// A record on the wire: content type, protocol version (3.0), body length (big-endian), body.
namespace wire_record {
constexpr Field<u8, 0> type;
constexpr Field<u8, 1> version_major;
constexpr Field<u8, 2> version_minor;
constexpr u32 length = 3;
constexpr u32 body = 5;
}  // namespace wire_record
// What the record MAC covers before the content: the sequence number, the type, the length.
namespace mac_header {
constexpr u32 seq = 0;  // 8 bytes
constexpr Field<u8, 8> type;
constexpr u32 length = 9;  // big-endian
constexpr u32 size = 11;
}  // namespace mac_header

// The connection's state record when the channel has one, else 0.
u32 state_of(u32 channel) { return channel == 0 ? 0u : get(channel, sc::state); }

// MD5 of secret, then the two parts given, into out (16 bytes); fresh context each time.
void md5_of(CpuContext& ctx, u32 out, u32 secret, u32 secret_len, u32 p1, u32 n1, u32 p2, u32 n2, u32 p3 = 0,
            u32 n3 = 0) {
    GuestFrame frame(ctx, net_md5_context::size);
    const u32 md5 = frame.at(0);
    gcall<entry::net_md5_init>(ctx, md5);
    gcall<entry::net_md5_update>(ctx, md5, secret, secret_len);
    gcall<entry::net_md5_update>(ctx, md5, p1, n1);
    gcall<entry::net_md5_update>(ctx, md5, p2, n2);
    if (n3 != 0) gcall<entry::net_md5_update>(ctx, md5, p3, n3);
    gcall<entry::net_md5_final>(ctx, out, md5);
}

// One block of the SSL 3.0 derivation: MD5(secret, SHA-1(label, secret, r1, r2)).
void derive_block(CpuContext& ctx, u32 out, u32 label, u32 label_len, u32 secret, u32 r1, u32 r2) {
    GuestFrame frame(ctx, net_sha1_context::size + 20);
    const u32 sha = frame.at(0), inner = frame.at(net_sha1_context::size);
    gcall<entry::net_sha1_init>(ctx, sha);
    gcall<entry::net_sha1_input>(ctx, sha, label, label_len);
    gcall<entry::net_sha1_input>(ctx, sha, secret, 48u);
    gcall<entry::net_sha1_input>(ctx, sha, r1, 32u);
    gcall<entry::net_sha1_input>(ctx, sha, r2, 32u);
    gcall<entry::net_sha1_result>(ctx, sha, inner);
    md5_of(ctx, out, secret, 48u, inner, 20u, 0u, 0u);
}
}  // namespace

// a0 = connection, a1 = channel: 1, 2 when the send buffer lacks room for the ClientHello, 3
// without memory.
GUEST_FUNCTION(net_ssl_create, 0x08B62BA0) {
    const u32 conn = ctx.a0(), channel = ctx.a1();
    const u32 send = conn + http_conn::send_buf;
    if (get(send, nb::size) - get(send, nb::len) < 50) return void(ctx.v0() = 2);
    const u32 st = gcall<entry::net_alloc_through_hook>(ctx, ss::size);
    set(channel, sc::state, st);
    if (st == 0) return void(ctx.v0() = 3);
    guest_fill(st, 0, ss::size);
    net_ssl_forget_wide_key(st);  // nothing of an earlier state at this address stays
    set(channel, sc::created, 1u);
    set(channel, sc::encrypt_traffic, 1u);
    set(channel, sc::hello_sent, 0u);
    set(channel, sc::handshake, 0u);
    set(channel, sc::reserved, 0u);
    set(channel, sc::engine_word, 0u);
    gcall<entry::net_md5_init>(ctx, st + ss::hash_md5);
    gcall<entry::net_sha1_init>(ctx, st + ss::hash_sha1);
    ctx.v0() = 1;
}

// a0 = connection, a1 = channel: releases the state and clears the flags; always 1.
GUEST_FUNCTION(net_ssl_destroy, 0x08B62C48) {
    const u32 channel = ctx.a1();
    if (channel != 0) {
        const u32 st = get(channel, sc::state);
        if (st != 0) {
            net_ssl_forget_wide_key(st);
            gcall<entry::net_free_through_hook>(ctx, st);
            set(channel, sc::state, 0u);
        }
        set(channel, sc::handshake, 0u);
        set(channel, sc::created, 0u);
        set(channel, sc::hello_sent, 0u);
    }
    ctx.v0() = 1;
}

// a0 = state: master secret from the pre-master secret and both randoms, then the key block,
// its four secrets and both RC4 states.
GUEST_FUNCTION_DIRECT(net_ssl_derive_keys) {
    const u32 st = ctx.a0();
    const u32 labels[4] = {entry::ssl_label_1, entry::ssl_label_2, entry::ssl_label_3, entry::ssl_label_4};
    for (u32 r = 0; r < 3; ++r)
        derive_block(ctx, st + ss::master + 16 * r, labels[r], r + 1, st + ss::pre_master, st + ss::client_random,
                     st + ss::server_random);
    GuestFrame frame(ctx, 64);
    const u32 block = frame.at(0);
    for (u32 r = 0; r < 4; ++r)
        derive_block(ctx, block + 16 * r, labels[r], r + 1, st + ss::master, st + ss::server_random,
                     st + ss::client_random);
    for (u32 k = 0; k < 16; ++k) {
        wr8(st + ss::client_mac_secret + k, rd8(block + k));
        wr8(st + ss::server_mac_secret + k, rd8(block + 16 + k));
        wr8(st + ss::client_key + k, rd8(block + 32 + k));
        wr8(st + ss::server_key_bytes + k, rd8(block + 48 + k));
    }
    set(st, ss::client_mac_length, 16);
    set(st, ss::server_mac_length, 16);
    set(st, ss::client_key_length, 16);
    set(st, ss::server_key_length, 16);
    gcall<entry::net_rc4_init>(ctx, st + ss::encrypt_rc4, st + ss::client_key, 16u);
    gcall<entry::net_rc4_init>(ctx, st + ss::decrypt_rc4, st + ss::server_key_bytes,
                               (u32)get(st, ss::server_key_length));
}

// a0 = MAC secret, a1 = its length, a2 = sequence number (8 bytes), a3 = content type, t0 =
// content, t1 = its length, t2 = out (16 bytes): the SSL 3.0 MD5 record MAC.
GUEST_FUNCTION_DIRECT(net_ssl_record_mac) {
    const u32 secret = ctx.a0(), secret_len = ctx.a1(), seq = ctx.a2(), type = ctx.a3();
    const u32 content = ctx.t0(), length = ctx.t1(), out = ctx.t2();
    GuestFrame frame(ctx, 16 + 12);
    const u32 inner = frame.at(0), header = frame.at(16);
    for (u32 k = 0; k < 8; ++k) wr8(header + mac_header::seq + k, rd8(seq + k));
    set(header, mac_header::type, (u8)type);
    net_be16_put(header + mac_header::length, (u16)length);
    md5_of(ctx, inner, secret, secret_len, entry::ssl_pad_1, 48u, header, mac_header::size, content, length);
    md5_of(ctx, out, secret, secret_len, entry::ssl_pad_2, 48u, inner, 16u);
}

// a0 = an 8-byte big-endian counter: adds one.
GUEST_FUNCTION_DIRECT(net_ssl_seq_increment) {
    const u32 seq = ctx.a0();
    for (u32 k = 8; k-- > 0;) {
        const u8 b = rd8(seq + k);
        if (b != 0xFF) {
            wr8(seq + k, (u8)(b + 1));
            return;
        }
        wr8(seq + k, 0);
    }
}

// a0 = connection, a1 = channel: queues the 50-byte ClientHello in the send buffer and starts
// the handshake hashes with it; 1, or 2 when the append fails.
GUEST_FUNCTION(net_ssl_client_hello, 0x08B62C94) {
    const u32 conn = ctx.a0(), channel = ctx.a1();
    const u32 st = get(channel, sc::state);
    GuestFrame frame(ctx, 52);
    const u32 rec = frame.at(0);
    const u8 head[11] = {22, 3, 0, 0, 45, 1, 0, 0, 41, 3, 0};
    for (u32 k = 0; k < 11; ++k) wr8(rec + k, head[k]);
    for (u32 k = 11; k < 15; ++k) wr8(rec + k, 0);
    // The client random comes from the host's secure generator (a peer must not predict it);
    // the library's generator is left as it was.
    u8 random[28];
    net_secure_random(random, sizeof random);
    for (u32 k = 15; k < 43; ++k) wr8(rec + k, random[k - 15]);
    const u16 suite = entry::ssl_offered_suite.get();
    const u8 tail[7] = {0, 0, 2, (u8)(suite >> 8), (u8)suite, 1, 0};
    for (u32 k = 0; k < 7; ++k) wr8(rec + 43 + k, tail[k]);
    for (u32 k = 0; k < 32; ++k) wr8(st + ss::client_random + k, rd8(rec + 11 + k));
    gcall<entry::net_md5_update>(ctx, st + ss::hash_md5, rec + 5, 45u);
    gcall<entry::net_sha1_input>(ctx, st + ss::hash_sha1, rec + 5, 45u);
    if (gcall<entry::net_buffer_append>(ctx, conn + http_conn::send_buf, rec, 50u) == 0) return void(ctx.v0() = 2);
    set(channel, sc::hello_sent, 1u);
    ctx.v0() = 1;
}

// a0 = connection, a1 = channel, a2 = source, a3 = length, t0 = destination, t1 = room count:
// one application-data record (RC4 over content and MD5 MAC) once the handshake is complete,
// else the bytes unchanged; 1, or 2 when the room is short.
GUEST_FUNCTION(net_ssl_encrypt, 0x08B62E58) {
    const u32 channel = ctx.a1(), src = ctx.a2(), dst = ctx.t0(), room_at = ctx.t1();
    const i32 length = (i32)ctx.a3();
    const i32 room = (i32)rd32(room_at);
    const u32 st = state_of(channel);
    if (length < 0) return void(ctx.v0() = 2);
    const u32 n = (u32)length;
    if (st == 0 || get(channel, sc::handshake) == 0) {
        if ((i64)room < (i64)n) return void(ctx.v0() = 2);
        for (u32 k = 0; k < n; ++k) wr8(dst + k, rd8(src + k));
        wr32(room_at, (u32)(room - length));
        return void(ctx.v0() = 1);
    }
    if ((i64)room < (i64)n + 21) return void(ctx.v0() = 2);
    set(dst, wire_record::type, (u8)ss::APPLICATION_DATA);
    set(dst, wire_record::version_major, 3);
    set(dst, wire_record::version_minor, 0);
    GuestFrame frame(ctx, 16);
    const u32 mac = frame.at(0);
    gcall<entry::net_ssl_record_mac>(ctx, st + ss::client_mac_secret, (u32)get(st, ss::client_mac_length),
                                     st + ss::write_seq, (u32)entry::ssl_app_content_type.get(), src, n, mac);
    gcall<entry::net_rc4_crypt>(ctx, st + ss::encrypt_rc4, src, dst + wire_record::body, n);
    gcall<entry::net_rc4_crypt>(ctx, st + ss::encrypt_rc4, mac, dst + wire_record::body + n, 16u);
    net_be16_put(dst + wire_record::length, (u16)(n + 16));
    wr32(room_at, (u32)(room - length - 21));
    gcall<entry::net_ssl_seq_increment>(ctx, st + ss::write_seq);
    ctx.v0() = 1;
}

// a0 = connection, a1 = channel, a2 = ciphertext, a3 = its count (in: available, out: consumed),
// t0 = text destination, t1 = text count (in: room, out: produced): cuts complete records,
// opens and checks them once the handshake is complete and handles them by type. 1 done, 2 no
// text room, 3 a record that is refused.
GUEST_FUNCTION(net_ssl_decrypt, 0x08B63098) {
    const u32 conn = ctx.a0(), channel = ctx.a1(), cipher = ctx.a2(), count_at = ctx.a3();
    const u32 text = ctx.t0(), text_at = ctx.t1();
    const i32 available = (i32)rd32(count_at), room = (i32)rd32(text_at);
    const u32 st = state_of(channel);
    if (st == 0) {
        if (room < available) return void(ctx.v0() = 2);
        for (i32 k = 0; k < available; ++k) wr8(text + (u32)k, rd8(cipher + (u32)k));
        wr32(text_at, (u32)available);
        return void(ctx.v0() = 1);
    }
    i64 consumed = 0, produced = 0;
    GuestFrame frame(ctx, 16 + nb::size_bytes);
    const u32 mac = frame.at(0), view = frame.at(16);
    for (;;) {
        if (available - consumed < 5) break;
        const u32 rec = cipher + (u32)consumed;
        const u32 body_len = be16_at(rec + wire_record::length);
        // No legitimate record is longer; refusing here keeps the ciphertext buffer bounded.
        if (body_len > ss::max_body) return void(ctx.v0() = 3);
        if (consumed + 5 + body_len > available) break;
        const bool open = get(channel, sc::handshake) != 0;
        const u8 type = get(rec, wire_record::type);
        const u32 body = rec + wire_record::body;
        u32 content_len = body_len;
        if (open) {
            if (room - produced < (i64)body_len) {
                wr32(count_at, (u32)consumed);
                wr32(text_at, (u32)produced);
                return void(ctx.v0() = produced != 0 ? 1u : 2u);
            }
            if (body_len < 16) return void(ctx.v0() = 3);
            gcall<entry::net_rc4_crypt>(ctx, st + ss::decrypt_rc4, body, body, body_len);
            content_len = body_len - 16;
            gcall<entry::net_ssl_record_mac>(ctx, st + ss::server_mac_secret, (u32)get(st, ss::server_mac_length),
                                             st + ss::read_seq, (u32)type, body, content_len, mac);
            for (u32 k = 0; k < 16; ++k)
                if (rd8(mac + k) != rd8(body + content_len + k)) return void(ctx.v0() = 3);
            gcall<entry::net_ssl_seq_increment>(ctx, st + ss::read_seq);
        }
        switch (type) {
            case ss::ALERT: break;
            case ss::CHANGE_CIPHER_SPEC:
                // The switch counts only once our key exchange has made the keys, and only
                // once: before that the read and write keys are still zero, and a peer that
                // switched early would read the request in the clear.
                if (open || get(st, ss::client_key_length) == 0 || content_len != 1 || rd8(body) != 1)
                    return void(ctx.v0() = 3);
                set(channel, sc::handshake, 1u);
                for (u32 k = 0; k < 8; ++k) wr8(st + ss::read_seq + k, 0);
                break;
            case ss::HANDSHAKE: {
                if (gcall<entry::net_buffer_init_readonly>(ctx, conn, view, body, content_len) == 0)
                    return void(ctx.v0() = 3);
                const u32 r = gcall<entry::net_ssl_handshake>(ctx, conn, channel, view);
                if (r != 1) return void(ctx.v0() = r);
                break;
            }
            case ss::APPLICATION_DATA:
                // Text before the handshake is complete is unauthenticated: it is refused, and
                // no record is copied past the room the caller gave.
                if (!open || room - produced < (i64)content_len) return void(ctx.v0() = 3);
                for (u32 k = 0; k < content_len; ++k) wr8(text + (u32)produced + k, rd8(body + k));
                produced += content_len;
                break;
            default: return void(ctx.v0() = 3);
        }
        consumed += 5 + body_len;
    }
    wr32(count_at, (u32)consumed);
    wr32(text_at, (u32)produced);
    ctx.v0() = 1;
}
