// embedded_file.h: a file the build put into the program (cmake/embed-files.cmake).
//
//   EmbeddedFile                  its name (no folder), bytes and size
//   embedded_text(files, name)    the text of the file of that name, empty if none
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace sim {

struct EmbeddedFile {
    const char* name;
    const unsigned char* data;
    std::size_t size;

    std::string_view text() const { return {reinterpret_cast<const char*>(data), size}; }
};

inline std::string_view embedded_text(std::span<const EmbeddedFile> files, std::string_view name) {
    for (const EmbeddedFile& f : files)
        if (name == f.name) return f.text();
    return {};
}

} // namespace sim
