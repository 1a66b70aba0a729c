/* Routines whose float constant is combined with a value they compute themselves (a squared
 * distance, a product, a call's answer), for the rule form that names no other operand. Built
 * for the PSP's CPU (MIPS II) by make_bytes.sh; the values below are the ones the tests expect. */
#define OPANY_NEAR 4.5f
#define OPANY_FAR 90.0f
#define OPANY_FACTOR 0.125f
#define OPANY_RATE 30.0f
#define OPANY_DIVISOR 3.0f
#define OPANY_LIMIT 7.0f
#ifndef IMAGE_RULES_VALUES_ONLY
struct opany_point {
    float x, y, z;
};
struct opany_body {
    struct opany_point* at;
    float mass;
    float span;
    float limit;
    int kind;
};
float param_float(int which);

/* A squared distance between two points compared with a threshold. */
int opany_close(const struct opany_point* a, const struct opany_point* b) {
    float dx = a->x - b->x, dy = a->y - b->y, dz = a->z - b->z;
    return dx * dx + dy * dy + dz * dz < OPANY_NEAR;
}

/* A product the routine makes, of an object's fields and a call's answer, times a factor. */
float opany_scaled(struct opany_body* o) {
    float p = o->mass * o->at->x;
    return p * param_float(o->kind) * OPANY_FACTOR;
}

/* A rate over a field: the constant stands first in the division. */
float opany_per_span(struct opany_body* o) { return OPANY_RATE / o->span; }

/* Divisions with the constant on both sides. */
float opany_both_sides(struct opany_body* o) { return o->mass / OPANY_DIVISOR + OPANY_DIVISOR / o->span; }

/* Two compares of the same distance with two different bounds. */
int opany_band(const struct opany_point* a, const struct opany_point* b) {
    float dx = a->x - b->x, dz = a->z - b->z;
    float d = dx * dx + dz * dz;
    if (d < OPANY_NEAR) return 1;
    if (d > OPANY_FAR) return 2;
    return 0;
}

/* The bound is a constant on one way and the object's own limit on the other. */
int opany_limited(struct opany_body* o, const struct opany_point* b) {
    float dx = o->at->x - b->x;
    float lim = o->kind ? OPANY_LIMIT : o->limit;
    float d = param_float(o->kind) * dx * dx;
    return d < lim;
}

/* The bound comes from a table of the image's constants, picked by the object's kind. */
static const float opany_bounds[4] = {1.0f, 2.0f, 3.0f, 4.0f};
int opany_table(struct opany_body* o) { return o->mass * o->span < opany_bounds[o->kind & 3]; }

/* A point a callee writes into the routine's own frame, compared with the object's. */
void world_transform(struct opany_body* o, void* out);
int opany_moved(struct opany_body* o) {
    struct opany_point p;
    world_transform(o, &p);
    float dx = p.x - o->at->x, dz = p.z - o->at->z;
    return dx * dx + dz * dz > OPANY_FAR;
}

/* The frame's point starts at a constant that the callee may leave as it is. */
int opany_kept(struct opany_body* o) {
    struct opany_point p = {OPANY_LIMIT, 0.0f, 0.0f};
    world_transform(o, &p);
    return p.x * p.x > OPANY_FAR;
}

/* The frame is filled with a copy of a constant table before the callee may change it. */
struct opany_many {
    float v[64];
};
static const struct opany_many opany_start = {{1.0f, 2.0f, 3.0f, 4.0f}};
int opany_copied(struct opany_body* o) {
    struct opany_many m = opany_start;
    world_transform(o, &m);
    return m.v[3] * m.v[3] > OPANY_FAR;
}

/* A point of an array that a variable points at, picked by the argument. */
extern struct opany_point* opany_points;
int opany_indexed(int i, const struct opany_point* q) {
    const struct opany_point* p = &opany_points[i];
    float dx = p->x - q->x, dy = p->y - q->y;
    return dx * dx + dy * dy < OPANY_NEAR;
}

/* No compare at all. */
float opany_sum(const struct opany_point* a) { return a->x + a->y * a->z; }
#endif
