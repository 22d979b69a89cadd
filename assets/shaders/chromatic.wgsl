// chromatic aberration post effect
// Filled in by the material that uses it.
