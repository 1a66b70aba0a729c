// The status item on the saved objects' fixture: made by the loader's routine from a record, its
// state walk (what each state may follow, the update query asked after each accepted change),
// the kind-108 message it sends, its messages through the cases of the image's handler (read
// from a clang-built handler, tests/sequence_objects/image/table_handlers.c), and its record
// forms.
#include <string>
#include <vector>
#include "game/sequence_objects/entries.h"
#include "game/sequence_objects/message_cases.h"
#include "game/toolkit/image_rules.h"
#include "tests/gameobjects/saved/saved_fixture.h"
#include "tests/support/table_handlers_image.h"
#include "tests/support/image_table.h"

namespace sequence_objects_status_item_unit_test {
namespace {
using namespace saved_test;
constexpr u32 ID = 150038, STATE = 60, FIRST = 64, SECOND = 68;
inline u32 g_asked = 0;

class StatusItem : public SavedFixture {
protected:
    void SetUp() override {
        SavedFixture::SetUp();
        g_asked = 0;
        // A real run asks the image's routine that the base's table gives; here a stand-in counts the asks.
        stand_in_placeholder("game_object_update_predicate", [](CpuContext& c, u32) {
            ++g_asked;
            c.v0() = 1;
        });
    }
    void TearDown() override {
        for (const u32 o : made_) gcall<entry::status_item_dtor_delete>(ctx, o);
        SavedFixture::TearDown();
    }
    // An item from a record of `version` with the object's reference block of a fresh item.
    u32 make(u32 state, u32 version = 0) {
        raw_words({version});
        if (version == 0) {
            // The reference block as an item writes it, then the three words.
            const u32 probe = gcall<entry::cxx_operator_new>(ctx, 72u);
            gcall<entry::status_item_ctor>(ctx, probe, ID + 1);
            stream_over(path_test::BUF_SIZE);
            gcall<entry::status_item_save>(ctx, probe, path_test::STREAM);
            gcall<entry::status_item_dtor_delete>(ctx, probe);
            const std::vector<u32> w = written();
            for (u32 k = 0; k + 3 < w.size(); ++k) wr32(RAW + 4 * k, w[k]);
            wr32(RAW + 4 * (u32)(w.size() - 3), state);
            wr32(RAW + 4 * (u32)(w.size() - 2), 0x1111u);
            wr32(RAW + 4 * (u32)(w.size() - 1), 0x2222u);
        }
        made_.push_back(gcall<entry::placed_object_create_38>(ctx, ID, CURSOR));
        return made_.back();
    }
    std::vector<u32> made_;
};

TEST_F(StatusItem, StatesMoveOnlyForwards) {
    struct Case {
        u32 from, to, after;
        bool asked;
    };
    const Case cases[] = {
        {0, 1, 1, true}, {1, 1, 1, false}, {0, 0, 0, false}, {1, 0, 1, false}, {1, 2, 2, true}, {0, 3, 3, true},
        {1, 4, 4, true}, {2, 3, 2, false}, {2, 2, 2, false}, {3, 1, 3, false}, {4, 2, 4, false}, {1, 5, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        const u32 o = make(c.from);
        EXPECT_EQ(rd32(o + STATE), c.from);
        g_asked = 0;
        gcall<entry::status_item_set_state>(ctx, o, c.to);
        EXPECT_EQ(rd32(o + STATE), c.after);
        EXPECT_EQ(g_asked != 0, c.asked);
    }
}

// The message is the first record the pool hands out; what it carried is read back from it
// once the dispatch has released it.
TEST_F(StatusItem, SendStateCarriesTheStateAndBothWords) {
    const u32 o = make(3);
    EXPECT_EQ(rd32(o + FIRST), 0x1111u);
    const u32 m = path_test::POOL_STORAGE;
    gcall<entry::status_item_send_state>(ctx, o);
    EXPECT_EQ(get(m, netmsg::kind), 108u);
    EXPECT_EQ(get(m, netmsg::flags), 0x4fu);
    EXPECT_EQ(get(m, netmsg::id), ID);
    EXPECT_EQ(get(m, netmsg::size), 12u);
    const u32 p = get(m, netmsg::payload);
    ASSERT_NE(p, 0u);
    EXPECT_EQ((std::vector<u32>{rd32(p), rd32(p + 4), rd32(p + 8)}), (std::vector<u32>{3, 0x1111u, 0x2222u}));
}

// Firing the links asks the item's broadcast query, whose routine is not known: the run stops
// there, naming the slot, instead of running the state sending in its place.
TEST_F(StatusItem, TheBroadcastQueryOfTheLinkFiringStopsNamingItsSlot) {
    const u32 o = make(1);
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::object_fire_links_on>(ctx, o); }),
              "status_item_vtable, slot 0x44: which function sits there is not known");
    EXPECT_EQ(get(path_test::POOL_STORAGE, netmsg::kind), 0u) << "no state was sent";
}

// The item's trigger goes on to the game object's own link firing for key 0 (the routine that
// then asks the broadcast query), so a real run reaches the same stop as the firing above
// rather than passing over the trigger with a 0.
TEST_F(StatusItem, TheTriggerRunsTheLinkFiringOfKeyZero) {
    const u32 o = make(1);
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::status_item_trigger>(ctx, o); }),
              "status_item_vtable, slot 0x44: which function sits there is not known");
    EXPECT_EQ(get(path_test::POOL_STORAGE, netmsg::kind), 0u) << "no state was sent";
}

TEST_F(StatusItem, OtherVersionsLoadNothing) {
    const u32 v1 = make(4, 1);
    EXPECT_EQ(consumed(), 4u);
    EXPECT_EQ(rd32(v1 + STATE), 1u);  // as constructed
    EXPECT_EQ(rd32(v1 + FIRST), 0u);
}

// Where the start-up knows neither the handler's entry nor the table's place (no image gives
// them yet), a kind of the table's range stops naming its case, the reason in the log; a word the
// table holds is never called as a routine. Kinds outside the range go to the base handling.
TEST_F(StatusItem, AKindOfTheTableStopsWhereTheImagesCaseIsNotKnown) {
    const u32 o = make(0);
    const auto stop = [](u32 k) {
        return "status_item_handle_message: case " + std::to_string(k) + " of status_item_message_actions is not read from the image's code";
    };
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::status_item_handle_message>(ctx, o, message(97)); }), stop(2));
    EXPECT_TRUE(log_contains("status_item_handle_message: the action of kind 97 is not read from the image's code: where the image keeps the table is not known"));
    // The table stood in with a word that is a routine of ours: still no call of it.
    image_table_put(entry::status_item_message_actions, std::vector<u32>(18, guest_entry_address(entry::status_item_send_state)).data(), 18);
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::status_item_handle_message>(ctx, o, message(112)); }), stop(17));
    EXPECT_EQ(get(path_test::POOL_STORAGE, netmsg::kind), 0u) << "nothing was sent";
    EXPECT_EQ(rd32(o + STATE), 0u);
    const u32 m = message(94);
    EXPECT_EQ(gcall<entry::status_item_handle_message>(ctx, o, m), gcall<entry::object_handle_base_message>(ctx, o, m));
}

// The test over the image runs on clang's build and on GCC's.
class StatusItemImage : public StatusItem, public testing::WithParamInterface<const table_handlers_image::Build*> {};
INSTANTIATE_TEST_SUITE_P(Compilers, StatusItemImage, testing::Values(&table_handlers_image::BUILDS[0], &table_handlers_image::BUILDS[1]),
                         [](const testing::TestParamInfo<const table_handlers_image::Build*>& i) { return table_handlers_image::build_name(i.param); });

// Over the test image: each kind runs what the case at its word's label is. The setter is the
// one the case calls through the item's table (the test's derived class puts the item's setter
// at that slot); sending calls the state sender; the rest is the base handling. A case of no
// action's shape stops naming the case, the reason in the log.
TEST_P(StatusItemImage, EachKindRunsTheCaseOfTheImagesHandler) {
    const table_handlers_image::Build& img = *GetParam();
    table_handlers_image::load(img);
    put_word(TVT + 0x3C, guest_entry_address(entry::game_object_update_predicate));
    put_word(TVT + 0x48, guest_entry_address(entry::status_item_set_state));
    slot(TVT, 0x44, "broadcast query");
    const auto run = [&](u32 o, u32 kind) { return status_item_table_message(ctx, o, message(kind), img.status_item_handle_message_at, img.status_cases_at); };
    struct Case {
        u32 kind, from, answer, state;
        bool sent;
    };
    // table_handlers.c: 97 and 112 set state 1, 99 and 111 state 2, 95 and 103 state 3, 101
    // state 4 (each only from where the setter allows it), 96 sends; 98, 100, 104 and 108 are
    // the base handling's.
    const Case cases[] = {
        {97, 0, 1, 1, false}, {112, 0, 1, 1, false}, {97, 1, 1, 1, false}, {99, 1, 1, 2, false}, {111, 0, 1, 2, false},
        {95, 1, 1, 3, false}, {103, 3, 1, 3, false}, {101, 0, 1, 4, false}, {96, 4, 1, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " from state " << c.from);
        const u32 o = make(c.from);
        set(o, oroot::vtable, TVT);  // as the derived class's constructor does
        set(path_test::POOL_STORAGE, netmsg::kind, u16{0});
        EXPECT_EQ(run(o, c.kind), c.answer);
        EXPECT_EQ(rd32(o + STATE), c.state);
        EXPECT_EQ(get(path_test::POOL_STORAGE, netmsg::kind) == 108, c.sent);
    }
    for (const u32 kind : {98u, 100u, 104u, 108u}) {
        SCOPED_TRACE(kind);
        const u32 o = make(0);
        set(o, oroot::vtable, TVT);
        const u32 m = message(kind);
        const u32 base = gcall<entry::object_handle_base_message>(ctx, o, m);
        EXPECT_EQ(status_item_table_message(ctx, o, m, img.status_item_handle_message_at, img.status_cases_at), base);
        EXPECT_EQ(rd32(o + STATE), 0u);
    }
    // A plain item's table is the class's own: its setter is the class's, wherever the image's
    // table keeps it.
    const u32 plain = make(0);
    EXPECT_EQ(run(plain, 97), 1u);
    EXPECT_EQ(rd32(plain + STATE), 1u);
    EXPECT_EQ(run(plain, 101), 1u);
    EXPECT_EQ(rd32(plain + STATE), 4u);
    // 106 hands a state no action sets, 107 stores the state itself, 110 sends and sets at once,
    // 102 stores through the message's payload pointer beside setting state 4.
    const std::pair<u32, const char*> odd[] = {{106, "that hands no state from 1 to 4"}, {107, "a case that calls nothing"},
                                               {110, "a case of more than one call"},
                                               {102, "a store through an address the trace cannot place (at 0x"}};
    for (const auto& o : odd) {
        const u32 kind = o.first;
        const char* const why = o.second;
        SCOPED_TRACE(kind);
        const u32 k = kind - 95;
        EXPECT_EQ(fatal_message_of([&] { run(plain, kind); }),
                  "status_item_handle_message: case " + std::to_string(k) + " of status_item_message_actions is not read from the image's code");
        EXPECT_TRUE(log_contains("status_item_handle_message: the action of kind " + std::to_string(kind) + " is not read from the image's code: word " +
                                 std::to_string(k) + " (" + image_hex(img.status_cases[k]) + ") of the table at " + image_hex(img.status_cases_at) + ": "));
        EXPECT_TRUE(log_contains(why));
    }
}
}  // namespace
}  // namespace sequence_objects_status_item_unit_test
