// Where a routine's choice on a loaded word leads (image_trace.h): the call a compare of the word
// with a constant selects, and a dense switch's table of case labels, read case by case.
#include "game/toolkit/image_trace.h"
#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>
#include "game/toolkit/format_text.h"
#include "game/toolkit/image_facts.h"
#include "game/toolkit/image_routines.h"
#include "game/toolkit/image_texts.h"
#include "game/toolkit/image_trace_model.h"
#include "runtime/core/guest_memory.h"
#include "runtime/core/loader.h"

using namespace image_analysis;

namespace {
// The routine's graph read backwards and forwards for the compares of its words: which units
// lead into each unit, and what each instruction writes.
struct EqualWays {
    const Trace& t;
    std::vector<std::vector<u32>> preds;  // per unit: the units with an edge to it
    explicit EqualWays(const Trace& tr) : t(tr), preds(tr.succ.size()) {
        for (u32 k = 0; k < t.succ.size(); ++k)
            for (const u32 n : t.succ[k])
                if (n != 0u && index(n) < preds.size()) preds[index(n)].push_back(t.entry + 4u * k);
    }
    EqualWays(const Trace& tr, std::vector<std::vector<u32>> into) : t(tr), preds(std::move(into)) {}
    u32 index(u32 pc) const { return (pc - t.entry) / 4u; }
    bool reached(u32 pc) const { return pc >= t.entry && index(pc) < t.succ.size(); }

    // A register the callee of a call may leave changed (all but s0..s7, gp, sp and fp).
    static bool call_clobbers(u8 r) { return r != 0 && !(r >= mips::R_S0 && r <= mips::R_S7) && r != mips::R_GP && r != mips::R_SP && r != mips::R_FP; }
    // Whether the instruction writes general register r.
    static bool writes(const Insn& i, u8 r) {
        if (i.op == Op::other) return true;  // its effect is unknown
        return i.rd == r && !mips::writes_fpr(i.op);
    }
    // The register a move copies into i.rd (addu or or with the zero register), or NONE.
    static u8 moved_from(const Insn& i) {
        if (i.op != Op::addu && i.op != Op::or_) return mips::NONE;
        if (i.rt == 0) return i.rs;
        if (i.rs == 0) return i.rt;
        return mips::NONE;
    }

    // The one load whose word register r holds just before unit `at` on every way there, or 0
    // with the reason.
    u32 loaded_by(u32 at, u8 r, std::string* why) const {
        std::vector<std::pair<u32, u8>> todo{{at, r}};
        std::vector<u32> seen(preds.size(), 0u);  // per unit: the registers already followed back from it
        u32 load = 0;
        // What the instruction at `pc` (which writes the register) gives: a load ends the search,
        // a move goes on from the register moved, as it stood before unit `unit` (the move's own
        // unit, or the jump whose delay slot it fills).
        const auto written = [&](u32 pc, const Insn& i, u8 reg, u32 unit) -> bool {
            if (i.op == Op::lw) {
                if (load != 0 && load != pc) {
                    *why = format_text("%s holds the word loaded at 0x%08X on one way and at 0x%08X on another", reg_name(r).c_str(),
                                       load, pc);
                    return false;
                }
                load = pc;
                return true;
            }
            if (const u8 from = moved_from(i); from != mips::NONE) {
                if (unit != pc && writes(mips::decode(rd32(unit), unit), from)) {
                    *why = format_text("%s is written at 0x%08X by the link of a call, no load of a word", reg_name(from).c_str(), unit);
                    return false;
                }
                todo.emplace_back(unit, from);
                return true;
            }
            *why = format_text("%s is written at 0x%08X by %s, no load of a word", reg_name(reg).c_str(), pc, mips::op_name(i.op));
            return false;
        };
        while (!todo.empty()) {
            const auto [u, reg] = todo.back();
            todo.pop_back();
            u32& followed = seen[index(u)];
            if (followed >> reg & 1u) continue;
            followed |= 1u << reg;
            if (reg == 0) {
                *why = "it is compared with the zero register";
                return 0;
            }
            if (u == t.entry) {
                *why = format_text("%s holds what the routine was entered with", reg_name(reg).c_str());
                return 0;
            }
            if (preds[index(u)].empty()) {
                *why = format_text("the trace does not tell which ways reach 0x%08X", u);
                return 0;
            }
            for (const u32 p : preds[index(u)]) {
                const Insn i = mips::decode(rd32(p), p);
                if (mips::has_delay_slot(i.op) && !mips::is_likely(i.op)) {
                    // The delay slot runs after the jump reads its registers and before the callee.
                    if (mips::is_call(i.op) && call_clobbers(reg)) {
                        *why = format_text("%s may be changed by the call at 0x%08X", reg_name(reg).c_str(), p);
                        return 0;
                    }
                    const Insn d = mips::decode(rd32(p + 4), p + 4);
                    if (writes(d, reg)) {
                        if (!written(p + 4, d, reg, p)) return 0;
                        continue;
                    }
                }
                if (writes(i, reg)) {
                    if (mips::has_delay_slot(i.op)) {  // the link register of a call
                        *why = format_text("%s is written at 0x%08X by %s, no load of a word", reg_name(reg).c_str(), p, mips::op_name(i.op));
                        return 0;
                    }
                    if (!written(p, i, reg, p)) return 0;
                    continue;
                }
                todo.emplace_back(p, reg);
            }
        }
        if (load == 0) *why = format_text("no way reaches 0x%08X", at);
        return load;
    }
};

// The one instruction that writes register r on the straight way back from unit `at` (each unit
// there reached from one unit only, no call between), with the unit it belongs to (a jump's, for
// its delay slot); false where ways meet first or the code is no plain run.
bool straight_writer(const EqualWays& g, u32 at, u8 r, u32* pc, u32* unit) {
    for (u32 steps = 0; steps < 64; ++steps) {
        if (at == g.t.entry || !g.reached(at) || g.preds[g.index(at)].size() != 1) return false;
        const u32 p = g.preds[g.index(at)][0];
        const Insn i = mips::decode(rd32(p), p);
        if (mips::has_delay_slot(i.op)) {
            if (mips::is_likely(i.op) || mips::is_call(i.op)) return false;
            if (EqualWays::writes(mips::decode(rd32(p + 4), p + 4), r)) return *pc = p + 4, *unit = p, true;
            if (EqualWays::writes(i, r)) return false;
        } else if (EqualWays::writes(i, r)) {
            return *pc = p, *unit = p, true;
        }
        at = p;
    }
    return false;
}

// The constant register r holds just before unit `at`, made on the straight way there by lui,
// ori and addiu from the zero register; false where it is not so made.
bool straight_constant(const EqualWays& g, u32 at, u8 r, u32* v, u32 depth = 0) {
    if (r == 0) return *v = 0, true;
    u32 pc = 0, unit = 0, base = 0;
    if (depth > 3 || !straight_writer(g, at, r, &pc, &unit)) return false;
    const Insn i = mips::decode(rd32(pc), pc);
    if (i.op == Op::lui) return *v = (u32)i.imm, true;
    if ((i.op != Op::ori && i.op != Op::addiu) || !straight_constant(g, unit, i.rs, &base, depth + 1)) return false;
    *v = i.op == Op::ori ? base | (u32)i.imm : base + (u32)i.imm;
    return true;
}

// A routine whose one jump through a register goes through its table of case labels
// (image_jump_table), read case by case: each distinct label's trace (the dispatch going on at
// that label alone), joined into one graph: a unit's edges are those of any case's trace that
// reaches it (the same in each: only the dispatch's differ), and the units that lead into a unit
// are those of every case together, so a way that meets another in any case meets it here.
struct TableWays {
    ImageJumpTable jt;
    Trace merged;
    std::vector<std::vector<u32>> preds;
    std::string problem;  // why the routine is not read so (empty: it is)
};
TableWays read_table_ways(u32 fn) {
    TableWays w;
    if (!image_jump_table(fn, &w.jt, &w.problem)) return w;
    const u32 end = image_routine_end(fn);
    std::vector<u32> labels;
    for (u32 k = 0; k < w.jt.count; ++k)
        if (const u32 l = rd32(w.jt.table + 4 * k); std::find(labels.begin(), labels.end(), l) == labels.end()) labels.push_back(l);
    for (const u32 label : labels) {
        Trace c = trace_case(fn, end, w.jt.table, label);
        if (!c.problem.empty()) {
            w.problem = format_text("its case at 0x%08X cannot be traced: %s", label, c.problem.c_str());
            return w;
        }
        if (w.preds.empty()) {
            w.preds.resize(c.succ.size());
            w.merged = c;
        } else if (c.succ.size() != w.merged.succ.size()) {
            w.problem = format_text("its case at 0x%08X is traced over other code than its first", label);
            return w;
        }
        Trace& m = w.merged;
        for (u32 k = 0; k < c.succ.size(); ++k) {
            if (m.succ[k][0] == 0u && m.succ[k][1] == 0u && !m.exit[k]) m.succ[k] = c.succ[k], m.exit[k] = c.exit[k];
            for (const u32 n : c.succ[k]) {
                if (n == 0u || (n - c.entry) / 4u >= w.preds.size()) continue;
                std::vector<u32>& into = w.preds[(n - c.entry) / 4u];
                if (std::find(into.begin(), into.end(), c.entry + 4u * k) == into.end()) into.push_back(c.entry + 4u * k);
            }
        }
        for (const BranchSite& b : c.branches)
            if (std::none_of(m.branches.begin(), m.branches.end(), [&](const BranchSite& x) { return x.pc == b.pc; })) m.branches.push_back(b);
        for (const BitOpSite& b : c.bit_ops)
            if (std::none_of(m.bit_ops.begin(), m.bit_ops.end(), [&](const BitOpSite& x) { return x.pc == b.pc; })) m.bit_ops.push_back(b);
    }
    return w;
}
// The same, read once a routine while a hold of the image's facts lives (as its trace is).
struct KeptTables {
    FactStamp stamp;
    std::unordered_map<u32, std::shared_ptr<const TableWays>> by_entry;
};
KeptTables g_kept_tables;
std::shared_ptr<const TableWays> table_ways(u32 fn) {
    KeptTables& k = g_kept_tables;
    if (!fact_serves(k.stamp)) {
        k.by_entry.clear();
        k.stamp = fact_stamp_now();
    }
    if (const auto it = k.by_entry.find(fn); it != k.by_entry.end()) return it->second;
    auto w = std::make_shared<const TableWays>(read_table_ways(fn));
    if (analysis_held()) k.by_entry.emplace(fn, w);
    return w;
}

// The table's index as its dispatch uses it: the word the bounds check tests is the word of the
// load *load plus *add (mod 2^32): the load's own register, or the sum (addiu, or addu with a
// constant made on the straight way there) of it and a constant, made on the straight way to the
// check. Then a word W indexes the table at W + *add, and only W does.
bool table_index(const EqualWays& g, const ImageJumpTable& jt, u32* load, u32* add, std::string* why) {
    const Insn c = mips::decode(rd32(jt.check), jt.check);
    std::string wrong;
    *add = 0;
    if ((*load = g.loaded_by(jt.check, c.rs, &wrong)) != 0) return true;
    u32 pc = 0, unit = 0;
    if (!straight_writer(g, jt.check, c.rs, &pc, &unit)) {
        *why = format_text("the index its bounds check at 0x%08X tests is made where ways meet", jt.check);
        return false;
    }
    const Insn i = mips::decode(rd32(pc), pc);
    u8 from = mips::NONE;
    if (i.op == Op::addiu) {
        from = i.rs, *add = (u32)i.imm;
    } else if (i.op == Op::addu) {
        if (straight_constant(g, unit, i.rt, add)) from = i.rs;
        else if (straight_constant(g, unit, i.rs, add)) from = i.rt;
    }
    if (from == mips::NONE) {
        *why = format_text("the index its bounds check at 0x%08X tests is made at 0x%08X by %s, no loaded word plus a constant", jt.check,
                           pc, mips::op_name(i.op));
        return false;
    }
    if ((*load = g.loaded_by(unit, from, &wrong)) == 0) {
        *why = format_text("the index its bounds check at 0x%08X tests is no loaded word plus a constant: %s", jt.check, wrong.c_str());
        return false;
    }
    return true;
}

struct WordCompare {
    u32 pc;
    u8 reg;      // the register compared with the word
    bool equal;  // the branch is taken where they are equal (beq, beql)
};
// The compares of registers with `word` in the trace: conditional branches on two registers one
// of which holds the word (other forms are listed in `other`, the first of them).
std::vector<WordCompare> compares_of(const Trace& t, u32 word, u32* other) {
    std::vector<WordCompare> out;
    for (const BranchSite& b : t.branches) {
        const bool a_is = b.a.k == VK::konst && b.a.v == word, b_is = b.b.k == VK::konst && b.b.v == word;
        if (a_is == b_is) continue;
        const Insn i = mips::decode(rd32(b.pc), b.pc);
        const bool eq = i.op == Op::beq || i.op == Op::beql, ne = i.op == Op::bne || i.op == Op::bnel;
        if (!eq && !ne) {
            if (*other == 0) *other = b.pc;
            continue;
        }
        out.push_back(WordCompare{b.pc, a_is ? i.rt : i.rs, eq});
    }
    for (const BitOpSite& s : t.bit_ops)
        if (s.op == '^' && (s.operand == word || (word > 0xFFFFu && s.operand == (word & 0xFFFFu))) && *other == 0) *other = s.pc;
    return out;
}
}  // namespace

bool image_call_where_equal(u32 fn, u32 word, const std::vector<u32>& words, u32 after, const std::vector<u32>& before, u32* found,
                            std::string* why) {
    *found = 0;
    const std::shared_ptr<const Trace> kept = trace_accepted(fn, why);
    // A routine that cannot be traced whole for its jump through a table of case labels is read
    // case by case; a word may then be the table's way as well as a compare's.
    std::shared_ptr<const TableWays> table;
    if (!kept) {
        if (!image_accepted(why)) return false;
        table = table_ways(fn);
        if (!table->problem.empty()) {
            *why += "; as a jump table: " + table->problem;
            return false;
        }
    }
    const Trace& t = table ? table->merged : *kept;
    const EqualWays g = table ? EqualWays(t, table->preds) : EqualWays(t);
    u32 table_load = 0, table_add = 0;
    if (table && !table_index(g, table->jt, &table_load, &table_add, why)) {
        *why = format_text("the jump table at 0x%08X of 0x%08X: %s", table->jt.table, fn, why->c_str());
        return false;
    }
    // Whether `w` indexes the table (then its way is the table's word at that index).
    const auto in_table = [&](u32 w) { return table && w + table_add < table->jt.count; };
    u32 other = 0;
    const std::vector<WordCompare> own = compares_of(t, word, &other);
    if (other != 0) {
        *why = format_text("0x%08X tests 0x%08X at 0x%08X in a form the rule does not read", fn, word, other);
        return false;
    }
    if (own.empty() && !in_table(word)) {
        *why = format_text("0x%08X compares no register with 0x%08X", fn, word);
        if (table) *why += format_text(", nor does its jump table at 0x%08X hold a case of it", table->jt.table);
        return false;
    }
    if (own.size() > 1) {
        *why = format_text("0x%08X compares 0x%08X at two places (0x%08X and 0x%08X)", fn, word, own[0].pc, own[1].pc);
        return false;
    }
    if (!own.empty() && in_table(word)) {
        *why = format_text("0x%08X compares 0x%08X at 0x%08X, and its jump table at 0x%08X holds a case of it too", fn, word, own[0].pc,
                           table->jt.table);
        return false;
    }
    // Every word the caller is asked about is compared with the word of one load (a word the
    // table holds a case of, by the table's index).
    u32 load = 0, first = 0;
    for (const u32 w : words) {
        u32 unused = 0;
        if (in_table(w)) {
            if (load != 0 && table_load != load) {
                *why = format_text("the compares at 0x%08X and 0x%08X test words of different loads (at 0x%08X and 0x%08X)", first,
                                   table->jt.check, load, table_load);
                return false;
            }
            load = table_load, first = first ? first : table->jt.check;
        }
        for (const WordCompare& c : compares_of(t, w, &unused)) {
            std::string wrong;
            const u32 at = g.loaded_by(c.pc, c.reg, &wrong);
            if (at == 0) {
                *why = format_text("at the compare with 0x%08X at 0x%08X, %s", w, c.pc, wrong.c_str());
                return false;
            }
            if (load != 0 && at != load) {
                *why = format_text("the compares at 0x%08X and 0x%08X test words of different loads (at 0x%08X and 0x%08X)", first, c.pc,
                                   load, at);
                return false;
            }
            load = at, first = first ? first : c.pc;
        }
    }
    if (load == 0 && !own.empty()) {  // the word itself is always among them; a caller of the engine may leave it out
        std::string wrong;
        load = g.loaded_by(own[0].pc, own[0].reg, &wrong);
        if (load == 0) {
            *why = format_text("at the compare with 0x%08X at 0x%08X, %s", word, own[0].pc, wrong.c_str());
            return false;
        }
    }
    // The equal way, unit by unit, up to the call wanted: from the compare, or from the table's
    // label at the word's index, which must be the label of no other index (the table's way of
    // exactly the word, since the index is the word plus a constant).
    u32 prev = 0, at = 0;
    std::string where;
    if (own.empty()) {
        const u32 index = word + table_add;
        at = rd32(table->jt.table + 4 * index), prev = table->jt.dispatch;
        for (u32 k = 0; k < table->jt.count; ++k)
            if (k != index && rd32(table->jt.table + 4 * k) == at) {
                *why = format_text("the jump table at 0x%08X of 0x%08X goes to 0x%08X for 0x%08X and for 0x%08X", table->jt.table, fn, at,
                                   word, k - table_add);
                return false;
            }
        where = format_text("the way the jump table at 0x%08X gives 0x%08X", table->jt.table, word);
    } else {
        const WordCompare& c = own[0];
        const BranchSite* site = nullptr;
        for (const BranchSite& b : t.branches)
            if (b.pc == c.pc) site = &b;
        prev = c.pc, at = c.equal ? site->taken : site->not_taken;
        where = format_text("the way on which the compare at 0x%08X finds 0x%08X", c.pc, word);
    }
    bool after_seen = after == 0;
    // The call found must be the way's last before it meets another way or leaves: a further call
    // could be the handler the found one came before. With `before`, the way's next call after it
    // must go to `before` instead (the caller's own work after the handler returns, such as the
    // destruction of a stream it built for it), with no branch or other call between: the call
    // found is then the one the way makes right before it, whatever follows.
    bool have = false;
    u32 call_at = 0;
    const std::string until = before.empty() ? std::string("the ways join") : format_text("its call of 0x%08X", before[0]);
    const auto last = [&](const char* what, u32 pc) {
        *why = format_text("%s %s at 0x%08X after its call at 0x%08X, before %s", where.c_str(), what, pc, call_at, until.c_str());
        *found = 0;
        return false;
    };
    for (u32 steps = 0; steps <= t.succ.size(); ++steps) {
        if (!g.reached(at)) {
            if (have) return last("leaves the routine's code", at);
            *why = format_text("%s leaves the routine's code at 0x%08X", where.c_str(), at);
            return false;
        }
        const std::vector<u32>& into = g.preds[g.index(at)];
        if (at == t.entry || into.size() != 1 || into[0] != prev) {
            if (have) return before.empty() || last("meets another way", at);
            *why = format_text("%s meets another way at 0x%08X before its call", where.c_str(), at);
            return false;
        }
        const Insn i = mips::decode(rd32(at), at);
        const bool leaves = t.exit[g.index(at)] != 0;
        u32 target = 0;
        if (mips::is_branch(i.op) && !always_branch(i)) {
            if (have) return last("branches", at);
            *why = format_text("%s branches again at 0x%08X before its call", where.c_str(), at);
            return false;
        } else if (i.op == Op::jal || (mips::is_call(i.op) && mips::is_branch(i.op))) {
            target = i.target;
        } else if (i.op == Op::j && leaves) {
            target = i.target;  // a jump out of the routine: its last call
        } else if (i.op == Op::jalr || (i.op == Op::jr && leaves && i.rs != mips::R_RA)) {
            if (have) return last("calls through a register", at);
            *why = format_text("%s calls through a register at 0x%08X first", where.c_str(), at);
            return false;
        } else if (leaves) {
            if (have) return before.empty() || last("returns", at);
            *why = format_text("%s returns at 0x%08X before it calls", where.c_str(), at);
            return false;
        }
        const bool to_before = std::find(before.begin(), before.end(), target) != before.end();
        if (target != 0 && have && !before.empty()) {
            if (to_before) return true;
            return last(format_text("calls 0x%08X, not 0x%08X,", target, before[0]).c_str(), at);
        } else if (target != 0) {
            if (have) return last("calls again", at);
            if (after_seen) {
                if (to_before) {
                    *why = format_text("%s calls 0x%08X at 0x%08X with no call before it", where.c_str(), target, at);
                    return false;
                }
                *found = target;
                if (i.op == Op::j && before.empty()) return true;
                have = true, call_at = at;
                if (i.op == Op::j) return last("ends in its call", at);
            } else if (target != after) {
                *why = format_text("%s calls 0x%08X at 0x%08X first, not 0x%08X", where.c_str(), target, at, after);
                return false;
            } else {
                after_seen = true;
                if (i.op == Op::j) {
                    *why = format_text("%s ends in its call of 0x%08X at 0x%08X", where.c_str(), after, at);
                    return false;
                }
            }
        }
        const std::array<u32, 2>& next = t.succ[g.index(at)];
        if (next[0] == 0u || next[1] != 0u) {
            if (have) return last("goes no further than", at);
            *why = format_text("%s goes no further than 0x%08X", where.c_str(), at);
            return false;
        }
        prev = at, at = next[0];
    }
    if (have) return last("runs round", at);
    *why = format_text("%s runs round without a call", where.c_str());
    return false;
}

bool image_jump_table(u32 fn, ImageJumpTable* out, std::string* why) {
    *out = ImageJumpTable{};
    if (!image_accepted(why)) return false;
    const u32 end = image_routine_end(fn);
    if (end == 0) {
        *why = hex(fn) + " lies outside the image's text";
        return false;
    }
    const Trace t = trace_jump_table(fn, end);
    if (!t.problem.empty()) {
        *why = hex(fn) + " cannot be traced for its jump table: " + t.problem;
        return false;
    }
    if (t.dispatch == 0) {
        *why = hex(fn) + " makes no jump through a register";
        return false;
    }
    // The trace does not follow the cases: a jump through a register anywhere else in the routine's
    // code is a second table (or a computed jump this cannot tell from one).
    for (u32 pc = fn; pc < end; pc += 4) {
        const Insn i = mips::decode(rd32(pc), pc);
        if (i.op == Op::jr && i.rs != mips::R_RA && pc != t.dispatch) {
            *why = format_text("%s cannot be traced for its jump table: a second jump through a register at 0x%08X (word 0x%08X)",
                               hex(fn).c_str(), pc, rd32(pc));
            return false;
        }
    }
    const EqualWays g(t);
    // The code every way to the dispatch runs, in the order it runs, back to the bounds check and
    // as far before it as the code runs straight: each unit reached from one unit only.
    std::vector<u32> run{t.dispatch};  // backwards for now
    u32 u = t.dispatch, branch = 0;
    const auto one_way_into = [&](u32 at, u32* from) {
        if (at == t.entry || !g.reached(at) || g.preds[g.index(at)].size() != 1) return false;
        *from = g.preds[g.index(at)][0];
        return true;
    };
    for (u32 steps = 0; branch == 0; ++steps) {
        u32 p = 0;
        if (steps > t.succ.size() || !one_way_into(u, &p)) {
            *why = format_text("another way joins the way to the dispatch at 0x%08X (at 0x%08X) before a bounds check", t.dispatch, u);
            return false;
        }
        const Insn i = mips::decode(rd32(p), p);
        if (mips::is_branch(i.op) && !always_branch(i) && !mips::is_call(i.op)) {
            branch = p;
            break;
        }
        if (mips::is_call(i.op)) {
            *why = format_text("the way to the dispatch at 0x%08X makes a call at 0x%08X after its last branch", t.dispatch, p);
            return false;
        }
        run.push_back(mips::has_delay_slot(i.op) ? p + 4 : p);
        u = p;
    }
    const Insn b = mips::decode(rd32(branch), branch);
    if (mips::is_likely(b.op) || !(b.op == Op::beq || b.op == Op::bne) || (b.rs == 0) == (b.rt == 0)) {
        *why = format_text("the last branch before the dispatch at 0x%08X, at 0x%08X, tests no register against zero", t.dispatch, branch);
        return false;
    }
    const u8 tested = b.rs == 0 ? b.rt : b.rs;
    // The way on is the one where the tested value is not zero: below the bound.
    if (b.target == branch + 8 || (b.op == Op::beq ? u != branch + 8 : u != b.target)) {
        *why = format_text("the dispatch at 0x%08X lies on the way where the test at 0x%08X finds zero", t.dispatch, branch);
        return false;
    }
    run.push_back(branch + 4);  // the delay slot runs on both ways
    run.push_back(branch);
    // Back from the branch to the instruction that makes the tested value, and on while the code
    // runs straight (the index may be scaled before the check).
    u32 check = 0;
    for (u32 at = branch, steps = 0; steps < 32; ++steps) {
        u32 p = 0;
        if (!one_way_into(at, &p)) break;
        const Insn i = mips::decode(rd32(p), p);
        if (mips::has_delay_slot(i.op)) break;
        if (check == 0 && EqualWays::writes(i, tested)) {
            if (i.op != Op::sltiu || (i32)i.imm <= 0) {
                *why = format_text("the value the branch at 0x%08X tests is made at 0x%08X by %s, no bounds check against a constant", branch, p,
                                   mips::op_name(i.op));
                return false;
            }
            check = p;
        }
        run.push_back(p);
        at = p;
    }
    if (check == 0) {
        *why = format_text("the value the branch at 0x%08X tests is made where other ways meet", branch);
        return false;
    }
    std::reverse(run.begin(), run.end());
    const auto pos_of = [&](u32 pc) { return (u32)(std::find(run.begin(), run.end(), pc) - run.begin()); };
    // The last instruction of the run before position `before` that writes r, or run.size().
    const auto writer = [&](u32 before, u8 r) {
        for (u32 k = before; k-- > 0;)
            if (run[k] != branch && EqualWays::writes(mips::decode(rd32(run[k]), run[k]), r)) return k;
        return (u32)run.size();
    };
    const u32 n = (u32)run.size();
    const Insn jr = mips::decode(rd32(t.dispatch), t.dispatch);
    const u32 load_at = writer(n - 1, jr.rs);
    const Insn load = load_at < n ? mips::decode(rd32(run[load_at]), run[load_at]) : Insn{};
    const u32 sum_at = load_at < n && load.op == Op::lw ? writer(load_at, load.rs) : n;
    const Insn sum = sum_at < n ? mips::decode(rd32(run[sum_at]), run[sum_at]) : Insn{};
    if (sum_at >= n || sum.op != Op::addu) {
        *why = format_text("the word the dispatch at 0x%08X jumps through is not loaded from a sum made on its way", t.dispatch);
        return false;
    }
    const Insn c = mips::decode(rd32(check), check);
    const u32 check_at = pos_of(check);
    bool scaled = false;
    for (const u8 r : {sum.rs, sum.rt}) {
        const u32 at = writer(sum_at, r);
        if (at >= n) continue;
        const Insn s = mips::decode(rd32(run[at]), run[at]);
        if (s.op != Op::sll || s.imm != 2 || s.rt != c.rs) continue;
        // The word shifted is the word checked: neither is written between the two.
        const u32 lo = std::min(at, check_at), hi = std::max(at, check_at);
        bool same = true;
        for (u32 k = lo + 1; k < hi; ++k)
            if (run[k] != branch && EqualWays::writes(mips::decode(rd32(run[k]), run[k]), c.rs)) same = false;
        scaled |= same;
    }
    if (!scaled) {
        *why = format_text("the table's index at 0x%08X is not the word the check at 0x%08X bounds, times four", run[sum_at], check);
        return false;
    }
    if (writer(pos_of(branch), tested) != check_at) {
        *why = format_text("the value the branch at 0x%08X tests is written again after the check at 0x%08X", branch, check);
        return false;
    }
    out->dispatch = t.dispatch;
    out->check = check;
    out->table = t.jump_table;
    out->count = (u32)(i32)c.imm;
    for (const BoundCheckSite& k : t.bound_checks)
        if (k.pc == check && k.value.k == VK::field && k.value.reg < 32)
            out->index_field = true, out->index_reg = k.value.reg, out->index_offset = (i32)k.value.v;
    if (!loaded_image_file_bytes(out->table, 4 * out->count)) {
        *why = format_text("the image's file holds no %u words at 0x%08X, the table of the dispatch at 0x%08X", out->count, out->table,
                           t.dispatch);
        return false;
    }
    for (u32 k = 0; k < out->count; ++k) {
        const u32 w = rd32(out->table + 4 * k);
        if (w <= fn || w >= end || (w & 3u) != 0) {
            *why = format_text("word %u of the table at 0x%08X, 0x%08X, is no label inside the routine [0x%08X, 0x%08X)", k, out->table, w, fn, end);
            return false;
        }
    }
    return true;
}
