# Finds the CPython interpreter the module is built for, without relying on an
# active pyenv shim: the PYTHON setting (cache variable or environment) first,
# then pythonX.Y on PATH, then the X.Y versions that pyenv has installed.
# Under scikit-build-core only the interpreter it builds the wheel for counts.
# Sets HOST_PYTHON, HOST_PYTHON_VERSION, HOST_PYTHON_INCLUDE, HOST_PYTHON_EXT_SUFFIX.

# By default the reference CPython: the first of the supported versions.
file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/../cpython-versions.txt" _supported REGEX "^[0-9]")
list(GET _supported 0 _reference)
string(REGEX MATCH "^[0-9]+\\.[0-9]+" _reference "${_reference}")
set(LANGS_PYTHON_VERSION "${_reference}" CACHE STRING "CPython major.minor to build for when PYTHON is not set")
set(PYTHON "" CACHE FILEPATH "Interpreter to build and test against (overrides the search)")

include("${CMAKE_CURRENT_LIST_DIR}/host_python_search.cmake")

if(SKBUILD)
  # A PYTHON setting left in the environment would put another version's
  # extension into this interpreter's wheel.
  host_python_find(CANDIDATES "${Python_EXECUTABLE}" OUT _ok TRIED _candidates)
elseif(PYTHON)
  host_python_find(CANDIDATES "${PYTHON}" OUT _ok TRIED _candidates)
elseif(DEFINED ENV{PYTHON} AND NOT "$ENV{PYTHON}" STREQUAL "")
  find_program(_env_python NAMES "$ENV{PYTHON}" NO_CACHE)
  host_python_find(CANDIDATES "${_env_python}" "$ENV{PYTHON}" OUT _ok TRIED _candidates)
else()
  host_python_find(VERSION "${LANGS_PYTHON_VERSION}" OUT _ok TRIED _candidates)
endif()

if(NOT _ok)
  message(FATAL_ERROR
    "No usable CPython ${LANGS_PYTHON_VERSION} found (tried: ${_candidates}).\n"
    "Install CPython ${LANGS_PYTHON_VERSION} with its headers (for example `pyenv install ${LANGS_PYTHON_VERSION}`), "
    "or point the build at an interpreter: cmake -DPYTHON=/path/to/python${LANGS_PYTHON_VERSION} "
    "(or set the PYTHON environment variable).")
endif()
set(HOST_PYTHON_EXECUTABLE "${HOST_PYTHON}" CACHE INTERNAL "The interpreter the module is built for")
# Read by the example host, to tell which of the extensions a build folder
# holds is the one built for that interpreter.
set(HOST_PYTHON_SUFFIX "${HOST_PYTHON_EXT_SUFFIX}" CACHE INTERNAL "Its extension modules' file name suffix")
message(STATUS "Building langs for CPython ${HOST_PYTHON_VERSION}: ${HOST_PYTHON}")

# host_python_extension(TARGET): makes the MODULE library TARGET an extension
# of that interpreter: its headers, its file name, no symbol visible but the
# entry point, and no C++ exceptions or RTTI, which no C caller could meet.
function(host_python_extension target)
  target_include_directories(${target} PRIVATE "${HOST_PYTHON_INCLUDE}")
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    SUFFIX "${HOST_PYTHON_EXT_SUFFIX}"
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_compile_options(${target} PRIVATE -Wall -Wextra -fno-exceptions -fno-rtti)
endfunction()
