// The soldier companion's saved form: written through a stream and read back from a raw cursor
// (a tag of 0 clears the simulation part's shape key, only bit 0 of the flag word comes back, and
// whatever the third argument register holds does not cut the read short). The root companion's
// part is the real stream (its hit factor shows it); the class methods its two parts' streams ask
// answer from a cleared area.
#include <gtest/gtest.h>
#include "game/objects/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/entities/companion/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "tests/engine/stream_fixture.h"

namespace entities_soldier_companion_save_unit_test {
namespace {
using namespace stream_test;
constexpr u32 C = 0x09040000u, VT = 0x09041000u, MEM = 0x09042000u, CURSOR = 0x09043000u;
constexpr u32 SIM_VT = 0x09044000u, ROOT_VT = 0x09045000u, FN = 0x09046000u, ZEROS = 0x09047000u;
constexpr u32 SIM = C + 464, ROOT_AT = 544;
constexpr u32 HIT_FACTOR = 120;

class SoldierCompanionSave : public StreamFixture {
protected:
    void SetUp() override {
        StreamFixture::SetUp();
        use_real_heap();
        guest_fill(C, 0, 604);
        guest_fill(ZEROS, 0, 0x100);
        put_word(C, VT);
        put_words(VT - 16, {ROOT_AT, 464});
        put_word(SIM, SIM_VT);
        put_word(SIM_VT - 12, ROOT_AT - 464);
        put_word(C + ROOT_AT, ROOT_VT);
        for (const u32 t : {SIM_VT, ROOT_VT})
            for (u32 off = 0; off < 0x100; off += 4) put_word(t + off, FN);
        register_double(FN, [](CpuContext& c, u32) { c.v0() = ZEROS; });
    }
    // Writes the form of a companion with hit factor h and flag word f into MEM; its length.
    u32 save(float h, u32 f) {
        put_float(C + HIT_FACTOR, h), put_word(C + 252, f);
        make_memstream(STREAM, MEM, 0x400);
        gcall<entry::soldier_companion_write>(ctx, u32{C}, u32{STREAM});
        return get(STREAM, memstream::position);
    }
    // Reads the form at MEM; `a2` is what the third argument register happens to hold.
    void load(u32 a2) {
        put_word(CURSOR, MEM);
        gcall<entry::soldier_companion_read>(ctx, u32{C}, u32{CURSOR}, a2);
    }
};

TEST_F(SoldierCompanionSave, WriteThenReadComesBack) {
    set(SIM, simo::shape_key, 0x5555u);
    const u32 form = save(2.5f, 0xF3u);
    EXPECT_EQ(rd32(MEM), 1u) << "the tag";
    EXPECT_EQ(rd32(MEM + 4), 1u) << "the root companion's own version";
    EXPECT_EQ(rd32(MEM + form - 4), 0xF3u);
    put_float(C + HIT_FACTOR, 0.0f), put_word(C + 252, 0xF0u);
    load(MEM + form);
    EXPECT_EQ(rd32(CURSOR), MEM + form);
    EXPECT_EQ(rdf(C + HIT_FACTOR), 2.5f);
    EXPECT_EQ(rd32(C + 252), 0xF1u) << "bit 0 alone comes back";
    EXPECT_EQ(get(SIM, simo::shape_key), 0x5555u) << "tag 1 keeps the shape key";
    load(0);
    EXPECT_EQ(rd32(CURSOR), MEM + form);
}

TEST_F(SoldierCompanionSave, TagZeroClearsTheShapeKey) {
    set(SIM, simo::shape_key, 0x5555u);
    const u32 form = save(1.0f, 0u);
    put_word(MEM, 0);
    put_word(C + 252, 0x1u);
    load(MEM + form);
    EXPECT_EQ(get(SIM, simo::shape_key), 0u);
    EXPECT_EQ(rd32(C + 252), 0u);
}

// The callers pass the cursor alone: a value left in a2 (here addresses inside, before and just
// past the form) is no end, and the whole form is read each time, by the companion's reader and
// by the base part's cursor reader that the image's code also calls on its own.
TEST_F(SoldierCompanionSave, ALeftoverThirdArgumentDoesNotCutTheReadShort) {
    const u32 form = save(2.5f, 0x1u);
    for (const u32 a2 : {MEM, MEM + 4, MEM + 8, MEM + form - 1, MEM - 4, 1u}) {
        put_float(C + HIT_FACTOR, 0.0f), put_word(C + 252, 0x80u);
        load(a2);
        EXPECT_EQ(rd32(CURSOR), MEM + form) << std::hex << a2;
        EXPECT_EQ(rdf(C + HIT_FACTOR), 2.5f) << std::hex << a2;
        EXPECT_EQ(rd32(C + 252), 0x81u) << std::hex << a2;
        put_float(C + HIT_FACTOR, 0.0f);
        put_word(CURSOR, MEM + 4);  // the base part follows the tag
        gcall<entry::companion_read_cursor>(ctx, u32{C}, u32{CURSOR}, a2);
        EXPECT_EQ(rd32(CURSOR), MEM + form - 4) << "up to the flag word, " << std::hex << a2;
        EXPECT_EQ(rdf(C + HIT_FACTOR), 2.5f) << std::hex << a2;
    }
}

}  // namespace
}  // namespace entities_soldier_companion_save_unit_test
