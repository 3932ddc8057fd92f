# Cross-building with MinGW-w64's Win32-threads compilers for the processor
# that the including toolchain file sets in MINGW_PROCESSOR. Not the
# POSIX-threads ones: their runtime links winpthreads into the DLL, which
# takes a thread-local slot at every load and never gives it back, so a host
# that loads and unloads the DLL runs out of slots after about a thousand
# loads. The Win32 model has no std::mutex or std::thread; the library takes
# its one lock from the platform layer (platform/thread_lock.h).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${MINGW_PROCESSOR})
set(MINGW_TRIPLE ${MINGW_PROCESSOR}-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLE}-gcc-win32)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLE}-g++-win32)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_DLLTOOL ${MINGW_TRIPLE}-dlltool)
