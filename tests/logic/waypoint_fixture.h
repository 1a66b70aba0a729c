// Test support for the waypoint agent: fresh memory with the game heap, a receiver whose owner
// the object list knows, an agent class table of logging doubles (the derived agent class is not
// built), doubles at the entries of the agent routines not built yet, and small game objects
// with a root record at a fixed distance.
#pragma once
#include <string>
#include <vector>
#include "game/logic/core/entries.h"
#include "game/logic/pool/entries.h"
#include "game/logic/waypoint/waypoint_agent.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"

namespace waypoint_test {
constexpr u32 AGENT = 0x09800000u;
constexpr u32 RECV = 0x09800200u;
constexpr u32 AGENT_VT = 0x09800300u;  // the test agent class's table (0xB0 bytes)
constexpr u32 OBJ_VT = 0x09800400u;    // game objects' table; the word 12 bytes before gives the root
constexpr u32 OBJECTS = 0x09810000u;   // game objects, 0x100 bytes each
constexpr u32 OBJECT_STRIDE = 0x100u;
constexpr u32 ROOT_OFFSET = 0x80u;     // where an object's root record starts
constexpr u32 FN = 0x09900000u;        // the doubles' code addresses
constexpr u32 OWNER_ID = 77;

inline std::vector<std::string> g_calls;
inline u32 g_place_result = 1;
inline i32 g_handler_sets_state = -1;  // a state handler stores this state when >= 0
inline float g_position_y = 0.0f;
inline u32 g_waypoint_type = wobject::WAYPOINT_TYPE;

inline std::string joined() {
    std::string s;
    for (const std::string& c : g_calls) s += (s.empty() ? "" : ",") + c;
    g_calls.clear();
    return s;
}

template <int N>
struct Name;
#define WAYPOINT_TEST_NAMED(n, text) \
    template <>                      \
    struct Name<n> {                 \
        static constexpr const char* s = text; \
    };
WAYPOINT_TEST_NAMED(0, "on_reach")
WAYPOINT_TEST_NAMED(1, "on_stop")
WAYPOINT_TEST_NAMED(2, "pre_update")
WAYPOINT_TEST_NAMED(3, "on_stopped")
WAYPOINT_TEST_NAMED(4, "state_hook")
WAYPOINT_TEST_NAMED(5, "check_leg_condition")
WAYPOINT_TEST_NAMED(6, "state_tick")
WAYPOINT_TEST_NAMED(7, "on_arrival")
WAYPOINT_TEST_NAMED(8, "snap")
#undef WAYPOINT_TEST_NAMED

template <int N>
void logged(CpuContext& ctx, u32) {
    g_calls.push_back(Name<N>::s);
    if ((N == 4 || N == 6) && g_handler_sets_state >= 0) set(ctx.a0(), wagent::state, g_handler_sets_state);
}
// The class's movement test: logged, and no movement.
inline void can_move(CpuContext& ctx, u32) {
    g_calls.push_back("can_move");
    ctx.v0() = 0;
}
inline void set_option(CpuContext& ctx, u32) { g_calls.push_back("set_option " + std::to_string(ctx.a1())); }
inline void set_orientation(CpuContext& ctx, u32) {
    g_calls.push_back("set_orientation " + std::to_string(ctx.a1() - AGENT) + " " + std::to_string(ctx.a2()));
}
inline void get_position(CpuContext& ctx, u32) {
    g_calls.push_back("get_position");
    wrf(ctx.a1(), 1.0f);
    wrf(ctx.a1() + 4, g_position_y);
    wrf(ctx.a1() + 8, 3.0f);
}
// The position slot: accepts when g_place_result is set; logs the height asked for.
inline void set_position(CpuContext& ctx, u32) {
    g_calls.push_back("set_position " + std::to_string((int)rdf(ctx.a1() + 4)) + " " + std::to_string(ctx.a2()));
    ctx.v0() = g_place_result;
}
inline void is_type(CpuContext& ctx, u32) { ctx.v0() = ctx.a1() == g_waypoint_type ? 1u : 0u; }

constexpr u32 fn(u32 i) { return FN + 16 * i; }

class WaypointFixture : public GuestFixture {
public:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        g_calls.clear();
        g_place_result = 1;
        g_handler_sets_state = -1;
        g_position_y = 0.0f;
        g_waypoint_type = wobject::WAYPOINT_TYPE;
        const GuestFn fns[] = {logged<0>, logged<1>, logged<2>, logged<3>, logged<4>, set_option, set_orientation,
                               get_position, is_type, set_position};
        for (u32 i = 0; i < std::size(fns); ++i) register_double(fn(i), fns[i]);
        const GuestFn more[] = {logged<5>, logged<6>, logged<7>, logged<8>, can_move};
        for (u32 i = 0; i < std::size(more); ++i) register_double(fn(10 + i), more[i]);
        for (u32 off = 0; off < 0xD0; off += 4) put_word(AGENT_VT + off, 0);
        put_word(AGENT_VT + 0x9C, fn(10));
        put_word(AGENT_VT + 0xB8, fn(11));
        put_word(AGENT_VT + 0xA0, fn(12));
        put_word(AGENT_VT + 0xBC, fn(13));
        put_word(AGENT_VT + 0x38, fn(14));
        // The motion-mode switch's table: every mode at the routine's return (inside it).
        for (u32 i = 0; i < wagent::MOTION_TABLE_SIZE; ++i)
            put_word(entry::agent_motion_table + 4 * i, entry::agent_motion_mode_update.addr + 0x3C);
        put_word(AGENT_VT + 0x30, fn(0));
        put_word(AGENT_VT + 0x34, fn(1));
        put_word(AGENT_VT + 0x78, fn(2));
        put_word(AGENT_VT + 0x98, fn(3));
        put_word(AGENT_VT + 0xA8, fn(4));
        put_word(AGENT_VT + 0x94, fn(5));
        put_word(AGENT_VT + 0x74, fn(6));
        put_word(AGENT_VT + 0x68, fn(7));
        put_word(AGENT_VT + 0x6C, fn(9));
        put_word(OBJ_VT - 12, ROOT_OFFSET);
        put_word(OBJ_VT - 16, ROOT_OFFSET);
        put_word(OBJ_VT + 0x7C, fn(8));
        // The image's constants the agent copies.
        for (u32 i = 0; i < 3; ++i) put_float(entry::vec3_zero + 4 * i, 0.0f);
        for (u32 i = 0; i < 9; ++i) put_float(entry::mat3_identity + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
        id_table_init(ctx, entry::object_list, 4);
        id_table_init(ctx, entry::waypoint_object_table, 4);
        id_table_init(ctx, entry::object_table_a, 4);
        put_word(RECV + 4, OWNER_ID);
    }

    // A game object with `id` (in its own word +4 and in its root) in slot `i`.
    u32 object(u32 i, u32 id) {
        const u32 o = OBJECTS + i * OBJECT_STRIDE;
        for (u32 off = 0; off < OBJECT_STRIDE; off += 4) put_word(o + off, 0);
        put_word(o, OBJ_VT);
        put_word(o + 4, id);
        put_word(o + ROOT_OFFSET, OBJ_VT);
        put_word(o + ROOT_OFFSET + 4, id);
        return o;
    }
    void insert(u32 table, u32 obj, Flavour f) { id_table_insert(ctx, table, obj, f); }

    // The image's two jump tables: the words this test treats as the image's.
    static void put_tables(std::initializer_list<u32> states, std::initializer_list<u32> sidesteps) {
        u32 i = 0;
        for (const u32 w : states) image_table_put(entry::agent_state_table + 4 * i++, {w});
        i = 0;
        for (const u32 w : sidesteps) image_table_put(entry::agent_sidestep_table + 4 * i++, {w});
    }

    // An agent built on RECV and given the test class's table.
    void build() {
        call(agent_ctor, entry::agent_ctor.addr, {AGENT, RECV});
        put_word(AGENT, AGENT_VT);
    }
    void update(float dt) {
        ctx.a0() = AGENT;
        ctx.setf(12, dt);
        agent_update(ctx, entry::agent_update.addr);
    }
};
}  // namespace waypoint_test
