// The prompt trigger (type 0x801C, registry A): the level's half of a HUD prompt. A saved object
// with five link slots that keeps the prompt's condition code, text key and value and the mask
// of watched player slots, broadcasts them in a kind-108 record (which the prompt watchers
// on each machine take up), and fires its link slot 2 with the player-slot object that the watcher's
// message 5 named. Messages 3 and 4 arm and disarm it; the armed bit travels in the record.
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/gameobjects/saved/entries.h"
#include "game/gameobjects/saved/saved.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/netlayer/replication/entries.h"
#include "game/netlayer/replication/replication.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/level/entries.h"
#include "game/replicated/level/prompt.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/toolkit/toolkit.h"

namespace {
namespace ptrig {
constexpr Field<u32, 68> code;
constexpr Field<u32, 72> text_key;
constexpr Field<u32, 76> text_value;
constexpr Field<u32, 80> trigger_id;  // the player-slot object of the last rise, else the own id
constexpr Field<u8, 84> rearm;        // leave the armed state once link slot 2 fired
constexpr Field<u32, 88> slot_mask;
constexpr u32 size = 92;
static_assert(fields_fit(size, code, text_key, text_value, trigger_id, rearm, slot_mask));
constexpr u32 ARMED = saved::ENABLED;  // bit 3 of the saved object's flag word
constexpr u16 TYPE_ID = 0x801C;
constexpr u32 START_MASK = 3;
constexpr u32 VERSION = 8, MASK_FROM = 8, REARM_FROM = 7, FIELDS_FROM = 5, GATE_BLOCK_AT = 5;
constexpr u32 GATE_AT = 24;
constexpr u16 KIND_ARM = 3, KIND_DISARM = 4, KIND_ROSE = 5;
constexpr u32 KIND_RECORD = prompt_record::KIND, RECORD_BYTES = prompt_record::size;
constexpr u32 LINK_SLOTS = 5, RISE_SLOT = 2;
constexpr u32 TABLE_EXPONENT = 3;
constexpr u32 SCHEMA_FIELDS = 5;
constexpr VOff VT_ON_ARMED = 0x74_vb, VT_ON_DISARMED = 0x78_vb, VT_FIRE_LINK = 0x94_vb;
}  // namespace ptrig

namespace precord = prompt_record;

constexpr Flavour DIRECT = Flavour::game;
bool armed(u32 obj) { return (get(obj, saved::flags) & ptrig::ARMED) != 0; }
void armed_put(u32 obj, bool on) {
    const u32 f = get(obj, saved::flags);
    set(obj, saved::flags, on ? f | ptrig::ARMED : f & ~ptrig::ARMED);
}

void build(CpuContext& ctx, u32 obj, u32 arg) {
    gcall<entry::saved_slots_ctor>(ctx, obj, arg);
    set(obj, oroot::vtable, u32{entry::prompt_trigger_vtable});
    set(obj, ptrig::trigger_id, get(obj, oroot::id));
    set(obj, ptrig::rearm, u8{1});
    set(obj, ptrig::slot_mask, ptrig::START_MASK);
    set(obj, oroot::type_id, ptrig::TYPE_ID);
    set(obj, ptrig::code, 0u);
    set(obj, ptrig::text_key, 0u);
    set(obj, ptrig::text_value, 0u);
    gcall<entry::id_table_insert_e2>(ctx, u32{entry::prompt_trigger_table}, obj);
    gcall<entry::objmgr_idset_add>(ctx, obj);
}

void teardown(CpuContext& ctx, u32 obj) {
    set(obj, oroot::vtable, u32{entry::prompt_trigger_vtable});
    gcall<entry::id_table_remove_e2>(ctx, u32{entry::prompt_trigger_table}, obj);
    set(obj, oroot::vtable, entry::saved_slots_vtable);
    gcall<entry::saved_object_dtor>(ctx, obj);
}

void load(CpuContext& ctx, u32 obj, u32 s) {
    gcall<entry::saved_slots_load>(ctx, obj, s);
    const u32 v = stream_word(ctx, s);
    if (v >= ptrig::MASK_FROM) set(obj, ptrig::slot_mask, stream_word(ctx, s));
    if (v >= ptrig::REARM_FROM) gcall<entry::stream_read_bool>(ctx, s, ptrig::rearm.at(obj));
    if (v >= ptrig::FIELDS_FROM) {
        set(obj, ptrig::code, stream_word(ctx, s));
        set(obj, ptrig::text_key, stream_word(ctx, s));
        set(obj, ptrig::text_value, stream_word(ctx, s));
    }
    if (v == ptrig::GATE_BLOCK_AT) gcall<entry::presence_read>(ctx, obj + ptrig::GATE_AT, s);
}

void save(CpuContext& ctx, u32 obj, u32 s) {
    gcall<entry::saved_slots_save>(ctx, obj, s);
    gcall<entry::stream_write_u32>(ctx, s, ptrig::VERSION);
    gcall<entry::stream_write_u32>(ctx, s, get(obj, ptrig::slot_mask));
    gcall<entry::stream_write_u8>(ctx, s, u32{get(obj, ptrig::rearm)});
    gcall<entry::stream_write_u32>(ctx, s, get(obj, ptrig::code));
    gcall<entry::stream_write_u32>(ctx, s, get(obj, ptrig::text_key));
    gcall<entry::stream_write_u32>(ctx, s, get(obj, ptrig::text_value));
}

// The settings to every machine. An empty pool sends nothing (a missing message is never handed
// on); the pool never hands out a message of this size without its payload buffer.
void send_record(CpuContext& ctx, u32 obj) {
    object_message_send(ctx, ptrig::KIND_RECORD, ptrig::RECORD_BYTES, u32{get(obj, oroot::type_id)}, obj, netmsg::ROUTE_OBJECTS, [&](u32, u32 p) {
        set(p, precord::armed, u8{armed(obj) ? u8{1} : u8{0}});
        set(p, precord::code, get(obj, ptrig::code));
        set(p, precord::text_key, get(obj, ptrig::text_key));
        set(p, precord::text_value, get(obj, ptrig::text_value));
        set(p, precord::slot_mask, get(obj, ptrig::slot_mask));
    });
}

void disarm(CpuContext& ctx, u32 obj) {
    armed_put(obj, false);
    gcall<entry::object_set_enabled>(ctx, obj, 1u);
}

u32 handle_message(CpuContext& ctx, u32 obj, u32 m) {
    const u16 k = get(m, netmsg::kind);
    if (k == ptrig::KIND_DISARM) {
        if (armed(obj)) {
            gcall_virtual(ctx, obj, ptrig::VT_ON_DISARMED);
            disarm(ctx, obj);
            gcall<entry::objmgr_idset_add>(ctx, obj);
        }
        return 1;
    }
    if (k == ptrig::KIND_ARM) {
        if (!armed(obj)) {
            gcall_virtual(ctx, obj, ptrig::VT_ON_ARMED);
            armed_put(obj, true);
            gcall<entry::object_set_enabled>(ctx, obj, 0u);
            gcall<entry::objmgr_idset_add>(ctx, obj);
        }
        return 1;
    }
    if (k == ptrig::KIND_ROSE && armed(obj)) set(obj, ptrig::trigger_id, get(m, netmsg::id));
    gcall<entry::objmgr_idset_add>(ctx, obj);
    return gcall<entry::saved_object_handle_message>(ctx, obj, m);
}

void slot2_hook(CpuContext& ctx, u32 obj) {
    gcall<entry::trigger_volume_fire_slot2>(ctx, obj);
    if (get(obj, ptrig::rearm) == 0) return;
    if (armed(obj)) gcall_virtual(ctx, obj, ptrig::VT_ON_DISARMED);
    disarm(ctx, obj);
}

void fire_link(CpuContext& ctx, u32 obj, u32 i) {
    if (i >= ptrig::LINK_SLOTS) return;  // the slots are five
    const u16 id = rd16(obj + saved_slots::id_at(i));
    if (id == saved_slots::NO_EVENT) return;
    const u32 own = get(obj, oroot::id);
    if (i == ptrig::RISE_SLOT) {
        gcall<entry::event_fire_id>(ctx, u32{entry::timed_event_dispatch}, u32{id}, get(obj, ptrig::trigger_id), 0.0f);
        set(obj, ptrig::trigger_id, own);
        return;
    }
    gcall<entry::event_fire_id>(ctx, u32{entry::timed_event_dispatch}, u32{id}, own, 0.0f);
}

void schema_fields(CpuContext& ctx, u32 s) {
    gcall<entry::netschema_add_repeated>(ctx, s, 0u, 13u, precord::armed.offset, 8u, 1u, 1u, 1u);
    gcall<entry::netschema_add_repeated>(ctx, s, 0u, 13u, precord::code.offset, 32u, 6u, 1u, 1u);
    gcall<entry::netschema_add>(ctx, s, 0u, 5u, precord::text_key.offset, 32u, 1u, 1u, 0.0f);
    gcall<entry::netschema_add>(ctx, s, 0u, 5u, precord::text_value.offset, 32u, 1u, 1u, 0.0f);
    gcall<entry::netschema_add_repeated>(ctx, s, 0u, 13u, precord::slot_mask.offset, 32u, 2u, 1u, 1u);
}
}  // namespace

// a0 object, a1 passed on to the saved object's constructor.
GUEST_FUNCTION(prompt_trigger_ctor, 0x08AC7C68) { build(ctx, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION(prompt_trigger_dtor, 0x08AC7CDC) { teardown(ctx, ctx.a0()); }
GUEST_FUNCTION(prompt_trigger_delete, 0x08AC7D2C) {
    const u32 obj = ctx.a0();
    teardown(ctx, obj);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}
// a0 object, a1 stream. The later rows resume between the reads with registers only the body
// has set.
GUEST_REGION(prompt_trigger_load, 0x08AC7D84, 0x08AC7DC0, 0x08AC7DD0, 0x08AC7DE4) {
    using L = prompt_trigger_load_label;
    switch (const L at = GUEST_LABEL(prompt_trigger_load)) {
    case L::at_08AC7D84: load(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08AC7DC0:
    case L::at_08AC7DD0:
    case L::at_08AC7DE4:
        label_fatal(ctx, at);
    }
}
GUEST_FUNCTION(prompt_trigger_save, 0x08AC7E58) { save(ctx, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION(prompt_trigger_send_record, 0x08AC7ED0) { send_record(ctx, ctx.a0()); }
// a0 object, a1 message; v0 1 when taken.
GUEST_REGION(prompt_trigger_handle_message, 0x08AC7F54, 0x08AC7F90, 0x08AC7FA4, 0x08AC7FE8) {
    using L = prompt_trigger_handle_message_label;
    switch (const L at = GUEST_LABEL(prompt_trigger_handle_message)) {
    case L::at_08AC7F54: ctx.v0() = handle_message(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08AC7F90:
    case L::at_08AC7FA4:
    case L::at_08AC7FE8:
        label_fatal(ctx, at);
    }
}
// a0 object: link slot 2 fired, then (when the trigger re-arms) out of the armed state.
GUEST_REGION(prompt_trigger_slot2_hook, 0x08AC8058, 0x08AC8088) {
    using L = prompt_trigger_slot2_hook_label;
    switch (const L at = GUEST_LABEL(prompt_trigger_slot2_hook)) {
    case L::at_08AC8058: slot2_hook(ctx, ctx.a0()); break;
    case L::at_08AC8088: label_fatal(ctx, at);  // which register holds the object is not known
    }
}
// a0 object, a1 link slot index: its level event fired (slot 2 names the rising player slot).
GUEST_REGION(prompt_trigger_fire_link, 0x08AC80C4, 0x08AC8114) {
    using L = prompt_trigger_fire_link_label;
    switch (GUEST_LABEL(prompt_trigger_fire_link)) {
    case L::at_08AC80C4: fire_link(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08AC8114: break;  // the exit
    }
}
// a0 and a1 the record's 16-bit kind and type id; v0 the schema's size.
GUEST_FUNCTION(prompt_trigger_build_schema, 0x08AC813C) {
    const u32 kind = ctx.a0() & 0xFFFFu, id = ctx.a1() & 0xFFFFu;
    const u32 s = gcall<entry::cxx_operator_new>(ctx, netschema::record_size);
    gcall<entry::netschema_create>(ctx, s, kind, id, ptrig::SCHEMA_FIELDS, ptrig::RECORD_BYTES);
    gcall<entry::prompt_trigger_schema_fields>(ctx, s);
    gcall<entry::netschema_size>(ctx, s);
    ctx.v0() = get(s, netschema::encoded_size);
}
GUEST_FUNCTION(prompt_trigger_schema_fields, 0x08AC81A4) { schema_fields(ctx, ctx.a0()); }
// a0 creation argument; v0 the new trigger.
GUEST_FUNCTION(prompt_trigger_create, 0x08BEE4CC) {
    // operator new never gives 0 (a failed allocation is fatal).
    const u32 obj = gcall<entry::cxx_operator_new>(ctx, ptrig::size);
    build(ctx, obj, ctx.a0());
    ctx.v0() = obj;
}
GUEST_FUNCTION(prompt_trigger_false, 0x08BEE510) { ctx.v0() = 0; }

// a0 object: its link slot 2 fired through its own link-firing operation.
GUEST_FUNCTION_ENTRY_UNKNOWN(trigger_volume_fire_slot2) { gcall_virtual(ctx, ctx.a0(), ptrig::VT_FIRE_LINK, ptrig::RISE_SLOT); }
GUEST_ENTRY_RULE(trigger_volume_fire_slot2, call prompt_trigger_slot2_hook 1)

// The class table's copies of the id table operations (the id is the object's word +4).
GUEST_REGION(id_table_remove_e2, 0x08BEE3F8, 0x08BEE458, 0x08BEE474, 0x08BEE488, 0x08BEE4A0, 0x08BEE4C4) {
    using L = id_table_remove_e2_label;
    switch (const L at = GUEST_LABEL(id_table_remove_e2)) {
    case L::at_08BEE3F8: id_instance::remove<DIRECT>(ctx); break;
    case L::at_08BEE458:
    case L::at_08BEE474:
    case L::at_08BEE488:
    case L::at_08BEE4A0:
    case L::at_08BEE4C4:
        label_fatal(ctx, at);
    }
}
GUEST_FUNCTION(id_table_init_e2, 0x08BEE518) { id_instance::init(ctx); }
GUEST_REGION(id_table_insert_e2, 0x08BEE588, 0x08BEE5F0) {
    using L = id_table_insert_e2_label;
    switch (const L at = GUEST_LABEL(id_table_insert_e2)) {
    case L::at_08BEE588: id_instance::insert<DIRECT>(ctx); break;
    case L::at_08BEE5F0: label_fatal(ctx, at);
    }
}
GUEST_REGION(id_table_find_e2, 0x08BEE644, 0x08BEE6A4) {
    using L = id_table_find_e2_label;
    switch (const L at = GUEST_LABEL(id_table_find_e2)) {
    case L::at_08BEE644: id_instance::find<DIRECT>(ctx); break;
    case L::at_08BEE6A4: label_fatal(ctx, at);
    }
}

// The file's statics: the colours, the registry-A record of type 0x801C with its schema builder
// and the 8-bucket table; at exit the table's nodes and bucket array go back.
GUEST_STATIC_INIT(prompt_trigger_statics, 0x08AC8280, 0x08AC8460, 0x08AC8480, 0x08AC83EC, 0x08AC8424) {
    const u32 table = entry::prompt_trigger_table;
    if (!construct) {
        if (get(table, idtab::buckets) != 0) id_table_destroy(ctx, table);
        return;
    }
    store_scaled_colours(entry::prompt_trigger_colours, entry::prompt_trigger_colour_scale);
    gcall<entry::type_id_register3>(ctx, u32{entry::prompt_trigger_type_record}, u32{ptrig::TYPE_ID}, u32{entry::prompt_trigger_datum},
                                    guest_entry_address(entry::prompt_trigger_create), guest_entry_address(entry::prompt_trigger_build_schema));
    gcall<entry::id_table_init_e2>(ctx, table, ptrig::TABLE_EXPONENT);
}
