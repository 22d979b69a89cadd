/*
 * Checks weighted lists before they are sampled and replaces one whose weights cannot be drawn
 * from with a corrected copy.
 */
#include "quorvex/game/target/draw.hpp"

#include <cmath>
#include <variant>

#include "engine/log/log.hpp"

namespace quorvex::game::target::draw {

namespace {

template <class G, class T>
G usable_list(const G& generator, std::string_view what) {
    const auto* list = std::get_if<qv_config::rand::WeightedRandom<T>>(&generator);
    // Other kinds of generator and empty lists pass through unchanged.
    if (!list || list->entries.empty()) return generator;
    double sum = 0.0;
    bool usable = true;
    for (const auto& [value, weight] : list->entries) {
        if (std::isfinite(weight) && weight >= 0.0) {
            sum += weight;
        } else {
            usable = false;
        }
    }
    // The sum is tested as well: weights that are each finite can still add up to infinity.
    if (usable && sum > 0.0 && std::isfinite(sum)) return generator;
    QV_LOG_WARN("The weights of the drill's {} cannot be drawn from; unusable weights count as 0", what);
    qv_config::rand::WeightedRandom<T> fixed = *list;
    double kept = 0.0;
    for (auto& [value, weight] : fixed.entries) {
        if (!(std::isfinite(weight) && weight >= 0.0)) weight = 0.0;
        kept += weight;
    }
    // Negative and non-finite weights are 0 by now: (-1, NaN, 3) becomes (0, 0, 3) and is kept. If
    // the total is still no use, as with (0, 0), the first entry gets all the weight: (1, 0).
    if (!(kept > 0.0 && std::isfinite(kept))) {
        for (auto& [value, weight] : fixed.entries) weight = 0.0;
        fixed.entries.front().second = 1.0;
    }
    return G(std::move(fixed));
}

}  // namespace

qv_config::rand::F32Generator usable(const qv_config::rand::F32Generator& generator, std::string_view what) {
    return usable_list<qv_config::rand::F32Generator, float>(generator, what);
}

qv_config::rand::F64Generator usable(const qv_config::rand::F64Generator& generator, std::string_view what) {
    return usable_list<qv_config::rand::F64Generator, double>(generator, what);
}

}  // namespace quorvex::game::target::draw
