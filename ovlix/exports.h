// exports.h: compiled ahead of each of the library's files (-include), where
// the build hides every symbol by default: ppm.h's declarations, seen here
// first, keep default visibility, so that the shared library exports them.
#ifndef OVLIX_EXPORTS_H
#define OVLIX_EXPORTS_H

#pragma GCC visibility push(default)
#include "ovlix/ppm.h"
#pragma GCC visibility pop

#endif
