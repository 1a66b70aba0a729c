// The two object bases at their guest entries: the teamed base's team word (the image's team
// mask put in place as the image holds it), its save block over real memory streams, the
// teamed handler and the world-side root's gate filter on open and closed gates (the gate's
// class table holds the image's entries of its open and close operations), closing and opening
// a world-side object that stands in the real update set, active-object table and id tables,
// and the bases' destructors and gate switches.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "game/engine/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameplay/entries.h"
#include "game/hud/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/objects/registry/registry.h"
#include "game/objects/teamed_base.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/replicated.h"
#include "game/replicated/base/world_object.h"
#include "game/simulation/sim_body.h"
#include "game/simulation/sim_records.h"
#include "tests/engine/stream_fixture.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/image_table.h"
#include "tests/support/net_resend.h"
#include "tests/support/assumed_c_image_data.h"

namespace objects_object_bases_unit_test {
namespace {

constexpr u32 S = 0x09500000u;
constexpr u32 OBJ = S, OTHER = S + 0x100, MSG = S + 0x200, MS = S + 0x300, BUF = S + 0x400;
// A test class's table (its removal at 0x08) and the address its removal runs at.
constexpr u32 VT = S + 0x800, FN_REMOVE = S + 0x900;
// A world-side object: its own part first, the root with the gate ROOT_AT bytes in, its table
// (both virtual-base offsets name the root), the root's table (the presence test at 0x38), and
// the body handle with its body.
constexpr u32 WORLD = S + 0x1000, ROOT_AT = 64, ROOT = WORLD + ROOT_AT, GATE = ROOT + robj::GATE_AT;
constexpr u32 WVT = S + 0x1200, RVT = S + 0x1300, FN_IN_PLAY = S + 0x1400;
constexpr u32 HANDLE = S + 0x1800, BODY = S + 0x1900;
constexpr u32 WORLD_ID = 5000;

u32 g_removals = 0;
u32 g_in_play = 1;
class ObjectBases : public StreamFixture {
protected:
    void SetUp() override {
        StreamFixture::SetUp();
        use_real_heap();
        g_removals = 0;
        g_in_play = 1;
        put_word(VT + 0x08, FN_REMOVE);
        register_double(FN_REMOVE, [](CpuContext&, u32) { ++g_removals; });
        // The gate's class table as the image holds it: its open and close operations.
        image_table_put(entry::replica_gate_vtable + 0x0C, {(u32)replica_gate_filter_label::at_08AD7F88,
                                                            (u32)replica_gate_filter_label::at_08AD8508});
    }
    // A teamed object built by its base constructor under the mode flags, in a test class.
    u32 teamed(u32 at, u32 mode_flags = 0) {
        guest_fill(at, 0, tbase::size);
        gcall<entry::mode_flags_set>(ctx, mode_flags);
        gcall<entry::replicated_layer_ctor>(ctx, at);
        set(at, oroot::vtable, VT);
        return at;
    }
    void team_mask_put(u32 mask) { image_table_put(entry::team_mask.addr, {mask}); }
    u32 message(u16 kind) {
        guest_fill(MSG, 0, netmsg::record_size);
        set(MSG, netmsg::kind, kind);
        return MSG;
    }
    // A read-only stream over the words.
    void words_stream(const std::vector<u32>& words) {
        u32 at = BUF;
        for (const u32 w : words) wr32(at, w), at += 4;
        stream_test::make_memstream(MS, BUF, at - BUF, true);
    }
    u32 stream_position() { return get(MS, memstream::position); }
    u32 gate_of(u32 obj) { return obj + tbase::GATE_AT; }

    // The world-side object, registered where the world's own code puts it: the world and
    // active-object tables, the shared objects' id table and the update set, list A; its body
    // enabled or not.
    void world_make(bool body_enabled) {
        gcall<entry::engine_pools_init>(ctx);
        assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
        gcall<entry::objsets_static_init_fini_ctor>(ctx);
        assumed_c_image_data_stand_in();
        gcall<entry::world_object_statics_ctor>(ctx);
        guest_fill(WORLD, 0, ROOT_AT + robj::size);
        put_word(WVT - SHARED_ROOT_VBASE_BACK, ROOT_AT);
        put_word(WVT - ID_VBASE_BACK, ROOT_AT);
        put_word(RVT + 0x38, FN_IN_PLAY);
        register_double(FN_IN_PLAY, [](CpuContext& c, u32) { c.v0() = g_in_play; });
        gcall<entry::replicated_base_ctor>(ctx, ROOT, OBJECT_ID_NONE);
        set(ROOT, oroot::vtable, RVT);  // the derived class's table over the root's
        set(ROOT, oroot::id, WORLD_ID);
        set(WORLD, oroot::vtable, WVT);
        guest_fill(HANDLE, 0, simhandle::size);
        guest_fill(BODY, 0, simbody::size);
        set(HANDLE, simhandle::body, BODY);
        set(WORLD, wobj::body, HANDLE);
        if (!body_enabled) gcall<entry::simbody_set_disabled>(ctx, HANDLE, 1u);
        id_table_insert(ctx, entry::object_id_table, WORLD, Flavour::id_vbase);
        id_table_insert(ctx, entry::active_object_table, WORLD, Flavour::id_vbase);
        gcall<entry::shared_object_register>(ctx, WORLD);
        gcall<entry::objmgr_update_set_add>(ctx, WORLD);
        // The display's object lists, made as at start, with the object in list A.
        gcall<entry::marker_file_init_ctor>(ctx);
        gcall<entry::radar_file_init_ctor>(ctx);
        gcall<entry::object_list_add_a>(ctx, WORLD);
    }
    bool in_list_a() { return gcall<entry::object_list_a_contains>(ctx, WORLD_ID) != 0; }
    bool in_list_b() { return gcall<entry::object_list_b_contains>(ctx, WORLD_ID) != 0; }
    bool in_update_set() { return keyed_lists_find(ctx, entry::update_objects, WORLD_ID, false, Flavour::shared) != 0; }
    u32 active_nodes() {
        const u32 t = entry::active_object_table;
        u32 n = 0;
        for (u32 b = 0; b < get(t, idtab::size); ++b)
            for (u32 node = rd32(get(t, idtab::buckets) + 4 * b); node != 0; node = get(node, idnode::next))
                if (get(node, idnode::item) == WORLD && get(node, idnode::deleted) == 0) ++n;
        return n;
    }
    bool body_disabled() { return gcall<entry::simbody_is_disabled>(ctx, HANDLE) != 0; }
    u32 filter(u32 gate, u16 kind) { return gcall<entry::replica_gate_filter>(ctx, gate, message(kind)); }
};

// ---- The team word -------------------------------------------------------------------------------

TEST_F(ObjectBases, ConstructionStartsWithTheModeFlagsAndAnOpenAnnouncingGate) {
    const u32 o = teamed(OBJ, 8);
    EXPECT_EQ(get(o, tbase::team), 9u);
    EXPECT_EQ(get(o, oroot::id), OBJECT_ID_NONE);
    const u32 g = gate_of(o);
    EXPECT_EQ(get(g, presence::owner), o);
    EXPECT_EQ(get(g, presence::present), 1);
    EXPECT_EQ(get(g, presence::body_was_enabled), 0);
    EXPECT_EQ(get(g, presence::mask), 0x3Fu);
    EXPECT_EQ(get(g, presence::saved_mark), -1);
    EXPECT_EQ(get(g, presence::notify), 1);
}

TEST_F(ObjectBases, TeamGetMasksAllButASingleFirstBit) {
    struct Case {
        const char* what;
        u32 mode_flags;  // the new object's word is these with bit 0
        int set_bits;    // then set to these, when not negative
        u32 raw, mask, expect;
    };
    const Case cases[] = {
        {"1 is kept whatever the mask", 0, -1, 0, 0x0, 1},
        {"1 is kept with a mask of other bits", 0, -1, 0, 0xE, 1},
        {"3 is masked", 0, 3, 0, 0x2, 2},
        {"3 under a full mask", 0, 3, 0, 0xF, 3},
        {"raw gives every bit", 8, -1, 1, 0x3, 9},
        {"masked, the mode bit goes", 8, -1, 0, 0x3, 1},
        {"raw is a byte: 0x100 is not raw", 8, -1, 0x100, 0x3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        team_mask_put(c.mask);
        const u32 o = teamed(OBJ, c.mode_flags);
        if (c.set_bits >= 0) gcall<entry::object_team_set>(ctx, o, (u32)c.set_bits);
        EXPECT_EQ(gcall<entry::object_team_get>(ctx, o, c.raw), c.expect);
    }
}

TEST_F(ObjectBases, TeamSetKeepsFourBitsAndAsksForAResendOnlyOnAChange) {
    // On the host a change forces the next send of the object's creation record, found under
    // the object's own type and id, to be a full one.
    net_resend::Host host;
    host.open(ctx, 0x801C);
    host.watch(ctx, 4321);
    host.watch(ctx, 4322);
    const u32 o = teamed(OBJ);
    set(o, oroot::type_id, u16{0x801C});
    set(o, oroot::id, 4321u);
    struct Step {
        u32 bits, stored;
        bool resent;
    };
    const Step steps[] = {{0x13, 3, true}, {3, 3, false}, {0x23, 3, false}, {8, 8, true}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.bits);
        gcall<entry::object_team_set>(ctx, o, s.bits);
        EXPECT_EQ(get(o, tbase::team), s.stored);
        EXPECT_EQ(host.take(4321), s.resent);
        EXPECT_FALSE(host.take(4322)) << "another object's record stays as it was";
    }
    // Under another type the layer finds no schema (neither the type's nor the kind's alone);
    // on a client nothing is forced.
    set(o, oroot::type_id, u16{0x801D});
    gcall<entry::object_team_set>(ctx, o, 1u);
    EXPECT_FALSE(host.take(4321));
    set(o, oroot::type_id, u16{0x801C});
    entry::net_host_handler.set(0);
    gcall<entry::object_team_set>(ctx, o, 2u);
    EXPECT_EQ(get(o, tbase::team), 2u);
    EXPECT_FALSE(host.take(4321));
}

TEST_F(ObjectBases, TeamMultiWantsTwoOfTheUpperThreeBits) {
    const u32 o = teamed(OBJ);
    for (const auto& [bits, expect] : std::vector<std::pair<u32, u32>>{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {8, 0}, {6, 1}, {0xA, 1}, {0xE, 1}, {0xF, 1}}) {
        SCOPED_TRACE(bits);
        gcall<entry::object_team_set>(ctx, o, bits);
        EXPECT_EQ(gcall<entry::object_team_multi>(ctx, o), expect);
    }
}

// ---- The save block --------------------------------------------------------------------------

TEST_F(ObjectBases, SaveBlockIsVersionTeamAndTheGateBlock) {
    const u32 o = teamed(OBJ, 8);
    stream_test::make_memstream(MS, BUF, 0x100);
    gcall<entry::replicated_layer_write>(ctx, o, MS);
    ASSERT_EQ(stream_position(), 16u);
    EXPECT_EQ(stream_test::bytes_at(BUF, 16), (std::vector<u8>{1, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0x3F, 0, 0, 0}));
}

TEST_F(ObjectBases, LoadAndSkipTakeTheBlockOfEachVersion) {
    struct Case {
        const char* what;
        std::vector<u32> words;
        u32 team, mask, used;
    };
    const Case cases[] = {
        {"version 0 ends after the team word", {0, 0x35, 0, 5}, 5, 0x3F, 8},
        {"version 1 with the gate's mask", {1, 0x13, 0, 5}, 3, 5, 16},
        {"a gate block with another tag has no mask", {1, 0x2, 7, 5}, 2, 0x3F, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const u32 o = teamed(OBJ);
        words_stream(c.words);
        gcall<entry::replicated_layer_read>(ctx, o, MS);
        EXPECT_EQ(get(o, tbase::team), c.team);
        EXPECT_EQ(get(gate_of(o), presence::mask), c.mask);
        EXPECT_EQ(stream_position(), c.used);
        words_stream(c.words);
        gcall<entry::replicated_layer_skip>(ctx, MS);
        EXPECT_EQ(stream_position(), c.used);
    }
}

// ---- Messages on open and closed gates -------------------------------------------------------

TEST_F(ObjectBases, HandlerAndFilterOnOpenAndClosedGates) {
    gcall<entry::replicated_base_ctor>(ctx, ROOT, OBJECT_ID_NONE);
    struct Case {
        bool open;
        u16 kind;
        u32 handler;       // the teamed handler's answer
        u32 removals;      // the object's removal ran (kind 2)
        u32 filter;        // the gate filter's answer
        u8 gate_after;     // the replica gate's open byte after the filter
        u32 blocks;        // what the object model's gate test answers
    };
    const Case cases[] = {
        {true, 1, 0, 0, 0, 1, 0},      {true, 2, 1, 1, 0, 1, 0},      {true, 5, 0, 0, 0, 1, 0},
        {true, 0x8097, 0, 0, 1, 1, 0}, {true, 0x8098, 0, 0, 1, 0, 0}, {true, 0x8099, 0, 0, 0, 1, 0},
        {false, 1, 1, 0, 1, 0, 1},     {false, 2, 1, 1, 0, 0, 0},     {false, 5, 1, 0, 1, 0, 1},
        {false, 0x8097, 0, 0, 1, 1, 0}, {false, 0x8098, 0, 0, 1, 0, 0}, {false, 0x8099, 1, 0, 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.open ? "open, kind " : "closed, kind ") + std::to_string(c.kind));
        const u32 o = teamed(OBJ);
        g_removals = 0;
        if (!c.open) gcall<entry::object_gate_set_closed>(ctx, gate_of(o));
        EXPECT_EQ(gcall<entry::replicated_layer_handle_message>(ctx, o, message(c.kind)), c.handler);
        EXPECT_EQ(g_removals, c.removals);
        EXPECT_EQ(gcall<entry::presence_swallows>(ctx, gate_of(o), message(c.kind)), c.blocks);
        const u32 g = ROOT + robj::GATE_AT;
        if (c.open) gcall<entry::object_gate_set_open>(ctx, g);
        else gcall<entry::object_gate_set_closed>(ctx, g);
        EXPECT_EQ(filter(g, c.kind), c.filter);
        EXPECT_EQ(get(g, rgate::enabled), c.gate_after);
    }
    // No message at all: nothing is read through it, and the state handler takes none.
    const u32 o = teamed(OBJ);
    gcall<entry::object_gate_set_closed>(ctx, gate_of(o));
    EXPECT_EQ(gcall<entry::replicated_layer_handle_message>(ctx, o, 0u), 0u);
}

// ---- Closing and opening the world-side root's gate --------------------------------------------

TEST_F(ObjectBases, CloseThenOpenPutsTheObjectBackWhereItStood) {
    for (const bool body_enabled : {true, false}) {
        SCOPED_TRACE(body_enabled ? "body enabled" : "body disabled");
        world_make(body_enabled);
        EXPECT_EQ(filter(GATE, 0x8098), 1u);
        EXPECT_EQ(get(GATE, rgate::enabled), 0);
        EXPECT_EQ(get(GATE, rgate::membership), 0x0Eu);  // update set, world object, list A
        EXPECT_EQ(get(GATE, rgate::body_flag), body_enabled ? 1 : 0);
        EXPECT_TRUE(body_disabled());
        EXPECT_FALSE(in_update_set());
        EXPECT_EQ(active_nodes(), 0u);
        EXPECT_FALSE(in_list_a());
        EXPECT_FALSE(in_list_b());

        EXPECT_EQ(filter(GATE, 0x8097), 1u);
        EXPECT_EQ(get(GATE, rgate::enabled), 1);
        EXPECT_EQ(get(GATE, rgate::membership), 0u);
        EXPECT_EQ(get(GATE, rgate::body_flag), 0);
        EXPECT_EQ(body_disabled(), !body_enabled);
        EXPECT_TRUE(in_update_set());
        EXPECT_EQ(active_nodes(), 1u);
        EXPECT_TRUE(in_list_a());
        EXPECT_FALSE(in_list_b());
        EXPECT_EQ(get(u32{entry::global_object_list_a}, idtab::count), 1u);
    }
}

TEST_F(ObjectBases, AVisiblePlacedObjectLeavesTheVisibleSetWhileItsGateIsClosed) {
    world_make(true);
    // The placed objects' unit files the object by its id and, while it shows, in the visible set:
    // the id table and the set the gate takes it out of and puts back.
    gcall<entry::placed_unit_static_init_fini_ctor>(ctx);
    gcall<entry::placed_object_register>(ctx, WORLD);
    gcall<entry::placed_object_visible_insert>(ctx, WORLD);
    const auto visible = [&] { return keyed_lists_find(ctx, entry::visible_objects, WORLD_ID, true, Flavour::shared) != 0; };
    ASSERT_TRUE(visible());
    filter(GATE, 0x8098);
    EXPECT_FALSE(visible());
    EXPECT_EQ(get(GATE, rgate::membership) & 1u, 1u) << "the gate notes the visible set";
    filter(GATE, 0x8097);
    EXPECT_TRUE(visible());
    EXPECT_EQ(get(GATE, rgate::membership), 0u);
}

TEST_F(ObjectBases, OpeningAddsNoSecondActiveNode) {
    world_make(true);
    filter(GATE, 0x8098);
    ASSERT_EQ(get(GATE, rgate::membership) & 4u, 4u);
    // Something else puts the object back into the active table before the gate opens.
    id_table_insert(ctx, entry::active_object_table, WORLD, Flavour::id_vbase);
    const u32 count = get(u32{entry::active_object_table}, idtab::count);
    filter(GATE, 0x8097);
    EXPECT_EQ(active_nodes(), 1u);
    EXPECT_EQ(get(u32{entry::active_object_table}, idtab::count), count);
    EXPECT_EQ(get(GATE, rgate::membership), 0u);
}

TEST_F(ObjectBases, OpeningAnObjectThatIsGoneClearsEveryBit) {
    world_make(true);
    filter(GATE, 0x8098);
    ASSERT_NE(get(GATE, rgate::membership), 0u);
    // The object is being removed by the time the gate opens: no lookup finds it.
    set(ROOT, oroot::flags, get(ROOT, oroot::flags) | oroot::REMOVING);
    filter(GATE, 0x8097);
    EXPECT_EQ(get(GATE, rgate::membership), 0u);
    EXPECT_FALSE(in_update_set());
    EXPECT_EQ(active_nodes(), 0u);
    EXPECT_FALSE(in_list_a());
    EXPECT_EQ(get(u32{entry::global_object_list_a}, idtab::count), 0u);
}

// ---- Destructors and gate switches ---------------------------------------------------------------

TEST_F(ObjectBases, BaseDestructorsLeaveTheGateBaseTableAndTheDeleteQueueOnce) {
    struct Case {
        const char* what;
        GuestEntry fn;
        bool replica;
    };
    const Case cases[] = {
        {"teamed", entry::teamed_base_dtor, false},
        {"teamed, deleting", entry::teamed_base_delete, false},
        {"replica", entry::replica_base_dtor, true},
        {"replica, deleting", entry::replica_base_delete, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const u32 o = gcall<entry::cxx_operator_new>(ctx, tbase::size);
        const u32 other = teamed(OTHER);
        if (c.replica) gcall<entry::replicated_base_ctor>(ctx, o, OBJECT_ID_NONE);
        else teamed(o);
        gcall<entry::object_destroy_later>(ctx, other);
        gcall<entry::object_destroy_later>(ctx, o);
        ASSERT_EQ(entry::delete_queue_count.get(), 2u);
        gcall_addr(ctx, c.fn.addr, o);
        const bool deleting = std::string(c.what).ends_with("deleting");
        EXPECT_EQ(rd32(o + (c.replica ? robj::GATE_AT : tbase::GATE_AT)), u32{entry::replicated_sub_base_vtable});
        // A freed block's first word is the heap's own link.
        if (!deleting) {
            EXPECT_EQ(get(o, oroot::vtable), u32{entry::object_root_vtable});
        }
        EXPECT_EQ(entry::delete_queue_count.get(), 1u);
        gcall<entry::object_base_dtor>(ctx, other);
        EXPECT_EQ(entry::delete_queue_count.get(), 0u);
        if (!deleting) gcall<entry::cxx_operator_delete>(ctx, o);
    }
}

TEST_F(ObjectBases, GateDestructorCopiesAndSwitches) {
    std::vector<std::pair<u32, bool>> entries;  // every address of the two copies, deleting or not
    for (u32 r = 0; r < game_dispatch_count; ++r) {
        if (game_dispatch_table[r].fn == &::object_gate_dtor) entries.push_back({game_dispatch_table[r].addr, false});
        if (game_dispatch_table[r].fn == &::object_gate_delete) entries.push_back({game_dispatch_table[r].addr, true});
    }
    ASSERT_EQ(entries.size(), 4u);
    for (const auto& [at, deleting] : entries) {
        SCOPED_TRACE(at);
        if (!deleting) {
            // The gate inside an object: it ends with the gate base's table, the object stays.
            const u32 o = gcall<entry::cxx_operator_new>(ctx, tbase::size);
            teamed(o);
            call_at(at, {gate_of(o)});
            EXPECT_EQ(get(gate_of(o), presence::vtable), u32{entry::replicated_sub_base_vtable});
            gcall<entry::cxx_operator_delete>(ctx, o);
        } else {
            // A gate of its own on the heap: the deleting copy gives its block back.
            const std::vector<u32> before = heap_live_blocks();
            const u32 g = gcall<entry::cxx_operator_new>(ctx, tbase::GATE_SIZE);
            guest_fill(g, 0, tbase::GATE_SIZE);
            call_at(at, {g});
            EXPECT_EQ(heap_live_blocks(), before);
        }
    }
    const u32 g = gate_of(teamed(OBJ));
    set(g, presence::body_was_enabled, u8{1});
    gcall<entry::object_gate_set_closed>(ctx, g);
    EXPECT_EQ(get(g, presence::present), 0);
    EXPECT_EQ(gcall<entry::object_gate_set_open>(ctx, g), 1u);
    EXPECT_EQ(get(g, presence::present), 1);
    EXPECT_EQ(get(g, presence::body_was_enabled), 1);
}

}  // namespace
}  // namespace objects_object_bases_unit_test
