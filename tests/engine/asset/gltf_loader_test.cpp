// Documents that would crash or mislead the glTF library end as load errors before it sees them
// or from inside it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <tiny_gltf.h>

#include "engine/asset/loaders.hpp"

using namespace engine::asset;

namespace {

// The least significant byte goes first, the order the binary container uses: 76 is written as 4C
// 00 00 00 in hex.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(std::uint8_t(v >> (8 * i)));
}

// A binary document; `bin_length` is what the binary chunk's header claims, the real bytes follow.
std::vector<std::uint8_t> glb(std::string json, const std::vector<std::uint8_t>& bin, std::uint32_t bin_length)
{
    // A chunk has to end on a four-byte boundary and JSON is padded with spaces, so 75 bytes of
    // text become 76. `bin` gets no padding here; callers pass a multiple of four.
    while (json.size() % 4)
        json += ' ';
    std::vector<std::uint8_t> out(4 + 4);
    std::memcpy(out.data(), "glTF", 4);
    out[4] = 2;
    // The 20 is twelve bytes of file header and eight of the JSON chunk's header. The total comes
    // from the real bytes, not from `bin_length`, so a false claim stands in the binary chunk's
    // header alone.
    const std::size_t total = 20 + json.size() + (bin.empty() ? 0 : 8 + bin.size());
    put32(out, std::uint32_t(total));
    put32(out, std::uint32_t(json.size()));
    put32(out, 0x4E4F534A);
    out.insert(out.end(), json.begin(), json.end());
    if (!bin.empty()) {
        put32(out, bin_length);
        put32(out, 0x004E4942);
        out.insert(out.end(), bin.begin(), bin.end());
    }
    // Exactly as long as the file, so that a read past its end is caught.
    out.shrink_to_fit();
    return out;
}

std::vector<std::uint8_t> glb(std::string json, const std::vector<std::uint8_t>& bin)
{
    return glb(std::move(json), bin, std::uint32_t(bin.size()));
}

std::vector<std::uint8_t> text(const std::string& json) { return {json.begin(), json.end()}; }

std::string nested(int depth, const std::string& inner)
{
    return std::string(std::size_t(depth), '[') + inner + std::string(std::size_t(depth), ']');
}

// `extras` is pasted in unescaped and must be valid JSON by itself. It already sits three levels
// deep: the document, the node list and the node.
std::string with_extras(const std::string& extras)
{
    return R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],"nodes":[{"extras":)" + extras + "}]}";
}

// The outer brace stays open: whoever appends the remaining members also closes it.
constexpr const char* asset_header = R"({"asset":{"version":"2.0"},)";

} // namespace

TEST(GltfLoader, MalformedDocumentsAreLoadErrors)
{
    const std::vector<std::uint8_t> sixteen(16, 0);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool binary;
        const char* error;
    };
    // The claim of 24 is the 16 real bytes plus the 8 of the chunk's own header, and the buffer's
    // length repeats it so that the two agree. The image view starts at 2 to the 47th, far beyond
    // its 16-byte buffer.
    const Case cases[] = {
        {"empty buffer in a binary file", glb(std::string(asset_header) + R"("buffers":[{"byteLength":0}]})", sixteen),
         true, "invalid glTF: "},
        {"extras nested 20,000 deep", text(with_extras(nested(20000, "1"))), false,
         "invalid glTF: values are nested deeper than 128 levels"},
        {"extras nested 20,000 deep in a binary file", glb(with_extras(nested(20000, "1")), {}), true,
         "invalid glTF: values are nested deeper than 128 levels"},
        {"binary chunk claiming its own header", glb(std::string(asset_header) + R"("buffers":[{"byteLength":24}]})", sixteen, 24),
         true, "invalid glTF: the binary chunk does not fit in the file"},
        {"JSON chunk longer than the file", [] {
             auto bytes = glb(with_extras("1"), {});
             // Byte 12 is the low byte of the JSON chunk's length. The padded text is 76 bytes
             // long, so the claim becomes 80 without a carry, four more than the file holds.
             bytes[12] += 4;
             return bytes;
         }(),
         true, "invalid glTF: the JSON chunk does not fit in the file"},
        {"image view far past its buffer",
         glb(std::string(asset_header) +
                 R"("buffers":[{"byteLength":16}],"bufferViews":[{"buffer":0,"byteOffset":140737488355328,"byteLength":16}],)"
                 R"("images":[{"bufferView":0,"mimeType":"image/png"}]})",
             sixteen),
         true, "invalid glTF: image 0 reaches past its buffer"},
        // The reader's word quotes the document, whose texts may be as long as its sender likes.
        {"a buffer in a file of a 3,000-byte name",
         text(std::string(asset_header) + R"("buffers":[{"byteLength":4,"uri":")" + std::string(3000, 'u') +
              R"(.bin"}]})"),
         false, "invalid glTF: "},
    };
    for (const auto& c : cases) {
        auto document = parse_gltf(c.bytes, c.binary);
        ASSERT_FALSE(document) << c.name;
        // Searching backwards from position 0 can match only at the very start, so `error` is
        // compared as a prefix.
        EXPECT_EQ(document.error().rfind(c.error, 0), 0u) << c.name << ": " << document.error();
        EXPECT_LT(document.error().size(), 500u) << c.name << ": " << document.error();
    }
}

TEST(GltfLoader, WellFormedDocumentsLoadWithTheirData)
{
    // The chunk holds 12 bytes and the buffer declares 10: the last two are padding and must not
    // appear in the loaded data.
    std::vector<std::uint8_t> bin(12);
    for (std::size_t i = 0; i < bin.size(); ++i)
        bin[i] = std::uint8_t(i + 1);
    auto binary = parse_gltf(glb(std::string(asset_header) + R"("buffers":[{"byteLength":10}]})", bin), true);
    ASSERT_TRUE(binary) << binary.error();
    ASSERT_EQ((*binary)->buffers.size(), 1u);
    EXPECT_EQ((*binary)->buffers[0].data, std::vector<std::uint8_t>(bin.begin(), bin.begin() + 10));

    // Brackets inside strings are not nesting, and 120 levels are allowed.
    const std::string strings = R"({"s":")" + std::string(1000, '[') + R"(\"{{{{"})";
    // The document's three levels, 120 arrays and the innermost object make 124, within the 128.
    // The thousand brackets would break that limit if they counted, and the escaped quote does not
    // end the string, so the braces after it are text too.
    auto deep = parse_gltf(text(with_extras(nested(120, strings))), false);
    ASSERT_TRUE(deep) << deep.error();
    ASSERT_EQ((*deep)->nodes.size(), 1u);
    const tinygltf::Value* v = &(*deep)->nodes[0].extras;
    for (int i = 0; i < 120; ++i) {
        ASSERT_TRUE(v->IsArray());
        v = &v->Get(0);
    }
    EXPECT_EQ(v->Get("s").Get<std::string>(), std::string(1000, '[') + "\"{{{{");
}
