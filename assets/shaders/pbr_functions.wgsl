// standard lighting functions
// Filled in by the material that uses it.
