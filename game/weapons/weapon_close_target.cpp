// The close-range kind: each use finds one target straight ahead within the weapon's range (a ray
// first, then a level cone over the listed objects), keeps the loop sound on the weapon while one
// is held, and, where the carrier is steered here, acts on it by the table it is filed in: a hit
// for an opposing entity, an amount for a friendly controller or an object of the third table,
// and a progress on one opposing controller that ends in a single completion notice.
#include <algorithm>
#include <cmath>
#include "game/animation/controllers/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/vehicle/entries.h"
#include "game/flow/save/entries.h"
#include "game/gameplay/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/players/entries.h"
#include "game/resources/entries.h"
#include "game/sound/manager/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_payloads.h"
#include "game/weapons/weapon_record.h"

namespace {
using namespace weapon;

constexpr u32 KIND_AMOUNT = 0x8081, KIND_DONE = 0x806A;
constexpr u32 NEUTRAL_SIDE = 2;
constexpr u32 STAT_BLOCK = 116;       // the counters inside the save record
constexpr u32 COUNTER_COMPLETIONS = 11;
constexpr Field<u32, 1164> controller_flags;
constexpr u32 NO_AMOUNT = 0x20000;    // in controller_flags
constexpr i32 NO_VOICE = -1;

namespace vs {
inline constexpr VOff position = 28_vb;  // on a listed object's second base: () -> three floats
inline constexpr VOff player_id = 56_vb;
inline constexpr VOff aim_point = 72_vb;  // (out, weapon)
inline constexpr VOff team = 88_vb;
inline constexpr VOff look = 104_vb;
inline constexpr VOff hold = 500_vb;
}  // namespace vs

namespace amount_msg {
constexpr Field<u32, 0> carrier_id;
constexpr Field<u32, 4> player_id;
constexpr Field<float, 8> amount;
constexpr u32 size = 12;
static_assert(fields_fit(size, carrier_id, player_id, amount));
}  // namespace amount_msg

// An object of one of the id tables this kind searches by hand: a table without buckets (or of
// size 0) holds nothing.
u32 filed_in(u32 table, u32 id) {
    if (get(table, idtab::buckets) == 0) return 0;
    return id_table_find(table, id, true, Flavour::id_vbase);
}
u32 side_of(CpuContext& ctx, u32 obj) { return gcall<entry::team_to_side>(ctx, gcall_virtual(ctx, obj, vs::team)); }

struct Use {
    u32 w, c, c_id, target;
    i32 ray_b, ray_a;  // the ray's object words, for the hit
};

void post_hit(CpuContext& ctx, const Use& u) {
    const u32 m = weapon_msg::take(ctx, weapon_msg::KIND_DAMAGE, damage_payload::size);
    if (m == 0) return;
    const u32 p = weapon_msg::payload_of(m);
    gcall<entry::ref_slot_reset>(ctx, p);
    set(p, damage_payload::cause, 0u);
    set(p, damage_payload::instigator, u.c_id);
    set(p, damage_payload::source, gcall_virtual(ctx, u.c, vs::player_id));
    set(p, damage_payload::amount, get(u.w, damage_soldier));
    set(p, damage_payload::ray_word_a, u.ray_b);
    set(p, damage_payload::ray_word_b, u.ray_a);
    set(p, damage_payload::detail, 0u);
    set(p, damage_payload::flags, 0u);
    weapon_msg::post(ctx, m, u.target, u.c_id, false);
}
void post_amount(CpuContext& ctx, const Use& u, float amount) {
    const u32 m = weapon_msg::take(ctx, KIND_AMOUNT, amount_msg::size);
    if (m == 0) return;
    const u32 p = weapon_msg::payload_of(m);
    set(p, amount_msg::carrier_id, u.c_id);
    set(p, amount_msg::player_id, gcall_virtual(ctx, u.c, vs::player_id));
    set(p, amount_msg::amount, amount);
    weapon_msg::post(ctx, m, u.target, u.c_id, false);
}

// A controller of the vehicle table: friendly or neutral ones get the amount, an opposing one
// builds the progress while it stays the one aimed at.
void on_controller(CpuContext& ctx, const Use& u, u32 x) {
    const u32 w = u.w;
    const u32 side = side_of(ctx, x);
    if (side == NEUTRAL_SIDE || side == side_of(ctx, u.c)) {
        if ((get(x, controller_flags) & NO_AMOUNT) == 0) post_amount(ctx, u, get(w, amount_b));
        set(w, progress, 0.0f);
        return;
    }
    if (gcall<entry::vehicle_shared_flag_test>(ctx, x) == 0) return;
    if (u.target != get(w, progress_owner)) {
        set(w, progress_owner, u.target);
        set(w, flags, get(w, flags) | PROGRESS);
        set(w, progress, 0.0f);
        return;
    }
    set(w, flags, get(w, flags) | PROGRESS);
    const float cap = entry::strike_sweep_cost_default.get();
    const float v = std::min(std::max(get(w, progress) + get(w, amount_c), 0.0f), cap);
    set(w, progress, v);
    if (!(v >= cap)) return;
    gcall<entry::stat_counter_add>(ctx, entry::save_record + STAT_BLOCK, COUNTER_COMPLETIONS);
    // The notice carries nothing; the progress starts over only once it could be sent.
    if (const u32 m = weapon_msg::take(ctx, KIND_DONE, 0)) {
        weapon_msg::post(ctx, m, u.target, u.c_id, false);
        set(w, progress, 0.0f);
        set(w, flags, get(w, flags) & ~PROGRESS);
    }
}

// The cone search over the listed objects: the first whose level direction from the attachment
// point lies inside the cone and which is nearer than the range.
u32 cone_target(CpuContext& ctx, u32 w, Vec3 p, Vec3 a) {
    const u32 lists = entry::object_keyed_lists;
    set(lists, klists::walks, get(lists, klists::walks) + 1);
    gcall<entry::keyed_lists_merge_pending_2>(ctx, lists);
    KeyedIter it{lists, get(lists, klists::groups), 0};
    nested_list_iter_step(it);
    const float range = get(w, weapon::range), cone = entry::close_cone_cos.get();
    u32 found = 0;
    LoopBound bound("close target walk", 0x400000);
    while (it.entry != 0 && found == 0) {
        bound.step();
        const u32 obj = get(it.entry, kentry::object);
        nested_list_iter_step(it);
        const u32 based = controllable::model_base_of(obj);
        const Vec3 d = vec3_at(gcall_virtual(ctx, based, vs::position)) - p;
        if (!(std::sqrt(dot3(d, d)) < range)) continue;
        float len;
        const Vec3 h = vec3_unit_or_zero(Vec3{d.x, 0.0f, d.z}, len, UnitScale::divide);
        if (dot3(h, a) > cone) found = obj;
    }
    const u32 walks = get(lists, klists::walks) - 1;
    set(lists, klists::walks, walks);
    if (walks == 0) gcall<entry::keyed_lists_purge_marked>(ctx, lists);
    return found != 0 ? controllable::id_of(found) : 0u;
}

void close_target(CpuContext& ctx, u32 w) {
    const u32 c = get(w, weapon::carrier);
    GuestFrame frame(ctx, 64 + 32 + query::size);
    const u32 pose = frame.at(0), aim = frame.at(64), out = frame.at(80), q = frame.at(96);
    gcall<entry::item_carrier_pose_query>(ctx, pose, w, 1u);
    const Vec3 p = vec3_at(pose);
    const u32 m = gcall_virtual(ctx, c, vs::look);
    const float k = entry::close_aim_scale.get();
    const Vec3 a{k * rdf(m + 8), k * rdf(m + 20), k * rdf(m + 32)};
    vec3_put(aim, a);
    const u32 c_id = controllable::id_of(c);
    gcall<entry::query_init_b>(ctx, q, pose, aim, c_id, get(w, weapon::range), 0u);
    const u32 r = gcall<entry::raycast_objects>(ctx, q);
    // The result record is shared by every cast: take what is needed at once.
    Use u{w, c, c_id, get(r, qresult::object_id), get(r, qresult::object_word_b), get(r, qresult::object_word_a)};
    set(w, target_id, u.target);
    if (u.target == 0) {
        u.target = cone_target(ctx, w, p, a);
        if (u.target != 0) set(w, target_id, u.target);
    }
    if (u.target == 0) {
        gcall<entry::voice_stop_checked>(ctx, w, loop_voice.at(w));
        return;
    }
    gcall_virtual(ctx, c, vs::hold, 1u);
    gcall<entry::weapon_kind_effect_start>(ctx, w);
    if (get(w, loop_voice) == NO_VOICE)
        gcall<entry::weapon_sound_play>(ctx, w, get(w, loop_sound), pose, loop_voice.at(w), k);
    else
        gcall<entry::sound_voice_set_position>(ctx, (u32)get(w, loop_voice), pose);
    if ((get(w, flags) & LOCAL) != 0) {
        gcall_virtual(ctx, c, vs::aim_point, out, w);
        if (const u32 x = filed_in(entry::vehicle_state_table, u.target)) {
            on_controller(ctx, u, x);
            return;
        }
        if (const u32 e = gcall<entry::id_table_find_anon2>(ctx, u32{entry::lod_entity_table}, u.target, 1u)) {
            // The carrier's side, then the target's.
            const u32 own_side = side_of(ctx, c);
            if (own_side != side_of(ctx, e)) post_hit(ctx, u);
            set(w, progress, 0.0f);
            return;
        }
        if (filed_in(entry::close_amount_table, u.target) != 0) post_amount(ctx, u, get(w, amount_a));
    }
    if (get(w, counter) != 0) set(w, counter, get(w, counter) - 1);
}
}  // namespace

// a0 weapon with a carrier; the result is not used.
GUEST_FUNCTION(weapon_close_target_update, 0x08AE5184) { close_target(ctx, ctx.a0()); }
