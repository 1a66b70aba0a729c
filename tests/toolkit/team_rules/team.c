/* Routines of the turn-based team layer in the shapes of the image's own: the float team
 * setting (the registry's look-up, then the property read with the caller's default), the computer
 * planner's constructor (its settings through that getter, then its seventeen start weights) and
 * the team overview's constructor (its name copied, then its count rate from the getter, replaced
 * by a fallback under the least rate), with two other shapes of that rate beside them, and the
 * purchase slots' layout command (each offered asset's icon placed on a grid of square cells,
 * its caption set). Built by make_bytes.sh for the PSP's CPU (MIPS II, one float precision): GCC
 * with the embedded ABI, which hands a float argument in f12 whatever the integer arguments before
 * it as the PSP's compiler does; clang knows only o32, which hands a float after a word in a1, so
 * its calls of the getter go through TEAM_SETTING below. */
#define TEAM_PLANNER_K0 0.75f
#define TEAM_PLANNER_K1 2.5f
#define TEAM_PLANNER_K2 1.25f
#define TEAM_PLANNER_K3 0.375f
#define TEAM_PLANNER_K4 0.625f
#define TEAM_PLANNER_K5 1.75f
#define TEAM_PLANNER_K6 3.5f
#define TEAM_PLANNER_K7 0.125f
#define TEAM_PLANNER_K8 1.5f
#define TEAM_PLANNER_K9 4.25f
#define TEAM_PLANNER_K10 2.125f
#define TEAM_PLANNER_K11 5.5f
#define TEAM_COUNT_RATE_DEFAULT 40.0f
#define TEAM_COUNT_RATE_LEAST 2.0f
#define TEAM_COUNT_RATE_FALLBACK 25.0f
#define TEAM_OFFER_CELL_SIZE 0.1875f
#ifndef TEAM_RULES_VALUES_ONLY
/* Outside these bytes. */
void registry_find(unsigned group, unsigned name, void** out);
float param_get_float(void* table, unsigned name, float dflt);
struct team_plan;
void team_plan_reset(struct team_plan* plan);
unsigned wstr_len(const unsigned short* text);
void* mem_alloc_checked(unsigned bytes);
void text_printf_alt(unsigned short* out, const void* format, unsigned units, unsigned count, const unsigned short* text);
extern const unsigned short hub_view_name_format[];
extern float planner_weight_a, planner_hoard_penalty, planner_purchase_weight, planner_random_spread;

float team_setting_float(unsigned name, float dflt);
#ifdef __clang__
/* The call as the PSP's compiler makes it: the name in a0, the default in f12, the setting in f0;
 * the compiler places the arguments and takes the answer, the jump alone is written here. (This
 * clang cannot be told of float registers a statement changes, so it may keep a float of its own
 * across the call; only the planner's defaults, which no rule reads, are kept so.) */
static inline float team_setting(unsigned name, float dflt) {
    register unsigned a0 __asm__("$4") = name;
    register float f12 __asm__("$f12") = dflt;
    register float f0 __asm__("$f0");
    __asm__ volatile("jal team_setting_float"
                     : "=f"(f0), "+r"(a0), "+f"(f12)
                     :
                     : "$1", "$2", "$3", "$5", "$6", "$7", "$8", "$9", "$10", "$11", "$12", "$13", "$14", "$15",
                       "$24", "$25", "$31", "memory");
    return f0;
}
#define TEAM_SETTING(name, dflt) team_setting(name, dflt)
#else
#define TEAM_SETTING(name, dflt) team_setting_float(name, dflt)
#endif

/* ---- The float team setting: the settings definition's table (none when the registry does not
 * hold it), then the property read with the caller's default. */
__attribute__((noinline)) float team_setting_float(unsigned name, float dflt) {
    void* table = 0;
    registry_find(0x4F008C3Au, 0x74B5FEA3u, &table);
    return param_get_float(table, name, dflt);
}

/* ---- The planner's constructor. */
struct dlist {
    void* head;
    void* tail;
    unsigned count;
};
struct team_plan {
    unsigned words[6];
    struct dlist upgrades, assets;
    unsigned more[6];
};
struct team_planner {
    unsigned first_id, second_id, counter;
    unsigned char searching, stop;
    struct team_plan best;
    void* hub;
    int remaining;
    unsigned side;
    float weights[17];
};
void team_planner_init(struct team_planner* p, void* hub) {
    p->first_id = 999;
    p->second_id = 999;
    p->counter = 0;
    p->searching = 0;
    p->stop = 0;
    p->best.upgrades.head = p->best.upgrades.tail = 0;
    p->best.upgrades.count = 0;
    p->best.assets.head = p->best.assets.tail = 0;
    p->best.assets.count = 0;
    team_plan_reset(&p->best);
    p->hub = hub;
    p->remaining = 0;
    p->side = 2;
    planner_weight_a = TEAM_SETTING(0x6CC16A83u, 0.0f);
    planner_hoard_penalty = TEAM_SETTING(0x9FA1BFFDu, 0.0f);
    planner_purchase_weight = TEAM_SETTING(0x9FA1BFFDu, 0.0f);
    planner_random_spread = 0.0f;
    p->weights[0] = TEAM_PLANNER_K0;
    p->weights[1] = TEAM_PLANNER_K1;
    p->weights[2] = TEAM_PLANNER_K2;
    p->weights[3] = TEAM_PLANNER_K3;
    p->weights[4] = TEAM_PLANNER_K3;
    p->weights[5] = TEAM_PLANNER_K4;
    p->weights[6] = TEAM_PLANNER_K5;
    p->weights[7] = TEAM_PLANNER_K4;
    p->weights[8] = TEAM_PLANNER_K6;
    p->weights[9] = TEAM_PLANNER_K3;
    p->weights[10] = TEAM_PLANNER_K3;
    p->weights[11] = TEAM_PLANNER_K7;
    p->weights[12] = TEAM_PLANNER_K8;
    p->weights[13] = TEAM_PLANNER_K9;
    p->weights[14] = TEAM_PLANNER_K6;
    p->weights[15] = TEAM_PLANNER_K10;
    p->weights[16] = TEAM_PLANNER_K11;
}

/* ---- The team overview's constructor: its value words cleared, its name an owned copy, its rate. */
struct team_overview {
    unsigned words[21];
    unsigned short* name;
    float count_rate;
};
void team_overview_construct(struct team_overview* v, const unsigned short* text) {
    for (int i = 0; i < 21; ++i) v->words[i] = 0;
    unsigned short* name = 0;
    if (text) {
        const unsigned units = wstr_len(text) + 1;
        name = mem_alloc_checked(units * 2);
        if (name) {
            name[0] = 0;
            text_printf_alt(name, hub_view_name_format, units, 1, text);
        }
    }
    v->name = name;
    const float rate = TEAM_SETTING(0x42A26252u, TEAM_COUNT_RATE_DEFAULT);
    v->count_rate = TEAM_COUNT_RATE_LEAST > rate ? TEAM_COUNT_RATE_FALLBACK : rate;
}

/* ---- Two shapes beside it that hold no value stored below the least rate: a fallback taken at the
 * least rate too, and one stored below it where the setting is not stored at all. They ask for
 * other settings, so that the overview's constructor stays the one routine asking for its own. */
void overview_rate_at_least(struct team_overview* v) {
    const float rate = TEAM_SETTING(0x0000A001u, TEAM_COUNT_RATE_DEFAULT);
    v->count_rate = TEAM_COUNT_RATE_LEAST >= rate ? TEAM_COUNT_RATE_FALLBACK : rate;
}
void overview_rate_below_only(struct team_overview* v) {
    const float rate = TEAM_SETTING(0x0000A002u, TEAM_COUNT_RATE_DEFAULT);
    if (TEAM_COUNT_RATE_LEAST > rate) v->count_rate = TEAM_COUNT_RATE_FALLBACK;
}

/* ---- The purchase slots' layout: for each of the current side's first three offered assets, its
 * icon's corners from its cell code on a grid four cells wide and its caption's text. */
struct team_account_rec {
    unsigned words[4];
    unsigned team;
};
struct team_asset_rec {
    unsigned words[6];
    unsigned kind_group, kind;
    unsigned cue_row;
};
struct turn_hub_rec {
    unsigned words[8];
    unsigned current_team;
    unsigned pair_count;
    const unsigned* offered[2];
};
struct ui_widget_rec {
    unsigned words[40];
    unsigned text_group;
};
extern struct turn_hub_rec* manager_singleton;
extern int hub_offered_count;
struct team_account_rec* team_account_find(unsigned id);
struct team_asset_rec* team_asset_find(unsigned id);
void ui_current_entry_set(unsigned entry);
void* screen_current_get(void);
unsigned team_to_side(unsigned team);
struct ui_widget_rec* widget_find_by_id(void* screen, unsigned id);
void widget_point_set(struct ui_widget_rec* w, unsigned point, float x, float y);
void widget_text_set(struct ui_widget_rec* w, unsigned key);
static const unsigned offer_icon_ids[3] = {0x51u, 0x52u, 0x53u};
static const unsigned offer_caption_ids[3] = {0x61u, 0x62u, 0x63u};
static const float offer_cell_size = TEAM_OFFER_CELL_SIZE;
void hub_offer_layout(void) {
    struct turn_hub_rec* h = manager_singleton;
    if (!h) return;
    struct team_account_rec* acc = team_account_find(h->current_team);
    if (!acc) return;
    ui_current_entry_set(0);
    void* screen = screen_current_get();
    if (!screen) return;
    const unsigned* list = h->offered[team_to_side(acc->team) & 1];
    const unsigned n = list ? h->pair_count : 0;
    for (unsigned i = 0; i < n; ++i) {
        struct team_asset_rec* a = team_asset_find(list[i]);
        if (!a) continue;
        if (i > 2) {
            hub_offered_count = (int)i;
            return;
        }
        struct ui_widget_rec* w = widget_find_by_id(screen, offer_icon_ids[i]);
        if (w) {
            const float col = (float)(a->cue_row % 4u), row = (float)(a->cue_row / 4u);
            widget_point_set(w, 0, col * offer_cell_size, row * offer_cell_size);
            widget_point_set(w, 1, (col + 1.0f) * offer_cell_size, (row + 1.0f) * offer_cell_size);
        }
        w = widget_find_by_id(screen, offer_caption_ids[i]);
        if (w) {
            w->text_group = a->kind_group;
            widget_text_set(w, a->kind);
        }
    }
    hub_offered_count = (int)n;
}
#endif
