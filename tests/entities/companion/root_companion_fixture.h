// Root companions built by the real constructor on the real heap and id tables, in the layout a
// derived class gives them (the companion's 252 bytes, then the simulation part and the
// game-object part). Every slot of the three class tables is a double that answers from a map
// (0 when the test sets nothing); a test follows the slots it names in `logged`.
#pragma once
#include <map>
#include <string>
#include <vector>
#include "game/entities/companion/companion.h"
#include "game/entities/companion/entries.h"
#include "game/flow/level/entries.h"
#include "game/libcxx/entries.h"
#include "game/objects/objects.h"
#include "game/replicated/base/entries.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/assumed_c_image_data.h"

namespace root_companion_test {
constexpr u32 SIM_AT = 252, ROOT_AT = 332, SIZE = 0x300;
constexpr u32 VT = 0x09700000u, ID_VT = 0x09700400u, SIM_VT = 0x09700800u, ROOT_VT = 0x09700C00u, VTT = 0x09701000u;
constexpr u32 FN = 0x09710000u;  // the doubles: FN + (table - VT) + slot
constexpr u32 SLOTS = 0x100, TABLE_STRIDE = 0x400;  // bytes of slots each table has, tables' distance

struct Slot {
    u32 table, off;
    bool operator<(const Slot& o) const { return table != o.table ? table < o.table : off < o.off; }
};
inline std::vector<std::string> g_log;
inline std::map<Slot, u32> g_answer;
struct Logged {
    std::string name;
    u32 args = 1;  // how many of a1, a2 the line shows
};
inline std::map<Slot, Logged> g_logged;

inline void slot_method(CpuContext& c, u32 entry) {
    const u32 rel = entry - FN;
    const Slot s{VT + (rel & ~(TABLE_STRIDE - 1)), rel & (TABLE_STRIDE - 1)};
    if (const auto it = g_logged.find(s); it != g_logged.end())
        g_log.push_back(it->second.name + "(" + std::to_string(c.a1()) + (it->second.args > 1 ? ", " + std::to_string(c.a2()) : "") + ")");
    c.v0() = g_answer.count(s) ? g_answer[s] : 0u;
    c.setf(0, 0.0f);
}

class RootCompanionFixture : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        fatal_throw_install();
        g_log.clear();
        g_answer.clear();
        g_logged.clear();
        for (const u32 t : {VT, ID_VT, SIM_VT, ROOT_VT})
            for (u32 off = 0; off < SLOTS; off += 4) {
                put_word(t + off, FN + (t - VT) + off);
                register_double(FN + (t - VT) + off, slot_method);
            }
        for (const u32 t : {VT, ID_VT}) put_words(t - 16, {ROOT_AT, SIM_AT});
        put_word(SIM_VT - 12, ROOT_AT - SIM_AT);
        // Primary table, the identity base's three words, the two parts' tables.
        put_words(VTT, {VT, ID_VT, SIM_VT, ROOT_VT, SIM_VT, ROOT_VT});
        entry::companion_unit.set(1.0f);
        entry::companion_start_health.set(100.0f);
        assumed_c_image_data_stand_in();
        gcall<entry::replicated_sim_file_statics_ctor>(ctx);
        id_table_init(ctx, entry::entity_id_table, 2);  // table P: its statics are not built
    }
    u32 make(u32 id, bool removing = false) {
        const u32 c = gcall<entry::cxx_operator_new>(ctx, SIZE);
        guest_fill(c, 0xEE, SIM_AT);  // the companion's own words start as garbage, its parts clear
        guest_fill(c + SIM_AT, 0, SIZE - SIM_AT);
        put_word(c, VT);
        set(c + ROOT_AT, oroot::vtable, ROOT_VT);
        set(c + ROOT_AT, oroot::id, id);
        set(c + ROOT_AT, oroot::flags, removing ? oroot::REMOVING : 0u);
        gcall<entry::companion_base_init>(ctx, c, u32{VTT}, 999u);
        return c;
    }
    static std::string log() {
        std::string s;
        for (const std::string& l : g_log) s += (s.empty() ? "" : "; ") + l;
        g_log.clear();
        return s;
    }
};
}  // namespace root_companion_test
