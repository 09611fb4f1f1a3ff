// image_bytes.h: writing test images' bytes in the tests' sources.
#ifndef TESTS_IMAGE_BYTES_H
#define TESTS_IMAGE_BYTES_H

#include <string>

// A string literal's bytes, NULs included.
#define BYTES(literal) std::string(literal, sizeof(literal) - 1)

// A P7 header of the given fields, as ImageMagick writes one, keywords in
// its order; a null type leaves out the TUPLTYPE line.
inline std::string pam_header(int cols, int rows, int depth, int maxval, const char* type)
{
    return "P7\nWIDTH " + std::to_string(cols) + "\nHEIGHT " + std::to_string(rows) + "\nDEPTH " +
           std::to_string(depth) + "\nMAXVAL " + std::to_string(maxval) + "\n" +
           (type ? "TUPLTYPE " + std::string(type) + "\n" : "") + "ENDHDR\n";
}

#endif
