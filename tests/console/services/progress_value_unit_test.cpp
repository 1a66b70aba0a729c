// The progress value base: construction, set and clear, and its destructor bodies.
#include <gtest/gtest.h>
#include <vector>
#include "game/console/services/entries.h"
#include "game/platform/entries.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/guest_fixture.h"

namespace console_services_progress_value_unit_test {

namespace {
constexpr u32 OBJECT = 0x09002000u;
std::vector<u32> g_freed;

class ProgressValue : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        g_freed.clear();
        register_double(entry::mem_free, [](CpuContext& c, u32) { g_freed.push_back(c.a0()); });
        wr32(OBJECT, 0xDEADBEEFu);
        wrf(OBJECT + 4, 9.0f);
    }
};

TEST_F(ProgressValue, HoldsOneFloatBehindTheBaseTable) {
    gcall<entry::progress_value_construct>(ctx, OBJECT);
    EXPECT_EQ(rd32(OBJECT), entry::progress_value_vtable);
    EXPECT_EQ(rdf(OBJECT + 4), 0.0f);
    EXPECT_EQ(gcall<entry::progress_value_set>(ctx, OBJECT, 0.75f), 0u);
    EXPECT_EQ(rdf(OBJECT + 4), 0.75f);
    gcall<entry::progress_value_clear>(ctx, OBJECT);
    EXPECT_EQ(rdf(OBJECT + 4), 0.0f);
}

TEST_F(ProgressValue, DestructorsRestoreTheBaseTableAndOnlyTheDeletingOneFrees) {
    struct Case {
        GuestFn fn;
        bool frees;
    };
    const Case cases[] = {{progress_value_destroy, false}, {progress_value_destroy_copy, false}, {progress_value_delete, true}};
    for (const Case& c : cases) {
        g_freed.clear();
        wr32(OBJECT, 0x12345678u);
        wrf(OBJECT + 4, 0.5f);
        call(c.fn, 0, {OBJECT});
        EXPECT_EQ(rd32(OBJECT), entry::progress_value_vtable);
        EXPECT_EQ(rdf(OBJECT + 4), 0.5f);
        EXPECT_EQ(g_freed, c.frees ? std::vector<u32>{OBJECT} : std::vector<u32>{});
    }
}
}  // namespace

}  // namespace console_services_progress_value_unit_test
