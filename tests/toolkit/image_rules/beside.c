/* Routines that make several calls to one registration or lookup routine, where the order of the
 * calls says nothing and another argument tells them apart: a registration that hands each name
 * beside the address of the field it binds, and a settings read that hands each default beside
 * its key. Built for the PSP's CPU (MIPS II) by make_bytes.sh; the values below are the ones the
 * tests expect. */
#define BESIDE_TOTAL_NAME "beside_total"
#define BESIDE_PLACE_NAME "beside_place"
#define BESIDE_GROUP_NAME "beside_group"
#define BESIDE_GLOBAL_NAME "beside_global"
#define BESIDE_KEY_SPAN 0x74B5FEA3u
#define BESIDE_KEY_RATE 0x4F008C3Au
#define BESIDE_KEY_TWICE 0x140A4B57u
#define BESIDE_SPAN 0.75f
#define BESIDE_RATE 2.5f
#ifndef IMAGE_RULES_VALUES_ONLY
struct counts {
    unsigned table;
    int total, place, group, spare;
};
int console_add_int(const char* name, int* at, int lo, int hi);
float settings_float(float fallback, unsigned group, unsigned key);
extern int beside_global;

/* The record's three counters and one global become console integers, in an order of its own. */
void beside_register(struct counts* c) {
    console_add_int(BESIDE_GROUP_NAME, &c->group, 0, 0x7fffffff);
    console_add_int(BESIDE_GLOBAL_NAME, &beside_global, 0, 100);
    console_add_int(BESIDE_TOTAL_NAME, &c->total, 0, 0x7fffffff);
    console_add_int(BESIDE_PLACE_NAME, &c->place, 0, 0x7fffffff);
}

/* One counter registered under two names. */
void beside_twice(struct counts* c) {
    console_add_int("beside_first", &c->total, 0, 10);
    console_add_int("beside_second", &c->total, 0, 10);
}

/* A counter the caller picks by its index: which field the second call binds is computed. */
void beside_indexed(struct counts* c, int k) {
    console_add_int(BESIDE_TOTAL_NAME, &c->total, 0, 10);
    console_add_int("beside_chosen", &c->total + k, 0, 10);
}

/* The name of the one registration chosen by a branch. */
void beside_either(struct counts* c, int k) { console_add_int(k ? "beside_yes" : "beside_no", &c->group, 0, 1); }

/* Two settings read by their keys, each with its default; a third key read twice. */
float beside_settings(int twice) {
    float s = settings_float(BESIDE_SPAN, 1, BESIDE_KEY_SPAN);
    s *= settings_float(BESIDE_RATE, 1, BESIDE_KEY_RATE);
    if (twice) s += settings_float(1.0f, 2, BESIDE_KEY_TWICE) + settings_float(2.0f, 2, BESIDE_KEY_TWICE);
    return s;
}
#endif
