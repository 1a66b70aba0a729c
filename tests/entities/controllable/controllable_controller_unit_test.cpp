// Taking and dropping the controlling player: two calls to move from one player to another, the
// display part following local control, an id held only by an object being removed, the
// counter against its player's limit and the display text's fallback.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/hud/entries.h"
#include "game/hud/hud_view.h"
#include "game/libcxx/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "game/replicated/base/entries.h"
#include "game/math/dlist.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"

namespace entities_controllable_controller_unit_test {
namespace {

using namespace controllable;

constexpr u32 S = 0x09300000u;
constexpr u32 SELF = S, PRIMARY = S + 0x1000, PART_T = S + 0x1400;
constexpr u32 PLAYER_A = S + 0x2000, PLAYER_B = S + 0x2100, PLAYER_VT = S + 0x2400, REPLICA = S + 0x2800;
constexpr u32 FN = S + 0x3000, FN_GONE = FN, FN_CONTROLLER = FN + 0x10, FN_PART_DELETE = FN + 0x20;
constexpr u32 ID_A = 1500, ID_B = 1600, TEXT_PLAYER = 0x2222;

std::vector<std::string> g_log;
u32 g_controller = OBJECT_ID_NONE;

class ControllableController : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        g_log.clear();
        g_controller = OBJECT_ID_NONE;
        guest_fill(S, 0, 0x4000);
        set(SELF, world_obj::vtable, PRIMARY);
        set(SELF, controller_id, OBJECT_ID_NONE);
        put_word(PRIMARY + 576, FN_GONE);
        put_word(PRIMARY + vslot::controller_id.bytes, FN_CONTROLLER);
        put_word(PART_T + PART_DELETE.bytes, FN_PART_DELETE);
        register_double(FN_GONE, [](CpuContext& c, u32) { g_log.push_back("gone " + std::to_string(c.a1() != 0)); });
        register_double(FN_CONTROLLER, [](CpuContext& c, u32) { c.v0() = g_controller; });
        register_double(FN_PART_DELETE, [](CpuContext& c, u32) {
            g_log.push_back("delete part");
            gcall<entry::cxx_operator_delete>(c, c.a0());
        });
        // The display view's class table as the image holds it: its two destructors first.
        image_table_put(entry::hud_view_vtable, {guest_entry_address(entry::hud_view_destruct),
                                                 (u32)hud_view_destruct_label::at_08B2A620});
        // Table D holds two player objects; their ids sit behind the table word 12 bytes back.
        gcall<entry::controller_file_statics_ctor>(ctx);  // the controllers' file: their table and the status table
        put_word(PLAYER_VT - 12, 0x40);
        for (const auto& [p, id] : {std::pair{PLAYER_A, ID_A}, std::pair{PLAYER_B, ID_B}}) {
            put_word(p, PLAYER_VT);
            put_words(p + 0x40, {PLAYER_VT, id, 0});
            id_table_insert(ctx, entry::global_id_table, p, Flavour::shared);
        }
        gcall<entry::player_replica_statics_ctor>(ctx);  // the replica table
    }
    void assign(u32 id) { gcall<entry::controllable_set_controller>(ctx, SELF, id); }
};

TEST_F(ControllableController, MovingFromOnePlayerToAnotherTakesTwoCalls) {
    assign(ID_A);
    EXPECT_EQ(get(SELF, controller_id), ID_A);
    EXPECT_EQ(get(SELF, control_flags), LOCAL_CONTROL | PLAYER_CONTROLLER);
    EXPECT_EQ(g_log, std::vector<std::string>{});
    const u32 view = get(SELF, hud);
    ASSERT_NE(view, 0u);
    EXPECT_EQ(get(view, hudview::entity), SELF);
    EXPECT_EQ(get(u32{entry::hud_view_list}, dlist::count), 1u) << "the new view is on the list of views";
    // The same id again: only the display part is brought up to date.
    g_log.clear();
    assign(ID_A);
    EXPECT_EQ(get(SELF, hud), view) << "the view stays; an inactive one has nothing to refresh";
    // Another id: the old controller goes, the owned parts and the display part with it.
    const u32 mapping = gcall<entry::cxx_operator_new>(ctx, 16u);
    set(mapping, world_obj::vtable, PART_T);
    set(SELF, input_mapping, mapping);
    g_log.clear();
    assign(ID_B);
    EXPECT_EQ(get(SELF, controller_id), OBJECT_ID_NONE);
    EXPECT_EQ(get(SELF, control_flags) & LOCAL_CONTROL, 0u);
    EXPECT_EQ(g_log, (std::vector<std::string>{"gone 1", "delete part"}));
    EXPECT_EQ(get(u32{entry::hud_view_list}, dlist::count), 0u) << "the view was destroyed through its class table";
    EXPECT_EQ(get(SELF, input_mapping), 0u);
    EXPECT_EQ(get(SELF, hud), 0u);
    assign(ID_B);
    EXPECT_EQ(get(SELF, controller_id), ID_B);
    EXPECT_EQ(get(SELF, control_flags) & LOCAL_CONTROL, LOCAL_CONTROL);
}

TEST_F(ControllableController, FlagsFollowTheTableAndTheIdRange) {
    // Player B is being removed: its id sets no local control; 999 changes no flag.
    wr32(PLAYER_B + 0x48, oroot::REMOVING);
    const struct {
        const char* what;
        u32 id, flags;
    } cases[] = {
        {"a live player", ID_A, LOCAL_CONTROL | PLAYER_CONTROLLER},
        {"an object being removed", ID_B, PLAYER_CONTROLLER},
        {"below the player range", 999 + 0, 0},
        {"past the player range", 100000, 0},
        {"at the top of the range", 99999, PLAYER_CONTROLLER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        set(SELF, controller_id, OBJECT_ID_NONE);
        set(SELF, control_flags, 0u);
        assign(c.id);
        EXPECT_EQ(get(SELF, control_flags), c.flags);
        EXPECT_EQ(get(u32{entry::global_id_table}, idtab::walks), 0u);
    }
}

TEST_F(ControllableController, CounterAndTextThroughTheControllingReplica) {
    put_word(REPLICA, PLAYER_VT);
    put_words(REPLICA + 0x40, {PLAYER_VT, ID_A, 0});
    wr16(REPLICA + 20, 2);
    // Not in the replica table yet: no counter, the entity's own text.
    g_controller = ID_A;
    set(SELF, counter460, 0);
    EXPECT_EQ(gcall<entry::counter460_take>(ctx, SELF), 0u);
    // The entity's own text is the world object's: with no item named, its default definition.
    EXPECT_EQ(gcall<entry::controllable_display_text>(ctx, SELF), u32{entry::world_object_default_definition});
    id_table_insert(ctx, entry::player_replica_table, REPLICA, Flavour::shared);
    EXPECT_EQ(gcall<entry::counter460_take>(ctx, SELF), 1u);
    EXPECT_EQ(gcall<entry::counter460_take>(ctx, SELF), 1u);
    EXPECT_EQ(gcall<entry::counter460_take>(ctx, SELF), 0u);  // at the limit
    EXPECT_EQ(get(SELF, counter460), 2);
    set(SELF, counter460, -5);
    gcall<entry::counter460_refill>(ctx, SELF);
    EXPECT_EQ(get(SELF, counter460), 2);
}

// The slot word is 0 on every way out that finds no replica: no controller flag, no controller,
// or a controller id the replica table does not hold. The controller query's own answer (the
// id) never comes back as the slot word.
TEST_F(ControllableController, SlotWordIsZeroWithoutTheControllingReplica) {
    const struct {
        const char* what;
        u32 flags, controller;
    } cases[] = {
        {"no controller flag", 0u, ID_A},
        {"no controller", PLAYER_CONTROLLER, OBJECT_ID_NONE},
        {"a local controller without a replica", LOCAL_CONTROL, ID_A},
        {"a player controller without a replica", PLAYER_CONTROLLER, ID_B},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        set(SELF, control_flags, c.flags);
        g_controller = c.controller;
        EXPECT_EQ(gcall<entry::controllable_player_slot_word>(ctx, SELF), 0u);
    }
}

}  // namespace
}  // namespace entities_controllable_controller_unit_test
