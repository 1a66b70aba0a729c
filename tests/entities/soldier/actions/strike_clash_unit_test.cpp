// The directional and cooldown strikes (variant by bearing, readiness, the random bit), the
// strike clash (trigger, request and arbitration, the two-sided start, the end), its press
// contest and the death action, on two soldiers laid out as the class is, filed in the real
// soldier table and judged by the real target scoring, with the real message pool.
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>
#include "game/animation/skeletal/model_component.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/engine/keyed_tree.h"
#include "game/entities/components/action_component_base.h"
#include "game/entities/components/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/actions/entries.h"
#include "game/entities/soldier/actions/strike_clash.h"
#include "game/entities/soldier/soldier_anim_table.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/placed.h"
#include "game/replicated/base/entries.h"
#include "tests/entities/soldier/soldier_action_fixture.h"
#include "tests/flow/registry_file.h"
#include "tests/support/assumed_c_image_data.h"

namespace entities_strike_clash_unit_test {
namespace {
using namespace soldier_action_test;
namespace sa = soldier_action;
namespace ca = combat_action;
namespace sc = strike_clash;
namespace st = strike_clash::start;

constexpr u32 COMP = 0x09520000u;                    // the record under test (296 bytes)
constexpr u32 OTHER = 0x09521000u, OVT = 0x09522000u, OSET = 0x09523000u;
constexpr u32 RVT = 0x09524000u, MVT = 0x09524400u;  // the replicated and model parts' tables
constexpr u32 CUR = 0x09525000u, OCUR = 0x09525400u, CVT = 0x09525800u;  // running components
constexpr u32 RECVT = 0x09526000u;                    // the record's class table of the test
constexpr u32 POS = 0x09527000u, OPOS = 0x09527100u, ROT = 0x09527200u, BODY = 0x09527300u;
constexpr u32 MSG = 0x09528000u, PAY = 0x09528100u;   // a received message and its payload
constexpr u32 ITEM = 0x09529000u, MAPPING = 0x09529800u, MAPVT = 0x09529900u;
constexpr u32 F = 0x0952A000u;                        // code addresses of the test's slots
constexpr u32 OTHER_ID = 78;
constexpr u32 STRIKE = 0x85CC2439u;

u32 g_target = 999, g_approve = 0, g_active = 1;
float g_channel = 0.0f;
std::vector<u32> g_partner_got;  // kinds handed to the partner's message entry

u32 pos_of(u32 s) { return s == SOL ? POS : OPOS; }

class StrikeClash : public SoldierActionFixture {
protected:
    void SetUp() override {
        SoldierActionFixture::SetUp();
        g_target = 999, g_approve = 0, g_active = 1, g_channel = 0.0f;
        g_partner_got.clear();
        guest_fill(OTHER, 0, soldier::size);
        put_word(OVT - 16, soldier::REPLICATED_AT);
        put_word(OVT - 12, soldier::MODEL_AT);
        put_word(OTHER, OVT);
        set(OTHER + soldier::REPLICATED_AT, oroot::id, OTHER_ID);
        set(OTHER, soldier::health, 100.0f);
        guest_fill(OSET, 0, compholder::size);
        set(OSET, compholder::owner, OTHER);
        set(OTHER, controllable::components, OSET);
        gcall<entry::soldier_table_insert>(ctx, u32{entry::lod_entity_table}, OTHER);
        // Both soldiers' classes: team by object, position, a turn of none, usable, the target.
        const auto both = [&](u32 off, u32 fn, GuestFn body) {
            put_word(SVT + off, fn);
            put_word(OVT + off, fn);
            register_double(fn, body);
        };
        both(88, F, [](CpuContext& c, u32) { c.v0() = c.a0() == SOL ? 1u : 2u; });
        both(316, F + 0x10, [](CpuContext& c, u32) { c.v0() = pos_of(c.a0()); });
        both(312, F + 0x20, [](CpuContext& c, u32) { c.v0() = ROT; });
        put_word(OVT + 104, F + 0x20);
        put_word(OVT + 472, FN_ITEM);
        put_word(OVT + 328, FN_TABLE);
        put_word(OVT + 376, FN_ROW);
        both(116, F + 0x30, [](CpuContext& c, u32) { c.v0() = 1; });
        both(348, F + 0x40, [](CpuContext& c, u32) { c.v0() = g_target; });
        both(8, F + 0x50, [](CpuContext& c, u32) { g_partner_got.push_back(get(c.a1(), netmsg::kind)); });
        for (const u32 s : {SOL, OTHER}) {
            put_word(s + soldier::REPLICATED_AT, RVT);
            put_word(s + soldier::MODEL_AT, MVT);
            wr32(s + 40, BODY);
        }
        put_word(RVT + 56, F + 0x60);
        register_double(F + 0x60, [](CpuContext& c, u32) { c.v0() = g_active; });
        put_word(MVT + 28, F + 0x70);  // the model part answers the position too
        register_double(F + 0x70, [](CpuContext& c, u32) { c.v0() = pos_of(c.a0() - soldier::MODEL_AT); });
        set(BODY, Field<u32, 16>{}, 1u);
        for (const u32 m : {ROT, ORIENT})
            for (u32 i = 0; i < 9; ++i) wrf(m + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
        // The running components: a strike of one id on each, answering the scoring's slots.
        for (const u32 c : {CUR, OCUR}) {
            guest_fill(c, 0, 0x100);
            put_word(c, CVT);
            set(c, sa::id, STRIKE);
        }
        put_word(CVT + 92, F + 0x80);
        register_double(F + 0x80, [](CpuContext& c, u32) { c.v0() = std::fabs(c.getf(12)) < 2.0f ? 1u : 0u; });
        put_word(CVT + 96, F + 0x90);
        register_double(F + 0x90, [](CpuContext&, u32) {});
        put_word(CVT + 104, F + 0xA0);
        register_double(F + 0xA0, [](CpuContext& c, u32) { c.v0() = g_approve; });
        entry::soldier_default_range.set(10.0f);
        entry::soldier_height_limit.set(2.0f);
        entry::soldier_aim_forward.set(1.0f);
        entry::soldier_score_unit.set(1.0f);
        entry::soldier_keep_score.set(1.75f);
        entry::net_host_handler.set(0);
        assumed_c_image_data_stand_in();
        gcall<entry::world_object_statics_ctor>(ctx);
        place(POS, 0.0f, 0.0f, 0.0f);
        place(OPOS, 0.0f, 0.0f, 2.0f);
    }
    static void place(u32 at, float x, float y, float z) { vec3_put(at, Vec3{x, y, z}); }

    // A clash record of the test's class table (the image's is not in this test image): the
    // announce is the real one, the run time and the interrupt answer are the test's.
    void clash_record() {
        entry::clash_distance.set(1.5f);
        entry::clash_press_default.set(0.25f);
        gcall<entry::strike_clash_init>(ctx, COMP, SET);
        put_word(COMP, RECVT);
        put_word(RECVT + 28, entry::strike_clash_announce.addr);
        put_word(RECVT + 84, F + 0xB0);
        register_double(F + 0xB0, [](CpuContext& c, u32) { c.setf(0, 0.5f); });
        put_word(RECVT + 104, F + 0xA0);
        put_word(RECVT + acomp::vslot::follows_animation.bytes, F + 0xD0);
        register_double(F + 0xD0, [](CpuContext& c, u32) { c.v0() = 0; });
    }
    // A received message of `kind` with `size` payload bytes at PAY (0: none) and route word.
    static u32 received(u16 kind, u32 size, u32 route = 12345) {
        guest_fill(MSG, 0, netmsg::record_size);
        set(MSG, netmsg::kind, kind);
        set(MSG, netmsg::size, size);
        set(MSG, netmsg::payload, size != 0 ? PAY : 0u);
        set(MSG, netmsg::route, route);
        set(MSG, netmsg::id, 5u);
        return MSG;
    }
    static void start_record(u32 at, u32 first, u32 second, u32 bits) {
        guest_fill(at, 0, st::size);
        set(at, st::id, sc::ID);
        set(at, st::first, first);
        set(at, st::second, second);
        set(at, st::bits, bits);
    }
};

TEST_F(StrikeClash, TheRandomBitStepsTheMainGenerator) {
    set(entry::rng_main, game_rng::a, 0x00010000u);
    set(entry::rng_main, game_rng::b, 0u);
    EXPECT_EQ(gcall<entry::strike_random_bit>(ctx), 0u);
    EXPECT_EQ(get(entry::rng_main, game_rng::a), 1u);
    EXPECT_EQ(get(entry::rng_main, game_rng::b), 1u);
}

TEST_F(StrikeClash, TheDirectionalVariantFollowsTheBearingAndAlternates) {
    entry::directional_strike_unit.set(1.0f);
    entry::directional_strike_front.set(0.7f);
    entry::directional_strike_side.set(-1.0f);
    guest_fill(COMP, 0, 248);
    g_target = OTHER_ID;
    struct Step {
        const char* what;
        float x, z;
        bool table;
        u32 want;
        float dx, dz;
    };
    const Step steps[] = {
        {"front", 0, 2, true, 1, 0, 1},           {"front again", 0, 2, true, 7, 0, 1},
        {"front a third time", 0, 2, true, 1, 0, 1}, {"left", -2, 0, true, 8, -1, 0},
        {"left again", -2, 0, true, 9, -1, 0},    {"left a third time", -2, 0, true, 8, -1, 0},
        {"right after left", 2, 0, true, 10, 1, 0}, {"right again", 2, 0, true, 11, 1, 0},
        {"front after a side", 0.1f, 2, true, 1, 0, 1}, {"left without a table", -2, 0, false, 7, 0, 1},
        {"on the soldier's own spot", 0, 0, true, 10, 1, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        place(OPOS, s.x, 0.0f, s.z);
        g_table = s.table ? TBL : 0u;
        gcall<entry::directional_strike_pick>(ctx, COMP, SOL);
        EXPECT_EQ(rd32(COMP + 244), s.want);
        EXPECT_EQ(rd32(COMP + 240), s.want);
        EXPECT_EQ(get(COMP, ca::direction_x), s.dx);
        EXPECT_EQ(get(COMP, ca::direction_z), s.dz);
    }
    // A target exactly on the front limit counts as ahead.
    entry::directional_strike_front.set(0.0f);
    place(OPOS, 2.0f, 0.0f, 0.0f);
    wr32(COMP + 240, 0);
    gcall<entry::directional_strike_pick>(ctx, COMP, SOL);
    EXPECT_EQ(rd32(COMP + 244), 1u);
    // The cooldown strike: always the first front variant, the last one kept.
    entry::cooldown_strike_forward.set(2.5f);
    wr32(COMP + 240, 9);
    gcall<entry::cooldown_strike_pick>(ctx, COMP);
    EXPECT_EQ(rd32(COMP + 244), 1u);
    EXPECT_EQ(rd32(COMP + 240), 9u);
    EXPECT_EQ(get(COMP, ca::direction_z), 2.5f);
}

TEST_F(StrikeClash, ReadinessNeedsAnIdleCooledSoldierWithATargetInSight) {
    g_target = OTHER_ID;
    struct Case {
        const char* what;
        bool has_set, running;
        u32 state;
        float cooldown;
        float target_z;
        u32 want;
    };
    const Case cases[] = {
        {"ready", true, false, 0, 0.0f, 2, 1},        {"a cooldown below zero", true, false, 0, -1.0f, 2, 1},
        {"no component set", false, false, 0, 0, 2, 0}, {"a component runs", true, true, 0, 0, 2, 0},
        {"state 0x2000", true, false, 0x2000, 0, 2, 0}, {"state 0x1", true, false, 0x1, 0, 2, 0},
        {"cooling down", true, false, 0, 0.001f, 2, 0}, {"no target within reach", true, false, 0, 0, 50, 0},
        {"a cooldown that is not a number", true, false, 0, std::numeric_limits<float>::quiet_NaN(), 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set(SOL, controllable::components, c.has_set ? SET : 0u);
        set(SET, compholder::current, c.running ? CUR : 0u);
        set(SOL, soldier::state_flags, c.state);
        set(SOL, soldier::countdown560, c.cooldown);
        place(OPOS, 0.0f, 0.0f, c.target_z);
        g_target = c.target_z < 10 ? OTHER_ID : 999u;
        EXPECT_EQ(gcall<entry::soldier_strike_ready>(ctx, SOL), c.want);
    }
}

TEST_F(StrikeClash, TheStrikeConstructorsAndTheDoneTest) {
    guest_fill(COMP, 0xEE, 248);
    gcall<entry::cooldown_strike_init>(ctx, COMP, SET);
    EXPECT_EQ(get(COMP, sa::vtable), u32{entry::cooldown_strike_vtable});
    EXPECT_EQ(get(COMP, sa::id), 0x0CEFB389u);
    EXPECT_NE(get(COMP, sa::flags) & ca::STRIKE_FLAG, 0u);
    EXPECT_EQ(rd32(COMP + 236) | rd32(COMP + 240) | rd32(COMP + 244), 0u);
    // The done test looks the played clip up in the model's track tree.
    constexpr u32 INST = 0x0952B000u, NODE = 0x0952B200u;
    guest_fill(INST, 0, 0x200);
    guest_fill(NODE, 0, 16);
    wr32(COMP + 236, 0x4444);
    EXPECT_EQ(gcall<entry::directional_strike_animation_done>(ctx, COMP), 1u) << "no model";
    set(SOL + soldier::model_component, mcomp::instance, INST);
    set(INST + minst::tracks, ktree::root, NODE);
    wr32(NODE, 0x4444);
    EXPECT_EQ(gcall<entry::directional_strike_animation_done>(ctx, COMP), 1u) << "filed, value 0";
    wr32(NODE + 4, 0x1234);
    EXPECT_EQ(gcall<entry::directional_strike_animation_done>(ctx, COMP), 0u);
    wr32(COMP + 236, 0x4445);
    EXPECT_EQ(gcall<entry::directional_strike_animation_done>(ctx, COMP), 1u) << "another clip";
    // A play whose track cannot be filed (the track tree is busy) gives its parameter record
    // back: the next block of that size is the same one.
    put_word(COMP, RECVT);
    put_word(RECVT + 84, F + 0xB0);
    register_double(F + 0xB0, [](CpuContext& c, u32) { c.setf(0, 0.5f); });
    put_word(RECVT + 124, entry::cooldown_strike_pick.addr);
    put_word(SVT + soldier::vslot::anim_column.bytes, FN_ROW);
    set(INST + minst::tracks, ktree::busy_flag, u8{1});
    const u32 probe = gcall<entry::cxx_operator_new>(ctx, 36u);
    gcall<entry::cxx_operator_delete>(ctx, probe);
    gcall<entry::directional_strike_play>(ctx, COMP, SOL);
    EXPECT_EQ(rd32(COMP + 236), u32{soldier::ANIM_NONE}) << "the table has one variant only";
    const u32 again = gcall<entry::cxx_operator_new>(ctx, 36u);
    EXPECT_EQ(again, probe);
    gcall<entry::cxx_operator_delete>(ctx, again);
}

TEST_F(StrikeClash, TheTriggerNeedsTwoFacingStrikesAtOneHeight) {
    clash_record();
    entry::clash_facing_min.set(1.5f);
    entry::clash_height_limit.set(1.0f);
    net_message_pool_open(1);
    struct Case {
        const char* what;
        float dy;
        u32 other_id, partner_state;
        u8 seen;
        u32 want;
    };
    const Case cases[] = {
        {"met", 0.5f, STRIKE, 0, 1, 1},           {"height at the limit", 1.0f, STRIKE, 0, 1, 0},
        {"no impact yet", 0.0f, STRIKE, 0, 0, 0}, {"another component", 0.0f, 0x1234, 0, 1, 0},
        {"partner blocked", 0.0f, STRIKE, 0x800000, 1, 0},
    };
    g_target = OTHER_ID;
    set(SOL, controllable::control_flags, controllable::LOCAL_CONTROL);
    set(SET, compholder::current, CUR);
    set(OSET, compholder::current, OCUR);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        place(OPOS, 0.0f, c.dy, 2.0f);
        set(OCUR, sa::id, c.other_id);
        set(OTHER, soldier::state_flags, c.partner_state);
        set(CUR, ca::impact_seen, c.seen);
        set(COMP, ca::partner_id, 999u);
        for (u32 k = 0; k < 48; k += 4) wr32(entry::net_payload_buffer + k, 0xFFFFFFFFu);
        EXPECT_EQ(gcall<entry::strike_clash_wants_to_start>(ctx, COMP), c.want);
        EXPECT_EQ(get(COMP, ca::partner_id), c.want != 0 ? OTHER_ID : 999u);
        if (c.want == 0) continue;
        const u32 p = entry::net_payload_buffer;
        EXPECT_EQ(get(p, st::first), SOLDIER_ID);
        EXPECT_EQ(get(p, st::second), OTHER_ID);
        EXPECT_EQ(get(p, st::bits), st::REQUEST) << "a cleared record: no stale approval";
        EXPECT_EQ(get(p, st::word8), 0u);
        EXPECT_EQ(get(p, st::id), sc::ID);
        EXPECT_EQ(get(COMP, sc::flags) & sc::DECIDER, 0u) << "not the deciding machine";
    }
}

TEST_F(StrikeClash, RequestsAreApprovedOnlyForTwoFreeHostileSoldiers) {
    start_record(PAY, SOLDIER_ID, OTHER_ID, st::REQUEST);
    struct Case {
        const char* what;
        u32 bits, route, size;
        u32 cur_id, approve;
        u32 want;
    };
    const Case cases[] = {
        {"free", st::REQUEST, 77, 48, 0, 0, 1},
        {"the partner clashes", st::REQUEST, 77, 48, sc::ID, 0, 0},
        {"the partner refuses interruption", st::REQUEST, 77, 48, STRIKE, 1, 0},
        {"a forged approval on the local route", st::REQUEST | st::APPROVED, 1, 48, sc::ID, 0, 0},
        {"an arbitration reply", st::REQUEST | st::APPROVED, 2, 48, sc::ID, 0, 1},
        {"a short record", st::REQUEST | st::APPROVED, 2, 44, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        received(sc::KIND_START, c.size, c.route);
        set(PAY, st::bits, c.bits);
        set(OCUR, sa::id, c.cur_id);
        set(OSET, compholder::current, c.cur_id != 0 ? OCUR : 0u);
        g_approve = c.approve;
        EXPECT_EQ(gcall<entry::strike_clash_request_allowed>(ctx, MSG), c.want);
    }
    // The arbitration answers with the whole record approved, or with the refusal.
    set(OSET, compholder::current, 0u);
    g_approve = 0;
    const u32 m = net_message_pool_open(1);
    received(sc::KIND_START, 48, 77);
    set(PAY, st::bits, st::REQUEST);
    wr32(PAY + 40, 0xABCD);
    gcall<entry::strike_clash_arbitrate>(ctx, MSG);
    EXPECT_EQ(get(m, netmsg::kind), sc::KIND_START);
    const u32 p = get(m, netmsg::payload);
    EXPECT_EQ(get(p, st::bits), st::REQUEST | st::APPROVED);
    EXPECT_EQ(rd32(p + 40), 0xABCDu);
    EXPECT_EQ(get(p, st::second), OTHER_ID);
    set(OSET, compholder::current, OCUR);
    set(OCUR, sa::id, sc::ID);
    gcall<entry::strike_clash_arbitrate>(ctx, MSG);
    EXPECT_EQ(get(m, netmsg::kind), sc::KIND_REFUSED);
    EXPECT_EQ(rd32(get(m, netmsg::payload) + 12), 0x69696969u);
    EXPECT_EQ(rd32(get(m, netmsg::payload) + 16), SOLDIER_ID);
    EXPECT_EQ(rd32(get(m, netmsg::payload) + 20), OTHER_ID);
    EXPECT_EQ(rd32(get(m, netmsg::payload)), 0u) << "the words before the tag are cleared";
    // A short request sends nothing.
    set(m, netmsg::kind, u16{0});
    received(sc::KIND_START, 40, 77);
    gcall<entry::strike_clash_arbitrate>(ctx, MSG);
    EXPECT_EQ(get(m, netmsg::kind), 0u);
    EXPECT_EQ(net_messages_out(), 0u);
}

TEST_F(StrikeClash, ThePartnerSideTakesItsPlaceAndTheClipByThePartnersWeight) {
    clash_record();
    entry::clash_start_balance.set(0.5f);
    entry::clash_weight_default.set(1.0f);
    entry::clash_weight_limit.set(2.0f);
    // The partner's definition, through its replicated part's names.
    set(OTHER + soldier::REPLICATED_AT, oroot::ref_category, 0x100u);
    set(OTHER + soldier::REPLICATED_AT, oroot::ref_name, 0x200u);
    // A table whose row 0 holds columns 44 and 76 only as far as its column count reaches.
    constexpr u32 ROW = TBL + 0x400, E44 = TBL + 0x800, E76 = TBL + 0x810;
    guest_fill(TBL, 0, 0x1000);
    wr32(TBL + 4, ROW);
    set(TBL, soldier::anim_table::row_count, 1u);
    set(TBL, soldier::anim_table::in_use, 1u);
    wr32(ROW + 4 * 44, E44);
    wr32(ROW + 4 * 76, E76);
    wr32(E44, 4400);
    wr32(E76, 7600);
    struct Case {
        const char* what;
        float weight;
        u32 columns, want;
    };
    const Case cases[] = {{"at the limit: light", 2.0f, 80, 7600}, {"above: heavy", 2.5f, 80, 4400},
                          {"45 columns serve 44", 2.5f, 45, 4400}, {"76 columns lack 76", 2.0f, 76, soldier::ANIM_NONE}};
    GuestFrame frame(ctx, st::size);
    const u32 r = frame.base();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        flow_registry::RegistryFile g;
        g.start(1).type(0x100u, 1).entry(0x200u, 1).float_prop(0xB7389127u, c.weight);
        flow_registry::load(ctx, g);
        set(TBL, soldier::anim_table::entry_count, c.columns);
        start_record(r, OTHER_ID, OTHER_ID, st::APPROVED);
        place(r + st::place, 1.0f, 2.0f, 3.0f);
        wrf(r + st::facing, 0.6f);
        wrf(r + st::facing + 4, 0.8f);
        set(COMP, sc::flags, sc::INITIATOR | sc::ENDED);
        gcall<entry::strike_clash_enter>(ctx, COMP, r);
        EXPECT_EQ(get(COMP, sa::anim_key), c.want);
        EXPECT_EQ(get(COMP, sc::flags), sc::DECIDER) << "partner side, decided by the approval";
        EXPECT_EQ(vec3_at(COMP + ca::anchor).z, 3.0f);
        EXPECT_EQ(get(COMP, ca::facing_z), 0.8f);
        EXPECT_EQ(get(COMP, ca::partner_id), OTHER_ID);
        EXPECT_EQ(get(COMP, sc::balance), 0.5f);
        EXPECT_EQ(get(COMP, sc::press_timer), 0.25f);
        EXPECT_EQ(get(COMP, sc::sound), 0xFFFFFFFFu) << "no sound on the partner side";
    }
}

TEST_F(StrikeClash, TheInitiatorPlacesBothAndStartsThePartnersClash) {
    clash_record();
    constexpr u32 OCLASH = 0x0952C000u;
    gcall<entry::strike_clash_init>(ctx, OCLASH, OSET);  // filed in the partner's set
    put_word(OCLASH, RECVT);
    put_word(RECVT + 16, entry::strike_clash_enter.addr);
    for (const u32 off : {40u, 44u}) put_word(RECVT + off, F + 0xF0);
    register_double(F + 0xF0, [](CpuContext&, u32) {});
    for (const u32 s : {SOL, OTHER}) wr32(s + 40, 0);  // no bodies: the placement is not swept
    entry::combat_pair_midpoint.set(0.5f);
    entry::combat_pair_min_distance.set(0.01f);
    set(COMP, ca::partner_id, OTHER_ID);
    set(OCLASH, sc::flags, sc::INITIATOR);
    gcall<entry::strike_clash_enter>(ctx, COMP, 0u);
    EXPECT_EQ(get(COMP, sc::flags), sc::INITIATOR);
    EXPECT_FLOAT_EQ(vec3_at(COMP + ca::anchor).z, 0.25f);
    EXPECT_FLOAT_EQ(get(COMP, ca::facing_z), 1.0f);
    EXPECT_EQ(get(COMP, sa::anim_key), u32{soldier::ANIM_NONE}) << "the table lacks the column";
    ASSERT_EQ(get(OSET, compholder::current), OCLASH) << "the partner switched to its clash";
    EXPECT_FLOAT_EQ(vec3_at(OCLASH + ca::anchor).z, 1.75f);
    EXPECT_FLOAT_EQ(get(OCLASH, ca::facing_z), -1.0f);
    EXPECT_EQ(get(OCLASH, ca::partner_id), SOLDIER_ID);
    EXPECT_EQ(get(OCLASH, sc::flags), 0u) << "the partner: not the initiator, not approved";
}

TEST_F(StrikeClash, AnApprovalForTwoEngagedSoldiersStartsNothing) {
    clash_record();
    // Both already run clashes that name each other.
    constexpr u32 OCLASH = 0x0952C000u;
    guest_fill(OCLASH, 0, sc::size);
    set(OCLASH, sa::id, sc::ID);
    set(OCLASH, ca::partner_id, SOLDIER_ID);
    set(OSET, compholder::current, OCLASH);
    set(SET, compholder::current, COMP);
    set(COMP, ca::partner_id, OTHER_ID);
    GuestFrame frame(ctx, st::size);
    start_record(frame.base(), SOLDIER_ID, OTHER_ID, st::REQUEST | st::APPROVED);
    EXPECT_EQ(gcall<entry::strike_clash_mutual>(ctx, COMP, frame.base()), 1u);
    set(COMP, sc::flags, sc::ENDED);
    set(COMP, sc::balance, 0.75f);
    EXPECT_EQ(gcall<entry::strike_clash_enter>(ctx, COMP, frame.base()), 0u);
    EXPECT_EQ(get(COMP, sc::flags), sc::ENDED | sc::DECIDER | sc::INITIATOR) << "only bits of the flags";
    EXPECT_EQ(get(COMP, sc::balance), 0.75f) << "no reset";
    EXPECT_EQ(get(OSET, compholder::current), OCLASH);
    // The engaged record the partner gets answers 0 there too.
    start_record(frame.base(), OTHER_ID, SOLDIER_ID, st::ENGAGED);
    EXPECT_EQ(gcall<entry::strike_clash_enter>(ctx, COMP, frame.base()), 0u);
    EXPECT_EQ(get(COMP, sc::flags) & (sc::INITIATOR | sc::DECIDER), sc::DECIDER);
}

TEST_F(StrikeClash, TheClashEndsWhenDecidedTooLongOrThePartnerFails) {
    clash_record();
    entry::clash_time_limit.set(3.0f);
    set(COMP, ca::partner_id, OTHER_ID);
    const auto done = [&] { return gcall<entry::strike_clash_is_done>(ctx, COMP); };
    set(COMP, ca::elapsed, 3.5f);
    EXPECT_EQ(done(), 1u) << "overrun, the partner still fine";
    set(COMP, ca::elapsed, 1.0f);
    set(COMP, sc::flags, sc::ENDED);
    EXPECT_EQ(done(), 1u);
    set(COMP, sc::flags, 0u);
    g_active = 0;
    EXPECT_EQ(done(), 1u) << "inactive partner";
    g_active = 1;
    set(OTHER, soldier::health, 0.0f);
    EXPECT_EQ(done(), 1u) << "dead partner";
    // The held item without a clash sound leaves no handle.
    g_item = ITEM;
    guest_fill(ITEM, 0, 0x200);
    set(COMP, sc::sound, 5u);
    gcall<entry::strike_clash_start_sound>(ctx, COMP);
    EXPECT_EQ(get(COMP, sc::sound), 0xFFFFFFFFu);
}

// ---- the contest ---------------------------------------------------------------------------

TEST_F(StrikeClash, OnlyTheSideThisMachinePlaysCountsAndReportsOncePerInterval) {
    clash_record();
    entry::game_delta.set(0.125f);
    entry::clash_report_interval.set(0.25f);
    put_word(MAPPING, MAPVT);
    put_word(MAPVT + 16, F + 0xC0);
    register_double(F + 0xC0, [](CpuContext& c, u32) { c.setf(0, c.a1() == 8 ? g_channel : 0.0f); });
    set(SOL, controllable::input_mapping, MAPPING);
    const u32 m = net_message_pool_open(1);
    constexpr u32 NONE = 1000;
    const auto frame = [&](float input) {
        g_channel = input;
        set(m, netmsg::kind, u16{0});
        gcall<entry::strike_clash_network_tick>(ctx, COMP, SOL);
        return get(m, netmsg::kind) == sc::KIND_PRESSES ? rd32(get(m, netmsg::payload)) : NONE;
    };
    // Played elsewhere (0x10, not 0x20): neither counted nor reported.
    set(SOL, controllable::control_flags, 0x10u);
    set(COMP, sc::flags, sc::RELEASED);
    EXPECT_EQ(frame(1.0f), NONE);
    EXPECT_EQ(get(COMP, sc::presses), 0u);
    EXPECT_EQ(get(COMP, sc::report_timer), 0.0f);
    // Played here: a held press counts once; the first report one interval after the start,
    // the next two intervals after it.
    set(SOL, controllable::control_flags, 0x20u);
    EXPECT_EQ(frame(1.0f), NONE);
    EXPECT_EQ(frame(1.0f), 1u);
    EXPECT_EQ(get(COMP, sc::presses), 0u);
    EXPECT_EQ(get(COMP, sc::report_timer), -0.25f);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(frame(0.0f), NONE) << i;
    EXPECT_EQ(frame(1.0f), 1u) << "released in between: counted again";
    // An interval of zero reports once in each frame, and the frame's tick ends.
    entry::clash_report_interval.set(0.0f);
    set(COMP, sc::report_timer, 0.0f);
    EXPECT_EQ(frame(0.0f), 0u);
    EXPECT_EQ(frame(0.0f), 0u);
    // A soldier for no player, on the deciding machine, presses by the timer: one a frame at most.
    set(SOL, controllable::control_flags, 0u);
    entry::net_host_handler.set(1);
    entry::clash_report_interval.set(100.0f);
    set(COMP, sc::press_timer, -50.0f);
    set(COMP, sc::presses, 0u);
    EXPECT_EQ(frame(0.0f), NONE);
    EXPECT_EQ(get(COMP, sc::presses), 1u);
    EXPECT_EQ(get(COMP, sc::press_timer), -49.875f);
    entry::net_host_handler.set(0);
    EXPECT_EQ(net_messages_out(), 0u);
}

TEST_F(StrikeClash, ReportsMoveTheTargetAndTheDecisionsEndTheContest) {
    clash_record();
    entry::clash_balance_max.set(10.0f);
    entry::clash_balance_scale.set(2.0f);
    entry::clash_balance_offset.set(5.0f);
    set(COMP, ca::partner_id, OTHER_ID);
    set(COMP, sc::flags, sc::INITIATOR);
    net_message_pool_open(1);
    // No reports: the offset, within [0, max].
    gcall<entry::strike_clash_update_target>(ctx, COMP);
    EXPECT_EQ(get(COMP, sc::target), 5.0f);
    const auto report = [&](u32 count, bool own) {
        received(sc::KIND_PRESSES, 8);
        wr32(PAY, count);
        wr32(PAY + 4, own ? 1u : 0u);
        return gcall<entry::strike_clash_handle_message>(ctx, COMP, MSG);
    };
    EXPECT_EQ(report(9, true), 1u);
    EXPECT_EQ(get(COMP, sc::own_sum), 0u) << "the first report adds nothing";
    EXPECT_EQ(get(COMP, sc::own_reports), 1u);
    EXPECT_EQ(g_partner_got, std::vector<u32>{sc::KIND_PRESSES}) << "relayed to the partner";
    report(4, true);
    report(2, true);
    report(9, false);
    report(1, false);
    // Means: own 6/3 = 2, partner 1/2 = 0.5; target = 3 * 1.5 * 2 + 5 = 14, capped at 10.
    EXPECT_EQ(get(COMP, sc::target), 10.0f);
    EXPECT_EQ(get(COMP, sc::partner_sum), 1u);
    // A short report is ignored; one without payload ends the contest like a decision.
    received(sc::KIND_PRESSES, 4);
    EXPECT_EQ(gcall<entry::strike_clash_handle_message>(ctx, COMP, MSG), 1u);
    EXPECT_EQ(get(COMP, sc::own_reports), 3u);
    EXPECT_EQ(get(COMP, sc::flags) & sc::ENDED, 0u);
    g_partner_got.clear();
    received(sc::KIND_PRESSES, 0);
    EXPECT_EQ(gcall<entry::strike_clash_handle_message>(ctx, COMP, MSG), 1u);
    EXPECT_EQ(get(COMP, sc::flags), sc::INITIATOR | sc::ENDED | sc::WON);
    EXPECT_EQ(g_partner_got, std::vector<u32>{sc::KIND_PARTNER_DECIDED});
    received(sc::KIND_PARTNER_DECIDED, 0);
    gcall<entry::strike_clash_handle_message>(ctx, COMP, MSG);
    EXPECT_EQ(get(COMP, sc::flags), sc::INITIATOR | sc::ENDED);
    received(0x1234, 0);
    EXPECT_EQ(gcall<entry::strike_clash_handle_message>(ctx, COMP, MSG), 0u);
    // The partner side mirrors the initiator's target.
    constexpr u32 OCLASH = 0x0952C000u;
    guest_fill(OCLASH, 0, sc::size);
    set(OCLASH, sa::id, sc::ID);
    set(OCLASH, sc::target, 3.0f);
    set(OSET, compholder::current, OCLASH);
    set(COMP, sc::flags, 0u);
    set(COMP, sc::balance, 1.0f);
    gcall<entry::strike_clash_update_target>(ctx, COMP);
    EXPECT_EQ(get(COMP, sc::target), 7.0f);
    EXPECT_EQ(get(COMP, sc::speed), 6.0f);
    EXPECT_EQ(net_messages_out(), 0u);
}

TEST_F(StrikeClash, TheOutcomeIsPostedOnlyOnTheDecidingMachine) {
    clash_record();
    entry::clash_outcome_balance.set(8.0f);
    set(COMP, ca::partner_id, OTHER_ID);
    const u32 m = net_message_pool_open(1);
    struct Case {
        const char* what;
        u32 host, own_n, own_sum, partner_n, partner_sum;
        float balance;
        bool want;
    };
    const Case cases[] = {
        {"twenty reports ahead", 1, 20, 50, 20, 49, 0.0f, true},
        {"twenty equal reports", 1, 20, 50, 20, 50, 0.0f, false},
        {"balance past the line", 1, 0, 0, 0, 0, 8.5f, true},
        {"not the deciding machine", 0, 20, 50, 20, 0, 9.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        entry::net_host_handler.set(c.host);
        set(COMP, sc::own_reports, c.own_n);
        set(COMP, sc::own_sum, c.own_sum);
        set(COMP, sc::partner_reports, c.partner_n);
        set(COMP, sc::partner_sum, c.partner_sum);
        set(COMP, sc::balance, c.balance);
        set(m, netmsg::kind, u16{0});
        gcall<entry::strike_clash_check_outcome>(ctx, COMP, SOL);
        EXPECT_EQ(get(m, netmsg::kind) == sc::KIND_DECIDED, c.want);
    }
    entry::net_host_handler.set(0);
}
// ---- the death action -----------------------------------------------------------------------

// The soldier's definition (kind and name on its replicated part) with the given references.
void death_definition(CpuContext& ctx, u32 effect, u32 rising) {
    flow_registry::RegistryFile f;
    f.start(1).type(0x203E217Du, 1).entry(0x300u, effect != 0 ? 2u : 0u);
    if (effect != 0) f.ref_prop(0x003015F2u, effect, 0).ref_prop(0x4728CC13u, rising, 0);
    flow_registry::load(ctx, f);
    set(SOL + soldier::REPLICATED_AT, oroot::ref_name, 0x300u);
    set(SOL + soldier::REPLICATED_AT, oroot::ref_category, 0x203E217Du);
}

TEST_F(StrikeClash, DeathDrawsItsClipFromTheSecondGeneratorOrShowsItsEffects) {
    entry::death_duration.set(0.4f);
    entry::death_quiet_start.set(0.9f);
    gcall<entry::death_action_init>(ctx, COMP, SET);
    EXPECT_EQ(get(COMP, sa::id), 0x86205043u);
    EXPECT_EQ(get(COMP, sa::flags) & 0x4080u, 0x4080u);
    put_word(COMP, RECVT);  // the image's class table is not in this test image
    put_word(RECVT + acomp::vslot::follows_animation.bytes, F + 0xD0);
    register_double(F + 0xD0, [](CpuContext& c, u32) { c.v0() = 0; });
    death_definition(ctx, 0, 0);
    set(entry::rng_second, game_rng::a, 0x12345678u);
    set(entry::rng_second, game_rng::b, 0x9ABCDEF0u);
    u32 mirror[2] = {0x12345678u, 0x9ABCDEF0u};
    const u32 main_a = get(entry::rng_main, game_rng::a);
    constexpr u32 REQ = 0x0952D000u;
    guest_fill(REQ, 0, 48);
    for (u32 i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const u32 a = mirror[0], b = mirror[1];
        mirror[0] = (a << 16) + static_cast<u32>(static_cast<i32>(a) >> 16) + b;
        mirror[1] = b + mirror[0];
        const bool quiet = i == 3;
        wr8(REQ + 44, quiet ? 1 : 0);
        gcall<entry::death_enter>(ctx, COMP, REQ);
        EXPECT_EQ(get(COMP, sa::code), 31 + static_cast<i32>((mirror[0] >> 1) & 3u));
        EXPECT_EQ(rdf(COMP + 92), quiet ? 0.0f : 0.4f);
        EXPECT_EQ(rdf(COMP + 100), quiet ? 0.9f : 0.0f);
    }
    EXPECT_EQ(get(entry::rng_second, game_rng::a), mirror[0]);
    EXPECT_EQ(get(entry::rng_main, game_rng::a), main_a) << "the main generator is not touched";
    // A definition with a death effect: the soldier is hidden (flag bit 8) and no clip starts.
    death_definition(ctx, 0x5151u, 0x5252u);
    put_word(SVT + 120, F + 0xE0);
    put_word(SVT + 368, F + 0xE0);
    register_double(F + 0xE0, [](CpuContext&, u32) {});
    set(COMP, sa::code, 0);
    EXPECT_EQ(gcall<entry::death_enter>(ctx, COMP, 0u), 0u);
    EXPECT_NE(get(SOL + soldier::MODEL_AT, placed::flags) & 0x100u, 0u);
    EXPECT_EQ(get(COMP, sa::code), 0);
    EXPECT_EQ(get(entry::rng_second, game_rng::a), mirror[0]) << "no draw";
}
}  // namespace
}  // namespace entities_strike_clash_unit_test
