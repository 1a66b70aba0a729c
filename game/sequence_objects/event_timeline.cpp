// The event timeline (type 0x2a): a saved object with a playhead that moves on by the frame time
// while it runs and fires the enabled entries it passes, each an event id at a time; it stops at
// its end or wraps round when it loops. Its state lives in the level record form only. Messages
// 14 to 47 reach it through a switch of the image's handler, whose case each kind's word of its
// table labels.
#include <cmath>
#include <string>
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/gameobjects/saved/entries.h"
#include "game/gameobjects/saved/saved.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/sequence_objects/entries.h"
#include "game/sequence_objects/message_cases.h"
#include "game/toolkit/image_rules.h"
#include "game/toolkit/toolkit.h"

namespace {
namespace tline {
constexpr Field<u32, 60> count;
constexpr Field<u32, 64> entries;
constexpr Field<float, 68> playhead;
constexpr Field<u32, 72> flags;
constexpr Field<float, 76> length;  // below 0: not worked out since the last change
constexpr u32 size = 80;
static_assert(fields_fit(size, count, entries, playhead, flags, length));
constexpr u32 LOOP = 1u << 0;
constexpr u16 TYPE_ID = 0x2a;
constexpr u32 VERSION = 1;
constexpr u32 OWN_BYTES = 20;  // version, playhead, count, flags, tail count
// A record never gives one timeline more entries than this.
constexpr u32 COUNT_MAX = 4096;
// Marks the length as not worked out (any value below zero does).
constexpr float STALE_LENGTH = -1.0f;
}  // namespace tline

namespace tentry {
constexpr Field<u32, 0> key;
constexpr Field<float, 4> time;
constexpr Field<u16, 8> event;
constexpr Field<u16, 10> flags;
constexpr u32 size = 12;
static_assert(fields_fit(size, key, time, event, flags));
constexpr u16 ENABLED = 1u << 0;
constexpr u16 NO_EVENT = 0xFFFF;
}  // namespace tentry

constexpr u32 KIND_FIRST = 14, KIND_LAST = 47, KIND_ENABLE = 24;
constexpr MessageCases CASES{"event_timeline_handle_message", "event_timeline_message_actions", KIND_FIRST};

u32 entry_at(u32 obj, u32 i) { return get(obj, tline::entries) + tentry::size * i; }
bool running(u32 obj) { return (get(obj, saved::flags) & saved::ENABLED) != 0; }
bool fires(u32 e) { return get(e, tentry::event) != tentry::NO_EVENT && (get(e, tentry::flags) & tentry::ENABLED) != 0; }
void fire(CpuContext& ctx, u32 obj, u32 e) {
    gcall<entry::event_fire_id>(ctx, entry::timed_event_dispatch, (u32)get(e, tentry::event), get(obj, oroot::id), 0.0f);
}
void fire_range(CpuContext& ctx, u32 obj, float from, float to) {
    for (u32 i = 0; i < get(obj, tline::count); ++i) {
        const u32 e = entry_at(obj, i);
        const float t = get(e, tentry::time);
        if (from <= t && t < to && fires(e)) fire(ctx, obj, e);
    }
}
float length_of(u32 obj) {
    if (get(obj, tline::length) < 0.0f) {
        float longest = 0.0f;
        for (u32 i = 0; i < get(obj, tline::count); ++i) longest = std::fmax(longest, get(entry_at(obj, i), tentry::time));
        set(obj, tline::length, longest);
    }
    return get(obj, tline::length);
}
void seek(CpuContext& ctx, u32 obj, float t) {
    const float old = get(obj, tline::playhead);
    set(obj, tline::playhead, t);
    if (!running(obj) || get(obj, tline::count) == 0 || !(t > old)) return;
    const bool loops = (get(obj, tline::flags) & tline::LOOP) != 0;
    if (!loops) {
        const float playhead = get(obj, tline::playhead);
        const float length = gcall_f<entry::event_timeline_length>(ctx, obj);
        if (playhead > length) gcall<entry::saved_object_clear_bit3>(ctx, obj);
    }
    gcall<entry::event_timeline_fire_range>(ctx, obj, old, t);
    const float len = gcall_f<entry::event_timeline_length>(ctx, obj);
    if (loops && running(obj) && get(obj, tline::playhead) > len) {
        if (len > 0.0f) {
            const float wrapped = std::fmod(get(obj, tline::playhead), len);
            set(obj, tline::playhead, wrapped);
            gcall<entry::event_timeline_fire_range>(ctx, obj, 0.0f, wrapped);
        } else {
            set(obj, tline::playhead, 0.0f);
        }
    }
}
void set_entry_time(CpuContext& ctx, u32 obj, u32 i, float t) {
    if (i >= get(obj, tline::count)) return;
    const u32 e = entry_at(obj, i);
    const float old = get(e, tentry::time);
    set(e, tentry::time, t);
    set(obj, tline::length, tline::STALE_LENGTH);
    const float at = get(obj, tline::playhead);
    // The entry moved from after the playhead to before it; the playhead will not pass it again, so
    // it fires at once.
    if (running(obj) && at > t && !(at > old) && fires(e)) fire(ctx, obj, e);
}
// The index of the first entry with `key`, or the count when none has it.
u32 find_key(u32 obj, u32 key) {
    const u32 n = get(obj, tline::count);
    for (u32 i = 0; i < n; ++i)
        if (get(entry_at(obj, i), tentry::key) == key) return i;
    return n;
}
void destroy(CpuContext& ctx, u32 obj) {
    set(obj, oroot::vtable, entry::event_timeline_vtable);
    if (const u32 e = get(obj, tline::entries)) gcall<entry::cxx_operator_delete_array>(ctx, e);
    set(obj, tline::entries, 0u);
    gcall<entry::saved_object_dtor>(ctx, obj);
}
}  // namespace

GUEST_TABLE_SLOT(event_timeline_vtable, 0x00, event_timeline_dtor)
GUEST_TABLE_SLOT(event_timeline_vtable, 0x04, event_timeline_dtor_delete)
GUEST_TABLE_SLOT_UNKNOWN(event_timeline_vtable, 0x08)
GUEST_TABLE_SLOT(event_timeline_vtable, 0x0C, event_timeline_handle_message)
GUEST_TABLE_SLOT(event_timeline_vtable, 0x10, event_timeline_step)
GUEST_TABLE_SLOT_UNKNOWN(event_timeline_vtable, 0x14)
GUEST_TABLE_SLOT_UNKNOWN(event_timeline_vtable, 0x18)
GUEST_TABLE_SLOT_UNKNOWN(event_timeline_vtable, 0x1C)
GUEST_TABLE_SLOT_UNKNOWN(event_timeline_vtable, 0x20)
GUEST_TABLE_SLOT_UNKNOWN(event_timeline_vtable, 0x24)
GUEST_TABLE_SLOT_UNKNOWN(event_timeline_vtable, 0x28)
GUEST_TABLE_SLOT(event_timeline_vtable, 0x2C, saved_object_load)
GUEST_TABLE_SLOT(event_timeline_vtable, 0x30, saved_object_save)
GUEST_TABLE_SLOT_UNKNOWN(event_timeline_vtable, 0x34)
GUEST_TABLE_SLOT_UNKNOWN(event_timeline_vtable, 0x38)
GUEST_TABLE_SLOT_UNKNOWN(event_timeline_vtable, 0x3C)
GUEST_TABLE_SLOT_UNKNOWN(event_timeline_vtable, 0x40)
GUEST_TABLE_SLOT_UNKNOWN(event_timeline_vtable, 0x44)
GUEST_TABLE_SLOT_UNKNOWN(event_timeline_vtable, 0x48)
GUEST_TABLE_SLOT_UNKNOWN(event_timeline_vtable, 0x4C)
GUEST_TABLE_SLOT(event_timeline_vtable, 0x50, event_timeline_saved_size)
GUEST_TABLE_SLOT(event_timeline_vtable, 0x54, event_timeline_serialise)
GUEST_TABLE_SLOT(event_timeline_vtable, 0x58, saved_object_read_raw)
GUEST_TABLE_SLOTS_UNKNOWN(event_timeline_vtable, 0x5C, 0x88)  // on to the saved object's hooks, +0x74 to +0x84

// a0 object, a1 object id, a2 record cursor word: the saved object's record part, then the
// timeline's. A count beyond what guest memory after the cursor holds, or beyond the fixed cap,
// gives an empty timeline and ends the read there.
GUEST_FUNCTION_ENTRY_UNKNOWN(placed_object_create_16) {
    const u32 obj = ctx.a0(), cursor = ctx.a2();
    gcall<entry::saved_object_ctor_record>(ctx, obj, ctx.a1(), cursor);
    set(obj, oroot::vtable, entry::event_timeline_vtable);
    set(obj, oroot::type_id, tline::TYPE_ID);
    set(obj, tline::length, tline::STALE_LENGTH);
    set(obj, tline::count, 0u);
    set(obj, tline::entries, 0u);
    set(obj, tline::flags, 0u);
    ctx.v0() = obj;
    const i32 version = (i32)cursor_take32(cursor);
    set(obj, tline::playhead, u2f(cursor_take32(cursor)));
    const u32 n = cursor_take32(cursor);
    if (n > tline::COUNT_MAX || (u64)n * tentry::size > cursor_bytes_left(cursor)) return;
    set(obj, tline::count, n);
    if (n != 0) set(obj, tline::entries, gcall<entry::cxx_operator_new_array>(ctx, (u32)((u64)n * tentry::size)));
    for (u32 i = 0; i < n; ++i) {
        const u32 e = entry_at(obj, i);
        set(e, tentry::key, cursor_take32(cursor));
        set(e, tentry::time, u2f(cursor_take32(cursor)));
        set(e, tentry::event, cursor_take16(cursor));
        set(e, tentry::flags, cursor_take16(cursor));
    }
    if (version >= 1) set(obj, tline::flags, cursor_take32(cursor));
    const u32 tail = cursor_take32(cursor);
    cursor_skip(cursor, guest_clip_len(rd32(cursor), tail));
    ctx.v0() = obj;  // the entries' allocation answered with its own block
}

// a0 object: v0 the bytes of its record form.
GUEST_FUNCTION_ENTRY_UNKNOWN(event_timeline_saved_size) {
    const u32 obj = ctx.a0();
    const u32 base = gcall<entry::saved_object_saved_size>(ctx, obj);
    ctx.v0() = base + tline::OWN_BYTES + tentry::size * get(obj, tline::count);
}

// a0 object, a1 cursor word: the saved object's form, then the timeline's in version 1.
GUEST_FUNCTION_ENTRY_UNKNOWN(event_timeline_serialise) {
    const u32 obj = ctx.a0(), cursor = ctx.a1();
    gcall<entry::saved_object_write_raw>(ctx, obj, cursor);
    const u32 n = get(obj, tline::count);
    cursor_put32(cursor, tline::VERSION);
    cursor_put32(cursor, f2u(get(obj, tline::playhead)));
    cursor_put32(cursor, n);
    for (u32 i = 0; i < n; ++i) {
        const u32 e = entry_at(obj, i);
        cursor_put32(cursor, get(e, tentry::key));
        cursor_put32(cursor, f2u(get(e, tentry::time)));
        cursor_put(cursor, get(e, tentry::event), 2);
        cursor_put(cursor, get(e, tentry::flags), 2);
    }
    cursor_put32(cursor, get(obj, tline::flags));
    cursor_put32(cursor, 0u);
}

// a0 object: one frame forward while it runs.
GUEST_FUNCTION_ENTRY_UNKNOWN(event_timeline_step) {
    const u32 obj = ctx.a0();
    if (running(obj) && get(obj, tline::count) != 0) gcall<entry::event_timeline_seek>(ctx, obj, get(obj, tline::playhead) + entry::game_delta.get());
}
// a0 object, f12 time.
GUEST_FUNCTION_ENTRY_UNKNOWN(event_timeline_seek) { seek(ctx, ctx.a0(), ctx.getf(12)); }
// a0 object, f12 from, f13 to: the enabled entries with from <= time < to fire.
GUEST_FUNCTION_ENTRY_UNKNOWN(event_timeline_fire_range) { fire_range(ctx, ctx.a0(), ctx.getf(12), ctx.getf(13)); }
// a0 object: f0 the latest entry time (0 without entries).
GUEST_FUNCTION_ENTRY_UNKNOWN(event_timeline_length) { ctx.setf(0, length_of(ctx.a0())); }
// a0 object, a1 entry index, f12 new time.
GUEST_FUNCTION_ENTRY_UNKNOWN(event_timeline_set_entry_time) { set_entry_time(ctx, ctx.a0(), ctx.a1(), ctx.getf(12)); }

namespace {
// What a case of the handler's switch is, told by what it calls, stores and answers.
enum class TimelineCase : u8 { enable_key, seek, move_key, start, rewind_start, stop, base, nothing };
constexpr u32 KINDS = KIND_LAST - KIND_FIRST + 1;

bool answers_1(const ImageCaseCalls& c) {
    if (c.returns.empty()) return false;
    for (const ImageCaseReturn& r : c.returns)
        if (!r.v0_known || r.v0 != 1) return false;
    return true;
}
bool clears_entry_bit(const ImageCaseCalls& c) {
    for (const ImageCaseBitOp& b : c.bit_ops)
        if (b.op == '&' && (b.operand & tentry::ENABLED) == 0 && (b.operand & 0xFFFEu) != 0) return true;
    return false;
}
u8 timeline_case_of(const ImageCaseCalls& c, std::string* why) {
    constexpr u8 NONE = IMAGE_CASE_UNSETTLED;
    const auto own = [](const ImageCaseArg& a, u8 r) { return a.entered(r); };
    // A store whose place the trace cannot tell (through a pointer the code loaded) belongs to no
    // action but the entry switch, which stores the flags of an entry it looked up.
    if (c.calls.empty()) {
        if (!c.object_stores.empty() || !c.stores.empty()) return *why = "a case that stores and calls nothing", NONE;
        if (!answers_1(c)) return *why = "a case that calls nothing and does not answer 1 on every way", NONE;
        // An entry's enabled bit is cleared (the kind that enables it sets it back) only where a
        // case looks an entry up by its key, and stored into that entry.
        if (clears_entry_bit(c)) {
            if (c.unplaced_stores.empty()) return *why = "a case that clears an entry's bit and stores it nowhere", NONE;
            return (u8)TimelineCase::enable_key;
        }
        if (!c.unplaced_stores.empty()) return *why = image_case_unplaced_store_why(c), NONE;
        return (u8)TimelineCase::nothing;
    }
    if (c.calls.size() != 1) return *why = "a case of more than one call", NONE;
    const ImageCaseCall& k = c.calls[0];
    if (k.target == 0) return *why = "a call through a register at " + image_hex(k.pc), NONE;
    if (!own(k.args[0], 4)) return *why = "a call at " + image_hex(k.pc) + " that is not handed the timeline", NONE;
    const u32 base = image_entry_of(entry::saved_object_handle_message), seek = image_entry_of(entry::event_timeline_seek),
              move = image_entry_of(entry::event_timeline_set_entry_time), set_enabled = image_entry_of(entry::object_set_enabled);
    if (k.target == base) {
        if (!own(k.args[1], 5) || !c.object_stores.empty()) return *why = "a call of the saved object's handling that is not the message's", NONE;
        if (!c.stores.empty() || !c.unplaced_stores.empty())
            return *why = !c.unplaced_stores.empty() ? image_case_unplaced_store_why(c) : "a store beside the saved object's handling (at " + image_hex(c.stores[0].pc) + ")", NONE;
        return (u8)TimelineCase::base;
    }
    if (!answers_1(c)) return *why = "a case that does not answer 1 on every way", NONE;
    if (k.target == seek || k.target == move) {
        if (!c.object_stores.empty() || !c.stores.empty()) return *why = "a case that stores beside its call", NONE;
        if (!c.unplaced_stores.empty()) return *why = image_case_unplaced_store_why(c), NONE;
        return (u8)(k.target == seek ? TimelineCase::seek : TimelineCase::move_key);
    }
    if (k.target == set_enabled) {
        // The running bit and the manager's set: the bit set where the manager is handed 0,
        // cleared where it is handed 1; the start that rewinds also stores the playhead.
        const ImageCaseArg& off = k.args[1];
        if (off.is != ImageCaseArg::Is::word || (off.word & 0xFFu) > 1) return *why = "a call to object_set_enabled with no constant 0 or 1", NONE;
        if (!c.unplaced_stores.empty()) return *why = image_case_unplaced_store_why(c), NONE;
        if (!c.stores.empty()) return *why = "a store to " + image_hex(c.stores[0].at) + " at " + image_hex(c.stores[0].pc) + " beside the flag word's", NONE;
        bool flag = false, playhead = false;
        for (const ImageCaseObjectStore& st : c.object_stores) {
            if (st.reg == 4 && st.offset == (i32)saved::flags.offset && st.size == 4) flag = true;
            else if (st.reg == 4 && st.offset == (i32)tline::playhead.offset && st.size == 4) playhead = true;
            else return *why = "a store at " + image_hex(st.pc) + " to another word than the flag word or the playhead", NONE;
        }
        bool sets = false, clears = false;
        for (const ImageCaseBitOp& b : c.bit_ops) {
            sets |= b.op == '|' && (b.operand & saved::ENABLED) != 0;
            clears |= b.op == '&' && (b.operand & saved::ENABLED) == 0;
        }
        const bool on = (off.word & 0xFFu) == 0;
        if (!flag || sets != on || clears == on) return *why = "a case whose change of the flag word is not the one object_set_enabled is told", NONE;
        // Each way stores the flag word once, and the playhead on every way or on none.
        if (!c.ways_problem.empty()) return *why = c.ways_problem, NONE;
        for (const ImageCaseWay& w : c.ways) {
            u32 flags = 0, playheads = 0;
            for (const ImageCaseStep& st : w.steps)
                if (st.is == ImageCaseStep::Is::store) ++(c.object_stores[st.index].offset == (i32)saved::flags.offset ? flags : playheads);
            if (flags != 1) return *why = "a case that does not store the flag word once on every way", NONE;
            if (playheads != (playhead ? 1u : 0u)) return *why = "a case that stores the playhead on some ways only", NONE;
        }
        if (!on) return playhead ? (*why = "a stop that stores the playhead", NONE) : (u8)TimelineCase::stop;
        return (u8)(playhead ? TimelineCase::rewind_start : TimelineCase::start);
    }
    std::string unknown;
    for (const auto& [at, name] : {std::pair{base, "saved_object_handle_message"}, std::pair{seek, "event_timeline_seek"},
                                   std::pair{move, "event_timeline_set_entry_time"}, std::pair{set_enabled, "object_set_enabled"}})
        if (at == 0) unknown += std::string(unknown.empty() ? " (" : ", ") + name;
    if (!unknown.empty()) unknown += " with no entry known on this image)";
    return *why = "a call to " + image_hex(k.target) + " at " + image_hex(k.pc) + ", no action's routine" + unknown, NONE;
}
ImageCaseReading g_timeline_cases;
}  // namespace

u32 event_timeline_table_message(CpuContext& ctx, u32 obj, u32 m, u32 handler, u32 table) {
    const u32 kind = get(m, netmsg::kind) - KIND_FIRST;
    g_timeline_cases.update(handler, table, KINDS, timeline_case_of, false);
    if (!g_timeline_cases.settled(kind)) message_case_fatal(CASES, kind, g_timeline_cases.reasons[kind].c_str());
    switch ((TimelineCase)g_timeline_cases.cases[kind]) {
    case TimelineCase::enable_key: return gcall<entry::event_timeline_msg_enable_key>(ctx, obj, m);
    case TimelineCase::seek: return gcall<entry::event_timeline_msg_seek>(ctx, obj, m);
    case TimelineCase::move_key: return gcall<entry::event_timeline_msg_move_key>(ctx, obj, m);
    case TimelineCase::start: return gcall<entry::event_timeline_msg_start>(ctx, obj, m);
    case TimelineCase::rewind_start: return gcall<entry::event_timeline_msg_rewind_start>(ctx, obj, m);
    case TimelineCase::stop: return gcall<entry::event_timeline_msg_stop>(ctx, obj, m);
    case TimelineCase::nothing: return 1;
    case TimelineCase::base: break;
    }
    return gcall<entry::saved_object_handle_message>(ctx, obj, m);
}

// a0 object, a1 message: v0 = 1 when taken. Kinds 14 to 47 go to the case of the image's
// handler that the kind's word of its table labels; the others go to the saved object at once.
GUEST_FUNCTION_ENTRY_UNKNOWN(event_timeline_handle_message) {
    const u32 obj = ctx.a0(), m = ctx.a1();
    if (m == 0) return void(ctx.v0() = 0);
    const u32 kind = get(m, netmsg::kind);
    if (kind < KIND_FIRST || kind > KIND_LAST) return void(ctx.v0() = gcall<entry::saved_object_handle_message>(ctx, obj, m));
    const ImageData& t = entry::event_timeline_message_actions;
    if (!t.known()) message_case_fatal(CASES, kind - KIND_FIRST, "where the image keeps the table is not known");
    ctx.v0() = event_timeline_table_message(ctx, obj, m, image_entry_of(entry::event_timeline_handle_message), t.addr());
}

// The actions: a0 object, a1 message; v0 = 1. A payload shorter than what the action reads
// leaves the timeline as it was. Only the handler's cases reach them.
// The first entry with the payload's key is enabled for kind 24 and disabled for any other kind.
GUEST_FUNCTION_DIRECT(event_timeline_msg_enable_key) {
    const u32 obj = ctx.a0(), m = ctx.a1();
    ctx.v0() = 1;
    if (!netmsg::payload_holds(m, 4)) return;
    const u32 i = find_key(obj, rd32(get(m, netmsg::payload)));
    if (i >= get(obj, tline::count)) return;
    const u32 e = entry_at(obj, i);
    const u16 f = get(e, tentry::flags);
    set(e, tentry::flags, (u16)(get(m, netmsg::kind) == KIND_ENABLE ? f | tentry::ENABLED : f & ~tentry::ENABLED));
}
GUEST_FUNCTION_DIRECT(event_timeline_msg_seek) {
    if (netmsg::payload_holds(ctx.a1(), 4)) gcall<entry::event_timeline_seek>(ctx, ctx.a0(), rdf(get(ctx.a1(), netmsg::payload)));
    ctx.v0() = 1;
}
// Payload: key, then the entry's new time.
GUEST_FUNCTION_DIRECT(event_timeline_msg_move_key) {
    const u32 obj = ctx.a0(), m = ctx.a1();
    if (netmsg::payload_holds(m, 8)) {
        const u32 p = get(m, netmsg::payload);
        gcall<entry::event_timeline_set_entry_time>(ctx, obj, find_key(obj, rd32(p)), rdf(p + 4));
    }
    ctx.v0() = 1;
}
GUEST_FUNCTION_DIRECT(event_timeline_msg_start) {
    gcall<entry::saved_object_set_bit3>(ctx, ctx.a0());
    ctx.v0() = 1;
}
GUEST_FUNCTION_DIRECT(event_timeline_msg_rewind_start) {
    set(ctx.a0(), tline::playhead, 0.0f);
    gcall<entry::saved_object_set_bit3>(ctx, ctx.a0());
    ctx.v0() = 1;
}
GUEST_FUNCTION_DIRECT(event_timeline_msg_stop) {
    gcall<entry::saved_object_clear_bit3>(ctx, ctx.a0());
    ctx.v0() = 1;
}

// a0 object: the entry array goes, then the saved object.
GUEST_FUNCTION_ENTRY_UNKNOWN(event_timeline_dtor) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(event_timeline_dtor_delete) {
    const u32 obj = ctx.a0();
    destroy(ctx, obj);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}
