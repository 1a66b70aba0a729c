// Sectors kept in step with team objects of the posts' table (laid out as capture posts, by hand,
// with the few methods their class table answers here at the test's own addresses) on the real
// flow pool: a source sector for a post registered during play, one sector refreshed from its
// post, the full resynchronisation (sources spawned and lost, vanished objects reported on every
// pass), the push back to the posts at level start, and the messages addressed to a sector's
// post, each sending the sector's state to the peers.
#include <gtest/gtest.h>
#include <vector>
#include "game/flow/level/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/sectors/containers.h"
#include "game/sectors/entries.h"
#include "game/sectors/sector.h"
#include "game/logic/core/entries.h"
#include "game/libcxx/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/teamed_base.h"
#include "game/replicated/base/replicated.h"
#include "game/replicated/level/capture_post.h"
#include "game/replicated/level/entries.h"
#include "tests/players/records/two_base_object.h"
#include "tests/sectors/sector_fixture.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/stub_table.h"
#include "tests/support/assumed_c_image_data.h"

namespace sector_sync_test {
constexpr u32 OBJ = 0x09500000u, OBJ_STRIDE = 0x400, MSG = 0x09510000u, BODY = 0x09510100u, FN = 0x09512000u;
constexpr u32 VT = 0x09514000u, ID_VT = 0x09514800u;
// An object's block past its parts: the answer of its active test, then its position.
constexpr u32 ACTIVE_AT = 0x300, POSITION_AT = 0x310, ID_PART = 0x100, PLACE_PART = 0x200;
constexpr u32 HANDLER = 0x09081200u;

// What reached this machine's message handler: kind, then the body's words (id and side for a
// state, the id for a removal).
std::vector<std::vector<u32>> g_sent;
std::vector<u32> g_state_calls;
void note_state_call(CpuContext& c, u32) { g_state_calls.push_back(c.a0()); }
void active_test(CpuContext& c, u32) { c.v0() = rd32(c.a0() - ID_PART + ACTIVE_AT); }
void position_of(CpuContext& c, u32) { c.v0() = c.a0() - PLACE_PART + POSITION_AT; }

class SectorSyncTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        g_sent.clear();
        g_state_calls.clear();
        pool_ = sector_fixture::flow_pool_open(ctx, "SectorSyncTest");
        assumed_c_image_data_stand_in();
        gcall<entry::replicated_sim_file_statics_ctor>(ctx);
        // The image's descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::capture_post_descriptor);
        gcall<entry::capture_post_logic_statics_ctor>(ctx);  // the posts' table
        put_word(ID_VT + 0x3C, FN + 0x3C);
        register_double(FN + 0x3C, active_test);
        put_word(VT + 0x14, FN + 0x14);
        register_double(FN + 0x14, position_of);
        // The activation calls of a state bit that changes (nothing to do for them here).
        for (const u32 off : {0x1Cu, 0x20u, 0x24u, 0x28u}) put_word(ID_VT + off, FN + off);
        register_double(FN + 0x1C, note_state_call);
        register_double(FN + 0x20, note_state_call);
        register_double(FN + 0x24, note_state_call);
        register_double(FN + 0x28, note_state_call);
        const u32 all_teams = 0xFu;
        image_bytes_put(entry::team_mask.addr, reinterpret_cast<const u8*>(&all_teams), 4);
        gcall<entry::sector_statics_ctor>(ctx);
        net_message_pool_open(8);
        entry::objspatial_in_use.set(HANDLER);
        register_double(HANDLER, [](CpuContext& c, u32) {
            const u32 m = c.a0();
            const u32 body = get(m, netmsg::payload);
            std::vector<u32> got{get(m, netmsg::kind)};
            if (body != 0) got.push_back(rd32(body));
            if (body != 0 && get(m, netmsg::kind) == 0x80B7) got.push_back(rd32(body + 28));
            g_sent.push_back(got);
        });
        entry::mode_flags.set(0);
    }
    void TearDown() override {
        gcall<entry::capture_post_logic_statics_dtor>(ctx);
        gcall<entry::replicated_sim_file_statics_dtor>(ctx);
        GuestFixture::TearDown();
    }
    // A post `id` of team code `team` with the flag word, group bits and the words a sector reads,
    // switched on, at (1, 2, 3), in the posts' table.
    u32 post(u32 id, u32 team, u32 flags, u32 group = 1) {
        const u32 p = OBJ + OBJ_STRIDE * made_++;
        two_base_object_put(p, VT, ID_VT, id);
        set(p, rsim::team, team);
        set(p, cpost::flags, flags);
        set(p + ID_PART, tbase::team, group);
        set(p, rsim::item, 0x1111u);
        set(p, rsim::group, 0x2222u);
        set(p, cpost::start_side, 1u);
        set(p, cpost::tick_timer, 4.5f);
        set(p, cpost::spare_float, 2.0f);
        set(p, cpost::kind, 4u);
        set(p, cpost::status, 3u);
        active(p, true);
        for (u32 i = 0; i < 3; ++i) wrf(p + POSITION_AT + 4 * i, 1.0f + u32_to_f32(i));
        id_table_insert(ctx, entry::objective_table, p, Flavour::id_vbase);
        return p;
    }
    void active(u32 p, bool on) { wr32(p + ACTIVE_AT, on ? 1u : 0u); }
    u32 made_ = 0;
    // A sector of the level (no source) for `id`, from the pool.
    u32 level_sector(u32 id, u32 side, u32 group) {
        const u32 s = gcall<entry::flow_pool_alloc>(ctx, sector::size);
        gcall<entry::sector_init>(ctx, s);
        set(s, sector::id, id);
        set(s, sector::side, side);
        set(s, sector::group_mask, group);
        set(s, sector::enabled, u8{1});
        key0_table_insert(ctx, entry::sector_table, s);
        return s;
    }
    u32 find(u32 id) { return key0_table_find(entry::sector_table, id); }
    u32 source(u32 id) { return key0_table_find(entry::source_sector_table, id); }
    u32 pool_ = 0;
};

// A post registered during play gets a source sector in both tables with its state: the flag
// word says capturable and source, the team code gives the side, the spare level the boost. A
// second registration, an id no post has and an empty pool add nothing. A refresh copies the
// post's changes into its sector.
TEST_F(SectorSyncTest, RegisteredPostGetsASourceSectorAndRefreshes) {
    const u32 p = post(500, 3, cpost::HIDDEN);
    gcall<entry::team_object_register>(ctx, 500u);
    const u32 s = find(500);
    ASSERT_NE(s, 0u);
    EXPECT_EQ(source(500), s);
    struct Field {
        const char* what;
        u32 got, want;
    };
    const auto check = [&](std::initializer_list<Field> fields) {
        for (const Field& f : fields) EXPECT_EQ(f.got, f.want) << f.what;
    };
    check({{"enabled", get(s, sector::enabled), 1},
           {"capturable", get(s, sector::capturable), 1},
           {"boosted", get(s, sector::boosted), 1},
           {"source", get(s, sector::is_source), 1},
           {"side", get(s, sector::side), 1},
           {"team word", get(s, sector::team_word), 1},
           {"param a", get(s, sector::param_a), 0x2222},
           {"param b", get(s, sector::param_b), 0x1111},
           {"group", get(s, sector::group_mask), 1},
           {"kind", get(s, sector::kind), 4},
           {"category", get(s, sector::category), 3}});
    EXPECT_EQ(get(s, sector::progress), 4.5f);
    const u32 count = get(entry::sector_table, idtab::count);
    gcall<entry::team_object_register>(ctx, 500u);
    gcall<entry::team_object_register>(ctx, 501u);
    post(502, 0, cpost::HIDDEN);
    entry::flow_pool.set(0u);
    gcall<entry::team_object_register>(ctx, 502u);
    entry::flow_pool.set(pool_);
    EXPECT_EQ(get(entry::sector_table, idtab::count), count);

    set(p, cpost::flags, cpost::PLAYERS_ONLY);
    set(p, rsim::team, 0u);
    set(p, cpost::spare_float, 0.0f);
    set(p, cpost::status, 7u);
    active(p, false);
    gcall<entry::sector_refresh_from_object>(ctx, 500u);
    check({{"enabled", get(s, sector::enabled), 0},
           {"capturable", get(s, sector::capturable), 0},
           {"boosted", get(s, sector::boosted), 0},
           {"source", get(s, sector::is_source), 0},
           {"side", get(s, sector::side), 0},
           {"category", get(s, sector::category), 7}});
}

// The full resynchronisation: a source post without a sector gets one, a plain post without one
// is ignored; a sector of the current mode whose post is gone is switched off and reported on
// every pass but stays, while a source sector whose post is gone leaves both tables; a source
// sector takes its post's position; sectors of other modes are left alone.
TEST_F(SectorSyncTest, ResyncFollowsTheWorld) {
    entry::mode_flags.set(1u);
    post(600, 1, cpost::HIDDEN);
    post(601, 1, 0);
    const u32 lost = level_sector(700, 0, 1);
    const u32 other_mode = level_sector(701, 0, 2);
    // A source whose post is deleted: reported (as any sector of the mode) and removed.
    const u32 gone = post(602, 1, cpost::HIDDEN);
    gcall<entry::team_object_register>(ctx, 602u);
    id_table_remove(ctx, entry::objective_table, gone, Flavour::id_vbase);
    const std::vector<std::vector<u32>> reports[] = {{{0x80B8, 700}, {0x80B8, 602}}, {{0x80B8, 700}}};
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        g_sent.clear();
        gcall<entry::sectors_sync_from_world>(ctx);
        ASSERT_NE(find(600), 0u);
        EXPECT_NE(source(600), 0u);
        EXPECT_EQ(get(find(600), sector::x), 1.0f);
        EXPECT_EQ(get(find(600), sector::z), 3.0f);
        EXPECT_EQ(find(601), 0u);
        EXPECT_EQ(find(700), lost) << "a level sector stays";
        EXPECT_EQ(get(lost, sector::enabled), 0u);
        EXPECT_EQ(get(other_mode, sector::enabled), 1u);
        EXPECT_EQ(find(602), 0u);
        EXPECT_EQ(source(602), 0u);
        EXPECT_EQ(g_sent, reports[pass]);
    }
    EXPECT_EQ(get(entry::sector_table, idtab::walks), 0u);
    EXPECT_EQ(get(entry::objective_table, idtab::walks), 0u);
}

// At level start each post takes its sector's side as a team code, its progress, and its state
// bit where the two disagree on being switched on.
TEST_F(SectorSyncTest, PushWritesSectorsBackToThePosts) {
    const u32 on = post(800, 0, 0), off = post(801, 0, 0), lone = post(802, 0, 0);
    active(off, false);
    const u32 s_on = level_sector(800, 1, 1), s_off = level_sector(801, 2, 1);
    set(s_on, sector::enabled, u8{0});
    set(s_on, sector::progress, 1.5f);
    set(on + ID_PART, oroot::flags, get(rsim_object_part(on), oroot::flags) | oroot::STATE_ON);
    gcall<entry::sectors_push_to_world>(ctx);
    EXPECT_EQ(get(on, rsim::team), 1u);
    EXPECT_EQ(get(off, rsim::team), 4u) << "a neutral sector leaves its post without a team";
    EXPECT_EQ(get(lone, rsim::team), 0u) << "no sector: untouched";
    EXPECT_EQ(get(on, cpost::tick_timer), 1.5f);
    EXPECT_EQ(get(rsim_object_part(on), oroot::flags) & oroot::STATE_ON, 0u) << "switched off as its sector is";
    EXPECT_NE(get(rsim_object_part(off), oroot::flags) & oroot::STATE_ON, 0u) << "switched on as its sector is";
    (void)s_off;
}

// Messages to a sector's post: 3 and 4 switch it on and off, 0x800C gives it the side its body
// names (not when the body is missing or too short); each refreshes the sector from its post and
// sends its state. A message for an id with no sector does nothing.
TEST_F(SectorSyncTest, MessagesToAPostRefreshAndSend) {
    post(900, 0, 0);
    const u32 s = level_sector(900, 0, 1);
    struct Case {
        const char* what;
        u16 kind;
        std::vector<u32> body;
        u32 size;
        u32 want_side, want_enabled;
        bool sends;
    };
    const Case cases[] = {
        {"switched off", 4, {}, 0, 0, 0, true},
        {"switched on", 3, {}, 0, 0, 1, true},
        {"owner with body", 0x800C, {77, 1}, 8, 1, 1, true},
        {"owner without body", 0x800C, {}, 0, 0, 1, true},
        {"owner, short body", 0x800C, {77}, 4, 0, 1, true},
        {"another kind", 0x8013, {}, 0, 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_sent.clear();
        guest_fill(MSG, 0, netmsg::record_size);
        for (u32 i = 0; i < c.body.size(); ++i) wr32(BODY + 4 * i, c.body[i]);
        set(MSG, netmsg::route, 900u);
        set(MSG, netmsg::kind, c.kind);
        set(MSG, netmsg::size, c.size);
        set(MSG, netmsg::payload, c.size != 0 ? BODY : 0u);
        ctx.v0() = 5;
        gcall<entry::sector_handle_message>(ctx, MSG);
        EXPECT_EQ(ctx.v0(), 0u);
        EXPECT_EQ(get(s, sector::side), c.want_side);
        EXPECT_EQ(get(s, sector::enabled), c.want_enabled);
        const std::vector<std::vector<u32>> want = c.sends ? std::vector<std::vector<u32>>{{0x80B7, 900, c.want_side}} : std::vector<std::vector<u32>>{};
        EXPECT_EQ(g_sent, want);
    }
    set(MSG, netmsg::route, 901u);
    set(MSG, netmsg::kind, u16{3});
    g_sent.clear();
    gcall<entry::sector_handle_message>(ctx, MSG);
    EXPECT_TRUE(g_sent.empty());
}
// A base switched off first prunes the home sources near it that its side loses: when the base
// is such a source itself it is gone after the pruning (reported removed), and nothing more is
// written to it or sent about its state.
TEST_F(SectorSyncTest, ABaseThatPrunesItselfIsLeftAlone) {
    entry::sector_base_far_sq.set(100.0f);  // stands in for the image's range
    post(910, 1, cpost::HIDDEN, sector::GROUP_HOME);
    gcall<entry::team_object_register>(ctx, 910u);
    const u32 s = find(910);
    ASSERT_NE(s, 0u);
    ASSERT_EQ(get(s, sector::category), sector::CATEGORY_BASE);
    guest_fill(MSG, 0, netmsg::record_size);
    set(MSG, netmsg::route, 910u);
    set(MSG, netmsg::kind, u16{4});
    gcall<entry::sector_handle_message>(ctx, MSG);
    EXPECT_EQ(find(910), 0u);
    EXPECT_EQ(source(910), 0u);
    EXPECT_EQ(g_sent, (std::vector<std::vector<u32>>{{0x80B8, 910}}));
}
}  // namespace sector_sync_test
