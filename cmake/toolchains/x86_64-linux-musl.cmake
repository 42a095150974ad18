# Builds the module for Linux on x86_64 with musl's C library, for an
# interpreter built with it (the build's PYTHON): zig's clang (LANGS_ZIG, the
# zig of the package index's ziglang), which brings musl's headers and links
# libc++ into the module, so that it needs only the C library.
include("${CMAKE_CURRENT_LIST_DIR}/settings.cmake")
toolchain_setting(LANGS_ZIG)
if(NOT LANGS_ZIG)
  message(FATAL_ERROR "LANGS_ZIG must name the zig compiler")
endif()
set(CMAKE_CXX_COMPILER "${LANGS_ZIG}" c++ -target x86_64-linux-musl)

# zig's linker names the C library libc.so. musl's loader takes that name for
# itself, but auditwheel knows musl's C library only by its own file name.
toolchain_setting(LANGS_PATCHELF)
find_program(LANGS_PATCHELF patchelf REQUIRED)
set(CMAKE_CXX_CREATE_SHARED_MODULE
  "<CMAKE_CXX_COMPILER> <CMAKE_SHARED_MODULE_CXX_FLAGS> <LANGUAGE_COMPILE_FLAGS> <LINK_FLAGS> <CMAKE_SHARED_MODULE_CREATE_CXX_FLAGS> -o <TARGET> <OBJECTS> <LINK_LIBRARIES>"
  "${LANGS_PATCHELF} --replace-needed libc.so libc.musl-x86_64.so.1 <TARGET>")
