// Loading both skins from the in-memory archive: find, inflate, decode the
// images, parse and build. Also our markup parse against pugixml's on the
// same bytes, with the ratio printed at the end of the run.
#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/bench/ratio.h"
#include "ui/button.h"
#include "ui/container.h"
#include "ui/control.h"
#include "ui/dialog_builder.h"
#include "ui/image.h"
#include "ui/markup.h"
#include "ui/skin_resources.h"
#include "ui/skin_state.h"

namespace {

using SkinUI::SkinResources;

// Reads the whole archive file into memory, so that the benchmarks below time only the work done
// on the in-memory bytes and never the disk read.
std::vector<uint8_t> ReadArchive() {
    std::ifstream file(KTS_SKIN_ZIP, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)),
                                std::istreambuf_iterator<char>());
}

// Reads from the archive last given to SetResourceZip, so it must follow that call; a failed read
// is not reported, and the bytes are returned as they stand.
std::vector<uint8_t> Entry(const char16_t* name) {
    std::vector<uint8_t> out;
    const char* error = nullptr;
    SkinResources::ReadFile(name, out, &error);
    return out;
}

// Decodes every image a control names, as the first paint does.
void DecodeImages(SkinUI::CControlUI* control, size_t* decoded) {
    // The background image is checked for every control, and buttons add their normal, hot and
    // pushed images; empty names are skipped below.
    std::vector<std::u16string> names = {control->GetBkImage()};
    if (control->GetClass() == u"ButtonUI") {
        auto* button = static_cast<SkinUI::CButtonUI*>(control);
        names.push_back(button->GetNormalImage());
        names.push_back(button->GetHotImage());
        names.push_back(button->GetPushedImage());
    }
    for (const std::u16string& name : names) {
        if (name.empty()) {
            continue;
        }
        const std::vector<uint8_t> bytes = Entry(name.c_str());
        SkinUI::DecodedImage image;
        if (SkinUI::DecodeImage(bytes.data(), bytes.size(), 0, &image)) {
            ++*decoded;
        }
    }
    // Recurses into every child, so one call on the root covers the whole built tree.
    if (SkinUI::CContainerUI* container = control->AsContainer()) {
        for (size_t i = 0; i < container->GetCount(); ++i) {
            DecodeImages(container->GetItemAt(i), decoded);
        }
    }
}

// The archive is loaded once before the timing loop; each iteration then builds both skins with a
// new manager and builder each.
void BM_LoadBothSkins(benchmark::State& state) {
    SkinResources::Reset();
    SkinResources::SetResourceZip(ReadArchive());
    size_t decoded = 0;
    for (auto _ : state) {
        for (const char16_t* skin : {u"main.xml", u"game.xml"}) {
            SkinUI::SkinState manager;
            SkinUI::CDialogBuilder builder;
            manager.AttachDialog(builder.Create(skin, u"", nullptr, &manager));
            DecodeImages(manager.GetRoot(), &decoded);
        }
    }
    // `decoded` adds up over all iterations, so dividing gives images per iteration: with 15
    // decodable images over both skins and 3 iterations, 45 / 3 = 15.
    state.counters["images"] =
        benchmark::Counter(static_cast<double>(decoded) / state.iterations());
}
BENCHMARK(BM_LoadBothSkins)->Unit(benchmark::kMillisecond);

void BM_ParseOurs(benchmark::State& state) {
    SkinResources::Reset();
    SkinResources::SetResourceZip(ReadArchive());
    // Both entries are read once, outside the loop, so only the parse is timed, and on the same
    // bytes the pugixml benchmark uses.
    const std::vector<uint8_t> main = Entry(u"main.xml");
    const std::vector<uint8_t> game = Entry(u"game.xml");
    for (auto _ : state) {
        for (const auto* bytes : {&main, &game}) {
            SkinUI::CMarkup markup;
            benchmark::DoNotOptimize(markup.LoadFromMem(bytes->data(), bytes->size()));
        }
    }
}
BENCHMARK(BM_ParseOurs)->Unit(benchmark::kMicrosecond);

void BM_ParsePugixml(benchmark::State& state) {
    SkinResources::Reset();
    SkinResources::SetResourceZip(ReadArchive());
    const std::vector<uint8_t> main = Entry(u"main.xml");
    const std::vector<uint8_t> game = Entry(u"game.xml");
    for (auto _ : state) {
        for (const auto* bytes : {&main, &game}) {
            // pugixml keeps the text in UTF-8; ours decodes it to UTF-16 first.
            pugi::xml_document doc;
            benchmark::DoNotOptimize(doc.load_buffer(bytes->data(), bytes->size(),
                                                     pugi::parse_default, pugi::encoding_utf8));
        }
    }
}
BENCHMARK(BM_ParsePugixml)->Unit(benchmark::kMicrosecond);

}  // namespace

// The ratio line appears only when both benchmarks ran, so a filter that leaves one out prints
// none.
int main(int argc, char** argv) {
    return kts::bench::RunAndPrintRatios(
        argc, argv, {{"markup parse, ours / pugixml", "BM_ParseOurs", "BM_ParsePugixml"}});
}
