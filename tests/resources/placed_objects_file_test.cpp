// Placed objects from a real resource file: "ENTI" chunks go through the chunk loop to the
// placed-object loader, which files loaded ids with the object model and offers each record to
// the real type-id registries, whose classes make and read the objects; chunks that are too long for the scratchpad are refused without stopping the
// file.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/objects/entries.h"
#include "game/gameplay/entries.h"
#include "game/models/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "tests/resources/resource_loader_fixture.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/image_table.h"
#include "game/resources/entries.h"

namespace resources_placed_objects_file_test {

namespace {
using namespace loader_test;

std::vector<std::string> g_offered;
u32 g_result = 0, g_counter = 0;

// The registered classes' records, routines and the object registry A's class makes.
constexpr u32 TYPE_RECORDS = 0x08A14000u;
constexpr u32 CREATE_A_FN = 0x08920500u, READ_A_FN = 0x08920510u, LOAD_B_FN = 0x08920520u;
constexpr u32 MADE_A = 0x08A15000u, MADE_A_TABLE = 0x08A15100u;

std::string stream_words(CpuContext& c, u32 stream, u32 n) {
    std::string out;
    GuestFrame f(c, 4);
    for (u32 i = 0; i < n; ++i) {
        wr32(f.at(0), 0);
        gcall_virtual(c, stream, stream_slot::read, 4u, f.at(0));
        out += (i != 0 ? " " : "") + std::to_string(rd32(f.at(0)));
    }
    return out;
}
void create_a(CpuContext& c, u32) {
    g_offered.push_back("A id " + std::to_string(c.a0()));
    c.v0() = MADE_A;
}
void read_a(CpuContext& c, u32) {
    const u32 s = c.a1();
    const std::string cap = std::to_string(get(s, memstream::capacity));
    g_offered.push_back("A reads " + cap + ": " + stream_words(c, s, 2));
}
void load_b(CpuContext& c, u32) {
    const u32 id = c.a0(), s = c.a1();
    g_offered.push_back("B id " + std::to_string(id) + " data " + stream_words(c, s, 1));
}

// The loader's start-up, and the test's classes registered for codes 20 to 22.
void placed_setup(CpuContext& ctx) {
    boot(ctx);
    assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
    gcall<entry::objsets_static_init_fini_ctor>(ctx);  // the object sets\' start-up
    entry::next_object_id.set(OBJECT_ID_FIRST);
    image_word_put(entry::object_phase_enabled, 1);
    image_word_put(entry::replica_phase_enabled, 1);
    wr32(MADE_A, MADE_A_TABLE);
    wr32(MADE_A_TABLE + 0x2C, READ_A_FN);
    for (u32 code : {20u, 21u, 22u}) {
        const u32 rec = TYPE_RECORDS + 0x40 * code;
        gcall<entry::type_id_register3>(ctx, rec, code, 0u, CREATE_A_FN, 0u);
        gcall<entry::type_id_register4>(ctx, rec + 0x20, code, 0u, 0u, 0u, LOAD_B_FN);
    }
}

void placed_main(CpuContext& ctx, u32) {
    placed_setup(ctx);
    g_result = gcall<entry::resource_file_load>(ctx, path_at("LEVEL.BIN", 0), 0u);
    g_counter = entry::next_object_id.get();
}

// One "ENTI" chunk: header, id, class code, then the record words.
void enti(ResourceFile& f, u32 id, u32 code, u32 flags, const std::vector<u32>& record) {
    f.word(chunk_tag("ENTI"));
    f.word(24 + 4 * (u32)record.size());
    f.word(0);
    f.word(flags);
    f.word(id);
    f.word(code);
    for (u32 w : record) f.word(w);
}

class PlacedObjectFile : public ResourceLoaderFixture {};

TEST_F(PlacedObjectFile, LoadsEveryRecordAndRefusesOversizedOnes) {
    // The image's own data this test does not give, which no rule finds here: stood in, as zeros.
    image_data_stand_in(entry::entity_create_table_a);
    image_data_stand_in(entry::entity_create_table_b);
    g_offered.clear();
    register_double(CREATE_A_FN, create_a);
    register_double(READ_A_FN, read_a);
    register_double(LOAD_B_FN, load_b);
    ResourceFile f;
    enti(f, 1000005, 20, 0, {11, 12});
    enti(f, 1200000, 21, 0, std::vector<u32>(0x4000 / 4 + 1, 5));  // one word past the scratchpad
    enti(f, 7, 21, 2, {31, 32});
    enti(f, 999, 22, 1, {41});
    serve({{"LEVEL.BIN", f.with_end()}});
    run_main(placed_main);
    ASSERT_EQ(fatal_message, "");
    EXPECT_EQ(g_result, 1u);
    // Each class reads what the loader delivered: the record's words after its fixed part.
    EXPECT_EQ(g_offered, (std::vector<std::string>{"A id 1000005", "A reads 8: 11 12", "B id 1000005 data 11", "A id 7",
                                                   "A reads 8: 31 32", "B id 999 data 41"}));
    // The loaded id above the reserved range moved the counter past it; the refused record's
    // id did not.
    EXPECT_EQ(g_counter, 1000006u);
}
// The chunk step called on its own, as the chunk loop calls it: the record behind each header is
// read from a file the loader opened, into the scratchpad.
constexpr u32 HEADER = 0x08A16000u;
constexpr u32 SCRATCHPAD = 0x00010000u;
constexpr u32 SCRATCHPAD_BYTES = 0x4000u;
struct Step {
    Step(u32 record_id, u32 chunk_length) : id(record_id), length(chunk_length) {}
    u32 id, length;
    u32 result = 0, position_before = 0, position_after = 0;
    std::vector<std::string> offered;
    u32 first = 0, second = 0, past = 0, last = 0;  // scratchpad words 0, 1, 2 and its last word
};
std::vector<Step> g_steps;

void chunk_steps_main(CpuContext& ctx, u32) {
    placed_setup(ctx);
    const u32 h = gcall<entry::file_open>(ctx, path_at("RECORDS.BIN", 0));
    ASSERT_LT(h, 3u);
    for (Step& s : g_steps) {
        guest_fill(SCRATCHPAD, 0xEE, SCRATCHPAD_BYTES);  // an older, longer record
        for (u32 i = 0; i < 6; ++i) wr32(HEADER + 4 * i, 0);
        wr32(HEADER, chunk_tag("ENTI"));
        wr32(HEADER + 4, s.length);
        wr32(HEADER + 12, 2);  // flags: the replicated phase is left out
        wr32(HEADER + 16, s.id);
        wr32(HEADER + 20, 21);
        g_offered.clear();
        s.position_before = gcall<entry::file_position>(ctx, h);
        s.result = gcall<entry::entity_chunk_load>(ctx, HEADER, h);
        s.position_after = gcall<entry::file_position>(ctx, h);
        s.offered = g_offered;
        s.first = rd32(SCRATCHPAD), s.second = rd32(SCRATCHPAD + 4), s.past = rd32(SCRATCHPAD + 8);
        s.last = rd32(SCRATCHPAD + SCRATCHPAD_BYTES - 4);
    }
    gcall<entry::file_close>(ctx, h);
}

TEST_F(PlacedObjectFile, ChunkStepReadsTheRecordIntoTheScratchpadOrRefusesIt) {
    g_offered.clear();
    register_double(CREATE_A_FN, create_a);
    register_double(READ_A_FN, read_a);
    register_double(LOAD_B_FN, load_b);
    ResourceFile f("");
    f.word(0x11223344u), f.word(0x55667788u);                  // an 8-byte record
    f.bytes.insert(f.bytes.end(), SCRATCHPAD_BYTES, 0x5A);      // one of the scratchpad's size
    f.bytes.insert(f.bytes.end(), {1, 2, 3});                   // the file ends 3 bytes into a record
    serve({{"RECORDS.BIN", f.bytes}});
    g_steps = {{501, 24 + 8}, {502, 24 + SCRATCHPAD_BYTES}};
    // Lengths below the header or past the scratchpad.
    for (u32 length : {0u, 23u, 24u + SCRATCHPAD_BYTES + 1u, 0xFFFFFFFFu, 0x80000017u}) g_steps.push_back({503, length});
    g_steps.push_back({504, 24 + 8});  // more than the file still holds
    run_main(chunk_steps_main);
    ASSERT_EQ(fatal_message, "");
    ASSERT_EQ(g_steps.size(), 8u);

    const Step& small = g_steps[0];
    EXPECT_EQ(small.result, 1u);
    EXPECT_EQ(small.offered, (std::vector<std::string>{"A id 501", "A reads 8: 287454020 1432778632"}));
    EXPECT_EQ(small.position_after - small.position_before, 8u);
    EXPECT_EQ(small.first, 0x11223344u);
    EXPECT_EQ(small.second, 0x55667788u);
    EXPECT_EQ(small.past, 0u) << "past the record the scratchpad is cleared";
    EXPECT_EQ(small.last, 0u);

    const Step& full = g_steps[1];
    EXPECT_EQ(full.result, 1u);
    EXPECT_EQ(full.offered, (std::vector<std::string>{"A id 502", "A reads 16384: 1515870810 1515870810"}));
    EXPECT_EQ(full.position_after - full.position_before, SCRATCHPAD_BYTES);
    EXPECT_EQ(full.last, 0x5A5A5A5Au);

    for (size_t i = 2; i < 7; ++i) {
        const Step& bad = g_steps[i];
        EXPECT_EQ(bad.result, 0u) << bad.length;
        EXPECT_EQ(bad.offered, std::vector<std::string>{}) << bad.length;
        EXPECT_EQ(bad.position_after, bad.position_before) << "nothing read for length " << bad.length;
    }
    // Nothing is created from a half-read record.
    const Step& cut = g_steps[7];
    EXPECT_EQ(cut.result, 0u);
    EXPECT_EQ(cut.offered, std::vector<std::string>{});
}
}  // namespace

}  // namespace resources_placed_objects_file_test
