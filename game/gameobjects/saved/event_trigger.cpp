// EventTrigger: the switchable object that holds five level event ids, joins the object
// manager's update set when its virtual base wants frame updates, and each frame asks its derived
// class whether something entered or left it.
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/gameobjects/common/entry_shapes.h"
#include "game/gameobjects/saved/entries.h"
#include "game/gameobjects/saved/saved.h"
#include "game/libcxx/cxx_new.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr VOff VT_AFTER_EVENT_3 = 0x08_vb, VT_ENTER_ACTION = 0x2C_vb, VT_EXIT_ACTION = 0x30_vb, VT_ENTER_CHECK = 0x3C_vb,
               VT_EXIT_CHECK = 0x40_vb, VT_AFTER_EVENT_0 = 0x44_vb, VT_MAY_FIRE = 0x48_vb;
constexpr VOff VT_ROOT_WANTS_UPDATES = 0x38_vb;
constexpr u32 RECORD_FILL_BYTES = 2;
// The replicated base's second table word sits this far into the virtual base.
constexpr u32 REPLICATED_SUB_AT = 20;

void flag_set(u32 obj, u32 bit, bool on) {
    const u32 w = get(obj, switchable::flags);
    set(obj, switchable::flags, on ? w | bit : w & ~bit);
}
void tables_put(u32 obj, u32 primary, u32 vbase) {
    set(obj, switchable::vtable, primary);
    set(switchable_root(obj), oroot::vtable, vbase);
}
void tables_from_vtt(u32 obj, u32 vtt) { tables_put(obj, rd32(vtt + etrig::VTT_PRIMARY), rd32(vtt + etrig::VTT_VBASE)); }
void join_updates(CpuContext& ctx, u32 obj) {
    if (gcall_virtual(ctx, switchable_root(obj), VT_ROOT_WANTS_UPDATES) != 0) gcall<entry::objmgr_update_set_add>(ctx, obj);
    else flag_set(obj, etrig::NOT_UPDATED, true);
}
void fire(CpuContext& ctx, u32 obj, u32 i) {
    if (gcall_virtual(ctx, obj, VT_MAY_FIRE) == 0) return;
    const u16 id = rd16(obj + etrig::id_at(i));
    if (id == saved_slots::NO_EVENT) return;
    gcall<entry::event_fire_id>(ctx, entry::timed_event_dispatch, static_cast<u32>(id), get(switchable_root(obj), oroot::id), 0.0f);
}
// The trigger's own part torn down after its tables are in place; then the switchable base's
// tables from its sub-VTT and the id-carrying base's destructor.
void teardown(CpuContext& ctx, u32 obj, u32 switchable_vtt) {
    (void)gcall_virtual(ctx, switchable_root(obj), VT_ROOT_WANTS_UPDATES);
    gcall<entry::objmgr_update_set_remove>(ctx, obj, 0u);
    flag_set(obj, etrig::NOT_UPDATED, false);
    tables_put(obj, rd32(switchable_vtt + switchable::VTT_PRIMARY), rd32(switchable_vtt + switchable::VTT_VBASE));
    gcall<entry::object_virtual_dtor>(ctx, obj, switchable_vtt + 4);
}
void destroy_complete(CpuContext& ctx, u32 obj) {
    tables_put(obj, entry::event_trigger_vtable, entry::event_trigger_vbase_vtable);
    teardown(ctx, obj, entry::event_trigger_switchable_vtt);
    const u32 root = obj + etrig::size;
    set(root, oroot::vtable, entry::replicated_object_vtable);
    wr32(root + REPLICATED_SUB_AT, entry::replicated_sub_base_vtable);
    gcall<entry::object_base_dtor>(ctx, root);
}
}  // namespace

// a0 object, a1 VTT, a2 object id: no events yet.
GUEST_FUNCTION_ENTRY_UNKNOWN(event_trigger_ctor) {
    const u32 obj = ctx.a0(), vtt = ctx.a1();
    gcall<entry::switchable_object_ctor>(ctx, obj, vtt + 4, ctx.a2());
    tables_from_vtt(obj, vtt);
    join_updates(ctx, obj);
    for (u32 i = 0; i < saved_slots::EVENT_COUNT; ++i) wr16(obj + etrig::id_at(i), saved_slots::NO_EVENT);
}
// a0 object, a1 VTT, a2 object id, a3 cursor address: the switchable part of the record, a word
// not used, the five ids and two fill bytes.
GUEST_FUNCTION_ENTRY_UNKNOWN(event_trigger_ctor_record) {
    const u32 obj = ctx.a0(), vtt = ctx.a1(), cursor = ctx.a3();
    gcall<entry::switchable_object_ctor_record>(ctx, obj, vtt + 4, ctx.a2(), cursor);
    tables_from_vtt(obj, vtt);
    join_updates(ctx, obj);
    cursor_skip(cursor, 4);
    for (u32 i = 0; i < saved_slots::EVENT_COUNT; ++i) {
        const u16 id = cursor_take16(cursor);
        wr16(obj + etrig::id_at(i), id);
    }
    cursor_skip(cursor, RECORD_FILL_BYTES);
}
// a0 object, a1 stream: the switchable part, a version not used, the ids, then to the next
// 4-byte boundary.
GUEST_FUNCTION_ENTRY_UNKNOWN(event_trigger_load) {
    const u32 obj = ctx.a0(), s = ctx.a1();
    gcall<entry::switchable_object_load>(ctx, obj, s);
    stream_word(ctx, s);  // the version, not looked at
    for (u32 i = 0; i < saved_slots::EVENT_COUNT; ++i) gcall<entry::stream_read_u16>(ctx, s, obj + etrig::id_at(i));
    gcall<entry::stream_slot3_if_nonzero>(ctx, s, (0u - get(s, stream_base::transferred)) & 3u);
}
// a0 object, a1 VTT: the base-object destructor derived classes end in; it always leaves the
// update set.
GUEST_FUNCTION_ENTRY_UNKNOWN(event_trigger_dtor) {
    const u32 obj = ctx.a0(), vtt = ctx.a1();
    tables_from_vtt(obj, vtt);
    teardown(ctx, obj, vtt + 4);
}
// a0 complete object: the same with the class's own tables, then its virtual base at +16.
GUEST_FUNCTION_ENTRY_UNKNOWN(event_trigger_dtor_complete) { destroy_complete(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(event_trigger_dtor_delete) {
    const u32 obj = ctx.a0();
    destroy_complete(ctx, obj);
    if (obj != 0) gcall<entry::cxx_operator_delete>(ctx, obj);
}

// a0 object, a1 event 0..4: fired with no delay when the object's own predicate allows it.
GUEST_FUNCTION_ENTRY_UNKNOWN(event_trigger_fire) { fire(ctx, ctx.a0(), ctx.a1()); }
// The five actions, a0 object.
GUEST_FUNCTION_ENTRY_UNKNOWN(event_trigger_fire_0) {
    const u32 obj = ctx.a0();
    fire(ctx, obj, 0);
    gcall_virtual(ctx, obj, VT_AFTER_EVENT_0);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(event_trigger_fire_1) { fire(ctx, ctx.a0(), 1); }
GUEST_FUNCTION_ENTRY_UNKNOWN(event_trigger_fire_2) { fire(ctx, ctx.a0(), 2); }
GUEST_FUNCTION_ENTRY_UNKNOWN(event_trigger_fire_3) {
    const u32 obj = ctx.a0();
    fire(ctx, obj, 3);
    gcall_virtual(ctx, obj, VT_AFTER_EVENT_3);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(event_trigger_on_trigger) { fire(ctx, ctx.a0(), 4); }

// a0 object: the frame update. Nothing while removed or disabled; the enter check first, and the
// exit check only when nothing entered.
GUEST_ENTRY_RULE(event_trigger_update, call shape_trigger_update 1, call shape_trigger_update -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(event_trigger_update) {
    const u32 obj = ctx.a0();
    if ((get(switchable_root(obj), oroot::flags) & oroot::REMOVING) != 0) return;
    if ((get(obj, switchable::flags) & switchable::ENABLED) == 0) return;
    if (gcall_virtual(ctx, obj, VT_ENTER_CHECK) != 0) {
        gcall_virtual(ctx, obj, VT_ENTER_ACTION);
        return;
    }
    if (gcall_virtual(ctx, obj, VT_EXIT_CHECK) != 0) gcall_virtual(ctx, obj, VT_EXIT_ACTION);
}

// The entries the virtual base's table reaches the complete and deleting destructors (slots +0
// and +4, adjustment word 12), the frame update (slot +16, adjustment word 24) and the load (slot
// +44, adjustment word 52) through. The load's entry has the shape of the box trigger's and
// reaches this class's own load; the update's has the shape of the shape trigger's.
GUEST_FUNCTION_ENTRY_UNKNOWN(event_trigger_dtor_complete_vbase) { vbase_forward<entry::event_trigger_dtor_complete>(ctx, 12); }
GUEST_FUNCTION_ENTRY_UNKNOWN(event_trigger_dtor_delete_vbase) { vbase_forward<entry::event_trigger_dtor_delete>(ctx, 12); }
GUEST_FUNCTION_ENTRY_UNKNOWN(event_trigger_update_vbase) { vbase_forward<entry::event_trigger_update>(ctx, 24); }
GUEST_FUNCTION_ENTRY_UNKNOWN(event_trigger_load_vbase) { vbase_forward<entry::event_trigger_load>(ctx, 52); }

// The words of the complete object's virtual-base table that reach these entries.
GUEST_IMAGE_SLOT(event_trigger_vbase_vtable, 0x00, event_trigger_dtor_complete_vbase)
GUEST_IMAGE_SLOT(event_trigger_vbase_vtable, 0x04, event_trigger_dtor_delete_vbase)
GUEST_IMAGE_SLOT(event_trigger_vbase_vtable, 0x10, event_trigger_update_vbase)
GUEST_IMAGE_SLOT(event_trigger_vbase_vtable, 0x2C, event_trigger_load_vbase)
