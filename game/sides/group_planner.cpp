// The group planner (type 0x800C): construction with its logic node, destruction, the 24 group
// slots the game-type rules work through, the per-frame countdown that resets the post weights at
// random intervals, its eleven console floats and what the file sets up when the program starts.
#include "game/sides/group_planner.h"
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/libcxx/entries.h"
#include "game/logic/pool/entries.h"
#include "game/logic/rules/entries.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/math/node_graph.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/session/entries.h"
#include "game/session/messages/entries.h"
#include "game/sides/entries.h"
#include "game/sides/member_group.h"

namespace {
using namespace group_planner;
constexpr u32 NODE_SIZE = 56;
constexpr VOff NODE_START = 0x08_vb;   // right after construction
constexpr VOff NODE_RETIRE = 0x10_vb;  // before deletion
constexpr VOff NODE_DELETE = 0x04_vb;  // the deleting destructor
constexpr u32 GROUP_TEAM = 64;

u32 table() { return entry::type800c_objects_by_id; }
u32 slot_at(u32 p, u32 i) { return p + slots + 4 * i; }
// The used slots, never more than the array holds.
u32 used(u32 p) {
    const u32 n = get(p, count);
    return n < SLOTS ? n : SLOTS;
}

void ctor(CpuContext& ctx, u32 p, u32 id) {
    gcall<entry::object_base_ctor>(ctx, p, id);
    set(p, oroot::vtable, u32{entry::group_planner_vtable});
    set(p, oroot::type_id, TYPE_ID);
    set(p, node, 0u);
    set(p, team, 0u);
    for (u32 b = CLEARED_BYTES - 1; b < CLEARED_BYTES_END; ++b) wr8(p + b, 0);
    set(p, countdown, 0.0f);
    set(p, count, 0u);
    for (u32 i = 0; i < SLOTS; ++i) wr32(slot_at(p, i), OBJECT_ID_NONE);
    wr8(p + CLEARED_BYTES, 0);
    gcall<entry::planner_table_insert>(ctx, table(), p);
    gcall<entry::objmgr_idset_erase>(ctx, p);
    const u32 graph = entry::node_graph_singleton;
    if (get(graph, node_graph::loaded) != 0 && get(graph, node_graph::node_count) != 0) {
        const u32 n = gcall<entry::cxx_operator_new>(ctx, NODE_SIZE);
        gcall<entry::logic_receiver_1030_ctor>(ctx, n, p);
        set(p, node, n);
    }
    if (const u32 n = get(p, node)) gcall_virtual(ctx, n, NODE_START);
}

void dtor(CpuContext& ctx, u32 p) {
    set(p, oroot::vtable, u32{entry::group_planner_vtable});
    if (const u32 n = get(p, node)) gcall_virtual(ctx, n, NODE_RETIRE);
    if (const u32 n = get(p, node)) gcall_virtual(ctx, n, NODE_DELETE);
    gcall<entry::planner_table_remove>(ctx, table(), p);
    gcall<entry::object_dtor>(ctx, p);
}

u32 group_at(CpuContext& ctx, u32 p, u32 i) {
    const u32 n = get(p, count);
    if (i >= n || n > SLOTS) return 0;
    const u32 id = rd32(slot_at(p, i));
    if (id == OBJECT_ID_NONE) return 0;
    return gcall<entry::group_table_find>(ctx, u32{entry::type800b_objects_by_id}, id, 1u);
}

u32 add_group(CpuContext& ctx, u32 p) {
    const u32 n = get(p, count);
    if (n >= SLOTS) return 0;
    const u32 g = gcall<entry::type800b_create>(ctx, OBJECT_ID_NONE);
    wr32(g + GROUP_TEAM, get(p, team));
    wr32(slot_at(p, n), get(g, oroot::id));
    set(p, count, n + 1);
    return g;
}

// The slots after the removed one move down, keeping their order.
void remove_group(CpuContext& ctx, u32 p, u32 i) {
    bool shift = false;
    for (u32 k = 0; k < used(p); ++k) {
        if (shift) {
            wr32(slot_at(p, k - 1), rd32(slot_at(p, k)));
            wr32(slot_at(p, k), OBJECT_ID_NONE);
        }
        if (k == i) {
            if (const u32 g = group_at(ctx, p, i)) gcall<entry::object_msg2_apply_and_post>(ctx, g);
            shift = true;
        }
    }
    if (shift) set(p, count, get(p, count) - 1);
}

bool index_of(u32 p, u32 id, u32 out) {
    for (u32 k = 0; k < used(p); ++k)
        if (rd32(slot_at(p, k)) == id) {
            wr32(out, k);
            return true;
        }
    return false;
}

void timer_expired(CpuContext& ctx, u32 p) {
    const i32 type = entry::game_type.get();
    if (type < 1 || type > 3) return;
    gcall<entry::planner_reset_post_weights>(ctx, p);
    gcall<entry::planner_set_post_weights>(ctx, p);
}

void update(CpuContext& ctx, u32 p) {
    if (get(p, node_started) == 0)
        if (const u32 n = get(p, node)) {
            gcall<entry::receiver_ensure_1030>(ctx, n);
            set(p, node_started, u8{1});
        }
    const float left = get(p, countdown) - entry::game_delta.get();
    set(p, countdown, left);
    if (!(left <= 0.0f)) return;
    gcall<entry::planner_timer_expired>(ctx, p);
    const float u = u32_to_f32(game_rng_draw(entry::rng_second)) * entry::planner_countdown_scale.get();
    const float base = entry::planner_countdown_base.get();
    set(p, countdown, base * u + base);
}

struct Tunable {
    u32 name, storage, max;
};
}  // namespace

// a0 object id (999 = a new one): v0 = a new planner.
GUEST_FUNCTION(group_planner_create, 0x08BD56FC) {
    const u32 id = ctx.a0();
    const u32 p = gcall<entry::cxx_operator_new>(ctx, size);
    ctor(ctx, p, id);
    ctx.v0() = p;
}

// a0 planner, a1 object id.
GUEST_REGION(side_record_ctor, 0x08A1248C, 0x08A12538, 0x08A12548) {
    using L = side_record_ctor_label;
    switch (const L at = GUEST_LABEL(side_record_ctor)) {
    case L::at_08A1248C: ctor(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08A12538:  // the shared tails: their registers are not described
    case L::at_08A12548:
        label_fatal(ctx, at);
    }
}

// a0 planner: the complete and the deleting destructor.
GUEST_REGION(group_planner_dtor, 0x08A1258C, 0x08A12610, 0x08A125B8, 0x08A1263C) {
    using L = group_planner_dtor_label;
    switch (const L at = GUEST_LABEL(group_planner_dtor)) {
    case L::at_08A1258C: dtor(ctx, ctx.a0()); break;
    case L::at_08A12610: {
        const u32 p = ctx.a0();
        dtor(ctx, p);
        gcall<entry::cxx_operator_delete>(ctx, p);
        break;
    }
    case L::at_08A125B8:  // the tails: their registers are not described
    case L::at_08A1263C:
        label_fatal(ctx, at);
    }
}

// a0 planner: v0 = a new group of the planner's team in the next slot, 0 when all 24 are used.
GUEST_FUNCTION(squad_create, 0x08A13D70) { ctx.v0() = add_group(ctx, ctx.a0()); }

// a0 planner, a1 slot index: the group of that slot retires and the later slots move down.
GUEST_REGION(controller_remove_group, 0x08A13DD8, 0x08A13E38, 0x08A13E50) {
    using L = controller_remove_group_label;
    switch (const L at = GUEST_LABEL(controller_remove_group)) {
    case L::at_08A13DD8: remove_group(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08A13E38:  // inside the slot loop: its registers are not described
    case L::at_08A13E50:
        label_fatal(ctx, at);
    }
}

// a0 planner, a1 slot index: v0 = the live group of that slot, or 0.
GUEST_REGION(member_handle_at, 0x08A13E94, 0x08A13EC8) {
    using L = member_handle_at_label;
    switch (const L at = GUEST_LABEL(member_handle_at)) {
    case L::at_08A13E94: ctx.v0() = group_at(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08A13EC8: label_fatal(ctx, at);  // the shared tail: its registers are not described
    }
}

// a0 planner, a1 group id, a2 result word: v0 = 1 with the slot stored, 0 (the word left alone).
GUEST_FUNCTION(controller_group_index, 0x08A13EE8) { ctx.v0() = index_of(ctx.a0(), ctx.a1(), ctx.a2()) ? 1u : 0u; }

// a0 planner: once per frame.
GUEST_REGION(group_planner_update, 0x08A12878, 0x08A1289C, 0x08A128C4) {
    using L = group_planner_update_label;
    switch (const L at = GUEST_LABEL(group_planner_update)) {
    case L::at_08A12878: update(ctx, ctx.a0()); break;
    case L::at_08A1289C:  // after the node start and before the re-arm: their registers are not described
    case L::at_08A128C4:
        label_fatal(ctx, at);
    }
}

// a0 planner: in the team game types the posts of its team take the fixed weights again.
GUEST_REGION(planner_timer_expired, 0x08A1294C, 0x08A12988) {
    using L = planner_timer_expired_label;
    switch (const L at = GUEST_LABEL(planner_timer_expired)) {
    case L::at_08A1294C: timer_expired(ctx, ctx.a0()); break;
    case L::at_08A12988: label_fatal(ctx, at);  // the shared tail: its registers are not described
    }
}

// The planner's eleven console floats, unless the first is registered already.
GUEST_REGION(small_classes_register_console, 0x08A1269C, 0x08A126C8) {
    using L = small_classes_register_console_label;
    switch (const L at = GUEST_LABEL(small_classes_register_console)) {
    case L::at_08A1269C: {
        const Tunable list[] = {
            {entry::planner_member_bonus_name, entry::planner_member_bonus.addr, entry::planner_bonus_max.addr},
            {entry::planner_active_bonus_name, entry::planner_active_bonus.addr, entry::planner_bonus_max.addr},
            {entry::planner_timed_bonus_name, entry::planner_timed_bonus.addr, entry::planner_bonus_max.addr},
            {entry::planner_site_bonus_a_name, entry::planner_site_bonus_a.addr, entry::planner_bonus_max.addr},
            {entry::planner_site_bonus_view_name, entry::planner_site_bonus_view.addr, entry::planner_bonus_max.addr},
            {entry::planner_site_bonus_b_name, entry::planner_site_bonus_b.addr, entry::planner_bonus_max.addr},
            {entry::planner_site_own_max_name, entry::planner_site_own_max.addr, entry::planner_site_max.addr},
            {entry::planner_site_foreign_min_name, entry::planner_site_foreign_min.addr, entry::planner_site_max.addr},
            {entry::planner_near_radius_name, entry::planner_near_radius.addr, entry::planner_site_max.addr},
            {entry::planner_min_radius_name, entry::planner_min_radius.addr, entry::planner_site_max.addr},
            {entry::planner_chance_name, entry::planner_chance.addr, entry::planner_chance_max.addr},
        };
        if (gcall<entry::console_has>(ctx, list[0].name) != 0) return;
        for (const Tunable& t : list) gcall<entry::console_add_float>(ctx, t.name, t.storage, 1u, 0u, 0.0f, rdf(t.max));
        break;
    }
    case L::at_08A126C8: label_fatal(ctx, at);  // inside the list: its registers are not described
    }
}

// The file's colours, the class record and the planner table of 16 buckets; destroying frees the
// table's nodes and bucket array.
GUEST_STATIC_INIT(group_planner_static_init, 0x08A13F28, 0x08A14104, 0x08A14124, 0x08A14090, 0x08A140C8) {
    const u32 t = table();
    if (construct) {
        const float k = entry::planner_colour_scale.get();
        const float colours[3][4] = {{80, 108, 179, 255}, {179, 47, 47, 255}, {255, 255, 255, 255}};
        for (u32 c = 0; c < 3; ++c)
            for (u32 j = 0; j < 4; ++j) wrf(entry::planner_colours + 16 * c + 4 * j, colours[c][j] * k);
        gcall<entry::type_id_register3>(ctx, u32{entry::group_planner_type_record}, (u32)TYPE_ID, u32{entry::group_planner_descriptor},
                                        guest_entry_address(entry::group_planner_create), 0u);
        gcall<entry::planner_table_init>(ctx, t, 4u);
        return;
    }
    if (get(t, idtab::buckets) == 0) return;
    id_table_destroy(ctx, t);
}
