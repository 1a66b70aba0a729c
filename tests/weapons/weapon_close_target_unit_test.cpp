// The close-range kind: the ray, then the level cone over the listed objects, and what a held
// target gets by the table it is filed in, read as the host receives it.
#include <gtest/gtest.h>
#include "game/engine/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/flow/save/entries.h"
#include "game/gameplay/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_payloads.h"
#include "game/weapons/weapon_record.h"
#include "tests/weapons/weapon_rays.h"

namespace weapons_weapon_close_target_unit_test {
namespace {
using namespace weapon;
using namespace weapon_rays;
constexpr u32 KIND_AMOUNT = 0x8081, KIND_DONE = 0x806A;
constexpr u32 OTHER = ENTITIES, OTHER_ID = 81;  // a second listed object
constexpr float RANGE = 10.0f, CAP = 1.0f;

class CloseTarget : public ShotFixture {
protected:
    void SetUp() override {
        ShotFixture::SetUp();
        messages_open(ctx, [this](u32 at, GuestFn fn) { register_double(at, fn); });
        // The rays of these tests come from the plain walk of the simulation objects.
        entry::objspatial_in_use.set(0);
        gcall<entry::engine_pools_init>(ctx);  // the listed objects' entries come from its pool
        catcher_put(ctx, [this](u32 at, GuestFn fn) { register_double(at, fn); });
        object_put(OTHER, OTHER_ID, [this](u32 at, GuestFn fn) { register_double(at, fn); });
        image_f(entry::close_aim_scale, 1.0f);
        image_f(entry::close_cone_cos, 0.9f);
        image_f(entry::strike_sweep_cost_default, CAP);
        weapon_test::ready_weapon(W, CARRIER, 0xDA0CAE3Bu);
        set(W, weapon::range, RANGE);
        set(W, damage_soldier, 3.0f);
        set(W, amount_a, 0.5f);
        set(W, amount_b, 0.75f);
        set(W, amount_c, 0.4f);
        set(W, loop_sound, 0x55u);
        set(W, loop_voice, -1);
        set(W, progress_owner, 999u);
        set(W, counter, 5);
        vec3_put(CARRIER + POSITION_AT, Vec3{0.0f, 0.0f, 0.0f});  // it looks along z (identity frame)
        gcall<entry::vehicle_base_static_init_ctor>(ctx);  // makes the controllers' table
        id_table_init(ctx, entry::close_amount_table, 2);
        obj(TARGET).team = 2;
    }
    void list(u32 o, Vec3 at) {
        vec3_put(o + POSITION_AT, at);
        keyed_lists_insert(ctx, entry::object_keyed_lists, o, Flavour::id_vbase);
    }
    void use() {
        g_sent.clear();
        log_clear();
        gcall<entry::weapon_close_target_update>(ctx, W);
    }
    static u32 completions() { return rd32(entry::save_record + 116 + 4 * 11); }
};

TEST_F(CloseTarget, TheRayFirstThenTheCone) {
    list(TARGET, Vec3{0.0f, 0.0f, 5.0f});
    g_hit_id = 123;
    use();
    ASSERT_EQ(g_rays.size(), 1u);
    EXPECT_EQ(g_rays[0].reach, RANGE);
    EXPECT_EQ(g_rays[0].excluded, CARRIER_ID);
    EXPECT_EQ(get(W, target_id), 123u) << "a ray hit skips the cone";
    EXPECT_EQ(sounds_played(), std::vector<u32>{LOOP_SOUND});
    g_hit_id = 0;
    use();
    EXPECT_EQ(get(W, target_id), TARGET_ID);
    // Out of range (strictly), or outside the cone: no target, and the loop stops.
    for (const Vec3 at : {Vec3{0.0f, 0.0f, RANGE}, Vec3{5.0f, 0.0f, 5.0f}}) {
        vec3_put(TARGET + POSITION_AT, at);
        set(W, counter, 5);
        use();
        EXPECT_EQ(get(W, target_id), 0u);
        EXPECT_TRUE(sounds_played().empty()) << "no loop";
        EXPECT_EQ(get(W, counter), 5) << "no target: no counter step";
    }
}

// Straight above, the level direction is zero and the dot product 0.
TEST_F(CloseTarget, StraightAbove) {
    list(TARGET, Vec3{0.0f, 5.0f, 0.0f});
    use();
    EXPECT_EQ(get(W, target_id), 0u);
    image_f(entry::close_cone_cos, -0.5f);
    use();
    EXPECT_EQ(get(W, target_id), TARGET_ID);
}

TEST_F(CloseTarget, AnOpposingEntityIsHitAndNoCounterStep) {
    list(TARGET, Vec3{0.0f, 0.0f, 5.0f});
    id_table_insert(ctx, entry::lod_entity_table, TARGET, LOD_ENTITY_FLAVOUR);
    set(W, progress, 0.5f);
    use();
    const auto hits = sent_of(weapon_msg::KIND_DAMAGE);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].route, TARGET_ID);
    EXPECT_EQ(hits[0].id, CARRIER_ID);
    EXPECT_EQ(hits[0].word(0), 0u);
    EXPECT_EQ(hits[0].word(4), CARRIER_ID);
    EXPECT_EQ(hits[0].word(8), 5u);
    EXPECT_EQ(hits[0].f(12), 3.0f);
    EXPECT_EQ(get(W, progress), 0.0f);
    EXPECT_EQ(get(W, counter), 5);
    // The same side (team 3 is side 1 like the carrier's team 1): no hit.
    obj(TARGET).team = 3;
    use();
    EXPECT_TRUE(sent_of(weapon_msg::KIND_DAMAGE).empty());
}

TEST_F(CloseTarget, TheThirdTableGetsItsAmount) {
    list(TARGET, Vec3{0.0f, 0.0f, 5.0f});
    id_table_insert(ctx, entry::close_amount_table, TARGET, Flavour::id_vbase);
    use();
    const auto sent = sent_of(KIND_AMOUNT);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].route, TARGET_ID);
    EXPECT_EQ(sent[0].size, 12u);
    EXPECT_EQ(sent[0].word(0), CARRIER_ID);
    EXPECT_EQ(sent[0].word(4), 5u);
    EXPECT_EQ(sent[0].f(8), 0.5f);
    EXPECT_EQ(get(W, counter), 4);
    // Elsewhere a held target costs only the counter step.
    set(W, flags, get(W, flags) & ~LOCAL);
    use();
    EXPECT_TRUE(g_sent.empty());
    EXPECT_EQ(get(W, counter), 3);
}

// The progress on opposing controllers: a switch restarts it, reaching the cap counts once and
// sends the completion; friendly and neutral ones get the amount.
TEST_F(CloseTarget, ControllerProgress) {
    for (const u32 o : {TARGET, OTHER}) {
        id_table_insert(ctx, entry::vehicle_state_table, o, Flavour::id_vbase);
        set(o, vehicle::flags_c, vehicle::SHARED_FLAG);
        obj(o).team = 2;
    }
    list(TARGET, Vec3{0.0f, 0.0f, 5.0f});
    const u32 before = completions();
    use();
    EXPECT_EQ(get(W, progress_owner), TARGET_ID);
    EXPECT_EQ(get(W, progress), 0.0f);
    EXPECT_NE(get(W, flags) & PROGRESS, 0u);
    use();
    EXPECT_FLOAT_EQ(get(W, progress), 0.4f);
    // Switching to the other controller restarts the progress.
    keyed_lists_erase(ctx, entry::object_keyed_lists, TARGET, Flavour::id_vbase);
    list(OTHER, Vec3{0.0f, 0.0f, 5.0f});
    use();
    EXPECT_EQ(get(W, progress_owner), OTHER_ID);
    EXPECT_EQ(get(W, progress), 0.0f);
    for (int i = 0; i < 2; ++i) use();
    EXPECT_FLOAT_EQ(get(W, progress), 0.8f);
    EXPECT_EQ(completions(), before);
    use();
    EXPECT_EQ(completions(), before + 1);
    ASSERT_EQ(sent_of(KIND_DONE).size(), 1u);
    EXPECT_EQ(sent_of(KIND_DONE)[0].route, OTHER_ID);
    EXPECT_EQ(get(W, progress), 0.0f);
    EXPECT_EQ(get(W, flags) & PROGRESS, 0u);
    EXPECT_EQ(get(W, counter), 5) << "the controller rule returns before the counter step";
    // Friendly and neutral controllers get the amount; bit 0x20000 of +1164 holds it back.
    struct Case {
        u32 team, held_back;
        bool sent;
    } cases[] = {{1, 0, true}, {5, 0, true}, {1, 0x20000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.team);
        obj(OTHER).team = c.team;
        wr32(OTHER + 1164, c.held_back);
        set(W, progress, 0.5f);
        use();
        const auto sent = sent_of(KIND_AMOUNT);
        ASSERT_EQ(sent.size(), c.sent ? 1u : 0u);
        if (c.sent) {
            EXPECT_EQ(sent[0].f(8), 0.75f);
        }
        EXPECT_EQ(get(W, progress), 0.0f);
    }
}
// When the completion notice cannot be had, the progress stays at the cap: the next use completes
// (and counts) again.
TEST_F(CloseTarget, ACompletionWithoutItsNoticeCountsAgain) {
    id_table_insert(ctx, entry::vehicle_state_table, TARGET, Flavour::id_vbase);
    set(TARGET, vehicle::flags_c, vehicle::SHARED_FLAG);
    list(TARGET, Vec3{0.0f, 0.0f, 5.0f});
    set(W, progress_owner, TARGET_ID);
    set(W, progress, CAP);
    std::vector<u32> taken;  // the pool emptied
    while (const u32 m = gcall<entry::netmsg_acquire>(ctx, KIND_DONE, 0u, 0u, 0u)) taken.push_back(m);
    const u32 before = completions();
    for (u32 n = 1; n <= 2; ++n) {
        use();
        EXPECT_EQ(completions(), before + n);
        EXPECT_EQ(get(W, progress), CAP);
        EXPECT_NE(get(W, flags) & PROGRESS, 0u);
    }
    EXPECT_TRUE(g_sent.empty());
    for (const u32 m : taken) gcall<entry::netmsg_release>(ctx, m);
    use();
    EXPECT_EQ(completions(), before + 3);
    EXPECT_EQ(sent_of(KIND_DONE).size(), 1u);
    EXPECT_EQ(get(W, progress), 0.0f);
}
}  // namespace
}  // namespace weapons_weapon_close_target_unit_test
