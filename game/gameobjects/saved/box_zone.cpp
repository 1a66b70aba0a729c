// BoxZone: a switchable object owning a box list and an owner id, kept in the zone table by the
// object id of its virtual base. A query passes the best priority found so far; a zone that
// matches with a higher priority raises it.
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/gameobjects/common/entries.h"
#include "game/gameobjects/common/entry_shapes.h"
#include "game/gameobjects/saved/entries.h"
#include "game/gameobjects/saved/saved.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr VOff VT_ENABLE_HOOK = 0x24_vb, VT_DISABLE_HOOK = 0x28_vb;
constexpr u32 KIND_ENABLE = 3, KIND_DISABLE = 4;
constexpr u32 REPLICATED_SUB_AT = 20;

bool enabled(u32 obj) { return (get(obj, switchable::flags) & switchable::ENABLED) != 0; }
void set_bit(u32 obj, bool on) {
    const u32 w = get(obj, switchable::flags);
    set(obj, switchable::flags, on ? w | switchable::ENABLED : w & ~switchable::ENABLED);
}
void tables_put(u32 obj, u32 primary, u32 vbase) {
    set(obj, switchable::vtable, primary);
    set(switchable_root(obj), oroot::vtable, vbase);
}
// The zone's own part torn down with its tables in place, then the switchable base's.
void teardown(CpuContext& ctx, u32 obj, u32 base_primary, u32 base_vbase, u32 base_vtt) {
    gcall<entry::box_zone_table_remove>(ctx, entry::box_zone_table, obj);
    gcall<entry::box_list_dtor>(ctx, obj + bzone::list);
    tables_put(obj, base_primary, base_vbase);
    gcall<entry::object_virtual_dtor>(ctx, obj, base_vtt);
}
void destroy_complete(CpuContext& ctx, u32 obj) {
    tables_put(obj, entry::box_zone_vtable, entry::box_zone_vbase_vtable);
    const u32 sub = entry::box_zone_switchable_vtt;
    teardown(ctx, obj, rd32(sub + switchable::VTT_PRIMARY), rd32(sub + switchable::VTT_VBASE), sub + 4);
    const u32 root = obj + bzone::size;
    set(root, oroot::vtable, entry::replicated_object_vtable);
    wr32(root + REPLICATED_SUB_AT, entry::replicated_sub_base_vtable);
    gcall<entry::object_base_dtor>(ctx, root);
}
}  // namespace

// a0 zone, a1 VTT, a2 object id: disabled, no boxes, any owner; registered unless the table
// already holds a zone with this id or the virtual base is on its way out.
GUEST_ENTRY_RULE(box_zone_ctor, call point_holder_ctor 2)
GUEST_FUNCTION_ENTRY_UNKNOWN(box_zone_ctor) {
    const u32 obj = ctx.a0(), vtt = ctx.a1();
    gcall<entry::switchable_object_ctor>(ctx, obj, vtt + 4, ctx.a2());
    tables_put(obj, rd32(vtt + bzone::VTT_PRIMARY), rd32(vtt + bzone::VTT_VBASE));
    gcall<entry::box_list_ctor>(ctx, obj + bzone::list);
    set(obj, bzone::owner, OBJECT_ID_NONE);
    set(switchable_root(obj), oroot::type_id, bzone::TYPE_ID);
    id_table_insert(ctx, entry::box_zone_table, obj, Flavour::shared);
}
// a0 zone, a1 VTT: the base-object destructor derived classes end in.
GUEST_ENTRY_RULE(box_zone_dtor, call point_holder_dtor -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(box_zone_dtor) {
    const u32 obj = ctx.a0(), vtt = ctx.a1();
    tables_put(obj, rd32(vtt + bzone::VTT_PRIMARY), rd32(vtt + bzone::VTT_VBASE));
    teardown(ctx, obj, rd32(vtt + bzone::VTT_BASE_PRIMARY), rd32(vtt + bzone::VTT_BASE_VBASE), vtt + bzone::VTT_SUB);
}
// a0 complete zone: the same with the class's own tables, then its virtual base at +28.
GUEST_FUNCTION_ENTRY_UNKNOWN(box_zone_dtor_complete) { destroy_complete(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(box_zone_dtor_delete) {
    const u32 obj = ctx.a0();
    destroy_complete(ctx, obj);
    if (obj != 0) gcall<entry::cxx_operator_delete>(ctx, obj);
}

// a0 zone, a1 stream: a version word not used, the switchable part, the box list.
GUEST_ENTRY_RULE(box_zone_load, call point_holder_read 2)
GUEST_FUNCTION_ENTRY_UNKNOWN(box_zone_load) {
    const u32 obj = ctx.a0(), s = ctx.a1();
    stream_word(ctx, s);  // the version, not looked at
    gcall<entry::switchable_object_load>(ctx, obj, s);
    gcall<entry::box_list_load>(ctx, obj + bzone::list, s);
}
// a0 zone, a1 message; v0 1 when taken. Kinds 3 and 4 switch the zone (the hook runs before the
// bit changes, and only on a change); a zone on its way out takes everything and does nothing.
GUEST_FUNCTION_ENTRY_UNKNOWN(box_zone_handle_message) {
    const u32 obj = ctx.a0(), m = ctx.a1();
    ctx.v0() = 0;
    if (m == 0) return;
    if ((get(switchable_root(obj), oroot::flags) & oroot::REMOVING) != 0) {
        ctx.v0() = 1;
        return;
    }
    const u32 kind = get(m, netmsg::kind);
    if (kind == KIND_ENABLE) {
        if (!enabled(obj)) {
            gcall_virtual(ctx, obj, VT_ENABLE_HOOK);
            set_bit(obj, true);
        }
    } else if (kind == KIND_DISABLE) {
        if (enabled(obj)) {
            gcall_virtual(ctx, obj, VT_DISABLE_HOOK);
            set_bit(obj, false);
        }
    } else {
        return;
    }
    ctx.v0() = 1;
}
// The frame update: a zone does nothing per frame.
GUEST_FUNCTION_ENTRY_UNKNOWN(box_zone_update) {}

// a0 zone, a1 point, a2 best-priority address, a3 asking object id; v0 1 when the zone matches
// with a priority above the best so far, which it then becomes.
GUEST_FUNCTION_ENTRY_UNKNOWN(box_zone_query) {
    const u32 obj = ctx.a0(), point = ctx.a1(), best = ctx.a2(), asking = ctx.a3();
    ctx.v0() = 0;
    if (!enabled(obj)) return;
    const i32 priority = get(obj, bzone::priority);
    if (priority <= static_cast<i32>(rd32(best))) return;
    const u32 owner = get(obj, bzone::owner);
    if (owner != OBJECT_ID_NONE && owner != asking) return;
    if (gcall<entry::box_list_contains>(ctx, obj + bzone::list, point) != 1) {
        ctx.v0() = 0;
        return;
    }
    wr32(best, static_cast<u32>(priority));
    ctx.v0() = 1;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(box_zone_owner_get) { ctx.v0() = get(ctx.a0(), bzone::owner); }
GUEST_FUNCTION_ENTRY_UNKNOWN(box_zone_owner_set) { set(ctx.a0(), bzone::owner, ctx.a1()); }

// The entries the virtual base's table reaches the complete and deleting destructors through
// (slots +0 and +4, adjustment word 12).
GUEST_FUNCTION_ENTRY_UNKNOWN(box_zone_dtor_complete_vbase) { vbase_forward<entry::box_zone_dtor_complete>(ctx, 12); }
GUEST_FUNCTION_ENTRY_UNKNOWN(box_zone_dtor_delete_vbase) { vbase_forward<entry::box_zone_dtor_delete>(ctx, 12); }
GUEST_IMAGE_SLOT(box_zone_vbase_vtable, 0x00, box_zone_dtor_complete_vbase)
GUEST_IMAGE_SLOT(box_zone_vbase_vtable, 0x04, box_zone_dtor_delete_vbase)
