// The sector timers and the module's frame step on the real timer table, flow pool and memory
// streams: counting down with the scaled frame time, firing and drawing a new wait, removal from
// inside a firing (through a level event's messages to element sets), switching by id and by
// message, the stream record, the once-per-reset load, and the module's own two timers. A firing
// of a module timer shows as the boost toggle the real event roll leaves on the one sector of the
// timer's group.
#include <bit>
#include <vector>
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/flow/entry/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/sectors/entries.h"
#include "game/sectors/sector_timer.h"
#include "game/replicated/destructible/entries.h"
#include "game/replicated/base/entries.h"
#include "game/sectors/sector.h"
#include "game/sectors/containers.h"
#include "game/libcxx/entries.h"
#include "game/math/dlist.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/objects/registry/registry.h"
#include "game/session/host/entries.h"
#include "game/sides/objects/entries.h"
#include "tests/engine/stream_fixture.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/stub_table.h"
#include "tests/support/assumed_c_image_data.h"

namespace sector_timers_test {
namespace st = sector_timer;
constexpr u32 MS = 0x09400000u, BUF = 0x09401000u, MSG = 0x09402000u;
constexpr u32 FLOW_POOL_BYTES = 0x20000, LOCKED_POOL_SIZE = 972;
constexpr u32 TIMER_A = 0xC9995720u, TIMER_B = 0x6DB116F7u;
inline std::vector<u32> g_fired;
// The element sets of the removal test, the level event that switches the first off and the
// second on (the first id of the level's first event range), and their timers.
constexpr u32 SET_ID = 4321, NEXT_SET_ID = 4322, EVENT_HANDOVER = 100, FIRING = 4, SIBLING = 6, JOINING = 13;
constexpr u16 MSG_SWITCH_ON = 3, MSG_SWITCH_OFF = 4;
// The groups of the test's timers: each has one sector, whose boost flag the timer's real
// firing toggles (the event roll's weights leave only the boost toggle to draw).
constexpr u32 GROUP_7 = 0x100, GROUP_8 = 0x10, GROUP_9 = 0x200;

class SectorTimersTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        // The image's own data this test does not give, which no rule finds here: stood in, as zeros.
        image_data_stand_in(entry::session_mode_byte);
        use_real_heap();
        install_more_stubs("SectorTimersTest", {"sceKernelCreateSema", "sceKernelDeleteSema", "sceKernelWaitSema",
                                                "sceKernelSignalSema", "sceKernelGetThreadId"});
        hle_register_name("sceKernelGetThreadId", [](CpuContext& c) { c.v0() = 1; });
        hle_resolve_stubs();
        const u32 buffer = gcall<entry::cxx_operator_new_array>(ctx, FLOW_POOL_BYTES);
        const u32 pool = gcall<entry::cxx_operator_new>(ctx, LOCKED_POOL_SIZE);
        gcall<entry::locked_pool_init>(ctx, pool, buffer, FLOW_POOL_BYTES);
        entry::flow_pool.set(pool);
        stream_test::install_stream_tables();
        gcall<entry::sector_statics_ctor>(ctx);
        gcall<entry::sector_timer_statics_ctor>(ctx);
        // The module's event timers wait 100 to 200 s and the dispatch timers 30 to 60 s, as ours
        // do. The capture and the neutralisation weigh nothing here (ours weigh them as the boost
        // toggle), so that every roll toggles the boost flag the test watches.
        entry::sector_event_weight_default.set(0.0f);
        entry::stronger_side.set(sector::SIDE_NEUTRAL);
        entry::side_strength_ratio.set(0.0f);
        assumed_c_image_data_stand_in();
        gcall<entry::replicated_sim_file_statics_ctor>(ctx);
        gcall<entry::destructible_target_statics_ctor>(ctx);
        game_rng_seed_all();
        g_fired.clear();
        watched_.clear();
    }
    void TearDown() override {
        gcall<entry::destructible_target_statics_dtor>(ctx);
        GuestFixture::TearDown();
    }
    // A held sector of the group, built by the sectors' own constructor from the flow pool.
    void watch(u32 timer_id, u32 group) {
        const u32 sec = gcall<entry::flow_pool_alloc>(ctx, sector::size);
        ASSERT_NE(sec, 0u);
        gcall<entry::sector_init>(ctx, sec);
        set(sec, sector::id, 500 + timer_id);
        set(sec, sector::side, 0u);
        set(sec, sector::team_word, 0u);
        set(sec, sector::group_mask, group);
        ASSERT_TRUE(key0_table_insert(ctx, entry::sector_table, sec));
        watched_.push_back({timer_id, sec, 0});
    }
    // The timers whose sector's boost flag changed since the last look: each fired once.
    void note_firings() {
        for (Watched& w : watched_) {
            const u8 now = get(w.sector, sector::boosted);
            if (now != w.boosted) g_fired.push_back(w.timer_id);
            w.boosted = now;
        }
    }
    struct Watched {
        u32 timer_id, sector;
        u8 boosted;
    };
    std::vector<Watched> watched_;
    // The host's conditions: a session, this machine decides, no mode bit 0, game type 0.
    void host(bool on) {
        entry::objspatial_in_use.set(on ? 1u : 0u);
        entry::session_authority_flag.set(1);
        entry::mode_flags.set(0);
        entry::session_game_type.set(0);
    }
    // A module-class timer of that id with a fixed wait, registered.
    u32 timer(u32 id, float lo, float hi, u32 group = 0) {
        const u32 t = gcall<entry::cxx_operator_new>(ctx, st::size);
        gcall<entry::element_ctor>(ctx, t);
        set(t, st::vtable, u32{entry::sector_module_timer_vtable});
        set(t, st::id, id);
        set(t, st::group_mask, group);
        set(t, st::min_interval, lo);
        set(t, st::max_interval, hi);
        gcall<entry::sector_timer_set_active>(ctx, t, 1u);
        gcall<entry::element_enable>(ctx, t);
        return t;
    }
    void frame(float delta) {
        entry::game_delta.set(delta);
        gcall<entry::late_objects_frame>(ctx);
        note_firings();
    }
    u32 find(u32 id) { return id_table_find(entry::sector_timer_table, id, false, Flavour::game); }
    // A host session's object side: the object model's sets, the message pool, and messages to
    // an object id delivered on this machine.
    void objects_on_host() {
        assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
        gcall<entry::objsets_static_init_fini_ctor>(ctx);
        gcall<entry::engine_pools_init>(ctx);
        gcall<entry::element_set_static_init_ctor>(ctx);
        net_message_pool_open(16);
        entry::net_is_host.set(1);
        entry::net_host_handler.set(guest_entry_address(entry::session_host_callback));
        // The element set's message handler and its switching on and off, in the root's slots that
        // they replace.
        image_table_put(entry::element_set_vtable + VT_HANDLE_MESSAGE.bytes, {entry::element_set_handle_message.addr});
        image_table_put(entry::element_set_vtable + VT_ACTIVATE.bytes, {entry::element_set_enable.addr, entry::element_set_disable.addr});
    }
    // The level's timed events: `event` (the first of the first range) has these records, each a
    // message without a body to an object, sent at once.
    struct Sent {
        u16 kind;
        u32 target;
    };
    void level_event_put(u32 event, std::initializer_list<Sent> records) {
        objects_on_host();
        entry::event_range0_start.set(u16(event));
        entry::event_range0_end.set(u16(event + 9));
        entry::event_range1_start.set(0xFFF0);
        entry::event_range1_end.set(0xFFF0);
        image_table_put(entry::event_chance_always.addr, {std::bit_cast<u32>(1.0f)});  // a value for the test
        const u32 d = entry::timed_event_dispatch;
        gcall<entry::event_dispatch_init>(ctx);
        gcall<entry::event_table_alloc>(ctx, d, 10u);
        for (u32 i = 0; i < 10; ++i) {
            wr8(get(d, evtable::counts) + i, 0);
            wr32(get(d, evtable::lists) + 4 * i, 0);
        }
        const u32 list = gcall<entry::cxx_operator_new_array>(ctx, evrecord::size * u32(records.size()));
        u32 rec = list;
        for (const Sent& r : records) {
            set(rec, evrecord::kind, r.kind);
            set(rec, evrecord::payload_size, u16{0});
            set(rec, evrecord::target, r.target);
            set(rec, evrecord::payload, 0u);
            set(rec, evrecord::delay, 0.0f);
            set(rec, evrecord::chance, 1.0f);
            set(rec, evrecord::condition, 0u);
            rec += evrecord::size;
        }
        wr8(get(d, evtable::counts), u8(records.size()));
        wr32(get(d, evtable::lists), list);
    }
    struct SetTimer {
        u32 id;
        u16 event;
        float wait;
    };
    // An element set of that id loaded from its saved form, holding plain timers with a fixed
    // wait each (active, no group).
    u32 element_set_loaded(u32 id, std::initializer_list<SetTimer> timers) {
        const u32 o = gcall<entry::element_set_create>(ctx, id);
        stream_test::make_memstream(MS, BUF, 0x200, false);
        gcall<entry::element_set_save>(ctx, o, MS);
        u32 at = BUF + get(MS, memstream::position) - 4;  // the element count ends the saved form
        wr32(at, u32(timers.size()));
        at += 4;
        for (const SetTimer& t : timers) {
            const u32 words[] = {1, t.id};
            for (const u32 w : words) wr32(at, w), at += 4;
            wr16(at, t.event), at += 2;
            wr8(at, 1), at += 1;
            for (const u32 w : {0u, std::bit_cast<u32>(t.wait), std::bit_cast<u32>(t.wait), 0u}) wr32(at, w), at += 4;
        }
        stream_test::make_memstream(MS, BUF, at - BUF, true);
        gcall<entry::element_set_load>(ctx, o, MS);
        EXPECT_EQ(get(MS, memstream::position), at - BUF);
        return o;
    }
    u32 send(u16 kind, u32 id, u32 size) {
        guest_fill(MSG, 0, 0x40);
        set(MSG, netmsg::kind, kind);
        set(MSG, netmsg::payload, MSG + 0x20);
        set(MSG, netmsg::size, size);
        wr32(MSG + 0x24, id);
        const u32 handled = gcall<entry::element_handle_message>(ctx, MSG);
        note_firings();
        return handled;
    }
    std::vector<u32> mine() {
        std::vector<u32> v;
        for (const u32 id : g_fired)
            if (id != TIMER_A && id != TIMER_B) v.push_back(id);
        return v;
    }
};

// A fixed wait of 1 s at 0.25 s a frame fires on the fourth frame (reaching exactly 0) and
// starts the same wait again; a timer whose group meets the mode flags holds its time; off the
// host nothing counts.
TEST_F(SectorTimersTest, CountsDownFiresAndWaitsAgain) {
    host(true);
    const u32 t = timer(7, 1.0f, 1.0f, GROUP_7);
    const u32 held = timer(8, 1.0f, 1.0f, GROUP_8);
    watch(7, GROUP_7);
    watch(8, GROUP_8);
    entry::mode_flags.set(GROUP_8);
    for (int i = 0; i < 3; ++i) frame(0.25f);
    EXPECT_TRUE(mine().empty());
    frame(0.25f);
    EXPECT_EQ(mine(), (std::vector<u32>{7}));
    EXPECT_EQ(get(t, st::remaining), 1.0f);
    EXPECT_EQ(get(held, st::remaining), 1.0f) << "its group is in the mode flags";
    host(false);
    for (int i = 0; i < 8; ++i) frame(0.25f);
    EXPECT_EQ(mine(), (std::vector<u32>{7})) << "off the host no timer counts";
    EXPECT_EQ(get(t, st::remaining), 1.0f);
    // A session this machine made with no player of its own (a dedicated server): the network
    // layer's byte it set stops the countdown too.
    host(true);
    entry::net_no_local_player.set(1);
    for (int i = 0; i < 8; ++i) frame(0.25f);
    EXPECT_EQ(mine(), (std::vector<u32>{7})) << "the session has no local player";
    EXPECT_EQ(get(t, st::remaining), 1.0f);
}

// A timer of an element set fires; its level event hands the watch over to another set: the
// first set is switched off, so its timers leave the table from inside that firing, and the
// second is switched on, so its timer joins. While the walk runs the leaving timers are only
// marked: the walk passes over the marked sibling, goes on to the timer after them and meets each
// timer once; the marked entries go once it has ended.
TEST_F(SectorTimersTest, RemovalInsideAFiringOnlyMarksUntilTheWalkEnds) {
    host(true);
    level_event_put(EVENT_HANDOVER, {{MSG_SWITCH_OFF, SET_ID}, {MSG_SWITCH_ON, NEXT_SET_ID}});
    // The walk meets the firing timer, then timer 9, then the sibling (by their buckets).
    const u32 set = element_set_loaded(SET_ID, {{FIRING, EVENT_HANDOVER, 0.5f}, {SIBLING, st::NO_EVENT, 1.0f}});
    // The joining timer takes its table node from the pool while the walk stands on the firing
    // timer's node: had that node gone back to the pool, the walk would follow the new node's
    // link and meet timer 9 twice.
    element_set_loaded(NEXT_SET_ID, {{JOINING, st::NO_EVENT, 2.0f}});
    gcall<entry::element_set_enable>(ctx, set);
    const u32 firing = find(FIRING), sibling = find(SIBLING);
    ASSERT_NE(firing, 0u);
    ASSERT_NE(sibling, 0u);
    EXPECT_EQ(find(JOINING), 0u);
    timer(9, 0.5f, 0.5f, GROUP_9);
    watch(9, GROUP_9);
    frame(0.0f);  // the module's own timers join the table
    const u32 before = get(entry::sector_timer_table, idtab::count);
    frame(0.5f);
    EXPECT_EQ(get(set, oroot::flags) & oroot::STATE_ON, 0u) << "the event's message switched the set off";
    EXPECT_EQ(mine(), (std::vector<u32>{9})) << "the walk went on past the removed timers and fired timer 9 once";
    EXPECT_EQ(get(sibling, st::remaining), 1.0f) << "a marked timer is passed over for the rest of the walk";
    EXPECT_EQ(find(FIRING), 0u);
    EXPECT_EQ(find(SIBLING), 0u);
    EXPECT_NE(find(9), 0u);
    EXPECT_NE(find(JOINING), 0u) << "the other set's timer joined";
    EXPECT_EQ(get(entry::sector_timer_table, idtab::count), before - 1) << "two purged once the walk ended, one joined";
    g_fired.clear();
    frame(0.5f);
    EXPECT_EQ(mine(), (std::vector<u32>{9}));
    EXPECT_EQ(get(sibling, st::remaining), 1.0f) << "out of the table nothing counts it down";
}

// Switching by id and by message: a fresh wait inside the interval on activation, 0 on
// deactivation, firing by id; a null or short body and unknown ids change nothing.
TEST_F(SectorTimersTest, MessagesSwitchAndFireById) {
    const u32 t = timer(7, 2.0f, 4.0f, GROUP_7);
    watch(7, GROUP_7);
    EXPECT_EQ(send(0x8030, 7, 8), 1u);
    EXPECT_EQ(get(t, st::active), 0u);
    EXPECT_EQ(get(t, st::remaining), 0.0f);
    EXPECT_EQ(send(0x802F, 7, 8), 1u);
    EXPECT_EQ(get(t, st::active), 1u);
    const float wait = get(t, st::remaining);
    EXPECT_GE(wait, 2.0f);
    EXPECT_LT(wait, 4.0f);
    EXPECT_EQ(send(0x802E, 7, 8), 1u);
    EXPECT_EQ(mine(), (std::vector<u32>{7}));
    EXPECT_EQ(send(0x8030, 7, 4), 1u) << "a body without the id";
    EXPECT_EQ(get(t, st::active), 1u);
    set(MSG, netmsg::payload, 0u);
    EXPECT_EQ(gcall<entry::element_handle_message>(ctx, MSG), 1u);
    EXPECT_EQ(get(t, st::active), 1u);
    EXPECT_EQ(send(0x802E, 99, 8), 1u);
    EXPECT_EQ(mine(), (std::vector<u32>{7}));
    EXPECT_EQ(send(0x8031, 7, 8), 0u) << "not a timer kind";
    // A second timer under a held id stays out.
    const u32 twin = timer(7, 1.0f, 1.0f);
    EXPECT_EQ(find(7), t);
    EXPECT_EQ(get(twin, st::remaining), 0.0f) << "not restarted";
}

// The record goes through a stream and back; a newer version reads its version word only; a
// name longer than the stream is skipped to the stream's end.
TEST_F(SectorTimersTest, StreamRecordRoundTrip) {
    const u32 t = timer(0xABCD, 1.5f, 2.5f, 6);
    set(t, st::event_id, u16{12});
    stream_test::make_memstream(MS, BUF, 0x100, false);
    gcall_virtual(ctx, t, st::WRITE, MS);
    const u32 written = get(MS, memstream::position);
    EXPECT_EQ(written, 27u);
    const u32 r = gcall<entry::cxx_operator_new>(ctx, st::size);
    gcall<entry::sector_timer_base_init>(ctx, r);
    EXPECT_EQ(get(r, st::min_interval), 3.0f);
    stream_test::make_memstream(MS, BUF, written, true);
    gcall_virtual(ctx, r, st::READ, MS);
    EXPECT_EQ(get(r, st::id), 0xABCDu);
    EXPECT_EQ(get(r, st::event_id), 12u);
    EXPECT_EQ(get(r, st::active), 1u);
    EXPECT_EQ(get(r, st::group_mask), 6u);
    EXPECT_EQ(get(r, st::min_interval), 1.5f);
    EXPECT_EQ(get(r, st::max_interval), 2.5f);
    EXPECT_EQ(get(r, st::remaining), 0.0f);
    wr32(BUF + 23, 1000);  // a name far past the stream
    stream_test::make_memstream(MS, BUF, written + 3, true);
    gcall_virtual(ctx, r, st::READ, MS);
    EXPECT_EQ(get(MS, memstream::position), written + 3);
    wr32(BUF, 2);
    set(r, st::id, 5u);
    stream_test::make_memstream(MS, BUF, written, true);
    gcall_virtual(ctx, r, st::READ, MS);
    EXPECT_EQ(get(MS, memstream::position), 4u);
    EXPECT_EQ(get(r, st::id), 5u);
}

// The level's sector data are read once per reset.
TEST_F(SectorTimersTest, SectorDataLoadOncePerReset) {
    // A sector file version nothing reads, then the dispatch data: one start point, no target.
    const u32 words[] = {0, 0, 1, 1, 77, 0, 0, 0, 0, 0, 0};
    for (u32 i = 0; i < 11; ++i) wr32(BUF + 4 * i, words[i]);
    stream_test::make_memstream(MS, BUF, 44, true);
    EXPECT_EQ(gcall<entry::bats_load_once>(ctx, MS), 1u);
    EXPECT_EQ(get(MS, memstream::position), 44u);
    EXPECT_EQ(get(entry::dispatch_anchor_list, dlist::count), 1u);
    stream_test::make_memstream(MS, BUF, 44, true);
    EXPECT_EQ(gcall<entry::bats_load_once>(ctx, MS), 0u);
    EXPECT_EQ(get(MS, memstream::position), 0u);
    EXPECT_EQ(get(entry::dispatch_anchor_list, dlist::count), 1u);
    gcall<entry::flow_support_b_stop>(ctx);
    stream_test::make_memstream(MS, BUF, 4, true);
    EXPECT_EQ(gcall<entry::bats_load_once>(ctx, MS), 1u);
}

// The module's timers are made once, timer A switched off and B on; an empty pool makes neither.
TEST_F(SectorTimersTest, ModuleTimersMadeOnce) {
    host(true);
    entry::objspatial_in_use.set(1);
    gcall<entry::sectors_update>(ctx, 0u);
    gcall<entry::sectors_update>(ctx, 0u);
    EXPECT_EQ(get(entry::sector_timer_list, dlist::count), 2u);
    const u32 a = find(TIMER_A), b = find(TIMER_B);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_EQ(get(a, st::active), 0u);
    EXPECT_EQ(get(b, st::active), 1u);
    EXPECT_EQ(get(a, st::group_mask), 8u);
    EXPECT_EQ(get(b, st::group_mask), 2u);
    EXPECT_EQ(get(b, st::min_interval), 100.0f);
    // With the flag the first timer is switched on (neither side has a standing target).
    gcall<entry::sectors_update>(ctx, 1u);
    EXPECT_EQ(get(a, st::active), 1u);
    gcall<entry::sectors_clear>(ctx);
    entry::flow_pool.set(0);
    gcall<entry::sectors_update>(ctx, 0u);
    EXPECT_EQ(get(entry::sector_timer_list, dlist::count), 0u);
}
}  // namespace sector_timers_test
