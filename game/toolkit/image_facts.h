// The one keeper of the facts about the whole image that the analysis's questions share (the scan
// of the stores into small data, the places that hold routines' addresses, the routine starts):
// each fact is made by one function and kept here under one check of its validity (the guest
// memory's generation, the load counter, and whether a hold or the run keeps facts at all).
#pragma once
#include "runtime/core/types.h"

// ---- What every question about the image shares -------------------------------------------
// While one lives, what the questions about the image share is made at most once and kept: the
// scan of the stores into small data (literal_word's answer for a word of .sdata) and the places
// that hold the addresses of the image's routines. The start-up step and the report each hold one
// over the locator and the give-way step after it, so the image's code is scanned once for both;
// image_locate holds one of its own. Holds nest (the outermost keeps). Nothing may change the
// image's code while one lives. After the start-up, the run keeps them too
// (image_analysis_keep_for_run).
class ImageAnalysisHold {
public:
    ImageAnalysisHold();
    ~ImageAnalysisHold();
    ImageAnalysisHold(const ImageAnalysisHold&) = delete;
    ImageAnalysisHold& operator=(const ImageAnalysisHold&) = delete;
};

// From now on, until another image is loaded or guest memory is made fresh, what the questions
// share is kept as a hold keeps it (made afresh first): the start-up step calls it, so a question a
// routine asks later in the run (a handler's case reading at its first message) scans the image's
// code at most once, and no later question scans it again. The image's code does not change after
// its start-up.
void image_analysis_keep_for_run();
// Whether a hold lives or the run keeps what the questions share (what a reader of the image's code
// outside this file may keep beside it, made once for as long).
bool image_analysis_kept();
// How many times, in this process, a whole-image fact the questions share was made (the scan of the
// stores into small data, the places that hold routines' addresses, the routine starts), for the
// benchmarks and tests that hold a question to its cost; image_analysis_scan_counted adds one.
u32 image_analysis_scans();
void image_analysis_scan_counted();

namespace image_analysis {
// When a kept fact was made: the guest memory, the image loaded, and the keeping it was made under
// (a hold that began, or the run's keeping; each new one starts afresh).
struct FactStamp {
    bool valid = false;
    u32 generation = 0, serial = 0, keeping = 0;
};
FactStamp fact_stamp_now();
// Whether a fact made under `s` still serves: a hold lives or the run keeps, and the guest memory,
// the image and the keeping are those it was made under.
bool fact_serves(const FactStamp& s);
// Whether a hold lives (the routines' traces are kept only then, image_trace_model.h), and the
// drop of those traces when the outermost hold ends (image_trace.cpp).
bool analysis_held();
void kept_traces_drop();

// One whole-image fact, made by its one maker where no kept one serves (and counted, see
// image_analysis_scans).
template <typename T>
class ImageFact {
public:
    using Maker = T (*)();
    explicit ImageFact(Maker make) : make_(make) {}
    const T& get() {
        if (!fact_serves(stamp_)) {
            value_ = make_();
            stamp_ = fact_stamp_now();
            image_analysis_scan_counted();
        }
        return value_;
    }

private:
    Maker make_;
    FactStamp stamp_;
    T value_{};
};
}  // namespace image_analysis
