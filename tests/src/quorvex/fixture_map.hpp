#pragma once
// The level of the drills the fake web services hand out: the level tests' fixture map, served
// where the program asks for a drill's "DefaultRoom" map.

#include <fstream>
#include <sstream>
#include <string>

#include "qv_test/test_server.hpp"

inline void serve_fixture_map(qv_test::TestServer& server) {
    std::ifstream in(QV_MAP_FIXTURE, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    server.page("/3dGame/assets/scenes/DefaultRoom.glb", bytes.str(), "model/gltf-binary");
}
