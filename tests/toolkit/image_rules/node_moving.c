/* A placed object's transform setter at its entry and the moving test it calls second (and
 * second from last): the test compares the size of two samples' rotation dot product with one
 * constant, the still-rotation limit. Built for the PSP's CPU (MIPS II) by make_bytes.sh; the
 * value is the one the test expects. */
#define NODE_STILL_ROTATION_LIMIT 0.999755859375f
#ifndef IMAGE_RULES_VALUES_ONLY
struct sample {
    float position[3];
    float quat[4];
};
struct node {
    int state;
    struct sample samples[2];
};
struct placed {
    struct node* node;
    int moved;
};
void placed_touch(struct placed* o);
void placed_notify(struct placed* o, int moving);
__attribute__((noinline)) int transform_node_is_moving(const struct node* n);

void object_set_transform(struct placed* o) {
    placed_touch(o);
    const int moving = transform_node_is_moving(o->node);
    placed_notify(o, moving);
    o->moved = moving;
}

__attribute__((noinline)) int transform_node_is_moving(const struct node* n) {
    if (n->state < 0) return 1;
    const struct sample *a = &n->samples[0], *b = &n->samples[1];
    if (a->position[0] != b->position[0] || a->position[1] != b->position[1] || a->position[2] != b->position[2]) return 1;
    float c = 0.0f;
    for (int k = 0; k < 4; ++k) c += a->quat[k] * b->quat[k];
    return __builtin_fabsf(c) < NODE_STILL_ROTATION_LIMIT;
}
#endif
