/*
 * Takes a snapshot of a directory tree as a map from relative path to entry, and turns two such
 * maps into readable text. The comparison first walks the expected entries, handing names found on
 * both sides to a helper, then walks the actual ones for names nobody expected. Taking a snapshot
 * may change the permissions of the files it visits.
 */
#include "directory_state.h"

#include <filesystem>
#include <sstream>

#include "temporary_directory.h"

namespace testing_support {

namespace fs = std::filesystem;

DirectoryState directory_state(const std::string& directory) {
    DirectoryState state;
    for (const fs::directory_entry& item : fs::recursive_directory_iterator(directory)) {
        std::string name = item.path().lexically_relative(directory).string();
        // symlink_status reports on the link itself, where status would report on its target, so a
        // link to a file is recorded as a link and a dangling one is still recorded.
        fs::file_status status = item.symlink_status();
        if (fs::is_symlink(status)) {
            state[name] = Entry::link(fs::read_symlink(item.path()).string());
        } else if (fs::is_directory(status)) {
            state[name] = Entry::directory();
        } else if (fs::is_regular_file(status)) {
            // A file that a test made unreadable to the program is still read here.
            std::error_code ignored;
            // The error code overload keeps a refused change from throwing; the read below is
            // tried either way.
            fs::permissions(item.path(), fs::perms::owner_read, fs::perm_options::add, ignored);
            state[name] = Entry::file(read_file(item.path().string()));
        } else {
            state[name] = Entry::other();
        }
    }
    return state;
}

namespace {

const char* kind_name(Entry::Kind kind) {
    switch (kind) {
    case Entry::Kind::file:
        return "a file";
    case Entry::Kind::directory:
        return "a directory";
    case Entry::Kind::link:
        return "a link";
    case Entry::Kind::other:
        break;
    }
    return "a special file";
}

void describe_difference(std::ostringstream& out, const std::string& name, const Entry& expected, const Entry& actual) {
    if (expected.kind != actual.kind) {
        out << name << ": expected " << kind_name(expected.kind) << ", found " << kind_name(actual.kind) << "\n";
        return;
    }
    if (expected.content == actual.content) return;
    if (expected.kind == Entry::Kind::link) {
        out << name << ": expected a link to " << expected.content << ", found one to " << actual.content << "\n";
        return;
    }
    // Stops at the shorter size when one content begins the other: "abc" against "abcd" reports
    // offset 3.
    std::size_t first = 0;
    while (first < expected.content.size() && first < actual.content.size() &&
           expected.content[first] == actual.content[first]) {
        ++first;
    }
    out << name << ": expected " << expected.content.size() << " bytes, found " << actual.content.size()
        << "; first difference at offset " << first << "\n";
}

}  // namespace

std::string state_differences(const DirectoryState& expected, const DirectoryState& actual) {
    std::ostringstream out;
    for (const auto& [name, entry] : expected) {
        auto found = actual.find(name);
        if (found == actual.end()) {
            out << name << ": missing\n";
        } else {
            describe_difference(out, name, entry, found->second);
        }
    }
    // Names on both sides were compared above, so this pass reports only the extra ones.
    for (const auto& [name, entry] : actual) {
        if (!expected.contains(name)) out << name << ": not expected, found " << kind_name(entry.kind) << "\n";
    }
    return out.str();
}

}  // namespace testing_support
