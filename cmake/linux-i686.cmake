# The library and its instruction-count benchmark built for 32-bit x86 on
# Linux with the host's compiler and Debian's multilib runtime (g++-multilib).
# The product is the 32-bit DLL, and callgrind counts only Linux programs:
# this build is the same code, compiled for the same processor without SSE2
# outside the functions that ask the CPU for it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
# CMake passes these to the link as well, so that it picks the 32-bit
# runtime and libraries.
set(CMAKE_C_FLAGS_INIT -m32)
set(CMAKE_CXX_FLAGS_INIT -m32)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
