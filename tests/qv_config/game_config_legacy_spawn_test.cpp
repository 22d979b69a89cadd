/*
 * Checks how spawn settings in an older document format are mapped to current ones. document()
 * parses each JSON text, and the value goes either to read_legacy_spawn_mode, which picks a
 * spawning mode and has an answer for each input tried, or to convert_legacy_spawn_mode, which
 * derives a spawn rule per axis and can fail. The two are called independently here.
 */
#include <gtest/gtest.h>

#include <string>

#include "qv_config/game_config/target.hpp"
#include "qv_config/json.hpp"

namespace qv_config::game_config::target {
namespace {

json::Value document(const std::string& text) {
  auto parsed = json::parse(text);
  // Records a bad text without stopping, because the function has to return a value; the caller
  // then goes on with a default Value.
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed ? *parsed : json::Value{};
}

TEST(ReadLegacySpawnMode, ByTheDocumentsSpawnSettings) {
  using M = TargetSpawningMode;
  const struct {
    const char* document;
    M mode;
  } cases[] = {
      {R"({})", M::FixedLocations},
      {R"({"spawn_mode":null})", M::FixedLocations},
      {R"({"spawn_mode":7})", M::FixedLocations},
      {R"([1,2])", M::FixedLocations},
      {R"({"spawn_mode":"Original"})", M::FixedLocations},
      {R"({"spawn_mode":"Peripheral"})", M::Peripheral},
      {R"({"spawn_mode":"Ladder"})", M::RelativePositions},
      {R"({"spawn_mode":"Oscillation"})", M::RelativePositions},
      {R"({"spawn_mode":"180"})", M::Spawn180},
      {R"({"spawn_mode":"MultiArea"})", M::MultiSpawnArea},
      {R"({"spawn_mode":"AlternatingAreas"})", M::AlternatingSpawnArea},
      {R"({"spawn_mode":"Random3D"})", M::RandomInSpawnArea},
      {R"({"spawn_mode":"random"})", M::RandomInSpawnArea2D},
      {R"({"spawn_mode":"Something new"})", M::RandomInSpawnArea2D},
      {R"({"spawn_mode":"Random","num_targets":3})", M::RandomInSpawnArea2D},
      {R"({"spawn_mode":"Random","num_targets":3,"position_mode":"Random"})",
       M::RandomInSpawnArea2D},
      {R"({"spawn_mode":"Random","num_targets":3,"position_mode":4})", M::RandomInSpawnArea2D},
      {R"({"spawn_mode":"Random","num_targets":5,"position_mode":"Vertical"})",
       M::RelativePositions},
      {R"({"spawn_mode":"Random","num_targets":2})", M::RelativePositions},
      {R"({"spawn_mode":"Random","num_targets":3.0})", M::RelativePositions},
      {R"({"spawn_mode":"Random","num_targets":3e0})", M::RelativePositions},
      {R"({"spawn_mode":"Random","num_targets":-3})", M::RelativePositions},
      {R"({"spawn_mode":"Random","num_targets":"3"})", M::RelativePositions},
      {R"({"spawn_mode":"Random"})", M::RelativePositions},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_legacy_spawn_mode(document(c.document)), c.mode) << c.document;
  }
}

TEST(ConvertLegacySpawnMode, RulesBySpawnAndPositionMode) {
  using D = RelativeSpawnDirection;
  const struct {
    const char* document;
    D x;
    D y;
  } cases[] = {
      {R"({"spawn_mode":"Ladder","position_mode":"Horizontal"})", D::StartRandomAndContinue,
       D::None},
      {R"({"spawn_mode":"Ladder","position_mode":"Vertical"})", D::None, D::StartRandomAndContinue},
      {R"({"spawn_mode":"Ladder","position_mode":"Sideways"})", D::StartRandomAndContinue,
       D::StartRandomRangeAndContinue},
      {R"({"spawn_mode":"Ladder","position_mode":"Diagonal"})", D::StartRandomAndContinue,
       D::StartRandomAndContinue},
      {R"({"spawn_mode":"Ladder","position_mode":"Upwards"})", D::StartRandomRangeAndContinue,
       D::StartRandomAndContinue},
      {R"({"spawn_mode":"Ladder"})", D::StartRandomRangeAndContinue,
       D::StartRandomRangeAndContinue},
      {R"({"spawn_mode":"Oscillation","position_mode":"Horizontal"})", D::OscillateStartingPositive,
       D::None},
      {R"({"spawn_mode":"Oscillation","position_mode":"Vertical"})", D::None,
       D::OscillateStartingPositive},
      {R"({"spawn_mode":"Random","num_targets":5,"position_mode":"Vertical"})", D::None,
       D::RandomDirection},
      {R"({"spawn_mode":"Random","position_mode":"Horizontal"})", D::RandomDirection, D::None},
      {R"({"position_mode":"Sideways"})", D::RandomDirection, D::RandomRange},
      {R"({"position_mode":"Diagonal"})", D::RandomDirection, D::RandomDirection},
      {R"({"position_mode":"Upwards"})", D::RandomRange, D::RandomDirection},
      {R"({"position_mode":12})", D::RandomRange, D::RandomRange},
      {R"("not an object")", D::RandomRange, D::RandomRange},
  };
  for (const auto& c : cases) {
    const auto rules = convert_legacy_spawn_mode(document(c.document));
    ASSERT_TRUE(rules.has_value()) << c.document;
    // The third axis is None in all of these cases.
    EXPECT_EQ(*rules, (RelativeSpawn{c.x, c.y, D::None})) << c.document;
  }
}

TEST(ConvertLegacySpawnMode, CombinationsWithoutRulesFail) {
  // Oscillation has no range variant, so it fails without a position mode, where Ladder succeeds.
  // An unknown string is an error, although a number in its place is not, and lower-case
  // "horizontal" is unknown.
  for (const char* text : {
           R"({"spawn_mode":"Oscillation"})",
           R"({"spawn_mode":"Oscillation","position_mode":"Diagonal"})",
           R"({"spawn_mode":"Ladder","position_mode":"horizontal"})",
           R"({"position_mode":"Circle"})",
       }) {
    const auto rules = convert_legacy_spawn_mode(document(text));
    ASSERT_FALSE(rules.has_value()) << text;
    EXPECT_EQ(rules.error().message, "Invalid spawn position mode");
  }
}

}  // namespace
}  // namespace qv_config::game_config::target
