// Object records of the session streams: the type-to-class lookup, the type sets of the base
// payload, the generic, saved-object and header-only payloads through a memory stream, object
// creation on receipt and the state message an object is handed.
#include <cstdio>
#include <string>
#include <vector>
#include "game/objects/entries.h"
#include "game/players/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/session/messages/session_messages.h"
#include "game/session/online/entries.h"
#include "runtime/shell/settings.h"
#include "game/objects/objects.h"
#include "game/objects/teamed_base.h"
#include "tests/engine/stream_fixture.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/image_table.h"
#include "tests/support/net_resend.h"

namespace session_messages_unit_test {
namespace {

using namespace stream_test;

// Scratch in the user partition: objects, their class table, a class table for a singleton.
constexpr u32 OBJ = 0x09010000u;
constexpr u32 OBJ2 = 0x09010100u;
constexpr u32 OBJ_TABLE = 0x09010400u;
constexpr u32 CLASS_TABLE = 0x09010600u;
constexpr u32 HEADER = 0x09010700u;
u32 POOL_MESSAGE = 0;  // the pool's one free message record, once it is open
// Addresses of the test object class's own methods (game classes not built here).
constexpr u32 OBJ_METHODS = 0x09020000u;
constexpr u32 STATE_QUERY = OBJ_METHODS;
constexpr u32 HANDLE_MESSAGE = OBJ_METHODS + 0x10;

u32 g_state = 0;
std::vector<std::string> g_log;

// The class each type id selects (by singleton index), as the record format defines it.
int expected_index(u32 type) {
    static const std::pair<u32, int> listed[] = {
        {0x07, 0},    {0x33, 1},    {0x21, 2},    {0x14, 3},    {0x03, 4},    {0x8032, 5},  {0x34, 6},    {0x22, 7},
        {0x8013, 8},  {0x8008, 9},  {0x800E, 10}, {0x800F, 11}, {0x8010, 11}, {0x8018, 12}, {0x803C, 14}, {0x8005, 15},
        {0x8006, 16}, {0x8004, 17}, {0x801D, 18}, {0x801E, 19}, {0x8014, 20}, {0x800C, 21}, {0x800B, 22}, {0x803A, 23},
        {0x802E, 24}, {0x803E, 25}, {0x8009, 26}, {0x800D, 27}, {0x8002, 28}, {0x801B, 29}, {0x2B, 30},   {0x28, 31},
        {0x801C, 32}, {0x8023, 33}, {0x18, 34},   {0x1C, 35},   {0x1F, 36},   {0x0E, 37},   {0x3E, 38},   {0x46, 39},
        {0x2F, 40},   {0x0B, 41},   {0x2A, 42},   {0x01, 43},   {0x26, 44},   {0x0D, 45},   {0x801F, 46}, {0x20, 47},
    };
    static const u32 generic[] = {0x04,   0x05,   0x09,   0x0C,   0x11,   0x12,   0x13,   0x15,   0x16,   0x1D,   0x1E,
                                  0x25,   0x29,   0x35,   0x37,   0x3A,   0x3B,   0x3C,   0x3D,   0x3F,   0x40,   0x44,
                                  0x45,   0x8012, 0x8016, 0x8017, 0x8019, 0x801A, 0x8020, 0x8021, 0x8022, 0x8024, 0x8025,
                                  0x8026, 0x8028, 0x8029, 0x802A, 0x802B, 0x802D, 0x802F, 0x8039, 0x803F};
    for (auto [t, i] : listed)
        if (t == type) return i;
    for (u32 t : generic)
        if (t == type) return 48;
    return -1;
}

class SessionMessages : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        install_stream_tables();
        g_state = 0;
        g_log.clear();
        assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
        gcall<entry::objsets_static_init_fini_ctor>(ctx);  // the object sets\' start-up
        // The image's team answers: every type says no, 0x8005 and 0x8012 say yes.
        for (u32 i = 0; i < 37; ++i) put_word(entry::type_team_answers + 4 * i, entry::type_has_team_no);
        for (u32 type : {0x8005u, 0x8012u}) put_word(entry::type_team_answers + 4 * (type - 0x8002), entry::type_has_team_yes);
        // The test class's methods: the state query and the message handler.
        put_word(OBJ_TABLE + 0x3C, STATE_QUERY);
        put_word(OBJ_TABLE + 0x0C, HANDLE_MESSAGE);
        register_double(STATE_QUERY, [](CpuContext& c, u32) { c.v0() = g_state; });
        register_double(HANDLE_MESSAGE, [](CpuContext& c, u32) {
            g_log.push_back("message kind " + std::to_string(get(c.a1(), netmsg::kind)) + " size " + std::to_string(get(c.a1(), netmsg::size)));
        });
        // The team word (+20): the image's team mask (here one that keeps every team bit); a
        // change asks the network layer to send the object's record again.
        image_table_put(entry::team_mask.addr, {0xFu});
    }
    void TearDown() override {
        id_table_destroy(ctx, entry::game_objects_by_id);
        GuestFixture::TearDown();
    }
    // A listed object of the test class.
    void object(u32 at, u32 id, u32 type, u32 state_bits = 0) {
        for (u32 off = 0; off < 64; off += 4) put_word(at + off, 0);
        put_words(at, {OBJ_TABLE, id, type | state_bits, 0x1111u, 0x2222u, 3u});
        id_table_insert(ctx, entry::game_objects_by_id, at, Flavour::game);
    }
    u32 singleton(u32 index) { return entry::msg_class_singletons + 4 * index; }
    // Reads a header from the reader stream, then hands it to a class's slot 3.
    void read_record(GuestFn read_by_header, u32 reader) {
        gcall<entry::msg_header_clear>(ctx, HEADER);
        gcall<entry::msg_read_header>(ctx, reader, HEADER);
        call(read_by_header, 0, {singleton(48), reader, HEADER});
    }
};

TEST_F(SessionMessages, EveryTypeIdReachesItsClass) {
    for (u32 type = 0; type < 0x10000; ++type) {
        const int index = expected_index(type);
        const u32 want = index < 0 ? 0u : entry::msg_class_singletons + 4u * (u32)index;
        const u32 got = gcall<entry::msg_class_for_type>(ctx, type);
        ASSERT_EQ(got, want) << std::hex << type;
        ASSERT_NE(got, entry::msg_class_singletons + 4 * 13) << std::hex << type;
    }
    struct Case {
        u32 type, index;
    };
    for (const Case& c : {Case{0, 0}, Case{0x46, 0x46}, Case{0x8000, 0x8000}, Case{0x8001, 129}, Case{0x803F, 191}})
        EXPECT_EQ(gcall<entry::type_id_index>(ctx, c.type), c.index) << std::hex << c.type;
}

TEST_F(SessionMessages, TypeSetsOfTheBasePayload) {
    // The words just outside the image's table name a routine with an answer of its own: a type
    // outside 0x8002..0x8026 must not reach them.
    put_word(entry::type_team_answers - 4, guest_entry_address(entry::online_product_number));
    put_word(entry::type_team_answers + 4 * 37, guest_entry_address(entry::online_product_number));
    put_word(entry::type_team_answers + 4 * (0x8026 - 0x8002), guest_entry_address(entry::online_product_number));
    struct Case {
        u32 type, has_team, has_ref;
    };
    const Case cases[] = {
        {0x8001, 0, 1}, {0x8027, 0, 1},     {0x8002, 0, 1}, {0x8005, 1, 1}, {0x8012, 1, 1},
        {0x8026, 10901, 1}, {0x12, 0, 1}, {11, 0, 0},     {34, 0, 0},     {0x802D, 0, 0}, {0x802E, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gcall<entry::type_has_team>(ctx, c.type), c.has_team) << std::hex << c.type;
        EXPECT_EQ(gcall<entry::type_has_object_ref>(ctx, c.type), c.has_ref) << std::hex << c.type;
    }
}

TEST_F(SessionMessages, GenericAndSavedPayloadsRoundTrip) {
    struct Case {
        u32 type;
        bool saved, pair, team;
    };
    const Case cases[] = {
        {0x8012, false, true, true}, {0x8005, false, true, true}, {0x04, false, true, false},
        {0x8002, false, true, false}, {11, false, false, false},  {34, false, false, false},
        {0x802D, false, false, false}, {0x802E, false, false, false}, {0x8012, true, true, true},
        {11, true, false, false},
    };
    // The machine hosts and the network knows the object: a team change read into it makes the
    // next send of its record a full one.
    net_resend::Host host;
    host.open(ctx);
    host.watch(ctx, 1000500);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + (c.saved ? " saved" : ""));
        const u32 payload = (c.pair ? 8u : 0u) + (c.team ? 4u : 0u) + (c.saved ? 1u : 0u);
        object(OBJ, 1000500, c.type);
        put_word(OBJ + 56, c.saved ? 8u : 0u);
        g_state = 0x10001;
        make_memstream(STREAM, BUF, 0x100);
        if (c.saved) gcall<entry::saved_object_msg_write>(ctx, STREAM, OBJ, 1u);
        else call(object_msg_write_by_id, 0, {singleton(48), STREAM, 1000500});
        ASSERT_EQ(get(STREAM, memstream::position), 8 + payload);
        EXPECT_EQ(rd32(BUF), 1000500u);
        EXPECT_EQ(rd16(BUF + 4), c.type);
        EXPECT_EQ(rd16(BUF + 6), 1u) << "the low half of the state query";

        // Back into the object after its fields changed; the same bytes for a missing object.
        put_words(OBJ + 12, {0, 0, 0});
        put_word(OBJ + 56, 0);
        g_log.clear();
        for (bool listed : {true, false}) {
            make_memstream(STREAM2, BUF, 8 + payload);
            gcall<entry::msg_header_clear>(ctx, HEADER);
            gcall<entry::msg_read_header>(ctx, STREAM2, HEADER);
            if (!listed) set(HEADER, msghdr::id, 1000777u);
            if (c.saved) gcall<entry::saved_object_msg_read>(ctx, STREAM2, listed ? OBJ : 0u, HEADER);
            else call(object_msg_read_by_header, 0, {singleton(48), STREAM2, HEADER});
            EXPECT_EQ(get(STREAM2, memstream::position), 8 + payload) << "listed " << listed;
        }
        EXPECT_EQ(rd32(OBJ + 12), c.pair ? 0x1111u : 0u);
        EXPECT_EQ(rd32(OBJ + 16), c.pair ? 0x2222u : 0u);
        EXPECT_EQ(get(OBJ, tbase::team), c.team ? 3u : 0u) << "the team word read back";
        EXPECT_TRUE(g_log.empty());
        EXPECT_EQ(host.take(1000500), c.team);
        if (c.saved) {
            EXPECT_EQ(rd32(OBJ + 56), 8u);
        }
        // A write for an id nobody holds writes nothing.
        make_memstream(STREAM, BUF, 0x100);
        call(object_msg_write_by_id, 0, {singleton(48), STREAM, 1000777});
        EXPECT_EQ(get(STREAM, memstream::position), 0u);
        id_table_clear(ctx, entry::game_objects_by_id);
    }
}

TEST_F(SessionMessages, StateBitComesFromHeaderBitZero) {
    struct Case {
        u16 flags;
        u32 before, after;
    };
    const Case cases[] = {
        {1, 0, oroot::STATE_ON},
        {2, oroot::STATE_ON | oroot::STATE_INIT, 0},
        {3, oroot::STATE_INIT, oroot::STATE_ON},
    };
    for (bool header_only : {false, true}) {
        for (const Case& c : cases) {
            object(OBJ, 1000600, header_only ? 0x33u : 0x04u, c.before | oroot::GATE);
            put_bytes(BUF, "\x11\x11\0\0\x22\x22\0\0", 8);
            make_memstream(STREAM2, BUF, 8);
            put_words(HEADER, {1000600, 0});
            set(HEADER, msghdr::state, c.flags);
            set(HEADER, msghdr::type, (u16)(header_only ? 0x33 : 0x04));
            call(header_only ? header_only_msg_read_by_header : object_msg_read_by_header, 0, {singleton(1), STREAM2, HEADER});
            EXPECT_EQ(rd32(OBJ + 8), (header_only ? 0x33u : 0x04u) | oroot::GATE | c.after) << c.flags << " " << header_only;
            EXPECT_EQ(get(STREAM2, memstream::position), header_only ? 0u : 8u);
            id_table_clear(ctx, entry::game_objects_by_id);
        }
    }
}

TEST_F(SessionMessages, OnlyAChangedDisabledByteSwitchesTheObject) {
    struct Case {
        u32 flag_before;
        u8 received;
        bool in_disabled_set;  // afterwards
        u32 flag_after;
    };
    // Disabling puts the object in the disabled set; a call while the flag is already set would
    // put it there too, so an unchanged flag shows as an object outside the set.
    const Case cases[] = {{8, 1, false, 8}, {0, 0, false, 0}, {0, 1, true, 8}, {8, 0, false, 0}};
    gcall<entry::engine_pools_init>(ctx);  // the disabled set's entries come from an engine pool
    for (const Case& c : cases) {
        object(OBJ, 1000700, 0x04);
        put_word(OBJ + 56, c.flag_before | 0x100);
        const u8 bytes[9] = {1, 0, 0, 0, 2, 0, 0, 0, c.received};
        put_bytes(BUF, bytes, 9);
        make_memstream(STREAM2, BUF, 9);
        put_words(HEADER, {1000700, 0});
        set(HEADER, msghdr::type, u16{0x04});
        gcall<entry::saved_object_msg_read>(ctx, STREAM2, OBJ, HEADER);
        keyed_lists_merge_pending(ctx, entry::disabled_objects, Flavour::game);
        EXPECT_EQ(keyed_lists_find(ctx, entry::disabled_objects, 1000700, true, Flavour::game) != 0, c.in_disabled_set) << c.flag_before << " " << (int)c.received;
        EXPECT_EQ(rd32(OBJ + 56), c.flag_after | 0x100);
        if (c.in_disabled_set) gcall<entry::object_set_enabled>(ctx, OBJ, 1u);
        id_table_clear(ctx, entry::game_objects_by_id);
    }
}

TEST_F(SessionMessages, CreationKeepsTheIdCounterSafe) {
    // The type-51 class half: what it makes is found in its table under the id.
    gcall<entry::engine_pools_init>(ctx);
    assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
    gcall<entry::objmgr_static_init_fini_ctor>(ctx);
    gcall<entry::point_class_statics_ctor>(ctx);
    log_capture_start();
    struct Case {
        u32 id;
        bool made;
        u32 counter_after;
    };
    const Case cases[] = {
        {999999, true, 1000000}, {1000000, true, 1000001}, {1000000, true, 1000001}, {0xFFFFFF00u, false, 1000001},
        {0xFFFFFFFFu, false, 1000001}, {2000000, true, 2000001}, {1500000, true, 2000001},
    };
    entry::next_object_id.set(1000000);
    for (const Case& c : cases) {
        put_words(HEADER, {c.id, 0});
        call(header_only_msg_create, 0, {singleton(1), HEADER});
        const u32 made = id_table_find(entry::point_class_table, c.id, false, Flavour::game);
        EXPECT_EQ(made != 0, c.made) << c.id;
        EXPECT_EQ(get(entry::point_class_table, idtab::count), c.made ? 1u : 0u) << c.id;
        if (made != 0) gcall<entry::point_class_delete>(ctx, made);
        EXPECT_EQ(entry::next_object_id.get(), c.counter_after) << c.id;
    }
    EXPECT_TRUE(log_contains("no object made for id 4294967295"));
}

TEST_F(SessionMessages, DriverWriteAndStateMessage) {
    // The generic singleton's table: slot 2 is its write by id.
    put_word(singleton(48), CLASS_TABLE);
    put_word(CLASS_TABLE + 8, guest_entry_address(entry::object_msg_write_by_id));
    object(OBJ, 1000800, 0x04);
    object(OBJ2, 1000801, 0x8011);  // a type without a class
    make_memstream(STREAM, BUF, 0x100);
    gcall<entry::msg_call_write>(ctx, 0u, 0u, STREAM);
    gcall<entry::msg_call_write>(ctx, 0u, OBJ2, STREAM);
    EXPECT_EQ(get(STREAM, memstream::position), 0u);
    gcall<entry::msg_call_write>(ctx, 0u, OBJ, STREAM);
    EXPECT_EQ(get(STREAM, memstream::position), 16u);

    // Without a pool nothing is sent; with one, a null object leaves it untouched.
    entry::net_msg_pool.set(0);
    gcall<entry::object_send_state_message>(ctx, OBJ, 1u);
    EXPECT_TRUE(g_log.empty());
    POOL_MESSAGE = net_message_pool_open(1);
    for (u32 off = 0; off < netmsg::record_size; off += 4) put_word(POOL_MESSAGE + off, 0);
    gcall<entry::object_send_state_message>(ctx, 0u, 1u);
    EXPECT_EQ(get(entry::net_msg_pool_record, netpool::free_head), POOL_MESSAGE);
    EXPECT_EQ(net_messages_out(), 0u);
    gcall<entry::object_send_state_message>(ctx, OBJ, 1u);
    gcall<entry::object_send_state_message>(ctx, OBJ, 0x100u);
    EXPECT_EQ(g_log, (std::vector<std::string>{"message kind 3 size 0", "message kind 4 size 0"}));
    EXPECT_EQ(net_messages_out(), 0u);
    EXPECT_EQ(get(entry::net_msg_pool_record, netpool::free_head), POOL_MESSAGE);
    entry::net_msg_pool.set(0);
}

TEST_F(SessionMessages, ExhaustedStreamReadsAnEndHeader) {
    put_words(HEADER, {1234, 0x00050006});
    make_memstream(STREAM2, BUF, 0);
    gcall<entry::msg_header_clear>(ctx, HEADER);
    gcall<entry::msg_read_header>(ctx, STREAM2, HEADER);
    EXPECT_EQ(get(HEADER, msghdr::id), 0u);
    EXPECT_EQ(get(HEADER, msghdr::type), 0u);
    EXPECT_EQ(get(HEADER, msghdr::state), 0u);
    // The base destructor puts the base class table back.
    put_word(OBJ, 0);
    EXPECT_EQ(call(session_message_base_dtor, 0, {OBJ}), OBJ);
    EXPECT_EQ(rd32(OBJ), entry::session_message_vtable);
}

// ---- The online-service values and hooks ------------------------------------------------------------

using OnlineValues = GuestFixture;

TEST_F(OnlineValues, EachCallerGetsItsValue) {
    struct Case {
        const char* name;
        const GuestEntry& fn;
        u32 value;
    };
    const Case cases[] = {
        {"product number", entry::online_product_number, 10901},
        {"protocol version", entry::net_protocol_version, 10901},
        {"game id", entry::online_game_id, 2678},
        {"report id", entry::online_report_id, 11878},
        {"game name", entry::online_game_name, entry::online_game_name_text},
        {"service setting", entry::online_service_setting, 0},
        {"service variant", entry::online_service_variant, 1},
        {"session description size", entry::session_desc_size, 108},
        {"join body size", entry::join_body_size, 52},
        {"LAN tag", entry::net_version_word, 0x0DE4DB7Bu},
        {"known elsewhere", entry::player_known_elsewhere, 0},
        {"drop unregistered", entry::player_drop_unregistered, 0},
        {"may receive", entry::session_player_may_receive, 1},
        {"id by name", entry::player_id_by_name, 999},
    };
    for (const Case& c : cases) {
        ctx.v0() = 0xDEAD;
        EXPECT_EQ(call_at(guest_entry_address(c.fn), {1066, 1}), c.value) << c.name;
    }
    ctx.v0() = 0xDEAD;
    EXPECT_EQ(call_at(guest_entry_address(entry::session_frame_noop)), 0xDEADu);
}

TEST_F(OnlineValues, KeyComesFromTheSettingsTheSameEveryTime) {
    const KeyBindingTable keys = key_bindings();
    RuntimeSettings s = settings();
    std::snprintf(s.service_key, sizeof s.service_key, "%s", "KqXzVb");
    SettingsRestore restore = settings_set_for_test(s, keys);
    put_bytes(entry::online_service_key, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8);
    const u32 first = gcall<entry::online_secret_key>(ctx);
    EXPECT_EQ(first, entry::online_service_key);
    EXPECT_EQ(get_string(first, 16), "KqXzVb");
    EXPECT_EQ(gcall<entry::online_secret_key>(ctx), first);
    EXPECT_EQ(get_string(first, 16), "KqXzVb");
    EXPECT_EQ(rd8(first + 7), 0xFFu) << "the buffer is seven bytes";
    // No key set: an empty text.
    s.service_key[0] = 0;
    restore = settings_set_for_test(s, keys);
    EXPECT_EQ(get_string(gcall<entry::online_secret_key>(ctx), 16), "");
}

TEST_F(OnlineValues, ColourCopiesOnlyForTheConstructPair) {
    struct File {
        GuestFn init;
        u32 colours;
        u32 scale;
    };
    const File files[] = {
        {online_values_static_init, entry::online_colours_a, entry::online_colour_scale_a.addr},
        {net_sizes_static_init, entry::online_colours_b, entry::online_colour_scale_b.addr},
        {peer_hooks_static_init, entry::online_colours_c, entry::online_colour_scale_c.addr},
    };
    for (const File& f : files) {
        put_float(f.scale, 0.5f);
        for (u32 a0 : {0u, 2u}) call(f.init, 0, {a0, 0xFFFF});
        call(f.init, 0, {1, 0xFFFE});
        EXPECT_EQ(rd32(f.colours), 0u);
        call(f.init, 0, {1, 0xFFFF});
        EXPECT_EQ(rdf(f.colours), 40.0f);
        EXPECT_EQ(rdf(f.colours + 20), 23.5f);
        EXPECT_EQ(rdf(f.colours + 44), 127.5f);
    }
}

}  // namespace
}  // namespace session_messages_unit_test
