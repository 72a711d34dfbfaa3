# Every test runs headless.
set(HT08_TEST_ENV "QT_QPA_PLATFORM=offscreen")

# Registers a CTest test: every test of the project, program or script, is added through here.
# It runs in a home of its own (tests/support/testhome.sh: HOME, the XDG folders and the record
# store in a fresh folder under test-homes/, made when it starts), never in the user's.
function(ht08_register_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "COMMAND;LABELS" ${ARGN})
  add_test(NAME ${name}
           COMMAND ${PROJECT_SOURCE_DIR}/tests/support/testhome.sh
                   ${PROJECT_BINARY_DIR}/test-homes/${name} ${T_COMMAND})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  # On a loaded machine the test's own time-out bounds it, not Qt Test's 5 minutes a function.
  math(EXPR function_timeout_ms "${T_TIMEOUT} * 1000")
  set(environment ${HT08_TEST_ENV} QTEST_FUNCTION_TIMEOUT=${function_timeout_ms})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}" TIMEOUT ${T_TIMEOUT}
                                          LABELS "${T_LABELS}")
endfunction()
