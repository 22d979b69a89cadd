/*
 * Holds the data of a drill's scripted rules: an event that triggers, the actions that follow, and
 * a limit on how often. Events and actions are small structs gathered into two variants, and a
 * rule joins one event with a list of actions. The describe overloads at the end tie these types
 * to the names and members under which they are reflected. Nothing here runs a rule; the types
 * only carry values and compare them.
 */
#pragma once

#include <cstdint>
#include <string_view>
#include <variant>
#include <vector>

#include "qv_config/meta.hpp"

namespace qv_config::game_config::action {

// ---- Events: the counts fire on every n-th event, the times first after one period and then
// once per period. ----

struct Hit {
  // With n = 3 this means the 3rd, 6th and 9th hit. The default 0 is not rejected here, so code
  // that takes a remainder by n must deal with it first.
  std::uint32_t n = 0;
  bool operator==(const Hit&) const = default;
};
// Has the same shape as Hit but is a type of its own, so the variant can tell the two apart by
// type.
struct Miss {
  std::uint32_t n = 0;
  bool operator==(const Miss&) const = default;
};
struct Shot {
  std::uint32_t n = 0;
  bool operator==(const Shot&) const = default;
};
struct Kill {
  std::uint32_t n = 0;
  bool operator==(const Kill&) const = default;
};
// A fraction of the drill's duration (0.5 is halfway).
struct PercentageTime {
  // In a 60-second drill 0.25 means a period of 15 seconds: 15, 30, 45 and so on. The type does
  // not restrict the range.
  double fraction = 0.0;
  bool operator==(const PercentageTime&) const = default;
};
struct AbsoluteTime {
  double seconds = 0.0;
  bool operator==(const AbsoluteTime&) const = default;
};
struct ClipEmpty {
  bool operator==(const ClipEmpty&) const = default;
};
struct Spawn {
  std::uint32_t n = 0;
  bool operator==(const Spawn&) const = default;
};

// Deriving from the variant gives a distinct type for describe to overload on, while the inherited
// constructors still accept a plain Hit or Kill. A default-constructed event holds the first
// alternative, Hit with n = 0, so reordering the list changes that default.
struct ScriptEvent
    : std::variant<Hit, Miss, Shot, Kill, PercentageTime, AbsoluteTime, ClipEmpty, Spawn> {
  using variant::variant;
  // Compares the alternative first and then its payload, so Hit with 3 differs from Miss with 3.
  bool operator==(const ScriptEvent&) const = default;
};

// ---- Actions ----

struct DespawnAllTargets {
  bool operator==(const DespawnAllTargets&) const = default;
};
struct EndGame {
  bool operator==(const EndGame&) const = default;
};
struct EditTargetHealth {
  double value = 0.0;
  bool operator==(const EditTargetHealth&) const = default;
};
struct EditTargetSize {
  float value = 0.0f;
  bool operator==(const EditTargetSize&) const = default;
};
struct EditTargetSpeed {
  float value = 0.0f;
  bool operator==(const EditTargetSpeed&) const = default;
};
struct EditTargetAcceleration {
  float value = 0.0f;
  bool operator==(const EditTargetAcceleration&) const = default;
};
struct EditTargetLifetime {
  double value = 0.0;
  bool operator==(const EditTargetLifetime&) const = default;
};
// Added to each spawner's target count as a wrapping 32-bit sum.
struct EditMaxTargets {
  // Wrapping lets an unsigned value lower the count: 4294967295 acts as -1, turning 5 into 4.
  std::uint32_t value = 0;
  bool operator==(const EditMaxTargets&) const = default;
};
struct EditSpawnDistance {
  float value = 0.0f;
  bool operator==(const EditSpawnDistance&) const = default;
};
struct SetSpawnDistance {
  // Nothing here enforces that least is not above greatest.
  float least = 0.0f;
  float greatest = 0.0f;
  bool operator==(const SetSpawnDistance&) const = default;
};

// One action of a fired rule; drill play also receives it as an event.
struct ScriptAction : std::variant<DespawnAllTargets, EndGame, EditTargetHealth, EditTargetSize,
                                   EditTargetSpeed, EditTargetAcceleration, EditTargetLifetime,
                                   EditMaxTargets, EditSpawnDistance, SetSpawnDistance> {
  using variant::variant;
  bool operator==(const ScriptAction&) const = default;
};

struct ScriptRule {
  // Left unset, this is a Hit with n = 0, not an empty event.
  ScriptEvent event;
  // May be empty; order counts when two rules are compared.
  std::vector<ScriptAction> actions;
  // How many times the rule may fire in one drill; 0: without limit.
  std::uint32_t repetition = 0;

  bool operator==(const ScriptRule&) const = default;
};

// ---- Field tables ----

inline constexpr std::string_view action_module = "qv_config::game_config::action";

constexpr auto describe(meta::Of<ScriptEvent>) {
  using namespace meta;
  // The quoted names are separate from the C++ names, so renaming a struct leaves them unchanged,
  // while editing a string changes the reflected name. Payload members are given by pointer
  // without a name.
  return tagged<ScriptEvent>(
      action_module, "ScriptEvent", adjacent("type", "value"), tuple_variant<Hit>("Hit", &Hit::n),
      tuple_variant<Miss>("Miss", &Miss::n), tuple_variant<Shot>("Shot", &Shot::n),
      tuple_variant<Kill>("Kill", &Kill::n),
      tuple_variant<PercentageTime>("PercentageTime", &PercentageTime::fraction),
      tuple_variant<AbsoluteTime>("AbsoluteTime", &AbsoluteTime::seconds),
      unit_variant<ClipEmpty>("ClipEmpty"), tuple_variant<Spawn>("Spawn", &Spawn::n));
}

constexpr auto describe(meta::Of<ScriptAction>) {
  using namespace meta;
  // Alternatives follow the variant's order. SetSpawnDistance has two unnamed members, so only
  // their position tells least from greatest; swapping them would exchange the two values.
  return tagged<ScriptAction>(
      action_module, "ScriptAction", adjacent("type", "value"),
      unit_variant<DespawnAllTargets>("DespawnAllTargets"), unit_variant<EndGame>("EndGame"),
      tuple_variant<EditTargetHealth>("EditTargetHealth", &EditTargetHealth::value),
      tuple_variant<EditTargetSize>("EditTargetSize", &EditTargetSize::value),
      tuple_variant<EditTargetSpeed>("EditTargetSpeed", &EditTargetSpeed::value),
      tuple_variant<EditTargetAcceleration>("EditTargetAcceleration",
                                            &EditTargetAcceleration::value),
      tuple_variant<EditTargetLifetime>("EditTargetLifetime", &EditTargetLifetime::value),
      tuple_variant<EditMaxTargets>("EditMaxTargets", &EditMaxTargets::value),
      tuple_variant<EditSpawnDistance>("EditSpawnDistance", &EditSpawnDistance::value),
      tuple_variant<SetSpawnDistance>("SetSpawnDistance", &SetSpawnDistance::least,
                                      &SetSpawnDistance::greatest));
}

constexpr auto describe(meta::Of<ScriptRule>) {
  using namespace meta;
  // Unlike the payloads above, these members carry names, which must stay as they are for data
  // that uses them.
  return record<ScriptRule>(action_module, "ScriptRule", field("event", &ScriptRule::event),
                            field("actions", &ScriptRule::actions),
                            field("repetition", &ScriptRule::repetition));
}

}  // namespace qv_config::game_config::action
