// The shape trigger (type 78, a base class): an event trigger whose volume is an owned render-data
// holder of loaded shapes. As with box triggers, one bit remembers whether something is inside,
// which the enter and exit checks compare against (inverted and one-shot modes included); its frame update runs only while its active bit is
// set, and a trigger disabled while occupied leaves on the next update.
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/gameobjects/common/entry_shapes.h"
#include "game/gameobjects/saved/entries.h"
#include "game/gameobjects/saved/saved.h"
#include "game/libcxx/cxx_new.h"
#include "game/models/entries.h"
#include "game/models/render_data.h"
#include "game/objects/entries.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/toolkit/toolkit.h"

namespace {
namespace strig {
constexpr Field<u32, 16> holder;
constexpr Field<u32, 20> other_id;  // for derived classes; 999 none
constexpr Field<u32, 24> flags;
constexpr u32 size = 28;
static_assert(fields_fit(size, holder, other_id, flags));
[[maybe_unused]] constexpr u32 INSIDE = 1u << 0, ONE_SHOT = 1u << 1, INVERTED = 1u << 2, ACTIVE = 1u << 3;
constexpr u32 INVERTED_SHIFT = 2;
constexpr u16 TYPE_ID = 78;
constexpr u32 VTT_PRIMARY = 0, VTT_VBASE = 28, VTT_SUB = 4;
constexpr u32 REPLICATED_SUB_AT = 20;
constexpr VOff VT_DISABLE_HOOK = 0x28_vb, VT_EXIT_ACTION = 0x30_vb, VT_INSIDE_TEST = 0x54_vb;
constexpr VOff VT_HOLDER_DELETE = 0x04_vb;
constexpr u32 ON_TRIGGER_EVENT = 4;
}  // namespace strig

void tables_put(u32 obj, u32 primary, u32 vbase) {
    set(obj, switchable::vtable, primary);
    set(switchable_root(obj), oroot::vtable, vbase);
}
void tables_from_vtt(u32 obj, u32 vtt) { tables_put(obj, rd32(vtt + strig::VTT_PRIMARY), rd32(vtt + strig::VTT_VBASE)); }
void flags_put(u32 obj, u32 bits, bool on) {
    const u32 w = get(obj, strig::flags);
    set(obj, strig::flags, on ? w | bits : w & ~bits);
}
u32 inverted(u32 obj) { return (get(obj, strig::flags) >> strig::INVERTED_SHIFT) & 1u; }
bool enabled(u32 obj) { return (get(obj, switchable::flags) & switchable::ENABLED) != 0; }

void holder_delete(CpuContext& ctx, u32 obj) {
    if (const u32 h = get(obj, strig::holder)) gcall_virtual(ctx, h, strig::VT_HOLDER_DELETE);
}
void destroy_complete(CpuContext& ctx, u32 obj) {
    tables_put(obj, entry::shape_trigger_vtable, entry::shape_trigger_vbase_vtable);
    holder_delete(ctx, obj);
    gcall<entry::event_trigger_dtor>(ctx, obj, entry::shape_trigger_event_vtt);
    const u32 root = obj + strig::size;
    set(root, oroot::vtable, entry::replicated_object_vtable);
    wr32(root + strig::REPLICATED_SUB_AT, entry::replicated_sub_base_vtable);
    gcall<entry::object_base_dtor>(ctx, root);
}
}  // namespace

// a0 object, a1 VTT, a2 object id: an empty holder of its own.
GUEST_FUNCTION_ENTRY_UNKNOWN(shape_trigger_ctor_base) {
    const u32 obj = ctx.a0(), vtt = ctx.a1();
    gcall<entry::event_trigger_ctor>(ctx, obj, vtt + strig::VTT_SUB, ctx.a2());
    tables_from_vtt(obj, vtt);
    const u32 root = switchable_root(obj);
    set(root, oroot::flags, (get(root, oroot::flags) & ~oroot::TYPE_MASK) | strig::TYPE_ID);
    set(obj, strig::other_id, OBJECT_ID_NONE);
    set(obj, strig::flags, 0u);
    const u32 h = gcall<entry::cxx_operator_new>(ctx, rd_holder::size);
    gcall<entry::renderdata_holder_ctor>(ctx, h);
    set(obj, strig::holder, h);
}
// a0 object, a1 VTT: the base-object destructor derived classes end in; the holder goes.
GUEST_FUNCTION_ENTRY_UNKNOWN(shape_trigger_dtor_base) {
    const u32 obj = ctx.a0(), vtt = ctx.a1();
    tables_from_vtt(obj, vtt);
    holder_delete(ctx, obj);
    gcall<entry::event_trigger_dtor>(ctx, obj, vtt + strig::VTT_SUB);
}
// a0 complete object: the same with the class's own tables, then its virtual base at +28.
GUEST_FUNCTION_ENTRY_UNKNOWN(shape_trigger_dtor_complete) { destroy_complete(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(shape_trigger_dtor_delete) {
    const u32 obj = ctx.a0();
    destroy_complete(ctx, obj);
    if (obj != 0) gcall<entry::cxx_operator_delete>(ctx, obj);
}
// a0 object, a1 stream: a version word (not used), the event trigger's form, the flag word, the
// id, the enabled byte and the holder's shapes.
GUEST_FUNCTION_ENTRY_UNKNOWN(shape_trigger_load) {
    const u32 obj = ctx.a0(), s = ctx.a1();
    stream_word(ctx, s);  // the version, not looked at
    gcall<entry::event_trigger_load>(ctx, obj, s);
    gcall<entry::stream_read_u32>(ctx, s, strig::flags.at(obj));
    gcall<entry::stream_read_u32>(ctx, s, strig::other_id.at(obj));
    const bool enabled = stream_flag(ctx, s) != 0;
    gcall<entry::renderdata_holder_load>(ctx, get(obj, strig::holder), s);
    const u32 w = get(obj, switchable::flags);
    set(obj, switchable::flags, enabled ? w | switchable::ENABLED : w & ~switchable::ENABLED);
}
// a0 object: nothing unless active; the event trigger's update, then the exit of a trigger
// disabled while inside.
GUEST_FUNCTION_ENTRY_UNKNOWN(shape_trigger_update) {
    const u32 obj = ctx.a0();
    if ((get(obj, strig::flags) & strig::ACTIVE) == 0) return;
    gcall<entry::event_trigger_update>(ctx, obj);
    if ((get(obj, strig::flags) & strig::INSIDE) == 0 || enabled(obj)) return;
    flags_put(obj, strig::INSIDE, false);
    gcall_virtual(ctx, obj, strig::VT_EXIT_ACTION);
}
// The networked region's frame step is a plain call of this one.
GUEST_ENTRY_RULE(shape_trigger_update, call net_region_base_forward 1)
// a0 object: event 4; a one-shot trigger then runs its disable hook, whatever its enabled bit.
GUEST_FUNCTION_ENTRY_UNKNOWN(shape_trigger_on_trigger) {
    const u32 obj = ctx.a0();
    gcall<entry::event_trigger_fire>(ctx, obj, strig::ON_TRIGGER_EVENT);
    if ((get(obj, strig::flags) & strig::ONE_SHOT) != 0) gcall_virtual(ctx, obj, strig::VT_DISABLE_HOOK);
}
// a0 object, a1 point; v0 1 when a shape of the holder holds the point.
GUEST_FUNCTION_ENTRY_UNKNOWN(shape_trigger_point_inside) {
    ctx.v0() = gcall<entry::renderdata_holder_contains_point>(ctx, get(ctx.a0(), strig::holder), ctx.a1());
}
// a0 object; v0 1 while the frame update does not run.
GUEST_FUNCTION_ENTRY_UNKNOWN(shape_trigger_is_dormant) { ctx.v0() = (get(ctx.a0(), strig::flags) & strig::ACTIVE) == 0 ? 1u : 0u; }
// a0 object; v0 1 on the way in (out, for an inverted trigger). Only an object now outside asks.
GUEST_FUNCTION_ENTRY_UNKNOWN(shape_trigger_enter_check) {
    const u32 obj = ctx.a0();
    ctx.v0() = 0;
    if ((get(obj, strig::flags) & strig::INSIDE) != 0) return;
    const u32 r = gcall_virtual(ctx, obj, strig::VT_INSIDE_TEST, 0u);
    ctx.v0() = 0;
    if (r == inverted(obj)) return;
    flags_put(obj, strig::INSIDE, true);
    ctx.v0() = 1;
}
// a0 object; v0 1 on the way back.
GUEST_FUNCTION_ENTRY_UNKNOWN(shape_trigger_exit_check) {
    const u32 obj = ctx.a0();
    ctx.v0() = 0;
    if ((get(obj, strig::flags) & strig::INSIDE) == 0) return;
    const u32 r = gcall_virtual(ctx, obj, strig::VT_INSIDE_TEST, 0u);
    ctx.v0() = 0;
    if (r != inverted(obj)) return;
    flags_put(obj, strig::INSIDE, false);
    ctx.v0() = 1;
}

// The entries the virtual base's table reaches the destructors (slots +0/+4, word 12), the
// frame update (slot +16, word 24) and the load (slot +44, word 52) through.
GUEST_FUNCTION_ENTRY_UNKNOWN(shape_trigger_dtor_complete_vbase) { vbase_forward<entry::shape_trigger_dtor_complete>(ctx, 12); }
GUEST_FUNCTION_ENTRY_UNKNOWN(shape_trigger_dtor_delete_vbase) { vbase_forward<entry::shape_trigger_dtor_delete>(ctx, 12); }
GUEST_FUNCTION_ENTRY_UNKNOWN(shape_trigger_update_vbase) { vbase_forward<entry::shape_trigger_update>(ctx, 24); }
GUEST_FUNCTION_ENTRY_UNKNOWN(shape_trigger_load_vbase) { vbase_forward<entry::shape_trigger_load>(ctx, 52); }

GUEST_IMAGE_SLOT(shape_trigger_vbase_vtable, 0x00, shape_trigger_dtor_complete_vbase)
GUEST_IMAGE_SLOT(shape_trigger_vbase_vtable, 0x04, shape_trigger_dtor_delete_vbase)
GUEST_IMAGE_SLOT(shape_trigger_vbase_vtable, 0x10, shape_trigger_update_vbase)
GUEST_IMAGE_SLOT(shape_trigger_vbase_vtable, 0x2C, shape_trigger_load_vbase)
GUEST_IMAGE_SLOT(shape_trigger_vtable, 0x3C, shape_trigger_enter_check)
GUEST_IMAGE_SLOT(shape_trigger_vtable, 0x40, shape_trigger_exit_check)
