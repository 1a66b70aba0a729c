// The two registries from 16-bit type ids to the static class records that the gameplay class
// files fill at start-up: registry A for the loader's create-by-type and the schema request,
// registry B for creation and type-routed network messages (with the refusal reply to a
// creation that no class served) and a second loader path.
#include <algorithm>
#include <vector>
#include "game/engine/keyed_tree.h"
#include "game/libc/libc.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/registry/registry.h"
#include "game/replicated/base/entries.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr u32 NODE_SIZE = 16;
constexpr u16 KIND_CREATE = 108;
constexpr u16 KIND_TYPED = 109;
constexpr u16 KIND_REFUSED = 112;
constexpr u32 WINDOW_IDS = 64;
constexpr u32 WINDOW_SPAN = 1000;

constexpr Field<u32, 4> NODE_VALUE;

// Calls a record's function word; an empty word answers 0.
template <typename... A>
u32 call_word(CpuContext& ctx, u32 fn, A... args) {
    return fn != 0 ? gcall_addr(ctx, fn, args...) : 0u;
}

u32 map_of(CpuContext& ctx, bool b) {
    return b ? gcall<entry::type_registry_b>(ctx) : gcall<entry::type_registry_a>(ctx);
}

// The record stored under `id` in a registry (parent chain searched), or 0.
u32 record_of(CpuContext& ctx, bool b, u32 id) {
    return gcall<entry::type_registry_find>(ctx, map_of(ctx, b), id & 0xFFFFu);
}

u32 window_at(u32 i) { return entry::refusal_windows + refusal::size * i; }

bool window_holds(u32 w, u32 id) {
    const u32 n = std::min(get(w, refusal::count), WINDOW_IDS);
    for (u32 i = 0; i < n; ++i)
        if (rd32(w + refusal::ids + 4 * i) == id) return true;
    return false;
}

// Builds a registry on first use: an empty map, torn down by the C library at exit.
u32 registry_get(u32 built, u32 map, const GuestEntry& at_exit) {
    if (rd8(built) == 0) {
        for (u32 off = 0; off < ktree::size; off += 4) wr32(map + off, 0);
        wr8(built, 1);
        libc::atexit(guest_entry_address(at_exit));
    }
    return map;
}

void registry_destroy(CpuContext& ctx, u32 map) {
    if (const u32 root = get(map, ktree::root)) gcall<entry::typeid_map_free_subtree>(ctx, map, root);
    if (const u32 pending = get(map, ktree::deferred)) gcall<entry::cxx_operator_delete_array>(ctx, pending);
    set(map, ktree::deferred, 0u);
    set(map, ktree::deferred_count, 0);
}
}  // namespace

GUEST_FUNCTION_ENTRY_UNKNOWN(type_registry_a) {
    ctx.v0() = registry_get(entry::type_registry_a_built.addr, entry::type_registry_a_map, entry::type_registry_a_at_exit);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(type_registry_b) {
    ctx.v0() = registry_get(entry::type_registry_b_built.addr, entry::type_registry_b_map, entry::type_registry_b_at_exit);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(type_registry_a_at_exit) { registry_destroy(ctx, entry::type_registry_a_map); }
GUEST_FUNCTION_ENTRY_UNKNOWN(type_registry_b_at_exit) { registry_destroy(ctx, entry::type_registry_b_map); }

// a0 map, a1 key, a2 address of the existed byte or 0, a3 low byte: search the parent on a
// miss. v0 = the value slot, or 0 while the map refuses insertions.
GUEST_FUNCTION_ENTRY_UNKNOWN(typeid_map_find_or_insert) {
    const u32 map = ctx.a0(), key = ctx.a1(), existed = ctx.a2();
    const bool follow = (ctx.a3() & 0xFFu) != 0;
    if (tree_busy(map)) {
        ctx.v0() = 0;
        return;
    }
    if (const u32 own = tree_find(map, key, LINKS_V4, false)) {
        if (existed != 0) wr8(existed, 1);
        ctx.v0() = NODE_VALUE.at(own);
        return;
    }
    if (follow && get(map, ktree::parent) != 0) {
        if (const u32 inherited = tree_find(get(map, ktree::parent), key, LINKS_V4, true)) {
            ctx.v0() = NODE_VALUE.at(inherited);
            return;
        }
    }
    const u32 node = tree_add(ctx, map, key, NODE_SIZE, LINKS_V4);
    if (existed != 0) wr8(existed, 0);
    ctx.v0() = node != 0 ? NODE_VALUE.at(node) : 0u;
}

// a0 map, a1 key, a2 low byte: search the parent. v0 = the value slot or 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(typeid_map_find) {
    const u32 node = tree_find(ctx.a0(), ctx.a1(), LINKS_V4, (ctx.a2() & 0xFFu) != 0);
    ctx.v0() = node != 0 ? NODE_VALUE.at(node) : 0u;
}

// a0 map, a1 node: the subtree's nodes go back, children before their parent.
GUEST_FUNCTION_ENTRY_UNKNOWN(typeid_map_free_subtree) {
    const u32 map = ctx.a0();
    std::vector<u32> nodes;
    tree_post_order(ctx.a1(), LINKS_V4, nodes);
    for (u32 n : nodes) tree_release(ctx, map, n);
}

// a0 registry, a1 id: v0 = the stored record or 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(type_registry_find) {
    const u32 slot = gcall<entry::typeid_map_find>(ctx, ctx.a0(), ctx.a1() & 0xFFFFu, 1u);
    ctx.v0() = slot != 0 ? rd32(slot) : 0u;
}

// a0 id, a1 record: v0 = 1 when stored (a later registration of the id replaces the record).
namespace {
u32 registry_insert(CpuContext& ctx, bool b, u32 id, u32 record) {
    const u32 map = map_of(ctx, b);
    const u32 slot = gcall<entry::typeid_map_find_or_insert>(ctx, map, id & 0xFFFFu, 0u, 1u);
    if (slot != 0) wr32(slot, record);
    return slot != 0 ? 1u : 0u;
}
}  // namespace
GUEST_ENTRY_RULE(type_registry_a_insert, call type_id_register3 1, call type_id_register3 -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(type_registry_a_insert) { ctx.v0() = registry_insert(ctx, false, ctx.a0(), ctx.a1()); }
GUEST_ENTRY_RULE(type_registry_b_insert, call type_id_register4 1, call type_id_register4 -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(type_registry_b_insert) { ctx.v0() = registry_insert(ctx, true, ctx.a0(), ctx.a1()); }

// a0 record, a1 id, a2 descriptor, a3 create, t0 schema builder.
GUEST_FUNCTION(type_id_register3, 0x08AD9550) {
    const u32 rec = ctx.a0(), id = ctx.a1();
    set(rec, typerec::type_id, (u16)id);
    set(rec, typerec::descriptor, ctx.a2());
    set(rec, typerec::a_create, ctx.a3());
    set(rec, typerec::a_schema, ctx.t0());
    ctx.v0() = gcall<entry::type_registry_a_insert>(ctx, id, rec);
}

// a0 record, a1 id, a2 descriptor, a3 message create, t0 message handler, t1 loader create.
GUEST_FUNCTION(type_id_register4, 0x08AD95F4) {
    const u32 rec = ctx.a0(), id = ctx.a1();
    set(rec, typerec::type_id, (u16)id);
    set(rec, typerec::descriptor, ctx.a2());
    set(rec, typerec::b_message_create, ctx.a3());
    set(rec, typerec::b_message_handler, ctx.t0());
    set(rec, typerec::b_loader_create, ctx.t1());
    ctx.v0() = gcall<entry::type_registry_b_insert>(ctx, id, rec);
}

// a0 message kind, a1 type id: v0 = 1 when the type is in registry A (its schema builder, when
// it has one, has run).
GUEST_FUNCTION(type_id_dispatch, 0x08AD9114) {
    const u32 kind = ctx.a0() & 0xFFFFu, id = ctx.a1() & 0xFFFFu;
    const u32 rec = record_of(ctx, false, id);
    if (rec != 0) call_word(ctx, get(rec, typerec::a_schema), kind, id);
    ctx.v0() = rec != 0 ? 1u : 0u;
}

// a0 message: v0 = 1 when registry B's class took it.
GUEST_FUNCTION_ENTRY_UNKNOWN(type_id_dispatch_message) {
    const u32 m = ctx.a0();
    gcall<entry::net_create_scope_begin>(ctx);
    u32 taken = 0;
    const u32 rec = record_of(ctx, true, get(m, netmsg::flags));
    if (rec != 0) {
        const u16 kind = get(m, netmsg::kind);
        if (kind == KIND_CREATE) {
            if (call_word(ctx, get(rec, typerec::b_message_create), m) != 0) {
                taken = 1;
            } else if (get(rec, typerec::b_message_handler) != 0) {
                gcall<entry::type_id_refuse_creation>(ctx, m);
                ctx.v0() = 1;
                return;
            }
        } else if (kind == KIND_TYPED) {
            taken = call_word(ctx, get(rec, typerec::b_message_handler), m) != 0 ? 1u : 0u;
        }
    }
    gcall<entry::net_create_scope_end>(ctx);
    ctx.v0() = taken;
}

// a0 refused creation message: one kind-112 reply to its sender, unless it had one lately.
GUEST_ENTRY_RULE(type_id_refuse_creation, calls * netmsg_acquire net_local_id netmsg_dispatch)
GUEST_FUNCTION_ENTRY_UNKNOWN(type_id_refuse_creation) {
    const u32 m = ctx.a0();
    const u32 sender = get(m, netmsg::id);
    if (gcall<entry::refusal_window_admit>(ctx, sender) == 0) return;
    const u32 reply = gcall<entry::netmsg_acquire>(ctx, (u32)KIND_REFUSED, 0u, (u32)get(m, netmsg::flags), 0u);
    if (reply == 0) return;
    set(reply, netmsg::route, sender);
    set(reply, netmsg::id, gcall<entry::net_local_id>(ctx));
    gcall<entry::netmsg_dispatch>(ctx, reply, 1u, 1u);
}

// a0 object id: v0 = 1 when a reply may go out (the id was not answered in either window).
GUEST_ENTRY_RULE(refusal_window_admit, call type_id_refuse_creation 1, call type_id_refuse_creation -4)
GUEST_FUNCTION_ENTRY_UNKNOWN(refusal_window_admit) {
    const u32 id = ctx.a0();
    const u32 now = entry::unit_count.get();
    u32 cur = entry::refusal_window_current.get() & 1u;
    if (now >= get(window_at(cur), refusal::expiry)) {
        cur ^= 1u;
        entry::refusal_window_current.set(cur);
        set(window_at(cur), refusal::count, 0u);
        set(window_at(cur), refusal::expiry, now + WINDOW_SPAN);
    }
    const u32 w = window_at(cur);
    if (window_holds(w, id) || window_holds(window_at(cur ^ 1u), id)) {
        ctx.v0() = 0;
        return;
    }
    const u32 n = get(w, refusal::count);
    if (n < WINDOW_IDS) {
        wr32(w + refusal::ids + 4 * n, id);
        set(w, refusal::count, n + 1);
    }
    ctx.v0() = 1;
}

// a0 id, a1 create argument, a2 the loader's creation record: v0 = 1 when an object was made.
GUEST_FUNCTION_ENTRY_UNKNOWN(type_id_create_a) {
    const u32 arg = ctx.a1(), creation = ctx.a2();
    const u32 rec = record_of(ctx, false, ctx.a0());
    const u32 obj = rec != 0 ? call_word(ctx, get(rec, typerec::a_create), arg) : 0u;
    if (obj == 0) {
        ctx.v0() = 0;
        return;
    }
    gcall_virtual(ctx, obj, VT_INIT_FROM_LOADER, creation);
    ctx.v0() = 1;
}

// a0 id, a1 create argument, a2 creation record: the loader learns the outcome from the record.
GUEST_FUNCTION_ENTRY_UNKNOWN(type_id_create_b) {
    const u32 arg = ctx.a1(), creation = ctx.a2();
    if (const u32 rec = record_of(ctx, true, ctx.a0())) call_word(ctx, get(rec, typerec::b_loader_create), arg, creation);
    ctx.v0() = 0;
}
