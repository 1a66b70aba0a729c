// SavedXform: a saved object holding a position and a 3x3 rotation, the base of placed level
// objects that only need to be put somewhere. Live objects are kept in their own id table.
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/gameobjects/common/entries.h"
#include "game/gameobjects/saved/entries.h"
#include "game/gameobjects/saved/saved.h"
#include "game/libcxx/cxx_new.h"
#include "game/objects/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr u32 POSITION = 60, POSITION_BYTES = 12;
constexpr u32 ROTATION = 72, ROTATION_BYTES = 36;
constexpr u32 OWN_BYTES = 4 + POSITION_BYTES + ROTATION_BYTES;

void fields_read(u32 obj, u32 cursor) {
    cursor_skip(cursor, 4);
    cursor_copy_out(cursor, obj + POSITION, POSITION_BYTES);
    cursor_copy_out(cursor, obj + ROTATION, ROTATION_BYTES);
}
void destroy(CpuContext& ctx, u32 obj) {
    set(obj, oroot::vtable, entry::saved_xform_vtable);
    gcall<entry::saved_xform_table_remove>(ctx, entry::saved_xform_table, obj);
    gcall<entry::saved_object_dtor>(ctx, obj);
}
}  // namespace

// a0 object, a1 object id: at the origin, not rotated.
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_xform_ctor) {
    const u32 obj = ctx.a0();
    gcall<entry::saved_object_ctor>(ctx, obj, ctx.a1());
    set(obj, oroot::vtable, entry::saved_xform_vtable);
    for (u32 i = 0; i < 3; ++i) wrf(obj + POSITION + 4 * i, 0.0f);
    for (u32 i = 0; i < 9; ++i) wrf(obj + ROTATION + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
    gcall<entry::saved_xform_table_insert>(ctx, entry::saved_xform_table, obj);
}
// a0 object, a1 object id, a2 cursor address: the saved object's record, a word not used, the
// position and the rotation.
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_xform_ctor_record) {
    const u32 obj = ctx.a0(), cursor = ctx.a2();
    gcall<entry::saved_object_ctor_record>(ctx, obj, ctx.a1(), cursor);
    set(obj, oroot::vtable, entry::saved_xform_vtable);
    fields_read(obj, cursor);
    gcall<entry::saved_xform_table_insert>(ctx, entry::saved_xform_table, obj);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_xform_read_raw) {
    const u32 obj = ctx.a0(), cursor = ctx.a1();
    gcall<entry::saved_object_read_raw>(ctx, obj, cursor);
    fields_read(obj, cursor);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_xform_write_raw) {
    const u32 obj = ctx.a0(), cursor = ctx.a1();
    gcall<entry::saved_object_write_raw>(ctx, obj, cursor);
    cursor_put32(cursor, 0u);
    cursor_copy_in(cursor, obj + POSITION, POSITION_BYTES);
    cursor_copy_in(cursor, obj + ROTATION, ROTATION_BYTES);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_xform_saved_size) {
    ctx.v0() = gcall<entry::object_base_saved_size>(ctx, ctx.a0()) + saved::FIXED_BYTES + OWN_BYTES;
}
// a0 object, a1 stream: the saved object, a version word of 0, the position and the rotation.
GUEST_ENTRY_RULE(saved_xform_save, calls * stream_write_u32 stream_write_vec3 stream_write_f32_array)
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_xform_save) {
    const u32 obj = ctx.a0(), s = ctx.a1();
    gcall<entry::saved_object_save>(ctx, obj, s);
    gcall<entry::stream_write_u32>(ctx, s, 0u);
    gcall<entry::stream_write_vec3>(ctx, s, obj + POSITION);
    gcall<entry::stream_write_f32_array>(ctx, s, obj + ROTATION);
}
// a0 object, a1 stream: the same read back; the version word is not looked at.
GUEST_ENTRY_RULE(saved_xform_load, call linked_point_load 1, call point_object_load -1, calls * stream_read_u32 stream_read_vec3 stream_read_f32_array)
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_xform_load) {
    const u32 obj = ctx.a0(), s = ctx.a1();
    gcall<entry::saved_object_load>(ctx, obj, s);
    stream_word(ctx, s);  // the version, not looked at
    gcall<entry::stream_read_vec3>(ctx, s, obj + POSITION);
    gcall<entry::stream_read_f32_array>(ctx, s, obj + ROTATION);
}
// a0 object: the base-object destructor derived classes end in.
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_xform_dtor) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_xform_dtor_complete) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_xform_dtor_delete) {
    const u32 obj = ctx.a0();
    destroy(ctx, obj);
    if (obj != 0) gcall<entry::cxx_operator_delete>(ctx, obj);
}

// The words of the class's table at the object model's services.
GUEST_IMAGE_SLOT(saved_xform_vtable, 0x00, saved_xform_dtor_complete)
GUEST_IMAGE_SLOT(saved_xform_vtable, 0x04, saved_xform_dtor_delete)
GUEST_IMAGE_SLOT(saved_xform_vtable, 0x2C, saved_xform_load)
GUEST_IMAGE_SLOT(saved_xform_vtable, 0x30, saved_xform_save)
GUEST_IMAGE_SLOT(saved_xform_vtable, 0x50, saved_xform_saved_size)
GUEST_IMAGE_SLOT(saved_xform_vtable, 0x54, saved_xform_write_raw)
GUEST_IMAGE_SLOT(saved_xform_vtable, 0x58, saved_xform_read_raw)
