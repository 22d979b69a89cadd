// The cost of converting a typical drill document against parsing the same text with the JSON
// library: the conversion (which parses the embedded configuration itself) should stay within
// three times the parse.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "qv_config/game_config/compat/drill.hpp"
#include "qv_config/json.hpp"

namespace {

using namespace qv_config;

// A drill as the web service serves it: flat members and a configuration with a weapon, a
// camera, a movement pattern and scripted rules.
std::string document_text() {
  // The configuration stays text because the document carries it as a JSON string inside JSON. The
  // adjacent raw literals are joined by the compiler with nothing between them, so a piece may end
  // in the middle of an object, but its comma has to be inside one of the pieces.
  const std::string config = R"({"movement":{"friction":8,"acceleration":12,"minSpeed":2,"maxSpeed":4,)"
      R"("pattern":"Independent_XYZ","x":{"acceleration":1,"minTurnFreq":0.5,"maxTurnFreq":1.5},)"
      R"("y":{"acceleration":0.5,"minTurnFreq":0.5,"maxTurnFreq":1.5},"z":{"acceleration":0.25,)"
      R"("minTurnFreq":0.5,"maxTurnFreq":1.5},"jump":{"minJumpFreq":1,"maxJumpFreq":2,"minImpulse":3,)"
      R"("maxImpulse":4,"gravity":9.81,"accelerationMultiplier":0.5}},"target":{"minSize":0.5,"maxSize":1.5},)"
      R"("spawn":{"spawnOrder":"random"},"camera":{"fovMin":80,"fovMax":110,"fovType":"h"},)"
      R"("weapon":{"damage":25,"damageFallOff":[{"type":"linear","time":0,"value":1},)"
      R"({"type":"linear","time":30,"value":0.5}],"ads":{"zoomAmount":2,"zoomDuration":0.2,)"
      R"("zoomType":"fov_focal","adsControlMode":"hold","adsSpeedModifier":0.5,"adsFireRateModifier":0.75,)"
      R"("adsFiringInaccuracy":0.1,"adsWalkingInaccuracy":0.2,"adsRunningInaccuracy":0.3,"adsRecoilScale":0.4},)"
      R"("spread":{"spreadMin":0.2,"spreadMax":1.5,"spreadDecaySpeed":1.8,"spreadIncrement":0.2,)"
      R"("walkingInaccuracy":2,"runningInaccuracy":8},"recoil":{"sprayPattern":[[0,0.1],[0,0.2],[0.1,0.3],)"
      R"([0.1,0.4],[-0.1,0.5]],"recoilResetTime":0.5,"recoilMaxDecaySpeed":30,"recoilTracking":0.5,)"
      R"("extraViewPunch":1.5}},"conditionalActions":[{"condition":"hits","value":5,"actions":)"
      R"([{"action":"incrementTargetSpeed","params":[0.5]}],"repeatNumber":4},{"condition":)"
      R"("percentageTime","value":0.5,"actions":[{"action":"setSpawnDist","params":[[2,10]]}],"recurring":true}]})";
  // The members deliver numbers in two forms, plain ones and ones inside strings such as "2.5" for
  // position_min_dist, so the conversion meets both.
  nlohmann::json document = nlohmann::json::parse(R"({
    "id": 5261, "name": "Sixshot Tracking", "game_type_description": "<p>Track six targets.</p>",
    "duration": 60, "primary_metric": "targets_destroyed", "shots_per_target": 3,
    "spawn_mode": "Random3D", "num_targets": 3, "time_between_targets": 0.25,
    "position_min_dist": "2.5", "position_max_dist": "10", "target_grounded": 0,
    "target_size": 1, "target_health": 100, "health_regenerate_rate": 0,
    "target_lifetime": 4, "target_model": "Target_Sphere", "turn_frame_frequency": 60,
    "weapon_fire_rate": 100, "weapon_automatic": 1, "crit_dmg_multiplier": "2",
    "clip_size": 30, "clip_reload_time": 1500, "clip_decrement_on_hit": 1, "clip_reload_on_death": 0,
    "level_model": "DefaultRoom", "level_custom_textures": 0, "player_movement_speed": 5,
    "adapt_for_fov": 103, "player_start_x_offset": 0, "player_start_y_offset": 0,
    "player_start_z_offset": 2, "return_to_centre": 1, "targets_destroyed_score": 40,
    "accuracy_score": 0.6, "crit_hit_score": 0, "time_destroy_score": 0
  })");
  // Assigning a std::string makes this member a JSON string, not an object. dump() then escapes
  // its quotes and writes the outer document without the line breaks above.
  document["config"] = config;
  return document.dump();
}

// The yardstick for the conversion. The library parses the outer document only: config comes out
// as one long string whose contents are not parsed.
void BM_ParseWithJsonLibrary(benchmark::State& state) {
  const std::string text = document_text();
  for (auto _ : state) {
    auto parsed = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(parsed);
  }
  // Iterations times the text length is the total number of bytes parsed, from which the benchmark
  // library derives a rate per second.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseWithJsonLibrary);

// Times the conversion without the outer parse, which happens once before the loop; the parse of
// the embedded configuration is inside the measured time.
void BM_ConvertLegacyDrill(benchmark::State& state) {
  // This text was written by dump(), so it is well-formed whatever the configuration literal
  // holds. A typo in that literal would pass here and first matter in the conversion.
  const json::Value document = *json::parse(document_text());
  for (auto _ : state) {
    auto drill = game_config::compat::convert_legacy_drill(document);
    // Reports the run as an error, so that the time of a conversion that gave up early is not read
    // as a result.
    if (!drill) state.SkipWithError(drill.error().message.c_str());
    benchmark::DoNotOptimize(drill);
  }
}
BENCHMARK(BM_ConvertLegacyDrill);

// The whole road of a message: the document text into the value tree, then the conversion.
void BM_ParseAndConvertLegacyDrill(benchmark::State& state) {
  const std::string text = document_text();
  for (auto _ : state) {
    // The parsed tree is a temporary that lives until the end of this statement, long enough for
    // the conversion to read it. Building and freeing it both count, unlike in the benchmark
    // above, which reuses one tree.
    auto drill = game_config::compat::convert_legacy_drill(*json::parse(text));
    benchmark::DoNotOptimize(drill);
  }
}
BENCHMARK(BM_ParseAndConvertLegacyDrill);

}  // namespace
