// The console-variable driver's edits: unforced ones are held back to one per send interval on
// the machine serving the session (a clock that went back sends at once), forced ones and those
// of a client are never held back; the time of the last edit shows what went out.
#include <gtest/gtest.h>
#include "game/engine/entries.h"
#include "game/flow/entry/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/objects.h"
#include "game/sequence_objects/entries.h"
#include "tests/gameobjects/saved/saved_fixture.h"
#include "tests/support/guest_fixture.h"
#include "game/libcxx/cxx_new.h"
#include "game/engine/streams.h"
#include "game/entities/ground_vehicle/entries.h"
#include "game/gameobjects/saved/entries.h"
#include "tests/console/console_fixture.h"
#include "tests/support/object_base_words.h"

namespace sequence_objects_console_driver_unit_test {
namespace {
constexpr u32 DRIVER = 0x09200000u;
constexpr u32 LAST_SEND = 72;

class ConsoleDriver : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        net_message_pool_open(8);
        guest_fill(DRIVER, 0, 0x80);
        set(DRIVER, oroot::id, 7001u);
        entry::console_driver_send_interval.set(1.0f);  // in place of the image's constant
    }
    float send_at(float now, bool forced) {
        entry::game_time.set(now);
        gcall<entry::console_driver_send_set>(ctx, DRIVER, 2.0f, forced ? 1u : 0u);
        return rdf(DRIVER + LAST_SEND);
    }
};

TEST_F(ConsoleDriver, UnforcedEditsAreRateLimitedOnTheServer) {
    entry::session_server_flag.set(1);
    EXPECT_EQ(send_at(10.0f, false), 10.0f);
    EXPECT_EQ(send_at(10.5f, false), 10.0f);  // held back
    EXPECT_EQ(send_at(10.5f, true), 10.5f);   // forced
    EXPECT_EQ(send_at(11.5f, false), 11.5f);  // a whole interval later
    EXPECT_EQ(send_at(9.0f, false), 9.0f);    // the clock went back
    entry::session_server_flag.set(0);
    EXPECT_EQ(send_at(9.1f, false), 9.1f);    // a client is never held back
}

// What an edit carries: a forced one has the message's reliable bit (its flag bits, not its type
// field, which the send fills with the driver's type id), an unforced one has not; both are a set
// of the value.
TEST_F(ConsoleDriver, AForcedEditCarriesTheReliableBitAndTheDriversType) {
    set(DRIVER, oroot::type_id, u16{0x4a});
    entry::session_server_flag.set(0);
    struct Case {
        bool forced;
        u32 reliable;
    };
    for (const Case& c : {Case{true, netmsg::BIT_RELIABLE}, Case{false, 0u}}) {
        SCOPED_TRACE(c.forced);
        net_message_pool_open(8);
        send_at(3.0f, c.forced);
        u32 sent = 0;
        const u32 pool = entry::net_msg_pool_record;
        for (u32 i = 0; i < get(pool, netpool::capacity); ++i) {
            const u32 m = get(pool, netpool::storage) + netmsg::record_size * i;
            if (get(m, netmsg::kind) == 0x58) sent = m;
        }
        ASSERT_NE(sent, 0u);
        EXPECT_EQ(get(sent, netmsg::bits) & netmsg::BIT_RELIABLE, c.reliable);
        EXPECT_EQ(get(sent, netmsg::flags), u16{0x4a});
        EXPECT_EQ(get(sent, netmsg::id), 7001u);
    }
}
}  // namespace
}  // namespace sequence_objects_console_driver_unit_test

// The driver's life on the saved objects' fixture: the loader's routine 35 builds it on a block
// of the object's size, the record it writes is a binding's record with the partner's name, a
// second driver reads it back, and its destruction takes it out of the drivers' table; and its
// frame step offering a source's reading to the partner's variable.
namespace sequence_objects_console_driver_unit_test {
namespace {
using namespace saved_test;
constexpr u32 ID = 7001, SOURCE_ID = 42, NAME_TEXT = RAW + 0xC00;
constexpr u32 BINDING_SIZE = 68;
constexpr u32 DRIVER_SIZE = 76;
constexpr Field<i32, 60> KIND;
constexpr Field<u32, 64> SOURCE;
constexpr Field<u32, 68> FLAGS;

class ConsoleDriverRecord : public SavedFixture {
protected:
    void SetUp() override {
        SavedFixture::SetUp();
        gcall<entry::console_binding_statics_ctor>(ctx);
        gcall<entry::console_driver_statics_ctor>(ctx);
    }
    void TearDown() override {
        gcall<entry::console_driver_statics_dtor>(ctx);
        gcall<entry::console_binding_statics_dtor>(ctx);
        SavedFixture::TearDown();
    }
    u32 driver(u32 id) {
        const u32 obj = gcall<entry::cxx_operator_new>(ctx, DRIVER_SIZE);
        EXPECT_EQ(gcall<entry::placed_object_create_35>(ctx, obj, id), obj);
        return obj;
    }
    static u32 listed(u32 id) { return id_table_find(entry::console_driver_instances, id, true, Flavour::game); }
    // A binding with the driver's id and the name "speed", as its reader leaves it.
    void partner() {
        const u32 b = gcall<entry::cxx_operator_new>(ctx, BINDING_SIZE);
        gcall<entry::console_binding_ctor>(ctx, b, ID);
        for (u32 i = 0; i < 6; ++i) wr8(NAME_TEXT + i, (u8)"speed"[i]);
        wr32(b + 8, NAME_TEXT);
    }
};

TEST_F(ConsoleDriverRecord, BuildsWritesReadsBackAndLeaves) {
    const u32 a = driver(ID);
    EXPECT_EQ(get(a, KIND), -1);
    EXPECT_EQ(get(a, SOURCE), 999u);
    EXPECT_EQ(get(a, oroot::type_id), u16{0x4a});
    EXPECT_EQ(listed(ID), a);
    set(a, KIND, 2);
    set(a, SOURCE, SOURCE_ID);
    set(a, FLAGS, 1u);
    struct Case {
        const char* what;
        bool with_partner;
        u32 name_words;  // words the name and its padding take
    };
    for (const Case& c : {Case{"no partner", false, 0}, Case{"partner named speed", true, 2}}) {
        SCOPED_TRACE(c.what);
        if (c.with_partner) partner();
        stream_over(path_test::BUF_SIZE);
        gcall<entry::console_driver_save>(ctx, a, path_test::STREAM);
        const std::vector<u32> out = written();
        ASSERT_GE(out.size(), 5u + c.name_words);
        EXPECT_EQ(out.front(), 1u);
        const std::vector<u32> tail(out.end() - 4 - c.name_words, out.end());
        EXPECT_EQ(tail[0], 2u);                                  // the kind
        EXPECT_EQ(tail[1], c.with_partner ? 6u : 0u);            // the name with its end byte
        if (c.with_partner) {
            EXPECT_EQ(rd8(path_test::BUF + 4 * (u32)(out.size() - 4) + 1), 'p');
        }
        EXPECT_EQ(tail[2 + c.name_words], SOURCE_ID);
        EXPECT_EQ(tail[3 + c.name_words], 1u);
        const u32 b = driver(ID + 1);
        set(path_test::STREAM, memstream::position, 0u);
        gcall<entry::console_driver_load>(ctx, b, path_test::STREAM);
        EXPECT_EQ(get(b, KIND), 2);
        EXPECT_EQ(get(b, SOURCE), SOURCE_ID);
        EXPECT_EQ(get(b, FLAGS), 1u);
        EXPECT_EQ(stream_position(), 4u * (u32)out.size());
        gcall<entry::console_driver_dtor_delete>(ctx, b);
        EXPECT_EQ(listed(ID + 1), 0u);
    }
    // A name length beyond the record stops the read before the source.
    raw_words({1u, 0u, 2u, 0xFFFFFFFFu, 77u, 1u});  // version, base block, kind, name length, ...
    const u32 c = driver(ID + 2);
    stream_test::make_memstream(path_test::STREAM, RAW, 24, true);
    gcall<entry::console_driver_load>(ctx, c, path_test::STREAM);
    EXPECT_EQ(get(c, SOURCE), 999u);
    gcall<entry::console_driver_dtor_delete>(ctx, c);
    gcall<entry::console_driver_dtor_delete>(ctx, a);
    EXPECT_EQ(listed(ID), 0u);
}

// The driver samples its source each frame, a counter's value or a timer's time left, and offers
// the reading to its partner's variable: an edit goes out when the variable holds another value,
// and a variable game code registered in the place of an image constant still unknown stops the
// offer naming the constant.
TEST_F(ConsoleDriverRecord, AnOfferToAVariableInAnUnknownConstantsPlaceStops) {
    constexpr u32 COUNTER_SIZE = 80, TIMER_SIZE = 80, CODE_VALUE = RAW + 0x800;
    constexpr Field<float, 72> LAST_SEND;
    constexpr Field<i32, 68> COUNT;
    constexpr Field<float, 72> TIME_LEFT;
    entry::console_binding_float_min.set(-100.0f);  // in place of the image's constants
    entry::console_binding_float_max.set(100.0f);
    guest_constant_mark_unknown(entry::sway_tune_extra);
    const u32 place = entry::sway_tune_extra.addr;
    net_message_pool_open(8);
    entry::game_time.set(4.0f);
    struct Case {
        const char* what;
        bool timer;  // else a counter
        bool marked;
    };
    u32 id = ID;
    for (const Case& c : {Case{"counter, marked", false, true}, Case{"counter", false, false}, Case{"timer, marked", true, true},
                          Case{"timer", true, false}}) {
        SCOPED_TRACE(c.what);
        const u32 kind = c.timer ? 2 : 1;
        const std::string name = "v" + std::to_string(++id);
        // The partner, made from its record by its factory, owns the variable; then game code
        // registers the name and takes the entry over.
        std::vector<u32> words{0u};
        const std::vector<u32> base = object_base_words::record(0x71, 0x72);
        words.insert(words.end(), base.begin(), base.end());
        words.push_back(kind);
        words.push_back((u32)name.size());
        guest_fill(RAW, 0, 0x100);
        for (u32 i = 0; i < words.size(); ++i) wr32(RAW + 4 * i, words[i]);
        for (u32 i = 0; i < name.size(); ++i) wr8(RAW + 4 * (u32)words.size() + i, (u8)name[i]);
        stream_test::make_memstream(path_test::STREAM, RAW, 4 * (u32)words.size() + ((u32)name.size() + 3) / 4 * 4, true);
        gcall<entry::console_binding_create>(ctx, id, path_test::STREAM);
        const u32 at = c.marked ? place : CODE_VALUE;
        wr32(CODE_VALUE, 0u);
        const u32 w = wtext(ctx, name);
        EXPECT_EQ(c.timer ? gcall<entry::console_add_float>(ctx, w, at, 0u, 0u, 0.0f, 50.0f)
                          : gcall<entry::console_add_int>(ctx, w, at, 0u, 50u, 0u, 0u),
                  1u);
        const u32 src_id = id + 50;
        const u32 src = gcall<entry::cxx_operator_new>(ctx, c.timer ? TIMER_SIZE : COUNTER_SIZE);
        if (c.timer) {
            gcall<entry::timer_ctor>(ctx, src, src_id);
            set(src, TIME_LEFT, 3.5f);
        } else {
            gcall<entry::threshold_counter_ctor>(ctx, src, src_id);
            set(src, COUNT, 5);
        }
        const u32 d = driver(id);
        set(d, SOURCE, src_id);
        if (c.marked) {
            const std::string m = fatal_message_of([&] { gcall<entry::console_driver_step>(ctx, d); });
            EXPECT_NE(m.find("constant: sway_tune_extra is read"), std::string::npos) << m;
        } else {
            gcall<entry::console_driver_step>(ctx, d);
            EXPECT_EQ(get(d, LAST_SEND), 4.0f) << "the edit went out";
        }
    }
}
}  // namespace
}  // namespace sequence_objects_console_driver_unit_test
