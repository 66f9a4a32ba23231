/*
 * Builds the process context, runs the program body on it and closes down afterwards.
 * start_and_run sets up the memory reserve, builds the command line and answers a help or version
 * request; otherwise it fills current_process and calls the body. When the body returns,
 * end_program receives the context's end, which carries close_all_units.
 */
#include "startup.h"

#include <cstdlib>
#include <new>
#include <optional>

#include "diagnostics.h"
#include "program_requests.h"

namespace run_time {

std::optional<ProcessContext> current_process;

namespace {

// Enough for the exception object of a std::bad_alloc and what throwing it
// needs, with room to spare.
constexpr std::size_t memory_reserve_size = 4096;
void* memory_reserve = nullptr;

// Called when operator new finds no memory. Clearing the handler makes later failures throw
// std::bad_alloc directly, without coming here again.
void give_back_reserve_and_throw() {
    std::free(memory_reserve);
    memory_reserve = nullptr;
    std::set_new_handler(nullptr);
    throw std::bad_alloc();
}

[[noreturn]] void fail_start_up(FileServices& files) {
    // No context exists yet, so the unit table and closing routine are null; close_all_units would
    // dereference an empty current_process.
    ProgramEnd end{&files, nullptr, std::exit, nullptr};
    report_system_error(end, "R6009", "not enough space for environment");
}

}  // namespace

void start_and_run(BufferedFiles& files, CommandLine (*make_line)(int, char**), int argc, char** argv,
                   TerminalCount terminal_count, const ProgramDescription& program, void (*body)()) {
    memory_reserve = std::malloc(memory_reserve_size);
    if (memory_reserve == nullptr) fail_start_up(files);
    std::set_new_handler(give_back_reserve_and_throw);
    std::optional<CommandLine> line;
    try {
        line.emplace(make_line(argc, argv));
    } catch (const std::bad_alloc&) {
        fail_start_up(files);
    }
    if (ProgramRequest request = program_request(*line); request != ProgramRequest::none) {
        answer_request(request, program);
    }
    start_process(std::move(*line), files, std::exit);
    // The count lives in the context, so it is set after start_process, yet before the body can
    // read the console.
    process_context().console_input.terminal_count = terminal_count;
    body();
    end_program(process_context().end, 0);
}

// Members are initialised in declaration order, so console and record_files, declared last, refer
// to members already built; end only takes the address of units.
ProcessContext::ProcessContext(CommandLine line, FileServices& file_services, BufferedFiles* buffered_files,
                               ExitFunction exit)
    : files(file_services),
      end{&file_services, &units, exit, close_all_units},
      command_line(std::move(line)),
      console{console_output, file_services},
      record_files{units, statement, file_services, buffered_files, end,
                   NameSupply{command_line, next_argument_index, console, console_input, end}} {}

void start_process(CommandLine command_line, FileServices& files, ExitFunction exit) {
    current_process.emplace(std::move(command_line), files, nullptr, exit);
}

void start_process(CommandLine command_line, BufferedFiles& files, ExitFunction exit) {
    current_process.emplace(std::move(command_line), files, &files, exit);
}

std::optional<RuntimeError> close_all_units() {
    std::optional<RuntimeError> refusal = unbind_all_units(current_process->units, current_process->files);
    write_pending_line_end(current_process->console);
    // Asked after the line end is written, so that its refusal is seen too; one already met while
    // unbinding the units takes precedence.
    std::optional<WriteRefusal> line_end = current_process->files.take_refusal();
    if (!refusal && line_end) refusal = write_refusal_error(current_process->units, *line_end);
    return refusal;
}

}  // namespace run_time
