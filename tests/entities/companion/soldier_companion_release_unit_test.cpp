// The soldier companion letting its logic controller go, on a real receiver of the logic core:
// the controller is told, its receiver gets its kind-1000 root once, and the item the companion
// was given comes back to it as message 62 while the object lives.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/entities/companion/entries.h"
#include "game/entities/companion/soldier_companion.h"
#include "game/logic/pool/entries.h"
#include "game/logic/pool/logic_receiver.h"
#include "tests/logic/logic_fixture.h"

namespace entities_soldier_companion_release_unit_test {
namespace {
using namespace logic_test;
namespace sc = soldier_companion;

constexpr u32 C = 0x09A00000u, OWNER = 0x09A01000u, LIVE = 0x09A02000u;
constexpr u32 F_LEAVE = FN + 0x800;
constexpr u32 ITEM_AT = 100;  // the id of the item the companion was given, 999: none

class SoldierCompanionRelease : public LogicFixture {
public:
    void SetUp() override {
        LogicFixture::SetUp();
        register_double(F_LEAVE, [](CpuContext& c, u32) { g_calls.push_back("controller lets go " + std::to_string(c.a0() == RECV)); });
        put_word(RECV_VT + 8, F_LEAVE);
        guest_fill(OWNER, 0, 0x100);
        set(RECV, logic_receiver::owner, OWNER);
        // The live objects' table, holding object 41.
        id_table_init(ctx, entry::object_table_a, 2);
        guest_fill(LIVE, 0, 0x100);
        put_word(LIVE + 4, 41);
        id_table_insert(ctx, entry::object_table_a, LIVE, Flavour::game);
        guest_fill(C, 0, sc::size);
        set(C, sc::controller, RECV);
        set(C, sc::list_id, 999u);
    }
    i32 top_kind() {
        const u32 t = top();
        return t == 0 ? -1 : get(t, logic_node::kind);
    }
};

TEST_F(SoldierCompanionRelease, TheControllerLetsGoAndHearsOfTheItem) {
    struct Case {
        const char* what;
        u32 item;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"no item", 999, {"controller lets go 1"}},
        {"a live item", 41, {"controller lets go 1", "receiver msg 62"}},
        {"an item that is gone", 42, {"controller lets go 1"}},
    };
    for (const Case& k : cases) {
        g_calls.clear();
        put_word(C + ITEM_AT, k.item);
        gcall<entry::soldier_companion_release_controller>(ctx, C, 1u);
        EXPECT_EQ(g_calls, k.calls) << k.what;
        EXPECT_EQ(top_kind(), 1000) << k.what << ": the receiver's root";
    }
}

}  // namespace
}  // namespace entities_soldier_companion_release_unit_test
