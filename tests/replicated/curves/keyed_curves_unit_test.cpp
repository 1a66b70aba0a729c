// Keyed curves: copy assignment of the three curve types, the vector key insertion, the copies
// of the effect records and the tinted clone's element step.
#include <utility>
#include <vector>
#include "game/effects/effect_control.h"
#include "game/effects/effect_instance.h"
#include "game/engine/entries.h"
#include "game/render/entries.h"
#include "game/replicated/curves/entries.h"
#include "game/replicated/curves/keyed_curves.h"
#include "game/replicated/level/entries.h"
#include "game/resources/world/entries.h"
#include "tests/effects/effects_fixture.h"
#include "tests/support/image_table.h"

namespace replicated_curves_keyed_curves_unit_test {
namespace {
constexpr u32 CONTEXT = 0xC0;

// One node as a test sees it: its first float, its key.
using Keys = std::vector<std::pair<float, float>>;

struct Type {
    const char* name;
    u32 floats;
    const GuestEntry& assign;
};
const Type TYPES[] = {{"float", 1, entry::float_curve_assign},
                      {"vec3", 3, entry::vec3_curve_assign},
                      {"vec4", 4, entry::vec4_curve_assign}};

u32 next_of(u32 floats) { return 4 * floats + 4; }
u32 prev_of(u32 floats) { return 4 * floats + 8; }

class KeyedCurveTest : public EffectsFixture {
protected:
    void SetUp() override {
        EffectsFixture::SetUp();
        log_capture_start();
        // The effect record copy's two floats are the image's, at their own addresses. The element
        // records' copies start their curves from a value of ours; the loader's rows of the same
        // defaults hold the start-up's values.
        image_table_put(entry::effect_copy_curve_end.addr, {f2u(7.0f), f2u(8.0f)});
    }
    u32 zeroed(u32 bytes) {
        const u32 p = gcall<entry::cxx_operator_new>(ctx, bytes);
        guest_fill(p, 0, bytes);
        return p;
    }
    // A key whose floats are value, value + 1, ...
    void insert(u32 floats, u32 curve, float value, float key) {
        if (floats == 1) return (void)gcall<entry::float_keylist_insert>(ctx, curve, value, key);
        const u32 v = zeroed(16);
        for (u32 i = 0; i < floats; ++i) wrf(v + 4 * i, value + (float)i);
        if (floats == 3) gcall<entry::vec3_keylist_insert>(ctx, curve, v, key);
        else gcall<entry::vec4_keylist_insert>(ctx, curve, v, key);
        gcall<entry::cxx_operator_delete>(ctx, v);
    }
    // The nodes from the first on; the back links and the later floats are checked on the way.
    Keys keys(u32 floats, u32 curve) {
        Keys out;
        const u32 header = get(curve, table_curve::keys);
        u32 prev = 0;
        for (u32 n = header ? get(header, float_key_list::first) : 0u; n != 0; n = rd32(n + next_of(floats))) {
            EXPECT_EQ(rd32(n + prev_of(floats)), prev);
            for (u32 i = 1; i < floats; ++i) EXPECT_FLOAT_EQ(rdf(n + 4 * i), rdf(n) + (float)i);
            out.emplace_back(rdf(n), rdf(n + 4 * floats));
            prev = n;
        }
        return out;
    }
    void samples(u32 curve, u32 floats, u32 count) {
        const u32 v = gcall<entry::cxx_operator_new_array>(ctx, 4 * floats * count);
        for (u32 i = 0; i < floats * count; ++i) wrf(v + 4 * i, 0.5f * (float)i);
        set(curve, table_curve::count, count);
        set(curve, table_curve::values, v);
        set(curve, table_curve::t0, -1.0f);
        set(curve, table_curve::t1, 4.0f);
    }
    u32 add(const GuestEntry& reg, u32 key, u32 rec) {
        entry::bank_registry_last_key.set(CONTEXT);
        return gcall_addr(ctx, reg.addr, key, rec);
    }
    // The effect registries as the start-up makes them, under one resource context.
    void registries() {
        effect_registry_words_put();
        tree_add(ctx, entry::bank_registry, CONTEXT, 32, LINKS_V20);
        gcall<entry::effect_statics>(ctx, 1u, 0xFFFFu);
    }
    u32 lookup(u32 registry, u32 key) { return gcall<entry::resreg_lookup>(ctx, registry + resreg::BINDINGS, key); }
};

// Every key, the clamp bounds and their two flag bits, the domain and the table are copied into
// storage of the destination's own; what the destination held before is given back.
TEST_F(KeyedCurveTest, AssignCopiesEveryKeyIntoStorageOfItsOwn) {
    static_assert(float_key_list::size == 16, "the key-list header of every curve type");
    for (const Type& t : TYPES) {
        SCOPED_TRACE(t.name);
        const u32 src = zeroed(table_curve::size), dst = zeroed(table_curve::size);
        // The first key stays first; equal keys keep the order they came in.
        for (auto [v, k] : Keys{{10, 5}, {20, 1}, {30, 3}, {40, 3}, {50, 2}}) insert(t.floats, src, v, k);
        const u32 header = get(src, table_curve::keys);
        set(header, float_key_list::min, -2.0f);
        set(header, float_key_list::max, 9.0f);
        set(header, float_key_list::flags, 0xF3u);
        samples(src, t.floats, 3);
        const size_t before = live_blocks();
        insert(t.floats, dst, 1, 1);
        insert(t.floats, dst, 2, 2);
        samples(dst, t.floats, 5);
        gcall_addr(ctx, t.assign.addr, dst, src);

        const Keys want{{10, 5}, {20, 1}, {50, 2}, {30, 3}, {40, 3}};
        EXPECT_EQ(keys(t.floats, src), want);
        EXPECT_EQ(keys(t.floats, dst), want);
        const u32 copy = get(dst, table_curve::keys);
        ASSERT_NE(copy, 0u);
        EXPECT_NE(copy, header);
        EXPECT_NE(get(copy, float_key_list::first), get(header, float_key_list::first));
        EXPECT_FLOAT_EQ(get(copy, float_key_list::min), -2.0f);
        EXPECT_FLOAT_EQ(get(copy, float_key_list::max), 9.0f);
        EXPECT_EQ(get(copy, float_key_list::flags), 3u) << "only the two clamp bits";
        EXPECT_EQ(get(dst, table_curve::count), 3u);
        EXPECT_FLOAT_EQ(get(dst, table_curve::t0), -1.0f);
        EXPECT_FLOAT_EQ(get(dst, table_curve::t1), 4.0f);
        const u32 a = get(dst, table_curve::values), b = get(src, table_curve::values);
        EXPECT_NE(a, b);
        for (u32 i = 0; i < 3 * t.floats; ++i) EXPECT_EQ(rd32(a + 4 * i), rd32(b + 4 * i));
        EXPECT_EQ(live_blocks(), before + 5 + 2) << "five nodes, a header and a table; the old ones are gone";
    }
}

// A source without keys leaves the copy without them; a header without nodes is copied as one;
// an empty table still gets an array of its own.
TEST_F(KeyedCurveTest, AssignOfEmptyCurves) {
    for (const Type& t : TYPES) {
        SCOPED_TRACE(t.name);
        const u32 src = zeroed(table_curve::size), dst = zeroed(table_curve::size);
        insert(t.floats, dst, 1, 1);
        samples(dst, t.floats, 2);
        const size_t before = live_blocks();
        gcall_addr(ctx, t.assign.addr, dst, src);
        EXPECT_EQ(get(dst, table_curve::keys), 0u);
        EXPECT_EQ(get(dst, table_curve::count), 0u);
        EXPECT_NE(get(dst, table_curve::values), 0u) << "a zero-length table";
        EXPECT_EQ(live_blocks(), before - 3 + 1);

        const u32 header = zeroed(float_key_list::size);
        set(header, float_key_list::flags, 2u);
        set(header, float_key_list::max, 6.0f);
        set(src, table_curve::keys, header);
        gcall_addr(ctx, t.assign.addr, dst, src);
        const u32 copy = get(dst, table_curve::keys);
        ASSERT_NE(copy, 0u);
        EXPECT_EQ(get(copy, float_key_list::first), 0u);
        EXPECT_EQ(get(copy, float_key_list::flags), 2u);
        EXPECT_FLOAT_EQ(get(copy, float_key_list::max), 6.0f);
    }
}

// A destination with a very long key list gives all of it back without deep recursion.
TEST_F(KeyedCurveTest, AssignReleasesALongKeyList) {
    constexpr u32 N = 100000;
    const u32 src = zeroed(table_curve::size), dst = zeroed(table_curve::size);
    const size_t before = live_blocks();
    const u32 header = zeroed(float_key_list::size);
    set(dst, table_curve::keys, header);
    u32 prev = 0;
    for (u32 i = 0; i < N; ++i) {
        const u32 n = zeroed(float_key::size);
        set(n, float_key::time, (float)i);
        set(n, float_key::prev, prev);
        if (prev != 0) set(prev, float_key::next, n);
        else set(header, float_key_list::first, n);
        prev = n;
    }
    gcall<entry::float_curve_assign>(ctx, dst, src);
    EXPECT_EQ(get(dst, table_curve::keys), 0u);
    EXPECT_EQ(live_blocks(), before + 1) << "only the new zero-length table";
}

// The vector insertion never goes before the first node and puts an equal key after the others.
TEST_F(KeyedCurveTest, VectorInsertOrder) {
    struct Case {
        Keys in, out;
    };
    const Case cases[] = {{{{1, 0}, {2, 2}, {3, 1}}, {{1, 0}, {3, 1}, {2, 2}}},
                          {{{1, 5}, {2, 3}}, {{1, 5}, {2, 3}}},
                          {{{1, 1}, {2, 4}, {3, 4}, {4, 4}}, {{1, 1}, {2, 4}, {3, 4}, {4, 4}}}};
    for (u32 floats : {3u, 4u})
        for (const Case& c : cases) {
            const u32 curve = zeroed(table_curve::size);
            for (auto [v, k] : c.in) insert(floats, curve, v, k);
            EXPECT_EQ(keys(floats, curve), c.out) << floats << " floats";
            EXPECT_EQ(get(get(curve, table_curve::keys), float_key_list::flags), 0u) << "a fresh header";
        }
}

// The sub-definition: its curves and plain words copied, its entries into an array of its own;
// no entries give no array; a count whose size does not fit is refused.
TEST_F(KeyedCurveTest, SubdefCopyTakesItsOwnEntries) {
    using namespace element_subdef;
    const u32 src = zeroed(size);
    insert(4, src + colour, 1, 0);
    insert(1, src + colour + 40, 3, 2);
    for (u32 off = plain; off < size; off += 4) wr32(src + off, 0x100 + off);
    const u32 list = zeroed(2 * entry_size);
    for (u32 i = 0; i < 10; ++i) wr32(list + 4 * i, 0xE0 + i);
    set(src, entry_count, 2u);
    set(src, entries, list);
    const u32 dst = gcall<entry::cxx_operator_new>(ctx, size);
    gcall<entry::effect_element_subdef_copy>(ctx, dst, src);
    EXPECT_EQ(keys(4, dst + colour), (Keys{{1, 0}}));
    EXPECT_EQ(keys(1, dst + colour + 40), (Keys{{3, 2}}));
    EXPECT_EQ(get(dst + colour + 20, table_curve::keys), 0u);
    for (u32 off = plain; off < size; off += 4) {
        if (off == entry_count.offset || off == entries.offset) continue;
        EXPECT_EQ(rd32(dst + off), 0x100 + off) << off;
    }
    EXPECT_EQ(get(dst, entry_count), 2u);
    const u32 copy = get(dst, entries);
    ASSERT_NE(copy, list);
    for (u32 i = 0; i < 10; ++i) EXPECT_EQ(rd32(copy + 4 * i), 0xE0 + i);

    set(src, entry_count, 0u);
    set(src, entries, 0x0FFFFFF0u);  // never read
    gcall<entry::effect_element_subdef_copy>(ctx, dst, src);
    EXPECT_EQ(get(dst, entries), 0u);

    set(src, entry_count, 0x0CCCCCCDu);  // 20 times this does not fit in 32 bits
    gcall<entry::effect_element_subdef_copy>(ctx, dst, src);
    EXPECT_EQ(get(dst, entry_count), 0u);
    EXPECT_EQ(get(dst, entries), 0u);
    EXPECT_TRUE(log_contains("too many to copy"));
}

// The element definition: eight curves (three floats in the second and fourth) and its words.
// Each copied curve ends where its source does, whatever a new curve started with.
TEST_F(KeyedCurveTest, ElementDefCopy) {
    const u32 src = zeroed(element_def::size);
    for (u32 i = 0; i < element_def::curve_count; ++i) {
        insert(element_def::vector_curve(i) ? 3 : 1, src + i * table_curve::size, (float)i, 1);
        set(src + i * table_curve::size, table_curve::t1, 2.5f + (float)i);
    }
    for (u32 off = element_def::plain; off < element_def::size; off += 4) wr32(src + off, off);
    const u32 dst = gcall<entry::cxx_operator_new>(ctx, element_def::size);
    gcall<entry::effect_element_def_copy>(ctx, dst, src);
    for (u32 i = 0; i < element_def::curve_count; ++i) {
        const u32 c = i * table_curve::size;
        EXPECT_EQ(keys(element_def::vector_curve(i) ? 3 : 1, dst + c), (Keys{{(float)i, 1}})) << i;
        EXPECT_NE(get(dst + c, table_curve::keys), get(src + c, table_curve::keys));
        EXPECT_EQ(get(dst + c, table_curve::t1), 2.5f + (float)i) << i;
    }
    for (u32 off = element_def::plain; off < element_def::size; off += 4) EXPECT_EQ(rd32(dst + off), off);
}

// The definition: its elements and its parameter block copied into storage of their own.
TEST_F(KeyedCurveTest, EffectDefCopy) {
    constexpr u32 size = fxdef::refs.offset + 4;  // the whole definition
    const u32 src = zeroed(size);
    insert(4, src + fxdef::light_colour, 2, 0);
    insert(1, src + fxdef::light_intensity, 5, 1);
    const u32 list = zeroed(2 * fxelem::size);
    for (u32 i = 0; i < 52; ++i) wr32(list + 4 * i, 0x500 + i);
    set(src, fxdef::element_count, 2u);
    set(src, fxdef::elements, list);
    for (u32 off : {48u, 52u, 60u, 64u, 68u}) wr32(src + off, off);
    const u32 dst = gcall<entry::cxx_operator_new>(ctx, size);
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::effect_def_copy>(ctx, dst, src); }), "");
    EXPECT_EQ(keys(4, dst + fxdef::light_colour), (Keys{{2, 0}}));
    EXPECT_EQ(keys(1, dst + fxdef::light_intensity), (Keys{{5, 1}}));
    for (u32 off : {48u, 52u, 60u, 64u}) EXPECT_EQ(rd32(dst + off), off);
    EXPECT_EQ(get(dst, fxdef::refs), 0) << "not copied";
    EXPECT_EQ(get(dst, fxdef::sound_set), 0u) << "the source has none";
    const u32 copy = get(dst, fxdef::elements);
    ASSERT_NE(copy, list);
    for (u32 i = 0; i < 52; ++i) EXPECT_EQ(rd32(copy + 4 * i), 0x500 + i);

    const u32 block = zeroed(fxsound::size);
    const u32 words = zeroed(8);
    wr32(words, 0xAA);
    wr32(words + 4, 0xBB);
    set(block, fxsound::count, 2u);
    set(block, fxsound::keys, words);
    for (u32 i = 0; i < 7; ++i) wrf(block + fxsound::floats + 4 * i, (float)i);
    set(src, fxdef::sound_set, block);
    set(src, fxdef::element_count, 0u);
    const u32 dst2 = gcall<entry::cxx_operator_new>(ctx, size);
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::effect_def_copy>(ctx, dst2, src); }), "") << "the block's defaults too";
    EXPECT_EQ(get(dst2, fxdef::elements), 0u) << "no fxdef::elements, no array";
    const u32 b = get(dst2, fxdef::sound_set);
    ASSERT_NE(b, 0u);
    ASSERT_NE(b, block);
    EXPECT_EQ(get(b, fxsound::count), 2u);
    const u32 v = get(b, fxsound::keys);
    ASSERT_NE(v, words);
    EXPECT_EQ(rd32(v), 0xAAu);
    EXPECT_EQ(rd32(v + 4), 0xBBu);
    for (u32 i = 0; i < 7; ++i) EXPECT_FLOAT_EQ(rdf(b + fxsound::floats + 4 * i), (float)i);
}

// The tinted clone: the definition, each element's definition and sub-definition are copied
// under the new key (plus the element's index), the copies' colours scaled; the source records
// keep theirs. An element without records stays as it is; a second call hands back the clone.
TEST_F(KeyedCurveTest, TintedCloneCopiesAndTintsTheElementRecords) {
    registries();
    constexpr u32 BASE = 0x1000, NEW = 0x2000, ELEMENT_KEY = 0x30, SUB_KEY = 0x40, MISSING = 0x50;
    const u32 sub = zeroed(element_subdef::size);
    samples(sub + element_subdef::colour, 4, 2);  // 0, 0.5, 1, 1.5 | 2, 2.5, 3, 3.5
    insert(4, sub + element_subdef::colour, 1, 0);
    const u32 def = zeroed(element_def::size);
    set(def, element_def::subdef_key, SUB_KEY);
    const u32 effect = zeroed(fxdef::refs.offset + 4);
    const u32 list = zeroed(2 * fxelem::size);
    set(list, fxelem::emitter_key, ELEMENT_KEY);
    set(list + fxelem::size, fxelem::emitter_key, MISSING);
    set(effect, fxdef::element_count, 2u);
    set(effect, fxdef::elements, list);
    ASSERT_EQ(add(entry::fxpt_registry_add, SUB_KEY, sub), 1u);
    ASSERT_EQ(add(entry::fxst_registry_add, ELEMENT_KEY, def), 1u);
    ASSERT_EQ(add(entry::fxet_registry_add, BASE, effect), 1u);
    const u32 colour = zeroed(16);
    for (u32 i = 0; i < 4; ++i) wrf(colour + 4 * i, 0.5f + 0.5f * (float)i);  // 0.5, 1, 1.5, 2

    const u32 clone = gcall<entry::effect_clone_tinted>(ctx, BASE, NEW, colour);
    ASSERT_NE(clone, 0u);
    EXPECT_NE(clone, effect);
    EXPECT_EQ(lookup(entry::fxet_registry, NEW), clone);
    const u32 elements = get(clone, fxdef::elements);
    EXPECT_EQ(get(elements, fxelem::emitter_key), NEW);
    EXPECT_EQ(get(elements + fxelem::size, fxelem::emitter_key), MISSING);
    EXPECT_EQ(get(list, fxelem::emitter_key), ELEMENT_KEY) << "the source's element is kept";
    const u32 def_copy = lookup(entry::fxst_registry, NEW);
    ASSERT_NE(def_copy, 0u);
    EXPECT_NE(def_copy, def);
    EXPECT_EQ(get(def_copy, element_def::subdef_key), NEW);
    EXPECT_EQ(get(def, element_def::subdef_key), SUB_KEY);
    EXPECT_EQ(lookup(entry::fxst_registry, NEW + 1), 0u) << "the missing element made nothing";
    const u32 sub_copy = lookup(entry::fxpt_registry, NEW);
    ASSERT_NE(sub_copy, 0u);
    EXPECT_NE(sub_copy, sub);
    const u32 tinted = get(sub_copy + element_subdef::colour, table_curve::values);
    const float want[8] = {0.0f, 0.5f, 1.5f, 1.5f, 1.0f, 2.5f, 4.5f, 3.5f};
    for (u32 i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(rdf(tinted + 4 * i), want[i]) << "red, green, blue scaled; alpha kept";
    const u32 original = get(sub + element_subdef::colour, table_curve::values);
    for (u32 i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(rdf(original + 4 * i), 0.5f * (float)i);
    const u32 key = get(get(sub_copy + element_subdef::colour, table_curve::keys), float_key_list::first);
    EXPECT_FLOAT_EQ(rdf(key), 0.5f);
    EXPECT_FLOAT_EQ(rdf(key + 4), 2.0f);
    EXPECT_FLOAT_EQ(rdf(key + 8), 4.5f);
    EXPECT_FLOAT_EQ(rdf(key + 12), 4.0f);

    EXPECT_EQ(gcall<entry::effect_clone_tinted>(ctx, BASE, NEW, colour), clone) << "made once";
}
}  // namespace
}  // namespace replicated_curves_keyed_curves_unit_test
