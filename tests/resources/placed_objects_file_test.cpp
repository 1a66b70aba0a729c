// Placed objects from a real resource file: "ENTI" chunks go through the chunk loop to the
// placed-object loader, which files loaded ids with the object model and offers each record to
// the registries; chunks that are too long for the scratchpad are refused without stopping the
// file.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/gameplay/entries.h"
#include "game/models/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/objects.h"
#include "tests/resources/resource_loader_fixture.h"

namespace resources_placed_objects_file_test {

namespace {
using namespace loader_test;

std::vector<std::string> g_offered;
u32 g_result = 0, g_counter = 0;

void registry_a(CpuContext& c, u32) {
    const u32 header = c.a0(), data = c.a1();
    g_offered.push_back("A id " + std::to_string(rd32(header + 16)) + " class " + std::to_string(rd16(header + 20)) + " data " +
                        std::to_string(rd32(data)) + " " + std::to_string(rd32(data + 4)));
    c.v0() = 1;
}
void registry_b(CpuContext& c, u32) {
    g_offered.push_back("B id " + std::to_string(rd32(c.a0() + 16)) + " data " + std::to_string(rd32(c.a1())));
    c.v0() = 0;
}
void scratch_acquire(CpuContext& c, u32) { c.v0() = 0x00010000u; }
void scratch_release(CpuContext&, u32) {}

void placed_main(CpuContext& ctx, u32) {
    boot(ctx);
    id_table_init(ctx, entry::game_objects_by_id, 4);
    id_table_init(ctx, entry::shared_objects_by_id, 4);
    entry::next_object_id.set(OBJECT_ID_FIRST);
    entry::object_phase_enabled.set(1);
    entry::replica_phase_enabled.set(1);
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
    stand_in_placeholder("loader_create_by_type_id", registry_a);
    stand_in_placeholder("loader_create_by_type_id_b", registry_b);
    register_double(entry::model_scratch_acquire, scratch_acquire);
    register_double(entry::model_scratch_release, scratch_release);
    ResourceFile f;
    enti(f, 1000005, 20, 0, {11, 12});
    enti(f, 1200000, 21, 0, std::vector<u32>(0x4000 / 4 + 1, 5));  // one word past the scratchpad
    enti(f, 7, 21, 2, {31, 32});
    enti(f, 999, 22, 1, {41});
    serve({{"LEVEL.BIN", f.with_end()}});
    run_main(placed_main);
    ASSERT_EQ(fatal_message, "");
    EXPECT_EQ(g_result, 1u);
    EXPECT_EQ(g_offered, (std::vector<std::string>{"A id 1000005 class 20 data 11 12", "B id 1000005 data 11",
                                                   "A id 7 class 21 data 31 32", "B id 999 data 41"}));
    // The loaded id above the reserved range moved the counter past it; the refused record's
    // id did not.
    EXPECT_EQ(g_counter, 1000006u);
}
}  // namespace

}  // namespace resources_placed_objects_file_test
