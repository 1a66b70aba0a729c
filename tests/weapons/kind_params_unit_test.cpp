// A weapon kind's tuning record and the class side's list of them, on the real heap, id tables
// and item spawn: the per-owner spawn limit over spawned objects and vehicle companions, the
// stale-event check with its two time slots, the tier getters, and the list's announcements,
// routing and readers, each with a payload too short to read.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/entities/ground_vehicle/entries.h"
#include "game/flow/session/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/players/ref_slot.h"
#include "game/session/messages/entries.h"
#include "game/weapons/entries.h"
#include "game/weapons/kind_params.h"
#include "tests/replicated_physics/items/item_spawn_fixture.h"

namespace weapons_kind_params_unit_test {
namespace {
using namespace item_test;
namespace kp = kind_param;
namespace cp = carried_params;

// The layout is fixed by hand. Test object i starts at T + 0x200 * i, and the class tables begin
// at T + 0x8000 with four words just below them, so 63 objects fit before the two areas meet. The
// id part at 0x100 and the model part at 0x140 both lie inside one stride.
constexpr u32 T = 0x09D00000u;
constexpr u32 OBJ = T, OBJ_VT = T + 0x8000, ROOT_VT = T + 0x8100, D_REMOVE = T + 0x8200, D_HIT = T + 0x8210;
constexpr u32 MSG = T + 0x9000, PAY = T + 0x9100, OUT = T + 0x9200;
constexpr u32 OBJ_STRIDE = 0x200, ID_AT = 0x100, MODEL_AT = 0x140;
constexpr u32 KIND = 0x0033AF38u;  // the empty pickup kind: a spawn of it makes nothing
constexpr u32 COMPANION_KIND = 0xC56C8EFDu, OWNER = 4100;

// The tests fill this by position, so the field order matters: {2, 1.0f, false, 77} is id 2, full
// health, not departing, owner 77. A field put in the middle would shift the meaning of every
// longer initializer.
struct Obj {
    u32 id;
    float health = 1.0f;
    bool removing = false;
    u32 owner = OWNER, kind = KIND;
};

// Holds one tuning record and builds test objects in guest memory. The two class slots that matter
// are doubles that write to g_log, so a test reads what the limit did as a list of strings rather
// than from the objects.
class KindParams : public ItemFixture {
protected:
    void SetUp() override {
        ItemFixture::SetUp();
        // The spawned objects' table comes from the item file's statics (run by the item
        // fixture); the vehicle companions' from theirs.
        // The image's class descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::ground_companion_type_descriptor);
        gcall<entry::vehicle_companion_register_ctor>(ctx);
        // A test class for the objects the tables hold: its id part and its model part lie at
        // fixed distances; removing one notes its id and marks it.
        put_words(OBJ_VT - 16, {ID_AT, MODEL_AT});
        // Every root slot gets a harmless double first and the removal slot is put in after. In
        // the other order the fill would write over a removal slot lying in these 0x80 bytes.
        for (u32 off = 0; off < 0x80; off += 4) put_word(ROOT_VT + off, M_ZERO);
        put_word(ROOT_VT + VT_REMOVE.bytes, D_REMOVE);
        put_word(OBJ_VT + 8, D_HIT);
        // Setting REMOVING is part of the behaviour under test: the limit skips departing objects,
        // so a second enforcement goes on to the next id instead of logging the same object twice.
        register_double(D_REMOVE, [](CpuContext& c, u32) {
            g_log.push_back("removed " + std::to_string(get(c.a0(), oroot::id)));
            set(c.a0(), oroot::flags, get(c.a0(), oroot::flags) | oroot::REMOVING);
        });
        // The logged id comes from the hit's own slot, not from the object that was hit, so "hit
        // 40 ..." shows whom the hit names as its instigator.
        register_double(D_HIT, [](CpuContext& c, u32) {
            const u32 s = c.a1();
            g_log.push_back("hit " + std::to_string(get(s, ref_slot::instigator)) + " " +
                            std::to_string(get(s, ref_slot::amount)) + " " + std::to_string(get(s, ref_slot::flags)));
        });
        rec = gcall<entry::cxx_operator_new>(ctx, kp::size);
        // The arguments after the record are key 0 and slot 3. No definition stands behind key 0,
        // so the record starts with its defaults, among them a spawn limit of -1.
        gcall<entry::kind_params_init>(ctx, rec, 0u, 3u);
    }
    // Objects are rebuilt at the same addresses from case to case, so a test that loops must clear
    // the id table before calling this again, or the table would still hold entries for memory
    // that is being refilled.
    u32 put_obj(u32 i, const Obj& o, u32 table) {
        const u32 a = OBJ + OBJ_STRIDE * i;
        guest_fill(a, 0, OBJ_STRIDE);
        put_word(a, OBJ_VT);
        put_word(a + ID_AT, ROOT_VT);
        set(a + ID_AT, oroot::id, o.id);
        if (o.removing) set(a + ID_AT, oroot::flags, oroot::REMOVING);
        put_float(a + MODEL_AT + 40, o.health);
        put_word(a + 84, o.kind);
        // The owner is written at both offsets, so the same test object can be filed in either
        // table, whichever of the two places the walk reads.
        put_word(a + 176, o.owner);
        put_word(a + 316, o.owner);
        id_table_insert(ctx, table, a, Flavour::id_vbase);
        return a;
    }
    // A message of `kind` with a payload of `size` bytes (0: none) stamped `time`.
    void message(u16 kind, u32 size, float time) {
        // Only the message record is cleared here. The payload area keeps whatever an earlier call
        // left in it, so a test that depends on other payload bytes being zero has to fill PAY
        // itself. With size 0 the payload pointer is null as well.
        guest_fill(MSG, 0, netmsg::record_size);
        set(MSG, netmsg::kind, kind);
        put_float(MSG + 8, time);
        set(MSG, netmsg::size, size);
        set(MSG, netmsg::payload, size != 0 ? PAY : 0u);
    }
    // A launch event 0x807D of the test kind for OWNER, with the time-slot selector.
    void launch(float time, u8 selector) {
        message(0x807D, 60, time);
        guest_fill(PAY, 0, 80);
        put_word(PAY + 8, KIND);
        put_word(PAY + 12, OWNER);
        put_word(PAY + 16, OWNER);
        wr8(PAY + 24, selector);
    }
    u32 handle(u32 r) { return gcall<entry::kind_params_handle_message>(ctx, r, u32{MSG}); }
    void session_value(i32 v) {
        // The session is marked as networked so that the tier getters take the remote value set
        // next.
        entry::net_session_networked.set(1);
        entry::session_value_remote.set((u32)v);
    }
    u32 rec = 0;
};

// ---- The spawn limit ----------------------------------------------------------------------------
TEST_F(KindParams, TheLimitRemovesTheOwnersOldestLiveObjectOnly) {
    struct Case {
        const char* what;
        i32 limit;
        std::vector<Obj> objects;
        u32 owner;
        std::vector<std::string> removed;
    };
    // The owner's live objects of the kind are counted, and when the count is above the limit the
    // one with the lowest id goes, wherever it stands in the list. One call removes one object:
    // ids 7, 3 and 12 over a limit of 1 lose 3 only, though two are in excess. A count equal to
    // the limit removes nothing, and neither does a limit of -1 or the owner id 999.
    const Case cases[] = {
        {"limit 0, one live object", 0, {{5}}, OWNER, {"removed 5"}},
        {"no limit", -1, {{5}, {6}}, OWNER, {}},
        {"three objects over a limit of one", 1, {{7}, {3}, {12}}, OWNER, {"removed 3"}},
        {"other owners and kinds do not count", 1, {{7}, {2, 1.0f, false, 77}, {1, 1.0f, false, OWNER, 0x1234}, {12}}, OWNER,
         {"removed 7"}},
        {"dead and departing objects neither count nor go", 0, {{3, 0.0f}, {4, 1.0f, true}, {9}}, OWNER, {"removed 9"}},
        {"dead and departing objects leave the count at the limit", 1, {{3, 0.0f}, {4, 1.0f, true}, {9}}, OWNER, {}},
        {"the no-owner id", 0, {{5, 1.0f, false, 999}}, 999, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        id_table_clear(ctx, entry::threat_table);
        g_log.clear();
        for (u32 i = 0; i < c.objects.size(); ++i) put_obj(i, c.objects[i], entry::threat_table);
        set(rec, kp::spawn_limit, c.limit);
        gcall<entry::owner_spawn_limit_enforce>(ctx, rec, KIND, c.owner);
        EXPECT_EQ(g_log, c.removed);
        EXPECT_EQ(get(u32{entry::threat_table}, idtab::walks), 0u) << "the walk gives its guard back";
    }
}

TEST_F(KindParams, ACompanionOverTheLimitTakesAHitOfItsWholeHealth) {
    // Both companions keep the default KIND in their kind word although the limit is enforced for
    // COMPANION_KIND. The kind passed in selects the companions' table, and the lower id, 40, is
    // hit for its health of 2.5.
    put_obj(0, {40, 2.5f}, entry::ground_vehicle_companions_by_id);
    put_obj(1, {41, 2.5f}, entry::ground_vehicle_companions_by_id);
    set(rec, kp::spawn_limit, 1);
    gcall<entry::owner_spawn_limit_enforce>(ctx, rec, COMPANION_KIND, OWNER);
    EXPECT_EQ(g_log, (std::vector<std::string>{"hit 40 2.500000 1"}));
    EXPECT_EQ(get(u32{entry::ground_vehicle_companions_by_id}, idtab::walks), 0u);
}

// ---- Stale events -------------------------------------------------------------------------------
TEST_F(KindParams, ALaunchWithTheSameStampIsDroppedUnlessItsSelectorSkipsTheCheck) {
    set(rec, kp::spawn_limit, 0);
    struct Case {
        u8 selector;
        std::vector<std::string> removed;
        float stamp0, stamp1;
    };
    // Each case sends the same launch twice at time 2. With selector 0 or 1 the first launch moves
    // that slot's stamp from 0 to 2, and the second, no newer, is dropped before the limit runs,
    // so only object 5 goes. Selector 2 uses neither slot: both launches reach the limit of 0 and
    // take 5, then 6.
    for (const Case& c : {Case{0, {"removed 5"}, 2.0f, 0.0f}, Case{1, {"removed 5"}, 0.0f, 2.0f},
                          Case{2, {"removed 5", "removed 6"}, 0.0f, 0.0f}}) {
        SCOPED_TRACE(u32{c.selector});
        id_table_clear(ctx, entry::threat_table);
        g_log.clear();
        set(rec, kp::stamp0, 0.0f);
        set(rec, kp::stamp1, 0.0f);
        put_obj(0, {5}, entry::threat_table);
        put_obj(1, {6}, entry::threat_table);
        for (int i = 0; i < 2; ++i) {
            launch(2.0f, c.selector);
            // A dropped launch also answers 1, so the return value can't tell the two apart; the
            // log and the stamps do.
            EXPECT_EQ(handle(rec), 1u);
        }
        EXPECT_EQ(g_log, c.removed);
        EXPECT_EQ(get(rec, kp::stamp0), c.stamp0);
        EXPECT_EQ(get(rec, kp::stamp1), c.stamp1);
    }
}

TEST_F(KindParams, AnotherKindMovesTheFirstStampAndAnswersZero) {
    // The stamp moves even though the record has no use for this kind. Answer 0 means not handled,
    // while an older stamp is answered 1 and leaves the later time in place.
    message(0x8086, 0, 3.0f);
    EXPECT_EQ(handle(rec), 0u);
    EXPECT_EQ(get(rec, kp::stamp0), 3.0f);
    message(0x8086, 0, 1.0f);
    EXPECT_EQ(handle(rec), 1u) << "older: stale";
    EXPECT_EQ(get(rec, kp::stamp0), 3.0f);
}

TEST_F(KindParams, ALimitEventNamesItsKindAndOwner) {
    put_obj(0, {5}, entry::threat_table);
    set(rec, kp::spawn_limit, 0);
    message(0x809C, 16, 1.0f);
    put_word(PAY + 8, KIND);
    put_word(PAY + 12, OWNER);
    EXPECT_EQ(handle(rec), 1u);
    EXPECT_EQ(g_log, (std::vector<std::string>{"removed 5"}));
}

// A payload shorter than what its kind reads is answered as handled and changes nothing.
TEST_F(KindParams, AShortPayloadIsHandledAndDoesNothing) {
    put_obj(0, {5}, entry::threat_table);
    set(rec, kp::spawn_limit, 0);
    for (const auto& [kind, need] : {std::pair<u16, u32>{0x807D, 60}, {0x80BE, 80}, {0x809C, 16}}) {
        SCOPED_TRACE(kind);
        // The sizes tried are no payload and one byte too few. Kind and owner are still written in
        // full and the limit is 0, so a handler that read them regardless would remove object 5.
        // The stamp staying at 0 shows that a short event doesn't use up its time either.
        for (const u32 size : {0u, need - 1}) {
            message(kind, size, 5.0f);
            put_word(PAY + 8, KIND);
            put_word(PAY + 12, OWNER);
            EXPECT_EQ(handle(rec), 1u);
        }
    }
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(get(rec, kp::stamp0), 0.0f);
}

TEST_F(KindParams, ALaunchSetCopiesItsWordsToTheNewItem) {
    set(rec, kp::spawn_limit, -1);
    // The 80 bytes are just enough: the three floats start at 68 and the last ends at 80. The
    // limit is off so that the launch removes nothing.
    message(0x80BE, 80, 1.0f);
    guest_fill(PAY, 0, 80);
    put_word(PAY + 4, 0x1111u);
    put_word(PAY + 8, 0x2222u);
    put_word(PAY + 16, 999u);
    put_word(PAY + 52, 0xABCDu);
    put_word(PAY + 64, 0x5151u);
    for (u32 i = 0; i < 3; ++i) put_float(PAY + 68 + 4 * i, 1.5f + (float)i);
    const u32 before = get(u32{entry::threat_table}, idtab::count);
    EXPECT_EQ(handle(rec), 1u);
    ASSERT_EQ(get(u32{entry::threat_table}, idtab::count), before + 1);
    u32 item = 0;
    {
        IdLiveWalk walk(ctx, entry::threat_table, true, Flavour::id_vbase);
        item = walk.next();
    }
    ASSERT_NE(item, 0u);
    EXPECT_EQ(rd32(item + 88), 0xABCDu);
    EXPECT_EQ(rd32(item + 192), 0x5151u);
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(rdf(item + 196 + 4 * i), 1.5f + (float)i);
}

// ---- Tiers --------------------------------------------------------------------------------------
TEST_F(KindParams, TheTierPicksTheFirstThirdOrMiddleField) {
    for (u32 i = 0; i < 3; ++i) {
        put_float(rec + kp::group_a + 4 * i, 10.0f + (float)i);
        put_float(rec + kp::group_b + 4 * i, 20.0f + (float)i);
        put_word(rec + kp::group_count + 4 * i, 30 + i);
        put_float(rec + kp::group_c + 4 * i, 40.0f + (float)i);
    }
    // Only 0 and 2 pick the outer fields; any other value, negative ones included, falls to the
    // middle one. For 5 the getters give 11, 21, 31 and 41.
    for (const auto& [v, field] : {std::pair<i32, u32>{0, 0}, {2, 2}, {1, 1}, {5, 1}, {-1, 1}}) {
        SCOPED_TRACE(v);
        session_value(v);
        EXPECT_EQ(gcall_f<entry::kind_param_tier_a>(ctx, rec), 10.0f + (float)field);
        EXPECT_EQ(gcall_f<entry::kind_param_tier_b>(ctx, rec), 20.0f + (float)field);
        EXPECT_EQ(gcall<entry::kind_param_tier_count>(ctx, rec), 30 + field);
        EXPECT_EQ(gcall_f<entry::kind_param_tier_c>(ctx, rec), 40.0f + (float)field);
    }
}

// A record without a definition keeps its defaults: the limit off, the slot it was made for.
TEST_F(KindParams, ARecordWithoutADefinitionKeepsItsDefaults) {
    EXPECT_EQ(get(rec, kp::id_word), 999);
    EXPECT_EQ(get(rec, kp::slot), 3u);
    EXPECT_EQ(get(rec, kp::spawn_limit), -1);
    EXPECT_EQ(get(rec, kp::mode), 0);
    EXPECT_EQ(get(rec, kp::not_flag85), 0u);
    EXPECT_EQ(get(rec, kp::stamp0), 0.0f);
}

// ---- The class side's list ----------------------------------------------------------------------
class CarriedKindParams : public KindParams {
protected:
    void SetUp() override {
        KindParams::SetUp();
        list = gcall<entry::carried_kind_params_create>(ctx);
    }
    void TearDown() override {
        // The list's records are released first, while the list that points to them still exists,
        // then the list itself, and the heap's fixture is torn down last.
        gcall<entry::carried_kind_params_clear>(ctx, list);
        gcall<entry::cxx_operator_delete>(ctx, list);
        KindParams::TearDown();
    }
    // An announcement of item `key` for the list (bit 0) and slot index (bits 1-2) in `w`.
    u32 announce(u32 w, u32 key, u32 size = 8) {
        message(0x8049, size, 0.0f);
        put_word(PAY, w);
        put_word(PAY + 4, key);
        return gcall<entry::carried_kind_params_handle_message>(ctx, list, u32{MSG});
    }
    u32 primary(u32 i) { return rd32(list + cp::primary + 4 * i); }
    u32 secondary(u32 i) { return rd32(list + cp::secondary + 4 * i); }
    u32 list = 0;
};

TEST_F(CarriedKindParams, AnnouncementsFillAndReplaceTheirSlots) {
    EXPECT_EQ(announce(1u | (2u << 1), 0x33u), 1u);
    ASSERT_NE(secondary(2), 0u) << "the third secondary item";
    EXPECT_EQ(get(secondary(2), kp::key), 0x33u);
    EXPECT_EQ(get(secondary(2), kp::slot), 2u);
    announce(0u, 0x10u);
    const auto before = heap_live_blocks().size();
    // 4 << 1 is 8, whose bits 1-2 are both clear, so the index comes out as 0. One record is freed
    // and one made, which leaves the block count as it was.
    announce(4u << 1, 0x14u);  // the fifth primary item: index 4 keeps two bits, 0
    EXPECT_EQ(get(primary(0), kp::key), 0x14u) << "replaces slot 0";
    EXPECT_EQ(heap_live_blocks().size(), before) << "the old record is released";
    EXPECT_EQ(primary(4), 0u);
    // Too short to read: handled, nothing made.
    EXPECT_EQ(announce(1u, 0x44u, 7), 1u);
    EXPECT_EQ(secondary(0), 0u);
}

TEST_F(CarriedKindParams, ItemEventsGoToTheCurrentSlotsRecord) {
    announce(0u, 0x10u);
    announce(1u | (1u << 1), 0x11u);
    set(list, cp::secondary_index, u8{1});
    for (const u16 kind : {u16{0x807D}, u16{0x8086}, u16{0x809C}}) {
        SCOPED_TRACE(kind);
        struct Case {
            u8 list_byte;
            u32 size;
            float primary_stamp, secondary_stamp;
        };
        // The first payload byte picks the list: 0 the primary, 1 the secondary, and 2 neither.
        // The zeroed payload gives a launch selector 0, so all three kinds show their arrival in
        // stamp0. The list answers 1 even where the record itself would answer 0, as for 0x8086.
        for (const Case& c : {Case{2, 60, 0, 0}, Case{0, 0, 0, 0}, Case{1, 60, 0, 4}, Case{0, 60, 4, 0}}) {
            SCOPED_TRACE(u32{c.list_byte});
            set(primary(0), kp::stamp0, 0.0f);
            set(secondary(1), kp::stamp0, 0.0f);
            message(kind, c.size, 4.0f);
            guest_fill(PAY, 0, 80);
            wr8(PAY, c.list_byte);
            put_word(PAY + 8, KIND);
            EXPECT_EQ(gcall<entry::carried_kind_params_handle_message>(ctx, list, u32{MSG}), 1u);
            EXPECT_EQ(get(primary(0), kp::stamp0), c.primary_stamp);
            EXPECT_EQ(get(secondary(1), kp::stamp0), c.secondary_stamp);
        }
    }
    // A current index past its list names no record.
    set(list, cp::primary_index, u8{12});
    set(list, cp::secondary_index, u8{6});
    EXPECT_EQ(gcall<entry::carried_kind_params_current>(ctx, list, 0u), 0u);
    EXPECT_EQ(gcall<entry::carried_kind_params_current>(ctx, list, 1u), 0u);
    // The event names the secondary list, whose current index is now out of range: it is still
    // answered as handled, with no record to pass it to. The unknown kind after it is answered 0.
    message(0x8086, 60, 9.0f);
    guest_fill(PAY, 0, 80);
    wr8(PAY, 1);
    EXPECT_EQ(gcall<entry::carried_kind_params_handle_message>(ctx, list, u32{MSG}), 1u);
    message(0x1234, 0, 1.0f);
    EXPECT_EQ(gcall<entry::carried_kind_params_handle_message>(ctx, list, u32{MSG}), 0u);
}

TEST_F(CarriedKindParams, TheReaders) {
    announce(0u, 0x10u);
    announce(1u << 1, 0x11u);
    set(list, cp::primary_index, u8{5});
    // With 5 current the other one is slot 0; with 0 current it is slot 1.
    EXPECT_EQ(gcall<entry::carried_kind_params_other_primary>(ctx, list), primary(0));
    EXPECT_EQ(gcall<entry::carried_kind_params_other_primary_index>(ctx, list), 0u);
    set(list, cp::primary_index, u8{0});
    EXPECT_EQ(gcall<entry::carried_kind_params_other_primary>(ctx, list), primary(1));
    EXPECT_EQ(gcall<entry::carried_kind_params_other_primary_index>(ctx, list), 1u);
    // No secondary records: the sum is 0 and the counter stays.
    put_word(OUT, 7);
    EXPECT_EQ(gcall_f<entry::carried_kind_params_tier_b_sum>(ctx, list, u32{OUT}), 0.0f);
    EXPECT_EQ(rd32(OUT), 7u);
    // The mode search reports the lowest matching index; no match leaves the byte.
    for (const u32 i : {1u, 3u, 4u}) announce(1u | (i << 1 & 6u), 0x20u + i);
    set(secondary(1), kp::mode, 2);
    set(secondary(3), kp::mode, 5);
    set(secondary(0), kp::mode, 5);  // slot index 4 wrapped to 0
    // 0xEE is no valid index, so it shows whether the search wrote its result. Slots 0 and 3 both
    // have mode 5 and the answer is 0, the lower.
    wr8(OUT, 0xEE);
    EXPECT_EQ(gcall<entry::carried_params_find_mode>(ctx, list, 5u, u32{OUT}), 1u);
    EXPECT_EQ(rd8(OUT), 0u);
    EXPECT_EQ(gcall<entry::carried_params_find_mode>(ctx, list, 2u, u32{OUT}), 1u);
    EXPECT_EQ(rd8(OUT), 1u);
    wr8(OUT, 0xEE);
    EXPECT_EQ(gcall<entry::carried_params_find_mode>(ctx, list, 7u, u32{OUT}), 0u);
    EXPECT_EQ(rd8(OUT), 0xEEu);
    // The sum over the secondary records' middle tier value, counted.
    session_value(1);
    // Session value 1 selects the middle field, 4 bytes into the group. Three records of 1.5 give
    // 4.5 and raise the counter from 0 to 3.
    for (const u32 i : {0u, 1u, 3u}) put_float(secondary(i) + kp::group_b + 4, 1.5f);
    put_word(OUT, 0);
    EXPECT_EQ(gcall_f<entry::carried_kind_params_tier_b_sum>(ctx, list, u32{OUT}), 4.5f);
    EXPECT_EQ(rd32(OUT), 3u);
}

TEST_F(CarriedKindParams, ARemovalEventWithoutItsTwoWordsDoesNothing) {
    // Two words need 8 bytes, so 7 is the largest size that is still too short.
    message(0x8082, 7, 1.0f);
    EXPECT_EQ(gcall<entry::carried_kind_params_handle_message>(ctx, list, u32{MSG}), 1u);
    EXPECT_TRUE(g_log.empty());
}
}  // namespace
}  // namespace weapons_kind_params_unit_test
