// confine.h: the tool's wall around itself once its inputs are open (see
// confine.cpp for why and how).
#ifndef FADEBLEND_CONFINE_H
#define FADEBLEND_CONFINE_H

// Gives up, for the rest of the process, what a run no longer needs once its
// inputs are open: on Linux, new privileges and, where the kernel has
// Landlock, opening any file, TCP, abstract UNIX sockets and signals to
// other processes. What is open stays usable. It cannot fail: where the
// system offers no such wall, nothing changes. Only a program that wants
// its whole process walled in calls it; it cannot be undone.
void confine_process();

#endif
