// The session player's exit check: when it tests, what makes the controlled flyer companion
// eligible and free, the zone objects' veto, and the 0x80B0 post on each change of the answer.
#include <gtest/gtest.h>
#include <string>
#include "game/entities/companion/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/logic/kind_c/entries.h"
#include "game/math/geometry.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/players/records/entries.h"
#include "game/players/records/player_record_base.h"
#include "game/players/records/session_player.h"
#include "game/session/messages/entries.h"
#include "tests/flow/registry_file.h"
#include "tests/support/guest_fixture.h"

namespace players_exit_check_unit_test {
namespace {
constexpr u32 K = 0x09040000u, ZONE = 0x09041000u, REC = 0x09042000u, SEAT = 0x09043000u;
// FN mirrors the tables at a distance of 0x1000, and slot() keeps the offset. The zone object's
// slot 0x98 therefore lands at 0x09051000 + 0x400 + 0x98 = 0x09051498, and no two slots share a
// code address.
constexpr u32 K_VT = 0x09050000u, ZONE_VT = 0x09050400u, ID_VT = 0x09050800u, FN = 0x09051000u;
// NO is an id that is put in no table here, so it stands for no entity, an empty seat and nothing
// tested yet.
constexpr u32 ID_AT = 0x300, BODY_AT = 0x200, K_ID = 70, SEAT_ID = 72, NO = 999;
u32 g_veto = 0;
constexpr u32 CLASS_KIND = 0x5A5A0091u, PLAIN = 0x91, FLAGGED = 0x92;  // companion definitions
float g_veto_x = 0.0f;

// Lays out in guest memory what the check reads: two definitions, a companion with a one-seat
// ring, and a zone object. The companion is left out of the flyer table here, because being listed
// there is one of the conditions each case chooses.
class ExitCheck : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        fatal_throw_install();
        g_veto = 0;
        g_veto_x = 0.0f;
        id_table_init(ctx, entry::flyer_companions_by_id, 2);
        id_table_init(ctx, entry::zone_object_table, 2);
        // The companion's class flag is the boolean 0xDD7C3C54 of its definition's property
        // table (+260): a loaded registry entry that has it set, or one that lacks it.
        flow_registry::RegistryFile f;
        f.start(1).type(CLASS_KIND, 2).entry(PLAIN, 0).entry(FLAGGED, 1).bool_prop(0xDD7C3C54u, true);
        flow_registry::load(ctx, f);
        plain_ = flow_registry::find(ctx, CLASS_KIND, PLAIN);
        flagged_ = flow_registry::find(ctx, CLASS_KIND, FLAGGED);
        // A zero would end up as the companion's definition at +260. A fatal failure in SetUp
        // keeps the test body from running.
        ASSERT_NE(plain_, 0u);
        ASSERT_NE(flagged_, 0u);
        // The companion: its body's position slot answers the address of (5, 6, 7).
        guest_fill(K, 0, 0x400);
        // The two words before the table give the offsets of the object's bases: the id part at
        // 0x300 and the body at 0x200. The seat uses the same table, so its id is also looked for
        // at 0x300.
        put_words(K_VT - 16, {ID_AT, BODY_AT});
        put_word(K, K_VT);
        put_word(K + ID_AT, ID_VT);
        put_word(K + ID_AT + 4, K_ID);
        // The body shares the companion's table, so slot 0x14 called on the body answers body +
        // 0x10, where the vector is put.
        put_word(K + BODY_AT, K_VT);
        vec3_put(K + BODY_AT + 0x10, Vec3{5, 6, 7});
        // Its ring: the companion and one seat (listed in the vehicle table), nobody aboard.
        id_table_init(ctx, entry::vehicle_table, 2);
        guest_fill(SEAT, 0, 0x400);
        put_word(SEAT, K_VT);
        put_word(SEAT + ID_AT, ID_VT);
        put_word(SEAT + ID_AT + 4, SEAT_ID);
        // The words at +304 close the ring, companion to seat and back. +312 is the occupant,
        // which each case rewrites.
        put_words(K + 304, {SEAT_ID, K_ID, NO});
        put_words(SEAT + 304, {K_ID, K_ID, NO});
        id_table_insert(ctx, entry::vehicle_table, SEAT, Flavour::id_vbase);
        slot(K_VT, 0x14, [](CpuContext& c, u32) { c.v0() = c.a0() + 0x10; });
        // A zone object that vetoes while g_veto is set; it notes the x it was handed.
        guest_fill(ZONE, 0, 0x40);
        put_word(ZONE, ZONE_VT);
        put_word(ZONE + 4, 300);
        slot(ZONE_VT, 0x98, [](CpuContext& c, u32) {
            g_veto_x = rdf(c.a1());
            c.v0() = g_veto;
        });
        id_table_insert(ctx, entry::zone_object_table, ZONE, Flavour::game);
    }
    // Puts a host function behind one table slot: it is registered at a guest code address of its
    // own, and that address goes into the table.
    void slot(u32 vt, u32 off, GuestFn fn) {
        register_double(FN + (vt - K_VT) + off, fn);
        put_word(vt + off, FN + (vt - K_VT) + off);
    }
    u32 plain_ = 0, flagged_ = 0;
};

TEST_F(ExitCheck, AnswersAndPosts) {
    struct Case {
        const char* what;
        u8 carrier;
        u32 controlled, tested;
        u8 last;
        bool listed;
        u32 flags, state, class_flag, occupied, veto;
        u8 want_answer;
        // K_ID here means the answer is final for this entity; an unchanged value means the next
        // frame tests again.
        u32 want_tested;
        bool posted;
    };
    // Rows three and five differ only in the last answer: both have 70 as tested, but a last
    // answer of 0 skips the test while 1 runs it again. In the last row the answer falls from 1 to
    // 0 without a post, since the change from entity 71 clears it before the comparison.
    const Case cases[] = {
        {"no carrier byte", 0, K_ID, NO, 0, true, 0, 0, 0, 0, 0, 0, NO, false},
        {"no entity", 1, NO, NO, 0, true, 0, 0, 0, 0, 0, 0, NO, false},
        {"already tested with a final answer", 1, K_ID, K_ID, 0, true, 0, 0, 0, 0, 0, 0, K_ID, false},
        {"free: the answer turns to 1", 1, K_ID, NO, 0, true, 0, 0, 0, 0, 0, 1, K_ID, true},
        {"free, already 1: tested, nothing posted", 1, K_ID, K_ID, 1, true, 0, 0, 0, 0, 0, 1, K_ID, false},
        {"vetoed: tested again next frame", 1, K_ID, NO, 0, true, 0, 0, 0, 0, 1, 0, NO, false},
        {"flag bit 7: final without a post", 1, K_ID, NO, 0, true, 0x80, 0, 0, 0, 0, 0, K_ID, false},
        {"flag bit 7 after an answer of 1", 1, K_ID, K_ID, 1, true, 0x80, 0, 0, 0, 0, 0, K_ID, true},
        {"class flag", 1, K_ID, NO, 0, true, 0, 0, 1, 0, 0, 0, K_ID, false},
        {"not a flyer companion", 1, K_ID, NO, 0, false, 0, 0, 0, 0, 0, 0, K_ID, false},
        {"blocked bit 0: eligible, not final", 1, K_ID, NO, 0, true, 0x1, 0, 0, 0, 0, 0, NO, false},
        {"busy bit 3 of +292", 1, K_ID, NO, 0, true, 0, 0x8, 0, 0, 0, 0, NO, false},
        {"two seats occupied", 1, K_ID, NO, 0, true, 0, 0, 0, 2, 0, 0, NO, false},
        {"a new entity resets the last answer first", 1, K_ID, 71, 1, true, 0, 0, 0, 0, 1, 0, 71, false},
    };
    const u32 m = net_message_pool_open(4);
    for (const Case& c : cases) {
        if (c.listed) id_table_insert(ctx, entry::flyer_companions_by_id, K, Flavour::id_vbase);
        put_word(K + 192, c.flags);
        put_word(K + 292, c.state);
        put_word(K + 260, c.class_flag != 0 ? flagged_ : plain_);
        // An occupied count of 2 fills both places, with ids 1 and 2; a count of 0 leaves NO in
        // both.
        put_word(K + 312, c.occupied > 0 ? 1u : NO);
        put_word(SEAT + 312, c.occupied > 1 ? 2u : NO);
        g_veto = c.veto;
        // Cleared for each case, so a 5 found afterwards was handed over during this call.
        g_veto_x = 0.0f;
        guest_fill(REC, 0, splayer::size);
        // Written after the fill, which would wipe it; a post must carry this id.
        put_word(REC + 4, 5001);
        set(REC, splayer::has_carrier, c.carrier);
        set(REC, prb::controlled, c.controlled);
        set(REC, splayer::exit_tested_entity, c.tested);
        set(REC, splayer::exit_result, c.last);
        set(m, netmsg::kind, u16{0});
        // The message's kind was zeroed just above, so an earlier case's 0x80B0 cannot pass for a
        // new post.
        gcall<entry::session_player_exit_check>(ctx, u32{REC});
        EXPECT_EQ(get(REC, splayer::exit_result), c.want_answer) << c.what;
        EXPECT_EQ(get(REC, splayer::exit_tested_entity), c.want_tested) << c.what;
        EXPECT_EQ(get(m, netmsg::kind) == 0x80B0u, c.posted) << c.what;
        if (c.posted) {
            EXPECT_EQ(get(m, netmsg::id), 5001u) << c.what;
            EXPECT_EQ(get(m, netmsg::size), 1u) << c.what;
        }
        if (c.veto) { EXPECT_EQ(g_veto_x, 5.0f) << c.what << ": the veto is asked about the companion's position"; }
        EXPECT_EQ(net_messages_out(), 0u) << c.what;
        // Unlisted again so that the next case starts from an empty table; the row for an entity
        // that is not a flyer companion depends on it.
        if (c.listed) id_table_remove(ctx, entry::flyer_companions_by_id, K, Flavour::id_vbase);
    }
}
}  // namespace
}  // namespace players_exit_check_unit_test
