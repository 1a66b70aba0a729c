// The member group (type 0x800B, 288 bytes): construction, the per-frame update that rebuilds
// strength and pressure and drops members that are gone or dead, destruction, and the group
// table that lists each group for as long as it lives.
#include "game/objects/entries.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/sides/member_group.h"
#include "game/effects/entries.h"
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/libc/entries.h"
#include "game/libcxx/entries.h"
#include "game/logic/pool/entries.h"
#include "game/match_events/entries.h"
#include "game/math/entries.h"
#include "game/math/node_graph.h"
#include "game/math/transform.h"
#include "game/session/messages/entries.h"
#include "game/sides/entries.h"
#include "game/sides/id_table_copies.h"
#include "game/sides/member_formation.h"

namespace {
using namespace member_group;
constexpr u32 SIZE = 288;
constexpr u32 NODE_SIZE = logic_receiver::size;
constexpr VOff NODE_START = 0x08_vb;    // called once right after construction
constexpr VOff NODE_RETIRE = 0x10_vb;   // called before deletion
constexpr VOff NODE_DELETE = 0x04_vb;   // the deleting destructor
constexpr VOff BODY_ORIENTATION = 0x18_vb;  // on a member's body base: () -> nine floats
constexpr u32 ID_WORD = 32;          // a member's id word: its object in table F
constexpr u32 WEIGHT = 76;           // i16 on that object
constexpr Field<u8, 72> node_started;
constexpr Field<u32, 68> word68;
constexpr Field<u8, 280> byte280;
constexpr u32 FLAG_BYTES_FIRST = 72, FLAG_BYTES_END = 79;

u32 group_table() { return entry::type800b_objects_by_id; }

void ctor(CpuContext& ctx, u32 g, u32 id) {
    gcall<entry::object_base_ctor>(ctx, g, id);
    set(g, member_list::kind_time, 0.0f);
    set(g, member_list::strength, entry::group_initial_strength.get());
    const Vec3 dv = vec3_at(entry::vec3_zero);
    vec3_put(g + member_list::goal_position, dv);
    vec3_put(g + member_list::centre, dv);
    set(g, member_list::heading, 0.0f);
    set(g, oroot::vtable, u32{entry::member_group_vtable});
    set(g, member_list::team, 4u);
    set(g, member_list::tracked_kind, 1019);
    set(g, member_list::order_word, OBJECT_ID_NONE);
    set(g, member_list::owner, 0u);
    set(g, word68, 0u);
    for (u32 b = FLAG_BYTES_FIRST; b < FLAG_BYTES_END; ++b) wr8(g + b, 0);
    set(g, member_list::goal_id, 0u);
    gcall<entry::member_formation_ctor>(ctx, g + member_list::formation);
    set(g, member_list::reform, u8{1});
    set(g, oroot::type_id, TYPE_ID);
    set(g, member_list::count, 0u);
    set(g, byte280, u8{0});
    for (u32 i = 0; i < MAX_MEMBERS; ++i) {
        wr32(g + member_list::objects + 4 * i, 0);
        wr8(g + member_list::slot_bytes + i, 0);
        wr32(g + member_list::ids + 4 * i, OBJECT_ID_NONE);
        wrf(g + member_list::slot_floats + 4 * i, 0.0f);
    }
    for (u32 q = 0; q < 4; ++q) wrf(g + member_list::scores + 4 * q, 0.0f);
    gcall<entry::group_table_insert>(ctx, group_table(), g);
    gcall<entry::objmgr_idset_erase>(ctx, g);
    // The logic node exists only when the node graph is loaded; a group made before has none.
    const u32 graph = entry::node_graph_singleton;
    if (get(graph, node_graph::loaded) == 0 || get(graph, node_graph::node_count) == 0) return;
    const u32 node = gcall<entry::cxx_operator_new>(ctx, NODE_SIZE);
    gcall<entry::logic_receiver_a_ctor>(ctx, node, g);
    set(g, member_list::owner, node);
    gcall_virtual(ctx, node, NODE_START);
}

void dtor(CpuContext& ctx, u32 g) {
    set(g, oroot::vtable, u32{entry::member_group_vtable});
    if (const u32 node = get(g, member_list::owner)) {
        gcall_virtual(ctx, node, NODE_RETIRE);
        if (const u32 still = get(g, member_list::owner)) gcall_virtual(ctx, still, NODE_DELETE);
    }
    set(g, member_list::owner, 0u);
    gcall<entry::group_table_remove>(ctx, group_table(), g);
    gcall<entry::object_dtor>(ctx, g);
}

// The leader's point and heading, while the formation asks for them. The leader is reached
// through the group's logic node; a group without one has no leader to follow.
void track_leader(CpuContext& ctx, u32 g, u32 m) {
    if (rd8(g + member_list::formation + member_formation::leader_tracking.offset) == 0 || m == 0) return;
    const u32 node = get(g, member_list::owner);
    if (node == 0) return;
    const u32 list = get(node, logic_receiver::owner);
    const u32 leader = list != 0 && get(list, member_list::count) != 0 ? group_slot_id(list, 0) : OBJECT_ID_NONE;
    if (root_id(m, Flavour::id_vbase) != leader) return;
    vec3_put(g + member_list::centre, vec3_at(gcall_virtual(ctx, member_body(m), unit_of_group::BODY_POSITION)));
    const u32 rot = gcall_virtual(ctx, member_body(m), BODY_ORIENTATION);
    const Mat3 r = mat3_at(rot);
    set(g, member_list::heading, gcall_f<entry::libc_atan2f>(ctx, r.m[0], r.m[2]));
}

void add_pressure(CpuContext& ctx, u32 g, u32 m) {
    if (m == 0) return;
    const u32 node = get(m, unit_of_group::behaviour_node);
    if (node == 0 || get(node, unit_node::word44) == 0) return;
    const u32 where = gcall<entry::node_word4_get>(ctx, get(node, unit_node::word44));
    if (where == 0) return;
    gcall<entry::pressure_accumulate>(ctx, where, g + member_list::scores, get(g, member_list::heading));
}

void add_weight(CpuContext& ctx, u32 g, u32 m) {
    if (m == 0 || rd32(m + ID_WORD) == OBJECT_ID_NONE) return;
    const u32 hit = gcall<entry::id_table_find_f>(ctx, u32{entry::all_objects_table}, rd32(m + ID_WORD), 1u);
    if (hit == 0) return;
    set(g, member_list::strength, get(g, member_list::strength) + i32_to_f32((i16)rd16(hit + WEIGHT)));
}

void update(CpuContext& ctx, u32 g) {
    set(g, member_list::kind_time, get(g, member_list::kind_time) + entry::frame_time.get());
    if (entry::level_variant_b.get() != 0) return;
    if (get(g, node_started) == 0)
        if (const u32 node = get(g, member_list::owner)) {
            gcall<entry::receiver_ensure_1011>(ctx, node);
            set(g, node_started, u8{1});
        }
    for (u32 q = 0; q < 4; ++q) wrf(g + member_list::scores + 4 * q, 0.0f);
    set(g, member_list::strength, u32_to_f32(get(g, member_list::count)));
    for (u32 i = 0; i < group_slots_in_use(g); ++i) {
        const u32 id = group_slot_id(g, i);
        const u32 m = id != OBJECT_ID_NONE ? group_resolve(ctx, id) : 0u;
        if (i == 0) track_leader(ctx, g, m);
        gcall<entry::member_drop_if_dead>(ctx, g, m, i);
        add_pressure(ctx, g, m);
        add_weight(ctx, g, m);
    }
}
}  // namespace

// a0 object id (999 = a new one): v0 = a new group.
GUEST_FUNCTION(type800b_create, 0x08A18D1C) {
    const u32 id = ctx.a0();
    const u32 g = gcall<entry::cxx_operator_new>(ctx, SIZE);
    ctor(ctx, g, id);
    ctx.v0() = g;
}

// a0 group, a1 object id.
GUEST_REGION(member_group_ctor, 0x08A17230, 0x08A17394) {
    using L = member_group_ctor_label;
    switch (GUEST_LABEL(member_group_ctor)) {
    case L::at_08A17230: ctor(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08A17394: break;  // the shared epilogue: nothing is left to do
    }
}

// a0 group: the complete destructor, and the deleting one that frees the memory afterwards.
GUEST_REGION(member_group_dtor, 0x08A173DC, 0x08A1746C, 0x08A17408, 0x08A17498) {
    using L = member_group_dtor_label;
    switch (const L at = GUEST_LABEL(member_group_dtor)) {
    case L::at_08A173DC: dtor(ctx, ctx.a0()); break;
    case L::at_08A1746C: {
        const u32 g = ctx.a0();
        dtor(ctx, g);
        gcall<entry::cxx_operator_delete>(ctx, g);
        break;
    }
    case L::at_08A17408:  // the shared tails: their registers are not described
    case L::at_08A17498:
        label_fatal(ctx, at);
    }
}

// a0 group: once per frame.
GUEST_REGION(member_group_update, 0x08A17504, 0x08A17560, 0x08A1758C, 0x08A1761C, 0x08A17628) {
    using L = member_group_update_label;
    switch (const L at = GUEST_LABEL(member_group_update)) {
    case L::at_08A17504: update(ctx, ctx.a0()); break;
    case L::at_08A17560:  // inside the member loop: its registers are not described
    case L::at_08A1758C:
    case L::at_08A1761C:
    case L::at_08A17628:
        label_fatal(ctx, at);
    }
}

// a0 group, a1 member or 0.
GUEST_REGION(member_track_leader, 0x08A17AB4, 0x08A17B0C) {
    using L = member_track_leader_label;
    switch (GUEST_LABEL(member_track_leader)) {
    case L::at_08A17AB4: track_leader(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08A17B0C: break;  // the epilogue
    }
}
// The weights are added by the logic-node pool's routine for the member's graph position, the
// last call the collection makes.
GUEST_ENTRY_RULE(pressure_accumulate, call member_add_pressure -1)
GUEST_REGION(member_add_pressure, 0x08A17BBC, 0x08A17C04) {
    using L = member_add_pressure_label;
    switch (GUEST_LABEL(member_add_pressure)) {
    case L::at_08A17BBC: add_pressure(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08A17C04: break;  // the epilogue
    }
}
GUEST_REGION(member_add_weight, 0x08A17C34, 0x08A17C9C) {
    using L = member_add_weight_label;
    switch (const L at = GUEST_LABEL(member_add_weight)) {
    case L::at_08A17C34: add_weight(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08A17C9C: label_fatal(ctx, at);  // the shared tail: its registers are not described
    }
}

// The file's colours and the group table of 16 buckets; destroying frees every node and the
// bucket array.
GUEST_STATIC_INIT(member_group_statics, 0x08A18D60, 0x08A18F18, 0x08A18F38, 0x08A18EA4, 0x08A18EDC) {
    const u32 t = group_table();
    if (construct) {
        const float k = entry::group_colour_base.get();
        const float colours[3][4] = {{80, 108, 179, 255}, {179, 47, 47, 255}, {255, 255, 255, 255}};
        for (u32 c = 0; c < 3; ++c)
            for (u32 j = 0; j < 4; ++j) wrf(entry::group_colours + 16 * c + 4 * j, colours[c][j] * k);
        gcall<entry::group_table_init>(ctx, t, 4u);
        return;
    }
    if (get(t, idtab::buckets) == 0) return;
    id_table_destroy(ctx, t);
}

// ---- The group table's copies (objects carry their id themselves) -----------------------------
GUEST_REGION(group_table_insert, 0x08BD76A8, 0x08BD7710) {
    using L = group_table_insert_label;
    switch (const L at = GUEST_LABEL(group_table_insert)) {
    case L::at_08BD76A8: id_copy_insert(ctx, Flavour::game); break;
    case L::at_08BD7710: label_fatal(ctx, at);  // after the node allocation
    }
}
GUEST_REGION(group_table_remove, 0x08BD7564, 0x08BD75C4, 0x08BD75E0, 0x08BD75F4, 0x08BD760C) {
    using L = group_table_remove_label;
    switch (const L at = GUEST_LABEL(group_table_remove)) {
    case L::at_08BD7564: id_copy_remove(ctx, Flavour::game); break;
    case L::at_08BD75C4: break;               // the common return
    case L::at_08BD75E0: ctx.v0() = 1; break;  // the exit after marking a node
    case L::at_08BD75F4:                       // the free-hook call
    case L::at_08BD760C:                       // the count decrement
        label_fatal(ctx, at);
    }
}
// The small routine after the group table's removal: answers 0.
GUEST_FUNCTION(group_table_answer_zero, 0x08BD7630) { ctx.v0() = 0; }
GUEST_FUNCTION(group_table_init, 0x08BD7638) { id_copy_init(ctx); }
GUEST_REGION(group_table_find, 0x08BD58F4, 0x08BD5954) {
    using L = group_table_find_label;
    switch (GUEST_LABEL(group_table_find)) {
    case L::at_08BD58F4: id_copy_find(ctx, Flavour::game); break;
    case L::at_08BD5954: break;  // the return
    }
}
