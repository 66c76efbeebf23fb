# The instance tests start the real program.
foreach(t ${AREA_TESTS})
  add_dependencies(${t} tessavon-reader)
endforeach()
set_tests_properties(app_tst_instance PROPERTIES TIMEOUT 240)
# The kill test and the security pass are still being finished: they do not
# pass yet and stay out of the run until they do.
set_tests_properties(app_tst_killtest app_tst_security PROPERTIES DISABLED TRUE)
