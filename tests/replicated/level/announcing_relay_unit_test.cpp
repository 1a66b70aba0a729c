// The announcing relay: which spawn records its frame update offers itself to (one record, a
// quarter of all, a quarter of one side), the range test of the offer, the stop once a record is
// held, the withdrawal when no message can be had, and its own block word.
#include <algorithm>
#include <vector>
#include "game/flow/level/entries.h"
#include "game/gameobjects/paths/paths.h"
#include "game/logic/kind_c/entries.h"
#include "game/objects/registry/registry.h"
#include "game/players/records/entries.h"
#include "game/players/records/player_record_base.h"
#include "game/replicated/level/entries.h"
#include "game/replicated/level/spawner.h"
#include "tests/gameobjects/paths/path_fixture.h"
#include "tests/support/image_table.h"

namespace replicated_level_announcing_relay_unit_test {
namespace {
using namespace path_test;

constexpr u32 RELAY_AT = 40, LINKED_AT = 56, TAG_AT = 172;
// Doubles for classes that are not built: the post part's notices, the spawn records' activity
// test and the units' position query.
constexpr u32 FN = S + 0x9000;
constexpr u32 POST_NOTIFY = FN, POST_ACTIVE = FN + 0x10, REC_ACTIVE = FN + 0x20, UNIT_POSITION = FN + 0x30;
constexpr u32 REC_VT = S + 0x7100, UNIT_VT = S + 0x7200;
constexpr u32 RECORDS = S + 0xC000, REC_SIZE = 0x100;
constexpr u32 UNITS = S + 0x14000, UNIT_SIZE = 0x40;
constexpr Field<u32, 200> REC_IS_ACTIVE;  // past the fields the relay reads
constexpr Field<float, 16> UNIT_POS;

class AnnouncingRelayTest : public PathFixture {
protected:
    void SetUp() override {
        PathFixture::SetUp();
        entry::announcing_relay_colour_scale.set(1.0f / 255.0f);
        entry::relay_colour_scale.set(1.0f / 255.0f);
        entry::beacon_delay_a.set(1.0f / 2147483648.0f);
        entry::beacon_delay_b.set(2.0f);
        gcall<entry::relay_statics_ctor>(ctx);
        gcall<entry::announcing_relay_statics_ctor>(ctx);
        const u32 vt = entry::announcing_relay_vtable, rvt = entry::announcing_relay_relay_vtable;
        const u32 lvt = entry::announcing_relay_linked_vtable, tvt = entry::announcing_relay_tag_vtable;
        // The image's tables: where each part finds the others, the table of tables, the offer's
        // slot and the relay part's ownership answer.
        image_table_put(vt - 16, {TAG_AT, LINKED_AT});
        image_table_put(vt + 0x30, {guest_entry_address(entry::announcing_relay_announce)});
        image_table_put(rvt - 16, {LINKED_AT - RELAY_AT, TAG_AT - RELAY_AT});
        image_table_put(rvt + relay::VT_OWNS_LINKED.bytes, {guest_entry_address(entry::announcing_relay_owns_linked_from_relay)});
        image_table_put(lvt - 12, {post::size});
        image_table_put(entry::announcing_relay_vtt + 4, {vt, lvt, tvt, rvt, rvt, tvt, lvt, tvt, lvt, tvt, 0, 0, lvt, tvt});
        for (const VOff slot : {VT_ACTIVATE, VT_DEACTIVATE, VT_ON_ACTIVATED, VT_ON_DEACTIVATING})
            image_table_put(lvt + slot.bytes, {POST_NOTIFY});
        image_table_put(lvt + path_slot::active.bytes, {POST_ACTIVE});
        register_double(POST_NOTIFY, [](CpuContext&, u32) {});
        register_double(POST_ACTIVE, [](CpuContext& c, u32) { c.v0() = 1; });
        // The spawn records' table comes from their file's start-up; the units' class is not built.
        gcall<entry::auto_player_statics_ctor>(ctx);
        id_table_init(ctx, entry::entity_id_table, 3);
        put_word(REC_VT + 0x3C, REC_ACTIVE);
        register_double(REC_ACTIVE, [](CpuContext& c, u32) { c.v0() = get(c.a0(), REC_IS_ACTIVE); });
        put_words(UNIT_VT - 16, {0, 0});
        put_word(UNIT_VT + 0x14, UNIT_POSITION);
        register_double(UNIT_POSITION, [](CpuContext& c, u32) { c.v0() = UNIT_POS.at(c.a0()); });
    }
    u32 make(u32 id) { return gcall<entry::announcing_relay_create>(ctx, id) - LINKED_AT; }
    // Record `n` (id 100 + n) of team `team`; its unit (id 500 + n) stands at x.
    u32 record(u32 n, u32 team, float x) {
        const u32 r = RECORDS + n * REC_SIZE, u = UNITS + n * UNIT_SIZE;
        guest_fill(r, 0, REC_SIZE);
        put_word(r, REC_VT);
        put_word(r + 4, 100 + n);
        set(r, prb::controlled, 500 + n);
        set(r, prb::team, team);
        set(r, REC_IS_ACTIVE, 1u);
        id_table_insert(ctx, entry::spawner_table, r, Flavour::game);
        guest_fill(u, 0, UNIT_SIZE);
        put_word(u, UNIT_VT);
        put_word(u + 4, 500 + n);
        set(u, UNIT_POS, x);
        id_table_insert(ctx, entry::entity_id_table, u, Flavour::id_vbase);
        return r;
    }
    // The record ids the last frame's offers went to.
    std::vector<u32> frame(u32 o) {
        g_sent.clear();
        gcall<entry::announcing_relay_update>(ctx, o);
        std::vector<u32> to;
        for (const Sent& s : g_sent) {
            EXPECT_EQ(s.kind, 0x3Fu);
            to.push_back(s.to);
        }
        EXPECT_EQ(get(entry::spawner_table, idtab::walks), 0u);
        return to;
    }
};

TEST_F(AnnouncingRelayTest, ConstructionAndTables) {
    const u32 o = make(7000);
    EXPECT_EQ(get(o, beacon::vtable), u32{entry::announcing_relay_vtable});
    EXPECT_EQ(rd32(o + RELAY_AT), u32{entry::announcing_relay_relay_vtable});
    EXPECT_EQ(rd32(o + LINKED_AT), u32{entry::announcing_relay_linked_vtable});
    EXPECT_EQ(rd32(o + TAG_AT), u32{entry::announcing_relay_tag_vtable});
    EXPECT_EQ(get(o + LINKED_AT, oroot::type_id), 0x802Fu);
    EXPECT_EQ(get(o, beacon::engaged_id), OBJECT_ID_NONE);
    EXPECT_EQ(get(o + RELAY_AT, relay::sender_id), OBJECT_ID_NONE);
    EXPECT_EQ(id_table_find(entry::offer_arrival_table, 7000, false, Flavour::shared), o);
    for (const auto& [type, want] : {std::pair{0x802Fu, 1u}, {0x3Au, 1u}, {0x802Eu, 1u}, {0x802Cu, 1u}, {0x8030u, 0u}})
        EXPECT_EQ(gcall<entry::announcing_relay_is_type>(ctx, o, type), want) << std::hex << type;
    gcall<entry::announcing_relay_delete_from_relay>(ctx, o + RELAY_AT);
    EXPECT_EQ(id_table_find(entry::offer_arrival_table, 7000, false, Flavour::shared), 0u);
}

TEST_F(AnnouncingRelayTest, ModesChooseRecordsByQuarterAndSide) {
    for (u32 n = 0; n < 8; ++n) record(n, n % 4, 0.0f);  // ids 100..107: id & 3 = n & 3; side = team & 1
    const u32 o = make(7100);
    set(o, beacon::range_unlimited, 1u);
    // Mode 0: the one target record every frame, the counter untouched.
    set(o, beacon::target_id, 105u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(frame(o), std::vector<u32>{105});
    EXPECT_EQ(get(o, beacon::scan_phase), 0u);
    // Modes 1-3: the counter runs 1, 2, 3, 0; a record is reached when its id & 3 matches.
    struct Case {
        u32 mode;
        std::vector<std::vector<u32>> frames;  // sorted record ids per frame, counter 1, 2, 3, 0
    } cases[] = {
        {1, {{101, 105}, {102, 106}, {103, 107}, {100, 104}}},
        {2, {{}, {102, 106}, {}, {100, 104}}},
        {3, {{101, 105}, {}, {103, 107}, {}}},
        {7, {{}, {}, {}, {}}},
    };
    for (const Case& c : cases) {
        set(o, beacon::mode, c.mode);
        set(o, beacon::scan_phase, 0u);
        for (const auto& want : c.frames) {
            auto got = frame(o);
            std::sort(got.begin(), got.end());
            EXPECT_EQ(got, want) << "mode " << c.mode;
        }
    }
}

TEST_F(AnnouncingRelayTest, RangeAndTheHeldRecord) {
    const u32 o = make(7200);
    set(o + LINKED_AT, pnode::x, 10.0f);
    struct Case {
        float unit_x, radius;
        u32 unlimited;
        bool offered;
    } cases[] = {
        {13.0f, 3.0f, 0, true},  {13.5f, 3.0f, 0, false}, {10.0f, 0.0f, 0, true},
        {10.5f, 0.0f, 0, false}, {90.0f, 0.0f, 1, true},
    };
    const u32 r = record(1, 0, 0.0f);
    set(o, beacon::target_id, 101u);
    for (const Case& c : cases) {
        set(UNITS + UNIT_SIZE, UNIT_POS, c.unit_x);
        set(o, beacon::offer_radius, c.radius);
        set(o, beacon::range_unlimited, c.unlimited);
        EXPECT_EQ(frame(o).size(), c.offered ? 1u : 0u) << c.unit_x << " " << c.radius;
    }
    // A record without a unit or an inactive one gets nothing.
    set(o, beacon::range_unlimited, 1u);
    set(r, REC_IS_ACTIVE, 0u);
    EXPECT_TRUE(frame(o).empty());
    set(r, REC_IS_ACTIVE, 1u);
    set(r, prb::controlled, OBJECT_ID_NONE);
    EXPECT_TRUE(frame(o).empty());
    set(r, prb::controlled, 501u);
    // Held: the scan still offers to the first candidate of the quarter, then stops.
    record(5, 0, 0.0f);
    set(o, beacon::mode, 1u);
    set(o, beacon::engaged_id, 4242u);
    EXPECT_EQ(frame(o).size(), 1u);
}

TEST_F(AnnouncingRelayTest, WithdrawalWaitsForAMessageAndBlockWord) {
    const u32 o = make(7300);
    record(2, 1, 0.0f);
    set(o, beacon::engaged_id, 102u);
    std::vector<u32> taken;
    for (u32 m; (m = gcall<entry::netmsg_acquire>(ctx, 1u, 0u, 0u, 0u)) != 0;) taken.push_back(m);
    gcall<entry::announcing_relay_release>(ctx, o);
    EXPECT_EQ(get(o, beacon::engaged_id), 102u) << "kept for a later try";
    for (const u32 m : taken) gcall<entry::netmsg_release>(ctx, m);
    g_sent.clear();
    gcall<entry::announcing_relay_release>(ctx, o);
    EXPECT_EQ(get(o, beacon::engaged_id), OBJECT_ID_NONE);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].kind, 0x40u);
    EXPECT_EQ(g_sent[0].to, 102u);
    EXPECT_EQ(g_sent[0].words.at(1), 7300u);
    // Its own word 0, then the beacon's block (version 2).
    stream_over(BUF_SIZE);
    gcall<entry::announcing_relay_save>(ctx, o, STREAM);
    EXPECT_EQ(rd32(BUF), 0u);
    EXPECT_EQ(rd32(BUF + 4), 2u);
}
}  // namespace
}  // namespace replicated_level_announcing_relay_unit_test
