// The locator of the image's constants: the strict checks that turn what the trace of a rule's
// routine saw (image_trace_model.h) into a value or a reason, the constant phase, the report, and
// the locator that runs the phases in order.
#include "game/toolkit/image_rules.h"
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include "game/toolkit/image_order.h"
#include "game/toolkit/image_trace_model.h"
#include "game/toolkit/image_texts.h"
#include "runtime/core/guest_memory.h"
#include "runtime/core/guest_memory_generation.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/loader.h"
#include "runtime/core/log.h"
#include "game/toolkit/entry.h"
#include "game/toolkit/entry_rules.h"
#include "game/toolkit/guest_global.h"
#include "game/toolkit/image_rules_model.h"
#include "game/toolkit/image_small_data_model.h"

namespace image_analysis {
u32 type_size(ImageValueType t) {
    switch (t) {
    case ImageValueType::u8_: case ImageValueType::i8_: return 1;
    case ImageValueType::u16_: case ImageValueType::i16_: return 2;
    default: return 4;
    }
}

std::string value_text(const ImageConstantRule& r, u32 w) {
    char b[48];
    if (r.type == ImageValueType::f32_) {
        float f;
        std::memcpy(&f, &w, 4);
        std::snprintf(b, sizeof b, "%.9g", (double)f);
    } else if (r.address) {
        std::snprintf(b, sizeof b, "0x%08X", w);
    } else if (r.type == ImageValueType::i32_ || r.type == ImageValueType::i16_ || r.type == ImageValueType::i8_) {
        std::snprintf(b, sizeof b, "%d", (int)(i32)w);
    } else {
        std::snprintf(b, sizeof b, "%u", (unsigned)w);
    }
    return b;
}

// The type check; empty when the value fits the row.
std::string type_problem(const ImageConstantRule& r, u32 w) {
    switch (r.type) {
    case ImageValueType::f32_:
        if ((w & 0x7F800000u) == 0x7F800000u) return "the value found, " + hex(w) + ", is not a finite float";
        return "";
    case ImageValueType::u8_: return w > 0xFFu ? "the value found, " + hex(w) + ", does not fit a u8" : "";
    case ImageValueType::u16_: return w > 0xFFFFu ? "the value found, " + hex(w) + ", does not fit a u16" : "";
    case ImageValueType::i8_: return (i32)w < -128 || (i32)w > 127 ? "the value found, " + hex(w) + ", does not fit an i8" : "";
    case ImageValueType::i16_:
        return (i32)w < -32768 || (i32)w > 32767 ? "the value found, " + hex(w) + ", does not fit an i16" : "";
    default:
        if (r.address && (w < IMAGE_BASE || w >= IMAGE_END)) return "the value found, " + hex(w) + ", is no address inside the image";
        return "";
    }
}

// Set by one_value when a site's constant is a word of .sdata (no code stores to it); find() clears it.
bool g_small_data_read = false;

// The one value of a list of sites: `noun` names a site ("store"), `place` what follows it
// (" at a0+104"). False with the reason when a site holds no constant or two sites differ.
bool one_value(const std::vector<std::pair<u32, Val>>& sites, const std::string& noun, const std::string& place, u32* out,
               std::string* why) {
    for (const auto& s : sites) {
        if (s.second.k != VK::konst) {
            *why = "the " + noun + place + " (at " + hex(s.first) + ") is not a constant: " + describe(s.second);
            return false;
        }
    }
    for (const auto& s : sites) {
        if (s.second.v != sites.front().second.v) {
            *why = "two different " + noun + "s" + place + " (" + hex(sites.front().second.v) + " at " + hex(sites.front().first) +
                   ", " + hex(s.second.v) + " at " + hex(s.first) + ")";
            return false;
        }
    }
    for (const auto& s : sites) g_small_data_read |= s.second.op == FROM_SMALL_DATA;
    *out = sites.front().second.v;
    return true;
}

// ---- The run's state -------------------------------------------------------------------
std::map<std::string, u32> g_bound;           // the address book
std::vector<std::string> g_reasons;           // per guest_unknown_constants index; empty: none
bool g_reasons_valid = false;
u32 g_reasons_gen = 0;

// Call `r.nth` to the rule's callee in the trace (from 1 at the start, -1 the last, in the order
// the routine's source has them: image_order.h), or null with the reason when the callee's entry
// is not known, the routine makes fewer calls to it, or its code fixes no one such call there.
// A call through a register that may reach the callee (where the image holds its address) counts
// as one of its calls: one that may stand on the counted side of the call chosen (before it, or
// after it counting from the end) leaves the count unsure.
const CallSite* nth_call(const Trace& t, const ImageConstantRule& r, std::string* why) {
    const u32 callee = entry_of_name(r.callee, r.callee_addr, why);
    if (callee == 0) return nullptr;
    std::vector<const CallSite*> calls;
    for (const CallSite& c : t.calls)
        if (c.target.k == VK::konst && c.target.v == callee) calls.push_back(&c);
    const u32 want = r.nth > 0 ? (u32)r.nth : (u32)-(i64)r.nth;
    if (r.nth != 0 && want <= calls.size()) {
        std::vector<u32> nodes;
        for (const CallSite* c : calls) nodes.push_back(run_node(t, c->pc));
        SiteOrder order(run_graph(t), std::move(nodes));
        // Calls on ways that exclude each other (the arms of an `if`) may each stand K-th: for an
        // argument the count holds where they hand the same constant, for the other forms where
        // the code fixes one call there.
        const auto same_arg = [&](size_t a, size_t b) {
            const Val& x = r.reg >= IMAGE_RULE_FPR ? calls[a]->f[r.reg - IMAGE_RULE_FPR - 12] : calls[a]->a[r.reg - 4];
            const Val& y = r.reg >= IMAGE_RULE_FPR ? calls[b]->f[r.reg - IMAGE_RULE_FPR - 12] : calls[b]->a[r.reg - 4];
            return x.k == VK::konst && y.k == VK::konst && x.v == y.v;
        };
        const i32 k = order.nth(
            want, r.nth < 0, r.kind == ImageRuleKind::arg ? std::function<bool(size_t, size_t)>(same_arg) : nullptr,
            [&](size_t a) { return "the call to " + std::string(r.callee) + " at " + hex(calls[a]->pc); }, why);
        if (k < 0) {
            *why += " in " + std::string(r.function) + ": call " + std::to_string(r.nth) + " to " + r.callee + " is not sure";
            return nullptr;
        }
        const CallSite* chosen = calls[(size_t)k];
        for (const CallSite& c : t.calls) {
            if (c.target.k == VK::konst || !order.may_stand_before(run_node(t, c.pc), -1, want, r.nth < 0)) continue;
            const u32 taken = image_address_taken_at(callee);
            if (taken == 0) break;
            *why = "the call through a register at " + hex(c.pc) + " may reach " + r.callee + " (the image holds its address " + image_address_place(taken) +
                   "): call " + std::to_string(r.nth) + " to it in " + r.function + " is not sure";
            return nullptr;
        }
        return chosen;
    }
    const u32 n = (u32)calls.size();
    *why = n == 0 ? std::string("no call to ") + r.callee
                  : "only " + std::to_string(n) + " call" + (n == 1 ? "" : "s") + " to " + r.callee;
    *why += std::string(" in ") + r.function;
    return nullptr;
}

// A call of the trace through a register that may reach `callee` (the image holds its address,
// and the trace does not know where the call goes), with the reason; null where none may: then
// the calls to it the trace counts are all there are.
const CallSite* call_that_may_reach(const Trace& t, u32 callee, const char* name, std::string* why) {
    for (const CallSite& c : t.calls) {
        if (c.target.k == VK::konst) continue;
        const u32 taken = image_address_taken_at(callee);
        if (taken == 0) return nullptr;
        *why = "the call through a register at " + hex(c.pc) + " may reach " + name + ", whose address the image holds (" + image_address_place(taken) + ")";
        return &c;
    }
    return nullptr;
}

// `operand FUNC OP any`: the constant operand of every OP in the routine that has one. Each OP's
// operands must be told apart: a constant, or a value no way makes a literal (an argument, an
// object's word, a call's result, a variable, or something computed from those). An OP with an
// operand that may be a literal on some way there, or with two constants, leaves the value
// unknown. For sub.s and div.s the constant may stand on either side, but on the same side at
// every OP.
bool any_operand(const ImageConstantRule& r, const Trace& t, u32* out, std::string* why) {
    const std::string opn = mips::op_name((Op)r.op), in_fn = std::string(" in ") + r.function;
    const bool ordered = r.op == (u8)Op::sub_s || r.op == (u8)Op::div_s;
    std::vector<std::pair<u32, Val>> sites;
    u32 first_side = 0, first_pc = 0;
    for (const FloatOp& o : t.fops) {
        if ((u8)o.op != r.op) continue;
        const bool k1 = o.in1.k == VK::konst, k2 = o.in2.k == VK::konst;
        if (k1 && k2) {
            *why = "both operands of the " + opn + " at " + hex(o.pc) + " are constants" + in_fn;
            return false;
        }
        for (const Val* v : {&o.in1, &o.in2}) {
            if (v->k == VK::konst || computed(*v)) continue;
            *why = "an operand of the " + opn + " at " + hex(o.pc) + " may be a constant on some way there: " + describe(*v) + in_fn;
            return false;
        }
        if (!k1 && !k2) continue;
        const u32 side = k1 ? 1u : 2u;
        if (ordered && first_side && side != first_side) {
            const auto name = [](u32 n) { return std::string(n == 1 ? "first" : "second"); };
            *why = "the constant of " + opn + " is its " + name(first_side) + " operand at " + hex(first_pc) + " and its " +
                   name(side) + " at " + hex(o.pc) + in_fn;
            return false;
        }
        if (!first_side) first_side = side, first_pc = o.pc;
        sites.emplace_back(o.pc, k1 ? o.in1 : o.in2);
    }
    if (sites.empty()) {
        *why = "no " + opn + " with a constant operand" + in_fn;
        // Where an operand is a word of .sdata the code may write, what makes it one.
        for (const FloatOp& o : t.fops)
            for (const Val* v : {&o.in1, &o.in2})
                if ((u8)o.op == r.op && v->k == VK::global && !small_data_written_why(v->v).empty()) {
                    *why += ": the operand of the " + opn + " at " + hex(o.pc) + " is " + describe(*v);
                    return false;
                }
        return false;
    }
    if (ordered) {
        // A compiler may write x - K as x + (-K), and x / K as x * (1/K) where that is exact: the
        // constant wanted may stand in such an add.s or mul.s while another constant stands in a
        // sub.s or div.s. Only a routine with one operation of either kind that has a constant
        // tells which constant the row means.
        const Op twin = r.op == (u8)Op::sub_s ? Op::add_s : Op::mul_s;
        std::vector<u32> at;
        for (const FloatOp& o : t.fops)
            if ((o.op == twin || (u8)o.op == r.op) && (o.in1.k == VK::konst || o.in2.k == VK::konst)) at.push_back(o.pc);
        if (at.size() > 1) {
            *why = std::to_string(at.size()) + " operations of " + opn + " or " + mips::op_name(twin) + " with a constant (at " + hex(at[0]) +
                   ", " + hex(at[1]) + (at.size() > 2 ? ", ..." : "") + ")" + in_fn + ": `any` holds only where one stands";
            return false;
        }
    }
    if (!one_value(sites, "constant", " of " + opn, out, why)) {
        *why += in_fn;
        return false;
    }
    return true;
}

// ---- An argument one float operation makes ----------------------------------------------
// Whether the only way into `y` comes straight from the instruction before it: that one is no
// jump or branch (so `y` is no delay slot), it falls through to `y`, and no other unit goes there.
bool straight_into(const Trace& t, u32 y) {
    const u32 x = y - 4u, ix = (x - t.entry) / 4u;
    if (ix >= t.succ.size() || mips::has_delay_slot(mips::decode(rd32(x), x).op)) return false;
    if (t.succ[ix][0] != y && t.succ[ix][1] != y) return false;
    for (u32 u = 0; u < (u32)t.succ.size(); ++u)
        if (u != ix && (t.succ[u][0] == y || t.succ[u][1] == y)) return false;
    return true;
}

// The float operation whose result the call `c` is handed in FPU register `freg`: the last
// instruction to write that register before the callee runs (the call's delay slot first), a
// mov.s followed back to its source, where the code runs straight from it to the call (no jump or
// branch stands between them, and no other way joins). Null with the reason otherwise, or where
// what writes the register last is no float operation the trace records.
const FloatOp* op_into_call(const Trace& t, const CallSite& c, u8 freg, const std::string& which, std::string* why) {
    u8 want = freg;
    u32 writer = 0;
    const Insn d = mips::decode(rd32(c.pc + 4u), c.pc + 4u);
    if (mips::writes_fpr(d.op) && d.rd == want) {
        if (d.op == Op::mov_s) want = d.rs;
        else writer = c.pc + 4u;
    }
    for (u32 y = c.pc; writer == 0; y -= 4u) {
        if (y <= t.entry) {
            *why = which + " is not written before the call at " + hex(c.pc) + ": it is what the routine was handed";
            return nullptr;
        }
        if (!straight_into(t, y)) {
            *why = which + " is not made in code that runs straight to the call at " + hex(c.pc) + ": a jump, a branch or a way that joins stands before " +
                   hex(y);
            return nullptr;
        }
        const Insn i = mips::decode(rd32(y - 4u), y - 4u);
        if (!mips::writes_fpr(i.op) || i.rd != want) continue;
        if (i.op == Op::mov_s) want = i.rs;
        else writer = y - 4u;
    }
    for (const FloatOp& o : t.fops)
        if (o.pc == writer) return &o;
    *why = which + " is made at " + hex(writer) + " by " + mips::op_name(mips::decode(rd32(writer), writer).op) + ", no float operation";
    return nullptr;
}

// The (cached) trace of the rule's routine; null with the reason where its entry is not known or
// its code cannot be traced.
const Trace* rule_trace(const ImageConstantRule& r, TraceCache& traces, std::string* why) {
    const u32 fn = entry_of_name(r.function, r.function_addr, why);
    if (fn == 0) return nullptr;
    const Trace& t = traces.of(fn);
    if (!t.problem.empty()) {
        *why = std::string(r.function) + " cannot be traced: " + t.problem;
        return nullptr;
    }
    return &t;
}

// The operation a `made` rule names, with its constant operand and the other one; false with the
// reason where the routine's code shows no such operation, or the operation has no one constant.
bool made_operands(const ImageConstantRule& r, TraceCache& traces, const FloatOp** op, const Val** constant, const Val** other,
                   std::string* why) {
    const Trace* traced = rule_trace(r, traces, why);
    if (!traced) return false;
    const Trace& t = *traced;
    const CallSite* c = nth_call(t, r, why);
    if (!c) return false;
    const std::string opn = mips::op_name((Op)r.op), in_fn = std::string(" in ") + r.function;
    const std::string which = reg_name(r.reg) + " of call " + std::to_string(r.nth) + " to " + r.callee + in_fn;
    const FloatOp* o = op_into_call(t, *c, (u8)(r.reg - IMAGE_RULE_FPR), which, why);
    if (!o) return false;
    const std::string at = "the " + std::string(mips::op_name(o->op)) + " at " + hex(o->pc);
    if ((u8)o->op != r.op) {
        *why = which + " is made by " + at + ", no " + opn;
        return false;
    }
    const bool k1 = o->in1.k == VK::konst, k2 = o->in2.k == VK::konst;
    if (k1 && k2) {
        *why = "both operands of " + at + " are constants" + in_fn;
        return false;
    }
    if (!k1 && !k2) {
        const std::string first = describe(o->in1);
        const std::string second = describe(o->in2);
        *why = at + in_fn + " has no constant operand (" + first + "; " + second + ")";
        return false;
    }
    *op = o;
    *constant = k1 ? &o->in1 : &o->in2;
    *other = k1 ? &o->in2 : &o->in1;
    return true;
}

// A call target that is no word of a class table on any way: a routine's address the routine
// was handed or a call answered, a constant, or a word loaded from a fixed place (a variable
// that holds a routine, a hook).
bool no_table_word(const Trace& t, const Val& target) {
    switch (target.k) {
    case VK::konst: case VK::entry: case VK::result: case VK::global: return true;
    case VK::unknown:
        if (target.why != Why::load) return false;
        return std::any_of(t.loads.begin(), t.loads.end(), [&](const LoadSite& l) { return l.pc == target.v; });
    default: return false;
    }
}

// `vcall FUNC K [OBJ]`: the table offset of the K-th call through a word of a class table (from 1
// in the order the routine's source has its calls, negative from the end: image_order.h); with OBJ
// (REG+OFF as entered) counted over the calls through that object's table only. A call through a
// register that is surely no such call is not counted: one whose target the trace cannot tell
// from a table's word, or (without OBJ) one through another object's table or one whose object
// the trace does not name, that may stand on the counted side of the call chosen (before it, or
// after it counting from the end) leaves the count unsure; so do counted calls whose order the
// routine's code does not fix.
bool vcall_slot(const ImageConstantRule& r, const Trace& t, u32* out, std::string* why) {
    const std::string in_fn = std::string(" in ") + r.function;
    const bool named = r.reg != 0;
    const u16 object = named ? table_object(field_val(r.reg, (u32)r.offset)) : (u16)0;
    const std::string of_object = named ? " of the object at " + place_text(r.reg, r.offset) : std::string();
    if (named && object == 0) {
        *why = place_text(r.reg, r.offset) + " is no object the trace names" + in_fn;
        return false;
    }
    std::vector<const CallSite*> table, counted, unclear;
    for (const CallSite& c : t.calls) {
        if (!c.indirect || no_table_word(t, c.target)) continue;
        if (c.target.k != VK::slot) unclear.push_back(&c);
        else table.push_back(&c);
        if (c.target.k == VK::slot && (!named || slot_object(c.target) == object)) counted.push_back(&c);
    }
    const auto not_a_slot = [&](const CallSite& u) {
        return "the target of the call through a register at " + hex(u.pc) + " is not loaded from one slot of a table: it is " + describe(u.target);
    };
    const u32 want = r.nth > 0 ? (u32)r.nth : (u32)-(i64)r.nth;
    if (r.nth == 0 || want > counted.size()) {
        const u32 n = (u32)counted.size();
        if (!unclear.empty()) *why = not_a_slot(*unclear.front()) + in_fn;
        else *why = (n == 0 ? std::string("no call through a register") : "only " + std::to_string(n) + " call" + (n == 1 ? "" : "s") +
                                                                        " through a register") + in_fn + (n == 1 ? " takes its" : " take their") +
                    " target from a class table" + of_object;
        return false;
    }
    const std::string which = "call " + std::to_string(r.nth) + " through a class table" + of_object + in_fn + " is not sure";
    std::vector<u32> nodes;
    for (const CallSite* u : counted) nodes.push_back(run_node(t, u->pc));
    SiteOrder order(run_graph(t), std::move(nodes));
    const bool from_end = r.nth < 0;
    const i32 k = order.nth(
        want, from_end, [&](size_t a, size_t b) { return counted[a]->target.v == counted[b]->target.v; },
        [&](size_t a) { return "the call through a class table at " + hex(counted[a]->pc); }, why);
    if (k < 0) {
        *why += ": " + which;
        return false;
    }
    const CallSite& c = *counted[(size_t)k];
    const auto counted_side = [&](const CallSite* u) {
        const auto it = std::find(counted.begin(), counted.end(), u);
        return order.may_stand_before(run_node(t, u->pc), it == counted.end() ? -1 : (i32)(it - counted.begin()), want, from_end);
    };
    for (const CallSite* u : unclear)
        if (counted_side(u)) {
            *why = not_a_slot(*u) + ": " + which;
            return false;
        }
    const u16 mine = slot_object(c.target);
    const Val handed = entry_val(r.reg, (u32)r.offset);
    for (const CallSite* u : table) {
        const u16 theirs = slot_object(u->target);
        if (u == &c || !counted_side(u) || (named ? theirs == object : mine != 0 && theirs == mine)) continue;
        if (named) {
            // Another object's call, unless it hands OBJ on (or a value that is OBJ on some way).
            const Val& a0 = u->a[0];
            if (theirs != 0 || !(a0.same(handed) || (a0.k == VK::unknown && a0.why == Why::merge))) continue;
            *why = "the call through a register at " + hex(u->pc) + " reads a table of an object the trace does not name and is handed " +
                   describe(a0) + ": " + which;
            return false;
        }
        *why = "the call through a register at " + hex(u->pc) + " reads " +
               (theirs == 0 || mine == 0 ? std::string("a table of an object the trace does not name") : std::string("another object's table")) +
               ": " + which;
        return false;
    }
    const std::string at = "the target of call " + std::to_string(r.nth) + " through a class table (at " + hex(c.pc) + ")" + in_fn;
    if ((i32)c.target.v < 0 || (c.target.v & 3u) != 0) {
        *why = at + " is loaded at offset " + std::to_string((i32)c.target.v) + ", no word of a table";
        return false;
    }
    *out = c.target.v;
    return true;
}

// The place a store rule names, as its reasons write it.
std::string store_place_text(const ImageConstantRule& r, const CallSite* fresh) {
    if (fresh) return place_text(r.reg, r.offset) + " of what call " + std::to_string(r.nth) + " to " + r.callee + " returns";
    return r.reg == IMAGE_RULE_GLOBAL ? hex((u32)r.offset) : place_text(r.reg, r.offset);
}

// The stores of the trace at the place a store rule names (REG+OFF as FUNC was entered, a global of
// the image, or OFF of the object the call `fresh` returned), each with its value and the unit it
// runs in; false with the reason where a store of another width or place overlaps it, where none
// stores there, or where a store through a place the trace cannot fix may write the global.
bool place_stores(const ImageConstantRule& r, const Trace& t, const CallSite* fresh, std::vector<std::pair<u32, Val>>& sites,
                  std::vector<u32>& units, std::string* why) {
    const bool global = r.reg == IMAGE_RULE_GLOBAL;
    const std::string at = store_place_text(r, fresh), in_fn = std::string(" in ") + r.function;
    for (const StoreSite& s : t.stores) {
        if (fresh) {
            if (s.base.k != VK::result || s.base.reg != mips::R_V0 || s.base.v != fresh->pc) continue;
        } else if (global ? s.base.k != VK::konst : (s.base.k != VK::entry || s.base.reg != r.reg)) {
            continue;
        }
        const i32 off = fresh ? s.imm : (i32)(s.base.v + (u32)s.imm);
        if (off + (i32)s.size <= r.offset || off >= r.offset + (i32)type_size(r.type)) continue;
        if (off != r.offset || s.size != type_size(r.type)) {
            *why = "a store of " + std::to_string(s.size) + " bytes at " + (global && !fresh ? hex((u32)off) : place_text(r.reg, off)) + " at " + hex(s.pc) +
                   " overlaps " + at + in_fn;
            return false;
        }
        sites.emplace_back(s.pc, s.value);
        units.push_back(s.node);
    }
    if (sites.empty()) {
        *why = "no store at " + at + in_fn;
        return false;
    }
    for (const StoreSite& s : t.stores) {
        // A store through a place the trace cannot fix may write the global on some way.
        if (!global || fresh || !unfixed_address(s.base)) continue;
        *why = "the store at " + hex(s.pc) + " goes through " + describe(s.base) + ", which may be " + at + in_fn;
        return false;
    }
    return true;
}

// `store FUNC REG+OFF below CALLEE K`: a value FUNC stores in place of what its K-th call to CALLEE
// answered (f0) where that answer came out below a constant. FUNC must compare the answer at one
// place only, with a constant, by a compare whose flag is set for "below" alone or for everything
// but "below" (NaN included), and branch on that flag in code that runs straight on from the
// compare. Traced with that branch going each way in turn: on the way for "below" every way through
// FUNC stores one constant at REG+OFF, the value; on the other every way stores the answer itself
// there. Any other shape finds nothing.
bool stored_below(const ImageConstantRule& r, const Trace& t, u32* out, std::string* why) {
    static const char* const conditions[16] = {"f", "un", "eq", "ueq", "olt", "ult", "ole", "ule",
                                               "sf", "ngle", "seq", "ngl", "lt", "nge", "le", "ngt"};
    const std::string in_fn = std::string(" in ") + r.function;
    const CallSite* c = nth_call(t, r, why);
    if (!c) return false;
    const Val answer = result_val(IMAGE_RULE_FPR, c->pc);
    const std::string what = "what call " + std::to_string(r.nth) + " to " + r.callee + " returns";
    const FloatOp* cmp = nullptr;
    for (const FloatOp& o : t.fops) {
        if (o.op != Op::c_cond_s || !(o.in1.same(answer) || o.in2.same(answer))) continue;
        if (cmp && cmp->pc != o.pc) {
            *why = "two compares of " + what + " (at " + hex(cmp->pc) + ", " + hex(o.pc) + ")" + in_fn;
            return false;
        }
        cmp = &o;
    }
    if (!cmp) {
        *why = "no compare" + in_fn + " reads " + what;
        return false;
    }
    const bool answer_first = cmp->in1.same(answer);
    const Val& limit = answer_first ? cmp->in2 : cmp->in1;
    if (limit.k != VK::konst) {
        *why = "the compare at " + hex(cmp->pc) + " holds " + what + " against no constant: " + describe(limit) + in_fn;
        return false;
    }
    // The branch on the compare's flag, in the words that run straight on from it.
    constexpr u32 MOST_WORDS = 8;
    u32 branch = 0;
    for (u32 y = cmp->pc + 4u; branch == 0; y += 4u) {
        const Insn i = mips::decode(rd32(y), y);
        const bool on_flag = i.op == Op::bc1f || i.op == Op::bc1t || i.op == Op::bc1fl || i.op == Op::bc1tl;
        if (y - cmp->pc > 4u * MOST_WORDS || !straight_into(t, y) || i.op == Op::c_cond_s || i.op == Op::ctc1 ||
            (!on_flag && mips::has_delay_slot(i.op))) {
            *why = "no branch on the flag of the compare at " + hex(cmp->pc) + " follows it in code that runs straight on" + in_fn;
            return false;
        }
        if (on_flag) branch = y;
    }
    // What sets the flag, for the answer against the constant: less (as the first operand), equal, unordered.
    const u32 cond = (u32)mips::decode(rd32(cmp->pc), cmp->pc).imm & 15u;
    const bool less = (cond & 4u) != 0, equal = (cond & 2u) != 0, unordered = (cond & 1u) != 0;
    const bool below = answer_first && less, above = !answer_first && less;
    bool flag_below;
    if (below && !equal && !unordered) flag_below = true;
    else if (above && equal && unordered) flag_below = false;
    else {
        *why = "the compare at " + hex(cmp->pc) + " (c." + conditions[cond] + ".s, " + what + " as its " + (answer_first ? "first" : "second") +
               " operand) does not set its flag for below the constant alone, nor for all else" + in_fn;
        return false;
    }
    const Op bop = mips::decode(rd32(branch), branch).op;
    const bool taken = (bop == Op::bc1t || bop == Op::bc1tl) == flag_below;
    const std::string at = store_place_text(r, nullptr);
    for (const bool way : {true, false}) {
        const Trace one = trace_one_way(t.entry, branch, way == taken);
        const std::string side = way ? "below" : "not below";
        if (!one.problem.empty()) {
            *why = std::string(r.function) + " cannot be traced on the way " + side + " the constant: " + one.problem;
            return false;
        }
        std::vector<std::pair<u32, Val>> sites;
        std::vector<u32> units;
        if (!place_stores(r, one, nullptr, sites, units, why)) {
            *why += " on the way " + side + " the constant";
            return false;
        }
        u32 exit_at = 0;
        if (way_avoiding(one, units, 0, false, &exit_at)) {
            *why = "on the way " + side + " the constant the way out at " + hex(exit_at) + in_fn + " passes no store at " + at;
            return false;
        }
        if (way) {
            if (!one_value(sites, "store", " at " + at + " below the constant", out, why)) {
                *why += in_fn;
                return false;
            }
            continue;
        }
        for (const auto& [pc, v] : sites) {
            if (v.same(answer)) continue;
            *why = "the store at " + at + " at " + hex(pc) + " on the way not below the constant is not " + what + ": " + describe(v) + in_fn;
            return false;
        }
    }
    return true;
}

u32 entry_of_name(const char* name, u32 known, std::string* why) {
    const u32 a = image_address_of(name, known);
    if (a == 0) *why = std::string("the entry of ") + name + " is not known";
    return a;
}

// Evaluates one rule against the (cached) trace of its routine.
bool rule_evaluate(const ImageConstantRule& r, TraceCache& traces, u32* out, std::string* why) {
    const Trace* traced = rule_trace(r, traces, why);
    if (!traced) return false;
    const Trace& t = *traced;
    const std::string in_fn = std::string(" in ") + r.function;
    std::vector<std::pair<u32, Val>> sites;
    switch (r.kind) {
    case ImageRuleKind::store: {
        // CALLEE K v0+OFF: the place is in the object the K-th call to CALLEE returned (an
        // allocator's fresh block), reached through that call's v0 however it was kept.
        const CallSite* fresh = nullptr;
        if (r.callee) {
            fresh = nth_call(t, r, why);
            if (!fresh) return false;
        }
        std::vector<u32> units;
        const std::string at = store_place_text(r, fresh);
        if (!place_stores(r, t, fresh, sites, units, why)) return false;
        if (!one_value(sites, "store", " at " + at, out, why)) {
            *why += in_fn;
            return false;
        }
        u32 exit_at = 0;
        if (!r.some_paths && way_avoiding(t, units, 0, false, &exit_at)) {
            *why = "the store at " + at + in_fn + " is in one arm only (the way out at " + hex(exit_at) + " passes none)";
            return false;
        }
        return true;
    }
    case ImageRuleKind::below: return stored_below(r, t, out, why);
    case ImageRuleKind::arg: {
        const CallSite* c = nth_call(t, r, why);
        if (!c) return false;
        const Val v = r.reg >= IMAGE_RULE_FPR ? c->f[r.reg - IMAGE_RULE_FPR - 12] : c->a[r.reg - 4];
        sites.emplace_back(c->pc, v);
        return one_value(sites, "argument", " " + reg_name(r.reg) + " of call " + std::to_string(r.nth) + " to " + r.callee + in_fn, out,
                         why);
    }
    case ImageRuleKind::beside: {
        // The calls to CALLEE are told apart by what REGW holds at each: an address relative to a
        // register as FUNC was entered, or a constant word. A call where the trace sees anything
        // else might be the one wanted too, so it leaves the rule without a value.
        const u32 callee = entry_of_name(r.callee, r.callee_addr, why);
        if (callee == 0) return false;
        const bool word = r.beside_base == IMAGE_RULE_GLOBAL;
        const Val want = word ? konst(r.beside_what) : entry_val(r.beside_base, r.beside_what);
        const std::string wreg = reg_name(r.beside_reg);
        const std::string holds = wreg + " = " + (word ? hex(r.beside_what) : place_text(r.beside_base, (i32)r.beside_what));
        const std::string to = std::string(" to ") + r.callee + in_fn;
        // A call through a register whose target the trace does not know may be one of them too,
        // where the image holds the callee's address: it is told apart the same way.
        std::vector<const CallSite*> hits;
        u32 made = 0, taken = ~0u;
        for (const CallSite& c : t.calls) {
            const bool direct = c.target.k == VK::konst && c.target.v == callee;
            if (!direct && c.target.k == VK::konst) continue;
            if (!direct && taken == ~0u) taken = image_address_taken_at(callee);
            if (!direct && taken == 0) continue;
            made += direct ? 1u : 0u;
            const std::string call = direct ? "the call" + to + " at " + hex(c.pc)
                                            : "the call through a register at " + hex(c.pc) + in_fn + ", which may reach " + r.callee +
                                                  " (the image holds its address " + image_address_place(taken) + "),";
            const Val& w = c.a[r.beside_reg - 4u];
            if (w.k != VK::konst && w.k != VK::entry) {
                *why = call + " hands " + wreg + " that the trace cannot tell apart: " + describe(w);
                return false;
            }
            if (w.same(want)) hits.push_back(&c);
        }
        if (made == 0) {
            *why = std::string(r.function) + " makes no call to " + r.callee;
            return false;
        }
        if (hits.size() != 1) {
            *why = hits.empty() ? "no call" + to + " hands " + holds
                                : (hits.size() == 2 ? std::string("two") : std::to_string(hits.size())) + " calls" + to + " hand " + holds +
                                      " (at " + hex(hits[0]->pc) + ", " + hex(hits[1]->pc) + ")";
            return false;
        }
        const CallSite& c = *hits[0];
        const Val v = r.reg >= IMAGE_RULE_FPR ? c.f[r.reg - IMAGE_RULE_FPR - 12] : c.a[r.reg - 4];
        sites.emplace_back(c.pc, v);
        return one_value(sites, "argument", " " + reg_name(r.reg) + " of the call" + to + " that hands " + holds, out, why);
    }
    case ImageRuleKind::operand: {
        if (r.reg == IMAGE_RULE_ANY) return any_operand(r, t, out, why);
        // The other input: a float argument as the routine was entered, a field it loads, a
        // float variable of the image it loads (GLOBAL), or what the K-th call to CALLEE returns
        // (CALLEE K).
        const bool global = r.reg == IMAGE_RULE_GLOBAL;
        const bool arg = !global && r.reg >= IMAGE_RULE_FPR;
        std::string at = global ? "the variable at " + hex((u32)r.offset) : arg ? reg_name(r.reg) : place_text(r.reg, r.offset);
        Val want = global ? global_val((u32)r.offset) : arg ? entry_val(r.reg, 0) : field_val(r.reg, (u32)r.offset);
        if (r.callee) {
            const CallSite* c = nth_call(t, r, why);
            if (!c) return false;
            want = result_val(IMAGE_RULE_FPR, c->pc);
            at = std::string("what call ") + std::to_string(r.nth) + " to " + r.callee + " returns";
        }
        for (const FloatOp& o : t.fops) {
            if ((u8)o.op != r.op) continue;
            if (o.in1.same(want)) sites.emplace_back(o.pc, o.in2);
            else if (o.in2.same(want)) sites.emplace_back(o.pc, o.in1);
        }
        const std::string opn = mips::op_name((Op)r.op);
        if (sites.empty()) {
            *why = "no " + opn + in_fn + " reads " + at;
            return false;
        }
        if (!one_value(sites, "operand", " of " + opn + " with " + at, out, why)) {
            *why += in_fn;
            return false;
        }
        return true;
    }
    case ImageRuleKind::made: {
        // The constant beside a value no way makes a literal (else the two are not told apart).
        const FloatOp* o = nullptr;
        const Val *constant = nullptr, *other = nullptr;
        if (!made_operands(r, traces, &o, &constant, &other, why)) return false;
        if (!computed(*other)) {
            *why = "the other operand of the " + std::string(mips::op_name(o->op)) + " at " + hex(o->pc) + " may be a constant on some way there: " +
                   describe(*other) + in_fn;
            return false;
        }
        sites.emplace_back(o->pc, *constant);
        return one_value(sites, "operand", "", out, why);
    }
    case ImageRuleKind::answer: {
        // The argument is what a call answered: the value is what that call was handed.
        const CallSite* c = nth_call(t, r, why);
        if (!c) return false;
        const Val& v = c->a[r.reg - 4];
        const std::string which = "argument " + reg_name(r.reg) + " of call " + std::to_string(r.nth) + " to " + r.callee + in_fn;
        const CallSite* made = nullptr;
        if (v.k == VK::result && v.reg == mips::R_V0)
            for (const CallSite& k : t.calls)
                if (k.pc == v.v) made = &k;
        if (!made) {
            *why = which + " is no call's answer on every way there: " + describe(v);
            return false;
        }
        sites.emplace_back(made->pc, made->a[r.source_reg - 4]);
        return one_value(sites, "argument", " " + reg_name(r.source_reg) + " of the call at " + hex(made->pc) + ", whose answer is " + which, out,
                         why);
    }
    case ImageRuleKind::vcall: return vcall_slot(r, t, out, why);
    case ImageRuleKind::scale: return fill_scale(r, t, out, why);
    case ImageRuleKind::factors: return fill_factors(r, t, out, why);
    case ImageRuleKind::ret: {
        for (const ReturnSite& s : t.rets) sites.emplace_back(s.pc, r.type == ImageValueType::f32_ ? s.f0 : s.v0);
        if (sites.empty()) {
            *why = std::string(r.function) + " never returns";
            return false;
        }
        if (!one_value(sites, "return value", "", out, why)) {
            *why += in_fn;
            return false;
        }
        return true;
    }
    }
    return false;
}

// The place of the float a `made` rule's operation reads beside its constant (image_rules_model.h).
bool made_operand_place(const ImageConstantRule& r, TraceCache& traces, u32* out, std::string* why) {
    const FloatOp* o = nullptr;
    const Val *constant = nullptr, *other = nullptr;
    if (!made_operands(r, traces, &o, &constant, &other, why)) return false;
    if (other->k != VK::global) {
        *why = "the operand of the " + std::string(mips::op_name(o->op)) + " at " + hex(o->pc) + " beside its constant is no float loaded from a fixed place: " +
               describe(*other) + " in " + r.function;
        return false;
    }
    *out = other->v;
    return true;
}

// A rule's value with its type check.
bool rule_find(const ImageConstantRule& r, TraceCache& traces, u32* out, std::string* why) {
    g_small_data_read = false;
    if (!rule_evaluate(r, traces, out, why)) return false;
    if (r.word) {
        // The code names a place; the constant is what the image's file put there. Bytes the
        // loader only zero-filled are no start value, and nothing is read across an edge.
        const u32 at = *out, n = type_size(r.type);
        if (at % n != 0 || !loaded_image_file_bytes(at, n)) {
            *why = "the address found, " + hex(at) + ", is no " + std::to_string(n) + "-byte place the image's file fills";
            return false;
        }
        *out = n == 1 ? rd8(at) : n == 2 ? rd16(at) : rd32(at);
        if (r.type == ImageValueType::i8_) *out = (u32)(i32)(i8)*out;
        if (r.type == ImageValueType::i16_) *out = (u32)(i32)(i16)*out;
    }
    *why = type_problem(r, *out);
    return why->empty();
}

void write_value(const ImageConstantRule& r, u32 w) {
    switch (type_size(r.type)) {
    case 1: wr8(r.place, (u8)w); break;
    case 2: wr16(r.place, (u16)w); break;
    default: wr32(r.place, w); break;
    }
}

int by_name(const char* a, const char* b) { return std::strcmp(a, b); }

// The phases, in the order they run. A phase that finds routine entries for the rules (by the
// calls that reach them) goes before the constant phase, so the constants see its bindings.
const ImageLocatorPhase image_locator_phases[] = {
    entry_rules_phase,
    image_globals_phase,
    image_constants_phase,
};

}  // namespace image_analysis

using namespace image_analysis;

bool image_rule_find(const ImageConstantRule& rule, u32* value, std::string* why, bool* small_data) {
    TraceCache traces;
    if (!image_accepted(why)) return false;
    const bool found = rule_find(rule, traces, value, why);
    if (small_data) *small_data = found && g_small_data_read;
    return found;
}

std::string image_rule_value_text(const ImageConstantRule& rule, u32 value) { return value_text(rule, value); }

void image_address_bind(const char* name, u32 addr) { g_bound[name] = addr; }

u32 image_address_of(const char* name, u32 known) {
    if (known) return known;
    auto it = g_bound.find(name);
    return it == g_bound.end() ? 0u : it->second;
}

std::string ImageReport::text() const {
    // First, where a budget of the analysis ran out: which, and how many rules it made refuse.
    std::vector<const std::string*> reasons;
    for (const ImageReportLine& l : lines)
        if (!l.found) reasons.push_back(&l.how);
    std::string out = image_budgets_line(reasons);
    if (!out.empty()) out += "\n";
    std::vector<std::pair<std::string, std::pair<u32, u32>>> counts;  // kind -> found, total
    u32 small_data = 0;
    for (const ImageReportLine& l : lines) {
        out += std::string(l.kind) + " " + l.name;
        out += l.found  ? " = " + l.value + " (" + l.how + (l.small_data ? "; read from .sdata, which no code of the image stores to" : "") + ")\n"
               : l.ours ? " = " + l.value + " (ours; " + l.how + ")\n"
                        : " unknown: " + l.how + "\n";
        small_data += l.small_data ? 1u : 0u;
        auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == l.kind; });
        if (it == counts.end()) it = counts.insert(counts.end(), {l.kind, {0u, 0u}});
        it->second.first += l.found ? 1u : 0u;
        it->second.second += 1u;
    }
    for (const auto& c : counts)
        out += "image: " + std::to_string(c.second.first) + " of " + std::to_string(c.second.second) + " " +
               (c.first == "data" ? std::string("rows of the image's data")
                : c.first.back() == 'y' ? c.first.substr(0, c.first.size() - 1) + "ies" : c.first + "s") + " found\n";
    if (small_data)
        out += "image: " + std::to_string(small_data) + " of the values found rest on words of .sdata that no code of the image stores to\n";
    return out;
}

namespace {
// The `set` rules of one run, settled together per routine (ImageConstantRule::set): where a set
// does not hold as a whole, each of its rules gets the reason and none of its values is taken.
struct SetMember {
    const ImageConstantRule* rule;
    ImageReportLine* line;
    u32 value;
};
void settle_sets(std::vector<SetMember>& members, TraceCache& traces) {
    std::map<std::string, std::vector<SetMember*>> sets;  // by routine
    for (SetMember& m : members) sets[m.rule->function].push_back(&m);
    for (auto& [function, set] : sets) {
        std::string why;
        // Every rule of the set found its value.
        for (const SetMember* m : set)
            if (why.empty() && !m->line->found) why = std::string("the rule of ") + m->rule->name + " finds nothing: " + m->line->how;
        // No two values the same.
        std::map<u32, const char*> seen;
        for (const SetMember* m : set) {
            if (!why.empty()) break;
            const auto [it, fresh] = seen.emplace(m->value, m->rule->name);
            if (!fresh) why = std::string(it->second) + " and " + m->rule->name + " find the same value, " + hex(m->value);
        }
        // The rules name each call the routine makes to their callees once.
        if (why.empty()) {
            const u32 fn = image_address_of(function.c_str(), set.front()->rule->function_addr);
            const Trace& t = traces.of(fn);  // traced by the rules already
            std::map<u32, std::pair<const char*, std::vector<i32>>> named;  // callee -> its name, the calls named
            for (const SetMember* m : set) {
                auto& how = named[image_address_of(m->rule->callee, m->rule->callee_addr)];
                how.first = m->rule->callee;
                how.second.push_back(m->rule->nth);
            }
            for (auto& [callee, how] : named) {
                u32 made = 0;
                for (const CallSite& c : t.calls) made += c.target.k == VK::konst && c.target.v == callee ? 1u : 0u;
                std::vector<i32> ks;
                for (const i32 k : how.second) ks.push_back(k > 0 ? k : (i32)made + k + 1);
                std::sort(ks.begin(), ks.end());
                bool each_once = ks.size() == made;
                for (u32 k = 0; each_once && k < made; ++k) each_once = ks[k] == (i32)k + 1;
                if (!each_once) {
                    why = function + " makes " + std::to_string(made) + " call" + (made == 1 ? "" : "s") + " to " + how.first + ", and the set names " +
                          std::to_string(how.second.size()) + (ks.size() == made ? " of them, not each once" : "");
                    break;
                }
                if (call_that_may_reach(t, callee, how.first, &why)) {
                    why += " in " + function;
                    break;
                }
            }
        }
        if (why.empty()) continue;
        const std::string reason = "the set of " + std::to_string(set.size()) + " rules of " + function + " does not hold: " + why;
        for (SetMember* m : set) {
            m->line->found = false;
            m->line->value.clear();
            m->line->small_data = false;
            m->line->how = reason;
        }
    }
}
}  // namespace

void image_constants_phase(ImageReport& report, bool write) {
    TraceCache traces;
    if (write) {
        g_reasons.assign(guest_unknown_constant_count, std::string());
        g_reasons_valid = true;
        g_reasons_gen = guest_mem_generation();
    }
    // Each row's line, then the sets settled, then what was found written.
    const size_t first = report.lines.size();
    std::vector<std::pair<const ImageConstantRule*, u32>> found(guest_unknown_constant_count, {nullptr, 0u});
    // The three lists are sorted by name.
    u32 k = 0, n = 0;
    for (u32 i = 0; i < guest_unknown_constant_count; ++i) {
        const char* name = guest_unknown_constants[i];
        while (k < image_constant_rule_count && by_name(image_constant_rules[k].name, name) < 0) ++k;
        ImageReportLine line{"constant", name, false, "", ""};
        if (k < image_constant_rule_count && by_name(image_constant_rules[k].name, name) == 0) {
            const ImageConstantRule& r = image_constant_rules[k];
            u32 w = 0;
            std::string why;
            found[i].first = &r;
            if (rule_find(r, traces, &w, &why)) {
                line.found = true;
                line.value = value_text(r, w);
                line.how = r.text;
                line.small_data = g_small_data_read;
                found[i].second = w;
            } else {
                line.how = why;
            }
        } else {
            while (n < image_constant_no_rule_count && by_name(image_constant_no_rules[n].name, name) < 0) ++n;
            const bool none = n < image_constant_no_rule_count && by_name(image_constant_no_rules[n].name, name) == 0;
            line.how = none ? std::string("no rule can find it: ") + image_constant_no_rules[n].why
                            : "no rule reads it from the image yet";
        }
        report.lines.push_back(std::move(line));
    }
    std::vector<SetMember> members;
    for (u32 i = 0; i < guest_unknown_constant_count; ++i)
        if (found[i].first && found[i].first->set) members.push_back(SetMember{found[i].first, &report.lines[first + i], found[i].second});
    settle_sets(members, traces);
    for (u32 i = 0; i < guest_unknown_constant_count; ++i) {
        ImageReportLine& line = report.lines[first + i];
        const ImageConstantRule* r = found[i].first;
        if (!line.found && r && r->has_ours) {
            // The rule found nothing: our value stands (the start-up wrote it; written again so a
            // second run over the same memory leaves no earlier finding behind).
            line.ours = true;
            line.value = value_text(*r, r->ours);
            line.how = "the rule found nothing: " + line.how;
            if (write) write_value(*r, r->ours);
            continue;
        }
        if (write && line.found) write_value(*r, found[i].second);
        if (write && !line.found) g_reasons[i] = line.how;
    }
}

ImageReport image_locate(bool write) {
    ImageReport report;
    globals_found_forget();
    if (!loaded_image_accepted()) return report;
    g_bound.clear();
    // One scan of the text for the stores into small data serves every rule of the run (and,
    // where the caller holds it longer, what runs after).
    const ImageAnalysisHold hold;
    handed_search_drop();
    for (const ImageLocatorPhase phase : image_locator_phases) phase(report, write);
    handed_search_drop();
    return report;
}

void image_locate_at_start_up() {
    if (!loaded_image_accepted()) return;
    const std::string text = image_locate(true).text();
    // Each row as its own log line; the summary lines already begin with "image: ".
    for (std::size_t from = 0, nl; from < text.size(); from = nl + 1) {
        nl = text.find('\n', from);
        const std::string line = text.substr(from, nl - from);
        log_printf("%s%s", line.compare(0, 7, "image: ") == 0 ? "" : "image: ", line.c_str());
    }
}

const char* image_constant_reason(const char* name) {
    if (!g_reasons_valid || g_reasons_gen != guest_mem_generation()) return nullptr;
    const char* const* end = guest_unknown_constants + guest_unknown_constant_count;
    const char* const* it =
        std::lower_bound(guest_unknown_constants, end, name, [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });
    if (it == end || std::strcmp(*it, name) != 0) return nullptr;
    const std::string& r = g_reasons[(u32)(it - guest_unknown_constants)];
    return r.empty() ? nullptr : r.c_str();
}
