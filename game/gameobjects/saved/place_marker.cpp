// The place marker (type 41): a plain game object holding a named place of the level, a position
// and a rotation, filed in its class's id table for its whole life. Construction, the two
// destructors, the level loader's creation from a record, and the stored form.
#include "game/engine/streams.h"
#include "game/flow/catalogue/entries.h"
#include "game/gameobjects/common/entries.h"
#include "game/gameobjects/saved/entries.h"
#include "game/gameobjects/saved/marker_common.h"
#include "game/libcxx/cxx_new.h"
#include "game/objects/entries.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
namespace pmark {
constexpr u32 POSITION = gobj::size;                    // three floats
constexpr u32 ROTATION = POSITION + 4 * 3;              // nine floats, row by row
constexpr u32 size = ROTATION + 4 * 9;
static_assert(size == 108);
constexpr VOff VT_LOAD = 0x2C_vb;
}  // namespace pmark

void construct(CpuContext& ctx, u32 o, u32 id) {
    gcall<entry::object_base_ctor>(ctx, o, id);
    set(o, oroot::vtable, u32{entry::place_marker_vtable});
    marker_default_place(o + pmark::POSITION, o + pmark::ROTATION);
    set(o, oroot::flags, (get(o, oroot::flags) & ~oroot::TYPE_MASK) | marker::PLACE_TYPE);
    gcall<entry::objmgr_idset_erase_in>(ctx, entry::replication_schedule, o);
    // Out of the object manager's set of enabled objects again.
    gcall<entry::object_set_enabled>(ctx, o, 1u);
    gcall<entry::active_set_host_insert>(ctx, entry::active_set_host, o);
}

void destroy(CpuContext& ctx, u32 o) {
    set(o, oroot::vtable, u32{entry::place_marker_vtable});
    gcall<entry::active_set_host_remove>(ctx, entry::active_set_host, o);
    gcall<entry::object_dtor>(ctx, o);
}

void load(CpuContext& ctx, u32 o, u32 s) {
    marker_place_load(ctx, s, o, o + pmark::POSITION, o + pmark::ROTATION, [&] { gcall<entry::object_base_read>(ctx, o, s); });
}

// Runs the object's own stream load (its slot +44) on a reading cursor stream over `cursor`.
void load_at_cursor(CpuContext& ctx, u32 o, u32 cursor) {
    GuestFrame frame(ctx, cursorstream::size);
    cursor_stream_make(frame.base(), cursor, true);
    gcall_virtual(ctx, o, pmark::VT_LOAD, frame.base());
    gcall<entry::stream_dtor>(ctx, frame.base());
}
}  // namespace

// a0 = object, a1 = object id.
GUEST_FUNCTION_ENTRY_UNKNOWN(place_marker_ctor) { construct(ctx, ctx.a0(), ctx.a1()); }
// a0 = object.
GUEST_FUNCTION_ENTRY_UNKNOWN(place_marker_dtor) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(place_marker_dtor_delete) {
    const u32 o = ctx.a0();
    destroy(ctx, o);
    gcall<entry::cxx_operator_delete>(ctx, o);
}

// a0 = object id, a1 = address of the level record's cursor word: a new marker reads its record.
// (The level loader uses no result.)
GUEST_FUNCTION_ENTRY_UNKNOWN(placed_object_create_15) {
    const u32 id = ctx.a0(), cursor = ctx.a1();
    const u32 o = gcall<entry::cxx_operator_new>(ctx, pmark::size);
    construct(ctx, o, id);
    load_at_cursor(ctx, o, cursor);
}

// a0 = object, a1 = stream.
GUEST_ENTRY_RULE(place_marker_save, calls stream_write_u32 * stream_write_vec3 stream_write_f32_array)
GUEST_FUNCTION_ENTRY_UNKNOWN(place_marker_save) {
    const u32 o = ctx.a0(), s = ctx.a1();
    gcall<entry::stream_write_u32>(ctx, s, marker::PLACE_VERSION);
    gcall<entry::object_base_write>(ctx, o, s);
    gcall<entry::stream_write_vec3>(ctx, s, o + pmark::POSITION);
    gcall<entry::stream_write_f32_array>(ctx, s, o + pmark::ROTATION);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(place_marker_load) { load(ctx, ctx.a0(), ctx.a1()); }

// a0 = object, a1 = address of a cursor word: the stored form read at that cursor.
GUEST_FUNCTION_ENTRY_UNKNOWN(place_marker_read_raw) {
    const u32 o = ctx.a0(), cursor = ctx.a1();
    GuestFrame frame(ctx, cursorstream::size);
    cursor_stream_make(frame.base(), cursor, true);
    gcall_virtual(ctx, o, pmark::VT_LOAD, frame.base());
}

GUEST_IMAGE_SLOT(place_marker_vtable, 0x00, place_marker_dtor)
GUEST_IMAGE_SLOT(place_marker_vtable, 0x04, place_marker_dtor_delete)
GUEST_IMAGE_SLOT(place_marker_vtable, 0x2C, place_marker_load)
GUEST_IMAGE_SLOT(place_marker_vtable, 0x30, place_marker_save)
GUEST_IMAGE_SLOT(place_marker_vtable, 0x58, place_marker_read_raw)
