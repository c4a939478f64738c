// page_assets.cpp: the embedded page files as served.
#include "serve/page_assets.h"

#include <string>
#include <vector>

namespace serve {

namespace {

// Turns the embedded files into a table of URL path, content type and bytes, built on the first
// page_assets() call and shared by later ones; an extension not listed here is served as plain
// bytes.
const char* content_type(std::string_view name) {
    if (name.ends_with(".html")) return "text/html; charset=utf-8";
    if (name.ends_with(".js")) return "text/javascript; charset=utf-8";
    if (name.ends_with(".css")) return "text/css; charset=utf-8";
    if (name.ends_with(".svg")) return "image/svg+xml";
    if (name.ends_with(".tsv")) return "text/tab-separated-values; charset=utf-8";
    return "application/octet-stream";
}

std::vector<PageAsset> make_assets() {
    static std::vector<std::string> paths; // lasting storage for the paths
    std::vector<PageAsset> assets;
    for (const sim::EmbeddedFile& f : page_files()) {
        // Appended, not concatenated: GCC 12's -Wrestrict misjudges "/" + name here.
        std::string path = "/";
        if (std::string_view(f.name) != "index.html") path.append(f.name);
        paths.push_back(std::move(path));
    }
    // A second pass, once paths has stopped growing: push_back can move the strings, and a c_str()
    // taken earlier would then dangle. Entry k of paths belongs to page_files()[k], so the two
    // must stay in step.
    for (std::size_t k = 0; k < paths.size(); ++k) {
        const sim::EmbeddedFile& f = page_files()[k];
        assets.push_back({paths[k].c_str(), content_type(f.name), f.data, f.size});
    }
    return assets;
}

} // namespace

std::span<const PageAsset> page_assets() {
    static const std::vector<PageAsset> assets = make_assets();
    return assets;
}

} // namespace serve
