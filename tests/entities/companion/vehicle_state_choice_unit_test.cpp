// The vehicle record and choice on the real schema builder, memory stream and table N: what a
// vehicle entity takes from the record, the ten fields of its schema, the saved record's
// versions, the set-up's occupant announcement, and which vehicle a companion on foot is
// offered, on the real controllable part of the record and root companion stream. The vehicle
// zones are real regions of the linked category.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/gameobjects/model/model_object.h"
#include "game/objects/entries.h"
#include "game/replicated/base/entries.h"
#include "game/entities/companion/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/netlayer/replication/entries.h"
#include "game/netlayer/replication/replication.h"
#include "game/replicated/level/entries.h"
#include "game/simulation/sim_records.h"
#include "tests/engine/stream_fixture.h"
#include "tests/entities/companion/vehicle_fixture.h"
#include "tests/support/world_object_slots.h"
#include "game/weapons/entries.h"

namespace entities_vehicle_state_choice_unit_test {
namespace {
using namespace vehicle_fixture;
namespace vc = vehicle_companion;
constexpr u32 REC = 0x09740000u, ENTITY = 0x09750000u, EVT = 0x09760000u, HOLDER = 0x09770000u;
constexpr u32 PART_AT = 0x500, BODIES = 0x09780000u, OUT = 0x09790000u;
constexpr u32 MEM = 0x09001000u;

u32 g_accepts = 1;
std::vector<u32> g_busy;
bool has(const std::vector<u32>& v, u32 x) { return std::find(v.begin(), v.end(), x) != v.end(); }

class VehicleRecord : public VehicleE {
protected:
    void SetUp() override {
        VehicleE::SetUp();
        g_accepts = 1;
        guest_fill(ENTITY, 0, 0x600);
        put_word(ENTITY, EVT);
        put_word(EVT - 12, PART_AT);
        put_word(ENTITY + PART_AT + 104, HOLDER);
        put_float(HOLDER + 184, 4.0f);
        register_double(FN + 0x2000, [](CpuContext& c, u32) { c.v0() = g_accepts; });
        put_word(EVT + 12, FN + 0x2000);
        register_double(FN + 0x2160, [](CpuContext& c, u32) { g_log.push_back("answer " + s(c.a1())); });
        put_word(EVT + 352, FN + 0x2160);
        // The controllable part runs for real on an entity whose other methods do nothing; the
        // world-object part takes the record too (the entity's answer at +12 lets both in), on a
        // model part that keeps its model. A new occupant, and then the controllable part, ask
        // the entity whether it keeps its own tint (it does).
        wobj_slots::give();
        set(ENTITY + PART_AT, mobj::model_locked, u8{1});
        for (u32 off = 0; off < 0x280; off += 4)
            if (rd32(EVT + off) == 0) put_word(EVT + off, FN + 0x2400);
        register_double(FN + 0x2400, [](CpuContext& c, u32) { c.v0() = 0; });
        register_double(FN + 0x2410, [](CpuContext& c, u32) {
            g_log.push_back("occupant " + s(rd32(c.a0() + 784)));
            c.v0() = 1;
        });
        put_word(EVT + 272, FN + 0x2410);
        for (u32 i = 196; i < 236; i += 4) put_word(REC + i, 0x100 + i);
        put_word(REC + 216, 0x10u);  // bit 3 clear: the entity takes the speed
    }
    void apply() { gcall<entry::vehicle_state_apply>(ctx, u32{REC}, u32{ENTITY}, 2.0f); }
};

TEST_F(VehicleRecord, TheEntityTakesTheVehicleWordsAndKeepsItsHeldFloat) {
    apply();
    EXPECT_EQ(g_log, (std::vector<std::string>{"occupant 0", "answer 464", "occupant 456"}));
    EXPECT_EQ(rd32(ENTITY + 784), 0x100u + 200) << "the occupant id is stored after the tint check";
    EXPECT_EQ(rd32(ENTITY + 700), 0x100u + 196);
    EXPECT_EQ(rd32(ENTITY + 704), 0x100u + 204);
    EXPECT_EQ(rd32(ENTITY + 1172), 0x100u + 212);
    EXPECT_EQ(rd32(ENTITY + 1168), 0x10u);
    EXPECT_EQ(rd32(ENTITY + 1092), 0x100u + 220);
    EXPECT_EQ(rd32(ENTITY + 1112), 0x100u + 232);
    EXPECT_FLOAT_EQ(rdf(HOLDER + 184), 4.0f) << "the float behind +104 survives the apply";

    put_word(ENTITY + 1092, 7);
    put_word(REC + 216, 8);
    apply();
    EXPECT_EQ(rd32(ENTITY + 1092), 7u) << "bit 3 of word 216 keeps the entity's own";

    g_log.clear();
    guest_fill(ENTITY + 700, 0, 8);
    g_accepts = 0;
    apply();
    gcall<entry::vehicle_state_apply_short>(ctx, u32{REC}, u32{ENTITY}, 2.0f);
    EXPECT_TRUE(g_log.empty()) << "an entity that answers 0 takes nothing";
    EXPECT_EQ(rd32(ENTITY + 700), 0u);

    g_accepts = 1;
    put_word(ENTITY + 1168, 5);
    put_word(ENTITY + 784, 999);
    gcall<entry::vehicle_state_apply_short>(ctx, u32{REC}, u32{ENTITY}, 2.0f);
    EXPECT_EQ(g_log, (std::vector<std::string>{"occupant 999", "occupant 456"}));
    EXPECT_EQ(rd32(ENTITY + 1168), 5u) << "the light form leaves the second flag word";
    EXPECT_EQ(rd32(ENTITY + 1104), 0x100u + 224);
}

TEST_F(VehicleRecord, TheSchemaAddsTenFieldsAfterTheControllablePart) {
    entry::pose_health_max_limit.set(1000.0f);  // unknown image constants of the pose part's schema
    entry::pose_health_max_threshold.set(1.0f);
    put_float(entry::vehicle_state_speed_high.addr, 30.0f);
    put_float(entry::vehicle_state_speed_threshold.addr, 0.5f);
    gcall<entry::net_replication_globals_ctor>(ctx);  // the schema registry
    const u32 size = gcall<entry::vehicle_state_schema_create>(ctx, 0x6Cu, 0x8004u);
    const u32 schema = gcall<entry::schema_registry_find>(ctx, (0x6Cu << 16) | 0x8004u);
    ASSERT_NE(schema, 0u);
    ASSERT_EQ(get(schema, netschema::count), 48u);
    EXPECT_EQ(get(schema, netschema::state_size), 236u);
    EXPECT_EQ(size, get(schema, netschema::encoded_size));
    const u32 d = get(schema, netschema::descriptors);
    const u32 kinds[10] = {17, 17, 17, 17, 15, 15, 12, 17, 17, 17};
    const u32 sent[10] = {32, 32, 32, 32, 12, 4, 9, 32, 32, 32};
    for (u32 i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        const u32 f = d + netfield::record_size * (38 + i);
        EXPECT_EQ(get(f, netfield::kind), kinds[i]);
        EXPECT_EQ(get(f, netfield::offset), 196u + 4 * i);
        EXPECT_EQ(get(f, netfield::wire_bits), sent[i]);
        EXPECT_EQ(get(f, netfield::send_mode), i == 6 ? 2u : 1u);
    }
    const u32 speed = d + netfield::record_size * 44;
    EXPECT_FLOAT_EQ(get(speed, netfield::range_min), 0.0f);
    EXPECT_FLOAT_EQ(get(speed, netfield::range_max), 30.0f);
    EXPECT_FLOAT_EQ(get(speed, netfield::threshold), 0.5f);
}

class VehicleStream : public VehicleE {
protected:
    void SetUp() override {
        VehicleE::SetUp();
        stream_test::install_stream_tables();
        // The root's game-type test (slot 0x38), which the refresh a placing runs asks: the
        // vehicle belongs in this game type.
        register_double(FN + 0x3F10, [](CpuContext& c, u32) { c.v0() = 1; });
        put_word(ROOT_VT + 0x38, FN + 0x3F10);
        // The parts' other class methods, which the streams' placing reaches, do nothing.
        for (const u32 t : {VT, SIM_VT, ROOT_VT})
            for (u32 off = 0; off < 0x100; off += 4)
                if (rd32(t + off) == 0) put_word(t + off, FN + 0x3F00);
        register_double(FN + 0x3F00, [](CpuContext& c, u32) { c.v0() = 0; });
    }
    u32 read(u32 v, std::vector<u32> words) {
        for (u32 i = 0; i < words.size(); ++i) put_word(MEM + 4 * i, words[i]);
        stream_test::make_memstream(stream_test::STREAM, MEM, 4 * (u32)words.size(), true);
        gcall<entry::companion_read_a>(ctx, v, stream_test::STREAM);
        return get(stream_test::STREAM, memstream::position);
    }
};

// The root companion's own stream sits between the version and the link word.
TEST_F(VehicleStream, EachVersionReadsWhatItsWriterWrote) {
    const u32 v = vehicle(10);
    set(v, companion::hit_factor, 5.0f);
    set(v, vc::link_target, 1234u);
    stream_test::make_memstream(stream_test::STREAM, MEM, 0x400);
    gcall<entry::companion_write_a>(ctx, v, stream_test::STREAM);
    const u32 written = get(stream_test::STREAM, memstream::position);
    ASSERT_EQ(written % 4, 0u);
    EXPECT_EQ(rd32(MEM), 3u);
    EXPECT_EQ(rd32(MEM + written - 4), 1234u);
    std::vector<u32> root;
    for (u32 at = 4; at < written - 4; at += 4) root.push_back(rd32(MEM + at));
    const u32 n = 4 * (u32)root.size();
    const auto words = [&](std::vector<u32> before, std::vector<u32> after) {
        before.insert(before.end(), root.begin(), root.end());
        before.insert(before.end(), after.begin(), after.end());
        return before;
    };
    struct Case {
        const char* what;
        std::vector<u32> words;
        u32 consumed, link, flags_c;
    };
    const Case cases[] = {
        {"version 3 with a link", words({3}, {1234}), 8 + n, 1234, 1u << 11},
        {"version 3 without one", words({3}, {NO}), 8 + n, NO, 0},
        {"version 1: one word after", words({1}, {9}), 8 + n, 42, 1u << 11},
        {"version 0: one word before", words({0, 9}, {}), 8 + n, 42, 1u << 11},
        {"version 2", words({2}, {}), 4 + n, 42, 1u << 11},
        {"a later version", words({7}, {9}), 4 + n, 42, 1u << 11},
        {"a short version 3", words({3}, {}), 4 + n, 42, 1u << 11},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        set(v, companion::hit_factor, 0.0f);
        set(v, vc::link_target, 42u);
        set(v, vc::flags_c, 1u << 11);
        EXPECT_EQ(read(v, k.words), k.consumed);
        EXPECT_EQ(get(v, companion::hit_factor), 5.0f);
        EXPECT_EQ(get(v, vc::link_target), k.link);
        EXPECT_EQ(get(v, vc::flags_c), k.flags_c);
    }
}

TEST_F(VehicleStream, SetUpAnnouncesOnlyAnOccupantItCanFind) {
    const u32 v = vehicle(10);
    set(v, vc::occupant, 77u);
    gcall<entry::companion_vehicle_setup>(ctx, v);
    EXPECT_TRUE(g_log.empty());
    const u32 o = OBJS + STRIDE * next_++;
    guest_fill(o, 0, STRIDE);
    put_word(o, VT);
    put_word(o + ROOT_AT, ROOT_VT);
    put_word(o + ROOT_AT + 4, 77);
    id_table_insert(ctx, entry::entity_id_table, o, Flavour::id_vbase);
    set(v, companion::controller_id, 5000u);
    gcall<entry::companion_vehicle_setup>(ctx, v);
    ASSERT_EQ(g_log.size(), 1u);
    EXPECT_EQ(g_log[0], "m248 10 " + s(o));
}

class VehicleChoice : public VehicleE {
protected:
    u32 bodies_ = 0;
    void SetUp() override {
        VehicleE::SetUp();
        g_busy.clear();
        regions_start();
        slot(VT, 260, [](CpuContext& c, u32) { c.v0() = 3 + (c.a2() == 1 ? 0 : 100) + (id_of(c.a0()) == 0 ? 100 : 0); });
        slot(VT, 268, [](CpuContext& c, u32) { c.v0() = has(g_busy, id_of(c.a0())); });
        put_float(entry::pick_box_margin.addr, 1.0f);
        put_float(entry::pick_nearest_start.addr, 1.0e9f);
        put_float(entry::view_cone_reach.addr, 2.0f);
        put_float(entry::view_cone_cos.addr, 0.5f);
    }
    // Places `c` at (x, 0, z) facing +z, with a unit box round that point.
    void place(u32 c, float x, float z) {
        const u32 handle = BODIES + 0x200 * bodies_++, body = handle + 0x40;
        guest_fill(handle, 0, 0x200);
        put_word(c + SIM_AT + 4, handle);
        put_word(handle + 12, body);
        const float box[6] = {x - 0.5f, x + 0.5f, -0.5f, 0.5f, z - 0.5f, z + 0.5f};
        for (u32 i = 0; i < 6; ++i) put_float(body + simbody::bounds + 4 * i, box[i]);
        put_float(c + SIM_AT + 0x40, x);
        put_float(c + SIM_AT + 0x44, 0.0f);
        put_float(c + SIM_AT + 0x48, z);
        const float rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        for (u32 i = 0; i < 9; ++i) put_float(c + SIM_AT + 0x50 + 4 * i, rot[i]);
    }
    u32 walker() {
        const u32 a = plain(entry::member_table, 5);
        place(a, 0.0f, 0.0f);
        return a;
    }
    u32 pick(u32 a) {
        put_word(OUT, 0xDEAD);
        return gcall<entry::companion_pick_vehicle>(ctx, a, u32{OUT});
    }
    // The vehicles of table N in the order its walk meets them.
    std::vector<u32> walk_order() {
        std::vector<u32> out;
        IdIter it{entry::vehicle_table, 0, 0};
        for (id_table_iter_step(it, true, Flavour::id_vbase); it.node != 0; id_table_iter_step(it, true, Flavour::id_vbase))
            out.push_back(get(it.node, idnode::item));
        return out;
    }
};

TEST_F(VehicleChoice, AZoneVehicleWinsHoweverFarAndAnswersOnlyWhenFree) {
    const u32 a = walker(), near = vehicle(10), far = vehicle(20);
    place(near, 0.0f, 1.0f);
    place(far, 500.0f, -500.0f);
    // The walker stands in the zone of vehicle 20.
    linked_region(20);
    EXPECT_EQ(pick(a), 20u);
    EXPECT_EQ(rd32(OUT), 3u);
    g_busy = {20};
    EXPECT_EQ(pick(a), 20u);
    EXPECT_EQ(rd32(OUT), 0u) << "a busy zone vehicle is still named";
    EXPECT_EQ(pick(0), NO);
    EXPECT_EQ(rd32(OUT), 0xDEADu);
}

TEST_F(VehicleChoice, TheNearestUsableHeadInViewWins) {
    const u32 a = walker();
    const u32 left = vehicle(10), right = vehicle(11), seat = vehicle(12), behind = vehicle(13), bound = vehicle(14);
    place(left, -0.8f, 1.0f);
    place(right, 0.8f, 1.0f);
    place(seat, 0.0f, 0.9f);
    set(seat, vc::ring_head, 10u);
    place(behind, 0.0f, -0.6f);
    place(bound, 0.0f, 0.95f);
    linked_region(14, Vec3{1000, 0, 1000});  // a zone far from the walker names vehicle 14
    const std::vector<u32> order = walk_order();
    const u32 first = *std::find_if(order.begin(), order.end(), [&](u32 v) { return v == left || v == right; });
    EXPECT_EQ(pick(a), id_of(first)) << "equal distances keep the first met; the seat, the one behind and the bound one are skipped";
    EXPECT_EQ(rd32(OUT), 3u);
    g_busy = {10, 11};
    EXPECT_EQ(pick(a), NO);
    EXPECT_EQ(rd32(OUT), 0u);
    set(a + SIM_AT, companion::sim_body, 0u);
    EXPECT_EQ(pick(a), NO) << "no body, no choice";
}

TEST_F(VehicleChoice, OnlyTheFirstEightCandidatesAreCompared) {
    const u32 a = walker();
    for (u32 i = 0; i < 9; ++i) place(vehicle(10 + i), 0.0f, 1.4f);
    const std::vector<u32> order = walk_order();
    place(order[8], 0.0f, 0.6f);  // the nearest is met last
    place(order[3], 0.0f, 1.2f);
    EXPECT_EQ(pick(a), id_of(order[3]));
}

TEST_F(VehicleChoice, AVehicleAtTheCompanionsPositionIsInViewOnlyBelowAZeroThreshold) {
    const u32 a = walker(), v = vehicle(10);
    place(v, 0.0f, 0.0f);
    EXPECT_EQ(gcall<entry::companion_vehicle_in_view>(ctx, v, a), 0u);
    put_float(entry::view_cone_cos.addr, -0.1f);
    EXPECT_EQ(gcall<entry::companion_vehicle_in_view>(ctx, v, a), 1u);
    place(v, 0.0f, -3.0f);
    EXPECT_EQ(gcall<entry::companion_vehicle_in_view>(ctx, v, a), 0u) << "behind";
}

// The direction to the vehicle is divided by its length: at (0.1, 0, 0.2) its z is 0x1.c9f25cp-1,
// one step above what a product with the reciprocal length gives, and the cone test is strict.
TEST_F(VehicleChoice, TheConeTestDividesByTheLength) {
    const u32 a = walker(), v = vehicle(10);
    place(v, 0.1f, 0.2f);
    const struct {
        float threshold;
        u32 in_view;
    } cases[] = {{0x1.c9f25ap-1f, 1u}, {0x1.c9f25cp-1f, 0u}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.threshold);
        put_float(entry::view_cone_cos.addr, k.threshold);
        EXPECT_EQ(gcall<entry::companion_vehicle_in_view>(ctx, v, a), k.in_view);
    }
}
}  // namespace
}  // namespace entities_vehicle_state_choice_unit_test
