// The controller's status queries (its replica's entity flag, an unrestricted flyer) and the
// team codes' default name hashes through the image's jump table.
#include <gtest/gtest.h>
#include "game/entities/vehicle/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/session/snapshot/entries.h"
#include "game/players/entries.h"
#include "game/players/local_controller.h"
#include "game/players/player_replica.h"
#include "tests/flow/registry_file.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"

namespace players_controller_queries_unit_test {
namespace {
constexpr u32 CONTROLLER = 0x09001000u;
constexpr u32 REPLICAS = 0x09002000u;  // 0x200 apart
constexpr u32 REPLICA_VT = 0x09003020u;
constexpr u32 FLYER = 0x09004000u, FLYER_VT = 0x09004820u;
constexpr u32 FLYER_ID_AT = 0x40;
constexpr u32 CLASS_KIND = 0x5A5A0061u, CLASS_NAME = 0x61;  // the flyer's class entry

class ControllerQueries : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        fatal_throw_install();
        gcall<entry::player_replica_statics_ctor>(ctx);  // the replicas' table
        id_table_init(ctx, entry::flyer_table, 2);
        put_word(REPLICA_VT - 12, prep::VBASE);
        put_word(FLYER_VT - 16, FLYER_ID_AT);
    }
    // A controller whose root says `id` and which controls `entity`.
    u32 controller(u32 id, u32 entity) {
        set(CONTROLLER, lpc::id, id);
        set(CONTROLLER, lpc::entity, entity);
        return CONTROLLER;
    }
    void replica(u32 i, u32 id, u32 flags, bool removing = false) {
        const u32 r = REPLICAS + 0x200 * i;
        put_word(r, REPLICA_VT);
        set(r + prep::VBASE, oroot::id, id);
        set(r + prep::VBASE, oroot::flags, 0u);
        set(r, prep::state_flags, flags);
        id_table_insert(ctx, entry::player_replica_table, r, Flavour::shared);
        if (removing) set(r + prep::VBASE, oroot::flags, oroot::REMOVING);  // marked once filed
    }
};

TEST_F(ControllerQueries, TheEntityFlagComesFromTheLivePlayersReplica) {
    replica(0, 10, prep::S_ENTITY_FLAG | prep::S_SPAWNED);
    replica(1, 11, prep::S_SPAWNED);
    replica(2, 12, prep::S_ENTITY_FLAG, true);
    const struct {
        u32 id, want;
    } cases[] = {{10, 1}, {11, 0}, {12, 0}, {13, 0}, {999, 0}};
    for (const auto& c : cases) EXPECT_EQ(gcall<entry::controller_record_flag0>(ctx, controller(c.id, 999)), c.want) << c.id;
}

TEST_F(ControllerQueries, AFlyerIsUnrestrictedWhenItsClassFlagIsClear) {
    put_word(FLYER, FLYER_VT);
    put_word(FLYER + FLYER_ID_AT + 4, 30);
    id_table_insert(ctx, entry::flyer_table, FLYER, Flavour::id_vbase);
    // Its class flag is the boolean 0xDD7C3C54 of its class entry in the registry.
    set(FLYER + FLYER_ID_AT, oroot::ref_category, CLASS_KIND);
    set(FLYER + FLYER_ID_AT, oroot::ref_name, CLASS_NAME);
    const struct {
        u32 entity, restricted, want;
    } cases[] = {{30, 0, 1}, {30, 1, 0}, {31, 0, 0}, {999, 0, 0}};
    for (const auto& c : cases) {
        flow_registry::RegistryFile f;
        f.start(1).type(CLASS_KIND, 1);
        if (c.restricted != 0) f.entry(CLASS_NAME, 1).bool_prop(0xDD7C3C54u, true);
        else f.entry(CLASS_NAME, 0);
        flow_registry::load(ctx, f);
        EXPECT_EQ(gcall<entry::controller_flyer_unrestricted>(ctx, controller(5, c.entity)), c.want) << c.entity << "/" << c.restricted;
    }
}

TEST_F(ControllerQueries, TeamCodesPickTheirHashThroughTheImagesTable) {
    using L = controller_team_default_hash_label;
    // The image's table, in an order of its own.
    image_table_put(entry::team_hash_jump_table, {(u32)L::at_089F91C4, (u32)L::at_089F91AC, (u32)L::at_089F91DC, (u32)L::at_089F91B8,
                                            (u32)L::at_089F91D0});
    const struct {
        u32 team, want;
    } cases[] = {{0, 0x9DA309FAu}, {1, 0xD237F372u}, {2, 0u}, {3, 0xE3279FD0u}, {4, 0x8214C80Eu}, {5, 0u}, {0xFFFFFFFFu, 0u}};
    for (const auto& c : cases) EXPECT_EQ(gcall<entry::controller_team_default_hash>(ctx, c.team), c.want) << c.team;
    // A body entered on its own loads its hash; a table word that is no body is fatal.
    ctx.v0() = 0;
    gcall_addr(ctx, (u32)L::at_089F91D0);
    EXPECT_EQ(ctx.v0(), 0x8214C80Eu);
    image_table_put(entry::team_hash_jump_table + 8, {(u32)L::at_089F9188});
    EXPECT_THROW(gcall<entry::controller_team_default_hash>(ctx, 2u), FatalError);
}
}  // namespace
}  // namespace players_controller_queries_unit_test
