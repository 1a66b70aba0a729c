// Formation groups of real companions: creation with the leader in slot 0, followers in the
// lowest free slot, leaving (the event for a member that died), the leader's leaving disbanding
// the group, a removal inside the disband's walk, the first follower, the destructor, groups that
// do not resolve, the tunables from a registry file, and the commander lookups the groups use.
#include <limits>
#include "game/engine/entries.h"
#include "tests/flow/registry_file.h"
#include "tests/sides/formation_fixture.h"

namespace formation_group_test {
using namespace formation_test;
namespace fg = formation_group;

class FormationGroupTest : public FormationFixture {};

TEST_F(FormationGroupTest, CreationStartUpAndDestruction) {
    EXPECT_EQ(get(u32{entry::anchor_id_table}, idtab::size), 4u);
    EXPECT_EQ(entry::formation_radius_sq.get(), 100.0f) << "the square of the image's radius";
    for (u32 i = 0; i < 3; ++i) put_float(entry::vec3_zero + 4 * i, -2.0f);
    const u32 g = create(1, 100);
    ASSERT_NE(g, 0u);
    EXPECT_EQ(rd32(g), u32{entry::formation_group_vtable});
    EXPECT_EQ(rd16(g + 8), 0x8038u);
    EXPECT_EQ(get(g, fg::side), 1u);
    EXPECT_EQ(get(g, fg::leader), 100u);
    EXPECT_EQ(get(g, fg::target), 999u);
    EXPECT_EQ(get(g, fg::scan_timer), 1.0f);
    EXPECT_EQ(vec3_at(g + fg::leader_second).x, -2.0f);
    EXPECT_EQ(slots(g), "100:0");
    EXPECT_EQ(formation_group_find(gid(g)), g);
    companion(1, 101);
    EXPECT_EQ(add(g, 101), 1u);
    gcall<entry::formation_group_dtor>(ctx, g);
    EXPECT_EQ(formation_group_find(gid(g)), 0u);
    EXPECT_EQ(get(g + fg::members, idtab::count), 0u);
}

// Slots fill from the lowest free one; a full group takes nobody; the join event needs a leader
// companion in the high id range.
TEST_F(FormationGroupTest, FollowersTakeTheLowestFreeSlot) {
    const u32 lead = companion(0, 100);
    put_word(lead + HIGH, PLAYER);
    for (u32 i = 1; i <= 4; ++i) companion(i, 100 + i);
    const u32 g = create(1, 100);
    EXPECT_EQ(add(g, 101), 1u);
    EXPECT_EQ(add(g, 102), 1u);
    EXPECT_EQ(take_flog(), "event 83B817DB 101 1 from 101,event 83B817DB 102 1 from 102");
    EXPECT_EQ(add(g, 103), 0u) << "three records already";
    EXPECT_EQ(slots(g), "100:0 101:1 102:2");
    gcall<entry::formation_group_remove_member>(ctx, gid(g), 101u);
    EXPECT_EQ(take_flog(), "group 101 999 0") << "a live follower leaves without an event";
    EXPECT_EQ(add(g, 103), 1u);
    EXPECT_EQ(slots(g), "100:0 103:1 102:2") << "slot 1 was free";
    gcall<entry::formation_group_remove_member>(ctx, gid(g), 102u);
    put_word(lead + HIGH, NOBODY);
    EXPECT_EQ(add(g, 104), 1u);
    EXPECT_EQ(slots(g), "100:0 103:1 104:2");
    take_flog();
    gcall<entry::formation_group_remove_member>(ctx, gid(g), 101u);
    EXPECT_EQ(take_flog(), "") << "not in the group";
    EXPECT_EQ(get(g + fg::members, idtab::walks), 0u);
}

// The event for a removed member goes out only when its health is 0 or below (a NaN health is
// neither alive nor dead and sends nothing) and the leader is in the high range; a follower
// whose companion is gone is released without a call.
TEST_F(FormationGroupTest, LeavingDeadOrGone) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        bool leader_high;
        float health;
        bool listed;
        const char* log;
    } cases[] = {
        {true, 0.0f, true, "group 101 999 0,event 77733AEE 101 1 from 101"},
        {true, -5.0f, true, "group 101 999 0,event 77733AEE 101 1 from 101"},
        {false, 0.0f, true, "group 101 999 0"},
        {true, 1.0f, true, "group 101 999 0"},
        {true, nan, true, "group 101 999 0"},
        {true, 0.0f, false, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.log);
        const u32 lead = companion(0, 100);
        put_word(lead + HIGH, k.leader_high ? PLAYER : NOBODY);
        const u32 f = companion(1, 101, 1, 0, 0, 0, k.listed);
        put_float(f + F_BODY + 40, k.health);
        const u32 g = create(1, 100);
        gcall<entry::formation_group_add_member>(ctx, gid(g), 101u);
        take_flog();
        gcall<entry::formation_group_remove_member>(ctx, gid(g), 101u);
        EXPECT_EQ(take_flog(), k.log);
        EXPECT_EQ(slots(g), "100:0");
        if (k.listed) id_table_remove(ctx, entry::flyer_companions_by_id, f, Flavour::id_vbase);
        id_table_remove(ctx, entry::flyer_companions_by_id, lead, Flavour::id_vbase);
        id_table_remove(ctx, entry::anchor_id_table, g, Flavour::game);
    }
}

// The leader's leaving disbands: every member hears it has no group and the group leaves play.
// A follower taken out from inside the disband's walk is only marked there, told once, and
// purged when the walk ends.
TEST_F(FormationGroupTest, TheLeaderLeavingDisbands) {
    for (u32 i = 0; i < 3; ++i) companion(i, 100 + i);
    const u32 g = create(1, 100);
    add(g, 101);
    add(g, 102);
    take_flog();
    register_double(FNS + 0x40, [](CpuContext& c, u32) {
        const u32 id = comp_id(c.a0());
        g_flog.push_back("group " + std::to_string(id) + " " + std::to_string(c.a1()));
        const u32 grp = formation_group_find(rd32(c.a0() + 328));
        if (id != 102 && grp != 0) {
            EXPECT_NE(get(grp + fg::members, idtab::walks), 0u);
            gcall<entry::formation_group_remove_member>(c, rd32(grp + 4), 102u);
        }
        wr32(c.a0() + 328, c.a1());
    });
    for (u32 i = 0; i < 3; ++i) put_word(comp_at(i) + 328, gid(g));
    gcall<entry::formation_group_remove_member>(ctx, gid(g), 100u);
    EXPECT_EQ(take_flog(), "group 100 999,group 102 999,group 101 999,leave " + std::to_string(gid(g)));
    EXPECT_EQ(get(g + fg::members, idtab::walks), 0u);
    EXPECT_EQ(slots(g), "100:0 101:1") << "the records stay for the destructor; the marked one is purged";
}

TEST_F(FormationGroupTest, GroupsThatDoNotResolve) {
    companion(1, 101);
    const u32 g = create(1, 100);
    set(g, oroot::flags, get(g, oroot::flags) | oroot::REMOVING);
    for (u32 id : {999u, 4242u, gid(g)}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(gcall<entry::formation_group_add_member>(ctx, id, 101u), 0u);
        gcall<entry::formation_group_remove_member>(ctx, id, 100u);
        gcall<entry::formation_group_disband>(ctx, id);
    }
    EXPECT_EQ(take_flog(), "");
    EXPECT_EQ(slots(g), "100:0");
}

TEST_F(FormationGroupTest, FirstFollower) {
    companion(0, 100);
    const u32 g = create(1, 100);
    EXPECT_EQ(gcall<entry::formation_group_first_follower>(ctx, g), 0u) << "the leader only";
    companion(1, 101, 1, 0, 0, 0, false);
    add(g, 101);
    EXPECT_EQ(gcall<entry::formation_group_first_follower>(ctx, g), 0u) << "a follower that does not resolve";
    const u32 f = companion(2, 102);
    add(g, 102);
    EXPECT_EQ(gcall<entry::formation_group_first_follower>(ctx, g), f);
    EXPECT_EQ(get(g + fg::members, idtab::walks), 0u);
}

// Only what the property table holds changes; the squared radius follows a found radius only.
TEST_F(FormationGroupTest, TunablesFromTheRegistry) {
    const GuestVar<float> vars[] = {entry::formation_radius, entry::formation_angle, entry::formation_distance1, entry::formation_distance2};
    for (u32 i = 0; i < 4; ++i) vars[i].set(1.0f + (float)i);
    entry::formation_radius_sq.set(-1.0f);
    gcall<entry::formation_tunables_load>(ctx);
    EXPECT_EQ(entry::formation_radius_sq.get(), -1.0f) << "no registry entry: nothing read";
    flow_registry::RegistryFile f;
    f.start(1).type(0xC28, 1).entry(0x10, 1).float_prop(0xEAE7BD75u, 9.0f);
    flow_registry::load(ctx, f);
    gcall<entry::formation_tunables_load>(ctx);
    EXPECT_EQ(entry::formation_distance2.get(), 9.0f);
    EXPECT_EQ(entry::formation_radius.get(), 1.0f);
    EXPECT_EQ(entry::formation_radius_sq.get(), -1.0f);
    flow_registry::RegistryFile h;
    h.start(1).type(0xC28, 1).entry(0x10, 2).float_prop(0x50BF9FEFu, 3.0f).float_prop(0x1F8F9D50u, 0.5f);
    flow_registry::load(ctx, h);
    gcall<entry::formation_tunables_load>(ctx);
    EXPECT_EQ(entry::formation_radius.get(), 3.0f);
    EXPECT_EQ(entry::formation_radius_sq.get(), 9.0f);
    EXPECT_EQ(entry::formation_angle.get(), 0.5f);
    EXPECT_EQ(entry::formation_distance1.get(), 3.0f);
}

// ---- The commander lookups ----------------------------------------------------------------------
class CommanderLookupsTest : public FormationFixture {
protected:
    void SetUp() override {
        FormationFixture::SetUp();
        commanders_open();
    }
};

TEST_F(CommanderLookupsTest, ByTeamAndFreeOrder) {
    EXPECT_EQ(gcall<entry::side_record_get>(ctx, 0u), 0u) << "no commanders";
    const u32 a = commander(0), b = commander(1);
    EXPECT_EQ(gcall<entry::side_record_get>(ctx, 0u), a);
    EXPECT_EQ(gcall<entry::side_record_get>(ctx, 1u), b);
    EXPECT_EQ(gcall<entry::side_record_get>(ctx, 2u), 0u);
    set(a, oroot::flags, get(a, oroot::flags) | oroot::REMOVING);
    EXPECT_EQ(gcall<entry::side_record_get>(ctx, 0u), 0u) << "being removed";
    EXPECT_EQ(get(u32{entry::commander_registry}, idtab::walks), 0u);
    file(b, 1, 50, 1);
    file(b, 1, 51, 2);
    struct Case {
        u32 id, hash, yes;
    } cases[] = {{50, HASH_CAT1, 1}, {51, HASH_CAT1, 0}, {50, HASH_CAT0, 0}, {50, 0x12345678u, 0}, {52, HASH_CAT1, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.id) + " " + hex(k.hash));
        ctx.v1() = 77;
        EXPECT_EQ(gcall<entry::commander_member_in_order1>(ctx, b, k.id, k.hash), k.yes);
        EXPECT_EQ(ctx.v1(), k.yes);
    }
}

// The new order is written over the old one; what the old one held in the commander is freed
// only when it still holds it.
TEST_F(CommanderLookupsTest, RecordOrder) {
    const u32 c = commander(0);
    const u32 t = gcall<entry::cxx_operator_new>(ctx, ctarget::SIZE);
    for (u32 o = 0; o < ctarget::SIZE; o += 4) put_word(t + o, 0);
    set(t, ctarget::id, 300u);
    gcall<entry::id_record_insert>(ctx, c + commander::targets, t);
    struct Case {
        u32 prev, prev_target;
        bool main_freed, target_freed;
    } cases[] = {{7, 200, true, false}, {7, 201, false, false}, {2, 300, false, true}, {8, 300, false, true},
                 {2, 301, false, false}, {3, 300, false, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.prev) + "/" + std::to_string(k.prev_target));
        set(c, commander::main_target, 200u);
        set(c, commander::main_holder, 0xABCu);
        set(t, ctarget::holder, 0xDEFu);
        const u32 r = file(c, 2, 60, k.prev, k.prev_target);
        gcall<entry::commander_record_order>(ctx, c, 60u, 4u, 400u, 9u);
        EXPECT_EQ(get(c, commander::main_holder), k.main_freed ? 0u : 0xABCu);
        EXPECT_EQ(get(t, ctarget::holder), k.target_freed ? 0u : 0xDEFu);
        EXPECT_EQ(get(r, cmember::order_code), 4u);
        EXPECT_EQ(get(r, cmember::order_target), 400u);
        EXPECT_EQ(get(r, cmember::order_third), 9u);
        gcall<entry::id_record_remove>(ctx, commander::table_of(c, 2), r);
    }
    set(t, ctarget::holder, 0xDEFu);
    gcall<entry::commander_record_order>(ctx, c, 61u, 4u, 400u, 0u);
    EXPECT_EQ(get(t, ctarget::holder), 0xDEFu) << "a member the commander does not know";
}
}  // namespace formation_group_test
