/*
 * Pins the JSON text written for drills, character by character. Whole built-in drills are
 * compared with golden files, while smaller cases build a record, change some members and compare
 * the text of the record or of one member picked out by top_member. Most records start from a
 * built-in drill, so members left alone in a case show that drill's values, and changing a default
 * can alter the expected texts here as well as the golden files. Numbers without a JSON form, NaN
 * and infinity, are expected as null throughout.
 */
#include "qv_test/source_root.hpp"
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "json_member.hpp"
#include "qv_config/game_config/game_config.hpp"
#include "qv_config/json_io.hpp"
#include "qv_test/numbers.hpp"

namespace qv_config::game_config {
namespace {

using qv_test::inf;
using qv_test::inf_f;
using qv_test::nan;
using qv_test::nan_f;

using testing::top_member;

std::string golden(const std::string& name) {
  // Binary mode keeps line endings as stored, since the comparison is exact.
  std::ifstream in(std::string(qv_test::source_root()) + "/tests/qv_config/golden/" + name,
                   std::ios::binary);
  // An ASSERT cannot be used in a function that returns a value. If the file can't be opened, the
  // failure is recorded here and an empty string goes back, so the caller's comparison normally
  // fails as well.
  EXPECT_TRUE(in) << name;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(DrillJson, BuiltInDrillsMatchTheirGoldenText) {
  // Serialises a freshly built drill, so a changed default value, member order or number format
  // shows up as a difference from the stored text.
  EXPECT_EQ(serialize_game_settings(GameSettings{}), golden("default_drill.json"));
  EXPECT_EQ(serialize_game_settings(GameSettings::tracking()), golden("tracking_drill.json"));
}

TEST(DrillJson, SettingsPageGetsNullWithoutADrill) {
  // A null pointer is valid input and means that there is no drill; the result is the JSON literal
  // null, not an empty string.
  EXPECT_EQ(game_settings_json(nullptr), "null");
  const GameSettings drill;
  EXPECT_EQ(game_settings_json(&drill), serialize_game_settings(drill));
}

TEST(DrillJson, SpawningModeIsNeverWritten) {
  GameSettings drill;
  // Differs from the default drill's MultiSpawnArea, yet the text must stay the default one. Two
  // drills that differ only in this member therefore have the same JSON.
  drill.spawning_mode = target::TargetSpawningMode::RandomInSpawnArea2D;
  EXPECT_EQ(serialize_game_settings(drill), golden("default_drill.json"));
}

// Holds finished texts, so one table can mix records of different types.
struct TextCase {
  const char* name;
  std::string written;
  std::string expected;
};

void expect_texts(const std::vector<TextCase>& cases) {
  for (const auto& c : cases) {
    // Does not stop at a mismatch, so one run reports all the differing cases by name.
    EXPECT_EQ(c.written, c.expected) << c.name;
  }
}

TEST(DrillJson, MembersOfTheDrillRecord) {
  GameSettings drill;
  // The largest 64-bit value is far above 2^53, where doubles stop holding each integer, so it
  // must be written as an integer to keep its last digits.
  drill.meta.id = std::numeric_limits<std::uint64_t>::max();
  // The quote and the newline have to come out as two-character escapes; the raw strings below
  // contain the backslashes literally.
  drill.meta.name = "say \"hi\"\nnow";
  drill.objective = ObjectiveKind::AverageKillTime;
  drill.duration = nan;
  // Infinity becomes null, the same text that an unset optional gets, as minimum_critical_hits
  // shows below. The text alone cannot tell the two apart.
  drill.min_fov = inf_f;
  drill.max_fov = 90.5f;
  drill.fov_type = FovType::Horizontal4By3;
  drill.return_to_centre = glm::vec3(1.0f, -2.5f, 0.1f);
  // Filled by position, in the order the members are written. The seven numbers are all different,
  // so two swapped members would show in the text.
  drill.movement = PlayerMovementConfig{9.81f, 7.5f, 4.0f, 6.0f, 10.0f, 1.0f, 1.8f};
  drill.requirements = DrillRequirements{10, std::nullopt, 0.75f, 1.5};
  const std::string text = serialize_game_settings(drill);
  // Each text from top_member includes the key, so the expectations pin the member's name along
  // with its value.
  expect_texts({
      {"meta", top_member(text, "meta"),
       R"("meta":{"id":18446744073709551615,"name":"say \"hi\"\nnow","description":""})"},
      {"objective", top_member(text, "objective"), R"("objective":"AverageKillTime")"},
      {"duration", top_member(text, "duration"), R"("duration":null)"},
      {"min_fov", top_member(text, "min_fov"), R"("min_fov":null)"},
      {"max_fov", top_member(text, "max_fov"), R"("max_fov":90.5)"},
      {"fov_type", top_member(text, "fov_type"), R"("fov_type":"h4:3")"},
      {"return_to_centre", top_member(text, "return_to_centre"),
       R"("return_to_centre":[1.0,-2.5,0.1])"},
      {"movement", top_member(text, "movement"),
       R"("movement":{"gravity":9.81,"walk_speed":7.5,"jump_speed":4.0,"friction":6.0,)"
       R"("acceleration":10.0,"air_acceleration":1.0,"height":1.8})"},
      {"requirements", top_member(text, "requirements"),
       R"("requirements":{"minimum_kills":10,"minimum_critical_hits":null,)"
       R"("minimum_accuracy":0.75,"maximum_average_kill_time":1.5})"},
  });
}

TEST(DrillJson, TargetRecords) {
  using namespace target;
  // Copies the default drill's first target, which is where the size range of 0.7 to 0.7 below
  // comes from.
  TargetConfig kind = GameSettings{}.targets[0];
  kind.movement = 0;
  kind.health = nan;
  kind.lifetime = inf;
  kind.collider = true;
  // Two tagging styles nest here: the model puts its content under "value", while the shape keeps
  // its width beside its own "type". A cube has no members and is written as its tag alone.
  kind.model = ShapeModel{Capsule{0.5f}};
  expect_texts({
      {"capsule target", json::to_string(kind),
       R"({"movement":0,"size":{"type":"UniformRandom","value":[0.7,0.7]},"health":null,)"
       R"("health_regeneration":0.0,"lifetime":null,"collider":true,)"
       R"("model":{"type":"Shape","value":{"type":"Capsule","width":0.5}}})"},
      {"capsule of NaN width", json::to_string(TargetModel{ShapeModel{Capsule{nan_f}}}),
       R"({"type":"Shape","value":{"type":"Capsule","width":null}})"},
      {"cube", json::to_string(TargetModel{ShapeModel{Cube{}}}),
       R"({"type":"Shape","value":{"type":"Cube"}})"},
      {"glTF model", json::to_string(TargetModel{GltfModel{"models/target.glb#Scene0"}}),
       R"({"type":"Gltf","value":{"url":"models/target.glb#Scene0"}})"},
  });
  GameSettings empty;
  // An empty list is still written, as [], and the key is not dropped.
  empty.targets.clear();
  EXPECT_EQ(top_member(serialize_game_settings(empty), "targets"), R"("targets":[])");
}

TEST(DrillJson, MovementRecords) {
  using namespace target;
  // Copies the pattern out of a temporary drill, so the edits below touch nothing shared. std::get
  // throws if the first movement is of another kind. Speed, the wall-hit flag and the x and z axes
  // keep the tracking drill's values in the expected text.
  IndependentXYZ pattern = std::get<IndependentXYZ>(GameSettings::tracking().target_movement[0]);
  pattern.acceleration = inf_f;
  // Only the NaN component turns into null; its neighbours keep their numbers and the array keeps
  // its length.
  pattern.directional_randomness = {0.25f, nan_f, 1.0f};
  pattern.y = Bounce{9.81f, rand::F32Generator::uniform(1.0f, 2.0f)};
  pattern.jump = JumpConfig{rand::F64Generator::uniform(0.5, 1.5),
                            rand::F32Generator::uniform(3.0f, 3.0f), 20.0f, 0.5f};
  // Axes are a bit set written as letters: 7 has three bits set and gives XYZ, while 3, used
  // further down, has the two lowest and gives XY.
  pattern.timers = {
      MovementTimer{RandomizeAcceleration{axes::Axes{7}}, rand::F64Generator::uniform(1.0, 2.0)}};
  expect_texts({
      {"pattern", json::to_string(TargetMovementConfig{pattern}),
       R"({"type":"IndependentXYZ","speed":{"type":"UniformRandom","value":[7.5,7.5]},)"
       R"("acceleration":null,"directional_randomness":[0.25,null,1.0],)"
       R"("reset_timer_on_wall_hit":true,"x":{"type":"Turning","acceleration":1.0},)"
       R"("y":{"type":"Bounce","gravity":9.81,"impulse":{"type":"UniformRandom","value":[1.0,2.0]}},)"
       R"("z":{"type":"Turning","acceleration":0.0},)"
       R"("jump":{"interval":{"type":"UniformRandom","value":[0.5,1.5]},)"
       R"("impulse":{"type":"UniformRandom","value":[3.0,3.0]},"gravity":20.0,)"
       R"("acceleration_multiplier":0.5},)"
       R"("timers":[{"action":{"type":"RandomizeAcceleration","value":"XYZ"},)"
       R"("interval":{"type":"UniformRandom","value":[1.0,2.0]}}]})"},
      {"turn on X and Y", json::to_string(TargetMovementAction{Turn{axes::Axes{3}}}),
       R"({"type":"Turn","value":"XY"})"},
  });
  // An unset jump is written as null and an empty timer list as [], so both keys remain present.
  pattern.jump.reset();
  pattern.timers.clear();
  const std::string text = json::to_string(TargetMovementConfig{pattern});
  EXPECT_EQ(top_member(text, "jump"), R"("jump":null)");
  EXPECT_EQ(top_member(text, "timers"), R"("timers":[])");
}

TEST(DrillJson, SpawnerRecords) {
  using namespace target;
  // Members not set below, max_targets 6 and targets [0], come from the default drill's first
  // spawner.
  SpawnerConfig spawner = GameSettings{}.target_spawning[0];
  spawner.time_between_targets = 0.25;
  spawner.target_schedule = ScheduleType::LeastActive;
  spawner.volume_schedule = ScheduleType::UniformRandom;
  // Covers a reference with a movement index and one without; the latter writes null and keeps the
  // key.
  spawner.volumes = {VolumeRef{0, 1}, VolumeRef{1, std::nullopt}};
  spawner.first_volume = VolumeRef{1, 0};
  spawner.relative_spawn =
      RelativeSpawn{RelativeSpawnDirection::RandomDirection, RelativeSpawnDirection::None,
                    RelativeSpawnDirection::OscillateStartingNegative};
  // The minimum is unset and the maximum infinite, and both are expected as null.
  spawner.distance_from_targets_min.reset();
  spawner.distance_from_targets_max = inf_f;
  spawner.grounded = true;
  expect_texts({
      {"spawner", json::to_string(spawner),
       R"({"max_targets":6,"time_between_targets":0.25,"target_schedule":"LeastActive",)"
       R"("targets":[0],"volume_schedule":"UniformRandom",)"
       R"("volumes":[{"index":0,"movement_index":1},{"index":1,"movement_index":null}],)"
       R"("first_volume":{"index":1,"movement_index":0},)"
       R"("relative_spawn":{"x":"RandomDirection","y":"None","z":"OscillateStartingNegative"},)"
       R"("distance_from_targets_min":null,"distance_from_targets_max":null,"grounded":true})"},
  });
}

TEST(DrillJson, LevelRecords) {
  using namespace level;
  // Boxes and points put a bare array under "value", while the glTF map and the cuboid put an
  // object there. glm::quat takes w first, but the JSON order is x, y, z, w: quat(1, 0, NaN, 0) is
  // written as [0.0,null,0.0,1.0]. Negative zero keeps its sign.
  expect_texts({
      {"box room", json::to_string(MapConfig{BoxMap{{32.0f, 18.0f, 25.0f}}}),
       R"({"type":"BoxMap","value":[32.0,18.0,25.0]})"},
      {"glTF map", json::to_string(MapConfig{GltfMap{"maps/arena.glb", true}}),
       R"({"type":"GltfMap","value":{"url":"maps/arena.glb","custom_textures":true}})"},
      {"point", json::to_string(Volume{PointVolume{{1.0f, 2.0f, 3.0f}}}),
       R"({"type":"Point","value":[1.0,2.0,3.0]})"},
      {"cuboid with a NaN in its rotation",
       json::to_string(Volume{CuboidVolume{
           {0.0f, -0.0f, 1e-7f}, {2.0f, 2.0f, 2.0f}, glm::quat(1.0f, 0.0f, nan_f, 0.0f)}}),
       R"({"type":"Cuboid","value":{"center":[0.0,-0.0,1e-7],"size":[2.0,2.0,2.0],)"
       R"("rotation":[0.0,null,0.0,1.0]}})"},
  });
}

TEST(DrillJson, ScriptRecords) {
  using namespace action;
  // Events and actions without content, such as ClipEmpty and EndGame, have no "value" key at all,
  // whereas an empty action list is written as []. 4294967295 is the largest 32-bit unsigned value
  // and must not turn negative. An action with two numbers writes them as one array, in which NaN
  // becomes null.
  expect_texts({
      {"clip empty ends the game", json::to_string(ScriptRule{ClipEmpty{}, {EndGame{}}, 1}),
       R"({"event":{"type":"ClipEmpty"},"actions":[{"type":"EndGame"}],"repetition":1})"},
      {"no actions", json::to_string(ScriptRule{Hit{3}, {}, 2}),
       R"({"event":{"type":"Hit","value":3},"actions":[],"repetition":2})"},
      {"events",
       json::to_string(std::vector<ScriptEvent>{Miss{1}, Shot{2}, Kill{4}, PercentageTime{0.25},
                                                AbsoluteTime{10.0}, Spawn{5}}),
       R"([{"type":"Miss","value":1},{"type":"Shot","value":2},{"type":"Kill","value":4},)"
       R"({"type":"PercentageTime","value":0.25},{"type":"AbsoluteTime","value":10.0},)"
       R"({"type":"Spawn","value":5}])"},
      // The 32-bit contents are written at their own width: 0.1, not 0.10000000149011612.
      {"actions",
       json::to_string(std::vector<ScriptAction>{
           DespawnAllTargets{}, EditTargetHealth{0.1}, EditTargetSize{0.1f}, EditTargetSpeed{-1.5f},
           EditTargetAcceleration{2.0f}, EditTargetLifetime{-0.5}, EditMaxTargets{4294967295u},
           EditSpawnDistance{0.3f}, SetSpawnDistance{5.0f, nan_f}}),
       R"([{"type":"DespawnAllTargets"},{"type":"EditTargetHealth","value":0.1},)"
       R"({"type":"EditTargetSize","value":0.1},{"type":"EditTargetSpeed","value":-1.5},)"
       R"({"type":"EditTargetAcceleration","value":2.0},)"
       R"({"type":"EditTargetLifetime","value":-0.5},)"
       R"({"type":"EditMaxTargets","value":4294967295},)"
       R"({"type":"EditSpawnDistance","value":0.3},{"type":"SetSpawnDistance","value":[5.0,null]}])"},
  });
}

}  // namespace
}  // namespace qv_config::game_config
