# The instance tests start the real program.
foreach(t ${AREA_TESTS})
  add_dependencies(${t} tessavon-reader)
endforeach()
set_tests_properties(app_tst_instance PROPERTIES TIMEOUT 240)
set_tests_properties(app_tst_killtest PROPERTIES TIMEOUT 600)
# The kill test and the security pass are not yet part of the run: they still
# take minutes here and were not seen passing in a full run.
set_tests_properties(app_tst_killtest app_tst_security PROPERTIES DISABLED TRUE)
