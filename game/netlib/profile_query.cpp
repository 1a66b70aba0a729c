// The profile client's queries. A search or list look-up never uses the main connection: it
// gets a fresh socket, writes a single request, waits for the reply's terminator and is closed
// again. Here are the query record and its start, the pass that services every open query, the
// step that drives one, and the reply parsers of the three query types.
//
// Hostile replies are held in: a list reply's announced count is checked against the reply
// before it sizes the item array and no item is stored past it; a search that the service keeps
// answering with "more" pages is continued from a loop in `query_search`, never from a nested
// wait, and never after a page without matches.
#include "game/netlib/profile.h"
#include "game/netlib/netlib.h"
#include "game/libc/entries.h"

namespace {
namespace pc = profile_client;
namespace po = pending_op;
namespace qc = query_conn;
namespace tb = text_buffer;
namespace sm = search_match;
namespace sr = search_result;
namespace ql = query_list_result;

constexpr u16 QUERY_SERVICE_PORT = 29901;
constexpr i32 PROGRESS_CONNECTING = 1, PROGRESS_SENT = 4, PROGRESS_REPLIED = 5;
constexpr u32 PAIR_ROOM = 512;

void free_block(CpuContext& ctx, u32 block) { gcall<entry::net_free_through_hook>(ctx, block); }
void out_of_memory(CpuContext& ctx, u32 handle) { gcall<entry::pc_set_error_text>(ctx, handle, u32{entry::pc_text_out_of_memory}); }
bool empty_text(u32 text) { return text == 0 || rd8(text) == 0; }
bool same(CpuContext& ctx, u32 a, u32 b) { return gcall<entry::libc_strcmp>(ctx, a, b) == 0; }
i32 to_int(CpuContext& ctx, u32 text) { return (i32)gcall<entry::libc_strtol>(ctx, text, 0u, 10u); }

u32 elapsed(CpuContext& ctx, u32 q) {
    const u32 t = gcall<entry::net_now_ms>(ctx);
    return t - get(q, qc::start_ms);
}

// Gives an embedded buffer of the record its fixed room; false when memory is short.
bool give_room(CpuContext& ctx, u32 buf) {
    const u32 data = gcall<entry::net_alloc_through_hook>(ctx, (u32)qc::BUFFER_ROOM + 1u);
    if (data == 0) return false;
    wr8(data, 0);
    set(buf, tb::data, data);
    set(buf, tb::capacity, qc::BUFFER_ROOM);
    return true;
}

// A failure that the query step reports with its own code and text (a class-3 or class-4 event).
u32 report(CpuContext& ctx, u32 handle, u32 code, u32 text, u32 klass, u32 fatal, u32 result) {
    gcall<entry::pc_set_error>(ctx, handle, code, text);
    gcall<entry::pc_raise_error_event>(ctx, handle, klass, fatal);
    return result;
}
u32 unexpected(CpuContext& ctx, u32 handle) { return report(ctx, handle, 1u, entry::pc_text_unexpected_reply, 3u, 1u, PC_FAILED); }

bool still_listed(u32 inst, u32 op) {
    if (inst == 0) return false;
    for (u32 cur = get(inst, pc::operations); cur != 0; cur = get(cur, po::next))
        if (cur == op) return true;
    return false;
}

// The request of the query's type, queued in its send buffer.
void write_request(CpuContext& ctx, u32 handle, u32 q) {
    const u32 inst = rd32(handle), sb = q + qc::send_buf;
    const auto text = [&](u32 t) { gcall<entry::pc_buf_append_text>(ctx, handle, sb, t); };
    const auto pair = [&](u32 key, i32 value) {
        text(key);
        gcall<entry::pc_buf_append_int>(ctx, handle, sb, (u32)value);
    };
    const auto ids = [&] {
        pair(entry::QUERY_SESSION_KEY, get(inst, pc::session_key));
        pair(entry::QUERY_PROFILE_KEY, get(inst, pc::profile_id));
        pair(entry::QUERY_NUMBER_KEY, get(inst, pc::service_id_2));
    };
    switch (get(q, qc::query_type)) {
    case 1: {
        text(entry::QUERY_TYPE1_TAG);
        ids();
        // A text's key goes out only where the query gives that text.
        const struct {
            u32 key, field;
        } texts[] = {{entry::QUERY_TEXT1_KEY, qc::text_1}, {entry::QUERY_TEXT2_KEY, qc::text_2}, {entry::QUERY_TEXT3_KEY, qc::text_3},
                     {entry::QUERY_TEXT4_KEY, qc::text_4}, {entry::QUERY_TEXT5_KEY, qc::text_5}};
        for (const auto& t : texts) {
            if (rd8(q + t.field) == 0) continue;
            text(t.key);
            text(q + t.field);
        }
        if (get(q, qc::number_1) != 0) pair(entry::QUERY_NUMBER1_KEY, get(q, qc::number_1));
        if (get(q, qc::number_2) > 0) pair(entry::QUERY_NUMBER2_KEY, get(q, qc::number_2));
        break;
    }
    case 7:
        text(entry::QUERY_TYPE7_TAG);
        ids();
        break;
    case 8:
        text(entry::QUERY_TYPE8_TAG);
        text(entry::QUERY_LIST_TEXT_KEY);
        text(q + qc::text_2);
        pair(entry::QUERY_NUMBER_KEY, get(inst, pc::service_id_2));
        break;
    default: break;
    }
    text(entry::QUERY_GAME_KEY);
    text(entry::net_game_name);
    text(entry::QUERY_TERMINATOR);
}

// Reads the reply's pairs in order; key and value live in a frame of the caller.
struct PairReader {
    CpuContext& ctx;
    u32 handle, text, pos_at, key, value;
    u32 next() { return gcall<entry::pc_read_pair>(ctx, handle, text, pos_at, key, value); }
    bool key_is(u32 name) { return same(ctx, key, name); }
};

// A growing array of matches. The reply's size (the receive cap) bounds the count; the room
// doubles, so a reply of many tiny matches costs few copies.
struct Matches {
    u32 data = 0;
    i32 count = 0, room = 0;
    bool add(CpuContext& ctx, i32 profile_id) {
        if (count == room) {
            const i32 wanted = room == 0 ? 4 : room * 2;
            const u32 grown = gcall<entry::net_realloc_hook>(ctx, data, (u32)wanted * sm::size);
            if (grown == 0) return false;
            data = grown;
            room = wanted;
        }
        const u32 m = data + (u32)count * sm::size;
        guest_fill(m, 0, sm::size);
        set(m, sm::profile_id, profile_id);
        ++count;
        return true;
    }
};

// Reads the fields of the match just added until the next match or the end (both left for the
// top level to read again); other keys are skipped. v0-style result: 0 or the reader's failure.
u32 read_match_fields(CpuContext& ctx, PairReader& in, u32 m, bool own_list) {
    // The own list names its entries and two of their fields with keys of its own.
    const u32 key_c = own_list ? entry::QUERY7_FIELD_C_KEY : entry::QUERY_FIELD_C_KEY;
    const u32 key_d = own_list ? entry::QUERY7_FIELD_D_KEY : entry::QUERY_FIELD_D_KEY;
    const u32 key_next = own_list ? entry::QUERY7_ENTRY_KEY : entry::QUERY_MATCH_KEY;
    const u32 key_end = own_list ? entry::QUERY7_END_KEY : entry::QUERY_END_KEY;
    const struct {
        u32 key, field, room;
    } fields[] = {{entry::QUERY_FIELD_A_KEY, sm::text_a, 31}, {entry::QUERY_FIELD_B_KEY, sm::text_b, 21}, {key_c, sm::text_c, 31},
                  {key_d, sm::text_d, 31},                    {entry::QUERY_FIELD_E_KEY, sm::text_e, 51}};
    for (;;) {
        const u32 mark = rd32(in.pos_at);
        const u32 r = in.next();
        if (r != 0) return r;
        if (in.key_is(key_next) || in.key_is(key_end)) {
            wr32(in.pos_at, mark);
            return 0;
        }
        for (const auto& f : fields) {
            if (!in.key_is(f.key)) continue;
            gcall<entry::pc_copy_text>(ctx, m + f.field, in.value, f.room);
            break;
        }
    }
}

u32 finish(u32 q) {
    set(q, qc::done, 1);
    return PC_OK;
}

// Type 1: the matches go straight to the callback; a page that says "more" and had matches
// is followed by the next one unless the callback set the status to complete.
u32 parse_search(CpuContext& ctx, u32 handle, u32 op, u32 q, PairReader& in) {
    Matches found;
    i32 status = sr::COMPLETE;
    const auto fail = [&](u32 r) {
        free_block(ctx, found.data);
        return r;
    };
    for (;;) {
        u32 r = in.next();
        if (r != 0) return fail(r);
        if (in.key_is(entry::QUERY_MATCH_KEY)) {
            if (!found.add(ctx, to_int(ctx, in.value))) {
                out_of_memory(ctx, handle);
                return fail(PC_NO_MEMORY);
            }
            r = read_match_fields(ctx, in, found.data + (u32)(found.count - 1) * sm::size, false);
            if (r != 0) return fail(r);
            continue;
        }
        if (!in.key_is(entry::QUERY_END_KEY)) return fail(unexpected(ctx, handle));
        r = in.next();
        if (r != 0) return fail(r);
        if (in.key_is(entry::QUERY_MORE_KEY) && !same(ctx, in.value, entry::QUERY_NO_MORE_VALUE)) status = sr::MORE_AVAILABLE;
        break;
    }
    const u32 callback = get(op, po::callback), user = get(op, po::user_data);
    i32 after = status;
    if (callback != 0) {
        GuestFrame frame(ctx, sr::size);
        const u32 rec = frame.at(0);
        set(rec, sr::result, 0);
        set(rec, sr::count, found.count);
        set(rec, sr::status, status);
        set(rec, sr::matches, found.data);
        gcall_addr(ctx, callback, handle, rec, user);
        after = get(rec, sr::status);
    }
    free_block(ctx, found.data);
    // The callback may have ended the session, which frees this query with every operation.
    if (!still_listed(rd32(handle), op)) return PC_OK;
    if (status != sr::MORE_AVAILABLE || after != sr::MORE_AVAILABLE || found.count == 0) return finish(q);
    const i32 from = guest_add_i32(get(q, qc::number_2), found.count);
    if (get(op, po::blocking) != 0) {
        // The waiting query_search starts the next page once this wait has returned.
        entry::pc_query_next_page_op.set(get(op, po::id));
        entry::pc_query_next_page_from.set(from);
        return finish(q);
    }
    const u32 r = gcall<entry::query_search>(ctx, handle, q + qc::text_1, q + qc::text_2, q + qc::text_3, q + qc::text_4,
                                             q + qc::text_5, (u32)get(q, qc::number_1), (u32)from, 0u, callback, user);
    return r != 0 ? r : finish(q);
}

// Queues a list result for the operation's callback; on failure everything it holds is freed.
u32 queue_list(CpuContext& ctx, u32 handle, u32 op, u32 q, i32 count, u32 items, u32 kind) {
    const u32 payload = gcall<entry::net_alloc_through_hook>(ctx, ql::size);
    if (payload == 0) {
        out_of_memory(ctx, handle);
        return PC_NO_MEMORY;
    }
    set(payload, ql::result, 0);
    set(payload, ql::count, count);
    set(payload, ql::items, items);
    const u32 r = gcall<entry::pc_queue_event>(ctx, handle, op + po::callback.offset, payload, op, kind);
    if (r != 0) {
        free_block(ctx, payload);
        return r;
    }
    return finish(q);
}

// Type 7: the own list's players, delivered as an event of kind 8.
u32 parse_own_list(CpuContext& ctx, u32 handle, u32 op, u32 q, PairReader& in) {
    u32 r = in.next();
    if (r != 0) return r;
    if (!in.key_is(entry::QUERY7_REPLY_TAG)) return unexpected(ctx, handle);
    Matches found;
    const auto fail = [&](u32 code) {
        free_block(ctx, found.data);
        return code;
    };
    for (;;) {
        r = in.next();
        if (r != 0) return fail(r);
        if (in.key_is(entry::QUERY7_END_KEY)) break;
        if (!in.key_is(entry::QUERY7_ENTRY_KEY)) return fail(unexpected(ctx, handle));
        if (!found.add(ctx, to_int(ctx, in.value))) {
            out_of_memory(ctx, handle);
            return fail(PC_NO_MEMORY);
        }
        r = read_match_fields(ctx, in, found.data + (u32)(found.count - 1) * sm::size, true);
        if (r != 0) return fail(r);
    }
    r = queue_list(ctx, handle, op, q, found.count, found.data, 8u);
    return r == PC_OK ? r : fail(r);
}

// Type 8: unique names, delivered as an event of kind 9. The announced count sizes the item
// array, so a negative count, one the reply cannot hold, or an item past it is refused.
u32 parse_name_list(CpuContext& ctx, u32 handle, u32 op, u32 q, PairReader& in) {
    u32 r = in.next();
    if (r != 0) return r;
    if (!in.key_is(entry::QUERY8_COUNT_KEY)) return unexpected(ctx, handle);
    const i32 announced = to_int(ctx, in.value);
    // Every item takes more than one byte of the reply.
    if (announced < 0 || announced > get(q + qc::recv_buf, tb::length)) return unexpected(ctx, handle);
    u32 items = 0;
    if (announced > 0) {
        items = gcall<entry::net_alloc_through_hook>(ctx, (u32)announced * 4u);
        if (items == 0) {
            out_of_memory(ctx, handle);
            return PC_NO_MEMORY;
        }
    }
    i32 stored = 0;
    const auto fail = [&](u32 code) {
        for (i32 i = 0; i < stored; ++i) free_block(ctx, rd32(items + 4u * (u32)i));
        free_block(ctx, items);
        return code;
    };
    for (;;) {
        r = in.next();
        if (r != 0) return fail(r);
        if (in.key_is(entry::QUERY8_END_KEY)) break;
        if (!in.key_is(entry::QUERY_FIELD_A_KEY) || stored >= announced) return fail(unexpected(ctx, handle));
        const u32 name = gcall<entry::net_alloc_through_hook>(ctx, ql::NAME_ROOM);
        if (name == 0) {
            out_of_memory(ctx, handle);
            return fail(PC_NO_MEMORY);
        }
        gcall<entry::pc_copy_text>(ctx, name, in.value, ql::NAME_ROOM);
        wr32(items + 4u * (u32)stored, name);
        ++stored;
    }
    r = queue_list(ctx, handle, op, q, stored, items, 9u);
    return r == PC_OK ? r : fail(r);
}

// The complete reply: an error reply ends the query; otherwise it is parsed by type.
u32 take_reply(CpuContext& ctx, u32 handle, u32 op, u32 q) {
    const u32 text = get(q + qc::recv_buf, tb::data);
    if (gcall<entry::pc_check_error_reply>(ctx, handle, text, 1u) == 1) {
        set(q, qc::done, 1);
        return PC_REFUSED;
    }
    const i32 type = get(q, qc::query_type);
    if ((type == 7 || type == 8) && get(op, po::callback) == 0) return finish(q);
    GuestFrame frame(ctx, 4 + 2 * PAIR_ROOM);
    wr32(frame.at(0), 0);
    PairReader in{ctx, handle, text, frame.at(0), frame.at(4), frame.at(4 + PAIR_ROOM)};
    switch (type) {
    case 1: return parse_search(ctx, handle, op, q, in);
    case 7: return parse_own_list(ctx, handle, op, q, in);
    case 8: return parse_name_list(ctx, handle, op, q, in);
    default: return finish(q);
    }
}

// Closes and frees a record that no operation owns.
void drop_query_conn(CpuContext& ctx, u32 q) {
    free_block(ctx, get(q + qc::recv_buf, tb::data));
    free_block(ctx, get(q + qc::send_buf, tb::data));
    free_block(ctx, q);
}
}  // namespace

// a0 = handle, a1 = out record address, a2 = query type; v0 = 0, or 1 (out-of-memory text set,
// nothing kept).
GUEST_FUNCTION_DIRECT(query_conn_new) {
    const u32 handle = ctx.a0(), out = ctx.a1(), type = ctx.a2();
    const u32 q = gcall<entry::net_alloc_through_hook>(ctx, qc::size);
    if (q == 0) {
        out_of_memory(ctx, handle);
        return void(ctx.v0() = PC_NO_MEMORY);
    }
    guest_fill(q, 0, qc::size);
    set(q, qc::query_type, (i32)type);
    set(q, qc::socket, -1);
    if (!give_room(ctx, q + qc::send_buf)) {
        free_block(ctx, q);
        out_of_memory(ctx, handle);
        return void(ctx.v0() = PC_NO_MEMORY);
    }
    wr32(out, q);
    ctx.v0() = PC_OK;
}

// a0 = handle, a1 = record, a2 = blocking, a3 = callback, t0 = user data; v0 = 0, the code of
// whatever failed first, or with blocking set the result of the wait. The operation owns the record from here on;
// when no operation can be had the record is freed and not counted as open, since no operation
// is left whose freeing would take it off the count again.
GUEST_FUNCTION_DIRECT(query_start) {
    const u32 handle = ctx.a0(), q = ctx.a1(), blocking = ctx.a2(), callback = ctx.a3(), user = ctx.t0();
    const u32 inst = rd32(handle);
    set(inst, pc::query_conns, get(inst, pc::query_conns) + 1);
    GuestFrame frame(ctx, 4);
    u32 r = gcall<entry::op_new>(ctx, handle, (u32)po::KIND_QUERY, q, frame.at(0), blocking, callback, user);
    if (r != 0) {
        set(inst, pc::query_conns, get(inst, pc::query_conns) - 1);
        drop_query_conn(ctx, q);
        return void(ctx.v0() = r);
    }
    const u32 op = rd32(frame.at(0));
    r = gcall<entry::query_connect>(ctx, handle, op);
    if (r != 0) return void(ctx.v0() = r);
    ctx.v0() = blocking != 0 ? gcall<entry::pc_think>(ctx, handle, (u32)get(op, po::id)) : PC_OK;
}

// a0 = handle, a1 = query operation; v0 = 0 (connect started), 1 (no memory) or 3 (code 5 and
// a fatal class-3 event).
GUEST_FUNCTION_DIRECT(query_connect) {
    const u32 handle = ctx.a0(), op = ctx.a1();
    const u32 q = get(op, po::argument);
    if (!give_room(ctx, q + qc::recv_buf)) {
        out_of_memory(ctx, handle);
        return void(ctx.v0() = PC_NO_MEMORY);
    }
    const auto failed = [&](u32 text) { ctx.v0() = report(ctx, handle, 5u, text, 3u, 1u, PC_FAILED); };
    const i32 s = (i32)gsyscall<sys::sceNetInetSocket>(ctx, 2u, 1u, 6u);
    set(q, qc::socket, s);
    if (s == -1) return failed(entry::pc_text_socket_failure);
    if (const u32 text = pc_start_connect(ctx, s, entry::QUERY_SERVICE_HOST, QUERY_SERVICE_PORT, entry::pc_text_nonblocking_failure))
        return failed(text);
    set(op, po::progress, PROGRESS_CONNECTING);
    set(q, qc::start_ms, gcall<entry::net_now_ms>(ctx));
    ctx.v0() = PC_OK;
}

// a0 = handle, a1..a3, t0, t1 = the five criterion texts in record order (each may be 0),
// t2 = number_1, t3 = number_2; on the stack: blocking, callback, user data. v0 = 0, 1, 2 (no
// criterion, nothing created), 3, or the wait's result. A blocking search waits for every page
// the service offers, one after the other.
GUEST_FUNCTION_DIRECT(query_search) {
    const u32 handle = ctx.a0();
    const u32 texts[5] = {ctx.a1(), ctx.a2(), ctx.a3(), ctx.t0(), ctx.t1()};
    const i32 number_1 = (i32)ctx.t2();
    i32 number_2 = (i32)ctx.t3();
    const u32 blocking = rd32(ctx.sp()), callback = rd32(ctx.sp() + 4), user = rd32(ctx.sp() + 8);
    bool any = number_1 != 0;
    for (const u32 t : texts) any = any || !empty_text(t);
    if (!any) {
        gcall<entry::pc_set_error_text>(ctx, handle, u32{entry::pc_text_no_criterion});
        return void(ctx.v0() = PC_BAD_ARGS);
    }
    constexpr u32 fields[5] = {qc::text_1, qc::text_2, qc::text_3, qc::text_4, qc::text_5};
    constexpr u32 rooms[5] = {31, 21, 51, 31, 31};
    for (;;) {
        GuestFrame frame(ctx, 4);
        u32 r = gcall<entry::query_conn_new>(ctx, handle, frame.at(0), 1u);
        if (r != 0) return void(ctx.v0() = r);
        const u32 q = rd32(frame.at(0));
        for (u32 i = 0; i < 5; ++i)
            if (texts[i] != 0) gcall<entry::pc_copy_text>(ctx, q + fields[i], texts[i], rooms[i]);
        gcall<entry::net_str_lower>(ctx, q + qc::text_3);
        set(q, qc::number_1, number_1);
        set(q, qc::number_2, number_2 > 0 ? number_2 : 0);
        // The operation about to be made takes the client's next id.
        const i32 id = get(rd32(handle), pc::next_op_id);
        entry::pc_query_next_page_op.set(0);
        r = gcall<entry::query_start>(ctx, handle, q, blocking, callback, user);
        if (blocking == 0 || r != 0 || entry::pc_query_next_page_op.get() != id) return void(ctx.v0() = r);
        number_2 = entry::pc_query_next_page_from.get();
        entry::pc_query_next_page_op.set(0);
    }
}

// a0 = handle, a1 = blocking, a2 = callback, a3 = user data: the own list's players.
GUEST_FUNCTION_DIRECT(query_type7) {
    const u32 handle = ctx.a0(), blocking = ctx.a1(), callback = ctx.a2(), user = ctx.a3();
    GuestFrame frame(ctx, 4);
    const u32 r = gcall<entry::query_conn_new>(ctx, handle, frame.at(0), 7u);
    if (r != 0) return void(ctx.v0() = r);
    ctx.v0() = gcall<entry::query_start>(ctx, handle, rd32(frame.at(0)), blocking, callback, user);
}

// a0 = handle, a1 = unique name (0: empty), a2 = blocking, a3 = callback, t0 = user data.
GUEST_FUNCTION_DIRECT(query_type8) {
    const u32 handle = ctx.a0(), name = ctx.a1(), blocking = ctx.a2(), callback = ctx.a3(), user = ctx.t0();
    GuestFrame frame(ctx, 4);
    const u32 r = gcall<entry::query_conn_new>(ctx, handle, frame.at(0), 8u);
    if (r != 0) return void(ctx.v0() = r);
    const u32 q = rd32(frame.at(0));
    if (name != 0) gcall<entry::pc_copy_text>(ctx, q + qc::text_2, name, 21u);
    ctx.v0() = gcall<entry::query_start>(ctx, handle, q, blocking, callback, user);
}

// a0 = handle; v0 = 0, or 1 when the work list cannot be had. Every open query not being
// stepped already (a callback may run a pass inside a step) gets one step; finished ones go.
GUEST_FUNCTION_DIRECT(pc_query_service) {
    const u32 handle = ctx.a0();
    const u32 inst = rd32(handle);
    const i32 n = get(inst, pc::query_conns);
    if (n < 1) return void(ctx.v0() = PC_OK);
    const u32 list = gcall<entry::net_alloc_through_hook>(ctx, (u32)n * 4u);
    if (list == 0) {
        out_of_memory(ctx, handle);
        return void(ctx.v0() = PC_NO_MEMORY);
    }
    i32 taken = 0;
    for (u32 op = get(inst, pc::operations); op != 0 && taken < n; op = get(op, po::next)) {
        if (get(op, po::kind) != po::KIND_QUERY || get(op, po::progress) == PROGRESS_REPLIED) continue;
        const u32 q = get(op, po::argument);
        if (get(q, qc::busy) != 0) continue;
        set(q, qc::busy, 1);
        wr32(list + 4u * (u32)taken++, op);
    }
    // A callback inside a step may end the client's session and free operations taken here,
    // so each is looked up again before it is touched.
    for (i32 i = 0; i < taken; ++i) {
        const u32 op = rd32(list + 4u * (u32)i);
        if (!still_listed(inst, op)) continue;
        const u32 r = gcall<entry::pc_query_step>(ctx, handle, op);
        if (r != 0 && still_listed(inst, op)) set(op, po::result, (i32)r);
    }
    for (i32 i = 0; i < taken; ++i) {
        const u32 op = rd32(list + 4u * (u32)i);
        if (!still_listed(inst, op)) continue;
        const u32 q = get(op, po::argument);
        set(q, qc::busy, 0);
        if (get(q, qc::done) != 0) gcall<entry::op_remove>(ctx, handle, op);
    }
    free_block(ctx, list);
    ctx.v0() = PC_OK;
}

// a0 = handle, a1 = query operation; v0 = 0 (in progress or finished), 1, 3, 4, or a send
// failure's code. A blocking query loops here until it ends; its 60 s count from the connect
// start, while connecting as well as while waiting for the reply.
GUEST_FUNCTION_DIRECT(pc_query_step) {
    const u32 handle = ctx.a0(), op = ctx.a1();
    const u32 q = get(op, po::argument);
    const bool blocking = get(op, po::blocking) != 0;
    const auto time_out = [&] {
        set(q, qc::done, 1);
        ctx.v0() = report(ctx, handle, QUERY_ERR_TIMEOUT, entry::pc_text_query_timeout, 3u, 0u, PC_FAILED);
    };
    if (!blocking && elapsed(ctx, q) > QUERY_TIMEOUT_MS) return time_out();
    for (;;) {
        const u32 sock = (u32)get(q, qc::socket);
        u32 r = gcall<entry::pc_buf_flush>(ctx, handle, sock, q + qc::send_buf, 0u, 1u, u32{entry::pc_query_context});
        if (r != 0) return void(ctx.v0() = r);
        const i32 progress = get(op, po::progress);
        if (progress == PROGRESS_CONNECTING) {
            GuestFrame frame(ctx, 4);
            r = gcall<entry::pc_connect_progress>(ctx, handle, sock, frame.at(0));
            if (r != 0) return void(ctx.v0() = r);
            const u32 outcome = rd32(frame.at(0));
            if (outcome == 4)
                return void(ctx.v0() = report(ctx, handle, QUERY_ERR_CONNECT, entry::pc_text_connect_failure, 4u, 0u, PC_REFUSED));
            if (outcome == 3) {
                write_request(ctx, handle, q);
                set(op, po::progress, PROGRESS_SENT);
            }
        } else if (progress == PROGRESS_SENT) {
            GuestFrame frame(ctx, 8);
            r = gcall<entry::pc_buf_receive>(ctx, handle, sock, q + qc::recv_buf, frame.at(0), frame.at(4));
            if (r == PC_FAILED)
                return void(ctx.v0() = report(ctx, handle, QUERY_ERR_CONNECT, entry::pc_text_recv_failure, 3u, 0u, PC_FAILED));
            if (r != 0) return void(ctx.v0() = r);
            if (blocking && elapsed(ctx, q) > QUERY_TIMEOUT_MS) return time_out();
            if (gcall<entry::libc_strstr>(ctx, get(q + qc::recv_buf, tb::data), u32{entry::QUERY_TERMINATOR}) != 0) {
                set(op, po::progress, PROGRESS_REPLIED);
                return void(ctx.v0() = take_reply(ctx, handle, op, q));
            }
        }
        if (!blocking || get(q, qc::done) != 0) return void(ctx.v0() = PC_OK);
        // Also ends a wait for a connect, or for one that never started (no start time).
        if (elapsed(ctx, q) > QUERY_TIMEOUT_MS) return time_out();
        gcall<entry::net_sleep_ms>(ctx, 10u);
    }
}
