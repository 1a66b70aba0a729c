// The simulation object's message handler: kinds 0 to 153 go through the image's table of one
// case per kind; higher kinds are left to the generic game-object handling. Each case is a routine of its own
// here, (object, message) in, the answer in v0; the table's words for the kinds the cases are
// known for are bound to them at start-up, and what every other word's case is comes from the
// image's code at its label.
#include "game/animation/skeletal/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/math/transform.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_body.h"
#include <algorithm>
#include "game/toolkit/case_table.h"
#include "game/toolkit/image_rules.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 KINDS = 154;
constexpr u32 KIND_FLAG6_SET = 27;
constexpr u32 FORWARD_ROUTE = netmsg::ROUTE_OBJECTS, FORWARD_ROUTE_8 = 8;
constexpr u32 KILLED_LINK_KEY = 3;
constexpr VOff VT_REFRESH_LINKS = 0x10_vb, VT_SET_TRANSFORM = 0x34_vb, VT_SET_TOGGLE = 0x6C_vb;
constexpr VOff VT_ROOT_FORWARD_PREDICATE = 0x3C_vb;
// The payload sizes the cases read (a shorter payload is answered without any change).
constexpr u32 TIMER_SIZE = simmsg_timer::size, LEVEL_SIZE = 12, STATE_BIT_SIZE = 1, TOGGLE_SIZE = 1, LINK_SIZE = simmsg_link::SIZE_LINK,
              POSE_SIZE = simmsg_link::SIZE_POSE, POINT_SIZE = simmsg_link::SIZE_POINT,
              TRANSFORM_SIZE = 28;
constexpr u32 LEVEL_HAS_BYTE = 1u << 0, LEVEL_HAS_VALUE = 1u << 1;
// The level payload: which of the two parts it sets, the byte and the value.
namespace level_payload {
constexpr Field<u32, 0> mask;
constexpr Field<u8, 4> byte;
constexpr Field<float, 8> value;
}  // namespace level_payload
// The transform payload: the position's three words, then the rotation quaternion.
constexpr u32 TRANSFORM_ROTATION = 12;

u32 payload(u32 m) { return get(m, netmsg::payload); }
void forward(CpuContext& ctx, u32 obj, u32 m, u32 route) {
    gcall<entry::netmsg_clone_send>(ctx, m, route, get(sim_object_root(obj), oroot::id), 0u);
}
void set_body_off(CpuContext& ctx, u32 obj, bool off) {
    const u32 f = get(obj, simo::flags);
    gcall<entry::sim_object_set_flags>(ctx, obj, off ? f | simo::BODY_OFF : f & ~simo::BODY_OFF);
    gcall_virtual(ctx, obj, VT_REFRESH_LINKS, 0u);
}
}  // namespace

// ---- Which case a word of the table is ---------------------------------------------------------
// The image's table holds a label inside the image's handler for each kind. We never run those
// labels: the kinds whose case is named are bound to our routines at start-up, and for every
// other word the case is read from the image's code at its label (image_case_calls, on the
// handler's entry its rule finds): the routines it calls and with what, the class-table slots it
// calls through, what it stores into the object and what it answers. A word whose code is of no
// case's shape stops with the named fatal when its kind comes.
namespace {
enum class SimCase : u8 {
    level, forward, flag6, body_on, body_off, state_bit, forward_8, conditional_forward, full_health, killed, accepted, ignored, base
};

// The calls the cases make.
enum class Call : u8 { forward, forward_8, flag_set, refresh, predicate, fire, post, base };

u8 sim_case_of(const ImageCaseCalls& c, std::string* why) {
    constexpr u8 NONE = IMAGE_CASE_UNSETTLED;
    const u32 clone = image_entry_of(entry::netmsg_clone_send), flags = image_entry_of(entry::sim_object_set_flags),
              fire = image_entry_of(entry::object_fire_links), post = image_entry_of(entry::object_msg2_apply_and_post),
              base = image_entry_of(entry::object_handle_base_message);
    // Each call as one of the few the cases make.
    u32 forwards = 0, forwards_8 = 0, flag_sets = 0, refreshes = 0, predicates = 0, fires = 0, posts = 0, bases = 0;
    std::vector<Call> kinds;  // per call
    for (const ImageCaseCall& k : c.calls) {
        if (k.target == 0) {
            if (k.slot_known && k.slot == VT_REFRESH_LINKS.bytes && k.args[0].entered(4) && k.args[1].holds(0)) ++refreshes, kinds.push_back(Call::refresh);
            else if (k.slot_known && k.slot == VT_ROOT_FORWARD_PREDICATE.bytes && !k.args[0].entered(4)) ++predicates, kinds.push_back(Call::predicate);
            else return *why = "a call through a register at " + image_hex(k.pc) + " that no case makes", NONE;
        } else if (k.target == clone && k.args[1].holds(FORWARD_ROUTE)) {
            ++forwards, kinds.push_back(Call::forward);
        } else if (k.target == clone && k.args[1].holds(FORWARD_ROUTE_8)) {
            ++forwards_8, kinds.push_back(Call::forward_8);
        } else if (k.target == flags && k.args[0].entered(4)) {
            ++flag_sets, kinds.push_back(Call::flag_set);
        } else if (k.target == fire && k.args[1].holds(KILLED_LINK_KEY)) {
            ++fires, kinds.push_back(Call::fire);
        } else if (k.target == post) {
            ++posts, kinds.push_back(Call::post);
        } else if (k.target == base) {
            ++bases, kinds.push_back(Call::base);
        } else {
            return *why = "a call to " + image_hex(k.target) + " at " + image_hex(k.pc) + " that no case makes (or whose entry is not known on this image)",
                   NONE;
        }
    }
    // Every store the case makes is into the object, as the cases of ours store: one the trace
    // cannot place (through a pointer the code loaded, a call's answer) or one to a fixed address
    // is no case's, never left aside.
    if (!c.unplaced_stores.empty())
        return *why = image_case_unplaced_store_why(c), NONE;
    if (!c.stores.empty())
        return *why = "a store to " + image_hex(c.stores[0].at) + " at " + image_hex(c.stores[0].pc) + ", which no case makes", NONE;
    // The object's words the case stores to.
    const auto stores_only = [&](std::initializer_list<i32> at) {
        for (const ImageCaseObjectStore& st : c.object_stores)
            if (st.reg != 4 || std::none_of(at.begin(), at.end(), [&](i32 a) { return st.offset >= a && st.offset + (i32)st.size <= a + 4; }))
                return false;
        return !c.object_stores.empty();
    };
    const bool stores = !c.object_stores.empty();
    // What each way from the label does: every way leaves the routine, and a case of our own
    // makes its calls on every way (in its order), but for the forward the predicate decides.
    if (!c.ways_problem.empty()) return *why = c.ways_problem, NONE;
    for (const ImageCaseWay& w : c.ways)
        if (!w.returns) return *why = "a way from the label that ends without returning", NONE;
    const auto on_every_way = [&](std::initializer_list<Call> want) {
        for (const ImageCaseWay& w : c.ways) {
            std::vector<Call> made;
            for (const ImageCaseStep& st : w.steps)
                if (st.is == ImageCaseStep::Is::call) made.push_back(kinds[st.index]);
            if (!std::equal(made.begin(), made.end(), want.begin(), want.end())) return false;
        }
        return true;
    };
    const auto bound = [&](SimCase sc, std::initializer_list<Call> want) {
        if (on_every_way(want)) return (u8)sc;
        return *why = "a case that does not make the same calls on every way", NONE;
    };
    bool answers_1 = true, answers_0 = true, answers_known = false;
    for (const ImageCaseReturn& r : c.returns) {
        answers_1 &= r.v0_known && r.v0 == 1;
        answers_0 &= r.v0_known && r.v0 == 0;
        answers_known |= r.v0_known;
    }
    const auto only = [&](u32 a, u32 b = 0) { return forwards + forwards_8 + flag_sets + refreshes + predicates + fires + posts + bases == a + b; };
    if (bases == 1 && only(1)) {
        if (stores || answers_known) return *why = "a case that hands the message to the base handling and does more", NONE;
        return bound(SimCase::base, {Call::base});
    }
    if (!answers_1 && !(answers_0 && c.calls.empty() && !stores)) return *why = "a case that does not answer 1 on every way", NONE;
    if (c.calls.empty()) {
        if (!stores) return (u8)(answers_0 ? SimCase::ignored : SimCase::accepted);
        if (stores_only({(i32)simo::state.offset})) {
            // The state's bit from the payload's first byte where the message has a payload: each
            // way stores the state once where it found the payload's address non-zero, and not at
            // all where it found it zero; what it stores is computed (no constant, no word copied).
            for (const ImageCaseObjectStore& st : c.object_stores)
                if (st.value != ImageCaseObjectStore::Value::other)
                    return *why = "a case that stores a constant or a copied word into the state (at " + image_hex(st.pc) + ")", NONE;
            for (const ImageCaseWay& w : c.ways) {
                int payload = -1;  // the way the first test of the payload's address goes before the store (-1: none)
                u32 stores_made = 0;
                for (const ImageCaseStep& st : w.steps) {
                    if (st.is == ImageCaseStep::Is::store) ++stores_made;
                    const ImageCaseTest* k = st.is == ImageCaseStep::Is::test ? &c.tests[st.index] : nullptr;
                    if (k && stores_made == 0 && payload < 0 && k->is == ImageCaseTest::Is::field && k->reg == 5 &&
                        k->offset == (i32)netmsg::payload.offset && k->mask == ~0u)
                        payload = st.nonzero ? 1 : 0;
                }
                if (stores_made > 1) return *why = "a case that stores the state twice on a way", NONE;
                if (stores_made == 1 && payload != 1) return *why = "a way that stores the state without finding the message's payload", NONE;
                if (stores_made == 0 && payload != 0) return *why = "a way that does not store the state though the message may have a payload", NONE;
            }
            return (u8)SimCase::state_bit;
        }
        if (stores_only({(i32)simo::health.offset})) {
            // The health made its maximum: the one word copied from the object's maximum, once on
            // every way from the label.
            for (const ImageCaseObjectStore& st : c.object_stores)
                if (st.offset != (i32)simo::health.offset || st.size != 4 || !st.copies(4, (i32)simo::health_max.offset))
                    return *why = "a case that stores the health with another value than its maximum (at " + image_hex(st.pc) + ")", NONE;
            for (const ImageCaseWay& w : c.ways) {
                const auto n = std::count_if(w.steps.begin(), w.steps.end(), [](const ImageCaseStep& st) { return st.is == ImageCaseStep::Is::store; });
                if (n != 1) return *why = n == 0 ? "a case that stores the health on some ways only" : "a case that stores the health twice on a way", NONE;
            }
            return (u8)SimCase::full_health;
        }
        return *why = "a case that calls nothing and stores to the object at " + image_hex(c.object_stores[0].pc), NONE;
    }
    if (forwards == 1 && only(1)) {
        if (!stores) return bound(SimCase::forward, {Call::forward});
        if (stores_only({(i32)simo::level.offset})) {
            // The level's two parts, each made from the payload where the mask asks for it: the
            // value's halfword and the byte, each computed (no constant, no word of the object
            // copied) and stored at most once on a way.
            for (const ImageCaseObjectStore& st : c.object_stores) {
                const bool value = st.offset == (i32)simo::level.offset && st.size == 2;
                const bool byte = st.offset == (i32)simo::level_byte.offset && st.size == 1;
                if (!value && !byte) return *why = "a store into the level's word that is neither its value nor its byte (at " + image_hex(st.pc) + ")", NONE;
                if (st.value != ImageCaseObjectStore::Value::other)
                    return *why = "a case that stores a constant or a copied word into the level (at " + image_hex(st.pc) + ")", NONE;
            }
            for (const ImageCaseWay& w : c.ways) {
                u32 values = 0, bytes = 0;
                for (const ImageCaseStep& st : w.steps)
                    if (st.is == ImageCaseStep::Is::store) ++(c.object_stores[st.index].size == 2 ? values : bytes);
                if (values > 1 || bytes > 1) return *why = "a case that stores a part of the level twice on a way", NONE;
            }
            return bound(SimCase::level, {Call::forward});
        }
        return *why = "a forward that stores to the object at " + image_hex(c.object_stores[0].pc), NONE;
    }
    if (stores) return *why = "a case that stores to the object at " + image_hex(c.object_stores[0].pc) + " beside its calls", NONE;
    if (forwards_8 == 1 && only(1)) return bound(SimCase::forward_8, {Call::forward_8});
    if (predicates == 1 && forwards == 1 && only(2)) {
        // Every way asks the predicate and forwards where, and only where, it answered non-zero.
        for (const ImageCaseWay& w : c.ways) {
            std::vector<std::size_t> at;  // the way's calls, by their place among its steps
            for (std::size_t n = 0; n < w.steps.size(); ++n)
                if (w.steps[n].is == ImageCaseStep::Is::call) at.push_back(n);
            if (at.empty() || at.size() > 2 || kinds[w.steps[at[0]].index] != Call::predicate ||
                (at.size() == 2 && kinds[w.steps[at[1]].index] != Call::forward))
                return *why = "a way that does not ask the predicate first, then forward at most once", NONE;
            const u32 asked = c.calls[w.steps[at[0]].index].pc;
            const std::size_t until = at.size() == 2 ? at[1] : w.steps.size();
            int answer = -1;  // the way the first test of the predicate's answer goes (-1: none)
            for (std::size_t n = at[0] + 1; n < until && answer < 0; ++n) {
                const ImageCaseStep& st = w.steps[n];
                const ImageCaseTest& k = st.is == ImageCaseStep::Is::test ? c.tests[st.index] : ImageCaseTest{};
                if (st.is == ImageCaseStep::Is::test && k.is == ImageCaseTest::Is::result && k.call == asked && k.mask == ~0u) answer = st.nonzero ? 1 : 0;
            }
            if (answer != (at.size() == 2 ? 1 : 0))
                return *why = at.size() == 2 ? "a way that forwards without the predicate's answer being non-zero"
                                              : "a way that does not forward though the predicate's answer may be non-zero",
                       NONE;
        }
        return (u8)SimCase::conditional_forward;
    }
    if (fires == 1 && posts == 1 && only(2)) return bound(SimCase::killed, {Call::fire, Call::post});
    if (flag_sets == 1 && forwards == 1 && only(2)) return bound(SimCase::flag6, {Call::flag_set, Call::forward});
    if (flag_sets == 1 && refreshes == 1 && only(2)) {
        // Which way the body goes: the flag word handed over has the body's bit set or cleared.
        bool sets = false, clears = false;
        for (const ImageCaseBitOp& b : c.bit_ops) {
            sets |= b.op == '|' && (b.operand & simo::BODY_OFF) != 0;
            clears |= b.op == '&' && (b.operand & simo::BODY_OFF) == 0;
        }
        if (sets != clears) return bound(sets ? SimCase::body_off : SimCase::body_on, {Call::flag_set, Call::refresh});
        return *why = "a case that sets the flags and refreshes the links without one clear change of the body's bit", NONE;
    }
    return *why = "calls of no case's shape (the first at " + image_hex(c.calls[0].pc) + ")", NONE;
}

ImageCaseReading g_cases;
}  // namespace

// a0 object, a1 message; v0 1 when handled. A message from outside: a case that reads a payload
// acts only when the payload is there and long enough.
GUEST_ENTRY_RULE(sim_object_handle_message, call sim_object_handle_message_vb 1)
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_handle_message) {
    const u32 obj = ctx.a0(), m = ctx.a1();
    ctx.v0() = 0;
    if (m == 0) return;
    const u32 kind = get(m, netmsg::kind);
    if (kind >= KINDS) {
        ctx.v0() = gcall<entry::object_handle_base_message>(ctx, sim_object_root(obj), m);
        return;
    }
    const u32 table = entry::sim_object_message_cases;
    if (guest_case_routine(table, kind) != nullptr) {
        ctx.v0() = gcall_case(ctx, table, kind, "sim_object_handle_message", obj, m);
        return;
    }
    g_cases.update(image_entry_of(entry::sim_object_handle_message), table, KINDS, sim_case_of);
    switch (g_cases.cases[kind]) {
    case (u8)SimCase::level: ctx.v0() = gcall<entry::sim_object_msg_level>(ctx, obj, m); return;
    case (u8)SimCase::forward: ctx.v0() = gcall<entry::sim_object_msg_forward>(ctx, obj, m); return;
    case (u8)SimCase::flag6: ctx.v0() = gcall<entry::sim_object_msg_flag6>(ctx, obj, m); return;
    case (u8)SimCase::body_on: ctx.v0() = gcall<entry::sim_object_msg_body_on>(ctx, obj, m); return;
    case (u8)SimCase::body_off: ctx.v0() = gcall<entry::sim_object_msg_body_off>(ctx, obj, m); return;
    case (u8)SimCase::state_bit: ctx.v0() = gcall<entry::sim_object_msg_state_bit>(ctx, obj, m); return;
    case (u8)SimCase::forward_8: ctx.v0() = gcall<entry::sim_object_msg_forward_8>(ctx, obj, m); return;
    case (u8)SimCase::conditional_forward: ctx.v0() = gcall<entry::sim_object_msg_conditional_forward>(ctx, obj, m); return;
    case (u8)SimCase::full_health: ctx.v0() = gcall<entry::sim_object_msg_full_health>(ctx, obj, m); return;
    case (u8)SimCase::killed: ctx.v0() = gcall<entry::sim_object_msg_killed>(ctx, obj, m); return;
    case (u8)SimCase::accepted: ctx.v0() = gcall<entry::sim_object_msg_accepted>(ctx, obj, m); return;
    case (u8)SimCase::ignored: ctx.v0() = gcall<entry::sim_object_msg_ignored>(ctx, obj, m); return;
    case (u8)SimCase::base: ctx.v0() = gcall<entry::object_handle_base_message>(ctx, sim_object_root(obj), m); return;
    default: break;
    }
    log_printf("sim_object_handle_message: the case of kind %u is not read from the image's code: %s", kind, g_cases.reasons[kind].c_str());
    guest_case_fatal(table, kind, "sim_object_handle_message");
}

// The cases: a0 object, a1 message; v0 the handler's answer.
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_msg_timer) {
    const u32 obj = ctx.a0(), m = ctx.a1();
    ctx.v0() = 1;
    if (!netmsg::payload_holds(m, TIMER_SIZE)) return;
    const u32 p = payload(m);
    gcall<entry::sim_object_set_timer>(ctx, obj, get(p, simmsg_timer::word), get(p, simmsg_timer::second), get(p, simmsg_timer::mode),
                                       get(p, simmsg_timer::value_a), get(p, simmsg_timer::value_b), get(p, simmsg_timer::length));
    ctx.v0() = 1;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_msg_level) {
    const u32 obj = ctx.a0(), m = ctx.a1();
    ctx.v0() = 1;
    if (!netmsg::payload_holds(m, LEVEL_SIZE)) return;
    const u32 p = payload(m), mask = get(p, level_payload::mask);
    if ((mask & LEVEL_HAS_BYTE) != 0) set(obj, simo::level_byte, get(p, level_payload::byte));
    if ((mask & LEVEL_HAS_VALUE) != 0) {
        float v = get(p, level_payload::value) * entry::sim_level_factor.get();
        const float offset = entry::sim_level_offset.get();
        v = v > 0.0f ? v + offset : v - offset;
        set(obj, simo::level, static_cast<u16>(static_cast<u32>(f32_to_i32(v)) & 0xFFFFu));
    }
    forward(ctx, obj, m, FORWARD_ROUTE);
    ctx.v0() = 1;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_msg_forward) {
    forward(ctx, ctx.a0(), ctx.a1(), FORWARD_ROUTE);
    ctx.v0() = 1;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_msg_flag6) {
    const u32 obj = ctx.a0(), m = ctx.a1();
    const u32 f = get(obj, simo::flags);
    gcall<entry::sim_object_set_flags>(ctx, obj, get(m, netmsg::kind) == KIND_FLAG6_SET ? f | simo::MESSAGE_BIT6 : f & ~simo::MESSAGE_BIT6);
    forward(ctx, obj, m, FORWARD_ROUTE);
    ctx.v0() = 1;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_msg_body_on) {
    set_body_off(ctx, ctx.a0(), false);
    ctx.v0() = 1;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_msg_body_off) {
    set_body_off(ctx, ctx.a0(), true);
    ctx.v0() = 1;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_msg_state_bit) {
    const u32 obj = ctx.a0(), m = ctx.a1();
    if (netmsg::payload_holds(m, STATE_BIT_SIZE))
        set(obj, simo::state, (get(obj, simo::state) & ~simo::STATE_MESSAGE) | (rd8(payload(m)) & simo::STATE_MESSAGE));
    ctx.v0() = 1;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_msg_forward_8) {
    forward(ctx, ctx.a0(), ctx.a1(), FORWARD_ROUTE_8);
    ctx.v0() = 1;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_msg_conditional_forward) {
    const u32 obj = ctx.a0(), m = ctx.a1();
    if (gcall_virtual(ctx, sim_object_root(obj), VT_ROOT_FORWARD_PREDICATE) != 0) forward(ctx, obj, m, FORWARD_ROUTE);
    ctx.v0() = 1;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_msg_full_health) {
    set(ctx.a0(), simo::health, get(ctx.a0(), simo::health_max));
    ctx.v0() = 1;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_msg_toggle) {
    const u32 obj = ctx.a0(), m = ctx.a1();
    if (netmsg::payload_holds(m, TOGGLE_SIZE)) gcall_virtual(ctx, obj, VT_SET_TOGGLE, rd8(payload(m)) != 0 ? 1u : 0u);
    ctx.v0() = 1;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_msg_attach_inside) {
    const u32 obj = ctx.a0(), m = ctx.a1();
    if (netmsg::payload_holds(m, LINK_SIZE)) gcall<entry::sim_object_link_update_a>(ctx, obj, get(payload(m), simmsg_link::partner), get(payload(m), simmsg_link::word), 0u);
    ctx.v0() = 1;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_msg_attach_visible) {
    const u32 obj = ctx.a0(), m = ctx.a1();
    if (netmsg::payload_holds(m, LINK_SIZE)) gcall<entry::sim_object_link_update_a>(ctx, obj, get(payload(m), simmsg_link::partner), get(payload(m), simmsg_link::word), 1u);
    ctx.v0() = 1;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_msg_attach_pose) {
    const u32 obj = ctx.a0(), m = ctx.a1();
    if (netmsg::payload_holds(m, POSE_SIZE)) {
        const u32 p = payload(m);
        gcall<entry::sim_object_link_attach_pose>(ctx, obj, get(p, simmsg_link::partner), p + simmsg_link::POSE_POSITION, p + simmsg_link::POSE_ROTATION,
                                                  get(p, simmsg_link::word));
    }
    ctx.v0() = 1;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_msg_attach_point) {
    const u32 obj = ctx.a0(), m = ctx.a1();
    if (netmsg::payload_holds(m, POINT_SIZE)) {
        const u32 p = payload(m);
        gcall<entry::sim_object_link_attach_point>(ctx, obj, get(p, simmsg_link::partner), get(p, simmsg_link::word), get(p, simmsg_link::second),
                                                   p + simmsg_link::POINT_AT);
    }
    ctx.v0() = 1;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_msg_detach) {
    gcall<entry::sim_object_link_update_b>(ctx, ctx.a0());
    ctx.v0() = 1;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_msg_transform) {
    const u32 obj = ctx.a0(), m = ctx.a1();
    ctx.v0() = 1;
    if (!netmsg::payload_holds(m, TRANSFORM_SIZE)) return;
    const u32 p = payload(m);
    const auto [x, y, z, w] = quat_at(p + TRANSFORM_ROTATION);
    const float r[9] = {1.0f - 2.0f * y * y - 2.0f * z * z, 2.0f * x * y - 2.0f * z * w, 2.0f * x * z + 2.0f * y * w,
                        2.0f * x * y + 2.0f * z * w, 1.0f - 2.0f * x * x - 2.0f * z * z, 2.0f * y * z - 2.0f * x * w,
                        2.0f * x * z - 2.0f * y * w, 2.0f * y * z + 2.0f * x * w, 1.0f - 2.0f * x * x - 2.0f * y * y};
    simbody_ops::StackLocal local(ctx, 64);
    const u32 pos = local.addr(), rot = pos + 16;
    for (u32 i = 0; i < 3; ++i) wr32(pos + 4 * i, rd32(p + 4 * i));
    for (u32 i = 0; i < 9; ++i) wrf(rot + 4 * i, r[i]);
    gcall_virtual(ctx, obj, VT_SET_TRANSFORM, pos, rot, 1u);
    ctx.v0() = 1;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_msg_killed) {
    const u32 root = sim_object_root(ctx.a0());
    gcall<entry::object_fire_links>(ctx, root, KILLED_LINK_KEY);
    gcall<entry::object_msg2_apply_and_post>(ctx, root);
    ctx.v0() = 1;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_msg_accepted) { ctx.v0() = 1; }
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_msg_ignored) { ctx.v0() = 0; }

// The table's words of the kinds whose case is named.
GUEST_IMAGE_SLOT(sim_object_message_cases, 0x20, sim_object_msg_timer)
GUEST_IMAGE_SLOT(sim_object_message_cases, 0x6C, sim_object_msg_flag6)
GUEST_IMAGE_SLOT(sim_object_message_cases, 0x1E4, sim_object_msg_toggle)
GUEST_IMAGE_SLOT(sim_object_message_cases, 0x238, sim_object_msg_attach_inside)
GUEST_IMAGE_SLOT(sim_object_message_cases, 0x23C, sim_object_msg_attach_visible)
GUEST_IMAGE_SLOT(sim_object_message_cases, 0x240, sim_object_msg_attach_pose)
GUEST_IMAGE_SLOT(sim_object_message_cases, 0x244, sim_object_msg_attach_point)
GUEST_IMAGE_SLOT(sim_object_message_cases, 0x248, sim_object_msg_detach)
GUEST_IMAGE_SLOT(sim_object_message_cases, 0x250, sim_object_msg_transform)
