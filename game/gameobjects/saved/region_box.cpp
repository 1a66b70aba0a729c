// RegionBox: a game object that marks an axis-aligned box of the world with a few settings it
// only keeps, and a flag bit switched by messages 3 and 4. Every live box is in the region box
// table, which other code walks to test points against the boxes.
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/gameobjects/common/entries.h"
#include "game/gameobjects/saved/entries.h"
#include "game/gameobjects/saved/saved.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr u32 KIND_ON = 3, KIND_OFF = 4;
constexpr u32 BASE_RECORD_FROM = 4, BIT2_FROM = 3;
constexpr u32 KEPT_BITS = 0x3, KEPT_BITS_FROM_3 = 0x7;

void destroy(CpuContext& ctx, u32 obj) {
    set(obj, oroot::vtable, entry::region_box_vtable);
    gcall<entry::region_box_table_remove>(ctx, entry::region_box_table, obj);
    gcall<entry::object_dtor>(ctx, obj);
}
}  // namespace

// a0 object, a1 object id: the image's default bounds, settings 0; registered unless the id is
// taken or the object is on its way out.
GUEST_FUNCTION_ENTRY_UNKNOWN(region_box_ctor) {
    const u32 obj = ctx.a0();
    gcall<entry::object_base_ctor>(ctx, obj, ctx.a1());
    set(obj, oroot::vtable, entry::region_box_vtable);
    set(obj, oroot::type_id, rbox::TYPE_ID);
    for (u32 i = 0; i < 3; ++i) {
        wrf(obj + rbox::bounds + 8 * i, entry::region_box_min0.get());
        wrf(obj + rbox::bounds + 8 * i + 4, entry::region_box_max0.get());
    }
    set(obj, rbox::setting, 0.0f);
    set(obj, rbox::word_a, 0u);
    set(obj, rbox::word_b, 0u);
    set(obj, rbox::flags, 0u);
    id_table_insert(ctx, entry::region_box_table, obj, Flavour::game);
    gcall<entry::objmgr_idset_erase>(ctx, obj);
}
GUEST_FUNCTION(region_box_dtor, 0x0888BE78) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(region_box_dtor_delete) {
    const u32 obj = ctx.a0();
    destroy(ctx, obj);
    if (obj != 0) gcall<entry::cxx_operator_delete>(ctx, obj);
}

// a0 object; v0 the bytes of the raw form.
GUEST_FUNCTION_ENTRY_UNKNOWN(region_box_saved_size) {
    ctx.v0() = gcall<entry::object_base_saved_size>(ctx, ctx.a0()) + 4 + rbox::BLOCK_BYTES;
}
// a0 object, a1 cursor address: the version, the base record, the block of bounds and settings.
GUEST_FUNCTION_ENTRY_UNKNOWN(region_box_write_raw) {
    const u32 obj = ctx.a0(), cursor = ctx.a1();
    cursor_put32(cursor, rbox::VERSION);
    gcall<entry::object_base_write_at>(ctx, obj, cursor);
    cursor_copy_in(cursor, obj + rbox::bounds, rbox::BOUNDS_BYTES);
    cursor_copy_in(cursor, rbox::setting.at(obj), 4);
    cursor_copy_in(cursor, rbox::flags.at(obj), 4);
    cursor_copy_in(cursor, rbox::word_a.at(obj), 4);
    cursor_copy_in(cursor, rbox::word_b.at(obj), 4);
}
// a0 object, a1 cursor address. Before version 4 there is no base record; before version 3 the
// block's flag word gives only bits 0 and 1.
GUEST_FUNCTION_ENTRY_UNKNOWN(region_box_read_raw) {
    const u32 obj = ctx.a0(), cursor = ctx.a1();
    const u32 version = cursor_take32(cursor);
    if (static_cast<i32>(version) >= static_cast<i32>(BASE_RECORD_FROM)) gcall<entry::object_base_read_at>(ctx, obj, cursor);
    cursor_copy_out(cursor, obj + rbox::bounds, rbox::BOUNDS_BYTES);
    cursor_copy_out(cursor, rbox::setting.at(obj), 4);
    const u32 stored = cursor_take32(cursor);
    const u32 mask = static_cast<i32>(version) >= static_cast<i32>(BIT2_FROM) ? KEPT_BITS_FROM_3 : KEPT_BITS;
    set(obj, rbox::flags, (get(obj, rbox::flags) & ~mask) | (stored & mask));
    cursor_copy_out(cursor, rbox::word_a.at(obj), 4);
    cursor_copy_out(cursor, rbox::word_b.at(obj), 4);
}
// a0 object, a1 stream: the same fields; the whole flag word.
GUEST_ENTRY_RULE(region_box_save, calls stream_write_u32 * stream_write_f32_array_b stream_write_f32 stream_write_u32 stream_write_u32 stream_write_u32)
GUEST_FUNCTION_ENTRY_UNKNOWN(region_box_save) {
    const u32 obj = ctx.a0(), s = ctx.a1();
    gcall<entry::stream_write_u32>(ctx, s, rbox::VERSION);
    gcall<entry::object_base_write>(ctx, obj, s);
    gcall<entry::stream_write_f32_array_b>(ctx, s, obj + rbox::bounds);
    gcall<entry::stream_write_f32>(ctx, s, get(obj, rbox::setting));
    gcall<entry::stream_write_u32>(ctx, s, get(obj, rbox::flags));
    gcall<entry::stream_write_u32>(ctx, s, get(obj, rbox::word_a));
    gcall<entry::stream_write_u32>(ctx, s, get(obj, rbox::word_b));
}
// a0 object, a1 stream: a form before version 4 holds nothing after its version.
GUEST_FUNCTION_ENTRY_UNKNOWN(region_box_load) {
    const u32 obj = ctx.a0(), s = ctx.a1();
    if (static_cast<i32>(stream_word(ctx, s)) < static_cast<i32>(BASE_RECORD_FROM)) return;
    gcall<entry::object_base_read>(ctx, obj, s);
    gcall<entry::stream_read_word_loop>(ctx, s, obj + rbox::bounds);
    gcall<entry::stream_read_u32>(ctx, s, rbox::setting.at(obj));
    gcall<entry::stream_read_u32>(ctx, s, rbox::flags.at(obj));
    gcall<entry::stream_read_u32>(ctx, s, rbox::word_a.at(obj));
    gcall<entry::stream_read_u32>(ctx, s, rbox::word_b.at(obj));
}
// a0 object, a1 message; v0 1 when taken: kinds 3 and 4 set and clear the switched bit, the
// rest go to the game object's handler.
GUEST_FUNCTION_ENTRY_UNKNOWN(region_box_handle_message) {
    const u32 obj = ctx.a0(), m = ctx.a1();
    const u32 kind = m != 0 ? get(m, netmsg::kind) : 0u;
    if (m != 0 && (kind == KIND_ON || kind == KIND_OFF)) {
        const u32 f = get(obj, rbox::flags);
        set(obj, rbox::flags, kind == KIND_ON ? f | rbox::SWITCHED : f & ~rbox::SWITCHED);
        ctx.v0() = 1;
        return;
    }
    ctx.v0() = gcall<entry::object_handle_base_message>(ctx, obj, m);
}

// The words of the class's table at the object model's services.
GUEST_IMAGE_SLOT(region_box_vtable, 0x04, region_box_dtor_delete)
GUEST_IMAGE_SLOT(region_box_vtable, 0x0C, region_box_handle_message)
GUEST_IMAGE_SLOT(region_box_vtable, 0x2C, region_box_load)
GUEST_IMAGE_SLOT(region_box_vtable, 0x30, region_box_save)
GUEST_IMAGE_SLOT(region_box_vtable, 0x50, region_box_saved_size)
GUEST_IMAGE_SLOT(region_box_vtable, 0x54, region_box_write_raw)
GUEST_IMAGE_SLOT(region_box_vtable, 0x58, region_box_read_raw)
