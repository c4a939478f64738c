// temp_folder.h: a folder of the test's own in the temporary folder, made by mkdtemp
// and removed with all it holds at its end, so that two runs of the suite on one
// machine never write the same file.
//
//   TempFolder dir;                      // $TMPDIR/cinderlock-test.XXXXXX
//   dir.file("trace.jsonl")              // a path inside it
#pragma once

#include <string>

#include <sys/types.h>

namespace testing_support {

class TempFolder {
  public:
    TempFolder(); // a test failure when it cannot be made
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
    pid_t owner_ = 0; // a forked child leaves the folder to the test
};

} // namespace testing_support
