# cmake -DLANGS_PYTHON_VERSION=X.Y -P cmake/find_python.cmake prints the
# interpreter that a build for CPython X.Y would find when no PYTHON is set,
# and fails when there is none: the scripts ask this rather than search
# themselves.
include("${CMAKE_CURRENT_LIST_DIR}/host_python_search.cmake")
host_python_candidates("${LANGS_PYTHON_VERSION}" _candidates)
foreach(_candidate IN LISTS _candidates)
  host_python_try("${_candidate}" FALSE _ok)
  if(_ok)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${HOST_PYTHON}")
    return()
  endif()
endforeach()
message(FATAL_ERROR "no CPython ${LANGS_PYTHON_VERSION}")
