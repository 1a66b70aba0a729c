// The motion record (defaults and replicated fields), and the waypoint agent's playback of an
// animation sequence as motion: starting, scheduling, ending and stopping it, the per-update
// placement and turning while it plays, and the kind-61 message that tells the other machines
// what the agent plays.
#include <array>
#include "game/libc/entries.h"
#include "game/logic/core/anim_sequence.h"
#include "game/logic/waypoint/waypoint_agent.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/netlayer/replication/entries.h"
#include "game/objects/placed.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/paths/entries.h"

namespace {
constexpr u32 KIND_TYPE = 55;  // what a waypoint must be for a kind-0 sequence's send
constexpr u32 STEP_HOLDS = 1u << 4;
constexpr float HALF_PI = 1.57079632679489661923f;

using Rot9 = std::array<float, 9>;

Rot9 mat_at(u32 a) {
    Rot9 m{};
    for (u32 i = 0; i < 9; ++i) m[i] = rdf(a + 4 * i);
    return m;
}
void mat_put(u32 a, const Rot9& m) {
    for (u32 i = 0; i < 9; ++i) wrf(a + 4 * i, m[i]);
}
// a × b, or a × bᵀ.
Rot9 mat_mul(const Rot9& a, const Rot9& b, bool transpose_b) {
    Rot9 r{};
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 3; ++j) {
            float s = 0.0f;
            for (u32 k = 0; k < 3; ++k) s += a[3 * i + k] * (transpose_b ? b[3 * j + k] : b[3 * k + j]);
            r[3 * i + j] = s;
        }
    return r;
}

void record_init(u32 r) {
    for (u32 i = 0; i < 3; ++i) wr32(r + motion_record::position + 4 * i, rd32(entry::vec3_zero + 4 * i));
    set(r, motion_record::heading, 0.0f);
    set(r, motion_record::sequence_id, -1);
    set(r, motion_record::start_time, entry::motion_start_default.get());
}

void send_motion(CpuContext& ctx, u32 a, u32 record) {
    const u32 m = gcall<entry::netmsg_acquire>(ctx, (u32)motion_record::MESSAGE_KIND, motion_record::size, 0u, record);
    if (m == 0) return;
    const u32 owner = get(get(a, logic_node::receiver), msg_receiver::owner_id);
    set(m, netmsg::route, owner);
    set(m, netmsg::id, owner);
    gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
}

// The stop record (no sequence) sent; the mode is the caller's business.
void send_stop(CpuContext& ctx, u32 a) {
    set(a, wagent::hold_time, 0.0f);
    GuestFrame frame(ctx, motion_record::size);
    record_init(frame.base());
    send_motion(ctx, a, frame.base());
}

bool transform_kind(u32 seq) { return get(seq, anim_sequence::kind) == anim_sequence::KIND_TRANSFORM; }

bool is_type(CpuContext& ctx, u32 w, u32 type) { return w != 0 && gcall_virtual(ctx, w, wobject::IS_TYPE, type) != 0; }

// The anchor frame of `w`: its outputs start as the waypoint's own position and the identity,
// which stand when the anchor objects are missing.
void anchor_frame(CpuContext& ctx, u32 w, u32 p0, u32 r0) {
    for (u32 i = 0; i < 3; ++i) wr32(p0 + 4 * i, rd32(w + waypoint::position + 4 * i));
    for (u32 i = 0; i < 9; ++i) wr32(r0 + 4 * i, rd32(entry::mat3_identity + 4 * i));
    gcall<entry::timed_path_follow_pose>(ctx, w, p0, r0);
}

// R0 × Bᵀ, with B the basis facing along the sequence's position at `time` (the identity for a
// zero position when `zero_is_identity`).
Rot9 sequence_frame(CpuContext& ctx, u32 seq, u32 r0, float time, bool zero_is_identity, u32 scratch) {
    const u32 pos = scratch, rot = scratch + 12, basis = scratch + 48;
    gcall_virtual(ctx, seq, anim_sequence::EVALUATE_MOTION, pos, rot, time);
    const Vec3 v = vec3_at(pos);
    if (zero_is_identity && dot3(v, v) == 0.0f)
        for (u32 i = 0; i < 9; ++i) wr32(basis + 4 * i, rd32(entry::mat3_identity + 4 * i));
    else
        gcall<entry::basis_from_direction>(ctx, basis, pos);
    return mat_mul(mat_at(r0), mat_at(basis), true);
}
constexpr u32 SEQUENCE_SCRATCH = 12 + 36 + 36;

void send_state(CpuContext& ctx, u32 a) {
    const u32 seq = get(a, wagent::sequence);
    if (seq == 0) return;
    const u32 w = get(a, wagent::current_waypoint);
    GuestFrame frame(ctx, motion_record::size + 16 + 12 + 36 + SEQUENCE_SCRATCH);
    const u32 r = frame.at(0), q = frame.at(motion_record::size), p0 = q + 16, r0 = p0 + 12, scratch = r0 + 36;
    record_init(r);
    const u32 kind = get(seq, anim_sequence::kind);
    float heading = 0.0f;
    if (kind == anim_sequence::KIND_LINKED) {
        if (!is_type(ctx, w, KIND_TYPE)) return;
        packed_rotation_decode(get(w, waypoint::packed_rotation), entry::send_rotation_scale.get(),
                               entry::send_rotation_offset.get(), entry::send_rotation_unit.get(), q);
        const Quat o = quat_at(q);
        for (u32 i = 0; i < 3; ++i) wr32(r + motion_record::position + 4 * i, rd32(w + waypoint::position + 4 * i));
        heading = quat_angles(ctx, o.x, o.y, o.z, o.w).yaw;
    } else {
        if (!is_type(ctx, w, wobject::WAYPOINT_TYPE)) return;
        anchor_frame(ctx, w, p0, r0);
        Rot9 basis = mat_at(r0);
        if (kind == anim_sequence::KIND_TRANSFORM)
            basis = sequence_frame(ctx, seq, r0, entry::send_reference_time.get(), false, scratch);
        for (u32 i = 0; i < 3; ++i) wr32(r + motion_record::position + 4 * i, rd32(p0 + 4 * i));
        heading = matrix_angles(ctx, basis.data()).yaw;
    }
    set(r, motion_record::heading, heading);
    set(r, motion_record::sequence_id, get(seq, anim_sequence::id));
    set(r, motion_record::start_time, get(a, wagent::sequence_start));
    send_motion(ctx, a, r);
}

void motion_end(CpuContext& ctx, u32 a) {
    send_stop(ctx, a);
    set(a, wagent::motion_mode, transform_kind(get(a, wagent::sequence)) ? wagent::MOTION_ENDED_TRANSFORM : wagent::MOTION_ENDED);
}

float now(CpuContext& ctx) { return gcall_f<entry::game_time_now>(ctx); }

void start(CpuContext& ctx, u32 a, u32 seq, bool scheduled) {
    if (scheduled) {
        set(a, wagent::motion_mode, wagent::MOTION_SCHEDULED);
        set(a, wagent::sequence, seq);
        set(a, wagent::sequence_start, now(ctx) + entry::motion_schedule_delay.get());
    } else {
        set(a, wagent::motion_mode, transform_kind(seq) ? wagent::MOTION_PLAYING_TRANSFORM : wagent::MOTION_PLAYING);
        set(a, wagent::sequence, seq);
        set(a, wagent::sequence_start, now(ctx));
    }
    send_state(ctx, a);
}
}  // namespace

RotationAngles matrix_angles(CpuContext& ctx, const float m[9]) {
    const float m12 = m[5];
    if (m12 < 1.0f && m12 > -1.0f)
        return {gcall_f<entry::libc_asinf>(ctx, -m12), gcall_f<entry::libc_atan2f>(ctx, m[2], m[8]),
                gcall_f<entry::libc_atan2f>(ctx, m[3], m[4])};
    if (m12 >= 1.0f) return {-HALF_PI, 0.0f, gcall_f<entry::libc_atan2f>(ctx, m[6], m[0])};
    if (m12 <= -1.0f) return {HALF_PI, 0.0f, gcall_f<entry::libc_atan2f>(ctx, m[1], m[7])};
    // A NaN in m12 takes none of the branches: the angles of the first form come out NaN too.
    return {gcall_f<entry::libc_asinf>(ctx, -m12), gcall_f<entry::libc_atan2f>(ctx, m[2], m[8]),
            gcall_f<entry::libc_atan2f>(ctx, m[3], m[4])};
}

RotationAngles quat_angles(CpuContext& ctx, float x, float y, float z, float w) {
    float s = 2.0f * (x * w - y * z);
    if (s > 1.0f) s = 1.0f;
    if (s < -1.0f) s = -1.0f;
    return {gcall_f<entry::libc_asinf>(ctx, s),
            gcall_f<entry::libc_atan2f>(ctx, 2.0f * (x * z + y * w), 1.0f - 2.0f * (x * x + y * y)),
            gcall_f<entry::libc_atan2f>(ctx, 2.0f * (x * y + z * w), 1.0f - 2.0f * (x * x + z * z))};
}

void agent_interrupt_motion_stop(CpuContext& ctx, u32 a) { gcall<entry::agent_motion_stop>(ctx, a); }

// a0 record: the defaults (no sequence).
GUEST_FUNCTION(agent_motion_record_init, 0x08959288) { record_init(ctx.a0()); }

// a0 schema: the record's four fields, from the schema's current base offset.
GUEST_FUNCTION(agent_motion_record_schema, 0x089592C4) {
    const u32 s = ctx.a0();
    gcall<entry::netschema_add>(ctx, s, 0u, 7u, 0u, 96u, 1u, 1u, 0.0f);
    gcall<entry::netschema_add>(ctx, s, 0u, 6u, 12u, 32u, 1u, 1u, 0.0f);
    gcall<entry::netschema_add>(ctx, s, 0u, 5u, 16u, 32u, 1u, 1u, 0.0f);
    gcall<entry::netschema_add>(ctx, s, 0u, 6u, 20u, 32u, 1u, 1u, 0.0f);
}

// a0 agent, a1 sequence id (-1 or one the table does not hold stops the motion).
GUEST_FUNCTION(agent_play_sequence_by_id, 0x0895F998) {
    const u32 a = ctx.a0();
    const i32 id = (i32)ctx.a1();
    u32 seq = 0;
    if (id != -1) {
        const u32 index = gcall<entry::anim_registry_find>(ctx, (u32)id);
        if (index != 0xFFFFFFFFu) seq = gcall<entry::anim_registry_get>(ctx, index);
    }
    if (seq == 0) {
        gcall<entry::agent_motion_stop>(ctx, a);
        return;
    }
    start(ctx, a, seq, entry::net_variant_byte.get() != 0);
}

// a0 agent, a1 sequence: starts it a little later on every machine.
GUEST_FUNCTION(agent_motion_start_scheduled, 0x0895F1C8) { start(ctx, ctx.a0(), ctx.a1(), true); }

// a0 agent, a1 sequence: starts it now.
GUEST_FUNCTION(agent_motion_start, 0x0895F21C) { start(ctx, ctx.a0(), ctx.a1(), false); }

// a0 agent: no sequence motion any more (the sequence word stays).
GUEST_FUNCTION(agent_motion_stop, 0x0895F1A0) {
    const u32 a = ctx.a0();
    send_stop(ctx, a);
    set(a, wagent::motion_mode, wagent::MOTION_NONE);
}

// a0 agent: the stop record sent, the mode left as it is.
GUEST_FUNCTION(agent_motion_send_stop, 0x08960690) { send_stop(ctx, ctx.a0()); }

// a0 agent: the playback has run out.
GUEST_FUNCTION(agent_motion_end, 0x0895F268) { motion_end(ctx, ctx.a0()); }

// a0 agent: what it plays, from where and since when, to the other machines.
GUEST_FUNCTION(agent_motion_send_state, 0x0895FA28) { send_state(ctx, ctx.a0()); }

// a0 agent, a1 record.
GUEST_FUNCTION(agent_send_motion, 0x089606D0) { send_motion(ctx, ctx.a0(), ctx.a1()); }

// a1 agent: the class's motion-mode tick (the mode switch jumps here with the agent in a1).
GUEST_FUNCTION(agent_motion_mode_slot196, 0x0895F188) { gcall_virtual(ctx, ctx.a1(), wagent::MOTION_MODE_TICK); }

// a0 agent: a scheduled start becomes playing once its time has come.
GUEST_FUNCTION(agent_motion_start_check, 0x0895F2A8) {
    const u32 a = ctx.a0();
    // The start time is read before the clock is asked.
    const float start = get(a, wagent::sequence_start);
    if (start < now(ctx)) return;
    set(a, wagent::motion_mode, transform_kind(get(a, wagent::sequence)) ? wagent::MOTION_PLAYING_TRANSFORM : wagent::MOTION_PLAYING);
}

// a0 agent: the mode's work, through the image's table. Its words are the entries of the two
// routines above or a place inside this routine (its return); the mode is compared unsigned, so
// a negative one loaded from a save does nothing, like any mode past 5.
GUEST_FUNCTION(agent_motion_mode_update, 0x0895F140) {
    const u32 a = ctx.a0();
    const u32 mode = (u32)get(a, wagent::motion_mode);
    if (mode >= wagent::MOTION_TABLE_SIZE) return;
    const u32 target = rd32(entry::agent_motion_table + 4 * mode);
    if (target == guest_entry_address(entry::agent_motion_start_check)) {
        gcall<entry::agent_motion_start_check>(ctx, a);
    } else if (target == guest_entry_address(entry::agent_motion_mode_slot196)) {
        gcall<entry::agent_motion_mode_slot196>(ctx, 0u, a);
    } else if (!(target > entry::agent_motion_mode_update.addr && target < entry::agent_motion_stop.addr)) {
        runtime_fatal("agent_motion_mode_update: the mode table names no target of the switch");  // guard: link
    }
}

// a0 agent: while a sequence plays, its step's hold time, the end once no step is active, and the
// kind's turning or placement.
GUEST_FUNCTION(agent_motion_update, 0x0895F2F8) {
    const u32 a = ctx.a0();
    const u32 seq = get(a, wagent::sequence);
    if (seq == 0) return;
    const float clock = now(ctx);
    const float t = clock - get(a, wagent::sequence_start);
    const u32 step = gcall<entry::anim_sequence_step_at>(ctx, seq, t);
    if (step == 0) motion_end(ctx, a);
    else if ((get(step, anim_step::flags) & STEP_HOLDS) != 0) set(a, wagent::hold_time, get(step, anim_step::hold_time));
    const u32 kind = get(seq, anim_sequence::kind);
    const u32 w = get(a, wagent::current_waypoint);
    if (w == 0) return;  // nothing to turn to or place at
    GuestFrame frame(ctx, 16 + 36 + 12 + 36 + 12 + 36 + SEQUENCE_SCRATCH);
    const u32 q = frame.at(0), m = q + 16, p0 = m + 36, r0 = p0 + 12, v = r0 + 36, rot = v + 12, scratch = rot + 36;
    if (kind == anim_sequence::KIND_LINKED) {
        packed_rotation_decode(get(w, waypoint::packed_rotation), entry::motion_rotation_scale.get(),
                               entry::motion_rotation_offset.get(), entry::motion_rotation_unit.get(), q);
        quat_matrix_put(m, quat_at(q));
        gcall<entry::orient_force_matrix>(ctx, a, m);
    } else if (kind == anim_sequence::KIND_TRANSFORM) {
        anchor_frame(ctx, w, p0, r0);
        const Rot9 r1 = sequence_frame(ctx, seq, r0, entry::motion_reference_time.get(), true, scratch);
        gcall_virtual(ctx, seq, anim_sequence::EVALUATE_MOTION, v, rot, t);
        const Vec3 off = vec3_at(v);
        const Vec3 at = vec3_at(p0) + Vec3{r1[0] * off.x + r1[1] * off.y + r1[2] * off.z,
                                           r1[3] * off.x + r1[4] * off.y + r1[5] * off.z,
                                           r1[6] * off.x + r1[7] * off.y + r1[8] * off.z};
        vec3_put(v, at);
        gcall_virtual(ctx, a, wagent::SET_POSITION, v, 1u);
        mat_put(m, mat_mul(r1, mat_at(rot), false));
        gcall<entry::orient_force_matrix>(ctx, a, m);
    }
}
