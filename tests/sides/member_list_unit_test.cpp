// The member list of a member group, on members of the member table.
#include "game/objects/entries.h"
#include "tests/sides/sides_fixture.h"
#include "tests/support/image_table.h"

using namespace sides_test;

namespace {
// Drives the member-list routines on a five-slot group in guest memory and reads back the slot
// ids, the count, the members' links and the fixture's log. A list is a set of parallel slot
// arrays (ids, floats, bytes, objects) under one count, with 999 as the empty id. Inserts and
// removals have to keep the arrays, the count and the link held by each resolvable member in step.
// Later steps of a test build on the slots earlier ones left behind, so their order matters.
class MemberListTest : public SidesFixture {};

// Builds one list up to full, step by step, then reads it at, past and far past its count. Each
// insert relies on the slots left by the one before.
TEST_F(MemberListTest, SlotReadsAndInserts) {
    const u32 g = group(0, 77);
    for (u32 i = 0; i < 3; ++i) member(i, 5000 + i);
    member(3, 5003, 0.0f, false);  // not in the member table
    EXPECT_EQ(gcall<entry::member_list_is_empty>(ctx, g), 1u);
    // Arguments after the group are the id, the byte that lets an unresolved id in, and the index.
    // The index 0xFFFFFFFF lies past the end, so a stored id would be appended.
    gcall<entry::member_list_insert_at>(ctx, g, 5003u, 0u, 0xFFFFFFFFu);
    EXPECT_EQ(ids(g), "999 999 999 999 999 n0") << "unresolved without the byte: nothing";
    EXPECT_EQ(rd8(g + 281), 0u);
    add(g, 5000);
    add(g, 5001);
    gcall<entry::member_list_insert_at>(ctx, g, 5002u, 0u, 0u);  // in front: only the ids move
    EXPECT_EQ(ids(g), "5002 5000 5001 999 999 n3");
    EXPECT_EQ(rd8(g + 281), 1u);
    // 5002 stands in slot 0, yet its link says 2, because two members were present when it went
    // in. Code that reads the slot from a link cannot assume it matches the id array after a front
    // insert.
    EXPECT_EQ(link(member_at(2)), "1/77/2") << "the slot the count had before the insert";
    // Index 7 is beyond the count of 3, so the id lands in the first free slot, 3, and leaves no
    // gap.
    gcall<entry::member_list_insert_at>(ctx, g, 5003u, 1u, 7u);
    EXPECT_EQ(ids(g), "5002 5000 5001 5003 999 n4") << "unresolved with the byte: stored, no link";
    EXPECT_EQ(link(member_at(3)), "0/999/0");
    add(g, 9);
    // Earlier inserts set +281, so it is zeroed here to show that an insert refused by a full list
    // does not raise it.
    wr8(g + 281, 0);
    add(g, 10);
    EXPECT_EQ(ids(g), "5002 5000 5001 5003 9 n5") << "full: nothing changes";
    EXPECT_EQ(rd8(g + 281), 0u);
    struct Read {
        // Each row pairs two independent lookups: the id found at `index`, and the slot found for
        // `index_of_arg`. An id that is not in the list gives -1, and so does 999 itself.
        u32 index, id, index_of_arg;
        i32 index_of;
    } reads[] = {{0, 5002, 5001, 2}, {4, 9, 9, 4}, {5, 999, 42, -1}, {0xFFFFFFFFu, 999, 999, -1}};
    for (const Read& r : reads) {
        EXPECT_EQ(gcall<entry::list_id_at>(ctx, g, r.index), r.id) << r.index;
        EXPECT_EQ(gcall<entry::list_id2_at>(ctx, g, r.index), 0u);
        EXPECT_EQ((i32)gcall<entry::member_list_index_of>(ctx, g, r.index_of_arg), r.index_of) << r.index_of_arg;
    }
    set(g, member_list::count, 3u);
    // Slot 3 still holds 5003 from the inserts above, so the 999 comes from the count check and
    // not from the slot's content.
    EXPECT_EQ(gcall<entry::list_id_at>(ctx, g, 3u), 999u) << "an index equal to the count";
    set(g, member_list::count, 0x7FFFFFFFu);  // a count past the five slots reads only the slots
    EXPECT_EQ(gcall<entry::list_id_at>(ctx, g, 5u), 999u);
    // All five slots hold real ids here, so a search for 999 that went by the count alone would
    // run on into the words behind the array.
    EXPECT_EQ(gcall<entry::member_list_index_of>(ctx, g, 999u), 0xFFFFFFFFu);
}

// Removal: each case fills a group with members 5000.. (all resolvable unless `gone` names a
// slot whose member is not listed), removes one id and reads the slots, links and log back.
TEST_F(MemberListTest, RemovalCases) {
    struct Case {
        const char* what;
        i32 kind;
        // `gone` is a slot index; 9 matches no slot, so every member of that case is listed.
        u32 members, gone, remove;
        const char* ids;
        const char* links;  // of members 0.. in turn
        const char* log;
    } cases[] = {
        {"slot 1 of three", 1019, 3, 9, 5001, "5000 5002 999 999 999 n2", "1/77/0 0/999/0 1/77/1", "release 1 0"},
        {"the leader of two", 1019, 2, 9, 5000, "5001 999 999 999 999 n1", "0/999/0 1/77/0", "release 0 0"},
        {"an absent id keeps every member", 1019, 3, 9, 4242, "5000 5001 5002 999 999 n3", "1/77/0 1/77/1 1/77/2", ""},
        {"an unlisted member still leaves", 1019, 3, 1, 5001, "5000 5002 999 999 999 n2", "1/77/0 0/999/0 1/77/1", "release 1 0"},
        // The last slot is not emptied (nothing moves into it): its id stays past the count.
        {"kind 1017: a follower", 1017, 3, 9, 5002, "5000 5001 5002 999 999 n2", "1/77/0 1/77/1 0/999/0", "release 2 0"},
        {"kind 1017: the leader disbands", 1017, 3, 9, 5000, "999 999 999 999 999 n0", "0/999/0 0/999/0 0/999/0", "release 0 0"},
        // Without a resolvable leader the kind-1017 step writes no link: the member keeps its own.
        {"kind 1017: an unlisted leader", 1017, 2, 0, 5001, "5000 5001 999 999 999 n1", "0/999/0 1/77/1", "release 1 0"},
        {"an empty group", 1019, 0, 9, 5000, "999 999 999 999 999 n0", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases reuse the same ids, so an entry left by an earlier case would let a member
        // meant to be unlisted resolve.
        id_table_clear(ctx, entry::member_table);
        const u32 g = group(0, 77, c.kind);
        for (u32 i = 0; i < c.members; ++i) {
            member(i, 5000 + i, 0.0f, i != c.gone);
            add(g, 5000 + i);
            put_float(g + member_list::slot_floats + 4 * i, 1.5f + (float)i);
            wr8(g + member_list::slot_bytes + i, (u8)(10 + i));
            // Each slot gets its own object, so the number in a release line tells which slot's
            // object was let go. Objects that merely move down a slot log nothing.
            put_word(SLOT_OBJS + 0x10 * i, SLOT_OBJ_VT);
            put_word(g + member_list::objects + 4 * i, SLOT_OBJS + 0x10 * i);
        }
        // The adds above set +281; zeroing it makes the last check prove that the removal raises
        // it, which it does even for an absent id or an empty group.
        wr8(g + 281, 0);
        wr8(g + 78, 1);
        gcall<entry::member_list_prune>(ctx, g, c.remove);
        EXPECT_EQ(ids(g), c.ids);
        std::string links;
        // Followers are relinked to their new slots: after slot 1 of three leaves, 5002 goes from
        // 1/77/2 to 1/77/1.
        for (u32 i = 0; i < c.members; ++i) links += (i ? " " : "") + link(member_at(i));
        EXPECT_EQ(links, c.links);
        EXPECT_EQ(take_log(), c.log);
        EXPECT_EQ(rd8(g + 281), 1u);
    }
}

// Follows every per-slot array through a removal from the middle, then repeats the removal with a
// dead member to show which steps depend on being alive.
TEST_F(MemberListTest, RemovalMovesTheSlotDataAndClearsTheLeavingMembersOrder) {
    const u32 g = group(0, 77, 1012);
    for (u32 i = 0; i < 3; ++i) {
        member(i, 5000 + i);
        add(g, 5000 + i);
        put_float(g + member_list::slot_floats + 4 * i, 1.5f + (float)i);
        wr8(g + member_list::slot_bytes + i, (u8)(10 + i));
    }
    // Only slot 2 holds an object, so removing slot 1 has nothing to release and any release line
    // would mean the moved object was wrongly let go.
    put_word(SLOT_OBJS + 0x20, SLOT_OBJ_VT);
    put_word(g + member_list::objects + 8, SLOT_OBJS + 0x20);
    // Member 1's receiver runs a tree: it hears that it left (0x8059).
    listening(member_at(1), 0);
    // The image's order-clearing table: kind 1012 clears +296.
    image_table_put(entry::member_order_clear_actions, {0x08A186A4});
    put_word(member_at(1) + 296, 1234);
    gcall<entry::member_list_prune>(ctx, g, 5001u);
    // 32857 is 0x8059 in decimal.
    EXPECT_EQ(take_log(), "heard 5001 32857");
    EXPECT_EQ(rd32(member_at(1) + 296), 999u);
    // Slot 2 was filled with 1.5 + 2 = 3.5 and 10 + 2 = 12; both now stand in slot 1, and the
    // vacated slot 2 reads zero.
    EXPECT_EQ(rdf(g + member_list::slot_floats + 4), 3.5f);
    EXPECT_EQ(rd8(g + member_list::slot_bytes + 1), 12u);
    EXPECT_EQ(rd32(g + member_list::objects + 4), SLOT_OBJS + 0x20) << "slot 2's object moved, unreleased";
    EXPECT_EQ(rdf(g + member_list::slot_floats + 8), 0.0f);
    EXPECT_EQ(rd8(g + member_list::slot_bytes + 2), 0u);
    EXPECT_EQ(rd32(g + member_list::objects + 8), 0u);
    // A dead member is neither cleared nor told.
    put_float(member_at(0) + M_BODY + 40, 0.0f);
    put_word(member_at(0) + 296, 1234);
    listening(member_at(0), 1);
    gcall<entry::member_list_prune>(ctx, g, 5000u);
    EXPECT_EQ(take_log(), "");
    EXPECT_EQ(rd32(member_at(0) + 296), 1234u);
}

// The table is indexed by kind minus 1012, and its word picks which order fields are reset. Kinds
// below or beyond the table's range leave the member untouched.
TEST_F(MemberListTest, OrderClearingFollowsTheImagesTable) {
    const u32 g = group(0, 77);
    const u32 m = member(0, 5000);
    // Words for kinds 1012..1016; the sixth word (kind 1017) is no action of the routine.
    image_table_put(entry::member_order_clear_actions, {0x08A186A4, 0x08A186B0, 0x08A186BC, 0x08A186C8, 0x08A186D4, 0x08A18670});
    struct Case {
        i32 kind;
        // Kind 1015 resets two fields with different values: +284 becomes 999 but +292 becomes 0.
        const char* fields;  // +280 +284 +288 +292 +296 after the call
    } cases[] = {{1011, "1 2 3 4 5"}, {1012, "1 2 3 4 999"}, {1013, "1 2 999 4 5"}, {1014, "999 2 3 4 5"},
                 {1015, "1 999 3 0 5"}, {1016, "1 2 3 4 5"},  {1030, "1 2 3 4 5"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // Distinct starting values 1 to 5 make any field written by mistake show up in the string.
        for (u32 i = 0; i < 5; ++i) put_word(m + 280 + 4 * i, i + 1);
        set(g, member_list::tracked_kind, c.kind);
        gcall<entry::group_clear_member_order>(ctx, g, m);
        gcall<entry::group_clear_member_order>(ctx, g, 0u);  // no member: nothing
        std::string s;
        for (u32 i = 0; i < 5; ++i) s += (i ? " " : "") + std::to_string(rd32(m + 280 + 4 * i));
        EXPECT_EQ(s, c.fields);
    }
    set(g, member_list::tracked_kind, 1017);
    EXPECT_THROW(gcall<entry::group_clear_member_order>(ctx, g, m), FatalError) << "a word that is no action";
    EXPECT_THROW(call_at(0x08A186A4, {g, m}), FatalError) << "a case entered from outside";
}

// Covers the bulk drop, the single drop and the object release on one group, each starting from
// the slots the previous one left.
TEST_F(MemberListTest, DroppingAndReleasing) {
    const u32 g = group(0, 77);
    for (u32 i = 0; i < 5; ++i) {
        member(i, 5000 + i);
        add(g, 5000 + i);
    }
    // Traced by slot: removing 5000 moves 5001 into slot 0, removing slot 1 then takes 5002, and
    // removing slot 2 takes 5004. 5001 and 5003 remain.
    gcall<entry::member_list_drop_members>(ctx, g);
    EXPECT_EQ(ids(g), "5001 5003 5004 999 999 n2") << "the members of slots 0, 2 and 4 go (5004 stays past the count)";
    // member_drop_if_dead: a gone member by its slot, a dead one by its own id, a live one stays.
    member(5, 5005);
    // The count is 2, so 5005 overwrites the stale 5004 in slot 2.
    add(g, 5005);
    gcall<entry::member_drop_if_dead>(ctx, g, member_at(1), 0u);
    EXPECT_EQ(ids(g), "5001 5003 5005 999 999 n3");
    put_float(member_at(3) + M_BODY + 40, -1.0f);
    // The slot argument is 0, where 5001 stands, yet 5003 leaves: with a member given, its own id
    // decides. The float at -1 shows that values below zero count as dead too.
    gcall<entry::member_drop_if_dead>(ctx, g, member_at(3), 0u);
    EXPECT_EQ(ids(g), "5001 5005 999 999 999 n2");
    // With no member to ask for an id, the slot argument is used, and slot 0 holds 5001.
    gcall<entry::member_drop_if_dead>(ctx, g, 0u, 0u);
    EXPECT_EQ(ids(g), "5005 999 999 999 999 n1");
    for (u32 i = 0; i < 2; ++i) put_word(SLOT_OBJS + 0x10 * i, SLOT_OBJ_VT);
    add(g, 5001);
    put_word(g + member_list::objects, SLOT_OBJS);
    put_word(g + member_list::objects + 4, SLOT_OBJS + 0x10);
    // This is the same object as slot 1's, so a release running past the count of 2 would log it
    // twice.
    put_word(g + member_list::objects + 8, SLOT_OBJS + 0x10);  // past the count: left alone
    wr8(g + 78, 1);
    gcall<entry::member_list_release_objects>(ctx, g);
    EXPECT_EQ(take_log(), "release 0 0,release 1 0");
    EXPECT_EQ(rd32(g + member_list::objects), 0u);
    EXPECT_EQ(rd32(g + member_list::objects + 8), SLOT_OBJS + 0x10);
    EXPECT_EQ(rd8(g + 78), 0u);
}

// Reads the group through its leader, then checks the kind timer and the four quadrant pressures.
TEST_F(MemberListTest, LeaderTeamPositionKindAndPressures) {
    const u32 g = group(0, 77);
    EXPECT_EQ(gcall<entry::member_list_first_team>(ctx, g), 0u);
    EXPECT_EQ(gcall<entry::member_list_first_call>(ctx, g), u32{entry::vec3_zero}) << "no logic node: no leader";
    const u32 m = member(0, 5000, 3.0f);
    gcall<entry::object_team_set>(ctx, m + M_ROOT, 0x12u);  // only the low four bits are kept
    add(g, 5000);
    // 0x12 keeps its low four bits, 2. The team needs no logic node, unlike the position below.
    EXPECT_EQ(gcall<entry::member_list_first_team>(ctx, g), 2u);
    EXPECT_EQ(gcall<entry::member_list_first_call>(ctx, g), u32{entry::vec3_zero}) << "still without a node";
    set(g, member_list::owner, NODES);
    // The node's word +52 points back to the group; with both directions set, the leader is found
    // and the result is the address of the member's own position.
    put_word(NODES + 52, g);
    EXPECT_EQ(gcall<entry::member_list_first_call>(ctx, g), m + M_POS);
    // The kind timer.
    set(g, member_list::kind_time, 2.5f);
    EXPECT_EQ(gcall<entry::set_tracked_value>(ctx, g, 1019u), 1019u);
    EXPECT_EQ(get(g, member_list::kind_time), 2.5f) << "same kind: kept";
    // The call returns the kind it replaced, and only a real change restarts the timer.
    EXPECT_EQ(gcall<entry::set_tracked_value>(ctx, g, 1012u), 1019u);
    EXPECT_EQ(get(g, member_list::kind_time), 0.0f);
    EXPECT_EQ(get(g, member_list::tracked_kind), 1012);
    // Pressures; the word after the four floats must never be read as a fifth.
    struct Case {
        // The best quadrant must be above zero, so all-zero or negative pressures give -1, and a
        // tie such as 5 and 5 goes to the lower index. The sum still takes negatives in: -1 - 2 =
        // -3.
        float p[4];
        i32 best;
        float sum;
    } cases[] = {{{0, 0, 0, 0}, -1, 0}, {{2, 5, 5, 1}, 1, 13}, {{-1, -2, 0, 0}, -1, -3}, {{0, 0, 0, 0.5f}, 3, 0.5f}};
    put_float(g + member_list::scores + 16, 99.0f);
    for (const Case& c : cases) {
        for (u32 i = 0; i < 4; ++i) put_float(g + member_list::scores + 4 * i, c.p[i]);
        EXPECT_EQ((i32)gcall<entry::weights4_argmax>(ctx, g), c.best);
        EXPECT_EQ(gcall_f<entry::group_pressure_sum>(ctx, g), c.sum);
        EXPECT_EQ(gcall_f<entry::group_pressure_at>(ctx, g, 2u), c.p[2]);
        // Index 4 would land on the 99 placed behind the floats, so 0 shows that the index is
        // range-checked.
        EXPECT_EQ(gcall_f<entry::group_pressure_at>(ctx, g, 4u), 0.0f) << "outside the four quadrants";
        EXPECT_EQ(gcall_f<entry::group_pressure_at>(ctx, g, 0xFFFFFFFFu), 0.0f);
    }
}
}  // namespace
