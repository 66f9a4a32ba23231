// What a directory holds, entry by entry, to compare the state a run left
// with the state it should have left.
#pragma once

#include <map>
#include <string>

namespace testing_support {

// One entry: a regular file with its bytes, a directory, a symbolic link
// with its target, or anything else (a socket, a FIFO).
struct Entry {
    enum class Kind { file, directory, link, other };
    Kind kind = Kind::file;
    std::string content;  // a file's bytes, a link's target

    static Entry file(std::string bytes) { return {Kind::file, std::move(bytes)}; }
    static Entry directory() { return {Kind::directory, {}}; }
    static Entry link(std::string target) { return {Kind::link, std::move(target)}; }
    static Entry other() { return {Kind::other, {}}; }
};

// Every entry under the directory, by its path relative to it; links are
// not followed. Regular files are given read permission for their owner
// first.
using DirectoryState = std::map<std::string, Entry>;

DirectoryState directory_state(const std::string& directory);

// An empty string when the two states are equal, else a short account of
// each difference (for a file: the sizes and the first differing offset).
std::string state_differences(const DirectoryState& expected, const DirectoryState& actual);

}  // namespace testing_support
