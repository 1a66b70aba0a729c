// The replicated place marker (type 41): the place marker's twin on the replicated object base,
// which it holds as its virtual base at +56. Construction, the two destructors with the entries
// through which the virtual base's table reaches them, the level loader's creation, and the load
// of the stored form it shares with the place marker (its identity read as an object handle).
#include "game/flow/catalogue/entries.h"
#include "game/gameobjects/common/entries.h"
#include "game/gameobjects/common/entry_shapes.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/saved/entries.h"
#include "game/gameobjects/saved/marker_common.h"
#include "game/libcxx/cxx_new.h"
#include "game/objects/entries.h"
#include "game/replicated/base/entries.h"

namespace {
namespace npmark {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> flags;
constexpr u32 POSITION = 8;   // three floats
constexpr u32 ROTATION = 20;  // nine floats, row by row
constexpr u32 BASE_AT = 56;   // the replicated object part (36 bytes)
constexpr u32 size = 92;
static_assert(fields_fit(size, vtable, flags) && ROTATION + 4 * 9 == BASE_AT);
constexpr u32 BASE_SUB_AT = BASE_AT + 20;  // the part's own sub-object
constexpr u32 BASE_ID_NONE = 999;
constexpr VOff VT_LOAD = 0x1C_vb;  // the primary table's stream load
constexpr u32 HANDLE_SIZE = 12;    // two words and two bytes
}  // namespace npmark


void construct(CpuContext& ctx, u32 o, u32 id) {
    gcall<entry::replicated_base_ctor>(ctx, o + npmark::BASE_AT, npmark::BASE_ID_NONE);
    gcall<entry::object_virtual_ctor_id>(ctx, o, entry::net_place_marker_vtt, id);
    set(o, npmark::vtable, u32{entry::net_place_marker_vtable});
    wr32(o + npmark::BASE_AT, entry::net_place_marker_base_vtable);
    marker_default_place(o + npmark::POSITION, o + npmark::ROTATION);
    const u32 root = o + npmark::BASE_AT;
    set(root, oroot::flags, (get(root, oroot::flags) & ~oroot::TYPE_MASK) | marker::PLACE_TYPE);
    gcall<entry::active_set_client_insert>(ctx, entry::active_set_client, o);
}

void destroy(CpuContext& ctx, u32 o) {
    set(o, npmark::vtable, u32{entry::net_place_marker_vtable});
    wr32(o + npmark::BASE_AT, entry::net_place_marker_base_vtable);
    gcall<entry::active_set_client_remove>(ctx, entry::active_set_client, o);
    gcall<entry::object_virtual_dtor>(ctx, o, entry::net_place_marker_vtt);
    // The replicated part goes down in place, as its own destructor would take it.
    wr32(o + npmark::BASE_AT, entry::replicated_object_vtable);
    wr32(o + npmark::BASE_SUB_AT, entry::replicated_sub_base_vtable);
    wr32(o + npmark::BASE_AT, entry::object_root_vtable);
    gcall<entry::object_list_remove>(ctx, o + npmark::BASE_AT);
}

void load(CpuContext& ctx, u32 o, u32 s) {
    const u32 root = o + npmark::BASE_AT;
    marker_place_load(ctx, s, root, o + npmark::POSITION, o + npmark::ROTATION, [&] {
        GuestFrame handle(ctx, npmark::HANDLE_SIZE);
        for (u32 off = 0; off < npmark::HANDLE_SIZE; off += 4) wr32(handle.at(off), 0);
        gcall<entry::object_base_peek>(ctx, s, handle.base());
        set(root, oroot::ref_name, rd32(handle.at(0)));
        set(root, oroot::ref_category, rd32(handle.at(4)));
    });
}

constexpr u32 N_DTOR = 12, N_LOAD = 52;
}  // namespace

// a0 = object, a1 = object id.
GUEST_FUNCTION_ENTRY_UNKNOWN(net_place_marker_ctor) { construct(ctx, ctx.a0(), ctx.a1()); }
// a0 = object.
GUEST_FUNCTION_ENTRY_UNKNOWN(net_place_marker_dtor_complete) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(net_place_marker_dtor_delete) {
    const u32 o = ctx.a0();
    destroy(ctx, o);
    gcall<entry::cxx_operator_delete>(ctx, o);
}

// a0 = object id, a1 = the reading stream the level loader keeps over its record.
GUEST_FUNCTION_ENTRY_UNKNOWN(placed_object_create_43) {
    const u32 id = ctx.a0(), s = ctx.a1();
    const u32 o = gcall<entry::cxx_operator_new>(ctx, npmark::size);
    construct(ctx, o, id);
    gcall_virtual(ctx, o, npmark::VT_LOAD, s);
}

// a0 = object, a1 = stream.
GUEST_FUNCTION_ENTRY_UNKNOWN(net_place_marker_load) { load(ctx, ctx.a0(), ctx.a1()); }

// The entries of the virtual base's table.
GUEST_FUNCTION_ENTRY_UNKNOWN(net_place_marker_dtor_complete_vb) { vbase_forward<entry::net_place_marker_dtor_complete>(ctx, N_DTOR); }
GUEST_FUNCTION_ENTRY_UNKNOWN(net_place_marker_dtor_delete_vb) { vbase_forward<entry::net_place_marker_dtor_delete>(ctx, N_DTOR); }
GUEST_FUNCTION_ENTRY_UNKNOWN(net_place_marker_load_vb) { vbase_forward<entry::net_place_marker_load>(ctx, N_LOAD); }

GUEST_IMAGE_SLOT(net_place_marker_vtable, 0x1C, net_place_marker_load)
GUEST_IMAGE_SLOT(net_place_marker_base_vtable, 0x00, net_place_marker_dtor_complete_vb)
GUEST_IMAGE_SLOT(net_place_marker_base_vtable, 0x04, net_place_marker_dtor_delete_vb)
GUEST_IMAGE_SLOT(net_place_marker_base_vtable, 0x2C, net_place_marker_load_vb)
