#pragma once
// Marks what the platform library shows its users. It is one shared library (a DLL on Windows)
// so the program and the playback library share one window registry: on Windows its names are
// exported while it is built and imported by everyone else.
#if defined(_WIN32)
#if defined(CORVANE_PLATFORM_BUILD)
#define CORVANE_PLATFORM_API __declspec(dllexport)
#else
#define CORVANE_PLATFORM_API __declspec(dllimport)
#endif
#else
#define CORVANE_PLATFORM_API __attribute__((visibility("default")))
#endif
