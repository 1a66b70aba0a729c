// A starfighter's threat scan: every so often its steering asks which other starfighter is on
// the most imminent converging course, and flies a little to the side of the direction to it.
// Between scans the last answer is handed out again; the first scan of each starfighter waits a
// random time, so that the scans of many fall on different frames.
#include <optional>
#include <cmath>
#include "game/engine/engine.h"
#include "game/gameplay/spawning.h"
#include "game/logic/pool/node_pool.h"
#include "game/logic/vehicles/vehicle_receivers.h"
#include "game/math/game_rng.h"
#include "game/math/geometry.h"
#include "game/session/messages/entries.h"
#include "runtime/core/float_math.h"

namespace {
namespace threat_state {
constexpr Field<float, 0> countdown;
constexpr u32 vector = 4;  // 3 x f32: the last scan's answer, the origin constant for none
constexpr u32 size = 16;
static_assert(fields_fit(size, countdown));
}  // namespace threat_state
namespace ts = threat_state;

constexpr VOff OWNER_SPARED_ID = 0xBC_vb;  // () -> an object id the scan never takes
constexpr VOff VELOCITY = 0x38_vb;         // () -> address of three floats
constexpr Field<u32, 328> FLYER_GROUP_ID;  // the member list the starfighter flies with; 999 = none
constexpr u32 FORWARD_CONE = 0x10u;        // a bit of the steering's behaviour flags
constexpr float QUARTER_TURN = 1.5707964f;
constexpr float ONE_OVER_PI = 0.31830987f;

Vec3 origin() { return vec3_at(entry::vec3_zero); }
float sq_from_origin(Vec3 v) {
    const Vec3 d = v - origin();
    return dot3(d, d);
}

float approach_param(Vec3 pa, Vec3 da, Vec3 pb, Vec3 db) {
    const Vec3 dv = da - db;
    const float m = dot3(dv, dv);
    if (entry::threat_approach_epsilon.get() > m) return entry::threat_approach_fallback.get();
    return -dot3(dv, pa - pb) / m;
}

Vec3 position_of(CpuContext& ctx, u32 obj) { return vec3_at(gcall_virtual(ctx, object_placement(obj), VT_POSITION)); }
Vec3 velocity_of(CpuContext& ctx, u32 obj) { return vec3_at(gcall_virtual(ctx, obj, VELOCITY)); }

// The offset to the threat on the nearest converging course, or false when there is none.
bool nearest_threat(CpuContext& ctx, u32 steering, Vec3& best_delta) {
    const u32 owner = get(steering, receiver_c::owner);
    const u32 spared = gcall_virtual(ctx, owner, OWNER_SPARED_ID);
    const Vec3 own_pos = position_of(ctx, owner);
    const Vec3 own_vel = velocity_of(ctx, owner);
    const float min_motion = entry::threat_min_motion.get();
    if (sq_from_origin(own_vel) < min_motion) return false;
    const Vec3 own_dir = vec3_unit_or_zero(own_vel);
    const u32 own_id = get(steering, msg_receiver::owner_id), own_group = get(owner, FLYER_GROUP_ID);
    const bool cone = (get(steering, flyer_receiver::behaviour_flags) & FORWARD_CONE) != 0;
    std::optional<float> best;  // the image's look-ahead, read at the first approach measured
    bool found = false;
    // The walk holds the table's counter: companions the calls remove are only marked meanwhile.
    spawn_table_walk(ctx, entry::flyer_companions_by_id, Flavour::id_vbase, [&](u32 c) {
        if (!vbase_active(ctx, c)) return false;
        if (!(get(object_placement(c), PLACEMENT_LIFE) > 0.0f)) return false;
        const u32 id = object_id_of(c);
        if (id == own_id || id == spared) return false;
        const u32 group = get(c, FLYER_GROUP_ID);
        if (group != OBJECT_ID_NONE && group == own_group) return false;
        const Vec3 pos = position_of(ctx, c);
        const Vec3 delta = pos - own_pos;
        if (!(dot3(delta, delta) < entry::threat_scan_range.get())) return false;
        const Vec3 vel = velocity_of(ctx, c);
        if (!(sq_from_origin(vel) >= min_motion)) return false;  // moving enough: a NaN speed is not
        const Vec3 dir = vec3_unit_or_zero(vel);
        if (cone && !(dot3(own_dir, vec3_unit_or_zero(delta)) > entry::threat_cone_cos.get())) return false;
        // The four vectors go to the shared routine by address.
        GuestFrame frame(ctx, 48);
        vec3_put(frame.at(0), own_pos);
        vec3_put(frame.at(12), own_dir);
        vec3_put(frame.at(24), pos);
        vec3_put(frame.at(36), dir);
        const float s = gcall_f<entry::closest_approach_param>(ctx, frame.at(0), frame.at(12), frame.at(24), frame.at(36));
        if (!best) best = entry::threat_look_ahead.get();
        if (s < *best && s > 0.0f) {
            best = s;
            best_delta = delta;
            found = true;
        }
        return false;
    });
    return found;
}

// The direction to the threat, turned about the own direction of flight by the fixed angle.
Vec3 avoidance(Vec3 own_dir, Vec3 delta) {
    const float theta = entry::threat_turn_factor_a.get() * entry::threat_turn_factor_b.get();
    const float half = theta * ONE_OVER_PI * QUARTER_TURN;
    const float s = FloatMath::float_sin(half), w = FloatMath::float_cos(half);
    const Vec3 q = own_dir * s;
    const Vec3 v = vec3_unit_or_zero(delta) * 2.0f;
    return q * (2.0f * dot3(q, v)) + v * (w * w - dot3(q, q)) + cross3(q, v) * (2.0f * w);
}

u32 update(CpuContext& ctx, u32 state, u32 steering, u32 out, float dt) {
    const float left = get(state, ts::countdown) - dt;
    set(state, ts::countdown, left);
    if (left > 0.0f) {
        const Vec3 v = vec3_at(state + ts::vector);
        if (!(sq_from_origin(v) >= entry::threat_min_motion.get())) return 0;
        vec3_put(out, v);
        return 1;
    }
    set(state, ts::countdown, entry::threat_scan_interval.get());
    vec3_put(state + ts::vector, origin());
    Vec3 delta{};
    if (!nearest_threat(ctx, steering, delta)) return 0;
    const u32 owner = get(steering, receiver_c::owner);
    const Vec3 result = avoidance(vec3_unit_or_zero(velocity_of(ctx, owner)), delta);
    vec3_put(out, result);
    vec3_put(state + ts::vector, result);
    return 1;
}
}  // namespace

// a0 state: a random first countdown, no answer yet.
GUEST_FUNCTION(threat_scan_state_init, 0x089CD3D4) {
    const u32 state = ctx.a0();
    const float r = u32_to_f32(game_rng_draw(entry::rng_second));
    set(state, ts::countdown, r * entry::threat_first_countdown_scale.get() * entry::threat_first_countdown_range.get());
    vec3_put(state + ts::vector, origin());
}

// a0 state, a1 steering, a2 output, f12 time step; v0 = 1 with an avoidance vector written.
GUEST_FUNCTION(threat_scan_update, 0x089CD450) { ctx.v0() = update(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.getf(12)); }

// a0, a1 position and direction of one, a2, a3 of the other; f0 = when they come closest.
GUEST_FUNCTION_DIRECT(closest_approach_param) {
    ctx.setf(0, approach_param(vec3_at(ctx.a0()), vec3_at(ctx.a1()), vec3_at(ctx.a2()), vec3_at(ctx.a3())));
}

// The file's colours.
GUEST_STATIC_INIT(threat_scan_statics) {
    if (!construct) return;
    store_scaled_colours(entry::threat_scan_colours, entry::threat_scan_colour_scale);
}
