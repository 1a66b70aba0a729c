// The scan of the stores into small data (see SmallDataScan, image_small_data_model.h): its steps
// at the places the tracer's scan mode hands it, the choice of the code it reads, and the check
// of a literal word that rests on it.
#include "game/toolkit/image_small_data_model.h"
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include "game/toolkit/format_text.h"
#include "game/toolkit/image_routines.h"
#include "game/toolkit/image_trace_model.h"
#include "game/toolkit/image_texts.h"
#include "runtime/core/guest_memory.h"
#include "runtime/core/guest_memory_generation.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/loader.h"
#include "runtime/core/log.h"
#include "game/toolkit/image_facts.h"
#include "game/toolkit/image_routines_model.h"

namespace image_analysis {
namespace {
// Whether the scan of the region [from, to) may mark a word of .sdata. The scan marks a word only
// through a value it takes for an address that reaches .sdata: gp (the region names it as an
// operand), or a constant word it formed that lies within the window below (a base whose
// offsets reach .sdata, an address in it, a base a store's offset moves into it). It starts
// knowing nothing but gp, so every constant it forms comes from the region's own words: a leaf
// (`lui`, a small number put together from zero, an `andi`, a call's return address) moved on by
// the region's additions (`addiu`, `ori`, `xori`, moves). Where two ways bring two constants
// that are no such address, the scan keeps neither, so along any way it follows each of those
// additions moves a constant once at most: every constant it can form lies within the sum of
// all their offsets of a leaf. A region where none comes within that distance of the window makes
// no such address and is not scanned. An operation that makes a constant of two constants, or
// shifts or negates one (where the region may hold a constant in the registers it reads), has no
// such bound: its region is scanned.
// `ops` and `leaves`: room the caller lends, for one region after another.
bool region_reaches_small_data(const SmallDataScan& sc, u32 from, u32 to, std::vector<Insn>& ops,
                               std::vector<std::pair<i64, i64>>& leaves) {
    const i64 lo = (i64)sc.sd - 0x10000, hi = (i64)sc.sd + sc.sd_size + OFFSET_REACH;  // the window
    ops.clear();  // the words that may write a constant into a register
    leaves.clear();
    for (u32 pc = from; pc < to; pc += 4) {
        const u32 w = rd32(pc), rs = (w >> 21) & 31u, rt = (w >> 16) & 31u;
        if (rs == mips::R_GP || rt == mips::R_GP) return true;
        Insn i = mips::decode(w, pc);
        if (mips::is_call(i.op)) i.imm = (i32)(pc + 8u);  // the return address it leaves in rd
        switch (i.op) {
        case Op::lui: case Op::addiu: case Op::ori: case Op::andi: case Op::xori: case Op::addu: case Op::subu:
        case Op::or_: case Op::and_: case Op::xor_: case Op::nor: case Op::sll: case Op::srl: case Op::sra: break;
        default:
            if (!mips::is_call(i.op)) continue;
        }
        if (i.rd != 0 && i.rd < 32) ops.push_back(i);
    }
    // Which registers may hold a constant anywhere in the region (zero always does).
    u32 konst = 1u;
    const auto k = [&konst](u8 r) { return r < 32 && (konst >> r & 1u) != 0; };
    const auto makes = [&k](const Insn& i) {
        switch (i.op) {
        case Op::addiu: case Op::ori: case Op::andi: case Op::xori: return k(i.rs);
        case Op::sll: case Op::srl: case Op::sra: return k(i.rt);
        case Op::addu: case Op::subu: case Op::or_: case Op::and_: case Op::xor_: case Op::nor: return k(i.rs) && k(i.rt);
        default: return true;  // lui, a call's link
        }
    };
    for (bool grew = true; grew;) {
        grew = false;
        for (const Insn& i : ops)
            if (!k(i.rd) && makes(i)) konst |= 1u << i.rd, grew = true;
    }
    // The leaves, and how far the additions may move them up and down.
    i64 up = 0, down = 0;
    for (const Insn& i : ops) {
        if (!makes(i)) continue;
        const i64 imm = i.imm;
        const bool from_zero = i.rs == 0;
        switch (i.op) {
        case Op::lui: leaves.emplace_back((u32)i.imm, (u32)i.imm); break;
        case Op::addiu:
            if (from_zero) leaves.emplace_back((u32)i.imm, (u32)i.imm);
            else up += std::max<i64>(imm, 0), down += std::max<i64>(-imm, 0);
            break;
        case Op::ori: case Op::xori:
            if (from_zero) leaves.emplace_back(imm, imm);
            else up += imm, down += i.op == Op::xori ? imm : 0;
            break;
        case Op::andi: leaves.emplace_back(0, imm); break;
        case Op::sll: case Op::srl: case Op::sra:
            if (i.rt != 0) return true;  // a constant shifted
            leaves.emplace_back(0, 0);
            break;
        case Op::addu: case Op::or_: case Op::xor_:
            if (i.rs != 0 && i.rt != 0) return true;  // two constants put together
            break;                                     // a move
        case Op::subu:
            if (i.rs == 0) {
                if (i.rt != 0) return true;  // a constant negated
                leaves.emplace_back(0, 0);
            } else if (i.rt != 0) {
                return true;
            }
            break;
        case Op::and_:
            if (i.rs != 0 && i.rt != 0) return true;
            leaves.emplace_back(0, 0);
            break;
        case Op::nor:
            if (i.rs != 0 || i.rt != 0) return true;  // a constant inverted
            leaves.emplace_back(0xFFFFFFFF, 0xFFFFFFFF);
            break;
        default: leaves.emplace_back((u32)i.imm, (u32)i.imm); break;  // a call's link
        }
    }
    for (const auto& [a, b] : leaves) {
        const i64 first = a - down, last = b + up;
        if (last - first >= ((i64)1 << 32)) return true;
        for (const i64 wrap : {(i64)0, (i64)1 << 32, -((i64)1 << 32)})  // the words wrap round at 2^32
            if (first + wrap < hi && last + wrap >= lo) return true;
    }
    return false;
}

// The scan's own steps, at the places the tracer's scan mode hands it (RegionScan): what a store
// marks, how a base that reaches into .sdata is followed through the registers, and what counts
// as written where the scan loses such a base.
class SmallDataTracing final : public RegionScan {
public:
    // `held`: where the scan takes a table's words as the file holds them (table_held), the
    // tables it took; null where it takes none. `refused`: the tables it does not take.
    SmallDataTracing(SmallDataScan& sc, const std::vector<u32>& starts, std::vector<std::pair<u32, u32>>* held,
                     const std::vector<std::pair<u32, u32>>& refused)
        : sc_(sc), starts_(starts), held_(held), refused_(refused) {}

    // Nothing is known but gp as a way starts.
    void enter(Regs& g) override { g[mips::R_GP] = konst(sc_.gp); }
    bool done() const override { return sc_.all; }
    bool spend() override {
        if (sc_.all) return false;
        if (sc_.steps_left == 0) {
            sc_.all = sc_.over_budget = true;  // no settled answer within the budget: nothing is proved
            return false;
        }
        --sc_.steps_left;
        return true;
    }
    bool merge(Regs& into, const Regs& from, u32 at) override {
        bool changed = false;
        for (int r = 0; r < 32; ++r) changed |= merge_scan(into[r], from[r], at);
        return changed;
    }
    void lost(const Regs& g) override { lose_all(g); }
    void handed(const Regs& g) override { lose_arguments(g); }
    // A tail call hands on its arguments; a jump elsewhere, anything.
    void jumped(u32 target, const Regs& g) override {
        if (routine_start(target)) lose_arguments(g);
        else lose_all(g);
    }
    // A return hands back v0 and v1; a jump through a table or a computed tail call goes on where
    // the scan does not follow with every register.
    void jumped_through(u8 rs, const Regs& g) override {
        if (rs == mips::R_RA) lose(g[mips::R_V0], false), lose(g[mips::R_V1], false);
        else lose_all(g);
    }
    void kept(const Val& v) override { lose(v); }
    // The bytes stored; the value stored, kept in memory, the scan follows no further.
    void store(const Insn& i, const Val& base, const Val& value) override {
        store_at(base, i.imm, mips::access_size(i.op));
        if (i.op != Op::swc1 && i.rt != mips::R_GP) lose(value);
    }
    void other(u32 word, u32 pc, Regs& g) override { scan_other(word, pc, g); }
    void formed(const Insn& i, const Val& a, const Val& b, const Val& old_rd, Regs& g) override { scan_formed(i, a, b, old_rd, g); }
    bool routine_start(u32 at) const override { return std::binary_search(starts_.begin(), starts_.end(), at); }
    // A table in .sdata whose words no store reaches holds what the file holds on every run: the
    // first store to it, made while it still did, is one the scan sees.
    bool table_held(u32 from, u32 to) override {
        if (!held_ || !sc_.inside(from) || !sc_.inside(to - 1u)) return false;
        for (const auto& [f, t] : refused_)
            if (from < t && f < to) return false;
        held_->emplace_back(from, to);
        return true;
    }

private:
    SmallDataScan& sc_;
    const std::vector<u32>& starts_;  // the routine starts of the image's code, ascending
    std::vector<std::pair<u32, u32>>* held_;
    const std::vector<std::pair<u32, u32>>& refused_;
    // gp keeps its value throughout.
    static void put(Regs& g, u8 r, const Val& v) {
        if (r == 0 || r >= 32 || r == mips::R_GP) return;
        g[r] = v;
    }
    static Val reach_val(u32 k, bool indexed) { return Val{VK::reach, (u8)(indexed ? 1 : 0), Why::none, 0, k}; }
    // Whether `v` is, or may be, an address made from a base that reaches into .sdata; the base.
    bool relevant(const Val& v, u32* k) const {
        if (v.k == VK::reach || (v.k == VK::konst && base_word(v))) {
            *k = v.v;
            return true;
        }
        return false;
    }
    // A constant that may be a base whose offsets reach into .sdata: gp, an address in .sdata, or a
    // high half near it (not a whole address that an addition made).
    bool base_word(const Val& v) const { return sc_.base_like(v.v) && (v.op != ADDRESS_MADE || sc_.inside(v.v)); }
    // A value the scan follows no further (stored to memory, handed on, or where ways meet):
    // where it may be an address into .sdata, all it may reach counts as written. `high`: a high
    // half or gp counts too (not at a call: no compiler hands one over as an argument).
    void lose(const Val& v, bool high = true) {
        u32 k = 0;
        if (!relevant(v, &k)) return;
        if ((v.k == VK::konst || (v.k == VK::reach && v.reg == 1)) && sc_.inside(k)) return sc_.object_at(k);  // an address taken
        if (v.k == VK::konst && !high) return;
        sc_.reach(k);
    }
    void lose_all(const Regs& g) {
        for (u8 r = 1; r < 32; ++r)
            if (r != mips::R_GP) lose(g[r]);
    }
    // What a callee may use: the argument registers.
    void lose_arguments(const Regs& g) {
        for (u8 r : {(u8)4, (u8)5, (u8)6, (u8)7, (u8)8, (u8)9, (u8)10, (u8)11}) lose(g[r], false);
    }
    // Whether a merge that forgets `v` loses an address into .sdata: a high half or gp, or an
    // address at an offset the scan no longer knows. (An address in .sdata itself that a merge
    // forgets is an address taken: merge() marks its object.)
    bool lossy(const Val& v, u32* k) const {
        if (v.k == VK::reach || (v.k == VK::konst && base_word(v) && !sc_.inside(v.v))) {
            *k = v.v;
            return true;
        }
        return false;
    }
    // Merges as merge_into does, but a base that reaches into .sdata, met by another value, is
    // kept as one at an offset the scan does not know rather than forgotten (a base and the
    // same base moved on by an index stay the base moved on by an index); two such bases that
    // meet lose the second.
    bool merge_scan(Val& a, const Val& b, u32 at) {
        if (a.k == VK::konst && b.k == VK::konst && a.v == b.v && a.op == ADDRESS_MADE && b.op != ADDRESS_MADE) {
            a.op = 0;  // a high half on one of the ways
            return true;
        }
        if (b.k == VK::undef || a.same(b)) return false;
        if (a.k == VK::undef) {
            a = b;
            return true;
        }
        const auto indexed_or_base = [](const Val& v) { return v.k == VK::konst || (v.k == VK::reach && v.reg == 1); };
        if (indexed_or_base(a) && indexed_or_base(b) && a.v == b.v) {
            // The base itself is the index 0, within any bound of the other way's.
            const auto bound = [](const Val& v) { return v.k == VK::reach ? bound_of_bits(v.op) : 0u; };
            const u8 kept = bound_bits(either_bound(bound(a), bound(b)));
            if (a.k == VK::reach && a.op == kept) return false;
            a = reach_val(a.v, true);
            a.op = kept;
            return true;
        }
        for (const Val* v : {(const Val*)&a, &b})
            if (v->k == VK::konst && sc_.inside(v->v)) sc_.object_at(v->v);  // forgotten here
        u32 ka = 0, kb = 0;
        const bool la = lossy(a, &ka), lb = lossy(b, &kb);
        if (!la && !lb) return merge_into(a, b, at);
        if (la && lb && ka != kb) sc_.reach(kb);
        const Val m = reach_val(la ? ka : kb, false);
        if (a.same(m)) return false;
        a = m;
        return true;
    }
    // A store of `size` bytes at base + off: the bytes where the base is known, the object where
    // only its index is not, the whole reach where the offset is lost.
    void store_at(const Val& base, i32 off, u32 size) {
        if (base.k == VK::konst) {
            sc_.mark(base.v + (u32)off, size);
        } else if (base.k == VK::reach && base.reg == 1) {
            sc_.mark(base.v + (u32)off, size);
            sc_.indexed_object(base.v, off);
        } else if (base.k == VK::reach) {
            sc_.reach(base.v);
        }
    }
    // What the scan makes of a word the tracer does not follow: the stores among them
    // (`sc`, the VFPU's), and the general registers the others write (none for the VFPU's
    // operations and loads, `cache` and the traps).
    void scan_other(u32 w, u32 pc, Regs& g) {
        const u8 rs = (u8)((w >> 21) & 31u), rt = (u8)((w >> 16) & 31u), rd = (u8)((w >> 11) & 31u);
        const Val& base = g[rs];
        const i32 off = (i32)(i16)(w & 0xFFFFu);
        switch (w >> 26) {
        case 0x38:  // sc: a word, then rt says whether it was stored
            store_at(base, off, 4);
            lose(g[rt]);
            put(g, rt, unknown(Why::op, pc));
            return;
        case 0x3A:  // sv.s
            store_at(base, off & ~3, 4);
            return;
        case 0x3D: case 0x3E:  // svl.q, svr.q (each a part of the quadword that holds the address), sv.q
            if (base.k == VK::konst || (base.k == VK::reach && base.reg == 1)) sc_.mark((base.v + (u32)(off & ~3)) & ~15u, 16u);
            if (base.k == VK::reach && base.reg == 1) sc_.indexed_object(base.v, off & ~3);
            else if (base.k == VK::reach) sc_.reach(base.v);
            return;
        case 0x00:  // the rest of SPECIAL (mthi, mtlo, the rotates, the traps): rd, where one is written
            put(g, rd, unknown(Why::op, pc));
            return;
        case 0x01:  // the rest of REGIMM: the traps, and the likely branches that link, which the scan does not follow
            if (rt == 0x12 || rt == 0x13) {
                lose_all(g);
                g[mips::R_RA] = unknown(Why::op, pc);
            }
            return;
        case 0x10: case 0x12:  // mfc0; the VFPU's moves to a general register (mfv, mfvc) and the like
            if (rs < 4) put(g, rt, unknown(Why::op, pc));
            return;
        case 0x30:  // ll
            put(g, rt, unknown(Why::op, pc));
            return;
        default: return;
        }
    }
    // After an operation that may form an address: a result the tracer does not know that
    // is made from a base reaching into .sdata stays such an address (moved on by an index, or
    // at an offset lost).
    void scan_formed(const Insn& i, const Val& a, const Val& b, const Val& old_rd, Regs& g) {
        if (i.rd == 0 || i.rd >= 32 || i.rd == mips::R_GP || mips::writes_fpr(i.op)) return;
        switch (i.op) {
        case Op::addiu: case Op::ori: case Op::xori: case Op::addu: case Op::subu: case Op::or_: case Op::xor_:
        case Op::movz: case Op::movn: case Op::int_other: break;
        default:
            // An address in .sdata used as a value the scan does not follow as an address (masked,
            // shifted, compared) is an address taken; as a load's base it takes nothing.
            if (!mips::is_load(i.op) && !mips::reads_fpr_sources(i.op) && g[i.rd].k != VK::konst)
                for (const Val* v : {&a, &b})
                    if (v->k == VK::konst && sc_.inside(v->v)) sc_.object_at(v->v);
            return;
        }
        Val& out = g[i.rd];
        if (out.k == VK::konst && (i.op == Op::addiu || i.op == Op::ori) && a.k == VK::konst) out.op = ADDRESS_MADE;
        if (out.k == VK::konst || out.k == VK::reach) return;  // known, or a copy
        u32 ka = 0, kb = 0, kc = 0;
        const bool ra = relevant(a, &ka), rb = i.op != Op::addiu && relevant(b, &kb);
        const bool rc = (i.op == Op::movz || i.op == Op::movn) && relevant(old_rd, &kc);
        if (!ra && !rb && !rc) return;
        // gp moved on by a value the scan does not know may be any word of .sdata: no object
        // stands at gp itself whose index this would be.
        const auto gp_itself = [this](const Val& v) { return v.k == VK::konst && v.v == sc_.gp; };
        if ((i.op == Op::addu || i.op == Op::subu || i.op == Op::or_ || i.op == Op::xor_) && (gp_itself(a) || gp_itself(b))) {
            sc_.reach_all();
            return put(g, i.rd, reach_val(sc_.gp, false));
        }
        const bool lost = (a.k == VK::reach && a.reg == 0) || (b.k == VK::reach && b.reg == 0) || rc;
        // What bounds the index of an address at an index (as bound_bits gives it) stays with it
        // when it is moved on by a constant; a base moved on by an index the tracer bounds has that bound.
        const auto keeping = [](Val v, u8 bound) {
            v.op = bound;
            return v;
        };
        if (i.op == Op::addiu && !lost) return put(g, i.rd, keeping(reach_val(ka + (u32)i.imm, true), a.k == VK::reach ? a.op : 0));
        if (i.op == Op::addu && !lost && ra != rb) {
            const Val& other = ra ? b : a;
            const Val& base = ra ? a : b;
            const u32 k = ra ? ka : kb;
            const u8 bound = other.k == VK::konst ? (base.k == VK::reach ? base.op : 0) : base.k == VK::konst ? bound_bits(value_bound(other)) : 0;
            return put(g, i.rd, keeping(reach_val(other.k == VK::konst ? k + other.v : k, true), bound));
        }
        if (rc && ra && ka != kc) sc_.reach(ka);
        if (rb && (ra || rc) && kb != (ra ? ka : kc)) sc_.reach(kb);
        put(g, i.rd, reach_val(rc ? kc : ra ? ka : kb, false));
    }
};

// The words of .sdata the image's code may write (see SmallDataScan). Each code section's file
// bytes (what the interpreter runs) are cut at each routine start, and a region longer than a
// routine's trace may be at that length; each region is scanned by itself, so the states held at
// once stay those of one region and the cost stays in proportion to the code. Only the regions
// that may reach .sdata are scanned (region_reaches_small_data); `every_region` scans the others
// too, which must change nothing.
SmallDataScan small_data_scan_once(bool every_region, std::vector<std::pair<u32, u32>>* held,
                                   const std::vector<std::pair<u32, u32>>& refused) {
    SmallDataScan sc;
    if (!image_find_section(".sdata", &sc.sd, &sc.sd_size) || sc.sd_size == 0) return sc;
    sc.gp = loaded_image_gp();
    sc.written.assign((sc.sd_size + 3u) / 4u, 0);
    sc.cause_at.assign(sc.written.size(), 0);
    sc.starts.assign(sc.sd_size, 0);
    sc.objects.assign(sc.written.size(), 0);
    const std::vector<std::pair<u32, u32>> code = code_file_ranges();
    u64 words = 0;
    for (const auto& [s, e] : code) words += (e - s) / 4u;
    // Routine starts: each section's start and each target of a `jal` (image_routines_model.h).
    const std::vector<u32>& starts = code_routine_starts();
    const auto in_code = [&](u32 a) { return in_ranges(code, a); };
    // A word of the image's data (a pointer variable, a table of pointers among the constants, a
    // word of .sdata itself) that holds an address in .sdata: code that loads it may store
    // through it at any offset, and the scan takes no loaded word for an address. The object there
    // counts as written, as for an address the code hands on.
    for (const auto& [from, to] : file_word_ranges())
        for (u32 a = from; a < to && !sc.all; a += 4) {
            const u32 v = rd32(a);
            if (sc.inside(v) && !in_code(a) && loaded_image_file_bytes(a, 4)) sc.object_at(v);
        }
    sc.steps_left = 64u * words + 4096u;
    std::vector<Insn> ops;
    std::vector<std::pair<i64, i64>> leaves;
    SmallDataTracing tracing(sc, starts, held, refused);
    for (const auto& [s, e] : code) {
        auto next = std::upper_bound(starts.begin(), starts.end(), s);
        for (u32 from = s; from < e && !sc.all;) {
            while (next != starts.end() && *next <= from) ++next;
            u32 to = next != starts.end() && *next < e ? *next : e;
            to = (u32)std::min<u64>(to, (u64)from + 4u * TRACE_MAX_INSNS);
            if (every_region || region_reaches_small_data(sc, from, to, ops, leaves)) scan_region(from, to, tracing);
            from = to;
        }
    }
    if (!sc.all) sc.settle_objects();
    if (sc.over_budget)
        image_budget_spent(SMALL_DATA_BUDGET, format_text("the scan of the stores into .sdata took %llu steps over %llu words of code and "
                                                          "stopped: every word of .sdata counts as written",
                                                          (unsigned long long)(64u * words + 4096u), (unsigned long long)words));
    return sc;
}
// The scan, taking the words of the tables jumped through as the file holds them. Where a store
// reaches one of those, that table did not hold, and the scan runs again without it; after a few
// such rounds, without any.
SmallDataScan small_data_writes_scan(bool every_region = false) {
    constexpr int ROUNDS = 4;
    std::vector<std::pair<u32, u32>> refused;
    for (int round = 0;; ++round) {
        std::vector<std::pair<u32, u32>> held;
        SmallDataScan sc = small_data_scan_once(every_region, round < ROUNDS ? &held : nullptr, refused);
        const size_t before = refused.size();
        for (const auto& [from, to] : held)
            for (u32 a = from; a < to; a += 4)
                if (sc.all || sc.written[(a - sc.sd) / 4u]) {
                    refused.emplace_back(from, to);
                    break;
                }
        if (refused.size() == before) return sc;
    }
}

ImageFact<SmallDataScan> g_small_data{[] { return small_data_writes_scan(); }};
}  // namespace

const SmallDataScan& small_data_written() { return g_small_data.get(); }

const char* const SMALL_DATA_BUDGET = "the small-data scan's budget";

std::string small_data_written_why(u32 at) {
    const SmallDataScan& w = small_data_written();
    if (!w.inside(at)) return "";
    if (w.over_budget) return format_text("%s ran out: every word of .sdata counts as written", SMALL_DATA_BUDGET);
    const u32 k = (at - w.sd) / 4u;
    switch ((Written)w.written[k]) {
    case Written::store: return format_text("the image's code stores to 0x%08X in .sdata", at & ~3u);
    case Written::object:
        if ((at & ~3u) == w.cause_at[k])
            return format_text("0x%08X in .sdata starts an object whose address the image's code or data takes: what is handed that "
                               "address may write it",
                               at & ~3u);
        return format_text("0x%08X lies in .sdata past the start of the object at 0x%08X, whose address the image's code or data takes: "
                           "the image shows no end of that object before it, so what is handed that address may write it",
                           at & ~3u, w.cause_at[k]);
    case Written::reach:
        return format_text("0x%08X in .sdata lies within reach of 0x%08X, a base the scan of the code loses", at & ~3u, w.cause_at[k]);
    case Written::gp_moved: return "the image's code moves gp on by a value not known: every word of .sdata counts as written";
    case Written::no: break;
    }
    return w.all ? "every word of .sdata counts as written" : "";
}

bool literal_section(const char* name) {
    return name && (std::strncmp(name, ".rodata", 7) == 0 || std::strncmp(name, ".lit", 4) == 0 ||
                    std::strcmp(name, ".sdata") == 0);
}

bool literal_word(u32 at, u32 size, bool* small_data) {
    const char* sec = loaded_image_section_of(at, size);
    if (!literal_section(sec)) return false;
    if (std::strcmp(sec, ".sdata") != 0) return true;
    const SmallDataScan& w = small_data_written();
    if (w.all || !w.inside(at) || w.written[(at - w.sd) / 4u]) return false;
    if (small_data) *small_data = true;
    return true;
}
}  // namespace image_analysis

using namespace image_analysis;

std::vector<u32> image_small_data_written(bool every_region) {
    std::vector<u32> out;
    if (!loaded_image_accepted()) return out;
    const SmallDataScan sc = small_data_writes_scan(every_region);
    for (u32 k = 0; k < sc.written.size(); ++k)
        if (sc.all || sc.written[k]) out.push_back(sc.sd + 4u * k);
    return out;
}
