# The instance tests start the real program.
foreach(t ${AREA_TESTS})
  add_dependencies(${t} tessavon-reader)
endforeach()
set_tests_properties(app_tst_instance PROPERTIES TIMEOUT 240)
set_tests_properties(app_tst_killtest PROPERTIES TIMEOUT 600)
# The window-polish test waits out a hint's ten seconds and restarts the
# window with speech several times.
set_tests_properties(app_tst_polish PROPERTIES TIMEOUT 600)
