// What the tests of the aiming, stream, close-range and chained weapon kinds share on top of the
// shot fixture: every message as the host receives it (whole payload), a listed simulation object
// that answers the objects' ray casts (it notes each query and may report a hit), and an emitter
// child on the carrier's model whose trace answers as the test sets it.
#pragma once
#include <cstring>
#include <vector>
#include "game/animation/skeletal/skeletal.h"
#include "game/gameobjects/model/model_object.h"
#include "game/gameplay/entries.h"
#include "game/math/geometry.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/placed.h"
#include "tests/support/object_message_log.h"
#include "tests/weapons/weapon_shots.h"

namespace weapon_rays {
using namespace weapon_shots;

// One message as it reached the host.
struct Sent {
    u32 kind, route, id, bits, size;
    std::vector<u8> payload;
    u32 word(u32 off) const { return (u32)payload[off] | (u32)payload[off + 1] << 8 | (u32)payload[off + 2] << 16 | (u32)payload[off + 3] << 24; }
    float f(u32 off) const { return u2f(word(off)); }
};
inline std::vector<Sent> g_sent;
inline void hooked(CpuContext& c, u32) {
    const u32 m = c.a0();
    Sent s{get(m, netmsg::kind), get(m, netmsg::route), get(m, netmsg::id), get(m, netmsg::bits), get(m, netmsg::size), {}};
    const u32 p = get(m, netmsg::payload);
    for (u32 i = 0; p != 0 && i < s.size; ++i) s.payload.push_back(rd8(p + i));
    g_sent.push_back(s);
    c.v0() = 1;
}
// The host with its game handler, every message it receives kept in g_sent. `reg` is the
// fixture's register_double.
template <typename Reg>
void messages_open(CpuContext& ctx, Reg reg) {
    object_message_log::host_open(ctx, reg, 32);
    reg(object_message_log::HOOK, hooked);
    g_sent.clear();
}
inline std::vector<Sent> sent_of(u32 kind) {
    std::vector<Sent> out;
    for (const Sent& s : g_sent)
        if (s.kind == kind) out.push_back(s);
    return out;
}

// The ray catcher: its own class (it is its own root), filed in the object list.
constexpr u32 R = 0x09780000u;
constexpr u32 CATCHER = R, CATCHER_VT = R + 0x100, CATCHER_FN = R + 0x400, CATCHER_ID = 500;
struct Ray {
    Vec3 origin, direction;
    float reach;
    u32 excluded;
};
inline std::vector<Ray> g_rays;
inline u32 g_hit_id = 0;  // 0: the catcher reports no hit
inline float g_hit_distance = 0.0f;
inline i32 g_hit_word_a = -1, g_hit_word_b = -1;
inline void catcher_method(CpuContext& c, u32 e) {
    const u32 slot = e - CATCHER_FN;
    if (slot == VT_TAKES_RAY_QUERIES.bytes) return void(c.v0() = 1);
    if (slot != VT_SIM_RAY_TEST.bytes) return void(c.v0() = 0);
    const u32 q = c.a1(), r = c.a2();
    g_rays.push_back(Ray{vec3_at(q + query::origin), vec3_at(q + query::direction), get(q, query::max_distance), get(q, query::excluded_id)});
    if (g_hit_id != 0) {
        set(r, qresult::distance, g_hit_distance);
        set(r, qresult::object_id, g_hit_id);
        set(r, qresult::object_word_a, g_hit_word_a);
        set(r, qresult::object_word_b, g_hit_word_b);
    }
    c.v0() = g_hit_id != 0 ? 1u : 0u;
}
// A test class at `vt` whose every slot leads to its own code address (fn plus the slot's offset),
// each running `method`.
template <typename Reg>
void class_put(u32 vt, u32 fn, GuestFn method, Reg reg) {
    for (u32 n = 0; n < 0x100; n += 4) {
        wr32(vt + n, fn + n);
        reg(fn + n, method);
    }
}
template <typename Reg>
void catcher_put(CpuContext& ctx, Reg reg) {
    g_rays.clear();
    g_hit_id = 0;
    g_hit_word_a = g_hit_word_b = -1;
    guest_fill(R, 0, 0x800);
    class_put(CATCHER_VT, CATCHER_FN, catcher_method, reg);
    set(CATCHER, oroot::vtable, CATCHER_VT);
    set(CATCHER, oroot::id, CATCHER_ID);
    id_table_insert(ctx, entry::object_list, CATCHER, Flavour::shared);
}

// The emitter: a child node under `key` on a model instance without a definition (so the
// carrier's attachment point stays its position) hung on the carrier.
constexpr u32 MODEL = R + 0x800, EMITTER = R + 0x900, EMITTER_VT = R + 0xA00, EMITTER_FN = R + 0xC00;
struct Trace {
    u32 answer = 1;
    Vec3 end{0.0f, 0.0f, 0.0f};
    u32 hit_id = 999;
    i32 word_a = -1, word_b = -1;
    u8 hit = 0;
    u16 flags = 0;
};
inline Trace g_trace;
inline u32 g_traces = 0;
inline void emitter_method(CpuContext& c, u32 e) {
    if (e - EMITTER_FN != 92) return void(c.v0() = 0);
    ++g_traces;
    const Trace& t = g_trace;
    vec3_put(c.a1(), t.end);
    wr32(c.a2(), t.hit_id);
    wr32(c.a3(), (u32)t.word_a);
    wr32(c.t0(), (u32)t.word_b);
    wr8(c.t1(), t.hit);
    wr16(c.t2(), t.flags);
    c.v0() = t.answer;
}
template <typename Reg>
void emitter_put(u32 carrier, u32 key, Reg reg) {
    g_trace = Trace{};
    g_traces = 0;
    guest_fill(MODEL, 0, 0x600);
    class_put(EMITTER_VT, EMITTER_FN, emitter_method, reg);
    set(EMITTER, anode::vtable, EMITTER_VT);
    set(EMITTER, anode::key, key);
    set(MODEL, minst::nodes, EMITTER);
    set(controllable::model_base_of(carrier) + mobj::model, mcomp::instance, MODEL);
}
}  // namespace weapon_rays
