// Sound manager start-up and shutdown: the device, channel, slot and voice tables with their index
// pools, the sound module's records, the ambience player's records, and the mute command.
#include "game/toolkit/toolkit.h"
#include "game/console/entries.h"
#include "game/effects/render/entries.h"
#include "game/engine/entries.h"
#include "game/resources/world/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/libcxx/cxx_new.h"
#include "game/sound/containers/entries.h"
#include "game/sound/cues/cues.h"
#include "game/sound/cueplay/entries.h"
#include "game/sound/cues/entries.h"
#include "game/sound/device/entries.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"
#include "game/sound/manager/manager.h"
#include "game/sound/mixer/entries.h"
#include "game/sound/music/entries.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr i32 NONE = -1;
// Tested by sound_channels_release_auto against a channel's flags word; a channel without this bit
// is left alone there.
constexpr u32 CHANNEL_AUTO_RELEASE = 0x1000;
constexpr u32 RAY_MASK_START = 999;

// The ambience player's records: two 16-byte tracks and two 36-byte decks side by side.
constexpr u32 TRACK_SIZE = 16, DECK_SIZE = 36;
namespace atrack {
constexpr Field<i32, 0> stream;
// track_reset puts -2 here, not NONE, so a cleared key stays distinct from a key of -1.
constexpr Field<i32, 4> key;
constexpr Field<u32, 8> a;
constexpr Field<u32, 12> b;
}  // namespace atrack
namespace adeck {
constexpr Field<i32, 0> stream;
constexpr Field<u32, 8> a;
constexpr Field<u32, 12> b;
constexpr Field<i32, 20> c;
}  // namespace adeck
// The level's ambience words that share the level-name record.
namespace alevel {
constexpr Field<u32, 0> names;  // new[] array
constexpr Field<u32, 4> w4;
constexpr Field<u32, 8> w8;
constexpr Field<u32, 12> default_track;
constexpr Field<float, 16> level;
constexpr Field<u32, 20> group;
}  // namespace alevel
// Stride between zones in the zone array; sound_ambience_shutdown steps by it.
constexpr u32 ZONE_SIZE = 140;
constexpr i32 ZONE_LIMIT = 0x10000;  // more zones than a level file can describe

// There are two tracks and two decks, so i must be 0 or 1; neither helper checks it.
u32 track(u32 i) { return entry::sound_ambience_tracks + TRACK_SIZE * i; }
u32 deck(u32 i) { return entry::sound_ambience_decks + DECK_SIZE * i; }

// Only overwrites the record's four words. It stops no stream, so whatever plays through the track
// has to be stopped by the caller.
void track_reset(u32 t) {
    set(t, atrack::stream, NONE);
    set(t, atrack::key, -2);
    set(t, atrack::a, 0u);
    set(t, atrack::b, 0u);
}

// Clearing the word after the delete makes a second call do nothing, and later null checks see the
// array as gone.
void delete_array_word(CpuContext& ctx, GuestVar<u32> word) {
    if (const u32 p = word.get()) gcall<entry::cxx_operator_delete_array>(ctx, p);
    word.set(0);
}

// Pools are objects rather than plain arrays, so they go through sound_pool_delete and not through
// operator delete[].
void delete_pool_word(CpuContext& ctx, GuestVar<u32> word) {
    if (const u32 p = word.get()) sound_pool_delete(ctx, p);
    word.set(0);
}

// Memory from operator new[] is not cleared, hence the loop. The caller owns the block and frees
// it with operator delete[].
u32 zeroed_bytes(CpuContext& ctx, u32 n) {
    const u32 p = gcall<entry::cxx_operator_new_array>(ctx, n);
    for (u32 i = 0; i < n; ++i) wr8(p + i, 0);
    return p;
}

// The tree header is a fixed record, so it is emptied in place and never freed. Nodes and the
// deferred key array go first, while root and deferred still point at them; zeroing the fields
// afterwards leaves an empty tree that can be filled again.
void registry_tree_clear(CpuContext& ctx) {
    const u32 tree = entry::sound_registry_by_context;
    if (const u32 root = get(tree, ktree::root)) gcall<entry::sound_registry_tree_destroy_nodes>(ctx, tree, root);
    if (const u32 keys = get(tree, ktree::deferred)) gcall<entry::cxx_operator_delete_array>(ctx, keys);
    entry::sound_current_registry.set(0);
    set(tree, ktree::root, 0u);
    set(tree, ktree::count, 0);
    set(tree, ktree::deferred, 0u);
    set(tree, ktree::deferred_count, 0);
}
}  // namespace

// Creates a pool of capacity indexes and then points its vtable at the index stack's. The order
// matters because the vtable word lies inside the object just created. The caller owns the pool
// and ends it with sound_pool_delete.
u32 sound_pool_make(CpuContext& ctx, i32 capacity) {
    const u32 pool = index_pool_create(ctx, capacity);
    set(pool, ipool::vtable, entry::index_stack_vtable);
    return pool;
}

void sound_pool_give_back(CpuContext& ctx, u32 pool, i32 index) { gcall<entry::index_stack_release>(ctx, pool, (u32)index); }

void sound_pool_delete(CpuContext& ctx, u32 pool) { gcall<entry::index_stack_delete>(ctx, pool); }

// Builds the tables from the bottom up: device counts first, then the pools sized from them, then
// voices, streams and music decks, and last the ambience state and the console command.
// sound_shutdown takes the same pieces down.
GUEST_FUNCTION(sound_init, 0x089106FC) {
    const i32 streams = (i32)gcall<entry::snd_stream_slot_count>(ctx);
    entry::sound_stream_id_pool.set(sound_pool_make(ctx, streams));
    // A negative count is taken as 0; cast straight to u32, -1 would ask for 4294967295 bytes.
    entry::sound_stream_playing.set(zeroed_bytes(ctx, streams > 0 ? (u32)streams : 0u));
    entry::sound_group_device_counts.set(zeroed_bytes(ctx, (u32)sslot::COUNT));

    // Both device answers are needed before the low and high pools can be sized below.
    entry::sound_device_channel_count.set((i32)gcall<entry::snd_device_init>(ctx));
    entry::sound_device_split.set((i32)gcall<entry::snd_device_query_zero>(ctx));

    const u32 channels = gcall<entry::cxx_operator_new_array>(ctx, schan::size * (u32)schan::COUNT);
    // Each raw record is reset before the table's address is stored, so the global never points at
    // unset channels.
    for (u32 i = 0; i < (u32)schan::COUNT; ++i) gcall<entry::sound_channel_reset>(ctx, channels + schan::size * i, 0u, (u32)NONE);
    entry::sound_channel_table.set(channels);
    entry::sound_channel_pool.set(sound_pool_make(ctx, schan::COUNT));
    const i32 split = entry::sound_device_split.get();
    entry::sound_device_pool_low.set(sound_pool_make(ctx, split));
    // The two pools together cover the device's channels: with 32 channels and a split of 8, the
    // low pool holds 8 and the high pool 24.
    entry::sound_device_pool_high.set(sound_pool_make(ctx, entry::sound_device_channel_count.get() - split));

    const u32 slots = gcall<entry::cxx_operator_new_array>(ctx, sslot::size * (u32)sslot::COUNT);
    const float factor = entry::sound_slot_start_factor.get(), extra = entry::sound_slot_start_extra.get();
    // Three of the levels start from the same factor and the fourth from its own value; alias -1
    // and name 0 mark a slot with nothing assigned.
    for (u32 i = 0; i < (u32)sslot::COUNT; ++i) {
        const u32 s = slots + sslot::size * i;
        set(s, sslot::alias, NONE);
        set(s, sslot::name, 0u);
        set(s, sslot::pitch, factor);
        set(s, sslot::volume, factor);
        set(s, sslot::third, factor);
        set(s, sslot::fourth, extra);
    }
    entry::sound_group_table.set(slots);

    gcall<entry::sound_voices_init>(ctx);
    gcall<entry::sound_streams_create>(ctx);
    gcall<entry::music_decks_create>(ctx);

    // Copied from a stored start value, so a second start does not inherit a switch point changed
    // during play.
    entry::music_switch_point.set(entry::music_switch_point_init.get());
    entry::music_requested_set.set(NONE);
    entry::music_current_state.set(NONE);
    entry::music_main_time.set(0.0f);
    entry::music_queue_head.set(0);
    entry::music_queue_count.set(0);
    entry::music_pause_count.set(0);
    entry::music_decks_paused.set(0);

    gcall<entry::sound_ambience_reset>(ctx);
    for (u32 i = 0; i < 2; ++i) wrf(entry::sound_master_levels + 4 * i, gcall_f<entry::snd_device_default_level>(ctx, i));
    for (u32 i = 0; i < 4; ++i) wr32(entry::sound_ray_masks + 4 * i, RAY_MASK_START);

    // The console reads the handler from a word whose address it is given.
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), guest_entry_address(entry::sound_cmd_mute_toggle));
    gcall<entry::console_add_command>(ctx, entry::sound_mute_cmd_name, 0u, frame.at(0), 0u, 0u);
}

// Users go before what they use: emitters and voices stop while the channel and stream tables
// still exist, the pools and arrays are deleted next, and the device closes last.
GUEST_FUNCTION(sound_shutdown, 0x08910B28) {
    gcall<entry::sound_emitters_stop_all>(ctx);
    gcall<entry::sound_voices_shutdown>(ctx);
    gcall<entry::sound_streams_destroy>(ctx);
    // Must run before the channel table and pool are deleted below; with either one gone it
    // returns without releasing anything.
    gcall<entry::sound_channels_release_auto>(ctx);
    gcall<entry::sound_emitter_sets_destroy>(ctx);
    gcall<entry::music_shutdown>(ctx);
    gcall<entry::music_decks_destroy>(ctx);
    gcall<entry::sound_ambience_shutdown>(ctx);
    registry_tree_clear(ctx);
    // Reads the stream id pool to find the streams in use, so it has to come before that pool is
    // deleted.
    gcall<entry::sound_output_streams_stop_all>(ctx);
    delete_pool_word(ctx, entry::sound_stream_id_pool);
    delete_array_word(ctx, entry::sound_stream_playing);
    delete_array_word(ctx, entry::sound_group_device_counts);
    delete_array_word(ctx, entry::sound_channel_table);
    delete_pool_word(ctx, entry::sound_channel_pool);
    delete_pool_word(ctx, entry::sound_device_pool_low);
    delete_pool_word(ctx, entry::sound_device_pool_high);
    delete_array_word(ctx, entry::sound_group_table);
    gcall<entry::snd_device_shutdown>(ctx);
}

// Channels that release themselves when finished; the others go with their players. The walk
// runs from the last index handed out, since each release gives its index back.
GUEST_FUNCTION_DIRECT(sound_channels_release_auto) {
    const u32 pool = entry::sound_channel_pool.get();
    const u32 table = entry::sound_channel_table.get();
    if (pool == 0 || table == 0) return;
    // The first taken entries of the array are the indexes handed out. With taken at 3 the walk
    // reads entries 2, 1 and 0; the count is read once, so releases that lower it do not cut the
    // walk short.
    for (i32 k = get(pool, ipool::taken) - 1; k >= 0; --k) {
        const i32 h = (i32)rd32(get(pool, ipool::array) + 4u * (u32)k);
        // Keeps the flags read inside the channel table.
        if (h < 0 || h >= schan::COUNT) continue;
        if ((get(table + schan::size * (u32)h, schan::flags) & CHANNEL_AUTO_RELEASE) == 0) continue;
        // The release takes the address of a word holding the handle, not the handle itself, so
        // each pass lends it a stack word.
        GuestFrame frame(ctx, 4);
        wr32(frame.at(0), (u32)h);
        gcall<entry::sound_channel_release>(ctx, frame.at(0));
    }
}

GUEST_ENTRY_RULE(sound_output_streams_stop_all, call sound_movie_begin 4, call sound_movie_begin -2, calls stream_slot_stop *)
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_output_streams_stop_all) {
    // Without a pool the per-stream stops are skipped, but the device-wide stop after them still
    // runs.
    if (const u32 pool = entry::sound_stream_id_pool.get()) {
        for (i32 k = get(pool, ipool::taken) - 1; k >= 0; --k)
            gcall<entry::stream_slot_stop>(ctx, rd32(get(pool, ipool::array) + 4u * (u32)k));
    }
    gcall<entry::snd_stream_stop_all>(ctx, 0u);
}

// Puts the ambience records in their idle state, but leaves the zone array and zone tree to
// sound_ambience_shutdown. Stream words are overwritten with -1 without a stop, so decks that
// still play must be stopped first.
GUEST_FUNCTION_DIRECT(sound_ambience_reset) {
    const u32 lv = entry::level_name_record;
    if (const u32 names = get(lv, alevel::names)) {
        gcall<entry::cxx_operator_delete_array>(ctx, names);
        set(lv, alevel::names, 0u);
    }
    set(lv, alevel::group, 0u);
    set(lv, alevel::level, entry::sound_ambience_start_level.get());
    set(lv, alevel::w8, 0u);
    set(lv, alevel::w4, 0u);
    set(lv, alevel::default_track, 0u);
    // Four of a deck's nine words are set here; the others keep what they held.
    for (u32 i = 0; i < 2; ++i) {
        const u32 d = deck(i);
        set(d, adeck::stream, NONE);
        set(d, adeck::a, 0u);
        set(d, adeck::c, NONE);
        set(d, adeck::b, 0u);
    }
    track_reset(track(0));
    track_reset(track(1));
    entry::zone_value.set(0);
    entry::sound_ambience_busy.set(0);
}

GUEST_FUNCTION_DIRECT(sound_ambience_shutdown) {
    // Everything up to the matching pop runs under context id 19, so a return added in between
    // would leave the id pushed.
    gcall<entry::context_id_push>(ctx, 19u);
    for (u32 i = 0; i < 2; ++i) {
        // Both tracks are reset after each stop, so the second deck is stopped with the tracks
        // already cleared.
        gcall<entry::sound_deck_stop>(ctx, deck(i));
        track_reset(track(0));
        track_reset(track(1));
    }
    // The zone count comes from the level file; a count no file can hold is not walked.
    const i32 zones = (i32)entry::zone_count.get();
    const u32 array = entry::zone_array.get();
    // A count outside 1 to 65536 skips only the per-zone release; the array is still deleted and
    // both words cleared.
    if (array != 0 && zones > 0 && zones <= ZONE_LIMIT) {
        // Has to precede the array's deletion, since the zone records lie inside it.
        for (u32 i = 0; i < (u32)zones; ++i) gcall<entry::sound_ambience_zone_release>(ctx, array + ZONE_SIZE * i);
    }
    if (array != 0) gcall<entry::sound_zone_array_delete>(ctx, array);
    entry::zone_array.set(0);
    entry::zone_count.set(0);
    if (const u32 tree = entry::zone_tree.get()) {
        gcall<entry::free_with_context1>(ctx, tree);
        gcall<entry::cxx_operator_delete>(ctx, tree);
    }
    entry::zone_tree.set(0);
    gcall<entry::context_id_pop>(ctx);
}

// a0 = help flag byte. Both mutes on unless both already are; then off.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_cmd_mute_toggle) {
    // Only the low byte counts: 0x100 toggles, 0x101 prints the help and changes nothing.
    if ((ctx.a0() & 0xFFu) != 0) {
        gcall<entry::console_output>(ctx, entry::sound_mute_cmd_help);
        return void(ctx.v0() = 1);
    }
    const u32 a = entry::sound_mute_bytes, b = entry::sound_mute_bytes + 1;
    // Bytes 1 and 0 become 1 and 1, and the next call makes them 0 and 0. A mixed state therefore
    // ends muted, and the two bytes are equal after each toggle.
    const u8 on = (rd8(a) != 0 && rd8(b) != 0) ? 0 : 1;
    wr8(b, on);
    wr8(a, on);
    gcall<entry::console_output>(ctx, entry::sound_mute_cmd_format, on != 0 ? entry::sound_mute_text_on : entry::sound_mute_text_off);
    ctx.v0() = 1;
}
