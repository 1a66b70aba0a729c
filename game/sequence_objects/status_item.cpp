// The status item (type 0x4f): a game object with a state 0 to 4 and two value words from the
// level data. Messages 95 to 112 move it on through its states (through a switch of the image's
// handler, whose case each kind's word labels); each accepted change marks it for the object
// manager's state distribution, which runs its state sender: a kind-108 message carrying the
// state and both words to route 2.
#include <string>
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/netlayer/replication/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/sequence_objects/entries.h"
#include "game/sequence_objects/message_cases.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/toolkit/image_rules.h"
#include "game/toolkit/toolkit.h"

namespace {
namespace sitem {
constexpr Field<u32, 60> state;
constexpr Field<u32, 64> first;
constexpr Field<u32, 68> second;
constexpr u32 size = 72;
static_assert(fields_fit(size, state, first, second));
constexpr u16 TYPE_ID = 0x4f;
constexpr u32 VERSION = 0;
constexpr u32 PAYLOAD_SIZE = 12;
}  // namespace sitem

constexpr u32 KIND_STATE = 108, KIND_FIRST = 95, KIND_LAST = 112;
constexpr MessageCases CASES{"status_item_handle_message", "status_item_message_actions", KIND_FIRST};
constexpr u32 LINKS_FAILED = 13, LINKS_DONE = 14;  // the link keys fired on entering states 2 and 3
constexpr u32 ROUTE_STATE = 2;
constexpr u32 SCHEMA_KIND_WORD = 5, SCHEMA_BITS = 32;

void destroy(CpuContext& ctx, u32 obj) {
    set(obj, oroot::vtable, entry::status_item_vtable);
    gcall<entry::object_dtor>(ctx, obj);
}
void mark_changed(CpuContext& ctx, u32 obj) {
    // The object's update predicate sits at a slot the image's table gives.
    if (gcall_virtual_at(ctx, obj, entry::status_item_update_predicate_slot.get()) != 0) gcall<entry::objmgr_idset_add>(ctx, obj);
}
}  // namespace

GUEST_TABLE_SLOT(status_item_vtable, 0x00, status_item_dtor)
GUEST_TABLE_SLOT(status_item_vtable, 0x04, status_item_dtor_delete)
GUEST_TABLE_SLOT_UNKNOWN(status_item_vtable, 0x08)
GUEST_TABLE_SLOT(status_item_vtable, 0x0C, status_item_handle_message)
GUEST_TABLE_SLOT_UNKNOWN(status_item_vtable, 0x10)
GUEST_TABLE_SLOT_UNKNOWN(status_item_vtable, 0x14)
GUEST_TABLE_SLOT_UNKNOWN(status_item_vtable, 0x18)
GUEST_TABLE_SLOT_UNKNOWN(status_item_vtable, 0x1C)
GUEST_TABLE_SLOT_UNKNOWN(status_item_vtable, 0x20)
GUEST_TABLE_SLOT_UNKNOWN(status_item_vtable, 0x24)
GUEST_TABLE_SLOT_UNKNOWN(status_item_vtable, 0x28)
GUEST_TABLE_SLOT(status_item_vtable, 0x2C, status_item_load)
GUEST_TABLE_SLOT(status_item_vtable, 0x30, status_item_save)
GUEST_TABLE_SLOT_UNKNOWN(status_item_vtable, 0x34)
GUEST_TABLE_SLOT_UNKNOWN(status_item_vtable, 0x38)
// The item keeps the game-object base's update query; the base's own table gives its routine.
GUEST_ENTRY_RULE(game_object_update_predicate, slot game_object_vtable 0x3C)
GUEST_TABLE_SLOT(status_item_vtable, 0x3C, game_object_update_predicate)
GUEST_TABLE_SLOT_UNKNOWN(status_item_vtable, 0x40)
// Slot 0x44 of a game object's table is its broadcast query, which link firing asks; which
// routine answers it for this class is not known. The state sending sits at the image's
// replicate slot (game_object_replicate_slot), found only at start-up, so it has no word here.
GUEST_TABLE_SLOT_UNKNOWN(status_item_vtable, 0x44)

// a0 object, a1 object id: state 1, both words 0, not run each frame, marked for distribution.
GUEST_FUNCTION_ENTRY_UNKNOWN(status_item_ctor) {
    const u32 obj = ctx.a0();
    gcall<entry::object_base_ctor>(ctx, obj, ctx.a1());
    set(obj, oroot::vtable, entry::status_item_vtable);
    set(obj, sitem::state, 1u);
    set(obj, oroot::type_id, sitem::TYPE_ID);
    set(obj, sitem::first, 0u);
    set(obj, sitem::second, 0u);
    gcall<entry::object_set_enabled>(ctx, obj, 1u);
    gcall<entry::idset32_add>(ctx, entry::replication_schedule, obj, 0u);
    ctx.v0() = obj;
}

// a0 object id, a1 the loader's record cursor word: v0 the item, read through a cursor stream.
GUEST_FUNCTION_ENTRY_UNKNOWN(placed_object_create_38) {
    const u32 id = ctx.a0(), cursor = ctx.a1();
    const u32 obj = gcall<entry::cxx_operator_new>(ctx, sitem::size);
    gcall<entry::status_item_ctor>(ctx, obj, id);
    GuestFrame frame(ctx, cursorstream::size);
    cursor_stream_make(frame.at(0), cursor, true);
    gcall_virtual(ctx, obj, 0x2C_vb, frame.at(0));
    gcall<entry::stream_dtor>(ctx, frame.at(0));
    ctx.v0() = obj;
}

// a0 object, a1 stream: only a version-0 record carries the fields; any other leaves them.
GUEST_ENTRY_RULE(status_item_load, calls stream_read_u32 * stream_read_u32 stream_read_u32 stream_read_u32)
GUEST_FUNCTION_ENTRY_UNKNOWN(status_item_load) {
    const u32 obj = ctx.a0(), s = ctx.a1();
    if (stream_word(ctx, s, 0xFFFFFFFFu) != sitem::VERSION) return;
    gcall<entry::object_base_read>(ctx, obj, s);
    gcall<entry::stream_read_u32>(ctx, s, sitem::state.at(obj));
    gcall<entry::stream_read_u32>(ctx, s, sitem::first.at(obj));
    gcall<entry::stream_read_u32>(ctx, s, sitem::second.at(obj));
}

// a0 object, a1 stream.
GUEST_ENTRY_RULE(status_item_save, calls stream_write_u32 * stream_write_u32 stream_write_u32 stream_write_u32)
GUEST_FUNCTION_ENTRY_UNKNOWN(status_item_save) {
    const u32 obj = ctx.a0(), s = ctx.a1();
    gcall<entry::stream_write_u32>(ctx, s, sitem::VERSION);
    gcall<entry::object_base_write>(ctx, obj, s);
    gcall<entry::stream_write_u32>(ctx, s, get(obj, sitem::state));
    gcall<entry::stream_write_u32>(ctx, s, get(obj, sitem::first));
    gcall<entry::stream_write_u32>(ctx, s, get(obj, sitem::second));
}

// a0 object, a1 new state. State 1 follows only 0; states 2, 3 and 4 follow 0 or 1 and are final
// (entering 2 or 3 fires the links of its key first). 0 and anything past 4 are refused.
GUEST_FUNCTION_ENTRY_UNKNOWN(status_item_set_state) {
    const u32 obj = ctx.a0(), n = ctx.a1();
    const u32 now = get(obj, sitem::state);
    const bool accepted = n == 1 ? now == 0 : (n >= 2 && n <= 4 && now <= 1);
    if (!accepted) return;
    if (n == 2) gcall<entry::object_fire_links>(ctx, obj, LINKS_FAILED);
    if (n == 3) gcall<entry::object_fire_links>(ctx, obj, LINKS_DONE);
    set(obj, sitem::state, n);
    mark_changed(ctx, obj);
}

// a0 payload, a1 object: the state and both words, in that order.
GUEST_FUNCTION_ENTRY_UNKNOWN(status_item_fill_words) {
    const u32 p = ctx.a0(), obj = ctx.a1();
    wr32(p, get(obj, sitem::state));
    wr32(p + 4, get(obj, sitem::first));
    wr32(p + 8, get(obj, sitem::second));
}

// a0 object: a kind-108 message of the item's type to route 2 (nothing when the pool has none).
GUEST_ENTRY_RULE(status_item_send_state, calls netmsg_acquire * object_send_message)
GUEST_FUNCTION_ENTRY_UNKNOWN(status_item_send_state) {
    const u32 obj = ctx.a0();
    object_message_send(ctx, KIND_STATE, sitem::PAYLOAD_SIZE, (u32)sitem::TYPE_ID, obj, ROUTE_STATE, [&](u32, u32 p) {
        gcall<entry::status_item_fill_words>(ctx, p, obj);
    });
}

// a0 object.
GUEST_FUNCTION_ENTRY_UNKNOWN(status_item_refresh) {
    const u32 obj = ctx.a0();
    mark_changed(ctx, obj);
    gcall<entry::object_state_bit_refresh>(ctx, obj);
}

// a0 object.
GUEST_FUNCTION_ENTRY_UNKNOWN(status_item_trigger) {
    const u32 obj = ctx.a0();
    gcall<entry::objmgr_idset_add>(ctx, obj);
    gcall<entry::object_fire_links_on>(ctx, obj);
}

// a0 object: v0 the class's type hash (the replica answers the same).
GUEST_FUNCTION_ENTRY_UNKNOWN(status_item_type_hash) { ctx.v0() = 0x05df63c0u; }

// a0 schema: the payload's three words.
GUEST_FUNCTION_ENTRY_UNKNOWN(status_item_schema) {
    const u32 s = ctx.a0();
    for (const u32 off : {0u, 4u, 8u}) gcall<entry::netschema_add>(ctx, s, 0u, SCHEMA_KIND_WORD, off, SCHEMA_BITS, 1u, 1u, 0.0f);
}

namespace {
// What a case of the handler's switch is: a state set through the object's own table (the
// class's virtual state setter, at the slot the case calls), the state sent at once, or the base
// handling. A read case is kept as its action << 16 | the setter's slot.
enum class StatusCase : u32 { state_1 = 1, state_2, state_3, state_4, send, base };
constexpr u32 KINDS = KIND_LAST - KIND_FIRST + 1;

// Every way from the label makes the case's one call and returns (none where the ways cannot be
// told apart, which settles nothing).
bool one_call_on_every_way(const ImageCaseCalls& c, std::string* why) {
    if (!c.ways_problem.empty()) return *why = c.ways_problem, false;
    for (const ImageCaseWay& w : c.ways) {
        u32 calls = 0, stores = 0;
        for (const ImageCaseStep& st : w.steps) {
            calls += st.is == ImageCaseStep::Is::call;
            stores += st.is == ImageCaseStep::Is::store;
        }
        if (!w.returns || calls != 1 || stores != 0) return *why = "a way from the label that does not make the case's one call and return", false;
    }
    return true;
}
bool answers_1(const ImageCaseCalls& c) {
    if (c.returns.empty()) return false;
    for (const ImageCaseReturn& r : c.returns)
        if (!r.v0_known || r.v0 != 1) return false;
    return true;
}
bool status_case_read(u32 fn, u32 end, u32 table, u32 label, u32* value, std::string* why) {
    ImageCaseCalls c;
    if (!image_case_calls(fn, end, table, label, &c, why)) return false;
    if (c.calls.size() != 1) return *why = c.calls.empty() ? "a case that calls nothing" : "a case of more than one call", false;
    if (!c.object_stores.empty() || !c.stores.empty()) return *why = "a case that stores into memory", false;
    if (!c.unplaced_stores.empty())
        return *why = image_case_unplaced_store_why(c), false;
    if (!one_call_on_every_way(c, why)) return false;
    const ImageCaseCall& k = c.calls[0];
    if (!k.args[0].entered(4)) return *why = "a call at " + image_hex(k.pc) + " that is not handed the item", false;
    const u32 base = image_entry_of(entry::object_handle_base_message), send = image_entry_of(entry::status_item_send_state);
    if (k.target != 0 && k.target == base) {
        if (!k.args[1].entered(5)) return *why = "a call of the base handling that is not handed the message", false;
        return *value = (u32)StatusCase::base << 16, true;
    }
    if (!answers_1(c)) return *why = "a case that does not answer 1 on every way", false;
    if (k.target != 0 && k.target == send) return *value = (u32)StatusCase::send << 16, true;
    if (k.target != 0) {
        const char* unknown = base == 0 ? " (object_handle_base_message has no entry known on this image)"
                              : send == 0 ? " (status_item_send_state has no entry known on this image)" : "";
        return *why = "a call to " + image_hex(k.target) + " at " + image_hex(k.pc) + ", no action's routine" + unknown, false;
    }
    if (!k.slot_known) return *why = "a call through a register at " + image_hex(k.pc) + " that is no slot of the item's table", false;
    const ImageCaseArg& n = k.args[1];
    if (n.is != ImageCaseArg::Is::word || n.word < 1 || n.word > 4)
        return *why = "a call through the item's table at " + image_hex(k.pc) + " that hands no state from 1 to 4", false;
    return *value = (n.word << 16) | k.slot, true;
}
ImageCaseReading g_status_cases;

// The state setter at the slot the image's case calls. A plain item's table is the class's own,
// which we fill, and its setter is the class's (where the image keeps it in that table does not
// matter to ours). Another class's table answers at the slot; a slot past the words of a class
// table our code fills stops, naming the slot.
void set_state_virtual(CpuContext& ctx, u32 obj, u32 slot, u32 n) {
    const u32 table = get(obj, oroot::vtable);
    if (table == (u32)entry::status_item_vtable) return void(gcall<entry::status_item_set_state>(ctx, obj, n));
    bool ours = false, described = false;
    for (u32 i = 0; i < guest_table_slot_count; ++i) {
        if (guest_table_slots[i].table_addr != table) continue;
        ours = true;
        described |= guest_table_slots[i].offset == slot;
    }
    if (ours && !described) {
        const char* name = guest_data_row_at(table);
        runtime_fatal("%s, slot 0x%X: the class's table has no word there", name ? name : "a class table of ours", slot);
    }
    gcall_virtual_at(ctx, obj, slot, n);
}
}  // namespace

u32 status_item_table_message(CpuContext& ctx, u32 obj, u32 m, u32 handler, u32 table) {
    const u32 kind = get(m, netmsg::kind) - KIND_FIRST;
    g_status_cases.update_labels(handler, table, KINDS, [table](u32 fn, u32 end, u32 label, u32* value, std::string* why) {
        return status_case_read(fn, end, table, label, value, why);
    });
    if (!g_status_cases.settled(kind)) message_case_fatal(CASES, kind, g_status_cases.reasons[kind].c_str());
    const u32 v = g_status_cases.values[kind];
    switch ((StatusCase)(v >> 16)) {
    case StatusCase::state_1:
    case StatusCase::state_2:
    case StatusCase::state_3:
    case StatusCase::state_4: set_state_virtual(ctx, obj, v & 0xFFFFu, v >> 16); return 1;
    case StatusCase::send: gcall<entry::status_item_send_state>(ctx, obj); return 1;
    case StatusCase::base: break;
    }
    return gcall<entry::object_handle_base_message>(ctx, obj, m);
}

// a0 object, a1 message: v0 = 1 when taken. Kinds 95 to 112 go to the case of the image's
// handler that the kind's word of its table labels; every other kind to the base handling.
GUEST_FUNCTION_ENTRY_UNKNOWN(status_item_handle_message) {
    const u32 obj = ctx.a0(), m = ctx.a1();
    const u32 kind = m != 0 ? get(m, netmsg::kind) : 0u;
    if (m == 0 || kind < KIND_FIRST || kind > KIND_LAST) return void(ctx.v0() = gcall<entry::object_handle_base_message>(ctx, obj, m));
    const ImageData& t = entry::status_item_message_actions;
    if (!t.known()) message_case_fatal(CASES, kind - KIND_FIRST, "where the image keeps the table is not known");
    ctx.v0() = status_item_table_message(ctx, obj, m, image_entry_of(entry::status_item_handle_message), t.addr());
}

// a0 object.
GUEST_FUNCTION_ENTRY_UNKNOWN(status_item_dtor) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(status_item_dtor_delete) {
    const u32 obj = ctx.a0();
    destroy(ctx, obj);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}

// The file's colour constants, scaled by the image's factor.
GUEST_STATIC_INIT(status_item_statics) {
    if (construct) store_scaled_colours(entry::status_item_colours, entry::status_item_colour_scale);
}
