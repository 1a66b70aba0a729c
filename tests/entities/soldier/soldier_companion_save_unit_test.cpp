// The soldier companion's saved form: written through a stream and read back from a raw cursor
// held to the end of the saved bytes (a tag of 0 clears the simulation part's shape key, only
// bit 0 of the flag word comes back, short data fails with the cursor and the companion's own
// words left alone). The companion base's part has stand-ins of two words (the base is not built).
#include <gtest/gtest.h>
#include "game/toolkit/toolkit.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "tests/engine/stream_fixture.h"

namespace entities_soldier_companion_save_unit_test {
namespace {
using namespace stream_test;
constexpr u32 C = 0x09040000u, VT = 0x09041000u, MEM = 0x09042000u, CURSOR = 0x09043000u;
constexpr u32 SIM = C + 464;
constexpr u32 FORM = 16;  // tag, two base words, flag word

class SoldierCompanionSave : public StreamFixture {
protected:
    void SetUp() override {
        StreamFixture::SetUp();
        guest_fill(C, 0, 604);
        put_word(C, VT);
        put_word(VT - 12, 464);
        stand_in(entry::companion_write_b, [](CpuContext& c, u32) {
            const u32 o = c.a0(), s = c.a1();
            gcall<entry::stream_write_u32>(c, s, rd32(o + 100));
            gcall<entry::stream_write_u32>(c, s, rd32(o + 104));
        });
        stand_in(entry::companion_read_b, [](CpuContext& c, u32) {
            const u32 o = c.a0(), s = c.a1();
            gcall<entry::stream_read_u32>(c, s, o + 100);
            gcall<entry::stream_read_u32>(c, s, o + 104);
        });
    }
    // Writes the form of a companion with base words a, b and flag word f into MEM.
    void save(u32 a, u32 b, u32 f) {
        put_word(C + 100, a), put_word(C + 104, b), put_word(C + 252, f);
        make_memstream(STREAM, MEM, 64);
        gcall<entry::soldier_companion_write>(ctx, u32{C}, u32{STREAM});
        ASSERT_EQ(get(STREAM, memstream::position), FORM);
    }
    u32 load(u32 end) {
        put_word(CURSOR, MEM);
        return gcall<entry::soldier_companion_read>(ctx, u32{C}, u32{CURSOR}, end);
    }
};

TEST_F(SoldierCompanionSave, WriteThenReadComesBack) {
    save(0x11u, 0x22u, 0xF3u);
    EXPECT_EQ(rd32(MEM), 1u) << "the tag";
    EXPECT_EQ(rd32(MEM + 12), 0xF3u);
    put_word(C + 100, 0), put_word(C + 104, 0), put_word(C + 252, 0xF0u);
    set(SIM, simo::shape_key, 0x5555u);
    EXPECT_EQ(load(MEM + FORM), 1u);
    EXPECT_EQ(rd32(CURSOR), MEM + FORM);
    EXPECT_EQ(rd32(C + 100), 0x11u);
    EXPECT_EQ(rd32(C + 104), 0x22u);
    EXPECT_EQ(rd32(C + 252), 0xF1u) << "bit 0 alone comes back";
    EXPECT_EQ(get(SIM, simo::shape_key), 0x5555u) << "tag 1 keeps the shape key";
    // An unknown end reads just the same.
    EXPECT_EQ(load(0), 1u);
    EXPECT_EQ(rd32(CURSOR), MEM + FORM);
}

TEST_F(SoldierCompanionSave, TagZeroClearsTheShapeKey) {
    save(0x11u, 0x22u, 0u);
    put_word(MEM, 0);
    set(SIM, simo::shape_key, 0x5555u);
    put_word(C + 252, 0x1u);
    EXPECT_EQ(load(MEM + FORM), 1u);
    EXPECT_EQ(get(SIM, simo::shape_key), 0u);
    EXPECT_EQ(rd32(C + 252), 0u);
}

TEST_F(SoldierCompanionSave, ATruncatedFormFailsCleanly) {
    save(0x11u, 0x22u, 0x1u);
    for (u32 n = 0; n < FORM; ++n) {
        put_word(C + 252, 0x80u);
        set(SIM, simo::shape_key, 0x5555u);
        put_word(MEM, 0);  // a tag that would clear the shape key
        EXPECT_EQ(load(MEM + n), 0u) << n;
        EXPECT_EQ(rd32(CURSOR), MEM) << "the cursor is put back: " << n;
        EXPECT_EQ(rd32(C + 252), 0x80u) << n;
        EXPECT_EQ(get(SIM, simo::shape_key), 0x5555u) << n;
    }
    EXPECT_EQ(load(MEM - 4), 0u) << "an end before the cursor";
}

}  // namespace
}  // namespace entities_soldier_companion_save_unit_test
