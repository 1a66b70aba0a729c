// The status item on the saved objects' fixture: made by the loader's routine from a record, its
// state walk (what each state may follow, the update query asked after each accepted change),
// the kind-108 message it sends, its messages through the image's table, and its record forms.
#include <string>
#include <vector>
#include "game/sequence_objects/entries.h"
#include "tests/gameobjects/saved/saved_fixture.h"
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
        // The update query is asked at the slot where the class's table holds it; the image's
        // code gives that slot.
        entry::status_item_update_predicate_slot.set(0x3C);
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

TEST_F(StatusItem, MessagesGoThroughTheImagesTableAndOtherVersionsLoadNothing) {
    std::vector<u32> table(18, guest_entry_address(entry::status_item_msg_base));
    table[100 - 95] = guest_entry_address(entry::status_item_msg_state_2);
    table[101 - 95] = guest_entry_address(entry::status_item_msg_send);
    image_table_put(image_data_stand_in(entry::status_item_message_actions), table.data(), (u32)table.size());
    const u32 o = make(1);
    EXPECT_EQ(gcall<entry::status_item_handle_message>(ctx, o, message(100)), 1u);
    EXPECT_EQ(rd32(o + STATE), 2u);
    const u32 sent = path_test::POOL_STORAGE;
    EXPECT_EQ(gcall<entry::status_item_handle_message>(ctx, o, message(101)), 1u);
    EXPECT_EQ(get(sent, netmsg::kind), 108u);
    EXPECT_EQ(rd32(get(sent, netmsg::payload)), 2u);
    const u32 v1 = make(4, 1);
    EXPECT_EQ(consumed(), 4u);
    EXPECT_EQ(rd32(v1 + STATE), 1u);  // as constructed
    EXPECT_EQ(rd32(v1 + FIRST), 0u);
}
}  // namespace
}  // namespace sequence_objects_status_item_unit_test
