// frame_digest_test.cpp: a frame's digest of its calls, which a reload and `compare`
// trust to say two frames behaved the same, tells apart frames whose calls differ only
// in where an argument stands: swapped between neighbours, or between calls far apart,
// where a sum that only turns and combines by exclusive or would line the two up again.
#include "serve/frame_calls.h"

#include "world/native_hashes.h"
#include "world/natives.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace {

// 40 filled rectangles, their arguments given as one list, call after call.
std::uint64_t digest_of(const std::vector<std::uint64_t>& args) {
    const sim::NativeSpec* rect = sim::find_native(sim::native::DrawRect);
    const int count = static_cast<int>(rect->args.size());
    serve::FrameCallRecorder recorder;
    for (std::size_t at = 0; at + count <= args.size(); at += count)
        recorder.native_call(1, 0, *rect, args.data() + at, count, sim::NativeResult{});
    return serve::calls_digest(recorder.current());
}

TEST(FrameDigest, AnArgumentMovedToAnotherPlaceIsADifference) {
    const std::size_t per_call = sim::find_native(sim::native::DrawRect)->args.size();
    std::vector<std::uint64_t> args(40 * per_call);
    for (std::size_t i = 0; i < args.size(); ++i) args[i] = 1000 + i;
    const std::uint64_t first = digest_of(args);
    EXPECT_EQ(digest_of(args), first);

    const struct {
        const char* what;
        std::size_t a, b;
    } swaps[] = {
        {"the first two arguments of a call", 0, 1},
        {"one argument, with the same of the next call", 2, 2 + per_call},
        {"two arguments 64 places apart", 3, 67},
        {"two arguments 128 places apart", 5, 133},
        {"two arguments 256 places apart", 7, 263},
    };
    for (const auto& s : swaps) {
        SCOPED_TRACE(s.what);
        std::vector<std::uint64_t> moved = args;
        std::swap(moved[s.a], moved[s.b]);
        EXPECT_NE(digest_of(moved), first);
    }
}

} // namespace
