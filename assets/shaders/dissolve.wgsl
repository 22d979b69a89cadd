// dissolving target material
// Filled in by the material that uses it.
