// The HUD record: construction (ids from the table, slots, handlers, the panel), the setters'
// change bits with the store-if-changed rules and their bounds, the binding to an entity, the
// lookup by object id and the release.
#include <gtest/gtest.h>
#include <vector>
#include "game/flow/catalogue/entries.h"
#include "game/hud/entries.h"
#include "game/hud/hud_containers.h"
#include "game/hud/hud_record.h"
#include "game/hud/weapon_panel.h"
#include "game/libcxx/entries.h"
#include "game/math/dlist.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "tests/hud/notify_fixture.h"

namespace hud_record_unit_test {
namespace {
using namespace notify_test;

constexpr float EPSILON = 0.01f, MARGIN = 0.05f, ROUND_BIAS = 0.5f;
constexpr u32 TABLE = 0x09200000u, ENTITY = 0x09201000u;
constexpr u32 PLAYER_VT = 0x09202010u, PLAYER = 0x09202100u;  // a player object of the id table
constexpr u32 PLAYER_ID = 12, RECORD_INDEX_AT = 92;
constexpr u32 ENTITY_KIND = 4;
constexpr u32 ENTITY_VT = 0x09201800u, ENTITY_ROOT = 0x100;

class HudRecordTest : public NotifyFixture {
protected:
    u32 rec = 0;
    void SetUp() override {
        NotifyFixture::SetUp();
        image_table_put(entry::hud_value_snap_margin.addr, {bits(MARGIN), bits(EPSILON)});
        image_table_put(entry::hud_round_bias.addr, {bits(ROUND_BIAS)});
        // The bound entity: a type whose case in the image's kind table is the vehicle rule, and
        // no vehicle record, so its kind is 4.
        const std::vector<u32> kinds(27, 0x08B2F7F4u);
        image_table_put(entry::hud_kind_table, kinds.data(), (u32)kinds.size());
        put_word(ENTITY_VT - 16, ENTITY_ROOT);
        set(ENTITY, oroot::vtable, ENTITY_VT);
        set(ENTITY + ENTITY_ROOT, oroot::flags, 0x8004u);
        rec = gcall<entry::cxx_operator_new>(ctx, hudrec::size);
        set(TABLE, hudtab::records, rec);
        set(TABLE, hudtab::count, 1u);
        set(TABLE, hudtab::next_id, 5u);
        entry::hud_record_table.set(TABLE);
        gcall<entry::hud_record_construct>(ctx, rec);
    }
    u32 bit(u32 n) const { return rd32(rec + hudrec::changes + 4 * (n / 32)) >> (n % 32) & 1u; }
    void clear_bits() {
        for (u32 w = 0; w < hudrec::CHANGE_WORDS; ++w) wr32(rec + hudrec::changes + 4 * w, 0u);
    }
    u32 set_bits() const {
        u32 n = 0;
        for (u32 i = 0; i < 160; ++i) n += bit(i);
        return n;
    }
    i32 int_slot(u32 i) const { return (i32)rd32(get(rec, hudrec::int_data) + 4 * i); }
    float float_slot(u32 i) const { return rdf(get(rec, hudrec::float_data) + 4 * i); }
};

TEST_F(HudRecordTest, ConstructionFillsTheRecord) {
    EXPECT_EQ(get(rec, hudrec::id), 5u);
    EXPECT_EQ(get(TABLE, hudtab::next_id), 6u);
    EXPECT_EQ(gcall<entry::hud_record_next_id>(ctx), 6u);
    EXPECT_EQ(get(rec, hudrec::float_count), 24u);
    EXPECT_EQ(get(rec, hudrec::int_count), 62u);
    EXPECT_EQ(rd32(rec + hudrec::handlers + 4), 13u);
    EXPECT_EQ(set_bits(), 0u);
    for (u32 i = 0; i < 62; ++i) EXPECT_EQ(int_slot(i), 0) << i;
    for (const u32 w : {hudrec::weapon_a, hudrec::weapon_b}) EXPECT_EQ(get(rec + w, wpanel::state), -1) << "the panel's idle";
    EXPECT_EQ(get(rec, hudrec::target_id), 999u);
    EXPECT_EQ(rd16(get(rec, hudrec::target_text)), 0u);
    const u32 handlers = get(rec, hudrec::handler_data);
    EXPECT_EQ(rd32(handlers), entry::hud_cmd_print_kind1.addr);
    EXPECT_EQ(rd32(handlers + 4 * 4), entry::hud_cmd_print_centre.addr);
    EXPECT_EQ(rd32(handlers + 4 * 12), entry::hud_cmd_print_target_name.addr);
    EXPECT_EQ(get(get(entry::notify_panel_list, dlist::head), dlist_node::value), rec + hudrec::panel);
    gcall<entry::hud_record_destruct>(ctx, rec);
    EXPECT_EQ(get(entry::notify_panel_list, dlist::count), 0u);
    entry::hud_record_table.set(0u);
    EXPECT_EQ(gcall<entry::hud_record_next_id>(ctx), 0u);
}

TEST_F(HudRecordTest, SettersRaiseTheSlotsBitOnlyOnARealChange) {
    gcall<entry::hud_set_int>(ctx, rec, 3u, 0u);  // the value it holds
    EXPECT_EQ(set_bits(), 0u);
    gcall<entry::hud_set_int>(ctx, rec, 3u, 7u);
    EXPECT_EQ(bit(60 + 3), 1u);
    EXPECT_EQ(set_bits(), 1u);
    clear_bits();
    gcall<entry::hud_set_float>(ctx, rec, 2u, EPSILON / 2);  // below the threshold: not stored
    EXPECT_EQ(float_slot(2), 0.0f);
    EXPECT_EQ(set_bits(), 0u);
    gcall<entry::hud_set_float>(ctx, rec, 23u, 1.0f);
    EXPECT_EQ(float_slot(23), 1.0f);
    EXPECT_EQ(bit(36 + 23), 1u);
    EXPECT_EQ(set_bits(), 1u);
    clear_bits();
    // Above the upper bound: the bound is stored and the change reported every time.
    for (int round = 0; round < 2; ++round) {
        gcall<entry::hud_set_int_clamped>(ctx, rec, 61u, 7u, 0u, 5u);
        EXPECT_EQ(int_slot(61), 5);
        EXPECT_EQ(bit(60 + 61), 1u);
        clear_bits();
    }
    gcall<entry::hud_set_float_clamped>(ctx, rec, 0u, 0.97f, 0.0f, 1.0f);  // within the margin of the top
    EXPECT_EQ(float_slot(0), 1.0f);
    gcall<entry::hud_set_float_clamped>(ctx, rec, 0u, 0.5f, 0.0f, 1.0f);
    EXPECT_EQ(float_slot(0), 0.5f);
    EXPECT_EQ(bit(36), 1u);
    // An index past the slots stops the game instead of writing beyond them.
    EXPECT_NE(fatal_message_of([&] { gcall<entry::hud_set_int>(ctx, rec, 62u, 1u); }).find("past the record's 62 slots"),
              std::string::npos);
}

TEST_F(HudRecordTest, StoreIfChangedRules) {
    const u32 w = text(u"");
    wr32(w, 7u);
    EXPECT_EQ(gcall<entry::value_set_int>(ctx, w, 7u), 0u);
    EXPECT_EQ(gcall<entry::value_set_int_clamped>(ctx, w, 7u, 0u, 5u), 0u);
    EXPECT_EQ(gcall<entry::value_set_int_clamped>(ctx, w, 0xFFFFFFFEu, 0u, 5u), 1u);  // -2: the lower bound
    EXPECT_EQ(rd32(w), 0u);
    wrf(w, 2.0f);
    EXPECT_EQ(gcall<entry::value_set_float>(ctx, w, 2.0f + EPSILON / 2), 0u);
    EXPECT_EQ(rdf(w), 2.0f);
    EXPECT_EQ(gcall<entry::value_set_float_clamped>(ctx, w, 0.02f, 0.0f, 1.0f), 1u);  // near the bottom
    EXPECT_EQ(rdf(w), 0.0f);
}

TEST_F(HudRecordTest, BindingResetsTheEntitysValues) {
    wrf(ENTITY + 12, -2.6f);
    entry::net_session_networked.set(1);
    set(rec, hudrec::countdown, 4.0f);
    set(rec, hudrec::target_id, 17u);
    gcall<entry::hud_record_bind>(ctx, rec, ENTITY);
    EXPECT_EQ(int_slot(0), (i32)ENTITY_KIND);
    EXPECT_EQ(int_slot(26), 1);
    EXPECT_EQ(int_slot(21), -3);  // rounded away from zero by the image's constant
    EXPECT_EQ(get(rec, hudrec::countdown), 0.0f);
    EXPECT_EQ(get(rec, hudrec::target_id), 999u);
    EXPECT_EQ(set_bits(), 3u);  // slots 0, 21 and 26 changed; the zeros were zeros already
}

TEST_F(HudRecordTest, FindTakesTheRecordThePlayerObjectNamesWhenItLiesInTheTable) {
    EXPECT_EQ(gcall<entry::hud_record_find>(ctx, PLAYER_ID), 0u);  // no such object yet
    gcall<entry::controller_file_statics_ctor>(ctx);  // the player objects' table, as the start-up makes it
    put_word(PLAYER_VT - 12, 0);  // the object is its own root
    put_words(PLAYER, {PLAYER_VT, PLAYER_ID, 0});
    put_word(PLAYER + RECORD_INDEX_AT, 0);
    id_table_insert(ctx, entry::global_id_table, PLAYER, Flavour::shared);
    EXPECT_EQ(gcall<entry::hud_record_find>(ctx, PLAYER_ID), rec);
    EXPECT_EQ(gcall<entry::hud_record_find>(ctx, 999u), 0u);
    put_word(PLAYER + RECORD_INDEX_AT, 1);  // past the table's one record
    EXPECT_EQ(gcall<entry::hud_record_find>(ctx, PLAYER_ID), 0u);
    put_word(PLAYER + RECORD_INDEX_AT, 0xFFFFFFFFu);  // a negative index as well
    EXPECT_EQ(gcall<entry::hud_record_find>(ctx, PLAYER_ID), 0u);
    put_word(PLAYER + RECORD_INDEX_AT, 0);
    put_word(PLAYER + 8, oroot::REMOVING);  // an object on its way out is passed over
    EXPECT_EQ(gcall<entry::hud_record_find>(ctx, PLAYER_ID), 0u);
    put_word(PLAYER + 8, 0);
    entry::hud_record_table.set(0u);
    EXPECT_EQ(gcall<entry::hud_record_find>(ctx, PLAYER_ID), 0u);
}

TEST_F(HudRecordTest, ClearingTheNoticesEmptiesEveryUnpinnedChannel) {
    const u32 p = rec + hudrec::panel;
    post(p, 9, text(u"wide"));
    post(p, 3, text(u"three"));
    post(p, npanel::KIND_CENTRE, text(u"c"), ITEM_FORMAT, 0, 1.0f, ITEM_ARGUMENT);
    gcall<entry::hud_record_clear_notices>(ctx, rec);
    EXPECT_FALSE(showing(p, 9) || showing(p, 3) || showing(p, npanel::KIND_CENTRE));
}
}  // namespace
}  // namespace hud_record_unit_test
