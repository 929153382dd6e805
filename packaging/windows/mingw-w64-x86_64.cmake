# Cross-builds the programs for 64-bit Windows with Debian's mingw-w64
# compilers, the POSIX-threads variant (std::thread needs it, and the Qt
# for MinGW was built with it):
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=packaging/windows/mingw-w64-x86_64.cmake \
#         -DCMAKE_PREFIX_PATH=/path/to/qt5-win64
#
# packaging/windows/build.sh does this and finds the Qt itself.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(NOVIRA_MINGW_TRIPLET x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${NOVIRA_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${NOVIRA_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${NOVIRA_MINGW_TRIPLET}-windres)
set(CMAKE_STRIP ${NOVIRA_MINGW_TRIPLET}-strip)
set(CMAKE_OBJDUMP ${NOVIRA_MINGW_TRIPLET}-objdump)

# Libraries and headers from the mingw sysroot and the Qt folder only;
# programs (moc, rcc, uic are Linux programs in the Qt folder) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${NOVIRA_MINGW_TRIPLET} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
