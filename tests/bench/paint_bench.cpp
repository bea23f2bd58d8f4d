// A full paint of the launcher (main.xml built and laid out at its size)
// through the code its window uses, against one straight premultiplied
// "over" blend of as many pixels; the ratio is printed at the end.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/bench/ratio.h"
#include "ui/control.h"
#include "ui/dialog_builder.h"
#include "ui/image.h"
#include "ui/render.h"
#include "ui/skin_resources.h"
#include "ui/skin_state.h"

namespace {

using SkinUI::SkinResources;

void OpenArchive() {
    std::ifstream file(KTS_SKIN_ZIP, std::ios::binary);
    SkinResources::Reset();
    SkinResources::SetResourceZip(std::vector<uint8_t>((std::istreambuf_iterator<char>(file)),
                                                       std::istreambuf_iterator<char>()));
}

void BM_PaintLauncher(benchmark::State& state) {
    OpenArchive();
    SkinUI::SkinState manager;
    manager.AttachDialog(SkinUI::CDialogBuilder().Create(u"main.xml", u"", nullptr, &manager));
    const SkinUI::UiSize size = manager.Window().initSize;
    manager.GetRoot()->SetPos(SkinUI::UiRect{0, 0, size.cx, size.cy});
    std::vector<uint8_t> frame(static_cast<size_t>(size.cx) * static_cast<size_t>(size.cy) * 4);
    const SkinUI::Canvas canvas = SkinUI::MakeCanvas(frame.data(), size.cx, size.cy);
    const SkinUI::UiRect whole{0, 0, size.cx, size.cy};
    // The first paint decodes the images; the figure is for the paints after.
    manager.PaintFrame(canvas, whole, nullptr);
    for (auto _ : state) {
        manager.PaintFrame(canvas, whole, nullptr);
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    state.counters["pixels"] = static_cast<double>(size.cx) * size.cy;
}
BENCHMARK(BM_PaintLauncher)->Unit(benchmark::kMicrosecond);

// Premultiplied source over destination, a pixel at a time: the colour
// pairs blue-red and green-alpha each in one 32-bit multiply, rounded to the
// nearest value.
void BlendOver(const uint8_t* src, uint8_t* dst, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i) {
        uint32_t s;
        uint32_t d;
        std::memcpy(&s, src + i * 4, 4);
        std::memcpy(&d, dst + i * 4, 4);
        const uint32_t inverse = 255u - (s >> 24);
        uint32_t rb = (d & 0x00FF00FFu) * inverse + 0x00800080u;
        rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
        uint32_t ga = ((d >> 8) & 0x00FF00FFu) * inverse + 0x00800080u;
        ga = (ga + ((ga >> 8) & 0x00FF00FFu)) & 0xFF00FF00u;
        const uint32_t out = s + (rb | ga);
        std::memcpy(dst + i * 4, &out, 4);
    }
}

void BM_StraightBlend(benchmark::State& state) {
    OpenArchive();
    // The launcher's background: its size is the window's, and its alpha
    // is what a paint meets.
    std::vector<uint8_t> bytes;
    const char* error = nullptr;
    SkinUI::DecodedImage image;
    if (!SkinResources::ReadFile(u"bg.png", bytes, &error) ||
        !SkinUI::DecodeImage(bytes.data(), bytes.size(), 0, &image)) {
        state.SkipWithError("bg.png cannot be read");
        return;
    }
    std::vector<uint8_t> frame(image.pixels.size(), 0x40);
    const size_t pixels = image.pixels.size() / 4;
    for (auto _ : state) {
        BlendOver(image.pixels.data(), frame.data(), pixels);
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    state.counters["pixels"] = static_cast<double>(pixels);
}
BENCHMARK(BM_StraightBlend)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return kts::bench::RunAndPrintRatios(
        argc, argv, {{"launcher paint / straight blend", "BM_PaintLauncher", "BM_StraightBlend"}});
}
