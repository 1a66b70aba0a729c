// The automatic pitch of the on-foot view: two ray probes on alternate calls (one along the
// camera's flat look direction, one straight up from below where it ended) find the ground ahead;
// the direction to it, in the look's vertical plane, is followed at a limited rate and the pitch
// turns toward its elevation.
#include <cmath>
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/save/entries.h"
#include "game/gameplay/entries.h"
#include "game/libc/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/models/entries.h"
#include "game/platform/entries.h"
#include "game/replicated/base/entries.h"
#include "runtime/core/float_math.h"

using namespace soldier;

namespace {
constexpr float QUARTER_TURN = 1.57079637f;  // the vector unit's pi/2
constexpr u32 PROBE_FLAG = 1, PROBE_EXCLUDE = 0x1004, PROBE_INCLUDE = 16;
constexpr Field<u32, 16> body_shape;  // of the body handle
constexpr Field<float, 12> shape_min_y;
constexpr Field<float, 16> shape_max_y;
// The look direction's flat part in the render context's view matrix (third column).
constexpr Field<float, 20> view_look_x;
constexpr Field<float, 44> view_look_z;

float sign(float d) { return d > 0.0f ? 1.0f : d < 0.0f ? -1.0f : 0.0f; }
Vec3 level(float k) { return Vec3{0.0f, 0.0f, k}; }

void build_constants() {
    const float k = entry::soldier_pitch_unit.get();
    if (entry::soldier_pitch_up_built.get() == 0) {
        entry::soldier_pitch_up_built.set(u8{1});
        vec3_put(entry::soldier_pitch_up, Vec3{0.0f, k, 0.0f});
    }
    if (entry::soldier_pitch_forward_built.get() == 0) {
        entry::soldier_pitch_forward_built.set(u8{1});
        vec3_put(entry::soldier_pitch_forward, level(k));
    }
}

// One world ray from `start` along `dir`; the result record.
u32 probe(CpuContext& ctx, u32 self, u32 start, u32 dir, float length) {
    GuestFrame frame(ctx, query::size);
    const u32 q = frame.at(0);
    gcall<entry::query_init_f>(ctx, q, start, dir, controllable::id_of(self), length, PROBE_FLAG, PROBE_EXCLUDE, PROBE_INCLUDE);
    return gcall<entry::raycast_world>(ctx, q);
}

// The horizontal probe: its end point, lowered by the sink, is where the next call looks up from.
void first_probe(CpuContext& ctx, u32 self, u32 look) {
    float h = entry::soldier_pitch_unit.get();
    if (const u32 handle = gcall<entry::world_object_body_handle>(ctx, self))
        if (const u32 shape = get(handle, body_shape)) h = get(shape, shape_max_y) - get(shape, shape_min_y);
    const Vec3 p = vec3_at(gcall_virtual(ctx, self, controllable::vslot::position));
    const u32 at = self + pitch_probe;
    vec3_put(at, Vec3{p.x, p.y - h, p.z});
    const float t = get(probe(ctx, self, at, look, entry::soldier_pitch_probe_length.get()), qresult::distance);
    const Vec3 end = vec3_at(at) + vec3_at(look) * t;
    vec3_put(at, Vec3{end.x, end.y - entry::soldier_pitch_sink.get(), end.z});
    set(self, pitch_phase, get(self, pitch_phase) + 1);
}

// The vertical probe: the surface above the probe point, seen from the soldier in the look frame.
Vec3 second_probe(CpuContext& ctx, u32 self, u32 look) {
    const float k = entry::soldier_pitch_unit.get();
    const u32 at = self + pitch_probe;
    const float py = vec3_at(gcall_virtual(ctx, self, controllable::vslot::position)).y;
    const float length = (py - vec3_at(at).y) + entry::soldier_pitch_headroom.get();
    const u32 r = probe(ctx, self, at, entry::soldier_pitch_up, length);
    Vec3 target = level(k);
    if (get(r, qresult::world_hit) != 0) {
        const Vec3 hit = vec3_at(at) + vec3_at(entry::soldier_pitch_up) * get(r, qresult::distance);
        GuestFrame frame(ctx, 36);
        const u32 m = frame.at(0);
        gcall<entry::basis_from_direction>(ctx, m, look);
        const Vec3 v = hit - vec3_at(gcall_virtual(ctx, self, controllable::vslot::position));
        const float b = rdf(m + 4) * v.x + rdf(m + 16) * v.y + rdf(m + 28) * v.z;
        const float c = rdf(m + 8) * v.x + rdf(m + 20) * v.y + rdf(m + 32) * v.z;
        target = vec3_unit_or_zero(Vec3{0.0f, std::fabs(b) >= entry::soldier_pitch_dead_zone.get() ? b : 0.0f, c},
                                   UnitScale::divide);
    }
    set(self, pitch_phase, 0u);
    return target;
}

// The pitch the smoothed direction asks for, wrapped into the interval and clamped.
float wanted_pitch(CpuContext& ctx, Vec3 s) {
    const float x = dot3(s, vec3_at(entry::soldier_pitch_forward));
    const float phi = (1.0f - FloatMath::float_asin(x) / QUARTER_TURN) * QUARTER_TURN;
    const float lo = entry::soldier_pitch_wrap_lo.get(), hi = entry::soldier_pitch_wrap_hi.get();
    float r = gcall_f<entry::libc_fmodf>(ctx, phi, hi - lo);
    if (r < lo) r += hi - lo;
    else if (r >= hi) r -= hi - lo;
    if (s.y > 0.0f) r = -r;
    r = std::max(r, entry::soldier_pitch_min.get());
    return std::min(r, entry::soldier_pitch_max.get());
}
}  // namespace

// The player slot's index for a soldier: its controller's slot word, 0 without a controller.
u32 soldier::player_slot(CpuContext& ctx, u32 self) {
    const u32 id = gcall_virtual(ctx, self, controllable::vslot::controller_id);
    const u32 player = gcall<entry::id_table_find_d>(ctx, u32{entry::global_id_table}, id, 1u);
    return player != 0 ? rd32(player + 92) : 0u;
}

// a0 soldier, f12 current pitch, f13 turn rate; f0 the new pitch.
// clang-format off
GUEST_REGION(soldier_auto_pitch, 0x08A296D8, 0x08A297E8, 0x08A29FDC, 0x08A2A104, 0x08A2A2C8, 0x08A29870, 0x08A29880, 0x08A29A1C) {
    // clang-format on
    using L = soldier_auto_pitch_label;
    switch (const L at = GUEST_LABEL(soldier_auto_pitch)) {
    case L::at_08A296D8: break;
    case L::at_08A297E8:
    case L::at_08A29FDC:
    case L::at_08A2A104:
    case L::at_08A2A2C8:
    case L::at_08A29870:
    case L::at_08A29880:
    case L::at_08A29A1C:  // inside the step: what its registers hold is not known
        label_fatal(ctx, at);
        return;
    }
    const u32 self = ctx.a0();
    const float theta = ctx.getf(12), turn_rate = ctx.getf(13);
    build_constants();
    const u32 slot = player_slot(ctx, self);
    if (get(control_opts::of_player(entry::save_record, slot), control_opts::auto_pitch) == 0)
        return ctx.setf(0, theta);
    const float k = entry::soldier_pitch_unit.get();
    Vec3 target = vec3_at(self + pitch_target);
    if (gcall<entry::world_object_body_test>(ctx, self) == 0) {
        target = level(k);
    } else {
        const u32 view = entry::view_current.get();
        GuestFrame frame(ctx, 12);
        const u32 look = frame.at(0);
        vec3_put(look, vec3_unit_or_zero(Vec3{get(view, view_look_x), 0.0f, get(view, view_look_z)}, UnitScale::divide));
        if (get(self, pitch_phase) == 0) first_probe(ctx, self, look);
        else target = second_probe(ctx, self, look);
    }
    vec3_put(self + pitch_target, target);

    const float dt = entry::game_delta.get();
    const float rate = entry::soldier_pitch_follow_rate.get() * dt;
    Vec3 s = vec3_at(self + pitch_smoothed);
    float* sc[3] = {&s.x, &s.y, &s.z};
    const float tc[3] = {target.x, target.y, target.z};
    for (u32 j = 0; j < 3; ++j) {
        const float d = tc[j] - *sc[j];
        *sc[j] += sign(d) * std::min(std::fabs(d), rate);
    }
    s = vec3_unit_or_zero(s, UnitScale::divide);  // each direction here is divided by its length
    vec3_put(self + pitch_smoothed, s);

    const float d = wanted_pitch(ctx, s) - theta;
    ctx.setf(0, theta + sign(d) * std::min(std::fabs(d), dt * turn_rate));
}
