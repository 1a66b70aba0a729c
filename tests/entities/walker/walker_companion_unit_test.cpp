// The walker's companion on the real path: what a new one holds and how it goes (also when the
// session's message makes it), the variant its class gives, the footprint box it lists with the
// level's one shape field and moves with its body, the gait bits it takes
// from the snapshot and sends once, its schema and its saved state.
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <utility>
#include <vector>
#include "game/effects/render/entries.h"
#include "game/engine/entries.h"
#include "game/entities/companion/entries.h"
#include "game/entities/walker/entries.h"
#include "game/entities/walker/walker_companion.h"
#include "game/flow/level/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/libcxx/entries.h"
#include "game/logic/pool/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/models/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/netlayer/replication/entries.h"
#include "game/netlayer/replication/replication.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/base/entries.h"
#include "game/session/messages/entries.h"
#include "game/session/messages/session_messages.h"
#include "game/sides/entries.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"
#include "tests/engine/stream_fixture.h"
#include "tests/flow/registry_file.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/logic/targeting_set_table.h"
#include "game/weapons/entries.h"

namespace entities_walker_walker_companion_unit_test {
namespace {

using namespace wcomp;

constexpr u32 S = 0x09600000u;
constexpr u32 POS = S + 0x800, ROT = S + 0x840, MSG = S + 0x900, PAYLOAD = S + 0xA00;
constexpr u32 BUF = S + 0xC00, SCHEMA = S + 0xE00, FN = S + 0x1000, FN_NOP = S + 0x2FF0;
constexpr u32 FOOTPRINT_CLASS = 0x51, DRIVE_B_CLASS = 0x52, DRIVE_C_CLASS = 0x53, PLAIN_CLASS = 0x54, DERIVED = 0x55;
constexpr u32 V1 = 0x058d13bfu, V5 = 0x3461dad0u;
constexpr u32 PROP_KIND = 0x8703a534u;

std::vector<std::string> g_log;

class WalkerCompanion : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        // The image's default vector and default rotation: zeros at their stand-in places.
        image_data_stand_in(entry::sim_default_vector);
        image_data_stand_in(entry::sim_default_rotation);
        // and the image's start position, which these tests do not look at.
        image_data_stand_in(entry::walker_companion_position_start);
        use_real_heap();
        fatal_throw_install();
        stream_test::install_stream_tables();
        g_log.clear();
        gcall<entry::engine_pools_init>(ctx);  // the object manager's node pools, as the start-up makes them
        for (u32 t : {u32{entry::entity_id_table}, u32{entry::vehicle_table}, u32{entry::objective_table},
                      u32{entry::member_table}})
            id_table_init(ctx, t, 2);  // these tables' statics are not what is tested here
        // The image's class descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::walker_companion_type_descriptor);
        gcall<entry::walker_companion_register_ctor>(ctx);  // this class's statics
        gcall<entry::shape_field_static_init_ctor>(ctx);    // the shape fields' table
        // The image's constants: the default shape box, the footprint's band of heights.
        entry::default_shape_p.set(-1.0f);
        entry::default_shape_q.set(2.0f);
        entry::default_shape_r.set(-5.0f);
        gcall<entry::shape_lookup_static_init_ctor>(ctx);
        entry::walker_footprint_y_low.set(-0.5f);
        entry::walker_footprint_y_high.set(4.0f);
        entry::shape_box_min_start.set(0.0f);
        entry::shape_box_max_start.set(0.0f);
        entry::shape_box_w_start.set(1.0f);
        entry::quat_unit.set(1.0f);
        entry::quat_half.set(0.5f);
        // The receiver's sensor set class as the image holds it.
        targeting_set_table_put();
        // The receiver class's stop and delete words name no routine we know: the image's words
        // name test addresses, where stand-ins note them.
        slot(entry::walker_receiver_vtable, 4, [](CpuContext&, u32) { g_log.push_back("delete"); });
        slot(entry::walker_receiver_vtable, 16, [](CpuContext&, u32) { g_log.push_back("stop"); });
        // Every other method of the receiver's table (no routine of it is named) answers 0.
        register_double(FN_NOP, [](CpuContext& c, u32) { c.v0() = 0; });
        for (u32 off = 0; off < 128; off += 4)
            if (rd32(entry::walker_receiver_vtable + off) == 0) image_table_put(entry::walker_receiver_vtable + off, {FN_NOP});
        entry::pose_health_max_threshold.set(1.0f);
        entry::pose_health_max_limit.set(100.0f);
        for (auto* k : {&entry::ctl_state_absorber_high, &entry::ctl_state_absorber_step, &entry::ctl_state_health_high,
                        &entry::ctl_state_health_step, &entry::vehicle_state_speed_high, &entry::vehicle_state_speed_threshold})
            k->set(1.0f);
        put_vec(POS, 10.0f, 20.0f, 30.0f);
        for (u32 i = 0; i < 9; ++i) put_float(ROT + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
        flow_registry::RegistryFile f;
        f.start(1).type(CLASS_KEY, 7);
        f.entry(FOOTPRINT_CLASS, 1).ref_prop(PROP_KIND, 0x042e0af2u, 0);
        f.entry(DRIVE_B_CLASS, 1).ref_prop(PROP_KIND, 0x061fbb3bu, 0);
        f.entry(DRIVE_C_CLASS, 1).ref_prop(PROP_KIND, 0xe9cc81f1u, 0);
        f.entry(PLAIN_CLASS, 1).ref_prop(PROP_KIND, 0x1234u, 0);
        f.entry(V1, 0);
        f.entry(V5, 0, V1);
        f.entry(DERIVED, 0, V5);
        flow_registry::load(ctx, f);
    }
    // A word of an image table whose routine no one names: the image's word names a test address,
    // where `fn` stands in.
    void slot(u32 vt, u32 off, GuestFn fn) {
        const u32 at = FN + ((vt + off) & 0xFFC);
        register_double(at, fn);
        image_table_put(vt + off, {at});
    }
    static void put_vec(u32 at, float x, float y, float z) {
        wrf(at, x);
        wrf(at + 4, y);
        wrf(at + 8, z);
    }
    u32 create(u32 id) { return gcall<entry::walker_companion_create>(ctx, id) - OBJECT_AT; }
    static u32 listed(u32 id) { return id_table_find(entry::walker_companions_by_id, id, true, Flavour::id_vbase); }
    static u32 count() { return get(u32{entry::walker_companions_by_id}, idtab::count); }
    u32 field(u32 id) { return gcall<entry::shape_field_create>(ctx, id); }
    u32 cls(u32 key2) { return flow_registry::find(ctx, CLASS_KEY, key2); }
};

TEST_F(WalkerCompanion, ANewCompanionIsListedWithItsStartValuesAndGoesBackWhole) {
    EXPECT_EQ(get(u32{entry::walker_companions_by_id}, idtab::size), 4u) << "the statics' empty table";
    EXPECT_EQ(rd16(entry::walker_companion_type_record), TYPE_ID);
    put_vec(image_data_stand_in(entry::walker_companion_position_start), 1.0f, 2.0f, 3.0f);  // the image's vector
    const u32 c = create(6001);
    EXPECT_EQ(rd32(c), u32{entry::walker_companion_vtable});
    EXPECT_EQ(rd32(c + SIM_AT), u32{entry::walker_companion_sim_vtable});
    EXPECT_EQ(rd32(c + OBJECT_AT), u32{entry::walker_companion_object_vtable});
    EXPECT_EQ(get(c + OBJECT_AT, oroot::id), 6001u) << "the id it was made with";
    EXPECT_EQ(get(c + OBJECT_AT, oroot::type_id), TYPE_ID);
    EXPECT_EQ(get(c + OBJECT_AT, oroot::ref_category), CLASS_KEY);
    EXPECT_EQ(get(c, gait_bits), 0u);
    EXPECT_EQ(rdf(c + last_position + 8), 3.0f);
    EXPECT_EQ(get(c, footprint_owner_id), NONE);
    EXPECT_EQ(get(c, footprint), FOOTPRINT_NONE) << "none is -1, not 0";
    EXPECT_EQ(get(c, variant), 0u);
    EXPECT_EQ(rd32(get(c, companion_node)), u32{entry::walker_receiver_vtable}) << "the walker's own receiver";
    EXPECT_EQ(listed(6001), c);
    const u32 other = create(6002);
    EXPECT_EQ(count(), 2u);

    // The session's message makes one under the id its header names.
    constexpr u32 HEADER = S + 0x600;
    guest_fill(HEADER, 0, 32);
    set(HEADER, msghdr::id, 6003u);
    call(walker_companion_msg_create, 0, {0u, HEADER});
    const u32 made = listed(6003);
    ASSERT_NE(made, 0u);
    EXPECT_EQ(rd32(made), u32{entry::walker_companion_vtable});

    const auto live = heap_live_blocks().size();
    gcall<entry::walker_companion_dtor>(ctx, other);
    EXPECT_EQ(listed(6002), 0u);
    EXPECT_EQ(get(other, companion_node), 0u);
    EXPECT_EQ(g_log, (std::vector<std::string>{"stop", "delete"})) << "the node stopped, then deleted";
    gcall<entry::cxx_operator_delete>(ctx, other);
    gcall<entry::walker_companion_delete>(ctx, c);
    gcall<entry::walker_companion_delete>(ctx, made);
    EXPECT_EQ(count(), 0u);
    EXPECT_LT(heap_live_blocks().size(), live) << "the blocks went back";
}

// The class descriptor is the image's data: where the start-up found no place for it, the file's
// start-up stops with the named fatal where it registers the class, and its shutdown, which does
// not need it, still gives the table's buckets back.
TEST_F(WalkerCompanion, WithoutTheImagesDescriptorStartUpStopsAndShutdownStillRuns) {
    image_data_unplace(entry::walker_companion_type_descriptor);
    const u32 buckets = get(u32{entry::walker_companions_by_id}, idtab::buckets);
    ASSERT_NE(buckets, 0u);
    gcall<entry::walker_companion_register_dtor>(ctx);
    const std::vector<u32> live = heap_live_blocks();
    EXPECT_EQ(std::count(live.begin(), live.end(), buckets), 0) << "the bucket array went back";
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::walker_companion_register_ctor>(ctx); }),
              "image data: walker_companion_type_descriptor is used, but where the game image keeps it is not known");
}

// The class's own property reading (the base word and the variant from the class and what it
// derives from) comes after the base's, which stops at a slot of the class's table whose routine
// is not known yet: the variant stays unset on the real path for now.
TEST_F(WalkerCompanion, ThePropertyReadStopsInTheBaseBeforeTheVariant) {
    const u32 c = create(6101);
    set(c + OBJECT_AT, oroot::ref_name, V1);
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::walker_companion_read_properties>(ctx, c, cls(FOOTPRINT_CLASS)); }),
              "walker_companion_vtable, slot 0x68: which function sits there is not known");
    EXPECT_EQ(gcall<entry::walker_companion_variant>(ctx, c), 0u);
}

// The set-up runs the base's first, which stops at the object part's state change, a slot of the
// class's table whose routine is not known yet: no footprint box is listed, even for the footprint
// kind in a level with one shape field.
TEST_F(WalkerCompanion, TheSetUpStopsInTheBaseBeforeTheFootprint) {
    // The refresh the set-up runs asks the object part's game-type test (a slot whose routine is
    // not known): the companion belongs in this game type and stays.
    slot(entry::walker_companion_object_vtable, 0x38, [](CpuContext& c, u32) { c.v0() = 1; });
    id_table_clear(ctx, entry::shape_field_table);
    field(7001);
    const u32 c = create(7002);
    set(c, class_record, cls(FOOTPRINT_CLASS));
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::walker_companion_setup>(ctx, c); }),
              "walker_companion_object_vtable, slot 0x1C: which function sits there is not known")
        << "the root the teamed base builds is active: its state change activates";
    EXPECT_EQ(get(c, footprint), FOOTPRINT_NONE);
}

// The body set-up runs the common one first, which asks the class for the body's motion kind
// through a slot of its table whose routine is not known yet: the class's own body settings are
// not reached.
TEST_F(WalkerCompanion, TheBodySetUpStopsAtTheUnknownMotionKindSlot) {
    const u32 c = create(7100);
    set(c, class_record, cls(FOOTPRINT_CLASS));
    // Until the image gives that slot, the set-up stops at it, naming it; with the slot this
    // test gives, at the table's unknown word there.
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::walker_companion_setup_body>(ctx, c); }),
              "constant: replicated_sim_body_description_slot is read, but its value in the game image is not known yet");
    entry::replicated_sim_body_description_slot.set(0x70);
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::walker_companion_setup_body>(ctx, c); }),
              "walker_companion_vtable, slot 0x70: which function sits there is not known");
}

// ---- Messages, the record and the saved state -------------------------------------------------
class WalkerCompanionTraffic : public WalkerCompanion {
protected:
    void SetUp() override {
        WalkerCompanion::SetUp();
        // The image's default vector and default rotation: zeros at their stand-in places.
        image_data_stand_in(entry::sim_default_vector);
        image_data_stand_in(entry::sim_default_rotation);
        // and the image's start position, which these tests do not look at.
        image_data_stand_in(entry::walker_companion_position_start);
        c = create(8001);
        // The base's answer for the state copy a snapshot brings, a method whose slot is all we know.
    }
    u32 send(u32 kind, u32 bytes, u32 gait_word) {
        guest_fill(MSG, 0, netmsg::record_size);
        guest_fill(PAYLOAD, 0, 0x100);
        set(MSG, netmsg::kind, u16(kind));
        set(MSG, netmsg::size, bytes);
        set(MSG, netmsg::payload, bytes != 0 ? PAYLOAD : 0u);
        put_word(PAYLOAD + 72, gait_word);
        return gcall<entry::walker_companion_handle_message>(ctx, c, u32{MSG});
    }
    u32 c = 0;
};

TEST_F(WalkerCompanionTraffic, TheSnapshotGivesTheGaitBitsUnlessTheCompanionIsActiveOrThePayloadShort) {
    static constexpr const char* NET_WORD_SLOT = "walker_companion_vtable, slot 0xC0: which function sits there is not known";
    EXPECT_EQ(gcall<entry::walker_companion_handle_message>(ctx, c, 0u), 0u) << "no message: not handled";
    const struct {
        const char* what;
        u32 bytes, word, flags, gait;
    } cases[] = {{"every bit of the word", 76, 0xFFu, 0, 0x1F},
                 {"bits above 4 left out", 76, 0x1E5u, 0, 0x05},
                 {"a payload too short", 72, 0xFFu, 0, 0x03},
                 {"no payload", 0, 0xFFu, 0, 0x03},
                 {"active", 76, 0xFFu, CF_ACTIVE, 0x03}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        set(c, gait_bits, u8{3});
        set(c, companion_flags, k.flags);
        // The gait bits are taken first; then the base takes the vehicle's part of a payload long
        // enough for it and hands its net word to a slot of the class's table whose routine is not
        // known yet, where the call stops.
        const bool base_takes = k.flags == 0 && k.bytes != 0;
        EXPECT_EQ(fatal_message_of([&] { EXPECT_EQ(send(0x8043, k.bytes, k.word), 1u); }), base_takes ? NET_WORD_SLOT : "");
        EXPECT_EQ(get(c, gait_bits), k.gait);
    }
    set(c, companion_flags, 0u);
    for (const u32 kind : {0x8064u, 0x8065u}) {
        SCOPED_TRACE(kind);
        set(c, gait_bits, u8{3});
        send(kind, 0, 0);
        EXPECT_EQ(get(c, gait_bits), 0u);
        EXPECT_EQ((get(c, setup_flags) & SETUP_BIT3) != 0, kind == 0x8065u);
    }
}

TEST_F(WalkerCompanionTraffic, TheBroadcastCarriesTheBitsOnceExceptForAWaitingRemoteWalker) {
    // With the pool empty nothing goes out; the bits are handled all the same.
    net_message_pool_open(0);
    const struct {
        const char* what;
        u32 flags, entity;
        u8 after;
    } cases[] = {{"active", CF_ACTIVE, 1500, 0}, {"no network entity", 0, NONE, 0}, {"a waiting network entity", 0, 1500, 0x13}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        set(c, companion_flags, k.flags | companion::FIRST_REPLICATED);
        set(c, entity_id, k.entity);
        set(c, gait_bits, u8{0x13});
        set(c, base_state_byte2, u8{0});
        gcall<entry::walker_companion_send_state>(ctx, c);
        EXPECT_EQ(get(c, gait_bits), k.after);
        EXPECT_EQ(get(c, base_state_byte2), 1u);
    }
    // The record's last byte is the gait bits.
    // The record's fill starts with the common part, which asks the simulation part for its pose
    // through a slot whose routine is not known yet: the gait byte at its end is not reached.
    set(c, gait_bits, u8{0x11});
    guest_fill(BUF, 0xEE, rec::size);
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::walker_companion_fill_state>(ctx, u32{BUF}, c); }),
              "walker_companion_sim_vtable, slot 0x18: which function sits there is not known");
    EXPECT_EQ(rd8(BUF + 236), 0xEEu);
}

TEST_F(WalkerCompanionTraffic, TheSchemaHasOneDescriptorMoreThanTheVehicleCompanions) {
    constexpr u32 PLAIN = S + 0x1800;
    gcall<entry::netschema_create>(ctx, u32{PLAIN}, 1u, 2u, 48u, 236u);
    gcall<entry::vehicle_state_schema_fields>(ctx, u32{PLAIN});
    gcall<entry::netschema_create>(ctx, u32{SCHEMA}, 1u, 2u, 49u, 240u);
    gcall<entry::walker_companion_schema_fields>(ctx, u32{SCHEMA});
    EXPECT_EQ(get(u32{SCHEMA}, netschema::count), get(u32{PLAIN}, netschema::count) + 1);
    gcall<entry::netschema_size>(ctx, u32{SCHEMA});
    // The factory builds the same schema (its two ids taken as 16 bits) and answers its size.
    const std::vector<u32> before = heap_live_blocks();
    const u32 size = gcall<entry::walker_companion_schema_create>(ctx, 0x10001u, 0x20002u);
    EXPECT_EQ(size, u32{get(u32{SCHEMA}, netschema::encoded_size)});
    u32 made = 0;
    for (const u32 b : heap_live_blocks())
        if (std::find(before.begin(), before.end(), b) == before.end() && get(b, netschema::kind) == 1 &&
            get(b, netschema::type_id) == 2)
            made = b;
    ASSERT_NE(made, 0u) << "a new schema under the two ids' low halves";
    EXPECT_EQ(get(made, netschema::capacity), 49u);
    EXPECT_EQ(get(made, netschema::count), get(u32{SCHEMA}, netschema::count));
}

// The saved record starts with its version; the base's record after it asks the simulation part
// for its position through a slot whose routine is not known yet, so the flag's word is not reached.
TEST_F(WalkerCompanionTraffic, TheSavedRecordStartsWithItsVersionAndStopsAtTheUnknownPositionSlot) {
    set(c, status_flags, SF_SAVED);
    stream_test::make_memstream(stream_test::STREAM, BUF, 0x100);
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::walker_companion_write_state>(ctx, c, u32{stream_test::STREAM}); }),
              "walker_companion_sim_vtable, slot 0x14: which function sits there is not known");
    EXPECT_EQ(rd32(BUF), VERSION);
}

TEST_F(WalkerCompanionTraffic, AMemberOfThisMachineIsLetInWhileTheSavedFlagIsSet) {
    constexpr u32 MEMBER = S + 0x2000;
    guest_fill(MEMBER, 0, 0x400);
    put_word(MEMBER, entry::walker_companion_vtable);
    set(MEMBER + OBJECT_AT, oroot::id, 8100u);
    id_table_insert(ctx, entry::member_table, MEMBER, Flavour::id_vbase);
    // Every other case is the vehicle companion base's entry check: entry is allowed (bit 9), the
    // walker is alive but being removed, so the base answers 0.
    constexpr u32 ENTRY_ALLOWED = 1u << 9, BASE_ANSWER = 0;
    const u32 root = c + rd32(rd32(c) - 16), sim = c + rd32(rd32(c) - 12);
    set(root, oroot::flags, get(root, oroot::flags) | oroot::REMOVING);
    wrf(sim + 40, 10.0f);
    const struct {
        const char* what;
        u32 flags, id, entity, code;
    } cases[] = {{"saved flag, a local entity", SF_SAVED | ENTRY_ALLOWED, 8100, 42, 3},
                 {"saved flag, a network entity", SF_SAVED | ENTRY_ALLOWED, 8100, 1500, BASE_ANSWER},
                 {"saved flag, no entity", SF_SAVED | ENTRY_ALLOWED, 8100, NONE, BASE_ANSWER},
                 {"saved flag, nobody", SF_SAVED | ENTRY_ALLOWED, NONE, 42, BASE_ANSWER},
                 {"saved flag, not a member", SF_SAVED | ENTRY_ALLOWED, 8200, 42, BASE_ANSWER},
                 {"no saved flag", ENTRY_ALLOWED, 8100, 42, BASE_ANSWER},
                 // Entry not allowed at all: the base refuses (3) before anything else.
                 {"no saved flag, entry not allowed", 0, 8100, 42, 3}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        set(MEMBER, entity_id, k.entity);  // the member's controller
        set(c, status_flags, k.flags);
        EXPECT_EQ(gcall<entry::walker_companion_access_query>(ctx, c, k.id, 1u), k.code);
    }
}

}  // namespace
}  // namespace entities_walker_walker_companion_unit_test
