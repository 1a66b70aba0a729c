// The soldier companion's constructor, its two destructors, the group bit it takes at
// construction and its refresh. A companion lives in table J from construction to destruction,
// owns a weapon set and a logic controller, and reads its four timed effects' durations and
// reaches from their definitions.
#include "game/entities/companion/entries.h"
#include "game/entities/companion/soldier_companion.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/engine/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/core/entries.h"
#include "game/logic/pool/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/weapons/entries.h"

using namespace soldier_companion;

namespace {
constexpr u32 NO_ID = OBJECT_ID_NONE;
constexpr u32 CONTROLLER_SIZE = 60;
constexpr u32 EFFECT_REGISTRY = 0xD0CDC21Cu;
constexpr u32 NO_SHAPE = 0xFFFFFFFFu;
constexpr VOff CONTROLLER_DELETE = 4_vb;
constexpr VOff CONTROLLER_LEAVING = 16_vb;  // told before it is deleted
// The class's table of tables: the companion base's words, then the simulation object's.
constexpr u32 VTT_BASE = 4, VTT_SIM = 36;

void store_tables(u32 c) {
    set(c + OBJECT_AT, oroot::vtable, u32{entry::soldier_companion_object_vtable});
    set(c, vtable, u32{entry::soldier_companion_vtable});
    set(c + SIM_AT, oroot::vtable, u32{entry::soldier_companion_sim_vtable});
}

// Each timed effect's duration and reach from its definition; an effect without a definition
// keeps 0 for both.
void read_effects(CpuContext& ctx, u32 c) {
    GuestFrame frame(ctx, 4);
    const u32 found = frame.at(0);
    for (u32 i = 0; i < effect_count; ++i) {
        wr32(found, 0);
        gcall<entry::registry_find>(ctx, EFFECT_REGISTRY, rd32(entry::soldier_effect_names_c + 4 * i), found);
        const u32 def = rd32(found);
        wrf(c + effect_duration + 4 * i,
            gcall_f<entry::param_get_float>(ctx, def, rd32(entry::soldier_effect_duration_keys + 4 * i), 0.0f));
        wrf(c + effect_elapsed + 4 * i, 0.0f);
        wrf(c + effect_reach + 4 * i,
            gcall_f<entry::param_get_float>(ctx, def, rd32(entry::soldier_effect_reach_keys + 4 * i), rdf(c + effect_elapsed + 4 * i)));
    }
}

// Keeps a walk's raised iteration counter honest: lowered again however the walk ends.
class TableWalk {
public:
    explicit TableWalk(u32 table) : table_(table) { set(table_, idtab::walks, get(table_, idtab::walks) + 1); }
    ~TableWalk() { set(table_, idtab::walks, get(table_, idtab::walks) - 1); }
    TableWalk(const TableWalk&) = delete;
    TableWalk& operator=(const TableWalk&) = delete;

private:
    u32 table_;
};

void destroy(CpuContext& ctx, u32 c) {
    store_tables(c);
    if (const u32 holder = gcall<entry::id_table_find_n>(ctx, u32{entry::vehicle_table}, get(c, slot_holder_id), 1u))
        gcall<entry::companion_vehicle_switch_set>(ctx, holder, (u32)get(c, team), 0u);
    const u32 node = get(c, controller);
    if (node != 0 && (get(c, base_flags) & TELL_CONTROLLER) != 0) gcall_virtual(ctx, node, CONTROLLER_LEAVING);
    if (node != 0) {
        gcall_virtual(ctx, node, CONTROLLER_DELETE);
        set(c, controller, 0u);
    }
    if (const u32 weapons = get(c, weapon_set)) {
        gcall<entry::carried_kind_params_clear>(ctx, weapons);
        gcall<entry::cxx_operator_delete>(ctx, weapons);
        set(c, weapon_set, 0u);
    }
    gcall<entry::soldier_companion_table_remove>(ctx, u32{entry::member_table}, c);
    gcall<entry::companion_base_dtor>(ctx, c, entry::soldier_companion_vtt + VTT_BASE);
    gcall<entry::sim_object_dtor>(ctx, c + SIM_AT, entry::soldier_companion_vtt + VTT_SIM);
    gcall<entry::object_dtor>(ctx, c + OBJECT_AT);
}
}  // namespace

// a0 a 604-byte block, a1 the id its game-object part starts with (999: a new one).
GUEST_FUNCTION(soldier_companion_init, 0x08A410A8) {
    const u32 c = ctx.a0(), id = ctx.a1();
    gcall<entry::object_base_ctor>(ctx, c + OBJECT_AT, id);
    gcall<entry::sim_object_ctor>(ctx, c + SIM_AT, entry::soldier_companion_vtt + VTT_SIM, NO_SHAPE);
    gcall<entry::companion_base_init>(ctx, c, entry::soldier_companion_vtt + VTT_BASE, NO_ID);
    for (const u32 off : {effect_source_id.offset, nearby_id.offset, container_id.offset, slot_holder_id.offset,
                          group_object_id.offset, nearest_id.offset, assignment_a.offset, assignment_b.offset,
                          id296.offset, list_id.offset})
        wr32(c + off, NO_ID);
    for (u32 i = 0; i < 4; ++i) wrf(c + four_values + 4 * i, entry::soldier_companion_value_default.get());
    store_tables(c);
    for (const u32 off : {config.offset, weapon_set.offset, word260.offset, list_slot.offset, effects_on.offset,
                          word404.offset, word408.offset})
        wr32(c + off, 0);
    set(c, assignment_value, 0.0f);
    set(c, in_list, u8{0});
    set(c, byte305, u8{0});
    set(c, hit_effect_a, u16{0});
    set(c, hit_effect_b, u16{0});
    for (u32 i = 0; i < 3; ++i) wrf(c + hit_chances + 4 * i, 0.0f);
    set(c, float412, 0.0f);
    for (u32 i = 0; i < option_count; ++i) wr8(c + options + i, 1);
    set(c, byte416, u8{0});
    for (u32 i = 0; i < timer_count; ++i) wr32(c + timers + 4 * i, 0);
    set(c + OBJECT_AT, oroot::ref_category, CLASS_WORD);
    set(c + OBJECT_AT, oroot::type_id, u16{TYPE_ID});
    set(c, word308, 1u);
    set(c, config, get(c, config) | CONFIG_BUILT);
    set(c, weapon_set, gcall<entry::carried_kind_params_create>(ctx));
    const u32 node = gcall<entry::cxx_operator_new>(ctx, CONTROLLER_SIZE);
    gcall<entry::logic_receiver_b_ctor>(ctx, node, c);
    set(c, controller, node);
    gcall<entry::sim_object_set_shape_key>(ctx, c + SIM_AT, 0u);
    read_effects(ctx, c);
    gcall<entry::soldier_companion_assign_group>(ctx, c);
    gcall<entry::soldier_companion_table_insert>(ctx, u32{entry::member_table}, c);
}

// a0 the id the new companion starts with (999: a new one), as its maker was given it. The
// block comes from operator new, which throws rather than answer 0; v0 is the companion's
// game-object part, found through the offset its class table keeps before its first slot.
GUEST_FUNCTION(soldier_companion_create, 0x08A43B14) {
    const u32 id = ctx.a0();
    const u32 c = gcall<entry::cxx_operator_new>(ctx, size);
    gcall<entry::soldier_companion_init>(ctx, c, id);
    ctx.v0() = c != 0 ? c + (u32)(i32)rd32(get(c, vtable) - 16) : 0u;
}

// a0 companion: torn down in place.
GUEST_FUNCTION(soldier_companion_dtor, 0x08A41300) { destroy(ctx, ctx.a0()); }

// a0 companion: torn down, then its block goes back.
GUEST_FUNCTION(soldier_companion_delete, 0x08A41418) {
    const u32 c = ctx.a0();
    destroy(ctx, c);
    gcall<entry::cxx_operator_delete>(ctx, c);
}

// a0 companion: the base's refresh and nothing more.
GUEST_FUNCTION(soldier_companion_refresh, 0x08A41538) { gcall<entry::companion_base_setup>(ctx, ctx.a0()); }

// a0 a companion not in table J yet: its group bit goes to whichever value fewer of the live
// companions have, the set value on a tie (and when there is none). The game counts in bytes,
// which past 255 companions of one value gives the wrong side; these counts do not wrap.
GUEST_FUNCTION(soldier_companion_assign_group, 0x08A41554) {
    const u32 c = ctx.a0();
    const u32 table = entry::member_table;
    u32 with = 0, without = 0;
    {
        const TableWalk walk(table);
        LoopBound bound("soldier companion group walk", get(table, idtab::count) + 1);
        IdIter it{table, 0, 0};
        for (id_table_iter_step(it, true, Flavour::id_vbase); it.node != 0; id_table_iter_step(it, true, Flavour::id_vbase)) {
            bound.step();
            if ((get(get(it.node, idnode::item), config) & GROUP) != 0) ++with;
            else ++without;
        }
    }
    if (get(table, idtab::walks) == 0) gcall<entry::id_table_purge_deleted_anon1>(ctx, table);
    const bool none = with + without == 0;
    const u32 flags = get(c, config);
    set(c, config, !none && without < with ? flags & ~GROUP : flags | GROUP);
}
