// The root companion's own part on the real heap, id tables, registry and object model: the start
// values a derived class builds on, the class value from the registry (and its fallback), table P
// with a second companion of the same id, a destruction during a walk, the destructors giving
// back the absorber and leaving both tables, and the small tests and notices others ask of it.
#include <gtest/gtest.h>
#include "game/engine/entries.h"
#include "game/entities/companion/companion.h"
#include "game/entities/companion/entries.h"
#include "game/flow/level/entries.h"
#include "game/gameobjects/common/entries.h"
#include "game/libcxx/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/replicated/base/entries.h"
#include "tests/flow/registry_file.h"
#include "tests/entities/companion/root_companion_fixture.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/companion_shape.h"
#include "tests/support/object_message_log.h"

namespace entities_companion_base_unit_test {
namespace {
using namespace root_companion_test;
constexpr u32 CLASS_A = 0xD0CDC21Cu, CLASS_B = 0x8EE8D26Fu, HEALTH_SCALE = 0x2C0C7591u;

class CompanionBase : public RootCompanionFixture {
protected:
    void SetUp() override {
        RootCompanionFixture::SetUp();
        entry::companion_removal_delay.set(5.0f);
        entry::companion_float172_start.set(2.0f);
        entry::companion_float176_start.set(3.0f);
        entry::companion_health_scale_default.set(0.5f);
    }
    static u32 count_p() { return get(u32{entry::entity_id_table}, idtab::count); }
    static u32 in_p(u32 id) { return id_table_find(entry::entity_id_table, id, false, Flavour::id_vbase); }
    static u32 in_u(u32 id) { return id_table_find(entry::replicated_objects_by_id, id, false, Flavour::id_vbase); }
};

TEST_F(CompanionBase, AFreshCompanionsStartValues) {
    const u32 c = make(40);
    EXPECT_EQ(rd32(c), VT);
    EXPECT_EQ(rd32(c + SIM_AT), SIM_VT);
    EXPECT_EQ(rd32(c + ROOT_AT), ROOT_VT);
    EXPECT_EQ(rd32(c + 4), 4u) << "the identity base's team: none";
    EXPECT_EQ(get(c + ROOT_AT, oroot::type_id), 0x8001u);
    EXPECT_EQ(rdf(c + SIM_AT + 40), 100.0f) << "the hit points";
    EXPECT_EQ(get(c, companion::start_health), 100.0f);
    EXPECT_EQ(rd32(c + SIM_AT + 68) & 1u, 1u);
    for (const u32 off : {32u, 100u, 124u, 148u, 152u, 156u, 160u}) EXPECT_EQ(rd32(c + off), 999u) << off;
    for (const u32 off : {104u, 108u}) EXPECT_EQ(rd32(c + off), 0xFFFFFFFFu) << off;
    EXPECT_EQ(get(c, companion::half130), -1);
    for (u32 off = 36; off < 64; off += 4) EXPECT_EQ(rd32(c + off), 0u) << off;
    for (u32 off = 68; off < 92; off += 4) EXPECT_EQ(rd32(c + off), 0u) << off;
    for (const u32 off : {132u, 136u, 144u, 164u, 168u, 180u, 184u, 188u, 192u, 196u, 200u}) EXPECT_EQ(rd32(c + off), 0u) << off;
    for (u32 i = 0; i < 6; ++i) EXPECT_EQ(rd32(c + 228 + 4 * i), 0u) << i;
    EXPECT_EQ(rd8(c + 112) | rd8(c + 128) | rd8(c + 129), 0u);
    EXPECT_EQ(rdf(c + 64), 1.0f) << "the orientation starts as the identity";
    EXPECT_EQ(get(c, companion::taken_value), 1.0f);
    EXPECT_EQ(get(c, companion::hit_factor), 1.0f);
    EXPECT_EQ(get(c, companion::removal_countdown), 5.0f);
    EXPECT_EQ(get(c, companion::float172), 2.0f);
    EXPECT_EQ(get(c, companion::float176), 3.0f);
    EXPECT_EQ(get(c, companion::health_scale), 0.5f) << "no class table: the fallback";
    EXPECT_EQ(rd32(c + 216), 0u) << "the bounds record is set up";
    EXPECT_EQ(rd32(c + 220), 0xFFFFFFFFu);
    EXPECT_EQ(in_p(40), c);
    EXPECT_EQ(in_u(40), c) << "the identity base lists it too";
}

TEST_F(CompanionBase, TheHealthScaleComesFromTheClassTable) {
    flow_registry::RegistryFile f;
    f.start(1).type(CLASS_A, 1).entry(CLASS_B, 1).float_prop(HEALTH_SCALE, 7.5f);
    flow_registry::load(ctx, f);
    EXPECT_EQ(get(make(41), companion::health_scale), 7.5f);
}

TEST_F(CompanionBase, TablePKeepsTheFirstOfTwinsAndSkipsOneBeingRemoved) {
    const u32 first = make(50), twin = make(50);
    EXPECT_EQ(count_p(), 1u);
    EXPECT_EQ(in_p(50), first);
    gcall<entry::companion_base_dtor>(ctx, twin, u32{VTT});
    EXPECT_EQ(count_p(), 1u) << "removal matches the object, not the id";
    EXPECT_EQ(in_p(50), first);
    make(51, true);
    EXPECT_EQ(count_p(), 1u) << "an object being removed is not listed";
    gcall<entry::companion_base_dtor>(ctx, first, u32{VTT});
    EXPECT_EQ(count_p(), 0u);
    EXPECT_EQ(in_u(50), 0u);
}

TEST_F(CompanionBase, ADestructionDuringAWalkOnlyMarksItsNode) {
    const u32 c = make(60);
    set(u32{entry::entity_id_table}, idtab::walks, 1u);
    gcall<entry::companion_base_dtor>(ctx, c, u32{VTT});
    EXPECT_EQ(count_p(), 1u);
    EXPECT_EQ(id_table_find(entry::entity_id_table, 60, false, Flavour::id_vbase), 0u) << "a marked node finds nothing";
    set(u32{entry::entity_id_table}, idtab::walks, 0u);
    id_table_purge_deleted(ctx, entry::entity_id_table);
    EXPECT_EQ(count_p(), 0u);
}

TEST_F(CompanionBase, TheDestructorsGiveBackTheAbsorber) {
    const u32 c = make(70);
    const u32 a = gcall<entry::cxx_operator_new>(ctx, 32u);
    set(c, companion::absorber, a);
    const auto before = heap_live_blocks().size();
    gcall<entry::companion_base_dtor>(ctx, c, u32{VTT});
    EXPECT_EQ(heap_live_blocks().size(), before - 3) << "the absorber and the nodes of tables P and U";
    EXPECT_EQ(rd32(c), ID_VT) << "the identity base's destructor has run last";
}

// The complete object's forms store the image's own three tables first; the deleting one gives
// the object's block back as well.
TEST_F(CompanionBase, TheCompleteObjectsDestructors) {
    gcall<entry::engine_pools_init>(ctx);
    assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
    gcall<entry::objsets_static_init_fini_ctor>(ctx);
    gcall<entry::objmgr_static_init_fini_ctor>(ctx);
    gcall<entry::sim_object_file_statics_ctor>(ctx);
    const u32 own = entry::companion_base_vtable;
    put_words(own - 16, {ROOT_AT, SIM_AT});
    put_word(own + 360 - 12, ROOT_AT - SIM_AT);
    put_words(entry::companion_base_vtt, {own, ID_VT, SIM_VT, ROOT_VT, own + 360, own + 592, own + 360, own + 592});
    for (const bool deleting : {false, true}) {
        SCOPED_TRACE(deleting);
        const u32 c = make(80);
        set(c, companion::absorber, gcall<entry::cxx_operator_new>(ctx, 32u));
        const auto before = heap_live_blocks().size();
        if (deleting) gcall<entry::companion_base_delete>(ctx, c);
        else gcall<entry::companion_base_dtor_complete>(ctx, c);
        EXPECT_EQ(heap_live_blocks().size(), before - (deleting ? 4 : 3));
        EXPECT_EQ(count_p(), 0u);
        EXPECT_EQ(in_u(80), 0u);
        if (!deleting) { EXPECT_EQ(rd32(c + SIM_AT), own + 360); }
    }
}

// Who drives a companion is read from its controller word alone: 999 is nobody, 1000 to 99999
// a player's controller, anything else some other controller.
TEST_F(CompanionBase, TheControllerWordAnswersBothDriverTests) {
    const u32 c = make(81);
    const struct {
        u32 controller, has, player;
    } cases[] = {{999, 0, 0}, {0, 1, 0}, {998, 1, 0}, {1000, 1, 1}, {99999, 1, 1}, {100000, 1, 0}, {0xFFFFFFFFu, 1, 0}};
    for (const auto& k : cases) {
        set(c, companion::controller_id, k.controller);
        EXPECT_EQ(gcall<entry::has_object_id>(ctx, c), k.has) << k.controller;
        EXPECT_EQ(gcall<entry::id_in_high_range>(ctx, c), k.player) << k.controller;
    }
}

// The six slot words are taken in order; the logic node counts as an agent only when the top of
// its stack is one.
TEST_F(CompanionBase, SlotWordsAndTheAgentNodeTest) {
    const u32 c = make(82);
    const u32 words = gcall<entry::cxx_operator_new>(ctx, 24u), recv = gcall<entry::cxx_operator_new>(ctx, 72u);
    for (u32 i = 0; i < 6; ++i) wr32(words + 4 * i, 0x100 + i);
    wr32(c + 228 + 24, 0xABCDu);
    gcall<entry::slot_words6_copy>(ctx, c, words);
    for (u32 i = 0; i < 6; ++i) EXPECT_EQ(rd32(c + 228 + 4 * i), 0x100 + i);
    EXPECT_EQ(rd32(c + 228 + 24), 0xABCDu) << "the word after the six is left";
    companion_shape::agent_node(c, recv, false);
    EXPECT_EQ(gcall<entry::part200_node_has_kind_5>(ctx, c), 0u) << "no node";
    companion_shape::agent_node(c, recv, true);
    EXPECT_EQ(gcall<entry::part200_node_has_kind_5>(ctx, c), 1u);
    set(recv, msg_receiver::stack_top, 0u);
    EXPECT_EQ(gcall<entry::part200_node_has_kind_5>(ctx, c), 0u) << "a node with nothing on its stack";
}

// The bare event leaves as a reliable message named by the companion's root id (its route word
// is the pool's link again once it is given back); with the pool dry nothing is sent.
TEST_F(CompanionBase, TheBareEventNamesTheCompanion) {
    const u32 c = make(83);
    const u32 m = net_message_pool_open(1);
    gcall<entry::net_event_send_80af>(ctx, c);
    EXPECT_EQ(get(m, netmsg::kind), 0x80AFu);
    EXPECT_EQ(get(m, netmsg::id), 83u);
    EXPECT_NE(get(m, netmsg::bits) & netmsg::BIT_RELIABLE, 0u);
    EXPECT_EQ(net_messages_out(), 0u) << "given back after sending";
    net_message_pool_open(0);
    gcall<entry::net_event_send_80af>(ctx, c);
    EXPECT_EQ(net_messages_out(), 0u);
}

// The named event reaches the objects in the companion's name, its hash first and then the id
// above the flag's low bit (a flag's other bits are dropped); with the pool dry nothing is taken
// and nothing arrives.
TEST_F(CompanionBase, TheNamedEventCarriesItsHashAndThePackedIdAndFlag) {
    namespace oml = object_message_log;
    const u32 c = make(84);
    oml::host_open(ctx, [&](u32 a, GuestFn f) { register_double(a, f); });
    oml::listen(ctx, 84);
    const struct {
        u32 hash, id, flag, second;
    } cases[] = {{0x7A045892u, 1234, 1, 2469}, {0x52C77B90u, 1234, 0, 2468}, {0x10672716u, 999, 6, 1998}};
    for (const auto& k : cases) {
        oml::clear();
        gcall<entry::net_event_send_809d>(ctx, c, k.hash, k.id, k.flag);
        ASSERT_EQ(oml::g_sent.size(), 1u) << std::hex << k.hash;
        const oml::Sent& m = oml::g_sent[0];
        EXPECT_EQ(m.kind, 0x809Du);
        EXPECT_EQ(m.route, netmsg::ROUTE_OBJECTS);
        EXPECT_EQ(m.id, 84u);
        EXPECT_EQ(m.words, (std::vector<u32>{k.hash, k.second}));
        EXPECT_EQ(net_messages_out(), 0u) << "given back after sending";
    }
    oml::clear();
    net_message_pool_open(0);
    gcall<entry::net_event_send_809d>(ctx, c, 0x7A045892u, 1234u, 1u);
    EXPECT_EQ(net_messages_out(), 0u);
    EXPECT_TRUE(oml::g_sent.empty());
}
}  // namespace
}  // namespace entities_companion_base_unit_test
