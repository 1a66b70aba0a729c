// SavedObject: a game object whose enabled bit (bit 3 of its set-membership word) is switched by
// messages and kept in its level record, its saved stream and its raw form. The enabled bit
// mirrors the object manager's set of enabled objects, which is told the opposite of the bit.
#include <algorithm>
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/flow/entry/entries.h"
#include "game/gameobjects/saved/entries.h"
#include "game/gameobjects/saved/saved.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/session/store/entries.h"
#include "game/toolkit/case_table.h"
#include "game/toolkit/toolkit.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr VOff VT_MESSAGE2 = 0x08_vb, VT_ENABLE_HOOK = 0x74_vb, VT_DISABLE_HOOK = 0x78_vb, VT_ACTION_A = 0x7C_vb,
               VT_ACTION_B = 0x80_vb, VT_RESET_HOOK = 0x84_vb;
constexpr u32 KIND_LAST = 10;

bool enabled(u32 obj) { return (get(obj, saved::flags) & saved::ENABLED) != 0; }
// The bit and the manager's set together; the set is told "off" when the bit goes clear.
void set_enabled(CpuContext& ctx, u32 obj, bool on) {
    const u32 w = get(obj, saved::flags);
    set(obj, saved::flags, on ? w | saved::ENABLED : w & ~saved::ENABLED);
    gcall<entry::object_set_enabled>(ctx, obj, on ? 0u : 1u);
}
void base_ctor(CpuContext& ctx, u32 obj, u32 id) {
    gcall<entry::object_base_ctor>(ctx, obj, id);
    set(obj, oroot::vtable, entry::saved_object_vtable);
}
// The SavedObject part of a stored form at a byte cursor; the flag as stored, or 1 where the form
// has none (version 1), so the bit never takes a value nobody wrote.
bool read_raw_flag(CpuContext& ctx, u32 cursor, u32 obj) {
    GuestFrame frame(ctx, 8);
    wr8(frame.at(0), 1);
    gcall<entry::saved_object_read_fields_raw>(ctx, cursor, frame.at(0), obj);
    return rd8(frame.at(0)) != 0;
}
void destroy(CpuContext& ctx, u32 obj) {
    set(obj, oroot::vtable, entry::saved_object_vtable);
    if (gcall<entry::objmgr_flag_get>(ctx) == 0) {
        if (const u32 manager = entry::session_msg_manager.get()) gcall<entry::removed_id_set_add>(ctx, manager, get(obj, oroot::id));
    }
    gcall<entry::object_dtor>(ctx, obj);
}
}  // namespace

// a0 object, a1 object id: a new object starts enabled and outside the manager's 32-bucket id set.
GUEST_ENTRY_RULE(saved_object_ctor, call saved_slots_ctor 1, call saved_slots_ctor -2, call saved_box_zone_ctor 1)
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_object_ctor) {
    const u32 obj = ctx.a0();
    base_ctor(ctx, obj, ctx.a1());
    set_enabled(ctx, obj, true);
    gcall<entry::objmgr_idset_erase>(ctx, obj);
}
// a0 object, a1 object id, a2 cursor address: the same, with the enabled state from the record.
GUEST_ENTRY_RULE(saved_object_ctor_record, call saved_slots_ctor_record 1, calls * * object_set_enabled objmgr_idset_erase)
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_object_ctor_record) {
    const u32 obj = ctx.a0(), cursor = ctx.a2();
    base_ctor(ctx, obj, ctx.a1());
    set_enabled(ctx, obj, read_raw_flag(ctx, cursor, obj));
    gcall<entry::objmgr_idset_erase>(ctx, obj);
}

// a0 stream, a1 flag byte address, a2 object or 0: the version; from version 3 on the base record
// (into the object, or consumed and dropped); the flag, except in version 1, which ends there.
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_object_read_fields) {
    const u32 s = ctx.a0(), flag = ctx.a1(), obj = ctx.a2();
    const i32 version = static_cast<i32>(stream_word(ctx, s));
    if (version == saved::NO_FLAG_VERSION) return;
    if (version >= saved::BASE_RECORD_FROM) {
        if (obj != 0) gcall<entry::object_base_read>(ctx, obj, s);
        else gcall<entry::object_base_peek>(ctx, s, 0u);
    }
    wr8(flag, stream_word(ctx, s) != 0 ? 1 : 0);
}
// a0 cursor address, a1 flag byte address, a2 object: the same over a reading cursor stream.
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_object_read_fields_raw) {
    const u32 cursor = ctx.a0(), flag = ctx.a1(), obj = ctx.a2();
    GuestFrame frame(ctx, cursorstream::size);
    cursor_stream_make(frame.base(), cursor, true);
    gcall<entry::saved_object_read_fields>(ctx, frame.base(), flag, obj);
}
// a0 object, a1 cursor address.
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_object_read_raw) {
    const u32 obj = ctx.a0();
    set_enabled(ctx, obj, read_raw_flag(ctx, ctx.a1(), obj));
}
// a0 object, a1 cursor address: version 3, the base record, the flag.
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_object_write_raw) {
    const u32 obj = ctx.a0(), cursor = ctx.a1();
    cursor_put32(cursor, saved::RECORD_VERSION);
    gcall<entry::object_base_write_at>(ctx, obj, cursor);
    cursor_put32(cursor, enabled(obj) ? 1u : 0u);
}
// a0 object; v0 the bytes of its raw form.
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_object_saved_size) {
    ctx.v0() = gcall<entry::object_base_saved_size>(ctx, ctx.a0()) + saved::FIXED_BYTES;
}
// a0 object, a1 stream.
GUEST_ENTRY_RULE(saved_object_save, calls stream_write_u32 * stream_write_u32)
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_object_save) {
    const u32 obj = ctx.a0(), s = ctx.a1();
    gcall<entry::stream_write_u32>(ctx, s, saved::RECORD_VERSION);
    gcall<entry::object_base_write>(ctx, obj, s);
    gcall<entry::stream_write_u32>(ctx, s, enabled(obj) ? 1u : 0u);
}
// a0 object, a1 stream: unlike the field reader, the flag is read whatever the version.
GUEST_ENTRY_RULE(saved_object_load, call saved_box_zone_load 2, call saved_box_zone_load -2, call saved_xform_load 1)
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_object_load) {
    const u32 obj = ctx.a0(), s = ctx.a1();
    if (static_cast<i32>(stream_word(ctx, s)) >= saved::BASE_RECORD_FROM) gcall<entry::object_base_read>(ctx, obj, s);
    set_enabled(ctx, obj, stream_word(ctx, s) != 0);
}

namespace {
// Whether each way from the label does what action `a` does: a reset acts on every way; the
// other actions test the enabled bit first and act where it is clear (enable) or set (the rest),
// and do nothing on the other ways. Acting is the hook first, then, for an action that changes
// the bit, the store of the flag word (and the call that tells the object manager, where the
// shape has one); the case's calls and stores are known to be only these.
bool switch_ways_act(const ImageCaseCalls& c, const SwitchShape& shape, SwitchAction a, std::string* why) {
    if (!c.ways_problem.empty()) return *why = c.ways_problem, false;
    const bool guarded = a != SwitchAction::reset, acts_when_set = a != SwitchAction::enable;
    const bool changes = a == SwitchAction::enable || a == SwitchAction::disable || a == SwitchAction::reset;
    for (const ImageCaseWay& w : c.ways) {
        if (!w.returns) return *why = "a way from the label that ends without returning", false;
        bool acts = !guarded, tested = false;
        u32 hooks = 0, announced = 0, stores = 0;
        for (const ImageCaseStep& st : w.steps) {
            if (st.is == ImageCaseStep::Is::test) {
                const ImageCaseTest& k = c.tests[st.index];
                const bool bit = k.is == ImageCaseTest::Is::field && k.reg == 4 && k.offset == shape.flag_at && k.mask == shape.bit;
                if (guarded && bit && !tested && hooks + announced + stores == 0) tested = true, acts = st.nonzero == acts_when_set;
                continue;
            }
            if (guarded && !tested) return *why = "a way that acts before it tests the enabled bit", false;
            if (!acts) return *why = "a way that acts where the enabled bit says the action does nothing", false;
            if (st.is == ImageCaseStep::Is::call && c.calls[st.index].target == 0) ++hooks;
            else if (hooks == 0) return *why = "a way that changes the object before it calls the hook", false;
            else if (st.is == ImageCaseStep::Is::call) ++announced;
            else ++stores;
        }
        if (guarded && !tested) return *why = "a way that does not test the enabled bit", false;
        const u32 want_announced = changes && shape.announces ? 1u : 0u;
        if (acts && (hooks != 1 || announced != want_announced || (stores != 0) != changes))
            return *why = "a way that does not call the hook once and change the bit as the action does", false;
    }
    return true;
}
}  // namespace

u8 switch_action_of(const ImageCaseCalls& c, const SwitchShape& shape, std::string* why) {
    constexpr u8 NONE = IMAGE_CASE_UNSETTLED;
    bool answers_1 = true, answers_0 = true;
    for (const ImageCaseReturn& r : c.returns) {
        answers_1 &= r.v0_known && r.v0 != 0;
        answers_0 &= r.v0_known && r.v0 == 0;
    }
    const auto this_object = [](const ImageCaseArg& a) { return a.entered(4); };
    // The hook the case calls, if any: one call through the object's own table at a hook's slot.
    u32 hook = 5;
    std::vector<const ImageCaseCall*> direct;
    for (const ImageCaseCall& k : c.calls) {
        if (k.target != 0) {
            direct.push_back(&k);
            continue;
        }
        const u32* h = std::find(shape.hooks, shape.hooks + 5, k.slot);
        if (!k.slot_known || h == shape.hooks + 5 || !this_object(k.args[0]))
            return *why = "a call through a register at " + image_hex(k.pc) + " that is no hook of the object's table", NONE;
        if (hook != 5) return *why = "two calls of hooks", NONE;
        hook = (u32)(h - shape.hooks);
    }
    if (!c.unplaced_stores.empty())
        return *why = image_case_unplaced_store_why(c), NONE;
    bool stores_flag = false;
    for (const ImageCaseObjectStore& st : c.object_stores) {
        if (st.reg != 4 || st.offset < shape.flag_at || st.offset + (i32)st.size > shape.flag_at + 4)
            return *why = "a store at " + image_hex(st.pc) + " to another word than the flag word", NONE;
        stores_flag = true;
    }
    if (hook == 5) {
        if (!direct.empty()) return *why = "a call to " + image_hex(direct[0]->target) + " at " + image_hex(direct[0]->pc), NONE;
        if (stores_flag) return *why = "a case that changes the flag word and calls no hook", NONE;
        if (answers_1) return (u8)SwitchAction::taken;
        if (answers_0) return (u8)SwitchAction::not_taken;
        return *why = "a case that calls nothing and answers other than 1 or 0 on every way", NONE;
    }
    const SwitchAction a = (SwitchAction)hook;
    if (!answers_1) return *why = "a hook's case that does not take the message on every way", NONE;
    if (!switch_ways_act(c, shape, a, why)) return NONE;
    const bool changes = a == SwitchAction::enable || a == SwitchAction::disable || a == SwitchAction::reset;
    if (changes != stores_flag) return *why = changes ? "a case that calls the hook and leaves the flag word" : "a case that calls the hook and changes the flag word", NONE;
    if (!changes || !shape.announces) {
        if (!direct.empty()) return *why = "a call to " + image_hex(direct[0]->target) + " at " + image_hex(direct[0]->pc), NONE;
        return (u8)a;
    }
    // The change goes to the object manager, told "off" when the bit goes clear.
    const u32 set_enabled = image_entry_of(entry::object_set_enabled);
    if (set_enabled == 0) return *why = "object_set_enabled, which the case calls, has no entry known on this image", NONE;
    const u32 off = a == SwitchAction::enable ? 0u : 1u;
    if (direct.size() != 1 || direct[0]->target != set_enabled || !this_object(direct[0]->args[0]) ||
        direct[0]->args[1].is != ImageCaseArg::Is::word || (direct[0]->args[1].word & 0xFFu) != off)
        return *why = "a case whose calls are not its hook's and one to object_set_enabled with " + std::to_string(off), NONE;
    return (u8)a;
}

bool switch_message_step(CpuContext& ctx, u32 obj, u32 root, u32 m, const GuestEntry& handler, SwitchTable& t, u32* answer,
                         SwitchAction* action) {
    *answer = 0;
    if ((get(root, oroot::flags) & oroot::REMOVING) != 0) return *answer = 1, true;
    if (m == 0) return true;
    const u32 kind = get(m, netmsg::kind);
    if (kind > KIND_LAST) return true;
    if (guest_case_routine(t.table, kind) != nullptr) return *answer = gcall_case(ctx, t.table, kind, t.handler, obj, m), true;
    t.reading.update(image_entry_of(handler), t.table, KIND_LAST + 1, t.decide);
    const u8 c = t.reading.cases[kind];
    if (c <= (u8)SwitchAction::not_taken) return *action = (SwitchAction)c, false;
    log_printf("%s: the action of kind %u is not read from the image's code: %s", t.handler, kind, t.reading.reasons[kind].c_str());
    guest_case_fatal(t.table, kind, t.handler);
}

namespace {
// The saved object's hooks are its table's slots +116 to +132; its enabled bit is bit 3 of +56,
// mirrored in the object manager.
constexpr SwitchShape SAVED_SHAPE = {{VT_ENABLE_HOOK.bytes, VT_DISABLE_HOOK.bytes, VT_ACTION_A.bytes, VT_ACTION_B.bytes, VT_RESET_HOOK.bytes},
                                     (i32)saved::flags.offset, saved::ENABLED, true};
SwitchTable g_saved_actions{"saved_object_handle_message", entry::saved_object_message_actions,
                            [](const ImageCaseCalls& c, std::string* why) { return switch_action_of(c, SAVED_SHAPE, why); }, {}};
}  // namespace

// a0 object, a1 message; v0 non-zero when taken. An object on its way out takes everything and
// does nothing; kinds 0 to 10 go to the action the image's table gives the kind.
GUEST_ENTRY_RULE(saved_object_handle_message, call four_point_handle_message 1, call four_point_handle_message -1, call point_object_handle_message 1, call point_object_handle_message -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_object_handle_message) {
    const u32 obj = ctx.a0(), m = ctx.a1();
    u32 answer = 0;
    SwitchAction a{};
    if (switch_message_step(ctx, obj, obj, m, entry::saved_object_handle_message, g_saved_actions, &answer, &a)) {
        ctx.v0() = answer;
        return;
    }
    switch (a) {
    case SwitchAction::enable: ctx.v0() = gcall<entry::saved_object_msg_enable>(ctx, obj, m); return;
    case SwitchAction::disable: ctx.v0() = gcall<entry::saved_object_msg_disable>(ctx, obj, m); return;
    case SwitchAction::action_a: ctx.v0() = gcall<entry::saved_object_msg_action_a>(ctx, obj, m); return;
    case SwitchAction::action_b: ctx.v0() = gcall<entry::saved_object_msg_action_b>(ctx, obj, m); return;
    case SwitchAction::reset: ctx.v0() = gcall<entry::saved_object_msg_reset>(ctx, obj, m); return;
    case SwitchAction::taken: ctx.v0() = gcall<entry::saved_object_msg_taken>(ctx, obj, m); return;
    case SwitchAction::not_taken: ctx.v0() = gcall<entry::saved_object_msg_not_taken>(ctx, obj, m); return;
    }
}
// The actions: a0 object, a1 message; v0 the answer. Each hook runs before the bit changes.
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_object_msg_enable) {
    const u32 obj = ctx.a0();
    if (!enabled(obj)) {
        gcall_virtual(ctx, obj, VT_ENABLE_HOOK);
        set_enabled(ctx, obj, true);
    }
    ctx.v0() = 1;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_object_msg_disable) {
    const u32 obj = ctx.a0();
    if (enabled(obj)) {
        gcall_virtual(ctx, obj, VT_DISABLE_HOOK);
        set_enabled(ctx, obj, false);
    }
    ctx.v0() = 1;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_object_msg_action_a) {
    if (enabled(ctx.a0())) gcall_virtual(ctx, ctx.a0(), VT_ACTION_A);
    ctx.v0() = 1;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_object_msg_action_b) {
    if (enabled(ctx.a0())) gcall_virtual(ctx, ctx.a0(), VT_ACTION_B);
    ctx.v0() = 1;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_object_msg_reset) {
    const u32 obj = ctx.a0();
    gcall_virtual(ctx, obj, VT_RESET_HOOK);
    set_enabled(ctx, obj, false);
    ctx.v0() = 1;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_object_msg_not_taken) { ctx.v0() = 0; }
// The handler's common exit: taken, nothing done.
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_object_msg_taken) { ctx.v0() = 1; }

// a0 object: bit 3 and the manager's set, without a hook. The two are named by what they do to
// the bit: their callers' own accounts call the one that sets it "enable" in some places and
// "disable" in others, and each caller picks the one whose effect its step states (see
// game/STATUS_NOTES.md).
GUEST_ENTRY_RULE(saved_object_set_bit3, call point_set_disable 1, call point_set_disable -2, call transform_marker_deactivate 1, call transform_marker_deactivate -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_object_set_bit3) { set_enabled(ctx, ctx.a0(), true); }
GUEST_ENTRY_RULE(saved_object_clear_bit3, call point_set_enable 1, call point_set_enable -2, call transform_marker_activate 1, call transform_marker_activate -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_object_clear_bit3) { set_enabled(ctx, ctx.a0(), false); }
// a0 object: the message-2 action, then disabled.
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_object_apply_and_disable) {
    const u32 obj = ctx.a0();
    gcall_virtual(ctx, obj, VT_MESSAGE2);
    set_enabled(ctx, obj, false);
}

// a0 object: the base destructor the derived ones end in. The destroyed id is remembered by the
// session's removed-id store unless the object manager is clearing everything.
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_object_dtor) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_object_dtor_complete) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_object_dtor_delete) {
    const u32 obj = ctx.a0();
    destroy(ctx, obj);
    if (obj != 0) gcall<entry::cxx_operator_delete>(ctx, obj);
}

// The words of the class's table at the game object's interface positions.
GUEST_IMAGE_SLOT(saved_object_vtable, 0x00, saved_object_dtor_complete)
GUEST_IMAGE_SLOT(saved_object_vtable, 0x04, saved_object_dtor_delete)
GUEST_IMAGE_SLOT(saved_object_vtable, 0x0C, saved_object_handle_message)
GUEST_IMAGE_SLOT(saved_object_vtable, 0x2C, saved_object_load)
GUEST_IMAGE_SLOT(saved_object_vtable, 0x30, saved_object_save)
GUEST_IMAGE_SLOT(saved_object_vtable, 0x50, saved_object_saved_size)
GUEST_IMAGE_SLOT(saved_object_vtable, 0x54, saved_object_write_raw)
GUEST_IMAGE_SLOT(saved_object_vtable, 0x58, saved_object_read_raw)
