/*
 * Checks how asset path text is split into source, path and label, and how the extension and the
 * settings file name are derived from a path. The tests are tables, and a failing row names its
 * text.
 */
#include <gtest/gtest.h>

#include "engine/asset/asset_path.hpp"

using engine::asset::AssetPath;
using engine::asset::meta_path_for;

TEST(AssetPath, ParsesSourcePathAndLabel)
{
    struct Case {
        const char* text;
        std::optional<std::string> source;
        std::string path;
        std::optional<std::string> label;
    };
    const Case cases[] = {
        {"images/logo.png", std::nullopt, "images/logo.png", std::nullopt},
        {"meshes/arms.glb#Scene0", std::nullopt, "meshes/arms.glb", "Scene0"},
        {"https://HOST/models/target.glb#Scene0", "https", "HOST/models/target.glb", "Scene0"},
        {"http://127.0.0.1:8080/a/b.ogg", "http", "127.0.0.1:8080/a/b.ogg", std::nullopt},
        {"embedded://x.png?q=1", "embedded", "x.png?q=1", std::nullopt},
    };
    // A query such as "?q=1" and a host with its port stay in the path. to_string() has to give
    // back the exact input.
    for (const auto& c : cases) {
        auto parsed = AssetPath::parse(c.text);
        ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
        EXPECT_EQ(parsed->source(), c.source) << c.text;
        EXPECT_EQ(parsed->path(), c.path) << c.text;
        EXPECT_EQ(parsed->label(), c.label) << c.text;
        EXPECT_EQ(parsed->to_string(), c.text);
    }
}

// In order, the texts lack everything, the source, the label, the path, and again the path.
TEST(AssetPath, RejectsEmptyParts)
{
    for (const char* text : {"", "://x.png", "x.png#", "https://", "#Scene0"})
        EXPECT_FALSE(AssetPath::parse(text)) << text;
}

// The extension is what follows the last dot of the file name, in lower case; a leading dot or a
// dot in a directory does not count. The meta path keeps the case, and without an extension it
// gets two dots, as in "models/target..meta".
TEST(AssetPath, ExtensionAndMetaPath)
{
    struct Case {
        const char* path;
        const char* extension;
        const char* meta;
    };
    const Case cases[] = {
        {"models/target.glb", "glb", "models/target.glb.meta"},
        {"models/target.tar.gz", "gz", "models/target.tar.gz.meta"},
        {"models/target", "", "models/target..meta"},
        {".config", "", ".config..meta"},
        {"dir.d/file", "", "dir.d/file..meta"},
        {"IMG/Logo.PNG", "png", "IMG/Logo.PNG.meta"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AssetPath(std::nullopt, c.path).extension(), c.extension) << c.path;
        EXPECT_EQ(meta_path_for(c.path), c.meta) << c.path;
    }
}
