// blend_images.h: the road of one run of fadeblend, main.cpp's, as a function
// that another program can call too: the blend fuzz target does.
#ifndef FADEBLEND_BLEND_IMAGES_H
#define FADEBLEND_BLEND_IMAGES_H

// Runs fadeblend on its command line: blends the two images it names and
// writes the blend to standard output, having released what it opened. A
// failure, --help or --version ends the process, as the library does (see
// ppm.h); linked with the unwinding build of the library, they throw.
void blend_images(int argc, char* argv[]);

#endif
