// The paired strike: the request and the two roles of its entry (placement, hand-over, clips by
// variant), the network handler's grant and refusal, and the forced flag taken only from the
// handler's own route.
#include <gtest/gtest.h>
#include <vector>
#include "game/entities/soldier/actions/entries.h"
#include "game/entities/components/action_component_base.h"
#include "game/entities/components/entries.h"
#include "game/entities/components/paired_strike.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/keyed_tree_copies.h"
#include "game/animation/skeletal/model_component.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/gameobjects/model/model_object.h"
#include "game/flow/flow/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"

namespace entities_components_paired_strike_unit_test {
namespace {

using namespace pstrike;

constexpr u32 S = 0x09500000u;
constexpr u32 ENT_T = S + 0x400;   // the entities' table (slots to +508)
constexpr u32 FN_E = S + 0x1000;   // the entities' methods
constexpr u32 FN_C = S + 0x2000;   // the component table's other methods
constexpr u32 FN_REC = S + 0x3000;
constexpr u32 ENT_A = S + 0x4000, ENT_B = S + 0x4800;
constexpr u32 ID_AT = 0x200;       // the id base inside each entity
constexpr u32 POS_AT = 0x780;      // and its position
constexpr u32 REC = S + 0x5100, REC_T = S + 0x5140;
constexpr u32 CLIPS = S + 0x6000;  // the clip table: 1 row of 80 columns
constexpr u32 ID_A = 4001, ID_B = 4002;
constexpr u32 SENDER = 77;         // the request's id word

struct Sent {
    u16 kind;
    u32 route, id;
    std::vector<u32> words;
};
std::vector<Sent> g_sent;
u32 g_exclusive = 0;

void record(CpuContext& c, u32) {
    const u32 m = c.a1();
    Sent s{get(m, netmsg::kind), get(m, netmsg::route), get(m, netmsg::id), {}};
    for (u32 off = 0; off < get(m, netmsg::size); off += 4) s.words.push_back(rd32(get(m, netmsg::payload) + off));
    g_sent.push_back(s);
    c.v0() = 1;
}

class PairedStrikeTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        fatal_throw_install();
        g_sent.clear();
        g_exclusive = 0;
        guest_fill(S, 0, 0x8000);
        id_table_init(ctx, entry::lod_entity_table, 2);
        gcall<entry::mathconst_static_init_call>(ctx);  // seeds the game's generator
        assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
        gcall<entry::objsets_static_init_fini_ctor>(ctx);  // the object sets, with the table by id
        // The image's words of the paired strike's table at the slots the switch and entry call.
        for (u32 slot = 0; slot < 0x80; slot += 4) {
            put_word(entry::paired_strike_vtable + slot, FN_C + slot);
            register_double(FN_C + slot, [](CpuContext& c, u32 e) {
                const u32 slot = e - FN_C;
                c.v0() = slot == 104 ? g_exclusive : 0u;
                if (slot == 84) c.setf(0, 0.25f);
            });
        }
        put_word(entry::paired_strike_vtable + 16, guest_entry_address(entry::paired_strike_enter));
        for (u32 slot = 0; slot < 0x200; slot += 4) {
            put_word(ENT_T + slot, FN_E + slot);
            register_double(FN_E + slot, [](CpuContext& c, u32 e) {
                const u32 slot = e - FN_E;
                c.v0() = slot == 328 ? CLIPS : slot == 316 ? c.a0() + POS_AT : 0u;  // the clip table (row 0), the position
            });
        }
        put_word(ENT_T - 16, ID_AT);
        put_word(ENT_T - 12, 0);
        put_words(CLIPS + 56, {1, 80, 1});
        put_word(CLIPS + 4, CLIPS + 0x100);  // row 0: cell c points at the word 0x1000 + c
        for (u32 col = 0; col < 80; ++col) {
            put_word(CLIPS + 0x100 + 4 * col, CLIPS + 0x400 + 4 * col);
            put_word(CLIPS + 0x400 + 4 * col, 0x1000 + col);
        }
        // The image's pair placement: halfway between the two, two units apart.
        entry::combat_pair_midpoint.set(0.5f);
        entry::combat_pair_distance_default.set(2.0f);
        vec3_put(ENT_B + POS_AT, Vec3{0.0f, 0.0f, 4.0f});
        comp_a = make_entity(ENT_A, ID_A);
        comp_b = make_entity(ENT_B, ID_B);
        // A machine that runs the game: the answer on the objects route reaches the object the
        // request's id word names, which records it.
        net_message_pool_open(8);
        entry::net_host_handler.set(1);
        entry::objspatial_in_use.set(1);
        entry::flow_state.set(3);
        put_word(REC_T + 0x0C, FN_REC);
        register_double(FN_REC, record);
        set(REC, oroot::vtable, REC_T);
        set(REC, oroot::id, SENDER);
        id_table_insert(ctx, entry::shared_objects_by_id, REC, Flavour::shared);
    }

    u32 make_entity(u32 ent, u32 id) {
        set(ent, oroot::vtable, ENT_T);
        set(ent + ID_AT, oroot::id, id);
        const u32 holder = gcall<entry::cxx_operator_new>(ctx, compholder::size);
        gcall<entry::component_holder_init>(ctx, holder, ent);
        set(ent, controllable::components, holder);
        id_table_insert(ctx, entry::lod_entity_table, ent, Flavour::id_vbase);
        const u32 comp = gcall<entry::cxx_operator_new>(ctx, size);
        gcall<entry::paired_strike_init>(ctx, comp, holder);
        return comp;
    }

    // A start request as the network hands it in: the payload's words, the route it came on.
    u32 request(u32 route, u32 self, u32 other, u32 flags, u32 bytes = payload::size) {
        const u32 m = gcall<entry::netmsg_acquire>(ctx, u32{0x8050}, bytes, 0u, 0u);
        const u32 p = get(m, netmsg::payload);
        guest_fill(p, 0, bytes);
        if (bytes >= payload::size) {
            set(p, payload::component, ID);
            set(p, payload::self_id, self);
            set(p, payload::other_id, other);
            set(p, payload::variant, 2u);
            set(p, payload::flags, flags);
        }
        set(m, netmsg::route, route);
        set(m, netmsg::id, SENDER);
        return m;
    }
    void handle(u32 m) {
        gcall<entry::paired_strike_handle_request>(ctx, m);
        gcall<entry::netmsg_release>(ctx, m);
    }

    u32 comp_a = 0, comp_b = 0;
};

// Two entities: the request places both, hands the partner its side, and each plays its own
// column of the clip table for the drawn variant.
TEST_F(PairedStrikeTest, RequestPlacesBothAndStartsEachSidesClip) {
    const u32 w0 = rd32(entry::rng_main), w1 = rd32(entry::rng_main + 4);
    const u32 n = (w0 << 16) + u32(i32(w0) >> 16) + w1;
    const u32 v = (n >> 1) & 3u;
    gcall<entry::component_trigger_on_target>(ctx, ENT_A, ENT_B);
    EXPECT_EQ(rd32(entry::rng_main), n);
    EXPECT_EQ(rd32(entry::rng_main + 4), n + w1);
    EXPECT_EQ(get(get(ENT_A, controllable::components), compholder::current), comp_a);
    EXPECT_EQ(get(get(ENT_B, controllable::components), compholder::current), comp_b);
    EXPECT_EQ(get(comp_a, partner), ID_B);
    EXPECT_EQ(get(comp_b, partner), ID_A);
    EXPECT_EQ(get(comp_a, variant), v);
    EXPECT_NE(get(comp_a, pair_flags) & PAIR_INITIATOR, 0u);
    EXPECT_EQ(get(comp_b, pair_flags) & PAIR_INITIATOR, 0u);
    EXPECT_EQ(get(comp_a, acomp::clip), 0x1000 + v + 67);
    EXPECT_EQ(get(comp_b, acomp::clip), 0x1000 + v + 71);
    EXPECT_FLOAT_EQ(rdf(comp_b + held_position + 8), 3.0f);  // the partner stands where it was told
    EXPECT_FLOAT_EQ(get(comp_b, facing_z), -1.0f);
    EXPECT_FLOAT_EQ(get(comp_a, acomp::blend_time), 0.25f);
    // No draw without a partner.
    gcall<entry::component_trigger_on_target>(ctx, ENT_A, 0u);
    EXPECT_EQ(rd32(entry::rng_main), n);
}

// The refusal names both parties after its tag and goes back on the objects route.
TEST_F(PairedStrikeTest, UnknownPartiesAreRefused) {
    handle(request(ID_A, 9001, 9002, payload::INITIATOR));
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].kind, 0x8051);
    EXPECT_EQ(g_sent[0].route, netmsg::ROUTE_OBJECTS);
    EXPECT_EQ(g_sent[0].id, SENDER);
    ASSERT_EQ(g_sent[0].words.size(), 6u);
    EXPECT_EQ(g_sent[0].words[3], refusal::TAG);
    EXPECT_EQ(g_sent[0].words[4], 9001u);
    EXPECT_EQ(g_sent[0].words[5], 9002u);
}

// The forced flag grants only on the handler's own route; on any other a peer's forged flag
// goes through the checks and, failing them, is refused.
TEST_F(PairedStrikeTest, TheForcedFlagCountsOnlyOnTheHandlersRoute) {
    struct Case {
        u32 route;
        u16 answer;
    };
    for (const Case& c : {Case{ID_A, 0x8051}, Case{netmsg::ROUTE_HOST, 0x8051}, Case{netmsg::ROUTE_OWNER, 0x8051},
                          Case{netmsg::ROUTE_OBJECTS, 0x8050}}) {
        g_sent.clear();
        handle(request(c.route, 9001, 9002, payload::INITIATOR | payload::FORCED | payload::FIRST));
        ASSERT_EQ(g_sent.size(), 1u) << c.route;
        EXPECT_EQ(g_sent[0].kind, c.answer) << c.route;
        if (c.answer != 0x8050) continue;
        ASSERT_EQ(g_sent[0].words.size(), 12u);
        EXPECT_EQ(g_sent[0].words[1], ID);
        EXPECT_EQ(g_sent[0].words[8], 9001u);
        EXPECT_EQ(g_sent[0].words[10], 2u);
        EXPECT_EQ(g_sent[0].words[11], payload::INITIATOR | payload::FORCED);  // the first-request bit goes
        EXPECT_EQ(g_sent[0].route, netmsg::ROUTE_OBJECTS);
    }
}

// Parties already running the pair (or exclusive) are refused; a short request is taken with
// nothing sent.
TEST_F(PairedStrikeTest, BusyPartiesAndShortRequestsGetNoGrant) {
    gcall<entry::component_trigger_on_target>(ctx, ENT_A, ENT_B);
    g_sent.clear();
    handle(request(ID_A, ID_A, ID_B, payload::INITIATOR));
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].kind, 0x8051);
    g_sent.clear();
    handle(request(netmsg::ROUTE_OBJECTS, ID_A, ID_B, payload::FORCED, 40));
    EXPECT_TRUE(g_sent.empty());
    EXPECT_EQ(gcall<entry::paired_strike_allowed>(ctx, request(netmsg::ROUTE_OBJECTS, 1, 2, payload::FORCED, 40)), 0u);
}

// A start message of a pair both sides already run is refused: nothing starts again.
TEST_F(PairedStrikeTest, AConfirmedPairNotifiesThePartner) {
    gcall<entry::component_trigger_on_target>(ctx, ENT_A, ENT_B);
    const u32 m = request(ID_A, ID_A, ID_B, payload::INITIATOR | payload::FORCED);
    // The partner's running strike does not let go here (its table says no), so the notice
    // changes nothing there; the initiator's side refuses and marks itself set and initiating.
    EXPECT_EQ(gcall<entry::paired_strike_enter>(ctx, comp_a, get(m, netmsg::payload)), 0u);
    EXPECT_EQ(get(comp_a, pair_flags), PAIR_SET | PAIR_INITIATOR);
    EXPECT_EQ(get(get(ENT_A, controllable::components), compholder::current), comp_a);  // nothing starts again
    gcall<entry::netmsg_release>(ctx, m);
}

// The clip test answers 0 while the model has no track for the pair's clip: no model, no entry
// for the clip, or an entry whose track word is empty (never the address of that word).
TEST_F(PairedStrikeTest, TheClipTestAnswersZeroUntilTheClipHasATrack) {
    constexpr u32 MODEL = S + 0x7000;  // a model instance's tree of tracks by clip, empty
    constexpr u32 CLIP = 0x1043;
    set(comp_a, acomp::clip, CLIP);
    EXPECT_EQ(gcall<entry::paired_strike_clip_ready>(ctx, comp_a), 0u);  // no model
    wr32(ENT_A + mobj::model + mcomp::instance.offset, MODEL);
    EXPECT_EQ(gcall<entry::paired_strike_clip_ready>(ctx, comp_a), 0u);  // no entry for the clip
    ASSERT_NE(ktree_insert_value(ctx, MODEL + minst::tracks, CLIP, 4), 0u);
    EXPECT_EQ(gcall<entry::paired_strike_clip_ready>(ctx, comp_a), 0u);  // an empty track word
}

}  // namespace
}  // namespace entities_components_paired_strike_unit_test
