// The presence volume (type 0x14, registry A): a box trigger volume that answers whether something
// it watches stands inside it now. It watches one object by id, or every object of one fixed kind,
// or (with neither) the entities the controlling objects steer; an entity whose vehicle-side
// object carries the class flag makes that last answer no. It keeps every volume in a table by
// id and has no frame work of its own.
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/entities/companion/entries.h"
#include "game/flow/level/entries.h"
#include "game/gameobjects/saved/entries.h"
#include "game/gameobjects/saved/saved.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/behaviour/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/players/records/entries.h"
#include "game/replicated/level/entries.h"
#include "game/session/messages/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
namespace pvol {
constexpr Field<u8, 88> any_of_kind;  // 1: watch every object of the fixed kind
constexpr u32 size = 92;
static_assert(fields_fit(size, any_of_kind));
constexpr u16 TYPE_ID = 0x14;
constexpr u32 VERSION = 2, FLAG_FROM = 1, GATE_UP_TO = 1;
constexpr u32 GATE_AT = 24;
constexpr u32 TABLE_EXPONENT = 3;  // 8 buckets
constexpr u32 FIXED_KIND = 0x3E2C2AC5u;
constexpr VOff VT_HOLDS_POINT = 0x98_vb;  // (address of three floats) -> non-zero inside
constexpr VOff VT_KIND = 0x8C_vb;         // on a watched object: its kind hash
constexpr VOff VT_POSITION = 0x14_vb;     // on the replicated part: address of three floats
constexpr Field<u32, 60> steered_id;      // a controlling object's entity
}  // namespace pvol

u32 table() { return entry::slots_objects_by_id; }

void construct(CpuContext& ctx, u32 v, u32 arg) {
    gcall<entry::saved_box_trigger_ctor>(ctx, v, arg);
    set(v, oroot::vtable, u32{entry::presence_volume_vtable});
    set(v, pvol::any_of_kind, u8{0});
    gcall<entry::presence_volume_table_add>(ctx, table(), v);
}

void destroy(CpuContext& ctx, u32 v) {
    set(v, oroot::vtable, u32{entry::presence_volume_vtable});
    gcall<entry::presence_volume_table_remove>(ctx, table(), v);
    gcall<entry::saved_box_trigger_dtor>(ctx, v);
}

// Versions 0 and 1 still carry the old gate block; from version 1 on a word whose bit 0 is the
// flag follows. Later versions read as version 2.
void load(CpuContext& ctx, u32 v, u32 s) {
    gcall<entry::saved_box_trigger_load>(ctx, v, s);
    const u32 version = stream_word(ctx, s);
    if (version <= pvol::GATE_UP_TO) gcall<entry::presence_read>(ctx, v + pvol::GATE_AT, s);
    if (version >= pvol::FLAG_FROM) set(v, pvol::any_of_kind, static_cast<u8>(stream_word(ctx, s) & 1u));
}

void save(CpuContext& ctx, u32 v, u32 s) {
    gcall<entry::saved_box_trigger_save>(ctx, v, s);
    gcall<entry::stream_write_u32>(ctx, s, pvol::VERSION);
    gcall<entry::stream_write_u32>(ctx, s, u32{get(v, pvol::any_of_kind)});
}

bool holds(CpuContext& ctx, u32 v, u32 point) { return gcall_virtual(ctx, v, pvol::VT_HOLDS_POINT, point) != 0; }
u32 position_of(CpuContext& ctx, u32 x) { return gcall_virtual(ctx, object_root_of(x, Flavour::shared), pvol::VT_POSITION); }
bool steered_inside(CpuContext& ctx, u32 v, u32 k) { return holds(ctx, v, gcall<entry::resolve_id60>(ctx, k)); }

bool kind_inside(CpuContext& ctx, u32 v) {
    IdLiveWalk walk(ctx, entry::threat_table, true, Flavour::id_vbase);
    while (const u32 x = walk.next())
        if (gcall_virtual(ctx, x, pvol::VT_KIND) == pvol::FIXED_KIND && holds(ctx, v, position_of(ctx, x))) return true;
    return false;
}

bool target_inside(CpuContext& ctx, u32 v, u32 id) {
    if (const u32 k = id_table_find(entry::all_objects_table, id, true, Flavour::game)) return steered_inside(ctx, v, k);
    if (const u32 e = id_table_find(entry::entity_id_table, id, true, Flavour::id_vbase)) return holds(ctx, v, position_of(ctx, e));
    return false;
}

// The first controlling object (in table order) whose entity stands inside decides: no when
// that entity's vehicle-side object has the class flag, else yes.
bool steered_any_inside(CpuContext& ctx, u32 v) {
    IdLiveWalk walk(ctx, entry::all_objects_table, true, Flavour::game);
    while (const u32 k = walk.next()) {
        if (!steered_inside(ctx, v, k)) continue;
        const u32 side = id_table_find(entry::vehicle_table, get(k, pvol::steered_id), true, Flavour::id_vbase);
        return !(side != 0 && gcall<entry::class_flag_query>(ctx, side) != 0);
    }
    return false;
}

u32 evaluate(CpuContext& ctx, u32 v) {
    if (get(v, pvol::any_of_kind) != 0) return kind_inside(ctx, v) ? 1u : 0u;
    const u32 target = get(v, sbt::other_id);
    if (target != OBJECT_ID_NONE) return target_inside(ctx, v, target) ? 1u : 0u;
    return steered_any_inside(ctx, v) ? 1u : 0u;
}
}  // namespace

// a0 creation argument; v0 the new volume.
GUEST_FUNCTION(presence_volume_create, 0x08BEE7A0) {
    const u32 arg = ctx.a0();
    const u32 v = gcall<entry::cxx_operator_new>(ctx, pvol::size);  // never 0
    construct(ctx, v, arg);
    ctx.v0() = v;
}
// a0 storage of 92 bytes, a1 creation argument: watching the target (none yet), in the table.
GUEST_FUNCTION(presence_volume_ctor, 0x08AC84A0) { construct(ctx, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION(presence_volume_dtor, 0x08AC84E4) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION(presence_volume_delete, 0x08AC8528) {
    const u32 v = ctx.a0();
    destroy(ctx, v);
    gcall<entry::cxx_operator_delete>(ctx, v);
}
// a0 volume, a1 stream.
GUEST_REGION(presence_volume_load, 0x08AC8574, 0x08AC85B4, 0x08AC85C0) {
    using L = presence_volume_load_label;
    switch (const L at = GUEST_LABEL(presence_volume_load)) {
    case L::at_08AC8574:
        load(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_08AC85C0:  // the epilogue: the block is read
        break;
    case L::at_08AC85B4:  // after the old gate block: which register keeps the version is not known
        label_fatal(ctx, at);
    }
}
GUEST_FUNCTION(presence_volume_save, 0x08AC85FC) { save(ctx, ctx.a0(), ctx.a1()); }
// a0 volume; v0 1 when what it watches stands inside.
GUEST_REGION(presence_volume_evaluate, 0x08AC8644, 0x08AC87A8, 0x08AC87C8, 0x08AC87D0, 0x08AC87F0, 0x08AC87F4, 0x08AC88C0, 0x08AC88E0, 0x08AC88E8, 0x08AC8998, 0x08AC89AC, 0x08AC8A30, 0x08AC8BC4, 0x08AC8BE4, 0x08AC8BEC, 0x08AC8CA8, 0x08AC8D10, 0x08AC8D30, 0x08AC8D38, 0x08AC8DD8, 0x08AC8DF8, 0x08AC8E00) {
    using L = presence_volume_evaluate_label;
    switch (const L at = GUEST_LABEL(presence_volume_evaluate)) {
    case L::at_08AC8644: {
        const u32 r = evaluate(ctx, ctx.a0());
        ctx.v0() = r;
        break;
    }
    case L::at_08AC87A8:
    case L::at_08AC87C8:
    case L::at_08AC87D0:
    case L::at_08AC87F0:
    case L::at_08AC87F4:
    case L::at_08AC88C0:
    case L::at_08AC88E0:
    case L::at_08AC88E8:
    case L::at_08AC8998:
    case L::at_08AC89AC:
    case L::at_08AC8A30:
    case L::at_08AC8BC4:
    case L::at_08AC8BE4:
    case L::at_08AC8BEC:
    case L::at_08AC8CA8:
    case L::at_08AC8D10:
    case L::at_08AC8D30:
    case L::at_08AC8D38:
    case L::at_08AC8DD8:
    case L::at_08AC8DF8:
    case L::at_08AC8E00:  // inside a walk or a look-up: which registers carry it is not known
        label_fatal(ctx, at);
    }
}

// The table's own copies of the id table's operations (the id on the volume itself).
GUEST_FUNCTION(presence_volume_table_init, 0x08BEE7E4) { id_instance::init(ctx); }
GUEST_REGION(presence_volume_table_add, 0x08BEE854, 0x08BEE8BC) {
    using L = presence_volume_table_add_label;
    switch (const L at = GUEST_LABEL(presence_volume_table_add)) {
    case L::at_08BEE854:
        id_instance::insert<Flavour::game>(ctx);
        break;
    case L::at_08BEE8BC:  // after the node's allocation: the registers there are not known
        label_fatal(ctx, at);
    }
}
// a0 table, a1 id, a2 nonzero to pass over volumes being removed; v0 the volume found, else 0.
GUEST_REGION(presence_volume_table_find, 0x08BEE910, 0x08BEE970) {
    using L = presence_volume_table_find_label;
    switch (GUEST_LABEL(presence_volume_table_find)) {
    case L::at_08BEE910:
        id_instance::find<Flavour::game>(ctx);
        break;
    case L::at_08BEE970:  // the return: v0 holds the answer
        break;
    }
}
// a0 table, a1 volume; v0 1 when it was there.
GUEST_REGION(presence_volume_table_remove, 0x08BEE6CC, 0x08BEE72C, 0x08BEE748, 0x08BEE75C, 0x08BEE774) {
    using L = presence_volume_table_remove_label;
    switch (const L at = GUEST_LABEL(presence_volume_table_remove)) {
    case L::at_08BEE6CC:
        id_instance::remove<Flavour::game>(ctx);
        break;
    case L::at_08BEE72C:
    case L::at_08BEE748:
    case L::at_08BEE75C:
    case L::at_08BEE774:  // inside the unlinking: which registers carry it is not known
        label_fatal(ctx, at);
    }
}

// The class keeps the trigger volume's point test in its own table.
GUEST_IMAGE_SLOT(presence_volume_vtable, 0x98, saved_box_trigger_point_inside)

// The colours, the registry-A record and the table of 8 buckets, whose nodes and bucket array go
// back at exit.
GUEST_STATIC_INIT(presence_volume_static_init, 0x08AC8E60, 0x08AC903C, 0x08AC905C, 0x08AC8FC8, 0x08AC9000) {
    if (!construct) {
        id_table_destroy(ctx, table());
        return;
    }
    store_scaled_colours(entry::presence_volume_colours, entry::presence_volume_colour_scale);
    gcall<entry::type_id_register3>(ctx, u32{entry::presence_volume_type_record}, u32{pvol::TYPE_ID}, u32{entry::presence_volume_datum},
                                    guest_entry_address(entry::presence_volume_create), 0u);
    gcall<entry::presence_volume_table_init>(ctx, table(), pvol::TABLE_EXPONENT);
}
