// The board's voice lines: the queue that holds them (pushing, the frame step that plays its
// head, the removals), the player of a sound into the handle word a caller keeps, and the cues that
// choose a line for an event of the board from their tables.
#include "game/teams/control/voice.h"
#include <array>
#include <vector>
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/math/game_rng.h"
#include "game/objects/objects.h"
#include "game/replicated/base/replicated.h"
#include "game/replicated/graph/entries.h"
#include "game/replicated/graph/graph.h"
#include "game/sound/entries.h"
#include "game/sound/cueplay/entries.h"
#include "game/sound/cues/entries.h"
#include "game/sound/manager/entries.h"
#include "game/teams/board/board.h"
#include "game/teams/board/entries.h"
#include "game/teams/control/entries.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr u32 LISTENERS = voice::TEAM_CODES;
constexpr u32 ASSET_ROWS = 12, ASSET_COLUMNS = 5, ASSET_EVENTS = 3;

u32 queue() { return entry::voice_queue; }
u32 line(const GuestVar<u32>& table, u32 index) { return rd32(table.get() + 4 * index); }
// The variant of a cue with `n` of them: one step of the game's generator.
u32 variant(u32 n) { return game_rng_below(entry::rng_main, n); }
u32 not_own(u32 listener, u32 acting) { return listener != acting ? 1u : 0u; }

void pop(u32 q) {
    set(q, vqueue::count, get(q, vqueue::count) - 1);
    set(q, vqueue::head, (get(q, vqueue::head) + 1) % vqueue::CAPACITY);
}

// A line with no start delay and no deadline that a partial flush may remove.
void queue_line(CpuContext& ctx, u32 id, float wait) {
    gcall<entry::voice_queue_push>(ctx, id, 0u, 1u, 1u, 0.0f, wait);
}

// The stream of `id`'s definition, or -1 when it has none or nothing starts.
i32 stream_start(CpuContext& ctx, u32 id) {
    const u32 def = gcall<entry::sound_def_find_global>(ctx, id);
    if (def == 0) return -1;
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), static_cast<u32>(-1));
    gcall<entry::sound_start_simple>(ctx, def, voice::NO_OBJECT, frame.at(0));
    return static_cast<i32>(rd32(frame.at(0)));
}
}  // namespace

// Its one call is the partial flush it may run first: the deadline's clock is a word it reads.
GUEST_ENTRY_RULE(voice_queue_push, calls voice_queue_flush)
// a0 voice id, a1 flush the removable lines first, a2 removable, a3 no deadline (low bytes),
// f12 start delay, f13 the longest the line may wait: queued at the tail unless ten are waiting.
GUEST_FUNCTION_ENTRY_UNKNOWN(voice_queue_push) {
    const u32 id = ctx.a0();
    const bool flush = (ctx.a1() & 0xFFu) != 0, removable = (ctx.a2() & 0xFFu) != 0,
               no_deadline = (ctx.a3() & 0xFFu) != 0;
    const float delay = ctx.getf(12), wait = ctx.getf(13);
    if (flush) gcall<entry::voice_queue_flush>(ctx, 0u);
    const u32 q = queue();
    if (get(q, vqueue::count) >= vqueue::CAPACITY) return;
    const u32 e = vqueue::entry_at(q, get(q, vqueue::tail));
    set(e, vline::id, id);
    set(e, vline::handle, -1);
    set(e, vline::delay, delay);
    set(e, vline::start, 0.0f);
    set(e, vline::deadline, entry::game_time.get() + wait);
    set(e, vline::flags, (no_deadline ? vline::NO_DEADLINE : 0u) | (removable ? vline::REMOVABLE : 0u));
    set(q, vqueue::count, get(q, vqueue::count) + 1);
    set(q, vqueue::tail, (get(q, vqueue::tail) + 1) % vqueue::CAPACITY);
}

// One frame of the queue: the head line waits for its start, plays, and leaves once its stream
// is done (or at once when its deadline passed before it started). Its calls: the playing line's
// status and release, then the start of a waiting one.
GUEST_ENTRY_RULE(voice_queue_update, calls sound_stream_status sound_stream_release voice_stream_start)
GUEST_FUNCTION_ENTRY_UNKNOWN(voice_queue_update) {
    const u32 q = queue();
    if (get(q, vqueue::count) == 0) return;
    const u32 e = vqueue::entry_at(q, get(q, vqueue::head));
    const u32 flags = get(e, vline::flags);
    if (flags & vline::PLAYING) {
        if (gcall<entry::sound_stream_status>(ctx, static_cast<u32>(get(e, vline::handle))) != 0) return;
        gcall<entry::sound_stream_release>(ctx, vline::handle.at(e));
        pop(q);
        return;
    }
    const float now = entry::game_time.get();
    if (!(flags & vline::STARTED)) {
        set(e, vline::start, now + get(e, vline::delay));
        set(e, vline::flags, get(e, vline::flags) | vline::STARTED);
    }
    if (!(flags & vline::NO_DEADLINE) && get(e, vline::deadline) <= now) {
        pop(q);
        return;
    }
    if (now > get(e, vline::start)) {
        set(e, vline::handle, static_cast<i32>(gcall<entry::voice_stream_start>(ctx, get(e, vline::id))));
        set(e, vline::flags, get(e, vline::flags) | vline::PLAYING);
    }
}

// a0 queue, a1 what to do with a removed line, a2 which lines go (both called with the line):
// the lines that stay keep their order in a ring that starts again at its first slot.
GUEST_FUNCTION_ENTRY_UNKNOWN(voice_queue_remove_if) {
    const u32 q = ctx.a0(), on_remove = ctx.a1(), predicate = ctx.a2();
    std::vector<std::array<u32, vline::size / 4>> kept;
    const u32 head = get(q, vqueue::head), count = get(q, vqueue::count);
    for (u32 i = 0; i < count && i < vqueue::CAPACITY; ++i) {
        const u32 e = vqueue::entry_at(q, (head + i) % vqueue::CAPACITY);
        if (gcall_addr(ctx, predicate, e) & 0xFFu) {
            gcall_addr(ctx, on_remove, e);
            continue;
        }
        std::array<u32, vline::size / 4> words{};
        for (u32 w = 0; w < words.size(); ++w) words[w] = rd32(e + 4 * w);
        kept.push_back(words);
    }
    for (u32 i = 0; i < kept.size(); ++i)
        for (u32 w = 0; w < kept[i].size(); ++w) wr32(vqueue::entry_at(q, i) + 4 * w, kept[i][w]);
    set(q, vqueue::head, 0u);
    set(q, vqueue::count, static_cast<u32>(kept.size()));
    set(q, vqueue::tail, static_cast<u32>(kept.size()) % vqueue::CAPACITY);
}
// The removal's two halves for the flushes (a0 the line).
GUEST_FUNCTION_ENTRY_UNKNOWN(voice_line_release) { gcall<entry::sound_stream_release>(ctx, vline::handle.at(ctx.a0())); }
GUEST_FUNCTION_ENTRY_UNKNOWN(voice_line_any) { ctx.v0() = 1; }
GUEST_FUNCTION_ENTRY_UNKNOWN(voice_line_removable) { ctx.v0() = (get(ctx.a0(), vline::flags) & vline::REMOVABLE) != 0; }

// The hub's board opening flushes the whole queue with its third of nine calls.
GUEST_ENTRY_RULE(voice_queue_flush, call turn_hub_enter_map 3, call turn_hub_enter_map -7)
// a0 all (low byte): every line goes, or only the removable ones; their streams are released.
GUEST_FUNCTION_ENTRY_UNKNOWN(voice_queue_flush) {
    const bool all = (ctx.a0() & 0xFFu) != 0;
    gcall<entry::voice_queue_remove_if>(ctx, queue(), entry::voice_line_release.addr,
                                        all ? entry::voice_line_any.addr : entry::voice_line_removable.addr);
}

// a0 voice id: v0 the handle of its stream, -1 when none starts (the global definition look-up,
// then the simple start).
GUEST_ENTRY_RULE(voice_stream_start, calls sound_def_find_global sound_start_simple)
GUEST_FUNCTION_ENTRY_UNKNOWN(voice_stream_start) { ctx.v0() = static_cast<u32>(stream_start(ctx, ctx.a0())); }

// a0 sound id, a1 the caller's handle word or 0: what the word played stops at once and the
// sound plays into it. Its calls: the default bank's look-up, the stop and the start.
GUEST_ENTRY_RULE(slot_sound_play, calls sound_play_id sound_stop sound_play_def)
GUEST_FUNCTION_ENTRY_UNKNOWN(slot_sound_play) {
    const u32 slot = ctx.a1();
    const u32 def = gcall<entry::sound_play_id>(ctx, ctx.a0(), 0u);
    if (def == 0) return;
    if (slot != 0 && static_cast<i32>(rd32(slot)) != -1) gcall<entry::sound_stop>(ctx, slot, 0.0f);
    gcall<entry::sound_play_def>(ctx, def, slot, entry::voice_slot_play_position.get(), entry::voice_slot_play_volume.get(),
                                 entry::voice_slot_play_distance.get());
}

// ---- The cues -----------------------------------------------------------------------------------
// Every table has rows for the listeners 0 to 3 only; a cue for another listener says nothing.

// a0 team code: the team's own line, one of six.
GUEST_FUNCTION_ENTRY_UNKNOWN(voice_cue_team) {
    const u32 team = ctx.a0();
    const u32 drawn = variant(6);  // drawn whatever the code
    const u32 index = team * 6 + drawn;
    if (index >= LISTENERS * 6) return;
    queue_line(ctx, line(entry::voice_team_lines, index), entry::voice_team_wait.get());
}
// a0 acting team, a1 listener: one of five lines, the own team's or the other's.
GUEST_FUNCTION_ENTRY_UNKNOWN(voice_cue_attack) {
    const u32 acting = ctx.a0(), listener = ctx.a1();
    if (listener >= LISTENERS) return;
    const u32 index = (listener * 5 + variant(5)) * 2 + not_own(listener, acting);
    queue_line(ctx, line(entry::voice_attack_lines, index), entry::voice_attack_wait.get());
}
// a0 acting team, a1 listener: one of three lines.
GUEST_FUNCTION_ENTRY_UNKNOWN(voice_cue_reinforce) {
    const u32 acting = ctx.a0(), listener = ctx.a1();
    if (listener >= LISTENERS) return;
    const u32 index = (listener * 3 + variant(3)) * 2 + not_own(listener, acting);
    queue_line(ctx, line(entry::voice_reinforce_lines, index), entry::voice_reinforce_wait.get());
}
// a0 listener, a1 acting team, a2 the second table (low byte): one of three lines.
GUEST_FUNCTION_ENTRY_UNKNOWN(voice_cue_group) {
    const u32 listener = ctx.a0(), acting = ctx.a1();
    const bool second = (ctx.a2() & 0xFFu) != 0;
    if (listener >= LISTENERS) return;
    const u32 index = (listener * 3 + variant(3)) * 2 + not_own(listener, acting);
    queue_line(ctx, line(second ? entry::voice_group_lines_b : entry::voice_group_lines, index), entry::voice_group_wait.get());
}
// a0 asset id, a1 team code, a2 event 0 to 2: the asset's announcement, its own side's or the
// other's (an event 0 of the other side is not announced).
GUEST_FUNCTION_ENTRY_UNKNOWN(voice_cue_asset) {
    const u32 id = ctx.a0(), team = ctx.a1(), event = ctx.a2();
    if (event >= ASSET_EVENTS || id == voice::NO_OBJECT) return;
    const u32 a = id_table_find(entry::team_asset_table, id, true, Flavour::game);
    if (a == 0) return;
    const bool own = get(a, asset::team) == team;
    if (event == 0 && !own) return;
    const u32 row = get(a, asset::cue_row);
    if (row >= ASSET_ROWS) return;
    const u32 column = own ? event : event + 2;
    queue_line(ctx, line(entry::voice_asset_lines, row * ASSET_COLUMNS + column), entry::voice_asset_wait.get());
}

namespace {
// The name keys of the twelve Locations that have their own lines, by their index in the tables.
constexpr u32 VOICED_LOCATIONS[] = {0x2e4a0f, 0x2e7b59, 0x2ebaff, 0x2eef03, 0x2efeb5, 0x2f92f7,
                                    0x30f5bb, 0x32606b, 0x334a98, 0x367c37, 0x37404d, 0x387bc0};
constexpr u32 LOCATION_INDEXES = std::size(VOICED_LOCATIONS);  // also the "no index" answer

u32 location_index(u32 id) {
    if (id == voice::NO_OBJECT) return LOCATION_INDEXES;
    const u32 loc = id_table_find(entry::link_node_logic_table, id, true, rsim::TABLE_FLAVOUR);
    if (loc == 0) return LOCATION_INDEXES;
    const u32 key = get(loc, lnlogic::name_item);
    for (u32 i = 0; i < LOCATION_INDEXES; ++i)
        if (VOICED_LOCATIONS[i] == key) return i;
    return LOCATION_INDEXES;
}

// One of three lines of a Location's own row in a [listener][location][variant] table.
void location_line(CpuContext& ctx, const GuestVar<u32>& table, float wait, u32 id, u32 listener) {
    const u32 index = gcall<entry::location_voice_index>(ctx, id);
    if (listener >= LISTENERS || index == LOCATION_INDEXES) return;
    queue_line(ctx, line(table, (listener * LOCATION_INDEXES + index) * 3 + variant(3)), wait);
}
}  // namespace

// a0 Location id: v0 its row in the location tables, 12 for a Location without lines of its own.
GUEST_FUNCTION_ENTRY_UNKNOWN(location_voice_index) { ctx.v0() = location_index(ctx.a0()); }

// a0 Location id, a1 listener: the Location is occupied.
GUEST_FUNCTION_ENTRY_UNKNOWN(voice_cue_occupy) {
    location_line(ctx, entry::voice_occupy_lines, entry::voice_occupy_wait.get(), ctx.a0(), ctx.a1());
}
// a0 Location id, a1 listener: the Location is captured.
GUEST_FUNCTION_ENTRY_UNKNOWN(voice_cue_capture) {
    location_line(ctx, entry::voice_capture_lines, entry::voice_capture_wait.get(), ctx.a0(), ctx.a1());
}
// a0 Location id, a1 listener: the Location's machine changes team.
GUEST_FUNCTION_ENTRY_UNKNOWN(voice_cue_machine_team) {
    location_line(ctx, entry::voice_machine_team_lines, entry::voice_machine_team_wait.get(), ctx.a0(), ctx.a1());
}
// a0 Location id, a1 acting team, a2 listener: the Location's line for the own team or the other.
GUEST_FUNCTION_ENTRY_UNKNOWN(voice_cue_location) {
    const u32 acting = ctx.a1(), listener = ctx.a2();
    const u32 index = location_index(ctx.a0());
    if (listener >= LISTENERS || index == LOCATION_INDEXES) return;
    queue_line(ctx, line(entry::voice_location_lines, (listener * LOCATION_INDEXES + index) * 2 + not_own(listener, acting)),
               entry::voice_location_wait.get());
}

namespace {
// The upgrade kinds that are announced, by their row in the upgrade table.
constexpr i32 ANNOUNCED_KINDS[] = {2, 3, 5, 6, 8, 9, 104, 102};
// The kinds whose buyer hears a second line, by its column in the second table.
constexpr i32 EXTRA_KINDS[] = {2, 5, 8};
template <std::size_t N>
u32 position_of(const i32 (&kinds)[N], i32 kind) {
    for (u32 i = 0; i < N; ++i)
        if (kinds[i] == kind) return i;
    return N;
}
}  // namespace

// The one cue that may queue twice: its two pushes are all the calls it makes (it draws no
// variant and finds a kind's row without a call), where every other cue pushes once.
GUEST_ENTRY_RULE(voice_cue_upgrade, calls voice_queue_push voice_queue_push)
// a0 kind, a1 buyer, a2 listener: the purchase's line; the buyer's own team hears a second one
// for kinds 2, 5 and 8.
GUEST_FUNCTION_ENTRY_UNKNOWN(voice_cue_upgrade) {
    const i32 kind = static_cast<i32>(ctx.a0());
    const u32 buyer = ctx.a1(), listener = ctx.a2();
    if (buyer >= LISTENERS || listener >= LISTENERS) return;
    const u32 row = position_of(ANNOUNCED_KINDS, kind);
    if (row == std::size(ANNOUNCED_KINDS)) return;
    const float wait = entry::voice_upgrade_wait.get();
    queue_line(ctx, line(entry::voice_upgrade_lines, (listener * 8 + row) * 2 + not_own(listener, buyer)), wait);
    const u32 extra = position_of(EXTRA_KINDS, kind);
    if (listener == buyer && extra != std::size(EXTRA_KINDS))
        queue_line(ctx, line(entry::voice_upgrade_extra_lines, listener * 3 + extra), wait);
}

GUEST_STATIC_INIT(voice_statics) {
    if (!construct) return;
    set(entry::voice_queue, vqueue::head, 0u);
    set(entry::voice_queue, vqueue::tail, 0u);
    set(entry::voice_queue, vqueue::count, 0u);
    store_scaled_colours(entry::voice_colours, entry::voice_colour_scale);
}
