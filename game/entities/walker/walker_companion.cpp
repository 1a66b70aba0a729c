// The walker's companion as a class: construction on the vehicle companion base with the
// walker's logic receiver, the two destructor forms, creation for registry A, the file's statics
// (the class's record there and the table of live companions), the class properties and the
// variant they give, the set-up that lists a footprint box with the level's one shape field, the
// frame step that moves that box with the body, the body's settings and the logic-node switch.
#include "game/animation/skeletal/entries.h"
#include "game/engine/entries.h"
#include "game/engine/property_tables.h"
#include "game/entities/companion/entries.h"
#include "game/entities/walker/entries.h"
#include "game/entities/walker/walker_companion.h"
#include "game/gameobjects/model/bounds_box.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/libcxx/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/logic/vehicles/vehicle_receivers.h"
#include "game/math/geometry.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/session/messages/entries.h"
#include "game/sides/entries.h"
#include "game/simulation/entries.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/toolkit/table_words.h"

using namespace wcomp;

namespace {
constexpr u32 TABLE_EXPONENT = 2;  // 4 buckets
constexpr u32 NO_SHAPE = 0xFFFFFFFFu;
// Sub-tables of the class's table of tables, laid out as the other vehicle companions lay theirs.
constexpr u32 VTT_BASE = 4, VTT_SIM = 0x30;

// Class properties (name hashes) and the values of the kind property that matter here.
constexpr u32 PROP_BASE_PARAM = 0x64eea9a3u, PROP_KIND = 0x8703a534u;
constexpr u32 KIND_FOOTPRINT = 0x042e0af2u, KIND_DRIVE_B = 0x061fbb3bu, KIND_DRIVE_C = 0xe9cc81f1u;
// The five walker classes, in variant order 1..5.
constexpr u32 VARIANT_CLASSES[] = {0x058d13bfu, 0x058d15edu, 0x058d15fdu, 0x058d15ceu, 0x3461dad0u};

// The body's settings.
constexpr u32 BODY_WORD392 = 2, BODY_WORD396 = 6;
constexpr u32 DRIVE_PLAIN = 1, DRIVE_FREE = 3;
constexpr u32 SIM_FLAGS = 0xc00;

// The footprint box (a box shape of the shape field's list): its six bounds by axis (least,
// greatest) and its rotation as a quaternion.
constexpr u32 BOX_SIZE = 52, BOX_BOUNDS = 12, BOX_QUAT = 36;
// The simulation part's position and rotation answers (pointers).
constexpr VOff SIM_ROTATION = 24_vb;
// The simulation part's keys the shape lookup takes.
constexpr Field<u32, 12> sim_def_key;
constexpr Field<u32, 16> sim_def_override;
constexpr Field<u32, 48> sim_shape_key;

void store_tables(u32 c) {
    set(c, companion::vtable, u32{entry::walker_companion_vtable});
    wr32(c + SIM_AT, entry::walker_companion_sim_vtable);
    wr32(c + OBJECT_AT, entry::walker_companion_object_vtable);
}

// The raw value word of property `hash` of `table`; false when the table has none.
bool property_word(CpuContext& ctx, u32 table, u32 hash, u32& out) {
    if (table == 0) return false;
    GuestFrame frame(ctx, value_node::size);
    const u32 found = frame.at(0);
    for (u32 i = 0; i < value_node::size; i += 4) wr32(found + i, 0);
    if (gcall<entry::table_find>(ctx, table, hash, found) == 0) return false;
    out = rd32(found + 4);
    return true;
}
u32 class_kind(CpuContext& ctx, u32 c) {
    u32 kind = 0;
    return property_word(ctx, get(c, class_record), PROP_KIND, kind) ? kind : 0u;
}

Vec3 body_position(CpuContext& ctx, u32 c) { return vec3_at(gcall_virtual(ctx, sim_of(c), companion::VT_SIM_POSITION)); }
u32 body_rotation(CpuContext& ctx, u32 c) { return gcall_virtual(ctx, sim_of(c), SIM_ROTATION); }

u32 find_owner(CpuContext& ctx, u32 id) { return gcall<entry::shape_field_table_find>(ctx, u32{entry::shape_field_table}, id, 1u); }

// The first live shape field of the level's table; the walk holds the table's walk count as
// every walk does, and the nodes marked meanwhile go once it drops back to 0.
u32 first_owner(CpuContext& ctx) {
    const u32 t = entry::shape_field_table;
    set(t, idtab::walks, get(t, idtab::walks) + 1);
    IdIter it{t, 0, 0};
    id_table_iter_step(it, true, Flavour::game);
    const u32 owner = it.node != 0 ? get(it.node, idnode::item) : 0u;
    const u32 walks = get(t, idtab::walks) - 1;
    set(t, idtab::walks, walks);
    if (walks == 0) id_table_purge_deleted(ctx, t);
    return owner;
}

// Both destructor forms: the node stopped and deleted, the footprint out of its field's list and
// freed, out of the table, the parts in reverse.
void destroy(CpuContext& ctx, u32 c) {
    store_tables(c);
    vehicle_companion::logic_node_release(ctx, c);
    if (const u32 owner = find_owner(ctx, get(c, footprint_owner_id)); owner != 0 && get(c, footprint) != FOOTPRINT_NONE) {
        if (const u32 box = gcall<entry::shape_field_remove>(ctx, owner, get(c, footprint)))
            gcall<entry::cxx_operator_delete>(ctx, box);
        set(c, footprint, FOOTPRINT_NONE);
    }
    id_table_remove(ctx, entry::walker_companions_by_id, c, Flavour::id_vbase);
    gcall<entry::companion_vehicle_dtor>(ctx, c, entry::walker_companion_vtt + VTT_BASE);
    gcall<entry::sim_object_dtor>(ctx, c + SIM_AT, entry::walker_companion_vtt + VTT_SIM);
    gcall<entry::object_dtor>(ctx, c + OBJECT_AT);
}

void read_properties(CpuContext& ctx, u32 c, u32 t) {
    gcall<entry::companion_vehicle_read_properties>(ctx, c, t);
    if (u32 word = 0; property_word(ctx, t, PROP_BASE_PARAM, word)) set(c, base_param_word, word);
    const u32 def = gcall<entry::ref_resolve>(ctx, object_of(c));
    if (def == 0) return;
    // The class itself first, then every class it derives from: the last that holds wins.
    const u32 name = rd32(def);
    for (u32 v = 0; v < 5; ++v)
        if (name == VARIANT_CLASSES[v]) set(c, variant, v + 1);
    for (u32 v = 0; v < 5; ++v)
        if (gcall<entry::registry_is_derived_from>(ctx, def, CLASS_KEY, VARIANT_CLASSES[v], 0u) != 0) set(c, variant, v + 1);
}

void setup(CpuContext& ctx, u32 c) {
    gcall<entry::companion_vehicle_setup>(ctx, c);
    set(c, setup_flags, get(c, setup_flags) | SETUP_BIT2);
    // Only a walker of the footprint kind, in a level with exactly one shape field, lists one.
    if (get(c, class_record) == 0 || get(u32{entry::shape_field_table}, idtab::count) != 1 ||
        class_kind(ctx, c) != KIND_FOOTPRINT)
        return;
    const u32 owner = first_owner(ctx);
    if (owner == 0) return;
    set(c, footprint_owner_id, get(owner, oroot::id));
    const u32 sim = sim_of(c);
    const u32 second = get(sim, sim_def_override) == 0 ? get(sim, sim_def_key) : 0u;
    const u32 shape = gcall<entry::lookup_hook_map_default>(ctx, get(sim, sim_shape_key), second, own_id(c));
    if (shape == 0) return;
    const u32 box = gcall<entry::cxx_operator_new>(ctx, BOX_SIZE);  // never 0: a failure is fatal
    gcall<entry::shape_box_ctor>(ctx, box);
    const Vec3 p = body_position(ctx, c);
    const u32 from = shape + bbox::pairs, to = box + BOX_BOUNDS;
    // The shape's own height is not used: the footprint spans the image's fixed band above p.
    wrf(to + 0, rdf(from + 0) + p.x);
    wrf(to + 4, rdf(from + 4) + p.x);
    wrf(to + 8, entry::walker_footprint_y_low.get() + p.y);
    wrf(to + 12, entry::walker_footprint_y_high.get() + p.y);
    wrf(to + 16, rdf(from + 16) + p.z);
    wrf(to + 20, rdf(from + 20) + p.z);
    gcall<entry::quat_from_matrix>(ctx, box + BOX_QUAT, body_rotation(ctx, c));
    vec3_put(c + last_position, p);
    gcall<entry::shape_field_add>(ctx, owner, box);
    set(c, footprint, box);
}

void update(CpuContext& ctx, u32 c) {
    gcall<entry::companion_vehicle_update>(ctx, c);
    const Vec3 p = body_position(ctx, c);
    const Vec3 d = p - vec3_at(c + last_position);
    const u32 box = get(c, footprint);
    if (get(c, footprint_owner_id) != NONE && box != FOOTPRINT_NONE) {
        // The box is touched only while its field still exists and still lists it.
        const u32 owner = find_owner(ctx, get(c, footprint_owner_id));
        if (owner != 0 && gcall<entry::shape_field_has>(ctx, owner, box) != 0) {
            const float by[3] = {d.x, d.y, d.z};
            for (u32 a = 0; a < 3; ++a)
                for (u32 end = 0; end < 2; ++end) {
                    const u32 at = box + BOX_BOUNDS + 8 * a + 4 * end;
                    wrf(at, rdf(at) + by[a]);
                }
            gcall<entry::quat_from_matrix>(ctx, box + BOX_QUAT, body_rotation(ctx, c));
        }
    }
    vec3_put(c + last_position, p);
}

void setup_body(CpuContext& ctx, u32 c) {
    gcall<entry::companion_vehicle_body_setup>(ctx, c);
    const u32 body = companion::body_of(c);
    if (body == 0) return;
    gcall<entry::simbody_set_flag29>(ctx, body, 1u);
    gcall<entry::simbody_set_word392>(ctx, body, BODY_WORD392);
    gcall<entry::simbody_set_word396>(ctx, body, BODY_WORD396);
    u32 mode = DRIVE_PLAIN;
    if (get(c, class_record) != 0) {
        const u32 kind = class_kind(ctx, c);
        if (kind == KIND_FOOTPRINT || kind == KIND_DRIVE_B || kind == KIND_DRIVE_C) {
            gcall<entry::simbody_set_flag7>(ctx, body, 1u);
            mode = DRIVE_FREE;
        }
    }
    gcall<entry::simbody_set_drive_mode>(ctx, body, mode);
    gcall<entry::sim_object_set_flags>(ctx, sim_of(c), SIM_FLAGS);
}
}  // namespace

// ---- Construction and destruction ---------------------------------------------------------------
// a0 an 836-byte block, a1 the id its game-object part starts with (999: a new one).
GUEST_ENTRY_RULE(walker_companion_init, call walker_companion_msg_create 2, call walker_companion_msg_create -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_companion_init) {
    const u32 c = ctx.a0(), id = ctx.a1();
    gcall<entry::object_base_ctor>(ctx, c + OBJECT_AT, id);
    gcall<entry::sim_object_ctor>(ctx, c + SIM_AT, entry::walker_companion_vtt + VTT_SIM, NO_SHAPE);
    gcall<entry::companion_vehicle_init>(ctx, c, entry::walker_companion_vtt + VTT_BASE, NONE);
    store_tables(c);
    set(c, gait_bits, u8{0});
    vec3_put(c + last_position, vec3_at(entry::walker_companion_position_start));
    set(c, footprint_owner_id, NONE);
    set(c, footprint, FOOTPRINT_NONE);
    set(c, variant, 0u);
    const u32 root = object_of(c);
    set(root, oroot::ref_category, CLASS_KEY);
    set(root, oroot::type_id, u16{TYPE_ID});
    const u32 n = gcall<entry::cxx_operator_new>(ctx, walker_receiver::size);  // never 0: a failure is fatal
    gcall<entry::walker_receiver_ctor>(ctx, n, c);
    set(c, companion_node, n);
    id_table_insert(ctx, entry::walker_companions_by_id, c, Flavour::id_vbase);
}

// a0 the id a new companion starts with; v0 its game-object part.
GUEST_ENTRY_RULE(walker_companion_create, calls cxx_operator_new walker_companion_init)
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_companion_create) { vehicle_companion::class_create<entry::walker_companion_init>(ctx, size); }

// a0 companion: torn down in place.
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_companion_dtor) { destroy(ctx, ctx.a0()); }

// a0 companion: torn down, then its block goes back.
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_companion_delete) {
    const u32 c = ctx.a0();
    destroy(ctx, c);
    gcall<entry::cxx_operator_delete>(ctx, c);
}

// ---- File statics -------------------------------------------------------------------------------
// Built on (1, 0xFFFF): the class's record in registry A and the empty table. Torn down on
// (0, 0xFFFF): the table's nodes and buckets go back; the companions stay.
GUEST_STATIC_INIT(walker_companion_register) {
    vehicle_companion::class_statics(ctx, construct,
                                     {entry::walker_companions_by_id, TABLE_EXPONENT, entry::walker_companion_type_record, TYPE_ID, entry::walker_companion_type_descriptor,
                                      guest_entry_address(entry::walker_companion_create), guest_entry_address(entry::walker_companion_schema_create)});
}

// ---- Class side ---------------------------------------------------------------------------------
// a0 companion, a1 the class's property table.
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_companion_read_properties) { read_properties(ctx, ctx.a0(), ctx.a1()); }
// Each: a0 companion.
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_companion_setup) { setup(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_companion_update) { update(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_companion_setup_body) { setup_body(ctx, ctx.a0()); }
// v0 the variant (0, or 1..5).
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_companion_variant) { ctx.v0() = get(ctx.a0(), variant); }
// v0 1 when the base names the class of the first variant.
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_companion_is_variant1) {
    ctx.v0() = gcall<entry::companion_class_name_hash>(ctx, ctx.a0()) == VARIANT_CLASSES[0] ? 1u : 0u;
}

// a1 byte: on starts and activates the logic node (telling it of target_id when there is one),
// off stops it.
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_companion_set_node_active) { vehicle_companion::companion_node_switch(ctx, ctx.a0(), (ctx.a1() & 0xFFu) != 0); }

// ---- The class's tables ------------------------------------------------------------------------
// Before each table's address point, the distances from that part to the virtual parts behind it:
// the simulation part and the game-object part from the companion's start, the game-object part
// from the simulation part's.
static_assert(SIM_AT == 696 && OBJECT_AT == 776);
GUEST_TABLE_WORD(walker_companion_vtable, -0x0C, 696)
GUEST_TABLE_WORD(walker_companion_vtable, -0x10, 776)
GUEST_TABLE_WORD(walker_companion_sim_vtable, -0x0C, 80)
// The table of tables: the class's own table, the vehicle companion base's sub-table (its own
// table, the root companion's, the identity base's three, then the root's and the base's pair of
// part tables), the pointers to the two virtual parts' tables, and the simulation part's pair.
// The base constructors and destructors take this class's own three tables at every level.
GUEST_TABLE_WORD(walker_companion_vtt, 0x00, walker_companion_vtable)
GUEST_TABLE_WORD(walker_companion_vtt, 0x04, walker_companion_vtable)
GUEST_TABLE_WORD(walker_companion_vtt, 0x08, walker_companion_vtable)
GUEST_TABLE_WORD(walker_companion_vtt, 0x0C, walker_companion_vtable)
GUEST_TABLE_WORD(walker_companion_vtt, 0x10, walker_companion_sim_vtable)
GUEST_TABLE_WORD(walker_companion_vtt, 0x14, walker_companion_object_vtable)
GUEST_TABLE_WORD(walker_companion_vtt, 0x18, walker_companion_sim_vtable)
GUEST_TABLE_WORD(walker_companion_vtt, 0x1C, walker_companion_object_vtable)
GUEST_TABLE_WORD(walker_companion_vtt, 0x20, walker_companion_sim_vtable)
GUEST_TABLE_WORD(walker_companion_vtt, 0x24, walker_companion_object_vtable)
GUEST_TABLE_WORD(walker_companion_vtt, 0x28, walker_companion_sim_vtable)
GUEST_TABLE_WORD(walker_companion_vtt, 0x2C, walker_companion_object_vtable)
GUEST_TABLE_WORD(walker_companion_vtt, 0x30, walker_companion_sim_vtable)
GUEST_TABLE_WORD(walker_companion_vtt, 0x34, walker_companion_object_vtable)
// Which routine sits in which slot of the three tables nobody gives (the class's overrides are
// named, their slots are not): a call through any of them stops, naming the slot.
GUEST_TABLE_SLOTS_UNKNOWN(walker_companion_vtable, 0x000, 0x200)
GUEST_TABLE_SLOTS_UNKNOWN(walker_companion_sim_vtable, 0x00, 0x100)
GUEST_TABLE_SLOTS_UNKNOWN(walker_companion_object_vtable, 0x00, 0x100)
