// Seams towards graphics modules that are not built yet. The software rasteriser, the GE front
// end and the GPU renderer are all in place, so none remain.
