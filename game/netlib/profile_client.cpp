// The profile client's instance and processing pass: the callback event queue and its delivery,
// error events, the pass itself, reset, disconnect, the option switches and the two cache sweeps.
#include <initializer_list>
#include "game/netlib/profile.h"
#include "game/netlib/containers.h"
#include "game/libc/entries.h"

namespace {
namespace pc = profile_client;
namespace ev = client_event;
namespace tb = text_buffer;
namespace ce = cache_entry;

void free_block(CpuContext& ctx, u32 block) { gcall<entry::net_free_through_hook>(ctx, block); }

// Frees the data block of an embedded buffer and empties the record.
void drop_buffer(CpuContext& ctx, u32 buf) {
    free_block(ctx, get(buf, tb::data));
    guest_fill(buf, 0, tb::size);
}

void remove_all_ops(CpuContext& ctx, u32 handle) {
    for (u32 op; (op = get(rd32(handle), pc::operations)) != 0;) gcall<entry::op_remove>(ctx, handle, op);
}

// Runs one sweep function over the cache until a pass removes nothing (a removal ends a pass,
// since it changes the table under the walk).
void sweep(CpuContext& ctx, u32 handle, u32 fn) {
    const u32 table = get(rd32(handle), pc::cache);
    if (table == 0) return;
    while (gcall<entry::net_hash_map_back>(ctx, table, fn, handle) != 0) {
    }
}

void free_status(CpuContext& ctx, u32 e) {
    const u32 st = get(e, ce::status);
    if (st == 0) return;
    free_block(ctx, get(st, peer_status::status_text));
    free_block(ctx, get(st, peer_status::location_text));
    free_block(ctx, st);
    set(e, ce::status, 0u);
}

// What a payload of each event kind owns besides itself.
void free_payload_parts(CpuContext& ctx, u32 payload, i32 kind) {
    switch (kind) {
    case 2:
    case 11: free_block(ctx, get(payload, peer_event::text)); break;
    case 3: {
        const i32 n = get(payload, event_blocks::kind3_count);
        for (const u32 at : {payload + event_blocks::kind3_lists, payload + event_blocks::kind3_lists + 4}) {
            const u32 list = rd32(at);
            if (list == 0) continue;
            for (i32 i = 0; i < n; ++i) free_block(ctx, rd32(list + 4u * (u32)i));
            free_block(ctx, list);
            wr32(at, 0);
        }
        break;
    }
    case 4: free_block(ctx, get(payload, event_blocks::kind4_block)); break;
    case 7: free_block(ctx, get(payload, event_blocks::kind7_block)); break;
    case 8: free_block(ctx, get(payload, query_list_result::items)); break;
    case 9: {
        const i32 n = get(payload, query_list_result::count);
        const u32 list = get(payload, query_list_result::items);
        if (list != 0) {
            for (i32 i = 0; i < n; ++i) free_block(ctx, rd32(list + 4u * (u32)i));
            free_block(ctx, list);
        }
        break;
    }
    default: break;
    }
}
}  // namespace

// a0 = handle, a1 = error class (3 or 4), a2 = fatal flag.
GUEST_FUNCTION_DIRECT(pc_raise_error_event) {
    const u32 handle = ctx.a0(), klass = ctx.a1(), fatal = ctx.a2();
    const u32 inst = rd32(handle);
    if (fatal == 1) set(inst, pc::disconnect_pending, 1);
    const u32 slot = inst + pc::callback_pair(0);
    if (get(slot, callback_slot::callback) == 0) return;
    const u32 record = gcall<entry::net_alloc_through_hook>(ctx, pc_error_event::size);
    if (record == 0) return;
    set(record, pc_error_event::error_class, klass);
    set(record, pc_error_event::last_error, get(inst, pc::last_error));
    set(record, pc_error_event::instance, inst);
    set(record, pc_error_event::fatal, fatal);
    if (gcall<entry::pc_queue_event>(ctx, handle, slot, record, 0u, 1u) != 0) free_block(ctx, record);
}

// a0 = handle, a1 = {callback, user data}, a2 = payload, a3 = operation or 0, t0 = kind.
// v0 = 0, or 1 (the payload stays the caller's) when no event can be had.
GUEST_FUNCTION_DIRECT(pc_queue_event) {
    const u32 handle = ctx.a0(), pair = ctx.a1(), payload = ctx.a2(), op = ctx.a3(), kind = ctx.t0();
    const u32 e = gcall<entry::net_alloc_through_hook>(ctx, ev::size);
    if (e == 0) {
        gcall<entry::pc_set_error_text>(ctx, handle, u32{entry::pc_text_out_of_memory});
        return void(ctx.v0() = PC_NO_MEMORY);
    }
    set(e, ev::callback, get(pair, callback_slot::callback));
    set(e, ev::user_data, get(pair, callback_slot::user_data));
    set(e, ev::payload, payload);
    set(e, ev::kind, (i32)kind);
    set(e, ev::op_id, op == 0 ? 0 : get(op, pending_op::id));
    set(e, ev::next, 0u);
    const u32 inst = rd32(handle);
    const u32 tail = get(inst, pc::event_tail);
    if (get(inst, pc::event_head) == 0 || tail == 0)
        set(inst, pc::event_head, e);
    else
        set(tail, ev::next, e);
    set(inst, pc::event_tail, e);
    ctx.v0() = PC_OK;
}

// a0 = handle, a1 = event: the callback runs, then the event and what it owns are freed.
GUEST_FUNCTION_DIRECT(pc_deliver_event) {
    const u32 handle = ctx.a0(), e = ctx.a1();
    const u32 payload = get(e, ev::payload);
    const i32 kind = get(e, ev::kind);
    gcall_addr(ctx, get(e, ev::callback), handle, payload, get(e, ev::user_data));
    free_payload_parts(ctx, payload, kind);
    if (kind == 12) gcall<entry::pc_remove_peer>(ctx, handle, rd32(payload), 0u);
    free_block(ctx, payload);
    free_block(ctx, e);
}

// a0 = handle, a1 = op id (0: everything, also what the callbacks queue meanwhile).
GUEST_FUNCTION_DIRECT(pc_dispatch_events) {
    const u32 handle = ctx.a0();
    const i32 op_id = (i32)ctx.a1();
    const u32 inst = rd32(handle);
    if (op_id == 0) {
        while (get(inst, pc::event_head) != 0) {
            u32 e = get(inst, pc::event_head);
            set(inst, pc::event_head, 0u);
            set(inst, pc::event_tail, 0u);
            while (e != 0) {
                const u32 next = get(e, ev::next);
                gcall<entry::pc_deliver_event>(ctx, handle, e);
                e = next;
            }
        }
        return void(ctx.v0() = PC_OK);
    }
    u32 e = get(inst, pc::event_head);
    set(inst, pc::event_head, 0u);
    set(inst, pc::event_tail, 0u);
    u32 kept_head = 0, kept_tail = 0;
    while (e != 0) {
        const u32 next = get(e, ev::next);
        if (get(e, ev::op_id) == op_id || get(e, ev::kind) == 1) {
            gcall<entry::pc_deliver_event>(ctx, handle, e);
        } else {
            set(e, ev::next, 0u);
            if (kept_tail == 0)
                kept_head = e;
            else
                set(kept_tail, ev::next, e);
            kept_tail = e;
        }
        e = next;
    }
    if (kept_head != 0) {
        const u32 fresh_tail = get(inst, pc::event_tail);
        if (get(inst, pc::event_head) == 0)
            set(inst, pc::event_head, kept_head);
        else
            set(fresh_tail, ev::next, kept_head);
        set(inst, pc::event_tail, kept_tail);
    }
    ctx.v0() = PC_OK;
}

// a0 = handle, a1 = op id of a blocking caller (0: none); v0 = 0 or the pass's first failure.
// A blocking connect ends after PC_WAIT_LIMIT_MS of the library's clock like a closed connection.
GUEST_FUNCTION_DIRECT(pc_think) {
    const u32 handle = ctx.a0(), op_id = ctx.a1();
    const u32 inst = rd32(handle);
    u32 result = 0;
    const i32 state = get(inst, pc::state);
    if (state == pc::STATE_CONNECTING) {
        result = gcall<entry::pc_connect_step>(ctx, handle);
        if (op_id != 0) {
            const u32 start = gcall<entry::net_now_ms>(ctx);
            while (result == 0 && get(inst, pc::state) == pc::STATE_CONNECTING) {
                if (gcall<entry::net_now_ms>(ctx) - start >= PC_WAIT_LIMIT_MS) {
                    gcall<entry::pc_set_error>(ctx, handle, 7u, u32{entry::pc_text_closed});
                    gcall<entry::pc_raise_error_event>(ctx, handle, 3u, 1u);
                    result = PC_FAILED;
                    break;
                }
                gcall<entry::net_sleep_ms>(ctx, 10u);
                result = gcall<entry::pc_connect_step>(ctx, handle);
            }
        }
        if (result != 0) {
            GuestFrame frame(ctx, 4);
            if (gcall<entry::op_find>(ctx, handle, frame.at(0), (u32)pending_op::LOGIN_ID) != 0)
                set(rd32(frame.at(0)), pending_op::result, 4);
        }
    }
    // Read afresh: a connect that completed just now lets the service's first messages be read
    // in this same pass.
    const i32 now_state = get(inst, pc::state);
    if ((now_state == pc::STATE_CONNECTED || now_state == pc::STATE_LOGGED_IN) && result == 0) {
        result = gcall<entry::pc_process_input>(ctx, handle);
        if (result == 0) result = gcall<entry::peer_links_poll>(ctx, handle);
    }
    if (result == 0) result = gcall<entry::pc_query_service>(ctx, handle);
    for (u32 op = get(inst, pc::operations); op != 0;) {
        const u32 next = get(op, pending_op::next);
        if (get(op, pending_op::result) != 0) {
            gcall<entry::op_fail>(ctx, handle, op);
            gcall<entry::op_remove>(ctx, handle, op);
        }
        op = next;
    }
    gcall<entry::pc_dispatch_events>(ctx, handle, op_id);
    if (get(inst, pc::disconnect_pending) != 0) {
        gcall<entry::pc_disconnect>(ctx, handle, 0u);
        gcall<entry::pc_reset>(ctx, handle);
    }
    ctx.v0() = result;
}

// a0 = entry (as the table's walk passes it): the reset forgets the entry's list and request
// parts (the disconnect before a reset has freed them); the entry itself stays.
GUEST_FUNCTION_ENTRY_UNKNOWN(pc_reset_cache_entry) {
    const u32 e = ctx.a0();
    set(e, ce::status, 0u);
    set(e, ce::request_text, 0u);
    set(e, ce::request_count, 0);
    set(e, ce::signature, 0u);
    ctx.v0() = 1;
}

// a0 = handle; v0 = 0. Back to idle: options, callbacks, error, queued events and cache stay.
GUEST_FUNCTION_DIRECT(pc_reset) {
    const u32 handle = ctx.a0();
    const u32 inst = rd32(handle);
    wr8(inst + pc::own_name, 0);
    wr8(inst + pc::own_unique_name, 0);
    wr8(inst + pc::own_email, 0);
    set(inst, pc::socket, -1);
    set(inst, pc::state, pc::STATE_IDLE);
    for (const u32 buf : {inst + pc::recv_buf, inst + pc::send_buf, inst + pc::update_a, inst + pc::update_b})
        drop_buffer(ctx, buf);
    free_block(ctx, get(inst, pc::msg_data));
    set(inst, pc::msg_data, 0u);
    set(inst, pc::msg_capacity, 0);
    set(inst, pc::listen_socket, -1);
    set(inst, pc::next_op_id, pending_op::FIRST_ID);
    remove_all_ops(ctx, handle);
    set(inst, pc::list_count, 0);
    const u32 table = get(inst, pc::cache);
    if (table != 0) gcall<entry::net_hash_map>(ctx, table, guest_entry_address(entry::pc_reset_cache_entry), 0u);
    set(inst, pc::own_status_code, -1);
    wr8(inst + pc::own_status_text, 0);
    wr8(inst + pc::own_location_text, 0);
    set(inst, pc::session_key, 0);
    set(inst, pc::user_id, 0);
    set(inst, pc::profile_id, 0);
    set(inst, pc::query_conns, 0);
    set(inst, pc::disconnect_pending, 0);
    set(inst, pc::links, 0u);
    ctx.v0() = PC_OK;
}

// a0 = handle, a1 = send the logout message (only when logged in).
GUEST_FUNCTION_DIRECT(pc_disconnect) {
    const u32 handle = ctx.a0(), logout = ctx.a1();
    const u32 inst = rd32(handle);
    const i32 state = get(inst, pc::state);
    if (state == pc::STATE_DISCONNECTED) return;
    if (state != pc::STATE_IDLE) {
        const u32 sb = inst + pc::send_buf;
        if (logout != 0 && state == pc::STATE_LOGGED_IN) {
            gcall<entry::pc_buf_append_text>(ctx, handle, sb, u32{entry::pc_logout_head});
            gcall<entry::pc_buf_append_int>(ctx, handle, sb, (u32)get(inst, pc::session_key));
            gcall<entry::pc_buf_append_text>(ctx, handle, sb, u32{entry::PC_TERMINATOR});
        }
        gcall<entry::pc_buf_flush>(ctx, handle, (u32)get(inst, pc::socket), sb, 0u, 1u, u32{entry::pc_disconnect_context});
        for (const u32 word : {inst + pc::socket.offset, inst + pc::listen_socket.offset}) {
            const i32 s = (i32)rd32(word);
            if (s == -1) continue;
            gsyscall<sys::sceNetInetShutdown>(ctx, (u32)s, 2u);
            gsyscall<sys::sceNetInetClose>(ctx, (u32)s);
            wr32(word, 0xFFFFFFFFu);
        }
        set(inst, pc::state, pc::STATE_DISCONNECTED);
        set(inst, pc::user_id, 0);
        set(inst, pc::profile_id, 0);
    }
    for (const u32 buf : {inst + pc::recv_buf, inst + pc::send_buf, inst + pc::update_a, inst + pc::update_b}) {
        free_block(ctx, get(buf, tb::data));
        set(buf, tb::data, 0u);
    }
    free_block(ctx, get(inst, pc::msg_data));
    set(inst, pc::msg_data, 0u);
    remove_all_ops(ctx, handle);
    for (u32 link = get(inst, pc::links); link != 0;) {
        const u32 next = get(link, peer_link::next);
        gcall<entry::peer_link_free>(ctx, handle, link);
        link = next;
    }
    set(inst, pc::links, 0u);
    sweep(ctx, handle, guest_entry_address(entry::pc_drop_cache_entry));
}

// a0 = entry, a1 = handle (as the table's backward walk passes them); v0 = 1 to keep it, 0 once
// it was removed: the disconnect's sweep drops the list and request parts.
GUEST_FUNCTION_ENTRY_UNKNOWN(pc_drop_cache_entry) {
    const u32 e = ctx.a0(), handle = ctx.a1();
    free_status(ctx, e);
    free_block(ctx, get(e, ce::request_text));
    free_block(ctx, get(e, ce::signature));
    set(e, ce::request_text, 0u);
    set(e, ce::signature, 0u);
    set(e, ce::request_count, 0);
    if (get(e, ce::info) == 0) {
        gcall<entry::net_hash_remove>(ctx, get(rd32(handle), pc::cache), e);
        return void(ctx.v0() = 0);
    }
    ctx.v0() = 1;
}

// a0 = entry, a1 = handle; v0 = 1 to keep, 0 once removed: the cache option's sweep drops the
// profile parts and then every entry left empty.
GUEST_FUNCTION_ENTRY_UNKNOWN(pc_sweep_cache_entry) {
    const u32 e = ctx.a0(), handle = ctx.a1();
    gcall<entry::cache_entry_free_info>(ctx, e);
    free_block(ctx, get(e, ce::signature));
    set(e, ce::signature, 0u);
    if (get(e, ce::info) == 0 && get(e, ce::status) == 0 && get(e, ce::signature) == 0 && get(e, ce::request_text) == 0) {
        gcall<entry::net_hash_remove>(ctx, get(rd32(handle), pc::cache), e);
        return void(ctx.v0() = 0);
    }
    ctx.v0() = 1;
}

// a0 = handle, a1 = option code; v0 = 0, or 2 for an unknown code.
GUEST_FUNCTION_DIRECT(pc_clear_option) {
    const u32 handle = ctx.a0(), code = ctx.a1();
    if (code == 256) {
        set(rd32(handle), pc::cache_option, 0);
        sweep(ctx, handle, guest_entry_address(entry::pc_sweep_cache_entry));
    } else if (code != 257 && code != 258) {
        gcall<entry::pc_set_error_text>(ctx, handle, u32{entry::pc_text_invalid_option});
        return void(ctx.v0() = PC_BAD_ARGS);
    }
    ctx.v0() = PC_OK;
}

// a0 = handle (the game's word), a1 = service id 1, a2 = service id 2; v0 = 0, or 1 when memory
// is short (nothing stays allocated and the word stays 0). The client starts idle with the cache
// option on and an empty cache; the C library's generator is seeded from the clock for the login
// challenges.
GUEST_FUNCTION_DIRECT(pc_instance_create) {
    const u32 handle = ctx.a0(), id1 = ctx.a1(), id2 = ctx.a2();
    wr32(handle, 0);
    const u32 inst = gcall<entry::net_alloc_through_hook>(ctx, pc::size);
    if (inst == 0) return void(ctx.v0() = PC_NO_MEMORY);
    guest_fill(inst, 0, pc::size);
    wr32(handle, inst);
    set(inst, pc::service_id_1, (i32)id1);
    set(inst, pc::service_id_2, (i32)id2);
    set(inst, pc::cache_option, 1);
    if (gcall<entry::cache_init>(ctx, handle) == 0) {
        free_block(ctx, inst);
        wr32(handle, 0);
        return void(ctx.v0() = PC_NO_MEMORY);
    }
    gcall<entry::pc_reset>(ctx, handle);
    gcall<entry::libc_srand>(ctx, gcall<entry::net_now_ms>(ctx));
    ctx.v0() = PC_OK;
}

// a0 = handle: logs out (when logged in), frees the cache and the instance, clears the word.
GUEST_FUNCTION_DIRECT(pc_instance_destroy) {
    const u32 handle = ctx.a0();
    const u32 inst = rd32(handle);
    if (inst == 0) return;
    gcall<entry::pc_disconnect>(ctx, handle, 1u);
    gcall<entry::net_hash_free>(ctx, get(inst, pc::cache));
    free_block(ctx, inst);
    wr32(handle, 0);
}
