// Team and unit bookkeeping: the team unit-kind table and its small routines, the spawn tunables
// read from the level configuration, the spawn state words, the team field getter, the choice of
// a unit kind for a new unit and the start transform beside a starfighter companion.
#include <cmath>
#include "game/objects/entries.h"
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameplay/gameplay.h"
#include "game/gameplay/spawning.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/libc/entries.h"
#include "game/math/game_rng.h"
#include "game/math/geometry.h"
#include "game/objects/registry/entries.h"
#include "game/platform/entries.h"
#include "game/replicated/objectives/entries.h"
#include "game/session/messages/entries.h"

namespace {
enum class Kind { f, i, r };
struct TunableRow {
    Kind kind;
    u32 hash;
};
// The tunables in the order they are read, with the property name each is read by.
constexpr TunableRow TUNABLES[SPAWN_TUNABLE_COUNT] = {
    {Kind::f, 0x25F2F545u}, {Kind::f, 0x1BFC2487u}, {Kind::f, 0x72FFA828u}, {Kind::f, 0xE06CB8E8u},
    {Kind::i, 0xF4AE45CEu}, {Kind::i, 0x1AF025CDu}, {Kind::i, 0xA5417471u}, {Kind::i, 0x493689B5u},
    {Kind::i, 0xFFA03979u}, {Kind::i, 0x1AF0F4F6u}, {Kind::i, 0xA542439Au}, {Kind::i, 0x493758DEu},
    {Kind::i, 0xFFA108A2u}, {Kind::f, 0xC646E133u}, {Kind::f, 0x11BB2949u}, {Kind::f, 0x0B50E8CBu},
    {Kind::f, 0x7C08A247u}, {Kind::r, 0x6E549238u}, {Kind::i, 0x2CF0BAA8u}, {Kind::i, 0x623586C3u},
    {Kind::i, 0xD9F346DCu}, {Kind::i, 0xE155870Fu}, {Kind::i, 0xA185478Eu}, {Kind::i, 0x88909690u},
    {Kind::i, 0x58F2E2F6u}, {Kind::i, 0x3573EEFAu}, {Kind::i, 0xA185478Eu}, {Kind::i, 0x88909690u},
    {Kind::i, 0x58F2E2F6u}, {Kind::i, 0x3573EEFAu}, {Kind::i, 0x9DAB2557u},
};
// Tunables by their use.
constexpr u32 T_FLAG8_TUNABLE = 4, T_FLAG4_TUNABLE = 17, T_OTHER_TUNABLE = 30;
constexpr u32 T_LIMIT_A = 18, T_LIMIT_B = 20;  // first choice; the second follows
constexpr u32 T_SLOT3_CHANCE = 2;
constexpr u32 T_WEIGHTS_GENERAL = 5, T_WEIGHTS_FLAG4 = 9, T_WEIGHTS_FLAG2_OTHER = 22, T_WEIGHTS_FLAG2_SIDE0 = 26;

// The level configuration's property table (its third word).
constexpr Field<u32, 8> CFG_PROPERTIES;
// The target id of the objects of id table E (their 16th word).
constexpr Field<u32, 60> E_TARGET_ID;
constexpr i32 GAME_TYPE_NO_COMPANIONS = 4;

u32 limit_from_walk(CpuContext& ctx, u32 first) {
    if (entry::session_game_type.get() == GAME_TYPE_NO_COMPANIONS) return 0;
    u32 resolved = 0, unresolved = 0;
    spawn_table_walk(ctx, entry::player_table_e, TABLE_E_FLAVOUR, [&](u32 obj) {
        const u32 id = get(obj, E_TARGET_ID);
        if (id == OBJECT_ID_NONE) return false;
        if (id_table_find(entry::flyer_companions_by_id, id, true, Flavour::id_vbase) != 0) ++resolved;
        else ++unresolved;
        return false;
    });
    return spawn_tunable(unresolved < resolved ? first + 1 : first);
}
}  // namespace

bool team_has_kind(u32 team) {
    if (team >= TEAM_CODES) return false;
    for (u32 slot = 0; slot < UNIT_KIND_SLOTS; ++slot)
        if (team_unit_kind(team, slot) != 0) return true;
    return false;
}

u32 team_field_of(CpuContext& ctx, u32 obj) { return gcall<entry::object_team_get>(ctx, object_vbase(obj), 0u); }

float spawn_draw_fraction(u32 state) { return u32_to_f32(game_rng_draw(state)) * entry::spawn_draw_scale.get(); }

// Reads the 31 spawn tunables from the current level configuration, each keeping its value when
// the configuration does not name it. Without a configuration or its table nothing changes.
// The three-variant tunables' loader runs it second, right after the logic tuning's loader.
GUEST_ENTRY_RULE(spawn_tunables_read, call variant_tunables_load 2)
GUEST_FUNCTION_ENTRY_UNKNOWN(spawn_tunables_read) {
    const u32 cfg = entry::cfg_record_current.get();
    const u32 table = cfg != 0 ? get(cfg, CFG_PROPERTIES) : 0u;
    if (table == 0) return;
    for (u32 i = 0; i < SPAWN_TUNABLE_COUNT; ++i) {
        const u32 at = entry::spawn_tunables + 4 * i;
        switch (TUNABLES[i].kind) {
        case Kind::f: wrf(at, param_float(ctx, table, TUNABLES[i].hash, rdf(at))); break;
        case Kind::i: wr32(at, param_int(ctx, table, TUNABLES[i].hash, rd32(at))); break;
        case Kind::r: wr32(at, param_ref(ctx, table, TUNABLES[i].hash, rd32(at))); break;
        }
    }
}

GUEST_FUNCTION_ENTRY_UNKNOWN(team_unit_kinds_clear) { team_unit_kinds_reset(); }

// a0 team, a1 slot, a2 key: stored when both are below 4.
GUEST_FUNCTION_ENTRY_UNKNOWN(team_unit_kind_set) {
    if (ctx.a0() < TEAM_CODES && ctx.a1() < UNIT_KIND_SLOTS) wr32(team_unit_kind_at(ctx.a0(), ctx.a1()), ctx.a2());
}

// a0 team: v0 1 when any of its slots holds a kind.
GUEST_FUNCTION_ENTRY_UNKNOWN(team_has_unit_kind) { ctx.v0() = team_has_kind(ctx.a0()) ? 1u : 0u; }

GUEST_FUNCTION_ENTRY_UNKNOWN(spawn_state_reset) {
    entry::reset_object_id.set(OBJECT_ID_NONE);
    entry::spawn_choice_a_time.set(0.0f);
    entry::spawn_choice_b_time.set(0.0f);
    entry::flyer_created_time.set(0.0f);
    entry::spawn_offset_phase.set(0);
}

// a0 flags: v0 the tunable of the strongest spawn flag set.
GUEST_FUNCTION_ENTRY_UNKNOWN(spawn_tunable_for_flags) {
    const u32 flags = ctx.a0();
    ctx.v0() = spawn_tunable((flags & SPAWN_FLAG_8) != 0 ? T_FLAG8_TUNABLE : (flags & SPAWN_FLAG_4) != 0 ? T_FLAG4_TUNABLE : T_OTHER_TUNABLE);
}

// v0 a count limit of starfighter companions: 0 in game type 4; else the second of its pair of
// tunables when fewer targets of id table E's objects are missing than found among the
// starfighter companions, the first otherwise.
GUEST_FUNCTION_ENTRY_UNKNOWN(companion_limit_a) { ctx.v0() = limit_from_walk(ctx, T_LIMIT_A); }
GUEST_FUNCTION_ENTRY_UNKNOWN(companion_limit_b) { ctx.v0() = limit_from_walk(ctx, T_LIMIT_B); }

// ---- Unit kind choice ----------------------------------------------------------------------------
namespace {
// The side objects' flag byte and the float that must be above 0 for the side object to count.
constexpr Field<u8, 49> SIDE_OBJECT_FLAG;
constexpr Field<float, 40> SIDE_OBJECT_VALUE;

// True when a live starfighter companion of the team, sharing a bit of `flags`, carries `key`.
bool special_kind_present(CpuContext& ctx, u32 team, u32 flags, u32 key) {
    bool present = false;
    spawn_table_walk(ctx, entry::flyer_companions_by_id, Flavour::id_vbase, [&](u32 obj) {
        if (vbase_active(ctx, obj) && get(object_placement(obj), PLACEMENT_LIFE) > 0.0f &&
            (team_field_of(ctx, obj) & flags) != 0 && get(obj, OBJECT_TEAM_CODE) == team &&
            get(object_vbase(obj), oroot::ref_name) == key)
            present = true;
        return false;
    });
    return present;
}

// Weights of slots 1, 2, 0 and 3, from four consecutive tunables.
void weights_from(u32 first, u32 w[4]) {
    for (u32 i = 0; i < 4; ++i) w[i] = spawn_tunable(first + i);
}
}  // namespace

// a0 team: v0 0 when the opposing side holds a live, flagged side object with a value above 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(special_kind_allowed) {
    const u32 side = gcall<entry::opposing_side>(ctx, ctx.a0());
    const u32 obj = gcall<entry::side_object_find>(ctx, side);
    const bool blocked = obj != 0 && vbase_active(ctx, obj) && get(obj, SIDE_OBJECT_FLAG) != 0 && get(obj, SIDE_OBJECT_VALUE) > 0.0f;
    ctx.v0() = blocked ? 0u : 1u;
}

// a0 flags, a1 team, a2 prefer slot 1 byte, a3 prefer slot 3 byte: v0 the unit-kind key, or 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(unit_kind_choose) {
    const u32 flags = ctx.a0(), team = ctx.a1();
    const bool prefer1 = (ctx.a2() & 0xFFu) != 0, prefer3 = (ctx.a3() & 0xFFu) != 0;
    u32 k[4] = {0, 0, 0, 0};
    if (team < TEAM_CODES)
        for (u32 s = 0; s < UNIT_KIND_SLOTS; ++s) k[s] = team_unit_kind(team, s);
    if (prefer3 && k[3] != 0) return void(ctx.v0() = k[3]);
    if (prefer1 && k[1] != 0) return void(ctx.v0() = k[1]);
    if ((flags & SPAWN_FLAG_8) != 0) {
        if (k[3] == 0) return void(ctx.v0() = k[1]);
        const float r = spawn_draw_fraction(entry::rng_main) * entry::unit_kind_flag8_factor.get();
        return void(ctx.v0() = r <= spawn_tunable_f(T_SLOT3_CHANCE) ? k[3] : k[1]);
    }
    const bool special_present = (flags & SPAWN_FLAG_2) != 0 && special_kind_present(ctx, team, flags, k[3]);
    const bool special_blocked = (flags & SPAWN_FLAG_4) != 0 && session_game_type_between(1, 3);
    // Weights, taken from the slots 1, 2, 0 and 3 in that order.
    u32 w[4];
    weights_from(T_WEIGHTS_GENERAL, w);
    if (special_blocked) w[3] = 0;
    if ((flags & SPAWN_FLAG_4) != 0) {
        if (gcall<entry::team_to_side>(ctx, team) == 0) {
            weights_from(T_WEIGHTS_FLAG4, w);
            if (special_blocked) w[3] = 0;
        }
        if (gcall<entry::special_kind_allowed>(ctx, team) == 0) w[3] = 0;
    } else if ((flags & SPAWN_FLAG_2) != 0) {
        weights_from(gcall<entry::team_to_side>(ctx, team) != 0 ? T_WEIGHTS_FLAG2_OTHER : T_WEIGHTS_FLAG2_SIDE0, w);
        if (special_present) w[3] = 0;
    }
    const u32 keys[4] = {k[1], k[2], k[0], k[3]};
    u32 total = 0;
    for (u32 i = 0; i < 4; ++i) {
        if (keys[i] == 0) w[i] = 0;
        total += w[i];
    }
    const float sum = u32_to_f32(total);
    if (sum < entry::unit_kind_least_total.get()) return void(ctx.v0() = 0);
    float bound = 0.0f;
    float c[4];
    for (u32 i = 0; i < 4; ++i) c[i] = bound = bound + u32_to_f32(w[i]) / sum;
    const float r = spawn_draw_fraction(entry::rng_second);
    for (u32 i = 0; i < 4; ++i)
        if (r <= c[i]) return void(ctx.v0() = keys[i]);
    ctx.v0() = 0;
}

// ---- Start transform beside a starfighter companion ----------------------------------------------
namespace {
// `s` turned by the angle about the unit axis `h` (a zero axis scales `s` by cos² of half the
// angle).
Vec3 rotate_about(CpuContext& ctx, Vec3 s, Vec3 h, float angle) {
    const float half = angle * 0.5f;
    const float sn = gcall_f<entry::libc_sinf>(ctx, half), w = gcall_f<entry::libc_cosf>(ctx, half);
    const Vec3 u = h * sn;
    return u * (2.0f * dot3(u, s)) + s * (w * w - dot3(u, u)) + cross3(u, s) * (2.0f * w);
}
}  // namespace

// a0 companion id, a1 position out (3 floats), a2 orientation out (9 floats): v0 1 with both
// written when the companion exists, else 0 with nothing written.
GUEST_FUNCTION_ENTRY_UNKNOWN(spawn_transform_from_companion) {
    const u32 pos_out = ctx.a1(), rot_out = ctx.a2();
    const u32 obj = id_table_find(entry::flyer_companions_by_id, ctx.a0(), true, Flavour::id_vbase);
    if (obj == 0) return void(ctx.v0() = 0);
    const u32 placement = object_placement(obj);
    const Vec3 p = vec3_at(gcall_virtual(ctx, placement, VT_POSITION));
    const u32 rot = gcall_virtual(ctx, placement, VT_ORIENTATION);
    float r[9];
    for (u32 i = 0; i < 9; ++i) r[i] = rdf(rot + 4 * i);
    for (u32 i = 0; i < 9; ++i) wrf(rot_out + 4 * i, r[i]);
    const Vec3 s = vec3_unit_or_zero(Vec3{r[2], r[5], r[8]}) * entry::spawn_offset_length.get();
    const Vec3 h = vec3_unit_or_zero(Vec3{r[1], r[4], 0.0f});
    const u32 phase = entry::spawn_offset_phase.get();
    Vec3 at;
    if (phase == 0) {
        at = Vec3{p.x - s.x, p.y - s.y - entry::spawn_offset_drop.get(), p.z - s.z};
    } else {
        const float angle = entry::spawn_offset_angle_factor.get() *
                            (phase == 1 ? entry::spawn_offset_angle_1.get() : entry::spawn_offset_angle_2.get());
        at = p + rotate_about(ctx, s, h, angle);
        entry::spawn_offset_phase.set(phase == 1 ? 2u : 0u);
    }
    vec3_put(pos_out, at);
    ctx.v0() = 1;
}

// The file's statics: three scaled colours that nothing here reads.
GUEST_STATIC_INIT(team_units_statics) {
    if (construct) store_scaled_colours(entry::team_units_colours, entry::team_units_colour_scale);
}
