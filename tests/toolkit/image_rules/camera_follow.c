/* Two camera routines of the same shape as the game's property read and follow-mode step (a0 the
 * camera record of camera_init.c's layout), compiled by clang for MIPS II for the rules of the
 * degree-to-radian factor and the blend unit: the read turns two unsigned whole-degree
 * properties into the two fields of view by one factor, and the owner's class repeats the read;
 * the step divides the unit by the full speed among other divisions, clamps and products. The
 * values below are what the rules must find; the test reads them from this file too. */
#define CAM_DEGREES_TO_RADIANS 0.0174532924f
#define CAM_ONE 1.0f
#ifndef IMAGE_RULES_VALUES_ONLY
struct camera {
    unsigned definition, owner, mode;
    float target[4], orientation[4], position[3], matrix[9];
    unsigned char snap, pad[3];
    unsigned view;
    float distance, zoom, zoom_target, speed, height, height_target, full_speed, rest_distance;
    float fade_start, fade_end, rate_in, rate_out, fov, fov_aspect, standing_height, low_height;
    float arm[3], anchor[3];
    unsigned anchor_point, height_point;
    float remembered_yaw;
};
struct owner {
    unsigned words[100];
    float fade;
    unsigned camera_link;
};
int registry_find(unsigned key, unsigned name, unsigned* found);
float param_get_float(unsigned table, unsigned hash, float fallback);
unsigned param_get_ref(unsigned table, unsigned hash, unsigned fallback);
unsigned param_get_word(unsigned table, unsigned hash, unsigned fallback);
int param_get_int(unsigned table, unsigned hash, int fallback);
struct owner* controllable_lookup(unsigned id);
struct owner* camera_owner_find(unsigned id);
void camera_ease(struct camera* c, float weight, float threshold);
void camera_anchor_point(struct camera* c, float* out);
void camera_arm_point(struct camera* c, float* out);
void owner_velocity(struct owner* o, float* out);
void camera_sweep(struct camera* c, const float* from, const float* to, float* out);
extern float frame_time, follow_threshold, deceleration, speed_factor_min;

static void read_floats(struct camera* c, unsigned t) {
    c->full_speed = param_get_float(t, 0xA19DAD9Eu, c->full_speed);
    c->rest_distance = param_get_float(t, 0x6B92320Eu, c->rest_distance);
    c->fade_start = param_get_float(t, 0x1C2B3A49u, c->fade_start);
    c->fade_end = param_get_float(t, 0x2D3C4B5Au, c->fade_end);
    c->anchor_point = param_get_ref(t, 0x3E4D5C6Bu, c->anchor_point);
}

void camera_property_read(struct camera* c) {
    unsigned t = 0, fov, fov_aspect;
    registry_find(0xAE79C325u, c->definition, &t);
    read_floats(c, t);
    fov = param_get_word(t, 0x00018CCDu, 60);
    fov_aspect = param_get_word(t, 0x9889336Eu, 45);
    c->fov = (float)fov * CAM_DEGREES_TO_RADIANS;
    c->fov_aspect = (float)fov_aspect * CAM_DEGREES_TO_RADIANS;
    if (c->owner != 999 && controllable_lookup(c->owner)) {
        unsigned u = 0;
        registry_find(0x203E217Du, c->owner ^ 0x55u, &u);
        read_floats(c, u);
        fov = (unsigned)param_get_int(u, 0x00018CCDu, (int)fov);
        fov_aspect = (unsigned)param_get_int(u, 0x9889336Eu, (int)fov_aspect);
        c->fov = (float)fov * CAM_DEGREES_TO_RADIANS;
        c->fov_aspect = (float)fov_aspect * CAM_DEGREES_TO_RADIANS;
    }
}

static float clamp_unit(float v) { return v < 0.0f ? 0.0f : v > CAM_ONE ? CAM_ONE : v; }

void camera_update_third_person(struct camera* c) {
    struct owner* o = camera_owner_find(c->owner);
    float a[3], b[3], v[3], q[3], d[3], len, diff, k, l, f, t, e[3], fade;
    int i;
    if (!o) return;
    camera_ease(c, CAM_ONE, follow_threshold);
    camera_anchor_point(c, a);
    camera_arm_point(c, b);
    for (i = 0; i < 3; ++i) d[i] = b[i] - a[i];
    len = __builtin_sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] != 0.0f)
        for (i = 0; i < 3; ++i) d[i] = d[i] / len;
    else
        len = 0.0f;
    owner_velocity(o, v);
    diff = __builtin_sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) - c->speed;
    if (diff < 0.0f) diff = diff * deceleration;
    k = 0.0f;
    if (frame_time != 0.0f) {
        k = 2.0f * frame_time;
        if (k < speed_factor_min) k = speed_factor_min;
        if (k > CAM_ONE) k = CAM_ONE;
    }
    c->speed = c->speed + diff * k;
    l = len != 0.0f ? clamp_unit(CAM_ONE / len * c->rest_distance) : CAM_ONE;
    f = clamp_unit(CAM_ONE / c->full_speed * c->speed);
    t = l + (CAM_ONE - l) * f;
    for (i = 0; i < 3; ++i) q[i] = a[i] + d[i] * (t * len);
    camera_sweep(c, a, q, c->position);
    for (i = 0; i < 3; ++i) e[i] = a[i] - c->position[i];
    fade = CAM_ONE;
    if (c->fade_start * c->fade_start > e[0] * e[0] + e[1] * e[1] + e[2] * e[2]) {
        float s = clamp_unit(CAM_ONE / (c->fade_start - c->fade_end) *
                             (__builtin_sqrtf(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]) - c->fade_end));
        fade = s * s;
    }
    o->camera_link = 999;
    o->fade = fade;
}
#endif
