// The text zone on the saved objects' fixture: its defaults and buffers, its saved stream written
// and read back and the older layouts (versions 10, 12 and 14), the state message it broadcasts
// (in the layout the debug marker reads: packed flags at 76, the texts from 80), and the zone
// test against a watched object of the simulation table (a class not built here, whose position
// method is a double at a code address the test hands out).
#include <string>
#include <vector>
#include "game/objects/entries.h"
#include "game/flow/entry/entries.h"
#include "game/gameobjects/common/entries.h"
#include "game/sequence_objects/entries.h"
#include "tests/engine/format_tables.h"
#include "tests/gameobjects/saved/saved_fixture.h"
#include "tests/support/kernel_harness.h"

namespace sequence_objects_text_zone_unit_test {
namespace {
using namespace saved_test;
constexpr u32 ID = 210000;
constexpr u32 SIZE = 636, LINES = 68, ZONE_FLAGS = 176, ZONE_STATE = 180, VALUE_A = 184, VALUE_B = 188, CENTRE = 192;
constexpr u32 RADIUS = 240, PARAMS = 244, PACKED = 260, BUFFERS = 264;
constexpr u32 TEXTS = S + 0x6000, WATCHED = S + 0x6400, WATCHED_TABLE = S + 0x6800, POS_FN = test_entry(140);
constexpr u32 FIRST_EVENT = 400;

class TextZone : public SavedFixture {
protected:
    void SetUp() override {
        SavedFixture::SetUp();
        format_tables::put();
        // The image's default texts, line format and parameters of a text zone, stood in for: no rule
        // can find them (the watched id has one, but a test has no image to search), so a real run stops at
        // the first read. Each text address points at a text of the test's own, where the image's would
        // point into its constant data.
        put_string(TEXTS, "first");
        put_string(TEXTS + 0x40, "second");
        put_string(TEXTS + 0x80, "other");
        put_string(TEXTS + 0xC0, "%s");
        entry::text_zone_default_text_a.set(TEXTS);
        entry::text_zone_default_text_b.set(TEXTS + 0x40);
        entry::text_zone_default_text_c.set(TEXTS + 0x80);
        entry::text_zone_line_format.set(TEXTS + 0xC0);
        entry::text_zone_radius_default.set(2.0f);
        entry::text_zone_param_default_a.set(0.5f);
        entry::text_zone_param_default_b.set(0.25f);
        entry::zone_watch_id.set(999);
        events_put(FIRST_EVENT);
    }
    void TearDown() override {
        for (const u32 z : made_) gcall<entry::text_zone_dtor_delete>(ctx, z);
        SavedFixture::TearDown();
    }
    u32 zone() {
        const u32 z = gcall<entry::cxx_operator_new>(ctx, SIZE);
        gcall<entry::text_zone_ctor>(ctx, z, ID + (u32)made_.size());
        made_.push_back(z);
        for (u32 i = 0; i < 5; ++i) wr16(z + saved_slots::id_at(i), (u16)(FIRST_EVENT + i));
        return z;
    }
    std::string buffer(u32 z, u32 i) { return read_string(z + BUFFERS + 41 * i); }
    std::string read_string(u32 at) {
        std::string s;
        for (u32 k = 0; k < 64 && rd8(at + k) != 0; ++k) s.push_back((char)rd8(at + k));
        return s;
    }
    std::vector<u32> save(u32 z) {
        stream_over(0x600);
        gcall<entry::text_zone_save>(ctx, z, path_test::STREAM);
        return written();
    }
    void load(u32 z, const std::vector<u32>& w) {
        u32 at = path_test::BUF;
        for (const u32 x : w) wr32(at, x), at += 4;
        stream_over(at - path_test::BUF);
        gcall<entry::text_zone_load>(ctx, z, path_test::STREAM);
        EXPECT_EQ(stream_position(), at - path_test::BUF);
    }
    std::vector<u32> made_;
};

TEST_F(TextZone, DefaultsAndRoundTrip) {
    const u32 z = zone();
    EXPECT_EQ(buffer(z, 0), "first");
    EXPECT_EQ(buffer(z, 1), "second");
    EXPECT_EQ(buffer(z, 8), "other");
    EXPECT_EQ(rd32(z + ZONE_FLAGS), 5u);
    EXPECT_FLOAT_EQ(rdf(z + RADIUS), 2.0f);
    EXPECT_FLOAT_EQ(rdf(z + PARAMS + 12), 0.25f);
    EXPECT_EQ(rd32(z + 204), f2u(1.0f)) << "identity orientation";
    // A long line is cut to 40 characters in its buffer.
    const std::string long_text(50, 'x');
    put_string(TEXTS + 0x100, long_text.c_str());
    entry::text_zone_default_text_c.set(TEXTS + 0x100);
    gcall<entry::text_zone_reset>(ctx, z);
    EXPECT_EQ(buffer(z, 5), std::string(40, 'x'));
    put_word(z + VALUE_A, 7);
    put_word(z + VALUE_B, 9);
    put_float(z + CENTRE, 3.0f);
    put_word(z + ZONE_FLAGS, 0x1Bu);
    const std::vector<u32> w = save(z);
    const u32 again = zone();
    load(again, w);
    gcall<entry::text_zone_pack_flags>(ctx, z);
    for (u32 off = VALUE_A; off < BUFFERS + 9 * 41; ++off) EXPECT_EQ(rd8(again + off), rd8(z + off)) << "offset " << off;
    EXPECT_EQ(rd32(again + PACKED), 0x1u | 0x2u << 1 | 0x8u << 1 | 1u << 5 | 1u << 6) << "bits 0, 1, 3, 4, the running bit";
}

// The zone writes no raw form of its own: through its table the raw size and the raw writer are
// the event slots', whose form ends with version 4, the five event ids and two zero bytes.
TEST_F(TextZone, RawFormThroughTheTableIsTheEventSlots) {
    fatal_throw_install();
    const u32 z = zone();
    u32 bytes = 0;
    EXPECT_EQ(fatal_message_of([&] { bytes = gcall_virtual(ctx, z, 0x50_vb); }), "");
    guest_fill(RAW, 0xAB, 0x400);
    put_word(CURSOR, RAW);
    EXPECT_EQ(fatal_message_of([&] { gcall_virtual(ctx, z, 0x54_vb, u32{CURSOR}); }), "");
    ASSERT_EQ(consumed(), bytes);
    ASSERT_GE(bytes, 16u);
    const u32 tail = RAW + bytes - 16;
    EXPECT_EQ(rd32(tail), 4u);
    for (u32 i = 0; i < 5; ++i) EXPECT_EQ(rd16(tail + 4 + 2 * i), FIRST_EVENT + i) << i;
    EXPECT_EQ(rd16(tail + 14), 0u);
}

// The older layouts, read into fresh zones (every text "first"/"second"/"other" from the save).
TEST_F(TextZone, OlderVersions) {
    const u32 z = zone();
    put_word(z + VALUE_B, 9);
    const std::vector<u32> w = save(z);
    // The v15 tail: version, 4 params, centre, orientation, 9 lines of 2 words each, A, B, radius, flags.
    const size_t at = w.size() - 1 - 4 - 3 - 9 - 18 - 4;
    const std::vector<u32> prefix(w.begin(), w.begin() + (long)at);
    const std::vector<u32> params(w.begin() + (long)at + 1, w.begin() + (long)at + 5);
    const std::vector<u32> place(w.begin() + (long)at + 5, w.begin() + (long)at + 17);
    const std::vector<u32> lines(w.begin() + (long)at + 17, w.begin() + (long)at + 35);
    auto join = [](std::initializer_list<std::vector<u32>> parts) {
        std::vector<u32> out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const u32 radius = f2u(4.0f);
    // Version 10: option words for bits 1 and 0, no bit-2 word, no value B: bit 2 stays, bit 4 goes.
    u32 y = zone();
    put_word(y + ZONE_FLAGS, 0x15u);
    load(y, join({prefix, {10}, params, {1, 0}, place, lines, {7, radius}}));
    EXPECT_EQ(rd32(y + ZONE_FLAGS), 0x6u);
    EXPECT_EQ(rd32(y + VALUE_A), 7u);
    EXPECT_EQ(rd32(y + VALUE_B), 0u);
    EXPECT_FLOAT_EQ(rdf(y + RADIUS), 4.0f);
    // Version 12: the bit-2 word, then one word nobody reads; still no value B.
    y = zone();
    load(y, join({prefix, {12}, params, {0, 1}, place, lines, {7, radius, 0, 0xDEAD}}));
    EXPECT_EQ(rd32(y + ZONE_FLAGS), 0x1u);
    EXPECT_EQ(rd32(y + VALUE_B), 0u);
    // Version 14: the current layout; a value B sets bit 4 although the flags word has it clear.
    y = zone();
    load(y, join({prefix, {14}, params, place, lines, {7, 9, radius, 0x1}}));
    EXPECT_EQ(rd32(y + ZONE_FLAGS), 0x11u);
    EXPECT_EQ(buffer(y, 1), "second");
    y = zone();
    load(y, join({prefix, {15}, params, place, lines, {7, 9, radius, 0x1}}));
    EXPECT_EQ(rd32(y + ZONE_FLAGS), 0x1u) << "version 15 keeps bit 4 as loaded";
    // Versions 0 to 9 read nothing more.
    y = zone();
    put_word(y + VALUE_A, 3);
    load(y, join({prefix, {9}}));
    EXPECT_EQ(rd32(y + VALUE_A), 3u);
}

// The state message: 452 bytes from value A on, under the type id; nothing on the server.
TEST_F(TextZone, Broadcast) {
    const u32 z = zone();
    put_word(z + VALUE_A, 0x11);
    put_float(z + RADIUS, 6.5f);
    const u32 pool = entry::net_msg_pool_record;
    entry::session_server_flag.set(1);
    const u32 head = get(pool, netpool::free_head);
    gcall<entry::text_zone_broadcast>(ctx, z);
    EXPECT_EQ(get(pool, netpool::free_head), head);
    EXPECT_EQ(get(head, netmsg::kind), 0u) << "nothing taken on the server";
    entry::session_server_flag.set(0);
    gcall<entry::text_zone_broadcast>(ctx, z);
    const u32 m = get(pool, netpool::free_head);
    EXPECT_EQ(get(m, netmsg::kind), 108u);
    EXPECT_EQ(get(m, netmsg::size), 452u);
    EXPECT_EQ(get(m, netmsg::flags), 70u);
    const u32 p = get(m, netmsg::payload);
    // The debug marker's view of the block: radius at 56, packed flags at 76, texts from 80.
    EXPECT_FLOAT_EQ(rdf(p + 56), 6.5f);
    EXPECT_EQ(rd32(p + 76), rd32(z + PACKED));
    EXPECT_EQ(read_string(p + 80), "first");
    EXPECT_EQ(read_string(p + 80 + 41 * 2), "other");
}

// The zone test: entering runs outcome A (slot 2) once, leaving outcome B (slot 4) once; a point
// on the sphere is outside; no watched object, or none found, stops the frame there.
TEST_F(TextZone, ZoneTest) {
    gcall<entry::sim_object_file_statics_ctor>(ctx);
    register_double(POS_FN, [](CpuContext& c, u32) { c.v0() = c.a0() + 0x40; });
    put_word(WATCHED_TABLE - 12, 0x20);
    put_word(WATCHED_TABLE + 0x14, POS_FN);
    guest_fill(WATCHED, 0, 0x100);
    put_word(WATCHED, WATCHED_TABLE);
    put_words(WATCHED + 0x20, {0u, 5555u, 0u});
    id_table_insert(ctx, entry::object_list, WATCHED, Flavour::shared);
    const u32 z = zone();
    auto step_at = [&](float x) {
        put_float(WATCHED + 0x40, x);
        gcall<entry::text_zone_step>(ctx, z);
        return events_fired(FIRST_EVENT, get(z, oroot::id));
    };
    using Ids = std::vector<u32>;
    EXPECT_EQ(step_at(0.0f), Ids{}) << "no watched object";
    entry::zone_watch_id.set(4444);
    EXPECT_EQ(step_at(0.0f), Ids{}) << "none with that id";
    entry::zone_watch_id.set(5555);
    EXPECT_EQ(step_at(1.0f), Ids{2});
    EXPECT_EQ(step_at(1.5f), Ids{});
    EXPECT_EQ(step_at(2.0f), Ids{4}) << "on the sphere is outside";
    EXPECT_EQ(step_at(3.0f), Ids{});
    EXPECT_EQ(step_at(0.0f), Ids{2});
    // Switching: only while running, slot 2 on and slot 4 off.
    gcall<entry::text_zone_switch_off>(ctx, z);
    EXPECT_EQ(events_fired(FIRST_EVENT, get(z, oroot::id)), Ids{4});
    gcall<entry::saved_object_clear_bit3>(ctx, z);
    gcall<entry::text_zone_switch_on>(ctx, z);
    EXPECT_EQ(gcall<entry::text_zone_is_on>(ctx, z), 0u);
    EXPECT_EQ(events_fired(FIRST_EVENT, get(z, oroot::id)), Ids{});
    EXPECT_EQ(gcall<entry::text_zone_handle_message>(ctx, z, message(14)), 1u);
    id_table_remove(ctx, entry::object_list, WATCHED, Flavour::shared);
}
}  // namespace
}  // namespace sequence_objects_text_zone_unit_test
