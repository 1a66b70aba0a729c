// BoxTrigger: the event trigger whose volume is a list of oriented boxes. Its inside bit follows
// the derived class's inside test; inverted triggers enter when the test turns false, one-shot
// triggers disable themselves after their trigger action.
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/gameobjects/common/entry_shapes.h"
#include "game/gameobjects/saved/entries.h"
#include "game/gameobjects/saved/saved.h"
#include "game/libcxx/cxx_new.h"
#include "game/objects/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr VOff VT_DISABLE_HOOK = 0x28_vb, VT_INSIDE_TEST = 0x4C_vb;
constexpr u32 REPLICATED_SUB_AT = 20;
constexpr u32 ON_TRIGGER_EVENT = 4;

void tables_put(u32 obj, u32 primary, u32 vbase) {
    set(obj, switchable::vtable, primary);
    set(switchable_root(obj), oroot::vtable, vbase);
}
void tables_from_vtt(u32 obj, u32 vtt) { tables_put(obj, rd32(vtt + btrig::VTT_PRIMARY), rd32(vtt + btrig::VTT_VBASE)); }
void flags_clear(u32 obj, u32 bits) { set(obj, btrig::flags, get(obj, btrig::flags) & ~bits); }
void boxes_free(CpuContext& ctx, u32 obj) {
    if (const u32 boxes = get(obj, btrig::boxes)) gcall<entry::cxx_operator_delete_array>(ctx, boxes);
}
// One default box in place of whatever the object had.
void one_default_box(CpuContext& ctx, u32 obj) {
    const u32 box = box_array_new(ctx, 1);
    box_default(box);
    set(obj, btrig::count, 1);
    set(obj, btrig::boxes, box);
}
void destroy_complete(CpuContext& ctx, u32 obj) {
    tables_put(obj, entry::box_trigger_vtable, entry::box_trigger_vbase_vtable);
    boxes_free(ctx, obj);
    gcall<entry::event_trigger_dtor>(ctx, obj, entry::box_trigger_event_vtt);
    const u32 root = obj + btrig::size;
    set(root, oroot::vtable, entry::replicated_object_vtable);
    wr32(root + REPLICATED_SUB_AT, entry::replicated_sub_base_vtable);
    gcall<entry::object_base_dtor>(ctx, root);
}
}  // namespace

// a0 object, a1 VTT, a2 object id: one box with no extent.
GUEST_FUNCTION_ENTRY_UNKNOWN(box_trigger_ctor) {
    const u32 obj = ctx.a0(), vtt = ctx.a1();
    gcall<entry::event_trigger_ctor>(ctx, obj, vtt + btrig::VTT_SUB, ctx.a2());
    tables_from_vtt(obj, vtt);
    set(obj, btrig::other_id, OBJECT_ID_NONE);
    set(obj, btrig::flags, 0u);
    set(obj, btrig::value, 0u);
    one_default_box(ctx, obj);
}
// a0 object, a1 VTT, a2 object id, a3 cursor address: after the event trigger's part, the
// version, the kept word, the flag word, the id word, the count and the boxes. A count the rest
// of guest memory cannot hold is refused: the trigger keeps one default box.
GUEST_FUNCTION_ENTRY_UNKNOWN(box_trigger_ctor_record) {
    const u32 obj = ctx.a0(), vtt = ctx.a1(), cursor = ctx.a3();
    gcall<entry::event_trigger_ctor_record>(ctx, obj, vtt + btrig::VTT_SUB, ctx.a2(), cursor);
    tables_from_vtt(obj, vtt);
    set(obj, btrig::count, 0);
    set(obj, btrig::boxes, 0u);
    const i32 version = static_cast<i32>(cursor_take32(cursor));
    set(obj, btrig::value, cursor_take32(cursor));
    set(obj, btrig::flags, cursor_take32(cursor));
    set(obj, btrig::other_id, cursor_take32(cursor));
    const u32 count = cursor_take32(cursor);
    if (box_count_from_record(cursor, count)) {
        set(obj, btrig::count, static_cast<i32>(count));
        set(obj, btrig::boxes, boxes_read_record(ctx, cursor, count));
    } else {
        one_default_box(ctx, obj);
    }
    if (version < static_cast<i32>(btrig::INVERTED_FROM)) flags_clear(obj, boxflag::INVERTED);
}
// a0 object, a1 stream: the same fields; the old boxes are replaced.
GUEST_FUNCTION_ENTRY_UNKNOWN(box_trigger_load) {
    const u32 obj = ctx.a0(), s = ctx.a1();
    gcall<entry::event_trigger_load>(ctx, obj, s);
    const i32 version = static_cast<i32>(stream_word(ctx, s));
    gcall<entry::stream_read_u32>(ctx, s, btrig::value.at(obj));
    gcall<entry::stream_read_u32>(ctx, s, btrig::flags.at(obj));
    gcall<entry::stream_read_u32>(ctx, s, btrig::other_id.at(obj));
    const u32 count = stream_word(ctx, s);
    boxes_free(ctx, obj);
    if (box_count_from_stream(s, count)) {
        set(obj, btrig::count, static_cast<i32>(count));
        set(obj, btrig::boxes, box_array_new(ctx, count));
        boxes_read_stream(ctx, s, get(obj, btrig::boxes), count);
    } else {
        one_default_box(ctx, obj);
    }
    if (version < static_cast<i32>(btrig::INVERTED_FROM)) flags_clear(obj, boxflag::INVERTED);
}
// a0 object, a1 VTT: the base-object destructor derived classes end in.
GUEST_FUNCTION_ENTRY_UNKNOWN(box_trigger_dtor) {
    const u32 obj = ctx.a0(), vtt = ctx.a1();
    tables_from_vtt(obj, vtt);
    boxes_free(ctx, obj);
    gcall<entry::event_trigger_dtor>(ctx, obj, vtt + btrig::VTT_SUB);
}
// a0 complete object: the same with the class's own tables, then its virtual base at +36.
GUEST_FUNCTION_ENTRY_UNKNOWN(box_trigger_dtor_complete) { destroy_complete(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(box_trigger_dtor_delete) {
    const u32 obj = ctx.a0();
    destroy_complete(ctx, obj);
    if (obj != 0) gcall<entry::cxx_operator_delete>(ctx, obj);
}

// a0 object, a1 point; v0 1 when one of its boxes holds the point.
GUEST_FUNCTION_ENTRY_UNKNOWN(box_trigger_point_inside) {
    const u32 obj = ctx.a0();
    ctx.v0() = boxes_contain_point(ctx, get(obj, btrig::boxes), get(obj, btrig::count), ctx.a1());
}
// a0 object: event 4; a one-shot trigger that is still enabled then disables itself.
GUEST_FUNCTION_ENTRY_UNKNOWN(box_trigger_on_trigger) {
    const u32 obj = ctx.a0();
    gcall<entry::event_trigger_fire>(ctx, obj, ON_TRIGGER_EVENT);
    if ((get(obj, btrig::flags) & boxflag::ONE_SHOT) == 0) return;
    if ((get(obj, switchable::flags) & switchable::ENABLED) == 0) return;
    gcall_virtual(ctx, obj, VT_DISABLE_HOOK);
    set(obj, switchable::flags, get(obj, switchable::flags) & ~switchable::ENABLED);
}
// a0 object; v0 1 on the transition to inside (outside, for an inverted trigger). Only an
// object now outside asks the inside test.
GUEST_FUNCTION_ENTRY_UNKNOWN(box_trigger_enter_check) {
    const u32 obj = ctx.a0();
    ctx.v0() = 0;
    if ((get(obj, btrig::flags) & boxflag::INSIDE) != 0) return;
    const u32 r = gcall_virtual(ctx, obj, VT_INSIDE_TEST, 0u);
    const u32 inverted = (get(obj, btrig::flags) & boxflag::INVERTED) != 0 ? 1u : 0u;
    ctx.v0() = 0;
    if (r == inverted) return;
    set(obj, btrig::flags, get(obj, btrig::flags) | boxflag::INSIDE);
    ctx.v0() = 1;
}
// a0 object; v0 1 on the way back out.
GUEST_FUNCTION_ENTRY_UNKNOWN(box_trigger_exit_check) {
    const u32 obj = ctx.a0();
    ctx.v0() = 0;
    if ((get(obj, btrig::flags) & boxflag::INSIDE) == 0) return;
    const u32 r = gcall_virtual(ctx, obj, VT_INSIDE_TEST, 0u);
    const u32 inverted = (get(obj, btrig::flags) & boxflag::INVERTED) != 0 ? 1u : 0u;
    ctx.v0() = 0;
    if (r != inverted) return;
    flags_clear(obj, boxflag::INSIDE);
    ctx.v0() = 1;
}

// The entries the virtual base's table reaches the complete and deleting destructors (slots +0
// and +4, adjustment word 12) and the load (slot +44, adjustment word 52) through.
GUEST_FUNCTION_ENTRY_UNKNOWN(box_trigger_dtor_complete_vbase) { vbase_forward<entry::box_trigger_dtor_complete>(ctx, 12); }
GUEST_FUNCTION_ENTRY_UNKNOWN(box_trigger_dtor_delete_vbase) { vbase_forward<entry::box_trigger_dtor_delete>(ctx, 12); }
GUEST_FUNCTION_ENTRY_UNKNOWN(box_trigger_load_vbase) { vbase_forward<entry::box_trigger_load>(ctx, 52); }

// The words of the complete object's virtual-base table that reach these entries.
GUEST_IMAGE_SLOT(box_trigger_vbase_vtable, 0x00, box_trigger_dtor_complete_vbase)
GUEST_IMAGE_SLOT(box_trigger_vbase_vtable, 0x04, box_trigger_dtor_delete_vbase)
GUEST_IMAGE_SLOT(box_trigger_vbase_vtable, 0x2C, box_trigger_load_vbase)
// The words of the complete object's own table at the event trigger's enter and exit checks.
GUEST_IMAGE_SLOT(box_trigger_vtable, 0x3C, box_trigger_enter_check)
GUEST_IMAGE_SLOT(box_trigger_vtable, 0x40, box_trigger_exit_check)
