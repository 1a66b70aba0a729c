// The session settings object: the one instance and the loader's creator, side keys and the flag
// mask from the side definitions, the saved form of every version, and the session messages it
// takes through the image's case table (fixture-filled), with short bodies and the sender path.
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/objects/registry/registry.h"
#include "game/players/records/entries.h"
#include "game/replicated/base/entries.h"
#include "game/session/host/entries.h"
#include "game/session/messages/entries.h"
#include "game/sides/objects/entries.h"
#include "game/sides/objects/session_settings.h"
#include "tests/engine/stream_fixture.h"
#include "tests/flow/registry_file.h"
#include "tests/replicated/carryable/k3_carried_item.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"

namespace session_settings_test {
constexpr u32 AREA = 0x09D00000u;
constexpr u32 MSG = AREA;              // a message record
constexpr u32 BODY = AREA + 0x40;      // its body
constexpr u32 HDR = AREA + 0x100;      // a message-class header (id at +0)
constexpr u32 SAVE_BUF = AREA + 0x1000;
constexpr u32 UNIT = AREA + 0x2000;    // the sender's unit: id base +0x40, body base +0x80
constexpr u32 UNIT_VT = AREA + 0x2400, BODY_VT = AREA + 0x2500, BOX = AREA + 0x2600;
constexpr u32 ENTITY = AREA + 0x2800, ENTITY_VT = AREA + 0x2900;
constexpr u32 TEAMED = AREA + 0x3000;  // an object of the all-objects table
constexpr u32 FN = AREA + 0x3800;

// Labels of the handler's case bodies, as the image's table holds them.
using HL = session_settings_handle_message_label;
constexpr u32 B_OUTCOME = (u32)HL::at_08A0E5C0, B_ONE = (u32)HL::at_08A0E604, B_NOP_A = (u32)HL::at_08A0E608,
              B_SPAWN = (u32)HL::at_08A0E624, B_SLOT = (u32)HL::at_08A0E854, B_KEY = (u32)HL::at_08A0E870,
              B_FORWARD = (u32)HL::at_08A0E924, B_BASE = (u32)HL::at_08A0E940, B_SIDE = (u32)HL::at_08A0E954;

std::vector<std::string> g_log;

class SessionSettingsTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        g_log.clear();
        stream_test::install_stream_tables();
        gcall<entry::player_record_base_statics_ctor>(ctx);  // the all-objects table, as the start-up builds it
        gcall<entry::engine_pools_init>(ctx);
        assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
        gcall<entry::objsets_static_init_fini_ctor>(ctx);
        gcall<entry::objmgr_static_init_fini_ctor>(ctx);
        // The image's class table and case table of the settings class.
        image_table_put(entry::session_settings_vtable + 12, {entry::session_settings_handle_message.addr});
        for (u32 k = 0; k < 64; ++k) image_table_put(entry::session_message_cases + 4 * k, {B_BASE});
        const std::pair<u32, u32> cases[] = {{0x8002, B_OUTCOME}, {0x8003, B_ONE}, {0x8004, B_NOP_A}, {0x8005, B_SPAWN},
                                             {0x8006, B_SLOT}, {0x8007, B_KEY}, {0x8008, B_SIDE}, {0x8009, B_FORWARD}};
        for (auto [kind, label] : cases) image_table_put(entry::session_message_cases + 4 * (kind - 0x8002), {label});
        // The spawn body makes a real carried item.
        k3_carried_item::open(ctx, [this](u32 at, GuestFn fn) { register_double(at, fn); });
    }
    void TearDown() override {
        k3_carried_item::close(ctx);
        GuestFixture::TearDown();
    }
    // The lines noted since the last look, then an account of each carried item made since.
    std::string take_log() {
        for (; seen_ < k3_carried_item::g_placed.size(); ++seen_) g_log.push_back(k3_carried_item::describe(k3_carried_item::g_placed[seen_]));
        std::string s;
        for (const std::string& l : g_log) s += (s.empty() ? "" : ",") + l;
        g_log.clear();
        return s;
    }
    size_t seen_ = 0;
    u32 instance() { return gcall<entry::type8009_create>(ctx); }
    // A message of `kind` from `sender` with `size` body bytes (the words given, then zeros).
    u32 message(u32 kind, u32 sender, std::vector<u32> words, u32 size) {
        for (u32 o = 0; o < 0x40; o += 4) put_word(MSG + o, 0);
        for (u32 o = 0; o < 0x40; o += 4) put_word(BODY + o, 0);
        put_word(MSG + 4, sender);
        wr16(MSG + 16, (u16)kind);
        put_word(MSG + 20, size);
        put_word(MSG + 24, size != 0 ? BODY : 0u);
        for (u32 i = 0; i < words.size(); ++i) put_word(BODY + 4 * i, words[i]);
        return MSG;
    }
    u32 handle(u32 o, u32 m) { return gcall<entry::session_settings_handle_message>(ctx, o, m); }
    std::string keys(u32 o) {
        std::string s;
        for (u32 i = 0; i < 4; ++i) s += (i ? " " : "") + std::to_string(rd32(o + settings8009::keys + 4 * i));
        return s;
    }
};

TEST_F(SessionSettingsTest, OneInstanceMadeOnFirstUseAndMadeAgainAfterItIsGone) {
    EXPECT_EQ(entry::session_settings_instance.get(), 0u);
    const u32 o = instance();
    ASSERT_NE(o, 0u);
    EXPECT_EQ(instance(), o);
    EXPECT_EQ(rd32(o), u32{entry::session_settings_vtable});
    EXPECT_EQ(rd16(o + 8), 0x8009u);
    EXPECT_EQ(get(o, settings8009::session_word_b), 0u);
    EXPECT_EQ(get(o, settings8009::session_word_c), 1u);
    EXPECT_EQ(keys(o), "0 0 0 0");
    gcall_addr(ctx, (u32)session_settings_dtor_label::at_08A0E52C, o);  // the deleting destructor
    EXPECT_EQ(entry::session_settings_instance.get(), 0u);
    EXPECT_NE(instance(), 0u);
}

TEST_F(SessionSettingsTest, TheMessageClassCreatesAnObjectWithTheHeadersIdThatBecomesTheInstance) {
    const u32 first = instance();
    put_word(HDR, 4321);
    gcall<entry::type8009_msg_create>(ctx, 0u, HDR);
    const u32 made = entry::session_settings_instance.get();
    EXPECT_NE(made, first) << "the creator makes a new object, whatever the instance word holds";
    EXPECT_EQ(rd32(made + 4), 4321u);
    EXPECT_EQ(rd16(made + 8), 0x8009u);
}

TEST_F(SessionSettingsTest, TheHostsMessageOfKind8041ReachesTheInstanceThroughItsClassTable) {
    const u32 o = instance();
    image_table_put(entry::session_message_cases + 4 * (0x8041 - 0x8002), {B_KEY});
    put_word(TEAMED, 0);
    put_word(TEAMED + 4, 3000);
    put_word(TEAMED + 132, 2);
    id_table_push(ctx, entry::all_objects_table, TEAMED, 3000);
    gcall<entry::session_host_callback>(ctx, message(0x8041, 7, {3000, 0xABCD}, 8));
    EXPECT_EQ(keys(o), "0 0 43981 0");
    EXPECT_EQ(entry::special_unit_preferred.get(), 3000u);
}

// The file's start-up registers the class with the loader's registry; creating type 0x8009 by
// id there makes a new object with that id, which becomes the instance. The network side's
// registry holds the replica's creator.
TEST_F(SessionSettingsTest, BothRegistriesHoldTheirCreators) {
    gcall<entry::session_settings_register_ctor>(ctx);
    gcall<entry::session_replica_register_ctor>(ctx);
    const u32 a = gcall<entry::type_registry_find>(ctx, gcall<entry::type_registry_a>(ctx), 0x8009u);
    ASSERT_EQ(a, u32{entry::session_settings_type_record});
    EXPECT_EQ(get(a, typerec::descriptor), u32{entry::session_settings_descriptor});
    EXPECT_EQ(get(a, typerec::a_create), guest_entry_address(entry::session_settings_create));
    EXPECT_EQ(get(a, typerec::a_schema), guest_entry_address(entry::session_record_schema_build));
    const u32 b = gcall<entry::type_registry_find>(ctx, gcall<entry::type_registry_b>(ctx), 0x8009u);
    ASSERT_EQ(b, u32{entry::session_replica_type_record});
    EXPECT_EQ(get(b, typerec::b_message_create), guest_entry_address(entry::session_replica_create));
    EXPECT_EQ(get(b, typerec::b_loader_create), 0u);

    const u32 first = instance();
    // The loader's hand-over to the new object (its class's slot 11, not built here).
    register_double(FN + 0x40, [](CpuContext& c, u32) { g_log.push_back("loaded " + std::to_string(rd32(c.a0() + 4))); });
    image_table_put(entry::session_settings_vtable + 0x2C, {FN + 0x40});
    EXPECT_EQ(gcall<entry::type_id_create_a>(ctx, 0x8009u, 4321u, 0u), 1u);
    const u32 made = entry::session_settings_instance.get();
    EXPECT_NE(made, first);
    EXPECT_EQ(rd32(made + 4), 4321u);
    EXPECT_EQ(take_log(), "loaded 4321");
}

TEST_F(SessionSettingsTest, SideKeysFollowTheSessionsTeamMode) {
    const u32 o = instance();
    for (u32 i = 0; i < 4; ++i) put_word(o + settings8009::keys + 4 * i, 100 + i);
    struct Case {
        i32 mode;
        u32 team, key;
    } const cases[] = {{0, 0, 100}, {0, 1, 101}, {1, 0, 102}, {1, 1, 103}, {0, 2, 0}, {1, 4, 0}};
    for (const Case& k : cases) {
        entry::global_mode_word.set(k.mode);
        EXPECT_EQ(gcall<entry::session_side_key>(ctx, o, k.team), k.key) << "mode " << k.mode << " team " << k.team;
    }
}

// The saved form and every version of it. The side definitions are loaded into the registry, so
// the mask is rebuilt from what the keys name.
TEST_F(SessionSettingsTest, SavedFormOfEveryVersionAndKeyCount) {
    using flow_registry::RegistryFile;
    RegistryFile f;
    f.start(1).type(0x203E217D, 3);
    f.entry(11, 1).int_prop(0x2B5AC8BA, 1);
    f.entry(22, 1).int_prop(0x2B5AC8BA, 0);
    f.entry(0x31A4AD3E, 1).int_prop(0x2B5AC8BA, 5);  // the second default key
    flow_registry::load(ctx, f);

    const u32 o = instance();
    for (u32 i = 0; i < 4; ++i) put_word(o + settings8009::keys + 4 * i, 11 * (i + 1));
    set(o, settings8009::session_word_b, 7u);
    set(o, settings8009::session_word_c, 8u);
    stream_test::make_memstream(stream_test::STREAM, SAVE_BUF, 0x200);
    gcall<entry::session_settings_save>(ctx, o, stream_test::STREAM);
    const u32 saved = get(stream_test::STREAM, memstream::position);
    ASSERT_GT(saved, 32u);
    EXPECT_EQ(rd32(SAVE_BUF), 3u);
    EXPECT_EQ(rd32(SAVE_BUF + saved - 28), 4u) << "the key count after the base record";
    EXPECT_EQ(rd32(SAVE_BUF + saved - 24), 11u);
    EXPECT_EQ(rd32(SAVE_BUF + saved - 8), 7u);
    EXPECT_EQ(rd32(SAVE_BUF + saved - 4), 8u);
    const u32 base_len = saved - 4 - 28;  // the base record between the version and the count
    std::vector<u8> base(base_len);
    guest_read_bytes(SAVE_BUF + 4, base.data(), base_len);

    // The saved form rebuilt with another version and key list, then loaded into a fresh object
    // (words A and B at 0 and 1 from construction).
    struct Case {
        i32 version;
        std::vector<u32> count_and_keys;  // empty: none written
        const char* keys;
        u32 flags, a, b;
    } const cases[] = {
        {0, {}, "2431172410 832875838 693253364 2371585629", 0x2, 0, 1},
        {-1, {}, "2431172410 832875838 693253364 2371585629", 0x2, 0, 1},
        {1, {4, 11, 22, 33, 44}, "11 22 33 44", 0x1, 0, 1},
        {2, {2, 22, 11}, "22 11 0 0", 0x2, 7, 1},
        {3, {6, 11, 11, 22, 22, 5, 6}, "11 11 22 22", 0x3, 7, 8},
        {3, {0}, "0 0 0 0", 0x0, 7, 8},
    };
    for (const Case& k : cases) {
        std::vector<u32> words;
        for (u32 w : k.count_and_keys) words.push_back(w);
        if (k.version >= 2) words.push_back(7);
        if (k.version >= 3) words.push_back(8);
        const u32 len = 4 + base_len + 4 * (u32)words.size();
        put_word(SAVE_BUF + 0x400, (u32)k.version);
        guest_write_bytes(SAVE_BUF + 0x404, base.data(), base_len);
        for (u32 i = 0; i < words.size(); ++i) put_word(SAVE_BUF + 0x404 + base_len + 4 * i, words[i]);
        put_word(HDR, 5000);
        gcall<entry::type8009_msg_create>(ctx, 0u, HDR);
        const u32 back = entry::session_settings_instance.get();
        stream_test::make_memstream(stream_test::STREAM, SAVE_BUF + 0x400, len, true);
        EXPECT_NE(gcall<entry::session_settings_load>(ctx, back, stream_test::STREAM), 0u);
        EXPECT_EQ(keys(back), k.keys) << "version " << k.version;
        EXPECT_EQ(get(back, settings8009::side_flags), k.flags) << "version " << k.version;
        EXPECT_EQ(get(back, settings8009::session_word_b), k.a) << "version " << k.version;
        EXPECT_EQ(get(back, settings8009::session_word_c), k.b) << "version " << k.version;
        EXPECT_EQ(get(stream_test::STREAM, memstream::position), len) << "every word is read, none beyond";
    }
}

TEST_F(SessionSettingsTest, AHugeKeyCountEndsWithTheStream) {
    const u32 o = instance();
    stream_test::make_memstream(stream_test::STREAM, SAVE_BUF, 0x100);
    gcall<entry::object_base_write>(ctx, o, stream_test::STREAM);
    const u32 at = get(stream_test::STREAM, memstream::position);
    std::vector<u8> base(at);
    guest_read_bytes(SAVE_BUF, base.data(), at);
    put_word(SAVE_BUF + 0x400, 1);
    guest_write_bytes(SAVE_BUF + 0x404, base.data(), at);
    put_word(SAVE_BUF + 0x404 + at, 0xFFFFFFF0u);
    put_word(SAVE_BUF + 0x408 + at, 61);
    put_word(SAVE_BUF + 0x40C + at, 62);
    stream_test::make_memstream(stream_test::STREAM, SAVE_BUF + 0x400, 0x10 + at, true);
    EXPECT_NE(gcall<entry::session_settings_load>(ctx, o, stream_test::STREAM), 0u);
    EXPECT_EQ(keys(o), "61 62 0 0");
}

// Each case body through the image's table: what it changes, and that a body shorter than the
// words it reads changes nothing while the message still counts as taken.
TEST_F(SessionSettingsTest, CaseBodiesThroughTheImagesTable) {
    const u32 o = instance();
    entry::session_state.set(2);
    entry::round_winner.set(9);
    EXPECT_EQ(handle(o, message(0x8002, 7, {1, 1, 55, 66}, 4)), 1u);
    EXPECT_EQ(entry::round_winner.get(), 9u) << "short body";
    EXPECT_EQ(handle(o, message(0x8002, 7, {1, 1, 55, 66}, 12)), 1u);
    EXPECT_EQ(entry::round_winner.get(), 1u) << "the outcome's two words are there";
    EXPECT_EQ(entry::session_message_word_a.get(), 0u) << "the last two words are not";
    entry::round_winner.set(9);
    EXPECT_EQ(handle(o, message(0x8002, 7, {1, 1, 55, 66}, 16)), 1u);
    EXPECT_EQ(entry::round_winner.get(), 1u);
    EXPECT_EQ(entry::session_message_word_a.get(), 55u);
    EXPECT_EQ(entry::session_message_word_b.get(), 66u);
    EXPECT_EQ(handle(o, message(0x8002, 7, {0, 0, 77, 88}, 16)), 1u);
    EXPECT_EQ(entry::round_winner.get(), 0u);
    EXPECT_EQ(entry::session_message_word_a.get(), 55u) << "a first word of 0 leaves the two words";

    EXPECT_EQ(handle(o, message(0x8003, 7, {}, 0)), 1u);
    EXPECT_EQ(handle(o, message(0x8004, 7, {}, 0)), u32{entry::session_message_cases} + 8);

    // The count limit of the session's variant: a single local player outside a networked
    // session picks the single-player word; a body too short to hold the value sets nothing.
    entry::networked_switch.set(0);
    entry::local_player_count.set(1);
    const u32 single = entry::save_record + 524, net_b = entry::save_record + 528, net_a = entry::save_record + 532;
    for (const u32 w : {single, net_b, net_a}) put_word(w, 5);
    EXPECT_EQ(handle(o, message(0x8006, 7, {0, 42}, 4)), 1u);
    EXPECT_EQ(rd32(single), 5u);
    EXPECT_EQ(handle(o, message(0x8006, 7, {0, 42}, 8)), 1u);
    EXPECT_EQ(rd32(single), 42u);
    EXPECT_EQ(gcall<entry::session_count_limit_get>(ctx), 42u);
    EXPECT_EQ(rd32(net_b), 5u);
    EXPECT_EQ(rd32(net_a), 5u);
    EXPECT_EQ(take_log(), "");

    // A side's state: a body short of its two words changes nothing.
    entry::option_switch_b.set(1);
    EXPECT_EQ(handle(o, message(0x8008, 7, {0, 1, 2}, 8)), 1u);
    EXPECT_EQ(rd32(entry::side_status + 8), 0u);
    EXPECT_EQ(handle(o, message(0x8008, 7, {0, 1, 2}, 12)), 1u);
    EXPECT_EQ(rd32(entry::side_status + 8), 1u);
    EXPECT_EQ(entry::option_switch_b.get(), 0u);
    EXPECT_EQ(take_log(), "");

    // The key message: a team of 0..3 takes the key, team 4 none; the preferred unit either way.
    put_word(TEAMED + 4, 3000);
    id_table_push(ctx, entry::all_objects_table, TEAMED, 3000);
    put_word(TEAMED + 132, 4);
    EXPECT_EQ(handle(o, message(0x8007, 7, {3000, 77}, 8)), 1u);
    EXPECT_EQ(keys(o), "0 0 0 0");
    EXPECT_EQ(entry::special_unit_preferred.get(), 3000u);
    put_word(TEAMED + 132, 3);
    entry::special_unit_preferred.set(0);
    EXPECT_EQ(handle(o, message(0x8007, 7, {3000, 77}, 4)), 1u);
    EXPECT_EQ(keys(o), "0 0 0 0");
    EXPECT_EQ(entry::special_unit_preferred.get(), 0u) << "short body";
    EXPECT_EQ(handle(o, message(0x8007, 7, {3000, 77}, 8)), 1u);
    EXPECT_EQ(keys(o), "0 0 0 77");
    EXPECT_EQ(handle(o, message(0x8007, 7, {999, 78}, 8)), 1u);
    EXPECT_EQ(keys(o), "0 0 0 77");
    EXPECT_EQ(entry::special_unit_preferred.get(), 999u);

    // Kinds outside the table and the table's own base entry go to the object base, which hands
    // them to the replicated layer (not built: it takes nothing).
    for (u32 kind : {0x8001u, 0x8042u, 0x8020u}) EXPECT_EQ(handle(o, message(kind, 7, {}, 0)), 0u) << kind;
}

// Any peer may send the spawn body: a carried item of no owner appears at that sender's unit,
// raised by half its box, with the sender's entity word as its team code and the body's two
// resource keys; an unknown sender's item lies at the origin with team code 4 and the defaults.
TEST_F(SessionSettingsTest, TheSpawnBodyPlacesTheObjectAtTheSender) {
    const u32 o = instance();
    id_table_init(ctx, entry::entity_id_table, 2);
    entry::session_box_middle.set(0.5f);
    // The unit: the id base at +0x40 (table word -16), the body base at +0x80 (word -12).
    put_word(UNIT, UNIT_VT);
    put_word(UNIT_VT - 16, 0x40);
    put_word(UNIT_VT - 12, 0x80);
    put_word(UNIT + 0x44, 600);
    put_word(UNIT + 0x80, BODY_VT);
    put_word(UNIT + 0x84, BOX);
    register_double(FN, [](CpuContext& c, u32) { c.v0() = c.a0() + 0x40; });
    put_word(BODY_VT + 0x14, FN);
    put_float(UNIT + 0xC0, 10.0f);
    put_float(UNIT + 0xC4, 20.0f);
    put_float(UNIT + 0xC8, 30.0f);
    const float box[6] = {-2, 4, 0, 6, 1, 1};
    for (u32 i = 0; i < 6; ++i) put_float(BOX + 4 + 4 * i, box[i]);
    id_table_push(ctx, entry::replicated_objects_by_id, UNIT, 600);
    put_word(ENTITY, ENTITY_VT);
    put_word(ENTITY_VT - 16, 0x20);
    put_word(ENTITY + 4, 31);
    put_word(ENTITY + 0x24, 600);
    id_table_push(ctx, entry::entity_id_table, ENTITY, 600);

    EXPECT_EQ(handle(o, message(0x8005, 600, {0, 0xA, 0xB}, 8)), 1u);
    EXPECT_EQ(take_log(), "") << "short body";
    EXPECT_EQ(handle(o, message(0x8005, 600, {0, 0xA, 0xB}, 12)), 1u);
    EXPECT_EQ(take_log(), "type 8018 listed team 31 owner 999 at (11,23,31) keys 0000000A 0000000B marked carry 1");
    put_float(BOX + 16, 0.0f);  // the box's fourth word 0: no raise
    EXPECT_EQ(handle(o, message(0x8005, 600, {0, 0xA, 0xB}, 12)), 1u);
    EXPECT_EQ(take_log(), "type 8018 listed team 31 owner 999 at (10,20,30) keys 0000000A 0000000B marked carry 1");
    EXPECT_EQ(handle(o, message(0x8005, 601, {0, 0, 0}, 12)), 1u);
    EXPECT_EQ(take_log(), "type 8018 listed team 4 owner 999 at (0,0,0) keys EC5B1EE4 617D89DA marked carry 1");
    EXPECT_EQ(handle(o, message(0x8005, 999, {0, 0, 0}, 12)), 1u);
    EXPECT_EQ(take_log(), "type 8018 listed team 4 owner 999 at (0,0,0) keys EC5B1EE4 617D89DA marked carry 1");
}

// The forwarding body sends a copy of the message on route 0 in the sender's name.
TEST_F(SessionSettingsTest, TheForwardingBodySendsACopyInTheSendersName) {
    const u32 o = instance();
    const u32 storage = net_message_pool_open(4);
    EXPECT_EQ(handle(o, message(0x8009, 321, {5, 6}, 8)), 1u);
    u32 copy = 0;
    for (u32 i = 0; i < 4 && copy == 0; ++i)
        if (get(storage + netmsg::record_size * i, netmsg::kind) == 0x8009) copy = storage + netmsg::record_size * i;
    ASSERT_NE(copy, 0u);
    EXPECT_EQ(get(copy, netmsg::id), 321u);
    EXPECT_EQ(get(copy, netmsg::size), 8u);
    EXPECT_EQ(rd32(get(copy, netmsg::payload) + 4), 6u);
    EXPECT_EQ(net_messages_out(), 0u);
}

TEST_F(SessionSettingsTest, ATableWordThatIsNoCaseBodyIsFatal) {
    const u32 o = instance();
    image_table_put(entry::session_message_cases, {(u32)HL::at_08A0E6AC});  // a join inside a body
    EXPECT_THROW(handle(o, message(0x8002, 7, {}, 0)), FatalError);
}
}  // namespace session_settings_test
