// Two launch kinds that announce their shot (0x807D) with everything the receivers make it from:
// one starts beside the carrier and moves with it, naming the carrier's target when that lies
// far enough ahead; the other starts at the steering player's view and flies along it, as strong
// as the hold was long.
#include <algorithm>
#include <cmath>
#include "game/engine/property_tables.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/flow/catalogue/entries.h"
#include "game/gameplay/entries.h"
#include "game/gameplay/gameplay.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/players/entries.h"
#include "game/projectiles/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_payloads.h"
#include "game/weapons/weapon_record.h"
#include "game/weapons/weapon_view_switch.h"

namespace {
using namespace weapon;

constexpr u32 KINDS = 0x8B251982, P_AHEAD = 0x78A23746;
constexpr Field<u32, 92> player_view;  // in the player object
constexpr u32 VIEW_FORWARD[3] = {20, 32, 44};  // where the view looks: its frame's last column

namespace vs {
inline constexpr VOff position_b = 28_vb;  // on a listed object's second base
inline constexpr VOff player_id = 56_vb;
inline constexpr VOff frame = 312_vb;
inline constexpr VOff position = 316_vb;
inline constexpr VOff current_target = 348_vb;
inline constexpr VOff chosen_object = 356_vb;
inline constexpr VOff motion = 368_vb;  // (out)
}  // namespace vs

Vec3 motion_of(CpuContext& ctx, u32 c, u32 out) {
    vec3_put(out, vec3_at(entry::vec3_zero));
    gcall_virtual(ctx, c, vs::motion, out);
    return vec3_at(out);
}

// The fields both kinds send the same way, then the post.
void fill_and_post(CpuContext& ctx, u32 w, u32 c, u32 m, Vec3 start, Vec3 velocity, float strength) {
    const u32 p = weapon_msg::payload_of(m), c_id = controllable::id_of(c);
    set(p, launch_msg::item_set, get(w, list_byte));
    set(p, launch_msg::own_kind, get(w, own_kind));
    set(p, launch_msg::kind, get(w, weapon::kind));
    set(p, launch_msg::player_id, gcall_virtual(ctx, c, vs::player_id));
    set(p, launch_msg::carrier_id, c_id);
    set(p, launch_msg::definition, get(w, definition_key));
    set(p, launch_msg::time_slot, get(w, slot_byte));
    vec3_put(p + launch_msg::start, start);
    vec3_put(p + launch_msg::velocity, velocity);
    set(p, launch_msg::hold, strength);
    weapon_msg::post(ctx, m, c_id, c_id, false);
}

void post_beside(CpuContext& ctx, u32 w, u32 c) {
    const u32 m = weapon_msg::take(ctx, weapon_msg::KIND_LAUNCH, launch_msg::size);
    if (m == 0) return;
    const u32 p = weapon_msg::payload_of(m);
    set(p, launch_msg::target_id, NO_OBJECT);
    const u32 k = gcall_virtual(ctx, c, vs::frame);
    float f[9];
    for (u32 i = 0; i < 9; ++i) f[i] = rdf(k + 4 * i);
    const Vec3 at = vec3_at(gcall_virtual(ctx, c, vs::position));
    const u32 t = gcall_virtual(ctx, c, vs::current_target);
    if (const u32 x = gcall<entry::id_table_find_vbase>(ctx, u32{entry::object_id_table}, t, 1u)) {
        const Vec3 d = vec3_at(gcall_virtual(ctx, controllable::model_base_of(x), vs::position_b)) - at;
        const u32 kind_entry = registry_entry_find(KINDS, get(w, own_kind));
        const float threshold = kind_entry != 0 ? param_float(ctx, kind_entry, P_AHEAD, 0.0f) : 0.0f;
        if (f[2] * d.x + f[5] * d.y + f[8] * d.z > threshold) set(p, launch_msg::target_id, gcall_virtual(ctx, c, vs::current_target));
    }
    GuestFrame frame(ctx, 16);
    Vec3 side{f[1], f[4], f[7]};
    const Vec3 v = motion_of(ctx, c, frame.at(0));
    const float q = dot3(v, v);
    if (q != 0.0f) {
        const float len = std::sqrt(q), f_s = entry::launch_event_strength.get();
        const Vec3 u{v.x * f_s / len, v.y * f_s / len, v.z * f_s / len};
        side = side + u * entry::launch_event_motion_weight.get();
    }
    const Vec3 start = at + side * entry::launch_event_start_reach.get();
    const Vec3 motion = motion_of(ctx, c, frame.at(0));
    const Vec3 velocity = motion * get(w, velocity_factor);
    fill_and_post(ctx, w, c, m, start, velocity, entry::launch_event_strength.get());
}

void post_from_view(CpuContext& ctx, u32 w, u32 c) {
    const u32 prev = entry::view_index.get();
    const u32 player = gcall<entry::id_table_find_d>(ctx, u32{entry::global_id_table}, gcall_virtual(ctx, c, vs::player_id), 1u);
    weapon_view::select(player != 0 ? get(player, player_view) : 0u);
    const u32 view = entry::view_current.get();
    const Vec3 start = vec3_at(view + weapon_view::POSITION);
    const Vec3 forward{rdf(view + VIEW_FORWARD[0]), rdf(view + VIEW_FORWARD[1]), rdf(view + VIEW_FORWARD[2])};
    const Vec3 velocity = forward * (entry::tracer_style_speed_scale.get() * get(w, launch_speed));
    const float full = entry::view_launch_strength.get();
    const float strength = get(w, full_hold) > 0.0f ? std::clamp(full * get(w, hold_time) / get(w, full_hold), 0.0f, full) : full;
    if (const u32 m = weapon_msg::take(ctx, weapon_msg::KIND_LAUNCH, launch_msg::size)) {
        const u32 payload = weapon_msg::payload_of(m);
        set(payload, launch_msg::target_id, gcall_virtual(ctx, c, vs::chosen_object));
        fill_and_post(ctx, w, c, m, start, velocity, strength);
    }
    if (get(w, counter) != 0) set(w, counter, get(w, counter) - 1);
    weapon_view::select(prev);
}
}  // namespace

// a0 weapon. Every machine steps the counter; the one that steers the carrier announces.
GUEST_FUNCTION(weapon_event_807d_post, 0x08AE3378) {
    const u32 w = ctx.a0(), c = get(w, weapon::carrier);
    if ((get(w, flags) & LOCAL) != 0 && c != 0) post_beside(ctx, w, c);
    if (get(w, counter) != 0) set(w, counter, get(w, counter) - 1);
}

// a0 weapon with a carrier. Only the machine that steers the carrier acts (the counter included);
// the render view is put back as it was.
GUEST_FUNCTION(weapon_view_launch_post, 0x08AE7540) {
    const u32 w = ctx.a0();
    const u32 c = get(w, weapon::carrier);
    if ((get(w, flags) & LOCAL) != 0 && c != 0) post_from_view(ctx, w, c);
}
