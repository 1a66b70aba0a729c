/* Routines for the entry-rule tests, built for the PSP's CPU by make_image.sh. Each function
 * goes to the address its section is placed at (image.ld). The bodies only need the call
 * structure the rules count; the arithmetic keeps the compiler from merging or inlining them. */

/* The fields the rules' routines read, at the camera record's own offsets where a rule of the
 * game names one (the orientation matrix at 56). */
struct cam {
    int view, mode, owner, snap;
    float zoom, zoom_target, rate, distance;
    void (*velocity)(int owner, float* out);
    int unused[2];
    float pos[3];  /* 44 */
    float m[9];    /* 56: rows of the orientation */
};

int owner_find(int id);
void view_select(int view);
void camera_third_person(struct cam* c);
void camera_first_person(struct cam* c);
void camera_anchor(struct cam* c, float* out);
void camera_arm(struct cam* c, float* out);
void camera_sweep(struct cam* c, float* from, float* to, float* out);
void camera_distance(struct cam* c, float* start, float* out, float allowed);
void helper_leaf(int* p);
void known_x(int v);
void known_y(int v);

/* A leaf with no frame: stores its argument and returns. */
__attribute__((noinline, section(".text.owner_find"))) int owner_find(int id) { return id == 999 ? 0 : id + 1; }
__attribute__((noinline, section(".text.view_select"))) void view_select(int view) {
    extern volatile int current_view;
    current_view = view;
}
volatile int current_view;

/* The frame step of the camera: the view, then the mode's step, then the zoom. */
__attribute__((section(".text.camera_update"))) void camera_update(struct cam* c) {
    view_select(c->view);
    if (c->mode == 0)
        camera_third_person(c);
    else if (c->mode == 1)
        camera_first_person(c);
    if (c->zoom != c->zoom_target) {
        float step = c->rate * 0.25f;
        c->zoom = c->zoom > c->zoom_target ? c->zoom - step : c->zoom + step;
    }
    c->snap = 0;
}

/* Follow mode: the owner, the anchor and the arm, the owner's velocity through its own
 * pointer, then the sweep towards the follow point. */
__attribute__((noinline, section(".text.camera_third_person"))) void camera_third_person(struct cam* c) {
    if (!owner_find(c->owner)) return;
    float a[3], b[3], v[3], q[3];
    camera_anchor(c, a);
    camera_arm(c, b);
    c->velocity(c->owner, v);
    for (int i = 0; i < 3; ++i) q[i] = a[i] + (b[i] - a[i]) * (0.5f + v[i] * c->rate);
    camera_sweep(c, a, q, c->pos);
}

/* Eye mode: the owner, then the anchor, backed off along the view axis (column 2 of the
 * orientation) by the eye back-off, 0.375. */
__attribute__((noinline, section(".text.camera_first_person"))) void camera_first_person(struct cam* c) {
    if (!owner_find(c->owner)) return;
    camera_anchor(c, c->pos);
    for (int i = 0; i < 3; ++i) c->pos[i] -= c->m[3 * i + 2] * 0.375f;
}

__attribute__((noinline, section(".text.camera_anchor"))) void camera_anchor(struct cam* c, float* out) {
    int o = owner_find(c->owner);
    out[0] = (float)o;
    out[1] = c->zoom;
    out[2] = c->distance;
}

__attribute__((noinline, section(".text.camera_arm"))) void camera_arm(struct cam* c, float* out) {
    camera_anchor(c, out);
    out[1] += c->zoom * 2.0f;
}

/* The sweep: the owner, then the distance step last. */
__attribute__((noinline, section(".text.camera_sweep"))) void camera_sweep(struct cam* c, float* from, float* to,
                                                                           float* out) {
    if (!owner_find(c->owner)) return;
    float d = 0.0f;
    for (int i = 0; i < 3; ++i) d += (to[i] - from[i]) * (to[i] - from[i]);
    if (d < 0.001f) {
        for (int i = 0; i < 3; ++i) out[i] = from[i];
        return;
    }
    camera_distance(c, from, out, d);
}

__attribute__((noinline, section(".text.camera_distance"))) void camera_distance(struct cam* c, float* start, float* out,
                                                                                 float allowed) {
    float k = c->snap ? 1.0f : c->rate;
    c->distance = (1.0f - k) * c->distance + k * allowed;
    for (int i = 0; i < 3; ++i) out[i] = start[i] + c->distance;
}

/* ---- Cases the engine must settle ---------------------------------------------------------- */

void target_t(int* p);
void target_u(int* p);

/* Two callers of target_t: call 2 of caller_a, the last call of caller_b. */
__attribute__((section(".text.caller_a"))) void caller_a(int* p) {
    helper_leaf(p);
    target_t(p);
    p[3] = p[1] + 7;
}
__attribute__((section(".text.caller_b"))) void caller_b(int* p) {
    helper_leaf(p + 1);
    helper_leaf(p + 2);
    target_t(p + 3);
    p[0] = 0;
}
/* Its call 2 reaches target_u, which disagrees with caller_a. */
__attribute__((section(".text.caller_c"))) void caller_c(int* p) {
    helper_leaf(p);
    target_u(p);
    p[2] = 1;
}
/* Its first call goes through a pointer. */
__attribute__((section(".text.caller_d"))) void caller_d(void (**table)(int*), int* p) {
    table[5](p);
    target_u(p);
    p[1] = 2;
}

__attribute__((noinline, section(".text.helper_leaf"))) void helper_leaf(int* p) { p[0] += 3; }
__attribute__((noinline, section(".text.target_t"))) void target_t(int* p) {
    helper_leaf(p);
    p[1] *= 5;
}
__attribute__((noinline, section(".text.target_u"))) void target_u(int* p) {
    helper_leaf(p + 1);
    p[2] ^= 9;
}

/* Two known routines, and routines found only by what they call: one calls x then y, two call
 * y then x. */
__attribute__((noinline, section(".text.known_x"))) void known_x(int v) { current_view = v; }
__attribute__((noinline, section(".text.known_y"))) void known_y(int v) { current_view = v * 3; }
__attribute__((section(".text.calls_x_y"))) void calls_x_y(int v) {
    known_x(v);
    known_y(v + 1);
    current_view += 1;
}
__attribute__((section(".text.calls_y_x_a"))) void calls_y_x_a(int v) {
    known_y(v);
    known_x(v + 2);
    current_view += 2;
}
__attribute__((section(".text.calls_y_x_b"))) void calls_y_x_b(int v) {
    known_y(v * 2);
    known_x(v);
    current_view += 4;
}

/* A caller whose last word is a call that never returns, laid out just before another routine,
 * which its words run on into: its calls after that start are the other routine's. */
__attribute__((noreturn)) void never_returns(int* p);
__attribute__((section(".text.runs_on"))) void runs_on_caller(int* p) {
    helper_leaf(p);
    if (p[4]) never_returns(p);
    target_t(p);
}
__attribute__((section(".text.runs_on"))) void runs_on_next(int* p) {
    target_u(p);
    helper_leaf(p + 2);
}
__attribute__((noinline, section(".text.never_returns"))) void never_returns(int* p) {
    for (;;) helper_leaf(p);
}
