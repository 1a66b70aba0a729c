// The strike's hit routines: the damage message (0x80BD) for a soldier and for an object, the
// heavy swing's damage, the takeover's switch and its two messages, the struck soldier's
// reaction started here, and what an attacker not controlled here still does.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/entities/components/action_component_base.h"
#include "game/entities/components/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/guest_fixture.h"

namespace entities_components_strike_hits_unit_test {
namespace {

constexpr u32 S = 0x09500000u;
constexpr u32 ENT_T = S + 0x400, FN_E = S + 0x1000, COMP_T = S + 0x800, FN_C = S + 0x2000;
constexpr u32 FN_REC = S + 0x3000;
constexpr u32 ATT = S + 0x4000, TGT = S + 0x4800, ITEM = S + 0x5000;
constexpr u32 REC = S + 0x5800, REC_T = S + 0x5840;
constexpr u32 ID_AT = 0x300, MODEL_AT = 0x380;
constexpr u32 ATT_ID = 4001, TGT_ID = 4002, CONTROLLER = 61;

struct Sent {
    u16 kind;
    u32 route, id;
    std::vector<u32> words;
};
std::vector<Sent> g_sent;
std::vector<Sent> g_handled;  // what the target's own handler was given
u32 g_usable = 1;

Sent take(u32 m) {
    Sent s{get(m, netmsg::kind), get(m, netmsg::route), get(m, netmsg::id), {}};
    for (u32 off = 0; off < get(m, netmsg::size); off += 4) s.words.push_back(rd32(get(m, netmsg::payload) + off));
    return s;
}

class StrikeHitsTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        fatal_throw_install();
        g_sent.clear(), g_handled.clear(), g_usable = 1;
        guest_fill(S, 0, 0x8000);
        for (u32 slot = 0; slot < 0x200; slot += 4) {
            put_word(ENT_T + slot, FN_E + slot);
            register_double(FN_E + slot, [](CpuContext& c, u32 e) {
                const u32 slot = e - FN_E;
                c.v0() = slot == 300 ? ITEM : slot == 56 ? CONTROLLER : slot == 116 ? g_usable : 0u;
                if (slot == 8) g_handled.push_back(take(c.a1()));
            });
        }
        for (u32 slot = 0; slot < 0x80; slot += 4) {
            put_word(COMP_T + slot, FN_C + slot);
            register_double(FN_C + slot, [](CpuContext& c, u32 e) { c.setf(0, e - FN_C == 116 ? 0.5f : 0.0f); });
        }
        put_word(ENT_T - 16, ID_AT);
        put_word(ENT_T - 12, MODEL_AT);
        for (const auto& [e, id] : {std::pair{ATT, ATT_ID}, std::pair{TGT, TGT_ID}}) {
            set(e, oroot::vtable, ENT_T);
            set(e + ID_AT, oroot::id, id);
        }
        set(ATT, controllable::control_flags, controllable::LOCAL_CONTROL);
        put_word(ITEM + 40, 0xABCD);
        put_float(ITEM + 68, 8.0f), put_float(ITEM + 72, 6.0f), put_float(ITEM + 456, 20.0f);
        holder = gcall<entry::cxx_operator_new>(ctx, compholder::size);
        gcall<entry::component_holder_init>(ctx, holder, ATT);
        set(ATT, controllable::components, holder);
        comp = gcall<entry::cxx_operator_new>(ctx, 236);
        gcall<entry::component_base_init>(ctx, comp, holder, 0x1234u);
        set(comp, acomp::vtable, COMP_T);
        // The host: an object standing at the target's id records what reaches it.
        net_message_pool_open(8);
        entry::net_is_host.set(1);
        entry::net_host_handler.set(1);
        assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
        gcall<entry::objsets_static_init_fini_ctor>(ctx);
        put_word(REC_T + 0x0C, FN_REC);
        register_double(FN_REC, [](CpuContext& c, u32) { g_sent.push_back(take(c.a1())); });
        set(REC, oroot::vtable, REC_T);
        set(REC, oroot::id, TGT_ID);
        id_table_insert(ctx, entry::game_objects_by_id, REC, Flavour::game);
    }
    u32 holder = 0, comp = 0;
};

// The strike's three motion targets while its pose is held (byte +212): the move vector is the
// image's still vector whatever the entity; the position and the rotation are the held ones only
// for a live entity. Without the hold, or for an entity not live, they are the base's answers.
TEST_F(StrikeHitsTest, TheHeldPoseDecidesTheMotionTargets) {
    const u32 out = S + 0x6000, base = S + 0x6100;
    const float still[3] = {0.0f, 0.0f, 0.0f};
    image_bytes_put(entry::vec3_zero, reinterpret_cast<const u8*>(still), 12);
    put_float(comp + 184, 1.0f), put_float(comp + 188, 2.0f), put_float(comp + 192, 3.0f);
    put_float(comp + 196, 0.0f), put_float(comp + 200, 1.0f);  // facing +z
    struct Case {
        const char* what;
        u8 hold;
        bool live;
    } const cases[] = {{"held, live", 1, true}, {"held, entity gone", 1, false}, {"not held", 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set(comp, Field<u8, 212>{}, c.hold);
        set(holder, compholder::owner, c.live ? ATT : 0u);
        auto both = [&](const GuestEntry& mine, const GuestEntry& theirs, u32 words) {
            guest_fill(out, 0xEE, 48), guest_fill(base, 0xEE, 48);
            gcall_addr(ctx, mine.addr, comp, out);
            gcall_addr(ctx, theirs.addr, comp, base);
            std::vector<u32> a, b;
            for (u32 i = 0; i < words; ++i) a.push_back(rd32(out + 4 * i)), b.push_back(rd32(base + 4 * i));
            return std::pair{a, b};
        };
        const auto [mv, base_mv] = both(entry::strike_move_vector, entry::component_move_vector, 3);
        if (c.hold) {
            EXPECT_EQ(mv, (std::vector<u32>{0u, 0u, 0u}));
        } else {
            EXPECT_EQ(mv, base_mv);
        }
        const auto [pos, base_pos] = both(entry::strike_anim_position, entry::component_anim_position, 3);
        if (c.hold && c.live) {
            EXPECT_EQ(rdf(out), 1.0f);
            EXPECT_EQ(rdf(out + 4), 2.0f);
            EXPECT_EQ(rdf(out + 8), 3.0f);
        } else {
            EXPECT_EQ(pos, base_pos);
        }
        const auto [rot, base_rot] = both(entry::strike_anim_rotation, entry::component_anim_rotation, 9);
        if (c.hold && c.live) {
            // Facing +z: the third column is the direction.
            EXPECT_EQ(rdf(out + 8), 0.0f);
            EXPECT_EQ(rdf(out + 20), 0.0f);
            EXPECT_EQ(rdf(out + 32), 1.0f);
        } else {
            EXPECT_EQ(rot, base_rot);
        }
    }
}

TEST_F(StrikeHitsTest, TheDamageMessageCarriesTheItemsValueScaled) {
    struct Case {
        const GuestEntry& hit;
        float damage;
    };
    for (const Case& c : {Case{entry::strike_hit_object, 3.0f}, Case{entry::strike_hit_soldier, 4.0f}}) {
        g_sent.clear();
        gcall_addr(ctx, c.hit.addr, comp, ATT, TGT);
        ASSERT_EQ(g_sent.size(), 1u);
        const Sent& s = g_sent[0];
        EXPECT_EQ(s.kind, 0x80BD);
        EXPECT_EQ(s.route, TGT_ID);
        EXPECT_EQ(s.id, CONTROLLER);
        ASSERT_EQ(s.words.size(), 8u);
        EXPECT_EQ(s.words[0], 0xABCDu);
        EXPECT_EQ(s.words[1], ATT_ID);
        EXPECT_EQ(s.words[2], CONTROLLER);
        EXPECT_EQ(u2f(s.words[3]), c.damage);
        EXPECT_EQ(s.words[4], 0xFFFFFFFFu);
        EXPECT_EQ(s.words[5], 0xFFFFFFFFu);
        EXPECT_EQ(s.words[6], 0u) << "no current component";
    }
    // The soldier's reaction starts here at once, with the attacker named.
    ASSERT_EQ(g_handled.size(), 1u);
    EXPECT_EQ(g_handled[0].kind, 0x8050);
    EXPECT_EQ(g_handled[0].words[1], 0x74F66094u);
    EXPECT_EQ(g_handled[0].words[3], ATT_ID);
    EXPECT_EQ(g_handled[0].id, ATT_ID);
    EXPECT_EQ(g_handled[0].words[0] & 1u, 0u);
}

TEST_F(StrikeHitsTest, AnAttackerNotControlledHereSendsNothingButTheSoldierStillReacts) {
    g_usable = 0;
    gcall<entry::strike_hit_soldier>(ctx, comp, ATT, TGT);
    EXPECT_TRUE(g_sent.empty());
    EXPECT_EQ(g_handled.size(), 1u);
    // A soldier that opts out (bit 8 with a sequence running) gets no reaction.
    g_handled.clear();
    set(TGT, controllable::control_flags, 0x100u);
    put_word(TGT + 432, 5);
    gcall<entry::strike_hit_soldier>(ctx, comp, ATT, TGT);
    EXPECT_TRUE(g_handled.empty());
}

TEST_F(StrikeHitsTest, TheTakeoverSwitchesTheTargetAndTellsBothSides) {
    const u32 th = gcall<entry::cxx_operator_new>(ctx, compholder::size);
    gcall<entry::component_holder_init>(ctx, th, TGT);
    set(TGT, controllable::components, th);
    // The attacker's id also names a recorder, for the release message.
    const u32 rec2 = S + 0x5900;
    set(rec2, oroot::vtable, REC_T);
    set(rec2, oroot::id, ATT_ID);
    id_table_insert(ctx, entry::game_objects_by_id, rec2, Flavour::game);
    gcall<entry::strike_hit_soldier_takeover>(ctx, comp, ATT, TGT);
    EXPECT_EQ(rd8(comp + 179), 1u);
    ASSERT_EQ(g_sent.size(), 2u);
    EXPECT_EQ(g_sent[0].kind, 0x8051);
    EXPECT_EQ(g_sent[0].route, ATT_ID);
    EXPECT_EQ(g_sent[0].words[1], 0x1234u);
    EXPECT_EQ(g_sent[1].kind, 0x8050);
    EXPECT_EQ(g_sent[1].route, TGT_ID);
    EXPECT_EQ(g_sent[1].words[1], 0x950A0E13u);
    EXPECT_EQ(g_sent[1].words[3], ATT_ID);
    EXPECT_EQ(g_sent[1].words[2], 0u) << "the payload is cleared: no forced switch";
}

}  // namespace
}  // namespace entities_components_strike_hits_unit_test
