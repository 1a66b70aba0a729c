// SavedBoxZone: the saved-object side of a box zone. Its saved data carries the box list of the
// zone with the same object id, looked up anew each time; loading reads over that list without
// building it. Its enabled bit does not follow the object manager's set, and every change of it
// is announced to the other machines as a kind 3 or 4 message.
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/gameobjects/common/entries.h"
#include "game/gameobjects/saved/entries.h"
#include "game/gameobjects/saved/saved.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr VOff VT_ENABLE_HOOK = 0x74_vb, VT_DISABLE_HOOK = 0x78_vb;
constexpr u32 KIND_ENABLE = 3, KIND_DISABLE = 4;
constexpr u16 TYPE_ID = bzone::TYPE_ID;
constexpr u32 VERSION_BYTES = 4;

bool enabled(u32 obj) { return (get(obj, saved::flags) & saved::ENABLED) != 0; }
void base_put(u32 obj) {
    set(obj, oroot::vtable, entry::saved_box_zone_vtable);
    set(obj, oroot::type_id, TYPE_ID);
}
// The zone this object carries the list of; 0 for none (also for the id 999 and for a zone on
// its way out).
u32 linked_zone(CpuContext& ctx, u32 obj) {
    const u32 id = get(obj, oroot::id);
    if (id == OBJECT_ID_NONE) return 0;
    return gcall<entry::box_zone_table_find>(ctx, entry::box_zone_table, id, 1u);
}
void destroy(CpuContext& ctx, u32 obj) {
    set(obj, oroot::vtable, entry::saved_box_zone_vtable);
    gcall<entry::saved_object_dtor>(ctx, obj);
}
}  // namespace

// a0 object, a1 object id: enabled, but outside the manager's set.
GUEST_ENTRY_RULE(saved_box_zone_ctor, call type33_ctor 1)
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_box_zone_ctor) {
    const u32 obj = ctx.a0();
    gcall<entry::saved_object_ctor>(ctx, obj, ctx.a1());
    base_put(obj);
    gcall<entry::object_set_enabled>(ctx, obj, 1u);
}
GUEST_ENTRY_RULE(saved_box_zone_dtor, call point_class_dtor -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_box_zone_dtor) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_box_zone_dtor_complete) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_box_zone_dtor_delete) {
    const u32 obj = ctx.a0();
    destroy(ctx, obj);
    if (obj != 0) gcall<entry::cxx_operator_delete>(ctx, obj);
}

// a0 object, a1 stream: the class version word, the saved object, the linked zone's list (an
// empty list record without a zone).
GUEST_ENTRY_RULE(saved_box_zone_save, call point_class_write 2)
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_box_zone_save) {
    const u32 obj = ctx.a0(), s = ctx.a1();
    gcall<entry::stream_write_u32>(ctx, s, entry::saved_box_zone_version.get());
    gcall<entry::saved_object_save>(ctx, obj, s);
    if (const u32 zone = linked_zone(ctx, obj)) gcall<entry::box_list_save>(ctx, zone + bzone::list, s);
    else gcall<entry::stream_write_u32>(ctx, s, 0u);
}
// a0 object, a1 stream: the same read back; the stored list is read over, the zone's own kept.
GUEST_ENTRY_RULE(saved_box_zone_load, call point_class_read 2)
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_box_zone_load) {
    const u32 obj = ctx.a0(), s = ctx.a1();
    stream_word(ctx, s);  // the version, not looked at
    gcall<entry::saved_object_load>(ctx, obj, s);
    gcall<entry::box_list_skip>(ctx, s);
}
// a0 object, a1 cursor address: the raw form of the same fields.
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_box_zone_write_raw) {
    const u32 obj = ctx.a0(), cursor = ctx.a1();
    cursor_copy_in(cursor, entry::saved_box_zone_version.addr, VERSION_BYTES);
    gcall<entry::saved_object_write_raw>(ctx, obj, cursor);
    if (const u32 zone = linked_zone(ctx, obj)) gcall<entry::box_list_write_raw>(ctx, zone + bzone::list, cursor);
    else gcall<entry::box_list_write_raw_empty>(ctx, cursor);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_box_zone_read_raw) {
    const u32 obj = ctx.a0(), cursor = ctx.a1();
    cursor_skip(cursor, VERSION_BYTES);
    gcall<entry::saved_object_read_raw>(ctx, obj, cursor);
    gcall<entry::object_set_enabled>(ctx, obj, 1u);
    gcall<entry::box_list_skip_raw>(ctx, cursor);
}
// a0 object; v0 the bytes the raw writer writes.
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_box_zone_saved_size) {
    const u32 obj = ctx.a0();
    const u32 zone = linked_zone(ctx, obj);
    const u32 list = zone != 0 ? gcall<entry::box_list_saved_size>(ctx, zone + bzone::list) : blist::EMPTY_BYTES;
    ctx.v0() = gcall<entry::object_base_saved_size>(ctx, obj) + saved::FIXED_BYTES + VERSION_BYTES + list;
}

// a0 object, a1 message; v0 1 when taken. The hooks change the bit and announce it.
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_box_zone_handle_message) {
    const u32 obj = ctx.a0(), m = ctx.a1();
    ctx.v0() = 0;
    if (m == 0) return;
    if ((get(obj, oroot::flags) & oroot::REMOVING) != 0) {
        ctx.v0() = 1;
        return;
    }
    const u32 kind = get(m, netmsg::kind);
    if (kind == KIND_ENABLE) {
        if (!enabled(obj)) gcall_virtual(ctx, obj, VT_ENABLE_HOOK);
    } else if (kind == KIND_DISABLE) {
        if (enabled(obj)) gcall_virtual(ctx, obj, VT_DISABLE_HOOK);
    } else {
        return;
    }
    ctx.v0() = 1;
}
// a0 object, a1 flag byte: the bit, then a kind 3 (on) or 4 (off) message without payload on
// route 2, when the pool has one. The manager's set is left as it is.
GUEST_ENTRY_RULE(saved_box_zone_set_enabled, calls netmsg_acquire netmsg_dispatch)
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_box_zone_set_enabled) {
    const u32 obj = ctx.a0();
    const bool on = (ctx.a1() & 1u) != 0;
    const u32 w = get(obj, saved::flags);
    set(obj, saved::flags, on ? w | saved::ENABLED : w & ~saved::ENABLED);
    const u32 m = gcall<entry::netmsg_acquire>(ctx, on ? KIND_ENABLE : KIND_DISABLE, 0u, 0u, 0u);
    if (m == 0) return;
    set(m, netmsg::route, netmsg::ROUTE_OBJECTS);
    set(m, netmsg::bits, get(m, netmsg::bits) | netmsg::BIT_RELIABLE);
    set(m, netmsg::id, get(obj, oroot::id));
    gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_box_zone_enable) { gcall<entry::saved_box_zone_set_enabled>(ctx, ctx.a0(), 1u); }
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_box_zone_disable) { gcall<entry::saved_box_zone_set_enabled>(ctx, ctx.a0(), 0u); }

// The words of the class's table at the object model's services and at its two hooks.
GUEST_IMAGE_SLOT(saved_box_zone_vtable, 0x00, saved_box_zone_dtor_complete)
GUEST_IMAGE_SLOT(saved_box_zone_vtable, 0x04, saved_box_zone_dtor_delete)
GUEST_IMAGE_SLOT(saved_box_zone_vtable, 0x0C, saved_box_zone_handle_message)
GUEST_IMAGE_SLOT(saved_box_zone_vtable, 0x2C, saved_box_zone_load)
GUEST_IMAGE_SLOT(saved_box_zone_vtable, 0x30, saved_box_zone_save)
GUEST_IMAGE_SLOT(saved_box_zone_vtable, 0x50, saved_box_zone_saved_size)
GUEST_IMAGE_SLOT(saved_box_zone_vtable, 0x54, saved_box_zone_write_raw)
GUEST_IMAGE_SLOT(saved_box_zone_vtable, 0x58, saved_box_zone_read_raw)
GUEST_IMAGE_SLOT(saved_box_zone_vtable, 0x74, saved_box_zone_enable)
GUEST_IMAGE_SLOT(saved_box_zone_vtable, 0x78, saved_box_zone_disable)
