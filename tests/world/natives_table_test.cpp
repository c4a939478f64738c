// The simulated game's native table against the game's own reference table
// (sim/world/data/natives-reference.tsv): the same natives, each with the game's
// slots, result and meaning, so the simulator cannot drift from the game.
#include "world/natives.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One row of the reference, kept as raw text so that each test translates only the columns it
// compares. The line number serves failure messages.
struct Reference {
    std::string result, parameters, slots, role;
    int line = 0;
};

// Keeps empty fields, so columns don't shift: "a\t\tb" gives "a", "" and "b", and an empty string
// gives one empty field. The separator must not be empty, because the search advances by its
// length.
std::vector<std::string> split(const std::string& s, const std::string& sep) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (std::size_t at; (at = s.find(sep, from)) != std::string::npos; from = at + sep.size())
        out.push_back(s.substr(from, at - from));
    // The piece after the last separator, or the whole string when there is none.
    out.push_back(s.substr(from));
    return out;
}

// Reads the table into a map by hash. It uses EXPECT throughout because ASSERT can't be used in a
// function that returns a value; a file that can't be opened therefore yields an empty map, which
// the first test stops on.
std::map<std::uint64_t, Reference> read_reference() {
    std::ifstream in(CINDERLOCK_NATIVES_REFERENCE);
    EXPECT_TRUE(in) << "cannot open " << CINDERLOCK_NATIVES_REFERENCE;
    std::map<std::uint64_t, Reference> out;
    std::string line;
    // Counted in the loop header so that skipped comments and blank lines still count and n
    // matches the line in the file.
    for (int n = 1; std::getline(in, line); ++n) {
        if (line.empty() || line[0] == '#') continue;
        const auto f = split(line, "\t");
        EXPECT_GE(f.size(), 5u) << "line " << n << ": " << line;
        // The expectation above only reports; this skip keeps the indexing below within the fields
        // that exist.
        if (f.size() < 5) continue;
        // Base 16 accepts the digits with or without a 0x prefix. Text without hex digits throws
        // and fails the calling test.
        const std::uint64_t hash = std::stoull(f[0], nullptr, 16);
        // A repeated hash is reported, and the later row then replaces the earlier one.
        EXPECT_FALSE(out.contains(hash)) << "line " << n << " lists " << f[0] << " again";
        out[hash] = {f[1], f[2], f[3], f[4], n};
    }
    return out;
}

// The simulator's slot kind for one of the game's parameter types.
char kind_of_parameter(const std::string& type) {
    // All handle types collapse to 'i', but hash and flag keep their own letters although they
    // share the integer slot, and the two pointer types stay apart. An unlisted type becomes '?',
    // which matches no valid kind and so fails the comparison.
    static const std::map<std::string, char> Kinds = {
        {"int", 'i'},    {"player", 'i'}, {"character", 'i'}, {"vehicle", 'i'},
        {"entity", 'i'}, {"blip", 'i'},   {"hash", 'h'},      {"flag", 'b'},
        {"float", 'f'},  {"text", 's'},   {"int*", 'o'},      {"vehicle*", 'r'},
    };
    const auto it = Kinds.find(type);
    return it == Kinds.end() ? '?' : it->second;
}

// The game's slot letter for a simulator kind: i integer-like, f float, s text, p pointer.
char slot_of_kind(char kind) {
    // Several kinds share a slot, so this direction loses detail: kinds "ihf" become slots "iif".
    // That is why the kinds themselves are compared as well.
    switch (kind) {
    case 'i':
    case 'h':
    case 'b': return 'i';
    case 'f': return 'f';
    case 's': return 's';
    case 'o':
    case 'r': return 'p';
    default: return '?';
    }
}

// Separate from the parameter table because results have types of their own, such as none, vector3
// and fire, and no text or pointers. Case matters: 'v' is no result, 'V' a vector.
char kind_of_result(const std::string& type) {
    static const std::map<std::string, char> Kinds = {
        {"none", 'v'},    {"flag", 'b'}, {"hash", 'h'},   {"float", 'f'},
        {"vector3", 'V'}, {"int", 'i'},  {"player", 'i'}, {"character", 'i'},
        {"vehicle", 'i'}, {"blip", 'i'}, {"fire", 'i'},
    };
    const auto it = Kinds.find(type);
    return it == Kinds.end() ? '?' : it->second;
}

// Only the digits are upper case, since the prefix is literal text. Leading zeros are not written.
std::string hex(std::uint64_t hash) {
    std::ostringstream s;
    s << "0x" << std::hex << std::uppercase << hash;
    return s.str();
}

} // namespace

TEST(NativesTable, SameNativesAsTheGame) {
    const auto reference = read_reference();
    // With an empty reference the second loop below would pass without checking anything.
    ASSERT_FALSE(reference.empty());
    for (const sim::NativeSpec& n : sim::all_natives())
        EXPECT_TRUE(reference.contains(n.hash)) << hex(n.hash) << " is not one of the game's";
    for (const auto& [hash, ref] : reference)
        EXPECT_NE(sim::find_native(hash), nullptr)
            << hex(hash) << " (reference line " << ref.line << ") is missing from the simulator";
}

TEST(NativesTable, EachNativeTakesTheGamesSlotsAndMeansTheSame) {
    for (const auto& [hash, ref] : read_reference()) {
        const sim::NativeSpec* n = sim::find_native(hash);
        if (!n) continue; // reported above
        SCOPED_TRACE(hex(hash) + ", reference line " + std::to_string(ref.line));

        // The reference's own two columns agree with each other...
        std::string kinds;
        // A dash stands for no parameters. Each part is a type followed by a name, cut at its last
        // space: "int a; float b" gives "int" and "float", hence kinds "if".
        if (ref.parameters != "-")
            for (const std::string& p : split(ref.parameters, "; "))
                kinds += kind_of_parameter(p.substr(0, p.rfind(' ')));
        std::string slots;
        for (char k : kinds) slots += slot_of_kind(k);
        // Checks the reference against itself first, so a slip in one of its columns isn't
        // mistaken for a fault in the simulator.
        EXPECT_EQ(slots, ref.slots == "-" ? "" : ref.slots);

        // ...and the simulator takes exactly those slots, answers that result and
        // means what the game means.
        EXPECT_EQ(n->args, kinds);
        EXPECT_EQ(n->result, kind_of_result(ref.result));
        EXPECT_EQ(std::string(n->role), ref.role);
        EXPECT_NE(n->fn, nullptr);
    }
}

// Lookup has to match all 64 bits and answer null otherwise, including at both ends of the range.
TEST(NativesTable, KnowsNoOtherHash) {
    for (std::uint64_t h : {0ull, 1ull, 0xFFFFFFFFFFFFFFFFull, 0x888D57E407E63625ull,
                            0x000000000E63624ull, 0x888D57E400000000ull})
        EXPECT_EQ(sim::find_native(h), nullptr) << std::hex << h;
}

TEST(NativesTable, ListsEachHashOnceWithKnownKindLetters) {
    std::set<std::uint64_t> seen;
    for (const sim::NativeSpec& native : sim::all_natives()) {
        // insert() reports false in second when the hash was already there.
        EXPECT_TRUE(seen.insert(native.hash).second) << std::hex << native.hash;
        EXPECT_EQ(std::string(native.args).find_first_not_of("ihbfsor"), std::string::npos)
            << native.role;
        // Narrower than the argument letters: a result is never text or a pointer, but may be 'v'
        // or 'V'.
        EXPECT_NE(std::string("vihbfV").find(native.result), std::string::npos) << native.role;
        // Compares addresses: the lookup must return the table's own entry and not a copy, which
        // is also why the loop binds by reference.
        EXPECT_EQ(sim::find_native(native.hash), &native);
    }
}
