#include "startup.h"

#include <optional>

#include "diagnostics.h"

namespace run_time {

std::optional<ProcessContext> current_process;

ProcessContext::ProcessContext(CommandLine line, FileServices& file_services, BufferedFiles* buffered_files,
                               ExitFunction exit)
    : files(file_services),
      buffered(buffered_files),
      end{&file_services, &units, exit, close_all_units},
      command_line(std::move(line)),
      console{console_output, file_services},
      record_files{units, statement, file_services, end,
                   NameSupply{command_line, next_argument_index, console, console_input, end}} {}

void start_process(CommandLine command_line, FileServices& files, ExitFunction exit) {
    current_process.emplace(std::move(command_line), files, nullptr, exit);
}

void start_process(CommandLine command_line, BufferedFiles& files, ExitFunction exit) {
    current_process.emplace(std::move(command_line), files, &files, exit);
}

std::optional<RuntimeError> close_all_units() {
    std::optional<RuntimeError> refusal = unbind_all_units(current_process->units, current_process->files);
    WriteRefusal line_end = write_pending_line_end(current_process->console);
    if (!refusal && line_end.refused) refusal = write_refusal_error(current_process->units, line_end);
    return refusal;
}

}  // namespace run_time
