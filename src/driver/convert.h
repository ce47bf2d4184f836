// The conversion run: keywords, start prompt, working directory, phases.
#pragma once

// Runs the converter and returns its exit status. Fatal paths end the
// program themselves with status 1.
int run_converter(int argc, char** argv);
