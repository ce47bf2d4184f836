#include "driver/check.h"
#include "platform/dos.h"

int main(int argc, char** argv) {
    dos::init();
    dos::exit_program(run_checker(argc, argv));
}
