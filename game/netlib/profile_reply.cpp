// The profile client's small helpers: error recording, fixed-size text copies, backslash
// key/value look-ups and pair reading, the service's error replies, the non-blocking connect
// test, the acknowledgement reply and the answers to transfer messages on a peer link.
#include "game/netlib/profile.h"
#include "game/libc/entries.h"

namespace {
namespace pc = profile_client;

// Copies text into the instance's error text, zero-filled and always terminated.
void store_error_text(CpuContext& ctx, u32 handle, u32 text) {
    const u32 at = rd32(handle) + pc::error_text;
    gcall<entry::libc_strncpy>(ctx, at, text, pc::error_text_room);
    wr8(at + pc::error_text_room - 1u, 0);
}

void fail_fatal(CpuContext& ctx, u32 handle, u32 code, u32 text) {
    gcall<entry::pc_set_error>(ctx, handle, code, text);
    gcall<entry::pc_raise_error_event>(ctx, handle, 3u, 1u);
}
}  // namespace

// a0 = handle, a1 = code, a2 = message.
GUEST_FUNCTION_DIRECT(pc_set_error) {
    const u32 handle = ctx.a0(), code = ctx.a1();
    store_error_text(ctx, handle, ctx.a2());
    set(rd32(handle), pc::last_error, (i32)code);
}

// a0 = handle, a1 = message.
GUEST_FUNCTION_DIRECT(pc_set_error_text) { store_error_text(ctx, ctx.a0(), ctx.a1()); }

// a0 = destination, a1 = source, a2 = field size n: at most n - 1 characters, terminated.
GUEST_FUNCTION_DIRECT(pc_copy_text) {
    const u32 dst = ctx.a0(), src = ctx.a1(), n = ctx.a2();
    if (n == 0) return;
    gcall<entry::libc_strncpy>(ctx, dst, src, n);
    wr8(dst + n - 1u, 0);
}

// a0 = text, a1 = key (its first character is the delimiter), a2 = output, a3 = output size.
// v0 = 1 with the value copied (cut at the delimiter, a NUL or size - 1 characters), else 0.
GUEST_FUNCTION_DIRECT(pc_find_value) {
    const u32 text = ctx.a0(), key = ctx.a1(), out = ctx.a2();
    const i32 n = (i32)ctx.a3();
    const u32 at = gcall<entry::libc_strstr>(ctx, text, key);
    if (at == 0) return void(ctx.v0() = 0);
    const u8 delim = rd8(key);
    u32 src = at + gcall<entry::libc_strlen>(ctx, key);
    i32 copied = 0;
    for (; copied < n - 1; ++copied, ++src) {
        const u8 c = rd8(src);
        if (c == 0 || c == delim) break;
        wr8(out + (u32)copied, c);
    }
    wr8(out + (u32)copied, 0);
    ctx.v0() = 1;
}

// a0 = handle, a1 = text, a2 = position word (offset into the text), a3 = key buffer,
// t0 = value buffer (512 bytes each). v0 = 0, or 3 for malformed input (reported, fatal).
GUEST_FUNCTION_DIRECT(pc_read_pair) {
    constexpr i32 KEY_MAX = 511;
    const u32 handle = ctx.a0(), text = ctx.a1(), pos_at = ctx.a2(), key = ctx.a3(), value = ctx.t0();
    u32 p = text + rd32(pos_at);
    const auto malformed = [&] {
        fail_fatal(ctx, handle, 1u, entry::pc_text_parse_error);
        ctx.v0() = PC_FAILED;
    };
    if (rd8(p) != '\\') return malformed();
    ++p;
    i32 k = 0;
    for (;; ++k, ++p) {
        const u8 c = rd8(p);
        if (c == '\\') break;
        if (c == 0 || k >= KEY_MAX) return malformed();
        wr8(key + (u32)k, c);
    }
    wr8(key + (u32)k, 0);
    ++p;
    i32 v = 0;
    for (;; ++v, ++p) {
        const u8 c = rd8(p);
        if (c == 0 || c == '\\') break;
        if (v >= KEY_MAX) return malformed();
        wr8(value + (u32)v, c);
    }
    wr8(value + (u32)v, 0);
    wr32(pos_at, p - text);
    ctx.v0() = PC_OK;
}

// a0 = handle, a1 = text, a2 = report flag. v0 = 1 when the text is an error reply of the
// service (its code and message recorded; with report set an error event of class 4 is raised).
GUEST_FUNCTION_DIRECT(pc_check_error_reply) {
    const u32 handle = ctx.a0(), text = ctx.a1(), report = ctx.a2();
    if (gcall<entry::libc_strncmp>(ctx, text, u32{entry::pc_error_reply_tag}, 7u) != 0) return void(ctx.v0() = 0);
    const u32 inst = rd32(handle);
    GuestFrame frame(ctx, 16);
    if (gcall<entry::pc_find_value>(ctx, text, u32{entry::pc_error_code_key}, frame.at(0), 16u) != 0)
        set(inst, pc::last_error, (i32)gcall<entry::libc_strtol>(ctx, frame.at(0), 0u, 10u));
    if (gcall<entry::pc_find_value>(ctx, text, u32{entry::pc_error_message_key}, inst + pc::error_text, pc::error_text_room) == 0)
        wr8(inst + pc::error_text, 0);
    if (report != 0) {
        const bool fatal = gcall<entry::libc_strstr>(ctx, text, u32{entry::pc_fatal_key}) != 0;
        gcall<entry::pc_raise_error_event>(ctx, handle, 4u, fatal ? 1u : 0u);
    }
    ctx.v0() = 1;
}

// a0 = handle, a1 = socket, a2 = out state (0 pending, 3 connected, 4 failed); v0 = 0 or 3.
GUEST_FUNCTION_DIRECT(pc_connect_progress) {
    const u32 handle = ctx.a0(), sock = ctx.a1(), out_state = ctx.a2();
    GuestFrame frame(ctx, 8);
    const i32 n = (i32)gcall<entry::net_select_poll>(ctx, sock, 0u, frame.at(0), frame.at(4));
    if (n < 0) {
        fail_fatal(ctx, handle, 5u, entry::pc_text_socket_error);
        return void(ctx.v0() = PC_FAILED);
    }
    u32 state = 0;
    if (n > 0) state = rd32(frame.at(4)) != 0 ? 4u : rd32(frame.at(0)) != 0 ? 3u : 0u;
    wr32(out_state, state);
    ctx.v0() = PC_OK;
}

// a0 = handle, a1 = operation, a2 = reply text; v0 = 0, 1, 3 or 4.
GUEST_FUNCTION_DIRECT(pc_handle_ack_reply) {
    const u32 handle = ctx.a0(), op = ctx.a1(), text = ctx.a2();
    if (gcall<entry::pc_check_error_reply>(ctx, handle, text, 1u) == 1) return void(ctx.v0() = PC_REFUSED);
    if (gcall<entry::libc_strncmp>(ctx, text, u32{entry::pc_ack_tag}, 4u) != 0) {
        fail_fatal(ctx, handle, 1u, entry::pc_text_unexpected_reply);
        return void(ctx.v0() = PC_FAILED);
    }
    if (get(op, pending_op::callback) == 0) {
        gcall<entry::op_remove>(ctx, handle, op);
        return void(ctx.v0() = PC_OK);
    }
    const u32 record = gcall<entry::net_alloc_through_hook>(ctx, 4u);
    if (record == 0) {
        gcall<entry::pc_set_error_text>(ctx, handle, u32{entry::pc_text_out_of_memory});
        return void(ctx.v0() = PC_NO_MEMORY);
    }
    wr32(record, 0);
    const u32 r = gcall<entry::pc_queue_event>(ctx, handle, op + pending_op::callback.offset, record, op, 0u);
    if (r != 0) return void(ctx.v0() = r);
    gcall<entry::op_remove>(ctx, handle, op);
    ctx.v0() = PC_OK;
}

// a0 = handle, a1 = link, a2 = message type (not consulted), a3 = message text.
GUEST_FUNCTION_DIRECT(pc_link_decline_transfer) {
    const u32 handle = ctx.a0(), link = ctx.a1(), text = ctx.a3();
    GuestFrame frame(ctx, 64 + 12);
    const u32 value = frame.at(0), numbers = frame.at(64);
    if (gcall<entry::pc_find_value>(ctx, text, u32{entry::pc_transfer_numbers_key}, value, 64u) == 0) return;
    if ((i32)gcall<entry::libc_sscanf>(ctx, value, u32{entry::pc_transfer_numbers_format}, numbers, numbers + 4u,
                                       numbers + 8u) < 3)
        return;
    gcall<entry::pc_link_send_transfer_reply>(ctx, handle, numbers, link, 2u, 0u);
}

// a0 = handle, a1 = three numbers, a2 = link, a3 = status, t0 = text or 0; v0 = 0 or the first
// failing write's code.
GUEST_FUNCTION_DIRECT(pc_link_send_transfer_reply) {
    const u32 handle = ctx.a0(), numbers = ctx.a1(), link = ctx.a2(), status = ctx.a3();
    const u32 text = ctx.t0() != 0 ? ctx.t0() : entry::pc_transfer_reply_text;
    u32 r = gcall<entry::peer_link_write_triple>(ctx, handle, link, 201u, numbers);
    if (r != 0) return void(ctx.v0() = r);
    GuestFrame frame(ctx, 64);
    gcall<entry::libc_snprintf>(ctx, frame.at(0), 64u, u32{entry::pc_transfer_status_format}, 1u, status);
    r = gcall<entry::pc_link_write_text>(ctx, handle, link, frame.at(0));
    if (r != 0) return void(ctx.v0() = r);
    ctx.v0() = gcall<entry::peer_link_write_frame>(ctx, handle, link, text, 0xFFFFFFFFu);
}
