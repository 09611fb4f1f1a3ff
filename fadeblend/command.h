// command.h: the run of one fadeblend command line, which main.cpp calls,
// and the blend fuzz target too.
#ifndef FADEBLEND_COMMAND_H
#define FADEBLEND_COMMAND_H

// Runs fadeblend on its command line: blends the two images it names and
// writes the blend to standard output, having released what it opened. A
// failure, --help or --version ends the run through the library's handler
// (see ovlix/ppm.h): by default they end the process. confine, unless null,
// is called once both inputs are open, before a byte of either is read: the
// tool's main passes confine_process (confine.h), which walls the process
// in; a host that runs the command in its own process passes null.
void blend_command(int argc, char* argv[], void (*confine)());

#endif
