// The team commander's order assignment (nearest and best idle members, the target and hand-on
// orders, taking an order back, offers to every idle member, the search by order), its sixteen
// command handlers with the dispatcher's case stubs, and the delivery of a command to one
// commander or to all of them.
//
// Every code address the routines reach through the image's tables (the command table, the
// target-kind cases, the release cases and the three category walks) is matched against the
// labels it may name; a word that names none of them is entered through call_addr, as the game
// would jump there. Every walk raises its table's counter for as long as it runs and lowers it
// (purging at 0) on each way out, the early returns included.
#include "game/entities/companion/entries.h"
#include "game/sides/commander.h"
#include <cmath>
#include "game/flow/level/entries.h"
#include "game/libcxx/entries.h"
#include "game/logic/kind_c/entries.h"
#include "game/logic/navigation/entries.h"
#include "game/logic/pool/entries.h"
#include "game/logic/rules/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/math/game_rng.h"
#include "game/math/geometry.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/players/records/entries.h"
#include "game/session/messages/entries.h"
#include "game/sides/commander_tables.h"
#include "game/sides/entries.h"
#include "game/sides/member_group.h"

namespace {
using namespace commander;
constexpr u32 ORDER_FREE = 1, ORDER_TARGET = 2, ORDER_ATTACK = 3, ORDER_ATTACK_B = 4, ORDER_MAIN = 7,
              ORDER_OWN_SIDE = 8, ORDER_POST_A = 10, ORDER_POST_B = 12;
constexpr u32 TEAM_NONE = 2;
constexpr u32 CATEGORY_NEVER_BEST = 5, CATEGORY_NEAREST = 3;
constexpr u32 WALK_INDEXES = 7;   // category indexes 0..6 the walks visit
constexpr u32 RELEASE_CASES = 14;
constexpr u32 COMMAND_CODES = 17;
constexpr u32 TARGET_KINDS = 6;
constexpr u32 EXCLUDED = 2;      // entries of the excluded-category list
constexpr u32 NAME_HASH = 256;   // a member object's class-name hash
constexpr u32 UNIT_TEAM = 4;     // a member object's team code
constexpr u32 LINKED_TARGET = 692;  // a companion's linked path set id
constexpr u32 TEAM_BIT_LINK = 8;
constexpr u32 LOOP_LIMIT = 0x100000;

// A path set's id, state bits and kind are read on the object itself.
namespace target_object {
constexpr Field<u32, 64> kind;
constexpr u32 position_a = 76, position_b = 112;
}  // namespace target_object

u32 members() { return entry::vehicle_table; }
u32 path_sets() { return entry::type803c_objects_by_id; }

u32 find_member_object(CpuContext& ctx, u32 id, bool skip) {
    return gcall<entry::id_table_find_n>(ctx, members(), id, skip ? 1u : 0u);
}
u32 object_id(u32 obj) { return root_id(obj, Flavour::id_vbase); }
// The address of the three floats a member object answers for its position.
u32 position_of(CpuContext& ctx, u32 obj) { return gcall_virtual(ctx, member_body(obj), unit_of_group::BODY_POSITION); }

float roll(u32 state, float k1, float k2) { return u32_to_f32(game_rng_draw(state)) * k1 * k2; }

// An order's three words in a frame of the caller's, for the routines that take their address.
class OrderWords {
public:
    OrderWords(CpuContext& ctx, u32 code, u32 target, u32 third) : frame_(ctx, corder::SIZE) {
        set(at(), corder::code, code);
        set(at(), corder::target, target);
        set(at(), corder::third, third);
    }
    u32 at() const { return frame_.base(); }

private:
    GuestFrame frame_;
};

void order(CpuContext& ctx, u32 c, u32 rec, u32 code, u32 target) {
    const OrderWords o(ctx, code, target, 0u);
    gcall<entry::commander_order_member>(ctx, c, rec, o.at());
}

bool idle(u32 rec) { return get(rec, cmember::order_code) < 2; }

u32 nearest_idle(CpuContext& ctx, u32 c, u32 category, u32 pos) {
    const u32 table = gcall<entry::commander_table_at>(ctx, c, category);
    if (table == 0) return 0;
    const Vec3 p = vec3_at(pos);
    float best = entry::commander_nearest_start.get();
    u32 result = 0;
    RecordWalk walk(ctx, table);
    walk.find([&](u32 rec) {
        if (!idle(rec)) return false;
        const u32 o = find_member_object(ctx, get(rec, cmember::id), true);
        if (o == 0) return false;
        const Vec3 d = p - vec3_at(position_of(ctx, o));
        const float s = dot3(d, d);
        if (best > s) {
            best = s;
            result = rec;
        }
        return false;
    });
    return result;
}

u32 best_member(CpuContext& ctx, u32 c, u32 flag, u32 list, i32 n, u32 pos) {
    u32 cand[WALK_INDEXES] = {};
    for (u32 k = 0; k < WALK_INDEXES; ++k) {
        if (k == CATEGORY_NEVER_BEST) continue;
        bool excluded = false;
        LoopBound bound("excluded category list", LOOP_LIMIT);
        for (i32 j = 0; j < n && !excluded; ++j) {
            bound.step();
            excluded = rd32(list + 4 * (u32)j) == k;
        }
        if (!excluded) cand[k] = gcall<entry::commander_nearest_idle_member>(ctx, c, k, pos);
    }
    const float w = (flag & 0xFFu) != 0 ? entry::commander_best_weight_a.get() : entry::commander_best_weight_b.get();
    const float none = entry::commander_best_none.get();
    const Vec3 p = vec3_at(pos);
    float best = none;
    u32 result = 0;
    for (u32 k = 0; k < WALK_INDEXES; ++k) {
        float score = none;
        if (cand[k] != 0)
            if (const u32 o = find_member_object(ctx, get(cand[k], cmember::id), true)) {
                const Vec3 d = vec3_at(position_of(ctx, o)) - p;
                score = std::sqrt(std::fabs(dot3(d, d))) * (w * u32_to_f32(k));
            }
        if (best > score) {
            best = score;
            result = cand[k];
        }
    }
    return result;
}

// A path set target's position: the sum of its two vectors, in a frame of the caller's.
class TargetPosition {
public:
    TargetPosition(CpuContext& ctx, u32 o) : frame_(ctx, 12) {
        const Vec3 a = vec3_at(o + target_object::position_a), b = vec3_at(o + target_object::position_b);
        vec3_put(frame_.base(), Vec3{a.x + b.x, a.y + b.y, a.z + b.z});
    }
    u32 at() const { return frame_.base(); }

private:
    GuestFrame frame_;
};

void assign_order8(CpuContext& ctx, u32 c, u32 t) {
    const u32 o = gcall<entry::id_table_find_g>(ctx, path_sets(), get(t, ctarget::id), 1u);
    if (o == 0) return;
    if (get(t, ctarget::team) == get(c, team) && get(t, ctarget::team) != TEAM_NONE) return;
    const TargetPosition pos(ctx, o);
    const u32 m = gcall<entry::commander_nearest_idle_member>(ctx, c, CATEGORY_NEAREST, pos.at());
    if (m == 0) return;
    order(ctx, c, m, ORDER_OWN_SIDE, get(t, ctarget::id));
    set(t, ctarget::holder, m);
}

// The two excluded categories, copied into a frame as the callers of the best-member search do.
class ExcludedList {
public:
    explicit ExcludedList(CpuContext& ctx) : frame_(ctx, 4 * EXCLUDED) {
        for (u32 i = 0; i < EXCLUDED; ++i) wr32(frame_.at(4 * i), rd32(entry::commander_excluded_categories + 4 * i));
    }
    u32 at() const { return frame_.base(); }

private:
    GuestFrame frame_;
};

void assign_order2(CpuContext& ctx, u32 c, u32 t, u32 flag) {
    const u32 o = gcall<entry::id_table_find_g>(ctx, path_sets(), get(t, ctarget::id), 1u);
    if (o == 0) return;
    if (get(t, ctarget::team) == get(c, team)) return;
    const ExcludedList x(ctx);
    const TargetPosition pos(ctx, o);
    const u32 m = gcall<entry::commander_best_member>(ctx, c, flag, x.at(), EXCLUDED, pos.at());
    if (m == 0) return;
    order(ctx, c, m, ORDER_TARGET, get(t, ctarget::id));
    set(t, ctarget::holder, m);
}

// The table a category walk's word names, by the offset of its case: a category table, 0 for
// "next index", or the word itself through call_addr.
template <typename L>
struct WalkCase {
    L label;
    u32 table_offset;  // UINT32_MAX: none, go on with the next index
};
constexpr u32 NO_TABLE = ~0u;

// Runs f(record) over the idle-or-not records of every category the image's walk table names,
// until f answers true; the record it stopped at, or 0.
template <typename L, size_t N, typename F>
u32 walk_categories(CpuContext& ctx, u32 c, L self, u32 cases, const WalkCase<L> (&known)[N], F f, u32 a1) {
    for (u32 i = 0; i < WALK_INDEXES; ++i) {
        const u32 to = rd32(cases + 4 * i);
        u32 offset = 0;
        bool matched = false;
        for (const WalkCase<L>& k : known)
            if ((u32)k.label == to) {
                offset = k.table_offset;
                matched = true;
            }
        if (!matched) {
            // The walk's own entry is no case (entering it would start the walk over and over).
            // guard: link
            if (to == (u32)self) runtime_fatal("commander category walk %08X: its table names its own entry", to);
            // Any other word is code of its own, entered with the walk's arguments.
            gcall_addr(ctx, to, c, a1);
            continue;
        }
        if (offset == NO_TABLE) continue;
        RecordWalk walk(ctx, c + offset);
        if (const u32 r = walk.find(f)) return r;
    }
    return 0;
}

using MainL = commander_order_idle_main_target_label;
constexpr WalkCase<MainL> MAIN_CASES[] = {{MainL::at_08A1CC78, 64},  {MainL::at_08A1CDCC, 88},  {MainL::at_08A1CDD4, 112},
                                          {MainL::at_08A1CDDC, 136}, {MainL::at_08A1CDE4, 160}, {MainL::at_08A1CDEC, 184},
                                          {MainL::at_08A1CD60, NO_TABLE}};
using ObjL = commander_order_idle_to_object_label;
constexpr WalkCase<ObjL> OBJECT_CASES[] = {{ObjL::at_08A1CA98, 64},  {ObjL::at_08A1CBEC, 88},  {ObjL::at_08A1CBF4, 112},
                                           {ObjL::at_08A1CBFC, 136}, {ObjL::at_08A1CC04, 160}, {ObjL::at_08A1CC0C, 184},
                                           {ObjL::at_08A1CB7C, NO_TABLE}};
using FindL = commander_find_member_by_order_label;
constexpr WalkCase<FindL> FIND_CASES[] = {{FindL::at_08A1BBA0, 64},  {FindL::at_08A1BE38, 88},  {FindL::at_08A1BE40, 112},
                                          {FindL::at_08A1BE48, 136}, {FindL::at_08A1BE50, 160}, {FindL::at_08A1BE58, 184},
                                          {FindL::at_08A1BCEC, NO_TABLE}};
static_assert(member_tables == 64 && member_tables + 24 * 5 == 184);

void order_idle_main_target(CpuContext& ctx, u32 c) {
    walk_categories(ctx, c, MainL::at_08A1CC24, entry::commander_main_walk_cases, MAIN_CASES, [&](u32 rec) {
        if (!idle(rec)) return false;
        const float f = roll(entry::rng_second, entry::commander_main_roll_k1.get(), entry::commander_main_roll_k2.get());
        if (get(c, main_chance) >= f) order(ctx, c, rec, ORDER_MAIN, get(c, main_target));
        return false;
    }, 0u);
}

void order_idle_to_object(CpuContext& ctx, u32 c, u32 id) {
    const u32 o = find_member_object(ctx, id, true);
    const float p = o != 0 && gcall<entry::id_in_high_range>(ctx, o) != 0 ? gcall_f<entry::variant_tunable_i>(ctx)
                                                                          : gcall_f<entry::variant_tunable_j>(ctx);
    walk_categories(ctx, c, ObjL::at_08A1CA04, entry::commander_object_walk_cases, OBJECT_CASES, [&](u32 rec) {
        if (!idle(rec)) return false;
        const float f = roll(entry::rng_second, entry::commander_object_roll_k1.get(), entry::commander_object_roll_k2.get());
        if (p >= f) order(ctx, c, rec, ORDER_ATTACK, id);
        return false;
    }, id);
}

u32 find_member_by_order(CpuContext& ctx, u32 c, u32 code, u32 target, u32 skip) {
    return walk_categories(ctx, c, FindL::at_08A1BB38, entry::commander_find_walk_cases, FIND_CASES, [&](u32 rec) {
        return get(rec, cmember::order_code) == code && get(rec, cmember::id) != skip &&
               (target == OBJECT_ID_NONE || get(rec, cmember::order_target) == target);
    }, code);
}

float release_roll() { return roll(entry::rng_main, entry::commander_release_roll_k1.get(), entry::commander_release_roll_k2.get()); }

void release_order(CpuContext& ctx, u32 c, u32 o) {
    using L = commander_release_order_label;
    const u32 code = get(o, corder::code);
    if (code >= RELEASE_CASES) return;
    const u32 to = rd32(entry::commander_release_cases + 4 * code);
    switch ((L)to) {
    case L::at_08A1D390: {  // a target order: the target free again, offered by its kind
        const u32 t = gcall<entry::id_record_find>(ctx, c + targets, get(o, corder::target));
        if (t == 0) return;
        set(t, ctarget::holder, 0u);
        const u32 kind = get(t, ctarget::kind);
        if (kind == 2 && entry::logic_cvar_c.get() > release_roll()) gcall<entry::commander_assign_order2_b>(ctx, c, t);
        if (kind == 1 && entry::logic_cvar_b.get() > release_roll()) gcall<entry::commander_assign_order2_a>(ctx, c, t);
        return;
    }
    case L::at_08A1D54C: {  // an own-side order: the target free again, offered on a roll
        const u32 t = gcall<entry::id_record_find>(ctx, c + targets, get(o, corder::target));
        if (t == 0) return;
        const float f = release_roll();
        set(t, ctarget::holder, 0u);
        if (entry::logic_cvar_d.get() > f) gcall<entry::commander_assign_order8>(ctx, c, t);
        return;
    }
    case L::at_08A1D4C0: {  // an order on a member object: handed on unchanged to the best member
        const u32 obj = find_member_object(ctx, get(o, corder::target), true);
        if (obj == 0) return;
        const ExcludedList x(ctx);
        const u32 m = gcall<entry::commander_best_member>(ctx, c, 1u, x.at(), EXCLUDED, position_of(ctx, obj));
        if (m != 0) gcall<entry::commander_order_member>(ctx, c, m, o);
        return;
    }
    case L::at_08A1D544: set(c, main_holder, 0u); return;
    case L::at_08A1D3C0:
    case L::at_08A1D3C4: return;
    case L::at_08A1D350: label_fatal(ctx, L::at_08A1D350);  // the entry is no case
    }
    gcall_addr(ctx, to, c, o);  // any other word: code of its own
}

// ---- The command handlers --------------------------------------------------------------------------
u32 subject(u32 cmd) { return rd32(cmd + 4); }

void free_all(CpuContext& ctx, u32 c, u32 code, u32 target, u32 skip) {
    LoopBound bound("commander order release", LOOP_LIMIT);
    while (const u32 q = gcall<entry::commander_find_member_by_order>(ctx, c, code, target, skip)) {
        bound.step();
        order(ctx, c, q, ORDER_FREE, OBJECT_ID_NONE);
    }
}

void cmd_enlist(CpuContext& ctx, u32 c, u32 cmd) {
    const u32 obj = find_member_object(ctx, subject(cmd), true);
    if (obj == 0) return;
    u32 r = gcall<entry::commander_find_member>(ctx, c, object_id(obj), 0u);
    if (r == 0) r = gcall<entry::commander_add_member>(ctx, c, obj);
    if (r == 0) return;
    gcall<entry::commander_issue_order>(ctx, c, r);
}

void cmd_member_lost(CpuContext& ctx, u32 c, u32 cmd) {
    const u32 p = find_member_object(ctx, subject(cmd), false);
    if (p == 0) return;
    const u32 hash = rd32(p + NAME_HASH);
    const u32 r = gcall<entry::commander_find_member>(ctx, c, object_id(p), hash);
    if (r == 0) return;
    const OrderWords o(ctx, get(r, cmember::order_code), get(r, cmember::order_target), get(r, cmember::order_third));
    {
        GuestFrame holder(ctx, 4);
        wr32(holder.base(), r);
        gcall<entry::commander_remove_member>(ctx, c, holder.base(), hash);
    }
    gcall<entry::commander_release_order>(ctx, c, o.at());
}

void cmd_set_main_target(CpuContext& ctx, u32 c, u32 cmd) {
    const u32 obj = gcall<entry::id_table_find_table_r>(ctx, u32{entry::type8018_objects_by_id}, subject(cmd), 1u);
    if (obj == 0) return;
    set(c, main_state, 0u);
    set(c, main_holder, 0u);
    set(c, main_target, object_id(obj));
    gcall<entry::commander_order_idle_main_target>(ctx, c);
}

void cmd_main_target_taken(CpuContext& ctx, u32 c, u32 cmd) {
    const u32 s = subject(cmd);
    const u32 p = find_member_object(ctx, s, true);
    if (p == 0) return;
    const u32 pid = object_id(p);
    const u32 side = gcall<entry::team_to_side>(ctx, rd32(p + UNIT_TEAM));
    if (side == get(c, team)) {
        const u32 r = gcall<entry::commander_find_member>(ctx, c, s, 0u);
        set(c, main_state, 1u);
        set(c, main_holder, r);
        free_all(ctx, c, ORDER_MAIN, get(c, main_target), pid);
        if (r != 0 && get(r, cmember::order_code) != ORDER_MAIN) order(ctx, c, r, ORDER_MAIN, get(c, main_target));
        return;
    }
    set(c, main_state, 2u);
    set(c, main_holder, 0u);
    free_all(ctx, c, ORDER_MAIN, get(c, main_target), OBJECT_ID_NONE);
    gcall<entry::commander_order_idle_to_object>(ctx, c, pid);
}

void cmd_main_target_cleared(CpuContext& ctx, u32 c, u32 cmd) {
    if (get(c, main_state) == 1) {
        if (const u32 h = get(c, main_holder)) {
            set(c, main_chance, entry::logic_cvar_a.get());
            gcall<entry::commander_issue_order>(ctx, c, h);
        }
    } else {
        set(c, main_chance, entry::logic_cvar_a.get());
        free_all(ctx, c, ORDER_ATTACK, subject(cmd), OBJECT_ID_NONE);
    }
    set(c, main_target, OBJECT_ID_NONE);
    set(c, main_holder, 0u);
    set(c, main_state, 0u);
}

void cmd_main_target_released(CpuContext& ctx, u32 c) {
    if (get(c, main_state) == 1) {
        set(c, main_chance, entry::commander_released_own_scale.get() * entry::logic_cvar_a.get());
    } else {
        set(c, main_chance, entry::commander_released_other_scale.get() * entry::logic_cvar_a.get());
        free_all(ctx, c, ORDER_ATTACK, OBJECT_ID_NONE, OBJECT_ID_NONE);
    }
    set(c, main_state, 0u);
    set(c, main_holder, 0u);
    gcall<entry::commander_order_idle_main_target>(ctx, c);
}

// A target record made by the command that no table took (its id was filed already) has no
// owner once its assignment is done: it goes back to the heap.
void drop_if_unfiled(CpuContext& ctx, u32 c, u32 t) {
    if (id_record_lookup(c + targets, get(t, ctarget::id)) != t) gcall<entry::cxx_operator_delete>(ctx, t);
}

void cmd_target_appeared(CpuContext& ctx, u32 c, u32 cmd) {
    using L = commander_cmd_target_appeared_label;
    using A = commander_target_added_cases_label;
    const u32 s = subject(cmd);
    if (s == OBJECT_ID_NONE) return;
    const u32 obj = gcall<entry::id_table_find_g>(ctx, path_sets(), s, 1u);
    if (obj == 0) return;
    const u32 k = get(obj, target_object::kind);
    if (k >= TARGET_KINDS) return;
    const u32 to = rd32(entry::commander_target_kind_cases + 4 * k);
    switch (to) {
    case (u32)L::at_08A1AF1C:
        if (const u32 t = gcall<entry::commander_add_target>(ctx, c, obj)) {
            gcall<entry::commander_assign_order8>(ctx, c, t);
            drop_if_unfiled(ctx, c, t);
        }
        return;
    case (u32)L::at_08A1AF34:
    case (u32)L::at_08A1AF38: return;
    case (u32)L::at_08A1AE74: label_fatal(ctx, L::at_08A1AE74);  // the command's own entry is no case
    case (u32)A::at_08A1AF44:
    case (u32)A::at_08A1AF64:
    case (u32)A::at_08A1AF84: {
        // The added-target cases take the commander from s0 and the object from a1.
        SavedRegs<R_S0> keep(ctx);
        ctx.r[R_S0] = c;
        gcall_addr(ctx, to, cmd, obj);
        return;
    }
    default: gcall_addr(ctx, to, c, obj); return;  // code of its own
    }
}

void cmd_target_gone(CpuContext& ctx, u32 c, u32 cmd) {
    const u32 t = gcall<entry::commander_find_target>(ctx, c, subject(cmd));
    if (t == 0) return;
    if (const u32 m = get(t, ctarget::holder)) gcall<entry::commander_issue_order>(ctx, c, m);
    GuestFrame holder(ctx, 4);
    wr32(holder.base(), t);
    gcall<entry::commander_remove_target>(ctx, c, holder.base());
}

void cmd_target_changed(CpuContext& ctx, u32 c, u32 cmd) {
    const u32 p = gcall<entry::id_table_find_g>(ctx, path_sets(), subject(cmd), 1u);
    if (p == 0) return;
    const u32 t = gcall<entry::commander_find_target>(ctx, c, get(p, oroot::id));
    if (t == 0) return;
    switch (get(t, ctarget::kind)) {
    case 0: gcall<entry::commander_assign_order8>(ctx, c, t); break;
    case 1: gcall<entry::commander_assign_order2_a>(ctx, c, t); break;
    case 2: gcall<entry::commander_assign_order2_b>(ctx, c, t); break;
    default: break;
    }
}

void cmd_reissue_order(CpuContext& ctx, u32 c, u32 cmd) {
    const u32 r = gcall<entry::commander_find_member>(ctx, c, subject(cmd), 0u);
    if (r == 0) return;
    const OrderWords o(ctx, get(r, cmember::order_code), get(r, cmember::order_target), get(r, cmember::order_third));
    gcall<entry::commander_issue_order>(ctx, c, r);
    if (get(o.at(), corder::code) - ORDER_ATTACK >= 2) gcall<entry::commander_release_order>(ctx, c, o.at());
}

void cmd_attack(CpuContext& ctx, u32 c, u32 cmd, u32 code) {
    const u32 p = find_member_object(ctx, subject(cmd), true);
    if (p == 0) return;
    const u32 side = gcall<entry::team_to_side>(ctx, rd32(p + UNIT_TEAM));
    if (side == get(c, team)) return;
    const OrderWords o(ctx, code, object_id(p), 0u);
    const ExcludedList x(ctx);
    LoopBound bound("commander attack orders", LOOP_LIMIT);
    for (;;) {
        bound.step();
        const u32 v = position_of(ctx, p);
        const u32 q = gcall<entry::commander_best_member>(ctx, c, 1u, x.at(), EXCLUDED, v);
        if (q == 0) return;
        gcall<entry::commander_order_member>(ctx, c, q, o.at());
    }
}

void post_to(CpuContext& ctx, u32 c, u32 id, u32 code, u32 target) {
    const OrderWords o(ctx, code, target, 0u);
    gcall<entry::commander_post_order_to>(ctx, c, id, o.at());
}

void cmd_post_order8(CpuContext& ctx, u32 c, u32 cmd) {
    const u32 s = subject(cmd);
    const u32 obj = gcall<entry::id_table_find_k>(ctx, u32{entry::flyer_companions_by_id}, s, 1u);
    if (obj == 0) return;
    if ((gcall<entry::object_team_get>(ctx, object_root_of(obj, Flavour::id_vbase), 0u) & TEAM_BIT_LINK) == 0) return;
    const u32 g = gcall<entry::id_table_find_g>(ctx, path_sets(), rd32(obj + LINKED_TARGET), 1u);
    if (g == 0) return;
    post_to(ctx, c, s, ORDER_OWN_SIDE, get(g, oroot::id));
}
}  // namespace

// ---- Order assignment ------------------------------------------------------------------------------
// a0 commander, a1 category index, a2 position: v0 = the nearest idle member's record or 0.
GUEST_REGION(commander_nearest_idle_member, 0x08A1C654, 0x08A1C6DC, 0x08A1C70C) {
    using L = commander_nearest_idle_member_label;
    switch (const L at = GUEST_LABEL(commander_nearest_idle_member)) {
    case L::at_08A1C654: ctx.v0() = nearest_idle(ctx, ctx.a0(), ctx.a1(), ctx.a2()); break;
    case L::at_08A1C6DC:  // the walk step and the return: the walk's registers are not described
    case L::at_08A1C70C:
        label_fatal(ctx, at);
    }
}

// a0 commander, a1 weight flag, a2 excluded categories, a3 their number, t0 position: v0 = the
// best member's record or 0.
GUEST_REGION(commander_best_member, 0x08A1C7D4, 0x08A1C87C, 0x08A1C8A0, 0x08A1C8C8) {
    using L = commander_best_member_label;
    switch (const L at = GUEST_LABEL(commander_best_member)) {
    case L::at_08A1C7D4: ctx.v0() = best_member(ctx, ctx.a0(), ctx.a1(), ctx.a2(), (i32)ctx.a3(), ctx.r[R_T0]); break;
    case L::at_08A1C87C:  // inside the candidate and score loops: their registers are not described
    case L::at_08A1C8A0:
    case L::at_08A1C8C8:
        label_fatal(ctx, at);
    }
}

// a0 commander, a1 target record.
GUEST_REGION(commander_assign_order8, 0x08A1B518, 0x08A1B574) {
    using L = commander_assign_order8_label;
    switch (const L at = GUEST_LABEL(commander_assign_order8)) {
    case L::at_08A1B518: assign_order8(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08A1B574: label_fatal(ctx, at);  // after the team test: its registers are not described
    }
}
GUEST_FUNCTION(commander_assign_order2_a, 0x08A1B600) { assign_order2(ctx, ctx.a0(), ctx.a1(), 1u); }
GUEST_FUNCTION(commander_assign_order2_b, 0x08A1B6F4) { assign_order2(ctx, ctx.a0(), ctx.a1(), 0u); }

// a0 commander, a1 the order's three words. The cases are reached through the image's table.
GUEST_REGION(commander_release_order, 0x08A1D350, 0x08A1D390, 0x08A1D3C0, 0x08A1D3C4, 0x08A1D4C0, 0x08A1D544, 0x08A1D54C) {
    using L = commander_release_order_label;
    switch (const L at = GUEST_LABEL(commander_release_order)) {
    case L::at_08A1D350: release_order(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08A1D3C0:  // the ways out: nothing is left to do
    case L::at_08A1D3C4: break;
    case L::at_08A1D390:  // the cases: the commander's and the order's registers are not described
    case L::at_08A1D4C0:
    case L::at_08A1D544:
    case L::at_08A1D54C:
        label_fatal(ctx, at);
    }
}

// a0 commander: order 7 on the main target offered to every idle member.
GUEST_REGION(commander_order_idle_main_target, 0x08A1CC24, 0x08A1CC78, 0x08A1CDCC, 0x08A1CDD4, 0x08A1CDDC, 0x08A1CDE4, 0x08A1CDEC, 0x08A1CD60, 0x08A1CC7C, 0x08A1CD38, 0x08A1CD68) {
    using L = commander_order_idle_main_target_label;
    switch (const L at = GUEST_LABEL(commander_order_idle_main_target)) {
    case L::at_08A1CC24: order_idle_main_target(ctx, ctx.a0()); break;
    default: label_fatal(ctx, at);  // the walk's cases and steps: its registers are not described
    }
}

// a0 commander, a1 object id: order 3 on the object offered to every idle member.
GUEST_REGION(commander_order_idle_to_object, 0x08A1CA04, 0x08A1CA98, 0x08A1CBEC, 0x08A1CBF4, 0x08A1CBFC, 0x08A1CC04, 0x08A1CC0C, 0x08A1CB7C, 0x08A1CA6C, 0x08A1CA9C, 0x08A1CB54, 0x08A1CB84) {
    using L = commander_order_idle_to_object_label;
    switch (const L at = GUEST_LABEL(commander_order_idle_to_object)) {
    case L::at_08A1CA04: order_idle_to_object(ctx, ctx.a0(), ctx.a1()); break;
    default: label_fatal(ctx, at);  // the walk's cases and steps: its registers are not described
    }
}

// a0 commander, a1 order code, a2 order target (999 = any), a3 member id to pass over: v0 = the
// first record carrying that order, or 0.
GUEST_REGION(commander_find_member_by_order, 0x08A1BB38, 0x08A1BBA0, 0x08A1BE38, 0x08A1BE40, 0x08A1BE48, 0x08A1BE50, 0x08A1BE58, 0x08A1BCEC, 0x08A1BBA4, 0x08A1BCAC, 0x08A1BCC8, 0x08A1BCD0, 0x08A1BDC8, 0x08A1BDE4, 0x08A1BDEC, 0x08A1BD00) {
    using L = commander_find_member_by_order_label;
    switch (const L at = GUEST_LABEL(commander_find_member_by_order)) {
    case L::at_08A1BB38: ctx.v0() = find_member_by_order(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3()); break;
    case L::at_08A1BD00: break;  // the return: the result is in v0
    default: label_fatal(ctx, at);  // the walk's cases, steps and purges: its registers are not described
    }
}

// ---- The commands (a0 commander, a1 command {code, subject id}) -----------------------------------
GUEST_REGION(commander_cmd_enlist, 0x08A1A890, 0x08A1A918, 0x08A1A950) {
    using L = commander_cmd_enlist_label;
    switch (const L at = GUEST_LABEL(commander_cmd_enlist)) {
    case L::at_08A1A890: cmd_enlist(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08A1A950: break;  // the return tail
    case L::at_08A1A918: label_fatal(ctx, at);  // after the search: its registers are not described
    }
}
GUEST_REGION(commander_cmd_member_lost, 0x08A1A98C, 0x08A1A9F0) {
    using L = commander_cmd_member_lost_label;
    switch (GUEST_LABEL(commander_cmd_member_lost)) {
    case L::at_08A1A98C: cmd_member_lost(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08A1A9F0: break;  // the return tail
    }
}
GUEST_REGION(commander_cmd_set_main_target, 0x08A1AA34, 0x08A1AAB4) {
    using L = commander_cmd_set_main_target_label;
    switch (const L at = GUEST_LABEL(commander_cmd_set_main_target)) {
    case L::at_08A1AA34: cmd_set_main_target(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08A1AAB4: label_fatal(ctx, at);  // after the search: its registers are not described
    }
}
GUEST_REGION(commander_cmd_main_target_taken, 0x08A1AAFC, 0x08A1AC14) {
    using L = commander_cmd_main_target_taken_label;
    switch (GUEST_LABEL(commander_cmd_main_target_taken)) {
    case L::at_08A1AAFC: cmd_main_target_taken(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08A1AC14: break;  // the return tail
    }
}
GUEST_REGION(commander_cmd_main_target_cleared, 0x08A1ACB0, 0x08A1ACF8) {
    using L = commander_cmd_main_target_cleared_label;
    switch (const L at = GUEST_LABEL(commander_cmd_main_target_cleared)) {
    case L::at_08A1ACB0: cmd_main_target_cleared(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08A1ACF8: label_fatal(ctx, at);  // the final reset: the commander's register is not described
    }
}
GUEST_REGION(commander_cmd_main_target_released, 0x08A1AD9C, 0x08A1ADDC) {
    using L = commander_cmd_main_target_released_label;
    switch (const L at = GUEST_LABEL(commander_cmd_main_target_released)) {
    case L::at_08A1AD9C: cmd_main_target_released(ctx, ctx.a0()); break;
    case L::at_08A1ADDC: label_fatal(ctx, at);  // the final step: the commander's register is not described
    }
}
// The kind switch goes through the image's six-word table; the search labels are re-entered by
// the added-target cases with registers nothing describes.
GUEST_REGION(commander_cmd_target_appeared, 0x08A1AE74, 0x08A1AEDC, 0x08A1AEE8, 0x08A1AF1C, 0x08A1AF34, 0x08A1AF38) {
    using L = commander_cmd_target_appeared_label;
    switch (const L at = GUEST_LABEL(commander_cmd_target_appeared)) {
    case L::at_08A1AE74: cmd_target_appeared(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08A1AF34:  // the return tails
    case L::at_08A1AF38: break;
    case L::at_08A1AEDC:
    case L::at_08A1AEE8:
    case L::at_08A1AF1C:
        label_fatal(ctx, at);
    }
}
GUEST_REGION(commander_cmd_target_gone, 0x08A1AFA8, 0x08A1AFDC) {
    using L = commander_cmd_target_gone_label;
    switch (const L at = GUEST_LABEL(commander_cmd_target_gone)) {
    case L::at_08A1AFA8: cmd_target_gone(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08A1AFDC: label_fatal(ctx, at);  // the removal step: its registers are not described
    }
}
GUEST_REGION(commander_cmd_target_changed, 0x08A1B004, 0x08A1B068) {
    using L = commander_cmd_target_changed_label;
    switch (GUEST_LABEL(commander_cmd_target_changed)) {
    case L::at_08A1B004: cmd_target_changed(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08A1B068: break;  // the return tail
    }
}
GUEST_REGION(commander_cmd_reissue_order, 0x08A1B0AC, 0x08A1B110) {
    using L = commander_cmd_reissue_order_label;
    switch (GUEST_LABEL(commander_cmd_reissue_order)) {
    case L::at_08A1B0AC: cmd_reissue_order(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08A1B110: break;  // the return tail
    }
}
GUEST_FUNCTION(commander_cmd_member_gone, 0x08A1B12C) { gcall<entry::commander_cmd_member_lost>(ctx, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION(commander_cmd_attack_order3, 0x08A1B148) { cmd_attack(ctx, ctx.a0(), ctx.a1(), ORDER_ATTACK); }
GUEST_FUNCTION(commander_cmd_attack_order4, 0x08A1B26C) { cmd_attack(ctx, ctx.a0(), ctx.a1(), ORDER_ATTACK_B); }
GUEST_FUNCTION(commander_cmd_post_order10, 0x08A1B390) { post_to(ctx, ctx.a0(), subject(ctx.a1()), ORDER_POST_A, OBJECT_ID_NONE); }
GUEST_FUNCTION(commander_cmd_post_order12, 0x08A1B3C4) { post_to(ctx, ctx.a0(), subject(ctx.a1()), ORDER_POST_B, OBJECT_ID_NONE); }
GUEST_REGION(commander_cmd_post_order8, 0x08A1B3F8, 0x08A1B488, 0x08A1B4B0) {
    using L = commander_cmd_post_order8_label;
    switch (const L at = GUEST_LABEL(commander_cmd_post_order8)) {
    case L::at_08A1B3F8: cmd_post_order8(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08A1B4B0: break;  // the return tail
    case L::at_08A1B488: label_fatal(ctx, at);  // after the search: its registers are not described
    }
}

// ---- Delivery --------------------------------------------------------------------------------------
namespace {
using StubL = commander_command_cases_label;

// The handler a case stub calls, with (commander, command).
void run_stub(CpuContext& ctx, StubL s, u32 c, u32 cmd) {
    switch (s) {
    case StubL::at_08A1A400: gcall<entry::commander_cmd_member_lost>(ctx, c, cmd); break;
    case StubL::at_08A1A410: gcall<entry::commander_cmd_set_main_target>(ctx, c, cmd); break;
    case StubL::at_08A1A420: gcall<entry::commander_cmd_main_target_taken>(ctx, c, cmd); break;
    case StubL::at_08A1A430: gcall<entry::commander_cmd_main_target_cleared>(ctx, c, cmd); break;
    case StubL::at_08A1A440: gcall<entry::commander_cmd_main_target_released>(ctx, c, cmd); break;
    case StubL::at_08A1A450: gcall<entry::commander_cmd_target_appeared>(ctx, c, cmd); break;
    case StubL::at_08A1A460: gcall<entry::commander_cmd_target_gone>(ctx, c, cmd); break;
    case StubL::at_08A1A470: gcall<entry::commander_cmd_target_changed>(ctx, c, cmd); break;
    case StubL::at_08A1A480: gcall<entry::commander_cmd_reissue_order>(ctx, c, cmd); break;
    case StubL::at_08A1A490: gcall<entry::commander_cmd_member_gone>(ctx, c, cmd); break;
    case StubL::at_08A1A4A0: gcall<entry::commander_cmd_attack_order3>(ctx, c, cmd); break;
    case StubL::at_08A1A4B0: gcall<entry::commander_cmd_attack_order4>(ctx, c, cmd); break;
    case StubL::at_08A1A4C0: gcall<entry::commander_cmd_post_order10>(ctx, c, cmd); break;
    case StubL::at_08A1A4D0: gcall<entry::commander_cmd_post_order8>(ctx, c, cmd); break;
    case StubL::at_08A1A4E0: gcall<entry::commander_cmd_post_order12>(ctx, c, cmd); break;
    }
}

constexpr StubL STUBS[] = {StubL::at_08A1A400, StubL::at_08A1A410, StubL::at_08A1A420, StubL::at_08A1A430, StubL::at_08A1A440,
                           StubL::at_08A1A450, StubL::at_08A1A460, StubL::at_08A1A470, StubL::at_08A1A480, StubL::at_08A1A490,
                           StubL::at_08A1A4A0, StubL::at_08A1A4B0, StubL::at_08A1A4C0, StubL::at_08A1A4D0, StubL::at_08A1A4E0};

void dispatch(CpuContext& ctx, u32 c, u32 cmd) {
    using L = state17_dispatch_label;
    const u32 code = rd32(cmd);
    if (code >= COMMAND_CODES) return;
    const u32 to = rd32(entry::commander_command_table + 4 * code);
    if (to == (u32)L::at_08A1A3EC) {
        gcall<entry::commander_cmd_enlist>(ctx, c, cmd);
        return;
    }
    if (to == (u32)L::at_08A1A3F4 || to == (u32)L::at_08A1A3F8) return;
    if (to == (u32)L::at_08A1A3B8) label_fatal(ctx, L::at_08A1A3B8);  // the dispatcher's own entry is no case
    for (StubL s : STUBS)
        if (to == (u32)s) {
            run_stub(ctx, s, c, cmd);
            return;
        }
    // Any other word is code of its own, entered as the dispatcher jumps there: a1 the command,
    // a2 the commander.
    gcall_addr(ctx, to, c, cmd, c);
}
}  // namespace

// The dispatcher's fifteen case stubs: a2 commander, a1 command; each runs its handler.
GUEST_REGION(commander_command_cases, 0x08A1A400, 0x08A1A410, 0x08A1A420, 0x08A1A430, 0x08A1A440, 0x08A1A450, 0x08A1A460, 0x08A1A470, 0x08A1A480, 0x08A1A490, 0x08A1A4A0, 0x08A1A4B0, 0x08A1A4C0, 0x08A1A4D0, 0x08A1A4E0) {
    run_stub(ctx, GUEST_LABEL(commander_command_cases), ctx.a2(), ctx.a1());
}

// a0 commander, a1 command: the command's code picks the case through the image's table.
GUEST_REGION(state17_dispatch, 0x08A1A3B8, 0x08A1A3EC, 0x08A1A3F4, 0x08A1A3F8) {
    using L = state17_dispatch_label;
    switch (GUEST_LABEL(state17_dispatch)) {
    case L::at_08A1A3B8: dispatch(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08A1A3EC: gcall<entry::commander_cmd_enlist>(ctx, ctx.a2(), ctx.a1()); break;  // a2 commander, a1 command
    case L::at_08A1A3F4:  // the return path
    case L::at_08A1A3F8: break;
    }
}

// a1 command (a0 not read): the command to every commander not being removed.
GUEST_REGION(commander_broadcast_event, 0x08A11324, 0x08A113DC, 0x08A1142C, 0x08A1144C, 0x08A11454) {
    using L = commander_broadcast_event_label;
    switch (const L at = GUEST_LABEL(commander_broadcast_event)) {
    case L::at_08A11324: {
        const u32 cmd = ctx.a1(), table = entry::commander_registry;
        set(table, idtab::walks, get(table, idtab::walks) + 1);
        {
            GuestFrame frame(ctx, iditer::size);
            const u32 it = frame.base();
            set(it, iditer::table, table);
            set(it, iditer::bucket, 0u);
            set(it, iditer::node, 0u);
            gcall<entry::id_table_iter_next_direct_r>(ctx, it, 1u);
            LoopBound bound("commander broadcast", LOOP_LIMIT);
            while (const u32 node = get(it, iditer::node)) {
                bound.step();
                gcall<entry::state17_dispatch>(ctx, get(node, idnode::item), cmd);
                gcall<entry::id_table_iter_next_direct_r>(ctx, it, 1u);
            }
        }
        const u32 left = get(table, idtab::walks) - 1;
        set(table, idtab::walks, left);
        if (left == 0) id_table_purge_deleted(ctx, table);
        break;
    }
    default: label_fatal(ctx, at);  // the purge's steps: its registers are not described
    }
}
