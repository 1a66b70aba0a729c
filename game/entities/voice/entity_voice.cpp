// The entity voice lines. Every controllable entity owns a small voice object that plays the
// lines other machines ask for (message 0x809D). A line plays only while the module is on, the
// entity is alive and active, some player can hear it, no other stream plays and it was not
// asked for lately; a percentage roll of its sound then decides. The recent lines are kept in a
// list that ages by the game's frame delta, so a line that lost its roll is not tried again at
// once. The whole game has room for a single voice stream at once.
#include <bit>
#include <cmath>
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/events/entries.h"
#include "game/events/events.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/entities/voice/entries.h"
#include "game/gameplay/entries.h"
#include "game/sectors/containers.h"
#include "game/libcxx/entries.h"
#include "game/math/dlist.h"
#include "game/math/game_rng.h"
#include "game/math/geometry.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/platform/entries.h"
#include "game/players/local_controller.h"
#include "game/session/snapshot/entries.h"
#include "game/sound/cueplay/cue_records.h"
#include "game/sound/cueplay/entries.h"
#include "game/sound/cues/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
namespace voice {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> owner;
constexpr Field<u8, 8> playing;
constexpr Field<i32, 12> handle;
constexpr u32 size = 16;
static_assert(fields_fit(size, vtable, owner, playing, handle));
}  // namespace voice
// What message 0x809D asks for.
namespace request {
constexpr Field<u32, 0> hash;
constexpr Field<u32, 4> word;  // bit 0: the hash names a property of the owner's definition
constexpr u32 BY_PROPERTY = 1u;
}  // namespace request
// A remembered line.
namespace heard {
constexpr Field<float, 0> left;
constexpr Field<u32, 4> key;
constexpr Field<u32, 8> hash;
constexpr u32 size = 12;
static_assert(fields_fit(size, left, key, hash));
}  // namespace heard
// The owner as the voice reads it: through its two virtual bases and its own slots.
constexpr u32 ID_BASE_BACK = 16, LIFE_BASE_BACK = 12;
constexpr Field<u32, 4> base_id;
constexpr Field<u16, 8> base_type;
constexpr Field<u32, 12> base_def_name;
constexpr Field<u32, 16> base_def_type;
constexpr Field<float, 84> base_health;
constexpr VOff ACTIVE_SLOT = 0x38_vb;
constexpr VOff TEAM_SLOT = 0x58_vb;
constexpr VOff POSITION_SLOT = 0x13C_vb;
constexpr u16 TYPE_FLYER = 0x8004;
// The first entry's answer whether it is a sound it can play.
constexpr VOff ENTRY_READY_SLOT = 0x08_vb;
constexpr u32 CHANCE_SURE = 100;
constexpr i32 NO_HANDLE = -1;
constexpr i32 GAME_TYPE_SILENT = 4;
constexpr u32 NO_ID = 999;

u32 base_of(u32 obj, u32 back) { return obj + rd32(get(obj, voice::vtable) - back); }
u32 id_base(u32 owner) { return base_of(owner, ID_BASE_BACK); }
bool owner_is_flyer(u32 owner) { return get(id_base(owner), base_type) == TYPE_FLYER; }
Vec3 owner_position(CpuContext& ctx, u32 e) { return vec3_at(gcall_virtual(ctx, e, POSITION_SLOT)); }

void stream_done(u32 v) {
    set(v, voice::playing, u8{0});
    set(v, voice::handle, NO_HANDLE);
    entry::voice_stream_busy.set(0);
}

// The controlled entity of a player object, in the flyer table (removed ones skipped), or 0.
u32 flyer_of(u32 player) {
    const u32 id = get(player, lpc::entity);
    return id == NO_ID ? 0u : id_table_find(entry::flyer_table, id, true, Flavour::id_vbase);
}

u32 history_find(u32 hash, u32 key) {
    u32 n = get(u32{entry::voice_history}, dlist::head);
    for (u32 i = 0; n != 0 && i < DLIST_WALK_LIMIT; ++i, n = get(n, dlist_node::next)) {
        const u32 e = get(n, dlist_node::value);
        if (get(e, heard::hash) == hash && get(e, heard::key) == key) return e;
    }
    return 0;
}

void history_clear(CpuContext& ctx) {
    const u32 list = entry::voice_history;
    dlist_delete_values(ctx, list);
    entry::voice_enabled.set(0);
}

void level_start() {
    entry::voice_stream_busy.set(0);
    if (entry::session_game_type.get() != GAME_TYPE_SILENT) entry::voice_enabled.set(1);
}

void destroy(CpuContext& ctx, u32 v) {
    set(v, voice::vtable, u32{entry::voice_vtable});
    if (get(v, voice::handle) == NO_HANDLE) return;
    if (gcall<entry::sound_stream_status>(ctx, (u32)get(v, voice::handle)) != 0)
        gcall<entry::sound_stream_release>(ctx, voice::handle.at(v));
    else
        gcall<entry::sound_stream_detach>(ctx, voice::handle.at(v));
    entry::voice_stream_busy.set(0);
    set(v, voice::handle, NO_HANDLE);
}
}  // namespace

// a0 voice, a1 owner: idle, no stream.
GUEST_FUNCTION(sound_stream_holder_init, 0x08B4CEBC) {
    const u32 v = ctx.a0();
    set(v, voice::vtable, u32{entry::voice_vtable});
    set(v, voice::owner, ctx.a1());
    set(v, voice::playing, u8{0});
    set(v, voice::handle, NO_HANDLE);
}

// a0 voice: a stream still playing is stopped, a finished one given back.
GUEST_REGION(entity_voice_destroy, 0x08B4CEDC, 0x08B4CF24) {
    using L = entity_voice_destroy_label;
    switch (const L at = GUEST_LABEL(entity_voice_destroy)) {
    case L::at_08B4CEDC: break;
    case L::at_08B4CF24: label_fatal(ctx, at);
    }
    destroy(ctx, ctx.a0());
}

GUEST_REGION(entity_voice_delete, 0x08B4CF50, 0x08B4CF98) {
    using L = entity_voice_delete_label;
    switch (const L at = GUEST_LABEL(entity_voice_delete)) {
    case L::at_08B4CF50: break;
    case L::at_08B4CF98: label_fatal(ctx, at);
    }
    const u32 v = ctx.a0();
    destroy(ctx, v);
    gcall<entry::cxx_operator_delete>(ctx, v);
}

GUEST_IMAGE_SLOT(voice_vtable, 0x00, entity_voice_destroy)
GUEST_IMAGE_SLOT(voice_vtable, 0x04, entity_voice_delete)

// a1 hash, a2 key: v0 the remembered line, or 0.
GUEST_REGION(voice_history_find, 0x08B4CFCC, 0x08B4D038) {
    using L = voice_history_find_label;
    switch (const L at = GUEST_LABEL(voice_history_find)) {
    case L::at_08B4CFCC: break;
    case L::at_08B4D038: label_fatal(ctx, at);
    }
    ctx.v0() = history_find(ctx.a1(), ctx.a2());
}

GUEST_FUNCTION(voice_history_contains, 0x08B4D05C) { ctx.v0() = history_find(ctx.a1(), ctx.a2()) != 0 ? 1u : 0u; }

// a0 voice, a1 address of a hash word: the word becomes the reference the owner's definition
// holds under that property name (0 without one).
GUEST_FUNCTION(voice_def_ref, 0x08B4D07C) {
    const u32 base = id_base(get(ctx.a0(), voice::owner)), at = ctx.a1();
    u32 def = 0;
    {
        GuestFrame frame(ctx, 8);
        gcall<entry::registry_find>(ctx, get(base, base_def_type), get(base, base_def_name), frame.at(0));
        def = rd32(frame.at(0));
    }
    wr32(at, gcall<entry::param_get_ref>(ctx, def, rd32(at), 0u));
}

// a0 voice, a1 parameters: v0 1 when some player hears the owner (its own player always; any
// player in a flyer for a flyer's line; else one close enough, from its entity or the view).
GUEST_REGION(voice_audible, 0x08B4D0D4, 0x08B4D25C, 0x08B4D2DC, 0x08B4D2F8, 0x08B4D3FC, 0x08B4D41C, 0x08B4D424, 0x08B4D444, 0x08B4D518, 0x08B4D538, 0x08B4D540) {
    using L = voice_audible_label;
    switch (const L at = GUEST_LABEL(voice_audible)) {
    case L::at_08B4D0D4: break;
    case L::at_08B4D25C:
    case L::at_08B4D2DC:
    case L::at_08B4D2F8:
    case L::at_08B4D3FC:
    case L::at_08B4D41C:
    case L::at_08B4D424:
    case L::at_08B4D444:
    case L::at_08B4D518:
    case L::at_08B4D538:
    case L::at_08B4D540:  // inside the walk: nothing says what the registers hold
        label_fatal(ctx, at);
    }
    const u32 owner = get(ctx.a0(), voice::owner);
    const float reach = get(ctx.a1(), elparams::distance_b);
    const u32 owner_id = get(id_base(owner), base_id);
    const bool flyer = owner_is_flyer(owner);
    bool heard = false;
    controllers_walk(ctx, entry::global_id_table, [&](u32 p) {
        if (root_id(p, Flavour::shared) == owner_id) {
            heard = true;
            return false;
        }
        if (flyer && flyer_of(p) != 0) heard = true;
        const u32 id = get(p, lpc::entity);
        const u32 e = id == NO_ID ? 0u : gcall<entry::id_table_find_o>(ctx, u32{entry::render_object_table}, id, 1u);
        const Vec3 listener = e != 0 ? owner_position(ctx, e) : vec3_at(entry::view_current.get());
        const Vec3 d = listener - owner_position(ctx, owner);
        if (std::sqrt(dot3(d, d)) < reach) heard = true;
        return true;
    });
    ctx.v0() = heard ? 1u : 0u;
}

// a0 voice: v0 1 when the line matters to someone: for a flyer, a player in a flyer of its side;
// for any other owner, a player who is not in a flyer.
GUEST_REGION(voice_relevant, 0x08B4D58C, 0x08B4D5C0, 0x08B4D65C, 0x08B4D674) {
    using L = voice_relevant_label;
    switch (const L at = GUEST_LABEL(voice_relevant)) {
    case L::at_08B4D58C: break;
    case L::at_08B4D5C0:
    case L::at_08B4D65C:
    case L::at_08B4D674: label_fatal(ctx, at);
    }
    const u32 owner = get(ctx.a0(), voice::owner);
    if (owner == 0) {
        ctx.v0() = 0;
        return;
    }
    const bool flyer = owner_is_flyer(owner);
    const u32 side = flyer ? gcall<entry::team_to_side>(ctx, gcall_virtual(ctx, owner, TEAM_SLOT)) : 0u;
    bool relevant = false;
    controllers_walk(ctx, entry::global_id_table, [&](u32 p) {
        const bool in_flyer = flyer_of(p) != 0;
        if (!flyer) {
            if (!in_flyer) relevant = true;
            return true;
        }
        if (in_flyer && gcall<entry::team_to_side>(ctx, get(p, lpc::team)) == side) {
            relevant = true;
            return false;
        }
        return true;
    });
    ctx.v0() = relevant ? 1u : 0u;
}

// a1 sound definition: v0 its first entry's parameters when that entry is ready, else 0.
GUEST_REGION(voice_entry_params, 0x08B4D6DC, 0x08B4D728) {
    using L = voice_entry_params_label;
    switch (const L at = GUEST_LABEL(voice_entry_params)) {
    case L::at_08B4D6DC: break;
    case L::at_08B4D728: label_fatal(ctx, at);
    }
    const u32 e = gcall<entry::cue_def_element_at>(ctx, ctx.a1(), 0u);
    ctx.v0() = e != 0 && gcall_virtual(ctx, e, ENTRY_READY_SLOT) != 0 ? get(e, cueelem::params) : 0u;
}

GUEST_FUNCTION(voice_history_ttl, 0x08B4D740) {
    const float t = entry::voice_history_time.get();
    ctx.setf(0, t);
    ctx.v0() = std::bit_cast<u32>(t);
}

// a0 voice, a1 request (8 bytes, checked by the message handler).
GUEST_REGION(sound_stream_holder_event, 0x08B4D74C, 0x08B4D7C0, 0x08B4D7C4, 0x08B4D810, 0x08B4D818, 0x08B4D908, 0x08B4D948, 0x08B4D964) {
    using L = sound_stream_holder_event_label;
    switch (const L at = GUEST_LABEL(sound_stream_holder_event)) {
    case L::at_08B4D74C: break;
    case L::at_08B4D7C0:
    case L::at_08B4D7C4:
    case L::at_08B4D810:
    case L::at_08B4D818:
    case L::at_08B4D908:
    case L::at_08B4D948:
    case L::at_08B4D964: label_fatal(ctx, at);
    }
    const u32 v = ctx.a0(), r = ctx.a1();
    const u32 hash = get(r, request::hash), word = get(r, request::word);
    if (entry::voice_enabled.get() == 0 || hash == 0) return;
    const u32 owner = get(v, voice::owner);
    const u32 life = base_of(owner, LIFE_BASE_BACK);
    if (!(get(life, base_health) > 0.0f) || gcall_virtual(ctx, life, ACTIVE_SLOT) == 0) return;
    u32 id = hash;
    if ((word & request::BY_PROPERTY) != 0) {
        GuestFrame frame(ctx, 8);
        wr32(frame.at(0), hash);
        gcall<entry::voice_def_ref>(ctx, v, frame.at(0));
        id = rd32(frame.at(0));
    }
    const u32 def = id != 0 ? gcall<entry::sound_def_find_global>(ctx, id) : 0u;
    if (def == 0) return;
    const u32 params = gcall<entry::voice_entry_params>(ctx, 0u, def);
    if (params == 0) return;
    const bool busy = gcall<entry::sound_stream_count>(ctx) != 0;
    const bool audible = gcall<entry::voice_audible>(ctx, v, params) != 0;
    const u32 key = word >> 1;
    const bool seen = gcall<entry::voice_history_find>(ctx, 0u, hash, key) != 0;
    const bool relevant = gcall<entry::voice_relevant>(ctx, v) != 0;
    const u32 chance = get(def, cuedef::play_chance);
    // The draw is made first: it steps the shared generator even when the line then stays silent.
    const bool rolled = chance == CHANCE_SURE || game_rng_draw(entry::rng_main) % 100 + 1 <= chance;
    if (!audible || entry::voice_stream_busy.get() != 0 || busy || seen || !relevant) return;
    if (rolled) {
        gcall<entry::sound_start_simple>(ctx, def, get(id_base(owner), base_id), voice::handle.at(v));
        set(v, voice::playing, u8{1});
        entry::voice_stream_busy.set(1);
    }
    const u32 e = gcall<entry::cxx_operator_new>(ctx, heard::size);
    set(e, heard::left, entry::voice_history_time.get());
    set(e, heard::key, key);
    set(e, heard::hash, hash);
    dlist_push_front(ctx, entry::voice_history, e);
}

// a0 voice, each frame: a finished stream is given back, a refused one forgotten.
GUEST_REGION(sound_stream_holder_update, 0x08B4DA14, 0x08B4DA54, 0x08B4DA70) {
    using L = sound_stream_holder_update_label;
    switch (const L at = GUEST_LABEL(sound_stream_holder_update)) {
    case L::at_08B4DA14: break;
    case L::at_08B4DA54:
    case L::at_08B4DA70: label_fatal(ctx, at);
    }
    if (entry::voice_enabled.get() == 0) return;
    const u32 v = ctx.a0();
    if (get(v, voice::handle) != NO_HANDLE && gcall<entry::sound_stream_status>(ctx, (u32)get(v, voice::handle)) == 0) {
        gcall<entry::sound_stream_detach>(ctx, voice::handle.at(v));
        stream_done(v);
    }
    if (get(v, voice::playing) != 0 && get(v, voice::handle) == NO_HANDLE) stream_done(v);
}

// Once a frame: the remembered lines age by the frame delta; those past their time go.
GUEST_REGION(late_counters_frame, 0x08B4DAAC, 0x08B4DAEC, 0x08B4DB78, 0x08B4DBA4, 0x08B4DBCC) {
    using L = late_counters_frame_label;
    switch (const L at = GUEST_LABEL(late_counters_frame)) {
    case L::at_08B4DAAC: break;
    case L::at_08B4DAEC:
    case L::at_08B4DB78:
    case L::at_08B4DBA4:
    case L::at_08B4DBCC: label_fatal(ctx, at);
    }
    const u32 list = entry::voice_history;
    if (entry::voice_enabled.get() == 0) return;
    const float dt = entry::game_delta.get();
    u32 n = get(list, dlist::head);
    for (u32 i = 0; n != 0 && i < DLIST_WALK_LIMIT; ++i) {
        const u32 next = get(n, dlist_node::next), e = get(n, dlist_node::value);
        const float left = get(e, heard::left) - dt;
        set(e, heard::left, left);
        if (left < 0.0f) {
            dlist_unlink_node(ctx, list, n);
            gcall<entry::cxx_operator_delete>(ctx, e);
        }
        n = next;
    }
}

// Level end: every remembered line goes and the module switches off.
GUEST_REGION(late_counters_release, 0x08B4DBF8, 0x08B4DC30, 0x08B4DC58) {
    using L = late_counters_release_label;
    switch (const L at = GUEST_LABEL(late_counters_release)) {
    case L::at_08B4DBF8: break;
    case L::at_08B4DC30:
    case L::at_08B4DC58: label_fatal(ctx, at);
    }
    history_clear(ctx);
}

// Level start: no stream plays, and the module is on except in game type 4.
GUEST_FUNCTION(late_counters_clear, 0x08B4DCC4) { level_start(); }

// The history emptied, then as at a level start.
GUEST_FUNCTION(late_counters_reset, 0x08B4DCF0) {
    history_clear(ctx);
    level_start();
}

// The module's console switch, under the image's name (it changes nothing here). Of the three
// late-object registrations of the server commands' set-up this is the second.
GUEST_REGION(late_objects_b_register_console, 0x08B4DD14, 0x08B4DD4C) {
    using L = late_objects_b_register_console_label;
    switch (const L at = GUEST_LABEL(late_objects_b_register_console)) {
    case L::at_08B4DD14: break;
    case L::at_08B4DD4C: label_fatal(ctx, at);
    }
    if (gcall<entry::console_has>(ctx, u32{entry::voice_console_name}) == 0)
        gcall<entry::console_add_bool>(ctx, u32{entry::voice_console_name}, entry::voice_console_flag.addr, 1u, 0u);
}

GUEST_STATIC_INIT(voice_file_statics, 0x08B4DD68, 0x08B4DF00, 0x08B4DF20, 0x08B4DEE8) {
    late_list_file_statics(ctx, construct, entry::voice_history, entry::line_colours, entry::line_colour_scale.get());
}
