// Handing sector sides to the world objects bound to them: one sector's side or team word, and
// every bound object from the sector table; switched-off objects, unbound ones and ones bound to
// an unknown sector keep their team code.
#include <gtest/gtest.h>
#include "game/flow/entry/entries.h"
#include "game/late/containers.h"
#include "game/late/entries.h"
#include "game/late/sector/entries.h"
#include "game/late/sector/sector.h"
#include "game/objects/objects.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/world_object.h"
#include "tests/players/records/two_base_object.h"
#include "tests/support/guest_fixture.h"

namespace sector_scoring_test {
constexpr u32 OBJ = 0x09046000u, OBJ_STRIDE = 0x400, SEC = 0x09060000u, SEC_STRIDE = 0x100;
constexpr u32 VT = 0x09050000u, ID_VT = 0x09050800u;
constexpr u32 UNTOUCHED = 0x55;
constexpr u16 SWITCHED_OFF = 1;

class SectorPropagateTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        gcall<entry::replicated_sim_file_statics_ctor>(ctx);
        gcall<entry::sector_statics_ctor>(ctx);
        entry::global_mode_word.set(0);
    }
    // Object k (id 300 + k) bound to `bound`, its team code a marker value.
    u32 object_put(u32 k, u32 bound, u16 state = 0) {
        const u32 o = OBJ + k * OBJ_STRIDE;
        two_base_object_put(o, VT, ID_VT, 300 + k);
        wr16(o + 0x100 + 10, state);
        set(o, wobj::link_id, bound);
        set(o, wobj::team, UNTOUCHED);
        id_table_insert(ctx, entry::replicated_objects_by_id, o, Flavour::id_vbase);
        return o;
    }
    u32 sector_put(u32 k, u32 id, u32 side, u32 team_word) {
        const u32 s = SEC + k * SEC_STRIDE;
        guest_fill(s, 0, sector::size);
        set(s, sector::id, id);
        set(s, sector::side, side);
        set(s, sector::team_word, team_word);
        return s;
    }
    u32 team(u32 o) { return get(o, wobj::team); }
};

// One sector: its side, or its team word when asked, reaches only the live objects bound to it;
// the session's team variant picks the code.
TEST_F(SectorPropagateTest, OneSectorReachesItsBoundObjects) {
    const u32 bound = object_put(0, 40), other = object_put(1, 41), off = object_put(2, 40, SWITCHED_OFF);
    const u32 unbound = object_put(3, OBJECT_ID_NONE);
    const u32 sec = sector_put(0, 40, 1, 0);
    struct Case {
        const char* what;
        u32 use_team_word, variant, side, word, want;
    };
    const Case cases[] = {
        {"side 1", 0, 0, 1, 0, 1},
        {"team word 0", 1, 0, 1, 0, 0},
        {"side 1, second variant", 0, 1, 1, 0, 3},
        {"neutral side", 0, 0, 2, 0, 4},
        {"team word, second variant", 1, 1, 2, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        entry::global_mode_word.set(c.variant);
        set(sec, sector::side, c.side);
        set(sec, sector::team_word, c.word);
        gcall<entry::sector_propagate_side>(ctx, sec, c.use_team_word);
        EXPECT_EQ(team(bound), c.want);
        EXPECT_EQ(team(other), UNTOUCHED);
        EXPECT_EQ(team(off), UNTOUCHED) << "a switched-off object is passed over";
        EXPECT_EQ(team(unbound), UNTOUCHED);
    }
    EXPECT_EQ(get(entry::replicated_objects_by_id, idtab::walks), 0u) << "the walk lets go of the table";
}

// Every bound object takes the side of the sector its link names, when that sector is in the
// table; a sector with id 999 never matches an unbound object.
TEST_F(SectorPropagateTest, AllSectorsReachTheirObjects) {
    key0_table_insert(ctx, entry::sector_table, sector_put(0, 40, 0, 1));
    key0_table_insert(ctx, entry::sector_table, sector_put(1, 41, 2, 0));
    key0_table_insert(ctx, entry::sector_table, sector_put(2, OBJECT_ID_NONE, 1, 0));
    const u32 a = object_put(0, 40), b = object_put(1, 41), lost = object_put(2, 42), unbound = object_put(3, OBJECT_ID_NONE);
    const u32 off = object_put(4, 40, SWITCHED_OFF);
    gcall<entry::sectors_propagate_all>(ctx);
    EXPECT_EQ(team(a), 0u);
    EXPECT_EQ(team(b), 4u) << "a neutral sector leaves its objects without a team";
    EXPECT_EQ(team(lost), UNTOUCHED) << "no sector with that id";
    EXPECT_EQ(team(unbound), UNTOUCHED);
    EXPECT_EQ(team(off), UNTOUCHED);
}
}  // namespace sector_scoring_test
