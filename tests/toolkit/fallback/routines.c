// Routines that stand for the image's own code in the fallback tests: built for the PSP's CPU by
// make_bytes.sh (their bytes go into the synthetic image) and for the host by the test itself
// (the result the image's code must give).
//
// trail_beam_axis_point_a: a point along a node's axis at a factor of its length, from the node's
// world transform (which the game's routine at its entry gives). Its factor is chosen by a
// condition, so the rule that looks for one constant multiplied with the length finds none, and
// the constant stays unknown on this image.
int animnode_get_world_transform(const void* node, float* position, float* rotation);
struct axis_node {
    char head[68];
    float length;
    unsigned flags;
};
int trail_beam_axis_point_a(const struct axis_node* n, float* out) {
    float p[3], rot[9];
    if (!animnode_get_world_transform(n, p, rot)) return 0;
    const float f = (n->flags & 1u) ? 0.75f : 0.5f;
    const float k = n->length * f;
    for (int i = 0; i < 3; ++i) out[i] = p[i] + rot[3 * i + 2] * k;
    return 1;
}

// single_view_node_size: the record's size, which our code takes from a routine not built here.
unsigned single_view_node_size(const unsigned* record) { return 0x40u + (record[0] & 0x3u) * 8u; }
