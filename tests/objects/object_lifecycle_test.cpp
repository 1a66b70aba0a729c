// Object life cycles at their guest entries: game objects and shared-root objects built on
// test classes whose virtual operations record what they are asked, with the real replication
// schedule, the real removed-id banks, the real spatial index and the real message pool and
// dispatch of a hosting machine (what they carry is recorded by tests/support/object_message_log.h),
// the real replication schemas (whose replicas of an object go when its id is released), the real
// timed events (whose records send messages) and the real name registry (whose definitions the
// level-start pass hands to the objects).
#include <algorithm>
#include <set>
#include <string>
#include <vector>
#include "game/objects/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/replication/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/objects/registry/registry.h"
#include "game/netlayer/replication/replication.h"
#include "tests/flow/registry_file.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/object_message_log.h"
#include "tests/support/net_resend.h"

namespace objects_object_lifecycle_test {

namespace {
using engine_test::fmt;

// A game-object test class: its table and the addresses its slots run at.
constexpr u32 GVT = 0x09200000u;
constexpr u32 GFN = 0x09200100u;  // the slot at byte offset k runs at GFN + k
// A shared-root test class: its own table (virtual-base offset 12 bytes before it), the root's
// table, and the construction table handed to the base constructors.
constexpr u32 SVT = 0x09201010u;
constexpr u32 SRVT = 0x09201100u;
constexpr u32 SCTAB = 0x09201200u;
constexpr u32 SFN = 0x09201300u;
constexpr u32 SHARED_ROOT_AT = 40;  // the root's offset inside a shared test object
constexpr u32 SHARED_SIZE = SHARED_ROOT_AT + 36;
// The timed event that waits 0.1 s, and the object every event record's message goes to.
constexpr u32 QUEUED_EVENT = 10, EVENT_TARGET = 7000;
// A word past the game-object fields: bit 0 answers updates_while_disabled, bit 1
// wants_session_sync.
constexpr u32 TEST_ANSWERS = gobj::size;
constexpr u32 GAME_SIZE = gobj::size + 4;

// The replication schema whose sending replicas stand for objects known to the network.
u32 g_schema = 0;
bool replicated(CpuContext& ctx, u32 id) { return g_schema != 0 && gcall<entry::net_sending_replica_find>(ctx, g_schema, id) != 0; }

void say(const std::string& s) { calls().push_back(s); }
std::string id_of(u32 root) { return std::to_string(get(root, oroot::id)); }
// An object that still has a network replica when it is destroyed says so.
std::string destroyed(CpuContext& ctx, u32 root) {
    return "destroy " + id_of(root) + (replicated(ctx, get(root, oroot::id)) ? " replicated" : "");
}

// Game-object slots.
void g_destroy(CpuContext& ctx, u32) {
    const u32 obj = ctx.a0();
    say(destroyed(ctx, obj));
    gcall<entry::object_dtor>(ctx, obj);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}
void g_update(CpuContext& ctx, u32) { say("update " + id_of(ctx.a0())); }
void g_activate(CpuContext& ctx, u32) { say("activate " + id_of(ctx.a0())); }
void g_deactivate(CpuContext& ctx, u32) { say("deactivate " + id_of(ctx.a0())); }
void g_on_activated(CpuContext& ctx, u32) { say("on_activated " + id_of(ctx.a0())); }
void g_on_deactivating(CpuContext& ctx, u32) { say("on_deactivating " + id_of(ctx.a0())); }
void g_level_start(CpuContext& ctx, u32) { say("level_start " + id_of(ctx.a0())); }
// The state writer, where every saved class keeps it (0x30): the level start never calls it.
void g_write_state(CpuContext& ctx, u32) { say("write_state " + id_of(ctx.a0())); }
constexpr u32 WRITE_STATE_SLOT = 0x30;
// The slot between the disabled objects' query and the session-sync query (0x40), which no
// broadcast asks: it answers the other way round from the session-sync query.
void g_between_queries(CpuContext& ctx, u32) { ctx.v0() = ((rd32(ctx.a0() + TEST_ANSWERS) >> 1) & 1u) ^ 1u; }
constexpr u32 BETWEEN_QUERIES_SLOT = 0x40;
// The class's game-type test, which the teamed base's refresh asks: every object belongs.
void g_still_valid(CpuContext& ctx, u32) {
    say("in game type " + id_of(ctx.a0()));
    ctx.v0() = 1;
}
void g_while_disabled(CpuContext& ctx, u32) { ctx.v0() = rd32(ctx.a0() + TEST_ANSWERS) & 1u; }
void g_session_sync(CpuContext& ctx, u32) { ctx.v0() = (rd32(ctx.a0() + TEST_ANSWERS) >> 1) & 1u; }

// Shared-root slots: the root's table reaches the object by the root's offset.
void s_destroy(CpuContext& ctx, u32) {
    const u32 obj = ctx.a0() - SHARED_ROOT_AT;
    say(destroyed(ctx, ctx.a0()));
    gcall<entry::shared_object_delete>(ctx, obj);
}
void s_destroy_own(CpuContext& ctx, u32) {
    const u32 obj = ctx.a0();
    say(destroyed(ctx, obj + SHARED_ROOT_AT));
    gcall<entry::shared_object_delete>(ctx, obj);
}
void s_remove(CpuContext& ctx, u32) { gcall<entry::shared_object_remove>(ctx, ctx.a0() - SHARED_ROOT_AT); }
void s_update(CpuContext& ctx, u32) { say("update " + id_of(ctx.a0())); }
void s_level_start(CpuContext& ctx, u32) { say("shared level_start " + id_of(ctx.a0() + SHARED_ROOT_AT)); }

// The real replication schedule: the node of the object `id` (0 for none) and its mark.
u32 sched_node(CpuContext& ctx, u32 id) { return gcall<entry::idset32_find>(ctx, u32{entry::replication_schedule}, id); }
bool scheduled(CpuContext& ctx, u32 id) { return sched_node(ctx, id) != 0; }
void unschedule(CpuContext& ctx, u32 obj) { gcall<entry::objmgr_idset_erase>(ctx, obj); }
// What the real dispatch delivered, noted in the call log as it arrives.
void note_sent(const object_message_log::Sent& m) {
    say(fmt("send kind %u to %u", m.kind, m.route) + fmt(" from %u type %u", m.id, m.flags) + fmt(" flags %u", m.bits));
}
// The class takes the definition the level-start pass found for it.
void bind_definition(CpuContext& ctx, u32) { say("resolve " + id_of(ctx.a0()) + fmt(" to %x", ctx.a1())); }
// The real removed-id banks: which of the two hold the id, and how many ids they hold.
// Each record is one word, the id.
bool removed(u32 id) {
    for (u32 i = 0; i < REMOVED_ID_BANK_COUNT; ++i) {
        const u32 t = entry::removed_id_banks + idtab::record_size * i;
        for (u32 k = 0; k < get(t, idtab::size); ++k)
            for (u32 n = rd32(get(t, idtab::buckets) + 4 * k); n != 0; n = get(n, idnode::next))
                if (get(n, idnode::deleted) == 0 && rd32(get(n, idnode::item)) == id) return true;
    }
    return false;
}
u32 removed_count() {
    return get(u32{entry::removed_id_banks}, idtab::count) + get(entry::removed_id_banks + idtab::record_size, idtab::count);
}

class ObjectLife : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        g_schema = 0;
        const std::pair<VOff, GuestFn> game_slots[] = {
            {VT_DESTROY, g_destroy},           {VT_REMOVE, object_destroy_later},
            {VT_HANDLE_MESSAGE, object_handle_base_message}, {VT_UPDATE, g_update},
            {VT_ACTIVATE, g_activate},         {VT_DEACTIVATE, g_deactivate},
            {VT_ON_ACTIVATED, g_on_activated}, {VT_ON_DEACTIVATING, g_on_deactivating},
            {VT_UPDATES_WHILE_DISABLED, g_while_disabled},
            {VT_WANTS_SESSION_SYNC, g_session_sync}, {VT_BIND_DEFINITION, bind_definition},
            {VT_STILL_VALID, g_still_valid}};
        for (const auto& [off, fn] : game_slots) {
            register_double(GFN + off.bytes, fn);
            put_word(GVT + off.bytes, GFN + off.bytes);
        }
        // The level-start notification, at the slot the tests' image gives for it, and the
        // state writer at its own.
        register_double(GFN + assumed_b::LEVEL_START_SLOT, g_level_start);
        put_word(GVT + assumed_b::LEVEL_START_SLOT, GFN + assumed_b::LEVEL_START_SLOT);
        register_double(GFN + WRITE_STATE_SLOT, g_write_state);
        put_word(GVT + WRITE_STATE_SLOT, GFN + WRITE_STATE_SLOT);
        register_double(GFN + BETWEEN_QUERIES_SLOT, g_between_queries);
        put_word(GVT + BETWEEN_QUERIES_SLOT, GFN + BETWEEN_QUERIES_SLOT);
        // The shared class: its own table's destroy and level-start slots, the root table's
        // destroy, remove and update slots.
        put_word(SVT - SHARED_ROOT_VBASE_BACK, SHARED_ROOT_AT);
        register_double(SFN, s_level_start);
        put_word(SVT + assumed_b::SHARED_LEVEL_START_SLOT, SFN);
        register_double(SFN + 0x40, s_destroy_own);
        put_word(SVT + VT_DESTROY.bytes, SFN + 0x40);
        const std::pair<u32, GuestFn> root_slots[] = {{VT_DESTROY.bytes, s_destroy}, {VT_REMOVE.bytes, s_remove},
                                                      {VT_UPDATE.bytes, s_update}};
        for (u32 i = 0; i < std::size(root_slots); ++i) {
            register_double(SFN + 4 + 4 * i, root_slots[i].second);
            put_word(SRVT + root_slots[i].first, SFN + 4 + 4 * i);
        }
        put_words(SCTAB, {SVT, SRVT});
    }

    // The start of a run: static initialisers, engine pools, the manager's init; the machine
    // hosts a session, so what the objects send goes through the real message pool and dispatch
    // to the recording host (objects-route messages to a listener under their id).
    void boot(CpuContext& ctx) {
        assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
        gcall<entry::objsets_static_init_fini_ctor>(ctx);
        gcall<entry::objmgr_static_init_fini_ctor>(ctx);
        gcall<entry::engine_pools_init>(ctx);
        gcall<entry::objmgr_init>(ctx);
        object_message_log::host_open(ctx, [&](u32 a, GuestFn f) { register_double(a, f); }, 16);
        object_message_log::g_also = note_sent;
        // The replication globals' start-up (its colour step is an image constant whose value is
        // not known) and one schema.
        entry::net_colour_step.set(0.5f);
        gcall<entry::net_replication_globals>(ctx, 1u, 0xFFFFu);
        g_schema = gcall<entry::cxx_operator_new>(ctx, netschema::record_size);
        gcall<entry::netschema_create>(ctx, g_schema, 111u, 9u, 4u, 64u);
        // The timed events: ids 0..199 in table 0 (the ranges are image constants whose values
        // are not known); id k's record sends kind 100 + k to EVENT_TARGET, at once, or after
        // 0.1 s for id QUEUED_EVENT.
        entry::event_range0_start.set(0);
        entry::event_range0_end.set(199);
        entry::event_range1_start.set(1000);
        entry::event_range1_end.set(1099);
        entry::event_chance_always.set(1.0f);
        entry::event_chance_scale.set(1.0f / 2147483648.0f);
        gcall<entry::event_dispatch_init>(ctx);
        const u32 d = entry::timed_event_dispatch;
        gcall<entry::event_table_alloc>(ctx, d, 20u);
        for (u32 i = 0; i < 20; ++i) {
            wr8(get(d, evtable::counts) + i, 0);
            wr32(get(d, evtable::lists) + 4 * i, 0);
        }
        for (const u32 id : {7u, 8u, 9u, QUEUED_EVENT}) {
            const u32 rec = gcall<entry::cxx_operator_new_array>(ctx, evrecord::size);
            guest_fill(rec, 0, evrecord::size);
            set(rec, evrecord::kind, (u16)(100 + id));
            set(rec, evrecord::target, EVENT_TARGET);
            set(rec, evrecord::delay, id == QUEUED_EVENT ? 0.1f : 0.0f);
            set(rec, evrecord::chance, 1.0f);
            wr8(get(d, evtable::counts) + id, 1);
            wr32(get(d, evtable::lists) + 4 * id, rec);
        }
        calls().clear();
    }
    // An object the network knows: a sending replica of the schema under its id.
    void replicate(CpuContext& ctx, u32 id) { net_resend::replica_add(ctx, g_schema, id); }
    // A timed event waiting for the frame's events step: its message is what the step sends.
    static void queue_event(CpuContext& ctx) {
        gcall<entry::event_fire_id>(ctx, u32{entry::timed_event_dispatch}, QUEUED_EVENT, 1u, 0.0f);
    }
    // The pool's free records (the messages it can still give out) as the objects meet it.
    u32 pool_free() { return get(u32{entry::net_msg_pool_record}, netpool::capacity) - get(u32{entry::net_msg_pool_record}, netpool::in_use); }
    // A game object of the test class: the base constructor, then the class's table and type.
    static u32 make_game(CpuContext& ctx, u32 id, u32 type = 0x8001, u32 answers = 0) {
        const u32 o = gcall<entry::cxx_operator_new>(ctx, GAME_SIZE);
        set(o, gobj::membership, 0xF0u);
        gcall<entry::object_base_ctor>(ctx, o, id);
        set(o, oroot::vtable, GVT);
        set(o, oroot::flags, get(o, oroot::flags) | type);
        wr32(o + TEST_ANSWERS, answers);
        return o;
    }
    // A shared-root object of the test class; id 999 takes the pending creation id.
    static u32 make_shared(CpuContext& ctx, u32 id, u32 type = 0x8002) {
        const u32 o = gcall<entry::cxx_operator_new>(ctx, SHARED_SIZE);
        const u32 root = o + SHARED_ROOT_AT;
        gcall<entry::object_root_ctor>(ctx, root);
        set(root, oroot::flags, get(root, oroot::flags) | type);
        set(o, sroot::flags, 0xFFu);
        if (id == OBJECT_ID_NONE) gcall<entry::object_virtual_ctor>(ctx, o, SCTAB);
        else gcall<entry::object_virtual_ctor_id>(ctx, o, SCTAB, id);
        return o;
    }
    static std::vector<u32> members(CpuContext& ctx, u32 lists, Flavour f) {
        std::vector<u32> seen;
        keyed_lists_walk(ctx, lists, f, [&](u32 o) { seen.push_back(o); });
        return seen;
    }
    static std::vector<std::string> take_calls() {
        std::vector<std::string> c = calls();
        calls().clear();
        return c;
    }
};
using Calls = std::vector<std::string>;
// What the queued event's record sends when the frame's events step runs it.
const std::string EVENTS = "send kind 110 to 7000 from 1 type 0 flags 0";

TEST_F(ObjectLife, StaticInitialisersBuildTheTablesAndColours) {
    run([&](CpuContext& ctx) {
        put_words(entry::object_spatial_index, {0x1234, 5, 9, 3, 11, 12, 13});
        put_word(entry::game_objects + 8, 4);  // a stale walk counter is cleared
        set(entry::replication_schedule, idset::members, 3u);  // and a stale schedule
        put_word(entry::replication_schedule, 0x09300000u);
        assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
        gcall<entry::objsets_static_init_fini_ctor>(ctx);
        gcall<entry::objmgr_static_init_fini_ctor>(ctx);
        for (u32 t : {entry::game_objects_by_id, entry::shared_objects_by_id, entry::session_sync_objects,
                      entry::removed_id_banks, entry::removed_id_banks + idtab::record_size}) {
            EXPECT_EQ(get(t, idtab::size), 32u) << std::hex << t;
            EXPECT_NE(get(t, idtab::buckets), 0u);
        }
        EXPECT_EQ(get(entry::game_objects, klists::walks), 0u);
        EXPECT_EQ(get(entry::object_spatial_index, ospatial::nodes), 0u);
        EXPECT_EQ(get(entry::object_spatial_index, ospatial::node_count), 0u);
        EXPECT_EQ(get(entry::object_spatial_index, ospatial::build_stamp), 11u);  // init clears stamps
        EXPECT_TRUE(calls().empty());
        EXPECT_EQ(get(entry::replication_schedule, idset::members), 0u) << "the schedule is cleared";
        EXPECT_EQ(rd32(entry::replication_schedule), 0u);
        EXPECT_FLOAT_EQ(rdf(entry::objsets_colours + 4), 108.0f / 255.0f);
        EXPECT_FLOAT_EQ(rdf(entry::objmgr_colours + 20), 47.0f / 255.0f);
        gcall<entry::objmgr_init>(ctx);
        EXPECT_EQ(get(entry::object_spatial_index, ospatial::build_stamp), 0u);
        EXPECT_EQ(get(entry::object_spatial_index, ospatial::refit_count), 0u);

        // A game object lives in the tables; at exit the tables are emptied and freed.
        gcall<entry::engine_pools_init>(ctx);
        make_game(ctx, 40);
        gcall<entry::objmgr_static_init_fini>(ctx, 1u, 0x1234u);  // another priority: nothing
        gcall<entry::objsets_static_init_fini_dtor>(ctx);
        gcall<entry::objmgr_static_init_fini_dtor>(ctx);
        EXPECT_EQ(get(entry::game_objects_by_id, idtab::count), 0u);
    });
}

TEST_F(ObjectLife, GameObjectsAreBornDisabledWithFreshIdsAndLeaveEverySetWhenDeleted) {
    run([&](CpuContext& ctx) {
        boot(ctx);
        const u32 a = make_game(ctx, OBJECT_ID_NONE);
        const u32 b = make_game(ctx, 5);
        EXPECT_EQ(get(a, oroot::id), OBJECT_ID_FIRST);
        EXPECT_EQ(get(b, oroot::id), 5u);
        EXPECT_EQ(entry::next_object_id.get(), OBJECT_ID_FIRST + 1);
        EXPECT_EQ(get(a, gobj::membership), 0xF0u);
        EXPECT_EQ(get(a, oroot::flags), oroot::ACTIVE | 0x8001u);  // active, not initialised
        EXPECT_EQ(get(a, gobj::link_count), 0);
        EXPECT_EQ(id_table_find(entry::game_objects_by_id, 5, true, Flavour::game), b);
        EXPECT_EQ(members(ctx, entry::game_objects, Flavour::game), (std::vector<u32>{b, a}));
        EXPECT_TRUE(scheduled(ctx, 5));
        EXPECT_EQ(gcall<entry::objmgr_is_disabled>(ctx, b), 1u);

        gcall<entry::object_set_enabled>(ctx, b, 1u);
        EXPECT_EQ(gcall<entry::objmgr_is_disabled>(ctx, b), 0u);
        gcall<entry::object_set_enabled>(ctx, b, 0u);
        gcall<entry::object_set_enabled>(ctx, b, 0u);
        EXPECT_EQ(members(ctx, entry::disabled_objects, Flavour::game), (std::vector<u32>{b, a}));

        // b holds links; its removal waits for the frame's deletion pass.
        const u32 links = gcall<entry::cxx_operator_new_array>(ctx, 8u);
        set(b, gobj::links, links);
        set(b, gobj::link_count, 2);
        replicate(ctx, 5);
        calls().clear();
        gcall_virtual(ctx, b, VT_REMOVE);
        gcall_virtual(ctx, b, VT_REMOVE);
        EXPECT_EQ(entry::delete_queue_count.get(), 1u);
        EXPECT_TRUE(calls().empty());
        queue_event(ctx);
        entry::frame_time.set(0.25f);
        gcall<entry::objmgr_frame_update>(ctx);
        EXPECT_EQ(take_calls(), (Calls{EVENTS, "destroy 5 replicated"}));
        EXPECT_FALSE(replicated(ctx, 5)) << "the id was released after the destroy";
        EXPECT_EQ(entry::delete_queue_count.get(), 0u);
        EXPECT_EQ(id_table_find(entry::game_objects_by_id, 5, false, Flavour::game), 0u);
        EXPECT_EQ(get(entry::game_objects_by_id, idtab::count), 1u);
        EXPECT_EQ(members(ctx, entry::game_objects, Flavour::game), (std::vector<u32>{a}));
        EXPECT_EQ(members(ctx, entry::disabled_objects, Flavour::game), (std::vector<u32>{a}));
        EXPECT_FALSE(scheduled(ctx, 5));

        // The destructor erases from the session-sync table only objects the schedule lacked.
        const u32 c = make_game(ctx, 6), d = make_game(ctx, 7);
        id_table_insert(ctx, entry::session_sync_objects, c, Flavour::game);
        id_table_insert(ctx, entry::session_sync_objects, d, Flavour::game);
        unschedule(ctx, c);
        gcall<entry::object_dtor>(ctx, c);
        gcall<entry::object_dtor>(ctx, d);
        EXPECT_EQ(id_table_find(entry::session_sync_objects, 6, false, Flavour::game), 0u);
        EXPECT_EQ(id_table_find(entry::session_sync_objects, 7, false, Flavour::game), d);
        EXPECT_EQ(get(c, oroot::vtable), entry::object_root_vtable);
        EXPECT_EQ(get(c, REPLICATED_SUB_VTABLE), entry::replicated_sub_base_vtable);
    });
}

TEST_F(ObjectLife, StateBitsTurnIntoActivateAndDeactivateCalls) {
    struct Step { char bit; u32 on; };  // 's' state bit, 'g' gate bit
    struct Case { std::vector<Step> steps; Calls want; };
    const Case cases[] = {
        {{{'s', 1}}, {"activate 9"}},
        {{{'s', 1}, {'s', 0}}, {"activate 9", "on_deactivating 9", "deactivate 9"}},
        {{{'s', 1}, {'s', 0}, {'s', 0}}, {"activate 9", "on_deactivating 9", "deactivate 9"}},
        {{{'s', 0}, {'s', 1}}, {"deactivate 9", "activate 9", "on_activated 9"}},
        {{{'g', 0}}, {}},
        {{{'g', 0}, {'s', 1}}, {"deactivate 9"}},
        {{{'s', 1}, {'g', 0}, {'g', 1}}, {"activate 9", "on_deactivating 9", "deactivate 9", "activate 9", "on_activated 9"}},
        {{{'s', 0}, {'g', 0}}, {"deactivate 9"}},  // not active before or after: nothing more
    };
    run([&](CpuContext& ctx) {
        const u32 r = 0x09203000u;
        for (const Case& k : cases) {
            put_word(r + oroot::flags.offset, 0xABC91234u);
            gcall<entry::object_root_ctor>(ctx, r);
            EXPECT_EQ(get(r, oroot::flags), 0xABC60000u);
            EXPECT_EQ(get(r, oroot::vtable), entry::object_root_vtable);
            EXPECT_EQ(get(r, oroot::id), OBJECT_ID_NONE);
            set(r, oroot::vtable, GVT);
            set(r, oroot::id, 9u);
            calls().clear();
            for (const Step& s : k.steps) {
                if (s.bit == 's') gcall<entry::object_set_state_bit>(ctx, r, s.on | 0x100u);
                else gcall<entry::object_set_gate_bit>(ctx, r, s.on);
            }
            EXPECT_EQ(calls(), k.want) << k.steps.size() << " steps, first " << k.steps[0].bit << k.steps[0].on;
            EXPECT_TRUE(get(r, oroot::flags) & oroot::STATE_INIT || k.steps.back().bit == 'g');
        }
        // The refresh runs the teamed base's game-type test, then renews the state bit.
        set(r, oroot::flags, oroot::ACTIVE);
        calls().clear();
        gcall<entry::object_state_bit_refresh>(ctx, r);
        EXPECT_EQ(calls(), (Calls{"in game type 9", "activate 9"}));
    });
}

TEST_F(ObjectLife, BaseMessagesChangeStateRemoveAndTellTheNetwork) {
    run([&](CpuContext& ctx) {
        boot(ctx);
        const u32 o = make_game(ctx, 21);
        object_message_log::listen(ctx, 21);  // where an objects-route message from 21 arrives
        set(o, oroot::flags, get(o, oroot::flags) | oroot::STATE_INIT);
        const u32 free_before = pool_free();
        const u32 m = 0x09204000u;
        struct Case { u16 kind; u32 handled; u32 state_on; };
        for (const Case& k : {Case{3, 1, 1}, Case{4, 1, 0}, Case{5, 0, 0}, Case{3, 1, 1}}) {
            set(m, netmsg::kind, k.kind);
            EXPECT_EQ(gcall<entry::object_handle_state_message>(ctx, o, m), k.handled) << k.kind;
            EXPECT_EQ((get(o, oroot::flags) & oroot::STATE_ON) != 0, k.state_on != 0) << k.kind;
        }
        EXPECT_EQ(gcall<entry::object_handle_state_message>(ctx, o, 0u), 0u);

        // Through the class's handler the teamed base's open gate passes every kind to the state
        // handler: kind 9 is not taken; kind 2 destroys and broadcasts.
        calls().clear();
        set(m, netmsg::kind, (u16)9);
        EXPECT_EQ(gcall_virtual(ctx, o, VT_HANDLE_MESSAGE, m), 0u);
        set(m, netmsg::kind, (u16)2);
        EXPECT_EQ(gcall_virtual(ctx, o, VT_HANDLE_MESSAGE, m), 1u);
        EXPECT_EQ(take_calls(), (Calls{"send kind 2 to 2 from 21 type 32769 flags 1"}));
        EXPECT_TRUE(get(o, oroot::flags) & oroot::REMOVING);
        EXPECT_EQ(entry::delete_queue_count.get(), 1u);
        EXPECT_EQ(pool_free(), free_before) << "the broadcast went back to the pool";

        // An empty pool still removes, but sends nothing.
        const u32 p = make_game(ctx, 22);
        object_message_log::listen(ctx, 22);
        net_message_pool_open(0);
        gcall<entry::object_msg2_apply_and_post>(ctx, p);
        EXPECT_TRUE(calls().empty());
        EXPECT_EQ(entry::delete_queue_count.get(), 2u);
        net_message_pool_open(16);

        // Sending on an object's behalf (a message of the pool, given back after the send):
        // 999 addresses the sender; a set type id stays.
        gcall<entry::object_send_message>(ctx, o, gcall<entry::netmsg_acquire>(ctx, 2u, 0u, 0u, 0u), OBJECT_ID_NONE);
        gcall<entry::object_send_message>(ctx, o, gcall<entry::netmsg_acquire>(ctx, 2u, 0u, 77u, 0u), 300u);
        EXPECT_EQ(take_calls(), (Calls{"send kind 2 to 21 from 21 type 32769 flags 0",
                                       "send kind 2 to 300 from 21 type 77 flags 0"}));
        EXPECT_EQ(pool_free(), 16u) << "each sent message went back to the pool";
    });
}

TEST_F(ObjectLife, LinksFireTheirEventsAndStateLinksBroadcast) {
    run([&](CpuContext& ctx) {
        boot(ctx);
        const u32 o = make_game(ctx, 31, 0x8001, 2u);  // wants session sync
        const u32 q = make_game(ctx, 32, 0x8001, 0u);
        object_message_log::listen(ctx, 31);
        object_message_log::listen(ctx, 32);
        const u32 links = gcall<entry::cxx_operator_new_array>(ctx, 16u);
        put_words(links, {1u | 7u << 16, 2u | 8u << 16, 1u | 0xFFFFu << 16, 0u | 9u << 16});
        set(o, gobj::links, links);
        set(o, gobj::link_count, 4);
        gcall<entry::object_fire_links>(ctx, o, 1u);
        EXPECT_EQ(take_calls(), (Calls{"send kind 107 to 7000 from 31 type 0 flags 0"}));
        EXPECT_EQ(get(u32{entry::timed_event_dispatch}, evdispatch::queued), 0u) << "no extra delay: sent at once";
        gcall<entry::object_fire_links>(ctx, o, 0x10001u);  // the key is compared as a full word
        EXPECT_TRUE(take_calls().empty());

        gcall<entry::object_fire_links_on>(ctx, o);
        EXPECT_EQ(take_calls(), (Calls{"send kind 109 to 7000 from 31 type 0 flags 0", "send kind 3 to 2 from 31 type 32769 flags 1"}));
        gcall<entry::object_fire_links_off>(ctx, o);
        EXPECT_EQ(take_calls(), (Calls{"send kind 107 to 7000 from 31 type 0 flags 0", "send kind 4 to 2 from 31 type 32769 flags 1"}));
        EXPECT_EQ(get(o, oroot::flags) & oroot::STATE_INIT, 0u);  // the sender's bits are untouched

        // No sync wanted: links only. Negative counts fire nothing.
        set(q, gobj::links, links);
        set(q, gobj::link_count, 4);
        gcall<entry::object_fire_links_on>(ctx, q);
        EXPECT_EQ(take_calls(), (Calls{"send kind 109 to 7000 from 32 type 0 flags 0"}));
        set(q, gobj::link_count, -1);
        gcall<entry::object_fire_links>(ctx, q, 1u);
        EXPECT_TRUE(calls().empty());
    });
}

TEST_F(ObjectLife, SharedRootObjectsTakeIdsJoinTheUpdateSetAndTearDownTheirRoot) {
    run([&](CpuContext& ctx) {
        boot(ctx);
        entry::creating_object_id.set(1234);
        const u32 a = make_shared(ctx, OBJECT_ID_NONE);
        const u32 b = make_shared(ctx, OBJECT_ID_NONE);
        const u32 c = make_shared(ctx, 77);
        const u32 ra = a + SHARED_ROOT_AT;
        EXPECT_EQ(get(ra, oroot::id), 1234u);
        EXPECT_EQ(get(b + SHARED_ROOT_AT, oroot::id), OBJECT_ID_NONE);
        EXPECT_EQ(get(c + SHARED_ROOT_AT, oroot::id), 77u);
        EXPECT_EQ(entry::creating_object_id.get(), OBJECT_ID_NONE);
        EXPECT_EQ(get(a, sroot::flags), 0xFEu);
        EXPECT_EQ(get(ra, oroot::vtable), SRVT);
        EXPECT_EQ(get(ra, oroot::flags) & (oroot::STATE_ON | oroot::STATE_INIT), oroot::STATE_ON | oroot::STATE_INIT);
        EXPECT_EQ(id_table_find(entry::shared_objects_by_id, 1234, true, Flavour::shared), a);
        EXPECT_EQ(get(entry::shared_objects_by_id, idtab::count), 3u);  // 999 is entered too
        EXPECT_EQ(members(ctx, entry::shared_objects, Flavour::shared).size(), 3u);

        // Deactivate remembers update-set membership; activate restores it.
        gcall<entry::objmgr_update_set_add>(ctx, a);
        gcall<entry::objmgr_update_set_remove_flagged>(ctx, a);
        EXPECT_EQ(get(a, sroot::flags) & 1u, 1u);
        EXPECT_TRUE(members(ctx, entry::update_objects, Flavour::shared).empty());
        gcall<entry::objmgr_update_set_add_flagged>(ctx, a);
        EXPECT_EQ(members(ctx, entry::update_objects, Flavour::shared), (std::vector<u32>{a}));
        gcall<entry::objmgr_update_set_remove_flagged>(ctx, a);
        gcall<entry::objmgr_update_set_remove_flagged>(ctx, a);
        EXPECT_EQ(get(a, sroot::flags) & 1u, 0u);
        gcall<entry::objmgr_update_set_add_flagged>(ctx, a);
        EXPECT_TRUE(members(ctx, entry::update_objects, Flavour::shared).empty());

        // Removal in a networked session records the id; the pass deletes through the root.
        gcall<entry::objmgr_update_set_add>(ctx, a);
        entry::net_session_networked.set(1);
        replicate(ctx, 1234);
        calls().clear();
        gcall_virtual(ctx, ra, VT_REMOVE);
        EXPECT_TRUE(removed(1234));
        EXPECT_EQ(removed_count(), 1u);
        gcall<entry::objmgr_update_objects>(ctx, entry::update_objects, entry::disabled_objects);
        EXPECT_TRUE(take_calls().empty());  // marked objects are not updated
        gcall<entry::objmgr_delete_pass_entry>(ctx);
        EXPECT_EQ(take_calls(), (Calls{"destroy 1234 replicated"}));
        EXPECT_FALSE(replicated(ctx, 1234)) << "the id was released after the destroy";
        EXPECT_EQ(removed_count(), 1u) << "the id recorded again is held once";
        EXPECT_EQ(id_table_find(entry::shared_objects_by_id, 1234, false, Flavour::shared), 0u);
        EXPECT_EQ(members(ctx, entry::shared_objects, Flavour::shared).size(), 2u);
        EXPECT_TRUE(members(ctx, entry::update_objects, Flavour::shared).empty());

        // The complete-object destructor leaves the sets and takes the root down in place.
        const u32 rb = b + SHARED_ROOT_AT;
        gcall<entry::objmgr_update_set_add>(ctx, b);
        gcall<entry::shared_object_dtor>(ctx, b);
        EXPECT_TRUE(take_calls().empty());
        EXPECT_TRUE(removed(OBJECT_ID_NONE));
        EXPECT_EQ(removed_count(), 2u);
        EXPECT_EQ(get(b, sroot::vtable), entry::shared_root_vtable);
        EXPECT_EQ(get(rb, oroot::vtable), entry::object_root_vtable);  // the root destructor ran last
        EXPECT_EQ(get(rb, SHARED_ROOT_SUB_VTABLE), entry::replicated_sub_base_vtable);
        EXPECT_EQ(members(ctx, entry::shared_objects, Flavour::shared), (std::vector<u32>{c}));
        EXPECT_TRUE(members(ctx, entry::update_objects, Flavour::shared).empty());
        EXPECT_EQ(get(entry::shared_objects_by_id, idtab::count), 1u);

        // Outside a networked session nothing is recorded.
        entry::net_session_networked.set(0);
        replicate(ctx, 77);
        gcall<entry::object_virtual_dtor>(ctx, c, SCTAB);
        EXPECT_TRUE(take_calls().empty());
        EXPECT_FALSE(replicated(ctx, 77)) << "the destructor released the id";
        EXPECT_FALSE(removed(77));
        EXPECT_EQ(removed_count(), 2u);
    });
}

TEST_F(ObjectLife, UpdateWalkAndLevelStartPasses) {
    run([&](CpuContext& ctx) {
        boot(ctx);
        const u32 a = make_game(ctx, 51, 0x8001, 1u);  // updated while disabled
        const u32 b = make_game(ctx, 52, 0x8001, 0u);
        const u32 c = make_game(ctx, 53, 0x8003, 1u);
        // Each game object names its definition in the name registry (55 is not there).
        constexpr u32 CATEGORY = 0x5EF0001u;
        flow_registry::RegistryFile f;
        f.start(1).type(CATEGORY, 3).entry(51, 0).entry(52, 0).entry(53, 0);
        flow_registry::load(ctx, f);
        for (const u32 o : {a, b, c}) {
            set(o, oroot::ref_category, CATEGORY);
            set(o, oroot::ref_name, get(o, oroot::id));
        }
        const auto def = [&](u32 name) { return fmt("%x", flow_registry::find(ctx, CATEGORY, name)); };
        for (const u32 name : {51u, 52u, 53u}) ASSERT_NE(flow_registry::find(ctx, CATEGORY, name), 0u) << name;
        ASSERT_EQ(flow_registry::find(ctx, CATEGORY, 55), 0u);
        const u32 s = make_shared(ctx, 60);
        gcall<entry::objmgr_update_set_add>(ctx, s);
        gcall<entry::object_set_enabled>(ctx, c, 1u);  // enabled objects are not walked here

        struct Case { u32 host; Calls want; };
        for (const Case& k : {Case{1, {"update 51", "update 60"}}, Case{0, {"update 60"}}}) {
            entry::net_host_handler.set(k.host);
            calls().clear();
            gcall<entry::objmgr_update_objects>(ctx, entry::update_objects, entry::disabled_objects);
            EXPECT_EQ(calls(), k.want) << k.host;
        }

        // The level-start passes visit every listed object, marked or not, in type order.
        gcall<entry::object_destroy_later>(ctx, a);
        calls().clear();
        gcall<entry::objmgr_resolve_all>(ctx);
        gcall<entry::objmgr_level_start_game_objects>(ctx);
        gcall<entry::objmgr_level_start_shared_objects>(ctx);
        EXPECT_EQ(take_calls(), (Calls{"resolve 52 to " + def(52), "resolve 51 to " + def(51), "resolve 53 to " + def(53),
                                       "level_start 52", "level_start 51", "level_start 53", "shared level_start 60"}));
        // Where the image gives no slot for the notifications, the passes stop naming it.
        entry::game_object_level_start_slot.set(guest_unknown_mark<u32>());
        entry::shared_object_level_start_slot.set(guest_unknown_mark<u32>());
        EXPECT_EQ(fatal_message_of([&] { gcall<entry::objmgr_level_start_game_objects>(ctx); }),
                  "constant: game_object_level_start_slot is read, but its value in the game image is not known yet");
        EXPECT_EQ(fatal_message_of([&] { gcall<entry::objmgr_level_start_shared_objects>(ctx); }),
                  "constant: shared_object_level_start_slot is read, but its value in the game image is not known yet");
        assumed_b_objects_stand_in();
        // An object whose definition the registry lacks is handed nothing.
        set(b, oroot::ref_name, 55u);
        gcall<entry::objmgr_resolve_all>(ctx);
        EXPECT_EQ(take_calls(), (Calls{"resolve 51 to " + def(51), "resolve 53 to " + def(53)}));

        // The frame step: events, the walk (a is marked: not updated), deletion, bank rotation.
        // The banks' timer counts this frame's time (far below the rotation period).
        entry::net_host_handler.set(1);
        entry::net_session_networked.set(1);
        entry::frame_time.set(0.25f);
        entry::removed_id_timer.set(0.5f);
        replicate(ctx, 51);
        queue_event(ctx);
        gcall<entry::objmgr_frame_update>(ctx);
        EXPECT_EQ(take_calls(), (Calls{EVENTS, "update 60", "destroy 51 replicated"}));
        EXPECT_FALSE(replicated(ctx, 51));
        EXPECT_EQ(entry::removed_id_timer.get(), 0.75f) << "the banks ticked";
        EXPECT_EQ(entry::removed_id_bank.get(), 0u) << "no rotation";
        queue_event(ctx);
        gcall<entry::objmgr_events_entry>(ctx);
        EXPECT_EQ(take_calls(), (Calls{EVENTS}));
    });
}

TEST_F(ObjectLife, ResetDestroysEverythingAndRestartsTheIdCounter) {
    run([&](CpuContext& ctx) {
        boot(ctx);
        const u32 a = make_game(ctx, OBJECT_ID_NONE);
        make_game(ctx, OBJECT_ID_NONE);
        make_shared(ctx, 70);
        id_table_insert(ctx, entry::session_sync_objects, a, Flavour::game);
        put_words(entry::object_spatial_index + 16, {4, 5, 6});
        // A built index: a node array of the heap, counts and a stack depth.
        const u32 nodes = gcall<entry::cxx_operator_new_array>(ctx, 64u);
        put_words(entry::object_spatial_index, {nodes, 2, 3, 4});
        entry::net_session_networked.set(1);
        entry::removed_id_timer.set(3.0f);
        entry::removed_id_bank.set(1);
        gcall<entry::removed_id_record>(ctx, 500u);
        ASSERT_TRUE(removed(500));
        calls().clear();
        gcall<entry::objmgr_reset>(ctx);
        const Calls c = take_calls();
        EXPECT_EQ(std::count_if(c.begin(), c.end(), [](const std::string& s) { return s.rfind("destroy", 0) == 0; }), 3);
        // The banks were flushed (the id recorded before is gone, and so is any the destroys
        // recorded in this networked session), and the index was released.
        EXPECT_EQ(removed_count(), 0u);
        EXPECT_EQ(entry::removed_id_timer.get(), 0.0f);
        EXPECT_EQ(entry::removed_id_bank.get(), 0u);
        const std::vector<u32> live = heap_live_blocks();
        EXPECT_FALSE(std::binary_search(live.begin(), live.end(), nodes)) << "the index's nodes went back";
        for (u32 w = 0; w < 4; ++w) EXPECT_EQ(rd32(entry::object_spatial_index + 4 * w), 0u) << "nodes, counts and depth cleared, word " << w;
        EXPECT_EQ(get(entry::replication_schedule, idset::members), 0u) << "the schedule is cleared";
        EXPECT_FALSE(scheduled(ctx, OBJECT_ID_FIRST));
        EXPECT_EQ(entry::objmgr_clearing.get(), 0u);
        EXPECT_EQ(entry::next_object_id.get(), OBJECT_ID_FIRST);
        EXPECT_EQ(get(entry::session_sync_objects, idtab::count), 0u);
        EXPECT_EQ(get(entry::object_spatial_index, ospatial::frame_stamp), 0u);
        EXPECT_TRUE(members(ctx, entry::game_objects, Flavour::game).empty());
        EXPECT_TRUE(members(ctx, entry::shared_objects, Flavour::shared).empty());
        EXPECT_EQ(get(make_game(ctx, OBJECT_ID_NONE), oroot::id), OBJECT_ID_FIRST);
    });
}

TEST_F(ObjectLife, LeavingPlayRemembersTheSetsAndRestoreReturnsThem) {
    run([&](CpuContext& ctx) {
        boot(ctx);
        // Disabled, with an unmarked schedule entry: bits 0, 1 and 2.
        const u32 a = make_game(ctx, 81);
        gcall<entry::object_sets_save_and_leave>(ctx, a);
        EXPECT_EQ(get(a, gobj::membership), 0xF7u);
        EXPECT_EQ(gcall<entry::objmgr_is_disabled>(ctx, a), 0u);
        EXPECT_FALSE(scheduled(ctx, 81));
        gcall<entry::object_sets_restore>(ctx, a);
        EXPECT_EQ(gcall<entry::objmgr_is_disabled>(ctx, a), 1u);
        EXPECT_TRUE(take_calls().empty());
        ASSERT_TRUE(scheduled(ctx, 81)) << "back in the schedule, unmarked";
        EXPECT_EQ(get(sched_node(ctx, 81), idset::mark), idset::MARK_NONE);
        EXPECT_EQ(get(a, gobj::membership), 0xF7u);

        // Enabled, only in the session-sync table: bit 1 without bit 2; comes back marked.
        const u32 b = make_game(ctx, 82);
        gcall<entry::object_set_enabled>(ctx, b, 1u);
        unschedule(ctx, b);
        id_table_insert(ctx, entry::session_sync_objects, b, Flavour::game);
        set(b, gobj::membership, 0xF5u);
        EXPECT_EQ(gcall<entry::objmgr_in_schedule>(ctx, b), 1u);
        gcall<entry::object_sets_save_and_leave>(ctx, b);
        EXPECT_EQ(get(b, gobj::membership), 0xF2u);
        gcall<entry::object_sets_restore>(ctx, b);
        EXPECT_TRUE(take_calls().empty());
        ASSERT_TRUE(scheduled(ctx, 82)) << "back in the schedule, marked";
        EXPECT_EQ(get(sched_node(ctx, 82), idset::mark), idset::MARK_BURST);
        EXPECT_EQ(gcall<entry::objmgr_is_disabled>(ctx, b), 0u);

        // In neither: bit 1 cleared, bit 2 kept; restore adds nothing. A marked schedule entry
        // or a removed session-sync object are seen as the schedule says.
        const u32 c = make_game(ctx, 83);
        unschedule(ctx, c);
        set(c, gobj::membership, 0x06u);
        gcall<entry::object_sets_save_and_leave>(ctx, c);
        EXPECT_EQ(get(c, gobj::membership), 0x05u);
        gcall<entry::object_sets_restore>(ctx, c);
        EXPECT_TRUE(take_calls().empty());
        EXPECT_FALSE(scheduled(ctx, 83)) << "restore adds nothing";
        id_table_insert(ctx, entry::session_sync_objects, c, Flavour::game);
        set(c, oroot::flags, get(c, oroot::flags) | oroot::REMOVING);
        EXPECT_EQ(gcall<entry::objmgr_in_schedule>(ctx, c), 0u);
        gcall<entry::objmgr_idset_mark>(ctx, u32{entry::replication_schedule}, c);
        set(sched_node(ctx, 83), idset::mark, 2u);
        EXPECT_EQ(gcall<entry::objmgr_in_schedule>(ctx, c), 1u);
    });
}

// The object manager's sets lie one after another in its block of the image: the id tables of 24
// bytes, the set headers of 12, the update set being the header after the shared objects' one
// (not a record of its own outside the image).
TEST(ObjectManagerBlock, TheUpdateSetFollowsTheSharedObjectsSet) {
    EXPECT_EQ(entry::game_objects, entry::game_objects_by_id + idtab::record_size);
    EXPECT_EQ(entry::disabled_objects, entry::game_objects + klists::size);
    EXPECT_EQ(entry::shared_objects_by_id, entry::disabled_objects + klists::size);
    EXPECT_EQ(entry::update_objects, entry::shared_objects_by_id + idtab::record_size + klists::size);
}
}  // namespace

}  // namespace objects_object_lifecycle_test
