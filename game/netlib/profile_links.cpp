// The profile client's direct links to other players: creation, the signature request and the
// connect, the hello and its answer, framed messages both ways, queued frames, the writes of
// transfer answers, and removal (queued player messages then go through the service instead).
//
// A link connects to the address and port that the service last announced for the player, and
// that player's own status message sets them: another player can point this console at any
// address and port, where it sends its hello (own id, own name, the signature). That is how the
// service's design works; every frame read on a link goes through the length check and the
// receive cap of the text buffers, and a handshake that never ends is dropped at the link's
// 300-second deadline.
#include "game/netlib/profile.h"
#include "game/netlib/netlib.h"
#include "game/netlib/containers.h"
#include "game/libc/entries.h"

namespace {
namespace pc = profile_client;
namespace pl = peer_link;
namespace tb = text_buffer;
namespace lm = link_message;
namespace ce = cache_entry;

constexpr u32 ACCEPT_LENGTH = 6, REJECT_LENGTH = 7, FORMAT_ROOM = 64;
constexpr u32 RECV_SIZES[] = {16384, 32768, 65536, 131072, 262144};
constexpr u32 SEND_SIZES[] = {16384, 32768, 65536};

void free_block(CpuContext& ctx, u32 block) { gcall<entry::net_free_through_hook>(ctx, block); }
i32 now(CpuContext& ctx) { return (i32)gsyscall<sys::sceKernelLibcTime>(ctx, 0u); }
void touch(CpuContext& ctx, u32 link) { set(link, pl::deadline, now(ctx) + LINK_IDLE_SECONDS); }

void error_text(CpuContext& ctx, u32 handle, u32 text) { gcall<entry::pc_set_error_text>(ctx, handle, text); }
void error_event(CpuContext& ctx, u32 handle, u32 text, u32 fatal) {
    gcall<entry::pc_set_error>(ctx, handle, 5u, text);
    gcall<entry::pc_raise_error_event>(ctx, handle, 3u, fatal);
}

u32 find_entry(CpuContext& ctx, u32 handle, i32 peer) {
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), 0);
    gcall<entry::cache_find>(ctx, handle, (u32)peer, frame.at(0));
    return rd32(frame.at(0));
}

// Flushes the link's send buffer (compacting); false when it failed or the peer closed.
bool flush_send(CpuContext& ctx, u32 handle, u32 link) {
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), 0);
    const u32 r = gcall<entry::pc_buf_flush>(ctx, handle, (u32)get(link, pl::socket), link + pl::send_buf, frame.at(0), 1u,
                                             u32{entry::pc_link_flush_context});
    return r == 0 && rd32(frame.at(0)) == 0;
}

void empty_buffer(u32 buf) {
    set(buf, tb::length, 0);
    set(buf, tb::position, 0);
    if (get(buf, tb::data) != 0) wr8(get(buf, tb::data), 0);
}

void close_socket(CpuContext& ctx, u32 link) {
    const i32 s = get(link, pl::socket);
    if (s == -1) return;
    gsyscall<sys::sceNetInetShutdown>(ctx, (u32)s, 2u);
    gsyscall<sys::sceNetInetClose>(ctx, (u32)s);
    set(link, pl::socket, -1);
}

// The handshake: once connected the hello goes out; then the peer's answer is awaited.
u32 step_connecting(CpuContext& ctx, u32 handle, u32 link) {
    GuestFrame frame(ctx, 4);
    const u32 r = gcall<entry::pc_connect_progress>(ctx, handle, (u32)get(link, pl::socket), frame.at(0));
    if (r != 0) return r;
    const u32 status = rd32(frame.at(0));
    if (status == 4) {
        error_text(ctx, handle, entry::pc_text_unreachable_peer);
        return PC_FAILED;
    }
    if (status != 3) return PC_OK;
    const i32 peer = get(link, pl::peer_id);
    const u32 e = find_entry(ctx, handle, peer);
    if (e == 0) {
        error_text(ctx, handle, entry::pc_text_unreachable_peer);
        return PC_FAILED;
    }
    const u32 inst = rd32(handle), sb = link + pl::send_buf;
    gcall<entry::pc_buf_append_text>(ctx, handle, sb, u32{entry::LINK_HELLO_TAG});
    gcall<entry::pc_buf_append_text>(ctx, handle, sb, u32{entry::LINK_ID_KEY});
    gcall<entry::pc_buf_append_int>(ctx, handle, sb, (u32)get(inst, pc::profile_id));
    gcall<entry::pc_buf_append_text>(ctx, handle, sb, u32{entry::LINK_NAME_KEY});
    gcall<entry::pc_buf_append_text>(ctx, handle, sb, inst + pc::own_name);
    gcall<entry::pc_buf_append_text>(ctx, handle, sb, u32{entry::LINK_SIG_KEY});
    gcall<entry::pc_buf_append_text>(ctx, handle, sb, get(e, ce::signature));
    gcall<entry::pc_buf_append_text>(ctx, handle, sb, u32{entry::LINK_END_MARK});
    // The signature stays while another link to the player still has to send its hello.
    bool needed = false;
    for (u32 other = get(inst, pc::links); other != 0 && !needed; other = get(other, pl::next))
        needed = other != link && get(other, pl::peer_id) == peer && get(other, pl::state) < LINK_HELLO;
    if (!needed) {
        free_block(ctx, get(e, ce::signature));
        set(e, ce::signature, 0u);
        if (gcall<entry::cache_entry_is_empty>(ctx, e) != 0) gcall<entry::cache_remove_entry>(ctx, handle, e);
    }
    set(link, pl::state, LINK_HELLO);
    return PC_OK;
}

// v0 of the answer's handling, or 0 with `more` set when the step goes on to the flush.
u32 step_hello(CpuContext& ctx, u32 handle, u32 link, bool& more) {
    more = false;
    GuestFrame frame(ctx, 8);
    const u32 rb = link + pl::recv_buf;
    const u32 r = gcall<entry::pc_buf_receive>(ctx, handle, (u32)get(link, pl::socket), rb, frame.at(0), frame.at(4));
    if (r != 0) return r;
    const u32 data = get(rb, tb::data);
    const u32 mark = data == 0 ? 0u : gcall<entry::libc_strstr>(ctx, data, u32{entry::LINK_END_MARK});
    if (mark == 0) {
        more = true;
        return PC_OK;
    }
    wr8(mark, 0);
    if (gcall<entry::libc_strncmp>(ctx, data, u32{entry::LINK_REJECT_TAG}, REJECT_LENGTH) == 0) {
        set(link, pl::retries, get(link, pl::retries) + 1);
        if (get(link, pl::retries) >= 2) {
            error_text(ctx, handle, entry::pc_text_retries_exhausted);
            return PC_FAILED;
        }
        const u32 q = gcall<entry::peer_link_request_signature>(ctx, handle, link);
        if (q != 0) return q;
        // The link waits for the new signature (state 101) on a fresh connection: this one is
        // closed and both buffers emptied, so the reply moves it to 102 and it connects again.
        close_socket(ctx, link);
        empty_buffer(rb);
        empty_buffer(link + pl::send_buf);
        return PC_OK;
    }
    if (gcall<entry::libc_strncmp>(ctx, data, u32{entry::LINK_ACCEPT_TAG}, ACCEPT_LENGTH) == 0) {
        set(link, pl::state, LINK_ESTABLISHED);
        empty_buffer(rb);
        more = true;
        return PC_OK;
    }
    error_text(ctx, handle, entry::pc_text_unexpected_handshake);
    return PC_FAILED;
}
}  // namespace

// a0 = the frame's element in the queue: its bytes go, the element itself is the queue's.
GUEST_FUNCTION_ENTRY_UNKNOWN(link_message_free) {
    const u32 m = ctx.a0();
    free_block(ctx, get(m + lm::frame, tb::data));
    set(m + lm::frame, tb::data, 0u);
}

// a0 = handle; v0 = 0. Steps every link; a link that fails, closed or ran past its deadline goes.
GUEST_FUNCTION_DIRECT(peer_links_poll) {
    const u32 handle = ctx.a0();
    LoopBound bound("profile client: peer links", 1u << 20);
    for (u32 link = get(rd32(handle), pc::links); link != 0;) {
        bound.step();
        const u32 next = get(link, pl::next);
        const u32 r = gcall<entry::peer_link_step>(ctx, handle, link);
        // The clock is read before the deadline is compared with it.
        const auto past_deadline = [&] {
            const i32 current = now(ctx);
            return get(link, pl::deadline) < current;
        };
        if (r != 0 || get(link, pl::state) == LINK_CLOSED || past_deadline()) gcall<entry::peer_link_remove>(ctx, handle, link);
        link = next;
    }
    ctx.v0() = PC_OK;
}

// a0 = handle, a1 = link; v0 = the step's code (non-zero: the link is to go).
GUEST_FUNCTION_DIRECT(peer_link_step) {
    const u32 handle = ctx.a0(), link = ctx.a1();
    if (get(link, pl::state) != LINK_ESTABLISHED) {
        const u32 r = gcall<entry::peer_link_step_outgoing>(ctx, handle, link);
        if (r != 0) return void(ctx.v0() = r);
    }
    ctx.v0() = get(link, pl::state) == LINK_ESTABLISHED ? gcall<entry::peer_link_step_established>(ctx, handle, link) : PC_OK;
}

// a0 = handle, a1 = link in the handshake; v0 = its code.
GUEST_FUNCTION_DIRECT(peer_link_step_outgoing) {
    const u32 handle = ctx.a0(), link = ctx.a1();
    u32 r = PC_OK;
    bool flush = true;
    switch (get(link, pl::state)) {
    case LINK_SIGNATURE_READY: r = gcall<entry::peer_link_connect>(ctx, handle, link); break;
    case LINK_CONNECTING: r = step_connecting(ctx, handle, link); break;
    case LINK_HELLO: r = step_hello(ctx, handle, link, flush); break;
    default: break;
    }
    if (r != 0) return void(ctx.v0() = r);
    const u32 sb = link + pl::send_buf;
    if (flush && get(sb, tb::length) > 0 && !flush_send(ctx, handle, link)) set(link, pl::state, LINK_CLOSED);
    ctx.v0() = PC_OK;
}

// a0 = handle, a1 = established link; v0 = 0, 1 (no memory for a message), or a queue's failure.
GUEST_FUNCTION_DIRECT(peer_link_step_established) {
    const u32 handle = ctx.a0(), link = ctx.a1();
    const u32 inst = rd32(handle), sb = link + pl::send_buf, rb = link + pl::recv_buf;
    if (get(sb, tb::length) > 0 && !flush_send(ctx, handle, link)) {
        set(link, pl::state, LINK_CLOSED);
        return void(ctx.v0() = PC_OK);
    }
    if (get(sb, tb::length) == 0) {
        const u32 r = gcall<entry::peer_link_send_queued>(ctx, handle, link);
        if (r != 0 || get(link, pl::state) == LINK_CLOSED) return void(ctx.v0() = r);
    }
    GuestFrame frame(ctx, 20);
    const u32 read_at = frame.at(0), closed_at = frame.at(4), payload_at = frame.at(8), type_at = frame.at(12),
              length_at = frame.at(16);
    wr32(closed_at, 0);
    if (gcall<entry::pc_buf_receive>(ctx, handle, (u32)get(link, pl::socket), rb, read_at, closed_at) != 0) {
        set(link, pl::state, LINK_CLOSED);
        return void(ctx.v0() = PC_OK);
    }
    if (rd32(read_at) != 0) touch(ctx, link);
    for (;;) {
        const u32 r = gcall<entry::pc_link_frame_parse>(ctx, handle, rb, payload_at, type_at, length_at);
        if (r != 0) return void(ctx.v0() = r);
        const u32 text = rd32(payload_at);
        if (text == 0) break;
        const i32 type = (i32)rd32(type_at);
        if (type == 1 || type == 5) {
            const u32 pair = inst + pc::callback_pair(type == 1 ? 3u : 4u);
            if (get(pair, callback_slot::callback) != 0) {
                const u32 rec = gcall<entry::net_alloc_through_hook>(ctx, 12u);
                const u32 copy = rec == 0 ? 0u : gcall<entry::net_strdup>(ctx, text);
                if (copy == 0) {
                    free_block(ctx, rec);
                    error_text(ctx, handle, entry::pc_text_out_of_memory);
                    return void(ctx.v0() = PC_NO_MEMORY);
                }
                set(rec, peer_event::from, get(link, pl::peer_id));
                set(rec, peer_event::date, now(ctx));
                set(rec, peer_event::text, copy);
                const u32 q = gcall<entry::pc_queue_event>(ctx, handle, pair, rec, 0u, 2u);
                if (q != 0) {
                    free_block(ctx, copy);
                    free_block(ctx, rec);
                    return void(ctx.v0() = q);
                }
            }
        } else if (type == 102) {
            gcall<entry::pc_send_to_peer>(ctx, handle, (u32)get(link, pl::peer_id), 103u, u32{entry::LINK_PING_REPLY_TEXT});
        } else if (type >= 200 && type <= 208) {
            gcall<entry::pc_link_decline_transfer>(ctx, handle, link, (u32)type, text);
        }
        gcall<entry::pc_buf_consume>(ctx, handle, rb);
    }
    if (rd32(closed_at) != 0) set(link, pl::state, LINK_CLOSED);
    ctx.v0() = PC_OK;
}

// a0 = handle, a1 = link; v0 = 0. Sends queued frames in order; one not sent whole waits.
GUEST_FUNCTION_DIRECT(peer_link_send_queued) {
    const u32 handle = ctx.a0(), link = ctx.a1();
    const u32 queue = get(link, pl::queue);
    GuestFrame frame(ctx, 4);
    while (queue != 0 && (i32)gcall<entry::net_array_count>(ctx, queue) > 0) {
        const u32 m = gcall<entry::net_array_get>(ctx, queue, 0u);
        wr32(frame.at(0), 0);
        const u32 r = gcall<entry::pc_buf_flush>(ctx, handle, (u32)get(link, pl::socket), m + lm::frame, frame.at(0), 0u,
                                                 u32{entry::pc_link_flush_context});
        if (r != 0 || rd32(frame.at(0)) != 0) {
            set(link, pl::state, LINK_CLOSED);
            break;
        }
        if (get(m + lm::frame, tb::position) < get(m + lm::frame, tb::length)) break;
        gcall<entry::net_array_delete_at>(ctx, queue, 0u);
    }
    ctx.v0() = PC_OK;
}

// a0 = handle, a1 = peer id, a2 = outgoing flag; v0 = the new link at the head of the list, or 0.
GUEST_FUNCTION_DIRECT(peer_link_new) {
    const u32 handle = ctx.a0(), peer = ctx.a1(), outgoing = ctx.a2();
    const u32 link = gcall<entry::net_alloc_through_hook>(ctx, pl::size);
    if (link == 0) return void(ctx.v0() = 0);
    guest_fill(link, 0, pl::size);
    set(link, pl::state, LINK_NEW);
    set(link, pl::outgoing, (i32)outgoing);
    set(link, pl::socket, -1);
    set(link, pl::peer_id, (i32)peer);
    touch(ctx, link);
    const u32 queue = gcall<entry::net_array_new>(ctx, lm::size, 0u, guest_entry_address(entry::link_message_free));
    if (queue == 0) {  // a link without its queue could not take a message: none at all
        free_block(ctx, link);
        return void(ctx.v0() = 0);
    }
    set(link, pl::queue, queue);
    const u32 inst = rd32(handle);
    set(link, pl::next, get(inst, pc::links));
    set(inst, pc::links, link);
    ctx.v0() = link;
}

// a0 = handle, a1 = link; v0 = the look-up's code (0: the link waits for the signature, 101).
GUEST_FUNCTION_DIRECT(peer_link_request_signature) {
    const u32 handle = ctx.a0(), link = ctx.a1();
    const u32 r = gcall<entry::profile_info_get>(ctx, handle, (u32)get(link, pl::peer_id), 0u, 0u, 0u, 0u);
    if (r == 0) set(link, pl::state, LINK_AWAIT_SIGNATURE);
    ctx.v0() = r;
}

// a0 = handle, a1 = link; v0 = 0 (connecting, 103) or 3.
GUEST_FUNCTION_DIRECT(peer_link_connect) {
    const u32 handle = ctx.a0(), link = ctx.a1();
    const u32 e = find_entry(ctx, handle, get(link, pl::peer_id));
    const u32 st = e == 0 ? 0u : get(e, ce::status);
    if (st == 0) {  // no entry, or no announced address to go to
        error_text(ctx, handle, entry::pc_text_unreachable_peer);
        return void(ctx.v0() = PC_FAILED);
    }
    const i32 s = (i32)gsyscall<sys::sceNetInetSocket>(ctx, 2u, 1u, 0u);
    set(link, pl::socket, s);
    if (s == -1) {
        error_event(ctx, handle, entry::pc_text_socket_failure, 0u);
        return void(ctx.v0() = PC_FAILED);
    }
    if (gcall<entry::net_socket_set_blocking>(ctx, (u32)s, 0u) == 0) {
        error_event(ctx, handle, entry::pc_text_nonblocking_failure, 0u);
        return void(ctx.v0() = PC_FAILED);
    }
    gcall<entry::peer_socket_tune>(ctx, (u32)s);
    GuestFrame frame(ctx, net_sockaddr::size);
    const u32 sa = frame.at(0);
    guest_fill(sa, 0, net_sockaddr::size);
    set(sa, net_sockaddr::family, (u8)2);
    set(sa, net_sockaddr::port, (u16)get(st, peer_status::port));
    const u32 address = get(st, peer_status::address);
    set(sa, net_sockaddr::addr_low, (u16)address);
    set(sa, net_sockaddr::addr_high, (u16)(address >> 16));
    if ((i32)gcall<entry::net_connect>(ctx, (u32)s, sa, net_sockaddr::size) == -1) {
        const i32 err = (i32)gsyscall<sys::sceNetInetGetErrno>(ctx);
        if (err != PC_EWOULDBLOCK && err != PC_EINPROGRESS && err != PC_ETIMEDOUT) {
            error_event(ctx, handle, entry::pc_text_connect_failure, 1u);
            return void(ctx.v0() = PC_FAILED);
        }
    }
    set(link, pl::state, LINK_CONNECTING);
    ctx.v0() = PC_OK;
}

// a0 = socket: larger system buffers, step by step (each size tried on its own).
GUEST_FUNCTION_DIRECT(peer_socket_tune) {
    const u32 s = ctx.a0();
    for (const u32 n : RECV_SIZES) gcall<entry::net_socket_set_recv_buffer>(ctx, s, n);
    for (const u32 n : SEND_SIZES) gcall<entry::net_socket_set_send_buffer>(ctx, s, n);
}

// a0 = handle, a1 = link, a2 = type, a3 = text; v0 = 0 or the failing append's code.
GUEST_FUNCTION_DIRECT(peer_link_queue_message) {
    const u32 handle = ctx.a0(), link = ctx.a1(), type = ctx.a2(), text = ctx.a3();
    GuestFrame frame(ctx, lm::size);
    const u32 m = frame.at(0), buf = m + lm::frame;
    guest_fill(m, 0, lm::size);
    set(m, lm::type, (i32)type);
    const u32 n = gcall<entry::libc_strlen>(ctx, text);
    const auto fail = [&](u32 r) {
        free_block(ctx, get(buf, tb::data));
        ctx.v0() = r;
    };
    u32 r;
    if ((r = gcall<entry::pc_buf_append_text>(ctx, handle, buf, u32{entry::FRAME_TYPE_KEY})) != 0) return fail(r);
    if ((r = gcall<entry::pc_buf_append_int>(ctx, handle, buf, type)) != 0) return fail(r);
    if ((r = gcall<entry::pc_buf_append_text>(ctx, handle, buf, u32{entry::FRAME_LENGTH_KEY})) != 0) return fail(r);
    if ((r = gcall<entry::pc_buf_append_int>(ctx, handle, buf, n)) != 0) return fail(r);
    if ((r = gcall<entry::pc_buf_append_text>(ctx, handle, buf, u32{entry::FRAME_HEADER_END})) != 0) return fail(r);
    set(m, lm::header_length, get(buf, tb::length));
    if ((r = gcall<entry::pc_buf_append>(ctx, handle, buf, text, n)) != 0) return fail(r);
    if ((r = gcall<entry::pc_buf_append_char>(ctx, handle, buf, 0u)) != 0) return fail(r);
    const u32 queue = get(link, pl::queue);
    const i32 before = (i32)gcall<entry::net_array_count>(ctx, queue);
    gcall<entry::net_array_append>(ctx, queue, m);
    if ((i32)gcall<entry::net_array_count>(ctx, queue) == before) {  // the array could not grow
        gcall<entry::pc_set_error_text>(ctx, handle, u32{entry::pc_text_out_of_memory});
        return fail(PC_NO_MEMORY);
    }
    touch(ctx, link);
    ctx.v0() = PC_OK;
}

// a0 = handle, a1 = link, a2 = text (0: empty), a3 = length (-1: the text's own); v0 = 0 or the
// failing write's code.
GUEST_FUNCTION_DIRECT(peer_link_write_frame) {
    const u32 handle = ctx.a0(), link = ctx.a1(), given = ctx.a2();
    i32 n = (i32)ctx.a3();
    GuestFrame frame(ctx, FORMAT_ROOM + 4);
    const u32 empty = frame.at(FORMAT_ROOM);  // the frame's own empty text, for a call given none
    wr8(empty, 0);
    const u32 text = given != 0 ? given : empty;
    if (n == -1) n = (i32)gcall<entry::libc_strlen>(ctx, text);
    gcall<entry::libc_snprintf>(ctx, frame.at(0), FORMAT_ROOM, u32{entry::pc_transfer_header_format}, (u32)n);
    u32 r = gcall<entry::pc_link_write_text>(ctx, handle, link, frame.at(0));
    if (r == 0) r = gcall<entry::pc_link_write>(ctx, handle, link, text, (u32)n);
    if (r == 0) r = gcall<entry::pc_link_write_char>(ctx, handle, link, 0u);
    if (r != 0) return void(ctx.v0() = r);
    touch(ctx, link);
    ctx.v0() = PC_OK;
}

// a0 = handle, a1 = link, a2 = message type, a3 = three integers; v0 = the write's code.
GUEST_FUNCTION_DIRECT(peer_link_write_triple) {
    const u32 handle = ctx.a0(), link = ctx.a1(), type = ctx.a2(), numbers = ctx.a3();
    GuestFrame frame(ctx, FORMAT_ROOM);
    u32 n[3];
    for (u32 i = 0; i < 3; ++i) n[i] = rd32(numbers + 4 * i);
    gcall<entry::libc_snprintf>(ctx, frame.at(0), FORMAT_ROOM, u32{entry::pc_triple_format}, type, n[0], n[1], n[2]);
    ctx.v0() = gcall<entry::pc_link_write_text>(ctx, handle, link, frame.at(0));
}

// a0 = handle, a1 = peer id; v0 = the first established link to that player, or 0.
GUEST_FUNCTION_DIRECT(peer_link_find_established) {
    const i32 peer = (i32)ctx.a1();
    u32 link = get(rd32(ctx.a0()), pc::links);
    while (link != 0 && !(get(link, pl::peer_id) == peer && get(link, pl::state) == LINK_ESTABLISHED))
        link = get(link, pl::next);
    ctx.v0() = link;
}

// a0 = handle, a1 = link: unlinked, its queued player messages (types below 100) handed to the
// service in order, then freed. A link not in the list is left alone.
GUEST_FUNCTION_DIRECT(peer_link_remove) {
    const u32 handle = ctx.a0(), link = ctx.a1();
    const u32 inst = rd32(handle);
    u32 prev = 0, cur = get(inst, pc::links);
    while (cur != 0 && cur != link) {
        prev = cur;
        cur = get(cur, pl::next);
    }
    if (cur == 0) return;
    if (prev == 0)
        set(inst, pc::links, get(link, pl::next));
    else
        set(prev, pl::next, get(link, pl::next));
    const u32 queue = get(link, pl::queue);
    while (queue != 0 && (i32)gcall<entry::net_array_count>(ctx, queue) > 0) {
        const u32 m = gcall<entry::net_array_get>(ctx, queue, 0u);
        const i32 type = get(m, lm::type);
        if (type < 100)
            gcall<entry::pc_send_via_server>(ctx, handle, (u32)get(link, pl::peer_id), (u32)type,
                                             get(m + lm::frame, tb::data) + (u32)get(m, lm::header_length));
        gcall<entry::net_array_delete_at>(ctx, queue, 0u);
    }
    gcall<entry::peer_link_free>(ctx, handle, link);
}

// a0 = handle, a1 = link: its socket closed, its buffers, queue and record freed (not unlinked).
GUEST_FUNCTION_DIRECT(peer_link_free) {
    const u32 link = ctx.a1();
    const i32 s = get(link, pl::socket);
    // A link that never had a socket has nothing to shut.
    if (s != -1) {
        gsyscall<sys::sceNetInetShutdown>(ctx, (u32)s, 2u);
        gsyscall<sys::sceNetInetClose>(ctx, (u32)s);
    }
    free_block(ctx, get(link + pl::recv_buf, tb::data));
    free_block(ctx, get(link + pl::send_buf, tb::data));
    if (get(link, pl::queue) != 0) gcall<entry::net_array_free>(ctx, get(link, pl::queue));
    free_block(ctx, link);
}
