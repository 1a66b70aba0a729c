// The node pool (one block of equal elements, a last-in first-out free list through the
// elements' first words) and the kind factories that build nodes in its elements.
//
// The image picks each factory's constructor through a jump table indexed by the kind; the
// constructor that serves a kind is fixed by the kind it stores, so the factories switch on the
// kind itself.
#include <bitset>
#include "game/engine/engine.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/behaviour/entries.h"
#include "game/logic/pool/node_pool.h"
#include "game/logic/waypoint/entries.h"
#include "game/logic/rules/entries.h"

namespace {
using namespace node_pool;

constexpr u32 LARGEST_CLASS = 1412;  // the biggest node class any factory builds
constexpr u32 RECEIVER_A_NODE_SIZE = 276;
constexpr u32 RECEIVER_B_NODE_SIZE = 204;
constexpr u32 BASE_KINDS = 6;
constexpr i32 KIND_A_FIRST = 1011;
constexpr u32 KIND_A_COUNT = 19;
constexpr i32 KIND_B_FIRST = 1000;
constexpr u32 KIND_B_COUNT = 11;
constexpr i32 RULES_KIND = 1030;

u32 pool() { return entry::node_pool_word.get(); }

#ifndef NDEBUG
// Debug builds remember which elements are out, so a second give-back is caught.
std::bitset<ELEMENTS> g_taken;
#endif

// The element index of `e`; fatal when `e` is not the start of one of the pool's elements.
u32 element_index(u32 p, u32 e) {
    const u32 base = get(p, buffer), step = get(p, element_size), cap = get(p, capacity);
    const u32 off = e - base;
    if (base == 0 || step == 0 || e < base || off / step >= cap || off % step != 0)
        runtime_fatal("node pool: 0x%08x is not an element of the pool", e);  // guard: link
    return off / step;
}

// Fatal unless `e` is an element of the pool that is out (the second test in debug builds).
void check_taken(u32 p, u32 e) {
    const u32 i = element_index(p, e);
#ifndef NDEBUG
    // guard: link
    if (i < ELEMENTS && !g_taken.test(i)) runtime_fatal("node pool: element 0x%08x given back while not in use", e);
#else
    (void)i;
#endif
}

u32 factory_result(CpuContext& ctx, u32 node, u32 message) { return node_factory_greet(ctx, node, message); }

// The element goes back when no class serves the kind.
u32 refuse(u32 element) {
    node_pool_give(element);
    return 0;
}
}  // namespace

u32 node_pool_take() {
    const u32 p = pool();
    if (p == 0) return 0;
    const u32 e = get(p, free_head);
    if (e == 0) return 0;
    set(p, free_head, rd32(e));
    set(p, in_use, get(p, in_use) + 1);
#ifndef NDEBUG
    if (const u32 i = element_index(p, e); i < ELEMENTS) g_taken.set(i);
#endif
    return e;
}

void node_pool_give(u32 element) {
    const u32 p = pool();
    if (p == 0) return;
    const u32 i = element_index(p, element);
#ifndef NDEBUG
    if (i < ELEMENTS) {
        if (!g_taken.test(i)) runtime_fatal("node pool: element 0x%08x given back while not in use", element);  // guard: link
        g_taken.reset(i);
    }
#else
    (void)i;
#endif
    wr32(element, get(p, free_head));
    set(p, free_head, element);
    set(p, in_use, get(p, in_use) - 1);
}

u32 node_factory_greet(CpuContext& ctx, u32 node, u32 message) {
    if (message != 0) gcall<entry::node_walk>(ctx, node, message, 1u);
    return node;
}

// v0 = the element size: room for the largest node class of every factory.
GUEST_FUNCTION(node_pool_element_size, 0x089B245C) {
    u32 size = gcall<entry::base_kind_max_size>(ctx);
    for (const u32 s : {RECEIVER_B_NODE_SIZE, RECEIVER_A_NODE_SIZE, LARGEST_CLASS})
        if (s > size) size = s;
    ctx.v0() = size;
}

// Builds the pool with every element free, linked in address order.
GUEST_FUNCTION(node_pool_create, 0x089B24C0) {
    const u32 size = gcall<entry::node_pool_element_size>(ctx);
    // operator new and new[] do not come back without storage (a failure is fatal).
    const u32 p = gcall<entry::cxx_operator_new>(ctx, node_pool::size);
    const u32 base = gcall<entry::cxx_operator_new_array>(ctx, size * ELEMENTS);
    set(p, capacity, ELEMENTS);
    set(p, buffer, base);
    set(p, element_size, size);
    set(p, free_head, base);
    for (u32 i = 0; i + 1 < ELEMENTS; ++i) wr32(base + i * size, base + (i + 1) * size);
    set(p, in_use, 0);
    wr32(base + (ELEMENTS - 1) * size, 0);
#ifndef NDEBUG
    g_taken.reset();
#endif
    entry::node_pool_word.set(p);
}

// Frees the pool (live nodes are not destroyed; their storage goes with it).
GUEST_FUNCTION(node_pool_destroy, 0x089B2574) {
    const u32 p = pool();
    if (p == 0) return;
    if (const u32 base = get(p, buffer)) gcall<entry::cxx_operator_delete_array>(ctx, base);
    gcall<entry::cxx_operator_delete>(ctx, p);
    entry::node_pool_word.set(0);
#ifndef NDEBUG
    g_taken.reset();
#endif
}

// a0 receiver, a1 kind 0..5, a2 initial message (0 = none); v0 = the node, or 0.
GUEST_FUNCTION(kind_base_create, 0x089B284C) {
    const u32 receiver = ctx.a0(), kind = ctx.a1(), message = ctx.a2();
    const u32 e = node_pool_take();
    if (e == 0) {
        ctx.v0() = 0;
        return;
    }
    if (kind >= BASE_KINDS) {
        ctx.v0() = refuse(e);
        return;
    }
    switch (kind) {
    case 1: gcall<entry::sequence_node_ctor>(ctx, e, receiver); break;
    case 2: gcall<entry::rated_choice_node_ctor>(ctx, e, receiver); break;
    case 3: gcall<entry::random_sequence_node_ctor>(ctx, e, receiver); break;
    case 4: gcall<entry::parallel_node_ctor>(ctx, e, receiver); break;
    case 5: gcall<entry::target_agent_ctor>(ctx, e, receiver); break;
    default:  // kind 0 has no class
        ctx.v0() = refuse(e);
        return;
    }
    ctx.v0() = factory_result(ctx, e, message);
}

// a0 receiver, a1 kind 1011..1029, a2 initial message; v0 = the node, or 0.
GUEST_FUNCTION(kind_a_create, 0x089B2EF4) {
    const u32 receiver = ctx.a0(), message = ctx.a2();
    const u32 index = ctx.a1() - (u32)KIND_A_FIRST;
    const u32 e = node_pool_take();
    if (e == 0) {
        ctx.v0() = 0;
        return;
    }
    if (index >= KIND_A_COUNT) {
        ctx.v0() = refuse(e);
        return;
    }
    switch (index + KIND_A_FIRST) {
    case 1011: gcall<entry::kind1011_ctor>(ctx, e, receiver); break;
    case 1012: gcall<entry::kind1012_ctor>(ctx, e, receiver); break;
    case 1014: gcall<entry::kind1014_ctor>(ctx, e, receiver); break;
    case 1015: gcall<entry::kind1015_ctor>(ctx, e, receiver); break;
    case 1016: gcall<entry::kind1016_ctor>(ctx, e, receiver); break;
    case 1017: gcall<entry::kind1017_ctor>(ctx, e, receiver); break;
    case 1018: gcall<entry::kind1018_ctor>(ctx, e, receiver); break;
    case 1019: gcall<entry::kind1019_ctor>(ctx, e, receiver); break;
    case 1020: gcall<entry::kind1020_ctor>(ctx, e, receiver); break;
    case 1021: gcall<entry::kind1021_ctor>(ctx, e, receiver); break;
    case 1022: gcall<entry::kind1022_ctor>(ctx, e, receiver); break;
    case 1023: gcall<entry::kind1023_ctor>(ctx, e, receiver); break;
    case 1024: gcall<entry::kind1024_ctor>(ctx, e, receiver); break;
    case 1025: gcall<entry::kind1025_ctor>(ctx, e, receiver); break;
    case 1026: gcall<entry::kind1026_ctor>(ctx, e, receiver); break;
    case 1027: gcall<entry::kind1027_ctor>(ctx, e, receiver); break;
    case 1028: gcall<entry::kind1028_ctor>(ctx, e, receiver); break;
    case 1029: gcall<entry::kind1029_ctor>(ctx, e, receiver); break;
    default:  // 1013 has no class
        ctx.v0() = refuse(e);
        return;
    }
    ctx.v0() = factory_result(ctx, e, message);
}

// a0 receiver, a1 kind 1000..1010, a2 initial message; v0 = the node, or 0. Other kinds go on
// to kind_base_create.
GUEST_FUNCTION(kind_b_create, 0x089B37D4) {
    const u32 receiver = ctx.a0(), kind = ctx.a1(), message = ctx.a2();
    const u32 index = kind - (u32)KIND_B_FIRST;
    const u32 e = node_pool_take();
    if (e == 0) {
        ctx.v0() = 0;
        return;
    }
    if (index >= KIND_B_COUNT) {
        node_pool_give(e);
        ctx.v0() = gcall<entry::kind_base_create>(ctx, receiver, kind, message);
        return;
    }
    switch (index + KIND_B_FIRST) {
    case 1000: gcall<entry::kind1000_ctor>(ctx, e, receiver); break;
    case 1001: gcall<entry::kind1001_ctor>(ctx, e, receiver); break;
    case 1002: gcall<entry::kind1002_ctor>(ctx, e, receiver, kind); break;
    case 1003: gcall<entry::kind1003_ctor>(ctx, e, receiver); break;
    case 1004: gcall<entry::kind1004_ctor>(ctx, e, receiver); break;
    case 1005: gcall<entry::kind1005_ctor>(ctx, e, receiver); break;
    case 1006: gcall<entry::kind1006_ctor>(ctx, e, receiver); break;
    case 1007: gcall<entry::kind1007_ctor>(ctx, e, receiver); break;
    case 1008: gcall<entry::kind1008_ctor>(ctx, e, receiver); break;
    case 1009: gcall<entry::kind1009_ctor>(ctx, e, receiver); break;
    default: gcall<entry::kind1010_ctor>(ctx, e, receiver, kind); break;
    }
    ctx.v0() = factory_result(ctx, e, message);
}

// a0 receiver, a1 kind (1030 only), a2 initial message; v0 = the rules node, or 0.
GUEST_FUNCTION(kind_1030_create, 0x089B205C) {
    const u32 receiver = ctx.a0(), message = ctx.a2();
    const u32 e = node_pool_take();
    if (e == 0) {
        ctx.v0() = 0;
        return;
    }
    if ((i32)ctx.a1() != RULES_KIND) {
        ctx.v0() = refuse(e);
        return;
    }
    gcall<entry::rules_create>(ctx, e, receiver);
    ctx.v0() = factory_result(ctx, e, message);
}

// a0 receiver (not read), a1 address of a word holding a node: the node is destroyed in place,
// the word cleared and the element given back. Nothing happens without a pool.
GUEST_FUNCTION(node_release, 0x089B2C80) {
    const u32 slot = ctx.a1();
    const u32 node = rd32(slot);
    const u32 p = pool();
    if (node == 0 || p == 0) return;
    check_taken(p, node);  // a foreign or free node is fatal before any destructor runs
    gcall_virtual(ctx, node, logic_node::DESTROY);
    const u32 e = rd32(slot);
    wr32(slot, 0);
    if (e != 0) node_pool_give(e);
}

// The source file's colour constants: three RGBA colours scaled by the image's factor.
GUEST_STATIC_INIT(node_pool_file_static_init, 0x089B2D64, 0x089B2E24, -) {
    if (!construct) return;
    store_scaled_colours(entry::pool_colour_a, entry::pool_colour_b, entry::pool_colour_c, entry::pool_colour_scale);
}
