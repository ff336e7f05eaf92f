# Cross-build for 64-bit Windows with Debian's MinGW-w64 (POSIX threads flavour).
# The Qt kit's prefix comes in as CORVANE_WIN_QT_PREFIX (scripts/win-build.sh sets it).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
if(CORVANE_WIN_QT_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH ${CORVANE_WIN_QT_PREFIX})
  list(APPEND CMAKE_PREFIX_PATH ${CORVANE_WIN_QT_PREFIX})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The GCC runtime goes into each program and library; DLLs export only what is marked (the
# static runtime inside them would otherwise be exported too and clash at link time).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -Wl,--exclude-libs,ALL")

# CTest starts the test programs through wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
