// The sides' dispatches on the real flow pool, timer table, memory streams, name registry and
// message pool: loading the level's start points and targets (reverse order, bounded counts, an
// empty pool), the two timers, the weights each target gets, the draw on a seeded second
// generator, the message's body, the choice of start point, clearing, and the sides whose start
// point was destroyed.
#include <gtest/gtest.h>
#include "tests/support/image_table.h"
#include <vector>
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/flow/catalogue/cfg_record.h"
#include "game/flow/entry/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/sectors/containers.h"
#include "game/sectors/entries.h"
#include "game/sectors/sector.h"
#include "game/sectors/sector_timer.h"
#include "game/math/dlist.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/platform/entries.h"
#include "game/replicated/base/replicated.h"
#include "game/replicated/level/capture_post.h"
#include "game/replicated/level/entries.h"
#include "game/session/store/entries.h"
#include "game/session/store/store.h"
#include "tests/engine/stream_fixture.h"
#include "tests/flow/registry_file.h"
#include "tests/sectors/sector_fixture.h"
#include "tests/players/records/two_base_object.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/assumed_c_image_data.h"

namespace side_dispatch_test {
namespace st = sector_timer;
constexpr u32 MS = 0x09400000u, BUF = 0x09401000u, SEC = 0x09420000u, CFG = 0x09430000u, STORE = 0x09440000u, HANDLER = 0x09081200u;
constexpr u32 OBJ = 0x09500000u, VT = 0x09514000u, ID_VT = 0x09514800u;
constexpr u32 TIMER0 = 0x56FDE76Bu, TIMER1 = 0x56FD1842u;
constexpr float W_OPPOSED = 5.0f, W_CONTESTED = 3.0f, W_NEUTRAL = 1.0f;  // the module's weights (ours)
// The anchor's definition chain in the registry: the anchor's entry names a link, whose entry
// names the reference, which derives from the family the dispatch asks for.
constexpr u32 CAT_ANCHOR = 0xCC9870F0u, P_ANCHOR_LINK = 0x04DE2CA7u, CAT_LINK = 0xD0CDC21Cu, P_LINK_REF = 0xD053192Du;
constexpr u32 CAT_REFERENCE = 0x8B251982u, FAMILY = 0x5F6B9BE0u;
constexpr u32 ANCHOR_DEF = 0x1234u, LINK = 0x2345u, REFERENCE = 0x3456u;

struct Anchor {
    u32 id, definition;
    float x, y, z;
    u32 side;
};
struct Target {
    u32 param;
    float x, y, z;
    u32 object_id;
};
// The body the peers get, as it lies in memory.
struct DispatchBody {
    float from[3], to[3];
    u32 reference, anchor_id;
    bool operator==(const DispatchBody&) const = default;
};
static_assert(sizeof(DispatchBody) == 32);

std::vector<DispatchBody> g_sent;

class SideDispatchTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        g_sent.clear();
        sector_fixture::flow_pool_open(ctx, "SideDispatchTest");
        stream_test::install_stream_tables();
        assumed_c_image_data_stand_in();
        gcall<entry::replicated_sim_file_statics_ctor>(ctx);
        // The image's descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::capture_post_descriptor);
        gcall<entry::capture_post_logic_statics_ctor>(ctx);
        gcall<entry::sector_statics_ctor>(ctx);
        gcall<entry::sector_timer_statics_ctor>(ctx);
        gcall<entry::dispatch_statics_ctor>(ctx);
        // A first bound above the second (ours are in order, 30 s then 60 s), so that the test
        // sees the pair kept as given without a settings record and ordered with one.
        entry::dispatch_interval_first.set(40.0f);
        entry::dispatch_interval_second.set(20.0f);
        game_rng_seed_all();
        net_message_pool_open(8);
        entry::objspatial_in_use.set(HANDLER);
        register_double(HANDLER, [](CpuContext& c, u32) {
            const u32 m = c.a0();
            if (get(m, netmsg::kind) != 0x80AD || get(m, netmsg::payload) == 0) return;
            DispatchBody b;
            guest_read_bytes(get(m, netmsg::payload), &b, sizeof b);
            g_sent.push_back(b);
        });
    }
    void TearDown() override {
        gcall<entry::capture_post_logic_statics_dtor>(ctx);
        gcall<entry::replicated_sim_file_statics_dtor>(ctx);
        GuestFixture::TearDown();
    }
    std::vector<u32> words_;
    void word(u32 v) { words_.push_back(v); }
    void fword(float f) { words_.push_back(f2u(f)); }
    // The level data: the unused word, the anchors, the targets; `length` cuts the stream short.
    u32 level(const std::vector<Anchor>& as, const std::vector<Target>& ts, i32 anchor_count, i32 target_count) {
        words_.clear();
        word(0);
        word(u32(anchor_count));
        for (const Anchor& a : as) {
            word(1), word(a.id), word(a.definition), fword(a.x), fword(a.y), fword(a.z), word(a.side);
        }
        word(u32(target_count));
        for (const Target& t : ts) {
            word(1), word(t.param), fword(t.x), fword(t.y), fword(t.z), word(t.object_id);
        }
        for (u32 i = 0; i < words_.size(); ++i) wr32(BUF + 4 * i, words_[i]);
        stream_test::make_memstream(MS, BUF, 4 * u32(words_.size()), true);
        return 4 * u32(words_.size());
    }
    void load(const std::vector<Anchor>& as, const std::vector<Target>& ts) {
        level(as, ts, i32(as.size()), i32(ts.size()));
        gcall<entry::dispatch_load>(ctx, MS);
    }
    std::vector<u32> values(u32 list) {
        std::vector<u32> out;
        for (u32 n = get(list, dlist::head); n != 0; n = get(n, dlist_node::next)) out.push_back(get(n, dlist_node::value));
        return out;
    }
    u32 timer(u32 id) { return id_table_find(entry::sector_timer_table, id, false, Flavour::game); }
    void chain() {
        flow_registry::RegistryFile f;
        f.start(3);
        f.type(CAT_ANCHOR, 1).entry(ANCHOR_DEF, 1).ref_prop(P_ANCHOR_LINK, LINK, 0);
        f.type(CAT_LINK, 1).entry(LINK, 1).ref_prop(P_LINK_REF, REFERENCE, 0);
        f.type(CAT_REFERENCE, 2).entry(FAMILY, 0).entry(REFERENCE, 0, FAMILY);
        flow_registry::load(ctx, f);
    }
    u32 sector_at(u32 k, u32 id, u32 side, bool boosted) {
        const u32 s = SEC + k * 0x100;
        guest_fill(s, 0, sector::size);
        set(s, sector::id, id);
        set(s, sector::side, side);
        set(s, sector::boosted, u8(boosted ? 1 : 0));
        id_table_init(ctx, s + sector::links, 2);
        key0_table_insert(ctx, entry::sector_table, s);
        return s;
    }
    u32 post(u32 k, u32 id, u32 team, float contest, u32 second_team) {
        const u32 p = OBJ + 0x400 * k;
        two_base_object_put(p, VT, ID_VT, id);
        set(p, rsim::team, team);
        set(p, cpost::contested_timer, contest);
        set(p, cpost::capturing_team, second_team);
        id_table_insert(ctx, entry::objective_table, p, Flavour::id_vbase);
        return p;
    }
    // The generator's next fraction is exactly `half_b` / 2^31 (first word 0, second `b`).
    void seed_draw(u32 b) {
        set(entry::rng_second, game_rng::a, 0u);
        set(entry::rng_second, game_rng::b, b);
    }
};

// Both lists end in reverse stream order, the records as read; the timers follow with the image's
// intervals in their given order while no settings record is current.
TEST_F(SideDispatchTest, LoadReadsRecordsAndMakesTheTimers) {
    entry::cfg_record_current.set(0);
    load({{11, 0x77, 1, 2, 3, 0}, {12, 0x78, 4, 5, 6, 1}}, {{0x99, 7, 8, 9, 21}, {0x9A, 1, 1, 1, 999}});
    EXPECT_EQ(get(MS, memstream::position), get(MS, memstream::capacity));
    const std::vector<u32> as = values(entry::dispatch_anchor_list), ts = values(entry::dispatch_target_list);
    ASSERT_EQ(as.size(), 2u);
    ASSERT_EQ(ts.size(), 2u);
    EXPECT_EQ(rd32(as[0]), 12u);
    EXPECT_EQ(rd32(as[1]), 11u);
    EXPECT_EQ(rd32(as[1] + 20), 0x77u);
    EXPECT_EQ(rdf(as[0] + 8), 5.0f);
    EXPECT_EQ(rd32(as[0] + 16), 1u);
    EXPECT_EQ(rd32(ts[0] + 16), 999u);
    EXPECT_EQ(rd32(ts[1]), 0x99u);
    EXPECT_EQ(rdf(ts[1] + 12), 9.0f);
    EXPECT_EQ(rd32(ts[1] + 16), 21u);
    EXPECT_EQ(entry::dispatch_timers_created.get(), 1u);
    for (u32 id : {TIMER0, TIMER1}) {
        const u32 t = timer(id);
        ASSERT_NE(t, 0u);
        EXPECT_EQ(get(t, st::vtable), u32{entry::side_dispatch_timer_vtable});
        EXPECT_EQ(get(t, st::active), 1u);
        EXPECT_EQ(get(t, st::group_mask), 8u);
        EXPECT_EQ(get(t, st::min_interval), 40.0f);
        EXPECT_EQ(get(t, st::max_interval), 20.0f);
    }
    // A second load keeps the timers it has.
    const u32 t0 = timer(TIMER0);
    load({}, {});
    EXPECT_EQ(timer(TIMER0), t0);
    EXPECT_EQ(get(entry::sector_timer_table, idtab::count), 2u);
}

// With a settings record the bounds are ordered.
TEST_F(SideDispatchTest, SettingsRecordOrdersTheIntervals) {
    guest_fill(CFG, 0, cfg::size);
    entry::cfg_record_current.set(CFG);
    gcall<entry::dispatch_timers_create>(ctx);
    const u32 t = timer(TIMER1);
    ASSERT_NE(t, 0u);
    EXPECT_EQ(get(t, st::min_interval), 20.0f);
    EXPECT_EQ(get(t, st::max_interval), 40.0f);
    entry::cfg_record_current.set(0);
}

// Counts past what the stream holds are cut to it, a negative count is none, other versions keep
// the defaults; with the pool empty every record is read and dropped, and no timer is made.
TEST_F(SideDispatchTest, LoadBoundsCountsAndSurvivesAnEmptyPool) {
    struct Case {
        const char* what;
        std::vector<Anchor> as;
        std::vector<Target> ts;
        i32 anchors, targets;
        bool pool;
        u32 want_anchors, want_targets;
    };
    // The huge count is cut to the 14 words left after it: the first anchor reads true, the
    // second takes the target count for its version, the rest find the stream at its end.
    const Case cases[] = {
        {"huge anchor count", {{11, 0, 1, 2, 3, 0}}, {{0x99, 7, 8, 9, 21}}, 0x7FFFFFFF, 1, true, 14, 0},
        {"negative counts", {}, {}, -5, -1, true, 0, 0},
        {"empty pool", {{11, 0, 1, 2, 3, 0}}, {{0x99, 7, 8, 9, 21}}, 1, 1, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const u32 pool = entry::flow_pool.get();
        if (!c.pool) entry::flow_pool.set(0);
        level(c.as, c.ts, c.anchors, c.targets);
        gcall<entry::dispatch_load>(ctx, MS);
        EXPECT_EQ(get(MS, memstream::position), get(MS, memstream::capacity));
        EXPECT_EQ(values(entry::dispatch_anchor_list).size(), c.want_anchors);
        EXPECT_EQ(values(entry::dispatch_target_list).size(), c.want_targets);
        EXPECT_EQ(entry::dispatch_timers_created.get(), c.pool ? 1u : 0u);
        entry::flow_pool.set(pool);
        gcall<entry::dispatch_clear>(ctx);
    }
    // A record of another version is its version word alone.
    wr32(BUF, 0), wr32(BUF + 4, 1), wr32(BUF + 8, 7), wr32(BUF + 12, 1), wr32(BUF + 16, 3);
    stream_test::make_memstream(MS, BUF, 20, true);
    gcall<entry::dispatch_load>(ctx, MS);
    const std::vector<u32> as = values(entry::dispatch_anchor_list), ts = values(entry::dispatch_target_list);
    ASSERT_EQ(as.size(), 1u);
    ASSERT_EQ(ts.size(), 1u);
    EXPECT_EQ(rd32(as[0]), 999u);
    EXPECT_EQ(rd32(as[0] + 16), 2u);
    EXPECT_EQ(rd32(ts[0] + 16), 999u);
    EXPECT_EQ(get(MS, memstream::position), 20u);
}

// Each target's weight as seen from side 0: by its team object first, else its sector.
TEST_F(SideDispatchTest, TargetWeightsFollowWhatTheyName) {
    sector_at(0, 101, 1, false);  // held by the other side
    sector_at(1, 102, 2, true);   // neutral, boosted
    sector_at(2, 103, 2, false);  // neutral
    sector_at(3, 104, 0, false);  // held by the running side
    sector_at(4, 105, 0, true);   // held, boosted
    post(0, 201, 1, 0.0f, 0);     // the other side's object
    post(1, 202, 0, 2.0f, 1);     // ours, contested by the other side
    post(2, 203, 4, 0.0f, 0);     // neutral object
    post(3, 204, 0, 0.0f, 0);     // ours, quiet
    post(4, 205, 4, 1.0f, 3);     // neutral, contested by the other side
    struct Case {
        u32 id;
        float want;
    };
    const Case cases[] = {{999, W_NEUTRAL},  {101, W_OPPOSED},   {102, W_CONTESTED}, {103, W_NEUTRAL},
                          {104, 0.0f},       {105, W_CONTESTED}, {201, W_OPPOSED},   {202, W_CONTESTED},
                          {203, W_NEUTRAL},  {204, 0.0f},        {205, W_CONTESTED}, {777, 0.0f}};
    std::vector<Target> ts;
    for (const Case& c : cases) ts.push_back({0, 0, 0, 0, c.id});
    load({}, ts);
    gcall<entry::side_dispatch_run>(ctx, 0u);
    for (u32 t : values(entry::dispatch_target_list)) {
        const u32 id = rd32(t + 16);
        for (const Case& c : cases) {
            if (c.id == id) {
                EXPECT_EQ(rdf(t + 20), c.want) << "object " << id;
            }
        }
    }
    EXPECT_EQ(get(entry::dispatch_candidate_list, dlist::count), 0u);
    EXPECT_TRUE(g_sent.empty());  // no start point: no dispatch
}

// Two equal weights with the draw landing on their boundary: the first target in stream order
// goes; the body carries both positions, the reference and the start point's id.
TEST_F(SideDispatchTest, BoundaryDrawPicksTheFirstTargetAndSendsTheBody) {
    chain();
    load({{31, ANCHOR_DEF, 1, 2, 3, 1}}, {{0, 10, 11, 12, 999}, {0, 20, 21, 22, 999}});
    seed_draw(0x80000000u);  // a fraction of exactly one half
    gcall<entry::side_dispatch_by_id>(ctx, TIMER1);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0], (DispatchBody{{1, 2, 3}, {10, 11, 12}, REFERENCE, 31}));
    EXPECT_EQ(get(entry::dispatch_candidate_list, dlist::count), 0u);
    // Another timer's id dispatches nothing; side 0 has no start point.
    gcall<entry::side_dispatch_by_id>(ctx, 0x1234u);
    gcall<entry::side_dispatch_by_id>(ctx, TIMER0);
    EXPECT_EQ(g_sent.size(), 1u);
    // A start point whose definition leads nowhere sends nothing.
    gcall<entry::dispatch_clear>(ctx);
    load({{32, 0x5555, 1, 2, 3, 1}}, {{0, 10, 11, 12, 999}});
    gcall<entry::side_dispatch_run>(ctx, 1u);
    EXPECT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(get(entry::dispatch_candidate_list, dlist::count), 0u);
}

// Of three start points of a side the last two in stream order take part; the lower one goes,
// the higher one under the settings record with the code; one start point goes whatever its height.
TEST_F(SideDispatchTest, StartPointChoice) {
    load({{1, 0, 0, 0.0f, 0, 0}, {2, 0, 0, 9.0f, 0, 0}, {3, 0, 0, 4.0f, 0, 0}, {4, 0, 0, 7.0f, 0, 1}}, {});
    entry::cfg_record_current.set(0);
    EXPECT_EQ(rd32(gcall<entry::dispatch_anchor_pick>(ctx, 0u)), 3u);
    EXPECT_EQ(rd32(gcall<entry::dispatch_anchor_pick>(ctx, 1u)), 4u);
    EXPECT_EQ(gcall<entry::dispatch_anchor_pick>(ctx, 2u), 0u);
    guest_fill(CFG, 0, cfg::size);
    set(CFG, cfg::key, 0x2EFEB5u);
    entry::cfg_record_current.set(CFG);
    EXPECT_EQ(rd32(gcall<entry::dispatch_anchor_pick>(ctx, 0u)), 2u);
    entry::cfg_record_current.set(0);
}

// Clearing empties both lists and destroys the timers it made; before they exist it leaves the
// timer table alone, even a timer under a dispatch timer's id.
TEST_F(SideDispatchTest, ClearLeavesForeignTimersAlone) {
    const u32 t = gcall<entry::cxx_operator_new>(ctx, st::size);
    gcall<entry::element_ctor>(ctx, t);
    set(t, st::id, TIMER0);
    gcall<entry::element_enable>(ctx, t);
    gcall<entry::dispatch_clear>(ctx);
    EXPECT_EQ(timer(TIMER0), t);
    gcall<entry::element_release_id>(ctx, TIMER0);
    gcall<entry::cxx_operator_delete>(ctx, t);
    load({{11, 0, 1, 2, 3, 0}}, {{0x99, 7, 8, 9, 21}});
    ASSERT_NE(timer(TIMER1), 0u);
    gcall<entry::dispatch_clear>(ctx);
    EXPECT_EQ(get(entry::dispatch_anchor_list, dlist::count), 0u);
    EXPECT_EQ(get(entry::dispatch_target_list, dlist::count), 0u);
    EXPECT_EQ(get(entry::dispatch_anchor_list, dlist::head), 0u);
    EXPECT_EQ(timer(TIMER1), 0u);
    EXPECT_EQ(timer(TIMER0), 0u);
    EXPECT_EQ(entry::dispatch_timers_created.get(), 0u);
}

// At level start the side whose start point the session records as destroyed stops dispatching;
// without a session store nothing changes.
TEST_F(SideDispatchTest, DestroyedStartPointStopsItsSide) {
    guest_fill(STORE, 0, sstore::size);
    gcall<entry::removed_id_set_add>(ctx, STORE, 500000u);
    load({{500000, 0, 0, 0, 0, 0}, {500001, 0, 0, 0, 0, 1}}, {});
    entry::session_msg_manager.set(0);
    gcall<entry::dispatch_disable_lost_sides>(ctx);
    EXPECT_EQ(get(timer(TIMER0), st::active), 1u);
    entry::session_msg_manager.set(STORE);
    gcall<entry::dispatch_disable_lost_sides>(ctx);
    EXPECT_EQ(get(timer(TIMER0), st::active), 0u);
    EXPECT_EQ(get(timer(TIMER1), st::active), 1u);
    entry::session_msg_manager.set(0);
}
}  // namespace side_dispatch_test
