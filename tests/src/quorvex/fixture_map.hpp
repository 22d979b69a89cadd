#pragma once
// The level of the drills the fake web services hand out: the level tests' fixture map, served
// where the program asks for a drill's "DefaultRoom" map.

#include <httplib.h>

#include <fstream>
#include <sstream>

inline void serve_fixture_map(httplib::Server& server) {
    server.Get("/3dGame/assets/scenes/DefaultRoom.glb", [](const httplib::Request&, httplib::Response& res) {
        std::ifstream in(QV_MAP_FIXTURE, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        res.set_content(bytes.str(), "model/gltf-binary");
    });
}
