// The game-type managers' base: construction, attaching to a commander (and finding the
// opposing one), the two member scans the derived managers run each frame, and the queries
// over the commander's squad slots.
#include "game/engine/engine.h"
#include "game/entities/companion/entries.h"
#include "game/flow/level/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/core/entries.h"
#include "game/logic/core/sensors.h"
#include "game/logic/managers/manager.h"
#include "game/logic/pool/entries.h"
#include "game/logic/pool/node_pool.h"
#include "game/logic/rules/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/math/geometry.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/session/messages/entries.h"
#include "game/sides/entries.h"

namespace {
using namespace manager;

constexpr u32 NO_ID = 999;
constexpr u32 OWNER_WORD = 52;  // a logic receiver's owner

// The squad count as far as the commander's 24 slots reach.
u32 slot_count(u32 c) {
    const u32 n = get(c, team_commander::squad_count);
    return n < team_commander::SLOTS ? n : team_commander::SLOTS;
}

bool mode_matches(CpuContext& ctx, u32 m, u32 obj) { return manager_mode_matches(ctx, m, obj); }
bool active(CpuContext& ctx, u32 obj) { return member_active(ctx, obj); }
float health(u32 obj) { return object_health(obj); }

// Every live member of the member table, by the walk protocol.
template <typename Act>
void each_member(CpuContext& ctx, Act&& act) {
    TableWalk walk(ctx, entry::member_table);
    walk.pass(member_table_advance, [&](u32 obj) {
        act(obj);
        return true;
    });
}

bool available(CpuContext& ctx, u32 m, u32 obj) {
    if (!active(ctx, obj)) return false;
    if (gcall<entry::has_object_id>(ctx, obj) == 0) return false;
    if (!(health(obj) > 0.0f)) return false;
    if (gcall<entry::id_in_high_range>(ctx, obj) != 0) return false;
    const u32 vf = get(obj, squad_member::vehicle_flags);
    if ((vf & squad_member::VEHICLE_FLYER) != 0 || (vf & squad_member::VEHICLE_GROUND) != 0) return false;
    if (get(obj, squad_member::held) != 0) return false;
    if ((get(obj, squad_member::flags) & squad_member::FLAG_NOT_AVAILABLE) != 0) return false;
    const u32 c = get(m, manager::commander);
    if (c != 0 && get(obj, squad_member::team) != get(c, team_commander::team)) return false;
    return mode_matches(ctx, m, obj);
}

bool idle(CpuContext& ctx, u32 m, u32 obj) {
    if (!active(ctx, obj)) return false;
    const u32 r = get(obj, squad_member::receiver);
    if (r == 0 || gcall<entry::node_has_kind_5>(ctx, r) != 0) return false;
    if (!mode_matches(ctx, m, obj)) return false;
    if (get(obj, squad_member::team) != get(get(m, manager::commander), team_commander::team)) return false;
    if ((get(obj, squad_member::vehicle_flags) & (squad_member::VEHICLE_FLYER | squad_member::VEHICLE_GROUND)) != 0) return false;
    if (get(obj, squad_member::vehicle_id) != NO_ID || get(obj, squad_member::busy) != 0) return false;
    return get(obj, squad_member::id_word) != NO_ID;
}

// Commanders are walked in the table's own order; the last one of another team is kept.
void find_opponent(CpuContext& ctx, u32 m) {
    const u32 c = get(m, manager::commander);
    if (c == 0) return;
    IdTableWalk walk(ctx, entry::type800c_objects_by_id, entry::id_table_iter_next_v, "commander table walk");
    while (const u32 other = walk.next())
        if (get(other, team_commander::team) != get(c, team_commander::team)) set(m, opponent, other);
}

bool nearest_free_squad(CpuContext& ctx, u32 m, Vec3 at, u32 out, float limit) {
    const u32 c = get(m, manager::commander);
    if (c == 0) return false;
    float best = limit;
    bool found = false;
    for (u32 i = 0; i < slot_count(c); ++i) {
        if (rd8(m + squad_marks + i) != 0) continue;
        const u32 s = gcall<entry::member_handle_at>(ctx, c, i);
        if (s == 0) continue;
        const Vec3 d = at - vec3_at(gcall<entry::member_list_first_call>(ctx, s));
        const float d2 = d.x * d.x + d.y * d.y + d.z * d.z;
        if (d2 < best) {
            best = d2;
            wr32(out, i);
            found = true;
        }
    }
    return found;
}

bool all_marked(u32 m) {
    const u32 c = get(m, manager::commander);
    if (c == 0) return true;
    for (u32 i = 0; i < slot_count(c); ++i)
        if (rd8(m + squad_marks + i) == 0) return false;
    return true;
}

void base_table(u32 m) { set(m, vtable, u32{entry::manager_base_vtable}); }
}  // namespace

void member_table_advance(CpuContext& ctx, u32 it) { gcall<entry::id_table_iter_next_j>(ctx, it, 1u); }
void vehicle_table_advance(CpuContext& ctx, u32 it) { gcall<entry::id_table_iter_next_n>(ctx, it, 1u); }
bool manager_mode_matches(CpuContext& ctx, u32 m, u32 obj) {
    const u32 team = gcall<entry::object_team_get>(ctx, object_root_of(obj, Flavour::id_vbase), 0u);
    return (team & get(m, mode_mask)) != 0;
}
bool member_active(CpuContext& ctx, u32 obj) { return gcall_virtual(ctx, object_root_of(obj, Flavour::id_vbase), squad_member::ACTIVE) != 0; }
float object_health(u32 obj) { return rdf(object_root_of(obj, Flavour::shared) + squad_member::HEALTH); }

// a0 manager.
GUEST_FUNCTION(manager_ctor, 0x08967464) {
    const u32 m = ctx.a0();
    base_table(m);
    set(m, word_208, NO_ID);
    set(m, manager::commander, 0u);
    set(m, opponent, 0u);
    set(m, word_112, 0u);
    set(m, mode_mask, 0u);
    set(m, attached, u8{0});
    set(m, word_204, NO_ID);
    for (u32 i = 0; i < WORDS_B; ++i) wr32(m + words_b + 4 * i, NO_ID);
    for (u32 i = 0; i < WORDS_A; ++i) wr32(m + words_a + 4 * i, 0);
    for (u32 i = 0; i < team_commander::SLOTS; ++i) wr8(m + squad_marks + i, 0);
}

// a0 manager: back to the base's table.
GUEST_COPIES(manager_dtor_a, 0x089674E0, 0x089674F0) { base_table(ctx.a0()); }

// a0 manager: back to the base's table, then freed.
GUEST_FUNCTION(manager_delete, 0x08967500) {
    base_table(ctx.a0());
    gcall<entry::cxx_operator_delete>(ctx, ctx.a0());
}

// A method of the base table that has nothing to do.
GUEST_FUNCTION(manager_nop, 0x08967560) {}

// a0 manager, a1 receiver (0: nothing): the receiver's owner becomes the commander.
GUEST_FUNCTION(manager_attach, 0x08967528) {
    const u32 m = ctx.a0(), r = ctx.a1();
    if (r == 0) return;
    set(m, manager::commander, rd32(r + OWNER_WORD));
    gcall<entry::manager_find_opponent>(ctx, m);
    set(m, attached, u8{1});
}

// a0 manager.
GUEST_FUNCTION(manager_find_opponent, 0x08969AEC) { find_opponent(ctx, ctx.a0()); }

// a0 manager: the members that could take a goal now.
GUEST_FUNCTION(manager_count_available, 0x0896793C) {
    const u32 m = ctx.a0();
    set(m, available_count, 0u);
    each_member(ctx, [&](u32 obj) {
        if (available(ctx, m, obj)) set(m, available_count, get(m, available_count) + 1);
    });
}

// a0 manager: each idle member of the commander's team is offered to the manager's slot +36.
// Without a commander there is no team to offer members of (the derived managers never ask then).
GUEST_FUNCTION(manager_offer_idle, 0x08967ADC) {
    const u32 m = ctx.a0();
    if (get(m, manager::commander) == 0) return;
    each_member(ctx, [&](u32 obj) {
        if (idle(ctx, m, obj)) gcall_virtual(ctx, m, TAKE_IDLE, obj);
    });
}

// a0 manager, a1 position, a2 out slot index, f12 limit (a squared distance); v0 = 1 when an
// unmarked squad's first member is nearer than the limit (the nearest wins, the first on a tie).
GUEST_FUNCTION(manager_nearest_free_squad, 0x08967C50) {
    ctx.v0() = nearest_free_squad(ctx, ctx.a0(), vec3_at(ctx.a1()), ctx.a2(), ctx.getf(12)) ? 1u : 0u;
}

// a0 manager; v0 = 1 when every squad slot of the commander is marked (or there is none).
GUEST_FUNCTION(manager_all_squads_marked, 0x08967D80) { ctx.v0() = all_marked(ctx.a0()) ? 1u : 0u; }

GUEST_STATIC_INIT(manager_file_init, 0x08969CC0, 0x08969D80, -) {
    if (!construct) return;
    store_scaled_colours(entry::manager_colours, entry::manager_colour_scale);
}
