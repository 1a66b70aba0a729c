// Test support for the waypoint agent's motion, legs, take-over and curve step: the class's
// further slots as logging doubles, doubles at the callees not built yet, a one-record message
// pool whose deliveries a hook of the test captures, waypoints that are timed path tracks (a
// straight curve, markers firing queued level events, progress keys, a value curve, an anchor
// frame), and an encoder of the packed rotation word.
#pragma once
#include <cmath>
#include <string>
#include <vector>
#include "game/objects/entries.h"
#include "game/logic/waypoint/waypoint_agent.h"
#include "game/math/geometry.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/gameobjects/model/entries.h"
#include "game/engine/curves.h"
#include "game/objects/registry/entries.h"
#include "game/objects/registry/registry.h"
#include "game/gameobjects/paths/entries.h"
#include "game/gameobjects/paths/paths.h"
#include "game/resources/util/table_curves.h"
#include "tests/logic/waypoint_fixture.h"
#include "tests/support/image_table.h"

namespace agent_test {
using namespace waypoint_test;

constexpr u32 HOOK_FN = 0x09980000u;  // the game-object message hook (a code address of the test)
constexpr u32 FN2 = 0x09981000u;      // further doubles of the agent's class
constexpr u32 EVENTS = 0x09A90000u;
constexpr u32 DISTANCES = 0x09A91000u;

struct Sent {
    u32 kind, route, id, size;
    std::vector<u32> payload;
};
inline std::vector<Sent> g_sent;

inline Vec3 g_velocity{0.0f, 0.0f, 0.0f};
inline u32 g_velocity_supplied = 1;
inline u32 g_work_node = 0;
// The basis that faces +x (what the anchor frame gives for a target along +x).
inline constexpr float FACING_X[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};

// Where the waypoints' curves, markers and value tables live: 0x100 bytes per slot.
constexpr u32 CURVES = 0x09A92000u;
constexpr u32 VALUES = 0x09AA2000u;
constexpr u32 EVENT_TABLES = 0x09AB0000u;
// The level events the markers fire: marker n of a waypoint fires FIRST_EVENT + n.
constexpr u16 FIRST_EVENT = 0x40;
constexpr u32 EVENT_IDS = 4;
// The oriented curve's quaternions follow its vector curve part.
constexpr Field<u32, vcurve::size> curve_orientations;

inline void note(const std::string& s) { g_calls.push_back(s); }

inline void capture(CpuContext& ctx, u32) {
    const u32 m = ctx.a0();
    Sent s{get(m, netmsg::kind), get(m, netmsg::route), get(m, netmsg::id), get(m, netmsg::size), {}};
    for (u32 i = 0; i < s.size / 4; ++i) s.payload.push_back(rd32(get(m, netmsg::payload) + 4 * i));
    g_sent.push_back(s);
    ctx.v0() = 1;
}

class AgentFixture : public WaypointFixture {
public:
    void SetUp() override {
        WaypointFixture::SetUp();
        g_sent.clear();
        g_velocity = Vec3{0.0f, 0.0f, 0.0f};
        g_velocity_supplied = 1;
        g_work_node = 0;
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
        // The image's words the path tracks use: the timed track's table (its record's offset,
        // its kind test, its evaluation by fraction) and the constants of its queries.
        put_word(entry::timed_path_vtable - 12, tptrack::record_at);
        put_word(entry::timed_path_vtable + 0x7C, guest_entry_address(entry::timed_path_is_kind));
        put_word(entry::timed_path_vtable + 0x80, guest_entry_address(entry::path_track_eval_normalized));
        const std::pair<const GuestVar<float>*, float> consts[] = {
            {&entry::spline_k1, 1.0f},                 {&entry::ocurve_slerp_limit, 0.9995f},
            {&entry::catmull_rom_k1, 3.0f},            {&entry::catmull_rom_k2, 5.0f},
            {&entry::catmull_rom_k3, 4.0f},            {&entry::catmull_rom_k4, 0.5f},
            {&entry::catmull_rom_step, 0.05f},
            {&entry::timed_path_progress_end, 1.0f},   {&entry::timed_path_value_one, 1.0f},
            {&entry::timed_path_speed_min, 0.001f},    {&entry::timed_path_speed_fallback, 0.0f},
            {&entry::timed_path_sample_first, 0.5f},   {&entry::timed_path_sample_second, 1.0f},
            {&entry::timed_path_sample_share, 0.25f},  {&entry::timed_path_base_value_time, 0.0f},
        };
        for (const auto& [var, v] : consts) var->set(v);
        events_put();
        id_table_init(ctx, entry::beacon_table, 4);
        id_table_init(ctx, entry::waypoint_table, 4);
    }

    void slot(u32 off, GuestFn f) {
        const u32 at = FN2 + 4 * off;
        register_double(at, f);
        put_word(AGENT_VT + off, at);
    }

    // A message pool of one record on a host whose game-object deliveries the test's hook takes.
    void open_messages() {
        net_message_pool_open(1);
        entry::net_is_host.set(1);
        entry::net_host_handler.set(1);
        register_double(HOOK_FN, capture);
        image_word_put(entry::game_object_message_hook, HOOK_FN);
    }

    // A timed path track in slot `i` as its constructor leaves it (base and own duration 1, no
    // progress keys, no value curve), on a straight curve of length 100 along x, with markers at
    // the trigger distances `events` (marker n fires level event FIRST_EVENT + n).
    u32 waypoint_at(u32 i, u32 id, std::initializer_list<float> events = {}) {
        const u32 w = OBJECTS + i * OBJECT_STRIDE;
        guest_fill(w, 0, OBJECT_STRIDE);
        set(w, oroot::vtable, entry::timed_path_vtable);
        set(w, oroot::id, id);
        set(w, pnode::type, tptrack::TYPE_ID);
        set(w, pathtrack::path_vtable, entry::timed_path_path_vtable);
        set(w, pathtrack::source_id, (u32)wagent::ID_NONE);
        set(w, pathtrack::target_id, (u32)wagent::ID_NONE);
        set(w, tptrack::extra_id, (u32)wagent::ID_NONE);
        set(w, tptrack::base_duration, 1.0f);
        set(w, tptrack::duration, 1.0f);
        set(w + tptrack::record_at, llink::vtable, entry::timed_path_record_vtable);
        curve(w, 100.0f);
        markers(w, events);
        return w;
    }
    static u32 slot_of(u32 w) { return (w - OBJECTS) / OBJECT_STRIDE; }

    // The track's curve: four points (-1, 0, 0), (0, 0, 0), (length, 0, 0), (length + 1, 0, 0),
    // one straight segment from 0 to `length`, identity turns: the point at distance s is (s, 0, 0).
    static void curve(u32 w, float length) {
        const u32 c = w + pathtrack::path, pts = CURVES + 0x100 * slot_of(w), knots = pts + 48, flags = knots + 8, quats = flags + 8;
        const float xs[4] = {-1.0f, 0.0f, length, length + 1.0f};
        for (u32 i = 0; i < 4; ++i) vec3_put(pts + 12 * i, Vec3{xs[i], 0.0f, 0.0f});
        wrf(knots, 0.0f);
        wrf(knots + 4, length);
        wr8(flags, 1);
        wr8(flags + 1, 1);
        for (u32 q = 0; q < 2; ++q)
            for (u32 k = 0; k < 4; ++k) wrf(quats + 16 * q + 4 * k, k == 3 ? 1.0f : 0.0f);
        set(c, vcurve::count, 4u);
        set(c, vcurve::points, pts);
        set(c, vcurve::seg_floats, knots);
        set(c, vcurve::seg_bytes, flags);
        set(c, curve_orientations, quats);
    }
    // The track's markers at `times` (distances along the curve), marker n firing FIRST_EVENT + n.
    static void markers(u32 w, std::initializer_list<float> times) {
        const u32 m = EVENTS + 0x100 * slot_of(w);
        u32 n = 0;
        for (const float t : times) {
            set(m + tmarker::size * n, tmarker::time, t);
            set(m + tmarker::size * n, tmarker::event_id, (u16)(FIRST_EVENT + n));
            ++n;
        }
        set(w, pathtrack::markers, n != 0 ? m : 0u);
        set(w, pathtrack::marker_count, n);
    }
    // The track's progress keys (share of the path, time); the last time is where it ends.
    static void keys(u32 w, std::initializer_list<std::pair<float, float>> ks) {
        const u32 k = VALUES + 0x100 * slot_of(w) + 0x40;
        u32 n = 0;
        for (const auto& [v, t] : ks) {
            set(k + pkey::size * n, pkey::value, v);
            set(k + pkey::size * n, pkey::time, t);
            ++n;
        }
        set(w, tptrack::progress, k);
        set(w, tptrack::progress_count, n);
    }
    // A value curve of one sample `v`, rescaled by the track's two durations.
    static void leg_value(u32 w, float v) {
        const u32 c = VALUES + 0x100 * slot_of(w), samples = c + table_curve::size;
        wrf(samples, v);
        set(c, table_curve::count, 1u);
        set(c, table_curve::values, samples);
        set(c, table_curve::t0, 0.0f);
        set(c, table_curve::t1, 1.0f);
        set(w, tptrack::value_curve, c);
        set(w, tptrack::flags, get(w, tptrack::flags) | tptrack::RESCALED);
    }
    // The anchor frame's objects: the source at `at`, the target one unit along `facing`.
    void anchor(u32 w, Vec3 at, Vec3 facing) {
        const u32 src = object(10, 80), dst = object(11, 81);
        vec3_put(src + pnode::position, at);
        vec3_put(dst + pnode::position, at + facing);
        insert(entry::object_table_a, src, Flavour::game);
        insert(entry::object_table_a, dst, Flavour::game);
        set(w, pathtrack::source_id, 80u);
        set(w, pathtrack::target_id, 81u);
    }

    // Level events FIRST_EVENT .. FIRST_EVENT + EVENT_IDS - 1, one record each, fired after a
    // delay, so that every marker fired waits in the dispatch's queue.
    static void events_put() {
        // The two event ranges are the image's constants (the level files' event tables are indexed from
        // them), which no rule can find: stood in for by a range that holds the test's events.
        entry::event_range0_start.set(FIRST_EVENT);
        entry::event_range0_end.set((u16)(FIRST_EVENT + EVENT_IDS - 1));
        entry::event_range1_start.set(0xFFF0);
        entry::event_range1_end.set(0xFFF0);
        entry::event_chance_always.set(1.0f);
        const u32 t = entry::timed_event_dispatch, lists = EVENT_TABLES, counts = lists + 0x40, records = lists + 0x80;
        set(t, evtable::id_count, (u16)EVENT_IDS);
        set(t, evtable::lists, lists);
        set(t, evtable::counts, counts);
        for (u32 i = 0; i < EVENT_IDS; ++i) {
            wr32(lists + 4 * i, records + evrecord::size * i);
            wr8(counts + i, 1);
            guest_fill(records + evrecord::size * i, 0, evrecord::size);
            set(records + evrecord::size * i, evrecord::delay, 1.0f);
            set(records + evrecord::size * i, evrecord::chance, 1.0f);
        }
        set(t, evdispatch::queued, 0u);
    }
    // The markers fired since the last call, by index ("0,2"), each from track `source`; the queue
    // is emptied.
    static std::string fired_events(u32 source) {
        std::string out;
        const u32 d = entry::timed_event_dispatch;
        for (u32 i = 0; i < get(d, evdispatch::queued); ++i) {
            const u32 slot = d + evdispatch::slots + evdispatch::slot_size * i;
            out += (out.empty() ? "" : ",") + std::to_string(get(slot, evslot::id) - FIRST_EVENT);
            if (get(slot, evslot::source) != source) out += "?";
        }
        set(d, evdispatch::queued, 0u);
        return out;
    }
    static u32 block_of(u32 o) { return object_root_of(o, Flavour::shared); }
};

// The packed rotation word of quaternion components c1, c2, c3 (the first at index k), each
// stored as round((c + offset) / scale) in ten bits.
inline u32 pack_rotation(float c1, float c2, float c3, u32 k, float scale, float offset) {
    auto raw = [&](float c) { return (u32)std::lround((c + offset) / scale) & 0x3FFu; };
    return (raw(c1) << 22) | (raw(c2) << 12) | (raw(c3) << 2) | (k & 3u);
}
}  // namespace agent_test
