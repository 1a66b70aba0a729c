// Point records: small polymorphic values that the type-51 holder owns and streams. Three
// classes, each growing the one before: a plain record (two floats and a flag word), a point
// (a place and a second vector) and an attached point (an offset from an object that the place
// follows). Each level streams under its own version word, and a record copies another one
// through that one's virtual getters, which is all cloning is.
//
// What the registers hold at the readers', the update's and the setter's inner labels is not
// known: entering at one is fatal.
#include "game/toolkit/toolkit.h"
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "game/players/point_records.h"

namespace pr = point_rec;

namespace {
// Virtual slots of the three classes that these routines go through.
constexpr VOff SLOT_CHANGED = 0x14_vb;
constexpr VOff SLOT_POSITION = 0x18_vb;
constexpr VOff SLOT_SECOND = 0x1C_vb;
constexpr VOff SLOT_FLAGS = 0x20_vb;
constexpr VOff SLOT_VALUE_B = 0x24_vb;
constexpr VOff SLOT_VALUE_A = 0x28_vb;
constexpr VOff SLOT_OFFSET = 0x34_vb;
constexpr VOff SLOT_ATTACHED_ID = 0x38_vb;
constexpr VOff SLOT_SET_OFFSET = 0x40_vb;
// A world object's place, asked of the base 12 bytes back.
constexpr VOff SLOT_WORLD_POSITION = 0x1C_vb;
constexpr u32 WORLD_BASE_BACK = 12;

void copy_vec3(u32 to, u32 from) { vec3_put(to, vec3_at(from)); }

void base_defaults(u32 r) {
    set(r, pr::vtable, entry::point_base_vtable);
    set(r, pr::value_a, 0.0f);
    set(r, pr::value_b, 0.0f);
    set(r, pr::flags, 0u);
}
void point_defaults(u32 r) {
    base_defaults(r);
    set(r, pr::vtable, entry::point_record_vtable);
    vec3_put(pr::position.at(r), Vec3{});
    vec3_put(pr::second.at(r), Vec3{});
}
void attached_defaults(u32 r) {
    point_defaults(r);
    set(r, pr::vtable, entry::attached_point_vtable);
    vec3_put(pr::offset.at(r), Vec3{});
    set(r, pr::attached_id, pr::NOT_ATTACHED);
}

void base_from(CpuContext& ctx, u32 r, u32 src) {
    set(r, pr::vtable, entry::point_base_vtable);
    set(r, pr::value_a, gcall_virtual_f(ctx, src, SLOT_VALUE_A));
    set(r, pr::value_b, gcall_virtual_f(ctx, src, SLOT_VALUE_B));
    set(r, pr::flags, gcall_virtual(ctx, src, SLOT_FLAGS));
}
void point_from(CpuContext& ctx, u32 r, u32 src) {
    base_from(ctx, r, src);
    set(r, pr::vtable, entry::point_record_vtable);
    copy_vec3(pr::position.at(r), gcall_virtual(ctx, src, SLOT_POSITION));
    copy_vec3(pr::second.at(r), gcall_virtual(ctx, src, SLOT_SECOND));
}
void attached_from(CpuContext& ctx, u32 r, u32 src) {
    point_from(ctx, r, src);
    set(r, pr::vtable, entry::attached_point_vtable);
    copy_vec3(pr::offset.at(r), gcall_virtual(ctx, src, SLOT_OFFSET));
    set(r, pr::attached_id, gcall_virtual(ctx, src, SLOT_ATTACHED_ID));
}

// A level's version word: true when the stream's is one this build can read.
bool version_ok(CpuContext& ctx, u32 s, u32 ours) { return stream_word(ctx, s) <= ours; }

void base_read(CpuContext& ctx, u32 r, u32 s) {
    if (!version_ok(ctx, s, entry::point_base_version.get())) return;
    gcall<entry::stream_read_u32>(ctx, s, pr::flags.at(r));
    gcall<entry::stream_read_u32>(ctx, s, pr::value_a.at(r));
    gcall<entry::stream_read_u32>(ctx, s, pr::value_b.at(r));
}
void base_write(CpuContext& ctx, u32 r, u32 s) {
    gcall<entry::stream_write_u32>(ctx, s, entry::point_base_version.get());
    gcall<entry::stream_write_u32>(ctx, s, get(r, pr::flags));
    gcall<entry::stream_write_f32>(ctx, s, get(r, pr::value_a));
    gcall<entry::stream_write_f32>(ctx, s, get(r, pr::value_b));
}
void point_read(CpuContext& ctx, u32 r, u32 s) {
    if (!version_ok(ctx, s, entry::point_record_version.get())) return;
    base_read(ctx, r, s);
    gcall<entry::stream_read_vec3>(ctx, s, pr::position.at(r));
    gcall<entry::stream_read_vec3>(ctx, s, pr::second.at(r));
}
void point_write(CpuContext& ctx, u32 r, u32 s) {
    gcall<entry::stream_write_u32>(ctx, s, entry::point_record_version.get());
    base_write(ctx, r, s);
    gcall<entry::stream_write_vec3>(ctx, s, pr::position.at(r));
    gcall<entry::stream_write_vec3>(ctx, s, pr::second.at(r));
}

// Where an object of the object-id table stands.
Vec3 world_position(CpuContext& ctx, u32 obj) {
    const u32 base = obj + rd32(rd32(obj) - WORLD_BASE_BACK);
    return vec3_at(gcall_virtual(ctx, base, SLOT_WORLD_POSITION));
}

void delete_after(CpuContext& ctx, u32 r, void (*dtor)(u32)) {
    dtor(r);
    gcall<entry::cxx_operator_delete>(ctx, r);
}
void base_dtor(u32 r) { set(r, pr::vtable, entry::point_base_vtable); }
void point_dtor(u32 r) {
    set(r, pr::vtable, entry::point_record_vtable);
    base_dtor(r);
}
void attached_dtor(u32 r) {
    set(r, pr::vtable, entry::attached_point_vtable);
    point_dtor(r);
}
}  // namespace

void point_record_make_default(u32 r, bool attached) {
    if (attached) attached_defaults(r);
    else point_defaults(r);
}

// ---- The plain record ------------------------------------------------------------------------------
GUEST_FUNCTION(point_base_ctor, 0x089F5A90) { base_defaults(ctx.a0()); }
// a0 record, a1 the record to copy.
GUEST_FUNCTION(point_base_ctor_from, 0x089F5AAC) { base_from(ctx, ctx.a0(), ctx.a1()); }
GUEST_COPIES(point_base_dtor, 0x089F5B20, 0x089F5B30) { base_dtor(ctx.a0()); }
GUEST_FUNCTION(point_base_delete, 0x089F5B40) { delete_after(ctx, ctx.a0(), base_dtor); }
// a0 record, a1 stream.
GUEST_REGION(point_base_read, 0x089F5B68, 0x089F5BB0) {
    switch (const point_base_read_label at = GUEST_LABEL(point_base_read)) {
    case point_base_read_label::at_089F5B68:
        base_read(ctx, ctx.a0(), ctx.a1());
        break;
    case point_base_read_label::at_089F5BB0:
        label_fatal(ctx, at);
    }
}
GUEST_FUNCTION(point_base_write, 0x089F5BE8) { base_write(ctx, ctx.a0(), ctx.a1()); }
// a0 record, a1 mask; v0 = 1 when any of the mask's bits is set in the flags.
GUEST_FUNCTION(point_record_has_flags, 0x089F5C48) { ctx.v0() = (get(ctx.a0(), pr::flags) & ctx.a1()) != 0 ? 1u : 0u; }
GUEST_FUNCTION(point_value_b_get, 0x08BD23E0) { ctx.setf(0, get(ctx.a0(), pr::value_b)); }
GUEST_FUNCTION(point_value_a_get, 0x08BD23E8) { ctx.setf(0, get(ctx.a0(), pr::value_a)); }
GUEST_FUNCTION(point_changed_nothing, 0x08BD2434) {}

// ---- The point ---------------------------------------------------------------------------------------
GUEST_COPIES(point_record_ctor, 0x089F5C58, 0x089F5CAC) { point_defaults(ctx.a0()); }
GUEST_COPIES(point_record_ctor_from, 0x089F5D00, 0x089F5DA4) { point_from(ctx, ctx.a0(), ctx.a1()); }
GUEST_COPIES(point_record_dtor, 0x089F5E48, 0x089F5E70) { point_dtor(ctx.a0()); }
GUEST_FUNCTION(point_record_delete, 0x089F5E98) { delete_after(ctx, ctx.a0(), point_dtor); }
GUEST_REGION(point_record_read, 0x089F5ED0, 0x089F5F18) {
    switch (const point_record_read_label at = GUEST_LABEL(point_record_read)) {
    case point_record_read_label::at_089F5ED0:
        point_read(ctx, ctx.a0(), ctx.a1());
        break;
    case point_record_read_label::at_089F5F18:
        label_fatal(ctx, at);
    }
}
GUEST_FUNCTION(point_record_write, 0x089F5F50) { point_write(ctx, ctx.a0(), ctx.a1()); }
// a0 record; v0 a new point copied from it.
GUEST_FUNCTION(point_record_clone, 0x08BD23F0) {
    const u32 src = ctx.a0();
    const u32 r = gcall<entry::cxx_operator_new>(ctx, pr::POINT_SIZE);
    point_from(ctx, r, src);
    ctx.v0() = r;
}
GUEST_FUNCTION(point_position_ptr, 0x08BD243C) { ctx.v0() = pr::position.at(ctx.a0()); }
GUEST_FUNCTION(point_second_ptr, 0x08BD2444) { ctx.v0() = pr::second.at(ctx.a0()); }
// a0 record, a1 three floats.
GUEST_FUNCTION(point_position_set, 0x08BD244C) { copy_vec3(pr::position.at(ctx.a0()), ctx.a1()); }
GUEST_FUNCTION(point_second_set, 0x08BD246C) {
    const u32 r = ctx.a0(), src = ctx.a1();
    for (u32 i = 0; i < 3; ++i) wr32(pr::second.at(r) + 4 * i, rd32(src + 4 * i));
}

// ---- The attached point --------------------------------------------------------------------------
GUEST_FUNCTION(attached_point_ctor, 0x089F5FB4) { attached_defaults(ctx.a0()); }
GUEST_FUNCTION(attached_point_ctor_from, 0x089F6000) { attached_from(ctx, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION(attached_point_dtor, 0x089F6084) { attached_dtor(ctx.a0()); }
GUEST_FUNCTION(attached_point_delete, 0x089F60AC) { delete_after(ctx, ctx.a0(), attached_dtor); }
GUEST_REGION(attached_point_read, 0x089F60E4, 0x089F612C) {
    switch (const attached_point_read_label at = GUEST_LABEL(attached_point_read)) {
    case attached_point_read_label::at_089F60E4: {
        const u32 r = ctx.a0(), s = ctx.a1();
        if (!version_ok(ctx, s, entry::attached_point_version.get())) break;
        point_read(ctx, r, s);
        gcall<entry::stream_read_vec3>(ctx, s, pr::offset.at(r));
        gcall<entry::stream_read_u32>(ctx, s, pr::attached_id.at(r));
        break;
    }
    case attached_point_read_label::at_089F612C:
        label_fatal(ctx, at);
    }
}
GUEST_FUNCTION(attached_point_write, 0x089F6164) {
    const u32 r = ctx.a0(), s = ctx.a1();
    gcall<entry::stream_write_u32>(ctx, s, entry::attached_point_version.get());
    point_write(ctx, r, s);
    gcall<entry::stream_write_vec3>(ctx, s, pr::offset.at(r));
    gcall<entry::stream_write_u32>(ctx, s, get(r, pr::attached_id));
}
GUEST_FUNCTION(attached_point_clone, 0x08BD2488) {
    const u32 src = ctx.a0();
    const u32 r = gcall<entry::cxx_operator_new>(ctx, pr::ATTACHED_SIZE);
    attached_from(ctx, r, src);
    ctx.v0() = r;
}
GUEST_FUNCTION(attached_offset_ptr, 0x08BD24CC) { ctx.v0() = pr::offset.at(ctx.a0()); }
GUEST_FUNCTION(attached_id_get, 0x08BD24D4) { ctx.v0() = get(ctx.a0(), pr::attached_id); }
GUEST_FUNCTION(attached_id_set, 0x08BD24DC) { set(ctx.a0(), pr::attached_id, ctx.a1()); }
GUEST_FUNCTION(attached_offset_set, 0x08BD24E4) { copy_vec3(pr::offset.at(ctx.a0()), ctx.a1()); }

// a0 record: its place moves with the object it hangs on; an object that is gone leaves the
// last place as it is.
GUEST_REGION(attached_point_update, 0x089F61C4, 0x089F6270) {
    switch (const attached_point_update_label at = GUEST_LABEL(attached_point_update)) {
    case attached_point_update_label::at_089F61C4: {
        const u32 r = ctx.a0();
        const u32 id = gcall_virtual(ctx, r, SLOT_ATTACHED_ID);
        if (id == pr::NOT_ATTACHED) break;
        const u32 obj = id_table_find(entry::object_id_table, id, true, Flavour::id_vbase);
        if (obj == 0) break;
        const Vec3 at_obj = world_position(ctx, obj);
        const Vec3 off = vec3_at(gcall_virtual(ctx, r, SLOT_OFFSET));
        vec3_put(pr::position.at(r), Vec3{at_obj.x + off.x, at_obj.y + off.y, at_obj.z + off.z});
        break;
    }
    case attached_point_update_label::at_089F6270:
        label_fatal(ctx, at);
    }
}

// a0 record, a1 a place in the world. A free point goes there; an attached one keeps its object
// and takes the offset that puts it there. Either way the record reports the change.
GUEST_REGION(attached_point_set_position, 0x089F6310, 0x089F63BC) {
    switch (const attached_point_set_position_label at = GUEST_LABEL(attached_point_set_position)) {
    case attached_point_set_position_label::at_089F6310: {
        const u32 r = ctx.a0(), place = ctx.a1();
        if (gcall_virtual(ctx, r, SLOT_ATTACHED_ID) == pr::NOT_ATTACHED) {
            copy_vec3(pr::position.at(r), place);
        } else if (const u32 obj = gcall<entry::id_table_find_vbase>(ctx, entry::object_id_table, get(r, pr::attached_id), 1u)) {
            const Vec3 w = vec3_at(place), o = world_position(ctx, obj);
            GuestFrame frame(ctx, 16);
            vec3_put(frame.at(0), Vec3{w.x - o.x, w.y - o.y, w.z - o.z});
            gcall_virtual(ctx, r, SLOT_SET_OFFSET, frame.at(0));
        }
        gcall_virtual(ctx, r, SLOT_CHANGED);
        break;
    }
    case attached_point_set_position_label::at_089F63BC:
        label_fatal(ctx, at);
    }
}

GUEST_STATIC_INIT(point_record_file_statics, 0x089F63FC, 0x089F64BC, -) {
    if (construct) store_scaled_colours(entry::point_record_colours, entry::point_record_colour_scale);
}
