// The component holder's work: registering components in its two trees, finding them by id,
// the leave/enter protocol of a switch, the messages it takes before the entity sees them, its
// destruction, and the two routines its tree walks call back.
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/engine/keyed_tree.h"
#include "game/entities/controllable/action_component.h"
#include "game/entities/controllable/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"

using namespace controllable;

namespace {
constexpr u16 KIND_SWITCH = 0x8050, KIND_FINISH = 0x8051;
constexpr u16 KIND_OFFER_FIRST = 0x80A6, KIND_OFFER_LAST = 0x80A8;

u32 tree_a(u32 holder) { return holder + compholder::components; }
u32 tree_b(u32 holder) { return holder + compholder::second_components; }

bool vcall_bool(CpuContext& ctx, u32 obj, VOff slot) { return (gcall_virtual(ctx, obj, slot) & 0xFF) != 0; }
template <typename... A>
bool vcall_bool(CpuContext& ctx, u32 obj, VOff slot, A... args) {
    return (gcall_virtual(ctx, obj, slot, args...) & 0xFF) != 0;
}

u32 lookup(CpuContext& ctx, u32 holder, u32 id) {
    const u32 slot = gcall<entry::keyed_tree_find_e>(ctx, tree_b(holder), id, 1u);
    return slot == 0 ? 0u : rd32(slot);
}

bool switch_to(CpuContext& ctx, u32 holder, u32 comp, u32 arg) {
    if (comp == 0) return false;
    const u32 cur = get(holder, compholder::current);
    const bool forced = arg != 0 && (get(arg, switch_msg::options) & switch_msg::FORCE) != 0;
    if (cur != 0 && !forced && !vcall_bool(ctx, cur, action_comp::vslot::may_leave)) return false;
    if (!vcall_bool(ctx, comp, action_comp::vslot::may_enter, arg)) return false;
    if (arg == 0) gcall_virtual(ctx, comp, action_comp::vslot::enter);
    gcall_virtual(ctx, comp, action_comp::vslot::bind_position, holder + compholder::position);
    gcall_virtual(ctx, comp, action_comp::vslot::bind_rotation, holder + compholder::rotation);
    const u32 old = get(holder, compholder::current);
    for (u32 off = 0; off < 12; off += 4) wr32(holder + compholder::velocity + off, 0);
    if (old != 0) gcall_virtual(ctx, old, action_comp::vslot::leave, 0u);
    set(holder, compholder::current, comp);
    return true;
}

// The current component asked to finish with `arg`; it stops being current when it agrees.
void finish(CpuContext& ctx, u32 holder, u32 comp, u32 arg) {
    if (vcall_bool(ctx, comp, action_comp::vslot::leave, arg)) set(holder, compholder::current, 0u);
}

void free_tree(CpuContext& ctx, u32 tree) {
    if (const u32 root = get(tree, ktree::root)) gcall<entry::keyed_tree_free_nodes>(ctx, tree, root);
    if (const u32 keys = get(tree, ktree::deferred)) gcall<entry::cxx_operator_delete_array>(ctx, keys);
    set(tree, ktree::deferred_count, 0);
    set(tree, ktree::deferred, 0u);
}

void destroy(CpuContext& ctx, u32 holder) {
    set(holder, compholder::vtable, entry::component_holder_vtable);
    if (const u32 cur = get(holder, compholder::current)) {
        gcall_virtual(ctx, cur, action_comp::vslot::leave, 0u);
        set(holder, compholder::current, 0u);
    }
    if (const u32 owned = get(holder, compholder::owned)) gcall_virtual(ctx, owned, PART_DELETE);
    gcall<entry::keyed_tree_walk_b>(ctx, tree_b(holder), guest_entry_address(entry::component_delete_cb), 0u);
    if (const u32 held = get(holder, compholder::held_message); held != 0 && entry::net_msg_pool.get() != 0)
        gcall<entry::netmsg_release>(ctx, held);
    set(holder, compholder::held_message, 0u);
    free_tree(ctx, tree_b(holder));
    free_tree(ctx, tree_a(holder));
}
// Whether the holder takes message `msg`.
bool filter(CpuContext& ctx, u32 holder, u32 msg) {
    const u16 kind = get(msg, netmsg::kind);
    const u32 payload = get(msg, netmsg::payload);
    if (kind < KIND_SWITCH) return false;
    if (kind == KIND_SWITCH || kind == KIND_FINISH) {
        u32 owner = get(holder, compholder::owner);
        if (owner != 0 && root_removing(owner, ID_BASE)) owner = 0;
        if (owner != 0 && (get(owner, control_flags) & LOCAL_CONTROL) != 0 && netmsg::payload_holds(msg, 4) &&
            (get(payload, switch_msg::flag_word) & switch_msg::LOCAL_ECHO) != 0)
            return true;
    } else if (kind < KIND_OFFER_FIRST || kind > KIND_OFFER_LAST) {
        return false;
    }
    const u32 cur = get(holder, compholder::current);
    if (cur != 0 && vcall_bool(ctx, cur, action_comp::vslot::handle_message, msg)) return true;
    if (get(holder, compholder::hold_messages) != 0) {
        if (const u32 held = get(holder, compholder::held_message)) gcall<entry::netmsg_release>(ctx, held);
        set(holder, compholder::held_message, gcall<entry::netmsg_clone>(ctx, msg, 0u));
        return true;
    }
    if (kind == KIND_FINISH) {
        if (payload == 0) {
            if (cur != 0) finish(ctx, holder, cur, 0u);
        } else if (netmsg::payload_holds(msg, switch_msg::finish_size)) {
            const u32 c = lookup(ctx, holder, get(payload, switch_msg::flag_word));
            if (c != 0 && c == cur) finish(ctx, holder, c, payload);
        }
    } else if (kind == KIND_SWITCH) {
        if (netmsg::payload_holds(msg, switch_msg::switch_size))
            switch_to(ctx, holder, lookup(ctx, holder, get(payload, switch_msg::target_id)), payload);
    }
    return true;
}
}  // namespace

// a0 holder, a1 message: v0 1 when the holder took it (the entity does not see it then).
// Payloads are read only when they hold what each kind needs; a short one (or none where a
// payload is required) is taken with nothing done.
GUEST_FUNCTION(component_holder_filter_message, 0x08A8A014) { ctx.v0() = filter(ctx, ctx.a0(), ctx.a1()) ? 1u : 0u; }

// a0 holder, a1 component or 0, a2 switch payload or 0: v0 1 when the component became current.
GUEST_FUNCTION(component_holder_switch, 0x08A8A434) { ctx.v0() = switch_to(ctx, ctx.a0(), ctx.a1(), ctx.a2()) ? 1u : 0u; }

// a0 holder, a1 id, a2 payload or 0: as the plain switch, 0 for an id nobody holds.
GUEST_FUNCTION(component_holder_switch_to_id, 0x08A8A548) {
    const u32 holder = ctx.a0(), id = ctx.a1(), arg = ctx.a2();
    ctx.v0() = switch_to(ctx, holder, lookup(ctx, holder, id), arg) ? 1u : 0u;
}

// a0 holder, a1 id: v0 the component filed under it (tree B and its parents), or 0.
GUEST_FUNCTION(component_lookup, 0x08A8A588) { ctx.v0() = lookup(ctx, ctx.a0(), ctx.a1()); }

// a0 holder, a1 component: files it in tree B unless its id is there (or in a parent) already.
GUEST_FUNCTION(component_register_by_id, 0x08A8A3D4) {
    const u32 tree = tree_b(ctx.a0()), comp = ctx.a1();
    if (comp == 0) return;
    const u32 id = get(comp, action_comp::id);
    if (gcall<entry::keyed_tree_find_e>(ctx, tree, id, 1u) != 0) return;
    if (const u32 slot = gcall<entry::keyed_tree_insert_e>(ctx, tree, id)) wr32(slot, comp);
}

// a0 holder, a1 component: the same filing in tree A, the components that may start on their own.
GUEST_FUNCTION(component_register_alt, 0x08A8A20C) {
    const u32 tree = tree_a(ctx.a0()), comp = ctx.a1();
    if (comp == 0) return;
    const u32 id = get(comp, action_comp::id);
    if (tree_find(tree, id, LINKS_V4, false) != 0) return;
    if (const u32 parent = get(tree, ktree::parent); parent != 0 && gcall<entry::keyed_tree_find_e>(ctx, parent, id, 1u) != 0)
        return;
    if (tree_busy(tree)) return;
    if (const u32 node = tree_add(ctx, tree, id, 16, LINKS_V4)) set(node, ktnode4::value, comp);
}

// a0 holder: the current component leaves first, then every component is deleted, the held
// message released and both trees emptied.
GUEST_FUNCTION(component_holder_dtor, 0x08A89AE4) { destroy(ctx, ctx.a0()); }

GUEST_FUNCTION(component_holder_delete, 0x08A89C20) {
    const u32 holder = ctx.a0();
    destroy(ctx, holder);
    gcall<entry::cxx_operator_delete>(ctx, holder);
}

// a0 key, a1 value address: the component there is deleted and the slot emptied.
GUEST_FUNCTION(component_delete_cb, 0x08A89A9C) {
    const u32 slot = ctx.a1();
    if (const u32 comp = rd32(slot)) {
        gcall_virtual(ctx, comp, action_comp::vslot::destroy);
        wr32(slot, 0);
    }
}

// a0 key, a1 value address, a2 where to put the choice: v0 0 (stop) at a component that wants to
// start, else 1.
GUEST_FUNCTION(component_wants_start_cb, 0x08A89D6C) {
    const u32 comp = rd32(ctx.a1()), out = ctx.a2();
    if (comp != 0 && vcall_bool(ctx, comp, action_comp::vslot::wants_start)) {
        wr32(out, comp);
        return void(ctx.v0() = 0);
    }
    ctx.v0() = 1;
}

// a0 holder, a1 force byte; v0 1 when the running component was ended. Without force the
// component has a say first, and the holder's current word is read again after it answered.
GUEST_FUNCTION(holder_stop_current, 0x08A8A360) {
    const u32 holder = ctx.a0();
    const bool force = (ctx.a1() & 0xFFu) != 0;
    u32 cur = get(holder, compholder::current);
    if (cur == 0) return void(ctx.v0() = 0);
    if (!force) {
        if (!vcall_bool(ctx, cur, action_comp::vslot::may_leave)) return void(ctx.v0() = 0);
        cur = get(holder, compholder::current);
    }
    gcall_virtual(ctx, cur, action_comp::vslot::leave, 0u);
    set(holder, compholder::current, 0u);
    ctx.v0() = 1;
}
