// Test support for the logic nodes: fresh memory with the game heap, the node pool, a receiver
// whose class table holds the built release and message routines and a factory of its own, and a
// test node class. The receiver's factory makes test nodes for a handful of kinds that no game
// factory knows and hands every other kind to the built kind-B factory, so the tree code under
// test reaches game classes exactly as it would in a run. The test node class's hooks write what
// they are asked into `calls()`.
#pragma once
#include <string>
#include <vector>
#include "game/effects/render/entries.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/behaviour/entries.h"
#include "game/logic/core/logic_node.h"
#include "game/logic/pool/node_pool.h"
#include "game/math/dlist.h"
#include "game/math/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/objects.h"
#include "game/session/messages/entries.h"
#include "game/sides/entries.h"
#include "game/sides/group_planner.h"
#include "tests/engine/stream_fixture.h"
#include "runtime/kernel/kernel_internal.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/stub_table.h"
#include "tests/support/image_table.h"

namespace logic_test {
// Slot `slot` of a Controller (a group planner) names group `g` by its id (0: a slot that names no
// group), and `g` stands once under that id in the groups' table, so the planner's own slot read
// finds it. The table must be built (the member group file's start-up does it).
inline void name_group_in_slot(CpuContext& ctx, u32 planner, u32 slot, u32 g) {
    wr32(planner + group_planner::slots + 4 * slot, g != 0 ? rd32(g + 4) : OBJECT_ID_NONE);
    if (g != 0 && id_table_find(entry::type800b_objects_by_id, rd32(g + 4), false, Flavour::game) != g)
        id_table_insert(ctx, entry::type800b_objects_by_id, g, Flavour::game);
}
// Scratch areas well above the heap's early blocks and below the test stack.
constexpr u32 RECV = 0x09800000u;      // the receiver
constexpr u32 RECV2 = 0x09800080u;     // a second one
constexpr u32 RECV_VT = 0x09800100u;   // the test receiver class's table
constexpr u32 NODE_VT = 0x09800200u;   // the test node class's table
constexpr u32 MSG = 0x09800300u;       // a message record (32 bytes)
constexpr u32 PAYLOAD = 0x09800340u;   // its payload
constexpr u32 KINDS = 0x09800380u;     // a kind list the payload points at
constexpr u32 SLOT = 0x098003F0u;      // a word holding a node
// The network message record the next take gets (the records after it follow in order), as the
// last message_pool() found it.
inline u32 MSG_POOL = 0;
constexpr u32 STREAM = 0x09802000u;
constexpr u32 STREAM_BUF = 0x09802100u;
constexpr u32 LOOSE = 0x09810000u;     // nodes made outside the pool, 64 bytes each
constexpr u32 FN = 0x09900000u;        // the test classes' methods
constexpr u32 MSG_RECORDS = 6;

// The test node class: word +32 holds behaviour bits, +36 a tag letter for the log.
constexpr Field<u32, 32> t_behaviour;
constexpr Field<u32, 36> t_tag;
constexpr u32 FAIL_ACTIVATE = 1u, HANDLE_MESSAGE = 2u, DONE_ON_UPDATE = 4u, FAIL_ON_LATE = 8u, POST_ON_UPDATE = 16u;
// Kinds the test factory makes as test nodes (no game factory has them); nodes of LEAF_D fail
// their activation. LEAF_E is a fifth plain one.
constexpr i32 LEAF = 2006, LEAF_B = 2005, LEAF_C = 2002, LEAF_D = 2003, LEAF_E = 2004;

inline std::vector<std::string> g_calls;
inline std::vector<float> g_scores;  // the receiver's rating, by kind - 2000 (LEAF at 0, LEAF_B at 1)
inline std::vector<u32> g_posts;     // what POST_ON_UPDATE posts to the node's receiver

inline std::string tag_of(u32 node) {
    const u32 t = get(node, t_tag);
    return t != 0 ? std::string(1, (char)t) : std::to_string(get(node, logic_node::kind));
}
inline void note(const std::string& what, u32 node) { g_calls.push_back(what + " " + tag_of(node)); }
inline std::string joined() {
    std::string s;
    for (const std::string& c : g_calls) s += (s.empty() ? "" : ",") + c;
    g_calls.clear();
    return s;
}

template <i32 K, u32 BEHAVIOUR = 0>
void test_ctor(CpuContext& ctx, u32) {
    const u32 e = ctx.a0();
    gcall<entry::node_base_ctor>(ctx, e, K, ctx.a1());
    set(e, logic_node::vtable, NODE_VT);
    set(e, t_behaviour, BEHAVIOUR);
    set(e, t_tag, 0u);
}

enum : u32 { F_DTOR, F_MSG, F_ACT, F_DEACT, F_SUSP, F_RESUME, F_VISIT, F_UPDATE, F_LATE, F_RATE, F_START, F_STOP, F_CREATE, F_COUNT };
constexpr u32 fn(u32 i) { return FN + 16 * i; }

inline void node_dtor(CpuContext& ctx, u32) {
    note("dtor", ctx.a0());
    gcall<entry::node_base_destruct>(ctx, ctx.a0());
}
inline void node_msg(CpuContext& ctx, u32) {
    note("msg", ctx.a0());
    ctx.v0() = (get(ctx.a0(), t_behaviour) & HANDLE_MESSAGE) != 0 ? 1u : 0u;
}
inline void node_act(CpuContext& ctx, u32) {
    note("act", ctx.a0());
    ctx.v0() = (get(ctx.a0(), t_behaviour) & FAIL_ACTIVATE) != 0 ? 0u : 1u;
}
inline void node_deact(CpuContext& ctx, u32) { note("deact", ctx.a0()); }
inline void node_susp(CpuContext& ctx, u32) { note("susp", ctx.a0()); }
inline void node_resume(CpuContext& ctx, u32) { note("resume", ctx.a0()); }
inline void node_visit(CpuContext& ctx, u32) { note("visit", ctx.a0()); }
inline void node_update(CpuContext& ctx, u32) {
    const u32 n = ctx.a0();
    note("update", n);
    if (get(n, t_behaviour) & DONE_ON_UPDATE) node_flags_set(n, logic_node::FLAG_DONE);
    if (get(n, t_behaviour) & POST_ON_UPDATE)
        for (const u32 m : g_posts) gcall<entry::msg_receiver_post>(ctx, get(n, logic_node::receiver), m);
}
inline void node_late(CpuContext& ctx, u32) {
    const u32 n = ctx.a0();
    note("late", n);
    if (get(n, t_behaviour) & FAIL_ON_LATE) node_flags_set(n, logic_node::FLAG_FAILED);
}
inline void recv_rate(CpuContext& ctx, u32) {
    const i32 kind = (i32)ctx.a1();
    const u32 k = kind == LEAF ? 0u : kind == LEAF_B ? 1u : (u32)(kind - 2000);
    ctx.setf(0, k < g_scores.size() ? g_scores[k] : 0.0f);
}
// The test receiver class's factory: a0 receiver, a1 kind, a2 initial message; v0 = the node.
inline void recv_create(CpuContext& ctx, u32) {
    const u32 receiver = ctx.a0(), msg = ctx.a2();
    const i32 kind = (i32)ctx.a1();
    if (kind != LEAF && kind != LEAF_B && kind != LEAF_C && kind != LEAF_D && kind != LEAF_E) {
        ctx.v0() = gcall<entry::kind_b_create>(ctx, receiver, (u32)kind, msg);
        return;
    }
    const u32 e = node_pool_take();
    if (e == 0) {
        ctx.v0() = 0;
        return;
    }
    ctx.a0() = e;
    ctx.a1() = receiver;
    if (kind == LEAF) test_ctor<LEAF>(ctx, 0);
    else if (kind == LEAF_B) test_ctor<LEAF_B>(ctx, 0);
    else if (kind == LEAF_C) test_ctor<LEAF_C>(ctx, 0);
    else if (kind == LEAF_D) test_ctor<LEAF_D, FAIL_ACTIVATE>(ctx, 0);
    else test_ctor<LEAF_E>(ctx, 0);
    ctx.v0() = node_factory_greet(ctx, e, msg);
}
inline void recv_start(CpuContext&, u32) { g_calls.push_back("start"); }
inline void recv_stop(CpuContext&, u32) { g_calls.push_back("stop"); }
inline void recv_message(CpuContext& ctx, u32 e) {
    g_calls.push_back("receiver msg " + std::to_string(get(ctx.a1(), netmsg::kind)));
    gcall<entry::msg_receiver_on_message>(ctx, ctx.a0(), ctx.a1());
    (void)e;
}

class LogicFixture : public GuestFixture {
public:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        stream_test::install_stream_tables();
        g_calls.clear();
        g_scores.clear();
        g_posts.clear();
        const GuestFn fns[F_COUNT] = {node_dtor, node_msg, node_act, node_deact, node_susp, node_resume,
                                      node_visit, node_update, node_late, recv_rate, recv_start, recv_stop, recv_create};
        for (u32 i = 0; i < F_COUNT; ++i) register_double(fn(i), fns[i]);
        // The behaviour root's class table, where the image has it (the slots the core calls).
        const std::pair<u32, GuestEntry> root_table[] = {
            {0x00, entry::node_base_destruct},     {0x04, entry::node_base_delete},
            {0x08, entry::node_base_load},         {0x0C, entry::node_base_save},
            {0x10, entry::kind1000_handle_msg},    {0x14, entry::node_base_on_activate},
            {0x18, entry::node_base_on_deactivate}, {0x1C, entry::node_base_on_suspend},
            {0x20, entry::node_base_on_resume},    {0x24, entry::node_base_on_visit},
            {0x28, entry::kind1000_update},        {0x2C, entry::node_base_update_late}};
        for (const auto& [off, f] : root_table) put_word(entry::kind1000_vtable + off, guest_entry_address(f));
        put_vtable(NODE_VT, {fn(F_DTOR), guest_entry_address(entry::node_base_delete), guest_entry_address(entry::node_base_load),
                             guest_entry_address(entry::node_base_save), fn(F_MSG), fn(F_ACT), fn(F_DEACT), fn(F_SUSP),
                             fn(F_RESUME), fn(F_VISIT), fn(F_UPDATE), fn(F_LATE)});
        // The receiver class: the test factory (which hands game kinds to the kind-B factory),
        // the pool's release, and the base message routine behind a logging step.
        for (u32 i = 0; i < 15; ++i) put_word(RECV_VT + 4 * i, 0);
        put_word(RECV_VT + 36, fn(F_RATE));
        put_word(RECV_VT + 40, fn(F_CREATE));
        put_word(RECV_VT + 44, guest_entry_address(entry::node_release));
        put_word(RECV_VT + 48, fn(F_START));
        put_word(RECV_VT + 52, fn(F_STOP));
        register_double(FN + 16 * F_COUNT, recv_message);
        put_word(RECV_VT + 56, FN + 16 * F_COUNT);
        dlist_init(entry::receiver_list, 0u, 0u);
        for (u32 i = 0; i < 156; ++i)
            image_table_put(entry::receiver_message_table + 4 * i, {(u32)msg_receiver_on_message_label::at_08964C6C});
        call(node_pool_create, entry::node_pool_create.addr);
        make_receiver(RECV);
        message_pool(MSG_RECORDS);
    }

    // Both timer queues made as at program start, over the real clock and scheduler; the method
    // callback class's table holds the built methods. Empties the receiver list.
    void start_timer_queues() {
        static const char* const kClock[] = {"sceKernelGetSystemTimeLow"};
        install_more_stubs("ThreadManForUser", kClock);
        threadman_register_functions();
        hle_resolve_stubs();
        entry::ticks_per_second.set(1.0e30f);
        const auto fa = [](const GuestEntry& e) { return guest_entry_address(e); };
        put_vtable(entry::method_callback_vtable,
                   {fa(entry::method_callback_dtor), fa(entry::method_callback_delete), fa(entry::method_callback_clone),
                    fa(entry::method_callback_clone_into), fa(entry::method_callback_invoke), fa(entry::method_callback_is_empty),
                    fa(entry::method_callback_size)});
        for (const u32 f : {entry::sched_budget.addr, entry::sched_cost_margin.addr, entry::sched_cost_rate_max.addr}) put_float(f, 1.0f);
        for (const u32 f : {entry::sched_interval_smoothing.addr, entry::sched_early_share.addr, entry::sched_cost_rate_bias.addr,
                            entry::sched_initial_cost_share.addr})
            put_float(f, 0.1f);
        entry::sched_spread_scale.set(0.0f);
        entry::game_time.set(100.0f);
        ctx.a0() = 1;
        ctx.a1() = 0xFFFF;
        sched_pools_init_fini(ctx, 0);
        gcall<entry::sense_statics>(ctx, 1u, 0xFFFFu);
    }

    void make_receiver(u32 r) {
        call(msg_receiver_ctor, entry::msg_receiver_ctor.addr, {r, 77u});
        set(r, msg_receiver::vtable, RECV_VT);
    }
    // The network layer's message pool (its file's real start-up) with n free records.
    void message_pool(u32 n) {
        if (const u32 first = net_message_pool_open(n)) MSG_POOL = first;
    }
    static u32 messages_out() { return net_messages_out(); }
    static i32 pool_in_use() { return get(entry::node_pool_word.get(), node_pool::in_use); }

    // A message of `kind` at `at` with `size` payload bytes at `payload` (0 for none).
    void message(u32 at, u16 kind, u32 payload = 0, u32 size = 0) {
        for (u32 i = 0; i < netmsg::record_size; i += 4) put_word(at + i, 0);
        set(at, netmsg::kind, kind);
        set(at, netmsg::size, size);
        set(at, netmsg::payload, payload);
    }
    // The kind-list message at MSG: the kinds at KINDS.
    void kind_list(std::initializer_list<u32> kinds, i32 repeat = 0, u8 shuffle = 0) {
        u32 i = 0;
        for (u32 k : kinds) put_word(KINDS + 4 * i++, k);
        for (u32 o = 0; o < 24; o += 4) put_word(PAYLOAD + o, 0);
        set(PAYLOAD, kind_list_payload::count, i);
        set(PAYLOAD, kind_list_payload::array, KINDS);
        set(PAYLOAD, kind_list_payload::repeat_count, repeat);
        set(PAYLOAD, kind_list_payload::shuffle, shuffle);
        message(MSG, kind_list_payload::MESSAGE_KIND, PAYLOAD, 24);
    }

    // A node from the receiver's factory (with the initial message, if any), tagged.
    u32 make(i32 kind, char tag, u32 behaviour = 0, u32 msg = 0, u32 r = RECV) {
        const u32 n = gcall_addr(ctx, fn(F_CREATE), r, (u32)kind, msg);
        if (n != 0 && kind >= LEAF_C && kind <= LEAF) {
            set(n, t_tag, (u32)tag);
            set(n, t_behaviour, behaviour);
        }
        return n;
    }
    void append(u32 parent, std::initializer_list<u32> children) {
        for (u32 c : children) call(node_append_child, entry::node_append_child.addr, {parent, c});
    }
    // The node code's own flag bits (the rest keep whatever the element held before).
    u32 flags_of(u32 n) { return get(n, logic_node::flags) & logic_node::FLAGS_OWN; }
    u32 flag_word(u32 n) { return get(n, logic_node::flags); }
    u32 top() { return get(RECV, msg_receiver::stack_top); }
};
}  // namespace logic_test
