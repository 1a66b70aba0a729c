// The profile client's input pass: sending what waits, reading what the service sent, cutting
// it into messages at the terminator and routing each one (replies to their operations, error
// replies to the error check, relayed player messages to the peer message handler).
#include "game/netlib/profile.h"
#include "game/libc/entries.h"

namespace {
namespace pc = profile_client;
namespace tb = text_buffer;
namespace ce = cache_entry;
namespace ps = peer_status;

// These counts must match the strings they go with, because the code steps past a match by the
// constant instead of measuring the string.
constexpr u32 TERMINATOR_LENGTH = 7, PEER_TAG_LENGTH = 4, SIG_MARK_LENGTH = 8, SIG_LENGTH = 32, SHORT_KEY_LENGTH = 3;
constexpr u32 SCRATCH = 4096, NUMBER_ROOM = 16, TEXT_ROOM = 256, REQUEST_ROOM = 1025;

void free_block(CpuContext& ctx, u32 block) { gcall<entry::net_free_through_hook>(ctx, block); }

// Base 10 strtol: conversion stops at the first character that is not a digit, and text with no
// number in it gives 0 rather than an error.
i32 to_int(CpuContext& ctx, u32 text) { return (i32)gcall<entry::libc_strtol>(ctx, text, 0u, 10u); }

// The code and text are set before the event is raised, so they are already in place when the
// event is built.
void fail_fatal(CpuContext& ctx, u32 handle, u32 code, u32 text) {
    gcall<entry::pc_set_error>(ctx, handle, code, text);
    gcall<entry::pc_raise_error_event>(ctx, handle, 3u, 1u);
}

// Queues a payload on a callback slot; a payload that cannot be queued is freed here.
u32 queue_on_slot(CpuContext& ctx, u32 handle, u32 slot, u32 payload, u32 kind, u32 owned_text = 0) {
    const u32 r = gcall<entry::pc_queue_event>(ctx, handle, rd32(handle) + pc::callback_pair(slot), payload, 0u, kind);
    // On failure both blocks are released here, so a caller must not touch or free the payload or
    // its text after this call, whatever the result.
    if (r != 0) {
        free_block(ctx, owned_text);
        free_block(ctx, payload);
    }
    return r;
}

// A slot counts as set when the first word of its callback pair is not zero.
bool slot_set(u32 handle, u32 slot) { return rd32(rd32(handle) + pc::callback_pair(slot)) != 0; }

// Replaces a text copy held in a record word by a copy of `text`; false when memory is short.
bool replace_copy(CpuContext& ctx, u32 word, u32 text) {
    // The old copy is freed before the new one is made, so `text` must not point into it. On a
    // failed copy the word is left 0, not pointing at the freed block.
    free_block(ctx, rd32(word));
    wr32(word, 0);
    const u32 copy = gcall<entry::net_strdup>(ctx, text);
    wr32(word, copy);
    return copy != 0;
}
}  // namespace

// a0 = handle; v0 = 0, 1 (no memory), 3 (transport failure, fatal event raised), 4 (error reply)
// or a reply handler's code. A blocking caller's wait ends after PC_WAIT_LIMIT_MS of silence as
// if the service had closed the connection.
GUEST_FUNCTION_DIRECT(pc_process_input) {
    const u32 handle = ctx.a0();
    const u32 inst = rd32(handle);
    const u32 rb = inst + pc::recv_buf;
    GuestFrame frame(ctx, 8);
    const u32 read_at = frame.at(0), closed_at = frame.at(4);
    // Cleared once, before the loop: the flush and the receive both report through this word, and
    // the check after the messages are handled acts on either.
    wr32(closed_at, 0);
    bool waiting = false;
    u32 wait_start = 0;
    for (;;) {
        // Runs ahead of the buffer flush, so whatever it adds to the send buffer goes out in this
        // same pass.
        gcall<entry::profile_updates_flush>(ctx, handle, inst + pc::send_buf);
        u32 r = gcall<entry::pc_buf_flush>(ctx, handle, (u32)get(inst, pc::socket), inst + pc::send_buf, closed_at, 1u,
                                           u32{entry::pc_input_context});
        if (r != 0) return void(ctx.v0() = r);
        r = gcall<entry::pc_buf_receive>(ctx, handle, (u32)get(inst, pc::socket), rb, read_at, closed_at);
        if (r == PC_FAILED) {
            fail_fatal(ctx, handle, 5u, entry::pc_text_recv_failure);
            return void(ctx.v0() = PC_FAILED);
        }
        if (r == PC_NO_MEMORY) return void(ctx.v0() = PC_NO_MEMORY);
        // Anything the service sends, answer or not, shows it is still there: the wait's clock
        // starts again.
        if (rd32(read_at) != 0) waiting = false;
        // One receive may bring several messages or only part of one. Each complete message is
        // taken out in turn; a tail without a terminator stays in the buffer for a later receive.
        for (;;) {
            const u32 data = get(rb, tb::data);
            const u32 at = gcall<entry::libc_strstr>(ctx, data, u32{entry::PC_TERMINATOR});
            if (at == 0) break;
            const u32 i = at - data;
            // Ends the message in place of its terminator, so the copy of i + 1 bytes below
            // carries its own closing zero.
            wr8(at, 0);
            if ((u32)get(inst, pc::msg_capacity) < i) {
                // Grows by the larger of the message length and the fixed step, so the new
                // capacity is at least i. The allocation has one byte more for the closing zero.
                const i32 cap = get(inst, pc::msg_capacity) + (i > (u32)PC_CHUNK_GROW ? (i32)i : PC_CHUNK_GROW);
                const u32 block = gcall<entry::net_realloc_hook>(ctx, get(inst, pc::msg_data), (u32)cap + 1u);
                if (block == 0) {
                    gcall<entry::pc_set_error_text>(ctx, handle, u32{entry::pc_text_out_of_memory});
                    return void(ctx.v0() = PC_NO_MEMORY);
                }
                set(inst, pc::msg_data, block);
                set(inst, pc::msg_capacity, cap);
            }
            // Read after the possible growth, since reallocation can move the block.
            const u32 msg = get(inst, pc::msg_data);
            gcall<entry::libc_memcpy>(ctx, msg, data, i + 1u);
            // With "abc", the 7-byte terminator and "xy" in the buffer, length is 12 and i is 3,
            // so rest is 2; the move then shifts 3 bytes, "xy" and the closing zero.
            const i32 rest = get(rb, tb::length) - (i32)(i + TERMINATOR_LENGTH);
            gcall<entry::libc_memmove>(ctx, data, at + TERMINATOR_LENGTH, (u32)rest + 1u);
            set(rb, tb::length, rest);
            // The message has left the receive buffer by now, so a return from any branch below
            // does not see it again on the next call, while the messages behind it are kept.
            const u32 id_at = gcall<entry::libc_strstr>(ctx, msg, u32{entry::OP_ID_KEY});
            if (id_at != 0) {
                GuestFrame op_frame(ctx, 4);
                // The id is followed by the rest of the message; the conversion ends at the first
                // character that is not a digit.
                const i32 id = to_int(ctx, id_at + gcall<entry::libc_strlen>(ctx, u32{entry::OP_ID_KEY}));
                // A reply whose operation is no longer found is dropped, without going through the
                // error check or the peer handler.
                if (gcall<entry::op_find>(ctx, handle, op_frame.at(0), (u32)id) != 0) {
                    r = gcall<entry::op_handle_reply>(ctx, handle, rd32(op_frame.at(0)), msg);
                    if (r != 0) return void(ctx.v0() = r);
                }
            } else if (gcall<entry::pc_check_error_reply>(ctx, handle, msg, 1u) != 0) {
                return void(ctx.v0() = PC_REFUSED);
            } else if (gcall<entry::libc_strncmp>(ctx, msg, u32{entry::PEER_MESSAGE_TAG}, PEER_TAG_LENGTH) == 0) {
                r = gcall<entry::pc_handle_peer_message>(ctx, handle, msg);
                if (r != 0) return void(ctx.v0() = r);
            }
        }
        // Looked at only after the buffer is drained, so complete messages that arrived before the
        // close are still handled. The result is 0 even so; the failure is told through the fatal
        // event.
        if (rd32(closed_at) != 0) {
            fail_fatal(ctx, handle, 7u, entry::pc_text_closed);
            return void(ctx.v0() = PC_OK);
        }
        // With no operation being waited for, one pass is enough; otherwise the loop goes on until
        // none is waited for or an exit above or below is taken.
        if (gcall<entry::op_any_waited>(ctx, handle) == 0) return void(ctx.v0() = PC_OK);
        const u32 now = gcall<entry::net_now_ms>(ctx);
        // The clock starts at the first pass that received nothing new or has just been reset, not
        // on entry. The unsigned difference stays right when the counter wraps: from 0xFFFFFFF0 to
        // 0x10 is 32 ms.
        if (!waiting) {
            waiting = true;
            wait_start = now;
        } else if (now - wait_start >= PC_WAIT_LIMIT_MS) {
            fail_fatal(ctx, handle, 7u, entry::pc_text_closed);
            return void(ctx.v0() = PC_OK);
        }
        gcall<entry::net_sleep_ms>(ctx, 10u);
    }
}

// a0 = handle, a1 = message; v0 = 0, 1 (no memory) or 3 (malformed: code 1, fatal event).
GUEST_FUNCTION_DIRECT(pc_handle_peer_message) {
    const u32 handle = ctx.a0(), msg = ctx.a1();
    const u32 inst = rd32(handle);
    GuestFrame frame(ctx, SCRATCH + NUMBER_ROOM + TEXT_ROOM);
    const u32 scratch = frame.at(0), number = frame.at(SCRATCH), text = frame.at(SCRATCH + NUMBER_ROOM);
    // Every look-up overwrites the same scratch text, so a value has to be converted or copied
    // before the next key is read.
    const auto value = [&](u32 key) { return gcall<entry::pc_find_value>(ctx, msg, key, scratch, SCRATCH) != 0; };
    const auto malformed = [&] {
        fail_fatal(ctx, handle, 1u, entry::pc_text_malformed);
        ctx.v0() = PC_FAILED;
    };
    const auto no_memory = [&] {
        gcall<entry::pc_set_error_text>(ctx, handle, u32{entry::pc_text_out_of_memory});
        ctx.v0() = PC_NO_MEMORY;
    };
    if (!value(entry::PEER_TYPE_KEY)) return malformed();
    const i32 type = to_int(ctx, scratch);
    if (!value(entry::PEER_FROM_KEY)) return malformed();
    const i32 from = to_int(ctx, scratch);
    // A message without a date is stamped with the current time.
    const i32 date = value(entry::PEER_DATE_KEY) ? to_int(ctx, scratch) : (i32)gsyscall<sys::sceKernelLibcTime>(ctx, 0u);
    switch (type) {
    case 1:
    case 5: {
        // Without a callback the message is dropped before its text is looked at, so a missing
        // text is not an error in that case.
        if (!slot_set(handle, 3)) return void(ctx.v0() = PC_OK);
        const u32 payload = gcall<entry::net_alloc_through_hook>(ctx, 12u);
        if (payload == 0) return no_memory();
        if (!value(entry::PEER_TEXT_KEY)) {
            free_block(ctx, payload);
            return malformed();
        }
        // The payload outlives this frame once queued, so it needs its own copy of the text.
        const u32 copy = gcall<entry::net_strdup>(ctx, scratch);
        if (copy == 0) {
            free_block(ctx, payload);
            return no_memory();
        }
        set(payload, peer_event::from, from);
        set(payload, peer_event::date, date);
        set(payload, peer_event::text, copy);
        // Types 1 and 5 share slot 3 and differ only in the event kind, 2 or 11. The copy is
        // handed over too, so a failed queueing frees both blocks.
        return void(ctx.v0() = queue_on_slot(ctx, handle, 3, payload, type == 1 ? 2u : 11u, copy));
    }
    case 2: {
        const u32 e = gcall<entry::cache_find_or_add>(ctx, handle, (u32)from);
        if (e == 0) return no_memory();
        if (!value(entry::PEER_TEXT_KEY)) return malformed();
        const u32 mark = gcall<entry::libc_strstr>(ctx, scratch, u32{entry::REQUEST_SIG_MARK});
        // The signature must be exactly 32 characters and run to the end of the text.
        if (mark == 0 || gcall<entry::libc_strlen>(ctx, mark + SIG_MARK_LENGTH) != SIG_LENGTH) return malformed();
        // Cuts the scratch text in two: "hi", the 8-character mark and the signature become "hi"
        // alone, while the signature stays readable at mark + 8. The payload later gets only the
        // first part.
        wr8(mark, 0);
        if (!replace_copy(ctx, e + ce::request_text.offset, mark + SIG_MARK_LENGTH)) return no_memory();
        set(e, ce::request_count, get(e, ce::request_count) + 1);
        // The signature and the count are stored before this check, so the cache entry is updated
        // even when the game has no callback for it.
        if (!slot_set(handle, 1)) return void(ctx.v0() = PC_OK);
        const u32 payload = gcall<entry::net_alloc_through_hook>(ctx, peer_event::request + REQUEST_ROOM);
        if (payload == 0) return no_memory();
        set(payload, peer_event::from, from);
        set(payload, peer_event::date, date);
        gcall<entry::pc_copy_text>(ctx, payload + peer_event::request, scratch, REQUEST_ROOM);
        // The request text lies inside the payload block, so there is no separate text to free.
        return void(ctx.v0() = queue_on_slot(ctx, handle, 1, payload, 6u));
    }
    case 4:
    case 6: {
        const u32 slot = type == 4 ? 7u : 8u;
        if (!slot_set(handle, slot)) return void(ctx.v0() = PC_OK);
        const u32 payload = gcall<entry::net_alloc_through_hook>(ctx, peer_event::size);
        if (payload == 0) return no_memory();
        set(payload, peer_event::from, from);
        set(payload, peer_event::date, date);
        return void(ctx.v0() = queue_on_slot(ctx, handle, slot, payload, type == 4 ? 10u : 12u));
    }
    case 100: {
        const u32 e = gcall<entry::cache_find_or_add>(ctx, handle, (u32)from);
        if (e == 0) return no_memory();
        u32 st = get(e, ce::status);
        if (st == 0) {
            st = gcall<entry::net_alloc_through_hook>(ctx, ps::size);
            if (st == 0) return no_memory();
            // Zeroed so that the text words replace_copy frees below start as 0 and not as
            // leftover memory. The record then takes the current count as its index: at count 3 it
            // gets 3, and the count becomes 4.
            guest_fill(st, 0, ps::size);
            set(st, ps::list_index, get(inst, pc::list_count));
            set(inst, pc::list_count, get(inst, pc::list_count) + 1);
            set(e, ce::status, st);
        }
        if (!value(entry::PEER_TEXT_KEY)) return malformed();
        // Looks inside the text already held in scratch, so results must go to the other two
        // buffers. An absent key leaves an empty string, which then replaces any older text in the
        // record.
        const auto inner = [&](u32 key, u32 out, u32 room) {
            const bool found = gcall<entry::pc_find_value>(ctx, scratch, key, out, room) != 0;
            if (!found) wr8(out, 0);
            return found;
        };
        if (!inner(entry::STATUS_CODE_KEY, number, NUMBER_ROOM)) return malformed();
        set(st, ps::status_code, to_int(ctx, number));
        inner(entry::STATUS_TEXT_KEY, text, TEXT_ROOM);
        if (!replace_copy(ctx, st + ps::status_text.offset, text)) return no_memory();
        inner(entry::STATUS_LOCATION_KEY, text, TEXT_ROOM);
        if (!replace_copy(ctx, st + ps::location_text.offset, text)) return no_memory();
        // Sent as a decimal number and stored with its bytes reversed: "2130706433" is 0x7F000001
        // and is kept as 0x0100007F. An absent key gives 0.
        const u32 addr = inner(entry::STATUS_ADDRESS_KEY, number, NUMBER_ROOM) ? (u32)to_int(ctx, number) : 0u;
        set(st, ps::address, __builtin_bswap32(addr));
        // Cut to 16 bits, then swapped: 8080 is 0x1F90 and is kept as 0x901F.
        const u32 port = inner(entry::PEER_PORT_KEY, number, NUMBER_ROOM) ? (u32)to_int(ctx, number) & 0xFFFFu : 0u;
        set(st, ps::port, (u32)__builtin_bswap16((u16)port));
        if (!slot_set(handle, 2)) return void(ctx.v0() = PC_OK);
        // The event carries only the sender, the date and the list index; the status itself stays
        // in the cache entry's record.
        const u32 payload = gcall<entry::net_alloc_through_hook>(ctx, 12u);
        if (payload == 0) return no_memory();
        set(payload, peer_event::from, from);
        set(payload, peer_event::date, date);
        set(payload, peer_event::list_index, (u32)get(st, ps::list_index));
        return void(ctx.v0() = queue_on_slot(ctx, handle, 2, payload, 5u));
    }
    case 101: {
        if (!value(entry::PEER_TEXT_KEY)) return malformed();
        const u32 port_at = gcall<entry::libc_strstr>(ctx, scratch, u32{entry::PEER_PORT_KEY});
        // The key must be followed by at least one character. This is checked before the callback
        // slot, so a bad message fails even when nobody listens.
        if (port_at == 0 || rd8(port_at + SHORT_KEY_LENGTH) == 0) return malformed();
        const i32 n = to_int(ctx, port_at + SHORT_KEY_LENGTH);
        const u32 extra_at = gcall<entry::libc_strstr>(ctx, scratch, u32{entry::PEER_EXTRA_KEY});
        if (!slot_set(handle, 5)) return void(ctx.v0() = PC_OK);
        const u32 payload = gcall<entry::net_alloc_through_hook>(ctx, peer_number_event::text + TEXT_ROOM);
        if (payload == 0) return no_memory();
        set(payload, peer_number_event::from, from);
        set(payload, peer_number_event::number, n);
        // The payload is not zero-filled, so the text is made empty first for messages without the
        // extra key.
        wr8(payload + peer_number_event::text, 0);
        if (extra_at != 0) gcall<entry::pc_copy_text>(ctx, payload + peer_number_event::text, extra_at + SHORT_KEY_LENGTH, TEXT_ROOM);
        return void(ctx.v0() = queue_on_slot(ctx, handle, 5, payload, 0u));
    }
    case 102:
        // The text must be present, but its content is not used. The answer goes straight back to
        // the sender, and the result of sending it does not affect v0.
        if (!value(entry::PEER_TEXT_KEY)) return malformed();
        gcall<entry::pc_send_to_peer>(ctx, handle, (u32)from, 103u, u32{entry::RELAY_PING_REPLY_TEXT});
        return void(ctx.v0() = PC_OK);
    // Types not listed are ignored with 0, so the input pass goes on to the next message.
    default: return void(ctx.v0() = PC_OK);
    }
}
