// The slot status records: one 44-byte record per local player controller in the slot status
// table, naming the controller's slot, team and entity and a few values of that entity. The
// session messages refresh them from the controllers and carry them in an 84-byte stream form
// (the record and slot 0's ten local choice words); the game flow finds one by slot when it builds
// a controller and clears them all when it leaves a session.
#include <algorithm>
#include "game/engine/streams.h"
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/frontend/entries.h"
#include "game/frontend/loadout/entries.h"
#include "game/hud/entries.h"
#include "game/libcxx/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "game/players/local_controller.h"

namespace {
using namespace slot_status;
constexpr u32 HINT_GROUP = 0x8F1639D0u;
// An event's payload: its length and address, and the two 36-byte entries it may hold past its
// first 48 bytes, each naming the controller it is about.
constexpr Field<u32, 20> event_length;
constexpr Field<u32, 24> event_payload;
constexpr u32 ENTRY_A = 48, ENTRY_B = 84, ENTRY_SIZE = 36;
namespace evt {
constexpr Field<u32, 4> controller;
constexpr Field<u32, 8> value;
constexpr Field<u32, 12> value2;
constexpr Field<u32, 16> value1;
constexpr Field<float, 20> ratio_a;
constexpr Field<u32, 24> value4;
constexpr Field<u32, 28> value3;
constexpr Field<float, 32> ratio_b;
constexpr u32 size = 36;
static_assert(fields_fit(size, controller, value, value2, value1, ratio_a, value4, value3, ratio_b));
}  // namespace evt
// What an entity's bases hold for the record: its health over a divisor, and two definition words.
constexpr Field<float, 12> entity_divisor;
constexpr Field<float, 84> entity_health;
// A session never has more players than this, whatever its limit word says.
constexpr i32 MOST_PLAYERS = 16;
constexpr u32 TABLE_WALK_LIMIT = 1u << 22;

u32 table() { return entry::scene_object_table; }
u32 choices() { return entry::save_record + CHOICES_OFFSET; }

u32 find(CpuContext& ctx, u32 id) { return gcall<entry::status_table_find>(ctx, table(), id, 1u); }
u32 make(CpuContext& ctx, u32 id) {
    // operator new never returns 0: a failed allocation is fatal.
    const u32 r = gcall<entry::cxx_operator_new>(ctx, size);
    gcall<entry::status_record_init>(ctx, r, id);
    return r;
}

// The four words the record takes from a definition-carrying base: its name and category keys.
void take_keys(u32 r, u32 base, float ratio) {
    const u32 name = get(base, oroot::ref_name), category = get(base, oroot::ref_category);
    set(r, ratio_a, ratio);
    set(r, value2, name);
    set(r, value1, category);
    set(r, value4, name);
    set(r, ratio_b, ratio);
    set(r, value3, category);
}

void from_entity(CpuContext& ctx, u32 r, u32 c) {
    const float fallback = entry::status_default_ratio.get();
    const u32 x = gcall<entry::id_table_find_o>(ctx, u32{entry::render_object_table}, get(c, lpc::entity), 1u);
    if (x == 0) {
        take_keys(r, object_root_of(c, Flavour::shared), fallback);
        return;
    }
    const float m = get(x, entity_divisor);
    const float ratio = m != 0.0f ? get(object_root_of(x, Flavour::shared), entity_health) / m : fallback;
    take_keys(r, object_root_of(x, Flavour::id_vbase), ratio);
}

void from_event_entry(u32 r, u32 e) {
    set(r, entity, get(e, evt::value));
    set(r, ratio_a, get(e, evt::ratio_a));
    set(r, value2, get(e, evt::value2));
    set(r, value1, get(e, evt::value1));
    set(r, ratio_b, get(e, evt::ratio_b));
    set(r, value4, get(e, evt::value4));
    set(r, value3, get(e, evt::value3));
}

// How many bytes from `p` on belong to the buffer that holds a payload of `n` bytes: the network
// layer's shared payload buffer has its full size whatever the payload uses of it; any other
// payload (an allocated one, or one a message borrows) is known to hold only its own length.
u32 payload_room(u32 p, u32 n) {
    const u32 shared = entry::net_payload_buffer;
    if (p >= shared && p - shared < netpool::PAYLOAD_BUFFER_SIZE) return netpool::PAYLOAD_BUFFER_SIZE - (p - shared);
    return n;
}

void refresh(CpuContext& ctx, u32 c, u32 event) {
    const u32 own = root_id(c, Flavour::shared);
    u32 r = find(ctx, own);
    if (r == 0) r = make(ctx, own);
    set(r, slot, get(c, lpc::slot));
    set(r, team, get(c, lpc::team));
    if (event == 0) {
        set(r, entity, 0u);
        from_entity(ctx, r, c);
        return;
    }
    // A payload longer than its first 48 bytes has an entry at +48, and one longer than 84 a second
    // at +84. The length need not cover an entry whole: its bytes are read wherever they lie in the
    // buffer that holds the payload, and an entry that would reach past that buffer counts as absent.
    const u32 n = get(event, event_length), p = get(event, event_payload);
    const u32 room = payload_room(p, n);
    auto readable = [&](u32 at) { return p != 0 && at + ENTRY_SIZE <= room && guest_clip_len(p, at + ENTRY_SIZE) == at + ENTRY_SIZE; };
    if (n > ENTRY_A && readable(ENTRY_A)) {
        u32 e = p + ENTRY_A;
        if (get(e, evt::controller) != own && n > ENTRY_B && readable(ENTRY_B)) e = p + ENTRY_B;
        from_event_entry(r, e);
    } else {
        set(r, entity, get(c, lpc::entity));
        from_entity(ctx, r, c);
    }
    const u32 key = get(c, lpc::area_hint);
    if (key != 0)
        if (const u32 hud = gcall<entry::hud_record_for_object>(ctx, own))
            if (gcall<entry::notify_ch4_contains>(ctx, hud, key, HINT_GROUP) != 0) gcall<entry::notify_dismiss_ch4>(ctx, hud, key, HINT_GROUP);
    set(c, lpc::area_hint, 0u);
}

void write_record(CpuContext& ctx, u32 r, u32 s) {
    for (const u32 off : {id.offset, slot.offset, entity.offset, team.offset, word16.offset}) gcall<entry::stream_write_u32>(ctx, s, rd32(r + off));
    gcall<entry::stream_write_f32>(ctx, s, get(r, ratio_a));
    for (const u32 off : {value1.offset, value2.offset, value3.offset, value4.offset}) gcall<entry::stream_write_u32>(ctx, s, rd32(r + off));
    gcall<entry::stream_write_f32>(ctx, s, get(r, ratio_b));
    for (u32 k = 0; k < CHOICE_WORDS; ++k) gcall<entry::stream_write_u32>(ctx, s, rd32(choices() + 4 * k));
}

// Each of the stream's words into `at + off`: the record's own fields, then the choices.
void read_words(CpuContext& ctx, u32 s, u32 at, u32 choices_at) {
    for (u32 off = slot.offset; off < size; off += 4) gcall<entry::stream_read_u32>(ctx, s, at + off);
    for (u32 k = 0; k < CHOICE_WORDS; ++k) gcall<entry::stream_read_u32>(ctx, s, choices_at + 4 * k);
}

bool room_for_another() {
    const i32 limit = std::clamp(entry::player_limit.get(), 0, MOST_PLAYERS);
    return (i32)get(table(), idtab::count) < limit;
}

void read_record(CpuContext& ctx, u32 s) {
    GuestFrame frame(ctx, size + 4 * CHOICE_WORDS);
    const u32 scratch = frame.at(0), scratch_choices = frame.at(size);
    const u32 key = stream_word_in(ctx, s, scratch);
    u32 r = find(ctx, key);
    if (r == 0 && room_for_another()) r = make(ctx, key);
    if (r == 0) {
        // No record to take it (the table holds as many as the session has players): the words are read
        // all the same so the stream stays in step, and dropped.
        read_words(ctx, s, scratch, scratch_choices);
        return;
    }
    // Slot 0 alone has local choices: another slot's ten words are read and dropped.
    read_words(ctx, s, scratch, scratch_choices);
    for (u32 off = slot.offset; off < size; off += 4) wr32(r + off, rd32(scratch + off));
    if (get(r, slot) == 0)
        for (u32 k = 0; k < CHOICE_WORDS; ++k) wr32(choices() + 4 * k, rd32(scratch_choices + 4 * k));
    gcall<entry::choices_apply_to_mode_table>(ctx, get(r, slot));
}

// The first live record of `slot_index` in bucket order, under a walk of the table (removals
// meanwhile only mark; the last walk out purges them).
u32 find_by_slot(CpuContext& ctx, u32 slot_index) {
    const u32 t = table();
    set(t, idtab::walks, get(t, idtab::walks) + 1);
    IdIter it{t, 0, 0};
    id_table_iter_step(it, false, Flavour::game);
    u32 found = 0;
    LoopBound bound("slot status walk", TABLE_WALK_LIMIT);
    for (; it.node != 0; id_table_iter_step(it, false, Flavour::game)) {
        bound.step();
        const u32 r = get(it.node, idnode::item);
        if (get(r, slot) == slot_index) {
            found = r;
            break;
        }
    }
    const u32 walks = get(t, idtab::walks) - 1;
    set(t, idtab::walks, walks);
    if (walks == 0) id_table_purge_deleted(ctx, t);
    return found;
}

void clear(CpuContext& ctx) {
    const u32 t = table();
    IdIter it{t, 0, 0};
    id_table_iter_step(it, false, Flavour::game);
    LoopBound bound("slot status clear", TABLE_WALK_LIMIT);
    while (it.node != 0) {
        bound.step();
        const u32 r = get(it.node, idnode::item);
        id_table_iter_step(it, false, Flavour::game);
        gcall<entry::status_table_remove>(ctx, t, r);
        gcall<entry::cxx_operator_delete>(ctx, r);
    }
}
}  // namespace

// a0 controller, a1 event message or 0: its record made when missing, then filled.
GUEST_REGION(status_record_refresh, 0x089FE7F8, 0x089FE840, 0x089FE8C0, 0x089FE8F4, 0x089FE954, 0x089FE990, 0x089FE9E0) {
    using L = status_record_refresh_label;
    switch (const L at = GUEST_LABEL(status_record_refresh)) {
    case L::at_089FE7F8:
        break;
    case L::at_089FE840:
    case L::at_089FE8C0:
    case L::at_089FE8F4:
    case L::at_089FE954:
    case L::at_089FE990:
    case L::at_089FE9E0:
        label_fatal(ctx, at);
    }
    refresh(ctx, ctx.a0(), ctx.a1());
}

// a0 record, a1 stream: its 84-byte stream form.
GUEST_FUNCTION(status_record_write, 0x089FF008) { write_record(ctx, ctx.a0(), ctx.a1()); }

// a0 stream: one record in stream form, into the record of its id.
GUEST_REGION(status_record_read, 0x089FF120, 0x089FF238) {
    using L = status_record_read_label;
    switch (GUEST_LABEL(status_record_read)) {
    case L::at_089FF120:
        read_record(ctx, ctx.a0());
        break;
    case L::at_089FF238:  // the epilogue: the record is stored, nothing is left to do
        break;
    }
}

// a0 slot index; v0 its record, or 0.
GUEST_REGION(spawn_slot_get, 0x089FED84, 0x089FEEB0, 0x089FEED0, 0x089FEED8, 0x089FEEF8, 0x089FEF94, 0x089FEFB4, 0x089FEFBC) {
    using L = spawn_slot_get_label;
    switch (const L at = GUEST_LABEL(spawn_slot_get)) {
    case L::at_089FED84:
        break;
    case L::at_089FEEB0:
    case L::at_089FEED0:
    case L::at_089FEED8:
    case L::at_089FEEF8:
    case L::at_089FEF94:
    case L::at_089FEFB4:
    case L::at_089FEFBC:
        label_fatal(ctx, at);
    }
    ctx.v0() = find_by_slot(ctx, ctx.a0());
}

// Every record out of the table and deleted.
GUEST_REGION(spawner_service_stop, 0x089FECC4, 0x089FED30) {
    using L = spawner_service_stop_label;
    switch (GUEST_LABEL(spawner_service_stop)) {
    case L::at_089FECC4:
        clear(ctx);
        break;
    case L::at_089FED30:  // the epilogue: every record is gone
        break;
    }
}
