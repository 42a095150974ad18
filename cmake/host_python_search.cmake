# The search for the CPython interpreter that the build and the scripts share.
#
# host_python_find(VERSION X.Y OUT OK [TRIED LIST]) looks at pythonX.Y on PATH,
# then the X.Y versions that pyenv has installed, newest first, and takes the
# first that runs and is X.Y.
# host_python_find(CANDIDATES PATH... OUT OK [TRIED LIST]) takes the first of
# the given interpreters that runs, whatever its version: it was asked for.
#
# Either sets OK to whether one was found and, when one was, HOST_PYTHON,
# HOST_PYTHON_VERSION, HOST_PYTHON_INCLUDE and HOST_PYTHON_EXT_SUFFIX in the
# caller's scope; TRIED gets the candidates, for a message naming them.

# _host_python_try(CANDIDATE EXPLICIT VERSION OUT_OK): whether CANDIDATE runs
# and, unless EXPLICIT, is VERSION; sets the HOST_PYTHON variables one scope up.
function(_host_python_try candidate explicit version out_ok)
  set(${out_ok} FALSE PARENT_SCOPE)
  if(NOT candidate OR NOT EXISTS "${candidate}")
    return()
  endif()
  execute_process(COMMAND "${candidate}" -c "import sys, sysconfig; print(';'.join(['%d.%d' % sys.version_info[:2], sysconfig.get_paths()['include'], sysconfig.get_config_var('EXT_SUFFIX')]))"
                  OUTPUT_VARIABLE _out ERROR_QUIET RESULT_VARIABLE _rc
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT _rc EQUAL 0)
    return()
  endif()
  list(GET _out 0 _ver)
  if(NOT explicit AND NOT _ver VERSION_EQUAL version)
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

# _host_python_candidates(VERSION OUT): pythonX.Y on PATH, then pyenv's X.Y.
function(_host_python_candidates version out)
  # A pyenv shim is on PATH even when inactive; _host_python_try rejects it.
  find_program(_path_python NAMES "python${version}" NO_CACHE)
  set(_candidates "${_path_python}")
  set(_roots "$ENV{PYENV_ROOT}" "$ENV{HOME}/.pyenv")
  find_program(_pyenv NAMES pyenv NO_CACHE)
  if(_pyenv)
    execute_process(COMMAND "${_pyenv}" root OUTPUT_VARIABLE _pyenv_root
                    ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    list(APPEND _roots "${_pyenv_root}")
  endif()
  foreach(_root IN LISTS _roots)
    if(_root)
      file(GLOB _found "${_root}/versions/${version}*/bin/python${version}")
      list(SORT _found COMPARE NATURAL ORDER DESCENDING)
      list(APPEND _candidates ${_found})
    endif()
  endforeach()
  set(${out} "${_candidates}" PARENT_SCOPE)
endfunction()

function(host_python_find)
  # PARSE_ARGV keeps empty candidates in place, as the message lists them.
  cmake_parse_arguments(PARSE_ARGV 0 _arg "" "VERSION;OUT;TRIED" "CANDIDATES")
  if(DEFINED _arg_CANDIDATES)
    set(_explicit TRUE)
    set(_candidates "${_arg_CANDIDATES}")
  else()
    set(_explicit FALSE)
    _host_python_candidates("${_arg_VERSION}" _candidates)
  endif()
  if(_arg_TRIED)
    set(${_arg_TRIED} "${_candidates}" PARENT_SCOPE)
  endif()
  set(${_arg_OUT} FALSE PARENT_SCOPE)
  foreach(_candidate IN LISTS _candidates)
    _host_python_try("${_candidate}" ${_explicit} "${_arg_VERSION}" _ok)
    if(_ok)
      foreach(_name HOST_PYTHON HOST_PYTHON_VERSION HOST_PYTHON_INCLUDE HOST_PYTHON_EXT_SUFFIX)
        set(${_name} "${${_name}}" PARENT_SCOPE)
      endforeach()
      set(${_arg_OUT} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()
