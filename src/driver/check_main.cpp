#include <cstdio>
#include <new>

#include "driver/check.h"
#include "platform/dos.h"
#ifdef FAULT_SWITCHES
#include "platform/fault_switches.h"
#endif

int main(int argc, char** argv) {
    dos::init();
#ifdef FAULT_SWITCHES
    dos::read_fault_switches();
#endif
    int status = CHECK_NOT_MADE;
    try {
        status = run_checker(argc, argv);
    } catch (const std::bad_alloc&) {
        // Memory refused where no allocation report is foreseen: an end in
        // good order, never an abort. The step it came from no longer ends.
        dos::set_exit_hook(nullptr);
        dos::end_capture();
        dos::flush_console();
        std::fputs("1ato1b-check: out of memory; no verdict\n", stderr);
    }
    dos::exit_program(status);
}
