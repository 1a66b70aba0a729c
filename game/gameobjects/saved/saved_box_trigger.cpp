// SavedBoxTrigger and SavedViewBoxTrigger: the saved event triggers whose volume is a list of
// oriented boxes, with the box triggers' inside bit, inverted and one-shot modes. The view class
// is placed by the level loader and can announce its own enabling and disabling.
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/gameobjects/saved/entries.h"
#include "game/gameobjects/saved/saved.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr VOff VT_DISABLE_HOOK = 0x78_vb, VT_FIRE = 0x94_vb, VT_INSIDE_TEST = 0x9C_vb;
constexpr u32 ON_TRIGGER_EVENT = 4;
constexpr i32 LIST_FIRST = 2, LIST_LAST = 4, ONE_BOX_WITH_ID = 1;
constexpr u32 KIND_ENABLE = 3, KIND_DISABLE = 4;

void type_put(u32 obj, u16 type) { set(obj, oroot::type_id, type); }
void flags_clear(u32 obj, u32 bits) { set(obj, sbt::flags, get(obj, sbt::flags) & ~bits); }
void boxes_free(CpuContext& ctx, u32 obj) {
    if (const u32 boxes = get(obj, sbt::boxes)) gcall<entry::cxx_operator_delete_array>(ctx, boxes);
}
// One box with the given bounds (or none: all 0) and the image's identity quaternion.
void one_box(CpuContext& ctx, u32 obj, const u32* bounds) {
    const u32 box = box_array_new(ctx, 1);
    box_default(box);
    for (u32 i = 0; bounds != nullptr && i < obox::BOUNDS_BYTES / 4; ++i) wr32(box + obox::bounds + 4 * i, bounds[i]);
    set(obj, sbt::count, 1);
    set(obj, sbt::boxes, box);
}
bool inverted(u32 obj) { return (get(obj, sbt::flags) & boxflag::INVERTED) != 0; }
void destroy(CpuContext& ctx, u32 obj) {
    set(obj, oroot::vtable, entry::saved_box_trigger_vtable);
    boxes_free(ctx, obj);
    set(obj, oroot::vtable, entry::saved_slots_vtable);
    gcall<entry::saved_object_dtor>(ctx, obj);
}
void view_destroy(CpuContext& ctx, u32 obj) {
    set(obj, oroot::vtable, entry::saved_view_box_trigger_vtable);
    gcall<entry::saved_box_trigger_dtor>(ctx, obj);
}
void post(CpuContext& ctx, u32 obj, u32 kind) {
    const u32 m = gcall<entry::netmsg_acquire>(ctx, kind, 0u, 0u, 0u);
    if (m == 0) return;
    set(m, netmsg::route, netmsg::ROUTE_OBJECTS);
    set(m, netmsg::id, get(obj, oroot::id));
    gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
}
void record_read(CpuContext& ctx, u32 obj, u32 id, u32 cursor) {
    gcall<entry::saved_slots_ctor_record>(ctx, obj, id, cursor);
    set(obj, oroot::vtable, entry::saved_box_trigger_vtable);
    type_put(obj, sbt::TYPE_ID);
    set(obj, sbt::count, 0);
    set(obj, sbt::boxes, 0u);
    const i32 version = static_cast<i32>(cursor_take32(cursor));
    if (version >= LIST_FIRST && version <= LIST_LAST) {
        set(obj, sbt::value, cursor_take32(cursor));
        set(obj, sbt::flags, cursor_take32(cursor));
        set(obj, sbt::other_id, cursor_take32(cursor));
        const u32 count = cursor_take32(cursor);
        if (version == LIST_FIRST) flags_clear(obj, boxflag::ONE_SHOT);
        if (box_count_from_record(cursor, count)) {
            set(obj, sbt::count, static_cast<i32>(count));
            set(obj, sbt::boxes, boxes_read_record(ctx, cursor, count));
        } else {
            one_box(ctx, obj, nullptr);
        }
    } else {
        u32 bounds[obox::BOUNDS_BYTES / 4];
        for (u32& b : bounds) b = cursor_take32(cursor);
        set(obj, sbt::value, cursor_take32(cursor));
        set(obj, sbt::flags, cursor_take32(cursor));
        set(obj, sbt::other_id, version == ONE_BOX_WITH_ID ? cursor_take32(cursor) : OBJECT_ID_NONE);
        one_box(ctx, obj, bounds);
    }
    if (version < static_cast<i32>(sbt::STREAM_VERSION)) flags_clear(obj, boxflag::INVERTED);
}
}  // namespace

// a0 object, a1 object id: one box with no extent.
GUEST_ENTRY_RULE(saved_box_trigger_ctor, call presence_volume_ctor 1, call presence_volume_ctor -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_box_trigger_ctor) {
    const u32 obj = ctx.a0();
    gcall<entry::saved_slots_ctor>(ctx, obj, ctx.a1());
    set(obj, oroot::vtable, entry::saved_box_trigger_vtable);
    type_put(obj, sbt::TYPE_ID);
    set(obj, sbt::other_id, OBJECT_ID_NONE);
    set(obj, sbt::flags, 0u);
    set(obj, sbt::value, 0u);
    one_box(ctx, obj, nullptr);
}
// a0 object, a1 object id, a2 cursor address: versions 2 to 4 hold a box list (version 2 never
// keeps the one-shot bit); version 1 one box and an id; any other version one box and no id.
// Before version 4 the inverted bit is never kept. A box count the rest of guest memory cannot
// hold is refused: the trigger keeps one default box.
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_box_trigger_ctor_record) { record_read(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }

// a0 object, a1 stream: the saved event trigger, version 4, the three words, the boxes.
GUEST_ENTRY_RULE(saved_box_trigger_save, call presence_volume_save 1)
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_box_trigger_save) {
    const u32 obj = ctx.a0(), s = ctx.a1();
    gcall<entry::saved_slots_save>(ctx, obj, s);
    gcall<entry::stream_write_u32>(ctx, s, sbt::STREAM_VERSION);
    gcall<entry::stream_write_u32>(ctx, s, get(obj, sbt::value));
    gcall<entry::stream_write_u32>(ctx, s, get(obj, sbt::flags));
    gcall<entry::stream_write_u32>(ctx, s, get(obj, sbt::other_id));
    const i32 count = get(obj, sbt::count);
    gcall<entry::stream_write_u32>(ctx, s, static_cast<u32>(count));
    boxes_write_stream(ctx, s, get(obj, sbt::boxes), count > 0 ? static_cast<u32>(count) : 0u);
}
// a0 object, a1 stream: the same read back; the flag word is kept whole whatever the version.
// The old boxes are replaced; a refused count leaves one default box.
GUEST_ENTRY_RULE(saved_box_trigger_load, call presence_volume_load 1)
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_box_trigger_load) {
    const u32 obj = ctx.a0(), s = ctx.a1();
    gcall<entry::saved_slots_load>(ctx, obj, s);
    stream_word(ctx, s);  // the version, not looked at
    gcall<entry::stream_read_u32>(ctx, s, sbt::value.at(obj));
    gcall<entry::stream_read_u32>(ctx, s, sbt::flags.at(obj));
    gcall<entry::stream_read_u32>(ctx, s, sbt::other_id.at(obj));
    const u32 count = stream_word(ctx, s);
    boxes_free(ctx, obj);
    if (box_count_from_stream(s, count)) {
        set(obj, sbt::count, static_cast<i32>(count));
        set(obj, sbt::boxes, box_array_new(ctx, count));
        boxes_read_stream(ctx, s, get(obj, sbt::boxes), count);
    } else {
        one_box(ctx, obj, nullptr);
    }
}
// a0 object, a1 cursor address: the raw form, the same bytes as the stream form.
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_box_trigger_write_raw) {
    const u32 obj = ctx.a0(), cursor = ctx.a1();
    gcall<entry::saved_slots_write_raw>(ctx, obj, cursor);
    cursor_put32(cursor, sbt::STREAM_VERSION);
    cursor_put32(cursor, get(obj, sbt::value));
    cursor_put32(cursor, get(obj, sbt::flags));
    cursor_put32(cursor, get(obj, sbt::other_id));
    const i32 count = get(obj, sbt::count);
    cursor_put32(cursor, static_cast<u32>(count));
    const u32 boxes = get(obj, sbt::boxes);
    for (i32 i = 0; i < count; ++i) cursor_copy_in(cursor, boxes + obox::size * static_cast<u32>(i), obox::size);
}
// a0 object; v0 the bytes of its raw form.
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_box_trigger_saved_size) {
    const u32 obj = ctx.a0();
    const i32 count = get(obj, sbt::count);
    ctx.v0() = gcall<entry::object_base_saved_size>(ctx, obj) + saved::FIXED_BYTES + saved_slots::OWN_BYTES + sbt::OWN_BYTES +
               obox::size * static_cast<u32>(count > 0 ? count : 0);
}
// a0 object, a1 point; v0 1 when one of its boxes holds the point.
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_box_trigger_point_inside) {
    const u32 obj = ctx.a0();
    ctx.v0() = boxes_contain_point(ctx, get(obj, sbt::boxes), get(obj, sbt::count), ctx.a1());
}
// a0 object: event 4, then a one-shot trigger's disable hook.
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_box_trigger_on_trigger) {
    const u32 obj = ctx.a0();
    gcall_virtual(ctx, obj, VT_FIRE, ON_TRIGGER_EVENT);
    if ((get(obj, sbt::flags) & boxflag::ONE_SHOT) != 0) gcall_virtual(ctx, obj, VT_DISABLE_HOOK);
}
// a0 object; v0 1 on the transition to inside (outside, for an inverted trigger).
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_box_trigger_enter_check) {
    const u32 obj = ctx.a0();
    ctx.v0() = 0;
    if ((get(obj, sbt::flags) & boxflag::INSIDE) != 0) return;
    const u32 r = gcall_virtual(ctx, obj, VT_INSIDE_TEST, 0u);
    ctx.v0() = 0;
    if (r == (inverted(obj) ? 1u : 0u)) return;
    set(obj, sbt::flags, get(obj, sbt::flags) | boxflag::INSIDE);
    ctx.v0() = 1;
}
// a0 object; v0 1 on the way back out.
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_box_trigger_exit_check) {
    const u32 obj = ctx.a0();
    ctx.v0() = 0;
    if ((get(obj, sbt::flags) & boxflag::INSIDE) == 0) return;
    const u32 r = gcall_virtual(ctx, obj, VT_INSIDE_TEST, 0u);
    ctx.v0() = 0;
    if (r != (inverted(obj) ? 1u : 0u)) return;
    flags_clear(obj, boxflag::INSIDE);
    ctx.v0() = 1;
}
// a0 object: the base-object destructor derived classes end in.
GUEST_FUNCTION(saved_box_trigger_dtor, 0x0888928C) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_box_trigger_dtor_complete) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_box_trigger_dtor_delete) {
    const u32 obj = ctx.a0();
    destroy(ctx, obj);
    if (obj != 0) gcall<entry::cxx_operator_delete>(ctx, obj);
}

// The level loader's creation routine of the saved view box trigger: a0 new object of 88 bytes,
// a1 object id, a2 cursor address. The box trigger's record, type 40, then a word not used.
GUEST_FUNCTION_ENTRY_UNKNOWN(placed_object_create_14) {
    const u32 obj = ctx.a0(), cursor = ctx.a2();
    record_read(ctx, obj, ctx.a1(), cursor);
    type_put(obj, sbt::VIEW_TYPE_ID);
    set(obj, oroot::vtable, entry::saved_view_box_trigger_vtable);
    cursor_skip(cursor, sbt::VIEW_EXTRA_BYTES);
}
// a0 object: an enable (kind 3) or disable (kind 4) request for itself, with no payload, on the
// objects' route, when the pool has a message.
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_view_box_trigger_post_enable) { post(ctx, ctx.a0(), KIND_ENABLE); }
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_view_box_trigger_post_disable) { post(ctx, ctx.a0(), KIND_DISABLE); }
// a0 object, a1 cursor address: the box trigger's raw form and a zero word.
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_view_box_trigger_write_raw) {
    const u32 cursor = ctx.a1();
    gcall<entry::saved_box_trigger_write_raw>(ctx, ctx.a0(), cursor);
    cursor_put32(cursor, 0u);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_view_box_trigger_saved_size) {
    ctx.v0() = gcall<entry::saved_box_trigger_saved_size>(ctx, ctx.a0()) + sbt::VIEW_EXTRA_BYTES;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_view_box_trigger_dtor_complete) { view_destroy(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_view_box_trigger_dtor_delete) {
    const u32 obj = ctx.a0();
    view_destroy(ctx, obj);
    if (obj != 0) gcall<entry::cxx_operator_delete>(ctx, obj);
}

// The words of the two classes' tables at the game object's interface positions and at the
// saved event trigger's enter and exit checks.
GUEST_IMAGE_SLOT(saved_box_trigger_vtable, 0x00, saved_box_trigger_dtor_complete)
GUEST_IMAGE_SLOT(saved_box_trigger_vtable, 0x04, saved_box_trigger_dtor_delete)
GUEST_IMAGE_SLOT(saved_box_trigger_vtable, 0x2C, saved_box_trigger_load)
GUEST_IMAGE_SLOT(saved_box_trigger_vtable, 0x30, saved_box_trigger_save)
GUEST_IMAGE_SLOT(saved_box_trigger_vtable, 0x50, saved_box_trigger_saved_size)
GUEST_IMAGE_SLOT(saved_box_trigger_vtable, 0x54, saved_box_trigger_write_raw)
GUEST_IMAGE_SLOT(saved_box_trigger_vtable, 0x88, saved_box_trigger_enter_check)
GUEST_IMAGE_SLOT(saved_box_trigger_vtable, 0x8C, saved_box_trigger_exit_check)
GUEST_IMAGE_SLOT(saved_view_box_trigger_vtable, 0x00, saved_view_box_trigger_dtor_complete)
GUEST_IMAGE_SLOT(saved_view_box_trigger_vtable, 0x04, saved_view_box_trigger_dtor_delete)
GUEST_IMAGE_SLOT(saved_view_box_trigger_vtable, 0x50, saved_view_box_trigger_saved_size)
GUEST_IMAGE_SLOT(saved_view_box_trigger_vtable, 0x54, saved_view_box_trigger_write_raw)
