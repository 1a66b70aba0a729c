// The world-side root's gate: whether the object takes part in play. Its filter lets a closed
// gate swallow ordinary messages and turns the two gate kinds into opening and closing. Closing
// takes the owner out of every set and list it stands in (the object-model set, the update set,
// the active-object table, the four object lists the HUD reads) and switches its body off,
// noting each in the membership word; opening puts back what the word notes and clears it.
//
// The owner is known by its id (owner +4); each lookup passes over objects being removed, and
// an object that a lookup does not find is skipped (its bit is still cleared on opening).
#include "game/effects/render/entries.h"
#include "game/entities/components/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/flow/level/entries.h"
#include "game/gameplay/entries.h"
#include "game/hud/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/replica_gate.h"
#include "game/replicated/base/replicated.h"
#include "game/replicated/objectives/entries.h"
#include "game/sides/entries.h"
#include "game/simulation/entries.h"

namespace {
constexpr u16 MSG_REMOVE = 2, MSG_GATE_OPEN = 0x8097, MSG_GATE_CLOSE = 0x8098;
constexpr VOff VT_GATE_OPEN = 0x0C_vb, VT_GATE_CLOSE = 0x10_vb;
// The presence test of an object of the update set, asked of its root.
constexpr VOff VT_IN_PLAY = 0x38_vb;
constexpr u32 SKIP_REMOVED = 1;
constexpr Flavour S = Flavour::shared;
// What the membership word notes, one bit per container, in the order both walks take.
constexpr u32 IN_SET_D4 = 1u << 0, IN_UPDATE_SET = 1u << 1, IN_WORLD = 1u << 2, IN_LIST_A = 1u << 3,
              IN_LIST_C = 1u << 4, IN_LIST_D = 1u << 5, IN_LIST_B = 1u << 6;
// The shared object's word after its table: bit 0 asks for the update set once it is back.
constexpr u32 UPDATE_LATER = 1u;

bool passes_any_gate(u16 kind) { return kind == MSG_REMOVE || kind == MSG_GATE_OPEN || kind == MSG_GATE_CLOSE; }
bool is_open(u32 gate) { return get(gate, rgate::enabled) == 1; }
u32 owner_id(u32 gate) { return get(get(gate, rgate::owner), oroot::id); }

// The owner as a world object (the active table's and lists A and B's objects).
u32 world_object(CpuContext& ctx, u32 id) {
    return gcall<entry::id_table_find_vbase>(ctx, entry::object_id_table, id, SKIP_REMOVED);
}
// The owner as found in the tables lists C and D (and B, when it comes back) take theirs from.
u32 list_object(CpuContext& ctx, u32 table, u32 id) {
    return gcall<entry::id_table_find_comp>(ctx, table, id, SKIP_REMOVED);
}
// The owner's simulation body, or 0.
u32 body_of(CpuContext& ctx, u32 world) { return world != 0 ? gcall<entry::world_object_body_handle>(ctx, world) : 0u; }
bool in_play(CpuContext& ctx, u32 shared) { return gcall_virtual(ctx, object_root_of(shared, S), VT_IN_PLAY) != 0; }

u32 filter(CpuContext& ctx, u32 gate, u32 m) {
    const u16 kind = get(m, netmsg::kind);
    const bool open = is_open(gate);
    if (!passes_any_gate(kind) && !open) return 1;  // swallowed
    if (kind == MSG_GATE_OPEN) {
        if (!open) gcall_virtual(ctx, gate, VT_GATE_OPEN);
        return 1;
    }
    if (kind == MSG_GATE_CLOSE) {
        if (open) gcall_virtual(ctx, gate, VT_GATE_CLOSE);
        return 1;
    }
    return 0;
}

void gate_open(CpuContext& ctx, u32 gate) {
    set(gate, rgate::enabled, u8{1});
    const u32 id = owner_id(gate);
    if (get(gate, rgate::body_flag) != 0) {
        if (const u32 body = body_of(ctx, world_object(ctx, id))) gcall<entry::simbody_set_disabled>(ctx, body, 0u);
        set(gate, rgate::body_flag, u8{0});
    }
    u32 bits = get(gate, rgate::membership);
    auto done = [&](u32 bit) {
        bits &= ~bit;
        set(gate, rgate::membership, bits);
    };
    if (bits & IN_SET_D4) {
        if (const u32 o = id_table_find(entry::placed_objects_by_id, id, true, S)) gcall<entry::placed_object_visible_insert>(ctx, o);
        done(IN_SET_D4);
    }
    if (bits & IN_UPDATE_SET) {
        if (const u32 o = id_table_find(entry::shared_objects_by_id, id, true, S)) {
            if (in_play(ctx, o)) gcall<entry::objmgr_update_set_add>(ctx, o);
            else set(o, sroot::flags, get(o, sroot::flags) | UPDATE_LATER);
        }
        done(IN_UPDATE_SET);
    }
    if (bits & IN_WORLD) {
        // The insertion finds the object first: one already in the table gets no second node,
        // and one being removed none at all.
        if (const u32 o = world_object(ctx, id)) id_table_insert(ctx, entry::active_object_table, o, Flavour::id_vbase);
        done(IN_WORLD);
    }
    if (bits & IN_LIST_A) {
        if (const u32 o = world_object(ctx, id)) gcall<entry::object_list_add_a>(ctx, o);
        done(IN_LIST_A);
    }
    if (bits & IN_LIST_C) {
        if (const u32 o = list_object(ctx, entry::list_c_objects_by_id, id)) gcall<entry::object_list_add_c>(ctx, o);
        done(IN_LIST_C);
    }
    if (bits & IN_LIST_D) {
        if (const u32 o = list_object(ctx, entry::objective_view_table, id)) gcall<entry::post_list_add>(ctx, o);
        done(IN_LIST_D);
    }
    if (bits & IN_LIST_B) {
        if (const u32 o = list_object(ctx, entry::objective_view_table, id)) gcall<entry::object_list_add_b>(ctx, o);
        done(IN_LIST_B);
    }
}

void gate_close(CpuContext& ctx, u32 gate) {
    set(gate, rgate::enabled, u8{0});
    const u32 id = owner_id(gate);
    const u32 world = world_object(ctx, id);
    if (const u32 body = body_of(ctx, world)) {
        set(gate, rgate::body_flag, (u8)((gcall<entry::simbody_is_disabled>(ctx, body) ^ 1u) & 0xFFu));
        gcall<entry::simbody_set_disabled>(ctx, body, 1u);
    }
    u32 bits = get(gate, rgate::membership);
    if (const u32 o = id_table_find(entry::placed_objects_by_id, id, true, S);
        o != 0 && keyed_lists_find(ctx, entry::visible_objects, id, true, S) != 0) {
        gcall<entry::placed_object_visible_erase>(ctx, o, 1u);
        bits |= IN_SET_D4;
    }
    if (const u32 o = id_table_find(entry::shared_objects_by_id, id, true, S);
        o != 0 && keyed_lists_find(ctx, entry::update_objects, id, true, S) != 0) {
        gcall<entry::objmgr_update_set_remove>(ctx, o, in_play(ctx, o) ? 1u : 0u);
        set(o, sroot::flags, get(o, sroot::flags) & ~UPDATE_LATER);
        bits |= IN_UPDATE_SET;
    }
    set(gate, rgate::membership, bits);
    auto note = [&](u32 bit, bool in) {
        bits = (bits & ~bit) | (in ? bit : 0u);
        set(gate, rgate::membership, bits);
    };
    note(IN_WORLD, world != 0);
    gcall<entry::id_table_remove>(ctx, u32{entry::active_object_table}, world);
    note(IN_LIST_A, gcall<entry::object_list_a_contains>(ctx, id) != 0);
    if (world != 0) gcall<entry::object_list_remove_a>(ctx, world);
    note(IN_LIST_C, gcall<entry::object_list_c_contains>(ctx, id) != 0);
    if (const u32 o = list_object(ctx, entry::list_c_objects_by_id, id)) gcall<entry::object_list_remove_c>(ctx, o);
    note(IN_LIST_D, gcall<entry::post_list_contains_id>(ctx, id) != 0);
    if (const u32 o = list_object(ctx, entry::objective_view_table, id)) gcall<entry::post_list_remove>(ctx, o);
    note(IN_LIST_B, gcall<entry::object_list_b_contains>(ctx, id) != 0);
    if (world != 0) gcall<entry::object_list_remove_b>(ctx, world);
}
}  // namespace

// a0 gate: built with no owner (the root's constructor names it).
GUEST_FUNCTION(replica_gate_ctor, 0x08AD7EB0) { replica_gate_construct(ctx.a0()); }

// a0 gate: v0 = 1.
GUEST_FUNCTION(replica_gate_true, 0x08AD7EE4) { ctx.v0() = 1; }

// The filter, the open and the close operation in one body. The filter (a0 gate, a1 message)
// answers 1 when it took the message (swallowed it, or opened or closed the gate on it); the
// open and close operations take a0 gate. The filter's exit and the open operation's exit are
// epilogues; the filter's tail calls the gate operation in v0 on the gate in a0 (the filter
// makes no call before it) and answers 1. The open and close operations' inner points hold the
// gate and the owner in registers nothing describes, so entering there is fatal.
GUEST_REGION(replica_gate_filter, 0x08AD7EEC, 0x08AD7F28, 0x08AD7F5C, 0x08AD7F88, 0x08AD802C, 0x08AD8048, 0x08AD80D0, 0x08AD8178, 0x08AD81B4, 0x08AD81D0, 0x08AD81DC, 0x08AD8264, 0x08AD8304, 0x08AD8328, 0x08AD844C, 0x08AD8508, 0x08AD855C, 0x08AD85FC) {
    using L = replica_gate_filter_label;
    switch (const L at = GUEST_LABEL(replica_gate_filter)) {
    case L::at_08AD7EEC: ctx.v0() = filter(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08AD7F28: break;  // the filter's exit: v0 already holds the answer
    case L::at_08AD7F5C: {       // the filter's tail: v0 the gate's operation, a0 the gate
        const u32 op = ctx.v0(), gate = ctx.a0();
        gcall_addr(ctx, op, gate);
        ctx.v0() = 1;
        break;
    }
    case L::at_08AD7F88: gate_open(ctx, ctx.a0()); break;
    case L::at_08AD8328: break;  // the open operation's exit: nothing is left to do
    case L::at_08AD8508: gate_close(ctx, ctx.a0()); break;
    case L::at_08AD802C:  // the body's re-enabling: s0 the owner, but the gate's register is not described
    case L::at_08AD8048:  // the membership bits and the points where one is found
    case L::at_08AD80D0:
    case L::at_08AD8178:
    case L::at_08AD81B4:
    case L::at_08AD81D0:
    case L::at_08AD81DC:
    case L::at_08AD8264:
    case L::at_08AD8304:
    case L::at_08AD844C:  // the insertion into the active table
    case L::at_08AD855C:  // closing, after the body
    case L::at_08AD85FC:  // closing, bits 2 to 6
        label_fatal(ctx, at);
    }
}
