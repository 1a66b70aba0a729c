// The on-foot soldier's constructor and its two destructors: the three parts built in order, the
// soldier's own defaults, its eighteen action components with their successor edges and the
// host's directly enterable set, the tables and list it joins, its effect references and
// tunables; on the way out the same in reverse.
#include "game/animation/controllers/entries.h"
#include "game/entities/components/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/engine/entries.h"
#include "game/engine/fog_settings.h"
#include "game/entities/components/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/actions/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameplay/entries.h"
#include "game/hud/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/models/entries.h"
#include "game/objects/entries.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/text/entries.h"
#include "game/replicated/base/entries.h"
#include "game/weapons/entries.h"

using namespace soldier;

namespace {
// The registry names of the attached effects (the second keys come from the image) and the
// property each one's definition is read from.
constexpr u32 EFFECT_KIND = 0xD0CDC21Cu;
constexpr u32 EFFECT_PROPERTY = 0x63520552u;
// The soldier's tunables and their properties, in the order of their fields (+232 on).
constexpr u32 TUNABLE_KIND = 0x000194F7u, TUNABLE_NAME = 0xB8A8CF5Bu;
constexpr u32 TUNABLE_PROPERTIES[] = {0xD456B7B8u, 0xCDB308B5u, 0xA6D7D4F4u, 0xCC3B53F9u};
constexpr u32 TUNABLES_AT = controllable::property_tunables + 4;  // +232
constexpr u32 TUNABLE_COUNT = 4;
static_assert(TUNABLES_AT == 232 && TUNABLES_AT + 4 * TUNABLE_COUNT <= controllable::aim_near.offset);

// One action component: its constructor and block size. The names S1..S18 are the order of
// the table below; the edge list and the filing order use them.
struct Component {
    const GuestEntry* ctor;
    u32 bytes;
};
const Component COMPONENTS[] = {
    {&entry::death_action_init, 168},            // S1
    {&entry::cooldown_strike_init, 248},         // S2
    {&entry::anchor_hold_action_init, 180},      // S3
    {&entry::anchor_reach_action_init, 172},     // S4
    {&entry::jump_action_init, 180},             // S5
    {&entry::air_dash_action_init, 188},         // S6
    {&entry::edge_trigger_action_init, 168},     // S7
    {&entry::flight_action_init, 236},           // S8
    {&entry::air_jump_action_init, 188},         // S9
    {&entry::air_directional_action_init, 180},  // S10
    {&entry::item_strike_init, 240},             // S11
    {&entry::input_trigger_action_init, 168},    // S12
    {&entry::turn_around_action_init, 168},      // S13
    {&entry::reaction_action_init, 168},         // S14
    {&entry::facing_request_action_init, 168},   // S15
    {&entry::tint_effect_action_init, 172},      // S16
    {&entry::halt_action_init, 168},             // S17
    {&entry::strike_reaction_init, 168},            // S18
};
constexpr u32 COMPONENT_COUNT = sizeof(COMPONENTS) / sizeof(COMPONENTS[0]);
static_assert(COMPONENT_COUNT == 18);

// Successor edges (from, to), 1-based as S1..S18, in the order they are made.
constexpr std::pair<u32, u32> EDGES[] = {{5, 7}, {5, 6}, {5, 8}, {5, 9}, {9, 7}, {9, 9}, {9, 10},
                                         {10, 10}, {5, 10}, {5, 11}, {6, 11}, {9, 11}, {10, 11}};

template <typename V, typename... F>
void set_all(u32 base, V v, F... f) {
    (set(base, f, v), ...);
}

void copy_words(u32 to, u32 from, u32 n) {
    for (u32 i = 0; i < n; ++i) wr32(to + 4 * i, rd32(from + 4 * i));
}

// The soldier's own fields after the carried-items word, in address order.
void own_defaults(u32 self) {
    const float k = entry::soldier_scale_default.get();
    copy_words(self + heading, entry::mat3_identity, 9);
    copy_words(self + aim_matrix, entry::mat3_identity, 9);
    set(self, refresh_frame, 0u);
    set(self, flag544, u8{0});
    set_all(self, 0.0f, regen_rate, regen_value, regen_limit, countdown560, stance_timer, primary_delay, aim_retest,
            body_test_age);
    for (u32 i = 0; i < scale_count; ++i) wrf(self + scales + 4 * i, k);
    set_all(self, 0.0f, reset_age, target_cooldown, float604);
    set(self, idle_timer, entry::soldier_idle_start.get());
    set(self, secondary_timer, 0.0f);
    copy_words(self + orientation, entry::quat_identity, 4);
    set(self, interaction_id, OBJECT_ID_NONE);
    set(self, word636, 0u);
    set(self, id640, OBJECT_ID_NONE);
    set(self, id644, OBJECT_ID_NONE);
    set(self, float648, 0.0f);
    set(self, state_number, 0u);
    set(self, effects_on, 0u);
    for (u32 i = 0; i < effect_count; ++i) wr32(self + effect_refs + 4 * i, 0);
    set(self, idle_choice, OBJECT_ID_NONE);
    set(self, wanted_primary, u8{0});
    set(self, wanted_secondary, u8{0});
    for (const u32 v : {pitch_target, pitch_smoothed}) {
        wrf(self + v, 0.0f);
        wrf(self + v + 4, 0.0f);
        wrf(self + v + 8, k);
    }
    for (u32 i = 0; i < 3; ++i) wrf(self + pitch_probe + 4 * i, 0.0f);
    set(self, pitch_phase, 0u);
    set(self, look_hold, 0.0f);
    set(self, edge_timer, 0.0f);
    set(self, look_rate_scale, k);
    set_all(self, 0u, owned_mirror, seat, word744, attached_effect);
    for (u32 i = 0; i < 4; ++i) wrf(self + control_tunables + 4 * i, 0.0f);
    set(self, float768, 0.0f);
    set(self, loop_playing, u8{0});
    set(self, loop_wanted, u8{0});
    set(self, loop_voice, -1);
    for (u32 i = 0; i < 4; ++i) wrf(self + loop_curve + 4 * i, 0.0f);
    set(self, state_flags, 0u);
    set(self, unhide_request, u8{0});
}

// The component graph on the host (step 9): the first eleven, the edges, then the rest with
// the host's directly enterable set filled in its fixed order.
void build_components(CpuContext& ctx, u32 host) {
    u32 made[COMPONENT_COUNT + 1] = {};
    auto build = [&](u32 s) {
        const Component& c = COMPONENTS[s - 1];
        const u32 block = gcall<entry::cxx_operator_new>(ctx, c.bytes);
        gcall_addr(ctx, c.ctor->addr, block, host);
        made[s] = block;
    };
    auto file = [&](u32 s) { gcall<entry::component_register_alt>(ctx, host, made[s]); };
    for (u32 s = 1; s <= 11; ++s) build(s);
    for (const auto& [from, to] : EDGES) gcall<entry::component_register>(ctx, made[from], made[to]);
    build(12);
    file(12);
    for (const u32 s : {5u, 7u, 3u, 4u}) file(s);
    build(13);
    file(13);
    file(8);
    for (u32 s = 14; s <= 17; ++s) {
        build(s);
        file(s);
    }
    file(11);
    build(18);
    file(18);
}

// Each attached effect's definition through the registry (step 11); a missing entry gives 0.
void read_effects(CpuContext& ctx, u32 self) {
    GuestFrame frame(ctx, 4);
    const u32 found = frame.at(0);
    for (u32 i = 0; i < effect_count; ++i) {
        wr32(found, 0);
        gcall<entry::registry_find>(ctx, EFFECT_KIND, rd32(entry::soldier_effect_names + 4 * i), found);
        wr32(self + effect_refs + 4 * i, gcall<entry::param_get_ref>(ctx, rd32(found), EFFECT_PROPERTY, 0u));
    }
}

// The four tunables (step 12); with fog in use the first one never reaches past the fog's far
// distance.
void read_tunables(CpuContext& ctx, u32 self) {
    GuestFrame frame(ctx, 4);
    const u32 found = frame.at(0);
    wr32(found, 0);
    gcall<entry::registry_find>(ctx, TUNABLE_KIND, TUNABLE_NAME, found);
    for (u32 i = 0; i < TUNABLE_COUNT; ++i) {
        const float dflt = rdf(entry::soldier_tunable_defaults + 4 * i);
        wrf(self + TUNABLES_AT + 4 * i, gcall_f<entry::param_get_float>(ctx, rd32(found), TUNABLE_PROPERTIES[i], dflt));
    }
    if (get(u32{entry::fog_settings}, fog::on) != 0) {
        const float far = entry::fog_far.get();
        if (rdf(self + TUNABLES_AT) > far) wrf(self + TUNABLES_AT, far);
    }
}

void store_tables(u32 self) {
    set(self, world_obj::vtable, u32{entry::soldier_vtable});
    set(self, model_vtable, u32{entry::soldier_model_vtable});
    set(self, replicated_vtable, u32{entry::soldier_replicated_vtable});
}

// What both destructors do before the block itself goes (steps 1 to 5).
void destroy(CpuContext& ctx, u32 self) {
    store_tables(self);
    gcall<entry::soldier_table_remove>(ctx, u32{entry::lod_entity_table}, self);
    gcall<entry::object_list_remove_b>(ctx, self);
    gcall<entry::soldier_loop_sound_stop>(ctx, self);
    if (const u32 record = get(self, carried_items)) {
        gcall<entry::carried_items_dtor>(ctx, record);
        gcall<entry::cxx_operator_delete>(ctx, record);
    }
    gcall<entry::controllable_base_dtor>(ctx, self, entry::soldier_vtt + VTT_BASE_GROUP);
    gcall<entry::model_object_dtor>(ctx, self + MODEL_AT, entry::soldier_vtt + VTT_MODEL_GROUP);
    replicated_base_teardown(ctx, self + REPLICATED_AT);
}
}  // namespace

// a0 a 1108-byte block: a soldier is built in it.
GUEST_REGION(soldier_init, 0x08A1FB74, 0x08A1FE20) {
    switch (const soldier_init_label at = GUEST_LABEL(soldier_init)) {
    case soldier_init_label::at_08A1FB74: {
        const u32 self = ctx.a0();
        gcall<entry::replicated_base_ctor>(ctx, self + REPLICATED_AT, OBJECT_ID_NONE);
        gcall<entry::model_object_ctor>(ctx, self + MODEL_AT, entry::soldier_vtt + VTT_MODEL_GROUP);
        gcall<entry::controllable_base_init>(ctx, self, entry::soldier_vtt + VTT_BASE_GROUP);
        store_tables(self);
        set(self, carried_items, 0u);
        own_defaults(self);
        set(self, class_word, CLASS_WORD);
        set(self, type_id, u16{TYPE_ID});
        gcall<entry::soldier_table_insert>(ctx, u32{entry::lod_entity_table}, self);
        const u32 record = gcall<entry::cxx_operator_new>(ctx, items::size);
        gcall<entry::carried_items_init>(ctx, record, self);
        set(self, carried_items, record);
        if (const u32 host = get(self, controllable::components)) build_components(ctx, host);
        set(self, word16, 0u);
        gcall<entry::object_list_add_b>(ctx, self);
        read_effects(ctx, self);
        read_tunables(ctx, self);
        break;
    }
    case soldier_init_label::at_08A1FE20:  // the component block's end: its registers are not known
        label_fatal(ctx, at);
    }
}

// a0 soldier: destroyed in place.
GUEST_REGION(soldier_dtor, 0x08A20244, 0x08A202B4) {
    switch (const soldier_dtor_label at = GUEST_LABEL(soldier_dtor)) {
    case soldier_dtor_label::at_08A20244:
        destroy(ctx, ctx.a0());
        break;
    case soldier_dtor_label::at_08A202B4:  // after the record's release: its registers are not known
        label_fatal(ctx, at);
    }
}

// a0 soldier: destroyed, then its block goes back.
GUEST_REGION(soldier_delete, 0x08A20328, 0x08A20398) {
    switch (const soldier_delete_label at = GUEST_LABEL(soldier_delete)) {
    case soldier_delete_label::at_08A20328: {
        const u32 self = ctx.a0();
        destroy(ctx, self);
        gcall<entry::cxx_operator_delete>(ctx, self);
        break;
    }
    case soldier_delete_label::at_08A20398:  // after the record's release: its registers are not known
        label_fatal(ctx, at);
    }
}
