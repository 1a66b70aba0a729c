// The view box trigger (type 40): a box trigger that counts as occupied when some active render
// view has its camera inside one of the boxes, so its events fire as a view's camera enters or
// leaves them. The level loader builds it in the replicated phase from a record.
#include "game/gameobjects/common/entry_shapes.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/saved/entries.h"
#include "game/gameobjects/saved/saved.h"
#include "game/libcxx/cxx_new.h"
#include "game/objects/entries.h"
#include "game/platform/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/replicated/base/entries.h"

namespace {
namespace vbt {
constexpr u32 size = btrig::size + oroot::size + 16;  // the box trigger, then the 36-byte virtual base
static_assert(size == 72);
constexpr u32 ROOT_AT = btrig::size;
constexpr u16 TYPE_ID = 40;
constexpr u32 UNUSED_RECORD_BYTES = 4;
constexpr u32 REPLICATED_SUB_AT = 20;
constexpr VOff VT_EXIT_ACTION = 0x30_vb;
}  // namespace vbt

// One render view's record: its camera position first, its active byte near the end.
namespace rview {
constexpr u32 position = 0;
constexpr Field<u8, 280> active;
constexpr u32 size = 284;
static_assert(fields_fit(size, active));
}  // namespace rview

// Makes view `i` the current one, as the render device's own selection does.
void view_select(u32 i) {
    entry::view_index.set(i);
    entry::view_select_bit.set(static_cast<u8>(guest_sll(1u, i)));
    entry::view_current.set(entry::view_records + rview::size * i);
    entry::view_dirty.set(1);
}

u32 views_inside(CpuContext& ctx, u32 obj) {
    if (static_cast<i32>(entry::view_count.get()) <= 0) return 0;
    // The count is read again on every pass, as a callee may change it; the index is a view
    // number, so no more passes than that can run.
    for (u32 i = 0; static_cast<i32>(i) < static_cast<i32>(entry::view_count.get()); ++i) {
        if (i != entry::view_index.get()) view_select(i);
        const u32 view = entry::view_current.get();
        if (get(view, rview::active) != 0 && gcall<entry::box_trigger_point_inside>(ctx, obj, view + rview::position) == 1) return 1;
    }
    return 0;
}

void destroy(CpuContext& ctx, u32 obj) {
    set(obj, switchable::vtable, u32{entry::view_box_trigger_vtable});
    set(obj + vbt::ROOT_AT, oroot::vtable, u32{entry::view_box_trigger_vbase_vtable});
    gcall<entry::box_trigger_dtor>(ctx, obj, entry::view_box_trigger_box_vtt);
    const u32 root = obj + vbt::ROOT_AT;
    wr32(root + vbt::REPLICATED_SUB_AT, entry::replicated_sub_base_vtable);
    set(root, oroot::vtable, entry::replicated_object_vtable);
    gcall<entry::object_base_dtor>(ctx, root);
}
}  // namespace

// The loader's routine of the view box trigger: a0 new object of 72 bytes, a1 object id, a2
// cursor address. The replicated base, the box trigger's record, type 40, then a word not used.
GUEST_FUNCTION_ENTRY_UNKNOWN(placed_object_create_42) {
    const u32 obj = ctx.a0(), id = ctx.a1(), cursor = ctx.a2();
    gcall<entry::replicated_base_ctor>(ctx, obj + vbt::ROOT_AT, OBJECT_ID_NONE);
    gcall<entry::box_trigger_ctor_record>(ctx, obj, entry::view_box_trigger_box_vtt, id, cursor);
    set(obj, switchable::vtable, u32{entry::view_box_trigger_vtable});
    set(obj + vbt::ROOT_AT, oroot::vtable, u32{entry::view_box_trigger_vbase_vtable});
    const u32 root = obj + vbt::ROOT_AT;
    set(root, oroot::flags, (get(root, oroot::flags) & ~oroot::TYPE_MASK) | vbt::TYPE_ID);
    cursor_skip(cursor, vbt::UNUSED_RECORD_BYTES);
}
// a0 object; v0 1 when an active view's camera is in a box (that view is left current), else 0
// (the last view looked at is left current).
GUEST_FUNCTION_ENTRY_UNKNOWN(view_box_trigger_views_inside) { ctx.v0() = views_inside(ctx, ctx.a0()); }
// a0 object: the event trigger's frame update; a trigger disabled while a camera was inside
// then runs its exit action once.
GUEST_FUNCTION_ENTRY_UNKNOWN(view_box_trigger_update) {
    const u32 obj = ctx.a0();
    gcall<entry::event_trigger_update>(ctx, obj);
    if ((get(obj, btrig::flags) & boxflag::INSIDE) == 0) return;
    if ((get(obj, switchable::flags) & switchable::ENABLED) != 0) return;
    set(obj, btrig::flags, get(obj, btrig::flags) & ~boxflag::INSIDE);
    gcall_virtual(ctx, obj, vbt::VT_EXIT_ACTION);
}
// a0 object.
GUEST_FUNCTION_ENTRY_UNKNOWN(view_box_trigger_dtor_complete) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(view_box_trigger_dtor_delete) {
    const u32 obj = ctx.a0();
    destroy(ctx, obj);
    if (obj != 0) gcall<entry::cxx_operator_delete>(ctx, obj);
}
// The entries the virtual base's table reaches the two destructors through (slots +0 and +4,
// adjustment word 12).
GUEST_FUNCTION_ENTRY_UNKNOWN(view_box_trigger_dtor_complete_vbase) { vbase_forward<entry::view_box_trigger_dtor_complete>(ctx, 12); }
GUEST_FUNCTION_ENTRY_UNKNOWN(view_box_trigger_dtor_delete_vbase) { vbase_forward<entry::view_box_trigger_dtor_delete>(ctx, 12); }

GUEST_IMAGE_SLOT(view_box_trigger_vbase_vtable, 0x00, view_box_trigger_dtor_complete_vbase)
GUEST_IMAGE_SLOT(view_box_trigger_vbase_vtable, 0x04, view_box_trigger_dtor_delete_vbase)
// The box trigger's inside test in the class's own table.
GUEST_IMAGE_SLOT(view_box_trigger_vtable, 0x4C, view_box_trigger_views_inside)
