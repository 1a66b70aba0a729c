// The list insert copies whose allocation callback is handed the list itself (the rules classes'
// three copies and the HUD's two pointer-list copies), where other copies hand the node's size.
#include <gtest/gtest.h>
#include <vector>
#include "game/hud/entries.h"
#include "game/math/dlist.h"
#include "game/math/entries.h"
#include "tests/support/guest_fixture.h"

namespace math_dlist_copies_unit_test {
namespace {
constexpr u32 AREA = 0x09BD0000u;
constexpr u32 LIST = AREA;               // a DList the caller owns
constexpr u32 NODES = AREA + 0x100;      // what the callback hands out, 16 bytes apart
constexpr u32 HOOK = AREA + 0x1000;      // the list's allocation callback
std::vector<u32> g_handed;

class DListCopiesTest : public GuestFixture {};

TEST_F(DListCopiesTest, TheseInsertCopiesHandTheirAllocationCallbackTheList) {
    register_double(HOOK, [](CpuContext& c, u32) {
        g_handed.push_back(c.a0());
        c.v0() = NODES + 16 * static_cast<u32>(g_handed.size() - 1);
    });
    struct Copy {
        const char* name;
        u32 addr;
    } copies[] = {
        {"rules copy a", 0x08BCACE8u},
        {"rules copy b", 0x08BCAFE8u},
        {"rules copy c", 0x08BCBCA4u},
        {"pointer list", guest_entry_address(entry::ptr_list_insert)},
        {"pointer list b", guest_entry_address(entry::ptr_list_insert_b)},
    };
    for (const Copy& k : copies) {
        g_handed.clear();
        dlist_init(LIST, HOOK, 0u);
        call_at(k.addr, {LIST, 5u, 1u});
        call_at(k.addr, {LIST, 6u, 0u});
        EXPECT_EQ(g_handed, (std::vector<u32>{LIST, LIST})) << k.name;
        EXPECT_EQ(get(LIST, dlist::head), NODES) << k.name;
        EXPECT_EQ(get(LIST, dlist::tail), NODES + 16) << k.name;
        EXPECT_EQ(get(NODES + 16, dlist_node::value), 6u) << k.name;
        EXPECT_EQ(get(LIST, dlist::count), 2u) << k.name;
    }
}

}  // namespace
}  // namespace math_dlist_copies_unit_test
