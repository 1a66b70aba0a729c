// Test support for the waypoint agent's motion, legs, take-over and curve step: the class's
// further slots as logging doubles, doubles at the entries of the waypoint curve services (not
// built), one-record message pool whose deliveries a hook of the test captures, waypoints with
// curve events and packed rotations, and an encoder of the packed rotation word.
#pragma once
#include <cmath>
#include <string>
#include <vector>
#include "game/logic/waypoint/waypoint_agent.h"
#include "game/math/geometry.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects_a/entries.h"
#include "game/objects_a/paths/entries.h"
#include "tests/logic/waypoint_fixture.h"

namespace agent_test {
using namespace waypoint_test;

constexpr u32 POOL_STORE = 0x09A80000u;
constexpr u32 HOOK_FN = 0x09980000u;  // the game-object message hook (a code address of the test)
constexpr u32 FN2 = 0x09981000u;      // further doubles of the agent's class
constexpr u32 EVENTS = 0x09A90000u;
constexpr u32 DISTANCES = 0x09A91000u;

struct Sent {
    u32 kind, route, id, size;
    std::vector<u32> payload;
};
inline std::vector<Sent> g_sent;

// The curve doubles' behaviour: a straight curve along x of length g_curve_length whose
// position at distance s is (s, 0, 0); every evaluation counted.
inline float g_curve_length = 100.0f;
inline u32 g_curve_evals = 0;
inline float g_time_left = 0.0f;  // what the time evaluation gives back
inline Vec3 g_velocity{0.0f, 0.0f, 0.0f};
inline u32 g_velocity_supplied = 1;
inline float g_leg_speed = 1.0f;
inline float g_rate = 1.0f;
inline float g_entry_time = 0.25f;
inline u32 g_work_node = 0;
inline Vec3 g_anchor{5.0f, 6.0f, 7.0f};
inline bool g_anchor_found = true;
inline float g_anchor_basis[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};

inline void note(const std::string& s) { g_calls.push_back(s); }

inline void capture(CpuContext& ctx, u32) {
    const u32 m = ctx.a0();
    Sent s{get(m, netmsg::kind), get(m, netmsg::route), get(m, netmsg::id), get(m, netmsg::size), {}};
    for (u32 i = 0; i < s.size / 4; ++i) s.payload.push_back(rd32(get(m, netmsg::payload) + 4 * i));
    g_sent.push_back(s);
    ctx.v0() = 1;
}

inline void path_eval(CpuContext& ctx, u32) {
    ++g_curve_evals;
    float s = ctx.getf(12);
    if (s < 0.0f) s = 0.0f;
    if (s > g_curve_length) s = g_curve_length;
    vec3_put(ctx.a1(), Vec3{s, 0.0f, 0.0f});
    if (ctx.a2() != 0)
        for (u32 i = 0; i < 4; ++i) wrf(ctx.a2() + 4 * i, i == 3 ? 1.0f : 0.0f);
    ctx.setf(0, s);
}

class AgentFixture : public WaypointFixture {
public:
    void SetUp() override {
        WaypointFixture::SetUp();
        g_sent.clear();
        g_curve_length = 100.0f;
        g_curve_evals = 0;
        g_time_left = 0.0f;
        g_velocity = Vec3{0.0f, 0.0f, 0.0f};
        g_velocity_supplied = 1;
        g_leg_speed = 1.0f;
        g_rate = 1.0f;
        g_entry_time = 0.25f;
        g_work_node = 0;
        g_anchor = Vec3{5.0f, 6.0f, 7.0f};
        g_anchor_found = true;
        // The agent class's further slots.
        slot(0x3C, [](CpuContext& c, u32) {
            note("make_work_node " + std::to_string(get(c.a1(), work_request::kind)));
            c.v0() = g_work_node;
        });
        slot(0x40, [](CpuContext& c, u32) { note("adopt_child " + std::to_string(c.a1() != 0)); });
        slot(0x5C, [](CpuContext& c, u32) { c.v0() = 0; });
        slot(0x64, [](CpuContext& c, u32) { c.v0() = 0; });
        slot(0x7C, [](CpuContext& c, u32) { vec3_put(c.a1(), g_velocity); });
        slot(0x80, [](CpuContext& c, u32) { note("set_variant " + std::to_string(c.a1())); });
        slot(0x88, [](CpuContext&, u32) { note("on_pulse"); });
        slot(0x9C, [](CpuContext&, u32) { note("check_leg_condition"); });
        slot(0xB0, [](CpuContext&, u32) { note("stop_activity"); });
        put_word(AGENT_VT + 0xB4, guest_entry_address(entry::agent_set_waypoint));  // the class's own
        slot(0xC0, [](CpuContext& c, u32) {
            vec3_put(c.a1(), g_velocity);
            c.v0() = g_velocity_supplied;
        });
        slot(0xC4, [](CpuContext&, u32) { note("motion_mode_tick"); });
        slot(0xC8, [](CpuContext& c, u32) { note("set_param_word " + std::to_string(c.a1())); });
        // The waypoint services (not built yet).
        register_double(entry::path_track_eval.addr, path_eval);
        register_double(entry::timed_path_eval_at_time.addr, [](CpuContext& c, u32) {
            ++g_curve_evals;
            vec3_put(c.a1(), Vec3{c.getf(12), 0.0f, 0.0f});
            c.setf(0, g_time_left);
        });
        register_double(entry::path_track_marker_time.addr, [](CpuContext& c, u32) {
            c.setf(0, rdf(get(c.a0(), waypoint::events) + waypoint::EVENT_SIZE * c.a1()));
        });
        register_double(entry::path_track_marker_fire.addr, [](CpuContext& c, u32) { note("fire " + std::to_string(c.a1())); });
        register_double(entry::timed_path_value_at.addr, [](CpuContext& c, u32) { c.setf(0, g_leg_speed); });
        register_double(entry::timed_path_speed.addr, [](CpuContext& c, u32) { c.setf(0, g_rate); });
        register_double(entry::timed_path_first_sample_time.addr, [](CpuContext& c, u32) { c.setf(0, g_entry_time); });
        register_double(entry::timed_path_base_value.addr, [](CpuContext& c, u32) { c.setf(0, 2.5f); });
        register_double(entry::timed_path_follow_pose.addr, [](CpuContext& c, u32) {
            if (!g_anchor_found) return;
            vec3_put(c.a1(), g_anchor);
            for (u32 i = 0; i < 9; ++i) wrf(c.a2() + 4 * i, g_anchor_basis[i]);
        });
        register_double(entry::timed_path_knot_point.addr, [](CpuContext& c, u32) {
            vec3_put(c.a1(), Vec3{c.getf(12), 1.0f, 0.0f});
        });
        register_double(entry::timed_path_eval_sample_pair.addr, [](CpuContext& c, u32) {
            vec3_put(c.a1(), Vec3{10.0f, 0.0f, 0.0f});
            vec3_put(c.a2(), Vec3{11.0f, 0.0f, 0.0f});
        });
        register_double(entry::catmull_rom_length.addr, [](CpuContext& c, u32) {
            note("catmull_rom_length " + std::to_string(c.a1()));
            c.setf(0, 9.5f);
        });
        register_double(entry::id_table_find_y.addr, [](CpuContext& c, u32) {
            c.v0() = id_table_find(c.a0(), c.a1(), (c.a2() & 0xFFu) != 0, Flavour::shared);
        });
        id_table_init(ctx, entry::beacon_table, 4);
        id_table_init(ctx, entry::waypoint_table, 4);
        register_double(entry::id_table_find_t.addr, find_a);
    }

    void slot(u32 off, GuestFn f) {
        const u32 at = FN2 + 4 * off;
        register_double(at, f);
        put_word(AGENT_VT + off, at);
    }

    // A message pool of one record on a host whose game-object deliveries the test's hook takes.
    void open_messages() {
        const u32 p = entry::net_msg_pool_record;
        set(p, netpool::storage, POOL_STORE);
        set(p, netpool::free_head, POOL_STORE);
        set(p, netpool::element_size, netmsg::record_size);
        set(p, netpool::capacity, 1u);
        set(p, netpool::in_use, 0u);
        put_word(POOL_STORE, 0);
        entry::net_msg_pool.set(p);
        entry::net_is_host.set(1);
        entry::net_host_handler.set(1);
        register_double(HOOK_FN, capture);
        entry::game_object_message_hook.set(HOOK_FN);
    }

    // A waypoint object in slot `i` (its block in the root) with `events` trigger distances.
    u32 waypoint_at(u32 i, u32 id, std::initializer_list<float> events = {}) {
        const u32 w = object(i, id);
        u32 n = 0;
        const u32 ev = EVENTS + 0x100 * i;
        for (const float d : events) {
            put_float(ev + waypoint::EVENT_SIZE * n, d);
            put_word(ev + waypoint::EVENT_SIZE * n + 4, n);
            ++n;
        }
        set(w, waypoint::events, ev);
        set(w, waypoint::event_count, (i32)n);
        set(w, waypoint::object_id, wagent::ID_NONE);
        return w;
    }
    static u32 block_of(u32 o) { return o + ROOT_OFFSET; }
};

// The packed rotation word of quaternion components c1, c2, c3 (the first at index k), each
// stored as round((c + offset) / scale) in ten bits.
inline u32 pack_rotation(float c1, float c2, float c3, u32 k, float scale, float offset) {
    auto raw = [&](float c) { return (u32)std::lround((c + offset) / scale) & 0x3FFu; };
    return (raw(c1) << 22) | (raw(c2) << 12) | (raw(c3) << 2) | (k & 3u);
}
}  // namespace agent_test
