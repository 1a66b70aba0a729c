// The HTTP client's connections: the table that owns and reuses the records, the operations that
// create, find, walk, reset and free them and choose their encryption, the non-blocking transport
// with its throttle and callbacks, and the processing step that drives a request's states up to
// its completion callback.
#include <algorithm>
#include "game/netlib/http.h"
#include "game/netlib/netlib.h"
#include "game/libc/entries.h"

namespace {
namespace hc = http_conn;
namespace nb = net_buffer;
namespace sc = secure_channel;

u32 slot_record(i32 slot) { return rd32(entry::http_conn_table.get() + 4u * (u32)slot); }

void fail_request(u32 c, i32 result) {
    set(c, hc::completed, 1u);
    set(c, hc::result, result);
}

// Whether the 8 characters of `text` start with the 8 of the image's secure-scheme literal.
bool has_prefix(CpuContext& ctx, u32 text, u32 literal) {
    return text != 0 && gcall<entry::libc_strncmp>(ctx, text, literal, 8u) == 0;
}

// Everything a connection holds goes back (texts, socket, buffers, post, secure channel); the
// record stays in its slot. The in-use count is the caller's business.
void release_connection(CpuContext& ctx, u32 c) {
    const u32 texts[] = {get(c, hc::url), get(c, hc::host), get(c, hc::path), get(c, hc::extra_headers),
                         get(c, hc::redirect_url), get(c, hc::proxy)};
    for (u32 t : texts) gcall<entry::net_free_through_hook>(ctx, t);
    const i32 sock = get(c, hc::socket);
    if (sock != -1) {
        gsyscall<sys::sceNetInetShutdown>(ctx, (u32)sock, 2u);
        gsyscall<sys::sceNetInetClose>(ctx, (u32)sock);
    }
    for (u32 b : {hc::send_buf, hc::stage_buf, hc::recv_buf, hc::cipher_buf, hc::body_buf})
        gcall<entry::net_buffer_free>(ctx, c + b);
    gcall<entry::http_conn_release_post>(ctx, c);
    const u32 channel = c + hc::channel;
    if (get(channel, sc::created) != 0) {
        const u32 destroy = get(channel, sc::destroy_op);
        if (destroy != 0) gcall_addr(ctx, destroy, c, channel);
        set(channel, sc::created, 0u);
    }
    set(c, hc::in_use, 0u);
}

// A view of everything that moves while a request makes progress.
struct ProgressMark {
    i32 state, recv_len, cipher_len, body_len, send_pos, send_len, received, posted;
    bool operator==(const ProgressMark&) const = default;
};

ProgressMark progress_mark(u32 c) {
    return {get(c, hc::state),          get(c + hc::recv_buf, nb::len), get(c + hc::cipher_buf, nb::len),
            get(c + hc::body_buf, nb::len), get(c + hc::send_buf, nb::pos), get(c + hc::send_buf, nb::len),
            get(c, hc::bytes_received), get(c, hc::posted)};
}

bool would_block(i32 e) { return e == NET_EAGAIN || e == NET_EINPROGRESS || e == NET_ETIMEDOUT; }
}  // namespace

// ---- The table --------------------------------------------------------------------------------------------
// v0 = a free slot's index, growing the table by four records when none is free; -1 when that
// fails (the slot count then stays as it was).
GUEST_FUNCTION_DIRECT(http_conn_find_slot) {
    const i32 slots = entry::http_conn_slots.get();
    for (i32 i = 0; i < slots; ++i) {
        const u32 rec = slot_record(i);
        if (rec != 0 && get(rec, hc::in_use) == 0) return void(ctx.v0() = (u32)i);
    }
    const u32 table = gcall<entry::net_realloc_hook>(ctx, entry::http_conn_table.get(), 4u * ((u32)slots + 4u));
    if (table == 0) return void(ctx.v0() = 0xFFFFFFFFu);
    entry::http_conn_table.set(table);
    for (u32 k = 0; k < 4; ++k) {
        const u32 rec = gcall<entry::net_alloc_through_hook>(ctx, hc::size);
        if (rec == 0) {
            for (u32 j = k; j-- > 0;) gcall<entry::net_free_through_hook>(ctx, rd32(table + 4u * ((u32)slots + j)));
            return void(ctx.v0() = 0xFFFFFFFFu);
        }
        wr32(table + 4u * ((u32)slots + k), rec);
        set(rec, hc::in_use, 0u);
    }
    entry::http_conn_slots.set(slots + 4);
    ctx.v0() = (u32)slots;
}

// v0 = a fresh connection in use with its four work buffers, or 0.
GUEST_FUNCTION_DIRECT(http_conn_new) {
    const i32 slot = (i32)gcall<entry::http_conn_find_slot>(ctx);
    if (slot < 0) return void(ctx.v0() = 0);
    const u32 c = slot_record(slot);
    guest_fill(c, 0, hc::size);
    set(c, hc::in_use, 1u);
    set(c, hc::request_id, slot);
    const i32 unique = entry::http_next_unique_id.get();
    set(c, hc::unique_id, unique);
    entry::http_next_unique_id.set(guest_add_i32(unique, 1));
    set(c, hc::total_size, -1);
    set(c, hc::socket, -1);
    set(c, hc::recv_budget_ms, 500);
    set(c, hc::proxy_port, (u16)80);
    set(c, hc::progress_time, gcall<entry::net_now_ms>(ctx));
    const struct {
        u32 offset;
        u32 first, step;
    } buffers[] = {{hc::send_buf, 2048, 4096}, {hc::stage_buf, 2048, 1024}, {hc::recv_buf, 2048, 2048}, {hc::cipher_buf, 2048, 1024}};
    for (const auto& b : buffers) {
        if (gcall<entry::net_buffer_init>(ctx, c, c + b.offset, b.first, b.step) == 0) {
            release_connection(ctx, c);  // never counted, so the in-use count stays
            return void(ctx.v0() = 0);
        }
    }
    entry::http_conn_in_use.set(entry::http_conn_in_use.get() + 1);
    ctx.v0() = c;
}

// a0 = connection; v0 = 1 when it was in use and is free now.
GUEST_FUNCTION(http_conn_free, 0x08B61FF8) {
    const u32 c = ctx.a0();
    if (c == 0 || get(c, hc::in_use) == 0) return void(ctx.v0() = 0);
    const i32 id = get(c, hc::request_id);
    if (id < 0 || id >= entry::http_conn_slots.get()) return void(ctx.v0() = 0);
    release_connection(ctx, c);
    entry::http_conn_in_use.set(entry::http_conn_in_use.get() - 1);
    ctx.v0() = 1;
}

// a0 = request id; v0 = its connection while in use, else 0.
GUEST_FUNCTION_DIRECT(http_conn_from_id) {
    const i32 id = (i32)ctx.a0();
    if (id < 0 || id >= entry::http_conn_slots.get() || entry::http_conn_table.get() == 0) return void(ctx.v0() = 0);
    const u32 c = slot_record(id);
    ctx.v0() = c != 0 && get(c, hc::in_use) != 0 ? c : 0u;
}

// a0 = code address, called with each connection in use from slot 0 up. The table and its size
// are read again for every slot, since the function may free or start requests.
GUEST_FUNCTION_DIRECT(http_conn_for_each) {
    const u32 fn = ctx.a0();
    if (entry::http_conn_in_use.get() <= 0) return;
    for (i32 i = 0; i < entry::http_conn_slots.get(); ++i) {
        const u32 c = slot_record(i);
        if (c != 0 && get(c, hc::in_use) != 0) gcall_addr(ctx, fn, c);
    }
}

// Frees every request, then the records and the table itself.
GUEST_FUNCTION_DIRECT(http_conn_free_all) {
    if (entry::http_conn_table.get() == 0) return;
    gcall<entry::http_conn_for_each>(ctx, guest_entry_address(entry::http_conn_free));
    const i32 slots = entry::http_conn_slots.get();
    for (i32 i = 0; i < slots; ++i) gcall<entry::net_free_through_hook>(ctx, slot_record(i));
    gcall<entry::net_free_through_hook>(ctx, entry::http_conn_table.get());
    entry::http_conn_table.set(0);
    entry::http_conn_slots.set(0);
    entry::http_conn_in_use.set(0);
}

// a0 = connection: the redirect location becomes the URL and the request starts over at state 0
// on emptied work buffers. A secure channel that existed is destroyed, and switched off when the
// new location is not a secure one.
GUEST_FUNCTION_DIRECT(http_conn_reset_for_redirect) {
    const u32 c = ctx.a0();
    set(c, hc::state, hc::STATE_PARSE_URL);
    gcall<entry::net_free_through_hook>(ctx, get(c, hc::url));
    set(c, hc::url, get(c, hc::redirect_url));
    set(c, hc::redirect_url, 0u);
    gcall<entry::net_free_through_hook>(ctx, get(c, hc::host));
    set(c, hc::host, 0u);
    set(c, hc::host_addr, 0u);
    set(c, hc::port, (u16)0);
    gcall<entry::net_free_through_hook>(ctx, get(c, hc::path));
    set(c, hc::path, 0u);
    const i32 sock = get(c, hc::socket);
    if (sock != -1) {
        gsyscall<sys::sceNetInetShutdown>(ctx, (u32)sock, 2u);
        gsyscall<sys::sceNetInetClose>(ctx, (u32)sock);
    }
    set(c, hc::socket, -1);
    for (u32 b : {hc::send_buf, hc::stage_buf, hc::recv_buf, hc::cipher_buf}) gcall<entry::net_buffer_reset>(ctx, c + b);
    set(c, hc::version_major, 0);
    set(c, hc::version_minor, 0);
    set(c, hc::status, 0);
    set(c, hc::reason_start, 0);
    set(c, hc::header_start, 0);
    set(c, hc::socket_closed, 0u);
    const u32 channel = c + hc::channel;
    if (get(channel, sc::created) != 0) {
        const u32 destroy = get(channel, sc::destroy_op);
        if (destroy != 0) gcall_addr(ctx, destroy, c, channel);
        set(channel, sc::created, 0u);
        if (!has_prefix(ctx, get(c, hc::url), entry::http_redirect_secure_prefix)) {
            set(channel, sc::engine, 0u);
            set(channel, sc::state, 0u);
        }
    }
    set(c, hc::redirects, get(c, hc::redirects) + 1);
}

// a0 = request id, a1 = engine (0 none, 1 or 4 the library's secure channel); v0 = 1 or 0.
GUEST_FUNCTION_DIRECT(http_set_encryption) {
    const u32 c = gcall<entry::http_conn_from_id>(ctx, ctx.a0());
    if (c == 0) return void(ctx.v0() = 0);
    const u32 engine = ctx.a1() == 4 ? 1u : ctx.a1();
    const u32 channel = c + hc::channel;
    if (engine == get(channel, sc::engine)) return void(ctx.v0() = 1);
    if (get(channel, sc::state) != 0) return void(ctx.v0() = 0);
    if (engine == 0 && has_prefix(ctx, get(c, hc::url), entry::http_secure_prefix)) return void(ctx.v0() = 0);
    set(channel, sc::engine, engine);
    if (engine == 0) {
        set(channel, sc::state, 0u);
        return void(ctx.v0() = 1);
    }
    set(channel, sc::create_op, guest_entry_address(entry::net_ssl_create));
    set(channel, sc::destroy_op, guest_entry_address(entry::net_ssl_destroy));
    set(channel, sc::hello_op, guest_entry_address(entry::net_ssl_client_hello));
    set(channel, sc::encrypt_op, guest_entry_address(entry::net_ssl_encrypt));
    set(channel, sc::decrypt_op, guest_entry_address(entry::net_ssl_decrypt));
    set(channel, sc::encrypt_traffic, 1u);
    set(channel, sc::state, 0u);
    set(channel, sc::created, 0u);
    set(channel, sc::hello_sent, 0u);
    set(channel, sc::handshake, 0u);
    set(channel, sc::reserved, 0u);
    set(channel, sc::engine_word, 0u);
    ctx.v0() = 1;
}

// a0 = post object: its item list, then the object.
GUEST_FUNCTION_DIRECT(http_post_free) {
    const u32 post = ctx.a0();
    if (post == 0) return;
    const u32 items = get(post, http_post::items);
    if (items != 0) gcall<entry::net_array_free>(ctx, items);
    gcall<entry::net_free_through_hook>(ctx, post);
}

// a0 = post object; v0 = non-zero when the connection frees it after use.
GUEST_FUNCTION_DIRECT(http_post_auto_free) { ctx.v0() = get(ctx.a0(), http_post::auto_free); }

// a0 = connection: closes and frees the per-item post states, then the post object when it asked
// to be freed with the request.
GUEST_FUNCTION_DIRECT(http_conn_release_post) {
    const u32 c = ctx.a0();
    const u32 items = get(c, hc::post_items);
    if (items != 0) {
        const i32 n = (i32)gcall<entry::net_array_count>(ctx, items);
        for (i32 i = 0; i < n; ++i) gcall<entry::http_field_close>(ctx, gcall<entry::net_array_get>(ctx, items, (u32)i));
        gcall<entry::net_array_free>(ctx, items);
        set(c, hc::post_items, 0u);
    }
    const u32 post = get(c, hc::post);
    if (post != 0 && gcall<entry::http_post_auto_free>(ctx, post) != 0) {
        gcall<entry::http_post_free>(ctx, post);
        set(c, hc::post, 0u);
    }
}

// ---- Transport ------------------------------------------------------------------------------------------
// a0 = connection, a1 = bytes, a2 = count; v0 = bytes the socket took (0: try later), -1 failed.
GUEST_FUNCTION_DIRECT(http_conn_send_raw) {
    const u32 c = ctx.a0(), bytes = ctx.a1();
    const i32 length = (i32)ctx.a2();
    if (length <= 0 || bytes == 0) return void(ctx.v0() = 0);
    const i32 n = (i32)gsyscall<sys::sceNetInetSend>(ctx, (u32)get(c, hc::socket), bytes, (u32)length, 0u);
    if (n < 0) {
        const i32 e = (i32)gsyscall<sys::sceNetInetGetErrno>(ctx);
        if (would_block(e)) return void(ctx.v0() = 0);
        set(c, hc::socket_errno, e);
        fail_request(c, hc::RESULT_SOCKET);
        return void(ctx.v0() = 0xFFFFFFFFu);
    }
    if (get(c, hc::state) == hc::STATE_POST && get(c, hc::continue_wait) == 0) set(c, hc::posted, get(c, hc::posted) + n);
    ctx.v0() = (u32)n;
}

// a0 = connection, a1 = buffer, a2 = its size word (in), bytes received (out, on data only).
// v0 = 0 data, 1 nothing now, 2 the peer closed, 3 failed. One byte is kept for the zero behind
// the data. A throttled connection receives at most the throttle amount once per period; the
// period is measured as the clock's difference, so it holds across the clock's wrap.
GUEST_FUNCTION_DIRECT(http_conn_recv_raw) {
    const u32 c = ctx.a0(), buffer = ctx.a1(), length = ctx.a2();
    i32 room = (i32)rd32(length) - 1;
    if (get(c, hc::throttle) != 0) {
        const u32 now = gcall<entry::net_now_ms>(ctx);
        if (now - get(c, hc::throttle_time) < entry::http_throttle_period_ms.get()) return void(ctx.v0() = 1);
        set(c, hc::throttle_time, now);
        room = std::min(room, entry::http_throttle_bytes.get());
    }
    if (room <= 0) return void(ctx.v0() = 1);  // no room for even one byte: nothing to receive into
    const i32 n = (i32)gsyscall<sys::sceNetInetRecv>(ctx, (u32)get(c, hc::socket), buffer, (u32)room, 0u);
    if (n > 0) {
        const u32 got = (u32)std::min(n, room);
        wr8(buffer + got, 0);
        wr32(length, got);
        return void(ctx.v0() = 0);
    }
    if (n == 0) {
        set(c, hc::socket_closed, 1u);
        return void(ctx.v0() = 2);
    }
    const i32 e = (i32)gsyscall<sys::sceNetInetGetErrno>(ctx);
    if (e == NET_ENOTCONN) {
        set(c, hc::socket_closed, 1u);
        return void(ctx.v0() = 2);
    }
    if (would_block(e)) return void(ctx.v0() = 1);
    set(c, hc::socket_closed, 1u);
    set(c, hc::socket_errno, e);
    fail_request(c, hc::RESULT_SOCKET);
    ctx.v0() = 3;
}

// a0 = connection, a1 = bytes, a2 = count; v0 = 1 all sent, 2 some wait in send_buf, 0 failed.
// Bytes never overtake those already waiting.
GUEST_FUNCTION_DIRECT(http_conn_send) {
    const u32 c = ctx.a0(), bytes = ctx.a1();
    const i32 length = (i32)ctx.a2();
    const u32 send = c + hc::send_buf, channel = c + hc::channel;
    if (get(channel, sc::engine) != 0 && get(channel, sc::handshake) == 1 && get(channel, sc::encrypt_traffic) == 1) {
        if (gcall<entry::net_buffer_append_encrypted>(ctx, send, bytes, (u32)length) == 0) return void(ctx.v0() = 0);
        if (gcall<entry::http_conn_flush>(ctx, c) == 0) return void(ctx.v0() = 0);
        if (get(send, nb::pos) < get(send, nb::len)) return void(ctx.v0() = 2);
        gcall<entry::net_buffer_reset>(ctx, send);
        return void(ctx.v0() = 1);
    }
    if (get(send, nb::pos) < get(send, nb::len))
        return void(ctx.v0() = gcall<entry::net_buffer_append>(ctx, send, bytes, (u32)length) != 0 ? 2u : 0u);
    const i32 n = (i32)gcall<entry::http_conn_send_raw>(ctx, c, bytes, (u32)length);
    if (n < 0) return void(ctx.v0() = 0);
    if (n >= length) return void(ctx.v0() = 1);
    ctx.v0() = gcall<entry::net_buffer_append>(ctx, send, bytes + (u32)n, (u32)(length - n)) != 0 ? 2u : 0u;
}

// a0 = connection: sends what waits in send_buf while the socket polls writable. v0 = 0 on a
// failure, else 1 (bytes may still wait; the caller empties the buffer once all are gone). A
// socket that polls writable but takes nothing is left for the next step.
GUEST_FUNCTION_DIRECT(http_conn_flush) {
    const u32 c = ctx.a0(), send = c + hc::send_buf;
    GuestFrame frame(ctx, 8);
    const u32 writable = frame.at(0), failed = frame.at(4);
    while (get(send, nb::pos) < get(send, nb::len)) {
        wr32(writable, 0);
        wr32(failed, 0);
        const i32 n = (i32)gcall<entry::net_select_poll>(ctx, (u32)get(c, hc::socket), 0u, writable, failed);
        if (n < 0) {
            fail_request(c, hc::RESULT_SOCKET);
            set(c, hc::socket_errno, (i32)gsyscall<sys::sceNetInetGetErrno>(ctx));
            return void(ctx.v0() = 0);
        }
        if (n == 1 && rd32(failed) != 0) {
            fail_request(c, hc::RESULT_SOCKET);
            set(c, hc::socket_errno, 0);
            return void(ctx.v0() = 0);
        }
        if (n <= 0 || rd32(writable) == 0) break;
        const i32 pos = get(send, nb::pos);
        const i32 sent = (i32)gcall<entry::http_conn_send_raw>(ctx, c, get(send, nb::data) + (u32)pos,
                                                               (u32)(get(send, nb::len) - pos));
        if (sent < 0) return void(ctx.v0() = 0);
        if (sent == 0) break;
        set(send, nb::pos, pos + sent);
    }
    ctx.v0() = 1;
}

// a0 = connection: the channel's decrypt operation turns cipher_buf's unread bytes into plain
// text behind recv_buf's contents; v0 = 1, or 0 on a failure. recv_buf keeps its zero behind
// the text (the operation is offered one byte less than the free room for it), and an operation
// that claims more bytes than it was offered or given room for is a failure.
GUEST_FUNCTION_DIRECT(http_conn_decrypt_received) {
    const u32 c = ctx.a0(), cipher = c + hc::cipher_buf, recv = c + hc::recv_buf, channel = c + hc::channel;
    GuestFrame frame(ctx, 8);
    const u32 offered_w = frame.at(0), room_w = frame.at(4);
    for (;;) {
        const i32 offered = get(cipher, nb::len) - get(cipher, nb::pos);
        const i32 room = get(recv, nb::size) - get(recv, nb::len) - 1;
        wr32(offered_w, (u32)offered);
        wr32(room_w, (u32)std::max(room, 0));
        const u32 r = gcall_addr(ctx, get(channel, sc::decrypt_op), c, channel, get(cipher, nb::data) + (u32)get(cipher, nb::pos),
                                 offered_w, get(recv, nb::data) + (u32)get(recv, nb::len), room_w);
        const i32 consumed = (i32)rd32(offered_w), produced = (i32)rd32(room_w);
        if (r != 1 && r != 2) return void(ctx.v0() = 0);
        if (consumed < 0 || consumed > offered || produced < 0 || produced > std::max(room, 0)) {
            wr8(get(recv, nb::data) + (u32)get(recv, nb::len), 0);  // whatever it wrote is not text
            return void(ctx.v0() = 0);
        }
        if (r == 2) {
            if (gcall<entry::net_buffer_grow>(ctx, recv, (u32)get(recv, nb::grow_by)) == 0) return void(ctx.v0() = 0);
            if (produced == 0) continue;
        }
        const i32 len = get(recv, nb::len) + produced;
        set(recv, nb::len, len);
        wr8(get(recv, nb::data) + (u32)len, 0);
        set(cipher, nb::pos, get(cipher, nb::pos) + consumed);
        if (produced <= 0) break;
    }
    const i32 pos = get(cipher, nb::pos), len = get(cipher, nb::len);
    if (pos >= 256) {
        if (pos == len) {
            gcall<entry::net_buffer_reset>(ctx, cipher);
        } else {
            const u32 data = get(cipher, nb::data);
            gcall<entry::libc_memmove>(ctx, data, data + (u32)pos, (u32)(len - pos));
            set(cipher, nb::len, len - pos);
            set(cipher, nb::pos, 0);
            wr8(data + (u32)(len - pos), 0);
        }
    }
    ctx.v0() = 1;
}

// a0 = connection, a1 = bytes, a2 = count: the game's progress callback, when set.
GUEST_FUNCTION_DIRECT(http_conn_call_progress) {
    const u32 c = ctx.a0(), cb = get(c, hc::progress_cb);
    if (cb == 0) return;
    gcall_addr(ctx, cb, (u32)get(c, hc::request_id), (u32)get(c, hc::state), ctx.a1(), ctx.a2(),
               (u32)get(c, hc::bytes_received), (u32)get(c, hc::total_size), get(c, hc::user_param));
}

// a0 = connection: the game's completion callback, when set. A callback that returns 0 keeps the
// body's storage, which the connection then leaves alone.
GUEST_FUNCTION_DIRECT(http_conn_call_completed) {
    const u32 c = ctx.a0(), cb = get(c, hc::completed_cb);
    if (cb == 0) return;
    const u32 body = get(c, hc::kind) == 0 ? get(c + hc::body_buf, nb::data) : 0u;
    const u32 r = gcall_addr(ctx, cb, (u32)get(c, hc::request_id), (u32)get(c, hc::result), body,
                             (u32)get(c, hc::bytes_received), get(c, hc::user_param));
    if (r == 0 && body != 0) set(c + hc::body_buf, nb::borrowed, 1u);
}

// a0 = connection: the game's post progress callback, when set.
GUEST_FUNCTION_DIRECT(http_conn_call_post_progress) {
    const u32 c = ctx.a0(), cb = get(c, hc::post_cb);
    if (cb == 0) return;
    const u32 items = get(c, hc::post_items);
    const u32 count = items != 0 ? gcall<entry::net_array_count>(ctx, items) : 0u;
    gcall_addr(ctx, cb, (u32)get(c, hc::request_id), (u32)get(c, hc::posted), (u32)get(c, hc::post_total),
               (u32)get(c, hc::post_item), count, get(c, hc::post_param));
}

// ---- The processing step -----------------------------------------------------------------------------
// a0 = connection: the result code that an HTTP error status stands for, over whatever was there.
GUEST_FUNCTION(net_http_status_error, 0x08B640B8) {
    const u32 c = ctx.a0();
    const i32 s = get(c, hc::status);
    if (s == 401) set(c, hc::result, hc::RESULT_UNAUTHORISED);
    else if (s == 403) set(c, hc::result, hc::RESULT_FORBIDDEN);
    else if (s == 404 || s == 410) set(c, hc::result, hc::RESULT_NOT_FOUND);
    else if (s / 100 == 4) set(c, hc::result, hc::RESULT_REJECTED);
    else if (s / 100 == 5) set(c, hc::result, hc::RESULT_SERVER_ERROR);
}

// a0 = connection in state 8: receives until the status line is complete, then moves to state
// 9 (or back to 6 when the server lets a waiting body go). The line end is searched in all the
// bytes received, so a zero byte in them cannot hide it, also when nothing new arrived (a final
// answer may wait in the buffer behind an interim one); a status line that has not ended
// within 8 KB is a bad response.
GUEST_FUNCTION_DIRECT(http_conn_recv_status) {
    const u32 c = ctx.a0(), recv = c + hc::recv_buf, channel = c + hc::channel;
    constexpr u32 SCRATCH = 1024;
    GuestFrame frame(ctx, SCRATCH + 4);
    const u32 scratch = frame.at(0), length = frame.at(SCRATCH);
    wr32(length, SCRATCH);
    const u32 r = gcall<entry::http_conn_recv_raw>(ctx, c, scratch, length);
    if (r == 3) return;
    if (r == 0) {
        const u32 n = rd32(length);
        if (get(channel, sc::engine) != 0 && get(channel, sc::encrypt_traffic) == 1) {
            if (gcall<entry::net_buffer_append>(ctx, c + hc::cipher_buf, scratch, n) == 0) return;
            if (gcall<entry::http_conn_decrypt_received>(ctx, c) == 0) return fail_request(c, hc::RESULT_ENCRYPTION);
        } else if (gcall<entry::net_buffer_append>(ctx, recv, scratch, n) == 0) {
            return;
        }
    }
    // The line end literal as its text (two characters).
    u8 end[2] = {rd8(entry::http_status_line_end), rd8(entry::http_status_line_end + 1)};
    const u32 end_len = end[0] == 0 ? 0u : end[1] == 0 ? 1u : 2u;
    const u32 data = get(recv, nb::data);
    const i32 len = get(recv, nb::len);
    i32 found = -1;
    for (i32 i = 0; i + (i32)end_len <= len && found < 0; ++i)
        if (end_len == 0 || (rd8(data + (u32)i) == end[0] && (end_len == 1 || rd8(data + (u32)i + 1u) == end[1]))) found = i;
    if (found < 0) {
        if (r == 2) {
            fail_request(c, hc::RESULT_BAD_RESPONSE);
            set(c, hc::socket_errno, (i32)gsyscall<sys::sceNetInetGetErrno>(ctx));
        } else if (len > hc::STATUS_LINE_LIMIT) {
            fail_request(c, hc::RESULT_BAD_RESPONSE);
        }
        return;
    }
    wr8(data + (u32)found, 0);
    if (gcall<entry::http_parse_status_line>(ctx, c) == 0) return;
    set(c, hc::header_start, found + 2);
    i32 next = hc::STATE_HEADERS;
    if (get(c, hc::status) == 100 && get(c, hc::continue_wait) != 0) {
        set(c, hc::continue_wait, 0u);
        gcall<entry::net_buffer_reset>(ctx, recv);
        next = hc::STATE_POST;
    }
    set(c, hc::state, next);
    gcall<entry::http_conn_call_progress>(ctx, c, 0u, 0u);
}

// a0 = connection in state 4: drives the secure channel's handshake. The channel's handshake
// operation runs first (it queues the hello); after that each call sends what the channel
// queued and hands at most one received block to it, until the channel reports its handshake
// complete and the request text may follow (state 5). A channel failure, a closed peer or a
// failed receive ends the request with the encryption result.
GUEST_FUNCTION_DIRECT(http_step_secure_handshake) {
    const u32 c = ctx.a0(), channel = c + hc::channel, send = c + hc::send_buf;
    // The channel's handshake operation, when it has one; false once it has failed the request.
    const auto run_operation = [&]() {
        const u32 op = get(channel, sc::hello_op);
        if (op == 0 || gcall_addr(ctx, op, c, channel) != 3) return true;
        fail_request(c, hc::RESULT_ENCRYPTION);
        return false;
    };
    bool complete = false;
    if (get(channel, sc::hello_sent) == 0) {
        if (!run_operation()) return;
        complete = get(channel, sc::handshake) != 0;
    }
    if (!complete && get(channel, sc::reserved) != 0) {
        if (!run_operation()) return;
    } else if (!complete) {
        if (get(send, nb::pos) < get(send, nb::len)) {
            if (gcall<entry::http_conn_flush>(ctx, c) == 0 || get(send, nb::pos) < get(send, nb::len)) return;
            gcall<entry::net_buffer_reset>(ctx, send);
        }
        constexpr u32 BLOCK = 1024;
        GuestFrame frame(ctx, BLOCK + 4);
        const u32 block = frame.at(0), length = frame.at(BLOCK);
        wr32(length, BLOCK);
        const u32 r = gcall<entry::http_conn_recv_raw>(ctx, c, block, length);
        if (r == 2 || r == 3) return fail_request(c, hc::RESULT_ENCRYPTION);
        if (r != 0) return;
        if (gcall<entry::net_buffer_append>(ctx, c + hc::cipher_buf, block, rd32(length)) == 0) return;
        if (gcall<entry::http_conn_decrypt_received>(ctx, c) == 0) return fail_request(c, hc::RESULT_ENCRYPTION);
    }
    if (get(channel, sc::handshake) == 0) return;
    set(c, hc::state, hc::STATE_SEND_REQUEST);
    gcall<entry::http_conn_call_progress>(ctx, c, 0u, 0u);
}

// a0 = connection; v0 = 1 when the request ended in this call (its completion callback has run
// and the connection is free), else 0 (also when the connection is already being processed).
// The handlers run in state order, so a handler that moves the state on lets the next one run
// in the same call. A request that has made no progress for IDLE_LIMIT_MS (no byte moved, no
// state changed) ends as a bad response, so a server that never answers cannot hold a request,
// or a caller that loops until the end, for ever.
GUEST_FUNCTION(http_conn_process, 0x08B64154) {
    const u32 c = ctx.a0();
    if (get(c, hc::busy) != 0) return void(ctx.v0() = 0);
    set(c, hc::busy, 1u);
    const ProgressMark before = progress_mark(c);
    for (i32 s = hc::STATE_PARSE_URL; s <= hc::STATE_BODY; ++s) {
        if (get(c, hc::state) != s) continue;
        switch (s) {
        case hc::STATE_PARSE_URL: gcall<entry::http_step_start>(ctx, c); break;
        case hc::STATE_LOOKUP: gcall<entry::http_step_resolve>(ctx, c); break;
        case hc::STATE_LOOKUP_WAIT: break;
        case hc::STATE_CONNECT: gcall<entry::http_step_connect>(ctx, c); break;
        case hc::STATE_SECURE: gcall<entry::http_step_secure_handshake>(ctx, c); break;
        case hc::STATE_SEND_REQUEST: gcall<entry::http_step_send_request>(ctx, c); break;
        case hc::STATE_POST: gcall<entry::http_step_upload>(ctx, c); break;
        case hc::STATE_WAIT: gcall<entry::http_step_wait_response>(ctx, c); break;
        case hc::STATE_STATUS: gcall<entry::http_conn_recv_status>(ctx, c); break;
        case hc::STATE_HEADERS: gcall<entry::http_step_read_headers>(ctx, c); break;
        case hc::STATE_BODY: gcall<entry::http_step_read_body>(ctx, c); break;
        }
    }
    const bool redirected = get(c, hc::redirect_url) != 0;
    if (redirected) gcall<entry::http_conn_reset_for_redirect>(ctx, c);
    const u32 now = gcall<entry::net_now_ms>(ctx);
    if (redirected || !(progress_mark(c) == before)) {
        set(c, hc::progress_time, now);
    } else if (get(c, hc::completed) == 0 && now - get(c, hc::progress_time) >= hc::IDLE_LIMIT_MS) {
        fail_request(c, hc::RESULT_BAD_RESPONSE);
    }
    bool done = get(c, hc::completed) != 0;
    if (get(c, hc::result) == hc::RESULT_END_WHEN_QUIET && !done) {
        GuestFrame frame(ctx, 4);
        wr32(frame.at(0), 0);
        const i32 n = (i32)gcall<entry::net_select_poll>(ctx, (u32)get(c, hc::socket), frame.at(0), 0u, 0u);
        if (!(n == 1 && rd32(frame.at(0)) != 0)) {
            set(c, hc::completed, 1u);
            done = true;
        }
    }
    if (!done) {
        set(c, hc::busy, 0u);
        return void(ctx.v0() = 0);
    }
    gcall<entry::net_http_status_error>(ctx, c);
    gcall<entry::http_conn_call_completed>(ctx, c);
    gcall<entry::http_conn_free>(ctx, c);
    ctx.v0() = 1;
}
