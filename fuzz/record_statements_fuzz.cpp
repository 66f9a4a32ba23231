// The record statements driven by random item lists, against a plain model
// of the file: after every statement the library and the model agree on the
// outcome (0, the end-of-file outcome, or the failure number), on the bytes
// the items received, and on every byte and the length of the file.
//
// The input chooses the file's first contents, the record length, a write
// request from which the disk is full (or none: then the fake layer serves
// the records from memory and holds them for the statements after, as the
// buffered layer does, so that the statements take the programs' course),
// and up to 64 statements:
// writes and reads (whole item list or item by item, reads accepting the end
// of file or not) of record numbers from -2 on, and closing and opening the
// unit again.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fake_file_services.h"
#include "fuzz_check.h"
#include "record_file.h"
#include "runtime_harness.h"

namespace {

using testing_support::FakeFileServices;
using testing_support::FileError;
using testing_support::Request;
using testing_support::RequestKind;

const std::string file_name = "img.fts";
constexpr std::size_t window = 1024;
constexpr unsigned char untouched = 0xAA;  // what an item holds before a read

// How a statement ended: its outcome, or the failure that ended the program.
struct Outcome {
    int value = 0;       // 0 or -1
    int failure = 0;     // the error number, 0 when the statement completed
    bool operator==(const Outcome&) const = default;
};

// ---- the model: the file as a byte string, and the rules in a few lines

struct Model {
    std::string file;
    std::size_t record_length = 0;
    std::size_t write_requests = 0;
    std::size_t full_from = 0;  // the write request from which the disk is full; 0: never

    Outcome write(std::int32_t record, const std::vector<std::string>& items) {
        if (record < 1) return {0, 6311};
        std::string data;
        for (const std::string& item : items) data += item;
        std::string bytes = data.substr(0, std::min(data.size(), record_length));
        bytes.resize(record_length, '\0');
        std::size_t offset = static_cast<std::size_t>(record - 1) * record_length;
        for (std::size_t start = 0; start < record_length; start += window) {
            std::size_t size = std::min(window, record_length - start);
            if (full_from != 0 && ++write_requests >= full_from) return {0, 6422};
            if (file.size() < offset + start + size) file.resize(offset + start + size, '\0');
            file.replace(offset + start, size, bytes, start, size);
        }
        if (data.size() > record_length) return {0, 6601};
        return {0, 0};
    }

    Outcome read(std::int32_t record, std::vector<std::string>& items, bool accepts_end_of_file) {
        if (record < 1) return {0, 6311};
        std::size_t offset = static_cast<std::size_t>(record - 1) * record_length;
        std::size_t present = offset < file.size() ? std::min(record_length, file.size() - offset) : 0;
        Outcome end_of_file = accepts_end_of_file ? Outcome{-1, 0} : Outcome{0, 6501};
        std::size_t position = 0;
        for (std::string& item : items) {
            for (char& byte : item) {
                if (position == record_length) return {0, 6508};
                if (position == present) return end_of_file;
                byte = file[offset + position++];
            }
        }
        if (present < record_length) return end_of_file;
        return {0, 0};
    }
};

// ---- the library on the fake file layer

int failure_number(const std::string& standard_error) {
    std::size_t at = standard_error.find("run-time error F");
    FUZZ_CHECK(at != std::string::npos, "no diagnostic: %s", standard_error.c_str());
    return std::stoi(standard_error.substr(at + 16, 4));
}

// Runs the statement; the outcome, or the failure that ended the program.
template <typename Statement>
Outcome run(FakeFileServices& files, Statement&& statement) {
    std::size_t diagnostics = files.standard_error().size();
    int value = 0;
    int status = testing_support::run_until_end([&] { value = statement(); });
    if (status == -1) return {value, 0};
    FUZZ_CHECK(status == 1, "the program ended with status %d", status);
    return {0, failure_number(files.standard_error().substr(diagnostics))};
}

std::vector<std::string> item_list(FuzzedDataProvider& input, std::size_t record_length, char fill, bool random) {
    std::vector<std::string> items(input.ConsumeIntegralInRange<std::size_t>(0, 6));
    for (std::string& item : items) {
        std::size_t size = input.ConsumeIntegralInRange<std::size_t>(0, std::min<std::size_t>(2 * record_length + 2, 3000));
        item.assign(size, fill);
        if (random) {
            for (std::size_t k = 0; k < size; ++k) item[k] = static_cast<char>(k * 31 + size + static_cast<std::size_t>(fill));
        }
    }
    return items;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    Model model;
    model.file = input.ConsumeBytesAsString(input.ConsumeIntegralInRange<std::size_t>(0, 6000));
    const std::int32_t record_length = input.ConsumeIntegralInRange<std::int32_t>(-1, 4200);
    model.full_from = input.ConsumeIntegralInRange<std::size_t>(0, 40);

    FakeFileServices files;
    files.add_file(file_name, model.file);
    files.serve_from_memory(model.full_from == 0);
    auto requests = std::make_shared<std::size_t>(0);
    const std::size_t full_from = model.full_from;
    files.refuse([requests, full_from](const Request& request) -> std::optional<FileError> {
        if (request.kind != RequestKind::write || request.handle <= run_time::standard_error) return std::nullopt;
        if (full_from != 0 && ++*requests >= full_from) return FileError::no_space;
        return std::nullopt;
    });
    testing_support::start_library(files);
    auto open = [&] {
        std::vector<char> name(file_name.begin(), file_name.end());
        run_time::open_unit(1, name, record_length);
        return 0;
    };

    Outcome opened = run(files, open);
    if (record_length < 1 || record_length > run_time::max_record_length) {
        FUZZ_CHECK(opened == (Outcome{0, 6315}), "record length %d opened", record_length);
        return 0;
    }
    FUZZ_CHECK(opened == Outcome{}, "the open failed with %d", opened.failure);
    model.record_length = static_cast<std::size_t>(record_length);

    for (int step = 0; step < 64 && input.remaining_bytes() > 0; ++step) {
        const int kind = input.ConsumeIntegralInRange(0, 4);
        const std::int32_t record = input.ConsumeIntegralInRange<std::int32_t>(-2, 40);
        // A whole statement of one item is made in its one-item form at
        // every other step, so that the inputs of the corpus keep their
        // meaning.
        const bool one_item_form = step % 2 == 1;
        Outcome library;
        Outcome expected;
        if (kind == 0 || kind == 1) {
            std::vector<std::string> items =
                item_list(input, model.record_length, static_cast<char>(step + 1), true);
            expected = model.write(record, items);
            library = run(files, [&] {
                if (kind == 0 && items.size() == 1 && one_item_form) {
                    return run_time::write_record(1, record, items[0].data(), items[0].size());
                }
                if (kind == 0) {
                    std::vector<run_time::WriteItem> list;
                    for (const std::string& item : items) list.push_back({item.data(), item.size()});
                    return run_time::write_record(1, record, list);
                }
                run_time::start_write(1, record);
                for (const std::string& item : items) run_time::write_item(item.data(), item.size());
                return run_time::end_write();
            });
        } else if (kind == 2 || kind == 3) {
            const bool accepts_end_of_file = input.ConsumeBool();
            std::vector<std::string> model_items =
                item_list(input, model.record_length, static_cast<char>(untouched), false);
            std::vector<std::string> items = model_items;
            expected = model.read(record, model_items, accepts_end_of_file);
            library = run(files, [&] {
                if (kind == 2 && items.size() == 1 && one_item_form) {
                    return run_time::read_record(1, record, items[0].data(), items[0].size(), accepts_end_of_file);
                }
                if (kind == 2) {
                    std::vector<run_time::ReadItem> list;
                    for (std::string& item : items) list.push_back({item.data(), item.size()});
                    return run_time::read_record(1, record, list, accepts_end_of_file);
                }
                run_time::start_read(1, record, accepts_end_of_file);
                for (std::string& item : items) run_time::read_item(item.data(), item.size());
                return run_time::end_read();
            });
            if (expected.failure == 0) FUZZ_CHECK(items == model_items, "the items read differ at step %d", step);
        } else {
            run_time::close_unit(1);
            library = run(files, open);
        }
        FUZZ_CHECK(library == expected, "step %d (kind %d, record %d): outcome %d, failure %d; the model: %d, %d", step,
                   kind, record, library.value, library.failure, expected.value, expected.failure);
        FUZZ_CHECK(files.file(file_name) == model.file, "step %d: the file holds %zu bytes, the model %zu", step,
                   files.file(file_name).size(), model.file.size());
        if (library.failure != 0) {
            FUZZ_CHECK(files.open_handles() == 0, "a handle is left open after the end of the program");
            break;
        }
    }
    return 0;
}
