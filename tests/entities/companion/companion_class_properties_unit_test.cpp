// The companions' property reads on the real registry and property getters: the root reader's
// shape, references and kept values, the vehicle reader's class values and their defaults when
// the class is not registered, the kind flag, and the vehicle tuning a ring member asks its
// head for.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/entities/companion/companion.h"
#include "game/entities/companion/entries.h"
#include "game/entities/companion/vehicle_companion.h"
#include "game/entities/vehicle/entries.h"
#include "game/objects/objects.h"
#include "tests/flow/registry_file.h"
#include "tests/support/guest_fixture.h"

namespace entities_companion_class_properties_unit_test {
namespace {
// Runs the property readers on companions laid out by hand in guest memory, with a small registry
// loaded behind them. SetUp files one type holding a class definition, an instance table and three
// kind definitions, then points both companions' root reference at the class definition. A test
// changes class by rewriting that reference's name, passes an instance table or null as the
// argument, and reads the results from the companion's own words. Virtual calls land in doubles
// that write to a shared log or return a known float.
constexpr u32 C = 0x09600000u, NODE = 0x09610000u, HEAD = 0x09620000u;
constexpr u32 SIM_AT = 0x2A0, ROOT_AT = 0x340;
constexpr u32 VT = 0x09700400u, SIM_VT = 0x09700800u, NODE_VT = 0x09700C00u, FN = 0x09710000u;
// NOT_REGISTERED gets no entry in SetUp, so a reference naming it resolves to nothing and drives
// the default paths.
constexpr u32 KIND = 0x11110000u, DEF = 0x40, INST = 0x41, NOT_REGISTERED = 0x49;
constexpr u32 KIND_DEFS[] = {0x50, 0x51, 0x52};  // the kind reference: follows play, always, another
// Paired by index with KIND_DEFS: definition 0x50 carries the first value, 0x51 the second, 0x52
// the third.
constexpr u32 KIND_VALUES[] = {0x3FBE8126u, 0xF5ECFC51u, 0x12345678u};

// Global, so it outlives a test; SetUp clears it, and a test that calls a reader twice clears it
// in between.
std::vector<std::string> g_log;

class CompanionClassProperties : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        fatal_throw_install();
        g_log.clear();
        flow_registry::RegistryFile f;
        // The counts are given ahead of the contents: five entries here (DEF, INST and the three
        // kinds), then six properties for DEF and five for INST. Adding a property means raising
        // its entry's count too.
        f.start(1).type(KIND, 2 + 3);
        f.entry(DEF, 6).ref_prop(0x0035E57Du, 0x5151u, 0).float_prop(0xB735025Cu, 40.0f).float_prop(0xBDAF8554u, 0.25f);
        f.bool_prop(0x65DA0B55u, false).bool_prop(0xE6DC15D2u, true).ref_prop(0x00337A8Bu, 0x77u, 0);
        f.entry(INST, 5).ref_prop(0x3149DE91u, 0xA1u, 0).ref_prop(0x4BF8E150u, 0xB1u, 0).float_prop(0xEB313190u, 2.5f);
        f.float_prop(0xD5AE3616u, 4.5f).bool_prop(0x1A6E1C4Fu, true);
        for (u32 i = 0; i < 3; ++i) f.entry(KIND_DEFS[i], 1).ref_prop(0xA25F3BB9u, KIND_VALUES[i], 0);
        flow_registry::load(ctx, f);
        // Both defaults differ from the values stored in the registry, so a result shows which
        // source it came from.
        entry::vehicle_hit_points_default.set(100.0f);
        entry::companion_float_default.set(-1.5f);
        // Virtual base offsets sit below the address a vtable pointer holds: the root's at -16,
        // the simulation base's at -12. Code that reaches a base through the vtable needs them in
        // place before any call.
        put_words(VT - 16, {ROOT_AT, SIM_AT});
        // Counted from the simulation base, the root is 0x340 - 0x2A0 = 0xA0 bytes further on.
        put_word(SIM_VT - 12, ROOT_AT - SIM_AT);
        slot(VT, 104, [](CpuContext& c, u32) { g_log.push_back("create body"); });
        slot(NODE_VT, 24, [](CpuContext& c, u32) { g_log.push_back("node reads " + std::to_string(c.a1() != 0)); });
        for (const u32 at : {C, HEAD}) {
            guest_fill(at, 0, 0x400);
            put_word(at, VT);
            put_word(at + SIM_AT, SIM_VT);
            set(at + ROOT_AT, oroot::ref_category, KIND);
            set(at + ROOT_AT, oroot::ref_name, DEF);
        }
        put_word(NODE, NODE_VT);
    }
    // Gives each table and offset pair its own function address, so doubles don't collide: offset
    // 24 of NODE_VT becomes 0x09710000 + 0x800 + 24.
    void slot(u32 vt, u32 off, GuestFn fn) {
        const u32 at = FN + (vt - VT) + off;
        register_double(at, fn);
        put_word(vt + off, at);
    }
    u32 table(u32 name) { return flow_registry::find(ctx, KIND, name); }
};

TEST_F(CompanionClassProperties, TheRootReaderTakesItsShapeAndTheInstanceValues) {
    set(C, companion::logic_node, NODE);
    // INST has no property for this float, so the 7.0 must survive the read.
    put_float(C + 172, 7.0f);
    // A stale word beside the shape reference, which the reader has to clear.
    put_word(C + SIM_AT + 20, 0x99u);
    gcall<entry::companion_read_properties>(ctx, C, table(INST));
    EXPECT_EQ(rd32(C + SIM_AT + 16), 0x5151u) << "the shape comes from the companion's own definition";
    EXPECT_EQ(rd32(C + SIM_AT + 20), 0u);
    EXPECT_NE(rd32(C + SIM_AT + 8) & (1u << 10), 0u);
    EXPECT_EQ(rd32(C + 164), 0xA1u);
    EXPECT_EQ(rd32(C + 168), 0xB1u);
    EXPECT_EQ(rdf(C + 176), 2.5f);
    EXPECT_EQ(rdf(C + 172), 7.0f) << "a float the table lacks stays";
    EXPECT_EQ(rdf(C + 180), 4.5f);
    EXPECT_NE(get(C, companion::flags) & (1u << 2), 0u);
    EXPECT_EQ(g_log, (std::vector<std::string>{"node reads 1", "create body"}));
    // No node, a definition without a shape and an empty instance table: the shape bit goes,
    // the kept flag stays.
    g_log.clear();
    set(C, companion::logic_node, 0u);
    set(C + ROOT_AT, oroot::ref_name, NOT_REGISTERED);
    // With a null table the references fall back to zero, while floats and the flag keep what the
    // first call stored: word 164 goes from 0xA1 to 0, but float 176 stays 2.5.
    gcall<entry::companion_read_properties>(ctx, C, 0u);
    EXPECT_EQ(rd32(C + SIM_AT + 16), 0u);
    EXPECT_EQ(rd32(C + SIM_AT + 8) & (1u << 10), 0u);
    EXPECT_EQ(rd32(C + 164), 0u);
    EXPECT_EQ(rdf(C + 176), 2.5f);
    EXPECT_NE(get(C, companion::flags) & (1u << 2), 0u);
    EXPECT_EQ(g_log, (std::vector<std::string>{"create body"}));
}

TEST_F(CompanionClassProperties, AVehicleReadsItsClassOrEveryDefault) {
    namespace vc = vehicle_companion;
    // Registered: the class's values.
    gcall<entry::companion_vehicle_read_properties>(ctx, C, table(INST));
    // The class table is found through the companion's root reference, not through the argument,
    // which is INST here.
    EXPECT_EQ(get(C, vc::properties), table(DEF));
    // One hit point property fills two neighbouring floats, and the default below does the same.
    EXPECT_EQ(rdf(C + SIM_AT + 40), 40.0f);
    EXPECT_EQ(rdf(C + SIM_AT + 44), 40.0f);
    EXPECT_EQ(get(C, vc::damage_rate), 0.25f);
    EXPECT_EQ(get(C, vc::flags_a) & 0x101003u, 0x2u) << "hidden occupant off, team object on";
    EXPECT_EQ(rd32(C + 356), 0x77u);
    EXPECT_EQ(rd32(C + 164), 0xA1u) << "the root reader ran";
    // Not registered: every default.
    set(C + ROOT_AT, oroot::ref_name, NOT_REGISTERED);
    set(C, vc::flags_a, 0x101002u);
    set(C, vc::flags_c, 0u);
    // Like the flag words set just above, this starts at a value the defaults must overwrite.
    // Under the mask 0x101003, flags_a begins as 0x101002 and must end as 0x1, so all four tested
    // bits have to change.
    put_word(C + 356, 5u);
    gcall<entry::companion_vehicle_read_properties>(ctx, C, table(INST));
    EXPECT_EQ(get(C, vc::properties), 0u);
    EXPECT_EQ(get(C, vc::flags_a) & 0x101003u, 0x1u);
    EXPECT_EQ(get(C, vc::flags_c), 1u << 9);
    EXPECT_EQ(rdf(C + SIM_AT + 40), 100.0f);
    EXPECT_EQ(rdf(C + SIM_AT + 44), 100.0f);
    EXPECT_EQ(get(C, vc::damage_rate), 0.0f);
    EXPECT_EQ(rd32(C + 356), 0u);
}

TEST_F(CompanionClassProperties, TheKindReferenceSetsBit20) {
    namespace vc = vehicle_companion;
    // Bit 20 depends on the kind value and, for the first kind only, on the lowest bit of flags_c,
    // which stands for out of play.
    struct Case {
        const char* what;
        u32 def, out_of_play, bit20;
    };
    const Case cases[] = {
        {"follows play, in play", KIND_DEFS[0], 0, 1},
        {"follows play, out of play", KIND_DEFS[0], 1, 0},
        {"always", KIND_DEFS[1], 1, 1},
        {"another kind", KIND_DEFS[2], 0, 0},
    };
    // Bit 20 is preset to the opposite of the expected answer, so a reader that leaves it alone
    // fails in every case.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        set(C + ROOT_AT, oroot::ref_name, k.def);
        set(C, vc::flags_c, k.out_of_play);
        set(C, vc::flags_a, k.bit20 != 0 ? 0u : 1u << 20);
        gcall<entry::companion_vehicle_read_properties>(ctx, C, 0u);
        EXPECT_EQ((get(C, vc::flags_a) >> 20) & 1u, k.bit20);
    }
}

TEST_F(CompanionClassProperties, ARingMemberAsksItsHeadForTheTuning) {
    namespace vc = vehicle_companion;
    // The table must exist before the head is inserted, and only HEAD goes in, so 500 is the one
    // id that can be found.
    id_table_init(ctx, entry::vehicle_table, 2);
    gcall<entry::vehicle_base_static_init_ctor>(ctx);  // the start-up makes the vehicle entities' table
    set(C + ROOT_AT, oroot::id, 600u);
    set(HEAD + ROOT_AT, oroot::id, 500u);
    // Both companions share this vtable, so the double tells them apart by root id. Asking C (600)
    // by mistake would give 0.0, which matches neither 3.25 nor the default -1.5.
    slot(VT, 196, [](CpuContext& c, u32) { c.setf(0, rd32(c.a0() + ROOT_AT + 4) == 500 ? 3.25f : 0.0f); });
    id_table_insert(ctx, entry::vehicle_table, HEAD, Flavour::id_vbase);
    set(C, vc::ring_head, 500u);
    EXPECT_EQ(gcall_f<entry::companion_vehicle_tunable_float>(ctx, C), 3.25f);
    set(C, vc::ring_head, 501u);
    EXPECT_EQ(gcall_f<entry::companion_vehicle_tunable_float>(ctx, C), -1.5f) << "a missing head: the own lookups";
    set(C, vc::ring_head, 600u);
    // The companion is its own head here, so no other object is asked and its own lookups decide.
    EXPECT_EQ(gcall_f<entry::companion_vehicle_tunable_float>(ctx, C), -1.5f) << "no vehicle entity: the default";
    EXPECT_EQ(gcall_f<entry::companion_default_float>(ctx), -1.5f);
}
}  // namespace
}  // namespace entities_companion_class_properties_unit_test
