// An emitter's emission volume in its stored forms: for each kind the words that go to a stream
// (kind, flag word, then the kind's parameters), the same words read back into a volume, the raw
// form's size and the raw form put through a write cursor.
#include <vector>
#include "game/effects/render/entries.h"
#include "tests/engine/stream_fixture.h"

namespace effects_emit_volume_unit_test {
namespace {
using namespace stream_test;

constexpr u32 VOLUME = 0x09002000u, COPY = 0x09002100u, RAW = 0x09002200u, CURSOR = 0x09002300u;
constexpr u32 CAP = 0x400;

class EmitVolume : public StreamFixture {
protected:
    // A volume of `kind` whose flag word is 0xF1A6 and whose seven further words count up from
    // 0x100, so every word that travels shows where it came from.
    void volume(u32 at, u32 kind) {
        wr32(at, kind);
        for (u32 i = 1; i < 7; ++i) wr32(at + 4 * i, 0x100u + i);
        wr32(at + 28, 0xF1A6u);
    }
    std::vector<u32> words_at(u32 at, u32 n) {
        std::vector<u32> w;
        for (u32 i = 0; i < n; ++i) w.push_back(rd32(at + 4 * i));
        return w;
    }
};

TEST_F(EmitVolume, EachKindStoresItsFlagWordThenItsOwnParameters) {
    const struct {
        u32 kind;
        std::vector<u32> stored;  // the words in their stored order
        u32 raw_size;
        const char* what;
    } cases[] = {
        {0, {0, 0xF1A6}, 8, "no shape: the kind and the flags alone"},
        {1, {1, 0xF1A6, 0x101, 0x102, 0x103, 0x104, 0x105, 0x106}, 32, "a box: its six bounds"},
        {2, {2, 0xF1A6, 0x101}, 12, "a sphere: its radius"},
        {3, {3, 0xF1A6, 0x101, 0x102, 0x103}, 20, "an ellipsoid: its three radii"},
        {7, {7, 0xF1A6}, 0, "an unknown kind: no parameters, and no raw size"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const u32 n = (u32)c.stored.size();
        volume(VOLUME, c.kind);
        make_memstream(STREAM, BUF, CAP);
        gcall<entry::emit_volume_write>(ctx, VOLUME, STREAM);
        EXPECT_EQ(get(STREAM, memstream::position), 4 * n);
        EXPECT_EQ(words_at(BUF, n), c.stored);

        // Read back over a volume whose words all differ: the stored ones come back, the rest stay.
        guest_fill(COPY, 0xEE, 32);
        make_memstream(STREAM2, BUF, 4 * n, true);
        gcall<entry::emit_volume_read>(ctx, COPY, STREAM2);
        EXPECT_EQ(get(STREAM2, memstream::position), 4 * n);
        EXPECT_EQ(rd32(COPY), c.kind);
        EXPECT_EQ(rd32(COPY + 28), 0xF1A6u);
        for (u32 i = 1; i < 7; ++i) EXPECT_EQ(rd32(COPY + 4 * i), i + 1 < n ? 0x100u + i : 0xEEEEEEEEu) << i;

        EXPECT_EQ(gcall<entry::emit_volume_raw_size>(ctx, VOLUME), c.raw_size);
        guest_fill(RAW, 0, 64);
        wr32(CURSOR, RAW + 4);
        gcall<entry::emit_volume_write_raw>(ctx, VOLUME, CURSOR);
        EXPECT_EQ(rd32(CURSOR), RAW + 4 + 4 * n) << "the cursor moves past the words";
        EXPECT_EQ(words_at(RAW + 4, n), c.stored);
        EXPECT_EQ(rd32(RAW), 0u);
        EXPECT_EQ(rd32(RAW + 4 + 4 * n), 0u);
    }
}
}  // namespace
}  // namespace effects_emit_volume_unit_test
