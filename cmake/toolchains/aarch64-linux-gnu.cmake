# Cross-builds the module for Linux on aarch64 with glibc: Debian's cross
# compiler, against an interpreter of a root folder of that architecture
# (LANGS_TARGET_ROOT), whose programs run under the user-mode emulator
# LANGS_EMULATOR (scripts/arm64_root.sh makes both, and a wrapper that runs
# the root's interpreter, which is the build's PYTHON).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

include("${CMAKE_CURRENT_LIST_DIR}/settings.cmake")
toolchain_setting(LANGS_TARGET_ROOT)
toolchain_setting(LANGS_EMULATOR)
if(NOT LANGS_TARGET_ROOT OR NOT EXISTS "${LANGS_TARGET_ROOT}/usr/include")
  message(FATAL_ERROR "LANGS_TARGET_ROOT must name the aarch64 root folder (got '${LANGS_TARGET_ROOT}')")
endif()
# Debian's pyconfig.h includes its multiarch half from the root's
# usr/include; searched after the cross compiler's own headers, so that its
# C library's headers stay the ones it links with.
string(APPEND CMAKE_CXX_FLAGS_INIT " -idirafter ${LANGS_TARGET_ROOT}/usr/include")
if(LANGS_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${LANGS_EMULATOR};-L;${LANGS_TARGET_ROOT}")
endif()
# Libraries and headers of the target only, programs of the build machine.
set(CMAKE_FIND_ROOT_PATH "${LANGS_TARGET_ROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
