#include <cstdio>
#include <new>

#include "driver/convert.h"
#include "platform/dos.h"
#ifdef FAULT_SWITCHES
#include "platform/fault_switches.h"
#endif

int main(int argc, char** argv) {
    dos::init();
#ifdef FAULT_SWITCHES
    dos::read_fault_switches();
#endif
    int status = 1;
    try {
        status = run_converter(argc, argv);
    } catch (const std::bad_alloc&) {
        // Memory refused where no allocation report is foreseen: an end in
        // good order (every file old or complete-new), never an abort.
        dos::flush_console();
        std::fputs("1ato1b: out of memory; the run ends here\n", stderr);
    }
    dos::exit_program(status);
}
