// The step a local player controller runs each frame while it plays an entity: the entity's own
// control calls (its input only while neither the console nor the idle warning is up), the hand-over
// to the leaving state when the entity dies (a dead vehicle may keep its driver), the status and
// choices requests sent to the session, and the slot's question and protection notices on the HUD.
#include <algorithm>
#include "game/replicated/base/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/animation/controllers/entries.h"
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/flow/level/entries.h"
#include "game/gameplay/entries.h"
#include "game/hud/entries.h"
#include "game/logic/pool/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/resources/entries.h"
#include "game/session/snapshot/entries.h"
#include "game/players/entries.h"
#include "game/players/local_controller.h"

namespace {
using namespace lpc;
constexpr u32 SKIP_REMOVED = 1;
constexpr u32 STATE_LEAVING = 4;
constexpr u32 F_CHOICES_PENDING = 0x10, F_STATUS_WAITING = 0x20;
constexpr u32 IDLE_WARNING = 2, IDLE_COUNTDOWN = 3;

constexpr VOff VE_CONTROL = 0xD8_vb;   // the entity's own per-frame control
constexpr VOff VE_INPUT = 0xD4_vb;     // the step that reads the player's input
constexpr VOff VC_NET_TICK = 0x10_vb;  // the controller's step on a network tick

constexpr Field<float, 84> health;     // of the entity's base 12 bytes back
constexpr Field<u8, 692> keeps_driver; // of a vehicle base: a dead vehicle still steers
constexpr Field<u32, 1412> ground_flags;
constexpr u32 GROUND_WRECKED = 0x200;
constexpr u32 FLYER_POSITION = 788, FLYER_AXES = 812;
constexpr Field<float, 1092> flyer_reach;

constexpr u32 HUD_GROUP = 0x8F1639D0u, HUD_ROUTE_KIND = 2;
constexpr u32 QUESTION_KEY = 0xABF76D5Eu, PROTECTION_KEY = 0x58F8407Du;
constexpr u32 QUESTION_CATEGORY = 0x203E217Du, QUESTION_TEXT = 0x00337A8Bu;
constexpr Field<u8, 33> hud_question_shown;

// Dead (a health at or below 0), unless it is a vehicle that lets its driver go on steering. A
// health that is no number is not dead.
bool keeps_control(CpuContext& ctx, u32 e) {
    if (!(get(object_root_of(e, Flavour::shared), health) <= 0.0f)) return true;
    const u32 id = root_id(e, Flavour::id_vbase);
    const u32 base = gcall<entry::id_table_find_vbase>(ctx, u32{entry::vehicle_state_table}, id, 0u);
    if (base == 0) return false;
    const u32 ground = gcall<entry::id_table_find_l>(ctx, u32{entry::ground_vehicle_table}, id, SKIP_REMOVED);
    if (ground != 0 && (get(ground, ground_flags) & GROUND_WRECKED) == 0) return true;
    return get(base, keeps_driver) != 0;
}

// A flyer asks for its status only with a clear line ahead of it, the ray's length growing with
// the flyer's reach but never below the image's floor.
bool flyer_path_clear(CpuContext& ctx, u32 f, u32 id) {
    GuestFrame frame(ctx, query::size + 16);
    const u32 q = frame.at(0), ahead = frame.at(query::size);
    const u32 axes = f + FLYER_AXES;
    for (u32 row = 0; row < 3; ++row) wrf(ahead + 4 * row, rdf(axes + 4 * (3 * row + 2)));
    const float reach = std::max(entry::controller_flyer_ray_scale.get() * get(f, flyer_reach), entry::controller_flyer_ray_floor.get());
    gcall<entry::query_init_a>(ctx, q, f + FLYER_POSITION, ahead, id, reach);
    const u32 r = gcall<entry::raycast_world>(ctx, q);
    return get(r, qresult::world_hit) == 0;
}

bool status_may_go(CpuContext& ctx, u32 e) {
    const u32 id = root_id(e, Flavour::id_vbase);
    if (const u32 s = gcall<entry::id_table_find_anon2>(ctx, u32{entry::lod_entity_table}, id, SKIP_REMOVED))
        return gcall<entry::world_object_body_test>(ctx, s) != 0;
    if (const u32 f = id_table_find(entry::flyer_table, id, true, Flavour::id_vbase)) return flyer_path_clear(ctx, f, id);
    return true;
}

void control(CpuContext& ctx, u32 c, u32 e) {
    gcall_virtual(ctx, e, VE_CONTROL);
    const u32 idle = entry::inactivity_state.get();
    if ((gcall<entry::console_is_open>(ctx) & 0xFFu) == 0 && idle != IDLE_WARNING && idle != IDLE_COUNTDOWN) gcall_virtual(ctx, e, VE_INPUT);
    if (entry::net_leave_byte.get() != 0) gcall_virtual(ctx, c, VC_NET_TICK);
    if ((get(c, flags) & F_STATUS_WAITING) != 0 && status_may_go(ctx, e)) gcall<entry::controller_post_status>(ctx, c);
}

// The question's text stays posted until it is answered: it is put up again whenever the HUD has
// let it go.
void question_notice(CpuContext& ctx, u32 c, u32 hud) {
    if (hud == 0) return;
    const u32 key = get(c, answer_word);
    if (key == 0) {
        if (get(hud, hud_question_shown) != 0) set(hud, hud_question_shown, u8{0});
        return;
    }
    if (gcall<entry::hud_route_by_kind>(ctx, hud, HUD_ROUTE_KIND, QUESTION_KEY, HUD_GROUP) != 0) return;
    GuestFrame frame(ctx, 4);
    const u32 found = frame.at(0);
    wr32(found, 0);
    gcall<entry::registry_find>(ctx, QUESTION_CATEGORY, key, found);
    const u32 text = gcall<entry::param_get_ref>(ctx, rd32(found), QUESTION_TEXT, 0u);
    gcall<entry::notify_panel_show_center>(ctx, hud, HUD_ROUTE_KIND, QUESTION_KEY, text, get(c, answer_value));
}

void protection_notice(CpuContext& ctx, u32 c, u32 hud) {
    const bool on = get(c, protection) > 0.0f;
    if (on) set(c, protection, get(c, protection) - entry::game_delta.get());
    if (hud == 0) return;
    const bool shown = gcall<entry::notify_ch4_contains>(ctx, hud, PROTECTION_KEY, HUD_GROUP) != 0;
    if (on && !shown) gcall<entry::notify_post_keyed_ch4>(ctx, hud, PROTECTION_KEY, HUD_GROUP);
    if (!on && shown) gcall<entry::notify_dismiss_ch4>(ctx, hud, PROTECTION_KEY, HUD_GROUP);
}
}  // namespace

// a0 controller.
GUEST_REGION(controller_control_update, 0x089FC674, 0x089FC764, 0x089FC7E4, 0x089FC818, 0x089FC828, 0x089FC874, 0x089FC8BC, 0x089FC9E0, 0x089FC9F0, 0x089FCA48) {
    using L = controller_control_update_label;
    switch (const L at = GUEST_LABEL(controller_control_update)) {
    case L::at_089FC674:
        break;
    case L::at_089FC764:
    case L::at_089FC7E4:
    case L::at_089FC818:
    case L::at_089FC828:
    case L::at_089FC874:
    case L::at_089FC8BC:
    case L::at_089FC9E0:
    case L::at_089FC9F0:
    case L::at_089FCA48:  // nothing says what the registers hold here
        label_fatal(ctx, at);
    }
    const u32 c = ctx.a0();
    const u32 e = gcall<entry::id_table_find_o>(ctx, u32{entry::render_object_table}, get(c, entity), SKIP_REMOVED);
    if (e == 0) return;
    if (keeps_control(ctx, e))
        control(ctx, c, e);
    else
        gcall<entry::controller_request_state>(ctx, c, STATE_LEAVING);
    if ((get(c, flags) & F_CHOICES_PENDING) != 0) gcall<entry::controller_send_choices>(ctx, c);
    const u32 hud = gcall<entry::hud_record_for_object>(ctx, get(c, id));
    question_notice(ctx, c, hud);
    protection_notice(ctx, c, hud);
}
