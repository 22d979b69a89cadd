// standard lit surface fragment stage
// Filled in by the material that uses it.
