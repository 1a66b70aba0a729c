// How the 0x801d vehicle's model moves. A class may hang up to three part models on it (a middle
// one turning with the forward speed, two side ones with the speed plus or minus twice the turn
// rate), or play clips on its own model: a standing clip and now and then an idle clip without
// a driver, and with one a clip per state of speed and turn rate whose playback follows them.
// A vehicle steered elsewhere has its turn rate estimated from how its heading changed.
#include <cmath>
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/model_component.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/entities/vehicle/vehicle_tunables.h"
#include "game/entities/vehicle_b/entries.h"
#include "game/entities/vehicle_b/vehicle_b.h"
#include "game/gameobjects/model/model_object.h"
#include "game/gameplay/entries.h"
#include "game/libc/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/game_rng.h"
#include "game/math/geometry.h"
#include "game/math/transform.h"

using namespace vehicle;
using namespace vehicle_b;

namespace {
constexpr u32 PART_BYTES = 320, NODE_BYTES = 80;
constexpr u32 PROP_PARTS = 0xFC3C5538u;
constexpr u32 ATTACH_POINT = 0xC3E1AF26u;
constexpr u32 STATE_CLIPS[6] = {0xD0A3E35Au, 0xCCEC72DAu, 0x4B1CAB41u, 0xC9917AC1u, 0x9E52E615u, 0x6594D5A8u};
constexpr u32 ANIMATED = 0x20000;  // +1164 bit 17
constexpr u32 STATES = 8, IDLE_CLIP_STATE = 5;
constexpr VOff rotation_ptr = 312_vb;  // () -> nine floats by rows
constexpr VOff attach = 12_vb;         // of the node: (model, point, 1) -> 0 on failure
constexpr VOff destroy = 4_vb;         // of a part model
constexpr Field<float, 184> part_rate;           // of a part model
constexpr Field<float, 204> playback_step;       // of the model object
constexpr u32 PART_SLOTS[3] = {part_model_a.offset, part_model_b.offset, part_model_c.offset};

float dt() { return entry::game_delta.get(); }
bool local(u32 self) { return (get(self, controllable::control_flags) & controllable::LOCAL_CONTROL) != 0; }
u32 model_of(u32 self) { return get(model_base_of(self) + mobj::model, mcomp::instance); }
void set_playback(u32 self, float v) { set(model_base_of(self), playback_step, v); }
float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

u32 class_ref(CpuContext& ctx, u32 self, u32 hash) {
    return gcall<entry::param_get_ref>(ctx, vehicle_definition(ctx, self), hash, 0u);
}

// The angle between this frame's heading g and the last one, the dot product first kept within
// [lo, hi] and then within the arc cosine's range.
float turn_angle(CpuContext& ctx, u32 self, Vec3 g, float lo, float hi) {
    const Vec3 last{get(self, last_forward_x), get(self, last_forward_y), get(self, last_forward_z)};
    const float c = clampf(clampf(dot3(g, last), lo, hi), -1.0f, 1.0f);
    return gcall_f<entry::libc_acosf>(ctx, c);
}
void keep_heading(u32 self, Vec3 g) {
    set(self, last_forward_x, g.x);
    set(self, last_forward_y, g.y);
    set(self, last_forward_z, g.z);
}

void model_setup(CpuContext& ctx, u32 self) {
    if ((gcall<entry::param_get_bool>(ctx, vehicle_definition(ctx, self), PROP_PARTS, 0u) & 0xFFu) == 0) return;
    const GuestEntry refs[3] = {entry::vehicle_b_class_ref_a, entry::vehicle_b_class_ref_b, entry::vehicle_b_class_ref_c};
    for (u32 i = 0; i < 3; ++i) {
        const u32 key = gcall_addr(ctx, guest_entry_address(refs[i]), self);
        if (key == 0) return;
        // A part whose resource is missing ends the list: this and the later slots stay empty.
        if (gcall<entry::keyed_lookup_word>(ctx, entry::current_model_registry.get(), key) == 0) return;
        const u32 part = gcall<entry::cxx_operator_new>(ctx, PART_BYTES);  // never 0: a failed allocation is fatal
        gcall<entry::model_instance_construct>(ctx, part, key);
        wr32(self + PART_SLOTS[i], part);
        const u32 node = gcall<entry::cxx_operator_new>(ctx, NODE_BYTES);
        gcall<entry::animnode_construct_a>(ctx, node, part, 1u);
        if (gcall_virtual(ctx, node, attach, model_of(self), ATTACH_POINT, 1u) == 0) {
            gcall_virtual(ctx, part, destroy);
            wr32(self + PART_SLOTS[i], 0u);
            return;
        }
        gcall<entry::animnode_set_key>(ctx, node, key);
    }
}

float dead_zone(float r) { return std::fabs(r) < entry::vehicle_b_part_dead_zone.get() ? 0.0f : r; }

void nodes_step(CpuContext& ctx, u32 self) {
    if (get(self, part_model_a) == 0) return;
    const float kept = get(self, assist_yaw);
    const float len = entry::vehicle_b_part_forward.get();
    Vec3 g = mat3_apply(mat3_at(gcall_virtual(ctx, self, rotation_ptr)), Vec3{0.0f, 0.0f, len});
    const float g2 = dot3(g, g);
    if (g2 != 0.0f) g = g * (1.0f / std::sqrt(g2));
    const float a = turn_angle(ctx, self, g, entry::vehicle_b_part_dot_low.get(), len);
    if (!local(self)) set(self, assist_yaw, dt() != 0.0f ? a * len / dt() : 0.0f);
    keep_heading(self, g);
    const float m0 = rdf(self + local_velocity + 8) * entry::vehicle_b_part_rate.get(), w = 2.0f * get(self, assist_yaw);
    const float m = dead_zone(m0), plus = dead_zone(m0 + w), minus = dead_zone(m0 - w);
    set(self, assist_yaw, kept);
    const u32 b = get(self, part_model_b), c = get(self, part_model_c);
    if (b != 0 && c != 0) {
        set(get(self, part_model_a), part_rate, m);
        set(b, part_rate, plus);
        set(c, part_rate, minus);
    } else if (b != 0) {
        set(get(self, part_model_a), part_rate, plus);
        set(b, part_rate, minus);
    }
}

void play(CpuContext& ctx, u32 self, u32 clip, bool alternate, float t) {
    gcall<entry::vehicle_anim_start>(ctx, self, clip, alternate ? 1u : 0u, 0u, t);
}

void anim_idle(CpuContext& ctx, u32 self) {
    const u32 idle_clip = gcall<entry::vehicle_class_ref>(ctx, self);
    const u32 standing = gcall<entry::vehicle_class_int_b>(ctx, self);
    const u32 m = model_of(self);
    const u32 playing = m != 0 ? clip_track(ctx, m, idle_clip) : 0u;
    set_playback(self, dt());
    const float t = entry::vehicle_b_idle_clip_blend.get();
    if (playing == 0) {
        const float x = u32_to_f32(game_rng_draw(entry::rng_main)) * entry::vehicle_b_idle_chance_b.get() *
                        entry::vehicle_b_idle_chance_a.get();
        if (x < dt()) {
            play(ctx, self, idle_clip, false, t);
            set(self, anim_state, IDLE_CLIP_STATE);
            return;
        }
    }
    if (m == 0 || clip_track(ctx, m, standing) == 0) {
        play(ctx, self, standing, true, t);
        set(self, anim_state, 0u);
    }
}

u32 state_for(u32 self, float s) {
    const float r = get(self, assist_yaw);
    if (s > entry::vehicle_b_state_fast.get()) return 2;
    if (s > entry::vehicle_b_state_moving.get()) return 1;
    if (s < entry::vehicle_b_state_reverse_fast.get()) return 4;
    if (s < entry::vehicle_b_state_reverse.get()) return 3;
    if (r < entry::vehicle_b_state_turn_neg.get()) return 6;
    if (r > entry::vehicle_b_state_turn_pos.get()) return 7;
    return 0;
}

// What a case of either state table does. The state-change cases start a clip and go on with
// the per-frame table; the per-frame cases set the playback step from a factor.
enum class Act { clip_standing, clip_state, ret, step_speed, step_turn, step_frame, fatal };
struct Case {
    Act act;
    u32 arg;  // the state clip's index, or the factor's constant
};

Case case_of(u32 label) {
    using D = vehicle_b_anim_driven_label;
    using C = vehicle_b_anim_cases_label;
    switch (label) {
    case u32(D::at_08A53158): return {Act::clip_standing, 0};
    case u32(D::at_08A531C0): return {Act::ret, 0};
    case u32(D::at_08A531A8): return {Act::step_frame, 0};
    case u32(C::at_08A531D4): return {Act::step_speed, entry::vehicle_b_rate_a.addr};
    case u32(C::at_08A531F8): return {Act::step_speed, entry::vehicle_b_rate_b.addr};
    case u32(C::at_08A53204): return {Act::step_speed, entry::vehicle_b_rate_c.addr};
    case u32(C::at_08A53210): return {Act::step_turn, entry::vehicle_b_rate_d.addr};
    case u32(C::at_08A53224): return {Act::step_turn, entry::vehicle_b_rate_e.addr};
    case u32(C::at_08A53234): return {Act::clip_state, 0};
    case u32(C::at_08A53244): return {Act::clip_state, 1};
    case u32(C::at_08A53254): return {Act::clip_state, 2};
    case u32(C::at_08A53264): return {Act::clip_state, 3};
    case u32(C::at_08A53274): return {Act::clip_state, 4};
    case u32(C::at_08A53284): return {Act::clip_state, 5};
    default: return {Act::fatal, 0};
    }
}

void per_frame(CpuContext& ctx, u32 self, float speed);

// Runs the case a state table names at `label`; a word that names no case stops the game.
void run_case(CpuContext& ctx, u32 self, float speed, u32 label, u32 region) {
    const Case c = case_of(label);
    switch (c.act) {
    case Act::clip_standing:
        play(ctx, self, gcall<entry::vehicle_class_int_b>(ctx, self), true, entry::vehicle_b_state_clip_blend.get());
        return per_frame(ctx, self, speed);
    case Act::clip_state:
        play(ctx, self, class_ref(ctx, self, STATE_CLIPS[c.arg]), true, entry::vehicle_b_state_clip_blend.get());
        return per_frame(ctx, self, speed);
    case Act::ret: return;
    case Act::step_speed: return set_playback(self, dt() * (rdf(c.arg) * speed));
    case Act::step_turn: return set_playback(self, dt() * (rdf(c.arg) * get(self, assist_yaw)));
    case Act::step_frame: return set_playback(self, dt());
    case Act::fatal: region_label_fatal(ctx, region, label);
    }
}

void per_frame(CpuContext& ctx, u32 self, float speed) {
    const u32 s = get(self, anim_state);
    if (s >= STATES) return;
    run_case(ctx, self, speed, rd32(entry::vehicle_b_frame_cases + 4 * s), entry::vehicle_b_anim_driven.addr);
}

void anim_driven(CpuContext& ctx, u32 self) {
    const float speed = rdf(self + local_velocity + 8);
    const u32 t = state_for(self, speed);
    if (t != get(self, anim_state)) {
        set(self, anim_state, t);
        if (t >= STATES) return;
        return run_case(ctx, self, speed, rd32(entry::vehicle_b_change_cases + 4 * t), entry::vehicle_b_anim_driven.addr);
    }
    per_frame(ctx, self, speed);
}

void anim_step(CpuContext& ctx, u32 self) {
    if ((get(self, flags) & ANIMATED) == 0) return;
    if (get(model_base_of(self), mobj::level) <= 0.0f) {  // a health that is no number animates
        set(self, float1076, std::fmax(get(self, float1076) - dt(), 0.0f));
        set_playback(self, dt());
        return;
    }
    const float kept = get(self, assist_yaw);
    const Mat3 r = mat3_at(self + orientation);
    const Vec3 g{r.m[2], r.m[5], r.m[8]};
    const float hi = entry::vehicle_b_anim_dot_high.get();
    const float a = turn_angle(ctx, self, g, entry::vehicle_b_anim_dot_low.get(), hi);
    if (!local(self) && dt() != 0.0f) set(self, assist_yaw, a * hi / dt());
    keep_heading(self, g);
    if (get(self, occupant_id) == OBJECT_ID_NONE) anim_idle(ctx, self);
    else anim_driven(ctx, self);
    set(self, assist_yaw, kept);
}
}  // namespace

// a0 vehicle: the class's part models made and hung on the vehicle's model. Both labels are
// returns.
GUEST_REGION(vehicle_b_model_setup, 0x08A53A90, 0x08A53AB8, 0x08A53ABC) {
    using L = vehicle_b_model_setup_label;
    switch (const L at = GUEST_LABEL(vehicle_b_model_setup)) {
    case L::at_08A53A90:
        model_setup(ctx, ctx.a0());
        break;
    case L::at_08A53AB8:
    case L::at_08A53ABC:
        (void)at;
        break;
    }
}

// a0 vehicle: the part models' rates for this frame. The first two labels are returns; the
// third resumes with the new heading in registers and the vehicle in none named: fatal.
GUEST_REGION(vehicle_b_nodes_step, 0x08A5371C, 0x08A53740, 0x08A53744, 0x08A53998) {
    using L = vehicle_b_nodes_step_label;
    switch (const L at = GUEST_LABEL(vehicle_b_nodes_step)) {
    case L::at_08A5371C:
        nodes_step(ctx, ctx.a0());
        break;
    case L::at_08A53740:
    case L::at_08A53744:
        break;
    case L::at_08A53998:
        label_fatal(ctx, at);
    }
}

// a0 vehicle: the animated body's clip step. The label is the return.
GUEST_REGION(vehicle_b_anim_step, 0x08A53294, 0x08A53308) {
    using L = vehicle_b_anim_step_label;
    switch (const L at = GUEST_LABEL(vehicle_b_anim_step)) {
    case L::at_08A53294:
        anim_step(ctx, ctx.a0());
        break;
    case L::at_08A53308:
        (void)at;
        break;
    }
}

// a0 vehicle: the clips of a vehicle without a driver. The second label resumes with only the
// clip's entry named (a2), the third is the return.
GUEST_REGION(vehicle_b_anim_idle, 0x08A52EC0, 0x08A52F44, 0x08A52F8C) {
    using L = vehicle_b_anim_idle_label;
    switch (const L at = GUEST_LABEL(vehicle_b_anim_idle)) {
    case L::at_08A52EC0:
        anim_idle(ctx, ctx.a0());
        break;
    case L::at_08A52F44:
        label_fatal(ctx, at);
    case L::at_08A52F8C:
        break;
    }
}

// a0 vehicle, f12 forward speed; v0 the clip state that speed and the turn rate ask for.
GUEST_FUNCTION(vehicle_b_anim_state_select, 0x08A53064) { ctx.v0() = state_for(ctx.a0(), ctx.getf(12)); }

// a0 vehicle: with a driver, a new state starts its clip and every state sets the playback step.
// The case bodies are reached through the image's two state tables with the vehicle in s0 and
// the forward speed in f20; the one at 0x08A53164 is not described: fatal.
GUEST_REGION(vehicle_b_anim_driven, 0x08A53104, 0x08A53158, 0x08A53164, 0x08A531A8, 0x08A531B8, 0x08A531C0) {
    using L = vehicle_b_anim_driven_label;
    const L at = GUEST_LABEL(vehicle_b_anim_driven);
    const u32 self = ctx.r[R_S0];
    switch (at) {
    case L::at_08A53104:
        anim_driven(ctx, ctx.a0());
        break;
    case L::at_08A53158:
    case L::at_08A531A8:
    case L::at_08A531C0:
        run_case(ctx, self, ctx.getf(20), u32(at), entry::vehicle_b_anim_driven.addr);
        break;
    case L::at_08A531B8:  // the store: f0 is the playback step
        set_playback(self, ctx.getf(0));
        break;
    case L::at_08A53164:
        label_fatal(ctx, at);
    }
}

// The remaining case bodies of the two state tables: the vehicle in s0, the forward speed in
// f20. Three of them enter the store with their factors already in the FPU registers.
GUEST_REGION(vehicle_b_anim_cases, 0x08A531D4, 0x08A531DC, 0x08A531E0, 0x08A531F8, 0x08A53204, 0x08A53210, 0x08A5321C, 0x08A53224, 0x08A53234, 0x08A53244, 0x08A53254, 0x08A53264, 0x08A53274, 0x08A53284) {
    using L = vehicle_b_anim_cases_label;
    const L at = GUEST_LABEL(vehicle_b_anim_cases);
    const u32 self = ctx.r[R_S0];
    const float speed = ctx.getf(20);
    switch (at) {
    case L::at_08A531DC: set_playback(self, dt() * (ctx.getf(0) * speed)); break;
    case L::at_08A531E0: set_playback(self, dt() * ctx.getf(12)); break;
    case L::at_08A5321C: set_playback(self, dt() * (ctx.getf(1) * ctx.getf(0))); break;
    case L::at_08A531D4:
    case L::at_08A531F8:
    case L::at_08A53204:
    case L::at_08A53210:
    case L::at_08A53224:
    case L::at_08A53234:
    case L::at_08A53244:
    case L::at_08A53254:
    case L::at_08A53264:
    case L::at_08A53274:
    case L::at_08A53284:
        run_case(ctx, self, speed, u32(at), entry::vehicle_b_anim_cases.addr);
        break;
    }
}
