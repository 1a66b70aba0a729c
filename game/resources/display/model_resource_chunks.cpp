// "RSCF", "SHAP" and "SHPD": resource entries (models here, the other kinds with the sound
// chunks), model definitions read from a chunk's body, and a definition's flags and bounds.
#include "game/animation/skeletal/entries.h"
#include "game/libc/libc.h"
#include "game/models/entries.h"
#include "game/resources/display/display_chunks.h"
#include "game/resources/sound/sound_chunks.h"
#include "game/resources/entries.h"
#include "game/resources/sound/entries.h"
#include "game/sound/manager/entries.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/toolkit/image_cases.h"
#include "game/toolkit/image_routines.h"
#include "game/toolkit/image_texts.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/modules.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/log.h"

namespace {
constexpr u32 NAME_COPY_SIZE = 512;  // the file layer's name buffer
constexpr u32 CONTEXT_TEMPORARY = 25;
constexpr u32 SHAP_KEY_SIZE = 4;
constexpr u32 BOX_SIZE = 24;
constexpr u32 FLAG_HAS_BOX = 1;
}  // namespace

namespace {
// The routine each case of an entry hands it to, by which a label of the image's "RSCF" handler
// is told apart: a label whose ways call one of them is that routine's case; one whose ways call
// nothing and answer 0 is the case that does nothing.
struct CaseRoutine {
    const GuestEntry& routine;
    ResourceEntryCase which;
    const char* name;
};
const CaseRoutine CASE_ROUTINES[] = {
    {entry::model_resource_load, ResourceEntryCase::model, "model_resource_load"},
    {entry::texture_entry_load, ResourceEntryCase::texture, "texture_entry_load"},
    {entry::sound_sample_load, ResourceEntryCase::sound_sample, "sound_sample_load"},
    {entry::sample_levels_entry_load, ResourceEntryCase::sample_levels, "sample_levels_entry_load"},
    {entry::sample_links_entry_load, ResourceEntryCase::sample_links, "sample_links_entry_load"},
    {entry::resource_file_load, ResourceEntryCase::nested_file, "resource_file_load"},
};

// Whether a routine of ours with a known entry is bound at `at` (so it is none of the case
// routines whose entry this image does not show).
bool known_routine_at(u32 at) {
    const GuestFn fn = dispatch_lookup(at);
    return fn != nullptr && fn != &image_code_run && fn != &image_code_label;
}

const CaseRoutine& case_routine(ResourceEntryCase which) {
    for (const CaseRoutine& r : CASE_ROUTINES)
        if (r.which == which) return r;
    return CASE_ROUTINES[0];
}

// The case routine whose entry the image does not show that a call of a label hands the entry on
// to, told by what the call is handed: the texture's routine takes the handle, the data size, the
// name, the flag word and the format word; the sound sample's the handle, the data size, the slot
// word and the name (the handler's a0 is the fixed part it was handed, a1 the file handle). A
// routine handed the fixed part and the handle may be either of the sample lists' routines, and
// the call does not tell which. Null where the call hands on neither shape (why says so where it
// is that pair, and `pair` is set; empty where it is handed something else).
const CaseRoutine* handed_to(const ImageCaseCall& k, const ImageCaseCalls& c, std::string* why, bool* pair) {
    constexpr u8 A0 = 4, A1 = 5;
    const auto field = [&](u32 n, u32 off) { return k.args[n].loaded_from(A0, off); };
    const auto untold = [&](u32 n) { return k.args[n].is == ImageCaseArg::Is::other; };
    const bool entry_start = k.args[0].entered(A1) && field(1, rscf::data_size.offset);
    const auto answers = [&](bool one) {
        for (const ImageCaseReturn& r : c.returns)
            if (one ? !r.v0_known || r.v0 != 1 : r.v0_known) return false;
        return true;
    };
    // The fifth argument goes in t0, or, where t0 holds nothing the trace can tell, on the stack.
    const bool fifth_format = field(4, chunk_head::flags.offset) ||
                              (untold(4) && k.stacked.loaded_from(A0, chunk_head::flags.offset));
    if (entry_start && untold(2) && field(3, rscf::word.offset) && fifth_format) {
        if (answers(true)) return &case_routine(ResourceEntryCase::texture);
        *why = "the call at " + image_hex(k.pc) + " hands on what the texture's routine takes, and a return of the case hands back no 1";
        return nullptr;
    }
    if (entry_start && field(2, rscf::word.offset) && untold(3)) {
        if (answers(false)) return &case_routine(ResourceEntryCase::sound_sample);
        *why = "the call at " + image_hex(k.pc) + " hands on what the sound sample's routine takes, and a return of the case hands back a "
               "word of its own";
        return nullptr;
    }
    if (k.args[0].entered(A0) && k.args[1].entered(A1)) {
        *pair = true;
        *why = "the call at " + image_hex(k.pc) + " goes to " + image_hex(k.target) +
               ", a routine whose entry is not known, handed the fixed part and the handle, as both sample_levels_entry_load and "
               "sample_links_entry_load are";
    }
    return nullptr;
}

// The reading of a label whose case hands the fixed part and the handle to a routine whose entry
// is not known: the image's handler runs such an entry itself.
constexpr u8 CASE_IMAGE_HANDLER = 0x80;

u8 kind_case(const ImageCaseCalls& c, std::string* why) {
    const CaseRoutine* found = nullptr;
    for (const ImageCaseCall& k : c.calls) {
        if (k.target == 0) return *why = "a call through a register at " + image_hex(k.pc), IMAGE_CASE_UNSETTLED;
        const CaseRoutine* is = nullptr;
        for (const CaseRoutine& r : CASE_ROUTINES)
            if (image_entry_of(r.routine) == k.target) is = &r;
        if (is == nullptr && !known_routine_at(k.target)) {
            // A routine whose entry is not known on this image: a case routine only by what the
            // call hands it (one whose entry this image shows is called there by that entry).
            std::string shape;
            bool pair = false;
            is = handed_to(k, c, &shape, &pair);
            if (is != nullptr && image_entry_of(is->routine) != 0)
                return *why = "the call at " + image_hex(k.pc) + " hands on what " + is->name + " takes, whose entry is " +
                              image_hex(image_entry_of(is->routine)) + ", not " + image_hex(k.target),
                       IMAGE_CASE_UNSETTLED;
            std::string may;
            for (const CaseRoutine& r : CASE_ROUTINES)
                if (image_entry_of(r.routine) == 0) may += std::string(may.empty() ? "" : ", ") + r.name;
            if (is == nullptr && pair) return *why = shape, CASE_IMAGE_HANDLER;
            if (is == nullptr && !shape.empty() && !may.empty()) return *why = shape, IMAGE_CASE_UNSETTLED;
            if (is == nullptr && !may.empty())
                return *why = "the call at " + image_hex(k.pc) + " goes to " + image_hex(k.target) +
                              ", a routine whose entry is not known, which may be one of " + may,
                       IMAGE_CASE_UNSETTLED;
        }
        if (is == nullptr) continue;
        if (found != nullptr && found != is)
            return *why = std::string("its ways call both ") + found->name + " and " + is->name, IMAGE_CASE_UNSETTLED;
        found = is;
    }
    if (found != nullptr) return (u8)found->which;
    if (!c.calls.empty())
        return *why = "its ways call none of the cases' routines (the first call goes to " + image_hex(c.calls[0].target) + ")",
               IMAGE_CASE_UNSETTLED;
    for (const ImageCaseReturn& r : c.returns)
        if (!r.v0_known || r.v0 != 0)
            return *why = "it calls nothing, and its return at " + image_hex(r.pc) + " hands back no 0", IMAGE_CASE_UNSETTLED;
    return (u8)ResourceEntryCase::none;
}
ImageCaseReading g_kind_cases;

// The image's labels for the kinds, read from the image's handler (the reading kept while nothing
// it rests on changes).
void read_kind_cases() {
    const u32 table = entry::rscf_kind_case_labels;
    g_kind_cases.update(image_entry_of(entry::model_resource_chunk_load), table, RESOURCE_ENTRY_KINDS, kind_case, false);
}

// Whether an entry of the kind is the image handler's own to load: its case hands the entry on to
// a routine whose entry is not known, which only the image's code reaches. The handler then runs
// from the image where its code can run; elsewhere the kind stops, naming why.
bool image_handler_loads(u32 kind) {
    // Without the handler's entry or its table nothing is read here: the case's own stop says so.
    if (image_entry_of(entry::model_resource_chunk_load) == 0 || !entry::rscf_kind_case_labels.known()) return false;
    read_kind_cases();
    if (g_kind_cases.cases[kind] != CASE_IMAGE_HANDLER) return false;
    const u32 at = image_entry_of(entry::model_resource_chunk_load);
    const char* no_run = !settings_run_image_code() ? "the image's code does not run (run_image_code = 0)"
                         : !image_code_runnable(at) ? "no code of the image at the handler's entry"
                                                    : nullptr;
    if (no_run != nullptr)
        runtime_fatal("resource entry: kind %u is loaded by the image's \"RSCF\" handler at 0x%08X (%s), and %s", kind, at,
                      g_kind_cases.reasons[kind].c_str(), no_run);
    static LogOnce said[RESOURCE_ENTRY_KINDS];
    if (!said[kind]) {
        said[kind] = true;
        log_printf("resource entry: entries of kind %u are loaded by the image's \"RSCF\" handler at 0x%08X (%s)", kind, at,
                   g_kind_cases.reasons[kind].c_str());
    }
    return true;
}

// The case the image's label for an entry's kind stands for; a label the code does not settle
// stops, naming the kind, the label and why.
ResourceEntryCase case_of_kind(u32 kind) {
    const u32 table = entry::rscf_kind_case_labels;
    read_kind_cases();
    if (g_kind_cases.settled(kind) && g_kind_cases.cases[kind] != CASE_IMAGE_HANDLER)
        return (ResourceEntryCase)g_kind_cases.cases[kind];
    runtime_fatal("resource entry: kind %u selects its case through the label 0x%08X of the image's \"RSCF\" handler, and the "
                  "image's code does not tell which case the label is (%s)",
                  kind, rd32(table + 4 * kind), g_kind_cases.reasons[kind].c_str());
}
}  // namespace

// a0 chunk buffer, a1 file handle: v0 = the result of the entry's case, 0 for an unknown kind.
GUEST_ENTRY_RULE(model_resource_chunk_load, when chunk_dispatch 0x46435352 after chunk_read_payload)
GUEST_FUNCTION_ENTRY_UNKNOWN(model_resource_chunk_load) {
    const u32 buf = ctx.a0(), handle = ctx.a1();
    const u32 kind = get(buf, rscf::kind);
    // The image's handler reads the name itself, so it runs on the registers as entered.
    if (kind < RESOURCE_ENTRY_KINDS && image_handler_loads(kind))
        return image_code_run(ctx, image_entry_of(entry::model_resource_chunk_load));
    // The file layer hands out one shared buffer that its next read overwrites: the entry keeps a
    // copy of its own for the cases, which may read further names.
    GuestFrame frame(ctx, NAME_COPY_SIZE);
    const u32 name = frame.at(0);
    wr8(name, 0);
    if (const u32 read = gcall<entry::file_read_string_padded>(ctx, handle, 0u, 0u)) {
        libc::strncpy(name, read, NAME_COPY_SIZE - 1);
        wr8(name + NAME_COPY_SIZE - 1, 0);
    }
    if (kind >= RESOURCE_ENTRY_KINDS) return void(ctx.v0() = 0);
    const ResourceEntryCase c = case_of_kind(kind);
    if (c == ResourceEntryCase::model)
        ctx.v0() = gcall<entry::model_resource_load>(ctx, buf, handle, name);
    else
        ctx.v0() = gcall<entry::resource_entry_cases>(ctx, buf, handle, name, (u32)c);
}

// a0 chunk buffer, a1 file handle: v0 = 1 when a new definition was registered.
GUEST_ENTRY_RULE(model_def_chunk_load, when chunk_dispatch 0x50414853 after chunk_read_payload)
GUEST_FUNCTION_ENTRY_UNKNOWN(model_def_chunk_load) {
    const u32 buf = ctx.a0();
    HandleReader in(ctx, ctx.a1());
    ctx.v0() = 0;
    const u32 length = get(buf, chunk_head::length);
    // The body holds at least the key, and it all has to come from this chunk.
    if (length < chunk_head::size + SHAP_KEY_SIZE || length - chunk_head::size > in.left()) return void(ctx.v0() = 0);
    const u32 body_size = length - chunk_head::size;
    gcall<entry::context_id_push>(ctx, CONTEXT_TEMPORARY);
    GuestFrame frame(ctx, 4 + memstream::size);
    const u32 out = frame.at(0), s = frame.at(4);
    gcall<entry::mem_alloc_array_aligned>(ctx, out, body_size, 1u, 4u);
    const u32 body = rd32(out);
    if (body == 0) {
        gcall<entry::context_id_pop>(ctx);
        return void(ctx.v0() = 0);
    }
    in.into(body, body_size);
    const u32 key = (u32)rd8(body) | (u32)rd8(body + 1) << 8 | (u32)rd8(body + 2) << 16 | (u32)rd8(body + 3) << 24;
    memstream_make(s, body + SHAP_KEY_SIZE, body_size - SHAP_KEY_SIZE, false);
    const u32 def = gcall<entry::static_model_def_create>(ctx, entry::model_component_scope_entry.get(), key, s);
    gcall<entry::memstream_dtor>(ctx, s);
    gcall<entry::mem_free>(ctx, body);
    gcall<entry::context_id_pop>(ctx);
    ctx.v0() = def != 0 ? 1u : 0u;
}

// a0 chunk buffer, a1 file handle: v0 = 1.
GUEST_ENTRY_RULE(model_def_bounds_chunk_load, when chunk_dispatch 0x44504853 after chunk_read_payload)
GUEST_FUNCTION_ENTRY_UNKNOWN(model_def_bounds_chunk_load) {
    HandleReader in(ctx, ctx.a1());
    const u32 key = in.u32v();
    const u32 flags = in.u32v();
    u32 box = 0;
    if ((flags & FLAG_HAS_BOX) != 0) {
        box = gcall<entry::cxx_operator_new>(ctx, BOX_SIZE);
        guest_fill(box, 0, BOX_SIZE);
        in.into(box, BOX_SIZE);
        // The file lists the three lows, then the three highs; the definition's bounds take a
        // (low, high) pair per axis, so the floats are put in that order before they go on.
        u32 words[6];
        for (u32 i = 0; i < 6; ++i) words[i] = rd32(box + 4 * i);
        for (u32 axis = 0; axis < 3; ++axis) {
            wr32(box + 8 * axis, words[axis]);
            wr32(box + 8 * axis + 4, words[3 + axis]);
        }
    }
    gcall<entry::static_model_def_update>(ctx, entry::model_component_scope_entry.get(), key, flags, box);
    if (box != 0) gcall<entry::cxx_operator_delete>(ctx, box);
    ctx.v0() = 1;
}
