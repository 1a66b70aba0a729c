// The status item's network copy (type 0x4f): its state, name hash and order key, the file's
// list of active copies sorted by order key, and the seven console commands that read that list
// by position. The copy is a placed object with a replicated virtual base; its fields follow the
// placed-object part, and the replicated part follows them (its distance is kept in the word 12
// bytes before the class's table).
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/math/dlist.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/placed.h"
#include "game/sequence_objects/entries.h"
#include "game/toolkit/table_words.h"
#include "game/toolkit/toolkit.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/replicated.h"
#include "game/gameobjects/model/model_object.h"
#include "game/libcxx/cxx_new.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
namespace srep {
constexpr Field<u32, placed::size> state;
constexpr Field<u32, placed::size + 4> name_hash;
constexpr Field<i32, placed::size + 8> order;
constexpr Field<u8, placed::size + 12> announced;
constexpr u32 VBASE = placed::size + 16;  // the replicated virtual base
constexpr u32 size = VBASE + robj::size;
static_assert(VBASE == 100);
constexpr u16 TYPE_ID = 0x4f;
}  // namespace srep
// The class's table of tables: its own table, the four words the placed part takes, then the
// replicated part's table.
constexpr u32 VTT_OWN = 0, VTT_PLACED = 4, VTT_ROOT = 20;
// A list that names one copy more than once is corrupt, but the copy must leave it entirely.
constexpr u32 LIST_NAMES_LIMIT = 1u << 16;

constexpr u32 KIND_STATE = 108;
constexpr u32 STATE_COUNT = 5;
// The commands in the order of the image's table of their texts: the order key, the name, then
// one per state.
constexpr u32 CMD_COUNT = 2 + STATE_COUNT;

// The copy held by node `n` of the list, counted from the head, or 0.
u32 replica_at(i32 n) {
    const u32 list = entry::status_replica_list;
    if (n < 0 || (u32)n >= get(list, dlist::count)) return 0;
    u32 node = get(list, dlist::head);
    for (i32 i = 0; i < n && node != 0; ++i) node = get(node, dlist_node::next);
    return node != 0 ? get(node, dlist_node::value) : 0u;
}
void insert(CpuContext& ctx, u32 obj) {
    gcall<entry::dlist_insert_sorted>(ctx, u32{entry::status_replica_list}, obj, guest_entry_address(entry::status_order_compare));
}
u32 root_of(u32 obj) { return object_root_of(obj, Flavour::shared); }
u32 object_of_root(u32 root) { return root - srep::VBASE; }

void construct(CpuContext& ctx, u32 obj, u32 vtt) {
    gcall<entry::placed_object_ctor>(ctx, obj, vtt + VTT_PLACED);
    set(obj, sroot::vtable, rd32(vtt + VTT_OWN));
    const u32 root = root_of(obj);
    set(root, oroot::vtable, rd32(vtt + VTT_ROOT));
    set(obj, srep::state, 0u);
    set(obj, srep::name_hash, 0u);
    set(obj, srep::order, -1);
    set(obj, srep::announced, u8{0});
    set(root, oroot::type_id, srep::TYPE_ID);
}
// The part every destructor shares. A copy leaves the list whatever its state says: set_order
// can list a copy that was never activated, and a freed copy must not stay listed.
void teardown(CpuContext& ctx, u32 obj, u32 vtt) {
    set(obj, sroot::vtable, rd32(vtt + VTT_OWN));
    set(root_of(obj), oroot::vtable, rd32(vtt + VTT_ROOT));
    LoopBound bound("status copy list removal", LIST_NAMES_LIMIT);
    while (gcall<entry::dlist_remove_value>(ctx, u32{entry::status_replica_list}, obj) != 0) bound.step();
    gcall<entry::placed_object_dtor>(ctx, obj, vtt + VTT_PLACED);
}
void destroy_complete(CpuContext& ctx, u32 obj) {
    const u32 root = root_of(obj);
    teardown(ctx, obj, entry::status_replica_vtt);
    replicated_base_teardown(ctx, root);
}

// One command's common part: the help lines when asked for, else the entry at position n, on
// which `answer` prints one line.
template <typename Answer>
void command(CpuContext& ctx, u32 which, Answer answer) {
    const i32 n = (i32)ctx.a0();
    if ((ctx.a1() & 0xFFu) != 0 || (ctx.a2() & 0xFFu) != 0) {
        gcall<entry::console_output>(ctx, rd32(entry::status_cmd_texts + 4 * which));
        gcall<entry::console_output>(ctx, rd32(entry::status_cmd_texts + 4 * (CMD_COUNT + which)));
        ctx.v0() = 1;
        return;
    }
    const u32 r = replica_at(n);
    if (r == 0) return void(ctx.v0() = 0);
    answer(r);
    ctx.v0() = 1;
}
void state_command(CpuContext& ctx, u32 state) {
    command(ctx, 2 + state, [&](u32 r) {
        gcall<entry::console_output>(ctx, entry::status_cmd_number_format.get(), get(r, srep::state) == state ? 1u : 0u);
    });
}
}  // namespace

// The class's tables (see the binding's in console_binding.cpp for the same shape).
static_assert(srep::VBASE == 100);
GUEST_TABLE_WORD(status_replica_vtable, -0x0C, 100)
GUEST_TABLE_SLOT(status_replica_vtable, 0x00, status_replica_dtor)
GUEST_TABLE_SLOT(status_replica_vtable, 0x04, status_replica_delete)
GUEST_TABLE_SLOT_UNKNOWN(status_replica_vtable, 0x08)
GUEST_TABLE_SLOT_UNKNOWN(status_replica_vtable, 0x0C)
GUEST_TABLE_SLOT_UNKNOWN(status_replica_vtable, 0x10)
GUEST_TABLE_SLOT_UNKNOWN(status_replica_vtable, 0x14)
GUEST_TABLE_SLOT_UNKNOWN(status_replica_vtable, 0x18)
GUEST_TABLE_SLOT_UNKNOWN(status_replica_vtable, 0x1C)
GUEST_TABLE_SLOT_UNKNOWN(status_replica_vtable, 0x20)
GUEST_TABLE_SLOT_UNKNOWN(status_replica_vtable, 0x24)
GUEST_TABLE_SLOT_UNKNOWN(status_replica_vtable, 0x28)
GUEST_TABLE_SLOT(status_replica_vtable, 0x2C, placed_object_hidden_changed)
GUEST_TABLE_SLOT_UNKNOWN(status_replica_vtable, 0x30)
GUEST_TABLE_SLOT_UNKNOWN(status_replica_vtable, 0x34)
GUEST_TABLE_SLOT_UNKNOWN(status_replica_vtable, 0x38)
GUEST_TABLE_SLOT_UNKNOWN(status_replica_vtable, 0x3C)
GUEST_TABLE_SLOT_UNKNOWN(status_replica_vtable, 0x40)
GUEST_TABLE_SLOT_UNKNOWN(status_replica_vtable, 0x44)
GUEST_TABLE_SLOT_UNKNOWN(status_replica_vtable, 0x48)
GUEST_TABLE_SLOT_UNKNOWN(status_replica_vtable, 0x4C)
GUEST_TABLE_SLOT_UNKNOWN(status_replica_vtable, 0x50)
GUEST_TABLE_SLOT_UNKNOWN(status_replica_vtable, 0x54)
GUEST_TABLE_SLOT_UNKNOWN(status_replica_vtable, 0x58)
GUEST_TABLE_SLOT(status_replica_root_vtable, 0x00, status_replica_root_dtor)
GUEST_TABLE_SLOT(status_replica_root_vtable, 0x04, status_replica_root_delete)
GUEST_TABLE_SLOT_UNKNOWN(status_replica_root_vtable, 0x08)
GUEST_TABLE_SLOT(status_replica_root_vtable, 0x0C, status_replica_root_handle_message)
GUEST_TABLE_SLOT_UNKNOWN(status_replica_root_vtable, 0x10)
GUEST_TABLE_SLOT_UNKNOWN(status_replica_root_vtable, 0x14)
GUEST_TABLE_SLOT_UNKNOWN(status_replica_root_vtable, 0x18)
GUEST_TABLE_SLOT(status_replica_root_vtable, 0x1C, status_replica_root_activate)
GUEST_TABLE_SLOT(status_replica_root_vtable, 0x20, status_replica_root_deactivate)
GUEST_TABLE_SLOT_UNKNOWN(status_replica_root_vtable, 0x24)
GUEST_TABLE_SLOT_UNKNOWN(status_replica_root_vtable, 0x28)
GUEST_TABLE_SLOT_UNKNOWN(status_replica_root_vtable, 0x2C)
GUEST_TABLE_SLOT_UNKNOWN(status_replica_root_vtable, 0x30)
GUEST_TABLE_SLOT_UNKNOWN(status_replica_root_vtable, 0x34)
GUEST_TABLE_SLOT_UNKNOWN(status_replica_root_vtable, 0x38)
GUEST_TABLE_SLOT_UNKNOWN(status_replica_root_vtable, 0x3C)
GUEST_TABLE_SLOT_UNKNOWN(status_replica_root_vtable, 0x40)
GUEST_TABLE_SLOT_UNKNOWN(status_replica_root_vtable, 0x44)
GUEST_TABLE_WORD(status_replica_vtt, 0x00, status_replica_vtable)
GUEST_TABLE_WORD(status_replica_vtt, 0x04, status_replica_vtable)
GUEST_TABLE_WORD(status_replica_vtt, 0x08, status_replica_vtable)
GUEST_TABLE_WORD(status_replica_vtt, 0x0C, status_replica_root_vtable)
GUEST_TABLE_WORD(status_replica_vtt, 0x10, status_replica_root_vtable)
GUEST_TABLE_WORD(status_replica_vtt, 0x14, status_replica_root_vtable)

// a0 object: a copy with no state, name or order, outside the list.
GUEST_FUNCTION_ENTRY_UNKNOWN(status_replica_ctor) {
    const u32 obj = ctx.a0();
    gcall<entry::replicated_base_ctor>(ctx, obj + srep::VBASE, OBJECT_ID_NONE);
    construct(ctx, obj, entry::status_replica_vtt);
    ctx.v0() = obj;
}
// a0 object, a1 the deriving class's table of tables (laid out as the copy's own).
GUEST_FUNCTION_ENTRY_UNKNOWN(status_replica_base_ctor) {
    construct(ctx, ctx.a0(), ctx.a1());
    ctx.v0() = ctx.a0();
}
// a0 object, a1 table of tables: the deriving class's destructors end the replicated part themselves.
GUEST_FUNCTION_ENTRY_UNKNOWN(status_replica_base_dtor) { teardown(ctx, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(status_replica_dtor) { destroy_complete(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(status_replica_delete) {
    const u32 obj = ctx.a0();
    destroy_complete(ctx, obj);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}
// The replicated part's calls (a0 that part) run on the whole copy.
GUEST_FUNCTION_ENTRY_UNKNOWN(status_replica_root_dtor) { destroy_complete(ctx, object_of_root(ctx.a0())); }
GUEST_FUNCTION_ENTRY_UNKNOWN(status_replica_root_delete) {
    const u32 obj = object_of_root(ctx.a0());
    destroy_complete(ctx, obj);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(status_replica_root_handle_message) {
    ctx.v0() = gcall<entry::status_replica_handle_message>(ctx, object_of_root(ctx.a0()), ctx.a1());
}
GUEST_FUNCTION_ENTRY_UNKNOWN(status_replica_root_activate) { gcall<entry::status_replica_activate>(ctx, object_of_root(ctx.a0())); }
GUEST_FUNCTION_ENTRY_UNKNOWN(status_replica_root_deactivate) {
    gcall<entry::status_replica_deactivate>(ctx, object_of_root(ctx.a0()));
}

// a0 message: a new copy for a state message (kind 108), which it then takes in, else nothing
// (v0 0). v0 the copy.
GUEST_FUNCTION_ENTRY_UNKNOWN(status_replica_create) {
    const u32 m = ctx.a0();
    if (m == 0 || get(m, netmsg::kind) != KIND_STATE) return void(ctx.v0() = 0);
    // operator new never returns 0 (a failed allocation is fatal).
    const u32 obj = gcall<entry::cxx_operator_new>(ctx, srep::size);
    gcall<entry::status_replica_ctor>(ctx, obj);
    gcall<entry::object_flag8_set>(ctx, obj, 1u);
    gcall<entry::placed_object_creation_message>(ctx, obj, m);
    gcall<entry::placed_object_start>(ctx, obj);
    ctx.v0() = obj;
}

// The file's static objects: the empty list of active copies (it owns its nodes, not the copies).
GUEST_STATIC_INIT(status_replica_statics) {
    if (construct) {
        dlist_init(entry::status_replica_list, 0u, 0u);
    } else {
        dlist_free_all(ctx, entry::status_replica_list);
    }
}

// a0, a1 copies: v0 = a's order key minus b's, wrapping.
GUEST_ENTRY_RULE(status_order_compare, arg status_replica_activate dlist_insert_sorted 1 a2)
GUEST_FUNCTION_ENTRY_UNKNOWN(status_order_compare) {
    ctx.v0() = (u32)guest_add_i32(get(ctx.a0(), srep::order), -get(ctx.a1(), srep::order));
}

// a0 object, a1 state.
GUEST_FUNCTION_ENTRY_UNKNOWN(status_replica_set_state) {
    if (get(ctx.a0(), srep::state) != ctx.a1()) set(ctx.a0(), srep::state, ctx.a1());
}
// a0 object, a1 order key: a new key moves the copy to its sorted place (it joins the list even
// when it was not in it).
GUEST_FUNCTION_ENTRY_UNKNOWN(status_replica_set_order) {
    const u32 obj = ctx.a0();
    const i32 key = (i32)ctx.a1(), old = get(obj, srep::order);
    set(obj, srep::order, key);
    if (key == old) return;
    gcall<entry::dlist_remove_value>(ctx, u32{entry::status_replica_list}, obj);
    insert(ctx, obj);
}
// a0 object, a1 name hash.
GUEST_FUNCTION_ENTRY_UNKNOWN(status_replica_set_name) { set(ctx.a0(), srep::name_hash, ctx.a1()); }
// a0 object.
GUEST_FUNCTION_ENTRY_UNKNOWN(status_replica_announce) { set(ctx.a0(), srep::announced, u8{1}); }
// a0 object: v0 the text of its name in the named table, or 0. The group to look in is what the
// object's own class answers when asked (a query of its table whose place is an image constant).
GUEST_FUNCTION_ENTRY_UNKNOWN(status_replica_name) {
    const u32 obj = ctx.a0();
    const u32 group = gcall_addr(ctx, guest_table_word(obj, get(obj, sroot::vtable), entry::status_replica_name_group_slot.get()), obj);
    ctx.v0() = gcall<entry::named_table_lookup>(ctx, group, get(obj, srep::name_hash));
}
// a0 object: v0 the class's type hash.
GUEST_FUNCTION_ENTRY_UNKNOWN(status_replica_type_hash) { ctx.v0() = 0x05df63c0u; }

// a0 payload (state, name hash, order key), a1 object.
GUEST_FUNCTION_ENTRY_UNKNOWN(status_replica_apply_words) {
    const u32 p = ctx.a0(), obj = ctx.a1();
    gcall<entry::status_replica_set_state>(ctx, obj, rd32(p));
    gcall<entry::status_replica_set_name>(ctx, obj, rd32(p + 4));
    gcall<entry::status_replica_set_order>(ctx, obj, rd32(p + 8));
}

// a0 object, a1 message: v0 = 1 for kind 108 (its 12-byte payload applied when it has one).
// Other kinds go to the replicated base.
GUEST_FUNCTION_ENTRY_UNKNOWN(status_replica_handle_message) {
    const u32 obj = ctx.a0(), m = ctx.a1();
    if (m != 0 && get(m, netmsg::kind) == KIND_STATE) {
        if (netmsg::payload_holds(m, 12)) gcall<entry::status_replica_apply_words>(ctx, get(m, netmsg::payload), obj);
        ctx.v0() = 1;
        return;
    }
    ctx.v0() = gcall<entry::replicated_dispatch_message>(ctx, root_of(obj), m);
}

// a0 object: active copies are listed.
GUEST_ENTRY_RULE(status_replica_activate, calls placed_object_activate dlist_insert_sorted)
GUEST_FUNCTION_ENTRY_UNKNOWN(status_replica_activate) {
    gcall<entry::placed_object_activate>(ctx, ctx.a0());
    insert(ctx, ctx.a0());
}
GUEST_ENTRY_RULE(status_replica_deactivate, calls placed_object_deactivate dlist_remove_value)
GUEST_FUNCTION_ENTRY_UNKNOWN(status_replica_deactivate) {
    gcall<entry::placed_object_deactivate>(ctx, ctx.a0());
    gcall<entry::dlist_remove_value>(ctx, u32{entry::status_replica_list}, ctx.a0());
}

// The console commands: a0 position in the list, a1 and a2 the line's two flag bytes.
GUEST_FUNCTION_ENTRY_UNKNOWN(status_cmd_order) {
    command(ctx, 0, [&](u32 r) { gcall<entry::console_output>(ctx, entry::status_cmd_number_format.get(), (u32)get(r, srep::order)); });
}
GUEST_FUNCTION_ENTRY_UNKNOWN(status_cmd_name) {
    command(ctx, 1, [&](u32 r) {
        const u32 text = gcall<entry::status_replica_name>(ctx, r);
        gcall<entry::console_output>(ctx, entry::status_cmd_text_format.get(), text);
    });
}
GUEST_FUNCTION_ENTRY_UNKNOWN(status_cmd_state_0) { state_command(ctx, 0); }
GUEST_FUNCTION_ENTRY_UNKNOWN(status_cmd_state_1) { state_command(ctx, 1); }
GUEST_FUNCTION_ENTRY_UNKNOWN(status_cmd_state_2) { state_command(ctx, 2); }
GUEST_FUNCTION_ENTRY_UNKNOWN(status_cmd_state_3) { state_command(ctx, 3); }
GUEST_FUNCTION_ENTRY_UNKNOWN(status_cmd_state_4) { state_command(ctx, 4); }

// The seven commands, each under its name text of the image; the console's start calls this.
GUEST_ENTRY_RULE(objects_c_console_register_b, call console_init 6, call console_init -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(objects_c_console_register_b) {
    const GuestEntry* handlers[CMD_COUNT] = {&entry::status_cmd_order,   &entry::status_cmd_name,    &entry::status_cmd_state_0,
                                             &entry::status_cmd_state_1, &entry::status_cmd_state_2, &entry::status_cmd_state_3,
                                             &entry::status_cmd_state_4};
    for (u32 i = 0; i < CMD_COUNT; ++i)
        gcall<entry::console_add_command_kind3>(ctx, rd32(entry::status_cmd_texts + 4 * i), guest_entry_address(*handlers[i]), 0u, 0u);
}
