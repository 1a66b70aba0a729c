// Giving way to the image's own code: which of our routines run from the image instead of ours.
//
// tools/fallback_graph.py reads our sources at build time and generates the graph below
// (gen/game_fallback.cpp): the routines from which an unknown constant or a placeholder can be
// reached, each with its entry, its callers and, where it shares state the image's code cannot
// see, why it stays ours. At start-up, once the image's rules have run and the image's table words
// are bound, game_fallback_apply walks up from every constant still unknown and every placeholder
// to the nearest routines with an entry on this image, on every path of our code, and sends each
// of them to the image's code at that entry (dispatch_override), where the image holds code there
// and the routine shares nothing the image cannot see. The walk is linear in the graph.
#pragma once
#include <string>
#include <utility>
#include <vector>
#include "runtime/core/types.h"

enum class FallbackKind : u8 {
    known,        // a translated function with its image entry (and its copies or labels)
    rule,         // an entry-unknown function an entry rule may find
    unknown,      // an entry-unknown function (the image's table words may bind it)
    direct,       // called by our own code alone
    host,         // a C++ helper
    placeholder,  // a placeholder row (its entry, where it has one)
    static_init,  // a static initialiser's wrappers, or its routine where its entry is not known (always ours)
};

struct FallbackNode {
    const char* name;
    FallbackKind kind;
    u32 addrs_at, addrs_count;  // its image entries in fallback_addrs (known functions, placeholders)
    u32 reserved;               // its reserved code address, 0 when it has none
    u32 keeps_at, keeps_count;  // in fallback_keeps: why it stays ours (indices into fallback_keep_reasons)
    u32 notices;                // bit k: after a run of the image's code, fallback_notices[k]()
    u32 callers_at, callers_count;  // in fallback_callers (node indices)
};
struct FallbackSource {
    const char* name;
    bool placeholder;  // else an unknown constant
    u32 place, size;   // the constant's place and size; size 0: a row of the image's data, place its word in guest_global_addresses
    u32 direct_at, direct_count;  // in fallback_direct: the nodes that read or call it
};
extern const FallbackNode fallback_nodes[];
extern const u32 fallback_node_count;
extern const u32 fallback_addrs[];
extern const u32 fallback_callers[];
extern const FallbackSource fallback_sources[];
extern const u32 fallback_source_count;
extern const u32 fallback_direct[];
extern const char* const fallback_keep_reasons[];
extern const u32 fallback_keeps[];
extern void (*const fallback_notices[])();
extern const char* const fallback_notice_names[];
// A node kept ours only because its image run would use state-area globals, every one of which has
// a global rule (game/toolkit/image_rules.h): where the start-up found them all, the globals are
// the image's own variables and the node is no longer kept.
struct FallbackRuledKeep {
    u32 node;
    u32 globals_at, globals_count;  // in fallback_ruled_globals: indices into guest_global_addresses
};
extern const FallbackRuledKeep fallback_ruled_keeps[];  // sorted by node
extern const u32 fallback_ruled_keep_count;
extern const u32 fallback_ruled_globals[];
// A node that may give way, with the callees with an entry its run calls from which keep reasons
// or notices are reached (their own, or those of a routine they call), and the places its run
// names each, and how many of those lie in its own body. The graph stops at those because the
// image's code calls them at their entries; where the original compiler inlined one (at some of
// its call sites or all), the image's routine does its work itself. The start-up reads the
// candidate's image code (and that of the routines it calls where nothing of ours runs) and
// proves each place by a call of its own that lies on every way from the candidate's entry to its
// end: a place of the candidate's own body by a call in the candidate's own code, one in a callee
// without an entry by such a call or by one on every way through a routine the candidate calls on
// every way (and so on down). Where a place is not proved, the candidate takes the callee's
// reasons and notices, and its image code must call the callee's own listed callees in turn (each
// listed callee has its row too) at as many more places as the inlined copies need.
struct FallbackInline {
    u32 node;
    u32 callees_at, callees_count;  // in fallback_inline_callees (node indices) and fallback_inline_sites
};
extern const FallbackInline fallback_inlines[];  // sorted by node
extern const u32 fallback_inline_count;
extern const u32 fallback_inline_callees[];
extern const u32 fallback_inline_sites[];  // per callee of a row: the places our run names it (at least 1)
extern const u32 fallback_inline_own_sites[];  // per callee of a row: how many of those lie in the node's own body
extern const u32 fallback_unresolved_routines;  // routines holding computed calls the graph does not follow
extern const u32 fallback_unresolved_calls;

// One routine that runs from the image's code, as the report and the log give it.
struct FallbackLine {
    std::string name;
    u32 addr;
    std::string reason;  // "reads CONSTANT", "calls PLACEHOLDER", "placeholder: not built here"
    u32 notices = 0;     // bit k: the graph's notice k, given after each run of the routine
};

// The tables the walk reads: the generated ones above for the game, or another graph the tool
// made (tests compare the tool's own choice with this walk's on one graph).
struct FallbackGraph {
    const FallbackNode* nodes;
    u32 node_count;
    const u32* addrs;
    const u32* callers;
    const FallbackSource* sources;
    u32 source_count;
    const u32* direct;
    const char* const* keep_reasons;
    const u32* keeps;
    // The nodes kept only for globals a rule may find (none in a graph without global rules).
    const FallbackRuledKeep* ruled_keeps = nullptr;
    u32 ruled_keep_count = 0;
    const u32* ruled_globals = nullptr;
    // The callees each candidate's image code must call (none: the check is not made).
    const FallbackInline* inlines = nullptr;
    u32 inline_count = 0;
    const u32* inline_callees = nullptr;
    const u32* inline_sites = nullptr;  // null: each callee named at one place
    const u32* inline_own_sites = nullptr;  // null: every place in the node's own body
};
struct FallbackWalk {
    std::vector<FallbackLine> gives;                        // in node order
    std::vector<std::pair<std::string, std::string>> kept;  // (routine, its reasons), in node order
};
// The start-up's walk on graph `g`, with each node's entry (0: none) and each source's being
// active given, every entry taken as holding the image's code; nothing is changed. Where `g` has
// inline rows, each candidate's calls are read from the accepted image's code as the start-up does.
FallbackWalk fallback_walk(const FallbackGraph& g, const std::vector<u32>& entry, const std::vector<bool>& active);

// The start-up step (after game_image_slots_bind): computes which routines give way on the loaded
// image, puts their overrides in place and logs "image: from-image NAME = 0xADDR (REASON)" for
// each and "image: N routines run from the image's own code". Without an accepted image it only
// clears earlier overrides. Returns the number of routines that give way.
u32 game_fallback_apply();
// The same choice for the report (ondrel -image-report): with the constants the report's rules
// found counting as known and the image's table words read in place; nothing is changed. Lines
// "from-image NAME = 0xADDR (REASON)" and the summary line.
std::string game_fallback_report_text(const struct ImageReport& report);
// Why reading an unknown constant (or reaching a placeholder) is not covered by the image's code
// on this image, or null where the start-up did not look (no image) or has nothing to say.
const char* game_fallback_reason(const char* name, bool placeholder);
// The routines running from the image since the last start-up step.
const std::vector<FallbackLine>& game_fallback_lines();
