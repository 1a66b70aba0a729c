// What one case of an in-function jump table of the image does (image_cases.h).
#include "game/toolkit/image_cases.h"
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include "game/toolkit/image_trace_model.h"
#include "game/toolkit/image_texts.h"
#include "runtime/core/guest_memory.h"
#include "runtime/core/guest_memory_generation.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/loader.h"
#include "runtime/core/log.h"
#include "game/toolkit/case_table.h"
#include "game/toolkit/entry.h"
#include "game/toolkit/image_routines_model.h"

using namespace image_analysis;

namespace {
constexpr u32 CASE_WAYS_MAX = 4096;  // more ways than a case of a message table has
// What a branch of a case's trace tests against zero, where the trace can tell: a call's answer,
// or bits of a word loaded through what a register held as the routine was entered. A value made
// by an instruction is taken for that instruction's only where every way from it to the branch is
// the one straight run of code (no other way joins it), so that it is what reaches the branch.
struct CaseTests {
    const Trace& t;
    std::vector<u32> preds;  // per unit: how many ways lead into it
    explicit CaseTests(const Trace& tr) : t(tr), preds(tr.succ.size(), 0) {
        for (const auto& e : t.succ)
            for (u32 k = 0; k < 2; ++k)
                if (e[k] != 0u && !(k == 1 && e[1] == e[0])) ++preds[(e[k] - t.entry) / 4u];
    }
    bool straight(u32 from, u32 to) const {
        if (from >= to || from < t.entry) return false;
        for (u32 u = from + 4; u <= to; u += 4) {
            const auto& e = t.succ[(u - 4 - t.entry) / 4u];
            if (preds[(u - t.entry) / 4u] != 1 || (e[0] != u && e[1] != u)) return false;
        }
        return true;
    }
    bool tested(const Val& v, u32 at, ImageCaseTest* out) const {
        if (v.k == VK::result && v.reg == mips::R_V0) {
            out->is = ImageCaseTest::Is::result, out->call = v.v;
            return true;
        }
        if (v.k == VK::field) {
            out->is = ImageCaseTest::Is::field, out->reg = v.reg, out->offset = (i32)v.v;
            return true;
        }
        if (v.k != VK::unknown || !straight(v.v, at)) return false;
        if (v.why == Why::load && (v.op == (u8)Op::lbu || v.op == (u8)Op::lhu)) {
            const auto l = std::find_if(t.object_loads.begin(), t.object_loads.end(), [&](const ObjectLoadSite& k) { return k.pc == v.v; });
            if (l == t.object_loads.end()) return false;
            const i32 within = l->offset & 3;
            if (within + (i32)l->size > 4) return false;
            out->is = ImageCaseTest::Is::field, out->reg = l->reg, out->offset = l->offset - within;
            out->mask = (l->size == 1 ? 0xFFu : 0xFFFFu) << (8 * within);
            return true;
        }
        if (v.why == Why::op && v.op == (u8)Op::andi) {
            const auto b = std::find_if(t.bit_ops.begin(), t.bit_ops.end(), [&](const BitOpSite& k) { return k.pc == v.v && k.op == '&'; });
            if (b == t.bit_ops.end() || !tested(b->in, v.v, out)) return false;
            // The bits the word shows where it was loaded narrower stay in their place in it.
            const u32 shift = out->is == ImageCaseTest::Is::field ? (u32)__builtin_ctz(out->mask) : 0u;
            out->mask &= b->operand << shift;
            return true;
        }
        return false;
    }
};

// The tests and the ways of a case (see ImageCaseCalls).
void case_ways(const Trace& t, u32 label, const std::vector<u8>& from_label, ImageCaseCalls* out) {
    const auto index = [&](u32 pc) { return (pc - t.entry) / 4u; };
    const CaseTests reader(t);
    // Per unit: its call, its stores into the object, its test.
    std::map<u32, u32> call_at, test_at;
    std::multimap<u32, u32> stores_at;
    for (u32 k = 0; k < out->calls.size(); ++k) call_at[out->calls[k].pc] = k;
    for (const StoreSite& st : t.stores) {
        if (!from_label[index(st.node)]) continue;
        for (u32 k = 0; k < out->object_stores.size(); ++k)
            if (out->object_stores[k].pc == st.pc) stores_at.emplace(st.node, k);
    }
    std::vector<const BranchSite*> branches;
    for (const BranchSite& b : t.branches)
        if (from_label[index(b.pc)]) branches.push_back(&b);
    std::sort(branches.begin(), branches.end(), [](const BranchSite* x, const BranchSite* y) { return x->pc < y->pc; });
    // A branch on zero: taken when the value is zero (beq) or when it is not (bne).
    std::vector<bool> taken_nonzero;
    for (const BranchSite* b : branches) {
        ImageCaseTest k{b->pc};
        const bool eq = b->op == Op::beq || b->op == Op::beql, ne = b->op == Op::bne || b->op == Op::bnel;
        const bool a_zero = b->a.k == VK::konst && b->a.v == 0, b_zero = b->b.k == VK::konst && b->b.v == 0;
        if ((eq || ne) && a_zero != b_zero && !reader.tested(a_zero ? b->b : b->a, b->pc, &k)) k = ImageCaseTest{b->pc};
        else if (!(eq || ne) || a_zero == b_zero) k = ImageCaseTest{b->pc};
        if (k.mask == 0) k = ImageCaseTest{b->pc};  // no bits looked at: no test of the value
        test_at[b->pc] = (u32)out->tests.size();
        out->tests.push_back(k);
        taken_nonzero.push_back(ne);
    }
    // Each way, walked from the label; a unit met again on a way is a loop.
    std::vector<u8> on_way(t.succ.size(), 0);
    ImageCaseWay way;
    const auto same_answer = [&](const ImageCaseTest& k, bool nonzero) {
        // Whether the way already went the other way on this call's answer.
        if (k.is != ImageCaseTest::Is::result) return true;
        for (const ImageCaseStep& st : way.steps)
            if (st.is == ImageCaseStep::Is::test && out->tests[st.index].is == k.is && out->tests[st.index].call == k.call &&
                out->tests[st.index].mask == k.mask && st.nonzero != nonzero)
                return false;
        return true;
    };
    // Walks on from `u` along its run of units with one way on, then either way of its test.
    std::function<bool(u32)> walk = [&](u32 u) -> bool {
        const std::size_t mark = way.steps.size();
        std::vector<u32> run;
        bool ok = true;
        for (;;) {
            if (on_way[index(u)]) {
                out->ways_problem = "the ways from " + hex(label) + " loop at " + hex(u);
                ok = false;
                break;
            }
            on_way[index(u)] = 1;
            run.push_back(u);
            for (auto [it, end] = stores_at.equal_range(u); it != end; ++it) way.steps.push_back(ImageCaseStep{ImageCaseStep::Is::store, it->second});
            if (auto c = call_at.find(u); c != call_at.end()) way.steps.push_back(ImageCaseStep{ImageCaseStep::Is::call, c->second});
            const std::array<u32, 2>& next = t.succ[index(u)];
            const bool two = next[0] != 0u && next[1] != 0u && next[1] != next[0];
            if (t.exit[index(u)] || next[0] == 0u) {
                way.returns = t.exit[index(u)] != 0;
                if (out->ways.size() >= CASE_WAYS_MAX) ok = false, out->ways_problem = "more than " + std::to_string(CASE_WAYS_MAX) + " ways from " + hex(label);
                else out->ways.push_back(way);
                way.returns = false;
                break;
            }
            if (!two) {
                u = next[0];
                continue;
            }
            const auto k = test_at.find(u);
            if (k == test_at.end()) {
                // Two ways on without a branch the trace records: each way on, untested.
                for (u32 to : next)
                    if (ok) ok = walk(to);
                break;
            }
            const u32 n = k->second;
            const BranchSite& b = *branches[n];
            for (const u32 to : {b.taken, b.not_taken}) {
                const bool nonzero = (to == b.taken) == taken_nonzero[n];
                if (!same_answer(out->tests[n], nonzero)) continue;
                way.steps.push_back(ImageCaseStep{ImageCaseStep::Is::test, n, nonzero});
                ok = walk(to);
                way.steps.pop_back();
                if (!ok) break;
            }
            break;
        }
        for (u32 r : run) on_way[index(r)] = 0;
        way.steps.resize(mark);
        return ok;
    };
    if (!walk(label)) out->ways.clear();
}
}  // namespace

std::string image_case_unplaced_store_why(const ImageCaseCalls& c) {
    return "a store through an address the trace cannot place (at " + image_hex(c.unplaced_stores[0].pc) + ")";
}

bool image_case_calls(u32 fn, u32 fn_end, u32 table, u32 label, ImageCaseCalls* out, std::string* why) {
    *out = ImageCaseCalls{};
    if (!image_accepted(why)) return false;
    const Trace t = trace_case(fn, fn_end, table, label);
    if (!t.problem.empty()) {
        *why = hex(fn) + " cannot be traced to its case at " + hex(label) + ": " + t.problem;
        return false;
    }
    if (t.wide_jump != 0) {
        *why = "the ways of " + hex(fn) + " through the jump at " + hex(t.wide_jump) + " (another switch's) are not kept";
        return false;
    }
    // The units the ways from the label pass, and whether one of them returns.
    const auto index = [&](u32 pc) { return (pc - t.entry) / 4u; };
    std::vector<u8> from_label(t.succ.size(), 0);
    std::vector<u32> todo{label};
    from_label[index(label)] = 1;
    bool returns = false;
    while (!todo.empty()) {
        const u32 u = todo.back();
        todo.pop_back();
        returns |= t.exit[index(u)] != 0;
        for (u32 n : t.succ[index(u)])
            if (n != 0u && !from_label[index(n)]) from_label[index(n)] = 1, todo.push_back(n);
    }
    if (t.succ[index(label)][0] == 0u && !t.exit[index(label)]) {
        *why = hex(fn) + " never reaches its case at " + hex(label) + " through a jump table";
        return false;
    }
    if (!returns) {
        *why = "no way from " + hex(label) + " returns";
        return false;
    }
    if (from_label[index(t.dispatch)]) {
        // A switch inside a loop, or a word before the dispatch: past the dispatch the ways go to
        // any case, which the trace, sending the dispatch to this label alone, would take for its.
        *why = "a way from " + hex(label) + " runs through the dispatch at " + hex(t.dispatch) + ", past which it may go to any case";
        return false;
    }
    std::map<u32, std::vector<u32>> sites;  // direct callee -> the units calling it
    const auto arg = [](const Val& v) {
        ImageCaseArg a;
        if (v.k == VK::konst) a.is = ImageCaseArg::Is::word, a.word = v.v;
        else if (v.k == VK::entry && v.reg < 32 && v.reg != mips::R_SP) a.is = ImageCaseArg::Is::entry, a.reg = v.reg, a.word = v.v;
        else if (v.k == VK::field && v.reg < 32 && v.reg != mips::R_SP) a.is = ImageCaseArg::Is::field, a.reg = v.reg, a.word = v.v;
        return a;
    };
    for (const CallSite& c : t.calls) {
        if (!from_label[index(c.pc)]) continue;
        const bool direct = c.target.k == VK::konst;
        const Val& a0 = c.a[0];
        ImageCaseCall k{c.pc, direct ? c.target.v : 0u, a0.k == VK::konst, a0.k == VK::konst ? a0.v : 0u, false, 0u, {}, {}};
        if (c.indirect && c.target.k == VK::slot) k.slot_known = true, k.slot = c.target.v;
        for (int r = 0; r < 5; ++r) k.args[r] = arg(c.a[r]);
        k.stacked = arg(c.stored16);
        out->calls.push_back(k);
        if (direct) sites[c.target.v].push_back(c.pc);
    }
    std::sort(out->calls.begin(), out->calls.end(), [](const ImageCaseCall& a, const ImageCaseCall& b) { return a.pc < b.pc; });
    for (const StoreSite& s : t.stores) {
        if (!from_label[index(s.node)] || s.base.k != VK::konst) continue;
        out->stores.push_back(ImageCaseStore{s.pc, s.base.v + (u32)s.imm, s.size, s.value.k == VK::konst, s.value.k == VK::konst ? s.value.v : 0u});
    }
    std::sort(out->stores.begin(), out->stores.end(), [](const ImageCaseStore& a, const ImageCaseStore& b) { return a.pc < b.pc; });
    for (const StoreSite& s : t.stores) {
        if (!from_label[index(s.node)] || s.base.k == VK::konst) continue;
        if (s.base.k != VK::entry || s.base.reg >= 32) {
            out->unplaced_stores.push_back(ImageCaseUnplacedStore{s.pc, s.size});
            continue;
        }
        if (s.base.reg == mips::R_SP) continue;  // the routine's own frame
        ImageCaseObjectStore st{s.pc, s.base.reg, (i32)(s.base.v + (u32)s.imm), s.size};
        if (s.value.k == VK::konst) st.value = ImageCaseObjectStore::Value::word, st.word = s.value.v;
        else if (s.value.k == VK::field && s.value.reg < 32) st.value = ImageCaseObjectStore::Value::field, st.from = s.value.reg, st.from_offset = (i32)s.value.v;
        out->object_stores.push_back(st);
    }
    std::sort(out->object_stores.begin(), out->object_stores.end(),
              [](const ImageCaseObjectStore& a, const ImageCaseObjectStore& b) { return a.pc < b.pc; });
    std::sort(out->unplaced_stores.begin(), out->unplaced_stores.end(),
              [](const ImageCaseUnplacedStore& a, const ImageCaseUnplacedStore& b) { return a.pc < b.pc; });
    for (const BitOpSite& b : t.bit_ops)
        if (from_label[index(b.node)]) out->bit_ops.push_back(ImageCaseBitOp{b.pc, b.op, b.operand});
    std::sort(out->bit_ops.begin(), out->bit_ops.end(), [](const ImageCaseBitOp& a, const ImageCaseBitOp& b) { return a.pc < b.pc; });
    for (const LoadSite& l : t.table_loads)
        if (from_label[index(l.node)]) out->table_loads.push_back(ImageCaseTableLoad{l.pc, l.at, l.size});
    std::sort(out->table_loads.begin(), out->table_loads.end(), [](const ImageCaseTableLoad& a, const ImageCaseTableLoad& b) { return a.pc < b.pc; });
    // What each return hands back on the ways from the label alone: an exit the case shares with
    // the ways around the table (or with other cases) answers there what the case set.
    const Trace own = trace_case_to(fn, fn_end, table, label, 0u);
    for (const ReturnSite& r : t.rets) {
        if (!from_label[index(r.pc)]) continue;
        const auto o = std::find_if(own.rets.begin(), own.rets.end(), [&](const ReturnSite& k) { return k.pc == r.pc; });
        const Val& v0 = own.problem.empty() && o != own.rets.end() ? o->v0 : r.v0;
        out->returns.push_back(ImageCaseReturn{r.pc, v0.k == VK::konst, v0.k == VK::konst ? v0.v : 0u});
    }
    std::sort(out->returns.begin(), out->returns.end(), [](const ImageCaseReturn& a, const ImageCaseReturn& b) { return a.pc < b.pc; });
    u32 exit_at = 0;
    for (const auto& [callee, units] : sites)
        if (!way_avoiding(t, units, label, false, &exit_at)) out->every_way.push_back(callee);
    case_ways(t, label, from_label, out);
    return true;
}

bool image_case_first_calls(u32 fn, u32 fn_end, u32 table, u32 label, u32 callee, std::vector<ImageCaseHanded>* out,
                            std::string* why) {
    out->clear();
    if (!image_accepted(why)) return false;
    const Trace t = trace_case_to(fn, fn_end, table, label, callee);
    if (!t.problem.empty()) {
        *why = hex(fn) + " cannot be traced to its case at " + hex(label) + ": " + t.problem;
        return false;
    }
    // The ways end at their first call to the callee; any other way out returns without it.
    for (const ReturnSite& r : t.rets) {
        const auto c = std::find_if(t.calls.begin(), t.calls.end(), [&](const CallSite& k) { return k.pc == r.pc; });
        if (c == t.calls.end() || c->target.k != VK::konst || c->target.v != callee) {
            *why = "a way from " + hex(label) + " leaves the routine at " + hex(r.pc) + " before it calls " + hex(callee);
            return false;
        }
    }
    for (const CallSite& c : t.calls) {
        if (c.target.k != VK::konst || c.target.v != callee) continue;
        ImageCaseHanded h{c.pc, c.a[0].k == VK::konst, c.a[0].k == VK::konst ? c.a[0].v : 0u, {}};
        for (int k = 1; k < 8; ++k)
            if (c.a[k].k == VK::konst) h.words.push_back(c.a[k].v);
        for (const Val& w : c.stack)
            if (w.k == VK::konst) h.words.push_back(w.v);
        std::sort(h.words.begin(), h.words.end());
        h.words.erase(std::unique(h.words.begin(), h.words.end()), h.words.end());
        out->push_back(std::move(h));
    }
    std::sort(out->begin(), out->end(), [](const ImageCaseHanded& a, const ImageCaseHanded& b) { return a.pc < b.pc; });
    if (out->empty()) {
        *why = "no way from " + hex(label) + " calls " + hex(callee);
        return false;
    }
    return true;
}

bool ImageCaseTableWords::changed(u32 table, u32 count) {
    const bool now_accepted = loaded_image_accepted();
    const bool now_readable = loaded_image_file_bytes(table, 4 * count);
    const u32 held = now_readable ? count : 0u;
    // Compared in place: a reader asked every frame allocates nothing while the table stays.
    bool same = generation == guest_mem_generation() && accepted == now_accepted && readable == now_readable && words.size() == held;
    for (u32 n = 0; same && n < held; ++n) same = words[n] == rd32(table + 4 * n);
    if (same) return false;
    generation = guest_mem_generation();
    accepted = now_accepted;
    readable = now_readable;
    words.resize(held);
    for (u32 n = 0; n < held; ++n) words[n] = rd32(table + 4 * n);
    return true;
}

bool ImageCaseReading::update(u32 entry, u32 table, u32 count, ImageCaseDecide decide, bool bound) {
    const bool afresh = update_labels(entry, table, count, [&](u32 fn, u32 end, u32 label, u32* value, std::string* why) {
        ImageCaseCalls calls;
        if (!image_case_calls(fn, end, table, label, &calls, why)) return false;
        const u8 c = decide(calls, why);
        *value = c;
        return c != IMAGE_CASE_UNSETTLED;
    }, bound);
    if (afresh)
        for (u32 n = 0; n < count; ++n)
            if (settled(n)) cases[n] = (u8)values[n];
    return afresh;
}

bool ImageCaseReading::update_labels(u32 entry, u32 table, u32 count, const ImageCaseLabelRead& read, bool bound) {
    if (!words.changed(table, count) && fn == entry && cases.size() == count) return false;
    fn = entry;
    cases.assign(count, IMAGE_CASE_UNSETTLED);
    values.assign(count, 0u);
    reasons.assign(count, std::string());
    unsettled = 0;
    why.clear();
    std::string all;  // why no word can be read
    if (!words.accepted) all = "no image was accepted";
    else if (!words.readable) all = "the image holds no table at " + hex(table);
    else if (entry == 0) all = "the routine's entry is not known on this image";
    const u32 end = all.empty() ? image_routine_end(entry) : 0u;
    if (all.empty() && end == 0) all = "its entry " + hex(entry) + " lies outside the image's text";
    struct Read {
        bool settled;
        u32 value;
        std::string why;
    };
    std::map<u32, Read> seen;  // label -> its case, or the reason
    for (u32 n = 0; n < count; ++n) {
        if (bound && guest_case_routine(table, n) != nullptr) {
            cases[n] = IMAGE_CASE_OURS;
            continue;
        }
        std::string how = all;
        if (all.empty()) {
            const u32 label = words.words[n];
            auto it = seen.find(label);
            if (it == seen.end()) {
                Read r{false, 0u, std::string()};
                if (label <= entry || label >= end) r.why = "it is no label inside the routine";
                else r.settled = read(entry, end, label, &r.value, &r.why);
                if (r.settled) r.why.clear();
                it = seen.emplace(label, std::move(r)).first;
            }
            if (it->second.settled) {
                cases[n] = 0;
                values[n] = it->second.value;
                continue;
            }
            how = it->second.why;
        }
        reasons[n] = "word " + std::to_string(n) + (all.empty() ? " (" + hex(words.words[n]) + ")" : std::string()) + " of the table at " +
                     hex(table) + ": " + how;
        if (unsettled++ == 0) why = reasons[n];
    }
    return true;
}
