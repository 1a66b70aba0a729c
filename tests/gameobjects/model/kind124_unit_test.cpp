// The kind-124 creation step makes nothing (its creator answers no object); the orphan-id file's
// statics build and tear down their table.
#include "game/objects/objects.h"
#include "game/gameobjects/model/entries.h"
#include "tests/support/guest_fixture.h"

namespace gameobjects_model_kind124_unit_test {
namespace {
class Kind124Test : public GuestFixture {};

TEST_F(Kind124Test, CreatesNothingAndTheOrphanTableComesAndGoes) {
    use_real_heap();
    const auto before = heap_live_blocks();
    const u32 m = 0x09400000u;
    for (u32 off = 0; off < 32; off += 4) wr32(m + off, 0);
    gcall<entry::kind124_create>(ctx, m);
    EXPECT_EQ(heap_live_blocks(), before);
    gcall<entry::orphan_id_file_statics_ctor>(ctx);
    EXPECT_EQ(get(entry::orphan_id_table, idtab::size), 4u);
    gcall<entry::orphan_id_file_statics_dtor>(ctx);
    EXPECT_EQ(heap_live_blocks(), before);
}
}  // namespace
}  // namespace gameobjects_model_kind124_unit_test
