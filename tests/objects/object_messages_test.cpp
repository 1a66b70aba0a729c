// Object messages: creation by kind and type, the refusal of removed ids and of deep nesting,
// delivery to game objects, the removed-id banks and the schema answers, with the classes and
// a few classes' operations stood in by doubles.
#include <string>
#include <tuple>
#include <vector>
#include "game/animation/skeletal/entries.h"
#include "game/effects/render/entries.h"
#include "game/engine/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/flow/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/netlayer/replication/entries.h"
#include "game/netlayer/replication/replication.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/gameobjects/common/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/saved/entries.h"
#include "game/sequence_objects/entries.h"
#include "game/players/entries.h"
#include "game/players/local_controller.h"
#include "tests/engine/engine_fixture.h"
#include "tests/gameobjects/model/model_object_fixture.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/image_table.h"

namespace objects_object_messages_test {

namespace {
using engine_test::fmt;
constexpr u32 MSG = 0x09320000u;
constexpr u32 OBJ = 0x09330000u;
constexpr u32 VT = 0x09330200u;
constexpr u32 FN = 0x09340000u;

void note(const std::string& s) { calls().push_back(s); }

class ObjectMessages : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        // A routine not built yet that these paths reach: stood in at its entry, answering 0.
        stand_in_placeholder("placed_object_hidden_changed", [](CpuContext& c, u32) { c.v0() = 0; c.setf(0, 0.0f); });
        register_double(FN, [](CpuContext& c, u32) { note(fmt("creation message %x", c.a1())); });
        register_double(FN + 4, [](CpuContext& c, u32) {
            note(fmt("handle %u", get(c.a0(), oroot::id)));
            c.v0() = 1;
        });
        put_word(VT + 0x44, FN);
        put_word(VT + VT_HANDLE_MESSAGE.bytes, FN + 4);
        // No world object is made inside registry B's creation scope here.
        // The kind-117 proxy and the debug marker are built, and the image's words of their
        // classes are in place.
        const u32 proxy_vt = entry::handler_run_proxy_vtable;
        put_word(proxy_vt - 12, 96);
        put_words(entry::handler_run_proxy_vtt, {proxy_vt, proxy_vt, proxy_vt + 148, proxy_vt + 148});
        put_word(proxy_vt + 0x44, FN);
        // The debug marker (type 70) is built: the image's words of its class, its table's
        // statics, and its virtual base's update question (not built: a double answering 0).
        const u32 marker_vt = entry::debug_marker_vtable, marker_vb = entry::debug_marker_vbase_vtable;
        put_word(marker_vt - 12, 696);
        put_words(entry::debug_marker_vtt_sub, {marker_vt, marker_vt, marker_vb, marker_vb});
        put_word(marker_vt + 0x44, FN);
        register_double(FN + 8, [](CpuContext& c, u32) { c.v0() = 0; c.setf(0, 0.0f); });
        image_table_put(marker_vb + 0x38, {FN + 8});
        gcall<entry::debug_marker_file_statics_ctor>(ctx);
        // The status copy (type 79) is built; the two placed-object operations its creator runs
        // are not. A real run: placed_object_creation_message and placed_object_start log once and
        // go on with 0 here.
        stand_in_placeholder("placed_object_creation_message", [](CpuContext& c, u32) { note(fmt("type79 message %x", c.a1())); });
        stand_in_placeholder("placed_object_start", [](CpuContext&, u32) { note("type79 start"); });
        // The sound-cue copy (type 23) is built: the image's words of its class (its parts'
        // offsets, its table of tables, its message slots), the model object file's constants
        // whose values are not known, and the model object's start-up below (boot).
        {
            const u32 part = entry::sound_cue_replica_vtable, model = entry::sound_cue_replica_model_vtable,
                      rep = entry::sound_cue_replica_replicated_vtable;
            put_word(part - 12, 16);
            put_word(part - 16, 284);
            put_word(model - 12, 284 - 16);
            image_table_put(part + 0x08, {guest_entry_address(entry::sound_cue_replica_handle_message), 0,
                                          guest_entry_address(entry::sound_cue_replica_apply_create)});
            put_words(entry::sound_cue_replica_vtt + 16, {part, model, rep, model, model, model, rep, rep, rep});
            const std::pair<const GuestVar<float>*, float> consts[] = {
                {&entry::model_object_colour_scale, 1.0f}, {&entry::model_object_file_c_colour_scale, 1.0f},
                {&entry::modelcomp_low, 0.0f},             {&entry::modelcomp_high, 0.0f},
                {&entry::modelcomp_alpha_default, 1.0f},   {&entry::modelcomp_transform_default, 0.0f},
                {&entry::model_attach_node_f76, -1.0f},    {&entry::sound_cue_initial_level, 100.0f}};
            for (const auto& [var, v] : consts) var->set(v);
            model_object_test::model_node_tables_put();
        }
    }
    static u32 message(u16 kind, u16 type, u32 id, u32 target = 999) {
        for (u32 off = 0; off < 32; off += 4) wr32(MSG + off, 0);
        set(MSG, netmsg::kind, kind);
        set(MSG, netmsg::flags, type);
        set(MSG, netmsg::id, id);
        set(MSG, netmsg::route, target);
        return MSG;
    }
    static void boot(CpuContext& ctx) {
        assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
        gcall<entry::objsets_static_init_fini_ctor>(ctx);
        gcall<entry::objmgr_static_init_fini_ctor>(ctx);
        gcall<entry::placed_unit_static_init_fini_ctor>(ctx);
        gcall<entry::engine_pools_init>(ctx);
        gcall<entry::model_object_static_init_ctor>(ctx);
        gcall<entry::objmgr_init>(ctx);
        calls().clear();
    }
    // How many sound-cue copies the heap holds.
    size_t sound_cue_copies() {
        size_t n = 0;
        for (const u32 b : heap_live_blocks())
            if (rd32(b) == entry::sound_cue_replica_vtable) ++n;
        return n;
    }
    static std::vector<std::string> take() {
        std::vector<std::string> c = calls();
        calls().clear();
        return c;
    }
};
using Calls = std::vector<std::string>;

TEST_F(ObjectMessages, UnknownIdsAreCreatedByKindAndType) {
    run([&](CpuContext& ctx) {
        boot(ctx);
        struct Case {
            u16 kind, type;
            u32 id, taken;
            Calls seen;
        };
        const Case cases[] = {
            {117, 0, 1000050, 1, {"creation message 9320000"}},
            {108, 70, 1000051, 1, {"creation message 9320000"}},
            {108, 79, 1000052, 1, {"type79 message 9320000", "type79 start"}},
            {108, 71, 1000053, 0, {}},
            {109, 23, 1000054, 1, {}},  // a sound-cue copy (counted below)
            {109, 24, 1000056, 0, {}},  // (1000054 is the copy just made: its own handler would take it)
            {124, 5, 1000055, 1, {}},  // the small classes' creator makes no object of this kind
            {126, 5, 1000055, 1, {}},
            {3, 33, 1000055, 1, {}},
            // Kinds the prefilter keeps from the object manager count as taken whatever the type.
            {3, 34, 1000055, 1, {}},
            {0x8097, 34, 1000055, 1, {}},
            {50, 0, 1000055, 0, {}},
            // A creation about id 999 is made like any other; the new object keeps id 999.
            {117, 0, 999, 1, {"creation message 9320000"}},
            {108, 70, 999, 1, {"creation message 9320000"}},
            {109, 23, 999, 1, {}},
        };
        log_capture_start();
        for (const Case& c : cases) {
            const size_t copies = sound_cue_copies();
            log_capture_clear();
            EXPECT_EQ(gcall<entry::object_message_receive>(ctx, message(c.kind, c.type, c.id)), c.taken) << c.kind << " " << c.type;
            if (c.kind == 124) { EXPECT_FALSE(log_contains("placeholder:")) << "the small classes' creator is the image's own"; }
            EXPECT_EQ(take(), c.seen) << c.kind << " " << c.type << " " << c.id;
            EXPECT_EQ(sound_cue_copies(), copies + (c.kind == 109 && c.type == 23 ? 1 : 0)) << c.kind << " " << c.type;
            EXPECT_EQ(entry::creating_object_id.get(), 999u);
            EXPECT_EQ(entry::creation_depth.get(), 0u);
        }
        // Messages the session refuses count as taken; creation waits while objects are cleared.
        entry::session_desc_pending.set(1);  // settings wait to be taken: the session refuses the rest
        EXPECT_EQ(gcall<entry::object_message_receive>(ctx, message(117, 0, 1000060)), 1u);
        entry::session_desc_pending.set(0);
        entry::objmgr_clearing.set(1);
        EXPECT_EQ(gcall<entry::object_message_receive>(ctx, message(117, 0, 1000060)), 0u);
        entry::objmgr_clearing.set(0);
        entry::creation_depth.set(21);
        EXPECT_EQ(gcall<entry::object_message_receive>(ctx, message(117, 0, 1000060)), 0u);
        EXPECT_EQ(entry::creation_depth.get(), 21u);
        EXPECT_TRUE(take().empty());
    });
}

TEST_F(ObjectMessages, RemovedIdsAreRefusedForOneToTwoPeriods) {
    run([&](CpuContext& ctx) {
        boot(ctx);
        entry::net_session_networked.set(1);
        entry::frame_time.set(0.6f * entry::removed_id_period.get());  // frames of 0.6 periods
        gcall<entry::object_message_receive>(ctx, message(2, 0, 1000070));  // kind 2 records the id
        EXPECT_EQ(gcall<entry::removed_id_test>(ctx, 1000070u), 1u);
        EXPECT_EQ(gcall<entry::removed_id_test>(ctx, 999u), 0u);
        take();
        EXPECT_EQ(gcall<entry::object_message_receive>(ctx, message(117, 0, 1000070)), 0u);
        gcall<entry::removed_id_banks_tick>(ctx);  // 0.6 periods
        gcall<entry::removed_id_banks_tick>(ctx);  // 1.2 periods: switch to bank 1
        EXPECT_EQ(entry::removed_id_bank.get(), 1u);
        EXPECT_EQ(gcall<entry::removed_id_test_networked>(ctx, 1000070u), 1u);
        gcall<entry::removed_id_banks_tick>(ctx);
        gcall<entry::removed_id_banks_tick>(ctx);  // second switch: bank 0 emptied
        EXPECT_EQ(gcall<entry::removed_id_test>(ctx, 1000070u), 0u);
        EXPECT_TRUE(take().empty());
        EXPECT_EQ(gcall<entry::object_message_receive>(ctx, message(117, 0, 1000070)), 1u);
        // Flushing forgets everything; outside network play nothing is recorded.
        gcall<entry::removed_id_record>(ctx, 1000071u);
        gcall<entry::removed_id_banks_flush>(ctx);
        EXPECT_EQ(gcall<entry::removed_id_test>(ctx, 1000071u), 0u);
        entry::net_session_networked.set(0);
        gcall<entry::object_removed_message>(ctx, 1000072u);
        EXPECT_EQ(gcall<entry::removed_id_test>(ctx, 1000072u), 0u);
    });
}

TEST_F(ObjectMessages, GameObjectsGetTheirMessagesWithinTheDepthLimit) {
    run([&](CpuContext& ctx) {
        boot(ctx);
        for (u32 off = 0; off < 64; off += 4) wr32(OBJ + off, 0);
        set(OBJ, oroot::vtable, VT);
        set(OBJ, oroot::id, 1000080u);
        id_table_insert(ctx, entry::game_objects_by_id, OBJ, Flavour::game);
        const u32 m = message(40, 0, 5, 1000080);
        EXPECT_EQ(gcall<entry::game_object_deliver>(ctx, m), 0u);  // no host handler
        entry::net_host_handler.set(1);
        EXPECT_EQ(gcall<entry::game_object_deliver>(ctx, m), 1u);
        entry::creation_depth.set(20);
        EXPECT_EQ(gcall<entry::game_object_deliver>(ctx, m), 1u);  // the 21st level still runs
        entry::creation_depth.set(21);
        EXPECT_EQ(gcall<entry::game_object_deliver>(ctx, m), 0u);
        entry::creation_depth.set(0);
        set(OBJ, oroot::flags, oroot::REMOVING);
        EXPECT_EQ(gcall<entry::game_object_deliver>(ctx, m), 0u);
        EXPECT_EQ(take(), (Calls{"handle 1000080", "handle 1000080"}));
    });
}

// The team module's hook is a word of the image: where no rule finds it, a delivery that gets as
// far as the hook stops naming it; one before it (no host handler) does not. A hook that takes the
// message keeps it from the object.
TEST_F(ObjectMessages, TheTeamModulesHookIsTheImagesWord) {
    register_double(FN + 12, [](CpuContext& c, u32) {
        note(fmt("hook %u", get(c.a0(), netmsg::route)));
        c.v0() = 1;
    });
    run([&](CpuContext& ctx) {
        boot(ctx);
        for (u32 off = 0; off < 64; off += 4) wr32(OBJ + off, 0);
        set(OBJ, oroot::vtable, VT);
        set(OBJ, oroot::id, 1000081u);
        id_table_insert(ctx, entry::game_objects_by_id, OBJ, Flavour::game);
        const u32 m = message(40, 0, 5, 1000081);
        image_data_unplace(entry::game_object_message_hook.data);
        EXPECT_EQ(gcall<entry::game_object_deliver>(ctx, m), 0u);  // no host handler
        entry::net_host_handler.set(1);
        EXPECT_EQ(fatal_message_of([&] { gcall<entry::game_object_deliver>(ctx, m); }),
                  "image data: game_object_message_hook is used, but where the game image keeps it is not known");
        image_word_put(entry::game_object_message_hook, FN + 12);
        EXPECT_EQ(gcall<entry::game_object_deliver>(ctx, m), 1u);
        EXPECT_EQ(take(), (Calls{"hook 1000081"}));
    });
}

// The session transition's sweep request starts set (the start-up's value): the first transition
// sweeps and clears it, and the next one finds it clear.
TEST_F(ObjectMessages, TheFirstSessionTransitionSweepsOnce) {
    run([&](CpuContext& ctx) {
        boot(ctx);
        EXPECT_EQ(entry::sync_sweep_request.get(), 1u);
        gcall<entry::net_session_transition>(ctx, 0u);
        EXPECT_EQ(entry::sync_sweep_request.get(), 0u);
        gcall<entry::net_session_transition>(ctx, 1u);
        EXPECT_EQ(entry::sync_sweep_request.get(), 0u);
    });
}

// The prefilter keeps its kinds from the object manager, lets the host note the senders of a few
// and hands the rest to registry B (which knows no type here, so 0).
TEST_F(ObjectMessages, PrefilterKeepsItsKindsAndNotesSendersOnTheHost) {
    run([&](CpuContext& ctx) {
        boot(ctx);
        // The first player's controller, found by the registry walk in the controllers' table
        // (made by its file's start-up): a shared root 8 bytes into the object, with id 1000070,
        // for local slot 0. A second controller of slot 1 is not the one the prefilter asks for.
        constexpr u32 SLOT = OBJ + 0x1000, SLOT_VT = OBJ + 0x1200, OTHER = OBJ + 0x1100, PAYLOAD = MSG + 0x40;
        gcall<entry::controller_file_statics_ctor>(ctx);
        put_word(SLOT_VT - 12, 8);
        for (const auto& [c, id, slot] : {std::tuple{SLOT, 1000070u, 0u}, std::tuple{OTHER, 5u, 1u}}) {
            guest_fill(c, 0, 0x80);
            wr32(c, SLOT_VT);
            set(c + 8, oroot::id, id);
            set(c, lpc::slot, slot);
            id_table_insert(ctx, entry::global_id_table, c, Flavour::shared);
        }
        ASSERT_EQ(gcall<entry::registry_walk_find>(ctx, 0u), SLOT);
        struct Case {
            u16 kind;
            bool networked;
            u32 size, word, taken;
            bool noted;
        };
        const Case cases[] = {
            {0x8050, false, 0, 0, 1, false},   {0x8098, true, 0, 0, 1, false},     {148, false, 0, 0, 1, false},
            {0x808C, true, 0, 0, 1, true},     {0x8090, false, 0, 0, 0, false},    {50, true, 0, 0, 0, false},
            {0x80A9, true, 4, 1000070, 1, false}, {0x80A9, true, 4, 5, 1, true}, {0x80A9, false, 4, 5, 0, false},
            {0x80A9, true, 0, 1000070, 1, true},  // no payload word: it names nobody
        };
        u32 sender = 1000100;
        for (const Case& c : cases) {
            const u32 m = message(c.kind, 0x7F, ++sender);
            wr32(PAYLOAD, c.word);
            set(m, netmsg::payload, c.size != 0 ? PAYLOAD : 0u);
            set(m, netmsg::size, c.size);
            entry::net_session_networked.set(c.networked ? 1 : 0);
            EXPECT_EQ(gcall<entry::net_message_prefilter>(ctx, m), c.taken) << std::hex << c.kind << " " << c.networked;
            entry::net_session_networked.set(1);
            EXPECT_EQ(gcall<entry::removed_id_test>(ctx, sender) != 0, c.noted) << std::hex << c.kind << " " << c.networked;
        }
        entry::net_session_networked.set(0);
        EXPECT_EQ(take(), Calls{});
    });
}

TEST_F(ObjectMessages, SchemaRequestsAndTypeFloats) {
    run([&](CpuContext& ctx) {
        // Kind 125 runs its own (built) schema builder into the layer's schema registry.
        entry::net_colour_step.set(1.0f);
        gcall<entry::net_replication_globals_ctor>(ctx);
        entry::netschema_type_scale_other.set(0.5f);
        entry::netschema_common_scale_value.set(0.125f);
        // Type 0x8005 registers in registry A with a schema builder, as its class does at start.
        register_double(FN + 8, [](CpuContext& c, u32) { note(fmt("schema8005 %u %u", c.a0(), c.a1())); });
        gcall<entry::type_id_register3>(ctx, OBJ + 0x100, 0x8005u, 0u, 0u, FN + 8);
        EXPECT_EQ(gcall<entry::net_schema_request>(ctx, 108u, 0x8005u), 1u);
        EXPECT_EQ(gcall<entry::net_schema_request>(ctx, 108u, 19u), 1u);
        EXPECT_EQ(gcall<entry::net_schema_request>(ctx, 125u, 3u), 1u);
        EXPECT_EQ(gcall<entry::net_schema_request>(ctx, 108u, 20u), 0u);
        EXPECT_EQ(gcall<entry::net_schema_request>(ctx, 109u, 19u), 0u);
        // Only creation records ask registry A: kind 109 of the registered type builds nothing.
        EXPECT_EQ(gcall<entry::net_schema_request>(ctx, 109u, 0x8005u), 0u);
        EXPECT_EQ(take(), (Calls{"schema8005 108 32773"}));
        // Type 19's own builder made its schema in the registry.
        const u32 schema19 = gcall<entry::schema_registry_find>(ctx, (108u << 16) | 19u);
        ASSERT_NE(schema19, 0u);
        EXPECT_EQ(get(schema19, netschema::state_size), 72u);
        EXPECT_EQ(gcall<entry::schema_registry_find>(ctx, (109u << 16) | 19u), 0u) << "kind 109 built none";
        const u32 schema125 = gcall<entry::schema_registry_find>(ctx, (125u << 16) | 3u);
        ASSERT_NE(schema125, 0u);
        EXPECT_EQ(get(schema125, netschema::state_size), 72u);
        // No class gives an interval of its own: every pair takes the image's default.
        entry::net_type_float_default.set(2.5f);
        EXPECT_EQ(gcall_f<entry::net_type_float_get>(ctx, 108u, 3u), 2.5f);
        EXPECT_EQ(gcall_f<entry::net_type_float_get>(ctx, 125u, 0x8005u), 2.5f);
        gcall<entry::net_replication_globals_dtor>(ctx);
    });
}
}  // namespace

}  // namespace objects_object_messages_test
