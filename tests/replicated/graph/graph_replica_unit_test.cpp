// The receiving sides of the node graph on their real bases: owners, nodes and links made by
// their first state message; the links' ends and codes, following a link from a node, the
// link display with its styles on the real beam registry, and a destroyed link that no node
// keeps.
#include <bit>
#include "tests/support/image_table.h"
#include <vector>

#include "game/effects/render/beam_registry.h"
#include "game/effects/render/entries.h"
#include "game/engine/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/placed.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/world_object.h"
#include "game/replicated/graph/entries.h"
#include "game/replicated/graph/graph.h"
#include "game/libcxx/entries.h"
#include "game/teams/board/board.h"
#include "game/teams/board/entries.h"
#include "game/teams/control/entries.h"
#include "game/teams/hub/turn_hub.h"
#include "tests/gameobjects/model/model_object_fixture.h"
#include "tests/support/assumed_c_image_data.h"

namespace replicated_graph_replica_unit_test {
namespace {
using model_object_test::VttClass;

constexpr u32 S = 0x09B80000u;
// The node class's tables (own, model part, root), the link's (own, root), the owner's (own,
// root), and the methods the tests hand out.
constexpr u32 WT = S + 0x1000, MT = S + 0x1400, RT = S + 0x1800, LT = S + 0x1C00, LRT = S + 0x1E00, OT = S + 0x2000, ORT = S + 0x2200;
constexpr u32 FN = S + 0x2400, M_ZERO = FN, M_NONE = FN + 0x10, M_POSITION = FN + 0x20;
constexpr u32 MSG = S + 0x2900, PAY = S + 0x2A00, CODE = S + 0x2C00, NAME = S + 0x2E00;
// The hub the styles ask about: its current team's word alone.
constexpr u32 MANAGER = S + 0x3000;
constexpr u32 TEXTURE = 0x7E7E7E7Eu;
constexpr VttClass CLASS{MT, RT, entry::link_node_replica_model_vtt.place, lnrep::MODEL_AT, lnrep::ROOT_AT, lnrep::SIZE};


class GraphReplicaTest : public ModelObjectFixture {
protected:
    void SetUp() override {
        ModelObjectFixture::SetUp();
        assumed_c_image_data_stand_in();
        gcall<entry::replicated_sim_file_statics_ctor>(ctx);
        gcall<entry::world_object_statics_ctor>(ctx);
        // The image's descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::owner_replica_descriptor);
        gcall<entry::owner_replica_statics_ctor>(ctx);
        // The image's descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::link_node_replica_descriptor);
        gcall<entry::link_node_replica_statics_ctor>(ctx);
        // The image's descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::node_link_replica_descriptor);
        gcall<entry::node_link_replica_statics_ctor>(ctx);
        model_object_test::vtt_put(CLASS);  // the image's table of tables, at its stand-in place
        image_data_stand_in(entry::link_node_replica_model_vtt);
        put_word(WT - 12, lnrep::MODEL_AT);
        put_word(WT - 16, lnrep::ROOT_AT);
        put_words(image_data_stand_in(entry::link_node_replica_ctable), {WT, MT, RT});
        put_word(WT + wobj::vslot::accepts_state.bytes, M_ZERO);
        put_word(WT + wobj::vslot::after_flush.bytes, M_NONE);
        put_word(MT + mobj::vslot::position.bytes, M_POSITION);
        put_word(LT - 12, nlrep::ROOT_AT);
        put_words(image_data_stand_in(entry::node_link_replica_vtt), {LT, LT, LRT, LRT});
        put_word(OT - 12, ownrep::ROOT_AT);
        put_words(image_data_stand_in(entry::owner_replica_vtt), {OT, ORT});
        register_double(M_ZERO, [](CpuContext& c, u32) { c.v0() = 0; });
        register_double(M_NONE, [](CpuContext&, u32) {});
        register_double(M_POSITION, [](CpuContext& c, u32) { c.v0() = c.a0() + placed::position; });
        // The style records' values and their effect's name, whose bank is loaded.
        entry::link_style_g0.set(2.0f);
        entry::link_style_g1.set(1.0f);
        entry::link_style_g2.set(0.5f);
        entry::link_style_g3.set(0.25f);
        put_bytes(NAME, reinterpret_cast<const u8*>("link"), 5);
        entry::link_style_effect_name.set(NAME);
        entry::fxreg_min_length_sq.set(0.01f);
        entry::fxreg_initial_factor.set(1.0f);
        gcall<entry::fxreg_reset>(ctx);
        gcall<entry::banks_statics_ctor>(ctx);
        gcall<entry::banks_init>(ctx);
        const u32 d = gcall<entry::cxx_operator_new>(ctx, 56u);
        guest_fill(d, 0, 56);
        wr32(d + 40, gcall<entry::hash_path>(ctx, u32{NAME}));
        gcall<entry::bank_register>(ctx, d);
    }
    void TearDown() override {
        for (const u32 a : accounts_) gcall<entry::team_account_delete>(ctx, a);
        if (!accounts_.empty()) gcall<entry::team_class_static_init_dtor>(ctx);
        gcall<entry::node_link_end>(ctx);
        gcall<entry::node_link_replica_statics_dtor>(ctx);
        gcall<entry::link_node_replica_statics_dtor>(ctx);
        gcall<entry::owner_replica_statics_dtor>(ctx);
        ModelObjectFixture::TearDown();
    }
    // The owners' logic side: team accounts with these ids in the accounts' table (8 buckets, so
    // ids 6000 and 6001 walk in that order).
    void accounts(std::initializer_list<u32> ids) {
        // The image's upgrade defaults and cost constants, stood in for: a test has no image for a rule to
        // search (the cost's two have none, so a real run stops at their first read).
        entry::tier_upgrade_ctor_default.set(0.0f);
        entry::tier_upgrade_float_default.set(0.0f);
        entry::upgrade_cost_factor.set(1.0f);
        entry::upgrade_cost_round.set(0.5f);
        // The image's class descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::team_account_descriptor);
        assumed_c_image_data_stand_in();
        gcall<entry::team_class_static_init_ctor>(ctx);
        for (const u32 id : ids) {
            const u32 a = gcall<entry::cxx_operator_new>(ctx, account::size);
            gcall<entry::team_account_ctor>(ctx, a, id);
            accounts_.push_back(a);
        }
    }
    std::vector<u32> accounts_;
    // A message of `kind` with a payload of `bytes` (0: none) for object `id`.
    u32 message(u16 kind, u32 bytes, u16 type) {
        guest_fill(MSG, 0, netmsg::record_size);
        set(MSG, netmsg::kind, kind);
        set(MSG, netmsg::flags, type);
        set(MSG, netmsg::time, std::bit_cast<u32>(2.0f));
        set(MSG, netmsg::size, bytes);
        set(MSG, netmsg::payload, bytes != 0 ? PAY : 0u);
        return MSG;
    }
    // The network layer names the id the object made meanwhile takes.
    u32 create(const GuestEntry& fn, u32 id, u32 m) {
        entry::creating_object_id.set(id);
        return gcall_addr(ctx, guest_entry_address(fn), m);
    }
    u32 owner(u32 id, u32 home, u32 flag) {
        message(108, ownmsg::size, graph::TYPE_OWNER);
        guest_fill(PAY, 0, ownmsg::size);
        set(PAY, ownmsg::home_node, home);
        set(PAY, ownmsg::team, 1u);
        set(PAY, ownmsg::node_cap, 33u);
        set(PAY, ownmsg::owner_flag, flag);
        return create(entry::owner_replica_create, id, MSG) - ownrep::ROOT_AT;
    }
    u32 node(u32 id, float x, u32 owner_id = OBJECT_ID_NONE) {
        message(108, lnrec::size, graph::TYPE_NODE);
        guest_fill(PAY, 0, lnrec::size);
        wrf(PAY + pose::rotation + 12, 1.0f);
        set(PAY, lnrec::owner_id, owner_id);
        set(PAY, lnrec::second_id, 4242u);
        set(PAY, lnrec::value, -3);
        set(PAY, lnrec::flag_byte, u8{1});
        const u32 n = create(entry::link_node_replica_create, id, MSG) - lnrep::ROOT_AT;
        vec3_put(wobj::model_of(n) + placed::position, Vec3{x, 0.0f, 0.0f});
        return n;
    }
    u32 link(u32 id, u32 a, u32 b, u8 ca, u8 cb) {
        message(108, nlmsg::size, graph::TYPE_LINK);
        set(PAY, nlmsg::end_1, a);
        set(PAY, nlmsg::end_2, b);
        set(PAY, nlmsg::code_1, ca);
        set(PAY, nlmsg::code_2, cb);
        return create(entry::node_link_replica_create, id, MSG) - nlrep::ROOT_AT;
    }
    u32 follow(u32 n, u8 code) {
        wr8(CODE, code);
        return gcall<entry::link_node_replica_follow>(ctx, n, u32{CODE});
    }
    // The definition of the segment the link draws (0: none).
    u32 drawn(u32 l) {
        const u32 s = get(l, nlrep::serial);
        if (s == 0) return 0;
        const u32 e = gcall<entry::fxreg_find_index>(ctx, s);
        return e != 0 ? get(e, fxent::def) : 0u;
    }
    u32 style_record(i32 s) { return entry::link_style_records.get() + fxdef::size * static_cast<u32>(s); }
};

TEST_F(GraphReplicaTest, OwnerTakesItsRecordAndFlags) {
    const u32 o = owner(6000, 5000, 2);
    EXPECT_EQ(get(object_root_of(o, ownrep::PART), oroot::id), 6000u);
    EXPECT_EQ(get(object_root_of(o, ownrep::PART), oroot::type_id), 0x8036u);
    EXPECT_EQ(owner_replica_find(6000), o);
    EXPECT_EQ(get(o, ownrep::team), 1u);
    EXPECT_EQ(get(o, ownrep::colour), 0xFFAACFAAu) << "until the colour is refreshed";
    EXPECT_EQ(get(o, ownrep::flags), ownrep::OWNER_FLAG | ownrep::UPDATED) << "any non-zero flag word counts";
    EXPECT_EQ(gcall<entry::owner_replica_node_cap>(ctx, o, 5000u), 150u) << "the home node";
    EXPECT_EQ(gcall<entry::owner_replica_node_cap>(ctx, o, 5001u), 33u);
    // A record without the flag clears bit 0; a short one is taken and changes nothing but bit 1.
    set(PAY, ownmsg::owner_flag, 0u);
    EXPECT_EQ(gcall<entry::owner_replica_handle_message>(ctx, o, MSG), 1u);
    EXPECT_EQ(get(o, ownrep::flags), ownrep::UPDATED);
    message(108, ownmsg::size - 4, graph::TYPE_OWNER);
    set(PAY, ownmsg::team, 0u);
    set(PAY, ownmsg::owner_flag, 1u);
    EXPECT_EQ(gcall<entry::owner_replica_handle_message>(ctx, o, MSG), 1u);
    EXPECT_EQ(get(o, ownrep::team), 1u);
    EXPECT_EQ(get(o, ownrep::flags), ownrep::UPDATED);
    EXPECT_EQ(gcall<entry::owner_replica_handle_message>(ctx, o, 0u), 0u) << "no message is not taken";
    gcall<entry::owner_replica_refresh_colour>(ctx, o);
    EXPECT_EQ(get(o, ownrep::colour), 0xFFFFAAAAu);
    // With no home node the cap of id 999 is still the home setting.
    const u32 h = owner(6001, OBJECT_ID_NONE, 0);
    EXPECT_EQ(gcall<entry::owner_replica_node_cap>(ctx, h, OBJECT_ID_NONE), 150u);
    gcall<entry::owner_replica_delete>(ctx, o);
    gcall<entry::owner_replica_delete>(ctx, h);
    EXPECT_EQ(get(entry::owner_replica_table, idtab::count), 0u);
}

TEST_F(GraphReplicaTest, NodeTakesWholeRecordsOnly) {
    const u32 n = node(5000, 1.0f, 6000);
    EXPECT_EQ(get(wobj::root_of(n), oroot::type_id), 0x8035u);
    EXPECT_EQ(node_replica_find(5000), n);
    EXPECT_EQ(get(n, lnrep::owner_id), 6000u);
    EXPECT_EQ(get(n, lnrep::second_id), 4242u);
    EXPECT_EQ(get(n, lnrep::value), -3);
    EXPECT_EQ(get(n, lnrep::flag_byte), 1u);
    message(108, lnrec::size - 1, graph::TYPE_NODE);
    set(PAY, lnrec::owner_id, 7u);
    EXPECT_EQ(gcall<entry::link_node_replica_handle_message>(ctx, n, MSG), 1u);
    EXPECT_EQ(get(n, lnrep::owner_id), 6000u) << "a short record changes nothing";
    EXPECT_EQ(gcall<entry::link_node_replica_handle_message>(ctx, n, 0u), 1u);
    EXPECT_EQ(follow(n, 0), OBJECT_ID_NONE) << "no links";
    gcall<entry::link_node_replica_delete>(ctx, n);
    EXPECT_EQ(node_replica_find(5000), 0u);
}

TEST_F(GraphReplicaTest, LinkEndsAreOrderedWithTheirCodes) {
    struct Case {
        u32 a, b;
        u8 ca, cb;
        u32 end_a, end_b;
        u8 code_a, code_b;
    };
    const Case cases[] = {
        {7, 3, 1, 2, 3, 7, 2, 1},
        {3, 7, 1, 0x12, 3, 7, 1, 2},                      // only the low four bits
        {0xFFFFFFF0u, 5, 4, 5, 5, 0xFFFFFFF0u, 5, 4},     // unsigned order
        {9, 9, 1, 2, 9, 9, 2, 0},                         // one node at both ends: the second code wins
    };
    for (const Case& c : cases) {
        const u32 l = link(7000, c.a, c.b, c.ca, c.cb);
        EXPECT_EQ(get(l, nlrep::end_a), c.end_a) << c.a << " " << c.b;
        EXPECT_EQ(get(l, nlrep::end_b), c.end_b) << c.a << " " << c.b;
        EXPECT_EQ(get(l, nlrep::code_a), c.code_a) << c.a << " " << c.b;
        EXPECT_EQ(get(l, nlrep::code_b), c.code_b) << c.a << " " << c.b;
        EXPECT_EQ(get(l, nlrep::style), 1) << "no style records: nothing evaluated";
        gcall<entry::node_link_replica_delete>(ctx, l);
    }
    const u32 l = link(7000, 7, 3, 1, 2);
    wr8(CODE, 2);
    EXPECT_EQ(gcall<entry::node_link_replica_other_end>(ctx, l, u32{CODE}, 3u), 7u);
    EXPECT_EQ(gcall<entry::node_link_replica_other_end>(ctx, l, u32{CODE}, 7u), OBJECT_ID_NONE) << "the other end's code";
    gcall<entry::node_link_replica_set_ends>(ctx, l, 20u, 10u);
    gcall<entry::node_link_replica_set_end_code>(ctx, l, u32{CODE}, 20u);
    EXPECT_EQ(get(l, nlrep::end_a), 10u);
    EXPECT_EQ(get(l, nlrep::code_b), 2u);
    gcall<entry::node_link_replica_delete>(ctx, l);
}

TEST_F(GraphReplicaTest, LinksAreFollowedFromTheNextDisplayOnAndNeverAfterTheyGo) {
    const u32 a = node(3, 0.0f), b = node(7, 5.0f), c = node(9, 9.0f);
    const u32 ab = link(7000, 7, 3, 1, 2);
    gcall<entry::node_link_begin>(ctx);
    EXPECT_EQ(follow(a, 2), 7u);
    EXPECT_EQ(follow(b, 1), 3u);
    EXPECT_EQ(follow(a, 1), OBJECT_ID_NONE) << "code 1 belongs to node 7's end";
    const u32 bc = link(7001, 7, 9, 4, 4);
    EXPECT_EQ(follow(c, 4), OBJECT_ID_NONE) << "a link made after the display started is not attached yet";
    gcall<entry::node_link_begin>(ctx);
    EXPECT_EQ(follow(c, 4), 7u);
    gcall<entry::link_node_replica_add_link>(ctx, b, 7001u);
    EXPECT_EQ(get(b + lnrep::links, idtab::count), 2u) << "a link held already is not added twice";
    // A destroyed link leaves every node's table: following it reads nothing freed.
    gcall<entry::node_link_replica_delete>(ctx, bc);
    EXPECT_EQ(follow(c, 4), OBJECT_ID_NONE);
    EXPECT_EQ(get(c + lnrep::links, idtab::count), 0u);
    EXPECT_EQ(get(b + lnrep::links, idtab::count), 1u);
    EXPECT_EQ(follow(b, 1), 3u);
    gcall<entry::node_link_replica_delete>(ctx, ab);
    for (const u32 n : {a, b, c}) gcall<entry::link_node_replica_delete>(ctx, n);
}

// Which link is highlighted before the first display is the image's start value, not known here:
// a highlight then stops on it; the display's start clears the highlight without reading it.
TEST_F(GraphReplicaTest, AHighlightBeforeTheFirstDisplayNeedsTheImagesStartValue) {
    const u32 l = link(7000, 3, 7, 0, 0);
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::node_link_set_highlight>(ctx, 7000u); }),
              "constant: highlighted_link_id is read, but its value in the game image is not known yet");
    gcall<entry::node_link_begin>(ctx);
    EXPECT_EQ(entry::highlighted_link_id.get(), OBJECT_ID_NONE);
    gcall<entry::node_link_set_highlight>(ctx, 7000u);
    EXPECT_EQ(get(l, nlrep::style), 3);
    gcall<entry::node_link_end>(ctx);
    gcall<entry::node_link_replica_delete>(ctx, l);
}

TEST_F(GraphReplicaTest, StylesAreDrawnOnTheBeamRegistry) {
    const u32 own = owner(6000, OBJECT_ID_NONE, 0), next = owner(6001, OBJECT_ID_NONE, 0);
    const u32 a = node(3, 0.0f, 6000), b = node(7, 5.0f, 6000), c = node(9, 9.0f, 6001), d = node(11, 12.0f, 6001);
    const u32 ab = link(7000, 3, 7, 0, 0), cd = link(7001, 9, 11, 0, 0), bc = link(7002, 7, 9, 0, 0);
    EXPECT_EQ(entry::fxreg_count.get(), 0u) << "nothing is drawn before the display";
    gcall<entry::node_link_begin>(ctx);
    ASSERT_NE(entry::link_style_records.get(), 0u);
    EXPECT_EQ(get(style_record(3), fxdef::width_live), 1.0f);
    EXPECT_EQ(rdf(style_record(1) + fxdef::COLOUR_B_DEAD + 4), 0.25f);
    EXPECT_EQ(get(style_record(0), fxdef::bank_index), 0) << "the effect's bank is resolved";
    EXPECT_EQ(entry::fxreg_count.get(), 3u);
    for (const u32 l : {ab, cd, bc}) EXPECT_EQ(drawn(l), style_record(1)) << "drawn in their stored style";

    // Without a manager every link keeps style 1; with one, its owner and the next one decide.
    accounts({6000, 6001});
    set(MANAGER, hub::current_team, 6000u);
    entry::manager_singleton.set(MANAGER);
    for (const u32 l : {ab, cd, bc}) gcall<entry::node_link_replica_evaluate_style>(ctx, l);
    EXPECT_EQ(get(ab, nlrep::style), 2) << "the manager's own owner, flag clear";
    EXPECT_EQ(get(cd, nlrep::style), 0) << "the next owner, flag clear";
    EXPECT_EQ(get(bc, nlrep::style), 1) << "two owners";
    set(own, ownrep::flags, get(own, ownrep::flags) | ownrep::OWNER_FLAG);
    for (const u32 l : {ab, cd}) gcall<entry::node_link_replica_evaluate_style>(ctx, l);
    EXPECT_EQ(get(ab, nlrep::style), 0);
    EXPECT_EQ(get(cd, nlrep::style), 2);
    EXPECT_EQ(drawn(cd), style_record(2));
    EXPECT_EQ(entry::fxreg_count.get(), 3u) << "each redraw replaces the link's segment";

    // The highlight takes style 3 and gives it back.
    gcall<entry::node_link_set_highlight>(ctx, 7002u);
    EXPECT_EQ(get(bc, nlrep::style), 3);
    EXPECT_EQ(drawn(bc), style_record(3));
    gcall<entry::node_link_set_highlight>(ctx, OBJECT_ID_NONE);
    EXPECT_EQ(get(bc, nlrep::style), 1);
    // Style 5 is not stored, but the link is drawn again.
    const u32 before = get(bc, nlrep::serial);
    gcall<entry::node_link_replica_set_style>(ctx, bc, 5u);
    EXPECT_EQ(get(bc, nlrep::style), 1);
    EXPECT_NE(get(bc, nlrep::serial), before);
    // A link whose end is gone is not drawn; its destruction takes its segment.
    gcall<entry::link_node_replica_delete>(ctx, d);
    gcall<entry::node_link_replica_refresh_effect>(ctx, cd);
    EXPECT_EQ(get(cd, nlrep::serial), 0u);
    EXPECT_EQ(entry::fxreg_count.get(), 2u);
    gcall<entry::node_link_replica_delete>(ctx, ab);
    EXPECT_EQ(entry::fxreg_count.get(), 1u);

    gcall<entry::node_link_end>(ctx);
    EXPECT_EQ(entry::link_style_records.get(), 0u);
    EXPECT_EQ(entry::fxreg_count.get(), 0u);
    EXPECT_EQ(get(bc, nlrep::serial), 0u);
    entry::manager_singleton.set(0);
    for (const u32 l : {cd, bc}) gcall<entry::node_link_replica_delete>(ctx, l);
    for (const u32 n : {a, b, c}) gcall<entry::link_node_replica_delete>(ctx, n);
    gcall<entry::owner_replica_delete>(ctx, own);
    gcall<entry::owner_replica_delete>(ctx, next);
}
}  // namespace
}  // namespace replicated_graph_replica_unit_test
