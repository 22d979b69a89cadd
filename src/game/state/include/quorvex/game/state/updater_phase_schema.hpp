#pragma once
// The updater phase's shape for the configuration library's readers, which read it in the
// updater's status messages by the same rules as every other unit enumeration there.

#include "engine/reflect/schema.hpp"
#include "quorvex/game/state/states.hpp"

namespace quorvex::game::state {

constexpr auto describe(engine::reflect::schema::Of<UpdaterPhase>) {
    using namespace engine::reflect::schema;
    using P = UpdaterPhase;
    return enumeration<P>("quorvex::game::state", "UpdaterPhase",
                          unit("CheckingForUpdates", P::CheckingForUpdates), unit("Updating", P::Updating),
                          unit("Updated", P::Updated), unit("FailedToCheck", P::FailedToCheck),
                          unit("FailedToDownload", P::FailedToDownload), unit("NoUpdate", P::NoUpdate));
}

}  // namespace quorvex::game::state
