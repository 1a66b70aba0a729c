// The scale of variants.c's colours, in a file of its own so that its readers load it from the
// image's constants.
const float colour_scale = 0.0039215689f;
