// Counted loops of a traced routine run round by round (image_trace_model.h): where the trace
// merged a loop's rounds into one value it cannot name, the loop is run again from what every way
// into it brings, to tell what an instruction inside sees in each round.
#include <string>
#include <vector>
#include "game/toolkit/image_texts.h"
#include "game/toolkit/image_trace_model.h"
#include "runtime/core/guest_memory.h"

namespace image_analysis {
namespace {
// How many instructions a loop may run in all before the answer is refused.
constexpr u32 LOOP_MAX_STEPS = 1u << 16;

// What the instruction `i` at `at` leaves in the general register it writes, from what `g` holds:
// a known word only where the CPU makes that word from known words; anything else unknown.
void run_word(const Insn& i, u32 at, Val* g) {
    if (i.rd == mips::NONE || i.rd == 0 || mips::writes_fpr(i.op)) return;  // no general register written
    const Val a = i.rs < 32 ? g[i.rs] : Val{}, b = i.rt < 32 ? g[i.rt] : Val{};
    const bool kk = a.k == VK::konst && b.k == VK::konst;
    Val v = unknown(Why::op, at, i.op);
    switch (i.op) {
    case Op::lui: v = konst((u32)i.imm); break;
    case Op::addiu: if (a.k == VK::konst) v = konst(a.v + (u32)i.imm); break;
    case Op::ori: if (a.k == VK::konst) v = konst(a.v | (u32)i.imm); break;
    case Op::andi: if (a.k == VK::konst) v = konst(a.v & (u32)i.imm); break;
    case Op::xori: if (a.k == VK::konst) v = konst(a.v ^ (u32)i.imm); break;
    case Op::addu:
        if (i.rt == 0) v = a;  // a move
        else if (i.rs == 0) v = b;
        else if (kk) v = konst(a.v + b.v);
        break;
    case Op::or_:
        if (i.rt == 0) v = a;
        else if (i.rs == 0) v = b;
        else if (kk) v = konst(a.v | b.v);
        break;
    case Op::subu: if (kk) v = konst(a.v - b.v); break;
    case Op::and_: if (kk) v = konst(a.v & b.v); break;
    case Op::xor_: if (kk) v = konst(a.v ^ b.v); break;
    case Op::nor: if (kk) v = konst(~(a.v | b.v)); break;
    case Op::sll: if (b.k == VK::konst) v = konst(b.v << i.imm); break;
    case Op::srl: if (b.k == VK::konst) v = konst(b.v >> i.imm); break;
    case Op::sra: if (b.k == VK::konst) v = konst((u32)((i32)b.v >> i.imm)); break;
    default:
        if (mips::is_load(i.op)) v = unknown(Why::load, at, i.op);  // memory is no one's to know here
        break;
    }
    g[i.rd] = v;
}
}  // namespace

// Why this is exact. The loop taken is the innermost one around pc: its head H, the last unit at
// or before pc that a way reaches again from pc or after it, and its one way back, a conditional
// branch B (beq, bne or their likely forms) to H, from B itself or from its likely delay slot.
// Between H and B the code runs straight on: no branch, no jump but a direct call (`jal`), no
// word the trace cannot follow; no way from outside enters after H, and no other way comes back
// to H. So a run of the routine that reaches H runs the words from H to B in order, then B's
// delay slot (a likely one only when B is taken), then H again or, B not taken, the word after
// the slot: the loop is left there and nowhere else (a callee returns to the word after its
// delay slot, as every trace takes it to, and changes no register a call keeps).
// What the registers hold as a run enters H is what the trace merged from the ways into H from
// before it: a known word there is that word on every way in. Each round is then run on the
// registers alone: a word the CPU makes from known words is known, anything else (a load, a
// call's answer, an operation of an unknown value) is unknown. By induction on the rounds, a
// register known at some point of some round holds that word there on every run of the
// routine. So where B compares two known words, whether it is taken is the same on every run:
// the number of rounds and, round by round, what pc sees are those of every run. A branch back
// that compares anything else, a loop with another shape, or one that runs longer than
// LOOP_MAX_STEPS instructions is refused, with the reason.
LoopRounds loop_rounds_at(const Trace& t, u32 pc, u8 reg, std::vector<Val>* each, std::string* why) {
    each->clear();
    const u32 units = (u32)t.succ.size();
    const auto unit = [&](u32 k) { return t.entry + 4u * k; };
    // The ways back: (from, to) with to at or before from.
    std::vector<std::pair<u32, u32>> backs;
    for (u32 k = 0; k < units; ++k)
        for (const u32 n : t.succ[k])
            if (n != 0u && n <= unit(k)) backs.emplace_back(unit(k), n);
    u32 head = 0;
    bool in_loop = false;
    for (const auto& [from, to] : backs) {
        // The unit the way back leaves from holds its delay slot, unless it is a likely one's.
        const u32 last = mips::has_delay_slot(mips::decode(rd32(from), from).op) ? from + 4u : from;
        if (to <= pc && last >= pc && (!in_loop || to > head)) head = to, in_loop = true;
    }
    if (!in_loop) return LoopRounds::none;
    const std::string loop = "the loop at " + hex(head);
    u32 from = 0;
    bool one = false;
    for (const auto& b : backs) {
        if (b.second != head) continue;
        if (one) {
            *why = loop + " is reached again from " + hex(from) + " and from " + hex(b.first);
            return LoopRounds::refused;
        }
        from = b.first, one = true;
    }
    // The branch back, from itself or from its likely delay slot.
    Insn back = mips::decode(rd32(from), from);
    u32 b_at = from;
    if (!mips::is_branch(back.op) || mips::is_likely(back.op) || back.target != head) {
        back = mips::decode(rd32(from - 4u), from - 4u);
        b_at = from - 4u;
        if (from < head + 4u || !mips::is_likely(back.op) || back.target != head) {
            *why = loop + " is reached again from " + hex(from) + ", which is no branch back to it";
            return LoopRounds::refused;
        }
    }
    const bool eq = back.op == Op::beq || back.op == Op::beql;
    if (!eq && back.op != Op::bne && back.op != Op::bnel) {
        *why = loop + " goes back by the " + mips::op_name(back.op) + " at " + hex(b_at) + ", no compare of two registers";
        return LoopRounds::refused;
    }
    const u32 end = b_at + 8u;  // past the delay slot
    // Straight on from the head to the branch back, entered at the head alone.
    for (u32 k = head; k < b_at; k += 4u) {
        const Insn i = mips::decode(rd32(k), k);
        if (i.op == Op::other || i.op == Op::syscall || i.op == Op::break_ || (mips::has_delay_slot(i.op) && i.op != Op::jal)) {
            *why = loop + " runs the " + mips::op_name(i.op) + " at " + hex(k) + " before its branch back at " + hex(b_at);
            return LoopRounds::refused;
        }
        if (i.op == Op::jal) k += 4u;  // its delay slot (the trace refuses a jump there)
        if (k >= b_at) {
            *why = loop + " has a call whose delay slot is its branch back at " + hex(b_at);
            return LoopRounds::refused;
        }
    }
    for (u32 k = 0; k < units; ++k) {
        if (unit(k) >= head && unit(k) < end) continue;
        for (const u32 n : t.succ[k])
            if (n > head && n < end) {
                *why = loop + " is entered at " + hex(n) + " from " + hex(unit(k));
                return LoopRounds::refused;
            }
    }
    const LoopEntry* in = nullptr;
    for (const LoopEntry& e : t.loop_entries)
        if (e.head == head) in = &e;
    if (!in) {
        *why = loop + " has no way into it from before it";
        return LoopRounds::refused;
    }
    Val g[32];
    std::copy(std::begin(in->g), std::end(in->g), g);
    g[0] = konst(0);
    u32 steps = 0;
    const u32 dpc = b_at + 4u;
    const Insn slot = mips::decode(rd32(dpc), dpc);
    for (;;) {
        for (u32 k = head; k < b_at; k += 4u) {
            const Insn i = mips::decode(rd32(k), k);
            if (i.op == Op::jal) {
                // The delay slot runs first; the callee is handed what the registers hold then.
                if (k + 4u == pc) each->push_back(g[reg]);
                run_word(mips::decode(rd32(k + 4u), k + 4u), k + 4u, g);
                if (k == pc) each->push_back(g[reg]);
                clobber_by_call(g, k);
                k += 4u;
                steps += 2;
                continue;
            }
            if (k == pc) each->push_back(g[reg]);
            run_word(i, k, g);
            ++steps;
        }
        const Val& x = g[back.rs];
        const Val& y = g[back.rt];
        if (x.k != VK::konst || y.k != VK::konst) {
            const std::string first = reg_name(back.rs) + " (" + describe(x) + ")";
            const std::string second = reg_name(back.rt) + " (" + describe(y) + ")";
            *why = loop + " goes back by the " + mips::op_name(back.op) + " at " + hex(b_at) + ", which compares " + first +
                   " with " + second + ": its rounds are not sure";
            return LoopRounds::refused;
        }
        const bool taken = (x.v == y.v) == eq;
        if (taken || !mips::is_likely(back.op)) {
            if (dpc == pc) each->push_back(g[reg]);
            run_word(slot, dpc, g);
        }
        steps += 2;
        if (!taken) return LoopRounds::rounds;
        if (steps > LOOP_MAX_STEPS) {
            *why = loop + " runs more than " + std::to_string(LOOP_MAX_STEPS) + " instructions";
            return LoopRounds::refused;
        }
    }
}
}  // namespace image_analysis
