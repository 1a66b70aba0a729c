// The name registry and its property tables: files built here are loaded over a memory stream
// and queried with inheritance, modifiers and derivation; damaged files stop the load cleanly.
#include <cstring>
#include <string>
#include <vector>
#include "game/engine/name_hashes.h"
#include "game/engine/property_tables.h"
#include "game/frontend/entries.h"
#include "game/frontend/loadout/entries.h"
#include "game/gameplay/entries.h"
#include "tests/support/case_tables_image.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/format_tables.h"
#include "tests/engine/stream_fixture.h"

namespace engine_name_registry_test {
namespace {

namespace {
constexpr u32 TYPE = 0x00001235;     // key1, bucket 1
constexpr u32 X = 0x10, Y = 0x18, Z = 0x21;  // X and Y share bucket 0
constexpr u32 K_INT = 8, K_FLOAT = 0x40, K_REF = 0x11, K_NEXT = 0x12;
constexpr u32 FILE_BUF = 0x09010000u;
constexpr u32 RESULT = 0x09000300u;

// A registry file as the loader reads it.
struct FileBuilder {
    std::vector<u8> b;
    FileBuilder& word(u32 v) {
        for (int i = 0; i < 4; ++i) b.push_back((u8)(v >> (8 * i)));
        return *this;
    }
    FileBuilder& f32(float f) {
        u32 v;
        std::memcpy(&v, &f, 4);
        return word(v);
    }
    FileBuilder& str(const std::string& s) {
        for (char c : s) b.push_back((u8)c);
        b.push_back(0);
        while (b.size() % 4) b.push_back(0);
        return *this;
    }
    FileBuilder& byte(u8 v) {
        b.push_back(v);
        return *this;
    }
    // Version-5 property header: key, two names, op, further word, value count.
    FileBuilder& prop5(u32 key, u32 op, u32 n) { return word(key).str("p").str("q").word(op).word(0x77).word(n); }
    FileBuilder& prop4(u32 key, u32 op, u32 n) { return word(key).str("p").word(op).word(0x99).word(n); }
    FileBuilder& entry(u32 version, u32 key2, u32 base, u32 props) { return word(version).word(key2).word(base).str("name").word(props); }
};

// Type TYPE with X (base none), Y (base X), Z (base Y) in that file order.
FileBuilder sample_file() {
    FileBuilder f;
    f.word(0).word(1).word(TYPE).word(3).str("vehicle");
    f.entry(5, X, 0, 2).prop5(K_INT, 0, 1).word(0).word(10).prop5(K_FLOAT, 0, 1).word(1).f32(2.0f);
    f.entry(5, Y, X, 1).prop5(K_INT, 1, 1).word(1).f32(1.5f);
    // Version 4: a reference whose name flag is set consumes the name; the next property reads on.
    f.entry(4, Z, Y, 3).prop4(K_FLOAT, 2, 1).word(0).word(3).prop4(K_REF, 0, 1).word(3).word(0xABCD).word(1).str("target");
    f.prop4(K_NEXT, 0, 2).word(2).byte(7).word(0).word(5);
    return f;
}

class NameRegistry : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        stream_test::install_stream_tables();
        put_float(entry::property_round_half.addr, 0.5f);
    }
    static void start(CpuContext& ctx) {
        ctx.a0() = 1;
        ctx.a1() = 0xFFFF;
        value_pool_static(ctx, 0);
        registry_root_static(ctx, 0);
    }
    static void load(CpuContext& ctx, const FileBuilder& f) {
        guest_write_bytes(FILE_BUF, f.b.data(), (u32)f.b.size());
        stream_test::make_memstream(stream_test::STREAM, FILE_BUF, (u32)f.b.size(), true);
        gcall<entry::registry_load>(ctx, stream_test::STREAM);
    }
    static u32 find(CpuContext& ctx, u32 key1, u32 key2) {
        wr32(RESULT, 0xDEAD);
        const u32 ok = gcall<entry::registry_find>(ctx, key1, key2, RESULT);
        EXPECT_EQ(ok != 0, rd32(RESULT) != 0);
        return rd32(RESULT);
    }
    struct Value {
        u32 found, type, word;
    };
    static Value lookup(CpuContext& ctx, u32 table, u32 key) {
        guest_fill(RESULT, 0, 12);
        const u32 ok = gcall<entry::table_find>(ctx, table, key, RESULT);
        return Value{ok, rd32(RESULT), rd32(RESULT + 4)};
    }
};

// The numbered-name walk's neighbours: the name format (writes "n<number>") and a visitor
// whose answers come from g_visit_answers.
std::vector<std::string> g_visits;
std::vector<u32> g_visit_answers;
constexpr u32 VISITOR = 0x09000600u, VISITOR_TABLE = 0x09000640u;
constexpr u32 FN_BEGIN = 0x09200000u, FN_VISIT = 0x09200010u, FN_END = 0x09200020u;
void begin_double(CpuContext&, u32) { g_visits.push_back("begin"); }
void visit_double(CpuContext& ctx, u32) {
    char name[16] = {};
    guest_read_cstr(ctx.a2(), name, sizeof name);
    g_visits.push_back(std::to_string(ctx.a1()) + " " + name + " " + std::to_string(rd32(ctx.a3() + 4)));
    ctx.v0() = g_visit_answers.at(ctx.a1());
}
void end_double(CpuContext& ctx, u32) { g_visits.push_back("end " + std::to_string(ctx.a1())); }

u32 fbits(float f) {
    u32 v;
    std::memcpy(&v, &f, 4);
    return v;
}

TEST_F(NameRegistry, LoadedDefinitionsInheritAndDerive) {
    run([](CpuContext& ctx) {
        start(ctx);
        load(ctx, sample_file());
        const u32 x = find(ctx, TYPE, X), y = find(ctx, TYPE, Y), z = find(ctx, TYPE, Z);
        ASSERT_NE(x, 0u);
        ASSERT_NE(y, 0u);
        ASSERT_NE(z, 0u);
        EXPECT_EQ(find(ctx, TYPE, 0x99), 0u);
        EXPECT_EQ(find(ctx, TYPE + 4, X), 0u) << "another type of the same bucket";
        wr32(RESULT, 0xDEAD);
        EXPECT_EQ(gcall<entry::registry_find>(ctx, 0u, X, RESULT), 0u);
        EXPECT_EQ(rd32(RESULT), 0u);

        // Links and derived counts.
        EXPECT_EQ(get(y, registry_entry::parent), x);
        EXPECT_EQ(get(z, registry_entry::parent), y);
        EXPECT_EQ(get(x, registry_entry::direct_derived), 1);
        EXPECT_EQ(get(x, registry_entry::all_derived), 2);
        EXPECT_EQ(gcall<entry::registry_is_derived_from>(ctx, z, TYPE, X, 1u), 0u);
        EXPECT_EQ(gcall<entry::registry_is_derived_from>(ctx, z, TYPE, X, 0u), 1u);
        EXPECT_EQ(gcall<entry::registry_is_derived_from>(ctx, x, TYPE, X, 0u), 0u);
        EXPECT_EQ(gcall<entry::registry_count_derived>(ctx, TYPE, X, 0u), 2u);
        EXPECT_EQ(gcall<entry::registry_get_entry_short>(ctx, TYPE, X, 1u), 1u);
        EXPECT_EQ(gcall<entry::registry_type_entry_count>(ctx, TYPE), 3u);
        // Array order is bucket order: X, Y (bucket 0), then Z (bucket 1).
        EXPECT_EQ(gcall<entry::registry_entry_at>(ctx, TYPE, 0u), x);
        EXPECT_EQ(gcall<entry::registry_entry_at>(ctx, TYPE, 2u), z);
        EXPECT_EQ(gcall<entry::registry_entry_at>(ctx, TYPE, 3u), 0u);
        EXPECT_EQ(gcall<entry::registry_nth_derived>(ctx, TYPE, X, 0u, 1u), z);
        EXPECT_EQ(gcall<entry::registry_nth_derived>(ctx, TYPE, X, 0u, 2u), 0u);
        const u32 out = 0x09000400u;
        EXPECT_EQ(gcall<entry::registry_collect_derived>(ctx, TYPE, X, 0u, out), 2u);
        EXPECT_EQ(rd32(out), y);
        EXPECT_EQ(rd32(out + 4), z);

        // Values: plain, inherited, and modifiers applied from the farthest plain value down.
        const struct {
            u32 table, key, found, type, word;
        } cases[] = {
            {x, K_INT, 1, 0, 10},
            {y, K_INT, 1, 0, 15},                  // 10 x 1.5, rounded
            {z, K_INT, 1, 0, 15},                  // inherited from Y
            {z, K_FLOAT, 1, 1, fbits(5.0f)},       // 2.0 + 3
            {z, K_REF, 1, 3, 0xABCD},
            {z, K_NEXT, 1, 2, 1},                  // a stored 7 reads as true
            {x, K_REF, 0, 0, 0},
        };
        for (const auto& c : cases) {
            const Value v = lookup(ctx, c.table, c.key);
            EXPECT_EQ(v.found, c.found) << std::hex << c.key;
            if (!c.found) continue;
            EXPECT_EQ(v.type, c.type) << std::hex << c.key;
            EXPECT_EQ(c.type == 2 ? v.word & 0xFF : v.word, c.word) << std::hex << c.key;
        }
        const u32 next = gcall<entry::table_find_entry>(ctx, z, K_NEXT, 0u);
        ASSERT_NE(next, 0u);
        EXPECT_EQ(get(next, property_record::count), 2u);
        EXPECT_EQ(rd32(gcall<entry::list_nth_node>(ctx, next, 1u) + 4), 5u);
        EXPECT_EQ(get(gcall<entry::table_find_entry>(ctx, y, K_INT, 1u), property_record::op), 1u);
        EXPECT_EQ(gcall<entry::table_find_entry>(ctx, z, K_INT, 0u), 0u) << "without inheritance";
        EXPECT_EQ(get(gcall<entry::table_find_entry>(ctx, z, K_FLOAT, 0u), property_record::extra), 0u) << "version 4 keeps no further word";
        EXPECT_EQ(get(gcall<entry::table_find_entry>(ctx, x, K_INT, 1u), property_record::extra), 0x77u);

        // A second load of the same type keeps the first version.
        FileBuilder again;
        again.word(0).word(1).word(TYPE).word(1).str("vehicle").entry(5, 0x31, 0, 0);
        load(ctx, again);
        EXPECT_EQ(gcall<entry::registry_type_entry_count>(ctx, TYPE), 3u);
        EXPECT_EQ(find(ctx, TYPE, 0x31), 0u);
        EXPECT_EQ(find(ctx, TYPE, X), x);

        gcall<entry::registry_shutdown>(ctx);
        EXPECT_EQ(gcall<entry::registry_type_entry_count>(ctx, TYPE), 0u);
        EXPECT_EQ(rd32(entry::registry_root + 12), 0u);
    });
}

// A game-mode option set's total: each option value's definition adds its figure, a derived
// definition the one it inherits; a value without a definition, a figure of another kind, or no
// figure at all add nothing.
TEST_F(NameRegistry, ModeOptionSetTotalAddsEachOptionsFigure) {
    case_tables_image_load();  // the image's own cost routines, whose cases say which option each slot prices
    run([](CpuContext& ctx) {
        start(ctx);
        constexpr u32 OPTIONS = 0xD0CDC21Cu, FIGURE = 0x002EAFCDu;
        constexpr u32 A = 0x40, B = 0x48, C = 0x51, D = 0x59, MISSING = 0x77;
        FileBuilder f;
        f.word(0).word(1).word(OPTIONS).word(4).str("options");
        f.entry(5, A, 0, 1).prop5(FIGURE, 0, 1).word(0).word(10);
        f.entry(5, B, A, 0);
        f.entry(5, C, 0, 1).prop5(FIGURE, 0, 1).word(1).f32(4.0f);
        f.entry(5, D, 0, 1).prop5(K_INT, 0, 1).word(0).word(5);
        load(ctx, f);
        const u32 set = 0x09000700u;
        guest_fill(set, 0, 48);
        const u32 words[12] = {0xFFFF, A, B, C, D, MISSING, 0, A, 0, 0, 0, 0x1234};
        for (u32 i = 0; i < 12; ++i) wr32(set + 4 * i, words[i]);
        EXPECT_EQ(gcall<entry::mode_option_set_total>(ctx, set), 30u);
        EXPECT_EQ(rd32(set + 44), 0x1234u) << "it only reads";
        EXPECT_EQ(rd32(set), 0xFFFFu) << "word 0 is no option";
    });
}

// Modifier arithmetic for every pair of value kinds (the rounding constant is 0.5).
TEST_F(NameRegistry, ModifiersCombineByKind) {
    run([](CpuContext& ctx) {
        const u32 dst = 0x09000500u, src = 0x09000510u;
        const struct {
            u32 op, dtype, dword, stype, sword, type, word;
        } cases[] = {
            {1, 0, 10, 0, (u32)-3, 0, (u32)-30},
            {1, 0, 10, 1, fbits(1.5f), 0, 15},
            {1, 0, (u32)-3, 1, fbits(1.5f), 0, (u32)-5},  // -4.5 - 0.5, truncated
            {1, 1, fbits(2.0f), 0, 3, 1, fbits(6.0f)},
            {1, 1, fbits(2.0f), 1, fbits(0.25f), 1, fbits(0.5f)},
            {2, 0, 10, 0, 5, 0, 15},
            {2, 0, 10, 1, fbits(0.7f), 0, 11},
            {2, 1, fbits(2.0f), 0, 3, 1, fbits(5.0f)},
            {3, 0, 10, 1, fbits(2.6f), 0, 3},
            {3, 1, fbits(2.0f), 0, 7, 1, fbits(7.0f)},
            {3, 2, 1, 2, 0, 2, 0},
            {3, 3, 5, 3, 9, 3, 9},
            {1, 2, 1, 0, 5, 2, 1},   // a boolean is not multiplied
            {3, 3, 5, 0, 9, 3, 5},   // mixed kinds are left alone
            {4, 0, 10, 0, 5, 0, 10}, // unknown op
        };
        for (const auto& c : cases) {
            wr32(dst, c.dtype);
            wr32(dst + 4, c.dword);
            wr32(src, c.stype);
            wr32(src + 4, c.sword);
            gcall<entry::typed_value_apply>(ctx, dst, c.op, src);
            EXPECT_EQ(rd32(dst), c.type) << c.op << " " << c.dtype << " " << c.stype;
            EXPECT_EQ(c.type == 2 ? rd32(dst + 4) & 0xFF : rd32(dst + 4), c.word) << c.op << " " << c.dtype << " " << c.stype;
        }
    });
}

// The typed getters and table_find give the same inherited, modified values; a lookup writes its
// result record only when it finds the key (kind, value and a zero next word).
TEST_F(NameRegistry, TypedGettersAgreeWithTheLookupAndAMissWritesNothing) {
    run([](CpuContext& ctx) {
        start(ctx);
        load(ctx, sample_file());
        const u32 y = find(ctx, TYPE, Y), z = find(ctx, TYPE, Z);
        ASSERT_NE(z, 0u);
        guest_fill(RESULT, 0xEE, 12);
        EXPECT_EQ(gcall<entry::table_find>(ctx, z, K_FLOAT, RESULT), 1u);
        EXPECT_EQ(rd32(RESULT), typed_value::FLOAT);
        EXPECT_EQ(rdf(RESULT + 4), 5.0f);  // X's 2.0 plus Z's 3
        EXPECT_EQ(rd32(RESULT + 8), 0u);
        EXPECT_EQ(gcall_f<entry::param_get_float>(ctx, z, K_FLOAT, 9.0f), 5.0f);
        EXPECT_EQ(gcall<entry::param_get_word>(ctx, y, K_INT, 7u), 15u);  // X's 10 times Y's 1.5
        EXPECT_EQ(gcall_f<entry::param_get_float>(ctx, y, K_INT, 9.0f), 9.0f) << "another kind gives the default";
        EXPECT_EQ(gcall<entry::param_get_ref>(ctx, z, K_REF, 1u), 0xABCDu);
        EXPECT_EQ(gcall<entry::param_get_ref>(ctx, z, 0u, 1u), 1u) << "hash 0 names nothing";
        guest_fill(RESULT, 0xEE, 12);
        EXPECT_EQ(gcall<entry::table_find>(ctx, z, 0x12345u, RESULT), 0u);
        EXPECT_EQ(gcall<entry::param_get_int>(ctx, z, 0x12345u, 4u), 4u);
        for (u32 off = 0; off < 12; off += 4) EXPECT_EQ(rd32(RESULT + off), 0xEEEEEEEEu) << off;
    });
}

// Files that are damaged or announce more than the registry can hold load nothing of the bad
// type; the types completed before stay.
TEST_F(NameRegistry, DamagedFilesStopTheLoad) {
    const FileBuilder good = sample_file();
    auto with_type = [](u32 key1, u32 n) {
        FileBuilder f;
        f.word(0).word(1).word(key1).word(n).str("t");
        return f;
    };
    std::vector<std::pair<const char*, FileBuilder>> cases;
    cases.push_back({"header not zero", FileBuilder().word(1).word(1)});
    cases.push_back({"no types", FileBuilder().word(0).word(0)});
    cases.push_back({"negative type count", FileBuilder().word(0).word(0x80000000u)});
    cases.push_back({"too many types", FileBuilder().word(0).word(0x10000)});
    cases.push_back({"too many entries", with_type(0x500, 0x10000)});
    FileBuilder props = with_type(0x500, 1);
    props.entry(5, X, 0, 0x10000);
    cases.push_back({"too many properties", props});
    FileBuilder values = with_type(0x500, 1);
    values.entry(5, X, 0, 1).prop5(1, 0, 0xFFFFFFFFu);
    cases.push_back({"too many values", values});
    FileBuilder cut = with_type(0x500, 2);
    cut.entry(5, X, 0, 1).prop5(1, 0, 1).word(0).word(4).entry(5, Y, 0, 2).prop5(1, 0, 1).word(0);
    cases.push_back({"file ends inside an entry", cut});
    FileBuilder short_count = with_type(0x500, 1);
    for (int i = 0; i < 6; ++i) short_count.b.pop_back();
    cases.push_back({"file ends inside a count", short_count});

    run([&](CpuContext& ctx) {
        start(ctx);
        for (auto& [what, file] : cases) {
            SCOPED_TRACE(what);
            load(ctx, good);
            load(ctx, file);
            EXPECT_EQ(gcall<entry::registry_type_entry_count>(ctx, 0x500u), 0u);
            EXPECT_EQ(gcall<entry::registry_type_entry_count>(ctx, TYPE), 3u);
            EXPECT_EQ(lookup(ctx, find(ctx, TYPE, Y), K_INT).word, 15u);
            gcall<entry::registry_shutdown>(ctx);
            EXPECT_EQ(rd32(entry::value_pool), 0u) << "the partial type's values were freed";
        }
    });
}

// Entries whose bases name each other: derivation and inherited lookups end instead of looping.
TEST_F(NameRegistry, BaseLoopsEnd) {
    run([](CpuContext& ctx) {
        start(ctx);
        FileBuilder f;
        f.word(0).word(1).word(TYPE).word(2).str("t");
        f.entry(5, X, Y, 1).prop5(K_INT, 1, 1).word(0).word(2);
        f.entry(5, Y, X, 0);
        load(ctx, f);
        const u32 x = find(ctx, TYPE, X), y = find(ctx, TYPE, Y);
        EXPECT_EQ(get(x, registry_entry::parent), y);
        EXPECT_EQ(get(y, registry_entry::parent), x);
        EXPECT_EQ(gcall<entry::registry_is_derived_from>(ctx, x, TYPE, 0x77u, 0u), 0u);
        EXPECT_EQ(gcall<entry::registry_is_derived_from>(ctx, x, TYPE, X, 0u), 1u);
        EXPECT_EQ(lookup(ctx, x, 0x99).found, 0u);
        EXPECT_EQ(lookup(ctx, x, K_INT).found, 0u) << "a modifier with no plain value anywhere";
        gcall<entry::registry_shutdown>(ctx);
    });
}
}  // namespace

namespace {
TEST_F(NameRegistry, NumberedNamesAreVisitedUntilOneIsMissing) {
    // The numbered names are formatted for real from the two texts the caller gives and the
    // number; the format is the image's text (a stand-in here: the text is not known).
    format_tables::put();
    put_string(entry::numbered_name_format, "%s%s%d");
    constexpr u32 PREFIX = 0x08A1F000u, SUFFIX = 0x08A1F010u;
    put_string(PREFIX, "n");
    put_string(SUFFIX, "");
    register_double(FN_BEGIN, begin_double);
    register_double(FN_VISIT, visit_double);
    register_double(FN_END, end_double);
    put_vtable(VISITOR_TABLE, {0, 0, FN_BEGIN, FN_VISIT, FN_END});
    put_word(VISITOR, VISITOR_TABLE);
    run([](CpuContext& ctx) {
        start(ctx);
        FileBuilder f;
        f.word(0).word(1).word(TYPE).word(2).str("t");
        f.entry(5, X, 0, 2).prop5(name_hash_host("n1"), 0, 1).word(0).word(11).prop5(name_hash_host("n3"), 0, 1).word(0).word(33);
        f.entry(5, Y, X, 1).prop5(name_hash_host("n2"), 0, 1).word(0).word(22);
        load(ctx, f);
        const u32 y = find(ctx, TYPE, Y);
        const struct {
            std::vector<u32> answers;
            u32 visited;
            std::vector<std::string> calls;
        } cases[] = {
            {{1, 1, 1}, 3, {"begin", "0 n1 11", "1 n2 22", "2 n3 33", "end 1"}},
            {{1, 0}, 1, {"begin", "0 n1 11", "1 n2 22", "end 0"}},
        };
        for (const auto& c : cases) {
            g_visits.clear();
            g_visit_answers = c.answers;
            EXPECT_EQ(gcall<entry::table_visit_numbered_names>(ctx, y, PREFIX, SUFFIX, VISITOR), c.visited);
            EXPECT_EQ(g_visits, c.calls);
        }
        // Resizing to nothing leaves an empty list.
        const u32 rec = gcall<entry::table_find_entry>(ctx, y, name_hash_host("n2"), 0u);
        gcall<entry::property_values_resize>(ctx, rec, 0u);
        EXPECT_EQ(get(rec, property_record::count), 0u);
        EXPECT_EQ(get(rec, property_record::first), 0u);
        gcall<entry::registry_shutdown>(ctx);
        EXPECT_EQ(rd32(entry::value_pool), 0u) << "every value node was given back";
    });
}
}  // namespace

}  // namespace
}  // namespace engine_name_registry_test
