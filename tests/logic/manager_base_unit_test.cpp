// The game-type managers' base: construction, attaching and the opposing commander, the count
// of available members, the idle offers, and the queries over the commander's squad slots.
#include "game/logic/managers/manager.h"
#include "tests/logic/vehicle_fixture.h"

namespace logic_manager_base_unit_test {
namespace {
using namespace logic_test;

constexpr u32 M = 0x09D00000u;        // the manager
constexpr u32 M_VT = 0x09D00400u;     // a derived manager's table (its class is not built)
constexpr u32 CMDS = 0x09D01000u;     // commanders, 0x200 apart (id and state bits on themselves)
constexpr u32 SQUADS = 0x09D02000u;   // squads, 0x20 apart: the first member's position at +0
constexpr u32 NODE5 = 0x09D03000u;    // a kind-5 node on a member's receiver
constexpr u32 RECVS = 0x09D04000u;    // members' receivers, 0x40 apart
constexpr u32 F_TAKE = 0x09D05000u;   // slot +36 of the derived table
constexpr u32 F_ACTIVE = 0x09D05010u; // the members' active test
constexpr u32 TEAM_BITS = 2;          // the team word's mode bit the manager serves

std::vector<u32> g_taken;
std::vector<u32> g_squads;  // member_handle_at's answer per slot

class ManagerBase : public VehicleFixture {
protected:
    void SetUp() override {
        VehicleFixture::SetUp();
        g_taken.clear();
        g_squads.clear();
        register_double(F_TAKE, [](CpuContext& c, u32) { g_taken.push_back(c.a1()); });
        register_double(F_ACTIVE, [](CpuContext& c, u32) { c.v0() = rd32(c.a0() - O_RECORD + 0x780); });
        register_double(entry::has_object_id.addr, [](CpuContext& c, u32) { c.v0() = rd32(c.a0() + 32) != 999 ? 1u : 0u; });
        register_double(entry::member_handle_at.addr, [](CpuContext& c, u32) {
            c.v0() = c.a1() < g_squads.size() && c.a1() < rd32(c.a0() + 156) ? g_squads[c.a1()] : 0u;
        });
        register_double(entry::member_list_first_call.addr, [](CpuContext& c, u32) { c.v0() = c.a0(); });
        for (u32 t : {entry::member_table, entry::type800c_objects_by_id}) id_table_init(ctx, t, 2);
        gcall<entry::manager_ctor>(ctx, M);
        for (u32 i = 0; i < 16; ++i) put_word(M_VT + 4 * i, 0);
        put_word(M_VT + 36, F_TAKE);
        set(M, manager::vtable, M_VT);
        set(M, manager::mode_mask, TEAM_BITS);
    }
    // A commander of `team` with `squads` squads.
    u32 commander_obj(u32 i, u32 id, u32 team, u32 squads = 0) {
        const u32 c = CMDS + 0x200 * i;
        for (u32 off = 0; off < 0x200; off += 4) put_word(c + off, 0);
        put_word(c + 4, id);
        put_word(c + 164, team);
        put_word(c + 156, squads);
        id_table_push(ctx, entry::type800c_objects_by_id, c, id);
        return c;
    }
    // A member that passes every test of the count and of the idle offer for team `team`.
    u32 member(u32 i, u32 team = 0) {
        const u32 o = owner(10 + i, 3000 + i, {0, 0, 0}, TEAM_BITS);
        wr32(rd32(o) + 60, F_ACTIVE);
        wr32(o + 0x780, 1);  // active
        wrf(o + O_BODY + 40, 10.0f);  // health
        wr32(o + 4, team);
        wr32(o + 32, 5u);  // an id word of its own, below the high range
        wr32(o + 272, 999);
        const u32 r = RECVS + 0x40 * i;
        for (u32 off = 0; off < 0x40; off += 4) put_word(r + off, 0);
        wr32(o + 200, r);
        id_table_push(ctx, entry::member_table, o, 3000 + i);
        return o;
    }
    void attach_to(u32 c) {
        put_word(RECVS + 0x1000, 0);
        put_word(RECVS + 0x1000 + 52, c);
        gcall<entry::manager_attach>(ctx, M, RECVS + 0x1000);
    }
    u32 count() {
        gcall<entry::manager_count_available>(ctx, M);
        EXPECT_EQ(get(entry::member_table, idtab::walks), 0u);
        return get(M, manager::available_count);
    }
};

TEST_F(ManagerBase, ConstructionFillsTheBase) {
    put_word(M + 12, 0xABCD);
    gcall<entry::manager_ctor>(ctx, M);
    EXPECT_EQ(get(M, manager::vtable), u32{entry::manager_base_vtable});
    for (const u32 off : {4u, 8u, 112u, 212u}) EXPECT_EQ(rd32(M + off), 0u) << off;
    for (u32 i = 0; i < 16; ++i) EXPECT_EQ(rd32(M + 116 + 4 * i), 999u) << i;
    EXPECT_EQ(rd32(M + 204), 999u);
    EXPECT_EQ(rd32(M + 208), 999u);
    for (u32 i = 0; i < 24; ++i) EXPECT_EQ(rd32(M + 16 + 4 * i), 0u) << i;
    for (u32 i = 0; i < 24; ++i) EXPECT_EQ(rd8(M + 180 + i), 0u) << i;
    EXPECT_EQ(rd8(M + 216), 0u);
    EXPECT_EQ(rd32(M + 12), 0xABCDu);  // the count is left to the first scan
    gcall<entry::manager_dtor_a>(ctx, M);
    EXPECT_EQ(get(M, manager::vtable), u32{entry::manager_base_vtable});
}

TEST_F(ManagerBase, AttachTakesTheReceiversOwnerAndTheLastCommanderOfAnotherTeam) {
    gcall<entry::manager_attach>(ctx, M, 0u);
    EXPECT_EQ(get(M, manager::attached), 0u);
    const u32 a = commander_obj(0, 41, 0);
    attach_to(a);
    EXPECT_EQ(get(M, manager::commander), a);
    EXPECT_EQ(get(M, manager::opponent), 0u);
    EXPECT_EQ(get(M, manager::attached), 1u);
    const u32 b = commander_obj(1, 42, 1);
    const u32 dead = commander_obj(2, 43, 3);
    wr16(dead + 10, 1);  // a removed commander is passed over
    attach_to(a);
    EXPECT_EQ(get(M, manager::opponent), b);
    EXPECT_EQ(get(entry::type800c_objects_by_id, idtab::walks), 0u);
}

TEST_F(ManagerBase, CountAvailableAppliesEveryTestInTurn) {
    const struct {
        const char* what;
        void (*spoil)(u32 o);
        bool counted;
    } cases[] = {
        {"plain", [](u32) {}, true},
        {"inactive", [](u32 o) { wr32(o + 0x780, 0); }, false},
        {"no id word", [](u32 o) { wr32(o + 32, 999); }, false},
        {"no health", [](u32 o) { wrf(o + O_BODY + 40, 0.0f); }, false},
        {"high range", [](u32 o) { wr32(o + 32, 1500); }, false},
        {"flyer flag", [](u32 o) { wr32(o + 252, 0x20); }, false},
        {"ground flag", [](u32 o) { wr32(o + 252, 0x40); }, false},
        {"held", [](u32 o) { wr8(o + 416, 1); }, false},
        {"flag 0x80", [](u32 o) { wr32(o + 192, 0x80); }, false},
        {"other team", [](u32 o) { wr32(o + 4, 1); }, false},
        {"other mode", [](u32 o) { wr32(o + O_RECORD + 20, 4); }, false},
    };
    attach_to(commander_obj(0, 41, 0));
    u32 i = 0;
    for (const auto& c : cases) {
        const u32 o = member(i++);
        c.spoil(o);
        EXPECT_EQ(count(), c.counted ? 1u : 0u) << c.what;
        id_table_remove(ctx, entry::member_table, o, Flavour::id_vbase);
    }
    // Without a commander every team counts.
    set(M, manager::commander, 0u);
    member(20, 1);
    member(21, 0);
    EXPECT_EQ(count(), 2u);
}

TEST_F(ManagerBase, IdleOffersSkipAgentsMissingIdsAndVehicles) {
    attach_to(commander_obj(0, 41, 0));
    const u32 plain = member(0);
    const u32 agent = member(1);
    put_word(NODE5 + 16, 5);
    put_word(get(agent, squad_member::receiver) + 12, NODE5);
    const u32 no_id = member(2);
    wr32(no_id + 32, 999);
    const u32 riding = member(3);
    wr32(riding + 272, 77);
    const u32 busy = member(4);
    wr8(busy + 304, 1);
    const u32 no_receiver = member(5);
    wr32(no_receiver + 200, 0);
    const u32 other = member(6, 1);
    (void)other;
    gcall<entry::manager_offer_idle>(ctx, M);
    EXPECT_EQ(g_taken, std::vector<u32>{plain});
    EXPECT_EQ(get(entry::member_table, idtab::walks), 0u);
}

TEST_F(ManagerBase, NearestFreeSquadTakesTheStrictlyNearestUnmarkedSlot) {
    const u32 c = commander_obj(0, 41, 0, 3);
    attach_to(c);
    g_squads = {SQUADS, SQUADS + 0x20, SQUADS + 0x40};
    vec3_put(SQUADS, Vec3{10.0f, 0.0f, 0.0f});  // 100
    vec3_put(SQUADS + 0x20, Vec3{5.0f, 5.0f, 0.0f});  // 50
    vec3_put(SQUADS + 0x40, Vec3{1.0f, 0.0f, 0.0f});  // 1, but marked
    wr8(M + 180 + 2, 1);
    vec3_put(V_SCRATCH, Vec3{0, 0, 0});
    put_word(V_SCRATCH + 16, 77);
    const auto nearest = [&](float limit) { return gcall<entry::manager_nearest_free_squad>(ctx, M, V_SCRATCH, V_SCRATCH + 16, limit); };
    EXPECT_EQ(nearest(100.0f), 1u);
    EXPECT_EQ(rd32(V_SCRATCH + 16), 1u);
    vec3_put(SQUADS + 0x20, Vec3{10.0f, 0.0f, 0.0f});  // both at 100: none below the limit
    put_word(V_SCRATCH + 16, 77);
    EXPECT_EQ(nearest(100.0f), 0u);
    EXPECT_EQ(rd32(V_SCRATCH + 16), 77u);
    EXPECT_EQ(nearest(101.0f), 1u);  // a tie: the first slot
    EXPECT_EQ(rd32(V_SCRATCH + 16), 0u);
    set(M, manager::commander, 0u);
    EXPECT_EQ(nearest(1000.0f), 0u);
}

TEST_F(ManagerBase, AllSquadsMarkedReadsNoMarkPastTheTwentyFourSlots) {
    const u32 c = commander_obj(0, 41, 0, 0);
    attach_to(c);
    EXPECT_EQ(gcall<entry::manager_all_squads_marked>(ctx, M), 1u);
    put_word(c + 156, 2);
    wr8(M + 180, 1);
    EXPECT_EQ(gcall<entry::manager_all_squads_marked>(ctx, M), 0u);
    wr8(M + 181, 1);
    EXPECT_EQ(gcall<entry::manager_all_squads_marked>(ctx, M), 1u);
    // A count of 30: the 24 marks decide; the words after them are not read as marks.
    put_word(c + 156, 30);
    for (u32 i = 0; i < 24; ++i) wr8(M + 180 + i, 1);
    put_word(M + 204, 0);
    put_word(M + 208, 0);
    EXPECT_EQ(gcall<entry::manager_all_squads_marked>(ctx, M), 1u);
    // The nearest-squad search stops at the 24 slots as well.
    g_squads.assign(30, SQUADS);
    vec3_put(V_SCRATCH, Vec3{0, 0, 0});
    EXPECT_EQ(gcall<entry::manager_nearest_free_squad>(ctx, M, V_SCRATCH, V_SCRATCH + 16, 1000.0f), 0u);
}
}  // namespace
}  // namespace logic_manager_base_unit_test
