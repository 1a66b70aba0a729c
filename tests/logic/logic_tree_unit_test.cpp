// Logic-node trees, the message receiver with its node stack and queue, and method callbacks.
#include <functional>
#include "game/engine/entries.h"
#include "game/logic/navigation/entries.h"
#include "game/logic/waypoint/entries.h"
#include "runtime/kernel/kernel_internal.h"
#include "tests/logic/logic_fixture.h"
#include "tests/support/stub_table.h"
#include "tests/support/image_table.h"

namespace logic_tree_test {
using namespace logic_test;
using logic_node::FLAG_ACTIVE;
using logic_node::FLAG_DONE;
using logic_node::FLAG_FAILED;
using logic_node::FLAG_SUSPENDED;

// Fixture for trees made of loose nodes, which sit in fixed 64-byte slots outside the pool. No
// receiver has to own or release them, so a case can link them and write their flags as it likes.
class LogicTree : public LogicFixture {
protected:
    // A node outside the pool, built as every node is built, in slot i of the loose area.
    u32 loose(u32 i, i32 kind, char tag, u32 behaviour = 0, u32 old_flags = 0) {
        // The old flags go to byte 12 before the constructor runs, because the constructor keeps
        // part of what it finds there. The class table, tag and behaviour are written after it, so
        // that the constructor cannot overwrite them.
        const u32 n = LOOSE + 64 * i;
        put_word(n + 12, old_flags);
        gcall<entry::node_base_ctor>(ctx, n, kind, RECV);
        set(n, logic_node::vtable, NODE_VT);
        set(n, t_tag, (u32)tag);
        set(n, t_behaviour, behaviour);
        return n;
    }
    u32 find(u32 n, i32 kind, bool deep) { return gcall<entry::node_find_child>(ctx, n, n, kind, deep ? 1u : 0u); }
    // Loads the node base part from the words given.
    void load_words(u32 n, std::initializer_list<u32> words) {
        // The stream is made exactly as long as the words given, so a list that ends early is also
        // the test of a short stream.
        u32 i = 0;
        for (u32 w : words) put_word(STREAM_BUF + 4 * i++, w);
        stream_test::make_memstream(STREAM, STREAM_BUF, 4 * i, true);
        gcall<entry::node_base_load>(ctx, n, STREAM);
    }
};

// Each case builds its own small tree and compares the order of the hooks as one string. joined()
// empties that log, so calling it bare in a case discards what the preparation logged.
TEST_F(LogicTree, TreeOperationsFollowTheirOrders) {
    struct Case {
        const char* what;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"serials count from 1 and a constructor keeps only bits 4..31 of the old flags",
         [this] {
             const u32 a = loose(0, 7, 'A', 0, 0xFFFFFFFFu), b = loose(1, 7, 'B');
             EXPECT_EQ(get(a, logic_node::serial), 1u);
             EXPECT_EQ(get(b, logic_node::serial), 2u);
             EXPECT_EQ(flag_word(a), 0xFFFFFFF0u);
             EXPECT_EQ(get(a, logic_node::receiver), RECV);
             EXPECT_EQ(get(a, logic_node::first_child) | get(a, logic_node::next_sibling) | get(a, logic_node::stack_next), 0u);
         }},
        {"a search tests a whole chain before any grandchild",
         [this] {
             // The tree is P with children A and B, and G of kind 9 below A. A shallow search for
             // 9 sees A and B and fails; a deep one goes on to G. Once C, also of kind 9, follows
             // B, the chain A, B, C is tested first and C wins. Unlinking by kind uses the same
             // order: C goes first, and the second call takes G.
             const u32 p = loose(0, 1, 'P'), a = loose(1, 2, 'A'), g = loose(2, 9, 'G'), b = loose(3, 3, 'B');
             append(p, {a, b});
             append(a, {g});
             EXPECT_EQ(find(p, 9, false), 0u);
             EXPECT_EQ(find(p, 9, true), g);
             EXPECT_EQ(find(p, 1, true), 0u) << "the node itself is never tested";
             const u32 c = loose(4, 9, 'C');
             append(p, {c});
             EXPECT_EQ(find(p, 9, true), c) << "a later direct child wins over a grandchild";
             EXPECT_EQ(gcall<entry::node_find_sibling>(ctx, a, 9), c);
             EXPECT_EQ(gcall<entry::node_unlink_child_by_kind>(ctx, p, p, 9, 1u), c);
             EXPECT_EQ(get(b, logic_node::next_sibling), 0u);
             EXPECT_EQ(gcall<entry::node_unlink_child_by_kind>(ctx, p, p, 9, 1u), g);
             EXPECT_EQ(get(a, logic_node::first_child), 0u);
         }},
        {"detaching a grandchild unlinks it from its own parent; an outsider is not found",
         [this] {
             const u32 p = loose(0, 1, 'P'), a = loose(1, 2, 'A'), g = loose(2, 9, 'G'), h = loose(3, 9, 'H');
             const u32 x = loose(4, 9, 'X');
             append(p, {a});
             append(a, {g, h});
             EXPECT_EQ(gcall<entry::node_detach_child>(ctx, p, g), 1u);
             EXPECT_EQ(get(a, logic_node::first_child), h);
             EXPECT_EQ(gcall<entry::node_detach_child>(ctx, p, x), 0u);
             // After G's removal, H is the sole child of A. The search starts with the node after
             // the one given, so H cannot be found from itself and the result is 0.
             EXPECT_EQ(gcall<entry::node_unlink_sibling>(ctx, h, h), 0u) << "a chain's search starts after it";
         }},
        {"a failed activation keeps bit 0 and skips the children",
         [this] {
             const u32 p = loose(0, 1, 'P', FAIL_ACTIVATE), a = loose(1, 2, 'A');
             append(p, {a});
             EXPECT_EQ(gcall<entry::node_activate>(ctx, p), 0u);
             EXPECT_EQ(joined(), "act P");
             // The active bit is set although the activation hook failed. The failure shows in the
             // return value alone, so a caller cannot learn from the flag whether the activation
             // worked.
             EXPECT_EQ(flags_of(p), FLAG_ACTIVE);
             EXPECT_EQ(flags_of(a), 0u);
         }},
        {"every child activates even after one fails; an active node calls nothing",
         [this] {
             const u32 p = loose(0, 1, 'P'), a = loose(1, 2, 'A'), b = loose(2, 2, 'B', FAIL_ACTIVATE), c = loose(3, 2, 'C');
             append(p, {a, b, c});
             EXPECT_EQ(gcall<entry::node_activate>(ctx, p), 0u);
             EXPECT_EQ(joined(), "act P,act A,act B,act C");
             // The first call returned 0 because of B, yet P is marked active from it. The second
             // call therefore returns 1 at once and does not try B again.
             EXPECT_EQ(gcall<entry::node_activate>(ctx, p), 1u);
             EXPECT_EQ(joined(), "");
         }},
        {"suspension goes children first, resumption parent first, deactivation resumes first",
         [this] {
             const u32 p = loose(0, 1, 'P'), a = loose(1, 2, 'A'), g = loose(2, 2, 'G');
             append(p, {a});
             append(a, {g});
             gcall<entry::node_activate>(ctx, p);
             joined();
             gcall<entry::node_suspend>(ctx, p);
             EXPECT_EQ(joined(), "susp G,susp A,susp P");
             gcall<entry::node_suspend>(ctx, p);
             EXPECT_EQ(joined(), "") << "a suspended node is not suspended again";
             // Ends the node by hand. The propagation then sees a finished node that is still
             // suspended, resumes the tree from the parent down and deactivates it from the
             // children up. The done and failed bits survive in P, while active and suspended are
             // cleared.
             node_flags_set(p, FLAG_DONE | FLAG_FAILED);
             gcall<entry::node_propagate_state>(ctx, p);
             EXPECT_EQ(joined(), "resume P,resume A,resume G,deact G,deact A,deact P");
             EXPECT_EQ(flags_of(p), FLAG_DONE | FLAG_FAILED);
             EXPECT_EQ(flags_of(g), 0u);
             gcall<entry::node_propagate_state>(ctx, p);
             EXPECT_EQ(joined(), "") << "an inactive node is left alone";
         }},
        {"a resume skips a child that is not suspended, with its subtree",
         [this] {
             // The flags are written directly because a normal suspension of P would have marked A
             // as well. Here A lies unsuspended between a suspended P and a suspended G, and the
             // resume stops at A without reaching G.
             const u32 p = loose(0, 1, 'P'), a = loose(1, 2, 'A'), g = loose(2, 2, 'G');
             append(p, {a});
             append(a, {g});
             set(p, logic_node::flags, FLAG_ACTIVE | FLAG_SUSPENDED);
             set(g, logic_node::flags, FLAG_ACTIVE | FLAG_SUSPENDED);
             gcall<entry::node_resume>(ctx, p);
             EXPECT_EQ(joined(), "resume P");
             EXPECT_EQ(flags_of(g), FLAG_ACTIVE | FLAG_SUSPENDED);
         }},
        {"updates skip a suspended subtree and run the parent after its children",
         [this] {
             const u32 p = loose(0, 1, 'P'), a = loose(1, 2, 'A'), b = loose(2, 2, 'B'), g = loose(3, 2, 'G');
             append(p, {a, b});
             append(a, {g});
             gcall<entry::node_activate>(ctx, p);
             // Suspending A also suspends G below it, so both updates pass over that branch and
             // run B before P. The post-order visit looks at no flags and still reaches G and A.
             gcall<entry::node_suspend>(ctx, a);
             joined();
             gcall<entry::node_update>(ctx, p, 0.5f);
             EXPECT_EQ(joined(), "update B,update P");
             gcall<entry::node_update_late>(ctx, p, 0.5f);
             EXPECT_EQ(joined(), "late B,late P");
             gcall<entry::node_visit_post>(ctx, p);
             EXPECT_EQ(joined(), "visit G,visit A,visit B,visit P") << "the visit tests no flag";
         }},
        {"a forced walk reaches inactive nodes; an unforced one stops at them",
         [this] {
             const u32 p = loose(0, 1, 'P'), a = loose(1, 2, 'A', HANDLE_MESSAGE), b = loose(2, 2, 'B');
             append(p, {a, b});
             EXPECT_EQ(gcall<entry::node_walk>(ctx, p, MSG, 0u), 0u);
             EXPECT_EQ(joined(), "");
             // No node here was ever activated, so the unforced walk ends at P. The forced walk
             // visits the three nodes in order and returns 1 because A handled the message, even
             // though B, visited last, did not.
             EXPECT_EQ(gcall<entry::node_walk>(ctx, p, MSG, 1u), 1u);
             EXPECT_EQ(joined(), "msg P,msg A,msg B") << "no early stop after a handler";
         }},
        {"a roam node in the walk takes the message with its class's base answer: not handled, nothing changed",
         [this] {
             const u32 p = loose(0, 1, 'P'), a = loose(1, 2, 'A'), r = LOOSE + 64 * 2, b = loose(3, 2, 'B');
             gcall<entry::roam_node_ctor>(ctx, r, RECV);
             append(p, {a, r, b});
             // Copies the 16 words of a node's 64-byte slot. Comparing the copies from before and
             // after the walk shows that the roam node's answer left no trace in it. That node has
             // its own class table and logs nothing, so it is absent from the expected string.
             const auto words = [](u32 n) {
                 std::vector<u32> w;
                 for (u32 i = 0; i < 64; i += 4) w.push_back(rd32(n + i));
                 return w;
             };
             const std::vector<u32> before = words(r);
             EXPECT_EQ(gcall<entry::node_walk>(ctx, p, MSG, 1u), 0u);
             EXPECT_EQ(joined(), "msg P,msg A,msg B");
             EXPECT_EQ(words(r), before);
         }},
        {"version-1 flag words move done and failed down one bit; other versions keep the flags",
         [this] {
             const u32 n = loose(0, 1, 'N');
             set(n, logic_node::flags, 0xF0u);
             // In version 1, bits 3 and 4 move to bits 2 and 3, and bits 0 and 1 stay. 0x1B has
             // bits 0, 1, 3 and 4, giving 0xF, and with the node's upper bits 0xF0 the word is
             // 0xFF. A version-1 value of 4 has just bit 2, which is dropped, so 0xF0 remains.
             // Version 2 replaces the whole word. The loads run on the same node, each starting
             // from the previous result.
             load_words(n, {1, 0x1B});
             EXPECT_EQ(flag_word(n), 0xFFu);
             load_words(n, {1, 4});
             EXPECT_EQ(flag_word(n), 0xF0u);
             load_words(n, {2, 0x12345675});
             EXPECT_EQ(flag_word(n), 0x12345675u);
             load_words(n, {3, 7});
             EXPECT_EQ(flag_word(n), 0x12345675u);
         }},
        {"clearing a childless node calls nothing",
         [this] {
             const u32 n = loose(0, 1, 'N');
             gcall<entry::node_clear_children>(ctx, n, 1u);
             EXPECT_EQ(joined(), "");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Serials, node memory and the call log are shared by the cases. Resetting them gives each
        // case serial 1 for its first node, zeroed slots and an empty log, whatever ran before it.
        entry::node_serial_counter.set(0);
        guest_fill(LOOSE, 0, 64 * 8);
        g_calls.clear();
        c.run();
    }
}

// Follows the number of pool nodes in use through spawning, failing, removing and clearing, so a
// child that is unlinked but not given back would show up in the count.
TEST_F(LogicTree, ChildrenComeFromAndGoBackToTheReceiver) {
    const u32 p = make(LEAF, 'P');
    const u32 a = gcall<entry::node_spawn_child>(ctx, p, LEAF_B, 0u, 1u);
    ASSERT_NE(a, 0u);
    EXPECT_EQ(get(p, logic_node::first_child), a);
    EXPECT_EQ(flags_of(a), FLAG_ACTIVE);
    set(a, t_tag, 'A');
    EXPECT_EQ(pool_in_use(), 2);

    // A child that fails its activation goes straight back, without a deactivation.
    EXPECT_EQ(gcall<entry::node_spawn_child>(ctx, p, LEAF_D, 0u, 1u), 0u);
    // A node logs its kind until a tag is set, which happens after the spawn returns. The first
    // entry is therefore from the child spawned above, whose log was not read yet, and the other
    // two are from the failed child.
    EXPECT_EQ(joined(), "act 2005,act 2003,dtor 2003");
    EXPECT_EQ(pool_in_use(), 2);
    EXPECT_EQ(gcall<entry::node_spawn_child>(ctx, p, 77, 0u, 0u), 0u) << "a kind without a class";
    EXPECT_EQ(pool_in_use(), 2);

    // The last argument is 0, so this child is linked without being activated. When it is cleared
    // later it logs "dtor B" with no deactivation before it.
    const u32 b = gcall<entry::node_spawn_child>(ctx, p, LEAF_C, 0u, 0u);
    set(b, t_tag, 'B');
    gcall<entry::node_remove_child_by_kind>(ctx, p, LEAF_B, 1u, 0u);
    EXPECT_EQ(joined(), "deact A,dtor A");
    EXPECT_EQ(get(p, logic_node::first_child), b);
    gcall<entry::node_clear_children>(ctx, p, 0u);
    EXPECT_EQ(joined(), "dtor B");
    EXPECT_EQ(get(p, logic_node::first_child), 0u);
    EXPECT_EQ(pool_in_use(), 1);
}

// ---- Receiver ----------------------------------------------------------------------------------

class Receiver : public LogicFixture {
protected:
    // Starts the receiver and drops the "start" entry, so the tests that follow read just the
    // effects of their own steps.
    void start() {
        gcall<entry::msg_receiver_start>(ctx, RECV);
        joined();
    }
    u32 push(i32 kind, char tag, u32 behaviour = 0) {
        // The next element takes the behaviour before its constructor runs and clears it: set
        // it through the node after a push that succeeds, or ask make() for a loose one.
        const u32 n = gcall<entry::msg_receiver_push>(ctx, RECV, kind, 0u);
        if (n != 0) {
            set(n, t_tag, (u32)tag);
            set(n, t_behaviour, behaviour);
        }
        return n;
    }
    // Lists the kinds from the top of the stack down, which is the reverse of the order in which
    // the nodes were pushed.
    std::vector<i32> stack_kinds(u32 r = RECV) {
        std::vector<i32> out;
        for (u32 n = get(r, msg_receiver::stack_top); n != 0; n = get(n, logic_node::stack_next)) out.push_back(get(n, logic_node::kind));
        return out;
    }
    void load_words(u32 r, std::initializer_list<u32> words) {
        u32 i = 0;
        for (u32 w : words) put_word(STREAM_BUF + 4 * i++, w);
        stream_test::make_memstream(STREAM, STREAM_BUF, 4 * i, true);
        gcall<entry::msg_receiver_load>(ctx, r, STREAM);
    }
};

TEST_F(Receiver, ConstructionListsItAndTheDestructorReleasesQueuedCopies) {
    make_receiver(RECV2);
    EXPECT_EQ(get(entry::receiver_list, dlist::count), 2u);
    // A new receiver goes in at the head of the list, so RECV2 comes before the RECV that was
    // built first. After RECV2's destruction the head is RECV again.
    EXPECT_EQ(rd32(get(entry::receiver_list, dlist::head)), RECV2);
    EXPECT_EQ(get(RECV, msg_receiver::timer_id), -1);
    EXPECT_EQ(get(RECV, msg_receiver::flags), 0u);

    message(MSG, 90);
    set(RECV2, msg_receiver::flags, msg_receiver::FLAG_QUEUE);
    // With the queue flag set, a post stores a copy taken from the message pool. Posting the same
    // message twice therefore gives two separate copies, and the destructor has to release both.
    gcall<entry::msg_receiver_post>(ctx, RECV2, MSG);
    gcall<entry::msg_receiver_post>(ctx, RECV2, MSG);
    EXPECT_EQ(messages_out(), 2u);
    gcall<entry::msg_receiver_dtor>(ctx, RECV2);
    EXPECT_EQ(messages_out(), 0u) << "queued copies go back to the message pool";
    EXPECT_EQ(get(RECV2 + msg_receiver::queue, dlist::count), 0u);
    EXPECT_EQ(get(entry::receiver_list, dlist::count), 1u);
    EXPECT_EQ(rd32(get(entry::receiver_list, dlist::head)), RECV);
}

TEST_F(Receiver, PostsDuringAnUpdateAreDeliveredAfterItInOrder) {
    start();
    message(MSG, 90);
    gcall<entry::msg_receiver_post>(ctx, RECV, MSG);
    EXPECT_EQ(joined(), "receiver msg 90") << "outside an update a post is handled at once";
    EXPECT_EQ(messages_out(), 0u);

    // T posts the messages in g_posts from inside its own update. The receiver sets its queue flag
    // for the length of the tree walk, so these posts are copied and wait until the walk is over.
    const u32 t = push(LEAF, 'T', POST_ON_UPDATE);
    ASSERT_NE(t, 0u);
    // Three posts of different kinds from inside the tree walk.
    for (u32 i = 0; i < 3; ++i) {
        message(MSG + 0x40 * i, (u16)(200 + i));
        g_posts.push_back(MSG + 0x40 * i);
    }
    joined();
    gcall<entry::msg_receiver_update>(ctx, RECV, 0.25f);
    // The update of T is complete before the first message arrives. Each message then goes through
    // the receiver's handler and on to T before the next one is taken, in the order of posting.
    EXPECT_EQ(joined(), "update T,receiver msg 200,msg T,receiver msg 201,msg T,receiver msg 202,msg T");
    EXPECT_EQ(messages_out(), 0u) << "each copy is released after its handling";
    EXPECT_EQ(get(MSG, netmsg::kind), 200u) << "the caller's message is untouched";
    EXPECT_EQ(get(RECV, msg_receiver::flags) & msg_receiver::FLAG_QUEUE, 0u);
    // The late update queues and drains the same way.
    gcall<entry::msg_receiver_update_late>(ctx, RECV, 0.25f);
    EXPECT_EQ(joined(), "late T");
    EXPECT_EQ(get(RECV + msg_receiver::queue, dlist::count), 0u);
}

TEST_F(Receiver, APostThatCannotBeCopiedIsDroppedAndLaterOnesStillArrive) {
    start();
    // Leaves one message in the pool. The first post takes it for its copy, and the second finds
    // none and is dropped without an entry in the queue.
    message_pool(1);
    message(MSG, 201);
    message(MSG + 0x40, 202);
    set(RECV, msg_receiver::flags, get(RECV, msg_receiver::flags) | msg_receiver::FLAG_QUEUE);
    gcall<entry::msg_receiver_post>(ctx, RECV, MSG);
    gcall<entry::msg_receiver_post>(ctx, RECV, MSG + 0x40);  // the pool is empty now
    set(RECV, msg_receiver::flags, get(RECV, msg_receiver::flags) & ~msg_receiver::FLAG_QUEUE);
    EXPECT_EQ(get(RECV + msg_receiver::queue, dlist::count), 1u) << "nothing stands in for the lost copy";
    gcall<entry::msg_receiver_update>(ctx, RECV, 0.25f);
    EXPECT_EQ(joined(), "receiver msg 201");
    // The next update's posts still get through.
    set(RECV, msg_receiver::flags, get(RECV, msg_receiver::flags) | msg_receiver::FLAG_QUEUE);
    // Delivering 201 gave its copy back to the pool, so this post finds the one message free
    // again.
    gcall<entry::msg_receiver_post>(ctx, RECV, MSG + 0x40);
    set(RECV, msg_receiver::flags, get(RECV, msg_receiver::flags) & ~msg_receiver::FLAG_QUEUE);
    gcall<entry::msg_receiver_update_late>(ctx, RECV, 0.25f);
    EXPECT_EQ(joined(), "receiver msg 202");
}

TEST_F(Receiver, AStoppedOrSuspendedReceiverNeitherUpdatesNorDrains) {
    const u32 t = push(LEAF, 'T');
    ASSERT_NE(t, 0u);
    message(MSG, 90);
    set(RECV, msg_receiver::flags, msg_receiver::FLAG_QUEUE);
    gcall<entry::msg_receiver_post>(ctx, RECV, MSG);
    // Each row replaces the whole flag word, so the queue flag needed for the post is gone as
    // well. What holds back the update is then the missing running bit in the first row and the
    // suspended bit in the second. The queued message has to survive both.
    for (const u32 flags : {0u, msg_receiver::FLAG_RUNNING | msg_receiver::FLAG_SUSPENDED}) {
        set(RECV, msg_receiver::flags, flags);
        joined();
        gcall<entry::msg_receiver_update>(ctx, RECV, 0.25f);
        gcall<entry::msg_receiver_update_late>(ctx, RECV, 0.25f);
        EXPECT_EQ(joined(), "") << flags;
        EXPECT_EQ(get(RECV + msg_receiver::queue, dlist::count), 1u);
    }
}

TEST_F(Receiver, TheStackSuspendsResumesAndPopsEndedNodes) {
    start();
    const u32 a = push(LEAF, 'A');
    ASSERT_NE(a, 0u);
    EXPECT_EQ(joined(), "act 2006");
    const u32 b = push(LEAF_B, 'B');
    ASSERT_NE(b, 0u);
    // The old top is suspended before the new node is activated, so two nodes of the stack are not
    // active and unsuspended at the same time.
    EXPECT_EQ(joined(), "susp A,act 2005");
    EXPECT_EQ(flags_of(a), FLAG_ACTIVE | FLAG_SUSPENDED);
    EXPECT_EQ(top(), b);
    EXPECT_EQ(get(b, logic_node::stack_next), a);

    // The top fails during the late update: it is popped and given back, A resumes at once.
    set(b, t_behaviour, FAIL_ON_LATE);
    gcall<entry::msg_receiver_update_late>(ctx, RECV, 0.25f);
    // The ended node is popped first, which deactivates it and resumes the node below, and is
    // released after that. Its destructor thus runs when A is already the working top.
    EXPECT_EQ(joined(), "late B,deact B,resume A,dtor B");
    EXPECT_EQ(top(), a);
    EXPECT_EQ(flags_of(a), FLAG_ACTIVE);
    EXPECT_EQ(pool_in_use(), 1);

    // Popping the last node leaves an empty stack and resumes nothing.
    EXPECT_EQ(gcall<entry::msg_receiver_pop>(ctx, RECV), a);
    EXPECT_EQ(joined(), "deact A");
    EXPECT_EQ(top(), 0u);
    EXPECT_EQ(gcall<entry::msg_receiver_pop>(ctx, RECV), 0u);
    receiver_release_node(ctx, RECV, a);
    EXPECT_EQ(pool_in_use(), 0);
}

TEST_F(Receiver, AFailedPushLeavesTheOldTopRunning) {
    start();
    const u32 a = push(LEAF, 'A');
    joined();
    EXPECT_EQ(gcall<entry::msg_receiver_push>(ctx, RECV, LEAF_D, 0u), 0u);
    // A is suspended before it is known whether the new node will start, so it has to be resumed
    // when the activation fails. The failed node is deactivated before its destruction, unlike a
    // child that fails in node_spawn_child.
    EXPECT_EQ(joined(), "susp A,act 2003,deact 2003,dtor 2003,resume A");
    EXPECT_EQ(top(), a);
    EXPECT_EQ(flags_of(a), FLAG_ACTIVE);
    EXPECT_EQ(pool_in_use(), 1);
}

TEST_F(Receiver, TheMessageSwitchStartsStopsSuspendsAndPasses) {
    // The image's switch for kinds 3..158 (the fixture sends every kind to the nodes): these
    // rows take the other behaviours.
    using L = msg_receiver_on_message_label;
    const struct { u16 kind; L label; } rows[] = {{10, L::at_08964B44}, {11, L::at_08964B90}, {12, L::at_08964BC8},
                                                  {13, L::at_08964B54}, {14, L::at_08964B58}, {15, L::at_08964C5C}};
    // The table starts at kind 3, so a kind's entry lies at 4 * (kind - 3): kind 10 is at byte 28.
    // Each entry holds the address label of the branch to take.
    for (const auto& r : rows) image_table_put(entry::receiver_message_table + 4 * (r.kind - 3u), {(u32)r.label});
    auto send = [&](u16 kind, u32 payload = 0, u32 size = 0) {
        message(MSG, kind, payload, size);
        return gcall<entry::msg_receiver_on_message>(ctx, RECV, MSG);
    };

    put_word(PAYLOAD, 0);
    put_word(PAYLOAD + 4, 1);
    // A stopped receiver answers that it handled the suspend message but keeps its flags at 0. The
    // logic receivers differ in their message 42, which sets the suspended bit even when the
    // receiver is not running.
    EXPECT_EQ(send(12, PAYLOAD, 8), 1u) << "suspend on a stopped receiver: handled";
    EXPECT_EQ(get(RECV, msg_receiver::flags), 0u);
    EXPECT_EQ(send(10), 1u);
    EXPECT_EQ(joined(), "start");
    EXPECT_EQ(send(10), 1u);
    EXPECT_EQ(joined(), "") << "a running receiver is not started again";
    const u32 a = push(LEAF, 'A', HANDLE_MESSAGE);
    joined();

    EXPECT_EQ(send(12, PAYLOAD, 4), 1u) << "a payload without byte +4";
    EXPECT_EQ(get(RECV, msg_receiver::flags), msg_receiver::FLAG_RUNNING);
    EXPECT_EQ(send(12, PAYLOAD, 8), 1u);
    // A suspension reaches the nodes first and the timer after them. The resume goes the other way
    // and starts the timer before it resumes A.
    EXPECT_EQ(joined(), "susp A,stop");
    EXPECT_EQ(get(RECV, msg_receiver::flags), msg_receiver::FLAG_RUNNING | msg_receiver::FLAG_SUSPENDED);
    EXPECT_EQ(send(12, PAYLOAD, 8), 1u);
    EXPECT_EQ(joined(), "") << "a second suspend changes nothing";
    put_word(PAYLOAD + 4, 0);
    EXPECT_EQ(send(12, PAYLOAD, 8), 1u);
    EXPECT_EQ(joined(), "start,resume A");

    // Neither kind reaches the nodes: 13 is reported as handled and 14 as not handled, both
    // without calling anything.
    EXPECT_EQ(send(13), 1u);
    EXPECT_EQ(send(14), 0u);
    EXPECT_EQ(joined(), "");
    // Kinds 2 and 159 lie just outside the table's range of 3 to 158, and 20 has a table entry
    // that leads to the nodes. All three end up at A, so the range check must send both sides to
    // the node walk.
    for (const u16 kind : {u16{2}, u16{159}, u16{20}}) {
        EXPECT_EQ(send(kind), 1u) << kind;
        EXPECT_EQ(joined(), "msg A") << kind;
    }
    // A kind-5 node is already there as a direct child: the message goes to the nodes. The image's
    // class table of kind 5 holds this test's logging node methods in the node base's slots.
    for (u32 off = 0; off < 0x30; off += 4) put_word(entry::target_agent_vtable + off, rd32(NODE_VT + off));
    const u32 agent = gcall<entry::node_spawn_child>(ctx, a, 5, 0u, 1u);
    ASSERT_NE(agent, 0u);
    EXPECT_EQ(joined(), "act 5");
    EXPECT_EQ(gcall<entry::node_has_kind_5>(ctx, RECV), 1u);
    EXPECT_EQ(send(15), 1u);
    EXPECT_EQ(joined(), "msg A,msg 5");

    EXPECT_EQ(send(11), 1u);
    EXPECT_EQ(joined(), "stop,deact 5,deact A,dtor A");
    EXPECT_EQ(top(), 0u);
    EXPECT_EQ(gcall<entry::node_has_kind_5>(ctx, RECV), 0u);
    // The stack is empty after the stop, so the receiver pushes a kind-5 node of its own before it
    // walks the message to it. That node does not handle messages, which is why kind 20 now
    // returns 0.
    EXPECT_EQ(send(15), 1u) << "without one a kind-5 node is pushed and walked";
    EXPECT_EQ(joined(), "act 5,msg 5");
    EXPECT_EQ(get(top(), logic_node::kind), 5);
    EXPECT_EQ(send(20), 0u);
    EXPECT_EQ(joined(), "msg 5");
}

TEST_F(Receiver, SavedStacksComeBackInOrderAndHostileLoadsStopCleanly) {
    push(LEAF, 'A');
    push(LEAF_C, 'C');
    push(LEAF_B, 'B');
    set(RECV, msg_receiver::flags, msg_receiver::FLAG_RUNNING | msg_receiver::FLAG_TIMER);
    stream_test::make_memstream(STREAM, STREAM_BUF, 0x400);
    gcall<entry::msg_receiver_save>(ctx, RECV, STREAM);
    // The number of bytes written is used as the exact length for the load, and the load has to
    // end at the same position. Reading a word too many or too few would show here.
    const u32 written = get(STREAM, memstream::position);
    EXPECT_EQ(rd32(STREAM_BUF), 4u);
    EXPECT_EQ(rd32(STREAM_BUF + 8), 3u);

    make_receiver(RECV2);
    joined();
    stream_test::make_memstream(STREAM, STREAM_BUF, written, true);
    gcall<entry::msg_receiver_load>(ctx, RECV2, STREAM);
    EXPECT_EQ(stack_kinds(RECV2), (std::vector<i32>{LEAF_B, LEAF_C, LEAF}));
    EXPECT_EQ(get(STREAM, memstream::position), written);
    EXPECT_EQ(joined(), "start") << "no activation hook; the timer flag restarts the receiver";
    EXPECT_EQ(flags_of(get(RECV2, msg_receiver::stack_top)), FLAG_ACTIVE);
    // Three nodes belong to the saved receiver and three to the loaded one, since loading creates
    // new nodes and leaves the originals in place.
    EXPECT_EQ(pool_in_use(), 6);

    struct Hostile {
        const char* what;
        std::initializer_list<u32> words;
        std::vector<i32> kinds;
    };
    // A saved node takes three words here: its kind, the node base's version (2) and its flag
    // word. In the second row kind 77 has no class, so the load ends there and the LEAF_B behind
    // it is not read. The truncated row stops before the flag word of its first node, which is on
    // the stack all the same. In the first row the end of the data stops the loop, not the count
    // of 0xFFFFFFFF.
    const Hostile loads[] = {
        {"a huge count stops at the end of the data", {2, 0xFFFFFFFFu, LEAF, 2, 0}, {LEAF}},
        {"an uncreatable kind ends the load", {2, 3, LEAF, 2, 0, 77, 2, 0, LEAF_B, 2, 0}, {LEAF}},
        {"a truncated stream", {4, 0, 2, LEAF, 2}, {LEAF}},
        {"the oldest form chains children after each root", {1, 1, LEAF, 2, 0, 2, LEAF_B, 2, 0, LEAF_C, 2, 0}, {LEAF}},
        {"version 3 reads the suspended flag", {3, 1, 1, LEAF_D, 2, 0}, {LEAF_D}},
        {"an unknown version reads nothing more", {5, 1, LEAF, 2, 0}, {}},
    };
    for (const Hostile& h : loads) {
        SCOPED_TRACE(h.what);
        // Each row begins with a stopped receiver, no flags and an empty log, so the stack found
        // afterwards comes from the row's own words.
        gcall<entry::msg_receiver_stop>(ctx, RECV2);
        set(RECV2, msg_receiver::flags, 0u);
        joined();
        load_words(RECV2, h.words);
        EXPECT_EQ(stack_kinds(RECV2), h.kinds);
    }
    // The oldest form's children, and the flag that version 3 restores.
    gcall<entry::msg_receiver_stop>(ctx, RECV2);
    set(RECV2, msg_receiver::flags, 0u);
    load_words(RECV2, {1, 1, LEAF, 2, 0, 2, LEAF_B, 2, 0, LEAF_C, 2, 0});
    const u32 root = get(RECV2, msg_receiver::stack_top);
    // In version 1 the root is followed by a child count, here 2, and the children's words. They
    // are chained as siblings of the root and not as stack entries, which is why stack_kinds()
    // lists the root alone.
    const u32 b = get(root, logic_node::next_sibling);
    ASSERT_NE(b, 0u);
    EXPECT_EQ(get(b, logic_node::kind), LEAF_B);
    EXPECT_EQ(get(get(b, logic_node::next_sibling), logic_node::kind), LEAF_C);
    set(RECV2, msg_receiver::stack_top, 0u);  // the chained siblings are the loader's own odd form
    set(RECV2, msg_receiver::flags, 0u);
    // The second word is the suspended flag and the third a count of 0, so the load restores the
    // flag without creating a node.
    load_words(RECV2, {3, 1, 0});
    EXPECT_EQ(get(RECV2, msg_receiver::flags), msg_receiver::FLAG_SUSPENDED);
}

TEST_F(Receiver, TheTimerCallsTheImagesMethodOnTheReceiver) {
    // Static, so that the lambda below can use it without a capture: a double is registered as a
    // plain function. It outlives the test body, hence the clear before use.
    static std::vector<u32> g_ticks;
    g_ticks.clear();
    register_double(FN + 0xA00, [](CpuContext& c, u32) { g_ticks.push_back(c.a0()); });
    // The frame clock reads the kernel's system time; its scale makes the frame's own elapsed
    // time read as 0.
    static const char* const kClock[] = {"sceKernelGetSystemTimeLow"};
    install_more_stubs("ThreadManForUser", kClock);
    threadman_register_functions();
    hle_resolve_stubs();
    entry::ticks_per_second.set(1.0e30f);
    put_words(entry::receiver_timer_method, {FN + 0xA00, 0});
    // The callback class's table as the image holds it.
    put_vtable(entry::method_callback_vtable,
               {guest_entry_address(entry::method_callback_dtor), guest_entry_address(entry::method_callback_delete),
                guest_entry_address(entry::method_callback_clone), guest_entry_address(entry::method_callback_clone_into),
                guest_entry_address(entry::method_callback_invoke), guest_entry_address(entry::method_callback_is_empty),
                guest_entry_address(entry::method_callback_size)});
    entry::receiver_timer_first_delay.set(0.5f);
    entry::receiver_timer_period.set(0.25f);
    for (const u32 f : {entry::sched_budget.addr, entry::sched_cost_margin.addr, entry::sched_cost_rate_max.addr}) put_float(f, 1.0f);
    for (const u32 f : {entry::sched_interval_smoothing.addr, entry::sched_early_share.addr, entry::sched_cost_rate_bias.addr,
                        entry::sched_initial_cost_share.addr})
        put_float(f, 0.1f);
    entry::sched_spread_scale.set(0.0f);  // the first run is due at once
    entry::game_time.set(100.0f);
    // A construct flag of 1 and the priority 0xFFFF are a static initialiser's arguments. With
    // them the call builds the scheduler's pools, which is done before the queue is initialised.
    ctx.a0() = 1;
    ctx.a1() = 0xFFFF;
    sched_pools_init_fini(ctx, 0);
    gcall<entry::update_scheduler_init>(ctx, u32{entry::logic_timer_queue});

    gcall<entry::msg_receiver_timer_start>(ctx, RECV);
    // 0 is a valid timer id, given here to the first task, and -1 stands for no timer. A test for
    // zero would take this registered timer for a missing one.
    EXPECT_EQ(get(RECV, msg_receiver::timer_id), 0);
    gcall<entry::msg_receiver_timer_start>(ctx, RECV);
    EXPECT_EQ(get(RECV, msg_receiver::timer_id), 0) << "a registered timer is not added twice";
    EXPECT_EQ(get(RECV, msg_receiver::flags), msg_receiver::FLAG_TIMER);
    entry::game_time.set(101.0f);  // past the first firing
    // The time is now 101, past the start at 100 plus the first delay of 0.5, so the task is due.
    // The double records its a0, which must be the receiver the callback was bound to.
    gcall<entry::update_scheduler_run>(ctx, u32{entry::logic_timer_queue});
    EXPECT_EQ(g_ticks, std::vector<u32>{RECV});

    gcall<entry::msg_receiver_timer_stop>(ctx, RECV);
    EXPECT_EQ(get(RECV, msg_receiver::timer_id), -1);
    EXPECT_EQ(get(RECV, msg_receiver::flags), 0u);
    // Far beyond the next period, so a task left in the queue would run and raise the count to 2.
    entry::game_time.set(200.0f);
    gcall<entry::update_scheduler_run>(ctx, u32{entry::logic_timer_queue});
    EXPECT_EQ(g_ticks.size(), 1u) << "a stopped timer does not run";
}

// ---- Method callbacks --------------------------------------------------------------------------

TEST_F(LogicTree, MethodCallbacksResolveTheirMethodPointer) {
    // The callback at CB takes four words: class table, target object, method pointer and
    // adjustment. OBJ and its table lie in later slots of the loose area, so the pieces do not
    // overlap.
    constexpr u32 CB = LOOSE, OBJ = LOOSE + 0x40, OBJ_VT = LOOSE + 0x80, METHOD = FN + 0x900;
    static u32 g_this = 0, g_a1 = 0;
    static float g_f12 = 0;
    register_double(METHOD, [](CpuContext& c, u32) {
        g_this = c.a0();
        g_a1 = c.a1();
        g_f12 = c.getf(12);
        c.v0() = 0x55;
    });
    // The third slot, at byte 8, holds the method. Both OBJ and OBJ + 4 point to this table, so a
    // virtual call on the shifted target also finds it.
    put_words(OBJ_VT, {0, 0, METHOD});
    put_word(OBJ, OBJ_VT);
    put_word(OBJ + 4, OBJ_VT);
    // The low bit of the adjustment marks a virtual method and the remaining bits, shifted right
    // by one, are added to the target. For a virtual method the pointer is a byte offset into the
    // class table. With pointer 8 and adjustment 9, 9 & 1 is 1 and 9 >> 1 is 4, so the method is
    // read from byte 8 of the table of OBJ + 4 and called on OBJ + 4.
    const struct {
        const char* what;
        u32 ptr;
        i32 adj;
        u32 object;
    } cases[] = {
        {"a plain method on the target", METHOD, 0, OBJ},
        {"a virtual method in the third slot", 8, 1, OBJ},
        {"a plain method on target + 4", METHOD, 8, OBJ + 4},
        {"a virtual method of target + 4", 8, 9, OBJ + 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        put_words(CB, {entry::method_callback_vtable, OBJ, c.ptr, (u32)c.adj});
        g_this = 0;
        EXPECT_EQ(gcall<entry::method_callback_invoke>(ctx, CB, 0x77u, 1.5f), 0x55u);
        EXPECT_EQ(g_this, c.object);
        EXPECT_EQ(g_a1, 0x77u);
        EXPECT_EQ(g_f12, 1.5f);
    }
    // A null destination yields 0 and copies nothing. With a real one, the word at + 12 of the
    // copy is the adjustment 9 of the last case, so the clone has carried over the whole 16 bytes.
    EXPECT_EQ(gcall<entry::method_callback_clone_into>(ctx, CB, 0u), 0u);
    EXPECT_EQ(gcall<entry::method_callback_clone_into>(ctx, CB, OBJ + 0x100), OBJ + 0x100);
    EXPECT_EQ(rd32(OBJ + 0x10C), 9u);
    EXPECT_EQ(gcall<entry::method_callback_size>(ctx, CB), 16u);
    EXPECT_EQ(gcall<entry::method_callback_is_empty>(ctx, CB), 0u);
    gcall<entry::method_callback_dtor>(ctx, CB);
    EXPECT_EQ(rd32(CB), u32{entry::callback_base_vtable});
}

// A virtual method pointer's slot is read as any call through a class table is: with the bound
// check on, a slot past the end of one of our class tables' rows stops naming the table, before
// the word after it (another global's) is taken for the method.
TEST_F(LogicTree, MethodCallbacksReadVirtualSlotsWithTheBoundCheck) {
    constexpr u32 CB = LOOSE, OBJ = LOOSE + 0x40;
    const GuestClassTableRow& row = guest_class_table_rows[0];
    // The check is a global switch. Its old value is put back at the end, so that later tests run
    // with the setting they expect.
    const bool was = guest_table_bounds_checked;
    guest_table_bounds_check(true);
    put_word(OBJ, row.addr);
    // Adjustment 1 means virtual with no shift, and the pointer is the table's size in bytes, so
    // the slot asked for is the first one past the end. A table of 48 bytes, for example, has its
    // last slot at 44, and 48 is already outside.
    put_words(CB, {entry::method_callback_vtable, OBJ, row.size, 1u});
    char stop[200];
    std::snprintf(stop, sizeof stop,
                  "virtual call: slot 0x%X of %s (0x%08X), the class table of the object at 0x%08X, lies outside the table's %u bytes",
                  row.size, row.name, row.addr, OBJ, row.size);
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::method_callback_invoke>(ctx, CB, 0u, 0.0f); }), stop);
    guest_table_bounds_check(was);
}
}  // namespace logic_tree_test
