// page_assets.h: the viewer's page (tools/serve/page/), built into the program by
// cmake/embed-files.cmake, so serving it needs no file at run time.
//
//   page_files()    the files as embedded: the page's, then the natives table
//   page_assets()   each with the path it is served at and its content type
#pragma once

#include "world/embedded_file.h"

#include <cstddef>
#include <span>
#include <string_view>

namespace serve {

struct PageAsset {
    const char* path; // URL path: "/" for index.html, else "/NAME"
    const char* content_type;
    const unsigned char* data;
    std::size_t size;

    std::string_view text() const { return {reinterpret_cast<const char*>(data), size}; }
};

std::span<const sim::EmbeddedFile> page_files();
std::span<const PageAsset> page_assets();

} // namespace serve
