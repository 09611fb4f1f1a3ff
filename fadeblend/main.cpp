// main.cpp: fadeblend's entry point; the run is command.cpp's.
#include "command.h"

#include <cstdlib>

int main(int argc, char* argv[])
{
    blend_command(argc, argv);
    std::exit(0);
}
