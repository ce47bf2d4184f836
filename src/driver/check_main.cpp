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
    dos::exit_program(run_checker(argc, argv));
}
