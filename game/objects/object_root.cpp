// The object root and the game-object base: construction and destruction, the two state bits
// and their activate/deactivate calls, the base messages, and firing an object's event links.
#include "game/objects/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/replication/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr u16 MSG_DESTROY = 2;
constexpr u16 MSG_STATE_ON = 3;
constexpr u16 MSG_STATE_OFF = 4;
// An event value of 0xFFFF marks a link with nothing to fire; object_fire_links passes over it.
constexpr u16 LINK_NONE = 0xFFFF;
constexpr u32 LINK_LIMIT = 0x100000;  // far above any link array a record can hold

// Both bits must be set: STATE_ON alone (0x20000) or GATE alone (0x40000) is inactive, and only
// 0x60000 together counts as active.
bool active(u32 word) { return (word & oroot::ACTIVE) == oroot::ACTIVE; }

// A payload-less notification to the objects' route, sent on behalf of `obj` when the pool
// has a message free.
void post_notice(CpuContext& ctx, u32 obj, u16 kind) {
    // The result is dropped on purpose: with no message to take, the notice is skipped and the
    // caller carries on. The size is 0, so the lambda ignores its payload argument.
    object_message_send(ctx, kind, 0u, 0u, obj, netmsg::ROUTE_OBJECTS, [](u32 m, u32) { set(m, netmsg::bits, get(m, netmsg::bits) | 1u); });
}

void fire_and_notify(CpuContext& ctx, u32 obj, u32 key, u16 kind) {
    // The object's own links fire whether or not it wants session sync; the virtual answer decides
    // only about the notice.
    gcall<entry::object_fire_links>(ctx, obj, key);
    if (gcall_virtual(ctx, obj, VT_WANTS_SESSION_SYNC) != 0) post_notice(ctx, obj, kind);
}
}  // namespace

u32 object_message_take(CpuContext& ctx, u32 kind, u32 size, u32 flags, u32 payload) {
    const u32 m = gcall<entry::netmsg_acquire>(ctx, kind, size, flags, payload);
    // A request for 0 bytes accepts a message without a payload. For a larger size, a message
    // whose payload word is 0 is unusable and has to go back to the pool.
    if (m == 0 || size == 0 || get(m, netmsg::payload) != 0) return m;
    gcall<entry::netmsg_release>(ctx, m);
    return 0;
}

GUEST_ENTRY_RULE(object_root_ctor, call replicated_base_ctor 1, call replicated_base_ctor -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(object_root_ctor) {
    const u32 r = ctx.a0();
    // Only the type id and the named state bits are settled here; bits 20 and up keep what the
    // memory held. A zeroed word ends as 0x00060000: active, but with STATE_INIT clear, so the
    // first object_set_state_bit will notify.
    u32 w = get(r, oroot::flags) & ~oroot::TYPE_MASK;
    w = (w & ~(oroot::REMOVING | oroot::STATE_INIT)) | oroot::ACTIVE;
    set(r, oroot::flags, w);
    set(r, oroot::ref_category, 0u);
    set(r, oroot::ref_name, 0u);
    set(r, oroot::vtable, entry::object_root_vtable);
    set(r, oroot::id, OBJECT_ID_NONE);
}

GUEST_FUNCTION(object_base_dtor, 0x088999CC) {
    const u32 r = ctx.a0();
    set(r, oroot::vtable, entry::object_root_vtable);
    gcall<entry::object_list_remove>(ctx, r);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(object_destroy_later) {
    const u32 r = ctx.a0();
    const u32 w = get(r, oroot::flags);
    // REMOVING doubles as the "already queued" mark, so a second call does not put the object in
    // the delete queue again.
    if (w & oroot::REMOVING) return;
    set(r, oroot::flags, w | oroot::REMOVING);
    gcall<entry::delete_queue_add>(ctx, r);
}

GUEST_FUNCTION(object_base_ctor, 0x08899D84) {
    const u32 obj = ctx.a0();
    const u32 id = ctx.a1();
    gcall<entry::replicated_layer_ctor>(ctx, obj);
    set(obj, oroot::vtable, entry::game_object_vtable);
    set(obj, gobj::membership, get(obj, gobj::membership) & ~7u);
    set(obj, gobj::link_count, 0);
    set(obj, gobj::links, 0u);
    // The id must be settled before object_register, which files the object under it. Passing 999
    // asks for a new id; any other value is taken as it is.
    if (id == OBJECT_ID_NONE) gcall<entry::object_assign_new_id>(ctx, obj);
    else set(obj, oroot::id, id);
    gcall<entry::object_register>(ctx, obj);
    gcall<entry::idset32_insert>(ctx, entry::replication_schedule, obj);
    // A new game object starts out disabled, until object_set_enabled is called with a non-zero
    // byte.
    gcall<entry::objmgr_disabled_add>(ctx, obj);
}

GUEST_FUNCTION(object_dtor, 0x08899E1C) {
    const u32 obj = ctx.a0();
    set(obj, oroot::vtable, entry::game_object_vtable);
    gcall<entry::net_id_release>(ctx, get(obj, oroot::id));
    // The object may stand in the replication schedule or in the session-sync table; the second is
    // tried only when the first erase finds nothing.
    if (gcall<entry::objmgr_idset_erase_in>(ctx, entry::replication_schedule, obj) == 0)
        id_table_remove(ctx, entry::session_sync_objects, obj, Flavour::game);
    // The object owns its link array, which is freed as an array; a zero pointer means it never
    // had one.
    if (const u32 links = get(obj, gobj::links)) gcall<entry::cxx_operator_delete_array>(ctx, links);
    gcall<entry::objmgr_disabled_remove>(ctx, obj);
    gcall<entry::object_unregister>(ctx, obj);
    // The replicated layer's part of the destructor, written out here as in the game.
    set(obj, oroot::vtable, entry::replicated_layer_vtable);
    set(obj, REPLICATED_SUB_VTABLE, entry::replicated_sub_base_vtable);
    gcall<entry::object_base_dtor>(ctx, obj);
}

GUEST_ENTRY_RULE(object_set_enabled, call four_point_enable 1, call four_point_enable -1, call point_object_enable 1, call point_object_enable -1, call transform_marker_enable 1, call transform_marker_enable -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(object_set_enabled) {
    const u32 obj = ctx.a0();
    // Only the low byte of the argument counts, so 0x100 disables.
    if ((ctx.a1() & 0xFF) != 0) {
        gcall<entry::objmgr_disabled_remove>(ctx, obj);
    } else if (keyed_lists_find(ctx, entry::disabled_objects, get(obj, oroot::id), true, Flavour::game) == 0) {
        gcall<entry::objmgr_disabled_add>(ctx, obj);
    }
}

GUEST_ENTRY_RULE(object_state_notify, call object_set_state_bit 1, call object_set_state_bit -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(object_state_notify) {
    // The new state is read from the flags word, so callers must store it before calling.
    const u32 r = ctx.a0();
    const u32 w = get(r, oroot::flags);
    const bool init = (w & oroot::STATE_INIT) != 0;
    if (!active(w)) {
        // The two outer hooks bracket the change: this one runs before VT_DEACTIVATE, and
        // VT_ON_ACTIVATED after VT_ACTIVATE. Both are left out of the first notification, while
        // STATE_INIT is still clear.
        if (init) gcall_virtual(ctx, r, VT_ON_DEACTIVATING);
        gcall_virtual(ctx, r, VT_DEACTIVATE);
    } else {
        gcall_virtual(ctx, r, VT_ACTIVATE);
        if (init) gcall_virtual(ctx, r, VT_ON_ACTIVATED);
    }
}

GUEST_FUNCTION(object_set_state_bit, 0x08899AF0) {
    const u32 r = ctx.a0();
    const u32 old = get(r, oroot::flags);
    // Bit 0 of the argument moves to bit 17. With old 0xE0005 and argument 0, the word becomes
    // 0xC0005, which is no longer active, so the object is notified.
    const u32 now = (old & ~oroot::STATE_ON) | ((ctx.a1() & 1u) << 17);
    set(r, oroot::flags, now);
    // The first call notifies even when nothing changed, which gives the object its starting
    // state. STATE_INIT is set only afterwards, on a freshly read word, so flag changes made by
    // the hooks survive.
    if ((old & oroot::STATE_INIT) == 0 || active(old) != active(now)) gcall<entry::object_state_notify>(ctx, r);
    set(r, oroot::flags, get(r, oroot::flags) | oroot::STATE_INIT);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(object_set_gate_bit) {
    const u32 r = ctx.a0();
    const u32 old = get(r, oroot::flags);
    const u32 now = (old & ~oroot::GATE) | ((ctx.a1() & 1u) << 18);
    set(r, oroot::flags, now);
    // Before STATE_INIT the gate is stored silently, and the first object_set_state_bit reports
    // the combined result. Later, a gate change matters only while STATE_ON is set.
    if ((old & oroot::STATE_INIT) != 0 && active(old) != active(now)) gcall<entry::object_state_notify>(ctx, r);
}

GUEST_FUNCTION(object_state_bit_refresh, 0x0889A090) {
    const u32 obj = ctx.a0();
    gcall<entry::replicated_layer_refresh>(ctx, obj);
    // The bit is handed back unchanged, so this call notifies only if STATE_INIT is still clear.
    // The flags are read after the layer's refresh, not before it.
    gcall<entry::object_set_state_bit>(ctx, obj, (get(obj, oroot::flags) >> 17) & 1u);
}

GUEST_FUNCTION(object_send_message, 0x08899A90) {
    const u32 obj = ctx.a0();
    const u32 m = ctx.a1();
    u32 target = ctx.a2();
    // Without a target the message is addressed to the sender's own id.
    if (target == OBJECT_ID_NONE) target = get(obj, oroot::id);
    // A zero flag word is filled with the sender's type id; a non-zero one chosen by the sender is
    // kept.
    if (get(m, netmsg::flags) == 0) set(m, netmsg::flags, (u16)(get(obj, oroot::flags) & oroot::TYPE_MASK));
    set(m, netmsg::route, target);
    set(m, netmsg::id, get(obj, oroot::id));
    gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
}

GUEST_FUNCTION(object_msg2_apply_and_post, 0x0889A314) {
    const u32 obj = ctx.a0();
    // VT_REMOVE must leave the object's memory in place, because the notice sent next still reads
    // its id and flags.
    gcall_virtual(ctx, obj, VT_REMOVE);
    post_notice(ctx, obj, MSG_DESTROY);
}

GUEST_ENTRY_RULE(object_handle_base_message, calls object_msg2_apply_and_post replicated_layer_handle_message)
GUEST_FUNCTION_ENTRY_UNKNOWN(object_handle_base_message) {
    const u32 obj = ctx.a0();
    const u32 m = ctx.a1();
    // A null message is not handled here but passed on to the replicated layer, whose answer is
    // returned.
    if (m != 0 && get(m, netmsg::kind) == MSG_DESTROY) {
        gcall<entry::object_msg2_apply_and_post>(ctx, obj);
        ctx.v0() = 1;
        return;
    }
    ctx.v0() = gcall<entry::replicated_layer_handle_message>(ctx, obj, m);
}

GUEST_ENTRY_RULE(object_handle_state_message, calls object_set_state_bit object_set_state_bit)
GUEST_FUNCTION_ENTRY_UNKNOWN(object_handle_state_message) {
    const u32 r = ctx.a0();
    const u32 m = ctx.a1();
    u32 handled = 0;
    if (m != 0) {
        switch (get(m, netmsg::kind)) {
        // Unlike object_handle_base_message, this removes the object without posting a destroy
        // notice.
        case MSG_DESTROY: gcall_virtual(ctx, r, VT_REMOVE); handled = 1; break;
        case MSG_STATE_ON: gcall<entry::object_set_state_bit>(ctx, r, 1u); handled = 1; break;
        case MSG_STATE_OFF: gcall<entry::object_set_state_bit>(ctx, r, 0u); handled = 1; break;
        default: break;
        }
    }
    ctx.v0() = handled;
}

GUEST_FUNCTION(object_fire_links, 0x0889AD00) {
    const u32 obj = ctx.a0();
    const u32 key = ctx.a1();
    LoopBound bound("object links", LINK_LIMIT);
    // The count is signed, so zero or less fires nothing. Count and array are read again on each
    // pass, so a change made while an event fires takes effect from the next link.
    for (i32 i = 0; i < get(obj, gobj::link_count); ++i) {
        bound.step();
        const u32 link = get(obj, gobj::links) + olink::size * (u32)i;
        const u16 value = get(link, olink::value);
        // Several links may share a key, and each match fires in array order. For key 0, the links
        // {0,5}, {1,7}, {0,0xFFFF} fire event 5 only.
        if ((u32)get(link, olink::key) != key || value == LINK_NONE) continue;
        gcall<entry::event_fire_id>(ctx, entry::timed_event_dispatch, (u32)value, get(obj, oroot::id), 0.0f);
    }
}

// Key 0 selects the links for switching on and key 1 those for switching off. These entries fire
// links and may post a notice, but leave the object's own state bits to object_set_state_bit.
GUEST_ENTRY_RULE(object_fire_links_on, call beacon_path_node_on_enable 1, call beacon_path_node_on_enable -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(object_fire_links_on) { fire_and_notify(ctx, ctx.a0(), 0, MSG_STATE_ON); }
GUEST_ENTRY_RULE(object_fire_links_off, call beacon_path_node_on_disable 2, call beacon_path_node_on_disable -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(object_fire_links_off) { fire_and_notify(ctx, ctx.a0(), 1, MSG_STATE_OFF); }
GUEST_ENTRY_RULE(object_noop, call element_set_noop 1, call element_set_noop -1, call sector_point_base_op 1, call sector_point_base_op -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(object_noop) {}
