// The player record base's file: the position of the entity an object's +60 names.
#include <gtest/gtest.h>
#include "game/toolkit/toolkit.h"
#include "game/flow/level/entries.h"
#include "game/math/entries.h"
#include "game/objects/objects.h"
#include "game/spawning/entries.h"
#include "tests/support/guest_fixture.h"

namespace spawning_player_record_base_unit_test {
namespace {
constexpr u32 HOLDER = 0x09000000u;    // an object keeping an entity id at +60
constexpr u32 ENTITY = 0x09001000u;    // the entity: its id base at +0x100, its second base at +0x200
constexpr u32 ENTITY_VT = 0x09002020u;  // the entity's table (the base offsets before it)
constexpr u32 BODY_VT = 0x09002100u;    // the second base's table
constexpr u32 POSITION_FN = 0x09003000u;
constexpr u32 ID_AT = 0x100, BODY_AT = 0x200, POS_AT = 0x300;

class ResolveId60 : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        // The entity's class (a test class): its second base answers where it stands.
        register_double(POSITION_FN, [](CpuContext& c, u32) { c.v0() = c.a0() - BODY_AT + POS_AT; });
        put_words(ENTITY_VT - 16, {ID_AT, BODY_AT});
        put_word(BODY_VT + 20, POSITION_FN);
        put_word(ENTITY, ENTITY_VT);
        put_word(ENTITY + BODY_AT, BODY_VT);
        put_word(ENTITY + ID_AT + 4, 77);
        id_table_init(ctx, entry::entity_id_table, 3);
        id_table_insert(ctx, entry::entity_id_table, ENTITY, Flavour::id_vbase);
    }
};

TEST_F(ResolveId60, TheNamedLiveEntitysPositionOrTheZeroVector) {
    struct Case {
        const char* what;
        u32 id;
        u16 state;  // the entity's state bits (bit 0: being removed)
        u32 want;
    };
    const Case cases[] = {
        {"entity present", 77, 0, ENTITY + POS_AT},
        {"no entity (999)", 999, 0, entry::vec3_zero},
        {"unknown id", 78, 0, entry::vec3_zero},
        {"entity being removed", 77, 1, entry::vec3_zero},
    };
    for (const Case& c : cases) {
        put_word(HOLDER + 60, c.id);
        wr16(ENTITY + ID_AT + 10, c.state);
        EXPECT_EQ(gcall<entry::resolve_id60>(ctx, HOLDER), c.want) << c.what;
    }
}
}  // namespace
}  // namespace spawning_player_record_base_unit_test
