#pragma once

// The program: one instance per user (a later start hands its project file or URL argument to the running
// one and ends), the application object with its window and services, the start screen, and the main loop.
// Returns the process's exit code.
int runKelvara(int argc, const char* const* argv);
