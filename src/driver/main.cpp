#include "driver/convert.h"
#include "platform/dos.h"

int main(int argc, char** argv) {
    dos::init();
    dos::exit_program(run_converter(argc, argv));
}
