# Clears (MODE=clean) or checks (MODE=check) the folder REPORTS into which the
# sanitizers write one file per process that found something. Every process
# that the suites start, fresh interpreters included, writes there, so a
# finding fails the run even where a suite expected its child to fail.
if(NOT REPORTS)
  message(FATAL_ERROR "reports.cmake: REPORTS is not set")
endif()
if(MODE STREQUAL "clean")
  file(REMOVE_RECURSE "${REPORTS}")
  file(MAKE_DIRECTORY "${REPORTS}")
elseif(MODE STREQUAL "check")
  file(GLOB found "${REPORTS}/*")
  if(found)
    foreach(report IN LISTS found)
      file(READ "${report}" text)
      message("==== ${report}\n${text}")
    endforeach()
    list(LENGTH found count)
    message(FATAL_ERROR "${count} sanitizer report(s) written by the Python suites")
  endif()
  message("no sanitizer reports")
else()
  message(FATAL_ERROR "reports.cmake: MODE must be clean or check")
endif()
