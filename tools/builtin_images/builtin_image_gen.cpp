// tools/builtin_images/builtin_image_gen.cpp: draws the program's built-in pictures, encodes each as a PNG
// and writes them as one table {count, count pairs {size, offset}, blobs} into a C++ source file.
// The index of every picture is listed in docs/format.md ("Built-in image table").
#include <png.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Computes pictures pixel by pixel as 8-bit RGBA, compresses each to a PNG in memory and prints
// the packed result as a C++ byte array. Most pictures come from white_shape(), which turns a
// formula for opacity into a white image; the checker and the splash set their colours directly. A
// picture's place in the vector from pictures() becomes its index in the table, so inserting or
// reordering entries renumbers the later ones. main() must encode all of them before writing the
// header, since the offsets depend on the blob sizes.
struct Picture {
    int w, h;
    std::vector<uint8_t> rgba;
};

// A white picture whose alpha is shape(dx, dy) with dx, dy in -1..1 across the picture.
Picture white_shape(int side, const std::function<double(double, double)>& shape)
{
    Picture p{side, side, std::vector<uint8_t>(size_t(side) * side * 4)};
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            // Samples at pixel centres, which keeps the picture symmetric: with side 64, x = 0
            // gives -0.984 and x = 63 gives 0.984, and no sample falls exactly on 0.
            const double dx = (x + 0.5) / side * 2 - 1, dy = (y + 0.5) / side * 2 - 1;
            double a = shape(dx, dy);
            // Shapes may leave 0..1 (the cloud multiplies by 1.5, edge distances go negative), and
            // an unclamped value would wrap when narrowed to a byte.
            a = a < 0 ? 0 : a > 1 ? 1 : a;
            uint8_t* px = &p.rgba[(size_t(y) * side + x) * 4];
            px[0] = px[1] = px[2] = 255;
            px[3] = uint8_t(std::lround(a * 255));
        }
    return p;
}

// Smooth value noise from a fixed integer hash, so the pictures are the same on every build.
double noise(double x, double y)
{
    auto hash = [](int i, int j) {
        // The arithmetic is unsigned because overflow must wrap in a defined way; the low 16 bits
        // of the mix are then scaled to 0..1.
        uint32_t h = uint32_t(i) * 374761393u + uint32_t(j) * 668265263u;
        h = (h ^ (h >> 13)) * 1274126177u;
        return double((h ^ (h >> 16)) & 0xFFFF) / 65535.0;
    };
    // floor, unlike a plain cast, rounds negative coordinates down too, so fx and fy stay in 0..1.
    const int i = int(std::floor(x)), j = int(std::floor(y));
    // The 3t^2 - 2t^3 weights have zero slope at both ends, so neighbouring cells join without a
    // visible crease; fx = 0.25 gives sx = 0.156.
    const double fx = x - i, fy = y - j, sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const double a = hash(i, j), b = hash(i + 1, j), c = hash(i, j + 1), d = hash(i + 1, j + 1);
    return (a * (1 - sx) + b * sx) * (1 - sy) + (c * (1 - sx) + d * sx) * sy;
}

double radius(double dx, double dy) { return std::sqrt(dx * dx + dy * dy); }
// Linear ramp from 0 at v = 0 to 1 at v = width, used to soften outlines: edge(0.02, 0.04) is 0.5.
double edge(double v, double width) { return v >= width ? 1.0 : v <= 0 ? 0.0 : v / width; }

std::vector<Picture> pictures()
{
    const double PI = 3.14159265358979323846;
    std::vector<Picture> out;
    out.push_back(white_shape(16, [](double, double) { return 1.0; }));                                    // 0 white
    // Centres lie at odd multiples of 1/64, so only 1/64 and 3/64 pass on each side, leaving an
    // opaque block of 4 by 4 pixels.
    out.push_back(white_shape(64, [](double dx, double dy) { return std::fabs(dx) < 0.07 && std::fabs(dy) < 0.07; }));  // 1 pixel
    out.push_back(white_shape(64, [](double dx, double dy) { return edge(1 - radius(dx, dy), 0.04); }));      // 2 disk
    out.push_back(white_shape(64, [](double, double) { return 1.0; }));                                    // 3 square
    out.push_back(white_shape(64, [](double, double dy) { return edge(0.12 - std::fabs(dy), 0.06); }));     // 4 line
    out.push_back(white_shape(64, [PI](double dx, double dy) {                                             // 5 star
        const double a = std::atan2(dy, dx) + PI / 2, r = radius(dx, dy);
        // k runs from 0 to 1 across each fifth of the turn. Adding 4 * PI keeps the fmod argument
        // positive, since a can be as low as -PI/2.
        const double k = std::fmod(a + 4 * PI, 2 * PI / 5) / (2 * PI / 5);
        const double limit = 0.4 + 0.55 * std::fabs(1 - 2 * k);
        // The outline radius is 1 - 0.6 * limit: 0.43 at the sector borders, where limit is 0.95,
        // and 0.76 in mid-sector, where it is 0.4.
        return edge(1 - r / (1.0 - limit * 0.6), 0.05) * (r < 0.95);
    }));
    // Fully opaque within 0.04 of radius 0.85, fading to nothing 0.08 away, so the band spans 0.77
    // to 0.93.
    out.push_back(white_shape(64, [](double dx, double dy) { return edge(0.08 - std::fabs(radius(dx, dy) - 0.85), 0.04); }));  // 6 circle
    out.push_back(white_shape(64, [](double dx, double dy) {                                               // 7 ring
        const double d = radius(dx, dy) - 0.7;
        // A Gaussian around radius 0.7 has no hard border: alpha is 0.67 at a distance of 0.1 and
        // about 0.03 at radius 1.
        return std::exp(-d * d * 40);
    }));
    out.push_back(white_shape(64, [](double dx, double dy) {                                               // 8 sphere
        const double r = radius(dx, dy);
        return r < 1 ? 1 - r * r : 0;
    }));
    out.push_back(white_shape(64, [](double dx, double dy) {                                               // 9 flare
        const double r = radius(dx, dy);
        return r < 1 ? (0.08 / (r + 0.08)) * (1 - r) : 0;
    }));
    out.push_back(white_shape(64, [](double dx, double dy) {                                               // 10 spark
        // The product test bounds a four-pointed shape along the axes. The rows nearest an axis
        // have |dy| = 1/64, so the arms end where |dx| reaches 0.256, eight pixels from the
        // centre.
        const double a = std::fabs(dx) * std::fabs(dy) < 0.004 ? 1 - radius(dx, dy) : 0;
        return a;
    }));
    out.push_back(white_shape(64, [](double dx, double dy) {                                               // 11 explosion
        const double r = radius(dx, dy);
        // Noise scales the falloff by 0.5 to 1.5, so alpha can pass 1 near the centre and relies
        // on the clamp in white_shape(). The added 10 shifts the sampled noise region, giving this
        // picture a different pattern from the cloud and smoke.
        return r < 1 ? (1 - r) * (0.5 + noise(dx * 4 + 10, dy * 4 + 10)) : 0;
    }));
    out.push_back(white_shape(64, [](double dx, double dy) {                                               // 12 cloud
        const double r = radius(dx, dy);
        return r < 1 ? (1 - r * r) * noise(dx * 3 + 20, dy * 3 + 20) * 1.5 : 0;
    }));
    out.push_back(white_shape(64, [](double dx, double dy) {                                               // 13 smoke
        const double r = radius(dx, dy);
        return r < 1 ? (1 - r) * (1 - r) * (0.3 + 0.7 * noise(dx * 2 + 30, dy * 2 + 30)) : 0;
    }));
    out.push_back(white_shape(64, [PI](double dx, double dy) {                                             // 14 snow
        const double a = std::fmod(std::atan2(dy, dx) + 2 * PI, PI / 3), r = radius(dx, dy);
        const double arm = std::fabs(std::sin(a - PI / 6)) * r;
        // The arms lie on the borders of the 60-degree sectors, where arm equals r * 0.5 and the
        // edge term is 1. In mid-sector arm is 0, the argument becomes 0.9 - 2r, and the fill ends
        // at r = 0.45.
        return r < 0.95 ? edge(0.9 - std::fabs(arm - r * 0.5) * 4, 0.2) * (1 - r) : 0;
    }));
    Picture checker{16, 16, std::vector<uint8_t>(16 * 16 * 4)};                                            // 15 checker
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            uint8_t* px = &checker.rgba[(size_t(y) * 16 + x) * 4];
            // Integer division groups pixels into 4 by 4 cells that alternate between magenta and
            // black: x = 5, y = 0 gives 1 and is black.
            const bool on = ((x / 4) + (y / 4)) % 2 == 0;
            px[0] = on ? 255 : 0;
            px[1] = 0;
            px[2] = on ? 255 : 0;
            px[3] = 255;
        }
    out.push_back(checker);
    out.push_back(white_shape(64, [](double dx, double dy) { return std::exp(-(dx * dx + dy * dy) * 4); }));  // 16 glow
    Picture splash{256, 128, std::vector<uint8_t>(256 * 128 * 4)};                                         // 17 splash
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 256; ++x) {
            uint8_t* px = &splash.rgba[(size_t(y) * 256 + x) * 4];
            // Both axes are divided by 48 so that the ring stays round in a picture twice as wide
            // as high; it covers radii from 28.8 to 48 pixels.
            const double dx = (x - 128) / 48.0, dy = (y - 64) / 48.0;
            const bool mark = radius(dx, dy) < 1 && radius(dx, dy) > 0.6;
            px[0] = uint8_t(mark ? 240 : 20 + y / 4);
            px[1] = uint8_t(mark ? 240 : 30 + y / 3);
            px[2] = uint8_t(mark ? 240 : 60 + y / 2);
            px[3] = 255;
        }
    out.push_back(splash);
    return out;
}

// libpng hands over the encoded data in several pieces, so each is appended to the vector
// registered with png_set_write_fn().
void write_callback(png_structp png, png_bytep data, png_size_t n)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

std::vector<uint8_t> encode(const Picture& p)
{
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back to this point, so it must be set before the writing
    // calls below. Ending the program here keeps a partial PNG out of the table.
    if (setjmp(png_jmpbuf(png))) {
        std::fprintf(stderr, "builtin_image_gen: PNG encoding failed\n");
        std::exit(1);
    }
    png_set_write_fn(png, &out, write_callback, nullptr);
    png_set_IHDR(png, info, p.w, p.h, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < p.h; ++y) png_write_row(png, const_cast<uint8_t*>(&p.rgba[size_t(y) * p.w * 4]));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

void put_u32(std::vector<uint8_t>& t, uint32_t v)
{
    // Shifting writes the lowest byte first whatever the host's byte order: 0x0102 becomes 02 01
    // 00 00.
    for (int i = 0; i < 4; ++i) t.push_back(uint8_t(v >> (8 * i)));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: builtin_image_gen <output.cpp>\n");
        return 2;
    }
    const std::vector<Picture> list = pictures();
    std::vector<std::vector<uint8_t>> blobs;
    for (const Picture& p : list) blobs.push_back(encode(p));
    std::vector<uint8_t> table;
    put_u32(table, uint32_t(blobs.size()));
    // Offsets count from the start of the table, so the first blob follows the count and the
    // pairs: 18 pictures give 4 + 8 * 18 = 148.
    uint32_t offset = uint32_t(4 + 8 * blobs.size());
    for (const auto& b : blobs) {
        put_u32(table, uint32_t(b.size()));
        put_u32(table, offset);
        offset += uint32_t(b.size());
    }
    // Blobs must follow in the order of the pairs and without padding, as the offsets were summed
    // from the sizes alone.
    for (const auto& b : blobs) table.insert(table.end(), b.begin(), b.end());
    FILE* f = std::fopen(argv[1], "w");
    if (!f) return 1;
    std::fprintf(f, "// Generated by tools/builtin_images/builtin_image_gen: the built-in image table.\n");
    std::fprintf(f, "#include <cstddef>\n#include <cstdint>\n");
    // Namespace-scope const objects have internal linkage in C++; these extern declarations are
    // what let other source files link to the definitions.
    std::fprintf(f, "extern const uint8_t g_builtin_image_data[];\nextern const size_t g_builtin_image_data_size;\n");
    std::fprintf(f, "alignas(4) const uint8_t g_builtin_image_data[] = {");
    for (size_t i = 0; i < table.size(); ++i) std::fprintf(f, "%s%u,", i % 24 == 0 ? "\n" : "", table[i]);
    std::fprintf(f, "\n};\nconst size_t g_builtin_image_data_size = %zu;\n", table.size());
    // fclose flushes the remaining buffered output, so its result decides the exit code.
    return std::fclose(f) == 0 ? 0 : 1;
}
