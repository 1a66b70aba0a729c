// The owner-tinted objects and the manager sets on their real bases: the tint an owner gives,
// and the manager set's saved record of every version with its members, state messages and a
// short or corrupt record that stops cleanly.
#include <bit>
#include "tests/support/image_table.h"
#include <vector>

#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/math/dlist.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/world_object.h"
#include "game/replicated/graph/entries.h"
#include "game/replicated/graph/graph.h"
#include "game/teams/control/entries.h"
#include "game/teams/control/team_upgrades.h"
#include "tests/engine/stream_fixture.h"
#include "tests/gameobjects/model/model_object_fixture.h"
#include "tests/support/object_base_words.h"
#include "tests/support/assumed_c_image_data.h"

namespace replicated_graph_sets_unit_test {
namespace {
using model_object_test::VttClass;

constexpr u32 S = 0x09B00000u;
constexpr u32 WT = S + 0x1000, MT = S + 0x1400, RT = S + 0x1800, OT = S + 0x1C00, ORT = S + 0x1E00, ST = S + 0x2000, SRT = S + 0x2200;
constexpr u32 FN = S + 0x2600, M_ZERO = FN, M_NONE = FN + 0x10;
constexpr u32 MSG = S + 0x2900, PAY = S + 0x2A00, MS = S + 0x3000, BUF = S + 0x4000;
constexpr u32 VERSION = 4;  // the team asset's saved record, the start value of the class's version
constexpr VttClass CLASS{MT, RT, entry::owner_tinted_replica_model_vtt.place, tintrep::MODEL_AT, tintrep::ROOT_AT, tintrep::SIZE};

// The colour word last given to a model component (its setter is not built).

class GraphSetsTest : public ModelObjectFixture {
protected:
    void SetUp() override {
        ModelObjectFixture::SetUp();
        stream_test::install_stream_tables();
        assumed_c_image_data_stand_in();
        gcall<entry::replicated_sim_file_statics_ctor>(ctx);
        gcall<entry::world_object_statics_ctor>(ctx);
        // The image's descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::owner_replica_descriptor);
        gcall<entry::owner_replica_statics_ctor>(ctx);
        // The image's descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::owner_tinted_replica_descriptor);
        gcall<entry::owner_tinted_replica_statics_ctor>(ctx);
        // The image's descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::manager_set_replica_descriptor);
        gcall<entry::manager_set_replica_statics_ctor>(ctx);
        model_object_test::vtt_put(CLASS);  // the image's table of tables, at its stand-in place
        image_data_stand_in(entry::owner_tinted_replica_model_vtt);
        put_word(WT - 12, tintrep::MODEL_AT);
        put_word(WT - 16, tintrep::ROOT_AT);
        put_words(image_data_stand_in(entry::owner_tinted_replica_ctable), {WT, MT, RT});
        put_word(WT + wobj::vslot::accepts_state.bytes, M_ZERO);
        put_word(WT + wobj::vslot::after_flush.bytes, M_NONE);
        put_word(OT - 12, ownrep::ROOT_AT);
        put_words(image_data_stand_in(entry::owner_replica_vtt), {OT, ORT});
        put_word(ST - 12, mset::ROOT_AT);
        put_words(image_data_stand_in(entry::manager_set_replica_vtt), {ST, SRT});
        register_double(M_ZERO, [](CpuContext& c, u32) { c.v0() = 0; });
        register_double(M_NONE, [](CpuContext&, u32) {});
        // The members are team upgrades, made by the real factory: the tier class's two float
        // defaults stand in for the image's.
        entry::tier_upgrade_ctor_default.set(1.0f);
        entry::tier_upgrade_float_default.set(1.0f);
    }
    void TearDown() override {
        gcall<entry::manager_set_replica_statics_dtor>(ctx);
        gcall<entry::owner_tinted_replica_statics_dtor>(ctx);
        gcall<entry::owner_replica_statics_dtor>(ctx);
        ModelObjectFixture::TearDown();
    }
    static void put_words_at(u32 at, std::initializer_list<u32> ws) {
        u32 i = 0;
        for (const u32 w : ws) wr32(at + 4 * i++, w);
    }
    u32 message(u16 kind, u32 bytes, u16 type) {
        guest_fill(MSG, 0, netmsg::record_size);
        guest_fill(PAY, 0, 0x100);
        set(MSG, netmsg::kind, kind);
        set(MSG, netmsg::flags, type);
        set(MSG, netmsg::time, std::bit_cast<u32>(2.0f));
        set(MSG, netmsg::size, bytes);
        set(MSG, netmsg::payload, bytes != 0 ? PAY : 0u);
        return MSG;
    }
    u32 tinted(u32 id, u32 owner_id) {
        message(109, tintmsg::size, tintrep::TYPE_ID);
        wrf(PAY + pose::rotation + 12, 1.0f);
        set(PAY, tintmsg::owner_id, owner_id);
        set(PAY, tintmsg::state_a, 11u);
        set(PAY, tintmsg::state_b, 22u);
        entry::creating_object_id.set(id);
        return gcall<entry::owner_tinted_replica_create>(ctx, u32{MSG}) - tintrep::ROOT_AT;
    }
    // The colour word the model object's tint left in its model component.
    static u32 tint(u32 t) { return get(wobj::model_of(t) + mobj::model, mcomp::colour); }
    // A saved record of `version` as the words given, then the stream over them.
    // The version word, the common object record (read and dropped), then the set's own words.
    static std::vector<u32> saved(u32 version, const std::vector<u32>& own) {
        std::vector<u32> all{version};
        const std::vector<u32> base = object_base_words::record(0xC0, 0xC1);
        all.insert(all.end(), base.begin(), base.end());
        all.insert(all.end(), own.begin(), own.end());
        return all;
    }
    u32 stream(const std::vector<u32>& words) {
        std::vector<u8> b;
        for (const u32 w : words)
            for (u32 i = 0; i < 4; ++i) b.push_back(static_cast<u8>(w >> (8 * i)));
        put_bytes(BUF, b.data(), static_cast<u32>(b.size()));
        stream_test::make_memstream(MS, BUF, static_cast<u32>(b.size()), true);
        return MS;
    }
    u32 set_object(u32 id) {
        const u32 obj = gcall<entry::cxx_operator_new>(ctx, mset::SIZE);
        gcall<entry::manager_set_replica_ctor>(ctx, obj, id);
        return obj;
    }
    // The members' kinds, front first, as their class answers them.
    std::vector<i32> members(u32 obj) {
        std::vector<i32> v;
        for (u32 n = get(obj + mset::members, dlist::head); n != 0; n = get(n, dlist_node::next))
            v.push_back(team_upgrade_kind_of(ctx, get(n, dlist_node::value)));
        return v;
    }
    std::vector<u32> member_objects(u32 obj) {
        std::vector<u32> v;
        for (u32 n = get(obj + mset::members, dlist::head); n != 0; n = get(n, dlist_node::next)) v.push_back(get(n, dlist_node::value));
        return v;
    }
    static bool live(u32 block) {
        for (const u32 b : heap_live_blocks())
            if (b == block) return true;
        return false;
    }
    static std::vector<u32> words(u32 obj) {
        std::vector<u32> v;
        for (u32 i = 0; i < mset::WORD_COUNT; ++i) v.push_back(rd32(obj + mset::id_word.offset + 4 * i));
        return v;
    }
};

TEST_F(GraphSetsTest, TintFollowsTheOwnerAtEveryStateMessage) {
    const u32 t = tinted(5000, 6000);
    EXPECT_EQ(get(wobj::root_of(t), oroot::type_id), 0x8037u);
    EXPECT_EQ(get(t, tintrep::state_a), 11u);
    EXPECT_EQ(get(t, tintrep::state_b), 22u);
    EXPECT_EQ(tint(t), 0x0FFFFFFFu) << "the owner does not exist yet";
    // The owner arrives; its colour is taken at the next state message, the carry dropped.
    message(108, ownmsg::size, graph::TYPE_OWNER);
    entry::creating_object_id.set(6000);
    const u32 o = gcall<entry::owner_replica_create>(ctx, u32{MSG}) - ownrep::ROOT_AT;
    gcall<entry::owner_replica_refresh_colour>(ctx, o);
    EXPECT_EQ(tint(t), 0x0FFFFFFFu) << "a colour change alone does not tint again";
    message(108, tintmsg::size, tintrep::TYPE_ID);
    wrf(PAY + pose::rotation + 12, 1.0f);
    set(PAY, tintmsg::owner_id, 6000u);
    EXPECT_EQ(gcall<entry::owner_tinted_replica_handle_message>(ctx, t, u32{MSG}), 1u);
    EXPECT_EQ(tint(t), 0x0EFFAAAAu);
    // A short record changes nothing but still tints; no message is taken.
    message(108, tintmsg::size - 4, tintrep::TYPE_ID);
    set(PAY, tintmsg::owner_id, OBJECT_ID_NONE);
    EXPECT_EQ(gcall<entry::owner_tinted_replica_handle_message>(ctx, t, u32{MSG}), 1u);
    EXPECT_EQ(get(t, tintrep::owner_id), 6000u);
    EXPECT_EQ(gcall<entry::owner_tinted_replica_handle_message>(ctx, t, 0u), 1u);
    gcall<entry::owner_tinted_replica_delete>(ctx, t);
    gcall<entry::owner_replica_delete>(ctx, o);
    EXPECT_EQ(get(entry::owner_tinted_replica_table, idtab::count), 0u);
}

TEST_F(GraphSetsTest, SavedRecordOfEveryVersion) {
    // Words: version, the common record, then the class's words as that version has them.
    struct Case {
        u32 version;
        std::vector<u32> tail;
        std::vector<u32> want;  // the eight words after loading (each starts at 0x77)
    };
    const Case cases[] = {
        {0, {10, 0xD0, 14, 15, 0xD1, 0}, {10, 0x77, 0x77, 14, 15, 0, 0x77, 0x77}},
        {2, {10, 14, 15, 0xD1, 17, 18, 0}, {10, 0x77, 0x77, 14, 15, 0, 17, 18}},
        {3, {10, 12, 13, 14, 15, 0xD1, 17, 18, 0}, {10, 12, 13, 14, 15, 0, 17, 18}},
        {4, {10, 12, 13, 14, 15, 16, 17, 18, 0}, {10, 12, 13, 14, 15, 16, 17, 18}},
        {5, {10, 12, 13, 14, 15, 16, 17, 18, 0}, {0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77}},  // newer: untouched
    };
    for (const Case& c : cases) {
        const u32 obj = set_object(5000);
        for (u32 i = 0; i < mset::WORD_COUNT; ++i) wr32(obj + mset::id_word.offset + 4 * i, 0x77);
        const std::vector<u32> all = saved(c.version, c.tail);
        std::vector<u8> b;
        for (const u32 w : all)
            for (u32 i = 0; i < 4; ++i) b.push_back(static_cast<u8>(w >> (8 * i)));
        put_bytes(BUF, b.data(), static_cast<u32>(b.size()));
        stream_test::make_memstream(MS, BUF, static_cast<u32>(b.size()), true);
        gcall<entry::manager_set_replica_load>(ctx, obj, u32{MS});
        EXPECT_EQ(words(obj), c.want) << c.version;
        if (c.version <= VERSION) {
            EXPECT_EQ(get(MS, memstream::position), b.size()) << c.version;
        }
        gcall<entry::manager_set_replica_delete>(ctx, obj);
    }
}

TEST_F(GraphSetsTest, MembersAreMadeByKindAndStopWithTheStream) {
    // Kinds 1 and 2 (tier records: version 0, module word, kind), 99 (none: only its code is
    // read) and 203 (a modifier record of its current version: version, module word): the last
    // one read heads the list.
    constexpr u32 MOD = 0xABCD;
    const std::vector<u32> record = saved(VERSION, {10, 12, 13, 14, 15, 16, 17, 18, 4, 1, 0, MOD, 1, 99, 203, 3, MOD, 2, 0, MOD, 2});
    u32 s = stream(record);
    entry::creating_object_id.set(OBJECT_ID_NONE);
    const u32 root = gcall<entry::manager_set_replica_create>(ctx, 5000u, s);
    const u32 obj = root - mset::ROOT_AT;
    EXPECT_EQ(get(root, oroot::id), 5000u);
    EXPECT_EQ(get(root, oroot::type_id), 0x803Du);
    EXPECT_EQ(get(obj, mset::member_count), 3u);
    EXPECT_EQ(members(obj), (std::vector<i32>{2, 203, 1}));
    EXPECT_EQ(get(MS, memstream::position), 4u * record.size()) << "each member's own record read whole";
    // A new record destroys the old members first; a count of 0 leaves none.
    const std::vector<u32> old = member_objects(obj);
    s = stream(saved(VERSION, {10, 12, 13, 14, 15, 16, 17, 18, 0}));
    gcall<entry::manager_set_replica_load>(ctx, obj, s);
    for (const u32 m : old) EXPECT_FALSE(live(m)) << std::hex << m;
    EXPECT_EQ(get(obj, mset::member_count), 0u);
    EXPECT_TRUE(members(obj).empty());
    // A count far beyond what the record holds stops at its end: no member from a stale kind.
    s = stream(saved(VERSION, {10, 12, 13, 14, 15, 16, 17, 18, 0xFFFFFFFFu, 2, 0, MOD, 2}));
    gcall<entry::manager_set_replica_load>(ctx, obj, s);
    EXPECT_EQ(get(obj, mset::member_count), 1u);
    EXPECT_EQ(members(obj), (std::vector<i32>{2}));

    // State messages keep the eight words; a short one and a missing one change nothing.
    message(108, mset::PAYLOAD_SIZE, mset::TYPE_ID);
    for (u32 i = 0; i < 8; ++i) wr32(PAY + 4 * i, 200 + i);
    EXPECT_EQ(gcall<entry::manager_set_replica_handle_message>(ctx, obj, u32{MSG}), 1u);
    EXPECT_EQ(words(obj), (std::vector<u32>{200, 201, 202, 203, 204, 205, 206, 207}));
    message(108, mset::PAYLOAD_SIZE - 4, mset::TYPE_ID);
    EXPECT_EQ(gcall<entry::manager_set_replica_handle_message>(ctx, obj, u32{MSG}), 1u);
    EXPECT_EQ(get(obj, mset::id_word), 200u);
    EXPECT_EQ(get(obj, mset::member_count), 1u) << "members are never sent";
    const u32 last = member_objects(obj).at(0);
    gcall<entry::manager_set_replica_delete>(ctx, obj);
    EXPECT_FALSE(live(last));
    EXPECT_EQ(get(entry::manager_set_replica_table, idtab::count), 0u);
}
}  // namespace
}  // namespace replicated_graph_sets_unit_test
