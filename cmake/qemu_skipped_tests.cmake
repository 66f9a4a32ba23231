# The tests that cannot run under qemu-user, each with why: skipped by name
# in a build whose programs run under it (processor_tests.cmake), and the
# table of docs/processors.md, which the test qemu_skipped_tests_documented
# holds to this list. Each entry is "test program|GoogleTest pattern|reason".
set(qemu_skipped_tests
    "failure_table_test|Rows/FailureTable.*/TooManyOpenFiles|qemu-user opens its own libraries and the program's file under the program's limit on open files"
    "console_fault_test|Runs/ConsoleFaultPrompt.WithoutStandardInputEndsTheOpen/*|qemu-user takes the program's file as the lowest free handle, the closed standard input"
    "console_fault_test|ConsoleFault.AClosedStandardStreamIsTheEmptyDevice|qemu-user takes the program's file as the lowest free handle, the closed standard stream"
    "pipe_program_test|PipeProgram.AnEndOfTheFifoThatCannotBeOpenedEndsTheRunWithTooManyOpenFiles|qemu-user opens its own libraries and the program's file under the program's limit on open files"
    "start_up_memory_test|*|qemu-user reserves the address space of the program it runs, so a limit on it ends qemu, not the program"
)
