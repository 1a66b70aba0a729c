// Test support for the path-walking kinds (1050, 1155, 1158, 1160): a brain (a flyer receiver)
// whose unit answers its position, rotation and velocity, a path object in table G with one
// record of points along +x, the image's zero vectors, and a host whose real message pool and
// dispatch carry the unit's message 0x806f to a listener under the unit's id (noted as "806f").
// Where the unit stands on the record comes from the built path query, so a test puts the unit
// where it wants the walk to start.
#pragma once
#include <string>
#include <vector>
#include "game/entities/companion/entries.h"
#include "game/logic/kind_c/kind_c.h"
#include "game/math/entries.h"
#include "game/sides/entries.h"
#include "tests/logic/vehicle_fixture.h"
#include "tests/support/object_message_log.h"

namespace logic_test {
namespace pw {
constexpr u32 BRAIN = V_RECV;
constexpr u32 AREA = 0x09A60000u;
constexpr u32 UNIT = AREA, UNIT_VT = AREA + 0x400, PATH = AREA + 0x800, RECS = AREA + 0x900, UNIT_FN = AREA + 0xA00;
constexpr u32 PTS = AREA + 0x1000, FLAGS = AREA + 0x1200, DIST = AREA + 0x1300;
constexpr u32 PATH2 = AREA + 0x1400, RECS2 = AREA + 0x1500;
constexpr u32 U_ID_BASE = 0x180, U_POS = 0x1C0, U_ROT = 0x120, U_VEL = 0x160;  // the unit's parts, relative to it
constexpr u32 PATH_ID = 4242, PATH2_ID = 4343, UNIT_ID = 71;
constexpr u32 MSG_AT = V_MSG, PAYLOAD_AT = V_PAYLOAD;

inline std::vector<std::string> g_log;
inline std::string log() {
    std::string s;
    for (const std::string& l : g_log) s += (s.empty() ? "" : ",") + l;
    g_log.clear();
    return s;
}
}  // namespace pw

class PathWalkerFixture : public VehicleFixture {
protected:
    void SetUp() override {
        using namespace pw;
        VehicleFixture::SetUp();
        g_log.clear();
        make_receiver(BRAIN);
        set(BRAIN, msg_receiver::vtable, u32{entry::flyer_receiver_vtable});
        set(BRAIN, node_brain::owner, UNIT);
        set(BRAIN, node_brain::unit_id, UNIT_ID);
        set(BRAIN, node_brain::speed_min, 2.0f);
        set(BRAIN, node_brain::speed_max, 10.0f);
        // The unit: its first base is itself, its id base at +0x180 (team word +20 of it).
        for (u32 i = 0; i < 0x2C0; i += 4) put_word(UNIT + i, 0);
        for (u32 i = 0; i < 0x100; i += 4) put_word(UNIT_VT - 0x20 + i, 0);
        put_word(UNIT, UNIT_VT);
        put_word(UNIT + U_ID_BASE, UNIT_VT);
        put_word(UNIT + U_ID_BASE + 4, 555);
        put_word(UNIT_VT - 12, 0);
        put_word(UNIT_VT - 16, U_ID_BASE);
        put_word(UNIT_VT + 0x14, UNIT_FN);
        put_word(UNIT_VT + 0x18, UNIT_FN + 16);
        put_word(UNIT_VT + 0x38, UNIT_FN + 32);
        put_word(UNIT_VT + 0x88, UNIT_FN + 48);
        register_double(UNIT_FN, [](CpuContext& c, u32) { c.v0() = c.a0() + U_POS; });
        register_double(UNIT_FN + 16, [](CpuContext& c, u32) { c.v0() = c.a0() + U_ROT; });
        register_double(UNIT_FN + 32, [](CpuContext& c, u32) { c.v0() = c.a0() + U_VEL; });
        register_double(UNIT_FN + 48, [](CpuContext& c, u32) { g_log.push_back("unit move"); });
        facing({0, 0, 1});
        set(UNIT, node_entity::object_692, OBJECT_ID_NONE);
        object_message_log::host_open(ctx, [&](u32 a, GuestFn f) { register_double(a, f); }, MSG_RECORDS);
        object_message_log::listen(ctx, 555);  // the unit's id
        object_message_log::g_also = [](const object_message_log::Sent& m) {
            if (m.kind == 0x806F && m.id == 555) g_log.push_back("806f");
        };
        // The path object: one record of five points along +x (x = 10 i) at z 100, straight.
        path_object(PATH, PATH_ID, RECS);
        record(5);
        id_table_init(ctx, entry::type803c_objects_by_id, 2);
        id_table_insert(ctx, entry::type803c_objects_by_id, PATH, Flavour::game);
        entry::spline_k1.set(1.0f);
        entry::segment_clamp_hi.set(1.0f);
        vec3_put(entry::mathconst_zero3_a, Vec3{7, 8, 9});
        entry::path_eval_out_of_range.set(5.0f);  // the distance the path query gives for a record past the count
    }

    static void path_object(u32 at, u32 id, u32 recs, u32 kind = 0) {
        for (u32 i = 0; i < path_object::size; i += 4) wr32(at + i, 0);
        set(at, path_object::id, id);
        set(at, path_object::path_kind, kind);
        set(at, path_object::record_count, 1u);
        set(at, path_object::records, recs);
        set(at, path_object::linked_id, OBJECT_ID_NONE);
        set(at, path_object::user_id, OBJECT_ID_NONE);
        vec3_put(at + path_object::fallback_point, Vec3{-5, 1, -5});
        vec3_put(at + path_object::origin, Vec3{0, 0, 100});
    }
    // Record 0 of the path with n points (x = 10 i), straight segments and distances 10 i: the
    // point at distance s (0 .. 10 (n - 3)) lies at x = 10 + s, so a unit at x = 10 + s (any y
    // and z) stands at distance s on it.
    static void record(u32 n, u32 points = pw::PTS, u32 recs = pw::RECS) {
        using namespace pw;
        for (u32 i = 0; i < 7; ++i) wr32(recs + 4 * i, 0);
        set(recs, path_record::point_count, n);
        set(recs, path_record::points, points);
        set(recs, path_record::flags, FLAGS);
        set(recs, path_record::distances, DIST);
        for (u32 i = 0; i < 8; ++i) {
            vec3_put(PTS + 12 * i, Vec3{10.0f * (float)i, 0, 0});
            wr8(FLAGS + i, 1);
            wrf(DIST + 4 * i, 10.0f * (float)i);
        }
    }
    // Records that cannot be walked: too few points, decreasing distances, points outside memory.
    struct Hostile {
        const char* what;
        u32 n, points;
        bool decreasing;
    };
    static constexpr Hostile HOSTILE[] = {
        {"two points", 2, pw::PTS, false},
        {"three points", 3, pw::PTS, false},
        {"decreasing distances", 5, pw::PTS, true},
        {"points past the end of memory", 5, 0x0FFFFFF8u, false},
    };
    static void hostile_record(const Hostile& h) {
        record(h.n, h.points);
        if (h.decreasing) wrf(pw::DIST + 8, 5.0f);
    }
    static void unit_at(Vec3 p) { vec3_put(pw::UNIT + pw::U_POS, p); }
    // The unit's forward axis: the third column of its rotation rows.
    static void facing(Vec3 f) {
        const float m[9] = {1, 0, f.x, 0, 1, f.y, 0, 0, f.z};
        for (u32 i = 0; i < 9; ++i) wrf(pw::UNIT + pw::U_ROT + 4 * i, m[i]);
    }
    static u32 brain_flags() { return get(pw::BRAIN, node_brain::flags); }
    static Vec3 move_dir() { return vec3_at(pw::BRAIN + node_brain::move_dir); }
    static float move_speed() { return get(pw::BRAIN, node_brain::speed_wanted); }
    u32 node(u32 kind) { return gcall<entry::kind_c_create>(ctx, pw::BRAIN, kind, 0u); }
    // Message 0x8052 naming `hash` in a payload of `size` bytes (0: no payload).
    u32 action_done(u32 hash, u32 size = 8) {
        wr32(pw::PAYLOAD_AT, 0);
        wr32(pw::PAYLOAD_AT + 4, hash);
        message(pw::MSG_AT, 0x8052, size != 0 ? pw::PAYLOAD_AT : 0u, size);
        return pw::MSG_AT;
    }
};
}  // namespace logic_test
