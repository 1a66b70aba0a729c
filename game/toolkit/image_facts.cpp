// The keeper of the whole-image facts (image_facts.h).
#include "game/toolkit/image_facts.h"
#include "runtime/core/guest_memory_generation.h"
#include "game/toolkit/image_routines_model.h"
#include "game/toolkit/image_small_data_model.h"
#include "runtime/core/loader.h"

namespace {
u32 g_hold_depth = 0;
u32 g_keeping = 1;                           // which keeping a fact is made under; each new one starts afresh
u32 g_run_generation = 0, g_run_serial = 0;  // the image whose start-up keeps the facts for the run (0: none)
u32 g_scans = 0;                             // whole-image facts made (image_analysis_scans)
bool run_keeps() {
    return g_run_serial != 0 && g_run_generation == guest_mem_generation() && g_run_serial == loaded_image_serial();
}
}  // namespace

namespace image_analysis {
FactStamp fact_stamp_now() { return FactStamp{true, guest_mem_generation(), loaded_image_serial(), g_keeping}; }
bool analysis_held() { return g_hold_depth > 0; }
bool fact_serves(const FactStamp& s) {
    return image_analysis_kept() && s.valid && s.generation == guest_mem_generation() && s.serial == loaded_image_serial() &&
           s.keeping == g_keeping;
}
}  // namespace image_analysis

ImageAnalysisHold::ImageAnalysisHold() {
    if (g_hold_depth++ == 0 && !run_keeps()) ++g_keeping;
}
ImageAnalysisHold::~ImageAnalysisHold() {
    if (--g_hold_depth == 0) {
        if (!run_keeps()) ++g_keeping;
        image_analysis::kept_traces_drop();  // the run keeps no routine's trace
    }
}

void image_analysis_keep_for_run() {
    ++g_keeping;
    g_run_generation = guest_mem_generation();
    g_run_serial = loaded_image_serial();
    // Made now, from the image as it was loaded (both read its data words, which its code may
    // change once it runs), whatever question comes first.
    if (loaded_image_accepted()) {
        image_analysis::small_data_written();
        image_analysis::addresses_taken();
    }
}
bool image_analysis_kept() { return g_hold_depth > 0 || run_keeps(); }
u32 image_analysis_scans() { return g_scans; }
void image_analysis_scan_counted() { ++g_scans; }
