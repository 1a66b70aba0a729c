// The automatic player record's saved layout: the newest one written and read back, each older
// one converted on reading, a stream that ends early and a dropped-value count far past the data.
#include <gtest/gtest.h>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/libcxx/entries.h"
#include "game/engine/streams.h"
#include "game/netlayer/replication/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/players/records/auto_player.h"
#include "game/players/records/entries.h"
#include "tests/engine/stream_fixture.h"
#include "tests/players/records/record_startup.h"
#include "tests/support/guest_fixture.h"

namespace players_records_auto_player_stream_unit_test {
namespace {
using namespace aplayer;
constexpr u32 FN = 0x09003000u;
constexpr u32 S = stream_test::STREAM, BUF = stream_test::BUF, CAP = 0x800;
std::vector<u32> g_names;  // the name texts the record's name slot was given

class AutoPlayerStream : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        fatal_throw_install();
        g_names.clear();
        entry::auto_player_delay_low.set(1.0f);
        entry::auto_player_delay_high.set(2.0f);
        entry::auto_player_delay_scale.set(0.0f);
        entry::auto_player_delay_floor.set(1.0f);
        entry::auto_player_value120_start.set(0.75f);
        entry::auto_player_value_default.set(6.5f);
        entry::auto_player_colour_scale.set(1.0f);
        for (u32 off : {0x1Cu, 0x20u, 0x24u, 0x28u}) slot(off, [](CpuContext&, u32) {});
        slot(0xA4, [](CpuContext& c, u32) { g_names.push_back(c.a1()); });
        stream_test::install_stream_tables();
        record_startup::auto_players(ctx);
    }
    void slot(u32 off, GuestFn fn) {
        register_double(FN + off, fn);
        put_word(entry::auto_player_vtable + off, FN + off);
    }
    u32 make() {
        const u32 r = gcall<entry::cxx_operator_new>(ctx, size);
        gcall<entry::auto_player_ctor>(ctx, r, 999u);
        return r;
    }
    // A stream to read: the words (and half-words) of an older layout, then nothing.
    struct Bytes {
        std::vector<u8> b;
        Bytes& w(u32 v) {
            for (u32 i = 0; i < 4; ++i) b.push_back((u8)(v >> (8 * i)));
            return *this;
        }
        Bytes& h(u16 v) {
            b.push_back((u8)v);
            b.push_back((u8)(v >> 8));
            return *this;
        }
    };
    void reading(const Bytes& in) {
        put_bytes(BUF, in.b.data(), (u32)in.b.size());
        stream_test::make_memstream(S, BUF, (u32)in.b.size(), true);
    }
    // Version, object header (a layout that carries nothing), options, position, orientation.
    static Bytes head(i32 version, u32 opts) {
        Bytes b;
        b.w((u32)version).w(0).w(opts);
        return b;
    }
    static void transform(Bytes& b, u32 dropped = 0) {
        for (u32 k = 0; k < 3; ++k) b.w(f2u(1.0f + (float)k));
        for (u32 k = 0; k < 9; ++k) b.w(f2u(0.5f * (float)k));
        b.w(dropped);
    }
};

TEST_F(AutoPlayerStream, TheNewestLayoutReadsBackWhatWasWritten) {
    const u32 a = make();
    set(a, options, 0x15u);
    for (u32 k = 0; k < 12; ++k) wrf(a + position + 4 * k, 0.25f * (float)k - 1.0f);
    set(a, notify_node, 11u);
    set(a, soldier_word192, 12u);
    set(a, entity_word20, 13u);
    set(a, entity_value120, 2.5f);
    set(a, name_key, 0x4E4Du);
    set(a, prb::link_value, 14u);
    set(a, entity_word156, 15u);
    set(a, entity_word160, 16u);
    stream_test::make_memstream(S, BUF, CAP);
    gcall<entry::auto_player_write>(ctx, a, S);
    const u32 written = get(S, memstream::position);
    EXPECT_EQ(rd32(BUF), 15u);
    const u32 b = make();
    stream_test::make_memstream(S, BUF, written, true);
    gcall<entry::auto_player_read>(ctx, b, S);
    EXPECT_EQ(get(S, memstream::position), written) << "everything written is read";
    for (u32 off = position; off < notify_node.offset; off += 4) EXPECT_EQ(rd32(b + off), rd32(a + off)) << off;
    for (u32 off : {options.offset, notify_node.offset, soldier_word192.offset, entity_word20.offset, entity_value120.offset,
                    name_key.offset, prb::link_value.offset, entity_word156.offset, entity_word160.offset})
        EXPECT_EQ(rd32(b + off), rd32(a + off)) << off;
    EXPECT_NE(get(b, prb::flag_bits) & prb::FLAG_PLACED, 0u);
    EXPECT_EQ(g_names.size(), 1u) << "a name key names the record";
}

TEST_F(AutoPlayerStream, OlderLayoutsConvertOnReading) {
    // Version 10: the u16 entity type becomes the category, option bit 1 becomes the state bit.
    Bytes v10 = head(10, 0x2 | 0x8);
    v10.w(0x1111u);  // the old name key
    transform(v10);
    v10.h(0x8004).w(21).w(1).w(99).w(22).w(23).w(f2u(3.0f)).w(0).w(24);
    const u32 r = make();
    set(r, oroot::flags, get(r, oroot::flags) | oroot::STATE_INIT);
    reading(v10);
    gcall<entry::auto_player_read>(ctx, r, S);
    EXPECT_EQ(get(r, oroot::ref_name), 0x1111u);
    EXPECT_EQ(get(r, oroot::ref_category), 0x05D04860u);
    EXPECT_EQ(get(r, oroot::flags) & (oroot::STATE_ON | oroot::STATE_INIT), oroot::STATE_ON);
    EXPECT_EQ(get(r, notify_node), 21u);
    EXPECT_EQ(get(r, soldier_word192), 22u);
    EXPECT_EQ(get(r, entity_word20), 23u);
    EXPECT_EQ(get(r, entity_value120), 3.0f);
    EXPECT_EQ(get(r, prb::link_value), 24u);
    EXPECT_EQ(get(r, entity_word156), 999u) << "layouts before 14 keep the constructor's words";

    // Version 7: the value takes the image's default, or 0 with option bit 4.
    for (const auto& [opts, value] : {std::pair{0x1u, 6.5f}, {0x11u, 0.0f}}) {
        Bytes v7 = head(7, opts);
        v7.w(0);
        transform(v7);
        v7.h(0x8005).w(31).w(5).w(0).w(32).w(33);
        const u32 q = make();
        reading(v7);
        gcall<entry::auto_player_read>(ctx, q, S);
        EXPECT_EQ(get(q, oroot::ref_category), 0x203E217Du);
        EXPECT_EQ(get(q, entity_value120), value);
        EXPECT_EQ(get(q, entity_word20), 33u);
        EXPECT_EQ(get(q, entity_word156), 999u);
    }

    // Version 6 keeps the reset bit and reads no entity word; version 5 clears the bit.
    for (const auto& [version, keeps] : {std::pair{6, true}, {5, false}}) {
        Bytes old = head(version, 0x8);
        old.w(0);
        transform(old);
        old.h(0x1234).w(41).w(0).w(0x0A0B0C0Du).w(42).w(43).w(44);
        const u32 q = make();
        set(q, entity_word20, 77u);
        reading(old);
        gcall<entry::auto_player_read>(ctx, q, S);
        EXPECT_EQ(get(q, oroot::ref_category), 0u) << "an unknown entity type names no category";
        EXPECT_EQ(rd32(q + 36), 0x0A0B0C0Du) << "the old reference form";
        EXPECT_EQ(get(q, soldier_word192), 43u);
        EXPECT_EQ((get(q, options) & OPT_RESET) != 0, keeps) << version;
        EXPECT_EQ(get(q, entity_word20), 77u);
    }
}

TEST_F(AutoPlayerStream, AShortStreamOrAHugeDroppedCountStopsAtTheEnd) {
    // A count far past the data: the pass over the dropped values ends where the stream does.
    Bytes huge = head(11, 0x1);
    huge.w(0);
    transform(huge, 0xFFFFFFF0u);
    huge.h(7).h(8);
    const u32 r = make();
    reading(huge);
    gcall<entry::auto_player_read>(ctx, r, S);
    EXPECT_EQ(get(S, memstream::position), (u32)huge.b.size());
    EXPECT_EQ(get(r, notify_node), 999u) << "nothing was left for the later fields";
    EXPECT_NE(get(r, prb::flag_bits) & prb::FLAG_PLACED, 0u);

    // A stream that ends inside the transform: what is there is read, the rest keeps its values.
    Bytes cut = head(15, 0x1);
    cut.w(f2u(4.0f));
    const u32 q = make();
    reading(cut);
    gcall<entry::auto_player_read>(ctx, q, S);
    EXPECT_EQ(rdf(q + position), 4.0f);
    EXPECT_EQ(rdf(q + position + 4), 0.0f);
    EXPECT_EQ(get(q, entity_value120), 0.75f);

    // A negative version reads the header and stops.
    Bytes neg;
    neg.w(0xFFFFFFFFu).w(0).w(0x77u);
    const u32 n = make();
    reading(neg);
    gcall<entry::auto_player_read>(ctx, n, S);
    EXPECT_EQ(get(n, options), OPT_STATE);
    EXPECT_EQ(get(n, prb::flag_bits) & prb::FLAG_PLACED, 0u);
}
}  // namespace
}  // namespace players_records_auto_player_stream_unit_test
