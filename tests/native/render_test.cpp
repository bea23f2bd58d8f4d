// Drawing into pixel buffers, pixel by pixel: image descriptions, images cut
// into corners, strips and middle, fade and blending, clips, fills, frames
// and text coverage masks.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "ui/image.h"
#include "ui/render.h"

namespace {

using namespace std::string_literals;
using SkinUI::Canvas;
using SkinUI::DecodedImage;
using SkinUI::ImageDescription;
using SkinUI::ParseImageDescription;
using SkinUI::UiRect;

// Fill for every fresh buffer; ExpectUntouchedOutside compares against it to find pixels that were
// drawn.
constexpr uint32_t kBackground = 0xFF112233;

// A pixel buffer of its own, read back as 0xAARRGGBB.
struct Buffer {
    Buffer(int32_t w, int32_t h, uint32_t fill = kBackground)
        : width(w), height(h), bytes(static_cast<size_t>(w) * h * 4) {
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) Set(x, y, fill);
        }
    }
    Canvas canvas() { return SkinUI::MakeCanvas(bytes.data(), width, height); }
    uint32_t At(int32_t x, int32_t y) const {
        // Bytes are stored blue, green, red, alpha for each pixel, so At reassembles them into
        // 0xAARRGGBB and Set writes them back in the reverse order.
        const uint8_t* p = &bytes[(static_cast<size_t>(y) * width + x) * 4];
        return (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
    }
    void Set(int32_t x, int32_t y, uint32_t argb) {
        uint8_t* p = &bytes[(static_cast<size_t>(y) * width + x) * 4];
        p[0] = static_cast<uint8_t>(argb);
        p[1] = static_cast<uint8_t>(argb >> 8);
        p[2] = static_cast<uint8_t>(argb >> 16);
        p[3] = static_cast<uint8_t>(argb >> 24);
    }
    int32_t width;
    int32_t height;
    std::vector<uint8_t> bytes;
};

// Opaque, and different for every source pixel, so that each drawn pixel
// tells where it came from.
uint32_t SourceColour(int32_t x, int32_t y) {
    // Red is x*16+8 and green is y*16+8, with blue fixed at 0x55, so pixel (1,2) gives 0xFF182855;
    // values stay distinct while x and y are below 16.
    return 0xFF000055u | (static_cast<uint32_t>(x * 16 + 8) << 16) |
           (static_cast<uint32_t>(y * 16 + 8) << 8);
}

DecodedImage MakeImage(int32_t w, int32_t h) {
    // Built in a Buffer so the image bytes follow the same blue, green, red, alpha order as the
    // canvas.
    Buffer pixels(w, h);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) pixels.Set(x, y, SourceColour(x, y));
    }
    DecodedImage image;
    image.width = w;
    image.height = h;
    image.pixels = pixels.bytes;
    return image;
}

// The pixel is given already premultiplied, and hasAlpha is set because the blending cases use
// translucent pixels.
DecodedImage OnePixel(uint32_t premultipliedArgb) {
    Buffer pixel(1, 1, premultipliedArgb);
    DecodedImage image;
    image.width = 1;
    image.height = 1;
    image.pixels = pixel.bytes;
    image.hasAlpha = true;
    return image;
}

// Asserts that every pixel outside inside still holds kBackground; passing an empty rect checks
// the whole buffer. ASSERT stops this check at the first stray pixel, so a broken case reports
// only once.
void ExpectUntouchedOutside(const Buffer& buffer, const UiRect& inside, const char* context) {
    for (int32_t y = 0; y < buffer.height; ++y) {
        for (int32_t x = 0; x < buffer.width; ++x) {
            if (inside.Contains({x, y})) continue;
            ASSERT_EQ(buffer.At(x, y), kBackground) << context << " at " << x << "," << y;
        }
    }
}

// ---------------------------------------------------------------------------
// Descriptions

struct ParseCase {
    const char16_t* text;
    ImageDescription expected;
};

// Expected description with only the file set; the template overload below lets a case change
// further fields in a lambda.
ImageDescription Desc(std::u16string file) {
    ImageDescription d;
    d.file = std::move(file);
    return d;
}

template <typename Change>
ImageDescription Desc(std::u16string file, Change change) {
    ImageDescription d = Desc(std::move(file));
    change(d);
    return d;
}

TEST(RenderDescription, ParsesTable) {
    // Pairs are key='value' in any order, with spaces between them optional; a later value for the
    // same key replaces an earlier one, and unknown keys such as colour are skipped. A mask is
    // read with or without a leading # and gets an opaque alpha, so #000000 becomes 0xFF000000.
    // fade is clamped to 0..255, so 300 and an overlong number give 255 and -5 gives 0.
    const ParseCase cases[] = {
        {u"bg.png", Desc(u"bg.png")},
        {u"", Desc(u"")},
        {u"file='bg.png'", Desc(u"bg.png")},
        {u"file='a b.png' corner='1,2,3,4' source='0,0,10,20' dest='5,6,7,8'",
         Desc(u"a b.png",
              [](ImageDescription& d) {
                  // Quoted values may hold spaces; rects are four comma-separated numbers in left,
                  // top, right, bottom order.
                  d.corner = {1, 2, 3, 4};
                  d.source = {0, 0, 10, 20};
                  d.dest = {5, 6, 7, 8};
              })},
        {u"   file='x.png'   fade='128'",
         Desc(u"x.png", [](ImageDescription& d) { d.fade = 128; })},
        {u"file='x.png'corner='1,1,1,1'", Desc(u"x.png",
                                               [](ImageDescription& d) {
                                                   // No space is needed after a closing quote before
                                                   // the next pair.
                                                   d.corner = {1, 1, 1, 1};
                                               })},
        {u"file='x.png' mask='#FF00FF'",
         Desc(u"x.png", [](ImageDescription& d) { d.mask = 0xFFFF00FF; })},
        {u"mask='ff00ff' file='x.png'",
         Desc(u"x.png", [](ImageDescription& d) { d.mask = 0xFFFF00FF; })},
        {u"file='x.png' mask='#000000'",
         Desc(u"x.png", [](ImageDescription& d) { d.mask = 0xFF000000; })},
        {u"file='x.png' fade='300'", Desc(u"x.png", [](ImageDescription& d) { d.fade = 255; })},
        {u"file='x.png' fade='-5'", Desc(u"x.png", [](ImageDescription& d) { d.fade = 0; })},
        {u"file='x.png' fade='99999999999999999999'",
         Desc(u"x.png", [](ImageDescription& d) { d.fade = 255; })},
        {u"file='x.png' hole='true' xtiled='true' ytiled='false' hsl='true'",
         Desc(u"x.png",
              [](ImageDescription& d) {
                  // Only the exact word true switches a flag on; the next case shows that TRUE and
                  // 1 leave every flag off.
                  d.hole = true;
                  d.xtiled = true;
                  d.hsl = true;
              })},
        {u"file='x.png' hole='TRUE' xtiled='1'", Desc(u"x.png")},
        {u"res='101' restype='PNG'", Desc(u"",
                                          [](ImageDescription& d) {
                                              // res and restype are read without any file, so the
                                              // file name stays empty.
                                              d.res = u"101";
                                              d.resType = u"PNG";
                                          })},
        {u"colour='red' file='x.png'", Desc(u"x.png")},
        {u"file='x.png' dest='99999999999,-99999999999,1,2'",
         Desc(u"x.png",
              [](ImageDescription& d) {
                  // Numbers past the int range clamp to INT_MAX or INT_MIN rather than wrapping.
                  d.dest = {INT_MAX, INT_MIN, 1, 2};
              })},
        {u"file='x.png' corner='3'", Desc(u"x.png",
                                          [](ImageDescription& d) {
                                              // Missing list entries are zero, so a single 3 sets
                                              // only the first corner value.
                                              d.corner = {3, 0, 0, 0};
                                          })},
        {u"file='x.png' source='1,2,3,4,5,6'", Desc(u"x.png",
                                                    [](ImageDescription& d) {
                                                        // Entries past the fourth are ignored.
                                                        d.source = {1, 2, 3, 4};
                                                    })},
        // No key='value' pair where reading starts: the whole text is the name.
        {u"bg.png corner='1,1,1,1'", Desc(u"bg.png corner='1,1,1,1'")},
        {u"file=x.png", Desc(u"file=x.png")},
        {u"file='x.png", Desc(u"file='x.png")},
        {u"file=", Desc(u"file=")},
        {u"=", Desc(u"=")},
        // A pair that breaks off ends reading; what came before stays.
        {u"file='a.png' corner='1,2", Desc(u"a.png")},
        {u"file='a.png' junk corner='1,2,3,4'", Desc(u"a.png")},
        {u"file='' ", Desc(u"")},
        {u"file='first.png' file='second.png'", Desc(u"second.png")},
    };
    for (const ParseCase& c : cases) {
        const std::u16string text = c.text;
        const ImageDescription d = ParseImageDescription(text);
        // The narrowing copy keeps the ASCII test text readable in failure messages.
        const std::string context(text.begin(), text.end());
        EXPECT_EQ(d.file, c.expected.file) << context;
        EXPECT_EQ(d.res, c.expected.res) << context;
        EXPECT_EQ(d.resType, c.expected.resType) << context;
        EXPECT_EQ(d.dest, c.expected.dest) << context;
        EXPECT_EQ(d.source, c.expected.source) << context;
        EXPECT_EQ(d.corner, c.expected.corner) << context;
        EXPECT_EQ(d.mask, c.expected.mask) << context;
        EXPECT_EQ(d.fade, c.expected.fade) << context;
        EXPECT_EQ(d.hole, c.expected.hole) << context;
        EXPECT_EQ(d.xtiled, c.expected.xtiled) << context;
        EXPECT_EQ(d.ytiled, c.expected.ytiled) << context;
        EXPECT_EQ(d.hsl, c.expected.hsl) << context;
    }
}

TEST(RenderDescription, HostileTextIsReadWithoutHarm) {
    // A 100000-character value is kept whole, and a run of quotes or spaces, holding no pair,
    // becomes the file name as it stands.
    const std::u16string longValue = u"file='" + std::u16string(100000, u'9') + u"'";
    EXPECT_EQ(ParseImageDescription(longValue).file.size(), 100000u);
    const std::u16string quotes(1000, u'\'');
    EXPECT_EQ(ParseImageDescription(quotes).file, quotes);
    const std::u16string spaces(1000, u' ');
    EXPECT_EQ(ParseImageDescription(spaces).file, spaces);
    // The s suffix makes a std::u16string that keeps the embedded NUL; the name must keep it, and
    // parsing must go on past it to read fade.
    const std::u16string withNul = u"file='a\0b' fade='7'"s;
    const ImageDescription d = ParseImageDescription(withNul);
    EXPECT_EQ(d.file, u"a\0b"s);
    EXPECT_EQ(d.fade, 7);
}

// ---------------------------------------------------------------------------
// Images: where each source pixel lands

struct DrawCase {
    const char* name;
    const char16_t* description;
    // Size of the item rectangle, which the test places 2 pixels in from each edge of a buffer 4
    // pixels larger.
    int32_t itemWidth;
    int32_t itemHeight;
    // Where the drawing starts inside the item.
    int32_t offsetX;
    int32_t offsetY;
    // Source column for each drawn column and source row for each drawn
    // row; -1 leaves that column or row untouched.
    std::vector<int32_t> xs;
    std::vector<int32_t> ys;
    // Drawn-area cells left untouched (the hole), relative to the offset.
    UiRect untouched;
};

TEST(RenderImage, PiecesLandWhereTheyShould) {
    // The expected values pick the source pixel under each drawn pixel's centre: stretching 4
    // columns to 8 doubles each, while squeezing 4 rows into 2 picks rows 1 and 3. With
    // corner='1,1,1,1' on 8 by 6, columns 0 and 3 stay one pixel wide and the middle source
    // columns 1 and 2 are each drawn three times. Corner values run left, top, right, bottom, as
    // the unequal case shows.
    const DrawCase cases[] = {
        {"whole image 1:1", u"img.png", 4, 4, 0, 0, {0, 1, 2, 3}, {0, 1, 2, 3}, {}},
        {"stretched without corners", u"img.png", 8, 2, 0, 0, {0, 0, 1, 1, 2, 2, 3, 3}, {1, 3}, {}},
        {"corners keep their size",
         u"file='img.png' corner='1,1,1,1'",
         8,
         6,
         0,
         0,
         {0, 1, 1, 1, 2, 2, 2, 3},
         {0, 1, 1, 2, 2, 3},
         {}},
        {"unequal corners",
         u"file='img.png' corner='1,2,0,1'",
         6,
         5,
         0,
         0,
         {0, 1, 1, 2, 3, 3},
         {0, 1, 2, 2, 3},
         {}},
        {"middle tiled across",
         u"file='img.png' corner='1,1,1,1' xtiled='true'",
         9,
         4,
         0,
         0,
         {0, 1, 2, 1, 2, 1, 2, 1, 3},
         {0, 1, 2, 3},
         {}},
        {"tiled down without corners",
         u"file='img.png' ytiled='true'",
         4,
         10,
         0,
         0,
         {0, 1, 2, 3},
         {0, 1, 2, 3, 0, 1, 2, 3, 0, 1},
         {}},
        {"tiled both ways",
         u"file='img.png' corner='1,1,1,1' xtiled='true' ytiled='true'",
         5,
         5,
         0,
         0,
         {0, 1, 2, 1, 3},
         {0, 1, 2, 1, 3},
         {}},
        {"hole leaves the middle",
         u"file='img.png' corner='1,1,1,1' hole='true'",
         6,
         6,
         0,
         0,
         {0, 1, 1, 2, 2, 3},
         {0, 1, 1, 2, 2, 3},
         {1, 1, 5, 5}},
        {"hole without corners draws nothing",
         u"file='img.png' hole='true'",
         4,
         4,
         0,
         0,
         {-1, -1, -1, -1},
         {-1, -1, -1, -1},
         {}},
        {"corners larger than the destination",
         u"file='img.png' corner='3,3,3,3'",
         2,
         2,
         0,
         0,
         {1, 3},
         {1, 3},
         {}},
        {"corners eat the source, tiled middle stays empty",
         u"file='img.png' corner='2,0,2,0' xtiled='true'",
         6,
         4,
         0,
         0,
         {0, 1, -1, -1, 2, 3},
         {0, 1, 2, 3},
         {}},
        {"source part", u"file='img.png' source='1,1,3,3'", 2, 2, 0, 0, {1, 2}, {1, 2}, {}},
        {"source cut to the image",
         u"file='img.png' source='2,1,9,9'",
         2,
         3,
         0,
         0,
         {2, 3},
         {1, 2, 3},
         {}},
        {"source with corners",
         u"file='img.png' source='0,0,3,4' corner='1,0,1,0'",
         5,
         4,
         0,
         0,
         {0, 1, 1, 1, 2},
         {0, 1, 2, 3},
         {}},
        {"dest relative to the item",
         u"file='img.png' dest='2,1,4,3'",
         6,
         5,
         2,
         1,
         {1, 3},
         {1, 3},
         {}},
        {"dest cut at the item's edges",
         u"file='img.png' dest='3,2,9,9'",
         5,
         4,
         3,
         2,
         {1, 3},
         {1, 3},
         {}},
        {"source and dest",
         u"file='img.png' source='0,0,2,2' dest='1,1,3,3'",
         4,
         4,
         1,
         1,
         {0, 1},
         {0, 1},
         {}},
    };
    // Tiling repeats the middle from its start, so 7 middle columns of a 9-wide item read
    // 1,2,1,2,1,2,1. With corner='2,0,2,0' the corners use all four source columns, leaving no
    // middle, so the tiled middle stays background. A dest is cut to the item before the image is
    // fitted, so dest='3,2,9,9' in a 5 by 4 item squeezes the whole image into 2 by 2.
    const DecodedImage image = MakeImage(4, 4);
    for (const DrawCase& c : cases) {
        // The margin around the item catches any pixel drawn past the item as a change to
        // kBackground.
        Buffer buffer(c.itemWidth + 4, c.itemHeight + 4);
        const UiRect item{2, 2, 2 + c.itemWidth, 2 + c.itemHeight};
        // Item and paint area are the same here, so only the item and the description limit
        // drawing.
        SkinUI::DrawImage(buffer.canvas(), image, item, item, ParseImageDescription(c.description));
        const int32_t left = item.left + c.offsetX;
        const int32_t top = item.top + c.offsetY;
        // The drawn area is as wide and tall as the xs and ys lists, starting at the offset inside
        // the item.
        const UiRect drawn{left, top, left + static_cast<int32_t>(c.xs.size()),
                           top + static_cast<int32_t>(c.ys.size())};
        ExpectUntouchedOutside(buffer, drawn, c.name);
        for (int32_t j = 0; j < drawn.Height(); ++j) {
            for (int32_t i = 0; i < drawn.Width(); ++i) {
                // A pixel stays background when its column or row is marked -1 or it lies in the
                // hole; untouched is measured from the drawn area's corner.
                const bool keep = c.xs[i] < 0 || c.ys[j] < 0 || c.untouched.Contains({i, j});
                const uint32_t expected = keep ? kBackground : SourceColour(c.xs[i], c.ys[j]);
                EXPECT_EQ(buffer.At(left + i, top + j), expected)
                    << c.name << " at " << i << "," << j;
            }
        }
    }
}

TEST(RenderImage, FadeAndBlendingAreExact) {
    struct Case {
        const char* name;
        uint32_t source;  // premultiplied
        const char16_t* description;
        uint32_t before;
        uint32_t after;
    };
    // Expected values follow source-over with premultiplied colour: result = source + destination
    // * (255 - source alpha) / 255, rounded. fade='128' first scales 0xFF402010 to 0x80201008;
    // over white, red becomes 0x20 + 0xFF * 127 / 255 = 0x20 + 0x7F = 0x9F. A source that breaks
    // premultiplication, red 0xFF at alpha 0x10, clamps red at 0xFF instead of wrapping.
    const Case cases[] = {
        {"opaque copies", 0xFF402010, u"p.png", 0xFF998877, 0xFF402010},
        {"fade halves alpha", 0xFF402010, u"file='p.png' fade='128'", 0x00000000, 0x80201008},
        {"fade over white", 0xFF402010, u"file='p.png' fade='128'", 0xFFFFFFFF, 0xFF9F8F87},
        {"own alpha over grey", 0x80400000, u"p.png", 0xFFC8C8C8, 0xFFA46464},
        {"own alpha over clear", 0x80400000, u"p.png", 0x00000000, 0x80400000},
        {"own alpha and fade", 0x80400000, u"file='p.png' fade='128'", 0xFFC8C8C8, 0xFFB69696},
        {"transparent leaves", 0x00000000, u"p.png", 0xFF123456, 0xFF123456},
        {"fade zero leaves", 0xFF402010, u"file='p.png' fade='0'", 0xFF123456, 0xFF123456},
        {"not premultiplied saturates", 0x10FF0000, u"p.png", 0xFF800000, 0xFFFF0000},
    };
    for (const Case& c : cases) {
        Buffer buffer(3, 1, c.before);
        // The paint area spans all three pixels but the item is only the middle one, so both
        // neighbours must keep their colour.
        SkinUI::DrawImage(buffer.canvas(), OnePixel(c.source), {1, 0, 2, 1}, {0, 0, 3, 1},
                          ParseImageDescription(c.description));
        EXPECT_EQ(buffer.At(1, 0), c.after) << c.name;
        EXPECT_EQ(buffer.At(0, 0), c.before) << c.name;
        EXPECT_EQ(buffer.At(2, 0), c.before) << c.name;
    }
}

// A 24-bit bottom-up BMP of one row.
std::string Bmp(const std::vector<uint32_t>& rgb) {
    std::string row;
    for (uint32_t p : rgb) {
        row += static_cast<char>(p & 0xFF);
        row += static_cast<char>((p >> 8) & 0xFF);
        row += static_cast<char>((p >> 16) & 0xFF);
    }
    while (row.size() % 4 != 0) row += '\0';
    auto put32 = [](std::string& out, uint32_t v) {
        for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((v >> shift) & 0xFF);
    };
    // A 14-byte file header and a 40-byte info header put the pixels at offset 54; the height of 1
    // is positive, which marks the rows as bottom-up.
    std::string bmp = "BM";
    put32(bmp, static_cast<uint32_t>(54 + row.size()));
    put32(bmp, 0);
    put32(bmp, 54);
    put32(bmp, 40);
    put32(bmp, static_cast<uint32_t>(rgb.size()));
    put32(bmp, 1);
    // One plane and 24 bits per pixel, followed by compression, image size, the two resolutions
    // and both colour counts, all zero.
    bmp += std::string("\x01\x00\x18\x00", 4);
    for (int i = 0; i < 6; ++i) put32(bmp, 0);
    return bmp + row;
}

TEST(RenderImage, MaskColourFromTheDescriptionIsLeftOut) {
    // The first pixel equals the mask exactly and the third differs from it by one in blue, so
    // only an exact match is left out.
    const std::string bmp = Bmp({0xFF00FF, 0x336699, 0xFF00FE});
    const ImageDescription d = ParseImageDescription(u"file='m.bmp' mask='#FF00FF'");
    DecodedImage image;
    // The mask is handed to DecodeImage; the background left at the first pixel afterwards shows
    // that the masked pixel was not drawn.
    ASSERT_TRUE(SkinUI::DecodeImage(reinterpret_cast<const uint8_t*>(bmp.data()), bmp.size(),
                                    d.mask, &image));
    Buffer buffer(3, 1);
    SkinUI::DrawImage(buffer.canvas(), image, {0, 0, 3, 1}, {0, 0, 3, 1}, d);
    EXPECT_EQ(buffer.At(0, 0), kBackground);
    EXPECT_EQ(buffer.At(1, 0), 0xFF336699u);
    EXPECT_EQ(buffer.At(2, 0), 0xFFFF00FEu);
}

TEST(RenderImage, ClipAndPaintAreaCutWithoutShifting) {
    struct Case {
        const char* name;
        int32_t imageSize;
        const char16_t* description;
        UiRect item;
    };
    const Case cases[] = {
        {"stretched with corners", 4, u"file='img.png' corner='1,1,1,1'", {1, 1, 9, 8}},
        {"one to one", 8, u"img.png", {1, 1, 9, 9}},
    };
    for (const Case& c : cases) {
        const DecodedImage image = MakeImage(c.imageSize, c.imageSize);
        const ImageDescription d = ParseImageDescription(c.description);
        Buffer reference(10, 10);
        SkinUI::DrawImage(reference.canvas(), image, c.item, c.item, d);

        // The reference draws the item unclipped; the two variants restrict drawing to the window
        // through the canvas clip and through the paint area. Inside the window each must match
        // the reference pixel for pixel, so neither may refit the image to the smaller area.
        const UiRect window{3, 2, 6, 5};
        Buffer clipped(10, 10);
        SkinUI::DrawImage(SkinUI::ClipTo(clipped.canvas(), window), image, c.item, c.item, d);
        Buffer painted(10, 10);
        SkinUI::DrawImage(painted.canvas(), image, c.item, window, d);
        for (const Buffer* b : {&clipped, &painted}) {
            ExpectUntouchedOutside(*b, window, c.name);
            for (int32_t y = window.top; y < window.bottom; ++y) {
                for (int32_t x = window.left; x < window.right; ++x) {
                    EXPECT_EQ(b->At(x, y), reference.At(x, y)) << c.name << " " << x << "," << y;
                }
            }
        }
    }
}

TEST(RenderImage, NothingDrawnOutsideItemOrPaintArea) {
    const DecodedImage image = MakeImage(4, 4);
    struct Case {
        const char* name;
        const char16_t* description;
        UiRect item;
        UiRect paint;
    };
    // Each case leaves nothing to draw: the paint area misses the item, the dest lies wholly
    // outside the item, a rect is inverted or empty, the source lies past the 4 by 4 image, or the
    // item is off the 8 by 8 canvas.
    const Case cases[] = {
        {"paint area elsewhere", u"img.png", {0, 0, 4, 4}, {5, 5, 8, 8}},
        {"dest beyond the item", u"file='img.png' dest='5,5,8,8'", {0, 0, 4, 4}, {0, 0, 8, 8}},
        {"dest before the item", u"file='img.png' dest='-4,-4,0,0'", {4, 4, 8, 8}, {0, 0, 8, 8}},
        {"inverted dest", u"file='img.png' dest='3,3,1,1'", {0, 0, 4, 4}, {0, 0, 8, 8}},
        {"empty item", u"img.png", {2, 2, 2, 6}, {0, 0, 8, 8}},
        {"source outside the image",
         u"file='img.png' source='4,4,8,8'",
         {0, 0, 4, 4},
         {0, 0, 8, 8}},
        {"inverted source", u"file='img.png' source='3,3,1,1'", {0, 0, 4, 4}, {0, 0, 8, 8}},
        {"item off the canvas", u"img.png", {20, 20, 24, 24}, {0, 0, 30, 30}},
    };
    for (const Case& c : cases) {
        Buffer buffer(8, 8);
        SkinUI::DrawImage(buffer.canvas(), image, c.item, c.paint,
                          ParseImageDescription(c.description));
        ExpectUntouchedOutside(buffer, {}, c.name);
    }
}

TEST(RenderImage, HostileValuesStayInsideTheClip) {
    // Corner, source and dest values at or past the int limits, negative corners and a dest
    // reaching far before the item must neither crash nor touch anything outside the clip.
    const char16_t* descriptions[] = {
        u"file='img.png' corner='99999999999,5,-7,2147483647'",
        u"file='img.png' corner='-5,-5,-5,-5' xtiled='true' ytiled='true'",
        u"file='img.png' source='-2147483648,-2147483648,2147483647,2147483647'",
        u"file='img.png' dest='-2147483648,-2147483648,2147483647,2147483647'",
        u"file='img.png' dest='2147483647,2147483647,-2147483648,-2147483648'",
        u"file='img.png' dest='-100,-100,2,2' corner='2,2,2,2' xtiled='true'",
        u"file='img.png' source='1,1,2,2' corner='1,1,1,1' xtiled='true' ytiled='true'",
    };
    const DecodedImage image = MakeImage(4, 4);
    const UiRect clip{2, 2, 8, 8};
    for (const char16_t* text : descriptions) {
        Buffer buffer(10, 10);
        // The paint area covers the whole buffer, so only the clip bounds the drawing.
        SkinUI::DrawImage(SkinUI::ClipTo(buffer.canvas(), clip), image, {2, 2, 8, 8},
                          {0, 0, 10, 10}, ParseImageDescription(text));
        const std::u16string t = text;
        ExpectUntouchedOutside(buffer, clip, std::string(t.begin(), t.end()).c_str());
    }
    // Huge items and a clip reaching past the buffer.
    Buffer buffer(10, 10);
    Canvas wide = buffer.canvas();
    wide.clip = {-100, -100, 100, 100};
    const ImageDescription plain = ParseImageDescription(u"img.png");
    // The item spanning the whole int range is drawn only to show that the call returns; the next
    // draw covers every checked pixel with opaque colour.
    SkinUI::DrawImage(wide, image, {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
                      {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, plain);
    // The item is 21 pixels wide for 4 source columns, so buffer pixel 0 sits at item offset 1 and
    // samples column 0, while pixel 9 sits at offset 10 and samples column 2 (10.5 * 4 / 21 = 2).
    // The clip reaching past the buffer must still be cut to its 10 by 10 pixels.
    SkinUI::DrawImage(wide, image, {-1, -1, 20, 20}, {-50, -50, 50, 50}, plain);
    EXPECT_EQ(buffer.At(0, 0), SourceColour(0, 0));
    EXPECT_EQ(buffer.At(9, 9), SourceColour(2, 2));
}

TEST(RenderImage, BrokenImagesAndCanvasesDrawNothing) {
    DecodedImage shortPixels = MakeImage(4, 4);
    // One byte fewer than 4 * 4 * 4, so the pixel data cannot hold the stated size.
    shortPixels.pixels.resize(4 * 4 * 4 - 1);
    DecodedImage noSize = MakeImage(4, 4);
    noSize.width = 0;
    DecodedImage negative = MakeImage(4, 4);
    negative.height = -4;
    DecodedImage huge;
    // The claimed size is far beyond the 64 bytes present.
    huge.width = INT_MAX;
    huge.height = INT_MAX;
    huge.pixels.resize(64);
    const ImageDescription d = ParseImageDescription(u"img.png");
    for (const DecodedImage* image : {&shortPixels, &noSize, &negative, &huge}) {
        Buffer buffer(6, 6);
        SkinUI::DrawImage(buffer.canvas(), *image, {0, 0, 6, 6}, {0, 0, 6, 6}, d);
        ExpectUntouchedOutside(buffer, {}, "broken image");
    }
    const DecodedImage image = MakeImage(4, 4);
    // A null pixel pointer and, below, a negative canvas width must each make the draw return
    // without writing.
    SkinUI::DrawImage(SkinUI::MakeCanvas(nullptr, 6, 6), image, {0, 0, 6, 6}, {0, 0, 6, 6}, d);
    Buffer buffer(6, 6);
    SkinUI::DrawImage(SkinUI::MakeCanvas(buffer.bytes.data(), -6, 6), image, {0, 0, 6, 6},
                      {0, 0, 6, 6}, d);
    ExpectUntouchedOutside(buffer, {}, "negative canvas");
}

// ---------------------------------------------------------------------------
// Fills, frames, round clips, coverage

TEST(RenderFill, PremultipliesAndBlends) {
    struct Case {
        uint32_t colour;  // straight ARGB
        uint32_t before;
        uint32_t after;
    };
    // The colour is straight ARGB and is premultiplied before blending: 0x80FF0000 becomes
    // 0x80800000, and over opaque blue the blue keeps 0xFF * 127 / 255 = 0x7F. Alpha 1 on white
    // premultiplies to 0x01010101.
    const Case cases[] = {
        {0xFF00FF00, 0xFF123456, 0xFF00FF00}, {0x80FF0000, 0x00000000, 0x80800000},
        {0x80FF0000, 0xFF0000FF, 0xFF80007F}, {0x00FF0000, 0xFF123456, 0xFF123456},
        {0x01FFFFFF, 0x00000000, 0x01010101},
    };
    for (const Case& c : cases) {
        Buffer buffer(4, 4, c.before);
        // The fill rect reaches far past the buffer, so the clip alone decides the 2 by 2 square
        // that changes.
        SkinUI::FillRect(SkinUI::ClipTo(buffer.canvas(), {1, 1, 3, 3}), {-5, -5, 100, 100},
                         c.colour);
        for (int32_t y = 0; y < 4; ++y) {
            for (int32_t x = 0; x < 4; ++x) {
                const bool inside = x >= 1 && x < 3 && y >= 1 && y < 3;
                EXPECT_EQ(buffer.At(x, y), inside ? c.after : c.before)
                    << std::hex << c.colour << " at " << x << "," << y;
            }
        }
    }
}

TEST(RenderFill, FrameBlendsEachPixelOnce) {
    struct Case {
        int32_t size;
        const char* rows[5];
    };
    // '#' framed, '.' untouched, in a 6 x 5 rectangle.
    const Case cases[] = {
        {1, {"######", "#....#", "#....#", "#....#", "######"}},
        {2, {"######", "######", "##..##", "######", "######"}},
        {3, {"######", "######", "######", "######", "######"}},
        {100, {"######", "######", "######", "######", "######"}},
        {0, {"......", "......", "......", "......", "......"}},
        {-3, {"......", "......", "......", "......", "......"}},
    };
    for (const Case& c : cases) {
        // Starting from transparent black, one blend gives 0x80800000; blending a pixel twice
        // would give alpha 0x80 + 0x80 * 127 / 255 = 0xBF, so overlapping sides would show.
        Buffer buffer(6, 5, 0);
        // A size of 3 or more fills the 5-row rectangle because the top and bottom bands meet;
        // zero or a negative size draws nothing.
        SkinUI::FrameRect(buffer.canvas(), {0, 0, 6, 5}, c.size, 0x80FF0000);
        for (int32_t y = 0; y < 5; ++y) {
            for (int32_t x = 0; x < 6; ++x) {
                EXPECT_EQ(buffer.At(x, y), c.rows[y][x] == '#' ? 0x80800000u : 0u)
                    << "size " << c.size << " at " << x << "," << y;
            }
        }
    }
}

TEST(RenderFill, RoundClipLeavesCornersUntouched) {
    const DecodedImage image = MakeImage(4, 4);
    // A fully covering 12 by 12 mask placed at (1,1) matches rect exactly, so coverage drawing is
    // limited by the round clip alone.
    const std::vector<uint8_t> mask(12 * 12, 255);
    enum Draw { kFill, kImage, kCoverage };
    for (const Draw draw : {kFill, kImage, kCoverage}) {
        Buffer buffer(14, 14);
        const UiRect rect{1, 1, 13, 13};
        // With radius 8 by 8 on the 12 by 12 rect, the test expects the four corner pixels to stay
        // background while the edge midpoints are fully drawn.
        const Canvas round = SkinUI::ClipToRound(buffer.canvas(), rect, {8, 8});
        if (draw == kFill) SkinUI::FillRect(round, {0, 0, 14, 14}, 0xFFFFFFFF);
        if (draw == kImage) {
            SkinUI::DrawImage(round, image, {0, 0, 14, 14}, {0, 0, 14, 14},
                              ParseImageDescription(u"img.png"));
        }
        if (draw == kCoverage)
            SkinUI::BlendCoverage(round, {1, 1}, mask.data(), 12, 12, 0xFFFFFFFF);
        ExpectUntouchedOutside(buffer, rect, "round");
        for (const SkinUI::UiPoint corner : {SkinUI::UiPoint{1, 1}, {12, 1}, {1, 12}, {12, 12}}) {
            EXPECT_EQ(buffer.At(corner.x, corner.y), kBackground) << draw;
        }
        // Edges and the middle are wholly inside; the curve is partly.
        const uint32_t full = buffer.At(7, 7);
        EXPECT_NE(full, kBackground);
        EXPECT_EQ(full >> 24, 0xFFu);
        for (const SkinUI::UiPoint edge : {SkinUI::UiPoint{7, 1}, {1, 7}, {12, 7}, {7, 12}}) {
            EXPECT_EQ(buffer.At(edge.x, edge.y) >> 24, 0xFFu) << draw;
            EXPECT_NE(buffer.At(edge.x, edge.y), kBackground) << draw;
        }
        // Only the fill has one known colour, so only it checks that the curve pixel (2,1) is
        // blended partly: neither background nor full white.
        if (draw == kFill) {
            EXPECT_EQ(full, 0xFFFFFFFFu);
            const uint32_t curve = buffer.At(2, 1);
            EXPECT_NE(curve, kBackground);
            EXPECT_NE(curve, 0xFFFFFFFFu);
        }
    }
    // A round clip without a radius is a plain clip.
    Buffer buffer(6, 6);
    SkinUI::FillRect(SkinUI::ClipToRound(buffer.canvas(), {1, 1, 5, 5}, {0, 0}), {0, 0, 6, 6},
                     0xFFFFFFFF);
    ExpectUntouchedOutside(buffer, {1, 1, 5, 5}, "no radius");
    EXPECT_EQ(buffer.At(1, 1), 0xFFFFFFFFu);
    // A round clip over the whole coordinate range keeps its straight edges.
    Buffer whole(4, 4);
    SkinUI::FillRect(
        SkinUI::ClipToRound(whole.canvas(), {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {6, 6}),
        {0, 0, 4, 4}, 0xFFFFFFFF);
    EXPECT_EQ(whole.At(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(whole.At(3, 3), 0xFFFFFFFFu);
}

TEST(RenderCoverage, ScalesTheColour) {
    // The 3 by 2 mask is read row by row and placed at (1,1); coverage scales the whole
    // premultiplied colour, so 128 turns 0xFFFF8000 into 0x80804000 and 64 into 0x40402000, while
    // 0 leaves the pixel as it was.
    const uint8_t mask[6] = {0, 128, 255, 255, 64, 0};
    Buffer buffer(5, 4, 0);
    SkinUI::BlendCoverage(buffer.canvas(), {1, 1}, mask, 3, 2, 0xFFFF8000);
    const uint32_t expected[4][5] = {
        {0, 0, 0, 0, 0},
        {0, 0, 0x80804000, 0xFFFF8000, 0},
        {0, 0xFFFF8000, 0x40402000, 0, 0},
        {0, 0, 0, 0, 0},
    };
    for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 5; ++x) {
            EXPECT_EQ(buffer.At(x, y), expected[y][x]) << x << "," << y;
        }
    }
}

TEST(RenderCoverage, MasksPartlyOrWhollyOffTheCanvas) {
    const std::vector<uint8_t> mask(9, 255);
    Buffer buffer(2, 2);
    // The mask at (-1,-1) reaches one pixel past each side, so every pixel of the 2 by 2 buffer is
    // fully covered.
    SkinUI::BlendCoverage(buffer.canvas(), {-1, -1}, mask.data(), 3, 3, 0xFF0000FF);
    for (int32_t y = 0; y < 2; ++y) {
        for (int32_t x = 0; x < 2; ++x) EXPECT_EQ(buffer.At(x, y), 0xFF0000FFu);
    }
    Buffer untouched(4, 4);
    const Canvas canvas = untouched.canvas();
    // Placements near the int limits, where adding the mask size could overflow, a null mask, a
    // zero or negative size and a fully transparent colour must each leave the buffer untouched.
    SkinUI::BlendCoverage(canvas, {INT_MAX - 1, INT_MAX - 1}, mask.data(), 3, 3, 0xFF0000FF);
    SkinUI::BlendCoverage(canvas, {INT_MIN, INT_MIN}, mask.data(), 3, 3, 0xFF0000FF);
    SkinUI::BlendCoverage(canvas, {0, 0}, nullptr, 3, 3, 0xFF0000FF);
    SkinUI::BlendCoverage(canvas, {0, 0}, mask.data(), 0, 3, 0xFF0000FF);
    SkinUI::BlendCoverage(canvas, {0, 0}, mask.data(), 3, -3, 0xFF0000FF);
    SkinUI::BlendCoverage(canvas, {0, 0}, mask.data(), 3, 3, 0x00FFFFFF);
    ExpectUntouchedOutside(untouched, {}, "off canvas");
}

}  // namespace
