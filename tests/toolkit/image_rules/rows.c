/* Routines compiled by clang in the shapes of translated readers whose constants have rules:
 * the value in a compare with a float argument, in a product of a call's result, as a call's
 * argument inside a loop, as a store after calls, as the factor of a field, as the dividend of
 * a division by a field or by an argument, as a text's address handed to a call, and as the
 * address of a tunable whose start value the image stores there. */
#define FOG_DISTANCE 180.0f
#define SCALE_FACTOR 0.015f
#define SPHERE_RADIUS 1.75f
#define LINES_SCALE 0.8125f
#define CURVE_END 0.625f
#define AXIS_FACTOR 0.85f
#define BEST_START 1.0e10f
#define RATE_UNIT 2.5f
#define LEAD_EPS 0.001f
#define LEAD_UNIT 1.5f
#define TUNE_RATE 0.75f
#define TUNE_LIMIT 12.5f
#ifndef IMAGE_RULES_VALUES_ONLY
struct inst { unsigned words[5]; float opacity; };
struct node { unsigned words[7]; float scale; };
struct curve { unsigned keys, count, values; float t0, t1; };
struct rec { unsigned n, elements; struct curve a, b; unsigned params; };
struct beam { unsigned words[17]; float length; };
struct line { float x, y; unsigned colour; };
void flag_set(unsigned on);
void fog_toggle(unsigned on);
void draw_rigid(struct inst* in, float d);
float param_float(void* def, unsigned hash, float dflt);
int sphere_visible(const float* p, float r);
void view_select(int i);
void draw_text(float scale, float y, unsigned colour);
void curve_assign(struct curve* dst, const struct curve* src);
int world_transform(struct beam* b, float* p, float* r);
extern int view_count;
extern float view_eyes[8][3];
extern struct line lines[16];
extern unsigned line_count;
void text_out(const char* format, ...);
void event_base(void* e);
struct timed { unsigned words[6]; float duration; float rate; };
void console_float(unsigned name, float* value, unsigned flags);
#ifndef ROWS_TUNABLES

/* The far test compares the distance argument, kept across the calls before it (operand f12). */
void rows_compare_arg(float d, struct inst* in) {
    if (in->opacity < 0.5f) flag_set(1);
    int far = d > FOG_DISTANCE;
    if (far) fog_toggle(0);
    draw_rigid(in, d);
    if (far) fog_toggle(1);
}

/* The distance is halved first: no compare reads the argument as it came. */
void rows_compare_scaled(float d) {
    if (d * 0.5f > FOG_DISTANCE) fog_toggle(0);
}

/* What the lookup returns, scaled (operand of the call's result). */
void rows_call_product(struct node* n, void* def) {
    n->words[0] = 0;
    n->scale = param_float(def, 0x1234u, 1.0f) * SCALE_FACTOR;
}

/* The nearest view's squared distance: the radius goes to each visibility call; the starting
 * best is replaced by the loop, so no operation reads it alone. */
void rows_nearest(const float* p, float range, int visible_only) {
    float best = BEST_START;
    for (int i = 0; i < view_count; ++i) {
        view_select(i);
        float dx = view_eyes[i][0] - p[0], dy = view_eyes[i][1] - p[1], dz = view_eyes[i][2] - p[2];
        float dsq = dx * dx + dy * dy + dz * dz;
        if (!(dsq < best)) continue;
        if (visible_only && !sphere_visible(p, SPHERE_RADIUS)) continue;
        best = dsq;
    }
    if (range * range > best) flag_set(1);
}

/* Each queued line drawn at one scale, the scale held across the calls of the loop. */
void rows_lines(float h) {
    for (unsigned i = 0; i < line_count; ++i) draw_text(LINES_SCALE, lines[i].y * h, lines[i].colour);
    line_count = 0;
}

/* A copy's two curves end at the same parameter, stored after calls. */
void rows_copy(struct rec* d, const struct rec* s) {
    d->n = s->n;
    d->a.keys = d->a.count = d->a.values = 0;
    d->a.t0 = 0.0f;
    d->a.t1 = CURVE_END;
    curve_assign(&d->a, &s->a);
    d->b.keys = d->b.count = d->b.values = 0;
    d->b.t0 = 0.0f;
    d->b.t1 = CURVE_END;
    curve_assign(&d->b, &s->b);
    d->params = 0;
}

/* A point along the beam's axis at a part of its length. */
int rows_axis(struct beam* b, float* out) {
    float p[3], r[9];
    if (!world_transform(b, p, r)) return 0;
    float k = b->length * AXIS_FACTOR;
    for (int i = 0; i < 3; ++i) out[i] = p[i] + r[3 * i + 2] * k;
    return 1;
}

/* A rate over the event's duration, after a call (the dividend of a division by a field). */
void rows_rate(struct timed* e) {
    event_base(e);
    float d = e->duration;
    if (d == 0.0f) return;
    e->rate = RATE_UNIT / d;
}

/* A unit over the speed argument, after the speed is tested against a small bound. */
float rows_lead(float c, float x) {
    if (!(c > LEAD_EPS)) return 0.0f;
    return LEAD_UNIT / c * x;
}

/* Help texts, or a state line whose argument is one of two texts. */
int rows_texts(int help, int on) {
    if (help) {
        text_out("the first help line");
        text_out("the second help line");
        return 1;
    }
    text_out("the overlay is %s", on ? "switched on" : "switched off");
    return 1;
}

#else
/* Tunables whose start values the image's file holds, and one in no loaded byte, registered by
 * address: the values they start with are the words stored there. Built on its own (ROWS_TUNABLES)
 * and linked after the rest, so that the variables whose addresses the calls hand on lie after the
 * literals GCC puts in .sdata beside the other routines' code. */
__attribute__((section(".sdata"))) float tune_rate = TUNE_RATE;
__attribute__((section(".sdata"))) float tune_limit = TUNE_LIMIT;
extern float tune_unloaded;

void rows_tunables(void) {
    console_float(0x52415445u, &tune_rate, 1);
    console_float(0x4C494D49u, &tune_limit, 1);
    console_float(0x554E4C44u, &tune_unloaded, 1);
}
#endif
#endif
