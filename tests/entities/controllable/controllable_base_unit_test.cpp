// The common base of the steerable entities: the base-object constructor on a derived class's
// own table of tables, the complete object of type 0x8001 made through registry B's create word
// and deleted again, the id-table inserts, the destructor's order and its player notice, removal
// while the table of entities is walked, reactivation's reserve credit, and the file's statics.
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>
#include "game/events/entries.h"
#include "game/entities/effects/entries.h"
#include "game/entities/voice/entries.h"
#include "game/gameplay/entries.h"
#include "game/hud/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/level/entries.h"
#include "game/gameplay/gameplay.h"
#include "game/gameplay/view_shakes.h"
#include "game/effects/effect_instance.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/animation/skeletal/model_component.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/objects/placed.h"
#include "game/netlayer/peers/entries.h"
#include "game/objects/registry/entries.h"
#include "game/players/entries.h"
#include "game/players/local_controller.h"
#include "game/objects/registry/registry.h"
#include "game/replicated/base/entries.h"
#include "tests/flow/registry_file.h"
#include "tests/gameobjects/model/model_object_fixture.h"
#include "tests/support/object_lists_probe.h"
#include "tests/support/image_table.h"
#include "tests/support/live_effects.h"
#include "tests/support/stub_table.h"
#include "tests/support/played_sounds.h"
#include "game/weapons/entries.h"
#include "game/weapons/kind_params.h"
#include "tests/support/assumed_c_image_data.h"

namespace entities_controllable_base_unit_test {
namespace {

using namespace controllable;

constexpr u32 S = 0x09300000u;
// A derived class of the test: its virtual bases at other offsets than the complete object's.
constexpr u32 DERIVED_MODEL_AT = 480, DERIVED_ID_AT = 760, DERIVED_SIZE = 800;
constexpr u32 PRIMARY = S + 0x100, MODEL_T = S + 0x300, REP_T = S + 0x400, VTT = S + 0x500;
constexpr u32 WORLD_WORDS[3] = {S + 0x600, S + 0x610, S + 0x620};
constexpr u32 PART_T = S + 0x700;  // the table of every owned part of the test
constexpr u32 FN = S + 0x800;      // code addresses this test hands out for the classes' methods
constexpr u32 FN_PART_DELETE = FN, FN_REACTIVATED = FN + 0x10, FN_RESERVE_MAX = FN + 0x20,
              FN_RESERVE_RATE = FN + 0x30, FN_READ_CREATION = FN + 0x40, FN_POSITION = FN + 0x50,
              FN_ROTATION = FN + 0x60, FN_VISIBLE = FN + 0x70;
constexpr u32 VEC = S + 0x900, MAT = S + 0x910;

constexpr u32 ENTITY_ID = 1234, PLAYER_ID = 77;
constexpr u32 DYNAMICS_KIND = 0xD0CDC21Cu, DYNAMICS_NAME = 0x8EE8D26Fu, CAPACITY_FACTOR = 0x2C0C7591u;

std::vector<std::string> g_log;
// List A's live nodes as last seen. Before each note (and each read of the log) a change there
// is noted as the list's own step, so the log shows where among the other steps the entity
// joined or left the real list.
u32 g_list_a_seen = 0;
void note_list_a() {
    const u32 now = object_lists_probe::live_nodes(entry::global_object_list_a);
    for (; g_list_a_seen < now; ++g_list_a_seen) g_log.push_back("list a add");
    for (; g_list_a_seen > now; --g_list_a_seen) g_log.push_back("list a remove");
}
// Whether notes say that the entity's voice still holds the game's one voice stream.
bool g_watch_voice = false;
// The entity's body effect whose state notes show while it runs (0: none watched).
u32 g_watched_effect = 0;
void note(const std::string& s) {
    note_list_a();
    std::string n = g_watch_voice && entry::voice_stream_busy.get() != 0 ? s + " (voice on)" : s;
    if (g_watched_effect != 0 && get(g_watched_effect, fxbase::state) != fxbase::DEAD) n += " (effect on)";
    g_log.push_back(n);
}
void clear_log() {
    note_list_a();
    g_log.clear();
}
const std::vector<std::string>& logged() {
    note_list_a();
    return g_log;
}
std::vector<std::pair<u32, std::string>> g_parts;  // owned part -> its name in the log
bool g_watch_loop = false;  // whether a part's delete notes that a sound voice still plays
float g_rate = 0, g_max = 0, g_away = -1;
// Whether `obj` is in the world objects' id table (the world-object base's constructor files it
// there and its destructor takes it out).
bool in_world_table(u32 obj) {
    return id_table_find(entry::object_id_table, root_id(obj, Flavour::id_vbase), true, Flavour::id_vbase) == obj;
}
// Whether a node of the active world's table holds `obj` (the world-object base's destructor
// takes it out; a node of id 999 is never found by id).
bool in_active_table(u32 obj) {
    const u32 t = entry::active_object_table;
    for (u32 b = 0; b < get(t, idtab::size); ++b)
        for (u32 node = rd32(get(t, idtab::buckets) + 4 * b); node != 0; node = get(node, idnode::next))
            if (get(node, idnode::item) == obj) return true;
    return false;
}

void log_part(CpuContext& c, u32) {
    std::string name = "delete ?";
    for (const auto& [p, n] : g_parts)
        if (p == c.a0()) name = "delete " + n;
    if (g_watch_loop && get(entry::sound_voice_pool.get(), ipool::taken) != 0) name += " (loop playing)";
    note(name);
    gcall<entry::cxx_operator_delete>(c, c.a0());
}

class ControllableTest : public ModelObjectFixture {
protected:
    void SetUp() override {
        ModelObjectFixture::SetUp();
        clear_log();
        g_parts.clear();
        for (u32 off = 0; off < 0x1000; off += 4) put_word(S + off, 0);
        // The image's constants: the two blocks of defaults (distinct values), the rest vectors.
        for (u32 i = 0; i < ctrl_defaults::size / 4; ++i) {
            put_float(entry::controllable_base_defaults + 4 * i, 1.5f + (float)i);
            put_float(entry::controllable_defaults + 4 * i, 101.5f + (float)i);
        }
        put_words(entry::vec3_zero, {f2u(0.25f), f2u(0.5f), f2u(0.75f)});
        for (u32 i = 0; i < 9; ++i) put_float(entry::mat3_identity + 4 * i, i % 4 == 0 ? 1.0f : 0.125f * (float)i);
        entry::motion_start_default.set(-3.0f);
        entry::controllable_colour_scale.set(1.0f);
        // The derived class's tables and its table of tables.
        put_word(PRIMARY - 12, DERIVED_MODEL_AT);
        put_word(PRIMARY - 16, DERIVED_ID_AT);
        put_words(VTT, {PRIMARY, WORLD_WORDS[0], WORLD_WORDS[1], WORLD_WORDS[2], MODEL_T, REP_T});
        put_word(PRIMARY + vslot::reactivated.bytes, FN_REACTIVATED);
        put_word(PRIMARY + vslot::reserve_max.bytes, FN_RESERVE_MAX);
        put_word(PRIMARY + vslot::reserve_rate.bytes, FN_RESERVE_RATE);
        put_word(PART_T + PART_DELETE.bytes, FN_PART_DELETE);
        // The complete class's tables as the image lays them out.
        put_word(entry::controllable_vtable - 12, COMPLETE_MODEL_AT);
        put_word(entry::controllable_vtable - 16, COMPLETE_REPLICATED_AT);
        put_word(entry::controllable_vtable + vslot::read_creation.bytes, FN_READ_CREATION);
        put_word(entry::controllable_model_vtable + mobj::vslot::position.bytes, FN_POSITION);
        put_word(entry::controllable_model_vtable + mobj::vslot::rotation.bytes, FN_ROTATION);
        model_object_test::vtt_put({entry::controllable_model_vtable, entry::controllable_replicated_vtable,
                                    entry::controllable_vtt + VTT_COMPLETE_MODEL, COMPLETE_MODEL_AT,
                                    COMPLETE_REPLICATED_AT, COMPLETE_SIZE});
        // The holder's deleting destructor in its image table.
        put_word(entry::component_holder_vtable + PART_DELETE.bytes, FN_PART_DELETE);

        register_double(FN_PART_DELETE, log_part);
        register_double(FN_REACTIVATED, [](CpuContext& c, u32) { g_away = c.getf(12); });
        register_double(FN_RESERVE_MAX, [](CpuContext& c, u32) { c.setf(0, g_max); });
        register_double(FN_RESERVE_RATE, [](CpuContext& c, u32) { c.setf(0, g_rate); });
        register_double(FN_READ_CREATION, [](CpuContext& c, u32) { note("read creation " + std::to_string(c.a1())); });
        register_double(FN_POSITION, [](CpuContext& c, u32) { note("position"); c.v0() = VEC; });
        register_double(FN_ROTATION, [](CpuContext& c, u32) { c.v0() = MAT; });
        // The world-object base's three tables of the derived class, at its offsets; those of the
        // complete class are the complete class's own tables.
        put_word(WORLD_WORDS[0] - 12, DERIVED_MODEL_AT);
        put_word(WORLD_WORDS[0] - 16, DERIVED_ID_AT);
        put_word(WORLD_WORDS[1] - 12, DERIVED_ID_AT - DERIVED_MODEL_AT);
        put_words(entry::controllable_vtt + VTT_WORLD, {entry::controllable_vtable, entry::controllable_model_vtable,
                                                        entry::controllable_replicated_vtable});
        // The model part is a placed object listed while visible: the world-object base's
        // deactivation hides it and its activation shows it, which the class's hook logs.
        put_word(MODEL_T - 12, DERIVED_ID_AT - DERIVED_MODEL_AT);
        put_word(MODEL_T + VT_PLACED_VISIBILITY_CHANGED.bytes, FN_VISIBLE);
        register_double(FN_VISIBLE, [](CpuContext& c, u32) {
            note((get(c.a0(), placed::flags) & placed::HIDDEN_BYTE) == 0 ? "model shown" : "model hidden");
        });
        // The display's object lists, as the start-up makes them; the log notes list A's steps.
        object_lists_probe::start(ctx);
        g_list_a_seen = 0;
        // The voice's two destructors in the image's table of the voice class.
        image_table_put(entry::voice_vtable, {guest_entry_address(entry::entity_voice_destroy), guest_entry_address(entry::entity_voice_delete)});
        g_watch_voice = false;
        g_watched_effect = 0;
        assumed_c_image_data_stand_in();
        // The tables the entity joins: the active world's (whose set-up is not built) and the
        // player table, then the file's own statics.
        gcall<entry::world_object_statics_ctor>(ctx);
        gcall<entry::controller_file_statics_ctor>(ctx);  // the controllers' file: their table and the status table
        gcall<entry::controllable_static_init_ctor>(ctx);
    }

    // A derived entity: its id base built as the derived constructor does, then the base-object
    // constructor with the test class's table of tables.
    u32 make(u32 id, bool removing = false) {
        const u32 o = gcall<entry::cxx_operator_new>(ctx, DERIVED_SIZE);
        guest_fill(o, 0, DERIVED_SIZE);
        set(o, world_obj::vtable, PRIMARY);
        model_object_test::replicated_base_put(ctx, o + DERIVED_ID_AT, id, 0x8005, removing, REP_T);
        set(o + DERIVED_MODEL_AT, placed::flags, placed::LISTED_WHEN_VISIBLE);
        gcall<entry::controllable_base_init>(ctx, o, VTT);
        return o;
    }
    // A part of `self` at `field`, deleted through the test table.
    template <typename F>
    u32 give_part(u32 self, F field, const char* name) {
        const u32 p = gcall<entry::cxx_operator_new>(ctx, 16);
        put_word(p, PART_T);
        set(self, field, p);
        g_parts.push_back({p, name});
        return p;
    }
    u32 nodes_of(u32 table, u32 obj) {
        u32 n = 0;
        for (u32 b = 0; b < get(table, idtab::size); ++b)
            for (u32 node = rd32(get(table, idtab::buckets) + 4 * b); node != 0; node = get(node, idnode::next))
                if (get(node, idnode::item) == obj) ++n;
        return n;
    }
    // The entity's voice plays a line: the game's one voice stream is taken until the voice
    // goes (the stream itself is not among the sound code's live streams, so it is left alone).
    static void voice_playing(u32 o) {
        set(get(o, sound_holder), soundholder::stream, 0);
        entry::voice_stream_busy.set(1);
        g_watch_voice = true;
    }
    // A body effect on the entity, made for real: the entity's model gets a skeleton of one bone
    // (with no bounds), the effect code is started, and the effect's particle definition is
    // registered under the seeded name the effect looks for.
    u32 body_effect(u32 o) {
        constexpr u32 INST = S + 0xC00, DEF = S + 0xD80, SUFFIX = S + 0xE80, NAME = 0x51A0u, FX_CONTEXT = 0x62u;
        one_thread_lock_stubs();
        live_fx::body_effects_start(ctx, FX_CONTEXT, SUFFIX, NAME);
        guest_fill(INST, 0, minst::size);
        guest_fill(DEF, 0, mdef::size);
        set(INST, minst::def, DEF);
        set(DEF, mdef::bone_count, 1);
        set(o + DERIVED_MODEL_AT + mobj::model, mcomp::instance, INST);
        const u32 e = gcall<entry::object_model_effect_attach>(ctx, o, NAME, 0.0f);
        EXPECT_NE(e, 0u);
        return e;
    }
    u32 table_e() { return entry::render_object_table; }
    u32 table_a() { return entry::active_object_table; }
    u32 player(u32 id, bool removing = false) {
        // A controller's layout: its root as the virtual base at the end.
        const u32 p = gcall<entry::cxx_operator_new>(ctx, lpc::size);
        guest_fill(p, 0, lpc::size);
        const u32 vt = S + 0xA00;
        put_word(vt - 12, lpc::ROOT);
        set(p, sroot::vtable, vt);
        // Its root is a plain object root filling the record's last 20 bytes: a shared root's
        // table word after it would lie past the record's end.
        const u32 root = p + lpc::ROOT;
        gcall<entry::object_root_ctor>(ctx, root);
        set(root, oroot::vtable, 0u);
        set(root, oroot::flags, (get(root, oroot::flags) & ~oroot::TYPE_MASK) | 0x8002u | (removing ? oroot::REMOVING : 0u));
        set(root, oroot::id, id);
        set(p, lpc::entity, ENTITY_ID);  // the player controls the entity (in no state of play)
        id_table_insert(ctx, entry::global_id_table, p, Flavour::shared);
        return p;
    }
};

TEST_F(ControllableTest, BaseFormTakesTheDerivedTablesAndTheFirstDefaults) {
    const u32 o = make(ENTITY_ID);
    EXPECT_EQ(logged(), (std::vector<std::string>{"list a add"}));
    EXPECT_EQ(gcall<entry::object_list_a_contains>(ctx, ENTITY_ID), 1u) << "listed under the id the world-object base gave it";
    EXPECT_TRUE(in_world_table(o)) << "the world-object base filed it";
    EXPECT_EQ(entry::last_world_object.get(), o);
    EXPECT_EQ(get(o, world_obj::vtable), PRIMARY);
    EXPECT_EQ(get(o + DERIVED_MODEL_AT, mobj::vtable), MODEL_T);
    EXPECT_EQ(get(o + DERIVED_ID_AT, oroot::vtable), REP_T);
    EXPECT_EQ(get(o + DERIVED_ID_AT, oroot::flags) & oroot::TYPE_MASK, TYPE_ID);
    EXPECT_EQ(get(o + DERIVED_MODEL_AT, mobj::model_locked), 1u);

    // Each field that takes a default against its own image float.
    const u32 d = entry::controllable_base_defaults;
    const std::pair<u32, u32> floats[] = {
        {fade_start_time.offset, ctrl_defaults::fade_start_time.offset}, {fade.offset, ctrl_defaults::fade.offset},
        {reserve.offset, ctrl_defaults::reserve.offset},       {reserve_capacity.offset, ctrl_defaults::reserve.offset},
        {class_tunable.offset, ctrl_defaults::class_tunable.offset}, {aim_near.offset, ctrl_defaults::fade.offset},
        {aim_far.offset, ctrl_defaults::aim_far.offset},       {aim_angle.offset, ctrl_defaults::aim_angle.offset},
        {target_angle_max.offset, ctrl_defaults::target_angle_max.offset},
        {target_range.offset, ctrl_defaults::target_range.offset},
        {reserve_capacity_factor.offset, ctrl_defaults::capacity_factor.offset}};
    for (const auto& [field, dflt] : floats) EXPECT_EQ(rdf(o + field), rdf(d + dflt)) << "field +" << field;
    for (const u32 field : {id96.offset, id100.offset, id104.offset, camera_link.offset, controller_id.offset,
                            id216.offset, soft_target.offset})
        EXPECT_EQ(rd32(o + field), OBJECT_ID_NONE) << "field +" << field;
    EXPECT_EQ(get(o, tint_a), 0xFFFFFFFFu);
    EXPECT_EQ(get(o, tint_b), 0xFFFFFFFFu);
    EXPECT_EQ(get(o, control_flags), 0u);
    for (u32 i = 0; i < 9; ++i) EXPECT_EQ(rd32(o + aim_rotation + 4 * i), rd32(entry::mat3_identity + 4 * i));
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(rd32(o + aim_origin + 4 * i), rd32(entry::vec3_zero + 4 * i));
        EXPECT_EQ(rd32(o + vector316 + 4 * i), rd32(entry::vec3_zero + 4 * i));
    }
    for (const u32 seq : {pending_sequence, active_sequence}) {
        EXPECT_EQ(get(o + seq, sequence_request::sequence_id), -1);
        EXPECT_EQ(get(o + seq, sequence_request::start_time), -3.0f);
    }

    // The two parts it makes for itself.
    const u32 holder = get(o, components);
    EXPECT_EQ(get(holder, compholder::vtable), entry::component_holder_vtable);
    EXPECT_EQ(get(holder, compholder::owner), o);
    EXPECT_EQ(get(holder + compholder::components, ktree::root), 0u);
    EXPECT_EQ(rd32(holder + compholder::rotation + 4), rd32(entry::mat3_identity + 4));
    EXPECT_EQ(rd32(holder + compholder::velocity + 8), rd32(entry::vec3_zero + 8));
    EXPECT_EQ(get(get(o, sound_holder), soundholder::owner), o);
}

TEST_F(ControllableTest, CapacityFactorComesFromTheDynamicsDefinitionWhenThereIsOne) {
    const float fallback = get(entry::controllable_base_defaults, ctrl_defaults::capacity_factor);
    EXPECT_EQ(get(make(ENTITY_ID), reserve_capacity_factor), fallback);
    flow_registry::RegistryFile f;
    f.start(1).type(DYNAMICS_KIND, 1).entry(DYNAMICS_NAME, 1).float_prop(CAPACITY_FACTOR, 0.625f);
    flow_registry::load(ctx, f);
    EXPECT_EQ(get(make(ENTITY_ID + 1), reserve_capacity_factor), 0.625f);
}

TEST_F(ControllableTest, InsertFilesEachIdOnceAndNeverAnEntityBeingRemoved) {
    struct Case {
        const char* what;
        u32 id;
        bool removing, already_there;
        u32 nodes;  // in each of the two id tables and in list A
    };
    const Case cases[] = {
        {"fresh id", ENTITY_ID, false, false, 1},
        {"id present", ENTITY_ID + 1, false, true, 0},
        {"id 999", OBJECT_ID_NONE, false, false, 1},
        {"being removed", ENTITY_ID + 2, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        u32 first = 0;
        if (c.already_there) first = make(c.id);
        clear_log();
        const u32 o = make(c.id, c.removing);
        EXPECT_EQ(nodes_of(table_a(), o), c.nodes);
        EXPECT_EQ(nodes_of(table_e(), o), c.nodes);
        if (first != 0) {
            EXPECT_EQ(nodes_of(table_e(), first), 1u);
        }
        // List A, asked in every case, files each id once too and no entity being removed.
        EXPECT_EQ(logged(), c.nodes != 0 ? std::vector<std::string>{"list a add"} : std::vector<std::string>{});
        if (c.id != OBJECT_ID_NONE && !c.removing) {
            EXPECT_EQ(gcall<entry::object_list_a_contains>(ctx, c.id), 1u);
        }
    }
    // An id of 999 is filed in its own bucket, where no find looks.
    const u32 o = make(OBJECT_ID_NONE);
    const u32 bucket = get(table_e(), idtab::buckets) + 4 * (OBJECT_ID_NONE & (get(table_e(), idtab::size) - 1));
    EXPECT_EQ(get(rd32(bucket), idnode::item), o);
}

TEST_F(ControllableTest, DestructionReleasesEveryPartInOrder) {
    const u32 o = make(ENTITY_ID);
    // The looping emitter is a meter view whose loop voice plays from the default bank.
    constexpr u32 LOOP = 0x99u, BANK = S + 0x2000, DEFS = S + 0x2400;
    played_sounds::start(ctx, BANK, DEFS, {LOOP});
    const u32 emitter = gcall<entry::cxx_operator_new>(ctx, meter_view::size);
    guest_fill(emitter, 0, meter_view::size);
    set(emitter, meter_view::voice, -1);
    gcall<entry::sound_play_def>(ctx, gcall<entry::sound_play_id>(ctx, LOOP), meter_view::voice.at(emitter), 0u, 1.0f, 1.0f);
    ASSERT_NE(get(emitter, meter_view::voice), -1);
    g_watch_loop = true;
    set(o, looping_sound, emitter);
    give_part(o, part60, "part60");
    g_parts.push_back({get(o, components), "holder"});
    give_part(o, input_mapping, "mapping");
    give_part(o, hud, "hud");
    give_part(o, owned, "owned");
    // The camera record of a controlled entity: its release resets the entity's fade and link.
    const u32 cam = gcall<entry::cxx_operator_new>(ctx, 200);
    guest_fill(cam, 0, 200);
    set(cam, camera::owner, ENTITY_ID);
    set(o, view_object, cam);
    set(o, camera_link, 5u);
    entry::camera_released_fade.set(0.875f);
    const u32 p = player(PLAYER_ID);
    set(o, controller_id, PLAYER_ID);
    set(o, control_flags, LOCAL_CONTROL);
    voice_playing(o);
    g_watched_effect = body_effect(o);
    clear_log();
    gcall<entry::controllable_base_dtor>(ctx, o, VTT);
    const u32 effect = g_watched_effect;
    g_watched_effect = 0;
    EXPECT_EQ(get(p, lpc::entity), OBJECT_ID_NONE) << "the player lets the entity go";
    g_watch_loop = false;
    g_watch_voice = false;
    EXPECT_EQ(logged(), (std::vector<std::string>{"list a remove", "delete hud (loop playing) (voice on) (effect on)",
                                               "delete part60 (voice on) (effect on)", "delete holder (voice on) (effect on)",
                                               "delete mapping (voice on) (effect on)", "delete owned (effect on)"}))
        << "the voice goes between the mapping and the owned part, the body effect after the owned part";
    EXPECT_EQ(get(effect, fxbase::state), fxbase::DEAD) << "the entity's body effect is finished";
    EXPECT_EQ(get(entry::sound_voice_pool.get(), ipool::taken), 0) << "the loop voice is stopped and given back";
    EXPECT_FALSE(in_world_table(o)) << "the world-object base ran last";
    EXPECT_EQ(get(o, target_history_head), 0u);  // the target history is emptied
    EXPECT_EQ(get(o, target_history_tail), 0u);
    EXPECT_EQ(get(o, world_obj::vtable), WORLD_WORDS[0]) << "the world-object base got the tables from word 1 on";
    EXPECT_EQ(get(o, hud), 0u);
    EXPECT_EQ(get(o, fade), 0.875f);
    EXPECT_EQ(get(o, camera_link), OBJECT_ID_NONE);
    EXPECT_EQ(nodes_of(table_e(), o), 0u);
    EXPECT_EQ(get(table_e(), idtab::count), 0u);
}

TEST_F(ControllableTest, OnlyALocallyControlledEntityWithALivePlayerNotifiesIt) {
    struct Case {
        const char* what;
        u32 flags, controller;
        bool player_removing, notified;
    };
    const Case cases[] = {
        {"local, live player", LOCAL_CONTROL, PLAYER_ID, false, true},
        {"not local", PLAYER_CONTROLLER, PLAYER_ID, false, false},
        {"no notice", LOCAL_CONTROL | NO_PLAYER_NOTICE, PLAYER_ID, false, false},
        {"no controller", LOCAL_CONTROL, OBJECT_ID_NONE, false, false},
        {"player going", LOCAL_CONTROL, PLAYER_ID, true, false},
        {"player gone", LOCAL_CONTROL, PLAYER_ID + 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        id_table_clear(ctx, entry::global_id_table);
        const u32 p = player(PLAYER_ID, c.player_removing);
        const u32 o = make(ENTITY_ID);
        set(o, controller_id, c.controller);
        set(o, control_flags, c.flags);
        clear_log();
        gcall<entry::controllable_base_dtor>(ctx, o, VTT);
        EXPECT_EQ(get(p, lpc::entity) == OBJECT_ID_NONE, c.notified);
    }
}

TEST_F(ControllableTest, RemovalWhileTheTableIsWalkedOnlyMarks) {
    const u32 o = make(ENTITY_ID);
    set(table_e(), idtab::walks, 1u);
    gcall<entry::controllable_base_dtor>(ctx, o, VTT);
    EXPECT_EQ(nodes_of(table_e(), o), 1u);
    EXPECT_EQ(get(table_e(), idtab::count), 1u);
    EXPECT_EQ(id_table_find(table_e(), ENTITY_ID, false, ID_BASE), 0u);
    set(table_e(), idtab::walks, 0u);
    id_table_purge_deleted(ctx, table_e());
    EXPECT_EQ(get(table_e(), idtab::count), 0u);
    // Nothing filed, nothing removed; a null entity neither.
    EXPECT_EQ(gcall<entry::id_table_remove_o>(ctx, table_e(), o), 0u);
    EXPECT_EQ(gcall<entry::id_table_remove_o>(ctx, table_e(), 0u), 0u);
}

TEST_F(ControllableTest, SlotReleaseFreesTheTakenDefinitionsShakesOnce) {
    constexpr u32 DEF = 0xD5F0u, OTHER = 0xD5F1u;
    const u32 o = make(ENTITY_ID);
    const u32 shakes[2] = {entry::view_shake_table, entry::view_shake_table + vshake::slot::size};
    for (u32 i = 0; i < 2; ++i) {
        set(shakes[i], vshake::slot::in_use, u8{1});
        set(shakes[i], vshake::slot::object, ENTITY_ID);
        set(shakes[i], vshake::slot::definition, i == 0 ? DEF : OTHER);
    }
    set(o, definition_ref, DEF);
    set(o, control_flags, HANDLER_GATE);
    gcall<entry::controllable_slot_release>(ctx, o, 0u, o);
    EXPECT_EQ(get(shakes[0], vshake::slot::in_use), 1u) << "not taken: nothing to give back";
    set(o, control_flags, HANDLER_GATE | DEFINITION_TAKEN);
    gcall<entry::controllable_slot_release>(ctx, o, 0u, o);
    EXPECT_EQ(get(shakes[0], vshake::slot::in_use), 0u);
    EXPECT_EQ(get(shakes[1], vshake::slot::in_use), 1u);
    EXPECT_EQ(get(o, control_flags), HANDLER_GATE);
}

TEST_F(ControllableTest, ReactivationCreditsTheReserveWithinZeroAndTheMaximum) {
    struct Case {
        float reserve, rate, away, max, want;
    };
    const Case cases[] = {
        {10.0f, 2.0f, 5.0f, 100.0f, 20.0f},
        {90.0f, 5.0f, 10.0f, 100.0f, 100.0f},
        {10.0f, -5.0f, 10.0f, 100.0f, 0.0f},
    };
    const u32 o = make(ENTITY_ID);
    entry::game_time.set(50.0f);
    for (const Case& c : cases) {
        gcall<entry::controllable_deactivate>(ctx, o);
        set(o, reserve, c.reserve);
        set(o, world_obj::deactivated_at, 50.0f - c.away);
        g_rate = c.rate;
        g_max = c.max;
        clear_log();
        gcall<entry::controllable_activate>(ctx, o);
        EXPECT_EQ(get(o, reserve), c.want) << c.reserve << " + " << c.rate << " x " << c.away;
        EXPECT_EQ(g_away, c.away);
        EXPECT_EQ(logged(), (std::vector<std::string>{"model shown", "list a add"}));
    }
    clear_log();
    gcall<entry::controllable_deactivate>(ctx, o);
    EXPECT_EQ(logged(), (std::vector<std::string>{"model hidden", "list a remove"}));
}

TEST_F(ControllableTest, RegistryBCreatesTheCompleteObjectAndDeletingGivesEverythingBack) {
    const u32 rec = gcall<entry::type_registry_find>(ctx, gcall<entry::type_registry_b>(ctx), TYPE_ID);
    constexpr u32 MSG = S + 0xB00;
    const auto before = heap_live_blocks();
    ASSERT_EQ(rec, u32{entry::controllable_type_record});
    EXPECT_EQ(get(rec, typerec::descriptor), u32{entry::controllable_type_descriptor});
    EXPECT_EQ(get(rec, typerec::b_message_handler), 0u);
    clear_log();
    const u32 rep = gcall_addr(ctx, get(rec, typerec::b_message_create), MSG);
    const u32 o = rep - COMPLETE_REPLICATED_AT;
    EXPECT_EQ(heap_block_size(o) >= COMPLETE_SIZE, true);
    EXPECT_EQ(logged(), (std::vector<std::string>{"list a add", "read creation " + std::to_string(MSG), "position"}));
    EXPECT_EQ(entry::last_world_object.get(), o) << "the world-object base made it";
    EXPECT_EQ(get(o, world_obj::vtable), u32{entry::controllable_vtable});
    EXPECT_EQ(get(o + COMPLETE_MODEL_AT, mobj::vtable), u32{entry::controllable_model_vtable});
    EXPECT_EQ(get(rep, oroot::vtable), u32{entry::controllable_replicated_vtable});
    EXPECT_EQ(get(rep, oroot::flags) & oroot::TYPE_MASK, TYPE_ID);
    EXPECT_EQ(get(o + COMPLETE_MODEL_AT, mobj::model_locked), 1u);
    const u32 d = entry::controllable_defaults;
    EXPECT_EQ(get(o, fade_start_time), get(d, ctrl_defaults::fade_start_time));
    EXPECT_EQ(get(o, aim_far), get(d, ctrl_defaults::aim_far));
    EXPECT_EQ(get(o, target_range), get(d, ctrl_defaults::target_range));
    EXPECT_EQ(get(o, reserve_capacity_factor), get(d, ctrl_defaults::capacity_factor));
    EXPECT_EQ(nodes_of(table_e(), o), 1u);

    g_parts.push_back({get(o, components), "holder"});
    ASSERT_TRUE(in_active_table(o));
    voice_playing(o);
    clear_log();
    gcall<entry::controllable_delete>(ctx, o);
    g_watch_voice = false;
    EXPECT_EQ(logged(), (std::vector<std::string>{"list a remove", "delete holder (voice on)"})) << "the voice goes after the holder";
    EXPECT_EQ(entry::voice_stream_busy.get(), 0u) << "and it goes";
    EXPECT_FALSE(in_active_table(o)) << "the world-object base took it out of the active world's table";
    EXPECT_EQ(nodes_of(table_e(), o), 0u);
    EXPECT_EQ(heap_live_blocks(), before);
}

// The game flow deletes every entity of the table through its deleting destructor while it
// walks the table: each removal only marks its node, entities already being removed are passed
// over, and the walk's end unlinks the marked nodes.
TEST_F(ControllableTest, TheFlowsDeletingWalkPassesOverEntitiesBeingRemoved) {
    put_word(entry::controllable_vtable + PART_DELETE.bytes, guest_entry_address(entry::controllable_delete));
    const u32 rec = gcall<entry::type_registry_find>(ctx, gcall<entry::type_registry_b>(ctx), TYPE_ID);
    u32 objs[2];
    for (u32& o : objs) {
        o = gcall_addr(ctx, get(rec, typerec::b_message_create), 0u) - COMPLETE_REPLICATED_AT;
        g_parts.push_back({get(o, components), "holder"});
    }
    const u32 going = objs[1] + COMPLETE_REPLICATED_AT;
    set(going, oroot::flags, get(going, oroot::flags) | oroot::REMOVING);
    clear_log();
    gcall<entry::render_objects_refresh>(ctx);
    EXPECT_EQ(std::count(logged().begin(), logged().end(), "delete holder"), 1) << "only the live entity is deleted";
    EXPECT_EQ(entry::render_objects_busy.get(), 0u);
    EXPECT_EQ(get(table_e(), idtab::walks), 0u);
    EXPECT_EQ(get(table_e(), idtab::count), 1u);
    EXPECT_EQ(nodes_of(table_e(), objs[1]), 1u);
    EXPECT_EQ(nodes_of(table_e(), objs[0]), 0u);
    gcall<entry::controllable_delete>(ctx, objs[1]);
    EXPECT_EQ(get(table_e(), idtab::count), 0u);
}

TEST_F(ControllableTest, StaticsRegisterTheTypeAndMakeAndFreeTheTable) {
    const u32 t = table_e();
    EXPECT_EQ(get(t, idtab::size), 32u);
    EXPECT_EQ(get(t, idtab::count), 0u);
    const u32 rec = gcall<entry::type_registry_find>(ctx, gcall<entry::type_registry_b>(ctx), TYPE_ID);
    EXPECT_EQ(get(rec, typerec::b_message_create), guest_entry_address(entry::controllable_create));
    // Pairs other than (1, 0xFFFF) and (0, 0xFFFF) leave everything alone.
    make(ENTITY_ID);
    make(ENTITY_ID + 1);
    const u32 buckets = get(t, idtab::buckets);
    for (const auto& [a0, a1] : {std::pair{1u, 0u}, std::pair{0u, 0xFFFEu}, std::pair{2u, 0xFFFFu}}) {
        gcall<entry::controllable_static_init>(ctx, a0, a1);
        EXPECT_EQ(get(t, idtab::buckets), buckets);
        EXPECT_EQ(get(t, idtab::count), 2u);
    }
    std::vector<u32> gone{buckets};
    for (u32 b = 0; b < get(t, idtab::size); ++b)
        for (u32 n = rd32(buckets + 4 * b); n != 0; n = get(n, idnode::next)) gone.push_back(n);
    ASSERT_EQ(gone.size(), 3u);
    std::vector<u32> kept;
    for (const u32 b : heap_live_blocks())
        if (std::find(gone.begin(), gone.end(), b) == gone.end()) kept.push_back(b);
    gcall<entry::controllable_static_init_dtor>(ctx);
    EXPECT_EQ(get(t, idtab::count), 0u);
    EXPECT_EQ(heap_live_blocks(), kept) << "the two nodes and the bucket array went back, nothing else";
}

}  // namespace
}  // namespace entities_controllable_base_unit_test
