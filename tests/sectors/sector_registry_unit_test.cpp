// The sector registry on the real flow pool, tables and memory streams: every record version,
// the link versions, the file version, the game-type filter, the home sectors, the stronger side,
// counts that run past the stream, a full pool, duplicate ids, clearing the module, removing
// one sector with the peers told, and pruning the source sectors near a base a side has taken.
#include <bit>
#include <vector>
#include "game/engine/entries.h"
#include "game/flow/entry/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/sectors/entries.h"
#include "game/sectors/sector.h"
#include "game/libcxx/entries.h"
#include "game/math/dlist.h"
#include "game/math/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/sides/objects/entries.h"
#include "game/teams/board/board.h"
#include "game/teams/board/entries.h"
#include "game/teams/turnmode/entries.h"
#include "tests/engine/stream_fixture.h"
#include "tests/sectors/sector_fixture.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/stub_table.h"
#include "tests/support/team_accounts_start.h"
#include "tests/support/image_table.h"

namespace sector_registry_test {
constexpr u32 MS = 0x09400000u, BUF = 0x09401000u;

// The little-endian bytes of a level's sector data, as Python's struct packs them.
struct Bytes {
    std::vector<u8> b;
    Bytes& u32_(u32 v) {
        for (int i = 0; i < 4; ++i) b.push_back(u8(v >> (8 * i)));
        return *this;
    }
    Bytes& f32_(float v) { return u32_(std::bit_cast<u32>(v)); }
    Bytes& u16_(u16 v) {
        b.push_back(u8(v));
        b.push_back(u8(v >> 8));
        return *this;
    }
    Bytes& u8_(u8 v) {
        b.push_back(v);
        return *this;
    }
};

// One sector record of `version` with the given id, side word, group bits and flags; the fields
// a version lacks are left out.
void sector_record(Bytes& o, u32 version, u32 id, u32 side, u32 group, u8 source, std::vector<std::pair<u32, float>> links = {},
                   u32 mask = 0xFFFFFFFFu) {
    o.u32_(version).u32_(id);
    if (version >= 3) o.u8_(1);
    o.f32_(1.0f).f32_(2.0f).f32_(3.0f).u32_(side).u32_(group).u8_(source).u8_(1).u32_(0xA0 + id).u32_(0xB0 + id);
    if (version >= 2) o.u16_(11).u16_(12).u16_(13).u16_(14);
    if (version >= 3) o.u32_(4).u32_(3);
    if (version >= 4) o.u32_(1);
    if (version >= 5) o.u32_(mask);
    o.u32_(u32(links.size()));
    for (auto [n, w] : links) o.u32_(1).u32_(n).f32_(w);
}

class SectorRegistryTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        // The image's own data this test does not give, which no rule finds here: stood in, as zeros.
        image_data_stand_in(entry::session_mode_byte);
        use_real_heap();
        pool_ = sector_fixture::flow_pool_open(ctx, "SectorRegistryTest");
        stream_test::install_stream_tables();
        gcall<entry::sector_statics_ctor>(ctx);
        entry::session_game_type.set(0);
    }
    // Loads `o` (file version 1 with its records when `records` is given).
    void load(const Bytes& o) {
        guest_write_bytes(BUF, o.b.data(), u32(o.b.size()));
        stream_test::make_memstream(MS, BUF, u32(o.b.size()), true);
        gcall<entry::sectors_load>(ctx, MS);
    }
    u32 find(u32 id) { return gcall<entry::id_table_find_key0>(ctx, entry::sector_table, id, 1u); }
    u32 source(u32 id) { return gcall<entry::id_table_find_key0>(ctx, entry::source_sector_table, id, 1u); }
    u32 count() { return get(entry::sector_table, idtab::count); }
    u32 read_at() { return get(MS, memstream::position); }
    u32 pool_ = 0;
};

// Each record version reads its own fields: version 1 takes a team code for the side, the
// events, kind and category and team word come with later versions, and every version below 5
// keeps the sector in every game type.
TEST_F(SectorRegistryTest, EveryRecordVersionReadsItsFields) {
    Bytes o;
    o.u32_(1).u32_(9);
    const u32 codes[] = {0, 1, 2, 3, 7};
    const u32 v1_sides[] = {0, 1, 0, 1, 2};
    for (u32 i = 0; i < 5; ++i) sector_record(o, 1, 10 + i, codes[i], 0, 0);
    for (u32 v = 2; v <= 5; ++v) sector_record(o, v, 20 + v, 1, 0, 0, {}, 0x1u);
    load(o);
    EXPECT_EQ(read_at(), u32(o.b.size())) << "every byte read";
    for (u32 i = 0; i < 5; ++i) {
        const u32 s = find(10 + i);
        ASSERT_NE(s, 0u) << i;
        EXPECT_EQ(get(s, sector::side), v1_sides[i]) << "code " << codes[i];
        EXPECT_EQ(get(s, sector::event_on_change), 0xFFFFu);
        EXPECT_EQ(get(s, sector::kind), 3u);
        EXPECT_EQ(get(s, sector::enabled), 0u);
        EXPECT_EQ(get(s, sector::param_a), 0xA0u + 10 + i);
        EXPECT_EQ(get(s, sector::param_b), 0xB0u + 10 + i);
        EXPECT_EQ(get(s, sector::y), 2.0f);
    }
    struct Want {
        u32 version, events, kind, category, team_word, mask;
        u8 enabled;
    };
    const Want wants[] = {{2, 11, 3, 0, 2, 0xFFFFFFFFu, 0}, {3, 11, 4, 3, 2, 0xFFFFFFFFu, 1}, {4, 11, 4, 3, 1, 0xFFFFFFFFu, 1},
                          {5, 11, 4, 3, 1, 0x1u, 1}};
    for (const Want& w : wants) {
        SCOPED_TRACE(w.version);
        const u32 s = find(20 + w.version);
        ASSERT_NE(s, 0u);
        EXPECT_EQ(get(s, sector::side), 1u);
        EXPECT_EQ(get(s, sector::event_on_change), w.events);
        EXPECT_EQ(get(s, sector::event_on_side1), w.events + 3);
        EXPECT_EQ(get(s, sector::kind), w.kind);
        EXPECT_EQ(get(s, sector::category), w.category);
        EXPECT_EQ(get(s, sector::team_word), w.team_word);
        EXPECT_EQ(get(s, sector::game_type_mask), w.mask);
        EXPECT_EQ(get(s, sector::enabled), w.enabled);
    }
}

// Links of version 1 enter the sector's link set (a second link to one neighbour stays out); a
// link of another version reads only its version word. A file of another version has no sectors.
TEST_F(SectorRegistryTest, LinkVersionsAndFileVersion) {
    Bytes o;
    o.u32_(1).u32_(1);
    sector_record(o, 5, 40, 0, 0, 0, {{41, 0.5f}, {42, 2.0f}, {41, 9.0f}});
    o.u32_(2);  // a second version of link: nothing more is read
    // The sector's link count says four; the last is the version-2 one.
    o.b[o.b.size() - 4 - 3 * 12 - 4] = 4;
    load(o);
    const u32 s = find(40);
    ASSERT_NE(s, 0u);
    const u32 links = s + sector::links;
    EXPECT_EQ(get(links, idtab::count), 2u);
    const u32 l41 = gcall<entry::id_table_find_key0>(ctx, links, 41u, 1u);
    ASSERT_NE(l41, 0u);
    EXPECT_EQ(get(l41, sector_link::weight), 0.5f) << "the first link to a neighbour stays";
    EXPECT_EQ(read_at(), u32(o.b.size()));

    gcall<entry::sectors_clear>(ctx);
    Bytes other;
    other.u32_(2).u32_(1);
    sector_record(other, 5, 50, 0, 0, 0);
    load(other);
    EXPECT_EQ(count(), 0u);
    EXPECT_EQ(read_at(), 4u);
}

// A link to no neighbour (999) is never a repeat: every such link stays, while a second link to
// a real neighbour still stays out.
TEST_F(SectorRegistryTest, LinksToNoNeighbourAreAllKept) {
    struct Case {
        const char* what;
        std::vector<std::pair<u32, float>> links;
        u32 kept;
    };
    const Case cases[] = {
        {"two links to no neighbour", {{999, 1.0f}, {999, 3.0f}}, 2},
        {"no neighbour beside a repeated one", {{41, 0.5f}, {999, 1.0f}, {41, 9.0f}, {999, 3.0f}, {999, 4.0f}}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gcall<entry::sectors_clear>(ctx);
        Bytes o;
        o.u32_(1).u32_(1);
        sector_record(o, 5, 60, 0, 0, 0, c.links);
        load(o);
        const u32 s = find(60);
        ASSERT_NE(s, 0u);
        EXPECT_EQ(get(s + sector::links, idtab::count), c.kept);
        EXPECT_EQ(read_at(), u32(o.b.size()));
    }
}

// The game type keeps only the sectors whose mask has its bit (out of both tables); the capturable
// home-group sectors name their side's home; a second sector with a taken id stays out of both.
TEST_F(SectorRegistryTest, GameTypeFilterHomeSectorsAndDuplicateIds) {
    entry::session_game_type.set(35);  // bit 3
    Bytes o;
    o.u32_(1).u32_(4);
    sector_record(o, 5, 60, 0, sector::GROUP_HOME, 1, {}, 1u << 3);
    sector_record(o, 5, 61, 1, sector::GROUP_HOME, 1, {}, 1u << 2);
    sector_record(o, 5, 62, 1, sector::GROUP_HOME, 0, {}, 1u << 3);
    sector_record(o, 5, 60, 1, 0, 1, {}, 1u << 3);
    load(o);
    EXPECT_EQ(count(), 2u);
    EXPECT_EQ(find(61), 0u);
    EXPECT_EQ(source(61), 0u) << "a filtered source sector leaves the source table too";
    EXPECT_EQ(get(find(60), sector::side), 0u) << "the first sector with the id stays";
    EXPECT_EQ(get(entry::source_sector_table, idtab::count), 1u);
    EXPECT_EQ(rd32(entry::side_home_sector), 60u);
    EXPECT_EQ(rd32(entry::side_home_sector + 4), 62u);

    gcall<entry::sectors_clear>(ctx);
    EXPECT_EQ(count(), 0u);
    EXPECT_EQ(get(entry::source_sector_table, idtab::count), 0u);
    EXPECT_EQ(rd32(entry::side_home_sector), 999u);
    EXPECT_EQ(rd32(entry::side_home_sector + 4), 999u);
}

// The stronger side and its ratio, only while the session asks for them. Each side's share of
// the session's count limit comes from its team account's units: 3:1 of 40 is 30/10, 100:1 of 10
// rounds to 10/0, 1:1 of 20 is 10/10.
TEST_F(SectorRegistryTest, StrongerSideFromTheShares) {
    team_accounts_start(ctx);
    // The image's rounding, stood in for: a rule finds it on the user's image, a test has none.
    entry::team_share_round.set(0.5f);
    struct Case {
        u8 asked;
        u32 units0, units1, limit, s0, s1, side;
        float ratio;
    };
    const Case cases[] = {{1, 3, 1, 40, 30, 10, 0, 3.0f},  {1, 1, 3, 40, 10, 30, 1, 3.0f}, {1, 100, 1, 10, 10, 0, 2, 0.0f},
                          {1, 1, 1, 20, 10, 10, 2, 0.0f}, {0, 3, 1, 40, 30, 10, 2, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.s0 * 100 + c.s1);
        image_data_stand_in(entry::session_mode_byte); entry::session_mode_byte.set(c.asked);
        gcall<entry::session_count_limit_set>(ctx, c.limit);
        u32 made[2] = {};
        for (u32 side = 0; side < 2; ++side) {
            made[side] = gcall<entry::team_account_create>(ctx, 7000 + side);
            set(made[side], account::team, side);
            set(made[side], account::pending, side == 0 ? c.units0 : c.units1);
        }
        ASSERT_EQ(gcall<entry::team_share_of_limit>(ctx, 0u), c.s0);
        ASSERT_EQ(gcall<entry::team_share_of_limit>(ctx, 1u), c.s1);
        Bytes o;
        o.u32_(1).u32_(0);
        load(o);
        EXPECT_EQ(entry::stronger_side.get(), c.side);
        EXPECT_EQ(entry::side_strength_ratio.get(), c.ratio);
        for (const u32 a : made) gcall<entry::team_account_delete>(ctx, a);
    }
    gcall_addr(ctx, guest_entry_address(entry::team_class_static_init_dtor));
}

// A count that runs past the stream reads no record; a record of a newer version ends the file's
// reading there; with the pool empty every record is read and dropped, keeping the stream in step.
TEST_F(SectorRegistryTest, CountsPastTheStreamNewerRecordsAndAFullPool) {
    Bytes past;
    past.u32_(1).u32_(1000);
    sector_record(past, 5, 70, 0, 0, 0);
    load(past);
    EXPECT_EQ(count(), 0u);

    Bytes newer;
    newer.u32_(1).u32_(3);
    sector_record(newer, 5, 71, 0, 0, 0);
    newer.u32_(6);
    sector_record(newer, 5, 72, 0, 0, 0);
    load(newer);
    EXPECT_NE(find(71), 0u);
    EXPECT_EQ(find(72), 0u);
    EXPECT_EQ(count(), 1u);
    gcall<entry::sectors_clear>(ctx);

    entry::flow_pool.set(0u);
    Bytes two;
    two.u32_(1).u32_(2);
    sector_record(two, 5, 73, 0, 0, 0, {{74, 1.0f}});
    sector_record(two, 5, 74, 0, 0, 0, {{73, 1.0f}});
    load(two);
    EXPECT_EQ(count(), 0u);
    EXPECT_EQ(read_at(), u32(two.b.size()));
    entry::flow_pool.set(pool_);
}

// Removing a sector takes it out of both tables and, in a session, tells the peers with a
// 4-byte removal message with flag bit 0 (the layer delivers it here too).
std::vector<u32> g_sent;

TEST_F(SectorRegistryTest, RemovalTellsThePeersInASession) {
    net_message_pool_open(2);
    Bytes o;
    o.u32_(1).u32_(1);
    sector_record(o, 5, 80, 0, 0, 1);
    load(o);
    ASSERT_NE(source(80), 0u);
    // A session is set up: its message handler (the test's own, at an address it hands out) sees
    // what reaches this machine.
    constexpr u32 HANDLER = 0x09081200u;
    g_sent.clear();
    entry::objspatial_in_use.set(HANDLER);
    register_double(HANDLER, [](CpuContext& c, u32) {
        const u32 m = c.a0();
        const u32 body = get(m, netmsg::payload);
        g_sent.insert(g_sent.end(), {get(m, netmsg::kind), get(m, netmsg::id), get(m, netmsg::bits) & 1u,
                                     get(m, netmsg::size), body != 0 ? rd32(body) : 0u});
    });
    gcall<entry::team_object_unregister>(ctx, 80u);
    EXPECT_EQ(find(80), 0u);
    EXPECT_EQ(source(80), 0u);
    EXPECT_EQ(g_sent, (std::vector<u32>{0x80B8, 0, 1, 4, 80}));
    gcall<entry::team_object_unregister>(ctx, 80u);
    EXPECT_EQ(g_sent.size(), 5u) << "an absent sector sends nothing";
}

// A base falling to a side prunes the home-group source sectors it is nearest to: only when the
// base's side is the value given, and the side's state is set for the side that value maps to.
// The pruned sector leaves both tables although the source table was being walked.
TEST_F(SectorRegistryTest, SourcesNearALostBaseArePruned) {
    entry::sector_base_far_sq.set(100.0f);  // stands in for the image's range
    struct Case {
        u32 value, side_state;
        bool pruned;
    };
    // The word goes to the per-side state as it is: 2 marks the third slot, 3 names none.
    constexpr u32 NO_SIDE = 99;
    for (const Case c : {Case{0, 0, false}, Case{2, 2, false}, Case{3, NO_SIDE, false}, Case{1, 1, true}}) {
        SCOPED_TRACE(c.value);
        gcall<entry::sectors_clear>(ctx);
        for (u32 side = 0; side < 3; ++side) wr32(entry::side_status + 4 * side, 0);  // as a level starts
        Bytes o;
        o.u32_(1).u32_(4);
        sector_record(o, 3, 60, 1, sector::GROUP_HOME, 0);  // from version 3 the records are bases
        sector_record(o, 2, 70, 0, sector::GROUP_HOME, 1);
        sector_record(o, 2, 71, 0, 1, 1);                   // a source outside the home group
        sector_record(o, 2, 72, 0, sector::GROUP_HOME, 1);
        load(o);
        ASSERT_NE(source(70), 0u);
        gcall<entry::sector_sources_prune>(ctx, c.value);
        // The word's side is marked beaten (state 2), and no other side's state moves.
        for (u32 side = 0; side < 3; ++side)
            EXPECT_EQ(rd32(entry::side_status + 4 * side), side == c.side_state ? 2u : 0u) << "side " << side;
        EXPECT_EQ(source(70) == 0, c.pruned);
        EXPECT_EQ(find(70) == 0, c.pruned);
        EXPECT_EQ(source(72) == 0, c.pruned);
        EXPECT_NE(source(71), 0u);
        EXPECT_NE(find(60), 0u) << "the base itself stays";
        EXPECT_EQ(get(entry::source_sector_table, idtab::count), c.pruned ? 1u : 3u) << "marked nodes purged after the walk";
    }
}
}  // namespace sector_registry_test
