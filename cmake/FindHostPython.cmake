# Finds the CPython interpreter the module is built for, without relying on an
# active pyenv shim: the PYTHON setting (cache variable or environment) first,
# then pythonX.Y on PATH, then the X.Y versions that pyenv has installed.
# Under scikit-build-core only the interpreter it builds the wheel for counts.
# Sets HOST_PYTHON, HOST_PYTHON_VERSION, HOST_PYTHON_INCLUDE, HOST_PYTHON_EXT_SUFFIX.

set(LANGS_PYTHON_VERSION "3.8" CACHE STRING "CPython major.minor to build for when PYTHON is not set")
set(PYTHON "" CACHE FILEPATH "Interpreter to build and test against (overrides the search)")

set(_query "import sys, sysconfig; print(';'.join(['%d.%d' % sys.version_info[:2], sysconfig.get_paths()['include'], sysconfig.get_config_var('EXT_SUFFIX')]))")

function(_host_python_try candidate out_ok)
  set(${out_ok} FALSE PARENT_SCOPE)
  if(NOT candidate OR NOT EXISTS "${candidate}")
    return()
  endif()
  execute_process(COMMAND "${candidate}" -c "${_query}"
                  OUTPUT_VARIABLE _out ERROR_QUIET RESULT_VARIABLE _rc
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT _rc EQUAL 0)
    return()
  endif()
  list(GET _out 0 _ver)
  if(NOT _explicit AND NOT _ver VERSION_EQUAL LANGS_PYTHON_VERSION)
    return()
  endif()
  list(GET _out 1 _inc)
  list(GET _out 2 _suffix)
  set(HOST_PYTHON "${candidate}" PARENT_SCOPE)
  set(HOST_PYTHON_VERSION "${_ver}" PARENT_SCOPE)
  set(HOST_PYTHON_INCLUDE "${_inc}" PARENT_SCOPE)
  set(HOST_PYTHON_EXT_SUFFIX "${_suffix}" PARENT_SCOPE)
  set(${out_ok} TRUE PARENT_SCOPE)
endfunction()

set(_candidates)
set(_explicit FALSE)
if(SKBUILD)
  # A PYTHON setting left in the environment would put another version's
  # extension into this interpreter's wheel.
  set(_explicit TRUE)
  list(APPEND _candidates "${Python_EXECUTABLE}")
elseif(PYTHON)
  set(_explicit TRUE)
  list(APPEND _candidates "${PYTHON}")
elseif(DEFINED ENV{PYTHON} AND NOT "$ENV{PYTHON}" STREQUAL "")
  set(_explicit TRUE)
  find_program(_env_python NAMES "$ENV{PYTHON}" NO_CACHE)
  list(APPEND _candidates "${_env_python}" "$ENV{PYTHON}")
else()
  # A pyenv shim is on PATH even when inactive; the trial run below rejects it.
  find_program(_path_python NAMES "python${LANGS_PYTHON_VERSION}" NO_CACHE)
  list(APPEND _candidates "${_path_python}")
  set(_roots "$ENV{PYENV_ROOT}" "$ENV{HOME}/.pyenv")
  find_program(_pyenv NAMES pyenv NO_CACHE)
  if(_pyenv)
    execute_process(COMMAND "${_pyenv}" root OUTPUT_VARIABLE _pyenv_root
                    ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    list(APPEND _roots "${_pyenv_root}")
  endif()
  foreach(_root IN LISTS _roots)
    if(_root)
      file(GLOB _found "${_root}/versions/${LANGS_PYTHON_VERSION}*/bin/python${LANGS_PYTHON_VERSION}")
      list(SORT _found COMPARE NATURAL ORDER DESCENDING)
      list(APPEND _candidates ${_found})
    endif()
  endforeach()
endif()

set(_ok FALSE)
foreach(_c IN LISTS _candidates)
  _host_python_try("${_c}" _ok)
  if(_ok)
    break()
  endif()
endforeach()

if(NOT _ok)
  message(FATAL_ERROR
    "No usable CPython ${LANGS_PYTHON_VERSION} found (tried: ${_candidates}).\n"
    "Install CPython ${LANGS_PYTHON_VERSION} with its headers (for example `pyenv install ${LANGS_PYTHON_VERSION}`), "
    "or point the build at an interpreter: cmake -DPYTHON=/path/to/python${LANGS_PYTHON_VERSION} "
    "(or set the PYTHON environment variable).")
endif()
set(HOST_PYTHON_EXECUTABLE "${HOST_PYTHON}" CACHE INTERNAL "The interpreter the module is built for")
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
