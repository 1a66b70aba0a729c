// The networked objective (type 0x8013, registry A): the four-stage status item with a target
// (an object, or an automatic player record standing for what it owns), a position, one value,
// two further words and a flag word. It keeps itself in the objectives' id table, resolves its
// target once, saves and loads every format version up to 10, and sends its whole state as a
// 44-byte state message described by a nine-field schema.
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/geometry.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/netlayer/replication/entries.h"
#include "game/netlayer/replication/replication.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/objective/entries.h"
#include "game/sequence_objects/entries.h"
#include "game/session/messages/entries.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/toolkit/toolkit.h"

namespace {
namespace nobj {
// The status item's part.
constexpr Field<u32, 60> stage;
constexpr Field<u32, 64> stage_word_a;
constexpr Field<u32, 68> stage_word_b;
// The objective's own.
constexpr Field<u32, 72> param_a;
constexpr Field<u32, 76> param_b;
constexpr Field<u32, 80> target_id;
constexpr u32 POSITION = 84;  // three floats
constexpr Field<float, 96> value;
constexpr Field<u32, 100> flags;
constexpr u32 size = 104;
static_assert(fields_fit(size, stage, stage_word_a, stage_word_b, param_a, param_b, target_id, value, flags));
constexpr u16 TYPE_ID = 0x8013;
constexpr u32 VERSION = 10;
constexpr u32 SAVED = 1u << 0, SENT_C = 1u << 1, RESOLVED = 1u << 5, SENT_A = 1u << 6, SENT_B = 1u << 7;
constexpr u32 START_FLAGS = SENT_A | SENT_B;
}  // namespace nobj

// The state message's payload.
namespace npay {
constexpr Field<u32, 12> param_a;
constexpr Field<u32, 16> param_b;
constexpr Field<u32, 20> target_id;
constexpr u32 POSITION = 24;
constexpr Field<float, 36> value;
constexpr Field<u32, 40> bits;
constexpr u32 size = 44;
static_assert(fields_fit(size, param_a, param_b, target_id, value, bits));
constexpr u32 FIELD_COUNT = 9;
}  // namespace npay

using namespace nobj;
constexpr u32 NONE = OBJECT_ID_NONE;
constexpr u32 TABLE_EXPONENT = 3;  // 8 buckets
constexpr u32 KIND_STATE = 108, KIND_SWITCH_ON = 3;
constexpr u32 ROUTE_ALL = 2;
constexpr u32 SKIP_REMOVED = 1;
constexpr u32 SCHEMA_WORD = 5, SCHEMA_VECTOR = 7, SCHEMA_RANGED = 12, SCHEMA_BITS = 15;
constexpr u32 SEND_ALWAYS = 1, SEND_ON_CHANGE = 0;
// The message flag word's bit the switch-on announcement carries.
constexpr u32 MSG_BIT_STATE = 1u << 0;
// The game object's update query (the one the status item asks) and the query whether it
// announces its switching, the same one the link firing asks before it sends kind 3 or 4.
constexpr VOff WANTS_UPDATE = 0x3C_vb;      // VT_UPDATES_WHILE_DISABLED
constexpr VOff BROADCASTS_STATE = 0x44_vb;  // VT_WANTS_SESSION_SYNC
static_assert(WANTS_UPDATE.bytes == VT_UPDATES_WHILE_DISABLED.bytes && BROADCASTS_STATE.bytes == VT_WANTS_SESSION_SYNC.bytes);
// The state bits a pre-version-8 stream rebuilds.
constexpr u32 OLD_STATE_BITS = oroot::STATE_ON | oroot::STATE_INIT;

u32 table() { return entry::type8013_objects_by_id; }
bool has(u32 obj, u32 bit) { return (get(obj, flags) & bit) != 0; }
void put_flag(u32 obj, u32 bit) { set(obj, flags, get(obj, flags) | bit); }

void build(CpuContext& ctx, u32 obj, u32 id) {
    gcall<entry::status_item_ctor>(ctx, obj, id);
    set(obj, oroot::vtable, entry::net_objective_vtable);
    set(obj, oroot::type_id, TYPE_ID);
    set(obj, param_a, 0u);
    set(obj, param_b, 0u);
    set(obj, target_id, NONE);
    vec3_put(obj + POSITION, Vec3{0.0f, 0.0f, 0.0f});
    set(obj, value, 0.0f);
    set(obj, flags, START_FLAGS);
    id_table_insert(ctx, table(), obj, Flavour::game);
    gcall<entry::object_set_enabled>(ctx, obj, 0u);
}

void destroy(CpuContext& ctx, u32 obj) {
    set(obj, oroot::vtable, entry::net_objective_vtable);
    id_table_remove(ctx, table(), obj, Flavour::game);
    gcall<entry::status_item_dtor>(ctx, obj);
}

void update(CpuContext& ctx, u32 obj) {
    if (has(obj, RESOLVED)) return;
    const u32 t = get(obj, target_id);
    if (t == NONE) {
        put_flag(obj, RESOLVED);
        gcall<entry::object_set_enabled>(ctx, obj, 1u);
        return;
    }
    if (gcall<entry::id_table_find_u>(ctx, u32{entry::replicated_objects_by_id}, t, SKIP_REMOVED) != 0) {
        put_flag(obj, RESOLVED);
        return;
    }
    // A target naming an automatic player stands for what that player owns, once it owns one.
    const u32 rec = id_table_find(entry::objective_owner_records, t, true, Flavour::game);
    if (rec == 0) return;
    const u32 owned = gcall<entry::owner_record_object_id>(ctx, rec);
    if (owned == NONE) return;
    set(obj, target_id, owned);
    put_flag(obj, RESOLVED);
    gcall<entry::objmgr_idset_add>(ctx, obj);
    gcall<entry::object_set_enabled>(ctx, obj, 1u);
}

void fill_payload(CpuContext& ctx, u32 p, u32 obj) {
    gcall<entry::status_item_fill_words>(ctx, p, obj);
    set(p, npay::param_a, get(obj, param_a));
    set(p, npay::param_b, get(obj, param_b));
    set(p, npay::target_id, get(obj, target_id));
    vec3_put(p + npay::POSITION, vec3_at(obj + POSITION));
    set(p, npay::value, get(obj, value));
    // Only the three replicated flags go out; the word's other bits stay as they were.
    const u32 f = get(obj, flags);
    const u32 b = (has(obj, SENT_A) ? 1u : 0u) | (has(obj, SENT_B) ? 2u : 0u) | ((f & SENT_C) != 0 ? 4u : 0u);
    set(p, npay::bits, (get(p, npay::bits) & ~7u) | b);
}

void send_state(CpuContext& ctx, u32 obj) {
    object_message_send(ctx, KIND_STATE, npay::size, u32{TYPE_ID}, obj, ROUTE_ALL, [&](u32, u32 p) {
        gcall<entry::net_objective_fill_payload>(ctx, p, obj);
    });
}

void write(CpuContext& ctx, u32 obj, u32 s) {
    gcall<entry::stream_write_u32>(ctx, s, VERSION);
    gcall<entry::status_item_save>(ctx, obj, s);
    gcall<entry::stream_write_u32>(ctx, s, get(obj, target_id));
    for (u32 i = 0; i < 3; ++i) gcall<entry::stream_write_f32>(ctx, s, rdf(obj + POSITION + 4 * i));
    gcall<entry::stream_write_u32>(ctx, s, get(obj, flags));
    gcall<entry::stream_write_u32>(ctx, s, get(obj, param_b));
    gcall<entry::stream_write_f32>(ctx, s, get(obj, value));
    gcall<entry::stream_write_u32>(ctx, s, get(obj, param_a));
}

// Every older format is read as it was written; a newer one is read as version 10, since
// stopping early would leave the level stream in the middle of this record for the next object.
void read(CpuContext& ctx, u32 obj, u32 s) {
    const i32 v = static_cast<i32>(stream_word(ctx, s));
    if (v < 9) gcall<entry::object_base_read>(ctx, obj, s);
    else gcall<entry::status_item_load>(ctx, obj, s);
    if (v <= 0) return;
    stream_word_in(ctx, s, target_id.at(obj));
    for (u32 i = 0; i < 3; ++i) stream_word_in(ctx, s, obj + POSITION + 4 * i);
    stream_word_in(ctx, s, flags.at(obj));
    if (v < 8) {
        const bool on = (get(obj, flags) & (SAVED | RESOLVED)) != 0;
        set(obj, oroot::flags, (get(obj, oroot::flags) & ~OLD_STATE_BITS) | (on ? oroot::STATE_ON : 0u));
    }
    set(obj, flags, get(obj, flags) & ~RESOLVED);
    set(obj, param_a, 0u);
    if (v >= 2) stream_word_in(ctx, s, param_b.at(obj));
    if (v < 3) return;
    stream_word_in(ctx, s, value.at(obj));
    if (v >= 7) {
        if (v == 7 || v == 8) stream_word_in(ctx, s, stage_word_a.at(obj));
        stream_word_in(ctx, s, param_a.at(obj));
    }
    if (v >= 4 && v <= 9) gcall<entry::replicated_layer_read>(ctx, obj, s);
}

void state_refresh(CpuContext& ctx, u32 obj) {
    gcall<entry::object_state_bit_refresh>(ctx, obj);
    if (gcall_virtual(ctx, obj, WANTS_UPDATE) == 0 || gcall_virtual(ctx, obj, BROADCASTS_STATE) == 0) return;
    gcall<entry::objmgr_idset_add>(ctx, obj);
    object_message_send(ctx, KIND_SWITCH_ON, 0u, 0u, obj, ROUTE_ALL, [&](u32 m, u32) {
        set(m, netmsg::bits, get(m, netmsg::bits) | MSG_BIT_STATE);
    });
}

void schema_fields(CpuContext& ctx, u32 s) {
    gcall<entry::status_item_schema>(ctx, s);
    for (const u32 off : {npay::param_a.offset, npay::param_b.offset, npay::target_id.offset})
        gcall<entry::netschema_add>(ctx, s, 0u, SCHEMA_WORD, off, 32u, 1u, SEND_ALWAYS, 0.0f);
    gcall<entry::netschema_add>(ctx, s, 0u, SCHEMA_VECTOR, npay::POSITION, 96u, 1u, SEND_ALWAYS, 0.0f);
    gcall<entry::netschema_add_repeated_ranged>(ctx, s, 0u, SCHEMA_RANGED, npay::value.offset, 32u, 8u, 1u, SEND_ON_CHANGE, 0.0f,
                                                entry::net_objective_value_top.get(), entry::net_objective_value_threshold.get());
    gcall<entry::netschema_add_bitfield>(ctx, s, 0u, SCHEMA_BITS, npay::bits.offset, 32u, 3u, 0u, SEND_ALWAYS);
}
}  // namespace

// The class table. Where our routines sit is known: the destructors, the base's message handler
// (the class has none of its own), the frame update, the saved state's reader and writer and the
// update predicate. Every other slot, from the object's removal up to the last slot of a game
// object's family (0x54), is the word the class's own table in the image holds there (the
// constructor's store gives its place): the state sending and the state refresh sit at two of
// them, the broadcast query that link firing asks at 0x44, and the bases' operations at the rest.
GUEST_TABLE_SLOT(net_objective_vtable, 0x00, net_objective_dtor)
GUEST_TABLE_SLOT(net_objective_vtable, 0x04, net_objective_delete)
GUEST_TABLE_SLOT_FROM_IMAGE(net_objective_vtable, 0x08, net_objective_image_table)
GUEST_TABLE_SLOT(net_objective_vtable, 0x0C, status_item_handle_message)
GUEST_TABLE_SLOT(net_objective_vtable, 0x10, net_objective_update)
GUEST_TABLE_SLOT_FROM_IMAGE(net_objective_vtable, 0x14, net_objective_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(net_objective_vtable, 0x18, net_objective_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(net_objective_vtable, 0x1C, net_objective_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(net_objective_vtable, 0x20, net_objective_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(net_objective_vtable, 0x24, net_objective_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(net_objective_vtable, 0x28, net_objective_image_table)
GUEST_TABLE_SLOT(net_objective_vtable, 0x2C, net_objective_read)
GUEST_TABLE_SLOT(net_objective_vtable, 0x30, net_objective_write)
GUEST_TABLE_SLOT_FROM_IMAGE(net_objective_vtable, 0x34, net_objective_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(net_objective_vtable, 0x38, net_objective_image_table)
GUEST_TABLE_SLOT(net_objective_vtable, 0x3C, game_object_update_predicate)
GUEST_TABLE_SLOT_FROM_IMAGE(net_objective_vtable, 0x40, net_objective_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(net_objective_vtable, 0x44, net_objective_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(net_objective_vtable, 0x48, net_objective_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(net_objective_vtable, 0x4C, net_objective_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(net_objective_vtable, 0x50, net_objective_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(net_objective_vtable, 0x54, net_objective_image_table)

// a0 storage (104 bytes), a1 object id (999: a new one). It starts disabled, with no target.
// The session layer builds the objects it is told of with it too.
GUEST_ENTRY_RULE(type8013_ctor, call net_objective_create 2, call net_objective_create -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(type8013_ctor) {
    build(ctx, ctx.a0(), ctx.a1());
    ctx.v0() = ctx.a0();
}

// a0 object id; v0 the new objective.
GUEST_ENTRY_RULE(net_objective_create, handed type_id_register3 a1 0x8013 a3)
GUEST_FUNCTION_ENTRY_UNKNOWN(net_objective_create) {
    const u32 id = ctx.a0();
    const u32 obj = gcall<entry::cxx_operator_new>(ctx, size);
    build(ctx, obj, id);
    ctx.v0() = obj;
}

// a0 object: the destructor, and the deleting form that gives the storage back.
GUEST_ENTRY_RULE(net_objective_dtor, table net_objective_image_table 0x00)
GUEST_FUNCTION_ENTRY_UNKNOWN(net_objective_dtor) { destroy(ctx, ctx.a0()); }
GUEST_ENTRY_RULE(net_objective_delete, table net_objective_image_table 0x04)
GUEST_FUNCTION_ENTRY_UNKNOWN(net_objective_delete) {
    const u32 obj = ctx.a0();
    destroy(ctx, obj);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}

// a0 object: the frame update, which resolves the target once.
GUEST_ENTRY_RULE(net_objective_update, table net_objective_image_table 0x10)
GUEST_FUNCTION_ENTRY_UNKNOWN(net_objective_update) { update(ctx, ctx.a0()); }

// a0 object: the whole state as a kind-108 message to every machine (nothing when the pool is
// empty).
GUEST_FUNCTION_ENTRY_UNKNOWN(net_objective_send_state) { send_state(ctx, ctx.a0()); }

// a0 payload (44 bytes), a1 object.
GUEST_FUNCTION_ENTRY_UNKNOWN(net_objective_fill_payload) { fill_payload(ctx, ctx.a0(), ctx.a1()); }

// a0 object, a1 stream.
GUEST_ENTRY_RULE(net_objective_write, table net_objective_image_table 0x30)
GUEST_FUNCTION_ENTRY_UNKNOWN(net_objective_write) { write(ctx, ctx.a0(), ctx.a1()); }
GUEST_ENTRY_RULE(net_objective_read, table net_objective_image_table 0x2C)
GUEST_FUNCTION_ENTRY_UNKNOWN(net_objective_read) { read(ctx, ctx.a0(), ctx.a1()); }

// a0 object: the state bit again, and the switch-on announcement when the object takes part in
// updates and announces itself.
GUEST_FUNCTION_ENTRY_UNKNOWN(net_objective_state_refresh) { state_refresh(ctx, ctx.a0()); }

// a0 schema: the status item's three words, then the objective's six fields. The schema
// builder's third call.
GUEST_ENTRY_RULE(net_objective_schema_fields, call net_objective_build_schema 3, call net_objective_build_schema -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(net_objective_schema_fields) { schema_fields(ctx, ctx.a0()); }

// a0 kind, a1 type id; v0 the schema's encoded size. Its schema alone has room for 9
// descriptors.
GUEST_ENTRY_RULE(net_objective_build_schema, passes netschema_create a3 9, calls cxx_operator_new netschema_create * netschema_size)
GUEST_FUNCTION_ENTRY_UNKNOWN(net_objective_build_schema) {
    const u32 kind = ctx.a0() & 0xFFFFu, id = ctx.a1() & 0xFFFFu;
    const u32 s = gcall<entry::cxx_operator_new>(ctx, netschema::record_size);
    gcall<entry::netschema_create>(ctx, s, kind, id, npay::FIELD_COUNT, npay::size);
    gcall<entry::net_objective_schema_fields>(ctx, s);
    gcall<entry::netschema_size>(ctx, s);
    ctx.v0() = get(s, netschema::encoded_size);
}

// The file's statics: the colours, the registry-A record of type 0x8013 and the objectives' id
// table of 8 buckets; at exit the table's nodes and buckets go back.
GUEST_STATIC_INIT(net_objective_statics) {
    if (!construct) {
        id_table_destroy(ctx, table());
        return;
    }
    store_scaled_colours(entry::net_objective_colours, entry::net_objective_colour_scale);
    gcall<entry::type_id_register3>(ctx, u32{entry::net_objective_type_record}, u32{TYPE_ID}, u32{entry::net_objective_datum},
                                    guest_entry_address(entry::net_objective_create), guest_entry_address(entry::net_objective_build_schema));
    id_table_init(ctx, table(), TABLE_EXPONENT);
}
