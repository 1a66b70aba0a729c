// The networked objective (type 0x8013): a new objective and how its first updates resolve the
// target, its saved form written and read back, the older formats (and a newer one) read as
// they were written, the state message and the schema that describes it.
#include <string>
#include "tests/support/image_table.h"
#include <vector>

#include "game/netlayer/replication/entries.h"
#include "game/netlayer/replication/replication.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/objective/entries.h"
#include "game/toolkit/format_text.h"
#include "game/sequence_objects/entries.h"
#include "game/session/messages/entries.h"
#include "tests/gameobjects/saved/saved_fixture.h"
#include "tests/support/assumed_c_image_data.h"

namespace replicated_objective_net_objective_unit_test {
namespace {
constexpr u32 ID = 160101;
constexpr u32 STAGE = 60, STAGE_A = 64, STAGE_B = 68, PARAM_A = 72, PARAM_B = 76, TARGET = 80, POSITION = 84, VALUE = 96,
              FLAGS = 100, SIZE = 104;
constexpr u32 RESOLVED = 1u << 5;
constexpr u32 T = 0x09700000u;
constexpr u32 REPLICATED = T, REPLICATED_VT = T + 0x200, RECORD = T + 0x400;
constexpr u32 OWNED_AT = 0x40;

class NetObjective : public SavedFixture {
protected:
    void SetUp() override {
        SavedFixture::SetUp();
        // A real run: game_object_update_predicate and owner_record_object_id log once and go on with 0 here.
        stand_in_placeholder("game_object_update_predicate", [](CpuContext& c, u32) { c.v0() = 1; });
        stand_in_placeholder("owner_record_object_id", [](CpuContext& c, u32) { c.v0() = rd32(c.a0() + OWNED_AT); });
        assumed_c_image_data_stand_in();
        gcall<entry::net_objective_statics_ctor>(ctx);
        gcall<entry::replicated_sim_file_statics_ctor>(ctx);
        id_table_init(ctx, image_data_stand_in(entry::objective_owner_records), 2);
    }
    void TearDown() override {
        for (const u32 o : made_) gcall<entry::net_objective_delete>(ctx, o);
        gcall<entry::net_objective_statics_dtor>(ctx);
        gcall<entry::replicated_sim_file_statics_dtor>(ctx);
        SavedFixture::TearDown();
    }
    u32 make(u32 id = ID) {
        made_.push_back(gcall<entry::net_objective_create>(ctx, id));
        return made_.back();
    }
    bool disabled(u32 obj) { return keyed_lists_find(ctx, entry::disabled_objects, get(obj, oroot::id), true, Flavour::game) == obj; }
    // The words of an object reference block as a fresh objective writes it.
    std::vector<u32> ref_words() {
        const u32 probe = make(ID + 50);
        stream_over(path_test::BUF_SIZE);
        gcall<entry::object_base_write>(ctx, probe, path_test::STREAM);
        return written();
    }
    void fill(u32 o) {
        wr32(o + STAGE_A, 0xA1), wr32(o + STAGE_B, 0xB2), wr32(o + PARAM_A, 0x11), wr32(o + PARAM_B, 0x22), wr32(o + TARGET, 345);
        for (u32 i = 0; i < 3; ++i) wrf(o + POSITION + 4 * i, 1.5f * (float)(i + 1));
        wrf(o + VALUE, 0.75f);
        wr32(o + FLAGS, 0xC0u | RESOLVED | 0x102u);
        set(o, oroot::flags, get(o, oroot::flags) | oroot::STATE_ON);
    }
    std::vector<u32> made_;
};

TEST_F(NetObjective, ANewObjectiveWaitsDisabledUntilItsTargetIsResolved) {
    const u32 o = make();
    EXPECT_EQ(get(o, oroot::type_id), 0x8013u);
    EXPECT_EQ(rd32(o + STAGE), 1u);
    EXPECT_EQ(rd32(o + FLAGS), 0xC0u);
    EXPECT_EQ(rd32(o + TARGET), OBJECT_ID_NONE);
    EXPECT_EQ(id_table_find(entry::type8013_objects_by_id, ID, true, Flavour::game), o);
    EXPECT_TRUE(disabled(o));
    gcall<entry::net_objective_update>(ctx, o);
    EXPECT_NE(rd32(o + FLAGS) & RESOLVED, 0u) << "no target: resolved at once";
    EXPECT_FALSE(disabled(o));

    // A replicated object of that id is taken as it is, and the objective stays disabled.
    guest_fill(REPLICATED, 0, 0x100);
    put_word(REPLICATED, REPLICATED_VT);
    put_word(REPLICATED_VT - 16, 0x40);
    set(REPLICATED + 0x40, oroot::id, 700u);
    id_table_insert(ctx, entry::replicated_objects_by_id, REPLICATED, Flavour::id_vbase);
    const u32 a = make(ID + 1);
    wr32(a + TARGET, 700);
    gcall<entry::net_objective_update>(ctx, a);
    EXPECT_NE(rd32(a + FLAGS) & RESOLVED, 0u);
    EXPECT_EQ(rd32(a + TARGET), 700u);
    EXPECT_TRUE(disabled(a));

    // An automatic player stands for what it owns, once it owns something.
    guest_fill(RECORD, 0, 0x80);
    set(RECORD, oroot::id, 800u);
    wr32(RECORD + OWNED_AT, OBJECT_ID_NONE);
    id_table_insert(ctx, image_data_stand_in(entry::objective_owner_records), RECORD, Flavour::game);
    const u32 b = make(ID + 2);
    wr32(b + TARGET, 800);
    gcall<entry::net_objective_update>(ctx, b);
    EXPECT_EQ(rd32(b + FLAGS) & RESOLVED, 0u);
    EXPECT_EQ(rd32(b + TARGET), 800u);
    EXPECT_TRUE(disabled(b));
    wr32(RECORD + OWNED_AT, 901);
    gcall<entry::net_objective_update>(ctx, b);
    EXPECT_NE(rd32(b + FLAGS) & RESOLVED, 0u);
    EXPECT_EQ(rd32(b + TARGET), 901u);
    EXPECT_FALSE(disabled(b));
    // An id nobody knows keeps the objective trying.
    const u32 c = make(ID + 3);
    wr32(c + TARGET, 999999);
    gcall<entry::net_objective_update>(ctx, c);
    EXPECT_EQ(rd32(c + FLAGS) & RESOLVED, 0u);
    EXPECT_TRUE(disabled(c));
}

TEST_F(NetObjective, TheSavedFormReadsBackWithTheTargetToResolveAgain) {
    const u32 o = make();
    fill(o);
    stream_over(path_test::BUF_SIZE);
    gcall<entry::net_objective_write>(ctx, o, path_test::STREAM);
    const std::vector<u32> w = written();
    ASSERT_FALSE(w.empty());
    EXPECT_EQ(w[0], 10u);
    stream_over((u32)w.size() * 4);
    const u32 r = make(ID + 1);
    gcall<entry::net_objective_read>(ctx, r, path_test::STREAM);
    EXPECT_EQ(stream_position(), (u32)w.size() * 4) << "the whole record and no more";
    for (const u32 off : {STAGE, STAGE_A, STAGE_B, PARAM_A, PARAM_B, TARGET, POSITION, POSITION + 4, POSITION + 8, VALUE})
        EXPECT_EQ(rd32(r + off), rd32(o + off)) << "offset " << off;
    EXPECT_EQ(rd32(r + FLAGS), rd32(o + FLAGS) & ~RESOLVED);
}

TEST_F(NetObjective, OlderFormatsReadOnlyWhatTheyHeldAndANewerOneReadsAsTheCurrent) {
    const std::vector<u32> ref = ref_words();
    const u32 x = 0x3F800000u, y = 0x40000000u, z = 0x40400000u, value = 0x3F000000u;
    struct Case {
        const char* what;
        u32 version, flags;
        std::vector<u32> tail;  // after the version word (and the reference block for versions below 9)
        u32 param_a, param_b, stage_a, value;
        bool state_on;
    };
    const Case cases[] = {
        {"version 0: the reference alone", 0, 0, {}, 0, 0, 0, 0, false},
        {"version 6: no param_a, no stage word", 6, 0, {345, x, y, z, 0, 0x22, value}, 0, 0x22, 0, value, false},
        {"version 7: the saved flag sets the state bit", 7, 1, {345, x, y, z, 1, 0x22, value, 0xA1, 0x11}, 0x11, 0x22, 0xA1, value, true},
        {"version 8: the stage word from this part", 8, 0, {345, x, y, z, 0, 0x22, value, 0xA1, 0x11}, 0x11, 0x22, 0xA1, value, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<u32> words{c.version};
        words.insert(words.end(), ref.begin(), ref.end());
        words.insert(words.end(), c.tail.begin(), c.tail.end());
        for (u32 i = 0; i < words.size(); ++i) wr32(path_test::BUF + 4 * i, words[i]);
        stream_over((u32)words.size() * 4);
        const u32 o = make(ID + 1 + c.version);
        wr32(o + PARAM_A, 0x55);
        const bool was_on = (get(o, oroot::flags) & oroot::STATE_ON) != 0;
        gcall<entry::net_objective_read>(ctx, o, path_test::STREAM);
        EXPECT_EQ(stream_position(), (u32)words.size() * 4);
        if (c.version == 0) {
            EXPECT_EQ(rd32(o + TARGET), OBJECT_ID_NONE);
            EXPECT_EQ(rd32(o + PARAM_A), 0x55u) << "nothing past the reference is touched";
            continue;
        }
        EXPECT_EQ(rd32(o + TARGET), 345u);
        EXPECT_EQ(rd32(o + POSITION + 8), z);
        EXPECT_EQ(rd32(o + PARAM_A), c.param_a);
        EXPECT_EQ(rd32(o + PARAM_B), c.param_b);
        EXPECT_EQ(rd32(o + STAGE_A), c.stage_a);
        EXPECT_EQ(rd32(o + VALUE), c.value);
        // Formats from version 8 on leave the state bit as it was.
        EXPECT_EQ((get(o, oroot::flags) & oroot::STATE_ON) != 0, c.version >= 8 ? was_on : c.state_on);
    }
    // A version past 10 is read as version 10, so the next record starts where it should.
    const u32 src = make(ID + 20);
    fill(src);
    stream_over(path_test::BUF_SIZE);
    gcall<entry::net_objective_write>(ctx, src, path_test::STREAM);
    std::vector<u32> w = written();
    w[0] = 11;
    w.push_back(0xFEEDu);
    for (u32 i = 0; i < w.size(); ++i) wr32(path_test::BUF + 4 * i, w[i]);
    stream_over((u32)w.size() * 4);
    const u32 r = make(ID + 21);
    gcall<entry::net_objective_read>(ctx, r, path_test::STREAM);
    EXPECT_EQ(stream_position(), (u32)(w.size() - 1) * 4);
    EXPECT_EQ(rd32(r + PARAM_A), 0x11u);
}

// Firing the links asks the objective's broadcast query (slot 0x44): the routine the class's own
// table in the image holds there, at the place the constructor's store gives. With no such table
// found, the query, and every slot the image's table decides up to a game object's last one
// (0x54, inside the row with the bound check on), stops naming the slot and the table's constant.
TEST_F(NetObjective, SlotsTheImagesTableDecidesRunItsWordsAndStopWithoutIt) {
    constexpr u32 IMAGE_TABLE = T + 0x800, FN_BROADCAST = 0x08900E00u;  // the image's query of the class
    static std::vector<u32> g_asked;
    g_asked.clear();
    register_double(FN_BROADCAST, [](CpuContext& c, u32) {
        g_asked.push_back(c.a0());
        c.v0() = 0;
    });
    entry::net_objective_image_table.set(IMAGE_TABLE);
    image_table_put(IMAGE_TABLE + 0x44, {FN_BROADCAST});
    const u32 o = make();
    gcall<entry::object_fire_links_on>(ctx, o);
    EXPECT_EQ(g_asked, std::vector<u32>{o});

    guest_constant_mark_unknown(entry::net_objective_image_table);
    game_image_slots_bind();
    const bool was = guest_table_bounds_checked;
    guest_table_bounds_check(true);
    for (const u32 slot : {0x44u, 0x48u, 0x4Cu, 0x50u, 0x54u})
        EXPECT_EQ(fatal_message_of([&] { gcall_virtual_at(ctx, o, slot); }),
                  format_text("net_objective_vtable, slot 0x%X: the class's own table in the image (net_objective_image_table) gives no code "
                              "address of the image there",
                              slot));
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::object_fire_links_on>(ctx, o); }),
              "net_objective_vtable, slot 0x44: the class's own table in the image (net_objective_image_table) gives no code address of the "
              "image there");
    guest_table_bounds_check(was);
}

TEST_F(NetObjective, TheStateMessageCarriesTheWholeStateInTheSchemasFortyFourBytes) {
    const u32 o = make();
    fill(o);
    const u32 m = path_test::POOL_STORAGE;
    gcall<entry::net_objective_send_state>(ctx, o);
    EXPECT_EQ(get(m, netmsg::kind), 108u);
    EXPECT_EQ(get(m, netmsg::flags), 0x8013u);
    EXPECT_EQ(get(m, netmsg::size), 44u);
    const u32 p = get(m, netmsg::payload);
    ASSERT_NE(p, 0u);
    const std::vector<u32> want{1, 0xA1, 0xB2, 0x11, 0x22, 345, rd32(o + POSITION), rd32(o + POSITION + 4), rd32(o + POSITION + 8),
                                rd32(o + VALUE)};
    for (u32 i = 0; i < want.size(); ++i) EXPECT_EQ(rd32(p + 4 * i), want[i]) << "word " << i;
    EXPECT_EQ(rd32(p + 40) & 7u, 7u) << "flags 0x40, 0x80 and 0x2 in bits 0, 1 and 2";
    wr32(o + FLAGS, 0x40u | 0x100u);
    gcall<entry::net_objective_fill_payload>(ctx, p, o);
    EXPECT_EQ(rd32(p + 40) & 7u, 1u);

    // The schema: nine fields, every one inside the 44 bytes.
    const u32 s = gcall<entry::cxx_operator_new>(ctx, netschema::record_size);
    gcall<entry::netschema_create>(ctx, s, 108u, 0x8013u, 9u, 44u);
    gcall<entry::net_objective_schema_fields>(ctx, s);
    ASSERT_EQ(get(s, netschema::count), 9u);
    const std::vector<u32> offsets{0, 4, 8, 12, 16, 20, 24, 36, 40};
    for (u32 i = 0; i < 9; ++i) EXPECT_EQ(get(get(s, netschema::descriptors) + netfield::record_size * i, netfield::offset), offsets[i]);
    EXPECT_EQ(get(get(s, netschema::descriptors) + netfield::record_size * 8, netfield::kind), netfield::KIND_BITFIELD);
    EXPECT_NE(gcall<entry::net_objective_build_schema>(ctx, 108u, 0x8013u), 0u);
}
}  // namespace
}  // namespace replicated_objective_net_objective_unit_test
