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

void placed_main(CpuContext& ctx, u32) {
    boot(ctx);
    gcall<entry::objsets_static_init_fini_ctor>(ctx);  // the object sets\' start-up
    entry::next_object_id.set(OBJECT_ID_FIRST);
    entry::object_phase_enabled.set(1);
    entry::replica_phase_enabled.set(1);
    wr32(MADE_A, MADE_A_TABLE);
    wr32(MADE_A_TABLE + 0x2C, READ_A_FN);
    for (u32 code : {20u, 21u, 22u}) {
        const u32 rec = TYPE_RECORDS + 0x40 * code;
        gcall<entry::type_id_register3>(ctx, rec, code, 0u, CREATE_A_FN, 0u);
        gcall<entry::type_id_register4>(ctx, rec + 0x20, code, 0u, 0u, 0u, LOAD_B_FN);
    }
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
}  // namespace

}  // namespace resources_placed_objects_file_test
