// The three level objects that only tell the network something: the network signal, the
// parameter message and the sound cue, built from records at a cursor (their tables filled by the
// start-up). What they send passes the real dispatch and the session's acceptance on this machine
// and reaches the game's handler, which records it.
#include <cstring>
#include <string>
#include <vector>
#include "game/objects/entries.h"
#include "game/gameobjects/saved/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/sequence_objects/entries.h"
#include "tests/support/case_tables_image.h"
#include "tests/gameobjects/saved/saved_fixture.h"

namespace sequence_objects_signal_objects_unit_test {
namespace {
using namespace saved_test;
constexpr u32 ID = 170000;
using Words = std::vector<u32>;

class SignalObjects : public SavedFixture {
protected:
    void SetUp() override {
        SavedFixture::SetUp();
        case_tables_image_load();  // the image's own case code: the messages sent go through the game events' dispatcher
        // The game's handler of messages delivered on this machine (set when a session starts).
        entry::objspatial_in_use.set(path_test::MESSAGE_HOOK);
        // The saved object's raw record of a running object, as every record here starts.
        const u32 o = gcall<entry::cxx_operator_new>(ctx, 64u);
        gcall<entry::saved_object_ctor>(ctx, o, ID);
        guest_fill(RAW, 0, 0x100);
        put_word(CURSOR, RAW);
        gcall<entry::saved_object_write_raw>(ctx, o, CURSOR);
        for (u32 a = RAW; a < rd32(CURSOR); a += 4) prefix_.push_back(rd32(a));
        gcall<entry::saved_object_dtor_delete>(ctx, o);
    }
    void TearDown() override {
        for (auto [o, dtor] : made_) gcall_addr(ctx, dtor, o);
        SavedFixture::TearDown();
    }
    // The record: the saved object's part and then `own`; the cursor at its start.
    void record(const Words& own) {
        Words w = prefix_;
        w.insert(w.end(), own.begin(), own.end());
        w.push_back(0x5A5A5A5Au);  // what follows the record
        guest_fill(RAW, 0xAB, 0x800);
        u32 at = RAW;
        for (const u32 x : w) wr32(at, x), at += 4;
        put_word(CURSOR, RAW);
    }
    u32 own_bytes() const { return consumed() - 4 * (u32)prefix_.size(); }
    u32 keep(u32 o, const GuestEntry& dtor) {
        made_.push_back({o, guest_entry_address(dtor)});
        return o;
    }
    u32 ctor(const GuestEntry& e, const GuestEntry& dtor, u32 size, const Words& own) {
        record(own);
        const u32 o = gcall<entry::cxx_operator_new>(ctx, size);
        gcall_addr(ctx, guest_entry_address(e), o, ID + (u32)made_.size(), CURSOR);
        return keep(o, dtor);
    }
    static std::vector<path_test::Sent> sent_take() {
        std::vector<path_test::Sent> s;
        s.swap(path_test::g_sent);
        return s;
    }
    Words prefix_;
    std::vector<std::pair<u32, u32>> made_;
};

// Which kinds go out for which flags, each with the flags' bit 0 and the object's id. Kinds 129
// and 131 reach the game's handler; kind 130 is taken on the way by the sound handler of that
// kind (not built yet), so it is read back from the pool's record (the last message sent).
TEST_F(SignalObjects, NetSignalSendsTheKindsItsFlagsAskFor) {
    struct Case {
        u32 flags, value;
        std::vector<std::pair<u32, Words>> handler;  // kind, payload words (defined bytes only)
        u32 code;                                     // of kind 130, 0 when none is sent
    };
    const Case cases[] = {
        {0x10 | 0xE, 0, {{129, {0, 0}}}, 0},
        {0x10 | 0x24 | 1, 5, {{129, {5, 1}}}, 0x0107u},
        {0x20 | 0x8 | 1, 9, {{131, {0x01u}}}, 0x010Au},
        {0x6, 9, {}, 0x0004u},
        {0x1, 9, {}, 0},
    };
    const u32 last = path_test::POOL_STORAGE;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        const u32 o = ctor(entry::net_signal_ctor_record, entry::net_signal_dtor_delete, 68, {0, c.value, c.flags});
        EXPECT_EQ(own_bytes(), 12u);
        EXPECT_EQ(get(o, oroot::flags) & 0xFFFFu, 31u);
        set(last, netmsg::kind, u16{0});
        gcall<entry::net_signal_post>(ctx, o);
        const auto sent = sent_take();
        ASSERT_EQ(sent.size(), c.handler.size());
        for (size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i].kind, c.handler[i].first);
            EXPECT_EQ(sent[i].size, c.handler[i].first == 129 ? 8u : 1u);
            EXPECT_EQ(sent[i].from, get(o, oroot::id));
            Words got = sent[i].words;
            ASSERT_FALSE(got.empty());
            got.back() &= 0xFFu;  // the bytes after the flag bit carry no meaning
            EXPECT_EQ(got, c.handler[i].second);
        }
        if (c.code != 0) {
            EXPECT_EQ(get(last, netmsg::kind), 130u);
            EXPECT_EQ(get(last, netmsg::size), 2u);
            EXPECT_EQ(get(last, netmsg::id), get(o, oroot::id));
            EXPECT_EQ(rd16(get(last, netmsg::payload)), c.code);
        } else {
            EXPECT_NE(get(last, netmsg::kind), 130u);
        }
    }
    // The record written back is the one read, and the saved size counts it.
    const u32 o = made_.back().first;
    put_word(CURSOR, RAW + 0x400);
    gcall<entry::net_signal_serialise>(ctx, o, CURSOR);
    EXPECT_EQ(rd32(CURSOR) - (RAW + 0x400), gcall<entry::net_signal_saved_size>(ctx, o));
    const u32 tail = rd32(CURSOR) - 12;
    EXPECT_EQ((Words{rd32(tail), rd32(tail + 4), rd32(tail + 8)}), (Words{0, 9, 1}));
}

u32 fbits(float f) { u32 w; std::memcpy(&w, &f, 4); return w; }

// Records of each version (missing fields take their defaults) and the scaled byte's clamp; only
// the low byte of the byte value and bit 0 of the switch travel.
TEST_F(SignalObjects, ParamMessageRecordsAndPayload) {
    // The image's scale, rounding offset and default.
    entry::param_message_scale.set(100.0f);
    entry::param_message_round.set(0.5f);
    entry::param_message_scaled_default.set(0.5f);
    struct Case {
        const char* what;
        Words own;
        u32 bytes;  // of the record after the saved object's part
        u32 payload_hi;  // bytes 4..6 of the payload
    };
    const Case cases[] = {
        {"version 0: switch 1, default scale", {0, 0x1234, fbits(2.5f)}, 12, 0x32'01'34u},
        {"version 1: default scale", {1, 0x07, fbits(2.5f), 0x6}, 16, 0x32'00'07u},
        {"version 2", {2, 0x1FF, fbits(2.5f), 0x3, fbits(1.234f)}, 20, 0x7B'01'FFu},
        {"product 0", {2, 1, fbits(2.5f), 1, fbits(0.0f)}, 20, 0x00'01'01u},
        {"negative", {2, 1, fbits(2.5f), 1, fbits(-3.0f)}, 20, 0x00'01'01u},
        {"above 255", {2, 1, fbits(2.5f), 1, fbits(2.6f)}, 20, 0xFF'01'01u},
        {"saturates", {2, 1, fbits(2.5f), 1, fbits(1e30f)}, 20, 0xFF'01'01u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const u32 o = ctor(entry::param_message_create, entry::param_message_dtor_delete, 76, c.own);
        EXPECT_EQ(own_bytes(), c.bytes);
        EXPECT_EQ(get(o, oroot::flags) & 0xFFFFu, 0x18u);
        gcall<entry::param_message_send>(ctx, o);
        const auto sent = sent_take();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].kind, 0x80u);
        EXPECT_EQ(sent[0].size, 8u);
        EXPECT_EQ(sent[0].from, get(o, oroot::id));
        ASSERT_EQ(sent[0].words.size(), 2u);
        EXPECT_EQ(sent[0].words[0], fbits(2.5f));
        EXPECT_EQ(sent[0].words[1] & 0xFFFFFFu, c.payload_hi);
    }
    // Written back in version 2 with every field; the saved size counts exactly those bytes.
    const u32 o = made_[0].first;
    put_word(CURSOR, RAW + 0x400);
    gcall<entry::param_message_serialise>(ctx, o, CURSOR);
    EXPECT_EQ(rd32(CURSOR) - (RAW + 0x400), gcall<entry::param_message_saved_size>(ctx, o));
    const u32 t = rd32(CURSOR) - 20;
    EXPECT_EQ((Words{rd32(t), rd32(t + 4), rd32(t + 8), rd32(t + 12), rd32(t + 16)}),
              (Words{2, 0x1234, fbits(2.5f), 1, fbits(0.5f)}));
}

// With no message free nothing is sent and nothing is written.
TEST_F(SignalObjects, AnEmptyPoolSendsNothing) {
    // The message's scale and rounding, the image's constants stood in for (the scale has a rule, which a
    // test has no image for; the rounding none).
    entry::param_message_scale.set(1.0f);
    entry::param_message_round.set(0.5f);
    const u32 p = ctor(entry::param_message_create, entry::param_message_dtor_delete, 76, {2, 1, 0, 1, 0});
    const u32 n = ctor(entry::net_signal_ctor_record, entry::net_signal_dtor_delete, 68, {0, 5, 0x10 | 0x2});
    const u32 c = ctor(entry::sound_cue_ctor_record, entry::sound_cue_dtor_delete, 76, {1, 7, 0, 0});
    std::vector<u32> taken;
    while (const u32 m = gcall<entry::netmsg_acquire>(ctx, 1u, 0u, 0u, 0u)) taken.push_back(m);
    gcall<entry::param_message_send>(ctx, p);
    gcall<entry::net_signal_post>(ctx, n);
    gcall<entry::sound_cue_post>(ctx, c);
    EXPECT_TRUE(sent_take().empty());
    for (const u32 m : taken) EXPECT_EQ(get(m, netmsg::kind), 1u);
    for (const u32 m : taken) gcall<entry::netmsg_release>(ctx, m);
}

// Records of versions 0 and 1, with and without pairs; the message carries every pair; the saved
// stream is the record form of version 1.
TEST_F(SignalObjects, SoundCueRecordsMessageAndStream) {
    struct Case {
        const char* what;
        Words own;
        u32 bytes, pairs, value;
    };
    const Case cases[] = {
        {"version 0", {0, 7, 2, 1, 2, 3, 4}, 28, 2, 0xFFFF},
        {"version 1", {1, 7, 1, 5, 6, 0xCDCD0042u}, 24, 1, 0x42},
        {"no pairs", {1, 7, 0, 0xCDCD0009u}, 16, 0, 9},
        {"pairs past the limit", {1, 7, 0x10000000u, 0xCDCD0009u}, 16, 0, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const u32 o = ctor(entry::sound_cue_ctor_record, entry::sound_cue_dtor_delete, 76, c.own);
        EXPECT_EQ(own_bytes(), c.bytes);
        EXPECT_EQ(get(o, oroot::flags) & 0xFFFFu, 62u);
        EXPECT_EQ(gcall<entry::sound_cue_sound_id>(ctx, o), 7u);
        EXPECT_EQ(gcall<entry::sound_cue_pair_count>(ctx, o), c.pairs);
        // Kind 141 is taken by the sound layer's handler on the way: the message is read back
        // from the pool's record once the dispatch has given it back.
        const u32 m = path_test::POOL_STORAGE;
        set(m, netmsg::kind, u16{0});
        gcall<entry::sound_cue_post>(ctx, o);
        EXPECT_EQ(get(m, netmsg::kind), 141u);
        EXPECT_EQ(get(m, netmsg::id), get(o, oroot::id));
        ASSERT_EQ(get(m, netmsg::size), 12 + 8 * c.pairs);
        const u32 p = get(m, netmsg::payload);
        ASSERT_NE(p, 0u);
        EXPECT_EQ(rd32(p), 7u);
        EXPECT_EQ(rd32(p + 4), c.pairs);
        EXPECT_EQ(rd16(p + 8), c.value);
        for (u32 i = 0; i < 2 * c.pairs; ++i) EXPECT_EQ(rd32(p + 12 + 4 * i), c.own[3 + i]);
    }
    // The stream of the version-0 cue: version 1, the fields, the value and two fill bytes.
    stream_over(0x100);
    gcall<entry::sound_cue_save>(ctx, made_[0].first, path_test::STREAM);
    const Words w = written();
    ASSERT_GE(w.size(), 8u);
    EXPECT_EQ(Words(w.end() - 8, w.end() - 1), (Words{1, 7, 2, 1, 2, 3, 4}));
    EXPECT_EQ(w.back() & 0xFFFFu, 0xFFFFu);
    EXPECT_EQ(stream_bytes_left(path_test::STREAM) % 4, 0u);
}

// Kind 138 fires the links of key 12 only; other kinds go to the saved object's handler; an
// object on its way out takes everything.
TEST_F(SignalObjects, SoundCueFiresItsLinksOnRequest) {
    events_put(100);
    const u32 o = ctor(entry::sound_cue_ctor_record, entry::sound_cue_dtor_delete, 76, {1, 7, 0, 0});
    const u32 links = gcall<entry::cxx_operator_new_array>(ctx, 3 * olink::size);
    const std::pair<u32, u32> kv[] = {{12, 100}, {11, 101}, {12, 102}};
    for (u32 i = 0; i < 3; ++i) {
        set(links + olink::size * i, olink::key, (u16)kv[i].first);
        set(links + olink::size * i, olink::value, (u16)kv[i].second);
    }
    set(o, gobj::links, links);
    set(o, gobj::link_count, 3);
    EXPECT_EQ(gcall<entry::sound_cue_handle_message>(ctx, o, message(138)), 1u);
    EXPECT_EQ(events_fired(100, get(o, oroot::id)), (std::vector<u32>{0, 2}));
    EXPECT_EQ(gcall<entry::sound_cue_handle_message>(ctx, o, message(200)), 0u);
    set(o, oroot::flags, get(o, oroot::flags) | oroot::REMOVING);
    EXPECT_EQ(gcall<entry::sound_cue_handle_message>(ctx, o, message(138)), 1u);
    EXPECT_TRUE(events_fired(100, get(o, oroot::id)).empty());
    set(o, oroot::flags, get(o, oroot::flags) & ~oroot::REMOVING);
}
// The network signal and the parameter message read their records only in their constructors:
// through each table the raw reader is the saved object's, which takes back the running bit from
// the saved object's part of what the raw writer wrote and reads none of the class's own fields.
TEST_F(SignalObjects, RawReaderThroughTheTableIsTheSavedObjects) {
    fatal_throw_install();
    const struct {
        const char* what;
        u32 obj, end;  // the object's own fields from +60 up to `end`
    } cases[] = {
        {"network signal", ctor(entry::net_signal_ctor_record, entry::net_signal_dtor_delete, 68, {0, 5, 0x10 | 0x2}), 68},
        {"parameter message", ctor(entry::param_message_create, entry::param_message_dtor_delete, 76, {2, 1, 0, 1, 0}), 76},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        guest_fill(RAW, 0, 0x100);
        put_word(CURSOR, RAW);
        EXPECT_EQ(fatal_message_of([&] { gcall_virtual(ctx, c.obj, 0x54_vb, u32{CURSOR}); }), "");
        ASSERT_GT(consumed(), 4 * (u32)prefix_.size()) << "the raw writer adds the class's fields";
        const u32 on = get(c.obj, saved::flags) & saved::ENABLED;
        std::vector<u32> own;
        for (u32 a = c.obj + 60; a < c.obj + c.end; a += 4) own.push_back(rd32(a));
        set(c.obj, saved::flags, get(c.obj, saved::flags) ^ saved::ENABLED);
        put_word(CURSOR, RAW);
        EXPECT_EQ(fatal_message_of([&] { gcall_virtual(ctx, c.obj, 0x58_vb, u32{CURSOR}); }), "");
        EXPECT_EQ(consumed(), 4 * (u32)prefix_.size());
        EXPECT_EQ(get(c.obj, saved::flags) & saved::ENABLED, on);
        for (u32 i = 0; i < own.size(); ++i) EXPECT_EQ(rd32(c.obj + 60 + 4 * i), own[i]) << "field word " << i;
    }
}

// A save holding a cue is restored through the cue's table: the slots the cue takes from the saved
// object (load, raw size, raw write and raw read) bring its enabled state back.
TEST_F(SignalObjects, SoundCueRestoresThroughItsTable) {
    fatal_throw_install();
    const u32 o = ctor(entry::sound_cue_ctor_record, entry::sound_cue_dtor_delete, 76, {1, 7, 1, 5, 6, 0xCDCD0042u});
    const u32 on = get(o, saved::flags) & saved::ENABLED;
    const auto flip = [&] { set(o, saved::flags, get(o, saved::flags) ^ saved::ENABLED); };
    stream_over(0x100);
    gcall_virtual(ctx, o, 0x30_vb, u32{path_test::STREAM});
    flip();
    stream_over(0x100);  // the saved bytes, read from their start
    const std::string stop = fatal_message_of([&] { gcall_virtual(ctx, o, 0x2C_vb, u32{path_test::STREAM}); });
    EXPECT_EQ(stop, "");
    EXPECT_EQ(get(o, saved::flags) & saved::ENABLED, on) << "the saved state is back";
    // The raw form: its size, then written and read back through the cursor.
    u32 bytes = 0;
    EXPECT_EQ(fatal_message_of([&] { bytes = gcall_virtual(ctx, o, 0x50_vb); }), "");
    guest_fill(RAW, 0, 0x100);
    put_word(CURSOR, RAW);
    EXPECT_EQ(fatal_message_of([&] { gcall_virtual(ctx, o, 0x54_vb, u32{CURSOR}); }), "");
    EXPECT_EQ(rd32(CURSOR) - RAW, bytes);
    flip();
    put_word(CURSOR, RAW);
    EXPECT_EQ(fatal_message_of([&] { gcall_virtual(ctx, o, 0x58_vb, u32{CURSOR}); }), "");
    EXPECT_EQ(rd32(CURSOR) - RAW, bytes);
    EXPECT_EQ(get(o, saved::flags) & saved::ENABLED, on);
}
}  // namespace
}  // namespace sequence_objects_signal_objects_unit_test
