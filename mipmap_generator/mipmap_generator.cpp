/*
 * Builds a texture's smaller levels on the CPU and stores them behind level 0 in one tightly
 * packed byte vector. The entry point checks the layout, copies level 0 into a pixel buffer,
 * counts the levels, and then has each level resampled from the one before it. A resample turns
 * the filter into a kernel, the kernel into weight lists per axis, and applies those lists first
 * down the columns and then along the rows. The image is written only after the checks have passed
 * and the chain is complete.
 */
#include "mipmap_generator/mipmap_generator.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/log/log.hpp"

namespace mipmap_generator {

using engine::asset::Image;
using engine::asset::TextureDimension;
using engine::asset::TextureFormat;

namespace {

float sinc(float x)
{
    // The quotient below would be 0/0, a NaN that spreads through the whole weight sum; the limit
    // at 0 is 1.
    if (x == 0.0f)
        return 1.0f;
    const float a = x * std::numbers::pi_v<float>;
    return std::sin(a) / a;
}

float cubic_bc(float x, float b, float c)
{
    const float a = std::abs(x);
    float k = 0.0f;
    if (a < 1.0f)
        k = (12 - 9 * b - 6 * c) * a * a * a + (-18 + 12 * b + 6 * c) * a * a + (6 - 2 * b);
    else if (a < 2.0f)
        k = (-b - 6 * c) * a * a * a + (6 * b + 30 * c) * a * a + (-12 * b - 48 * c) * a + (8 * b + 24 * c);
    return k / 6.0f;
}

struct Kernel {
    // Half-width of the kernel in pixels, before any widening for a smaller output.
    float support;
    float (*weight)(float);
};

Kernel kernel_of(MipFilter filter)
{
    switch (filter) {
    // Zero support still yields one tap, because taps_for forces a window of at least one pixel.
    // Halving a row of 4 picks source pixels 1 and 3.
    case MipFilter::Nearest: return {0.0f, [](float x) { return std::abs(x) <= 0.5f ? 1.0f : 0.0f; }};
    case MipFilter::Triangle: return {1.0f, [](float x) { return std::max(0.0f, 1.0f - std::abs(x)); }};
    case MipFilter::CatmullRom: return {2.0f, [](float x) { return cubic_bc(x, 0.0f, 0.5f); }};
    case MipFilter::Gaussian:
        return {3.0f, [](float x) {
                    constexpr float r = 0.5f;
                    // r is the standard deviation, so a support of 3 reaches six deviations out.
                    // The constant divisor cancels when taps_for normalises.
                    return std::exp(-(x * x) / (2 * r * r)) / (std::sqrt(2 * std::numbers::pi_v<float>) * r);
                }};
    case MipFilter::Lanczos3: return {3.0f, [](float x) { return std::abs(x) < 3.0f ? sinc(x) * sinc(x / 3.0f) : 0.0f; }};
    }
    // Reached only by a value outside the enumerators; it then filters like Triangle.
    return {1.0f, [](float x) { return std::max(0.0f, 1.0f - std::abs(x)); }};
}

struct Taps {
    std::uint32_t first;
    std::vector<float> weights;
};

// For each output position along one axis: the source range it reads and normalised weights.
std::vector<Taps> taps_for(std::uint32_t src, std::uint32_t dst, const Kernel& kernel)
{
    const float factor = float(src) / float(dst);
    // When shrinking, the kernel is widened by the same factor so that no source pixels are
    // skipped; when enlarging it keeps its natural width.
    const float stretch = std::max(factor, 1.0f);
    const float support = kernel.support * stretch;
    std::vector<Taps> out(dst);
    for (std::uint32_t i = 0; i < dst; ++i) {
        // Pixel i covers i to i + 1, hence the half. For 4 to 2 with Triangle, output 0 has centre
        // 1 and support 2, so the window -1 to 3 is cut to taps 0, 1 and 2 with raw weights 0.75,
        // 0.75 and 0.25.
        const float centre = (float(i) + 0.5f) * factor;
        const auto left = std::clamp<std::int64_t>(std::int64_t(std::floor(centre - support)), 0, std::int64_t(src) - 1);
        // The lower bound left + 1 keeps at least one tap, and the upper bound keeps reads inside
        // the source.
        const auto right = std::clamp<std::int64_t>(std::int64_t(std::ceil(centre + support)), left + 1, std::int64_t(src));
        Taps& t = out[i];
        t.first = std::uint32_t(left);
        float sum = 0.0f;
        for (std::int64_t tap = left; tap < right; ++tap) {
            const float w = kernel.weight((float(tap) - (centre - 0.5f)) / stretch);
            t.weights.push_back(w);
            sum += w;
        }
        // Dividing by the sum makes up for taps cut off at the borders, so a flat area keeps its
        // value. A zero sum is left alone to avoid dividing by it.
        if (sum != 0.0f)
            for (float& w : t.weights)
                w /= sum;
    }
    return out;
}

std::uint8_t to_u8(float v)
{
    // Clamping has to come before the narrowing cast: filters with negative weights can give -3 or
    // 260, which would wrap around as bytes.
    return std::uint8_t(std::lround(std::clamp(v, 0.0f, 255.0f)));
}

} // namespace

std::uint32_t mip_level_count(std::uint32_t width, std::uint32_t height, std::uint32_t min_mip_size)
{
    const std::uint32_t min = std::max(min_mip_size, 1u);
    std::uint32_t count = 1;
    // The shifts match the repeated halving in generate_mip_chain. An 8x4 image with minimum 1
    // gives 8x4, 4x2 and 2x1, then stops because the height would be 0. Level 0 counts even when
    // it is below the minimum, and the bound of 32 keeps the shift within the type's width.
    while (count < 32 && (width >> count) >= min && (height >> count) >= min)
        ++count;
    return count;
}

PixelBuffer resize(const PixelBuffer& src, std::uint32_t new_width, std::uint32_t new_height, MipFilter filter)
{
    const Kernel kernel = kernel_of(filter);
    const std::uint32_t c = src.channels;
    // Vertical pass first, into floats, so rounding happens once.
    std::vector<float> mid(std::size_t(src.width) * new_height * c, 0.0f);
    const auto rows = taps_for(src.height, new_height, kernel);
    for (std::uint32_t y = 0; y < new_height; ++y) {
        const Taps& t = rows[y];
        float* out = &mid[std::size_t(y) * src.width * c];
        // Adds whole source rows, each scaled by its weight, so memory is walked in order.
        for (std::size_t k = 0; k < t.weights.size(); ++k) {
            const std::uint8_t* in = &src.bytes[std::size_t(t.first + k) * src.width * c];
            const float w = t.weights[k];
            for (std::size_t i = 0; i < std::size_t(src.width) * c; ++i)
                out[i] += w * float(in[i]);
        }
    }
    PixelBuffer dst{new_width, new_height, c, std::vector<std::uint8_t>(std::size_t(new_width) * new_height * c)};
    // The column weights depend only on x, so one set serves all rows.
    const auto cols = taps_for(src.width, new_width, kernel);
    for (std::uint32_t y = 0; y < new_height; ++y) {
        const float* in = &mid[std::size_t(y) * src.width * c];
        std::uint8_t* out = &dst.bytes[std::size_t(y) * new_width * c];
        for (std::uint32_t x = 0; x < new_width; ++x) {
            const Taps& t = cols[x];
            for (std::uint32_t ch = 0; ch < c; ++ch) {
                float v = 0.0f;
                for (std::size_t k = 0; k < t.weights.size(); ++k)
                    v += t.weights[k] * in[(t.first + k) * c + ch];
                out[std::size_t(x) * c + ch] = to_u8(v);
            }
        }
    }
    return dst;
}

std::expected<void, Error> check_image_layout(const Image& image)
{
    // Compressed data holds blocks rather than separate pixels, so the byte arithmetic of resize
    // could not apply to it.
    if (engine::asset::is_compressed(image.format))
        return std::unexpected(Error{"Compressed images not supported"});
    if (image.dimension != TextureDimension::D2)
        return std::unexpected(Error{std::string("Image has dimension ") + engine::asset::to_string(image.dimension) +
                                     " but only TextureDimension::D2 is supported."});
    if (image.depth_or_array_layers != 1)
        return std::unexpected(Error{"Image contains " + std::to_string(image.depth_or_array_layers) +
                                     " layers only a single layer is supported."});
    return {};
}

std::expected<PixelBuffer, Error> to_dynamic_image(const Image& image)
{
    if (!image.data)
        return std::unexpected(Error{"Conversion into dynamic image not supported for GPU storage texture."});
    std::uint32_t channels = 0;
    switch (image.format) {
    case TextureFormat::R8Unorm: channels = 1; break;
    case TextureFormat::Rg8Unorm: channels = 2; break;
    case TextureFormat::Rgba8Unorm:
    case TextureFormat::Rgba8UnormSrgb: channels = 4; break;
    default:
        return std::unexpected(Error{std::string("Conversion into dynamic image not supported for ") +
                                     engine::asset::to_string(image.format) + "."});
    }
    // 32-bit sides and at most 4 channels cannot overflow 64 bits.
    const std::uint64_t needed = std::uint64_t(image.width) * image.height * channels;
    // Only too little data is an error; resize would otherwise read past the end.
    if (image.data->size() < needed)
        return std::unexpected(Error{std::string("Failed to convert into ") + engine::asset::to_string(image.format) + "."});
    // Anything past level 0 (an earlier chain, padding) is not part of this image's pixels.
    return PixelBuffer{image.width, image.height, channels,
                       std::vector<std::uint8_t>(image.data->begin(), image.data->begin() + std::ptrdiff_t(needed))};
}

// level_count should come from mip_level_count for the same size, since a larger one would halve a
// side to 0. A 4x4 RGBA image with 3 levels gives 64 + 16 + 4 = 84 bytes.
std::vector<std::uint8_t> generate_mip_chain(const PixelBuffer& level0, std::uint32_t level_count, const MipmapSettings& settings)
{
    if (settings.compression)
        QV_LOG_WARN("Compression is Some but compress feature is disabled. Falling back to generating mips without compression.");
    std::vector<std::uint8_t> chain = level0.bytes;
    PixelBuffer previous = level0;
    for (std::uint32_t level = 1; level < level_count; ++level) {
        PixelBuffer next = resize(previous, previous.width / 2, previous.height / 2, settings.filter);
        chain.insert(chain.end(), next.bytes.begin(), next.bytes.end());
        previous = std::move(next);
    }
    return chain;
}

std::expected<void, Error> generate_mips_texture(Image& image, const MipmapSettings& settings)
{
    if (auto ok = check_image_layout(image); !ok)
        return ok;
    auto buffer = to_dynamic_image(image);
    if (!buffer)
        return std::unexpected(buffer.error());
    const std::uint32_t count = mip_level_count(buffer->width, buffer->height, settings.min_mip_size);
    // The buffer owns a copy of level 0, so the old data can be replaced here. Running this again
    // on the result starts from level 0 and does not stack chains.
    image.data = generate_mip_chain(*buffer, count, settings);
    image.mip_level_count = count;
    return {};
}

} // namespace mipmap_generator
