// The diagnostics as the manual pages and the README show them, read from the
// source tree, against the message catalogue of the library itself: the
// numbers are those of common/records/error_table.h, the texts what catalogue_text
// gives for them.
//
// Each manual page lists, with its diagnostic's text, every number its
// program can give, and names the rest of the catalogue as numbers the
// program never reaches. The README lists, in short, the numbers that the
// two programs can give, each with its text. Every example diagnostic
// shows its number's text.
#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "error_table.h"
#include "temporary_directory.h"

namespace {

using Catalogue = std::map<int, std::string>;
using testing_support::read_file;

std::string source_file(const std::string& relative) {
    return read_file(std::string(SOURCE_DIRECTORY) + "/" + relative);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

bool is_number(const std::string& text) {
    if (text.size() != 4) return false;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// Every run of four digits in the text, as numbers.
std::set<int> four_digit_numbers(const std::string& text) {
    std::set<int> numbers;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = start;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
        if (end - start == 4) numbers.insert(std::stoi(text.substr(start, 4)));
        start = end == start ? start + 1 : end;
    }
    return numbers;
}

// The roff escapes that the pages use in diagnostics, turned into the
// characters they print.
std::string plain_text(const std::string& text) {
    std::string plain;
    for (std::size_t k = 0; k < text.size(); ++k) {
        if (text.compare(k, 2, "\\-") == 0) ++k;  // "\-" prints as "-"
        plain += text[k];
    }
    return plain;
}

// The library's catalogue: each enumerator of the error numbers, as the
// header declares them ("name = 6202,"), with the text the library gives.
Catalogue library_catalogue() {
    Catalogue catalogue;
    for (const std::string& line : lines_of(source_file("common/records/error_table.h"))) {
        std::size_t equals = line.find(" = ");
        if (equals == std::string::npos || !line.ends_with(",")) continue;
        std::string digits = line.substr(equals + 3, line.size() - equals - 4);
        if (!is_number(digits)) continue;
        int number = std::stoi(digits);
        catalogue[number] = std::string(run_time::catalogue_text(static_cast<run_time::ErrorNumber>(number)));
    }
    return catalogue;
}

struct ListedNumber {
    int number;
    std::string text;
};

// The rows of a page's diagnostics table: "6414;OPEN;\fBaccess denied\fP".
std::vector<ListedNumber> page_table(const std::string& page) {
    std::vector<ListedNumber> rows;
    for (const std::string& line : lines_of(page)) {
        std::size_t first = line.find(';');
        std::size_t second = line.find(';', first + 1);
        if (first != 4 || second == std::string::npos || !is_number(line.substr(0, 4))) continue;
        std::string cell = line.substr(second + 1);
        EXPECT_TRUE(cell.starts_with("\\fB") && cell.ends_with("\\fP")) << "not a bold text: " << line;
        if (cell.size() < 6) continue;
        rows.push_back({std::stoi(line.substr(0, 4)), plain_text(cell.substr(3, cell.size() - 6))});
    }
    return rows;
}

// The numbers a page names as the library's further ones, in the sentence
// "The library behind the program has further numbers (6311, ...) ...".
std::set<int> page_further_numbers(const std::string& page) {
    std::size_t start = page.find("further numbers (");
    if (start == std::string::npos) return {};
    std::size_t end = page.find(')', start);
    return four_digit_numbers(page.substr(start, end - start));
}

// The rows of the README's table of diagnostics ("| 6414 | access denied |
// ..."), in the section on exit statuses and diagnostics.
std::vector<ListedNumber> readme_table(const std::string& readme) {
    std::vector<ListedNumber> rows;
    bool inside = false;
    for (const std::string& line : lines_of(readme)) {
        if (line.starts_with("## ")) inside = line.find("diagnostics") != std::string::npos;
        if (!inside || !line.starts_with("| ")) continue;
        std::size_t bar = line.find(" | ", 2);
        if (bar == std::string::npos || !is_number(line.substr(2, bar - 2))) continue;
        std::size_t next = line.find(" |", bar + 3);
        rows.push_back({std::stoi(line.substr(2, 4)), line.substr(bar + 3, next - bar - 3)});
    }
    return rows;
}

// Every example diagnostic: a line "run-time error F6501: READ(...)"
// followed by the line "- end of file encountered" (perhaps indented).
std::vector<ListedNumber> example_diagnostics(const std::string& document) {
    std::vector<ListedNumber> examples;
    std::vector<std::string> lines = lines_of(plain_text(document));
    const std::string lead = "run-time error F";
    for (std::size_t k = 0; k + 1 < lines.size(); ++k) {
        std::size_t at = lines[k].find(lead);
        if (at == std::string::npos || !is_number(lines[k].substr(at + lead.size(), 4))) continue;
        std::string next = lines[k + 1];
        next.erase(0, next.find_first_not_of(' '));
        EXPECT_TRUE(next.starts_with("- ")) << "an example diagnostic without its text: " << lines[k];
        examples.push_back({std::stoi(lines[k].substr(at + lead.size(), 4)), next.substr(2)});
    }
    return examples;
}

void expect_catalogue_texts(const Catalogue& catalogue, const std::vector<ListedNumber>& listed,
                            const std::string& where) {
    for (const ListedNumber& entry : listed) {
        SCOPED_TRACE(where + ", number " + std::to_string(entry.number));
        auto found = catalogue.find(entry.number);
        ASSERT_NE(found, catalogue.end()) << "not a number of the library";
        EXPECT_EQ(entry.text, found->second);
    }
}

std::set<int> numbers_of(const std::vector<ListedNumber>& listed) {
    std::set<int> numbers;
    for (const ListedNumber& entry : listed) numbers.insert(entry.number);
    return numbers;
}

std::set<int> numbers_of(const Catalogue& catalogue) {
    std::set<int> numbers;
    for (const auto& [number, text] : catalogue) numbers.insert(number);
    return numbers;
}

const char* const pages[] = {"man/blkswap.1.in", "man/rowmask.1.in"};

TEST(DocumentedDiagnostics, EveryErrorNumberHasACatalogueText) {
    Catalogue catalogue = library_catalogue();
    ASSERT_FALSE(catalogue.empty()) << "no error number found in common/records/error_table.h";
    for (const auto& [number, text] : catalogue) {
        EXPECT_NE(text, "") << number;
        EXPECT_NE(text, run_time::catalogue_text(static_cast<run_time::ErrorNumber>(0))) << number << " has no text of its own";
    }
}

TEST(DocumentedDiagnostics, EachManualPageListsEveryNumberWithItsText) {
    Catalogue catalogue = library_catalogue();
    for (const char* name : pages) {
        SCOPED_TRACE(name);
        std::string page = source_file(name);
        std::vector<ListedNumber> table = page_table(page);
        expect_catalogue_texts(catalogue, table, name);
        std::set<int> listed = numbers_of(table);
        std::set<int> further = page_further_numbers(page);
        for (int number : further) EXPECT_FALSE(listed.contains(number)) << number << " is listed and named as never reached";
        std::set<int> documented = listed;
        documented.insert(further.begin(), further.end());
        EXPECT_EQ(documented, numbers_of(catalogue)) << "the table and the further numbers must cover the catalogue";
    }
}

TEST(DocumentedDiagnostics, TheReadmeListsTheNumbersTheProgramsCanGiveWithTheirTexts) {
    Catalogue catalogue = library_catalogue();
    std::vector<ListedNumber> table = readme_table(source_file("README.md"));
    expect_catalogue_texts(catalogue, table, "README.md");
    std::set<int> given;
    for (const char* name : pages) {
        std::set<int> listed = numbers_of(page_table(source_file(name)));
        given.insert(listed.begin(), listed.end());
    }
    EXPECT_EQ(numbers_of(table), given);
    EXPECT_EQ(table.size(), numbers_of(table).size()) << "a number listed twice";
}

TEST(DocumentedDiagnostics, ExampleDiagnosticsShowTheirNumbersText) {
    Catalogue catalogue = library_catalogue();
    for (const char* name : {"README.md", "man/blkswap.1.in", "man/rowmask.1.in"}) {
        std::vector<ListedNumber> examples = example_diagnostics(source_file(name));
        EXPECT_FALSE(examples.empty()) << name << " shows no example diagnostic";
        expect_catalogue_texts(catalogue, examples, name);
    }
}

}  // namespace
