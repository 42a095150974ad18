# cmake -DLANGS_PYTHON_VERSION=X.Y -P cmake/find_python.cmake prints the
# interpreter that a build for CPython X.Y would find when no PYTHON is set,
# and fails when there is none: the scripts ask this rather than search
# themselves.
include("${CMAKE_CURRENT_LIST_DIR}/host_python_search.cmake")
host_python_find(VERSION "${LANGS_PYTHON_VERSION}" OUT _ok)
if(NOT _ok)
  message(FATAL_ERROR "no CPython ${LANGS_PYTHON_VERSION}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${HOST_PYTHON}")
