/* A routine in the shape of fx_beam_ctor, linked at its entry: the node's scale is the weapon
 * definition's scale property times a factor of the image, and the colour a unit per byte. Its
 * rule in the entries.list finds the factor by the product of what param_get_float returns. */
#define FX_BEAM_SCALE_FACTOR 0.0175f
#define FX_BEAM_SCALE_DEFAULT 1.5f
#ifndef IMAGE_RULES_VALUES_ONLY
struct fx_beam {
    unsigned words[25];
    float scale;
    unsigned definition;
};
void owner_bound_node_ctor(struct fx_beam* node, unsigned holder);
void registry_find(unsigned registry, unsigned key, void** out);
float param_get_float(void* def, unsigned hash, float dflt);

void fx_beam_ctor(struct fx_beam* node, unsigned def_hash, unsigned holder) {
    void* def;
    owner_bound_node_ctor(node, holder);
    node->definition = def_hash;
    registry_find(0x12345678u, def_hash, &def);
    node->scale = param_get_float(def, 0x0BADC0DEu, FX_BEAM_SCALE_DEFAULT) * FX_BEAM_SCALE_FACTOR;
}
#endif
