// The prompt watcher: its condition evaluators (codes outside their tables, the scenario's
// state, a few case bodies through the image's tables), its creation and settings record (full,
// short and missing payloads), the rise message sent once per rise to its own id, the HUD text
// shown and withdrawn, and the player-slot scan over table D with its slot mask.
#include <string>
#include <vector>

#include "game/animation/controllers/entries.h"
#include "game/campaign/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/level/entries.h"
#include "game/hud/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/players/entries.h"
#include "game/players/local_controller.h"
#include "game/replicated/graph/entries.h"
#include "game/replicated/level/entries.h"
#include "game/engine/entries.h"
#include "game/hud/notify.h"
#include "game/objects/entries.h"
#include "tests/gameobjects/saved/saved_fixture.h"
#include "tests/hud/hud_player.h"
#include "tests/support/assumed_b_image_data.h"

namespace replicated_level_prompt_watcher_unit_test {
namespace {
using namespace saved_test;

constexpr u32 W = S + 0x5000;          // a bare watcher record for the evaluators
constexpr u32 E = S + 0x6000, EVT = S + 0x5F00, E_ROOT_AT = 0x600;  // an entity, its table, its root
constexpr u32 C = S + 0x7000, CVT = S + 0x6F00, C_ROOT_AT = 0x100;  // a player-slot controller
constexpr u32 HOLDER = S + 0x7400, ITEM = S + 0x7500, STATE = S + 0x7600, PAYLOAD = S + 0x7700;
constexpr u32 ARG = 0x5150u, KEY = 0xCAFEu, VALUE = 7u;
constexpr u32 ENTITY_ID = 77, CONTROLLER_ID = 3001;
constexpr u32 CODE_BIT13 = 0, CODE_ANY = 1, CODE_ITEM = 2, CODE_STATE2 = 29, CODE_STATE0 = 45;

constexpr u32 HUD_TEXTS = S + 0x8000;  // the display's texts

class PromptWatcherTest : public SavedFixture {
protected:
    void SetUp() override {
        SavedFixture::SetUp();
        // The image's words: where the virtual base lies, the VTT's two tables, and the methods of
        // the class's tables that are not built (doubles that log their calls).
        put_word(entry::prompt_watcher_vtable - 12, 24);
        put_words(entry::prompt_watcher_vtt, {entry::prompt_watcher_vtable, entry::prompt_watcher_vbase_vtable});
        image_slot(entry::prompt_watcher_vbase_vtable, 0x38, "wants updates");
        g_answer[0x38 / 4] = 1;
        image_slot(entry::prompt_watcher_vtable, 0x14, "armed");
        image_slot(entry::prompt_watcher_vtable, 0x18, "disarmed");
        image_slot(entry::prompt_watcher_vtable, 0x20, "start", true);
        // The display started for real: its notification panel is in the panel list, where the
        // watcher's keyed text goes to channel 4.
        use_real_heap();
        assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
        gcall<entry::objsets_static_init_fini_ctor>(ctx);
        gcall<entry::objmgr_static_init_fini_ctor>(ctx);
        gcall<entry::engine_pools_init>(ctx);
        gcall<entry::objmgr_init>(ctx);
        panel_ = hud_test::hud_start_panel(ctx, HUD_TEXTS);
        ASSERT_NE(panel_, 0u);
        // The image's case tables: a few codes reach named case bodies, the others a plain answer.
        std::vector<u32> body(46, (u32)prompt_cond_body_label::at_08AC3FE4);
        body[CODE_BIT13] = (u32)prompt_cond_body_label::at_08AC3C14;
        body[CODE_ANY] = (u32)prompt_cond_body_label::at_08AC3CC8;
        body[CODE_ITEM] = (u32)prompt_cond_body_label::at_08AC3E68;
        image_table_put(entry::prompt_body_cases, body.data(), (u32)body.size());
        std::vector<u32> vehicle(46, (u32)prompt_cond_vehicle_label::at_08AC41E8);
        vehicle[CODE_BIT13] = (u32)prompt_cond_vehicle_label::at_08AC40D4;
        vehicle[CODE_ANY] = (u32)prompt_cond_vehicle_label::at_08AC4180;
        image_table_put(entry::prompt_vehicle_cases, vehicle.data(), (u32)vehicle.size());
        std::vector<u32> global(17, (u32)prompt_cond_global_label::at_08AC4320);
        global[CODE_STATE2 - 29] = (u32)prompt_cond_global_label::at_08AC42F4;
        global[CODE_STATE0 - 29] = (u32)prompt_cond_global_label::at_08AC441C;
        image_table_put(entry::prompt_global_cases, global.data(), (u32)global.size());
        entry::prompt_watcher_colour_scale.set(1.0f / 255.0f);
        gcall<entry::controller_file_statics_ctor>(ctx);  // table D
        gcall<entry::vehicle_base_static_init_ctor>(ctx);  // table M
        for (const u32 t : {entry::lod_entity_table, entry::render_object_table}) id_table_init(ctx, t, 2);
        entry::manager_singleton.set(STATE);
        wr32(STATE, 1);
    }
    u32 cond(const GuestEntry& e, u32 code, u32 entity = E) {
        set(W, Field<u32, 12>{}, code);
        return call_at(e.addr, {W, entity});
    }
    // The on-foot entity filed under its id, with the 13th body bit set or clear.
    void entity(bool bit13) {
        guest_fill(E, 0, 0x700);
        wr32(E, EVT);
        wr32(EVT - 16, E_ROOT_AT);
        set(E + E_ROOT_AT, oroot::id, ENTITY_ID);
        wr32(E + 796, bit13 ? 1u << 13 : 0u);
        id_table_insert(ctx, entry::lod_entity_table, E, Flavour::id_vbase);
    }
    // A local player's controller in table D: its slot and the id of the entity it controls.
    void controller(u32 slot) {
        guest_fill(C, 0, 0x200);
        wr32(C, CVT);
        wr32(CVT - 12, C_ROOT_AT);
        set(C + C_ROOT_AT, oroot::id, CONTROLLER_ID);
        set(C, lpc::slot, slot);
        set(C, lpc::entity, ENTITY_ID);
        id_table_insert(ctx, entry::global_id_table, C, Flavour::shared);
    }
    // A watcher made as the network layer makes one: its replicated part.
    u32 create() {
        gcall<entry::prompt_watcher_statics_ctor>(ctx);
        return gcall<entry::prompt_watcher_create>(ctx, ARG);
    }
    // Kind 108 with the settings, `bytes` of them carried (0: no payload).
    u32 settings(u8 armed, u32 code, u32 key, u32 mask, u32 bytes = 20) {
        const u32 m = message(108);
        guest_fill(PAYLOAD, 0, 20);
        wr8(PAYLOAD, armed);
        wr32(PAYLOAD + 4, code);
        wr32(PAYLOAD + 8, key);
        wr32(PAYLOAD + 12, VALUE);
        wr32(PAYLOAD + 16, mask);
        set(m, netmsg::size, bytes);
        set(m, netmsg::payload, bytes != 0 ? PAYLOAD : 0u);
        return m;
    }
    // How many texts channel 4 of the panel shows: those of the watcher's keys, or any.
    u32 texts(u32 key_a = KEY, u32 key_b = VALUE) const {
        const u32 pool = notify_panel_pool(panel_, npanel::CH4);
        u32 n = 0;
        for (u32 i = 0; pool != 0 && i < get(pool, npool::count); ++i) n += notify_slot_keys_match(notify_pool_ring(pool, i), key_a, key_b) ? 1u : 0u;
        return n;
    }
    u32 panel_ = 0;
    u32 handle(u32 root, u32 m) { return gcall<entry::prompt_watcher_handle_message>(ctx, root - 24, m); }
    void update(u32 root) { gcall<entry::prompt_watcher_update>(ctx, root - 24); }
    static std::vector<u32> rises() {
        std::vector<u32> ids;
        for (const auto& s : path_test::g_sent)
            if (s.kind == 5) ids.push_back(s.from);
        path_test::g_sent.clear();
        return ids;
    }
};

TEST_F(PromptWatcherTest, EvaluatorsBoundTheirCodesAndFollowTheImagesTables) {
    entity(true);
    for (const u32 code : {46u, 0xFFFFFFFFu}) {
        EXPECT_EQ(cond(entry::prompt_cond_body, code), 0u) << code;
        EXPECT_EQ(cond(entry::prompt_cond_vehicle, code), 0u) << code;
    }
    EXPECT_EQ(cond(entry::prompt_cond_body, CODE_BIT13), 1u);
    EXPECT_EQ(cond(entry::prompt_cond_body, CODE_ANY, 0u), 0u);
    wr32(E + 1164, 1u << 8);
    EXPECT_EQ(cond(entry::prompt_cond_vehicle, CODE_BIT13), 1u);
    EXPECT_EQ(cond(entry::prompt_cond_vehicle, 5), 0u);
    // The held item's kind, through its holder record's current item.
    EXPECT_EQ(cond(entry::prompt_cond_body, CODE_ITEM), 0u) << "no holder";
    wr32(E + 64, HOLDER);
    wr32(HOLDER + 80, ITEM);
    wr32(ITEM + 36, 0x9A8BEDCFu);
    EXPECT_EQ(cond(entry::prompt_cond_body, CODE_ITEM), 1u);
    // The global cases: the scenario's state, and only while a scenario runs.
    wr32(STATE, 2);
    for (const u32 code : {0u, 28u, 46u, 0xFFFFFFFFu}) EXPECT_EQ(cond(entry::prompt_cond_global, code), 0u) << code;
    EXPECT_EQ(cond(entry::prompt_cond_global, CODE_STATE2), 0u) << "no scenario";
    entry::hub_active.set(1);
    EXPECT_EQ(cond(entry::prompt_cond_global, CODE_STATE2), 1u);
    EXPECT_EQ(cond(entry::prompt_cond_global, CODE_STATE0), 0u);
    entry::manager_singleton.set(0);
    EXPECT_EQ(cond(entry::prompt_cond_global, CODE_STATE0), 0u) << "no state word";
}

TEST_F(PromptWatcherTest, CreationAndSettingsRecordsShortOrMissingChangeNothing) {
    const u32 root = create();
    EXPECT_EQ(get(root, oroot::type_id), 0x801Cu);
    const u32 obj = root - 24;
    EXPECT_EQ(rd32(obj + 12), 45u);
    EXPECT_EQ(log_take(), (std::vector<std::string>{"wants updates", "start " + std::to_string(ARG)}));
    EXPECT_EQ(get(entry::prompt_watcher_type_record, Field<u16, 0>{}), 0x801Cu);
    for (const u32 bytes : {0u, 8u, 19u}) {
        EXPECT_EQ(handle(root, settings(1, CODE_STATE2, KEY, 1, bytes)), 1u) << bytes;
        EXPECT_EQ(rd8(obj + 5), 0u);
        EXPECT_EQ(rd32(obj + 8), 0u);
    }
    EXPECT_TRUE(log_take().empty());
    EXPECT_EQ(handle(root, settings(1, CODE_STATE2, KEY, 6)), 1u);
    EXPECT_EQ(log_take(), (std::vector<std::string>{"armed"}));
    EXPECT_EQ(rd32(obj + 8), KEY);
    EXPECT_EQ(rd32(obj + 12), u32{CODE_STATE2});
    EXPECT_EQ(rd32(obj + 16), VALUE);
    EXPECT_EQ(rd32(obj + 20), 6u);
    handle(root, settings(1, CODE_STATE0, KEY, 6));
    EXPECT_TRUE(log_take().empty()) << "still armed: no hook";
    gcall<entry::prompt_watcher_delete>(ctx, obj);
}

TEST_F(PromptWatcherTest, RiseIsSentOncePerRiseAndTheTextFollowsTheArming) {
    const u32 root = create();
    const u32 own = get(root, oroot::id);
    entry::hub_active.set(1);
    handle(root, settings(1, CODE_STATE2, KEY, 0));
    log_take();
    path_test::g_sent.clear();
    update(root);
    EXPECT_TRUE(rises().empty()) << "state 1 does not meet code 29";
    EXPECT_EQ(texts(), 1u) << "the armed watcher's text is shown";
    wr32(STATE, 2);
    update(root);
    EXPECT_EQ(rises(), (std::vector<u32>{own})) << "no slot matched: its own id";
    log_take();
    update(root);
    EXPECT_TRUE(rises().empty()) << "still holding";
    EXPECT_EQ(texts(), 1u) << "shown already: not posted again";
    wr32(STATE, 3);
    update(root);
    wr32(STATE, 2);
    update(root);
    EXPECT_EQ(rises(), (std::vector<u32>{own})) << "a new rise after a false update";
    log_take();
    handle(root, settings(0, CODE_STATE2, KEY, 0));
    EXPECT_EQ(log_take(), (std::vector<std::string>{"disarmed"}));
    update(root);
    EXPECT_TRUE(rises().empty());
    EXPECT_EQ(texts(), 0u) << "disarmed: the text is withdrawn";
    EXPECT_TRUE(log_take().empty());
    handle(root, settings(1, CODE_STATE2, 0, 0));
    log_take();
    update(root);
    EXPECT_EQ(texts(0, 0), 0u) << "text key 0 leaves the HUD alone";
    gcall<entry::prompt_watcher_delete>(ctx, root - 24);
}

TEST_F(PromptWatcherTest, SlotScanNamesTheControllerOfTheFirstMatchingWatchedSlot) {
    const u32 root = create();
    entity(true);
    struct Case {
        u32 slot, mask;
        bool rises;
    };
    for (const Case& c : {Case{1, 0, false}, Case{1, 1u << 1, true}, Case{1, 1u << 2, false}, Case{40, 0xFFFFFFFFu, false}}) {
        SCOPED_TRACE(c.slot);
        SCOPED_TRACE(c.mask);
        controller(c.slot);
        handle(root, settings(1, CODE_BIT13, 0, c.mask));
        update(root);
        EXPECT_EQ(rises(), c.rises ? std::vector<u32>{CONTROLLER_ID} : std::vector<u32>{});
        handle(root, settings(0, CODE_BIT13, 0, c.mask));
        update(root);
        id_table_remove(ctx, entry::global_id_table, C, Flavour::shared);
    }
    // The scenario decides over the scan once it runs: no match in the slots, state 2 meets 29.
    entry::hub_active.set(1);
    wr32(STATE, 2);
    controller(1);
    handle(root, settings(1, CODE_STATE2, 0, 1u << 1));
    update(root);
    EXPECT_EQ(rises(), (std::vector<u32>{get(root, oroot::id)}));
    gcall<entry::prompt_watcher_delete>(ctx, root - 24);
}

}  // namespace
}  // namespace replicated_level_prompt_watcher_unit_test
