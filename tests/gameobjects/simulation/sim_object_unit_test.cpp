// The simulation object's core: construction and the id table, the flag word's effect on the
// body and the bit-7 notices, the shape update, health threshold links, the frame step's partner
// following, leaving and rejoining the sets, the hit test and the stand-alone destructor.
#include <string>
#include <vector>

#include "game/gameobjects/common/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/animation/skeletal/entries.h"
#include "game/engine/entries.h"
#include "game/netlayer/replication/entries.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/objects/registry/registry.h"
#include "game/gameobjects/model/entries.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"
#include "tests/support/guest_fixture.h"

namespace gameobjects_simulation_sim_object_unit_test {
namespace {

// Methods of the simulation object run here as guest code, and the tests check its fields, the off
// bit of its body and a log of calls. Two hand-made method tables lead its virtual calls to host
// doubles, which return fixed data or log themselves. A test constructs an object over its game
// object with make, then adds what it needs: a body behind a handle, a definition, links or level
// events. These helpers write to fixed addresses, so only one body, one definition and one link
// list exist at a time.
constexpr u32 S = 0x09A60000u;
constexpr u32 VT = S + 0x1000, RVT = S + 0x1400, CTAB = S + 0x1800;
constexpr u32 FN = S + 0x2000;  // the derived class's methods and the shape's test (not built)
constexpr u32 M_REFRESH = FN, M_POSITION = FN + 0x10, M_ROTATION = FN + 0x20, M_SET_POSITION = FN + 0x30, M_BIT7 = FN + 0x40,
              M_ROOT_BIT7 = FN + 0x50, M_SHAPE_TEST = FN + 0x60;
constexpr u32 HANDLE = S + 0x3000, BODY = S + 0x3100;
constexpr u32 REGISTRY = S + 0x4000, DEF_NODE = S + 0x4100;
constexpr u32 POS = S + 0x4200, SHAPE = S + 0x4300, SHAPE_VT = S + 0x4380, QUERY = S + 0x4400, RESULT = S + 0x4480;
constexpr u32 LINKS = S + 0x4500, EVENTS = S + 0x4800;
constexpr u32 OBJ_A = S + 0x100, OBJ_B = S + 0x300;  // each its 80-byte part, then the game object
constexpr u32 ROOT_AT = simo::size;

std::vector<std::string> g_log;
void note(const std::string& s) { g_log.push_back(s); }

class SimObjectTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        g_log.clear();
        entry::sim_object_colour_scale.set(1.0f);
        gcall<entry::sim_object_file_statics_ctor>(ctx);  // builds the id table
        // The constructor copies this length into a new object's timer. The factor below turns a
        // threshold in percent into a share of the maximum health.
        entry::sim_timer_length_default.set(3.5f);
        entry::sim_health_threshold_factor.set(0.01f);
        put_word(VT - 12, ROOT_AT);
        put_word(VT + 0x10, M_REFRESH);
        put_word(VT + 0x14, M_POSITION);
        put_word(VT + 0x18, M_ROTATION);
        put_word(VT + 0x2C, M_SET_POSITION);
        put_word(VT + 0x5C, M_BIT7);
        put_word(RVT + 0x70, M_ROOT_BIT7);
        put_words(CTAB, {VT, RVT});
        register_double(M_REFRESH, [](CpuContext& c, u32) { note("refresh " + std::to_string(c.a1())); });
        register_double(M_POSITION, [](CpuContext& c, u32) { c.v0() = POS; });
        register_double(M_ROTATION, [](CpuContext& c, u32) { c.v0() = POS + 0x10; });
        register_double(M_SET_POSITION, [](CpuContext& c, u32) { note("set position " + std::to_string(rdf(c.a1()))); });
        register_double(M_BIT7, [](CpuContext& c, u32) { note("bit 7 own"); });
        // The 1 in the log shows that the call came with the game object's address, ROOT_AT past
        // the object, and not with the object's own.
        register_double(M_ROOT_BIT7, [](CpuContext& c, u32) { note("bit 7 base " + std::to_string(c.a0() == OBJ_A + ROOT_AT)); });
        register_double(M_SHAPE_TEST, [](CpuContext& c, u32) {
            note("shape test");
            c.v0() = 1;
        });
    }
    void TearDown() override {
        gcall<entry::sim_object_file_statics_dtor>(ctx);
        GuestFixture::TearDown();
    }
    // A constructed object with `id` (its game object built first, as the embedding classes do).
    u32 make(u32 at, u32 id, u32 type = 7) {
        // With the 0xEE fill, a field the constructor leaves out reads 0xEEEEEEEE and not a lucky
        // 0. The id is set before the second constructor, which registers the object under it.
        guest_fill(at, 0xEE, ROOT_AT);
        guest_fill(at + ROOT_AT, 0, 0x40);
        gcall<entry::object_root_ctor>(ctx, at + ROOT_AT);
        set(at + ROOT_AT, oroot::id, id);
        set(at + ROOT_AT, oroot::flags, (get(at + ROOT_AT, oroot::flags) & ~oroot::TYPE_MASK) | type);
        gcall<entry::sim_object_ctor>(ctx, at, CTAB, 0xFFFFFFFFu);
        return at;
    }
    // A body for the object, switched on or off.
    void give_body(u32 obj, bool disabled) {
        // Handle and body are a single pair, cleared on each call, so a second object given a body
        // would share it with the first.
        guest_fill(HANDLE, 0, simhandle::size);
        guest_fill(BODY, 0, simbody::size);
        set(HANDLE, simhandle::motion_type, 2u);
        set(HANDLE, simhandle::body, BODY);
        set(HANDLE, simhandle::shape_source, u32{entry::default_shape_box});
        set(BODY, simbody::flags, disabled ? 1u << simbody::DISABLED : 0u);
        set(obj, simo::handle, HANDLE);
    }
    bool body_off() { return (get(BODY, simbody::flags) & (1u << simbody::DISABLED)) != 0; }
    // A definition in the registry under `key` whose word +4 keeps the body off or not.
    void definition(u32 key, bool keeps_off) {
        guest_fill(REGISTRY, 0, 32);
        guest_fill(DEF_NODE, 0, 44);
        put_word(REGISTRY, DEF_NODE);
        put_word(DEF_NODE, key);
        // The node holds the key and then the definition, which starts at +4; the definition's own
        // word +4 is therefore at node + 8.
        put_word(DEF_NODE + 4 + 4, keeps_off ? simdef::KEEPS_OFF : 0u);
        entry::model_component_scope_entry.set(REGISTRY);
    }
    // Two level events 40 and 41 with a record each that queues (its delay is positive).
    void events_put() {
        // Range 0 includes both its ends, 40 and 41, which makes the two ids the table counts.
        // Range 1 holds just 0xFFF0, an id that no link here uses.
        entry::event_range0_start.set(40);
        entry::event_range0_end.set(41);
        entry::event_range1_start.set(0xFFF0);
        entry::event_range1_end.set(0xFFF0);
        entry::event_chance_always.set(1.0f);
        const u32 t = entry::timed_event_dispatch, lists = EVENTS, counts = EVENTS + 0x40, records = EVENTS + 0x80;
        set(t, evtable::id_count, u16{2});
        set(t, evtable::lists, lists);
        set(t, evtable::counts, counts);
        for (u32 i = 0; i < 2; ++i) {
            wr32(lists + 4 * i, records + evrecord::size * i);
            wr8(counts + i, 1);
            guest_fill(records + evrecord::size * i, 0, evrecord::size);
            set(records + evrecord::size * i, evrecord::delay, 1.0f);
            set(records + evrecord::size * i, evrecord::chance, 1.0f);
        }
    }
    // Emptying the queue after reading it means that each call returns only the events fired since
    // the call before.
    std::vector<u32> queued_events() {
        std::vector<u32> out;
        const u32 d = entry::timed_event_dispatch;
        for (u32 i = 0; i < get(d, evdispatch::queued); ++i) out.push_back(get(d + evdispatch::slots + evdispatch::slot_size * i, evslot::id));
        set(d, evdispatch::queued, 0u);
        return out;
    }
    // The list is written from the start of LINKS and always given to OBJ_A, so a second call
    // replaces the first list.
    void links_put(std::initializer_list<std::pair<u16, u16>> links) {
        u32 n = 0;
        for (const auto& [key, value] : links) {
            set(LINKS + olink::size * n, olink::key, key);
            set(LINKS + olink::size * n, olink::value, value);
            ++n;
        }
        set(OBJ_A + ROOT_AT, gobj::link_count, static_cast<i32>(n));
        set(OBJ_A + ROOT_AT, gobj::links, LINKS);
    }
};

TEST_F(SimObjectTest, ConstructionValuesAndTheIdTable) {
    const u32 a = make(OBJ_A, 500);
    struct Word {
        u32 at, want;
    } words[] = {{4, 0}, {8, 0}, {12, 0}, {16, 0}, {20, 0}, {24, 0}, {28, 1}, {32, 0}, {40, 0}, {44, 0}, {48, 0xFFFFFFFFu},
                 {52, OBJECT_ID_NONE}, {56, 0}, {60, 2}, {68, 0}, {76, 0}};
    // Raw offsets are compared, not named fields, so a field that moved would show too.
    for (const Word& w : words) EXPECT_EQ(rd32(a + w.at), w.want) << "+" << w.at;
    EXPECT_EQ(get(a, simo::timer_length), 3.5f);
    EXPECT_EQ(get(a, simo::level), 100u);
    EXPECT_EQ(get(a, simo::level_byte), 0u);
    EXPECT_EQ(get(a, simo::link_count), 0u);
    // The base's table pointer is the second word of CTAB, put there by the object's constructor.
    EXPECT_EQ(rd32(a + ROOT_AT), RVT);
    EXPECT_EQ(gcall<entry::id_table_find_b>(ctx, entry::object_list, 500u, 1u), a);
    // A second object with the same id is not registered; the first stays found.
    const u32 b = make(OBJ_B, 500);
    EXPECT_EQ(get(entry::object_list, idtab::count), 1u);
    EXPECT_EQ(gcall<entry::id_table_find_b>(ctx, entry::object_list, 500u, 1u), a);
    (void)b;
}

// The outcome depends on the old flags as well as the new ones, so each case stores the old word
// directly, without the setter's effects, and then passes the new word to the setter.
TEST_F(SimObjectTest, FlagWordDrivesTheBody) {
    struct Case {
        const char* what;
        u32 before, override_word, def_key;
        bool def_keeps_off, body_before;
        u32 next;
        bool body_after;
        std::vector<std::string> log;
    } cases[] = {
        {"override set: bit 10 stored, bit 10 alone applies nothing", 0x4, 1, 0, false, true, 0x4, true, {}},
        {"bit 2 set switches off", 0, 0, 0, false, false, 0x4, true, {}},
        {"bit 2 cleared switches on", 0x4, 0, 0, false, true, 0, false, {}},
        {"bit 4 keeps it off", 0x14, 0, 0, false, true, 0x10, true, {}},
        {"the definition keeps it off", 0x4, 0, 77, true, true, 0, true, {}},
        {"with the override the definition is not asked", 0x4, 1, 77, true, true, 0, false, {}},
        {"bit 7 set: the object, then its base", 0, 0, 0, false, false, 0x80, false, {"bit 7 own", "bit 7 base 1"}},
        {"bit 7 cleared", 0x80, 0, 0, false, false, 0, false, {"bit 7 own", "bit 7 base 1"}},
    };
    for (const Case& c : cases) {
        const u32 a = make(OBJ_A, 501);
        give_body(a, c.body_before);
        definition(77, c.def_keeps_off);
        set(a, simo::flags, c.before);
        set(a, simo::def_override, c.override_word);
        set(a, simo::def_key, c.def_key);
        g_log.clear();
        gcall<entry::sim_object_set_flags>(ctx, a, c.next);
        // A nonzero override word is mirrored into the stored flags as bit 10, so 0x4 is stored as
        // 0x404.
        EXPECT_EQ(get(a, simo::flags), c.override_word != 0 ? c.next | simo::OVERRIDE_MIRROR : c.next) << c.what;
        EXPECT_EQ(body_off(), c.body_after) << c.what;
        EXPECT_EQ(g_log, c.log) << c.what;
        // The next case constructs an object with id 501 again, and an id that is still in the
        // table would keep the new object out.
        id_table_remove(ctx, entry::object_list, a, Flavour::shared);
    }
    // The one-bit setters go through the same path.
    const u32 a = make(OBJ_A, 502);
    gcall<entry::sim_object_set_bit9>(ctx, a, 0x100u);  // only the low byte counts
    EXPECT_EQ(get(a, simo::flags), 0u);
    gcall<entry::sim_object_set_bit9>(ctx, a, 1u);
    gcall<entry::sim_object_set_bit13>(ctx, a, 1u);
    gcall<entry::sim_object_set_bit14>(ctx, a, 1u);
    // 0x200 + 0x2000 + 0x4000: each setter adds its own bit and keeps those set before. No body
    // was given to this object, so the setters must also work without one.
    EXPECT_EQ(get(a, simo::flags), 0x6200u);
}

TEST_F(SimObjectTest, ShapeUpdate) {
    const u32 a = make(OBJ_A, 503, simo::TYPE_NO_SHAPE);
    give_body(a, false);
    set(HANDLE, simhandle::shape_source, 0u);
    set(a, simo::flags, simo::NOTIFY_BIT7);
    // The shape source was set to 0, so a lookup made for type 6 would show as a changed source
    // even if the body stayed on.
    gcall<entry::sim_object_shape_update>(ctx, a);
    EXPECT_FALSE(body_off()) << "type 6: nothing";
    EXPECT_EQ(get(HANDLE, simhandle::shape_source), 0u);
    // Another type with bit 7: off, and the shape still comes from the lookup (the default box
    // here, already the body's: nothing to rebuild).
    set(a + ROOT_AT, oroot::flags, (get(a + ROOT_AT, oroot::flags) & ~oroot::TYPE_MASK) | 7u);
    set(HANDLE, simhandle::shape_source, u32{entry::default_shape_box});
    // Storing the key also runs the shape update, and it is this update that switches the body off
    // for bit 7; the flag setter alone leaves the body on, as the bit 7 case of
    // FlagWordDrivesTheBody shows.
    gcall<entry::sim_object_set_shape_key>(ctx, a, 1234u);
    EXPECT_TRUE(body_off());
    EXPECT_EQ(get(a, simo::shape_key), 1234u);
}

TEST_F(SimObjectTest, HealthLinksFireOnTheThresholdsPassed) {
    events_put();
    const u32 a = make(OBJ_A, 504);
    set(a, simo::health_max, 100.0f);  // threshold of key k: (k - 15) × 100 × 0.01
    // Key 14 would give a threshold of -1, which lies in the last case's [-5, 100) and yet does
    // not fire, so keys below 15 are passed over. Key 115 gives 100, which is not below 100. The
    // second link with key 65 has the value 0xFFFF and queues nothing.
    links_put({{14, 40}, {115, 40}, {15, 41}, {65, 40}, {65, 0xFFFF}});
    struct Case {
        float upper, lower;
        std::vector<u32> fired;
    } cases[] = {
        {60.0f, 40.0f, {40}},     // key 65: 50 lies in [40, 60)
        {50.0f, 40.0f, {}},       // 50 is not below the upper end
        {60.0f, 50.0f, {40}},     // but at the lower end it counts
        {1.0f, 0.0f, {41}},       // key 15: threshold 0
        {0.0f, -1.0f, {}},
        {100.0f, -5.0f, {41, 40}},
    };
    for (const Case& c : cases) {
        gcall<entry::sim_object_fire_health_links>(ctx, a, c.upper, c.lower);
        // In the last case 41 comes before 40 because the links are walked in list order, key 15
        // ahead of key 65; health falling from 100 to -5 would pass 50 first.
        EXPECT_EQ(queued_events(), c.fired) << c.upper << " " << c.lower;
    }
}

TEST_F(SimObjectTest, FrameStepFollowsAPartnerInside) {
    const u32 a = make(OBJ_A, 505), b = make(OBJ_B, 506);
    put_float(POS, 9.0f);
    entry::game_delta.set(0.25f);
    set(a, simo::timer_on, 1u);
    set(a, simo::partner, 506u);
    struct Step {
        u32 flags;
        bool partner_there;
        std::vector<std::string> log;
    } steps[] = {{0, true, {"set position 9.000000"}}, {simo::ATTACHED_VISIBLY, true, {}}, {0, false, {}}};
    for (const Step& s : steps) {
        // The object holds only its partner's id, so taking b out of the table is enough to make
        // the partner absent. It is not put back, so this step has to stay last.
        if (!s.partner_there) id_table_remove(ctx, entry::object_list, b, Flavour::shared);
        set(a, simo::flags, s.flags);
        g_log.clear();
        gcall<entry::sim_object_update>(ctx, a);
        EXPECT_EQ(g_log, s.log) << s.flags;
    }
    // Three steps of 0.25: the timer advances whether or not the partner is followed, and it is
    // still below the 3.5 set by the constructor.
    EXPECT_EQ(get(a, simo::timer_elapsed), 0.75f);
}

// The case with the body already off has to come first. LEFT_SETS stays in the state word after a
// rejoin, so in the other order the check for 0 would fail.
TEST_F(SimObjectTest, LeavingAndRejoiningTheSets) {
    const u32 a = make(OBJ_A, 507);
    // A body already off: the state word stays, and the rejoin does not switch it on.
    give_body(a, true);
    gcall<entry::sim_object_sets_save_and_leave>(ctx, a);
    EXPECT_EQ(get(a, simo::state), 0u);
    gcall<entry::sim_object_sets_restore>(ctx, a);
    EXPECT_TRUE(body_off());
    // A body that is on goes off and comes back on; the state bit stays.
    give_body(a, false);
    g_log.clear();
    gcall<entry::sim_object_sets_save_and_leave>(ctx, a);
    EXPECT_TRUE(body_off());
    // The bit tells the rejoin that leaving switched the body off. In the first case it stayed
    // clear, and the rejoin left the body off.
    EXPECT_EQ(get(a, simo::state), simo::LEFT_SETS);
    gcall<entry::sim_object_sets_restore>(ctx, a);
    EXPECT_FALSE(body_off());
    EXPECT_EQ(get(a, simo::state), simo::LEFT_SETS);
    EXPECT_EQ(g_log, (std::vector<std::string>{"refresh 0", "refresh 0"}));
}

TEST_F(SimObjectTest, HitTestPassesOverTheQuerierAndThePartner) {
    const u32 a = make(OBJ_A, 508);
    give_body(a, false);
    put_word(SHAPE, SHAPE_VT);
    // The shape's table entry at +4 leads to a double that returns 1, so a 0 from the hit test
    // comes from the object's own checks.
    put_word(SHAPE_VT + 4, M_SHAPE_TEST);
    set(HANDLE, simhandle::shape_source, SHAPE);
    set(a, simo::partner, 900u);
    // Word +36 of the query is an id to pass over: 508 is the object's own and 900 its partner's.
    // No object has the id 900 here, so the ids alone are compared. An id of 1 matches neither and
    // leaves the flags to decide.
    struct Case {
        u32 ignore, flags, want;
    } cases[] = {{508, 0, 0}, {900, 0, 0}, {1, simo::STAYS_OFF, 0}, {1, simo::NO_HIT_TEST, 0}, {1, 0, 1}};
    for (const Case& c : cases) {
        set(a, simo::flags, c.flags);
        put_word(QUERY + 36, c.ignore);
        put_word(RESULT + 4, 0);
        EXPECT_EQ(gcall<entry::sim_object_hit_test>(ctx, a, QUERY, RESULT), c.want) << c.ignore << " " << c.flags;
        // Word +4 was cleared before the call, so it shows whether this case wrote the id of the
        // object hit.
        EXPECT_EQ(rd32(RESULT + 4), c.want != 0 ? 508u : 0u);
    }
}

}  // namespace
}  // namespace gameobjects_simulation_sim_object_unit_test
