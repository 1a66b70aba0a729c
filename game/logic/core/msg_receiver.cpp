// The message receiver: a stack of root nodes where just the topmost is run, a queue that holds
// copies of the messages posted while the top node's tree is being walked, the start, stop and
// suspend states, the receiver's timer, and the saved form of its stack.
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/core/logic_node.h"
#include "game/math/dlist.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"

namespace {
using namespace msg_receiver;

namespace {
// Lines a remote machine's messages can cause, limited per kind (runtime/core/log.h).
LogLimit g_pool_empty_log("msg_receiver: pool empty");
}  // namespace

constexpr u32 SAVE_VERSION = 4;
constexpr u16 MIN_KIND = 3;               // the message switch covers kinds 3 .. 158
constexpr u32 SWITCH_CASES = 156;
constexpr u32 SUSPEND_PAYLOAD_MIN = 5;    // the suspend message's byte +4
constexpr i32 AGENT_KIND = 5;
// More messages than a frame could queue: only a handler that keeps re-queueing gets here.
constexpr u32 DRAIN_LIMIT = 1u << 20;

u32 queue_of(u32 r) { return r + queue; }
bool flag(u32 r, u32 bit) { return (get(r, flags) & bit) != 0; }
void flag_set(u32 r, u32 bit) { set(r, flags, get(r, flags) | bit); }
void flag_clear(u32 r, u32 bit) { set(r, flags, get(r, flags) & ~bit); }

void call_on_start(CpuContext& ctx, u32 r) { gcall_virtual(ctx, r, ON_START); }
void call_on_stop(CpuContext& ctx, u32 r) { gcall_virtual(ctx, r, ON_STOP); }
bool deliver(CpuContext& ctx, u32 r, u32 message) { return (gcall_virtual(ctx, r, ON_MESSAGE, message) & 0xFFu) != 0; }

// The queue's copies belong to it: each goes back to the message pool before its node is freed.
void release_queued_messages(CpuContext& ctx, u32 r) {
    LoopBound bound("receiver queue", DLIST_WALK_LIMIT);
    for (u32 n = get(queue_of(r), dlist::head); n != 0; n = get(n, dlist_node::next)) {
        bound.step();
        if (const u32 m = get(n, dlist_node::value)) gcall<entry::netmsg_release>(ctx, m);
    }
}

void destroy(CpuContext& ctx, u32 r) {
    set(r, vtable, u32{entry::msg_receiver_vtable});
    gcall<entry::dlist_remove_value>(ctx, u32{entry::receiver_list}, r);
    release_queued_messages(ctx, r);
    gcall<entry::dlist_clear>(ctx, queue_of(r));
}

// Hands the queued copies over, oldest first, releasing each after its handling.
void drain(CpuContext& ctx, u32 r) {
    LoopBound bound("receiver queue drain", DRAIN_LIMIT);
    for (u32 m = dlist_pop_back_value(ctx, queue_of(r)); m != 0; m = dlist_pop_back_value(ctx, queue_of(r))) {
        bound.step();
        deliver(ctx, r, m);
        gcall<entry::netmsg_release>(ctx, m);
    }
}

bool may_run(u32 r) { return (get(r, flags) & (FLAG_RUNNING | FLAG_SUSPENDED)) == FLAG_RUNNING; }

u32 pop(CpuContext& ctx, u32 r) {
    const u32 top = get(r, stack_top);
    if (top == 0) return 0;
    const u32 below = get(top, logic_node::stack_next);
    set(r, stack_top, below);
    gcall<entry::node_propagate_state>(ctx, top);
    if (below != 0) gcall<entry::node_resume>(ctx, below);
    return top;
}

void clear_stack(CpuContext& ctx, u32 r) {
    LoopBound bound("receiver node stack", logic_node::WALK_LIMIT);
    for (u32 n = pop(ctx, r); n != 0; n = pop(ctx, r)) {
        bound.step();
        receiver_release_node(ctx, r, n);
    }
}

u32 push(CpuContext& ctx, u32 r, i32 kind, u32 message) {
    const u32 node = receiver_create_node(ctx, r, kind, message);
    if (node == 0) return 0;
    if (const u32 top = get(r, stack_top)) gcall<entry::node_suspend>(ctx, top);
    if (gcall<entry::node_activate>(ctx, node) & 0xFFu) {
        set(node, logic_node::stack_next, get(r, stack_top));
        set(r, stack_top, node);
        return node;
    }
    gcall<entry::node_propagate_state>(ctx, node);
    receiver_release_node(ctx, r, node);
    if (const u32 top = get(r, stack_top)) gcall<entry::node_resume>(ctx, top);
    return 0;
}

void push_bottom(u32 r, u32 node) {
    u32 last = get(r, stack_top);
    if (last == 0) {
        set(r, stack_top, node);
        return;
    }
    LoopBound bound("receiver node stack", logic_node::WALK_LIMIT);
    for (u32 below = get(last, logic_node::stack_next); below != 0; below = get(last, logic_node::stack_next)) {
        bound.step();
        last = below;
    }
    set(last, logic_node::stack_next, node);
}

bool has_agent(CpuContext& ctx, u32 r) {
    const u32 top = get(r, stack_top);
    if (top == 0) return false;
    if (get(top, logic_node::kind) == AGENT_KIND) return true;
    return gcall<entry::node_find_child>(ctx, top, top, AGENT_KIND, 0u) != 0;
}

bool pass_to_nodes(CpuContext& ctx, u32 r, u32 message) {
    const u32 top = get(r, stack_top);
    return top != 0 && (gcall<entry::node_walk>(ctx, top, message, 0u) & 0xFFu) != 0;
}

// The suspend message: byte +4 of its payload asks for suspended (non-zero) or running (0).
// A payload too short to hold that byte changes nothing.
void suspend_message(CpuContext& ctx, u32 r, u32 message) {
    if (!flag(r, FLAG_RUNNING)) return;
    const u32 payload = get(message, netmsg::payload);
    if (payload == 0 || get(message, netmsg::size) < SUSPEND_PAYLOAD_MIN) return;
    const bool want = get(payload, suspend_body::want) != 0;
    if (want == flag(r, FLAG_SUSPENDED)) return;
    const u32 top = get(r, stack_top);
    if (want) {
        if (top != 0) gcall<entry::node_suspend>(ctx, top);
        call_on_stop(ctx, r);
        flag_set(r, FLAG_SUSPENDED);
    } else {
        call_on_start(ctx, r);
        if (top != 0) gcall<entry::node_resume>(ctx, top);
        flag_clear(r, FLAG_SUSPENDED);
    }
}

bool on_message(CpuContext& ctx, u32 r, u32 message) {
    using L = msg_receiver_on_message_label;
    const u32 case_index = (u32)get(message, netmsg::kind) - MIN_KIND;
    if (case_index >= SWITCH_CASES) return pass_to_nodes(ctx, r, message);
    switch (const L at = GUEST_LABEL_AT(msg_receiver_on_message, entry::receiver_message_table, case_index)) {
    case L::at_08964B44:  // start
        if (!flag(r, FLAG_RUNNING)) {
            call_on_start(ctx, r);
            flag_set(r, FLAG_RUNNING);
        }
        return true;
    case L::at_08964B90:  // stop
        if (flag(r, FLAG_RUNNING)) {
            flag_clear(r, FLAG_RUNNING);
            call_on_stop(ctx, r);
            clear_stack(ctx, r);
        }
        return true;
    case L::at_08964BC8:
        suspend_message(ctx, r, message);
        return true;
    case L::at_08964B54:  // accepted, nothing to do
        return true;
    case L::at_08964B58:  // refused
        return false;
    case L::at_08964C5C:  // make sure a kind-5 node runs, else hand it on
        if (!has_agent(ctx, r)) {
            if (const u32 n = push(ctx, r, AGENT_KIND, 0)) gcall<entry::node_walk>(ctx, n, message, 0u);
            return true;
        }
        return pass_to_nodes(ctx, r, message);
    case L::at_08964C6C:
        return pass_to_nodes(ctx, r, message);
    case L::at_08964AF8:  // the routine's own entry is no behaviour
        label_fatal(ctx, at);
    }
    return false;
}

// A count of saved nodes: never more than the pool could hold.
u32 bounded_count(u32 n) { return n < LOAD_LIMIT ? n : LOAD_LIMIT; }

// Builds one saved node: its kind, then its own data. 0 ends the load: a short read, or a node
// that could not be made (its data would then be read as the next node's).
u32 load_node(CpuContext& ctx, u32 r, u32 stream) {
    u32 kind = 0;
    if (!stream_slot_word(ctx, stream, kind)) return 0;
    const u32 node = receiver_create_node(ctx, r, (i32)kind, 0u);
    if (node == 0) log_printf("msg_receiver_load: no node of kind %d, the rest of the stack is skipped", (i32)kind);
    return node;
}

// n saved nodes, each put at the bottom of the stack; false when the load has to stop.
bool load_stack(CpuContext& ctx, u32 r, u32 stream) {
    u32 n = 0;
    if (!stream_slot_word(ctx, stream, n)) return false;
    n = bounded_count(n);
    for (u32 i = 0; i < n; ++i) {
        const u32 node = load_node(ctx, r, stream);
        if (node == 0) return false;
        push_bottom(r, node);
        gcall_virtual(ctx, node, logic_node::LOAD, stream);
    }
    return true;
}

// The oldest form: each root followed by m nodes chained after it as its siblings.
void load_roots_v1(CpuContext& ctx, u32 r, u32 stream) {
    u32 n = 0;
    if (!stream_slot_word(ctx, stream, n)) return;
    n = bounded_count(n);
    for (u32 i = 0; i < n; ++i) {
        const u32 root = load_node(ctx, r, stream);
        if (root == 0) return;
        push_bottom(r, root);
        gcall_virtual(ctx, root, logic_node::LOAD, stream);
        u32 m = 0;
        if (!stream_slot_word(ctx, stream, m)) return;
        m = bounded_count(m);
        for (u32 j = 0; j < m; ++j) {
            const u32 node = load_node(ctx, r, stream);
            if (node == 0) return;
            gcall<entry::node_sibling_append>(ctx, root, node);
            gcall_virtual(ctx, node, logic_node::LOAD, stream);
        }
    }
}
}  // namespace

// ---- Construction ------------------------------------------------------------------------------

// a0 receiver, a1 owner id: stopped, empty, and listed first in the receiver list.
GUEST_FUNCTION(msg_receiver_ctor, 0x08964164) {
    const u32 r = ctx.a0();
    set(r, flags, 0u);
    set(r, vtable, u32{entry::msg_receiver_vtable});
    set(r, owner_id, ctx.a1());
    set(r, timer_id, (i32)TIMER_NONE);
    set(r, stack_top, 0u);
    dlist_init(queue_of(r), 0u, 0u);
    dlist_push_front(ctx, entry::receiver_list, r);
}

// a0 receiver: off the receiver list; queued copies go back to the message pool.
GUEST_COPIES(msg_receiver_dtor, 0x08964228, 0x089642F0) { destroy(ctx, ctx.a0()); }

// a0 receiver: destroyed, then its storage freed.
GUEST_FUNCTION(msg_receiver_delete, 0x08964338) {
    const u32 r = ctx.a0();
    destroy(ctx, r);
    gcall<entry::cxx_operator_delete>(ctx, r);
}

// The base class's rating of a kind: f0 = 0.
GUEST_FUNCTION(msg_receiver_rate_kind, 0x089649E0) { ctx.setf(0, 0.0f); }

// ---- Messages ----------------------------------------------------------------------------------

// a0 receiver, a1 message (the caller keeps it). While the tree is walked a copy is queued;
// otherwise the receiver handles it at once.
GUEST_FUNCTION(msg_receiver_post, 0x08964434) {
    const u32 r = ctx.a0(), message = ctx.a1();
    if (!flag(r, FLAG_QUEUE)) {
        deliver(ctx, r, message);
        return;
    }
    const u32 copy = gcall<entry::netmsg_clone>(ctx, message, 0u);
    if (copy == 0) {
        // Queueing an empty entry would stall every later message behind it; delivering now
        // would run a handler inside the walk. The message is lost instead.
        g_pool_empty_log.printf("msg_receiver_post: message pool empty, message of kind %u dropped", (u32)get(message, netmsg::kind));
        return;
    }
    dlist_push_front(ctx, queue_of(r), copy);
}

// a0 receiver, a1 message; v0 = 1 when handled. Kinds 3..158 go through the image's switch.
GUEST_REGION(msg_receiver_on_message, 0x08964AF8, 0x08964B44, 0x08964B54, 0x08964B58, 0x08964B90, 0x08964BC8, 0x08964C5C, 0x08964C6C) {
    using L = msg_receiver_on_message_label;
    switch (const L at = GUEST_LABEL(msg_receiver_on_message)) {
    case L::at_08964AF8:
        ctx.v0() = on_message(ctx, ctx.a0(), ctx.a1()) ? 1u : 0u;
        break;
    case L::at_08964B54:  // the "handled" answer: nothing is read
        ctx.v0() = 1;
        break;
    case L::at_08964B58:  // the "not handled" answer
        ctx.v0() = 0;
        break;
    case L::at_08964B44:  // the behaviours below need the receiver and message, which nothing
    case L::at_08964B90:  // says where the routine keeps at these points
    case L::at_08964BC8:
    case L::at_08964C5C:
    case L::at_08964C6C:
        label_fatal(ctx, at);
    }
}

// ---- The node stack ----------------------------------------------------------------------------

// a0 receiver, a1 kind, a2 initial message; v0 = the new top node, or 0 (the old top runs on).
GUEST_FUNCTION(msg_receiver_push, 0x08964DF8) { ctx.v0() = push(ctx, ctx.a0(), (i32)ctx.a1(), ctx.a2()); }

// a0 receiver; v0 = the deactivated former top (the caller gives it back), or 0.
GUEST_FUNCTION(msg_receiver_pop, 0x08964EB4) { ctx.v0() = pop(ctx, ctx.a0()); }

// a0 receiver: every node popped and given back.
GUEST_FUNCTION(msg_receiver_clear_stack, 0x08964DA0) { clear_stack(ctx, ctx.a0()); }

// a0 receiver, a1 node: placed under the lowest node, with no state change.
GUEST_FUNCTION(msg_receiver_push_bottom, 0x08964F18) { push_bottom(ctx.a0(), ctx.a1()); }

// a0 receiver: the visit walk over every stacked node, top first.
GUEST_FUNCTION(msg_receiver_visit_all, 0x089643BC) {
    LoopBound bound("receiver node stack", logic_node::WALK_LIMIT);
    for (u32 n = get(ctx.a0(), stack_top); n != 0; n = get(n, logic_node::stack_next)) {
        bound.step();
        gcall<entry::node_visit_post>(ctx, n);
    }
}

// a0 receiver; v0 = 1 when the top node is of kind 5 or has a direct child of kind 5.
GUEST_FUNCTION(node_has_kind_5, 0x08964F5C) { ctx.v0() = has_agent(ctx, ctx.a0()) ? 1u : 0u; }

// ---- Running -----------------------------------------------------------------------------------

// a0 receiver.
GUEST_FUNCTION(msg_receiver_start, 0x08964384) {
    const u32 r = ctx.a0();
    call_on_start(ctx, r);
    flag_set(r, FLAG_RUNNING);
}

// a0 receiver: stopped, and its stack emptied.
GUEST_FUNCTION(msg_receiver_stop, 0x089643F4) {
    const u32 r = ctx.a0();
    flag_clear(r, FLAG_RUNNING);
    call_on_stop(ctx, r);
    clear_stack(ctx, r);
}

// a0 receiver, f12 dt: the top tree's update (posts are queued meanwhile), then the queue.
GUEST_FUNCTION(msg_receiver_update, 0x089644E8) {
    const u32 r = ctx.a0();
    const float dt = ctx.getf(12);
    if (!may_run(r)) return;
    if (const u32 top = get(r, stack_top)) {
        flag_set(r, FLAG_QUEUE);
        gcall<entry::node_update>(ctx, top, dt);
        flag_clear(r, FLAG_QUEUE);
    }
    drain(ctx, r);
}

// a0 receiver, f12 dt: the late update; a top node that ended is popped and given back.
GUEST_FUNCTION(msg_receiver_update_late, 0x08964CB8) {
    const u32 r = ctx.a0();
    const float dt = ctx.getf(12);
    if (!may_run(r)) return;
    if (const u32 top = get(r, stack_top)) {
        flag_set(r, FLAG_QUEUE);
        gcall<entry::node_update_late>(ctx, top, dt);
        const u32 now_top = get(r, stack_top);
        if (now_top != 0 && node_has(now_top, logic_node::FLAG_ENDED)) receiver_release_node(ctx, r, pop(ctx, r));
        flag_clear(r, FLAG_QUEUE);
    }
    drain(ctx, r);
}

// a0 receiver: registers the receiver's timer once (the image's method pointer says what it
// runs); the flag is set in every case.
GUEST_FUNCTION(msg_receiver_timer_start, 0x089649EC) {
    const u32 r = ctx.a0();
    if (get(r, timer_id) == (i32)TIMER_NONE) {
        GuestFrame frame(ctx, method_callback::size);
        const u32 cb = frame.base();
        set(cb, method_callback::vtable, u32{entry::method_callback_vtable});
        set(cb, method_callback::target, r);
        set(cb, method_callback::method_ptr, rd32(entry::receiver_timer_method));
        set(cb, method_callback::method_adj, (i32)rd32(entry::receiver_timer_method + 4));
        const i32 id = (i32)gcall<entry::update_scheduler_add>(ctx, u32{entry::logic_timer_queue}, cb,
                                                                 entry::receiver_timer_first_delay.get());
        set(r, timer_id, id);
        gcall<entry::update_scheduler_set_period>(ctx, u32{entry::logic_timer_queue}, id, entry::receiver_timer_period.get());
        set(cb, method_callback::vtable, u32{entry::callback_base_vtable});
    }
    flag_set(r, FLAG_TIMER);
}

// a0 receiver.
GUEST_FUNCTION(msg_receiver_timer_stop, 0x08964AA0) {
    const u32 r = ctx.a0();
    flag_clear(r, FLAG_TIMER);
    const i32 id = get(r, timer_id);
    if (id == (i32)TIMER_NONE) return;
    gcall<entry::update_scheduler_remove>(ctx, u32{entry::logic_timer_queue}, id);
    set(r, timer_id, (i32)TIMER_NONE);
}

// ---- Saving ------------------------------------------------------------------------------------

// a0 receiver, a1 stream: version, flags, the node count, then kind and data of each node from
// the top down.
GUEST_FUNCTION(msg_receiver_save, 0x08964944) {
    const u32 r = ctx.a0(), stream = ctx.a1();
    gcall<entry::stream_write_u32>(ctx, stream, SAVE_VERSION);
    gcall<entry::stream_write_u32>(ctx, stream, get(r, flags));
    u32 n = 0;
    LoopBound bound("receiver node stack", logic_node::WALK_LIMIT);
    for (u32 node = get(r, stack_top); node != 0; node = get(node, logic_node::stack_next)) {
        bound.step();
        ++n;
    }
    gcall<entry::stream_write_u32>(ctx, stream, n);
    for (u32 node = get(r, stack_top); node != 0; node = get(node, logic_node::stack_next)) {
        gcall<entry::stream_write_u32>(ctx, stream, (u32)get(node, logic_node::kind));
        gcall_virtual(ctx, node, logic_node::SAVE, stream);
    }
}

// a0 receiver, a1 stream: the saved nodes go under the present stack, with no state hooks run.
// Counts are bounded, and a short read or a node that cannot be made ends the load.
GUEST_FUNCTION(msg_receiver_load, 0x089645E8) {
    const u32 r = ctx.a0(), stream = ctx.a1();
    u32 version = 0;
    if (stream_slot_word(ctx, stream, version)) {
        u32 v = 0;
        switch (version) {
        case 4:
            if (stream_slot_word(ctx, stream, v)) {
                set(r, flags, v);
                load_stack(ctx, r, stream);
            }
            break;
        case 3:
            if (stream_slot_word(ctx, stream, v)) {
                if (v != 0) flag_set(r, FLAG_SUSPENDED);
                else flag_clear(r, FLAG_SUSPENDED);
                load_stack(ctx, r, stream);
            }
            break;
        case 2:
            load_stack(ctx, r, stream);
            break;
        case 1:
            load_roots_v1(ctx, r, stream);
            break;
        default:
            break;
        }
    }
    if (flag(r, FLAG_TIMER)) call_on_start(ctx, r);
}
