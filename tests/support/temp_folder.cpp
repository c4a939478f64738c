/*
 * Makes a uniquely named folder and removes it in the process that made it.
 */
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace testing_support {

TempFolder::TempFolder() : owner_(::getpid()) {
    // TempDir() honours TEST_TMPDIR and TMPDIR, and ends in a slash.
    std::string pattern = testing::TempDir() + "cinderlock-test.XXXXXX";
    // The call replaces the X's in place, so pattern then holds the real name. On failure path_
    // stays empty and the destructor removes nothing.
    if (::mkdtemp(pattern.data()))
        path_ = pattern;
    else
        ADD_FAILURE() << "cannot make a folder " << pattern << ": " << std::strerror(errno);
}

TempFolder::~TempFolder() {
    if (path_.empty() || ::getpid() != owner_) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    if (ec) ADD_FAILURE() << "cannot remove " << path_ << ": " << ec.message();
}

} // namespace testing_support
