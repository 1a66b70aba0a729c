// The animation-sequence table loaded from real resource files: the "AXAT" chunk through the
// loader's own dispatcher and file layer, its record layout field by field, and chunks that are
// refused, empty or hostile. Behind each hostile chunk stand a chunk of a tag the loader does not
// know (whose hook notes the table as the hostile chunk left it) and a good chunk, which loads
// only when the hostile one kept the file in step.
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <vector>
#include "game/logic/core/anim_sequence.h"
#include "game/resources/entries.h"
#include "tests/logic/anim_sequence_fixture.h"
#include "tests/resources/resource_loader_fixture.h"

namespace logic_axat_chunk_test {
namespace {
using namespace loader_test;
using namespace anim_seq_test;
namespace seq = anim_sequence;
namespace step = anim_step;

// One entry per marker chunk the loader reached. It spans every file of one test, so entry i
// belongs to file i only as long as no marker was missed.
std::vector<std::string> g_snapshots;
void snapshot_hook(CpuContext&, u32) { g_snapshots.push_back(table_text()); }

// The size word counts the 16 header bytes plus the body that is really written. A `cut` therefore
// ends the last record early while the chunk itself stays well formed, and the next chunk begins
// where the size says. `cut` must not exceed the body, or the unsigned length wraps.
void add_axat(ResourceFile& f, const Axat& body, u32 version = 0, u32 cut = 0) {
    const u32 n = (u32)body.b.size() - cut;
    f.word(chunk_tag("AXAT"));
    f.word(16 + n);
    f.word(version);
    f.word(0);
    f.bytes.insert(f.bytes.end(), body.b.begin(), body.b.begin() + n);
}
// A header with no body, hence size 16.
void add_marker(ResourceFile& f) {
    f.word(chunk_tag("ZZZZ"));
    f.word(16);
    f.word(0);
    f.word(0);
}
// Id 99 appears in no hostile chunk, so finding it proves that this chunk loaded.
Axat good_tail() {
    Axat a;
    a.word(1).sequence(seq::KIND_TIMED, 99, "tail", 1).step(0, 0x1234).f(2.0f);
    return a;
}

class AxatChunk : public ResourceLoaderFixture {
protected:
    void SetUp() override {
        ResourceLoaderFixture::SetUp();
        g_snapshots.clear();
        register_double(HOOK_UNKNOWN, snapshot_hook);
    }
    // Serves the files, then loads each in turn on the guest main thread; `check` runs after
    // each load.
    void load_all(const std::vector<ResourceFile>& files, const std::function<void(CpuContext&, u32)>& check) {
        std::vector<std::pair<std::string, std::vector<u8>>> served;
        for (u32 i = 0; i < files.size(); ++i) served.push_back({"F" + std::to_string(i) + ".BIN", files[i].with_end()});
        serve(served);
        g_files = (u32)files.size();
        // Must be set before run_main, whose guest body reads both statics.
        g_check = check;
        run_main([](CpuContext& ctx, u32) {
            boot(ctx);
            put_sequence_image();
            // Points the loader at the double registered in SetUp; both halves are needed for a
            // marker to leave a snapshot.
            entry::unknown_chunk_hook.set(HOOK_UNKNOWN);
            for (u32 i = 0; i < g_files; ++i) {
                gcall<entry::resource_file_load>(ctx, path_at("F" + std::to_string(i) + ".BIN", i), 0u);
                g_check(ctx, i);
            }
        });
        ASSERT_EQ(fatal_message, "");
    }
    // Static because the function given to run_main captures nothing and has no other way to reach
    // the file count and the check.
    static inline u32 g_files = 0;
    static inline std::function<void(CpuContext&, u32)> g_check;
};

// Looks up by table position, not by id. It gives 0 past the end, as slot 7 of 7 shows below.
u32 seq_at(CpuContext& ctx, u32 i) { return gcall<entry::anim_registry_get>(ctx, i); }
// Follows the linked steps from the first one (n = 0) and gives 0 when the list is shorter than n.
u32 step_n(u32 s, u32 n) {
    u32 st = get(s, seq::first_step);
    for (u32 i = 0; i < n && st != 0; ++i) st = get(st, step::next);
    return st;
}

// One chunk holds seven records that differ in kind, version or name, so a record read a word too
// long or too short also spoils those behind it.
TEST_F(AxatChunk, RecordsAreReadFieldByField) {
    Axat a;
    a.word(7);
    a.sequence(seq::KIND_LINKED, 10, "walk", 2);
    a.step(step::FLAG_LOOP, 0xA1, 1, 0.5f).f(3.0f).word(42);
    a.step(0x10, 0xA2, 0).f(0.0f).word(7);
    // Spelled out word by word because this record has no name: kind, three zero words, id 11, the
    // no-name mark and a step count of 1.
    a.word(seq::KIND_TIMED).word(0).word(0).word(11).no_name().word(1);
    a.step(0, 0, 2).f(1.5f);  // base version 2: the class field follows the two versions
    // Only 511 of the 600 characters are kept. If the loader stopped reading there, the remaining
    // ones would be taken for the step count and matrix checked below.
    a.sequence(seq::KIND_TRANSFORM, 12, std::string(600, 'x'), 1);
    a.step(step::FLAG_BLEND, 0xC1, 1, 0.1f);
    // Twelve different values, so a swapped or shifted matrix field shows.
    for (int i = 1; i <= 12; ++i) a.f((float)i);
    a.sequence(seq::KIND_RANDOM, 13, "idle", 2, 1);  // its own version 1: no delays follow
    a.step(0, 0xD1, 0).f(0.25f);
    a.step(4, 0xD2, 0, 0.0f, 1);  // step version 1: the weight is not in the file
    a.sequence(seq::KIND_RANDOM, 14, "idle2", 0).f(5.0f).f(2.0f).f(6.0f);
    a.word(seq::KIND_LINKED).word(0).word(1);  // common version 1: nothing more
    a.sequence(seq::KIND_TIMED, 10, "dup", 0);
    ResourceFile f;
    add_axat(f, a);
    add_marker(f);
    load_all({f}, [](CpuContext& ctx, u32) {
        // The slot count, then the ids in file order. The -1 is the record that ended at its
        // versions: its slot holds a sequence that never got an id. Both records with id 10 keep
        // their slots.
        EXPECT_EQ(table_text(), "7: 10 11 12 13 14 -1 10");
        EXPECT_EQ(g_snapshots, std::vector<std::string>{"7: 10 11 12 13 14 -1 10"});
        // The result is a slot index, so 0 here means the first slot; a missing id gives
        // 0xFFFFFFFF.
        EXPECT_EQ(gcall<entry::anim_registry_find>(ctx, 10u), 0u) << "the lower of two equal ids";
        EXPECT_EQ(gcall<entry::anim_registry_find>(ctx, 999u), 0xFFFFFFFFu);
        EXPECT_EQ(seq_at(ctx, 7), 0u);

        const u32 s0 = seq_at(ctx, 0), a0 = step_n(s0, 0), a1 = step_n(s0, 1);
        EXPECT_EQ(get(s0, seq::kind), 0u);
        EXPECT_EQ(name_of(s0), "walk");
        EXPECT_EQ(get(s0, seq::name_length), 4u);
        // One byte more than the four characters of "walk".
        EXPECT_EQ(get(s0, seq::name_capacity), 5u);
        EXPECT_EQ(get(a0, step::flags), step::FLAG_LOOP);
        EXPECT_EQ(get(a0, step::blend_time), 0.5f);
        EXPECT_EQ(get(a0, step::clip_key), 0xA1u);
        EXPECT_EQ(get(a0, step::word20), 0x20u);
        EXPECT_EQ(get(a0, step::word24), 0x24u);
        EXPECT_EQ(get(a0, step::word28), 0x28u);
        EXPECT_EQ(get(a0, step::repeat), 3.0f);
        EXPECT_EQ(get(a0, step::link_id), 42);
        EXPECT_EQ(gcall<entry::anim_step_link_id>(ctx, a0), NO_LINK) << "a step with a repeat has no follow-up";
        EXPECT_EQ(get(a1, step::blend_time), BLEND) << "base version 0 keeps the default blend time";
        EXPECT_EQ(get(a1, step::flags), 0x10u);
        // This step's repeat is 0, so its stored link 7 is answered. The first step stores 42 just
        // the same, but its repeat of 3 hides it.
        EXPECT_EQ(gcall<entry::anim_step_link_id>(ctx, a1), 7u);
        EXPECT_EQ(get(a1, step::next), 0u);

        const u32 s1 = seq_at(ctx, 1), b0 = step_n(s1, 0);
        EXPECT_EQ(name_of(s1), "<none>");
        EXPECT_EQ(get(s1, seq::name_length) | get(s1, seq::name_capacity), 0u);
        // The file gives this step no flags, blend time or clip key, so the constructor's values
        // remain, its blend bit among them.
        EXPECT_EQ(get(b0, step::flags), step::FLAG_BLEND);
        EXPECT_EQ(get(b0, step::blend_time), BLEND);
        EXPECT_EQ(get(b0, step::clip_key), 0u);
        EXPECT_EQ(get(b0, step::repeat), 1.5f);

        const u32 s2 = seq_at(ctx, 2), c0 = step_n(s2, 0);
        EXPECT_EQ(name_of(s2), std::string(511, 'x')) << "a long name is cut and read to its end";
        EXPECT_EQ(get(c0, step::blend_time), 0.1f);
        EXPECT_EQ(get(c0, step::clip_key), 0xC1u);
        for (u32 i = 0; i < 12; ++i) EXPECT_EQ(rdf(c0 + step::matrix + 4 * i), (float)(i + 1)) << i;

        const u32 s3 = seq_at(ctx, 3), d0 = step_n(s3, 0), d1 = step_n(s3, 1);
        EXPECT_EQ(get(s3, seq::delay_max), DELAY_MAX);
        EXPECT_EQ(get(s3, seq::delay_min), DELAY_MIN);
        // Loading does not add up the steps' weights: one step has 0.25, yet the total stays 0
        // because this version carries none.
        EXPECT_EQ(get(s3, seq::total_weight), 0.0f);
        EXPECT_EQ(get(d0, step::flags), 0u) << "the file's flags replace the constructor's blend bit";
        EXPECT_EQ(get(d0, step::weight), 0.25f);
        EXPECT_EQ(get(d1, step::flags), 4u);
        EXPECT_EQ(get(d1, step::weight), WEIGHT);

        const u32 s4 = seq_at(ctx, 4);
        EXPECT_EQ(get(s4, seq::first_step), 0u);
        // The three floats of the file arrive in the order maximum delay, minimum delay, total
        // weight.
        EXPECT_EQ(get(s4, seq::delay_max), 5.0f);
        EXPECT_EQ(get(s4, seq::delay_min), 2.0f);
        EXPECT_EQ(get(s4, seq::total_weight), 6.0f);

        const u32 s5 = seq_at(ctx, 5);
        EXPECT_EQ(name_of(s5), "seq");
        EXPECT_EQ(get(s5, seq::first_step), 0u);

        // Clearing deletes every sequence with its steps and names.
        gcall<entry::anim_registry_clear>(ctx);
        EXPECT_EQ(table_text(), "0:");
        // The item array's pointer is reset as well, not just the count.
        EXPECT_EQ(entry::anim_registry_items.get(), 0u);
    });
}

TEST_F(AxatChunk, RefusedEmptyAndHostileChunksKeepTheFileInStep) {
    struct Case {
        const char* what;
        std::function<void(ResourceFile&)> hostile;
        const char* left;  // the table as the hostile chunk left it
    };
    // Fills the table with known ids first, so that "stays" (2: 5 6) and "emptied" (0:) can be
    // told from what the previous file left, 1: 99.
    auto two = [] {
        Axat a;
        a.word(2).sequence(seq::KIND_LINKED, 5, "a", 0).sequence(seq::KIND_TIMED, 6, "b", 0);
        return a;
    };
    const Case cases[] = {
        {"a chunk whose header word 8 is set is refused and the table stays",
         [&](ResourceFile& f) {
             add_axat(f, two());
             add_axat(f, Axat().word(1).sequence(0, 77, "x", 0), 1);
         },
         "2: 5 6"},
        {"a count of 0 empties the table",
         [&](ResourceFile& f) {
             add_axat(f, two());
             add_axat(f, Axat().word(0));
         },
         "0:"},
        {"a count of 0xFFFFFFFF keeps the records the chunk holds",
         [](ResourceFile& f) {
             Axat a;
             // The table gets 4 slots, not the claimed count. Two records fill the first two, and
             // the others find no data and stay empty.
             a.word(0xFFFFFFFFu).sequence(seq::KIND_LINKED, 10, "a", 0).sequence(seq::KIND_TIMED, 11, "b", 0);
             add_axat(f, a);
         },
         "4: 10 11 - -"},
        {"a step count past the chunk drops that sequence only",
         [](ResourceFile& f) {
             Axat a;
             // The count says 3 but only two records are written. The middle "-" is the dropped
             // sequence, the last one the record that is not there.
             a.word(3).sequence(seq::KIND_LINKED, 10, "a", 0).sequence(seq::KIND_TIMED, 11, "b", 1000);
             a.step(0, 1).f(1.0f);
             add_axat(f, a);
         },
         "3: 10 - -"},
        {"a record of kind 7 is its kind word alone: its slot stays empty, the next record loads",
         [](ResourceFile& f) {
             Axat a;
             // Id 12 can only land in slot 2 if exactly one word was consumed for the unknown
             // kind.
             a.word(3).sequence(seq::KIND_LINKED, 10, "a", 0).word(7).sequence(seq::KIND_TIMED, 12, "c", 0);
             add_axat(f, a);
         },
         "3: 10 - 12"},
        {"a chunk cut inside a name keeps the sequences before",
         [](ResourceFile& f) {
             Axat a;
             a.word(2).sequence(seq::KIND_LINKED, 10, "a", 1).step(0, 1).f(1.0f).word(3);
             a.sequence(seq::KIND_TIMED, 11, "a rather long name", 0);
             // The 12 bytes cut are the 4-byte step count and the last 8 bytes of the name field.
             add_axat(f, a, 0, 12);
         },
         "2: 10 -"},
        {"a chunk cut inside a step's matrix keeps the sequences before",
         [](ResourceFile& f) {
             Axat a;
             a.word(2).sequence(seq::KIND_LINKED, 10, "a", 0).sequence(seq::KIND_TRANSFORM, 11, "m", 1).step(0, 1);
             for (int i = 0; i < 12; ++i) a.f(1.0f);
             // 20 bytes are five floats, so 7 of the matrix's 12 remain.
             add_axat(f, a, 0, 20);
         },
         "2: 10 -"},
    };
    std::vector<ResourceFile> files;
    for (const Case& c : cases) {
        ResourceFile f;
        c.hostile(f);
        // Must stand between the two: the good chunk replaces the table, and the snapshot has to
        // be taken before that.
        add_marker(f);
        add_axat(f, good_tail());
        files.push_back(f);
    }
    load_all(files, [&](CpuContext& ctx, u32 i) {
        SCOPED_TRACE(cases[i].what);
        // A failure leaves only this callback, before the index below could run past the end; the
        // remaining files still load. One missed marker makes every later file fail here too.
        ASSERT_EQ(g_snapshots.size(), i + 1) << "the chunk after the hostile one was reached";
        EXPECT_EQ(g_snapshots[i], cases[i].left);
        EXPECT_EQ(table_text(), "1: 99") << "the good chunk behind it loaded in full";
        const u32 s = seq_at(ctx, 0);
        EXPECT_EQ(name_of(s), "tail");
        // The repeat is the last field of the good chunk, so a correct value shows it was read in
        // step to its end.
        EXPECT_EQ(get(step_n(s, 0), step::repeat), 2.0f);
    });
}
}  // namespace
}  // namespace logic_axat_chunk_test
