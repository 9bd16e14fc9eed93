# Runs pevra-conformance on a vectors file and passes when its failures are exactly the documented
# disagreements. Usage: cmake -DRUNNER=... -DVECTORS=... -DKNOWN=... -P RunConformance.cmake
execute_process(COMMAND "${RUNNER}" "${VECTORS}" OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE result)
execute_process(COMMAND ${CMAKE_COMMAND} -E echo_append "${output}${errors}")

string(REGEX MATCHALL "(^|\n)FAIL [^\n]*" failures "${output}")
list(TRANSFORM failures STRIP)
file(STRINGS "${KNOWN}" known ENCODING UTF-8 REGEX "^FAIL ")

set(unexpected ${failures})
list(REMOVE_ITEM unexpected ${known})
set(stale ${known})
list(REMOVE_ITEM stale ${failures})

if(NOT output MATCHES "\n[0-9]+ passed, [0-9]+ failed\n?$")
    message(FATAL_ERROR "The runner did not finish with its totals (exit ${result}).")
endif()
foreach(line IN LISTS stale)
    message(WARNING "A documented disagreement no longer occurs; remove it from ${KNOWN}:\n${line}")
endforeach()
if(unexpected)
    list(JOIN unexpected "\n" text)
    message(FATAL_ERROR "Conformance failures:\n${text}")
endif()
if(NOT result EQUAL 0 AND NOT failures)
    message(FATAL_ERROR "The runner exited with ${result}.")
endif()
