// The height grid's sampler over a real cell array.
#include <cmath>
#include <limits>
#include "game/gameplay/entries.h"
#include "game/libcxx/entries.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/guest_fixture.h"

namespace height_grid_test {
constexpr u32 POS = 0x09400000u;

class HeightGridTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        entry::height_grid_unit.set(1.0f);  // the image's value for the test
        gcall<entry::flow_support_start>(ctx);
    }
    // A 3 x 2 grid of 2-unit cells from (10, -4); cell i holds 100 + i.
    void load() {
        const u32 g = entry::height_grid;
        wrf(g + 24, 2.0f);
        wrf(g + 28, 10.0f);
        wrf(g + 32, -4.0f);
        wr32(g + 36, 3);
        wr32(g + 40, 2);
        wr32(g + 44, 6);
        const u32 cells = gcall<entry::cxx_operator_new_array>(ctx, 24u);
        for (u32 i = 0; i < 6; ++i) wrf(cells + 4 * i, 100.0f + float(i));
        wr32(g + 48, cells);
    }
    float sample(float x, float z) {
        wrf(POS, x);
        wrf(POS + 4, 55.0f);
        wrf(POS + 8, z);
        return gcall_f<entry::grid_cell_get>(ctx, POS);
    }
};

TEST_F(HeightGridTest, SamplesClampToTheEdges) {
    EXPECT_EQ(sample(11.0f, -3.0f), 0.0f) << "no grid";
    load();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float x, z, want;
        const char* what;
    } cases[] = {
        {11.0f, -3.0f, 100.0f, "first cell"},
        {14.5f, -1.0f, 105.0f, "last cell"},
        {12.1f, -3.9f, 101.0f, "second column"},
        {-50.0f, -3.0f, 100.0f, "left of the grid"},
        {99.0f, -3.0f, 102.0f, "right of the grid"},
        {11.0f, -90.0f, 100.0f, "below the grid"},
        {11.0f, 90.0f, 103.0f, "above the grid"},
        {nan, -3.0f, 102.0f, "x not a number: last column"},
        {11.0f, nan, 103.0f, "z not a number: last row"},
    };
    for (const Case& c : cases) EXPECT_EQ(sample(c.x, c.z), c.want) << c.what;
    // World setup empties the grid again; the end of the game frees the cells only.
    gcall<entry::flow_support_reset>(ctx);
    EXPECT_EQ(sample(11.0f, -3.0f), 0.0f);
    EXPECT_EQ(rd32(entry::height_grid + 36), 0u);
    load();
    gcall<entry::flow_support_stop>(ctx);
    EXPECT_EQ(rd32(entry::height_grid + 48), 0u);
    EXPECT_EQ(rd32(entry::height_grid + 36), 3u);
}
}  // namespace height_grid_test
