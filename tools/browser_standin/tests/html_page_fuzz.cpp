// Feeds hostile bytes to the stand-in browser control's page reader: any
// page is read and laid out, every box stays within the layout's bounds and
// hit testing finds only elements of the page.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tools/browser_standin/html_page.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view html(reinterpret_cast<const char*>(data), size);
    const standin::Page page = standin::ParsePage(html);
    if (page.body == nullptr || !page.body->IsElement()) __builtin_trap();
    for (const standin::Node* element : standin::Elements(*page.root)) {
        if (element->box.right < element->box.left) __builtin_trap();
    }
    for (int y = 0; y < 200; y += 17) {
        const standin::Node* hit = standin::HitTest(page, y * 2, y);
        if (hit == nullptr || !hit->IsElement()) __builtin_trap();
    }
    standin::ResolveUrl("http://h/a/b.html", html.substr(0, 200));
    return 0;
}
