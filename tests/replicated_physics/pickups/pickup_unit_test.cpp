// The pickup (type 0x8015): creation (the empty kind, a kind without a definition, the random
// kind even from a stuck generator), its start values and tables, claims, the search of the two
// restoring kinds (the candidate test's edges), the notice and collection, what a collector
// gains, the expiry and the drop chance.
#include <bit>

#include "game/entities/companion/companion.h"
#include "tests/support/image_table.h"
#include "game/entities/companion/entries.h"
#include "game/flow/session/entries.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/session/messages/entries.h"
#include "tests/replicated_physics/items/item_spawn_fixture.h"

namespace pickup_unit_test {
namespace {
using namespace item_test;
using namespace pickup;

constexpr u32 KIND_AT = S + 0x3000, MSG = S + 0x3100, PAY = S + 0x3200, WHERE = S + 0x3300;
// Two stand-in companions: their own table, their simulation part and their root, and the
// point each stands at.
constexpr u32 COMP = S + 0x4000, CVT = S + 0x6000, CSVT = S + 0x6200, CRVT = S + 0x6400;
constexpr u32 C_SIM = 0x40, C_ROOT = 0xA0, C_POINT = 0x100, C_SIZE = 0x200;
constexpr u32 M_CPOS = FN + 0x100;

class PickupTest : public ItemFixture {
protected:
    void SetUp() override {
        ItemFixture::SetUp();
        // The image's kinds of the codes 1000..1005, and its constants.
        put_words(entry::pickup_kind_codes, {KIND_RESTORING, KIND_FORWARDED_A, KIND_RESTORING_IF_FIT, KIND_FORWARDED_B, 0x5u, 0x6u});
        entry::pickup_body_bounce.set(0.75f);
        entry::pickup_scan_interval.set(1.5f);
        entry::session_game_type.set(0);
        flow_registry::RegistryFile f;
        f.start(1).type(0x8B251982u, 3);
        for (const u32 k : {KIND_RESTORING, KIND_RESTORING_IF_FIT, KIND_FORWARDED_A})
            f.entry(k, 3).float_prop(0x21B27CF9u, 2.0f).float_prop(0xFBF514BAu, 25.0f).float_prop(0xAB3AD22Eu, 3.0f);
        definitions(f);
        for (u32 t : {CVT, CSVT, CRVT})
            for (u32 off = 0; off < 0x100; off += 4) put_word(t + off, M_ZERO);
        put_word(CVT - 12, C_SIM);
        put_word(CVT - 16, C_ROOT);
        put_word(CSVT + 0x14, M_CPOS);
        put_word(CRVT + VT_UPDATES_WHILE_DISABLED.bytes, M_TRUE);
        register_double(M_CPOS, [](CpuContext& c, u32) { c.v0() = c.a0() - C_SIM + C_POINT; });
        gcall<entry::soldier_companion_statics_ctor>(ctx);
    }
    void TearDown() override {
        gcall<entry::soldier_companion_statics_dtor>(ctx);
        ItemFixture::TearDown();
    }
    u32 make(u32 kind, u32 id = 7000) {
        wr32(KIND_AT, kind);
        return gcall<entry::type8015_create>(ctx, u32{KIND_AT}, id);
    }
    // A companion with id, life, full life and position x, in the companions' table.
    u32 companion(u32 i, u32 id, float life, float most, float x, bool listed = true) {
        const u32 c = COMP + C_SIZE * i;
        guest_fill(c, 0, C_SIZE);
        put_word(c, CVT);
        put_word(c + C_SIM, CSVT);
        put_word(c + C_ROOT, CRVT);
        set(c + C_ROOT, oroot::id, id);
        set(c + C_SIM, simo::health, life);
        set(c + C_SIM, simo::health_max, most);
        put_float(c + C_POINT, x);
        if (listed) id_table_insert(ctx, entry::member_table, c, Flavour::id_vbase);
        return c;
    }
    u32 claim(u32 obj, u32 claimer, u32 size = 4) {
        guest_fill(MSG, 0, netmsg::record_size);
        set(MSG, netmsg::kind, u16{0x8091});
        set(MSG, netmsg::size, size);
        set(MSG, netmsg::payload, PAY);
        wr32(PAY, claimer);
        return gcall<entry::pickup_handle_message>(ctx, obj, MSG);
    }
};

// The pickup's tables are the image's: on an image where no rule found one, making a pickup stops
// at the part it would hand it to (the simulation part, the rotating part, then the physics item's
// part, which takes the pickup's construction table), naming it, and the destructor stops before
// it takes the pickup out of its table.
TEST_F(PickupTest, WithoutOneOfTheImagesTablesMakingAPickupStopsNamingIt) {
    const struct {
        const ImageData& table;
        const char* name;
    } cases[] = {{entry::pickup_sim_ctable, "pickup_sim_ctable"},
                 {entry::pickup_body_ctable, "pickup_body_ctable"},
                 {entry::pickup_ctable, "pickup_ctable"}};
    const std::string tail = " is used, but where the game image keeps it is not known";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        image_data_unplace(c.table);
        EXPECT_EQ(fatal_message_of([&] { make(KIND_RESTORING); }), std::string("image data: ") + c.name + tail);
        image_data_stand_in(c.table);
    }
    const u32 p = make(KIND_RESTORING);
    ASSERT_NE(p, 0u);
    image_data_unplace(entry::pickup_ctable);
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::pickup_dtor>(ctx, p); }), "image data: pickup_ctable" + tail);
    EXPECT_EQ(count(entry::type8015_objects_by_id), 1u);
    image_data_stand_in(entry::pickup_ctable);
}

// The empty kind makes nothing; a kind without a definition gives the caller nothing either, but
// the pickup made for it stays in play, its definition's values all 0.
TEST_F(PickupTest, CreationRefusesTheEmptyKindAndAKindWithoutDefinitionLeavesItsPickup) {
    EXPECT_EQ(make(KIND_EMPTY), 0u);
    EXPECT_EQ(count(entry::type8015_objects_by_id), 0u);
    EXPECT_EQ(count(entry::threat_table), 0u);
    EXPECT_EQ(make(KIND_FORWARDED_B, 6999), 0u) << "no definition";
    const u32 left = id_table_find(entry::type8015_objects_by_id, 6999, true, Flavour::id_vbase);
    ASSERT_NE(left, 0u) << "the pickup made stays";
    EXPECT_EQ(id_table_find(entry::threat_table, 6999, true, Flavour::id_vbase), left);
    EXPECT_EQ(get(left, pitem::kind), KIND_FORWARDED_B);
    EXPECT_EQ(get(left, radius_sq), 0.0f);
    EXPECT_EQ(get(left, restore), 0.0f);
    gcall<entry::pickup_delete>(ctx, left);
    EXPECT_EQ(count(entry::type8015_objects_by_id), 0u);

    const u32 p = make(KIND_RESTORING);
    ASSERT_NE(p, 0u);
    EXPECT_EQ(get(item_object_part(p), oroot::type_id), TYPE_ID);
    EXPECT_EQ(get(p, pitem::definition), KIND_RESTORING);
    EXPECT_EQ(get(p, pitem::kind), KIND_RESTORING);
    EXPECT_EQ(get(p, radius_sq), 4.0f);
    EXPECT_EQ(get(p, restore), 25.0f);
    EXPECT_EQ(get(p, aux_value), 3.0f);
    EXPECT_EQ(get(p, scan_timer), 0.0f);
    EXPECT_EQ(get(p, collector), OBJECT_ID_NONE);
    EXPECT_EQ(get(p, ignored_claimer), OBJECT_ID_NONE);
    const u32 b = simbody_ops::body_of(handle(p));
    EXPECT_EQ(get(b, simbody::restitution), 0.75f);
    EXPECT_NE(get(b, simbody::flags) & (1u << 22), 0u);
    EXPECT_NE(get(b, simbody::flags) & (1u << 23), 0u);
    EXPECT_EQ(id_table_find(entry::type8015_objects_by_id, 7000, true, Flavour::id_vbase), p);
    EXPECT_EQ(id_table_find(entry::threat_table, 7000, true, Flavour::id_vbase), p);
    gcall<entry::pickup_delete>(ctx, p);
    EXPECT_EQ(count(entry::type8015_objects_by_id), 0u);
    EXPECT_EQ(count(entry::threat_table), 0u);
}

TEST_F(PickupTest, TheRandomKindIsOneOfTheFirstThreeCodesEvenFromAStuckGenerator) {
    // A generator saved as (0, 0) never moves: the first code's kind.
    put_words(entry::rng_second, {0, 0});
    u32 p = make(KIND_RANDOM);
    ASSERT_NE(p, 0u);
    EXPECT_EQ(rd32(KIND_AT), KIND_RESTORING);
    EXPECT_EQ(get(p, pitem::kind), KIND_RESTORING);
    gcall<entry::pickup_delete>(ctx, p);
    // A moving generator: the draw that gives 0 is passed over.
    put_words(entry::rng_second, {1, 0});
    u32 a = 1, bw = 0, want = 0;
    for (;;) {
        a = (a << 16) + static_cast<u32>(static_cast<i32>(a) >> 16) + bw;
        bw += a;
        if (((a >> 1) & 3u) != 0) {
            want = ((a >> 1) & 3u) - 1;
            break;
        }
    }
    const u32 kinds[] = {KIND_RESTORING, KIND_FORWARDED_A, KIND_RESTORING_IF_FIT};
    wr32(KIND_AT, KIND_RANDOM);
    p = gcall<entry::type8015_create>(ctx, u32{KIND_AT}, 7001u);
    EXPECT_EQ(rd32(KIND_AT), kinds[want]);
    EXPECT_EQ(get(entry::rng_second, game_rng::a), a);
    if (p != 0) gcall<entry::pickup_delete>(ctx, p);
}

TEST_F(PickupTest, APeersRecordMakesTheMissingPickupOfItsKindUnderItsId) {
    constexpr u32 HEADER = S + 0x3400;
    using namespace stream_test;
    // The image's answers whether a type's records carry a team: none here.
    for (u32 i = 0; i < 37; ++i) put_word(entry::type_team_answers + 4 * i, entry::type_has_team_no);
    const u32 src = make(KIND_RESTORING, 1500000);
    make_memstream(STREAM, BUF, 0x1000);
    gcall<entry::type8015_msg_write_by_id>(ctx, 0u, u32{STREAM}, 1500000u);
    gcall<entry::pickup_delete>(ctx, src);
    entry::next_object_id.set(1000000);
    make_memstream(STREAM2, BUF, get(STREAM, memstream::position));
    gcall<entry::msg_header_clear>(ctx, HEADER);
    gcall<entry::msg_read_header>(ctx, u32{STREAM2}, HEADER);
    gcall<entry::type8015_msg_read_or_create>(ctx, 0u, u32{STREAM2}, HEADER);
    EXPECT_EQ(get(STREAM2, memstream::position), get(STREAM, memstream::position));
    const u32 p = id_table_find(entry::type8015_objects_by_id, 1500000, true, Flavour::id_vbase);
    ASSERT_NE(p, 0u);
    EXPECT_EQ(get(p, pitem::kind), KIND_RESTORING);
    EXPECT_EQ(get(p, radius_sq), 4.0f);
    EXPECT_EQ(entry::next_object_id.get(), 1500001u) << "its id is reserved";
    gcall<entry::pickup_delete>(ctx, p);
}

TEST_F(PickupTest, TheFirstValidClaimWinsAndEveryClaimIsTaken) {
    const u32 p = make(KIND_FORWARDED_A);
    EXPECT_EQ(claim(p, OBJECT_ID_NONE), 1u);
    EXPECT_EQ(get(p, collector), OBJECT_ID_NONE) << "the no-object id";
    EXPECT_EQ(claim(p, 41u, 3), 1u);
    EXPECT_EQ(get(p, collector), OBJECT_ID_NONE) << "too short to name a claimer";
    EXPECT_EQ(claim(p, 41u), 1u);
    EXPECT_EQ(claim(p, 42u), 1u);
    EXPECT_EQ(get(p, collector), 41u);
    EXPECT_EQ(get(p, pickup::flags), CLAIMED);
    // Other kinds are the item's: its detonation request sets it off, and it leaves play with a
    // destroy notice of its own.
    const u32 notice = net_message_pool_open(1);
    set(MSG, netmsg::kind, u16{0x808B});
    EXPECT_EQ(gcall<entry::pickup_handle_message>(ctx, p, MSG), 1u);
    EXPECT_EQ(get(notice, netmsg::kind), 2u);
    EXPECT_EQ(get(notice, netmsg::id), 7000u);
    gcall<entry::pickup_delete>(ctx, p);
}

TEST_F(PickupTest, OnlyTheRestoringKindsSearchAndTheCandidateTestHasItsEdges) {
    entry::game_delta.set(0.5f);
    // A forwarded pickup never searches, even with a candidate at its feet.
    const u32 near = companion(0, 50, 10.0f, 100.0f, 0.0f);
    const u32 f = make(KIND_FORWARDED_A, 7002);
    for (u32 i = 0; i < 3; ++i) gcall<entry::pickup_update>(ctx, f);
    EXPECT_EQ(get(f, collector), OBJECT_ID_NONE);
    gcall<entry::pickup_delete>(ctx, f);
    id_table_remove(ctx, entry::member_table, near, Flavour::id_vbase);

    // The candidate test, one case each (radius 2; the pickup stands at the origin).
    const u32 p = make(KIND_RESTORING, 7003);
    struct Case {
        const char* what;
        float life, most, x;
        bool marked;
        i32 game_type;
        bool skip_distance, want;
        bool updates = true;  // the root's update query; its broadcast query always answers yes
    } cases[] = {
        {"at exactly the radius", 10, 100, 2.0f, false, 0, false, true},
        {"beyond it", 10, 100, 2.01f, false, 0, false, false},
        {"beyond it, distance left out", 10, 100, 50.0f, false, 0, true, true},
        {"at full life", 100, 100, 0, false, 0, false, false},
        {"at life 0", 0, 100, 0, false, 0, false, false},
        {"class flag 7", 10, 100, 0, true, 0, false, false},
        {"class flag 7 in game type 4", 10, 100, 0, true, 4, false, true},
        {"not updating, though it broadcasts", 10, 100, 0, false, 0, true, false, false},
    };
    put_word(CRVT + VT_WANTS_SESSION_SYNC.bytes, M_TRUE);
    for (const Case& c : cases) {
        const u32 cand = companion(1, 60, c.life, c.most, c.x, false);
        if (c.marked) set(cand, companion::flags, 1u << 7);
        put_word(CRVT + VT_UPDATES_WHILE_DISABLED.bytes, c.updates ? M_TRUE : M_ZERO);
        entry::session_game_type.set(c.game_type);
        EXPECT_EQ(gcall<entry::pickup_can_collect>(ctx, p, cand, c.skip_distance ? 1u : 0u), c.want ? 1u : 0u) << c.what;
    }
    put_word(CRVT + VT_UPDATES_WHILE_DISABLED.bytes, M_TRUE);
    put_word(CRVT + VT_WANTS_SESSION_SYNC.bytes, M_ZERO);
    entry::session_game_type.set(0);
    EXPECT_EQ(gcall<entry::pickup_can_collect>(ctx, p, 0u, 1u), 0u);

    // The search: the first update finds the one in reach; the walk gives its guard back.
    companion(2, 61, 100.0f, 100.0f, 0.0f);
    companion(3, 62, 50.0f, 100.0f, 1.0f);
    gcall<entry::pickup_update>(ctx, p);
    EXPECT_EQ(get(p, collector), 62u);
    EXPECT_EQ(get(p, scan_timer), 1.5f);
    EXPECT_EQ(get(entry::member_table, idtab::walks), 0u);
    EXPECT_EQ(get(p, pickup::flags), 0u) << "found, not claimed";
    gcall<entry::pickup_delete>(ctx, p);
}

TEST_F(PickupTest, ACollectorIsToldOnceAndEveryMachineHearsOfTheCollection) {
    net_message_pool_open(4);
    entry::net_is_host.set(1);
    const u32 p = make(KIND_RESTORING_IF_FIT, 7004);
    const u32 pool = entry::net_msg_pool_record;
    claim(p, 41u);
    g_log.clear();
    const u32 first = get(pool, netpool::free_head);
    gcall<entry::pickup_update>(ctx, p);
    EXPECT_EQ(get(p, notice_sent), 1u);
    EXPECT_EQ(g_log, (std::vector<std::string>{"finish"}));
    // Both messages went and came back: the notice first, then the announcement in the same
    // record, which the pool hands out again.
    EXPECT_EQ(get(pool, netpool::free_head), first);
    EXPECT_EQ(get(first, netmsg::kind), 0x8090u);
    EXPECT_EQ(get(first, netmsg::id), 7004u);
    EXPECT_EQ(net_messages_out(), 0u);
    // Later updates run the item's own step only.
    g_log.clear();
    gcall<entry::pickup_update>(ctx, p);
    EXPECT_EQ(g_log, std::vector<std::string>{});
    // The expiry: a message of its own, then out of play; with the pool empty, neither.
    g_log.clear();
    gcall<entry::pickup_expire>(ctx, p);
    EXPECT_EQ(get(first, netmsg::kind), 0x808Fu);
    EXPECT_EQ(g_log, std::vector<std::string>{"finish"});
    entry::net_is_host.set(0);
    gcall<entry::pickup_delete>(ctx, p);
}

TEST_F(PickupTest, TheCollectorGainsUpToItsFullLifeAndOnlyFromTheRestoringKinds) {
    const u32 restoring = make(KIND_RESTORING, 7005), fit = make(KIND_RESTORING_IF_FIT, 7006), other = make(KIND_FORWARDED_A, 7007);
    struct Case {
        u32 pickup;
        float life, want;
        bool applied;
    } cases[] = {
        {restoring, 90, 100, true},  // 90 + 25, held at 100
        {restoring, 100, 100, true},
        {restoring, 50, 75, true},
        {fit, 100, 100, false},      // already full: not fit
        {fit, 0, 0, false},          // dead
        {fit, 50, 75, true},
        {other, 50, 50, false},
    };
    for (const Case& c : cases) {
        set(c.pickup, pickup::flags, 0u);
        const u32 who = companion(0, 70, c.life, 100.0f, 30.0f, false);
        gcall<entry::physics_object_accept_companion>(ctx, c.pickup, who);
        EXPECT_EQ(get(who + C_SIM, simo::health), c.want) << c.life;
        EXPECT_EQ(get(c.pickup, pickup::flags), c.applied ? APPLIED : 0u) << c.life;
    }
    for (const u32 p : {restoring, fit, other}) gcall<entry::pickup_delete>(ctx, p);
}

TEST_F(PickupTest, ADropHappensWithItsChanceAndAlternatesItsOffset) {
    entry::pickup_drop_draw_scale.set(1.0f / 2147483648.0f);
    entry::pickup_drop_offset_a.set(0.5f);
    entry::pickup_drop_offset_b.set(-0.5f);
    entry::pickup_drop_lift.set(1.0f);
    put_float(WHERE, 0.0f);
    put_float(WHERE + 4, 3.0f);
    put_float(WHERE + 8, 0.0f);
    // A negative chance never drops; a chance of 1 always does, on alternate sides.
    gcall<entry::impact_effect_try_spawn>(ctx, KIND_RESTORING, u32{WHERE}, 999u, -0.5f);
    EXPECT_EQ(count(entry::type8015_objects_by_id), 0u);
    std::vector<float> z;
    for (u32 i = 0; i < 2; ++i) gcall<entry::impact_effect_try_spawn>(ctx, KIND_RESTORING, u32{WHERE}, 999u, 1.0f);
    EXPECT_EQ(count(entry::type8015_objects_by_id), 2u);
    EXPECT_EQ(entry::pickup_drop_side.get(), 0u);
    IdIter it{entry::type8015_objects_by_id, 0, 0};
    for (id_table_iter_step(it, false, Flavour::id_vbase); it.node != 0; id_table_iter_step(it, false, Flavour::id_vbase)) {
        const u32 p = get(it.node, idnode::item);
        EXPECT_EQ(get(p, pitem::holder), 0u) << "a dropped pickup names holder 0";
        EXPECT_EQ(get(p, pitem::spawn_scalar), 0.5f);
        EXPECT_EQ(rdv(p + pitem::PREV_POSITION, 1), 2.0f);
        z.push_back(rdv(p + pitem::PREV_POSITION, 2));
    }
    ASSERT_EQ(z.size(), 2u);
    EXPECT_EQ(z[0] + z[1], 0.0f) << "one drop each side";
    EXPECT_NE(z[0], z[1]);
    while (get(entry::type8015_objects_by_id, idtab::count) != 0) {
        IdIter first{entry::type8015_objects_by_id, 0, 0};
        id_table_iter_step(first, false, Flavour::id_vbase);
        gcall<entry::pickup_delete>(ctx, get(first.node, idnode::item));
    }
}

}  // namespace
}  // namespace pickup_unit_test
