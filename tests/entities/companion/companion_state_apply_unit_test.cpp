// The controllable entity taking a companion's state record, on the real controllable and
// player-record code: an entity that takes no state, the pose with and without its bit, the
// controller hand-over (the same controller, a held hand-over, an old controller that names
// another entity), the flags that wait for a second record, the held device, and what the light
// form leaves out. The class methods of the entity are doubles that log what they are asked; the
// held device and the meter view are the real ones.
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>
#include "game/entities/companion/companion_state_record.h"
#include "game/entities/companion/entries.h"
#include "game/weapons/kind_params.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "game/players/player_replica.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/world_object_slots.h"
#include "game/weapons/entries.h"

namespace entities_companion_state_apply_unit_test {
namespace {
namespace cs = ctl_state;
using namespace controllable;

constexpr u32 E = 0x09600000u, MODEL_AT = 0x300, ID_AT = 0x500, REC = 0x09610000u, HELD = 0x09620000u;
constexpr u32 ET = 0x09700000u, FN = 0x09710000u, CT = 0x09720000u;
constexpr u32 REPLICA_A = 0x09630000u, REPLICA_B = 0x09640000u;
constexpr u32 ENTITY_ID = 321;
// Where the model part keeps its place: the position, then the rotation by rows.
constexpr u32 MODEL_POSITION = 20, MODEL_ROTATION = 32;
// The slots whose calls the tests follow; every other slot answers 0 silently.
constexpr u32 LOGGED[] = {12, 56, 484, 488, 492, 504};

std::vector<std::string> g_log;
std::map<u32, u32> g_answer;

void entity_method(CpuContext& c, u32 entry) {
    const u32 slot = entry - FN;
    for (const u32 s : LOGGED)
        if (s == slot) g_log.push_back("e +" + std::to_string(slot) + (slot == 12 || slot == 56 ? "" : "(" + std::to_string(c.a1()) + ")"));
    c.v0() = g_answer.count(slot) ? g_answer[slot] : 0u;
    c.setf(0, 0.0f);
}

class CompanionStateApply : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        fatal_throw_install();
        wobj_slots::give();
        g_log.clear();
        g_answer = {{12, 1}, {272, 1}, {56, 999}};  // takes state, keeps its tint, no controller
        for (u32 slot = 0; slot < 0x280; slot += 4) {
            put_word(ET + slot, FN + slot);
            register_double(FN + slot, entity_method);
        }
        put_words(ET - 16, {ID_AT, MODEL_AT});
        guest_fill(E, 0, 0x600);
        put_word(E, ET);
        set(E + ID_AT, oroot::id, ENTITY_ID);
        set(E, active_sequence_key, -1);
        guest_fill(REC, 0, cs::size);
        set(REC, cs::controller_id, 999u);
        entry::ctl_state_low_reserve.set(-1.0f);
        gcall<entry::player_replica_statics_ctor>(ctx);
        put_word(CT - 12, prep::VBASE);  // a controller record keeps its id part there
    }
    void replica(u32 r, u32 id, u32 drives) {
        guest_fill(r, 0, prep::size);
        put_word(r, CT);
        set(r + prep::VBASE, oroot::id, id);
        set(r, prep::entity, drives);
        id_table_insert(ctx, entry::player_replica_table, r, Flavour::shared);
    }
    std::string log() {
        std::string s;
        for (const std::string& l : g_log) s += (s.empty() ? "" : "; ") + l;
        g_log.clear();
        return s;
    }
    void full() { gcall<entry::controllable_net_apply>(ctx, u32{REC}, u32{E}, 2.5f); }
    void light() { gcall<entry::controllable_net_apply_local>(ctx, u32{REC}, u32{E}, 2.5f); }
};

// The entity's answer at +12 is asked twice by a record it takes: once by the entity's own apply,
// once by its world-object part's, whose state-record test is the same slot.
TEST_F(CompanionStateApply, AnEntityThatTakesNoStateTakesNothing) {
    g_answer[12] = 0;
    set(REC, cs::object_id168, 77u);
    set(REC, cs::state_flags, 0xFFFu);
    full();
    light();
    EXPECT_EQ(log(), "e +12; e +12");
    EXPECT_EQ(get(E, id216), 0u);
    EXPECT_EQ(get(E, control_flags), 0u);
}

TEST_F(CompanionStateApply, ThePoseComesOnlyWithItsBit) {
    for (u32 i = 0; i < 3; ++i) wrf(REC + cs::received_position + 4 * i, 10.0f + (float)i);
    wrf(REC + cs::received_orientation + 12, 1.0f);  // no turn
    set(REC, cs::definition_key, 0xABCDu);
    full();
    EXPECT_EQ(rdf(E + MODEL_AT + MODEL_POSITION), 0.0f) << "no pose bit: the model stays where it is";
    set(REC, cs::state_flags, cs::TRANSFORM_RECEIVED);
    full();
    EXPECT_EQ(get(E + ID_AT, oroot::ref_name), 0xABCDu);
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(rdf(E + MODEL_AT + MODEL_POSITION + 4 * i), 10.0f + (float)i) << i;
    EXPECT_EQ(rdf(E + MODEL_AT + MODEL_ROTATION), 1.0f) << "and the received turn";
}

TEST_F(CompanionStateApply, TheControllerChangesHands) {
    struct Case {
        const char* what;
        u32 now, to, a_drives, flags384;
        std::string calls;
        u32 a_after, b_after;
    };
    const Case cases[] = {
        {"the same controller", 1001, 1001, ENTITY_ID, 0, "e +12; e +12; e +504(0); e +56; e +488(0)", ENTITY_ID, 5},
        {"a new one", 1001, 1002, ENTITY_ID, 0, "e +12; e +12; e +504(0); e +56; e +484(1002); e +488(0)", 999, ENTITY_ID},
        {"the old one drives another", 1001, 1002, 5, 0, "e +12; e +12; e +504(0); e +56; e +484(1002); e +488(0)", 5, ENTITY_ID},
        {"held by the entity", 1001, 1002, ENTITY_ID, 0x800, "e +12; e +12; e +504(0); e +56; e +488(0)", ENTITY_ID, 5},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        replica(REPLICA_A, 1001, k.a_drives);
        replica(REPLICA_B, 1002, 5);
        g_answer[56] = k.now;
        set(REC, cs::controller_id, k.to);
        set(E, control_flags, k.flags384);
        full();
        EXPECT_EQ(log(), k.calls);
        EXPECT_EQ(get(REPLICA_A, prep::entity), k.a_after);
        EXPECT_EQ(get(REPLICA_B, prep::entity), k.b_after);
        gcall<entry::id_table_remove_vbase12_p>(ctx, u32{entry::player_replica_table}, u32{REPLICA_A});
        gcall<entry::id_table_remove_vbase12_p>(ctx, u32{entry::player_replica_table}, u32{REPLICA_B});
    }
}

TEST_F(CompanionStateApply, TheEntitysBitsAndTheFlagsThatWaitForASecondRecord) {
    set(REC, cs::state_flags, cs::PLAYER_CONTROLLER | cs::VEHICLE_SPAWNED | cs::NODE_KIND_5 | cs::FLAG7 | cs::IN_ZONE);
    set(REC, cs::object_id168, 77u);
    full();
    EXPECT_EQ(get(E, control_flags) & ~RESERVE_STATE, 0x10u | 0x800u | 0x100u | 0x2000u) << "no record before: the replicated bit waits";
    EXPECT_EQ(get(E, id216), 77u);
    set(E, control_flags, NET_STATE_READY);
    full();
    EXPECT_EQ(get(E, control_flags) & REPLICATED_FLAG, REPLICATED_FLAG) << "a second record brings it";
    set(REC, cs::state_flags, cs::COUNTER_RAISED);
    set(E, control_flags, NET_STATE_READY);
    full();
    EXPECT_EQ(get(E, control_flags) & ~RESERVE_STATE, NET_STATE_READY);
    EXPECT_EQ(log().find("e +488(1)") != std::string::npos, true);
}

TEST_F(CompanionStateApply, AHeldDeviceTakesItsShare) {
    gcall<entry::part60_construct>(ctx, HELD, E);
    set(E, part60, HELD);
    set(REC, cs::state_flags, cs::FLAG3);
    wrf(REC + cs::taken_value.offset, 0.75f);
    full();
    EXPECT_EQ(log(), "e +12; e +12; e +504(0); e +56; e +488(0)");
    EXPECT_EQ(get(HELD, carrier_device::on), 1u) << "the held device takes the record's switch and meter";
    EXPECT_EQ(get(HELD, carrier_device::meter), 0.75f);
    EXPECT_EQ(get(E, looping_sound), 0u) << "a record without a meter key makes no meter view";
    set(REC, cs::state_flags, 0u);
    set(E, part60, 0u);
    wrf(REC + cs::taken_value.offset, -2.0f);
    const auto before = heap_live_blocks().size();
    full();
    EXPECT_EQ(log(), "e +12; e +12; e +504(0); e +56; e +488(0)");
    ASSERT_NE(get(E, part60), 0u) << "below the reserve: a device of its own";
    EXPECT_EQ(rd32(get(E, part60) + 4), E);
    EXPECT_EQ(heap_live_blocks().size(), before + 1);
}

TEST_F(CompanionStateApply, TheLightFormKeepsPoseControllerAndBounds) {
    set(REC, cs::state_flags, cs::TRANSFORM_RECEIVED | cs::PLAYER_CONTROLLER | cs::VEHICLE_SPAWNED);
    set(REC, cs::controller_id, 1002u);
    set(REC, cs::word144, 44u);
    set(REC, cs::object_id168, 78u);
    g_answer[56] = 1001;
    light();
    EXPECT_EQ(log(), "e +12; e +12; e +504(0); e +492(44); e +488(0)");
    EXPECT_EQ(get(E, control_flags) & ~RESERVE_STATE, 0x800u) << "the player bit is the full form's";
    EXPECT_EQ(get(E, id216), 78u);
}
}  // namespace
}  // namespace entities_companion_state_apply_unit_test
