// The point object (type 0x8025) and the linked point (type 0x803F): saved transforms that the
// level places and the game-type rules pick from. The point object adds nothing to its base but
// its listing in the point table; the linked point adds one id word, saved after the base with
// a version word in front of it.
//
// Neither keeps anything else: enabling, message handling and the transform's own state are the
// saved transform base's (game/gameobjects/saved).
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/gameobjects/saved/entries.h"
#include "game/libcxx/entries.h"
#include "game/logic/rules/entries.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/sides/entries.h"
#include "game/sides/objects/class_file.h"
#include "game/sides/objects/entries.h"

namespace {
constexpr u16 POINT_TYPE_ID = 0x8025, LINKED_TYPE_ID = 0x803F;
constexpr u32 POINT_SIZE = 108, LINKED_SIZE = 112;
constexpr Field<u32, 108> link_id;
constexpr u32 LINKED_VERSION = 1;
constexpr u32 TABLE_BUCKET_BITS = 4;

u32 points() { return entry::random_target_table; }
u32 linked() { return entry::linked_point_table; }

void point_ctor(CpuContext& ctx, u32 o, u32 id) {
    gcall<entry::saved_xform_ctor>(ctx, o, id);
    set(o, oroot::vtable, u32{entry::point_object_vtable});
    set(o, oroot::type_id, POINT_TYPE_ID);
    gcall<entry::point_table_insert>(ctx, points(), o);
}
void point_dtor(CpuContext& ctx, u32 o) {
    set(o, oroot::vtable, u32{entry::point_object_vtable});
    gcall<entry::point_table_remove>(ctx, points(), o);
    gcall<entry::saved_xform_dtor>(ctx, o);
}

void linked_ctor(CpuContext& ctx, u32 o, u32 id) {
    gcall<entry::saved_xform_ctor>(ctx, o, id);
    set(o, oroot::vtable, u32{entry::linked_point_vtable});
    set(o, link_id, OBJECT_ID_NONE);
    set(o, oroot::type_id, LINKED_TYPE_ID);
    gcall<entry::linked_point_table_insert>(ctx, linked(), o);
    gcall<entry::object_set_enabled>(ctx, o, 1u);
}
void linked_dtor(CpuContext& ctx, u32 o) {
    set(o, oroot::vtable, u32{entry::linked_point_vtable});
    gcall<entry::linked_point_table_remove>(ctx, linked(), o);
    gcall<entry::saved_xform_dtor>(ctx, o);
}
}  // namespace

// ---- The point object ---------------------------------------------------------------------------
// a0 object id (999: a new one): v0 = the new point.
GUEST_FUNCTION(point_object_create, 0x08BD736C) {
    const u32 id = ctx.a0();
    const u32 o = gcall<entry::cxx_operator_new>(ctx, POINT_SIZE);
    point_ctor(ctx, o, id);
    ctx.v0() = o;
}
// a0 point, a1 object id.
GUEST_FUNCTION(point_object_ctor, 0x08A16E7C) { point_ctor(ctx, ctx.a0(), ctx.a1()); }
// a0 point: the complete destructor; the deleting one frees the point afterwards.
GUEST_FUNCTION(point_object_dtor, 0x08A16EC4) { point_dtor(ctx, ctx.a0()); }
GUEST_FUNCTION(point_object_delete, 0x08A16F08) {
    const u32 o = ctx.a0();
    point_dtor(ctx, o);
    gcall<entry::cxx_operator_delete>(ctx, o);
}
GUEST_FUNCTION(point_object_enable, 0x08A16F54) { gcall<entry::object_set_enabled>(ctx, ctx.a0(), 1u); }
// a0 point, a1 message: the saved object's handling.
GUEST_FUNCTION(point_object_handle_message, 0x08A16F70) { ctx.v0() = gcall<entry::saved_object_handle_message>(ctx, ctx.a0(), ctx.a1()); }
// a0 point, a1 stream. The leading word is a version the class never looks at.
GUEST_FUNCTION(point_object_load, 0x08A16F8C) {
    const u32 o = ctx.a0(), s = ctx.a1();
    stream_word(ctx, s);
    gcall<entry::saved_xform_load>(ctx, o, s);
}
GUEST_FUNCTION(point_object_save, 0x08A16FD0) {
    const u32 o = ctx.a0(), s = ctx.a1();
    gcall<entry::stream_write_u32>(ctx, s, 0u);
    gcall<entry::saved_xform_save>(ctx, o, s);
}
// The colours, the class record and the point table of 16 buckets; destroying frees the table.
GUEST_STATIC_INIT(point_object_static_init, 0x08A17014, 0x08A171F0, 0x08A17210, 0x08A1717C, 0x08A171B4) {
    if (construct) {
        class_file_colours_put(entry::point_object_colours, entry::point_object_colour_scale.get());
        gcall<entry::type_id_register3>(ctx, u32{entry::point_object_type_record}, (u32)POINT_TYPE_ID, u32{entry::point_object_descriptor},
                                        guest_entry_address(entry::point_object_create), 0u);
        gcall<entry::point_table_init>(ctx, points(), TABLE_BUCKET_BITS);
        return;
    }
    class_file_table_release(ctx, points());
}

// ---- The linked point ---------------------------------------------------------------------------
// a0 creation argument (an object id): v0 = the new linked point.
GUEST_FUNCTION(linked_point_create, 0x08BD70A0) {
    const u32 id = ctx.a0();
    const u32 o = gcall<entry::cxx_operator_new>(ctx, LINKED_SIZE);
    linked_ctor(ctx, o, id);
    ctx.v0() = o;
}
GUEST_FUNCTION(linked_point_ctor, 0x08A16A90) { linked_ctor(ctx, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION(linked_point_dtor, 0x08A16AEC) { linked_dtor(ctx, ctx.a0()); }
GUEST_FUNCTION(linked_point_delete, 0x08A16B30) {
    const u32 o = ctx.a0();
    linked_dtor(ctx, o);
    gcall<entry::cxx_operator_delete>(ctx, o);
}
GUEST_FUNCTION(linked_point_enable, 0x08A16B7C) { gcall<entry::object_set_enabled>(ctx, ctx.a0(), 1u); }
GUEST_FUNCTION(linked_point_handle_message, 0x08A16B98) { ctx.v0() = gcall<entry::saved_object_handle_message>(ctx, ctx.a0(), ctx.a1()); }
// a0 linked point, a1 stream: the base, then the link id when the version word is 1 (any other
// version keeps the id it has and reads nothing more).
GUEST_REGION(linked_point_load, 0x08A16BB4, 0x08A16BF8) {
    using L = linked_point_load_label;
    switch (GUEST_LABEL(linked_point_load)) {
    case L::at_08A16BB4: {
        const u32 o = ctx.a0(), s = ctx.a1();
        gcall<entry::saved_xform_load>(ctx, o, s);
        if (stream_word(ctx, s) == LINKED_VERSION) gcall<entry::stream_read_u32>(ctx, s, link_id.at(o));
        break;
    }
    case L::at_08A16BF8: break;  // the shared return: the work is done
    }
}
GUEST_FUNCTION(linked_point_save, 0x08A16C18) {
    const u32 o = ctx.a0(), s = ctx.a1();
    gcall<entry::saved_xform_save>(ctx, o, s);
    gcall<entry::stream_write_u32>(ctx, s, LINKED_VERSION);
    gcall<entry::stream_write_u32>(ctx, s, get(o, link_id));
}
GUEST_STATIC_INIT(linked_point_static_init, 0x08A16C60, 0x08A16E3C, 0x08A16E5C, 0x08A16DC8, 0x08A16E00) {
    if (construct) {
        class_file_colours_put(entry::linked_point_colours, entry::linked_point_colour_scale.get());
        gcall<entry::type_id_register3>(ctx, u32{entry::linked_point_type_record}, (u32)LINKED_TYPE_ID,
                                        u32{entry::linked_point_descriptor}, guest_entry_address(entry::linked_point_create), 0u);
        gcall<entry::formation_table_init>(ctx, linked(), TABLE_BUCKET_BITS);
        return;
    }
    class_file_table_release(ctx, linked());
}
