// Where a weapon points and what it points at: the muzzle's position and direction on the
// carrier's model, the aim ray of a held weapon (kept in the weapon for the hold's end), and the
// hold kinds' shot, which announces a start point and three angles of the aim frame instead of a
// velocity.
#include <cmath>
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/engine/property_tables.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/gameplay/entries.h"
#include "game/gameplay/gameplay.h"
#include "game/libc/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/models/entries.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "game/resources/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_payloads.h"
#include "game/weapons/weapon_record.h"
#include "game/weapons/weapon_view_switch.h"

namespace {
using namespace weapon;

constexpr u32 DEFINITIONS = 0xD0CDC21C;
constexpr u32 P_RAY_LENGTH = 0x19565259;
constexpr u32 P_OFFSET_X = 0xD2F097CC, P_OFFSET_Y = 0xD2F097CD, P_OFFSET_Z = 0xD2F097CE;
constexpr u32 P_SHOT_REF = 0xBFBAF153, P_SHOT_FLAG = 0x8B343A2D, P_FROM_MUZZLE = 0x944B3303;
constexpr u32 KIND_ORIENTED = 0x809C;
constexpr u32 NO_CHILD = 0xFFFFFFFFu;
constexpr u32 AIMS_ANYWAY = 0x20;  // in the carrier's control flags
constexpr u32 CLEARED_ON_SHOT = 0x4 | 0x8;  // in the shooter's +796
constexpr float PI = 3.14159265358979f, HALF_PI = 1.57079632679490f;
constexpr Field<u32, 264> target_word;
constexpr Field<u32, 92> player_view;  // in the player object

namespace vs {
inline constexpr VOff player_id = 56_vb;
inline constexpr VOff look = 104_vb;  // () -> nine floats by rows
inline constexpr VOff aim_point = 120_vb;
inline constexpr VOff frame = 312_vb;
inline constexpr VOff position = 316_vb;
inline constexpr VOff current_target = 348_vb;
}  // namespace vs

// The oriented shot's announcement (60 bytes; the bytes not named stay as the pool gave them).
namespace oriented_msg {
constexpr Field<u8, 0> item_set;
constexpr Field<u32, 8> kind;
constexpr Field<u32, 12> player_id;
constexpr Field<u32, 16> carrier_id;
constexpr u32 start = 24;   // three floats
constexpr u32 angles = 36;  // three floats
constexpr Field<u32, 48> reference;
constexpr Field<u32, 52> shot_kind;
constexpr Field<u8, 56> flag;
constexpr u32 size = 60;
static_assert(fields_fit(size, item_set, kind, player_id, carrier_id, reference, shot_kind, flag));
}  // namespace oriented_msg

Vec3 mat_mul(u32 m, Vec3 v) {
    Vec3 r;
    for (u32 i = 0; i < 3; ++i) r[i] = rdf(m + 12 * i) * v.x + rdf(m + 12 * i + 4) * v.y + rdf(m + 12 * i + 8) * v.z;
    return r;
}

// The angle of (x, y) as the shot's receivers expect it: for x < 0 it lies a full turn from the
// usual one (between π and 3π/2 in size), which names the same direction.
float at2(CpuContext& ctx, float y, float x) {
    if (y == 0.0f) return x >= 0.0f ? 0.0f : PI;
    if (x == 0.0f) return y > 0.0f ? HALF_PI : -HALF_PI;
    const float a = gcall_f<entry::libc_atanf>(ctx, y / x);
    if (x > 0.0f) return a;
    return y > 0.0f ? a - PI : a + PI;
}
// The three angles of a frame of nine floats in memory order.
Vec3 frame_angles(CpuContext& ctx, const float f[9]) {
    if (-f[5] < 1.0f && f[5] < 1.0f)
        return Vec3{gcall_f<entry::libc_asinf>(ctx, -f[5]), at2(ctx, f[2], f[8]), at2(ctx, f[3], f[4])};
    if (f[5] >= 1.0f) return Vec3{-HALF_PI, 0.0f, at2(ctx, f[6], f[0])};
    return Vec3{HALF_PI, 0.0f, at2(ctx, f[1], f[7])};
}

void muzzle_pose(CpuContext& ctx, u32 w, u32 p_out, u32 n_out) {
    const u32 c = get(w, weapon::carrier);
    if (c == 0) return;  // there is no model to ask
    GuestFrame frame(ctx, 48);
    const u32 m = frame.at(0);
    vec3_put(p_out, vec3_at(gcall_virtual(ctx, c, vs::position)));
    for (u32 i = 0; i < 9; ++i) wr32(m + 4 * i, rd32(entry::mat3_identity + 4 * i));
    const u32 n = get(w, node);
    const u32 index = n != 0 ? get(n, weapon_node::key) : NO_CHILD;
    const u32 comp = controllable::model_base_of(c) + mobj::model;
    if (gcall<entry::modelcomp_query_bone>(ctx, comp, get(w, attach_point), p_out, m, 1u, index) == 0 && index != NO_CHILD)
        gcall<entry::modelcomp_query_bone>(ctx, comp, get(w, attach_point), p_out, m, 1u, NO_CHILD);
    vec3_put(n_out, mat_mul(m, Vec3{0.0f, 0.0f, entry::weapon_muzzle_length.get()}));
}

// The aim point of the object filed under `id` in the object table, or false when none is.
bool target_point(CpuContext& ctx, u32 id, Vec3& p) {
    const u32 t = gcall<entry::id_table_find_vbase>(ctx, u32{entry::object_id_table}, id, 1u);
    if (t == 0) return false;
    GuestFrame frame(ctx, 16);
    const u32 out = frame.at(0);
    vec3_put(out, vec3_at(entry::vec3_zero));
    gcall_virtual(ctx, t, vs::aim_point, out, 0u, 0u, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    p = vec3_at(out);
    return true;
}

void aim_query(CpuContext& ctx, u32 w, u32 hit_out, u32 distance_out) {
    const u32 c = get(w, weapon::carrier);
    if (c == 0) return;
    GuestFrame frame(ctx, 64 + 16 + 16 + query::size);
    const u32 pose = frame.at(0), start = frame.at(64), dir = frame.at(80), q = frame.at(96);
    gcall<entry::item_carrier_pose_query>(ctx, pose, w, 1u);
    const Vec3 s = vec3_at(pose);
    Vec3 o = vec3_at(entry::weapon_aim_offset);
    o.z = o.z + entry::weapon_aim_offset_z.get();
    const Vec3 a = mat_mul(gcall_virtual(ctx, c, vs::look), o);
    Vec3 d = a, p{};
    if ((get(c, carrier_view::control_flags) & AIMS_ANYWAY) != 0) {
        const u32 h = gcall<entry::target_in_aim_cone>(ctx, c) != 0 ? gcall_virtual(ctx, c, vs::current_target) : get(c, target_word);
        if (h != NO_OBJECT && target_point(ctx, gcall_virtual(ctx, c, vs::current_target), p)) d = p - s;
    } else {
        const u32 id = gcall_virtual(ctx, c, vs::current_target);
        if (id != NO_OBJECT && target_point(ctx, id, p)) {
            const Vec3 t = p - s;
            if (dot3(vec3_unit_or_zero(t, UnitScale::divide), vec3_unit_or_zero(a, UnitScale::divide)) > entry::weapon_aim_cone_cos.get()) d = t;
        }
    }
    d = vec3_unit_or_zero(d, UnitScale::divide);
    const u32 def = registry_entry_find(DEFINITIONS, get(w, definition_key));
    const float len = def != 0 ? param_float(ctx, def, P_RAY_LENGTH, entry::weapon_aim_length_default.get())
                               : entry::weapon_aim_length_default.get();
    vec3_put(start, s);
    vec3_put(dir, d);
    gcall<entry::query_init_b>(ctx, q, start, dir, controllable::id_of(c), len, 1u);
    const u32 r = gcall<entry::raycast_world_and_objects>(ctx, q);
    // The result record is shared by every cast: take what is needed at once.
    const u32 obj = get(r, qresult::object_id);
    const u32 hit = obj != 0 ? obj : entry::weapon_aim_no_hit.get();
    const float dist = get(r, qresult::distance);
    wr32(hit_out, hit);
    wrf(distance_out, dist);
    set(w, aim_hit, hit);
    set(w, flags_b, get(w, flags_b) | AIM_FRESH);
    set(w, aim_distance, dist);
}

// The frame the shot is aimed by when it does not follow the muzzle: the carrier's own, or the
// view of the player who steers it, read with that view current for a moment.
void carrier_frame(CpuContext& ctx, u32 c, float f[9]) {
    const u32 d = gcall_virtual(ctx, c, vs::frame);
    for (u32 i = 0; i < 9; ++i) f[i] = rdf(d + 4 * i);
    const u32 player = gcall<entry::id_table_find_d>(ctx, u32{entry::global_id_table}, gcall_virtual(ctx, c, vs::player_id), 1u);
    if (player == 0) return;
    const u32 prev = entry::view_index.get();
    weapon_view::select(get(player, player_view));
    const u32 v = entry::view_current.get() + weapon_view::ORIENTATION;
    for (u32 i = 0; i < 9; ++i) f[i] = rdf(v + 4 * i);
    weapon_view::select(prev);
}

// A soldier may not shoot through a wall between itself and the start point: a level ray at the
// start point's height from the soldier's position.
bool wall_between(CpuContext& ctx, u32 c, Vec3 s) {
    const Vec3 p = vec3_at(gcall_virtual(ctx, c, vs::position));
    float len;
    const Vec3 n = vec3_unit_or_zero(Vec3{s.x - p.x, 0.0f, s.z - p.z}, len, UnitScale::divide);
    GuestFrame frame(ctx, 32 + query::size);
    const u32 from = frame.at(0), dir = frame.at(16), q = frame.at(32);
    vec3_put(from, Vec3{p.x, s.y, p.z});
    vec3_put(dir, n);
    gcall<entry::query_init_c>(ctx, q, from, dir, controllable::id_of(c), entry::oriented_wall_margin.get() + len, 0u, 0u);
    const u32 r = gcall<entry::raycast_world_and_objects>(ctx, q);
    return get(r, qresult::world_hit) != 0 || get(r, qresult::object_id) != 0;
}

u32 oriented_shot(CpuContext& ctx, u32 w, u32 kind_hash) {
    const u32 def = registry_entry_find(DEFINITIONS, kind_hash);
    const u32 c = get(w, weapon::carrier);
    // The pose, the offset and the frame are all the carrier's: a weapon without one (its
    // callers do not use one) announces nothing.
    if (def == 0 || c == 0) return 0;
    GuestFrame frame(ctx, 32 + 48);
    const u32 p_at = frame.at(0), n_at = frame.at(16), basis = frame.at(32);
    muzzle_pose(ctx, w, p_at, n_at);
    const Vec3 o{param_float(ctx, def, P_OFFSET_X, 0.0f), param_float(ctx, def, P_OFFSET_Y, entry::oriented_offset_y_default.get()),
                 param_float(ctx, def, P_OFFSET_Z, entry::oriented_offset_z_default.get())};
    const u32 reference = param_ref(ctx, def, P_SHOT_REF, 0u);
    const u32 flag = param_bool(ctx, def, P_SHOT_FLAG, 0u);
    const bool from_muzzle = param_bool(ctx, def, P_FROM_MUZZLE, 0u) != 0;
    const Vec3 r = mat_mul(gcall_virtual(ctx, c, vs::frame), o);
    Vec3 s;
    float f[9];
    if (from_muzzle) {
        s = vec3_at(p_at) + r;
        gcall<entry::basis_from_direction>(ctx, basis, n_at);
        for (u32 i = 0; i < 9; ++i) f[i] = rdf(basis + 4 * i);
    } else {
        s = vec3_at(gcall_virtual(ctx, c, vs::position)) + r;
        carrier_frame(ctx, c, f);
    }
    if (carrier_view::is_soldier(c) && wall_between(ctx, c, s)) return 0;
    if (const u32 anim = get(w, carrier_anim)) {
        const float t = entry::oriented_wall_margin.get();
        gcall<entry::weapon_anim_start>(ctx, w, anim, c, t, t);
    }
    if (get(w, counter) != 0) set(w, counter, get(w, counter) - 1);
    if ((get(w, flags) & LOCAL) == 0) return 0;
    const u32 m = weapon_msg::take(ctx, KIND_ORIENTED, oriented_msg::size);
    if (m == 0) return 0;
    const u32 c_id = controllable::id_of(c), player = gcall_virtual(ctx, c, vs::player_id);
    const u32 pl = weapon_msg::payload_of(m);
    set(pl, oriented_msg::item_set, get(w, list_byte));
    set(pl, oriented_msg::kind, get(w, weapon::kind));
    set(pl, oriented_msg::player_id, player);
    set(pl, oriented_msg::carrier_id, c_id);
    vec3_put(pl + oriented_msg::start, s);
    vec3_put(pl + oriented_msg::angles, frame_angles(ctx, f));
    set(pl, oriented_msg::reference, reference);
    set(pl, oriented_msg::shot_kind, kind_hash);
    set(pl, oriented_msg::flag, (u8)(flag != 0 ? 1 : 0));
    weapon_msg::post(ctx, m, c_id, c_id, true);
    if (const u32 x = gcall<entry::id_table_find_anon2>(ctx, u32{entry::lod_entity_table}, c_id, 1u))
        set(x, carrier_view::flags796, get(x, carrier_view::flags796) & ~CLEARED_ON_SHOT);
    return 1;
}
}  // namespace

// a0 weapon with a carrier, a1 position out, a2 direction out: the attachment point on the
// carrier's model and the way it points (the carrier's position and the fixed frame when the
// model has no such point).
GUEST_FUNCTION(weapon_muzzle_pose, 0x08AE07A8) { muzzle_pose(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }

// a0 weapon, a1 hit word out, a2 distance out. Without a carrier nothing is written.
GUEST_FUNCTION(weapon_aim_query, 0x08AE90B4) { aim_query(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }

// a0 weapon with a carrier, a1 kind hash; v0 1 when the shot was announced. The animation and
// the counter step happen on every machine once the shot is not refused.
GUEST_FUNCTION(weapon_fire_oriented_shot, 0x08AE39C8) { ctx.v0() = oriented_shot(ctx, ctx.a0(), ctx.a1()); }
