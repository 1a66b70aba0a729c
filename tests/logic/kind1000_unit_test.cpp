// Node kind 1000, the behaviour root: its order table, the life-loss history and pain report,
// the item switching between classes 6 and 7, the threat watch and the regroup orders.
#include "game/entities/controllable/entries.h"
#include "game/animation/controllers/entries.h"
#include "game/engine/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/gameplay/entries.h"
#include "game/logic/behaviour/carried_items.h"
#include "game/logic/pool/entries.h"
#include "game/logic/rules/entries.h"
#include "game/replicated_physics/items/entries.h"
#include "game/math/game_rng.h"
#include "game/math/geometry.h"
#include "game/entities/companion/entries.h"
#include "game/sides/entries.h"
#include "game/weapons/entries.h"
#include "tests/support/companion_shape.h"
#include "tests/logic/kind_node_fixture.h"
#include "tests/support/object_message_log.h"
#include "tests/support/image_table.h"
#include "tests/support/assumed_c_image_data.h"

namespace logic_kind1000_unit_test {
namespace {
using namespace logic_test;
namespace k0 = kind1000;
using L = kind1000_handle_msg_label;

constexpr u32 OWNER = 1, OWNER_ID = 6001;
// The test's own block of guest memory. The records are spaced so that the clears below stay
// apart: order() wipes 0x80 bytes, which is MSG and BODY together, while the items record takes
// 0x84, the group 0x120 and the point 0xA0. ENTRIES uses 0x80 bytes per slot, so slot 4 ends at
// AREA + 0x880, below the two function addresses at AREA + 0xF00.
constexpr u32 AREA = 0x09BC0000u;
constexpr u32 MSG = AREA, BODY = AREA + 0x40, LOADOUT = AREA + 0x100, ITEMS = AREA + 0x200, GROUP = AREA + 0x300,
              POINT = AREA + 0x500, ENTRIES = AREA + 0x600;
// These are addresses for registered doubles. register_double ties a lambda to the number and a
// class table slot holds the same number, so a guest call through the slot reaches the lambda.
constexpr u32 ENGAGE_END_FN = AREA + 0xF00, STATE_TEST_FN = AREA + 0xF20;
constexpr u32 GROUP_ID = 7300;
constexpr u32 O_KIND = 0x3F4;  // a watched object's kind value, as the test class answers it
// Both log hooks append here in the order the calls come. It is a global and outlives a test, so
// SetUp empties it, and a test empties it again before a second step that has to be judged alone.
std::vector<std::string> g_events;

// Fixture for a kind 1000 node whose owner stands at the origin with 100 health. SetUp lays out
// what the node reaches through guest memory: the children's class tables, the order table, the
// tuning values, the id tables and the logs. It makes no node, because construction draws from the
// generator and reads the owner's health, so a test must pick the moment itself.
class Kind1000Test : public KindNodeFixture {
protected:
    void SetUp() override {
        KindNodeFixture::SetUp();
        mover_class();
        game_rng_seed_all();
        g_events.clear();
        // The session's pain rate, the same in every variant.
        for (auto* v : {&entry::variant_a_zero, &entry::variant_a_other, &entry::variant_a_two}) v->set(1000.0f);
        // A pair is a byte offset into a class table and the function whose address goes there. In
        // these tables 0x00 holds the destructor, 0x10 the message handler and 0x18 the teardown,
        // stop or release; 0x04 to 0x0C are not written here.
        const std::pair<u32, GuestEntry> t1008[] = {{0x00, entry::node_base_destruct}, {0x10, entry::node_base_on_message},
                                                    {0x14, entry::kind1008_true}, {0x18, entry::kind1008_teardown}};
        const std::pair<u32, GuestEntry> t1009[] = {{0x00, entry::node_base_destruct}, {0x10, entry::kind1009_handle_message},
                                                    {0x14, entry::kind1009_announce_target}, {0x18, entry::kind1009_teardown}};
        // This test's layout of the class tables of the children that the orders start.
        const std::pair<u32, GuestEntry> t1004[] = {{0x00, entry::node_base_destruct}, {0x10, entry::node_base_on_message},
                                                    {0x14, entry::node_base_on_activate}, {0x18, entry::kind1004_teardown}};
        const std::pair<u32, GuestEntry> t1007[] = {{0x00, entry::kind1007_dtor}, {0x10, entry::kind1007_handle_msg},
                                                    {0x14, entry::node_base_on_activate}, {0x18, entry::kind1007_stop}};
        const std::pair<u32, GuestEntry> t1010[] = {{0x00, entry::kind1010_dtor}, {0x10, entry::kind1010_handle_msg},
                                                    {0x14, entry::node_base_on_activate}, {0x18, entry::kind1010_stop}};
        const std::pair<u32, GuestEntry> t1005[] = {{0x00, entry::node_base_destruct}, {0x10, entry::kind1005_handle_message},
                                                    {0x14, entry::kind1005_start}, {0x18, entry::kind1005_release}};
        // The owner is told when a target node goes (kinds 1007 and 1010).
        register_double(ENGAGE_END_FN, [](CpuContext&, u32) {});
        put_word(MEMBER_VT + 0x94, ENGAGE_END_FN);
        // The guest calls through these words, so they hold guest addresses and not host pointers.
        // An order starts and ends children through them, so they must be written before the first
        // order is handed in.
        for (const auto& [off, f] : t1005) put_word(entry::kind1005_vtable + off, guest_entry_address(f));
        for (const auto& [off, f] : t1004) put_word(entry::kind1004_vtable + off, guest_entry_address(f));
        for (const auto& [off, f] : t1007) put_word(entry::kind1007_vtable + off, guest_entry_address(f));
        for (const auto& [off, f] : t1010) put_word(entry::kind1010_vtable + off, guest_entry_address(f));
        for (const auto& [off, f] : t1008) put_word(entry::kind1008_vtable + off, guest_entry_address(f));
        for (const auto& [off, f] : t1009) put_word(entry::kind1009_vtable + off, guest_entry_address(f));
        // This test's layout of the image's order table (0x8053 + index).
        const L table[] = {L::at_08986448, L::at_089864A8, L::at_089864E4, L::at_08986534, L::at_08986570, L::at_08986580,
                           L::at_08986594, L::at_0898659C, L::at_089865C0, L::at_089865EC, L::at_08986594};
        // The index is the order kind less 0x8053, so 0x8056 takes entry 3. Eleven entries cover
        // 0x8053 to 0x805D, and kinds outside that range must be turned down before the lookup.
        // Entries 6 and 10 share one label: 0x805D goes the same way as 0x8059, the ignored kind.
        for (u32 i = 0; i < 11; ++i) image_table_put(entry::kind1000_message_table + 4 * i, {(u32)table[i]});
        // A host: the owner is listened for under its id; the named events it sends go to the log.
        object_message_log::host_open(ctx, [&](u32 a, GuestFn f) { register_double(a, f); }, MSG_RECORDS);
        // The text keeps hash, id, flag and sender in this fixed order. The tests compare whole
        // strings, so a change of the format must be made in their expected texts too.
        object_message_log::on_event([](const object_message_log::Event& e) {
            g_events.push_back("809d " + std::to_string(e.hash) + "," + std::to_string(e.id) + "," + std::to_string(e.flag) + " from " +
                               std::to_string(e.sender));
        });
        object_message_log::on_item_event([](const object_message_log::ItemEvent& e) {
            if (e.kind == 0x807E)
                g_events.push_back("807e " + std::to_string(e.item_set) + "," + std::to_string(e.amount) + "," + std::to_string(e.carrier_id));
        });
        // The member class's four state tests (the companion base's, not built): none holds.
        register_double(STATE_TEST_FN, [](CpuContext& c, u32) { c.v0() = 0; });
        // Offsets 164 to 176 in steps of 4 are the four slots. They share one double, which puts 0
        // in the return register v0.
        for (u32 off = 164; off <= 176; off += 4) put_word(MEMBER_VT + off, STATE_TEST_FN);
        // Round numbers, so that the expected results can be worked out by hand. The delays are
        // drawn between minimum and maximum: 1 to 3 for class 6 and 1 to 5 for class 7. The two
        // draw scales are 1 / 2^31 because a draw is a 31-bit number, which brings it to the range
        // 0 to 1.
        const std::pair<GuestVar<float>, float> values[] = {
            {entry::kind1000_life_default, 50.0f},   {entry::kind1000_delay_min, 1.0f},
            {entry::kind1000_class6_delay_max, 3.0f}, {entry::kind1000_class7_delay_max, 5.0f},
            {entry::kind1000_delay_draw_scale, 1.0f / 2147483648.0f},
            {entry::kind1000_regroup_interval, 4.0f}, {entry::kind1000_regroup_point_interval, 2.0f},
            {entry::kind1000_history_age, 3.0f},     {entry::kind1000_pain_scale, 1.0f},
            {entry::kind1000_pain_hold, 1.0f},       {entry::kind1000_pain_threshold, 5.0f},
            {entry::kind1000_pain_draw_scale, 1.0f / 2147483648.0f}, {entry::kind1000_pain_event_split, 0.5f},
            {entry::kind1000_class6_period, 6.0f},   {entry::kind1000_class7_period, 7.0f},
            {entry::kind1000_threat_near, 1.0f},     {entry::kind1000_threat_far_sq, 400.0f},
            {entry::kind1000_threat_cos_floor, -1.0f}, {entry::kind1000_threat_front_angle, 0.5f},
            {entry::kind1000_order_radius, 2.0f},    {entry::game_delta, 0.1f}, {entry::kind1001_radius_default, 1.0f}};
        // Set before a node exists: the constructor already uses the delay limits, and the default
        // life when there is no owner.
        for (const auto& [var, v] : values) var.set(v);
        id_table_init(ctx, entry::lod_entity_table, 2);
        assumed_c_image_data_stand_in();
        gcall<entry::item_statics_ctor>(ctx);  // the live items' table, as the start-up makes it
        add_member(OWNER, OWNER_ID, 0, 0, 0);
        object_message_log::listen(ctx, OWNER_ID);
        set(RECV, logic_receiver::owner, owner());
        // The constructor copies this health into last_life, so 100 is the mark from which later
        // losses are counted.
        wrf(owner() + M_FIRST + mover::HEALTH, 100.0f);
        wrf(owner() + M_ORIENT + 32, 1.0f);  // facing +z
        set(owner(), mover::group_id, 0u);
    }
    static u32 owner() { return member_at(OWNER); }
    // Takes a block from the node pool and runs the constructor on it with RECV as the receiver.
    // The owner is found through RECV, so whatever owner is set there at this moment is the one
    // the constructor sees.
    u32 make_node() {
        const u32 e = node_pool_take();
        gcall<entry::kind1000_ctor>(ctx, e, u32{RECV});
        return e;
    }
    // Sends an order of the given kind and returns the handler's answer. The body is laid out as a
    // move order whatever the kind is, and both message and body are cleared first, so nothing of
    // an earlier order is left in them.
    u32 order(u32 n, u16 kind) {
        guest_fill(MSG, 0, 0x80);
        set(MSG, netmsg::kind, kind);
        set(MSG, netmsg::size, move_order::size);
        set(MSG, netmsg::payload, BODY);
        set(BODY, move_order::object_id, 999u);
        // The destination is at the start of the body, so offset 8 is its z. With x and y cleared
        // the order goes to (0, 0, 3).
        wrf(BODY + 8, 3.0f);
        return gcall<entry::kind1000_handle_msg>(ctx, n, u32{MSG});
    }
    // Lists the children's kinds by following the sibling links from the first child. The result
    // keeps the list order, so a comparison checks the order of the children as well as which ones
    // exist.
    static std::vector<i32> kinds(u32 n) {
        std::vector<i32> out;
        for (u32 c = get(n, logic_node::first_child); c != 0; c = get(c, logic_node::next_sibling))
            out.push_back(get(c, logic_node::kind));
        return out;
    }
    // The owner's carrier (filed under the owner's id) with a carried-items record of six
    // secondary slots (empty: nothing to draw), and a loadout.
    void carrier_and_loadout() {
        // Member 6 is given the owner's id on purpose: the carrier is looked up in the entity
        // table by the id of what it carries. The count of six makes slots 0 to 5 valid, which
        // covers slots 1 and 4 used by the item test.
        const u32 carrier = member_at(6);
        add_member(6, OWNER_ID, 0, 0, 0, false, false);
        wr32(carrier + M_FIRST + 4, OWNER_ID);
        guest_fill(ITEMS, 0, 0x84);
        set(ITEMS, carried_items::count, u8{6});
        set(carrier, carrier_obj::items, ITEMS);
        id_table_push(ctx, entry::lod_entity_table, carrier, OWNER_ID);
        guest_fill(LOADOUT, 0, 0x60);
        set(owner(), member_obj::loadout, LOADOUT);
    }
    // Puts an entry of the given class into a loadout slot. The class is at offset 88 of the
    // entry, and the loadout holds the entry pointers from offset 52, so slot 4 is the word at 68.
    // Call carrier_and_loadout() first, since it clears the loadout and with it these pointers.
    void entry_of_class(u32 slot, u32 cls) {
        const u32 e = ENTRIES + 0x80 * slot;
        guest_fill(e, 0, 0x80);
        wr32(e + 88, cls);
        wr32(LOADOUT + 52 + 4 * slot, e);
    }
};

// The rows run in sequence on one node, and a row starts from the children the row before it left.
// Moving or removing a row therefore changes what the next ones must expect: the second hold, for
// example, finds the 1005 of the first and adds another.
TEST_F(Kind1000Test, OrdersRebuildTheChildren) {
    struct Case {
        const char* what;
        u16 kind;
        u32 companion;
        u32 answer;
        std::vector<i32> after;
    } cases[] = {
        {"below the table", 0x8052, 0, 0, {1002}},
        {"past the table", 0x805E, 0, 0, {1002}},
        {"a move", 0x8053, 0, 1, {1002, 1001}},
        {"a second move replaces the first", 0x8053, 0, 1, {1002, 1001}},
        {"the move taken back", 0x805C, 0, 1, {1002}},
        {"a hold without a 1003 below: stacked", 0x8056, 0, 1, {1002, 1005}},
        {"and again", 0x8056, 0, 1, {1002, 1005, 1005}},
        {"stop", 0x8057, 0, 1, {}},
        {"roam", 0x8055, 0, 1, {1004}},
        {"roam for a matching companion", 0x8055, 1, 1, {1007, 1006}},
        {"idle", 0x8058, 0, 1, {1002}},
        {"ignored", 0x8059, 0, 0, {1002}},
        {"random orders", 0x805A, 0, 1, {1008, 1002}},
        {"engage", 0x805B, 0, 1, {1010, 1009}},
    };
    const u32 n = make_node();
    // Asked for twice on purpose. The first row expects a single 1002, so the second call must
    // find the child and add nothing.
    gcall<entry::kind1000_ensure_1002>(ctx, n);
    gcall<entry::kind1000_ensure_1002>(ctx, n);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Marked anew for each row, as the same order can build different children: 0x8055 gives a
        // 1004 for a plain owner and a 1007 with a 1006 for a matching companion.
        companion_shape::mark(owner(), c.companion != 0);
        EXPECT_EQ(order(n, c.kind), c.answer);
        EXPECT_EQ(kinds(n), c.after);
    }
    // The flag set by the move rows is still there after later orders have removed the move
    // itself.
    EXPECT_EQ(get(n, k0::moved), 1u);
    gcall<entry::kind1000_stop_children>(ctx, n);
    EXPECT_EQ(kinds(n), std::vector<i32>{});
    EXPECT_EQ(call(kind1000_spawn_1002, entry::kind1000_spawn_1002.addr, {n}), 1u);
    EXPECT_EQ(kinds(n), std::vector<i32>{1002});
    gcall<entry::kind1000_release_children>(ctx, n);
    // The release must hand the children back to the pool and not just unlink them, otherwise the
    // count would be above one.
    EXPECT_EQ(pool_in_use(), 1) << "only the root is left";
}

TEST_F(Kind1000Test, ConstructionDrawsBothDelays) {
    // The generator's two state words are read before the node is made, so that step() can replay
    // the draws of the constructor.
    u32 s0 = rd32(entry::rng_main), s1 = rd32(entry::rng_main + 4);
    auto step = [&] {
        // One step of the generator: the new first word is the old one shifted left by 16, plus
        // the old one shifted right by 16 with its sign, plus the second word. The second word
        // then grows by the result. The sums wrap at 32 bits.
        const u32 next = guest_sll(s0, 16) + guest_sra(s0, 16) + s1;
        s0 = next;
        s1 += next;
        return u32_to_f32(next >> 1) / 2147483648.0f;
    };
    // The order matters: the first draw belongs to class 6 and the second to class 7. The factors
    // below are maximum less minimum, 3 - 1 = 2 and 5 - 1 = 4.
    const float p1 = step(), p2 = step();
    const u32 n = make_node();
    EXPECT_EQ(get(n, logic_node::vtable), u32{entry::kind1000_vtable});
    EXPECT_EQ(get(n, logic_node::kind), 1000);
    EXPECT_FLOAT_EQ(get(n, k0::class6_delay), p1 * 2.0f + 1.0f);
    EXPECT_FLOAT_EQ(get(n, k0::class7_delay), p2 * 4.0f + 1.0f);
    EXPECT_EQ(get(n, k0::last_life), 100.0f);
    EXPECT_EQ(get(n, k0::pain_held), 1u);
    set(RECV, logic_receiver::owner, 0u);
    EXPECT_EQ(get(make_node(), k0::last_life), 50.0f) << "no owner: the image's default";
}

TEST_F(Kind1000Test, HistoryAgesAndThePainReportHolds) {
    const u32 n = make_node();
    // Five entries, the first two about to age out.
    const float ages[] = {2.95f, 2.92f, 1.0f, 0.5f, 0.0f}, lost[] = {1, 2, 3, 4, 5};
    // A history entry is 8 bytes, the age first and the amount lost after it, with the oldest
    // entry at the front.
    for (u32 i = 0; i < 5; ++i) {
        wrf(n + k0::history + 8 * i, ages[i]);
        wrf(n + k0::history + 8 * i + 4, lost[i]);
    }
    set(n, k0::history_count, 5u);
    // The owner still has 100 health, equal to last_life, so this frame just ages the list. The
    // first two entries reach 3.05 and 3.02, past the limit of 3, and are dropped; the other three
    // move to the front.
    gcall<entry::kind1000_damage_reaction>(ctx, n, 0.1f);
    ASSERT_EQ(get(n, k0::history_count), 3u);
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(rdf(n + k0::history + 8 * i + 4), lost[i + 2]);
    EXPECT_TRUE(get(n, k0::pain_held) != 0) << "held at the start";
    // A gain raises the mark only; a later loss counts from it.
    wrf(owner() + M_FIRST + mover::HEALTH, 120.0f);
    gcall<entry::kind1000_damage_reaction>(ctx, n, 0.1f);
    EXPECT_EQ(get(n, k0::last_life), 120.0f);
    EXPECT_EQ(get(n, k0::history_count), 3u);
    // Counted from the raised mark, this is a loss of 120 - 110 = 10. Counted from the old 100 it
    // would have been a gain.
    wrf(owner() + M_FIRST + mover::HEALTH, 110.0f);
    set(MSG_POOL, netmsg::kind, u16{0});
    // The hold of 1 second has already run for 0.2. The oldest kept entry goes from 1.2 to 2.2, so
    // none ages out in this long frame and the new loss becomes the fourth entry, with age 0.
    gcall<entry::kind1000_damage_reaction>(ctx, n, 1.0f);  // the hold runs out in this frame
    ASSERT_EQ(get(n, k0::history_count), 4u) << "the loss appended after the kept entries";
    EXPECT_EQ(rdf(n + k0::history + 8 * 3 + 4), 10.0f);
    EXPECT_EQ(rdf(n + k0::history + 8 * 3), 0.0f);
    // Lost 3 + 4 + 5 + 10 > 5, and the rate always wins the draw: a pain report, held again.
    EXPECT_EQ(get(MSG_POOL, netmsg::kind), 0x8050u);
    EXPECT_EQ(get(MSG_POOL, netmsg::id), OWNER_ID);
    EXPECT_EQ(get(MSG_POOL, netmsg::bits) & 1u, 1u);
    EXPECT_EQ(rd32(entry::net_payload_buffer + 4), 0x0035807Du);
    const u32 event = rd32(entry::net_payload_buffer + 12);
    // Either event number is a valid outcome of the draw.
    EXPECT_TRUE(event == 37 || event == 38) << event;
    EXPECT_EQ(get(n, k0::pain_held), 1u);
    set(MSG_POOL, netmsg::kind, u16{0});
    // The message kind was set to 0 just before, so a value still 0 shows that no second report
    // was written.
    gcall<entry::kind1000_damage_reaction>(ctx, n, 0.1f);
    EXPECT_EQ(get(MSG_POOL, netmsg::kind), 0u) << "held";
}

TEST_F(Kind1000Test, ItemClassSixBeforeSeven) {
    carrier_and_loadout();
    // Class 7 gets the lower slot, so a plain search from slot 0 upwards would meet it first. The
    // switch to slot 4 shows that the class decides and not the position.
    entry_of_class(1, 7);
    entry_of_class(4, 6);
    wr32(LOADOUT + 4, 0x1234u);  // the current item
    const u32 n = make_node();
    set(n, k0::class6_delay, 0.0f);
    set(n, k0::class7_delay, 0.0f);
    // Both delays have run out, yet one call makes one switch. Class 7 keeps its delay of 0, and
    // class 6 starts its period of 6.
    gcall<entry::kind1000_switch_items>(ctx, n, 0.1f);
    EXPECT_EQ(get(LOADOUT, loadout::chosen), 4u);
    EXPECT_EQ(get(ITEMS, carried_items::current), 4u) << "the record's selection";
    EXPECT_EQ(get(n, k0::class6_delay), 6.0f);
    EXPECT_EQ(get(n, k0::class7_delay), 0.0f);
    EXPECT_EQ(g_events, std::vector<std::string>{"807e 1,1,6001"});
    // Without a class-6 entry, class 7 waits out its delay, then switches.
    wr32(LOADOUT + 52 + 16, 0u);
    g_events.clear();
    set(n, k0::class7_delay, 0.15f);
    // 0.15 - 0.1 leaves 0.05, so this call does nothing. The next one takes the delay below 0 and
    // makes the switch.
    gcall<entry::kind1000_switch_items>(ctx, n, 0.1f);
    EXPECT_TRUE(g_events.empty());
    gcall<entry::kind1000_switch_items>(ctx, n, 0.1f);
    EXPECT_EQ(get(LOADOUT, loadout::chosen), 1u);
    EXPECT_EQ(get(ITEMS, carried_items::current), 1u);
    EXPECT_EQ(get(n, k0::class7_delay), 7.0f);
    EXPECT_EQ(g_events.size(), 1u);
}

TEST_F(Kind1000Test, ThreatWatchWarnsOncePerThreat) {
    // The watch asks an object for its kind through slot 0x8C of the class table. This double
    // answers with the word that the test stored in the object itself.
    register_double(MOVER_FN + 0x120, [](CpuContext& c, u32) { c.v0() = rd32(kn::obj_of(c.a0()) + O_KIND); });
    put_word(MEMBER_VT + 0x8C, MOVER_FN + 0x120);
    // Adds a member with position, velocity and kind and files it in the threat table as well,
    // because that is the table the watch walks.
    auto object = [&](u32 i, u32 id, Vec3 at, Vec3 velocity, u32 kind) {
        const u32 o = member_at(i);
        add_member(i, id, at.x, at.y, at.z, false, false);
        vec3_put(o + M_VEL, velocity);
        wr32(o + O_KIND, kind);
        id_table_push(ctx, entry::threat_table, o, id);
        return o;
    };
    const u32 n = make_node();
    // Near and in front, but its velocity points away from the owner, so it must not count as a
    // threat.
    object(3, 7003, Vec3{0, 0, 10}, Vec3{0, 0, 1}, 0x10ED0D4Eu);  // ahead, moving away
    gcall<entry::kind1000_threat_warning>(ctx, n, 0.1f);
    EXPECT_TRUE(g_events.empty());
    EXPECT_EQ(get(n, k0::threat_standing), 0u);
    const u32 first = object(4, 7004, Vec3{0, 0, 12}, Vec3{0, 0, -5}, 0xC8D346D4u);  // closing
    object(5, 7005, Vec3{1, 0, 12}, Vec3{0, 0, -5}, 0x10ED0D4Eu);                    // closing too
    gcall<entry::kind1000_threat_warning>(ctx, n, 0.1f);
    ASSERT_EQ(g_events.size(), 1u) << "one event, then the walk ends";
    // In the owner's name, about the closing threat the walk met first, named by its kind.
    const std::string b_first = "809d " + std::to_string(0x511DED75u) + ",7004,1 from 6001";
    const std::string a_first = "809d " + std::to_string(0x91F73ACDu) + ",7005,1 from 6001";
    EXPECT_TRUE(g_events[0] == b_first || g_events[0] == a_first) << g_events[0];
    EXPECT_EQ(get(n, k0::threat_standing), 1u);
    // The walk ends early after the event, and it must still be closed. An entry marked deleted is
    // removed when a walk ends, so a count left above 0 would matter to later removals.
    EXPECT_EQ(get(entry::threat_table, idtab::walks), 0u);
    g_events.clear();
    gcall<entry::kind1000_threat_warning>(ctx, n, 0.1f);
    EXPECT_TRUE(g_events.empty()) << "while one stays in front, no more";
    EXPECT_EQ(get(n, k0::threat_standing), 1u);
    // Everything behind the owner: the warning is over.
    for (const u32 i : {3u, 4u, 5u}) wrf(member_at(i) + M_POS + 8, -10.0f);
    (void)first;
    // The owner faces +z and the three objects are now at z = -10. The standing flag falls in this
    // same call.
    gcall<entry::kind1000_threat_warning>(ctx, n, 0.1f);
    EXPECT_EQ(get(n, k0::threat_standing), 0u);
}

TEST_F(Kind1000Test, GroupPointsAlternateAndTheAnchorIsTheFallback) {
    const u32 n = make_node();
    // No group and no partner: after the interval the owner is sent back to its anchor.
    set(owner(), mover::state, 1u);
    vec3_put(owner() + M_POS, Vec3{4, 0, 5});
    // 5 seconds is past the interval of 4. The time then starts again from 0, as checked below.
    gcall<entry::kind1000_regroup>(ctx, n, 5.0f);
    ASSERT_EQ(kinds(n), std::vector<i32>{1001});
    EXPECT_EQ(vec3_at(get(n, logic_node::first_child) + kind1001::destination).x, 4.0f);
    EXPECT_EQ(get(n, k0::regroup_time), 0.0f);
    // A group with a point record of two alternatives: one of them, then the main point.
    set(owner(), mover::group_id, GROUP_ID);
    guest_fill(GROUP, 0, 0x120);
    companion_shape::list_group(ctx, GROUP, GROUP_ID);
    // The owner leads the group; its slot holds the point record.
    wr32(GROUP + member_list::ids, OWNER_ID);
    // The ids and the objects are parallel lists: the owner's id in the first place of one belongs
    // to the point record in the first place of the other.
    wr32(GROUP + member_list::objects, POINT);
    set(GROUP, member_list::count, 1u);
    guest_fill(POINT, 0, 0xA0);
    vec3_put(POINT + 64, Vec3{50, 0, 50});
    // Bit 0 of this word marks a closed record and the bits above it hold the number of
    // alternatives, so 2 << 1 means two alternatives and open.
    wr32(POINT + 100, 2u << 1);
    // The alternatives start at offset 104 and are 24 bytes apart; the main point is at 64.
    vec3_put(POINT + 104, Vec3{10, 0, 10});
    vec3_put(POINT + 128, Vec3{20, 0, 20});
    // With a group the shorter point interval of 2 applies: 2.5 would not reach the 4 seconds used
    // without one. The byte at offset 78 of the group remembers the turn: it becomes 1 after an
    // alternative and 0 again after the main point.
    gcall<entry::kind1000_regroup>(ctx, n, 2.5f);
    const float x = vec3_at(get(n, logic_node::first_child) + kind1001::destination).x;
    EXPECT_TRUE(x == 10.0f || x == 20.0f) << x;
    EXPECT_EQ(rd8(GROUP + 78), 1u);
    gcall<entry::kind1000_regroup>(ctx, n, 2.5f);
    EXPECT_EQ(vec3_at(get(n, logic_node::first_child) + kind1001::destination).x, 50.0f);
    EXPECT_EQ(rd8(GROUP + 78), 0u);
    // No alternatives and the flag clear: no order; a closed record: nothing either.
    wr32(POINT + 100, 0u);
    // The first child is compared by address: an order would have replaced it.
    const u32 before = get(n, logic_node::first_child);
    gcall<entry::kind1000_goto_group_point>(ctx, n, GROUP, 0u);
    EXPECT_EQ(get(n, logic_node::first_child), before);
    wr8(GROUP + 78, 1);
    wr32(POINT + 100, 1u);
    // The record is closed now. The turn byte stays 1, so the call gave up before it changed the
    // turn.
    gcall<entry::kind1000_goto_group_point>(ctx, n, GROUP, 0u);
    EXPECT_EQ(rd8(GROUP + 78), 1u);
}

TEST_F(Kind1000Test, ADrivenOwnerOnlySwitchesItemsAndWatches) {
    const u32 carrier = member_at(6);
    add_member(6, OWNER_ID, 0, 0, 0, false, false);
    wr32(carrier + M_FIRST + 4, OWNER_ID);
    id_table_push(ctx, entry::lod_entity_table, carrier, OWNER_ID);
    const u32 n = make_node();
    set(owner(), mover::state, 0x81u);
    // A loss of 90 is waiting and the 10 second frame is past the regroup interval, so both steps
    // would have work to do if they ran. State bit 0x80 is what keeps them out.
    wrf(owner() + M_FIRST + mover::HEALTH, 10.0f);
    set(n, k0::pain_held, u8{0});
    gcall<entry::kind1000_update>(ctx, n, 10.0f);
    EXPECT_EQ(get(n, k0::history_count), 0u) << "no damage step";
    EXPECT_EQ(get(n, k0::regroup_time), 0.0f) << "no regroup step";
    set(owner(), mover::state, 0x01u);
    // The skipped step left last_life at 100, so the loss is not forgotten: it is recorded in the
    // first frame without the bit.
    gcall<entry::kind1000_update>(ctx, n, 0.1f);
    EXPECT_EQ(get(n, k0::history_count), 1u) << "the loss of 90 is recorded";
}
}  // namespace
}  // namespace logic_kind1000_unit_test
