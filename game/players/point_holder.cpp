// Type 51: an object of two halves that carries one point record. The instance half is a box
// zone (a replicated object underneath) owning a point or an attached point; registry B creates
// it. The class half is the box zone's saved side, kept in registry A, that streams its
// partner's record after its own base's data so a save keeps it, and skips that record again
// when it is read back. Each half keeps its live objects in its own id table; the two files'
// statics register the type and build the tables.
//
// What the registers hold at the inner labels of these routines is not known: entering at one
// is fatal.
#include "game/toolkit/toolkit.h"
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/gameobjects/saved/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/libcxx/cxx_new.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/players/entries.h"
#include "game/players/point_records.h"
#include "game/replicated/base/entries.h"

namespace {
constexpr u32 TYPE_51 = 51;
constexpr u32 KIND_NONE = 0, KIND_POINT = 1, KIND_ATTACHED = 2;
constexpr u32 TABLE_8_BUCKETS = 3;

namespace holder {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 28> kind;
constexpr Field<u32, 32> record;
constexpr u32 vbase = 36;  // the replicated object
constexpr u32 size = 72;
static_assert(fields_fit(size, vtable, kind, record));
}  // namespace holder

namespace pclass {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> id;
constexpr Field<u16, 8> type_id;
constexpr u32 size = 60;
static_assert(fields_fit(size, vtable, id, type_id));
}  // namespace pclass

// Virtual slots: a record's deleting destructor, read and write; the holder's set-up.
constexpr VOff SLOT_DELETE = 0x4_vb;
constexpr VOff SLOT_READ = 0xC_vb;
constexpr VOff SLOT_WRITE = 0x10_vb;
constexpr VOff SLOT_SETUP = 0x1C_vb;

u32 make_record(CpuContext& ctx, u32 kind) {
    if (kind != KIND_POINT && kind != KIND_ATTACHED) return 0;
    const bool attached = kind == KIND_ATTACHED;
    const u32 r = gcall<entry::cxx_operator_new>(ctx, attached ? point_rec::ATTACHED_SIZE : point_rec::POINT_SIZE);
    point_record_make_default(r, attached);
    return r;
}

void holder_destroy(CpuContext& ctx, u32 h) {
    set(h, holder::vtable, entry::point_holder_vtable);
    wr32(h + holder::vbase, entry::point_holder_root_vtable);
    id_table_remove(ctx, entry::point_holder_table, h, Flavour::shared);
    if (const u32 r = get(h, holder::record)) gcall_virtual(ctx, r, SLOT_DELETE);
    // The zone part is torn down with the same VTT its constructor was handed.
    gcall<entry::box_zone_dtor>(ctx, h, u32{entry::point_holder_descriptor});
    replicated_base_teardown(ctx, h + holder::vbase);
}

void class_destroy(CpuContext& ctx, u32 o) {
    id_table_remove(ctx, entry::point_class_table, o, Flavour::game);
    gcall<entry::saved_box_zone_dtor>(ctx, o);
}
}  // namespace

// ---- The instance half -----------------------------------------------------------------------------
// a0 object, a1 the creation argument.
GUEST_FUNCTION(point_holder_ctor, 0x089F64DC) {
    const u32 h = ctx.a0(), arg = ctx.a1();
    gcall<entry::replicated_base_ctor>(ctx, h + holder::vbase, OBJECT_ID_NONE);
    gcall<entry::box_zone_ctor>(ctx, h, u32{entry::point_holder_descriptor}, arg);
    set(h, holder::vtable, entry::point_holder_vtable);
    wr32(h + holder::vbase, entry::point_holder_root_vtable);
    set(h, holder::kind, KIND_NONE);
    set(h, holder::record, 0u);
    set(h + holder::vbase, oroot::type_id, (u16)TYPE_51);
    id_table_insert(ctx, entry::point_holder_table, h, Flavour::shared);
}

GUEST_REGION(point_holder_dtor, 0x089F656C, 0x089F65B8) {
    switch (const point_holder_dtor_label at = GUEST_LABEL(point_holder_dtor)) {
    case point_holder_dtor_label::at_089F656C:
        holder_destroy(ctx, ctx.a0());
        break;
    case point_holder_dtor_label::at_089F65B8:
        label_fatal(ctx, at);
    }
}

GUEST_REGION(point_holder_delete, 0x089F6614, 0x089F6660) {
    switch (const point_holder_delete_label at = GUEST_LABEL(point_holder_delete)) {
    case point_holder_delete_label::at_089F6614: {
        const u32 h = ctx.a0();
        holder_destroy(ctx, h);
        gcall<entry::cxx_operator_delete>(ctx, h);
        break;
    }
    case point_holder_delete_label::at_089F6660:
        label_fatal(ctx, at);
    }
}

// a0 object, a1 stream. Kind 0 carries no record: the kind word becomes 0 and a record the
// holder already owns stays (its destructor frees it). A kind that makes no record is not kept,
// so no kind is ever left without its record, and a record read before is released when a new
// one takes its place, so nothing leaks.
GUEST_REGION(point_holder_read, 0x089F66C4, 0x089F6714) {
    switch (const point_holder_read_label at = GUEST_LABEL(point_holder_read)) {
    case point_holder_read_label::at_089F66C4: {
        const u32 h = ctx.a0(), s = ctx.a1();
        stream_word(ctx, s);  // its version is not checked
        gcall<entry::box_zone_load>(ctx, h, s);
        const u32 kind = stream_word(ctx, s);
        if (kind == KIND_NONE) {
            set(h, holder::kind, KIND_NONE);
            break;
        }
        if (const u32 old = get(h, holder::record)) {
            set(h, holder::record, 0u);
            gcall_virtual(ctx, old, SLOT_DELETE);
        }
        const u32 r = make_record(ctx, kind);
        set(h, holder::kind, r != 0 ? kind : KIND_NONE);
        set(h, holder::record, r);
        if (r != 0) gcall_virtual(ctx, r, SLOT_READ, s);
        break;
    }
    case point_holder_read_label::at_089F6714:
        label_fatal(ctx, at);
    }
}

// a0 creation argument, a1 initial data; v0 the new object at its replicated base.
GUEST_FUNCTION(point_holder_create, 0x089F674C) {
    const u32 arg = ctx.a0(), data = ctx.a1();
    const u32 h = gcall<entry::cxx_operator_new>(ctx, holder::size);
    gcall<entry::point_holder_ctor>(ctx, h, arg);
    gcall_virtual(ctx, h, SLOT_SETUP, data);
    ctx.v0() = h + rd32(get(h, holder::vtable) - SHARED_ROOT_VBASE_BACK);
}

// a0 kind; v0 a new default record of that kind, or 0 for a kind without one.
GUEST_REGION(point_record_create, 0x089F67BC, 0x089F67F8) {
    switch (const point_record_create_label at = GUEST_LABEL(point_record_create)) {
    case point_record_create_label::at_089F67BC:
        ctx.v0() = make_record(ctx, ctx.a0());
        break;
    case point_record_create_label::at_089F67F8:
        label_fatal(ctx, at);
    }
}

GUEST_STATIC_INIT(point_holder_statics, 0x089F6840, 0x089F6A20, 0x089F6A40, 0x089F69AC, 0x089F69E4) {
    const u32 table = entry::point_holder_table;
    if (construct) {
        store_scaled_colours(entry::point_holder_colours, entry::point_holder_colour_scale);
        gcall<entry::type_id_register4>(ctx, u32{entry::point_holder_type_record}, TYPE_51, u32{entry::point_holder_type_descriptor}, 0u,
                                        0u, guest_entry_address(entry::point_holder_create));
        id_table_init(ctx, table, TABLE_8_BUCKETS);
    } else if (get(table, idtab::buckets) != 0) {
        id_table_destroy(ctx, table);
    }
}

// ---- The class half ----------------------------------------------------------------------------------
// a0 object, a1 the creation argument (the id).
GUEST_FUNCTION(type33_ctor, 0x089F6A60) {
    const u32 o = ctx.a0(), arg = ctx.a1();
    gcall<entry::saved_box_zone_ctor>(ctx, o, arg);
    set(o, pclass::vtable, entry::point_class_vtable);
    set(o, pclass::type_id, (u16)TYPE_51);
    id_table_insert(ctx, entry::point_class_table, o, Flavour::game);
}

GUEST_FUNCTION(point_class_dtor, 0x089F6AA8) { class_destroy(ctx, ctx.a0()); }

GUEST_FUNCTION(point_class_delete, 0x089F6AEC) {
    const u32 o = ctx.a0();
    class_destroy(ctx, o);
    gcall<entry::cxx_operator_delete>(ctx, o);
}

// a0 object, a1 stream: the partner's record in the stream is read into a scratch record and
// dropped.
GUEST_REGION(point_class_read, 0x089F6B38, 0x089F6B8C) {
    switch (const point_class_read_label at = GUEST_LABEL(point_class_read)) {
    case point_class_read_label::at_089F6B38: {
        const u32 o = ctx.a0(), s = ctx.a1();
        stream_word(ctx, s);
        gcall<entry::saved_box_zone_load>(ctx, o, s);
        const u32 kind = stream_word(ctx, s);
        if (const u32 r = kind != KIND_NONE ? make_record(ctx, kind) : 0u) {
            gcall_virtual(ctx, r, SLOT_READ, s);
            gcall_virtual(ctx, r, SLOT_DELETE);
        }
        gcall<entry::object_set_enabled>(ctx, o, 1u);
        break;
    }
    case point_class_read_label::at_089F6B8C:
        label_fatal(ctx, at);
    }
}

// a0 object, a1 stream. A partner without a record writes kind 0 and one empty word.
GUEST_REGION(point_class_write, 0x089F6BEC, 0x089F6C9C, 0x089F6CC4) {
    switch (const point_class_write_label at = GUEST_LABEL(point_class_write)) {
    case point_class_write_label::at_089F6BEC: {
        const u32 o = ctx.a0(), s = ctx.a1();
        gcall<entry::stream_write_u32>(ctx, s, entry::point_class_version.get());
        gcall<entry::saved_box_zone_save>(ctx, o, s);
        // The partner is looked for among the live instance halves themselves; the box zones'
        // table holds other classes whose words +28 and +32 are no kind and no record.
        const u32 partner = id_table_find(entry::point_holder_table, get(o, pclass::id), true, Flavour::shared);
        const u32 kind = partner != 0 ? get(partner, holder::kind) : KIND_NONE;
        const u32 r = partner != 0 ? get(partner, holder::record) : 0u;
        gcall<entry::stream_write_u32>(ctx, s, r != 0 ? kind : KIND_NONE);
        if (r != 0 && kind != KIND_NONE) gcall_virtual(ctx, r, SLOT_WRITE, s);
        else gcall<entry::stream_write_u32>(ctx, s, 0u);
        break;
    }
    case point_class_write_label::at_089F6C9C:
    case point_class_write_label::at_089F6CC4:
        label_fatal(ctx, at);
    }
}

// Everything it is given goes on to the class base's operation.
GUEST_FUNCTION(point_class_forward, 0x089F6D00) {
    gcall<entry::holder_class_base_op>(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3());
}

// a0 the creation argument; v0 a new class-half object.
GUEST_FUNCTION(point_class_factory, 0x08BD2998) {
    const u32 arg = ctx.a0();
    const u32 o = gcall<entry::cxx_operator_new>(ctx, pclass::size);
    gcall<entry::type33_ctor>(ctx, o, arg);
    ctx.v0() = o;
}

GUEST_STATIC_INIT(point_class_statics, 0x089F6D1C, 0x089F6EF8, 0x089F6F18, 0x089F6E84, 0x089F6EBC) {
    const u32 table = entry::point_class_table;
    if (construct) {
        store_scaled_colours(entry::point_class_colours, entry::point_class_colour_scale);
        gcall<entry::type_id_register3>(ctx, u32{entry::point_class_type_record}, TYPE_51, u32{entry::point_class_type_descriptor},
                                        guest_entry_address(entry::point_class_factory), 0u);
        id_table_init(ctx, table, TABLE_8_BUCKETS);
    } else if (get(table, idtab::buckets) != 0) {
        id_table_destroy(ctx, table);
    }
}
