// The companion state record: its schema, built through the schema registry as a class's record in
// registry A asks for it (38 fields over 196 bytes, the pose part's fields first, the companion's
// after them, the bounds record at the end; the orientation threshold follows the class's type),
// and the record a companion writes.
#include <gtest/gtest.h>
#include "game/replicated/base/entries.h"
#include "game/entities/companion/companion_state_record.h"
#include "game/entities/companion/entries.h"
#include "game/netlayer/replication/entries.h"
#include "game/netlayer/replication/replication.h"
#include "game/objects/registry/entries.h"
#include "tests/entities/companion/vehicle_fixture.h"
#include "game/weapons/entries.h"
#include "game/weapons/kind_params.h"

namespace entities_companion_state_record_unit_test {
namespace {
// Each test calls build to register a schema for a type, then reads the field descriptors straight
// out of guest memory through field. The registry and the image floats must be in place before
// build runs, since the expected ranges and thresholds are the values picked here.
class CompanionStateRecord : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        fatal_throw_install();
        gcall<entry::net_replication_globals_ctor>(ctx);  // the schema registry, as the start-up builds it
        // Image floats, as a test picks them.
        entry::netschema_common_scale_value.set(0.125f);
        // The two type scales differ so that a threshold shows which one was used: type 0x8004
        // ends up with 0.01, type 0x8002 with 0.02.
        entry::netschema_type_scale_vehicle.set(0.01f);
        entry::netschema_type_scale_other.set(0.02f);
        entry::pose_health_max_limit.set(1000.0f);
        entry::pose_health_max_threshold.set(1.0f);
        // This pair comes back as the upper bound and threshold of field 24, and the next pair as
        // those of field 29. All four values differ, so a mix-up between the fields would show.
        entry::ctl_state_health_high.set(500.0f);
        entry::ctl_state_health_step.set(2.0f);
        entry::ctl_state_absorber_high.set(100.0f);
        entry::ctl_state_absorber_step.set(4.0f);
    }
    // Creates the schema for key 108 and the type, then looks it up by the same pair. The size
    // returned by the creation must equal the encoded size kept in the schema.
    u32 build(u32 type) {
        const u32 size = gcall<entry::controllable_state_schema_create>(ctx, 108u, type);
        const u32 s = gcall<entry::net_state_schema_find>(ctx, 108u, type);
        EXPECT_NE(s, 0u);
        EXPECT_EQ(size, u32{get(s, netschema::encoded_size)});
        return s;
    }
    // Descriptors lie in one array with a fixed stride. The index is not checked here, so it must
    // stay below the schema's count.
    static u32 field(u32 s, u32 i) { return get(s, netschema::descriptors) + netfield::record_size * i; }
};

TEST_F(CompanionStateRecord, TheSchemaHoldsThirtyEightFieldsOverTheRecord) {
    const u32 s = build(0x8002u);
    // An assertion that stops the test, because the loop below reads descriptors up to index 37
    // and a shorter array would be read past its end.
    ASSERT_EQ(get(s, netschema::count), 38u);
    EXPECT_EQ(get(s, netschema::state_size), 196u);
    EXPECT_NE(get(s, netschema::encoded_size), 0u);
    // The companion's part: offset, kind, bits sent, send mode.
    struct Row {
        u32 offset, kind, sent, mode;
    };
    // These rows are fields 20 to 37. The last one starts at 192 and takes four bytes, which gives
    // the record's 196. The bits sent can be fewer than the field holds in memory: the flag word
    // at 148 sends 12, just enough for its highest tested flag, 0x800.
    const Row rows[18] = {{96, 17, 32, 1},  {100, 6, 32, 1},  {104, 11, 96, 2}, {116, 14, 128, 2}, {132, 12, 8, 2},
                          {136, 5, 32, 1},  {140, 5, 32, 1},  {144, 5, 32, 1},  {148, 13, 12, 1},  {152, 12, 10, 2},
                          {156, 5, 32, 1},  {160, 12, 6, 1},  {164, 5, 32, 1},  {168, 17, 32, 1},  {172, 7, 96, 1},
                          {184, 6, 32, 1},  {188, 5, 32, 1},  {192, 6, 32, 1}};
    for (u32 i = 0; i < 18; ++i) {
        SCOPED_TRACE(i + 20);
        const u32 f = field(s, 20 + i);
        EXPECT_EQ(get(f, netfield::offset), rows[i].offset);
        EXPECT_EQ(get(f, netfield::kind), rows[i].kind);
        EXPECT_EQ(get(f, netfield::wire_bits), rows[i].sent);
        EXPECT_EQ(get(f, netfield::send_mode), rows[i].mode);
    }
    EXPECT_EQ(get(field(s, 19), netfield::offset), 92u) << "the pose part ends with its flag bits";
    // The ranged floats: hit points, the absorber's level, the taken value.
    struct Range {
        u32 index;
        float low, high, threshold;
    };
    // The indices count from the start of the schema, so 24, 29 and 31 are rows 4, 9 and 11 above,
    // at offsets 132, 152 and 160.
    for (const Range& r : {Range{24, 0.0f, 500.0f, 2.0f}, Range{29, 0.0f, 100.0f, 4.0f}, Range{31, 0.0f, 4.0f, 0.0f}}) {
        SCOPED_TRACE(r.index);
        EXPECT_FLOAT_EQ(get(field(s, r.index), netfield::range_min), r.low);
        EXPECT_FLOAT_EQ(get(field(s, r.index), netfield::range_max), r.high);
        EXPECT_FLOAT_EQ(get(field(s, r.index), netfield::threshold), r.threshold);
    }
}

TEST_F(CompanionStateRecord, TheOrientationThresholdFollowsTheType) {
    struct Case {
        u32 type;
        float turn;
    };
    for (const Case& c : {Case{0x8004u, 0.01f}, Case{0x8002u, 0.02f}}) {
        SCOPED_TRACE(c.type);
        const u32 s = build(c.type);
        // Both parts carry an orientation and a position: fields 0 and 1 in the pose part, 23 and
        // 22 in the companion's. Only the orientations change with the type; the positions keep
        // the common scale.
        for (const u32 i : {0u, 23u}) EXPECT_FLOAT_EQ(get(field(s, i), netfield::threshold), c.turn);
        // The builder keeps a position's threshold squared.
        for (const u32 i : {1u, 22u}) EXPECT_FLOAT_EQ(get(field(s, i), netfield::threshold), 0.125f * 0.125f);
    }
}

// ---- The record a companion writes --------------------------------------------------------------
inline u32 g_scaled = 0;
// The meter lies well past the 196 bytes of the record, so building the record cannot overwrite
// it.
constexpr u32 REC = 0x09680000u, METER = REC + 0x400;

// Prepares one companion whose source fields hold distinct values, so a word copied from the wrong
// place fails the comparison. Tests change single fields and call build again on the same
// companion and record.
class CompanionStateBuild : public vehicle_fixture::VehicleE {
protected:
    u32 c = 0;
    void SetUp() override {
        VehicleE::SetUp();
        g_scaled = 0;
        // Slot 176 decides whether the hit points are scaled; it answers with g_scaled, which a
        // test can switch between two builds.
        slot(vehicle_fixture::VT, 176, [](CpuContext& cx, u32) { cx.v0() = g_scaled; });
        c = vehicle(7);
        for (u32 i = 0; i < 8; ++i) put_word(c + 36 + 4 * i, 0x100 + i);  // time stamp, position, turn
        put_float(c + 96, 40.0f);
        put_float(c + 140, 1.5f);
        // Most of these values spell the offset they are stored at, so a failed comparison shows
        // which source was read.
        put_word(c + 104, 0x104), put_word(c + 108, 0x108), put_word(c + 124, 0x124), put_word(c + 152, 0x152);
        put_float(c + 116, 2.5f);
        for (u32 i = 0; i < 6; ++i) put_word(c + 204 + 4 * i, 0x204 + 4 * i);
        put_word(c + vehicle_fixture::ROOT_AT + 12, 0xD0D0);
        // Filled with a non-zero pattern so that a field the builder skips cannot pass for one it
        // wrote as zero. This happens once per test, not before each build.
        guest_fill(REC, 0xEE, 196);
    }
    // Returns the state flag word at +148, the part the flag tests compare; the other fields are
    // read from REC afterwards.
    u32 build() {
        gcall<entry::controllable_net_build>(ctx, REC, c);
        return rd32(REC + 148);
    }
};

TEST_F(CompanionStateBuild, TheRecordCopiesTheCompanionsState) {
    set(c, companion::controller_id, 1234u);
    EXPECT_EQ(build(), 0x101u) << "bit 8 always, bit 0 for a player's controller";
    EXPECT_EQ(rd32(REC + 96), 1234u);
    for (u32 i = 0; i < 8; ++i) EXPECT_EQ(rd32(REC + 100 + 4 * i), 0x100 + i);
    EXPECT_EQ(rdf(REC + 132), 40.0f);
    EXPECT_EQ(rd32(REC + 136), 0x104u);
    EXPECT_EQ(rd32(REC + 140), 0x108u);
    EXPECT_EQ(rd32(REC + 144), 0x124u);
    EXPECT_EQ(rdf(REC + 160), 2.5f);
    EXPECT_EQ(rd32(REC + 164), 0xD0D0u);
    EXPECT_EQ(rd32(REC + 168), 0x152u);
    for (u32 i = 0; i < 6; ++i) EXPECT_EQ(rd32(REC + 172 + 4 * i), 0x204 + 4 * i);
    // The same companion is built again with the class asking for scaling: 40.0 times 1.5 gives
    // 60.0.
    g_scaled = 1;
    build();
    EXPECT_EQ(rdf(REC + 132), 60.0f) << "scaled by +140 when the class asks";
}

TEST_F(CompanionStateBuild, TheStateFlags) {
    // Ids from 1000 to 99999 count as a player's, with both ends tested. The closing 999 follows
    // ids that set the bit and one that did not, and shows again that no controller leaves it
    // clear.
    for (const auto& [id, bit] : {std::pair{999u, 0u}, {1000u, 1u}, {99999u, 1u}, {100000u, 0u}, {999u, 0u}}) {
        set(c, companion::controller_id, id);
        EXPECT_EQ(build() & 1u, bit) << id;
    }
    set(c, companion::controller_id, 999u);
    struct Case {
        const char* what;
        u32 flags192;
        i32 counter;
        u8 byte129;
        u32 absorber;
        u32 want;
    };
    // A meter that is on, as the companion's first switch message leaves it.
    gcall<entry::absorb_meter_init>(ctx, METER, c);
    set(METER, absorb_meter::on, u8{1});
    set(METER, absorb_meter::level, 0.75f);
    // Each case turns on one source over the constant 0x100. Bit positions in the record differ
    // from those in the companion's flag word: bit 5 there becomes 0x10 here, giving 0x110, while
    // bits 7, 8 and 9 become 0x200, 0x400 and 0x800.
    const Case cases[] = {
        {"nothing", 0, 0, 0, 0, 0x100},
        {"bit 3 of the flag word", 1u << 3, 0, 0, 0, 0x104},
        {"a raised counter", 0, 2, 0, 0, 0x108},
        {"a counter below 0", 0, -1, 0, 0, 0x100},
        {"a vehicle spawned", 1u << 5, 0, 0, 0, 0x110},
        {"an absorber that is on", 0, 0, 0, METER, 0x120},
        {"the removal answer", 0, 0, 1, 0, 0x140},
        {"bit 7 of the flag word", 1u << 7, 0, 0, 0, 0x300},
        {"in a zone", 1u << 8, 0, 0, 0, 0x500},
        {"a transform received", 1u << 9, 0, 0, 0, 0x900},
    };
    // All four sources are written anew in each round, zeros included, so nothing carries over
    // from the case before.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        set(c, companion::flags, k.flags192);
        set(c, companion::counter, k.counter);
        wr8(c + 129, k.byte129);
        put_word(c + 196, k.absorber);
        EXPECT_EQ(build(), k.want);
    }
    // The hit points' change mark goes out once.
    set(c, companion::flags, 0u);
    put_word(c + 196, 0);
    wr8(c + 129, 0);
    set(c, companion::counter, 0);
    set(c, companion::health_changed, u8{1});
    // Building clears the mark on the companion itself, so this call has a side effect: bit 1 is
    // set in the first record and gone from the next. An extra build before this line would use
    // the mark up.
    EXPECT_EQ(build(), 0x102u);
    EXPECT_EQ(get(c, companion::health_changed), 0u);
    EXPECT_EQ(build(), 0x100u);
}
}  // namespace
}  // namespace entities_companion_state_record_unit_test
