// build_watch.h: when a watched plug-in file is loaded again. The file is looked at
// now and then; a build being written changes between looks, so a change is loaded
// only once the file has stood still over two looks after the one that saw it change.
//
//   BuildWatch watch;
//   watch.loaded(look)        the build on disk now is the one running
//   watch.look(look, free)    a look at the file (none: it cannot be read now); true
//                             when it is to be loaded now (free: a reload may start)
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace serve {

// What a look sees of the file.
struct FileLook {
    std::uintmax_t size = 0;
    std::filesystem::file_time_type time;
    bool operator==(const FileLook&) const = default;
};

class BuildWatch {
  public:
    void loaded(std::optional<FileLook> look) {
        seen_ = look;
        still_ = -1;
    }
    bool look(std::optional<FileLook> now, bool free) {
        if (!now) return false; // being replaced, say: looked at again next time
        if (seen_ && *seen_ != *now)
            still_ = 0;
        else if (still_ >= 0)
            ++still_;
        seen_ = now;
        if (still_ < 2) return false;
        still_ = free ? -1 : 1; // once per change; busy: again at the next look
        return free;
    }

  private:
    std::optional<FileLook> seen_;
    int still_ = 0; // looks the file has not changed since it last did; -1: loaded
};

} // namespace serve
