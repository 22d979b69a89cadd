// a material that draws nothing of its own
// Filled in by the material that uses it.
