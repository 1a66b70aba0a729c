// The curve chunk over a real resource file: the loader's real handler hands each entry to the
// real curve reader, which registers new names in the real registry and passes over known ones
// byte for byte; a refused record ends the chunk and the next chunk is still read.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/resources/display/entries.h"
#include "game/ui/widgets/widget_anim.h"
#include "tests/resources/resource_loader_fixture.h"
#include "tests/support/image_table.h"

namespace ui_widgets_curve_chunk_test {
namespace {
using namespace loader_test;

constexpr u32 SIZES = 0x08A40000u;  // the image's table of element sizes, in a test area
constexpr u32 KIND_FLOAT = 1;

// Bytes in file order, packed as a writer of the format packs them.
struct Bytes {
    std::vector<u8> b;
    Bytes& u32v(u32 v) {
        for (int i = 0; i < 4; ++i) b.push_back((u8)(v >> (8 * i)));
        return *this;
    }
    Bytes& f32v(float f) {
        u32 v;
        std::memcpy(&v, &f, 4);
        return u32v(v);
    }
    Bytes& str(const std::string& s) {
        const u32 size = ((u32)s.size() + 4) / 4 * 4;
        for (u32 i = 0; i < size; ++i) b.push_back(i < s.size() ? (u8)s[i] : 0);
        return *this;
    }
    // A curve record of one float per key.
    Bytes& curve(u32 version, const std::vector<float>& times, const std::vector<float>& values, float length, u32 flags,
                 u32 count = ~0u) {
        u32v(version).u32v(2).u32v(7).u32v(KIND_FLOAT).u32v(count != ~0u ? count : (u32)times.size());
        for (float t : times) f32v(t);
        for (float v : values) f32v(v);
        return f32v(length).u32v(flags);
    }
};

void add_chunk(ResourceFile& f, const char (&tag)[5], u32 version, const Bytes& p) {
    f.word(chunk_tag(tag));
    f.word(16 + (u32)p.b.size());
    f.word(version);
    f.word(0);
    f.bytes.insert(f.bytes.end(), p.b.begin(), p.b.end());
}

u32 hash_of(const std::string& s) {
    u32 h = 0;
    for (char c : s) h = h * 31 + (u32)(u8)(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return h;
}
u32 curve_of(const std::string& name) {
    const u32 node = tree_find(entry::anim_curve_registry, hash_of(name), LINKS_V4, true);
    return node != 0 ? get(node, ktnode4::value) : 0u;
}

class CurveChunkTest : public ResourceLoaderFixture {
protected:
    void load(const ResourceFile& f) {
        serve({{"C.BIN", f.with_end()}});
        run_main([](CpuContext& ctx, u32) {
            boot(ctx);
            image_table_put(SIZES, {0, 4, 8, 16, 4, 8});
            entry::anim_curve_element_sizes.set(SIZES);
            gcall<entry::anim_curve_registry_statics_ctor>(ctx);
            gcall<entry::resource_file_load>(ctx, path_at("C.BIN", 0), 0u);
        });
        ASSERT_EQ(fatal_message, "");
    }
};

TEST_F(CurveChunkTest, KnownNamesArePassedOverAndARefusedRecordEndsItsChunk) {
    ResourceFile f;
    // "fade" twice: the second record (other values, another length) is skipped whole, and
    // "slide" after it is read from the right place.
    add_chunk(f, "UIAN", 0,
              Bytes{}.u32v(3).str("fade").curve(1, {0.0f, 1.0f}, {3.0f, 4.0f}, 2.0f, 9).str("fade")
                  .curve(0, {0.0f, 0.5f, 1.0f}, {9.0f, 9.0f, 9.0f}, 5.0f, 1).str("slide").curve(0, {0.0f}, {6.0f}, 1.5f, 9));
    // A record of version 2 ends its chunk: "after" is never read.
    add_chunk(f, "UIAN", 0, Bytes{}.u32v(2).str("newer").curve(2, {0.0f}, {1.0f}, 1.0f, 0).str("after").curve(0, {0.0f}, {1.0f}, 1.0f, 0));
    // No keys, then more keys than the chunk holds: both refused, their chunks end.
    add_chunk(f, "UIAN", 0, Bytes{}.u32v(2).str("nokeys").curve(1, {}, {}, 1.0f, 0).str("lost1").curve(0, {0.0f}, {1.0f}, 1.0f, 0));
    add_chunk(f, "UIAN", 0, Bytes{}.u32v(1).str("huge").curve(1, {0.0f}, {1.0f}, 1.0f, 0, 0x08000000));
    // The file goes on after them.
    add_chunk(f, "UIAN", 0, Bytes{}.u32v(1).str("last").curve(1, {0.0f}, {8.0f}, 1.0f, 0));
    load(f);

    const u32 fade = curve_of("fade");
    ASSERT_NE(fade, 0u);
    EXPECT_EQ(get(fade, anim_curve::key_count), 2u);
    EXPECT_EQ(get(fade, anim_curve::length), 2.0f);
    EXPECT_EQ(get(fade, anim_curve::flags), 9u);
    EXPECT_EQ(rdf(get(fade, anim_curve::key_values) + 4), 4.0f);
    const u32 slide = curve_of("slide");
    ASSERT_NE(slide, 0u);
    EXPECT_EQ(get(slide, anim_curve::length), 1.5f);
    EXPECT_EQ(get(slide, anim_curve::flags), 1u) << "a first-version record loses the run-to-end flag";
    EXPECT_EQ(rdf(get(slide, anim_curve::key_values)), 6.0f);
    EXPECT_EQ(curve_of("after"), 0u);
    EXPECT_EQ(curve_of("lost1"), 0u);
    for (const char* refused : {"newer", "nokeys", "huge"}) EXPECT_EQ(get(curve_of(refused), anim_curve::key_times), 0u) << refused;
    ASSERT_NE(curve_of("last"), 0u);
    EXPECT_EQ(rdf(get(curve_of("last"), anim_curve::key_values)), 8.0f);
}
}  // namespace
}  // namespace ui_widgets_curve_chunk_test
