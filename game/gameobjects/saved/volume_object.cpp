// The volume object (type 0x20): a saved object that owns a render-data holder of shapes and
// answers whether a point falls inside any of them, with three saved values of its own. The level
// loader never makes one directly; a replicated gameplay class builds on it. Its other name, in
// the descriptions of that class, is the type-0x20 base (`type20_base_*`, and
// `type20_region_contains` for the point test).
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/gameobjects/saved/entries.h"
#include "game/gameobjects/saved/saved.h"
#include "game/libcxx/cxx_new.h"
#include "game/models/entries.h"
#include "game/models/render_data.h"
#include "game/objects/entries.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/toolkit/toolkit.h"

namespace {
namespace volobj {
constexpr Field<u32, 60> value_word;
constexpr Field<u32, 64> shapes;
constexpr Field<float, 68> value;
constexpr Field<u32, 72> flags;
constexpr u32 size = 76;
static_assert(fields_fit(size, value_word, shapes, value, flags));
constexpr u16 TYPE_ID = 0x20;
constexpr u32 VERSION = 1;
constexpr u32 LEGACY_DROPPED = 0x3u;  // bits a version-0 record clears
constexpr u32 CHECKS_OFF = 0x9u;      // both set: no condition check
constexpr u32 LEGACY_SHAPE_BYTES = 40;
}  // namespace volobj
constexpr VOff VT_CHECK_A = 0x88_vb, VT_HOLDER_DELETE = 0x04_vb;

bool running(u32 obj) { return (get(obj, saved::flags) & saved::ENABLED) != 0; }

void destroy(CpuContext& ctx, u32 obj) {
    set(obj, oroot::vtable, entry::volume_object_vtable);
    if (const u32 h = get(obj, volobj::shapes)) {
        gcall_virtual(ctx, h, VT_HOLDER_DELETE);
        set(obj, volobj::shapes, 0u);
    }
    gcall<entry::saved_object_dtor>(ctx, obj);
}

void save(CpuContext& ctx, u32 obj, u32 s) {
    gcall<entry::saved_object_save>(ctx, obj, s);
    gcall<entry::stream_write_u32>(ctx, s, volobj::VERSION);
    gcall<entry::stream_write_u32>(ctx, s, get(obj, volobj::value_word));
    gcall<entry::stream_write_u32>(ctx, s, get(obj, volobj::flags));
    gcall<entry::stream_write_f32>(ctx, s, get(obj, volobj::value));
    gcall<entry::renderdata_holder_write>(ctx, get(obj, volobj::shapes), s);
}
}  // namespace

// Where the class's table of the image keeps the saved object's operations that it replaces.
GUEST_IMAGE_SLOT(volume_object_vtable, 0x04, volume_object_dtor_delete)
GUEST_IMAGE_SLOT(volume_object_vtable, 0x2C, volume_object_load)
GUEST_IMAGE_SLOT(volume_object_vtable, 0x30, volume_object_save)
GUEST_IMAGE_SLOT(volume_object_vtable, 0x50, volume_object_saved_size)
GUEST_IMAGE_SLOT(volume_object_vtable, 0x54, volume_object_serialise)

// a0 object, a1 object id: an empty holder of its own and every value 0. (type20_base_ctor)
GUEST_FUNCTION_ENTRY_UNKNOWN(volume_object_ctor) {
    const u32 obj = ctx.a0();
    gcall<entry::saved_object_ctor>(ctx, obj, ctx.a1());
    set(obj, oroot::vtable, entry::volume_object_vtable);
    set(obj, oroot::flags, (get(obj, oroot::flags) & ~oroot::TYPE_MASK) | volobj::TYPE_ID);
    set(obj, volobj::value_word, 0u);
    const u32 h = gcall<entry::cxx_operator_new>(ctx, rd_holder::size);
    gcall<entry::renderdata_holder_ctor>(ctx, h);
    set(obj, volobj::shapes, h);
    set(obj, volobj::value, 0.0f);
    set(obj, volobj::flags, 0u);
    ctx.v0() = obj;
}

// a0 object: the holder goes with its shapes, then the saved object. (type20_base_dtor)
GUEST_FUNCTION(volume_object_dtor, 0x08890558) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(volume_object_dtor_delete) {
    const u32 obj = ctx.a0();
    destroy(ctx, obj);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}

// a0 object: the disable sets the running bit (and tells the object manager the object is not
// enabled), the enable clears it; the saved object's own switches do exactly that, under the
// opposite names.
GUEST_FUNCTION_ENTRY_UNKNOWN(volume_object_disable) { gcall<entry::saved_object_set_bit3>(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(volume_object_enable) { gcall<entry::saved_object_clear_bit3>(ctx, ctx.a0()); }

// a0 object: while running, the first condition is asked (its answer is not wanted) unless both
// of the flag bits that turn the check off are set.
GUEST_FUNCTION_ENTRY_UNKNOWN(volume_object_check_flags) {
    const u32 obj = ctx.a0();
    if (!running(obj) || (get(obj, volobj::flags) & volobj::CHECKS_OFF) == volobj::CHECKS_OFF) return;
    gcall_virtual(ctx, obj, VT_CHECK_A);
}

// a0 object, a1 point (three floats); v0 1 when one of the shapes holds it.
// (type20_region_contains)
GUEST_FUNCTION_ENTRY_UNKNOWN(volume_object_contains) {
    ctx.v0() = gcall<entry::renderdata_holder_contains_point>(ctx, get(ctx.a0(), volobj::shapes), ctx.a1());
}

// a0 object, a1 stream: the saved object, version 1, the value word, the flags, the value and
// the holder's shapes. (type20_base_save)
GUEST_FUNCTION_ENTRY_UNKNOWN(volume_object_save) { save(ctx, ctx.a0(), ctx.a1()); }

// a0 object, a1 stream: the same read back. Version 0 keeps a shape count of its own before the
// value and the shapes in their oldest form, and drops flag bits 0 and 1. That count comes from
// the stream: a count the stream cannot hold, or past the holder's own limit, loads no shapes.
// (type20_base_load)
GUEST_ENTRY_RULE(volume_object_load, call timed_hit_zone_load 2, call timed_hit_zone_load -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(volume_object_load) {
    const u32 obj = ctx.a0(), s = ctx.a1();
    gcall<entry::saved_object_load>(ctx, obj, s);
    const u32 version = stream_word(ctx, s);
    gcall<entry::stream_read_u32>(ctx, s, volobj::value_word.at(obj));
    gcall<entry::stream_read_u32>(ctx, s, volobj::flags.at(obj));
    u32 legacy = 0;
    if (version == 0) {
        legacy = stream_word(ctx, s);
    }
    gcall<entry::stream_read_u32>(ctx, s, volobj::value.at(obj));
    const u32 h = get(obj, volobj::shapes);
    if (version != 0) {
        gcall<entry::renderdata_holder_load>(ctx, h, s);
        return;
    }
    const u32 fits = stream_bytes_left(s) / volobj::LEGACY_SHAPE_BYTES;
    if (legacy > fits || legacy > rd_holder::MAX_STREAM_ENTRIES) {
        log_printf("volume object: %u old shapes do not fit the stream; none loaded", legacy);
        legacy = 0;
    }
    gcall<entry::renderdata_holder_load_boxes>(ctx, h, s, legacy);
    set(obj, volobj::flags, get(obj, volobj::flags) & ~volobj::LEGACY_DROPPED);
}

// a0 object; v0 the bytes its save writes.
GUEST_FUNCTION_ENTRY_UNKNOWN(volume_object_saved_size) {
    const u32 obj = ctx.a0();
    ctx.v0() = counted_bytes(ctx, [&](u32 s) { save(ctx, obj, s); });
}

// a0 object, a1 cursor word: the save, written at the cursor.
GUEST_FUNCTION_ENTRY_UNKNOWN(volume_object_serialise) {
    const u32 obj = ctx.a0();
    GuestFrame frame(ctx, cursorstream::size);
    cursor_stream_make(frame.base(), ctx.a1(), false);
    save(ctx, obj, frame.base());
}
