// Small services around a local player controller: the slot-0 choices taken from a named
// property table and sent on, the controlled entity's state and the controller's status sent
// to the session, the mode-8 request, the entity link let go when the entity goes away, the
// question over all controllers the game flow asks, and the clamp of an entity's value.
#include "game/toolkit/entry_rule_form.h"
#include "game/toolkit/toolkit.h"
#include "game/animation/controllers/entries.h"
#include "game/engine/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/logic/navigation/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/resources/entries.h"
#include "game/players/entries.h"
#include "game/players/local_controller.h"

namespace {
using namespace lpc;
constexpr u32 NO_ID = 999;
constexpr u32 SKIP_REMOVED = 1;
constexpr u32 F_CHOICES_PENDING = 0x10, F_STATUS_A = 0x20, F_STATUS_SENT = 0x40, F_READY = 0x100;
constexpr u32 STATE_LEAVING = 4;

// The slot-0 choices inside the session settings record.
constexpr u32 CHOICES_FLAG_OFFSET = 0x22C;
constexpr u32 CHOICE_COUNT = slot_status::CHOICE_WORDS;
constexpr u32 CHOICES_FROM_FLAG = 6;  // slots below this are copied only while the flag is set
constexpr u32 choices_record() { return entry::save_record + CHOICES_FLAG_OFFSET; }
constexpr u32 choice_words() { return entry::save_record + slot_status::CHOICES_OFFSET; }

// The named property tables of choices, and the hash that stands for "no choice".
constexpr u32 CHOICE_TABLE_KEY = 0x1410F8A8u;
constexpr u32 NO_CHOICE = 0x05C2854Du;
struct ChoiceRow {
    u32 slot, hash;
};
constexpr ChoiceRow CHOICE_ROWS[] = {{0, 0x1D54C69Eu}, {1, 0xB58C4C90u}, {2, 0x13E433E5u}, {3, 0xCC09B74Cu}, {4, 0xE8E06A60u},
                                     {6, 0xB735025Cu}, {8, 0xC0F9F045u}, {7, 0x06890047u}, {9, 0x0031F42Eu}, {5, 0xF1B35A9Cu}};

constexpr u16 MSG_CHOICES = 0x804D, MSG_ENTITY_STATE = 0x8043, MSG_STATUS = 0x80B1, MSG_MODE8 = 0x80BB;
constexpr u32 CHOICES_BYTES = 4 * CHOICE_COUNT, STATUS_BYTES = 16, MODE8_BYTES = 48, CARRIED_STATE_BYTES = 64;

// The entity's slots the state message uses, and its carried soldier.
constexpr VOff VE_STATE_SIZE = 0xEC_vb;
constexpr VOff VE_STATE_WRITE = 0xF0_vb;
constexpr VOff VE_STATE_WORD = 0x164_vb;
constexpr Field<u8, 692> carries_soldier;
constexpr Field<u32, 784> carried_id;
namespace state_body {
constexpr Field<u32, 36> word;
constexpr Field<u32, 40> entity;
constexpr Field<u32, 44> mode_flags;
}  // namespace state_body

namespace status_body {
constexpr Field<u32, 0> controller;
constexpr Field<u32, 4> entity;
constexpr Field<u32, 8> slot;
constexpr Field<u32, 12> team;
}  // namespace status_body

constexpr u32 MODE8_FLAGS = 8;
constexpr u32 MODE8_TEXT_CODE = 4;
constexpr u32 MODE8_KIND = 0x9ADEB12Au;
namespace mode8_body {
constexpr Field<u32, 0> word0;
constexpr Field<u32, 4> id4;
constexpr Field<u32, 8> kind;
constexpr u32 TEXT = 12;
constexpr Field<u8, 12> text0;
constexpr Field<u8, 13> text1;
constexpr Field<u32, 16> id16;
constexpr Field<u32, 20> id20;
constexpr Field<u32, 24> id24;
constexpr Field<u32, 28> id28;
constexpr Field<u32, 32> id32;
constexpr Field<u32, 36> id36;
constexpr Field<u8, 40> byte40;
constexpr Field<u8, 41> byte41;
constexpr Field<u32, 44> word44;
}  // namespace mode8_body
constexpr u8 MODE8_TEXT_PRESET = 90;
// The text ends before the trailing fields at +40, so it cannot run past the payload.
constexpr u32 MODE8_TEXT_BYTES = mode8_body::byte40.offset - mode8_body::TEXT;

// An entity's value and its limit.
constexpr Field<float, 84> value;
constexpr Field<float, 20> value_limit;

u32 controller_id(u32 c) { return get(c, id); }
void send_to(CpuContext& ctx, u32 c, u32 m, u32 receiver) {
    gcall<entry::object_send_message>(ctx, c + ROOT, m, receiver);
}
u32 soldier_with(CpuContext& ctx, u32 soldier_id) {
    return gcall<entry::id_table_find_anon2>(ctx, u32{entry::lod_entity_table}, soldier_id, SKIP_REMOVED);
}

// The soldier the controller plays: its entity itself, or the one its vehicle carries.
u32 controlled_soldier(CpuContext& ctx, u32 c) {
    const u32 e = get(c, entity);
    if (const u32 s = soldier_with(ctx, e)) return s;
    const u32 v = gcall<entry::id_table_find_m>(ctx, u32{entry::vehicle_state_table}, e, SKIP_REMOVED);
    return v != 0 ? soldier_with(ctx, get(v, carried_id)) : 0u;
}

// One state message for entity x (its own id in the body, also for the carried soldier), `size`
// payload bytes, to `receiver`; sent when the entity has written its part, else given back.
void send_state(CpuContext& ctx, u32 c, u32 x, u32 size, u32 receiver) {
    const u32 m = gcall<entry::netmsg_acquire>(ctx, u32{MSG_ENTITY_STATE}, size, 0u, 0u);
    if (m == 0) return;
    if (const u32 p = get(m, netmsg::payload); p != 0) {
        set(p, state_body::word, gcall_virtual(ctx, x, VE_STATE_WORD));
        set(p, state_body::entity, root_id(x, Flavour::id_vbase));
        set(p, state_body::mode_flags, entry::mode_flags.get());
    }
    if (gcall_virtual(ctx, x, VE_STATE_WRITE, m) != 0)
        send_to(ctx, c, m, receiver);
    else
        gcall<entry::netmsg_release>(ctx, m);
}

void apply_choice(CpuContext& ctx, u32 slot_index, u32 table, u32 k, u32 hash) {
    if (table == 0) return;
    GuestFrame frame(ctx, 16);
    const u32 found = frame.at(0);
    if (gcall<entry::table_find>(ctx, table, hash, found) == 0) return;
    const u32 v = rd32(found + 4);
    if (v == 0) return;
    if (slot_index != 0) return;
    gcall<entry::mode_option_store>(ctx, u32{entry::save_record}, choices_record(), k, v == NO_CHOICE ? 0u : v);
}
}  // namespace

// a0 controller, a1 slot index, a2 property table, a3 choice slot, t0 name hash.
GUEST_FUNCTION(choice_from_property, 0x089FE554) { apply_choice(ctx, ctx.a1(), ctx.a2(), ctx.a3(), ctx.t0()); }

// a0 controller, a1 slot index, a2 key of the named table: every choice it names, then the
// choices are marked to be sent.
GUEST_REGION(controller_choices_from_registry, 0x089FE5E4, 0x089FE630) {
    switch (GUEST_LABEL(controller_choices_from_registry)) {
    case controller_choices_from_registry_label::at_089FE630:  // the epilogue: nothing is left to do
        return;
    case controller_choices_from_registry_label::at_089FE5E4:
        break;
    }
    const u32 c = ctx.a0(), slot_index = ctx.a1(), key = ctx.a2();
    GuestFrame frame(ctx, 4);
    const u32 out = frame.at(0);
    wr32(out, 0);
    if (gcall<entry::registry_find>(ctx, CHOICE_TABLE_KEY, key, out) == 0) return;
    const u32 table = rd32(out);
    for (const ChoiceRow& r : CHOICE_ROWS) apply_choice(ctx, slot_index, table, r.slot, r.hash);
    set(c, flags, get(c, flags) | F_CHOICES_PENDING);
}

// v0 the session settings record (the save record); each local player's control options lie inside
// it (control_opts::of_player).
GUEST_FUNCTION(options_block_get, 0x089FE758) { ctx.v0() = entry::save_record; }

// a0 controller: its choices go to its replicated base once it plays a soldier. The payload is
// zeroed first, so the words the choices record does not give are 0 rather than stack contents.
GUEST_REGION(controller_send_choices, 0x089FD148, 0x089FD23C) {
    switch (GUEST_LABEL(controller_send_choices)) {
    case controller_send_choices_label::at_089FD23C:  // the epilogue: nothing is left to do
        return;
    case controller_send_choices_label::at_089FD148:
        break;
    }
    const u32 c = ctx.a0();
    if (gcall<entry::controller_record_flag0>(ctx, c) == 0) {
        if (controlled_soldier(ctx, c) == 0) return;  // tried again by the next caller
        GuestFrame frame(ctx, CHOICES_BYTES);
        const u32 body = frame.at(0);
        for (u32 k = 0; k < CHOICE_COUNT; ++k) wr32(body + 4 * k, 0);
        if (get(c, slot) == 0) {
            const bool all = rd8(choices_record()) != 0;
            for (u32 k = all ? 0 : CHOICES_FROM_FLAG; k < CHOICE_COUNT; ++k) wr32(body + 4 * k, rd32(choice_words() + 4 * k));
        }
        const u32 m = gcall<entry::netmsg_acquire>(ctx, u32{MSG_CHOICES}, CHOICES_BYTES, 0u, body);
        if (m != 0) {
            set(m, netmsg::bits, get(m, netmsg::bits) | netmsg::BIT_RELIABLE);
            send_to(ctx, c, m, controller_id(c));
        }
    }
    set(c, flags, get(c, flags) & ~F_CHOICES_PENDING);
}

// a0 controller: the state of its entity, and of the soldier that entity carries.
GUEST_REGION(controller_send_entity_state, 0x089FD290, 0x089FD364, 0x089FD370) {
    using L = controller_send_entity_state_label;
    switch (const L at = GUEST_LABEL(controller_send_entity_state)) {
    case L::at_089FD290:
        break;
    case L::at_089FD364:
    case L::at_089FD370:  // nothing says what the registers hold here
        label_fatal(ctx, at);
    }
    const u32 c = ctx.a0();
    const u32 x = gcall<entry::id_table_find_o>(ctx, u32{entry::render_object_table}, get(c, entity), SKIP_REMOVED);
    if (x == 0) return;
    const u32 size = gcall_virtual(ctx, x, VE_STATE_SIZE);
    send_state(ctx, c, x, size, controller_id(c));
    if (get(x, carries_soldier) == 0) return;
    if (const u32 t = soldier_with(ctx, get(x, carried_id))) send_state(ctx, c, t, CARRIED_STATE_BYTES, root_id(t, Flavour::id_vbase));
}

// a0 controller: its status to the session; marks it sent.
GUEST_FUNCTION(controller_post_status, 0x089FE764) {
    const u32 c = ctx.a0();
    const u32 m = gcall<entry::netmsg_acquire>(ctx, u32{MSG_STATUS}, STATUS_BYTES, 0u, 0u);
    if (m == 0) return;
    const u32 p = get(m, netmsg::payload);
    if (p == 0) {
        gcall<entry::netmsg_release>(ctx, m);
        return;
    }
    set(p, status_body::controller, controller_id(c));
    set(p, status_body::entity, get(c, entity));
    set(p, status_body::slot, get(c, slot));
    set(p, status_body::team, get(c, team));
    send_to(ctx, c, m, 0u);
    set(c, flags, (get(c, flags) & ~(F_STATUS_A | F_STATUS_SENT)) | F_STATUS_SENT);
}

// a0 controller, a1 send byte; v0 = 1 when the mode-8 request applies (and, with the byte,
// was made).
// The request tests two words of the game before its first call, the team's side value.
GUEST_ENTRY_RULE(team_side_value, call controller_mode8_request 1)
GUEST_REGION(controller_mode8_request, 0x089FEA94, 0x089FEAC4) {
    switch (GUEST_LABEL(controller_mode8_request)) {
    case controller_mode8_request_label::at_089FEAC4:  // the epilogue: v0 holds the answer
        return;
    case controller_mode8_request_label::at_089FEA94:
        break;
    }
    const u32 c = ctx.a0();
    const bool send = (ctx.a1() & 0xFFu) != 0;
    if (entry::mode_flags.get() != MODE8_FLAGS || entry::session_game_type.get() != 0 ||
        gcall<entry::team_side_value>(ctx, get(c, team), 1u) != 0) {
        ctx.v0() = 0;
        return;
    }
    if (send) {
        const u32 m = gcall<entry::netmsg_acquire>(ctx, u32{MSG_MODE8}, MODE8_BYTES, 0u, 0u);
        if (m != 0) {
            if (const u32 p = get(m, netmsg::payload); p != 0) {
                using namespace mode8_body;
                set(p, word0, 4u);
                for (u32 off : {id36.offset, id4.offset, id16.offset, id20.offset, id24.offset, id28.offset, id32.offset}) wr32(p + off, NO_ID);
                set(p, text1, MODE8_TEXT_PRESET);
                set(p, text0, MODE8_TEXT_PRESET);
                set(p, word44, 2u);
                set(p, kind, 0u);
                set(p, byte40, u8{0});
                set(p, byte41, u8{0});
                const u32 format = gcall<entry::mode_bit_name>(ctx, MODE8_TEXT_CODE);
                gcall<entry::text_printf>(ctx, p + TEXT, format, MODE8_TEXT_BYTES, 1u, 2u, 0u);
                set(p, kind, MODE8_KIND);
                set(m, netmsg::route, 0u);
                set(m, netmsg::bits, get(m, netmsg::bits) | netmsg::BIT_RELIABLE);
                set(m, netmsg::id, controller_id(c));
                gcall<entry::netmsg_dispatch>(ctx, m, 0u, 1u);
            }
            gcall<entry::netmsg_release>(ctx, m);
        }
    }
    ctx.v0() = 1;
}

// a0 controller: its entity is going away; a player in control leaves that state first.
GUEST_REGION(controller_entity_gone, 0x089FBD8C, 0x089FBDB0) {
    using L = controller_entity_gone_label;
    switch (const L at = GUEST_LABEL(controller_entity_gone)) {
    case L::at_089FBD8C:
        break;
    case L::at_089FBDB0:  // nothing says what the registers hold here
        label_fatal(ctx, at);
    }
    const u32 c = ctx.a0();
    if (get(c, state) == STATE_PLAYING) gcall<entry::controller_request_state>(ctx, c, STATE_LEAVING);
    set(c, entity, NO_ID);
}

// v0 = 1 when every controller is ready (also with none).
GUEST_REGION(object_bit8_present, 0x089FD4EC, 0x089FD560, 0x089FD578) {
    using L = object_bit8_present_label;
    switch (const L at = GUEST_LABEL(object_bit8_present)) {
    case L::at_089FD4EC:
        break;
    case L::at_089FD560:
    case L::at_089FD578:  // nothing says what the registers hold here
        label_fatal(ctx, at);
    }
    u32 all = 1;
    controllers_walk(ctx, entry::global_id_table, [&](u32 c) {
        if ((get(c, flags) & F_READY) != 0) return true;
        all = 0;
        return false;
    });
    ctx.v0() = all;
}

// a0 entity; f0 its value, first held to its limit (a value that is no number takes the limit)
// and in a session also to the time the wave timer gives.
GUEST_REGION(entity_value_clamp, 0x089FD040, 0x089FD078) {
    using L = entity_value_clamp_label;
    switch (const L at = GUEST_LABEL(entity_value_clamp)) {
    case L::at_089FD040:
        break;
    case L::at_089FD078:  // nothing says what the registers hold here
        label_fatal(ctx, at);
    }
    const u32 e = ctx.a0();
    float v = get(e, value);
    const float m = get(e, value_limit);
    if (!(v <= m)) v = m;
    set(e, value, v);
    if (entry::net_session_networked.get() != 0) {
        const float r = gcall_f<entry::wave_timer_get>(ctx);
        if (r < v) v = r;
        set(e, value, v);
    }
    ctx.setf(0, v);
}
