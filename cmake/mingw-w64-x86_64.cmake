# Cross build for 64-bit Windows with Debian's MinGW-w64 compilers (the posix
# threads variant, which std::thread needs). Programs built here run under
# Wine: test discovery and CTest start them through it.
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake ...
# Libraries built for Windows outside the system's sysroot (SQLite,
# GoogleTest) are found through CMAKE_FIND_ROOT_PATH given on the command line.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PICREC_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PICREC_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PICREC_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${PICREC_MINGW_TRIPLE}-windres)

list(APPEND CMAKE_FIND_ROOT_PATH /usr/${PICREC_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(PICREC_WINE_PROGRAM NAMES wine64 wine)
if(PICREC_WINE_PROGRAM)
  # Through a launcher that starts a program again when Wine ended it before
  # it ran (see the script).
  set(CMAKE_CROSSCOMPILING_EMULATOR
      ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh ${PICREC_WINE_PROGRAM})
endif()
