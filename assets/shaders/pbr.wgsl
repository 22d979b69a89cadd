// standard lit surface entry point
// Filled in by the material that uses it.
