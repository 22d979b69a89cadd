// Perlin noise helpers
// Filled in by the material that uses it.
