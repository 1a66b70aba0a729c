// Posts and beacons: the complete post (its record, table A, the factory), its messages (81, 59
// on a free and a held post, the forwarded kinds), taking and leaving with their level events,
// the facing, its record versions; the beacon's offers (mode 1 by quarters, the radius, the
// gate value, mode 0 with and without the image's hook), messages 65 and 93 (short and missing
// payloads), the release on disable, the frame update, its record versions and the kind tests.
#include <algorithm>
#include "game/objects/entries.h"
#include "game/netlayer/replication/entries.h"
#include "tests/gameobjects/paths/path_fixture.h"

namespace gameobjects_paths_post_beacon_unit_test {
namespace {
using namespace path_test;

constexpr float PI = 3.14159265f;
// Test doubles for methods of classes that are not built: the active test of the beacon's post
// part, and a simulation-object class of the tests (its table, active test, position query).
constexpr u32 FN = S + 0x7000;
// These addresses stand 0x10 apart, and register_double ties each one to a host function. The
// table at SIM_VT starts behind the last of them, and even the word at SIM_VT - 12 stays clear of
// POST_NO_SYNC at FN + 0x50. Keep that gap when adding another double.
constexpr u32 POST_ACTIVE = FN, SIM_ACTIVE = FN + 0x10, SIM_POSITION = FN + 0x20, HOOK = FN + 0x30;
constexpr u32 POST_NOTIFY = FN + 0x40, POST_NO_SYNC = FN + 0x50;
constexpr u32 SIM_VT = S + 0x7100;
// The object root lies behind the class's own fields: the last field, SIM_GATE, ends at 44, so 48
// is the first offset past it on a 16-byte step. SetUp writes this offset into the word 12 bytes
// in front of the table, so the two must agree.
constexpr u32 SIM_ROOT_AT = 48, SIM_SIZE = SIM_ROOT_AT + oroot::size;
constexpr Field<float, 16> SIM_X;
constexpr Field<u32, 28> SIM_IS_ACTIVE;
constexpr Field<float, 40> SIM_GATE;
constexpr u32 EVENT = 300;

// The doubles read and write these globals. They outlive a single test, so SetUp puts them back to
// "active", "declines" and "no calls" each time.
bool g_post_active = true;
u32 g_hook_answer = 0;
std::vector<u32> g_hook_calls;

class PostBeaconTest : public PathFixture {
protected:
    void SetUp() override {
        PathFixture::SetUp();
        g_post_active = true;
        g_hook_answer = 0;
        g_hook_calls.clear();
        // The two defaults differ on purpose: a complete post must start with 0.5 and the post
        // part inside a beacon with 0.75, so a test can tell which one a constructor took. In the
        // same way 4.0 and 6.0 below separate a new beacon from one loaded from an older record.
        entry::post_value_default.set(0.5f);
        entry::post_value_default_base.set(0.75f);
        entry::beacon_offer_value_default.set(4.0f);
        entry::beacon_offer_value_old.set(6.0f);
        // These two shape the countdown a new beacon starts with; the construction test expects it
        // from 0 up to, but not including, 2.
        entry::beacon_delay_a.set(1.0f / 2147483648.0f);
        entry::beacon_delay_b.set(2.0f);
        for (const auto& [slot, fn] : {std::pair{path_slot::read_stream, &entry::post_path_node_load},
                                       {path_slot::is_kind, &entry::post_path_node_is_kind}})
            put_word(entry::post_path_node_vtable + slot.bytes, guest_entry_address(*fn));
        // The beacon's own table, and its post part's active test.
        put_word(entry::beacon_path_node_vtable + 0x24, guest_entry_address(entry::beacon_path_node_search));
        put_word(entry::beacon_path_node_vtable + 0x28, guest_entry_address(entry::beacon_path_node_release));
        put_word(entry::beacon_path_node_vtable + 0x2C, guest_entry_address(entry::beacon_path_node_offer));
        put_word(entry::beacon_path_node_vtable + 0x1C, guest_entry_address(entry::beacon_path_node_load));
        put_word(entry::beacon_post_vtable + path_slot::active.bytes, POST_ACTIVE);
        // The answer comes from the global at the time of the call, so a test can switch a living
        // beacon off and on without touching its table.
        register_double(POST_ACTIVE, [](CpuContext& c, u32) { c.v0() = g_post_active ? 1u : 0u; });
        // The post part's state notifications (reached through adjusting entries that are not
        // built) and its session-sync query.
        for (const VOff slot : {VT_ACTIVATE, VT_DEACTIVATE, VT_ON_ACTIVATED, VT_ON_DEACTIVATING})
            put_word(entry::beacon_post_vtable + slot.bytes, POST_NOTIFY);
        register_double(POST_NOTIFY, [](CpuContext&, u32) {});
        put_word(entry::beacon_post_vtable + VT_WANTS_SESSION_SYNC.bytes, POST_NO_SYNC);
        register_double(POST_NO_SYNC, [](CpuContext& c, u32) { c.v0() = 0; });
        // The simulation objects of the tests and table B.
        put_word(SIM_VT - 12, SIM_ROOT_AT);
        // The search reaches a candidate through these two slots: the first tells whether it is
        // active, the second where it is.
        put_word(SIM_VT + path_slot::active.bytes, SIM_ACTIVE);
        put_word(SIM_VT + 0x14, SIM_POSITION);
        register_double(SIM_ACTIVE, [](CpuContext& c, u32) { c.v0() = get(c.a0(), SIM_IS_ACTIVE); });
        // The result is the address of the x field, not its value. The words at 20 and 24 behind
        // it belong to no other field and stay 0 from make_sim's fill, so a candidate lies at (x,
        // 0, 0).
        register_double(SIM_POSITION, [](CpuContext& c, u32) { c.v0() = SIM_X.at(c.a0()); });
        // The list has to be set up before make_sim inserts into it and before a beacon's search
        // walks it.
        id_table_init(ctx, entry::object_list, 2);
        events_put(EVENT);
    }

    // The block has complete_size bytes, not post::size, because the link record follows the post
    // at n + post::size. The caller owns the result and ends it with post_path_node_delete, or
    // with the destructor and then operator delete.
    u32 make_post(u32 id) {
        const u32 n = gcall<entry::cxx_operator_new>(ctx, post::complete_size);
        gcall<entry::post_path_node_ctor>(ctx, n, id);
        return n;
    }
    // The returned address is the beacon's start, which the beacon entries take. Post and node
    // fields such as post::flags or pnode::x are reached only after adding beacon::post_at.
    u32 make_beacon(u32 id) {
        const u32 n = gcall<entry::cxx_operator_new>(ctx, beacon::complete_size);
        gcall<entry::beacon_path_node_ctor>(ctx, n, id);
        return n;
    }
    // Builds a candidate for the beacon's offers, by default active and with a positive gate
    // value. The tests here never free it, so it has no place in a test that compares live heap
    // blocks.
    u32 make_sim(u32 id, float x, float gate = 1.0f, bool is_active = true) {
        const u32 o = gcall<entry::cxx_operator_new>(ctx, SIM_SIZE);
        guest_fill(o, 0, SIM_SIZE);
        set(o, oroot::vtable, SIM_VT);
        set(o, SIM_X, x);
        set(o, SIM_IS_ACTIVE, is_active ? 1u : 0u);
        set(o, SIM_GATE, gate);
        set(o + SIM_ROOT_AT, oroot::id, id);
        // The insert is given the object and no id, so the id must already stand in the root part,
        // and the table pointer that leads there must be set.
        id_table_insert(ctx, entry::object_list, o, Flavour::shared);
        return o;
    }
    // The record sits at one fixed scratch address, so a second call overwrites the first message:
    // send each one before building the next. Without further arguments the payload pointer and
    // size are 0.
    u32 message(u16 kind, u32 payload = 0, u32 size = 0) {
        const u32 m = SCRATCH + 0xA00;
        guest_fill(m, 0, netmsg::record_size);
        set(m, netmsg::kind, kind);
        set(m, netmsg::payload, payload);
        set(m, netmsg::size, size);
        return m;
    }
};

// ---- Post -----------------------------------------------------------------------------------------

TEST_F(PostBeaconTest, ACompletePostCarriesItsRecordAndLivesInTableA) {
    // The count is taken before the post exists and compared after its deletion, so it also covers
    // whatever the constructor allocates for the tables.
    const auto before = heap_live_blocks();
    const u32 n = make_post(8000);
    EXPECT_EQ(get(n, oroot::vtable), entry::post_path_node_vtable);
    EXPECT_EQ(get(n + post::size, llink::vtable), entry::post_path_node_record_vtable);
    EXPECT_EQ(get(n + post::size, llink::setting), 35u);
    EXPECT_EQ(get(n, pnode::type), 55u);
    EXPECT_EQ(get(n, post::value_a), 0.5f);
    EXPECT_EQ(get(n, post::holder_id), OBJECT_ID_NONE);
    EXPECT_EQ(get(n, post::take_event), 0xFFFFu);
    EXPECT_EQ(id_table_find(entry::object_table_a, 8000, false, Flavour::game), n);
    EXPECT_EQ(id_table_find(entry::waypoint_object_table, 8000, false, Flavour::game), n);
    // This entry destroys the post and frees its block as well; the destructor used at the end of
    // this test leaves the block to the caller.
    gcall<entry::post_path_node_delete>(ctx, n);
    EXPECT_EQ(get(entry::object_table_a, idtab::count), 0u);
    EXPECT_EQ(get(entry::waypoint_object_table, idtab::count), 0u);
    EXPECT_EQ(heap_live_blocks(), before);

    // The factory: the record reader through slot +44.
    // The post's version, the oriented node's, the node's (flags and position), the rotation word,
    // then the link record (version 2).
    std::vector<u32> rec{1, 1, 0, 0x1, 0, 0, 0, 1, 2, 0, 0, 0, 0, 0, 7, 0, 0, 0};
    u32 at = BUF;
    // The 18 words end 72 bytes past BUF, and the stream gets exactly that length, so the position
    // check below proves that the reader takes the whole record and no more.
    for (const u32 w : rec) wr32(at, w), at += 4;
    stream_over(at - BUF);
    gcall<entry::post_path_node_create>(ctx, 8001u, STREAM);
    // The factory's result is picked up through table A, which also shows that the post was
    // entered under the id passed in. The assertion ends the test on 0, because the lines after it
    // read fields relative to this address.
    const u32 made = id_table_find(entry::object_table_a, 8001, false, Flavour::game);
    ASSERT_NE(made, 0u);
    EXPECT_EQ(stream_position(), at - BUF) << "version 1: the two base records and nothing of its own";
    EXPECT_EQ(get(made + post::size, llink::object_id), 7u);
    EXPECT_EQ(get(made, post::holder_id), OBJECT_ID_NONE);
    gcall<entry::post_path_node_dtor>(ctx, made);
    // The table word must be read before the block is freed. It shows the base record's table,
    // which means that the base part was the last to be torn down.
    EXPECT_EQ(get(made + post::size, llink::vtable), entry::logic_link_record_vtable);
    gcall<entry::cxx_operator_delete>(ctx, made);
}

TEST_F(PostBeaconTest, PostMessages) {
    const u32 n = make_post(8100);
    struct Case {
        const char* what;
        u16 kind;
        u32 flags_before, holder;
        u32 flags_after, result, sent;
    };
    // 81 clears 0x40 and sets 0x80: 0xC1 becomes 0x81, with bit 0 kept. 59 sets 0x40, so 0x1
    // becomes 0x41, whether or not the post is held. 76 and 89 leave the flags alone. A held post
    // passes 59 and 76 on to its holder; a free one still answers 1 but sends nothing. Kind 40 is
    // answered with 0 and is not passed on even with a holder.
    const Case cases[] = {
        {"81 on 0x40", 81, 0x40, OBJECT_ID_NONE, 0x80, 1, 0}, {"81 on 0xC1", 81, 0xC1, OBJECT_ID_NONE, 0x81, 1, 0},
        {"59 free", 59, 0x1, OBJECT_ID_NONE, 0x41, 1, 0},     {"59 held", 59, 0x1, 4242, 0x41, 1, 1},
        {"76 held", 76, 0x0, 4242, 0x0, 1, 1},                {"89 free", 89, 0x0, OBJECT_ID_NONE, 0x0, 1, 0},
        {"other kinds go to the base", 40, 0x5, 4242, 0x5, 0, 0},
    };
    for (const Case& c : cases) {
        g_sent.clear();
        set(n, post::flags, c.flags_before);
        set(n, post::holder_id, c.holder);
        EXPECT_EQ(gcall<entry::post_path_node_handle_message>(ctx, n, message(c.kind)), c.result) << c.what;
        EXPECT_EQ(get(n, post::flags), c.flags_after) << c.what;
        // This has to be an assertion and not a mere expectation, since g_sent[0] is read next.
        ASSERT_EQ(g_sent.size(), c.sent) << c.what;
        if (c.sent != 0) {
            EXPECT_EQ(g_sent[0].kind, c.kind) << c.what;
            EXPECT_EQ(g_sent[0].to, 4242u) << c.what;
            EXPECT_EQ(g_sent[0].from, 8100u) << c.what << ": the copy comes from the post";
        }
        // Passing a message on borrows a record from the pool, and it must be back by the time the
        // handler returns.
        EXPECT_EQ(pool_in_use(), 0u) << c.what;
    }
    gcall<entry::post_path_node_delete>(ctx, n);
}

TEST_F(PostBeaconTest, TakingAndLeavingFireTheirEventsAndTheFacingFollowsPitchAndYaw) {
    const u32 n = make_post(8200);
    // The event id is still 0xFFFF from the constructor, which stands for no event: the holder
    // changes and nothing is queued.
    gcall<entry::post_path_node_take>(ctx, n, 55u);
    EXPECT_EQ(get(n, post::holder_id), 55u);
    EXPECT_TRUE(queued_events().empty()) << "no event 0xFFFF";
    set(n, post::take_event, u16{EVENT});
    set(n, post::leave_event, u16{EVENT + 1});
    // The post is still held by 55 here. Taking it for 56 replaces the holder and fires the take
    // event alone; the leave event is queued only by the explicit leave. Each queue entry is a
    // pair of event id and post id.
    gcall<entry::post_path_node_take>(ctx, n, 56u);
    gcall<entry::post_path_node_leave>(ctx, n);
    EXPECT_EQ(get(n, post::holder_id), OBJECT_ID_NONE);
    EXPECT_EQ(queued_events(), (std::vector<u32>{EVENT, 8200, EVENT + 1, 8200}));

    struct Case {
        float pitch, yaw, x, y, z;
    };
    // The rows fit x = cos(pitch) sin(yaw), y = -sin(pitch), z = cos(pitch) cos(yaw). Positive
    // pitch therefore looks down, and yaw 0 looks along +z. In the last row the yaw of 1 has no
    // effect, because cos(-PI / 2) is 0 up to rounding; that rounding is why the checks allow
    // 1e-6.
    const Case cases[] = {{0, PI / 2, 1, 0, 0}, {PI / 2, 0, 0, -1, 0}, {0, 0, 0, 0, 1}, {-PI / 2, 1.0f, 0, 1, 0}};
    for (const Case& c : cases) {
        set(n, post::pitch, c.pitch);
        set(n, post::yaw, c.yaw);
        gcall<entry::post_path_node_facing>(ctx, n, SCRATCH);
        EXPECT_NEAR(rdf(SCRATCH), c.x, 1e-6) << c.pitch << " " << c.yaw;
        EXPECT_NEAR(rdf(SCRATCH + 4), c.y, 1e-6) << c.pitch << " " << c.yaw;
        EXPECT_NEAR(rdf(SCRATCH + 8), c.z, 1e-6) << c.pitch << " " << c.yaw;
    }
    gcall<entry::post_path_node_delete>(ctx, n);
}

TEST_F(PostBeaconTest, PostRecordRoundTripAndKindTest) {
    const u32 n = make_post(8300);
    set(n, post::flags, 0x21u);
    set(n, post::pitch, 0.25f);
    set(n, post::holder_id, 77u);
    set(n, post::take_event, u16{12});
    set(n, post::leave_event, u16{13});
    // The stream is started over the whole buffer for saving, then again over exactly the saved
    // size for loading, so a reader that wants more than was written cannot pass unnoticed.
    stream_over(BUF_SIZE);
    gcall<entry::post_path_node_save>(ctx, n, STREAM);
    EXPECT_EQ(written()[0], 0u) << "the post writes version 0";
    const u32 size = stream_position();
    const u32 back = make_post(8301);
    stream_over(size);
    gcall<entry::post_path_node_load>(ctx, back, STREAM);
    EXPECT_EQ(stream_position(), size);
    // The comparison starts at the post's own fields, since the two nodes differ in their ids
    // before that. Going word by word covers the 16-bit event ids too. Holder 77 and event 12
    // differ from the constructor's values, so they can only have come from the record.
    for (u32 off = post::flags.offset; off < post::size; off += 4) EXPECT_EQ(rd32(back + off), rd32(n + off)) << off;

    struct Case {
        u32 type, want;
    };
    // 0x20037 is 55 with a higher bit set, and it still counts as 55. Type 58, the beacon's, is
    // refused: a beacon passes as a post, as the last test shows, but a post does not pass as a
    // beacon.
    for (const Case& c : {Case{55, 1}, {54, 1}, {53, 1}, {61, 1}, {0x20037, 1}, {58, 0}, {62, 0}})
        EXPECT_EQ(gcall<entry::post_path_node_is_kind>(ctx, n, c.type), c.want) << c.type;
    gcall<entry::post_path_node_delete>(ctx, n);
    gcall<entry::post_path_node_delete>(ctx, back);
}

// ---- Beacon ---------------------------------------------------------------------------------------

TEST_F(PostBeaconTest, ABeaconIsBuiltDisabledInItsTableAndTakenOutAgain) {
    const auto before = heap_live_blocks();
    const u32 b = make_beacon(9000);
    const u32 p = b + beacon::post_at;
    EXPECT_EQ(get(b, beacon::vtable), entry::beacon_path_node_vtable);
    EXPECT_EQ(get(p, oroot::vtable), entry::beacon_post_vtable);
    EXPECT_EQ(get(b + beacon::record_at, llink::vtable), entry::beacon_record_vtable);
    EXPECT_EQ(get(p, pnode::type), 58u);
    EXPECT_EQ(get(p, post::value_a), 0.75f) << "the post part takes the base-part default";
    EXPECT_EQ(get(b, beacon::offer_value), 4.0f);
    EXPECT_EQ(get(b, beacon::engaged_id), OBJECT_ID_NONE);
    EXPECT_GE(get(b, beacon::offer_countdown), 0.0f);
    EXPECT_LT(get(b, beacon::offer_countdown), 2.0f);
    EXPECT_NE(keyed_lists_find(ctx, entry::disabled_objects, 9000, false, Flavour::game), 0u) << "built disabled";
    // The tables hold different addresses for the same id: the beacon table keeps the start of the
    // object, table A its post part.
    EXPECT_EQ(id_table_find(entry::beacon_table, 9000, false, Flavour::shared), b);
    EXPECT_EQ(id_table_find(entry::object_table_a, 9000, false, Flavour::game), p);
    gcall<entry::beacon_path_node_delete>(ctx, b);
    for (const u32 t : {u32{entry::beacon_table}, u32{entry::object_table_a}, u32{entry::waypoint_object_table}})
        EXPECT_EQ(get(t, idtab::count), 0u) << t;
    EXPECT_EQ(heap_live_blocks(), before);
}

TEST_F(PostBeaconTest, OfferPasses) {
    const u32 b = make_beacon(9100);
    const u32 p = b + beacon::post_at;
    set(p, pnode::x, 10.0f);
    set(b, beacon::offer_radius, 5.0f);
    set(b, beacon::flags, beacon::ANY_STATE);
    // Ids 1001..1008: id AND 3 runs 1, 2, 3, 0, 1, ...; the x distances differ per case below.
    make_sim(1001, 15.0f);                    // exactly on the radius
    // The beacon stands at x = 10 with radius 5. Candidate 1001 at 15 is exactly 5 away and still
    // gets an offer; this one is 5.5 away and gets none.
    make_sim(1002, 15.5f);                    // just outside
    make_sim(1003, 10.0f, 0.0f);              // gate value 0: no offers
    make_sim(1004, 11.0f, 1.0f, false);       // not active
    // 1005 AND 3 is 1, as for 1001, so one pass must serve both.
    make_sim(1005, 9.0f);                     // second candidate of phase 1
    set(b, beacon::mode, beacon::MODE_AREA);
    // A pass first moves the phase on and then visits the matching quarter of the ids, so a new
    // beacon begins with phase 1 and reaches phase 0 on its fourth pass.
    gcall<entry::beacon_path_node_search>(ctx, b);
    EXPECT_EQ(get(b, beacon::scan_phase), 1u);
    ASSERT_EQ(g_sent.size(), 2u) << "the first pass visits the ids whose low bits are 1";
    std::vector<u32> to;
    for (const Sent& s : g_sent) {
        EXPECT_EQ(s.kind, 63u);
        EXPECT_EQ(s.from, 9100u);
        ASSERT_EQ(s.words.size(), 8u);
        EXPECT_EQ(s.words[1], 9100u);
        // Words 2 to 7 are compared as raw bits: 0x41200000 is 10.0f and 0x40800000 is 4.0f.
        EXPECT_EQ(s.words[2], 0x41200000u) << "the beacon's x";
        EXPECT_EQ(s.words[6], 0x40800000u) << "offer value 4";
        EXPECT_EQ(s.words[7] & 1u, 1u) << "busy units may take it";
        to.push_back(s.to);
    }
    // The order in which the table is walked is not part of what is tested, so the receivers are
    // sorted first.
    std::sort(to.begin(), to.end());
    EXPECT_EQ(to, (std::vector<u32>{1001, 1005}));
    // Phase 2 meets 1002, which is too far away; phase 3 meets 1003 with gate 0; phase 0 meets
    // 1004, which is not active. Each quarter thus shows one reason for making no offer.
    for (const u32 phase : {2u, 3u, 0u}) {
        g_sent.clear();
        gcall<entry::beacon_path_node_search>(ctx, b);
        EXPECT_EQ(get(b, beacon::scan_phase), phase);
        EXPECT_TRUE(g_sent.empty()) << "phase " << phase << ": out of range, gate 0, not active";
    }
    // Without the range test every active candidate with a positive gate takes offers.
    set(b, beacon::range_unlimited, 1u);
    g_sent.clear();
    // The loop above ended on phase 0, so these two passes run phases 1 and 2. They reach 1001 and
    // 1005, then 1002, which is out of radius but now accepted: three messages, with 1002's last.
    gcall<entry::beacon_path_node_search>(ctx, b);  // phase 1
    gcall<entry::beacon_path_node_search>(ctx, b);  // phase 2
    ASSERT_EQ(g_sent.size(), 3u);
    EXPECT_EQ(g_sent.back().to, 1002u);
    EXPECT_EQ(g_sent.back().words[5], 1u) << "the offer carries the unlimited word";
    // The walk counter is back at 0, so each pass closed the walk it opened on the list.
    EXPECT_EQ(get(entry::object_list, idtab::walks), 0u);
    EXPECT_EQ(pool_in_use(), 0u);
    gcall<entry::beacon_path_node_delete>(ctx, b);
}

TEST_F(PostBeaconTest, TargetModeWithAndWithoutTheHook) {
    const u32 b = make_beacon(9200);
    set(b, beacon::range_unlimited, 1u);
    // No mode has been set, so this runs in the mode the constructor leaves, which is the target
    // mode.
    gcall<entry::beacon_path_node_search>(ctx, b);
    EXPECT_TRUE(g_sent.empty()) << "target 999 and no hook";
    make_sim(1010, 0.0f);
    set(b, beacon::target_id, 1010u);
    // The hook receives the target's id. A result of 0 lets the beacon make its offer as usual; 1
    // means that the hook has dealt with the pass and no offer follows.
    register_double(HOOK, [](CpuContext& c, u32) {
        g_hook_calls.push_back(c.a0());
        c.v0() = g_hook_answer;
    });
    struct Case {
        const char* what;
        u32 hook;
        u32 answer, sent, hook_calls;
        const char* stop;  // the fatal the pass ends with, "" for none
    };
    // The second row puts a data address into the hook word. No code is registered there, so the
    // call ends in a fatal before an offer is sent. The expected text contains the address of
    // SCRATCH and has to change with it.
    const Case cases[] = {{"no hook", 0, 0, 1, 0, ""},
                          {"a hook word that names no code is called and stops the pass", SCRATCH, 1, 0, 0,
                           "Jump to unknown address 09405000"},
                          {"a hook that declines", HOOK, 0, 1, 1, ""},
                          {"a hook that takes the pass", HOOK, 1, 0, 1, ""}};
    for (const Case& c : cases) {
        g_sent.clear();
        g_hook_calls.clear();
        g_hook_answer = c.answer;
        image_table_put(entry::beacon_target_hook.addr, {c.hook});
        const std::string stop = fatal_message_of([&] { gcall<entry::beacon_path_node_search>(ctx, b); });
        EXPECT_EQ(g_sent.size(), c.sent) << c.what;
        EXPECT_EQ(g_hook_calls.size(), c.hook_calls) << c.what;
        if (!g_hook_calls.empty()) { EXPECT_EQ(g_hook_calls[0], 1010u) << c.what; }
        // The empty text needs its own exact comparison: searching for an empty string succeeds in
        // any message, so the other branch would accept an unexpected fatal.
        if (*c.stop == 0) {
            EXPECT_EQ(stop, "") << c.what;
        } else {
            EXPECT_NE(stop.find(c.stop), std::string::npos) << c.what << ": " << stop;
        }
    }
    // The last row left a hook that takes the pass, which would suppress offers by itself. With
    // the word cleared, the silence below can only come from mode 7.
    image_table_put(entry::beacon_target_hook.addr, {0u});
    set(b, beacon::mode, 7u);
    g_sent.clear();
    gcall<entry::beacon_path_node_search>(ctx, b);
    EXPECT_TRUE(g_sent.empty()) << "other modes make no offers";
    gcall<entry::beacon_path_node_delete>(ctx, b);
}

TEST_F(PostBeaconTest, BeaconMessagesAndTheReleaseOnDisable) {
    const u32 b = make_beacon(9300);
    const u32 payload = SCRATCH + 0xB00;
    struct Case {
        const char* what;
        u32 payload, size, word, flags_before, flags_after;
    };
    // Only bit 1 of the payload's second word counts: 0x5 becomes 0x7 with 2 and goes back to 0x5
    // with 0. That word ends at byte 8, so a size of 4 does not cover it, and the flags stay. The
    // message is answered with 1 in all four rows.
    const Case cases[] = {{"93 with 2 sets bit 1", payload, 8, 2, 0x5, 0x7},  {"93 with 0 clears it", payload, 8, 0, 0x7, 0x5},
                          {"93 with a short payload", payload, 4, 2, 0x5, 0x5}, {"93 without a payload", 0, 8, 2, 0x5, 0x5}};
    for (const Case& c : cases) {
        set(b, beacon::flags, c.flags_before);
        put_words(payload, {0, c.word});
        EXPECT_EQ(gcall<entry::beacon_path_node_handle_message>(ctx, b, message(93, c.payload, c.size)), 1u) << c.what;
        EXPECT_EQ(get(b, beacon::flags), c.flags_after) << c.what;
    }
    // 65 lets the beacon go; other kinds reach the post (81 sets its flag).
    set(b, beacon::engaged_id, 1020u);
    EXPECT_EQ(gcall<entry::beacon_path_node_handle_message>(ctx, b, message(65)), 1u);
    EXPECT_EQ(get(b, beacon::engaged_id), OBJECT_ID_NONE);
    EXPECT_EQ(get(b + beacon::post_at, oroot::flags) & oroot::STATE_ON, 0u);
    // The post part has flags of its own, apart from beacon::flags, and the message changes those.
    EXPECT_EQ(gcall<entry::beacon_path_node_handle_message>(ctx, b, message(81)), 1u);
    EXPECT_EQ(get(b + beacon::post_at, post::flags), 0x80u);

    // Disabling: an engaged object that is gone is forgotten silently; a live one gets kind 64.
    g_sent.clear();
    set(b, beacon::engaged_id, 1021u);
    // No object 1021 was ever made, so the lookup finds nobody to tell, but the engaged id is
    // cleared all the same.
    gcall<entry::beacon_path_node_on_disable>(ctx, b);
    EXPECT_EQ(get(b, beacon::engaged_id), OBJECT_ID_NONE);
    EXPECT_TRUE(g_sent.empty());
    make_sim(1022, 0.0f);
    set(b, beacon::engaged_id, 1022u);
    gcall<entry::beacon_path_node_on_disable>(ctx, b);
    EXPECT_EQ(get(b, beacon::engaged_id), OBJECT_ID_NONE);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].kind, 64u);
    EXPECT_EQ(g_sent[0].to, 1022u);
    EXPECT_EQ(g_sent[0].words[1], 9300u);
    EXPECT_EQ(pool_in_use(), 0u);
    gcall<entry::beacon_path_node_delete>(ctx, b);
}

TEST_F(PostBeaconTest, TheUpdateCountsDownToAPassWhileActiveAndFree) {
    // With both ends of the range at 1.0 the next delay is exactly 1.0 whatever is drawn, so the
    // last check can compare without a tolerance.
    entry::beacon_delay_lo.set(1.0f);
    entry::beacon_delay_hi.set(1.0f);
    entry::game_delta.set(0.25f);
    const u32 b = make_beacon(9400);
    set(b, beacon::range_unlimited, 1u);
    make_sim(1030, 0.0f);
    set(b, beacon::target_id, 1030u);
    set(b, beacon::offer_countdown, 0.3f);
    // One frame takes 0.25 off 0.3 and leaves 0.05, which is not yet below 0, so no pass runs.
    gcall<entry::beacon_path_node_update>(ctx, b);
    EXPECT_NEAR(get(b, beacon::offer_countdown), 0.05f, 1e-6);
    EXPECT_TRUE(g_sent.empty());
    g_post_active = false;
    gcall<entry::beacon_path_node_update>(ctx, b);
    EXPECT_NEAR(get(b, beacon::offer_countdown), 0.05f, 1e-6) << "inactive: nothing counts";
    g_post_active = true;
    set(b, beacon::engaged_id, 1030u);
    gcall<entry::beacon_path_node_update>(ctx, b);
    EXPECT_NEAR(get(b, beacon::offer_countdown), 0.05f, 1e-6) << "engaged: nothing counts";
    set(b, beacon::engaged_id, OBJECT_ID_NONE);
    // Active and free again, the countdown goes from 0.05 to -0.2. That starts one pass, which
    // sends the offer to 1030, and the countdown is set anew.
    gcall<entry::beacon_path_node_update>(ctx, b);
    EXPECT_EQ(g_sent.size(), 1u) << "below 0: one pass";
    EXPECT_EQ(get(b, beacon::offer_countdown), 1.0f) << "and a new delay from the range";
    gcall<entry::beacon_path_node_delete>(ctx, b);
}

TEST_F(PostBeaconTest, BeaconRecordVersionsAndKindTest) {
    const u32 b = make_beacon(9500);
    set(b, beacon::mode, 1u);
    set(b, beacon::target_id, 77u);
    set(b, beacon::offer_radius, 2.0f);
    set(b, beacon::offer_value, 3.0f);
    set(b, beacon::flags, 2u);
    stream_over(BUF_SIZE);
    gcall<entry::beacon_path_node_save>(ctx, b, STREAM);
    const std::vector<u32> w = written();
    EXPECT_EQ(w[0], 2u);
    EXPECT_EQ(w.back(), 2u) << "the flags close version 2";
    // The seven words taken off are the version and the beacon's six fields: mode, target,
    // unlimited word, radius, offer value and flags. The rest is the post's record, reused
    // unchanged in the records built below.
    const u32 post_words = (u32)w.size() - 7;  // after the version: the post's record, then six fields

    const u32 c = make_beacon(9501);
    set(c, beacon::flags, 0x10u);
    struct Case {
        u32 version, extra;  // extra: fields after the radius
        float value;
        u32 flags;
    };
    // Version 2 carries offer value and flags, version 1 only the flags, version 0 neither.
    // Without a value in the record the older default 6.0 is used; without flags the present ones
    // stay. The same beacon serves all rows, so its flags go back to 0x10 each time, or version 0
    // would show the 2 loaded before.
    for (const Case& k : {Case{2, 2, 3.0f, 2u}, Case{1, 1, 6.0f, 2u}, Case{0, 0, 6.0f, 0x10u}}) {
        set(c, beacon::flags, 0x10u);
        std::vector<u32> rec{k.version};
        for (u32 i = 1; i <= post_words; ++i) rec.push_back(w[i]);
        // Mode 1, target 77, unlimited word 0 and the bits of 2.0f as radius are common to all
        // three versions; 0x40400000 below is 3.0f.
        for (const u32 x : {1u, 77u, 0u, 0x40000000u}) rec.push_back(x);
        if (k.extra == 2) rec.push_back(0x40400000u);
        if (k.extra >= 1) rec.push_back(2u);
        u32 at = BUF;
        for (const u32 x : rec) wr32(at, x), at += 4;
        stream_over(at - BUF);
        gcall<entry::beacon_path_node_load>(ctx, c, STREAM);
        EXPECT_EQ(stream_position(), at - BUF) << k.version;
        EXPECT_EQ(get(c, beacon::target_id), 77u) << k.version;
        EXPECT_EQ(get(c, beacon::offer_radius), 2.0f) << k.version;
        EXPECT_EQ(get(c, beacon::offer_value), k.value) << k.version;
        EXPECT_EQ(get(c, beacon::flags), k.flags) << k.version;
    }
    // The two words behind the version must stay unread, and the position of 4 shows that they do.
    stream_words({3, 1, 2});
    gcall<entry::beacon_path_node_load>(ctx, c, STREAM);
    EXPECT_EQ(stream_position(), 4u) << "an unknown version: the word alone";

    for (const auto& [type, want] : {std::pair{58u, 1u}, {55u, 1u}, {53u, 1u}, {61u, 1u}, {57u, 0u}})
        EXPECT_EQ(gcall<entry::beacon_path_node_is_kind>(ctx, b, type), want) << type;
    gcall<entry::beacon_path_node_delete>(ctx, b);
    gcall<entry::beacon_path_node_delete>(ctx, c);
}
}  // namespace
}  // namespace gameobjects_paths_post_beacon_unit_test
