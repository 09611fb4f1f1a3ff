// main.cpp: fadeblend's entry point; the run is command.cpp's, walled in
// once its inputs are open (confine.cpp).
#include "command.h"
#include "confine.h"

#include <cstdlib>

int main(int argc, char* argv[])
{
    blend_command(argc, argv, confine_process);
    std::exit(0);
}
