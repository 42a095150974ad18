# cmake -DLANGS_PYTHON_VERSION=X.Y -P cmake/find_python.cmake prints the
# interpreter that a build for CPython X.Y would find when no PYTHON is set,
# and nothing when there is none: the scripts ask this rather than search
# themselves. Only a search that cannot run fails, so that its error is not
# taken for "not found".
include("${CMAKE_CURRENT_LIST_DIR}/host_python_search.cmake")
host_python_find(VERSION "${LANGS_PYTHON_VERSION}" OUT _ok)
if(_ok)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${HOST_PYTHON}")
endif()
