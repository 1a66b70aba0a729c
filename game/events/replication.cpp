// The host's events travel in the session record. Each record the host writes carries the
// scores and the event at the head of its queue, which stays there for four records before the
// next one's turn comes. A receiving machine shows an event it has not seen (its number tells)
// on the display of each of its players, makes a marker for its own scorer and stores the scores.
#include "game/engine/entries.h"
#include "game/events/events.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameplay/entries.h"
#include "game/hud/entries.h"
#include "game/sectors/entries.h"
#include "game/math/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/players/entries.h"
#include "game/players/local_controller.h"

namespace {
constexpr i16 RESEND_RECORDS = 3;
constexpr u32 TEXT_GROUP = 0x8F1639D0u;
constexpr u32 TEXT_UNITS = 100;
constexpr u16 TYPE_PLAYER = 0x8002;
constexpr i32 TYPE_NO_DISPLAY = 5;
constexpr u32 PLAYER_WORD_FLAGS = 88, PLAYER_SIDE = 120;
constexpr u32 PLAYER_HIDES_EVENTS = 1u << 1;
constexpr u32 KIND_OWN_SIDE = 5, KIND_OTHER_SIDE = 6;

// The event part of the session record.
namespace evrec {
constexpr Field<u32, 60> hash;
constexpr Field<u32, 64> second_id;
constexpr Field<u32, 68> first_id;
constexpr Field<u8, 72> side;
constexpr Field<u16, 74> second_type;
constexpr u32 scores = 76;
constexpr Field<u32, 80> seq;
constexpr Field<float, 84> stamp;
}  // namespace evrec

void announce(CpuContext& ctx, u32 r, u32 def, u32 player) {
    const u32 second = get(r, evrec::second_id);
    const u32 second_name =
        second != OBJECT_ID_NONE ? gcall<entry::object_display_name>(ctx, second, u32{get(r, evrec::second_type)}, get(r, evrec::stamp)) : 0u;
    const u32 first_name = gcall<entry::display_text_select>(ctx, player, entry::event_player_name_scale.get());
    const u32 text = gcall<entry::event_text_format>(ctx, def, first_name, second_name);
    const u32 player_side = rd32(player + PLAYER_SIDE);
    IdLiveWalk walk(ctx, entry::global_id_table, true, Flavour::shared);
    for (u32 o = walk.next(); o != 0; o = walk.next()) {
        const u32 panel = gcall<entry::hud_record_for_object>(ctx, root_id(o, Flavour::shared));
        if (text == 0 || panel == 0) continue;
        const u32 kind = gcall<entry::team_to_side>(ctx, get(o, lpc::team)) == player_side ? KIND_OWN_SIDE : KIND_OTHER_SIDE;
        gcall<entry::hud_notify>(ctx, panel, kind, text, 1u, 0.0f);
    }
}
}  // namespace

// a0 session record: the event part (+60 to +87).
GUEST_REGION(session_extra_fill, 0x08B4A490, 0x08B4A538) {
    using L = session_extra_fill_label;
    switch (const L at = GUEST_LABEL(session_extra_fill)) {
    case L::at_08B4A490:
        break;
    case L::at_08B4A538:  // the empty-queue path, with the record in a register not described
        label_fatal(ctx, at);
    }
    const u32 r = ctx.a0(), q = entry::event_queue;
    const u32 e = get(q, pqueue::front);
    if (e == 0) {
        set(r, evrec::first_id, OBJECT_ID_NONE);
        entry::event_resend_countdown.set(RESEND_RECORDS);
        set(r, evrec::seq, 0u);
        set(r, evrec::hash, 0u);
        set(r, evrec::second_id, OBJECT_ID_NONE);
        return;
    }
    const u32 ev = e + qelem::event;
    set(r, evrec::seq, get(ev, gevent::seq));
    set(r, evrec::side, (u8)get(ev, gevent::side));
    set(r, evrec::first_id, get(ev, gevent::first_id));
    set(r, evrec::second_id, get(ev, gevent::second_id));
    set(r, evrec::second_type, get(ev, gevent::second_type));
    set(r, evrec::hash, get(ev, gevent::hash));
    set(r, evrec::stamp, get(ev, gevent::stamp));
    gcall<entry::vfpu_block_copy>(ctx, r + evrec::scores, gevent::score0.at(ev), 4u);
    if (get(q, pqueue::queued) < 2) return;  // a lone event goes out in every record
    const i16 left = (i16)(entry::event_resend_countdown.get() - 1);
    entry::event_resend_countdown.set(left);
    if (left < 0) {
        gcall<entry::pool_queue_pop_front>(ctx, q);
        entry::event_resend_countdown.set(RESEND_RECORDS);
    }
}

// a0 session record. The record's side byte plays no part here: the event is looked up by its
// hash, its scorer by the first id.
GUEST_REGION(session_extra_apply, 0x08B4B0A8, 0x08B4B0E8, 0x08B4B1B8, 0x08B4B1CC, 0x08B4B38C, 0x08B4B3F4, 0x08B4B414, 0x08B4B41C) {
    using L = session_extra_apply_label;
    switch (const L at = GUEST_LABEL(session_extra_apply)) {
    case L::at_08B4B0A8:
        break;
    // Inside the display, the player walk and the marker test: their registers are not described.
    case L::at_08B4B0E8:
    case L::at_08B4B1B8:
    case L::at_08B4B1CC:
    case L::at_08B4B38C:
    case L::at_08B4B3F4:
    case L::at_08B4B414:
    case L::at_08B4B41C:
        label_fatal(ctx, at);
    }
    const u32 r = ctx.a0();
    const u32 seq = get(r, evrec::seq);
    if (seq > entry::event_seq_received.get()) {
        entry::event_seq_received.set(seq);
        const u32 def = gcall<entry::event_def_find>(ctx, get(r, evrec::hash));
        const u32 scorer = get(r, evrec::first_id);
        const u32 player = def != 0 && scorer != OBJECT_ID_NONE
                               ? gcall<entry::id_table_find_vbase12_p>(ctx, u32{entry::player_replica_table}, scorer, 1u)
                               : 0u;
        if (player != 0) {
            if (get(def, evdef::text_ref) != 0 && entry::session_game_type.get() != TYPE_NO_DISPLAY) {
                const u32 local = gcall<entry::id_table_find_d>(ctx, u32{entry::global_id_table}, gcall<entry::net_local_id>(ctx), 1u);
                if (local == 0) return;  // this machine has no player object yet: nothing more
                if (get(r, evrec::second_type) == TYPE_PLAYER || (rd32(player + PLAYER_WORD_FLAGS) & PLAYER_HIDES_EVENTS) == 0 ||
                    get(def, evdef::show) != 0)
                    announce(ctx, r, def, player);
            }
            const u32 local = gcall<entry::net_local_id>(ctx);
            const u32 last = local + (u32)entry::local_player_count.get() - 1;
            if (local <= scorer && scorer <= last && get(r, evrec::second_id) != OBJECT_ID_NONE)
                gcall<entry::score_marker_create>(ctx, def, r);
        }
    }
    if (seq != 0 && seq >= entry::event_seq_received.get()) wr32(entry::side_scores_local, rd32(r + evrec::scores));
}

// a0 definition, a1 first name, a2 second name: v0 the announcement text (event_text_buffer).
GUEST_REGION(event_text_format, 0x08B49C14, 0x08B49CC8, 0x08B49D04) {
    using L = event_text_format_label;
    switch (const L at = GUEST_LABEL(event_text_format)) {
    case L::at_08B49C14:
        break;
    case L::at_08B49CC8:  // the two final formats
    case L::at_08B49D04:
        label_fatal(ctx, at);
    }
    const u32 def = ctx.a0(), first = ctx.a1(), second = ctx.a2();
    const u32 g = (u32)entry::game_type.get();
    const i32 tp = g < GAME_TYPES ? def_side_points(def, g) : 0;  // a game type past the table has none
    const u32 text = gcall<entry::named_table_lookup>(ctx, TEXT_GROUP, get(def, evdef::text_ref));
    const u32 out = entry::event_text_buffer;
    {
        GuestFrame frame(ctx, 2 * TEXT_UNITS);
        const u32 buf = frame.at(0);
        wr16(buf, 0);
        if (text != 0) gcall<entry::text_printf_alt>(ctx, buf, text, TEXT_UNITS, 1u, first, second);
        if (tp == 0 || tp == 0x7FFF || tp == -0x8000) gcall<entry::text_printf_alt>(ctx, out, u32{entry::event_text_plain_format}, TEXT_UNITS, 1u, buf);
        else if (tp > 0) gcall<entry::text_printf_alt>(ctx, out, u32{entry::event_text_gain_format}, TEXT_UNITS, 1u, (u32)tp, buf);
        else gcall<entry::text_printf_alt>(ctx, out, u32{entry::event_text_loss_format}, TEXT_UNITS, 1u, (u32)tp, buf);
    }
    ctx.v0() = out;
}
