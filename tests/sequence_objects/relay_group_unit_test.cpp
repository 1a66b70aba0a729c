// The relay group on the saved objects' fixture: groups made by the loader's routine from their
// records, their member lists edited by messages (live objects of the member type only), every
// other kind passed on to the members under the group's id (never to the group itself), and the
// stream record read back.
#include <string>
#include <vector>
#include "game/math/idlist.h"
#include "game/sequence_objects/entries.h"
#include "tests/gameobjects/saved/saved_fixture.h"

namespace sequence_objects_relay_group_unit_test {
namespace {
using namespace saved_test;
constexpr u32 A = 500, B = 501, C = 502, TYPE = 0x34, MEMBERS = 64, FLAGS = 80;
constexpr u32 PAYLOAD = RAW + 0x900;

class RelayGroup : public SavedFixture {
protected:
    void TearDown() override {
        for (const u32 g : made_) gcall<entry::relay_group_dtor_delete>(ctx, g);
        SavedFixture::TearDown();
    }
    // A group from a version-0 record: relay flags, member type, then the member ids.
    u32 group(u32 id, u32 flags, u32 type, std::vector<u32> ids) {
        std::vector<u32> w = {0u, flags, type, (u32)ids.size()};
        w.insert(w.end(), ids.begin(), ids.end());
        u32 at = RAW;
        for (const u32 x : w) wr32(at, x), at += 4;
        made_.push_back(gcall<entry::placed_object_create_19>(ctx, id, RAW));
        return made_.back();
    }
    static std::vector<u32> members(u32 g) {
        std::vector<u32> out;
        for (u32 n = get(g + MEMBERS, idlist::head); n != 0; n = get(n, idlist_node::next)) out.push_back(get(n, idlist_node::value));
        return out;
    }
    u32 send(u32 g, u32 kind, std::initializer_list<u32> payload = {}) {
        const u32 m = message(kind);
        u32 at = PAYLOAD;
        for (const u32 x : payload) wr32(at, x), at += 4;
        if (payload.size() != 0) {
            set(m, netmsg::payload, PAYLOAD);
            set(m, netmsg::size, (u32)(4 * payload.size()));
        }
        return gcall<entry::relay_group_handle_message>(ctx, g, m);
    }
    std::vector<u32> made_;
};

TEST_F(RelayGroup, MessagesEditTheMembers) {
    const u32 a = group(A, 1, TYPE, {});
    group(B, 1, TYPE, {});
    const u32 c = group(C, 1, TYPE, {});
    set(c, oroot::type_id, u16{0x35});  // another type
    struct Step {
        const char* what;
        u32 kind;
        std::vector<u32> payload;
        std::vector<u32> members;
    };
    const Step steps[] = {
        {"add", 54, {B}, {B}},
        {"add again", 54, {B}, {B}},
        {"add 999", 54, {999}, {B}},
        {"add an id without an object", 54, {777}, {B}},
        {"add an object of another type", 54, {C}, {B}},
        {"add without a payload", 54, {}, {B}},
        {"remove an absent id", 55, {600}, {B}},
        {"remove the only member", 55, {B}, {}},
        {"add, then replace by an id that cannot join", 54, {B}, {B}},
        {"replace", 56, {777}, {}},
        {"replace by a member", 56, {B}, {B}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        const u32 m = message(s.kind);
        for (u32 k = 0; k < s.payload.size(); ++k) wr32(PAYLOAD + 4 * k, s.payload[k]);
        if (!s.payload.empty()) set(m, netmsg::payload, PAYLOAD), set(m, netmsg::size, 4u);
        EXPECT_EQ(gcall<entry::relay_group_handle_message>(ctx, a, m), 1u);
        EXPECT_EQ(members(a), s.members);
        if (s.members.empty()) { EXPECT_EQ(get(a + MEMBERS, idlist::tail), 0u); }
    }
    EXPECT_TRUE(path_test::g_sent.empty());  // none of the edits is passed on
}

// A group that lists itself (a record may) passes a message on to its other members only, each
// copy under the group's id; kinds 52 and 53 and a group with relaying off pass nothing on.
TEST_F(RelayGroup, OtherKindsArePassedOnToTheMembers) {
    const u32 a = group(A, 1, TYPE, {B, A, C, B});
    group(B, 1, TYPE, {});
    group(C, 1, TYPE, {});
    EXPECT_EQ(members(a), (std::vector<u32>{B, A, C, B}));  // loaded as they are
    EXPECT_EQ(send(a, 9, {0x1234}), 1u);
    std::vector<std::pair<u32, u32>> to_from;
    for (const auto& s : path_test::g_sent) {
        EXPECT_EQ(s.kind, 9u);
        to_from.push_back({s.to, s.from});
    }
    EXPECT_EQ(to_from, (std::vector<std::pair<u32, u32>>{{B, A}, {C, A}, {B, A}}));
    path_test::g_sent.clear();
    EXPECT_EQ(send(a, 53), 1u);
    EXPECT_EQ(get(a, Field<u32, FLAGS>{}) & 1u, 0u);
    EXPECT_EQ(send(a, 9), 1u);
    EXPECT_EQ(send(a, 52), 1u);
    EXPECT_TRUE(path_test::g_sent.empty());
    EXPECT_EQ(get(a, Field<u32, FLAGS>{}) & 1u, 1u);
    EXPECT_EQ(gcall<entry::relay_group_handle_message>(ctx, a, 0u), 0u);
}

TEST_F(RelayGroup, StreamRecordReadsBackAndBoundsItsCount) {
    const u32 a = group(A, 1, TYPE, {B, C});
    stream_over(path_test::BUF_SIZE);
    gcall<entry::relay_group_save>(ctx, a, path_test::STREAM);
    const std::vector<u32> out = written();
    ASSERT_GE(out.size(), 5u);
    EXPECT_EQ(out.front(), 1u);
    EXPECT_EQ(std::vector<u32>(out.end() - 5, out.end()), (std::vector<u32>{1, TYPE, 2, B, C}));
    // Read into another group: the ids join those it has.
    const u32 b = group(B, 0, 0, {C});
    set(path_test::STREAM, memstream::position, 0u);
    gcall<entry::relay_group_load>(ctx, b, path_test::STREAM);
    EXPECT_EQ(members(b), (std::vector<u32>{C, B, C}));
    EXPECT_EQ(get(b, Field<u32, 60>{}), TYPE);
    // A count whose ids would run past the record's reach adds nothing.
    u32 at = RAW;
    for (const u32 x : {0u, 1u, TYPE, 3000u, B}) wr32(at, x), at += 4;
    made_.push_back(gcall<entry::placed_object_create_19>(ctx, C, RAW));
    EXPECT_TRUE(members(made_.back()).empty());
}
}  // namespace
}  // namespace sequence_objects_relay_group_unit_test
