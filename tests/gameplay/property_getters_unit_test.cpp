// Typed property getters over definitions loaded through the real registry loader (base entries
// become parent tables), and the three small lookups by name hash.
#include <gtest/gtest.h>
#include "game/engine/entries.h"
#include "game/gameplay/entries.h"
#include "game/gameplay/gameplay.h"
#include "game/toolkit/toolkit.h"
#include "tests/flow/registry_file.h"

namespace gameplay_property_getters_unit_test {
namespace {

constexpr u32 TYPE = 0x5A5A0001u;
constexpr u32 GRAND = 0x100, PARENT = 0x101, CHILD = 0x102, ORPHAN = 0x103;
// Property hashes; bucket = hash & 7, several share a bucket on purpose.
constexpr u32 H_ZERO = 0, H_DEEP = 0x18, H_OFFSET = 0x20, H_SCALE = 0x28, H_SET_INT = 0x11, H_SET_BOOL = 0x19,
              H_FLOAT = 0x21, H_BOOL = 0x29, H_REF = 0x31, H_MISSING = 0x41;
// How an entry's own value combines with the one its parent chain yields: multiply, add or
// replace. A property written without one of these is the value itself.
constexpr u32 OP_SCALE = 1, OP_OFFSET = 2, OP_SET = 3;

enum class Getter { Int, Word, Float, Bool, Ref };

// The loaded entries form the chain CHILD to PARENT to GRAND, with ORPHAN standing alone; gtest
// builds a new fixture for each test, so each loads its own registry.
class PropertyGetters : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        // The rounded cases depend on this: 1.5 x 3 = 4.5 becomes 5 and 2.7 becomes 3, where an
        // offset of 0 would leave 4 and 2 after truncation.
        entry::property_round_half.set(0.5f);  // the image's rounding offset
        flow_registry::RegistryFile f;
        // The 4 matches the entries that follow, and each entry's second argument matches its
        // number of properties; keep both in step when adding one.
        f.start(1).type(TYPE, 4);
        f.entry(GRAND, 7)
            .int_prop(H_ZERO, 77)
            .int_prop(H_DEEP, 7)
            .int_prop(H_OFFSET, 10)
            .int_prop(H_SCALE, 3)
            .int_prop(H_SET_INT, 8)
            .bool_prop(H_SET_BOOL, true)
            .float_prop(H_FLOAT, 2.5f);
        // PARENT holds none of the hashes CHILD modifies, so those modifiers must reach past it to
        // GRAND for their base values.
        f.entry(PARENT, 2, GRAND).bool_prop(H_BOOL, true).ref_prop(H_REF, 0x08D00000u, 0);
        f.entry(CHILD, 4, PARENT)
            .int_prop(H_OFFSET, 5, 0, OP_OFFSET)
            .float_prop(H_SCALE, 1.5f, OP_SCALE)
            .float_prop(H_SET_INT, 2.7f, OP_SET)
            .float_prop(H_SET_BOOL, 9.0f, OP_SET);
        // With no parent there is no base to add 5 to, so a read yields the caller's fallback, 6
        // in the cases below, and not 5 or 11.
        f.entry(ORPHAN, 1).int_prop(H_OFFSET, 5, 0, OP_OFFSET);
        flow_registry::load(ctx, f);
    }
    u32 table(u32 key) { return flow_registry::find(ctx, TYPE, key); }
    // The getter through its guest entry, its result as a word (a float as its bit pattern).
    u32 get_value(Getter g, u32 tab, u32 hash, u32 fallback) {
        switch (g) {
        case Getter::Int: return gcall<entry::param_get_int>(ctx, tab, hash, fallback);
        case Getter::Word: return gcall<entry::param_get_word>(ctx, tab, hash, fallback);
        case Getter::Bool: return gcall<entry::param_get_bool>(ctx, tab, hash, fallback);
        case Getter::Ref: return gcall<entry::param_get_ref>(ctx, tab, hash, fallback);
        // The fallback arrives as a bit pattern and the result leaves as one, so floats are
        // compared bit for bit, without tolerance.
        case Getter::Float: return f2u(gcall_f<entry::param_get_float>(ctx, tab, hash, u2f(fallback)));
        }
        return 0;
    }
};

TEST_F(PropertyGetters, LookupRulesThroughParentsModifiersAndKinds) {
    struct Case {
        const char* what;
        Getter getter;
        // The table is an entry key, with 0 meaning a null table; for the float getter, fallback
        // and want are bit patterns.
        u32 table, hash, fallback, want;
    };
    const Case cases[] = {
        {"zero hash, even with an entry of hash 0", Getter::Int, GRAND, H_ZERO, 1, 1},
        {"null table", Getter::Int, 0, H_DEEP, 2, 2},
        {"plain integer", Getter::Int, GRAND, H_DEEP, 0, 7},
        {"word getter, same rules", Getter::Word, GRAND, H_DEEP, 0, 7},
        {"grandparent through two parents", Getter::Int, CHILD, H_DEEP, 0, 7},
        {"missing everywhere", Getter::Int, CHILD, H_MISSING, 4, 4},
        {"float read as int gives the default", Getter::Int, GRAND, H_FLOAT, 3, 3},
        {"int read as float gives the default", Getter::Float, GRAND, H_DEEP, f2u(1.25f), f2u(1.25f)},
        {"float", Getter::Float, CHILD, H_FLOAT, 0, f2u(2.5f)},
        {"offset int 5 over int 10", Getter::Int, CHILD, H_OFFSET, 0, 15},
        {"scale float 1.5 over int 3, rounded", Getter::Int, CHILD, H_SCALE, 0, 5},
        {"set float 2.7 over int, rounded", Getter::Int, CHILD, H_SET_INT, 0, 3},
        {"set float over bool keeps the bool", Getter::Bool, CHILD, H_SET_BOOL, 0, 1},
        {"modifier without a parent reads as missing", Getter::Int, ORPHAN, H_OFFSET, 6, 6},
        {"bool from the parent", Getter::Bool, CHILD, H_BOOL, 0, 1},
        {"bool default keeps its low byte", Getter::Bool, CHILD, H_MISSING, 0x101, 1},
        {"reference", Getter::Ref, CHILD, H_REF, 0, 0x08D00000u},
        {"reference read as int gives the default", Getter::Int, CHILD, H_REF, 9, 9},
    };
    for (const Case& c : cases) {
        const u32 t = c.table != 0 ? table(c.table) : 0u;
        // A null table also answers with the fallback, so an entry that failed to load could let
        // the missing-value cases pass; stop here instead.
        ASSERT_TRUE(c.table == 0 || t != 0) << c.what;
        EXPECT_EQ(get_value(c.getter, t, c.hash, c.fallback), c.want) << c.what;
    }
}

TEST_F(PropertyGetters, NameLookups) {
    EXPECT_EQ((i32)gcall<entry::hash_to_slot_index>(ctx, 0x7C2B85B2u), 11);
    EXPECT_EQ((i32)gcall<entry::hash_to_slot_index>(ctx, 0x17036DB8u), 0);
    EXPECT_EQ((i32)gcall<entry::hash_to_slot_index>(ctx, 0x24A8F5B9u), 6);
    // An unknown hash gives -1, not 0, because 0 is a valid slot.
    EXPECT_EQ((i32)gcall<entry::hash_to_slot_index>(ctx, 0x12345678u), -1);
    EXPECT_EQ(gcall<entry::name_hash_for_index4>(ctx, 0u), 0xE5A5AA5Cu);
    EXPECT_EQ(gcall<entry::name_hash_for_index4>(ctx, 3u), 0x46683D11u);
    // Index 4 is one past the last valid index and gives 0.
    EXPECT_EQ(gcall<entry::name_hash_for_index4>(ctx, 4u), 0u);

    // The category list (the image's, placed here): the first category that knows the name wins.
    const u32 keys = entry::registry_category_keys;
    // The first key names no loaded category, so the search has to move on to TYPE; the closing 0
    // ends the list.
    put_words(keys, {0x77770001u, TYPE, 0x77770002u, 0});
    EXPECT_EQ(gcall<entry::registry_category_find>(ctx, CHILD), TYPE);
    EXPECT_EQ(gcall<entry::registry_category_find>(ctx, 0x999u), 0u);
    // A zero in the first word empties the list, even though TYPE still stands in the second.
    put_word(keys, 0);
    EXPECT_EQ(gcall<entry::registry_category_find>(ctx, CHILD), 0u);
}

}  // namespace
}  // namespace gameplay_property_getters_unit_test
