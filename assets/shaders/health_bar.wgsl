// target health bar material
// Filled in by the material that uses it.
