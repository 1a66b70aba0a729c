// What a strike goes for, over the real scoring, hostility, reach, ray casts and box test: the
// best-scored soldier (ties to the first met, the floor itself not enough), the object on the aim
// ray (soldiers and friends passed to the box walk), and the box walk's tests in turn.
#include <gtest/gtest.h>
#include <cmath>
#include <map>
#include <vector>
#include "game/animation/controllers/entries.h"
#include "game/engine/entries.h"
#include "game/entities/components/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/flow/session/entries.h"
#include "game/gameplay/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/placed.h"
#include "game/replicated/base/entries.h"
#include "tests/entities/components/strike_values.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/assumed_c_image_data.h"

namespace entities_components_strike_acquire_unit_test {
namespace {
using namespace soldier;

// Soldiers share one class laid out as the game's (the two virtual bases at their places); an
// object is one block whose single base serves as both; the probe stands for the objects in the
// object cast's list and answers each cast from a script.
constexpr u32 OBJS = 0x09600000u, STRIDE = 0x800;
constexpr u32 SVT = 0x09680000u, RVT = 0x09681000u, OVT = 0x09682000u, PVT = 0x09683000u;
constexpr u32 FN = 0x09690000u;
constexpr u32 ROT = 0x096A0000u, BODY = 0x096A2000u, SHAPE = 0x096A3000u, COMP = 0x096A4000u;
constexpr u32 CRATES = 0x096B0000u, PROBE = 0x096C0000u;
constexpr u32 ROOT = 64;  // an object's one base

struct Info {
    u32 team = 1, active = 1, shape = SHAPE;
    Vec3 pos{0.0f, 0.0f, 0.0f};
};
std::map<u32, Info> g_info;  // by object
std::vector<u32> g_hits;     // the object each cast reports, in turn (0: none)
std::vector<u32> g_ignored;  // the id each cast was told to pass over
std::vector<float> g_lengths;
u32 g_leaves = 0;  // an object that takes itself off the type lists when asked whether it takes strikes

u32 soldier_at(u32 i) { return OBJS + STRIDE * i; }
u32 crate_at(u32 i) { return CRATES + 0x200 * i; }
u32 scratch(u32 obj) { return 0x096D0000u + (obj - OBJS) / 16; }
u32 owner(u32 base) { return g_info.count(base) ? base : base - ROOT; }

void answer_team(CpuContext& c, u32) { c.v0() = g_info[c.a0()].team; }
void answer_position(CpuContext& c, u32) {
    const u32 o = owner(c.a0());
    vec3_put(scratch(o), g_info[o].pos);
    c.v0() = scratch(o);
}
void answer_rotation(CpuContext& c, u32) { c.v0() = ROT; }
void answer_active(CpuContext& c, u32) { c.v0() = g_info[c.a0() - REPLICATED_AT].active; }
void answer_object_active(CpuContext& c, u32) {
    const u32 o = owner(c.a0());
    if (o == g_leaves) keyed_lists_erase(c, entry::object_keyed_lists, o, Flavour::id_vbase);
    c.v0() = g_info[o].active;
}
void answer_shape(CpuContext& c, u32) { c.v0() = g_info[owner(c.a0())].shape; }
void answer_zero(CpuContext& c, u32) {
    c.v0() = 0;
    c.setf(0, 0.0f);
}
void answer_one(CpuContext& c, u32) { c.v0() = 1; }
void probe_ray_test(CpuContext& c, u32) {
    const u32 q = c.a1(), r = c.a2();
    g_ignored.push_back(get(q, query::excluded_id));
    g_lengths.push_back(get(q, query::max_distance));
    const u32 i = u32(g_ignored.size() - 1);
    const u32 id = i < g_hits.size() ? g_hits[i] : 0u;
    set(r, qresult::object_id, id);
    if (id != 0) set(r, qresult::distance, 0.5f);
    c.v0() = id != 0;
}

class StrikeAcquireTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        fatal_throw_install();
        g_info.clear(), g_hits.clear(), g_ignored.clear(), g_lengths.clear(), g_leaves = 0;
        for (u32 n = 0; n < 0x300; n += 4) put_word(SVT + n, FN), put_word(RVT + n, FN), put_word(OVT + n, FN), put_word(PVT + n, FN);
        const std::pair<u32, GuestFn> fns[] = {{0x00, answer_zero},     {0x10, answer_team},  {0x20, answer_position},
                                               {0x40, answer_rotation}, {0x60, answer_active}, {0x70, answer_object_active},
                                               {0x80, answer_one},      {0x90, probe_ray_test}, {0xA0, answer_shape}};
        for (auto [off, fn] : fns) register_double(FN + off, fn);
        put_word(SVT + 88, FN + 0x10), put_word(OVT + 88, FN + 0x10);
        put_word(SVT + 316, FN + 0x20);
        put_word(SVT + 312, FN + 0x40), put_word(SVT + 104, FN + 0x40);
        put_word(SVT + 116, FN + 0x80);
        put_word(RVT + 56, FN + 0x60);
        put_word(SVT - 16, REPLICATED_AT), put_word(SVT - 12, MODEL_AT);
        // An object's base: its table answers the query switch, its position, turn and shape.
        put_word(OVT - 16, ROOT), put_word(OVT - 12, ROOT);
        put_word(OVT + 0x100 + 56, FN + 0x70);
        put_word(OVT + 0x100 + 28, FN + 0x20);
        put_word(OVT + 0x100 + 32, FN + 0x40);
        put_word(OVT + 0x100 + 84, FN + 0xA0);
        for (u32 i = 0; i < 9; ++i) wrf(ROT + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
        set(BODY, Field<u32, 16>{}, 1u);
        // A shape record whose box is a unit cube around its origin.
        wr32(SHAPE + 20, SHAPE + 0x40);
        for (u32 i = 0; i < 3; ++i) wrf(SHAPE + 0x40 + 100 + 8 * i, -0.5f), wrf(SHAPE + 0x40 + 104 + 8 * i, 0.5f);

        strike_values::put();
        entry::option_switch_a.set(0);

        gcall<entry::soldier_file_static_init_ctor>(ctx);
        assumed_c_image_data_stand_in();
        gcall<entry::world_object_statics_ctor>(ctx);
        gcall<entry::engine_pools_init>(ctx);  // the lists' group nodes come from its pool
        id_table_init(ctx, entry::object_list, 2);
        guest_fill(COMP, 0, 0x100);
        wrf(COMP + 232, 1.0f);  // the strike aims straight ahead
        self = soldier(0, Vec3{0.0f, 0.0f, 0.0f});
        // The probe every cast reaches.
        guest_fill(PROBE, 0, 0x100);
        put_word(PROBE, PVT);
        put_word(PVT - 12, 0x80);
        put_word(PROBE + 0x80, PVT + 0x200);
        set(PROBE + 0x80, oroot::id, 5000);
        put_word(PVT + 0x200 + VT_TAKES_RAY_QUERIES.bytes, FN + 0x80);
        put_word(PVT + VT_SIM_RAY_TEST.bytes, FN + 0x90);
        id_table_insert(ctx, entry::object_list, PROBE, Flavour::shared);
    }
    u32 soldier(u32 i, Vec3 pos, u32 team = 1) {
        const u32 s = soldier_at(i);
        guest_fill(s, 0, STRIDE);
        put_word(s, SVT);
        put_word(s + REPLICATED_AT, RVT);
        set(s + REPLICATED_AT, oroot::id, 100 + i);
        set(s + REPLICATED_AT, oroot::type_id, u16{TYPE_ID});
        set(s, health, 50.0f);
        put_word(s + 40, BODY);
        g_info[s] = Info{team, 1, SHAPE, pos};
        gcall<entry::soldier_table_insert>(ctx, u32{entry::lod_entity_table}, s);
        id_table_insert(ctx, entry::object_id_table, s, Flavour::id_vbase);
        return s;
    }
    // Object i (id 200 + i) of team `team` at `pos`, in the object table and the type lists.
    u32 crate(u32 i, Vec3 pos, u32 team = 2, u16 type = 0x8010) {
        const u32 o = crate_at(i);
        guest_fill(o, 0, 0x200);
        put_word(o, OVT);
        put_word(o + ROOT, OVT + 0x100);
        put_word(o + 40, BODY);
        set(o + ROOT, oroot::id, 200 + i);
        set(o + ROOT, oroot::type_id, type);
        wrf(o + ROOT + 84, 10.0f);
        g_info[o] = Info{team, 1, SHAPE, pos};
        id_table_insert(ctx, entry::object_id_table, o, Flavour::id_vbase);
        keyed_lists_insert(ctx, entry::object_keyed_lists, o, Flavour::id_vbase);
        return o;
    }
    u32 acquire() {
        const u32 t = gcall<entry::strike_acquire_target>(ctx, COMP, self);
        EXPECT_EQ(get(u32{entry::lod_entity_table}, idtab::walks), 0u);
        EXPECT_EQ(get(u32{entry::object_keyed_lists}, klists::walks), 0u);
        return t;
    }
    u32 self = 0;
};

// Scores: the nearer of two hostile soldiers ahead wins, an equal score met later does not
// displace the first, and a best score no higher than the floor selects nothing.
TEST_F(StrikeAcquireTest, TheBestScoredSoldierAboveTheFloorIsStruck) {
    const u32 a = soldier(1, Vec3{0.0f, 0.0f, 2.0f}, 2), b = soldier(2, Vec3{0.0f, 0.0f, 6.0f}, 2);
    EXPECT_EQ(acquire(), a);
    EXPECT_TRUE(g_ignored.empty());  // no aim ray was needed
    g_info[b].pos = Vec3{0.0f, 0.0f, 1.0f};
    EXPECT_EQ(acquire(), b);
    // Equal scores: the one the table's walk meets first.
    g_info[a].pos = g_info[b].pos = Vec3{0.0f, 0.0f, 5.0f};
    IdIter it{entry::lod_entity_table, 0, 0};
    u32 first = 0;
    for (id_table_iter_step(it, true, Flavour::id_vbase); it.node != 0 && first == 0; id_table_iter_step(it, true, Flavour::id_vbase))
        if (get(it.node, idnode::item) != self) first = get(it.node, idnode::item);
    EXPECT_EQ(acquire(), first);
    // Straight ahead at distance 5 the score is 3.75: a floor of exactly that selects nothing.
    entry::strike_score_floor.set(3.75f);
    EXPECT_EQ(acquire(), 0u);
    ASSERT_FALSE(g_ignored.empty());  // the aim ray ran next
}

// The aim ray: from the eye along the aim, as long as the reach, passing over the striker; a
// hostile object it meets is struck, a soldier or a friendly object sends the search on.
TEST_F(StrikeAcquireTest, TheAimRayTakesAHostileObjectButNeverASoldier) {
    const u32 far_soldier = soldier(1, Vec3{0.0f, 0.0f, 9.0f}, 1);  // a friend: scores nothing
    const u32 hostile = crate(0, Vec3{0.0f, 0.0f, 50.0f}, 2);
    const u32 friendly = crate(1, Vec3{0.0f, 0.0f, 50.0f}, 1);
    struct Case {
        u32 hit_id, want;
    };
    for (const Case& c : {Case{200, hostile}, Case{201, 0}, Case{101, 0}, Case{999, 0}}) {
        g_hits = {c.hit_id}, g_ignored.clear(), g_lengths.clear();
        EXPECT_EQ(acquire(), c.want) << c.hit_id;
        ASSERT_FALSE(g_ignored.empty());
        EXPECT_EQ(g_ignored[0], 100u);
        EXPECT_FLOAT_EQ(g_lengths[0], 10.0f);
    }
    (void)far_soldier, (void)friendly;
}

// The box walk: an object ahead within reach whose box meets the aim box and whose centre the
// eye sees; each test turned off in turn rejects it, and exactly at the reach it is out.
TEST_F(StrikeAcquireTest, TheAimBoxWalkAppliesEachTestInOrder) {
    const u32 o = crate(0, Vec3{0.0f, 0.0f, 4.0f}, 2);
    struct Case {
        const char* what;
        void (*change)(u32 o);
        bool accepted;
    };
    const Case cases[] = {
        {"accepted", [](u32) {}, true},
        {"sits out", [](u32 o) { g_info[o].active = 0; }, false},
        {"a soldier", [](u32 o) { set(o + ROOT, oroot::type_id, u16{TYPE_ID}); }, false},
        {"own team", [](u32 o) { g_info[o].team = 1; }, false},
        {"own team, any team allowed", [](u32 o) { g_info[o].team = 1, entry::option_switch_a.set(1); }, true},
        {"exactly at reach", [](u32 o) { g_info[o].pos = Vec3{0.0f, 0.0f, 10.0f}; }, false},
        {"no shape", [](u32 o) { g_info[o].shape = 0; }, false},
        {"beside the box", [](u32 o) { g_info[o].pos = Vec3{5.0f, 0.0f, 4.0f}; }, false},
        {"another object nearer", [](u32) { g_hits = {0, 5000}; }, false},
        {"itself on the sight line", [](u32) { g_hits = {0, 200}; }, true},
    };
    for (const Case& c : cases) {
        g_info[o] = Info{2, 1, SHAPE, Vec3{0.0f, 0.0f, 4.0f}};
        set(o + ROOT, oroot::type_id, u16{0x8010});
        entry::option_switch_a.set(0);
        g_hits.clear(), g_ignored.clear(), g_lengths.clear();
        c.change(o);
        EXPECT_EQ(acquire(), c.accepted ? o : 0u) << c.what;
    }
    // The sight line runs from the eye to the box centre and passes over the striker.
    g_hits.clear(), g_ignored.clear(), g_lengths.clear();
    g_info[o] = Info{2, 1, SHAPE, Vec3{0.0f, 0.0f, 4.0f}};
    EXPECT_EQ(acquire(), o);
    ASSERT_EQ(g_ignored.size(), 2u);
    EXPECT_EQ(g_ignored[1], 100u);
    EXPECT_FLOAT_EQ(g_lengths[1], std::sqrt(1.5f * 1.5f + 16.0f));
}

// An object that leaves the type lists while the box walk runs is only marked then (the walk has
// already stepped past it, so it never meets the mark), and the end of the walk frees it and its
// emptied group; lists left untouched keep every entry.
TEST_F(StrikeAcquireTest, TheBoxWalkFreesWhatLeftTheListsMeanwhile) {
    const u32 lists = entry::object_keyed_lists;
    auto entries = [&] {
        u32 n = 0;
        KeyedIter it{lists, get(lists, klists::groups), 0};
        for (nested_list_iter_step(it); it.entry != 0; nested_list_iter_step(it)) ++n;
        return n;
    };
    const u32 stays = crate(0, Vec3{0.0f, 0.0f, 50.0f}, 2, 0x8010);
    const u32 leaves = crate(1, Vec3{0.0f, 0.0f, 50.0f}, 2, 0x8011);
    EXPECT_EQ(acquire(), 0u);
    EXPECT_EQ(entries(), 2u);  // nothing left: both entries kept
    g_leaves = leaves;
    EXPECT_EQ(acquire(), 0u);
    EXPECT_EQ(entries(), 1u);
    KeyedIter it{lists, get(lists, klists::groups), 0};
    nested_list_iter_step(it);
    ASSERT_NE(it.entry, 0u);
    EXPECT_EQ(get(it.entry, kentry::object), stays);
    EXPECT_EQ(get(get(lists, klists::groups), kgroup::next), 0u);  // the emptied group went too
}

}  // namespace
}  // namespace entities_components_strike_acquire_unit_test
