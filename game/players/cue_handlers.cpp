// Methods of two cutscene event kinds and two actions over a node's children.
// - The emitter (kind 1000) spawns a physics object at its target every period, pointing along
//   the target's forward axis, for as long as its window lasts (a negative window never closes).
// - The cue (kind 1001) finds an entry of the name registry when it starts and either plays a
//   sound there, which it then keeps at the target's position, or hands the entry to the target.
// - The node actions visit a target's children of kind 1000 (tint nodes) and flip their beam's
//   mode byte or restart their beam.
// The image's class tables hold these methods; nothing calls them by name.
#include "game/toolkit/toolkit.h"
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/flow/flow/entries.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "game/resources/cutscene/entries.h"
#include "game/sequence_objects/entries.h"
#include "game/session/entries.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"

namespace {
// The base part of both kinds.
namespace vbase {
constexpr Field<u32, 4> context;
constexpr Field<float, 12> time_offset;
constexpr Field<u32, 16> target;
}  // namespace vbase
namespace vctx {
constexpr Field<u32, 80> names;   // 12-byte entries, the name text's address first
constexpr Field<i32, 88> name_count;
constexpr Field<float, 160> clock;
constexpr u32 NAME_ENTRY = 12;
}  // namespace vctx
namespace vtarget {
constexpr u32 POSITION = 56;
constexpr Field<float, 76> forward_x;
constexpr Field<float, 88> forward_y;
constexpr Field<float, 100> forward_z;
constexpr Field<i32, 116> name_index;
constexpr Field<u32, 132> flags;
constexpr Field<i32, 140> child_count;
constexpr u32 F_QUIET = 1u << 3;
inline constexpr VOff READY = 0x34_vb;    // () -> non-zero when it takes part
inline constexpr VOff PERFORM = 0x80_vb;  // (value, mode word; f12 offset, f13 blend)
}  // namespace vtarget
namespace emitter {
constexpr Field<u32, 72> definition;
constexpr Field<float, 76> period;
constexpr Field<float, 80> window;
constexpr Field<float, 84> countdown;
constexpr u32 size = 88;
static_assert(fields_fit(size, definition, period, window, countdown));
constexpr u32 VERSION = 1;
constexpr u32 OLD_GAP = 12;  // a version-0 record holds two of these between id and period
}  // namespace emitter
namespace cue {
constexpr Field<u32, 72> mode;
constexpr Field<u32, 76> category;
constexpr Field<u32, 80> key;
constexpr Field<i32, 84> voice;
constexpr Field<float, 88> blend;
constexpr u32 size = 92;
static_assert(fields_fit(size, mode, category, key, voice, blend));
constexpr u32 VERSION = 0;
constexpr u32 MODE_TARGET = 0, MODE_SOUND = 1;
constexpr u32 PLAY_MODE_BLENDED = 2;
}  // namespace cue
// A slot status record's two keys a cue may look under.
namespace slotkey {
constexpr Field<u32, 28> fallback;
constexpr Field<u32, 36> preferred;
}  // namespace slotkey

inline constexpr VOff KIND = 0x8_vb;          // a child's kind
inline constexpr VOff OWN_READ = 0x30_vb;     // (header, stream)
inline constexpr VOff OWN_WRITE = 0x34_vb;    // (stream)
constexpr u32 CHILD_TINT = 1000;
constexpr i32 NO_VOICE = -1;
constexpr u32 SIZE_EXTRA = 24;  // what the record holds beyond its counted fields
constexpr u32 MODE_BYTE = 96, CHILD_EFFECT = 76;

bool ready(CpuContext& ctx, u32 target) { return target != 0 && gcall_virtual(ctx, target, vtarget::READY) != 0; }

// The second key of a slot-status lookup: the first record left in the table, in bucket order.
u32 first_slot_key(CpuContext& ctx) {
    const u32 table = entry::scene_object_table;
    set(table, idtab::walks, get(table, idtab::walks) + 1);
    IdIter it{table, 0, 0};
    id_table_iter_step(it, false, Flavour::shared);
    u32 key = 0;
    if (it.node != 0) {
        const u32 rec = get(it.node, idnode::item);
        key = get(rec, slotkey::preferred);
        if (key == 0) key = get(rec, slotkey::fallback);
    }
    const u32 walks = get(table, idtab::walks) - 1;
    set(table, idtab::walks, walks);
    if (walks == 0) id_table_purge_deleted(ctx, table);
    return key;
}
}  // namespace

// ---- Emitter -----------------------------------------------------------------------------------
GUEST_FUNCTION(emit_handler_reset, 0x089F3878) {
    gcall<entry::sequence_event_start_base>(ctx, ctx.a0());
    set(ctx.a0(), emitter::countdown, 0.0f);
}

// a0 handler, a1 context. The countdown starts at 0, so the first spawn comes on the first step.
GUEST_REGION(emit_handler_update, 0x089F38A0, 0x089F391C) {
    using L = emit_handler_update_label;
    if (const L at = GUEST_LABEL(emit_handler_update); at != L::at_089F38A0) label_fatal(ctx, at);
    const u32 h = ctx.a0(), context = ctx.a1();
    gcall<entry::sequence_event_update_base>(ctx, h);
    const float window = get(h, emitter::window);
    if (!(get(context, vctx::clock) - get(h, vbase::time_offset) < window) && !(window < 0.0f)) return;
    const float left = get(h, emitter::countdown) - entry::game_delta.get();
    set(h, emitter::countdown, left);
    if (left > 0.0f) return;
    // Without a target there is no place to spawn at; the period still starts over.
    if (const u32 target = get(h, vbase::target)) {
        GuestFrame frame(ctx, 12);
        const u32 dir = frame.at(0);
        wrf(dir, get(target, vtarget::forward_x));
        wrf(dir + 4, get(target, vtarget::forward_y));
        wrf(dir + 8, get(target, vtarget::forward_z));
        gcall<entry::replicated_spawn_at>(ctx, target + vtarget::POSITION, dir, get(h, emitter::definition));
    }
    set(h, emitter::countdown, get(h, emitter::period));
}

// a0 handler, a1 stream.
GUEST_FUNCTION(emit_handler_write, 0x089F3A50) {
    const u32 h = ctx.a0(), s = ctx.a1();
    gcall<entry::stream_write_u32>(ctx, s, emitter::VERSION);
    gcall<entry::record_write_common>(ctx, h, s);
    gcall<entry::stream_write_u32>(ctx, s, get(h, emitter::definition));
    gcall<entry::stream_write_f32>(ctx, s, get(h, emitter::period));
    gcall<entry::stream_write_f32>(ctx, s, get(h, emitter::window));
}

// a0 handler, a1 record header, a2 stream.
GUEST_REGION(emit_handler_read, 0x089F3AB8, 0x089F3B14) {
    using L = emit_handler_read_label;
    if (const L at = GUEST_LABEL(emit_handler_read); at != L::at_089F3AB8) label_fatal(ctx, at);
    const u32 h = ctx.a0(), header = ctx.a1(), s = ctx.a2();
    GuestFrame frame(ctx, 4);
    const u32 version = frame.at(0);
    wr32(version, 0);
    gcall<entry::stream_read_u32>(ctx, s, version);
    gcall<entry::cutscene_event_read_stream>(ctx, h, header, s);
    gcall<entry::stream_read_u32>(ctx, s, h + emitter::definition.offset);
    if (rd32(version) == 0) {
        gcall_virtual(ctx, s, stream_slot::skip, emitter::OLD_GAP);
        gcall_virtual(ctx, s, stream_slot::skip, emitter::OLD_GAP);
    }
    gcall<entry::stream_read_u32>(ctx, s, h + emitter::period.offset);
    gcall<entry::stream_read_u32>(ctx, s, h + emitter::window.offset);
}

// ---- Queries through the handler's own writer and reader (one copy per kind) ------------------
// a0 handler; v0 the size of its record.
GUEST_COPIES(handler_query_get, 0x089F397C, 0x089F4014) {
    const u32 h = ctx.a0();
    ctx.v0() = counted_bytes(ctx, [&](u32 s) { gcall_virtual(ctx, h, OWN_WRITE, s); }) + SIZE_EXTRA;
}

// a0 handler, a1 cursor word: the record written at the cursor, which moves past it.
GUEST_COPIES(handler_query_visit, 0x089F39DC, 0x089F4074) {
    const u32 h = ctx.a0(), cursor = ctx.a1();
    GuestFrame frame(ctx, cursorstream::size);
    cursor_stream_make(frame.base(), cursor, false);
    gcall_virtual(ctx, h, OWN_WRITE, frame.base());
}

// a0 handler, a1 record header, a2 open file: the record read from the file.
GUEST_COPIES(handler_query_visit2, 0x089F3B6C, 0x089F41E4) {
    const u32 h = ctx.a0(), header = ctx.a1(), file = ctx.a2();
    GuestFrame frame(ctx, filestream::size);
    const u32 s = frame.base();
    stream_base_init(s, entry::filestream_vtable);
    set(s, filestream::handle, file);
    gcall_virtual(ctx, h, OWN_READ, header, s);
}

// ---- Cue -----------------------------------------------------------------------------------------
GUEST_FUNCTION(cue_handler_reset, 0x089F3C14) { gcall<entry::sequence_event_start_base>(ctx, ctx.a0()); }

GUEST_FUNCTION(cue_handler_stop, 0x089F3C30) {
    const u32 h = ctx.a0();
    if (get(h, cue::voice) != NO_VOICE) gcall<entry::sound_stop>(ctx, cue::voice.at(h), 0.0f);
}

// a0 handler, a1 three-word result. During a match the key comes from the slot status table;
// otherwise from the name the target picks in the context's name list (the first name when its
// pick is out of range, and no lookup when the list is empty).
GUEST_REGION(cue_handler_lookup, 0x089F3D78, 0x089F3E3C, 0x089F3E50, 0x089F3EE0) {
    using L = cue_handler_lookup_label;
    if (const L at = GUEST_LABEL(cue_handler_lookup); at != L::at_089F3D78) label_fatal(ctx, at);
    const u32 h = ctx.a0(), result = ctx.a1();
    u32 key = 0;
    if (entry::session_match_flag.get() != 0) {
        key = first_slot_key(ctx);
    } else {
        const u32 target = get(h, vbase::target);
        if (!ready(ctx, target)) return;
        const u32 context = get(h, vbase::context);
        const i32 count = get(context, vctx::name_count);
        const u32 names = get(context, vctx::names);
        if (count <= 0 || names == 0) return;
        i32 i = get(target, vtarget::name_index);
        if (i < 0 || i >= count) i = 0;
        key = gcall<entry::hash_path>(ctx, rd32(names + vctx::NAME_ENTRY * (u32)i));
    }
    gcall<entry::registry_find>(ctx, get(h, cue::category), key, result);
}

// a0 handler, a1 the table the lookup found: the target performs the entry's value.
GUEST_REGION(cue_handler_call_target, 0x089F3EF8, 0x089F3F30) {
    using L = cue_handler_call_target_label;
    if (const L at = GUEST_LABEL(cue_handler_call_target); at != L::at_089F3EF8) label_fatal(ctx, at);
    const u32 h = ctx.a0(), table = ctx.a1();
    const u32 target = get(h, vbase::target);
    if (!ready(ctx, target)) return;
    GuestFrame frame(ctx, 12);
    const u32 found = frame.at(0);
    if (gcall<entry::table_find>(ctx, table, get(h, cue::key), found) == 0) return;
    const float blend = get(h, cue::blend);
    gcall_virtual(ctx, target, vtarget::PERFORM, rd32(found + 4), blend > 0.0f ? cue::PLAY_MODE_BLENDED : 0u,
                  get(h, vbase::time_offset), blend);
}

// a0 handler, a1 the table the lookup found: the entry's sound, played at the target.
GUEST_REGION(cue_handler_play_sound, 0x089F3F9C, 0x089F3FD4) {
    using L = cue_handler_play_sound_label;
    if (const L at = GUEST_LABEL(cue_handler_play_sound); at != L::at_089F3F9C) label_fatal(ctx, at);
    const u32 h = ctx.a0(), table = ctx.a1();
    GuestFrame frame(ctx, 12);
    const u32 found = frame.at(0);
    if (gcall<entry::table_find>(ctx, table, get(h, cue::key), found) == 0) return;
    const u32 def = gcall<entry::sound_play_id>(ctx, rd32(found + 4));
    if (def == 0) return;
    // With no target the sound plays without a position.
    const u32 target = get(h, vbase::target);
    const float v = entry::cue_sound_value.get();
    gcall<entry::sound_play_def>(ctx, def, cue::voice.at(h), target != 0 ? target + vtarget::POSITION : 0u, v, v);
}

// a0 handler. A target that is ready and asks for quiet gets nothing.
GUEST_REGION(cue_handler_start, 0x089F3C64, 0x089F3CE8) {
    using L = cue_handler_start_label;
    if (const L at = GUEST_LABEL(cue_handler_start); at != L::at_089F3C64) label_fatal(ctx, at);
    const u32 h = ctx.a0();
    gcall<entry::sequence_event_fire_base>(ctx, h);
    const u32 target = get(h, vbase::target);
    if (ready(ctx, target) && (get(target, vtarget::flags) & vtarget::F_QUIET) != 0) return;
    GuestFrame frame(ctx, 12);
    const u32 result = frame.at(0);
    guest_fill(result, 0, 12);
    gcall<entry::cue_handler_lookup>(ctx, h, result);
    const u32 table = rd32(result);
    if (table == 0) return;
    const u32 mode = get(h, cue::mode);
    if (mode == cue::MODE_TARGET) gcall<entry::cue_handler_call_target>(ctx, h, table);
    else if (mode == cue::MODE_SOUND) gcall<entry::cue_handler_play_sound>(ctx, h, table);
}

// a0 handler. The sound follows the target while it plays and is let go once it has ended.
GUEST_REGION(cue_handler_update, 0x089F3D14, 0x089F3D5C) {
    using L = cue_handler_update_label;
    if (const L at = GUEST_LABEL(cue_handler_update); at != L::at_089F3D14) label_fatal(ctx, at);
    const u32 h = ctx.a0();
    gcall<entry::sequence_event_update_base>(ctx, h);
    const i32 voice = get(h, cue::voice);
    if (voice == NO_VOICE) return;
    if (gcall<entry::sound_voice_status>(ctx, (u32)voice) != 0) {
        if (const u32 target = get(h, vbase::target)) gcall<entry::sound_voice_set_position>(ctx, (u32)voice, target + vtarget::POSITION);
    } else {
        gcall<entry::sound_release_handle>(ctx, cue::voice.at(h));
    }
}

// a0 handler, a1 stream.
GUEST_FUNCTION(cue_handler_write, 0x089F40E8) {
    const u32 h = ctx.a0(), s = ctx.a1();
    gcall<entry::stream_write_u32>(ctx, s, cue::VERSION);
    gcall<entry::record_write_common>(ctx, h, s);
    gcall<entry::stream_write_u32>(ctx, s, get(h, cue::mode));
    gcall<entry::stream_write_u32>(ctx, s, get(h, cue::key));
    gcall<entry::stream_write_u32>(ctx, s, get(h, cue::category));
    gcall<entry::stream_write_f32>(ctx, s, get(h, cue::blend));
}

// a0 handler, a1 record header, a2 stream. The version word is read and not looked at.
GUEST_FUNCTION(cue_handler_read, 0x089F415C) {
    const u32 h = ctx.a0(), header = ctx.a1(), s = ctx.a2();
    stream_word(ctx, s);
    gcall<entry::cutscene_event_read_stream>(ctx, h, header, s);
    for (u32 off : {cue::mode.offset, cue::key.offset, cue::category.offset, cue::blend.offset}) gcall<entry::stream_read_u32>(ctx, s, h + off);
}

// ---- Node actions ------------------------------------------------------------------------------
GUEST_FUNCTION(handler_noop, 0x089F4238) {}

// a0 node (a model actor: its children are its attachments), a1 guest callback, called with each
// child that is there.
GUEST_REGION(handler_node_walk, 0x089F4240, 0x089F429C) {
    using L = handler_node_walk_label;
    if (const L at = GUEST_LABEL(handler_node_walk); at != L::at_089F4240) label_fatal(ctx, at);
    const u32 node = ctx.a0(), callback = ctx.a1();
    for (i32 i = 0; i < get(node, vtarget::child_count); ++i)
        if (const u32 child = gcall<entry::model_actor_attachment_at>(ctx, node, (u32)i)) gcall_addr(ctx, callback, child);
}

// The callbacks and the two walks over the target; each has a shared return point that only
// returns.
GUEST_REGION(node_toggle_flag, 0x089F4314, 0x089F4340) {
    if (GUEST_LABEL(node_toggle_flag) != node_toggle_flag_label::at_089F4314) return;
    const u32 child = ctx.a0();
    if (gcall_virtual(ctx, child, KIND) != CHILD_TINT) return;
    if (const u32 e = rd32(child + CHILD_EFFECT)) wr8(e + MODE_BYTE, rd8(e + MODE_BYTE) ^ 1u);
}

GUEST_REGION(target_nodes_toggle, 0x089F435C, 0x089F437C) {
    if (GUEST_LABEL(target_nodes_toggle) != target_nodes_toggle_label::at_089F435C) return;
    const u32 target = get(ctx.a0(), vbase::target);
    if (ready(ctx, target)) gcall<entry::handler_node_walk>(ctx, target, guest_entry_address(entry::node_toggle_flag));
}

GUEST_REGION(node_apply_kind1000, 0x089F43B4, 0x089F43E0) {
    if (GUEST_LABEL(node_apply_kind1000) != node_apply_kind1000_label::at_089F43B4) return;
    const u32 child = ctx.a0();
    if (gcall_virtual(ctx, child, KIND) == CHILD_TINT) gcall<entry::tint_effect_restart>(ctx, child);
}

GUEST_REGION(target_nodes_apply, 0x089F43FC, 0x089F441C) {
    if (GUEST_LABEL(target_nodes_apply) != target_nodes_apply_label::at_089F43FC) return;
    const u32 target = get(ctx.a0(), vbase::target);
    if (ready(ctx, target)) gcall<entry::handler_node_walk>(ctx, target, guest_entry_address(entry::node_apply_kind1000));
}

// The file's three colours; nothing to undo at exit.
GUEST_STATIC_INIT(handler_file_statics, 0x089F4454, 0x089F4514, -) {
    if (construct) store_scaled_colours(entry::handler_file_colours, entry::handler_file_colour_scale);
}
