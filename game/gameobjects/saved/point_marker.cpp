// The point marker (type 69): a game object holding a point and four more floats (a turn), filed
// in its class's id table for its whole life and kept in the object manager's set of enabled
// objects. Construction, the two destructors, the level loader's creation and the stored form.
#include "game/effects/render/entries.h"
#include "game/engine/streams.h"
#include "game/gameobjects/common/entries.h"
#include "game/gameobjects/saved/entries.h"
#include "game/gameobjects/saved/marker_common.h"
#include "game/libcxx/cxx_new.h"
#include "game/objects/entries.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
namespace ptmark {
constexpr u32 POSITION = gobj::size;    // three floats
constexpr u32 VALUES = POSITION + 12;  // four floats
constexpr u32 size = VALUES + 16;
static_assert(size == 88);
}  // namespace ptmark

void construct(CpuContext& ctx, u32 o, u32 id) {
    gcall<entry::object_base_ctor>(ctx, o, id);
    set(o, oroot::vtable, u32{entry::point_marker_vtable});
    set(o, oroot::flags, (get(o, oroot::flags) & ~oroot::TYPE_MASK) | marker::POINT_TYPE);
    gcall<entry::objmgr_idset_erase_in>(ctx, entry::replication_schedule, o);
    // Its place is left for the load.
    gcall<entry::fx_pose_objects_insert>(ctx, entry::fx_pose_objects, o);
}

void destroy(CpuContext& ctx, u32 o) {
    set(o, oroot::vtable, u32{entry::point_marker_vtable});
    gcall<entry::fx_pose_objects_remove>(ctx, entry::fx_pose_objects, o);
    gcall<entry::object_dtor>(ctx, o);
}
}  // namespace

// a0 = object, a1 = object id.
GUEST_FUNCTION_ENTRY_UNKNOWN(point_marker_ctor) { construct(ctx, ctx.a0(), ctx.a1()); }
// a0 = object.
GUEST_FUNCTION_ENTRY_UNKNOWN(point_marker_dtor) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(point_marker_dtor_delete) {
    const u32 o = ctx.a0();
    destroy(ctx, o);
    gcall<entry::cxx_operator_delete>(ctx, o);
}

// a0 = object id; v0 = the new marker (the level loader then runs its stream load).
GUEST_FUNCTION_ENTRY_UNKNOWN(placed_object_create_32) {
    const u32 id = ctx.a0();
    const u32 o = gcall<entry::cxx_operator_new>(ctx, ptmark::size);
    construct(ctx, o, id);
    ctx.v0() = o;
}

// a0 = object, a1 = stream. Every version reads the place; only version 0 lacks the reference.
GUEST_FUNCTION_ENTRY_UNKNOWN(point_marker_load) {
    const u32 o = ctx.a0(), s = ctx.a1();
    if (stream_word(ctx, s) != 0) gcall<entry::object_base_read>(ctx, o, s);
    gcall<entry::stream_read_vec3>(ctx, s, o + ptmark::POSITION);
    gcall<entry::stream_read_vec4>(ctx, s, o + ptmark::VALUES);
}
GUEST_ENTRY_RULE(point_marker_save, calls stream_write_u32 * stream_write_vec3 stream_write_vec4_f32)
GUEST_FUNCTION_ENTRY_UNKNOWN(point_marker_save) {
    const u32 o = ctx.a0(), s = ctx.a1();
    gcall<entry::stream_write_u32>(ctx, s, marker::POINT_VERSION);
    gcall<entry::object_base_write>(ctx, o, s);
    gcall<entry::stream_write_vec3>(ctx, s, o + ptmark::POSITION);
    gcall<entry::stream_write_vec4_f32>(ctx, s, o + ptmark::VALUES);
}

GUEST_IMAGE_SLOT(point_marker_vtable, 0x00, point_marker_dtor)
GUEST_IMAGE_SLOT(point_marker_vtable, 0x04, point_marker_dtor_delete)
GUEST_IMAGE_SLOT(point_marker_vtable, 0x2C, point_marker_load)
GUEST_IMAGE_SLOT(point_marker_vtable, 0x30, point_marker_save)
