#pragma once
// The level of the drills the fake web services hand out: the level tests' fixture map, served
// where the program asks for a drill's "DefaultRoom" map.

#include <httplib.h>

#include <fstream>
#include <sstream>
#include <string>

inline constexpr const char* fixture_map_path = "/3dGame/assets/scenes/DefaultRoom.glb";

inline std::string fixture_map_bytes() {
    std::ifstream in(QV_MAP_FIXTURE, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline void serve_fixture_map(httplib::Server& server) {
    server.Get(fixture_map_path, [](const httplib::Request&, httplib::Response& res) {
        res.set_content(fixture_map_bytes(), "model/gltf-binary");
    });
}
