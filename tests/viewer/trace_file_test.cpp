// trace_file_test.cpp: the --trace file is one session's own. Another session given
// the same path is refused, saying why, and the lines written so far stay whole, as
// long as any process of the first session (a forked worker too) holds the file.
#include "serve/trace_file.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <ostream>
#include <string>

namespace {

constexpr const char* InUse =
    "another cinderlock-sim session is writing it; give this one another --trace file";

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(TraceFile, AnotherSessionIsRefusedAndTheLinesStayWhole) {
    const testing_support::TempFolder temp;
    const std::string path = temp.file("calls.jsonl");
    std::ofstream(path) << "{\"frame\":9}\n"; // an earlier session's, emptied
    serve::TraceFile first;
    std::string error;
    ASSERT_TRUE(first.open(path, error)) << error;
    std::ostream out(&first);
    out << "{\"frame\":0}\n";
    ASSERT_TRUE(first.flush());

    serve::TraceFile second;
    EXPECT_FALSE(second.open(path, error));
    EXPECT_EQ(error, InUse);
    EXPECT_FALSE(second.is_open());

    out << "{\"frame\":1}\n";
    ASSERT_TRUE(first.flush());
    EXPECT_EQ(read_file(path), "{\"frame\":0}\n{\"frame\":1}\n");
}

TEST(TraceFile, TheLockLastsWhileAForkedWriterHoldsTheFile) {
    const testing_support::TempFolder temp;
    const std::string path = temp.file("calls.jsonl");
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    pid_t worker = -1;
    {
        serve::TraceFile file;
        std::string error;
        ASSERT_TRUE(file.open(path, error)) << error;
        std::ostream(&file) << "{\"frame\":0}\n";
        ASSERT_TRUE(file.flush());
        worker = ::fork();
        ASSERT_GE(worker, 0);
        if (worker == 0) { // holds the descriptor until the gate closes, as a worker would
            ::close(gate[1]);
            char c;
            while (::read(gate[0], &c, 1) > 0) {}
            ::_exit(0);
        }
    } // the server's copy closed, as after the worker's fork
    ::close(gate[0]);

    serve::TraceFile refused;
    std::string error;
    EXPECT_FALSE(refused.open(path, error));
    EXPECT_EQ(error, InUse);
    EXPECT_EQ(read_file(path), "{\"frame\":0}\n");

    ::close(gate[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(worker, &status, 0), worker);
    serve::TraceFile next;
    EXPECT_TRUE(next.open(path, error)) << error;
    EXPECT_EQ(read_file(path), "");
}

} // namespace
