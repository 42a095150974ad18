# The search for CPython X.Y that the build and the scripts share:
# host_python_candidates(VERSION OUT) lists pythonX.Y on PATH, then the X.Y
# versions that pyenv has installed, newest first; host_python_try(CANDIDATE
# EXPLICIT OUT_OK) runs a candidate and, when it works (and, unless EXPLICIT,
# is version LANGS_PYTHON_VERSION), sets HOST_PYTHON, HOST_PYTHON_VERSION,
# HOST_PYTHON_INCLUDE and HOST_PYTHON_EXT_SUFFIX in the caller's scope.

set(_query "import sys, sysconfig; print(';'.join(['%d.%d' % sys.version_info[:2], sysconfig.get_paths()['include'], sysconfig.get_config_var('EXT_SUFFIX')]))")

function(host_python_try candidate explicit out_ok)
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
  if(NOT explicit AND NOT _ver VERSION_EQUAL LANGS_PYTHON_VERSION)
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

function(host_python_candidates version out)
  # A pyenv shim is on PATH even when inactive; host_python_try rejects it.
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
