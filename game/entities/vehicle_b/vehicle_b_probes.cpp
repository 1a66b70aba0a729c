// The 0x801d vehicle's look-ahead while nobody steers it: a ray from each front corner of its
// body box along its nose. A ray that meets a surface starts an automatic turn along that
// surface, each corner turning the nose the other way about the vehicle's up axis. The idle
// step runs the two probes when their timers run out; the turn itself is `idle_turn`.
#include <cmath>
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/entities/vehicle_b/entries.h"
#include "game/entities/vehicle_b/vehicle_b.h"
#include "game/libc/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/math/transform.h"
#include "game/simulation/entries.h"

using namespace vehicle;
using namespace vehicle_b;

namespace {
// The body box as the simulation keeps it: min and max per axis, x, then y, then z.
namespace box {
constexpr Field<float, 0> x_min;
constexpr Field<float, 4> x_max;
constexpr Field<float, 8> y_min;
constexpr Field<float, 12> y_max;
constexpr Field<float, 20> z_max;
}  // namespace box

constexpr u32 NEG_SIDE_CATEGORY = 0x800;

// What differs between the two corners. `speed` is at once the least speed that probes, the
// height factor between the box's y bounds and the length of the turn a hit starts.
struct Side {
    bool positive;
    GuestVar<float> speed, roll_limit, margin, reach;
};

// The roll about the nose, read from the rows; a nose straight up or down takes the other pair.
float roll_of(CpuContext& ctx, const Mat3& m) {
    const float up_z = m.m[5];
    if (up_z > -1.0f && up_z < 1.0f) return gcall_f<entry::libc_atan2f>(ctx, m.m[3], m.m[4]);
    if (up_z >= 1.0f) return gcall_f<entry::libc_atan2f>(ctx, m.m[6], m.m[0]);
    return gcall_f<entry::libc_atan2f>(ctx, m.m[1], m.m[7]);
}

Vec3 column(const Mat3& m, u32 j) { return Vec3{m.m[j], m.m[3 + j], m.m[6 + j]}; }

// The ray's answer: the surface normal when it met the world.
bool cast(CpuContext& ctx, u32 self, const Side& s, Vec3 from, Vec3 along, Vec3& normal) {
    GuestFrame frame(ctx, 24 + query::size);
    vec3_put(frame.at(0), from);
    vec3_put(frame.at(12), along);
    const u32 q = frame.at(24);
    if (s.positive)
        gcall<entry::query_init_b>(ctx, q, frame.at(0), frame.at(12), controllable::id_of(self), s.reach.get(), 0u);
    else
        gcall<entry::query_init_c>(ctx, q, frame.at(0), frame.at(12), controllable::id_of(self), s.reach.get(), 0u,
                                   NEG_SIDE_CATEGORY);
    const u32 r = gcall<entry::raycast_world>(ctx, q);
    if (get(r, qresult::world_hit) == 0) return false;
    normal = vec3_at(r + qresult::normal);
    return true;
}

void probe(CpuContext& ctx, u32 self, const Side& s) {
    const u32 handle = get(self, world_obj::sim_handle);
    if (handle == 0) return;
    const u32 b = gcall<entry::simbody_get_sub328>(ctx, handle);
    if (b == 0) return;
    const float k = s.speed.get();
    const Vec3 v = vec3_at(self + local_velocity);
    if (std::sqrt(dot3(v, v)) < k) return;
    const Mat3 m = mat3_at(self + orientation);
    const float roll = roll_of(ctx, m);
    if (std::fabs(roll) > s.roll_limit.get()) return;
    const Vec3 side = column(m, 0), up = column(m, 1), nose = column(m, 2);
    const float margin = s.margin.get();
    const float x = s.positive ? get(b, box::x_max) - margin : get(b, box::x_min) + margin;
    const Vec3 from = vec3_at(self + position_copy) + side * x + up * ((get(b, box::y_min) + get(b, box::y_max)) * k) +
                      nose * (get(b, box::z_max) - margin);
    Vec3 along = nose;
    const float len2 = dot3(nose, nose);
    if (len2 != 0.0f) along = nose * (1.0f / std::sqrt(len2));
    Vec3 n{};
    if (!cast(ctx, self, s, from, along, n)) return;
    const Vec3 target = s.positive ? cross3(n, up * -1.0f) : cross3(n, up);
    const float a = dot3(nose, target);
    if (s.positive ? !(a >= 0.0f) : !(a >= gcall_f<entry::class_angle_cosine>(ctx, self))) return;
    set(self, idle_turn_time, k);
    vec3_put(self + idle_turn_direction, target);
    idle_turn(ctx, self);
}

const Side POSITIVE{true, entry::vehicle_b_probe_pos_speed, entry::vehicle_b_probe_pos_roll,
                    entry::vehicle_b_probe_pos_margin, entry::vehicle_b_probe_pos_reach};
const Side NEGATIVE{false, entry::vehicle_b_probe_neg_speed, entry::vehicle_b_probe_neg_roll,
                    entry::vehicle_b_probe_neg_margin, entry::vehicle_b_probe_neg_reach};
}  // namespace

// a0 vehicle: the probe from the corner on the box's negative x side.
GUEST_FUNCTION(vehicle_b_probe_neg_side, 0x08A5495C) { probe(ctx, ctx.a0(), NEGATIVE); }

// a0 vehicle: the probe from the corner on the box's positive x side.
GUEST_FUNCTION(vehicle_b_probe_pos_side, 0x08A53F28) { probe(ctx, ctx.a0(), POSITIVE); }
