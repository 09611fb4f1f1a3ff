// command.h: the run of one fadeblend command line, which main.cpp calls,
// and the blend fuzz target too.
#ifndef FADEBLEND_COMMAND_H
#define FADEBLEND_COMMAND_H

// Runs fadeblend on its command line: blends the two images it names and
// writes the blend to standard output, having released what it opened. A
// failure, --help or --version ends the run through the library's handler
// (see ovlix/ppm.h): by default they end the process.
void blend_command(int argc, char* argv[]);

#endif
