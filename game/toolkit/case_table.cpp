// The image's tables of case labels: which words reach a routine of ours, the fatal of the
// others, and the start-up step that marks them in the runtime.
#include "game/toolkit/case_table.h"
#include "game/toolkit/format_text.h"
#include "runtime/core/interpreter.h"

namespace {
bool image_code_word(u32 at) {
    return at >= IMAGE_BASE && at < IMAGE_END && (at & 3u) == 0 && !(at >= STUB_AREA_START && at < STUB_AREA_END);
}
}  // namespace

const GuestCaseTable* guest_case_table_at(u32 addr) {
    for (u32 i = 0; i < guest_case_table_count; ++i)
        if (guest_case_tables[i].addr == addr) return &guest_case_tables[i];
    return nullptr;
}

bool guest_case_table_holds(u32 addr) {
    for (u32 i = 0; i < guest_case_table_count; ++i)
        if (addr >= guest_case_tables[i].addr && addr - guest_case_tables[i].addr < 4u * guest_case_tables[i].words) return true;
    return false;
}

GuestFn guest_case_routine(u32 table, u32 index) {
    const u32 at = rd32(table + 4u * index) & GUEST_ADDR_MASK;
    // An address outside the image's code (a reserved one of ours among them) is no word the
    // image's table holds.
    if (!image_code_word(at)) return nullptr;
    const GuestFn fn = dispatch_lookup(at);
    return fn == &image_code_run || fn == &image_code_label ? nullptr : fn;
}

void guest_case_fatal(u32 table, u32 index, const char* handler) {
    const GuestCaseTable* t = guest_case_table_at(table);
    runtime_fatal("%s: case %u of %s has no routine of ours (the word holds %08X, a label inside the image's own handler)",
                  t ? t->name : "a table of case labels", index, handler, rd32(table + 4u * index));
}

u32 game_case_tables_mark() {
    image_code_inside_marks_clear();
    u32 marked = 0;
    for (u32 i = 0; i < guest_case_table_count; ++i) {
        const GuestCaseTable& t = guest_case_tables[i];
        for (u32 k = 0; k < t.words; ++k) {
            const u32 at = rd32(t.addr + 4u * k) & GUEST_ADDR_MASK;
            if (!image_code_word(at) || guest_case_routine(t.addr, k) != nullptr) continue;
            image_code_mark_inside(at, format_text("case %u of %s", k, t.name).c_str());
            ++marked;
        }
    }
    return marked;
}
