// The profile client's text buffers: appends, the receive loop, the send call with the client's
// error rules, then the flush in compact or advance mode, dropping consumed input, the link frame
// parser and the writes onto a peer link.
#include "game/netlib/profile.h"
#include "game/netlib/containers.h"
#include "game/libc/entries.h"

namespace {
namespace tb = text_buffer;

void out_of_memory(CpuContext& ctx, u32 handle) {
    gcall<entry::pc_set_error_text>(ctx, handle, u32{entry::pc_text_out_of_memory});
}

// Grows the block to new_capacity + 1 bytes; false (out-of-memory text set) when that fails.
bool regrow(CpuContext& ctx, u32 handle, u32 buf, i32 new_capacity) {
    const u32 block = gcall<entry::net_realloc_hook>(ctx, get(buf, tb::data), (u32)new_capacity + 1u);
    if (block == 0) {
        out_of_memory(ctx, handle);
        return false;
    }
    set(buf, tb::data, block);
    set(buf, tb::capacity, new_capacity);
    return true;
}

bool not_now(i32 err) { return err == PC_EWOULDBLOCK || err == PC_EINPROGRESS || err == PC_ETIMEDOUT; }

bool link_idle(CpuContext& ctx, u32 link) {
    const u32 sb = link + peer_link::send_buf;
    if (get(sb, tb::length) != get(sb, tb::position)) return false;
    const u32 queue = get(link, peer_link::queue);
    return queue == 0 || (i32)gcall<entry::net_array_count>(ctx, queue) == 0;
}
}  // namespace

// a0 = handle, a1 = buffer, a2 = source (0: nothing), a3 = count; v0 = 0 or 1.
GUEST_FUNCTION_DIRECT(pc_buf_append) {
    const u32 handle = ctx.a0(), buf = ctx.a1(), src = ctx.a2();
    const i32 count = (i32)ctx.a3();
    if (src == 0 || (count == 0 && get(buf, tb::data) == 0)) return void(ctx.v0() = PC_OK);
    const i32 capacity = get(buf, tb::capacity), length = get(buf, tb::length);
    if (capacity - length < count) {
        const i32 growth = count > PC_CHUNK_GROW ? count : PC_CHUNK_GROW;
        if (!regrow(ctx, handle, buf, capacity + growth)) return void(ctx.v0() = PC_NO_MEMORY);
    }
    const u32 data = get(buf, tb::data);
    gcall<entry::libc_memcpy>(ctx, data + (u32)length, src, (u32)count);
    wr8(data + (u32)(length + count), 0);
    set(buf, tb::length, length + count);
    ctx.v0() = PC_OK;
}

// a0 = handle, a1 = buffer, a2 = character; v0 = 0 or 1.
GUEST_FUNCTION_DIRECT(pc_buf_append_char) {
    const u32 handle = ctx.a0(), buf = ctx.a1();
    const u8 ch = (u8)ctx.a2();
    const i32 length = get(buf, tb::length);
    if (length == get(buf, tb::capacity) && !regrow(ctx, handle, buf, length + PC_CHUNK_GROW))
        return void(ctx.v0() = PC_NO_MEMORY);
    const u32 data = get(buf, tb::data);
    wr8(data + (u32)length, ch);
    wr8(data + (u32)length + 1u, 0);
    set(buf, tb::length, length + 1);
    ctx.v0() = PC_OK;
}

// a0 = handle, a1 = buffer, a2 = text (its NUL is not appended).
GUEST_FUNCTION_DIRECT(pc_buf_append_text) {
    const u32 handle = ctx.a0(), buf = ctx.a1(), text = ctx.a2();
    const u32 n = text == 0 ? 0u : gcall<entry::libc_strlen>(ctx, text);
    ctx.v0() = gcall<entry::pc_buf_append>(ctx, handle, buf, text, n);
}

// a0 = handle, a1 = buffer, a2 = value: appended as decimal text.
GUEST_FUNCTION_DIRECT(pc_buf_append_int) {
    const u32 handle = ctx.a0(), buf = ctx.a1(), value = ctx.a2();
    GuestFrame frame(ctx, 16);
    gcall<entry::libc_snprintf>(ctx, frame.at(0), 16u, u32{entry::pc_int_format}, value);
    ctx.v0() = gcall<entry::pc_buf_append_text>(ctx, handle, buf, frame.at(0));
}

// a0 = handle, a1 = socket, a2 = buffer, a3 = out bytes read, t0 = out peer-closed flag.
// Reads while the socket has data, up to just over the per-call limit. A buffer that already
// holds the most one incomplete message may hold fails like a broken receive, so its user ends
// the connection instead of growing without end.
GUEST_FUNCTION_DIRECT(pc_buf_receive) {
    const u32 handle = ctx.a0(), sock = ctx.a1(), buf = ctx.a2(), out_read = ctx.a3(), out_closed = ctx.t0();
    i32 read = 0, closed = 0;
    for (;;) {
        const i32 length = get(buf, tb::length);
        if (length >= PC_BUFFER_CAP) {
            gcall<entry::pc_set_error_text>(ctx, handle, u32{entry::pc_text_recv_failure});
            return void(ctx.v0() = PC_FAILED);
        }
        if (get(buf, tb::capacity) < length + PC_CHUNK_GROW && !regrow(ctx, handle, buf, length + PC_CHUNK_GROW))
            return void(ctx.v0() = PC_NO_MEMORY);
        const u32 data = get(buf, tb::data);
        const i32 n = (i32)gsyscall<sys::sceNetInetRecv>(ctx, sock, data + (u32)length,
                                                          (u32)(get(buf, tb::capacity) - length), 0u);
        if (n < 0) {
            if (not_now((i32)gsyscall<sys::sceNetInetGetErrno>(ctx))) break;
            gcall<entry::pc_set_error_text>(ctx, handle, u32{entry::pc_text_recv_failure});
            return void(ctx.v0() = PC_FAILED);
        }
        if (n == 0) closed = 1;
        set(buf, tb::length, length + n);
        read += n;
        wr8(data + (u32)(length + n), 0);
        if (n == 0 || read > PC_RECEIVE_LIMIT) break;
    }
    wr32(out_read, (u32)read);
    wr32(out_closed, (u32)closed);
    ctx.v0() = PC_OK;
}

// a0 = handle, a1 = socket, a2 = data, a3 = count, t0 = out closed, t1 = out sent, t2 = context.
GUEST_FUNCTION_DIRECT(pc_socket_send) {
    const u32 handle = ctx.a0(), sock = ctx.a1(), data = ctx.a2(), count = ctx.a3();
    const u32 out_closed = ctx.t0(), out_sent = ctx.t1(), context = ctx.t2();
    const i32 n = (i32)gsyscall<sys::sceNetInetSend>(ctx, sock, data, count, 0u);
    if (n < 0) {
        if (not_now((i32)gsyscall<sys::sceNetInetGetErrno>(ctx))) {
            wr32(out_sent, 0);
            wr32(out_closed, 0);
            return void(ctx.v0() = PC_OK);
        }
        // Transfers named "PR..." report their own failures.
        if (rd8(context) != 'P' || rd8(context + 1) != 'R') {
            gcall<entry::pc_set_error>(ctx, handle, 5u, u32{entry::pc_text_send_failure});
            gcall<entry::pc_raise_error_event>(ctx, handle, 3u, 0u);
        }
        return void(ctx.v0() = PC_FAILED);
    }
    wr32(out_sent, (u32)n);
    wr32(out_closed, n == 0 ? 1u : 0u);
    ctx.v0() = PC_OK;
}

// a0 = handle, a1 = socket, a2 = buffer, a3 = out closed (may be 0), t0 = compact, t1 = context.
GUEST_FUNCTION_DIRECT(pc_buf_flush) {
    const u32 handle = ctx.a0(), sock = ctx.a1(), buf = ctx.a2(), out_closed = ctx.a3();
    const bool compact = ctx.t0() != 0;
    const u32 context = ctx.t1();
    const i32 position = get(buf, tb::position);
    i32 remaining = get(buf, tb::length) - position;
    if (remaining == 0) return void(ctx.v0() = PC_OK);
    const u32 data = get(buf, tb::data);
    GuestFrame frame(ctx, 8);
    const u32 closed_at = frame.at(0), sent_at = frame.at(4);
    i32 total = 0;
    for (;;) {
        const u32 r = gcall<entry::pc_socket_send>(ctx, handle, sock, data + (u32)(position + total), (u32)remaining,
                                                   closed_at, sent_at, context);
        if (r != PC_OK) return void(ctx.v0() = r);
        const i32 sent = (i32)rd32(sent_at);
        total += sent;
        remaining -= sent;
        if (sent == 0 || remaining == 0) break;
    }
    if (compact) {
        if (total > 0) {
            gcall<entry::libc_memmove>(ctx, data, data + (u32)total, (u32)remaining + 1u);
            set(buf, tb::length, get(buf, tb::length) - total);
        }
    } else {
        set(buf, tb::position, position + total);
    }
    if (out_closed != 0) wr32(out_closed, rd32(closed_at));
    ctx.v0() = PC_OK;
}

// a0 = handle, a1 = buffer: drops the bytes before the position.
GUEST_FUNCTION_DIRECT(pc_buf_consume) {
    const u32 buf = ctx.a1();
    const u32 data = get(buf, tb::data);
    const i32 position = get(buf, tb::position);
    if (data != 0 && position != 0) {
        const i32 length = get(buf, tb::length) - position;
        if (length != 0) gcall<entry::libc_memmove>(ctx, data, data + (u32)position, (u32)length);
        wr8(data + (u32)length, 0);
        set(buf, tb::length, length);
        set(buf, tb::position, 0);
    }
    ctx.v0() = PC_OK;
}

// a0 = handle (unused), a1 = receive buffer, a2 = out payload, a3 = out type, t0 = out length.
// v0 = 0 (a frame, or more bytes needed: payload 0) or 3 (malformed). The payload length comes
// from the peer: a negative one, or one past what a buffer may hold, is refused, and the frame's
// end is worked out in 64 bits so no length can wrap it back into the buffer.
GUEST_FUNCTION_DIRECT(pc_link_frame_parse) {
    const u32 buf = ctx.a1(), out_payload = ctx.a2(), out_type = ctx.a3(), out_length = ctx.t0();
    wr32(out_payload, 0);
    const i32 length = get(buf, tb::length);
    if (length < 5) return void(ctx.v0() = PC_OK);
    const u32 data = get(buf, tb::data);
    i32 lf = -1;
    for (i32 i = 0; i < length; ++i)
        if (rd8(data + (u32)i) == '\n') {
            lf = i;
            break;
        }
    if (lf < 0) return void(ctx.v0() = PC_OK);
    if (lf < 5 || gcall<entry::libc_strncmp>(ctx, data + (u32)lf - 5u, u32{entry::FRAME_HEADER_END}, 5u) != 0)
        return void(ctx.v0() = PC_FAILED);
    wr8(data + (u32)lf, 0);
    GuestFrame frame(ctx, 16);
    const u32 value = frame.at(0);
    if (gcall<entry::pc_find_value>(ctx, data, u32{entry::FRAME_TYPE_KEY}, value, 16u) == 0) {
        wr8(data + (u32)lf, '\n');
        return void(ctx.v0() = PC_FAILED);
    }
    wr32(out_type, gcall<entry::libc_strtol>(ctx, value, 0u, 10u));
    if (gcall<entry::pc_find_value>(ctx, data, u32{entry::FRAME_LENGTH_KEY}, value, 16u) == 0) {
        wr8(data + (u32)lf, '\n');
        return void(ctx.v0() = PC_FAILED);
    }
    const i32 n = (i32)gcall<entry::libc_strtol>(ctx, value, 0u, 10u);
    const i64 end = (i64)lf + 1 + (i64)n;
    if (n < 0 || end >= PC_BUFFER_CAP) {
        wr8(data + (u32)lf, '\n');
        return void(ctx.v0() = PC_FAILED);
    }
    if (end < length) {
        if (rd8(data + (u32)end) != 0) {
            wr8(data + (u32)lf, '\n');
            return void(ctx.v0() = PC_FAILED);
        }
        wr32(out_payload, data + (u32)lf + 1u);
        wr32(out_length, (u32)n);
        set(buf, tb::position, (i32)end + 1);
        return void(ctx.v0() = PC_OK);
    }
    wr8(data + (u32)lf, '\n');
    ctx.v0() = PC_OK;
}

// a0 = handle, a1 = link, a2 = data, a3 = count; v0 = 0, 1 or 3. Bytes of one link leave in
// order: nothing goes straight to the socket while older bytes wait.
GUEST_FUNCTION_DIRECT(pc_link_write) {
    const u32 handle = ctx.a0(), link = ctx.a1(), data = ctx.a2();
    const i32 count = (i32)ctx.a3();
    if (count == 0) return void(ctx.v0() = PC_OK);
    i32 done = 0;
    if (link_idle(ctx, link)) {
        GuestFrame frame(ctx, 8);
        while (done < count) {
            const u32 r = gcall<entry::pc_socket_send>(ctx, handle, (u32)get(link, peer_link::socket), data + (u32)done,
                                                       (u32)(count - done), frame.at(0), frame.at(4),
                                                       u32{entry::pc_link_write_context});
            if (r != PC_OK) return void(ctx.v0() = r);
            const i32 sent = (i32)rd32(frame.at(4));
            if (sent == 0) break;
            done += sent;
        }
        if (done == count) return void(ctx.v0() = PC_OK);
    }
    ctx.v0() = gcall<entry::pc_buf_append>(ctx, handle, link + peer_link::send_buf, data + (u32)done, (u32)(count - done));
}

// a0 = handle, a1 = link, a2 = text.
GUEST_FUNCTION_DIRECT(pc_link_write_text) {
    const u32 handle = ctx.a0(), link = ctx.a1(), text = ctx.a2();
    ctx.v0() = gcall<entry::pc_link_write>(ctx, handle, link, text, gcall<entry::libc_strlen>(ctx, text));
}

// a0 = handle, a1 = link, a2 = character.
GUEST_FUNCTION_DIRECT(pc_link_write_char) {
    const u32 handle = ctx.a0(), link = ctx.a1(), ch = ctx.a2() & 0xFFu;
    if (link_idle(ctx, link)) {
        GuestFrame frame(ctx, 12);
        wr8(frame.at(8), (u8)ch);
        const u32 r = gcall<entry::pc_socket_send>(ctx, handle, (u32)get(link, peer_link::socket), frame.at(8), 1u,
                                                   frame.at(0), frame.at(4), u32{entry::pc_link_write_context});
        if (r != PC_OK) return void(ctx.v0() = r);
        if (rd32(frame.at(4)) == 1u) return void(ctx.v0() = PC_OK);
    }
    ctx.v0() = gcall<entry::pc_buf_append_char>(ctx, handle, link + peer_link::send_buf, ch);
}
