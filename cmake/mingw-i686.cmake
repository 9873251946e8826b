# Cross build for 32-bit Windows with MinGW-w64 (posix threads), run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything static: the DLLs and programs then need nothing beyond Windows itself
# (-static-libgcc -static-libstdc++ alone still leaves libwinpthread-1.dll).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")

# ctest runs the Windows test programs through Wine (see wine-run.sh for the one retry).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)

# Header-only and source-only dependencies taken from the build machine's Debian packages.
set(RAVELIN_NLOHMANN_HEADERS /usr/include/nlohmann CACHE PATH "nlohmann/json.hpp's folder")
set(RAVELIN_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest's sources")
# cpp-httplib's whole single header, which scripts/install-windows-deps.sh takes from Debian's
# source package (Debian's own header is for its library).
set(RAVELIN_HTTPLIB_HEADER ${CMAKE_CURRENT_LIST_DIR}/../build/windows-deps/cpp-httplib/httplib.h
    CACHE FILEPATH "cpp-httplib's single header")
