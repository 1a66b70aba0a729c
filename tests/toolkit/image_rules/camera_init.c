/* A camera set-up routine of the same shape as the game's camera_init (a0 camera record of 200
 * bytes, a1 owner id, a2 view index, a3 definition name), compiled by clang for the rules' tests.
 * The values below are what the rules must find; the test reads them from this file too. */
#define CAM_UNIT_ZOOM 1.0f
#define CAM_DEFAULT_DISTANCE 3.5f
#define CAM_FULL_SPEED 12.25f
#define CAM_FADE_START 0.7f
#define CAM_FADE_END 1.3f
#define CAM_RATE_IN 0.1f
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
extern const float quat_identity[4], vec3_zero[3], mat3_identity[9];
void camera_read_properties(struct camera* c);
void camera_set_viewer(struct camera* c, unsigned id);

void camera_init(struct camera* c, unsigned owner, unsigned view, unsigned definition) {
    int i;
    c->definition = definition;
    c->owner = owner;
    c->mode = 0;
    for (i = 0; i < 4; ++i) c->target[i] = quat_identity[i], c->orientation[i] = quat_identity[i];
    for (i = 0; i < 3; ++i) c->position[i] = vec3_zero[i];
    for (i = 0; i < 9; ++i) c->matrix[i] = mat3_identity[i];
    c->snap = 1;
    c->view = view;
    c->distance = 0.0f;
    c->zoom = CAM_UNIT_ZOOM;
    c->zoom_target = CAM_UNIT_ZOOM;
    c->speed = 0.0f;
    c->height = 0.0f;
    c->height_target = 0.0f;
    c->full_speed = CAM_FULL_SPEED;
    c->rest_distance = CAM_DEFAULT_DISTANCE;
    c->fade_start = CAM_FADE_START;
    c->fade_end = CAM_FADE_END;
    c->rate_in = CAM_RATE_IN;
    c->rate_out = CAM_UNIT_ZOOM;
    c->fov = 0.0f;
    c->fov_aspect = 0.0f;
    c->standing_height = CAM_DEFAULT_DISTANCE;
    c->low_height = CAM_DEFAULT_DISTANCE;
    for (i = 0; i < 3; ++i) c->arm[i] = 0.0f, c->anchor[i] = 0.0f;
    c->anchor_point = 0;
    c->height_point = 0;
    c->remembered_yaw = 0.0f;
    camera_read_properties(c);
    camera_set_viewer(c, 0);
}
#endif
