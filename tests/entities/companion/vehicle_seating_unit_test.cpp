// Seating in a vehicle's ring: the ring laid out in the seat table, the seat choice and the switch
// plan (marks read back from the table), a ring longer than any ring can be, a destroyed vehicle,
// and the seat tokens a player's seat clears. Members answer the entry check and its threshold
// through their class slots.
#include <gtest/gtest.h>
#include <array>
#include <map>
#include <vector>
#include "game/entities/companion/entries.h"
#include "game/flow/level/entries.h"
#include "tests/entities/companion/vehicle_fixture.h"

namespace entities_vehicle_seating_unit_test {
namespace {
using namespace vehicle_fixture;
namespace vc = vehicle_companion;
inline std::map<u32, u32> g_answer;  // member id -> its entry check for the newcomer
inline std::map<u32, u32> g_empty_answer;  // member id -> its entry check for nobody (999)
constexpr u32 NEWCOMER = 1234, THRESHOLD = 3;

class Seating : public VehicleE {
protected:
    void SetUp() override {
        VehicleE::SetUp();
        g_answer.clear();
        g_empty_answer.clear();
        slot(VT, 260, [](CpuContext& c, u32) {
            auto& m = c.a1() == NO ? g_empty_answer : g_answer;
            const auto it = m.find(id_of(c.a0()));
            c.v0() = it == m.end() ? 0u : it->second;
        });
        slot(VT, 264, [](CpuContext& c, u32) { c.v0() = THRESHOLD; });
    }
    static u32 row(u32 i) { return i < 8 ? entry::ring_seat_table + 16 * i : u32{entry::ring_seat_last_row}; }
    // The marks of the first n rows: seat, release, target.
    static std::vector<std::array<u32, 3>> marks(u32 n) {
        std::vector<std::array<u32, 3>> m;
        for (u32 i = 0; i < n; ++i) m.push_back({rd8(row(i)), rd8(row(i) + 1), rd32(row(i) + 4)});
        return m;
    }
    // A ring of n vehicles with ids first..first + n - 1, headed by the first.
    std::vector<u32> ring_of(u32 n, u32 first = 1) {
        std::vector<u32> v;
        for (u32 i = 0; i < n; ++i) v.push_back(vehicle(first + i));
        namespace vcn = vehicle_companion;
        for (size_t i = 0; i < v.size(); ++i) {
            set(v[i], vcn::ring_size, n);
            set(v[i], vcn::ring_head, first);
            set(v[i], vcn::ring_next, first + (u32)((i + 1) % n));
            if (i != 0) id_table_insert(ctx, entry::ground_vehicle_companions_by_id, v[i], Flavour::id_vbase);
        }
        return v;
    }
};

TEST_F(Seating, TheTableFollowsTheRingAndNeverPassesNineRows) {
    const std::vector<u32> v = ring_of(3);
    gcall<entry::companion_ring_table_build>(ctx, v[1]);
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(rd32(row(i) + 8), (i + 1) % 3 + 1) << "starts at the companion itself";
        EXPECT_EQ(rd32(row(i) + 12), v[(i + 1) % 3]);
    }
    // A ring word claiming twelve members over a ring of ten: nine rows, and the type record
    // behind the eighth row keeps its words.
    const std::vector<u32> w = ring_of(10, 20);
    for (const u32 m : w) set(m, vc::ring_size, 12u);
    const u32 record = entry::ring_seat_table + 16 * 8;
    guest_fill(record, 0x5A, 16);
    gcall<entry::companion_ring_table_build>(ctx, w[0]);
    for (u32 i = 0; i < 9; ++i) EXPECT_EQ(rd32(row(i) + 12), w[i]) << i;
    for (u32 i = 0; i < 16; ++i) EXPECT_EQ(rd8(record + i), 0x5Au);
}

TEST_F(Seating, TheSeatChoice) {
    struct Case {
        const char* what;
        std::map<u32, u32> answers;
        u32 player_member;  // id of a member driven by a player, 0: none
        u32 occupied;       // id of a member with an occupant, 0: none
        u32 chosen;         // 1 + row, 0: none
        bool release;
    };
    const Case cases[] = {
        {"the first accepting member", {{1, 2}, {2, 3}, {3, 5}}, 0, 0, 2, false},
        {"a player's seat is passed over", {{1, 5}, {2, 5}, {3, 5}}, 1, 0, 2, false},
        {"an occupied seat releases its occupant", {{1, 4}}, 0, 1, 1, true},
        {"nobody accepts", {{1, 2}, {2, 0}, {3, 1}}, 0, 0, 0, false},
    };
    const std::vector<u32> v = ring_of(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_answer = c.answers;
        for (const u32 m : v) {
            set(m, companion::controller_id, id_of(m) == c.player_member ? 1500u : NO);
            set(m, vc::occupant, id_of(m) == c.occupied ? 77u : NO);
        }
        gcall<entry::companion_ring_table_build>(ctx, v[0]);
        EXPECT_EQ(gcall<entry::companion_ring_choose_seat>(ctx, v[0], NEWCOMER), c.chosen != 0 ? 1u : 0u);
        for (u32 i = 0; i < 3; ++i) {
            const bool here = c.chosen == i + 1;
            EXPECT_EQ(marks(3)[i], (std::array<u32, 3>{here ? 1u : 0u, here && c.release ? 1u : 0u, i})) << i;
        }
    }
}

TEST_F(Seating, TheSwitchPlan) {
    const std::vector<u32> v = ring_of(4);
    g_answer = {{2, 3}};
    // Seat 2 is taken; seat 3 would take nobody, seat 4 would: its occupant moves there.
    set(v[1], vc::occupant, 50u);
    g_empty_answer = {{3, 1}, {4, 3}};
    gcall<entry::companion_ring_table_build>(ctx, v[0]);
    EXPECT_EQ(gcall<entry::companion_ring_plan_switch>(ctx, v[0], NEWCOMER), 1u);
    EXPECT_EQ(rd32(row(0) + 4), 1u) << "the newcomer's move goes to row 1";
    EXPECT_EQ(rd32(row(1) + 4), 3u) << "row 1's occupant moves on to row 3";
    EXPECT_EQ(rd8(row(1) + 1), 0u);
    // Nowhere to go: the occupant is released instead.
    set(v[3], vc::occupant, 51u);
    EXPECT_EQ(gcall<entry::companion_ring_plan_switch>(ctx, v[0], NEWCOMER), 1u);
    EXPECT_EQ(rd32(row(1) + 4), 1u);
    EXPECT_EQ(rd8(row(1) + 1), 1u);
    g_answer.clear();
    EXPECT_EQ(gcall<entry::companion_ring_plan_switch>(ctx, v[0], NEWCOMER), 0u);
}

TEST_F(Seating, NoSeatInADestroyedVehicleOrForAHeldNewcomer) {
    const std::vector<u32> v = ring_of(2);
    g_answer = {{1, 5}, {2, 5}};
    put_float(v[0] + SIM_AT + 40, 0.0f);
    EXPECT_EQ(gcall<entry::companion_ring_seat_occupant>(ctx, v[0], NEWCOMER), 0u);
    EXPECT_EQ(rd32(row(0) + 12), 0u) << "stopped before the table was laid out";
    // A newcomer already in the ring: the ring's own check answers 1 for it, and the refusal
    // still answers 0 (not the check's answer left behind).
    put_float(v[0] + SIM_AT + 40, 100.0f);
    set(v[1], vc::occupant, NEWCOMER);
    EXPECT_EQ(gcall<entry::companion_ring_holds_occupant>(ctx, v[0], NEWCOMER), 1u);
    EXPECT_EQ(gcall<entry::companion_ring_seat_occupant>(ctx, v[0], NEWCOMER), 0u);
    EXPECT_EQ(rd32(row(0) + 12), 0u) << "refused before the table was laid out";
}

TEST_F(Seating, APlayerInASeatClearsTheRingsTokens) {
    const std::vector<u32> v = ring_of(3);
    for (const u32 m : v) put_word(m + 668, 0x21);
    gcall<entry::companion_ring_head_refresh>(ctx, v[0]);
    for (const u32 m : v) EXPECT_EQ(rd32(m + 668), 0x21u) << "no player";
    set(v[2], companion::controller_id, 1500u);
    gcall<entry::companion_ring_head_refresh>(ctx, v[0]);
    EXPECT_EQ(rd32(v[0] + 668), 0x21u) << "the head is not a seat";
    EXPECT_EQ(rd32(v[1] + 668), 0x01u);
    EXPECT_EQ(rd32(v[2] + 668), 0x01u);
}
}  // namespace
}  // namespace entities_vehicle_seating_unit_test
