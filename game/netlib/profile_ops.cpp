// The profile client's pending operations: creation with ids from the client's counter, removal
// and freeing, routing of replies to the handler of each kind, failure records, and look-ups.
#include "game/netlib/profile.h"
#include "game/libc/entries.h"

namespace {
namespace pc = profile_client;
namespace po = pending_op;

void free_block(CpuContext& ctx, u32 block) { gcall<entry::net_free_through_hook>(ctx, block); }

// Failure record sizes by kind.
constexpr u32 FAILURE_RECORD[po::KIND_LAST + 1] = {32, 8, profile_info_result::size, 16, 4, 8};
}  // namespace

// a0 = handle, a1 = kind, a2 = argument, a3 = out operation, t0 = blocking, t1 = callback,
// t2 = user data; v0 = 0, or 1 when no record can be had.
GUEST_FUNCTION_DIRECT(op_new) {
    const u32 handle = ctx.a0(), kind = ctx.a1(), argument = ctx.a2(), out = ctx.a3();
    const u32 blocking = ctx.t0(), callback = ctx.t1(), user = ctx.t2();
    const u32 op = gcall<entry::net_alloc_through_hook>(ctx, po::size);
    if (op == 0) {
        gcall<entry::pc_set_error_text>(ctx, handle, u32{entry::pc_text_out_of_memory});
        return void(ctx.v0() = PC_NO_MEMORY);
    }
    const u32 inst = rd32(handle);
    set(op, po::argument, argument);
    set(op, po::blocking, (i32)blocking);
    set(op, po::kind, (i32)kind);
    set(op, po::callback, callback);
    set(op, po::user_data, user);
    set(op, po::progress, 0);
    if ((i32)kind == po::KIND_LOGIN) {
        set(op, po::id, po::LOGIN_ID);
    } else {
        const i32 id = get(inst, pc::next_op_id);
        set(op, po::id, id);
        // The counter runs on in 32-bit arithmetic and starts again at 2 once it passes the top.
        const i32 next = (i32)((u32)id + 1u);
        set(inst, pc::next_op_id, next < po::FIRST_ID ? po::FIRST_ID : next);
    }
    set(op, po::result, 0);
    set(op, po::next, get(inst, pc::operations));
    set(inst, pc::operations, op);
    wr32(out, op);
    ctx.v0() = PC_OK;
}

// a0 = handle, a1 = operation: unlinked and freed when it is in the list.
GUEST_FUNCTION_DIRECT(op_remove) {
    const u32 handle = ctx.a0(), op = ctx.a1();
    const u32 inst = rd32(handle);
    u32 prev = 0;
    for (u32 cur = get(inst, pc::operations); cur != 0; prev = cur, cur = get(cur, po::next)) {
        if (cur != op) continue;
        if (prev == 0)
            set(inst, pc::operations, get(cur, po::next));
        else
            set(prev, po::next, get(cur, po::next));
        gcall<entry::op_free>(ctx, handle, op);
        return;
    }
}

// a0 = handle, a1 = operation: the operation and what it owns (a query's connection with it).
GUEST_FUNCTION_DIRECT(op_free) {
    const u32 handle = ctx.a0(), op = ctx.a1();
    const u32 argument = get(op, po::argument);
    if (get(op, po::kind) == po::KIND_QUERY && argument != 0) {
        const u32 inst = rd32(handle);
        set(inst, pc::query_conns, get(inst, pc::query_conns) - 1);
        const u32 s = (u32)get(argument, query_conn::socket);
        gsyscall<sys::sceNetInetShutdown>(ctx, s, 2u);
        gsyscall<sys::sceNetInetClose>(ctx, s);
        free_block(ctx, get(argument + query_conn::recv_buf, text_buffer::data));
        free_block(ctx, get(argument + query_conn::send_buf, text_buffer::data));
    }
    free_block(ctx, argument);
    free_block(ctx, op);
}

// a0 = handle, a1 = operation, a2 = reply text; v0 = the handler's code, also kept as the
// operation's result when it is not 0.
GUEST_FUNCTION_DIRECT(op_handle_reply) {
    const u32 handle = ctx.a0(), op = ctx.a1(), text = ctx.a2();
    u32 r = 0;
    switch (get(op, po::kind)) {
    case 0: r = gcall<entry::pc_handle_login_reply>(ctx, handle, op, text); break;
    case 1: r = gcall<entry::op_reply_value>(ctx, handle, op, text); break;
    case 2: r = gcall<entry::profile_info_handle_reply>(ctx, handle, op, text); break;
    case 4: r = gcall<entry::pc_handle_ack_reply>(ctx, handle, op, text); break;
    case 5: r = gcall<entry::op_reply_ack>(ctx, handle, op, text); break;
    default: break;
    }
    if (r != 0) set(op, po::result, (i32)r);
    ctx.v0() = r;
}

// a0 = handle, a1 = operation: its failure record queued for its callback; v0 = 0, 1 or the
// queue's code.
GUEST_FUNCTION_DIRECT(op_fail) {
    const u32 handle = ctx.a0(), op = ctx.a1();
    const i32 kind = get(op, po::kind);
    if (get(op, po::callback) == 0 || kind < 0 || kind > po::KIND_LAST) return void(ctx.v0() = PC_OK);
    const u32 size = FAILURE_RECORD[kind];
    const u32 record = gcall<entry::net_alloc_through_hook>(ctx, size);
    if (record == 0) {
        gcall<entry::pc_set_error_text>(ctx, handle, u32{entry::pc_text_out_of_memory});
        return void(ctx.v0() = PC_NO_MEMORY);
    }
    guest_fill(record, 0, size);
    wr32(record, (u32)get(op, po::result));
    const u32 inst = rd32(handle);
    if (kind == po::KIND_LOGIN && get(inst, pc::last_error) == 513) {
        set(record, op_result::value, get(inst, pc::profile_id));
        set(inst, pc::profile_id, 0);
    }
    const u32 r = gcall<entry::pc_queue_event>(ctx, handle, op + po::callback.offset, record, op, 0u);
    if (r != 0) free_block(ctx, record);
    ctx.v0() = r;
}

// a0 = handle, a1 = out operation (may be 0), a2 = id; v0 = 1 when found.
GUEST_FUNCTION_DIRECT(op_find) {
    const u32 handle = ctx.a0(), out = ctx.a1();
    const i32 id = (i32)ctx.a2();
    u32 op = get(rd32(handle), pc::operations);
    while (op != 0 && get(op, po::id) != id) op = get(op, po::next);
    if (out != 0) wr32(out, op);
    ctx.v0() = op != 0 ? 1u : 0u;
}

// a0 = handle; v0 = 1 when an operation other than a query has a caller waiting for it.
GUEST_FUNCTION_DIRECT(op_any_waited) {
    for (u32 op = get(rd32(ctx.a0()), pc::operations); op != 0; op = get(op, po::next))
        if (get(op, po::kind) != po::KIND_QUERY && get(op, po::blocking) != 0) return void(ctx.v0() = 1);
    ctx.v0() = 0;
}
