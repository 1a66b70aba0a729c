// The sector state mirror on its real table: the state message's body against a packed golden,
// repeated and refused ids, short and missing bodies, the enable kinds resetting a stored record,
// the team state kind, removal and clearing with nodes a walk has only marked, and the display
// name.
#include <bit>
#include <vector>
#include "game/sectors/containers.h"
#include "game/sectors/entries.h"
#include "game/sectors/sector.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/base/replicated.h"
#include "game/replicated/level/capture_post.h"
#include "tests/platform/services_fixture.h"

namespace sector_state_test {
constexpr u32 MSG = 0x09300000u, BODY = 0x09300100u, SEC = 0x09300200u, TEXT = 0x09300400u;

// struct.pack('<6I2B2x2I3f', 66, 0xA, 0xB, 8, 4, 3, 1, 0, 1, 2, 1.0, 2.0, 3.0)
const std::vector<u32> GOLDEN = {66, 0xA, 0xB, 8, 4, 3, 0x00000001, 1, 2, std::bit_cast<u32>(1.0f), std::bit_cast<u32>(2.0f),
                                 std::bit_cast<u32>(3.0f)};

class SectorStateTest : public ServicesFixture {
protected:
    void SetUp() override {
        ServicesFixture::SetUp();
        gcall<entry::sector_state_statics_ctor>(ctx);
    }
    // A message of `kind` with id word `id` and `size` body bytes (0: no body) holding `words`.
    void send(u16 kind, u32 id, const std::vector<u32>& words, u32 size) {
        guest_fill(MSG, 0, netmsg::record_size);
        guest_fill(BODY, 0, 64);
        for (u32 i = 0; i < words.size(); ++i) wr32(BODY + 4 * i, words[i]);
        set(MSG, netmsg::kind, kind);
        set(MSG, netmsg::id, id);
        set(MSG, netmsg::size, size);
        set(MSG, netmsg::payload, size != 0 ? BODY : 0u);
        gcall<entry::result_message_handle>(ctx, MSG);
    }
    u32 find(u32 id) { return key0_table_find(entry::sector_state_table, id); }
    u32 count() { return get(entry::sector_state_table, idtab::count); }
    std::vector<u32> words(u32 rec) {
        std::vector<u32> out;
        for (u32 i = 0; i < 12; ++i) out.push_back(rd32(rec + 4 * i));
        out[6] &= 0xFFFFu;  // the two bytes after the flags are never written
        return out;
    }
};

// The packer writes the golden layout from a sector and the sender carries it; a body of that
// layout is stored once per id: a second body for the id replaces the first; id 999 is never stored.
TEST_F(SectorStateTest, StateBodiesAreStoredOncePerId) {
    guest_fill(SEC, 0, sector::size);
    set(SEC, sector::id, 66u);
    set(SEC, sector::param_a, 0xAu);
    set(SEC, sector::param_b, 0xBu);
    set(SEC, sector::group_mask, 8u);
    set(SEC, sector::kind, 4u);
    set(SEC, sector::category, 3u);
    set(SEC, sector::enabled, u8{1});
    set(SEC, sector::side, 1u);
    set(SEC, sector::team_word, 2u);
    set(SEC, sector::x, 1.0f);
    set(SEC, sector::y, 2.0f);
    set(SEC, sector::z, 3.0f);
    guest_fill(BODY, 0, 64);
    wr32(BODY + 28, 1u);  // the side already there: no recount
    gcall<entry::sector_state_pack>(ctx, BODY, SEC);
    std::vector<u32> packed;
    for (u32 i = 0; i < 12; ++i) packed.push_back(rd32(BODY + 4 * i));
    EXPECT_EQ(packed, GOLDEN);

    // Sent: nothing without a free message; in a session the peers get the same body (this
    // machine's handler, at an address of the test's own, sees what the layer delivers here).
    gcall<entry::sector_state_send>(ctx, SEC);
    net_message_pool_open(2);
    constexpr u32 HANDLER = 0x09081200u;
    static std::vector<u32> sent;
    sent.clear();
    entry::objspatial_in_use.set(HANDLER);
    register_double(HANDLER, [](CpuContext& c, u32) {
        const u32 m = c.a0(), body = get(m, netmsg::payload);
        sent.push_back(get(m, netmsg::kind));
        sent.push_back(get(m, netmsg::size));
        for (u32 i = 0; i < 12; ++i) sent.push_back(body != 0 ? rd32(body + 4 * i) : 0u);
    });
    gcall<entry::sector_state_send>(ctx, SEC);
    ASSERT_EQ(sent.size(), 14u);
    EXPECT_EQ(sent[0], 0x80B7u);
    EXPECT_EQ(sent[1], 48u);
    sent[8] &= 0xFFFFu;  // the two bytes after the flags are never written
    EXPECT_EQ(std::vector<u32>(sent.begin() + 2, sent.end()), GOLDEN);
    entry::objspatial_in_use.set(0u);

    send(0x80B7, 999, GOLDEN, 48);
    ASSERT_EQ(count(), 1u);
    std::vector<u32> second = GOLDEN;
    second[1] = 0xAA;
    second[6] = 0xFFFF0000u;  // the two unused bytes do not travel
    send(0x80B7, 999, second, 48);
    ASSERT_EQ(count(), 1u);
    std::vector<u32> want = GOLDEN;
    want[1] = 0xAA;
    want[6] = 0;
    EXPECT_EQ(words(find(66)), want);
    std::vector<u32> none = GOLDEN;
    none[0] = 999;
    send(0x80B7, 5, none, 48);
    EXPECT_EQ(count(), 1u);
}

// Bodies that are missing or shorter than their kind reads change nothing; the enable kinds make
// a default record for an unknown id and reset a stored one to the defaults with their flag.
TEST_F(SectorStateTest, MissingShortBodiesAndTheEnableKinds) {
    send(0x80B7, 66, {}, 0);
    send(0x80B7, 66, GOLDEN, 47);
    send(108, 66, {}, 0);
    EXPECT_EQ(count(), 0u);

    send(3, 70, {}, 0);
    const u32 r = find(70);
    ASSERT_NE(r, 0u);
    EXPECT_EQ(words(r), (std::vector<u32>{70, 0, 0, 0, 3, 0, 1, 2, 2, 0, 0, 0}));
    send(0x80B7, 0, GOLDEN, 48);
    send(4, 66, {7}, 4);
    EXPECT_EQ(words(find(66)), (std::vector<u32>{66, 0, 0, 0, 3, 0, 0, 2, 2, 0, 0, 0}));

    // A capture post's state payload (kind 108) fills the record through the post's reader: the
    // definition pair, the reported team, kind and status, the active and hidden flags, the
    // owner's side, the start side and the position. A body shorter than the payload is ignored.
    std::vector<u32> post(cpost::payload::size / 4, 0);
    post[pose::item.offset / 4] = 0x5151;
    post[pose::group.offset / 4] = 0x6161;
    post[pose::flags.offset / 4] = pose::ACTIVE;
    post[pose::position / 4] = std::bit_cast<u32>(4.0f);
    post[cpost::payload::owner.offset / 4] = 1;  // team code 1: side 0
    post[cpost::payload::kind.offset / 4] = 5;
    post[cpost::payload::status.offset / 4] = 6;
    post[cpost::payload::start_side.offset / 4] = 1;
    post[cpost::payload::reported_team.offset / 4] = 3;
    post[cpost::payload::flags.offset / 4] = cpost::payload::HIDDEN;
    send(108, 72, post, cpost::payload::size - 4);
    EXPECT_EQ(find(72), 0u) << "a short body";
    send(108, 71, post, cpost::payload::size);
    const u32 t = find(71);
    ASSERT_NE(t, 0u);
    EXPECT_EQ(rd32(t + 4), 0x6161u);
    EXPECT_EQ(rd32(t + 8), 0x5151u);
    EXPECT_EQ(words(t)[3], 3u);
    EXPECT_EQ(words(t)[4], 5u);
    EXPECT_EQ(words(t)[5], 6u);
    EXPECT_EQ(rd8(t + 24), 1u);
    EXPECT_EQ(rd8(t + 25), 1u);
    EXPECT_EQ(words(t)[7], gcall<entry::team_to_side>(ctx, 1u));
    EXPECT_EQ(words(t)[8], 1u);
    EXPECT_EQ(rdf(t + 36), 4.0f);
}

// Removal by id and clearing: a node a walk has only marked points at a record deleted already,
// and neither pass touches it again (the sanitizer sees a second delete).
TEST_F(SectorStateTest, RemovalAndClearingPassOverMarkedNodes) {
    for (const u32 id : {66u, 70u, 74u}) {
        std::vector<u32> w = GOLDEN;
        w[0] = id;
        send(0x80B7, 0, w, 48);
    }
    const size_t live = live_blocks();
    gcall<entry::result_entry_remove>(ctx, 999u);
    gcall<entry::result_entry_remove>(ctx, 12u);
    EXPECT_EQ(count(), 3u);
    set(entry::sector_state_table, idtab::walks, 1u);  // someone walks the table
    gcall<entry::result_entry_remove>(ctx, 70u);
    EXPECT_EQ(find(70), 0u);
    EXPECT_EQ(count(), 3u) << "only marked";
    gcall<entry::result_entry_remove>(ctx, 70u);
    gcall<entry::flow_support_c_stop>(ctx);
    set(entry::sector_state_table, idtab::walks, 0u);
    EXPECT_EQ(count(), 0u);
    EXPECT_EQ(find(66), 0u);
    EXPECT_EQ(live_blocks(), live - 3 - 3) << "three records and their three nodes";
}

// The display name: looked up only when both parameter words are set, else the default text.
TEST_F(SectorStateTest, DisplayNameFallsBackToTheDefaultText) {
    entry::sector_state_default_name.set(u32{TEXT});  // stands in for the image's text
    std::vector<u32> w = GOLDEN;
    w[1] = 0;
    send(0x80B7, 0, w, 48);
    EXPECT_EQ(gcall<entry::sector_state_display_name>(ctx, find(66)), u32{TEXT});
    send(0x80B7, 0, GOLDEN, 48);
    EXPECT_EQ(gcall<entry::sector_state_display_name>(ctx, find(66)), 0u) << "no such name: the lookup's empty answer";
}
}  // namespace sector_state_test
